#include "io/text_file.h"

#include "io/buffered_text_file.h"
#include "io/refused_file.h"
#include "io/win32/windows_api.h"

namespace qf {

TextFile::~TextFile() = default;

namespace {

class Win32TextFile : public BufferedTextFile {
 public:
  explicit Win32TextFile(HANDLE handle) : handle_(handle) {}
  ~Win32TextFile() override { CloseHandle(handle_); }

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
  bool Sync() override {
    if (FlushFileBuffers(handle_) != 0) return true;
    errorCode_ = static_cast<int>(GetLastError());
    return false;
  }

 protected:
  bool ReadBlock(char* buffer, size_t size, size_t& count, int& error) override {
    DWORD n = 0;
    if (ReadFile(handle_, buffer, static_cast<DWORD>(size), &n, nullptr) == 0) {
      error = static_cast<int>(GetLastError());
      return false;
    }
    count = n;
    return true;
  }

 private:
  HANDLE handle_;
};

// A file, not a folder, a device or a link (a reparse point).
bool IsRegularFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0 &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// Asked only once an open has failed, to tell why: the entry is there but
// is a link or a folder.
bool NamesNoRegularFile(const std::string& name) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
}

std::string FolderOf(const std::string& name) {
  size_t last = name.find_last_of("\\/");
  if (last == std::string::npos) return ".";
  return last == 0 || (last == 2 && name[1] == ':') ? name.substr(0, last + 1)
                                                    : name.substr(0, last);
}

// A folder of the mover's own must be a real folder, no link to another.
bool IsLinkOrNoFolder(const std::string& folder) {
  DWORD attributes = GetFileAttributesA(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
          (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0);
}

}  // namespace

bool IsMissingNameError(int errorCode) {
  return errorCode == ERROR_FILE_NOT_FOUND || errorCode == ERROR_PATH_NOT_FOUND;
}

std::unique_ptr<TextFile> OpenTextFile(const std::string& name, TextFileMode mode, int* errorCode,
                                       TextFilePlace place) {
  const bool inArea = place != TextFilePlace::Anywhere;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if (mode == TextFileMode::AppendOrCreate) {
    // Append access alone: every write lands at the end, also when another
    // run appends to the same log.
    access = FILE_APPEND_DATA | SYNCHRONIZE;
    disposition = OPEN_ALWAYS;
  } else if (mode == TextFileMode::Create) {
    access = GENERIC_WRITE;
    // Inside an area the cut waits until the file is known to be a regular one.
    disposition = inArea ? OPEN_ALWAYS : CREATE_ALWAYS;
  }
  int error = 0;
  bool refused = false;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (place == TextFilePlace::InOwnFolder && IsLinkOrNoFolder(FolderOf(name))) {
    refused = true;
    error = ERROR_INVALID_PARAMETER;
  } else {
    // Text files are shared with every other reader and writer, as the log
    // is read by the system operator while a run appends to it.
    handle = CreateFileA(
        name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        disposition, FILE_ATTRIBUTE_NORMAL | (inArea ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    error = handle == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
    if (handle == INVALID_HANDLE_VALUE) {
      refused = inArea && NamesNoRegularFile(name);
      // A folder refuses the open as access denied; it is no file.
      const DWORD attributes = GetFileAttributesA(name.c_str());
      if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = ERROR_DIRECTORY_NOT_SUPPORTED;
      }
    } else if (!IsRegularFile(handle) ||
               (inArea && mode == TextFileMode::Create && SetEndOfFile(handle) == 0)) {
      refused = inArea;
      error = ERROR_ACCESS_DENIED;
      CloseHandle(handle);
      handle = INVALID_HANDLE_VALUE;
    }
  }
  if (refused) NoteRefusedFile(name);
  if (errorCode != nullptr) *errorCode = error;
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32TextFile>(handle);
}

}  // namespace qf
