#include "log/log_file.h"

#include <cstring>

#include "fido/datetime.h"
#include "io/console.h"
#include "io/failure_reason.h"
#include "io/file_system.h"
#include "io/process.h"

namespace qf {

namespace {

// A record with its line end, behind what the text holds.
void AppendRecord(std::string& line, char level, const std::string& stamp, const std::string& tag,
                  const std::string& text) {
  // Its length first, then its pieces copied into place: a batch logs two
  // records for every message it moves.
  const size_t start = line.size();
  line.resize(start + stamp.size() + tag.size() + text.size() + 6);
  char* at = line.data() + start;
  const auto put = [&at](const std::string& piece) {
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  };
  *at++ = level;
  *at++ = ' ';
  put(stamp);
  *at++ = ' ';
  put(tag);
  *at++ = ' ';
  put(text);
  *at++ = '\r';
  *at = '\n';
}

// Built in one text: a run logs a few lines per moved message.
std::string RecordLine(char level, const std::string& stamp, const std::string& tag,
                       const std::string& text) {
  std::string line;
  line.reserve(stamp.size() + tag.size() + text.size() + 6);
  AppendRecord(line, level, stamp, tag, text);
  return line;
}

}  // namespace

std::string FormatLogTimeStamp(const ClockReading& clock) {
  std::string stamp;
  stamp.reserve(18);
  stamp += TwoDigits(clock.Day);
  stamp += ' ';
  stamp += MonthName(clock.Month);
  stamp += ' ';
  stamp += TwoDigits(ShortYear(clock.Year));
  stamp += ' ';
  stamp += TwoDigits(clock.Hour);
  stamp += ':';
  stamp += TwoDigits(clock.Minute);
  stamp += ':';
  stamp += TwoDigits(clock.Second);
  return stamp;
}

std::string LogTimeStamp() { return FormatLogTimeStamp(ReadLocalClock()); }

const std::string& LogFile::Stamp() {
  // The second is read first: should it end before the local time is read,
  // the next line reads that time again.
  const int64_t second = ReadClockSecond();
  if (second != stampSecond_) {
    stamp_ = LogTimeStamp();
    stampSecond_ = second;
  }
  return stamp_;
}

LogFile::LogFile(const std::string& fileName, bool enabled, bool flushEachLine)
    : FileName(fileName), FlushEachLine(flushEachLine), Enabled(enabled) {
  if (FileName.empty() && Enabled) ShowWarning("Log filename not defined");
  if (!Enabled) return;
  int error = 0;
  // Appended to, and made without a cut when missing: a log that exists is
  // never made anew (that would throw away the history of every earlier
  // run, or the lines another run has just written into it).
  file_ = OpenTextFile(FileName, TextFileMode::AppendOrCreate, &error);
  // A missing folder is made, as the folders of a destination are.
  if (file_ == nullptr && IsMissingNameError(error) && MakePath(DirectoryPart(FileName))) {
    file_ = OpenTextFile(FileName, TextFileMode::AppendOrCreate, &error);
  }
  if (file_ == nullptr) {
    // The name as this system has it, which is what the sysop looks for,
    // and why it failed.
    ShowWarning(WithReason("Unable to create file \"" + SystemFileName(FileName) + "\"",
                           SystemFailure(error)));
    // Said once: every line after it would fail alike.
    writeWarned_ = true;
  }
  WriteFileLine("");
}

LogFile::~LogFile() { CloseFile(); }

void LogFile::LogAndShow(char level, const std::string& tag, const std::string& text) {
  if (Enabled) WriteEndedLine(RecordLine(level, Stamp(), tag, text));
  ConsoleLine(text);
}

void LogFile::WriteRaw(const std::string& text) {
  if (Enabled) WriteFileLine(text);
  ConsoleLine(text);
}

void LogFile::LogOnly(char level, const std::string& tag, const std::string& text) {
  if (!Enabled) return;
  // A group's lines (those of a batch's copies and deletions) go straight
  // into its text, with no text of their own between.
  if (groupDepth_ > 0) {
    // Room for as many bytes as the last group wrote, at once: grown line
    // by line, the text of a batch was copied again at every doubling.
    if (groupLines_.capacity() < lastGroupSize_) groupLines_.reserve(lastGroupSize_);
    AppendRecord(groupLines_, level, Stamp(), tag, text);
    ++groupCount_;
    return;
  }
  WriteEndedLine(RecordLine(level, Stamp(), tag, text));
}

void LogFile::LogWarning(const std::string& tag, const std::string& text) {
  if (Enabled) WriteFileLine("? " + Stamp() + " " + tag + " Warning: " + text);
  ShowWarning(text);
}

void LogFile::LogFatal(const std::string& tag, const std::string& text) {
  WriteGroup();
  if (Enabled) {
    WriteFileLine("! " + Stamp() + " " + tag + " Error: " + text);
    CloseFile();
  }
  ShowError(text);
}

void LogFile::LogFatalCode(const std::string& tag, const std::string& text, int code) {
  WriteGroup();
  if (Enabled) {
    WriteFileLine("! " + Stamp() + " " + tag + text);
    CloseFile();
  }
  ShowAndExit(text, code);
}

void LogFile::WriteFileLine(const std::string& line) {
  if (!Enabled) return;
  WriteEndedLine(line + "\r\n");
}

void LogFile::WriteEndedLine(const std::string& line) {
  if (!Enabled) return;
  if (groupDepth_ > 0) {
    groupLines_ += line;
    ++groupCount_;
    return;
  }
  bool written = file_ != nullptr && file_->Write(line);
  // A text file may hold the bytes until it is flushed, so a full disk can
  // show only there.
  if (written && FlushEachLine) written = file_->Flush();
  if (!written) WarnUnwritten();
}

void LogFile::WarnUnwritten() {
  if (writeWarned_) return;
  writeWarned_ = true;
  ShowWarning("Unable to write to file " + FileName);
}

void LogFile::BeginGroup() { ++groupDepth_; }

void LogFile::EndGroup() {
  if (groupDepth_ == 0) return;
  if (--groupDepth_ == 0) WriteGroup();
}

void LogFile::WriteGroup() {
  groupDepth_ = 0;
  if (groupCount_ == 0) return;
  bool written = file_ != nullptr && file_->Write(groupLines_);
  if (written && FlushEachLine) written = file_->Flush();
  if (!written) WarnUnwritten();
  // Given back, not kept: the memory line at the end counts what is held.
  lastGroupSize_ = groupLines_.size();
  std::string().swap(groupLines_);
  groupCount_ = 0;
}

void LogFile::CloseFile() {
  WriteGroup();
  if (file_ != nullptr) file_->Flush();
  file_.reset();
}

void ShowError(const std::string& text) {
  ConsoleProblemLine("Error: " + text);
  ExitProcess(255);
}

void ShowWarning(const std::string& text) { ConsoleProblemLine("Warning: " + text); }

void ShowAndExit(const std::string& text, int code) {
  ConsoleProblemLine(text);
  ExitProcess(code);
}

}  // namespace qf
