#include "io/posix/native_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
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

std::string MapComponents(const std::string& path, size_t begin, size_t end) {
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
  return result;
}

}  // namespace

std::string NativePath(const std::string& path) {
  int savedErrno = errno;
  std::string result = MapComponents(path, DriveLength(path), path.size());
  errno = savedErrno;
  return result;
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
  folder = last == drive ? "/" : MapComponents(pattern, drive, last);
  errno = savedErrno;
  if (folder.empty()) folder = ".";
}

}  // namespace qf
