/*
 * Stores test messages in a mail area and reads an area back for comparison. AddMail opens or
 * creates the area and saves the messages one by one, stopping at the first failure.
 * ReadStoredMail walks an area from number 1 and notes messages that do not load while it goes on.
 * Both install the file layer before they touch an area. SameMail then judges whether a stored and
 * a read message agree.
 */
#include "support/mail_check.h"

#include "io/factories.h"
#include "msgbase/area_id.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

std::string PathOf(const std::string& areaId) {
  AreaKind kind;
  std::string path;
  ParseAreaId(areaId, kind, path);
  return path;
}

}  // namespace

void UsePlatformFileLayer() {
  // The initialiser of the static runs on the first call only, so each function that needs the
  // layer can call this freely.
  static const bool installed = [] {
    InstallPlatformFileLayer();
    return true;
  }();
  (void)installed;
}

bool AddMail(const std::string& areaId, const std::vector<StoredMail>& mail, std::string& problem) {
  UsePlatformFileLayer();
  MessageBasePtr area;
  if (!OpenOrCreateAreaById(area, areaId)) {
    problem = areaId + " does not open, status " + std::to_string(OpenStatus);
    return false;
  }
  for (const StoredMail& m : mail) {
    area->SetMailKind(NetmailKind);
    if (!area->NewMessage()) {
      problem = "no new message in " + areaId;
      return false;
    }
    // Addresses and dates are the same for every message: StoredMail has no fields for them, and
    // ReadStoredMail does not fetch them.
    area->SetBothAddresses({2, 5020, 1, 0}, {2, 5020, 2, 0}, false);
    area->SetFromName(m.From);
    area->SetToName(m.To);
    area->SetSubject(m.Subject);
    area->SetWrittenDate({10, 20, 30, 0, 5, 3, 2024});
    area->SetArrivedDate({10, 21, 0, 0, 5, 3, 2024});
    DataStream* text = area->TextStream();
    text->Seek(0);
    text->Write(m.Text.data(), static_cast<uint32_t>(m.Text.size()));
    // Cuts off whatever the stream held beyond the new text, so it ends after exactly
    // m.Text.size() bytes.
    text->Truncate();
    if (!area->SaveMessage()) {
      problem = "message " + Describe(m) + " not saved in " + areaId;
      return false;
    }
    area->ReleaseMessage();
  }
  CloseAreaById(area);
  return true;
}

bool ReadStoredMail(const std::string& areaId, std::vector<StoredMail>& mail,
                    std::string& problem) {
  UsePlatformFileLayer();
  mail.clear();
  problem.clear();
  MessageBasePtr area;
  if (!MakeAreaObject(area, areaId)) {
    problem = "no area object for " + areaId + "\n";
    return false;
  }
  // Asked before opening, so that a missing area gives an empty list and true, while a failed open
  // below is a real problem.
  if (!area->AreaExists(PathOf(areaId))) return true;
  if (!area->OpenArea(PathOf(areaId))) {
    problem = areaId + " is there but does not open, status " + std::to_string(area->Status) + "\n";
    return false;
  }
  area->SeekFrom(1);
  while (area->IsPositioned()) {
    if (!area->LoadMessage()) {
      problem += "message " + std::to_string(area->CurrentNumber()) + " of " + areaId +
                 " does not load, status " + std::to_string(area->Status) + "\n";
      area->ReleaseMessage();
      // The failure path must step on too, or the loop would meet the same message for ever.
      area->StepForward();
      continue;
    }
    StoredMail m;
    m.Number = area->CurrentNumber();
    m.From = area->GetFromName();
    m.To = area->GetToName();
    m.Subject = area->GetSubject();
    DataStream* text = area->TextStream();
    const int32_t size = text->Size();
    m.Text.resize(size > 0 ? static_cast<size_t>(size) : 0);
    text->Seek(0);
    if (!m.Text.empty()) text->Read(m.Text.data(), static_cast<uint32_t>(m.Text.size()));
    area->ReleaseMessage();
    mail.push_back(m);
    area->StepForward();
  }
  const int32_t count = area->MessageCount();
  CloseAreaById(area);
  // Compared only when every message loaded. With 3 messages of which one fails, mail holds 2, and
  // the mismatch would only repeat the failure already noted.
  if (problem.empty() && count != static_cast<int32_t>(mail.size())) {
    problem = areaId + " counts " + std::to_string(count) + " messages, the walk found " +
              std::to_string(mail.size()) + "\n";
  }
  return problem.empty();
}

std::string BodyOf(const std::string& text) {
  std::string body;
  for (const std::string& line : LinesOf(text)) {
    // An empty line is text and stays as a bare CR: the lines "\x01PID x", "" and "Hi" give
    // "\rHi\r".
    if (line.empty() || line[0] != '\x01') body += line + '\r';
  }
  return body;
}

std::string MsgIdOf(const std::string& text) {
  for (const std::string& line : LinesOf(text)) {
    if (line.rfind("\x01MSGID:", 0) == 0) return line;
  }
  return "";
}

// Number is not compared, so a message still matches after it was renumbered. Two messages without
// a MSGID line agree on that point, as both give "".
bool SameMail(const StoredMail& a, const StoredMail& b) {
  return a.From == b.From && a.To == b.To && a.Subject == b.Subject &&
         MsgIdOf(a.Text) == MsgIdOf(b.Text) && BodyOf(a.Text) == BodyOf(b.Text);
}

std::string Describe(const StoredMail& m) {
  return "#" + std::to_string(m.Number) + " `" + m.From + "` -> `" + m.To + "` `" + m.Subject + "`";
}

}  // namespace qf::test
