/*
 * Turns names into DOS's spelling and asks DOS what stands at a name or behind a handle.
 */
#include "io/dos/dos_names.h"

#include <dos.h>
#include <io.h>

#include <cerrno>

namespace qf {

namespace {

// The device bit of the handle's information word (int 21h, ax 4400h).
constexpr short DeviceBit = 0x80;

bool IsDriveRoot(const std::string& path) {
  return path.size() == 3 && path[1] == ':' && path[2] == '\\';
}

}  // namespace

std::string DosPath(const std::string& name) {
  std::string path = name;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool NamesFolder(const std::string& path) {
  const int savedErrno = errno;
  const std::string name = DosPath(path);
  unsigned int attributes = 0;
  // The root of a drive has no folder entry to take attributes from, so its form alone decides.
  const bool folder = IsDriveRoot(name) || (_dos_getfileattr(name.c_str(), &attributes) == 0 &&
                                            (attributes & _A_SUBDIR) != 0);
  errno = savedErrno;
  return folder;
}

bool IsDevice(int handle) {
  const short info = _get_dev_info(handle);
  // The failure value -1 has the device bit set too, so it must be ruled out first.
  return info != -1 && (info & DeviceBit) != 0;
}

}  // namespace qf
