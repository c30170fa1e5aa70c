// Paths as the configuration writes them (backslashes or slashes, maybe a
// drive), worked on by their text alone: the pieces every file system behind
// the factories reads the same way.
#pragma once

#include <cstddef>
#include <string>

namespace qf {

char LowerAscii(char c);
std::string LowerAsciiText(std::string text);
bool IsPathSeparator(char c);  // a backslash or a slash
// 2 for a leading drive letter and colon ("C:"), else 0.
size_t DriveLength(const std::string& path);

// True when the path starts at no root: neither at a separator nor at a
// drive and a separator ("MAIL\NET", "C:MAIL"), so that what it names
// depends on the folder the process was started in. "\FIDO" is rooted: it
// stays on the current drive of a system with drives.
bool IsRelativePath(const std::string& path);

// True when the name fits the DOS-style wildcard pattern: '*' any run of
// characters, '?' one character, ASCII letters compared without case; a
// pattern ending in ".*" also fits a name without a dot.
bool WildcardMatches(const std::string& pattern, const std::string& name);

// The backslash form of the path made absolute against currentFolder (an
// absolute path in any separator form): a drive is kept, "." and ".." are
// resolved by the text, as DOS does, and a trailing backslash stays.
std::string AbsolutePathFrom(const std::string& path, const std::string& currentFolder);

}  // namespace qf
