// The files and folders of a memory file system: a tree of nodes shared
// with the streams and searches that use them, so a file that is deleted or
// renamed while a stream has it open stays valid for that stream.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf {

// Names in byte order, as std::string_view orders them, but compared by a
// loop of our own: the fuzzing engine records every memcmp call that finds a
// difference, and each step down the tree of a folder makes one.
inline int CompareNameBytes(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t at = 0; at < common; ++at) {
    const auto left = static_cast<unsigned char>(a[at]);
    const auto right = static_cast<unsigned char>(b[at]);
    if (left != right) return left < right ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Entry keys compared as text, so that a name is looked up without copies.
struct EntryKeyOrder {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    const int lower = CompareNameBytes(a.first, b.first);
    if (lower != 0) return lower < 0;
    return CompareNameBytes(a.second, b.second) < 0;
  }
};

struct MemoryNode : std::enable_shared_from_this<MemoryNode> {
  // A folder's entries by their lower-case name, then their name: a name is
  // found without case as the first of its spellings in byte order.
  using EntryKey = std::pair<std::string, std::string>;

  bool IsFolder = false;
  std::string Name;  // as entered in its folder
  // The folder that holds this folder; none for the root. Not kept for files.
  std::weak_ptr<MemoryNode> Parent;
  int64_t Modified = 0;  // seconds since the epoch
  uint32_t Access = 0;   // permission bits (io/file_access.h)
  std::vector<uint8_t> Bytes;
  std::map<EntryKey, std::shared_ptr<MemoryNode>, EntryKeyOrder> Entries;
  // Deny-write openers: any number that only read, or one that writes.
  uint32_t ReadLocks = 0;
  bool WriteLocked = false;
};

// The entry spelt exactly so, or null.
MemoryNode* ExactEntry(const MemoryNode& folder, const std::string& name);
// The entry the name gives in any case of its letters: the exact spelling,
// else the first in byte order; null when there is none.
MemoryNode* EntryOfName(const MemoryNode& folder, const std::string& name);
// Enters the node under its Name (which no entry may have in any case).
void AddEntry(MemoryNode& folder, std::shared_ptr<MemoryNode> node, int64_t now);
// Takes the entry out of the folder; answers it.
std::shared_ptr<MemoryNode> RemoveEntry(MemoryNode& folder, const MemoryNode& node, int64_t now);

// Seconds since the epoch by the system clock.
int64_t MemoryClockNow();

}  // namespace qf
