#include "io/console.h"

#include <io.h>

namespace qf {

namespace {

// The device bit and the standard-output bit of the handle's information
// word: the screen, not a file, NUL or a printer that the output was
// redirected to.
constexpr short ConsoleOutputBits = 0x82;

bool OnConsole() {
  static const bool onConsole = [] {
    const short info = _get_dev_info(1);
    return info != -1 && (info & ConsoleOutputBits) == ConsoleOutputBits;
  }();
  return onConsole;
}

// The counter text not yet shown (the output is redirected). It lives at
// namespace scope so that it is set up before the run begins, and gives its
// storage back when the counter line ends, so the leak figure of the run
// never counts it.
std::string pendingCounter;

void Put(const std::string& text) { WriteStdoutRaw(text.data(), text.size()); }

}  // namespace

// Lines end in CR LF, as the DOS screen needs to return to its first column
// and as DOS text files end their lines.
void ConsoleLine(const std::string& text) { Put(text + "\r\n"); }

void ConsoleLineBreak() { Put("\r\n"); }

void ConsoleCounter(const std::string& text) {
  if (OnConsole()) {
    Put("\r" + text);
  } else {
    pendingCounter = text;
  }
}

void ConsoleCounterDone() {
  if (OnConsole()) {
    Put("\r\n");
  } else {
    Put(pendingCounter + "\r\n");
    std::string().swap(pendingCounter);
  }
}

// The output goes through DOS, which writes every character in the colour
// its cell of the screen already has: light grey, unless a program before
// painted the screen, and nothing here can change that for DOS's writes.
void ConsoleSetLightGrey() {}

void WriteConsoleLine(const std::string& text) { Put(text + "\r\n"); }

void WriteStdoutRaw(const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = _write(1, bytes, count);
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

// Nothing is buffered: every write goes to DOS at once.
void ConsoleFlush() {}

}  // namespace qf
