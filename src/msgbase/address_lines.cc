#include <algorithm>
#include <cstring>
#include <string_view>
#include <typeinfo>

#include "fido/text.h"
#include "io/memory_stream.h"
#include "msgbase/control_line_scan.h"
#include "msgbase/message_base.h"

namespace qf {

namespace {

const std::string MsgIdPrefix = std::string(1, SOH) + "MSGID:";
const std::string IntlPrefix = std::string(1, SOH) + "INTL";
const std::string FmptPrefix = std::string(1, SOH) + "FMPT";
const std::string ToptPrefix = std::string(1, SOH) + "TOPT";

// ExtractWordView(n, line, " "), in a plain loop: it runs for every
// addressing line of every message, and the general form asks for a
// delimiter set.
std::string_view Word(int n, std::string_view line) {
  size_t pos = 0;
  const size_t size = line.size();
  for (int count = 1; pos < size; ++count) {
    while (pos < size && line[pos] == ' ') ++pos;
    if (pos == size) break;
    const size_t start = pos;
    while (pos < size && line[pos] != ' ') ++pos;
    if (count == n) return line.substr(start, pos - start);
  }
  return std::string_view();
}

// Every prefix begins with SOH, and most control lines already differ from
// one in the byte after it, which spares the comparison.
bool HasPrefix(std::string_view line, const std::string& prefix) {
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

void MessageBase::OrigAddressFromLine(std::string_view line, FidoAddress& addr) {
  if (HasPrefix(line, MsgIdPrefix)) {
    ParseAddress(Word(2, line), addr);
  } else if (HasPrefix(line, IntlPrefix)) {
    ApplyIntlWord(Word(3, line), addr);
  } else if (HasPrefix(line, FmptPrefix)) {
    addr.Point = ParseNumber16(std::string(Word(2, line)));
  }
}

void MessageBase::DestAddressFromLine(std::string_view line, FidoAddress& addr) {
  if (HasPrefix(line, IntlPrefix)) {
    ApplyIntlWord(Word(2, line), addr);
  } else if (HasPrefix(line, ToptPrefix)) {
    addr.Point = ParseNumber16(std::string(Word(2, line)));
  }
}

void MessageBase::OrigAddressFromText(FidoAddress& addr) {
  ForEachControlLine(WholeText(), [&](std::string_view line) {
    OrigAddressFromLine(line, addr);
    return true;
  });
  SeekText(TextSize());
}

void MessageBase::DestAddressFromText(FidoAddress& addr) {
  ForEachControlLine(WholeText(), [&](std::string_view line) {
    DestAddressFromLine(line, addr);
    return true;
  });
  SeekText(TextSize());
}

void MessageBase::BothAddressesFromText(FidoAddress& orig, FidoAddress& dest) {
  // A copy asks twice for the same addresses of the same text (for the lines
  // it may lack, and as it saves): the answer is kept while the text stays
  // as it was read.
  uint64_t version = 0;
  DataStream& text = TextRef();
  if (typeid(text) == typeid(MemoryStream)) version = static_cast<MemoryStream&>(text).Version();
  AddressMemo& memo = addressMemo_;
  if (version != 0 && memo.Version == version && memo.FromOrig == orig && memo.FromDest == dest) {
    orig = memo.Orig;
    dest = memo.Dest;
    SeekText(TextSize());
    return;
  }
  memo.FromOrig = orig;
  memo.FromDest = dest;
  ForEachControlLine(WholeText(), [&](std::string_view line) {
    OrigAddressFromLine(line, orig);
    DestAddressFromLine(line, dest);
    return true;
  });
  SeekText(TextSize());
  memo.Version = version;
  memo.Orig = orig;
  memo.Dest = dest;
}

}  // namespace qf
