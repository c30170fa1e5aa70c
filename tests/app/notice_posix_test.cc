// The notice command: what it reads, when it runs, and that its failures
// and its time running out are warnings that lose no mail. The commands are
// small shell scripts that write down what they got.
#include <sys/stat.h>

#include <chrono>

#include "app/mover_fixture.h"

namespace qf::test {
namespace {

// A script in the run folder that saves its arguments, environment and
// input beside it, then does what the tail says.
std::string Script(MoverRun& run, const std::string& tail) {
  const std::string path = run.Path("notice.sh");
  WriteFileBytes(path,
                 "#!/bin/sh\n"
                 "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                 "env > \"$(dirname \"$0\")/env\"\n"
                 "cat > \"$(dirname \"$0\")/input\"\n" +
                     tail);
  chmod(path.c_str(), 0755);
  return path;
}

// A message whose names and subject would do harm on a command line.
Msg Hostile(const std::string& to, uint32_t serial) {
  Msg m = MsgTo(to, serial);
  m.Subject = "$(touch pwned); `id` > pwned2 'x";
  m.From = "-rf ; PATH=";
  return m;
}

void ThreeKindsOfMail(MoverRun& run) {
  WriteMsg(run.Path("netmail"), 1, Hostile("Sysop", 1));
  WriteMsg(run.Path("netmail"), 2, Hostile("Spammer", 2));
  WriteMsg(run.Path("netmail"), 3, Hostile("Archive", 3));
  WriteMsg(run.Path("netmail"), 4, Hostile("Sysop", 4));
  WriteMsg(run.Path("netmail"), 5, Filler(5));
}

const std::string Rules =
    "NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP, MA | MB\nTO SPAMMER, KILL\n"
    "TO ARCHIVE, MB | COPY\n";

TEST(NoticeTest, ReadsTheCountsPerDestinationAndNothingOfAMessage) {
  MoverRun run;
  ThreeKindsOfMail(run);
  const std::string script = Script(run, "echo told; echo 'second line'\n");
  run.Config(Rules + "NOTIFY " + script + " New-Mail  area\n");
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;

  EXPECT_EQ(ReadFileBytes(run.Path("input")), "MA\t0\t2\t0\nMB\t1\t2\t0\nKILL\t0\t0\t1\n");
  // The arguments as written, case kept; nothing of the messages.
  EXPECT_EQ(ReadFileBytes(run.Path("args")), "New-Mail\narea\n");
  const std::string env = ReadFileBytes(run.Path("env"));
  EXPECT_EQ(env.find("touch pwned"), std::string::npos);
  EXPECT_EQ(env.find("-rf ;"), std::string::npos);
  EXPECT_FALSE(FileIsThere(run.Path("pwned")));
  EXPECT_FALSE(FileIsThere(run.Path("pwned2")));
  const std::vector<std::string> log = run.Log();
  EXPECT_TRUE(Contains(log, "  Notice: told")) << r.output;
  EXPECT_TRUE(Contains(log, "  Notice: second line"));
  EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{3, 5}));
}

TEST(NoticeTest, ARunThatCopiesAndDeletesNothingRunsNoCommand) {
  MoverRun run;
  WriteMsg(run.Path("netmail"), 1, Filler(1));
  WriteMsg(run.Path("netmail"), 2, Filler(2));
  const std::string script = Script(run, "");
  run.Config(Rules + "NOTIFY " + script + "\n");
  ASSERT_EQ(run.Run().exitStatus, 0);
  EXPECT_FALSE(FileIsThere(run.Path("input")));
}

// A command that fails, one that is not there and one that runs too long
// are warnings; the run moves its mail and ends with status 0 all the same.
TEST(NoticeTest, FailuresAreWarningsAndLoseNoMail) {
  struct Case {
    std::string command;  // "" for the script with the tail below
    std::string tail;
    std::string config;  // more lines
    std::string warning;
  };
  const Case cases[] = {
      {"", "echo 'cannot reach the pager' >&2; exit 3\n", "", " ended with status 3"},
      {"/nonexistent/notify", "", "",
       "Warning: Unable to start the notice command "
       "/nonexistent/notify (No such file or directory)"},
      {"", "sleep 30\n", "NOTIFY_TIMEOUT 1\n", " ran longer than 1 s and was stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    MoverRun run;
    ThreeKindsOfMail(run);
    const std::string command = c.command.empty() ? Script(run, c.tail) : c.command;
    run.Config(Rules + c.config + "NOTIFY " + command + "\n");
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run.Run();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(r.output.find(c.warning), std::string::npos) << r.output;
    EXPECT_LT(seconds, 20) << "the time limit did not hold";
    EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{3, 5}));
    EXPECT_EQ(MsgNumbers(run.Path("a")).size(), 2u);
    EXPECT_EQ(MsgNumbers(run.Path("b")).size(), 3u);
  }
}

}  // namespace
}  // namespace qf::test
