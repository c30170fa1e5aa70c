#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "io/file_system.h"
#include "io/path_text.h"
#include "io/posix/native_path.h"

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

bool PlatformRenameNoReplace(const std::string& from, const std::string& to) {
  int savedErrno = errno;
  std::string source = NativePath(from);
  std::string target = NativePath(to);
  bool done = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
  // Some file systems know no such rename; a hard link is refused for a
  // taken name as well, and the file keeps its inode either way.
  if (!done && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
    done = link(source.c_str(), target.c_str()) == 0;
    if (done) unlink(source.c_str());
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
