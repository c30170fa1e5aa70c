// A Squish area: the .SQD data file (base header and two chains of frames),
// the .SQI index (one record per message, in walking order) and the .SQL
// last-read file. Message numbers are the unique ids; positioning runs over
// the index. While the area is open both main files stay open with writing
// denied to other programs.
//
// Every offset, length and count read from the files is checked before use:
// a damaged or foreign base makes a load fail with SquishBadFrame or
// SquishFrameIoFailed (LoadFault then names the record or frame at fault),
// never loops and never writes outside the frame being written. Saves write the message's own frame
// first, then the neighbours' links, then the index record, then the base header, so an interrupted
// save leaves every earlier message readable. A kill moves the index tail forward in whole records;
// one cut short leaves a record twice, side by side, and the next open drops the repeat before
// anything walks the index. A record whose number is not the one in its message's header never
// loads.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/data_stream.h"
#include "msgbase/message_base.h"
#include "msgbase/squish/squish_format.h"
#include "msgbase/squish/squish_index_numbers.h"

namespace qf {

inline constexpr int32_t SquishNoDataFile = 0x3000;
inline constexpr int32_t SquishNoIndexFile = 0x3001;
inline constexpr int32_t SquishDataOpenFailed = 0x3002;
inline constexpr int32_t SquishIndexOpenFailed = 0x3003;
// The frame is no message frame, or its lengths do not fit it or the file.
inline constexpr int32_t SquishBadFrame = 0x3007;
// A frame cannot be read or written (offset 0 or outside the file, a chain
// that loops, a torn index record).
inline constexpr int32_t SquishFrameIoFailed = 0x3008;
inline constexpr int32_t SquishDataCreateFailed = 0x3009;
inline constexpr int32_t SquishIndexCreateFailed = 0x300A;
// Our additions: a write to the index or the base header failed; CreateArea
// found a .SQD or .SQI file already there and left it alone.
inline constexpr int32_t SquishWriteFailed = 0x300B;
inline constexpr int32_t SquishAreaFileExists = 0x300C;
// Our addition: OpenArea with RefuseDamaged found Damage and left the base
// alone.
inline constexpr int32_t SquishDamagedBase = 0x300D;

// CurrentNum on a torn record at the end of the index (a write cut short),
// or on a record whose unique id names no message (0 or negative): the walk
// stops there with a failed load instead of ending silently.
inline constexpr int32_t TornRecordNumber = -1;

class SquishBase : public MessageBase {
 public:
  SquishBase();
  ~SquishBase() override;

  // Damage: a base header whose record lengths are not the format's, whose
  // counts the data file has no room for, whose frames begin outside it or
  // whose next unique id no message can have, or an index record whose
  // frame lies outside the data file or whose id names no message. What an
  // interrupted save or kill leaves (counts off by a batch, NextUid behind
  // the index, EndOfFrames beyond the file, records twice) is no damage and
  // is mended. The check is one pass over the index, the one that finds
  // repeated records.
  bool OpenArea(const std::string& path) override;
  // Refuses (SquishAreaFileExists) when the .SQD or the .SQI file exists, so
  // half a base is never cut to nothing.
  bool CreateArea(const std::string& path) override;
  bool AreaExists(const std::string& path) override;
  void CloseArea() override;

  bool MessageExists(int32_t number) override;
  int32_t CurrentNumber() override;
  void SeekFrom(int32_t number) override;
  void StepForward() override;
  void StepBack() override;
  bool IsPositioned() override;
  int32_t SavePosition() override;
  void RestorePosition(int32_t position) override;

  bool LoadMessage() override;
  bool LoadHeader() override;
  bool LoadFields() override;
  Charset NamesCharset() override;
  bool ReleaseMessage() override;
  int32_t HighestNumber() override;
  int32_t MessageCount() override;

  std::string GetFromName() override;
  std::string GetToName() override;
  std::string GetSubject() override;
  void GetHeaderTexts(std::string& fromName, std::string& toName, std::string& subject) override;
  bool HeaderTextViews(std::string_view& fromName, std::string_view& toName,
                       std::string_view& subject) override;
  // Start from the header's OrigAddr and DestAddr; the text's addressing
  // lines override what they name.
  void GetOrigAddress(FidoAddress& addr) override;
  void GetDestAddress(FidoAddress& addr) override;
  void GetBothAddresses(FidoAddress& orig, FidoAddress& dest) override;
  void SetFromName(const std::string& name) override;
  void SetToName(const std::string& name) override;
  void SetSubject(const std::string& subject) override;
  // Write the shared control lines and keep the address in the header, so an
  // intra-zone message without INTL or TOPT keeps its addresses when saved.
  void SetOrigAddress(const FidoAddress& addr, bool newId) override;
  void SetDestAddress(const FidoAddress& addr) override;
  void SetBothAddresses(const FidoAddress& orig, const FidoAddress& dest, bool newId) override;
  void SetHeaderAddresses(const FidoAddress& orig, const FidoAddress& dest) override;
  // The header's own fields: the copied text brings its lines.
  void SetCopiedHeader(const CopiedHeader& header) override;

  bool TestAttribute(uint32_t attribute) override;
  void SetAttribute(uint32_t attribute, bool on) override;
  void GetWrittenDate(MsgDateTime& dt) override;
  void GetArrivedDate(MsgDateTime& dt) override;
  void SetWrittenDate(const MsgDateTime& dt) override;
  void SetArrivedDate(const MsgDateTime& dt) override;
  // False when a write failed (the base still reads as before the save, or
  // with the message complete).
  bool SaveMessage() override;
  bool SaveHeader() override;

  bool NewMessage() override;
  // Applies to the message last loaded, also after ReleaseMessage; false
  // when there is none, when it was killed already, or when a write failed.
  bool KillMessage() override;
  // With GroupCommit the index records of new messages and the base header
  // wait for Commit: data file on disk, records written, index on disk,
  // base header. KillMessages removes all their records in one pass over
  // the index (put on disk before their frames are freed).
  bool KillMessages(const std::vector<int32_t>& numbers) override;
  bool Commit() override;
  int32_t LastReadFor(int32_t user) override;
  void StoreLastRead(int32_t user, int32_t number) override;
  uint32_t MessageAccess() override;
  std::vector<std::string> AreaFiles(const std::string& path) override;

  std::string BasePath;
  SquishBaseHeader BaseHeader;
  SquishIndexRecord CurIndex;
  int32_t IndexPos = 0;
  SquishFrameHeader CurFrame;
  int32_t CurFrameOffset = 0;
  // The control block NamesCharset read, kept for its room: a walk over
  // names of other charsets reads one per message.
  std::string CharsetControl;
  // The control block a load read and its lines, kept for their room.
  std::string LoadControl;
  std::string LoadLines;
  // Its DateText follows SetWrittenDate once the date is read back
  // (GetWrittenDate) or saved.
  SquishMsgHeader MsgHdr;
  bool IsNew = false;
  std::unique_ptr<DataStream> DataFile;
  std::unique_ptr<DataStream> IndexFile;
  // The reason of the first of the two files that failed, for Reason.
  FailureReason StreamsReason() const;

 private:
  bool Load(LoadedPart part);
  // The words of LoadFault for a current index record that names no frame
  // a message could be read from in a data file of dataSize bytes; "" at a
  // torn last record.
  std::string RecordFault(uint32_t offset, int64_t dataSize);
  void DropLoadedFrame();
  // The text date of the date SetWrittenDate gave last, into MsgHdr, when it
  // is not there yet; FormattedDate keeps the text made last.
  void WriteDueDateText();
  MsgDateTime DueDate;
  bool DateTextDue = false;
  std::string FormattedDate;
  // A group commit's writes to the base files go to the system in few calls
  // (DataStream::HoldWrites); its commit's flushes give them.
  void HoldBatchWrites();
  // The text's leading control lines, as the control block holds them (up
  // to its NUL), and where the body behind them starts.
  void SplitText(std::string& control, int32_t& bodyStart);
  // The control block of the message being saved, kept for its room.
  std::string SaveControl;
  bool PlaceFrame(uint32_t msgLength, uint32_t& givenUp);
  bool TakeFrame(uint32_t msgLength);
  bool WriteMessageFrame(const std::string& control, int32_t bodyStart);

  // While a save or a kill is planned, frame headers are changed in
  // PendingFrames only (reads see them there), so that the writes can be put
  // on disk afterwards in a safe order. Outside of one it is empty.
  bool ReadFrame(uint32_t offset, SquishFrameHeader& header);
  void WriteFrame(uint32_t offset, const SquishFrameHeader& header);
  std::map<uint32_t, SquishFrameHeader>::iterator FindPendingFrame(uint32_t offset);
  // A neighbour in a chain: it must be a frame of that chain's type, so a
  // damaged link is taken as the end of the chain and never written through.
  bool ReadChainFrame(uint32_t offset, uint16_t frameType, SquishFrameHeader& header);
  void LinkBehind(SquishFrameHeader& header, uint32_t prev, uint32_t offset, uint16_t frameType);
  void LinkBefore(SquishFrameHeader& header, uint32_t next, uint32_t offset, uint16_t frameType);
  static void FixChainEnds(const SquishFrameHeader& header, uint32_t& first, uint32_t& last,
                           uint32_t offset);
  void UnlinkFrame(const SquishFrameHeader& header, uint32_t& first, uint32_t& last,
                   uint16_t frameType);
  bool WriteFrameNow(uint32_t offset, const SquishFrameHeader& header);
  bool WritePendingFrames(uint32_t skipFirst, uint32_t skipSecond);

  bool ReadIndex(int32_t position, SquishIndexRecord& record);
  // The records a walk steps over, read ahead in one view of the index and
  // kept as the file held them: filled by StepForward alone, and dropped
  // before anything writes the index (and by open and close), so that they
  // are the file's until the next write. Nothing is read ahead from a
  // stream that gives no view.
  bool ReadIndexAhead(int32_t position, SquishIndexRecord& record);
  void DropIndexAhead() { IndexAheadLength = 0; }
  std::vector<uint8_t> IndexAhead;
  int32_t IndexAheadStart = 0;
  int32_t IndexAheadLength = 0;
  bool WriteIndex(int32_t position, const SquishIndexRecord& record);
  bool FindIndex(int32_t id, SquishIndexRecord& record, int32_t& position, bool atOrAfter);
  // The end of the last whole record: a torn record behind it is never read
  // and is overwritten by the next appended one.
  int32_t IndexRecordsEnd();
  bool HasTornRecord();
  void PositionOnTornRecordOrNothing();
  // CurrentNum for the record just read into CurIndex.
  int32_t PositionOnRecord();
  // NextUid raised above the id of the index record that ends at position.
  void RaiseNextUidPastRecordBefore(int32_t position);
  bool RemoveIndexRecord();
  bool RemoveIndexRecords(const std::vector<std::pair<int32_t, uint32_t>>& removed);
  bool WriteBaseHeader();
  int64_t DataSize();

  // The base header as .SQD holds it since it was read or last written:
  // closing writes BaseHeader only when it differs, so a run that changed
  // nothing leaves the file as it found it.
  std::array<uint8_t, SquishBaseHeaderSize> StoredBaseHeader{};

  std::map<uint32_t, SquishFrameHeader> PendingFrames;
  // New messages' index records not written yet, from PendingIndexStart on.
  std::vector<SquishIndexRecord> PendingIndex;
  int32_t PendingIndexStart = 0;
  // The frames of a group commit's saves stay held in DataFile, to reach the
  // system in few calls: those of the records from PendingIndexGiven on,
  // while FramesHeld. HeldFromHeader is the base header before the first of
  // them.
  bool FramesHeld = false;
  size_t PendingIndexGiven = 0;
  SquishBaseHeader HeldFromHeader;
  // Gives the held frames to the system (nothing to do when none are
  // held). When a give lost any of them, now or since they were written,
  // their saves are undone: their records dropped and the base header as it
  // was before them (NextUid kept); false then, Status set.
  bool GiveHeldFrames();
  // Index positions of the messages loaded since the last commit, by
  // number, so that a batch of kills need not search the index.
  std::unordered_map<uint32_t, int32_t> LoadedPositions;
  SquishIndexNumbers IndexNumbers;
};

}  // namespace qf
