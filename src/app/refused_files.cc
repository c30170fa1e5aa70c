/*
 * Builds the text only; callers such as TransferMessage log it.
 */
#include "app/refused_files.h"

#include "io/file_system.h"

namespace qf {

std::string RefusedFileText(const std::string& name) {
  return SystemFileName(name) + " is not a regular file, left alone";
}

}  // namespace qf
