// Child processes of the tests on Windows. The tests may run under Wine,
// where the build folder is known by its POSIX path: such a path ("/...")
// is given to the system on Wine's drive Z:, which maps the root.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/test_util.h"

namespace qf::test {

namespace {

std::string SystemPath(const std::string& path) {
  std::string result = !path.empty() && path[0] == '/' ? "Z:" + path : path;
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

// One argument as the C run time of the child splits its command line:
// quoted, with backslashes doubled before a quote and quotes escaped.
std::string Quoted(const std::string& arg) {
  std::string result = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    result.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    result += c;
  }
  result.append(backslashes * 2, '\\');
  return result + "\"";
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = Quoted(program);
  for (const std::string& arg : args) line += " " + Quoted(arg);
  return line;
}

// Starts the program with its standard output (and error) on a pipe and
// its standard input on another pipe (or the null device when input is
// nullptr); the parent's ends are returned.
HANDLE Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& cwd, HANDLE& output, HANDLE* input) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readOut = nullptr, writeOut = nullptr, readIn = nullptr, writeIn = nullptr;
  if (CreatePipe(&readOut, &writeOut, &inherit, 0) == 0) return nullptr;
  SetHandleInformation(readOut, HANDLE_FLAG_INHERIT, 0);
  if (input != nullptr) {
    CreatePipe(&readIn, &writeIn, &inherit, 0);
    SetHandleInformation(writeIn, HANDLE_FLAG_INHERIT, 0);
  } else {
    readIn = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readIn;
  startup.hStdOutput = writeOut;
  startup.hStdError = writeOut;
  PROCESS_INFORMATION process = {};
  const std::string path = SystemPath(program);
  std::string line = CommandLine(path, args);
  const std::string folder = SystemPath(cwd);
  BOOL started = CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  CloseHandle(writeOut);
  CloseHandle(readIn);
  output = readOut;
  if (input != nullptr) *input = writeIn;
  if (started == 0) return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

int WaitForEnd(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd) {
  RunResult result;
  HANDLE output = nullptr;
  HANDLE process = Start(program, args, cwd, output, nullptr);
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(output, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) {
    result.output.append(buffer, n);
  }
  CloseHandle(output);
  if (process != nullptr) result.exitStatus = WaitForEnd(process);
  return result;
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ';')) {
    for (const char* suffix : {"", ".exe"}) {
      std::string candidate = dir + "\\" + program + suffix;
      DWORD attributes = GetFileAttributesA(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return candidate;
      }
    }
  }
  return "";
}

struct FileHolder::Child {
  HANDLE Process = nullptr;
  HANDLE Input = nullptr;  // the holder's standard input; it ends when this closes
};

FileHolder::FileHolder(const std::string& path, uint32_t mode) : child_(std::make_unique<Child>()) {
  char modeText[16];
  std::snprintf(modeText, sizeof modeText, "%x", mode);
  HANDLE output = nullptr;
  child_->Process =
      Start(TestProgramPath("lock_holder"), {path, modeText}, "", output, &child_->Input);
  char c;
  DWORD n = 0;
  while (ReadFile(output, &c, 1, &n, nullptr) != 0 && n == 1 && c != '\n') line_ += c;
  CloseHandle(output);
}

FileHolder::~FileHolder() { Release(); }

void FileHolder::Release() {
  if (child_->Input != nullptr) CloseHandle(child_->Input);
  child_->Input = nullptr;
  if (child_->Process != nullptr) WaitForEnd(child_->Process);
  child_->Process = nullptr;
}

}  // namespace qf::test
