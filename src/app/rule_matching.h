// Deciding whether a routing rule applies to the loaded message.
#pragma once

#include <string>
#include <vector>

#include "app/config.h"
#include "app/scanned_header.h"
#include "log/log_file.h"

namespace qf {

struct RuleVerdict {
  bool Matched = false;                   // a rule of a list applies
  bool Kill = false;                      // the rule's destination is "KILL"
  bool Protected = false;                 // the addressee is a NOT_TOUCH name
  std::string Destination;                // the rule's destination as written
  std::vector<std::string> Destinations;  // the areas it names, each once ({"KILL"} for KILL)
  RuleMode Mode = RuleMode::AsMoveSays;
  // The matched rule's actions (rule_actions.h), in the configuration;
  // null when it has none.
  const MessageActions* Actions = nullptr;
  // Which rule matched, or which NOT_TOUCH entry protected the message: its
  // list ("TO", "FROMADDR", "NOT_TOUCH", ...), its entry number in that list
  // (from 1) and its name or address as written; for FILTER, the part of
  // the expression that decided.
  std::string RuleList;
  int RuleEntry = 0;
  std::string RuleText;
  // The text of the match's '#' log line ("Found mail to `SYSOP`"), which
  // the scan logs once it has read what the line may name of the message.
  std::string FoundText;
};

// Walks the lists in PRIORITY order and stops at the first match. Names and
// addresses may be masks (rule_masks.h). FILTER rules ask message for what
// the header does not hold, only as their tests reach it; without one they
// see an empty text and no file attached.
RuleVerdict MatchRules(const MoverConfig& config, const ScannedHeader& header,
                       FilterMessage* message = nullptr);
// The same with the names and the subject taken from texts instead of the
// header's (whose addresses and charset still count). FILTER rules see the
// header's texts, so texts must hold the same where any is consulted.
RuleVerdict MatchRules(const MoverConfig& config, const ScannedHeader& header,
                       const ScannedTexts& texts, FilterMessage* message = nullptr);

// Whether a run deletes the original of a matched message: KILL, a rule
// that moves, or MOVE YES for a rule that says neither COPY nor MOVE. A
// rule of actions alone (no area, no KILL) leaves it where it is.
bool DeletesOriginal(const RuleVerdict& verdict, const MoverConfig& config);

// The PRIORITY words in the order the walk consults them.
std::vector<std::string> PriorityWords(const MoverConfig& config);

// Whether the address meets the condition of a name rule (always, for a
// rule without one). Own addresses count with their points.
bool AddressMeets(const AddressCondition& at, const FidoAddress& address,
                  const MoverConfig& config);

// Every destination area a rule of any list names, KILL left out.
std::vector<std::string> RuleDestinations(const MoverConfig& config);

// The NETMAIL areas of a configuration, each resolved once (format and
// absolute path, upper-cased), to tell whether a destination is one of them.
class NetmailAreaSet {
 public:
  explicit NetmailAreaSet(const MoverConfig& config);
  // False for KILL and for a text that names no area.
  bool Contains(const std::string& destination) const;

 private:
  std::vector<std::string> areas_;
};

// A rule whose destination is one of the NETMAIL areas (same format, same
// resolved path) would feed its own walk: ends the run through LogFatal,
// naming the destination; so does a list that names one area twice, in two
// spellings. Called once at start-up.
void RefuseSelfRoutingRules(const MoverConfig& config, LogFile& log);

}  // namespace qf
