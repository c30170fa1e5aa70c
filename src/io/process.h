// The process: its end, the heap figure of the leak line, the hooks that
// turn crashes into run-time error reports, and the start of another
// program.
#pragma once

#include <cstdint>
#include <string>

namespace qf {

// Flushes the console and ends the process with the status.
[[noreturn]] void ExitProcess(int status);

// The system's number of this process: no other running process has it.
// Tests may set the number a run takes, to see what a number that the
// folders' files share does; 0 gives the system's number back.
int64_t ProcessId();
void SetProcessIdForTests(int64_t id);
// The system's own answer, from the platform part.
int64_t PlatformProcessId();

// Bytes that the program's own allocations (new) hold now; the C library's
// buffers of its own are not counted.
int64_t HeapBytesInUse();

// Called, from a signal handler, with the run-time error number (216 for a
// protection fault, 200 for an arithmetic fault) and the faulting address.
// It must be async-signal-safe and must not return.
using CrashHandler = void (*)(int errorNumber, uintptr_t location);
void InstallCrashHandler(CrashHandler handler);

// True where the report of a run-time error names the source file and line
// of the error; false where it gives the code address alone, in the form of
// ErrorLocationOf (DOS).
bool ReportsErrorSourceLines();
// A code address as the report of a run-time error writes its location.
uint32_t ErrorLocationOf(uintptr_t address);

// How a program that RunCommand started ended.
struct CommandOutcome {
  bool Started = false;   // false: it could not be started, Problem says why
  bool TimedOut = false;  // it ran past the time limit and was ended
  int ExitStatus = -1;    // when it ended by itself: 0 for success
  std::string Output;     // its standard output and error together, at most MaxCommandOutput
  std::string Problem;    // the system's reason when it could not be started
};

inline constexpr size_t MaxCommandOutput = 65536;

// Starts the program the first word of command names (words are runs of
// bytes other than blanks; the rest are its arguments, passed as they are:
// no shell, so no quoting, variables or redirection), in this process's
// folder and environment, with input on its standard input. Waits until it
// ends, at most timeLimitMs milliseconds: a program still running then is
// ended, with what it started. Nothing of the program reaches this process
// but its output and its end. The Linux and Windows builds start it
// themselves (fork and exec; CreateProcess, where the command text is the
// program's command line); the DOS build runs it with the C library's spawn and waits for
// its end: DOS runs one program at a time, so the limit does not hold there.
CommandOutcome RunCommand(const std::string& command, const std::string& input,
                          int32_t timeLimitMs);

}  // namespace qf
