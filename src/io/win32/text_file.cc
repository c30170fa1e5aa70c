#include "io/text_file.h"

#include "io/win32/windows_api.h"

namespace qf {

TextFile::~TextFile() = default;

namespace {

class Win32TextFile : public TextFile {
 public:
  explicit Win32TextFile(HANDLE handle) : handle_(handle) {}
  ~Win32TextFile() override { CloseHandle(handle_); }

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
      DWORD step = count > 0x10000 ? 0x10000 : static_cast<DWORD>(count);
      DWORD n = 0;
      if (WriteFile(handle_, data, step, &n, nullptr) == 0) {
        errorCode_ = static_cast<int>(GetLastError());
        return false;
      }
      if (n == 0) {
        errorCode_ = ERROR_DISK_FULL;
        return false;
      }
      data += n;
      count -= n;
    }
    return true;
  }

  bool Flush() override { return true; }

  int ErrorCode() override { return errorCode_; }

 private:
  bool Fill() {
    next_ = filled_ = 0;
    if (readFailed_) return false;
    DWORD n = 0;
    if (ReadFile(handle_, buffer_, sizeof buffer_, &n, nullptr) == 0) {
      readFailed_ = true;
      errorCode_ = static_cast<int>(GetLastError());
      return false;
    }
    filled_ = n;
    return n > 0;
  }

  HANDLE handle_;
  char buffer_[8192];
  size_t next_ = 0;
  size_t filled_ = 0;
  bool readFailed_ = false;
  int errorCode_ = 0;
};

}  // namespace

bool IsMissingNameError(int errorCode) {
  return errorCode == ERROR_FILE_NOT_FOUND || errorCode == ERROR_PATH_NOT_FOUND;
}

std::unique_ptr<TextFile> OpenTextFile(const std::string& name, TextFileMode mode, int* errorCode) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if (mode == TextFileMode::Append) {
    // Append access alone: every write lands at the end, also when another
    // run appends to the same log.
    access = FILE_APPEND_DATA | SYNCHRONIZE;
  } else if (mode == TextFileMode::Create) {
    access = GENERIC_WRITE;
    disposition = CREATE_ALWAYS;
  }
  // Text files are shared with every other reader and writer, as the log is
  // read by the system operator while a run appends to it.
  HANDLE handle =
      CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  int error = handle == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
  if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    error = ERROR_ACCESS_DENIED;
  }
  if (errorCode != nullptr) *errorCode = error;
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32TextFile>(handle);
}

}  // namespace qf
