// A growable in-memory stream kept in blocks, so no text of any size needs one
// large piece of memory.
#pragma once

#include <memory>
#include <vector>

#include "io/data_stream.h"

namespace qf {

// Small enough that the block of a short text comes from, and goes back to,
// the allocator's quick per-size lists.
inline constexpr uint32_t MemoryBlockSize = 1024;

class MemoryStream : public DataStream {
 public:
  MemoryStream() = default;

  // Grows the stream to position + count first, then copies.
  void CopyFrom(DataStream& source, uint32_t count) override;
  // Copies what lies between the position and the end; the rest of the
  // buffer is left as it was. Never sets Status.
  void Read(void* buffer, uint32_t count) override;
  void Write(const void* buffer, uint32_t count) override;
  void Seek(int32_t position) override;
  int32_t Position() override;
  int32_t Size() override;
  void Flush() override;
  // The size becomes the position (growing with zeros when it lies beyond).
  void Truncate() override;
  // Not available on a memory stream: ends the run with error 217.
  void ClearError() override;
  // Up to the end of the block that holds the position.
  const char* HeldBytes(int32_t position, uint32_t& count) override;

 private:
  // Blocks for newSize bytes, their content unset.
  void Reserve(uint64_t newSize);
  // The size becomes newSize, the bytes between the two sizes zeros.
  void Grow(uint64_t newSize);

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  uint32_t size_ = 0;
  int32_t position_ = 0;
};

}  // namespace qf
