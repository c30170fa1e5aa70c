#include "app/area_probe.h"

#include <chrono>
#include <memory>
#include <vector>

#include "app/config_text.h"
#include "app/move_batch.h"
#include "app/refused_files.h"
#include "fido/text.h"
#include "io/clock.h"
#include "io/factories.h"
#include "io/failure_reason.h"
#include "io/file_search.h"
#include "io/file_system.h"
#include "io/refused_file.h"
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

const std::string NotAFile = ReasonText(FailureOf(FailureKind::NotFile));

// A file of an area that is there: "" when it is no folder.
std::string FolderAmongFiles(MessageBase& area, const std::string& path) {
  for (const std::string& name : area.AreaFiles(path)) {
    if (DirectoryExists(name))
      return "the area is there but does not open: " + name + " (" + NotAFile + ")";
  }
  return "";
}

// What stands where a missing area would be and keeps a run from making
// or reading it; "" when nothing does. Empty files of a destination are
// taken over by the run that makes the base, so they are in nobody's way;
// a file another program is writing as it makes the base is asked about
// again for a while (DestinationProblem).
std::string InTheWay(MessageBase& area, AreaKind kind, const std::string& path, bool destination) {
  if (kind == AreaKind::Msg) {
    return PathExists(path) ? ReasonText(FailureOf(FailureKind::NotFolder)) : "";
  }
  for (const std::string& part : area.AreaFiles(path)) {
    if (!PathExists(part)) continue;
    const std::string text = PartOfBaseText(part);
    if (DirectoryExists(part)) return text + " (" + NotAFile + ")";
    // Only to learn what the part is: a link does not open.
    std::unique_ptr<DataStream> file = OpenFileStream(part, ModeRead);
    if (file == nullptr) return text;
    if (file->Status != StreamOk) return WithReason(text, file->Reason);
    if (destination && file->Size() == 0) continue;
    return text;
  }
  return "";
}

// "" when the area opens, or when only its shape is looked at; otherwise
// why it does not open. A destination is opened as a run opens it, so a
// damaged base is refused for its damage; a netmail area opens all the same,
// damage gets what it found and unread what a walk of it leaves unread.
std::string OpenProblem(const std::string& areaId, ProbeDepth depth, bool destination,
                        std::string* damage, std::vector<std::string>* unread) {
  if (depth == ProbeDepth::Shape) return "";
  MessageBasePtr opened;
  const bool open =
      destination ? OpenOrCreateAreaById(opened, areaId) : OpenAreaById(opened, areaId);
  if (open) {
    if (damage != nullptr) *damage = opened->Damage;
    if (unread != nullptr) *unread = LeftUnreadWarnings(*opened, areaId);
    CloseAreaById(opened);
    return "";
  }
  DisposeArea(opened);
  if (!OpenDamage.empty()) return OpenDamage;
  return WithReason("the area is there but does not open", OpenReason);
}

// Where a run looked for an area that is not there: the folder of a *.MSG
// area, the first missing file of a base, as this system names it.
std::string MissingAreaText(MessageBase& area, AreaKind kind, const std::string& path) {
  std::string lookedAt = path;
  if (kind != AreaKind::Msg) {
    for (const std::string& part : area.AreaFiles(path)) {
      if (!PathExists(part)) {
        lookedAt = part;
        break;
      }
    }
  }
  return "the area does not exist: " + SystemFileName(lookedAt);
}

}  // namespace

std::string NetmailAreaProblem(const std::string& areaId, ProbeDepth depth, std::string* damage,
                               std::vector<std::string>* unread) {
  if (damage != nullptr) damage->clear();
  if (unread != nullptr) unread->clear();
  AreaKind kind = AreaKind::Invalid;
  std::string path;
  if (const char* problem = FormatProblem(areaId, kind, path)) return problem;
  MessageBasePtr area;
  if (!MakeAreaObject(area, areaId)) return "unknown format letter";
  if (!area->AreaExists(path)) {
    const std::string inTheWay = InTheWay(*area, kind, path, false);
    return inTheWay.empty() ? MissingAreaText(*area, kind, path) : inTheWay;
  }
  const std::string folder = FolderAmongFiles(*area, path);
  return folder.empty() ? OpenProblem(areaId, depth, false, damage, unread) : folder;
}

std::string DamagedSourceText(const std::string& areaId, const std::string& damage) {
  return "Messagebase " + areaId + " is damaged and may hide messages (" + damage + ")";
}

std::string UnreadableMessageText(const std::string& areaId, int32_t number,
                                  const std::string& fault) {
  const std::string message =
      number > 0 ? "Message " + DecimalText(number) + " of " + areaId : "A message of " + areaId;
  return message + " cannot be read and is left in the area (" + fault + ")";
}

std::vector<std::string> PassedOverWarnings(const MessageBase& area, const std::string& areaId) {
  std::vector<std::string> warnings;
  for (const std::string& words : area.PassedOver) warnings.push_back(words + ", left alone");
  const int32_t more = area.PassedOverCount - static_cast<int32_t>(area.PassedOver.size());
  if (more > 0) {
    warnings.push_back(DecimalText(more) + " more names in " + areaId +
                       " are no message names here, left alone");
  }
  return warnings;
}

std::vector<std::string> LeftUnreadWarnings(MessageBase& area, const std::string& areaId) {
  std::vector<std::string> warnings = PassedOverWarnings(area, areaId);
  ForgetRefusedFile();
  for (area.SeekFrom(1); area.IsPositioned(); area.StepForward()) {
    if (area.LoadMessage()) {
      area.ReleaseMessage();
    } else if (!LastRefusedFile().empty()) {
      warnings.push_back(RefusedFileText(LastRefusedFile()));
      ForgetRefusedFile();
    } else if (!area.LoadFault.empty()) {
      warnings.push_back(UnreadableMessageText(areaId, area.CurrentNumber(), area.LoadFault));
    }
  }
  return warnings;
}

namespace {

std::string ProbeDestination(const std::string& destination, AreaKind kind, const std::string& path,
                             ProbeDepth depth) {
  MessageBasePtr area;
  if (!MakeAreaObject(area, destination)) return "unknown format letter";
  const std::string folder = kind == AreaKind::Msg ? path : DirectoryPart(path);
  if (area->AreaExists(path)) {
    std::string problem = FolderAmongFiles(*area, path);
    if (problem.empty()) problem = OpenProblem(destination, depth, true, nullptr, nullptr);
    if (!problem.empty()) return problem;
    if (kind == AreaKind::Msg && !CanMakeEntriesIn(folder)) return "the folder is not writable";
    return "";
  }
  const std::string inTheWay = InTheWay(*area, kind, path, true);
  if (!inTheWay.empty()) return inTheWay;
  if (!CanMakeEntriesIn(folder)) return "its folder cannot be created";
  return "";
}

}  // namespace

std::string DestinationProblem(const std::string& destination, ProbeDepth depth) {
  if (UpperCaseText(destination) == "KILL") return "";
  AreaKind kind = AreaKind::Invalid;
  std::string path;
  if (const char* problem = FormatProblem(destination, kind, path)) return problem;
  // Another run may be making the area at this moment (its folder made and
  // still empty, the files of a base made one by one) or hold it: what is
  // seen then is asked again for a short while, as the run's own open waits.
  const auto start = std::chrono::steady_clock::now();
  std::string problem = ProbeDestination(destination, kind, path, depth);
  while (!problem.empty() && std::chrono::steady_clock::now() - start < DestinationMakingWait) {
    PauseMilliseconds(DestinationRetryMs);
    problem = ProbeDestination(destination, kind, path, depth);
  }
  return problem;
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
