/*
 * Checks the path from an area id to a usable message base: ParseAreaId splits the id into format
 * and path, MakeAreaObject builds the matching object, and the opening functions open or create
 * the area through it. The outcome is told in three places, the return value, the global
 * OpenStatus and whether the caller's pointer still holds an object, and the tests pin down how
 * these go together. OpenStatus is shared by the calls, so a test that needs to see it written
 * sets it to another value beforehand. An object still held after a failure is the caller's to
 * dispose of.
 */
#include "msgbase/area_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "io/factories.h"
#include "io/file_system.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/msg/fido_msg_base.h"
#include "msgbase/squish/squish_base.h"
#include "support/file_layers.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

// The files are reached through the installed file layer, so that the
// opening cases run once on the disk and once on the memory file system.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names = LayerFolderNames(folder);
  // Sorted so that the expected lists can be written in one fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

// A known letter is cut off and the rest is the path, blanks included: "s base " gives " base ".
// An unknown one stays, so an invalid id comes back whole as its path. Nothing is trimmed first,
// which is why " FD:\\MAIL" is invalid.
TEST(ParseAreaId, TakesTheFormatFromTheFirstCharacter) {
  struct Case {
    std::string areaId;
    AreaKind kind;
    std::string path;
  } cases[] = {
      {"*C:\\FIDO\\NETMAIL", AreaKind::Msg, "C:\\FIDO\\NETMAIL"},
      {"FD:\\MAIL", AreaKind::Msg, "D:\\MAIL"},
      {"fD:\\MAIL", AreaKind::Msg, "D:\\MAIL"},
      {"MD:\\MAIL", AreaKind::Msg, "D:\\MAIL"},
      {"mD:\\MAIL", AreaKind::Msg, "D:\\MAIL"},
      {"F", AreaKind::Msg, ""},
      {"JC:\\JAM\\NET", AreaKind::Jam, "C:\\JAM\\NET"},
      {"jbase", AreaKind::Jam, "base"},
      {"SC:\\SQ\\NET", AreaKind::Squish, "C:\\SQ\\NET"},
      {"s base ", AreaKind::Squish, " base "},
      {"x:\\mail\\net", AreaKind::Invalid, "x:\\mail\\net"},
      {" FD:\\MAIL", AreaKind::Invalid, " FD:\\MAIL"},
      {"\xE6mail", AreaKind::Invalid, "\xE6mail"},
  };
  for (const Case& c : cases) {
    AreaKind kind = AreaKind::Msg;
    // A value no case expects, so that "F" has to overwrite it with an empty path.
    std::string path = "before";
    ParseAreaId(c.areaId, kind, path);
    EXPECT_EQ(kind, c.kind) << c.areaId;
    EXPECT_EQ(path, c.path) << c.areaId;
  }
}

TEST(ParseAreaId, EmptyIsInvalidAndLeavesThePath) {
  AreaKind kind = AreaKind::Msg;
  std::string path = "before";
  // Unlike an unknown letter, an empty id does not write the path at all.
  ParseAreaId("", kind, path);
  EXPECT_EQ(kind, AreaKind::Invalid);
  EXPECT_EQ(path, "before");
}

class AreaOpening : public testing::TestWithParam<FileLayerKind> {
 protected:
  LayerFolder dir_{GetParam()};
};

TEST_P(AreaOpening, MakesAMsgObjectForEveryMsgLetter) {
  // The letter alone is enough, because making the object opens nothing; the path is not needed
  // until the area is opened.
  for (std::string areaId : {"F", "f", "M", "m", "*"}) {
    MessageBasePtr area;
    ASSERT_TRUE(MakeAreaObject(area, areaId)) << areaId;
    EXPECT_NE(dynamic_cast<FidoMsgBase*>(area.get()), nullptr) << areaId;
    EXPECT_FALSE(area->IsOpen);
    // A success leaves the same status as an unknown letter, so only the return value tells the
    // two apart.
    EXPECT_EQ(OpenStatus, OpenStatusNoObject);
  }
}

TEST_P(AreaOpening, MakesSquishAndJamObjects) {
  for (std::string areaId : {"S", "s"}) {
    MessageBasePtr area;
    ASSERT_TRUE(MakeAreaObject(area, areaId + "net")) << areaId;
    EXPECT_NE(dynamic_cast<SquishBase*>(area.get()), nullptr) << areaId;
  }
  for (std::string areaId : {"J", "j"}) {
    MessageBasePtr area;
    ASSERT_TRUE(MakeAreaObject(area, areaId + "net")) << areaId;
    EXPECT_NE(dynamic_cast<JamBase*>(area.get()), nullptr) << areaId;
  }
}

TEST_P(AreaOpening, UnknownLetterMakesNothing) {
  for (std::string areaId : {"", "x:\\mail\\net", "Q", " F"}) {
    // Starts with a live object to show that a failed call empties the pointer and does not leave
    // the former area in it.
    MessageBasePtr area = std::make_unique<FidoMsgBase>();
    OpenStatus = 0;
    EXPECT_FALSE(MakeAreaObject(area, areaId)) << areaId;
    EXPECT_EQ(area, nullptr) << areaId;
    EXPECT_EQ(OpenStatus, OpenStatusNoObject) << areaId;
    // Zeroed again before the next call; otherwise the value left by the one before would satisfy
    // the check.
    OpenStatus = 0;
    EXPECT_FALSE(OpenAreaById(area, areaId)) << areaId;
    EXPECT_EQ(OpenStatus, OpenStatusNoObject) << areaId;
    OpenStatus = 0;
    EXPECT_FALSE(OpenOrCreateAreaById(area, areaId)) << areaId;
    EXPECT_EQ(area, nullptr) << areaId;
    EXPECT_EQ(OpenStatus, OpenStatusNoObject) << areaId;
  }
}

TEST_P(AreaOpening, FailedOpenReportsTheFormatStatusAndDisposes) {
  MessageBasePtr area;
  // A plain open disposes of its object when it fails, so the reason has to be taken from
  // OpenStatus, and it must not make the folder it was asked for.
  EXPECT_FALSE(OpenAreaById(area, "F" + (dir_ / "missing")));
  EXPECT_EQ(area, nullptr);
  EXPECT_EQ(OpenStatus, MsgStatusNoFolder);
  EXPECT_FALSE(DirectoryExists(dir_ / "missing"));
}

TEST_P(AreaOpening, SuccessfulOpenLeaves256) {
  ASSERT_TRUE(InstalledFileFactories().CreateDirectory(dir_ / "net"));
  MessageBasePtr area;
  // Fails on purpose first, leaving the folder error in OpenStatus, so that the successful open
  // after it must replace that value.
  ASSERT_FALSE(OpenAreaById(area, "F" + (dir_ / "missing")));
  ASSERT_TRUE(OpenAreaById(area, "m" + (dir_ / "net")));
  EXPECT_TRUE(area->IsOpen);
  EXPECT_EQ(OpenStatus, OpenStatusNoObject);
  EXPECT_TRUE(CloseAreaById(area));
  EXPECT_EQ(area, nullptr);
}

TEST_P(AreaOpening, OpenOrCreateMakesAMissingArea) {
  MessageBasePtr area;
  ASSERT_TRUE(OpenOrCreateAreaById(area, "F" + (dir_ / "dest")));
  EXPECT_TRUE(area->IsOpen);
  EXPECT_TRUE(DirectoryExists(dir_ / "dest"));
  EXPECT_EQ(OpenStatus, OpenStatusNoObject);
  EXPECT_TRUE(CloseAreaById(area));
  // This time the folder exists, so the same call takes the opening way instead of the creating
  // one.
  ASSERT_TRUE(OpenOrCreateAreaById(area, "F" + (dir_ / "dest")));
  EXPECT_TRUE(DisposeArea(area));
}

TEST_P(AreaOpening, FailedCreateKeepsTheObjectForTheCaller) {
  MessageBasePtr area;
  // The id is a letter with an empty path, so there is no folder to open or to make. In contrast
  // to OpenAreaById, the object survives this failure and the caller must dispose of it.
  EXPECT_FALSE(OpenOrCreateAreaById(area, "F"));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(OpenStatus, MsgStatusNoFolder);
  EXPECT_TRUE(DisposeArea(area));
  EXPECT_EQ(area, nullptr);
}

// Every format: a missing base does not open and reports the format's own
// reason; open-or-create makes it, and then it opens.
TEST_P(AreaOpening, EveryFormatOpensWhatOpenOrCreateMade) {
  struct Case {
    std::string letter;
    std::string name;
    std::function<MessageBasePtr()> make;
  } cases[] = {
      {"F", "msgarea", [] { return std::make_unique<FidoMsgBase>(); }},
      {"S", "sqbase", [] { return std::make_unique<SquishBase>(); }},
      {"J", "jambase", [] { return std::make_unique<JamBase>(); }},
  };
  for (const Case& c : cases) {
    std::string path = dir_ / c.name;
    MessageBasePtr area;
    EXPECT_FALSE(OpenAreaById(area, c.letter + path)) << c.letter;
    EXPECT_EQ(area, nullptr);
    // A second object, opened directly on the same missing path, supplies the status to compare
    // with, so the test needs no error numbers of the three formats.
    MessageBasePtr direct = c.make();
    EXPECT_FALSE(direct->OpenArea(path));
    EXPECT_NE(direct->Status, 0) << c.letter;
    EXPECT_EQ(OpenStatus, direct->Status) << c.letter;

    ASSERT_TRUE(OpenOrCreateAreaById(area, c.letter + path)) << c.letter;
    EXPECT_TRUE(area->IsOpen);
    EXPECT_EQ(area->MessageCount(), 0);
    EXPECT_TRUE(CloseAreaById(area));
    // Opened once more without the right to create, which proves that the files left on the layer
    // make a complete base.
    ASSERT_TRUE(OpenAreaById(area, c.letter + path)) << c.letter;
    EXPECT_EQ(OpenStatus, OpenStatusNoObject);
    EXPECT_TRUE(CloseAreaById(area));
  }
  // The bases share one folder, and the list is exact: four files for JAM, one folder for *.MSG,
  // two files for Squish. The failed opens before them must have left nothing extra.
  EXPECT_EQ(Names(dir_.path()),
            (std::vector<std::string>{
                dir_.NewFileName("jambase.JDT"), dir_.NewFileName("jambase.JDX"),
                dir_.NewFileName("jambase.JHR"), dir_.NewFileName("jambase.JLR"), dir_.NewFileName("msgarea"),
                dir_.NewFileName("sqbase.SQD"), dir_.NewFileName("sqbase.SQI")}));
}

// Half a base is an area that exists but cannot be opened: open-or-create
// answers 257, keeps the object for the caller and leaves the file alone.
TEST_P(AreaOpening, OpenOrCreateNeverCreatesOverPartOfABase) {
  for (std::string file : {"net.sqd", "net.sqi", "net.jhr", "net.jdx", "net.jdt"}) {
    // A folder of its own for each file, since a file left from the previous round would make the
    // base less partial than intended.
    LayerFolder dir(GetParam());
    dir.Lay(dir / file, "keep me");
    // Squish extensions begin with ".sq"; the other names in the list are JAM files.
    std::string letter = file.find(".sq") != std::string::npos ? "S" : "J";
    MessageBasePtr area;
    EXPECT_FALSE(OpenOrCreateAreaById(area, letter + (dir / "net"))) << file;
    EXPECT_NE(area, nullptr) << file;
    EXPECT_EQ(OpenStatus, OpenStatusExistsUnopenable) << file;
    EXPECT_TRUE(DisposeArea(area));
    // The list must hold the one file alone: making even the missing partner files would count as
    // creating over the base.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{file});
    EXPECT_EQ(LayerFileBytes(dir / file), "keep me") << file;
  }
}

// A run killed between the files of a new base leaves some of them empty:
// no message can be in them, so the next open-or-create makes the base.
TEST_P(AreaOpening, OpenOrCreateFinishesACreationCutShortBetweenItsFiles) {
  const std::vector<std::vector<std::string>> leftovers = {
      {"net.sqd"}, {"net.sqi"}, {"net.jhr"}, {"net.jhr", "net.jdx"}, {"net.jdt"}};
  for (const std::vector<std::string>& files : leftovers) {
    SCOPED_TRACE(files.front() + " and " + std::to_string(files.size() - 1) + " more");
    LayerFolder dir(GetParam());
    // Empty content is what sets these apart from the "keep me" files above: the same names with
    // bytes in them make the call refuse.
    for (const std::string& file : files) dir.Lay(dir / file, "");
    const std::string areaId =
        (files.front().find(".sq") != std::string::npos ? "S" : "J") + (dir / "net");
    MessageBasePtr area;
    EXPECT_TRUE(OpenOrCreateAreaById(area, areaId));
    EXPECT_TRUE(CloseAreaById(area));
    // Opening without creating shows that the call above completed the set of files and did not
    // just return an object.
    EXPECT_TRUE(OpenAreaById(area, areaId));
    EXPECT_TRUE(CloseAreaById(area));
  }
}

TEST_P(AreaOpening, CloseAndDisposeOfNothingAnswerFalse) {
  // A null pointer is a valid argument to both calls; they answer false and leave it null.
  MessageBasePtr area;
  EXPECT_FALSE(CloseAreaById(area));
  EXPECT_FALSE(DisposeArea(area));
  EXPECT_EQ(area, nullptr);
}

// Runs the AreaOpening cases once for each layer; the ParseAreaId tests touch no files and stay
// plain TESTs that run once.
INSTANTIATE_TEST_SUITE_P(BothFileSystems, AreaOpening,
                         ::testing::Values(FileLayerKind::Disk, FileLayerKind::Memory),
                         FileLayerName);

}  // namespace
}  // namespace qf::test
