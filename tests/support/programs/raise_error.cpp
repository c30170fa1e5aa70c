// Installs the run-time error report and raises the error its argument names:
//   run N        RunError(N) at a known call site
//   console N    one buffered console line, then RunError(N)
//   segv         a store to address 0x10
//   fpe          an integer division by zero
//   new-handler  what operator new does when the heap is exhausted
//   heap         a real allocation that cannot succeed
//   none         a normal end
#include <cstdlib>
#include <cstring>
#include <new>

#include "io/console.h"
#include "log/fatal_error.h"

namespace {

// The sanitizers would catch these faults before the processor does.
__attribute__((no_sanitize("address", "undefined"), noipa)) void StoreToLowAddress() {
  volatile uintptr_t address = 0x10;
  *reinterpret_cast<volatile int*>(address) = 1;
}

// Both operands unknown to the compiler, so a real division instruction runs.
__attribute__((no_sanitize("undefined"), noipa)) int DivideByZero() {
  volatile int dividend = 1;
  volatile int divisor = 0;
  return dividend / divisor;
}

// Kept where the compiler cannot see it, so the allocation is not left out.
void* volatile allocated = nullptr;

}  // namespace

int main(int argc, char** argv) {
  qf::InstallFatalErrorReport();
  if (argc < 2) return 1;
  const char* mode = argv[1];
  int number = argc > 2 ? std::atoi(argv[2]) : 0;
  if (std::strcmp(mode, "run") == 0) qf::RunError(number);
  if (std::strcmp(mode, "console") == 0) {
    qf::ConsoleLine("before the error");
    qf::RunError(number);
  }
  if (std::strcmp(mode, "segv") == 0) StoreToLowAddress();
  if (std::strcmp(mode, "fpe") == 0) {
    return DivideByZero();
  }
  if (std::strcmp(mode, "new-handler") == 0) std::get_new_handler()();
  if (std::strcmp(mode, "heap") == 0) {
    // Half the address space and more: no system gives that to one block.
    volatile size_t huge = static_cast<size_t>(-1) / 2 + 1;
    allocated = ::operator new(huge);
  }
  return 0;
}
