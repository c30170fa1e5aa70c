#include "io/memory_stream.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <typeinfo>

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

void MemoryStream::Changed() {
  // Each thread numbers from a range of its own, taken once: a shared
  // counter cost a locked add at every change of every text.
  static std::atomic<uint64_t> lastRange{0};
  thread_local uint64_t lastVersion = (lastRange.fetch_add(1, std::memory_order_relaxed) + 1) << 40;
  version_ = ++lastVersion;
}

void MemoryStream::Grow(uint64_t newSize) {
  if (newSize <= size_) return;
  Changed();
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
  Changed();
  // A copy of all of another memory stream into an empty or shorter one
  // holds what the original holds, so it keeps the original's version: what
  // was read from that text holds for the copy.
  const MemoryStream* whole = nullptr;
  if (typeid(source) == typeid(MemoryStream) && position_ == 0 && source.Position() == 0 &&
      count == static_cast<uint32_t>(source.Size())) {
    whole = static_cast<const MemoryStream*>(&source);
  }
  if (position_ < 0 || &source == this || count == 0) {
    if (position_ >= 0) Grow(static_cast<uint64_t>(position_) + count);
    DataStream::CopyFrom(source, count);
    return;
  }
  // Read straight into the blocks: a message's text comes in here from its
  // file, and a pass through a buffer of its own copied it twice. Each piece
  // is zeroed first, as the general copy zeroes its buffer, so a source that
  // runs short leaves zeros, never bytes an earlier text left in the room.
  const auto pos = static_cast<uint32_t>(position_);
  Grow(pos);
  Reserve(static_cast<uint64_t>(pos) + count);
  // The source is read in the steps of the general copy; a step across the
  // end of a block goes through a buffer.
  uint32_t done = 0;
  while (done < count) {
    const uint32_t offset = (pos + done) % MemoryBlockSize;
    const uint32_t step = std::min(count - done, CopyStepSize);
    uint8_t* at = blocks_[(pos + done) / MemoryBlockSize].get() + offset;
    if (step <= MemoryBlockSize - offset) {
      std::memset(at, 0, step);
      source.Read(at, step);
    } else {
      uint8_t buffer[CopyStepSize];
      std::memset(buffer, 0, step);
      source.Read(buffer, step);
      const uint32_t first = MemoryBlockSize - offset;
      std::memcpy(at, buffer, first);
      std::memcpy(blocks_[(pos + done) / MemoryBlockSize + 1].get(), buffer + first, step - first);
    }
    done += step;
  }
  position_ += static_cast<int32_t>(count);
  size_ = std::max(size_, static_cast<uint32_t>(position_));
  if (whole != nullptr && size_ == count) version_ = whole->version_;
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
  Changed();
  uint32_t pos = static_cast<uint32_t>(position_);
  // Only a gap between the end and the position is zeroed: the rest is
  // written over at once.
  Grow(pos);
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
  if (newSize == size_) return;
  Changed();
  if (newSize >= size_) {
    Grow(newSize);
    return;
  }
  // Growing again zeroes what it reaches, so old content never comes back.
  size_ = newSize;
  blocks_.resize((static_cast<size_t>(newSize) + MemoryBlockSize - 1) / MemoryBlockSize);
}

void MemoryStream::Empty() {
  Changed();
  // Growing zeroes what it reaches, so no byte of the last text comes back.
  size_ = 0;
  position_ = 0;
  Status = StreamOk;
  Reason = FailureReason{};
  if (blocks_.size() > KeptBlocks) blocks_.resize(KeptBlocks);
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
