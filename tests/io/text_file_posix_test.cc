// The system errors a text file reports on POSIX, a full disk included.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "io/text_file.h"
#include "support/test_util.h"

namespace qf {
namespace {

TEST(TextFileErrorTest, FailuresCarryTheErrno) {
  test::TempDir dir;
  int error = 0;
  EXPECT_EQ(OpenTextFile(dir / "missing", TextFileMode::Read, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(OpenTextFile(dir.path(), TextFileMode::Read, &error), nullptr);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(OpenTextFile(dir / "none/log", TextFileMode::Create, &error), nullptr);
  EXPECT_EQ(error, ENOENT);

  auto full = OpenTextFile("/dev/full", TextFileMode::AppendOrCreate, &error);
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(full->Write("line\r\n"));
  EXPECT_EQ(full->ErrorCode(), ENOSPC);
}

}  // namespace
}  // namespace qf
