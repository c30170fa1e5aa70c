// What an install puts in place, and the manual pages it ships: the tree an
// install below DESTDIR leaves (and an uninstall takes away again), the
// installed program run on the installed example, and the pages as man
// renders them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/config.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

std::string BuildDir() { return fs::path(QF_PROGRAM).parent_path().string(); }

std::string ManPage(const std::string& name) { return BuildDir() + "/doc/" + name; }

// Every file below root, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The command's standard output and standard error, through the shell.
RunResult Shell(const std::string& command, const std::string& cwd) {
  return RunProgram("/bin/sh", {"-c", command}, cwd);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// One test from install to uninstall, since every install of the build
// folder rewrites the same manifest. The component is named so that CMake
// writes the manifest of this install beside, not over, the one of the
// user's own `make install`.
TEST(Install, PutsTheProgramPagesAndExampleInPlaceAndUninstallTakesThemAway) {
  TempDir destDir;
  const std::string destDirIs = "DESTDIR=" + Quoted(destDir.path()) + " ";
  const RunResult install = Shell(destDirIs + Quoted(QF_CMAKE_COMMAND) + " --install " +
                                      Quoted(BuildDir()) + " --prefix /usr --component Unspecified",
                                  destDir.path());
  ASSERT_EQ(install.exitStatus, 0) << install.output;

  std::vector<std::string> expected = {
      "usr/bin/quillfer",
      "usr/share/doc/quillfer/README.md",
      "usr/share/man/man1/quillfer.1",
      "usr/share/man/man5/quillfer.cfg.5",
  };
  // The example as the source tree has it, less the scripts that made it.
  const std::string examples = std::string(QF_SOURCE_DIR) + "/examples";
  for (const std::string& file : FilesBelow(examples)) {
    if (file.ends_with(".py") || file == "run-demo.sh") continue;
    expected.push_back("usr/share/doc/quillfer/examples/" + file);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesBelow(destDir.path()), expected);

  // The installed program on a copy of the installed example.
  TempDir work;
  fs::copy(destDir / "usr/share/doc/quillfer/examples", work.path(), fs::copy_options::recursive);
  const RunResult run = RunProgram(destDir / "usr/bin/quillfer", {"quillfer.cfg"}, work.path());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("4 message(s) founded"), std::string::npos) << run.output;
  const std::string log = ReadFileBytes(work / "quillfer.log");
  EXPECT_NE(log.find("Memory leak is 0 bytes."), std::string::npos) << log;

  const RunResult uninstall =
      Shell(destDirIs + Quoted(QF_CMAKE_COMMAND) +
                " -DMANIFEST=" + Quoted(BuildDir() + "/install_manifest_Unspecified.txt") + " -P " +
                Quoted(std::string(QF_SOURCE_DIR) + "/cmake/uninstall.cmake"),
            destDir.path());
  ASSERT_EQ(uninstall.exitStatus, 0) << uninstall.output;
  EXPECT_EQ(FilesBelow(destDir.path()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(destDir / "usr/share/doc/quillfer"));
  // Folders that other programs share stay.
  EXPECT_TRUE(fs::is_directory(destDir / "usr/bin"));
  EXPECT_TRUE(fs::is_directory(destDir / "usr/share/man/man1"));
}

class ManPageTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (FindOnPath("man").empty()) {
      if (RunningUnderCi()) FAIL() << "man is not installed (apt-get install man-db)";
      GTEST_SKIP() << "man is not installed (apt-get install man-db)";
    }
  }
};

TEST_P(ManPageTest, RendersWithoutWarnings) {
  const std::string page = Quoted(ManPage(GetParam()));
  const RunResult warnings =
      Shell("MANWIDTH=80 man --warnings -l " + page + " 2>&1 >/dev/null", BuildDir());
  EXPECT_EQ(warnings.exitStatus, 0);
  EXPECT_EQ(warnings.output, "");
  const RunResult text = Shell("MANWIDTH=80 man -l " + page + " 2>/dev/null", BuildDir());
  EXPECT_NE(text.output.find("SEE ALSO"), std::string::npos) << text.output;
}

// A page that says "see" a section names it as the page heads it: a
// ".BR "HEADING"" line after the word, or a title in quotes in the text
// (from the README), the case aside.
TEST_P(ManPageTest, EverySectionItRefersToIsThere) {
  const std::string page = ReadFileBytes(ManPage(GetParam()));
  std::vector<std::string> lines;
  for (size_t start = 0; start < page.size();) {
    size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    lines.push_back(page.substr(start, end - start));
    start = end + 1;
  }
  const auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  std::set<std::string> headings;
  for (const std::string& line : lines) {
    if (line.starts_with(".SH ") || line.starts_with(".SS "))
      headings.insert(upper(line.substr(4)));
  }
  std::vector<std::string> references;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (i > 0 && lines[i - 1].ends_with("see") && line.starts_with(".BR \"")) {
      references.push_back(line.substr(5, line.find('"', 5) - 5));
    }
    for (size_t at = line.find("see \""); at != std::string::npos;
         at = line.find("see \"", at + 1)) {
      const size_t start = at + 5;
      references.push_back(line.substr(start, line.find('"', start) - start));
    }
  }
  EXPECT_FALSE(references.empty());
  for (const std::string& reference : references) {
    EXPECT_TRUE(headings.count(upper(reference)) == 1) << reference;
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPageTest, ::testing::Values("quillfer.1", "quillfer.cfg.5"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// Each keyword has its own entry in the KEYWORDS section of the page.
TEST(ConfigurationPage, NamesEveryKeyword) {
  const std::string page = ReadFileBytes(ManPage("quillfer.cfg.5"));
  const size_t keywords = page.find("\n.SH KEYWORDS\n");
  ASSERT_NE(keywords, std::string::npos) << page;
  const std::string section = page.substr(keywords, page.find("\n.SH ", keywords + 1) - keywords);
  for (const std::string keyword : ConfigKeywords) {
    EXPECT_NE(section.find("\n.TP\n\\fB" + keyword + "\\fR"), std::string::npos) << keyword;
  }
}

}  // namespace
}  // namespace qf::test
