// Which file systems take one syncfs for the whole batch and which get a
// flush of each file and folder: by the type statfs reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

#include "io/posix/sync_coverage.h"

namespace qf {
namespace {

TEST(SyncCoverage, LocalDiskFileSystemsTakeOneSyncfs) {
  struct Case {
    int64_t Type;
    bool Covered;
    const char* Name;
  };
  const Case cases[] = {
      {0xEF53, true, "ext4"},
      {0x58465342, true, "xfs"},
      {0x9123683E, true, "btrfs"},
      {0xF2F52010, true, "f2fs"},
      {0x01021994, true, "tmpfs"},
      {0x794C7630, true, "overlayfs"},
      // A signed f_type of a 32-bit system.
      {static_cast<int32_t>(0x9123683E), true, "btrfs, sign-extended"},
      {0x65735546, false, "fuse"},
      {0x6969, false, "nfs"},
      {0xFF534D42, false, "cifs"},
      {0xFE534D42, false, "smb2"},
      {0x01021997, false, "9p"},
      {0x00C36400, false, "ceph"},
      {0x9FA0, false, "proc"},
      {0, false, "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(SyncfsCoversType(c.Type), c.Covered) << c.Name;
}

TEST(SyncCoverage, AskedOfAnOpenFile) {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(SyncfsCovers(fd));
  close(fd);
  EXPECT_FALSE(SyncfsCovers(-1));
}

}  // namespace
}  // namespace qf
