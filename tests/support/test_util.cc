#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace qf::test {

TempDir::TempDir() {
  // A name nobody has taken: creating the folder fails for a taken one.
  std::random_device seed;
  std::mt19937_64 random(
      seed() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // An 8.3 name, which DOS takes as it stands.
    char name[32];
    // The mask keeps 24 bits, which print as exactly six hex digits: 0x2A gives "qf00002a", eight
    // characters in all.
    std::snprintf(name, sizeof name, "qf%06llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFF));
    std::error_code ec;
    // Returns false for an existing folder as well as for an error, and either way the next random
    // name is tried. Checking and creating are one step, so two test processes cannot both get the
    // same folder.
    if (fs::create_directory(base / name, ec)) {
      path_ = (base / name).string();
      return;
    }
  }
  ADD_FAILURE() << "no temporary folder could be made in " << base.string();
}

TempDir::~TempDir() {
  if (std::getenv("QF_KEEP_TEMP") != nullptr) return;
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto& entry : fs::recursive_directory_iterator(path_, ec)) {
    // Making a link writable would change the file it points at.
    if (entry.is_symlink(ec)) continue;
    // Tests may leave folders without read or write permission. The iterator enters a folder only
    // when it advances, after this line has opened it up; the root gets the same treatment before
    // the loop. Without this, remove_all could not empty such folders for an ordinary user.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const {
  return path_ + static_cast<char>(fs::path::preferred_separator) + relative;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileIsThere(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool MakeFolder(const std::string& path) {
  std::error_code ec;
  return fs::create_directory(path, ec);
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(path, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so sorting lets tests compare against a fixed list. A folder
  // that cannot be opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> TreeSnapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Describes a symbolic link itself rather than its target, so a link never counts as a regular
    // file below and its target's bytes are not read in.
    const fs::file_status status = entry.symlink_status();
    std::string picture =
        std::to_string(static_cast<int>(status.type())) + " " +
        std::to_string(static_cast<unsigned>(status.permissions())) + " " +
        std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    if (fs::is_regular_file(status)) {
      picture +=
          " " + std::to_string(entry.file_size()) + " " + ReadFileBytes(entry.path().string());
    }
    // By the text of the path: the entries are found below the root, and
    // DJGPP's library cannot resolve every path it lists.
    entries[entry.path().lexically_relative(root).generic_string()] = picture;
  }
  return entries;
}

RunResult RunQuillfer(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(QF_PROGRAM, args, cwd);
}

std::string TestProgramPath(const std::string& name) {
  return std::string(QF_TEST_PROGRAM_DIR) + "/" + name + QF_EXECUTABLE_SUFFIX;
}

std::string SharedDir() { return QF_SHARED_DIR; }

// Climbs from the path to the root and returns the first folder lacking the execute bit for
// others, so the closest to the path wins: with /a and /a/b both closed, "/a/b/file" gives "/a/b".
// A folder whose status cannot be read counts as closed.
std::string FolderClosedToOthers(const std::string& path) {
  std::error_code ec;
  fs::path folder = fs::absolute(path, ec);
  if (!fs::is_directory(folder, ec)) folder = folder.parent_path();
  for (;; folder = folder.parent_path()) {
    const fs::perms perms = fs::status(folder, ec).permissions();
    if (ec || (perms & fs::perms::others_exec) == fs::perms::none) return folder.string();
    if (folder == folder.root_path()) return "";
  }
}

bool RunningUnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

bool IsLogTimeStamp(const std::string& text) {
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Must come first: the fixed offsets below, up to text[17], rely on this length.
  if (text.size() != 18) return false;
  // Reads two digits at the offset and checks only the upper bound, so "00" passes even as a day.
  auto number = [&](size_t at, int max) {
    if (!isdigit(static_cast<unsigned char>(text[at])) ||
        !isdigit(static_cast<unsigned char>(text[at + 1]))) {
      return false;
    }
    return (text[at] - '0') * 10 + (text[at + 1] - '0') <= max;
  };
  const std::string month = text.substr(3, 3);
  return number(0, 31) && text[2] == ' ' &&
         std::find(std::begin(Months), std::end(Months), month) != std::end(Months) &&
         text[6] == ' ' && number(7, 99) && text[9] == ' ' && number(10, 23) && text[12] == ':' &&
         number(13, 59) && text[15] == ':' && number(16, 59);
}

std::string MaskLogStamps(const std::string& bytes) {
  std::string result;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    // The line keeps its CR LF, so joining the pieces restores the input exactly. A last line
    // without one runs to the end of the bytes.
    end = end == std::string::npos ? bytes.size() : end + 2;
    std::string line = bytes.substr(start, end - start);
    // 21 is one level character, a blank, the 18 of the stamp and the blank after it. Lines that
    // do not fit this pattern are copied unchanged.
    if (line.size() >= 21 && line[1] == ' ' && IsLogTimeStamp(line.substr(2, 18)) &&
        line[20] == ' ') {
      line.replace(2, 18, "<stamp>");
    }
    result += line;
    start = end;
  }
  return result;
}

// A CR ends a line rather than separating two, so "a\r\rb\r" gives "a", "" and "b" with no empty
// line at the end. Empty text gives no lines.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string NoiseBytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  uint32_t state = seed;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace qf::test
