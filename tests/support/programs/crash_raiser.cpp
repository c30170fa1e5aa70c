// Installs a crash handler that writes the error number it is given and ends
// the process with it, then causes the fault the argument names: "segv",
// "fpe" or "overflow" (a stack overflow, reported from the alternate stack).
#include <csignal>
#include <cstring>

#include "io/console.h"
#include "io/process.h"

namespace {

[[noreturn]] void Report(int errorNumber, uintptr_t) {
  const char* text = errorNumber == 216 ? "crash 216\n" : "crash 200\n";
  qf::WriteStdoutRaw(text, std::strlen(text));
  std::_Exit(errorNumber);
}

int Recurse(long depth, long limit) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  if (depth >= limit) return pad[0];
  return Recurse(depth + 1, limit) + pad[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  qf::InstallCrashHandler(Report);
  if (std::strcmp(argv[1], "segv") == 0) std::raise(SIGSEGV);
  if (std::strcmp(argv[1], "overflow") == 0) return Recurse(0, static_cast<long>(argc) << 40);
  if (std::strcmp(argv[1], "fpe") == 0) std::raise(SIGFPE);
  return 0;
}
