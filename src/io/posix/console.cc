#include "io/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qf {

namespace {

bool OnTerminal() {
  static const bool onTerminal = isatty(STDOUT_FILENO) == 1;
  return onTerminal;
}

// The counter text not yet shown (standard output is not a terminal). It
// lives at namespace scope so that it is set up before the run begins, and
// gives its storage back when the counter line ends, so the leak figure of
// the run never counts it.
std::string pendingCounter;

void Put(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

}  // namespace

void ConsoleLine(const std::string& text) {
  if (!ConsoleIsQuiet()) Put(text + "\n");
}

void ConsoleLineBreak() {
  if (!ConsoleIsQuiet()) Put("\n");
}

void ConsoleCounter(const std::string& text) {
  if (ConsoleIsQuiet()) return;
  if (OnTerminal()) {
    Put("\r" + text);
  } else {
    pendingCounter = text;
  }
}

void ConsoleCounterDone() {
  if (ConsoleIsQuiet()) return;
  if (OnTerminal()) {
    Put("\n");
  } else {
    Put(pendingCounter + "\n");
    std::string().swap(pendingCounter);
  }
}

void ConsoleSetLightGrey() {
  if (OnTerminal() && !ConsoleIsQuiet()) Put("\x1b[0;37m");
}

void ConsoleProblemLine(const std::string& text) {
  std::fflush(stdout);
  const std::string line = text + "\n";
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

void WriteConsoleLine(const std::string& text) {
  std::string line = text + "\r\n";
  WriteStdoutRaw(line.data(), line.size());
}

void WriteStdoutRaw(const char* bytes, size_t count) { WriteAll(STDOUT_FILENO, bytes, count); }

void WriteStderrRaw(const char* bytes, size_t count) { WriteAll(STDERR_FILENO, bytes, count); }

void ConsoleFlush() { std::fflush(stdout); }

// The locale's charset is the one the first of LC_ALL, LC_CTYPE and LANG
// that is set names ("ru_RU.UTF-8", "C.utf8"); the C library's own locale
// is never switched on, so nothing else of the program changes with it.
bool ConsoleShowsUtf8() {
  static const bool utf8 = [] {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value == nullptr || *value == '\0') continue;
      std::string_view name(value);
      const size_t dot = name.find('.');
      if (dot == std::string_view::npos) return false;
      std::string charset;
      for (char c : name.substr(dot + 1, name.find('@', dot) - dot - 1)) {
        if (c != '-') charset += static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
      }
      return charset == "UTF8";
    }
    return false;
  }();
  return utf8;
}

}  // namespace qf
