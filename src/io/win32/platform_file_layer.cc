#include <memory>

#include "io/factories.h"
#include "io/file_system.h"
#include "io/memory_stream.h"
#include "io/win32/disk_file_stream.h"
#include "io/win32/win32_file_search.h"

namespace qf {

void InstallPlatformFileLayer() {
  // A drive without a medium answers as a failed open, without a dialog box.
  UINT errorMode = SetErrorMode(0);
  SetErrorMode(errorMode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  InstallFileFactories({
      [](const std::string& name, uint32_t mode) -> std::unique_ptr<DataStream> {
        if (!IsFileAccessKind(mode)) return nullptr;
        return std::make_unique<DiskFileStream>(name, mode);
      },
      [](uint32_t) -> std::unique_ptr<DataStream> { return std::make_unique<MemoryStream>(); },
      []() -> std::unique_ptr<FileSearch> { return std::make_unique<Win32FileSearch>(); },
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
      // Windows makes no file without a name: new messages get hidden names.
      nullptr,
  });
}

}  // namespace qf
