#include "io/posix/posix_file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>

#include "io/path_text.h"
#include "io/posix/native_path.h"

namespace qf {

uint32_t PackedDosTime(int64_t seconds) {
  time_t value = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&value, &local) == nullptr || local.tm_year < 80) return (1u << 5 | 1u) << 16;
  if (local.tm_year > 207) return 0xFF9FBF7Du;  // 2107-12-31 23:59:58
  uint32_t date =
      static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

bool PosixFileSearch::FindFirst(const std::string& pattern, uint32_t mask) {
  FindClose();
  int savedErrno = errno;
  std::string namePattern;
  SplitNativePattern(pattern, folder_, namePattern);
  mask_ = mask;
  if (namePattern.find_first_of("*?") == std::string::npos) {
    // A plain name is looked up instead: reading a folder of many messages
    // for every test of a name would make filling it quadratic.
    const std::string native = NativePath(pattern);
    const size_t slash = native.find_last_of('/');
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (WildcardMatches(namePattern, name)) names_.push_back({std::move(name), DT_UNKNOWN});
  } else if (DIR* dir = opendir(folder_.c_str())) {
    while (const dirent* found = readdir(dir)) {
      if (WildcardMatches(namePattern, found->d_name)) {
        names_.push_back({found->d_name, found->d_type});
      }
    }
    closedir(dir);
  }
  std::sort(names_.begin(), names_.end(),
            [](const Listed& a, const Listed& b) { return a.Name < b.Name; });
  bool found = Deliver();
  errno = savedErrno;
  return found;
}

bool PosixFileSearch::FindNext() {
  int savedErrno = errno;
  bool found = Deliver();
  errno = savedErrno;
  return found;
}

void PosixFileSearch::FindClose() {
  std::vector<Listed>().swap(names_);
  next_ = 0;
}

bool PosixFileSearch::FindsAny(const std::string& pattern, uint32_t mask) {
  std::string namePattern;
  SplitNativePattern(pattern, folder_, namePattern);
  if (namePattern.find_first_of("*?") == std::string::npos) {
    return FileSearch::FindsAny(pattern, mask);
  }
  FindClose();
  const int savedErrno = errno;
  mask_ = mask;
  bool found = false;
  if (DIR* dir = opendir(folder_.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (WildcardMatches(namePattern, entry->d_name) && Admits(entry->d_name, entry->d_type)) {
        found = true;
        break;
      }
    }
    closedir(dir);
  }
  errno = savedErrno;
  return found;
}

bool PosixFileSearch::Admits(const std::string& name, unsigned char type) {
  if (KindsOnly && (type == DT_REG || type == DT_DIR)) {
    // The listing tells a file from a folder; only a link, another kind or
    // a listing without types needs the entry itself.
    uint32_t attr = type == DT_DIR ? AttrDirectory : 0;
    if (name[0] == '.') attr |= AttrHidden;
    if ((attr & (AttrHidden | AttrDirectory) & ~mask_) != 0) return false;
    Name = name;
    Attr = attr;
    Time = 0;
    Size = 0;
    return true;
  }
  // An entry that went away since the folder was read is passed over; a
  // link that leads nowhere is still an entry of the folder (a name no
  // file may be created under, and one an open refuses).
  struct stat info;
  const std::string path = folder_ == "/" ? "/" + name : folder_ + "/" + name;
  if (stat(path.c_str(), &info) != 0 && lstat(path.c_str(), &info) != 0) return false;
  uint32_t attr = 0;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= AttrReadOnly;
  if (name[0] == '.') attr |= AttrHidden;
  if (S_ISDIR(info.st_mode)) attr |= AttrDirectory;
  if ((attr & (AttrHidden | AttrDirectory) & ~mask_) != 0) return false;
  Name = name;
  Attr = attr;
  Time = PackedDosTime(info.st_mtime);
  Size = S_ISDIR(info.st_mode)       ? 0
         : info.st_size > UINT32_MAX ? UINT32_MAX
                                     : static_cast<uint32_t>(info.st_size);
  return true;
}

bool PosixFileSearch::Deliver() {
  while (next_ < names_.size()) {
    const Listed& listed = names_[next_++];
    if (Admits(listed.Name, listed.Type)) return true;
  }
  return false;
}

}  // namespace qf
