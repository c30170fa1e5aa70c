#include "app/area_probe.h"

#include "app/config_text.h"
#include "io/factories.h"
#include "io/file_search.h"
#include "io/file_system.h"
#include "io/text_file.h"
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

std::string LogFileProblem(const std::string& name) {
  std::unique_ptr<FileSearch> search = NewFileSearch();
  const bool exists = search->FindFirst(name, AttrAnyEntry);
  const bool folder = exists && (search->Attr & AttrDirectory) != 0;
  search->FindClose();
  if (folder) return "it is a folder";
  if (!exists) {
    return CanMakeEntriesIn(DirectoryPart(name)) ? "" : "its folder cannot be created or written";
  }
  // Opened without a cut and without a byte written, so it stays as it is.
  if (OpenTextFile(name, TextFileMode::AppendOrCreate) == nullptr) {
    return "it cannot be opened for writing";
  }
  return "";
}

}  // namespace qf
