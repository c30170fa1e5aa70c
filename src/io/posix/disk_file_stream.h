// A byte stream over a file of this system. Writes go to the system at once;
// the stream keeps its position and, while it holds a write lock, the file's
// size and the block it read last.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "io/data_stream.h"

namespace qf {

class DiskFileStream : public DataStream {
 public:
  // The mode's access kind must be one of the listed ones (see
  // IsFileAccessKind); a failed open leaves Status at StreamOpenError, or at
  // StreamNotRegularFile when the name is a symbolic link or no regular
  // file (never followed nor opened as one). A created file gets the bits
  // of CreatedFileAccess, less the umask. A
  // deny-write sharing byte takes a record lock on the file's first byte
  // (a write lock when opened for writing, a read lock otherwise), which
  // other deny-write openers, in this process or another, cannot get while
  // the stream lives; when the lock is held elsewhere the open fails. With
  // ModeListedName the name's lower-case spelling is opened without trying
  // others, and the name is looked up only when nothing has that spelling.
  DiskFileStream(const std::string& name, uint32_t mode);
  // A file without a name in the folder (O_TMPFILE), for reading and
  // writing, that GiveName links into it; gone when the stream is destroyed
  // unnamed. Status is StreamOpenError where the file system cannot make
  // one, or where /proc, through which it is named, is not mounted.
  struct Unnamed {};
  DiskFileStream(Unnamed, const std::string& folder);
  ~DiskFileStream() override;

  void Read(void* buffer, uint32_t count) override;
  // Served from the block read last, as a small Read is (a view of bytes
  // the stream holds written past the file's end is none).
  const uint8_t* ReadView(uint32_t count) override;
  void Write(const void* buffer, uint32_t count) override;
  void Seek(int32_t position) override;
  int32_t Position() override;
  int32_t Size() override;
  // Asks the system to put the bytes written since the last flush on the
  // disk (nothing to do when there are none); a failure sets
  // StreamSystemError.
  void Flush() override;
  // One syncfs for the whole file system where that covers it (see
  // io/posix/sync_coverage.h), else a flush of this file; a failure sets
  // StreamSystemError.
  bool FlushesAll() override;
  void FlushAll() override;
  // Only while the stream holds a write lock or made the file (the size is
  // its own): writes into the block read last change the block, writes at
  // the end go into a buffer of up to HeldAppendLimit bytes; each is given
  // with one call. Held bytes that a give lost (Status set there) make the
  // next WriteHeld, Flush or FlushAll fail as well, with the error of that
  // give, also when Status was cleared in between: a caller that holds the
  // writes of many records learns there that not all reached the system.
  void HoldWrites() override;
  void WriteHeld() override;
  void Truncate() override;
  void ClearError() override;
  // Asked of the system once: every copy of a base's messages asks it.
  uint32_t Access() override;
  // Links an unnamed file under the name, as RenameListedFileNoReplace
  // names a new file: never over a file of the name in its lower- or
  // upper-case spelling.
  bool GiveName(const std::string& name) override;

 private:
  // The Status the open leaves; missing tells that nothing has the name.
  int32_t Open(const std::string& path, uint32_t mode, bool& missing);

  int fd_ = -1;
  // Writes or truncations not yet flushed: loads flush their files too, and
  // a sync of a file that did not change would only cost time.
  bool unsynced_ = false;
  // Whether one syncfs covers the file's file system, asked once.
  enum class Coverage { Unknown, Whole, EachFile };
  Coverage coverage_ = Coverage::Unknown;
  static constexpr uint32_t UnknownAccess = 0xFFFFFFFF;
  uint32_t access_ = UnknownAccess;
  // The stream keeps its own position and reads and writes at it, so that
  // a seek costs no call of the system.
  int64_t position_ = 0;
  // Held with a write lock, or for a file the stream made exclusively, the
  // size is known from the last look and the stream's own writes; -1 when
  // it must be asked.
  bool writeLocked_ = false;
  int64_t knownSize_ = -1;
  // The stream made the file (exclusively, or unnamed): its writes may be
  // held as under a write lock, though nothing is read back from a block.
  bool madeHere_ = false;
  bool unnamed_ = false;
  // Held with a write lock, a small read is served from the block read last
  // (one call of the system for many frames of a walk); the stream's own
  // writes go into it as well, its truncations drop it.
  bool ReadFromBlock(uint8_t* out, uint32_t count);
  // The count bytes at the position in the block, read anew when they are
  // not in it; nullptr when they cannot be served from a block.
  const uint8_t* BlockBytes(uint32_t count);
  void KeepBlockCurrent(const uint8_t* written, int64_t count);
  std::unique_ptr<uint8_t[]> block_;
  int64_t blockStart_ = 0;
  int64_t blockLength_ = 0;

  // Held writes (HoldWrites): the part of the block that they changed, and
  // the bytes written at the end of the file from appendStart_ on.
  bool HoldWrite(const uint8_t* in, uint32_t count);
  bool ReadFromHeld(uint8_t* out, uint32_t count);
  // Gives the held bytes to the system, the block's changes and the
  // appends behind them in one call; false (Status set) when it failed.
  // Appends written stay in the block, where the next record's link to
  // them is read and written.
  bool GiveHeld();
  void StartWriteback(int64_t from, int64_t length);
  bool WriteAt(const ::iovec* parts, int count, int64_t at);
  void KeepAppendedInBlock();
  // Sets Status to the failure of a give that lost held bytes since the
  // last report, when it is clear; true when there was one.
  bool ReportLost();
  bool holding_ = false;
  int32_t lostStatus_ = StreamOk;
  FailureReason lostReason_;
  int64_t dirtyFrom_ = 0;  // within the block
  int64_t dirtyTo_ = 0;
  std::string appended_;
  int64_t appendStart_ = 0;
};

}  // namespace qf
