// The seam between format code and the platform: every stream and folder
// search is obtained from these factories, and the file-system operations of
// io/file_system.h go through the primitives installed beside them. The
// platform part installs them at start-up; a test or a fuzz target may
// install a memory file system, or wrappers (fault injection, recording).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/data_stream.h"
#include "io/file_search.h"

namespace qf {

using FileStreamFactory =
    std::function<std::unique_ptr<DataStream>(const std::string& name, uint32_t mode)>;
using MemoryStreamFactory = std::function<std::unique_ptr<DataStream>(uint32_t capacity)>;
using FileSearchFactory = std::function<std::unique_ptr<FileSearch>()>;
using PathMapping = std::function<std::string(const std::string& path)>;
using PathOperation = std::function<bool(const std::string& path)>;
using RenameOperation = std::function<bool(const std::string& from, const std::string& to)>;
using BatchDeletion = std::function<std::vector<bool>(const std::vector<std::string>& names)>;
using BatchFlush = std::function<bool(const std::vector<DataStream*>& files)>;
using UnnamedFileFactory = std::function<std::unique_ptr<DataStream>(const std::string& folder)>;

struct FileFactories {
  FileStreamFactory OpenFileStream;
  MemoryStreamFactory NewMemoryStream;
  FileSearchFactory NewFileSearch;
  // The primitives of the file-system operations, with the promises of the
  // Platform* functions of io/file_system.h. Before any installation these
  // are the disk's own.
  PathMapping AbsolutePath;
  PathMapping SystemFileName;
  PathOperation DeleteFile;
  PathOperation CreateDirectory;
  RenameOperation RenameNoReplace;
  PathOperation CanMakeEntriesIn;
  PathOperation ListedPathExists;
  PathOperation DeleteListedFile;
  RenameOperation RenameListedNoReplace;
  BatchDeletion DeleteListedFiles;
  BatchFlush FlushFiles;
  PathOperation SyncFolder;
  // Optional (empty where the platform or a layer has none): a file made
  // without a name in the folder, see CreateUnnamedFile. A layer that
  // wraps the streams must wrap these too, or leave this empty.
  UnnamedFileFactory CreateUnnamedFile;
};

// Replaces the installed factories; answers the ones installed before.
FileFactories InstallFileFactories(FileFactories factories);
const FileFactories& InstalledFileFactories();

// Null for a mode whose access kind is not listed; otherwise a stream whose
// Status is StreamOpenError when the open failed, or StreamNotRegularFile
// when the name was refused (noted as the last refused file); the caller
// destroys it.
// Before installation each of the three ends the run with error 217.
std::unique_ptr<DataStream> OpenFileStream(const std::string& name, uint32_t mode);
std::unique_ptr<DataStream> NewMemoryStream(uint32_t capacity);
std::unique_ptr<FileSearch> NewFileSearch();

// Installs the platform's disk streams, memory streams, folder searches and
// file-system primitives.
void InstallPlatformFileLayer();

}  // namespace qf
