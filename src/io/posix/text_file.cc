#include "io/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/posix/native_path.h"

namespace qf {

TextFile::~TextFile() = default;

namespace {

class PosixTextFile : public TextFile {
 public:
  explicit PosixTextFile(int fd) : fd_(fd) {}
  ~PosixTextFile() override { close(fd_); }

  bool ReadLine(std::string& line) override {
    line.clear();
    bool any = false;
    while (true) {
      if (next_ == filled_ && !Fill()) {
        if (any && !line.empty() && line.back() == '\r') line.pop_back();
        return any && errorCode_ == 0;
      }
      any = true;
      size_t start = next_;
      while (next_ < filled_ && buffer_[next_] != '\n') ++next_;
      size_t room = MaxTextLine - line.size();
      size_t take = next_ - start < room ? next_ - start : room;
      line.append(buffer_ + start, take);
      if (next_ < filled_) {
        ++next_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
    }
  }

  bool ReadFailed() override { return readFailed_; }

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

  int ErrorCode() override { return errorCode_; }

 private:
  bool Fill() {
    next_ = filled_ = 0;
    if (readFailed_) return false;
    while (true) {
      ssize_t n = read(fd_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        readFailed_ = true;
        errorCode_ = errno;
      }
      if (n <= 0) return false;
      filled_ = static_cast<size_t>(n);
      return true;
    }
  }

  int fd_;
  char buffer_[8192];
  size_t next_ = 0;
  size_t filled_ = 0;
  bool readFailed_ = false;
  int errorCode_ = 0;
};

int TextOpenFlags(TextFileMode mode) {
  switch (mode) {
    case TextFileMode::Read:
      return O_RDONLY;
    case TextFileMode::Append:
      return O_WRONLY | O_APPEND;
    case TextFileMode::Create:
      break;
  }
  return O_WRONLY | O_CREAT | O_TRUNC;
}

}  // namespace

std::unique_ptr<TextFile> OpenTextFile(const std::string& name, TextFileMode mode, int* errorCode) {
  int savedErrno = errno;
  int fd;
  do {
    fd = open(NativePath(name).c_str(), TextOpenFlags(mode) | O_CLOEXEC, 0666);
  } while (fd == -1 && errno == EINTR);
  int error = fd < 0 ? errno : 0;
  struct stat info;
  if (fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    fd = -1;
    error = EISDIR;
  }
  errno = savedErrno;
  if (errorCode != nullptr) *errorCode = error;
  if (fd < 0) return nullptr;
  return std::make_unique<PosixTextFile>(fd);
}

}  // namespace qf
