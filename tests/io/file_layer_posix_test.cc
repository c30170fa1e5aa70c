// The promises of the file layer, case by case on the disk and on the memory
// file system: both must answer alike, failures included.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "io/factories.h"
#include "io/file_access.h"
#include "io/file_system.h"
#include "support/fault_injection.h"
#include "support/file_layers.h"

namespace qf {
namespace {

using test::FileLayerKind;
using test::TestFileLayer;
using Names = std::vector<std::string>;

// GetParam chooses the disk or the memory file system, so each test body runs once on either.
// Tests reach the files in two ways: through the streams and functions under test, and through
// files_, which puts and reads whole files directly.
class FileLayerTest : public ::testing::TestWithParam<FileLayerKind> {
 protected:
  // The memory file system makes files as under this umask.
  FileLayerTest() : umask_(umask(022)) {}
  // The umask belongs to the process, so the former one is put back for the tests that follow.
  ~FileLayerTest() override { umask(umask_); }

  std::unique_ptr<DataStream> Open(const std::string& relative, uint32_t mode) {
    return OpenFileStream(files_ / relative, mode);
  }
  // Gives the whole content of a file, or the text "<missing>" when the path leads to none.
  std::string Bytes(const std::string& relative) { return files_.Bytes(files_ / relative); }
  void Put(const std::string& relative, const std::string& bytes) {
    files_.Put(files_ / relative, bytes);
  }
  // Moves the position of the stream to its end. A stream in error reports size -1, which is
  // raised to 0 here, since a negative size cast to size_t would ask for a huge string.
  std::string ReadAll(DataStream& stream) {
    stream.Seek(0);
    std::string bytes(static_cast<size_t>(std::max(stream.Size(), 0)), '\0');
    stream.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
  }

  // Declared before files_, so the umask is already 022 when the file layer is built.
  mode_t umask_;
  TestFileLayer files_{GetParam()};
};

TEST_P(FileLayerTest, OpenByAccessKindOnAMissingAnExistingFileAndAFolder) {
  struct Case {
    uint32_t mode;
    int32_t missing;    // Status when the file is missing
    int32_t existing;   // Status when it holds "old"
    const char* after;  // the file's bytes after an open of the existing one
  } cases[] = {
      {ModeCreate, StreamOk, StreamOk, ""},
      {ModeCreateNew, StreamOk, StreamOpenError, "old"},
      {ModeReadWrite, StreamOpenError, StreamOk, "old"},
      {ModeRead, StreamOpenError, StreamOk, "old"},
      {ModeWrite, StreamOpenError, StreamOk, "old"},
      {ModeReadWrite | ShareDenyWrite, StreamOpenError, StreamOk, "old"},
  };
  MakeDirectory(files_ / "folder");
  for (const Case& c : cases) {
    // The mode is part of the name, so a file made in one round can't be found as existing in the
    // next.
    const std::string missing = "missing" + std::to_string(c.mode);
    std::unique_ptr<DataStream> opened = Open(missing, c.mode);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Status, c.missing) << c.mode;
    EXPECT_EQ(opened->Mode, c.mode);
    EXPECT_EQ(opened->Name, files_ / missing);
    // Just the two creating kinds succeed on a missing file; a failed open must not leave an empty
    // one behind.
    EXPECT_EQ(PathExists(files_ / missing), c.missing == StreamOk) << c.mode;
    opened.reset();

    // Written anew in each round, because ModeCreate empties it.
    Put("old", "old");
    EXPECT_EQ(Open("OLD", c.mode)->Status, c.existing) << c.mode;
    EXPECT_EQ(Bytes("old"), c.after) << c.mode;

    // The folder outranks the access kind: even ModeCreateNew reports a folder here, not a taken
    // name.
    EXPECT_EQ(Open("FOLDER", c.mode)->Status, StreamNotRegularFile) << c.mode;
  }
  for (uint32_t mode : {0x00u, 0x03u, 0x20u, 0x2003u, 0xFFu}) {
    EXPECT_EQ(Open("any", mode), nullptr) << mode;
  }
  EXPECT_FALSE(PathExists(files_ / "any"));
  // Creating makes no parent folders, and a plain file can't serve as one.
  EXPECT_EQ(Open("none/file", ModeCreate)->Status, StreamOpenError);
  EXPECT_EQ(Open("old/file", ModeCreate)->Status, StreamOpenError);
}

TEST_P(FileLayerTest, NamesAreFoundWithoutCaseAndMadeInLowerCase) {
  MakeDirectory(files_ / "Mail");
  ASSERT_EQ(files_.Names(files_.Root()), Names{"mail"});
  Put("MAIL/NetMail.MSG", "one");
  // Finds the file made by the line before in another spelling and replaces its content, so the
  // listing below has two names, not three.
  Put("mail/netmail.msg", "two");
  Put("Mail/NEW.MSG", "three");
  EXPECT_EQ(files_.Names(files_ / "mail"), (Names{"netmail.msg", "new.msg"}));
  EXPECT_EQ(Bytes("MAIL/NETMAIL.MSG"), "two");
  // Slashes, backslashes, "." and ".." and a doubled separator mean the same.
  EXPECT_EQ(Bytes("mail\\.\\..\\MAIL//new.msg"), "three");
  // A separator at the end is accepted even though the name is a file.
  EXPECT_EQ(Bytes("mail/new.msg/"), "three");
  // Parts are not cancelled as text: "missing/.." would vanish that way and the file would be
  // found, but the folder before ".." has to exist.
  EXPECT_EQ(Bytes("missing/../mail/new.msg"), "<missing>");
  // For the same reason a file can't be stepped into and out of again.
  EXPECT_EQ(Bytes("mail/new.msg/../new.msg"), "<missing>");
}

TEST_P(FileLayerTest, ReadsPastTheEndGiveZerosUntilClearError) {
  Put("f", "0123456789");
  std::unique_ptr<DataStream> stream = Open("f", ModeReadWrite);
  // Five bytes are left from here and ten are asked for, so the read fails and the available five
  // are replaced by zeros as well.
  stream->Seek(5);
  char buffer[10];
  std::memset(buffer, 'x', sizeof buffer);
  stream->Read(buffer, 10);
  EXPECT_EQ(std::string(buffer, 10), std::string(10, '\0'));
  EXPECT_EQ(stream->Status, StreamShortRead);
  EXPECT_EQ(stream->Position(), -1);
  EXPECT_EQ(stream->Size(), -1);
  // With the error set, this write and the seek after it do nothing. The position after ClearError
  // is therefore still 10.
  stream->Write("ab", 2);
  stream->Seek(0);
  buffer[0] = 'x';
  stream->Read(buffer, 1);
  EXPECT_EQ(buffer[0], '\0');
  stream->ClearError();
  EXPECT_EQ(stream->Status, StreamOk);
  EXPECT_EQ(stream->Position(), 10);  // a short read leaves the position at the end
  EXPECT_EQ(Bytes("f"), "0123456789");
  stream->Seek(-4);
  EXPECT_EQ(stream->Position(), 0);
  // Reading nothing is no short read.
  stream->Read(buffer, 0);
  EXPECT_EQ(stream->Status, StreamOk);
}

// A stream that holds the write lock may answer reads from what it read
// before; its own writes and cuts must show in them at once.
TEST_P(FileLayerTest, ALockedStreamReadsBackItsOwnWritesAndCuts) {
  // Large enough that the reads near the start and those near the end lie far apart.
  Put("f", std::string(100000, 'a'));
  std::unique_ptr<DataStream> stream = Open("f", ModeReadWrite | ShareDenyWrite);
  char buffer[8];
  stream->Seek(10);
  stream->Read(buffer, 4);
  stream->Seek(12);
  // Replaces bytes 12 and 13, which the read before had already covered. The six bytes from 10 are
  // then a, a, b, c, a, a.
  stream->Write("bc", 2);
  stream->Seek(99998);
  // Covers 99998 to 100000, one byte past the old end, so the file grows to 100001.
  stream->Write("xyz", 3);
  stream->Seek(10);
  stream->Read(buffer, 6);
  EXPECT_EQ(std::string(buffer, 6), "aabcaa");
  stream->Seek(99997);
  stream->Read(buffer, 4);
  EXPECT_EQ(std::string(buffer, 4), "axyz");
  stream->Seek(11);
  // Leaves 11 bytes. The "d" written at 11 makes 12, and the four bytes from 8 are a, a, a, d.
  stream->Truncate();
  stream->Seek(11);
  stream->Write("d", 1);
  stream->Seek(8);
  stream->Read(buffer, 4);
  EXPECT_EQ(std::string(buffer, 4), "aaad");
  // The position is 12, the new end. Bytes remembered from before the cut would make this read
  // succeed.
  stream->Read(buffer, 1);
  EXPECT_EQ(stream->Status, StreamShortRead) << "nothing behind the cut";
  stream.reset();
  EXPECT_EQ(Bytes("f"), std::string(11, 'a') + "d");
}

TEST_P(FileLayerTest, WritesGrowCutAndKeepToTheAccessKind) {
  std::unique_ptr<DataStream> stream = Open("f", ModeCreate);
  // Seeking past the end is allowed and doesn't grow the file by itself; the write at 3 fills
  // bytes 0 to 2 with zeros.
  stream->Seek(3);
  stream->Write("abc", 3);
  EXPECT_EQ(stream->Position(), 6);
  EXPECT_EQ(stream->Size(), 6);
  EXPECT_EQ(ReadAll(*stream), std::string("\0\0\0abc", 6));
  // Truncate works at the position. At 4 it shortens the file to three zeros and "a"; at 8, beyond
  // the end, it lengthens it with four more zeros.
  stream->Seek(4);
  stream->Truncate();
  EXPECT_EQ(stream->Size(), 4);
  stream->Seek(8);
  stream->Truncate();
  stream->Flush();
  EXPECT_EQ(stream->Status, StreamOk);
  EXPECT_EQ(Bytes("f"), std::string("\0\0\0a\0\0\0\0", 8));
  stream.reset();

  std::unique_ptr<DataStream> reader = Open("f", ModeRead);
  reader->Write("x", 1);
  EXPECT_EQ(reader->Status, StreamSystemError);
  // Without this the status of the refused Write would still stand, and the next check would say
  // nothing about Truncate.
  reader->ClearError();
  reader->Truncate();
  EXPECT_EQ(reader->Status, StreamSystemError);
  std::unique_ptr<DataStream> writer = Open("f", ModeWrite);
  char byte = 'x';
  writer->Read(&byte, 1);
  EXPECT_EQ(writer->Status, StreamSystemError);
  EXPECT_EQ(byte, '\0');
  writer->ClearError();
  // The refused read didn't move the position, so "zz" lands on bytes 0 and 1 and the rest of the
  // file stays.
  writer->Write("zz", 2);
  EXPECT_EQ(writer->Status, StreamOk);
  EXPECT_EQ(Bytes("f"), std::string("zz\0a\0\0\0\0", 8));
}

TEST_P(FileLayerTest, DenyWriteOpenersKeepEachOtherOut) {
  Put("base", "data");
  // Two openers clash when both deny something and at least one may write. Two denying readers get
  // along, and an opener without a deny flag is neither stopped nor stops the other.
  struct Case {
    uint32_t held;
    uint32_t second;
    bool admitted;
  } cases[] = {
      {ModeReadWrite | ShareDenyWrite, ModeReadWrite | ShareDenyWrite, false},
      {ModeReadWrite | ShareDenyWrite, ModeRead | ShareDenyWrite, false},
      {ModeReadWrite | ShareDenyWrite, ModeCreate | ShareDenyWrite, false},
      {ModeReadWrite | ShareDenyWrite, ModeReadWrite, true},
      {ModeReadWrite | ShareDenyAll, ModeWrite | ShareDenyWrite, false},
      {ModeRead | ShareDenyWrite, ModeRead | ShareDenyWrite, true},
      {ModeRead | ShareDenyWrite, ModeWrite | ShareDenyWrite, false},
      {ModeRead, ModeReadWrite | ShareDenyWrite, true},
  };
  for (const Case& c : cases) {
    {
      // The inner block closes both streams before the file is looked at again.
      std::unique_ptr<DataStream> held = Open("base", c.held);
      ASSERT_EQ(held->Status, StreamOk);
      // The other spelling must lead to the same file and so to the same lock.
      std::unique_ptr<DataStream> second = Open("BASE", c.second);
      EXPECT_EQ(second->Status == StreamOk, c.admitted) << c.held << " then " << c.second;
    }
    // A create that was refused did not cut the file; one admitted did.
    if (Bytes("base").empty()) Put("base", "data");
    // Once the holder is gone its lock is gone too, so the mode refused before is admitted. The
    // create case empties the file, hence the Put after it.
    EXPECT_EQ(Open("base", c.second)->Status, StreamOk) << "after " << c.held;
    Put("base", "data");
  }
  std::unique_ptr<DataStream> held = Open("base", ModeReadWrite | ShareDenyWrite);
  EXPECT_EQ(Open("base", ModeCreate | ShareDenyWrite)->Status, StreamOpenError);
  // The refusal has to come before the file is cut, or the holder would lose its data.
  EXPECT_EQ(ReadAll(*held), "data");
}

TEST_P(FileLayerTest, SearchMatchesWildcardsAndAdmitsByTheMask) {
  Put("area/2.msg", "22");
  Put("area/10.MSG", "1010");
  Put("area/lastread", "");
  Put("area/.hidden.msg", "h");
  MakeDirectory(files_ / "area/sub.msg");
  // Turns each entry into "name:attributes:size", so one comparison covers the order and all three
  // fields.
  auto find = [this](const std::string& pattern, uint32_t mask) {
    Names found;
    std::unique_ptr<FileSearch> search = NewFileSearch();
    for (bool more = search->FindFirst(files_ / pattern, mask); more; more = search->FindNext()) {
      found.push_back(search->Name + ":" + std::to_string(search->Attr) + ":" +
                      std::to_string(search->Size));
    }
    // A search that has run out, or never matched, keeps answering false.
    EXPECT_FALSE(search->FindNext());
    search->FindClose();
    return found;
  };
  // Names are ordered as text, so "10.msg" comes before "2.msg".
  EXPECT_EQ(find("AREA/*.MSG", 0), (Names{"10.msg:0:4", "2.msg:0:2"}));
  // "?" stands for one character, which leaves out "10.msg". The read-only and archive bits in the
  // mask don't limit the result to such files.
  EXPECT_EQ(find("area/?.msg", AttrReadOnly | AttrArchive), Names{"2.msg:0:2"});
  EXPECT_EQ(find("area/LASTREAD", 0), Names{"lastread:0:0"});
  // 18 is the hidden bit, 2, together with the folder bit, 16.
  EXPECT_EQ(find("area/.", AttrAnyEntry), Names{".:18:0"});
  EXPECT_TRUE(find("area/none", AttrAnyEntry).empty());
  // The mask adds kinds of entries to the plain files and doesn't replace them.
  EXPECT_EQ(find("area/*.MSG", AttrDirectory), (Names{"10.msg:0:4", "2.msg:0:2", "sub.msg:16:0"}));
  EXPECT_EQ(find("area/*.*", AttrAnyEntry),
            (Names{".:18:0", "..:18:0", ".hidden.msg:2:1", "10.msg:0:4", "2.msg:0:2",
                   "lastread:0:0", "sub.msg:16:0"}));
  // "." and ".." are both hidden and folders, so the hidden bit alone doesn't admit them.
  EXPECT_EQ(find("area/*", AttrHidden),
            (Names{".hidden.msg:2:1", "10.msg:0:4", "2.msg:0:2", "lastread:0:0"}));
  EXPECT_TRUE(find("none/*.*", AttrAnyEntry).empty());
  EXPECT_TRUE(find("area/2.msg/*.*", AttrAnyEntry).empty());
  // Nothing follows the separator, so there is no name to match, and the folder itself is not
  // reported.
  EXPECT_TRUE(find("area/", AttrAnyEntry).empty());
}

TEST_P(FileLayerTest, SearchGivesTheTimeOfTheLastChange) {
  Put("f", "x");
  std::unique_ptr<FileSearch> search = NewFileSearch();
  ASSERT_TRUE(search->FindFirst(files_ / "f", 0));
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  // The upper half of Time is a packed date: years since 1980 from bit 9, the month from bit 5,
  // the day below. tm_year counts from 1900 and tm_mon from 0, hence -80 and +1. 15 June 2021
  // gives 41 << 9 | 6 << 5 | 15 = 21199.
  const uint32_t today =
      static_cast<uint32_t>((local->tm_year - 80) << 9 | (local->tm_mon + 1) << 5 | local->tm_mday);
  // The date, unless midnight passed in between.
  EXPECT_GE(search->Time >> 16, today - 1);
  EXPECT_LE(search->Time >> 16, today);
}

TEST_P(FileLayerTest, ExistenceOfFilesAndFolders) {
  Put("mail/netmail.jhr", "x");
  for (const char* path : {"MAIL", "MAIL\\", "mail/"}) {
    EXPECT_TRUE(DirectoryExists(files_ / path)) << path;
  }
  MakeDirectory(files_ / "empty");
  EXPECT_TRUE(DirectoryExists(files_ / "empty"));
  // A file of that name exists in the second case, but it is no folder.
  for (const char* path : {"NONE", "MAIL\\NETMAIL.JHR"}) {
    EXPECT_FALSE(DirectoryExists(files_ / path)) << path;
  }
  EXPECT_TRUE(PathExists(files_ / "MAIL"));
  EXPECT_TRUE(PathExists(files_ / "MAIL\\NETMAIL.JHR"));
  EXPECT_FALSE(PathExists(files_ / "MAIL\\NETMAIL.JDX"));
  EXPECT_FALSE(PathExists(files_ / "NONE\\NETMAIL.JHR"));
}

TEST_P(FileLayerTest, DeleteRemovesOnlyFilesAndAnOpenStreamKeepsItsFile) {
  Put("area/12.msg", "twelve");
  std::unique_ptr<DataStream> open = Open("area/12.msg", ModeReadWrite);
  // A value set beforehand shows whether the call lets a change of errno through to its caller.
  errno = EACCES;
  EXPECT_TRUE(DeleteFile(files_ / "AREA\\12.MSG"));
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(PathExists(files_ / "area/12.msg"));
  // The name is gone but the stream still reads the content.
  EXPECT_EQ(ReadAll(*open), "twelve");
  EXPECT_EQ(open->Status, StreamOk);
  // Refused are a name already deleted, a folder, and a file in a missing folder.
  EXPECT_FALSE(DeleteFile(files_ / "area/12.msg"));
  EXPECT_FALSE(DeleteFile(files_ / "area"));
  EXPECT_FALSE(DeleteFile(files_ / "none/12.msg"));
  EXPECT_TRUE(DirectoryExists(files_ / "area"));
}

TEST_P(FileLayerTest, RenameNeverTakesAnExistingName) {
  Put("area/.new", "new");
  Put("area/7.MSG", "seven");
  std::unique_ptr<DataStream> open = Open("area/.new", ModeReadWrite);
  errno = EACCES;
  // Taken are another file in two spellings, the source's own name in capitals, and the folder
  // itself, also written with ".".
  for (const char* taken : {"area/7.MSG", "AREA/7.msg", "area/.NEW", "area", "area/."}) {
    EXPECT_FALSE(RenameFileNoReplace(files_ / "area/.new", files_ / taken)) << taken;
  }
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(Bytes("area/7.MSG"), "seven");
  EXPECT_EQ(Bytes("area/.new"), "new");

  EXPECT_TRUE(RenameFileNoReplace(files_ / "AREA/.NEW", files_ / "AREA/8.MSG"));
  EXPECT_EQ(files_.Names(files_ / "area"), (Names{"7.msg", "8.msg"}));
  // The stream was opened under the old name. Its write at 3 must show under the new one, turning
  // "new" into "new!".
  open->Seek(3);
  open->Write("!", 1);
  EXPECT_EQ(open->Status, StreamOk);
  EXPECT_EQ(Bytes("area/8.msg"), "new!");

  // The old name no longer exists. The next lines try a missing target folder, a file used as a
  // folder, a folder moved into itself, and a source ending in ".".
  EXPECT_FALSE(RenameFileNoReplace(files_ / "area/.new", files_ / "area/9.msg"));
  EXPECT_FALSE(RenameFileNoReplace(files_ / "area/8.msg", files_ / "none/8.msg"));
  EXPECT_FALSE(RenameFileNoReplace(files_ / "area/8.msg", files_ / "area/7.MSG/8.msg"));
  EXPECT_FALSE(RenameFileNoReplace(files_ / "area", files_ / "area/inner"));
  EXPECT_FALSE(RenameFileNoReplace(files_ / "area/.", files_ / "other"));
  EXPECT_EQ(files_.Names(files_ / "area"), (Names{"7.msg", "8.msg"}));
  // Folders can be renamed too; their files come along, and the new name is made in lower case.
  EXPECT_TRUE(RenameFileNoReplace(files_ / "area", files_ / "Moved"));
  EXPECT_EQ(files_.Names(files_.Root()), Names{"moved"});
  EXPECT_EQ(Bytes("moved/8.msg"), "new!");
}

TEST_P(FileLayerTest, FoldersAreMadeFromTheRootDown) {
  MakeDirectory(files_ / "New\\");
  EXPECT_EQ(files_.Names(files_.Root()), Names{"new"});
  // MakeDirectory makes the last part alone, so with the parent missing nothing appears. MakePath
  // below makes the parents as well.
  MakeDirectory(files_ / "MISSING\\CHILD");
  EXPECT_FALSE(PathExists(files_ / "missing"));
  EXPECT_TRUE(MakePath(files_ / "NEW\\MSGBASE\\NET\\AREA\\"));
  EXPECT_TRUE(DirectoryExists(files_ / "new/msgbase/net/area"));
  EXPECT_EQ(files_.Names(files_ / "new/msgbase"), Names{"net"});
  // A path that already exists counts as success.
  EXPECT_TRUE(MakePath(files_ / "NEW\\MSGBASE\\NET\\AREA"));
  Put("plain", "x");
  // The result is true although a file stands in the way, so a caller who needs the folder has to
  // ask DirectoryExists.
  EXPECT_TRUE(MakePath(files_ / "PLAIN\\SUB"));
  EXPECT_FALSE(DirectoryExists(files_ / "plain/sub"));
  EXPECT_EQ(Bytes("plain"), "x");
}

TEST_P(FileLayerTest, RelativePathsStartFromTheCurrentFolder) {
  files_.EnterRoot();
  // The current folder is given without a drive, so the two characters of the drive are cut from
  // the expected root.
  EXPECT_EQ(MakeAbsolutePath("NET\\AREA"), files_.Root().substr(2) + "\\NET\\AREA");
  EXPECT_EQ(DirectoryPart("AREA"), files_.Root().substr(2));
  // "." and ".." are resolved in the text, "NET\.." disappearing as a pair, and the backslash at
  // the end is kept.
  EXPECT_EQ(MakeAbsolutePath("D:\\MAIL\\.\\NET\\..\\ECHO\\"), "D:\\MAIL\\ECHO\\");
  EXPECT_TRUE(MakePath("REL\\SUB"));
  EXPECT_TRUE(DirectoryExists(files_ / "rel/sub"));
  std::unique_ptr<DataStream> file = OpenFileStream("rel\\sub\\f", ModeCreate);
  EXPECT_EQ(file->Status, StreamOk);
  EXPECT_TRUE(PathExists(files_ / "rel/sub/f"));
  EXPECT_TRUE(PathExists("REL\\SUB\\F"));
}

TEST_P(FileLayerTest, CreatedFilesTakeTheNarrowedPermissions) {
  Put("plain", "x");
  // 0666 without the bits of umask 022 gives 0644.
  EXPECT_EQ(Open("plain", ModeRead)->Access(), 0644u);
  {
    const CreatedFileAccessScope scope(0640);
    EXPECT_EQ(Open("private", ModeCreate)->Access(), 0640u);
    // Scopes nest and can only take bits away: 0444 within 0640 leaves 0440.
    const CreatedFileAccessScope narrower(0444);
    EXPECT_EQ(Open("locked", ModeCreateNew)->Access(), 0440u);
  }
  // Both scopes have ended, so the usual permissions apply again.
  EXPECT_EQ(Open("later", ModeCreate)->Access(), 0644u);
  std::unique_ptr<FileSearch> search = NewFileSearch();
  ASSERT_TRUE(search->FindFirst(files_ / "locked", 0));
  // 0440 has no write bit, which a search reports as read-only; 0640 lets the owner write and
  // gives no attribute.
  EXPECT_EQ(search->Attr, AttrReadOnly);
  ASSERT_TRUE(search->FindFirst(files_ / "private", 0));
  EXPECT_EQ(search->Attr, 0u);
}

TEST_P(FileLayerTest, SystemNamesAndWhereEntriesCanBeMade) {
  Put("mail/netmail.msg", "x");
  const std::string root = SystemFileName(files_.Root());
  EXPECT_EQ(SystemFileName(files_ / "MAIL/NETMAIL.MSG"), root + "/mail/netmail.msg");
  // Parts that don't exist yet are given in the lower case they would be made in.
  EXPECT_EQ(SystemFileName(files_ / "Mail/New/Area"), root + "/mail/new/area");
  EXPECT_TRUE(CanMakeEntriesIn(files_ / "MAIL"));
  // Folders still to be made don't turn the answer to false, but a file on the way does.
  EXPECT_TRUE(CanMakeEntriesIn(files_ / "MAIL/NEW/AREA"));
  EXPECT_FALSE(CanMakeEntriesIn(files_ / "MAIL/NETMAIL.MSG"));
  EXPECT_FALSE(CanMakeEntriesIn(files_ / "MAIL/NETMAIL.MSG/SUB"));
}

TEST_P(FileLayerTest, FaultInjectionWrapsTheStreams) {
  test::FaultPlan plan;
  plan.Ops = test::FaultWrite;
  plan.FailAt = 2;
  // Installed before the stream is opened, so that the open goes through the faulty layer.
  test::InstallFaultInjection(plan);
  std::unique_ptr<DataStream> stream = Open("f", ModeCreate);
  stream->Write("a", 1);
  EXPECT_EQ(stream->Status, StreamOk);
  stream->Write("b", 1);
  EXPECT_EQ(stream->Status, StreamSystemError);
  EXPECT_EQ(test::InjectedFault(), "write #2 on " + (files_ / "f"));
  // The failed second write must not reach the file.
  EXPECT_EQ(Bytes("f"), "a");
}

INSTANTIATE_TEST_SUITE_P(BothFileSystems, FileLayerTest,
                         ::testing::Values(FileLayerKind::Disk, FileLayerKind::Memory),
                         test::FileLayerName);

}  // namespace
}  // namespace qf
