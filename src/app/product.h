// The names the program shows of itself.
#pragma once

namespace qf {

// Platform word of this build.
inline constexpr const char* PlatformWord = "LNX";
// Banner and tag of the "started" line.
inline constexpr const char* ProductLine = "Quillfer/LNX 1.07";
// Tag of every other log line of the mover.
inline constexpr const char* ProgramTag = "QF 1.07";

}  // namespace qf
