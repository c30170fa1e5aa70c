// Building *.MSG folders byte by byte, writing configurations, running the
// real program and reading back what it left: the end-to-end tests of the
// mover share these.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace qf::test {

inline constexpr size_t HeaderSize = 190;

// *.MSG header attribute bits (FTS-0001).
inline constexpr uint16_t MsgPrivate = 0x0001;
inline constexpr uint16_t MsgSent = 0x0008;
inline constexpr uint16_t MsgLocal = 0x0100;

// One stored message as its file holds it.
struct Msg {
  std::string From = "Joe Sender";
  std::string To = "Bob Reader";
  std::string Subject = "Hello";
  uint16_t OrigNet = 5020, OrigNode = 1, DestNet = 5020, DestNode = 2;
  uint16_t Attributes = 0;
  std::string DateText = "05 Mar 24  10:20:30";
  uint32_t DateWritten = 0, DateArrived = 0;
  std::string Text = "Hello there.\r";
};

inline void PutField(std::string& header, size_t offset, size_t size, const std::string& text) {
  header.replace(offset, std::min(text.size(), size - 1), text.substr(0, size - 1));
}

inline void Put16(std::string& header, size_t offset, uint16_t value) {
  header[offset] = static_cast<char>(value & 0xFF);
  header[offset + 1] = static_cast<char>(value >> 8);
}

inline void Put32(std::string& header, size_t offset, uint32_t value) {
  Put16(header, offset, static_cast<uint16_t>(value));
  Put16(header, offset + 2, static_cast<uint16_t>(value >> 16));
}

inline uint16_t Get16(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               (static_cast<uint8_t>(bytes[offset + 1]) << 8));
}

inline uint32_t Get32(const std::string& bytes, size_t offset) {
  return Get16(bytes, offset) | (static_cast<uint32_t>(Get16(bytes, offset + 2)) << 16);
}

// The zero-terminated text of a header field.
inline std::string GetField(const std::string& bytes, size_t offset, size_t size) {
  std::string field = bytes.substr(offset, size);
  return field.substr(0, field.find('\0'));
}

inline std::string MsgFileBytes(const Msg& m) {
  std::string h(HeaderSize, '\0');
  PutField(h, 0, 36, m.From);
  PutField(h, 36, 36, m.To);
  PutField(h, 72, 72, m.Subject);
  PutField(h, 144, 20, m.DateText);
  Put16(h, 166, m.DestNode);
  Put16(h, 168, m.OrigNode);
  Put16(h, 172, m.OrigNet);
  Put16(h, 174, m.DestNet);
  Put32(h, 176, m.DateWritten);
  Put32(h, 180, m.DateArrived);
  Put16(h, 186, m.Attributes);
  return h + m.Text + std::string(1, '\0');
}

// A netmail text with a MSGID line whose serial is the 8-digit number.
inline std::string TextWithMsgId(uint32_t serial, const std::string& body = "Hi.\r") {
  char id[9];
  snprintf(id, sizeof id, "%08x", static_cast<unsigned>(serial));
  return std::string("\x01MSGID: 2:5020/1 ") + id + "\r" + body;
}

inline Msg MsgTo(const std::string& to, uint32_t serial) {
  Msg m;
  m.To = to;
  m.Text = TextWithMsgId(serial, "Message to " + to + ".\r");
  return m;
}

// A message no rule of the tests matches (a walk without last-read tracking
// needs a highest number above 1 to run at all).
inline Msg Filler(uint32_t serial) {
  Msg m = MsgTo("Filler", serial);
  m.From = "Filler";
  m.OrigNet = m.DestNet = 9;
  m.OrigNode = 8;
  m.DestNode = 9;
  return m;
}

inline void WriteMsg(const std::string& folder, int number, const Msg& m) {
  WriteFileBytes(folder + "/" + std::to_string(number) + ".msg", MsgFileBytes(m));
}

// Message numbers of a folder, in order.
inline std::vector<int> MsgNumbers(const std::string& folder) {
  std::vector<int> numbers;
  for (const std::string& name : ListFolder(folder)) {
    size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0) continue;
    std::string ext = name.substr(dot);
    if (ext != ".msg" && ext != ".MSG") continue;
    numbers.push_back(std::stoi(name.substr(0, dot)));
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

inline std::string MsgFile(const std::string& folder, int number) {
  return ReadFileBytes(folder + "/" + std::to_string(number) + ".msg");
}

// The text of a stored message (behind the header, without its final zero).
inline std::string MsgText(const std::string& file) {
  if (file.size() <= HeaderSize) return std::string();
  return file.substr(HeaderSize, file.size() - HeaderSize - 1);
}

// The addressee names of a folder's messages, in number order.
inline std::vector<std::string> ToNames(const std::string& folder) {
  std::vector<std::string> names;
  for (int n : MsgNumbers(folder)) names.push_back(GetField(MsgFile(folder, n), 36, 36));
  return names;
}

// The 16-bit last-read entry of a user, or -1 when the file holds none.
inline int LastReadEntry(const std::string& folder, int user) {
  std::string bytes = ReadFileBytes(folder + "/lastread");
  if (bytes.size() < static_cast<size_t>(user + 1) * 2) return -1;
  return Get16(bytes, static_cast<size_t>(user) * 2);
}

// The records of the log with the mover's tag, as level, blank and text
// ("# Found mail to `SYSOP`"), in file order.
inline std::vector<std::string> LogRecordsOf(const std::string& bytes) {
  std::vector<std::string> records;
  const std::string tag = " QF 1.07 ";
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    size_t at = line.find(tag);
    if (!line.empty() && at != std::string::npos) {
      records.push_back(line.substr(0, 1) + " " + line.substr(at + tag.size()));
    }
    start = end + 2;
  }
  return records;
}

inline std::vector<std::string> LogRecords(const std::string& logPath) {
  return LogRecordsOf(ReadFileBytes(logPath));
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline int CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Whether a line of --check is its warning that a path is relative, which
// names the folder the test ran in: the tests of other findings leave those
// lines out.
inline bool IsRelativePathWarning(const std::string& line) {
  return line.rfind("Warning: ", 0) == 0 &&
         line.find(": the relative path ") != std::string::npos &&
         line.find(" depends on the folder a run starts in ") != std::string::npos;
}

// Whether a --check found nothing but relative paths: status 1 with no
// other warning and no error, or 0 when it found nothing at all.
inline ::testing::AssertionResult FindsOnlyRelativePaths(const RunResult& check) {
  bool relative = false;
  size_t start = 0;
  while (start < check.output.size()) {
    size_t end = check.output.find('\n', start);
    if (end == std::string::npos) end = check.output.size();
    std::string line = check.output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (IsRelativePathWarning(line)) {
      relative = true;
    } else if (line.rfind("Warning: ", 0) == 0 || line.rfind("Error: ", 0) == 0) {
      return ::testing::AssertionFailure() << line << "\n" << check.output;
    }
  }
  if (check.exitStatus != (relative ? 1 : 0)) {
    return ::testing::AssertionFailure() << "status " << check.exitStatus << "\n" << check.output;
  }
  return ::testing::AssertionSuccess();
}

// A scratch folder with a configuration file "quillfer.cfg" whose lines the
// test gives; the log goes to "quillfer.log" beside it.
class MoverRun {
 public:
  std::string Path(const std::string& relative) const { return dir_ / relative; }
  const std::string& Root() const { return dir_.path(); }

  void Config(const std::string& lines) {
    WriteFileBytes(Path("quillfer.cfg"), "LOG quillfer.log\n" + lines);
  }

  // With restrictions, the program runs under run_restricted (see there).
  // An unprivileged run starts a copy of the program from a folder of its
  // own, since the build folder may lie where that user cannot enter.
  // The program's arguments are args, by default the configuration alone.
  RunResult Run(const std::vector<std::string>& restrictions = {},
                const std::vector<std::string>& args = {"quillfer.cfg"}) {
    std::string before = ReadFileBytes(Path("quillfer.log"));
    RunResult result;
    if (restrictions.empty()) {
      result = RunQuillfer(args, dir_.path());
    } else {
      std::string program = QF_PROGRAM;
      if (std::find(restrictions.begin(), restrictions.end(), "--unprivileged") !=
          restrictions.end()) {
        program = ProgramCopy();
      }
      std::vector<std::string> restricted = restrictions;
      restricted.insert(restricted.end(), {"--", program});
      restricted.insert(restricted.end(), args.begin(), args.end());
      result = RunProgram(TestProgramPath("run_restricted"), restricted, dir_.path());
    }
    std::string after = ReadFileBytes(Path("quillfer.log"));
    lastLog_ = after.substr(std::min(before.size(), after.size()));
    return result;
  }

  // Lets the user "nobody" reach and write everything in the folder.
  void OpenToEveryone() const {
    namespace fs = std::filesystem;
    fs::permissions(dir_.path(), fs::perms::all, fs::perm_options::add);
    for (auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    }
  }

  // The records this run added to the log.
  std::vector<std::string> Log() const { return LogRecordsOf(lastLog_); }

 private:
  std::string ProgramCopy() {
    namespace fs = std::filesystem;
    if (programDir_ == nullptr) {
      programDir_ = std::make_unique<TempDir>();
      fs::permissions(programDir_->path(),
                      fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
      fs::copy_file(QF_PROGRAM, *programDir_ / "quillfer");
    }
    return *programDir_ / "quillfer";
  }

  TempDir dir_;
  std::unique_ptr<TempDir> programDir_;
  std::string lastLog_;
};

}  // namespace qf::test
