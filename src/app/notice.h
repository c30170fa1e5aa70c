// The notice: a command of the sysop's (NOTIFY), run once at the end of a
// run that copied or deleted mail, with what the run did per destination on
// its standard input, one line each:
//
//   AreaId TAB copied TAB moved TAB killed LF
//
// in the order the run first met each destination, "KILL" for the messages
// KILL rules deleted. Nothing of a message reaches it: its command line is
// the NOTIFY text as the sysop wrote it, its environment the run's own. It
// may run NOTIFY_TIMEOUT seconds; its output goes to the log, a line each;
// a failure to start, a failure status or the time running out is a
// warning, never the end of the run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/config.h"
#include "log/log_file.h"

namespace qf {

// What a run did with the messages sent to one destination.
struct DestinationCounts {
  int32_t Copied = 0;  // copied, the original kept
  int32_t Moved = 0;   // copied, the original deleted
  int32_t Killed = 0;  // deleted by KILL
  int32_t Met = 0;     // its place in the order the run first met them, from 1; 0: not yet
};

class RunTally {
 public:
  // Makes room for the destinations a run may meet, so that counting them
  // later takes no memory of its own (the run's leak figure covers the
  // walk).
  void Expect(const std::vector<std::string>& destinations);
  // A message copied into the destination (kept, or deleted when
  // deleting), or deleted by KILL (destination "KILL").
  void Add(const std::string& destination, bool kill, bool deleting);
  void Merge(const RunTally& other);
  bool Empty() const { return met_ == 0; }
  // The lines the notice command reads.
  std::string Lines() const;

 private:
  using Entry = std::pair<const std::string, DestinationCounts>;
  // The destinations met, in the order first met.
  std::vector<const Entry*> InMetOrder() const;
  // Counts the destination of the entry as met now unless it was before.
  void Meet(DestinationCounts& counts);

  // The order is a number in each entry rather than a list of the names:
  // a copy of a long AreaId would take memory of its own during the walk.
  std::map<std::string, DestinationCounts> counts_;
  // The entry Add counted into last; a copy of the tally starts without,
  // as the entry is one of the original's.
  struct LastEntry {
    LastEntry() = default;
    LastEntry(const LastEntry&) {}
    LastEntry& operator=(const LastEntry&) {
      entry = nullptr;
      return *this;
    }
    Entry* entry = nullptr;
  };
  LastEntry last_;
  int32_t met_ = 0;
};

// Runs the NOTIFY command when there is one and the tally is not empty.
void SendNotice(const MoverConfig& config, const RunTally& tally, LogFile& log);

}  // namespace qf
