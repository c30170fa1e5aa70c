#include "io/console.h"

#include "io/win32/windows_api.h"

namespace qf {

namespace {

HANDLE Output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

void WriteAll(HANDLE handle, const char* bytes, size_t count) {
  while (count > 0) {
    DWORD step = count > 0x10000 ? 0x10000 : static_cast<DWORD>(count);
    DWORD written = 0;
    if (WriteFile(handle, bytes, step, &written, nullptr) == 0 || written == 0) return;
    bytes += written;
    count -= written;
  }
}

}  // namespace

// A console, not a file or a pipe that the output was redirected to.
bool PlatformOnConsole() {
  static const bool onConsole = [] {
    DWORD mode = 0;
    return GetConsoleMode(Output(), &mode) != 0;
  }();
  return onConsole;
}

// Lines end in LF on every build but DOS, so redirected output is the same
// as on the other builds, and a console shows it alike.
const char* PlatformLineEnd() { return "\n"; }

// The bytes as they stand.
void PlatformConsoleWrite(const std::string& text) { WriteStdoutRaw(text.data(), text.size()); }

void ConsoleSetLightGrey() {
  if (PlatformOnConsole() && !ConsoleIsQuiet())
    SetConsoleTextAttribute(Output(), FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
}

void WriteConsoleLine(const std::string& text) {
  std::string line = text + "\r\n";
  WriteStdoutRaw(line.data(), line.size());
}

// Nothing waits in standard output: every write goes to its handle at once.
void ConsoleProblemLine(const std::string& text) {
  const std::string line = text + "\n";
  WriteStderrRaw(line.data(), line.size());
}

void WriteStdoutRaw(const char* bytes, size_t count) { WriteAll(Output(), bytes, count); }

void WriteStderrRaw(const char* bytes, size_t count) {
  WriteAll(GetStdHandle(STD_ERROR_HANDLE), bytes, count);
}

// Nothing is buffered: every write goes to the handle at once.
void ConsoleFlush() {}

bool ConsoleShowsUtf8() { return PlatformOnConsole() && GetConsoleOutputCP() == CP_UTF8; }

}  // namespace qf
