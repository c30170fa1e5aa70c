#include "io/console.h"

#include <charconv>
#include <chrono>

namespace qf {

namespace {

bool quietConsole = false;

// The counter text not yet shown (the output is redirected). It lives at
// namespace scope so that it is set up before the run begins, and gives its
// storage back when the counter line ends, so the leak figure of the run
// never counts it.
std::string pendingCounter;
// A count given to ConsoleCount and not shown yet (-1: none; the text above
// is the one to show), with its suffix.
int64_t pendingCount = -1;
const char* pendingSuffix = "";
// When a terminal was last shown a count: it is shown a new one at most
// every ShowEvery, as fast as anyone reads it. A write for every message
// cost more than the message's own work (a scan of 100,000 took 0.44 s on
// a terminal against 0.02 s redirected).
constexpr std::chrono::milliseconds ShowEvery{50};
bool countShown = false;
std::chrono::steady_clock::time_point countShownAt;

std::string CountText(int64_t count, const char* suffix) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, count).ptr;
  std::string text(digits, static_cast<size_t>(end - digits));
  text += suffix;
  return text;
}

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
    pendingCount = -1;
    PlatformConsoleWrite("\r" + text);
  } else {
    pendingCounter = text;
    pendingCount = -1;
  }
}

void ConsoleCount(int64_t count, const char* suffix) {
  if (ConsoleIsQuiet()) return;
  pendingCount = count;
  pendingSuffix = suffix;
  if (!PlatformOnConsole()) return;
  const auto now = std::chrono::steady_clock::now();
  if (countShown && now - countShownAt < ShowEvery) return;
  countShown = true;
  countShownAt = now;
  pendingCount = -1;
  PlatformConsoleWrite("\r" + CountText(count, suffix));
}

void ConsoleCounterDone() {
  if (ConsoleIsQuiet()) return;
  if (PlatformOnConsole()) {
    // The last count, when it came too soon after the one shown.
    const std::string last = pendingCount >= 0 ? "\r" + CountText(pendingCount, pendingSuffix) : "";
    pendingCount = -1;
    countShown = false;
    PlatformConsoleWrite(last + PlatformLineEnd());
  } else {
    if (pendingCount >= 0) pendingCounter = CountText(pendingCount, pendingSuffix);
    pendingCount = -1;
    PlatformConsoleWrite(pendingCounter + PlatformLineEnd());
    std::string().swap(pendingCounter);
  }
}

}  // namespace qf
