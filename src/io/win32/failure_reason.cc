/*
 * Sorts Windows error codes into the failure kinds that callers can tell apart, and turns a code
 * into the system's own words. SystemFailure keeps the code beside the kind, so the exact message
 * can still be had from SystemErrorMessage.
 */
#include "io/failure_reason.h"

#include "io/win32/windows_api.h"

namespace qf {

FailureReason SystemFailure(int32_t code) {
  switch (static_cast<DWORD>(code)) {
    // No error gives the empty reason, without a code.
    case ERROR_SUCCESS:
      return FailureReason{};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FailureReason{FailureKind::Held, code};
    case ERROR_DIRECTORY:
      return FailureReason{FailureKind::NotFolder, code};
    case ERROR_DIRECTORY_NOT_SUPPORTED:
      return FailureReason{FailureKind::NotFile, code};
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return FailureReason{FailureKind::PermissionDenied, code};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FailureReason{FailureKind::NoSuchFile, code};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FailureReason{FailureKind::AlreadyExists, code};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FailureReason{FailureKind::DiskFull, code};
    case ERROR_HANDLE_EOF:
      return FailureReason{FailureKind::EndOfFile, code};
    default:
      // A code not listed above is still a failure and keeps its number.
      return FailureReason{FailureKind::System, code};
  }
}

// Inserts are ignored because no arguments are passed for placeholders such as %1. When the system
// has no text, or it does not fit the buffer, length is 0 and the message is empty.
std::string SystemErrorMessage(int32_t code) {
  char buffer[512];
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
  std::string message(buffer, length);
  // The system's text ends in a full stop and a line break.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

}  // namespace qf
