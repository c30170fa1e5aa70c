#include "io/file_system.h"

#include "io/factories.h"

namespace qf {

namespace {

bool SearchFinds(const std::string& pattern) {
  std::unique_ptr<FileSearch> search = NewFileSearch();
  bool found = search->FindFirst(pattern, AttrAnyEntry);
  search->FindClose();
  return found;
}

}  // namespace

bool DirectoryExists(const std::string& path) {
  bool endsInBackslash = !path.empty() && path.back() == '\\';
  return SearchFinds(path + (endsInBackslash ? "" : "\\") + "*.*");
}

bool PathExists(const std::string& name) { return SearchFinds(name); }

bool DeleteFile(const std::string& name) { return PlatformDeleteFile(name); }

void MakeDirectory(const std::string& path) {
  std::string folder = path;
  if (folder.size() != 3 && !folder.empty() && folder.back() == '\\') folder.pop_back();
  PlatformCreateDirectory(folder);
}

bool MakePath(const std::string& path) {
  std::string full = MakeAbsolutePath(path);
  if (full.size() == 3) return true;
  if (!full.empty() && full.back() == '\\') full.pop_back();
  for (size_t i = full.find('\\'); i != std::string::npos; i = full.find('\\', i + 1)) {
    if (i > 0) MakeDirectory(full.substr(0, i));
  }
  if (!full.empty()) MakeDirectory(full);
  return true;
}

std::string DirectoryPart(const std::string& path) {
  std::string full = MakeAbsolutePath(path);
  size_t last = full.rfind('\\');
  return last == std::string::npos ? "" : full.substr(0, last);
}

}  // namespace qf
