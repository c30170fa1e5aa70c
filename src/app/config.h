// The run-wide settings read from the one configuration file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fido/address.h"
#include "log/log_file.h"

namespace qf {

inline constexpr size_t MaxListEntries = 100;
inline constexpr size_t MaxNameLength = 36;

struct NameRule {
  std::string Name;         // upper case, at most 36 bytes
  std::string Destination;  // AreaId, or "KILL"
};

struct AddressRule {
  FidoAddress Address;
  std::string Destination;
  uint8_t AnyParts = 0;  // the parts written as '*' (rule_masks.h); 0 for a plain address
  std::string Text;      // the address as written, upper case
};

struct MoverConfig {
  std::vector<std::string> NetmailAreas;
  std::vector<NameRule> ToRules;
  std::vector<NameRule> FromRules;
  std::vector<AddressRule> ToAddrRules;
  std::vector<AddressRule> FromAddrRules;
  std::vector<std::string> NotTouchNames;
  // Each word as the line gives it, however long: a word longer than the
  // names of the lists names none of them.
  std::array<std::string, 5> PriorityList;
  bool MoveOriginals = false;
  bool UseLastRead = false;
  int32_t UserNumber = 0;
  bool SkipLocalUnsent = false;
  std::string LogFileName;
  bool LogDetail = false;  // LOGDETAIL YES: the '#', '+' and '-' lines name their message
};

// The keywords in the order the reader tries them; each must stand at the
// first column, followed by a blank.
inline constexpr std::array<const char*, 13> ConfigKeywords = {"NETMAIL",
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
                                                               "LOGDETAIL"};

// What one line of the file did.
struct LineReading {
  int Keyword = -1;      // index in ConfigKeywords; -1 for a line the reader passes over
  bool Stored = true;    // false when its list was full already
  bool BadMask = false;  // an address mask that cannot be read (stored as 0:0/0)
};

// Takes one line of the file (cut to 255 bytes, comment stripped, tabs made
// blanks, upper-cased) into config. A line for a list that is already full
// stores nothing.
LineReading ParseConfigurationLine(const std::string& rawLine, MoverConfig& config);

// Called for every line read, numbered from 1, with its bytes as the file
// holds them.
using ConfigLineSeen =
    std::function<void(int number, const std::string& raw, const LineReading& reading)>;

// What makes a run refuse a configuration besides a missing setting: the
// keyword of the first line that found its list full, the report of the
// first address mask that cannot be read. Empty when there is none.
struct ConfigFaults {
  std::string Overflow;
  std::string BadMask;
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

// Reads the file named by the first argument into config and opens the log.
// Returns only when the configuration is usable; otherwise the process ends
// (usage line and status 0, or an error and status 255).
void ReadConfiguration(int argc, const char* const* argv, MoverConfig& config,
                       std::unique_ptr<LogFile>& log);

}  // namespace qf
