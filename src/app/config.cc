#include "app/config.h"

#include <algorithm>
#include <cstdio>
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
  // The entry is dropped when the list is full; the caller learns it from the answer and passes it
  // on as LineReading::Stored.
  if (list.size() >= MaxListEntries) return false;
  list.push_back(std::move(entry));
  return true;
}

// Expects text already upper-cased by ParseConfigurationLine. Anything but YES, an empty value
// included, counts as no.
bool IsYes(const std::string& value) { return value == "YES"; }

constexpr int FilterKeywordIndex = 19;
// The column behind "FILTER ", counted from 1.
constexpr size_t FilterRestColumn = 8;

std::string RuleDestination(const std::string& rest) {
  return TrimSpaces(TextAfterDelimiter(rest, 1, ','));
}

// A destination without '|' is one area, as written; one with it a list of
// areas and the words COPY and MOVE. Answers why a list cannot be used.
// written holds the same bytes as destination, as the file has them.
std::string ReadTarget(const std::string& destination, const std::string& written,
                       RuleTarget& target) {
  if (destination.find('|') == std::string::npos && !IsActionItem(destination)) {
    target.Areas = {destination};
    return "";
  }
  bool kill = false;
  for (size_t from = 0; from <= destination.size();) {
    size_t bar = destination.find('|', from);
    if (bar == std::string::npos) bar = destination.size();
    const std::string item = TrimSpaces(destination.substr(from, bar - from));
    const std::string writtenItem = TrimSpaces(written.substr(from, bar - from));
    from = bar + 1;
    if (item.empty()) return "an empty destination in the list";
    std::string fault;
    if (ReadActionItem(item, writtenItem, target.Actions, fault)) {
      if (!fault.empty()) return fault;
      continue;
    }
    if (item == "COPY" || item == "MOVE") {
      if (target.Mode != RuleMode::AsMoveSays) return "COPY or MOVE is given twice";
      target.Mode = item == "COPY" ? RuleMode::Copy : RuleMode::Move;
      continue;
    }
    if (std::find(target.Areas.begin(), target.Areas.end(), item) != target.Areas.end()) {
      return "the destination " + item + " is named twice";
    }
    kill = kill || item == "KILL";
    target.Areas.push_back(item);
  }
  if (target.Areas.empty() && !target.Actions.Any()) return "the list names no destination";
  if (kill && (target.Areas.size() > 1 || target.Mode != RuleMode::AsMoveSays)) {
    return "KILL cannot be mixed with other destinations, COPY or MOVE";
  }
  return "";
}

// "NAME @ address": the last '@' limits the name to an address when what
// follows it is an address, an address mask or OWN; otherwise the '@' is
// part of the name, as in a gateway's "JOE@EXAMPLE.COM".
// Upper-cased in the file's charset (the line's upper-casing reached only
// ASCII letters in a file read in any charset but CP866), and cut whole
// characters at a time.
std::string NameOf(const std::string& text, Charset charset) {
  // Cut after the upper-casing, so that the limit applies to the bytes that are stored.
  return CutTextIn(UpperCaseIn(TrimSpaces(text), charset), MaxNameLength, charset);
}

// "JOE @ 2:5020/1" gives the name JOE and a condition for 2:5020/1. When the text behind the '@'
// is no condition, the whole text is the name and at is left as the caller made it, so Present
// stays unset.
std::string ReadNameAt(const std::string& text, AddressCondition& at, std::string& fault,
                       Charset charset) {
  const size_t sign = text.rfind('@');
  if (sign == std::string::npos) return NameOf(text, charset);
  const std::string after = TrimSpaces(text.substr(sign + 1));
  AddressCondition condition;
  condition.Text = after;
  if (after == "OWN") {
    condition.Own = true;
  } else if (IsAddressMask(after)) {
    AddressMask mask;
    // A mask that cannot be read makes the '@' part of the name; it is not reported as a bad mask,
    // unlike in MakeAddressRule.
    if (!ParseAddressMask(after, mask)) return NameOf(text, charset);
    condition.Address = mask.Address;
    condition.AnyParts = mask.AnyParts;
  } else if (after.empty() || after.find_first_not_of("0123456789:/.") != std::string::npos ||
             !ParseAddress(after, condition.Address)) {
    // EXAMPLE.COM ends here: its letters fail the character test before ParseAddress is asked.
    return NameOf(text, charset);
  }
  condition.Present = true;
  // OWN carries no address of its own, and a mask may leave the zone open, so neither needs a zone
  // number. The fault does not end the reading: the condition and the shortened name are still
  // returned, and the caller passes the fault on.
  if (!condition.Own && condition.Address.Zone == 0 && (condition.AnyParts & AnyZone) == 0) {
    fault = "the address after @ has no zone";
  }
  at = condition;
  return NameOf(text.substr(0, sign), charset);
}

NameRule MakeNameRule(const std::string& rest, const std::string& written, std::string& fault,
                      Charset charset) {
  NameRule rule;
  rule.Name = ReadNameAt(TrimSpaces(ExtractWord(1, rest, ",")), rule.At, fault, charset);
  rule.Folded.Assign(rule.Name, charset);
  rule.Destination = RuleDestination(rest);
  if (fault.empty()) fault = ReadTarget(rule.Destination, RuleDestination(written), rule.Target);
  return rule;
}

NameRule MakeSubjectRule(const std::string& rest, const std::string& written, std::string& fault,
                         Charset charset) {
  NameRule rule;
  rule.Name = CutText(TrimSpaces(ExtractWord(1, rest, ",")), MaxSubjectMaskLength);
  rule.Folded.Assign(rule.Name, charset);
  rule.Destination = RuleDestination(rest);
  fault = ReadTarget(rule.Destination, RuleDestination(written), rule.Target);
  return rule;
}

// A text with '*' is a mask; one that cannot be read leaves the address at
// 0:0/0, as a plain address that cannot be read does.
AddressRule MakeAddressRule(const std::string& rest, const std::string& written, bool& badMask,
                            std::string& fault) {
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
  fault = ReadTarget(rule.Destination, RuleDestination(written), rule.Target);
  return rule;
}

// One line, already cut, stripped and upper-cased.
LineReading HandleLine(const std::string& line, const std::string& asWritten, MoverConfig& config) {
  LineReading reading;
  std::string rest;
  // The rest as written: upper-casing keeps every byte where it was.
  std::string written;
  for (size_t i = 0; i < ConfigKeywords.size(); ++i) {
    const std::string text = std::string(ConfigKeywords[i]) + ' ';
    if (line.compare(0, text.size(), text) == 0) {
      reading.Keyword = static_cast<int>(i);
      rest = line.substr(text.size());
      written = asWritten.substr(text.size());
      break;
    }
  }
  switch (reading.Keyword) {
    case 0:
      reading.Stored = AddEntry(config.NetmailAreas, TrimSpaces(rest));
      break;
    case 1:
      reading.Stored = AddEntry(config.ToRules,
                                MakeNameRule(rest, written, reading.BadRoute, config.NamesCharset));
      break;
    case 2:
      reading.Stored = AddEntry(config.FromRules,
                                MakeNameRule(rest, written, reading.BadRoute, config.NamesCharset));
      break;
    case 3:
      reading.Stored = AddEntry(config.ToAddrRules,
                                MakeAddressRule(rest, written, reading.BadMask, reading.BadRoute));
      break;
    case 4:
      reading.Stored = AddEntry(config.FromAddrRules,
                                MakeAddressRule(rest, written, reading.BadMask, reading.BadRoute));
      break;
    case 5:
      config.MoveOriginals = IsYes(TrimSpaces(rest));
      break;
    case 6: {
      AddressCondition at;
      const std::string name =
          ReadNameAt(TrimSpaces(rest), at, reading.BadRoute, config.NamesCharset);
      reading.Stored = AddEntry(config.NotTouchNames, name);
      if (reading.Stored) {
        config.NotTouchAt.push_back(at);
        config.NotTouchFolded.emplace_back(name, config.NamesCharset);
      }
      break;
    }
    case 7:
      config.UseLastRead = IsYes(TrimSpaces(rest));
      break;
    case 8:
      config.UserNumber = ParseNumber(TrimSpaces(rest));
      break;
    case 9: {
      bool subject = false;
      std::array<std::string, 7> words;
      for (size_t i = 0; i < words.size(); ++i) {
        // Never cut: NOT_TOUCHX cut to nine bytes would protect names.
        words[i] = TrimSpaces(ExtractWord(static_cast<int>(i) + 1, rest, " "));
        if (i < 6) subject = subject || words[i] == "SUBJECT";
      }
      std::copy_n(words.begin(), config.PriorityList.size(), config.PriorityList.begin());
      config.SixthPriorityWord = subject ? words[5] : "";
      // FILTER may stand behind the words a line counted before there were
      // FILTER lines, which leaves every one of those words as it was.
      const size_t counted = subject ? 6 : 5;
      const bool named =
          std::find(words.begin(), words.begin() + counted, "FILTER") != words.begin() + counted;
      config.FilterPriorityWord = !named && words[counted] == "FILTER" ? "FILTER" : "";
      break;
    }
    case 10:
      config.SkipLocalUnsent = IsYes(TrimSpaces(rest));
      break;
    case 11:
      config.LogFileName = TrimSpaces(rest);
      break;
    case 12:
      config.LogDetail = IsYes(TrimSpaces(rest));
      break;
    case 13:
      reading.Stored =
          AddEntry(config.SubjectRules,
                   MakeSubjectRule(rest, written, reading.BadRoute, config.NamesCharset));
      break;
    case 14: {
      FidoAddress address;
      const std::string text = TrimSpaces(rest);
      if (text.find_first_not_of("0123456789:/.") != std::string::npos ||
          !ParseAddress(text, address) || address.Zone == 0) {
        reading.BadRoute = "the address " + text + " cannot be read (zone:net/node)";
      } else {
        reading.Stored = AddEntry(config.OwnAddresses, address);
      }
      break;
    }
    case 15:
      // The command goes to the system as the sysop wrote it.
      config.NotifyCommand = TrimSpaces(asWritten.substr(std::string("NOTIFY ").size()));
      break;
    case 16:
      config.NotifySeconds = std::clamp<int32_t>(ParseNumber(TrimSpaces(rest)), 1, 3600);
      break;
    case 20:
      config.ExecSeconds = std::clamp<int32_t>(ParseNumber(TrimSpaces(rest)), 1, 3600);
      break;
    case 18: {
      Charset charset = Charset::Cp866;
      config.LogUtf8 = CharsetNamed(TrimSpaces(rest), charset) && charset == Charset::Utf8;
      break;
    }
    case 19: {
      FilterRule rule;
      reading.BadRoute = ReadFilterLine(rest, FilterRestColumn, config.NamesCharset, rule.Condition,
                                        rule.Destination);
      if (reading.BadRoute.empty()) {
        // The destination is the rest's trimmed end; the written bytes lie
        // where the upper-cased ones do.
        const size_t at = rest.rfind(rule.Destination);
        reading.BadRoute =
            ReadTarget(rule.Destination, written.substr(at, rule.Destination.size()), rule.Target);
      }
      reading.Stored = AddEntry(config.FilterRules, std::move(rule));
      break;
    }
    default:
      break;
  }
  // A bad mask that found its list full is not in the configuration.
  reading.BadMask = reading.BadMask && reading.Stored;
  if (!reading.Stored) reading.BadRoute.clear();
  return reading;
}

// Whether a character of a line read as UTF-8 is one a name, an address
// or a comment beside them would hold: the letters of the alphabets in use,
// the Latin-1 signs and the common punctuation. CP866 text that happens to
// be valid UTF-8 reads as characters of other kinds (a CP866 letter after a
// lead byte gives a private-use or a Myanmar character, a box-drawing byte a
// rare symbol).
bool IsNameCharacter(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> Ranges[] = {
      {0x00A0, 0x024F},  // Latin-1 signs and letters, Latin Extended
      {0x0370, 0x052F},  // Greek, Cyrillic
      {0x0531, 0x06FF},  // Armenian, Hebrew, Arabic
      {0x1E00, 0x1FFF},  // Latin and Greek extended
      {0x2000, 0x206F},  // spaces, dashes, quotes, bullets, the ellipsis
      {0x20AC, 0x20AC},  // the euro sign
      {0x2116, 0x2116},  // the numero sign
      {0x3040, 0x30FF},  // kana
      {0x4E00, 0x9FFF},  // CJK ideographs
      {0xAC00, 0xD7A3},  // Hangul
      {0xFEFF, 0xFEFF},  // the byte-order mark, which only UTF-8 files hold
  };
  for (const auto& [first, last] : Ranges) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

}  // namespace

std::string NotUtf8Names(const std::string& line) {
  if (!IsValidUtf8(line)) return "not valid UTF-8";
  for (size_t at = 0; at < line.size();) {
    const char32_t c = DecodeCharAt(line, at, Charset::Utf8);
    if (c >= 0x80 && !IsNameCharacter(c)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      return "valid UTF-8, but it reads as " + std::string(code) + ", which no name holds";
    }
  }
  return "";
}

namespace {

// The guess, then the last CHARSET line that names a charset it knows. A
// byte-order mark says UTF-8 as plainly as any letter would. The guess
// looks at what the lines say outside their comments.
void ChooseNamesCharset(const std::vector<std::string>& lines, bool byteOrderMark,
                        MoverConfig& config) {
  bool nonAscii = byteOrderMark;
  bool utf8 = true;
  config.CharsetDoubt.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string said = StripComment(CutText(lines[i], MaxStringLength), '\t');
    if (IsAsciiText(said)) continue;
    nonAscii = true;
    const std::string why = NotUtf8Names(said);
    if (!why.empty() && utf8) {
      utf8 = false;
      config.CharsetDoubt = "line " + DecimalText(static_cast<int32_t>(i + 1)) + " is " + why;
    }
  }
  config.NamesCharset = nonAscii && utf8 ? Charset::Utf8 : Charset::Cp866;
  config.CharsetLine = 0;
  const std::string keyword = "CHARSET ";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = UpperCaseAscii(StripComment(CutText(lines[i], MaxStringLength), '\t'));
    Charset named = Charset::Cp866;
    if (line.compare(0, keyword.size(), keyword) == 0 &&
        CharsetNamed(TrimSpaces(line.substr(keyword.size())), named)) {
      config.NamesCharset = named;
      config.CharsetLine = static_cast<int>(i) + 1;
    }
  }
}

}  // namespace

void ForEachRuleTarget(const MoverConfig& config,
                       const std::function<void(const std::string&, const RuleTarget&)>& visit) {
  for (const NameRule& rule : config.ToRules) visit("TO " + rule.Name, rule.Target);
  for (const NameRule& rule : config.FromRules) visit("FROM " + rule.Name, rule.Target);
  for (const AddressRule& rule : config.ToAddrRules) visit("TOADDR " + rule.Text, rule.Target);
  for (const AddressRule& rule : config.FromAddrRules) visit("FROMADDR " + rule.Text, rule.Target);
  for (const NameRule& rule : config.SubjectRules) visit("SUBJECT " + rule.Name, rule.Target);
  for (size_t i = 0; i < config.FilterRules.size(); ++i) {
    visit("FILTER " + DecimalText(static_cast<int32_t>(i) + 1), config.FilterRules[i].Target);
  }
}

std::string UpperCaseLine(const std::string& line, Charset charset) {
  // Outside CP866 the other letters stay as written here; NameOf raises those of a name later,
  // knowing its charset.
  return charset == Charset::Cp866 ? UpperCaseText(line) : UpperCaseAscii(line);
}

LineReading ParseConfigurationLine(const std::string& rawLine, MoverConfig& config) {
  const std::string stripped = StripComment(CutText(rawLine, MaxStringLength), '\t');
  LineReading reading = HandleLine(UpperCaseLine(stripped, config.NamesCharset), stripped, config);
  // An expression cut at 255 bytes may still read, as another expression
  // or with part of its destination: such a line is refused, not cut.
  if (reading.Keyword == FilterKeywordIndex && reading.Stored && reading.BadRoute.empty() &&
      TrimSpaces(StripComment(rawLine, '\t')).size() > TrimSpaces(stripped).size()) {
    reading.BadRoute = "the line is longer than 255 bytes and would be cut";
  }
  return reading;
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

  // The charset is known only once every line is read. A configuration is
  // a short text: a larger file, or one holding a zero byte, is some other
  // file named by mistake, whose lines would bury the sysop in warnings.
  std::vector<std::string> lines;
  std::string line;
  size_t bytes = 0;
  while (file->ReadLine(line)) {
    bytes += line.size() + 1;
    if (bytes > MaxConfigurationBytes) {
      ShowError("unable to read " + name + " as a configuration (it is larger than " +
                DecimalText(static_cast<int32_t>(MaxConfigurationBytes / 1024)) +
                " KB: no configuration file)");
    }
    if (line.find('\0') != std::string::npos) {
      ShowError("unable to read " + name + " as a configuration (line " +
                DecimalText(static_cast<int32_t>(lines.size() + 1)) +
                " holds a zero byte: no text file)");
    }
    lines.push_back(line);
  }
  if (file->ReadFailed()) RunError(ErrorDiskRead);

  // Editors that save UTF-8 may put the mark in front of the first line,
  // which would then start with no keyword.
  static const std::string Utf8ByteOrderMark = "\xEF\xBB\xBF";
  const bool byteOrderMark = !lines.empty() && lines[0].rfind(Utf8ByteOrderMark, 0) == 0;
  if (byteOrderMark) lines[0].erase(0, Utf8ByteOrderMark.size());

  config = MoverConfig{};
  ChooseNamesCharset(lines, byteOrderMark, config);
  ConfigFaults faults;
  int number = 0;
  for (const std::string& line : lines) {
    ++number;
    const LineReading reading = ParseConfigurationLine(line, config);
    if (!reading.Stored && faults.Overflow.empty()) {
      faults.Overflow = ConfigKeywords[static_cast<size_t>(reading.Keyword)];
    }
    if (reading.BadMask && faults.BadMask.empty()) {
      faults.BadMask = "Unreadable address mask in line " + DecimalText(number) + ": " +
                       TrimSpaces(CutText(line, MaxStringLength));
    }
    if (!reading.BadRoute.empty() && faults.BadRoute.empty()) {
      faults.BadRoute = "Unusable rule in line " + DecimalText(number) + ": " + reading.BadRoute +
                        ": " + TrimSpaces(CutText(line, MaxStringLength));
    }
    if (seen) seen(number, line, reading);
  }
  return faults;
}

// The first rule whose actions the configuration as a whole cannot serve.
std::string ActionsProblem(const MoverConfig& config) {
  std::string problem;
  ForEachRuleTarget(config, [&](const std::string& rule, const RuleTarget& target) {
    const std::string found = ActionsConfigProblem(target.Actions, !config.OwnAddresses.empty());
    if (problem.empty() && !found.empty()) problem = "Unusable rule " + rule + ": " + found;
  });
  return problem;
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
  if (!faults.BadRoute.empty()) log.LogFatal(ProgramTag, faults.BadRoute);
  if (config.OwnAddresses.empty()) {
    auto ownFor = [](const AddressCondition& at) { return at.Own; };
    for (const std::vector<NameRule>* rules : {&config.ToRules, &config.FromRules}) {
      for (const NameRule& rule : *rules) {
        if (ownFor(rule.At)) {
          log.LogFatal(ProgramTag, "A rule for " + rule.Name + " @ OWN, but no ADDRESS line.");
        }
      }
    }
    for (size_t i = 0; i < config.NotTouchAt.size(); ++i) {
      if (ownFor(config.NotTouchAt[i])) {
        log.LogFatal(ProgramTag,
                     "A rule for " + config.NotTouchNames[i] + " @ OWN, but no ADDRESS line.");
      }
    }
    for (size_t i = 0; i < config.FilterRules.size(); ++i) {
      if (config.FilterRules[i].Condition.NeedsOwnAddresses()) {
        log.LogFatal(ProgramTag, "FILTER rule " + DecimalText(static_cast<int32_t>(i) + 1) +
                                     " asks for the system's own addresses, but no ADDRESS line.");
      }
    }
  }
  const std::string actions = ActionsProblem(config);
  if (!actions.empty()) log.LogFatal(ProgramTag, actions);
  if (config.NetmailAreas.empty()) {
    log.LogFatal(ProgramTag, "Path to netmail inbox not set. Please fix it.");
  }
  if (config.UseLastRead && config.UserNumber == 0) {
    log.LogFatal(ProgramTag, "Please set some number in UserNumber, not ZERO.");
  }
}

void ReadConfiguration(int argc, const char* const* argv, MoverConfig& config,
                       std::unique_ptr<LogFile>& log, const ConfigLineSeen& seen,
                       const std::function<void(LogFile&)>& warn) {
  if (argc < 2) {
    ConsoleLine("Usage: " + UsageName(argc > 0 ? argv[0] : nullptr) + " configname");
    ExitProcess(0);
  }
  const ConfigFaults faults = ReadConfigurationFile(argv[1], config, seen);
  const bool enabled = !config.LogFileName.empty();
  log = std::make_unique<LogFile>(config.LogFileName, enabled, enabled);
  log->LogOnly('>', ProductLine(), "started");
  if (warn) warn(*log);
  RefuseUnusableConfiguration(config, faults, *log);
}

}  // namespace qf
