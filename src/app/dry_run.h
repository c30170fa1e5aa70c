// The dry run: every netmail area walked as a run would walk it, and what
// the run would do with each message shown instead of done.
#pragma once

#include <functional>
#include <string>

namespace qf {

// Reads the configuration as a run does (its errors end the process the same
// way, without a log), installs the file layer and the read-only layer over
// it, then prints one line per message a run would act on and a table per
// destination. Nothing on disk is created, changed or locked for writing.
// A destination a run could not copy into ends the dry run as it would end
// the run. The warnings a run gives of the configuration name programName
// in the check they point at. Returns the exit status of a dry run that
// reached the end: 0, or LeftUnreadStatus when a run would leave mail
// unread in an area.
int RunDryRun(const std::string& configName, const std::string& programName,
              const std::function<void()>& installFileLayer);

}  // namespace qf
