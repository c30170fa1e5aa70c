// Why a call of the file layer failed, in words a sysop can act on. The
// platform classifies the error number of the failing call (errno, or
// GetLastError) when the failure happens, and the stream, text file or lock
// that failed keeps the reason beside its Status, so that a message names
// the cause the system gave, never one guessed afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace qf {

enum class FailureKind : uint8_t {
  None,
  Held,              // another program holds the file or area
  NotFolder,         // a folder was needed and something else stands there
  NotFile,           // a regular file was needed: a folder, link or device stands there
  PermissionDenied,  // the system refuses this account the access
  NoSuchFile,        // nothing has the name, or a folder on its way is missing
  AlreadyExists,     // a name that had to be new is taken
  DiskFull,          // no room left (or a file-size limit reached)
  EndOfFile,         // the file ends before the bytes that were asked for
  NumbersEnd,        // an area has no number left for a new message
  System,            // any other error number: the system's own message tells
};

struct FailureReason {
  FailureKind Kind = FailureKind::None;
  // The error number the platform reported (0 where none was involved);
  // for NumbersEnd, the last number the area's format gives.
  int32_t SystemCode = 0;
};

// The platform's part: the reason for an error number of its own calls,
// and the system's message for a number that no kind above names.
FailureReason SystemFailure(int32_t code);
std::string SystemErrorMessage(int32_t code);

inline FailureReason FailureOf(FailureKind kind) { return FailureReason{kind, 0}; }

// "held by another program", "not a folder", "not a file", "permission
// denied", "no such file", ..., or the system's message; "" for None.
std::string ReasonText(const FailureReason& reason);

// The text followed by " (" + the reason + ")", or the text alone when the
// reason is None: the form every error and warning of the mover uses.
std::string WithReason(const std::string& text, const FailureReason& reason);

}  // namespace qf
