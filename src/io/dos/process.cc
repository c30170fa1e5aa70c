#include "io/process.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/exceptn.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "io/console.h"

namespace qf {

namespace {

CrashHandler installedHandler = nullptr;

// The faulting instruction, from the state DJGPP saved of the exception.
uintptr_t FaultingAddress() {
  return __djgpp_exception_state_ptr != nullptr ? __djgpp_exception_state->__eip : 0;
}

void OnFault(int signalNumber) {
  const int number = signalNumber == SIGFPE ? 200 : 216;
  CrashHandler handler = installedHandler;
  if (handler != nullptr) handler(number, ErrorLocationOf(FaultingAddress()));
  _exit(number);
}

// The program's allocations are counted here; each block carries its size
// in front of it, as DJGPP's allocator tells no block's size.
int64_t bytesInUse = 0;
constexpr size_t SizeField = 16;  // keeps the block aligned as malloc does

void* CountedAllocate(size_t size) {
  for (;;) {
    void* block = size <= SIZE_MAX - SizeField ? std::malloc(size + SizeField) : nullptr;
    if (block != nullptr) {
      *static_cast<size_t*>(block) = size;
      bytesInUse += static_cast<int64_t>(size);
      return static_cast<char*>(block) + SizeField;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void CountedFree(void* memory) noexcept {
  if (memory == nullptr) return;
  void* block = static_cast<char*>(memory) - SizeField;
  bytesInUse -= static_cast<int64_t>(*static_cast<size_t*>(block));
  std::free(block);
}

}  // namespace

void ExitProcess(int status) {
  ConsoleFlush();
  std::exit(status);
}

// DOS runs one program at a time and numbers none; DJGPP's number, taken
// from the clock at start, tells runs apart.
int64_t PlatformProcessId() { return static_cast<int64_t>(getpid()); }

int64_t HeapBytesInUse() { return bytesInUse; }

void InstallCrashHandler(CrashHandler handler) {
  installedHandler = handler;
  signal(SIGSEGV, OnFault);
  signal(SIGFPE, OnFault);
}

bool ReportsErrorSourceLines() { return false; }

// The program runs in one flat segment that starts where DOS loaded it; the
// address is written as a real-mode address relative to that start would
// be: its 64 KB block as a segment in the high word, the offset in that
// block in the low word.
uint32_t ErrorLocationOf(uintptr_t address) {
  const uint32_t segment = static_cast<uint32_t>(address >> 16) << 12;
  return (segment & 0xFFFF) << 16 | static_cast<uint32_t>(address & 0xFFFF);
}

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
