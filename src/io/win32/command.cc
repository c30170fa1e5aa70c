// RunCommand on Windows: CreateProcess with the command text as the
// program's command line, as Windows programs take it; no command
// interpreter. The program runs in a job object, so that the end of a
// program that ran too long reaches what it started too.
#include <algorithm>
#include <string>
#include <vector>

#include "io/process.h"
#include "io/win32/windows_api.h"

namespace qf {
namespace {

// The system allocates the message itself, so it is copied and then released with LocalFree, and
// the line break at its end is cut. A code without a text gives "error " and its number.
std::string SystemText(DWORD error) {
  char* text = nullptr;
  const DWORD size = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result =
      size > 0 && text != nullptr ? std::string(text, size) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
    result.pop_back();
  }
  return result;
}

// Owns one system handle and closes it on each way out of RunCommand. Null and
// INVALID_HANDLE_VALUE both count as holding nothing, and Close leaves null behind, so an early
// Close and the destructor do not close a handle twice. Out overwrites without closing, so it
// belongs on an empty Handle.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE* Out() { return &handle_; }
  HANDLE Get() const { return handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

CommandOutcome RunCommand(const std::string& command, const std::string& input,
                          int32_t timeLimitMs) {
  CommandOutcome outcome;
  if (command.find_first_not_of(' ') == std::string::npos) {
    outcome.Problem = "no command";
    return outcome;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle inRead, inWrite, outRead, outWrite;
  // The whole input fits the pipe, so writing it never waits for the
  // program to read.
  const DWORD inSize = static_cast<DWORD>(input.size() + 4096);
  // Both pipes are made inheritable, then this process's own ends are taken out again: a program
  // that inherited the write end of its own input would not see that input end.
  if (!CreatePipe(inRead.Out(), inWrite.Out(), &inherited, inSize) ||
      !CreatePipe(outRead.Out(), outWrite.Out(), &inherited, 0) ||
      !SetHandleInformation(inWrite.Get(), HANDLE_FLAG_INHERIT, 0) ||
      !SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0)) {
    outcome.Problem = SystemText(GetLastError());
    return outcome;
  }
  Handle job(CreateJobObjectA(nullptr, nullptr));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.Get();
  startup.hStdOutput = outWrite.Get();
  startup.hStdError = outWrite.Get();
  PROCESS_INFORMATION process{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  // The start is suspended so that the program can be put in the job before it runs; resumed
  // earlier, it could start others outside the job.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
    outcome.Problem = SystemText(GetLastError());
    return outcome;
  }
  Handle processHandle(process.hProcess);
  Handle thread(process.hThread);
  if (job.Get() != nullptr) AssignProcessToJobObject(job.Get(), processHandle.Get());
  ResumeThread(thread.Get());
  // The program holds its own copies of these ends. While outWrite stayed open here, the output
  // pipe would not count as closed.
  inRead.Close();
  outWrite.Close();
  outcome.Started = true;

  DWORD written = 0;
  if (!input.empty()) {
    WriteFile(inWrite.Get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  }
  inWrite.Close();

  // A negative limit counts as 0, which still allows one look at the output before the time is up.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(0, timeLimitMs));
  char buffer[4096];
  bool ended = false;
  for (;;) {
    DWORD available = 0;
    // ReadFile waits on an empty pipe and could outlast the deadline; peeking first tells how much
    // can be read without waiting.
    bool outputOpen = PeekNamedPipe(outRead.Get(), nullptr, 0, nullptr, &available, nullptr) != 0;
    while (outputOpen && available > 0) {
      DWORD got = 0;
      if (!ReadFile(outRead.Get(), buffer, std::min<DWORD>(available, sizeof buffer), &got,
                    nullptr) ||
          got == 0) {
        outputOpen = false;
        break;
      }
      // Output beyond MaxCommandOutput is read and dropped, so that a full pipe does not stall the
      // program.
      const size_t room = MaxCommandOutput - outcome.Output.size();
      outcome.Output.append(buffer, std::min<size_t>(room, got));
      available -= std::min(available, got);
    }
    if (ended) break;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      outcome.TimedOut = true;
      break;
    }
    const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20));
    // One more look at the output once the program has ended.
    ended = WaitForSingleObject(processHandle.Get(), wait) == WAIT_OBJECT_0;
  }
  // The job takes the program's descendants along; the second call ends the program itself when
  // there is no job. Termination is only requested, hence the wait. ExitStatus is left unset.
  if (outcome.TimedOut) {
    if (job.Get() != nullptr) TerminateJobObject(job.Get(), 1);
    TerminateProcess(processHandle.Get(), 1);
    WaitForSingleObject(processHandle.Get(), INFINITE);
    return outcome;
  }
  DWORD status = 0;
  GetExitCodeProcess(processHandle.Get(), &status);
  outcome.ExitStatus = static_cast<int>(status);
  return outcome;
}

}  // namespace qf
