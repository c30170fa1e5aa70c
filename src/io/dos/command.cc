// RunCommand on DOS: the C library's spawn, no COMMAND.COM. DOS runs one
// program at a time, so the input goes to the program through a file
// beside the configuration's working folder, its output comes back through
// another, and the run waits for it to end: the time limit cannot be kept
// here, and a program that never ends holds the run.
#include <errno.h>
#include <fcntl.h>
#include <process.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/process.h"

namespace qf {
namespace {

const char* const InputFile = "QFNOTIN.TMP";
const char* const OutputFile = "QFNOTOUT.TMP";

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

}  // namespace

CommandOutcome RunCommand(const std::string& command, const std::string& input,
                          int32_t /*timeLimitMs*/) {
  CommandOutcome outcome;
  const std::vector<std::string> words = Words(command);
  if (words.empty()) {
    outcome.Problem = "no command";
    return outcome;
  }
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  FILE* in = std::fopen(InputFile, "wb");
  if (in == nullptr || std::fwrite(input.data(), 1, input.size(), in) != input.size()) {
    outcome.Problem = std::strerror(errno);
    if (in != nullptr) std::fclose(in);
    std::remove(InputFile);
    return outcome;
  }
  std::fclose(in);
  const int inFd = open(InputFile, O_RDONLY | O_BINARY);
  const int outFd = open(OutputFile, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0666);
  const int savedIn = dup(0);
  const int savedOut = dup(1);
  const int savedErr = dup(2);
  int status = -1;
  int error = 0;
  if (inFd >= 0 && outFd >= 0 && savedIn >= 0 && savedOut >= 0 && savedErr >= 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(outFd, 2);
    status = spawnvp(P_WAIT, argv[0], argv.data());
    error = errno;
    dup2(savedIn, 0);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
  } else {
    error = errno;
  }
  for (int fd : {inFd, outFd, savedIn, savedOut, savedErr}) {
    if (fd >= 0) close(fd);
  }
  if (FILE* out = std::fopen(OutputFile, "rb")) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0 &&
           outcome.Output.size() < MaxCommandOutput) {
      outcome.Output.append(buffer, std::min(got, MaxCommandOutput - outcome.Output.size()));
    }
    std::fclose(out);
  }
  std::remove(InputFile);
  std::remove(OutputFile);
  if (status < 0) {
    outcome.Problem = std::strerror(error);
    return outcome;
  }
  outcome.Started = true;
  outcome.ExitStatus = status;
  return outcome;
}

}  // namespace qf
