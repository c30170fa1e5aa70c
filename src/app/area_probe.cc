#include "app/area_probe.h"

#include "app/config_text.h"
#include "io/file_system.h"
#include "msgbase/area_id.h"

namespace qf {
namespace {

const char* FormatProblem(const std::string& areaId, AreaKind& kind, std::string& path) {
  ParseAreaId(areaId, kind, path);
  if (areaId.empty()) return "no area named";
  if (kind == AreaKind::Invalid) return "unknown format letter";
  if (path.empty()) return "no path after the format letter";
  return nullptr;
}

}  // namespace

std::string NetmailAreaProblem(const std::string& areaId) {
  AreaKind kind = AreaKind::Invalid;
  std::string path;
  if (const char* problem = FormatProblem(areaId, kind, path)) return problem;
  MessageBasePtr area;
  if (!MakeAreaObject(area, areaId)) return "unknown format letter";
  if (!area->AreaExists(path)) return "the area does not exist";
  MessageBasePtr opened;
  if (!OpenAreaById(opened, areaId)) return "the area is there but does not open";
  CloseAreaById(opened);
  return "";
}

std::string DestinationProblem(const std::string& destination) {
  if (UpperCaseText(destination) == "KILL") return "";
  AreaKind kind = AreaKind::Invalid;
  std::string path;
  if (const char* problem = FormatProblem(destination, kind, path)) return problem;
  MessageBasePtr area;
  if (!MakeAreaObject(area, destination)) return "unknown format letter";
  const std::string folder = kind == AreaKind::Msg ? path : DirectoryPart(path);
  if (area->AreaExists(path)) {
    MessageBasePtr opened;
    if (!OpenAreaById(opened, destination)) return "the area is there but does not open";
    CloseAreaById(opened);
    if (kind == AreaKind::Msg && !CanMakeEntriesIn(folder)) return "the folder is not writable";
    return "";
  }
  if (!CanMakeEntriesIn(folder)) return "its folder cannot be created";
  return "";
}

}  // namespace qf
