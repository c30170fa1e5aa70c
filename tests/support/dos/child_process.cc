// Child processes of the tests on DOS: one program runs at a time, so a
// child runs to its end while the test waits, its standard output and
// error sent to a file, which is read back afterwards.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/test_util.h"

namespace qf::test {

namespace {

// A file for the child's output in the folder for temporary files.
std::string OutputFileName() {
  static int count = 0;
  const char* folder = std::getenv("TMPDIR");
  std::string name = folder != nullptr ? folder : ".";
  if (!name.empty() && name.back() != '\\' && name.back() != '/') name += '\\';
  return name + "qfout" + std::to_string(count++ % 1000) + ".tmp";
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd) {
  RunResult result;
  const std::string outputName = OutputFileName();
  const int output = open(outputName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_BINARY, 0666);
  if (output < 0) return result;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) here[0] = 0;
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = dup(1);
  const int savedErr = dup(2);
  dup2(output, 1);
  dup2(output, 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int status = -1;
  if (cwd.empty() || chdir(cwd.c_str()) == 0) status = spawnv(P_WAIT, program.c_str(), argv.data());
  if (here[0] != 0 && chdir(here) != 0) status = -1;
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  lseek(output, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(output, buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
  close(output);
  std::remove(outputName.c_str());
  // DOS lines end in CR LF; the tests compare LF lines.
  std::erase(result.output, '\r');
  result.exitStatus = status < 0 ? -1 : status & 0xFF;
  return result;
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ';')) {
    for (const char* suffix : {"", ".exe"}) {
      const std::string candidate = dir + "\\" + program + suffix;
      if (access(candidate.c_str(), F_OK) == 0) return candidate;
    }
  }
  return "";
}

// DOS runs no second program beside the test: a holder cannot keep a file
// open while the test goes on, and says so in its line.
struct FileHolder::Child {};

FileHolder::FileHolder(const std::string&, uint32_t)
    : child_(std::make_unique<Child>()), line_("no second process on DOS") {}

FileHolder::~FileHolder() = default;

void FileHolder::Release() {}

}  // namespace qf::test
