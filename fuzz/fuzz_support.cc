/*
 * Drives message bases built from arbitrary bytes through reading, copying, killing and appending,
 * and aborts the process at the first expectation that fails. Files live in one in-memory file
 * system shared by the whole process; a base is opened from there, walked, copied into a second
 * base, and both are walked again. A ScratchFolder has to be constructed before files are written,
 * because that installs the file system on first use and empties it. Walks are limited by a step
 * bound from the caller, so an endless chain fails instead of hanging.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "fido/address.h"
#include "fido/datetime.h"
#include "fido/text.h"
#include "io/factories.h"
#include "io/file_system.h"
#include "io/memfs/memory_file_system.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/msg/fido_msg_base.h"
#include "msgbase/squish/squish_base.h"

namespace qf::fuzz {
namespace {

// The bits that CopyMessage carries over one by one; a bit absent from this list is not passed on
// to the copy.
constexpr std::array<uint32_t, 15> Attributes = {
    PrivateAttr,     CrashAttr,          ReceivedAttr,  SentAttr,         FileAttachedAttr,
    InTransitAttr,   OrphanAttr,         KillSentAttr,  LocalAttr,        HoldAttr,
    FileRequestAttr, ReceiptRequestAttr, IsReceiptAttr, AuditRequestAttr, UpdateRequestAttr};

// The cuts the area scan makes before a message is copied.
constexpr size_t NameLength = 36;
constexpr size_t SubjectLength = 72;

const std::string MsgIdPrefix = std::string(1, SOH) + "MSGID:";

// No file of a base grows beyond this: a damaged base that asks for a write
// far beyond its end then meets a full disk instead of taking the memory.
constexpr uint32_t ScratchFileLimit = 16 << 20;

const std::string ScratchPath = "/scratch";

// The function statics make the first call build the file system and install it as the file layer;
// later calls return the same object, whose contents stay until Clear.
MemoryFileSystem& ScratchFiles() {
  static MemoryFileSystem files(ScratchFileLimit);
  static const bool installed = (InstallMemoryFileLayer(files), true);
  static_cast<void>(installed);
  return files;
}

// Every getter of a loaded message (or of a loaded header, whose text holds
// only the control lines), and every line of the text.
void ReadEveryField(MessageBase& area) {
  std::string names = area.GetFromName() + area.GetToName() + area.GetSubject();
  // The limit is on the three texts together: 196,608 bytes or more fails.
  Require(names.size() < 3 * 65536, "a header name is unbounded");

  FidoAddress orig;
  FidoAddress dest;
  area.GetBothAddresses(orig, dest);
  FidoAddress origAlone;
  FidoAddress destAlone;
  area.GetOrigAddress(origAlone);
  area.GetDestAddress(destAlone);
  // The addresses start from the same defaults in both ways of asking, so a getter that leaves its
  // argument alone does not cause a difference by itself.
  Require(orig == origAlone && dest == destAlone,
          "both addresses at once differ from each address alone");
  std::string addresses = FormatAddress(orig) + FormatAddress4D(dest) + FormatAddress3D(dest);

  MsgDateTime written;
  MsgDateTime arrived;
  area.GetWrittenDate(written);
  area.GetArrivedDate(arrived);
  std::string dates = FormatDateText(written) + FormatDateText(arrived);
  // Two texts of 19 characters each make 38.
  Require(dates.size() == 38, "a date text is not 19 characters");

  for (uint32_t attribute : Attributes) area.TestAttribute(attribute);
  area.TestModeFlags(NetmailMode);

  Require(area.TextStream() != nullptr, "a loaded message has no text");
  const int32_t size = area.TextSize();
  Require(size >= 0, "the text size is negative");
  area.SeekText(0);
  int32_t lines = 0;
  std::string line;
  while (!area.TextAtEnd()) {
    area.ReadLine(line);
    // Every read has to consume at least one byte, so a text of 10 bytes can give at most 10 lines
    // and an empty one gives none. A reader that stops advancing fails here.
    Require(++lines <= size, "reading the text lines does not end");
  }
  area.SeekText(0);
  lines = 0;
  // Eight characters are fewer than many lines need, so this pass runs the reader with a buffer
  // that is too small; it has to reach the end within the same limit.
  std::array<char, 8> shortBuffer{};
  while (!area.TextAtEnd()) {
    area.ReadLineZ(shortBuffer.data(), static_cast<uint16_t>(shortBuffer.size()));
    Require(++lines <= size, "reading the text lines does not end");
  }
  std::string msgId;
  area.FindControlLine(MsgIdPrefix, msgId);
  const int32_t bodyStart = area.BodyStart();
  Require(bodyStart >= 0 && bodyStart <= area.TextSize(), "the body starts outside the text");
}

// What the transfer of the mover does with a matched message.
bool CopyMessage(MessageBase& source, MessageBase& dest) {
  dest.SetMailKind(NetmailKind);
  if (!dest.NewMessage()) return false;

  FidoAddress orig;
  FidoAddress to;
  source.GetOrigAddress(orig);
  source.GetDestAddress(to);
  // This placeholder line goes through the control line code, but the text copied below from
  // offset 0 then replaces it.
  dest.PutControlLine(MsgIdPrefix, MsgIdPrefix + " 0:0/0 00000000");
  dest.SetBothAddresses(orig, to, false);
  dest.SetFromName(CutText(source.GetFromName(), NameLength));
  dest.SetToName(CutText(source.GetToName(), NameLength));
  dest.SetSubject(CutText(source.GetSubject(), SubjectLength));

  MsgDateTime date;
  source.GetWrittenDate(date);
  dest.SetWrittenDate(date);
  // Resetting the date keeps the written date from passing as the arrival date if the getter
  // leaves its argument unchanged.
  date = MsgDateTime();
  source.GetArrivedDate(date);
  dest.SetArrivedDate(date);
  for (uint32_t attribute : Attributes) {
    dest.SetAttribute(attribute, source.TestAttribute(attribute));
  }

  DataStream* sourceText = source.TextStream();
  DataStream* destText = dest.TextStream();
  sourceText->Seek(0);
  destText->Seek(0);
  destText->CopyFrom(*sourceText, static_cast<uint32_t>(sourceText->Size()));
  // Copying does not shorten the destination: if it held 40 bytes and the source has 10, the last
  // 30 would remain without this cut.
  destText->Truncate();
  destText->Flush();

  const bool saved = dest.SaveMessage();
  dest.ReleaseMessage();
  return saved;
}

// Saves a new message into the base, as the transfer does into an existing
// destination; answers the number the base gave it, 0 when the save failed.
int32_t AppendProbe(const BaseMaker& make, const std::string& path) {
  MessageBasePtr area = make();
  if (!area->OpenArea(path)) return 0;
  area->SetMailKind(NetmailKind);
  int32_t number = 0;
  if (area->NewMessage()) {
    area->PutControlLine(MsgIdPrefix, MsgIdPrefix + " 2:5020/1042 0badf00d");
    area->SetBothAddresses(FidoAddress{2, 5020, 1042, 0}, FidoAddress{1, 103, 705, 3}, false);
    area->SetFromName("Probe Sender");
    area->SetToName("Probe Addressee");
    area->SetSubject("fuzz probe");
    area->SetAttribute(PrivateAttr, true);
    // Moves to the end first, so the line is added after the control lines instead of over them.
    area->SeekText(area->TextSize());
    area->WriteLine("A line of the probe.");
    // The number is asked for while the saved message is still held, before ReleaseMessage.
    if (area->SaveMessage()) number = area->CurrentNumber();
    area->ReleaseMessage();
  }
  area->CloseArea();
  return number;
}

// Uses a new object on the reopened base, so the answer comes from the stored files and not from
// state left by the save. A base that does not open counts as not having the message.
bool MessageThere(const BaseMaker& make, const std::string& path, int32_t number) {
  MessageBasePtr area = make();
  if (!area->OpenArea(path)) return false;
  const bool there = area->MessageExists(number);
  area->CloseArea();
  return there;
}

// Two bits of the options pick the format of the copy: 1, 2 and 3 name a fixed one, and 0 keeps
// the format of the source.
BaseMaker CopyFormat(uint8_t options, const BaseMaker& same) {
  switch ((options >> CopyFormatShift) & 3) {
    case 1:
      return [] { return std::make_unique<FidoMsgBase>(); };
    case 2:
      return [] { return std::make_unique<SquishBase>(); };
    case 3:
      return [] { return std::make_unique<JamBase>(); };
    default:
      return same;
  }
}

// Opens the base again and reads every message; answers how many loaded.
size_t WalkAgain(const BaseMaker& make, const std::string& path, size_t stepBound) {
  MessageBasePtr area = make();
  if (!area->OpenArea(path)) return 0;
  area->SetModeFlags(NetmailMode, true);
  size_t loaded = 0;
  size_t steps = 0;
  area->SeekFrom(1);
  while (area->IsPositioned()) {
    Require(++steps <= stepBound, "the walk does not end");
    // A message that does not load is passed over and not counted, and the step below still
    // happens, so one damaged message does not end the walk.
    if (area->LoadMessage()) {
      ReadEveryField(*area);
      ++loaded;
      area->ReleaseMessage();
    }
    area->StepForward();
  }
  area->CloseArea();
  return loaded;
}

}  // namespace

// Unlike assert, this also works in builds with NDEBUG; the abort is what a fuzzer records as a
// crash.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

// Clearing comes first so that nothing from the previous input can affect this one. As it empties
// the whole shared file system, two of these objects must not be in use at once.
ScratchFolder::ScratchFolder() {
  ScratchFiles().Clear();
  MakeDirectory(ScratchPath);
}

ScratchFolder::~ScratchFolder() { ScratchFiles().Clear(); }

const std::string& ScratchFolder::Path() const { return ScratchPath; }

// All parts but the last have a two-byte length in front, low byte first; the last takes the rest.
// With two parts, the bytes 02 00 a b c give "ab" and "c". For one part or more, the result has
// exactly that many strings, some perhaps empty.
std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t parts) {
  std::vector<std::string> result;
  size_t at = 0;
  for (size_t part = 0; part + 1 < parts; ++part) {
    size_t length = 0;
    if (at + 2 <= size) {
      length = data[at] | static_cast<size_t>(data[at + 1]) << 8;
      at += 2;
    } else {
      // A single leftover byte cannot form a length, so it is dropped and the remaining parts are
      // empty.
      at = size;
    }
    // A length larger than what is left is cut down, so any input is accepted.
    length = std::min(length, size - at);
    result.emplace_back(reinterpret_cast<const char*>(data) + at, length);
    at += length;
  }
  result.emplace_back(reinterpret_cast<const char*>(data) + at, size - at);
  return result;
}

// The inverse of SplitInput for the same number of parts: a part of 300 bytes is preceded by 2C
// 01, and the last part has no length.
std::string JoinInput(const std::vector<std::string>& parts) {
  std::string joined;
  for (size_t part = 0; part < parts.size(); ++part) {
    if (part + 1 < parts.size()) {
      Require(parts[part].size() <= 0xFFFF, "a seed part is longer than its length prefix");
      joined += static_cast<char>(parts[part].size() & 0xFF);
      joined += static_cast<char>(parts[part].size() >> 8);
    }
    joined += parts[part];
  }
  return joined;
}

void WriteScratchFile(const std::string& path, const std::string& bytes) {
  MakePath(DirectoryPart(path));
  std::unique_ptr<DataStream> file = OpenFileStream(path, ModeCreate);
  file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  Require(file->Status == StreamOk, "a scratch file cannot be written");
}

// A failed read gives an empty string, which the caller cannot tell from an empty file.
std::string ReadScratchFile(const std::string& path) {
  std::unique_ptr<DataStream> file = OpenFileStream(path, ModeRead);
  std::string bytes(static_cast<size_t>(std::max<int32_t>(file->Size(), 0)), '\0');
  file->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return file->Status == StreamOk ? bytes : std::string();
}

// A base that does not open ends the exercise without a failure, since damaged input may be
// refused. The two paths must differ, as the copy is created while the source is open.
void ExerciseBase(const BaseMaker& make, const std::string& areaPath, const std::string& copyPath,
                  uint8_t options, size_t stepBound) {
  MessageBasePtr area = make();
  if (!area->OpenArea(areaPath)) return;
  area->SetModeFlags(EchomailMode | LocalMode, false);
  area->SetModeFlags(NetmailMode, true);
  area->HighestNumber();
  area->MessageCount();
  if (options & TouchLastRead) area->LastReadFor(1);

  const BaseMaker makeCopy = CopyFormat(options, make);
  MessageBasePtr copy = makeCopy();
  const bool copyOpen = copy->CreateArea(copyPath);
  size_t saved = 0;
  size_t steps = 0;
  int32_t lastNumber = 0;
  area->SeekFrom(1);
  while (area->IsPositioned()) {
    Require(++steps <= stepBound, "the walk does not end");
    // Kept for the whole step: the position check compares against it, and it becomes lastNumber
    // only once the message has loaded.
    const int32_t number = area->CurrentNumber();
    area->MessageExists(number);
    if (options & HeadersFirst) {
      const bool header = area->LoadHeader();
      std::string names;
      if (header) {
        ReadEveryField(*area);
        names = area->GetFromName() + '\n' + area->GetToName() + '\n' + area->GetSubject();
      }
      // The header is released before the fields are loaded, so the second load starts without a
      // message held.
      area->ReleaseMessage();
      // The walk of the mover loads the fields alone: they must load where
      // the header does, and nowhere else, and name the same.
      Require(area->LoadFields() == header, "the fields alone load otherwise than the header");
      if (header) {
        std::string from;
        std::string to;
        std::string subject;
        area->GetHeaderTexts(from, to, subject);
        Require(from + '\n' + to + '\n' + subject == names, "the fields alone give other names");
        for (uint32_t attribute : Attributes) area->TestAttribute(attribute);
      }
      area->ReleaseMessage();
    }
    if (area->LoadMessage()) {
      ReadEveryField(*area);
      if (copyOpen && CopyMessage(*area, *copy)) ++saved;
      // Stepping back moves the position away, so restoring it has real work to do; the walk then
      // goes on from the same message.
      const int32_t position = area->SavePosition();
      area->StepBack();
      area->RestorePosition(position);
      Require(area->CurrentNumber() == number, "a restored position names another message");
      area->ReleaseMessage();
      // Killing waits until the message has been copied and released. StepForward must then still
      // find its way from the killed message.
      if (options & KillAsYouWalk) area->KillMessage();
      lastNumber = number;
    }
    area->StepForward();
  }
  if (options & TouchLastRead) {
    // Stores the last message that loaded, or 0 when none did, and then runs the lookup on the
    // stored value.
    area->StoreLastRead(1, lastNumber);
    area->LastReadFor(1);
  }
  area->CloseArea();
  // Both objects are closed and destroyed before the paths are opened again, so the later walks
  // depend on what reached the files.
  area.reset();
  copy->CloseArea();
  copy.reset();

  if (copyOpen) {
    // The copy began empty, so exactly the messages whose save succeeded must load, whatever was
    // killed in the source.
    Require(WalkAgain(makeCopy, copyPath, stepBound) == saved, "a saved copy does not load again");
  }
  // A base numbers below 1 only when its own numbering is damaged; no walk
  // reaches such numbers, so only a positive one is looked up.
  if (options & AppendToArea) {
    const int32_t probe = AppendProbe(make, areaPath);
    // A probe number of 0 also covers a refused open or save, which is allowed for a damaged base.
    Require(probe <= 0 || MessageThere(make, areaPath, probe),
            "a message saved into the base is not there afterwards");
  }
  // The extra step leaves room for the probe message; its count is not checked, because kills and
  // damage can change it.
  WalkAgain(make, areaPath, stepBound + 1);
}

}  // namespace qf::fuzz
