// The mover over a file layer that fails on purpose. Leading options set
// the failure, the rest are the mover's own arguments:
//
//   faulty_quillfer [--fail-op=K] [--ops=write,flush,...] [--full-after=N]
//                   [--kill-at=K] [--kill-after-open=K] [--power-loss-at=K]
//                   [--sync-each-file] [--no-unnamed-files]
//                   [--process-id=N] [--batch-ms=N] [--count]
//                   [--] configname
//
// --fail-op=K fails the K-th stream operation of the kinds --ops names (all
// by default); --full-after=N lets the disk take N more bytes, then writes
// come up short; --kill-at=K raises SIGKILL before the K-th write;
// --kill-after-open=K raises it once the K-th open of a file is done;
// --power-loss-at=K puts every file back as it was last flushed before the
// K-th write, then raises SIGKILL; --sync-each-file makes the layer a file
// system that no single sync covers (see fault_injection.h);
// --no-unnamed-files makes every copy take a hidden name, as on Windows
// and DOS; --process-id=N runs the mover as process N; --batch-ms=N
// commits a batch once it is N milliseconds old (0: after each message);
// --count
// prints "operations N writes W bytes B opens O" on standard error at the
// end. An injected failure is named on standard error when the process
// ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/move_batch.h"
#include "app/run_driver.h"
#include "io/factories.h"
#include "io/process.h"
#include "support/fault_injection.h"

namespace {

bool counting = false;

void ReportAtExit() {
  const std::string fault = qf::test::InjectedFault();
  if (!fault.empty()) std::fprintf(stderr, "faulty_quillfer: injected %s\n", fault.c_str());
  if (counting) {
    std::fprintf(stderr, "operations %llu writes %llu bytes %llu opens %llu\n",
                 static_cast<unsigned long long>(qf::test::CountedOperations()),
                 static_cast<unsigned long long>(qf::test::WriteOperations()),
                 static_cast<unsigned long long>(qf::test::WrittenBytes()),
                 static_cast<unsigned long long>(qf::test::OpenOperations()));
  }
}

bool Option(const char* arg, const char* name, std::string& value) {
  const size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
  value = arg + length + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qf::test::FaultPlan plan;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string value;
    if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else if (std::strcmp(argv[i], "--count") == 0) {
      counting = true;
    } else if (std::strcmp(argv[i], "--sync-each-file") == 0) {
      plan.SyncEachFile = true;
    } else if (std::strcmp(argv[i], "--no-unnamed-files") == 0) {
      plan.NoUnnamedFiles = true;
    } else if (Option(argv[i], "--batch-ms", value)) {
      qf::SetBatchIntervalForTests(
          std::chrono::milliseconds(std::strtoll(value.c_str(), nullptr, 10)));
    } else if (Option(argv[i], "--process-id", value)) {
      qf::SetProcessIdForTests(std::strtoll(value.c_str(), nullptr, 10));
    } else if (Option(argv[i], "--fail-op", value)) {
      plan.FailAt = std::strtoull(value.c_str(), nullptr, 10);
    } else if (Option(argv[i], "--full-after", value)) {
      plan.FullAfter = std::strtoll(value.c_str(), nullptr, 10);
    } else if (Option(argv[i], "--kill-at", value)) {
      plan.KillAt = std::strtoull(value.c_str(), nullptr, 10);
    } else if (Option(argv[i], "--kill-after-open", value)) {
      plan.KillAfterOpen = std::strtoull(value.c_str(), nullptr, 10);
    } else if (Option(argv[i], "--power-loss-at", value)) {
      plan.PowerLossAt = std::strtoull(value.c_str(), nullptr, 10);
    } else if (!Option(argv[i], "--ops", value) || !qf::test::ParseFaultOps(value, plan.Ops)) {
      std::fprintf(stderr, "faulty_quillfer: bad option %s\n", argv[i]);
      return 126;
    }
  }
  std::atexit(ReportAtExit);

  std::vector<const char*> args = {argv[0]};
  for (; i < argc; ++i) args.push_back(argv[i]);
  return qf::RunMover(static_cast<int>(args.size()), args.data(), [&plan] {
    qf::InstallPlatformFileLayer();
    qf::test::InstallFaultInjection(plan);
  });
}
