// Shared parts of the fuzz targets: a scratch folder per process, the split of
// one input into the files of a base, and the walk that reads every message
// of a base and copies it into a fresh base of the same format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/area_id.h"

namespace qf::fuzz {

// Ends the run with a report when a promise of the message bases is broken,
// so that the fuzzer keeps the input that broke it.
void Require(bool condition, const char* what);

// The folder of one input's files, in a memory file system installed on
// first use, so an input costs no system call. It is the only folder there,
// empty when made and emptied again when the object dies: an input leaves
// no memory behind, which libFuzzer would take for a leak.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const;
};

// The input as parts: before each part but the last, a 2-byte little-endian
// length (cut to what is left); the last part takes the rest.
std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t parts);
// The inverse, for writing seeds.
std::string JoinInput(const std::vector<std::string>& parts);

// Makes the missing folders of the path first.
void WriteScratchFile(const std::string& path, const std::string& bytes);
// The bytes of a scratch file; empty when it is missing.
std::string ReadScratchFile(const std::string& path);

// Bits of the first input byte of the message-base targets.
inline constexpr uint8_t KillAsYouWalk = 1;  // kill each message after copying it
inline constexpr uint8_t TouchLastRead = 2;  // read and store last-read records
inline constexpr uint8_t HeadersFirst = 4;   // load each header alone before the message
inline constexpr uint8_t AppendToArea = 8;   // save a new message into the base afterwards
// Bits 4 and 5: the format of the copies (0 the same, then *.MSG, Squish,
// JAM), as the mover copies between any two formats.
inline constexpr uint8_t CopyFormatShift = 4;

using BaseMaker = std::function<MessageBasePtr()>;

// Opens the base at areaPath (files written by the caller), walks it the way
// the mover does, reads every field and line of each message that loads,
// copies each one into a new base at copyPath and then walks both bases
// again. A message saved into the base (AppendToArea) must exist under its
// number afterwards: a destination that takes a message and loses it loses
// mail. stepBound is more steps than the files can hold messages: a walk
// that takes more is a loop.
void ExerciseBase(const BaseMaker& make, const std::string& areaPath, const std::string& copyPath,
                  uint8_t options, size_t stepBound);

}  // namespace qf::fuzz
