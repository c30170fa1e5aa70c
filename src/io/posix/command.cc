// RunCommand on Linux: fork and exec, no shell. The program runs in a
// process group of its own, so that the end of a program that ran too long
// reaches what it started too.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/process.h"

namespace qf {
namespace {

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::vector<std::string> Words(const std::string& command) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < command.size()) {
    const size_t start = command.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t end = command.find(' ', start);
    if (end == std::string::npos) end = command.size();
    words.push_back(command.substr(start, end - start));
    at = end;
  }
  return words;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A pipe whose ends the program does not keep past its exec.
bool MakePipe(int ends[2]) {
  if (pipe(ends) != 0) return false;
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace

CommandOutcome RunCommand(const std::string& command, const std::string& input,
                          int32_t timeLimitMs) {
  CommandOutcome outcome;
  const std::vector<std::string> words = Words(command);
  if (words.empty()) {
    outcome.Problem = "no command";
    return outcome;
  }
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  int toChild[2] = {-1, -1};
  int fromChild[2] = {-1, -1};
  int execError[2] = {-1, -1};
  if (!MakePipe(toChild) || !MakePipe(fromChild) || !MakePipe(execError)) {
    outcome.Problem = std::strerror(errno);
    for (int* ends : {toChild, fromChild, execError}) {
      CloseIfOpen(ends[0]);
      CloseIfOpen(ends[1]);
    }
    return outcome;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    setpgid(0, 0);
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    dup2(fromChild[1], 2);
    signal(SIGPIPE, SIG_DFL);
    execvp(argv[0], argv.data());
    const int error = errno;
    (void)!write(execError[1], &error, sizeof error);
    _exit(127);
  }
  CloseIfOpen(toChild[0]);
  CloseIfOpen(fromChild[1]);
  CloseIfOpen(execError[1]);
  if (pid < 0) {
    outcome.Problem = std::strerror(errno);
    CloseIfOpen(toChild[1]);
    CloseIfOpen(fromChild[0]);
    CloseIfOpen(execError[0]);
    return outcome;
  }
  int error = 0;
  const bool execFailed = read(execError[0], &error, sizeof error) == sizeof error;
  CloseIfOpen(execError[0]);

  // A program that stops reading its input must not stop this one.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  fcntl(toChild[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (execFailed || input.empty()) CloseIfOpen(toChild[1]);

  const int64_t deadline = NowMs() + timeLimitMs;
  char buffer[4096];
  while (fromChild[0] >= 0) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) {
      outcome.TimedOut = true;
      break;
    }
    pollfd fds[2] = {{fromChild[0], POLLIN, 0}, {toChild[1], POLLOUT, 0}};
    const nfds_t count = toChild[1] >= 0 ? 2 : 1;
    if (poll(fds, count, static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = write(toChild[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      if (written == input.size()) CloseIfOpen(toChild[1]);
    }
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = read(fromChild[0], buffer, sizeof buffer);
      if (n > 0) {
        const size_t room = MaxCommandOutput - outcome.Output.size();
        outcome.Output.append(buffer, std::min(room, static_cast<size_t>(n)));
      } else if (n == 0 || errno != EINTR) {
        CloseIfOpen(fromChild[0]);
      }
    }
  }
  CloseIfOpen(toChild[1]);
  CloseIfOpen(fromChild[0]);

  // The output may end before the program does (it closed it, or left it to
  // a program it started): the time limit holds for its end too.
  int status = 0;
  pid_t ended = 0;
  while (!outcome.TimedOut && (ended = waitpid(pid, &status, WNOHANG)) == 0) {
    if (NowMs() >= deadline) {
      outcome.TimedOut = true;
      break;
    }
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (outcome.TimedOut) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (ended < 0) {
    status = 0;
  }
  sigaction(SIGPIPE, &previous, nullptr);

  if (execFailed) {
    outcome.Problem = std::strerror(error);
    return outcome;
  }
  outcome.Started = true;
  if (!outcome.TimedOut) {
    outcome.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return outcome;
}

}  // namespace qf
