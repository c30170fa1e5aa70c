/*
 * Reads and writes the byte vector of a shared memory node through a position of the stream's own.
 * The constructor settles which operations are permitted and takes the node's sharing lock, and
 * the destructor gives that lock back. A failure stays in Status, and reads, writes, seeks and
 * truncation then leave the file and the position alone until ClearError.
 */
#include "io/memfs/memory_file_stream.h"

#include <climits>
#include <cstring>
#include <utility>

#include "io/file_access.h"

namespace qf {

MemoryFileStream::MemoryFileStream(std::shared_ptr<MemoryNode> file, const std::string& name,
                                   uint32_t mode, uint32_t maxFileSize)
    : maxFileSize_(maxFileSize < INT32_MAX ? maxFileSize : INT32_MAX) {
  Name = name;
  Mode = mode;
  if (file == nullptr || file->IsFolder) {
    Status = file == nullptr ? StreamOpenError : StreamNotRegularFile;
    Reason = FailureOf(file == nullptr ? FailureKind::NoSuchFile : FailureKind::NotFile);
    return;
  }
  const uint32_t kind = AccessKind(mode);
  // Only a deny-write opener looks at the locks or takes one; other sharing modes open the file
  // even while it is held.
  if (DeniesWrite(mode)) {
    if (kind == ModeRead) {
      if (file->WriteLocked) {
        Status = StreamOpenError;
        Reason = FailureOf(FailureKind::Held);
        return;
      }
      file->ReadLocks += 1;
      hold_ = Hold::Reading;
    } else {
      if (file->WriteLocked || file->ReadLocks > 0) {
        Status = StreamOpenError;
        Reason = FailureOf(FailureKind::Held);
        return;
      }
      file->WriteLocked = true;
      hold_ = Hold::Writing;
    }
  }
  canRead_ = kind != ModeWrite;
  canWrite_ = kind != ModeRead;
  // The cut comes after the lock, so a create refused above leaves the bytes as they were.
  if (kind == ModeCreate && !file->Bytes.empty()) {
    file->Bytes.clear();
    file->Modified = MemoryClockNow();
  }
  // A refused open returns before this with hold_ still at None, so the destructor has nothing to
  // release.
  file_ = std::move(file);
}

MemoryFileStream::~MemoryFileStream() {
  if (hold_ == Hold::Reading) file_->ReadLocks -= 1;
  if (hold_ == Hold::Writing) file_->WriteLocked = false;
}

void MemoryFileStream::Read(void* buffer, uint32_t count) {
  if (Status == StreamOk && count > 0) {
    if (!canRead_) {
      Status = StreamSystemError;
      Reason = FailureOf(FailureKind::PermissionDenied);
    } else {
      const std::vector<uint8_t>& bytes = file_->Bytes;
      // A seek may go past the end, where the unsigned subtraction would wrap.
      const uint64_t available = position_ < bytes.size() ? bytes.size() - position_ : 0;
      if (available >= count) {
        std::memcpy(buffer, bytes.data() + position_, count);
        position_ += count;
        return;
      }
      // As on the disk, the position ends at the end of the file.
      position_ += available;
      Status = StreamShortRead;
      Reason = FailureOf(FailureKind::EndOfFile);
    }
  }
  // A failed read yields only zeros: with 3 bytes left and 5 asked for, the position moves by 3
  // but none of those bytes is delivered.
  if (Status != StreamOk) std::memset(buffer, 0, count);
}

void MemoryFileStream::Write(const void* buffer, uint32_t count) {
  if (Status != StreamOk || count == 0) return;
  if (!canWrite_) {
    Status = StreamSystemError;
    Reason = FailureOf(FailureKind::PermissionDenied);
    return;
  }
  uint64_t taken = count;
  // With a limit of 100, position 90 and count 20, the first 10 bytes are stored, the position
  // becomes 100 and Status reports the short write.
  if (position_ + count > maxFileSize_) {
    taken = position_ < maxFileSize_ ? maxFileSize_ - position_ : 0;
    Status = StreamShortWrite;
    Reason = FailureOf(FailureKind::DiskFull);
  }
  if (taken == 0) return;
  std::vector<uint8_t>& bytes = file_->Bytes;
  // The resize fills a gap left by a seek past the end with zeros.
  if (position_ + taken > bytes.size()) bytes.resize(position_ + taken);
  std::memcpy(bytes.data() + position_, buffer, taken);
  position_ += taken;
  file_->Modified = MemoryClockNow();
}

void MemoryFileStream::Seek(int32_t position) {
  if (Status != StreamOk) return;
  position_ = position < 0 ? 0 : static_cast<uint64_t>(position);
}

int32_t MemoryFileStream::Position() {
  return Status == StreamOk ? static_cast<int32_t>(position_) : -1;
}

int32_t MemoryFileStream::Size() {
  return Status == StreamOk ? static_cast<int32_t>(file_->Bytes.size()) : -1;
}

void MemoryFileStream::Flush() {}

void MemoryFileStream::Truncate() {
  if (Status != StreamOk) return;
  if (!canWrite_ || position_ > maxFileSize_) {
    Status = StreamSystemError;
    Reason = FailureOf(canWrite_ ? FailureKind::DiskFull : FailureKind::PermissionDenied);
    return;
  }
  // A position past the end lengthens the file with zeros instead of cutting it.
  file_->Bytes.resize(position_);
  file_->Modified = MemoryClockNow();
}

void MemoryFileStream::ClearError() {
  Status = StreamOk;
  Reason = FailureReason{};
}

uint32_t MemoryFileStream::Access() {
  const MemoryNode* file = file_.get();
  return file != nullptr ? file->Access : DefaultFileAccess;
}

}  // namespace qf
