// Run-time errors: the one path that ends the process from deep inside. Any
// floor may raise one; the report that prints it is installed from above
// (see log/fatal_error.h), so this header needs nothing but the process.
#pragma once

#include <cstdint>

namespace qf {

// Run-time error numbers the program raises.
inline constexpr int ErrorDiskRead = 100;
inline constexpr int ErrorDiskWrite = 101;
inline constexpr int ErrorFileNotOpen = 103;
inline constexpr int ErrorDivisionByZero = 200;
inline constexpr int ErrorHeapOverflow = 203;
inline constexpr int ErrorProtectionFault = 216;
inline constexpr int ErrorNotImplemented = 217;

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

// Writes the report of a run-time error, given the code address RunError
// was called from; RunError ends the process after it.
using RunErrorReporter = void (*)(int number, CallSite where, uintptr_t address);
void InstallRunErrorReporter(RunErrorReporter reporter);

// Hands the error to the installed reporter, if any, and ends the process
// with the number as its status (a POSIX system keeps its low 8 bits: 1000
// ends with 232 there, and with 1000 on Windows).
[[noreturn]] void RunError(int number, CallSite where = CallSite::Here());

}  // namespace qf
