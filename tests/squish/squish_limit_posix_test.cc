// Saves of a batch whose frames the system refuses (a file-size limit, as a
// full disk would): the base must never get a record or a count of a frame
// that did not reach the file, whether the commit or a later save of the
// batch is where the frames were given.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "squish/squish_test_support.h"

namespace qf::test {
namespace {

using SquishLimitTest = SquishTestOn<DiskFolder>;

TEST_F(SquishLimitTest, ABatchWhoseFramesTheSystemRefusesLeavesNoRecordOfThem) {
  struct Case {
    const char* what;
    int messages;     // saved in the batch
    size_t textSize;  // of each
    int64_t room;     // bytes the data file may still grow by
  };
  const Case cases[] = {
      {"the commit gives the frames", 6, 1000, 2500},
      {"a save of the batch gives the frames before it", 1600, 1000, 1200000},
  };
  for (const Case& c : cases) {
    DiskFolder folder;
    const std::string path = folder.path() + "/NETMAIL";
    {
      SquishBase base;
      ASSERT_TRUE(base.CreateArea(path)) << c.what;
      for (int i = 1; i <= 3; ++i) AddMessage(base, "Before", "stored\r");
    }
    const auto before = static_cast<int64_t>(LayerFileBytes(folder / "netmail.sqd").size());
    // The limit binds a child alone; its exit status counts the messages of
    // the batch it was told are stored.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0) << c.what;
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      SquishBase base;
      if (!base.OpenArea(path)) _exit(255);
      base.GroupCommit = true;
      const auto limit = static_cast<rlim_t>(before + c.room);
      rlimit small{limit, limit};
      setrlimit(RLIMIT_FSIZE, &small);
      int saved = 0;
      for (int i = 0; i < c.messages; ++i) {
        if (!base.NewMessage()) break;
        base.SetToName("Batch");
        const std::string text =
            "\x01MSGID: 2:5020/1 " + std::to_string(i) + "\r" + std::string(c.textSize, 'T') + "\r";
        base.TextStream()->Write(text.data(), static_cast<uint32_t>(text.size()));
        if (!base.SaveMessage()) break;
        ++saved;
      }
      const bool committed = base.Commit();
      base.CloseArea();
      _exit(committed ? saved : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid) << c.what;
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    ASSERT_NE(WEXITSTATUS(status), 255) << c.what;
    const int stored = WEXITSTATUS(status);
    EXPECT_LT(stored, c.messages) << c.what << ": the limit bit nowhere";
    // Every record names a whole message, and the header counts them.
    const WalkResult walk = Walk(path);
    EXPECT_EQ(walk.FailedStatus, 0) << c.what << ": " << walk.LoadFault;
    EXPECT_EQ(walk.Ids.size(), static_cast<size_t>(3 + stored)) << c.what;
    const std::string sqd = LayerFileBytes(folder / "netmail.sqd");
    EXPECT_EQ(Le32(sqd, MsgCountAt), walk.Ids.size()) << c.what;
    EXPECT_LE(Le32(sqd, EndOfFramesAt), sqd.size()) << c.what;
    // A clean save afterwards is stored behind them.
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(path)) << c.what;
    AddMessage(base, "After", "stored\r");
    base.CloseArea();
    EXPECT_EQ(Walk(path).Ids.size(), walk.Ids.size() + 1) << c.what;
  }
}

}  // namespace
}  // namespace qf::test
