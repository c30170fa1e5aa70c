// Opening an area by its AreaId: a format letter followed by the path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "msgbase/message_base.h"

namespace qf {

enum class AreaKind : uint8_t { Jam = 0, Msg = 1, Squish = 2, Invalid = 3 };

// No object was made (empty AreaId or unknown letter); also the value at the
// start of every attempt.
inline constexpr int32_t OpenStatusNoObject = 256;
// Open-or-create: the area exists but cannot be opened, so it was not created.
inline constexpr int32_t OpenStatusExistsUnopenable = 257;

// The reason of the last failed open or open-or-create; otherwise a format's
// Status after its failed OpenArea or CreateArea.
extern int32_t OpenStatus;
// Why the file layer failed the last failed open or open-or-create; None
// when no file call failed (an unknown letter, a damaged base).
extern FailureReason OpenReason;
// The Damage of the base the last failed open-or-create refused, or what of
// a base stood in the way of making it; "" when it refused none.
extern std::string OpenDamage;

// "part of a base is there without the rest: NAME": a file of a base whose
// other files are missing, named as the base builds its name.
std::string PartOfBaseText(const std::string& part);

using MessageBasePtr = std::unique_ptr<MessageBase>;

// An empty AreaId gives Invalid and leaves path unchanged.
void ParseAreaId(const std::string& areaId, AreaKind& kind, std::string& path);
bool MakeAreaObject(MessageBasePtr& area, const std::string& areaId);
// On failure the object is disposed of and area is null.
bool OpenAreaById(MessageBasePtr& area, const std::string& areaId);
// Never creates over an area that exists but cannot be opened, and refuses
// a damaged base (MessageBase::RefuseDamaged), leaving it unwritten: copies
// in it could be read by no other program. On failure the object stays in
// area for the caller to dispose of.
bool OpenOrCreateAreaById(MessageBasePtr& area, const std::string& areaId);
// The text followed by why the last failed open or open-or-create failed,
// in the form of WithReason: the damage of a refused base, or the reason
// the file layer gave.
std::string WithOpenReason(const std::string& text);
bool CloseAreaById(MessageBasePtr& area);
bool DisposeArea(MessageBasePtr& area);

}  // namespace qf
