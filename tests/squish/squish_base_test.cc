#include "msgbase/squish/squish_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fido/address.h"
#include "io/data_stream.h"
#include "io/factories.h"
#include "squish/squish_test_support.h"

namespace qf::test {
namespace {

const std::string Msgid1 = "\x01MSGID: 2:5020/1 00000001";
const std::string Msgid2 = "\x01MSGID: 2:5020/1 00000002";
const std::string Msgid3 = "\x01MSGID: 2:5020/1 00000003";
const std::string Body1 = "first body\r";
const std::string Body2 = "second body, a bit longer\r";
const std::string Body3 = "third\r";

// Gives a fixed-width field with the text padded by NULs. The text must not be longer than the
// size: replace would then make the field longer and shift everything behind it.
std::string Field(const std::string& text, size_t size) {
  std::string field(size, '\0');
  field.replace(0, text.size(), text);
  return field;
}

// The frame a message of MakeThree is stored in, built byte by byte.
std::string ExpectedFrame(uint32_t next, uint32_t prev, uint32_t uid, const std::string& to,
                          const std::string& controlLine, const std::string& body) {
  // The control length counts the line and its NUL; the message length adds the 238-byte header,
  // the body and the body's NUL, but not the 28-byte frame header. The first message has 25 + 1 =
  // 26 and 238 + 26 + 11 + 1 = 276, so its frame takes 304 bytes.
  uint32_t controlLength = static_cast<uint32_t>(controlLine.size() + 1);
  uint32_t msgLength = 238 + controlLength + static_cast<uint32_t>(body.size()) + 1;
  std::string frame(28, '\0');
  PutLe32(frame, 0, 0xAFAE4453);
  PutLe32(frame, 4, next);
  PutLe32(frame, 8, prev);
  // The room of the frame comes first, then the part in use. They are equal in a newly appended
  // frame and differ once a smaller message reuses it.
  PutLe32(frame, 12, msgLength);
  PutLe32(frame, 16, msgLength);
  PutLe32(frame, 20, controlLength);
  std::string header(238, '\0');
  PutLe32(header, 0, 0x00020000);
  header.replace(4, 36, Field("Sender", 36));
  header.replace(40, 36, Field(to, 36));
  header.replace(76, 72, Field("Hi", 72));
  PutLe16(header, 148, 2);  // OrigAddr from the MSGID line; DestAddr stays 0
  PutLe16(header, 150, 5020);
  PutLe16(header, 152, 1);
  // The date packs the year from 1980, month and day: 44 * 512 + 3 * 32 + 9 = 0x5869. The time
  // packs hour, minute and half the seconds: 14 * 2048 + 30 * 32 + 6 = 0x73C6. An odd second could
  // not be kept. Both date pairs hold the same moment.
  PutLe16(header, 164, 0x5869);  // 2024-03-09
  PutLe16(header, 166, 0x73C6);  // 14:30:12
  PutLe16(header, 168, 0x5869);
  PutLe16(header, 170, 0x73C6);
  PutLe32(header, 214, uid);
  header.replace(218, 20, Field("09 Mar 24  14:30:12", 20));
  // One NUL closes the control block and another the body. Both are written even if the part
  // before them is empty.
  return frame + header + controlLine + std::string(1, '\0') + body + std::string(1, '\0');
}

// The expected header starts as zeros, so the comparison also checks that the fields not set here
// are zero. Ids start at 1, and the end of the frames is 256, right behind the header. The
// last-read file is not made until something is stored in it.
TEST_F(SquishTest, NewBaseIsItsHeaderAndAnEmptyIndex) {
  SquishBase base;
  ASSERT_TRUE(base.CreateArea(Path()));
  base.CloseArea();
  std::string expected(256, '\0');
  PutLe16(expected, 0, 256);
  PutLe32(expected, NextUidAt, 1);
  expected.replace(24, Path().size(), Path());
  PutLe32(expected, EndOfFramesAt, 256);
  PutLe32(expected, 124, 65535);
  PutLe16(expected, 128, 32767);
  PutLe16(expected, 130, 28);
  EXPECT_EQ(LayerFileBytes(Sqd()), expected);
  EXPECT_EQ(LayerFileBytes(Sqi()), "");
  EXPECT_FALSE(PathExists(Sql()));
}

// File names are made in lower case with the separators converted, while the header and BasePath
// keep the path as the caller wrote it. A trailing dot does not change which files are meant.
TEST_F(SquishTest, BackslashPathAndTrailingDotNameTheSameFiles) {
  SquishBase base;
  std::string path = temp_.path() + "\\MAIL\\NET";
  ASSERT_TRUE(base.CreateArea(path));
  base.CloseArea();
  std::string sqd = LayerFileBytes(temp_ / "mail/net.sqd");
  ASSERT_EQ(sqd.size(), 256u);
  EXPECT_EQ(sqd.substr(24, path.size() + 1), path + std::string(1, '\0'));
  EXPECT_TRUE(PathExists(temp_ / "mail/net.sqi"));
  EXPECT_TRUE(base.AreaExists(path + "."));
  ASSERT_TRUE(base.OpenArea(path + "."));
  EXPECT_EQ(base.BasePath, path + ".");
}

// The frames are built with a next link of 0, because the place of the following frame is known
// only after the size of the current one. The links are then filled in. The frames take 304, 319
// and 299 bytes, so they start at 256, 560 and 879 and the file ends at 1178.
TEST_F(SquishTest, ThreeMessagesFollowEachOtherFromTheHeader) {
  MakeThree();
  std::string sqd = LayerFileBytes(Sqd());
  std::string f1 = ExpectedFrame(0, 0, 1, "A", Msgid1, Body1);
  uint32_t at2 = 256 + static_cast<uint32_t>(f1.size());
  std::string f2 = ExpectedFrame(0, 256, 2, "B", Msgid2, Body2);
  uint32_t at3 = at2 + static_cast<uint32_t>(f2.size());
  std::string f3 = ExpectedFrame(0, at2, 3, "C", Msgid3, Body3);
  PutLe32(f1, 4, at2);
  PutLe32(f2, 4, at3);
  uint32_t end = at3 + static_cast<uint32_t>(f3.size());
  ASSERT_EQ(sqd.size(), end);
  EXPECT_EQ(sqd.substr(256, f1.size()), f1);
  EXPECT_EQ(sqd.substr(at2, f2.size()), f2);
  EXPECT_EQ(sqd.substr(at3), f3);

  EXPECT_EQ(Le32(sqd, MsgCountAt), 3u);
  EXPECT_EQ(Le32(sqd, HighMsgAt), 3u);
  EXPECT_EQ(Le32(sqd, NextUidAt), 4u);
  EXPECT_EQ(Le32(sqd, FirstFrameAt), 256u);
  EXPECT_EQ(Le32(sqd, LastFrameAt), at3);
  EXPECT_EQ(Le32(sqd, FirstFreeAt), 0u);
  EXPECT_EQ(Le32(sqd, EndOfFramesAt), end);

  std::string sqi = LayerFileBytes(Sqi());
  ASSERT_EQ(sqi.size(), 36u);
  std::string expectedIndex(36, '\0');
  const uint32_t offsets[] = {256, at2, at3};
  const uint32_t hashes[] = {HashName("A"), HashName("B"), HashName("C")};
  // An index entry has 12 bytes: the frame offset, the id and the hash of the addressee's name, in
  // the order of the messages.
  for (uint32_t i = 0; i < 3; ++i) {
    PutLe32(expectedIndex, 12 * i, offsets[i]);
    PutLe32(expectedIndex, 12 * i + 4, i + 1);
    PutLe32(expectedIndex, 12 * i + 8, hashes[i]);
  }
  EXPECT_EQ(sqi, expectedIndex);
  // Ties HashName to a value worked out by hand: for a single letter the hash is the code of its
  // lower-case form, 0x41 + 0x20 = 0x61. Without this, the comparison above would accept the same
  // mistake on both sides.
  EXPECT_EQ(hashes[0], 0x41u + 0x20u);
}

TEST_F(SquishTest, MessagesLoadBackAsTheyWereWritten) {
  MakeThree();
  SquishBase base;
  ASSERT_TRUE(base.OpenArea(Path()));
  EXPECT_EQ(base.MessageCount(), 3);
  EXPECT_EQ(base.HighestNumber(), 3);
  base.SeekFrom(2);
  ASSERT_TRUE(base.IsPositioned());
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_EQ(LoadedText(base), Msgid2 + "\r" + Body2);
  EXPECT_EQ(base.GetToName(), "B");
  EXPECT_EQ(base.GetFromName(), "Sender");
  EXPECT_EQ(base.GetSubject(), "Hi");
  MsgDateTime dt;
  base.GetWrittenDate(dt);
  EXPECT_EQ(dt.Year, 2024);
  EXPECT_EQ(dt.Month, 3);
  EXPECT_EQ(dt.Day, 9);
  EXPECT_EQ(dt.Hour, 14);
  EXPECT_EQ(dt.Minute, 30);
  EXPECT_EQ(dt.Second, 12);
  FidoAddress orig;
  base.GetOrigAddress(orig);
  EXPECT_EQ(FormatAddress4D(orig), "2:5020/1.0");
  // LoadHeader replaces the full text with just the control lines, so code that needs the body
  // must call LoadMessage.
  ASSERT_TRUE(base.LoadHeader());
  EXPECT_EQ(LoadedText(base), Msgid2 + "\r");
  // The second release has nothing left to release and reports false.
  EXPECT_TRUE(base.ReleaseMessage());
  EXPECT_FALSE(base.ReleaseMessage());

  // The fields alone: the same header, and no text made.
  std::string from = "room kept";
  std::string to;
  std::string subject;
  ASSERT_TRUE(base.LoadFields());
  EXPECT_EQ(base.TextStream(), nullptr);
  base.GetHeaderTexts(from, to, subject);
  EXPECT_EQ(from, "Sender");
  EXPECT_EQ(to, "B");
  EXPECT_EQ(subject, "Hi");
  base.GetWrittenDate(dt);
  EXPECT_EQ(dt.Second, 12);
  base.GetOrigAddress(orig);
  EXPECT_EQ(FormatAddress4D(orig), "2:5020/1.0");
  ASSERT_TRUE(base.LoadMessage()) << "the text follows the fields";
  EXPECT_EQ(LoadedText(base), Msgid2 + "\r" + Body2);
}

TEST_F(SquishTest, KillMakesTheFrameTheSingleFreeFrame) {
  MakeThree();
  std::string before = LayerFileBytes(Sqd());
  // The offsets have to be read before the kill, which removes the entry of message 2 from the
  // index.
  uint32_t at2 = IndexOffsets(LayerFileBytes(Sqi()))[1];
  uint32_t at3 = IndexOffsets(LayerFileBytes(Sqi()))[2];
  {
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path()));
    base.SeekFrom(2);
    ASSERT_TRUE(base.LoadMessage());
    ASSERT_TRUE(base.ReleaseMessage());
    ASSERT_TRUE(base.KillMessage());
    // The number stays on the killed message, so the walk can go on from there to 3.
    EXPECT_EQ(base.CurrentNum, 2);
    EXPECT_EQ(base.MessageCount(), 2);
    EXPECT_EQ(base.HighestNumber(), 3);
    EXPECT_FALSE(base.KillMessage()) << "a second kill of the same message";
    base.StepForward();
    EXPECT_EQ(base.CurrentNum, 3);
  }
  std::string sqd = LayerFileBytes(Sqd());
  EXPECT_EQ(IndexUids(LayerFileBytes(Sqi())), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(Le32(sqd, FirstFreeAt), at2);
  EXPECT_EQ(Le32(sqd, LastFreeAt), at2);
  EXPECT_EQ(Le32(sqd, MsgCountAt), 2u);
  // The two notions of highest differ here: the header field follows the message count and drops
  // to 2, while HighestNumber still gives the id 3. The next id stays at 4.
  EXPECT_EQ(Le32(sqd, HighMsgAt), 2u);
  EXPECT_EQ(Le32(sqd, NextUidAt), 4u);
  // Type 1 marks a free frame. As the single member of the free chain it has no neighbours, while
  // messages 1 and 3 are now linked to each other past it.
  FrameOnDisk freed = FrameAt(sqd, at2);
  EXPECT_EQ(freed.Type, 1);
  EXPECT_EQ(freed.Next, 0u);
  EXPECT_EQ(freed.Prev, 0u);
  EXPECT_EQ(FrameAt(sqd, 256).Next, at3);
  EXPECT_EQ(FrameAt(sqd, at3).Prev, 256u);
  // Only link fields changed: the freed frame keeps its content.
  EXPECT_EQ(sqd.substr(at2 + 12, 12), before.substr(at2 + 12, 12));
  EXPECT_EQ(sqd.substr(at2 + 28, at3 - at2 - 28), before.substr(at2 + 28, at3 - at2 - 28));
  EXPECT_EQ(sqd.size(), before.size());
}

// Message ids have gaps after a kill, so a seek to 2 lands on 3. Seeking beyond the last message,
// or stepping off either end, leaves the base unpositioned, and the saved position is then 0.
TEST_F(SquishTest, PositioningAfterAKill) {
  MakeThree();
  SquishBase base;
  ASSERT_TRUE(base.OpenArea(Path()));
  base.SeekFrom(2);
  ASSERT_TRUE(base.LoadMessage());
  ASSERT_TRUE(base.KillMessage());
  EXPECT_FALSE(base.MessageExists(2));
  EXPECT_TRUE(base.MessageExists(3));
  base.SeekFrom(2);
  EXPECT_EQ(base.CurrentNum, 3);
  base.SeekFrom(4);
  EXPECT_FALSE(base.IsPositioned());
  EXPECT_EQ(base.SavePosition(), 0);
  base.SeekFrom(3);
  base.StepForward();
  EXPECT_FALSE(base.IsPositioned());
  EXPECT_EQ(base.SavePosition(), 0);
  base.SeekFrom(1);
  base.StepBack();
  EXPECT_FALSE(base.IsPositioned());
  base.SeekFrom(0);
  EXPECT_EQ(base.CurrentNum, 1);
  int32_t token = base.SavePosition();
  base.StepForward();
  EXPECT_EQ(base.CurrentNum, 3);
  base.RestorePosition(token);
  EXPECT_EQ(base.CurrentNum, 1);
  // Two entries of 12 bytes are left in the index, 24 bytes in all. Of these tokens, -12 is
  // negative, 7 is no multiple of 12, 24 equals the index size and 1200 lies far beyond it. Each
  // must leave the base unpositioned and not on some message.
  for (int32_t bad : {-12, 7, 24, 1200}) {
    base.RestorePosition(bad);
    EXPECT_FALSE(base.IsPositioned()) << bad;
  }
}

// Removing an entry moves the later ones up, so a walk that simply took the next place would skip
// a message after each kill. Names count from 0 and ids from 1, hence the minus one. Of 20
// messages the six with an id divisible by 3 remain.
TEST_F(SquishTest, KillAsYouWalkVisitsEveryMessageOnce) {
  SquishBase base;
  ASSERT_TRUE(base.CreateArea(Path()));
  for (int i = 0; i < 20; ++i) AddMessage(base, "To " + std::to_string(i), "line\r");
  std::vector<int32_t> seen;
  base.SeekFrom(1);
  while (base.IsPositioned()) {
    seen.push_back(base.CurrentNum);
    ASSERT_TRUE(base.LoadMessage());
    EXPECT_EQ(base.GetToName(), "To " + std::to_string(base.CurrentNum - 1));
    ASSERT_TRUE(base.ReleaseMessage());
    if (base.CurrentNum % 3 != 0) {
      ASSERT_TRUE(base.KillMessage());
    }
    base.StepForward();
  }
  std::vector<int32_t> expected;
  for (int32_t i = 1; i <= 20; ++i) expected.push_back(i);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(base.MessageCount(), 6);
  base.CloseArea();
  EXPECT_EQ(IndexUids(LayerFileBytes(Sqi())), (std::vector<uint32_t>{3, 6, 9, 12, 15, 18}));
}

// Kills gathered during a walk and done together: one pass over the index,
// the walk goes on behind the message it stood on, and the base reads as
// if each had been killed on its own.
TEST_F(SquishTest, BatchOfKillsDuringAWalkVisitsEveryMessageOnce) {
  struct Case {
    const char* what;
    int32_t batch;  // messages walked between two commits
    bool (*killed)(int32_t id);
  };
  // The batch sizes cover both ways a walk can end. With 20 or 4 the last batch falls on message
  // 20 and the final call gets an empty list, which must succeed. With 3 the ids 19 and 20 are
  // left over for it, and with 7 the messages from 15 on.
  const std::vector<Case> cases = {
      {"every message, one batch", 20, [](int32_t) { return true; }},
      {"every message, batches of three", 3, [](int32_t) { return true; }},
      {"all but every third, batches of four", 4, [](int32_t id) { return id % 3 != 0; }},
      {"runs at the start and the end", 7,
       [](int32_t id) { return id <= 4 || id >= 17 || id == 9; }},
  };
  for (const Case& c : cases) {
    // A new folder per case keeps files and ids of one case out of the next.
    MemoryFolder folder;
    const std::string path = folder.path() + "/NETMAIL";
    std::vector<uint32_t> kept;
    std::vector<int32_t> seen;
    {
      // The block ends the life of the base before its files are read below.
      SquishBase base;
      ASSERT_TRUE(base.CreateArea(path)) << c.what;
      for (int i = 1; i <= 20; ++i) AddMessage(base, "To " + std::to_string(i), "line\r");
      base.GroupCommit = true;
      std::vector<int32_t> kills;
      base.SeekFrom(1);
      while (base.IsPositioned()) {
        seen.push_back(base.CurrentNum);
        ASSERT_TRUE(base.LoadMessage()) << c.what;
        EXPECT_EQ(base.GetToName(), "To " + std::to_string(base.CurrentNum)) << c.what;
        ASSERT_TRUE(base.ReleaseMessage());
        if (c.killed(base.CurrentNum)) {
          kills.push_back(base.CurrentNum);
        } else {
          kept.push_back(static_cast<uint32_t>(base.CurrentNum));
        }
        // Kills are done while the base still stands on the last message walked, which may be one
        // of those killed. StepForward must then find the first message behind it, although its
        // index entry is gone.
        if (static_cast<int32_t>(seen.size()) % c.batch == 0) {
          EXPECT_TRUE(base.KillMessages(kills)) << c.what;
          EXPECT_TRUE(base.Commit()) << c.what;
          kills.clear();
        }
        base.StepForward();
      }
      EXPECT_TRUE(base.KillMessages(kills)) << c.what;
      EXPECT_TRUE(base.Commit()) << c.what;
      EXPECT_EQ(base.MessageCount(), static_cast<int32_t>(kept.size())) << c.what;
      // The frames are free for new messages.
      AddMessage(base, "New", "line\r");
    }
    std::vector<int32_t> all;
    for (int32_t id = 1; id <= 20; ++id) all.push_back(id);
    EXPECT_EQ(seen, all) << c.what;
    // The new message gets id 21 in every case, even where all twenty were killed and the base was
    // empty.
    kept.push_back(21);
    EXPECT_EQ(IndexUids(LayerFileBytes(folder / "netmail.sqi")), kept) << c.what;
    const std::string sqd = LayerFileBytes(folder / "netmail.sqd");
    EXPECT_EQ(Le32(sqd, MsgCountAt), kept.size()) << c.what;
    WalkResult visit = Walk(path);
    EXPECT_EQ(visit.FailedStatus, 0) << c.what;
    EXPECT_EQ(visit.Ids.size(), kept.size()) << c.what;
  }
}

// The freed frame has room for 291 bytes and the new message needs 238 + 1 + 6 + 1 = 246. The
// frame keeps its room of 291 and records 246 as used, so its full size is still known when it is
// freed again.
TEST_F(SquishTest, FreedFrameIsReusedWhenTheMessageFits) {
  MakeThree();
  std::string sqi = LayerFileBytes(Sqi());
  uint32_t at2 = IndexOffsets(sqi)[1];
  uint32_t room2 = FrameAt(LayerFileBytes(Sqd()), at2).Length;
  uint32_t end = static_cast<uint32_t>(LayerFileBytes(Sqd()).size());
  SquishBase base;
  ASSERT_TRUE(base.OpenArea(Path()));
  base.SeekFrom(2);
  ASSERT_TRUE(base.LoadMessage());
  ASSERT_TRUE(base.KillMessage());
  EXPECT_EQ(AddMessage(base, "D", "short\r"), 4);
  base.CloseArea();
  std::string sqd = LayerFileBytes(Sqd());
  EXPECT_EQ(sqd.size(), end) << "nothing appended";
  FrameOnDisk reused = FrameAt(sqd, at2);
  EXPECT_EQ(reused.Type, 0);
  EXPECT_EQ(reused.Length, room2);
  EXPECT_EQ(reused.MsgLength, 238u + 1 + 6 + 1);
  EXPECT_EQ(Le32(sqd, FirstFreeAt), 0u);
  EXPECT_EQ(Le32(sqd, LastFreeAt), 0u);
  // Chain order is not file order: the reused frame lies before that of message 3 but is now the
  // last in the chain, and the index lists it last too.
  EXPECT_EQ(Le32(sqd, LastFrameAt), at2);
  EXPECT_EQ(IndexUids(LayerFileBytes(Sqi())), (std::vector<uint32_t>{1, 3, 4}));
  EXPECT_EQ(IndexOffsets(LayerFileBytes(Sqi()))[2], at2);

  ASSERT_TRUE(base.OpenArea(Path()));
  base.SeekFrom(4);
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_EQ(LoadedText(base), "short\r");
  EXPECT_EQ(base.GetToName(), "D");
}

// The message needs 238 + 1 + 401 + 1 = 641 bytes and the free frame has 291, so it goes to the
// old end of the file. The free frame stays in its chain for a smaller message.
TEST_F(SquishTest, MessageTooLargeForTheFreedFrameIsAppended) {
  MakeThree();
  uint32_t at2 = IndexOffsets(LayerFileBytes(Sqi()))[1];
  uint32_t end = static_cast<uint32_t>(LayerFileBytes(Sqd()).size());
  SquishBase base;
  ASSERT_TRUE(base.OpenArea(Path()));
  base.SeekFrom(2);
  ASSERT_TRUE(base.LoadMessage());
  ASSERT_TRUE(base.KillMessage());
  AddMessage(base, "D", std::string(400, 'x') + "\r");
  base.CloseArea();
  std::string sqd = LayerFileBytes(Sqd());
  EXPECT_EQ(IndexOffsets(LayerFileBytes(Sqi()))[2], end);
  EXPECT_EQ(Le32(sqd, FirstFreeAt), at2);
  EXPECT_EQ(Le32(sqd, EndOfFramesAt), sqd.size());
  EXPECT_EQ(FrameAt(sqd, end).Length, 238u + 1 + 401 + 1);
}

TEST_F(SquishTest, ControlLinesOnlyMessageHasAnEmptyBody) {
  SquishBase base;
  ASSERT_TRUE(base.CreateArea(Path()));
  const std::string intl = "\x01INTL 2:5020/1 2:5030/2";
  AddMessage(base, "A", Msgid1 + "\r" + intl + "\r");
  base.CloseArea();
  std::string sqd = LayerFileBytes(Sqd());
  FrameOnDisk frame = FrameAt(sqd, 256);
  // Control lines are stored without their CRs and with a single NUL behind the last, so the
  // length is 25 + 23 + 1 = 49. Loading puts a CR behind each line again, which works because byte
  // 1 marks where the next one starts.
  EXPECT_EQ(frame.ControlLength, Msgid1.size() + intl.size() + 1);
  EXPECT_EQ(frame.MsgLength, 238 + frame.ControlLength + 1);
  EXPECT_EQ(sqd.substr(256 + 28 + 238), Msgid1 + intl + std::string(2, '\0'));
  ASSERT_TRUE(base.OpenArea(Path()));
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_EQ(LoadedText(base), Msgid1 + "\r" + intl + "\r");
}

// The control block takes lines from the start of the text up to the first plain one. A later line
// that begins with byte 1 belongs to the body and keeps its CR. The length 1 is the closing NUL of
// the empty block.
TEST_F(SquishTest, TextWithoutControlLinesHasControlLengthOne) {
  SquishBase base;
  ASSERT_TRUE(base.CreateArea(Path()));
  AddMessage(base, "A", "just text\r\x01NOT A KLUDGE\r");
  base.CloseArea();
  std::string sqd = LayerFileBytes(Sqd());
  EXPECT_EQ(FrameAt(sqd, 256).ControlLength, 1u);
  EXPECT_EQ(sqd.substr(256 + 28 + 238),
            std::string(1, '\0') + "just text\r\x01NOT A KLUDGE\r" + std::string(1, '\0'));
}

TEST_F(SquishTest, LongControlLinesGoWholeIntoTheControlBlock) {
  // Lines longer than any line buffer, and together longer than the 65,520
  // bytes of the published design, all in the control block, uncut.
  SquishBase base;
  ASSERT_TRUE(base.CreateArea(Path()));
  const std::string longLine = "\x01" + std::string(20000, 'k');
  const std::string longerLine = "\x01RFC-References: " + std::string(70000, 'r');
  const std::string text = Msgid1 + "\r" + longLine + "\r" + longerLine + "\rbody\r";
  AddMessage(base, "A", text);
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_EQ(LoadedText(base), text);
  EXPECT_EQ(base.CurFrame.ControlLength, Msgid1.size() + longLine.size() + longerLine.size() + 1);
  base.CloseArea();
  const std::string sqd = LayerFileBytes(Sqd());
  EXPECT_TRUE(sqd.substr(256 + 28 + 238) == Msgid1 + longLine + longerLine + std::string(1, '\0') +
                                                "body\r" + std::string(1, '\0'));
}

TEST_F(SquishTest, LinesBeyondTheRoomOfTheControlBlockStayInTheText) {
  // What would make the block MaxControlLength bytes or more starts the
  // body instead: no byte of the text is lost.
  SquishBase base;
  ASSERT_TRUE(base.CreateArea(Path()));
  std::string many;
  for (int i = 0; i < 3; ++i)
    many += "\x01" + std::string(MaxControlLength / 3, static_cast<char>('a' + i)) + "\r";
  AddMessage(base, "B", many + "body\r");
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_EQ(LoadedText(base), many + "body\r");
  EXPECT_EQ(base.CurFrame.ControlLength, 2 * (MaxControlLength / 3 + 1) + 1);
}

// Attributes the format has no bit for are ignored when set and read back as false, so a caller
// cannot rely on them being stored. The others change their own bit and leave the starting value
// 0x00020000 in place.
TEST_F(SquishTest, AttributesWithoutABitChangeNothing) {
  SquishBase base;
  ASSERT_TRUE(base.CreateArea(Path()));
  ASSERT_TRUE(base.NewMessage());
  EXPECT_EQ(base.MsgHdr.MsgAttr, 0x00020000u);
  base.SetAttribute(IsReceiptAttr, true);
  base.SetAttribute(UpdateRequestAttr, true);
  EXPECT_EQ(base.MsgHdr.MsgAttr, 0x00020000u);
  EXPECT_FALSE(base.TestAttribute(IsReceiptAttr));
  EXPECT_FALSE(base.TestAttribute(UpdateRequestAttr));
  base.SetAttribute(FileRequestAttr, true);
  base.SetAttribute(PrivateAttr, true);
  EXPECT_EQ(base.MsgHdr.MsgAttr, 0x00020801u);
  EXPECT_TRUE(base.TestAttribute(FileRequestAttr));
  base.SetAttribute(PrivateAttr, false);
  EXPECT_EQ(base.MsgHdr.MsgAttr, 0x00020800u);
}

// The header keeps the addresses: a copied intra-zone netmail without INTL
// or TOPT keeps its addressee, and a header-only address is read.
TEST_F(SquishTest, HeaderAddressesSurviveATextWithoutAddressLines) {
  SquishBase base;
  ASSERT_TRUE(base.CreateArea(Path()));
  base.SetMailKind(NetmailKind);
  ASSERT_TRUE(base.NewMessage());
  FidoAddress orig{2, 5020, 1, 3};
  FidoAddress dest{2, 5030, 2, 0};
  base.SetBothAddresses(orig, dest, true);
  base.SetToName("Someone");
  // As the transfer does: the source text replaces what the lines wrote.
  const std::string text = "\x01MSGID: 2:5020/1.3 0badcafe\rHello\r";
  // The seek must come first because TruncateText cuts at the current position. This removes the
  // lines that SetBothAddresses may have written, so the header is left as the source of the
  // addressee.
  base.SeekText(0);
  base.TruncateText();
  base.TextStream()->Write(text.data(), static_cast<uint32_t>(text.size()));
  ASSERT_TRUE(base.SaveMessage());
  base.CloseArea();
  std::string sqd = LayerFileBytes(Sqd());
  const size_t header = 256 + 28;
  // An address takes four 16-bit numbers: zone, net, node and point. The sender starts at 148 and
  // the addressee at 156.
  EXPECT_EQ(Le16(sqd, header + 148), 2);
  EXPECT_EQ(Le16(sqd, header + 150), 5020);
  EXPECT_EQ(Le16(sqd, header + 152), 1);
  EXPECT_EQ(Le16(sqd, header + 154), 3);
  EXPECT_EQ(Le16(sqd, header + 156), 2);
  EXPECT_EQ(Le16(sqd, header + 158), 5030);
  EXPECT_EQ(Le16(sqd, header + 160), 2);
  EXPECT_EQ(Le16(sqd, header + 162), 0);

  // No addressing line at all: the header's addresses are the answer.
  std::string plain = sqd;
  // Blanks the control block in place. The MSGID line has 27 bytes and its NUL makes 28, which
  // equals the text without the 6 bytes of Hello and its CR. As no byte is added or removed, the
  // lengths in the frame still hold.
  size_t control = header + 238;
  plain.replace(control, text.size() - 6, std::string(text.size() - 6, '\0'));
  PutLayerFile(Sqd(), plain);
  ASSERT_TRUE(base.OpenArea(Path()));
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  FidoAddress o;
  FidoAddress d;
  base.GetBothAddresses(o, d);
  EXPECT_EQ(o, orig);
  EXPECT_EQ(d, dest);
  base.GetOrigAddress(o);
  base.GetDestAddress(d);
  EXPECT_EQ(o, orig);
  EXPECT_EQ(d, dest);
}

// INTL names the addressee first and the sender second, and TOPT adds the addressee's point. These
// lines win over the addresses set before, and saving writes them into the header, so the header
// and the text then agree.
TEST_F(SquishTest, TextLinesOverrideTheHeaderAddresses) {
  SquishBase base;
  ASSERT_TRUE(base.CreateArea(Path()));
  ASSERT_TRUE(base.NewMessage());
  base.SetBothAddresses(FidoAddress{2, 1, 1, 0}, FidoAddress{2, 2, 2, 0}, true);
  const std::string text = "\x01INTL 1:100/200 3:300/400\r\x01TOPT 7\rbody\r";
  base.SeekText(0);
  base.TruncateText();
  base.TextStream()->Write(text.data(), static_cast<uint32_t>(text.size()));
  FidoAddress o;
  FidoAddress d;
  base.GetBothAddresses(o, d);
  EXPECT_EQ(FormatAddress(o), "3:300/400");
  EXPECT_EQ(FormatAddress(d), "1:100/200.7");
  ASSERT_TRUE(base.SaveMessage());
  EXPECT_EQ(base.MsgHdr.DestAddr.Point, 7);
  EXPECT_EQ(base.MsgHdr.OrigAddr.Zone, 3);
}

// The file is an array of 32-bit little-endian numbers, one per user index. Bytes 09 01 00 00 at
// offset 4 give user 1 the value 0x109. An index past the end, a negative one or an absent file
// reads as 0. Storing for user 2 writes at offset 8 and lengthens the file to 12 bytes.
TEST_F(SquishTest, LastReadEntries) {
  MakeThree();
  SquishBase base;
  ASSERT_TRUE(base.OpenArea(Path()));
  EXPECT_EQ(base.LastReadFor(0), 0) << "no .SQL file";
  PutLayerFile(Sql(), std::string("\x05\x00\x00\x00\x09\x01\x00\x00", 8));
  EXPECT_EQ(base.LastReadFor(0), 5);
  EXPECT_EQ(base.LastReadFor(1), 0x109);
  EXPECT_EQ(base.LastReadFor(2), 0);
  base.StoreLastRead(2, 7);
  EXPECT_EQ(LayerFileBytes(Sql()), std::string("\x05\0\0\0\x09\x01\0\0\x07\0\0\0", 12));
  EXPECT_EQ(base.LastReadFor(2), 7);
  base.StoreLastRead(0, 3);
  EXPECT_EQ(base.LastReadFor(0), 3);
  EXPECT_EQ(base.LastReadFor(-1), 0);
}

// Storing for user 1 in a new file must also write the entry of user 0 before it, as zeros;
// otherwise the number would land in the wrong place.
TEST_F(SquishTest, StoreLastReadCreatesTheFile) {
  MakeThree();
  SquishBase base;
  ASSERT_TRUE(base.OpenArea(Path()));
  base.StoreLastRead(1, 3);
  EXPECT_EQ(LayerFileBytes(Sql()), std::string("\0\0\0\0\x03\0\0\0", 8));
}

// An area exists only when both files do. The status tells which one was not found, and a failed
// open leaves neither a base path nor an open file behind.
TEST_F(SquishTest, OpenFailuresNameTheMissingFile) {
  SquishBase base;
  EXPECT_FALSE(base.OpenArea(Path()));
  EXPECT_EQ(base.Status, SquishNoDataFile);
  EXPECT_TRUE(base.BasePath.empty());
  PutLayerFile(Sqd(), std::string(256, '\0'));
  EXPECT_FALSE(base.AreaExists(Path()));
  EXPECT_FALSE(base.OpenArea(Path()));
  EXPECT_EQ(base.Status, SquishNoIndexFile);
  EXPECT_FALSE(base.IsOpen);
  // The data file was left closed: another opener may deny writing again.
  std::unique_ptr<DataStream> other = OpenFileStream(Sqd(), ModeReadWrite | ShareDenyWrite);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->Status, StreamOk);
}

// Both files are held for the whole time the area is open, so a second writer is refused on either
// one. CloseArea gives them up.
TEST_F(SquishTest, OpenBaseDeniesWritingToOthers) {
  MakeThree();
  SquishBase base;
  ASSERT_TRUE(base.OpenArea(Path()));
  for (const std::string& name : {Sqd(), Sqi()}) {
    std::unique_ptr<DataStream> other = OpenFileStream(name, ModeReadWrite | ShareDenyWrite);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->Status, StreamOk) << name;
  }
  base.CloseArea();
  std::unique_ptr<DataStream> other = OpenFileStream(Sqd(), ModeReadWrite | ShareDenyWrite);
  EXPECT_EQ(other->Status, StreamOk);
}

// Creation must look for both files before it makes either. If one is there, it is left byte for
// byte as it was and its partner is not created.
TEST_F(SquishTest, CreateNeverCutsHalfABase) {
  const std::string bytes = "some bytes another program left";
  for (bool dataThere : {true, false}) {
    MemoryFolder temp;
    std::string path = temp.path() + "/NET";
    std::string there = temp / (dataThere ? "net.sqd" : "net.sqi");
    PutLayerFile(there, bytes);
    SquishBase base;
    EXPECT_FALSE(base.AreaExists(path));
    EXPECT_FALSE(base.CreateArea(path));
    EXPECT_EQ(base.Status, SquishAreaFileExists);
    EXPECT_FALSE(base.IsOpen);
    EXPECT_EQ(LayerFileBytes(there), bytes);
    EXPECT_FALSE(PathExists(temp / (dataThere ? "net.sqi" : "net.sqd")));
  }
}

TEST_F(SquishTest, CreateMakesTheMissingFolders) {
  SquishBase base;
  std::string path = temp_.path() + "/DEEP/ER/NET";
  ASSERT_TRUE(base.CreateArea(path));
  base.CloseArea();
  EXPECT_EQ(LayerFileBytes(temp_ / "deep/er/net.sqd").size(), 256u);
}

// After a save the message counts as stored, so a second save updates the same frame and index
// entry instead of adding a message. The new name changes the hash in the index, and the file
// keeps its 528 bytes.
TEST_F(SquishTest, SecondSaveOfANewMessageRewritesItInPlace) {
  SquishBase base;
  ASSERT_TRUE(base.CreateArea(Path()));
  AddMessage(base, "A", "one\r");
  base.SetToName("B");
  ASSERT_TRUE(base.SaveMessage());
  EXPECT_EQ(base.MessageCount(), 1);
  base.CloseArea();
  std::string sqi = LayerFileBytes(Sqi());
  ASSERT_EQ(sqi.size(), 12u);
  EXPECT_EQ(Le32(sqi, 8), HashName("B"));
  EXPECT_EQ(LayerFileBytes(Sqd()).size(), 256u + 28 + 238 + 1 + 4 + 1);
}

// The text grows by 300 bytes, so the message needs 591 where its frame has room for 291. It moves
// to another frame and the old one becomes free, but the id and the place in the index stay, so
// saved ids still lead to it.
TEST_F(SquishTest, StoredMessageThatGrowsMovesToANewFrame) {
  MakeThree();
  uint32_t at2 = IndexOffsets(LayerFileBytes(Sqi()))[1];
  SquishBase base;
  ASSERT_TRUE(base.OpenArea(Path()));
  base.SeekFrom(2);
  ASSERT_TRUE(base.LoadMessage());
  base.SeekText(base.TextSize());
  std::string more(300, 'm');
  base.TextStream()->Write(more.data(), static_cast<uint32_t>(more.size()));
  ASSERT_TRUE(base.SaveMessage());
  base.CloseArea();
  std::string sqd = LayerFileBytes(Sqd());
  std::vector<uint32_t> offsets = IndexOffsets(LayerFileBytes(Sqi()));
  EXPECT_EQ(IndexUids(LayerFileBytes(Sqi())), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_NE(offsets[1], at2);
  EXPECT_EQ(Le32(sqd, FirstFreeAt), at2);
  EXPECT_EQ(FrameAt(sqd, at2).Type, 1);
  // The moved message stays at its place in the chain.
  EXPECT_EQ(FrameAt(sqd, 256).Next, offsets[1]);
  EXPECT_EQ(FrameAt(sqd, offsets[1]).Prev, 256u);
  EXPECT_EQ(FrameAt(sqd, offsets[1]).Next, offsets[2]);
  EXPECT_EQ(FrameAt(sqd, offsets[2]).Prev, offsets[1]);
  ASSERT_TRUE(base.OpenArea(Path()));
  base.SeekFrom(2);
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_EQ(LoadedText(base), Msgid2 + "\r" + Body2 + more);
}

// Changing an attribute needs no rewrite of the text or the frame, which is why loading just the
// header is enough here.
TEST_F(SquishTest, SaveHeaderRewritesOnlyTheMessageHeader) {
  MakeThree();
  std::string before = LayerFileBytes(Sqd());
  SquishBase base;
  ASSERT_TRUE(base.OpenArea(Path()));
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadHeader());
  base.SetAttribute(ReceivedAttr, true);
  ASSERT_TRUE(base.SaveHeader());
  base.CloseArea();
  std::string after = LayerFileBytes(Sqd());
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(Le32(after, 256 + 28), 0x00020004u);
  // The attribute adds 4 to the lowest byte of the field. Putting that one byte back must give the
  // old file again, which proves that nothing else was written.
  after[256 + 28] = before[256 + 28];
  EXPECT_EQ(after, before);
  // A base with no area open and no message loaded has nowhere to write, and reports false.
  SquishBase fresh;
  EXPECT_FALSE(fresh.SaveHeader());
}

}  // namespace
}  // namespace qf::test
