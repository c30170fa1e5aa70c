// A file system held in memory that answers as the disk does through the
// factories: the same path mapping (backslashes or slashes, a drive dropped,
// names found without case, missing names made in lower case), streams with
// the same access kinds, sharing and failures, folder searches with the
// same wildcards and attributes ("." and ".." included), and the same
// file-system primitives. Files get permission bits as a process with the
// umask 022 would make them; the bits are reported, never enforced (as for
// the superuser). There are no links and nothing but files and folders. It
// lets the fuzz targets and the tests of the message bases run without a
// disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/data_stream.h"
#include "io/file_search.h"
#include "io/memfs/memory_node.h"

namespace qf {

class MemoryFileSystem {
 public:
  // A file never grows beyond maxFileSize bytes: a write past it stores what
  // fits and fails as a short write, as on a disk with a file-size limit.
  explicit MemoryFileSystem(uint32_t maxFileSize = 0x7FFFFFFF);
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // The factories and primitives of io/factories.h, with their promises.
  std::unique_ptr<DataStream> OpenStream(const std::string& name, uint32_t mode);
  std::unique_ptr<FileSearch> NewSearch();
  std::string AbsolutePath(const std::string& path);
  // The absolute name with slashes: the names of existing entries as they
  // are spelt, missing ones in lower case.
  std::string SystemFileName(const std::string& name);
  bool DeleteFile(const std::string& name);
  bool CreateDirectory(const std::string& path);
  bool RenameNoReplace(const std::string& from, const std::string& to);
  bool CanMakeEntriesIn(const std::string& folder);

  // Relative paths start from this folder (the root at first); false when
  // the path names no folder.
  bool SetCurrentFolder(const std::string& path);
  // Leaves an empty root as the current folder. Streams still open keep
  // their files.
  void Clear();

  // For the searches: the folder a pattern lists, with the name part of the
  // pattern (as given); null when the folder is missing.
  std::shared_ptr<MemoryNode> SearchedFolder(const std::string& pattern, std::string& namePattern);

 private:
  struct Resolved;
  Resolved Resolve(const std::string& path);

  uint32_t maxFileSize_;
  std::shared_ptr<MemoryNode> root_;
  std::shared_ptr<MemoryNode> current_;
};

// Installs the file system's streams, searches and primitives, and the
// ordinary memory streams; the file system must outlive every use of them.
void InstallMemoryFileLayer(MemoryFileSystem& files);

}  // namespace qf
