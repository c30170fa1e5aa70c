// Child processes of the tests on POSIX systems.
#include <sys/wait.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "support/test_util.h"

namespace qf::test {

namespace {

// Runs the program with standard output and standard error joined in one pipe, reads that to its
// end, then collects the exit status.
RunResult RunChild(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const char* locale) {
  RunResult result;
  // Made before the fork: the child only calls what is safe there.
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The inherited locale is dropped even when locale is null, so a run does not depend on these
    // settings of whoever started the tests.
    if (text.starts_with("LC_ALL=") || text.starts_with("LC_CTYPE=") || text.starts_with("LANG=")) {
      continue;
    }
    variables.emplace_back(text);
  }
  if (locale != nullptr) variables.push_back(std::string("LC_ALL=") + locale);
  std::vector<char*> environment;
  // These pointers lead into the strings of variables, which must not grow or change from here
  // until execve.
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // 127 stands for a failed chdir as well as a failed execve. _exit leaves without running the
    // exit handlers or flushing the stdio buffers copied from the parent.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // No search of PATH happens here, and a relative program path is resolved from cwd, since
    // chdir came first.
    execve(program.c_str(), argv.data(), environment.data());
    _exit(127);
  }
  // While the parent kept its own write end open, the read loop would never see the end of the
  // output.
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  // Waiting comes after reading: a child with more output than the pipe holds would block in its
  // write and never exit.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  // A signal becomes 128 plus its number, as shells report it: SIGKILL, 9, gives 137.
  if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
  return result;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd) {
  return RunChild(program, args, cwd, nullptr);
}

RunResult RunQuillferInLocale(const std::vector<std::string>& args, const std::string& cwd,
                              const std::string& locale) {
  return RunChild(QF_PROGRAM, args, cwd, locale.c_str());
}

RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd) {
  RunResult result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    result.output = "no terminal";
    return result;
  }
  const std::string terminal = ptsname(master);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int console = open(terminal.c_str(), O_RDWR);
    if (console < 0 || dup2(console, 1) < 0) _exit(127);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // Read as it comes, so that the program never waits for room on the
  // terminal; the read fails once the program has ended and closed its side.
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) result.output.append(buffer, n);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
  return result;
}

// Takes the first match in the order of PATH; "" means that PATH is unset or no folder has the
// program.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

struct FileHolder::Child {
  pid_t Pid = -1;
  int Input = -1;  // the holder's standard input; it ends when this closes
};

FileHolder::FileHolder(const std::string& path, uint32_t mode) : child_(std::make_unique<Child>()) {
  int toChild[2], fromChild[2];
  // Closed on exec: a program the test starts meanwhile must not keep the
  // holder's input open, or the holder never learns that it may let go.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
  char modeText[16];
  std::snprintf(modeText, sizeof modeText, "%x", mode);
  child_->Pid = fork();
  if (child_->Pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[1]);
    close(fromChild[0]);
    const std::string program = TestProgramPath("lock_holder");
    execl(program.c_str(), program.c_str(), path.c_str(), modeText, nullptr);
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  child_->Input = toChild[1];
  char c;
  while (read(fromChild[0], &c, 1) == 1 && c != '\n') line_ += c;
  close(fromChild[0]);
}

FileHolder::~FileHolder() { Release(); }

// The input is closed before the wait, because the holder runs until its input ends. Both fields
// go back to -1, so the destructor can follow an explicit call without closing or waiting twice.
void FileHolder::Release() {
  if (child_->Input >= 0) close(child_->Input);
  child_->Input = -1;
  if (child_->Pid > 0) waitpid(child_->Pid, nullptr, 0);
  child_->Pid = -1;
}

}  // namespace qf::test
