#include "msgbase/msg/fido_msg_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "io/factories.h"
#include "io/file_system.h"
#include "io/memfs/memory_file_system.h"
#include "msg/loaded_text.h"
#include "msg/msg_area_fixture.h"
#include "msg/msg_file_builder.h"
#include "support/file_layers.h"
#include "support/msg_date.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::DateOf;
using test::FileLayerKind;
using test::GetLe;
using test::MsgFileBytes;
using test::MsgFileFields;
using test::MsgHeaderBytes;
using test::PutText;
using test::TextOf;

// The files are read and listed through the installed file layer, so each
// case runs once on the disk and once on the memory file system.
std::string ReadFileBytes(const std::string& path) { return test::LayerFileBytes(path); }
// The order in which a layer lists names is not relied on. Sorting is by bytes, so 1.MSG comes
// before 10.MSG, and 10.MSG before 2.MSG.
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names = test::LayerFolderNames(path);
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the text ends with the end, in any case: the memory file system
// names its files in lower case.
bool EndsWithAnyCase(std::string text, std::string end) {
  for (std::string* s : {&text, &end}) {
    std::transform(s->begin(), s->end(), s->begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return text.ends_with(end);
}

class FidoMsgBaseTest : public test::MsgAreaFixture {
 protected:
  // Writes a file without going through the base, as another program would. A base that is already
  // open does not know of it until it meets the file.
  void PutFile(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(AreaFile(name), bytes);
  }
  void Open(FidoMsgBase& base) const { ASSERT_TRUE(base.OpenArea(Area())); }
};

// ---- folder scan and numbering ----

TEST_P(FidoMsgBaseTest, ScanCountsNumbersWithGaps) {
  for (const char* name : {"1.MSG", "2.MSG", "10.MSG"}) PutFile(name, MsgFileBytes({}, ""));
  FidoMsgBase base;
  Open(base);
  // The count is that of the files and the highest number is the largest one found, so with gaps
  // the two differ: 3 files, but 10.
  EXPECT_EQ(base.MessageCount(), 3);
  EXPECT_EQ(base.HighestNumber(), 10);
  EXPECT_TRUE(base.MessageExists(1));
  EXPECT_TRUE(base.MessageExists(2));
  for (int n = 3; n <= 9; ++n) EXPECT_FALSE(base.MessageExists(n)) << n;
  EXPECT_TRUE(base.MessageExists(10));
  EXPECT_TRUE(base.IsOpen);
}

TEST_P(FidoMsgBaseTest, ScanSkipsNamesThatAreNoMessages) {
  // Only a decimal number from 1 to 61439 and the extension MSG make a
  // message; everything else in the folder is left alone.
  for (const char* name :
       {"0.MSG", "-3.MSG", "ABC.MSG", "1.TXT", "61440.MSG", "99999.MSG", "4294967301.MSG",
        "12a.MSG", "+4.MSG", "5.MSG.BAK", "lastread", "6.MSGX", "msgid"}) {
    PutFile(name, MsgFileBytes({}, ""));
  }
  PutFile("61439.MSG", MsgFileBytes({}, ""));
  PutFile("3.msg", MsgFileBytes({}, ""));
  ASSERT_TRUE(InstalledFileFactories().CreateDirectory(AreaFile("8.MSG")));
  FidoMsgBase base;
  Open(base);
  EXPECT_EQ(base.MessageCount(), 2);
  EXPECT_EQ(base.HighestNumber(), 61439);
  EXPECT_TRUE(base.MessageExists(3));
  EXPECT_TRUE(base.MessageExists(61439));
  for (int n : {0, 1, 4, 5, 6, 8, 12, 61440, 99999, -3, -1, 70000, INT_MAX, INT_MIN}) {
    EXPECT_FALSE(base.MessageExists(n)) << n;
  }
  // Names of digits alone look like messages to a sysop: they are named, for
  // the warning of a walk that never reaches them.
  std::vector<std::string> passedOver = base.PassedOver;
  std::sort(passedOver.begin(), passedOver.end());
  const std::vector<std::pair<std::string, std::string>> named = {
      {"0.MSG", "no message has the number 0"},
      {"4294967301.MSG", "message numbers end at 61439"},
      {"61440.MSG", "message numbers end at 61439"},
      {"99999.MSG", "message numbers end at 61439"},
  };
  ASSERT_EQ(passedOver.size(), named.size());
  EXPECT_EQ(base.PassedOverCount, 4);
  for (size_t i = 0; i < named.size(); ++i) {
    const auto& [name, why] = named[i];
    EXPECT_TRUE(EndsWithAnyCase(passedOver[i], name + " is no message name here (" + why + ")"))
        << passedOver[i];
  }
}

// Other programs may take "007.MSG" for message 7: it is no message here,
// so it is never loaded, deleted or written in place of "7.MSG", and alone it
// still keeps a new message from taking its number.
TEST_P(FidoMsgBaseTest, ANameWithLeadingZerosIsPassedOverAndKeepsItsNumber) {
  PutFile("7.MSG", MsgFileBytes({}, "seven"));
  PutFile("007.MSG", MsgFileBytes({}, "double-oh seven"));
  FidoMsgBase base;
  Open(base);
  EXPECT_EQ(base.MessageCount(), 1);
  EXPECT_EQ(base.HighestNumber(), 7);
  ASSERT_EQ(base.PassedOver.size(), 1u);
  EXPECT_TRUE(EndsWithAnyCase(
      base.PassedOver[0],
      "007.MSG is no message name here (its number has leading zeros; other programs may take it "
      "for message 7)"))
      << base.PassedOver[0];
  base.SeekFrom(1);
  EXPECT_EQ(base.CurrentNumber(), 7);
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_EQ(TextOf(base), "seven");
  base.StepForward();
  EXPECT_FALSE(base.IsPositioned());
  // Released first: Windows deletes no file that is open.
  base.ReleaseMessage();
  base.CloseArea();

  DeleteFile(AreaFile("7.MSG"));
  FidoMsgBase alone;
  Open(alone);
  EXPECT_EQ(alone.MessageCount(), 0);
  alone.SeekFrom(1);
  EXPECT_FALSE(alone.IsPositioned());
  ASSERT_TRUE(alone.NewMessage());
  EXPECT_EQ(alone.CurrentNumber(), 8);
}

TEST_P(FidoMsgBaseTest, OpenOfMissingFolderFailsAndCreateMakesIt) {
  FidoMsgBase base;
  EXPECT_FALSE(base.AreaExists(dir_ / "deep/down/net"));
  EXPECT_FALSE(base.OpenArea(dir_ / "deep/down/net"));
  // Status 0x1000 goes with an area that could not be opened. CreateArea then makes the missing
  // parent folders as well, not just the last one.
  EXPECT_EQ(base.Status, 0x1000);
  EXPECT_FALSE(base.IsOpen);
  ASSERT_TRUE(base.CreateArea(dir_ / "deep/down/net"));
  EXPECT_TRUE(base.IsOpen);
  EXPECT_EQ(base.HighestNumber(), 0);
  EXPECT_EQ(base.MessageCount(), 0);
  EXPECT_TRUE(base.AreaExists(dir_ / "deep/down/net"));
  EXPECT_TRUE(PathExists(dir_ / "deep/down/net"));
  base.SeekFrom(1);
  EXPECT_FALSE(base.IsPositioned());
  base.CloseArea();
  EXPECT_FALSE(base.IsOpen);
  EXPECT_TRUE(base.FolderPath.empty());
}

TEST_P(FidoMsgBaseTest, FolderPathEndsWithOneBackslash) {
  ASSERT_TRUE(InstalledFileFactories().CreateDirectory(Area()));
  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(Area()));
  // The first open adds the separator, and the second finds it there and does not double it. It
  // also shows that an open area may be opened again without closing. MessageFileName puts the
  // plain number, without leading zeros, behind this path.
  EXPECT_EQ(base.FolderPath, Area() + "\\");
  ASSERT_TRUE(base.OpenArea(Area() + "\\"));
  EXPECT_EQ(base.FolderPath, Area() + "\\");
  EXPECT_EQ(base.MessageFileName(12), Area() + "\\12.MSG");
}

TEST_P(FidoMsgBaseTest, EmptyPathNamesNoFolder) {
  // An empty path would otherwise mean the root of the file system.
  FidoMsgBase base;
  EXPECT_FALSE(base.OpenArea(""));
  EXPECT_EQ(base.Status, 0x1000);
  EXPECT_FALSE(base.CreateArea(""));
  EXPECT_FALSE(base.IsOpen);
  EXPECT_FALSE(base.AreaExists(""));
}

TEST_P(FidoMsgBaseTest, NewMessageTakesTheNumberAfterTheHighestNeverAGap) {
  for (const char* name : {"1.MSG", "2.MSG", "10.MSG"}) PutFile(name, MsgFileBytes({}, ""));
  FidoMsgBase base;
  Open(base);
  ASSERT_TRUE(base.NewMessage());
  // The free numbers 3 to 9 are passed over: the new number is the highest, 10, plus one.
  EXPECT_EQ(base.CurrentNumber(), 11);
  ASSERT_TRUE(base.SaveMessage());
  ASSERT_TRUE(base.ReleaseMessage());
  EXPECT_EQ(base.HighestNumber(), 11);
  EXPECT_EQ(base.MessageCount(), 4);
  // Files laid by the test and files made by the base may differ in the case of their names, hence
  // the two helpers for the expected names.
  EXPECT_EQ(ListFolder(Area()), (std::vector<std::string>{Laid("1.MSG"), Laid("10.MSG"),
                                                          NewFileName("11.MSG"), Laid("2.MSG")}));

  // Killing the highest message keeps its number used.
  base.RestorePosition(11);
  ASSERT_TRUE(base.KillMessage());
  EXPECT_EQ(base.MessageCount(), 3);
  EXPECT_EQ(base.HighestNumber(), 11);
  EXPECT_EQ(base.CurrentNumber(), 11);
  EXPECT_FALSE(PathExists(AreaFile("11.msg")));
  // The position still stands on 11, but the number is no longer present, so a second kill has
  // nothing to delete.
  EXPECT_FALSE(base.KillMessage());
  ASSERT_TRUE(base.NewMessage());
  EXPECT_EQ(base.CurrentNumber(), 12);
}

TEST_P(FidoMsgBaseTest, KillOfAMissingMessageFails) {
  PutFile("1.MSG", MsgFileBytes({}, ""));
  FidoMsgBase base;
  Open(base);
  base.RestorePosition(2);
  EXPECT_FALSE(base.KillMessage());
  // The table said present, but another program removed the file.
  base.RestorePosition(1);
  // The file vanishes behind the back of the base, which still marks 1 as present. As the deletion
  // fails, the count is left as it was.
  ASSERT_TRUE(DeleteFile(AreaFile("1.MSG")));
  EXPECT_FALSE(base.KillMessage());
  EXPECT_EQ(base.MessageCount(), 1);
}

TEST_P(FidoMsgBaseTest, KillOfABatchDeletesEveryFileAndKeepsTheOneGoneSinceTheScan) {
  for (const char* name : {"1.MSG", "2.MSG", "3.MSG", "4.msg", "5.MSG"}) {
    PutFile(name, MsgFileBytes({}, name));
  }
  PutFile("notes.txt", "kept");
  FidoMsgBase base;
  Open(base);
  ASSERT_TRUE(DeleteFile(AreaFile("3.MSG")));
  // One missing file makes the whole result false but does not stop the batch: 1, 2, 4 and 5 are
  // deleted and lose their marks. Number 3 could not be deleted, so it stays marked, and the count
  // ends at 1.
  EXPECT_FALSE(base.KillMessages({1, 2, 3, 4, 5}));
  EXPECT_EQ(ListFolder(Area()), std::vector<std::string>{"notes.txt"});
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(base.MessageExists(n), n == 3) << n;
  EXPECT_EQ(base.MessageCount(), 1);
  EXPECT_EQ(base.HighestNumber(), 5);
}

TEST_P(FidoMsgBaseTest, NewMessageNeverCutsAFileAnotherProgramWroteSinceTheScan) {
  PutFile("1.MSG", MsgFileBytes({}, "one"));
  FidoMsgBase base;
  Open(base);
  // A tosser adds 2 and 3 after the area was opened.
  const std::string two = MsgFileBytes({}, "tossed two");
  const std::string three = MsgFileBytes({}, "tossed three");
  PutFile("2.msg", two);
  PutFile("3.MSG", three);
  // The scan knew only message 1, so 2 would be next. That name is taken by now, and so is 3, so
  // the base moves on to 4 instead of overwriting them. This is what protects mail that a tosser
  // adds while the area is open.
  ASSERT_TRUE(base.NewMessage());
  EXPECT_EQ(base.CurrentNumber(), 4);
  PutText(base, "mine");
  ASSERT_TRUE(base.SaveMessage());
  ASSERT_TRUE(base.ReleaseMessage());
  EXPECT_EQ(ReadFileBytes(AreaFile("2.msg")), two);
  EXPECT_EQ(ReadFileBytes(AreaFile("3.MSG")), three);
  // The header takes 190 bytes, so the text begins at offset 190 and is followed by one zero byte.
  EXPECT_EQ(ReadFileBytes(AreaFile("4.msg")).substr(190), std::string("mine") + '\0');
  // The numbers passed over are messages of the area now.
  EXPECT_TRUE(base.MessageExists(2));
  EXPECT_TRUE(base.MessageExists(3));
  EXPECT_EQ(base.MessageCount(), 4);
  EXPECT_EQ(base.HighestNumber(), 4);
}

TEST_P(FidoMsgBaseTest, NewMessageBeyondTheLastNumberIsRefused) {
  PutFile("61438.MSG", MsgFileBytes({}, ""));
  FidoMsgBase base;
  Open(base);
  ASSERT_TRUE(base.NewMessage());
  EXPECT_EQ(base.CurrentNumber(), 61439);
  ASSERT_TRUE(base.SaveMessage());
  // 61439 is in use, and no larger number is valid. The refusal sets 0x1004 and leaves the count,
  // the highest number and the folder as they were.
  EXPECT_FALSE(base.NewMessage());
  EXPECT_EQ(base.Status, 0x1004);
  EXPECT_EQ(base.HighestNumber(), 61439);
  EXPECT_EQ(base.MessageCount(), 2);
  EXPECT_EQ(ListFolder(Area()),
            (std::vector<std::string>{Laid("61438.MSG"), NewFileName("61439.MSG")}));
}

TEST_P(FidoMsgBaseTest, OutOfRangeNumbersNeverTouchTheBitTable) {
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  for (int n : {0, -1, 61440, 65535, INT_MAX, INT_MIN}) {
    // Numbers outside 1 to 61439 must be dropped before they become an index, or the table would
    // be written outside its bounds. Loading such a number gives 0x1001, as for any absent
    // message.
    base.SetPresent(n, true);
    EXPECT_FALSE(base.IsPresent(n)) << n;
    base.RestorePosition(n);
    EXPECT_FALSE(base.LoadMessage());
    EXPECT_EQ(base.Status, 0x1001);
    EXPECT_FALSE(base.KillMessage());
  }
  EXPECT_EQ(base.MessageCount(), 0);
  base.SetPresent(61439, true);
  EXPECT_TRUE(base.IsPresent(61439));
  // Number n has bit n % 8 of byte n / 8. 61439 is 7679 * 8 + 7, so it is the top bit, 0x80, of
  // byte 7679; 9 is 8 + 1, so it is bit 0x02 of byte 1.
  EXPECT_EQ(base.Present[7679], 0x80);
  base.SetPresent(9, true);
  EXPECT_EQ(base.Present[1], 0x02);
}

// ---- the bytes of a saved message ----

TEST_P(FidoMsgBaseTest, SavedHeaderHasEveryFieldAtItsOffset) {
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  ASSERT_TRUE(base.NewMessage());
  // Both names are longer than their fields: 40 bytes are cut to 35 and the subject's 72 to 71, so
  // that a terminating zero byte still fits into 36 and 72 bytes.
  base.SetFromName(std::string(40, 'F'));
  base.SetToName("\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2");  // CP866, stored unchanged
  base.SetSubject(std::string(72, 'S'));
  base.SetWrittenDate(DateOf(2024, 3, 5, 13, 7, 9));
  base.SetArrivedDate(DateOf(2023, 12, 31, 23, 59, 58));
  base.SetOrigAddress({2, 5020, 1042, 0}, true);
  base.SetDestAddress({2, 463, 68, 0});
  base.SetAttribute(PrivateAttr, true);
  base.SetAttribute(LocalAttr, true);
  base.SetAttribute(UpdateRequestAttr, true);
  // The text is put in last because it replaces what is there. Setting PrivateAttr adds a FLAGS
  // line to the text, as the attribute tests show, and that line would otherwise stand before
  // Hello.
  PutText(base, "Hello\r");
  ASSERT_TRUE(base.SaveMessage());
  ASSERT_TRUE(base.ReleaseMessage());

  ASSERT_EQ(ListFolder(Area()), std::vector<std::string>{NewFileName("1.MSG")});
  std::string bytes = ReadFileBytes(AreaFile("1.msg"));
  ASSERT_EQ(bytes.size(), 190u + 6 + 1);
  EXPECT_EQ(bytes.substr(0, 36), std::string(35, 'F') + '\0');
  EXPECT_EQ(bytes.substr(36, 12), std::string("\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2\0\0", 12));
  EXPECT_EQ(bytes.substr(72, 72), std::string(71, 'S') + '\0');
  EXPECT_EQ(bytes.substr(144, 20), std::string("05 Mar 24  13:07:09") + '\0');
  EXPECT_EQ(GetLe(bytes, 164, 2), 0u);     // TimesRead
  EXPECT_EQ(GetLe(bytes, 166, 2), 68u);    // DestNode
  EXPECT_EQ(GetLe(bytes, 168, 2), 1042u);  // OrigNode
  EXPECT_EQ(GetLe(bytes, 170, 2), 0u);     // Cost
  EXPECT_EQ(GetLe(bytes, 172, 2), 5020u);  // OrigNet
  EXPECT_EQ(GetLe(bytes, 174, 2), 463u);   // DestNet
  // Date word first: ((2024-1980) << 9 | 3 << 5 | 5), then (13 << 11 | 7 << 5 | 9 / 2).
  EXPECT_EQ(bytes.substr(176, 4), std::string("\x65\x58\xE4\x68", 4));
  // 2023-12-31 23:59:58.
  EXPECT_EQ(GetLe(bytes, 180, 2), (43u << 9) | (12u << 5) | 31u);
  EXPECT_EQ(GetLe(bytes, 182, 2), (23u << 11) | (59u << 5) | 29u);
  EXPECT_EQ(GetLe(bytes, 184, 2), 0u);  // ReplyTo
  EXPECT_EQ(GetLe(bytes, 186, 2), 0x0001u | 0x0100u | 0x8000u);
  EXPECT_EQ(GetLe(bytes, 188, 2), 0u);  // NextReply
  EXPECT_EQ(bytes.substr(190), std::string("Hello\r") + '\0');
}

TEST_P(FidoMsgBaseTest, NewMessageWithEmptyTextIsHeaderAndOneZeroByte) {
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  ASSERT_TRUE(base.NewMessage());
  // The message file appears only with the save.
  EXPECT_FALSE(PathExists(AreaFile("1.msg")));
  EXPECT_EQ(base.TextSize(), 0);
  ASSERT_TRUE(base.SaveMessage());
  ASSERT_TRUE(base.ReleaseMessage());
  std::string bytes = ReadFileBytes(AreaFile("1.msg"));
  ASSERT_EQ(bytes.size(), 191u);
  EXPECT_EQ(bytes[190], '\0');
  // Both dates come from the clock and the text date fills its field.
  EXPECT_EQ(bytes[144 + 19], '\0');
  EXPECT_NE(bytes[144], '\0');
  EXPECT_NE(GetLe(bytes, 176, 4), 0u);
  EXPECT_NE(GetLe(bytes, 180, 4), 0u);
  // Names and subject that were never set are zero over their whole 144 bytes, so no leftover
  // memory gets into the file.
  EXPECT_EQ(bytes.substr(0, 144), std::string(144, '\0'));
}

TEST_P(FidoMsgBaseTest, SavingAgainCutsTheFileBehindTheShorterText) {
  PutFile("1.MSG", MsgFileBytes({}, std::string(5000, 'x')));
  FidoMsgBase base;
  Open(base);
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_EQ(base.TextSize(), 5000);
  PutText(base, "short");
  ASSERT_TRUE(base.SaveMessage());
  ASSERT_TRUE(base.ReleaseMessage());
  // The comparison runs to the end of the file, so any of the 5000 old bytes left behind the new
  // zero byte would show.
  EXPECT_EQ(ReadFileBytes(AreaFile("1.MSG")).substr(190), std::string("short") + '\0');
}

// ---- loading ----

TEST_P(FidoMsgBaseTest, LoadReadsEveryHeaderFieldAndGivesItBackUnchanged) {
  // Bytes behind the zero byte of a text field, as some tossers leave them,
  // and the counters this base never interprets, all travel back unchanged.
  MsgFileFields f;
  // The length is given because the literal contains a zero byte: 3 letters, the zero and 17 bytes
  // of garbage make 21.
  f.FromName = std::string("Bob\0garbage-after-nul", 21);
  f.ToName = std::string("Alice\0zz", 8);
  f.Subject = "Re: plans";
  f.DateText = "05 Mar 24  13:07:09";
  f.TimesRead = 3;
  f.DestNode = 68;
  f.OrigNode = 1042;
  f.Cost = 7;
  f.OrigNet = 5020;
  f.DestNet = 463;
  // This stamp does not agree with the text date above. The written date below must match the
  // text, and the stamp must still come back unchanged when the message is saved.
  f.DateWritten = 0x12345678;
  f.DateArrived = (0x68E4u << 16) | 0x5865u;
  f.ReplyTo = 11;
  f.Attributes = 0x0400 | 0x0001;
  f.NextReply = 13;
  const std::string original = MsgFileBytes(f, "\x01MSGID: 2:5020/1042 0badcafe\rHi\r");
  PutFile("1.MSG", original);

  FidoMsgBase base;
  Open(base);
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_EQ(base.GetFromName(), "Bob");
  EXPECT_EQ(base.GetToName(), "Alice");
  EXPECT_EQ(base.GetSubject(), "Re: plans");
  MsgDateTime written;
  base.GetWrittenDate(written);
  EXPECT_EQ(written, DateOf(2024, 3, 5, 13, 7, 9));
  MsgDateTime arrived;
  base.GetArrivedDate(arrived);
  // The stamp holds seconds in steps of two, so it gives 8 where the text date has 9.
  EXPECT_EQ(arrived, DateOf(2024, 3, 5, 13, 7, 8));
  EXPECT_TRUE(base.TestAttribute(PrivateAttr));
  EXPECT_EQ(base.Header.TimesRead, 3);
  EXPECT_EQ(base.Header.Cost, 7);
  EXPECT_EQ(base.Header.ReplyTo, 11);
  EXPECT_EQ(base.Header.NextReply, 13);
  EXPECT_EQ(TextOf(base), "\x01MSGID: 2:5020/1042 0badcafe\rHi\r");
  EXPECT_EQ(base.TextPosition(), base.TextSize());

  ASSERT_TRUE(base.SaveMessage());
  // Some layers do not let a file be read while the base holds it open. There this comparison is
  // left out, and the one after the release still covers the bytes from offset 44 on.
  if (test::HeldFilesAreReadable()) {
    EXPECT_EQ(ReadFileBytes(AreaFile("1.MSG")), original);
  }

  // A shorter name overwrites only its own bytes and the zero behind them.
  base.SetToName("Al");
  ASSERT_TRUE(base.SaveHeader());
  ASSERT_TRUE(base.ReleaseMessage());
  std::string bytes = ReadFileBytes(AreaFile("1.MSG"));
  // Al and its zero byte replace the first three bytes of Alice, so ce, the old zero and the zz
  // behind it stay.
  EXPECT_EQ(bytes.substr(36, 8), std::string("Al\0ce\0zz", 8));
  EXPECT_EQ(bytes.substr(44), original.substr(44));
}

TEST_P(FidoMsgBaseTest, TextLengthFollowsTheTerminatingZeroByte) {
  struct Case {
    const char* label;
    std::string afterHeader;
    std::string text;
  };
  // The text is what follows the header without the last byte of the file, whatever that byte is.
  // Hello, a return and an exclamation mark thus lose the mark, while a zero byte in the middle
  // stays part of the text. A file that ends with its header has no text.
  const std::vector<Case> cases = {
      {"header only", "", ""},
      {"header and zero", std::string(1, '\0'), ""},
      {"no zero: last byte lost", "Hello\r!", "Hello\r"},
      {"line feeds kept", std::string("A\r\nB\n\0", 6), "A\r\nB\n"},
      {"zeros inside kept", std::string("A\0B\0", 4), std::string("A\0B", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::LayerFolder dir(GetParam());
    dir.Lay(dir / "1.MSG", MsgHeaderBytes({}) + c.afterHeader);
    FidoMsgBase base;
    ASSERT_TRUE(base.OpenArea(dir.path()));
    base.SeekFrom(1);
    ASSERT_TRUE(base.LoadMessage());
    EXPECT_EQ(TextOf(base), c.text);
    // Saving without a change always writes a terminating zero byte here, so the header-only file
    // grows by one byte.
    ASSERT_TRUE(base.SaveMessage());
    ASSERT_TRUE(base.ReleaseMessage());
    EXPECT_EQ(ReadFileBytes(dir / "1.MSG").substr(190), c.text + '\0');
  }
}

TEST_P(FidoMsgBaseTest, TextsOfEverySizeLoadWholeOneAfterAnother) {
  // A file up to the size of a text buffer is read in one piece into room
  // kept from message to message, a larger one as it goes: both give the
  // whole text, and no message gets bytes of the one loaded before it.
  struct Case {
    const char* label;
    size_t fileSize;
  };
  const std::vector<Case> cases = {
      {"a buffer less one", TextBufferSize - 1},
      {"a buffer", TextBufferSize},
      {"a buffer and one", TextBufferSize + 1},
      {"three buffers", 3 * TextBufferSize + 7},
      {"a short one after", 200},
      {"header and zero after", 191},
  };
  test::LayerFolder dir(GetParam());
  std::vector<std::string> texts;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string text(cases[i].fileSize - 191, '\0');
    for (size_t at = 0; at < text.size(); ++at) text[at] = static_cast<char>('a' + (at + i) % 26);
    texts.push_back(text);
    dir.Lay(dir / (std::to_string(i + 1) + ".MSG"), MsgHeaderBytes({}) + text + '\0');
  }
  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(dir.path()));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    base.SeekFrom(static_cast<int32_t>(i + 1));
    ASSERT_TRUE(base.LoadMessage());
    // Read from the stream: the text operations move at most 64 KB at once.
    DataStream* text = base.TextStream();
    std::string loaded(static_cast<size_t>(text->Size()), '\0');
    text->Seek(0);
    text->Read(loaded.data(), static_cast<uint32_t>(loaded.size()));
    EXPECT_EQ(loaded, texts[i]);
    EXPECT_TRUE(base.LoadedFileIsWhole());
  }
}

TEST_P(FidoMsgBaseTest, FileShorterThanAHeaderIsRefused) {
  PutFile("1.MSG", MsgFileBytes({}, "good"));
  for (size_t size : {0u, 1u, 100u, 189u}) {
    SCOPED_TRACE(size);
    PutFile("2.MSG", std::string(size, 'Q'));
    FidoMsgBase base;
    Open(base);
    base.SeekFrom(1);
    ASSERT_TRUE(base.LoadMessage());
    base.SeekFrom(2);
    EXPECT_FALSE(base.LoadMessage());
    EXPECT_EQ(base.Status, 0x1002);
    // It stays so: the fault is named for the warning of a walk.
    EXPECT_TRUE(EndsWithAnyCase(
        base.LoadFault, "2.MSG: " + std::to_string(size) + " bytes, shorter than a message header"))
        << base.LoadFault;
    // The message loaded before is released, and nothing is loaded now.
    EXPECT_EQ(base.Text, nullptr);
    EXPECT_FALSE(base.ReleaseMessage());
    EXPECT_EQ(base.Status, 0x1003);
    EXPECT_FALSE(base.LoadHeader());
    EXPECT_EQ(base.Status, 0x1002);
    EXPECT_EQ(ReadFileBytes(AreaFile("2.MSG")), std::string(size, 'Q'));
  }
}

TEST_P(FidoMsgBaseTest, LoadOfAnAbsentNumberKeepsTheLoadedMessage) {
  PutFile("1.MSG", MsgFileBytes({}, "one"));
  PutFile("3.MSG", MsgFileBytes({}, "three"));
  FidoMsgBase base;
  Open(base);
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  base.RestorePosition(2);
  EXPECT_FALSE(base.LoadMessage());
  EXPECT_EQ(base.Status, 0x1001);
  EXPECT_EQ(TextOf(base), "one");
  // A file gone since the scan: 0x1002, and the old message is released.
  ASSERT_TRUE(DeleteFile(AreaFile("3.MSG")));
  base.RestorePosition(3);
  EXPECT_FALSE(base.LoadMessage());
  EXPECT_EQ(base.Status, 0x1002);
  EXPECT_EQ(base.LoadFault, "");
  EXPECT_EQ(base.Text, nullptr);
  EXPECT_EQ(base.MessageFile, nullptr);
}

TEST_P(FidoMsgBaseTest, ReleaseTwiceReportsNothingLoaded) {
  PutFile("1.MSG", MsgFileBytes({}, "one"));
  FidoMsgBase base;
  Open(base);
  EXPECT_FALSE(base.ReleaseMessage());
  EXPECT_EQ(base.Status, 0x1003);
  // Cleared by hand, so that the 0 checked after the successful release shows that success sets no
  // error.
  base.Status = 0;
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_TRUE(base.ReleaseMessage());
  EXPECT_EQ(base.Status, 0);
  EXPECT_FALSE(base.ReleaseMessage());
  EXPECT_EQ(base.Status, 0x1003);
}

TEST_P(FidoMsgBaseTest, LoadHeaderKeepsOnlyTheLeadingControlLines) {
  struct Case {
    const char* label;
    std::string text;
    std::string controlLines;
  };
  // One block of control lines is kept. It may begin at the first line or behind a body line, as
  // in the second case, and it ends at the next body line: AFTER in the first case is not part of
  // it. The line feed after PID is dropped as well.
  const std::vector<Case> cases = {
      {"block then body",
       "\x01MSGID: 2:5020/1 abcd\r\x01PID: X\r\nHello\r\x01"
       "AFTER 1\r",
       "\x01MSGID: 2:5020/1 abcd\r\x01PID: X\r"},
      {"first line is body",
       "Body\r\x01INTL 2:1/2 2:3/4\r\x01"
       "FMPT 3\rMore\r",
       "\x01INTL 2:1/2 2:3/4\r\x01"
       "FMPT 3\r"},
      {"no control line", "Just text\rand more\r", ""},
      {"only control lines",
       "\x01"
       "FLAGS PVT\r",
       "\x01"
       "FLAGS PVT\r"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PutFile("1.MSG", MsgFileBytes({}, c.text));
    FidoMsgBase base;
    Open(base);
    base.SeekFrom(1);
    ASSERT_TRUE(base.LoadHeader());
    // The position is checked before TextOf, which may move it: after LoadHeader it stands behind
    // the control lines.
    EXPECT_EQ(base.TextPosition(), base.TextSize());
    EXPECT_EQ(TextOf(base), c.controlLines);
    // The file stays open after LoadHeader, as SaveHeader needs a loaded message to write to.
    EXPECT_NE(base.MessageFile, nullptr);
  }
}

TEST_P(FidoMsgBaseTest, DamagedFilesLoadWithoutHarm) {
  // Random bytes, names without any zero byte, a numeric field full of ones.
  std::string noise(4096, '\0');
  // The start value is fixed, so each run tests the same noise. The top byte is taken from each
  // step of the generator.
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  PutFile("1.MSG", noise);
  // Exactly one header without text, in which no field has a zero byte. Names must then end at the
  // size of their fields, 36 and 72 bytes, and not run on into the next field.
  PutFile("2.MSG", std::string(190, '\xFF'));
  FidoMsgBase base;
  Open(base);
  for (int n : {1, 2}) {
    base.RestorePosition(n);
    ASSERT_TRUE(base.LoadMessage());
    EXPECT_LE(base.GetFromName().size(), 36u);
    EXPECT_LE(base.GetSubject().size(), 72u);
    FidoAddress orig;
    FidoAddress dest;
    base.GetBothAddresses(orig, dest);
    MsgDateTime dt;
    base.GetWrittenDate(dt);
    base.GetArrivedDate(dt);
    ASSERT_TRUE(base.ReleaseMessage());
    ASSERT_TRUE(base.LoadHeader());
  }
}

// ---- addresses and dates ----

TEST_P(FidoMsgBaseTest, AddressesComeFromHeaderWordsAndControlLines) {
  MsgFileFields f;
  f.OrigNet = 5020;
  f.OrigNode = 1042;
  f.DestNet = 463;
  f.DestNode = 68;
  PutFile("1.MSG", MsgFileBytes(f, "Plain text\r"));
  PutFile("2.MSG", MsgFileBytes(f,
                                "\x01INTL 1:463/68 3:5020/1042\r\x01"
                                "FMPT 7\r\x01TOPT 9\rHi\r"));
  FidoMsgBase base;
  Open(base);
  FidoAddress orig;
  FidoAddress dest;
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  base.GetOrigAddress(orig);
  base.GetDestAddress(dest);
  // Without an INTL line the zone is expected as 2, and without FMPT and TOPT the points are 0.
  EXPECT_EQ(orig, (FidoAddress{2, 5020, 1042, 0}));
  EXPECT_EQ(dest, (FidoAddress{2, 463, 68, 0}));
  base.SeekFrom(2);
  // Loading the second message while the first is still loaded is allowed; the addresses below are
  // those of the new one.
  ASSERT_TRUE(base.LoadMessage());
  base.GetOrigAddress(orig);
  base.GetDestAddress(dest);
  // In the INTL line the destination comes first, so zone 3 belongs to the sender and zone 1 to
  // the receiver. FMPT 7 is the sender's point and TOPT 9 the receiver's.
  EXPECT_EQ(orig, (FidoAddress{3, 5020, 1042, 7}));
  EXPECT_EQ(dest, (FidoAddress{1, 463, 68, 9}));
  FidoAddress both[2];
  base.GetBothAddresses(both[0], both[1]);
  EXPECT_EQ(both[0], orig);
  EXPECT_EQ(both[1], dest);
}

TEST_P(FidoMsgBaseTest, NetmailAddressesGoIntoHeaderWordsAndControlLines) {
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  base.SetMailKind(NetmailKind);
  ASSERT_TRUE(base.NewMessage());
  PutText(base, "\x01MSGID: 9:9/9 1234abcd\rBody\r");
  base.SetBothAddresses({2, 5020, 1042, 5}, {1, 463, 68, 0}, false);
  // The address in the MSGID line is replaced by the sender's, point included, and the serial
  // behind it is kept. INTL and FMPT go behind the leading control lines and before the body. The
  // receiver's point is 0, so there is no TOPT line.
  EXPECT_EQ(TextOf(base),
            "\x01MSGID: 2:5020/1042.5 1234abcd\r\x01INTL 1:463/68 2:5020/1042\r\x01"
            "FMPT 5\rBody\r");
  ASSERT_TRUE(base.SaveMessage());
  FidoAddress orig;
  FidoAddress dest;
  base.GetBothAddresses(orig, dest);
  EXPECT_EQ(orig, (FidoAddress{2, 5020, 1042, 5}));
  EXPECT_EQ(dest, (FidoAddress{1, 463, 68, 0}));
  ASSERT_TRUE(base.ReleaseMessage());
  std::string bytes = ReadFileBytes(AreaFile("1.msg"));
  EXPECT_EQ(GetLe(bytes, 166, 2), 68u);
  EXPECT_EQ(GetLe(bytes, 168, 2), 1042u);
  EXPECT_EQ(GetLe(bytes, 172, 2), 5020u);
  EXPECT_EQ(GetLe(bytes, 174, 2), 463u);
}

TEST_P(FidoMsgBaseTest, WrittenDateIsReadFromTheTextNotTheStamp) {
  MsgFileFields f;
  f.DateWritten = (0x68E4u << 16) | 0x5865u;  // 2024-03-05 13:07:08
  PutFile("1.MSG", MsgFileBytes(f, ""));
  // Message 1 was laid with a stamp alone. It reads back as year 2000 with zero month and day, so
  // the stamp does not stand in for the text date. The year 99 becomes 1999, while other tests
  // read 24 as 2024 and 00 as 2000.
  f.DateText = "31 Dec 99  23:59:59";
  PutFile("2.MSG", MsgFileBytes(f, ""));
  FidoMsgBase base;
  Open(base);
  MsgDateTime dt;
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  base.GetWrittenDate(dt);
  EXPECT_EQ(dt, DateOf(2000, 0, 0, 0, 0, 0));
  base.SeekFrom(2);
  ASSERT_TRUE(base.LoadMessage());
  base.GetWrittenDate(dt);
  EXPECT_EQ(dt, DateOf(1999, 12, 31, 23, 59, 59));
}

// ---- attributes and the FLAGS line ----

TEST_P(FidoMsgBaseTest, EachAttributeHasItsHeaderBitAndFlagsWord) {
  // The header bit decides whether an attribute is set, and the word is its name in the FLAGS
  // line. Some attributes have no word, and setting them must leave the text alone. Bit 0x0400
  // belongs to no row.
  struct Row {
    uint32_t attribute;
    uint16_t headerBit;
    const char* word;
  };
  const std::vector<Row> rows = {
      {PrivateAttr, 0x0001, "PVT"},      {CrashAttr, 0x0002, "CRA"},
      {ReceivedAttr, 0x0004, "RCV"},     {SentAttr, 0x0008, "SNT"},
      {FileAttachedAttr, 0x0010, "FIL"}, {InTransitAttr, 0x0020, ""},
      {OrphanAttr, 0x0040, ""},          {KillSentAttr, 0x0080, "K/S"},
      {LocalAttr, 0x0100, ""},           {HoldAttr, 0x0200, "HLD"},
      {FileRequestAttr, 0x0800, "FRQ"},  {ReceiptRequestAttr, 0x1000, "RRQ"},
      {IsReceiptAttr, 0x2000, ""},       {AuditRequestAttr, 0x4000, ""},
      {UpdateRequestAttr, 0x8000, ""},
  };
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attribute);
    ASSERT_TRUE(base.NewMessage());
    base.SetAttribute(row.attribute, true);
    EXPECT_TRUE(base.TestAttribute(row.attribute));
    const std::string line = *row.word ? std::string(
                                             "\x01"
                                             "FLAGS ") +
                                             row.word + "\r"
                                       : "";
    EXPECT_EQ(TextOf(base), line);
    // The save comes before the attribute is cleared. Clearing then changes the loaded copy alone,
    // and as it is released without another save, the file read below still has the bit and the
    // line.
    ASSERT_TRUE(base.SaveMessage());
    base.SetAttribute(row.attribute, false);
    EXPECT_FALSE(base.TestAttribute(row.attribute));
    EXPECT_EQ(base.Header.Attributes, 0);
    EXPECT_EQ(TextOf(base), "");
    ASSERT_TRUE(base.ReleaseMessage());
    std::string bytes = ReadFileBytes(AreaFile(std::to_string(base.CurrentNumber()) + ".msg"));
    EXPECT_EQ(GetLe(bytes, 186, 2), row.headerBit);
    EXPECT_EQ(bytes.substr(190), line + '\0');
  }
}

TEST_P(FidoMsgBaseTest, FlagsWordsKeepTheirOrderAndTheLineGoesWithTheLastWord) {
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  ASSERT_TRUE(base.NewMessage());
  PutText(base, "\x01MSGID: 2:5020/1 abcd\rBody\r");
  base.SetAttribute(PrivateAttr, true);
  base.SetAttribute(CrashAttr, true);
  base.SetAttribute(HoldAttr, true);
  // Words are added in the order in which the attributes are set, and the FLAGS line itself goes
  // behind the leading control lines, before the body.
  EXPECT_EQ(TextOf(base),
            "\x01MSGID: 2:5020/1 abcd\r\x01"
            "FLAGS PVT CRA HLD\rBody\r");
  base.SetAttribute(CrashAttr, false);
  EXPECT_EQ(TextOf(base),
            "\x01MSGID: 2:5020/1 abcd\r\x01"
            "FLAGS PVT HLD\rBody\r");
  base.SetAttribute(PrivateAttr, false);
  base.SetAttribute(HoldAttr, false);
  EXPECT_EQ(TextOf(base), "\x01MSGID: 2:5020/1 abcd\rBody\r");
  EXPECT_EQ(base.Header.Attributes, 0);
}

TEST_P(FidoMsgBaseTest, WordAlreadyInTheFlagsLineOnlySetsTheBit) {
  PutFile("1.MSG", MsgFileBytes({},
                                "\x01"
                                "FLAGS HLD IMM\rBody\r"));
  FidoMsgBase base;
  Open(base);
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  // The header bit is what counts; the line is not consulted.
  EXPECT_FALSE(base.TestAttribute(HoldAttr));
  // HLD is already in the line, so it is not added a second time.
  base.SetAttribute(HoldAttr, true);
  EXPECT_TRUE(base.TestAttribute(HoldAttr));
  EXPECT_EQ(TextOf(base),
            "\x01"
            "FLAGS HLD IMM\rBody\r");
  // Words of other programs stay when ours goes.
  base.SetAttribute(HoldAttr, false);
  EXPECT_EQ(TextOf(base),
            "\x01"
            "FLAGS IMM\rBody\r");
}

TEST_P(FidoMsgBaseTest, HeaderBit400IsNeverTouchedAndUnknownFlagsDoNothing) {
  MsgFileFields f;
  f.Attributes = 0x0400;
  PutFile("1.MSG", MsgFileBytes(f, "Body\r"));
  FidoMsgBase base;
  Open(base);
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  // The loop tests the fifteen attribute values from 1 to 16384. None may answer to the header bit
  // 0x0400, although it is set.
  for (uint32_t bit = 1; bit <= 16384; bit <<= 1) EXPECT_FALSE(base.TestAttribute(bit)) << bit;
  base.SetAttribute(FileRequestAttr, true);
  // 0x0400 stays and FileRequest adds 0x0800, which makes 0x0C00. The text has no leading control
  // line here, and the FLAGS line ends up behind the body.
  EXPECT_EQ(base.Header.Attributes, 0x0C00);
  EXPECT_EQ(TextOf(base),
            "Body\r\x01"
            "FLAGS FRQ\r");
  for (uint32_t bit = 1; bit <= 16384; bit <<= 1) base.SetAttribute(bit, false);
  EXPECT_EQ(base.Header.Attributes, 0x0400);
  // These are no single known attributes: 0 has no bit, 3 has two, and the others lie above 16384.
  // With all header bits set, a wrongly cleared one would show.
  for (uint32_t value : {0u, 3u, 32768u, 65536u, 0xFFFFFFFFu}) {
    base.Header.Attributes = 0xFFFF;
    EXPECT_FALSE(base.TestAttribute(value)) << value;
    base.SetAttribute(value, false);
    EXPECT_EQ(base.Header.Attributes, 0xFFFF) << value;
  }
  EXPECT_EQ(TextOf(base), "Body\r");
}

TEST_P(FidoMsgBaseTest, LongFlagsLineOfAnotherProgramIsEditedWhole) {
  // The hundred words take 390 bytes, so the whole line with its control byte and return has 397,
  // more than a buffer of 255 bytes could hold.
  std::string words;
  for (int i = 0; i < 100; ++i) words += " X" + std::to_string(i);
  const std::string text =
      "\x01"
      "FLAGS" +
      words + "\rBody\r";
  PutFile("1.MSG", MsgFileBytes({}, text));
  FidoMsgBase base;
  Open(base);
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  base.SetAttribute(PrivateAttr, true);
  EXPECT_EQ(TextOf(base),
            "\x01"
            "FLAGS" +
                words + " PVT\rBody\r");
}

// ---- lastread ----

TEST_P(FidoMsgBaseTest, LastReadEntriesAreSixteenBitsPerUser) {
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  // A folder without a lastread file counts as nothing read yet, not as an error.
  EXPECT_EQ(base.LastReadFor(0), 0);
  base.StoreLastRead(0, 12);
  EXPECT_EQ(ReadFileBytes(AreaFile("lastread")), std::string("\x0C\x00", 2));
  EXPECT_EQ(ListFolder(Area()), std::vector<std::string>{"lastread"});

  PutFile("lastread", std::string("\x01\x00\xFF\xFF\x34\x12", 6));
  EXPECT_EQ(base.LastReadFor(0), 1);
  EXPECT_EQ(base.LastReadFor(1), 65535);
  EXPECT_EQ(base.LastReadFor(2), 0x1234);
  EXPECT_EQ(base.LastReadFor(3), 0);
  // User n has two bytes, low byte first, at offset 2n. User 5 starts at 10 while the file ends at
  // 6, so the entries of users 3 and 4 are filled with zeros and the file grows to 12 bytes.
  base.StoreLastRead(5, 0xBEEF);
  EXPECT_EQ(ReadFileBytes(AreaFile("lastread")),
            std::string("\x01\x00\xFF\xFF\x34\x12\x00\x00\x00\x00\xEF\xBE", 12));
  EXPECT_EQ(base.LastReadFor(3), 0);
  EXPECT_EQ(base.LastReadFor(5), 0xBEEF);
  // An entry inside the file is changed in place; its neighbours keep their bytes.
  base.StoreLastRead(1, 7);
  EXPECT_EQ(ReadFileBytes(AreaFile("lastread")),
            std::string("\x01\x00\x07\x00\x34\x12\x00\x00\x00\x00\xEF\xBE", 12));
}

TEST_P(FidoMsgBaseTest, LastReadOfOddOrNegativeUsersTouchesNothing) {
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  PutFile("lastread", std::string("\x05\x00\x06\x00\x07", 5));
  EXPECT_EQ(base.LastReadFor(2), 0);  // half an entry
  EXPECT_EQ(base.LastReadFor(-1), 0);
  // Twice this user number does not fit into 32 bits, so the offset must be refused rather than
  // wrapped.
  EXPECT_EQ(base.LastReadFor(INT32_MAX), 0);
  base.StoreLastRead(-1, 9);
  base.StoreLastRead(INT32_MAX, 9);
  EXPECT_EQ(ReadFileBytes(AreaFile("lastread")), std::string("\x05\x00\x06\x00\x07", 5));
  // User 2 starts at offset 4, where a single byte stood. Storing replaces that byte and completes
  // the entry, so the file has 6 bytes.
  base.StoreLastRead(2, 0x0102);
  EXPECT_EQ(ReadFileBytes(AreaFile("lastread")), std::string("\x05\x00\x06\x00\x02\x01", 6));
}

// ---- write failures through a wrapped file layer ----

// Forwards to a real disk stream but fails the chosen operation the way a
// full disk or a failing device would: the first failure stays in Status.
struct FaultPlan {
  // Writes are counted from 1, so 0 makes no write fail.
  int failWriteNumber = 0;  // 1 = the first write of a stream
  bool failTruncate = false;
  bool failFlush = false;
  bool refuseCreate = false;
  bool refuseReadWrite = false;
};

// Keeps a Status of its own beside that of the inner stream, since callers read it as a plain
// field and an injected error never reaches the inner stream. Name and Mode are copied for the
// same reason.
class FaultyStream : public DataStream {
 public:
  FaultyStream(std::unique_ptr<DataStream> inner, const FaultPlan& plan)
      : inner_(std::move(inner)), plan_(plan) {
    Name = inner_->Name;
    Mode = inner_->Mode;
    Status = inner_->Status;
  }
  void Read(void* buffer, uint32_t count) override {
    inner_->Read(buffer, count);
    Take();
  }
  void Write(const void* buffer, uint32_t count) override {
    if (Status != StreamOk) return;
    // Half of the bytes are passed on before the error is set, as on a disk that fills up in the
    // middle of a write. The count goes on after ClearError, so with number 1 a repeated save on
    // the same stream succeeds.
    if (++writes_ == plan_.failWriteNumber) {
      inner_->Write(buffer, count / 2);
      Status = StreamShortWrite;
      return;
    }
    inner_->Write(buffer, count);
    Take();
  }
  void Seek(int32_t position) override {
    if (Status == StreamOk) inner_->Seek(position);
    Take();
  }
  // With an error pending, position and size are -1 and the inner stream is not asked.
  int32_t Position() override { return Status == StreamOk ? inner_->Position() : -1; }
  int32_t Size() override { return Status == StreamOk ? inner_->Size() : -1; }
  void Flush() override {
    if (plan_.failFlush) Status = StreamSystemError;
    Take();
  }
  void Truncate() override {
    if (plan_.failTruncate) Status = StreamSystemError;
    if (Status == StreamOk) inner_->Truncate();
    Take();
  }
  void ClearError() override {
    inner_->ClearError();
    Status = StreamOk;
  }

 private:
  // Takes over an inner error if none is pending, so an earlier error is not replaced by a later
  // one or cleared by a success.
  void Take() {
    if (Status == StreamOk) Status = inner_->Status;
  }
  std::unique_ptr<DataStream> inner_;
  // A reference, not a copy: the plan has to outlive the operations on the stream.
  const FaultPlan& plan_;
  int writes_ = 0;
};

// Puts failing streams in place for as long as the object lives. The tests create it after the
// area has been opened or made, so that the faults hit the message files and not the preparation.
class FaultyFileLayer {
 public:
  explicit FaultyFileLayer(const FaultPlan& plan) {
    FileFactories real = InstalledFileFactories();
    FileFactories faulty = real;
    // The real factories are captured by value, because after the installation below a look at the
    // installed ones would find this function again. The plan is captured by reference and must
    // outlive the layer.
    faulty.OpenFileStream = [real, &plan](const std::string& name,
                                          uint32_t mode) -> std::unique_ptr<DataStream> {
      // The low byte of the mode tells how the file is opened, and the higher bits are masked off
      // for the comparison.
      uint32_t kind = mode & 0xFF;
      if ((plan.refuseCreate && (kind == ModeCreateNew || kind == ModeCreate)) ||
          (plan.refuseReadWrite && kind == ModeReadWrite)) {
        // A refusal is answered with a stream object under the requested name, not with a null
        // pointer.
        std::unique_ptr<DataStream> refused = real.OpenFileStream("", ModeRead);
        refused->Name = name;
        return refused;
      }
      std::unique_ptr<DataStream> inner = real.OpenFileStream(name, mode);
      if (inner == nullptr) return inner;
      return std::make_unique<FaultyStream>(std::move(inner), plan);
    };
    // The factories that were installed before are returned here, and the destructor puts them
    // back even when an assertion ends the test early.
    saved_ = InstallFileFactories(faulty);
  }
  ~FaultyFileLayer() { InstallFileFactories(saved_); }

 private:
  FileFactories saved_;
};

TEST_P(FidoMsgBaseTest, SaveMessageReportsEveryFailedWrite) {
  struct Case {
    const char* label;
    FaultPlan plan;
  };
  // Writes of a save: the header, the text in steps of 1024 bytes (three
  // for 2500 bytes), then the terminating zero byte.
  std::vector<Case> cases = {
      {"header write", {.failWriteNumber = 1}},   {"first text step", {.failWriteNumber = 2}},
      {"last text step", {.failWriteNumber = 4}}, {"terminating zero", {.failWriteNumber = 5}},
      {"truncate", {.failTruncate = true}},       {"flush", {.failFlush = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::LayerFolder dir(GetParam());
    FidoMsgBase base;
    ASSERT_TRUE(base.CreateArea(dir.path()));
    // Each case has its own folder, base and layer, so no write count or leftover file passes from
    // one case to the next.
    FaultyFileLayer layer(c.plan);
    ASSERT_TRUE(base.NewMessage());
    PutText(base, std::string(2500, 'T'));
    EXPECT_FALSE(base.SaveMessage());
    // Whichever step fails, no file may appear under the message's own name, not even a partial
    // one. The base is still holding the message at this point.
    EXPECT_FALSE(PathExists(dir / "1.msg"));
  }
  // The same layer without a fault stores the message.
  test::LayerFolder dir(GetParam());
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(dir.path()));
  FaultPlan none;
  FaultyFileLayer layer(none);
  ASSERT_TRUE(base.NewMessage());
  PutText(base, std::string(2500, 'T'));
  EXPECT_TRUE(base.SaveMessage());
  ASSERT_TRUE(base.ReleaseMessage());
  EXPECT_EQ(ReadFileBytes(dir / "1.msg").size(), 190u + 2500 + 1);
}

// The memory file system's file-size limit refuses the writes past it as a
// full disk would; the disk's own limit is set in a child process, so that
// case is in fido_msg_base_limit_posix_test.cc.
class FidoMsgBaseSizeLimitTest : public ::testing::Test {
 protected:
  // The current factories are saved before the memory layer replaces them. The destructor body
  // puts them back before the members are destroyed, so the installed layer never refers to a
  // memory file system that is gone.
  FidoMsgBaseSizeLimitTest() : saved_(InstalledFileFactories()) { InstallMemoryFileLayer(files_); }
  ~FidoMsgBaseSizeLimitTest() override { InstallFileFactories(saved_); }

  MemoryFileSystem files_{4096};
  FileFactories saved_;
};

TEST_F(FidoMsgBaseSizeLimitTest, SaveMessageFailsWhenTheFileSystemRefusesTheWrite) {
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea("/tmp/net"));
  ASSERT_TRUE(base.NewMessage());
  // 10000 bytes of text are well above the limit of 4096, so the write has to be refused partway
  // through the save.
  PutText(base, std::string(10000, 'T'));
  EXPECT_FALSE(base.SaveMessage());
  // Releasing after the failed save must not leave a message behind: the folder stays empty and
  // the number is not counted.
  base.ReleaseMessage();
  EXPECT_EQ(base.MessageCount(), 0);
  EXPECT_TRUE(ListFolder("/tmp/net").empty());
}

TEST_P(FidoMsgBaseTest, SaveAfterAFailedSaveStartsClean) {
  FaultPlan plan{.failWriteNumber = 1};
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  FaultyFileLayer layer(plan);
  ASSERT_TRUE(base.NewMessage());
  PutText(base, "retry");
  EXPECT_FALSE(base.SaveMessage());
  // The fault hits the first write of a stream. The second save succeeds because the same stream
  // is used again with its error cleared; a new stream would fail once more. The file must then
  // hold the text once, without remains of the first attempt.
  EXPECT_TRUE(base.SaveMessage());
  ASSERT_TRUE(base.ReleaseMessage());
  EXPECT_EQ(ReadFileBytes(AreaFile("1.msg")).substr(190), std::string("retry") + '\0');
}

TEST_P(FidoMsgBaseTest, SaveHeaderReportsAFailedWrite) {
  PutFile("1.MSG", MsgFileBytes({}, "Body\r"));
  FaultPlan plan{.failWriteNumber = 1};
  FidoMsgBase base;
  Open(base);
  FaultyFileLayer layer(plan);
  base.SeekFrom(1);
  // Loading only reads, so the failing first write is the one made by SaveHeader below.
  ASSERT_TRUE(base.LoadHeader());
  base.SetAttribute(SentAttr, true);
  EXPECT_FALSE(base.SaveHeader());
  EXPECT_TRUE(base.SaveHeader());
  ASSERT_TRUE(base.ReleaseMessage());
  // The attribute word at offset 186 holds just the Sent bit, 0x0008, so the retry wrote the
  // complete header.
  EXPECT_EQ(GetLe(ReadFileBytes(AreaFile("1.MSG")), 186, 2), 0x0008u);
}

TEST_P(FidoMsgBaseTest, SavesWithoutAMessageFail) {
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  EXPECT_FALSE(base.SaveMessage());
  EXPECT_FALSE(base.SaveHeader());
}

TEST_P(FidoMsgBaseTest, FailedCreationIsReportedAndEntersNoNumber) {
  PutFile("4.MSG", MsgFileBytes({}, ""));
  FaultPlan plan{.refuseCreate = true};
  FidoMsgBase base;
  Open(base);
  FaultyFileLayer layer(plan);
  EXPECT_FALSE(base.NewMessage());
  // The same status as for a folder whose numbers are used up. Number 5 is entered nowhere, so it
  // is neither present nor the new highest.
  EXPECT_EQ(base.Status, 0x1004);
  EXPECT_EQ(base.Text, nullptr);
  EXPECT_EQ(base.MessageCount(), 1);
  EXPECT_EQ(base.HighestNumber(), 4);
  EXPECT_FALSE(base.MessageExists(5));
}

TEST_P(FidoMsgBaseTest, MessageThatCannotBeOpenedForWritingIsNotLoaded) {
  // A read-only file is opened for reading and writing by every load.
  PutFile("1.MSG", MsgFileBytes({}, "Body\r"));
  FaultPlan plan{.refuseReadWrite = true};
  FidoMsgBase base;
  Open(base);
  FaultyFileLayer layer(plan);
  base.SeekFrom(1);
  EXPECT_FALSE(base.LoadMessage());
  EXPECT_EQ(base.Status, 0x1002);
  EXPECT_FALSE(base.LoadHeader());
  EXPECT_EQ(base.Status, 0x1002);
}

// Runs each TEST_P case of the fixture once per file layer. The size-limit test above has its own
// fixture and runs once, on the memory file system.
INSTANTIATE_TEST_SUITE_P(BothFileSystems, FidoMsgBaseTest,
                         ::testing::Values(FileLayerKind::Disk, FileLayerKind::Memory),
                         test::FileLayerName);

}  // namespace
}  // namespace qf
