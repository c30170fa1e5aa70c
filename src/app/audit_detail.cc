#include "app/audit_detail.h"

#include "app/config.h"
#include "app/shown_text.h"
#include "fido/address.h"
#include "fido/charset.h"
#include "fido/escaped_text.h"
#include "fido/text.h"

namespace qf {
namespace {

// The quote of the fields and the backslash of the escapes: escaped too,
// so that a field reads back as exactly its bytes.
constexpr std::string_view Escaped = "`\\";

void AppendField(std::string& detail, const char* label, const std::string& value, size_t maxLength,
                 Charset charset, bool utf8) {
  detail += label;
  detail += '`';
  // Escaped last, so no \xNN is cut in half; the quoted text can therefore be longer than
  // maxLength.
  detail += EscapedText(LoggedText(CutTextIn(value, maxLength, charset), charset, utf8), Escaped);
  detail += '`';
}

// The value of a MSGID line: behind "MSGID:" and the blanks after it.
std::string MsgIdValue(const std::string& line) {
  // The first colon ends the keyword; later ones, as in 2:5020/1, belong to the value.
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return std::string();
  const size_t start = line.find_first_not_of(' ', colon + 1);
  return start == std::string::npos ? std::string() : line.substr(start);
}

}  // namespace

std::string AuditDetail(int32_t number, const ScannedHeader& header, const std::string& msgIdLine,
                        bool utf8) {
  const Charset charset = header.TextCharset;
  std::string detail = "#" + DecimalText(number);
  AppendField(detail, " from ", header.FromName, MaxNameLength, charset, utf8);
  detail += " at " + FormatAddress(header.FromAddress);
  AppendField(detail, " to ", header.ToName, MaxNameLength, charset, utf8);
  detail += " at " + FormatAddress(header.ToAddress);
  AppendField(detail, " subject ", header.Subject, MaxSubjectLength, charset, utf8);
  AppendField(detail, " msgid ", MsgIdValue(msgIdLine), MaxAuditMsgIdLength, Charset::Cp866, false);
  return detail;
}

std::string WithDetail(const std::string& text, const std::string& detail) {
  return detail.empty() ? text : text + ": " + detail;
}

std::string LoadedMessageDetail(MessageBase& area, bool utf8) {
  ScannedHeader header;
  area.GetHeaderTexts(header.FromName, header.ToName, header.Subject);
  area.GetBothAddresses(header.FromAddress, header.ToAddress);
  if (utf8) header.TextCharset = area.NamesCharset();
  std::string msgIdLine;
  if (!area.FindControlLine(std::string(1, SOH) + "MSGID", msgIdLine)) msgIdLine.clear();
  return AuditDetail(area.CurrentNumber(), header, msgIdLine, utf8);
}

std::string DeletionDetail(const char* how, const std::string& detail) {
  if (detail.empty()) return detail;
  // The brackets make a std::string first; how + " " would add two pointers and not compile.
  return how + (" " + detail);
}

std::string FinishedMoveDetail(const char* how, const std::string& detail,
                               const std::vector<std::string>& areas) {
  std::string text = DeletionDetail(how, detail);
  if (text.empty() || areas.empty()) return text;
  text += " copied into ";
  for (size_t i = 0; i < areas.size(); ++i) {
    if (i > 0) text += ", ";
    text += areas[i];
  }
  return text;
}

}  // namespace qf
