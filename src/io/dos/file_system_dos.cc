#include <dir.h>
#include <dos.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "io/data_stream.h"
#include "io/dos/dos_names.h"
#include "io/file_system.h"
#include "io/path_text.h"

namespace qf {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The drive the path names, or the current one, as "C:".
std::string DriveOf(const std::string& path) {
  if (DriveLength(path) == 2) return std::string(1, UpperAscii(path[0])) + ":";
  return std::string(1, static_cast<char>('A' + getdisk())) + ":";
}

// The current folder of the drive, from its root, in capitals as DOS keeps
// names ("\MAIL\NET"); "\" at the root or when the drive cannot be asked.
std::string CurrentFolderOn(const std::string& drive) {
  char buffer[PATH_MAX];
  _fixpath((drive + ".").c_str(), buffer);
  std::string folder = buffer;
  if (DriveLength(folder) == 2) folder.erase(0, 2);
  for (char& c : folder) c = c == '/' ? '\\' : UpperAscii(c);
  return folder.empty() ? "\\" : folder;
}

}  // namespace

std::string PlatformAbsolutePath(const std::string& path) {
  const int savedErrno = errno;
  const std::string drive = DriveOf(path);
  const std::string rest = path.substr(DriveLength(path));
  std::string result =
      AbsolutePathFrom(drive + (rest.empty() ? "." : rest), CurrentFolderOn(drive));
  errno = savedErrno;
  return result;
}

std::string PlatformSystemFileName(const std::string& name) { return PlatformAbsolutePath(name); }

bool PlatformDeleteFile(const std::string& name) {
  const int savedErrno = errno;
  const bool done = unlink(DosPath(name).c_str()) == 0;
  errno = savedErrno;
  return done;
}

bool PlatformRenameNoReplace(const std::string& from, const std::string& to) {
  // DOS's own rename (int 21h, function 56h) refuses a name that is taken;
  // emulators that hand it to a host's rename (DOSBox) replace the file
  // instead, so a taken name is refused here first.
  const int savedErrno = errno;
  const std::string target = DosPath(to);
  unsigned int attributes = 0;
  const bool done = _dos_getfileattr(target.c_str(), &attributes) != 0 &&
                    _rename(DosPath(from).c_str(), target.c_str()) == 0;
  errno = savedErrno;
  return done;
}

// DOS finds names regardless of case: a listed name needs no other handling.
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

bool PlatformFlushFiles(const std::vector<DataStream*>& files) {
  bool flushed = true;
  for (DataStream* file : files) {
    file->Flush();
    flushed = flushed && file->Status == StreamOk;
  }
  return flushed;
}

// DOS writes a folder's entries to the disk as it changes them, with the
// file's own commit at the latest; a folder has no commit of its own.
bool PlatformSyncFolder(const std::string&) { return true; }

bool PlatformCreateDirectory(const std::string& path) {
  const int savedErrno = errno;
  const bool done = !path.empty() && mkdir(DosPath(path).c_str(), 0) == 0;
  errno = savedErrno;
  return done;
}

// DOS keeps no write permission on folders (a read-only bit on a folder
// does not stop new entries), so a folder that is there counts as one to
// make entries in.
bool PlatformCanMakeEntriesIn(const std::string& folder) {
  const int savedErrno = errno;
  std::string path = PlatformAbsolutePath(folder);
  bool answer = false;
  while (!path.empty()) {
    if (NamesFolder(path)) {
      answer = true;
      break;
    }
    unsigned int attributes = 0;
    if (_dos_getfileattr(path.c_str(), &attributes) == 0) break;  // a file stands there
    const size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) break;
    std::string parent = path.substr(0, cut == 2 && path[1] == ':' ? 3 : cut);
    if (parent == path) break;
    path = parent;
  }
  errno = savedErrno;
  return answer;
}

}  // namespace qf
