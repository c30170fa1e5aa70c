// A power loss on a file system that lost the bytes of copies already named
// in a *.MSG destination (as one whose single sync reached nothing did):
// the next run must not take an empty or cut-short file for the copy of
// its original. Such files of the numbers the journal says the interrupted
// commit gave are removed, their originals are moved again, and a file the
// journal does not name as ours stays as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/mover_fixture.h"
#include "faults/mover_scenario.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

TEST(ShortCopy, EmptyAndCutShortCopiesAreNoCopies) {
  MoverScenario scenario({'M', 'M'}, 6);
  ASSERT_FALSE(HasFatalFailure());
  TempDir dir;
  const std::string run = dir / "run";
  scenario.CopyTo(run);
  // The first run of the scenario moved one message into "out": 1 and 2
  // are there, the interrupted commit named 3 to 5.
  ASSERT_TRUE(FileIsThere(run + "/out/2.msg"));
  ASSERT_FALSE(FileIsThere(run + "/out/3.msg"));
  // A message for SYSOP, moved to "out", whose copy lost its end.
  std::string original;
  for (const auto& entry : std::filesystem::directory_iterator(run + "/netmail")) {
    const std::string bytes = ReadFileBytes(entry.path().string());
    if (bytes.size() > 190 && bytes.compare(36, 5, "SYSOP") == 0) original = bytes;
  }
  ASSERT_FALSE(original.empty());
  const std::string cases[][2] = {
      {"3.msg", ""},                                       // nothing of it reached the disk
      {"4.msg", original.substr(0, original.size() - 1)},  // all but the zero byte at its end
      {"5.msg", original.substr(0, 150)},                  // not even a whole header
  };
  for (const auto& [name, bytes] : cases) WriteFileBytes(run + "/out/" + name, bytes);
  // Not of the numbers the commit gave: another program's, left alone.
  WriteFileBytes(run + "/out/6.msg", "");
  WriteFileBytes(run + "/netmail/journal",
                 "QUILLFER JOURNAL 1\nPROCESS 999999\nFROM 1\nDEST 2 Mout\nNAMES 3 5 Mout\n");

  RunResult result = RunQuillfer({"quillfer.cfg"}, run);
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(FileIsThere(run + "/out/" + name)) << name;
  }
  EXPECT_TRUE(FileIsThere(run + "/out/6.msg"));
  std::filesystem::remove(run + "/out/6.msg");
  EXPECT_EQ(scenario.CheckAfterCompletion(scenario.Count(run)), "");
  // No original was taken as moved by the copies that lost their bytes.
  for (const std::string& line : LogRecordsOf(ReadFileBytes(run + "/quillfer.log"))) {
    EXPECT_EQ(line.find("An interrupted run left"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace qf::test
