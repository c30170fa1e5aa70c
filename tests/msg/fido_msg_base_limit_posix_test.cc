// A save against a file-size limit of the system, which refuses the writes
// past it as a full disk would.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "io/factories.h"
#include "msgbase/msg/fido_msg_base.h"
#include "support/test_util.h"

namespace qf {
namespace {

class FidoMsgBaseLimitTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPlatformFileLayer(); }

  std::string Area() const { return dir_ / "net"; }
  static void PutText(FidoMsgBase& base, const std::string& text) {
    base.SeekText(0);
    base.WriteText(text.data(), static_cast<uint16_t>(text.size()));
    base.TruncateText();
  }

  test::TempDir dir_;
};

TEST_F(FidoMsgBaseLimitTest, SaveMessageFailsWhenTheSystemRefusesTheWrite) {
  // A file-size limit makes the operating system refuse the writes past it,
  // as a full disk would; the limit is set in a child so it binds nothing else.
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    int code = 1;
    if (base.NewMessage()) {
      PutText(base, std::string(10000, 'T'));
      code = base.SaveMessage() ? 2 : 0;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not created, 2: the save reported success";
}

}  // namespace
}  // namespace qf
