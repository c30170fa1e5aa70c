#include "msgbase/squish/squish_base.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#include "fido/coding.h"
#include "fido/datetime.h"
#include "fido/text.h"
#include "io/factories.h"
#include "io/file_access.h"
#include "io/file_system.h"

namespace qf {

namespace {

constexpr uint32_t DataOpenMode = ModeReadWrite | ShareDenyWrite;
constexpr uint32_t CreateMode = ModeCreateNew | ShareDenyWrite;
constexpr uint32_t LastReadReadMode = ModeRead | ShareDenyWrite;
constexpr uint32_t LastReadWriteMode = ModeWrite | ShareDenyWrite;
constexpr uint32_t LastReadCreateMode = ModeCreateNew | ShareDenyWrite;

// Index records read per step of a search.
constexpr int32_t IndexChunkRecords = 512;

// Index records a walk reads ahead at a time.
constexpr int32_t IndexAheadRecords = 512;

// The most bytes of a body a load takes from one view of the data file.
constexpr uint32_t BodyViewStep = 16384;

// Loaded messages whose index positions are kept for the kills of a batch.
constexpr size_t MaxLoadedPositions = 65536;

constexpr int64_t MaxOffset = std::numeric_limits<int32_t>::max();

bool Usable(const std::unique_ptr<DataStream>& stream) {
  return stream != nullptr && stream->Status == StreamOk;
}

// Opens a file of a base being made: a new one, or an empty one that a
// creation cut short between the two files left (held first, so nobody is
// making it now), which is taken over. False, with no stream, for one that
// holds bytes: that is never cut. made tells which it was; the caller tests
// the stream.
bool TakeEmptyOrMake(const std::string& name, std::unique_ptr<DataStream>& stream, bool& made) {
  made = !PathExists(name);
  stream = OpenFileStream(name, made ? CreateMode : DataOpenMode);
  if (made || stream == nullptr || stream->Status != StreamOk || stream->Size() == 0) return true;
  stream.reset();
  return false;
}

// Why a stream that is not Usable failed.
FailureReason ReasonOf(const std::unique_ptr<DataStream>& stream) {
  return stream != nullptr ? stream->Reason : FailureOf(FailureKind::System);
}

void Ready(DataStream& stream) {
  if (stream.Status != StreamOk) stream.ClearError();
}

std::string BasePathOf(const std::string& path) {
  if (!path.empty() && path.back() == '.') return path;
  return path + ".";
}

uint32_t SwapHalves(uint32_t value) { return (value >> 16) | (value << 16); }

constexpr auto IndexRecordBytes = static_cast<int32_t>(SquishIndexRecordSize);

// The most whole index records one write moves.
constexpr int32_t IndexStepBytes = CopyStepSize / SquishIndexRecordSize * SquishIndexRecordSize;

// Moving index records forward in writes of whole records: a process killed
// between two writes leaves the last record moved there twice, side by side,
// which the next open drops. A write ending inside a record would leave one
// made of two, pointing at one message under the number of another.
void MoveWholeRecords(DataStream& from, DataStream& to, int32_t count) {
  uint8_t step[IndexStepBytes];
  for (int32_t moved = 0; moved < count; moved += IndexStepBytes) {
    const auto bytes = static_cast<uint32_t>(std::min(IndexStepBytes, count - moved));
    from.Read(step, bytes);
    to.Write(step, bytes);
  }
}

// A record that names a message: a frame inside the file's range and a
// positive number. No two messages share one, so a second such record with
// the same frame and number repeats the first.
bool NamesMessage(const SquishIndexRecord& record) {
  return record.FrameOffset >= SquishBaseHeaderSize && record.MsgUid > 0 &&
         record.MsgUid <= static_cast<uint32_t>(MaxOffset);
}

uint64_t RecordKey(const SquishIndexRecord& record) {
  return uint64_t{record.MsgUid} << 32 | record.FrameOffset;
}

// Whether a record names a message that an earlier record named already.
// While the numbers rise, as in every index written in order, no record can
// repeat one before it, and the keys are only kept in order; the first
// number that does not rise puts them all into a set that answers from then
// on.
class EarlierRecords {
 public:
  explicit EarlierRecords(size_t records) { rising_.reserve(records); }

  bool Repeats(const SquishIndexRecord& record) {
    const uint64_t key = RecordKey(record);
    if (!hashed_) {
      if (rising_.empty() || key >> 32 > rising_.back() >> 32) {
        rising_.push_back(key);
        return false;
      }
      seen_.insert(rising_.begin(), rising_.end());
      rising_ = {};
      hashed_ = true;
    }
    return !seen_.insert(key).second;
  }

 private:
  std::vector<uint64_t> rising_;
  std::unordered_set<uint64_t> seen_;
  bool hashed_ = false;
};

// The records that a pass over the index from some record on drops as
// repeats: the same as the record before it or, with anyEarlier, naming a
// message that an earlier record of the pass named already.
class RepeatedRecords {
 public:
  RepeatedRecords(int32_t records, bool anyEarlier)
      : earlier_(anyEarlier ? static_cast<size_t>(records) : 0), anyEarlier_(anyEarlier) {}

  bool Repeats(const SquishIndexRecord& record) {
    bool repeat =
        !first_ && record.FrameOffset == previous_.FrameOffset && record.MsgUid == previous_.MsgUid;
    if (anyEarlier_ && NamesMessage(record) && earlier_.Repeats(record)) repeat = true;
    first_ = false;
    previous_ = record;
    return repeat;
  }

 private:
  EarlierRecords earlier_;
  bool anyEarlier_;
  bool first_ = true;
  SquishIndexRecord previous_;
};

// A kill cut short while it moved the index tail leaves records twice;
// walked twice, a message would be copied twice, or its frame read again
// after the kill had freed it. Drops every record from position from on
// that repeats the one before it or, with anyEarlier, any record naming a
// message earlier in the file, and writes the rest back in place, then
// cuts the file, a torn record behind the last whole one included. Records
// move forward only, in writes of whole records, so a repair cut short in
// turn leaves only repeats of records before them again, which the next
// open drops. False when the index cannot be read or written.
bool DropRepeatedIndexRecords(DataStream& index, int32_t from, bool anyEarlier) {
  const int32_t size = index.Size();
  if (size < 0) return false;
  const int32_t end = size - size % IndexRecordBytes;
  std::vector<uint8_t> chunk(IndexChunkRecords * SquishIndexRecordSize);
  RepeatedRecords repeated(std::max<int32_t>(end - from, 0) / IndexRecordBytes, anyEarlier);
  int32_t writeAt = from;
  for (int32_t readAt = from; readAt < end;) {
    const int32_t bytes = std::min(end - readAt, static_cast<int32_t>(chunk.size()));
    index.Seek(readAt);
    index.Read(chunk.data(), static_cast<uint32_t>(bytes));
    if (index.Status != StreamOk) return false;
    int32_t kept = 0;
    for (int32_t at = 0; at < bytes; at += IndexRecordBytes) {
      SquishIndexRecord record;
      DecodeIndexRecord(chunk.data() + at, record);
      if (repeated.Repeats(record)) continue;
      if (kept != at) std::copy_n(chunk.data() + at, IndexRecordBytes, chunk.data() + kept);
      kept += IndexRecordBytes;
    }
    // Records in place are not written again until the first repeat.
    if (writeAt != readAt || kept != bytes) {
      index.Seek(writeAt);
      if (kept > 0) index.Write(chunk.data(), static_cast<uint32_t>(kept));
      if (index.Status != StreamOk) return false;
    }
    writeAt += kept;
    readAt += bytes;
  }
  if (writeAt == end) return true;
  index.Seek(writeAt);
  index.Truncate();
  return index.Status == StreamOk;
}

// The least room a message takes in the data file: its frame header and
// its message header.
constexpr int64_t MessageRoom = SquishFrameHeaderSize + SquishMsgHeaderSize;

// "" when a chain end of the base header is 0 (no frame) or a frame header
// fits there, between the base header and the end of the file.
std::string FramePlaceDamage(const char* frame, uint32_t offset, int64_t dataSize,
                             const std::string& dataName) {
  if (offset == 0 ||
      (offset >= SquishBaseHeaderSize && offset + int64_t{SquishFrameHeaderSize} <= dataSize)) {
    return "";
  }
  return "the base header of " + dataName + " names its " + frame + " at offset " +
         std::to_string(offset) +
         (offset < SquishBaseHeaderSize ? ", inside the base header"
                                        : ", beyond the end of the file");
}

// What in the base header other programs' readers stop at; "" when nothing.
// Counts an interrupted save or kill left off (by up to a batch of
// messages, whose frames are all in the file) and an end of the frames
// beyond the file are mended at open, and NextUid is looked at once the
// index is known.
std::string BaseHeaderDamage(const SquishBaseHeader& header, int64_t dataSize,
                             const std::string& dataName) {
  const std::string of = "the base header of " + dataName;
  if (header.HeaderLength != SquishBaseHeaderSize) {
    return of + " gives its own length as " + std::to_string(header.HeaderLength) + " bytes, not " +
           std::to_string(SquishBaseHeaderSize);
  }
  // Writers of old left the frame header size 0; every reader takes 28.
  if (header.FrameHeaderSize != 0 && header.FrameHeaderSize != SquishFrameHeaderSize) {
    return of + " gives frame headers of " + std::to_string(header.FrameHeaderSize) +
           " bytes, not " + std::to_string(SquishFrameHeaderSize);
  }
  const int64_t room = (dataSize - SquishBaseHeaderSize) / MessageRoom;
  for (const uint32_t count : {header.MsgCount, header.HighMsg}) {
    if (count > room) {
      return of + " counts " + std::to_string(count) + " messages, more than the file has room for";
    }
  }
  if (header.EndOfFrames < SquishBaseHeaderSize) {
    return of + " puts the end of its frames at offset " + std::to_string(header.EndOfFrames) +
           ", inside the base header";
  }
  const std::pair<const char*, uint32_t> ends[] = {
      {"first message frame", header.FirstFrame},
      {"last message frame", header.LastFrame},
      {"first free frame", header.FirstFreeFrame},
      {"last free frame", header.LastFreeFrame},
  };
  for (const auto& [frame, offset] : ends) {
    std::string damage = FramePlaceDamage(frame, offset, dataSize, dataName);
    if (!damage.empty()) return damage;
  }
  return "";
}

// What makes the record (the n-th, from 1) one other programs' readers stop
// at: a frame that cannot hold a message in the data file, or an id that
// names none. "" when nothing; the words are made only then, as the pass
// looks at every record.
std::string RecordDamage(const SquishIndexRecord& record, int32_t n, int64_t dataSize,
                         const std::string& indexName, const std::string& dataName) {
  const uint32_t offset = record.FrameOffset;
  const bool inHeader = offset < SquishBaseHeaderSize;
  const bool framed = !inHeader && offset + MessageRoom <= dataSize;
  if (framed && NamesMessage(record)) return "";
  const std::string names = "record " + std::to_string(n) + " of " + indexName + " names ";
  if (framed) return names + "no message (unique id " + std::to_string(record.MsgUid) + ")";
  const std::string at = names + "offset " + std::to_string(offset);
  if (inHeader) return at + ", inside the base header of " + dataName;
  if (offset >= dataSize) return at + " beyond the end of " + dataName;
  return at + ", too near the end of " + dataName + " for a message";
}

// What one pass over the whole records of the index, made before anything
// writes to it, found.
struct IndexSurvey {
  // The first record other programs' readers stop at; "" when none.
  std::string Damage;
  // Whether DropRepeatedIndexRecords has records to drop.
  bool Repeats = false;
  // The unique id of the last record; 0 for an empty index.
  uint32_t LastUid = 0;
  // The unique ids of all the records, in file order, for the lookups by
  // number (SquishIndexNumbers) while no repeats are dropped.
  std::vector<int32_t> Numbers;
};

// Gives visit each record of the index's first end bytes with its byte
// offset, read a chunk at a time, until visit answers false. False when the
// index cannot be read.
template <typename Visit>
bool VisitIndexRecords(DataStream& index, int32_t end, Visit&& visit) {
  std::vector<uint8_t> chunk(IndexChunkRecords * SquishIndexRecordSize);
  for (int32_t readAt = 0; readAt < end;) {
    const int32_t bytes = std::min(end - readAt, static_cast<int32_t>(chunk.size()));
    index.Seek(readAt);
    index.Read(chunk.data(), static_cast<uint32_t>(bytes));
    if (index.Status != StreamOk) return false;
    for (int32_t at = 0; at < bytes; at += IndexRecordBytes) {
      SquishIndexRecord record;
      DecodeIndexRecord(chunk.data() + at, record);
      if (!visit(record, readAt + at)) return true;
    }
    readAt += bytes;
  }
  return true;
}

// Whether a pass of DropRepeatedIndexRecords over the whole index, of end
// bytes, drops any record; read tells whether the index could be read.
bool IndexHasRepeats(DataStream& index, int32_t end, bool& read) {
  RepeatedRecords repeated(end / IndexRecordBytes, true);
  bool repeats = false;
  read = VisitIndexRecords(index, end, [&](const SquishIndexRecord& record, int32_t) {
    repeats = repeated.Repeats(record);
    return !repeats;
  });
  return read && repeats;
}

bool SurveyIndex(DataStream& index, int32_t end, int64_t dataSize, const std::string& indexName,
                 const std::string& dataName, IndexSurvey& survey) {
  survey = IndexSurvey{};
  // While the numbers of the records that name messages rise, as in every
  // index written in order, no record repeats an earlier one but one the
  // same as the record before it, and nothing of them need be kept. An index
  // out of order is looked at once more, record against every earlier one.
  bool rising = true;
  uint32_t lastNamed = 0;
  survey.Numbers.reserve(static_cast<size_t>(std::max<int32_t>(end, 0) / IndexRecordBytes));
  SquishIndexRecord previous;
  const bool read = VisitIndexRecords(index, end, [&](const SquishIndexRecord& record,
                                                       int32_t offset) {
    survey.Numbers.push_back(static_cast<int32_t>(record.MsgUid));
    if (offset > 0 && record.FrameOffset == previous.FrameOffset &&
        record.MsgUid == previous.MsgUid) {
      survey.Repeats = true;
    }
    if (NamesMessage(record)) {
      if (lastNamed != 0 && record.MsgUid <= lastNamed) rising = false;
      lastNamed = record.MsgUid;
    }
    previous = record;
    // A record that names a message in a frame that can hold one is no
    // damage; only a record that is not is described.
    if (survey.Damage.empty() &&
        !(NamesMessage(record) && record.FrameOffset + MessageRoom <= dataSize)) {
      survey.Damage =
          RecordDamage(record, offset / IndexRecordBytes + 1, dataSize, indexName, dataName);
    }
    return true;
  });
  if (!read) return false;
  if (end > 0) survey.LastUid = previous.MsgUid;
  if (!rising && !survey.Repeats) {
    bool read = false;
    survey.Repeats = IndexHasRepeats(index, end, read);
    if (!read) return false;
  }
  return true;
}

}  // namespace

SquishBase::SquishBase() = default;

SquishBase::~SquishBase() { CloseArea(); }

bool SquishBase::OpenArea(const std::string& path) {
  DropIndexAhead();
  if (IsOpen) CloseArea();
  BasePath = BasePathOf(path);
  Reason = FailureReason{};
  Damage.clear();
  if (!PathExists(BasePath + "SQD")) {
    Status = SquishNoDataFile;
    Reason = FailureOf(FailureKind::NoSuchFile);
    BasePath.clear();
    return false;
  }
  if (!PathExists(BasePath + "SQI")) {
    Status = SquishNoIndexFile;
    Reason = FailureOf(FailureKind::NoSuchFile);
    BasePath.clear();
    return false;
  }
  std::unique_ptr<DataStream> data = OpenFileStream(BasePath + "SQD", DataOpenMode);
  if (!Usable(data)) {
    Status = SquishDataOpenFailed;
    Reason = ReasonOf(data);
    BasePath.clear();
    return false;
  }
  std::unique_ptr<DataStream> index = OpenFileStream(BasePath + "SQI", DataOpenMode);
  if (!Usable(index)) {
    Status = SquishIndexOpenFailed;
    Reason = ReasonOf(index);
    BasePath.clear();
    return false;
  }
  // A creation killed before its header was whole leaves an empty index
  // and at most part of that header; no message can be in them, so the
  // creation is finished here instead of the area staying unusable. A data
  // file too short for its header otherwise is no base we could write back.
  uint8_t bytes[SquishBaseHeaderSize];
  const int32_t startSize = data->Size();
  if (startSize >= 0 && startSize < static_cast<int32_t>(SquishBaseHeaderSize) &&
      index->Size() == 0) {
    EncodeBaseHeader(NewBaseHeader(CutText(path, 79)), bytes);
    data->Seek(0);
    data->Write(bytes, sizeof bytes);
    // A header written short (a full disk) would make the pair unusable.
    if (data->Status != StreamOk) {
      Reason = data->Reason;
      Ready(*data);
      data->Seek(0);
      data->Truncate();
      Status = SquishDataOpenFailed;
      BasePath.clear();
      return false;
    }
  }
  const std::string dataName = BasePath + "SQD";
  const std::string indexName = BasePath + "SQI";
  // Cut inside the header: no reader can take it for a base, and writing
  // one over it could lose the messages the index still names.
  const int32_t headerRoom = data->Size();
  if (data->Status == StreamOk && headerRoom >= 0 &&
      headerRoom < static_cast<int32_t>(SquishBaseHeaderSize)) {
    Status = SquishDamagedBase;
    Damage = dataName + " holds " + std::to_string(headerRoom) + " bytes, fewer than its " +
             std::to_string(SquishBaseHeaderSize) + "-byte base header";
    BasePath.clear();
    return false;
  }
  data->Seek(0);
  data->Read(bytes, sizeof bytes);
  const int32_t dataSize = data->Size();
  if (data->Status != StreamOk || dataSize < 0) {
    Status = SquishDataOpenFailed;
    Reason = data->Reason;
    BasePath.clear();
    return false;
  }
  DecodeBaseHeader(bytes, BaseHeader);
  EncodeBaseHeader(BaseHeader, StoredBaseHeader.data());
  // Looked at before anything is written, so that a base refused for its
  // damage is left exactly as it was; writing is denied to others by now.
  int32_t indexSize = index->Size();
  IndexSurvey survey;
  if (indexSize < 0 || !SurveyIndex(*index, indexSize - indexSize % IndexRecordBytes, dataSize,
                                    indexName, dataName, survey)) {
    Status = SquishIndexOpenFailed;
    Reason = index->Reason;
    BasePath.clear();
    return false;
  }
  // A record beyond the end tells of a cut data file more plainly than the
  // counts of its header do.
  Damage = survey.Damage;
  if (Damage.empty()) Damage = BaseHeaderDamage(BaseHeader, dataSize, dataName);
  // NextUid behind the last record is raised past it below.
  const uint32_t nextUid = survey.LastUid >= BaseHeader.NextUid && survey.LastUid < MaxOffset
                               ? survey.LastUid + 1
                               : BaseHeader.NextUid;
  if (Damage.empty() && (nextUid == 0 || nextUid > MaxOffset)) {
    Damage = "the base header of " + dataName + " gives " + std::to_string(nextUid) +
             " as the next unique id, which no message can have";
  }
  if (!Damage.empty() && RefuseDamaged) {
    Status = SquishDamagedBase;
    BasePath.clear();
    return false;
  }
  // Before anything walks the index.
  if (survey.Repeats && !DropRepeatedIndexRecords(*index, 0, true)) {
    Status = SquishIndexOpenFailed;
    Reason = index->Reason;
    BasePath.clear();
    return false;
  }
  // A save or a kill cut short between its index record and its base header
  // leaves the count off; the index is what every reader walks, so the
  // count follows it (close writes the header back).
  indexSize = index->Size();
  if (indexSize < 0) {
    Status = SquishIndexOpenFailed;
    BasePath.clear();
    return false;
  }
  // Every save writes its frame before the header that counts it, so frames
  // never end beyond the file: an end that lies there is damage, and a new
  // frame placed at it would first fill the gap (up to 2 GB of zeros).
  if (BaseHeader.EndOfFrames > static_cast<uint32_t>(dataSize)) {
    BaseHeader.EndOfFrames = static_cast<uint32_t>(dataSize);
  }
  const auto records = static_cast<uint32_t>(indexSize) / SquishIndexRecordSize;
  if (BaseHeader.MsgCount != records) {
    BaseHeader.MsgCount = records;
    BaseHeader.HighMsg = records;
  }
  DataFile = std::move(data);
  IndexFile = std::move(index);
  RaiseNextUidPastRecordBefore(static_cast<int32_t>(records * SquishIndexRecordSize));
  CurFrameOffset = 0;
  IndexPos = 0;
  // The survey's numbers are the index's while no repeat was dropped.
  if (survey.Repeats) {
    IndexNumbers.Forget();
  } else {
    IndexNumbers.Take(std::move(survey.Numbers));
  }
  IsOpen = true;
  return true;
}

// A save cut short after its index record but before its base header leaves
// NextUid behind the last id in use: ids are never given twice, and the
// highest number must reach the last message, or a scan takes the area for
// one with nothing new.
void SquishBase::RaiseNextUidPastRecordBefore(int32_t position) {
  SquishIndexRecord last;
  if (position > 0 && ReadIndex(position - static_cast<int32_t>(SquishIndexRecordSize), last) &&
      last.MsgUid >= BaseHeader.NextUid && last.MsgUid < MaxOffset) {
    BaseHeader.NextUid = last.MsgUid + 1;
  }
}

bool SquishBase::CreateArea(const std::string& path) {
  DropIndexAhead();
  if (IsOpen) CloseArea();
  IsOpen = false;
  BasePath = BasePathOf(path);
  MakePath(DirectoryPart(path));
  std::string dataName = BasePath + "SQD";
  std::string indexName = BasePath + "SQI";
  Reason = FailureReason{};
  std::unique_ptr<DataStream> data;
  std::unique_ptr<DataStream> index;
  bool dataMade = false;
  bool indexMade = false;
  const bool dataTaken = TakeEmptyOrMake(dataName, data, dataMade);
  if (!dataTaken || !Usable(data)) {
    Status = dataTaken ? SquishDataCreateFailed : SquishAreaFileExists;
    Reason = dataTaken ? ReasonOf(data) : FailureOf(FailureKind::AlreadyExists);
    BasePath.clear();
    return false;
  }
  const bool indexTaken = TakeEmptyOrMake(indexName, index, indexMade);
  if (!indexTaken || !Usable(index)) {
    Status = indexTaken ? SquishIndexCreateFailed : SquishAreaFileExists;
    Reason = indexTaken ? ReasonOf(index) : FailureOf(FailureKind::AlreadyExists);
    data.reset();
    index.reset();
    if (dataMade) DeleteFile(dataName);
    BasePath.clear();
    return false;
  }
  BaseHeader = NewBaseHeader(CutText(path, 79));
  EncodeBaseHeader(BaseHeader, StoredBaseHeader.data());
  data->Seek(0);
  data->Write(StoredBaseHeader.data(), SquishBaseHeaderSize);
  if (data->Status != StreamOk) {
    Status = SquishDataCreateFailed;
    Reason = data->Reason;
    data.reset();
    index.reset();
    if (dataMade) DeleteFile(dataName);
    if (indexMade) DeleteFile(indexName);
    BasePath.clear();
    return false;
  }
  DataFile = std::move(data);
  IndexFile = std::move(index);
  CurFrameOffset = 0;
  IndexPos = 0;
  IndexNumbers.Forget();
  IsOpen = true;
  return true;
}

bool SquishBase::AreaExists(const std::string& path) {
  std::string base = BasePathOf(path);
  return PathExists(base + "SQD") && PathExists(base + "SQI");
}

FailureReason SquishBase::StreamsReason() const {
  for (const std::unique_ptr<DataStream>* file : {&DataFile, &IndexFile}) {
    if (*file != nullptr && (*file)->Status != StreamOk) return (*file)->Reason;
  }
  return FailureReason{};
}

std::vector<std::string> SquishBase::AreaFiles(const std::string& path) {
  const std::string base = BasePathOf(path);
  return {base + "SQD", base + "SQI"};
}

void SquishBase::CloseArea() {
  DropIndexAhead();
  if (!IsOpen) return;
  if (!PendingIndex.empty()) SquishBase::Commit();
  IsOpen = false;
  uint8_t bytes[SquishBaseHeaderSize];
  EncodeBaseHeader(BaseHeader, bytes);
  if (!std::equal(bytes, bytes + SquishBaseHeaderSize, StoredBaseHeader.begin())) WriteBaseHeader();
  DataFile.reset();
  IndexFile.reset();
  PendingFrames.clear();
  PendingIndex.clear();
  FramesHeld = false;
  LoadedPositions.clear();
  IndexNumbers.Forget();
  BasePath.clear();
}

// Positioning over the index.

bool SquishBase::MessageExists(int32_t number) {
  SquishIndexRecord record;
  int32_t position = 0;
  return FindIndex(number, record, position, false);
}

int32_t SquishBase::CurrentNumber() { return CurrentNum; }

void SquishBase::SeekFrom(int32_t number) {
  if (FindIndex(number, CurIndex, IndexPos, true)) {
    CurrentNum = PositionOnRecord();
  } else {
    PositionOnTornRecordOrNothing();
  }
}

void SquishBase::StepForward() {
  IndexPos += SquishIndexRecordSize;
  if (ReadIndexAhead(IndexPos, CurIndex)) {
    CurrentNum = PositionOnRecord();
    return;
  }
  const int32_t end = IndexRecordsEnd();
  if (IndexPos >= 0 && IndexPos < end && ReadIndex(IndexPos, CurIndex)) {
    CurrentNum = PositionOnRecord();
  } else if (IndexPos == IndexRecordsEnd()) {
    PositionOnTornRecordOrNothing();
  } else {
    CurrentNum = 0;
    IndexPos = 0;
  }
}

void SquishBase::StepBack() {
  IndexPos -= SquishIndexRecordSize;
  if (IndexPos >= 0 && IndexPos < IndexRecordsEnd() && ReadIndex(IndexPos, CurIndex)) {
    CurrentNum = PositionOnRecord();
  } else {
    CurrentNum = 0;
    IndexPos = 0;
  }
}

void SquishBase::PositionOnTornRecordOrNothing() {
  if (HasTornRecord()) {
    IndexPos = IndexRecordsEnd();
    CurIndex = SquishIndexRecord{};
    CurrentNum = TornRecordNumber;
  } else {
    CurrentNum = 0;
    IndexPos = 0;
  }
}

int32_t SquishBase::PositionOnRecord() {
  const auto number = static_cast<int32_t>(CurIndex.MsgUid);
  if (number > 0) return number;
  // A damaged record: taking its id would end the walk here and hide every
  // message behind it. Its frame is not trusted either, so the load fails.
  CurIndex.FrameOffset = 0;
  return TornRecordNumber;
}

bool SquishBase::IsPositioned() { return CurrentNum != 0; }

int32_t SquishBase::SavePosition() { return IndexPos; }

void SquishBase::RestorePosition(int32_t position) {
  IndexPos = position;
  bool valid = position >= 0 && position % static_cast<int32_t>(SquishIndexRecordSize) == 0 &&
               position < IndexRecordsEnd();
  if (valid && ReadIndex(IndexPos, CurIndex)) {
    CurrentNum = PositionOnRecord();
  } else if (position == IndexRecordsEnd() && HasTornRecord()) {
    PositionOnTornRecordOrNothing();
  } else {
    if (IndexFile) Ready(*IndexFile);
    CurrentNum = 0;
    IndexPos = 0;
  }
}

// Loading.

bool SquishBase::LoadMessage() { return Load(LoadedPart::WholeText); }

bool SquishBase::LoadHeader() { return Load(LoadedPart::ControlLines); }

bool SquishBase::LoadFields() { return Load(LoadedPart::Fields); }

// A load of the fields alone left the control block in the frame; only a
// message whose names need their charset reads it, and a read that fails
// leaves the file as it found it and the names in CP866.
Charset SquishBase::NamesCharset() {
  if (Text || CurFrameOffset == 0) return MessageBase::NamesCharset();
  if (DataFile->Status != StreamOk) return Charset::Cp866;
  std::string& control = CharsetControl;
  control.resize(CurFrame.ControlLength);
  DataFile->Seek(CurFrameOffset +
                 static_cast<int32_t>(SquishFrameHeaderSize + SquishMsgHeaderSize));
  DataFile->Read(control.data(), CurFrame.ControlLength);
  if (DataFile->Status != StreamOk) {
    DataFile->ClearError();
    return Charset::Cp866;
  }
  // The block is a run of lines, each after its SOH, up to its NUL.
  std::string_view block(control);
  block = block.substr(0, block.find('\0'));
  while (!block.empty()) {
    const size_t next = std::min(block.find(SOH, 1), block.size());
    Charset charset = Charset::Cp866;
    if (CharsetOfControlLine(block.substr(0, next), charset)) return charset;
    block.remove_prefix(next);
  }
  return Charset::Cp866;
}

std::string SquishBase::RecordFault(uint32_t offset, int64_t dataSize) {
  const std::string indexName = BasePath + "SQI";
  const std::string dataName = BasePath + "SQD";
  // A torn last record is what a save being cut short leaves, and so is a
  // size of the index that could not be read: no fault of the message.
  if (IndexPos >= IndexRecordsEnd()) return "";
  const std::string record =
      "record " + std::to_string(IndexPos / IndexRecordBytes + 1) + " of " + indexName;
  if (CurrentNum == TornRecordNumber) {
    return record + " names no message (unique id " + std::to_string(CurIndex.MsgUid) + ")";
  }
  const std::string at = record + " names offset " + std::to_string(offset);
  if (offset < SquishBaseHeaderSize) return at + ", inside the base header of " + dataName;
  if (offset >= dataSize) return at + " beyond the end of " + dataName;
  return at + ", too near the end of " + dataName + " for a frame";
}

void SquishBase::DropLoadedFrame() {
  CurFrameOffset = 0;
  KeepTextRoom();
}

bool SquishBase::Load(LoadedPart part) {
  if (Text) ReleaseMessage();
  CurFrameOffset = 0;
  LoadFault.clear();
  if (!IsOpen) {
    Status = SquishFrameIoFailed;
    return false;
  }
  const auto failedRead = [&]() {
    Status = SquishFrameIoFailed;
    Reason = DataFile->Reason;
    return false;
  };
  // What is wrong lies in the base's bytes, so the next load finds it
  // again; the words are made only then.
  const uint32_t offset = CurIndex.FrameOffset;
  const auto badFrame = [&](int32_t status, const std::string& fault) {
    Status = status;
    Reason = FailureReason{};
    LoadFault = fault;
    return false;
  };
  const auto frameAt = [&](const char* words) {
    return "the frame at offset " + std::to_string(offset) + " of " + BasePath + "SQD" + words;
  };
  const int64_t dataSize = DataSize();
  if (dataSize < 0) return failedRead();
  if (CurrentNum == TornRecordNumber || offset < SquishBaseHeaderSize ||
      (!PendingFrames.contains(offset) && offset + int64_t{SquishFrameHeaderSize} > dataSize)) {
    return badFrame(SquishFrameIoFailed, RecordFault(offset, dataSize));
  }
  // The frame header and the message header behind it, in one view of the
  // bytes where the stream holds them: a walk over the frames copies
  // neither. A frame that a planned save or kill changed is read where that
  // keeps it.
  const uint8_t* view = nullptr;
  if (PendingFrames.empty()) {
    DataFile->Seek(static_cast<int32_t>(offset));
    view = DataFile->ReadView(SquishFrameHeaderSize + SquishMsgHeaderSize);
  }
  if (view != nullptr) {
    DecodeFrameHeader(view, CurFrame);
  } else if (!ReadFrame(offset, CurFrame)) {
    return failedRead();
  }
  const SquishFrameHeader& frame = CurFrame;
  if (frame.FrameId != SquishFrameId) {
    return badFrame(SquishBadFrame, frameAt(" has no frame signature"));
  }
  if (frame.FrameType != MessageFrameType) {
    return badFrame(SquishBadFrame, frameAt(" is no message frame"));
  }
  if (frame.ControlLength + uint64_t{1} > MaxControlLength ||
      frame.MsgLength < SquishMsgHeaderSize + uint64_t{frame.ControlLength} ||
      frame.MsgLength > frame.FrameLength) {
    return badFrame(SquishBadFrame, frameAt(" gives lengths that do not fit together"));
  }
  if (offset + uint64_t{SquishFrameHeaderSize} + frame.MsgLength > uint64_t(dataSize)) {
    return badFrame(SquishBadFrame, frameAt(" holds a message running beyond the end of the file"));
  }
  // The message header, and the control block behind it for a load of
  // more than the fields, are decoded where a view shows them: a load of
  // more asks for one view of the headers and the block together, and
  // nothing reads the stream before they are decoded. Where the stream
  // gives none, they are read.
  const uint8_t* bytes = nullptr;
  std::string_view control;
  if (view != nullptr && part == LoadedPart::Fields) {
    bytes = view + SquishFrameHeaderSize;
  } else if (view != nullptr) {
    DataFile->Seek(static_cast<int32_t>(offset));
    const uint8_t* whole =
        DataFile->ReadView(SquishFrameHeaderSize + SquishMsgHeaderSize + frame.ControlLength);
    if (whole != nullptr) {
      bytes = whole + SquishFrameHeaderSize;
      control = {reinterpret_cast<const char*>(whole) + SquishFrameHeaderSize + SquishMsgHeaderSize,
                 frame.ControlLength};
    } else {
      DataFile->Seek(static_cast<int32_t>(offset + SquishFrameHeaderSize));
    }
  }
  uint8_t copied[SquishMsgHeaderSize];
  if (bytes == nullptr) {
    DataFile->Read(copied, sizeof copied);
    bytes = copied;
    std::string& read = LoadControl;
    read.clear();
    if (part != LoadedPart::Fields) read.resize(frame.ControlLength);
    if (!read.empty()) DataFile->Read(read.data(), frame.ControlLength);
    control = read;
  }
  if (DataFile->Status != StreamOk) return failedRead();
  // A record that names another number than the message it points at is no
  // record of that message: loaded under it, the message would be walked
  // twice, or killed while its own record still points at the freed frame.
  // Looked at in the bytes, so that the header loaded before stays as it
  // was; decoded in place once it holds.
  const uint32_t uid = MsgHeaderUid(bytes);
  if ((MsgHeaderAttributes(bytes) & SquishUidAttr) != 0 && uid != CurIndex.MsgUid) {
    return badFrame(SquishBadFrame, frameAt(" holds the message of unique id ") +
                                        std::to_string(uid) + ", not " +
                                        std::to_string(CurIndex.MsgUid));
  }
  DecodeMsgHeader(bytes, MsgHdr);
  DateTextDue = false;
  if (part != LoadedPart::Fields) {
    Text = TextRoom();
    std::string& lines = LoadLines;
    ControlBlockToLines(control, lines);
    Text->Write(lines.data(), static_cast<uint32_t>(lines.size()));
  }
  if (part == LoadedPart::WholeText) {
    int64_t count = int64_t{frame.MsgLength} - SquishMsgHeaderSize - frame.ControlLength - 1;
    // The body goes into the text from where the stream holds it; what it
    // does not hold there is copied as before.
    auto left = static_cast<uint32_t>(std::max<int64_t>(count, 0));
    while (left > 0) {
      const uint32_t step = std::min(left, BodyViewStep);
      const uint8_t* piece = DataFile->ReadView(step);
      if (piece == nullptr) break;
      Text->Write(piece, step);
      left -= step;
    }
    if (left > 0) Text->CopyFrom(*DataFile, left);
    if (DataFile->Status != StreamOk) {
      DropLoadedFrame();
      return failedRead();
    }
  }
  if (Text) Text->Seek(0);
  CurFrameOffset = static_cast<int32_t>(offset);
  IsNew = false;
  // Only a message loaded with its text gets killed; a walk passing by
  // loads the fields alone.
  if (GroupCommit && part != LoadedPart::Fields) {
    // A walk that deletes nothing for long commits nothing either: the
    // positions are a help for the kills of a batch, not a second index.
    if (LoadedPositions.size() >= MaxLoadedPositions) LoadedPositions.clear();
    LoadedPositions[CurIndex.MsgUid] = IndexPos;
  }
  return true;
}

bool SquishBase::ReleaseMessage() {
  if (!Text) return false;
  KeepTextRoom();
  return true;
}

int32_t SquishBase::HighestNumber() { return static_cast<int32_t>(BaseHeader.NextUid - 1); }

int32_t SquishBase::MessageCount() { return static_cast<int32_t>(BaseHeader.MsgCount); }

// The header of the loaded or new message.

std::string SquishBase::GetFromName() {
  return DecodeTextField(MsgHdr.FromName.data(), MsgHdr.FromName.size());
}

std::string SquishBase::GetToName() {
  return DecodeTextField(MsgHdr.ToName.data(), MsgHdr.ToName.size());
}

std::string SquishBase::GetSubject() {
  return DecodeTextField(MsgHdr.Subject.data(), MsgHdr.Subject.size());
}

void SquishBase::GetHeaderTexts(std::string& fromName, std::string& toName, std::string& subject) {
  DecodeTextFieldInto(MsgHdr.FromName.data(), MsgHdr.FromName.size(), fromName);
  DecodeTextFieldInto(MsgHdr.ToName.data(), MsgHdr.ToName.size(), toName);
  DecodeTextFieldInto(MsgHdr.Subject.data(), MsgHdr.Subject.size(), subject);
}

namespace {

// The MsgAttr bits of the interface's flags, in the order of AttributeFlags,
// and all of them together.
struct CopiedBits {
  std::array<uint32_t, AttributeFlags.size()> Bits{};
  uint32_t All = 0;
};

const CopiedBits& CopiedAttributeBits() {
  static const CopiedBits bits = [] {
    CopiedBits made;
    for (size_t i = 0; i < AttributeFlags.size(); ++i) {
      made.Bits[i] = MapSquishAttribute(AttributeFlags[i]);
      made.All |= made.Bits[i];
    }
    return made;
  }();
  return bits;
}

std::string_view TextFieldView(const uint8_t* field, size_t size) {
  return {reinterpret_cast<const char*>(field), TextFieldLength(field, size)};
}

}  // namespace

bool SquishBase::HeaderTextViews(std::string_view& fromName, std::string_view& toName,
                                 std::string_view& subject) {
  fromName = TextFieldView(MsgHdr.FromName.data(), MsgHdr.FromName.size());
  toName = TextFieldView(MsgHdr.ToName.data(), MsgHdr.ToName.size());
  subject = TextFieldView(MsgHdr.Subject.data(), MsgHdr.Subject.size());
  return true;
}

void SquishBase::GetOrigAddress(FidoAddress& addr) {
  addr = FromSquishAddress(MsgHdr.OrigAddr);
  if (Text) OrigAddressFromText(addr);
}

void SquishBase::GetDestAddress(FidoAddress& addr) {
  addr = FromSquishAddress(MsgHdr.DestAddr);
  if (Text) DestAddressFromText(addr);
}

void SquishBase::GetBothAddresses(FidoAddress& orig, FidoAddress& dest) {
  orig = FromSquishAddress(MsgHdr.OrigAddr);
  dest = FromSquishAddress(MsgHdr.DestAddr);
  if (Text) BothAddressesFromText(orig, dest);
}

void SquishBase::SetFromName(const std::string& name) {
  EncodeTextField(MsgHdr.FromName.data(), MsgHdr.FromName.size(), name);
}

void SquishBase::SetToName(const std::string& name) {
  EncodeTextField(MsgHdr.ToName.data(), MsgHdr.ToName.size(), name);
}

void SquishBase::SetSubject(const std::string& subject) {
  EncodeTextField(MsgHdr.Subject.data(), MsgHdr.Subject.size(), subject);
}

void SquishBase::SetOrigAddress(const FidoAddress& addr, bool newId) {
  MsgHdr.OrigAddr = ToSquishAddress(addr);
  if (Text) MessageBase::SetOrigAddress(addr, newId);
}

void SquishBase::SetDestAddress(const FidoAddress& addr) {
  MsgHdr.DestAddr = ToSquishAddress(addr);
  if (Text) MessageBase::SetDestAddress(addr);
}

void SquishBase::SetBothAddresses(const FidoAddress& orig, const FidoAddress& dest, bool newId) {
  MsgHdr.OrigAddr = ToSquishAddress(orig);
  MsgHdr.DestAddr = ToSquishAddress(dest);
  if (Text) MessageBase::SetBothAddresses(orig, dest, newId);
}

void SquishBase::SetHeaderAddresses(const FidoAddress& orig, const FidoAddress& dest) {
  MsgHdr.OrigAddr = ToSquishAddress(orig);
  MsgHdr.DestAddr = ToSquishAddress(dest);
}

// What SetCopiedFields sets, field by field, without a call for each
// field and flag: every copy sets all of them.
void SquishBase::SetCopiedHeader(const CopiedHeader& header) {
  SquishBase::SetHeaderAddresses(header.Orig, header.Dest);
  SquishBase::SetFromName(header.FromName);
  SquishBase::SetToName(header.ToName);
  SquishBase::SetSubject(header.Subject);
  SquishBase::SetWrittenDate(header.Written);
  SquishBase::SetArrivedDate(header.Arrived);
  const CopiedBits& bits = CopiedAttributeBits();
  uint32_t set = 0;
  for (size_t i = 0; i < AttributeFlags.size(); ++i) {
    if ((header.Attributes & AttributeFlags[i]) != 0) set |= bits.Bits[i];
  }
  MsgHdr.MsgAttr = (MsgHdr.MsgAttr & ~bits.All) | set;
}

bool SquishBase::TestAttribute(uint32_t attribute) {
  uint32_t bit = MapSquishAttribute(attribute);
  return bit != 0 && (MsgHdr.MsgAttr & bit) != 0;
}

void SquishBase::SetAttribute(uint32_t attribute, bool on) {
  uint32_t bit = MapSquishAttribute(attribute);
  if (bit == 0) return;
  if (on) {
    MsgHdr.MsgAttr |= bit;
  } else {
    MsgHdr.MsgAttr &= ~bit;
  }
}

// The stamp counts seconds in twos; the text date beside it keeps the odd
// one, and gives it whenever it is in the FidoNet form and names the same
// two seconds. Read in place: every copy and every save asks for the date.
void SquishBase::GetWrittenDate(MsgDateTime& dt) {
  WriteDueDateText();
  UnpackTimeFirst(SwapHalves(MsgHdr.DateWritten), dt);
  const auto& text = MsgHdr.DateText;
  const auto number = [&](size_t at) {
    const bool digits =
        text[at] >= '0' && text[at] <= '9' && text[at + 1] >= '0' && text[at + 1] <= '9';
    return digits ? (text[at] - '0') * 10 + (text[at + 1] - '0') : -1;
  };
  const std::string_view month(reinterpret_cast<const char*>(text.data()) + 3, 3);
  const int second = number(17);
  if (number(0) == dt.Day && text[2] == ' ' && month == MonthName(dt.Month) && text[6] == ' ' &&
      number(7) == ShortYear(dt.Year) % 100 && text[9] == ' ' && text[10] == ' ' &&
      number(11) == dt.Hour && text[13] == ':' && number(14) == dt.Minute && text[16] == ':' &&
      second >= 0 && second / 2 == dt.Second / 2) {
    dt.Second = static_cast<uint16_t>(second);
  }
}

void SquishBase::GetArrivedDate(MsgDateTime& dt) {
  UnpackTimeFirst(SwapHalves(MsgHdr.DateArrived), dt);
}

// The text date keeps the second the stamp cannot (the save writes it again
// from GetWrittenDate). A new message is stamped with the clock and then,
// as a copy, given its original's date: the text is made once it is read
// or saved, for the date set last.
void SquishBase::SetWrittenDate(const MsgDateTime& dt) {
  MsgHdr.DateWritten = SwapHalves(PackTimeFirst(dt));
  DueDate = dt;
  DateTextDue = true;
}

void SquishBase::WriteDueDateText() {
  if (!DateTextDue) return;
  DateTextDue = false;
  FormattedDate = FormatDateText(DueDate);
  EncodeTextField(MsgHdr.DateText.data(), MsgHdr.DateText.size(), FormattedDate);
}

void SquishBase::SetArrivedDate(const MsgDateTime& dt) {
  MsgHdr.DateArrived = SwapHalves(PackTimeFirst(dt));
}

// Saving.

void SquishBase::SplitText(std::string& control, int32_t& bodyStart) {
  // The leading control lines, looked at where the text lies; a line ends
  // at CR or NUL, and an LF right behind its end belongs to it.
  const std::string_view text = WholeText();
  control.clear();
  bodyStart = static_cast<int32_t>(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = LineEndOf(text, at);
    const std::string_view line = text.substr(at, end - at);
    // Lines the control block has no room for start the body instead, so
    // no byte of the text is lost.
    if (!line.starts_with(SOH) || control.size() + line.size() + 1 >= MaxControlLength) {
      bodyStart = static_cast<int32_t>(at);
      break;
    }
    control += line;
    at = end + 1;
    if (end < text.size() && at < text.size() && text[at] == '\n') ++at;
  }
  control.push_back('\0');
}

void SquishBase::HoldBatchWrites() {
  DataFile->HoldWrites();
  IndexFile->HoldWrites();
}

bool SquishBase::SaveMessage() {
  if (!IsOpen || !Text) {
    Status = SquishFrameIoFailed;
    return false;
  }
  if (GroupCommit) HoldBatchWrites();
  // What is written over a stored message must not point at frames the
  // system may not have yet.
  if (!IsNew && !GiveHeldFrames()) return false;
  std::string& control = SaveControl;
  int32_t bodyStart = 0;
  SplitText(control, bodyStart);
  int64_t bodyLength = int64_t{TextSize()} - bodyStart;
  int64_t msgLength = int64_t{SquishMsgHeaderSize} + int64_t(control.size()) + bodyLength + 1;
  if (msgLength + SquishFrameHeaderSize > MaxOffset) {
    Status = SquishFrameIoFailed;
    return false;
  }

  const SquishBaseHeader savedHeader = BaseHeader;
  const SquishFrameHeader savedFrame = CurFrame;
  const int32_t savedOffset = CurFrameOffset;
  PendingFrames.clear();
  const bool held = GroupCommit && IsNew;
  if (held && !FramesHeld) {
    FramesHeld = true;
    HeldFromHeader = savedHeader;
    PendingIndexGiven = PendingIndex.size();
  }
  auto fail = [&]() {
    BaseHeader = savedHeader;
    CurFrame = savedFrame;
    CurFrameOffset = savedOffset;
    PendingFrames.clear();
    // The saves before this one keep their records when their frames reach
    // the system now; a failure that lost them fails those saves too.
    if (held) {
      const int32_t status = Status;
      const FailureReason reason = Reason;
      Ready(*DataFile);
      GiveHeldFrames();
      Status = status;
      Reason = reason;
    }
    return false;
  };

  CurFrame.MsgLength = static_cast<uint32_t>(msgLength);
  CurFrame.ControlLength = static_cast<uint32_t>(control.size());
  uint32_t givenUp = 0;
  if (!PlaceFrame(CurFrame.MsgLength, givenUp)) return fail();

  uint32_t offset = static_cast<uint32_t>(CurFrameOffset);
  CurIndex.FrameOffset = offset;
  CurIndex.NameHash = HashName(TextFieldView(MsgHdr.ToName.data(), MsgHdr.ToName.size()));
  CurFrame.FrameId = SquishFrameId;
  CurFrame.FrameType = MessageFrameType;
  CurFrame.FrameReserved = 0;
  LinkBefore(CurFrame, CurFrame.NextFrame, offset, MessageFrameType);
  LinkBehind(CurFrame, CurFrame.PrevFrame, offset, MessageFrameType);
  FixChainEnds(CurFrame, BaseHeader.FirstFrame, BaseHeader.LastFrame, offset);

  FidoAddress orig;
  FidoAddress dest;
  GetBothAddresses(orig, dest);
  MsgHdr.OrigAddr = ToSquishAddress(orig);
  MsgHdr.DestAddr = ToSquishAddress(dest);
  MsgHdr.UtcOffset = 0;
  // The text of the date set last is made once: GetWrittenDate gives that
  // date back when the stamp holds it.
  const bool due = DateTextDue;
  MsgDateTime written;
  GetWrittenDate(written);
  if (!due || !(written == DueDate)) FormattedDate = FormatDateText(written);
  EncodeTextField(MsgHdr.DateText.data(), MsgHdr.DateText.size(), FormattedDate);
  if (IsNew) {
    ++BaseHeader.MsgCount;
    ++BaseHeader.HighMsg;
  }

  // The message's own bytes first: until the neighbours, the index and the
  // base header point at it, an interruption leaves the base as it was.
  if (!WriteMessageFrame(control, bodyStart)) return fail();
  if (!WritePendingFrames(offset, givenUp)) return fail();
  if (held) {
    // The frames stay held with those of the saves before, and the record
    // and the base header wait for the commit, which gives the frames to
    // the system and puts them on disk before anything points at them.
    if (PendingIndex.empty()) PendingIndexStart = IndexPos;
    PendingIndex.push_back(CurIndex);
    PendingFrames.clear();
    IsNew = false;
    return true;
  }
  if (!WriteIndex(IndexPos, CurIndex)) {
    Status = SquishWriteFailed;
    Reason = StreamsReason();
    IndexNumbers.Forget();
    // A new record written short (a full disk) would show as a message that
    // does not load; the index is cut back to its whole records.
    if (IsNew) {
      Ready(*IndexFile);
      IndexFile->Seek(IndexPos);
      IndexFile->Truncate();
    }
    return fail();
  }
  const int32_t record = IndexPos / IndexRecordBytes;
  if (IsNew) {
    IndexNumbers.Appended(record, static_cast<int32_t>(CurIndex.MsgUid));
  } else {
    IndexNumbers.Replaced(record, static_cast<int32_t>(CurIndex.MsgUid));
  }
  if (givenUp != 0 && !WriteFrameNow(givenUp, PendingFrames[givenUp])) return fail();
  PendingFrames.clear();
  if (!WriteBaseHeader()) {
    Status = SquishWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  IsNew = false;
  return true;
}

// Chooses CurFrameOffset and FrameLength for a message of msgLength bytes,
// planning every link change; givenUp is the frame a stored message left.
bool SquishBase::PlaceFrame(uint32_t msgLength, uint32_t& givenUp) {
  if (!IsNew && CurFrameOffset != 0) {
    if (CurFrame.FrameLength >= msgLength) return true;
    uint32_t old = static_cast<uint32_t>(CurFrameOffset);
    UnlinkFrame(CurFrame, BaseHeader.FirstFrame, BaseHeader.LastFrame, MessageFrameType);
    SquishFrameHeader freed = CurFrame;
    freed.NextFrame = 0;
    freed.FrameType = FreeFrameType;
    LinkBehind(freed, BaseHeader.LastFreeFrame, old, FreeFrameType);
    FixChainEnds(freed, BaseHeader.FirstFreeFrame, BaseHeader.LastFreeFrame, old);
    WriteFrame(old, freed);
    givenUp = old;
  } else if (IsNew) {
    CurFrame.PrevFrame = BaseHeader.LastFrame;
    CurFrame.NextFrame = 0;
  } else {
    Status = SquishFrameIoFailed;
    return false;
  }
  return TakeFrame(msgLength);
}

bool SquishBase::TakeFrame(uint32_t msgLength) {
  int64_t dataSize = DataSize();
  if (dataSize < 0) {
    Status = SquishFrameIoFailed;
    return false;
  }
  // No chain can hold more frames than fit in the file.
  int64_t maxSteps = (dataSize - SquishBaseHeaderSize) / SquishFrameHeaderSize + 1;
  uint32_t offset = BaseHeader.FirstFreeFrame;
  for (int64_t steps = 0; offset != 0; ++steps) {
    if (steps > maxSteps) {
      Status = SquishFrameIoFailed;
      return false;
    }
    SquishFrameHeader candidate;
    if (!ReadChainFrame(offset, FreeFrameType, candidate)) break;
    bool fitsFile = offset + uint64_t{SquishFrameHeaderSize} + candidate.FrameLength <=
                    uint64_t(std::max(dataSize, int64_t{BaseHeader.EndOfFrames}));
    if (fitsFile && candidate.FrameLength >= msgLength) {
      UnlinkFrame(candidate, BaseHeader.FirstFreeFrame, BaseHeader.LastFreeFrame, FreeFrameType);
      CurFrameOffset = static_cast<int32_t>(offset);
      CurFrame.FrameLength = candidate.FrameLength;
      return true;
    }
    offset = candidate.NextFrame;
  }
  // Behind everything in the file, so that the bytes of a save that was cut
  // short before its base header was written are never overwritten.
  int64_t end =
      std::max({int64_t{BaseHeader.EndOfFrames}, dataSize, int64_t{SquishBaseHeaderSize}});
  if (end + SquishFrameHeaderSize + msgLength > MaxOffset) {
    Status = SquishFrameIoFailed;
    return false;
  }
  CurFrameOffset = static_cast<int32_t>(end);
  CurFrame.FrameLength = msgLength;
  BaseHeader.EndOfFrames = static_cast<uint32_t>(end + SquishFrameHeaderSize + msgLength);
  return true;
}

bool SquishBase::WriteMessageFrame(const std::string& control, int32_t bodyStart) {
  uint8_t bytes[SquishFrameHeaderSize + SquishMsgHeaderSize];
  EncodeFrameHeader(CurFrame, bytes);
  EncodeMsgHeader(MsgHdr, bytes + SquishFrameHeaderSize);
  Ready(*DataFile);
  DataFile->Seek(CurFrameOffset);
  DataFile->Write(bytes, sizeof bytes);
  DataFile->Write(control.data(), static_cast<uint32_t>(control.size()));
  // The body goes over from where the text holds it, a piece at a time.
  const int32_t size = Text->Size();
  int32_t at = bodyStart;
  while (at < size) {
    uint32_t held = 0;
    const char* bytes = Text->HeldBytes(at, held);
    if (bytes == nullptr || held == 0) {
      Text->Seek(at);
      DataFile->CopyFrom(*Text, static_cast<uint32_t>(size - at));
      break;
    }
    const auto count = static_cast<uint32_t>(std::min<int64_t>(held, size - at));
    DataFile->Write(bytes, count);
    at += static_cast<int32_t>(count);
  }
  Text->Seek(size);
  const uint8_t zero = 0;
  DataFile->Write(&zero, 1);
  if (DataFile->Status != StreamOk) {
    Status = SquishFrameIoFailed;
    return false;
  }
  return true;
}

bool SquishBase::SaveHeader() {
  if (!IsOpen || CurFrameOffset == 0) {
    Status = SquishFrameIoFailed;
    return false;
  }
  WriteDueDateText();
  uint8_t bytes[SquishMsgHeaderSize];
  EncodeMsgHeader(MsgHdr, bytes);
  Ready(*DataFile);
  DataFile->Seek(CurFrameOffset + static_cast<int32_t>(SquishFrameHeaderSize));
  DataFile->Write(bytes, sizeof bytes);
  if (DataFile->Status != StreamOk) {
    Status = SquishFrameIoFailed;
    return false;
  }
  return true;
}

bool SquishBase::NewMessage() {
  if (!IsOpen) {
    Status = SquishFrameIoFailed;
    return false;
  }
  Ready(*IndexFile);
  // A size that cannot be read must not pass for an empty index: the new
  // record would overwrite the first message's.
  const int32_t indexSize = IndexFile->Size();
  if (indexSize < 0) {
    Status = SquishFrameIoFailed;
    return false;
  }
  IndexPos = indexSize - indexSize % static_cast<int32_t>(SquishIndexRecordSize);
  if (PendingIndex.empty()) {
    RaiseNextUidPastRecordBefore(IndexPos);
  } else {
    IndexPos =
        PendingIndexStart + static_cast<int32_t>(PendingIndex.size() * SquishIndexRecordSize);
  }
  MsgHdr = SquishMsgHeader{};
  DateTextDue = false;
  CurFrame = SquishFrameHeader{};
  CurIndex = SquishIndexRecord{};
  CurrentNum = static_cast<int32_t>(BaseHeader.NextUid);
  MsgHdr.MsgUid = BaseHeader.NextUid;
  ++BaseHeader.NextUid;
  CurFrame.FrameId = SquishFrameId;
  CurFrameOffset = 0;
  MsgHdr.MsgAttr = SquishUidAttr;
  CurIndex.MsgUid = MsgHdr.MsgUid;
  Text = TextRoom();
  StampBothDatesNow();
  IsNew = true;
  return true;
}

bool SquishBase::KillMessage() {
  SquishIndexRecord record;
  if (!GiveHeldFrames()) return false;
  if (!IsOpen || IsNew || CurFrameOffset == 0 || IndexPos < 0 || IndexPos >= IndexRecordsEnd() ||
      !ReadIndex(IndexPos, record) || record.FrameOffset != static_cast<uint32_t>(CurFrameOffset)) {
    Status = SquishFrameIoFailed;
    return false;
  }
  const SquishBaseHeader savedHeader = BaseHeader;
  uint32_t offset = static_cast<uint32_t>(CurFrameOffset);
  PendingFrames.clear();
  UnlinkFrame(CurFrame, BaseHeader.FirstFrame, BaseHeader.LastFrame, MessageFrameType);
  CurFrame.NextFrame = 0;
  CurFrame.FrameType = FreeFrameType;
  LinkBehind(CurFrame, BaseHeader.LastFreeFrame, offset, FreeFrameType);
  FixChainEnds(CurFrame, BaseHeader.FirstFreeFrame, BaseHeader.LastFreeFrame, offset);
  WriteFrame(offset, CurFrame);
  if (BaseHeader.MsgCount > 0) --BaseHeader.MsgCount;
  if (BaseHeader.HighMsg > 0) --BaseHeader.HighMsg;

  // The index first: once the record is gone no reader reaches the frame,
  // whatever the chains say when the rest is cut short.
  if (!RemoveIndexRecord()) {
    Status = SquishWriteFailed;
    Reason = StreamsReason();
    BaseHeader = savedHeader;
    PendingFrames.clear();
    IndexNumbers.Forget();
    return false;
  }
  IndexNumbers.Removed(IndexPos / IndexRecordBytes);
  IndexPos -= SquishIndexRecordSize;
  CurFrameOffset = 0;
  bool framesWritten = WritePendingFrames(0, 0);
  PendingFrames.clear();
  if (!framesWritten) {
    BaseHeader = savedHeader;
    return false;
  }
  if (!WriteBaseHeader()) {
    Status = SquishWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  return true;
}

bool SquishBase::RemoveIndexRecord() {
  DropIndexAhead();
  const auto recordSize = static_cast<int32_t>(SquishIndexRecordSize);
  Ready(*IndexFile);
  // A size that cannot be read is no empty tail: cutting the index at the
  // record would drop every message behind it.
  const int32_t indexSize = IndexFile->Size();
  if (indexSize < 0) return false;
  const int32_t tailLength =
      std::max<int32_t>(indexSize - indexSize % recordSize - IndexPos - recordSize, 0);
  // The record and the tail as they were, so that a removal cut short can
  // put back what it moved instead of leaving a record twice.
  std::unique_ptr<DataStream> saved = NewMemoryStream(TextBufferSize);
  IndexFile->Seek(IndexPos);
  saved->CopyFrom(*IndexFile, static_cast<uint32_t>(recordSize + tailLength));
  if (IndexFile->Status != StreamOk) return false;
  saved->Seek(recordSize);
  IndexFile->Seek(IndexPos);
  MoveWholeRecords(*saved, *IndexFile, tailLength);
  IndexFile->Truncate();
  if (IndexFile->Status == StreamOk) return true;
  Ready(*IndexFile);
  saved->Seek(0);
  IndexFile->Seek(IndexPos);
  IndexFile->CopyFrom(*saved, static_cast<uint32_t>(recordSize + tailLength));
  return false;
}

bool SquishBase::KillMessages(const std::vector<int32_t>& numbers) {
  if (!IsOpen || !PendingIndex.empty()) {
    Status = SquishFrameIoFailed;
    return false;
  }
  if (GroupCommit) HoldBatchWrites();
  bool allFound = true;
  std::vector<std::pair<int32_t, uint32_t>> removed;  // index position, frame
  for (int32_t number : numbers) {
    SquishIndexRecord record;
    int32_t position = -1;
    auto known = LoadedPositions.find(static_cast<uint32_t>(number));
    if (known != LoadedPositions.end() && ReadIndex(known->second, record) &&
        record.MsgUid == static_cast<uint32_t>(number)) {
      position = known->second;
    } else if (!FindIndex(number, record, position, false)) {
      allFound = false;
      continue;
    }
    removed.emplace_back(position, record.FrameOffset);
  }
  LoadedPositions.clear();
  std::sort(removed.begin(), removed.end());
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  if (removed.empty()) return allFound;
  // Removing the records also drops repeats that come to stand side by
  // side; the numbers are read again from what is left.
  IndexNumbers.Forget();
  if (!RemoveIndexRecords(removed)) {
    Status = SquishWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  // Where KillMessage leaves the walk: each record gone in front of the
  // position, or at it, moves it back by one.
  const int32_t current = IndexPos;
  for (const auto& [position, frame] : removed) {
    if (position > current) break;
    IndexPos -= IndexRecordBytes;
    if (position == current) CurFrameOffset = 0;
  }
  // The index first, on disk: once no record points at a frame, no reader
  // reaches it, whatever the chains say when the rest is cut short.
  IndexFile->Flush();
  if (IndexFile->Status != StreamOk) {
    Status = SquishWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  PendingFrames.clear();
  for (const auto& [position, offset] : removed) {
    SquishFrameHeader frame;
    if (!ReadChainFrame(offset, MessageFrameType, frame)) continue;
    UnlinkFrame(frame, BaseHeader.FirstFrame, BaseHeader.LastFrame, MessageFrameType);
    frame.NextFrame = 0;
    frame.FrameType = FreeFrameType;
    LinkBehind(frame, BaseHeader.LastFreeFrame, offset, FreeFrameType);
    FixChainEnds(frame, BaseHeader.FirstFreeFrame, BaseHeader.LastFreeFrame, offset);
    WriteFrame(offset, frame);
    if (BaseHeader.MsgCount > 0) --BaseHeader.MsgCount;
    if (BaseHeader.HighMsg > 0) --BaseHeader.HighMsg;
  }
  const bool framesWritten = WritePendingFrames(0, 0);
  PendingFrames.clear();
  if (!framesWritten || !WriteBaseHeader()) {
    Status = SquishWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  if (!GroupCommit) DataFile->Flush();
  if (DataFile->Status != StreamOk) {
    Status = SquishWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  return allFound;
}

// Each removed record first becomes a copy of its kept neighbour, one run of
// removed records per write, so that every step leaves only repeats side by
// side; then one pass drops the repeats and cuts the file. Positions are
// sorted and whole records.
bool SquishBase::RemoveIndexRecords(const std::vector<std::pair<int32_t, uint32_t>>& removed) {
  DropIndexAhead();
  Ready(*IndexFile);
  const int32_t end = IndexRecordsEnd();
  if (removed.size() * SquishIndexRecordSize >= static_cast<size_t>(end)) {
    // Every record goes.
    IndexFile->Seek(0);
    IndexFile->Truncate();
    return IndexFile->Status == StreamOk;
  }
  size_t i = 0;
  while (i < removed.size()) {
    const int32_t runStart = removed[i].first;
    size_t j = i + 1;
    while (j < removed.size() && removed[j].first == removed[j - 1].first + IndexRecordBytes) ++j;
    const int32_t runEnd = removed[j - 1].first + IndexRecordBytes;
    // A run at the very start has no record before it: it copies the one
    // behind it, which is kept since not every record goes.
    const int32_t neighbour = runStart > 0 ? runStart - IndexRecordBytes : runEnd;
    uint8_t bytes[SquishIndexRecordSize];
    IndexFile->Seek(neighbour);
    IndexFile->Read(bytes, sizeof bytes);
    std::vector<uint8_t> copies(static_cast<size_t>(runEnd - runStart));
    for (size_t at = 0; at < copies.size(); at += SquishIndexRecordSize) {
      std::copy_n(bytes, SquishIndexRecordSize, copies.data() + at);
    }
    IndexFile->Seek(runStart);
    IndexFile->Write(copies.data(), static_cast<uint32_t>(copies.size()));
    if (IndexFile->Status != StreamOk) return false;
    i = j;
  }
  return DropRepeatedIndexRecords(
      *IndexFile, std::max<int32_t>(removed.front().first - IndexRecordBytes, 0), false);
}

bool SquishBase::GiveHeldFrames() {
  if (!FramesHeld) return true;
  FramesHeld = false;
  DataFile->WriteHeld();
  if (DataFile->Status == StreamOk) return true;
  Status = SquishWriteFailed;
  Reason = StreamsReason();
  // Their records are never written, and the base header goes back to
  // what it was before them; their numbers are not given again.
  PendingIndex.resize(PendingIndexGiven);
  const uint32_t nextUid = BaseHeader.NextUid;
  BaseHeader = HeldFromHeader;
  BaseHeader.NextUid = nextUid;
  return false;
}

bool SquishBase::Commit() {
  DropIndexAhead();
  if (!IsOpen) return true;
  LoadedPositions.clear();
  Ready(*DataFile);
  if (!GiveHeldFrames()) return false;
  DataFile->Flush();
  if (DataFile->Status != StreamOk) {
    Status = SquishWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  if (PendingIndex.empty()) return true;
  std::vector<uint8_t> records(PendingIndex.size() * SquishIndexRecordSize);
  for (size_t i = 0; i < PendingIndex.size(); ++i) {
    EncodeIndexRecord(PendingIndex[i], records.data() + i * SquishIndexRecordSize);
  }
  Ready(*IndexFile);
  IndexFile->Seek(PendingIndexStart);
  IndexFile->Write(records.data(), static_cast<uint32_t>(records.size()));
  IndexFile->Flush();
  const std::vector<SquishIndexRecord> written = std::move(PendingIndex);
  PendingIndex.clear();
  if (IndexFile->Status != StreamOk) {
    IndexNumbers.Forget();
    // Records written short would show as messages that do not load.
    Ready(*IndexFile);
    IndexFile->Seek(PendingIndexStart);
    IndexFile->Truncate();
    Status = SquishWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  for (size_t i = 0; i < written.size(); ++i) {
    IndexNumbers.Appended(PendingIndexStart / IndexRecordBytes + static_cast<int32_t>(i),
                          static_cast<int32_t>(written[i].MsgUid));
  }
  // The messages are stored now: a base header that does not reach the
  // disk leaves counts and NextUid behind, which the next open mends from
  // the index.
  WriteBaseHeader();
  DataFile->Flush();
  Ready(*DataFile);
  return true;
}

// Last-read entries.

int32_t SquishBase::LastReadFor(int32_t user) {
  if (BasePath.empty() || user < 0 || int64_t{user} * SquishLastReadSize > MaxOffset - 4) {
    return 0;
  }
  std::unique_ptr<DataStream> file = OpenFileStream(BasePath + "SQL", LastReadReadMode);
  if (!Usable(file)) return 0;
  if (int64_t{SquishLastReadSize} * (int64_t{user} + 1) > file->Size()) return 0;
  uint8_t bytes[SquishLastReadSize];
  file->Seek(user * static_cast<int32_t>(SquishLastReadSize));
  file->Read(bytes, sizeof bytes);
  if (file->Status != StreamOk) return 0;
  return static_cast<int32_t>(DecodeFixed32(bytes));
}

void SquishBase::StoreLastRead(int32_t user, int32_t number) {
  if (BasePath.empty() || user < 0 || int64_t{user} * SquishLastReadSize > MaxOffset - 4) return;
  std::string name = BasePath + "SQL";
  std::unique_ptr<DataStream> file = OpenFileStream(name, LastReadWriteMode);
  if (!Usable(file)) {
    file.reset();
    file = OpenFileStream(name, LastReadCreateMode);
    if (!Usable(file)) return;
  }
  uint8_t bytes[SquishLastReadSize];
  EncodeFixed32(bytes, static_cast<uint32_t>(number));
  file->Seek(user * static_cast<int32_t>(SquishLastReadSize));
  file->Write(bytes, sizeof bytes);
  file->Flush();
}

uint32_t SquishBase::MessageAccess() { return DataFile ? DataFile->Access() : DefaultFileAccess; }

// Frames and chains.

int64_t SquishBase::DataSize() {
  Ready(*DataFile);
  return DataFile->Size();
}

bool SquishBase::ReadFrame(uint32_t offset, SquishFrameHeader& header) {
  auto pending = FindPendingFrame(offset);
  if (pending != PendingFrames.end()) {
    header = pending->second;
    return true;
  }
  if (offset < SquishBaseHeaderSize ||
      offset + uint64_t{SquishFrameHeaderSize} > uint64_t(std::max(DataSize(), int64_t{0}))) {
    Status = SquishFrameIoFailed;
    return false;
  }
  DataFile->Seek(static_cast<int32_t>(offset));
  if (const uint8_t* view = DataFile->ReadView(SquishFrameHeaderSize)) {
    DecodeFrameHeader(view, header);
    return true;
  }
  uint8_t bytes[SquishFrameHeaderSize];
  DataFile->Read(bytes, sizeof bytes);
  if (DataFile->Status != StreamOk) {
    Status = SquishFrameIoFailed;
    return false;
  }
  DecodeFrameHeader(bytes, header);
  return true;
}

std::map<uint32_t, SquishFrameHeader>::iterator SquishBase::FindPendingFrame(uint32_t offset) {
  // A batch of kills walks its frames in file order, as a save does its
  // neighbours: nearly every frame asked for is one of the last few (the
  // one killed before, its free neighbour, the next message) or lies behind
  // them, which needs no search of a map of the whole batch.
  auto it = PendingFrames.end();
  for (int steps = 0; steps < 4 && it != PendingFrames.begin(); ++steps) {
    --it;
    if (it->first == offset) return it;
    if (it->first < offset) return PendingFrames.end();
  }
  return PendingFrames.find(offset);
}

void SquishBase::WriteFrame(uint32_t offset, const SquishFrameHeader& header) {
  auto pending = FindPendingFrame(offset);
  if (pending != PendingFrames.end()) {
    pending->second = header;
  } else if (PendingFrames.empty() || PendingFrames.rbegin()->first < offset) {
    PendingFrames.emplace_hint(PendingFrames.end(), offset, header);
  } else {
    PendingFrames.emplace(offset, header);
  }
}

bool SquishBase::ReadChainFrame(uint32_t offset, uint16_t frameType, SquishFrameHeader& header) {
  if (offset == 0) return false;
  int32_t status = Status;
  bool read = ReadFrame(offset, header);
  Status = status;
  return read && header.FrameId == SquishFrameId && header.FrameType == frameType;
}

void SquishBase::LinkBehind(SquishFrameHeader& header, uint32_t prev, uint32_t offset,
                            uint16_t frameType) {
  SquishFrameHeader frame;
  if (ReadChainFrame(prev, frameType, frame)) {
    frame.NextFrame = offset;
    WriteFrame(prev, frame);
    header.PrevFrame = prev;
  } else {
    header.PrevFrame = 0;
  }
}

void SquishBase::LinkBefore(SquishFrameHeader& header, uint32_t next, uint32_t offset,
                            uint16_t frameType) {
  SquishFrameHeader frame;
  if (ReadChainFrame(next, frameType, frame)) {
    frame.PrevFrame = offset;
    WriteFrame(next, frame);
    header.NextFrame = next;
  } else {
    header.NextFrame = 0;
  }
}

void SquishBase::FixChainEnds(const SquishFrameHeader& header, uint32_t& first, uint32_t& last,
                              uint32_t offset) {
  if (header.NextFrame == 0) last = offset;
  if (header.PrevFrame == 0) first = offset;
}

void SquishBase::UnlinkFrame(const SquishFrameHeader& header, uint32_t& first, uint32_t& last,
                             uint16_t frameType) {
  SquishFrameHeader frame;
  if (ReadChainFrame(header.PrevFrame, frameType, frame)) {
    LinkBefore(frame, header.NextFrame, header.PrevFrame, frameType);
    WriteFrame(header.PrevFrame, frame);
  } else {
    first = header.NextFrame;
  }
  if (ReadChainFrame(header.NextFrame, frameType, frame)) {
    LinkBehind(frame, header.PrevFrame, header.NextFrame, frameType);
    WriteFrame(header.NextFrame, frame);
  } else {
    last = header.PrevFrame;
  }
}

bool SquishBase::WriteFrameNow(uint32_t offset, const SquishFrameHeader& header) {
  uint8_t bytes[SquishFrameHeaderSize];
  EncodeFrameHeader(header, bytes);
  Ready(*DataFile);
  if (offset < SquishBaseHeaderSize || offset + uint64_t{SquishFrameHeaderSize} > MaxOffset) {
    Status = SquishFrameIoFailed;
    return false;
  }
  DataFile->Seek(static_cast<int32_t>(offset));
  DataFile->Write(bytes, sizeof bytes);
  if (DataFile->Status != StreamOk) {
    Status = SquishFrameIoFailed;
    return false;
  }
  return true;
}

bool SquishBase::WritePendingFrames(uint32_t skipFirst, uint32_t skipSecond) {
  for (const auto& [offset, header] : PendingFrames) {
    if (offset == skipFirst || offset == skipSecond) continue;
    if (!WriteFrameNow(offset, header)) return false;
  }
  return true;
}

// The index.

int32_t SquishBase::IndexRecordsEnd() {
  if (!IndexFile) return 0;
  Ready(*IndexFile);
  int32_t size = IndexFile->Size();
  if (size < 0) return 0;
  return size - size % static_cast<int32_t>(SquishIndexRecordSize);
}

bool SquishBase::HasTornRecord() {
  if (!IndexFile) return false;
  Ready(*IndexFile);
  return IndexFile->Size() > IndexRecordsEnd();
}

bool SquishBase::ReadIndex(int32_t position, SquishIndexRecord& record) {
  if (!IndexFile) return false;
  Ready(*IndexFile);
  IndexFile->Seek(position);
  // A walk reads its records where the stream holds them.
  if (const uint8_t* view = IndexFile->ReadView(SquishIndexRecordSize)) {
    DecodeIndexRecord(view, record);
    return true;
  }
  uint8_t bytes[SquishIndexRecordSize];
  IndexFile->Read(bytes, sizeof bytes);
  if (IndexFile->Status != StreamOk) return false;
  DecodeIndexRecord(bytes, record);
  return true;
}

bool SquishBase::ReadIndexAhead(int32_t position, SquishIndexRecord& record) {
  if (position < IndexAheadStart || position - IndexAheadStart + IndexRecordBytes > IndexAheadLength) {
    IndexAheadLength = 0;
    if (!IndexFile || position < 0 || position % IndexRecordBytes != 0) return false;
    // Whole records before the end alone: the end and a torn record behind
    // it are for StepForward's own reading.
    const int32_t end = IndexRecordsEnd();
    if (position >= end) return false;
    const int32_t bytes = std::min(end - position, IndexAheadRecords * IndexRecordBytes);
    IndexFile->Seek(position);
    const uint8_t* view = IndexFile->ReadView(static_cast<uint32_t>(bytes));
    if (view == nullptr) return false;
    IndexAhead.assign(view, view + bytes);
    IndexAheadStart = position;
    IndexAheadLength = bytes;
  }
  DecodeIndexRecord(IndexAhead.data() + (position - IndexAheadStart), record);
  return true;
}

bool SquishBase::WriteIndex(int32_t position, const SquishIndexRecord& record) {
  DropIndexAhead();
  Ready(*IndexFile);
  uint8_t bytes[SquishIndexRecordSize];
  EncodeIndexRecord(record, bytes);
  IndexFile->Seek(position);
  IndexFile->Write(bytes, sizeof bytes);
  return IndexFile->Status == StreamOk;
}

bool SquishBase::FindIndex(int32_t id, SquishIndexRecord& record, int32_t& position,
                           bool atOrAfter) {
  if (!IsOpen) return false;
  for (int pass = 0; pass < 2; ++pass) {
    if (!IndexNumbers.Known()) {
      // A size that cannot be read is no empty index to remember.
      Ready(*IndexFile);
      const int32_t size = IndexFile->Size();
      if (size < 0 || !IndexNumbers.Read(*IndexFile, size - size % IndexRecordBytes)) return false;
    }
    const int32_t found = atOrAfter ? IndexNumbers.FindAtOrAfter(id) : IndexNumbers.Find(id);
    if (found < 0) return false;
    if (!ReadIndex(found * IndexRecordBytes, record)) return false;
    // A record that is not the one the numbers name was written by another
    // program: the numbers are read again rather than trusted.
    if (static_cast<int32_t>(record.MsgUid) == IndexNumbers.NumberAt(found)) {
      position = found * IndexRecordBytes;
      return true;
    }
    IndexNumbers.Forget();
  }
  return false;
}

bool SquishBase::WriteBaseHeader() {
  if (!DataFile) return false;
  EncodeBaseHeader(BaseHeader, StoredBaseHeader.data());
  Ready(*DataFile);
  DataFile->Seek(0);
  DataFile->Write(StoredBaseHeader.data(), SquishBaseHeaderSize);
  // What a failed write left is unknown, and no header is all zeros.
  if (DataFile->Status != StreamOk) StoredBaseHeader.fill(0);
  return DataFile->Status == StreamOk;
}

}  // namespace qf
