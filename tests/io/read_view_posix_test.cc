// A view of a stream's bytes (what a walk over a base's records reads in
// place) must show what Read shows, the stream's own held writes included,
// and leave the stream as Read would; where it cannot be given, nothing moves
// and Read reads as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "io/factories.h"
#include "support/test_util.h"

namespace qf {
namespace {

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26 + i / 26 % 3);
  return bytes;
}

std::string Viewed(const uint8_t* view, uint32_t count) {
  return std::string(reinterpret_cast<const char*>(view), count);
}

TEST(ReadView, GivesTheFileBytesUnderAWriteLockAndNothingPastTheEnd) {
  InstallPlatformFileLayer();
  test::TempDir dir;
  const std::string initial = Pattern(200000);
  test::WriteFileBytes(dir / "base", initial);
  auto stream = OpenFileStream(dir / "base", ModeReadWrite | ShareDenyWrite);
  ASSERT_EQ(stream->Status, StreamOk);
  uint32_t seed = 11;
  const auto next = [&seed] { return seed = seed * 1103515245 + 12345; };
  for (int step = 0; step < 2000; ++step) {
    // Mostly small records close behind each other, at times a jump.
    const uint32_t count = 1 + next() % (step % 10 == 0 ? 16384 : 300);
    const int32_t at = static_cast<int32_t>(next() % (initial.size() - count));
    stream->Seek(at);
    const uint8_t* view = stream->ReadView(count);
    ASSERT_NE(view, nullptr) << step;
    EXPECT_EQ(Viewed(view, count), initial.substr(static_cast<size_t>(at), count)) << step;
    EXPECT_EQ(stream->Position(), at + static_cast<int32_t>(count)) << step;
  }
  // Past the end: no view, the position where it was, and Read fails as it
  // always did.
  stream->Seek(static_cast<int32_t>(initial.size()) - 10);
  EXPECT_EQ(stream->ReadView(20), nullptr);
  EXPECT_EQ(stream->Status, StreamOk);
  EXPECT_EQ(stream->Position(), static_cast<int32_t>(initial.size()) - 10);
  char buffer[20];
  stream->Read(buffer, sizeof buffer);
  EXPECT_EQ(stream->Status, StreamShortRead);
  EXPECT_EQ(stream->ReadView(1), nullptr);
}

TEST(ReadView, ReaderWithoutAWriteLockReadsTheFileItself) {
  // Another program may change a file that is not locked: nothing of it is
  // kept in memory to be viewed.
  InstallPlatformFileLayer();
  test::TempDir dir;
  test::WriteFileBytes(dir / "f", Pattern(1000));
  for (uint32_t mode : {ModeRead | ShareDenyNone, ModeRead | ShareDenyWrite,
                        ModeReadWrite | ShareDenyNone}) {
    auto stream = OpenFileStream(dir / "f", mode);
    ASSERT_EQ(stream->Status, StreamOk);
    stream->Seek(100);
    EXPECT_EQ(stream->ReadView(12), nullptr) << mode;
    EXPECT_EQ(stream->Position(), 100) << mode;
  }
}

TEST(ReadView, ShowsTheStreamsOwnWritesAsReadDoes) {
  InstallPlatformFileLayer();
  test::TempDir dir;
  const std::string initial = Pattern(150000);
  std::unique_ptr<DataStream> streams[2];
  for (int i = 0; i < 2; ++i) {
    const std::string name = dir / ("base" + std::to_string(i));
    test::WriteFileBytes(name, initial);
    streams[i] = OpenFileStream(name, ModeReadWrite | ShareDenyWrite);
    ASSERT_EQ(streams[i]->Status, StreamOk);
  }
  // The second holds its writes, as a batch does, and is read by views
  // where it gives them; the first writes at once and is read by Read.
  streams[1]->HoldWrites();
  uint32_t seed = 5;
  const auto next = [&seed] { return seed = seed * 1103515245 + 12345; };
  int viewed = 0;
  for (int step = 0; step < 3000; ++step) {
    const int32_t size = streams[0]->Size();
    ASSERT_EQ(streams[1]->Size(), size) << step;
    const uint32_t kind = next() % 4;
    const int32_t at = kind < 2   ? static_cast<int32_t>(next() % static_cast<uint32_t>(size))
                       : kind < 3 ? size
                                  : size - static_cast<int32_t>(next() % 200);
    std::string bytes(1 + next() % 1200, static_cast<char>('A' + step % 26));
    for (auto& stream : streams) {
      stream->Seek(at);
      stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
      ASSERT_EQ(stream->Status, StreamOk) << step;
    }
    const int32_t end = streams[0]->Size();
    const uint32_t count = 1 + next() % 600;
    // Near the end at times, where the held appends lie.
    const int32_t from = next() % 2 == 0
                             ? static_cast<int32_t>(next() % static_cast<uint32_t>(end - count))
                             : end - static_cast<int32_t>(count) - static_cast<int32_t>(next() % 2000);
    if (from < 0) continue;
    std::string read(count, '\0');
    streams[0]->Seek(from);
    streams[0]->Read(read.data(), count);
    streams[1]->Seek(from);
    const uint8_t* view = streams[1]->ReadView(count);
    if (view != nullptr) {
      ++viewed;
      ASSERT_EQ(Viewed(view, count), read) << step;
    } else {
      ASSERT_EQ(streams[1]->Position(), from) << step;
      std::string held(count, '\0');
      streams[1]->Read(held.data(), count);
      ASSERT_EQ(held, read) << step;
    }
    ASSERT_EQ(streams[1]->Status, StreamOk) << step;
    ASSERT_EQ(streams[1]->Position(), from + static_cast<int32_t>(count)) << step;
    if (step % 700 == 699) streams[1]->Flush();
  }
  EXPECT_GT(viewed, 1000);
  streams[1]->Flush();
  streams[0].reset();
  streams[1].reset();
  EXPECT_EQ(test::ReadFileBytes(dir / "base0"), test::ReadFileBytes(dir / "base1"));
}

}  // namespace
}  // namespace qf
