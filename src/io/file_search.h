// Lists the entries of a folder that match a wildcard pattern and an
// attribute mask.
#pragma once

#include <cstdint>
#include <string>

namespace qf {

// Attribute bits of a found entry and of a search mask.
inline constexpr uint32_t AttrReadOnly = 0x01;
inline constexpr uint32_t AttrHidden = 0x02;
inline constexpr uint32_t AttrSystem = 0x04;
inline constexpr uint32_t AttrVolumeLabel = 0x08;
inline constexpr uint32_t AttrDirectory = 0x10;
inline constexpr uint32_t AttrArchive = 0x20;
inline constexpr uint32_t AttrAnyEntry = 63;

class FileSearch {
 public:
  FileSearch() = default;
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;
  virtual ~FileSearch();

  // pattern: a folder path and a name that may hold '*' and '?'. True while
  // an entry whose kind the mask admits was found; the fields describe it.
  virtual bool FindFirst(const std::string& pattern, uint32_t mask) = 0;
  virtual bool FindNext() = 0;
  virtual void FindClose() = 0;
  // Whether FindFirst would find an entry, for a caller to whom the order
  // of the entries does not matter: a search may answer from the first
  // entry it meets instead of listing and sorting the whole folder.
  virtual bool FindsAny(const std::string& pattern, uint32_t mask);

  // Set by a caller that reads only Name and the folder and hidden bits of
  // Attr: a search may then tell those from the listing alone, leaving the
  // read-only bit, Time and Size unset.
  bool KindsOnly = false;

  std::string Name;   // name of the entry, without folder
  uint32_t Attr = 0;  // attribute bits
  uint32_t Time = 0;  // packed date and time, time in the low word
  uint32_t Size = 0;  // bytes
};

}  // namespace qf
