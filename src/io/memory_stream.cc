/*
 * Keeps the stream's bytes in separately allocated blocks, so byte n lies in block n /
 * MemoryBlockSize at offset n % MemoryBlockSize. Reserve only adds blocks, Grow also zeroes the
 * new bytes and moves the size, and Write and Truncate build on both. Blocks may hold unset bytes
 * behind size_, so a byte must be zeroed or written before size_ passes it. Read, Write and
 * HeldBytes split their work at block borders.
 */
#include "io/memory_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "io/run_error.h"

namespace qf {

void MemoryStream::Reserve(uint64_t newSize) {
  // Positions and sizes are 32-bit signed; a stream cannot grow past them.
  if (newSize > INT32_MAX) RunError(ErrorHeapOverflow);
  // Rounds up to whole blocks: 1024 bytes need one, 1025 need two, 0 need none.
  size_t needed = (static_cast<size_t>(newSize) + MemoryBlockSize - 1) / MemoryBlockSize;
  // Left unset: bytes behind the size are zeroed when the size reaches them.
  while (blocks_.size() < needed) {
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(MemoryBlockSize));
  }
}

void MemoryStream::Grow(uint64_t newSize) {
  if (newSize <= size_) return;
  Reserve(newSize);
  for (uint32_t at = size_; at < newSize;) {
    uint32_t offset = at % MemoryBlockSize;
    uint32_t chunk = std::min(static_cast<uint32_t>(newSize) - at, MemoryBlockSize - offset);
    std::memset(blocks_[at / MemoryBlockSize].get() + offset, 0, chunk);
    at += chunk;
  }
  size_ = static_cast<uint32_t>(newSize);
}

void MemoryStream::CopyFrom(DataStream& source, uint32_t count) {
  // The sum is taken in 64 bits so that it cannot wrap before Reserve checks it against the limit.
  if (position_ >= 0) Grow(static_cast<uint64_t>(position_) + count);
  DataStream::CopyFrom(source, count);
}

void MemoryStream::Read(void* buffer, uint32_t count) {
  // A negative position, or one at or behind the end, reads nothing and stays where it is.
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
  // Only a gap between the end and the position is zeroed: the rest is
  // written over at once.
  Grow(pos);
  // With size 10, position 1030 and count 4, Grow has zeroed bytes 10 to 1029; this makes sure
  // that bytes 1030 to 1033 have a block too.
  Reserve(static_cast<uint64_t>(pos) + count);
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    uint32_t offset = (pos + done) % MemoryBlockSize;
    uint32_t chunk = std::min(count - done, MemoryBlockSize - offset);
    std::memcpy(blocks_[(pos + done) / MemoryBlockSize].get() + offset, in + done, chunk);
    done += chunk;
  }
  position_ += static_cast<int32_t>(count);
  // Writing over the middle of the stream leaves the size alone; only a write past the end raises
  // it.
  size_ = std::max(size_, static_cast<uint32_t>(position_));
}

// Takes any position, even a negative one, at which Read and Write do nothing and Truncate empties
// the stream.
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
  // Growing again zeroes what it reaches, so old content never comes back.
  size_ = newSize;
  // The block that holds the new last byte is kept whole; those behind it are freed, and pointers
  // HeldBytes gave into them end here.
  blocks_.resize((static_cast<size_t>(newSize) + MemoryBlockSize - 1) / MemoryBlockSize);
}

void MemoryStream::ClearError() { RunError(ErrorNotImplemented); }

const char* MemoryStream::HeldBytes(int32_t position, uint32_t& count) {
  if (position < 0 || static_cast<uint32_t>(position) >= size_) {
    count = 0;
    return nullptr;
  }
  const auto at = static_cast<uint32_t>(position);
  const uint32_t offset = at % MemoryBlockSize;
  // With size 1500, position 1000 gives 24 bytes, and a second call at 1024 gives the other 476.
  count = std::min(size_ - at, MemoryBlockSize - offset);
  return reinterpret_cast<const char*>(blocks_[at / MemoryBlockSize].get()) + offset;
}

}  // namespace qf
