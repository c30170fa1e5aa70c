// Plain text files for the configuration, the log and the last-MSGID file.
// These are used before the file factories are installed, so they reach the
// platform directly; failures are values.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace qf {

inline constexpr size_t MaxTextLine = 65536;

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  virtual ~TextFile();

  // One line without its end (LF, or CR LF); false at the end of the file or
  // on a read error (see ReadFailed). A line longer than MaxTextLine bytes
  // is cut there and the rest of it skipped.
  virtual bool ReadLine(std::string& line) = 0;
  virtual bool ReadFailed() = 0;
  // False when not all bytes were written.
  virtual bool Write(const std::string& bytes) = 0;
  virtual bool Flush() = 0;
  // Puts what was written on the disk itself, not only to the system, so
  // that it outlasts a power loss; false when the system reported a failure.
  virtual bool Sync() = 0;
  // The OS error number of the last failure, 0 when there was none.
  virtual int ErrorCode() = 0;
};

enum class TextFileMode {
  Read,  // an existing file
  // Written at its end, made when it does not exist, never cut: two runs
  // that make one log at once both keep their lines.
  AppendOrCreate,
  Create,  // made, or cut to length 0
};

// Where a text file lies decides what may stand at its name.
enum class TextFilePlace {
  // The configuration and the log, named by the sysop: links are followed.
  Anywhere,
  // A folder that other accounts may write: the file must be a regular file
  // reached without a link in its last component (io/refused_file.h).
  InArea,
  // As InArea, in a folder of the mover's own beside a base, which must be
  // no link either.
  InOwnFolder,
};

// Null when the file cannot be opened; errorCode then holds the OS error.
// A refused name inside an area is noted as the last refused file.
std::unique_ptr<TextFile> OpenTextFile(const std::string& name, TextFileMode mode,
                                       int* errorCode = nullptr,
                                       TextFilePlace place = TextFilePlace::Anywhere);

// True when an OS error of OpenTextFile says that the name, or a folder on
// its way, does not exist.
bool IsMissingNameError(int errorCode);

}  // namespace qf
