#include "io/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qf {

namespace {

bool OnTerminal() {
  static const bool onTerminal = isatty(STDOUT_FILENO) == 1;
  return onTerminal;
}

// The counter text not yet shown (standard output is not a terminal).
std::string& PendingCounter() {
  static std::string pending;
  return pending;
}

void Put(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void ConsoleLine(const std::string& text) { Put(text + "\n"); }

void ConsoleLineBreak() { Put("\n"); }

void ConsoleCounter(const std::string& text) {
  if (OnTerminal()) {
    Put("\r" + text);
  } else {
    PendingCounter() = text;
  }
}

void ConsoleCounterDone() {
  if (OnTerminal()) {
    Put("\n");
  } else {
    Put(PendingCounter() + "\n");
    PendingCounter().clear();
  }
}

void ConsoleSetLightGrey() {
  if (OnTerminal()) Put("\x1b[0;37m");
}

void WriteConsoleLine(const std::string& text) {
  std::string line = text + "\r\n";
  WriteStdoutRaw(line.data(), line.size());
}

void WriteStdoutRaw(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void ConsoleFlush() { std::fflush(stdout); }

}  // namespace qf
