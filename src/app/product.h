// The names the program shows of itself.
#pragma once

namespace qf {

// Banner and tag of the "started" line; the middle word names the platform
// of this build.
inline constexpr const char* ProductLine = "Quillfer/LNX 1.07";
// Tag of every other log line of the mover.
inline constexpr const char* ProgramTag = "QF 1.07";

}  // namespace qf
