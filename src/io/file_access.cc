/*
 * Keeps one program-wide limit that scopes narrow and restore, so they must end in reverse order.
 */
#include "io/file_access.h"

namespace qf {

namespace {

uint32_t& Created() {
  static uint32_t access = DefaultFileAccess;
  return access;
}

}  // namespace

uint32_t CreatedFileAccess() { return Created(); }

CreatedFileAccessScope::CreatedFileAccessScope(uint32_t access) : previous_(Created()) {
  // Bits are only taken away: 0640 inside 0600 stays 0600.
  Created() = previous_ & access;
}

CreatedFileAccessScope::~CreatedFileAccessScope() { Created() = previous_; }

}  // namespace qf
