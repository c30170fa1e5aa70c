#include "msgbase/msg/fido_msg_base.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fido/coding.h"
#include "fido/text.h"
#include "io/clock.h"
#include "io/factories.h"
#include "io/failure_reason.h"
#include "io/file_access.h"
#include "io/file_search.h"
#include "io/file_system.h"
#include "io/process.h"

namespace qf {

namespace {

const std::string FlagsPrefix =
    "\x01"
    "FLAGS";
// SOH, "FLAGS" and a blank: a line no longer than this holds no word.
constexpr size_t EmptyFlagsLineLength = 7;

std::string WithBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path;
  return path + '\\';
}

// The names of a run's copies not yet named are 8.3 names that DOS can
// make too and that no "*.MSG" search finds: the run's prefix, "." and an
// extension of three digits or letters that counts the copies, "msg" left
// out. Three letters at most: a missing name is then looked up by trying
// its spellings, not by reading a folder that may hold thousands of
// messages.
constexpr int32_t UnsavedSuffixes = 36 * 36 * 36;
constexpr char NameDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t UnsavedPrefixLength = 8;

std::string Base36Text(uint64_t value, size_t length) {
  std::string text(length, '0');
  for (size_t i = length; i-- > 0; value /= 36) text[i] = NameDigits[value % 36];
  return text;
}

std::string UnsavedSuffixText(int32_t suffix) {
  return Base36Text(static_cast<uint64_t>(suffix), 3);
}

bool IsNameDigit(char c) {
  const char lower = static_cast<char>(LowerAscii(static_cast<uint8_t>(c)));
  return (lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'z');
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(static_cast<uint8_t>(a[i])) != LowerAscii(static_cast<uint8_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Whether the prefix is one UnsavedCopyPrefix makes, in any case.
bool IsUnsavedPrefix(const std::string& prefix) {
  if (prefix.size() != UnsavedPrefixLength || !EqualsIgnoringCase(prefix.substr(0, 2), "qf")) {
    return false;
  }
  return std::all_of(prefix.begin() + 2, prefix.end(), IsNameDigit);
}

// Whether the folder entry is one of the hidden copies of the run with the
// prefix: exactly the prefix, ".", and a count that is never "msg".
bool IsUnsavedNameOf(const std::string& name, const std::string& prefix) {
  if (name.size() != UnsavedPrefixLength + 4 || name[UnsavedPrefixLength] != '.') return false;
  const std::string suffix = name.substr(UnsavedPrefixLength + 1);
  return EqualsIgnoringCase(name.substr(0, UnsavedPrefixLength), prefix) &&
         std::all_of(suffix.begin(), suffix.end(), IsNameDigit) &&
         !EqualsIgnoringCase(suffix, "msg");
}

// What a folder entry's name says: the message number it stands for, or
// 0 when it is no message of this base. A message's name is decimal digits
// without a leading zero, ".", and "MSG" in any case, its number in
// 1..MaxMsgNumber. A name of digits and ".MSG" that is none the less no
// message's gets why in Stray, and the number other programs may read in
// it in Value (MaxMsgNumber + 1 for any larger one).
struct ListedName {
  int32_t Number = 0;
  int32_t Value = 0;
  std::string Stray;
};

ListedName ReadListedName(const std::string& name) {
  ListedName listed;
  const size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0 || !EqualsIgnoringCase(name.substr(dot + 1), "MSG")) {
    return listed;
  }
  int32_t value = 0;
  for (size_t i = 0; i < dot; ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') return listed;
    if (value <= MaxMsgNumber) value = std::min(value * 10 + (c - '0'), MaxMsgNumber + 1);
  }
  listed.Value = value;
  if (value == 0) {
    listed.Stray = "no message has the number 0";
  } else if (value > MaxMsgNumber) {
    listed.Stray = "message numbers end at " + DecimalText(MaxMsgNumber);
  } else if (name[0] == '0') {
    listed.Stray = "its number has leading zeros; other programs may take it for message " +
                   DecimalText(value);
  } else {
    listed.Number = value;
  }
  return listed;
}

bool StreamUsable(const std::unique_ptr<DataStream>& stream) {
  return stream != nullptr && stream->Status == StreamOk;
}

void WriteZeros(DataStream& stream, uint32_t count) {
  const uint8_t zeros[CopyStepSize] = {};
  while (count > 0 && stream.Status == StreamOk) {
    uint32_t n = std::min(count, CopyStepSize);
    stream.Write(zeros, n);
    count -= n;
  }
}

// Byte offset of a user's lastread entry, or -1 when the user has none.
int64_t LastReadOffset(int32_t user) {
  if (user < 0) return -1;
  int64_t offset = static_cast<int64_t>(user) * 2;
  if (offset + 2 > INT32_MAX) return -1;
  return offset;
}

}  // namespace

FidoMsgBase::FidoMsgBase() = default;

// Called without virtual dispatch: no derived part is left at this point.
FidoMsgBase::~FidoMsgBase() {
  if (MessageFile) FidoMsgBase::ReleaseMessage();
  FidoMsgBase::CloseArea();
}

bool FidoMsgBase::OpenArea(const std::string& path) {
  IsOpen = false;
  FolderPath = WithBackslash(path);
  Reason = FailureReason{};
  // A scan that lists a message file has found the folder; only one that
  // lists none asks whether the folder is there, a question that reads all
  // of its names again.
  if (path.empty() || (!ScanFolder() && !DirectoryExists(path))) {
    FolderPath.clear();
    Status = MsgStatusNoFolder;
    // Something else may stand at the folder's name.
    Reason = FailureOf(!path.empty() && PathExists(path) ? FailureKind::NotFolder
                                                         : FailureKind::NoSuchFile);
    return false;
  }
  IsOpen = true;
  return true;
}

bool FidoMsgBase::CreateArea(const std::string& path) {
  IsOpen = false;
  if (path.empty()) {
    Status = MsgStatusNoFolder;
    return false;
  }
  FolderPath = WithBackslash(path);
  MakePath(FolderPath);
  ScanFolder();
  IsOpen = true;
  return true;
}

bool FidoMsgBase::AreaExists(const std::string& path) {
  return !path.empty() && DirectoryExists(path);
}

void FidoMsgBase::CloseArea() {
  if (!Unpublished.empty()) FidoMsgBase::Commit();
  FolderPath.clear();
  IsOpen = false;
}

bool FidoMsgBase::MessageExists(int32_t number) { return IsPresent(number); }

int32_t FidoMsgBase::CurrentNumber() { return CurrentNum; }

int32_t FidoMsgBase::SavePosition() { return CurrentNum; }

void FidoMsgBase::RestorePosition(int32_t position) { CurrentNum = position; }

bool FidoMsgBase::OpenMessageFile(std::string_view* rest) {
  LoadFault.clear();
  if (!IsPresent(CurrentNum)) {
    Status = MsgStatusNotPresent;
    return false;
  }
  if (MessageFile) ReleaseMessage();
  const std::string name = MessageFileName(CurrentNum);
  std::unique_ptr<DataStream> file =
      OpenFileStream(name, MessageFileMode(CurrentNum, ModeReadWrite));
  const auto unreadable = [&](const FailureReason& reason) {
    Status = MsgStatusUnreadable;
    Reason = reason;
    return false;
  };
  if (!StreamUsable(file)) {
    const FailureReason reason = file != nullptr ? file->Reason : FailureReason{};
    // Refused to this account, the file stays so until the sysop changes it.
    if (reason.Kind == FailureKind::PermissionDenied) {
      LoadFault = WithReason(SystemFileName(name) + " cannot be opened", reason);
    }
    return unreadable(reason);
  }
  const int32_t size = file->Size();
  std::unique_ptr<DataStream> text = size >= 0 ? TextRoom() : nullptr;
  if (text == nullptr) return unreadable(file->Reason);
  if (size < static_cast<int32_t>(MsgHeaderSize)) {
    LoadFault =
        SystemFileName(name) + ": " + DecimalText(size) + " bytes, shorter than a message header";
    return unreadable(FailureReason{});
  }
  // A file of a common size is read with one call, header and text
  // together, into room kept from message to message.
  const bool whole = rest != nullptr && size <= static_cast<int32_t>(TextBufferSize);
  if (whole && LoadRoom == nullptr) {
    LoadRoom = std::make_unique_for_overwrite<uint8_t[]>(TextBufferSize);
  }
  uint8_t header[MsgHeaderSize];
  uint8_t* const bytes = whole ? LoadRoom.get() : header;
  file->Seek(0);
  file->Read(bytes, whole ? static_cast<uint32_t>(size) : MsgHeaderSize);
  if (file->Status != StreamOk) return unreadable(file->Reason);
  DecodeMsgHeader(bytes, Header);
  if (whole) {
    *rest = std::string_view(reinterpret_cast<const char*>(bytes) + MsgHeaderSize,
                             static_cast<size_t>(size) - MsgHeaderSize);
  }
  MessageFile = std::move(file);
  Text = std::move(text);
  return true;
}

bool FidoMsgBase::LoadMessage() {
  std::string_view rest;
  if (!OpenMessageFile(&rest)) return false;
  // The last byte of the file is the zero byte that ends every saved text.
  if (rest.size() > 1) {
    Text->Write(rest.data(), static_cast<uint32_t>(rest.size() - 1));
  } else if (rest.empty()) {
    int32_t count = MessageFile->Size() - MessageFile->Position() - 1;
    if (count > 0) Text->CopyFrom(*MessageFile, static_cast<uint32_t>(count));
  }
  if (MessageFile->Status != StreamOk) {
    Reason = MessageFile->Reason;
    ReleaseMessage();
    Status = MsgStatusUnreadable;
    return false;
  }
  Text->Seek(0);
  return true;
}

bool FidoMsgBase::LoadHeader() {
  if (!OpenMessageFile(nullptr)) return false;
  // Each line whole: a control line of any length comes over uncut.
  std::string line;
  {
    TextOnStream reader(*MessageFile);
    reader.ReadWholeLine(line);
    if (line.starts_with(SOH)) WriteLine(line);
    for (;;) {
      reader.ReadWholeLine(line);
      if (!line.starts_with(SOH)) break;
      WriteLine(line);
    }
  }
  if (MessageFile->Status != StreamOk) {
    ReleaseMessage();
    Status = MsgStatusUnreadable;
    return false;
  }
  return true;
}

bool FidoMsgBase::ReleaseMessage() {
  if (!MessageFile) {
    Status = MsgStatusNotLoaded;
    return false;
  }
  DropUnsavedFile();
  if (HoldOnRelease) HoldSavedFile();
  MessageFile.reset();
  KeepTextRoom();
  return true;
}

void FidoMsgBase::HoldSavedFile() {
  HoldOnRelease = false;
  HeldFiles.push_back(std::move(MessageFile));
  if (SaveSync == SyncWay::EachFile && HeldFiles.size() >= MaxHeldFiles) FlushHeldFiles();
}

void FidoMsgBase::LetGoUnnamedFiles() {
  if (SaveSync != SyncWay::Whole) return;
  HeldFiles.clear();
  // A loaded message of the batch is named or dropped now; its release
  // closes it.
  HoldOnRelease = false;
}

bool FidoMsgBase::FlushHeldFiles() {
  std::vector<DataStream*> files;
  for (const std::unique_ptr<DataStream>& file : HeldFiles) files.push_back(file.get());
  // A saved message not released yet goes with them; it stays loaded.
  if (HoldOnRelease && MessageFile) files.push_back(MessageFile.get());
  if (!files.empty() && !FlushFiles(files)) HeldFlushFailed = true;
  HeldFiles.clear();
  const bool flushed = !HeldFlushFailed;
  HeldFlushFailed = false;
  return flushed;
}

void FidoMsgBase::DropUnsavedFile() {
  if (UnsavedName.empty() && !UnsavedIsUnnamed) return;
  // An unnamed file goes with its stream.
  MessageFile.reset();
  if (!UnsavedIsUnnamed) DeleteListedFile(UnsavedName);
  UnsavedName.clear();
  UnsavedIsUnnamed = false;
  SetPresent(UnsavedNumber, false);
}

int32_t FidoMsgBase::HighestNumber() { return Highest; }

int32_t FidoMsgBase::MessageCount() { return PresentCount; }

std::string FidoMsgBase::GetFromName() {
  return DecodeTextField(Header.FromName.data(), Header.FromName.size());
}

std::string FidoMsgBase::GetToName() {
  return DecodeTextField(Header.ToName.data(), Header.ToName.size());
}

std::string FidoMsgBase::GetSubject() {
  return DecodeTextField(Header.Subject.data(), Header.Subject.size());
}

void FidoMsgBase::GetOrigAddress(FidoAddress& addr) {
  ClearAddress(addr);
  addr.Net = static_cast<int16_t>(Header.OrigNet);
  addr.Node = static_cast<int16_t>(Header.OrigNode);
  if (Text) OrigAddressFromText(addr);
  if (addr.Zone == 0) addr.Zone = DefaultZone;
}

void FidoMsgBase::GetDestAddress(FidoAddress& addr) {
  ClearAddress(addr);
  addr.Net = static_cast<int16_t>(Header.DestNet);
  addr.Node = static_cast<int16_t>(Header.DestNode);
  if (Text) DestAddressFromText(addr);
  if (addr.Zone == 0) addr.Zone = DefaultZone;
}

void FidoMsgBase::GetBothAddresses(FidoAddress& orig, FidoAddress& dest) {
  ClearAddress(orig);
  ClearAddress(dest);
  orig.Net = static_cast<int16_t>(Header.OrigNet);
  orig.Node = static_cast<int16_t>(Header.OrigNode);
  dest.Net = static_cast<int16_t>(Header.DestNet);
  dest.Node = static_cast<int16_t>(Header.DestNode);
  if (Text) BothAddressesFromText(orig, dest);
  if (orig.Zone == 0) orig.Zone = DefaultZone;
  if (dest.Zone == 0) dest.Zone = DefaultZone;
}

void FidoMsgBase::SetFromName(const std::string& name) {
  EncodeTextField(Header.FromName.data(), Header.FromName.size(),
                  CutText(name, Header.FromName.size() - 1));
}

void FidoMsgBase::SetToName(const std::string& name) {
  EncodeTextField(Header.ToName.data(), Header.ToName.size(),
                  CutText(name, Header.ToName.size() - 1));
}

void FidoMsgBase::SetSubject(const std::string& subject) {
  EncodeTextField(Header.Subject.data(), Header.Subject.size(),
                  CutText(subject, Header.Subject.size() - 1));
}

void FidoMsgBase::SetOrigAddress(const FidoAddress& addr, bool newId) {
  MessageBase::SetOrigAddress(addr, newId);
  Header.OrigNet = static_cast<uint16_t>(addr.Net);
  Header.OrigNode = static_cast<uint16_t>(addr.Node);
}

void FidoMsgBase::SetDestAddress(const FidoAddress& addr) {
  MessageBase::SetDestAddress(addr);
  Header.DestNet = static_cast<uint16_t>(addr.Net);
  Header.DestNode = static_cast<uint16_t>(addr.Node);
}

void FidoMsgBase::SetBothAddresses(const FidoAddress& orig, const FidoAddress& dest, bool newId) {
  MessageBase::SetBothAddresses(orig, dest, newId);
  Header.OrigNet = static_cast<uint16_t>(orig.Net);
  Header.OrigNode = static_cast<uint16_t>(orig.Node);
  Header.DestNet = static_cast<uint16_t>(dest.Net);
  Header.DestNode = static_cast<uint16_t>(dest.Node);
}

void FidoMsgBase::SetCopiedHeader(const CopiedHeader& header) {
  Header.OrigNet = static_cast<uint16_t>(header.Orig.Net);
  Header.OrigNode = static_cast<uint16_t>(header.Orig.Node);
  Header.DestNet = static_cast<uint16_t>(header.Dest.Net);
  Header.DestNode = static_cast<uint16_t>(header.Dest.Node);
  SetFromName(header.FromName);
  SetToName(header.ToName);
  SetSubject(header.Subject);
  SetWrittenDate(header.Written);
  SetArrivedDate(header.Arrived);
  // The header bit without a flag stays as it was.
  const uint16_t flagBits = MapMsgAttributes(~uint32_t{0});
  Header.Attributes =
      static_cast<uint16_t>((Header.Attributes & ~flagBits) | MapMsgAttributes(header.Attributes));
}

bool FidoMsgBase::TestAttribute(uint32_t attribute) {
  uint16_t bit = MapMsgAttribute(attribute);
  return bit != 0 && (Header.Attributes & bit) != 0;
}

void FidoMsgBase::SetAttribute(uint32_t attribute, bool on) {
  uint16_t bit = MapMsgAttribute(attribute);
  if (bit == 0) return;
  if (on) {
    Header.Attributes = static_cast<uint16_t>(Header.Attributes | bit);
  } else {
    Header.Attributes = static_cast<uint16_t>(Header.Attributes & ~bit);
  }
  if (Text) SetFlagsWord(MsgFlagsWord(attribute), on);
}

bool FidoMsgBase::FindFlagsLine(std::string& line) {
  // The search needs only the prefix; the found line is read again whole,
  // so a "FLAGS" line of another program, however long, is edited whole and
  // never cut.
  char probe[MaxStringLength + 1];
  if (!FindControlLineZ(FlagsPrefix.c_str(), probe, sizeof probe)) return false;
  SeekText(FoundLineStart);
  ReadWholeLine(line);
  return true;
}

bool FidoMsgBase::FlagsWordPresent(const std::string& word) {
  std::string line;
  return !word.empty() && FindFlagsLine(line) && line.find(word) != std::string::npos;
}

void FidoMsgBase::SetFlagsWord(const std::string& word, bool on) {
  if (word.empty()) return;
  // One search serves both the test and the edit.
  std::string line;
  const bool found = FindFlagsLine(line);
  if ((found && line.find(word) != std::string::npos) == on) return;
  if (!found) {
    line = FlagsPrefix + ' ' + word;
  } else if (on) {
    line += ' ' + word;
  } else {
    size_t at = line.find(' ' + word);
    if (at != std::string::npos) line.erase(at, word.size() + 1);
  }
  if (line.size() <= EmptyFlagsLineLength) {
    DeleteControlLine(FlagsPrefix);
  } else {
    PutControlLine(FlagsPrefix, line);
  }
}

void FidoMsgBase::GetWrittenDate(MsgDateTime& dt) {
  if (!ReadDate.Valid || ReadDate.Text != Header.DateText) {
    ReadDate.Date = MsgDateTime{};
    ParseDateText(DecodeTextField(Header.DateText.data(), Header.DateText.size()), ReadDate.Date);
    ReadDate.Text = Header.DateText;
    ReadDate.Valid = true;
  }
  dt = ReadDate.Date;
}

void FidoMsgBase::GetArrivedDate(MsgDateTime& dt) { UnpackDateFirst(Header.DateArrived, dt); }

void FidoMsgBase::SetWrittenDate(const MsgDateTime& dt) {
  EncodeTextField(Header.DateText.data(), Header.DateText.size(),
                  CutText(FormatDateText(dt), Header.DateText.size() - 1));
  Header.DateWritten = PackDateFirst(dt);
}

void FidoMsgBase::SetArrivedDate(const MsgDateTime& dt) { Header.DateArrived = PackDateFirst(dt); }

bool FidoMsgBase::SaveMessage() {
  if (!MessageFile || !Text) return false;
  uint8_t bytes[MsgHeaderSize];
  EncodeMsgHeader(Header, bytes);
  const uint8_t terminator = 0;
  MessageFile->ClearError();
  // The new file of a save is written with one call where the stream can
  // (the cut at the end gives what it holds).
  MessageFile->HoldWrites();
  MessageFile->Seek(0);
  MessageFile->Write(bytes, MsgHeaderSize);
  Text->Seek(0);
  int32_t size = Text->Size();
  if (size > 0) MessageFile->CopyFrom(*Text, static_cast<uint32_t>(size));
  MessageFile->Write(&terminator, 1);
  MessageFile->Truncate();
  Reason = MessageFile->Reason;
  const bool unsaved = UnsavedIsUnnamed || !UnsavedName.empty();
  if (GroupCommit && unsaved) {
    if (MessageFile->Status != StreamOk) return false;
    // Named at the commit, once its bytes are on disk: by one sync of the
    // file system where that covers the folder, otherwise by a flush of
    // each file, many at once, for which the file stays open. An unnamed
    // file stays open for its name.
    if (SaveSync == SyncWay::Unknown) {
      SaveSync = MessageFile->FlushesAll() ? SyncWay::Whole : SyncWay::EachFile;
    }
    Unpublished.push_back(
        {UnsavedName, UnsavedNumber, UnsavedIsUnnamed ? MessageFile.get() : nullptr});
    HoldOnRelease = SaveSync == SyncWay::EachFile || UnsavedIsUnnamed;
    UnsavedName.clear();
    UnsavedIsUnnamed = false;
    return true;
  }
  MessageFile->Flush();
  Reason = MessageFile->Reason;
  if (MessageFile->Status != StreamOk) return false;
  return !unsaved || PublishUnsavedFile();
}

bool FidoMsgBase::LoadedFileIsWhole() {
  if (!MessageFile) return false;
  const int32_t size = MessageFile->Size();
  if (size <= static_cast<int32_t>(MsgHeaderSize)) return false;
  uint8_t last = 1;
  MessageFile->Seek(size - 1);
  MessageFile->Read(&last, 1);
  return MessageFile->Status == StreamOk && last == 0;
}

bool FidoMsgBase::SaveHeader() {
  if (!MessageFile) return false;
  uint8_t bytes[MsgHeaderSize];
  EncodeMsgHeader(Header, bytes);
  MessageFile->ClearError();
  MessageFile->Seek(0);
  MessageFile->Write(bytes, MsgHeaderSize);
  MessageFile->Flush();
  return MessageFile->Status == StreamOk;
}

bool FidoMsgBase::NewMessage() {
  if (MessageFile) ReleaseMessage();
  // The folder was scanned when the area was opened; a tosser may have
  // written the next numbers since. A group commit finds them as it names
  // its files, a batch later, so the lookups are not made twice.
  int32_t number = Highest + 1;
  while (!GroupCommit && number <= MaxMsgNumber && ListedPathExists(MessageFileName(number))) {
    SetPresent(number, true);
    Highest = number;
    ++number;
  }
  std::unique_ptr<DataStream> text =
      number <= MaxMsgNumber ? TextRoom() : nullptr;
  if (text == nullptr || !CreateUnsavedFile()) {
    Status = MsgStatusCannotCreate;
    if (number > MaxMsgNumber) Reason = FailureReason{FailureKind::NumbersEnd, MaxMsgNumber};
    return false;
  }
  UnsavedNumber = number;
  CurrentNum = number;
  Highest = number;
  SetPresent(number, true);
  Text = std::move(text);
  Header = MsgHeader{};
  StampBothDatesNow();
  return true;
}

bool FidoMsgBase::CreateUnsavedFile() {
  // Unnamed where the commit's one sync covers it; the first such file
  // tells how the folder's files go to disk.
  if (GroupCommit && SaveSync != SyncWay::EachFile) {
    std::unique_ptr<DataStream> file = CreateUnnamedFile(FolderPath);
    if (file != nullptr && SaveSync == SyncWay::Unknown) {
      SaveSync = file->FlushesAll() ? SyncWay::Whole : SyncWay::EachFile;
    }
    if (file != nullptr && SaveSync == SyncWay::Whole) {
      MessageFile = std::move(file);
      UnsavedIsUnnamed = true;
      return true;
    }
  }
  // A name that no "*.MSG" search finds, of this process; the next suffix
  // serves the next unnamed save of a batch, another base of this process
  // in the same folder, or a file left by a killed run whose process number
  // came round again.
  constexpr int32_t tries = 100;
  const std::string& prefix = UnsavedCopyPrefix();
  for (int32_t tried = 0; tried < tries; ++tried) {
    std::string suffix = UnsavedSuffixText(NextUnsavedSuffix++ % UnsavedSuffixes);
    if (suffix == "msg") suffix = UnsavedSuffixText(NextUnsavedSuffix++ % UnsavedSuffixes);
    std::string name = FolderPath + prefix + "." + suffix;
    std::unique_ptr<DataStream> file = OpenFileStream(name, ModeCreateNew | ModeListedName);
    if (StreamUsable(file)) {
      MessageFile = std::move(file);
      UnsavedName = name;
      return true;
    }
    if (!PathExists(name)) break;
  }
  return false;
}

bool FidoMsgBase::PublishUnsavedFile() {
  if (!Publish(UnsavedName, UnsavedIsUnnamed ? MessageFile.get() : nullptr, UnsavedNumber)) {
    return false;
  }
  UnsavedName.clear();
  UnsavedIsUnnamed = false;
  return true;
}

bool FidoMsgBase::Publish(const std::string& unsavedName, DataStream* unnamed, int32_t& reserved) {
  for (int32_t number = reserved; number <= MaxMsgNumber; ++number) {
    if (number != reserved) {
      if (PathExists(MessageFileName(number))) {
        if (!IsPresent(number)) SetPresent(number, true);
        Highest = std::max(Highest, number);
        continue;
      }
      // The reservation moves on; the number passed over holds the
      // other program's message and stays present.
      reserved = number;
      SetPresent(number, true);
      Highest = std::max(Highest, number);
    }
    CurrentNum = number;
    const std::string name = MessageFileName(number);
    if (unnamed != nullptr ? unnamed->GiveName(name)
                           : RenameListedFileNoReplace(unsavedName, name)) {
      SetLowerNamed(number, true);
      return true;
    }
    if (!PathExists(MessageFileName(number))) {
      Status = MsgStatusCannotCreate;
      return false;
    }
  }
  // Other programs took every number from the reserved one on.
  Status = MsgStatusCannotCreate;
  Reason = FailureReason{FailureKind::NumbersEnd, MaxMsgNumber};
  return false;
}

bool FidoMsgBase::DeleteMessageFile(int32_t number) {
  const bool deleted = IsLowerNamed(number) ? DeleteListedFile(MessageFileName(number))
                                            : DeleteFile(MessageFileName(number));
  if (deleted) SetLowerNamed(number, false);
  return deleted;
}

bool FidoMsgBase::KillMessage() {
  if (!MessageExists(CurrentNum) || !DeleteMessageFile(CurrentNum)) return false;
  SetPresent(CurrentNum, false);
  return true;
}

bool FidoMsgBase::KillMessages(const std::vector<int32_t>& numbers) {
  bool allKilled = true;
  // Files named as listed go together; the others are looked up one by one.
  std::vector<int32_t> listed;
  std::vector<std::string> names;
  for (int32_t number : numbers) {
    if (!IsPresent(number)) {
      allKilled = false;
    } else if (IsLowerNamed(number)) {
      listed.push_back(number);
      names.push_back(MessageFileName(number));
    } else if (DeleteMessageFile(number)) {
      SetPresent(number, false);
    } else {
      allKilled = false;
    }
  }
  const std::vector<bool> deleted = DeleteListedFiles(names);
  for (size_t i = 0; i < listed.size(); ++i) {
    if (i < deleted.size() && deleted[i]) {
      SetLowerNamed(listed[i], false);
      SetPresent(listed[i], false);
    } else {
      allKilled = false;
    }
  }
  NamesChanged = true;
  return allKilled;
}

bool FidoMsgBase::Commit() {
  // Deletions reach the disk as the folder's names do.
  const bool namesChanged = std::exchange(NamesChanged, false);
  if (Unpublished.empty()) {
    if (namesChanged && !SyncFolder(FolderPath)) {
      Status = MsgStatusCannotDelete;
      return false;
    }
    return true;
  }
  std::vector<UnpublishedFile> files;
  files.swap(Unpublished);
  // The bytes of every file of the batch on disk before any of them gets
  // its name: with one sync of the file system where it covers the folder,
  // otherwise with the flushes of the files held open for it.
  bool written = false;
  if (SaveSync == SyncWay::EachFile) {
    written = FlushHeldFiles();
  } else if (files.front().Unnamed != nullptr) {
    files.front().Unnamed->FlushAll();
    written = files.front().Unnamed->Status == StreamOk;
  } else {
    std::unique_ptr<DataStream> anchor =
        OpenFileStream(files.front().Name, ModeRead | ModeListedName);
    if (StreamUsable(anchor)) anchor->FlushAll();
    written = StreamUsable(anchor);
  }
  // Unnamed files that get no name go when they are let go.
  const auto drop = [this](const UnpublishedFile& file) {
    if (file.Unnamed == nullptr) DeleteListedFile(file.Name);
    SetPresent(file.Number, false);
  };
  if (!written) {
    for (UnpublishedFile& file : files) drop(file);
    LetGoUnnamedFiles();
    Status = MsgStatusCannotCreate;
    return false;
  }
  bool allNamed = true;
  for (UnpublishedFile& file : files) {
    if (!Publish(file.Name, file.Unnamed, file.Number)) {
      drop(file);
      allNamed = false;
    }
  }
  LetGoUnnamedFiles();
  if (!SyncFolder(FolderPath) || !allNamed) {
    Status = MsgStatusCannotCreate;
    return false;
  }
  return true;
}

int32_t FidoMsgBase::LastReadFor(int32_t user) {
  int64_t offset = LastReadOffset(user);
  if (offset < 0) return 0;
  std::unique_ptr<DataStream> file = OpenFileStream(LastReadFileName(), ModeRead);
  if (!StreamUsable(file) || file->Size() < offset + 2) return 0;
  uint8_t entry[2];
  file->Seek(static_cast<int32_t>(offset));
  file->Read(entry, 2);
  if (file->Status != StreamOk) return 0;
  return DecodeFixed16(entry);
}

void FidoMsgBase::StoreLastRead(int32_t user, int32_t number) {
  int64_t offset = LastReadOffset(user);
  if (offset < 0) return;
  std::unique_ptr<DataStream> file = OpenFileStream(LastReadFileName(), ModeWrite);
  // Made only when missing: a lastread file that cannot be opened for
  // writing keeps the entries of the other users.
  if (!StreamUsable(file)) file = OpenFileStream(LastReadFileName(), ModeCreateNew);
  if (!StreamUsable(file)) return;
  int32_t size = file->Size();
  if (size >= 0 && size < offset) {
    // Entries between the old end and the new one read as "nothing read".
    file->Seek(size);
    WriteZeros(*file, static_cast<uint32_t>(offset - size));
  }
  uint8_t entry[2];
  EncodeFixed16(entry, static_cast<uint16_t>(number));
  file->Seek(static_cast<int32_t>(offset));
  file->Write(entry, 2);
  file->Flush();
}

uint32_t FidoMsgBase::MessageAccess() {
  return MessageFile ? MessageFile->Access() : DefaultFileAccess;
}

void FidoMsgBase::SetPresent(int32_t number, bool on) {
  if (number < 1 || number > MaxMsgNumber) return;
  uint8_t bit = static_cast<uint8_t>(1u << (number % 8));
  uint8_t& byte = Present[static_cast<size_t>(number / 8)];
  if (on) {
    byte = static_cast<uint8_t>(byte | bit);
    ++PresentCount;
  } else {
    byte = static_cast<uint8_t>(byte & ~bit);
    --PresentCount;
  }
}

bool FidoMsgBase::IsPresent(int32_t number) const {
  if (number < 1 || number > MaxMsgNumber) return false;
  return (Present[static_cast<size_t>(number / 8)] & (1u << (number % 8))) != 0;
}

std::string FidoMsgBase::MessageFileName(int32_t number) const {
  return FolderPath + DecimalText(number) + ".MSG";
}

std::string FidoMsgBase::LastReadFileName() const { return FolderPath + "lastread"; }

bool FidoMsgBase::ScanFolder() {
  Present.fill(0);
  LowerNamed.fill(0);
  PresentCount = 0;
  Highest = 0;
  PassedOver.clear();
  PassedOverCount = 0;
  std::unique_ptr<FileSearch> search = NewFileSearch();
  if (search == nullptr) return false;
  // Numbers also listed as "n.MSG", which a lookup of the name finds first.
  std::vector<bool> upperNamed;
  constexpr uint32_t skipped = AttrHidden | AttrSystem | AttrDirectory | AttrVolumeLabel;
  search->KindsOnly = true;
  const bool listed = search->FindFirst(FolderPath + "*.MSG", AttrReadOnly | AttrArchive);
  if (listed) {
    do {
      if ((search->Attr & skipped) != 0) continue;
      const ListedName listed = ReadListedName(search->Name);
      const int32_t number = listed.Number;
      if (!listed.Stray.empty()) {
        PassedOverCount += 1;
        if (PassedOver.size() < MaxPassedOver) {
          PassedOver.push_back(SystemFileName(FolderPath + search->Name) +
                               " is no message name here (" + listed.Stray + ")");
        }
        // Another program may take the name for the message of its number:
        // no new message is given that number beside it.
        if (listed.Value <= MaxMsgNumber) Highest = std::max(Highest, listed.Value);
      }
      if (number > 0) {
        SetPresent(number, true);
        Highest = std::max(Highest, number);
        const std::string digits = DecimalText(number);
        if (search->Name == digits + ".msg") SetLowerNamed(number, true);
        if (search->Name == digits + ".MSG") {
          if (upperNamed.empty()) upperNamed.resize(MaxMsgNumber + 1);
          upperNamed[static_cast<size_t>(number)] = true;
        }
      }
    } while (search->FindNext());
  }
  search->FindClose();
  for (size_t number = 0; number < upperNamed.size(); ++number) {
    if (upperNamed[number]) SetLowerNamed(static_cast<int32_t>(number), false);
  }
  return listed;
}

void FidoMsgBase::SetLowerNamed(int32_t number, bool on) {
  if (number < 1 || number > MaxMsgNumber) return;
  uint8_t bit = static_cast<uint8_t>(1u << (number % 8));
  uint8_t& byte = LowerNamed[static_cast<size_t>(number / 8)];
  byte = static_cast<uint8_t>(on ? byte | bit : byte & ~bit);
}

bool FidoMsgBase::IsLowerNamed(int32_t number) const {
  if (number < 1 || number > MaxMsgNumber) return false;
  return (LowerNamed[static_cast<size_t>(number / 8)] & (1u << (number % 8))) != 0;
}

uint32_t FidoMsgBase::MessageFileMode(int32_t number, uint32_t mode) const {
  return IsLowerNamed(number) ? mode | ModeListedName : mode;
}

const std::string& UnsavedCopyPrefix() {
  static const std::string prefix = [] {
    // Mixed so that runs whose process numbers come round again, or that
    // started in the same second, still differ.
    const uint64_t process = static_cast<uint64_t>(ProcessId());
    const uint64_t second = static_cast<uint64_t>(ReadClockSecond());
    const uint64_t mixed = (process * 0x9E3779B97F4A7C15ULL) ^ (second * 0xC2B2AE3D27D4EB4FULL);
    return "qf" + Base36Text((mixed >> 20) % (36ULL * 36 * 36 * 36 * 36 * 36), 6);
  }();
  return prefix;
}

void DeleteUnsavedFilesOf(const std::string& folder, const std::string& prefix) {
  if (!IsUnsavedPrefix(prefix)) return;
  const std::string path = WithBackslash(folder);
  std::vector<std::string> names;
  std::unique_ptr<FileSearch> search = NewFileSearch();
  if (search->FindFirst(path + prefix + ".???", AttrReadOnly | AttrHidden | AttrArchive)) {
    do {
      // The search's own matching is the platform's; only what is surely
      // one of ours goes.
      if ((search->Attr & AttrDirectory) == 0 && IsUnsavedNameOf(search->Name, prefix)) {
        names.push_back(search->Name);
      }
    } while (search->FindNext());
  }
  search->FindClose();
  for (const std::string& name : names) DeleteFile(path + name);
}

}  // namespace qf
