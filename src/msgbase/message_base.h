// The abstract message area. Every format (folder of *.MSG files, Squish,
// JAM) presents a loaded message the same way: a header held by the format
// and a text in the common FidoNet form (CR-separated lines, control lines
// starting with SOH) in the Text stream. The mover calls nothing else.
//
// Failures are values: a format operation that fails answers false (or does
// nothing) and leaves its code in Status. Format operations called on the
// base class end the run with run-time error 217.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "fido/charset.h"
#include "fido/datetime.h"
#include "io/data_stream.h"

namespace qf {

// Size of the line buffer of control-line work.
inline constexpr uint16_t MaxLineBuffer = 16384;
// Capacity asked for message texts and temporary copies of a text tail.
inline constexpr uint32_t TextBufferSize = 65536;

// How much of a message a load takes, for the formats that keep the header
// apart from the text.
enum class LoadedPart { Fields, ControlLines, WholeText };

// The fifteen message attributes of the interface (FTS-0001 meanings); each
// format maps them to its own bits.
inline constexpr uint32_t PrivateAttr = 1;
inline constexpr uint32_t CrashAttr = 2;
inline constexpr uint32_t ReceivedAttr = 4;
inline constexpr uint32_t SentAttr = 8;
inline constexpr uint32_t FileAttachedAttr = 16;
inline constexpr uint32_t InTransitAttr = 32;
inline constexpr uint32_t OrphanAttr = 64;
inline constexpr uint32_t KillSentAttr = 128;
inline constexpr uint32_t LocalAttr = 256;
inline constexpr uint32_t HoldAttr = 512;
inline constexpr uint32_t FileRequestAttr = 1024;
inline constexpr uint32_t ReceiptRequestAttr = 2048;
inline constexpr uint32_t IsReceiptAttr = 4096;
inline constexpr uint32_t AuditRequestAttr = 8192;
inline constexpr uint32_t UpdateRequestAttr = 16384;
inline constexpr std::array<uint32_t, 15> AttributeFlags = {
    PrivateAttr,     CrashAttr,          ReceivedAttr,  SentAttr,         FileAttachedAttr,
    InTransitAttr,   OrphanAttr,         KillSentAttr,  LocalAttr,        HoldAttr,
    FileRequestAttr, ReceiptRequestAttr, IsReceiptAttr, AuditRequestAttr, UpdateRequestAttr};

// ModeFlags bits.
inline constexpr uint32_t NetmailMode = 1;
inline constexpr uint32_t EchomailMode = 2;
inline constexpr uint32_t LocalMode = 4;

// Mail kinds of SetMailKind.
inline constexpr uint8_t NetmailKind = 0;
inline constexpr uint8_t EchomailKind = 1;
inline constexpr uint8_t LocalKind = 2;

inline constexpr char SOH = '\x01';

// The header of a message as a copy of it takes it over (see
// MessageBase::SetCopiedHeader). Attributes holds the value of each of the
// fifteen flags that is set.
struct CopiedHeader {
  const FidoAddress& Orig;
  const FidoAddress& Dest;
  const std::string& FromName;
  const std::string& ToName;
  const std::string& Subject;
  const MsgDateTime& Written;
  const MsgDateTime& Arrived;
  uint32_t Attributes = 0;
};

class MessageBase {
 public:
  MessageBase() = default;
  MessageBase(const MessageBase&) = delete;
  MessageBase& operator=(const MessageBase&) = delete;

  // The operations in slot order.

  // 0: the formats release a loaded message and close the area.
  virtual ~MessageBase();
  // 1-4: open an existing area, create a new one (and open it), test for
  // one, close (a no-op on a closed area).
  virtual bool OpenArea(const std::string& path);
  virtual bool CreateArea(const std::string& path);
  virtual bool AreaExists(const std::string& path);
  virtual void CloseArea();
  // 5-12: numbers and positioning. The shared positioning walks numbers
  // through MessageExists and HighestNumber (asked again on every step, so
  // messages added during a walk are reached).
  virtual bool MessageExists(int32_t number);
  virtual int32_t CurrentNumber();
  virtual void SeekFrom(int32_t number);
  virtual void StepForward();
  virtual void StepBack();
  virtual bool IsPositioned();
  virtual int32_t SavePosition();
  virtual void RestorePosition(int32_t position);
  // 13-17: loading. LoadHeader leaves only the control lines in Text.
  virtual bool LoadMessage();
  virtual bool LoadHeader();
  // The header's own fields only (names, subject, attributes, date and the
  // addresses the header itself holds), checked as LoadHeader checks them;
  // a format that keeps them apart from the text makes no Text, so only a
  // load that follows reads lines. A walk that compares names spares the
  // control lines of every message it passes. By default LoadHeader.
  virtual bool LoadFields();
  virtual bool ReleaseMessage();
  virtual int32_t HighestNumber();
  virtual int32_t MessageCount();
  // 18-29: header of the loaded or new message. On the base class the
  // address getters apply the control lines of the text, in text order, to
  // the address passed in. SetOrigAddress writes the MSGID line (keeping the
  // old serial unless newId) and, for netmail, INTL and FMPT; SetDestAddress
  // writes INTL and TOPT for netmail and does nothing otherwise.
  virtual std::string GetFromName();
  virtual std::string GetToName();
  virtual std::string GetSubject();
  // The three above into the caller's strings, which keep their room: a walk
  // fills the same ones for every message it passes.
  virtual void GetHeaderTexts(std::string& fromName, std::string& toName, std::string& subject);
  // The same three as views of the base's own bytes, valid until the next
  // load, release or change of the message, for a walk that compares names
  // before it copies any; false, and nothing set, where a base keeps none
  // (the default), and GetHeaderTexts is asked instead.
  virtual bool HeaderTextViews(std::string_view& fromName, std::string_view& toName,
                               std::string_view& subject);
  virtual void GetOrigAddress(FidoAddress& addr);
  virtual void GetDestAddress(FidoAddress& addr);
  virtual void GetBothAddresses(FidoAddress& orig, FidoAddress& dest);
  virtual void SetFromName(const std::string& name);
  virtual void SetToName(const std::string& name);
  virtual void SetSubject(const std::string& subject);
  virtual void SetOrigAddress(const FidoAddress& addr, bool newId);
  virtual void SetDestAddress(const FidoAddress& addr);
  virtual void SetBothAddresses(const FidoAddress& orig, const FidoAddress& dest, bool newId);
  // The addresses as far as the header holds them, for a copy whose text
  // brings its own addressing lines. A format that keeps them only in the
  // text, or in both, writes the lines as SetBothAddresses (keeping the
  // serial).
  virtual void SetHeaderAddresses(const FidoAddress& orig, const FidoAddress& dest);
  // Our addition, for a new message whose text the caller replaces right
  // after with the whole text of the message it copies: the header set as
  // SetHeaderAddresses, the name and subject setters, the two date setters
  // and SetAttribute for each of the fifteen flags set it. What those write
  // into the text goes with the text, so a format whose header fields are
  // all it keeps may leave it out. By default the operations one by one,
  // after a MSGID line to keep: without one, setting the sender would draw
  // a fresh serial, which waits for the clock to move on, a hundredth of a
  // second per copied message for a serial nobody ever sees.
  virtual void SetCopiedHeader(const CopiedHeader& header);
  // 30-40: the text. A line ends at CR or NUL; an LF right after it is
  // consumed; lines are written with a single CR. ReadLineZ stores at most
  // capacity - 1 bytes of the line but always moves past all of it; ReadLine
  // keeps 255. WriteLineZ overwrites what lies at the position.
  virtual void ReadLineZ(char* buffer, uint16_t capacity);
  virtual void ReadLine(std::string& line);
  virtual void WriteLineZ(const char* text);
  virtual void WriteLine(const std::string& text);
  // Our addition: the line at the text position whole, however long, into
  // the caller's string (which keeps its room); moves past it and its end as
  // ReadLineZ does. The format code that carries control lines between the
  // text and its own storage reads them with it, so no line is cut.
  void ReadWholeLine(std::string& line);
  virtual bool TextAtEnd();
  virtual void SeekText(int32_t position);
  virtual int32_t TextPosition();
  virtual int32_t TextSize();
  virtual void TruncateText();
  virtual void ReadText(void* buffer, uint16_t count);
  virtual void WriteText(const void* buffer, uint16_t count);
  // 41-48: attributes, dates, saving.
  virtual bool TestAttribute(uint32_t attribute);
  virtual void SetAttribute(uint32_t attribute, bool on);
  virtual void GetWrittenDate(MsgDateTime& dt);
  virtual void GetArrivedDate(MsgDateTime& dt);
  virtual void SetWrittenDate(const MsgDateTime& dt);
  virtual void SetArrivedDate(const MsgDateTime& dt);
  virtual bool SaveMessage();
  virtual bool SaveHeader();
  // 49-57: the control-line editor. Prefixes match the first bytes of any
  // line of the text, case-sensitive; the first match wins. A successful find
  // sets FoundLineStart and FoundLineEnd; FindControlLine gives the whole
  // line cut to 254 bytes, or the last line read when nothing matches. Put
  // replaces the line in place or adds it; Add inserts behind the leading
  // control-line block (at the end of a text without one). After an edit the
  // text position is at the end of the text.
  virtual bool FindControlLineZ(const char* prefix, char* buffer, uint16_t capacity);
  virtual bool FindControlLine(const std::string& prefix, std::string& line);
  // FindControlLine's line as a view into the text, valid until the text
  // changes; empty for a text without lines.
  bool FindControlLineView(std::string_view prefix, std::string_view& line);
  virtual void PutControlLineZ(const char* prefix, const char* line);
  virtual void PutControlLine(const std::string& prefix, const std::string& line);
  virtual void DeleteControlLineZ(const char* prefix);
  virtual void DeleteControlLine(const std::string& prefix);
  virtual void AddControlLineZ(const char* line);
  virtual void AddControlLine(const std::string& line);
  virtual DataStream* TextStream();
  // 58-61. TestModeFlags is true when every bit of the mask is set. The
  // FromLine operations apply one MSGID, INTL or FMPT (sender) or INTL or
  // TOPT (addressee) line; an INTL line never changes a point.
  virtual void SetModeFlags(uint32_t mask, bool on);
  virtual bool TestModeFlags(uint32_t mask);
  virtual void OrigAddressFromLine(std::string_view line, FidoAddress& addr);
  virtual void DestAddressFromLine(std::string_view line, FidoAddress& addr);
  // 62-68. SetMailKind sets the one ModeFlags bit of the kind and clears
  // the other two. The origin line is cut to 79 bytes where the address
  // leaves room. BodyStart is the position behind the leading control-line
  // block, or the text size when the text has none.
  virtual bool NewMessage();
  virtual bool KillMessage();
  virtual int32_t LastReadFor(int32_t user);
  virtual void StoreLastRead(int32_t user, int32_t number);
  virtual void SetMailKind(uint8_t kind);
  virtual void WriteOriginLine(const FidoAddress& addr, const std::string& origin);
  virtual int32_t BodyStart();
  // 69, our addition: the permission bits of the file that holds the loaded
  // message (its own *.MSG file, or the main file of a Squish or JAM base),
  // so a copy can be made no more open; DefaultFileAccess where the format
  // keeps none.
  virtual uint32_t MessageAccess();
  // Our addition: the names of the files an area at the path is made of
  // (none for a folder of *.MSG files, which makes its own), whether they
  // exist or not, so that what stands at them can be looked at.
  virtual std::vector<std::string> AreaFiles(const std::string& path);
  // Our addition: the charset the loaded message's names are written
  // in, as its CHRS control line (or one of the older CHARSET form) says;
  // CP866 when it has none or names one we do not know. Looks at the control
  // lines only: those of the text when one is loaded, otherwise those the
  // format keeps beside the header fields. Leaves the text position alone.
  virtual Charset NamesCharset();

  // Our additions, for moving many messages at once. With GroupCommit set,
  // SaveMessage and KillMessages leave what they wrote unsynced, and hold
  // back what must reach the disk after it, until Commit, which puts it all
  // on disk in the order a single save or kill keeps. KillMessages deletes
  // the messages of the numbers (ones walked since the last commit, in
  // walking order) at once, and leaves the position where the walk goes on:
  // on the current message, or where KillMessage would leave it when the
  // current message is among them. Both answer false when a write failed.
  virtual bool KillMessages(const std::vector<int32_t>& numbers);
  virtual bool Commit();

  // Sets the written and the arrived date to the clock.
  void StampBothDatesNow();

  int32_t Status = 0;
  // Why the file call behind the last failure of an open, a create or a
  // write failed, as the file layer had it; None when no file call failed.
  FailureReason Reason;
  // Our addition: what the last OpenArea found in the base that other
  // programs' readers stop at (a base header or index records pointing
  // outside the files), in words naming the file; "" for a sound base. A
  // damaged base opens, so that a walk reads what it can; with
  // RefuseDamaged set it does not (Status is the format's damaged-base
  // code) and nothing in it has been written.
  std::string Damage;
  bool RefuseDamaged = false;
  // Our addition: why the last load that failed found no message it could
  // read at the current number, when the cause lies in the area's own bytes
  // (a *.MSG file shorter than a header, a Squish frame that is no message
  // frame, a JAM index record pointing outside .JHR) or the system refuses
  // this account the message's file: it fails the same way every time, and
  // other programs cannot read it either. In words naming the file; ""
  // when the load failed in a file call that may succeed another time
  // (Reason then says why), and after a load that did not fail.
  std::string LoadFault;
  // Our addition: files the last open listed in the area that look like
  // messages of it but that no message number reaches, so a walk never
  // meets them (a *.MSG name with leading zeros, or a number the format
  // does not have), each as words naming the file and why. At most
  // MaxPassedOver of them; PassedOverCount counts them all.
  static constexpr size_t MaxPassedOver = 64;
  std::vector<std::string> PassedOver;
  int32_t PassedOverCount = 0;
  bool IsOpen = false;
  uint32_t ModeFlags = 0;
  int32_t CurrentNum = 0;
  std::unique_ptr<DataStream> Text;
  int32_t FoundLineStart = 0;
  int32_t FoundLineEnd = 0;
  bool GroupCommit = false;

 protected:
  // The setters SetCopiedHeader calls, without the MSGID line in front: a
  // format whose setters write nothing into the text (Squish, JAM) sets a
  // copy's header with these alone.
  void SetCopiedFields(const CopiedHeader& header);
  // The shared versions of slots 21 to 23: the control lines of the text
  // applied, in text order, to the address the caller passes in.
  void OrigAddressFromText(FidoAddress& addr);
  void DestAddressFromText(FidoAddress& addr);
  void BothAddressesFromText(FidoAddress& orig, FidoAddress& dest);
  // A stream for the text of a new or loaded message: the room of the text
  // last let go of, emptied, or a new one. A walk then fills the same room
  // for every message it passes instead of asking the heap for it each time.
  std::unique_ptr<DataStream> TextRoom();
  // Lets go of the text of the message, keeping its room for the next one.
  void KeepTextRoom();
  // The whole text in one piece: as it lies where the stream holds it so,
  // otherwise copied into room the area keeps for it from message to
  // message. Valid until the text or the area changes; leaves the text
  // position alone.
  std::string_view WholeText();

 private:
  // The Text stream; a text operation without a loaded or new message ends
  // the run with the file-not-open run-time error instead of crashing.
  DataStream& TextRef();
  // Replaces the bytes from start to end by the line and its CR (by nothing
  // when line is null), moving the tail through a temporary memory stream.
  // The text position ends at the end of the text.
  void ReplaceTextSpan(int32_t start, int32_t end, const char* line);
  // The finder's walk: stored is the line found, or the last line, cut to
  // capacity - 1 bytes (untouched for a text without lines).
  bool WalkToControlLine(std::string_view prefix, uint16_t capacity, std::string_view& stored);

  // MaxLineBuffer bytes for the line the editor reads, made at its first
  // use and kept with the area.
  char* LineRoom();

  std::unique_ptr<DataStream> spareText_;
  std::unique_ptr<char[]> lineRoom_;
  std::string wholeText_;
};

// A message base over a stream it does not own, so the shared line reader
// can run over a message file directly.
class TextOnStream : public MessageBase {
 public:
  explicit TextOnStream(DataStream& stream);
  ~TextOnStream() override;
};

// A fresh MSGID serial: 8 lower-case hex digits from the clock, never the
// same as the last one issued in this run (it waits for the clock to move
// on when it would be).
std::string NewMsgIdSerial();
// The serial value for one clock reading: seconds on a calendar of 355-day
// years and 30-day months, shifted left by 7, or the hundredths' low 7 bits.
uint32_t MsgIdSerialValue(const MsgDateTime& dt);
// A serial value as the 8 lower-case hex digits of an MSGID line.
std::string MsgIdSerialText(uint32_t value);

}  // namespace qf
