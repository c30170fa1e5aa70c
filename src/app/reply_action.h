// A reply to the sender of a matched message: the text the rule's file
// gives, the original's header quoted under it, sent from the first ADDRESS
// to the original's sender as a new netmail with a MSGID of its own and a
// REPLY line naming the original's MSGID.
//
// Every reply carries a control line of its own, "QFREPLY: " and the
// original's fingerprint, so that no program's reply is ever answered by
// another (two systems that bounce each other's mail would otherwise
// answer without end), and so that a run that was cut off can find the
// replies it wrote.
//
// The reply file: header lines up to its first empty line, "Subject: text"
// (needed) and "From: name" (the sender's name of the reply, "Quillfer"
// when there is none), then the text, its lines ending in LF or CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "app/scanned_header.h"
#include "fido/address.h"
#include "msgbase/message_base.h"

namespace qf {

inline constexpr const char* OwnReplyPrefix = "\x01QFREPLY:";
// A reply file larger than this is no reply text.
inline constexpr int32_t MaxReplyFileSize = 32768;

struct ReplyTemplate {
  std::string FromName;  // at most 35 bytes
  std::string Subject;   // at most 71 bytes
  std::string Text;      // its lines each ended by CR
};

// Reads the file; answers "" when it can be used, otherwise why not, naming
// the file.
std::string ReadReplyFile(const std::string& path, ReplyTemplate& reply);

struct ReplyMessage {
  FidoAddress From;
  FidoAddress To;
  std::string FromName;
  std::string ToName;
  std::string Subject;
  std::string ReplyTo;  // what follows "MSGID: " in the original; "" without one
  std::string Mark;     // the original's fingerprint (move_batch.h)
  std::string Body;     // lines each ended by CR
};

// The reply to the loaded original, whose names and addresses the header
// holds; own is the address it is sent from.
ReplyMessage ComposeReply(MessageBase& original, const ScannedHeader& header,
                          const ReplyTemplate& text, const FidoAddress& own,
                          const std::string& mark);

// Whether the loaded message is a reply a run of ours wrote.
bool IsOwnReply(MessageBase& loaded);

// Writes the reply into the open area as a new message, Private and Local,
// dated now, and saves it; on disk when this returns true (an area that
// groups its commits is committed: it must hold nothing else unsaved).
// False when the area refused the message or its save (Status and Reason
// say why).
bool WriteReply(MessageBase& area, const ReplyMessage& reply);

// Whether a message behind the number holds the reply to the original of
// the mark. The walk of the area's position is left where it ends.
bool AreaHoldsReply(MessageBase& area, int32_t after, const std::string& mark);

}  // namespace qf
