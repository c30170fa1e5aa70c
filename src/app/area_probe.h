// Looking at the areas of a configuration without changing them, for the
// check and the dry run: would a run open this netmail area, could it copy
// into that destination? Expects the read-only file layer to be installed.
#pragma once

#include <string>

namespace qf {

// "" when the area opens (with read locks only, closed again at once);
// otherwise why it does not: an unknown format letter, a missing area, or one
// that is there but does not open.
std::string NetmailAreaProblem(const std::string& areaId);

// "" for KILL and for a destination a run could copy into: one that opens,
// or a missing one whose folder can be made. Otherwise why not.
std::string DestinationProblem(const std::string& destination);

// "" for a log file a run could append to: one that opens for appending
// (opened and closed again, nothing written), or a missing one whose folder
// can be made. Otherwise why not.
std::string LogFileProblem(const std::string& name);

}  // namespace qf
