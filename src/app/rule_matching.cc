#include "app/rule_matching.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "app/config_text.h"
#include "app/product.h"
#include "app/rule_masks.h"
#include "app/shown_text.h"
#include "fido/charset.h"
#include "fido/folded_text.h"
#include "fido/text.h"
#include "io/file_system.h"
#include "msgbase/area_id.h"

namespace qf {
namespace {

const char Quote = '`';

// "KILL" in any case. Upper-casing never turns another byte into one of
// these letters, so the letters are compared without a copy of the text.
bool IsKill(const std::string& destination) {
  if (destination.size() != 4) return false;
  const char* kill = "kill";
  for (size_t i = 0; i < 4; ++i) {
    if ((static_cast<unsigned char>(destination[i]) | 0x20) != static_cast<unsigned char>(kill[i])) {
      return false;
    }
  }
  return true;
}

// A PRIORITY word against one of the list names: the length first, so that
// the bytes are compared where the lengths agree, without a call.
template <size_t N>
bool IsWord(const std::string& word, const char (&name)[N]) {
  return word.size() == N - 1 && std::memcmp(word.data(), name, N - 1) == 0;
}

// The texts are the verdict's own from here on: they move into it.
void Match(RuleVerdict& verdict, const std::string& list, size_t index, std::string ruleText,
           const std::string& destination, const RuleTarget& target, std::string text) {
  verdict.Matched = true;
  verdict.Destination = destination;
  verdict.Destinations = target.Areas;
  verdict.Mode = target.Mode;
  verdict.RuleList = list;
  verdict.RuleEntry = static_cast<int>(index) + 1;
  verdict.RuleText = std::move(ruleText);
  verdict.FoundText = std::move(text);
  verdict.Actions = target.Actions.Any() ? &target.Actions : nullptr;
  // KILL beside actions is a list of one area, KILL.
  if (IsKill(destination) || (target.Areas.size() == 1 && IsKill(target.Areas[0]))) {
    verdict.Kill = true;
  }
}

// A text of the message folded on its first use, once per message however
// many lists look at it.
class MessageName {
 public:
  MessageName(std::string_view name, Charset charset) : name_(name), charset_(charset) {}
  const FoldedText& Folded() {
    if (!done_) folded_.Assign(name_, charset_);
    done_ = true;
    return folded_;
  }
  // True when the mask cannot take this name, known from the name's first
  // byte alone: the mask starts with a plain character and the name is
  // empty or starts with an ASCII character that folds to another. Most
  // names of a walk fail a rule there, and folding the whole name costs
  // more than the rest of the compare.
  bool SurelyFails(const FoldedText& mask) const {
    if (mask.empty() || mask[0] == '*' || mask[0] == '?') return false;
    const char32_t lead = mask[0];
    if (name_.empty()) return true;
    const auto b = static_cast<unsigned char>(name_[0]);
    if (b >= 0x80) return false;
    return (b >= 'a' && b <= 'z' ? char32_t{b} - 0x20 : char32_t{b}) != lead;
  }

 private:
  std::string_view name_;
  Charset charset_;
  FoldedText folded_;
  bool done_ = false;
};

// The address condition is checked beside the name, as one more test. The
// lead of the log line becomes a text only for a match: one made for every
// list of every message cost more than the compare.
void MatchNames(const std::vector<NameRule>& rules, MessageName& name, const FidoAddress& address,
                const MoverConfig& config, const std::string& list, const char* lead,
                RuleVerdict& verdict) {
  for (size_t i = 0; i < rules.size(); ++i) {
    const NameRule& rule = rules[i];
    if (name.SurelyFails(rule.Folded)) continue;
    if (NameMatches(rule.Folded, name.Folded()) && AddressMeets(rule.At, address, config)) {
      std::string shown = rule.At.Present ? rule.Name + " @ " + rule.At.Text : rule.Name;
      const std::string logged = LoggedText(shown, config.NamesCharset, config.LogUtf8);
      std::string found;
      found.reserve(std::strlen(lead) + logged.size() + 2);
      found.append(lead).append(1, Quote).append(logged).append(1, Quote);
      Match(verdict, list, i, std::move(shown), rule.Destination, rule.Target, std::move(found));
      return;
    }
  }
}

// A rule without a zone ends its list: it and every later rule are not
// considered. A mask shows as written.
void MatchAddresses(const std::vector<AddressRule>& rules, const FidoAddress& address,
                    const std::string& list, const char* lead, RuleVerdict& verdict) {
  for (size_t i = 0; i < rules.size(); ++i) {
    const AddressRule& rule = rules[i];
    if (rule.Address.Zone == 0 && (rule.AnyParts & AnyZone) == 0) return;
    if (AddressMatches(AddressMask{rule.Address, rule.AnyParts}, address)) {
      const std::string shown = rule.AnyParts != 0 ? rule.Text : FormatAddress(rule.Address);
      Match(verdict, list, i, shown, rule.Destination, rule.Target,
            std::string(lead) + Quote + shown + Quote);
      return;
    }
  }
}

// The first FILTER rule whose expression holds, in file order; the log
// and the dry run say which part of it decided.
void MatchFilters(const MoverConfig& config, const ScannedHeader& header, FilterMessage* message,
                  RuleVerdict& verdict) {
  if (config.FilterRules.empty()) return;
  FilterFacts facts(header, config.OwnAddresses, message);
  for (size_t i = 0; i < config.FilterRules.size(); ++i) {
    const FilterRule& rule = config.FilterRules[i];
    if (!rule.Condition.Holds(facts)) continue;
    const std::string why = rule.Condition.Why(facts);
    const std::string logged = LoggedText(why, config.NamesCharset, config.LogUtf8);
    Match(verdict, "FILTER", i, why, rule.Destination, rule.Target,
          "Found mail by FILTER rule " + DecimalText(static_cast<int32_t>(i) + 1) + ": " + logged);
    return;
  }
}

// The format and the absolute path, upper-cased and without trailing
// backslashes, so two spellings of one area give the same key; "" for a
// text that names no area.
std::string ResolvedKey(const std::string& areaId) {
  AreaKind kind = AreaKind::Invalid;
  std::string path;
  ParseAreaId(areaId, kind, path);
  if (kind == AreaKind::Invalid || path.empty()) return "";
  path = UpperCaseText(MakeAbsolutePath(path));
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  // The format is part of the key, so one path in two formats counts as two areas.
  return std::to_string(static_cast<int>(kind)) + ":" + path;
}

}  // namespace

std::vector<std::string> PriorityWords(const MoverConfig& config) {
  std::vector<std::string> words(config.PriorityList.begin(), config.PriorityList.end());
  if (!config.SixthPriorityWord.empty()) words.push_back(config.SixthPriorityWord);
  if (!config.FilterPriorityWord.empty()) words.push_back(config.FilterPriorityWord);
  return words;
}

bool AddressMeets(const AddressCondition& at, const FidoAddress& address,
                  const MoverConfig& config) {
  if (!at.Present) return true;
  if (!at.Own) return AddressMatches(AddressMask{at.Address, at.AnyParts}, address);
  for (const FidoAddress& own : config.OwnAddresses) {
    // An own address without a point takes in all its points: 2:5020/1 accepts 2:5020/1.7, while
    // an own 2:5020/1.7 accepts that point alone.
    if (own.Zone == address.Zone && own.Net == address.Net && own.Node == address.Node &&
        (own.Point == 0 || own.Point == address.Point)) {
      return true;
    }
  }
  return false;
}

bool DeletesOriginal(const RuleVerdict& verdict, const MoverConfig& config) {
  if (!verdict.Matched) return false;
  if (verdict.Kill) return true;
  if (verdict.Destinations.empty()) return false;
  if (verdict.Mode == RuleMode::AsMoveSays) return config.MoveOriginals;
  return verdict.Mode == RuleMode::Move;
}

std::vector<std::string> RuleDestinations(const MoverConfig& config) {
  std::vector<std::string> areas;
  auto add = [&](const RuleTarget& target) {
    for (const std::string& area : target.Areas) {
      if (!IsKill(area)) areas.push_back(area);
    }
  };
  for (const NameRule& rule : config.ToRules) add(rule.Target);
  for (const NameRule& rule : config.FromRules) add(rule.Target);
  for (const AddressRule& rule : config.ToAddrRules) add(rule.Target);
  for (const AddressRule& rule : config.FromAddrRules) add(rule.Target);
  for (const NameRule& rule : config.SubjectRules) add(rule.Target);
  for (const FilterRule& rule : config.FilterRules) add(rule.Target);
  return areas;
}

RuleVerdict MatchRules(const MoverConfig& config, const ScannedHeader& header,
                       FilterMessage* message) {
  return MatchRules(config, header, TextsOf(header), message);
}

RuleVerdict MatchRules(const MoverConfig& config, const ScannedHeader& header,
                       const ScannedTexts& texts, FilterMessage* message) {
  RuleVerdict verdict;
  MessageName toName(texts.ToName, header.TextCharset);
  MessageName fromName(texts.FromName, header.TextCharset);
  MessageName subject(texts.Subject, header.TextCharset);
  // The words where they lie: a vector of their copies for every message
  // cost more than a match of the names.
  // The same words as PriorityWords gives, in its order.
  std::array<const std::string*, 7> words = {&config.PriorityList[0], &config.PriorityList[1],
                                             &config.PriorityList[2], &config.PriorityList[3],
                                             &config.PriorityList[4]};
  size_t count = 5;
  if (!config.SixthPriorityWord.empty()) words[count++] = &config.SixthPriorityWord;
  if (!config.FilterPriorityWord.empty()) words[count++] = &config.FilterPriorityWord;
  for (size_t i = 0; i < count; ++i) {
    const std::string& word = *words[i];
    if (word.empty() || verdict.Matched || verdict.Protected) break;
    if (IsWord(word, "NOT_TOUCH")) {
      for (size_t i = 0; i < config.NotTouchFolded.size(); ++i) {
        if (!toName.SurelyFails(config.NotTouchFolded[i]) &&
            NameMatches(config.NotTouchFolded[i], toName.Folded()) &&
            (i >= config.NotTouchAt.size() ||
             AddressMeets(config.NotTouchAt[i], header.ToAddress, config))) {
          verdict.Protected = true;
          verdict.RuleList = word;
          verdict.RuleEntry = static_cast<int>(i + 1);
          verdict.RuleText = config.NotTouchNames[i];
          break;
        }
      }
    } else if (IsWord(word, "TO")) {
      MatchNames(config.ToRules, toName, header.ToAddress, config, word, "Found mail to ", verdict);
    } else if (IsWord(word, "FROM")) {
      MatchNames(config.FromRules, fromName, header.FromAddress, config, word, "Found mail from ",
                 verdict);
    } else if (IsWord(word, "SUBJECT")) {
      MatchNames(config.SubjectRules, subject, header.ToAddress, config, word,
                 "Found mail with subject ", verdict);
    } else if (IsWord(word, "TOADDR")) {
      MatchAddresses(config.ToAddrRules, header.ToAddress, word, "Found mail to address ", verdict);
    } else if (IsWord(word, "FROMADDR")) {
      MatchAddresses(config.FromAddrRules, header.FromAddress, word, "Found mail from address ",
                     verdict);
    } else if (IsWord(word, "FILTER")) {
      MatchFilters(config, header, message, verdict);
    }
  }
  return verdict;
}

NetmailAreaSet::NetmailAreaSet(const MoverConfig& config) {
  for (const std::string& areaId : config.NetmailAreas) {
    std::string key = ResolvedKey(areaId);
    if (!key.empty()) areas_.push_back(std::move(key));
  }
}

bool NetmailAreaSet::Contains(const std::string& destination) const {
  // KILL is an action, so it is turned away before it could be resolved as an area.
  if (IsKill(destination)) return false;
  const std::string key = ResolvedKey(destination);
  return !key.empty() && std::find(areas_.begin(), areas_.end(), key) != areas_.end();
}

void RefuseSelfRoutingRules(const MoverConfig& config, LogFile& log) {
  const NetmailAreaSet areas(config);
  auto refuse = [&](const std::string& destination) {
    if (areas.Contains(destination)) {
      log.LogFatal(ProgramTag, "rule routes a netmail area into itself - " + destination);
    }
  };
  for (const std::string& destination : RuleDestinations(config)) refuse(destination);
  // One area in two spellings would get two copies of each message.
  auto once = [&](const RuleTarget& target) {
    std::vector<std::string> keys;
    for (const std::string& area : target.Areas) {
      const std::string key = ResolvedKey(area);
      if (!key.empty() && std::find(keys.begin(), keys.end(), key) != keys.end()) {
        log.LogFatal(ProgramTag, "rule names one destination twice - " + area);
      }
      keys.push_back(key);
    }
  };
  for (const NameRule& rule : config.ToRules) once(rule.Target);
  for (const NameRule& rule : config.FromRules) once(rule.Target);
  for (const AddressRule& rule : config.ToAddrRules) once(rule.Target);
  for (const AddressRule& rule : config.FromAddrRules) once(rule.Target);
  for (const NameRule& rule : config.SubjectRules) once(rule.Target);
  for (const FilterRule& rule : config.FilterRules) once(rule.Target);
}

}  // namespace qf
