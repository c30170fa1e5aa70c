// Installs a crash handler that writes the error number it is given and ends
// the process with it, then causes the fault the argument names: "segv" (a
// store to a low address), "fpe" (an integer division by zero) or
// "overflow" (a stack overflow, reported from the room kept for it).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "io/console.h"
#include "io/process.h"

namespace {

[[noreturn]] void Report(int errorNumber, uintptr_t) {
  const char* text = errorNumber == 216 ? "crash 216\n" : "crash 200\n";
  qf::WriteStdoutRaw(text, std::strlen(text));
  std::_Exit(errorNumber);
}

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

int Recurse(long long depth, long long limit) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  if (depth >= limit) return pad[0];
  return Recurse(depth + 1, limit) + pad[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  qf::InstallCrashHandler(Report);
  if (std::strcmp(argv[1], "segv") == 0) StoreToLowAddress();
  if (std::strcmp(argv[1], "overflow") == 0) return Recurse(0, static_cast<long long>(argc) << 40);
  if (std::strcmp(argv[1], "fpe") == 0) return DivideByZero();
  return 0;
}
