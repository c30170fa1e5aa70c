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

// Entry keys compared as text, so that a name is looked up without copies.
struct EntryKeyOrder {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    const std::string_view aLower = a.first;
    const std::string_view bLower = b.first;
    if (aLower != bLower) return aLower < bLower;
    return std::string_view(a.second) < std::string_view(b.second);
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
