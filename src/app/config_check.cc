#include "app/config_check.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <set>
#include <vector>

#include "app/area_probe.h"
#include "app/config.h"
#include "app/config_text.h"
#include "app/product.h"
#include "app/rule_masks.h"
#include "app/rule_matching.h"
#include "app/shown_text.h"
#include "fido/charset.h"
#include "fido/text.h"
#include "io/console.h"
#include "io/file_system.h"
#include "io/path_text.h"
#include "io/read_only_files.h"
#include "msgbase/area_id.h"

namespace qf {
namespace {

// Positions of the keywords in ConfigKeywords.
enum Keyword : size_t {
  NetmailKeyword,
  ToKeyword,
  FromKeyword,
  ToAddrKeyword,
  FromAddrKeyword,
  MoveKeyword,
  NotTouchKeyword,
  UseLastReadKeyword,
  UserNumberKeyword,
  PriorityKeyword,
  DontTouchKeyword,
  LogKeyword,
  LogDetailKeyword,
  SubjectKeyword,
  AddressKeyword,
  NotifyKeyword,
  NotifyTimeoutKeyword,
  CharsetKeyword,
  LogCharsetKeyword,
  FilterKeyword,
  ExecTimeoutKeyword,
};

constexpr const char* ListWords[] = {"TO",        "FROM",    "TOADDR", "FROMADDR",
                                     "NOT_TOUCH", "SUBJECT", "FILTER"};

// Warnings --check lists before it only counts the rest; errors are all
// listed.
constexpr int MaxListedWarnings = 100;

// The range test holds only while TO, FROM, TOADDR and FROMADDR stay next to each other in the
// enum; SUBJECT stands apart and is tested by itself.
bool IsRuleKeyword(size_t keyword) {
  return (keyword >= ToKeyword && keyword <= FromAddrKeyword) || keyword == SubjectKeyword;
}

// Whether every address the inner condition lets through, the outer lets
// through too. Answers false when unsure.
bool ConditionCovers(const AddressCondition& outer, const AddressCondition& inner) {
  if (!outer.Present) return true;
  if (!inner.Present) return false;
  // OWN stands for the ADDRESS lines, which are not at hand here, so OWN is comparable only with
  // OWN. Against a written mask the answer is false, which at worst leaves a warning out.
  if (outer.Own || inner.Own) return outer.Own && inner.Own;
  return AddressMaskCovers(AddressMask{outer.Address, outer.AnyParts},
                           AddressMask{inner.Address, inner.AnyParts});
}

// The bytes a name or subject must hold at least for the mask to match it.
size_t FixedBytes(const std::string& mask) {
  // Each '*' may stand for nothing, so only the other bytes count: "AB*C*" needs at least 3.
  return static_cast<size_t>(
      std::count_if(mask.begin(), mask.end(), [](char c) { return c != '*'; }));
}

const char Quote = '`';

std::string Quoted(const std::string& text) { return Quote + text + Quote; }

bool IsSwitch(size_t keyword) {
  return keyword == MoveKeyword || keyword == UseLastReadKeyword || keyword == DontTouchKeyword ||
         keyword == LogDetailKeyword;
}

bool Overwrites(size_t keyword) {
  return IsSwitch(keyword) || keyword == UserNumberKeyword || keyword == PriorityKeyword ||
         keyword == LogKeyword || keyword == NotifyKeyword || keyword == NotifyTimeoutKeyword ||
         keyword == CharsetKeyword || keyword == LogCharsetKeyword || keyword == ExecTimeoutKeyword;
}

bool IsListWord(const std::string& word) {
  return std::find_if(std::begin(ListWords), std::end(ListWords),
                      [&](const char* list) { return word == list; }) != std::end(ListWords);
}

int KeywordIndex(const std::string& word) {
  for (size_t i = 0; i < ConfigKeywords.size(); ++i) {
    if (word == ConfigKeywords[i]) return static_cast<int>(i);
  }
  return -1;
}

// The line as the check shows it: its first 255 bytes, control bytes other
// than the tab written as \xNN.
std::string Shown(const std::string& raw) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : CutText(raw, MaxStringLength)) {
    // Plain char may be signed; without the cast a byte from 0x80 up could be negative, pass for a
    // control byte and give a wrong index into Digits. Byte 0x1B comes out as \x1B, while bytes
    // above 0x7F stay as they are.
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\t') || b == 0x7F) {
      shown += "\\x";
      shown += Digits[b >> 4];
      shown += Digits[b & 0xF];
    } else {
      shown += c;
    }
  }
  return raw.size() > MaxStringLength ? shown + "..." : shown;
}

// The leading run of bytes a keyword is made of.
std::string LeadingWord(const std::string& line) {
  size_t end = 0;
  // Only capitals count, so the line must be upper-cased first. The apostrophe is there for
  // DON'T_TOUCH_LOCAL_AND_UNSENT_MAIL. "MOVE=YES" gives "MOVE".
  while (end < line.size() &&
         ((line[end] >= 'A' && line[end] <= 'Z') || line[end] == '_' || line[end] == '\'')) {
    ++end;
  }
  return line.substr(0, end);
}

// Edits (insert, delete, replace, swap two neighbours) from one word to the
// other.
size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i bytes of a and the first j bytes of b. Row and
  // column 0 are the cost of deleting or inserting everything, and the answer is in the last cell.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours swapped count as one edit instead of two replacements: "FORM" is 1 away
      // from "FROM".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The keyword a mistyped word most likely meant, or "" when none is close.
std::string NearestKeyword(const std::string& word) {
  std::string nearest;
  // Starting at 3 lets at most two edits through. The second test below also asks that fewer than
  // half of the word's bytes be edited: a word of 4 may differ by 1, one of 5 by 2. On a tie the
  // keyword earlier in ConfigKeywords stays.
  size_t best = 3;
  for (const char* keyword : ConfigKeywords) {
    const size_t distance = EditDistance(word, keyword);
    if (distance < best && distance * 2 < word.size()) {
      best = distance;
      nearest = keyword;
    }
  }
  return nearest;
}

// Why the reader passes over an upper-cased line that no keyword matched.
std::string PassedOverReason(const std::string& line) {
  // Reading line[0] needs a line that is not empty; Line returns on blank ones before it asks for
  // a reason.
  if (line[0] == ' ') {
    const std::string word = LeadingWord(TrimSpaces(line));
    if (KeywordIndex(word) >= 0) {
      return "an indented line is passed over: " + word + " must stand in the first column";
    }
    return "an indented line is passed over";
  }
  const std::string word = LeadingWord(line);
  // The word is a keyword and stands in the first column, yet the reader did not take it, so what
  // follows it is no blank, as in "MOVE=YES".
  if (KeywordIndex(word) >= 0) {
    return "the keyword " + word + " has no blank after it: the line is passed over";
  }
  if (word.empty()) return "the line starts with no keyword: it is passed over";
  const std::string nearest = NearestKeyword(word);
  return "unknown keyword " + word + (nearest.empty() ? "" : " (did you mean " + nearest + "?)") +
         ": the line is passed over";
}

std::string EmptyValueText(size_t keyword) {
  const std::string name = ConfigKeywords[keyword];
  switch (keyword) {
    case NetmailKeyword:
      return "NETMAIL has no value: it names no area";
    case ToKeyword:
    case FromKeyword:
    case ToAddrKeyword:
    case FromAddrKeyword:
    case SubjectKeyword:
    case FilterKeyword:
      return name + " has no value: the rule names no one and no destination";
    case NotTouchKeyword:
      return "NOT_TOUCH has no value: it protects only mail to an empty name";
    case UserNumberKeyword:
      return "USERNUMBER has no value: taken as 0";
    case PriorityKeyword:
      return "PRIORITY has no value: no rule is ever applied";
    case LogKeyword:
      return "LOG has no value: no log file is written";
    default:
      return name + " has no value: taken as NO";
  }
}

// "0", "-0", "$00" and the like: a number that is 0 on purpose.
bool IsZeroNumber(const std::string& text) {
  // Drops one sign, then one '$', and wants at least one digit left, all of them '0'. "-$00"
  // passes; "$" and "" do not. Line needs this because ParseNumber answering 0 does not tell a
  // written zero from text that is no number.
  std::string digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.erase(0, 1);
  if (!digits.empty() && digits[0] == '$') digits.erase(0, 1);
  return !digits.empty() && digits.find_first_not_of('0') == std::string::npos;
}

// A mask that covers the mask "*" covers whatever "*" matches, so no name gets past it.
bool CoversEveryName(const std::string& mask) { return NameMaskCovers(mask, "*"); }

constexpr uint8_t EveryPart = AnyZone | AnyNet | AnyNode | AnyPoint;

struct Finding {
  bool Error = false;
  int Line = 0;  // 0 for one that belongs to no line
  std::string Text;
};

// The path of an AreaId that names a format, when it is relative; "" for
// KILL, an unknown letter and a rooted path.
std::string RelativeAreaPath(const std::string& areaId) {
  AreaKind kind = AreaKind::Invalid;
  std::string path;
  ParseAreaId(areaId, kind, path);
  return kind != AreaKind::Invalid && !path.empty() && IsRelativePath(path) ? path : "";
}

// The program a NOTIFY command starts, when it is named by a relative path:
// a bare name is looked for along the system's search path instead.
std::string RelativeProgramPath(const std::string& command) {
  const std::string program = ExtractWord(1, command, " ");
  const bool hasFolder = std::any_of(program.begin(), program.end(), IsPathSeparator);
  return hasFolder && IsRelativePath(program) ? program : "";
}

std::string RelativePathText(const std::string& path) {
  return "the relative path " + path +
         " depends on the folder a run starts in (from cron, the home folder): here it is " +
         SystemFileName(path);
}

}  // namespace

class ConfigCheck {
 public:
  // The configuration the reader fills: its charset is known before the
  // first line.
  explicit ConfigCheck(const MoverConfig& config) : config_(config) {}

  void Line(int number, const std::string& raw, const LineReading& reading) {
    raw_.push_back(raw);
    const std::string cut = StripComment(CutText(raw, MaxStringLength), '\t');
    // A comment may run on as far as it likes.
    if (raw.size() > MaxStringLength && TrimSpaces(cut) != TrimSpaces(StripComment(raw, '\t'))) {
      Warn(number, "the line is longer than 255 bytes: a run reads only the first 255");
    }
    const std::string line = UpperCaseLine(cut, config_.NamesCharset);
    if (TrimSpaces(line).empty()) return;
    if (reading.Keyword < 0) {
      PassOver(number, PassedOverReason(line));
      return;
    }
    const auto keyword = static_cast<size_t>(reading.Keyword);
    const std::string name = ConfigKeywords[keyword];
    const std::string rest = line.substr(name.size() + 1);
    // Upper-casing keeps every byte in its place: the names as written.
    const std::string writtenRest = cut.substr(name.size() + 1);
    const std::string value = TrimSpaces(rest);
    if (!reading.Stored) {
      if (!overflowShown_[keyword]) {
        Fail(number, "Too many " + name + " lines, at most " + DecimalText(MaxListEntries) +
                         " are allowed.");
      }
      overflowShown_[keyword] = true;
      return;
    }
    if (Overwrites(keyword)) {
      if (last_[keyword] != 0) {
        Warn(last_[keyword],
             "replaced by line " + DecimalText(number) + ": the last " + name + " line wins");
      }
      last_[keyword] = number;
    } else {
      entries_[keyword].push_back(number);
    }
    if (!reading.BadRoute.empty()) {
      Fail(number, "a run refuses to start: " + reading.BadRoute);
      never_.insert(number);
      return;
    }
    if (value.empty() && keyword != AddressKeyword) {
      Warn(number, EmptyValueText(keyword));
      return;
    }
    if (IsSwitch(keyword) && value != "YES" && value != "NO") {
      Warn(number, "the value " + Quoted(value) + " is neither YES nor NO: taken as NO");
    } else if (keyword == UserNumberKeyword && ParseNumber(value) == 0 && !IsZeroNumber(value)) {
      Warn(number, "the value " + Quoted(value) + " is not a number: taken as 0");
    } else if (keyword == FilterKeyword) {
      // The reader found what is wrong with the expression, if anything.
    } else if (IsRuleKeyword(keyword)) {
      CheckRuleLine(number, keyword, rest, reading);
      if (keyword == ToKeyword || keyword == FromKeyword) {
        CheckCharsetOf(number, TrimSpaces(ExtractWord(1, writtenRest, ",")));
      }
    } else if (keyword == NotTouchKeyword) {
      CheckNameAt(number, value);
      CheckCharsetOf(number, TrimSpaces(writtenRest));
    } else if (keyword == CharsetKeyword) {
      Charset charset = Charset::Cp866;
      if (!CharsetNamed(value, charset)) {
        PassOver(number, "unknown charset " + Quoted(value) + ": the line is passed over");
      }
    } else if (keyword == LogCharsetKeyword && value != "UTF-8" && value != "CP866") {
      Warn(number,
           "the value " + Quoted(value) + " is neither UTF-8 nor CP866: the log keeps the bytes");
    } else if (keyword == PriorityKeyword) {
      CheckPriorityLine(number, rest);
    }
  }

  void Finish(const MoverConfig& config) {
    if (config.NetmailAreas.empty()) {
      Fail(0, "Path to netmail inbox not set. Please fix it.");
    }
    if (config.UseLastRead && config.UserNumber == 0) {
      Fail(last_[UseLastReadKeyword], "Please set some number in UserNumber, not ZERO.");
    }
    CheckRelativePaths(config);
    CheckAreas(config, ProbeDepth::Open);
    if (config.OwnAddresses.empty()) {
      auto own = [&](const std::vector<NameRule>& rules, size_t keyword) {
        for (size_t i = 0; i < rules.size(); ++i) {
          if (rules[i].At.Own) {
            Fail(entries_[keyword][i], "a run refuses to start: OWN, but there is no ADDRESS line");
          }
        }
      };
      own(config.ToRules, ToKeyword);
      own(config.FromRules, FromKeyword);
      for (size_t i = 0; i < config.NotTouchAt.size(); ++i) {
        if (config.NotTouchAt[i].Own) {
          Fail(entries_[NotTouchKeyword][i],
               "a run refuses to start: OWN, but there is no ADDRESS line");
        }
      }
      for (size_t i = 0; i < config.FilterRules.size(); ++i) {
        if (config.FilterRules[i].Condition.NeedsOwnAddresses()) {
          Fail(entries_[FilterKeyword][i],
               "a run refuses to start: the expression asks for the system's own addresses, but "
               "there is no ADDRESS line");
        }
      }
    }
    CheckPriority(config);
    CheckRepeatedCopies(config);
    if (!config.LogFileName.empty()) {
      const std::string problem = LogFileProblem(config.LogFileName);
      if (!problem.empty()) {
        Warn(last_[LogKeyword], "the log file cannot be written (" + problem +
                                    "): a run warns once and goes on without its log");
      }
    }
  }

  // Every netmail area and every destination: one a run could not use is
  // an error. A run looks at their shape only (it refuses to start on what
  // the names show), the check opens them as well.
  void CheckAreas(const MoverConfig& config, ProbeDepth depth) {
    areaFindings_ = findings_.size();
    for (size_t i = 0; i < config.NetmailAreas.size(); ++i) {
      const std::string& areaId = config.NetmailAreas[i];
      std::string damage;
      std::vector<std::string> unread;
      const std::string problem = NetmailAreaProblem(areaId, depth, &damage, &unread);
      if (!problem.empty()) {
        Fail(entries_[NetmailKeyword][i],
             "a run stops here: unable to open messagebase - " + areaId + " (" + problem + ")");
      } else if (!damage.empty()) {
        Warn(entries_[NetmailKeyword][i], DamagedSourceText(areaId, damage));
      }
      for (const std::string& warning : unread) Warn(entries_[NetmailKeyword][i], warning);
    }
    CheckDestinations(config, depth);
  }

  // The first error of CheckAreas in line order, as Report shows it after
  // "Error: "; "" when there is none.
  std::string FirstAreaError() const {
    const Finding* first = nullptr;
    // Works on indexes, so it must run before Report sorts the findings. The strict comparison
    // keeps the one found first when two errors share a line, as with a list of several bad areas.
    for (size_t i = areaFindings_; i < findings_.size(); ++i) {
      const Finding& f = findings_[i];
      if (f.Error && (first == nullptr || LineOrder(f) < LineOrder(*first))) first = &f;
    }
    return first != nullptr ? Located(*first) : "";
  }

  // For a run: the lines it reads nothing of, and why no rule can ever act
  // ("" when one can), as the check reports them.
  size_t PassedOverLines() const { return passedOver_.size(); }
  std::string NoRuleActs(const MoverConfig& config) {
    CheckPriority(config);
    return IdleRules();
  }

  // Prints the findings in line order, those of no line last, and the
  // summary; answers the exit status.
  int Report(const MoverConfig& config) {
    SortFindings();
    int errors = 0;
    int warnings = 0;
    int unlisted = 0;
    for (const Finding& f : findings_) {
      (f.Error ? errors : warnings) += 1;
      // A file that is no configuration at all would bury the errors that
      // matter under warnings for every line.
      if (!f.Error && warnings > MaxListedWarnings) {
        unlisted += 1;
        continue;
      }
      ConsoleProblemLine(
          ConsoleText((f.Error ? "Error: " : "Warning: ") + Located(f), config.NamesCharset));
    }
    if (unlisted > 0) {
      ConsoleProblemLine("Warning: " + DecimalText(unlisted) +
                         " more warning(s) not listed; is this the configuration file?");
    }
    if (!namesAscii_) ConsoleLine(CharsetReport(config));
    ConsoleLine(DecimalText(static_cast<int32_t>(config.NetmailAreas.size())) +
                " netmail area(s); rules: TO " + Count(config.ToRules) + ", FROM " +
                Count(config.FromRules) + ", TOADDR " + Count(config.ToAddrRules) + ", FROMADDR " +
                Count(config.FromAddrRules) + ", NOT_TOUCH " + Count(config.NotTouchNames) +
                (config.SubjectRules.empty() ? "" : ", SUBJECT " + Count(config.SubjectRules)) +
                (config.FilterRules.empty() ? "" : ", FILTER " + Count(config.FilterRules)) + "; " +
                DecimalText(warnings) + " warning(s), " + DecimalText(errors) + " error(s).");
    return errors > 0 ? 255 : warnings > 0 ? 1 : 0;
  }

 private:
  template <typename List>
  static std::string Count(const List& list) {
    return DecimalText(static_cast<int32_t>(list.size()));
  }

  // Findings of no line come last.
  static int LineOrder(const Finding& f) { return f.Line == 0 ? INT_MAX : f.Line; }

  void SortFindings() {
    // The sort must be stable so that several findings on one line stay in the order they were
    // made.
    std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
      return LineOrder(a) < LineOrder(b);
    });
  }

  // The finding with its line's number and text in front.
  std::string Located(const Finding& f) const {
    if (f.Line <= 0) return f.Text;
    return "line " + DecimalText(f.Line) + " " +
           Quoted(Shown(raw_[static_cast<size_t>(f.Line) - 1])) + ": " + f.Text;
  }

  void Warn(int line, const std::string& text) { findings_.push_back({false, line, text}); }
  void Fail(int line, const std::string& text) { findings_.push_back({true, line, text}); }

  // A finding that a rule never acts, once per line.
  void Never(int line, const std::string& text) {
    if (never_.insert(line).second) {
      idle_.insert(line);
      Warn(line, text);
    }
  }

  // A finding that a run reads nothing of the line.
  void PassOver(int line, const std::string& text) {
    passedOver_.insert(line);
    Warn(line, text);
  }

  void CheckRuleLine(int number, size_t keyword, const std::string& rest,
                     const LineReading& reading) {
    const std::string subject = TrimSpaces(ExtractWord(1, rest, ","));
    // Only the reason is kept here; CheckDestinations makes the error when it meets the empty
    // destination. "SYSOP" gives the first text, "SYSOP," the second.
    if (TrimSpaces(TextAfterDelimiter(rest, 1, ',')).empty()) {
      noDestination_[number] = rest.find(',') == std::string::npos
                                   ? "no comma after the name or address"
                                   : "nothing after the comma";
    }
    if (keyword == ToKeyword || keyword == FromKeyword) {
      CheckNameAt(number, subject);
      return;
    }
    if (keyword == SubjectKeyword) {
      // The mask cannot fit into any subject after the cut, however its '*' are filled, so the
      // rule is dead whatever its place in the list.
      if (FixedBytes(subject) > MaxSubjectLength) {
        Never(number, "never matches: the mask needs more than " + DecimalText(MaxSubjectLength) +
                          " bytes, and a subject is cut to " + DecimalText(MaxSubjectLength));
      }
      return;
    }
    FidoAddress address;
    // An unreadable mask stops a run, so it is an error. A plain address that cannot be read is
    // only a warning: it becomes 0:0/0, whose zone 0 then ends its list, as CheckZonelessAddresses
    // reports.
    if (reading.BadMask) {
      Fail(number, "unreadable address mask " + Quoted(subject) +
                       ": a run stops before any mail is touched");
      never_.insert(number);
    } else if (!IsAddressMask(subject) && !subject.empty() && !ParseAddress(subject, address)) {
      Warn(number, "the address " + Quoted(subject) + " cannot be read: taken as 0:0/0");
    }
  }

  // A name, with or without the address after '@' that limits it.
  void CheckNameAt(int number, const std::string& text) {
    AddressCondition at;
    const std::string name = NameOf(text, at);
    if (!at.Present) {
      const size_t sign = text.rfind('@');
      const std::string after = sign == std::string::npos ? "" : TrimSpaces(text.substr(sign + 1));
      // Reached when the reader saw no address condition. Text that starts with a digit or '*'
      // looks like an address gone wrong and is worth a warning; "JOE @ HOME" is let through as a
      // name.
      if (!after.empty() && ((after[0] >= '0' && after[0] <= '9') || after[0] == '*')) {
        Warn(number,
             "the text after @ is no address: " + Quoted(after) + " is taken as part of the name");
      }
    }
    // Measures the name as given, without the '@' part when that was taken as an address, because
    // the name from NameOf has already been cut to the limit.
    if (TrimSpaces(at.Present ? text.substr(0, text.rfind('@')) : text).size() > MaxNameLength) {
      Warn(number, "the name is cut to 36 bytes: " + Quoted(name));
    }
  }

  // The name a NOT_TOUCH line gives, and its address condition.
  static std::string NameOf(const std::string& text, AddressCondition& at) {
    // Lets the reader itself split the text, by parsing it as a NOT_TOUCH line into a throwaway
    // config. TO and FROM names go through here too, so the name and the address are told apart by
    // the reader's own rule instead of a copy of it.
    MoverConfig config;
    ParseConfigurationLine("NOT_TOUCH " + text, config);
    if (config.NotTouchNames.empty()) return "";
    at = config.NotTouchAt[0];
    return config.NotTouchNames[0];
  }

  // A name as written, read in the file's charset.
  void CheckCharsetOf(int number, const std::string& name) {
    const Charset charset = config_.NamesCharset;
    if (IsAsciiText(name)) return;
    namesAscii_ = false;
    if (charset == Charset::Utf8 && !IsValidUtf8(name)) {
      Warn(number, "the name " + Quoted(name) + " is not valid UTF-8: it is compared as CP866");
    } else if (charset != Charset::Utf8 && NotUtf8Names(name).empty()) {
      Warn(number, "the name " + Quoted(name) + " reads as UTF-8, but the file is read as " +
                       CharsetName(charset) + ": it is compared as " + CharsetName(charset));
    }
  }

  void CheckPriorityLine(int number, const std::string& rest) {
    std::vector<std::string> seen;
    bool subject = false;
    // As the reader counts them: SUBJECT makes six words only among the
    // first six.
    for (int i = 1; i <= 6; ++i) subject = subject || ExtractWord(i, rest, " ") == "SUBJECT";
    int counted = subject ? 6 : 5;
    bool filter = false;
    for (int i = 1; i <= counted; ++i) filter = filter || ExtractWord(i, rest, " ") == "FILTER";
    if (!filter && ExtractWord(counted + 1, rest, " ") == "FILTER") counted += 1;
    for (int i = 1; !ExtractWord(i, rest, " ").empty(); ++i) {
      const std::string word = ExtractWord(i, rest, " ");
      if (i > counted) {
        static const char* const Counts[] = {"five", "six", "seven"};
        Warn(number, std::string("only ") + Counts[counted - 5] +
                         " PRIORITY words count: " + Quoted(word) +
                         " and those behind it "
                         "are passed over");
        return;
      }
      if (!IsListWord(word)) {
        Warn(number,
             "the PRIORITY word " + Quoted(word) + " names no list: its place does nothing");
      } else if (std::find(seen.begin(), seen.end(), word) != seen.end()) {
        Warn(number, "PRIORITY names " + word + " twice: the second does nothing");
      }
      seen.push_back(word);
    }
  }

  // Every rule's destination: one of the netmail areas, and one a run
  // could never copy into, is an error (the run refuses to start).
  void CheckDestinations(const MoverConfig& config, ProbeDepth depth) {
    const NetmailAreaSet netmail(config);
    std::map<std::string, std::string> problems;
    auto check = [&](int line, const std::string& destination) {
      if (netmail.Contains(destination)) {
        Fail(line, "rule routes a netmail area into itself - " + destination);
        return;
      }
      if (destination.empty()) {
        Fail(line, "a run stops here: the rule has no destination (" + noDestination_[line] + ")");
        return;
      }
      auto [known, added] = problems.try_emplace(destination);
      if (added) known->second = DestinationProblem(destination, depth);
      if (!known->second.empty()) {
        Fail(line, "a run stops here: unable to open destination messagebase - " + destination +
                       " (" + known->second + ")");
      }
    };
    // A list is checked area by area; a list a run refuses was said already.
    auto checkAll = [&](int line, const RuleTarget& target) {
      if (never_.count(line) != 0) return;
      for (const std::string& area : target.Areas) check(line, area);
      CheckActions(config, line, target.Actions, depth, problems);
    };
    for (size_t i = 0; i < config.ToRules.size(); ++i) {
      checkAll(entries_[ToKeyword][i], config.ToRules[i].Target);
    }
    for (size_t i = 0; i < config.FromRules.size(); ++i) {
      checkAll(entries_[FromKeyword][i], config.FromRules[i].Target);
    }
    for (size_t i = 0; i < config.ToAddrRules.size(); ++i) {
      checkAll(entries_[ToAddrKeyword][i], config.ToAddrRules[i].Target);
    }
    for (size_t i = 0; i < config.FromAddrRules.size(); ++i) {
      checkAll(entries_[FromAddrKeyword][i], config.FromAddrRules[i].Target);
    }
    for (size_t i = 0; i < config.SubjectRules.size(); ++i) {
      checkAll(entries_[SubjectKeyword][i], config.SubjectRules[i].Target);
    }
    for (size_t i = 0; i < config.FilterRules.size(); ++i) {
      checkAll(entries_[FilterKeyword][i], config.FilterRules[i].Target);
    }
  }

  // A rule's reply and command: what a run refuses, the files it could not
  // use (a run leaves such a rule's messages where they are), the area a
  // reply goes into.
  void CheckActions(const MoverConfig& config, int line, const MessageActions& actions,
                    ProbeDepth depth, std::map<std::string, std::string>& problems) {
    if (!actions.Any()) return;
    const std::string refused = ActionsConfigProblem(actions, !config.OwnAddresses.empty());
    if (!refused.empty()) Fail(line, "a run refuses to start: " + refused);
    for (const std::string& problem : ActionFileProblems(actions)) {
      Warn(line, problem + ": a run leaves the messages of this rule where they are");
    }
    if (actions.ReplyArea.empty() || NetmailAreaSet(config).Contains(actions.ReplyArea)) return;
    auto [known, added] = problems.try_emplace(actions.ReplyArea);
    if (added) known->second = DestinationProblem(actions.ReplyArea, depth);
    if (!known->second.empty()) {
      Fail(line, "a run stops here: unable to open destination messagebase - " + actions.ReplyArea +
                     " (" + known->second + ")");
    }
  }

  // Only for words out of ListWords: any other would give -1, which as a size_t lies far outside
  // entries_.
  static size_t KeywordOfList(const std::string& word) {
    return static_cast<size_t>(KeywordIndex(word));
  }

  // The lists as PRIORITY consults them, and the rules that can never act:
  // lists it does not name, rules behind an address without a zone, rules
  // an earlier rule takes every message from.
  void CheckPriority(const MoverConfig& config) {
    order_.clear();
    for (const std::string& word : PriorityWords(config)) {
      if (IsListWord(word) && std::find(order_.begin(), order_.end(), word) == order_.end()) {
        order_.push_back(word);
      }
    }
    const std::vector<std::string>& order = order_;
    for (const char* list : ListWords) {
      const std::vector<int>& lines = entries_[KeywordOfList(list)];
      if (lines.empty() || std::find(order.begin(), order.end(), list) != order.end() ||
          last_[PriorityKeyword] == 0) {
        continue;
      }
      Warn(lines[0], std::string("PRIORITY does not name ") + list + ": the " +
                         DecimalText(static_cast<int32_t>(lines.size())) + " " + list +
                         " line(s) never act");
    }
    CheckZonelessAddresses(config.ToAddrRules, "TOADDR", order);
    CheckZonelessAddresses(config.FromAddrRules, "FROMADDR", order);

    // Walking the lists in PRIORITY order: what an earlier list takes, a
    // later one never sees.
    int everythingTaken = 0;  // the line of a rule that takes every message
    std::string everythingList;
    for (size_t place = 0; place < order.size(); ++place) {
      const std::string& list = order[place];
      const std::vector<int>& lines = entries_[KeywordOfList(list)];
      if (everythingTaken != 0) {
        const std::string taker = everythingList == "NOT_TOUCH"
                                      ? "NOT_TOUCH in line " + DecimalText(everythingTaken) +
                                            ", consulted first, protects every message"
                                      : "the " + everythingList + " rule in line " +
                                            DecimalText(everythingTaken) +
                                            ", consulted first, takes every message";
        for (int line : lines) {
          Never(line, (list == "NOT_TOUCH" ? "never protects: " : "never matches: ") + taker);
        }
        continue;
      }
      if (list == "NOT_TOUCH") {
        CheckNames(config.NotTouchNames, config.NotTouchAt, lines, "NOT_TOUCH", "never protects: ");
        for (size_t i = 0; i < config.NotTouchNames.size(); ++i) {
          if (CoversEveryName(config.NotTouchNames[i]) && !config.NotTouchAt[i].Present) {
            everythingTaken = lines[i];
            everythingList = "NOT_TOUCH";
            break;
          }
        }
        if (everythingTaken == 0) CheckToAgainstNotTouch(config, order, place);
      } else if (list == "FILTER") {
        // Which messages an expression takes is not worked out here.
      } else if (list == "TO" || list == "FROM" || list == "SUBJECT") {
        const std::vector<NameRule>& rules = list == "TO"     ? config.ToRules
                                             : list == "FROM" ? config.FromRules
                                                              : config.SubjectRules;
        std::vector<std::string> names;
        std::vector<AddressCondition> conditions;
        for (const NameRule& rule : rules) {
          names.push_back(rule.Name);
          conditions.push_back(rule.At);
        }
        CheckNames(names, conditions, lines, list, "never matches: ");
        for (size_t i = 0; i < names.size() && everythingTaken == 0; ++i) {
          if (CoversEveryName(names[i]) && !rules[i].At.Present) {
            everythingTaken = lines[i];
            everythingList = list;
          }
        }
      } else {
        const std::vector<AddressRule>& rules =
            list == "TOADDR" ? config.ToAddrRules : config.FromAddrRules;
        CheckAddresses(rules, lines, list);
        for (size_t i = 0; i < rules.size() && everythingTaken == 0; ++i) {
          if (!Ends(rules[i]) && rules[i].AnyParts == EveryPart) {
            everythingTaken = lines[i];
            everythingList = list;
          }
          if (Ends(rules[i])) break;
        }
      }
    }
    const std::string idle = IdleRules();
    if (!idle.empty()) Warn(0, idle);
  }

  // Why no rule can ever copy or delete a message, once CheckPriority has
  // walked the lists; "" when one can, and for a file that has no rules.
  std::string IdleRules() const {
    const bool anyRule =
        std::any_of(std::begin(ListWords), std::end(ListWords),
                    [&](const char* list) { return !entries_[KeywordOfList(list)].empty(); });
    if (!anyRule) return "";
    if (last_[PriorityKeyword] == 0) return "there is no PRIORITY line: no rule is ever applied";
    bool acts = false;
    ForEachActingRule([&](int, const RuleTarget&) { acts = true; });
    return acts ? "" : "no rule can ever copy or delete a message: a run moves nothing";
  }

  // Each rule that copies or deletes, of a list PRIORITY consults, that was
  // not found never to act, with its line and target. A rule a run refuses
  // counts: it would act once it is mended.
  template <typename Visit>
  void ForEachActingRule(const Visit& visit) const {
    for (const std::string& list : order_) {
      const size_t keyword = KeywordOfList(list);
      if (keyword == NotTouchKeyword) continue;
      const std::vector<int>& lines = entries_[keyword];
      for (size_t i = 0; i < lines.size(); ++i) {
        if (idle_.count(lines[i]) == 0) visit(lines[i], TargetOf(keyword, i));
      }
    }
  }

  const RuleTarget& TargetOf(size_t keyword, size_t entry) const {
    switch (keyword) {
      case ToKeyword:
        return config_.ToRules[entry].Target;
      case FromKeyword:
        return config_.FromRules[entry].Target;
      case ToAddrKeyword:
        return config_.ToAddrRules[entry].Target;
      case FromAddrKeyword:
        return config_.FromAddrRules[entry].Target;
      case FilterKeyword:
        return config_.FilterRules[entry].Target;
      default:
        return config_.SubjectRules[entry].Target;
    }
  }

  // Without MOVE YES nothing copied leaves the area, and without USELASTREAD
  // YES nothing marks where the walk stopped: every run takes the same
  // messages again.
  void CheckRepeatedCopies(const MoverConfig& config) {
    if (config.MoveOriginals || config.UseLastRead) return;
    bool keeps = false;
    ForEachActingRule([&](int, const RuleTarget& target) {
      const bool kill = target.Areas.size() == 1 && target.Areas[0] == "KILL";
      keeps = keeps || (!kill && !target.Areas.empty() && target.Mode != RuleMode::Move);
    });
    if (!keeps) return;
    Warn(last_[MoveKeyword] != 0 ? last_[MoveKeyword] : last_[UseLastReadKeyword],
         "with neither MOVE nor USELASTREAD set to YES every run walks the area from its start "
         "and copies the same messages again");
  }

  // Every path that a run takes from the folder it starts in, with what it
  // names from here.
  void CheckRelativePaths(const MoverConfig& config) {
    for (size_t i = 0; i < config.NetmailAreas.size(); ++i) {
      const std::string path = RelativeAreaPath(config.NetmailAreas[i]);
      if (!path.empty()) Warn(entries_[NetmailKeyword][i], RelativePathText(path));
    }
    auto destinations = [&](size_t keyword, const auto& rules) {
      for (size_t i = 0; i < rules.size(); ++i) {
        std::set<std::string> shown;
        for (const std::string& area : rules[i].Target.Areas) {
          const std::string path = RelativeAreaPath(area);
          if (!path.empty() && shown.insert(path).second) {
            Warn(entries_[keyword][i], RelativePathText(path));
          }
        }
        // The files of a reply and a command are found from there too.
        const MessageActions& actions = rules[i].Target.Actions;
        for (const std::string& path :
             {RelativeAreaPath(actions.ReplyArea), RelativeProgramPath(actions.Command),
              actions.ReplyFile.empty() || !IsRelativePath(actions.ReplyFile)
                  ? std::string()
                  : actions.ReplyFile}) {
          if (!path.empty() && shown.insert(path).second) {
            Warn(entries_[keyword][i], RelativePathText(path));
          }
        }
      }
    };
    destinations(ToKeyword, config.ToRules);
    destinations(FromKeyword, config.FromRules);
    destinations(ToAddrKeyword, config.ToAddrRules);
    destinations(FromAddrKeyword, config.FromAddrRules);
    destinations(SubjectKeyword, config.SubjectRules);
    destinations(FilterKeyword, config.FilterRules);
    if (!config.LogFileName.empty() && IsRelativePath(config.LogFileName)) {
      Warn(last_[LogKeyword], RelativePathText(config.LogFileName));
    }
    const std::string program = RelativeProgramPath(config.NotifyCommand);
    if (!program.empty()) Warn(last_[NotifyKeyword], RelativePathText(program));
  }

  static bool Ends(const AddressRule& rule) {
    // Zone 0 counts only when it was not written as '*': 0:0/0 ends the list, while a mask with
    // any zone does not, although its stored zone may be 0 too.
    return rule.Address.Zone == 0 && (rule.AnyParts & AnyZone) == 0;
  }

  void CheckZonelessAddresses(const std::vector<AddressRule>& rules, const std::string& list,
                              const std::vector<std::string>& order) {
    // A list outside the order is never consulted, and CheckPriority has already said so.
    if (std::find(order.begin(), order.end(), list) == order.end()) return;
    const std::vector<int>& lines = entries_[KeywordOfList(list)];
    for (size_t i = 0; i < rules.size(); ++i) {
      if (!Ends(rules[i])) continue;
      // With five rules and the zoneless one at index 1, 5 - 1 - 1 = 3 rules lie behind it. Only
      // the first such rule is reported this way; the loop below gives each rule behind it a
      // finding of its own.
      Never(lines[i], "the address has no zone: this " + list + " rule and the " +
                          DecimalText(static_cast<int32_t>(rules.size() - i - 1)) +
                          " behind it never match");
      for (size_t j = i + 1; j < rules.size(); ++j) {
        Never(lines[j], "never matches: the " + list + " rule in line " + DecimalText(lines[i]) +
                            " has no zone and ends the list");
      }
      return;
    }
  }

  // Within one list the first matching entry decides; an entry limited to
  // an address covers only the entries limited to addresses within it.
  void CheckNames(const std::vector<std::string>& names,
                  const std::vector<AddressCondition>& conditions, const std::vector<int>& lines,
                  const std::string& list, const std::string& lead) {
    // Compares each entry with those before it, one at a time; entries that cover it only together
    // are not noticed. With at most 100 entries to a list this stays under 5000 comparisons. lines
    // must run parallel to names and conditions.
    for (size_t j = 1; j < names.size(); ++j) {
      for (size_t i = 0; i < j; ++i) {
        if (NameMaskCovers(names[i], names[j], config_.NamesCharset) &&
            ConditionCovers(conditions[i], conditions[j])) {
          Never(lines[j], lead + "the " + list + " rule in line " + DecimalText(lines[i]) +
                              " takes every message it would take");
          break;
        }
      }
    }
  }

  void CheckAddresses(const std::vector<AddressRule>& rules, const std::vector<int>& lines,
                      const std::string& list) {
    // Stops at the first rule without a zone: the rules from there on were reported by
    // CheckZonelessAddresses.
    for (size_t j = 1; j < rules.size() && !Ends(rules[j]); ++j) {
      const AddressMask inner{rules[j].Address, rules[j].AnyParts};
      for (size_t i = 0; i < j; ++i) {
        if (AddressMaskCovers(AddressMask{rules[i].Address, rules[i].AnyParts}, inner)) {
          Never(lines[j], "never matches: the " + list + " rule in line " + DecimalText(lines[i]) +
                              " takes every message it would take");
          break;
        }
      }
    }
  }

  // NOT_TOUCH and TO both look at the addressee's name: whichever of them
  // PRIORITY consults first wins for the names it covers.
  void CheckToAgainstNotTouch(const MoverConfig& config, const std::vector<std::string>& order,
                              size_t notTouchPlace) {
    const auto to = std::find(order.begin(), order.end(), "TO");
    if (to == order.end()) return;
    const std::vector<int>& toLines = entries_[ToKeyword];
    const std::vector<int>& notTouchLines = entries_[NotTouchKeyword];
    // Decides the direction by place in the order. If TO comes later, NOT_TOUCH entries can shadow
    // TO rules; if it comes first, TO rules can shadow NOT_TOUCH entries. Both name and address
    // condition must be covered for a finding.
    if (static_cast<size_t>(to - order.begin()) > notTouchPlace) {
      for (size_t j = 0; j < config.ToRules.size(); ++j) {
        for (size_t i = 0; i < config.NotTouchNames.size(); ++i) {
          if (NameMaskCovers(config.NotTouchNames[i], config.ToRules[j].Name,
                             config.NamesCharset) &&
              ConditionCovers(config.NotTouchAt[i], config.ToRules[j].At)) {
            Never(toLines[j], "never matches: NOT_TOUCH in line " + DecimalText(notTouchLines[i]) +
                                  ", consulted first, protects every message it would take");
            break;
          }
        }
      }
      return;
    }
    for (size_t j = 0; j < config.NotTouchNames.size(); ++j) {
      for (size_t i = 0; i < config.ToRules.size(); ++i) {
        if (NameMaskCovers(config.ToRules[i].Name, config.NotTouchNames[j], config.NamesCharset) &&
            ConditionCovers(config.ToRules[i].At, config.NotTouchAt[j])) {
          Never(notTouchLines[j], "never protects: the TO rule in line " + DecimalText(toLines[i]) +
                                      ", consulted first, takes every message to that name");
          break;
        }
      }
    }
  }

  // How the names were read, and why.
  static constexpr const char* Settles = " (a line CHARSET CP866 or CHARSET UTF-8 settles it)";
  static std::string CharsetReport(const MoverConfig& config) {
    const std::string lead = std::string("Names are read as ") + CharsetName(config.NamesCharset);
    if (config.CharsetLine != 0) {
      return lead + ", as CHARSET in line " + DecimalText(config.CharsetLine) + " says";
    }
    if (config.NamesCharset == Charset::Utf8) {
      return lead + ", as the file's bytes are valid UTF-8 and read as names" + Settles;
    }
    return lead + ", as " + config.CharsetDoubt + Settles;
  }

  const MoverConfig& config_;
  bool namesAscii_ = true;
  std::vector<std::string> raw_;  // every line read, the first at index 0
  std::array<std::vector<int>, ConfigKeywords.size()> entries_;  // lines of each list's entries
  std::array<int, ConfigKeywords.size()> last_{};                // last line of a kind
  std::array<bool, ConfigKeywords.size()> overflowShown_{};
  std::set<int> never_;
  std::set<int> idle_;              // the rules found never to act
  std::set<int> passedOver_;        // the lines a run reads nothing of
  std::vector<std::string> order_;  // the lists PRIORITY consults, in its order
  std::vector<Finding> findings_;
  size_t areaFindings_ = 0;                   // where the findings of CheckAreas begin
  std::map<int, std::string> noDestination_;  // why a rule's line gives it no destination
};

RunReview::RunReview(const MoverConfig& config, const std::string& configName,
                     const std::string& programName)
    : config_(config),
      check_(std::make_unique<ConfigCheck>(config)),
      configName_(configName),
      seeCheck_(" (run " + programName + " --check " +
                (configName.rfind('-', 0) == 0 ? "-- " : "") + configName + ")") {}

RunReview::~RunReview() = default;

ConfigLineSeen RunReview::LineObserver() {
  return [this](int number, const std::string& raw, const LineReading& reading) {
    check_->Line(number, raw, reading);
  };
}

void RunReview::WarnOfLinesPassedOver(LogFile& log) const {
  const size_t passed = check_->PassedOverLines();
  if (passed == 0) return;
  log.LogWarning(ProgramTag, DecimalText(static_cast<int32_t>(passed)) +
                                 (passed == 1 ? " line of " : " lines of ") + configName_ +
                                 (passed == 1 ? " was" : " were") + " passed over" + seeCheck_);
}

void RunReview::WarnIfNoRuleActs(LogFile& log) {
  const std::string idle = check_->NoRuleActs(config_);
  if (!idle.empty()) log.LogWarning(ProgramTag, idle + seeCheck_);
}

void RunReview::RefuseUnusableAreas(LogFile& log) {
  // Nothing is opened, so nothing is locked: another run at work on the
  // same areas goes on undisturbed, and what only it can tell (a base held
  // or damaged) the walk finds when it gets there.
  check_->CheckAreas(config_, ProbeDepth::Shape);
  const std::string error = check_->FirstAreaError();
  if (!error.empty()) log.LogFatal(ProgramTag, error);
}

int RunCheck(const std::string& configName, const std::function<void()>& installFileLayer) {
  MoverConfig config;
  ConfigCheck check(config);
  ReadConfigurationFile(configName, config,
                        [&](int number, const std::string& raw, const LineReading& reading) {
                          check.Line(number, raw, reading);
                        });
  // The file layers go in once the configuration is read and before Finish, which probes the areas
  // at ProbeDepth::Open and looks at the log file; the read-only one is installed last.
  installFileLayer();
  InstallReadOnlyFileLayer();
  check.Finish(config);
  const int status = check.Report(config);
  ConsoleFlush();
  return status;
}

}  // namespace qf
