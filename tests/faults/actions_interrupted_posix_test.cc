// Rules that reply and run commands, the run cut off at every write (a
// batch per message): the next run writes each reply exactly once, runs a
// command again only for a message whose run was not recorded as done, and
// moves every message once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/mover_fixture.h"
#include "faults/mover_scenario.h"
#include "support/mail_check.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

StoredMail Letter(const std::string& to, const std::string& serial) {
  StoredMail m;
  m.From = "Joe Sender";
  m.To = to;
  m.Subject = "For " + to;
  m.Text = "\x01MSGID: 2:5020/7 " + serial + "\r\x01INTL 2:5020/1 2:5020/7\rHello " + to + ".\r";
  return m;
}

int Holding(const std::string& areaId, const std::string& to, const std::string& subject) {
  std::vector<StoredMail> mail;
  std::string unused;
  ReadStoredMail(areaId, mail, unused);
  return static_cast<int>(std::count_if(mail.begin(), mail.end(), [&](const StoredMail& m) {
    return m.To == to && m.Subject == subject;
  }));
}

int Lines(const std::string& text, const std::string& line) {
  int count = 0;
  for (size_t at = 0; (at = text.find(line + "\n", at)) != std::string::npos; at += line.size()) {
    count += at == 0 || text[at - 1] == '\n' ? 1 : 0;
  }
  return count;
}

// The lines of the record of actions a run left that start with the word.
int RecordLines(const std::string& run, const std::string& word) {
  const std::string record = FileIsThere(run + "/netmail/actions")
                                 ? ReadFileBytes(run + "/netmail/actions")
                                 : ReadFileBytes(run + "/netmail/actions.new");
  int count = 0;
  for (size_t at = 0; (at = record.find("\n" + word + " ", at)) != std::string::npos; ++at) {
    count += 1;
  }
  return count;
}

class ActionsInterrupted : public testing::TestWithParam<char> {};

TEST_P(ActionsInterrupted, AtEveryWriteThenEachActionOnce) {
  UsePlatformFileLayer();
  const char format = GetParam();
  TempDir scratch;
  const std::string templateDir = scratch / "template";
  std::filesystem::create_directories(templateDir);
  const std::string area = std::string(1, format) + "netmail";
  WriteFileBytes(templateDir + "/bounce.txt", "Subject: No such user\n\nNobody here.\n");
  WriteFileBytes(templateDir + "/ack.txt", "Subject: Done\n\nDone.\n");
  WriteFileBytes(templateDir + "/robot.sh", "#!/bin/sh\ncat > /dev/null\necho \"$1\" >> runs\n");
  chmod((templateDir + "/robot.sh").c_str(), 0755);
  WriteFileBytes(templateDir + "/quillfer.cfg",
                 "LOG quillfer.log\nNETMAIL " + area +
                     "\nADDRESS 2:5020/1\nPRIORITY TO\n"
                     "TO Nobody, REPLY bounce.txt|KILL\n"
                     "TO Robot, EXEC ./robot.sh robot|Mout|MOVE\n"
                     "TO Keeper, EXEC ./robot.sh keeper|REPLY ack.txt\n");
  std::string problem;
  ASSERT_TRUE(AddMail(std::string(1, format) + templateDir + "/netmail",
                      {Letter("Filler", "00000001")}, problem))
      << problem;
  // A first run leaves the area as a run leaves it.
  const RunResult first = RunQuillfer({"quillfer.cfg"}, templateDir);
  ASSERT_EQ(first.exitStatus, 0) << first.output;
  ASSERT_TRUE(AddMail(std::string(1, format) + templateDir + "/netmail",
                      {Letter("Nobody", "00000002"), Letter("Robot", "00000003"),
                       Letter("Keeper", "00000004"), Letter("Filler", "00000005")},
                      problem))
      << problem;

  int repeated = 0;
  int dueWritten = 0;  // runs cut with a reply saved and not yet recorded
  int dueLost = 0;     // and with one recorded as due, not saved
  struct Interruption {
    std::string Layer;  // option of the file layer, or ""
    std::string Option;
  };
  const Interruption interruptions[] = {
      {"", "--kill-at="}, {"", "--power-loss-at="}, {"--sync-each-file", "--power-loss-at="}};
  for (const Interruption& interruption : interruptions) {
    const std::string& option = interruption.Option;
    const auto args = [&](const std::string& what) {
      std::vector<std::string> list = {"--batch-ms=0", what, "quillfer.cfg"};
      if (!interruption.Layer.empty()) list.insert(list.begin(), interruption.Layer);
      return list;
    };
    long long writes = 0;
    {
      const std::string run = scratch / ("count" + interruption.Layer + option);
      std::filesystem::copy(templateDir, run, std::filesystem::copy_options::recursive);
      const RunResult clean = RunProgram(TestProgramPath("faulty_quillfer"), args("--count"), run);
      ASSERT_EQ(clean.exitStatus, 0) << clean.output;
      writes = CountAfter(clean.output, "writes");
      ASSERT_GT(writes, 5) << clean.output;
    }
    for (long long k = 1; k <= writes + 1; ++k) {
      const std::string run = scratch / (interruption.Layer + option + std::to_string(k));
      std::filesystem::copy(templateDir, run, std::filesystem::copy_options::recursive);
      const RunResult cut =
          RunProgram(TestProgramPath("faulty_quillfer"), args(option + std::to_string(k)), run);
      const std::string context = interruption.Layer + " " + option + std::to_string(k) + " of " +
                                  std::to_string(writes) + "\n" + cut.output;
      const std::string runsBefore = ReadFileBytes(run + "/runs");
      const int recorded = RecordLines(run, "RAN");
      const bool replyDue = RecordLines(run, "DUE") > RecordLines(run, "REPLIED");
      const std::string netmail = std::string(1, format) + run + "/netmail";
      EXPECT_LE(Holding(netmail, "Joe Sender", "No such user"), 1) << context;
      EXPECT_LE(Holding(netmail, "Joe Sender", "Done"), 1) << context;
      if (replyDue) {
        const bool written = Holding(netmail, "Joe Sender", "No such user") +
                                 Holding(netmail, "Joe Sender", "Done") >
                             RecordLines(run, "REPLIED");
        (written ? dueWritten : dueLost) += 1;
      }

      for (int pass = 0; pass < 2; ++pass) {
        const RunResult again = RunQuillfer({"quillfer.cfg"}, run);
        ASSERT_EQ(again.exitStatus, 0) << context << "\nthe next run:\n" << again.output;
      }
      const std::string runs = ReadFileBytes(run + "/runs");
      EXPECT_EQ(Holding(netmail, "Joe Sender", "No such user"), 1) << context;
      EXPECT_EQ(Holding(netmail, "Joe Sender", "Done"), 1) << context;
      EXPECT_EQ(Holding(netmail, "Nobody", "For Nobody"), 0) << context;
      EXPECT_EQ(Holding(netmail, "Robot", "For Robot"), 0) << context;
      EXPECT_EQ(Holding("M" + run + "/out", "Robot", "For Robot"), 1) << context;
      EXPECT_EQ(Holding(netmail, "Keeper", "For Keeper"), 1) << context;
      EXPECT_EQ(Holding(netmail, "Filler", "For Filler"), 2) << context;
      // Each command ran, and ran twice only for a run not recorded as done.
      for (const char* who : {"robot", "keeper"}) {
        EXPECT_GE(Lines(runs, who), 1) << who << " " << context << runs;
        EXPECT_LE(Lines(runs, who), 2) << who << " " << context << runs;
      }
      const int runsCut = Lines(runsBefore, "robot") + Lines(runsBefore, "keeper");
      const int total = Lines(runs, "robot") + Lines(runs, "keeper");
      EXPECT_LE(total, 2 + runsCut - std::min(recorded, runsCut)) << context << runs;
      repeated += total > 2 ? 1 : 0;
      EXPECT_EQ(HiddenCopiesIn(run), std::vector<std::string>()) << context;
    }
    std::printf("[ figures  ] %c %s %s: %lld writes\n", format, interruption.Layer.c_str(),
                option.c_str(), writes);
  }
  std::printf(
      "[ figures  ] %c: %d runs cut between a command's end and its record, %d with a "
      "reply saved and not recorded, %d with one due and not saved\n",
      format, repeated, dueWritten, dueLost);
  EXPECT_GT(repeated, 0);
  EXPECT_GT(dueWritten + dueLost, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, ActionsInterrupted, testing::Values('M', 'S', 'J'),
                         [](const testing::TestParamInfo<char>& info) {
                           return std::string(1, info.param);
                         });

}  // namespace
}  // namespace qf::test
