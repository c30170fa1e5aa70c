// Work shared between this thread and a few helper threads (the syncs and
// the deletions of a batch, which wait on the disk or the server rather
// than on the processor).
#pragma once

#include <cstddef>
#include <functional>

namespace qf {

// Runs work on this thread and at the same time on up to `wanted` helper
// threads, and returns once every one of them has returned; work takes its
// items from a counter it shares, so a helper that cannot be started leaves
// its share to the others. The helpers run on stacks mapped here and leave
// nothing on the heap behind them.
void RunOnHelpers(size_t wanted, const std::function<void()>& work);

}  // namespace qf
