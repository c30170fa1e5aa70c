// The check of a configuration: what a run would silently pass over, what
// can never act, and what would make a run refuse to start, line by line.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/config.h"
#include "log/log_file.h"

namespace qf {

// Reads the configuration as a run does (a file that cannot be read ends the
// process with the run's error), opens the netmail areas and destinations
// only to read, through the read-only layer installed over the file layer,
// and writes nothing. Prints one line per finding with the line number and
// the line's text, then a summary. Returns 0 when nothing was found, 1 for
// warnings only, 255 when a run would not start or stop at a netmail area.
int RunCheck(const std::string& configName, const std::function<void()>& installFileLayer);

class ConfigCheck;

// The check's view of a configuration, for a run and a dry run: it sees the
// lines as they read the file, so what they warn of and refuse is what the
// check reports.
class RunReview {
 public:
  // config is the one the reader fills from configName, and LineObserver
  // must see its lines; the warnings point at the check of that file, by
  // programName.
  RunReview(const MoverConfig& config, const std::string& configName,
            const std::string& programName);
  ~RunReview();
  RunReview(const RunReview&) = delete;
  RunReview& operator=(const RunReview&) = delete;

  ConfigLineSeen LineObserver();
  // Once the file is read: a warning (log and standard error) that counts
  // the lines a run reads nothing of; given ahead of the refusals, since
  // such a line is often why the run is refused.
  void WarnOfLinesPassedOver(LogFile& log) const;
  // Once the file layer is installed: ends the run through LogFatal, before
  // any area is walked or anything moved, when a netmail area or a
  // destination is one the check grades as an error, with the first such
  // finding as the check words it ("line N `text`: ..."). Looks at what the
  // names show only and opens nothing (ProbeDepth::Shape).
  void RefuseUnusableAreas(LogFile& log);
  // For a run that is not refused: a warning (log and standard error) when
  // the file has rules and none of them can ever copy or delete a message.
  void WarnIfNoRuleActs(LogFile& log);

 private:
  const MoverConfig& config_;
  std::unique_ptr<ConfigCheck> check_;
  std::string configName_;
  std::string seeCheck_;  // " (run quillfer --check name)"
};

}  // namespace qf
