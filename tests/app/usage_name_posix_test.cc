// The usage lines name the program as it was called, without its folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/platform_word.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::RunProgram;
using test::RunResult;
using test::TempDir;

// Checks the name shown in usage lines twice: directly through UsageName on sample call paths,
// then by running the real program through a symbolic link.
TEST(UsageName, IsTheCalledNameWithoutItsFolder) {
  struct Case {
    const char* calledAs;
    std::string name;
  };
  // With nothing after the last slash, as in "bin/", the result is the default name, just as for
  // an empty or null path.
  const std::vector<Case> cases = {
      {"/usr/bin/quillfer", "quillfer"},
      {"quillfer", "quillfer"},
      {"./bin/fidomove", "fidomove"},
      {"", "quillfer"},
      {"bin/", "quillfer"},
      {nullptr, "quillfer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UsageName(c.calledAs), c.name) << (c.calledAs != nullptr ? c.calledAs : "null");
  }
}

TEST(UsageName, TheProgramCalledByALinkShowsTheLinksName) {
  TempDir dir;
  const std::string link = dir / "fidomove";
  ASSERT_EQ(symlink(QF_PROGRAM, link.c_str()), 0);
  const RunResult usage = RunProgram(link, {}, dir.path());
  EXPECT_EQ(usage.exitStatus, 0);
  // The leading newline means other output comes before the usage line here.
  EXPECT_NE(usage.output.find("\nUsage: fidomove configname\n"), std::string::npos) << usage.output;
  const RunResult help = RunProgram(link, {"--help"}, dir.path());
  // Searching backwards from position 0 matches only at the very start, so the help must open with
  // this line.
  EXPECT_EQ(help.output.rfind("Usage: fidomove [option] configname\n", 0), 0u) << help.output;
}

}  // namespace
}  // namespace qf
