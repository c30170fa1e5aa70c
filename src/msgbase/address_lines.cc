#include <algorithm>
#include <cstring>
#include <functional>

#include "fido/text.h"
#include "msgbase/message_base.h"

namespace qf {

namespace {

const std::string MsgIdPrefix = std::string(1, SOH) + "MSGID:";
const std::string IntlPrefix = std::string(1, SOH) + "INTL";
const std::string FmptPrefix = std::string(1, SOH) + "FMPT";
const std::string ToptPrefix = std::string(1, SOH) + "TOPT";

std::string_view Word(int n, const std::string& line) { return ExtractWordView(n, line, " "); }

// Every prefix begins with SOH, and most control lines already differ from
// one in the byte after it, which spares the comparison.
bool HasPrefix(const std::string& line, const std::string& prefix) {
  return line.size() >= prefix.size() && line[1] == prefix[1] && line.starts_with(prefix);
}

// An INTL line names zones, nets and nodes only: the point stays as it was.
void ApplyIntlWord(std::string_view word, FidoAddress& addr) {
  int16_t point = addr.Point;
  ParseAddress(word, addr);
  addr.Point = point;
}

std::string IntlLine(const FidoAddress& dest, const FidoAddress& orig) {
  return IntlPrefix + " " + FormatAddress3D(dest) + " " + FormatAddress3D(orig);
}

}  // namespace

void MessageBase::SetOrigAddress(const FidoAddress& addr, bool newId) {
  std::string oldLine;
  std::string serial;
  if (!newId && FindControlLine(MsgIdPrefix, oldLine)) {
    serial = std::string(Word(3, oldLine));
  } else {
    serial = NewMsgIdSerial();
  }
  PutControlLine(MsgIdPrefix, MsgIdPrefix + " " + FormatAddress(addr) + " " + serial);
  if (!TestModeFlags(NetmailMode)) return;
  FidoAddress dest;
  GetDestAddress(dest);
  PutControlLine(IntlPrefix, IntlLine(dest, addr));
  if (addr.Point != 0) {
    PutControlLine(FmptPrefix, FmptPrefix + " " + DecimalText(addr.Point));
  } else {
    DeleteControlLine(FmptPrefix);
  }
}

void MessageBase::SetDestAddress(const FidoAddress& addr) {
  if (!TestModeFlags(NetmailMode)) return;
  FidoAddress orig;
  GetOrigAddress(orig);
  PutControlLine(IntlPrefix, IntlLine(addr, orig));
  if (addr.Point != 0) {
    PutControlLine(ToptPrefix, ToptPrefix + " " + DecimalText(addr.Point));
  } else {
    DeleteControlLine(ToptPrefix);
  }
}

void MessageBase::SetBothAddresses(const FidoAddress& orig, const FidoAddress& dest, bool newId) {
  SetOrigAddress(orig, newId);
  SetDestAddress(dest);
}

void MessageBase::OrigAddressFromLine(const std::string& line, FidoAddress& addr) {
  if (HasPrefix(line, MsgIdPrefix)) {
    ParseAddress(Word(2, line), addr);
  } else if (HasPrefix(line, IntlPrefix)) {
    ApplyIntlWord(Word(3, line), addr);
  } else if (HasPrefix(line, FmptPrefix)) {
    addr.Point = ParseNumber16(std::string(Word(2, line)));
  }
}

void MessageBase::DestAddressFromLine(const std::string& line, FidoAddress& addr) {
  if (HasPrefix(line, IntlPrefix)) {
    ApplyIntlWord(Word(2, line), addr);
  } else if (HasPrefix(line, ToptPrefix)) {
    addr.Point = ParseNumber16(std::string(Word(2, line)));
  }
}

void MessageBase::OrigAddressFromText(FidoAddress& addr) {
  ForEachControlLine([&](const std::string& line) { OrigAddressFromLine(line, addr); });
}

void MessageBase::DestAddressFromText(FidoAddress& addr) {
  ForEachControlLine([&](const std::string& line) { DestAddressFromLine(line, addr); });
}

void MessageBase::BothAddressesFromText(FidoAddress& orig, FidoAddress& dest) {
  ForEachControlLine([&](const std::string& line) {
    OrigAddressFromLine(line, orig);
    DestAddressFromLine(line, dest);
  });
}

// The lines as ReadLine splits and cuts them, from one read of the whole
// text: a line at a time, every message's text was read once per line. Only
// the control lines are wanted, and their SOH is rare in a text, so the scan
// jumps from one SOH to the next and keeps those that begin a line: at the
// start, or behind a CR or NUL, or behind the LF that follows one.
void MessageBase::ForEachControlLine(const std::function<void(const std::string&)>& apply) {
  DataStream& text = TextRef();
  const int32_t size = std::max(text.Size(), int32_t{0});
  std::string bytes(static_cast<size_t>(size), '\0');
  text.Seek(0);
  text.Read(bytes.data(), static_cast<uint32_t>(size));
  const auto endsLine = [&](size_t at) { return bytes[at] == '\r' || bytes[at] == '\0'; };
  std::string line;
  size_t at = 0;
  while (at < bytes.size()) {
    const void* found = std::memchr(bytes.data() + at, SOH, bytes.size() - at);
    if (found == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    const bool beginsLine =
        at == 0 || endsLine(at - 1) || (bytes[at - 1] == '\n' && at >= 2 && endsLine(at - 2));
    if (!beginsLine) {
      ++at;
      continue;
    }
    const size_t end = LineEndOf(bytes, at);
    line.assign(bytes, at, std::min<size_t>(end - at, MaxStringLength));
    apply(line);
    at = end;
  }
  text.Seek(size);
}

}  // namespace qf
