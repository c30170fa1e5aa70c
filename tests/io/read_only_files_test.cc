// The read-only file layer: a stream opened for writing reads and writes as
// a file stream would, and the file on disk keeps every byte.
#include "io/read_only_files.h"

#include <gtest/gtest.h>

#include <string>

#include "io/factories.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::TreeSnapshot;
using test::WriteFileBytes;

std::string ReadAll(DataStream& stream) {
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.Seek(0);
  stream.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

class ReadOnlyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlatformFileLayer();
    before_ = InstallFileFactories(InstalledFileFactories());
    InstallReadOnlyFileLayer();
    WriteFileBytes(dir_ / "base.dat", "0123456789");
  }
  void TearDown() override { InstallFileFactories(before_); }

  TempDir dir_;
  FileFactories before_;
};

TEST_F(ReadOnlyFilesTest, WritesAreReadBackAndNeverReachTheFile) {
  const auto snapshot = TreeSnapshot(dir_.path());
  for (uint32_t kind : {ModeReadWrite, ModeWrite}) {
    std::unique_ptr<DataStream> stream = OpenFileStream(dir_ / "base.dat", kind | ShareDenyWrite);
    ASSERT_EQ(stream->Status, StreamOk);
    stream->Seek(8);
    stream->Write("abcd", 4);  // over the end: the stream grows
    stream->Seek(2);
    stream->Write("X", 1);
    EXPECT_EQ(ReadAll(*stream), "01X34567abcd");
    stream->Seek(4);
    stream->Truncate();
    stream->Seek(6);
    stream->Write("Z", 1);  // what the cut took away comes back as zeros
    EXPECT_EQ(ReadAll(*stream), std::string("01X3\0\0Z", 7));
    char bytes[8];
    stream->Seek(4);
    stream->Read(bytes, 8);  // past the end, as a file stream: zeros, a short read
    EXPECT_EQ(stream->Status, StreamShortRead);
    EXPECT_EQ(std::string(bytes, 8), std::string(8, '\0'));
    stream->ClearError();
    EXPECT_EQ(stream->Size(), 7);
    stream->Flush();
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "base.dat"), "0123456789");
  EXPECT_TRUE(TreeSnapshot(dir_.path()) == snapshot);
}

TEST_F(ReadOnlyFilesTest, CreatesMakeNoFile) {
  for (uint32_t kind : {ModeCreate, ModeCreateNew}) {
    std::unique_ptr<DataStream> made = OpenFileStream(dir_ / "new.dat", kind);
    ASSERT_EQ(made->Status, StreamOk);
    made->Write("data", 4);
    EXPECT_EQ(ReadAll(*made), "data");
    // An existing file is neither cut nor made again.
    EXPECT_NE(OpenFileStream(dir_ / "base.dat", kind)->Status, StreamOk);
  }
  EXPECT_FALSE(test::FileIsThere(dir_ / "new.dat"));
  EXPECT_EQ(ReadFileBytes(dir_ / "base.dat"), "0123456789");
}

TEST_F(ReadOnlyFilesTest, AMissingFileStaysMissing) {
  EXPECT_NE(OpenFileStream(dir_ / "none.dat", ModeReadWrite)->Status, StreamOk);
  EXPECT_FALSE(test::FileIsThere(dir_ / "none.dat"));
}

}  // namespace
}  // namespace qf
