#include "app/config.h"

#include <string_view>
#include <utility>

#include "app/config_text.h"
#include "app/product.h"
#include "fido/text.h"
#include "io/console.h"
#include "io/process.h"
#include "io/run_error.h"
#include "io/text_file.h"

namespace qf {

namespace {

// Appends unless the list is full. The keyword of the first line that found
// its list full is kept in overflow and reported once the log is open, so
// that the report reaches the log whichever line comes first.
template <typename Entry>
void AddEntry(std::vector<Entry>& list, Entry entry, const char* keyword, std::string& overflow) {
  if (list.size() < MaxListEntries) {
    list.push_back(std::move(entry));
  } else if (overflow.empty()) {
    overflow = keyword;
  }
}

bool IsYes(const std::string& value) { return value == "YES"; }

std::string RuleName(const std::string& rest) {
  return CutText(TrimSpaces(ExtractWord(1, rest, ",")), MaxNameLength);
}

std::string RuleDestination(const std::string& rest) {
  return TrimSpaces(TextAfterDelimiter(rest, 1, ','));
}

AddressRule MakeAddressRule(const std::string& rest) {
  AddressRule rule;
  ParseAddress(TrimSpaces(ExtractWord(1, rest, ",")), rule.Address);
  rule.Destination = RuleDestination(rest);
  return rule;
}

// One line, already cut, stripped and upper-cased.
void HandleLine(const std::string& line, MoverConfig& config, std::string& overflow) {
  std::string rest;
  auto keyword = [&](std::string_view text) {
    if (line.compare(0, text.size(), text) != 0) return false;
    rest = line.substr(text.size());
    return true;
  };
  if (keyword("NETMAIL ")) {
    AddEntry(config.NetmailAreas, TrimSpaces(rest), "NETMAIL", overflow);
  } else if (keyword("TO ")) {
    AddEntry(config.ToRules, NameRule{RuleName(rest), RuleDestination(rest)}, "TO", overflow);
  } else if (keyword("FROM ")) {
    AddEntry(config.FromRules, NameRule{RuleName(rest), RuleDestination(rest)}, "FROM", overflow);
  } else if (keyword("TOADDR ")) {
    AddEntry(config.ToAddrRules, MakeAddressRule(rest), "TOADDR", overflow);
  } else if (keyword("FROMADDR ")) {
    AddEntry(config.FromAddrRules, MakeAddressRule(rest), "FROMADDR", overflow);
  } else if (keyword("MOVE ")) {
    config.MoveOriginals = IsYes(TrimSpaces(rest));
  } else if (keyword("NOT_TOUCH ")) {
    AddEntry(config.NotTouchNames, CutText(TrimSpaces(rest), MaxNameLength), "NOT_TOUCH", overflow);
  } else if (keyword("USELASTREAD ")) {
    config.UseLastRead = IsYes(TrimSpaces(rest));
  } else if (keyword("USERNUMBER ")) {
    config.UserNumber = ParseNumber(TrimSpaces(rest));
  } else if (keyword("PRIORITY ")) {
    for (size_t i = 0; i < config.PriorityList.size(); ++i) {
      config.PriorityList[i] = CutText(TrimSpaces(ExtractWord(static_cast<int>(i) + 1, rest, " ")),
                                       MaxPriorityWordLength);
    }
  } else if (keyword("DON'T_TOUCH_LOCAL_AND_UNSENT_MAIL ")) {
    config.SkipLocalUnsent = IsYes(TrimSpaces(rest));
  } else if (keyword("LOG ")) {
    config.LogFileName = TrimSpaces(rest);
  }
}

}  // namespace

void ParseConfigurationLine(const std::string& rawLine, MoverConfig& config,
                            std::string& overflow) {
  HandleLine(UpperCaseText(StripComment(CutText(rawLine, MaxStringLength), '\t')), config,
             overflow);
}

void ReadConfiguration(int argc, const char* const* argv, MoverConfig& config,
                       std::unique_ptr<LogFile>& log) {
  if (argc < 2) {
    ConsoleLine("Usage: QUILLFER.EXE configname");
    ExitProcess(0);
  }
  const std::string name = argv[1];
  int existenceError = 0;
  if (!FileExists(name, &existenceError)) {
    ShowError("Unable to open " + name + ", rc=" + HexText8(existenceError));
  }
  std::unique_ptr<TextFile> file = OpenTextFile(name, TextFileMode::Read);
  if (file == nullptr) ShowError("unable to open " + name);

  config = MoverConfig{};
  std::string overflow;
  std::string line;
  while (file->ReadLine(line)) {
    ParseConfigurationLine(line, config, overflow);
  }
  if (file->ReadFailed()) RunError(ErrorDiskRead);
  file.reset();

  const bool enabled = !config.LogFileName.empty();
  log = std::make_unique<LogFile>(config.LogFileName, enabled, enabled);
  log->LogOnly('>', ProductLine, "started");
  if (!overflow.empty()) {
    log->LogFatal(ProgramTag, "Too many " + overflow + " lines, at most " +
                                  std::to_string(MaxListEntries) + " are allowed.");
  }
  if (config.NetmailAreas.empty()) {
    log->LogFatal(ProgramTag, "Path to netmail inbox not set. Please fix it.");
  }
  if (config.UseLastRead && config.UserNumber == 0) {
    log->LogFatal(ProgramTag, "Please set some number in UserNumber, not ZERO.");
  }
}

}  // namespace qf
