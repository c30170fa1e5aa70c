// Netmail areas that other accounts can write, with the mover run as root
// would run it from its crontab: no name in an area, however it was made,
// makes the mover read or overwrite a file outside its areas, and no copy is
// open to more accounts than its original.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

mode_t PermissionsOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Sets the umask for the programs a test starts, and back at its end.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : before_(umask(mask)) {}
  ~UmaskScope() { umask(before_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t before_;
};

class UntrustedAreaTest : public ::testing::Test {
 protected:
  // A file outside every area that only its owner (root, under CI) may
  // read, holding a message a rule would match.
  void SetUp() override {
    Mail secret;
    secret.Subject = "root only";
    secret.Text = "The secret.\r";
    const std::string folder = run.Path("private");
    ASSERT_TRUE(AddMail(AreaIdOf('M', folder), {secret}));
    ASSERT_EQ(rename((folder + "/1.msg").c_str(), Target().c_str()), 0);
    ASSERT_EQ(chmod(Target().c_str(), 0600), 0);
    targetBytes_ = ReadFileBytes(Target());
  }

  std::string Target() const { return run.Path("secret"); }

  // The link another account left in an area; under root it is that
  // account's link, as it would be.
  void LinkToTarget(const std::string& name) const {
    ASSERT_EQ(symlink(Target().c_str(), name.c_str()), 0) << name;
    if (geteuid() == 0) {
      ASSERT_EQ(lchown(name.c_str(), 65534, 65534), 0);
    }
  }

  void ExpectTargetUntouched() const {
    EXPECT_EQ(ReadFileBytes(Target()), targetBytes_);
    EXPECT_EQ(PermissionsOf(Target()), 0600u);
  }

  // The error the run ends with, shown and logged, naming the file.
  void ExpectRefused(const RunResult& r, const std::string& file) const {
    const std::string text = file + " is not a regular file, left alone";
    EXPECT_EQ(r.exitStatus, 255) << r.output;
    EXPECT_TRUE(Shows(r, "Error: " + text)) << r.output;
    EXPECT_TRUE(Contains(run.Log(), "! Error: " + text)) << r.output;
  }

  MoverRun run;
  std::string targetBytes_;
};

TEST_F(UntrustedAreaTest, LinkedMessagesAreLeftAloneAndTheOthersMove) {
  const std::string netmail = run.Path("netmail");
  const std::string out = run.Path("out");
  WriteMsg(netmail, 1, MsgTo("Sysop", 1));
  LinkToTarget(netmail + "/2.msg");
  ASSERT_EQ(mkfifo((netmail + "/3.msg").c_str(), 0666), 0);
  ASSERT_EQ(symlink((netmail + "/nowhere").c_str(), (netmail + "/4.msg").c_str()), 0);
  WriteMsg(netmail, 5, MsgTo("Sysop", 5));
  // A link in the destination holds its number: no copy is written through it.
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  ASSERT_EQ(symlink((out + "/nowhere").c_str(), (out + "/1.msg").c_str()), 0);
  run.Config("NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP,MOUT\n");

  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  for (const char* name : {"2.msg", "3.msg", "4.msg"}) {
    const std::string text = netmail + "/" + name + " is not a regular file, left alone";
    EXPECT_TRUE(Shows(r, "Warning: " + text)) << r.output;
    EXPECT_TRUE(Contains(run.Log(), "? Warning: " + text)) << name;
  }
  EXPECT_TRUE(Shows(r, "2 message(s) scanned")) << r.output;
  EXPECT_TRUE(Shows(r, "2 message(s) founded")) << r.output;
  EXPECT_EQ(CountOf(run.Log(), "- moving or kill message"), 2);
  // No message stays before the links, so the position is 0: a missing
  // lastread file holds that already, and none is made.
  EXPECT_EQ(ListFolder(netmail),
            (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "msgid", "quillfer.lck"}));
  EXPECT_TRUE(IsLink(netmail + "/2.msg"));
  EXPECT_TRUE(IsLink(out + "/1.msg"));
  EXPECT_FALSE(FileIsThere(out + "/nowhere"));
  EXPECT_EQ(MsgNumbers(out), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(MsgText(MsgFile(out, 2)), MsgTo("Sysop", 1).Text);
  EXPECT_EQ(MsgText(MsgFile(out, 3)), MsgTo("Sysop", 5).Text);
  ExpectTargetUntouched();
}

// The name of a file left alone is kept for its warning only: a link as the
// walk's last message, in an area of a long name, is not counted in the
// leak line.
TEST_F(UntrustedAreaTest, ALinkAsTheLastMessageLeavesTheLeakLineAtZero) {
  const std::string netmail = run.Path("netmail_from_the_gateway");
  WriteMsg(netmail, 1, MsgTo("Sysop", 1));
  LinkToTarget(netmail + "/2.msg");
  run.Config("NETMAIL MNETMAIL_FROM_THE_GATEWAY\nMOVE YES\nPRIORITY TO\nTO SYSOP,MOUT\n");

  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(
      Contains(run.Log(), "? Warning: " + netmail + "/2.msg is not a regular file, left alone"))
      << r.output;
  EXPECT_TRUE(Contains(run.Log(), "i Memory leak is 0 bytes."))
      << testing::PrintToString(run.Log());
  ExpectTargetUntouched();
}

// Before any mail moves: the walk would write them at its end.
TEST_F(UntrustedAreaTest, LinkedPositionFilesEndTheRunBeforeAnyMailMoves) {
  struct Case {
    char format;
    std::string linked;  // below the area's path
  } cases[] = {
      {'M', "/lastread"}, {'M', "/msgid"}, {'S', ".sql"},
      {'J', ".jlr"},      {'S', "/msgid"}, {'J', "/msgid"},
  };
  for (const Case& c : cases) {
    for (const char* tracking : {"USELASTREAD YES\nUSERNUMBER 1\n", "MOVE YES\n"}) {
      SCOPED_TRACE(std::string(1, c.format) + c.linked + " " + tracking);
      MoverRun area;
      const std::string path = area.Path("netmail");
      ASSERT_TRUE(AddMail(AreaIdOf(c.format, path), {Mail{}, Mail{}}));
      if (c.format != 'M') {
        ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
      }
      unlink((path + c.linked).c_str());
      LinkToTarget(path + c.linked);
      area.Config(std::string("NETMAIL ") + c.format + "NETMAIL\n" + tracking +
                  "PRIORITY TO\nTO SYSOP,MOUT\n");

      RunResult r = area.Run();
      const std::string text = path + c.linked + " is not a regular file, left alone";
      EXPECT_EQ(r.exitStatus, 255) << r.output;
      EXPECT_TRUE(Shows(r, "Error: " + text)) << r.output;
      EXPECT_TRUE(Contains(area.Log(), "! Error: " + text)) << r.output;
      EXPECT_TRUE(IsLink(path + c.linked));
      ExpectTargetUntouched();
      EXPECT_FALSE(FileIsThere(area.Path("out")));
      unlink((path + c.linked).c_str());
      EXPECT_EQ(LoadMail(AreaIdOf(c.format, path)).size(), 2u);
    }
  }
}

TEST_F(UntrustedAreaTest, TheFolderBesideABaseIsNoLinkEither) {
  for (char format : {'S', 'J'}) {
    SCOPED_TRACE(format);
    MoverRun area;
    const std::string path = area.Path("netmail");
    ASSERT_TRUE(AddMail(AreaIdOf(format, path), {Mail{}, Mail{}}));
    const std::string elsewhere = area.Path("elsewhere");
    WriteFileBytes(elsewhere + "/msgid", "0000abcd");
    ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    area.Config(std::string("NETMAIL ") + format + "NETMAIL\nMOVE YES\nPRIORITY TO\n");

    RunResult r = area.Run();
    EXPECT_EQ(r.exitStatus, 255) << r.output;
    EXPECT_TRUE(Shows(r, "Error: " + path + "/msgid is not a regular file, left alone"))
        << r.output;
    EXPECT_EQ(ReadFileBytes(elsewhere + "/msgid"), "0000abcd");
  }
}

TEST_F(UntrustedAreaTest, ALinkedBaseFileIsAClearErrorAsSourceAndAsDestination) {
  struct Case {
    char format;
    const char* extension;
  } cases[] = {{'S', ".sqd"}, {'S', ".sqi"}, {'J', ".jhr"}, {'J', ".jdx"}, {'J', ".jdt"}};
  for (const Case& c : cases) {
    for (bool asSource : {true, false}) {
      SCOPED_TRACE(std::string(1, c.format) + c.extension + (asSource ? " source" : " dest"));
      MoverRun area;
      const std::string base = area.Path(asSource ? "netmail" : "out");
      ASSERT_TRUE(AddMail(AreaIdOf(c.format, base), {Mail{}, Mail{}}));
      if (!asSource) {
        WriteMsg(area.Path("netmail"), 1, MsgTo("Sysop", 1));
        WriteMsg(area.Path("netmail"), 2, MsgTo("Sysop", 2));
      }
      const std::string file = base + c.extension;
      const std::string before = ReadFileBytes(file);
      unlink(file.c_str());
      LinkToTarget(file);
      const char netmailFormat = asSource ? c.format : 'M';
      area.Config(std::string("NETMAIL ") + netmailFormat + "NETMAIL\nMOVE YES\nPRIORITY TO\n" +
                  "TO SYSOP," + c.format + "OUT\n");

      RunResult r = area.Run();
      const std::string text = file + " is not a regular file, left alone";
      EXPECT_EQ(r.exitStatus, 255) << r.output;
      EXPECT_TRUE(Shows(r, "Error: " + text)) << r.output;
      EXPECT_TRUE(Contains(area.Log(), "! Error: " + text)) << r.output;
      EXPECT_TRUE(IsLink(file));
      ExpectTargetUntouched();
      // Nothing of the netmail area went anywhere.
      if (!asSource) {
        EXPECT_EQ(MsgNumbers(area.Path("netmail")), (std::vector<int>{1, 2}));
      }
    }
  }
}

// Copies of a private message stay private in every format; a base that is
// there already keeps its files as they are.
TEST_F(UntrustedAreaTest, CopiesAreNeverMoreOpenThanTheirOriginals) {
  struct Case {
    mode_t original;
    mode_t mask;
    mode_t copy;
  } cases[] = {{0600, 022, 0600}, {0640, 022, 0640}, {0644, 077, 0600}, {0664, 002, 0664}};
  const std::pair<const char*, std::vector<std::string>> destinations[] = {
      {"MOUT", {"out/1.msg", "out/2.msg"}},
      {"SNEWSQ", {"newsq.sqd", "newsq.sqi"}},
      {"JNEWJAM", {"newjam.jhr", "newjam.jdx", "newjam.jdt", "newjam.jlr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.original) + " " + std::to_string(c.mask));
    MoverRun area;
    const UmaskScope mask(c.mask);
    const std::string netmail = area.Path("netmail");
    ASSERT_TRUE(AddMail(AreaIdOf('M', netmail), {Mail{}, Mail{}}));
    ASSERT_TRUE(AddMail(AreaIdOf('S', area.Path("open")), {Mail{}}));
    for (const char* file : {"netmail/1.msg", "netmail/2.msg"}) {
      ASSERT_EQ(chmod(area.Path(file).c_str(), c.original), 0);
    }
    for (const char* file : {"open.sqd", "open.sqi"}) {
      ASSERT_EQ(chmod(area.Path(file).c_str(), 0666), 0);
    }
    // Each run copies both messages into one destination.
    for (const auto& [destination, files] : destinations) {
      area.Config(std::string("NETMAIL MNETMAIL\nPRIORITY FROM\nFROM JOE SENDER,") + destination +
                  "\n");
      RunResult r = area.Run();
      ASSERT_EQ(r.exitStatus, 0) << r.output;
      for (const std::string& file : files) {
        EXPECT_EQ(PermissionsOf(area.Path(file)), c.copy) << file;
      }
    }
    area.Config("NETMAIL MNETMAIL\nPRIORITY FROM\nFROM JOE SENDER,SOPEN\n");
    ASSERT_EQ(area.Run().exitStatus, 0);
    EXPECT_EQ(LoadMail(AreaIdOf('S', area.Path("open"))).size(), 3u);
    for (const char* file : {"open.sqd", "open.sqi"}) {
      EXPECT_EQ(PermissionsOf(area.Path(file)), 0666u) << file;
    }
  }
}

// The main file of a Squish or JAM netmail base gives its copies their bits.
TEST_F(UntrustedAreaTest, CopiesOfABaseTakeTheBitsOfItsMainFile) {
  for (char format : {'S', 'J'}) {
    SCOPED_TRACE(format);
    MoverRun area;
    const UmaskScope mask(022);
    const std::string netmail = area.Path("netmail");
    ASSERT_TRUE(AddMail(AreaIdOf(format, netmail), {Mail{}, Mail{}}));
    ASSERT_EQ(chmod((netmail + (format == 'S' ? ".sqd" : ".jhr")).c_str(), 0640), 0);
    area.Config(std::string("NETMAIL ") + format + "NETMAIL\nPRIORITY TO\nTO SYSOP,MOUT\n");
    RunResult r = area.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_EQ(MsgNumbers(area.Path("out")), (std::vector<int>{1, 2}));
    for (int n : {1, 2}) {
      EXPECT_EQ(PermissionsOf(area.Path("out/" + std::to_string(n) + ".msg")), 0640u);
    }
  }
}

}  // namespace
}  // namespace qf::test
