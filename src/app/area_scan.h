// Walking one netmail area: matching, copying, deleting, and remembering
// where the walk stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/config.h"
#include "app/notice.h"
#include "app/rule_matching.h"
#include "app/scanned_header.h"
#include "io/text_file.h"
#include "log/log_file.h"

namespace qf {

// What one area scan leaves behind for the run driver.
struct AreaScanState {
  int32_t StartNumber = 1;
  bool Restart = false;
  bool Advanced = false;
  bool NothingToScan = false;
  int32_t LastKeptNumber = 0;
  std::string LastMsgId;
  int32_t ScannedCount = 0;
  int32_t FoundCount = 0;
  // Messages the walk could not read and names no message number reaches,
  // each left where it is and named in a warning.
  int32_t LeftUnread = 0;
  std::string MsgIdPath;
  TextFilePlace MsgIdPlace = TextFilePlace::InArea;
  RunTally Tally;  // what the walk copied and deleted, for the notice
};

// What a dry run learns of each message a run would act on, and of each one
// NOT_TOUCH protects (RuleVerdict::Protected): its number, the header as the
// scan read it, the verdict, and whether a run would delete it.
using DryRunSink = std::function<void(int32_t number, const ScannedHeader& header,
                                      const RuleVerdict& verdict, bool deleting)>;

// The exit status of a run, or a dry run, that left mail unread in an
// area (AreaScanState::LeftUnread), as --check ends after warnings.
inline constexpr int LeftUnreadStatus = 1;

// Ends the run through LogFatal when the area cannot be read, or a message
// cannot be read for a failing file call. A message whose own bytes are at
// fault (MessageBase::LoadFault) is left in the area with a warning, and
// counted in LeftUnread.
// Given a sink, the walk is a dry run: the same start, rules and counts, each
// matched message handed to the sink instead of being copied or deleted, no
// last-read number or last-MSGID file written or made, and no running
// counter (the sink's lines take its place; the count is shown at the end).
AreaScanState ScanArea(const std::string& areaId, const MoverConfig& config, ScannedHeader& header,
                       LogFile& log, const DryRunSink& dryRun = {});

// The first 8 characters of the last-MSGID file, which is made holding
// "00000000" when it does not exist (unless mayCreate is false: a missing
// file then reads as such a fresh one). A file that cannot be opened, or that
// the place refuses, ends the run through LogFatal.
std::string ReadLastMsgId(const std::string& path, TextFilePlace place, LogFile& log,
                          bool mayCreate = true);
void WriteLastMsgId(const std::string& path, TextFilePlace place, const std::string& text,
                    LogFile& log);

}  // namespace qf
