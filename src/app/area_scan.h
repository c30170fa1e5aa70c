// Walking one netmail area: matching, copying, deleting, and remembering
// where the walk stopped.
#pragma once

#include <cstdint>
#include <string>

#include "app/config.h"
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
  std::string MsgIdPath;
  TextFilePlace MsgIdPlace = TextFilePlace::InArea;
};

// Ends the run through LogFatal when the area or a message cannot be read.
AreaScanState ScanArea(const std::string& areaId, const MoverConfig& config,
                       ScannedHeader& header, LogFile& log);

// The first 8 characters of the last-MSGID file, which is made holding
// "00000000" when it does not exist. A file that cannot be opened, or that
// the place refuses, ends the run through LogFatal.
std::string ReadLastMsgId(const std::string& path, TextFilePlace place, LogFile& log);
void WriteLastMsgId(const std::string& path, TextFilePlace place, const std::string& text,
                    LogFile& log);

}  // namespace qf
