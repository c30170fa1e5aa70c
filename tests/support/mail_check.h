// Writing and reading back netmail of any format through the real file
// layer, for tests that must judge what a run left in its areas: whether an
// area opens, whether each of its messages loads, and which messages it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qf::test {

struct StoredMail {
  int32_t Number = 0;
  std::string From;
  std::string To;
  std::string Subject;
  std::string Text;  // CR-separated lines, control lines starting with SOH
};

// Installs the platform's file layer in the test process (once).
void UsePlatformFileLayer();

// Saves each message as new netmail at the end of the area (an AreaId with
// its format letter), creating the area when it is missing; false with a
// reason in problem.
bool AddMail(const std::string& areaId, const std::vector<StoredMail>& mail, std::string& problem);

// Every message of the area that loads, in number order. An area whose
// files are not there holds no mail; an area that is there but does not
// open, a message that does not load or a count that disagrees with the walk
// answers false with the reasons, a line each, in problem.
bool ReadStoredMail(const std::string& areaId, std::vector<StoredMail>& mail, std::string& problem);

// The text without its control lines.
std::string BodyOf(const std::string& text);
// The MSGID control line, or "".
std::string MsgIdOf(const std::string& text);
// Same names, subject, MSGID and body: the formats may store the other
// control lines their own way.
bool SameMail(const StoredMail& a, const StoredMail& b);
// "#3 `From` -> `To` `Subject`" for failure messages.
std::string Describe(const StoredMail& m);

}  // namespace qf::test
