#include "io/console.h"

namespace qf {

namespace {

bool quietConsole = false;

// The counter text not yet shown (the output is redirected). It lives at
// namespace scope so that it is set up before the run begins, and gives its
// storage back when the counter line ends, so the leak figure of the run
// never counts it.
std::string pendingCounter;

}  // namespace

void SetConsoleQuiet(bool quiet) { quietConsole = quiet; }

bool ConsoleIsQuiet() { return quietConsole; }

void ConsoleLine(const std::string& text) {
  if (!ConsoleIsQuiet()) PlatformConsoleWrite(text + PlatformLineEnd());
}

void ConsoleLineBreak() {
  if (!ConsoleIsQuiet()) PlatformConsoleWrite(PlatformLineEnd());
}

void ConsoleCounter(const std::string& text) {
  if (ConsoleIsQuiet()) return;
  if (PlatformOnConsole()) {
    PlatformConsoleWrite("\r" + text);
  } else {
    pendingCounter = text;
  }
}

void ConsoleCounterDone() {
  if (ConsoleIsQuiet()) return;
  if (PlatformOnConsole()) {
    PlatformConsoleWrite(PlatformLineEnd());
  } else {
    PlatformConsoleWrite(pendingCounter + PlatformLineEnd());
    std::string().swap(pendingCounter);
  }
}

}  // namespace qf
