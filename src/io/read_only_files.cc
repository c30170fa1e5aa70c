#include "io/read_only_files.h"

#include <memory>
#include <string>

#include "io/factories.h"
#include "io/file_system.h"
#include "io/memory_stream.h"

namespace qf {
namespace {

// Stands in for a file a format would make: kept in memory, and like a file
// stream it can be cleared of a failure.
class StandInFile final : public MemoryStream {
 public:
  void ClearError() override { Status = StreamOk; }
};

}  // namespace

void InstallReadOnlyFileLayer() {
  const FileFactories inner = InstalledFileFactories();
  FileFactories readOnly = inner;
  readOnly.OpenFileStream = [inner](const std::string& name,
                                    uint32_t mode) -> std::unique_ptr<DataStream> {
    const uint32_t kind = mode & 0xFF;
    const uint32_t rest = mode & ~0xFFu;  // the sharing and whatever else the mode says
    if (kind == ModeCreate || kind == ModeCreateNew) {
      std::unique_ptr<DataStream> stand = std::make_unique<StandInFile>();
      stand->Name = name;
      stand->Mode = mode;
      if (PathExists(name)) stand->Status = StreamOpenError;
      return stand;
    }
    if (kind == ModeReadWrite || kind == ModeWrite)
      return inner.OpenFileStream(name, ModeRead | rest);
    return inner.OpenFileStream(name, mode);
  };
  InstallFileFactories(readOnly);
}

}  // namespace qf
