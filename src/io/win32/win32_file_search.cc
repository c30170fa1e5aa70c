/*
 * Walks the entries that match a pattern and shows one at a time in the stream's public fields.
 * FindFirst opens the search and FindNext moves it on, both through Deliver, which skips entries
 * the mask does not admit.
 */
#include "io/win32/win32_file_search.h"

#include <climits>

namespace qf {

namespace {

// Attribute bits beyond the six of DOS (compressed, reparse point ...) are
// dropped; the six have the same values here.
constexpr uint32_t DosAttributes = 0x3F;

// The date fills the upper 16 bits and the time the lower, so later times compare greater.
uint32_t PackedLocalTime(const FILETIME& written) {
  FILETIME local;
  WORD date = 0;
  WORD time = 0;
  if (FileTimeToLocalFileTime(&written, &local) == 0 ||
      FileTimeToDosDateTime(&local, &date, &time) == 0) {
    return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  }
  return static_cast<uint32_t>(date) << 16 | time;
}

}  // namespace

Win32FileSearch::~Win32FileSearch() {
  if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
}

bool Win32FileSearch::FindFirst(const std::string& pattern, uint32_t mask) {
  // Ends an earlier search, whose handle would otherwise be lost.
  FindClose();
  mask_ = mask;
  handle_ = FindFirstFileA(pattern.c_str(), &entry_);
  return handle_ != INVALID_HANDLE_VALUE && Deliver(false);
}

bool Win32FileSearch::FindNext() { return handle_ != INVALID_HANDLE_VALUE && Deliver(true); }

void Win32FileSearch::FindClose() {
  if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

bool Win32FileSearch::Deliver(bool advance) {
  while (true) {
    if (advance && FindNextFileA(handle_, &entry_) == 0) return false;
    advance = true;
    uint32_t attr = entry_.dwFileAttributes & DosAttributes;
    // A hidden folder under a mask with only AttrDirectory leaves AttrHidden over and is skipped.
    if ((attr & (AttrHidden | AttrSystem | AttrDirectory) & ~mask_) != 0) continue;
    Name = entry_.cFileName;
    Attr = attr;
    Time = PackedLocalTime(entry_.ftLastWriteTime);
    // Sizes of 4 GB or more are given as UINT32_MAX.
    Size = (attr & AttrDirectory) != 0 ? 0
           : entry_.nFileSizeHigh != 0 ? UINT32_MAX
                                       : entry_.nFileSizeLow;
    return true;
  }
}

}  // namespace qf
