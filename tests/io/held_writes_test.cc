// A stream that holds its writes (as a batch of a message base does) must
// read and leave the same bytes as one that writes each at once, whatever
// mix of writes among its bytes, at its end and across both it gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "io/factories.h"
#include "support/test_util.h"

namespace qf {
namespace {

TEST(HeldWrites, ReadAndLeaveTheBytesOfWritesMadeAtOnce) {
  InstallPlatformFileLayer();
  test::TempDir dir;
  std::string initial(200000, '\0');
  for (size_t i = 0; i < initial.size(); ++i) initial[i] = static_cast<char>('a' + i % 26);
  std::unique_ptr<DataStream> streams[2];
  for (int i = 0; i < 2; ++i) {
    const std::string name = dir / ("base" + std::to_string(i));
    test::WriteFileBytes(name, initial);
    streams[i] = OpenFileStream(name, ModeReadWrite | ShareDenyWrite);
    ASSERT_EQ(streams[i]->Status, StreamOk);
    streams[i]->Size();
  }
  streams[1]->HoldWrites();
  // Kills among the bytes, appends with links back to them, a read of each
  // record written, and writes that reach past the end or far from the last.
  uint32_t seed = 7;
  const auto next = [&seed] { return seed = seed * 1103515245 + 12345; };
  for (int step = 0; step < 3000; ++step) {
    const uint32_t kind = next() % 8;
    const int32_t size = streams[0]->Size();
    ASSERT_EQ(streams[1]->Size(), size) << step;
    int32_t at = 0;
    if (kind < 3) {
      at = static_cast<int32_t>(next() % static_cast<uint32_t>(size));
    } else if (kind < 6) {
      at = size;
    } else if (kind == 6) {
      at = size - static_cast<int32_t>(next() % 100);
    } else {
      at = static_cast<int32_t>(next() % 1000);
    }
    const uint32_t length = kind == 7 ? 70000 : 1 + next() % 1200;
    std::string bytes(length, static_cast<char>('A' + step % 26));
    for (auto& stream : streams) {
      stream->Seek(at);
      stream->Write(bytes.data(), length);
      ASSERT_EQ(stream->Status, StreamOk) << step;
    }
    const int32_t from = static_cast<int32_t>(next() % static_cast<uint32_t>(streams[0]->Size()));
    const uint32_t count = 1 + next() % 3000;
    std::string read[2];
    for (int i = 0; i < 2; ++i) {
      const int32_t end = streams[i]->Size();
      const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(end - from));
      read[i].assign(n, '\0');
      streams[i]->Seek(from);
      streams[i]->Read(read[i].data(), n);
      ASSERT_EQ(streams[i]->Status, StreamOk) << step;
    }
    ASSERT_EQ(read[0], read[1]) << step;
    if (step % 500 == 499) streams[1]->Flush();
  }
  streams[1]->Flush();
  streams[0].reset();
  streams[1].reset();
  EXPECT_EQ(test::ReadFileBytes(dir / "base0"), test::ReadFileBytes(dir / "base1"));
}

}  // namespace
}  // namespace qf
