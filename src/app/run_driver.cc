#include "app/run_driver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/area_scan.h"
#include "app/command_line.h"
#include "app/config.h"
#include "app/config_check.h"
#include "app/dry_run.h"
#include "app/notice.h"
#include "app/product.h"
#include "app/rule_matching.h"
#include "app/scanned_header.h"
#include "fido/text.h"
#include "io/console.h"
#include "io/factories.h"
#include "io/platform_word.h"
#include "io/process.h"
#include "log/fatal_error.h"
#include "log/log_file.h"

namespace qf {

namespace {

// There is no author's network address to name, so the notice gives the
// project and the build date only.
constexpr const char* BannerNotice = "written by the Quillfer project, built " QF_BUILD_DATE ".";

}  // namespace

int RunMover(int argc, const char* const* argv, const std::function<void()>& installFileLayer) {
  InstallFatalErrorReport();

  const CommandLine commandLine = ParseCommandLine(argc, argv);
  if (commandLine.Action == ProgramAction::Help) {
    for (const std::string& line : HelpLines(UsageName(argc > 0 ? argv[0] : nullptr)))
      ConsoleLine(line);
    ConsoleFlush();
    return 0;
  }
  if (commandLine.Action == ProgramAction::Version) {
    ConsoleLine(ProductLine());
    ConsoleFlush();
    return 0;
  }

  // A dry run is asked for to be read: it shows its findings whatever
  // --quiet says.
  SetConsoleQuiet(commandLine.Quiet && commandLine.Action != ProgramAction::DryRun);
  ConsoleLine(ProductLine() + ", " + BannerNotice);
  ConsoleLineBreak();
  ConsoleSetLightGrey();
  if (commandLine.Action == ProgramAction::Refused) {
    if (commandLine.NameMissing) {
      ConsoleProblemLine(HelpLines(UsageName(argc > 0 ? argv[0] : nullptr)).front());
    }
    ShowError(commandLine.Problem);
  }
  if (commandLine.Action == ProgramAction::Check) {
    return RunCheck(commandLine.ConfigName, installFileLayer);
  }
  const std::string programName = UsageName(argc > 0 ? argv[0] : nullptr);
  if (commandLine.Action == ProgramAction::DryRun) {
    return RunDryRun(commandLine.ConfigName, programName, installFileLayer);
  }

  // The reader takes the name as a run's first argument.
  const char* const readerArgs[] = {argc > 0 ? argv[0] : "quillfer",
                                    commandLine.ConfigName.c_str()};
  const int readerArgc = commandLine.Action == ProgramAction::Usage ? 1 : 2;

  MoverConfig config;
  RunReview review(config, commandLine.ConfigName, programName);
  std::unique_ptr<LogFile> log;
  ReadConfiguration(readerArgc, readerArgs, config, log, review.LineObserver(),
                    [&](LogFile& opened) { review.WarnOfLinesPassedOver(opened); });
  installFileLayer();
  RefuseSelfRoutingRules(config, *log);
  review.RefuseUnusableAreas(*log);
  review.WarnIfNoRuleActs(*log);

  // The figure covers the walk of the areas. What lives for the whole run is
  // in place before the first reading (the console's buffer, the
  // configuration, the log with the time zone its first line loaded), and
  // everything the walk takes is given back before the second, so a run
  // that keeps nothing logs 0.
  RunTally tally;
  std::vector<std::string> destinations = RuleDestinations(config);
  destinations.push_back("KILL");
  tally.Expect(destinations);
  const int64_t startMemory = HeapBytesInUse();
  bool leftUnread = false;
  {
    ScannedHeader header;
    for (const std::string& areaId : config.NetmailAreas) {
      log->LogAndShow(' ', ProgramTag, "Scanning " + areaId.substr(areaId.empty() ? 0 : 1));
      const AreaScanState state = ScanArea(areaId, config, header, *log);
      tally.Merge(state.Tally);
      leftUnread = leftUnread || state.LeftUnread > 0;
      if (state.NothingToScan) {
        log->LogAndShow(' ', ProgramTag, "Nothing to scan !");
      } else {
        log->LogAndShow('*', ProgramTag, DecimalText(state.FoundCount) + " message(s) founded");
      }
    }
  }
  const auto leak = static_cast<int32_t>(HeapBytesInUse() - startMemory);
  log->LogOnly('i', ProgramTag, "Memory leak is " + DecimalText(leak) + " bytes.");
  SendNotice(config, tally, *log);
  ConsoleFlush();
  return leftUnread ? LeftUnreadStatus : 0;
}

}  // namespace qf
