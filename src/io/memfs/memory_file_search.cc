/*
 * Lists the entries of one memory folder in two stages. FindFirst gathers the matching names into
 * names_, and Deliver looks each one up again when it is asked for, so attributes, time and size
 * are those of the moment of delivery. The search shares ownership of its folder until FindClose.
 */
#include "io/memfs/memory_file_search.h"

#include <algorithm>
#include <ctime>

#include "io/memfs/memory_file_system.h"
#include "io/path_text.h"

namespace qf {

namespace {

uint32_t PackedFromSystem(int64_t seconds) {
  const auto value = static_cast<std::time_t>(seconds);
  const std::tm* local = std::localtime(&value);
  // A time before 1980, or one localtime cannot convert, becomes 1980-01-01 00:00:00, packed as
  // 0x00210000 because month and day count from 1.
  if (local == nullptr || local->tm_year < 80) return (1u << 5 | 1u) << 16;
  if (local->tm_year > 207) return 0xFF9FBF7Du;  // 2107-12-31 23:59:58
  auto date =
      static_cast<uint32_t>((local->tm_year - 80) << 9 | (local->tm_mon + 1) << 5 | local->tm_mday);
  // Seconds are kept in steps of two: 13:45:31 gives 13 << 11 | 45 << 5 | 15, which is 0x6DAF.
  auto time = static_cast<uint32_t>(local->tm_hour << 11 | local->tm_min << 5 | local->tm_sec / 2);
  return date << 16 | time;
}

}  // namespace

uint32_t PackedLocalTime(int64_t seconds) {
  // The conversion asks the system for its time zone every time, and the
  // times of a busy file system differ in few seconds.
  static int64_t lastSeconds = -1;
  static uint32_t lastPacked = 0;
  if (seconds != lastSeconds) {
    lastSeconds = seconds;
    lastPacked = PackedFromSystem(seconds);
  }
  return lastPacked;
}

MemoryFileSearch::MemoryFileSearch(MemoryFileSystem& files) : files_(files) {}

bool MemoryFileSearch::FindFirst(const std::string& pattern, uint32_t mask) {
  FindClose();
  std::string namePattern;
  folder_ = files_.SearchedFolder(pattern, namePattern);
  mask_ = mask;
  if (folder_ == nullptr) return false;
  if (namePattern.find_first_of("*?") == std::string::npos) {
    // As on the disk, a plain name finds the one entry it names.
    const MemoryNode* entry = EntryOfName(*folder_, namePattern);
    // The dots are not in the folder's map, so they are taken by name.
    if (namePattern == "." || namePattern == "..") {
      names_.push_back(namePattern);
    } else if (entry != nullptr) {
      names_.push_back(entry->Name);
    }
    return Deliver();
  }
  for (const char* dots : {".", ".."}) {
    if (WildcardMatches(namePattern, dots)) names_.emplace_back(dots);
  }
  for (const auto& [key, node] : folder_->Entries) {
    if (WildcardMatches(namePattern, key.second)) names_.push_back(key.second);
  }
  // The map goes by lower-case name first, so "B" comes after "a" there but before it in byte
  // order.
  std::sort(names_.begin(), names_.end());
  return Deliver();
}

bool MemoryFileSearch::FindNext() { return Deliver(); }

void MemoryFileSearch::FindClose() {
  std::vector<std::string>().swap(names_);
  folder_.reset();
  next_ = 0;
}

bool MemoryFileSearch::Deliver() {
  while (next_ < names_.size()) {
    const std::string& name = names_[next_++];
    const MemoryNode* node = nullptr;
    if (name == ".") {
      node = folder_.get();
    } else if (name == "..") {
      std::shared_ptr<MemoryNode> parent = folder_->Parent.lock();
      // The root has no parent and stands for its own "..".
      node = parent != nullptr ? parent.get() : folder_.get();
    } else {
      node = ExactEntry(*folder_, name);
    }
    // An entry that went away since the search began is passed over.
    if (node == nullptr) continue;
    uint32_t attr = 0;
    if ((node->Access & 0222) == 0) attr |= AttrReadOnly;
    if (name[0] == '.') attr |= AttrHidden;
    if (node->IsFolder) attr |= AttrDirectory;
    // Only these two bits exclude an entry; "." and ".." carry both, so a mask needs both to admit
    // them.
    if ((attr & (AttrHidden | AttrDirectory) & ~mask_) != 0) continue;
    Name = name;
    Attr = attr;
    Time = PackedLocalTime(node->Modified);
    Size = node->IsFolder ? 0 : static_cast<uint32_t>(node->Bytes.size());
    return true;
  }
  return false;
}

}  // namespace qf
