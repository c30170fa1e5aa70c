// Folder search through DOS's own search of a wildcard pattern (int 21h,
// functions 4Eh and 4Fh).
#pragma once

#include <dos.h>

#include <cstdint>
#include <string>

#include "io/file_search.h"

namespace qf {

// DOS matches the pattern (without regard to case, "*.*" also finding names
// without a dot), gives the names in capitals and in the order of the
// folder, and admits hidden, system and folder entries only when the mask
// holds their bits; plain, read-only and archive files always. DOS keeps no
// handle for a search, so FindClose has nothing to release.
class DosFileSearch : public FileSearch {
 public:
  bool FindFirst(const std::string& pattern, uint32_t mask) override;
  bool FindNext() override;
  void FindClose() override;

 private:
  // Fills the fields from the current entry or the next one the mask admits.
  bool Deliver(bool advance);

  bool active_ = false;
  uint32_t mask_ = 0;
  struct _find_t entry_ {};
};

}  // namespace qf
