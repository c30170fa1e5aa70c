#include "io/read_only_files.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// A file opened for reading only that a format may still write to: what it
// writes is kept in memory, over the file's bytes, and read back from there,
// so a base that repairs itself on opening, or writes its header on closing,
// behaves as it would in a run while the file stays as it was. Failures
// follow the disk stream: a read past the end zeroes the buffer and is kept
// in Status.
class OverlayFile final : public DataStream {
 public:
  explicit OverlayFile(std::unique_ptr<DataStream> file) : file_(std::move(file)) {
    Name = file_->Name;
    Mode = file_->Mode;
    const int32_t size = file_->Size();
    size_ = size < 0 ? 0 : size;
    fileBytes_ = size_;
    Status = file_->Status;
  }

  void Read(void* buffer, uint32_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    if (Status != StreamOk || int64_t{position_} + count > size_) {
      if (Status == StreamOk) Status = StreamShortRead;
      std::memset(out, 0, count);
      return;
    }
    std::memset(out, 0, count);
    const int64_t fromFile = std::min<int64_t>(count, fileBytes_ - int64_t{position_});
    if (fromFile > 0) {
      file_->Seek(position_);
      file_->Read(out, static_cast<uint32_t>(fromFile));
      if (file_->Status != StreamOk) {
        Status = file_->Status;
        std::memset(out, 0, count);
        return;
      }
    }
    // Later writes lie over earlier ones.
    for (const auto& [offset, bytes] : writes_) {
      const int64_t start = std::max<int64_t>(offset, position_);
      const int64_t end = std::min<int64_t>(offset + static_cast<int64_t>(bytes.size()),
                                            int64_t{position_} + count);
      if (start < end) {
        std::memcpy(out + (start - position_), bytes.data() + (start - offset),
                    static_cast<size_t>(end - start));
      }
    }
    position_ += static_cast<int32_t>(count);
  }

  void Write(const void* buffer, uint32_t count) override {
    if (Status != StreamOk || count == 0) return;
    const auto* in = static_cast<const uint8_t*>(buffer);
    writes_.emplace_back(position_, std::vector<uint8_t>(in, in + count));
    position_ += static_cast<int32_t>(count);
    size_ = std::max(size_, position_);
  }

  void Seek(int32_t position) override {
    if (Status == StreamOk) position_ = position < 0 ? 0 : position;
  }
  int32_t Position() override { return Status == StreamOk ? position_ : -1; }
  int32_t Size() override { return Status == StreamOk ? size_ : -1; }
  void Flush() override {}

  // What lies behind the cut reads as zeros when the stream grows again.
  void Truncate() override {
    if (Status != StreamOk) return;
    size_ = position_;
    fileBytes_ = std::min(fileBytes_, size_);
    for (auto& [offset, bytes] : writes_) {
      if (offset >= size_) {
        bytes.clear();
      } else if (offset + static_cast<int64_t>(bytes.size()) > size_) {
        bytes.resize(static_cast<size_t>(size_ - offset));
      }
    }
  }

  void ClearError() override {
    Status = StreamOk;
    file_->ClearError();
  }
  uint32_t Access() override { return file_->Access(); }

 private:
  std::unique_ptr<DataStream> file_;  // holds the read lock while the stream lives
  int32_t position_ = 0;
  int32_t size_ = 0;
  int32_t fileBytes_ = 0;  // how much of the file still shows through
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> writes_;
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
    if (kind != ModeReadWrite && kind != ModeWrite) return inner.OpenFileStream(name, mode);
    std::unique_ptr<DataStream> file = inner.OpenFileStream(name, ModeRead | rest);
    if (file == nullptr || file->Status != StreamOk) return file;
    return std::make_unique<OverlayFile>(std::move(file));
  };
  // New files are stand-ins, made by name.
  readOnly.CreateUnnamedFile = nullptr;
  InstallFileFactories(readOnly);
}

}  // namespace qf
