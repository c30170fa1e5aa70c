#include "io/file_search.h"

namespace qf {

FileSearch::~FileSearch() = default;

}  // namespace qf
