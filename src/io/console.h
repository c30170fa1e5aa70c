// The console: lines on standard output, warnings and errors on standard
// error, the running counter of a scan, the text colour, and raw writes for
// reports made while the process ends.
#pragma once

#include <cstdint>

#include <cstddef>
#include <string>

namespace qf {

// Quiet (--quiet): from now on ConsoleLine, ConsoleLineBreak, the counter
// and the colour write nothing, so a run that meets no problem prints
// nothing; problem lines and the raw writes still show. Every platform's
// console functions above ask ConsoleIsQuiet first.
void SetConsoleQuiet(bool quiet);
bool ConsoleIsQuiet();

// One line of text on standard output, through the buffered text layer.
void ConsoleLine(const std::string& text);
// An empty line break, as the scan writes after its counter.
void ConsoleLineBreak();

// The running counter: on a terminal the text rewrites the current line in
// place; elsewhere nothing is written until ConsoleCounterDone, which ends
// the counter line (writing the last text first when not on a terminal).
void ConsoleCounter(const std::string& text);
// The same for the text of the count and the suffix (a text that lives as
// long as the program): away from a terminal only the number is kept, and
// the text is made once, for the last one, instead of once per message.
void ConsoleCount(int64_t count, const char* suffix);
void ConsoleCounterDone();

// Light grey (colour 7) for everything that follows, on a terminal only.
void ConsoleSetLightGrey();

// A warning or an error: one line on standard error, quiet or not, once
// standard output has written what it holds, so that the two keep their
// order where they reach one file or terminal.
void ConsoleProblemLine(const std::string& text);

// The text and CR LF straight to the standard output handle, bypassing the
// buffered layer (works even when that layer is in an error state).
void WriteConsoleLine(const std::string& text);
// Raw bytes to the standard output handle; async-signal-safe.
void WriteStdoutRaw(const char* bytes, size_t count);
// The same to the standard error handle, for the run-time error report.
void WriteStderrRaw(const char* bytes, size_t count);
// Pushes out whatever the buffered text layer holds.
void ConsoleFlush();

// Whether the console shows UTF-8: a locale that names UTF-8 on POSIX
// systems, a console on code page 65001 on Windows. Where it does not, the
// program shows names as their bytes.
bool ConsoleShowsUtf8();

// The platform's part of the lines and the counter above: whether standard
// output is a terminal or console (not redirected), how a line ends there,
// and the write of text to standard output, at once.
bool PlatformOnConsole();
const char* PlatformLineEnd();
void PlatformConsoleWrite(const std::string& text);

}  // namespace qf
