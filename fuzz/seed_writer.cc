// Writes the seeds of the fuzz corpus: real bases written by the library
// (netmail with the usual control lines, killed messages, reused frames,
// last-read records) packed into the input layout of each target, and texts
// for the parsers. Usage: qf_fuzz_seeds CORPUSFOLDER (tests/corpus).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/msg/fido_msg_base.h"
#include "msgbase/squish/squish_base.h"

namespace {

using qf::FidoAddress;
using qf::MessageBase;
using qf::MessageBasePtr;
using qf::MsgDateTime;
using qf::fuzz::ReadScratchFile;

// One message to be written. WriteLetter copies every field into a base, and the entries in
// Letters() fill them by position, so the order of the fields matters.
struct Letter {
  std::string From;
  std::string To;
  std::string Subject;
  FidoAddress Orig;
  FidoAddress Dest;
  uint32_t Attributes;
  std::vector<std::string> ControlLines;  // without the SOH
  std::vector<std::string> Body;
};

const std::vector<Letter>& Letters() {
  static const std::vector<Letter> letters = {
      {"Sysop",
       "Ivan Petrov",
       "Re: routing test",
       {2, 5020, 1042, 0},
       {2, 5020, 2, 7},
       qf::PrivateAttr | qf::LocalAttr,
       {"PID: QF 1.07", "REPLY: 2:5020/2.7 1a2b3c4d", "FLAGS DIR IMM", "TZUTC: 0300"},
       {"Hello Ivan,", "", "the test went through.", "--- ",
        "\x01Via 2:5020/1042 @20240101.120000"}},
      {"\x8f\xa5\xe2\xe0 \x88\xa2\xa0\xad\xae\xa2",  // CP866
       "A name of thirty-five bytes exactly",
       "A subject that is seventy-one bytes long, with padding to fill it: xxxx",
       {1, 103, 705, 12},
       {3, 633, 0, 0},
       qf::CrashAttr | qf::SentAttr | qf::KillSentAttr | qf::FileAttachedAttr,
       {"CHRS: CP866 2"},
       {"One line only"}},
      {"lower case", "postmaster", "", {2, 5020, 2, 7}, {2, 5020, 1042, 0}, 0, {}, {}},
  };
  return letters;
}

// Takes one letter from NewMessage through SaveMessage to ReleaseMessage. When NewMessage refuses,
// the letter is skipped and the base simply holds one fewer. The index affects only the written
// date.
void WriteLetter(MessageBase& base, const Letter& letter, int index) {
  base.SetMailKind(qf::NetmailKind);
  if (!base.NewMessage()) return;
  base.SetBothAddresses(letter.Orig, letter.Dest, true);
  base.SetFromName(letter.From);
  base.SetToName(letter.To);
  base.SetSubject(letter.Subject);
  // The index becomes the day in March 2024, so messages made from the same letter still differ.
  // The largest base here has nine messages, indexes 0 to 8, giving days 1 to 9; an index above 30
  // would leave the month.
  MsgDateTime written{12, 34, 56, 0, static_cast<uint16_t>(1 + index), 3, 2024};
  MsgDateTime arrived{23, 59, 58, 0, 28, 2, 1999};
  base.SetWrittenDate(written);
  base.SetArrivedDate(arrived);
  // Clear bits are written as well as set ones, so an attribute the new message already carries
  // does not survive unless the letter asks for it.
  for (uint32_t bit = 1; bit <= qf::UpdateRequestAttr; bit <<= 1) {
    base.SetAttribute(bit, (letter.Attributes & bit) != 0);
  }
  for (const std::string& line : letter.ControlLines) base.AddControlLine(qf::SOH + line);
  // Moves to the end of the text before the body is written, so the lines follow what is already
  // there.
  base.SeekText(base.TextSize());
  for (const std::string& line : letter.Body) base.WriteLine(line);
  base.SaveMessage();
  base.ReleaseMessage();
}

// Kills the messages whose walking order (from 0) the predicate names.
template <typename Predicate>
void KillWhere(MessageBase& base, Predicate kill) {
  int order = 0;
  base.SeekFrom(1);
  while (base.IsPositioned()) {
    // The count goes up for every position visited, even if the header then fails to load, because
    // kill() is evaluated first. The predicate therefore sees places in the walk, not message
    // numbers.
    if (kill(order++) && base.LoadHeader()) {
      base.ReleaseMessage();
      base.KillMessage();
    }
    base.StepForward();
  }
}

// The output folder of one target. The constructor makes it with any missing parents, and the
// count feeds the total printed by main.
class SeedFolder {
 public:
  explicit SeedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
  }
  // Truncating lets a repeated run replace a seed of the same name, and binary mode keeps line
  // ends and zero bytes as they are.
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream file(folder_ / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ++count_;
  }
  // One seed per option set that matters: plain, kill-as-you-walk with
  // last-read records, headers first, a message appended after the kills,
  // and copies into each format.
  void PutBase(const std::string& name, const std::vector<std::string>& files) {
    const std::string joined = qf::fuzz::JoinInput(files);
    for (uint8_t options :
         {0, qf::fuzz::KillAsYouWalk | qf::fuzz::TouchLastRead,
          qf::fuzz::HeadersFirst | qf::fuzz::TouchLastRead,
          qf::fuzz::AppendToArea | qf::fuzz::KillAsYouWalk, 1 << qf::fuzz::CopyFormatShift,
          2 << qf::fuzz::CopyFormatShift, 3 << qf::fuzz::CopyFormatShift}) {
      // The options become one raw byte in front of the joined files, which the target reads as
      // data[0], while the name carries them in decimal. KillAsYouWalk | TouchLastRead is 1 | 2 =
      // 3, so the base "three" yields "seed-three-3"; the full set is 0, 3, 6, 9, 16, 32 and 48.
      Put("seed-" + name + "-" + std::to_string(options), static_cast<char>(options) + joined);
    }
  }
  int count() const { return count_; }

 private:
  std::filesystem::path folder_;
  int count_ = 0;
};

enum class Kills { None, Second, AllFirst };

// Letters written into a fresh base by the maker; AllFirst kills the first
// ones before the rest are written, Second kills the second one at the end.
template <typename Maker>
void WriteBase(Maker make, const std::string& path, int first, int more, Kills kills) {
  MessageBasePtr base = make();
  // Without an area no files are written, and ReadScratchFile then gives empty parts for the seed.
  if (!base->CreateArea(path)) return;
  for (int i = 0; i < first; ++i) WriteLetter(*base, Letters()[i % Letters().size()], i);
  if (kills == Kills::AllFirst) KillWhere(*base, [](int) { return true; });
  // The choice of letter starts over at the first, but the index runs on: with first = 6 and more
  // = 3, the added messages are dated 7, 8 and 9 March.
  for (int i = 0; i < more; ++i) WriteLetter(*base, Letters()[i % Letters().size()], first + i);
  if (kills == Kills::Second) KillWhere(*base, [](int order) { return order == 1; });
  // Stored after the kills, so the number comes from the base in its final state.
  base->StoreLastRead(1, base->HighestNumber());
  base->CloseArea();
}

void MsgSeeds(SeedFolder& seeds, const std::string& scratch) {
  const std::string area = scratch + "/msg";
  auto make = [] { return std::make_unique<qf::FidoMsgBase>(); };
  WriteBase(make, area, 2, 0, Kills::None);
  WriteBase(make, area + "b", 3, 0, Kills::None);
  // The parts must stand in the order msg_fuzzer.cc unpacks them: lastread, 1.msg, 2.msg. The
  // second message is taken from the other area.
  seeds.PutBase("two", {ReadScratchFile(area + "/lastread"), ReadScratchFile(area + "/1.msg"),
                        ReadScratchFile(area + "b/2.msg")});
  // The bare third letter goes into the place of 1.msg, with no bytes for lastread or 2.msg.
  seeds.PutBase("one", {"", ReadScratchFile(area + "b/3.msg"), ""});
}

void SquishSeeds(SeedFolder& seeds, const std::string& scratch) {
  auto make = [] { return std::make_unique<qf::SquishBase>(); };
  auto files = [](const std::string& base) {
    return std::vector<std::string>{ReadScratchFile(base + ".sqd"), ReadScratchFile(base + ".sqi"),
                                    ReadScratchFile(base + ".sql")};
  };
  WriteBase(make, scratch + "/three", 3, 0, Kills::Second);
  seeds.PutBase("three", files(scratch + "/three"));
  // Every message killed, then more written into frames from the free chain.
  WriteBase(make, scratch + "/reused", 6, 3, Kills::AllFirst);
  seeds.PutBase("reused", files(scratch + "/reused"));
  WriteBase(make, scratch + "/empty", 0, 0, Kills::None);
  seeds.PutBase("empty", files(scratch + "/empty"));
}

void JamSeeds(SeedFolder& seeds, const std::string& scratch) {
  auto make = [] { return std::make_unique<qf::JamBase>(); };
  auto files = [](const std::string& base) {
    return std::vector<std::string>{ReadScratchFile(base + ".jhr"), ReadScratchFile(base + ".jdx"),
                                    ReadScratchFile(base + ".jdt"), ReadScratchFile(base + ".jlr")};
  };
  WriteBase(make, scratch + "/three", 3, 0, Kills::Second);
  seeds.PutBase("three", files(scratch + "/three"));
  WriteBase(make, scratch + "/reused", 4, 2, Kills::AllFirst);
  // Four letters are killed before two more are written; the seeds are called "killed" although
  // the scratch base is "reused".
  seeds.PutBase("killed", files(scratch + "/reused"));
  WriteBase(make, scratch + "/empty", 0, 0, Kills::None);
  seeds.PutBase("empty", files(scratch + "/empty"));
}

// Texts go out without an option byte and are numbered from 1 in list order, so inserting one in
// the middle renames those after it.
void TextSeeds(SeedFolder& seeds, const std::vector<std::string>& texts) {
  int n = 0;
  for (const std::string& text : texts) seeds.Put("seed-" + std::to_string(++n), text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qf_fuzz_seeds CORPUSFOLDER\n");
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  const qf::fuzz::ScratchFolder folder;
  const std::string& scratch = folder.Path();

  SeedFolder msg(corpus / "msg");
  MsgSeeds(msg, scratch);
  SeedFolder squish(corpus / "squish");
  SquishSeeds(squish, scratch + "/sq");
  SeedFolder jam(corpus / "jam");
  JamSeeds(jam, scratch + "/jam");

  SeedFolder address(corpus / "address");
  TextSeeds(address, {"2:5020/1042.7", "5020/1042", "1042", ".7", "2:5020/1042@fidonet",
                      "32767:32767/32767.32767", "65535:65536/99999.1", "1:2/3.4.5", ":/.",
                      "@fidonet", "2:5020/1042.7 "});
  SeedFolder date(corpus / "date");
  TextSeeds(date, {"01 Jan 99  12:34:56", "28 Feb 24  23:59:58", "Mon  1 Jan 99 12:34",
                   "Tue 29 Feb 00 00:00", "01-12-99 12:34:56", "1 Jan 99 1:2:3",
                   "99 ZZZ 99  99:99:99", "   -"});
  SeedFolder config(corpus / "config");
  std::string full =
      "; comment line\nLOG quillfer.log\nNETMAIL Mnetmail\nNETMAIL Snetmail\tsquish\n"
      "NETMAIL Jjam\\netmail\nPRIORITY NOT_TOUCH TO FROM TOADDR FROMADDR\nNOT_TOUCH Postmaster\n"
      "TO Sysop, Mmail\\sysop\nFROM Spam Bot, KILL\nTOADDR 2:5020/2.7, Mmail\\point7\n"
      "FROMADDR 1:103/705, Jjam\\from ; trailing comment\nMOVE YES\n"
      "DON'T_TOUCH_LOCAL_AND_UNSENT_MAIL YES\nUSELASTREAD yes\nUSERNUMBER 1\n";
  std::string tooMany;
  for (int i = 0; i < 101; ++i) tooMany += "NOT_TOUCH Name " + std::to_string(i) + "\n";
  TextSeeds(config, {full, tooMany, "to " + std::string(300, 'x') + ", Marea\r\nUSERNUMBER -7\r\n",
                     "TO ,\nFROM\nTOADDR ,\nPRIORITY\nUSERNUMBER 99999999999\n",
                     "ADDRESS 2:5020/1\nPRIORITY TO FROM TOADDR FROMADDR NOT_TOUCH SUBJECT FILTER\n"
                     "FILTER TONAME=Sys* AND (TOLOCALAKA OR NOT TOLOCALPOINT), Mmail\\sysop\n"
                     "FILTER SUBJECT|\"a, \"\"b\" OR TEXT|spam OR KLUDGES|PID, KILL\n"
                     "FILTER FROMADDR=2:*/*.* AND FILEATTACH=FALSE, Ma | Mb | COPY\n"
                     "FILTER ((NOT (TONAME=X)), Ma\nFILTER TOADDR=2:50*0/1, Ma\n"});

  std::printf("%d seeds written\n", msg.count() + squish.count() + jam.count() + address.count() +
                                        date.count() + config.count());
  return 0;
}
