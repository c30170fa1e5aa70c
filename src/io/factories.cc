/*
 * Holds the one table of factories and primitives that the file layer works through, and makes
 * streams and searches from it. The table starts with the platform's primitives but without the
 * three stream and search factories, so an installation has to come before the first stream or
 * search.
 */
#include "io/factories.h"

#include <utility>

#include "io/file_system.h"
#include "io/refused_file.h"
#include "io/run_error.h"

namespace qf {

namespace {

// Being local to the function, the table is built at first use, so it is ready even for a call
// made during static initialization.
FileFactories& Installed() {
  static FileFactories factories{nullptr,
                                 nullptr,
                                 nullptr,
                                 PlatformAbsolutePath,
                                 PlatformSystemFileName,
                                 PlatformDeleteFile,
                                 PlatformCreateDirectory,
                                 PlatformRenameNoReplace,
                                 PlatformCanMakeEntriesIn,
                                 PlatformListedPathExists,
                                 PlatformDeleteListedFile,
                                 PlatformRenameListedNoReplace,
                                 PlatformDeleteListedFiles,
                                 PlatformFlushFiles,
                                 PlatformSyncFolder,
                                 nullptr};
  return factories;
}

}  // namespace

FileFactories InstallFileFactories(FileFactories factories) {
  // The old table moves out to the caller, who can install it again to undo the change.
  return std::exchange(Installed(), std::move(factories));
}

const FileFactories& InstalledFileFactories() { return Installed(); }

std::unique_ptr<DataStream> OpenFileStream(const std::string& name, uint32_t mode) {
  if (!Installed().OpenFileStream) RunError(ErrorNotImplemented);
  std::unique_ptr<DataStream> stream = Installed().OpenFileStream(name, mode);
  // A refused name is noted here; a plain open error shows only in Status.
  if (stream != nullptr && stream->Status == StreamNotRegularFile) NoteRefusedFile(name);
  return stream;
}

std::unique_ptr<DataStream> NewMemoryStream(uint32_t capacity) {
  if (!Installed().NewMemoryStream) RunError(ErrorNotImplemented);
  return Installed().NewMemoryStream(capacity);
}

std::unique_ptr<FileSearch> NewFileSearch() {
  if (!Installed().NewFileSearch) RunError(ErrorNotImplemented);
  return Installed().NewFileSearch();
}

}  // namespace qf
