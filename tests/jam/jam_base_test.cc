#include "msgbase/jam/jam_base.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "io/factories.h"
#include "io/file_system.h"
#include "jam/jam_test_support.h"
#include "msgbase/area_id.h"
#include "support/file_layers.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::CalendarSeconds;
using test::GetU32;
using test::LoadedText;
using test::PutU16;
using test::PutU32;
using test::ReferenceNameCrc;
using test::SetU32;
using test::Subfield;
using test::TestMessage;
using test::WriteMessage;

// Kept apart from the text behind it, because a hex escape takes in every hex digit that follows:
// in one literal with FMPT, the F would become part of the number.
const std::string S = "\x01";

// The bases of these tests live in a memory file system: nothing here needs
// a disk, and the file layer suite shows that it answers as the disk does.
std::string ReadFileBytes(const std::string& path) { return test::LayerFileBytes(path); }
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  test::PutLayerFile(path, bytes);
}
std::vector<std::string> ListFolder(const std::string& path) {
  return test::LayerFolderNames(path);
}

// base_ is the path without an extension, which is what JamBase takes; File adds one to reach a
// single file behind the back of JamBase.
class JamBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { base_ = dir_ / "net"; }

  std::string File(const std::string& ext) const { return dir_ / ("net." + ext); }

  // A base of messages with the subjects given, written by JamBase.
  void MakeBase(const std::vector<std::string>& subjects) {
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(base_));
    jam.SetMailKind(NetmailKind);
    for (const std::string& subject : subjects) {
      TestMessage m;
      m.Subject = subject;
      m.Text = "Body of " + subject + "\r";
      ASSERT_TRUE(WriteMessage(jam, m));
    }
    // Closing here lets the tests read and replace the files and open the base again; a base still
    // held open refuses a second opening.
    jam.CloseArea();
  }

  // The mail kind is set again after each opening because the loaded text depends on it: the INTL,
  // FMPT and TOPT lines are rebuilt for netmail and not for echomail.
  bool Open(JamBase& jam) {
    if (!jam.OpenArea(base_)) return false;
    jam.SetMailKind(NetmailKind);
    return true;
  }

  // Moves the base to the given number. A failed load comes back as a text with the status in it,
  // so a comparison with the wanted subject fails and shows the reason.
  std::string SubjectOf(JamBase& jam, int32_t number) {
    jam.CurrentNum = number;
    if (!jam.LoadMessage()) return "<unreadable " + std::to_string(jam.Status) + ">";
    std::string subject = jam.GetSubject();
    jam.ReleaseMessage();
    return subject;
  }

  test::MemoryFolder dir_;
  std::string base_;
};

TEST_F(JamBaseTest, NewBaseIsAHeaderAndThreeEmptyFiles) {
  JamBase jam;
  ASSERT_TRUE(jam.CreateArea(base_));
  EXPECT_TRUE(jam.IsOpen);
  EXPECT_EQ(jam.HighestNumber(), 0);
  EXPECT_EQ(jam.MessageCount(), 0);
  jam.SeekFrom(1);
  EXPECT_FALSE(jam.IsPositioned());
  jam.CloseArea();
  EXPECT_FALSE(jam.IsOpen);

  std::string jhr = ReadFileBytes(File("jhr"));
  ASSERT_EQ(jhr.size(), 1024u);
  EXPECT_EQ(jhr.substr(0, 4), std::string("JAM\0", 4));
  EXPECT_EQ(GetU32(jhr, 8), 0u);            // ModCounter
  EXPECT_EQ(GetU32(jhr, 12), 0u);           // ActiveMsgs
  EXPECT_EQ(GetU32(jhr, 16), 0xFFFFFFFFu);  // PasswordCrc
  EXPECT_EQ(GetU32(jhr, 20), 1u);           // BaseMsgNum
  EXPECT_EQ(jhr.substr(24), std::string(1000, '\0'));
  // Local clock time counted as seconds: within a day of the Unix time.
  EXPECT_NEAR(static_cast<double>(GetU32(jhr, 4)), static_cast<double>(std::time(nullptr)),
              86400.0);
  for (const std::string ext : {"jdx", "jdt", "jlr"}) {
    EXPECT_TRUE(PathExists(File(ext))) << ext;
    EXPECT_EQ(ReadFileBytes(File(ext)), "") << ext;
  }
}

TEST_F(JamBaseTest, FirstMessageBytesOnDisk) {
  TestMessage m;
  m.Attributes = PrivateAttr | LocalAttr;
  m.Text = S + "MSGID: 2:5020/1 12345678\r" + S + "INTL 2:5030/2 2:5020/1\r" + S +
           "PID: X 1\rHello world\rSecond line\r" + S + "Via 2:5020/1 @20240101\r" +
           "SEEN-BY: 5020/1\r" + S + "PATH: 5020/1\r";
  {
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(base_));
    jam.SetMailKind(NetmailKind);
    ASSERT_TRUE(WriteMessage(jam, m));
    EXPECT_EQ(jam.CurrentNumber(), 1);
    EXPECT_EQ(jam.HighestNumber(), 1);
    EXPECT_EQ(jam.MessageCount(), 1);
    jam.CloseArea();
  }
  // The stored order is sender, origin, recipient, destination and subject, then the control lines
  // as they came. INTL gets no subfield, since its content is in the two addresses, which are
  // written with their point even when it is 0.
  std::string subfields = Subfield(2, "Ivan Petrov") + Subfield(0, "2:5020/1.0") +
                          Subfield(3, "Sysop") + Subfield(1, "2:5030/2.0") + Subfield(6, "Hello") +
                          Subfield(4, "2:5020/1 12345678") + Subfield(7, "X 1") +
                          Subfield(8, "2:5020/1 @20240101") + Subfield(2001, "5020/1") +
                          Subfield(2002, "5020/1");
  std::string body = "Hello world\rSecond line\r";
  std::string header = std::string("JAM\0", 4);
  PutU16(header, 1);
  PutU16(header, 0);
  PutU32(header, static_cast<uint32_t>(subfields.size()));
  PutU32(header, 0);
  PutU32(header, ReferenceNameCrc("2:5020/1 12345678"));
  PutU32(header, 0xFFFFFFFF);
  PutU32(header, 0);
  PutU32(header, 0);
  PutU32(header, 0);
  PutU32(header, CalendarSeconds(2024, 1, 2, 3, 4, 5));
  PutU32(header, 0);
  PutU32(header, CalendarSeconds(2024, 1, 3, 4, 5, 6));
  PutU32(header, 1);                                     // MessageNumber
  PutU32(header, 0x00000004 | 0x00000001 | 0x02000000);  // private, local, netmail kind
  PutU32(header, 0);
  PutU32(header, 0);  // TxtOffset
  PutU32(header, static_cast<uint32_t>(body.size()));
  PutU32(header, 0xFFFFFFFF);
  PutU32(header, 0);

  std::string jhr = ReadFileBytes(File("jhr"));
  // With 8 bytes before the data of each subfield the ten of them take 171 bytes, so the file has
  // 1024 + 76 + 171 = 1271 bytes and nothing behind them.
  ASSERT_EQ(jhr.size(), 1024 + header.size() + subfields.size());
  EXPECT_EQ(GetU32(jhr, 8), 1u);   // ModCounter
  EXPECT_EQ(GetU32(jhr, 12), 1u);  // ActiveMsgs
  EXPECT_EQ(jhr.substr(1024, 76), header);
  EXPECT_EQ(jhr.substr(1100), subfields);
  std::string jdx;
  // An index record is the CRC of the recipient's name followed by the offset of the message
  // header; the first header sits right behind the base header.
  PutU32(jdx, ReferenceNameCrc("Sysop"));
  PutU32(jdx, 1024);
  EXPECT_EQ(ReadFileBytes(File("jdx")), jdx);
  EXPECT_EQ(ReadFileBytes(File("jdt")), body);

  // Loading rebuilds the text: kludges, the addressing line, body, trails.
  JamBase jam;
  ASSERT_TRUE(Open(jam));
  jam.SeekFrom(1);
  ASSERT_EQ(jam.CurrentNumber(), 1);
  ASSERT_TRUE(jam.LoadMessage());
  // PID now stands before INTL, the other way round than in the text saved: the stored control
  // lines come first, and the addressing line built from the addresses follows them.
  EXPECT_EQ(LoadedText(jam),
            S + "MSGID: 2:5020/1 12345678\r" + S + "PID: X 1\r" + S + "INTL 2:5030/2 2:5020/1\r" +
                body + S + "Via 2:5020/1 @20240101\rSEEN-BY: 5020/1\r" + S + "PATH: 5020/1\r");
  EXPECT_EQ(jam.GetFromName(), "Ivan Petrov");
  EXPECT_EQ(jam.GetToName(), "Sysop");
  EXPECT_EQ(jam.GetSubject(), "Hello");
  FidoAddress orig, dest;
  jam.GetBothAddresses(orig, dest);
  EXPECT_EQ(orig, (FidoAddress{2, 5020, 1, 0}));
  EXPECT_EQ(dest, (FidoAddress{2, 5030, 2, 0}));
  MsgDateTime written, arrived;
  jam.GetWrittenDate(written);
  jam.GetArrivedDate(arrived);
  EXPECT_EQ(written, m.Written);
  EXPECT_EQ(arrived, m.Arrived);
  EXPECT_TRUE(jam.TestAttribute(PrivateAttr));
  EXPECT_TRUE(jam.TestAttribute(LocalAttr));
  EXPECT_FALSE(jam.TestAttribute(SentAttr));
  // LoadHeader stops short of the body: the text has the leading control lines only, and the
  // trailing lines that would follow the body are left out too.
  ASSERT_TRUE(jam.LoadHeader());
  EXPECT_EQ(LoadedText(jam),
            S + "MSGID: 2:5020/1 12345678\r" + S + "PID: X 1\r" + S + "INTL 2:5030/2 2:5020/1\r");
  ASSERT_TRUE(jam.LoadFields());
  EXPECT_EQ(jam.TextStream(), nullptr);
  std::string from;
  std::string to;
  std::string subject = "room kept";
  jam.GetHeaderTexts(from, to, subject);
  EXPECT_EQ(from, "Ivan Petrov");
  EXPECT_EQ(to, "Sysop");
  EXPECT_EQ(subject, "Hello");
  EXPECT_TRUE(jam.TestAttribute(PrivateAttr));
}

TEST_F(JamBaseTest, BasePathWithOrWithoutDotNamesTheSameFiles) {
  MakeBase({"one"});
  JamBase jam;
  ASSERT_TRUE(jam.OpenArea(base_ + "."));
  EXPECT_EQ(jam.BasePath, base_ + ".");
  EXPECT_EQ(SubjectOf(jam, 1), "one");
  jam.CloseArea();
  // An exact list, so that a path ending in a dot cannot have made a second set such as net..jhr
  // unnoticed.
  EXPECT_EQ(ListFolder(dir_.path()),
            (std::vector<std::string>{"net.jdt", "net.jdx", "net.jhr", "net.jlr"}));
}

TEST_F(JamBaseTest, CountRepairAtOpenRenumbersNothing) {
  MakeBase({"one", "two", "three"});
  // Another program killed message 2 the standard way but left the count.
  std::string jdx = ReadFileBytes(File("jdx"));
  // Record n starts at (n - 1) * 8, so bytes 8 to 15 belong to message 2; all ones mark it as
  // killed.
  jdx.replace(8, 8, std::string(8, '\xFF'));
  WriteFileBytes(File("jdx"), jdx);
  std::string jhrBefore = ReadFileBytes(File("jhr"));
  ASSERT_EQ(GetU32(jhrBefore, 12), 3u);
  {
    JamBase jam;
    ASSERT_TRUE(Open(jam));
    EXPECT_EQ(jam.MessageCount(), 2);
    EXPECT_EQ(jam.HighestNumber(), 3);
    EXPECT_TRUE(jam.MessageExists(1));
    EXPECT_FALSE(jam.MessageExists(2));
    EXPECT_TRUE(jam.MessageExists(3));
    EXPECT_EQ(SubjectOf(jam, 3), "three");
    jam.CloseArea();
  }
  std::string jhr = ReadFileBytes(File("jhr"));
  EXPECT_EQ(GetU32(jhr, 12), 2u);
  // Putting the old count back makes the file equal to its former bytes, which proves that the
  // opening changed nothing but this count.
  SetU32(jhr, 12, 3);
  EXPECT_EQ(jhr, jhrBefore);
  EXPECT_EQ(ReadFileBytes(File("jdx")), jdx);
}

TEST_F(JamBaseTest, KillMarksInPlaceAndKeepsEveryNumber) {
  MakeBase({"one", "two", "three", "four"});
  // Another reader's last-read record points at message 3.
  std::string jlr;
  for (uint32_t v : {0x11223344u, 99u, 3u, 3u}) PutU32(jlr, v);
  WriteFileBytes(File("jlr"), jlr);
  std::string jhrBefore = ReadFileBytes(File("jhr"));
  std::string jdxBefore = ReadFileBytes(File("jdx"));
  std::vector<int32_t> visited;
  {
    JamBase jam;
    ASSERT_TRUE(Open(jam));
    for (jam.SeekFrom(1); jam.IsPositioned(); jam.StepForward()) {
      visited.push_back(jam.CurrentNumber());
      ASSERT_TRUE(jam.LoadMessage());
      std::string subject = jam.GetSubject();
      jam.ReleaseMessage();
      if (subject == "two") {
        // The message is released before the kill, and the kill leaves the position on 2, so the
        // next step goes on to 3 without skipping or repeating a message.
        ASSERT_TRUE(jam.KillMessage());
        EXPECT_EQ(jam.CurrentNumber(), 2);
      }
    }
    EXPECT_EQ(jam.MessageCount(), 3);
    EXPECT_EQ(jam.HighestNumber(), 4);
    EXPECT_FALSE(jam.MessageExists(2));
    jam.CurrentNum = 2;
    EXPECT_FALSE(jam.LoadMessage());
    // The record of message 2 now holds all ones where the header offset was, so the load fails on
    // the offset.
    EXPECT_EQ(jam.Status, JamBadHeaderOffset);
    EXPECT_EQ(SubjectOf(jam, 3), "three");
    EXPECT_EQ(jam.LastReadFor(99), 3);
    jam.CloseArea();
  }
  EXPECT_EQ(visited, (std::vector<int32_t>{1, 2, 3, 4}));
  std::string jdx = jdxBefore;
  jdx.replace(8, 8, std::string(8, '\xFF'));
  EXPECT_EQ(ReadFileBytes(File("jdx")), jdx);
  EXPECT_EQ(ReadFileBytes(File("jlr")), jlr);
  std::string jhr = ReadFileBytes(File("jhr"));
  std::string expected = jhrBefore;
  SetU32(expected, 12, 3);  // ActiveMsgs
  // The offset has to come from the copy made before: in the file the record of message 2 is all
  // ones by now. It is the second half of that record, at 8 + 4 = 12.
  uint32_t second = GetU32(jdxBefore, 12);
  SetU32(expected, second + 52, GetU32(jhrBefore, second + 52) | 0x80000000u);
  EXPECT_EQ(jhr, expected);
  EXPECT_EQ(GetU32(jhr, second + 48), 2u);  // MessageNumber
  // Message 3 is found through offset 2 * 8 + 4 = 20 of the index and still carries its own
  // number, so nothing was renumbered.
  EXPECT_EQ(GetU32(jhr, GetU32(jdxBefore, 20) + 48), 3u);
}

TEST_F(JamBaseTest, KillingEveryMessageDuringTheWalkVisitsEachOnce) {
  MakeBase({"one", "two", "three"});
  JamBase jam;
  ASSERT_TRUE(Open(jam));
  std::vector<std::string> seen;
  for (jam.SeekFrom(1); jam.IsPositioned(); jam.StepForward()) {
    ASSERT_TRUE(jam.LoadMessage());
    seen.push_back(jam.GetSubject());
    jam.ReleaseMessage();
    ASSERT_TRUE(jam.KillMessage());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(jam.MessageCount(), 0);
  // A new message takes the number behind the killed ones.
  TestMessage m;
  m.Subject = "four";
  ASSERT_TRUE(WriteMessage(jam, m));
  EXPECT_EQ(jam.CurrentNumber(), 4);
  EXPECT_EQ(jam.MessageCount(), 1);
  jam.SeekFrom(1);
  EXPECT_EQ(jam.CurrentNumber(), 4);
  // The message last started is the one a kill takes; then there is none.
  EXPECT_TRUE(jam.KillMessage());
  EXPECT_FALSE(jam.KillMessage());
  EXPECT_EQ(jam.Status, JamNoStoredMessage);
  EXPECT_EQ(jam.MessageCount(), 0);
}

// A walk reads the index records ahead of it; a kill of a message ahead
// writes the index, and the walk then never takes the record it read before.
TEST_F(JamBaseTest, AWalkPassesOverAMessageKilledAheadOfIt) {
  MakeBase({"one", "two", "three", "four"});
  JamBase jam;
  ASSERT_TRUE(Open(jam));
  std::vector<std::string> seen;
  for (jam.SeekFrom(1); jam.IsPositioned(); jam.StepForward()) {
    ASSERT_TRUE(jam.LoadFields());
    seen.push_back(jam.GetSubject());
    if (jam.CurrentNumber() == 1) {
      ASSERT_TRUE(jam.KillMessages({3}));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "four"}));
  EXPECT_FALSE(jam.MessageExists(3));
}

// Headers of a walk that grow and shrink from one to the next, the last one
// ending the header file: each load of the fields gives its own texts.
TEST_F(JamBaseTest, FieldsOfHeadersOfEverySizeInTurn) {
  const std::vector<std::string> subjects = {
      "a", std::string(200, 'x'), "b", std::string(250, 'y'), std::string(120, 'z'), "c"};
  MakeBase(subjects);
  JamBase jam;
  ASSERT_TRUE(Open(jam));
  std::vector<std::string> seen;
  for (jam.SeekFrom(1); jam.IsPositioned(); jam.StepForward()) {
    ASSERT_TRUE(jam.LoadFields()) << jam.CurrentNumber();
    seen.push_back(jam.GetSubject());
  }
  EXPECT_EQ(seen, subjects);
}

TEST_F(JamBaseTest, BodyWithoutFinalCr) {
  JamBase jam;
  ASSERT_TRUE(jam.CreateArea(base_));
  jam.SetMailKind(EchomailKind);
  TestMessage m;
  m.Text = S + "PID: x\rLine one\nLine two\r\nlast";
  ASSERT_TRUE(WriteMessage(jam, m));
  jam.CloseArea();
  // The line feed after a CR is dropped, a lone one stays, and the missing final CR is added. That
  // makes 9 + 9 + 5 = 23 bytes.
  EXPECT_EQ(ReadFileBytes(File("jdt")), "Line one\nLine two\rlast\r");

  // A stored body without a final CR runs into the first trailing line.
  std::string jhr = ReadFileBytes(File("jhr"));
  // Lowers the stored text length from 23 to 22, which hides the final CR without touching .jdt.
  SetU32(jhr, 1024 + 64, GetU32(jhr, 1024 + 64) - 1);
  uint32_t subfieldLen = GetU32(jhr, 1024 + 8);
  std::string via = Subfield(8, "2:5020/1");
  // The added subfield has 8 + 8 = 16 bytes. It can simply go at the end of the file because this
  // is the only message, and the length field has to grow with it to take it in.
  SetU32(jhr, 1024 + 8, subfieldLen + static_cast<uint32_t>(via.size()));
  WriteFileBytes(File("jhr"), jhr + via);
  JamBase again;
  ASSERT_TRUE(again.OpenArea(base_));
  again.SetMailKind(EchomailKind);
  again.CurrentNum = 1;
  ASSERT_TRUE(again.LoadMessage());
  EXPECT_EQ(LoadedText(again), S + "PID: x\rLine one\nLine two\rlast" + S + "Via 2:5020/1\r");
}

// The body is the text's lines that no subfield takes, each ended by one CR,
// however the text ended them and wherever the taken lines lay among them.
TEST_F(JamBaseTest, BodyKeepsItsLinesAroundTheLinesSubfieldsTake) {
  const struct {
    std::string Text;
    std::string Body;
  } cases[] = {
      {std::string("A\0B\r", 4) + S + "FLAGS: DIR\rC\r", "A\rB\rC\r"},
      {"one\r" + S + "PID: x\rtwo\r\n" + std::string("three\0four", 10), "one\rtwo\rthree\rfour\r"},
      {S + "PID: x\r" + S + "FLAGS: DIR\r", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    const std::string base = dir_ / ("case" + std::to_string(++n));
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(base));
    jam.SetMailKind(EchomailKind);
    TestMessage m;
    m.Text = c.Text;
    ASSERT_TRUE(WriteMessage(jam, m));
    jam.CloseArea();
    EXPECT_EQ(ReadFileBytes(base + ".jdt"), c.Body);
  }
}

TEST_F(JamBaseTest, AddressingLinesAreDroppedOnSaveAndRebuiltOnLoad) {
  struct Case {
    std::string Name;
    FidoAddress Orig;
    FidoAddress Dest;
    std::string Text;
    std::string Kludges;  // subfields behind the names, addresses and subject
    std::string OrigText;
    std::string DestText;
    std::string Plain;   // loaded without the netmail mark
    std::string Loaded;  // loaded as netmail
  };
  // INTL gives the destination first and the origin second, as the third case shows: 1:100/200
  // 3:300/400 with FMPT 7 is stored as origin 3:300/400.7 and destination 1:100/200.0. In the
  // second case INTLX is dropped without a trace, while VIA in capitals is not taken for a Via
  // line: it gets subfield 2000 and is loaded ahead of the body.
  const std::vector<Case> cases = {
      {"points go to FMPT and TOPT",
       {2, 5020, 1, 3},
       {2, 5030, 2, 4},
       S + "INTL 2:5030/2 2:5020/1\r" + S + "FMPT 3\r" + S + "TOPT 4\rBody\r",
       "",
       "2:5020/1.3",
       "2:5030/2.4",
       "Body\r",
       S + "INTL 2:5030/2 2:5020/1\r" + S + "FMPT 3\r" + S + "TOPT 4\rBody\r"},
      {"INTL followed by other letters and a capital VIA",
       {2, 5020, 1, 0},
       {2, 5030, 2, 0},
       S + "INTLX whatever\r" + S + "VIA 2:5020/1\rBody\r",
       Subfield(2000, "VIA 2:5020/1"),
       "2:5020/1.0",
       "2:5030/2.0",
       S + "VIA 2:5020/1\rBody\r",
       S + "VIA 2:5020/1\r" + S + "INTL 2:5030/2 2:5020/1\rBody\r"},
      {"the text's lines override the addresses set",
       {2, 5020, 1, 0},
       {2, 5030, 2, 0},
       S + "INTL 1:100/200 3:300/400\r" + S + "FMPT 7\rBody\r",
       "",
       "3:300/400.7",
       "1:100/200.0",
       "Body\r",
       S + "INTL 1:100/200 3:300/400\r" + S + "FMPT 7\rBody\r"},
      {"a destination still 0:0/0.0 becomes the origin",
       {2, 5020, 1, 5},
       {0, 0, 0, 0},
       "Body\r",
       "",
       "2:5020/1.5",
       "2:5020/1.5",
       "Body\r",
       S + "INTL 2:5020/1 2:5020/1\r" + S + "FMPT 5\r" + S + "TOPT 5\rBody\r"},
  };
  for (const Case& c : cases) {
    test::MemoryFolder dir;
    std::string base = dir / "net";
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(base));
    jam.SetMailKind(NetmailKind);
    TestMessage m;
    m.Orig = c.Orig;
    m.Dest = c.Dest;
    m.Subject = "";
    m.Text = c.Text;
    ASSERT_TRUE(WriteMessage(jam, m)) << c.Name;
    jam.CloseArea();
    std::string jhr = ReadFileBytes(dir / "net.jhr");
    EXPECT_EQ(jhr.substr(1100), Subfield(2, m.From) + Subfield(0, c.OrigText) + Subfield(3, m.To) +
                                    Subfield(1, c.DestText) + c.Kludges)
        << c.Name;
    EXPECT_EQ(ReadFileBytes(dir / "net.jdt"), "Body\r") << c.Name;

    ASSERT_TRUE(jam.OpenArea(base));
    jam.CurrentNum = 1;
    // The same stored message is loaded under both kinds without opening the base again, so the
    // difference between the two texts comes from the mail kind alone.
    jam.SetMailKind(EchomailKind);
    ASSERT_TRUE(jam.LoadMessage());
    EXPECT_EQ(LoadedText(jam), c.Plain) << c.Name;
    jam.ReleaseMessage();
    jam.SetMailKind(NetmailKind);
    ASSERT_TRUE(jam.LoadMessage());
    EXPECT_EQ(LoadedText(jam), c.Loaded) << c.Name;
  }
}

TEST_F(JamBaseTest, LoadingNeverInventsOrRewritesAMsgId) {
  JamBase jam;
  ASSERT_TRUE(jam.CreateArea(base_));
  jam.SetMailKind(NetmailKind);
  TestMessage plain;
  plain.Text = "No kludges at all\r";
  ASSERT_TRUE(WriteMessage(jam, plain));
  TestMessage domain;
  // The message is given no point of its own, so FMPT 7 in the text expected below comes from the
  // address in this MSGID. The domain stays in the line.
  domain.Text = S + "MSGID: 2:5020/1.7@fidonet 1234abcd\rBody\r";
  ASSERT_TRUE(WriteMessage(jam, domain));
  TestMessage foreign;
  foreign.Text = S + "MSGID: <abc@example.org> 5678\rBody\r";
  ASSERT_TRUE(WriteMessage(jam, foreign));
  const std::vector<std::string> expected = {
      S + "INTL 2:5030/2 2:5020/1\rNo kludges at all\r",
      S + "MSGID: 2:5020/1.7@fidonet 1234abcd\r" + S + "INTL 2:5030/2 2:5020/1\r" + S +
          "FMPT 7\rBody\r",
      S + "MSGID: <abc@example.org> 5678\r" + S + "INTL 2:5030/2 2:5020/1\rBody\r",
  };
  // The second round shows that a load leaves nothing behind, in the files or in the object, that
  // would change the next one.
  for (int round = 0; round < 2; ++round) {
    for (int32_t n = 1; n <= 3; ++n) {
      jam.CurrentNum = n;
      ASSERT_TRUE(jam.LoadMessage());
      EXPECT_EQ(LoadedText(jam), expected[n - 1]) << n;
      jam.ReleaseMessage();
    }
  }
}

TEST_F(JamBaseTest, AddressesSurviveACopyWithoutControlLines) {
  // The mover sets the addresses, then copies a text that carries none.
  MessageBasePtr area;
  ASSERT_TRUE(OpenOrCreateAreaById(area, "J" + base_));
  area->SetMailKind(NetmailKind);
  TestMessage m;
  m.Orig = {2, 5020, 1, 3};
  m.Dest = {2, 5030, 7, 0};
  m.Text = "Only a body\r";
  ASSERT_TRUE(WriteMessage(*area, m));
  ASSERT_TRUE(CloseAreaById(area));
  std::string jhr = ReadFileBytes(File("jhr"));
  EXPECT_EQ(jhr.substr(1100), Subfield(2, m.From) + Subfield(0, "2:5020/1.3") + Subfield(3, m.To) +
                                  Subfield(1, "2:5030/7.0") + Subfield(6, m.Subject));
}

TEST_F(JamBaseTest, LastReadRecords) {
  MakeBase({"one"});
  JamBase jam;
  ASSERT_TRUE(Open(jam));
  // An unknown user reads as 0, and asking does not add a record, as the empty file shows.
  EXPECT_EQ(jam.LastReadFor(5), 0);
  if (test::HeldFilesAreReadable()) {
    EXPECT_EQ(ReadFileBytes(File("jlr")), "");
  }
  jam.StoreLastRead(5, 7);
  EXPECT_EQ(jam.LastReadFor(5), 7);
  jam.CloseArea();
  std::string one;
  // A new record has the user number in its first two fields and the message number in its last
  // two.
  for (uint32_t v : {5u, 5u, 7u, 7u}) PutU32(one, v);
  EXPECT_EQ(ReadFileBytes(File("jlr")), one);

  // Two records of one user: the first is read and updated, the second never
  // touched. A foreign record is found by its user number alone.
  std::string jlr;
  for (uint32_t v : {0xAAAAAAAAu, 5u, 1u, 2u, 0xBBBBBBBBu, 5u, 9u, 9u, 0xCCCCCCCCu, 6u, 4u, 3u}) {
    PutU32(jlr, v);
  }
  // Three stray bytes form no whole record. The record added for user 8 goes over them at offset
  // 48, so they are gone from the bytes expected below.
  WriteFileBytes(File("jlr"), jlr + "xyz");
  ASSERT_TRUE(Open(jam));
  // The fourth field gives the answer: user 5 gets 2 and not 1, user 6 gets 3 and not 4.
  EXPECT_EQ(jam.LastReadFor(5), 2);
  EXPECT_EQ(jam.LastReadFor(6), 3);
  jam.StoreLastRead(5, 11);
  jam.StoreLastRead(8, 12);
  jam.CloseArea();
  std::string expected = jlr;
  // An update writes both message fields of the first record, at 8 and 12, and leaves the foreign
  // value in front of it alone.
  SetU32(expected, 8, 11);
  SetU32(expected, 12, 11);
  for (uint32_t v : {8u, 8u, 12u, 12u}) PutU32(expected, v);
  EXPECT_EQ(ReadFileBytes(File("jlr")), expected);
}

TEST_F(JamBaseTest, AttributeMapping) {
  struct Case {
    uint32_t Generic;
    uint32_t JamBit;
  };
  // A pair with 0 means that no JAM bit exists. Bits above the lowest 16 are ignored, so 0x10001
  // maps as 1 does, while 3 names two attributes at once and is refused.
  const std::vector<Case> cases = {
      {1, 0x4},        {2, 0x100},  {4, 0x8},   {8, 0x10},      {16, 0x2000},   {32, 0x2},
      {64, 0x40000},   {128, 0x20}, {256, 0x1}, {512, 0x80},    {1024, 0x1000}, {2048, 0x10000},
      {8192, 0x20000}, {4096, 0},   {16384, 0}, {0x10001, 0x4}, {3, 0},         {0, 0},
  };
  for (const Case& c : cases) {
    uint32_t bit = 0;
    EXPECT_EQ(JamBase::MapAttribute(c.Generic, bit), c.JamBit != 0) << c.Generic;
    if (c.JamBit != 0) {
      EXPECT_EQ(bit, c.JamBit) << c.Generic;
    }
  }
  JamBase jam;
  ASSERT_TRUE(jam.CreateArea(base_));
  jam.SetMailKind(LocalKind);
  ASSERT_TRUE(jam.NewMessage());
  // Tries all fifteen bits from 1 to 16384; the two without a JAM bit are passed over silently and
  // stay unset.
  for (uint32_t bit = 1; bit <= 16384; bit <<= 1) jam.SetAttribute(bit, true);
  EXPECT_FALSE(jam.TestAttribute(IsReceiptAttr));
  EXPECT_FALSE(jam.TestAttribute(UpdateRequestAttr));
  EXPECT_TRUE(jam.TestAttribute(AuditRequestAttr));
  ASSERT_TRUE(jam.SaveMessage());
  jam.CloseArea();
  // All thirteen mapped bits and the local mail kind; nothing else.
  EXPECT_EQ(GetU32(ReadFileBytes(File("jhr")), 1024 + 52), 0x000731BFu | 0x00800000u);
}

TEST_F(JamBaseTest, UnknownAttributeBitsOfALoadedMessageStay) {
  MakeBase({"one"});
  std::string jhr = ReadFileBytes(File("jhr"));
  // Neither 0x40000000 nor 0x400 belongs to a generic attribute, so SetAttribute cannot reach
  // them; they last only if the loaded word is changed bit by bit and not built anew.
  SetU32(jhr, 1024 + 52, GetU32(jhr, 1024 + 52) | 0x40000400u);
  WriteFileBytes(File("jhr"), jhr);
  JamBase jam;
  ASSERT_TRUE(Open(jam));
  jam.CurrentNum = 1;
  ASSERT_TRUE(jam.LoadMessage());
  jam.SetAttribute(SentAttr, true);
  ASSERT_TRUE(jam.SaveHeader());
  jam.CloseArea();
  std::string expected = jhr;
  SetU32(expected, 1024 + 52, GetU32(jhr, 1024 + 52) | 0x10u);
  EXPECT_EQ(ReadFileBytes(File("jhr")), expected);
}

TEST_F(JamBaseTest, PartialBaseIsNeverEmptied) {
  const std::vector<std::vector<std::string>> partial = {{"jhr"}, {"jdx"}, {"jdt"}, {"jhr", "jdt"}};
  for (const auto& present : partial) {
    test::MemoryFolder dir;
    std::string base = dir / "net";
    for (const std::string& ext : present) WriteFileBytes(dir / ("net." + ext), "keep " + ext);
    JamBase jam;
    EXPECT_FALSE(jam.AreaExists(base)) << present[0];
    EXPECT_FALSE(jam.OpenArea(base));
    EXPECT_FALSE(jam.CreateArea(base));
    EXPECT_EQ(jam.Status, JamPartOfBaseExists);
    MessageBasePtr area;
    // Open-or-create must not take the failed opening for a missing area and go on to create one.
    EXPECT_FALSE(OpenOrCreateAreaById(area, "J" + base));
    EXPECT_EQ(OpenStatus, OpenStatusExistsUnopenable);
    DisposeArea(area);
    EXPECT_EQ(ListFolder(dir.path()).size(), present.size());
    for (const std::string& ext : present) {
      EXPECT_EQ(ReadFileBytes(dir / ("net." + ext)), "keep " + ext);
    }
  }
  JamBase jam;
  EXPECT_FALSE(jam.AreaExists(base_));
  // An index alone, even an empty one, is not taken for a creation cut short: without .jhr the
  // opening is refused.
  WriteFileBytes(File("jdx"), "");
  EXPECT_FALSE(jam.OpenArea(base_));
  EXPECT_EQ(jam.Status, JamNoHeaderFile);
}

TEST_F(JamBaseTest, OpenStatusNamesTheFirstMissingFile) {
  MakeBase({"one"});
  JamBase jam;
  // The files go in the reverse order of the check, so each round has more of them missing: with
  // .jdt and .jdx both gone the status names .jdx, and with all three gone it names .jhr.
  for (const auto& [ext, code] : std::vector<std::pair<std::string, int32_t>>{
           {"jdt", JamNoTextFile}, {"jdx", JamNoIndexFile}, {"jhr", JamNoHeaderFile}}) {
    DeleteFile(File(ext));
    EXPECT_FALSE(jam.OpenArea(base_));
    EXPECT_EQ(jam.Status, code) << ext;
    EXPECT_FALSE(jam.IsOpen);
    EXPECT_EQ(jam.BasePath, "");
  }
}

TEST_F(JamBaseTest, BaseWithoutLastReadFileIsAnExistingBase) {
  MakeBase({"one"});
  DeleteFile(File("jlr"));
  JamBase jam;
  EXPECT_TRUE(jam.AreaExists(base_));
  ASSERT_TRUE(Open(jam));
  EXPECT_TRUE(PathExists(File("jlr")));
  EXPECT_EQ(SubjectOf(jam, 1), "one");
  jam.StoreLastRead(1, 1);
  jam.CloseArea();
  EXPECT_EQ(ReadFileBytes(File("jlr")).size(), 16u);
}

TEST_F(JamBaseTest, SecondOpenOfAnOpenBaseIsRefused) {
  MakeBase({"one"});
  JamBase first;
  ASSERT_TRUE(Open(first));
  JamBase second;
  // Refused even within one program: the first base holds its files until the test ends, and the
  // header file is the one the second opening fails on.
  EXPECT_FALSE(second.OpenArea(base_));
  EXPECT_EQ(second.Status, JamHeaderFileOpenFailed);
}

// Damaged or foreign bases: each case patches a base of two messages (h2 is
// the offset of the second header) and says what loading one of them gives,
// and what LoadFault says is wrong when it fails.
TEST_F(JamBaseTest, DamagedBases) {
  using Patch =
      std::function<void(std::string & jhr, std::string & jdx, std::string & jdt, uint32_t h2)>;
  struct Case {
    std::string Name;
    Patch Damage;
    int32_t Number;
    int32_t Status;  // 0: loads
    std::string From;
    std::string Body;
    std::string Fault;  // "~" for the base's path
  };
  const auto makeBase = [](const std::string& base) {
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(base));
    for (const std::string subject : {"one", "two"}) {
      TestMessage m;
      m.Subject = subject;
      m.Text = "Body of " + subject + "\r";
      ASSERT_TRUE(WriteMessage(jam, m));
    }
    jam.CloseArea();
  };
  // Every case starts from the same bytes, so their sizes are known here.
  test::MemoryFolder first;
  makeBase(first / "net");
  const uint32_t secondHeader = GetU32(ReadFileBytes(first / "net.jdx"), 12);
  const size_t jhrSize = ReadFileBytes(first / "net.jhr").size();
  const size_t jdtSize = ReadFileBytes(first / "net.jdt").size();
  const std::vector<Case> cases = {
      {"SubfieldLen beyond the area and the file",
       [](std::string& jhr, std::string&, std::string&, uint32_t h2) {
         SetU32(jhr, h2 + 8, 0xFFFFFFF0u);
       },
       2, 0, "Ivan Petrov", "Body of two\r", ""},
      {"DatLen beyond SubfieldLen",
       [](std::string& jhr, std::string&, std::string&, uint32_t) {
         SetU32(jhr, 1100 + 4, 0x7FFFFFFFu);
       },
       1, 0, "", "Body of one\r", ""},
      {"TxtLen beyond .JDT",
       [](std::string& jhr, std::string&, std::string&, uint32_t) {
         SetU32(jhr, 1024 + 64, 0xFFFFFF00u);
       },
       1, 0, "Ivan Petrov", "Body of one\rBody of two\r", ""},
      {"header offset inside another header",
       [](std::string&, std::string& jdx, std::string&, uint32_t h2) { SetU32(jdx, 4, h2 + 10); },
       1, JamBadHeaderOffset, "", "",
       "the header at offset " + std::to_string(secondHeader + 10) +
           " of ~JHR has no header signature"},
      {"header offset inside the base header",
       [](std::string&, std::string& jdx, std::string&, uint32_t) { SetU32(jdx, 4, 0); }, 1,
       JamBadHeaderOffset, "", "",
       "record 1 of ~JDX names offset 0, inside the base header of ~JHR"},
      {"header offset too close to the end of .JHR",
       [](std::string& jhr, std::string& jdx, std::string&, uint32_t) {
         SetU32(jdx, 4, static_cast<uint32_t>(jhr.size() - 20));
       },
       1, JamBadHeaderOffset, "", "",
       "record 1 of ~JDX names offset " + std::to_string(jhrSize - 20) +
           ", too near the end of ~JHR for a message header"},
      {"negative text offset",
       [](std::string& jhr, std::string&, std::string&, uint32_t) {
         SetU32(jhr, 1024 + 60, 0x80000000u);
       },
       1, JamBadTextOffset, "", "",
       "the header at offset 1024 of ~JHR puts its text at offset -2147483648, outside ~JDT"},
      {"text offset beyond .JDT",
       [](std::string& jhr, std::string&, std::string& jdt, uint32_t) {
         SetU32(jhr, 1024 + 60, static_cast<uint32_t>(jdt.size() + 1));
       },
       1, JamBadTextOffset, "", "",
       "the header at offset 1024 of ~JHR puts its text at offset " + std::to_string(jdtSize + 1) +
           ", outside ~JDT"},
      {".JDX with a partial record",
       [](std::string&, std::string& jdx, std::string&, uint32_t) { jdx += "abc"; }, 1, 0,
       "Ivan Petrov", "Body of one\r", ""},
  };
  for (const Case& c : cases) {
    test::MemoryFolder dir;
    std::string base = dir / "net";
    makeBase(base);
    std::string jhr = ReadFileBytes(dir / "net.jhr");
    std::string jdx = ReadFileBytes(dir / "net.jdx");
    std::string jdt = ReadFileBytes(dir / "net.jdt");
    c.Damage(jhr, jdx, jdt, GetU32(jdx, 12));
    WriteFileBytes(dir / "net.jhr", jhr);
    WriteFileBytes(dir / "net.jdx", jdx);
    WriteFileBytes(dir / "net.jdt", jdt);

    JamBase jam;
    ASSERT_TRUE(jam.OpenArea(base)) << c.Name;
    EXPECT_EQ(jam.HighestNumber(), 2) << c.Name;
    // The fields alone load or fail as the whole message does.
    jam.CurrentNum = c.Number;
    EXPECT_EQ(jam.LoadFields(), c.Status == 0) << c.Name;
    EXPECT_EQ(c.Status == 0 ? jam.GetFromName() : "", c.From) << c.Name;
    if (c.Status != 0) {
      EXPECT_EQ(jam.Status, c.Status) << c.Name;
    }
    EXPECT_EQ(jam.TextStream(), nullptr) << c.Name;
    bool loaded = jam.LoadMessage();
    EXPECT_EQ(loaded, c.Status == 0) << c.Name;
    std::string fault = c.Fault;
    for (size_t at; (at = fault.find('~')) != std::string::npos;) fault.replace(at, 1, base + ".");
    EXPECT_EQ(jam.LoadFault, fault) << c.Name;
    if (!loaded) {
      EXPECT_EQ(jam.Status, c.Status) << c.Name;
      EXPECT_EQ(jam.TextStream(), nullptr) << c.Name;
      EXPECT_FALSE(jam.KillMessage()) << c.Name;
    } else {
      EXPECT_EQ(jam.GetFromName(), c.From) << c.Name;
      EXPECT_EQ(LoadedText(jam), c.Body) << c.Name;
    }
    // The base stays usable: a new message gets the next number.
    TestMessage m;
    m.Subject = "three";
    ASSERT_TRUE(WriteMessage(jam, m)) << c.Name;
    EXPECT_EQ(jam.CurrentNumber(), 3) << c.Name;
    EXPECT_EQ(SubjectOf(jam, 3), "three") << c.Name;
    jam.CloseArea();
    EXPECT_EQ(ReadFileBytes(dir / "net.jdx").size(), 24u) << c.Name;
  }
}

TEST_F(JamBaseTest, ShortBaseHeaderIsRefused) {
  MakeBase({"one"});
  WriteFileBytes(File("jhr"), std::string("JAM\0", 4) + std::string(100, '\0'));
  const std::string before = ReadFileBytes(File("jhr"));
  JamBase jam;
  EXPECT_FALSE(jam.OpenArea(base_));
  EXPECT_EQ(jam.Status, JamDamagedBase);
  EXPECT_NE(jam.Damage.find(" holds 104 bytes, fewer than its 1024-byte base header"),
            std::string::npos)
      << jam.Damage;
  EXPECT_FALSE(jam.IsOpen);
  EXPECT_EQ(ReadFileBytes(File("jhr")), before);
}

// A base whose BaseMsgNum leaves a new message no number of its own refuses
// it: a number cut to fit would name another record, and the message would
// never be found again (it used to be saved so).
TEST_F(JamBaseTest, NewMessageBeyondTheLastNumberIsRefused) {
  // With two records stored the next number would be the base number + 2. For 0x7FFFFFFE that is
  // 0x80000000, one more than a signed 32-bit number holds; the other two values lie further out.
  for (uint32_t baseNumber : {0x7FFFFFFFu, 0x7FFFFFFEu, 0xFFFFFFF0u}) {
    MakeBase({"one", "two"});
    std::string jhr = ReadFileBytes(File("jhr"));
    SetU32(jhr, 20, baseNumber);
    WriteFileBytes(File("jhr"), jhr);
    const std::string jdx = ReadFileBytes(File("jdx"));
    JamBase jam;
    ASSERT_TRUE(Open(jam));
    EXPECT_FALSE(jam.NewMessage()) << baseNumber;
    EXPECT_EQ(jam.Status, JamNoNumberLeft) << baseNumber;
    EXPECT_EQ(jam.TextStream(), nullptr) << baseNumber;
    jam.CloseArea();
    EXPECT_EQ(ReadFileBytes(File("jdx")), jdx) << baseNumber;
    // The next round creates its base under the same name, which would be refused while files of
    // the old one are there.
    for (const char* ext : {"jhr", "jdx", "jdt", "jlr"}) DeleteFile(File(ext));
  }
  // The last number there is is still given.
  MakeBase({"one"});
  std::string jhr = ReadFileBytes(File("jhr"));
  SetU32(jhr, 20, 0x7FFFFFFEu);
  WriteFileBytes(File("jhr"), jhr);
  JamBase jam;
  ASSERT_TRUE(Open(jam));
  TestMessage m;
  m.Subject = "last";
  ASSERT_TRUE(WriteMessage(jam, m));
  EXPECT_EQ(jam.CurrentNumber(), 0x7FFFFFFF);
  EXPECT_EQ(SubjectOf(jam, 0x7FFFFFFF), "last");
}

// A creation killed after making the files and before its header was whole
// leaves them empty, the header at most part written; the next open
// finishes it instead of refusing the area for good. A short header with
// messages in the index stays refused (above).
TEST_F(JamBaseTest, EmptyFilesOfACreationCutShortOpenAsANewBase) {
  for (const std::string& start : {std::string(), std::string("JAM\0\x01\x02", 6)}) {
    for (const char* ext : {"jdx", "jdt"}) WriteFileBytes(File(ext), "");
    WriteFileBytes(File("jhr"), start);
    JamBase jam;
    ASSERT_TRUE(jam.OpenArea(base_)) << jam.Status;
    EXPECT_EQ(jam.HighestNumber(), 0);
    jam.CloseArea();
    const std::string jhr = ReadFileBytes(File("jhr"));
    ASSERT_EQ(jhr.size(), 1024u);
    EXPECT_EQ(jhr.substr(0, 4), std::string("JAM\0", 4));
    EXPECT_EQ(GetU32(jhr, 16), 0xFFFFFFFFu);
    EXPECT_EQ(GetU32(jhr, 20), 1u);
    EXPECT_EQ(ReadFileBytes(File("jdx")), "");
  }
}

// Names and subject are header fields of up to 255 bytes; a longer name
// subfield of another program gives its first 255.
TEST_F(JamBaseTest, LongNameSubfieldIsCutTo255Bytes) {
  MakeBase({"one"});
  std::string jhr = ReadFileBytes(File("jhr"));
  std::string longName = Subfield(3, std::string(300, 'n'));
  SetU32(jhr, 1024 + 8, GetU32(jhr, 1024 + 8) + static_cast<uint32_t>(longName.size()));
  WriteFileBytes(File("jhr"), jhr + longName);
  JamBase jam;
  ASSERT_TRUE(Open(jam));
  jam.CurrentNum = 1;
  ASSERT_TRUE(jam.LoadMessage());
  EXPECT_EQ(jam.GetToName(), std::string(255, 'n'));
}

// More subfields than the area first holds make it larger: every line is
// kept, whole.
TEST_F(JamBaseTest, ControlLinesBeyondTheFirstAreaAreKeptWhole) {
  JamBase jam;
  ASSERT_TRUE(jam.CreateArea(base_));
  jam.SetMailKind(NetmailKind);
  TestMessage m;
  m.Text = "Body\r";
  for (int i = 0; i < 100; ++i)
    m.Text += S + "Via " + std::string(300, static_cast<char>('a' + i % 26)) + "\r";
  ASSERT_TRUE(WriteMessage(jam, m));
  jam.CloseArea();
  std::string jhr = ReadFileBytes(File("jhr"));
  uint32_t subfieldLen = GetU32(jhr, 1024 + 8);
  // Names, addresses and subject take 81 bytes, each Via subfield 308.
  EXPECT_EQ(subfieldLen, 81u + 100u * 308u);
  EXPECT_GT(subfieldLen, SubfieldAreaSize);
  EXPECT_EQ(jhr.size(), 1100 + subfieldLen);
  ASSERT_TRUE(Open(jam));
  jam.CurrentNum = 1;
  ASSERT_TRUE(jam.LoadMessage());
  EXPECT_EQ(jam.GetFromName(), m.From);
  EXPECT_EQ(jam.GetSubject(), m.Subject);
  EXPECT_EQ(LoadedText(jam), S + "INTL 2:5030/2 2:5020/1\r" + m.Text);
}

TEST_F(JamBaseTest, FailingWritesMakeSaveAndKillAnswerFalse) {
  for (const std::string failing : {"JDT", "JHR", "JDX"}) {
    test::MemoryFolder dir;
    std::string base = dir / "net";
    test::FaultyFiles faults;
    {
      JamBase jam;
      ASSERT_TRUE(jam.CreateArea(base));
      TestMessage m;
      m.Subject = "one";
      ASSERT_TRUE(WriteMessage(jam, m));
      jam.CloseArea();
    }
    std::string jdxBefore = ReadFileBytes(dir / "net.jdx");
    JamBase jam;
    ASSERT_TRUE(jam.OpenArea(base));
    // Armed only after the base has been created, holds message "one" and is open again, so the
    // first write to fail belongs to the new message.
    faults.ArmedSuffix = failing;
    TestMessage m;
    m.Subject = "two";
    EXPECT_FALSE(WriteMessage(jam, m)) << failing;
    EXPECT_EQ(jam.Status, JamWriteFailed) << failing;
    // The record is written last: whatever failed, the index is unchanged.
    EXPECT_EQ(ReadFileBytes(dir / "net.jdx"), jdxBefore) << failing;
    EXPECT_EQ(jam.MessageCount(), 1) << failing;

    jam.CurrentNum = 1;
    ASSERT_TRUE(jam.LoadMessage()) << failing;
    jam.ReleaseMessage();
    bool killed = jam.KillMessage();
    // A kill writes the index record first and then the header, and does not need .jdt. So with
    // .jdt failing it succeeds; with .jdx failing the message stays; with .jhr failing the answer
    // is false although the message is already gone from the index.
    EXPECT_EQ(killed, failing == "JDT") << failing;
    // Disarmed before the closing, so that it and the opening below meet no fault.
    faults.ArmedSuffix.clear();
    // A failed header write comes after the record was marked killed.
    EXPECT_EQ(jam.MessageExists(1), failing == "JDX") << failing;
    jam.CloseArea();

    JamBase again;
    ASSERT_TRUE(again.OpenArea(base)) << failing;
    // The message refused above left no record, so the highest number is still 1. The count is 0
    // where the record was marked killed, including the .jhr case in which KillMessage answered
    // false.
    EXPECT_EQ(again.HighestNumber(), 1) << failing;
    EXPECT_EQ(again.MessageCount(), failing == "JDX" ? 1 : 0) << failing;
  }
}

}  // namespace
}  // namespace qf
