// Folder search over this system's folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/file_search.h"

namespace qf {

// Attributes as this system has them: no write permission makes an entry
// read-only, a folder is a folder, a name beginning with "." is hidden;
// system and volume-label entries do not exist. As on DOS, a mask admits
// hidden entries and folders only when it holds their bits; plain and
// read-only files are always admitted. Names are matched without case and
// the entries come in byte order of their names.
class PosixFileSearch : public FileSearch {
 public:
  bool FindFirst(const std::string& pattern, uint32_t mask) override;
  bool FindNext() override;
  void FindClose() override;
  bool FindsAny(const std::string& pattern, uint32_t mask) override;

 private:
  // Fills the fields from the next name whose entry the mask admits.
  bool Deliver();
  // Fills the fields from the entry of the name in folder_ when the mask
  // admits it; type is the entry's type as the listing gave it.
  bool Admits(const std::string& name, unsigned char type);

  struct Listed {
    std::string Name;
    unsigned char Type;  // d_type of the listing (DT_UNKNOWN where it had none)
  };

  std::string folder_;
  uint32_t mask_ = 0;
  std::vector<Listed> names_;  // the matching names, in byte order
  size_t next_ = 0;
};

// The packed DOS form of a system time in local time: date word high, time
// word low; clamped to 1980..2107.
uint32_t PackedDosTime(int64_t seconds);

}  // namespace qf
