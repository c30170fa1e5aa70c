// Helpers shared by the tests: temporary folders, files, and running the real
// program (or a small test program) as a child process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qf::test {

// A fresh folder under the system's temporary folder, removed with its
// content when the object dies (unless QF_KEEP_TEMP is set).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
// Creates missing parent folders.
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileIsThere(const std::string& path);
// Creates the one folder; false when that fails (it exists, or its parent
// does not).
bool MakeFolder(const std::string& path);
// The name that a file the program creates from the built name gets on
// this system: in lower case on POSIX (the name the other FidoNet programs
// there use), as built on Windows.
std::string NewFileName(const std::string& built);
// How the program names an entry of the folder that does not exist, given
// as a configuration spells it (upper case, backslashes): the folder as
// given, this system's separator, and the entry as NewFileName makes it.
std::string MissingEntryName(const std::string& folder, const std::string& built);
// True when a test may read a file that the program holds open without
// asking for sharing: on POSIX; not on Windows, where such an open lets
// nobody else in.
bool HeldFilesAreReadable();
// The exit status the system keeps of a status the program ends with: its
// low 8 bits on POSIX, all of it on Windows.
int KeptExitStatus(int status);
// Sorted names of a folder's entries (without "." and "..").
std::vector<std::string> ListFolder(const std::string& path);
// Every entry below the root by its relative path: its kind, permissions,
// modification time and, for a file, its size and bytes; two equal
// snapshots mean nothing was created, removed, written or touched.
std::map<std::string, std::string> TreeSnapshot(const std::string& root);

struct RunResult {
  int exitStatus = -1;  // the status, or 128 + signal number
  std::string output;   // standard output and standard error together
};

// Runs the program with the arguments in the working folder cwd. On POSIX
// systems the child runs without the locale variables (LC_ALL, LC_CTYPE,
// LANG), so that quillfer shows names as a console without UTF-8 does
// whatever locale the tests run in.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd);
// The built quillfer program.
RunResult RunQuillfer(const std::vector<std::string>& args, const std::string& cwd);
// POSIX only: the program with its standard output on a pseudo terminal
// (standard error as the test's); output holds what the terminal got.
RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd = "");
// POSIX only: quillfer run with LC_ALL set to the locale ("C.UTF-8").
RunResult RunQuillferInLocale(const std::vector<std::string>& args, const std::string& cwd,
                              const std::string& locale);
// A test program of tests/support/programs by its name.
std::string TestProgramPath(const std::string& name);

// The test program lock_holder holding a file open with a mode word of the
// file layer until Release or the end of the object.
class FileHolder {
 public:
  FileHolder(const std::string& path, uint32_t mode);
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  // The holder's first line without its end, once the open is done:
  // "status 0" when it holds the file, "status -2" when the open failed.
  const std::string& Line() const { return line_; }
  // Lets the file go and waits for the holder to end.
  void Release();

 private:
  struct Child;
  std::unique_ptr<Child> child_;
  std::string line_;
};

// Path of ../shared beside the project, and whether it is there. Under
// CI=true a missing shared folder or peer program fails the test instead of
// skipping it.
std::string SharedDir();
bool RunningUnderCi();
// The first folder on the way to path (path itself included) that other
// users may not enter, or "" when all of them let others through. A test
// that runs something as an unprivileged user needs "" for what it reaches.
std::string FolderClosedToOthers(const std::string& path);
// Full path of a program found on PATH, or "".
std::string FindOnPath(const std::string& program);

// True for a log time stamp "DD Mon YY HH:MM:SS" with fields in range.
bool IsLogTimeStamp(const std::string& text);
// The bytes of a log file with the time stamp of every record line (the 18
// bytes after the level and its blank) replaced by "<stamp>", so that a test
// can compare the rest byte for byte.
std::string MaskLogStamps(const std::string& bytes);

// The CR-separated lines of a message text, each without its CR.
std::vector<std::string> LinesOf(const std::string& text);

// The lines of console output, each without its line end (LF or CR LF).
std::vector<std::string> OutputLines(const std::string& output);

// count bytes of noise, the same for the same seed: damage that stays the
// same from run to run.
std::string NoiseBytes(size_t count, uint32_t seed);

}  // namespace qf::test
