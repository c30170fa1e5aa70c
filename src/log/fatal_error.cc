/*
 * Puts together the final message of a failing program without using the heap and sends it raw to
 * standard error. InstallFatalErrorReport hooks in three reporters: one for raised run-time
 * errors, one for a failed operator new and one for crashes. They share two builders, which show
 * the place either by file and line or as a hex location and then end in the same second line. The
 * string functions at the end run the same builders for a caller that wants the bytes.
 */
#include "log/fatal_error.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "io/console.h"
#include "io/process.h"

namespace qf {

namespace {

struct ErrorRow {
  int Number;
  const char* Text;
};

constexpr ErrorRow ErrorTexts[] = {
    {1, "Invalid function number."},
    {2, "File not found."},
    {3, "Path not found."},
    {4, "Too many open files."},
    {5, "File access denied."},
    {6, "Invalid file handle."},
    {12, "Invalid file access code."},
    {15, "Invalid drive number."},
    {16, "Cannot remove current directory."},
    {17, "Cannot rename across drives."},
    {18, "No More Files."},
    {100, "Disk read error."},
    {101, "Disk write error."},
    {102, "File not assigned."},
    {103, "File not open."},
    {104, "File not open for input."},
    {105, "File not open for output."},
    {106, "Invalid numeric format."},
    {150, "Disk is write-protected."},
    {151, "Unknown unit."},
    {152, "Drive not ready."},
    {153, "Unknown command."},
    {154, "CRC error in data."},
    {155, "Bad drive request structure length."},
    {156, "Disk seek error."},
    {157, "Unknown media type."},
    {158, "Sector not found."},
    {159, "Printer out of paper."},
    {160, "Device write fault."},
    {161, "Device read fault."},
    {162, "Hardware failure."},
    {200, "Division by zero."},
    {201, "Range check error."},
    {202, "Stack overflow error."},
    {203, "Heap overflow error."},
    {204, "Invalid pointer operation."},
    {205, "Floating point overflow."},
    {206, "Floating point underflow."},
    {207, "Invalid floating point operation."},
    {208, "Overlay manager not installed."},
    {209, "Overlay file read error."},
    {210, "Object not initialized."},
    {211, "Call to abstract method."},
    {212, "Stream registration error."},
    {213, "Collection index out of range."},
    {214, "Collection overflow error."},
    {215, "Arithmetic overflow error."},
    {216, "General Protection fault."},
};

// nullptr for a number outside every class.
const char* ErrorClassText(int number) {
  // The gaps between the ranges belong to no class: 18 is a DOS error, while 19 to 99 give
  // nullptr, and so does 217. A number inside a range need not have a text of its own, so 7 is
  // reported as a DOS error with "Unknown Error."
  if (number >= 1 && number <= 18) return "DOS ERROR: ";
  if (number >= 100 && number <= 106) return "I/O ERROR: ";
  if ((number >= 150 && number <= 162) || (number >= 200 && number <= 216)) {
    return "CRITICAL ERROR: ";
  }
  return nullptr;
}

const char* ErrorText(int number) {
  for (const ErrorRow& row : ErrorTexts) {
    if (row.Number == number) return row.Text;
  }
  return "Unknown Error.";
}

// Long enough for any source path; the buffer below holds it with every
// other part of the report.
constexpr size_t MaxFileNameLength = 255;

// Keeps what follows the last slash of either kind, so mixed separators work: "src\log/a.cc" gives
// "a.cc". A path that ends in a separator gives an empty name. path must not be null.
const char* BaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != 0; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

// The report is put together in a fixed buffer: it is written from a signal
// handler and when the heap is exhausted, so it must not allocate.
class ReportText {
 public:
  const char* data() const { return bytes_; }
  size_t size() const { return size_; }

  void Append(const char* text, size_t maxLength = sizeof(bytes_)) {
    for (size_t n = 0; n < maxLength && text[n] != 0; ++n) AppendChar(text[n]);
  }

  void AppendChar(char c) {
    // Once the 512 bytes are used, further characters are dropped without a sign, so an overlong
    // report is cut short.
    if (size_ < sizeof(bytes_)) bytes_[size_++] = c;
  }

  // Decimal, zero-filled to minDigits; groupThousands puts "," between groups.
  void AppendDecimal(uint32_t value, int minDigits, bool groupThousands) {
    // Digits are gathered lowest first and written backwards. A 32-bit value has at most 10 of
    // them, and minDigits must not exceed the 16 places. For 1234 with grouping the 1 goes out, 3
    // digits are left, so the comma follows: "1,234".
    char digits[16];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count < minDigits) digits[count++] = '0';
    while (count > 0) {
      AppendChar(digits[--count]);
      if (groupThousands && count > 0 && count % 3 == 0) AppendChar(',');
    }
  }

  void AppendHex8(uint32_t value) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4) AppendChar(hexDigits[(value >> shift) & 0xF]);
  }

 private:
  // Neither initialized nor zero-terminated: only the first size_ bytes belong to the report.
  char bytes_[512];
  size_t size_ = 0;
};

void AppendFirstLineStart(ReportText& report, int number) {
  report.Append("Error number ");
  report.AppendDecimal(static_cast<uint16_t>(number), 3, false);
}

void AppendRest(ReportText& report, int number) {
  report.Append("\r\n");
  const char* classText = ErrorClassText(number);
  if (classText != nullptr) {
    report.Append(classText);
    report.Append(ErrorText(number));
    report.Append("\r\n");
  } else {
    report.Append(TerminationLineStart);
    report.AppendDecimal(static_cast<uint16_t>(number), 1, false);
    report.Append("\r\n");
  }
}

void BuildReport(ReportText& report, int number, const char* file, uint32_t line) {
  AppendFirstLineStart(report, number);
  report.Append(" in ");
  report.Append(file, MaxFileNameLength);
  report.Append(", line ");
  report.AppendDecimal(line, 1, true);
  AppendRest(report, number);
}

void BuildReportAt(ReportText& report, int number, uint32_t location) {
  AppendFirstLineStart(report, number);
  report.Append(" at ");
  report.AppendHex8(location);
  AppendRest(report, number);
}

void WriteAfterConsole(const ReportText& report) {
  ConsoleFlush();
  WriteStderrRaw(report.data(), report.size());
}

void ReportRunError(int number, CallSite where, uintptr_t address) {
  ReportText report;
  const char* file = where.File;
  // Without source lines in reports the place is made from the address. With them, a call site
  // that lacks a file or a line number falls to the last branch and reads as location 0.
  if (!ReportsErrorSourceLines()) {
    BuildReportAt(report, number, ErrorLocationOf(address));
  } else if (file != nullptr && *file != 0 && where.Line != 0) {
    BuildReport(report, number, BaseName(file), where.Line);
  } else {
    BuildReportAt(report, number, 0);
  }
  WriteAfterConsole(report);
}

// Runs inside a signal handler: only the buffer, a raw write and _Exit.
void ReportCrash(int errorNumber, uintptr_t location) {
  ReportText report;
  BuildReportAt(report, errorNumber, static_cast<uint32_t>(location));
  WriteStderrRaw(report.data(), report.size());
  // _Exit runs no atexit handlers and no destructors; work of that kind must not be started from a
  // signal handler.
  std::_Exit(errorNumber);
}

// Inside operator new the failing call site is unknown.
void ReportOutOfMemory() {
  ReportText report;
  BuildReportAt(report, ErrorHeapOverflow, 0);
  WriteAfterConsole(report);
  // operator new calls its handler again for as long as the handler returns, so this one has to
  // end the process.
  ExitProcess(ErrorHeapOverflow);
}

}  // namespace

void InstallFatalErrorReport() {
  InstallRunErrorReporter(ReportRunError);
  std::set_new_handler(ReportOutOfMemory);
  InstallCrashHandler(ReportCrash);
}

// The file is shown as passed, without its folders being cut off as they are for a raised error.
std::string FatalErrorReport(int number, const std::string& file, uint32_t line) {
  ReportText report;
  BuildReport(report, number, file.c_str(), line);
  return std::string(report.data(), report.size());
}

std::string FatalErrorReportAt(int number, uint32_t location) {
  ReportText report;
  BuildReportAt(report, number, location);
  return std::string(report.data(), report.size());
}

}  // namespace qf
