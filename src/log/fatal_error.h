// Run-time errors: the one path that ends the process from deep inside. The
// report names the error number, the place and, for the known classes, a
// class and a text.
#pragma once

#include <cstdint>
#include <source_location>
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

// Installs the report: out-of-memory and crash signals become run-time
// errors from here on.
void InstallFatalErrorReport();

// Writes the report to the standard output handle and ends the process with
// the number as its status.
[[noreturn]] void RunError(int number,
                           std::source_location where = std::source_location::current());

// The report's lines, each ended by CR LF: "Error number NNN in FILE, line
// N" (or " at XXXXXXXX" when location is empty), then the class line when
// the number belongs to a class.
std::string FatalErrorReport(int number, const std::string& file, uint32_t line);
std::string FatalErrorReportAt(int number, uint32_t location);

}  // namespace qf
