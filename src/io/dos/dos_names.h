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

// The error code this layer gives an open that found a folder where a file
// must be: DOS itself answers such an open with access denied, which would
// send the sysop after permissions. It lies above every code DOS gives.
inline constexpr int FolderIsNoFileCode = 0x100;

}  // namespace qf
