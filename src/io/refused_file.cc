#include "io/refused_file.h"

namespace qf {

namespace {

std::string& Refused() {
  static std::string name;
  return name;
}

}  // namespace

const std::string& LastRefusedFile() { return Refused(); }

// The room of a long name is given back too: a name kept after its report
// would count in the run's leak line.
void ForgetRefusedFile() { std::string().swap(Refused()); }

void NoteRefusedFile(const std::string& name) { Refused() = name; }

}  // namespace qf
