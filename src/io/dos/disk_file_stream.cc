#include "io/dos/disk_file_stream.h"

#include <dos.h>
#include <fcntl.h>
#include <io.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "io/dos/dos_names.h"
#include "io/failure_reason.h"

namespace qf {

namespace {

// The DOS open mode byte: access in the low bits, the sharing byte of the
// mode word as it stands, and no inheritance by the programs we start.
unsigned short DosOpenMode(uint32_t mode) {
  unsigned short access = O_RDWR;
  switch (AccessKind(mode)) {
    case ModeRead:
      access = O_RDONLY;
      break;
    case ModeWrite:
      access = O_WRONLY;
      break;
    default:
      break;
  }
  return static_cast<unsigned short>(access | ((mode >> 8) & 0x70) | O_NOINHERIT);
}

// The reason DOS gave for the call that failed last.
FailureReason LastFailure() { return SystemFailure(_doserrno); }

// DOS's answer to a lock call where SHARE is not loaded: with no sharing at
// all, there is nothing to hold against.
constexpr int InvalidFunction = 1;

}  // namespace

DiskFileStream::DiskFileStream(const std::string& name, uint32_t mode) {
  Name = name;
  Mode = mode;
  Status = Open(name, mode);
  if (Status == StreamNotRegularFile) Reason = FailureOf(FailureKind::NotFile);
}

DiskFileStream::~DiskFileStream() {
  if (handle_ < 0) return;
  if (locked_) _dos_unlock(handle_, 0, 1);
  _close(handle_);
}

int32_t DiskFileStream::Open(const std::string& name, uint32_t mode) {
  const std::string path = DosPath(name);
  const uint32_t kind = AccessKind(mode);
  int handle = -1;
  if (kind == ModeCreate) {
    handle = _creat(path.c_str(), _A_NORMAL);
  } else if (kind == ModeCreateNew) {
    handle = _creatnew(path.c_str(), _A_NORMAL, O_RDWR);
  } else {
    handle = _open(path.c_str(), DosOpenMode(mode));
  }
  if (handle < 0) {
    Reason = LastFailure();
    return NamesFolder(path) ? StreamNotRegularFile : StreamOpenError;
  }
  handle_ = handle;
  // A device name (CON, NUL, AUX) opens as well; only files are streams.
  if (IsDevice(handle)) return StreamNotRegularFile;
  // Deny write also takes DOS's record lock on the first byte, as the
  // programs that share bases by record locks expect; where DOS has no
  // locks (no SHARE), the sharing of the open is all there is.
  if (DeniesWrite(mode) && kind != ModeCreate) {
    const int error = _dos_lock(handle, 0, 1);
    if (error == 0) {
      locked_ = true;
    } else if (error != InvalidFunction) {
      Reason = SystemFailure(error);
      return StreamOpenError;
    }
  }
  return StreamOk;
}

void DiskFileStream::Read(void* buffer, uint32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (Status == StreamOk && done < count) {
    const ssize_t n = _read(handle_, out + done, count - done);
    if (n < 0) {
      Status = StreamSystemError;
      Reason = LastFailure();
    } else if (n == 0) {
      Status = StreamShortRead;
      Reason = FailureOf(FailureKind::EndOfFile);
    } else {
      done += static_cast<uint32_t>(n);
    }
  }
  if (Status != StreamOk) std::memset(buffer, 0, count);
}

void DiskFileStream::Write(const void* buffer, uint32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  if (Status == StreamOk && count > 0) unsynced_ = true;
  while (Status == StreamOk && done < count) {
    const ssize_t n = _write(handle_, in + done, count - done);
    if (n < 0) {
      Status = StreamSystemError;
      Reason = LastFailure();
    } else if (n == 0) {
      // DOS stores what fits and then nothing more: the disk is full.
      Status = StreamShortWrite;
      Reason = FailureOf(FailureKind::DiskFull);
    } else {
      done += static_cast<uint32_t>(n);
    }
  }
}

void DiskFileStream::Seek(int32_t position) {
  if (Status != StreamOk) return;
  if (lseek(handle_, position < 0 ? 0 : position, SEEK_SET) < 0) {
    Status = StreamSystemError;
    Reason = LastFailure();
  }
}

int32_t DiskFileStream::Position() {
  if (Status != StreamOk) return -1;
  const off_t position = lseek(handle_, 0, SEEK_CUR);
  if (position < 0 || position > INT32_MAX) {
    Status = StreamSystemError;
    Reason = LastFailure();
    return -1;
  }
  return static_cast<int32_t>(position);
}

int32_t DiskFileStream::Size() {
  if (Status != StreamOk) return -1;
  const long size = filelength(handle_);
  if (size < 0 || size > INT32_MAX) {
    Status = StreamSystemError;
    Reason = LastFailure();
    return -1;
  }
  return static_cast<int32_t>(size);
}

void DiskFileStream::Flush() {
  if (Status != StreamOk || !unsynced_) return;
  if (_dos_commit(handle_) != 0) {
    Status = StreamSystemError;
    Reason = LastFailure();
  } else {
    unsynced_ = false;
  }
}

void DiskFileStream::Truncate() {
  if (Status != StreamOk) return;
  unsynced_ = true;
  // A write of no bytes ends the file at the current position.
  if (_write(handle_, "", 0) < 0) {
    Status = StreamSystemError;
    Reason = LastFailure();
  }
}

void DiskFileStream::ClearError() {
  Status = StreamOk;
  Reason = FailureReason{};
}

}  // namespace qf
