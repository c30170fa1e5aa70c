// A run killed before or during the save of a new *.MSG message leaves no
// message file, and the next run numbers on from the folder as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "io/factories.h"
#include "msg/loaded_text.h"
#include "msg/msg_file_builder.h"
#include "msgbase/msg/fido_msg_base.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::ListFolder;
using test::MsgFileBytes;
using test::PutText;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The folder's entries that other programs take for messages.
std::vector<std::string> MessageNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : ListFolder(folder)) {
    if (name.ends_with(".msg") || name.ends_with(".MSG")) names.push_back(name);
  }
  return names;
}

class NewMessageKilledTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPlatformFileLayer(); }
};

// Forwards to a disk stream and kills the process before the chosen write.
class KillingStream : public DataStream {
 public:
  KillingStream(std::unique_ptr<DataStream> inner, int killAtWrite, int& writes)
      : inner_(std::move(inner)), killAtWrite_(killAtWrite), writes_(writes) {
    Name = inner_->Name;
    Mode = inner_->Mode;
    Status = inner_->Status;
  }
  void Read(void* buffer, uint32_t count) override {
    Take([&] { inner_->Read(buffer, count); });
  }
  void Write(const void* buffer, uint32_t count) override {
    if (++writes_ == killAtWrite_) raise(SIGKILL);
    Take([&] { inner_->Write(buffer, count); });
  }
  void Seek(int32_t position) override {
    Take([&] { inner_->Seek(position); });
  }
  int32_t Position() override { return inner_->Position(); }
  int32_t Size() override { return inner_->Size(); }
  void Flush() override {
    Take([&] { inner_->Flush(); });
  }
  void Truncate() override {
    Take([&] { inner_->Truncate(); });
  }
  void ClearError() override {
    inner_->ClearError();
    Status = StreamOk;
  }

 private:
  template <typename Op>
  void Take(Op op) {
    op();
    if (Status == StreamOk) Status = inner_->Status;
  }
  std::unique_ptr<DataStream> inner_;
  int killAtWrite_;
  int& writes_;
};

void InstallKillingLayer(int killAtWrite, int& writes) {
  FileFactories real = InstalledFileFactories();
  FileFactories killing = real;
  killing.OpenFileStream = [real, killAtWrite, &writes](const std::string& name, uint32_t mode) {
    std::unique_ptr<DataStream> inner = real.OpenFileStream(name, mode);
    if (inner == nullptr) return inner;
    return std::unique_ptr<DataStream>(
        std::make_unique<KillingStream>(std::move(inner), killAtWrite, writes));
  };
  InstallFileFactories(killing);
}

TEST_F(NewMessageKilledTest, RunKilledBeforeOrDuringTheSaveLeavesNoMessage) {
  // Writes of the save of 1500 text bytes: the header, two text steps, the
  // zero byte; 0 kills the child after NewMessage, before any save.
  for (int killAt : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE("killed before write " + std::to_string(killAt));
    TempDir dir;
    const std::string area = dir / "net";
    WriteFileBytes(dir / "net/1.MSG", MsgFileBytes({}, "one"));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int writes = 0;
      InstallKillingLayer(killAt, writes);
      FidoMsgBase base;
      if (base.OpenArea(area) && base.NewMessage()) {
        PutText(base, std::string(1500, 'T'));
        if (killAt == 0) raise(SIGKILL);
        base.SaveMessage();
      }
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";

    EXPECT_EQ(MessageNamesIn(area), std::vector<std::string>{"1.MSG"});

    // The next run finds the folder as it was and numbers on from it.
    FidoMsgBase base;
    ASSERT_TRUE(base.OpenArea(area));
    EXPECT_EQ(base.MessageCount(), 1);
    EXPECT_EQ(base.HighestNumber(), 1);
    ASSERT_TRUE(base.NewMessage());
    EXPECT_EQ(base.CurrentNumber(), 2);
    PutText(base, "after");
    ASSERT_TRUE(base.SaveMessage());
    ASSERT_TRUE(base.ReleaseMessage());
    EXPECT_EQ(ReadFileBytes(dir / "net/2.msg").substr(190), std::string("after") + '\0');
  }
}

}  // namespace
}  // namespace qf
