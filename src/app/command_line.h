// The options in front of the configuration file name.
#pragma once

#include <string>
#include <vector>

namespace qf {

enum class ProgramAction {
  Usage,    // no configuration named: the usage line
  Run,      // move mail
  Check,    // --check: report what the configuration would do wrong
  DryRun,   // --dry-run: show what a run would do, changing nothing
  Help,     // --help
  Version,  // --version
  Refused,  // an option that is not known, or options that do not go together
};

struct CommandLine {
  ProgramAction Action = ProgramAction::Usage;
  std::string ConfigName;
  std::string Problem;  // for Refused: what is wrong, as the error line says it
  bool Quiet = false;   // --quiet: the console shows only warnings and errors
  // For Refused: options were given but no name, so the usage line goes
  // with the error (a crontab line whose name variable came out empty).
  bool NameMissing = false;
};

// Options start with '-' and stand before the name (-h, -q and -V are
// --help, --quiet and --version); "--" ends them, so a
// file whose name starts with '-' can be named. Only the first name is used;
// further names are ignored, as they always were, but an option behind the
// name is refused rather than ignored.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The lines of --help, the usage line first.
std::vector<std::string> HelpLines(const std::string& usageName);

}  // namespace qf
