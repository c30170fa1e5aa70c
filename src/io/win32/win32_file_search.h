// Folder search through the system's own search of a wildcard pattern.
#pragma once

#include <cstdint>
#include <string>

#include "io/file_search.h"
#include "io/win32/windows_api.h"

namespace qf {

// The system matches the pattern (without regard to case, "*.*" also
// finding names without a dot) and gives the entries in its own order. As
// on DOS, a mask admits hidden, system and folder entries only when it holds
// their bits; plain, read-only and archive files are always admitted.
class Win32FileSearch : public FileSearch {
 public:
  ~Win32FileSearch() override;

  bool FindFirst(const std::string& pattern, uint32_t mask) override;
  bool FindNext() override;
  void FindClose() override;

 private:
  // Fills the fields from the current entry or the next one the mask admits.
  bool Deliver(bool advance);

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  uint32_t mask_ = 0;
  WIN32_FIND_DATAA entry_{};
};

}  // namespace qf
