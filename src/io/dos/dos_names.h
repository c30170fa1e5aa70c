// What the DOS sources of this folder share: names as DOS takes them, and
// what stands at a name or behind a handle.
#pragma once

#include <string>

namespace qf {

// The name with backslashes only, as DOS writes paths.
std::string DosPath(const std::string& name);
// True when the name is that of a folder (the root of a drive included).
bool NamesFolder(const std::string& path);
// True when the handle is a character device (CON, NUL, a printer), not a
// file on a disk.
bool IsDevice(int handle);

}  // namespace qf
