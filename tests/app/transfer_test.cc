// Copying a matched message into its destination: what the copy holds, how
// the destination is opened, and how a failure stops the run before the
// original is touched.
#include "app/mover_fixture.h"

namespace qf::test {
namespace {

// 05 Mar 24 10:20:30 and 06 Mar 24 11:00:00 as DOS date-first stamps.
constexpr uint32_t WrittenStamp = 0x528F5865;
constexpr uint32_t ArrivedStamp = 0x58005866;

Msg RealisticMessage(uint16_t attributes) {
  Msg m;
  m.From = "\x88\xa2\xa0\xad \x8f\xa5\xe2\xe0\xae\xa2";  // CP866 "Иван Петров"
  m.To = "Sysop";
  m.Subject = "Routing test, 100% CP866: \xe2\xa5\xe1\xe2";
  m.OrigNet = 5;
  m.OrigNode = 6;
  m.DestNet = 5020;
  m.DestNode = 2;
  m.Attributes = attributes;
  m.DateWritten = WrittenStamp;
  m.DateArrived = ArrivedStamp;
  m.Text =
      "\x01INTL 2:5020/2 1:5/6\r\x01FMPT 7\r\x01TOPT 4\r\x01MSGID: 1:5/6.7 1234abcd\r"
      "\x01PID: GED 1.1\rHello,\r\rsecond line\nwith a line feed\r--- \r"
      "\x01Via 1:5/6 @20240305.102030 Tosser 1.0\r\x01Via 2:5020/1 @20240305.103000\r";
  return m;
}

class TransferTest : public ::testing::Test {
 protected:
  MoverRun run;
};

// Every header field the copy carries, and the text byte for byte; the
// unused bit 0x0400 has no flag of its own and so does not travel.
TEST_F(TransferTest, CopyKeepsHeaderAttributesAndTextByteForByte) {
  struct Case {
    uint16_t source, copy;
  };
  const Case cases[] = {{0x0000, 0x0000}, {0xFBFF, 0xFBFF}, {0xFFFF, 0xFBFF},
                        {0x0100, 0x0100}, {0x5555, 0x5155}, {0xAAAA, 0xAAAA}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    MoverRun local;
    const Msg source = RealisticMessage(c.source);
    WriteMsg(local.Path("netmail"), 1, source);
    WriteMsg(local.Path("netmail"), 2, Filler(2));
    local.Config("NETMAIL MNETMAIL\nPRIORITY TO\nTO SYSOP,Mout\\routed\\sysop\n");
    RunResult r = local.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    const std::string dest = local.Path("out/routed/sysop");
    ASSERT_EQ(MsgNumbers(dest), (std::vector<int>{1}));
    const std::string copy = MsgFile(dest, 1);
    const std::string original = MsgFileBytes(source);
    EXPECT_EQ(GetField(copy, 0, 36), source.From);
    EXPECT_EQ(GetField(copy, 36, 36), source.To);
    EXPECT_EQ(GetField(copy, 72, 72), source.Subject);
    EXPECT_EQ(GetField(copy, 144, 20), source.DateText);
    EXPECT_EQ(copy.substr(166, 10), original.substr(166, 10));  // nodes, cost, nets
    EXPECT_EQ(Get32(copy, 176), WrittenStamp);
    EXPECT_EQ(Get32(copy, 180), ArrivedStamp);
    EXPECT_EQ(Get16(copy, 186), c.copy);
    EXPECT_EQ(MsgText(copy), source.Text);
    EXPECT_EQ(copy.back(), '\0');
    EXPECT_EQ(MsgFile(local.Path("netmail"), 1), original);
    EXPECT_TRUE(
        Contains(local.Log(), "+ Copy message to destination messagebase - MOUT\\ROUTED\\SYSOP"));
  }
}

TEST_F(TransferTest, MessageWithoutControlLinesGetsNone) {
  Msg source;
  source.To = "Sysop";
  source.Text = "Only a body.\rTwo lines.\r";
  WriteMsg(run.Path("netmail"), 1, source);
  WriteMsg(run.Path("netmail"), 2, Filler(2));
  run.Config("NETMAIL MNETMAIL\nPRIORITY TOADDR\nTOADDR 2:5020/2,MOUT\n");
  ASSERT_EQ(run.Run().exitStatus, 0);
  const std::string copy = MsgFile(run.Path("out"), 1);
  EXPECT_EQ(MsgText(copy), source.Text);
  EXPECT_EQ(Get16(copy, 172), 5020);
  EXPECT_EQ(Get16(copy, 168), 1);
  EXPECT_EQ(Get16(copy, 174), 5020);
  EXPECT_EQ(Get16(copy, 166), 2);
}

TEST_F(TransferTest, EachMatchOpensTheDestinationAgain) {
  // An existing destination with a gap in its numbers: copies go behind its
  // highest number, each one in a file of its own, in walk order.
  Msg old = MsgTo("Old", 0x50);
  WriteMsg(run.Path("out"), 2, old);
  WriteMsg(run.Path("out"), 5, old);
  for (int n = 1; n <= 4; ++n) {
    Msg m = MsgTo(n == 2 ? "Bob" : "Sysop", n);
    m.Subject = "copy " + std::to_string(n);
    WriteMsg(run.Path("netmail"), n, m);
  }
  run.Config("NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP,MOUT\n");
  ASSERT_EQ(run.Run().exitStatus, 0);
  EXPECT_EQ(MsgNumbers(run.Path("out")), (std::vector<int>{2, 5, 6, 7, 8}));
  EXPECT_EQ(GetField(MsgFile(run.Path("out"), 6), 72, 72), "copy 1");
  EXPECT_EQ(GetField(MsgFile(run.Path("out"), 7), 72, 72), "copy 3");
  EXPECT_EQ(GetField(MsgFile(run.Path("out"), 8), 72, 72), "copy 4");
  EXPECT_EQ(MsgText(MsgFile(run.Path("out"), 7)), MsgTo("Sysop", 3).Text);
  EXPECT_EQ(CountOf(run.Log(), "+ Copy message to destination messagebase - MOUT"), 3);
  EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{2}));
}

TEST_F(TransferTest, WriteFailureStopsBeforeTheOriginalIsDeleted) {
  // The restrictions are POSIX ones (a file-size limit, a user without rights).
  if (!FileIsThere(TestProgramPath("run_restricted"))) GTEST_SKIP() << "no run_restricted here";
  Msg big = MsgTo("Sysop", 1);
  big.Text += std::string(20000, 'x') + "\r";
  WriteMsg(run.Path("netmail"), 1, big);
  WriteMsg(run.Path("netmail"), 2, MsgTo("Sysop", 2));
  run.Config("NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP,MOUT\n");
  RunResult r = run.Run({"--fsize", "8192"});
  EXPECT_EQ(r.exitStatus, 255) << r.output;
  // The message, its destination and the system's own word for the limit.
  const std::string error = "Cannot write message 1 to MOUT (File too large)";
  EXPECT_NE(r.output.find("Error: " + error), std::string::npos) << r.output;
  const std::vector<std::string> log = run.Log();
  EXPECT_TRUE(Contains(log, "! Error: " + error));
  EXPECT_EQ(CountOf(log, "- moving or kill message"), 0);
  EXPECT_EQ(MsgFile(run.Path("netmail"), 1), MsgFileBytes(big));
  EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{1, 2}));
}

TEST_F(TransferTest, DestinationThatCannotBeOpenedStopsTheRun) {
  struct Case {
    const char* destination;
    const char* error;
  };
  const Case cases[] = {
      {"XOUT", "unable to open destination messagebase - XOUT (unknown format letter)"},
      {"M", "unable to open destination messagebase - M (no path after the format letter)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    MoverRun local;
    WriteMsg(local.Path("netmail"), 1, MsgTo("Sysop", 1));
    WriteMsg(local.Path("netmail"), 2, Filler(2));
    local.Config(std::string("NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP,") + c.destination +
                 "\n");
    RunResult r = local.Run();
    EXPECT_EQ(r.exitStatus, 255) << r.output;
    EXPECT_NE(r.output.find(c.error), std::string::npos) << r.output;
    EXPECT_EQ(MsgNumbers(local.Path("netmail")), (std::vector<int>{1, 2}));
  }
}

// A folder that holds its last number takes no more mail: the run says
// why, and the message stays where it was.
TEST_F(TransferTest, AFolderAtItsLastNumberRefusesTheCopyAndSaysWhy) {
  WriteMsg(run.Path("netmail"), 1, MsgTo("Sysop", 1));
  WriteMsg(run.Path("netmail"), 2, Filler(2));
  WriteMsg(run.Path("out"), 61439, Filler(61439));
  run.Config("NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP,MOUT\n");
  RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, 255) << r.output;
  const std::string error = "Cannot create message: 4100 (message numbers end at 61439)";
  EXPECT_NE(r.output.find("Error: " + error), std::string::npos) << r.output;
  EXPECT_TRUE(Contains(run.Log(), "! Error: " + error));
  EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{1, 2}));
  EXPECT_EQ(MsgNumbers(run.Path("out")), (std::vector<int>{61439}));
}

// A rule that routes into a scanned area would feed its own walk: refused
// before any area is touched, however the area is spelled.
TEST_F(TransferTest, SelfRoutingRuleIsRefusedAtStartUp) {
  struct Case {
    const char* netmail;
    const char* destination;
    bool refused;
  };
  const Case cases[] = {
      {"MNETMAIL", "MNETMAIL", true},   {"MNETMAIL", "f.\\netmail\\", true},
      {"Fnetmail", "M./NETMAIL", true}, {"MNETMAIL", "MOTHER", false},
      {"MNETMAIL", "SNETMAIL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.netmail) + " -> " + c.destination);
    MoverRun local;
    WriteMsg(local.Path("netmail"), 1, MsgTo("Bob", 1));
    WriteMsg(local.Path("netmail"), 2, MsgTo("Bob", 2));
    local.Config(std::string("NETMAIL ") + c.netmail + "\nMOVE YES\nPRIORITY FROM TO\nTO SYSOP," +
                 c.destination + "\nFROM NOBODY,KILL\n");
    RunResult r = local.Run();
    std::string shown = c.destination;
    for (char& ch : shown) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    const std::string error = "Error: rule routes a netmail area into itself - " + shown;
    if (c.refused) {
      EXPECT_EQ(r.exitStatus, 255) << r.output;
      EXPECT_NE(r.output.find(error), std::string::npos) << r.output;
      EXPECT_EQ(r.output.find("Scanning"), std::string::npos) << r.output;
      EXPECT_TRUE(Contains(local.Log(), "! " + error));
    } else {
      EXPECT_EQ(r.exitStatus, 0) << r.output;
      EXPECT_NE(r.output.find("2 message(s) scanned"), std::string::npos) << r.output;
    }
  }
}

}  // namespace
}  // namespace qf::test
