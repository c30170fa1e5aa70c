// The run-wide settings read from the one configuration file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/filter_expression.h"
#include "app/rule_actions.h"
#include "fido/address.h"
#include "fido/charset.h"
#include "fido/folded_text.h"
#include "log/log_file.h"

namespace qf {

inline constexpr size_t MaxListEntries = 100;
inline constexpr size_t MaxNameLength = 36;

inline constexpr size_t MaxSubjectMaskLength = 255;
// The size of the largest configuration file a run reads.
inline constexpr size_t MaxConfigurationBytes = 1024 * 1024;

// Whether a rule deletes the originals it copies: as MOVE says for the run,
// or always, or never.
enum class RuleMode : uint8_t { AsMoveSays, Copy, Move };

// Where a rule sends a message. A destination written with '|' is a list:
// its items are AreaIds, KILL alone, or the words COPY or MOVE, and the
// actions of rule_actions.h (with which KILL may stand, and no area need).
struct RuleTarget {
  std::vector<std::string> Areas;  // in the order written; {Destination} for a plain one
  RuleMode Mode = RuleMode::AsMoveSays;
  MessageActions Actions;
};

// The address a name rule is limited to ("SYSOP @ 2:5020/1.*"): a mask, or
// OWN for the ADDRESS lines and their points. None for a plain name.
struct AddressCondition {
  bool Present = false;
  bool Own = false;
  FidoAddress Address;
  uint8_t AnyParts = 0;
  std::string Text;  // as written, upper case
};

struct NameRule {
  std::string Name;         // upper case, at most 36 bytes
  std::string Destination;  // the text after the comma: an AreaId, "KILL", or a list
  RuleTarget Target;
  AddressCondition At;
  FoldedText Folded;  // the name as it is compared; Name is in the file's charset
};

struct AddressRule {
  FidoAddress Address;
  std::string Destination;
  uint8_t AnyParts = 0;  // the parts written as '*' (rule_masks.h); 0 for a plain address
  std::string Text;      // the address as written, upper case
  RuleTarget Target;
};

// A FILTER line: the expression before the first comma outside quotes,
// the destination after it, as the other rules have it.
struct FilterRule {
  FilterExpression Condition;
  std::string Destination;
  RuleTarget Target;
};

// A NOT_TOUCH entry limited to an address; NotTouchAt holds one per name.
using NotTouchCondition = AddressCondition;

struct MoverConfig {
  std::vector<std::string> NetmailAreas;
  std::vector<NameRule> ToRules;
  std::vector<NameRule> FromRules;
  std::vector<AddressRule> ToAddrRules;
  std::vector<AddressRule> FromAddrRules;
  std::vector<std::string> NotTouchNames;
  std::vector<NotTouchCondition> NotTouchAt;  // beside NotTouchNames, one each
  std::vector<NameRule> SubjectRules;         // Name holds the subject mask
  std::vector<FidoAddress> OwnAddresses;      // ADDRESS
  std::vector<FoldedText> NotTouchFolded;     // NotTouchNames as compared, one each
  // Each word as the line gives it, however long: a word longer than the
  // names of the lists names none of them.
  std::array<std::string, 5> PriorityList;
  // A PRIORITY line that names SUBJECT counts six words; any other, five.
  std::string SixthPriorityWord;
  // "FILTER" when a PRIORITY line names it as the word just behind those it
  // counts (a word a line counts may be FILTER as well).
  std::string FilterPriorityWord;
  std::vector<FilterRule> FilterRules;  // FILTER, in file order
  bool MoveOriginals = false;
  bool UseLastRead = false;
  int32_t UserNumber = 0;
  bool SkipLocalUnsent = false;
  std::string LogFileName;
  bool LogDetail = false;
  std::string NotifyCommand;   // NOTIFY, as written (not upper-cased); empty for none
  int32_t NotifySeconds = 30;  // NOTIFY_TIMEOUT, 1 to 3600
  int32_t ExecSeconds = 30;    // EXEC_TIMEOUT, 1 to 3600: the limit of each EXEC of a rule  //
                               // LOGDETAIL YES: the '#', '+' and '-' lines name their message
  // How the file's names read: as its CHARSET line says, otherwise UTF-8
  // for a file that is valid UTF-8 with non-ASCII bytes, otherwise CP866.
  Charset NamesCharset = Charset::Cp866;
  int CharsetLine = 0;  // the CHARSET line that chose it; 0 for the guess
  // Why the guess is not UTF-8 ("line 3 is not valid UTF-8"); "" when it is.
  std::string CharsetDoubt;
  bool LogUtf8 = false;  // LOGCHARSET UTF-8: names go into the log in UTF-8
};

// The keywords in the order the reader tries them; each must stand at the
// first column, followed by a blank.
inline constexpr std::array<const char*, 21> ConfigKeywords = {"NETMAIL",
                                                               "TO",
                                                               "FROM",
                                                               "TOADDR",
                                                               "FROMADDR",
                                                               "MOVE",
                                                               "NOT_TOUCH",
                                                               "USELASTREAD",
                                                               "USERNUMBER",
                                                               "PRIORITY",
                                                               "DON'T_TOUCH_LOCAL_AND_UNSENT_MAIL",
                                                               "LOG",
                                                               "LOGDETAIL",
                                                               "SUBJECT",
                                                               "ADDRESS",
                                                               "NOTIFY",
                                                               "NOTIFY_TIMEOUT",
                                                               "CHARSET",
                                                               "LOGCHARSET",
                                                               "FILTER",
                                                               "EXEC_TIMEOUT"};

// What one line of the file did.
struct LineReading {
  int Keyword = -1;      // index in ConfigKeywords; -1 for a line the reader passes over
  bool Stored = true;    // false when its list was full already
  bool BadMask = false;  // an address mask that cannot be read (stored as 0:0/0)
  std::string BadRoute;  // why a new form of the line cannot be used; empty when it can
};

// "" when the text reads as UTF-8 text of names (the letters of the
// alphabets in use, Latin-1 signs, common punctuation), as a file written in
// UTF-8 does; otherwise why not ("not valid UTF-8"). CP866 text that happens
// to be valid UTF-8 reads as characters no name holds.
std::string NotUtf8Names(const std::string& text);
// Takes one line of the file (cut to 255 bytes, comment stripped, tabs made
// blanks, upper-cased) into config, its names read in config.NamesCharset.
// A line for a list that is already full stores nothing. A CHARSET line
// stores nothing here: the reader applies it before the first line.
LineReading ParseConfigurationLine(const std::string& rawLine, MoverConfig& config);
// A line of a file read in the charset upper-cased as the reader does it:
// Latin and Cyrillic letters in CP866, ASCII letters alone in any other
// charset (its names are upper-cased by themselves).
std::string UpperCaseLine(const std::string& line, Charset charset);

// Every rule of every list with its target, in list order, the rule named
// by its keyword and its name or address ("TO SYSOP"), a FILTER rule by its
// number among them ("FILTER 2").
void ForEachRuleTarget(const MoverConfig& config,
                       const std::function<void(const std::string&, const RuleTarget&)>& visit);
// Why a rule's actions cannot be served by the configuration as a whole
// (rule_actions.h), for the first such rule; "" when every one can.
std::string ActionsProblem(const MoverConfig& config);

// Called for every line read, numbered from 1, with its bytes as the file
// holds them (a UTF-8 byte-order mark in front of the first line left out).
using ConfigLineSeen =
    std::function<void(int number, const std::string& raw, const LineReading& reading)>;

// What makes a run refuse a configuration besides a missing setting: the
// keyword of the first line that found its list full, the report of the
// first address mask that cannot be read, of the first line whose new form
// cannot be used (a list mixing KILL with other areas, an empty item, an
// address after '@' or an ADDRESS that cannot be read, OWN without ADDRESS
// lines, a FILTER line that cannot be read). Empty when there is none.
struct ConfigFaults {
  std::string Overflow;
  std::string BadMask;
  std::string BadRoute;
};

// Reads the named file into config (reset first) as a run does. A file that
// is missing or cannot be opened ends the process with the run's error and
// status 255; a read error inside it with the run-time error report.
ConfigFaults ReadConfigurationFile(const std::string& name, MoverConfig& config,
                                   const ConfigLineSeen& seen = {});

// Ends the run through LogFatal, as a run does once its log is open, when the
// configuration has a fault, no NETMAIL line, or USELASTREAD YES without a
// user number.
void RefuseUnusableConfiguration(const MoverConfig& config, const ConfigFaults& faults,
                                 LogFile& log);

// Reads the file named by the first argument into config, telling seen of
// every line, and opens the log; warn, once the "started" line is written,
// may add warnings ahead of the checks that end a run. Returns only when the
// configuration is usable; otherwise the process ends (usage line and
// status 0, or an error and status 255).
void ReadConfiguration(int argc, const char* const* argv, MoverConfig& config,
                       std::unique_ptr<LogFile>& log, const ConfigLineSeen& seen = {},
                       const std::function<void(LogFile&)>& warn = {});

}  // namespace qf
