#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "io/file_system.h"
#include "io/path_text.h"
#include "io/posix/helper_threads.h"
#include "io/posix/native_path.h"
#include "io/posix/sync_coverage.h"

namespace qf {

namespace {

std::string CurrentFolder() {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string PlatformAbsolutePath(const std::string& path) {
  int savedErrno = errno;
  std::string result = AbsolutePathFrom(path, CurrentFolder());
  errno = savedErrno;
  return result;
}

std::string PlatformSystemFileName(const std::string& name) {
  return NativePath(PlatformAbsolutePath(name));
}

bool PlatformDeleteFile(const std::string& name) {
  int savedErrno = errno;
  bool done = unlink(NativePath(name).c_str()) == 0;
  errno = savedErrno;
  return done;
}

namespace {

// Leaves errno as the rename (or the link standing in for it) set it.
bool RenameNativeNoReplace(const std::string& source, const std::string& target) {
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // Some file systems know no such rename; a hard link is refused for a
  // taken name as well, and the file keeps its inode either way.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  if (link(source.c_str(), target.c_str()) != 0) return false;
  unlink(source.c_str());
  return true;
}

bool EntryExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace

bool PlatformRenameNoReplace(const std::string& from, const std::string& to) {
  int savedErrno = errno;
  bool done = RenameNativeNoReplace(NativePath(from), NativePath(to));
  errno = savedErrno;
  return done;
}

bool PlatformListedPathExists(const std::string& name) {
  int savedErrno = errno;
  const std::string listed = ListedNativePath(name);
  bool found = false;
  if (listed.empty()) {
    found = PathExists(name);
  } else {
    found = EntryExists(listed) || UpperCaseSpellingTaken(listed);
  }
  errno = savedErrno;
  return found;
}

// A listed name that is not there (the file or its folder renamed since the
// listing) is looked up as usual.
bool PlatformDeleteListedFile(const std::string& name) {
  int savedErrno = errno;
  const std::string listed = ListedNativePath(name);
  bool done = !listed.empty() && unlink(listed.c_str()) == 0;
  const bool lookUp = !done && (listed.empty() || errno == ENOENT);
  errno = savedErrno;
  return lookUp ? PlatformDeleteFile(name) : done;
}

bool PlatformRenameListedNoReplace(const std::string& from, const std::string& to) {
  const std::string source = ListedNativePath(from);
  const std::string target = ListedNativePath(to);
  if (source.empty() || target.empty()) return PlatformRenameNoReplace(from, to);
  int savedErrno = errno;
  const bool taken = UpperCaseSpellingTaken(target);
  const bool done = !taken && RenameNativeNoReplace(source, target);
  const bool lookUp = !taken && !done && errno == ENOENT;
  errno = savedErrno;
  return lookUp ? PlatformRenameNoReplace(from, to) : done;
}

namespace {

// A deletion on a mount with online discard waits for the disk to discard
// the file's blocks, a millisecond or more: a few deletions at once keep
// it busy. The folder's own entries are still changed one at a time.
constexpr size_t DeletionThreads = 4;
constexpr size_t NamesPerDeletionThread = 16;

}  // namespace

std::vector<bool> PlatformDeleteListedFiles(const std::vector<std::string>& names) {
  std::vector<char> deleted(names.size(), 0);
  std::atomic<size_t> next{0};
  auto work = [&names, &deleted, &next] {
    for (size_t i = next++; i < names.size(); i = next++) {
      deleted[i] = PlatformDeleteListedFile(names[i]) ? 1 : 0;
    }
  };
  RunOnHelpers(std::min(DeletionThreads - 1, names.size() / NamesPerDeletionThread), work);
  return {deleted.begin(), deleted.end()};
}

namespace {

// On FUSE and network file systems each sync waits for the server: many at
// once let it answer them together.
constexpr size_t FlushThreads = 8;
constexpr size_t FilesPerFlushThread = 2;

}  // namespace

bool PlatformFlushFiles(const std::vector<DataStream*>& files) {
  std::atomic<size_t> next{0};
  auto work = [&files, &next] {
    for (size_t i = next++; i < files.size(); i = next++) files[i]->Flush();
  };
  RunOnHelpers(std::min(FlushThreads - 1, files.size() / FilesPerFlushThread), work);
  return std::all_of(files.begin(), files.end(),
                     [](const DataStream* file) { return file->Status == StreamOk; });
}

bool PlatformSyncFolder(const std::string& folder) {
  int savedErrno = errno;
  const std::string native = NativePath(folder);
  int fd;
  do {
    fd = open(native.empty() ? "." : native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  bool done = false;
  if (fd >= 0) {
    // A file system that cannot sync a folder (EINVAL) or takes no writes
    // (EROFS) has nothing of it to put on disk.
    done = (SyncfsCovers(fd) ? syncfs(fd) : fsync(fd)) == 0 || errno == EINVAL || errno == EROFS;
    close(fd);
  }
  errno = savedErrno;
  return done;
}

bool PlatformCreateDirectory(const std::string& path) {
  int savedErrno = errno;
  std::string native = NativePath(path);
  bool done = !native.empty() && mkdir(native.c_str(), 0777) == 0;
  errno = savedErrno;
  return done;
}

bool PlatformCanMakeEntriesIn(const std::string& folder) {
  int savedErrno = errno;
  std::string native = NativePath(PlatformAbsolutePath(folder));
  bool able = false;
  while (!native.empty()) {
    struct stat info;
    if (stat(native.c_str(), &info) == 0) {
      able = S_ISDIR(info.st_mode) && access(native.c_str(), W_OK | X_OK) == 0;
      break;
    }
    if (errno != ENOENT) break;
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) break;
    native = slash == 0 ? "/" : native.substr(0, slash);
  }
  errno = savedErrno;
  return able;
}

}  // namespace qf
