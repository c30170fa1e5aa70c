#include "io/file_search.h"

namespace qf {

FileSearch::~FileSearch() = default;

bool FileSearch::FindsAny(const std::string& pattern, uint32_t mask) {
  const bool found = FindFirst(pattern, mask);
  FindClose();
  return found;
}

}  // namespace qf
