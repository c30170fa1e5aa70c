/*
 * Sorts DOS's error codes into the kinds of failure that messages tell apart, and finds words for
 * the codes left over. SystemFailure keeps the code beside the kind, so that ReasonText can hand
 * the code of a System failure to SystemErrorMessage.
 */
#include "io/failure_reason.h"

#include "io/dos/dos_names.h"

namespace qf {

namespace {

// DOS's error codes (int 21h, and its extended error 59h) that the file
// layer meets.
constexpr int32_t FileNotFound = 2;
constexpr int32_t PathNotFound = 3;
constexpr int32_t AccessDenied = 5;
constexpr int32_t WriteProtected = 19;
constexpr int32_t SharingViolation = 32;
constexpr int32_t LockViolation = 33;
constexpr int32_t DiskFull = 39;
constexpr int32_t FileExists = 80;

// A row of the message table. The codes that SystemFailure gives a kind of their own have no row,
// since ReasonText has fixed words for those kinds.
struct DosMessage {
  int32_t Code;
  const char* Text;
};

// DOS's own words for the codes it gives, as its programs print them.
constexpr DosMessage DosMessages[] = {
    {1, "invalid function number"},
    {4, "too many open files"},
    {6, "invalid handle"},
    {8, "insufficient memory"},
    {12, "invalid access code"},
    {15, "invalid drive"},
    {16, "attempt to remove the current directory"},
    {17, "not the same device"},
    {18, "no more files"},
    {21, "drive not ready"},
    {23, "data error (CRC)"},
    {25, "seek error"},
    {26, "unknown media type"},
    {27, "sector not found"},
    {29, "write fault"},
    {30, "read fault"},
    {31, "general failure"},
    {36, "sharing buffer overflow"},
};

}  // namespace

FailureReason SystemFailure(int32_t code) {
  switch (code) {
    case 0:
      return FailureReason{};
    case SharingViolation:
    case LockViolation:
      return FailureReason{FailureKind::Held, code};
    case AccessDenied:
    case WriteProtected:
      return FailureReason{FailureKind::PermissionDenied, code};
    case FileNotFound:
    case PathNotFound:
      return FailureReason{FailureKind::NoSuchFile, code};
    case FileExists:
      return FailureReason{FailureKind::AlreadyExists, code};
    case DiskFull:
      return FailureReason{FailureKind::DiskFull, code};
    // This layer's own code, 0x100: left to the default, it would be reported as "DOS error 256".
    case FolderIsNoFileCode:
      return FailureReason{FailureKind::NotFile, code};
    default:
      return FailureReason{FailureKind::System, code};
  }
}

std::string SystemErrorMessage(int32_t code) {
  for (const DosMessage& message : DosMessages) {
    if (message.Code == code) return message.Text;
  }
  // A code without a row, such as 34, gives "DOS error 34", so the message is not empty for any
  // code.
  return "DOS error " + std::to_string(code);
}

}  // namespace qf
