// Interoperation with independent JAM programs: crashmail tosses a packet
// into a JAM netmail area that JamBase then reads, and jamnntpd serves a JAM
// area that JamBase wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/factories.h"
#include "jam/jam_test_support.h"
#include "msgbase/jam/jam_base.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::DateOf;
using test::LoadedText;
using test::PutU16;
using test::ReadFileBytes;
using test::TestMessage;
using test::WriteFileBytes;
using test::WriteMessage;

// Kept apart from the text that follows it, because a hex escape takes in every hex digit behind
// it: "\x01FLAGS" in one literal would start with the byte 0x1F.
const std::string S = "\x01";

// The full path of a peer program, or "" after skipping (failing under CI).
std::string FindPeer(const std::string& name) {
  // The PATH is searched first, then /usr/sbin, where daemons are often installed and which a
  // user's PATH may lack. An empty result leaves it to REQUIRE_PEER to skip or fail.
  std::string path = test::FindOnPath(name);
  if (path.empty() && access(("/usr/sbin/" + name).c_str(), X_OK) == 0) path = "/usr/sbin/" + name;
  return path;
}

// This has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, so inside a
// helper they would leave only the helper and the test would run on. It also declares the path
// variable in the test's own scope.
#define REQUIRE_PEER(var, name)                                        \
  std::string var = FindPeer(name);                                    \
  if (var.empty()) {                                                   \
    if (test::RunningUnderCi()) FAIL() << name << " is not installed"; \
    GTEST_SKIP() << name << " is not installed";                       \
  }

// An end mark closes a line and does not open another, so "a\rb\r" gives two lines and "" gives
// none. Empty lines in between are kept.
std::vector<std::string> SplitLines(const std::string& text, char end) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line, end)) lines.push_back(line);
  return lines;
}

// A type 2+ packet of netmail messages, as a mailer would deliver it.
class PacketWriter {
 public:
  // Writes the packet header, which must stand before the first message. Its parts add up to 24 +
  // 2 + 8 + 8 + 2 + 10 + 4 = 58 bytes, the fixed size of this header, so a field added or dropped
  // here would shift every message behind it.
  PacketWriter(const FidoAddress& orig, const FidoAddress& dest) {
    // The date is 2 January 2024, 03:04:05; packet headers count months from 0.
    for (int v : std::initializer_list<int>{orig.Node, dest.Node, 2024, 0, 2, 3, 4, 5, 0, 2,
                                            orig.Net, dest.Net}) {
      PutU16(bytes_, static_cast<uint16_t>(v));
    }
    bytes_ += '\xFE';
    bytes_ += '\x01';
    bytes_ += std::string(8, '\0');  // password
    for (int v : std::initializer_list<int>{orig.Zone, dest.Zone, 0, 0x0100})
      PutU16(bytes_, static_cast<uint16_t>(v));
    bytes_ += '\0';
    bytes_ += '\0';
    // 0x0001 is the byte-swapped twin of the 0x0100 written above. Type 2+ readers compare the two
    // before they use the zones and points.
    for (int v : std::initializer_list<int>{0x0001, orig.Zone, dest.Zone, orig.Point, dest.Point}) {
      PutU16(bytes_, static_cast<uint16_t>(v));
    }
    bytes_ += std::string(4, '\0');
  }

  // Appends one packed message. Its head has room for nodes and nets only, so the zones and points
  // of the two addresses are not written; a caller who needs them must put INTL, FMPT and TOPT
  // lines into the text. The date must be 19 characters long, which with its NUL fills the 20
  // bytes the format gives it.
  void Add(const FidoAddress& orig, const FidoAddress& dest, uint16_t attribute,
           const std::string& date, const std::string& to, const std::string& from,
           const std::string& subject, const std::string& text) {
    for (int v : std::initializer_list<int>{2, orig.Node, dest.Node, orig.Net, dest.Net}) {
      PutU16(bytes_, static_cast<uint16_t>(v));
    }
    PutU16(bytes_, attribute);
    PutU16(bytes_, 0);
    // The receiver's name goes before the sender's. Each field ends with a NUL, so none may
    // contain one.
    for (const std::string& field : {date, to, from, subject, text}) {
      bytes_ += field;
      bytes_ += '\0';
    }
  }

  // A zero word where the next message's type would stand ends the packet. The mark goes on the
  // returned copy only, and bytes_ stays open for more messages.
  std::string Finish() { return bytes_ + std::string(2, '\0'); }

 private:
  std::string bytes_;
};

struct Tossed {
  std::string From, To, Subject;
  FidoAddress Orig, Dest;
  MsgDateTime Written;
  uint32_t Attributes;               // generic values that must be set
  std::vector<std::string> Kludges;  // any order
  std::string Body;                  // exactly, between the kludges and the trailing lines
  std::vector<std::string> Trail;    // lines behind the body, in order
};

TEST(JamPeersTest, CrashmailTossedNetmailReadsBack) {
  REQUIRE_PEER(crashmail, "crashmail");
  InstallPlatformFileLayer();
  test::TempDir dir;
  for (const std::string sub : {"inb", "outb", "tmp", "msg"}) {
    ASSERT_EQ(system(("mkdir -p '" + dir / sub + "'").c_str()), 0);
  }
  const FidoAddress node{2, 5020, 1, 0};
  const FidoAddress ours{2, 5030, 2, 0};
  // All paths lie in the temporary directory. The one AKA is the packet's destination, and both
  // messages are expected in the JAM netmail area, the second too although it is for point 7. The
  // area path has no extension, just as OpenArea takes it below.
  std::string prefs =
      "SYSOP \"Test Sysop\"\nLOGFILE \"" + dir / "crashmail.log" + "\"\nLOGLEVEL 6\nDUPEFILE \"" +
      dir / "dupes" + "\" 200\nDUPEMODE IGNORE\nDEFAULTZONE 2\nINBOUND \"" + dir / "inb" +
      "\"\nOUTBOUND \"" + dir / "outb" + "\"\nTEMPDIR \"" + dir / "tmp" + "\"\nCREATEPKTDIR \"" +
      dir / "tmp" + "\"\nPACKETDIR \"" + dir / "outb" + "\"\nSTATSFILE \"" + dir / "stats" +
      "\"\nNOROUTE\nAKA 2:5030/2.0\nDOMAIN \"FidoNet\"\n"
      "NETMAIL \"NETMAIL\" 2:5030/2.0 JAM \"" +
      dir / "msg/netmail" + "\"\nAREA \"BAD\" 2:5030/2.0 JAM \"" + dir / "msg/bad" + "\"\n";
  WriteFileBytes(dir / "crashmail.prefs", prefs);

  // These bytes must come back from the area as they are, so neither program may recode the name.
  const std::string cyrillic = "\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2";  // CP866
  PacketWriter packet(node, ours);
  // Private, crash, local.
  packet.Add(node, ours, 0x0103, "02 Jan 24  03:04:05", "Sysop", cyrillic, "Test subject",
             S + "INTL 2:5030/2 2:5020/1\r" + S + "FMPT 3\r" + S + "MSGID: 2:5020/1.3 abcd1234\r" +
                 S + "REPLY: 2:5030/2 11112222\r" + S + "PID: Test 1\r" + S + "FLAGS DIR\r" + S +
                 "CHRS: CP866 2\rHello there\r\rSecond line\r" + S +
                 "Via 2:5020/1 @20240102.030405 Test\r");
  // Hold, return receipt request; to a point; an empty subject.
  packet.Add(node, ours, 0x1200, "03 Feb 24  10:20:30", "Point Sysop", "Boris", "",
             S + "INTL 2:5030/2 2:5020/1\r" + S + "TOPT 7\rOnly a body");
  WriteFileBytes(dir / "inb/00000001.pkt", packet.Finish());

  test::RunResult run = test::RunProgram(
      crashmail, {"SETTINGS", dir / "crashmail.prefs", "TOSS", "NOSECURITY"}, dir.path());
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  // A zero exit status does not show that anything reached the area; the header file does. The
  // program's output is printed if it is missing.
  ASSERT_TRUE(test::FileIsThere(dir / "msg/netmail.jhr")) << run.output;

  // The points come from the kludges: FMPT 3 makes the first sender 2:5020/1.3, and TOPT 7 makes
  // the second receiver 2:5030/2.7. The attributes differ from the packet's on purpose: the local
  // bit of 0x0103 is expected to be gone, and SentAttr is expected on both messages although
  // neither packet word sets it.
  const std::vector<Tossed> expected = {
      {cyrillic,
       "Sysop",
       "Test subject",
       {2, 5020, 1, 3},
       {2, 5030, 2, 0},
       DateOf(2024, 1, 2, 3, 4, 5),
       PrivateAttr | CrashAttr | SentAttr,
       {S + "MSGID: 2:5020/1.3 abcd1234", S + "REPLY: 2:5030/2 11112222", S + "PID: Test 1",
        S + "FLAGS DIR", S + "CHRS: CP866 2", S + "INTL 2:5030/2 2:5020/1", S + "FMPT 3",
        // crashmail keeps the Via line as a plain kludge.
        S + "Via 2:5020/1 @20240102.030405 Test"},
       "Hello there\r\rSecond line\r",
       {}},
      {"Boris",
       "Point Sysop",
       "",
       {2, 5020, 1, 0},
       {2, 5030, 2, 7},
       DateOf(2024, 2, 3, 10, 20, 30),
       HoldAttr | ReceiptRequestAttr | SentAttr,
       {S + "INTL 2:5030/2 2:5020/1", S + "TOPT 7"},
       // crashmail ends the last line with a CR.
       "Only a body\r",
       {}},
  };
  JamBase jam;
  ASSERT_TRUE(jam.OpenArea(dir / "msg/netmail"));
  jam.SetMailKind(NetmailKind);
  size_t index = 0;
  for (jam.SeekFrom(1); jam.IsPositioned(); jam.StepForward(), ++index) {
    // Stops the test before a surplus message would index past the expected list. Too few messages
    // are caught by the check of index behind the loop.
    ASSERT_LT(index, expected.size());
    const Tossed& e = expected[index];
    ASSERT_TRUE(jam.LoadMessage()) << jam.Status;
    EXPECT_EQ(jam.GetFromName(), e.From);
    EXPECT_EQ(jam.GetToName(), e.To);
    EXPECT_EQ(jam.GetSubject(), e.Subject);
    FidoAddress orig, dest;
    jam.GetBothAddresses(orig, dest);
    EXPECT_EQ(orig, e.Orig) << FormatAddress4D(orig);
    EXPECT_EQ(dest, e.Dest) << FormatAddress4D(dest);
    MsgDateTime written;
    jam.GetWrittenDate(written);
    EXPECT_EQ(written, e.Written);
    // Tests 15 single bits, 1 to 16384, in both directions: a bit that is not listed in Attributes
    // must be clear.
    for (uint32_t bit = 1; bit <= 16384; bit <<= 1) {
      EXPECT_EQ(jam.TestAttribute(bit), (e.Attributes & bit) != 0) << "attribute " << bit;
    }
    std::string text = LoadedText(jam);
    std::vector<std::string> kludges;
    size_t at = 0;
    // Only the unbroken run of SOH lines at the front counts as kludges, and the first other line
    // starts the body. The Via line is expected in this run, although the packet carried it behind
    // the body.
    while (at < text.size() && text[at] == '\x01') {
      size_t end = text.find('\r', at);
      kludges.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    // Both lists are sorted because the order of the kludges is left open. A missing, changed or
    // doubled line still makes them differ.
    std::vector<std::string> sortedExpected = e.Kludges;
    std::sort(kludges.begin(), kludges.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(kludges, sortedExpected) << index;
    std::string rest = text.substr(at);
    // This must be an ASSERT: a matching start proves that rest is at least as long as the body,
    // and without that the substr below could throw.
    ASSERT_EQ(rest.substr(0, e.Body.size()), e.Body) << index;
    std::string trail = rest.substr(e.Body.size());
    // An empty list asks for nothing at all behind the body; a lone CR would already split into
    // one empty line and fail.
    EXPECT_EQ(SplitLines(trail, '\r'), e.Trail) << index;
    jam.ReleaseMessage();
  }
  EXPECT_EQ(index, expected.size());
  EXPECT_EQ(jam.MessageCount(), 2);
}

// The .jdx of a copy with each record padded to the 16 bytes that the amd64
// build of jamnntpd steps by.
void PadIndexCopy(const std::string& from, const std::string& to) {
  // These three files are copied unchanged, so the header offsets held in the index records stay
  // valid for the copy.
  for (const std::string ext : {"jhr", "jdt", "jlr"}) {
    WriteFileBytes(to + "." + ext, ReadFileBytes(from + "." + ext));
  }
  std::string jdx = ReadFileBytes(from + ".jdx");
  std::string padded;
  // Record n moves from byte 8 * n to 16 * n with its 8 real bytes in front; three records grow
  // from 24 to 48 bytes. A tail shorter than 8 bytes is dropped.
  for (size_t i = 0; i + 8 <= jdx.size(); i += 8) padded += jdx.substr(i, 8) + std::string(8, '\0');
  WriteFileBytes(to + ".jdx", padded);
}

// Splits an article at its first empty line. The values are kept as lists in order of appearance,
// because a name such as X-JAM-FTSKLUDGE can occur more than once.
std::map<std::string, std::vector<std::string>> Headers(const std::vector<std::string>& article,
                                                        std::string& body) {
  std::map<std::string, std::vector<std::string>> headers;
  size_t i = 0;
  for (; i < article.size() && !article[i].empty(); ++i) {
    // Splitting at the first ": " leaves later ones in the value, so "X-JAM-FTSKLUDGE: CHRS: CP866
    // 2" gives "CHRS: CP866 2". A line without one is passed over.
    size_t colon = article[i].find(": ");
    if (colon != std::string::npos) {
      headers[article[i].substr(0, colon)].push_back(article[i].substr(colon + 2));
    }
  }
  body.clear();
  // The increment steps over the empty line. In an article without one, i is then past the end and
  // the body stays empty.
  for (++i; i < article.size(); ++i) body += article[i] + "\n";
  return headers;
}

// What jamnntpd served of a JAM base, article by article ("ARTICLE n" to
// its lines), or why it could not run.
struct Served {
  bool Ran = false;
  bool Fetched = false;  // nntp_fetch wrote its file
  std::string Output;
  std::map<std::string, std::vector<std::string>> Articles;
};

// jamnntpd serving a copy of the base (the index padded for its stride) as
// the group TEST.NET inside a private network namespace, and every article
// of the group's overview fetched from it.
Served ServeWithJamnntpd(const std::string& jamnntpd, const std::string& unshare,
                         const test::TempDir& dir, const std::string& base) {
  Served served;
  if (system(("mkdir -p '" + dir / "serve" + "'").c_str()) != 0) {
    served.Output = "cannot make " + dir / "serve";
    return served;
  }
  PadIndexCopy(base, dir / "serve/net");
  WriteFileBytes(dir / "groups", "TEST.NET A 2:5030/2 " + dir / "serve/net" + "\n");
  WriteFileBytes(dir / "allow", "127.0.0.1 A -\n");
  WriteFileBytes(dir / "users", "");
  WriteFileBytes(dir / "xlat", "post us-ascii CP437\n");
  std::string script =
      "ip link set lo up || exit 90\n'" + jamnntpd + "' -p 11119 -g '" + dir / "groups" + "' -a '" +
      dir / "allow" + "' -u '" + dir / "users" + "' -x '" + dir / "xlat" + "' -l '" +
      dir / "nntpd.log" + "' -noecholog -def_flowed off &\nserver=$!\n'" +
      test::TestProgramPath("nntp_fetch") + "' 11119 TEST.NET '" + dir / "articles" +
      "'\nstatus=$?\nkill $server\nwait $server\nexit $status\n";
  WriteFileBytes(dir / "serve.sh", script);
  test::RunResult run = test::RunProgram(unshare, {"--net", "sh", dir / "serve.sh"}, dir.path());
  served.Output = run.output + ReadFileBytes(dir / "nntpd.log");
  served.Ran = run.exitStatus == 0;
  served.Fetched = test::FileIsThere(dir / "articles");
  std::string current;
  for (const std::string& line : SplitLines(ReadFileBytes(dir / "articles"), '\n')) {
    if (line.rfind("=== ", 0) == 0) {
      current = line.substr(4);
      served.Articles[current];
    } else {
      served.Articles[current].push_back(line);
    }
  }
  return served;
}

TEST(JamPeersTest, JamnntpdReadsWhatJamBaseWrote) {
  REQUIRE_PEER(jamnntpd, "jamnntpd");
  REQUIRE_PEER(unshare, "unshare");
  REQUIRE_PEER(ip, "ip");
  InstallPlatformFileLayer();
  test::TempDir dir;
  std::string base = dir / "net";
  {
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(base));
    jam.SetMailKind(NetmailKind);
    TestMessage first;
    first.From = "Ivan Petrov";
    first.To = "Sysop";
    first.Subject = "First subject";
    first.Orig = {2, 5020, 1, 3};
    first.Dest = {2, 5030, 2, 4};
    first.Attributes = PrivateAttr | CrashAttr | LocalAttr;
    first.Written = DateOf(2024, 1, 2, 3, 4, 5);
    first.Text = S + "MSGID: 2:5020/1.3 abcd1234\r" + S + "REPLY: 2:5030/2.4 11112222\r" + S +
                 "PID: Test 1\r" + S + "FLAGS DIR\r" + S + "CHRS: CP866 2\r" + S +
                 "INTL 2:5030/2 2:5020/1\r" + S + "FMPT 3\r" + S +
                 "TOPT 4\rHello there\rSecond line\r" + S + "Via 2:5020/1 @20240102.030405 Test\r";
    ASSERT_TRUE(WriteMessage(jam, first));
    TestMessage killed;
    killed.Subject = "Killed";
    ASSERT_TRUE(WriteMessage(jam, killed));
    ASSERT_TRUE(jam.KillMessage());
    TestMessage third;
    third.From = "Boris";
    third.To = "Point Sysop";
    third.Subject = "Third subject";
    third.Orig = {2, 5020, 1, 0};
    third.Dest = {2, 5030, 2, 0};
    third.Attributes = SentAttr | HoldAttr | KillSentAttr;
    third.Written = DateOf(2023, 12, 31, 23, 59, 58);
    third.Text = "Only a body\r";
    ASSERT_TRUE(WriteMessage(jam, third));
    jam.CloseArea();
  }
  Served served = ServeWithJamnntpd(jamnntpd, unshare, dir, base);
  if (!served.Ran && !served.Fetched && !test::RunningUnderCi()) {
    GTEST_SKIP() << "no private network namespace here: " << served.Output;
  }
  ASSERT_TRUE(served.Ran) << served.Output;
  std::map<std::string, std::vector<std::string>>& articles = served.Articles;
  // The killed message is left out and keeps its number: the third is still
  // article 3. (Asked for article 2 itself, this jamnntpd drops the
  // connection, so only the overview's articles are fetched.)
  ASSERT_EQ(articles.size(), 2u);
  ASSERT_TRUE(articles.count("ARTICLE 1"));
  ASSERT_TRUE(articles.count("ARTICLE 3"));

  std::string body;
  auto first = Headers(articles["ARTICLE 1"], body);
  using Lines = std::vector<std::string>;
  EXPECT_EQ(first["X-JAM-From"], Lines{"Ivan Petrov <2:5020/1.3>"});
  EXPECT_EQ(first["X-JAM-To"], Lines{"Sysop <2:5030/2.4>"});
  EXPECT_EQ(first["Subject"], Lines{"First subject"});
  EXPECT_EQ(first["Date"], Lines{"Tue, 2 Jan 2024 03:04:05 GMT"});
  EXPECT_EQ(first["X-JAM-MSGID"], Lines{"2:5020/1.3 abcd1234"});
  EXPECT_EQ(first["X-JAM-REPLYID"], Lines{"2:5030/2.4 11112222"});
  EXPECT_EQ(first["X-JAM-PID"], Lines{"Test 1"});
  EXPECT_EQ(first["X-JAM-FTSKLUDGE"], (Lines{"FLAGS DIR", "CHRS: CP866 2"}));
  EXPECT_EQ(first["X-JAM-TRACE"], Lines{"2:5020/1 @20240102.030405 Test"});
  EXPECT_EQ(first["X-JAM-Attributes"], Lines{"Local Private Crash TypeNet"});
  EXPECT_EQ(body, "Hello there\nSecond line\n");

  auto third = Headers(articles["ARTICLE 3"], body);
  EXPECT_EQ(third["X-JAM-From"], Lines{"Boris <2:5020/1.0>"});
  EXPECT_EQ(third["X-JAM-To"], Lines{"Point Sysop <2:5030/2.0>"});
  EXPECT_EQ(third["Subject"], Lines{"Third subject"});
  EXPECT_EQ(third["Date"], Lines{"Sun, 31 Dec 2023 23:59:58 GMT"});
  EXPECT_EQ(third["X-JAM-Attributes"], Lines{"Sent KillSent Hold TypeNet"});
  EXPECT_EQ(third.count("X-JAM-MSGID"), 0u);
  EXPECT_EQ(body, "Only a body\n");
}

// A reply the mover writes into a JAM netmail area (a rule that answers the
// sender) is served by jamnntpd field by field: sent from the first
// ADDRESS to the original's sender, the original's MSGID as its REPLYID,
// a MSGID of its own, the reply's mark among the kludges, the text the
// rule's file gives over the original's quoted header.
TEST(JamPeersTest, JamnntpdReadsAReplyOfTheMover) {
  REQUIRE_PEER(jamnntpd, "jamnntpd");
  REQUIRE_PEER(unshare, "unshare");
  REQUIRE_PEER(ip, "ip");
  InstallPlatformFileLayer();
  test::TempDir dir;
  const std::string base = dir / "net";
  {
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(base));
    jam.SetMailKind(NetmailKind);
    TestMessage original;
    original.From = "Joe Sender";
    original.To = "Nobody Here";
    original.Subject = "Where are you";
    original.Orig = {2, 5020, 7, 1};
    original.Dest = {2, 5030, 2, 0};
    original.Text = S + "MSGID: 2:5020/7.1 0badf00d\rHello?\r";
    ASSERT_TRUE(WriteMessage(jam, original));
    jam.CloseArea();
  }
  WriteFileBytes(dir / "bounce.txt",
                 "Subject: No such user\nFrom: Postmaster\n\nNobody by that "
                 "name here.\n");
  WriteFileBytes(dir / "quillfer.cfg", "NETMAIL J" + base +
                                           "\nADDRESS 2:5030/2\nPRIORITY TO\nTO Nobody Here, "
                                           "REPLY " +
                                           (dir / "bounce.txt") + "|KILL\n");
  const test::RunResult mover = test::RunQuillfer({"quillfer.cfg"}, dir.path());
  ASSERT_EQ(mover.exitStatus, 0) << mover.output;

  Served served = ServeWithJamnntpd(jamnntpd, unshare, dir, base);
  if (!served.Ran && !served.Fetched && !test::RunningUnderCi()) {
    GTEST_SKIP() << "no private network namespace here: " << served.Output;
  }
  ASSERT_TRUE(served.Ran) << served.Output;
  // The original is killed and keeps its number; the reply is message 2.
  ASSERT_EQ(served.Articles.size(), 1u) << served.Output;
  ASSERT_TRUE(served.Articles.count("ARTICLE 2")) << served.Output;
  std::string body;
  auto reply = Headers(served.Articles["ARTICLE 2"], body);
  using Lines = std::vector<std::string>;
  EXPECT_EQ(reply["X-JAM-From"], Lines{"Postmaster <2:5030/2.0>"});
  EXPECT_EQ(reply["X-JAM-To"], Lines{"Joe Sender <2:5020/7.1>"});
  EXPECT_EQ(reply["Subject"], Lines{"No such user"});
  ASSERT_EQ(reply["X-JAM-MSGID"].size(), 1u);
  EXPECT_EQ(reply["X-JAM-MSGID"][0].rfind("2:5030/2 ", 0), 0u) << reply["X-JAM-MSGID"][0];
  EXPECT_EQ(reply["X-JAM-MSGID"][0].size(), std::string("2:5030/2 ").size() + 8);
  EXPECT_EQ(reply["X-JAM-REPLYID"], Lines{"2:5020/7.1 0badf00d"});
  ASSERT_EQ(reply["X-JAM-FTSKLUDGE"].size(), 1u);
  EXPECT_EQ(reply["X-JAM-FTSKLUDGE"][0].rfind("QFREPLY: ", 0), 0u);
  EXPECT_EQ(reply["X-JAM-Attributes"], Lines{"Local Private TypeNet"});
  EXPECT_EQ(body,
            "Nobody by that name here.\n\n > From:    Joe Sender, 2:5020/7.1\n > To:      Nobody "
            "Here, 2:5030/2\n > Subject: Where are you\n > Date:    02 Jan 24  03:04:05\n");
}

// Control lines of 1,000 and of 70,000 bytes, each one subfield of its full
// length, leave the base readable for jamnntpd: every article is served,
// with the messages' other fields as before. jamnntpd itself shows at most
// the first 199 bytes of a subfield (its line buffer holds 200).
TEST(JamPeersTest, JamnntpdReadsLongSubfieldsJamBaseWrote) {
  REQUIRE_PEER(jamnntpd, "jamnntpd");
  REQUIRE_PEER(unshare, "unshare");
  REQUIRE_PEER(ip, "ip");
  InstallPlatformFileLayer();
  test::TempDir dir;
  const std::string base = dir / "net";
  const std::string references = "RFC-References: <" + std::string(982, 'r') + ">";
  const std::string huge = "X-Huge: " + std::string(69991, 'h');
  const std::string via = "2:5020/1 @20240102.030405 " + std::string(69973, 'v');
  {
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(base));
    jam.SetMailKind(NetmailKind);
    TestMessage first;
    first.Subject = "Long lines";
    first.Text = S + "MSGID: 2:5020/1 abcd1234\r" + S + references + "\r" + S + huge + "\r" + S +
                 "CHRS: CP866 2\rHello there\r" + S + "Via " + via + "\r";
    ASSERT_TRUE(WriteMessage(jam, first));
    TestMessage second;
    second.From = "Boris";
    second.Subject = "Short lines";
    second.Text = S + "MSGID: 2:5020/1 00000002\r" + S + "PID: Test 1\rSecond body\r";
    ASSERT_TRUE(WriteMessage(jam, second));
    jam.CloseArea();
  }
  Served served = ServeWithJamnntpd(jamnntpd, unshare, dir, base);
  if (!served.Ran && !served.Fetched && !test::RunningUnderCi()) {
    GTEST_SKIP() << "no private network namespace here: " << served.Output;
  }
  ASSERT_TRUE(served.Ran) << served.Output;
  ASSERT_EQ(served.Articles.size(), 2u);
  ASSERT_TRUE(served.Articles.count("ARTICLE 1"));
  ASSERT_TRUE(served.Articles.count("ARTICLE 2"));

  using Lines = std::vector<std::string>;
  std::string body;
  auto first = Headers(served.Articles["ARTICLE 1"], body);
  EXPECT_EQ(first["Subject"], Lines{"Long lines"});
  EXPECT_EQ(first["X-JAM-MSGID"], Lines{"2:5020/1 abcd1234"});
  EXPECT_EQ(first["X-JAM-FTSKLUDGE"],
            (Lines{references.substr(0, 199), huge.substr(0, 199), "CHRS: CP866 2"}));
  EXPECT_EQ(first["X-JAM-TRACE"], Lines{via.substr(0, 199)});
  EXPECT_EQ(body, "Hello there\n");

  auto second = Headers(served.Articles["ARTICLE 2"], body);
  EXPECT_EQ(second["X-JAM-From"], Lines{"Boris <2:5020/1.0>"});
  EXPECT_EQ(second["Subject"], Lines{"Short lines"});
  EXPECT_EQ(second["X-JAM-MSGID"], Lines{"2:5020/1 00000002"});
  EXPECT_EQ(second["X-JAM-PID"], Lines{"Test 1"});
  EXPECT_EQ(body, "Second body\n");
}

}  // namespace
}  // namespace qf
