#include <vector>

#include "io/file_system.h"
#include "io/win32/windows_api.h"

namespace qf {

std::string PlatformAbsolutePath(const std::string& path) {
  if (path.empty()) return PlatformAbsolutePath(".");
  std::vector<char> buffer(MAX_PATH);
  while (true) {
    DWORD length =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return path;
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length);
  }
}

std::string PlatformSystemFileName(const std::string& name) { return PlatformAbsolutePath(name); }

bool PlatformDeleteFile(const std::string& name) { return DeleteFileA(name.c_str()) != 0; }

bool PlatformRenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a taken name, in any case of its
  // letters, makes the move fail.
  return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
}

// Names are found regardless of case here: a listed name needs no other
// handling.
bool PlatformListedPathExists(const std::string& name) { return PathExists(name); }

bool PlatformDeleteListedFile(const std::string& name) { return PlatformDeleteFile(name); }

bool PlatformRenameListedNoReplace(const std::string& from, const std::string& to) {
  return PlatformRenameNoReplace(from, to);
}

std::vector<bool> PlatformDeleteListedFiles(const std::vector<std::string>& names) {
  std::vector<bool> deleted;
  for (const std::string& name : names) deleted.push_back(PlatformDeleteFile(name));
  return deleted;
}

// Each file goes to disk with FlushFileBuffers, one after the other.
bool PlatformFlushFiles(const std::vector<DataStream*>& files) {
  bool flushed = true;
  for (DataStream* file : files) {
    file->Flush();
    flushed = flushed && file->Status == StreamOk;
  }
  return flushed;
}

// Windows has no sync of a folder's names that FAT and network shares
// honour alike; names go to disk as the system writes its metadata.
bool PlatformSyncFolder(const std::string&) { return true; }

bool PlatformCreateDirectory(const std::string& path) {
  return !path.empty() && CreateDirectoryA(path.c_str(), nullptr) != 0;
}

// A folder's attributes keep no write permission on Windows, so a folder
// that is there counts as one to make entries in.
bool PlatformCanMakeEntriesIn(const std::string& folder) {
  std::string path = PlatformAbsolutePath(folder);
  while (!path.empty()) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    const size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos) return false;
    std::string parent = path.substr(0, cut == 2 && path[1] == ':' ? 3 : cut);
    if (parent == path) return false;
    path = parent;
  }
  return false;
}

}  // namespace qf
