// The check of a configuration: what a run would silently pass over, what
// can never act, and what would make a run refuse to start, line by line.
#pragma once

#include <functional>
#include <string>

namespace qf {

// Reads the configuration as a run does (a file that cannot be read ends the
// process with the run's error), opens the netmail areas and destinations
// only to read, through the read-only layer installed over the file layer,
// and writes nothing. Prints one line per finding with the line number and
// the line's text, then a summary. Returns 0 when nothing was found, 1 for
// warnings only, 255 when a run would not start or stop at a netmail area.
int RunCheck(const std::string& configName, const std::function<void()>& installFileLayer);

}  // namespace qf
