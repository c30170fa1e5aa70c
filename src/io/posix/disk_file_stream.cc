#include "io/posix/disk_file_stream.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "io/file_access.h"
#include "io/posix/native_path.h"
#include "io/posix/sync_coverage.h"

namespace qf {

namespace {

// Large enough that a walk over small frames asks the system once per many
// of them, small enough to cost nothing when a stream reads only a header.
constexpr int64_t ReadBlockSize = int64_t{64} * 1024;
// Held appends are given to the system in pieces of about this size.
constexpr size_t HeldAppendLimit = size_t{1} << 20;
// Room for appended bytes past which a file is taken to go on growing (a
// base's text, not a message file): it keeps its room for the next ones.
constexpr size_t GrowingAppendRoom = size_t{64} << 10;
// Appended bytes the system is asked to start writing at once.
constexpr size_t WritebackStart = size_t{256} << 10;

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

// Unnamed files are kept open until they are named, a batch of them at a
// time: at most half of the descriptors the process may open, so that the
// bases, the log and the journal always find room.
std::atomic<int64_t> unnamedOpen{0};

int64_t UnnamedLimit() {
  static const int64_t limit = [] {
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
      return int64_t{512};
    return static_cast<int64_t>(std::min<rlim_t>(files.rlim_cur / 2, 1 << 16));
  }();
  return limit;
}

// An unnamed file is named by the link of its /proc entry: a link of the
// empty path needs a privilege on kernels before 6.10.
bool ProcNamesFiles() {
  static const bool reachable = access("/proc/self/fd", X_OK) == 0;
  return reachable;
}

}  // namespace

DiskFileStream::DiskFileStream(Unnamed, const std::string& folder) {
  Name = folder;
  Mode = ModeCreateNew;
  Status = StreamOpenError;
  if (!ProcNamesFiles()) {
    Reason = SystemFailure(ENOENT);
    return;
  }
  if (unnamedOpen.fetch_add(1) >= UnnamedLimit()) {
    unnamedOpen.fetch_sub(1);
    Reason = SystemFailure(EMFILE);
    return;
  }
  std::string native = ListedNativeFolder(folder);
  if (native.empty()) native = NativePath(folder);
  int fd;
  do {
    fd = open(native.empty() ? "." : native.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
              static_cast<mode_t>(CreatedFileAccess()));
  } while (fd == -1 && errno == EINTR);
  if (fd < 0) {
    unnamedOpen.fetch_sub(1);
    Reason = SystemFailure(errno);
    return;
  }
  fd_ = fd;
  knownSize_ = 0;
  madeHere_ = true;
  unnamed_ = true;
  Status = StreamOk;
}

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
  if (fd_ >= 0) {
    GiveHeld();
    close(fd_);
  }
  if (unnamed_) unnamedOpen.fetch_sub(1);
}

int32_t DiskFileStream::Open(const std::string& path, uint32_t mode, bool& missing) {
  uint32_t kind = AccessKind(mode);
  // The name may have been made by anyone who can write the area: a link in
  // its last component is never followed, and what the open finds is
  // checked on the open file, so nothing can be swapped in between. Non-
  // blocking only so that a FIFO in the way cannot hang the open; an
  // exclusive create finds nothing in its way.
  const bool exclusive = kind == ModeCreateNew;
  const int openFlags = OpenFlags(kind) | O_CLOEXEC | (exclusive ? 0 : O_NONBLOCK) | O_NOFOLLOW;
  int fd;
  do {
    fd = open(path.c_str(), openFlags, static_cast<mode_t>(CreatedFileAccess()));
  } while (fd == -1 && errno == EINTR);
  missing = fd < 0 && errno == ENOENT;
  if (fd < 0) {
    Reason = SystemFailure(errno);
    return NamesNoRegularFile(path) ? StreamNotRegularFile : StreamOpenError;
  }
  fd_ = fd;
  if (exclusive) {
    // The exclusive create made this regular file, empty, and nobody else
    // knows it yet: it holds what this stream writes.
    knownSize_ = 0;
    madeHere_ = true;
  } else {
    struct stat info;
    if (fstat(fd, &info) != 0) {
      Reason = SystemFailure(errno);
      return StreamOpenError;
    }
    if (!S_ISREG(info.st_mode)) return StreamNotRegularFile;
    access_ = static_cast<uint32_t>(info.st_mode) & 0777;
    // The status flags are the ones of the open: setting them again without
    // O_NONBLOCK needs no call to ask for them first.
    if (fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK) == -1) {
      Reason = SystemFailure(errno);
      return StreamOpenError;
    }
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

const uint8_t* DiskFileStream::BlockBytes(uint32_t count) {
  if (!writeLocked_ || count > ReadBlockSize / 4) return nullptr;
  if (position_ < blockStart_ || position_ + count > blockStart_ + blockLength_) {
    // The block's changes go before it is read anew.
    if (dirtyTo_ > dirtyFrom_ && !GiveHeld()) return nullptr;
    if (!block_) block_ = std::make_unique<uint8_t[]>(ReadBlockSize);
    blockLength_ = 0;
    ssize_t n = 0;
    do {
      n = pread(fd_, block_.get(), ReadBlockSize, position_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return nullptr;
    blockStart_ = position_;
    blockLength_ = n;
    if (position_ + count > blockStart_ + blockLength_) return nullptr;
  }
  return block_.get() + (position_ - blockStart_);
}

bool DiskFileStream::ReadFromBlock(uint8_t* out, uint32_t count) {
  const uint8_t* bytes = BlockBytes(count);
  if (bytes == nullptr) return false;
  std::memcpy(out, bytes, count);
  position_ += count;
  return true;
}

const uint8_t* DiskFileStream::ReadView(uint32_t count) {
  if (Status != StreamOk) return nullptr;
  // Bytes held for the end of the file are read as Read reads them.
  if (!appended_.empty() && position_ + count > appendStart_) return nullptr;
  const uint8_t* bytes = BlockBytes(count);
  if (bytes != nullptr) position_ += count;
  return bytes;
}

void DiskFileStream::KeepBlockCurrent(const uint8_t* written, int64_t count) {
  // What the stream wrote where its block lies is written into the block
  // too, so a walk that marks what it read goes on reading from it.
  const int64_t from = std::max(position_, blockStart_);
  const int64_t to = std::min(position_ + count, blockStart_ + blockLength_);
  if (from < to)
    std::memcpy(block_.get() + (from - blockStart_), written + (from - position_), to - from);
}

bool DiskFileStream::ReadFromHeld(uint8_t* out, uint32_t count) {
  if (appended_.empty() || position_ + count <= appendStart_) return false;
  const auto end = appendStart_ + static_cast<int64_t>(appended_.size());
  if (position_ >= appendStart_ && position_ + count <= end) {
    std::memcpy(out, appended_.data() + (position_ - appendStart_), count);
    position_ += count;
    return true;
  }
  // Partly held: read from the file once the held bytes are there.
  GiveHeld();
  return false;
}

bool DiskFileStream::HoldWrite(const uint8_t* in, uint32_t count) {
  if (!holding_ || knownSize_ < 0) return false;
  const int64_t end = position_ + count;
  const auto inBlock = [&] {
    return blockLength_ > 0 && position_ >= blockStart_ && end <= blockStart_ + blockLength_;
  };
  // A small write among the bytes the file has reads their block first:
  // the records a batch changes lie close together (the frames it kills).
  const int64_t onDisk = appended_.empty() ? knownSize_ : appendStart_;
  if (!inBlock() && end <= onDisk && count <= ReadBlockSize / 4) {
    const int64_t position = position_;
    uint8_t first = 0;
    if (!ReadFromBlock(&first, 1)) return false;
    position_ = position;
  }
  // Into the block (which holds only bytes the file has).
  if (inBlock()) {
    std::memcpy(block_.get() + (position_ - blockStart_), in, count);
    if (dirtyTo_ <= dirtyFrom_) {
      dirtyFrom_ = position_ - blockStart_;
      dirtyTo_ = end - blockStart_;
    } else {
      dirtyFrom_ = std::min(dirtyFrom_, position_ - blockStart_);
      dirtyTo_ = std::max(dirtyTo_, end - blockStart_);
    }
    position_ = end;
    return true;
  }
  // At the end, or within what is held there.
  if (appended_.empty()) appendStart_ = knownSize_;
  const int64_t heldEnd = appendStart_ + static_cast<int64_t>(appended_.size());
  if (position_ < appendStart_ || position_ > heldEnd ||
      static_cast<size_t>(end - appendStart_) > HeldAppendLimit) {
    return false;
  }
  if (position_ == heldEnd) {
    // The usual case, a write behind the last: one copy, no zeros first.
    // A file that goes on growing gets the whole room at once: each step of
    // growth copies what is held.
    if (appended_.size() + count > appended_.capacity() &&
        appended_.capacity() >= GrowingAppendRoom) {
      appended_.reserve(HeldAppendLimit);
    }
    appended_.append(reinterpret_cast<const char*>(in), count);
  } else {
    if (end > heldEnd) appended_.resize(static_cast<size_t>(end - appendStart_));
    std::memcpy(appended_.data() + (position_ - appendStart_), in, count);
  }
  position_ = end;
  knownSize_ = std::max(knownSize_, end);
  return true;
}

bool DiskFileStream::WriteAt(const ::iovec* parts, int count, int64_t at) {
  struct iovec left[2];
  std::copy(parts, parts + count, left);
  int first = 0;
  while (Status == StreamOk && first < count) {
    ssize_t n = pwritev(fd_, left + first, count - first, at);
    if (n > 0) {
      at += n;
      for (; first < count && static_cast<size_t>(n) >= left[first].iov_len; ++first) {
        n -= static_cast<ssize_t>(left[first].iov_len);
      }
      if (first < count) {
        left[first].iov_base = static_cast<uint8_t*>(left[first].iov_base) + n;
        left[first].iov_len -= static_cast<size_t>(n);
      }
    } else if (n == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) {
      Status = StreamShortWrite;
      Reason = n == 0 ? FailureOf(FailureKind::DiskFull) : SystemFailure(errno);
    } else if (errno != EINTR) {
      Status = StreamSystemError;
      Reason = SystemFailure(errno);
    }
  }
  return Status == StreamOk;
}

void DiskFileStream::KeepAppendedInBlock() {
  const auto size = static_cast<int64_t>(appended_.size());
  if (size > ReadBlockSize) return;
  if (!block_) block_ = std::make_unique<uint8_t[]>(ReadBlockSize);
  if (blockLength_ == 0 || blockStart_ + blockLength_ != appendStart_ ||
      blockLength_ + size > ReadBlockSize) {
    blockStart_ = appendStart_;
    blockLength_ = 0;
  }
  std::memcpy(block_.get() + blockLength_, appended_.data(), appended_.size());
  blockLength_ += size;
}

// A large run of appended bytes starts on its way to the disk as it is
// given to the system: the commit's sync then waits for what is left, while
// the run has gone on with the next messages. Only a hint: the sync still
// decides what is on disk.
void DiskFileStream::StartWriteback(int64_t from, int64_t length) {
#if defined(__linux__)
  sync_file_range(fd_, from, length, SYNC_FILE_RANGE_WRITE);
#else
  (void)from;
  (void)length;
#endif
}

bool DiskFileStream::GiveHeld() {
  struct iovec parts[2];
  int count = 0;
  int64_t at = 0;
  const bool dirty = dirtyTo_ > dirtyFrom_;
  if (dirty) {
    at = blockStart_ + dirtyFrom_;
    // Up to the end of the block when the appends follow it: one call.
    const bool joined = !appended_.empty() && blockStart_ + blockLength_ == appendStart_;
    parts[count++] = {block_.get() + dirtyFrom_,
                      static_cast<size_t>((joined ? blockLength_ : dirtyTo_) - dirtyFrom_)};
    dirtyFrom_ = dirtyTo_ = 0;
    if (!joined && !WriteAt(parts, count, at)) {
      knownSize_ = -1;
      appended_.clear();
      return false;
    }
    if (!joined) count = 0;
  }
  if (!appended_.empty()) {
    if (count == 0) at = appendStart_;
    parts[count++] = {appended_.data(), appended_.size()};
  }
  const bool written = count == 0 || WriteAt(parts, count, at);
  if (written && appended_.size() >= WritebackStart) {
    StartWriteback(appendStart_, static_cast<int64_t>(appended_.size()));
  }
  // Only under a write lock is anything read back from the block; a file
  // made here gives its buffer back, since many such files stay open, unless
  // it is one that goes on growing (few are).
  if (written && !appended_.empty() && writeLocked_) KeepAppendedInBlock();
  if (writeLocked_ || appended_.capacity() >= GrowingAppendRoom) {
    appended_.clear();
  } else {
    std::string().swap(appended_);
  }
  if (!written) {
    knownSize_ = -1;
    lostStatus_ = Status;
    lostReason_ = Reason;
  }
  return written;
}

bool DiskFileStream::ReportLost() {
  if (lostStatus_ == StreamOk) return false;
  if (Status == StreamOk) {
    Status = lostStatus_;
    Reason = lostReason_;
  }
  lostStatus_ = StreamOk;
  return true;
}

void DiskFileStream::HoldWrites() { holding_ = writeLocked_ || madeHere_; }

void DiskFileStream::WriteHeld() {
  if (Status == StreamOk) GiveHeld();
  ReportLost();
}

void DiskFileStream::Read(void* buffer, uint32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  if (Status == StreamOk && ReadFromHeld(out, count)) return;
  if (Status == StreamOk && ReadFromBlock(out, count)) return;
  // A read of the file itself sees what is held.
  if (Status == StreamOk && dirtyTo_ > dirtyFrom_) GiveHeld();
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
  if (Status == StreamOk && HoldWrite(in, count)) return;
  // Written after what is held, in the order of the writes; at the end of
  // the file, where the held bytes reached their limit, the write starts
  // the next run of held bytes.
  if (Status == StreamOk && (holding_ && !GiveHeld())) return;
  if (Status == StreamOk && holding_ && HoldWrite(in, count)) return;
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
  if (ReportLost() || Status != StreamOk || !unsynced_) return;
  // A give that fails here is seen here.
  if (!GiveHeld()) {
    ReportLost();
    return;
  }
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
  if (ReportLost() || Status != StreamOk) return;
  if (!GiveHeld()) {
    ReportLost();
    return;
  }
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
  if (Status != StreamOk || !GiveHeld()) return;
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

bool DiskFileStream::GiveName(const std::string& name) {
  if (!unnamed_ || Status != StreamOk || !GiveHeld()) return false;
  int savedErrno = errno;
  // A listed name is taken when either spelling is there; a mapped one
  // finds its file in any spelling, and the link then finds it taken.
  const std::string listed = ListedNativePath(name);
  const std::string target = listed.empty() ? NativePath(name) : listed;
  const bool taken = UpperCaseSpellingTaken(listed);
  char source[32];
  std::snprintf(source, sizeof source, "/proc/self/fd/%d", fd_);
  const bool named = !taken && !target.empty() &&
                     linkat(AT_FDCWD, source, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
  errno = savedErrno;
  if (!named) return false;
  unnamed_ = false;
  unnamedOpen.fetch_sub(1);
  Name = name;
  return true;
}

uint32_t DiskFileStream::Access() {
  if (access_ != UnknownAccess) return access_;
  struct stat info;
  if (fd_ < 0 || fstat(fd_, &info) != 0) return DefaultFileAccess;
  access_ = static_cast<uint32_t>(info.st_mode) & 0777;
  return access_;
}

}  // namespace qf
