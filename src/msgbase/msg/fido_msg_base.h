// A message area kept as a folder of numbered *.MSG files plus a "lastread"
// file. The numbers present are scanned from the folder when the area is
// opened and kept in a bit table; one message at a time is loaded, its file
// staying open until it is released.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message_base.h"
#include "msgbase/msg/msg_header.h"

namespace qf {

// Status codes of the *.MSG base.
inline constexpr int32_t MsgStatusNoFolder = 0x1000;      // OpenArea, CreateArea
inline constexpr int32_t MsgStatusNotPresent = 0x1001;    // LoadMessage, LoadHeader
inline constexpr int32_t MsgStatusUnreadable = 0x1002;    // file not opened, short, no Text
inline constexpr int32_t MsgStatusNotLoaded = 0x1003;     // ReleaseMessage
inline constexpr int32_t MsgStatusCannotCreate = 0x1004;  // NewMessage, its first save
inline constexpr int32_t MsgStatusCannotDelete = 0x1005;  // Commit: deletions not on disk

// The start of the hidden names this run gives its copies into *.MSG
// folders until their batch names them: "qf" and six digits or letters
// made once from the process number and the clock, the same for the whole
// run. A message file's name never has it, and two runs at once do not
// share one.
const std::string& UnsavedCopyPrefix();

// Deletes what a run left in the folder of a *.MSG area under the hidden
// names of copies it never named, given the prefix it named in its
// journal: it was killed, or the machine lost power, before their batch
// was committed. Their originals were not deleted, so the next run copies
// them again. Only names of exactly that form go, and nothing at all for a
// prefix that UnsavedCopyPrefix does not make (a journal of an older
// version, or a damaged one).
void DeleteUnsavedFilesOf(const std::string& folder, const std::string& prefix);

// Message numbers run from 1 to this; the bit table has room for no more.
inline constexpr int32_t MaxMsgNumber = 61439;
inline constexpr size_t PresentTableSize = 7680;

class FidoMsgBase : public MessageBase {
 public:
  FidoMsgBase();
  // Releases a loaded message and closes the area.
  ~FidoMsgBase() override;

  // An empty path names no folder: Status MsgStatusNoFolder.
  bool OpenArea(const std::string& path) override;
  bool CreateArea(const std::string& path) override;
  bool AreaExists(const std::string& path) override;
  // Empties FolderPath; a loaded message stays loaded.
  void CloseArea() override;

  bool MessageExists(int32_t number) override;
  int32_t CurrentNumber() override;
  int32_t SavePosition() override;
  void RestorePosition(int32_t position) override;

  // A file shorter than a header, or one that cannot be opened for reading
  // and writing, fails with MsgStatusUnreadable and leaves nothing loaded;
  // LoadFault names the file when the cause stays (too short, or refused
  // to this account), Reason gives the file call's reason otherwise.
  bool LoadMessage() override;
  bool LoadHeader() override;
  bool ReleaseMessage() override;
  int32_t HighestNumber() override;
  int32_t MessageCount() override;

  std::string GetFromName() override;
  std::string GetToName() override;
  std::string GetSubject() override;
  void GetOrigAddress(FidoAddress& addr) override;
  void GetDestAddress(FidoAddress& addr) override;
  void GetBothAddresses(FidoAddress& orig, FidoAddress& dest) override;
  void SetFromName(const std::string& name) override;
  void SetToName(const std::string& name) override;
  void SetSubject(const std::string& subject) override;
  void SetOrigAddress(const FidoAddress& addr, bool newId) override;
  void SetDestAddress(const FidoAddress& addr) override;
  void SetBothAddresses(const FidoAddress& orig, const FidoAddress& dest, bool newId) override;
  // The header's fields alone: the addressing and "FLAGS" lines the
  // setters would write go with the text the copy replaces.
  void SetCopiedHeader(const CopiedHeader& header) override;

  bool TestAttribute(uint32_t attribute) override;
  void SetAttribute(uint32_t attribute, bool on) override;
  void GetWrittenDate(MsgDateTime& dt) override;
  void GetArrivedDate(MsgDateTime& dt) override;
  void SetWrittenDate(const MsgDateTime& dt) override;
  void SetArrivedDate(const MsgDateTime& dt) override;
  // False when any write, truncate or flush of the message file failed, or
  // a new message could not be given its name, so a caller never takes an
  // unwritten message for a stored one; a new message then stays unnamed.
  bool SaveMessage() override;
  bool SaveHeader() override;
  // True when the loaded message's file ends in the zero byte that every
  // save writes behind the text: nothing of its end was lost.
  bool LoadedFileIsWhole();

  // Reserves the next number and opens a hidden file of its own in the
  // folder; the first whole save gives that file its message name, so a
  // run killed before it leaves no message behind. The folder is not read
  // again for a new name: it is made in lower case, as the other programs
  // of this system make theirs, and a number whose file another program made
  // since the scan (in lower or upper case), before the reservation or
  // before the save (under GroupCommit: before the commit, which looks at
  // each name as it gives it), is entered as present and passed over.
  // False (Status
  // MsgStatusCannotCreate) when the file cannot be made or no number up to
  // MaxMsgNumber is left.
  bool NewMessage() override;
  bool KillMessage() override;
  // With GroupCommit a saved new message keeps its hidden file until
  // Commit, which puts the bytes of the batch's files on disk (one sync of
  // the file system where that covers the folder, otherwise a flush of
  // each file, many at once), then names the files, then syncs the
  // folder's names (SyncFolder). Where one sync covers the folder and the
  // file layer makes unnamed files (io/file_system.h), the files of a
  // batch are made unnamed and stay open until Commit names them; past the
  // layer's limit of open ones, the rest get hidden names. Kills delete
  // the files at once; the next Commit syncs the folder's names.
  bool KillMessages(const std::vector<int32_t>& numbers) override;
  bool Commit() override;
  int32_t LastReadFor(int32_t user) override;
  void StoreLastRead(int32_t user, int32_t number) override;
  uint32_t MessageAccess() override;

  // Numbers outside 1..MaxMsgNumber are never present and never entered.
  void SetPresent(int32_t number, bool on);
  bool IsPresent(int32_t number) const;
  std::string MessageFileName(int32_t number) const;
  // Also notes which numbers' files are named in lower case, so that they
  // are opened and deleted without looking for other spellings, and puts
  // the names no number reaches ("0.msg", "007.msg", "65534.msg") into
  // PassedOver. A number another program may read in a name with leading
  // zeros counts towards Highest, so no new message takes it. True when the
  // listing showed a *.MSG name, so the folder is there.
  bool ScanFolder();

  // True when the "FLAGS" control line holds the word.
  bool FlagsWordPresent(const std::string& word);
  void SetFlagsWord(const std::string& word, bool on);

  std::string FolderPath;
  std::array<uint8_t, PresentTableSize> Present{};
  int32_t PresentCount = 0;
  int32_t Highest = 0;
  std::unique_ptr<DataStream> MessageFile;
  MsgHeader Header;

 private:
  // Steps shared by both loads: the number present, the file open for
  // reading and writing, a whole header read, an empty Text. Given rest,
  // a file no larger than TextBufferSize is read whole, and rest is what
  // follows the header (valid until the next load); otherwise rest stays
  // empty and the file is at the end of the header.
  bool OpenMessageFile(std::string_view* rest);
  // Opens the hidden file of a new message; false when none can be made.
  bool CreateUnsavedFile();
  // Gives the saved file of a new message the reserved number's name, or
  // the next free one when another program took it meanwhile.
  bool PublishUnsavedFile();
  // The same for any saved hidden file, or the unnamed one when unnamed is
  // set; reserved follows the number taken.
  bool Publish(const std::string& unsavedName, DataStream* unnamed, int32_t& reserved);
  // Removes the file of a new message released without a complete save and
  // frees its number.
  void DropUnsavedFile();
  // Keeps the released file of a group save open until its flush, or an
  // unnamed one until its name; flushes the files kept for their flush
  // once they are MaxHeldFiles.
  void HoldSavedFile();
  // Flushes and closes the files kept; false when any flush failed since
  // the last answer.
  bool FlushHeldFiles();
  // After a commit: closes the unnamed files it named or dropped.
  void LetGoUnnamedFiles();
  bool FindFlagsLine(std::string& line);
  std::string LastReadFileName() const;
  // The number's file is known to be named exactly MessageFileName in lower
  // case.
  void SetLowerNamed(int32_t number, bool on);
  bool IsLowerNamed(int32_t number) const;
  // The open mode for the number's file, with ModeListedName where it is
  // lower-named.
  uint32_t MessageFileMode(int32_t number, uint32_t mode) const;
  bool DeleteMessageFile(int32_t number);

  // Bit n set when message n's file is named "n.msg" (and no "n.MSG" was
  // listed, which a lookup of the name would find first).
  std::array<uint8_t, PresentTableSize> LowerNamed{};
  // The hidden file of the current message while NewMessage made it and no
  // save has named it yet; "" otherwise. UnsavedIsUnnamed instead when the
  // current message's file is an unnamed one that no save took yet.
  std::string UnsavedName;
  bool UnsavedIsUnnamed = false;
  int32_t UnsavedNumber = 0;
  // Counts the hidden names this object tried, so that a batch of unnamed
  // saves gets one each.
  int32_t NextUnsavedSuffix = 0;

  // Saves of a group commit: complete hidden files that get their numbers'
  // names at the commit, or unnamed files, then open in HeldFiles or as
  // the loaded message.
  struct UnpublishedFile {
    std::string Name;
    int32_t Number = 0;
    DataStream* Unnamed = nullptr;
  };
  std::vector<UnpublishedFile> Unpublished;

  // How the saved files of a group commit go to disk, as the first save's
  // file system answers.
  enum class SyncWay { Unknown, Whole, EachFile };
  SyncWay SaveSync = SyncWay::Unknown;
  // The files of saves that wait for their flush, flushed together; few
  // enough open at once for any limit of open files. Where one sync
  // covers the folder: the unnamed files of the batch, until named.
  static constexpr size_t MaxHeldFiles = 64;
  std::vector<std::unique_ptr<DataStream>> HeldFiles;
  bool HoldOnRelease = false;
  bool HeldFlushFailed = false;
  // Files were deleted since the last Commit.
  bool NamesChanged = false;
  // The room OpenMessageFile reads a whole file into, made at its first use.
  std::unique_ptr<uint8_t[]> LoadRoom;
  // The last date text GetWrittenDate read and what it read in it: a move
  // asks for the date of each message more than once.
  struct ReadDateText {
    bool Valid = false;
    std::array<uint8_t, MsgDateTextFieldSize> Text{};
    MsgDateTime Date;
  };
  ReadDateText ReadDate;
};

}  // namespace qf
