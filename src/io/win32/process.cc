#include "io/process.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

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

// The program's allocations are counted here: walking the heaps of the
// process would count the C library's buffers and what its allocator keeps.
std::atomic<int64_t> bytesInUse{0};

void* CountedAllocate(size_t size) {
  for (;;) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
      bytesInUse.fetch_add(static_cast<int64_t>(_msize(block)), std::memory_order_relaxed);
      return block;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void CountedFree(void* block) noexcept {
  if (block == nullptr) return;
  bytesInUse.fetch_sub(static_cast<int64_t>(_msize(block)), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void ExitProcess(int status) {
  ConsoleFlush();
  std::exit(status);
}

int64_t PlatformProcessId() { return static_cast<int64_t>(GetCurrentProcessId()); }

int64_t HeapBytesInUse() { return bytesInUse.load(std::memory_order_relaxed); }

void InstallCrashHandler(CrashHandler handler) {
  installedHandler = handler;
  ULONG kept = StackKeptForReport;
  SetThreadStackGuarantee(&kept);
  // A fault ends the process with its report, never with a dialog box.
  UINT errorMode = SetErrorMode(0);
  SetErrorMode(errorMode | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(OnUnhandledException);
}

bool ReportsErrorSourceLines() { return true; }

uint32_t ErrorLocationOf(uintptr_t address) { return static_cast<uint32_t>(address); }

}  // namespace qf

// The replaceable allocation functions of the language, counted. The aligned
// forms keep the library's own pair and are not counted.
void* operator new(size_t size) { return qf::CountedAllocate(size); }
void* operator new[](size_t size) { return qf::CountedAllocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return qf::CountedAllocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept { qf::CountedFree(block); }
void operator delete[](void* block) noexcept { qf::CountedFree(block); }
void operator delete(void* block, size_t) noexcept { qf::CountedFree(block); }
void operator delete[](void* block, size_t) noexcept { qf::CountedFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { qf::CountedFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { qf::CountedFree(block); }
