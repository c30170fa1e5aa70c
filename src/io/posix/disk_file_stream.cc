#include "io/posix/disk_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "io/file_access.h"
#include "io/posix/native_path.h"
#include "io/posix/sync_coverage.h"

namespace qf {

namespace {

// Large enough that a walk over small frames asks the system once per many
// of them, small enough to cost nothing when a stream reads only a header.
constexpr int64_t ReadBlockSize = int64_t{64} * 1024;

int OpenFlags(uint32_t kind) {
  switch (kind) {
    case ModeCreate:
      return O_RDWR | O_CREAT;
    case ModeReadWrite:
      return O_RDWR;
    case ModeRead:
      return O_RDONLY;
    case ModeWrite:
      return O_WRONLY;
    default:
      return O_RDWR | O_CREAT | O_EXCL;
  }
}

bool LockFirstByte(int fd, bool forWriting) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = forWriting ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int result;
  do {
    result = fcntl(fd, F_OFD_SETLK, &lock);
  } while (result == -1 && errno == EINTR);
  return result == 0;
}

// Asked only once an open has failed, to tell why: the entry is there but
// is a link or something other than a regular file. Nothing is opened on
// the answer.
bool NamesNoRegularFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

}  // namespace

DiskFileStream::DiskFileStream(const std::string& name, uint32_t mode) {
  Name = name;
  Mode = mode;
  // A listed name is opened as it stands; where nothing has it, the name is
  // looked up as usual.
  bool missing = true;
  if ((mode & ModeListedName) != 0) {
    const std::string listed = ListedNativePath(name);
    if (!listed.empty()) Status = Open(listed, mode, missing);
  }
  if (missing) Status = Open(NativePath(name), mode, missing);
  if (Status == StreamNotRegularFile) Reason = FailureOf(FailureKind::NotFile);
}

DiskFileStream::~DiskFileStream() {
  if (fd_ >= 0) close(fd_);
}

int32_t DiskFileStream::Open(const std::string& path, uint32_t mode, bool& missing) {
  uint32_t kind = AccessKind(mode);
  // The name may have been made by anyone who can write the area: a link in
  // its last component is never followed, and what the open finds is
  // checked on the open file, so nothing can be swapped in between. Non-
  // blocking only so that a FIFO in the way cannot hang the open.
  int fd;
  do {
    fd = open(path.c_str(), OpenFlags(kind) | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW,
              static_cast<mode_t>(CreatedFileAccess()));
  } while (fd == -1 && errno == EINTR);
  missing = fd < 0 && errno == ENOENT;
  if (fd < 0) {
    Reason = SystemFailure(errno);
    return NamesNoRegularFile(path) ? StreamNotRegularFile : StreamOpenError;
  }
  fd_ = fd;
  if (kind == ModeCreateNew) {
    // The exclusive create made this regular file, empty, and nobody else
    // knows it yet: it holds what this stream writes.
    knownSize_ = 0;
  } else {
    struct stat info;
    if (fstat(fd, &info) != 0) {
      Reason = SystemFailure(errno);
      return StreamOpenError;
    }
    if (!S_ISREG(info.st_mode)) return StreamNotRegularFile;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    Reason = SystemFailure(errno);
    return StreamOpenError;
  }
  if (DeniesWrite(mode) && !LockFirstByte(fd, kind != ModeRead)) {
    // Whatever number the lock call gave: the lock is another's.
    Reason = FailureReason{FailureKind::Held, errno};
    return StreamOpenError;
  }
  // The cut of a create waits until the lock is held, so a base that another
  // opener protects is never emptied.
  if (kind == ModeCreate && ftruncate(fd, 0) != 0) {
    Reason = SystemFailure(errno);
    return StreamOpenError;
  }
  writeLocked_ = DeniesWrite(mode) && kind != ModeRead;
  return StreamOk;
}

bool DiskFileStream::ReadFromBlock(uint8_t* out, uint32_t count) {
  if (!writeLocked_ || count > ReadBlockSize / 4) return false;
  if (position_ < blockStart_ || position_ + count > blockStart_ + blockLength_) {
    if (!block_) block_ = std::make_unique<uint8_t[]>(ReadBlockSize);
    blockLength_ = 0;
    ssize_t n = 0;
    do {
      n = pread(fd_, block_.get(), ReadBlockSize, position_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    blockStart_ = position_;
    blockLength_ = n;
    if (position_ + count > blockStart_ + blockLength_) return false;
  }
  std::memcpy(out, block_.get() + (position_ - blockStart_), count);
  position_ += count;
  return true;
}

void DiskFileStream::KeepBlockCurrent(const uint8_t* written, int64_t count) {
  // What the stream wrote where its block lies is written into the block
  // too, so a walk that marks what it read goes on reading from it.
  const int64_t from = std::max(position_, blockStart_);
  const int64_t to = std::min(position_ + count, blockStart_ + blockLength_);
  if (from < to)
    std::memcpy(block_.get() + (from - blockStart_), written + (from - position_), to - from);
}

void DiskFileStream::Read(void* buffer, uint32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  if (Status == StreamOk && ReadFromBlock(out, count)) return;
  uint32_t done = 0;
  while (Status == StreamOk && done < count) {
    ssize_t n = pread(fd_, out + done, count - done, position_);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      position_ += n;
    } else if (n == 0) {
      Status = StreamShortRead;
      Reason = FailureOf(FailureKind::EndOfFile);
    } else if (errno != EINTR) {
      Status = StreamSystemError;
      Reason = SystemFailure(errno);
    }
  }
  if (Status != StreamOk) std::memset(buffer, 0, count);
}

void DiskFileStream::Write(const void* buffer, uint32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  if (Status == StreamOk && count > 0) unsynced_ = true;
  while (Status == StreamOk && done < count) {
    ssize_t n = pwrite(fd_, in + done, count - done, position_);
    if (n > 0) {
      KeepBlockCurrent(in + done, n);
      done += static_cast<uint32_t>(n);
      position_ += n;
      if (knownSize_ >= 0 && position_ > knownSize_) knownSize_ = position_;
    } else if (n == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) {
      Status = StreamShortWrite;
      Reason = n == 0 ? FailureOf(FailureKind::DiskFull) : SystemFailure(errno);
    } else if (errno != EINTR) {
      Status = StreamSystemError;
      Reason = SystemFailure(errno);
    }
  }
  if (Status != StreamOk) knownSize_ = -1;
}

void DiskFileStream::Seek(int32_t position) {
  if (Status != StreamOk) return;
  position_ = position < 0 ? 0 : position;
}

int32_t DiskFileStream::Position() {
  if (Status != StreamOk) return -1;
  if (position_ > INT32_MAX) {
    Status = StreamSystemError;
    Reason = SystemFailure(EFBIG);
    return -1;
  }
  return static_cast<int32_t>(position_);
}

int32_t DiskFileStream::Size() {
  if (Status != StreamOk) return -1;
  if (knownSize_ < 0) {
    struct stat info;
    if (fstat(fd_, &info) != 0 || info.st_size > INT32_MAX) {
      Status = StreamSystemError;
      Reason = SystemFailure(info.st_size > INT32_MAX ? EFBIG : errno);
      return -1;
    }
    // While the write lock is held no other program changes the size.
    if (writeLocked_) knownSize_ = info.st_size;
    return static_cast<int32_t>(info.st_size);
  }
  if (knownSize_ > INT32_MAX) {
    Status = StreamSystemError;
    Reason = SystemFailure(EFBIG);
    return -1;
  }
  return static_cast<int32_t>(knownSize_);
}

void DiskFileStream::Flush() {
  if (Status != StreamOk || !unsynced_) return;
  if (fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    Status = StreamSystemError;
    Reason = SystemFailure(errno);
  } else {
    unsynced_ = false;
  }
}

bool DiskFileStream::FlushesAll() {
  if (fd_ < 0) return false;
  if (coverage_ == Coverage::Unknown) {
    coverage_ = SyncfsCovers(fd_) ? Coverage::Whole : Coverage::EachFile;
  }
  return coverage_ == Coverage::Whole;
}

void DiskFileStream::FlushAll() {
  if (Status != StreamOk) return;
  if (!FlushesAll()) {
    Flush();
    return;
  }
  if (syncfs(fd_) != 0) {
    Status = StreamSystemError;
    Reason = SystemFailure(errno);
  } else {
    unsynced_ = false;
  }
}

void DiskFileStream::Truncate() {
  if (Status != StreamOk) return;
  // A cut at the known end changes nothing.
  if (knownSize_ >= 0 && position_ == knownSize_) return;
  unsynced_ = true;
  blockLength_ = 0;
  if (ftruncate(fd_, position_) != 0) {
    Status = StreamSystemError;
    Reason = SystemFailure(errno);
    knownSize_ = -1;
  } else if (knownSize_ >= 0) {
    knownSize_ = position_;
  }
}

void DiskFileStream::ClearError() {
  Status = StreamOk;
  Reason = FailureReason{};
}

uint32_t DiskFileStream::Access() {
  if (access_ != UnknownAccess) return access_;
  struct stat info;
  if (fd_ < 0 || fstat(fd_, &info) != 0) return DefaultFileAccess;
  access_ = static_cast<uint32_t>(info.st_mode) & 0777;
  return access_;
}

}  // namespace qf
