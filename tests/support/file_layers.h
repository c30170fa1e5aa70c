// The file systems a test can run on behind the factories: the disk of this
// system or a memory file system. Each gives a fresh, empty folder to work
// in and reaches it only through the factories, so one test body checks
// that both answer alike.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/factories.h"
#include "io/memfs/memory_file_system.h"
#include "support/test_util.h"

namespace qf::test {

// Through the installed factories: the bytes of a file ("" when it cannot be
// read), writing one (missing folders are made first), and the names of a
// folder's entries without "." and "..", in byte order.
std::string LayerFileBytes(const std::string& path);
void PutLayerFile(const std::string& path, const std::string& bytes);
std::vector<std::string> LayerFolderNames(const std::string& folder);

// A fresh folder in a memory file system that is installed for the object's
// lifetime; the factories found before come back when it dies. Named as a
// POSIX path, so tests written for a temporary folder run on it unchanged.
class MemoryFolder {
 public:
  MemoryFolder();
  ~MemoryFolder();
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  FileFactories saved_;
  MemoryFileSystem files_;
  std::string path_;
};

// A temporary folder on the disk, with the platform's file layer installed
// for the object's lifetime.
class DiskFolder {
 public:
  DiskFolder();
  ~DiskFolder();
  DiskFolder(const DiskFolder&) = delete;
  DiskFolder& operator=(const DiskFolder&) = delete;

  const std::string& path() const { return temp_.path(); }
  std::string operator/(const std::string& relative) const { return temp_ / relative; }

 private:
  FileFactories saved_;
  TempDir temp_;
};

enum class FileLayerKind { Disk, Memory };

// "Disk" or "Memory", for the names of parameterised tests.
std::string FileLayerName(const ::testing::TestParamInfo<FileLayerKind>& info);

// A fresh folder on the file system the parameter names: a DiskFolder or a
// MemoryFolder, for fixtures that run each case once on each.
class LayerFolder {
 public:
  explicit LayerFolder(FileLayerKind kind);

  const std::string& path() const;
  std::string operator/(const std::string& relative) const { return path() + "/" + relative; }
  // Writes a file as another program would (missing folders are made
  // first): on the disk in the spelling given, on the memory file system
  // through the file layer, which makes every new name in lower case.
  void Lay(const std::string& path, const std::string& bytes) const;
  // The name a file laid down so gets in a listing.
  std::string LaidName(const std::string& name) const;
  // The name a file the program creates from the built name gets: on the
  // disk as NewFileName says, in lower case on the memory file system.
  std::string NewFileName(const std::string& built) const;

 private:
  std::unique_ptr<DiskFolder> disk_;
  std::unique_ptr<MemoryFolder> memory_;
};

class TestFileLayer {
 public:
  // Installs the file system; the factories found before come back, and the
  // current folder is left as found, when the object dies.
  explicit TestFileLayer(FileLayerKind kind);
  ~TestFileLayer();
  TestFileLayer(const TestFileLayer&) = delete;
  TestFileLayer& operator=(const TestFileLayer&) = delete;

  // The working folder as the configuration writes a path: a drive and
  // backslashes.
  const std::string& Root() const { return root_; }
  // Root() + a backslash + the relative path (slashes become backslashes).
  std::string operator/(const std::string& relative) const;
  // Makes the working folder the current one.
  void EnterRoot();

  // Writes the file, making missing folders first.
  void Put(const std::string& path, const std::string& bytes) const;
  // The file's bytes, or "<missing>" when it cannot be opened for reading.
  std::string Bytes(const std::string& path) const;
  // The names of a folder's entries without "." and "..", in byte order.
  std::vector<std::string> Names(const std::string& folder) const;

 private:
  FileFactories saved_;
  std::unique_ptr<TempDir> disk_;
  std::unique_ptr<MemoryFileSystem> memory_;
  std::string root_;
  std::string savedFolder_;
};

}  // namespace qf::test
