// Paths as the configuration writes them (upper-cased, backslashes, maybe a
// drive) turned into the names of this system's files.
#pragma once

#include <string>

namespace qf {

// Backslashes become "/", a leading drive ("C:") is dropped, and every
// component that exists is found without regard to the case of ASCII
// letters (an exact match first, else the first match in byte order). A
// component that does not exist, and everything below it, is given in lower
// case: that is the name it will be created with, and the name the other
// FidoNet programs of this system use. A relative path stays relative.
std::string NativePath(const std::string& path);

// For a path whose last component is known to be its entry's name in lower
// case (ModeListedName): the folder mapped as above, and the name in lower
// case, without trying any spelling of it. "" when the path has no folder
// of its own or the folder is not found whole; the caller then maps the path
// with NativePath.
std::string ListedNativePath(const std::string& path);

// ListedNativePath for the folder that holds listed names, given with its
// trailing separator as the folder part of such a name: "" when it has
// none or is not found whole.
std::string ListedNativeFolder(const std::string& folder);

// Whether a listed name's other spelling, its last component's ASCII
// letters in upper case (the other one FidoNet programs give a file), names
// an entry; false for "" and for a name that has no such letter.
bool UpperCaseSpellingTaken(const std::string& listed);

// Splits a search pattern at its last separator: the folder (mapped as
// above, "." when the pattern has none) and the name part, left as given.
void SplitNativePattern(const std::string& pattern, std::string& folder, std::string& name);

}  // namespace qf
