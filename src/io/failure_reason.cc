#include "io/failure_reason.h"

namespace qf {

std::string ReasonText(const FailureReason& reason) {
  switch (reason.Kind) {
    case FailureKind::None:
      return "";
    case FailureKind::Held:
      return "held by another program";
    case FailureKind::NotFolder:
      return "not a folder";
    case FailureKind::NotFile:
      return "not a file";
    case FailureKind::PermissionDenied:
      return "permission denied";
    case FailureKind::NoSuchFile:
      return "no such file";
    case FailureKind::AlreadyExists:
      return "already exists";
    case FailureKind::DiskFull:
      return "disk full";
    case FailureKind::EndOfFile:
      return "the file ends early";
    case FailureKind::NumbersEnd:
      return "message numbers end at " + std::to_string(reason.SystemCode);
    case FailureKind::System:
      break;
  }
  std::string message = SystemErrorMessage(reason.SystemCode);
  return message.empty() ? "system error " + std::to_string(reason.SystemCode) : message;
}

std::string WithReason(const std::string& text, const FailureReason& reason) {
  // Without this test a reason of None would add an empty pair of brackets to the text.
  if (reason.Kind == FailureKind::None) return text;
  return text + " (" + ReasonText(reason) + ")";
}

}  // namespace qf
