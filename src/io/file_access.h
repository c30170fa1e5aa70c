// Who may read and write a file, as the permission bits of POSIX (0640: the
// owner reads and writes, the group reads, others nothing). A platform that
// knows no such bits answers DefaultFileAccess for every file and creates
// files its own way.
#pragma once

#include <cstdint>

namespace qf {

// Read and write for everyone: the most a file of ours is ever given, before
// the process's umask narrows it.
inline constexpr uint32_t DefaultFileAccess = 0666;

// The bits a file that the file layer creates gets at most (the umask takes
// away more): DefaultFileAccess, narrowed by every living scope below.
uint32_t CreatedFileAccess();

// While it lives, a file the file layer creates gets no permission that the
// given bits lack, so a copy can be made no more open than its original.
class CreatedFileAccessScope {
 public:
  explicit CreatedFileAccessScope(uint32_t access);
  ~CreatedFileAccessScope();
  CreatedFileAccessScope(const CreatedFileAccessScope&) = delete;
  CreatedFileAccessScope& operator=(const CreatedFileAccessScope&) = delete;

 private:
  uint32_t previous_;
};

}  // namespace qf
