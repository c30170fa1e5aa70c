/*
 * Reads and writes a disk file through its system handle, with a Status that sticks: after a
 * failure the transfers, moves and flushes do nothing until ClearError. The constructor opens the
 * file and checks on the open handle that it is a regular one. Each failure sets Status and also
 * Reason, which mostly comes from the system's last error. Writes and truncations mark the stream
 * as unsynced, and Flush goes to the disk only when that mark is set.
 */
#include "io/win32/disk_file_stream.h"

#include <climits>
#include <cstring>

#include "io/win32/windows_api.h"

namespace qf {

namespace {

// Bytes handed to one ReadFile or WriteFile call.
constexpr uint32_t MaxTransfer = 1u << 20;

// Turns the sharing byte, bits 8 to 15 of the mode, into what other openers may do; 0x4002, for
// example, shares both reading and writing. Deleting, which covers renaming, is shared in each
// case.
DWORD ShareMode(uint32_t mode) {
  DWORD share = FILE_SHARE_DELETE;
  switch (mode & 0xFF00) {
    case ShareDenyWrite:
      return share | FILE_SHARE_READ;
    case 0x3000:  // deny read
      return share | FILE_SHARE_WRITE;
    case 0x4000:  // deny none
      return share | FILE_SHARE_READ | FILE_SHARE_WRITE;
    default:
      return share;
  }
}

DWORD DesiredAccess(uint32_t kind) {
  switch (kind) {
    case ModeRead:
      return GENERIC_READ;
    case ModeWrite:
      return GENERIC_WRITE;
    default:
      return GENERIC_READ | GENERIC_WRITE;
  }
}

// ModeCreateNew fails on a name that is taken; the kinds under default need a file that is already
// there.
DWORD Disposition(uint32_t kind) {
  switch (kind) {
    case ModeCreate:
      // The cut waits until the file is known to be a regular one.
      return OPEN_ALWAYS;
    case ModeCreateNew:
      return CREATE_NEW;
    default:
      return OPEN_EXISTING;
  }
}

// Asked only once an open has failed, to tell why: the entry is there but
// is a link or a folder. Nothing is opened on the answer.
bool NamesNoRegularFile(const std::string& name) {
  // A missing name gives INVALID_FILE_ATTRIBUTES and so false, which leaves the caller with a
  // plain open error.
  DWORD attributes = GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
}

bool DiskIsFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// Call this straight after the call that failed, since a further system call may replace the last
// error.
FailureReason LastFailure() { return SystemFailure(static_cast<int32_t>(GetLastError())); }

}  // namespace

DiskFileStream::DiskFileStream(const std::string& name, uint32_t mode)
    : handle_(INVALID_HANDLE_VALUE) {
  Name = name;
  Mode = mode;
  Status = Open(name, mode);
  // The file type decides here, so this reason replaces whatever code the failed open left.
  if (Status == StreamNotRegularFile) Reason = FailureOf(FailureKind::NotFile);
}

DiskFileStream::~DiskFileStream() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

int32_t DiskFileStream::Open(const std::string& name, uint32_t mode) {
  uint32_t kind = mode & 0xFF;
  // The name may have been made by anyone who can write the area: a link is
  // opened as itself, never followed, and what the open finds is checked on
  // the open file, so nothing can be swapped in between.
  HANDLE handle =
      CreateFileA(name.c_str(), DesiredAccess(kind), ShareMode(mode), nullptr, Disposition(kind),
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // The reason is taken first because NamesNoRegularFile makes a system call that can change the
    // last error.
    Reason = SystemFailure(static_cast<int32_t>(GetLastError()));
    return NamesNoRegularFile(name) ? StreamNotRegularFile : StreamOpenError;
  }
  // Stored before the checks, so that the destructor closes the handle also when one of them
  // refuses the file.
  handle_ = handle;
  // A device name (CON, NUL, COM1) opens as well; only files are streams.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK) return StreamNotRegularFile;
  if (GetFileInformationByHandle(handle, &info) == 0) {
    Reason = LastFailure();
    return StreamOpenError;
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return StreamNotRegularFile;
  }
  // The position is still 0 after the open, so this empties an existing file.
  if (kind == ModeCreate && SetEndOfFile(handle) == 0) {
    Reason = LastFailure();
    return StreamOpenError;
  }
  return StreamOk;
}

// Gives all the bytes or none: with 60 bytes left and 100 asked for, the first ReadFile gives 60,
// the next gives 0, and the whole buffer of 100 is zeroed under StreamShortRead. A stream already
// in error zeroes the buffer too, so the caller does not see stale bytes.
void DiskFileStream::Read(void* buffer, uint32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (Status == StreamOk && done < count) {
    DWORD step = count - done < MaxTransfer ? count - done : MaxTransfer;
    DWORD n = 0;
    if (ReadFile(handle_, out + done, step, &n, nullptr) == 0) {
      Status = StreamSystemError;
      Reason = LastFailure();
    } else if (n == 0) {
      Status = StreamShortRead;
      Reason = FailureOf(FailureKind::EndOfFile);
    } else {
      done += n;
    }
  }
  if (Status != StreamOk) std::memset(buffer, 0, count);
}

void DiskFileStream::Write(const void* buffer, uint32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  // Set before the first transfer, because a write that fails later may already have changed the
  // file.
  if (Status == StreamOk && count > 0) unsynced_ = true;
  while (Status == StreamOk && done < count) {
    DWORD step = count - done < MaxTransfer ? count - done : MaxTransfer;
    DWORD n = 0;
    if (WriteFile(handle_, in + done, step, &n, nullptr) == 0) {
      const DWORD error = GetLastError();
      // A full disk counts as a short write, other errors as system errors.
      Status = DiskIsFull(error) ? StreamShortWrite : StreamSystemError;
      Reason = SystemFailure(static_cast<int32_t>(error));
    } else if (n == 0) {
      Status = StreamShortWrite;
      Reason = FailureOf(FailureKind::DiskFull);
    } else {
      done += n;
    }
  }
}

void DiskFileStream::Seek(int32_t position) {
  if (Status != StreamOk) return;
  LARGE_INTEGER to;
  // A negative position means the start. One past the end is accepted, and the file grows only
  // with a later write or Truncate.
  to.QuadPart = position < 0 ? 0 : position;
  if (SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) == 0) {
    Status = StreamSystemError;
    Reason = LastFailure();
  }
}

int32_t DiskFileStream::Position() {
  if (Status != StreamOk) return -1;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER position;
  // Moving by zero from the current place reports the position. Beyond 2147483647 it no longer
  // fits the result and counts as an error.
  if (SetFilePointerEx(handle_, zero, &position, FILE_CURRENT) == 0 ||
      position.QuadPart > INT32_MAX) {
    Status = StreamSystemError;
    Reason = LastFailure();
    return -1;
  }
  return static_cast<int32_t>(position.QuadPart);
}

int32_t DiskFileStream::Size() {
  if (Status != StreamOk) return -1;
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle_, &size) == 0 || size.QuadPart > INT32_MAX) {
    Status = StreamSystemError;
    Reason = LastFailure();
    return -1;
  }
  return static_cast<int32_t>(size.QuadPart);
}

// A failed flush keeps the mark, so after ClearError the next Flush tries again.
void DiskFileStream::Flush() {
  if (Status != StreamOk || !unsynced_) return;
  if (FlushFileBuffers(handle_) == 0) {
    Status = StreamSystemError;
    Reason = LastFailure();
  } else {
    unsynced_ = false;
  }
}

// Ends the file at the current position, so Seek comes first; from a position past the end this
// lengthens the file.
void DiskFileStream::Truncate() {
  if (Status != StreamOk) return;
  unsynced_ = true;
  if (SetEndOfFile(handle_) == 0) {
    Status = StreamSystemError;
    Reason = LastFailure();
  }
}

// Only the error is forgotten: the handle, the position and the unsynced mark stay as they are.
void DiskFileStream::ClearError() {
  Status = StreamOk;
  Reason = FailureReason{};
}

}  // namespace qf
