/*
 * Writes a message's origin line, shortening the origin text but never the address behind it.
 */
#include "fido/text.h"
#include "msgbase/message_base.h"

namespace qf {

namespace {

// The longest origin line that readers expect.
constexpr int OriginLineLength = 79;
const std::string OriginLead = " * Origin: ";

}  // namespace

void MessageBase::WriteOriginLine(const FidoAddress& addr, const std::string& origin) {
  std::string tail = " (" + FormatAddress(addr) + ")";
  // With a 14-character tail, 79 - 11 - 14 leaves 54; signed, so an overlong tail gives a negative
  // room.
  int room = OriginLineLength - static_cast<int>(OriginLead.size() + tail.size());
  std::string text = room > 0 ? CutText(origin, static_cast<size_t>(room)) : std::string();
  WriteLine(OriginLead + text + tail);
}

}  // namespace qf
