// A write beyond the file-size limit of the system.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "io/factories.h"
#include "support/test_util.h"

namespace qf {
namespace {

class DiskFileStreamLimitTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPlatformFileLayer(); }
  std::unique_ptr<DataStream> Open(const std::string& name, uint32_t mode) {
    return OpenFileStream(dir_ / name, mode);
  }
  // Files of this process may grow to 4096 bytes only; the limit it had is
  // given back to RestoreFileSize.
  struct rlimit LimitFileSize() {
    struct rlimit saved;
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    return saved;
  }
  static void RestoreFileSize(const struct rlimit& saved) {
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  }
  test::TempDir dir_;
};

TEST_F(DiskFileStreamLimitTest, WriteBeyondTheFileSizeLimitIsAShortWrite) {
  auto stream = Open("f", ModeCreate);
  const struct rlimit saved = LimitFileSize();
  std::string block(3000, 'b');
  stream->Write(block.data(), 3000);
  int32_t afterFirst = stream->Status;
  stream->Write(block.data(), 3000);
  int32_t afterSecond = stream->Status;
  RestoreFileSize(saved);
  EXPECT_EQ(afterFirst, StreamOk);
  EXPECT_EQ(afterSecond, StreamShortWrite);
}

// Held bytes that a give lost stay a failure until a flush or WriteHeld
// has reported it, even where the caller cleared the error in between: a
// base holding many records' writes learns there that not all of them
// reached the file.
TEST_F(DiskFileStreamLimitTest, HeldBytesLostByAGiveFailTheNextFlushOrWriteHeld) {
  const std::pair<const char*, void (*)(DataStream&)> reports[] = {
      {"Flush", [](DataStream& stream) { stream.Flush(); }},
      {"FlushAll", [](DataStream& stream) { stream.FlushAll(); }},
      {"WriteHeld", [](DataStream& stream) { stream.WriteHeld(); }},
  };
  for (const auto& [what, report] : reports) {
    auto stream = Open(std::string("held-") + what, ModeCreateNew | ShareDenyWrite);
    ASSERT_EQ(stream->Status, StreamOk) << what;
    stream->HoldWrites();
    const struct rlimit saved = LimitFileSize();
    std::string block(3000, 'b');
    stream->Write(block.data(), 3000);
    stream->Write(block.data(), 3000);
    const int32_t held = stream->Status;
    // The cut gives the held bytes, which the system refuses in part.
    stream->Truncate();
    const int32_t given = stream->Status;
    stream->ClearError();
    report(*stream);
    const int32_t reported = stream->Status;
    stream->ClearError();
    stream->Flush();
    const int32_t after = stream->Status;
    RestoreFileSize(saved);
    EXPECT_EQ(held, StreamOk) << what;
    EXPECT_EQ(given, StreamShortWrite) << what;
    EXPECT_EQ(reported, StreamShortWrite) << what;
    EXPECT_EQ(after, StreamOk) << what << ": reported once";
  }
}

}  // namespace
}  // namespace qf
