// Every stream operation of a complete run of the mover fails once, in turn;
// then the disk fills up at a spread of points; then the kernel's file-size
// limit bites. After each run nothing may be lost, doubled or damaged, the
// run must end with 0 or with status 255 and its "Error: " line, and a clean
// run afterwards must finish the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/mover_fixture.h"
#include "faults/mover_scenario.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

// The sanitized build runs a fixed sample of the points: every fourth one,
// and the first and last few.
bool Sampled(long long k, long long last) {
  if (!SanitizedBuild()) return true;
  return k % 4 == 0 || k <= 3 || k + 3 >= last;
}

int CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
  int count = 0;
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

class FaultMatrix : public testing::TestWithParam<FormatPair> {
 protected:
  void SetUp() override {
    scenario_ = std::make_unique<MoverScenario>(GetParam(), 6);
    ASSERT_FALSE(HasFatalFailure());
  }

  // The counts of a clean run over a copy of the template.
  void CleanCounts(long long& operations, long long& bytes) {
    TempDir dir;
    scenario_->CopyTo(dir / "run");
    RunResult result =
        RunProgram(TestProgramPath("faulty_quillfer"), {"--count", "quillfer.cfg"}, dir / "run");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    operations = CountAfter(result.output, "operations");
    bytes = CountAfter(result.output, "bytes");
    ASSERT_GT(operations, 0) << result.output;
    ASSERT_GT(bytes, 0) << result.output;
    Census census = scenario_->Count(dir / "run");
    ASSERT_EQ(scenario_->CheckAfterCompletion(census), "");
  }

  // Runs the program with the arguments on a fresh copy and checks what it
  // left, then completes the job with a clean run and checks again.
  void RunAndCheck(const std::string& program, const std::vector<std::string>& args,
                   const std::string& what, bool logIsReliable) {
    TempDir dir;
    const std::string run = dir / "run";
    scenario_->CopyTo(run);
    const std::string logBefore = ReadFileBytes(run + "/quillfer.log");
    RunResult result = RunProgram(program, args, run);
    const std::string context = what + " in " + run + "\n" + result.output;
    const bool clearError =
        result.exitStatus == 255 && result.output.find("Error: ") != std::string::npos;
    EXPECT_TRUE(result.exitStatus == 0 || clearError) << context;

    const Census before = scenario_->TemplateCensus();
    const Census after = scenario_->Count(run);
    EXPECT_EQ(scenario_->CheckAfterFailure(after), "") << context;
    if (logIsReliable) {
      const std::string log = ReadFileBytes(run + "/quillfer.log");
      const std::vector<std::string> records =
          LogRecordsOf(log.substr(std::min(log.size(), logBefore.size())));
      // A copy is logged once it is on disk. The copies of a batch whose
      // commit failed at its very end may have landed all the same: the log
      // then tells fewer copies, or a failed deletion.
      const int copied = CountLines(records, "+ Copy message");
      const int copies = MoverScenario::CopiesMade(before, after);
      EXPECT_TRUE(copied == copies || (result.exitStatus == 255 && copied < copies))
          << copied << " copies logged, " << copies << " made; " << context;
      const int killed = CountLines(records, "- moving or kill message");
      const int unkilled = CountLines(records, "? Warning: Unable to delete message");
      const int deletions = MoverScenario::Deletions(before, after);
      EXPECT_TRUE(killed <= deletions && deletions <= killed + unkilled)
          << killed << " deletions logged, " << unkilled << " failed, " << deletions << " made; "
          << context;
    }

    RunResult again = RunQuillfer({"quillfer.cfg"}, run);
    EXPECT_EQ(again.exitStatus, 0) << context << "\nthe clean run after it:\n" << again.output;
    EXPECT_EQ(scenario_->CheckAfterCompletion(scenario_->Count(run)), "")
        << context << "\nthe clean run after it:\n"
        << again.output;
  }

  std::unique_ptr<MoverScenario> scenario_;
};

TEST_P(FaultMatrix, EveryOperationFailsOnceInTurn) {
  long long operations = 0, bytes = 0;
  CleanCounts(operations, bytes);
  ASSERT_FALSE(HasFatalFailure());
  int points = 0;
  for (long long k = 1; k <= operations + 1; ++k) {
    if (!Sampled(k, operations + 1)) continue;
    points += 1;
    RunAndCheck(
        TestProgramPath("faulty_quillfer"), {"--fail-op=" + std::to_string(k), "quillfer.cfg"},
        "operation " + std::to_string(k) + " of " + std::to_string(operations) + " fails", true);
    if (HasFailure()) break;
  }
  RecordProperty("failure_points", points);
  std::printf("[ figures  ] %s: %d failing operations (of %lld)\n", PairName(GetParam()).c_str(),
              points, operations);
}

TEST_P(FaultMatrix, DiskFillsUp) {
  long long operations = 0, bytes = 0;
  CleanCounts(operations, bytes);
  ASSERT_FALSE(HasFatalFailure());
  // About sixty points over the bytes a clean run writes, and the edges.
  const long long step = std::max(1LL, bytes / (SanitizedBuild() ? 15 : 60));
  std::vector<long long> limits = {0, 1, bytes - 1};
  for (long long n = step; n < bytes; n += step) limits.push_back(n);
  for (long long n : limits) {
    RunAndCheck(
        TestProgramPath("faulty_quillfer"), {"--full-after=" + std::to_string(n), "quillfer.cfg"},
        "the disk is full after " + std::to_string(n) + " of " + std::to_string(bytes) + " bytes",
        true);
    if (HasFailure()) break;
  }
  std::printf("[ figures  ] %s: %zu disk-full points (of %lld bytes)\n",
              PairName(GetParam()).c_str(), limits.size(), bytes);
}

// The kernel's own errors: every file the run writes is capped at n bytes
// (the log included, whose writes then fail with a warning).
TEST_P(FaultMatrix, FileSizeLimitOfTheKernel) {
  std::vector<long long> limits = {0,   1,    64,   128,  190,  191,  220,  256,  300,  400,  512,
                                   700, 1024, 1500, 2048, 3000, 3300, 4096, 6000, 8192, 16384};
  int points = 0;
  for (size_t i = 0; i < limits.size(); ++i) {
    if (SanitizedBuild() && i % 3 != 0) continue;
    points += 1;
    const std::string n = std::to_string(limits[i]);
    RunAndCheck(TestProgramPath("run_restricted"), {"--fsize", n, "--", QF_PROGRAM, "quillfer.cfg"},
                "RLIMIT_FSIZE " + n, false);
    if (HasFailure()) break;
  }
  std::printf("[ figures  ] %s: %d file-size limits\n", PairName(GetParam()).c_str(), points);
}

INSTANTIATE_TEST_SUITE_P(Pairs, FaultMatrix, testing::ValuesIn(AllFormatPairs()),
                         [](const testing::TestParamInfo<FormatPair>& info) {
                           return PairName(info.param);
                         });

}  // namespace
}  // namespace qf::test
