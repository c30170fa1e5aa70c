// A JAM message base: the four files NAME.JHR, .JDX, .JDT and .JLR, kept open
// (.JHR, .JDX, .JDT with writing denied to others) from OpenArea or CreateArea
// to CloseArea. One current message is held in memory: its fixed header, its
// subfields, names and addresses, and its text in the common FidoNet form.
//
// Numbers follow the index: record k of .JDX is message BaseMsgNum + k. A kill
// marks the record (all bytes 0xFF) and the header (deleted bit) in place, so
// no message is ever renumbered and other readers' .JLR records stay valid.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "io/data_stream.h"
#include "msgbase/jam/jam_format.h"
#include "msgbase/message_base.h"

namespace qf {

// Status codes of JamBase.
inline constexpr int32_t JamNoHeaderFile = 0x2000;
inline constexpr int32_t JamNoIndexFile = 0x2001;
inline constexpr int32_t JamNoTextFile = 0x2002;
inline constexpr int32_t JamHeaderFileOpenFailed = 0x2003;
inline constexpr int32_t JamIndexFileOpenFailed = 0x2004;
inline constexpr int32_t JamTextFileOpenFailed = 0x2005;
// Seeking in .JDX, or seeking or reading in .JHR, failed.
inline constexpr int32_t JamReadFailed = 0x2006;
// The index record holds no message (killed), or its offset names no message
// header: negative, inside the base header, too close to the end of .JHR for
// a whole header, or at bytes that do not begin with the header signature
// (such as the middle of another header).
inline constexpr int32_t JamBadHeaderOffset = 0x2007;
// The header's TxtOffset is negative or lies beyond the end of .JDT.
// A load that fails with one of these two names in LoadFault the index
// record or the header at fault.
inline constexpr int32_t JamBadTextOffset = 0x2008;
// A write of a save, a kill, a header rewrite or a close did not reach the
// disk whole.
inline constexpr int32_t JamWriteFailed = 0x2009;
inline constexpr int32_t JamHeaderFileCreateFailed = 0x200A;
inline constexpr int32_t JamIndexFileCreateFailed = 0x200B;
inline constexpr int32_t JamTextFileCreateFailed = 0x200C;
inline constexpr int32_t JamNoLastReadFile = 0x200D;
// CreateArea refused: some file of a base exists already and is never emptied.
inline constexpr int32_t JamPartOfBaseExists = 0x200E;
inline constexpr int32_t JamLastReadFileFailed = 0x200F;
// SaveMessage without a current message, KillMessage or SaveHeader without
// one that is stored in the base.
inline constexpr int32_t JamNoStoredMessage = 0x2010;
// NewMessage refused: BaseMsgNum and the records of .JDX leave the new
// message no number from 0 to 2147483647.
inline constexpr int32_t JamNoNumberLeft = 0x2011;
// OpenArea with RefuseDamaged found Damage and left the base alone.
inline constexpr int32_t JamDamagedBase = 0x2012;

class JamBase : public MessageBase {
 public:
  JamBase();
  ~JamBase() override;

  // Opens a base whose .JHR, .JDX and .JDT exist; a missing .JLR is made
  // anew (other programs make it only when they first store a record).
  // Damage: a base header without the signature or whose BaseMsgNum leaves
  // the index's records no numbers, or an index record (not a killed one)
  // whose offset leaves no room for a message header in .JHR. Found in the
  // pass over the index that counts the live messages.
  bool OpenArea(const std::string& path) override;
  // Refuses (JamPartOfBaseExists) when .JHR, .JDX or .JDT exists already, so
  // no file of a base is ever emptied.
  bool CreateArea(const std::string& path) override;
  // True when .JHR, .JDX and .JDT exist, whether or not .JLR does.
  bool AreaExists(const std::string& path) override;
  // Writes the base header back (ActiveMsgs corrected at open included).
  void CloseArea() override;

  // False for a killed record and for numbers outside the index.
  bool MessageExists(int32_t number) override;
  int32_t CurrentNumber() override;
  // Numbers below BaseMsgNum are never present: the walk steps over them at
  // once, so a damaged base header with a huge BaseMsgNum cannot make it
  // step through billions of numbers.
  void StepForward() override;
  void StepBack() override;
  int32_t SavePosition() override;
  void RestorePosition(int32_t position) override;

  // Rebuilds the text: MSGID/REPLY/PID/other/FLAGS lines in subfield order,
  // for netmail the INTL/FMPT/TOPT lines from the address subfields, then the
  // body as stored, the Via, SEEN-BY and PATH lines. The MSGID line is kept
  // exactly as stored, never added. Every line carries its subfield's data
  // whole, however long; names and subject are its first 255 bytes. At most
  // MaxSubfieldAreaSize bytes of subfields are read, and never beyond the end
  // of .JHR; a subfield that reaches beyond SubfieldLen or the bytes read
  // ends the subfields; a text reaching beyond .JDT is cut at its end.
  bool LoadMessage() override;
  bool LoadHeader() override;
  bool LoadFields() override;
  Charset NamesCharset() override;
  bool ReleaseMessage() override;
  // BaseMsgNum + index records - 1: killed records keep their numbers.
  int32_t HighestNumber() override;
  int32_t MessageCount() override;

  std::string GetFromName() override;
  std::string GetToName() override;
  std::string GetSubject() override;
  void GetHeaderTexts(std::string& fromName, std::string& toName, std::string& subject) override;
  bool HeaderTextViews(std::string_view& fromName, std::string_view& toName,
                       std::string_view& subject) override;
  void GetOrigAddress(FidoAddress& addr) override;
  void GetDestAddress(FidoAddress& addr) override;
  void GetBothAddresses(FidoAddress& orig, FidoAddress& dest) override;
  void SetFromName(const std::string& name) override;
  void SetToName(const std::string& name) override;
  void SetSubject(const std::string& subject) override;
  // The shared control-line work, and the address is remembered as the one
  // SaveMessage starts from.
  void SetOrigAddress(const FidoAddress& addr, bool newId) override;
  void SetDestAddress(const FidoAddress& addr) override;
  void SetHeaderAddresses(const FidoAddress& orig, const FidoAddress& dest) override;
  // The header's own fields: the copied text brings its lines.
  void SetCopiedHeader(const CopiedHeader& header) override;

  bool TestAttribute(uint32_t attribute) override;
  void SetAttribute(uint32_t attribute, bool on) override;
  void GetWrittenDate(MsgDateTime& dt) override;
  void GetArrivedDate(MsgDateTime& dt) override;
  void SetWrittenDate(const MsgDateTime& dt) override;
  void SetArrivedDate(const MsgDateTime& dt) override;

  // Stores the current message as a new header and text and then points its
  // index record at them (text, header, index record: an interrupted save
  // leaves the base as it was). The addresses start from the ones last set,
  // the text's addressing lines override them. Every control line (and
  // SEEN-BY line) goes whole into one subfield of its full length; the area
  // grows for them up to MaxSubfieldAreaSize bytes of subfields, and a line
  // that would take it beyond stays in the body (.JDT) at its place, so no
  // byte of the text is lost.
  // False (JamWriteFailed) when a write failed.
  bool SaveMessage() override;
  // Rewrites the 76 fixed bytes of the current stored message.
  bool SaveHeader() override;
  bool NewMessage() override;
  // Marks the index record killed and sets the header's deleted bit; the
  // numbers of all messages stay. False when a write failed.
  bool KillMessage() override;
  // With GroupCommit the index records of new messages wait for Commit:
  // text and header on disk, then the records, then the index on disk.
  // KillMessages puts all the killed index records on disk before it marks
  // the headers.
  bool KillMessages(const std::vector<int32_t>& numbers) override;
  bool Commit() override;
  int32_t LastReadFor(int32_t user) override;
  void StoreLastRead(int32_t user, int32_t number) override;
  uint32_t MessageAccess() override;
  std::vector<std::string> AreaFiles(const std::string& path) override;

  // Clears every file stream's error state and flushes it.
  void SyncFiles();
  // A group commit's writes to the base files go to the system in few calls
  // (DataStream::HoldWrites); its commit's flushes give them.
  void HoldBatchWrites();
  // The n-th (from 1) subfield of the current header, its data whole.
  bool GetSubfield(uint32_t n, uint32_t& kind, std::string& data);
  // Makes the area larger when the subfield needs it; false, and nothing
  // added, when the subfields would then be longer than MaxSubfieldAreaSize.
  bool AddSubfield(uint32_t kind, std::string_view text);
  // The JAM bit of a generic attribute value (its low 16 bits); false when
  // it has none.
  static bool MapAttribute(uint32_t attribute, uint32_t& jamBit);

  std::unique_ptr<DataStream> LastReadFile;
  int32_t NewTextOffset = 0;
  int32_t NewTextLength = 0;
  JamBaseHeader BaseHeader;
  int32_t HeaderPos = -1;  // -1: the current message is not stored yet
  JamIndexRecord IndexRec;
  int32_t IndexPos = 0;
  // The index record read last, from offset KnownIndexPos of .JDX (-1:
  // none): a walk asks MessageExists and then loads the message, and the
  // load takes the record from here instead of reading it twice. Every write
  // of .JDX and every change of its stream forgets it.
  int32_t KnownIndexPos = -1;
  JamIndexRecord KnownIndex;
  // The records read with it, IndexAheadBytes of them from offset
  // IndexAheadPos (-1: none); trusted only while KnownIndexPos is not -1.
  std::vector<uint8_t> IndexAhead;
  int32_t IndexAheadPos = -1;
  uint32_t IndexAheadBytes = 0;
  FidoAddress OrigAddr;
  FidoAddress DestAddr;
  std::string FromName;
  std::string ToName;
  std::string SubjectText;
  std::string BasePath;
  // The fixed header of the current message, decoded from the first 76 bytes
  // of HeaderBuf; the subfield area behind them holds SubfieldBytes bytes of
  // subfields. The area starts with SubfieldAreaSize bytes and keeps the
  // room the largest header so far needed.
  JamMessageHeader Header;
  std::vector<uint8_t> HeaderBuf;
  uint32_t SubfieldBytes = 0;
  // The offset in .JHR of the header HeaderBuf holds as it was read there
  // (-1: none): a walk loads a message's fields and then, when it matches,
  // the whole message, and the second load takes the header from here.
  // Every write of the base files, every change of HeaderBuf or
  // SubfieldBytes and every change of the streams forgets it.
  int32_t KnownHeaderPos = -1;
  std::unique_ptr<DataStream> HeaderFile;
  std::unique_ptr<DataStream> IndexFile;
  std::unique_ptr<DataStream> TextFile;
  // The reason of the first of the files that failed, for Reason.
  FailureReason StreamsReason() const;

 private:
  bool Load(LoadedPart part);
  // SyncFiles, unless it ran and nothing wrote, cut or replaced a stream of
  // the base since while every stream is sound: then it would change
  // nothing, and a walk asks before every load.
  void SyncFilesWhenDue();
  // Set by SyncFiles; every write of the base files, every change of how
  // they are written and every change of their streams clears it.
  bool FilesInSync = false;
  // The words of LoadFault for the index record of the given place (from
  // 0) whose offset names no message header.
  std::string HeaderFault(int32_t record);
  bool ReadHeaderAt(int32_t offset);
  // The bytes read with the fixed header beyond the subfields of the header
  // read before, so that a header a little longer takes one read too.
  static constexpr uint32_t SubfieldSlack = 64;
  void BuildText(LoadedPart part, uint32_t textLength);
  // The names and the subject of the header read last, as the text's load
  // finds them; the addresses are left cleared.
  void ReadFields();
  // One pass over .JDX: the records that are not killed, and the first
  // record whose offset is no place for a message header into Damage.
  bool SurveyIndex(int32_t& live);
  int32_t IndexRecords();
  // Makes KnownIndex the given record (from 0, one the index holds),
  // reading it with the records behind it unless it was read with them
  // already; false, with the failure in the stream, when the read failed.
  bool KnowIndexRecord(int32_t record);
  static constexpr int32_t IndexAheadRecords = 512;
  uint8_t* SubfieldArea();
  void CloseStreams();
  bool StreamsOk();
  // Fills BaseHeader with the values of a new base and writes it at the
  // start of .JHR; false when the header file failed.
  bool WriteNewBaseHeader();

  // The base header as .JHR holds it since it was read or last written:
  // closing writes BaseHeader only when it differs, so a run that changed
  // nothing leaves the file as it found it.
  std::array<uint8_t, JamBaseHeaderSize> StoredBaseHeader{};

  // The body of a save as pieces of its text, in room kept from save to
  // save.
  std::vector<std::string_view> SavedPieces;
  // What a load reads the subfields into, and the lines of the text it
  // builds from them: the room serves every load.
  struct LoadedSubfield {
    uint16_t Kind = 0;
    std::string_view Data;
  };
  std::vector<LoadedSubfield> Subfields;
  std::string JoinedLine;

  // The addresses of a walk repeat from message to message: the texts and
  // addresses a load read and a save wrote last are kept with each other.
  struct AddressText {
    FidoAddress Address;
    std::string Text;
    bool Known = false;
  };
  // ParseAddress of the text into the address; the same address for the
  // same text when the address is cleared, so then last answers it.
  static void ParseAddressOnce(std::string_view text, FidoAddress& addr, AddressText& last);
  // The address as FormatAddress4DAt writes it, valid until last changes.
  static std::string_view AddressText4D(const FidoAddress& addr, AddressText& last);
  AddressText ParsedOrig;
  AddressText ParsedDest;
  AddressText SavedOrig;
  AddressText SavedDest;
  // The addressing lines a load built last, and what they were built from.
  struct AddressingLines {
    FidoAddress Orig;
    FidoAddress Dest;
    bool WithFmpt = false;
    bool WithTopt = false;
    std::string Lines;
    bool Known = false;
  };
  AddressingLines BuiltAddressing;

  // The index records a batch of kills reads at once, at most
  // KilledSpanRecords of them, in room kept from batch to batch.
  static constexpr int64_t KilledSpanRecords = 8192;
  std::vector<uint8_t> KilledSpan;

  // New messages' index records not written yet, from PendingIndexStart on.
  std::vector<JamIndexRecord> PendingIndex;
  int32_t PendingIndexStart = 0;
};

}  // namespace qf
