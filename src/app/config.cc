#include "app/config.h"

#include <utility>

#include "app/config_text.h"
#include "app/product.h"
#include "app/rule_masks.h"
#include "fido/text.h"
#include "io/console.h"
#include "io/failure_reason.h"
#include "io/platform_word.h"
#include "io/process.h"
#include "io/run_error.h"
#include "io/text_file.h"

namespace qf {

namespace {

// Appends unless the list is full; answers whether it did.
template <typename Entry>
bool AddEntry(std::vector<Entry>& list, Entry entry) {
  if (list.size() >= MaxListEntries) return false;
  list.push_back(std::move(entry));
  return true;
}

bool IsYes(const std::string& value) { return value == "YES"; }

std::string RuleName(const std::string& rest) {
  return CutText(TrimSpaces(ExtractWord(1, rest, ",")), MaxNameLength);
}

std::string RuleDestination(const std::string& rest) {
  return TrimSpaces(TextAfterDelimiter(rest, 1, ','));
}

// A text with '*' is a mask; one that cannot be read leaves the address at
// 0:0/0, as a plain address that cannot be read does.
AddressRule MakeAddressRule(const std::string& rest, bool& badMask) {
  AddressRule rule;
  rule.Text = TrimSpaces(ExtractWord(1, rest, ","));
  if (IsAddressMask(rule.Text)) {
    AddressMask mask;
    badMask = !ParseAddressMask(rule.Text, mask);
    rule.Address = mask.Address;
    rule.AnyParts = mask.AnyParts;
  } else {
    ParseAddress(rule.Text, rule.Address);
  }
  rule.Destination = RuleDestination(rest);
  return rule;
}

// One line, already cut, stripped and upper-cased.
LineReading HandleLine(const std::string& line, MoverConfig& config) {
  LineReading reading;
  std::string rest;
  for (size_t i = 0; i < ConfigKeywords.size(); ++i) {
    const std::string text = std::string(ConfigKeywords[i]) + ' ';
    if (line.compare(0, text.size(), text) == 0) {
      reading.Keyword = static_cast<int>(i);
      rest = line.substr(text.size());
      break;
    }
  }
  switch (reading.Keyword) {
    case 0:
      reading.Stored = AddEntry(config.NetmailAreas, TrimSpaces(rest));
      break;
    case 1:
      reading.Stored = AddEntry(config.ToRules, NameRule{RuleName(rest), RuleDestination(rest)});
      break;
    case 2:
      reading.Stored = AddEntry(config.FromRules, NameRule{RuleName(rest), RuleDestination(rest)});
      break;
    case 3:
      reading.Stored = AddEntry(config.ToAddrRules, MakeAddressRule(rest, reading.BadMask));
      break;
    case 4:
      reading.Stored = AddEntry(config.FromAddrRules, MakeAddressRule(rest, reading.BadMask));
      break;
    case 5:
      config.MoveOriginals = IsYes(TrimSpaces(rest));
      break;
    case 6:
      reading.Stored = AddEntry(config.NotTouchNames, CutText(TrimSpaces(rest), MaxNameLength));
      break;
    case 7:
      config.UseLastRead = IsYes(TrimSpaces(rest));
      break;
    case 8:
      config.UserNumber = ParseNumber(TrimSpaces(rest));
      break;
    case 9:
      for (size_t i = 0; i < config.PriorityList.size(); ++i) {
        // Never cut: NOT_TOUCHX cut to nine bytes would protect names.
        config.PriorityList[i] = TrimSpaces(ExtractWord(static_cast<int>(i) + 1, rest, " "));
      }
      break;
    case 10:
      config.SkipLocalUnsent = IsYes(TrimSpaces(rest));
      break;
    case 11:
      config.LogFileName = TrimSpaces(rest);
      break;
    case 12:
      config.LogDetail = IsYes(TrimSpaces(rest));
      break;
    default:
      break;
  }
  // A bad mask that found its list full is not in the configuration.
  reading.BadMask = reading.BadMask && reading.Stored;
  return reading;
}

}  // namespace

LineReading ParseConfigurationLine(const std::string& rawLine, MoverConfig& config) {
  return HandleLine(UpperCaseText(StripComment(CutText(rawLine, MaxStringLength), '\t')), config);
}

ConfigFaults ReadConfigurationFile(const std::string& name, MoverConfig& config,
                                   const ConfigLineSeen& seen) {
  // The reason is the one of the failed call, in words: an error number
  // told the sysop nothing.
  int existenceError = 0;
  if (!FileExists(name, &existenceError)) {
    ShowError(WithReason("Unable to open " + name, SystemFailure(existenceError)));
  }
  int openError = 0;
  std::unique_ptr<TextFile> file = OpenTextFile(name, TextFileMode::Read, &openError);
  if (file == nullptr) ShowError(WithReason("unable to open " + name, SystemFailure(openError)));

  config = MoverConfig{};
  ConfigFaults faults;
  std::string line;
  int number = 0;
  while (file->ReadLine(line)) {
    ++number;
    const LineReading reading = ParseConfigurationLine(line, config);
    if (!reading.Stored && faults.Overflow.empty()) {
      faults.Overflow = ConfigKeywords[static_cast<size_t>(reading.Keyword)];
    }
    if (reading.BadMask && faults.BadMask.empty()) {
      faults.BadMask = "Unreadable address mask in line " + DecimalText(number) + ": " +
                       TrimSpaces(CutText(line, MaxStringLength));
    }
    if (seen) seen(number, line, reading);
  }
  if (file->ReadFailed()) RunError(ErrorDiskRead);
  return faults;
}

// The faults are reported once the log is open, so that the report reaches
// the log whichever line comes first.
void RefuseUnusableConfiguration(const MoverConfig& config, const ConfigFaults& faults,
                                 LogFile& log) {
  if (!faults.Overflow.empty()) {
    log.LogFatal(ProgramTag, "Too many " + faults.Overflow + " lines, at most " +
                                 std::to_string(MaxListEntries) + " are allowed.");
  }
  if (!faults.BadMask.empty()) log.LogFatal(ProgramTag, faults.BadMask);
  if (config.NetmailAreas.empty()) {
    log.LogFatal(ProgramTag, "Path to netmail inbox not set. Please fix it.");
  }
  if (config.UseLastRead && config.UserNumber == 0) {
    log.LogFatal(ProgramTag, "Please set some number in UserNumber, not ZERO.");
  }
}

void ReadConfiguration(int argc, const char* const* argv, MoverConfig& config,
                       std::unique_ptr<LogFile>& log) {
  if (argc < 2) {
    ConsoleLine("Usage: " + UsageName(argc > 0 ? argv[0] : nullptr) + " configname");
    ExitProcess(0);
  }
  const ConfigFaults faults = ReadConfigurationFile(argv[1], config);
  const bool enabled = !config.LogFileName.empty();
  log = std::make_unique<LogFile>(config.LogFileName, enabled, enabled);
  log->LogOnly('>', ProductLine(), "started");
  RefuseUnusableConfiguration(config, faults, *log);
}

}  // namespace qf
