#include "io/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/buffered_text_file.h"
#include "io/posix/native_path.h"
#include "io/refused_file.h"

namespace qf {

TextFile::~TextFile() = default;

namespace {

class PosixTextFile : public BufferedTextFile {
 public:
  explicit PosixTextFile(int fd) : fd_(fd) {}
  ~PosixTextFile() override { close(fd_); }

  bool Write(const std::string& bytes) override {
    const char* data = bytes.data();
    size_t count = bytes.size();
    while (count > 0) {
      ssize_t n = write(fd_, data, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        errorCode_ = n < 0 ? errno : ENOSPC;
        return false;
      }
      data += n;
      count -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Flush() override { return true; }
  bool Sync() override {
    if (fdatasync(fd_) == 0 || errno == EINVAL || errno == EROFS) return true;
    errorCode_ = errno;
    return false;
  }

 protected:
  bool ReadBlock(char* buffer, size_t size, size_t& count, int& error) override {
    while (true) {
      ssize_t n = read(fd_, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        return false;
      }
      count = static_cast<size_t>(n);
      return true;
    }
  }

 private:
  int fd_;
};

int TextOpenFlags(TextFileMode mode, TextFilePlace place) {
  switch (mode) {
    case TextFileMode::Read:
      return O_RDONLY;
    case TextFileMode::AppendOrCreate:
      return O_WRONLY | O_APPEND | O_CREAT;
    case TextFileMode::Create:
      break;
  }
  // Inside an area the cut waits until the file is known to be a regular one.
  return O_WRONLY | O_CREAT | (place == TextFilePlace::Anywhere ? O_TRUNC : 0);
}

// True when the entry is there but is a link or no file of the kind asked:
// asked only once an open has failed, to tell why; nothing is opened on it.
bool NamesOtherKind(int folder, const std::string& name, bool wantFolder) {
  struct stat info;
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return wantFolder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode);
}

// Opens a file inside an area: no link is followed in its last component
// (nor in its folder's, for InOwnFolder), and what is opened must be a
// regular file, checked on the open file. Non-blocking until then, so that
// a FIFO cannot hang the open. -1 with error set, and refused when the name
// (or the folder) was refused.
int OpenInArea(const std::string& path, int flags, TextFilePlace place, int& error, bool& refused) {
  int folder = AT_FDCWD;
  std::string leaf = path;
  if (place == TextFilePlace::InOwnFolder) {
    const size_t slash = path.rfind('/');
    const std::string folderPath = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : path.substr(0, slash);
    if (slash != std::string::npos) leaf = path.substr(slash + 1);
    do {
      folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (folder == -1 && errno == EINTR);
    if (folder < 0) {
      error = errno;
      refused = NamesOtherKind(AT_FDCWD, folderPath, true);
      return -1;
    }
  }
  int fd;
  do {
    fd = openat(folder, leaf.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd == -1 && errno == EINTR);
  error = fd < 0 ? errno : 0;
  refused = fd < 0 && NamesOtherKind(folder, leaf, false);
  if (folder != AT_FDCWD) close(folder);
  if (fd < 0) return -1;
  struct stat info;
  int fileFlags = -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    refused = true;
  } else {
    fileFlags = fcntl(fd, F_GETFL);
  }
  if (refused || fileFlags == -1 || fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) == -1 ||
      ((flags & (O_CREAT | O_APPEND)) == O_CREAT && ftruncate(fd, 0) != 0)) {
    error = refused ? EINVAL : errno;
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool IsMissingNameError(int errorCode) { return errorCode == ENOENT || errorCode == ENOTDIR; }

std::unique_ptr<TextFile> OpenTextFile(const std::string& name, TextFileMode mode, int* errorCode,
                                       TextFilePlace place) {
  int savedErrno = errno;
  int fd = -1;
  int error = 0;
  if (place == TextFilePlace::Anywhere) {
    // A file read is read to its end: a device or a FIFO (/dev/zero, a pipe
    // nobody writes) would never end, or never open, so it is refused, and
    // asked for without blocking until then. A log may go to /dev/null.
    const int blocking = mode == TextFileMode::Read ? O_NONBLOCK : 0;
    do {
      fd = open(NativePath(name).c_str(), TextOpenFlags(mode, place) | O_CLOEXEC | blocking, 0666);
    } while (fd == -1 && errno == EINTR);
    error = fd < 0 ? errno : 0;
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 &&
        (S_ISDIR(info.st_mode) || (blocking != 0 && !S_ISREG(info.st_mode)))) {
      close(fd);
      fd = -1;
      error = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
    }
    if (fd >= 0 && blocking != 0) {
      const int flags = fcntl(fd, F_GETFL);
      if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        error = errno;
        close(fd);
        fd = -1;
      }
    }
  } else {
    bool refused = false;
    fd = OpenInArea(NativePath(name), TextOpenFlags(mode, place), place, error, refused);
    if (refused) NoteRefusedFile(name);
  }
  errno = savedErrno;
  if (errorCode != nullptr) *errorCode = error;
  if (fd < 0) return nullptr;
  return std::make_unique<PosixTextFile>(fd);
}

}  // namespace qf
