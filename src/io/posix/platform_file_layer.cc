/*
 * Connects the file factories to this system's disk streams, memory streams, folder search and
 * path operations. Streams and searches are made anew by each call, and the caller owns them.
 */
#include <csignal>
#include <memory>

#include "io/factories.h"
#include "io/file_system.h"
#include "io/memory_stream.h"
#include "io/posix/disk_file_stream.h"
#include "io/posix/posix_file_search.h"

namespace qf {

void InstallPlatformFileLayer() {
  // A write beyond the file-size limit then fails as a short write instead
  // of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // The entries are matched by position, so their order must follow that of the factory table.
  InstallFileFactories({
      [](const std::string& name, uint32_t mode) -> std::unique_ptr<DataStream> {
        // A mode that is no file access kind gives null, not a stream with a failed Status, so
        // callers test the pointer first.
        if (!IsFileAccessKind(mode)) return nullptr;
        return std::make_unique<DiskFileStream>(name, mode);
      },
      [](uint32_t) -> std::unique_ptr<DataStream> { return std::make_unique<MemoryStream>(); },
      []() -> std::unique_ptr<FileSearch> { return std::make_unique<PosixFileSearch>(); },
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
      [](const std::string& folder) -> std::unique_ptr<DataStream> {
        return std::make_unique<DiskFileStream>(DiskFileStream::Unnamed{}, folder);
      },
  });
}

}  // namespace qf
