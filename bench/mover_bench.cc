// Runs of the real program over a netmail area of 1,000 and 10,000 messages,
// a share of them addressed to a TO rule's name, copied into a destination of
// the same format, with MOVE YES and MOVE NO. Reports messages scanned per
// second of wall time (the child process's start included).
//
//   mover_bench [--benchmark_filter=...]
//
// Arguments of each case: format (0 *.MSG, 1 Squish, 2 JAM), messages,
// percent matching, MOVE (1 YES, 0 NO). BM_RuleKind compares the kinds of
// rule over 10,000 messages of each format.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench_message.h"
#include "io/factories.h"
#include "msgbase/area_id.h"

namespace fs = std::filesystem;

namespace {

const char FormatLetters[] = {'M', 'S', 'J'};

fs::path BenchRoot() {
  static const fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("qfbench-" + std::to_string(getpid()));
    fs::create_directories(p);
    return p;
  }();
  return root;
}

// A netmail area written through the library, once per shape; runs copy it.
fs::path Template(char letter, int count, int percent) {
  static std::map<std::string, fs::path> made;
  const std::string key =
      std::string(1, letter) + "-" + std::to_string(count) + "-" + std::to_string(percent);
  if (auto it = made.find(key); it != made.end()) return it->second;
  const fs::path dir = BenchRoot() / ("template-" + key);
  fs::create_directories(dir);

  qf::MessageBasePtr area;
  if (!qf::OpenOrCreateAreaById(area, std::string(1, letter) + (dir / "netmail").string())) {
    std::fprintf(stderr, "cannot create the %c area in %s\n", letter, dir.c_str());
    std::exit(1);
  }
  area->SetMailKind(qf::NetmailKind);
  const int every = percent > 0 ? 100 / percent : 0;
  for (int n = 1; n <= count; ++n) {
    if (!area->NewMessage()) std::exit(1);
    const bool matching = every > 0 && n % every == 0;
    qf::FidoAddress from{2, 5020, 1, 5};
    qf::FidoAddress to{2, 5020, 2, 0};
    area->SetBothAddresses(from, to, true);
    qf::bench::FinishOrdinaryMessage(*area, n,
                                     matching ? "Sysop" : "Bob Reader " + std::to_string(n % 97));
  }
  qf::CloseAreaById(area);
  made[key] = dir;
  return dir;
}

int RunQuillfer(const fs::path& cwd) {
  pid_t pid = fork();
  if (pid == 0) {
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    dup2(devNull, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execl(QF_PROGRAM, QF_PROGRAM, "quillfer.cfg", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Times runs of the program, each on a fresh copy of the source area with
// the configuration given.
void TimeRuns(benchmark::State& state, const fs::path& source, const fs::path& work, int count,
              const std::string& config) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work);
    fs::copy(source, work, fs::copy_options::recursive);
    std::FILE* cfg = std::fopen((work / "quillfer.cfg").c_str(), "w");
    std::fputs(config.c_str(), cfg);
    std::fclose(cfg);
    // The copy's dirty pages would otherwise be written out inside the run's
    // first flushes.
    sync();
    state.ResumeTiming();
    if (RunQuillfer(work) != 0) {
      state.SkipWithError("quillfer failed");
      break;
    }
  }
  state.counters["msgs/s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MoverRun(benchmark::State& state) {
  const char letter = FormatLetters[state.range(0)];
  const int count = static_cast<int>(state.range(1));
  const int percent = static_cast<int>(state.range(2));
  const bool move = state.range(3) != 0;
  const fs::path source = Template(letter, count, percent);
  const fs::path work = BenchRoot() / "run";
  const std::string l(1, letter);

  TimeRuns(state, source, work, count,
           "NETMAIL " + l + "NETMAIL\nPRIORITY TO\nTO SYSOP," + l + "OUT\nMOVE " +
               (move ? "YES" : "NO") + "\n");
  state.SetLabel(l + (move ? " MOVE YES" : " MOVE NO"));
}

void Shapes(benchmark::internal::Benchmark* b) {
  for (int format : {0, 1, 2}) {
    for (int count : {1000, 10000}) {
      for (int percent : {10, 100}) {
        for (int move : {1, 0}) {
          // *.MSG runs move 10% (the question asked of it); Squish and JAM
          // also move every message, the worst case of their kill.
          if (percent == 100 && (format == 0 || move == 0)) continue;
          b->Args({format, count, percent, move});
        }
      }
    }
  }
}

BENCHMARK(BM_MoverRun)
    ->ArgNames({"format", "msgs", "pct", "move"})
    ->Apply(Shapes)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The cost of the kind of rule: the same question asked by TO and FROMADDR
// rules and by a FILTER of names and addresses, and a FILTER that also
// searches the text. 10% of the messages match; MOVE NO.
const char* const RuleKinds[] = {
    "PRIORITY TO\nTO SYSOP,%sOUT\n",
    "PRIORITY FILTER\nFILTER TONAME=SYSOP, %sOUT\n",
    "PRIORITY TO FROMADDR\nTO SYSOP,%sOUT\nFROMADDR 1:1/1,%sOUT\n",
    "PRIORITY FILTER\nFILTER TONAME=SYSOP OR FROMADDR=1:1/1, %sOUT\n",
    "PRIORITY FILTER\nFILTER TONAME=SYSOP OR TEXT|UNSUBSCRIBE, %sOUT\n",
};
const char* const RuleLabels[] = {"TO", "FILTER TONAME", "TO + FROMADDR",
                                  "FILTER TONAME OR FROMADDR", "FILTER TONAME OR TEXT"};

void BM_RuleKind(benchmark::State& state) {
  const char letter = FormatLetters[state.range(0)];
  const int count = static_cast<int>(state.range(1));
  const auto kind = static_cast<size_t>(state.range(2));
  const fs::path source = Template(letter, count, 10);
  const fs::path work = BenchRoot() / "run";
  const std::string l(1, letter);

  char rules[256];
  std::snprintf(rules, sizeof rules, RuleKinds[kind], l.c_str(), l.c_str());
  TimeRuns(state, source, work, count, "NETMAIL " + l + "NETMAIL\nMOVE NO\n" + rules);
  state.SetLabel(l + " " + RuleLabels[kind]);
}

BENCHMARK(BM_RuleKind)
    ->ArgNames({"format", "msgs", "rules"})
    ->ArgsProduct({{0, 1, 2}, {10000}, {0, 1, 2, 3, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qf::InstallPlatformFileLayer();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(BenchRoot());
  return 0;
}
