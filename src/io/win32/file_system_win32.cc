#include <vector>

#include "io/file_system.h"
#include "io/win32/windows_api.h"

namespace qf {

std::string MakeAbsolutePath(const std::string& path) {
  if (path.empty()) return MakeAbsolutePath(".");
  std::vector<char> buffer(MAX_PATH);
  while (true) {
    DWORD length =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return path;
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length);
  }
}

std::string SystemFileName(const std::string& name) { return MakeAbsolutePath(name); }

bool PlatformDeleteFile(const std::string& name) { return DeleteFileA(name.c_str()) != 0; }

bool RenameFileNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a taken name, in any case of its
  // letters, makes the move fail.
  return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
}

bool PlatformCreateDirectory(const std::string& path) {
  return !path.empty() && CreateDirectoryA(path.c_str(), nullptr) != 0;
}

}  // namespace qf
