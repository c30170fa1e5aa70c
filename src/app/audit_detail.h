// With LOGDETAIL YES, the log's '#', '+' and '-' lines name the message
// they are about, so that a sysop can follow one message through the log by
// its number or its MSGID:
//
//   # ... Found mail to `SYSOP`: #12 from `Joe` at 2:5020/7 to `Sysop` at 2:5020/1
//         subject `Hi` msgid `2:5020/7 5a3b1c2d`
//   + ... Copy message to destination messagebase - SMAIL\SYSOP: #12 from `Joe` ...
//   - ... moving or kill message: move #12 from `Joe` ...   (KILL for a KILL rule)
//
// A '-' line of an interrupted run's moves finished before the walk says
// "move", or "left over" for an original that run could not delete, and
// names behind the message the areas that hold its copies, since no '+'
// line of this run does.
//
// The fields are the message's own bytes, so each is quoted with its
// control bytes, backticks and backslashes written as \xNN, and cut
// (names at 36 bytes, the subject at 72, the MSGID at 80). With LOGCHARSET
// UTF-8 the names and the subject are converted from the message's charset
// once cut.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/scanned_header.h"
#include "msgbase/message_base.h"

namespace qf {

inline constexpr size_t MaxAuditMsgIdLength = 80;

// "#12 from `...` at 2:5020/7 to `...` at 2:5020/1 subject `...` msgid
// `...`" of the message of that number in its area, the addresses as the
// header gives them; msgIdLine is its whole MSGID control line, or "" when
// it has none.
std::string AuditDetail(int32_t number, const ScannedHeader& header, const std::string& msgIdLine,
                        bool utf8);

// The same of the message the area has loaded.
std::string LoadedMessageDetail(MessageBase& area, bool utf8);

// The text of a log line with the detail behind it, or the text alone when
// the detail is empty (LOGDETAIL off).
std::string WithDetail(const std::string& text, const std::string& detail);

// How a message left its area, as its '-' line says it.
inline constexpr const char* MovedWord = "move";
inline constexpr const char* KilledWord = "KILL";
// An original an earlier run could not delete, deleted before the walk.
inline constexpr const char* LeftOverWord = "left over";

// The detail of a '-' line: the word and a blank in front of the message's
// detail; empty when that is.
std::string DeletionDetail(const char* how, const std::string& detail);

// The same for a move an interrupted run left, finished before the walk:
// " copied into A, B" behind it names the areas holding its copies.
std::string FinishedMoveDetail(const char* how, const std::string& detail,
                               const std::vector<std::string>& areas);

}  // namespace qf
