// A command run for a matched message (EXEC), with NOTIFY's safety: the
// program is started without a shell, nothing of the message reaches its
// command line or environment, it may run EXEC_TIMEOUT seconds, and its
// output goes to the log. What it reads on its standard input:
//
//   Area: AreaId             the netmail area the message was found in
//   Number: n                its number there
//   From: name
//   From-Address: zone:net/node.point
//   To: name
//   To-Address: zone:net/node.point
//   Subject: text
//   Date: 02 Jan 27  19:44:00
//   (an empty line)
//   the text: every line, control lines (byte 1 first) included, ended by LF
//
// Names and texts are the message's bytes, in its own charset.
#pragma once

#include <cstdint>
#include <string>

#include "app/scanned_header.h"
#include "log/log_file.h"
#include "msgbase/message_base.h"

namespace qf {

// What the command reads for the loaded message.
std::string CommandInput(MessageBase& loaded, const ScannedHeader& header,
                         const std::string& areaId);

// Runs the command with the input (CommandInput of the message of the
// number), logs its output (a line each) and, when it could not start, ran
// too long or ended with another status than 0, a warning naming the
// message. Answers whether the message may go on to its rule's other
// actions: the command ended with 0, or it ended at all (also by its time
// limit) and anyStatus is set.
bool RunMessageCommand(const std::string& command, bool anyStatus, int32_t seconds,
                       const std::string& input, int32_t number, const std::string& areaId,
                       LogFile& log);

}  // namespace qf
