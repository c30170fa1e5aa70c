// The report of a run-time error (io/run_error.h raises them): the error
// number, the place and, for the known classes, a class and a text.
#pragma once

#include <cstdint>
#include <string>

#include "io/run_error.h"

namespace qf {

// For a number outside every class (217, 1000 ...) the report's second line
// is this text + the number in decimal, so a run-time error always ends with
// a line that says so: "Runtime error 217".
inline constexpr char TerminationLineStart[] = "Runtime error ";

// Installs the report: from here on RunError flushes the console and writes
// the report for its call site with raw writes to the standard error handle
// (write errors ignored; without a known call site the place reads
// " at 00000000"); running out of memory is error 203 (the place unknown),
// a protection fault 216 and an arithmetic fault 200, both reported at the
// faulting address cut to 32 bits.
void InstallFatalErrorReport();

// The bytes of the report, each line ended by CR LF: "Error number " + the
// number (16 bits) zero-filled to 3 digits + " in " + file + ", line " + the
// line with its thousands grouped by "," (1,234); or, for FatalErrorReportAt,
// " at " + the location as 8 upper-case hex digits. Then the class text and
// the error text ("I/O ERROR: Disk read error."; "Unknown Error." for a class
// member without its own text), or the termination line for a number outside
// every class. file is cut to 255 bytes.
std::string FatalErrorReport(int number, const std::string& file, uint32_t line);
std::string FatalErrorReportAt(int number, uint32_t location);

}  // namespace qf
