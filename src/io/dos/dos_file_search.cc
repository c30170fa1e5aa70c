#include "io/dos/dos_file_search.h"

#include <cerrno>

#include "io/dos/dos_names.h"

namespace qf {

namespace {

// The kinds of entry DOS finds only when asked for them.
constexpr uint32_t AskedKinds = AttrHidden | AttrSystem | AttrVolumeLabel | AttrDirectory;

}  // namespace

bool DosFileSearch::FindFirst(const std::string& pattern, uint32_t mask) {
  const int savedErrno = errno;
  mask_ = mask;
  active_ = _dos_findfirst(DosPath(pattern).c_str(), mask & AttrAnyEntry, &entry_) == 0;
  const bool found = Deliver(false);
  errno = savedErrno;
  return found;
}

bool DosFileSearch::FindNext() {
  const int savedErrno = errno;
  const bool found = Deliver(true);
  errno = savedErrno;
  return found;
}

void DosFileSearch::FindClose() { active_ = false; }

bool DosFileSearch::Deliver(bool advance) {
  while (active_) {
    if (advance && _dos_findnext(&entry_) != 0) break;
    advance = true;
    // Some DOS versions give a volume label or a folder to a mask without
    // its bit; the mask decides here.
    const uint32_t attr = entry_.attrib & AttrAnyEntry;
    if ((attr & AskedKinds & ~mask_) != 0) continue;
    Name = entry_.name;
    Attr = attr;
    Time = static_cast<uint32_t>(entry_.wr_date) << 16 | entry_.wr_time;
    Size = (attr & AttrDirectory) != 0 ? 0 : static_cast<uint32_t>(entry_.size);
    return true;
  }
  active_ = false;
  return false;
}

}  // namespace qf
