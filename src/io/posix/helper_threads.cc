#include "io/posix/helper_threads.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace qf {

namespace {

// Enough for a sync or a deletion, also with the sanitizer's larger frames;
// only the pages a helper touches are ever backed.
constexpr size_t StackSize = 1 << 20;

void* RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

// One helper on a stack of its own, joined and unmapped with the object.
// The C library keeps a stack it allocated for the next thread, and with it
// the thread's table of thread-local storage on the heap, so the helpers of
// a walk would stay in the run's leak line; a stack the caller gives is left
// alone and that table freed at the join.
class Helper {
 public:
  explicit Helper(const std::function<void()>& work) {
    const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, guard + StackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) return;
    mapped_ = mapped;
    mappedSize_ = guard + StackSize;
    // The lowest page stops an overflow before it writes past the stack.
    if (mprotect(mapped, guard, PROT_NONE) != 0) return;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    started_ =
        pthread_attr_setstack(&attributes, static_cast<char*>(mapped) + guard, StackSize) == 0 &&
        pthread_create(&thread_, &attributes, RunWork, const_cast<std::function<void()>*>(&work)) ==
            0;
    pthread_attr_destroy(&attributes);
  }
  ~Helper() {
    if (started_) pthread_join(thread_, nullptr);
    if (mapped_ != nullptr) munmap(mapped_, mappedSize_);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  bool Started() const { return started_; }

 private:
  void* mapped_ = nullptr;
  size_t mappedSize_ = 0;
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace

void RunOnHelpers(size_t wanted, const std::function<void()>& work) {
  std::vector<std::unique_ptr<Helper>> helpers;
  helpers.reserve(wanted);
  while (helpers.size() < wanted) {
    auto helper = std::make_unique<Helper>(work);
    if (!helper->Started()) break;
    helpers.push_back(std::move(helper));
  }
  work();
}

}  // namespace qf
