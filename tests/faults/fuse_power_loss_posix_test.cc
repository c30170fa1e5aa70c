// Moves into a *.MSG folder on a real FUSE mount, cut off by a power loss.
// FUSE passes no syncfs to its server, so there the mover syncs each copy
// before it names it and each folder after its names changed. The mount is
// a small FUSE file system of the tests (power_loss_fs) that keeps what a
// disk would hold: a file's bytes as its last fsync or fdatasync found
// them, and a folder's names as its last fsync found them, or, in the
// second mode, every name at once (a journal that commits names before
// data, which leaves empty files behind). The power goes at the Nth change
// that would have become durable; the backing folder then holds only what
// was, and a second run on a new mount must finish the job: every message
// moved exactly once, none left in its area, no empty copy taken for one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "faults/mover_scenario.h"
#include "io/posix/sync_coverage.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

constexpr long FuseMagic = 0x65735546;

bool FuseMountedAt(const std::string& path) {
  struct statfs info;
  if (statfs(path.c_str(), &info) != 0) return errno == ENOTCONN;
  return info.f_type == FuseMagic;
}

// power_loss_fs serving the backing folder at the mount point while the
// object lives; it is unmounted by Unmount or at the latest by the
// destructor, also when a check failed.
class FuseMount {
 public:
  FuseMount(const std::string& dir, const std::vector<std::string>& options)
      : backing_(dir + "/disk"), mountPoint_(dir + "/mnt"), report_(dir + "/report") {
    std::filesystem::create_directories(mountPoint_);
    const std::string errors = dir + "/fs.err";
    std::vector<std::string> args = options;
    args.insert(args.end(), {backing_, mountPoint_, report_});
    std::vector<char*> argv{const_cast<char*>(QF_POWER_LOSS_FS)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Should the test itself die, the file system unmounts itself.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int out = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        unavailable_ = WIFEXITED(status) && WEXITSTATUS(status) == 3;
        problem_ = "power_loss_fs ended before mounting: " + ReadFileBytes(errors);
        return;
      }
      if (FuseMountedAt(mountPoint_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    problem_ = "power_loss_fs did not mount within 20 s";
    Unmount();
  }
  ~FuseMount() { Unmount(); }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  bool Mounted() const { return pid_ > 0 && problem_.empty(); }
  // The system cannot mount FUSE here (no rights, no module): a reason to
  // skip, not a fault.
  bool Unavailable() const { return unavailable_; }
  const std::string& Problem() const { return problem_; }
  const std::string& MountPoint() const { return mountPoint_; }
  const std::string& Backing() const { return backing_; }

  // Ends the file system (the backing folder then holds what it was told
  // to keep) and answers its counts; empty when it did not end by itself.
  std::map<std::string, long long> Unmount() {
    std::map<std::string, long long> counts;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      bool ended = false;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!ended && std::chrono::steady_clock::now() < deadline) {
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      pid_ = -1;
      if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        std::istringstream lines(ReadFileBytes(report_));
        std::string name;
        long long value = 0;
        while (lines >> name >> value) counts[name] = value;
      }
    }
    // A file system that died leaves its mount behind: take it away.
    if (FuseMountedAt(mountPoint_) && umount2(mountPoint_.c_str(), MNT_DETACH) != 0) {
      RunProgram(FindOnPath("fusermount3"), {"-u", "-z", mountPoint_}, "/");
    }
    return counts;
  }

 private:
  std::string backing_;
  std::string mountPoint_;
  std::string report_;
  pid_t pid_ = -1;
  bool unavailable_ = false;
  std::string problem_;
};

// The mover on the mount, stopped if it hangs.
RunResult RunOnMount(const FuseMount& mount) {
  return RunProgram(FindOnPath("timeout"), {"-k", "5", "120", QF_PROGRAM, "quillfer.cfg"},
                    mount.MountPoint());
}

// *.msg files of no bytes below the folder.
std::vector<std::string> EmptyMessageFilesIn(const std::string& dir) {
  static const std::regex messageName("[0-9]+\\.msg");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() &&
        std::regex_match(entry.path().filename().string(), messageName) && entry.file_size() == 0) {
      names.push_back(entry.path().string());
    }
  }
  return names;
}

enum class Names { OnFolderSync, AtOnce };

class FusePowerLoss : public testing::TestWithParam<std::tuple<FormatPair, Names>> {};

TEST_P(FusePowerLoss, EveryMessageMovesOnceAfterAPowerLossAnywhere) {
  if (std::string(QF_POWER_LOSS_FS).empty()) {
    GTEST_SKIP() << "built without libfuse3 (pkg-config found no fuse3)";
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse here";
  const FormatPair pair = std::get<0>(GetParam());
  std::vector<std::string> mode;
  if (std::get<1>(GetParam()) == Names::AtOnce) mode.push_back("--names-at-once");
  MoverScenario scenario(pair, 300);
  ASSERT_FALSE(HasFatalFailure());
  int moving = 0;
  for (const Original& o : scenario.Originals()) moving += o.Destiny == Fate::Moves ? 1 : 0;

  // A whole run: on this mount the mover takes the path of a sync for each
  // copy, and all it did is on disk when it ends.
  long long events = 0;
  {
    TempDir dir;
    scenario.CopyTo(dir / "disk");
    FuseMount mount(dir.path(), mode);
    if (mount.Unavailable()) GTEST_SKIP() << "FUSE cannot be mounted here: " << mount.Problem();
    ASSERT_TRUE(mount.Mounted()) << mount.Problem();
    const int folder = open(mount.MountPoint().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    EXPECT_FALSE(SyncfsCovers(folder));
    close(folder);
    const RunResult run = RunOnMount(mount);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    // Read through the mount: the backing folder holds the log only as far
    // as it was synced. Its last leak line is this run's.
    const std::string log = ReadFileBytes(mount.MountPoint() + "/quillfer.log");
    const size_t leakLine = log.rfind("Memory leak is ");
    ASSERT_NE(leakLine, std::string::npos) << log;
    EXPECT_EQ(log.substr(leakLine, log.find('\r', leakLine) - leakLine), "Memory leak is 0 bytes.")
        << "syncing each file keeps nothing past the walk";
    std::map<std::string, long long> counts = mount.Unmount();
    ASSERT_FALSE(counts.empty()) << "power_loss_fs did not end by itself";
    EXPECT_GE(counts["fdatasync"], moving) << "each copy is synced before it is named";
    EXPECT_GT(counts["fsyncdir"], 0) << "the folders are synced after their names changed";
    EXPECT_EQ(scenario.CheckAfterCompletion(scenario.Count(mount.Backing())), "")
        << "after a power loss right at the end of a whole run";
    events = counts["events"];
    std::printf(
        "[ figures  ] %s whole run: %lld fdatasync, %lld fsync, %lld folder fsync, %lld "
        "changes that became durable, %d messages moved\n",
        PairName(pair).c_str(), counts["fdatasync"], counts["fsync"], counts["fsyncdir"], events,
        moving);
  }
  ASSERT_GT(events, 10);

  // Points spread over the run, each somewhere in its stretch (a fixed
  // seed, so a failure repeats).
  const int points = SanitizedBuild() ? 4 : 8;
  std::mt19937 random(static_cast<unsigned>(pair.Source * 256 + pair.Dest));
  int cutShort = 0;
  for (int i = 0; i < points && !HasFailure(); ++i) {
    const long long stretch = events / points;
    const long long at = 1 + i * stretch + static_cast<long long>(random() % stretch);
    TempDir dir;
    scenario.CopyTo(dir / "disk");
    const std::string context = PairName(pair) + ", power lost at change " + std::to_string(at) +
                                " of " + std::to_string(events) + " in " + dir.path();
    {
      std::vector<std::string> options = mode;
      options.push_back("--power-loss-at=" + std::to_string(at));
      FuseMount mount(dir.path(), options);
      ASSERT_TRUE(mount.Mounted()) << mount.Problem();
      const RunResult cut = RunOnMount(mount);
      std::map<std::string, long long> counts = mount.Unmount();
      ASSERT_FALSE(counts.empty()) << context;
      // How many syncs a run makes depends a little on how fast it goes (a
      // batch is committed once it is old enough): a point near the end
      // may lie behind this run's last one.
      const bool lost = counts["lost-at"] == at;
      EXPECT_TRUE(lost ? cut.exitStatus == 128 + SIGKILL : cut.exitStatus == 0 && i > points / 2)
          << context << "\n"
          << cut.output;
      cutShort += lost ? 1 : 0;
      EXPECT_EQ(scenario.CheckAfterFailure(scenario.Count(dir / "disk")), "") << context;
    }
    {
      FuseMount mount(dir.path(), {"--keep-all"});
      ASSERT_TRUE(mount.Mounted()) << mount.Problem();
      const RunResult again = RunOnMount(mount);
      EXPECT_EQ(again.exitStatus, 0) << context << "\nthe second run:\n" << again.output;
      ASSERT_FALSE(mount.Unmount().empty()) << context;
    }
    EXPECT_EQ(scenario.CheckAfterCompletion(scenario.Count(dir / "disk")), "") << context;
    EXPECT_EQ(HiddenCopiesIn(dir / "disk"), std::vector<std::string>()) << context;
    EXPECT_EQ(EmptyMessageFilesIn(dir / "disk"), std::vector<std::string>()) << context;
  }
  EXPECT_GT(cutShort, 0) << "no point met the run";
  std::printf("[ figures  ] %s: %d of %d power-loss points cut the run short\n",
              PairName(pair).c_str(), cutShort, points);
}

INSTANTIATE_TEST_SUITE_P(IntoMsgFolders, FusePowerLoss,
                         testing::Combine(testing::Values(FormatPair{'J', 'M'},
                                                          FormatPair{'S', 'M'},
                                                          FormatPair{'M', 'M'}),
                                          testing::Values(Names::OnFolderSync, Names::AtOnce)),
                         [](const testing::TestParamInfo<std::tuple<FormatPair, Names>>& info) {
                           return PairName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == Names::AtOnce ? "NamesAtOnce"
                                                                            : "NamesOnFolderSync");
                         });

}  // namespace
}  // namespace qf::test
