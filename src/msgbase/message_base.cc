#include "msgbase/message_base.h"

#include <algorithm>

#include "io/file_access.h"
#include "io/run_error.h"

namespace qf {

MessageBase::~MessageBase() = default;

// The format slots: only a format object made by the area factory may be
// asked for these.

bool MessageBase::OpenArea(const std::string&) { RunError(ErrorNotImplemented); }
// RunError must not return: the slots that have a result carry no return statement behind it.
bool MessageBase::CreateArea(const std::string&) { RunError(ErrorNotImplemented); }
bool MessageBase::AreaExists(const std::string&) { RunError(ErrorNotImplemented); }
void MessageBase::CloseArea() { RunError(ErrorNotImplemented); }
bool MessageBase::MessageExists(int32_t) { RunError(ErrorNotImplemented); }
int32_t MessageBase::CurrentNumber() { RunError(ErrorNotImplemented); }
int32_t MessageBase::SavePosition() { RunError(ErrorNotImplemented); }
void MessageBase::RestorePosition(int32_t) { RunError(ErrorNotImplemented); }
bool MessageBase::LoadMessage() { RunError(ErrorNotImplemented); }
bool MessageBase::LoadHeader() { RunError(ErrorNotImplemented); }
// A format without a cheaper way to read only the fields gets the whole header load; one that
// overrides LoadHeader needs nothing more here.
bool MessageBase::LoadFields() { return LoadHeader(); }
bool MessageBase::ReleaseMessage() { RunError(ErrorNotImplemented); }
int32_t MessageBase::HighestNumber() { RunError(ErrorNotImplemented); }
int32_t MessageBase::MessageCount() { RunError(ErrorNotImplemented); }
std::string MessageBase::GetFromName() { RunError(ErrorNotImplemented); }
std::string MessageBase::GetToName() { RunError(ErrorNotImplemented); }
std::string MessageBase::GetSubject() { RunError(ErrorNotImplemented); }
void MessageBase::SetFromName(const std::string&) { RunError(ErrorNotImplemented); }
void MessageBase::SetToName(const std::string&) { RunError(ErrorNotImplemented); }
void MessageBase::SetSubject(const std::string&) { RunError(ErrorNotImplemented); }
bool MessageBase::TestAttribute(uint32_t) { RunError(ErrorNotImplemented); }
void MessageBase::SetAttribute(uint32_t, bool) { RunError(ErrorNotImplemented); }
void MessageBase::GetWrittenDate(MsgDateTime&) { RunError(ErrorNotImplemented); }
void MessageBase::GetArrivedDate(MsgDateTime&) { RunError(ErrorNotImplemented); }
void MessageBase::SetWrittenDate(const MsgDateTime&) { RunError(ErrorNotImplemented); }
void MessageBase::SetArrivedDate(const MsgDateTime&) { RunError(ErrorNotImplemented); }
bool MessageBase::SaveMessage() { RunError(ErrorNotImplemented); }
bool MessageBase::SaveHeader() { RunError(ErrorNotImplemented); }
bool MessageBase::KillMessages(const std::vector<int32_t>&) { RunError(ErrorNotImplemented); }
bool MessageBase::Commit() { RunError(ErrorNotImplemented); }
bool MessageBase::NewMessage() { RunError(ErrorNotImplemented); }
bool MessageBase::KillMessage() { RunError(ErrorNotImplemented); }
int32_t MessageBase::LastReadFor(int32_t) { RunError(ErrorNotImplemented); }
void MessageBase::StoreLastRead(int32_t, int32_t) { RunError(ErrorNotImplemented); }

// Positioning by number. No message number is below 1, so a start below it
// begins at 1; the comparisons stay clear of the ends of the 32-bit range.

void MessageBase::SeekFrom(int32_t number) {
  // Stands one before the wanted number, because StepForward advances before it looks. For 5 it
  // sets 4, and the step tries 5 first, then 6 and on, so a missing number lands on the next
  // present one. Clamping before subtracting also keeps the smallest 32-bit value from
  // overflowing.
  CurrentNum = std::max(number, int32_t{1}) - 1;
  StepForward();
}

void MessageBase::StepForward() {
  for (;;) {
    // Tested before the increment, so CurrentNum cannot run past the largest 32-bit number. Past
    // the last message the position becomes 0, and a further step would begin again at 1.
    if (CurrentNum >= HighestNumber()) {
      CurrentNum = 0;
      return;
    }
    ++CurrentNum;
    if (MessageExists(CurrentNum)) return;
  }
}

void MessageBase::StepBack() {
  for (;;) {
    // At 1 or below nothing lies before, so the position becomes 0. Stepping back from 0 stays
    // there and does not wrap to the highest message.
    if (CurrentNum <= 1) {
      CurrentNum = 0;
      return;
    }
    --CurrentNum;
    if (MessageExists(CurrentNum)) return;
  }
}

bool MessageBase::IsPositioned() { return CurrentNum != 0; }

// Makes three separate virtual calls; a format can override this to fetch all three texts at once.
void MessageBase::GetHeaderTexts(std::string& fromName, std::string& toName, std::string& subject) {
  fromName = GetFromName();
  toName = GetToName();
  subject = GetSubject();
}

bool MessageBase::HeaderTextViews(std::string_view&, std::string_view&, std::string_view&) {
  return false;
}

void MessageBase::SetHeaderAddresses(const FidoAddress& orig, const FidoAddress& dest) {
  SetBothAddresses(orig, dest, false);
}

void MessageBase::SetCopiedHeader(const CopiedHeader& header) {
  PutControlLineZ("\x01MSGID:", "\x01MSGID: 0:0/0 00000000");
  SetCopiedFields(header);
}

void MessageBase::SetCopiedFields(const CopiedHeader& header) {
  SetHeaderAddresses(header.Orig, header.Dest);
  SetFromName(header.FromName);
  SetToName(header.ToName);
  SetSubject(header.Subject);
  SetWrittenDate(header.Written);
  SetArrivedDate(header.Arrived);
  for (uint32_t attribute : AttributeFlags) {
    SetAttribute(attribute, (header.Attributes & attribute) != 0);
  }
}

// The address defaults search the message text, so they need it loaded. A format that keeps
// addresses in its header, as JamBase does, overrides them.
void MessageBase::GetOrigAddress(FidoAddress& addr) { OrigAddressFromText(addr); }

void MessageBase::GetDestAddress(FidoAddress& addr) { DestAddressFromText(addr); }

void MessageBase::GetBothAddresses(FidoAddress& orig, FidoAddress& dest) {
  BothAddressesFromText(orig, dest);
}

// Lends the pointer only: Text keeps ownership, so the caller must not delete it.
DataStream* MessageBase::TextStream() { return Text.get(); }

void MessageBase::SetModeFlags(uint32_t mask, bool on) {
  if (on) {
    ModeFlags |= mask;
  } else {
    ModeFlags &= ~mask;
  }
}

// True only when every bit of mask is set: flags 1 against mask 3 give false. A mask of 0 gives
// true.
bool MessageBase::TestModeFlags(uint32_t mask) { return (ModeFlags & mask) == mask; }

void MessageBase::SetMailKind(uint8_t kind) {
  // Each flag is set or cleared by its own comparison, so the flag of an earlier kind does not
  // linger. A kind equal to none of the three clears them all.
  SetModeFlags(NetmailMode, kind == NetmailKind);
  SetModeFlags(EchomailMode, kind == EchomailKind);
  SetModeFlags(LocalMode, kind == LocalKind);
}

uint32_t MessageBase::MessageAccess() { return DefaultFileAccess; }

std::vector<std::string> MessageBase::AreaFiles(const std::string&) { return {}; }

void MessageBase::StampBothDatesNow() {
  // The clock is read once, so both setters receive the same moment and the two dates cannot
  // differ by a tick between calls.
  MsgDateTime now;
  CurrentDateTime(now);
  SetWrittenDate(now);
  SetArrivedDate(now);
}

}  // namespace qf
