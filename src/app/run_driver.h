// The program's main procedure.
#pragma once

namespace qf {

// Banner, configuration, every netmail area in turn, the leak line; returns
// the exit status of a normal run (fatal errors end the process inside).
int RunMover(int argc, const char* const* argv);

}  // namespace qf
