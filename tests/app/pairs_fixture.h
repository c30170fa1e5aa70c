// Netmail of any of the three formats written and read back through the
// library, for the end-to-end runs of the mover between formats: what a
// message is (names, subject, 4D addresses, dates, attributes, text), how a
// test stores it in an area, and how it compares with what a run left.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/mover_fixture.h"
#include "fido/address.h"
#include "fido/datetime.h"
#include "io/factories.h"
#include "msgbase/area_id.h"
#include "msgbase/message_base.h"
#include "support/msg_date.h"
#include "support/test_util.h"

namespace qf::test {

// The attributes every one of the three formats stores.
inline constexpr uint32_t CommonAttributes[] = {
    PrivateAttr,     CrashAttr,          InTransitAttr,   OrphanAttr, KillSentAttr,
    LocalAttr,       HoldAttr,           ReceivedAttr,    SentAttr,   FileAttachedAttr,
    FileRequestAttr, ReceiptRequestAttr, AuditRequestAttr};

inline uint32_t AllCommonAttributes() {
  uint32_t all = 0;
  for (uint32_t bit : CommonAttributes) all |= bit;
  return all;
}

inline std::string DateImage(const MsgDateTime& dt) {
  char text[40];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", dt.Year, dt.Month, dt.Day, dt.Hour,
           dt.Minute, dt.Second);
  return text;
}

// One netmail message. Dates carry even seconds: *.MSG and Squish keep DOS
// stamps, which count seconds in twos.
struct Mail {
  std::string From = "Joe Sender";
  std::string To = "Sysop";
  std::string Subject = "Hello";
  FidoAddress Orig{2, 5020, 1, 0};
  FidoAddress Dest{2, 5020, 2, 0};
  MsgDateTime Written = DateOf(2024, 3, 5, 10, 20, 30);
  MsgDateTime Arrived = DateOf(2024, 3, 5, 10, 22, 14);
  uint32_t Attributes = 0;  // interface values
  std::string Text = "Hello there.\r";
  int32_t Number = 0;  // as loaded
};

inline std::string Describe(const Mail& m) {
  return "#" + std::to_string(m.Number) + " `" + m.From + "` -> `" + m.To + "` `" + m.Subject + "`";
}

// Whether the console output holds the line.
inline bool Shows(const RunResult& r, const std::string& line) {
  return r.output.find(line + "\n") != std::string::npos ||
         r.output.find(line + "\r\n") != std::string::npos;
}

// Netmail to the given names, subjects "number <serial>" and MSGID serials
// counting from firstSerial.
inline std::vector<Mail> Batch(const std::vector<std::string>& names, int firstSerial) {
  std::vector<Mail> mail;
  for (size_t i = 0; i < names.size(); ++i) {
    Mail m;
    const int serial = firstSerial + static_cast<int>(i);
    m.To = names[i];
    m.Subject = "number " + std::to_string(serial);
    char id[9];
    snprintf(id, sizeof id, "%08x", serial);
    m.Text =
        std::string("\x01MSGID: 2:5020/1 ") + id + "\rMessage " + std::to_string(serial) + ".\r";
    mail.push_back(m);
  }
  return mail;
}

// The control lines that address the message: the formats keep these their
// own way (JAM in subfields, rebuilt on load), so tests compare the addresses
// themselves instead.
inline bool IsAddressingLine(const std::string& line) {
  for (const char* prefix : {"\x01INTL ",
                             "\x01"
                             "FMPT ",
                             "\x01TOPT "}) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The leading control lines except the addressing ones, in text order.
inline std::vector<std::string> KludgesOf(const std::string& text) {
  std::vector<std::string> kludges;
  for (const std::string& line : LinesOf(text)) {
    if (line.empty() || line[0] != SOH) break;
    if (!IsAddressingLine(line)) kludges.push_back(line);
  }
  return kludges;
}

// Everything behind the leading control lines (trailing Via lines included).
inline std::string BodyOf(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && text[at] == SOH) {
    size_t end = text.find('\r', at);
    if (end == std::string::npos) return std::string();
    at = end + 1;
  }
  return text.substr(at);
}

inline std::string MsgIdSerialOf(const std::string& text) {
  for (const std::string& line : LinesOf(text)) {
    if (line.rfind("\x01MSGID: ", 0) == 0)
      return line.substr(line.size() >= 8 ? line.size() - 8 : 0);
  }
  return std::string();
}

inline std::string AreaIdOf(char format, const std::string& path) {
  return std::string(1, format) + path;
}

// Saves the messages at the end of the area (made when missing) as the
// mover's transfer does: addresses, names, dates and attributes through the
// interface, then the text over the lines the address setters wrote.
inline ::testing::AssertionResult AddMail(const std::string& areaId,
                                          const std::vector<Mail>& mail) {
  InstallPlatformFileLayer();
  MessageBasePtr area;
  if (!OpenOrCreateAreaById(area, areaId)) {
    DisposeArea(area);
    return ::testing::AssertionFailure()
           << "cannot open or create " << areaId << ", status " << OpenStatus;
  }
  area->SetMailKind(NetmailKind);
  for (const Mail& m : mail) {
    if (!area->NewMessage()) {
      return ::testing::AssertionFailure()
             << "NewMessage failed in " << areaId << ", status " << area->Status;
    }
    // A MSGID line to keep, so that the address setters draw no fresh serial
    // (which waits for the clock): the text below replaces it anyway.
    area->PutControlLine("\x01MSGID:", "\x01MSGID: 0:0/0 00000000");
    area->SetBothAddresses(m.Orig, m.Dest, false);
    area->SetFromName(m.From);
    area->SetToName(m.To);
    area->SetSubject(m.Subject);
    area->SetWrittenDate(m.Written);
    area->SetArrivedDate(m.Arrived);
    for (uint32_t bit = 1; bit <= UpdateRequestAttr; bit <<= 1) {
      area->SetAttribute(bit, (m.Attributes & bit) != 0);
    }
    DataStream* text = area->TextStream();
    text->Seek(0);
    text->Write(m.Text.data(), static_cast<uint32_t>(m.Text.size()));
    text->Truncate();
    const bool saved = area->SaveMessage();
    area->ReleaseMessage();
    if (!saved) {
      return ::testing::AssertionFailure()
             << "cannot save " << Describe(m) << " in " << areaId << ", status " << area->Status;
    }
  }
  CloseAreaById(area);
  return ::testing::AssertionSuccess();
}

// Every message of the area in number order; an area that does not open, a
// message that does not load, or a count that disagrees with the walk fails
// the test.
inline std::vector<Mail> LoadMail(const std::string& areaId) {
  InstallPlatformFileLayer();
  std::vector<Mail> mail;
  MessageBasePtr area;
  if (!OpenAreaById(area, areaId)) {
    ADD_FAILURE() << "cannot open " << areaId << ", status " << OpenStatus;
    return mail;
  }
  area->SetMailKind(NetmailKind);
  for (area->SeekFrom(1); area->IsPositioned(); area->StepForward()) {
    if (!area->LoadMessage()) {
      ADD_FAILURE() << "cannot load message " << area->CurrentNumber() << " of " << areaId
                    << ", status " << area->Status;
      break;
    }
    Mail m;
    m.Number = area->CurrentNumber();
    m.From = area->GetFromName();
    m.To = area->GetToName();
    m.Subject = area->GetSubject();
    ClearAddress(m.Orig);
    ClearAddress(m.Dest);
    area->GetBothAddresses(m.Orig, m.Dest);
    area->GetWrittenDate(m.Written);
    area->GetArrivedDate(m.Arrived);
    m.Attributes = 0;
    for (uint32_t bit = 1; bit <= UpdateRequestAttr; bit <<= 1) {
      if (area->TestAttribute(bit)) m.Attributes |= bit;
    }
    DataStream* text = area->TextStream();
    m.Text.assign(static_cast<size_t>(std::max<int32_t>(text->Size(), 0)), '\0');
    text->Seek(0);
    text->Read(m.Text.data(), static_cast<uint32_t>(m.Text.size()));
    area->ReleaseMessage();
    mail.push_back(m);
  }
  EXPECT_EQ(area->MessageCount(), static_cast<int32_t>(mail.size())) << areaId;
  CloseAreaById(area);
  return mail;
}

// The subjects of an area's messages, in order (a short picture of where
// every message went).
inline std::vector<std::string> SubjectsOf(const std::vector<Mail>& mail) {
  std::vector<std::string> subjects;
  for (const Mail& m : mail) subjects.push_back(m.Subject);
  return subjects;
}

// Whether two messages are the same netmail: names, subject, both 4D
// addresses, both dates, attributes, the control lines (addressing lines
// apart, compared through the addresses) and the body.
inline void ExpectSameMail(const Mail& got, const Mail& want) {
  SCOPED_TRACE(Describe(want));
  EXPECT_EQ(got.From, want.From);
  EXPECT_EQ(got.To, want.To);
  EXPECT_EQ(got.Subject, want.Subject);
  EXPECT_EQ(FormatAddress4D(got.Orig), FormatAddress4D(want.Orig));
  EXPECT_EQ(FormatAddress4D(got.Dest), FormatAddress4D(want.Dest));
  EXPECT_EQ(DateImage(got.Written), DateImage(want.Written));
  EXPECT_EQ(DateImage(got.Arrived), DateImage(want.Arrived));
  EXPECT_EQ(got.Attributes, want.Attributes);
  EXPECT_EQ(KludgesOf(got.Text), KludgesOf(want.Text));
  EXPECT_EQ(BodyOf(got.Text), BodyOf(want.Text));
}

// The dates as *.MSG and Squish keep them: DOS stamps count seconds in twos.
inline Mail WithDosStamps(Mail m) {
  m.Written.Second = static_cast<uint16_t>(m.Written.Second & ~1);
  m.Arrived.Second = static_cast<uint16_t>(m.Arrived.Second & ~1);
  return m;
}

inline void ExpectSameMailList(const std::vector<Mail>& got, const std::vector<Mail>& want) {
  ASSERT_EQ(SubjectsOf(got), SubjectsOf(want));
  for (size_t i = 0; i < want.size(); ++i) ExpectSameMail(got[i], want[i]);
}

}  // namespace qf::test
