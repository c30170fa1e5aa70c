#include "io/process.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "io/console.h"

namespace qf {

namespace {

volatile CrashHandler installedHandler = nullptr;

// The handler runs here, so a fault caused by a stack overflow can still be
// reported.
alignas(16) char alternateStack[64 * 1024];

void OnFault(int signalNumber, siginfo_t* info, void*) {
  int number = signalNumber == SIGFPE ? 200 : 216;
  CrashHandler handler = installedHandler;
  if (handler != nullptr) handler(number, reinterpret_cast<uintptr_t>(info->si_addr));
  _exit(number);
}

}  // namespace

void ExitProcess(int status) {
  ConsoleFlush();
  std::exit(status);
}

int64_t ProcessId() { return static_cast<int64_t>(getpid()); }

int64_t HeapBytesInUse() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

void InstallCrashHandler(CrashHandler handler) {
  installedHandler = handler;
  stack_t stack;
  std::memset(&stack, 0, sizeof stack);
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGFPE, &action, nullptr);
}

}  // namespace qf
