// Run-time errors: the one path that ends the process from deep inside. The
// report names the error number, the place and, for the known classes, a
// class and a text.
#pragma once

#include <cstdint>
#include <string>

namespace qf {

// Run-time error numbers the program raises.
inline constexpr int ErrorDiskRead = 100;
inline constexpr int ErrorDiskWrite = 101;
inline constexpr int ErrorFileNotOpen = 103;
inline constexpr int ErrorDivisionByZero = 200;
inline constexpr int ErrorHeapOverflow = 203;
inline constexpr int ErrorProtectionFault = 216;
inline constexpr int ErrorNotImplemented = 217;

// For a number outside every class (217, 1000 ...) the report's second line
// is this text + the number in decimal, so a run-time error always ends with
// a line that says so: "Runtime error 217".
inline constexpr char TerminationLineStart[] = "Runtime error ";

// Installs the report: from here on running out of memory is error 203 (the
// place unknown, " at 00000000"), a protection fault (SIGSEGV) 216 and an
// arithmetic fault (SIGFPE) 200, both reported at the faulting address cut
// to 32 bits.
void InstallFatalErrorReport();

// The place a run-time error is raised, filled in by the compiler at the call
// site like std::source_location (which clang's libstdc++ build lacks, and
// the fuzz targets are built with clang).
struct CallSite {
  static constexpr CallSite Here(const char* file = __builtin_FILE(),
                                 uint32_t line = __builtin_LINE()) {
    return CallSite{file, line};
  }
  const char* File;
  uint32_t Line;
};

// Flushes the console, writes the report for the call site with raw writes
// to the standard output handle (write errors ignored) and ends the process
// with the number as its status (the system keeps its low 8 bits: 1000
// ends with 232). Without a known call site the place reads " at 00000000".
[[noreturn]] void RunError(int number, CallSite where = CallSite::Here());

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
