// Configuration files: every line of the input through the line parser of
// the configuration reader, into one fresh configuration per input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/config.h"
#include "fido/address.h"
#include "fido/text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  qf::MoverConfig config;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const qf::LineReading reading = qf::ParseConfigurationLine(line, config);
    qf::fuzz::Require(
        reading.Keyword >= -1 && reading.Keyword < static_cast<int>(qf::ConfigKeywords.size()),
        "no keyword of the table");
    qf::fuzz::Require(reading.Stored || reading.Keyword >= 0, "a line without keyword overflows");
    start = end + 1;
  }

  auto bounded = [](const auto& list) { return list.size() <= qf::MaxListEntries; };
  qf::fuzz::Require(bounded(config.NetmailAreas) && bounded(config.ToRules) &&
                        bounded(config.FromRules) && bounded(config.ToAddrRules) &&
                        bounded(config.FromAddrRules) && bounded(config.NotTouchNames),
                    "a list holds more than its entries");
  for (const auto* rules : {&config.ToRules, &config.FromRules}) {
    for (const qf::NameRule& rule : *rules) {
      qf::fuzz::Require(rule.Name.size() <= qf::MaxNameLength, "a rule name is too long");
    }
  }
  for (const std::string& name : config.NotTouchNames) {
    qf::fuzz::Require(name.size() <= qf::MaxNameLength, "a NOT_TOUCH name is too long");
  }
  for (const std::string& word : config.PriorityList) {
    qf::fuzz::Require(word.size() <= qf::MaxStringLength, "a priority word is too long");
  }
  for (const auto* rules : {&config.ToAddrRules, &config.FromAddrRules}) {
    for (const qf::AddressRule& rule : *rules) qf::FormatAddress(rule.Address);
  }
  // Every expression read is evaluated over a message made of the input.
  qf::fuzz::Require(bounded(config.FilterRules), "a list holds more than its entries");
  qf::ScannedHeader header;
  header.ToName = qf::CutText(input, qf::MaxNameLength);
  header.Subject = qf::CutText(input, qf::MaxSubjectLength);
  header.TextCharset = qf::Charset::Utf8;
  qf::GivenFilterMessage message(input, qf::Charset::Utf8, size % 2 == 0);
  for (const qf::FilterRule& rule : config.FilterRules) {
    message.Forget();
    qf::FilterFacts facts(header, config.OwnAddresses, &message);
    if (rule.Condition.Holds(facts)) {
      qf::fuzz::Require(!rule.Condition.Why(facts).empty(), "an expression holds for no reason");
    }
  }
  return 0;
}
