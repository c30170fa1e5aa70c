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

// A console, not a file or a pipe that the output was redirected to.
bool OnConsole() {
  static const bool onConsole = [] {
    DWORD mode = 0;
    return GetConsoleMode(Output(), &mode) != 0;
  }();
  return onConsole;
}

// The counter text not yet shown (the output is redirected). It lives at
// namespace scope so that it is set up before the run begins, and gives its
// storage back when the counter line ends, so the leak figure of the run
// never counts it.
std::string pendingCounter;

// The bytes as they stand: lines end in LF on every build, so redirected
// output is the same as on the other builds, and a console shows it alike.
void Put(const std::string& text) { WriteStdoutRaw(text.data(), text.size()); }

}  // namespace

void ConsoleLine(const std::string& text) {
  if (!ConsoleIsQuiet()) Put(text + "\n");
}

void ConsoleLineBreak() {
  if (!ConsoleIsQuiet()) Put("\n");
}

void ConsoleCounter(const std::string& text) {
  if (ConsoleIsQuiet()) return;
  if (OnConsole()) {
    Put("\r" + text);
  } else {
    pendingCounter = text;
  }
}

void ConsoleCounterDone() {
  if (ConsoleIsQuiet()) return;
  if (OnConsole()) {
    Put("\n");
  } else {
    Put(pendingCounter + "\n");
    std::string().swap(pendingCounter);
  }
}

void ConsoleSetLightGrey() {
  if (OnConsole() && !ConsoleIsQuiet())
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

bool ConsoleShowsUtf8() { return OnConsole() && GetConsoleOutputCP() == CP_UTF8; }

}  // namespace qf
