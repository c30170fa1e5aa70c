#include "io/console.h"

namespace qf {

namespace {

bool quietConsole = false;

}  // namespace

void SetConsoleQuiet(bool quiet) { quietConsole = quiet; }

bool ConsoleIsQuiet() { return quietConsole; }

}  // namespace qf
