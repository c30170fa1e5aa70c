// The one log of a run: time-stamped records appended to a text file, echoes
// on the console, and the warning and fatal-error exits.
#pragma once

#include <memory>
#include <string>

#include "io/clock.h"
#include "io/text_file.h"

namespace qf {

class LogFile {
 public:
  // Stores the three values; with Enabled, appends to the file (creating it,
  // and its folder, only when it does not exist) and writes the empty
  // separator line. A log that cannot be opened or written warns once; the
  // run goes on without it.
  LogFile(const std::string& fileName, bool enabled, bool flushEachLine);
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  virtual ~LogFile();  // CloseLog

  // Record line in the file (when Enabled), then the text on the console.
  virtual void LogAndShow(char level, const std::string& tag, const std::string& text);
  // The text alone as a file line (when Enabled) and as a console line.
  virtual void WriteRaw(const std::string& text);
  // Record line in the file only.
  virtual void LogOnly(char level, const std::string& tag, const std::string& text);
  // "?" record with " Warning: ", then ShowWarning.
  virtual void LogWarning(const std::string& tag, const std::string& text);
  // "!" record with " Error: ", closes the file, then ShowError (status 255).
  [[noreturn]] virtual void LogFatal(const std::string& tag, const std::string& text);
  // "!" record with the text right after the tag, closes the file, then
  // ShowAndExit with the code.
  [[noreturn]] virtual void LogFatalCode(const std::string& tag, const std::string& text, int code);

  std::string FileName;
  bool FlushEachLine = false;
  bool Enabled = false;

  // Our addition: between the two, the file lines of a group of records
  // that belong together (the lines of a batch of moves) are held and
  // written with one write at its end, or before a fatal record. Groups
  // nest: the lines are written when the outermost one ends.
  void BeginGroup();
  void EndGroup();

 private:
  void WriteFileLine(const std::string& line);
  // The same for a line that carries its CR LF already.
  void WriteEndedLine(const std::string& line);
  void WarnUnwritten();
  void CloseFile();
  // LogTimeStamp, read again only when the clock's second has moved on: a
  // run logs a few lines per moved message, and a reading of the local
  // time costs more than such a line.
  const std::string& Stamp();

  std::unique_ptr<TextFile> file_;
  bool writeWarned_ = false;
  // Writes the lines held, whatever groups are open, and closes them.
  void WriteGroup();

  int groupDepth_ = 0;
  std::string groupLines_;
  size_t groupCount_ = 0;
  size_t lastGroupSize_ = 0;  // bytes the last group written held
  int64_t stampSecond_ = -1;
  std::string stamp_;
};

// Holds the log's lines as one group while it lives.
class LogGroup {
 public:
  explicit LogGroup(LogFile& log) : log_(log) { log_.BeginGroup(); }
  LogGroup(const LogGroup&) = delete;
  LogGroup& operator=(const LogGroup&) = delete;
  ~LogGroup() { log_.EndGroup(); }

 private:
  LogFile& log_;
};

// "DD Mon YY HH:MM:SS" of the local clock.
std::string LogTimeStamp();
// The same form for a given reading: two digits each, the year less 2000
// (less 1900 before 2000), a three-digit result cut to its first two.
std::string FormatLogTimeStamp(const ClockReading& clock);

// Console-only routines; their lines go to standard error.
[[noreturn]] void ShowError(const std::string& text);  // "Error: " + text, status 255
void ShowWarning(const std::string& text);             // "Warning: " + text
[[noreturn]] void ShowAndExit(const std::string& text, int code);

}  // namespace qf
