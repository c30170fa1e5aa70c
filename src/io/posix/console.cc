#include "io/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qf {

namespace {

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

bool PlatformOnConsole() {
  static const bool onTerminal = isatty(STDOUT_FILENO) == 1;
  return onTerminal;
}

const char* PlatformLineEnd() { return "\n"; }

void PlatformConsoleWrite(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void ConsoleSetLightGrey() {
  if (PlatformOnConsole() && !ConsoleIsQuiet()) PlatformConsoleWrite("\x1b[0;37m");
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
