// The leak line counts what the walk of the areas took and did not give
// back: a run that keeps nothing logs 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/mover_fixture.h"

namespace qf::test {
namespace {

// The bundled example copies, moves and kills in all three formats; the
// second run on the same copy walks from the stored positions.
TEST(LeakLine, RunsOverTheExampleKeepNothing) {
  MoverRun run;
  std::filesystem::copy(std::string(QF_SOURCE_DIR) + "/examples", run.Root(),
                        std::filesystem::copy_options::recursive);
  for (int i = 0; i < 2; ++i) {
    const RunResult r = RunQuillfer({"quillfer.cfg"}, run.Root());
    ASSERT_EQ(r.exitStatus, 0) << r.output;
  }
  const std::string log = ReadFileBytes(run.Path("quillfer.log"));
  EXPECT_EQ(CountOf(LogRecordsOf(log), "i Memory leak is 0 bytes."), 2) << log;
}

// The run's leak record, "" when it logged none.
std::string LeakRecord(const std::vector<std::string>& records) {
  for (const std::string& record : records) {
    if (record.starts_with("i Memory leak is ")) return record;
  }
  return "";
}

std::string SquishFixture() { return SharedDir() + "/fixtures/squish/netmail40"; }

// Routings as a sysop writes them. Destinations are named as users name
// them, longer than a string keeps without the heap, and "{root}" stands
// for the run's folder, so that a destination can be written with an
// absolute path.
struct Routing {
  const char* name;
  const char* rules;
  bool fromSquishFixture;  // the walked area is the real Squish base, else a *.MSG folder
};

const Routing Routings[] = {
    // 20 originals deleted in one batch: enough for the deletions to be
    // shared among helper threads.
    {"a rule naming several areas",
     "NETMAIL Mnetmail\nPRIORITY TO\n"
     "TO Sysop, Mrouted\\sysop_folder | Srouted\\sysop_squish | Jrouted\\sysop_jam\n"
     "MOVE YES\n",
     false},
    {"destinations written with absolute paths",
     "NETMAIL M{root}/netmail\nPRIORITY TO\n"
     "TO Sysop, M{root}/sysop_folder\nTO Filler, S{root}/filler_squish\nMOVE YES\n",
     false},
    {"four rules of different kinds over a real Squish base",
     "NETMAIL Snetmail40\nPRIORITY TO FROM TOADDR FROMADDR\n"
     "TO Sysop, Mrouted\\sysop_folder | Srouted\\sysop_squish | Jrouted\\sysop_jam\n"
     "FROM Postmaster, Jrouted\\postmaster_jam\n"
     "TOADDR 2:5020/1.7, Mrouted\\point_seven | Jrouted\\point_seven_jam\n"
     "FROMADDR 2:5056/*, Srouted\\from_net_5056\n"
     "MOVE YES\n",
     true},
};

TEST(LeakLine, RoutingsKeepNothing) {
  for (const Routing& routing : Routings) {
    SCOPED_TRACE(routing.name);
    MoverRun run;
    if (routing.fromSquishFixture) {
      if (!FileIsThere(SquishFixture() + ".sqd")) {
        if (RunningUnderCi()) ADD_FAILURE() << "no Squish fixture at " << SquishFixture();
        continue;
      }
      for (const char* ext : {".sqd", ".sqi"}) {
        WriteFileBytes(run.Path(std::string("netmail40") + ext),
                       ReadFileBytes(SquishFixture() + ext));
      }
    } else {
      for (int number = 1; number <= 40; ++number) {
        WriteMsg(run.Path("netmail"), number,
                 number % 2 == 1 ? MsgTo("Sysop", number) : MsgTo("Filler", number));
      }
    }
    std::string rules = routing.rules;
    for (size_t at = rules.find("{root}"); at != std::string::npos; at = rules.find("{root}")) {
      rules.replace(at, 6, run.Root());
    }
    run.Config(rules);
    const RunResult r = run.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_GT(CountOf(run.Log(), "- moving or kill message"), 10) << r.output;
    EXPECT_EQ(LeakRecord(run.Log()), "i Memory leak is 0 bytes.");
  }
}

}  // namespace
}  // namespace qf::test
