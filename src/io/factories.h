// The seam between format code and the platform: every stream and folder
// search is obtained from these factories. The platform part installs them at
// start-up; a test may install wrappers (fault injection, recording) instead.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "io/data_stream.h"
#include "io/file_search.h"

namespace qf {

using FileStreamFactory =
    std::function<std::unique_ptr<DataStream>(const std::string& name, uint32_t mode)>;
using MemoryStreamFactory = std::function<std::unique_ptr<DataStream>(uint32_t capacity)>;
using FileSearchFactory = std::function<std::unique_ptr<FileSearch>()>;

struct FileFactories {
  FileStreamFactory OpenFileStream;
  MemoryStreamFactory NewMemoryStream;
  FileSearchFactory NewFileSearch;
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

// Installs the platform's disk streams, memory streams and folder searches.
void InstallPlatformFileLayer();

}  // namespace qf
