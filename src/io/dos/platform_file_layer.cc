/*
 * Fills the table of factories with the DOS searches, the streams and the Platform* primitives in
 * one call. The entries go by position and must keep the order of the fields in FileFactories: two
 * of the same type that changed places, such as PlatformListedPathExists and
 * PlatformDeleteListedFile, would still compile.
 */
#include <memory>

#include "io/dos/disk_file_stream.h"
#include "io/dos/dos_file_search.h"
#include "io/factories.h"
#include "io/file_system.h"
#include "io/memory_stream.h"

namespace qf {

void InstallPlatformFileLayer() {
  InstallFileFactories({
      [](const std::string& name, uint32_t mode) -> std::unique_ptr<DataStream> {
        // Null tells the caller of a bad mode before any stream exists.
        if (!IsFileAccessKind(mode)) return nullptr;
        return std::make_unique<DiskFileStream>(name, mode);
      },
      [](uint32_t) -> std::unique_ptr<DataStream> { return std::make_unique<MemoryStream>(); },
      []() -> std::unique_ptr<FileSearch> { return std::make_unique<DosFileSearch>(); },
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
      // DOS makes no file without a name: new messages get hidden names.
      nullptr,
  });
}

}  // namespace qf
