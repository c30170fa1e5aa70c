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
// The same, of a length the compiler knows, for the comparisons of every
// control line.
constexpr std::string_view MsgIdLead = "\001MSGID:";
constexpr std::string_view IntlLead = "\001INTL";
constexpr std::string_view FmptLead = "\001FMPT";
constexpr std::string_view ToptLead = "\001TOPT";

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

// What the addressing lines of a text do to an address: the fields they
// name, with the values they give them. Each line sets the fields it names
// to values of its own, whatever the address held, so the lines of one text
// do the same to every address they are applied to, and one pass over them
// serves every address asked of that text.
struct AddressEffect {
  FidoAddress Value;
  uint8_t Named = 0;

  void ApplyTo(FidoAddress& addr) const {
    if ((Named & ZoneField) != 0) addr.Zone = Value.Zone;
    if ((Named & NetField) != 0) addr.Net = Value.Net;
    if ((Named & NodeField) != 0) addr.Node = Value.Node;
    if ((Named & PointField) != 0) addr.Point = Value.Point;
  }
};

void ParseInto(std::string_view word, AddressEffect& effect) {
  uint8_t named = 0;
  ParseAddress(word, effect.Value, named);
  effect.Named |= named;
}

// An INTL line names zones, nets and nodes only: the point stays as it was.
void ApplyIntlWord(std::string_view word, AddressEffect& effect) {
  const int16_t point = effect.Value.Point;
  uint8_t named = 0;
  ParseAddress(word, effect.Value, named);
  effect.Value.Point = point;
  effect.Named |= named & ~PointField;
}

void ApplyPointWord(std::string_view word, AddressEffect& effect) {
  effect.Value.Point = ParseNumber16(word);
  effect.Named |= PointField;
}

// The first three words of a line as Word finds them (empty where the line
// has fewer), in one pass: an INTL line gives both addresses.
struct FirstWords {
  std::string_view Word[3];
};

FirstWords WordsOf(std::string_view line) {
  FirstWords words;
  size_t pos = 0;
  const size_t size = line.size();
  for (std::string_view& word : words.Word) {
    while (pos < size && line[pos] == ' ') ++pos;
    if (pos == size) break;
    const size_t start = pos;
    while (pos < size && line[pos] != ' ') ++pos;
    word = line.substr(start, pos - start);
  }
  return words;
}

void OrigEffectOfLine(std::string_view line, AddressEffect& effect) {
  if (HasPrefix(line, MsgIdPrefix)) {
    ParseInto(Word(2, line), effect);
  } else if (HasPrefix(line, IntlPrefix)) {
    ApplyIntlWord(Word(3, line), effect);
  } else if (HasPrefix(line, FmptPrefix)) {
    ApplyPointWord(Word(2, line), effect);
  }
}

void DestEffectOfLine(std::string_view line, AddressEffect& effect) {
  if (HasPrefix(line, IntlPrefix)) {
    ApplyIntlWord(Word(2, line), effect);
  } else if (HasPrefix(line, ToptPrefix)) {
    ApplyPointWord(Word(2, line), effect);
  }
}

// OrigEffectOfLine and DestEffectOfLine of one line together, the line told
// apart by the byte behind its SOH: every control line of every message
// comes through here, most of them no addressing line at all.
void EffectsOfLine(std::string_view line, AddressEffect& orig, AddressEffect& dest) {
  if (line.size() < 2) return;
  switch (line[1]) {
    case 'M':
      if (line.starts_with(MsgIdLead)) ParseInto(Word(2, line), orig);
      break;
    case 'I':
      if (line.starts_with(IntlLead)) {
        const FirstWords words = WordsOf(line);
        ApplyIntlWord(words.Word[2], orig);
        ApplyIntlWord(words.Word[1], dest);
      }
      break;
    case 'F':
      if (line.starts_with(FmptLead)) ApplyPointWord(Word(2, line), orig);
      break;
    case 'T':
      if (line.starts_with(ToptLead)) ApplyPointWord(Word(2, line), dest);
      break;
    default:
      break;
  }
}

// The effects of the last text read, by its version (0: none). A version
// names one content of any memory stream of the run, and a text copied whole
// keeps the version of its original, so a copy finds the effects of the
// text it was made from. Kept per thread, as an area can be walked in any.
struct TextEffects {
  uint64_t Version = 0;
  AddressEffect Orig;
  AddressEffect Dest;
};
thread_local TextEffects LastEffects;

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
  AddressEffect effect{addr, 0};
  OrigEffectOfLine(line, effect);
  addr = effect.Value;
}

void MessageBase::DestAddressFromLine(std::string_view line, FidoAddress& addr) {
  AddressEffect effect{addr, 0};
  DestEffectOfLine(line, effect);
  addr = effect.Value;
}

namespace {

// The effects of the lines of a text, read once for each content of it;
// wholeText gives its bytes when they must be read.
template <typename WholeText>
const TextEffects& EffectsOf(DataStream& text, WholeText&& wholeText) {
  uint64_t version = 0;
  if (typeid(text) == typeid(MemoryStream)) version = static_cast<MemoryStream&>(text).Version();
  TextEffects& effects = LastEffects;
  if (version != 0 && effects.Version == version) return effects;
  effects = TextEffects{};
  ForEachControlLine(wholeText(), [&](std::string_view line) {
    EffectsOfLine(line, effects.Orig, effects.Dest);
    return true;
  });
  effects.Version = version;
  return effects;
}

}  // namespace

void MessageBase::OrigAddressFromText(FidoAddress& addr) {
  EffectsOf(TextRef(), [this] { return WholeText(); }).Orig.ApplyTo(addr);
  SeekText(TextSize());
}

void MessageBase::DestAddressFromText(FidoAddress& addr) {
  EffectsOf(TextRef(), [this] { return WholeText(); }).Dest.ApplyTo(addr);
  SeekText(TextSize());
}

void MessageBase::BothAddressesFromText(FidoAddress& orig, FidoAddress& dest) {
  // A copy asks for the addresses of the same text several times (as it is
  // matched, for the lines it may lack, as it saves): the lines are read
  // once.
  const TextEffects& effects = EffectsOf(TextRef(), [this] { return WholeText(); });
  effects.Orig.ApplyTo(orig);
  effects.Dest.ApplyTo(dest);
  SeekText(TextSize());
}

}  // namespace qf
