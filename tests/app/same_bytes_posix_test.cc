// The Linux and the Win32 build leave the same bytes: quillfer here and
// quillfer.exe of the Win32 build, under Wine, move copies of one input, and
// every file they leave is compared. Names are compared without case (each
// build gives new files the case its system uses), the log without its time
// stamps, its product line and its heap figure, a JAM base without the date
// it was made. The Win32 program is named when the build is configured
// (-DQF_WINDOWS_PROGRAM=.../quillfer.exe, as `make test-windows` does);
// without it the tests are skipped.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "app/mover_fixture.h"
#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ComparableLog(const std::string& bytes) {
  std::string log = MaskLogStamps(bytes);
  log = std::regex_replace(log, std::regex("Quillfer/[A-Z0-9]+ 1\\.07"), "<product>");
  return std::regex_replace(log, std::regex("Memory leak is -?[0-9]+ bytes\\."), "<heap figure>");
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

class SameBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(QF_WINDOWS_PROGRAM).empty()) GTEST_SKIP() << "no Win32 build was named";
    if (!FileIsThere(QF_WINDOWS_PROGRAM)) {
      if (RunningUnderCi()) FAIL() << QF_WINDOWS_PROGRAM << " was not built";
      GTEST_SKIP() << QF_WINDOWS_PROGRAM << " was not built";
    }
    wine_ = FindOnPath("wine");
    if (wine_.empty()) {
      if (RunningUnderCi()) FAIL() << "wine is not installed";
      GTEST_SKIP() << "wine is not installed";
    }
    setenv("WINEDEBUG", "-all", 1);
  }

  // Runs both builds on copies of the input folder and compares what they
  // leave.
  void ExpectSameBytes(const std::string& input) {
    const std::string onLinux = dir_ / "linux";
    const std::string win32 = dir_ / "win32";
    fs::copy(input, onLinux, fs::copy_options::recursive);
    fs::copy(input, win32, fs::copy_options::recursive);
    const RunResult mine = RunQuillfer({"quillfer.cfg"}, onLinux);
    ASSERT_EQ(mine.exitStatus, 0) << mine.output;
    const RunResult theirs = RunProgram(wine_, {QF_WINDOWS_PROGRAM, "quillfer.cfg"}, win32);
    ASSERT_EQ(theirs.exitStatus, 0) << theirs.output;
    EXPECT_EQ(theirs.output.substr(theirs.output.find('\n')),
              mine.output.substr(mine.output.find('\n')))
        << "the console output after the banner";

    const std::map<std::string, std::string> expected = FilesBelow(onLinux);
    const std::map<std::string, std::string> found = FilesBelow(win32);
    for (const auto& [name, bytes] : expected) {
      const auto other = found.find(name);
      if (other == found.end()) {
        ADD_FAILURE() << name << " is missing in the Win32 run";
      } else {
        EXPECT_TRUE(other->second == bytes) << name << " differs";
      }
    }
    for (const auto& [name, bytes] : found) {
      EXPECT_TRUE(expected.contains(name)) << name << " was left by the Win32 run only";
    }
  }

  std::string wine_;
  TempDir dir_;
};

TEST_F(SameBytes, BundledExample) { ExpectSameBytes(std::string(QF_SOURCE_DIR) + "/examples"); }

// Netmail of every kind, moved from each format into each format, and a
// message without MSGID, which no copy may be given.
TEST_F(SameBytes, EveryFormatPair) {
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
      fs::remove_all(dir_ / "win32");
    }
  }
}

}  // namespace
}  // namespace qf::test
