// Looking at the areas of a configuration without changing them, for the
// check, the dry run and the start of a run: would a run open this netmail
// area, could it copy into that destination?
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/message_base.h"

namespace qf {

enum class ProbeDepth {
  // What the names show, opening no area: a format letter, a missing area,
  // a folder where a file of a base must be or a file where a folder must
  // be, part of a base without the rest (opened for a moment, only to see
  // whether it is empty), a folder that cannot be made. Takes no lock, so a
  // run can look so while another run works on the areas.
  Shape,
  // The shape, then every area that is there is opened, with read locks
  // only, and closed again at once (the read-only file layer must be
  // installed).
  Open,
};

// "" when a run could walk the area; otherwise why it could not: an
// unknown format letter, a missing area (with the full name of the folder or
// file looked for), something else where it should
// be, or (ProbeDepth::Open) one that is there but does not open, with the
// reason the file layer gave. With ProbeDepth::Open, damage gets the
// MessageBase::Damage of a base that opens ("" when it has none).
// With ProbeDepth::Open, unread gets the warnings a run would give for
// what it leaves unread in an area that opens (LeftUnreadWarnings).
std::string NetmailAreaProblem(const std::string& areaId, ProbeDepth depth,
                               std::string* damage = nullptr,
                               std::vector<std::string>* unread = nullptr);

// The warning of a run that walks a netmail area whose base is damaged.
std::string DamagedSourceText(const std::string& areaId, const std::string& damage);

// The warning of a walk that leaves a message it cannot read where it is:
// its number (where the base has one for it) and the base's LoadFault.
std::string UnreadableMessageText(const std::string& areaId, int32_t number,
                                  const std::string& fault);
// The warnings for the names no message number reaches that the opened
// area listed (MessageBase::PassedOver), with one for those beyond them.
std::vector<std::string> PassedOverWarnings(const MessageBase& area, const std::string& areaId);
// What a walk of the whole opened area, from its first message, leaves
// unread and warns of: the names above, files that are no regular file,
// and messages that cannot be read. Loads every message; leaves the area
// positioned nowhere.
std::vector<std::string> LeftUnreadWarnings(MessageBase& area, const std::string& areaId);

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
