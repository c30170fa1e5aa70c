/*
 * Keeps one name for the whole process; each refusal noted replaces the one before.
 */
#include "io/refused_file.h"

namespace qf {

namespace {

std::string& Refused() {
  static std::string name;
  return name;
}

}  // namespace

const std::string& LastRefusedFile() { return Refused(); }

void ForgetRefusedFile() { Refused().clear(); }

void NoteRefusedFile(const std::string& name) { Refused() = name; }

}  // namespace qf
