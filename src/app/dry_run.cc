#include "app/dry_run.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "app/area_probe.h"
#include "app/area_scan.h"
#include "app/config.h"
#include "app/config_check.h"
#include "app/product.h"
#include "app/rule_matching.h"
#include "app/shown_text.h"
#include "fido/text.h"
#include "io/console.h"
#include "io/read_only_files.h"
#include "log/log_file.h"

namespace qf {
namespace {

const char Quote = '`';

std::string Quoted(const std::string& text) { return Quote + text + Quote; }

// What a run would do with the messages sent to one destination.
struct DestinationCounts {
  int32_t Copied = 0;  // copied, the original kept
  int32_t Moved = 0;   // copied, the original deleted
  int32_t Killed = 0;  // deleted by KILL
};

class DryRun {
 public:
  explicit DryRun(const MoverConfig& config) : config_(config) {}

  // True when a run would leave mail unread in an area.
  bool ScanAll(LogFile& quiet) {
    bool leftUnread = false;
    ScannedHeader header;
    for (const std::string& areaId : config_.NetmailAreas) {
      const std::string shown = areaId.substr(areaId.empty() ? 0 : 1);
      quiet.LogAndShow(' ', ProgramTag, "Scanning " + shown);
      const AreaScanState state =
          ScanArea(areaId, config_, header, quiet,
                   [&](int32_t number, const ScannedHeader& message, const RuleVerdict& verdict,
                       bool deleting) { Act(shown, number, message, verdict, deleting, quiet); });
      leftUnread = leftUnread || state.LeftUnread > 0;
      if (state.NothingToScan) {
        quiet.LogAndShow(' ', ProgramTag, "Nothing to scan !");
      } else {
        quiet.LogAndShow('*', ProgramTag, DecimalText(state.FoundCount) + " message(s) founded");
      }
    }
    return leftUnread;
  }

  void ShowTable() const {
    ConsoleLineBreak();
    if (order_.empty()) {
      ConsoleLine("No message would be copied or deleted.");
      ShowProtected();
      return;
    }
    size_t width = 11;
    for (const std::string& destination : order_) width = std::max(width, destination.size());
    ConsoleLine(PadRight("Destination", width) + "   copy   copy+delete   delete by KILL");
    for (const std::string& destination : order_) {
      const DestinationCounts& counts = counts_.at(destination);
      ConsoleLine(PadRight(destination, width) + PadLeft(DecimalText(counts.Copied), ' ', 7) +
                  PadLeft(DecimalText(counts.Moved), ' ', 14) +
                  PadLeft(DecimalText(counts.Killed), ' ', 17));
    }
    ShowProtected();
  }

 private:
  void ShowProtected() const {
    if (protected_ > 0) {
      ConsoleLine(DecimalText(protected_) + " message(s) left alone, protected by NOT_TOUCH");
    }
  }

  static std::string PadRight(const std::string& text, size_t width) {
    // The size is tested first because width - text.size() is unsigned and would wrap for a longer
    // text.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
  }

  void Act(const std::string& area, int32_t number, const ScannedHeader& message,
           const RuleVerdict& verdict, bool deleting, LogFile& quiet) {
    std::string action;
    if (verdict.Protected) {
      action = "left alone (protected)";
    } else if (verdict.Kill) {
      action = "delete by KILL";
    } else if (verdict.Destinations.empty()) {
      action = "leave it in place";
    } else {
      std::string areas;
      for (const std::string& destination : verdict.Destinations) {
        areas += (areas.empty() ? "" : ", ") + destination;
      }
      action = "copy to " + areas + (deleting ? " and delete" : "");
      if (verdict.Mode != RuleMode::AsMoveSays) {
        action += verdict.Mode == RuleMode::Copy ? " (the rule copies)" : " (the rule moves)";
      }
    }
    // A run does them first; a message they fail for stays as it is.
    if (verdict.Actions != nullptr) action = ActionsText(*verdict.Actions) + ", then " + action;
    const Charset charset = message.TextCharset;
    ConsoleLine(area + " #" + DecimalText(number) + " from " +
                Quoted(ConsoleText(message.FromName, charset)) + " to " +
                Quoted(ConsoleText(message.ToName, charset)) + " subject " +
                Quoted(ConsoleText(message.Subject, charset)) + ": " + RuleShown(verdict) + ", " +
                action);
    for (const std::string& key : verdict.Destinations) Count(key, verdict.Kill, deleting, quiet);
    if (verdict.Protected) protected_ += 1;
  }

  // The rule that took the message; for FILTER, the part of its
  // expression that decided.
  std::string RuleShown(const RuleVerdict& verdict) const {
    const std::string entry = verdict.RuleList + " rule " + DecimalText(verdict.RuleEntry);
    const std::string text = ConsoleText(verdict.RuleText, config_.NamesCharset);
    return verdict.RuleList == "FILTER" ? entry + ": " + text : entry + " " + Quoted(text);
  }

  void Count(const std::string& key, bool kill, bool deleting, LogFile& quiet) {
    // An existing entry is left as it is, so added is true once per key and order_ holds no
    // duplicates.
    auto [entry, added] = counts_.try_emplace(key);
    if (added) {
      order_.push_back(key);
      // A run copies before it deletes: a destination it cannot write ends
      // it at its first copy, and the dry run ends there too.
      const std::string problem = kill ? "" : DestinationProblem(key, ProbeDepth::Open);
      if (!problem.empty()) {
        quiet.LogFatal(ProgramTag,
                       "a run would stop here: unable to copy into " + key + " (" + problem + ")");
      }
    }
    DestinationCounts& counts = entry->second;
    // KILL is tested before deleting, so each call raises exactly one counter.
    if (kill) {
      counts.Killed += 1;
    } else if (deleting) {
      counts.Moved += 1;
    } else {
      counts.Copied += 1;
    }
  }

  const MoverConfig& config_;
  std::map<std::string, DestinationCounts> counts_;
  std::vector<std::string> order_;  // destinations in the order first met
  int32_t protected_ = 0;           // messages NOT_TOUCH kept from the rules
};

}  // namespace

int RunDryRun(const std::string& configName, const std::string& programName,
              const std::function<void()>& installFileLayer) {
  MoverConfig config;
  RunReview review(config, configName, programName);
  const ConfigFaults faults = ReadConfigurationFile(configName, config, review.LineObserver());
  // Never opened: the console shows what a run shows, the log file gets nothing.
  LogFile quiet(std::string(), false, false);
  review.WarnOfLinesPassedOver(quiet);
  RefuseUnusableConfiguration(config, faults, quiet);
  ConsoleLine("Dry run: nothing is copied, deleted or written.");
  installFileLayer();
  InstallReadOnlyFileLayer();
  RefuseSelfRoutingRules(config, quiet);
  review.RefuseUnusableAreas(quiet);
  review.WarnIfNoRuleActs(quiet);

  DryRun dryRun(config);
  const bool leftUnread = dryRun.ScanAll(quiet);
  dryRun.ShowTable();
  ConsoleFlush();
  return leftUnread ? LeftUnreadStatus : 0;
}

}  // namespace qf
