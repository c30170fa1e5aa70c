// Byte streams over files and memory. Failures are values: the first one is
// kept in Status until ClearError, and a failed stream reads zeros and
// ignores writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/failure_reason.h"

namespace qf {

// Status codes of a disk file stream.
inline constexpr int32_t StreamOk = 0;
inline constexpr int32_t StreamSystemError = -1;  // a call on the open file failed
inline constexpr int32_t StreamOpenError = -2;    // opening or creating failed
inline constexpr int32_t StreamShortRead = -3;    // fewer bytes than asked (end of file)
inline constexpr int32_t StreamShortWrite = -4;   // fewer bytes stored than asked (disk full)
// Our addition: the name is a symbolic link or no regular file, and nothing
// was opened (see io/refused_file.h).
inline constexpr int32_t StreamNotRegularFile = -5;

// Open mode words: the low byte is the access kind, the high byte the sharing.
inline constexpr uint32_t ModeCreate = 0x0001;     // make or cut to 0; read and write
inline constexpr uint32_t ModeReadWrite = 0x0002;  // existing file
inline constexpr uint32_t ModeRead = 0x0004;       // existing file, read only
inline constexpr uint32_t ModeWrite = 0x0008;      // existing file, write only
// Our addition to the access kinds: make a file that must not exist yet
// (never cuts what another program just wrote); read and write.
inline constexpr uint32_t ModeCreateNew = 0x0010;
inline constexpr uint32_t ShareDenyAll = 0x1000;    // treated as deny write
inline constexpr uint32_t ShareDenyWrite = 0x2000;  // no other opener may write
inline constexpr uint32_t ShareDenyNone = 0x4000;   // others may read and write
// Our addition, beside the mode word: the caller listed the folder and knows
// the file's name there to be the last component in lower case (a file it
// found so, or a new name that no listed file has in any spelling). A
// platform that finds names regardless of case then takes that spelling
// without trying others; where nothing has that name it looks the name up
// as usual, so a file renamed since the listing is still found.
inline constexpr uint32_t ModeListedName = 0x10000;

// The access kind of a mode word (its low byte).
inline uint32_t AccessKind(uint32_t mode) { return mode & 0xFF; }
// True for the access kinds a stream can be opened with.
bool IsFileAccessKind(uint32_t mode);
// True when the sharing byte keeps other deny-write openers out.
bool DeniesWrite(uint32_t mode);

// Bytes moved per step of CopyFrom.
inline constexpr uint32_t CopyStepSize = 1024;

class DataStream {
 public:
  DataStream() = default;
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;
  virtual ~DataStream();

  // Copies count bytes from the source's position to this stream's position,
  // CopyStepSize bytes at a time; errors stay in the two Status fields.
  virtual void CopyFrom(DataStream& source, uint32_t count);
  virtual void Read(void* buffer, uint32_t count) = 0;
  virtual void Write(const void* buffer, uint32_t count) = 0;
  virtual void Seek(int32_t position) = 0;
  virtual int32_t Position() = 0;
  virtual int32_t Size() = 0;
  virtual void Flush() = 0;
  // Our additions: FlushAll puts on disk every file written on the file
  // system that holds this stream's file, names and removals included, so
  // that a batch of many files costs one wait for the disk, when FlushesAll
  // says the platform can; otherwise it flushes this file alone (the
  // default), and a caller flushes each of its files itself.
  virtual bool FlushesAll();
  virtual void FlushAll();
  // Our addition: from now on the stream may hold its writes in memory and
  // give them to the system together (a batch of records in one call),
  // at the latest when it is flushed, cut, destroyed, or read where the
  // held bytes lie; reads see them at once. A write error then shows in
  // Status when the held bytes are given, and once more at the next
  // WriteHeld, Flush or FlushAll when Status was cleared in between: those
  // bytes are lost. A stream that cannot do so writes at once, as before
  // (the default).
  virtual void HoldWrites();
  // Gives the held writes to the system now, without a sync, so that a
  // caller sees a write error where it wrote; nothing to do by default.
  virtual void WriteHeld();
  virtual void Truncate() = 0;  // the stream ends at the current position
  virtual void ClearError() = 0;
  // The permission bits of the open file (io/file_access.h);
  // DefaultFileAccess for a stream that keeps none.
  virtual uint32_t Access();
  // The bytes from position on that the stream holds in memory as one
  // piece, count of them, so that a reader looking for a byte need not copy
  // them out first; nullptr (and count 0) when it holds none there, as a
  // file stream does.
  virtual const char* HeldBytes(int32_t position, uint32_t& count);
  // Our addition: the next count bytes from the position as the stream
  // holds them in its own memory, with the position moved behind them, so
  // that a reader of a few bytes of a record need not copy them out. The
  // bytes stay valid until the next call on the stream. nullptr, with the
  // position where it was, where the stream cannot give them so (the
  // default): the caller then reads them with Read.
  virtual const uint8_t* ReadView(uint32_t /*count*/) { return nullptr; }
  // Our addition: a stream of a file made without a name in its folder
  // (CreateUnnamedFile in io/file_system.h) gives it the name, the only
  // one it gets; false, with the file still unnamed, when a file has the
  // name or the system refused. False for every other stream (the default).
  virtual bool GiveName(const std::string& name);

  int32_t Status = StreamOk;
  // Why the call that set Status failed, as the system said when it failed;
  // None while Status is StreamOk. ClearError clears it with Status.
  FailureReason Reason;
  uint32_t Mode = 0;
  std::string Name;
};

}  // namespace qf
