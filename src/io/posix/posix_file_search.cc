#include "io/posix/posix_file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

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
  int savedErrno = errno;
  FindClose();
  std::string folder, namePattern;
  SplitNativePattern(pattern, folder, namePattern);
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* found = readdir(dir)) {
      std::string name = found->d_name;
      if (!WildcardMatches(namePattern, name)) continue;
      struct stat info;
      std::string path = folder == "/" ? "/" + name : folder + "/" + name;
      if (stat(path.c_str(), &info) != 0) continue;
      uint32_t attr = 0;
      if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= AttrReadOnly;
      if (name[0] == '.') attr |= AttrHidden;
      if (S_ISDIR(info.st_mode)) attr |= AttrDirectory;
      if ((attr & (AttrHidden | AttrDirectory) & ~mask) != 0) continue;
      uint32_t size = S_ISDIR(info.st_mode)       ? 0
                      : info.st_size > UINT32_MAX ? UINT32_MAX
                                                  : static_cast<uint32_t>(info.st_size);
      entries_.push_back({name, attr, PackedDosTime(info.st_mtime), size});
    }
    closedir(dir);
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
  errno = savedErrno;
  return Deliver();
}

bool PosixFileSearch::FindNext() { return Deliver(); }

void PosixFileSearch::FindClose() {
  entries_.clear();
  next_ = 0;
}

bool PosixFileSearch::Deliver() {
  if (next_ >= entries_.size()) return false;
  const Entry& entry = entries_[next_++];
  Name = entry.Name;
  Attr = entry.Attr;
  Time = entry.Time;
  Size = entry.Size;
  return true;
}

}  // namespace qf
