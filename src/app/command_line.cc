#include "app/command_line.h"

namespace qf {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool check = false;
  bool dryRun = false;
  bool help = false;
  bool version = false;
  bool named = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool isOption = !optionsEnded && arg.size() >= 2 && arg[0] == '-';
    if (!isOption) {
      if (!named) line.ConfigName = arg;
      named = true;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (named) {
      // Taken for a further argument, "quillfer mail.cfg --dry-run" would move mail.
      if (line.Problem.empty()) {
        line.Problem = "options go in front of the configuration file name: " + arg;
      }
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--dry-run") {
      dryRun = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version" || arg == "-V") {
      version = true;
    } else if (arg == "--quiet" || arg == "-q") {
      line.Quiet = true;
    } else if (line.Problem.empty()) {
      line.Problem = "unknown option " + arg + " (see --help)";
    }
  }
  if (!line.Problem.empty()) {
    line.Action = ProgramAction::Refused;
  } else if (help) {
    line.Action = ProgramAction::Help;
  } else if (version) {
    line.Action = ProgramAction::Version;
  } else if (check && dryRun) {
    line.Action = ProgramAction::Refused;
    line.Problem = "--check and --dry-run cannot be used together";
  } else if ((check || dryRun || line.Quiet) && !named) {
    // Without a name a run only shows the usage line and ends well: asked
    // for quietly, that would do nothing for ever without a word.
    line.Action = ProgramAction::Refused;
    line.NameMissing = true;
    line.Problem = std::string(check    ? "--check"
                               : dryRun ? "--dry-run"
                                        : "--quiet") +
                   " needs a configuration file name";
  } else if (!named) {
    line.Action = ProgramAction::Usage;
  } else {
    line.Action = check    ? ProgramAction::Check
                  : dryRun ? ProgramAction::DryRun
                           : ProgramAction::Run;
  }
  return line;
}

std::vector<std::string> HelpLines(const std::string& usageName) {
  return {
      "Usage: " + usageName + " [option] configname",
      "",
      "Moves netmail as the rules of the configuration file say.",
      "",
      "  --check        read the configuration and report, line by line, what a",
      "                 run would pass over, what can never act and what a run",
      "                 refuses; status 0 when nothing was found, 1 for warnings,",
      "                 255 for errors",
      "  --dry-run      walk the netmail areas as a run would and show what it",
      "                 would do with each message; nothing is changed or logged",
      "  -q, --quiet    show only warnings and errors (on standard error), so a",
      "                 run from cron that meets no problem prints nothing",
      "  -h, --help     show this text",
      "  -V, --version  show the product line",
      "  --             end of the options: the next argument is the file name",
  };
}

}  // namespace qf
