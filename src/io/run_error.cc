/*
 * Passes a run-time error to the one installed reporter, then ends the process, with or without a
 * report.
 */
#include "io/run_error.h"

#include "io/process.h"

namespace qf {

namespace {

RunErrorReporter installedReporter = nullptr;

}  // namespace

void InstallRunErrorReporter(RunErrorReporter reporter) { installedReporter = reporter; }

void RunError(int number, CallSite where) {
  if (installedReporter != nullptr) {
    // Taken here, the address lies in RunError's caller; a helper function would yield one inside
    // RunError.
    installedReporter(number, where, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  }
  ExitProcess(number);
}

}  // namespace qf
