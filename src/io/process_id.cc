#include "io/process.h"

namespace qf {
namespace {

int64_t processIdForTests = 0;

}  // namespace

int64_t ProcessId() { return processIdForTests != 0 ? processIdForTests : PlatformProcessId(); }

void SetProcessIdForTests(int64_t id) { processIdForTests = id; }

}  // namespace qf
