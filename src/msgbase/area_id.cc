#include "msgbase/area_id.h"

#include "fido/text.h"
#include "io/factories.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/msg/fido_msg_base.h"
#include "msgbase/squish/squish_base.h"

namespace qf {

int32_t OpenStatus = OpenStatusNoObject;
FailureReason OpenReason;
std::string OpenDamage;

namespace {

AreaKind KindOfLetter(char letter) {
  switch (letter) {
    case '*':
    case 'F':
    case 'M':
    case 'f':
    case 'm':
      return AreaKind::Msg;
    case 'J':
    case 'j':
      return AreaKind::Jam;
    case 'S':
    case 's':
      return AreaKind::Squish;
    default:
      return AreaKind::Invalid;
  }
}

// The format object for a kind; null for a kind that names no format.
MessageBasePtr NewAreaObject(AreaKind kind) {
  switch (kind) {
    case AreaKind::Msg:
      return std::make_unique<FidoMsgBase>();
    case AreaKind::Squish:
      return std::make_unique<SquishBase>();
    case AreaKind::Jam:
      return std::make_unique<JamBase>();
    case AreaKind::Invalid:
      return nullptr;
  }
  return nullptr;
}

// A format that refuses to create a base because some of its files are
// there already has found an area that exists but cannot be opened.
bool RefusedOverExistingFiles(int32_t status) {
  return status == SquishAreaFileExists || status == JamPartOfBaseExists;
}

bool RefusedAsDamaged(int32_t status) {
  return status == SquishDamagedBase || status == JamDamagedBase;
}

}  // namespace

void ParseAreaId(const std::string& areaId, AreaKind& kind, std::string& path) {
  if (areaId.empty()) {
    kind = AreaKind::Invalid;
    return;
  }
  kind = KindOfLetter(areaId[0]);
  // The letter is taken off only when it names a format: "Jecho/test" gives Jam and "echo/test",
  // while "echo/test" gives Invalid with the whole id as the path.
  path = CutText(kind == AreaKind::Invalid ? areaId : areaId.substr(1), MaxStringLength);
}

bool MakeAreaObject(MessageBasePtr& area, const std::string& areaId) {
  area.reset();
  OpenStatus = OpenStatusNoObject;
  OpenReason = FailureReason{};
  OpenDamage.clear();
  if (areaId.empty()) return false;
  AreaKind kind;
  std::string path;
  ParseAreaId(areaId, kind, path);
  area = NewAreaObject(kind);
  return area != nullptr;
}

bool OpenAreaById(MessageBasePtr& area, const std::string& areaId) {
  if (!MakeAreaObject(area, areaId)) return false;
  AreaKind kind;
  std::string path;
  ParseAreaId(areaId, kind, path);
  if (area->OpenArea(path)) return true;
  OpenStatus = area->Status;
  OpenReason = area->Reason;
  if (RefusedAsDamaged(area->Status)) OpenDamage = area->Damage;
  DisposeArea(area);
  return false;
}

bool OpenOrCreateAreaById(MessageBasePtr& area, const std::string& areaId) {
  if (!MakeAreaObject(area, areaId)) return false;
  AreaKind kind;
  std::string path;
  ParseAreaId(areaId, kind, path);
  area->RefuseDamaged = true;
  if (area->OpenArea(path)) return true;
  if (area->AreaExists(path)) {
    OpenStatus = OpenStatusExistsUnopenable;
    OpenReason = area->Reason;
    if (RefusedAsDamaged(area->Status)) OpenDamage = area->Damage;
    return false;
  }
  if (area->CreateArea(path)) return true;
  OpenStatus = area->Status;
  OpenReason = area->Reason;
  if (RefusedOverExistingFiles(area->Status)) {
    OpenStatus = OpenStatusExistsUnopenable;
    // Named as the checks before a run name it: the first file that holds
    // what another program wrote.
    for (const std::string& part : area->AreaFiles(path)) {
      std::unique_ptr<DataStream> file = OpenFileStream(part, ModeRead);
      if (file != nullptr && file->Status == StreamOk && file->Size() != 0) {
        OpenDamage = PartOfBaseText(part);
        break;
      }
    }
  }
  return false;
}

std::string PartOfBaseText(const std::string& part) {
  return "part of a base is there without the rest: " + part;
}

std::string WithOpenReason(const std::string& text) {
  if (!OpenDamage.empty()) return text + " (" + OpenDamage + ")";
  return WithReason(text, OpenReason);
}

bool CloseAreaById(MessageBasePtr& area) {
  if (!area) return false;
  area->CloseArea();
  DisposeArea(area);
  return true;
}

bool DisposeArea(MessageBasePtr& area) {
  bool hadObject = area != nullptr;
  area.reset();
  return hadObject;
}

}  // namespace qf
