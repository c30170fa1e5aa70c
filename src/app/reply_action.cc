#include "app/reply_action.h"

#include <memory>

#include "app/config_text.h"
#include "fido/datetime.h"
#include "fido/text.h"
#include "io/failure_reason.h"
#include "io/text_file.h"

namespace qf {
namespace {

// The room of the *.MSG header's fields, their zero byte left out: the
// reply reads the same in every format.
constexpr size_t MaxReplyName = 35;
constexpr size_t MaxReplySubject = 71;
const char* const DefaultReplyName = "Quillfer";

std::string LowerAsciiText(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(LowerAscii(static_cast<uint8_t>(c)));
  return lower;
}

// The value behind "name:" when the line starts with it in any case.
bool HeaderValue(const std::string& line, const std::string& name, std::string& value) {
  if (LowerAsciiText(line.substr(0, name.size())) != name) return false;
  value = TrimSpaces(line.substr(name.size()));
  return true;
}

}  // namespace

std::string ReadReplyFile(const std::string& path, ReplyTemplate& reply) {
  int error = 0;
  std::unique_ptr<TextFile> file = OpenTextFile(path, TextFileMode::Read, &error);
  if (file == nullptr) {
    return WithReason("the reply file " + path + " cannot be read", SystemFailure(error));
  }
  reply = ReplyTemplate{};
  bool inHeader = true;
  bool subject = false;
  size_t size = 0;
  std::string line;
  while (file->ReadLine(line)) {
    size += line.size() + 1;
    if (size > static_cast<size_t>(MaxReplyFileSize)) {
      return "the reply file " + path + " is larger than " + DecimalText(MaxReplyFileSize) +
             " bytes";
    }
    if (!inHeader) {
      reply.Text += line + '\r';
      continue;
    }
    std::string value;
    if (TrimSpaces(line).empty()) {
      inHeader = false;
    } else if (HeaderValue(line, "subject:", value)) {
      reply.Subject = CutText(value, MaxReplySubject);
      subject = true;
    } else if (HeaderValue(line, "from:", value)) {
      reply.FromName = CutText(value, MaxReplyName);
    } else {
      return "the reply file " + path + " has a line that is no Subject: or From: line ahead of " +
             "its first empty line: " + CutText(line, 60);
    }
  }
  if (file->ReadFailed()) {
    return WithReason("the reply file " + path + " cannot be read",
                      SystemFailure(file->ErrorCode()));
  }
  if (!subject) return "the reply file " + path + " has no Subject: line";
  if (reply.FromName.empty()) reply.FromName = DefaultReplyName;
  return "";
}

ReplyMessage ComposeReply(MessageBase& original, const ScannedHeader& header,
                          const ReplyTemplate& text, const FidoAddress& own,
                          const std::string& mark) {
  ReplyMessage reply;
  reply.From = own;
  reply.To = header.FromAddress;
  reply.FromName = text.FromName;
  reply.ToName = CutText(header.FromName, MaxReplyName);
  reply.Subject = text.Subject;
  reply.Mark = mark;
  std::string msgId;
  const std::string prefix = std::string(1, SOH) + "MSGID:";
  if (original.FindControlLine(prefix, msgId))
    reply.ReplyTo = TrimSpaces(msgId.substr(prefix.size()));
  MsgDateTime written;
  original.GetWrittenDate(written);
  reply.Body = text.Text;
  if (!reply.Body.empty()) reply.Body += '\r';
  reply.Body += " > From:    " + header.FromName + ", " + FormatAddress(header.FromAddress) + '\r';
  reply.Body += " > To:      " + header.ToName + ", " + FormatAddress(header.ToAddress) + '\r';
  reply.Body += " > Subject: " + header.Subject + '\r';
  reply.Body += " > Date:    " + FormatDateText(written) + '\r';
  return reply;
}

bool IsOwnReply(MessageBase& loaded) {
  std::string line;
  return loaded.FindControlLine(OwnReplyPrefix, line);
}

bool WriteReply(MessageBase& area, const ReplyMessage& reply) {
  area.SetMailKind(NetmailKind);
  if (!area.NewMessage()) return false;
  area.SetBothAddresses(reply.From, reply.To, true);
  area.SetFromName(reply.FromName);
  area.SetToName(reply.ToName);
  area.SetSubject(reply.Subject);
  area.StampBothDatesNow();
  area.SetAttribute(PrivateAttr, true);
  area.SetAttribute(LocalAttr, true);
  if (!reply.ReplyTo.empty()) area.AddControlLine(std::string(1, SOH) + "REPLY: " + reply.ReplyTo);
  area.AddControlLine(std::string(OwnReplyPrefix) + " " + reply.Mark);
  DataStream* text = area.TextStream();
  text->Seek(text->Size());
  text->Write(reply.Body.data(), static_cast<uint32_t>(reply.Body.size()));
  text->Flush();
  const bool saved = area.SaveMessage();
  area.ReleaseMessage();
  // On disk, in the order a single save keeps, before the run records the
  // reply as made: a commit of its own (the caller's batch holds nothing
  // of this area any more).
  return saved && (!area.GroupCommit || area.Commit());
}

bool AreaHoldsReply(MessageBase& area, int32_t after, const std::string& mark) {
  const std::string wanted = std::string(OwnReplyPrefix) + " " + mark;
  area.SeekFrom(after + 1);
  while (area.IsPositioned()) {
    if (area.CurrentNumber() > after && area.LoadHeader()) {
      std::string line;
      const bool found = area.FindControlLine(OwnReplyPrefix, line) && TrimSpaces(line) == wanted;
      area.ReleaseMessage();
      if (found) return true;
    }
    area.StepForward();
  }
  return false;
}

}  // namespace qf
