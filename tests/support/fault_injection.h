// A file layer that fails on purpose: it wraps the streams of the installed
// factories and makes one chosen operation fail the way the disk stream
// fails (Status set and kept until ClearError), lets a disk fill up after a
// number of written bytes, kills the process at a chosen write or right
// after a chosen open of a file (a creation among them), or loses
// the power there: every file then goes back to what it held when it was
// last flushed (FlushAll and SyncFolder count for every file), before the
// process is killed. Names, creations, renames and removals of files count
// as on disk at once. With SyncEachFile the layer stands for a file system
// that no single sync covers (FUSE, a network file system): FlushesAll
// answers false and FlushAll and SyncFolder put no file's bytes on disk,
// only a flush of the file itself does. With NoUnnamedFiles the layer makes
// no file without a name, so that copies take hidden names as on Windows,
// DOS and FUSE. A file made unnamed is lost with
// the power unless named; named before its bytes were on disk, it is
// empty after the loss. Programs run the mover over it to see that no
// failure loses or damages mail.
#pragma once

#include <cstdint>
#include <string>

namespace qf::test {

// Kinds of stream operation that the failure count covers.
inline constexpr uint32_t FaultOpen = 0x01;
inline constexpr uint32_t FaultRead = 0x02;
inline constexpr uint32_t FaultWrite = 0x04;
inline constexpr uint32_t FaultSeek = 0x08;
inline constexpr uint32_t FaultTruncate = 0x10;
inline constexpr uint32_t FaultFlush = 0x20;
inline constexpr uint32_t FaultPosition = 0x40;
inline constexpr uint32_t FaultSize = 0x80;
inline constexpr uint32_t FaultAllOps = 0xFF;

struct FaultPlan {
  uint32_t Ops = FaultAllOps;   // the kinds that are counted
  uint64_t FailAt = 0;          // the FailAt-th counted operation fails; 0: none
  int64_t FullAfter = -1;       // bytes the files may still grow by; -1: no limit
  uint64_t KillAt = 0;          // SIGKILL before the KillAt-th write; 0: never
  uint64_t KillAfterOpen = 0;   // SIGKILL once the KillAfterOpen-th open is done; 0: never
  uint64_t PowerLossAt = 0;     // power lost before the PowerLossAt-th write; 0: never
  bool SyncEachFile = false;    // no single sync covers the files
  bool NoUnnamedFiles = false;  // no file is made without a name, as on Windows and DOS
};

// Parses "write,flush" (names: open, read, write, seek, truncate, flush,
// position, size, all); false on an unknown name.
bool ParseFaultOps(const std::string& names, uint32_t& ops);

// Wraps the factories installed now: disk streams go through the plan,
// memory streams and folder searches stay as they are.
void InstallFaultInjection(const FaultPlan& plan);

// Counts of the run so far: counted operations, writes, opens of files,
// and the bytes by which the files grew.
uint64_t CountedOperations();
uint64_t WriteOperations();
uint64_t OpenOperations();
uint64_t WrittenBytes();
// What the injected failure was ("write #12 on netmail\3.msg"), or "" when
// none happened (yet).
std::string InjectedFault();

}  // namespace qf::test
