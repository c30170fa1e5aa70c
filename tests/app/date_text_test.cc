// The written date of a copy keeps its odd second wherever the destination
// keeps a text date (*.MSG and Squish headers), while the DOS stamp beside
// it counts seconds in twos as the format stores them; JAM keeps the second
// in its own date. Every pair of formats.
#include "app/pairs_fixture.h"
#include "fido/coding.h"
#include "msgbase/squish/squish_base.h"

namespace qf::test {
namespace {

const MsgDateTime OddSecond = DateOf(2023, 12, 18, 9, 1, 9);
const std::string OddSecondText = "18 Dec 23  09:01:09";

// The seconds of a DateStamp (date word first, then the time word).
int StampSeconds(uint32_t stamp) { return static_cast<int>((stamp >> 16) & 0x1F) * 2; }

class DateText : public ::testing::TestWithParam<std::string> {};

TEST_P(DateText, ACopyKeepsTheSourcesSecond) {
  const char source = GetParam()[0];
  const char dest = GetParam()[1];
  MoverRun run;
  Mail m;
  m.Written = OddSecond;
  Mail filler;
  filler.To = "Filler";
  ASSERT_TRUE(AddMail(AreaIdOf(source, run.Path("netmail")), {m, filler}));
  run.Config(std::string("NETMAIL ") + source + "NETMAIL\nPRIORITY TO\nTO SYSOP," + dest + "OUT\n");
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;

  const std::vector<Mail> copies = LoadMail(AreaIdOf(dest, run.Path("out")));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(DateImage(copies[0].Written), DateImage(OddSecond));
  if (dest == 'M') {
    const std::string header = MsgFile(run.Path("out"), 1);
    EXPECT_EQ(GetField(header, 144, 20), OddSecondText);
    EXPECT_EQ(StampSeconds(Get32(header, 176)), 8);
  }
  if (dest == 'S') {
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(run.Path("out")));
    base.SeekFrom(1);
    ASSERT_TRUE(base.LoadMessage());
    EXPECT_EQ(DecodeTextField(base.MsgHdr.DateText.data(), base.MsgHdr.DateText.size()),
              OddSecondText);
    EXPECT_EQ(StampSeconds(base.MsgHdr.DateWritten), 8);
    base.ReleaseMessage();
    base.CloseArea();
  }
}

INSTANTIATE_TEST_SUITE_P(AllPairs, DateText,
                         ::testing::Values("MM", "MS", "MJ", "SM", "SS", "SJ", "JM", "JS", "JJ"),
                         [](const auto& info) { return info.param; });

// A text date that names other two seconds than the stamp (another
// program's mistake) is not taken: the stamp decides, as it always did.
TEST(DateTextSquish, ATextThatDisagreesWithTheStampIsNotTaken) {
  MoverRun run;
  ASSERT_TRUE(AddMail(AreaIdOf('S', run.Path("netmail")), {Mail()}));
  SquishBase base;
  ASSERT_TRUE(base.OpenArea(run.Path("netmail")));
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  for (const char* text : {"05 Mar 24  10:20:33", "05 Mar 24  10:21:31", "garbage"}) {
    EncodeTextField(base.MsgHdr.DateText.data(), base.MsgHdr.DateText.size(), text);
    MsgDateTime written;
    base.GetWrittenDate(written);
    EXPECT_EQ(DateImage(written), "2024-03-05 10:20:30") << text;
  }
  EncodeTextField(base.MsgHdr.DateText.data(), base.MsgHdr.DateText.size(), "05 Mar 24  10:20:31");
  MsgDateTime written;
  base.GetWrittenDate(written);
  EXPECT_EQ(DateImage(written), "2024-03-05 10:20:31");
  base.ReleaseMessage();
  base.CloseArea();
}

}  // namespace
}  // namespace qf::test
