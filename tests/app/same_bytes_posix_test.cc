// The Linux build and each other build leave the same bytes: quillfer here
// and quillfer.exe of the Win32 build under Wine, or of the DOS build under
// DOSBox, move copies of one input, and every file they leave is compared.
// Names are compared without case (each build gives new files the case its
// system uses), the log without its time stamps, its product line and its
// heap figure and with the lines of each stretch of moves in sorted order,
// a JAM base without the date it was made, the console output
// without the CR of DOS's line ends. The other programs are named when the
// build is configured (-DQF_WINDOWS_PROGRAM=.../quillfer.exe, as `make
// test-windows` does, -DQF_DOS_PROGRAM=.../quillfer.exe, as `make test-dos`
// does); without them their tests are skipped.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "app/mover_fixture.h"
#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A batch of moves ends by the clock (a quarter of a second), and its found
// ('#'), copied ('+') and deleted ('-') lines come together at its commit: a
// slower build may commit the same moves in more batches. So each stretch of
// such lines compares as the lines it holds, in sorted order.
std::string WithMoveLinesSorted(const std::string& log) {
  std::string result;
  std::vector<std::string> moves;
  const auto flush = [&] {
    std::sort(moves.begin(), moves.end());
    for (const std::string& line : moves) result += line;
    moves.clear();
  };
  for (size_t at = 0; at < log.size();) {
    const size_t end = std::min(log.find('\n', at), log.size() - 1) + 1;
    const std::string line = log.substr(at, end - at);
    if (line[0] == '#' || line[0] == '+' || line[0] == '-') {
      moves.push_back(line);
    } else {
      flush();
      result += line;
    }
    at = end;
  }
  flush();
  return result;
}

std::string ComparableLog(const std::string& bytes) {
  std::string log = MaskLogStamps(bytes);
  log = std::regex_replace(log, std::regex("Quillfer/[A-Z0-9]+ 1\\.07"), "<product>");
  log = std::regex_replace(log, std::regex("Memory leak is -?[0-9]+ bytes\\."), "<heap figure>");
  return WithMoveLinesSorted(log);
}

// A JAM base header records when the base was made, from the clock.
std::string WithoutCreationDate(const std::string& name, std::string bytes) {
  constexpr size_t DateCreatedOffset = 4;
  if (name.ends_with(".jhr") && bytes.size() >= DateCreatedOffset + 4) {
    bytes.replace(DateCreatedOffset, 4, 4, '\0');
  }
  return bytes;
}

// Every file below the folder by its relative name in lower case.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = Lower(fs::relative(entry.path(), folder).generic_string());
    const std::string bytes = ReadFileBytes(entry.path().string());
    files[name] = name == "quillfer.log" ? ComparableLog(bytes) : WithoutCreationDate(name, bytes);
  }
  return files;
}

// Another build, and how this system runs it.
struct OtherBuild {
  const char* Name;
  const char* Program;
  const char* Runner;  // a program on the PATH, or a path
};

const OtherBuild Win32Build{"Win32", QF_WINDOWS_PROGRAM, "wine"};
const OtherBuild DosBuild{"DOS", QF_DOS_PROGRAM, QF_SOURCE_DIR "/cmake/dosbox-run.sh"};

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

class SameBytes : public ::testing::TestWithParam<const OtherBuild*> {
 protected:
  void SetUp() override {
    const OtherBuild& other = *GetParam();
    if (std::string(other.Program).empty())
      GTEST_SKIP() << "no " << other.Name << " build was named";
    if (!FileIsThere(other.Program)) {
      if (RunningUnderCi()) FAIL() << other.Program << " was not built";
      GTEST_SKIP() << other.Program << " was not built";
    }
    runner_ = std::string(other.Runner).find('/') == std::string::npos ? FindOnPath(other.Runner)
                                                                       : other.Runner;
    if (runner_.empty()) {
      if (RunningUnderCi()) FAIL() << other.Runner << " is not installed";
      GTEST_SKIP() << other.Runner << " is not installed";
    }
    if (GetParam() == &DosBuild && FindOnPath("dosbox").empty()) {
      if (RunningUnderCi()) FAIL() << "dosbox is not installed";
      GTEST_SKIP() << "dosbox is not installed";
    }
    setenv("WINEDEBUG", "-all", 1);
  }

  // Runs both builds on copies of the input folder and compares what they
  // leave.
  void ExpectSameBytes(const std::string& input) {
    const std::string onLinux = dir_ / "linux";
    const std::string elsewhere = dir_ / "other";
    fs::copy(input, onLinux, fs::copy_options::recursive);
    fs::copy(input, elsewhere, fs::copy_options::recursive);
    const RunResult mine = RunQuillfer({"quillfer.cfg"}, onLinux);
    ASSERT_EQ(mine.exitStatus, 0) << mine.output;
    const RunResult theirs = RunProgram(runner_, {GetParam()->Program, "quillfer.cfg"}, elsewhere);
    ASSERT_EQ(theirs.exitStatus, 0) << theirs.output;
    const std::string output = WithoutCarriageReturns(theirs.output);
    EXPECT_EQ(output.substr(output.find('\n')), mine.output.substr(mine.output.find('\n')))
        << "the console output after the banner";

    const std::map<std::string, std::string> expected = FilesBelow(onLinux);
    const std::map<std::string, std::string> found = FilesBelow(elsewhere);
    for (const auto& [name, bytes] : expected) {
      const auto other = found.find(name);
      if (other == found.end()) {
        ADD_FAILURE() << name << " is missing in the " << GetParam()->Name << " run";
      } else {
        EXPECT_TRUE(other->second == bytes) << name << " differs";
      }
    }
    for (const auto& [name, bytes] : found) {
      EXPECT_TRUE(expected.contains(name))
          << name << " was left by the " << GetParam()->Name << " run only";
    }
  }

  std::string runner_;
  TempDir dir_;
};

TEST_P(SameBytes, BundledExample) { ExpectSameBytes(std::string(QF_SOURCE_DIR) + "/examples"); }

// Netmail of every kind, moved from each format into each format, and a
// message without MSGID, which no copy may be given.
TEST_P(SameBytes, EveryFormatPair) {
  std::vector<Mail> mail = Batch({"Sysop", "Point Seven", "Someone"}, 1);
  mail[1].Dest = {2, 5020, 2, 7};
  mail[2].Text = "\x01INTL 2:5020/2 2:5020/1\rNo MSGID here.\r";
  for (char source : {'M', 'S', 'J'}) {
    for (char dest : {'M', 'S', 'J'}) {
      SCOPED_TRACE(std::string(1, source) + " to " + dest);
      // Lower case: the path reaches the library upper-cased, as a
      // configuration writes it, and a missing folder is made in lower case.
      const std::string input = dir_ / ("input" + std::to_string(source * 256 + dest));
      ASSERT_TRUE(AddMail(AreaIdOf(source, input + "/netmail"), mail));
      WriteFileBytes(input + "/quillfer.cfg",
                     std::string("LOG quillfer.log\nNETMAIL ") + source +
                         "netmail\nMOVE YES\nUSELASTREAD YES\nUSERNUMBER 1\n"
                         "PRIORITY TO TOADDR\nTO Sysop, " +
                         dest + "out\nTOADDR 2:5020/2.7, " + dest + "point\n");
      ExpectSameBytes(input);
      fs::remove_all(dir_ / "linux");
      fs::remove_all(dir_ / "other");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, SameBytes, ::testing::Values(&Win32Build, &DosBuild),
                         [](const auto& info) { return std::string(info.param->Name); });

}  // namespace
}  // namespace qf::test
