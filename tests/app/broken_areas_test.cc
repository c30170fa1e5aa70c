// A configuration whose netmail area or destination a run could never use is
// refused before any area is walked: the run ends with status 255 and the
// line --check gives for it, and every area stays exactly as it was, the
// good ones in front of the broken one included.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

struct Case {
  const char* name;
  std::string lines;    // configuration lines behind a good netmail area and rule
  std::string problem;  // the end of the error line, after "line N `...`: "
};

// GoogleTest picks this overload by argument type and prints the case's name in a failure instead
// of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BrokenAreaTest : public ::testing::TestWithParam<Case> {};

// The "Error: " line of the output; "" when there is none.
std::string ErrorLine(const std::string& output) {
  const size_t at = output.find("Error: ");
  if (at == std::string::npos) return "";
  // Stops at a CR or an LF, whichever comes first, so the line ending never becomes part of the
  // compared text.
  const size_t end = output.find_first_of("\r\n", at);
  return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST_P(BrokenAreaTest, RefusedBeforeAnyAreaIsWalked) {
  const Case& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(AddMail(AreaIdOf('M', dir / "netmail"), Batch({"Sysop", "Postmaster"}, 1)));
  ASSERT_TRUE(AddMail(AreaIdOf('S', dir / "gate"), Batch({"Sysop"}, 3)));
  WriteFileBytes(dir / "afile", "a file where a folder must be");
  ASSERT_TRUE(MakeFolder(dir / "box.sqd"));
  ASSERT_TRUE(MakeFolder(dir / "full.sqd"));
  WriteFileBytes(dir / "full.sqi", "");
  // The header and index of a JAM base whose text file is gone.
  WriteFileBytes(dir / NewFileName("HALF.JHR"), std::string("JAM\0", 4) + std::string(1020, '\0'));
  WriteFileBytes(dir / NewFileName("HALF.JDX"), "");
  WriteFileBytes(dir / "quillfer.cfg",
                 "NETMAIL Mnetmail\nNETMAIL Sgate\nMOVE YES\nPRIORITY TO\n"
                 "TO Sysop,Mgood\n" +
                     c.lines);
  const std::map<std::string, std::string> before = TreeSnapshot(dir.path());

  const RunResult run = RunQuillfer({"quillfer.cfg"}, dir.path());
  EXPECT_EQ(run.exitStatus, 255) << run.output;
  EXPECT_TRUE(TreeSnapshot(dir.path()) == before) << "the refused run changed the tree";
  EXPECT_EQ(run.output.find("Scanning "), std::string::npos) << run.output;
  const std::string error = ErrorLine(run.output);
  ASSERT_EQ(error.rfind("Error: line "), 0u) << run.output;
  // "~" stands for the folder the run starts in.
  std::string problem = c.problem;
  if (problem.find('~') != std::string::npos) {
    problem.replace(problem.find('~'), 1, std::filesystem::canonical(dir.path()).string());
  }
  EXPECT_EQ(error.substr(error.size() - std::min(error.size(), problem.size())), problem) << error;

  const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, dir.path());
  EXPECT_EQ(dry.exitStatus, 255) << dry.output;
  EXPECT_EQ(ErrorLine(dry.output), error) << dry.output;
  const RunResult check = RunQuillfer({"--check", "quillfer.cfg"}, dir.path());
  EXPECT_EQ(check.exitStatus, 255) << check.output;
  EXPECT_TRUE(Shows(check, error)) << check.output;
  EXPECT_TRUE(TreeSnapshot(dir.path()) == before);
}

const Case Cases[] = {
    {"UnknownFormatLetter", "TO Postmaster,Qmail/pm\n",
     "unable to open destination messagebase - QMAIL/PM (unknown format letter)"},
    {"FormatLetterForgotten", "TO Postmaster,/tmp/x\n",
     "unable to open destination messagebase - /TMP/X (unknown format letter)"},
    {"NoPath", "TO Postmaster,M\n",
     "unable to open destination messagebase - M (no path after the format letter)"},
    {"NoDestination", "TO Postmaster\n",
     "the rule has no destination (no comma after the name or address)"},
    {"FileWhereTheFolderMustBe", "TO Postmaster,Mafile\n",
     "unable to open destination messagebase - MAFILE (not a folder)"},
    {"FolderThatCanNeverBeMade", "FROM Joe Sender,Jafile\\jam\n",
     "unable to open destination messagebase - JAFILE\\JAM (its folder cannot be created)"},
    {"SquishDataFileIsAFolder", "TO Postmaster,Sbox\n",
     "unable to open destination messagebase - SBOX (part of a base is there without the rest: "
     "BOX.SQD (not a file))"},
    {"SquishBaseWithAFolderInIt", "TOADDR 2:5020/1,Sfull\n",
     "unable to open destination messagebase - SFULL (the area is there but does not open: "
     "FULL.SQD (not a file))"},
    {"JamNetmailAreaWithoutItsText", "NETMAIL Jhalf\n",
     "unable to open messagebase - JHALF (part of a base is there without the rest: HALF.JHR)"},
    {"JamDestinationWithoutItsText", "TO Postmaster,Jhalf\n",
     "unable to open destination messagebase - JHALF (part of a base is there without the rest: "
     "HALF.JHR)"},
    {"NetmailAreaIsAFile", "NETMAIL Mafile\n",
     "unable to open messagebase - MAFILE (not a folder)"},
    {"NetmailAreaMissing", "NETMAIL Mnothere\n",
     "unable to open messagebase - MNOTHERE (the area does not exist: " +
         MissingEntryName("~", "NOTHERE") + ")"},
    {"NetmailAreaUnknownLetter", "NETMAIL Qnet\n",
     "unable to open messagebase - QNET (unknown format letter)"},
    {"NetmailBaseWithAFolderInIt", "NETMAIL Sfull\n",
     "unable to open messagebase - SFULL (the area is there but does not open: FULL.SQD (not a "
     "file))"},
};

INSTANTIATE_TEST_SUITE_P(Configurations, BrokenAreaTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Missing destinations that can be made are fine: the run makes them, and
// takes over the empty files a making of a base cut short left.
TEST(BrokenAreaTest, AMissingDestinationThatCanBeMadeIsFine) {
  TempDir dir;
  ASSERT_TRUE(AddMail(AreaIdOf('M', dir / "netmail"),
                      Batch({"Sysop", "Postmaster", "Areafix", "Robot", "Echo"}, 1)));
  WriteFileBytes(dir / NewFileName("EMPTY.JHR"), "");
  WriteFileBytes(dir / NewFileName("BARE.SQD"), "");
  WriteFileBytes(dir / "quillfer.cfg",
                 "NETMAIL Mnetmail\nMOVE YES\nPRIORITY TO\nTO Sysop,Mnew\\msg\n"
                 "TO Postmaster,Snew\\squish\nTO Areafix,Jnew\\jam\nTO Robot,Jempty\n"
                 "TO Echo,Sbare\n");
  EXPECT_TRUE(FindsOnlyRelativePaths(RunQuillfer({"--check", "quillfer.cfg"}, dir.path())));
  const RunResult run = RunQuillfer({"quillfer.cfg"}, dir.path());
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(Shows(run, "5 message(s) founded")) << run.output;
  EXPECT_EQ(LoadMail(AreaIdOf('J', dir / "empty")).size(), 1u);
  EXPECT_EQ(LoadMail(AreaIdOf('S', dir / "bare")).size(), 1u);
}

}  // namespace
}  // namespace qf::test
