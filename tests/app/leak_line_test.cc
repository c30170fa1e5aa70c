// The leak line counts what the walk of the areas took and did not give
// back: a run that keeps nothing logs 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/mover_fixture.h"

namespace qf::test {
namespace {

// The bundled example copies, moves and kills in all three formats; the
// second run on the same copy walks from the stored positions.
TEST(LeakLine, RunsOverTheExampleKeepNothing) {
  MoverRun run;
  std::filesystem::copy(std::string(QF_SOURCE_DIR) + "/examples", run.Root(),
                        std::filesystem::copy_options::recursive);
  for (int i = 0; i < 2; ++i) {
    const RunResult r = RunQuillfer({"quillfer.cfg"}, run.Root());
    ASSERT_EQ(r.exitStatus, 0) << r.output;
  }
  const std::string log = ReadFileBytes(run.Path("quillfer.log"));
  EXPECT_EQ(CountOf(LogRecordsOf(log), "i Memory leak is 0 bytes."), 2) << log;
}

}  // namespace
}  // namespace qf::test
