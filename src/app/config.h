// The run-wide settings read from the one configuration file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fido/address.h"
#include "log/log_file.h"

namespace qf {

inline constexpr size_t MaxListEntries = 100;
inline constexpr size_t MaxNameLength = 36;
inline constexpr size_t MaxPriorityWordLength = 9;

struct NameRule {
  std::string Name;         // upper case, at most 36 bytes
  std::string Destination;  // AreaId, or "KILL"
};

struct AddressRule {
  FidoAddress Address;
  std::string Destination;
};

struct MoverConfig {
  std::vector<std::string> NetmailAreas;
  std::vector<NameRule> ToRules;
  std::vector<NameRule> FromRules;
  std::vector<AddressRule> ToAddrRules;
  std::vector<AddressRule> FromAddrRules;
  std::vector<std::string> NotTouchNames;
  std::array<std::string, 5> PriorityList;
  bool MoveOriginals = false;
  bool UseLastRead = false;
  int32_t UserNumber = 0;
  bool SkipLocalUnsent = false;
  std::string LogFileName;
};

// Takes one line of the file (cut to 255 bytes, comment stripped, tabs made
// blanks, upper-cased) into config. A line for a list that is already full
// stores nothing; its keyword is kept in overflow (the first one only).
void ParseConfigurationLine(const std::string& rawLine, MoverConfig& config,
                            std::string& overflow);

// Reads the file named by the first argument into config and opens the log.
// Returns only when the configuration is usable; otherwise the process ends
// (usage line and status 0, or an error and status 255).
void ReadConfiguration(int argc, const char* const* argv, MoverConfig& config,
                       std::unique_ptr<LogFile>& log);

}  // namespace qf
