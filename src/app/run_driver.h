// The program's main procedure.
#pragma once

#include <functional>

#include "io/factories.h"

namespace qf {

// Banner, configuration, every netmail area in turn, the leak line; returns
// the exit status of a normal run, LeftUnreadStatus when it left mail
// unread in an area (fatal errors end the process inside).
// installFileLayer installs the file factories once the configuration is
// read; test programs pass one that wraps the platform's (fault injection).
int RunMover(int argc, const char* const* argv,
             const std::function<void()>& installFileLayer = InstallPlatformFileLayer);

}  // namespace qf
