#include "io/path_text.h"

#include <vector>

namespace qf {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAsciiText(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

size_t DriveLength(const std::string& path) {
  bool letter = path.size() >= 2 &&
                ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path[1] == ':' ? 2 : 0;
}

bool IsRelativePath(const std::string& path) {
  const size_t drive = DriveLength(path);
  return path.size() == drive || !IsPathSeparator(path[drive]);
}

bool WildcardMatches(const std::string& pattern, const std::string& name) {
  // Lets "read*.*" fit "README" by matching "read*" alone; if that fails, the whole pattern is
  // still tried below.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos &&
      WildcardMatches(pattern.substr(0, pattern.size() - 2), name)) {
    return true;
  }
  // Greedy match with one backtracking point: the last '*' seen.
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      // The last '*' takes one more character and matching restarts behind it: for "*ab" and
      // "aab", 'b' fails against the second 'a', so the star takes the first 'a' and "ab" then
      // fits.
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string AbsolutePathFrom(const std::string& path, const std::string& currentFolder) {
  std::string drive;
  std::string rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    drive = path.substr(0, 2);
    rest = path.substr(2);
  }
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  if (rest.empty() || rest[0] != '\\') {
    std::string base = currentFolder;
    for (char& c : base) {
      if (c == '/') c = '\\';
    }
    if (base.empty() || base.back() != '\\') base += '\\';
    rest = base + rest;
  }
  // Noted before the split, which drops empty parts and the final backslash with them.
  bool trailing = rest.size() > 1 && rest.back() == '\\';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t end = rest.find('\\', i);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(i, end - i);
    if (part == "..") {
      // At the root ".." has nothing to remove and is dropped, so "\..\a" becomes "\a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string result = drive;
  for (const std::string& part : parts) result += "\\" + part;
  // With no parts left, this backslash is the root itself.
  if (parts.empty() || trailing) result += '\\';
  return result;
}

}  // namespace qf
