// The console: lines on standard output, the running counter of a scan, the
// text colour, and raw writes for reports made while the process ends.
#pragma once

#include <cstddef>
#include <string>

namespace qf {

// One line of text on standard output, through the buffered text layer.
void ConsoleLine(const std::string& text);
// An empty line break, as the scan writes after its counter.
void ConsoleLineBreak();

// The running counter: on a terminal the text rewrites the current line in
// place; elsewhere nothing is written until ConsoleCounterDone, which ends
// the counter line (writing the last text first when not on a terminal).
void ConsoleCounter(const std::string& text);
void ConsoleCounterDone();

// Light grey (colour 7) for everything that follows, on a terminal only.
void ConsoleSetLightGrey();

// The text and CR LF straight to the standard output handle, bypassing the
// buffered layer (works even when that layer is in an error state).
void WriteConsoleLine(const std::string& text);
// Raw bytes to the standard output handle; async-signal-safe.
void WriteStdoutRaw(const char* bytes, size_t count);
// Pushes out whatever the buffered text layer holds.
void ConsoleFlush();

}  // namespace qf
