// Looking at the areas of a configuration without changing them, for the
// check, the dry run and the start of a run: would a run open this netmail
// area, could it copy into that destination?
#pragma once

#include <string>

namespace qf {

enum class ProbeDepth {
  // What the names show, opening nothing: a format letter, a missing area,
  // a folder where a file of a base must be or a file where a folder must
  // be, a folder that cannot be made. Takes no lock, so a run can look so
  // while another run works on the areas.
  Shape,
  // The shape, then every area that is there is opened, with read locks
  // only, and closed again at once (the read-only file layer must be
  // installed); part of a base without the rest counts too.
  Open,
};

// "" when a run could walk the area; otherwise why it could not: an
// unknown format letter, a missing area (with the full name of the folder or
// file looked for), something else where it should
// be, or (ProbeDepth::Open) one that is there but does not open, with the
// reason the file layer gave. With ProbeDepth::Open, damage gets the
// MessageBase::Damage of a base that opens ("" when it has none).
std::string NetmailAreaProblem(const std::string& areaId, ProbeDepth depth,
                               std::string* damage = nullptr);

// The warning of a run that walks a netmail area whose base is damaged.
std::string DamagedSourceText(const std::string& areaId, const std::string& damage);

// "" for KILL and for a destination a run could copy into: one that is
// there (and opens as a run opens it: a damaged base does not), or a
// missing one whose folder can be made and that nothing stands in the way
// of. Otherwise why not, as above; for a damaged base the damage alone.
std::string DestinationProblem(const std::string& destination, ProbeDepth depth);

// "" for a log file a run could append to: one that opens for appending
// (opened and closed again, nothing written), or a missing one whose folder
// can be made. Otherwise why not.
std::string LogFileProblem(const std::string& name);

}  // namespace qf
