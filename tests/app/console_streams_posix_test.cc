// Which console stream a line goes to: warnings and errors to standard
// error, everything else to standard output; --quiet (-q) keeps only the
// first, so that cron mails a run only when it met a problem.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/mover_fixture.h"

namespace qf::test {
namespace {

struct Streams {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// The real program in the folder, its two streams caught apart.
Streams RunSplit(const std::string& folder, const std::vector<std::string>& args) {
  const TempDir catcher;
  const std::string outPath = catcher / "out";
  const std::string errPath = catcher / "err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0)
      _exit(127);
    std::vector<char*> argv{const_cast<char*>(QF_PROGRAM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(QF_PROGRAM, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Streams streams;
  streams.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  streams.out = ReadFileBytes(outPath);
  streams.err = ReadFileBytes(errPath);
  return streams;
}

class ConsoleStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteMsg(run.Path("netmail"), 1, MsgTo("Sysop", 1));
    WriteMsg(run.Path("netmail"), 2, Filler(2));
  }
  // A run that moves one message and meets no problem.
  void CleanConfig() { run.Config("NETMAIL MNETMAIL\nPRIORITY TO\nTO SYSOP,MOUT\nMOVE YES\n"); }

  MoverRun run;
};

TEST_F(ConsoleStreams, AShownRunWritesStandardOutputOnly) {
  CleanConfig();
  const Streams s = RunSplit(run.Root(), {"quillfer.cfg"});
  EXPECT_EQ(s.exitStatus, 0);
  EXPECT_NE(s.out.find("Scanning NETMAIL\n"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("1 message(s) founded\n"), std::string::npos) << s.out;
  EXPECT_EQ(s.err, "");
}

TEST_F(ConsoleStreams, AQuietCleanRunPrintsNothingAndLogsAll) {
  for (const char* quiet : {"--quiet", "-q"}) {
    SCOPED_TRACE(quiet);
    WriteMsg(run.Path("netmail"), 1, MsgTo("Sysop", 1));
    CleanConfig();
    const Streams s = RunSplit(run.Root(), {quiet, "quillfer.cfg"});
    EXPECT_EQ(s.exitStatus, 0);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "");
    const std::vector<std::string> log = LogRecords(run.Path("quillfer.log"));
    EXPECT_TRUE(Contains(log, "- moving or kill message"));
    EXPECT_TRUE(Contains(log, "* 1 message(s) founded"));
  }
}

// A link among the messages is a warning; the run goes on and moves the rest.
TEST_F(ConsoleStreams, AQuietRunStillShowsItsWarnings) {
  ASSERT_EQ(symlink("1.msg", run.Path("netmail/3.msg").c_str()), 0);
  CleanConfig();
  const Streams s = RunSplit(run.Root(), {"-q", "quillfer.cfg"});
  EXPECT_EQ(s.exitStatus, 0);
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(s.err,
            "Warning: " + run.Path("netmail/3.msg") + " is not a regular file, left alone\n");
}

// What the configuration keeps from working is said on standard error, and
// so reaches cron's mail.
TEST_F(ConsoleStreams, AQuietRunStillShowsTheTrapsOfItsConfiguration) {
  run.Config("NETMAIL MNETMAIL\nPRIORTY TO\nTO SYSOP,MOUT\nMOVE YES\n");
  const Streams s = RunSplit(run.Root(), {"-q", "quillfer.cfg"});
  EXPECT_EQ(s.exitStatus, 0);
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(s.err,
            "Warning: 1 line of quillfer.cfg was passed over (run quillfer --check quillfer.cfg)\n"
            "Warning: there is no PRIORITY line: no rule is ever applied (run quillfer --check "
            "quillfer.cfg)\n");
}

TEST_F(ConsoleStreams, ErrorsGoToStandardErrorQuietOrNot) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"missing.cfg"}, "Error: Unable to open missing.cfg (no such file)\n"},
      {{"-q", "missing.cfg"}, "Error: Unable to open missing.cfg (no such file)\n"},
      {{"-q", "--bogus", "quillfer.cfg"}, "Error: unknown option --bogus (see --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Streams s = RunSplit(run.Root(), c.args);
    EXPECT_EQ(s.exitStatus, 255);
    EXPECT_EQ(s.err, c.error);
    // The banner is all standard output shows, and only without -q.
    EXPECT_EQ(s.out.empty(), c.args[0] == "-q") << s.out;
    EXPECT_EQ(s.out.find("Error"), std::string::npos) << s.out;
  }
}

// The check's findings are warnings and errors too; its summary is not.
TEST_F(ConsoleStreams, CheckFindingsGoToStandardError) {
  run.Config("NETMAIL MNETMAIL\nMOVE maybe\n");
  Streams s = RunSplit(run.Root(), {"--check", "quillfer.cfg"});
  EXPECT_EQ(s.exitStatus, 1);
  const std::string relative =
      " depends on the folder a run starts in (from cron, the home folder): here it is " +
      std::filesystem::canonical(run.Root()).string();
  EXPECT_EQ(s.err,
            "Warning: line 1 `LOG quillfer.log`: the relative path QUILLFER.LOG" + relative +
                "/quillfer.log\n"
                "Warning: line 2 `NETMAIL MNETMAIL`: the relative path NETMAIL" +
                relative +
                "/netmail\n"
                "Warning: line 3 `MOVE maybe`: the value `MAYBE` is neither YES nor NO: taken as "
                "NO\n");
  EXPECT_NE(s.out.find("3 warning(s), 0 error(s)."), std::string::npos) << s.out;

  s = RunSplit(run.Root(), {"-q", "--check", "quillfer.cfg"});
  EXPECT_EQ(s.exitStatus, 1);
  EXPECT_EQ(s.out, "");
  EXPECT_NE(s.err.find("`MOVE maybe`"), std::string::npos) << s.err;
}

// A terminal sees the counter rewritten in place as fast as one reads it,
// not once for every message, and the line ends at the count of all.
TEST_F(ConsoleStreams, OnATerminalTheCounterEndsAtTheCountOfAll) {
  const int messages = 3000;
  for (int n = 3; n <= messages; ++n) WriteMsg(run.Path("netmail"), n, Filler(n));
  CleanConfig();
  const RunResult terminal = RunOnTerminal(QF_PROGRAM, {"quillfer.cfg"}, run.Root());
  ASSERT_EQ(terminal.exitStatus, 0) << terminal.output;
  const std::string suffix = " message(s) scanned";
  const size_t last = terminal.output.rfind(suffix);
  ASSERT_NE(last, std::string::npos) << terminal.output;
  const size_t start = terminal.output.rfind('\r', last);
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(terminal.output.substr(start + 1, last - start - 1), std::to_string(messages));
  EXPECT_EQ(terminal.output.substr(last + suffix.size(), 2), "\r\n");
  size_t shown = 0;
  for (size_t at = terminal.output.find(suffix); at != std::string::npos;
       at = terminal.output.find(suffix, at + 1)) {
    ++shown;
  }
  EXPECT_LT(shown, static_cast<size_t>(messages));
}

}  // namespace
}  // namespace qf::test
