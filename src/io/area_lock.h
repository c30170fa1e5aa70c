// One run per netmail area. A Squish or JAM base is held by the deny-write
// open of its main file; a folder of *.MSG files has no file of its own to
// open so, and gets one: AreaLockFileName inside the folder, made empty when
// missing and never removed (a removal would let a second run lock a new
// file of the same name while the first still holds the old one). Holding
// it is a deny-write open through the file layer, which each platform
// carries out with its own sharing (a record lock on byte 0 on Linux, the
// share mode of the open on Windows and DOS), so every platform folder
// that opens files provides the lock. No open waits: a lock held elsewhere
// fails at once, with FailureKind::Held. Other programs that work on *.MSG
// folders know nothing of this file and never take it.
#pragma once

#include <memory>
#include <string>

#include "io/data_stream.h"
#include "io/failure_reason.h"

namespace qf {

// Eight and three characters, so the same name serves the DOS build.
inline constexpr const char* AreaLockFileName = "quillfer.lck";

enum class AreaLockUse {
  // A run: the lock file is made when missing and held for writing, which
  // keeps every other run and dry run out.
  Moving,
  // A dry run: a lock file that is there is held for reading, which keeps
  // runs out and lets other readers in; a missing one is not made, and
  // then nothing is held.
  Reading,
};

class AreaLock {
 public:
  AreaLock() = default;
  AreaLock(const AreaLock&) = delete;
  AreaLock& operator=(const AreaLock&) = delete;

  // Takes the lock of the folder (an area's path as the configuration gives
  // it) for as long as this object lives, or until Release. False when it
  // cannot be had; Reason then says why (Held when another run holds it).
  bool Take(const std::string& folder, AreaLockUse use);
  void Release();

  FailureReason Reason;

 private:
  std::unique_ptr<DataStream> file_;  // open while the lock is held
};

}  // namespace qf
