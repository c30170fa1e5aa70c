// Folder search over a memory file system, with the disk search's promises:
// a folder holds "." and "..", a name beginning with "." is hidden, a mask
// admits hidden entries and folders only when it holds their bits, names
// are matched without case and the entries come in byte order of their
// names. A file without a write permission bit is read-only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/file_search.h"
#include "io/memfs/memory_node.h"

namespace qf {

class MemoryFileSystem;

class MemoryFileSearch : public FileSearch {
 public:
  explicit MemoryFileSearch(MemoryFileSystem& files);

  bool FindFirst(const std::string& pattern, uint32_t mask) override;
  bool FindNext() override;
  void FindClose() override;

 private:
  // Fills the fields from the next name whose entry is still there and the
  // mask admits.
  bool Deliver();

  MemoryFileSystem& files_;
  std::shared_ptr<MemoryNode> folder_;
  uint32_t mask_ = 0;
  std::vector<std::string> names_;  // the matching names, in byte order
  size_t next_ = 0;
};

// The packed DOS form of a time in seconds since the epoch, in local time:
// date word high, time word low; clamped to 1980..2107.
uint32_t PackedLocalTime(int64_t seconds);

}  // namespace qf
