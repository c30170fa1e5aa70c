#include "io/console.h"

#include <io.h>

namespace qf {

namespace {

// The device bit and the standard-output bit of the handle's information
// word: the screen, not a file, NUL or a printer that the output was
// redirected to.
constexpr short ConsoleOutputBits = 0x82;

void WriteAll(int handle, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = _write(handle, bytes, count);
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

}  // namespace

bool PlatformOnConsole() {
  static const bool onConsole = [] {
    const short info = _get_dev_info(1);
    return info != -1 && (info & ConsoleOutputBits) == ConsoleOutputBits;
  }();
  return onConsole;
}

// Lines end in CR LF, as the DOS screen needs to go back to its first
// column and as DOS text files end their lines.
const char* PlatformLineEnd() { return "\r\n"; }

void PlatformConsoleWrite(const std::string& text) { WriteStdoutRaw(text.data(), text.size()); }

// The output goes through DOS, which writes every character in the colour
// its cell of the screen already has: light grey unless a program before
// painted the screen, and nothing set here would change DOS's writes.
void ConsoleSetLightGrey() {}

void WriteConsoleLine(const std::string& text) { PlatformConsoleWrite(text + "\r\n"); }

// Nothing waits in standard output: every write goes to DOS at once.
void ConsoleProblemLine(const std::string& text) {
  const std::string line = text + "\r\n";
  WriteStderrRaw(line.data(), line.size());
}

void WriteStdoutRaw(const char* bytes, size_t count) { WriteAll(1, bytes, count); }

void WriteStderrRaw(const char* bytes, size_t count) { WriteAll(2, bytes, count); }

// Nothing is buffered: every write goes to DOS at once.
void ConsoleFlush() {}

// A DOS console shows its code page: names keep their bytes.
bool ConsoleShowsUtf8() { return false; }

}  // namespace qf
