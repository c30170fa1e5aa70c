#include "app/notice.h"

#include <algorithm>

#include "app/product.h"
#include "fido/escaped_text.h"
#include "fido/text.h"
#include "io/process.h"

namespace qf {
namespace {

// A line of the command's output as the log shows it.
constexpr size_t MaxNoticeLogLine = 200;

std::string Tab(int32_t value) { return "\t" + DecimalText(value); }

}  // namespace

void RunTally::Expect(const std::vector<std::string>& destinations) {
  for (const std::string& destination : destinations) counts_.try_emplace(destination);
}

void RunTally::Meet(DestinationCounts& counts) {
  if (counts.Met == 0) counts.Met = ++met_;
}

void RunTally::Add(const std::string& destination, bool kill, bool deleting) {
  // A walk mostly counts into the destination it counted into last.
  Entry*& last = last_.entry;
  if (last == nullptr || last->first != destination) last = &*counts_.try_emplace(destination).first;
  DestinationCounts& counts = last->second;
  Meet(counts);
  if (kill) {
    counts.Killed += 1;
  } else if (deleting) {
    counts.Moved += 1;
  } else {
    counts.Copied += 1;
  }
}

std::vector<const RunTally::Entry*> RunTally::InMetOrder() const {
  std::vector<const Entry*> met;
  for (const Entry& entry : counts_) {
    if (entry.second.Met != 0) met.push_back(&entry);
  }
  std::sort(met.begin(), met.end(),
            [](const Entry* a, const Entry* b) { return a->second.Met < b->second.Met; });
  return met;
}

void RunTally::Merge(const RunTally& other) {
  for (const Entry* more : other.InMetOrder()) {
    DestinationCounts& counts = counts_[more->first];
    Meet(counts);
    counts.Copied += more->second.Copied;
    counts.Moved += more->second.Moved;
    counts.Killed += more->second.Killed;
  }
}

std::string RunTally::Lines() const {
  std::string lines;
  for (const Entry* entry : InMetOrder()) {
    const DestinationCounts& counts = entry->second;
    lines += entry->first + Tab(counts.Copied) + Tab(counts.Moved) + Tab(counts.Killed) + "\n";
  }
  return lines;
}

void SendNotice(const MoverConfig& config, const RunTally& tally, LogFile& log) {
  if (config.NotifyCommand.empty() || tally.Empty()) return;
  const CommandOutcome outcome =
      RunCommand(config.NotifyCommand, tally.Lines(), config.NotifySeconds * 1000);
  // Output "a\r\nb" logs "a" and "b"; a final newline adds no empty line.
  for (size_t start = 0; start < outcome.Output.size();) {
    size_t end = outcome.Output.find('\n', start);
    if (end == std::string::npos) end = outcome.Output.size();
    std::string line = outcome.Output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    log.LogOnly(' ', ProgramTag, "Notice: " + EscapedText(CutText(line, MaxNoticeLogLine)));
    start = end + 1;
  }
  const std::string command = "the notice command " + config.NotifyCommand;
  // A timeout is tested before the exit status, so a stopped command is reported only as stopped.
  if (!outcome.Started) {
    log.LogWarning(ProgramTag, "Unable to start " + command + " (" + outcome.Problem + ")");
  } else if (outcome.TimedOut) {
    log.LogWarning(ProgramTag, command + " ran longer than " + DecimalText(config.NotifySeconds) +
                                   " s and was stopped");
  } else if (outcome.ExitStatus != 0) {
    log.LogWarning(ProgramTag, command + " ended with status " + DecimalText(outcome.ExitStatus));
  }
}

}  // namespace qf
