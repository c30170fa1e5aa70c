// Whole runs of the real program that move every message of a netmail area
// (all of them addressed to the one TO rule, MOVE YES) into a destination,
// for the nine pairs of formats at a small and a large size, and a scan that
// matches nothing. Next to each run it times what the file system itself
// needs for the same files in the same run: `cp -r` of the *.MSG folder of
// the same messages for pairs with a *.MSG side (of the netmail area's files
// otherwise), `rm -r` of that folder where the run deletes *.MSG files, and
// `cat` of the area's files for the scan (the best of five of each there).
//
//   pairs_bench [--program PATH] [--small N] [--large N] [--msg-large N]
//               [--timeout SECONDS] [--pairs MM,SJ,...] [--no-scan]
//   pairs_bench --prepare DIR N     (netmail areas of N messages in DIR/S, J
//                                    and M, to profile single runs on)
//
// The areas are written through the library (without syncing, which would
// only slow down writing them) before anything is timed. A run that takes
// longer than the timeout is stopped and reported as "over N s".
#include <fcntl.h>
#include <signal.h>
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

// One whole run over a fresh copy of the template.
double MoverRun(const fs::path& source, char from, char to, const std::string& rule,
                const Options& options) {
  const fs::path work = Root() / "run";
  fs::remove_all(work);
  fs::copy(source, work, fs::copy_options::recursive);
  WriteConfig(work, from, to, rule);
  sync();
  const double s = Timed({options.Program, "quillfer.cfg"}, work, options.Timeout);
  fs::remove_all(work);
  return s;
}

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
  if (argc == 4 && std::string(argv[1]) == "--prepare") {
    InstallUnsyncedFileLayer();
    for (char letter : {'S', 'J', 'M'}) {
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
      "| pair | messages | run | msgs/s | cp -r | run / cp | rm -r | run / (cp + rm) | per "
      "message large/small |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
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
      const double run = MoverRun(source, from, to, "SYSOP", options);
      std::string perMessage = "";
      if (count == options.Small) {
        smallPerMessage = run > 0 ? run / count : 0;
      } else if (run > 0 && smallPerMessage > 0) {
        perMessage = Ratio(run / count, smallPerMessage);
      }
      std::printf("| %c -> %c | %d | %s | %s | %s | %s | %s | %s | %s |\n", from, to, count,
                  SecondsText(run).c_str(), Rate(count, run).c_str(), SecondsText(cp).c_str(),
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
