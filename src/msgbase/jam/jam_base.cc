#include "msgbase/jam/jam_base.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <utility>

#include "fido/coding.h"
#include "fido/datetime.h"
#include "fido/text.h"
#include "io/factories.h"
#include "io/file_access.h"
#include "io/file_system.h"

namespace qf {

namespace {

// These prefixes work in both directions: a load writes prefix plus subfield data as a line, and a
// save strips the same prefix to get the data back. The space at the end is therefore part of the
// prefix; without it a space would be added to the data at every load and save.
const std::string MsgIdLine = std::string(1, SOH) + "MSGID: ";
const std::string ReplyLine = std::string(1, SOH) + "REPLY: ";
const std::string PidLine = std::string(1, SOH) + "PID: ";
const std::string FlagsLine = std::string(1, SOH) + "FLAGS: ";
const std::string ViaLine = std::string(1, SOH) + "Via ";
const std::string SeenByLine = "SEEN-BY: ";
const std::string PathLine = std::string(1, SOH) + "PATH: ";
const std::string IntlLine = std::string(1, SOH) + "INTL";
const std::string FmptLine = std::string(1, SOH) + "FMPT";
const std::string ToptLine = std::string(1, SOH) + "TOPT";

// The number of index records read at once when the live messages are counted, so the buffer stays
// the same size however large the index is.
constexpr uint32_t IndexChunkRecords = 1024;

struct AttributeMapping {
  uint32_t Generic;
  uint32_t JamBit;
};

constexpr std::array<AttributeMapping, 13> AttributeMap = {{
    {PrivateAttr, JamAttrPrivate},
    {CrashAttr, JamAttrCrash},
    {ReceivedAttr, JamAttrRead},
    {SentAttr, JamAttrSent},
    {FileAttachedAttr, JamAttrFileAttach},
    {InTransitAttr, JamAttrInTransit},
    {OrphanAttr, JamAttrOrphan},
    {KillSentAttr, JamAttrKillSent},
    {LocalAttr, JamAttrLocal},
    {HoldAttr, JamAttrHold},
    {FileRequestAttr, JamAttrFileRequest},
    {ReceiptRequestAttr, JamAttrReceiptRequest},
    {AuditRequestAttr, JamAttrConfirmRequest},
}};
// A copy sets all the bits in one pass, which needs each to be its own.
static_assert([] {
  uint32_t seen = 0;
  for (const AttributeMapping& mapping : AttributeMap) {
    if ((seen & mapping.JamBit) != 0) return false;
    seen |= mapping.JamBit;
  }
  return true;
}());

// Makes the path ready for an extension: "echo" and "echo." both become "echo.", and HeaderName
// turns that into "echo.JHR".
std::string WithDot(const std::string& path) {
  if (!path.empty() && path.back() == '.') return path;
  return path + ".";
}

std::string HeaderName(const std::string& basePath) { return basePath + "JHR"; }
std::string IndexName(const std::string& basePath) { return basePath + "JDX"; }
std::string TextName(const std::string& basePath) { return basePath + "JDT"; }
std::string LastReadName(const std::string& basePath) { return basePath + "JLR"; }

// A stream can be there and still have failed, so both the pointer and its status count.
bool Opened(const std::unique_ptr<DataStream>& stream) {
  return stream != nullptr && stream->Status == StreamOk;
}

void SetMaskBit(uint32_t& word, uint32_t bit, bool on) {
  if (on) {
    word |= bit;
  } else {
    word &= ~bit;
  }
}

// Addressing lines are rebuilt from the address subfields, so stored copies
// of them give way.
// Most lines differ from a prefix in its second byte already (the first of
// most is SOH), which spares the comparison.
bool HasPrefix(std::string_view line, const std::string& prefix) {
  return line.size() >= prefix.size() && line[1] == prefix[1] && line.starts_with(prefix);
}

bool IsAddressingLine(std::string_view line) {
  return HasPrefix(line, IntlLine) || HasPrefix(line, FmptLine) || HasPrefix(line, ToptLine);
}

// A name or a subject as the header fields hold it, from subfield data of
// any length: its first 255 bytes.
std::string_view HeaderFieldText(std::string_view data) {
  return data.substr(0, std::min(data.size(), MaxStringLength));
}

// A text into a string that keeps its room, as the names of a walk are
// copied from load to load: of the same length mostly, so that nothing but
// the bytes is written, without assign's care for a text inside its target.
void CopyIntoRoom(std::string_view text, std::string& into) {
  into.resize(text.size());
  if (!text.empty()) std::memcpy(into.data(), text.data(), text.size());
}

// Why an index record's offset, which is no place for a message header in
// a .JHR of headerSize bytes, is none: the words behind the offset.
std::string HeaderPlaceDamage(uint32_t offset, int32_t headerSize, const std::string& headerName) {
  if (offset < JamBaseHeaderSize) return ", inside the base header of " + headerName;
  if (offset >= static_cast<uint32_t>(headerSize)) return " beyond the end of " + headerName;
  return ", too near the end of " + headerName + " for a message header";
}

// A view into the subfield area, which stays as it is while a text is built.
}  // namespace

JamBase::JamBase() : HeaderBuf(JamMessageHeaderSize + SubfieldAreaSize, 0) {
  // A header holds a handful of subfields.
  Subfields.reserve(16);
  JoinedLine.reserve(MaxStringLength + 16);
}

JamBase::~JamBase() {
  ReleaseMessage();
  CloseArea();
}

void JamBase::SyncFiles() {
  for (DataStream* stream :
       {IndexFile.get(), TextFile.get(), HeaderFile.get(), LastReadFile.get()}) {
    if (stream == nullptr) continue;
    stream->ClearError();
    stream->Flush();
  }
  FilesInSync = true;
}

void JamBase::SyncFilesWhenDue() {
  if (FilesInSync && StreamsOk()) return;
  SyncFiles();
}

bool JamBase::StreamsOk() {
  return Opened(IndexFile) && Opened(TextFile) && Opened(HeaderFile) && Opened(LastReadFile);
}

void JamBase::CloseStreams() {
  KnownIndexPos = -1;
  FilesInSync = false;
  KnownHeaderPos = -1;
  TextFile.reset();
  IndexFile.reset();
  HeaderFile.reset();
  LastReadFile.reset();
}

uint8_t* JamBase::SubfieldArea() { return HeaderBuf.data() + JamMessageHeaderSize; }

// Counts whole records on disk: an index of two and a half records gives 2, and an unreadable size
// gives 0. Records waiting in PendingIndex are not included, so callers that need them add them.
int32_t JamBase::IndexRecords() {
  if (IndexFile == nullptr) return 0;
  int32_t size = IndexFile->Size();
  return size < 0 ? 0 : size / static_cast<int32_t>(JamIndexRecordSize);
}

// The last-read file is not asked for, since a base without one can still be opened.
bool JamBase::AreaExists(const std::string& path) {
  std::string basePath = WithDot(path);
  return PathExists(HeaderName(basePath)) && PathExists(IndexName(basePath)) &&
         PathExists(TextName(basePath));
}

// Gives the reason of the first failed stream in this order and None when no open stream has
// failed. Call it before ClearError, which would hide the failure.
FailureReason JamBase::StreamsReason() const {
  for (const std::unique_ptr<DataStream>* file :
       {&HeaderFile, &IndexFile, &TextFile, &LastReadFile}) {
    if (*file != nullptr && (*file)->Status != StreamOk) return (*file)->Reason;
  }
  return FailureReason{};
}

std::vector<std::string> JamBase::AreaFiles(const std::string& path) {
  const std::string basePath = WithDot(path);
  return {HeaderName(basePath), IndexName(basePath), TextName(basePath)};
}

bool JamBase::SurveyIndex(int32_t& live) {
  live = 0;
  // A size that cannot be read is no empty index: the count would be wrong.
  const int32_t indexSize = IndexFile->Size();
  const int32_t headerSize = HeaderFile->Size();
  if (indexSize < 0 || headerSize < 0) return false;
  const int32_t records = indexSize / static_cast<int32_t>(JamIndexRecordSize);
  // The last offset at which a whole message header fits.
  const int64_t lastHeader = int64_t{headerSize} - JamMessageHeaderSize;
  std::vector<uint8_t> chunk(IndexChunkRecords * JamIndexRecordSize);
  IndexFile->Seek(0);
  for (int32_t done = 0; done < records;) {
    uint32_t count = std::min<uint32_t>(IndexChunkRecords, static_cast<uint32_t>(records - done));
    IndexFile->Read(chunk.data(), count * JamIndexRecordSize);
    if (IndexFile->Status != StreamOk) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const auto offset =
          static_cast<uint32_t>(DecodeIndexRecord(chunk.data() + i * JamIndexRecordSize).HdrOffset);
      if (offset == JamKilledOffset) continue;
      ++live;
      if (Damage.empty() && (offset < JamBaseHeaderSize || offset > lastHeader)) {
        Damage = "record " + std::to_string(done + i + 1) + " of " + IndexName(BasePath) +
                 " names offset " + std::to_string(offset) +
                 HeaderPlaceDamage(offset, headerSize, HeaderName(BasePath));
      }
    }
    done += static_cast<int32_t>(count);
  }
  return true;
}

bool JamBase::OpenArea(const std::string& path) {
  if (HeaderFile != nullptr) CloseArea();
  BasePath = WithDot(path);
  const std::array<std::pair<std::string, int32_t>, 3> required = {{
      {HeaderName(BasePath), JamNoHeaderFile},
      {IndexName(BasePath), JamNoIndexFile},
      {TextName(BasePath), JamNoTextFile},
  }};
  Reason = FailureReason{};
  Damage.clear();
  for (const auto& [name, code] : required) {
    if (!PathExists(name)) {
      Status = code;
      Reason = FailureOf(FailureKind::NoSuchFile);
      BasePath.clear();
      return false;
    }
  }
  CloseStreams();
  const uint32_t mode = ModeReadWrite | ShareDenyWrite;
  HeaderFile = OpenFileStream(HeaderName(BasePath), mode);
  KnownIndexPos = -1;
  if (Opened(HeaderFile)) IndexFile = OpenFileStream(IndexName(BasePath), mode);
  if (Opened(IndexFile)) TextFile = OpenFileStream(TextName(BasePath), mode);
  const auto fail = [&](int32_t status, const FailureReason& reason) {
    Status = status;
    Reason = reason;
    CloseStreams();
    BasePath.clear();
    return false;
  };
  if (!Opened(TextFile)) {
    const std::unique_ptr<DataStream>& failed = !Opened(HeaderFile)  ? HeaderFile
                                                : !Opened(IndexFile) ? IndexFile
                                                                     : TextFile;
    return fail(!Opened(HeaderFile)  ? JamHeaderFileOpenFailed
                : !Opened(IndexFile) ? JamIndexFileOpenFailed
                                     : JamTextFileOpenFailed,
                failed != nullptr ? failed->Reason : FailureOf(FailureKind::System));
  }
  // A creation cut short after making the files but before its base header
  // was whole leaves empty files and at most part of that header, which
  // would otherwise never open again and block the area for good: no
  // message can be in them, so that creation is finished here.
  const int32_t headerSize = HeaderFile->Size();
  if (headerSize >= 0 && headerSize < static_cast<int32_t>(JamBaseHeaderSize) &&
      IndexFile->Size() == 0 && TextFile->Size() == 0 && !WriteNewBaseHeader()) {
    const FailureReason reason = StreamsReason();
    HeaderFile->ClearError();
    HeaderFile->Seek(0);
    HeaderFile->Truncate();
    return fail(JamReadFailed, reason);
  }
  // Cut inside the base header: no reader takes it for a base, and one
  // written over it could lose the messages the index still names.
  const int32_t headerRoom = HeaderFile->Size();
  if (HeaderFile->Status == StreamOk && headerRoom >= 0 &&
      headerRoom < static_cast<int32_t>(JamBaseHeaderSize)) {
    Damage = HeaderName(BasePath) + " holds " + std::to_string(headerRoom) +
             " bytes, fewer than its " + std::to_string(JamBaseHeaderSize) + "-byte base header";
    return fail(JamDamagedBase, FailureReason{});
  }
  std::array<uint8_t, JamBaseHeaderSize> bytes{};
  HeaderFile->Seek(0);
  HeaderFile->Read(bytes.data(), JamBaseHeaderSize);
  int32_t live = 0;
  if (HeaderFile->Status != StreamOk || !SurveyIndex(live)) {
    return fail(JamReadFailed,
                HeaderFile->Status != StreamOk ? HeaderFile->Reason : IndexFile->Reason);
  }
  BaseHeader = DecodeBaseHeader(bytes.data());
  EncodeBaseHeader(BaseHeader, StoredBaseHeader.data());
  const std::string header = "the base header of " + HeaderName(BasePath);
  const int64_t lastNumber = int64_t{BaseHeader.BaseMsgNum} + IndexRecords() - 1;
  if (BaseHeader.Signature != JamSignature) {
    Damage = header + " has no JAM signature";
  } else if (BaseHeader.BaseMsgNum < 0 || lastNumber > INT32_MAX) {
    Damage = header + " numbers the messages from " + std::to_string(BaseHeader.BaseMsgNum) +
             ", which leaves the " + std::to_string(IndexRecords()) + " records of " +
             IndexName(BasePath) + " no numbers";
  }
  // Refused before anything is made or written, .JLR included.
  if (!Damage.empty() && RefuseDamaged) return fail(JamDamagedBase, FailureReason{});
  // Other programs make .JLR only when they first store a last-read
  // record, so a missing one is made here as one that cannot be opened.
  const std::string lastReadName = LastReadName(BasePath);
  if (PathExists(lastReadName)) LastReadFile = OpenFileStream(lastReadName, ModeReadWrite);
  if (!Opened(LastReadFile)) LastReadFile = OpenFileStream(lastReadName, ModeCreate);
  if (!Opened(LastReadFile)) {
    return fail(JamLastReadFileFailed,
                LastReadFile != nullptr ? LastReadFile->Reason : FailureOf(FailureKind::System));
  }
  // The count is corrected, never the numbers: close writes it back.
  BaseHeader.ActiveMsgs = live;
  IsOpen = true;
  return true;
}

bool JamBase::CreateArea(const std::string& path) {
  if (HeaderFile != nullptr) CloseArea();
  BasePath = WithDot(path);
  MakePath(DirectoryPart(path));
  const std::array<std::pair<std::string, int32_t>, 4> files = {{
      {HeaderName(BasePath), JamHeaderFileCreateFailed},
      {IndexName(BasePath), JamIndexFileCreateFailed},
      {TextName(BasePath), JamTextFileCreateFailed},
      {LastReadName(BasePath), JamLastReadFileFailed},
  }};
  Reason = FailureReason{};
  CloseStreams();
  std::array<std::unique_ptr<DataStream>*, 4> streams = {&HeaderFile, &IndexFile, &TextFile,
                                                         &LastReadFile};
  // Which of the files this call made, and so removes again when it fails.
  std::array<bool, 4> madeHere{};
  size_t made = 0;
  for (; made < files.size(); ++made) {
    // The three main files must be new, or empty ones that a creation cut
    // short between the files left, taken over once held (so nobody is
    // making them now): what another program wrote is never cut.
    const bool isNew = made == 3 || !PathExists(files[made].first);
    const uint32_t kind = made == 3 ? ModeCreate : isNew ? ModeCreateNew : ModeReadWrite;
    *streams[made] = OpenFileStream(files[made].first, kind | ShareDenyWrite);
    if (!Opened(*streams[made])) break;
    madeHere[made] = isNew;
    if (!isNew && (*streams[made])->Size() != 0) {
      streams[made]->reset();
      Status = JamPartOfBaseExists;
      Reason = FailureOf(FailureKind::AlreadyExists);
      CloseStreams();
      for (size_t i = 0; i < made; ++i) {
        if (madeHere[i]) DeleteFile(files[i].first);
      }
      BasePath.clear();
      return false;
    }
  }
  if (made == files.size()) {
    SyncFiles();
    if (WriteNewBaseHeader() && StreamsOk()) {
      SyncFiles();
      IsOpen = true;
      return true;
    }
    Status = JamHeaderFileCreateFailed;
  } else {
    Status = files[made].second;
    const std::unique_ptr<DataStream>& failed = *streams[made];
    Reason = failed != nullptr ? failed->Reason : FailureOf(FailureKind::System);
  }
  // Only the files made by this call are removed: a half-made base would
  // stop every later create.
  CloseStreams();
  for (size_t i = 0; i < made; ++i) {
    if (madeHere[i]) DeleteFile(files[i].first);
  }
  BasePath.clear();
  return false;
}

bool JamBase::WriteNewBaseHeader() {
  BaseHeader = JamBaseHeader{};
  BaseHeader.Signature = JamSignature;
  MsgDateTime now;
  CurrentDateTime(now);
  BaseHeader.DateCreated = static_cast<uint32_t>(DateTimeToUnix(now));
  BaseHeader.PasswordCrc = 0xFFFFFFFF;
  BaseHeader.BaseMsgNum = 1;
  EncodeBaseHeader(BaseHeader, StoredBaseHeader.data());
  FilesInSync = false;
  KnownHeaderPos = -1;
  HeaderFile->Seek(0);
  HeaderFile->Write(StoredBaseHeader.data(), JamBaseHeaderSize);
  HeaderFile->Flush();
  return Opened(HeaderFile);
}

void JamBase::CloseArea() {
  if (HeaderFile == nullptr || IndexFile == nullptr || TextFile == nullptr ||
      LastReadFile == nullptr) {
    return;
  }
  if (!PendingIndex.empty()) JamBase::Commit();
  SyncFiles();
  FilesInSync = false;
  KnownHeaderPos = -1;
  std::array<uint8_t, JamBaseHeaderSize> bytes{};
  EncodeBaseHeader(BaseHeader, bytes.data());
  if (bytes != StoredBaseHeader) {
    HeaderFile->Seek(0);
    HeaderFile->Write(bytes.data(), JamBaseHeaderSize);
    HeaderFile->Flush();
    StoredBaseHeader = bytes;
  }
  IndexFile->Flush();
  TextFile->Flush();
  LastReadFile->Flush();
  if (!StreamsOk()) Status = JamWriteFailed;
  CloseStreams();
  BasePath.clear();
  IsOpen = false;
}

bool JamBase::MessageExists(int32_t number) {
  if (IndexFile == nullptr) return false;
  // A failure left behind by an earlier write must not end a walk early.
  if (IndexFile->Status != StreamOk) IndexFile->ClearError();
  int64_t k = int64_t{number} - BaseHeader.BaseMsgNum;
  if (k < 0 || k >= IndexRecords()) return false;
  if (!KnowIndexRecord(static_cast<int32_t>(k))) return false;
  return KnownIndex.HdrOffset != static_cast<int32_t>(JamKilledOffset);
}

bool JamBase::KnowIndexRecord(int32_t record) {
  const int32_t position = record * static_cast<int32_t>(JamIndexRecordSize);
  if (KnownIndexPos == position) return true;
  // The records ahead come with it, in one read: a walk asks for each in
  // turn. They are taken only while KnownIndexPos shows that nothing wrote
  // .JDX or changed its stream since they were read.
  const int64_t ahead = int64_t{position} - IndexAheadPos;
  if (KnownIndexPos < 0 || IndexAheadPos < 0 || ahead < 0 ||
      ahead + JamIndexRecordSize > IndexAheadBytes) {
    KnownIndexPos = -1;
    IndexAheadPos = -1;
    auto count = static_cast<uint32_t>(
        std::clamp<int64_t>(int64_t{IndexRecords()} - record, 1, IndexAheadRecords));
    IndexAhead.resize(size_t{IndexAheadRecords} * JamIndexRecordSize);
    IndexFile->Seek(position);
    IndexFile->Read(IndexAhead.data(), count * JamIndexRecordSize);
    if (IndexFile->Status != StreamOk) {
      // The record alone, as if none were read ahead: its own failure is
      // the one to report.
      IndexFile->ClearError();
      IndexFile->Seek(position);
      if (IndexFile->Status != StreamOk) return false;
      IndexFile->Read(IndexAhead.data(), JamIndexRecordSize);
      if (IndexFile->Status != StreamOk) return false;
      count = 1;
    }
    IndexAheadPos = position;
    IndexAheadBytes = count * JamIndexRecordSize;
  }
  KnownIndex = DecodeIndexRecord(IndexAhead.data() + (position - IndexAheadPos));
  KnownIndexPos = position;
  return true;
}

int32_t JamBase::CurrentNumber() { return CurrentNum; }

// The shared walk, with this base's own HighestNumber and MessageExists
// asked at every step as there.
void JamBase::StepForward() {
  if (CurrentNum < BaseHeader.BaseMsgNum)
    CurrentNum = std::max<int32_t>(BaseHeader.BaseMsgNum, 1) - 1;
  for (;;) {
    if (CurrentNum >= JamBase::HighestNumber()) {
      CurrentNum = 0;
      return;
    }
    ++CurrentNum;
    if (JamBase::MessageExists(CurrentNum)) return;
  }
}

// Goes down over killed messages to the nearest live one. Position 0 means that there is none
// before the starting point.
void JamBase::StepBack() {
  for (;;) {
    if (CurrentNum <= 1 || CurrentNum <= BaseHeader.BaseMsgNum) {
      CurrentNum = 0;
      return;
    }
    --CurrentNum;
    if (MessageExists(CurrentNum)) return;
  }
}

int32_t JamBase::SavePosition() { return CurrentNum; }

void JamBase::RestorePosition(int32_t position) { CurrentNum = position; }

// Counts the waiting records too: base number 1 with 10 records on disk and 3 pending gives 13. An
// empty base that starts at 1 gives 0. The last message may be a killed one, as its record still
// holds its number.
int32_t JamBase::HighestNumber() {
  int64_t highest = int64_t{BaseHeader.BaseMsgNum} + IndexRecords() +
                    static_cast<int64_t>(PendingIndex.size()) - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(highest, 0, INT32_MAX));
}

// The count is kept in memory: a save of a new message raises it, a kill lowers it, and a failed
// commit takes its batch off again.
int32_t JamBase::MessageCount() { return BaseHeader.ActiveMsgs; }

bool JamBase::ReleaseMessage() {
  if (Text == nullptr) return false;
  KeepTextRoom();
  return true;
}

bool JamBase::LoadMessage() { return Load(LoadedPart::WholeText); }

bool JamBase::LoadHeader() { return Load(LoadedPart::ControlLines); }

bool JamBase::LoadFields() { return Load(LoadedPart::Fields); }

// A load of the fields alone has its kludges still among the subfields it
// read: no line of the text is needed.
Charset JamBase::NamesCharset() {
  if (Text != nullptr) return MessageBase::NamesCharset();
  uint32_t position = 0;
  JamSubfield head;
  std::string_view data;
  // The first kludge that names a character set decides; without one the default below applies.
  while (ReadSubfieldAt(SubfieldArea(), SubfieldBytes, position, head, data)) {
    Charset charset = Charset::Cp866;
    if (head.LoId == SubKludge && CharsetOfControlLine(data, charset)) return charset;
  }
  return Charset::Cp866;
}

bool JamBase::ReadHeaderAt(int32_t offset) {
  // The header read last, still as it was read: its fixed fields are
  // decoded again, as a caller may have changed them since.
  if (offset == KnownHeaderPos && HeaderFile->Status == StreamOk) {
    Header = DecodeMessageHeader(HeaderBuf.data());
    return true;
  }
  KnownHeaderPos = -1;
  int32_t fileSize = HeaderFile->Size();
  if (fileSize < 0) {
    Status = JamReadFailed;
    Reason = StreamsReason();
    return false;
  }
  if (offset < static_cast<int32_t>(JamBaseHeaderSize) ||
      offset > fileSize - static_cast<int32_t>(JamMessageHeaderSize)) {
    Status = JamBadHeaderOffset;
    return false;
  }
  uint32_t readBytes =
      std::min<uint32_t>(static_cast<uint32_t>(fileSize - offset), HeaderReadLimit);
  // The fixed header tells how much of the subfield area to read, and
  // nothing reads that area past SubfieldBytes. The subfields of the header
  // before, and a little more, come in the same read: the headers of a walk
  // are mostly of one size. A read of bytes behind the header that failed
  // is no failure of the header, which is then read alone.
  uint32_t have = 0;
  if (HeaderFile->Status == StreamOk) {
    const uint64_t guess = uint64_t{JamMessageHeaderSize} + SubfieldBytes + SubfieldSlack;
    have = static_cast<uint32_t>(std::min<uint64_t>({readBytes, guess, HeaderBuf.size()}));
    HeaderFile->Seek(offset);
    HeaderFile->Read(HeaderBuf.data(), have);
    if (HeaderFile->Status != StreamOk) {
      HeaderFile->ClearError();
      have = 0;
    }
  }
  if (have == 0) {
    HeaderFile->Seek(offset);
    HeaderFile->Read(HeaderBuf.data(), JamMessageHeaderSize);
    have = JamMessageHeaderSize;
  }
  if (HeaderFile->Status != StreamOk) {
    Status = JamReadFailed;
    Reason = StreamsReason();
    return false;
  }
  Header = DecodeMessageHeader(HeaderBuf.data());
  if (Header.Signature != JamSignature) {
    Status = JamBadHeaderOffset;
    return false;
  }
  // SubfieldLen is bounded by the bytes read: a damaged one makes the area
  // no larger than MaxSubfieldAreaSize, and reads nothing past the file.
  SubfieldBytes = std::min(Header.SubfieldLen, readBytes - JamMessageHeaderSize);
  if (HeaderBuf.size() < JamMessageHeaderSize + SubfieldBytes) {
    HeaderBuf.resize(JamMessageHeaderSize + SubfieldBytes);
  }
  if (JamMessageHeaderSize + SubfieldBytes > have) {
    HeaderFile->Seek(offset + static_cast<int32_t>(have));
    HeaderFile->Read(HeaderBuf.data() + have, JamMessageHeaderSize + SubfieldBytes - have);
  }
  if (HeaderFile->Status != StreamOk) {
    Status = JamReadFailed;
    Reason = StreamsReason();
    return false;
  }
  KnownHeaderPos = offset;
  return true;
}

std::string JamBase::HeaderFault(int32_t record) {
  const auto offset = static_cast<uint32_t>(IndexRec.HdrOffset);
  const std::string headerName = HeaderName(BasePath);
  const int32_t headerSize = HeaderFile->Size();
  if (headerSize >= 0 && offset >= JamBaseHeaderSize &&
      int64_t{offset} <= int64_t{headerSize} - JamMessageHeaderSize) {
    return "the header at offset " + std::to_string(offset) + " of " + headerName +
           " has no header signature";
  }
  return "record " + std::to_string(record + 1) + " of " + IndexName(BasePath) + " names offset " +
         std::to_string(offset) + HeaderPlaceDamage(offset, headerSize, headerName);
}

bool JamBase::Load(LoadedPart part) {
  if (Text != nullptr) ReleaseMessage();
  SyncFilesWhenDue();
  HeaderPos = -1;
  LoadFault.clear();
  int64_t k = int64_t{CurrentNum} - BaseHeader.BaseMsgNum;
  if (k < 0 || k >= IndexRecords()) {
    Status = JamBadHeaderOffset;
    return false;
  }
  IndexPos = static_cast<int32_t>(k * JamIndexRecordSize);
  if (!KnowIndexRecord(static_cast<int32_t>(k))) {
    Status = JamReadFailed;
    Reason = StreamsReason();
    return false;
  }
  IndexRec = KnownIndex;
  if (!ReadHeaderAt(IndexRec.HdrOffset)) {
    // What is wrong lies in the base's bytes: the next load finds it again.
    if (Status == JamBadHeaderOffset) {
      Reason = FailureReason{};
      LoadFault = HeaderFault(static_cast<int32_t>(k));
    }
    return false;
  }
  int32_t textFileSize = TextFile->Size();
  if (textFileSize < 0) {
    Status = JamReadFailed;
    Reason = StreamsReason();
    return false;
  }
  if (Header.TxtOffset < 0 || Header.TxtOffset > textFileSize) {
    Status = JamBadTextOffset;
    Reason = FailureReason{};
    LoadFault = "the header at offset " + std::to_string(IndexRec.HdrOffset) + " of " +
                HeaderName(BasePath) + " puts its text at offset " +
                std::to_string(Header.TxtOffset) + ", outside " + TextName(BasePath);
    return false;
  }
  // A text said to run beyond .JDT ends with the file.
  uint32_t textLength =
      std::min(Header.TxtLen, static_cast<uint32_t>(textFileSize - Header.TxtOffset));
  if (part == LoadedPart::Fields) {
    ReadFields();
  } else {
    BuildText(part, textLength);
  }
  if (part == LoadedPart::WholeText && TextFile->Status != StreamOk) {
    KeepTextRoom();
    Status = JamReadFailed;
    Reason = StreamsReason();
    return false;
  }
  HeaderPos = IndexRec.HdrOffset;
  return true;
}

void JamBase::ReadFields() {
  ClearAddress(OrigAddr);
  ClearAddress(DestAddr);
  // Each text is copied once, from the last subfield that gives it, and the
  // heads are decoded here: a walk comes past every subfield of every
  // message, and the addresses and lines wait for a load of the text.
  std::string_view from;
  std::string_view to;
  std::string_view subject;
  const uint8_t* area = SubfieldArea();
  const uint32_t used = SubfieldBytes;
  uint32_t position = 0;
  while (used - position >= JamSubfieldHeadSize) {
    const uint16_t kind = DecodeFixed16(area + position);
    const uint32_t length = DecodeFixed32(area + position + 4);
    const uint32_t start = position + JamSubfieldHeadSize;
    // A subfield reaching beyond the bytes read ends them, as in the text.
    if (length > used - start) break;
    const std::string_view data(reinterpret_cast<const char*>(area + start), length);
    position = start + length;
    switch (kind) {
      case SubSenderName:
        from = data;
        break;
      case SubReceiverName:
        to = data;
        break;
      case SubSubject:
        subject = data;
        break;
      case SubEnclosedFile:
        if (TestAttribute(FileAttachedAttr)) subject = data;
        break;
      case SubEnclosedFileRequest:
        if (TestAttribute(FileRequestAttr)) subject = data;
        break;
      default:
        break;
    }
  }
  CopyIntoRoom(HeaderFieldText(from), FromName);
  CopyIntoRoom(HeaderFieldText(to), ToName);
  CopyIntoRoom(HeaderFieldText(subject), SubjectText);
}

void JamBase::BuildText(LoadedPart part, uint32_t textLength) {
  ClearAddress(OrigAddr);
  ClearAddress(DestAddr);
  FromName.clear();
  ToName.clear();
  SubjectText.clear();
  // Views into HeaderBuf, in room kept from load to load.
  std::vector<LoadedSubfield>& subfields = Subfields;
  subfields.clear();
  uint32_t position = 0;
  JamSubfield head;
  for (;;) {
    LoadedSubfield sub;
    if (!ReadSubfieldAt(SubfieldArea(), SubfieldBytes, position, head, sub.Data)) break;
    sub.Kind = head.LoId;
    subfields.push_back(sub);
    switch (sub.Kind) {
      case SubOrigAddress:
        ParseAddressOnce(sub.Data, OrigAddr, ParsedOrig);
        break;
      case SubDestAddress:
        ParseAddressOnce(sub.Data, DestAddr, ParsedDest);
        break;
      case SubSenderName:
        FromName = HeaderFieldText(sub.Data);
        break;
      case SubReceiverName:
        ToName = HeaderFieldText(sub.Data);
        break;
      case SubSubject:
        SubjectText = HeaderFieldText(sub.Data);
        break;
      case SubEnclosedFile:
        if (TestAttribute(FileAttachedAttr)) SubjectText = HeaderFieldText(sub.Data);
        break;
      case SubEnclosedFileRequest:
        if (TestAttribute(FileRequestAttr)) SubjectText = HeaderFieldText(sub.Data);
        break;
      default:
        break;
    }
  }
  bool rebuildAddressing = TestModeFlags(NetmailMode) && (OrigAddr.Zone != 0 || DestAddr.Zone != 0);
  Text = TextRoom();
  // The lines go into one buffer, kept with the area, and into the text in
  // one write for each run of them: a string and a write per line cost more
  // than the line itself. Each line as WriteLine writes it: up to a zero
  // byte, then CR.
  std::string& lines = JoinedLine;
  lines.clear();
  const auto endLine = [&](size_t start) {
    const size_t zero = lines.find('\0', start);
    if (zero != std::string::npos) lines.resize(zero);
    lines += '\r';
  };
  const auto addLine = [&](std::string_view lead, std::string_view data) {
    const size_t start = lines.size();
    lines += lead;
    lines += data;
    endLine(start);
  };
  const auto writeLines = [&] {
    if (!lines.empty()) Text->Write(lines.data(), static_cast<uint32_t>(lines.size()));
    lines.clear();
  };
  for (const LoadedSubfield& sub : subfields) {
    switch (sub.Kind) {
      case SubMsgId:
        addLine(MsgIdLine, sub.Data);
        break;
      case SubReplyId:
        addLine(ReplyLine, sub.Data);
        break;
      case SubPid:
        addLine(PidLine, sub.Data);
        break;
      case SubKludge: {
        const size_t start = lines.size();
        lines += SOH;
        lines += sub.Data;
        if (rebuildAddressing && IsAddressingLine(std::string_view(lines).substr(start))) {
          lines.resize(start);
        } else {
          endLine(start);
        }
        break;
      }
      case SubFlags:
        addLine(FlagsLine, sub.Data);
        break;
      default:
        break;
    }
  }
  if (rebuildAddressing) {
    // An address without its subfield is taken from the lines written so far.
    FidoAddress orig = OrigAddr;
    FidoAddress dest = DestAddr;
    if (orig.Zone == 0 || dest.Zone == 0) {
      writeLines();
      int32_t end = TextPosition();
      if (orig.Zone == 0) OrigAddressFromText(orig);
      if (dest.Zone == 0) DestAddressFromText(dest);
      SeekText(end);
    }
    // The lines of the addresses of the message before serve again when
    // they are the same.
    const bool withFmpt = OrigAddr.Zone != 0 && orig.Point != 0;
    const bool withTopt = DestAddr.Zone != 0 && dest.Point != 0;
    AddressingLines& built = BuiltAddressing;
    if (!built.Known || built.Orig != orig || built.Dest != dest || built.WithFmpt != withFmpt ||
        built.WithTopt != withTopt) {
      std::string& block = built.Lines;
      block.clear();
      char address[AddressTextRoom];
      block += IntlLine;
      block += ' ';
      block.append(address, FormatAddress3DAt(address, dest));
      block += ' ';
      block.append(address, FormatAddress3DAt(address, orig));
      block += '\r';
      const auto addPointLine = [&](const std::string& prefix, int16_t point) {
        block += prefix;
        block += ' ';
        block.append(address, std::to_chars(address, address + sizeof address, point).ptr);
        block += '\r';
      };
      if (withFmpt) addPointLine(FmptLine, orig.Point);
      if (withTopt) addPointLine(ToptLine, dest.Point);
      built.Orig = orig;
      built.Dest = dest;
      built.WithFmpt = withFmpt;
      built.WithTopt = withTopt;
      built.Known = true;
    }
    lines += built.Lines;
  }
  writeLines();
  if (part == LoadedPart::WholeText) {
    TextFile->Seek(Header.TxtOffset);
    Text->CopyFrom(*TextFile, textLength);
    for (const LoadedSubfield& sub : subfields) {
      if (sub.Kind == SubTrace) addLine(ViaLine, sub.Data);
    }
    for (const LoadedSubfield& sub : subfields) {
      if (sub.Kind == SubSeenBy) addLine(SeenByLine, sub.Data);
    }
    for (const LoadedSubfield& sub : subfields) {
      if (sub.Kind == SubPath) addLine(PathLine, sub.Data);
    }
    writeLines();
  }
  Text->Seek(0);
}

void JamBase::ParseAddressOnce(std::string_view text, FidoAddress& addr, AddressText& last) {
  // Only a parse into a cleared address answers the same for the same text.
  if (addr != NullAddress) {
    ParseAddress(text, addr);
    return;
  }
  if (!last.Known || last.Text != text) {
    last.Known = false;
    last.Text.assign(text);
    ClearAddress(last.Address);
    ParseAddress(text, last.Address);
    last.Known = true;
  }
  addr = last.Address;
}

std::string_view JamBase::AddressText4D(const FidoAddress& addr, AddressText& last) {
  if (!last.Known || last.Address != addr) {
    char address[AddressTextRoom];
    last.Text.assign(address, FormatAddress4DAt(address, addr));
    last.Address = addr;
    last.Known = true;
  }
  return last.Text;
}

// n counts from 1, so 0 finds nothing. data is handed to the reads on the way to the wanted
// subfield as well, so it is meaningful only when the result is true.
bool JamBase::GetSubfield(uint32_t n, uint32_t& kind, std::string& data) {
  uint32_t position = 0;
  JamSubfield head;
  for (uint32_t count = 1; ReadSubfieldAt(SubfieldArea(), SubfieldBytes, position, head, data);
       ++count) {
    if (count == n) {
      kind = head.LoId;
      return true;
    }
  }
  return false;
}

bool JamBase::AddSubfield(uint32_t kind, std::string_view text) {
  KnownHeaderPos = -1;
  const uint64_t needed = uint64_t{SubfieldBytes} + JamSubfieldHeadSize + text.size();
  if (needed > MaxSubfieldAreaSize) return false;
  if (HeaderBuf.size() < JamMessageHeaderSize + needed) {
    // Twice the room at least, so a header of many subfields grows it a few
    // times only.
    HeaderBuf.resize(std::min<uint64_t>(
        std::max<uint64_t>(JamMessageHeaderSize + needed, HeaderBuf.size() * 2), HeaderReadLimit));
  }
  const auto room = static_cast<uint32_t>(HeaderBuf.size() - JamMessageHeaderSize);
  return AppendSubfield(SubfieldArea(), room, SubfieldBytes, static_cast<uint16_t>(kind), text);
}

std::string JamBase::GetFromName() { return FromName; }

std::string JamBase::GetToName() { return ToName; }

std::string JamBase::GetSubject() { return SubjectText; }

void JamBase::GetHeaderTexts(std::string& fromName, std::string& toName, std::string& subject) {
  CopyIntoRoom(FromName, fromName);
  CopyIntoRoom(ToName, toName);
  CopyIntoRoom(SubjectText, subject);
}

bool JamBase::HeaderTextViews(std::string_view& fromName, std::string_view& toName,
                              std::string_view& subject) {
  fromName = FromName;
  toName = ToName;
  subject = SubjectText;
  return true;
}

// The address comes from the control lines of the text, not from OrigAddr, so lines edited since
// the load count. LoadFields builds no text, so one of the other loads or NewMessage has to come
// first.
void JamBase::GetOrigAddress(FidoAddress& addr) {
  ClearAddress(addr);
  OrigAddressFromText(addr);
}

void JamBase::GetDestAddress(FidoAddress& addr) {
  ClearAddress(addr);
  DestAddressFromText(addr);
}

void JamBase::GetBothAddresses(FidoAddress& orig, FidoAddress& dest) {
  ClearAddress(orig);
  ClearAddress(dest);
  BothAddressesFromText(orig, dest);
}

void JamBase::SetFromName(const std::string& name) { FromName = CutText(name, MaxStringLength); }

void JamBase::SetToName(const std::string& name) { ToName = CutText(name, MaxStringLength); }

void JamBase::SetSubject(const std::string& subject) {
  SubjectText = CutText(subject, MaxStringLength);
}

// Keeps the field and the control lines in step: a save starts from the field and lets the lines
// override it, so a change to the field alone could be lost.
void JamBase::SetOrigAddress(const FidoAddress& addr, bool newId) {
  OrigAddr = addr;
  MessageBase::SetOrigAddress(addr, newId);
}

void JamBase::SetDestAddress(const FidoAddress& addr) {
  DestAddr = addr;
  MessageBase::SetDestAddress(addr);
}

// The save takes the addressing lines of the text over these.
void JamBase::SetHeaderAddresses(const FidoAddress& orig, const FidoAddress& dest) {
  OrigAddr = orig;
  DestAddr = dest;
}

// What the setters one by one do, in place: the names into the room of the
// last message, and the fifteen attributes as one change of the word (the
// JAM bits of the flags are all different, so their order does not matter).
void JamBase::SetCopiedHeader(const CopiedHeader& header) {
  OrigAddr = header.Orig;
  DestAddr = header.Dest;
  CopyIntoRoom(HeaderFieldText(header.FromName), FromName);
  CopyIntoRoom(HeaderFieldText(header.ToName), ToName);
  CopyIntoRoom(HeaderFieldText(header.Subject), SubjectText);
  JamBase::SetWrittenDate(header.Written);
  JamBase::SetArrivedDate(header.Arrived);
  uint32_t attribute = Header.Attribute;
  for (const AttributeMapping& mapping : AttributeMap) {
    SetMaskBit(attribute, mapping.JamBit, (header.Attributes & mapping.Generic) != 0);
  }
  Header.Attribute = attribute;
}

bool JamBase::MapAttribute(uint32_t attribute, uint32_t& jamBit) {
  // Every generic attribute is one bit: the JAM bit is looked up by its
  // place, as a copy asks for all fifteen of every message.
  static constexpr std::array<uint32_t, 16> ByPlace = [] {
    std::array<uint32_t, 16> places{};
    for (const AttributeMapping& mapping : AttributeMap) {
      places[static_cast<size_t>(std::countr_zero(mapping.Generic))] = mapping.JamBit;
    }
    return places;
  }();
  const uint32_t generic = attribute & 0xFFFF;
  // One bit, tested without a count of the bits (a library call where the
  // processor's count is not assumed).
  if (generic == 0 || (generic & (generic - 1)) != 0) return false;
  const uint32_t bit = ByPlace[static_cast<size_t>(std::countr_zero(generic))];
  if (bit == 0) return false;
  jamBit = bit;
  return true;
}

bool JamBase::TestAttribute(uint32_t attribute) {
  uint32_t bit = 0;
  return MapAttribute(attribute, bit) && (Header.Attribute & bit) != 0;
}

// Changes the header in memory only. SaveHeader or SaveMessage has to follow for the change to
// reach the file.
void JamBase::SetAttribute(uint32_t attribute, bool on) {
  uint32_t bit = 0;
  if (MapAttribute(attribute, bit)) SetMaskBit(Header.Attribute, bit, on);
}

void JamBase::GetWrittenDate(MsgDateTime& dt) {
  dt = MsgDateTime{};
  UnixToDateTime(static_cast<int32_t>(Header.DateWritten), dt);
}

void JamBase::GetArrivedDate(MsgDateTime& dt) {
  dt = MsgDateTime{};
  UnixToDateTime(static_cast<int32_t>(Header.DateProcessed), dt);
}

void JamBase::SetWrittenDate(const MsgDateTime& dt) {
  Header.DateWritten = static_cast<uint32_t>(DateTimeToUnix(dt));
}

void JamBase::SetArrivedDate(const MsgDateTime& dt) {
  Header.DateProcessed = static_cast<uint32_t>(DateTimeToUnix(dt));
}

bool JamBase::NewMessage() {
  if (!GroupCommit) SyncFiles();
  // One reading of the size, checked: a failed one taken for an empty index
  // would number the message 1 and overwrite that message's index record.
  const int32_t indexSize = IndexFile == nullptr ? -1 : IndexFile->Size();
  if (indexSize < 0) {
    Status = JamReadFailed;
    Reason = StreamsReason();
    return false;
  }
  const int32_t records = indexSize / static_cast<int32_t>(JamIndexRecordSize) +
                          static_cast<int32_t>(PendingIndex.size());
  // The number is BaseMsgNum + the record's place; one that a number cannot
  // hold would name another record, and the message could never be found.
  const int64_t number = int64_t{BaseHeader.BaseMsgNum} + records;
  if (number < 0 || number > INT32_MAX) {
    Status = JamNoNumberLeft;
    return false;
  }
  CurrentNum = static_cast<int32_t>(number);
  // Nothing behind the subfields a save adds is ever written: zeroing the
  // whole area for every new message cost more than the message.
  KnownHeaderPos = -1;
  std::fill_n(HeaderBuf.begin(), JamMessageHeaderSize, 0);
  SubfieldBytes = 0;
  ClearAddress(OrigAddr);
  ClearAddress(DestAddr);
  FromName.clear();
  ToName.clear();
  SubjectText.clear();
  IndexRec = JamIndexRecord{0xFFFFFFFF, 0};
  Header = JamMessageHeader{};
  Header.Signature = JamSignature;
  Header.Revision = 1;
  Header.MsgIdCrc = 0xFFFFFFFF;
  Header.ReplyCrc = 0xFFFFFFFF;
  Header.PasswordCrc = 0xFFFFFFFF;
  Header.MessageNumber = CurrentNum;
  // A partial record at the end of .JDX is no message; the new one covers it.
  IndexPos = records * static_cast<int32_t>(JamIndexRecordSize);
  HeaderPos = -1;
  Text = TextRoom();
  StampBothDatesNow();
  return true;
}

void JamBase::HoldBatchWrites() {
  FilesInSync = false;
  KnownHeaderPos = -1;
  for (DataStream* stream : {IndexFile.get(), TextFile.get(), HeaderFile.get()}) {
    if (stream != nullptr) stream->HoldWrites();
  }
}

bool JamBase::SaveMessage() {
  const bool deferred = GroupCommit;
  if (!deferred) SyncFiles();
  if (deferred) HoldBatchWrites();
  FilesInSync = false;
  KnownHeaderPos = -1;
  if (!IsOpen || Text == nullptr) {
    Status = JamNoStoredMessage;
    return false;
  }
  // The addressing lines of the text (those beginning with SOH, in text
  // order) applied to the addresses last set, as the address getters read
  // them: a copy has had them read already. Then one pass over the lines of
  // the text sorts them into subfields and the body. The lines are views
  // into the text, and so is the body: a new string per line, or per text,
  // cost more than the line.
  FidoAddress orig = OrigAddr;
  FidoAddress dest = DestAddr;
  BothAddressesFromText(orig, dest);
  if (dest == NullAddress) dest = orig;
  const std::string_view text = WholeText();

  SubfieldBytes = 0;
  Header.MsgIdCrc = 0xFFFFFFFF;
  Header.ReplyCrc = 0xFFFFFFFF;
  // Names, addresses and subject come first, so they always fit. Every line
  // goes into its subfield whole; one that would make the subfields longer
  // than MaxSubfieldAreaSize stays in the body at its place instead, so no
  // byte of the text is lost.
  AddSubfield(SubSenderName, FromName);
  AddSubfield(SubOrigAddress, AddressText4D(orig, SavedOrig));
  AddSubfield(SubReceiverName, ToName);
  AddSubfield(SubDestAddress, AddressText4D(dest, SavedDest));
  if (!SubjectText.empty()) AddSubfield(SubSubject, SubjectText);
  if (TestAttribute(FileAttachedAttr)) AddSubfield(SubEnclosedFile, SubjectText);
  if (TestAttribute(FileRequestAttr)) AddSubfield(SubEnclosedFileRequest, SubjectText);

  // The lines sorted into subfields of their own are those of MSGID,
  // REPLY, PID, FLAGS, Via, SEEN-BY and PATH.
  // The body is the lines no subfield took, each ended by one CR: most lie
  // so in the text already, one after another, and are written from there
  // as one piece; a line the text ends otherwise (a zero byte, CR LF, or
  // nothing) is a piece of its own and gets its CR as one more.
  static constexpr std::string_view EndOfLine("\r", 1);
  std::vector<std::string_view>& pieces = SavedPieces;
  pieces.clear();
  size_t bodyLength = 0;
  const auto keepInBody = [&](size_t start, size_t end) {
    const bool withCr = end < text.size() && text[end] == '\r';
    const std::string_view piece = text.substr(start, end - start + (withCr ? 1 : 0));
    if (!pieces.empty() && pieces.back().data() + pieces.back().size() == piece.data()) {
      pieces.back() = std::string_view(pieces.back().data(), pieces.back().size() + piece.size());
    } else {
      pieces.push_back(piece);
    }
    if (!withCr) pieces.push_back(EndOfLine);
    bodyLength += end - start + 1;
  };
  // Where a line goes: into a subfield (true), the body (false), or away
  // (an addressing line, also true: it leaves the body too).
  const auto storeLine = [&](std::string_view line) {
    // Only control lines and SEEN-BY lines can be subfields; the lines of
    // the body spare the comparisons.
    const bool control = line.starts_with(SOH);
    if (!control && !(!line.empty() && line[0] == SeenByLine[0] && line.starts_with(SeenByLine))) {
      return false;
    }
    // No prefix of a sorted or an addressing line begins another, so at
    // most one of them matches, and the byte behind the first byte tells
    // which one that can be (the byte behind it for two pairs).
    const std::string* prefix = nullptr;
    uint16_t kind = 0;
    bool addressing = false;
    if (line.size() >= 2) {
      const char third = line.size() > 2 ? line[2] : '\0';
      switch (line[1]) {
        case 'M':
          prefix = &MsgIdLine;
          kind = SubMsgId;
          break;
        case 'R':
          prefix = &ReplyLine;
          kind = SubReplyId;
          break;
        case 'P':
          prefix = third == PidLine[2] ? &PidLine : &PathLine;
          kind = third == PidLine[2] ? SubPid : SubPath;
          break;
        case 'F':
          prefix = third == FlagsLine[2] ? &FlagsLine : &FmptLine;
          kind = SubFlags;
          addressing = third != FlagsLine[2];
          break;
        case 'V':
          prefix = &ViaLine;
          kind = SubTrace;
          break;
        case 'E':
          prefix = &SeenByLine;
          kind = SubSeenBy;
          break;
        case 'I':
          prefix = &IntlLine;
          addressing = true;
          break;
        case 'T':
          prefix = &ToptLine;
          addressing = true;
          break;
        default:
          break;
      }
    }
    if (prefix != nullptr && HasPrefix(line, *prefix)) {
      // The addressing lines give way to the address subfields.
      if (addressing) return true;
      const std::string_view rest = line.substr(prefix->size());
      const bool stored = AddSubfield(kind, rest);
      if (stored && kind == SubMsgId) Header.MsgIdCrc = NameCrc(rest);
      if (stored && kind == SubReplyId) Header.ReplyCrc = NameCrc(rest);
      return stored;
    }
    return control && AddSubfield(SubKludge, line.substr(1));
  };
  // (An empty text has no bytes to look at: memchr is not given its null.)
  if (text.empty() || (std::memchr(text.data(), '\0', text.size()) == nullptr &&
                       std::memchr(text.data(), '\n', text.size()) == nullptr)) {
    // Every line of such a text ends with a CR but perhaps the last, and a
    // line begins at the start or behind a CR: only the lines that begin
    // with SOH or SEEN-BY are looked at, found by those bytes, and the body
    // is the runs of bytes between those that leave it. The lines between
    // are some tens of bytes each, and finding the end of every one cost
    // more than the rest of the save.
    const auto beginsLine = [&](size_t at) { return at == 0 || text[at - 1] == '\r'; };
    const auto nextControl = [&](size_t from) {
      for (size_t at = from; at < text.size(); ++at) {
        const void* found = std::memchr(text.data() + at, SOH, text.size() - at);
        if (found == nullptr) break;
        at = static_cast<size_t>(static_cast<const char*>(found) - text.data());
        if (beginsLine(at)) return at;
      }
      return std::string_view::npos;
    };
    const auto nextSeenBy = [&](size_t from) {
      for (size_t at = text.find(SeenByLine, from); at != std::string_view::npos;
           at = text.find(SeenByLine, at + 1)) {
        if (beginsLine(at)) return at;
      }
      return std::string_view::npos;
    };
    size_t runStart = 0;
    size_t control = nextControl(0);
    size_t seenBy = nextSeenBy(0);
    while (control != std::string_view::npos || seenBy != std::string_view::npos) {
      const size_t lineStart = std::min(control, seenBy);
      const size_t end = LineEndOf(text, lineStart);
      const size_t next = std::min(end + 1, text.size());
      if (storeLine(text.substr(lineStart, end - lineStart))) {
        if (lineStart > runStart) {
          pieces.push_back(text.substr(runStart, lineStart - runStart));
          bodyLength += lineStart - runStart;
        }
        runStart = next;
      }
      if (control != std::string_view::npos && control < next) control = nextControl(next);
      if (seenBy != std::string_view::npos && seenBy < next) seenBy = nextSeenBy(next);
    }
    if (runStart < text.size()) {
      pieces.push_back(text.substr(runStart));
      bodyLength += text.size() - runStart;
      if (text.back() != '\r') {
        pieces.push_back(EndOfLine);
        ++bodyLength;
      }
    }
  } else {
    size_t start = 0;
    while (start < text.size()) {
      const size_t lineStart = start;
      const size_t end = LineEndOf(text, start);
      const std::string_view line = text.substr(start, end - start);
      start = end + 1;
      if (start < text.size() && text[start] == '\n') ++start;
      if (!storeLine(line)) keepInBody(lineStart, end);
    }
  }
  Text->Seek(0);

  SetMaskBit(Header.Attribute, JamAttrTypeEcho, TestModeFlags(EchomailMode));
  SetMaskBit(Header.Attribute, JamAttrTypeNet, TestModeFlags(NetmailMode));
  SetMaskBit(Header.Attribute, JamAttrTypeLocal, TestModeFlags(LocalMode));

  int32_t headerFileSize = HeaderFile->Size();
  int32_t textFileSize = TextFile->Size();
  int32_t indexFileSize = IndexFile->Size();
  if (!StreamsOk() || headerFileSize < 0 || textFileSize < 0 ||
      bodyLength > static_cast<size_t>(INT32_MAX - textFileSize)) {
    Status = JamWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  bool newRecord =
      IndexPos >= indexFileSize - indexFileSize % static_cast<int32_t>(JamIndexRecordSize);
  NewTextOffset = textFileSize;
  NewTextLength = static_cast<int32_t>(bodyLength);
  Header.TxtOffset = NewTextOffset;
  Header.TxtLen = static_cast<uint32_t>(NewTextLength);
  Header.SubfieldLen = SubfieldBytes;
  ++BaseHeader.ModCounter;

  // Text, header, then the index record: until the record is written the
  // message does not exist, so an interrupted save leaves only unreferenced
  // bytes behind.
  TextFile->Seek(NewTextOffset);
  for (const std::string_view piece : pieces) {
    TextFile->Write(piece.data(), static_cast<uint32_t>(piece.size()));
  }
  if (!deferred) TextFile->Flush();
  if (TextFile->Status == StreamOk) {
    EncodeMessageHeader(Header, HeaderBuf.data());
    HeaderFile->Seek(headerFileSize);
    HeaderFile->Write(HeaderBuf.data(), JamMessageHeaderSize + SubfieldBytes);
    if (!deferred) HeaderFile->Flush();
  }
  IndexRec = JamIndexRecord{NameCrc(ToName), headerFileSize};
  if (deferred && newRecord && TextFile->Status == StreamOk && HeaderFile->Status == StreamOk) {
    // The record waits for the commit, which puts text and header on disk
    // before it.
    if (PendingIndex.empty()) PendingIndexStart = IndexPos;
    PendingIndex.push_back(IndexRec);
  } else if (TextFile->Status == StreamOk && HeaderFile->Status == StreamOk) {
    std::array<uint8_t, JamIndexRecordSize> record{};
    EncodeIndexRecord(IndexRec, record.data());
    KnownIndexPos = -1;
    IndexFile->Seek(IndexPos);
    IndexFile->Write(record.data(), JamIndexRecordSize);
    if (!deferred) IndexFile->Flush();
  }
  if (!deferred) LastReadFile->Flush();
  if (!StreamsOk()) {
    Status = JamWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  HeaderPos = headerFileSize;
  if (newRecord) ++BaseHeader.ActiveMsgs;
  return true;
}

bool JamBase::SaveHeader() {
  SyncFiles();
  FilesInSync = false;
  KnownHeaderPos = -1;
  if (HeaderFile == nullptr || HeaderPos < 0) {
    Status = JamNoStoredMessage;
    return false;
  }
  std::array<uint8_t, JamMessageHeaderSize> bytes{};
  EncodeMessageHeader(Header, bytes.data());
  HeaderFile->Seek(HeaderPos);
  HeaderFile->Write(bytes.data(), JamMessageHeaderSize);
  HeaderFile->Flush();
  if (HeaderFile->Status != StreamOk) {
    Status = JamWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  return true;
}

bool JamBase::KillMessage() {
  SyncFiles();
  FilesInSync = false;
  KnownHeaderPos = -1;
  if (!IsOpen || HeaderPos < 0) {
    Status = JamNoStoredMessage;
    return false;
  }
  std::array<uint8_t, JamIndexRecordSize> record;
  record.fill(0xFF);
  KnownIndexPos = -1;
  IndexFile->Seek(IndexPos);
  IndexFile->Write(record.data(), JamIndexRecordSize);
  IndexFile->Flush();
  if (IndexFile->Status != StreamOk) {
    Status = JamWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  IndexRec = DecodeIndexRecord(record.data());
  --BaseHeader.ActiveMsgs;
  // The header as it is on disk gains only the deleted bit.
  std::array<uint8_t, JamMessageHeaderSize> bytes{};
  HeaderFile->Seek(HeaderPos);
  HeaderFile->Read(bytes.data(), JamMessageHeaderSize);
  if (HeaderFile->Status == StreamOk) {
    JamMessageHeader onDisk = DecodeMessageHeader(bytes.data());
    onDisk.Attribute |= JamAttrDeleted;
    Header.Attribute |= JamAttrDeleted;
    EncodeMessageHeader(onDisk, bytes.data());
    HeaderFile->Seek(HeaderPos);
    HeaderFile->Write(bytes.data(), JamMessageHeaderSize);
    HeaderFile->Flush();
  }
  HeaderPos = -1;
  if (HeaderFile->Status != StreamOk) {
    Status = JamWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  return true;
}

bool JamBase::KillMessages(const std::vector<int32_t>& numbers) {
  if (!IsOpen) {
    Status = JamNoStoredMessage;
    return false;
  }
  if (GroupCommit) HoldBatchWrites();
  FilesInSync = false;
  KnownHeaderPos = -1;
  IndexFile->ClearError();
  HeaderFile->ClearError();
  bool allKilled = true;
  std::vector<int32_t> headers;
  const std::array<uint8_t, JamIndexRecordSize> killed = [] {
    std::array<uint8_t, JamIndexRecordSize> bytes{};
    bytes.fill(0xFF);
    return bytes;
  }();
  // The records of the numbers come in one read when they lie close
  // together, as the numbers a walk passed mostly do; when that read fails,
  // each is read alone as before. What the loop below writes over one is
  // written into this copy too, so a number given twice finds it killed.
  std::vector<uint8_t>& span = KilledSpan;
  int64_t spanFirst = -1;
  {
    const int64_t records = IndexRecords();
    int64_t first = INT64_MAX;
    int64_t last = -1;
    for (int32_t number : numbers) {
      const int64_t k = int64_t{number} - BaseHeader.BaseMsgNum;
      if (k < 0 || k >= records) continue;
      first = std::min(first, k);
      last = std::max(last, k);
    }
    if (last >= first && last - first < KilledSpanRecords) {
      span.resize(static_cast<size_t>(last - first + 1) * JamIndexRecordSize);
      IndexFile->Seek(static_cast<int32_t>(first * JamIndexRecordSize));
      IndexFile->Read(span.data(), static_cast<uint32_t>(span.size()));
      if (IndexFile->Status == StreamOk) {
        spanFirst = first;
      } else {
        IndexFile->ClearError();
      }
    }
  }
  // The index records first, on disk: a message without one is gone for
  // every reader, whatever its header says when the rest is cut short.
  for (int32_t number : numbers) {
    const int64_t k = int64_t{number} - BaseHeader.BaseMsgNum;
    std::array<uint8_t, JamIndexRecordSize> bytes{};
    uint8_t* spanRecord = nullptr;
    if (k >= 0 && k < IndexRecords()) {
      if (spanFirst >= 0 && k >= spanFirst &&
          static_cast<size_t>(k - spanFirst) * JamIndexRecordSize < span.size()) {
        spanRecord = span.data() + static_cast<size_t>(k - spanFirst) * JamIndexRecordSize;
        std::memcpy(bytes.data(), spanRecord, JamIndexRecordSize);
      } else {
        IndexFile->Seek(static_cast<int32_t>(k * JamIndexRecordSize));
        IndexFile->Read(bytes.data(), JamIndexRecordSize);
      }
    }
    const JamIndexRecord record = DecodeIndexRecord(bytes.data());
    if (k < 0 || k >= IndexRecords() || IndexFile->Status != StreamOk ||
        record.HdrOffset == static_cast<int32_t>(JamKilledOffset)) {
      allKilled = false;
      IndexFile->ClearError();
      continue;
    }
    KnownIndexPos = -1;
    IndexFile->Seek(static_cast<int32_t>(k * JamIndexRecordSize));
    IndexFile->Write(killed.data(), JamIndexRecordSize);
    if (spanRecord != nullptr) std::memcpy(spanRecord, killed.data(), JamIndexRecordSize);
    if (IndexFile->Status != StreamOk) break;
    headers.push_back(record.HdrOffset);
    if (record.HdrOffset == HeaderPos) HeaderPos = -1;
    --BaseHeader.ActiveMsgs;
  }
  IndexFile->Flush();
  if (IndexFile->Status != StreamOk) {
    Status = JamWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  // Each header as it is on disk gains only the deleted bit.
  for (int32_t offset : headers) {
    std::array<uint8_t, JamMessageHeaderSize> bytes{};
    if (offset < static_cast<int32_t>(JamBaseHeaderSize)) continue;
    HeaderFile->Seek(offset);
    HeaderFile->Read(bytes.data(), JamMessageHeaderSize);
    if (HeaderFile->Status != StreamOk) break;
    if (!std::equal(JamSignature.begin(), JamSignature.end(), bytes.begin())) continue;
    // The one field changed in the bytes as read, all others as they were.
    uint8_t* attribute = bytes.data() + JamAttributeOffset;
    EncodeFixed32(attribute, DecodeFixed32(attribute) | JamAttrDeleted);
    HeaderFile->Seek(offset);
    HeaderFile->Write(bytes.data(), JamMessageHeaderSize);
  }
  if (!GroupCommit) HeaderFile->Flush();
  if (HeaderFile->Status != StreamOk) {
    Status = JamWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  return allKilled;
}

bool JamBase::Commit() {
  if (!IsOpen) return true;
  FilesInSync = false;
  KnownHeaderPos = -1;
  // Texts and headers both go to disk before any record points at them, in
  // no order between them: the two waits for the disk overlap.
  FlushFiles({TextFile.get(), HeaderFile.get()});
  bool stored = true;
  if (!PendingIndex.empty()) {
    stored = TextFile->Status == StreamOk && HeaderFile->Status == StreamOk;
    if (stored) {
      std::vector<uint8_t> records(PendingIndex.size() * JamIndexRecordSize);
      for (size_t i = 0; i < PendingIndex.size(); ++i) {
        EncodeIndexRecord(PendingIndex[i], records.data() + i * JamIndexRecordSize);
      }
      KnownIndexPos = -1;
      IndexFile->Seek(PendingIndexStart);
      IndexFile->Write(records.data(), static_cast<uint32_t>(records.size()));
      IndexFile->Flush();
      stored = IndexFile->Status == StreamOk;
    }
    if (!stored) {
      // Records written in part would show some messages of the batch and
      // not others: none of them is stored.
      IndexFile->ClearError();
      KnownIndexPos = -1;
      IndexFile->Seek(PendingIndexStart);
      IndexFile->Truncate();
      IndexFile->Flush();
      BaseHeader.ActiveMsgs -= static_cast<int32_t>(PendingIndex.size());
    }
    PendingIndex.clear();
  }
  IndexFile->Flush();
  LastReadFile->Flush();
  if (!stored || !StreamsOk()) {
    Status = JamWriteFailed;
    Reason = StreamsReason();
    return false;
  }
  return true;
}

// Searches for the user's id from the start of the file and gives the highest message read, or 0
// when the user has no record or a read fails.
int32_t JamBase::LastReadFor(int32_t user) {
  SyncFiles();
  if (LastReadFile == nullptr) return 0;
  int32_t size = LastReadFile->Size();
  int32_t records = size < 0 ? 0 : size / static_cast<int32_t>(JamLastReadRecordSize);
  LastReadFile->Seek(0);
  std::array<uint8_t, JamLastReadRecordSize> bytes{};
  for (int32_t i = 0; i < records; ++i) {
    LastReadFile->Read(bytes.data(), JamLastReadRecordSize);
    if (LastReadFile->Status != StreamOk) return 0;
    JamLastReadRecord record = DecodeLastReadRecord(bytes.data());
    if (record.UserId == static_cast<uint32_t>(user)) return record.HighReadMsg;
  }
  return 0;
}

void JamBase::StoreLastRead(int32_t user, int32_t number) {
  SyncFiles();
  FilesInSync = false;
  KnownHeaderPos = -1;
  if (LastReadFile == nullptr) return;
  int32_t size = LastReadFile->Size();
  int32_t records = size < 0 ? 0 : size / static_cast<int32_t>(JamLastReadRecordSize);
  LastReadFile->Seek(0);
  std::array<uint8_t, JamLastReadRecordSize> bytes{};
  int32_t found = records;
  JamLastReadRecord record{static_cast<uint32_t>(user), static_cast<uint32_t>(user), number,
                           number};
  for (int32_t i = 0; i < records && LastReadFile->Status == StreamOk; ++i) {
    LastReadFile->Read(bytes.data(), JamLastReadRecordSize);
    JamLastReadRecord existing = DecodeLastReadRecord(bytes.data());
    if (LastReadFile->Status == StreamOk && existing.UserId == static_cast<uint32_t>(user)) {
      found = i;
      record = existing;
      record.LastReadMsg = number;
      record.HighReadMsg = number;
      break;
    }
  }
  if (LastReadFile->Status == StreamOk) {
    // A partial record at the end is no record; a new one is written over it.
    EncodeLastReadRecord(record, bytes.data());
    LastReadFile->Seek(found * static_cast<int32_t>(JamLastReadRecordSize));
    LastReadFile->Write(bytes.data(), JamLastReadRecordSize);
    LastReadFile->Flush();
  }
  if (LastReadFile->Status != StreamOk) Status = JamWriteFailed;
}

// With no area open there is no stream to ask, so the default stands in.
uint32_t JamBase::MessageAccess() { return HeaderFile ? HeaderFile->Access() : DefaultFileAccess; }

}  // namespace qf
