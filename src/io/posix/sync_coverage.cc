#include "io/posix/sync_coverage.h"

#include <sys/vfs.h>

#include <cerrno>

namespace qf {

bool SyncfsCoversType(int64_t fileSystemType) {
  // The magic numbers of the kernel's file systems that write through
  // their own block device or memory.
  static const int64_t Covered[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0xF2F52010,  // f2fs
      0x3153464A,  // jfs
      0x52654973,  // reiserfs
      0x2FC12FC1,  // zfs
      0xCA451A4E,  // bcachefs
      0x4D44,      // msdos, vfat
      0x2011BAB0,  // exfat
      0x7366746E,  // ntfs3
      0x01021994,  // tmpfs
      0x858458F6,  // ramfs
      0x794C7630,  // overlayfs (syncs its upper file system)
  };
  const int64_t type = fileSystemType & 0xFFFFFFFF;
  for (int64_t covered : Covered) {
    if (type == covered) return true;
  }
  return false;
}

bool SyncfsCovers(int fd) {
  const int savedErrno = errno;
  struct statfs info;
  const bool covered = fstatfs(fd, &info) == 0 && SyncfsCoversType(info.f_type);
  errno = savedErrno;
  return covered;
}

}  // namespace qf
