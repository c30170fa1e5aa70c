#include "io/memory_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "io/run_error.h"

namespace qf {

void MemoryStream::Grow(uint64_t newSize) {
  if (newSize <= size_) return;
  // Positions and sizes are 32-bit signed; a stream cannot grow past them.
  if (newSize > INT32_MAX) RunError(ErrorHeapOverflow);
  size_t needed = (static_cast<size_t>(newSize) + MemoryBlockSize - 1) / MemoryBlockSize;
  while (blocks_.size() < needed) blocks_.push_back(std::make_unique<uint8_t[]>(MemoryBlockSize));
  size_ = static_cast<uint32_t>(newSize);
}

void MemoryStream::CopyFrom(DataStream& source, uint32_t count) {
  if (position_ >= 0) Grow(static_cast<uint64_t>(position_) + count);
  DataStream::CopyFrom(source, count);
}

void MemoryStream::Read(void* buffer, uint32_t count) {
  if (position_ < 0 || static_cast<uint32_t>(position_) >= size_) return;
  uint32_t pos = static_cast<uint32_t>(position_);
  uint32_t n = std::min(count, size_ - pos);
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    uint32_t offset = (pos + done) % MemoryBlockSize;
    uint32_t chunk = std::min(n - done, MemoryBlockSize - offset);
    std::memcpy(out + done, blocks_[(pos + done) / MemoryBlockSize].get() + offset, chunk);
    done += chunk;
  }
  position_ += static_cast<int32_t>(n);
}

void MemoryStream::Write(const void* buffer, uint32_t count) {
  if (position_ < 0 || count == 0) return;
  uint32_t pos = static_cast<uint32_t>(position_);
  Grow(static_cast<uint64_t>(pos) + count);
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    uint32_t offset = (pos + done) % MemoryBlockSize;
    uint32_t chunk = std::min(count - done, MemoryBlockSize - offset);
    std::memcpy(blocks_[(pos + done) / MemoryBlockSize].get() + offset, in + done, chunk);
    done += chunk;
  }
  position_ += static_cast<int32_t>(count);
}

void MemoryStream::Seek(int32_t position) { position_ = position; }

int32_t MemoryStream::Position() { return position_; }

int32_t MemoryStream::Size() { return static_cast<int32_t>(size_); }

void MemoryStream::Flush() {}

void MemoryStream::Truncate() {
  uint32_t newSize = position_ < 0 ? 0 : static_cast<uint32_t>(position_);
  if (newSize >= size_) {
    Grow(newSize);
    return;
  }
  size_ = newSize;
  blocks_.resize((static_cast<size_t>(newSize) + MemoryBlockSize - 1) / MemoryBlockSize);
  // Bytes cut away inside the last block are zeroed, so growing again never
  // brings old content back.
  uint32_t offset = newSize % MemoryBlockSize;
  if (offset != 0) std::memset(blocks_.back().get() + offset, 0, MemoryBlockSize - offset);
}

void MemoryStream::ClearError() { RunError(ErrorNotImplemented); }

}  // namespace qf
