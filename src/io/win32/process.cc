#include "io/process.h"

#include <cstdlib>

#include "io/console.h"
#include "io/win32/windows_api.h"

namespace qf {

namespace {

CrashHandler installedHandler = nullptr;

// Room kept on the stack for the report of a stack overflow.
constexpr ULONG StackKeptForReport = 64 * 1024;

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  int number = 0;
  uintptr_t location = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
  switch (record.ExceptionCode) {
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      number = 200;
      break;
    case EXCEPTION_ACCESS_VIOLATION:
      number = 216;
      // The address that could not be reached, as on the other builds.
      if (record.NumberParameters >= 2) location = record.ExceptionInformation[1];
      break;
    case EXCEPTION_STACK_OVERFLOW:
      number = 216;
      break;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
  CrashHandler handler = installedHandler;
  if (handler != nullptr) handler(number, location);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(number));
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void ExitProcess(int status) {
  ConsoleFlush();
  std::exit(status);
}

int64_t ProcessId() { return static_cast<int64_t>(GetCurrentProcessId()); }

int64_t HeapBytesInUse() {
  // The run-time library may keep its own heap beside the process heap, so
  // every heap of the process is counted.
  HANDLE heaps[64];
  DWORD count = GetProcessHeaps(64, heaps);
  if (count > 64) count = 64;
  int64_t total = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (HeapLock(heaps[i]) == 0) continue;
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = nullptr;
    while (HeapWalk(heaps[i], &entry) != 0) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return total;
}

void InstallCrashHandler(CrashHandler handler) {
  installedHandler = handler;
  ULONG kept = StackKeptForReport;
  SetThreadStackGuarantee(&kept);
  // A fault ends the process with its report, never with a dialog box.
  UINT errorMode = SetErrorMode(0);
  SetErrorMode(errorMode | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(OnUnhandledException);
}

}  // namespace qf
