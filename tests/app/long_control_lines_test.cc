// Control lines far longer than 255 bytes, moved by the real program between
// every pair of the three formats: each arrives whole, byte for byte, and
// the original is deleted only behind such a copy. Real mail carries them
// (an RFC-References line of 815 bytes in a real base); the lengths here are
// 1,000 bytes and 70,000, more than a Squish control block of the old 65,520
// bytes and a JAM subfield area of 12,288 could hold.
#include <string>
#include <vector>

#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

// A line of exactly `length` bytes: the prefix, then a pattern that shows
// where a cut fell (every byte's place can be told from its neighbours).
std::string LineOf(const std::string& prefix, size_t length) {
  std::string line = prefix;
  for (size_t i = 0; line.size() < length; ++i) {
    line += static_cast<char>('a' + (i / 26 + i) % 26);
  }
  return line;
}

struct LongLine {
  const char* What;
  std::string Line;
};

// Every kind of line a format sorts its own way (JAM keeps MSGID, REPLY,
// PID, FLAGS, Via, SEEN-BY and PATH lines in subfields of their own, any
// other kludge in a general one), each as long as real mail makes it and far
// longer.
std::vector<LongLine> LongLines() {
  return {
      {"RFC-References kludge of 1,000 bytes", LineOf("\x01RFC-References: <", 1000)},
      {"RFC-References kludge of 70,000 bytes", LineOf("\x01RFC-References: <", 70000)},
      {"REPLY line of 1,000 bytes", LineOf("\x01REPLY: 2:5020/2 ", 1000)},
      {"PID line of 70,000 bytes", LineOf("\x01PID: ", 70000)},
      {"FLAGS line of 1,000 bytes", LineOf("\x01"
                                           "FLAGS: DIR ",
                                           1000)},
      {"Via line of 70,000 bytes", LineOf("\x01Via 2:5020/1 @20240305.102030 ", 70000)},
      {"PATH line of 1,000 bytes", LineOf("\x01PATH: 5020/1 ", 1000)},
      {"SEEN-BY line of 70,000 bytes", LineOf("SEEN-BY: 5020/1 ", 70000)},
  };
}

// One message for each long line, the line where such a line stands: the
// kludges at the top, the Via, SEEN-BY and PATH lines behind the body.
std::vector<Mail> MailWithLongLines() {
  std::vector<Mail> mail;
  int serial = 1;
  for (const LongLine& l : LongLines()) {
    Mail m;
    m.Subject = l.What;
    char id[9];
    snprintf(id, sizeof id, "%08x", serial++);
    const std::string msgId = std::string("\x01MSGID: 2:5020/1 ") + id + "\r";
    const bool trailing = l.Line.rfind("\x01Via ", 0) == 0 || l.Line.rfind("\x01PATH: ", 0) == 0 ||
                          l.Line.rfind("SEEN-BY: ", 0) == 0;
    if (trailing) {
      m.Text = msgId + "\x01PID: Test 1\rThe body.\r" + l.Line + "\r";
    } else {
      m.Text = msgId + l.Line +
               "\r\x01"
               "CHRS: CP866 2\rThe body.\r";
    }
    mail.push_back(m);
  }
  // Two long kludges in one message, and the two lengths together.
  Mail both;
  both.Subject = "two long kludges";
  both.Text = "\x01MSGID: 2:5020/1 000000ff\r" + LineOf("\x01RFC-References: <", 70000) + "\r" +
              LineOf("\x01X-Long: ", 1000) + "\rThe body.\r";
  mail.push_back(both);
  return mail;
}

// Whether the text holds the line whole, as one line of its own; otherwise
// what it holds of it, for the failure message.
::testing::AssertionResult HoldsLine(const std::string& text, const std::string& line) {
  const std::string prefix = line.substr(0, 12);
  for (const std::string& got : LinesOf(text)) {
    if (got == line) return ::testing::AssertionSuccess();
  }
  for (const std::string& got : LinesOf(text)) {
    if (got.rfind(prefix, 0) == 0) {
      return ::testing::AssertionFailure()
             << "a line of " << got.size() << " bytes where one of " << line.size()
             << " was sent: `" << got.substr(0, 40) << "...`";
    }
  }
  return ::testing::AssertionFailure()
         << "no line of " << line.size() << " bytes beginning `" << prefix.substr(1) << "`";
}

class LongControlLines : public ::testing::TestWithParam<std::string> {
 protected:
  char Source() const { return GetParam()[0]; }
  char Dest() const { return GetParam()[1]; }
  std::string SourceId() const { return AreaIdOf(Source(), run.Path("netmail")); }
  std::string DestId() const { return AreaIdOf(Dest(), run.Path("out")); }

  MoverRun run;
};

TEST_P(LongControlLines, ArriveWholeAndTheOriginalGoes) {
  const std::vector<Mail> mail = MailWithLongLines();
  ASSERT_TRUE(AddMail(SourceId(), mail));
  // The source keeps every line whole too, or the test would prove nothing.
  const std::vector<Mail> originals = LoadMail(SourceId());
  ASSERT_EQ(SubjectsOf(originals), SubjectsOf(mail));
  for (size_t i = 0; i < mail.size(); ++i) {
    SCOPED_TRACE(std::string("source: ") + mail[i].Subject);
    ExpectSameMail(originals[i], mail[i]);
  }

  run.Config(std::string("NETMAIL ") + Source() + "NETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP," +
             Dest() + "OUT\n");
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output.substr(0, 2000);
  EXPECT_EQ(CountOf(run.Log(), "- moving or kill message"), static_cast<int>(mail.size()));

  EXPECT_TRUE(LoadMail(SourceId()).empty());
  const std::vector<Mail> copies = LoadMail(DestId());
  ASSERT_EQ(SubjectsOf(copies), SubjectsOf(mail));
  for (size_t i = 0; i < mail.size(); ++i) {
    SCOPED_TRACE(std::string("copy: ") + mail[i].Subject);
    ExpectSameMail(copies[i], mail[i]);
    for (const std::string& line : LinesOf(mail[i].Text)) {
      if (line.size() > 255) {
        EXPECT_TRUE(HoldsLine(copies[i].Text, line));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllPairs, LongControlLines,
                         ::testing::Values("MM", "MS", "MJ", "SM", "SS", "SJ", "JM", "JS", "JJ"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return std::string(1, info.param[0]) + "to" + info.param[1];
                         });

}  // namespace
}  // namespace qf::test
