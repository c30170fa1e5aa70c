#include "io/file_system.h"

#include "io/factories.h"
#include "io/run_error.h"

namespace qf {

namespace {

bool SearchFinds(const std::string& pattern) {
  return NewFileSearch()->FindsAny(pattern, AttrAnyEntry);
}

// The installed operation; without one the run ends with error 217, as for
// the stream factories.
template <typename Operation>
const Operation& Installed(const Operation& operation) {
  if (!operation) RunError(ErrorNotImplemented);
  return operation;
}

}  // namespace

bool DirectoryExists(const std::string& path) {
  // Keeps the backslash from being doubled: "C:\MAIL" and "C:\MAIL\" both search for
  // "C:\MAIL\*.*".
  bool endsInBackslash = !path.empty() && path.back() == '\\';
  return SearchFinds(path + (endsInBackslash ? "" : "\\") + "*.*");
}

bool PathExists(const std::string& name) { return SearchFinds(name); }

std::string MakeAbsolutePath(const std::string& path) {
  return Installed(InstalledFileFactories().AbsolutePath)(path);
}

std::string SystemFileName(const std::string& name) {
  return Installed(InstalledFileFactories().SystemFileName)(name);
}

bool CanMakeEntriesIn(const std::string& folder) {
  return Installed(InstalledFileFactories().CanMakeEntriesIn)(folder);
}

bool DeleteFile(const std::string& name) {
  return Installed(InstalledFileFactories().DeleteFile)(name);
}

bool RenameFileNoReplace(const std::string& from, const std::string& to) {
  return Installed(InstalledFileFactories().RenameNoReplace)(from, to);
}

bool ListedPathExists(const std::string& name) {
  return Installed(InstalledFileFactories().ListedPathExists)(name);
}

bool DeleteListedFile(const std::string& name) {
  return Installed(InstalledFileFactories().DeleteListedFile)(name);
}

bool RenameListedFileNoReplace(const std::string& from, const std::string& to) {
  return Installed(InstalledFileFactories().RenameListedNoReplace)(from, to);
}

std::vector<bool> DeleteListedFiles(const std::vector<std::string>& names) {
  return Installed(InstalledFileFactories().DeleteListedFiles)(names);
}

bool FlushFiles(const std::vector<DataStream*>& files) {
  return Installed(InstalledFileFactories().FlushFiles)(files);
}

bool SyncFolder(const std::string& folder) {
  return Installed(InstalledFileFactories().SyncFolder)(folder);
}

std::unique_ptr<DataStream> CreateUnnamedFile(const std::string& folder) {
  const UnnamedFileFactory& create = InstalledFileFactories().CreateUnnamedFile;
  // An empty factory is allowed here, so the call does not go through Installed, which would end
  // the run.
  if (!create) return nullptr;
  std::unique_ptr<DataStream> file = create(folder);
  // A stream that failed is destroyed here; the caller gets null or a stream whose Status is
  // StreamOk.
  if (file == nullptr || file->Status != StreamOk) return nullptr;
  return file;
}

void MakeDirectory(const std::string& path) {
  std::string folder = path;
  // Three characters are taken for a drive root such as "C:\", which keeps its backslash, since
  // "C:" alone means the current folder of that drive.
  if (folder.size() != 3 && !folder.empty() && folder.back() == '\\') folder.pop_back();
  Installed(InstalledFileFactories().CreateDirectory)(folder);
}

bool MakePath(const std::string& path) {
  std::string full = MakeAbsolutePath(path);
  if (full.size() == 3) return true;
  if (!full.empty() && full.back() == '\\') full.pop_back();
  // Parents come before their children: "C:\MAIL\NET" leads to calls for "C:", "C:\MAIL" and,
  // after the loop, the whole path.
  for (size_t i = full.find('\\'); i != std::string::npos; i = full.find('\\', i + 1)) {
    // A backslash at position 0 has no name in front of it to make.
    if (i > 0) MakeDirectory(full.substr(0, i));
  }
  if (!full.empty()) MakeDirectory(full);
  return true;
}

std::string DirectoryPart(const std::string& path) {
  std::string full = MakeAbsolutePath(path);
  size_t last = full.rfind('\\');
  // The backslash is cut off as well: "C:\MAIL\A.TXT" gives "C:\MAIL", and "C:\A.TXT" gives "C:".
  return last == std::string::npos ? "" : full.substr(0, last);
}

}  // namespace qf
