// The check of a configuration: what a run would silently pass over, what
// can never act, and what would make a run refuse to start, line by line.
#pragma once

#include <functional>
#include <string>

#include "log/log_file.h"

namespace qf {

// Reads the configuration as a run does (a file that cannot be read ends the
// process with the run's error), opens the netmail areas and destinations
// only to read, through the read-only layer installed over the file layer,
// and writes nothing. Prints one line per finding with the line number and
// the line's text, then a summary. Returns 0 when nothing was found, 1 for
// warnings only, 255 when a run would not start or stop at a netmail area.
int RunCheck(const std::string& configName, const std::function<void()>& installFileLayer);

// For a run and a dry run, once the configuration is read and the file
// layer installed: reads the file again for its lines and ends the run
// through LogFatal, before any area is walked or anything moved, when a
// netmail area or a destination is one the check grades as an error, with
// the first such finding as the check words it ("line N `text`: ...").
// Looks at what the names show only and opens nothing (ProbeDepth::Shape).
void RefuseUnusableAreas(const std::string& configName, LogFile& log);

}  // namespace qf
