#include "io/text_file.h"

#include <dos.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <unistd.h>

#include "io/buffered_text_file.h"
#include "io/dos/dos_names.h"
#include "io/refused_file.h"

namespace qf {

TextFile::~TextFile() = default;

namespace {

// The error codes of DOS that the open and the writes report: failures are
// told by DOS's own numbers, as DOS programs give them.
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int AccessDenied = 5;
// DOS's code for a full disk, for a write that stores nothing, which DOS
// itself does not report as an error.
constexpr int DiskFull = 0x27;

class DosTextFile : public BufferedTextFile {
 public:
  DosTextFile(int handle, bool append) : handle_(handle), append_(append) {}
  ~DosTextFile() override { _close(handle_); }

  bool Write(const std::string& bytes) override {
    // DOS has no appending mode: each write goes to the end as it is then,
    // also when another program wrote to the file since.
    if (append_ && lseek(handle_, 0, SEEK_END) < 0) {
      errorCode_ = _doserrno;
      return false;
    }
    const char* data = bytes.data();
    size_t count = bytes.size();
    while (count > 0) {
      const ssize_t n = _write(handle_, data, count);
      if (n < 0) {
        errorCode_ = _doserrno;
        return false;
      }
      if (n == 0) {
        errorCode_ = DiskFull;
        return false;
      }
      data += n;
      count -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Flush() override { return true; }
  bool Sync() override {
    if (_dos_commit(handle_) == 0) return true;
    errorCode_ = _doserrno;
    return false;
  }

 protected:
  bool ReadBlock(char* buffer, size_t size, size_t& count, int& error) override {
    const ssize_t n = _read(handle_, buffer, size);
    if (n < 0) {
      error = _doserrno;
      return false;
    }
    count = static_cast<size_t>(n);
    return true;
  }

 private:
  int handle_;
  bool append_;
};

std::string FolderOf(const std::string& name) {
  const size_t last = name.find_last_of('\\');
  if (last == std::string::npos)
    return name.size() >= 2 && name[1] == ':' ? name.substr(0, 2) : ".";
  return last == 0 || (last == 2 && name[1] == ':') ? name.substr(0, last + 1)
                                                    : name.substr(0, last);
}

}  // namespace

bool IsMissingNameError(int errorCode) {
  return errorCode == FileNotFound || errorCode == PathNotFound;
}

std::unique_ptr<TextFile> OpenTextFile(const std::string& name, TextFileMode mode, int* errorCode,
                                       TextFilePlace place) {
  const std::string path = DosPath(name);
  const bool inArea = place != TextFilePlace::Anywhere;
  int error = 0;
  bool refused = false;
  int handle = -1;
  if (place == TextFilePlace::InOwnFolder && !NamesFolder(FolderOf(path))) {
    refused = true;
    error = PathNotFound;
  } else {
    // Text files are shared with every other reader and writer, as the log
    // is read by the system operator while a run appends to it.
    if (mode == TextFileMode::Create) {
      handle = _creat(path.c_str(), _A_NORMAL);
    } else {
      const int access = mode == TextFileMode::Read ? O_RDONLY : O_WRONLY;
      handle = _open(path.c_str(), access | SH_DENYNO | O_NOINHERIT);
      // A missing log is made, never cut: a file another run made in
      // between is opened after all.
      if (handle < 0 && mode == TextFileMode::AppendOrCreate && _doserrno == FileNotFound) {
        handle = _creatnew(path.c_str(), _A_NORMAL, O_WRONLY);
        if (handle < 0) handle = _open(path.c_str(), access | SH_DENYNO | O_NOINHERIT);
      }
    }
    error = handle < 0 ? _doserrno : 0;
    if (handle < 0) {
      // DOS answers an open of a folder with access denied.
      if (NamesFolder(path)) {
        refused = inArea;
        if (error == AccessDenied) error = FolderIsNoFileCode;
      }
    } else if (IsDevice(handle)) {
      refused = inArea;
      error = AccessDenied;
      _close(handle);
      handle = -1;
    }
  }
  if (refused) NoteRefusedFile(name);
  if (errorCode != nullptr) *errorCode = error;
  if (handle < 0) return nullptr;
  return std::make_unique<DosTextFile>(handle, mode == TextFileMode::AppendOrCreate);
}

}  // namespace qf
