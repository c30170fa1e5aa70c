// Squish and JAM bases that other programs' readers cannot read (noise over
// a header, an index of noise, a file cut short): as a destination such a
// base is refused at the first copy, with what is wrong, before anything is
// written into it and before its original goes, and --check and --dry-run
// say the same; as a netmail area the run warns what may hide messages.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

struct Damage {
  const char* name;
  char format;
  const char* file;  // the extension of the file damaged
  // The file's bytes, given the bytes of the base's index (whose second
  // record holds its offset at byte 12 in both formats).
  std::function<void(std::string& bytes, const std::string& index)> apply;
  std::string said;  // how what the run says is wrong begins
  // Cut inside the base header: not even a netmail area opens.
  bool opens = true;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

uint32_t SecondOffset(const std::string& index) { return Get32(index, 12); }

const Damage Damages[] = {
    {"SquishHeaderOfNoise", 'S', "sqd",
     [](std::string& bytes, const std::string&) { bytes.replace(0, 512, NoiseBytes(512, 7)); },
     "the base header of OUT.SQD gives its own length as "},
    {"SquishIndexOfNoise", 'S', "sqi",
     [](std::string& bytes, const std::string&) { bytes = NoiseBytes(bytes.size(), 3); },
     "record 1 of OUT.SQI names offset "},
    {"SquishRecordBeyondTheData", 'S', "sqi",
     [](std::string& bytes, const std::string&) { Put32(bytes, 12, 123456); },
     "record 2 of OUT.SQI names offset 123456 beyond the end of OUT.SQD"},
    {"SquishDataCutInsideAMessage", 'S', "sqd",
     [](std::string& bytes, const std::string& index) { bytes.resize(SecondOffset(index) + 50); },
     "record 2 of OUT.SQI names offset "},
    {"JamHeaderOfNoise", 'J', "jhr",
     [](std::string& bytes, const std::string&) { bytes.replace(0, 512, NoiseBytes(512, 7)); },
     "the base header of OUT.JHR has no JAM signature"},
    {"JamIndexOfNoise", 'J', "jdx",
     [](std::string& bytes, const std::string&) { bytes = NoiseBytes(bytes.size(), 3); },
     "record 1 of OUT.JDX names offset "},
    {"JamHeadersCutInsideAHeader", 'J', "jhr",
     [](std::string& bytes, const std::string& index) { bytes.resize(SecondOffset(index) + 40); },
     "record 2 of OUT.JDX names offset "},
    {"SquishDataCutInsideTheBaseHeader", 'S', "sqd",
     [](std::string& bytes, const std::string&) { bytes.resize(100); },
     "OUT.SQD holds 100 bytes, fewer than its 256-byte base header", false},
    {"JamHeadersCutInsideTheBaseHeader", 'J', "jhr",
     [](std::string& bytes, const std::string&) { bytes.resize(600); },
     "OUT.JHR holds 600 bytes, fewer than its 1024-byte base header", false},
};

class DamagedBaseTest : public ::testing::TestWithParam<Damage> {
 protected:
  // A base of three messages (Batch serials from first) at the name, in the
  // run's folder, damaged as the case says.
  void MakeDamagedBase(const std::string& name, const std::vector<std::string>& to) {
    const Damage& d = GetParam();
    ASSERT_TRUE(AddMail(AreaIdOf(d.format, run_.Path(name)), Batch(to, 1)));
    const std::string index = ReadFileBytes(run_.Path(name + (d.format == 'S' ? ".sqi" : ".jdx")));
    const std::string file = run_.Path(name + "." + d.file);
    std::string bytes = ReadFileBytes(file);
    d.apply(bytes, index);
    WriteFileBytes(file, bytes);
  }

  // The messages of the netmail folder and every file of the base "out".
  std::map<std::string, std::string> MailAndBase() const {
    std::map<std::string, std::string> kept;
    // Names in lower case: the Windows build keeps the upper case a
    // configuration gives a new file.
    for (const auto& [name, picture] : TreeSnapshot(run_.Root())) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.starts_with("out.") || (lower.starts_with("netmail/") && lower.ends_with(".msg"))) {
        kept[lower] = picture;
      }
    }
    return kept;
  }

  // The line of the output that begins with the text; "" when none does.
  static std::string LineFrom(const std::string& output, const std::string& text) {
    const size_t at = output.find(text);
    if (at == std::string::npos) return "";
    const size_t end = output.find_first_of("\r\n", at);
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  MoverRun run_;
};

TEST_P(DamagedBaseTest, AsADestinationItIsRefusedAndNoOriginalGoes) {
  const Damage& d = GetParam();
  ASSERT_TRUE(AddMail(AreaIdOf('M', run_.Path("netmail")), Batch({"Sysop", "Sysop"}, 20)));
  MakeDamagedBase("out", {"Other", "Other", "Other"});
  const std::string areaId = std::string(1, d.format) + "OUT";
  run_.Config("NETMAIL Mnetmail\nMOVE YES\nPRIORITY TO\nTO Sysop," + areaId + "\n");
  const std::map<std::string, std::string> before = MailAndBase();
  ASSERT_EQ(before.size(), d.format == 'S' ? 4u : 6u);

  const RunResult r = run_.Run();
  EXPECT_EQ(r.exitStatus, 255) << r.output;
  const std::string refused = "unable to open destination messagebase - " + areaId + " (";
  const std::string error = LineFrom(r.output, refused);
  ASSERT_EQ(error.rfind(refused + d.said, 0), 0u) << r.output;
  ASSERT_EQ(error.back(), ')') << error;
  EXPECT_TRUE(Contains(run_.Log(), "! Error: " + error)) << r.output;
  EXPECT_TRUE(MailAndBase() == before) << "an original went, or the base was written";

  const RunResult check = RunQuillfer({"--check", "quillfer.cfg"}, run_.Root());
  EXPECT_EQ(check.exitStatus, 255) << check.output;
  EXPECT_NE(check.output.find(": a run stops here: " + error + "\n"), std::string::npos)
      << check.output;
  const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, run_.Root());
  EXPECT_EQ(dry.exitStatus, 255) << dry.output;
  const std::string reason = error.substr(refused.size() - 1);
  EXPECT_TRUE(
      Shows(dry, "Error: a run would stop here: unable to copy into " + areaId + " " + reason))
      << dry.output;
  EXPECT_TRUE(MailAndBase() == before);
}

TEST_P(DamagedBaseTest, AsANetmailAreaTheRunSaysWhatMayHideMessages) {
  const Damage& d = GetParam();
  MakeDamagedBase("out", {"Sysop", "Sysop", "Sysop"});
  const std::string areaId = std::string(1, d.format) + "OUT";
  run_.Config("NETMAIL " + areaId + "\nMOVE YES\nPRIORITY TO\nTO Sysop,Mgood\n");
  if (!d.opens) {
    // The run, the dry run and --check name the one fault in one wording.
    const std::string refused = "unable to open messagebase - " + areaId + " (" + d.said + ")";
    const std::map<std::string, std::string> before = MailAndBase();
    const RunResult r = run_.Run();
    EXPECT_EQ(r.exitStatus, 255) << r.output;
    EXPECT_TRUE(Shows(r, "Error: " + refused)) << r.output;
    const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, run_.Root());
    EXPECT_EQ(dry.exitStatus, 255) << dry.output;
    EXPECT_TRUE(Shows(dry, "Error: " + refused)) << dry.output;
    const RunResult check = RunQuillfer({"--check", "quillfer.cfg"}, run_.Root());
    EXPECT_EQ(check.exitStatus, 255) << check.output;
    EXPECT_NE(check.output.find(": a run stops here: " + refused), std::string::npos)
        << check.output;
    EXPECT_TRUE(MailAndBase() == before);
    return;
  }
  const std::string warning = "Messagebase " + areaId + " is damaged and may hide messages (";

  // Asked first: the run moves what it can read, which changes the base.
  const RunResult check = RunQuillfer({"--check", "quillfer.cfg"}, run_.Root());
  const RunResult r = run_.Run();
  const std::string said = LineFrom(r.output, warning);
  ASSERT_EQ(said.rfind(warning + d.said, 0), 0u) << r.output;
  EXPECT_TRUE(Contains(run_.Log(), "? Warning: " + said)) << r.output;
  // Whatever the walk could read and moved is in the destination, once.
  if (FileIsThere(run_.Path("good"))) {
    std::vector<std::string> subjects = SubjectsOf(LoadMail(AreaIdOf('M', run_.Path("good"))));
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(std::adjacent_find(subjects.begin(), subjects.end()), subjects.end());
    for (const std::string& subject : subjects) {
      EXPECT_TRUE(subject == "number 1" || subject == "number 2" || subject == "number 3")
          << subject;
    }
  }

  EXPECT_EQ(check.exitStatus, 1) << check.output;
  EXPECT_NE(check.output.find("`NETMAIL " + areaId + "`: " + said + "\n"), std::string::npos)
      << check.output;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedBaseTest, ::testing::ValuesIn(Damages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qf::test
