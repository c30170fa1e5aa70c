/*
 * Sorts errno values into the failure kinds that callers tell apart, keeping the code beside the
 * kind, and gives the system's text for a code.
 */
#include "io/failure_reason.h"

#include <cerrno>
#include <cstring>

namespace qf {

FailureReason SystemFailure(int32_t code) {
  switch (code) {
    case 0:
      return FailureReason{};
    case EAGAIN:
      return FailureReason{FailureKind::Held, code};
    case ENOTDIR:
      return FailureReason{FailureKind::NotFolder, code};
    case EISDIR:
    // open gives ELOOP for a symbolic link under O_NOFOLLOW, and ENXIO for a socket.
    case ELOOP:
    case ENXIO:
      return FailureReason{FailureKind::NotFile, code};
    case EACCES:
    case EPERM:
    case EROFS:
      return FailureReason{FailureKind::PermissionDenied, code};
    case ENOENT:
      return FailureReason{FailureKind::NoSuchFile, code};
    case EEXIST:
      return FailureReason{FailureKind::AlreadyExists, code};
    case ENOSPC:
    case EDQUOT:
      return FailureReason{FailureKind::DiskFull, code};
    default:
      return FailureReason{FailureKind::System, code};
  }
}

std::string SystemErrorMessage(int32_t code) {
  // strerror may change errno, so the caller's value is put back after the text is copied.
  const int saved = errno;
  std::string message = std::strerror(code);
  errno = saved;
  return message;
}

}  // namespace qf
