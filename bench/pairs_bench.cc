// Whole runs of the real program that move every message of a netmail area
// (all of them addressed to the one TO rule, MOVE YES) into a destination,
// for the nine pairs of formats at a small and a large size, and a scan that
// matches nothing. Next to each run it times what the file system itself
// needs for the same files in the same run: `cp -r` of the *.MSG folder of
// the same messages for pairs with a *.MSG side (of the netmail area's files
// otherwise), `rm -r` of that folder where the run deletes *.MSG files, and
// `cat` of the area's files for the scan (the best of five of each there).
// The main yardstick is the durable file work of the same move, timed in
// the same run, in two ways: the bytes the run left in the destination's
// files written from memory into fresh files of those names, one write per
// file, or the files the run left copied by `cp -r`; then one syncfs, the
// source emptied (the *.MSG files the run deleted deleted, the base files it
// changed cut to nothing), one syncfs. The faster of the two is the
// yardstick: a write of a whole large file from a program's memory takes
// the system longer than cp's copy of the same bytes inside the system
// (copy_file_range). Run and file work alternate, three of each; the table
// shows the medians.
//
//   pairs_bench [--program PATH] [--small N] [--large N] [--msg-large N]
//               [--timeout SECONDS] [--pairs MM,SJ,...] [--no-scan]
//   pairs_bench --prepare DIR N [SJM]  (netmail areas of N messages in DIR/S,
//                                       J and M, or in those named, to
//                                       profile single runs on)
//
// The areas are written through the library (without syncing, which would
// only slow down writing them) before anything is timed. A run that takes
// longer than the timeout is stopped and reported as "over N s".
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_message.h"
#include "io/factories.h"
#include "msgbase/area_id.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string Program = QF_PROGRAM;
  int Small = 10000;
  int Large = 100000;
  int MsgLarge = 50000;
  double Timeout = 600;
  std::vector<std::string> Pairs = {"SJ", "JS", "SS", "JJ", "JM", "MJ", "SM", "MS", "MM"};
  bool Scan = true;
};

// A stream that passes everything on but never syncs: the areas are written
// once, as input, and their durability does not matter.
class UnsyncedStream : public qf::DataStream {
 public:
  explicit UnsyncedStream(std::unique_ptr<qf::DataStream> inner) : inner_(std::move(inner)) {
    Status = inner_->Status;
    Name = inner_->Name;
    Mode = inner_->Mode;
  }
  void Read(void* buffer, uint32_t count) override {
    Pass([&] { inner_->Read(buffer, count); });
  }
  void Write(const void* buffer, uint32_t count) override {
    Pass([&] { inner_->Write(buffer, count); });
  }
  void Seek(int32_t position) override {
    Pass([&] { inner_->Seek(position); });
  }
  int32_t Position() override {
    int32_t result = 0;
    Pass([&] { result = inner_->Position(); });
    return result;
  }
  int32_t Size() override {
    int32_t result = 0;
    Pass([&] { result = inner_->Size(); });
    return result;
  }
  void Flush() override {}
  void Truncate() override {
    Pass([&] { inner_->Truncate(); });
  }
  void ClearError() override {
    Pass([&] { inner_->ClearError(); });
  }

 private:
  template <typename F>
  void Pass(F f) {
    f();
    Status = inner_->Status;
  }
  std::unique_ptr<qf::DataStream> inner_;
};

void InstallUnsyncedFileLayer() {
  qf::InstallPlatformFileLayer();
  qf::FileFactories factories = qf::InstalledFileFactories();
  qf::FileStreamFactory open = factories.OpenFileStream;
  factories.OpenFileStream = [open](const std::string& name,
                                    uint32_t mode) -> std::unique_ptr<qf::DataStream> {
    std::unique_ptr<qf::DataStream> stream = open(name, mode);
    if (stream == nullptr) return nullptr;
    return std::make_unique<UnsyncedStream>(std::move(stream));
  };
  qf::InstallFileFactories(factories);
}

fs::path Root() {
  static const fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("qfpairs-" + std::to_string(getpid()));
    fs::create_directories(p);
    return p;
  }();
  return root;
}

// The netmail area of one format and size in its own folder, made once.
fs::path Template(char letter, int count, const std::string& toName) {
  static std::map<std::string, fs::path> made;
  const std::string key = std::string(1, letter) + std::to_string(count) + toName;
  if (auto it = made.find(key); it != made.end()) return it->second;
  const fs::path dir = Root() / ("template-" + key);
  fs::create_directories(dir);
  qf::MessageBasePtr area;
  if (!qf::OpenOrCreateAreaById(area, std::string(1, letter) + (dir / "netmail").string())) {
    std::fprintf(stderr, "cannot create the %c area in %s\n", letter, dir.c_str());
    std::exit(1);
  }
  area->SetMailKind(qf::NetmailKind);
  for (int n = 1; n <= count; ++n) {
    if (!area->NewMessage()) std::exit(1);
    // A serial of our own: a fresh one from the clock waits for a
    // hundredth of a second to pass.
    char serial[9];
    std::snprintf(serial, sizeof serial, "%08x", static_cast<unsigned>(0x10000 + n));
    const std::string msgId = std::string("\x01MSGID: 2:5020/1.5 ") + serial;
    area->PutControlLine("\x01MSGID:", msgId);
    area->SetBothAddresses({2, 5020, 1, 5}, {2, 5020, 2, 0}, false);
    qf::bench::FinishOrdinaryMessage(*area, n, toName);
  }
  qf::CloseAreaById(area);
  made[key] = dir;
  return dir;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs the program in cwd; the wall time, or a negative value when it failed
// or was stopped at the timeout.
double Timed(const std::vector<std::string>& argv, const fs::path& cwd, double timeout) {
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    dup2(devNull, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (Seconds(start) > timeout) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -timeout;
    }
    // Short naps: a scan takes a few hundredths of a second.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double elapsed = Seconds(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return elapsed;
}

std::string SecondsText(double s) {
  char text[32];
  if (s == -1) return "failed";
  if (s < 0) {
    std::snprintf(text, sizeof text, "over %.0f s", -s);
  } else {
    std::snprintf(text, sizeof text, "%.3f s", s);
  }
  return text;
}

std::string Rate(int count, double s) {
  if (s <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", count / s);
  return text;
}

std::string Ratio(double a, double b) {
  if (a <= 0 || b <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a / b);
  return text;
}

void WriteConfig(const fs::path& dir, char from, char to, const std::string& rule) {
  std::FILE* cfg = std::fopen((dir / "quillfer.cfg").c_str(), "w");
  std::fprintf(cfg, "LOG quillfer.log\nNETMAIL %cNETMAIL\nPRIORITY TO\nTO %s,%cOUT\nMOVE YES\n",
               from, rule.c_str(), to);
  std::fclose(cfg);
}

// The seconds `cp -r` takes for the netmail area of the template (its files
// for Squish and JAM, the folder for *.MSG), into a fresh folder; with
// removal, the seconds `rm -r` then takes for the copy instead.
double CopyTime(const fs::path& source, double timeout, bool removal = false) {
  const fs::path target = Root() / "cp";
  fs::remove_all(target);
  fs::create_directories(target);
  std::vector<std::string> argv = {"cp", "-r"};
  for (const auto& entry : fs::directory_iterator(source)) {
    if (entry.path().filename().string().rfind("netmail", 0) == 0) {
      argv.push_back(entry.path().string());
    }
  }
  argv.push_back(target.string());
  sync();
  double s = Timed(argv, Root(), timeout);
  if (removal) {
    sync();
    s = Timed({"rm", "-r", target.string()}, Root(), timeout);
  }
  fs::remove_all(target);
  return s;
}

constexpr int ScanRepeats = 5;

// The shorter of two timings; a failed or stopped one (negative) loses.
double Best(double a, double b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

double CatTime(const fs::path& source, double timeout) {
  std::vector<std::string> argv = {"sh", "-c", "find . -type f -exec cat {} + > /dev/null"};
  return Timed(argv, source, timeout);
}

// The files a run left, by their path relative to the run's folder: the
// destination's (every file whose first component starts with "out") and
// the netmail area's, with those it deleted.
struct RunResult {
  std::map<std::string, std::string> Destination;
  std::map<std::string, std::string> Source;
  std::vector<std::string> Deleted;
};

std::string FileBytes(const fs::path& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

RunResult ResultOf(const fs::path& work, const fs::path& source) {
  RunResult result;
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), work).string();
    if (relative.rfind("out", 0) == 0) result.Destination[relative] = FileBytes(entry.path());
    if (relative.rfind("netmail", 0) == 0) result.Source[relative] = FileBytes(entry.path());
  }
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    const std::string relative = fs::relative(entry.path(), source).string();
    if (entry.is_regular_file() && result.Source.count(relative) == 0) {
      result.Deleted.push_back(relative);
    }
  }
  return result;
}

void SyncFileSystem(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
}

void Check(bool done, const fs::path& path) {
  if (done) return;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  std::exit(1);
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
        path);
  close(fd);
}

// A fresh copy of the template for the file work of a move to start from,
// with the folders the result has; which files of the netmail area the run
// changed (found before anything is timed: comparing them is no file work).
fs::path FreshWork(const fs::path& source, const RunResult& result, const char* name,
                   std::vector<std::string>& changed) {
  const fs::path work = Root() / name;
  fs::remove_all(work);
  fs::copy(source, work, fs::copy_options::recursive);
  for (const auto* files : {&result.Destination, &result.Source}) {
    for (const auto& [relative, bytes] : *files) {
      fs::create_directories((work / relative).parent_path());
    }
  }
  changed.clear();
  for (const auto& [relative, bytes] : result.Source) {
    if (!fs::exists(work / relative) || bytes != FileBytes(work / relative)) {
      changed.push_back(relative);
    }
  }
  sync();
  return work;
}

// The netmail area as the move leaves it, and on disk: the *.MSG files the
// run deleted deleted, files it made written, base files it changed cut to
// nothing.
void EmptySource(const fs::path& work, const RunResult& result,
                 const std::vector<std::string>& changed) {
  for (const std::string& relative : result.Deleted) unlink((work / relative).c_str());
  for (const std::string& relative : changed) {
    if (!fs::exists(work / relative)) {
      WriteWhole(work / relative, result.Source.at(relative));
    } else {
      Check(truncate((work / relative).c_str(), 0) == 0, relative);
    }
  }
  SyncFileSystem(work);
}

// The file work of a durable move that leaves the result, on a fresh copy
// of the template, the destination's files written from memory, one write
// each; in seconds.
double DurableFileWork(const fs::path& source, const RunResult& result) {
  std::vector<std::string> changed;
  const fs::path work = FreshWork(source, result, "durable", changed);
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [relative, bytes] : result.Destination) WriteWhole(work / relative, bytes);
  SyncFileSystem(work);
  EmptySource(work, result, changed);
  const double s = Seconds(start);
  fs::remove_all(work);
  return s;
}

// The same work with the destination's files copied by `cp` from the folder
// the run left (which copies them inside the system, never through a
// program's memory); in seconds.
double CopiedFileWork(const fs::path& source, const RunResult& result, const fs::path& run,
                      double timeout) {
  std::vector<std::string> changed;
  const fs::path work = FreshWork(source, result, "copied", changed);
  std::vector<std::string> argv = {"cp", "-r"};
  for (const auto& entry : fs::directory_iterator(run)) {
    if (entry.path().filename().string().rfind("out", 0) == 0) argv.push_back(entry.path().string());
  }
  argv.push_back(work.string());
  const auto start = std::chrono::steady_clock::now();
  if (Timed(argv, Root(), timeout) < 0) return -1;
  SyncFileSystem(work);
  EmptySource(work, result, changed);
  const double s = Seconds(start);
  fs::remove_all(work);
  return s;
}

// One whole run over a fresh copy of the template; the files it left go
// into result when one is given.
double MoverRun(const fs::path& source, char from, char to, const std::string& rule,
                const Options& options, RunResult* result = nullptr) {
  const fs::path work = Root() / "run";
  fs::remove_all(work);
  fs::copy(source, work, fs::copy_options::recursive);
  WriteConfig(work, from, to, rule);
  sync();
  const double s = Timed({options.Program, "quillfer.cfg"}, work, options.Timeout);
  if (result != nullptr && s > 0) *result = ResultOf(work, source);
  // The files the run left stay for CopiedFileWork, until the next run.
  if (result == nullptr || s <= 0) fs::remove_all(work);
  return s;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty() || values.front() < 0) return values.empty() ? -1 : values.front();
  return values[values.size() / 2];
}

constexpr int Alternations = 3;

// The scan that matches nothing, and `cat` of the same files: both on one
// fresh copy of the template (a copy reads faster than the files the library
// wrote piece by piece, so both must read the same copy), the best of a few
// of each, since either is short enough for one busy moment of the machine
// to decide the ratio. Between runs the stored position is removed, so each
// run walks the whole area.
double ScanRun(const fs::path& source, char letter, const Options& options, double& cat) {
  const fs::path work = Root() / "run";
  fs::remove_all(work);
  fs::copy(source, work, fs::copy_options::recursive);
  WriteConfig(work, letter, letter, "NOBODY");
  sync();
  const auto forget = [&] {
    if (letter == 'M') {
      for (const char* name : {"lastread", "msgid", "journal"}) fs::remove(work / "netmail" / name);
    } else {
      fs::remove_all(work / "netmail");
      fs::remove(work / "netmail.sql");
      if (letter == 'J') {
        fs::copy_file(source / "netmail.jlr", work / "netmail.jlr",
                      fs::copy_options::overwrite_existing);
      }
    }
  };
  double run = -1;
  cat = -1;
  for (int i = 0; i < ScanRepeats; ++i) {
    cat = Best(cat, CatTime(work, options.Timeout));
    run = Best(run, Timed({options.Program, "quillfer.cfg"}, work, options.Timeout));
    forget();
  }
  fs::remove_all(work);
  return run;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--program") {
      options.Program = value;
    } else if (arg == "--small") {
      options.Small = std::stoi(value);
    } else if (arg == "--large") {
      options.Large = std::stoi(value);
    } else if (arg == "--msg-large") {
      options.MsgLarge = std::stoi(value);
    } else if (arg == "--timeout") {
      options.Timeout = std::stod(value);
    } else if (arg == "--pairs") {
      options.Pairs.clear();
      for (size_t at = 0; at + 1 < value.size() + 1; at += 3) {
        options.Pairs.push_back(value.substr(at, 2));
      }
    } else if (arg == "--no-scan") {
      options.Scan = false;
      continue;
    } else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      std::exit(2);
    }
    ++i;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--prepare") {
    InstallUnsyncedFileLayer();
    // A million *.MSG files take long to write and to remove: the formats
    // can be named.
    const std::string letters = argc == 5 ? argv[4] : "SJM";
    for (char letter : letters) {
      if (letter != 'S' && letter != 'J' && letter != 'M') continue;
      const fs::path target = fs::path(argv[2]) / std::string(1, letter);
      fs::create_directories(target.parent_path());
      fs::copy(Template(letter, std::stoi(argv[3]), "Sysop"), target, fs::copy_options::recursive);
    }
    fs::remove_all(Root());
    return 0;
  }
  const Options options = ParseOptions(argc, argv);
  InstallUnsyncedFileLayer();
  std::printf("program: %s\n\n", options.Program.c_str());
  std::printf(
      "| pair | messages | run | msgs/s | written + syncs | cp + syncs | durable file work | "
      "run / durable | cp -r | run / cp | rm -r | run / (cp + rm) | per message large/small |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  for (const std::string& pair : options.Pairs) {
    const char from = pair[0];
    const char to = pair[1];
    const int large = from == 'M' || to == 'M' ? options.MsgLarge : options.Large;
    double smallPerMessage = 0;
    for (int count : {options.Small, large}) {
      const fs::path source = Template(from, count, "Sysop");
      const bool folder = from == 'M' || to == 'M';
      const fs::path compared = folder ? Template('M', count, "Sysop") : source;
      const double cp = CopyTime(compared, options.Timeout);
      const double rm = from == 'M' ? CopyTime(compared, options.Timeout, true) : 0;
      std::vector<double> runs;
      std::vector<double> written;
      std::vector<double> copied;
      for (int i = 0; i < Alternations; ++i) {
        RunResult result;
        runs.push_back(MoverRun(source, from, to, "SYSOP", options, &result));
        if (runs.back() < 0) break;
        written.push_back(DurableFileWork(source, result));
        copied.push_back(CopiedFileWork(source, result, Root() / "run", options.Timeout));
      }
      fs::remove_all(Root() / "run");
      const double run = Median(runs);
      const double write = written.empty() ? -1 : Median(written);
      const double copy = copied.empty() ? -1 : Median(copied);
      // The yardstick is the faster of the two ways of doing the same work.
      const double work = Best(write, copy);
      std::string perMessage = "";
      if (count == options.Small) {
        smallPerMessage = run > 0 ? run / count : 0;
      } else if (run > 0 && smallPerMessage > 0) {
        perMessage = Ratio(run / count, smallPerMessage);
      }
      std::printf("| %c -> %c | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                  from, to, count, SecondsText(run).c_str(), Rate(count, run).c_str(),
                  SecondsText(write).c_str(), SecondsText(copy).c_str(),
                  SecondsText(work).c_str(), Ratio(run, work).c_str(), SecondsText(cp).c_str(),
                  Ratio(run, cp).c_str(), rm > 0 ? SecondsText(rm).c_str() : "-",
                  rm > 0 ? Ratio(run, cp + rm).c_str() : "-", perMessage.c_str());
      std::fflush(stdout);
    }
  }
  if (options.Scan) {
    std::printf("\n| scan, nothing matches | messages | run | msgs/s | cat | run / cat |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (char letter : {'S', 'J', 'M'}) {
      const int count = letter == 'M' ? options.MsgLarge : options.Large;
      const fs::path source = Template(letter, count, "Sysop");
      double cat = 0;
      const double run = ScanRun(source, letter, options, cat);
      std::printf("| %c | %d | %s | %s | %s | %s |\n", letter, count, SecondsText(run).c_str(),
                  Rate(count, run).c_str(), SecondsText(cat).c_str(), Ratio(run, cat).c_str());
      std::fflush(stdout);
    }
  }
  fs::remove_all(Root());
  return 0;
}
