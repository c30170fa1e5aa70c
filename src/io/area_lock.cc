#include "io/area_lock.h"

#include "io/factories.h"
#include "io/file_system.h"

namespace qf {

namespace {

std::string LockFileName(const std::string& folder) {
  if (folder.empty() || folder.back() == '\\') return folder + AreaLockFileName;
  return folder + '\\' + AreaLockFileName;
}

// The stream when it opened, else null with why in reason.
std::unique_ptr<DataStream> OpenHeld(const std::string& name, uint32_t mode,
                                     FailureReason& reason) {
  std::unique_ptr<DataStream> file = OpenFileStream(name, mode);
  if (file == nullptr) {
    reason = FailureOf(FailureKind::System);
    return nullptr;
  }
  if (file->Status == StreamOk) return file;
  reason = file->Reason;
  // A failure the layer gave no reason for still fails the lock.
  if (reason.Kind == FailureKind::None) reason = FailureOf(FailureKind::System);
  return nullptr;
}

}  // namespace

bool AreaLock::Take(const std::string& folder, AreaLockUse use) {
  Release();
  const std::string name = LockFileName(folder);
  if (use == AreaLockUse::Reading) {
    if (!PathExists(name)) return true;
    file_ = OpenHeld(name, ModeRead | ShareDenyWrite, Reason);
    if (file_ == nullptr && Reason.Kind == FailureKind::NoSuchFile) Reason = FailureReason{};
    return file_ != nullptr || Reason.Kind == FailureKind::None;
  }
  // Two runs that find the file missing at once both try to make it; the
  // one that loses finds it made and opens it as the other does.
  file_ = OpenHeld(name, ModeReadWrite | ShareDenyWrite, Reason);
  if (file_ == nullptr && Reason.Kind == FailureKind::NoSuchFile) {
    file_ = OpenHeld(name, ModeCreateNew | ShareDenyWrite, Reason);
    if (file_ == nullptr && Reason.Kind == FailureKind::AlreadyExists) {
      file_ = OpenHeld(name, ModeReadWrite | ShareDenyWrite, Reason);
    }
  }
  if (file_ != nullptr) Reason = FailureReason{};
  return file_ != nullptr;
}

void AreaLock::Release() {
  file_.reset();
  Reason = FailureReason{};
}

}  // namespace qf
