// The process: its end, the heap figure of the leak line, and the hooks that
// turn crashes into run-time error reports.
#pragma once

#include <cstdint>

namespace qf {

// Flushes the console and ends the process with the status.
[[noreturn]] void ExitProcess(int status);

// The system's number of this process: no other running process has it.
int64_t ProcessId();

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

}  // namespace qf
