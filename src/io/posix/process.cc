#include "io/process.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "io/console.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// The sanitizer's allocator keeps exact books of its own; elsewhere the
// program's allocations are counted here. The C library's figures are no
// use for this: they count a freed block that the allocator keeps in its
// per-thread cache as still in use.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QF_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QF_SANITIZER_HEAP 1
#endif

#if defined(QF_SANITIZER_HEAP)
// The sanitizer's run-time answers it; not every compiler installs the header
// that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qf {

namespace {

volatile CrashHandler installedHandler = nullptr;

#if defined(__GLIBC__)
// The large blocks of a run (the held appends of a base's files, the log
// lines of a batch) come and go with every batch. Given back to the system,
// each would be faulted in again page by page by the next batch: they stay
// with the process instead.
const bool heapKeepsLargeBlocks = [] {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return true;
}();
#endif

// The handler runs here, so a fault caused by a stack overflow can still be
// reported.
alignas(16) char alternateStack[64 * 1024];

void OnFault(int signalNumber, siginfo_t* info, void*) {
  int number = signalNumber == SIGFPE ? 200 : 216;
  CrashHandler handler = installedHandler;
  if (handler != nullptr) handler(number, reinterpret_cast<uintptr_t>(info->si_addr));
  _exit(number);
}

#if !defined(QF_SANITIZER_HEAP)
std::atomic<int64_t> bytesInUse{0};

// Each block carries its size in front of it, so a free takes it from there:
// asking the allocator (malloc_usable_size) at every free cost more than the
// free itself. The room in front keeps the block as aligned as malloc's.
constexpr size_t BlockHead = alignof(std::max_align_t);
static_assert(BlockHead >= sizeof(size_t));

void* CountedAllocate(size_t size) {
  if (size > SIZE_MAX - BlockHead) throw std::bad_alloc();
  for (;;) {
    void* block = std::malloc(size + BlockHead);
    if (block != nullptr) {
      *static_cast<size_t*>(block) = size;
      bytesInUse.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
      return static_cast<char*>(block) + BlockHead;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void CountedFree(void* block) noexcept {
  if (block == nullptr) return;
  void* start = static_cast<char*>(block) - BlockHead;
  bytesInUse.fetch_sub(static_cast<int64_t>(*static_cast<size_t*>(start)),
                       std::memory_order_relaxed);
  std::free(start);
}
#endif

}  // namespace

void ExitProcess(int status) {
  ConsoleFlush();
  std::exit(status);
}

int64_t PlatformProcessId() { return static_cast<int64_t>(getpid()); }

#if defined(QF_SANITIZER_HEAP)
int64_t HeapBytesInUse() { return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes()); }
#else
int64_t HeapBytesInUse() { return bytesInUse.load(std::memory_order_relaxed); }
#endif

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

bool ReportsErrorSourceLines() { return true; }

uint32_t ErrorLocationOf(uintptr_t address) { return static_cast<uint32_t>(address); }

}  // namespace qf

#if !defined(QF_SANITIZER_HEAP)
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
#endif
