#include "app/move_batch.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_map>

#include "app/audit_detail.h"
#include "app/config.h"
#include "app/config_text.h"
#include "app/product.h"
#include "app/refused_files.h"
#include "app/scanned_header.h"
#include "fido/text.h"
#include "io/clock.h"
#include "io/factories.h"
#include "io/failure_reason.h"
#include "io/file_system.h"
#include "io/refused_file.h"
#include "msgbase/area_id.h"
#include "msgbase/msg/fido_msg_base.h"

namespace qf {
namespace {

const char* const JournalSignature = "QUILLFER JOURNAL 1";
const char* const FromWord = "FROM ";
const char* const DestWord = "DEST ";
const char* const CopiesWord = "COPIES ";
const char* const LeftWord = "LEFT ";
const char* const NamesWord = "NAMES ";
const char* const WantWord = "WANT ";
const char* const KeptWord = "KEPT ";
const char* const BatchWord = "BATCH ";
const std::string CopyLogText = "Copy message to destination messagebase - ";
const std::string DeletionLogText = "moving or kill message";
// The tag of the log lines of every copy and deletion, made once.
const std::string LogTag = ProgramTag;
// A journal names a few destinations; anything longer is no journal of ours.
constexpr int32_t MaxJournalSize = 65536;
// The longest MSGID serial a kept position holds, as the msgid file does.
constexpr size_t MaxSerialLength = 8;

std::chrono::milliseconds batchInterval = BatchInterval;

// A serial in a journal line: "x", two hex digits per byte and "-" up to
// the room of the longest, so that any bytes, none among them, make one
// word of one length.
std::string SerialWord(const std::string& serial) {
  static const char Digits[] = "0123456789abcdef";
  std::string word = "x";
  for (char c : serial) {
    word += Digits[static_cast<uint8_t>(c) >> 4];
    word += Digits[static_cast<uint8_t>(c) & 15];
  }
  word.resize(1 + 2 * MaxSerialLength, '-');
  return word;
}

bool ParseSerialWord(std::string_view word, std::string& serial) {
  if (word.size() != 1 + 2 * MaxSerialLength || word[0] != 'x') return false;
  word.remove_suffix(word.size() - std::min(word.size(), word.find('-')));
  if (word.size() % 2 == 0) return false;
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  serial.clear();
  for (size_t i = 1; i < word.size(); i += 2) {
    const int high = digit(word[i]);
    const int low = digit(word[i + 1]);
    if (high < 0 || low < 0) return false;
    serial += static_cast<char>(high * 16 + low);
  }
  return true;
}

// The format and the absolute path, upper-cased and without trailing
// backslashes, so that two spellings of one destination share one open
// base (a second open of a locked base would fail).
std::string ResolvedKey(const std::string& areaId) {
  AreaKind kind = AreaKind::Invalid;
  std::string path;
  ParseAreaId(areaId, kind, path);
  if (kind == AreaKind::Invalid || path.empty()) return areaId;
  path = UpperCaseText(MakeAbsolutePath(path));
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  return std::to_string(static_cast<int>(kind)) + path;
}

bool Locks(const std::string& areaId) {
  AreaKind kind = AreaKind::Invalid;
  std::string path;
  ParseAreaId(areaId, kind, path);
  return kind == AreaKind::Squish || kind == AreaKind::Jam;
}

// What a copy keeps of its original: names and subject as the scan cut
// them, the MSGID line and the written date to the minute (the formats
// store seconds differently), as pieces of one text handed to add in turn.
// The pieces are views of the base's own bytes where it keeps them so, read
// into the strings of room otherwise: a batch takes the print of every
// original it deletes.
template <typename Add>
void FingerprintPieces(MessageBase& area, PrintRoom& room, Add&& add) {
  static const std::string MsgIdPrefix = std::string(1, SOH) + "MSGID";
  std::string_view msgId;
  if (!area.FindControlLineView(MsgIdPrefix, msgId)) msgId = std::string_view();
  MsgDateTime date;
  area.GetWrittenDate(date);
  std::string_view from;
  std::string_view to;
  std::string_view subject;
  if (!area.HeaderTextViews(from, to, subject)) {
    area.GetHeaderTexts(room.From, room.To, room.Subject);
    from = room.From;
    to = room.To;
    subject = room.Subject;
  }
  const std::string_view zero("\0", 1);
  add(from.substr(0, MaxNameLength));
  add(zero);
  add(to.substr(0, MaxNameLength));
  add(zero);
  add(subject.substr(0, MaxSubjectLength));
  add(zero);
  add(msgId);
  for (int32_t field : {date.Year, date.Month, date.Day, date.Hour, date.Minute}) {
    char digits[16];
    add(zero);
    add(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, field).ptr));
  }
}

std::string Fingerprint(MessageBase& area) {
  PrintRoom room;
  std::string print;
  FingerprintPieces(area, room, [&](std::string_view piece) { print += piece; });
  return print;
}

// FNV-1a, 64 bits, of a text given in pieces. Four bytes a step: each
// byte's step waits for the one before, so only the loop's own work can go.
class PrintHash {
 public:
  void Add(std::string_view piece) {
    const auto* at = reinterpret_cast<const unsigned char*>(piece.data());
    const unsigned char* const end = at + piece.size();
    uint64_t hash = hash_;
    for (; end - at >= 4; at += 4) {
      hash = (hash ^ at[0]) * Prime;
      hash = (hash ^ at[1]) * Prime;
      hash = (hash ^ at[2]) * Prime;
      hash = (hash ^ at[3]) * Prime;
    }
    for (; at != end; ++at) hash = (hash ^ *at) * Prime;
    hash_ = hash;
  }
  uint64_t Value() const { return hash_; }

 private:
  static constexpr uint64_t Prime = 0x100000001b3ULL;
  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// A hash as a journal line gives it: 16 hex digits.
std::string HashText(uint64_t hash) {
  static const char Digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<size_t>(i)] = Digits[hash & 15];
  return text;
}

// The hash of Fingerprint(area), without the print; a batch reads the parts
// into room it keeps from message to message.
uint64_t FingerprintValueOf(MessageBase& area, PrintRoom& room) {
  PrintHash hash;
  FingerprintPieces(area, room, [&](std::string_view piece) { hash.Add(piece); });
  return hash.Value();
}

std::string FingerprintHashOf(MessageBase& area) {
  PrintRoom room;
  return HashText(FingerprintValueOf(area, room));
}

// Ten digits, as ParseNumber takes them back.
std::string PaddedNumber(int32_t number) {
  std::string digits = DecimalText(number);
  return std::string(10 - std::min<size_t>(10, digits.size()), '0') + digits;
}

bool ParseNumber(std::string_view text, int32_t& number) {
  if (text.empty() || text.size() > 10) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return false;
  number = static_cast<int32_t>(value);
  return true;
}

// A fingerprint in a journal line: 16 hex digits of its FNV-1a hash.
std::string FingerprintHash(const std::string& print) {
  PrintHash hash;
  hash.Add(print);
  return HashText(hash.Value());
}

struct JournalContent {
  std::string CopiesPrefix;  // of the hidden names of the run that wrote it
  int32_t FirstCopied = 0;
  std::vector<std::pair<int32_t, std::string>> Marks;  // highest number before, AreaId
  std::vector<std::pair<int32_t, std::string>> Left;   // number, fingerprint hash
  struct NamedRange {
    int32_t First = 0;
    int32_t Last = 0;
    std::string AreaId;
  };
  std::vector<NamedRange> Names;  // numbers a commit gave copies in a *.MSG folder
  struct Wanted {
    std::string Hash;
    bool Keep = false;
    std::vector<std::string> Areas;
  };
  std::map<int32_t, Wanted> Wants;  // by number
  // The position the walk had reached among the messages that stay.
  bool HasKept = false;
  int32_t KeptNumber = 0;
  std::string KeptSerial;
};

bool ReadJournal(const std::string& path, JournalContent& content) {
  std::unique_ptr<DataStream> file = OpenFileStream(path, ModeRead);
  if (file == nullptr || file->Status != StreamOk) return false;
  const int32_t size = file->Size();
  if (size <= 0 || size > MaxJournalSize) return false;
  std::string text(static_cast<size_t>(size), '\0');
  file->Read(text.data(), static_cast<uint32_t>(size));
  if (file->Status != StreamOk) return false;
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // A line without its end was cut short and is not trusted.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty() || lines[0] != JournalSignature) return false;
  // A kept position comes right behind the signature: the batches up to the
  // one it names are committed, and what is left of their lines behind it
  // (a rewrite of the journal cut short before the old lines went) is not
  // read. Lines of no batch count only in a journal without one.
  int32_t committed = -1;
  size_t first = 1;
  if (lines.size() > 1 && lines[1].starts_with(KeptWord)) {
    const std::string_view kept = std::string_view(lines[1]).substr(5);
    if (kept.size() == 22 + 1 + 2 * MaxSerialLength && kept[10] == ' ' && kept[21] == ' ' &&
        ParseNumber(kept.substr(0, 10), committed) &&
        ParseNumber(kept.substr(11, 10), content.KeptNumber) &&
        ParseSerialWord(kept.substr(22), content.KeptSerial)) {
      content.HasKept = true;
      first = 2;
    } else {
      committed = -1;
    }
  }
  int32_t batch = 0;
  for (size_t i = first; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with(BatchWord)) {
      if (!ParseNumber(std::string_view(line).substr(6), batch)) batch = 0;
      continue;
    }
    // Originals left behind belong to no batch and always count.
    if (!line.starts_with(LeftWord) && content.HasKept && batch <= committed) continue;
    if (line.starts_with(CopiesWord)) {
      content.CopiesPrefix = line.substr(7);
    } else if (line.starts_with(FromWord)) {
      ParseNumber(std::string_view(line).substr(5), content.FirstCopied);
    } else if (line.starts_with(DestWord)) {
      const size_t blank = line.find(' ', 5);
      int32_t mark = 0;
      if (blank != std::string::npos &&
          ParseNumber(std::string_view(line).substr(5, blank - 5), mark)) {
        content.Marks.emplace_back(mark, line.substr(blank + 1));
      }
    } else if (line.starts_with(NamesWord)) {
      const size_t second = line.find(' ', 6);
      const size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
      JournalContent::NamedRange range;
      if (third != std::string::npos &&
          ParseNumber(std::string_view(line).substr(6, second - 6), range.First) &&
          ParseNumber(std::string_view(line).substr(second + 1, third - second - 1), range.Last) &&
          range.First > 0 && range.First <= range.Last) {
        range.AreaId = line.substr(third + 1);
        content.Names.push_back(std::move(range));
      }
    } else if (line.starts_with(WantWord)) {
      // "WANT number hash K|M AreaId"
      const size_t first = line.find(' ', 5);
      const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
      int32_t number = 0;
      if (second != std::string::npos && second + 3 < line.size() && line[second + 2] == ' ' &&
          ParseNumber(std::string_view(line).substr(5, first - 5), number) && number > 0) {
        JournalContent::Wanted& want = content.Wants[number];
        want.Hash = line.substr(first + 1, second - first - 1);
        want.Keep = line[second + 1] == 'K';
        want.Areas.push_back(line.substr(second + 3));
      }
    } else if (line.starts_with(LeftWord)) {
      const size_t blank = line.find(' ', 5);
      int32_t number = 0;
      if (blank != std::string::npos &&
          ParseNumber(std::string_view(line).substr(5, blank - 5), number) && number > 0) {
        content.Left.emplace_back(number, line.substr(blank + 1));
      }
    }
  }
  return true;
}

// The fingerprints of the messages the destination holds behind the mark,
// counted. Only a copy that loads whole counts: a *.MSG file must end in
// the zero byte of its save, so one a power loss cut short is no copy and
// its original is moved again.
void CollectCopies(const std::string& areaId, int32_t mark,
                   std::unordered_map<std::string, int>& copies) {
  MessageBasePtr dest;
  if (!OpenAreaById(dest, areaId)) return;
  AreaKind kind = AreaKind::Invalid;
  std::string path;
  ParseAreaId(areaId, kind, path);
  auto* folder = kind == AreaKind::Msg ? static_cast<FidoMsgBase*>(dest.get()) : nullptr;
  dest->SeekFrom(mark + 1);
  while (dest->IsPositioned()) {
    if (dest->CurrentNumber() > mark && dest->LoadMessage()) {
      if (folder == nullptr || folder->LoadedFileIsWhole()) copies[Fingerprint(*dest)] += 1;
      dest->ReleaseMessage();
    }
    dest->StepForward();
  }
  CloseAreaById(dest);
}

// Files of the numbers a commit named in the *.MSG folder that hold no
// whole message (a power loss took their bytes): they are ours, by the
// journal's record, and their originals are moved again.
void DeleteBrokenCopies(const JournalContent::NamedRange& range) {
  AreaKind kind = AreaKind::Invalid;
  std::string path;
  ParseAreaId(range.AreaId, kind, path);
  FidoMsgBase dest;
  if (kind != AreaKind::Msg || !dest.OpenArea(path)) return;
  const int32_t last = std::min(range.Last, MaxMsgNumber);
  std::vector<int32_t> broken;
  for (int32_t number = range.First; number <= last; ++number) {
    if (!dest.MessageExists(number)) continue;
    dest.RestorePosition(number);
    const bool whole = dest.LoadMessage() && dest.LoadedFileIsWhole();
    if (dest.MessageFile) dest.ReleaseMessage();
    if (!whole) broken.push_back(number);
  }
  if (!broken.empty()) {
    dest.KillMessages(broken);
    dest.Commit();
  }
  dest.CloseArea();
}

}  // namespace

MoveBatch::MoveBatch(MessageBase& source, const std::string& sourceId,
                     const std::string& journalPath, bool journaled, LogFile& log)
    : source_(source),
      sourceId_(sourceId),
      journalPath_(journalPath),
      journaled_(journaled),
      log_(log) {
  log_.BeginGroup();
}

MoveBatch::~MoveBatch() { ReleaseLog(); }

void MoveBatch::ReleaseLog() {
  if (holdingLog_) log_.EndGroup();
  holdingLog_ = false;
}

void MoveBatch::StartBatch() {
  if (batchOpen_) return;
  batchOpen_ = true;
  batchStart_ = std::chrono::steady_clock::now();
}

MoveBatch::OpenDestination& MoveBatch::Open(const std::string& areaId) {
  StartBatch();
  // Most runs copy message after message into one area: the last one
  // opened is known without looking it up.
  if (lastOpened_ != nullptr && areaId == lastAreaId_) return *lastOpened_;
  auto known = keys_.find(areaId);
  if (known == keys_.end()) known = keys_.emplace(areaId, ResolvedKey(areaId)).first;
  const std::string& key = known->second;
  auto found = destinations_.find(key);
  if (found == destinations_.end()) {
    MessageBasePtr area;
    // Another run may hold the base for its batch, or be making it: it is
    // waited for, as tossers wait, and meanwhile this batch is committed and
    // lets go of its own bases, so that two runs never wait for each other.
    // The message at hand has no copy yet: every area of it is opened before
    // its first copy.
    // A base another run is making may be seen half made for a moment
    // (its folder or its other files not there yet): that is tried again
    // for a short while only, since it is also how an area that cannot be
    // made looks.
    const auto start = std::chrono::steady_clock::now();
    const auto worthWaiting = [&start] {
      const FailureKind kind = OpenReason.Kind;
      const auto waited = std::chrono::steady_clock::now() - start;
      if (!OpenDamage.empty() || !LastRefusedFile().empty()) return false;
      if (kind == FailureKind::Held || kind == FailureKind::AlreadyExists) {
        return waited < DestinationWait;
      }
      return (kind == FailureKind::NoSuchFile || kind == FailureKind::NotFolder) &&
             waited < DestinationMakingWait;
    };
    bool isOpen = OpenOrCreateAreaById(area, areaId);
    while (!isOpen && worthWaiting()) {
      DisposeArea(area);
      if (std::any_of(destinations_.begin(), destinations_.end(),
                      [](const auto& held) { return Locks(held.second.AreaId); })) {
        Commit();
        CloseDestinations(true);
        StartBatch();
      }
      PauseMilliseconds(DestinationRetryMs);
      isOpen = OpenOrCreateAreaById(area, areaId);
    }
    if (!isOpen) {
      DisposeArea(area);
      const std::string refused = LastRefusedFile();
      const std::string failure =
          WithOpenReason("unable to open destination messagebase - " + areaId);
      Abandon();
      if (!refused.empty()) log_.LogFatal(ProgramTag, RefusedFileText(refused));
      log_.LogFatal(ProgramTag, failure);
    }
    area->GroupCommit = true;
    OpenDestination opened{areaId, std::move(area)};
    AreaKind kind = AreaKind::Invalid;
    std::string path;
    ParseAreaId(areaId, kind, path);
    opened.IsFolder = kind == AreaKind::Msg;
    // A destination the open may have made (its folder, its base files):
    // the names on disk before a copy in it counts, once a run.
    if (namedDestinations_.insert(key).second && !SyncFolder(DirectoryPart(path))) {
      Abandon();
      log_.LogFatal(ProgramTag, "unable to open destination messagebase - " + areaId);
    }
    found = destinations_.emplace(key, std::move(opened)).first;
  }
  lastAreaId_ = areaId;
  lastOpened_ = &found->second;
  return found->second;
}

MessageBase& MoveBatch::Destination(const std::string& areaId) {
  OpenDestination& dest = Open(areaId);
  if (journaled_ && !dest.InJournal) NoteInJournal(dest);
  return *dest.Area;
}

void MoveBatch::Announce(const std::vector<std::string>& areaIds, bool keep) {
  if (!journaled_) return;
  // All of them open first: waiting for one may commit the batch (and let
  // go of the others), which must not come between the lines of this
  // message, so the round is made again until none waited.
  uint64_t commitsBefore = 0;
  do {
    commitsBefore = commits_;
    for (const std::string& areaId : areaIds) Open(areaId);
  } while (commits_ != commitsBefore);
  const std::string head = WantWord + DecimalText(source_.CurrentNumber()) + " " +
                           HashText(FingerprintValueOf(source_, printRoom_)) + (keep ? " K " : " M ");
  std::string lines;
  std::vector<OpenDestination*> noted;
  for (const std::string& areaId : areaIds) {
    OpenDestination& dest = Open(areaId);
    if (!dest.InJournal) {
      lines += DestinationLines(dest);
      noted.push_back(&dest);
    }
    lines += head + areaId + "\n";
  }
  // A copy shows in its destination only once the batch is committed, and
  // the commit puts the journal on disk first: the lines of a message alone
  // need no wait for the disk of their own. The first lines of a
  // destination do, since a copy into a *.MSG folder makes a file at once.
  WriteJournal(lines, !noted.empty());
  for (OpenDestination* dest : noted) dest->InJournal = true;
}

bool MoveBatch::OpenJournal() {
  // Made new: the walk began by removing any journal it found, and a name
  // taken all the same is never cut.
  if (journal_ == nullptr) {
    journal_ = OpenFileStream(journalPath_, ModeCreateNew);
    journalNamed_ = false;
  }
  if (journal_ != nullptr && journal_->Status == StreamOk) return true;
  journalFailure_ = journal_ != nullptr ? journal_->Reason : FailureOf(FailureKind::System);
  journal_.reset();
  return false;
}

// Adds lines to the journal and, with onDisk, puts them on disk (otherwise
// the commit does); a journal that cannot be written ends the run before
// anything depends on it.
void MoveBatch::WriteJournal(const std::string& lines, bool onDisk) {
  FailureReason reason;
  if (!OpenJournal()) {
    reason = journalFailure_;
  } else {
    if (journal_->Size() == 0) {
      const std::string signature = std::string(JournalSignature) + "\n";
      journal_->Write(signature.data(), static_cast<uint32_t>(signature.size()));
    }
    journal_->Seek(journal_->Size());
    journal_->Write(lines.data(), static_cast<uint32_t>(lines.size()));
    journalHeld_ = !onDisk;
    if (onDisk) journal_->Flush();
    // Where the file system takes no single sync for all, the new journal's
    // name goes to disk with its folder, before any copy depends on it.
    if (!journalNamed_ && journal_->Status == StreamOk) {
      journalNamed_ = journal_->FlushesAll() || SyncFolder(DirectoryPart(journalPath_));
    }
    if (journal_->Status == StreamOk && journalNamed_) return;
    reason = journal_->Reason;
  }
  Abandon();
  log_.LogFatal(ProgramTag, WithReason("Unable to write the journal " + journalPath_, reason));
}

// The lines that say how far the destination went, behind the batch's
// first lines when it has none yet.
std::string MoveBatch::DestinationLines(OpenDestination& dest) {
  std::string lines;
  if (!journalStarted_) {
    // The batch's number, then the start of the hidden names of its copies
    // not yet named.
    batchNumber_ += 1;
    lines = BatchWord + DecimalText(batchNumber_) + "\n";
    lines += CopiesWord + UnsavedCopyPrefix() + "\n";
    lines += FromWord + DecimalText(source_.CurrentNumber()) + "\n";
    journalStarted_ = true;
  }
  return lines + DestWord + DecimalText(dest.Area->HighestNumber()) + " " + dest.AreaId + "\n";
}

// Before the batch's first copy reaches the destination: how far it went.
void MoveBatch::NoteInJournal(OpenDestination& dest) {
  WriteJournal(DestinationLines(dest));
  dest.InJournal = true;
}

void MoveBatch::CopySaved(const std::string& areaId, const std::string& detail) {
  if (copyAreas_.empty() || copyAreas_.back() != areaId) copyAreas_.push_back(areaId);
  copies_.push_back({copyAreas_.size() - 1, detail});
  if (!journaled_) return;
  // The number a copy into a *.MSG folder is to be named with, for the
  // journal's record of the names the commit gives.
  OpenDestination* dest = lastOpened_ != nullptr && areaId == lastAreaId_ ? lastOpened_ : nullptr;
  if (dest == nullptr) {
    auto found = destinations_.find(keys_[areaId]);
    if (found != destinations_.end()) dest = &found->second;
  }
  if (dest == nullptr || !dest->IsFolder) return;
  const int32_t number = dest->Area->CurrentNumber();
  if (dest->FirstNamed == 0 || number < dest->FirstNamed) dest->FirstNamed = number;
  dest->LastNamed = std::max(dest->LastNamed, number);
}

void MoveBatch::QueueKill(int32_t number, const std::string& detail) {
  StartBatch();
  kills_.push_back({number, journaled_ ? FingerprintValueOf(source_, printRoom_) : 0, detail});
}

void SetBatchIntervalForTests(std::chrono::milliseconds interval) {
  batchInterval = interval.count() < 0 ? BatchInterval : interval;
}

void MoveBatch::KeepPosition(int32_t number, const std::string& serial) {
  keptNumber_ = number;
  keptSerial_ = SerialWord(CutText(serial, MaxSerialLength));
  positionDue_ = true;
}

bool MoveBatch::CommitDue() const {
  return batchOpen_ && std::chrono::steady_clock::now() - batchStart_ >= batchInterval;
}

void MoveBatch::CommitIfDue(bool due) {
  if (!due) return;
  Commit();
  // A *.MSG destination takes no lock, and reading it again costs a folder walk.
  CloseDestinations(true);
}

void MoveBatch::CommitAndLetGo() {
  Commit();
  CloseDestinations(true);
}

void MoveBatch::Commit() {
  batchOpen_ = false;
  commits_ += 1;
  // Before the copies of *.MSG folders get their names: which numbers they
  // take, so that a file of those numbers that a power loss left empty or
  // short is known to be ours.
  std::string naming;
  for (auto& [key, dest] : destinations_) {
    if (dest.FirstNamed == 0) continue;
    naming += NamesWord + DecimalText(dest.FirstNamed) + " " + DecimalText(dest.LastNamed) + " " +
              dest.AreaId + "\n";
    dest.FirstNamed = 0;
    dest.LastNamed = 0;
  }
  if (!naming.empty() || journalHeld_) WriteJournal(naming);
  for (auto& [key, dest] : destinations_) {
    dest.InJournal = false;
    if (!dest.Area->Commit()) {
      // The copies of the batch up to the current message are not kept, and
      // none of their originals is deleted.
      const FailureReason reason = dest.Area->Reason;
      const std::string text =
          "Cannot write message " + DecimalText(source_.CurrentNumber()) + " to " + dest.AreaId;
      Abandon();
      log_.LogFatal(ProgramTag, WithReason(text, reason));
    }
  }
  {
    LogGroup group(log_);
    // The line of a copy without detail is the same for every copy into an
    // area: it is made once for a run of them.
    std::string plain;
    const std::string* plainArea = nullptr;
    for (const SavedCopy& copy : copies_) {
      const std::string& areaId = copyAreas_[copy.Area];
      if (!copy.Detail.empty()) {
        log_.LogOnly('+', LogTag, WithDetail(CopyLogText + areaId, copy.Detail));
        continue;
      }
      if (plainArea == nullptr || *plainArea != areaId) {
        plain = CopyLogText + areaId;
        plainArea = &areaId;
      }
      log_.LogOnly('+', LogTag, plain);
    }
  }
  copies_.clear();
  copyAreas_.clear();
  std::string left;
  if (!kills_.empty()) {
    std::vector<QueuedKill> kills;
    kills.swap(kills_);
    std::vector<int32_t> numbers;
    for (const QueuedKill& kill : kills) numbers.push_back(kill.Number);
    const bool killed = source_.KillMessages(numbers);
    const bool stored = source_.Commit();
    LogGroup group(log_);
    for (const QueuedKill& kill : kills) {
      if ((killed && stored) || !source_.MessageExists(kill.Number)) {
        if (kill.Detail.empty()) {
          log_.LogOnly('-', LogTag, DeletionLogText);
        } else {
          log_.LogOnly('-', LogTag, WithDetail(DeletionLogText, kill.Detail));
        }
      } else {
        log_.LogWarning(ProgramTag, "Unable to delete message " + DecimalText(kill.Number) +
                                        " from " + sourceId_);
        left +=
            LeftWord + DecimalText(kill.Number) + " " + HashText(kill.PrintValue) + "\n";
      }
    }
  }
  if (journaled_ && !left.empty()) {
    // Written before the group of this batch goes, so that the copies stay
    // accounted for at every moment.
    WriteJournal(left);
    leftovers_ += left;
  }
  if (journal_ != nullptr && !keptSerial_.empty() && (journalStarted_ || positionDue_)) {
    RewriteJournal();
  } else if (journal_ != nullptr && journalStarted_) {
    journal_->Seek(0);
    journal_->Truncate();
    if (!leftovers_.empty()) WriteJournal(leftovers_);
  }
  journalStarted_ = false;
  positionDue_ = false;
  // The lines of the batch, from its first '#' on, go to the log together
  // once it is done: a run that is killed before logs nothing of it, and
  // the next run moves and logs it again.
  if (holdingLog_) {
    log_.EndGroup();
    log_.BeginGroup();
  }
}

void MoveBatch::RewriteJournal() {
  // Of one length whatever it holds, and first, so that a rewrite reaches
  // at least as far as the lines it replaces began.
  const std::string content = std::string(JournalSignature) + "\n" + KeptWord +
                              PaddedNumber(batchNumber_) + " " + PaddedNumber(keptNumber_) + " " +
                              keptSerial_ + "\n" + leftovers_;
  journal_->Seek(0);
  journal_->Write(content.data(), static_cast<uint32_t>(content.size()));
  // The new lines are on disk before the old ones behind them are cut: a
  // journal cut first would have lost both the batch and the position.
  journal_->Flush();
  journal_->Truncate();
  if (journal_->Status == StreamOk) return;
  const FailureReason reason = journal_->Reason;
  Abandon();
  log_.LogFatal(ProgramTag, WithReason("Unable to write the journal " + journalPath_, reason));
}

void MoveBatch::CloseDestinations(bool lockingOnly) {
  lastOpened_ = nullptr;
  for (auto it = destinations_.begin(); it != destinations_.end();) {
    if (lockingOnly && !Locks(it->second.AreaId)) {
      ++it;
      continue;
    }
    CloseAreaById(it->second.Area);
    it = destinations_.erase(it);
  }
}

void MoveBatch::Finish() {
  Commit();
  ReleaseLog();
  CloseDestinations(false);
  if (keptSerial_.empty()) PositionStored();
}

void MoveBatch::PositionStored() {
  if (journal_ == nullptr) return;
  journal_.reset();
  if (leftovers_.empty()) DeleteFile(journalPath_);
}

void MoveBatch::Abandon() {
  // The destinations' copies go to disk as they close.
  if (journal_ != nullptr && journalHeld_) journal_->Flush();
  journalHeld_ = false;
  ReleaseLog();
  kills_.clear();
  copies_.clear();
  copyAreas_.clear();
  CloseDestinations(false);
  journal_.reset();
}

std::string LoadedMessageHash(MessageBase& loaded) { return FingerprintHashOf(loaded); }

std::string ResolvedAreaKey(const std::string& areaId) { return ResolvedKey(areaId); }

bool KeptCopies::Holds(MessageBase& loaded) const {
  const auto found = prints_.find(loaded.CurrentNumber());
  return found != prints_.end() && found->second == Fingerprint(loaded);
}

KeptCopies FinishInterruptedMoves(MessageBase& source, const std::string& sourceId,
                                  const std::string& journalPath, bool detailed, LogFile& log,
                                  const CopyInto& copyInto, const StorePosition& storePosition) {
  KeptCopies kept;
  if (!PathExists(journalPath)) return kept;
  JournalContent journal;
  if (ReadJournal(journalPath, journal)) {
    for (const JournalContent::NamedRange& range : journal.Names) DeleteBrokenCopies(range);
    using Prints = std::unordered_map<std::string, int>;
    std::map<std::string, Prints> perArea;        // by resolved area
    std::map<std::string, std::string> shownIds;  // the resolved areas as the journal names them
    Prints copies;                                // of every area
    for (const auto& [mark, areaId] : journal.Marks) {
      Prints found;
      CollectCopies(areaId, mark, found);
      shownIds.emplace(ResolvedKey(areaId), areaId);
      for (const auto& [print, count] : found) {
        perArea[ResolvedKey(areaId)][print] += count;
        copies[print] += count;
      }
    }
    // The areas that hold a copy of the message of that print, for its '-'
    // line; take counts the copies off as the originals' own.
    const auto holding = [&](const std::string& print, bool take) {
      std::vector<std::string> areas;
      for (auto& [key, prints] : perArea) {
        auto found = prints.find(print);
        if (found == prints.end() || found->second == 0) continue;
        areas.push_back(shownIds[key]);
        if (take) found->second -= 1;
      }
      return areas;
    };
    std::vector<int32_t> originals;
    std::map<int32_t, std::string> details;    // of the originals, for their '-' lines
    std::map<std::string, int32_t> completed;  // copies made now, by destination
    // The messages named with their areas first: their copies are theirs.
    for (const auto& [number, want] : journal.Wants) {
      source.SeekFrom(number);
      if (!source.IsPositioned() || source.CurrentNumber() != number || !source.LoadMessage()) {
        continue;
      }
      const std::string print = Fingerprint(source);
      // Another message under that number now: the walk takes it as it is.
      if (FingerprintHash(print) != want.Hash) {
        source.ReleaseMessage();
        continue;
      }
      std::vector<std::string> missing;
      for (const std::string& areaId : want.Areas) {
        auto found = perArea[ResolvedKey(areaId)].find(print);
        if (found == perArea[ResolvedKey(areaId)].end() || found->second == 0) {
          missing.push_back(areaId);
          continue;
        }
        found->second -= 1;
        if (--copies[print] == 0) copies.erase(print);
      }
      // Without any copy the walk moves it as it moves any other message.
      if (missing.size() < want.Areas.size()) {
        if (!missing.empty()) {
          // Named in the log; the console gets one line per destination.
          log.LogOnly('?', ProgramTag,
                      "Warning: An interrupted run copied message " + DecimalText(number) + " of " +
                          sourceId + " into some of its destinations only, copying the rest");
          for (const std::string& areaId : missing) completed[areaId] += 1;
          copyInto(missing);
        }
        if (want.Keep) {
          kept.Add(number, print);
        } else {
          originals.push_back(number);
          if (detailed) {
            details[number] =
                FinishedMoveDetail(MovedWord, LoadedMessageDetail(source, false), want.Areas);
          }
        }
      }
      source.ReleaseMessage();
    }
    for (const auto& [areaId, count] : completed) {
      log.LogWarning(ProgramTag, "An interrupted run left " + DecimalText(count) +
                                     " message(s) of " + sourceId + " without their copy in " +
                                     areaId + ", copying them");
    }
    for (const auto& [number, hash] : journal.Left) {
      source.SeekFrom(number);
      if (source.IsPositioned() && source.CurrentNumber() == number && source.LoadMessage()) {
        if (FingerprintHashOf(source) == hash) {
          originals.push_back(number);
          if (detailed) {
            details[number] = FinishedMoveDetail(LeftOverWord, LoadedMessageDetail(source, false),
                                                 holding(Fingerprint(source), false));
          }
        }
        source.ReleaseMessage();
      }
    }
    source.SeekFrom(journal.FirstCopied);
    while (journal.FirstCopied > 0 && !copies.empty() && source.IsPositioned()) {
      if (source.LoadMessage()) {
        auto copy = copies.find(Fingerprint(source));
        const int32_t number = source.CurrentNumber();
        if (copy != copies.end() && journal.Wants.count(number) == 0 &&
            std::find(originals.begin(), originals.end(), number) == originals.end()) {
          originals.push_back(number);
          const std::vector<std::string> areas = holding(copy->first, true);
          if (detailed) {
            details[number] =
                FinishedMoveDetail(MovedWord, LoadedMessageDetail(source, false), areas);
          }
          if (--copy->second == 0) copies.erase(copy);
        }
        source.ReleaseMessage();
      }
      source.StepForward();
    }
    if (!originals.empty()) {
      std::sort(originals.begin(), originals.end());
      log.LogWarning(ProgramTag, "An interrupted run left " + DecimalText(originals.size()) +
                                     " moved message(s) in " + sourceId + ", deleting them");
      const bool killed = source.KillMessages(originals);
      const bool stored = source.Commit();
      for (int32_t number : originals) {
        if ((killed && stored) || !source.MessageExists(number)) {
          log.LogOnly('-', ProgramTag, WithDetail(DeletionLogText, details[number]));
        } else {
          // Walked again, it would be copied a second time; the journal
          // stays for the next run.
          log.LogFatal(ProgramTag,
                       "Unable to delete message " + DecimalText(number) + " from " + sourceId);
        }
      }
    }
    // What the run had written of the copies it never named.
    for (const auto& [mark, areaId] : journal.Marks) {
      AreaKind kind = AreaKind::Invalid;
      std::string path;
      ParseAreaId(areaId, kind, path);
      if (kind == AreaKind::Msg) DeleteUnsavedFilesOf(path, journal.CopiesPrefix);
    }
    if (journal.HasKept && storePosition) storePosition(journal.KeptNumber, journal.KeptSerial);
  }
  DeleteFile(journalPath);
  return kept;
}

}  // namespace qf
