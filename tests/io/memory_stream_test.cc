/*
 * Checks how an in-memory stream treats its end and its block borders: writes past the end, short
 * reads, cuts, and copies from another stream. Each fixture test starts from a new, empty stream
 * and compares contents through ReadAll. That helper moves the position, so a test that goes on
 * afterwards seeks again first.
 */
#include "io/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "io/factories.h"

namespace qf {
namespace {

std::string ReadAll(DataStream& stream) {
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.Seek(0);
  stream.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

class MemoryStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlatformFileLayer();
    stream_ = NewMemoryStream(65536);
  }
  std::unique_ptr<DataStream> stream_;
};

TEST_F(MemoryStreamTest, StartsEmpty) {
  EXPECT_EQ(stream_->Status, StreamOk);
  EXPECT_EQ(stream_->Mode, 0u);
  EXPECT_EQ(stream_->Name, "");
  EXPECT_EQ(stream_->Size(), 0);
  EXPECT_EQ(stream_->Position(), 0);
}

TEST_F(MemoryStreamTest, WriteBeyondTheEndGrowsTheStream) {
  stream_->Seek(100);
  stream_->Write("x", 1);
  EXPECT_EQ(stream_->Size(), 101);
  EXPECT_EQ(stream_->Position(), 101);
}

TEST_F(MemoryStreamTest, ReadStopsAtTheEndAndLeavesTheRestOfTheBuffer) {
  stream_->Write("abcdef", 6);
  stream_->Seek(4);
  char buffer[6];
  // The dashes mark bytes the read must not touch. From offset 4 only "ef" is left, so four dashes
  // remain.
  std::memset(buffer, '-', sizeof buffer);
  stream_->Read(buffer, 6);
  EXPECT_EQ(std::string(buffer, 6), "ef----");
  EXPECT_EQ(stream_->Position(), 6);
  EXPECT_EQ(stream_->Status, StreamOk);
  // A read that starts past the end must not pull the position back to 6.
  stream_->Seek(50);
  stream_->Read(buffer, 6);
  EXPECT_EQ(stream_->Position(), 50);
}

TEST_F(MemoryStreamTest, TruncateSetsTheSizeToThePosition) {
  stream_->Write("abcdef", 6);
  stream_->Seek(0);
  stream_->Truncate();
  EXPECT_EQ(stream_->Size(), 0);
  stream_->Write("xy", 2);
  stream_->Seek(1);
  stream_->Truncate();
  EXPECT_EQ(ReadAll(*stream_), "x");
  // What was cut away does not come back when the stream grows again.
  stream_->Seek(4);
  // The "y" cut away stood at offset 1, inside the gap from 1 to 3 that must now read as zeros.
  stream_->Write("z", 1);
  EXPECT_EQ(ReadAll(*stream_), std::string("x\0\0\0z", 5));
}

TEST_F(MemoryStreamTest, ContentCrossesBlockBoundaries) {
  std::string text;
  for (int i = 0; i < 3 * static_cast<int>(MemoryBlockSize) + 17; ++i) {
    text += static_cast<char>('a' + i % 26);
  }
  // The first write stops halfway through the second block, so the next one must fill up a partly
  // used block before it crosses two more borders.
  const uint32_t split = MemoryBlockSize + MemoryBlockSize / 2;
  stream_->Write(text.data(), split);
  stream_->Write(text.data() + split, static_cast<uint32_t>(text.size() - split));
  EXPECT_EQ(ReadAll(*stream_), text);
  // Two bytes come from each side of the first border.
  stream_->Seek(static_cast<int32_t>(MemoryBlockSize) - 2);
  char four[4];
  stream_->Read(four, 4);
  EXPECT_EQ(std::string(four, 4), text.substr(MemoryBlockSize - 2, 4));
  // The cut falls exactly on a border, where an off-by-one in counting blocks would show.
  stream_->Seek(static_cast<int32_t>(MemoryBlockSize));
  stream_->Truncate();
  EXPECT_EQ(ReadAll(*stream_), text.substr(0, MemoryBlockSize));
}

TEST_F(MemoryStreamTest, CopyFromGrowsFirstAndCopiesBytes) {
  auto source = NewMemoryStream(0);
  std::string text(3000, 'q');
  text[2999] = 'e';
  source->Write(text.data(), 3000);
  source->Seek(0);
  stream_->Write("head", 4);
  stream_->CopyFrom(*source, 3000);
  EXPECT_EQ(ReadAll(*stream_), "head" + text);

  // A source that runs short leaves zeros, never stray bytes.
  auto copy = NewMemoryStream(0);
  // Only 10 bytes are left from here, yet the copy must still be 20 long.
  source->Seek(2990);
  copy->CopyFrom(*source, 20);
  EXPECT_EQ(copy->Size(), 20);
  EXPECT_EQ(ReadAll(*copy), text.substr(2990) + std::string(10, '\0'));
}

TEST(MemoryStreamDeathTest, ClearErrorIsNotAvailable) {
  // The call ends the process, so EXPECT_EXIT runs it in a child and checks the exit code there.
  MemoryStream stream;
  EXPECT_EXIT(stream.ClearError(), ::testing::ExitedWithCode(217), "");
}

}  // namespace
}  // namespace qf
