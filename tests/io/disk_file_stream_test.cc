/*
 * Drives the stream of the disk file layer through real files in a temporary folder: opening by
 * mode, reading, writing, seeking, cutting and copying. The fixture installs the platform's
 * factories before each test, since OpenFileStream depends on them, and the tests then compare
 * what the stream reports with the bytes found on disk by separate helpers. Errors are looked up
 * in Status after a call, and they stay there until ClearError.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "io/factories.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

class DiskFileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPlatformFileLayer(); }
  std::unique_ptr<DataStream> Open(const std::string& name, uint32_t mode) {
    return OpenFileStream(dir_ / name, mode);
  }
  // Streams are locals of the test bodies, so they are closed before this folder object is
  // destroyed with the fixture.
  TempDir dir_;
};

TEST_F(DiskFileStreamTest, UnlistedAccessKindsAnswerNull) {
  for (uint32_t mode : {0x00u, 0x03u, 0x05u, 0x20u, 0x2003u, 0xFFu, 0x0100u}) {
    // A mode outside the known kinds gives no stream at all, unlike a failed open, which gives a
    // stream with an error status.
    EXPECT_EQ(Open("a", mode), nullptr) << mode;
  }
  EXPECT_FALSE(test::FileIsThere(dir_ / "a"));
}

TEST_F(DiskFileStreamTest, OpensOfAMissingFileFailWithOpenError) {
  for (uint32_t mode : {ModeRead, ModeReadWrite, ModeWrite, ModeRead | ShareDenyWrite}) {
    auto stream = Open("missing", mode);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Status, StreamOpenError) << mode;
    EXPECT_EQ(stream->Mode, mode);
    EXPECT_EQ(stream->Name, dir_ / "missing");
    // A stream that failed to open still answers calls; -1 stands for a position or size it can't
    // give.
    EXPECT_EQ(stream->Position(), -1);
    EXPECT_EQ(stream->Size(), -1);
  }
  EXPECT_FALSE(test::FileIsThere(dir_ / "missing"));
}

TEST_F(DiskFileStreamTest, CreateMakesOrEmptiesTheFile) {
  WriteFileBytes(dir_ / "old", "old content");
  for (const char* name : {"old", "new"}) {
    auto stream = Open(name, ModeCreate);
    ASSERT_EQ(stream->Status, StreamOk);
    EXPECT_EQ(stream->Size(), 0);
    stream->Write("abc", 3);
    // The write left the position at 3, so the read needs it back at the start.
    stream->Seek(0);
    char back[3];
    stream->Read(back, 3);
    EXPECT_EQ(std::string(back, 3), "abc");
    EXPECT_EQ(stream->Status, StreamOk);
  }
  // The stream of each round was closed at the end of its loop body, and the longer old content is
  // gone, not just overwritten in front.
  EXPECT_EQ(ReadFileBytes(dir_ / "old"), "abc");
}

TEST_F(DiskFileStreamTest, CreateNewRefusesAnExistingFile) {
  WriteFileBytes(dir_ / "taken", "mail");
  auto taken = Open("taken", ModeCreateNew);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->Status, StreamOpenError);
  // The refusal must come before the file is emptied.
  EXPECT_EQ(ReadFileBytes(dir_ / "taken"), "mail");
  auto fresh = Open("fresh", ModeCreateNew);
  ASSERT_EQ(fresh->Status, StreamOk);
  fresh->Write("xy", 2);
  fresh->Seek(0);
  char back[2];
  fresh->Read(back, 2);
  EXPECT_EQ(std::string(back, 2), "xy");
}

TEST_F(DiskFileStreamTest, AccessKindsAreEnforced) {
  WriteFileBytes(dir_ / "f", "12345");
  // Both open at once, and the file read meanwhile: no sharing is denied.
  auto reader = Open("f", ModeRead | ShareDenyNone);
  reader->Write("x", 1);
  EXPECT_EQ(reader->Status, StreamSystemError);
  auto writer = Open("f", ModeWrite | ShareDenyNone);
  char byte = 'q';
  writer->Read(&byte, 1);
  EXPECT_EQ(writer->Status, StreamSystemError);
  // A refused read still fills the caller's buffer with zeros, so no stale 'q' is left.
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "f"), "12345");
}

TEST_F(DiskFileStreamTest, AFolderIsNoFile) {
  ASSERT_TRUE(test::MakeFolder(dir_ / "sub"));
  for (uint32_t mode : {ModeRead, ModeReadWrite, ModeCreate}) {
    EXPECT_EQ(Open("sub", mode)->Status, StreamNotRegularFile) << mode;
  }
}

TEST_F(DiskFileStreamTest, ShortReadZeroesTheWholeBufferAndSticks) {
  WriteFileBytes(dir_ / "f", "0123456789ABCDEFGHIJ");
  auto stream = Open("f", ModeReadWrite | ShareDenyNone);
  // From 15 there are 5 bytes left of 20. The read asks for 10, and even the 5 that exist are not
  // handed over.
  stream->Seek(15);
  char buffer[10];
  std::memset(buffer, 'x', sizeof buffer);
  stream->Read(buffer, 10);
  EXPECT_EQ(stream->Status, StreamShortRead);
  EXPECT_EQ(std::string(buffer, 10), std::string(10, '\0'));
  EXPECT_EQ(stream->Position(), -1);
  EXPECT_EQ(stream->Size(), -1);

  // Everything is ignored until the error is cleared.
  stream->Seek(0);
  std::memset(buffer, 'x', sizeof buffer);
  stream->Read(buffer, 4);
  EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
  stream->Write("zz", 2);
  stream->Truncate();
  EXPECT_EQ(stream->Status, StreamShortRead);
  // Had the ignored Write or Truncate gone through, the file would differ here.
  EXPECT_EQ(ReadFileBytes(dir_ / "f"), "0123456789ABCDEFGHIJ");

  stream->ClearError();
  EXPECT_EQ(stream->Status, StreamOk);
  EXPECT_EQ(stream->Size(), 20);
  // Bytes 2 to 4 are read, which moves the position to 5 and shows that the stream works again.
  stream->Seek(2);
  stream->Read(buffer, 3);
  EXPECT_EQ(std::string(buffer, 3), "234");
  EXPECT_EQ(stream->Position(), 5);
}

TEST_F(DiskFileStreamTest, SeekSizeTruncate) {
  auto stream = Open("f", ModeCreate | ShareDenyNone);
  stream->Write("0123456789", 10);
  // A negative target is taken as 0 and sets no error.
  stream->Seek(-5);
  EXPECT_EQ(stream->Position(), 0);
  stream->Seek(7);
  EXPECT_EQ(stream->Size(), 10);
  EXPECT_EQ(stream->Position(), 7);
  // The cut is made at the current position, 7, so "789" is dropped.
  stream->Truncate();
  EXPECT_EQ(stream->Size(), 7);
  // Writing beyond the end fills the gap with zeros.
  stream->Seek(9);
  // The file ends at 7 and the write starts at 9, so bytes 7 and 8 become zeros and the size
  // becomes 10.
  stream->Write("Z", 1);
  stream->Flush();
  EXPECT_EQ(stream->Status, StreamOk);
  EXPECT_EQ(ReadFileBytes(dir_ / "f"), std::string("0123456\0\0Z", 10));
}

TEST_F(DiskFileStreamTest, WritesReachTheFileAtOnce) {
  auto stream = Open("f", ModeCreate | ShareDenyNone);
  stream->Write("now", 3);
  // The stream is still open and was not flushed, so the bytes can't have waited for either.
  EXPECT_EQ(ReadFileBytes(dir_ / "f"), "now");
}

TEST_F(DiskFileStreamTest, FindsTheFileWithoutCase) {
  WriteFileBytes(dir_ / "Area/netmail.sqd", "sqd");
  std::string name = dir_.path() + "\\AREA\\NETMAIL.SQD";
  auto stream = OpenFileStream(name, ModeRead);
  ASSERT_EQ(stream->Status, StreamOk);
  // Name keeps the spelling the caller gave, not the one found on disk.
  EXPECT_EQ(stream->Name, name);
  EXPECT_EQ(stream->Size(), 3);
  auto created = OpenFileStream(dir_.path() + "\\AREA\\NETMAIL.SQI", ModeCreate);
  ASSERT_EQ(created->Status, StreamOk);
  // The existing folder "Area" is used as it is spelled, while the new file gets a lower-case
  // name.
  EXPECT_TRUE(test::FileIsThere(dir_ / "Area/netmail.sqi"));
}

// The copy moves 1024 bytes at a time and leaves errors in each stream.
class CountingStream : public DataStream {
 public:
  // Always delivers the full count and never sets an error, so a copy from this stream ends by its
  // count alone.
  void Read(void* buffer, uint32_t count) override {
    largest = std::max(largest, count);
    std::memset(buffer, 'c', count);
  }
  void Write(const void*, uint32_t count) override { largest = std::max(largest, count); }
  void Seek(int32_t) override {}
  int32_t Position() override { return 0; }
  int32_t Size() override { return 0; }
  void Flush() override {}
  void Truncate() override {}
  void ClearError() override {}
  uint32_t largest = 0;
};

TEST_F(DiskFileStreamTest, CopyFromMovesAtMost1024BytesAStep) {
  CountingStream source;
  auto stream = Open("f", ModeCreate | ShareDenyNone);
  // 5000 bytes take four steps of 1024 and a last one of 904.
  stream->CopyFrom(source, 5000);
  EXPECT_EQ(source.largest, CopyStepSize);
  EXPECT_EQ(ReadFileBytes(dir_ / "f"), std::string(5000, 'c'));

  CountingStream sink;
  stream->Seek(4000);
  // From 4000 the file has 1000 bytes left, so the first step of 1024 already reads short. The
  // error stays in the source stream, and the sink is still given a full step.
  sink.CopyFrom(*stream, 2000);
  EXPECT_EQ(sink.largest, CopyStepSize);
  EXPECT_EQ(stream->Status, StreamShortRead);
}

}  // namespace
}  // namespace qf
