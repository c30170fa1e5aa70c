#include "io/posix/native_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "io/path_text.h"

namespace qf {

namespace {

bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == '\0' || LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return b[i] == '\0';
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Names with this many letters or fewer are looked up by trying every
// spelling instead of reading the folder: "12.MSG" has eight.
constexpr size_t MaxProbedLetters = 3;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first existing spelling in sorted order, as a read of the folder would
// find it, or "" when none exists.
std::string FirstExistingSpelling(const std::string& folder, const std::string& component) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < component.size(); ++i) {
    if (IsAsciiLetter(component[i])) letters.push_back(i);
  }
  std::string best;
  std::string spelling = LowerAsciiText(component);
  for (uint32_t upper = 0; upper < (1u << letters.size()); ++upper) {
    for (size_t bit = 0; bit < letters.size(); ++bit) {
      const char lower = LowerAscii(component[letters[bit]]);
      spelling[letters[bit]] =
          (upper >> bit & 1u) != 0 ? static_cast<char>(lower - 'a' + 'A') : lower;
    }
    if ((best.empty() || spelling < best) && Exists(Join(folder, spelling))) best = spelling;
  }
  return best;
}

// The name of the folder's entry that the component names, or "" when it
// has none. The two likely spellings are tried before the folder is read,
// and a short name is settled by trying all of its spellings: reading a
// folder of ten thousand messages for every new message file would make
// filling a folder quadratic.
std::string FindEntry(const std::string& folder, const std::string& component) {
  if (Exists(Join(folder, component))) return component;
  std::string lower = LowerAsciiText(component);
  if (lower != component && Exists(Join(folder, lower))) return lower;
  size_t letterCount = 0;
  for (char c : component) letterCount += IsAsciiLetter(c) ? 1 : 0;
  if (letterCount <= MaxProbedLetters) return FirstExistingSpelling(folder, component);
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return "";
  std::string best;
  while (const dirent* entry = readdir(dir)) {
    if (SameIgnoringCase(component, entry->d_name) && (best.empty() || best > entry->d_name)) {
      best = entry->d_name;
    }
  }
  closedir(dir);
  return best;
}

// Maps path[begin, end); `allFound` tells whether every component exists.
std::string MapComponents(const std::string& path, size_t begin, size_t end, bool& allFound) {
  std::string result;
  bool absolute = begin < end && IsPathSeparator(path[begin]);
  if (absolute) result = "/";
  bool missing = false;
  size_t i = begin;
  while (i < end) {
    while (i < end && IsPathSeparator(path[i])) ++i;
    size_t start = i;
    while (i < end && !IsPathSeparator(path[i])) ++i;
    if (start == i) break;
    std::string component = path.substr(start, i - start);
    if (component != "." && component != "..") {
      std::string found = missing ? "" : FindEntry(result, component);
      missing = found.empty();
      component = missing ? LowerAsciiText(component) : found;
    }
    if (!result.empty() && result.back() != '/') result += '/';
    result += component;
  }
  allFound = !missing;
  return result;
}

// Folders already mapped, by their text as the configuration writes them.
// Every file of an area lies in one folder, so a run maps each folder once
// instead of looking up each of its components for every file. A mapping
// is kept only while its folder exists: a name missing from a cached folder
// first checks the folder, and maps it again when another program renamed
// it or made it anew in another case. The table lives in fixed storage, not
// on the heap, so that it stays out of the leak line's figure; a folder too
// long for it is mapped every time.
class FolderCache {
 public:
  // The native folder and whether it exists, as MapComponents gives them.
  std::string Map(const std::string& path, size_t begin, size_t end, bool& allFound, bool& cached) {
    const std::string_view key(path.data() + begin, end - begin);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Entry& entry : entries_) {
        if (entry.KeyLength != 0 && key == std::string_view(entry.Key, entry.KeyLength)) {
          cached = true;
          allFound = true;
          return {entry.Folder, entry.FolderLength};
        }
      }
    }
    cached = false;
    std::string folder = MapComponents(path, begin, end, allFound);
    if (allFound) Remember(key, folder);
    return folder;
  }

  void Forget(const std::string& path, size_t begin, size_t end) {
    const std::string_view key(path.data() + begin, end - begin);
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& entry : entries_) {
      if (key == std::string_view(entry.Key, entry.KeyLength)) entry.KeyLength = 0;
    }
  }

 private:
  // A run names a handful of folders: the destinations of its rules and
  // its netmail areas.
  static constexpr size_t MaxFolders = 16;
  static constexpr size_t MaxText = 512;

  struct Entry {
    char Key[MaxText];
    size_t KeyLength = 0;
    char Folder[MaxText];
    size_t FolderLength = 0;
  };

  void Remember(std::string_view key, const std::string& folder) {
    if (key.size() > MaxText || folder.size() > MaxText) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[next_];
    next_ = (next_ + 1) % MaxFolders;
    std::memcpy(entry.Key, key.data(), key.size());
    entry.KeyLength = key.size();
    std::memcpy(entry.Folder, folder.data(), folder.size());
    entry.FolderLength = folder.size();
  }

  std::mutex mutex_;
  std::array<Entry, MaxFolders> entries_{};
  size_t next_ = 0;
};

FolderCache& Folders() {
  static FolderCache cache;
  return cache;
}

// The folder of path[begin, end), checked to exist when it came from the
// cache and mapped again when it no longer does.
std::string CheckedFolder(const std::string& path, size_t begin, size_t end, bool& allFound) {
  bool cached = false;
  std::string folder = Folders().Map(path, begin, end, allFound, cached);
  if (cached && !Exists(folder)) {
    Folders().Forget(path, begin, end);
    folder = Folders().Map(path, begin, end, allFound, cached);
  }
  return folder;
}

// Where the last component of path[begin, end) starts, or npos when the path
// has no folder of its own to cache ("NAME", "\NAME", "DIR\", "DIR\..").
size_t LastComponent(const std::string& path, size_t begin, size_t end) {
  size_t last = end;
  while (last > begin && !IsPathSeparator(path[last - 1])) --last;
  if (last == begin || last == end) return std::string::npos;
  const std::string name = path.substr(last, end - last);
  if (name == "." || name == "..") return std::string::npos;
  size_t folderEnd = last;
  while (folderEnd > begin && IsPathSeparator(path[folderEnd - 1])) --folderEnd;
  return folderEnd == begin ? std::string::npos : last;
}

std::string MapPath(const std::string& path, size_t begin, size_t end) {
  bool allFound = false;
  const size_t last = LastComponent(path, begin, end);
  if (last == std::string::npos) return MapComponents(path, begin, end, allFound);
  bool cached = false;
  std::string folder = Folders().Map(path, begin, last, allFound, cached);
  const std::string component = path.substr(last, end - last);
  std::string found = allFound ? FindEntry(folder, component) : "";
  if (found.empty() && cached && !Exists(folder)) {
    Folders().Forget(path, begin, last);
    folder = Folders().Map(path, begin, last, allFound, cached);
    if (allFound) found = FindEntry(folder, component);
  }
  return Join(folder, found.empty() ? LowerAsciiText(component) : found);
}

}  // namespace

std::string NativePath(const std::string& path) {
  int savedErrno = errno;
  std::string result = MapPath(path, DriveLength(path), path.size());
  errno = savedErrno;
  return result;
}

std::string ListedNativePath(const std::string& path) {
  int savedErrno = errno;
  const size_t begin = DriveLength(path);
  const size_t last = LastComponent(path, begin, path.size());
  std::string result;
  if (last != std::string::npos) {
    bool allFound = false;
    bool cached = false;
    const std::string folder = Folders().Map(path, begin, last, allFound, cached);
    if (allFound) result = Join(folder, LowerAsciiText(path.substr(last)));
  }
  errno = savedErrno;
  return result;
}

std::string ListedNativeFolder(const std::string& folder) {
  int savedErrno = errno;
  const size_t begin = DriveLength(folder);
  size_t end = folder.size();
  while (end > begin && IsPathSeparator(folder[end - 1])) --end;
  std::string result;
  // Mapped by the text its names are mapped by: the folder with its
  // separator.
  if (end > begin && end < folder.size()) {
    bool allFound = false;
    bool cached = false;
    std::string mapped = Folders().Map(folder, begin, folder.size(), allFound, cached);
    if (allFound) result = std::move(mapped);
  }
  errno = savedErrno;
  return result;
}

bool UpperCaseSpellingTaken(const std::string& listed) {
  std::string upper = listed;
  for (size_t i = upper.find_last_of('/') + 1; i < upper.size(); ++i) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
  }
  struct stat info;
  return upper != listed && lstat(upper.c_str(), &info) == 0;
}

void SplitNativePattern(const std::string& pattern, std::string& folder, std::string& name) {
  size_t drive = DriveLength(pattern);
  size_t last = pattern.find_last_of("\\/");
  if (last == std::string::npos || last < drive) {
    folder = ".";
    name = pattern.substr(drive);
    return;
  }
  name = pattern.substr(last + 1);
  int savedErrno = errno;
  bool allFound = false;
  folder = last == drive ? "/" : CheckedFolder(pattern, drive, last, allFound);
  errno = savedErrno;
  if (folder.empty()) folder = ".";
}

}  // namespace qf
