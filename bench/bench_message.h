// The body of every benchmark message: an ordinary netmail of some length,
// so that both benchmarks time the same kind of mail.
#pragma once

#include <cstdlib>
#include <string>

#include "msgbase/message_base.h"

namespace qf::bench {

// Fills in the names, subject and text of the new message n (its addresses
// and control lines are the caller's), saves and releases it; ends the
// program when the save fails.
inline void FinishOrdinaryMessage(MessageBase& area, int n, const std::string& toName) {
  area.SetFromName("Ivan Petrov");
  area.SetToName(toName);
  area.SetSubject("Message number " + std::to_string(n));
  area.SetAttribute(PrivateAttr, true);
  area.WriteLine("Hello,");
  area.WriteLine("");
  for (int line = 0; line < 12; ++line) {
    area.WriteLine("This is line " + std::to_string(line) +
                   " of an ordinary netmail message of some length.");
  }
  area.WriteLine("\x01Via 2:5020/1 @20240305.102500 Tosser 2.0");
  if (!area.SaveMessage()) std::exit(1);
  area.ReleaseMessage();
}

}  // namespace qf::bench
