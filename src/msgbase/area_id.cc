#include "msgbase/area_id.h"

#include "fido/text.h"
#include "msgbase/msg/fido_msg_base.h"

namespace qf {

int32_t OpenStatus = OpenStatusNoObject;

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

// The format object for a kind; null for a kind that names no format, and
// for the formats this build does not carry yet (Squish, JAM).
MessageBasePtr NewAreaObject(AreaKind kind) {
  switch (kind) {
    case AreaKind::Msg:
      return std::make_unique<FidoMsgBase>();
    case AreaKind::Squish:
    case AreaKind::Jam:
    case AreaKind::Invalid:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

void ParseAreaId(const std::string& areaId, AreaKind& kind, std::string& path) {
  if (areaId.empty()) {
    kind = AreaKind::Invalid;
    return;
  }
  kind = KindOfLetter(areaId[0]);
  path = CutText(kind == AreaKind::Invalid ? areaId : areaId.substr(1), MaxStringLength);
}

bool MakeAreaObject(MessageBasePtr& area, const std::string& areaId) {
  area.reset();
  OpenStatus = OpenStatusNoObject;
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
  DisposeArea(area);
  return false;
}

bool OpenOrCreateAreaById(MessageBasePtr& area, const std::string& areaId) {
  if (!MakeAreaObject(area, areaId)) return false;
  AreaKind kind;
  std::string path;
  ParseAreaId(areaId, kind, path);
  if (area->OpenArea(path)) return true;
  if (area->AreaExists(path)) {
    OpenStatus = OpenStatusExistsUnopenable;
    return false;
  }
  if (area->CreateArea(path)) return true;
  OpenStatus = area->Status;
  return false;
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
