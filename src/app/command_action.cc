#include "app/command_action.h"

#include "app/product.h"
#include "fido/datetime.h"
#include "fido/escaped_text.h"
#include "fido/text.h"
#include "io/process.h"

namespace qf {
namespace {

// A line of the command's output as the log shows it.
constexpr size_t MaxCommandLogLine = 200;

}  // namespace

std::string CommandInput(MessageBase& loaded, const ScannedHeader& header,
                         const std::string& areaId) {
  MsgDateTime written;
  loaded.GetWrittenDate(written);
  std::string input =
      "Area: " + areaId + "\nNumber: " + DecimalText(loaded.CurrentNumber()) +
      "\nFrom: " + header.FromName + "\nFrom-Address: " + FormatAddress(header.FromAddress) +
      "\nTo: " + header.ToName + "\nTo-Address: " + FormatAddress(header.ToAddress) +
      "\nSubject: " + header.Subject + "\nDate: " + FormatDateText(written) + "\n\n";
  DataStream* text = loaded.TextStream();
  const int32_t size = text->Size();
  std::string body(static_cast<size_t>(size > 0 ? size : 0), '\0');
  text->Seek(0);
  if (!body.empty()) text->Read(body.data(), static_cast<uint32_t>(body.size()));
  // A line ends at CR (an LF behind it is part of the end) or at a zero
  // byte, as the message bases read it.
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\0') break;
    if (c == '\r') {
      input += '\n';
      if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
    } else {
      input += c;
    }
  }
  if (!input.empty() && input.back() != '\n') input += '\n';
  return input;
}

bool RunMessageCommand(const std::string& command, bool anyStatus, int32_t seconds,
                       const std::string& input, int32_t number, const std::string& areaId,
                       LogFile& log) {
  const CommandOutcome outcome = RunCommand(command, input, seconds * 1000);
  for (size_t start = 0; start < outcome.Output.size();) {
    size_t end = outcome.Output.find('\n', start);
    if (end == std::string::npos) end = outcome.Output.size();
    std::string line = outcome.Output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    log.LogOnly(' ', ProgramTag, "Exec: " + EscapedText(CutText(line, MaxCommandLogLine)));
    start = end + 1;
  }
  const std::string what =
      "the command " + command + " for message " + DecimalText(number) + " of " + areaId;
  const std::string kept = anyStatus ? "" : ": the message stays where it is";
  if (!outcome.Started) {
    log.LogWarning(ProgramTag, "Unable to start " + what + " (" + outcome.Problem +
                                   "): the message stays "
                                   "where it is");
    return false;
  }
  if (outcome.TimedOut) {
    log.LogWarning(ProgramTag,
                   what + " ran longer than " + DecimalText(seconds) + " s and was stopped" + kept);
    return anyStatus;
  }
  if (outcome.ExitStatus != 0) {
    log.LogWarning(ProgramTag,
                   what + " ended with status " + DecimalText(outcome.ExitStatus) + kept);
    return anyStatus;
  }
  return true;
}

}  // namespace qf
