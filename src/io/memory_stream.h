// A growable in-memory stream kept in blocks, so no text of any size needs one
// large piece of memory.
#pragma once

#include <memory>
#include <vector>

#include "io/data_stream.h"

namespace qf {

// The text of most messages fits one block, so it can be read where it lies
// (HeldBytes); the areas keep the stream of a message for the next one, so a
// block is asked for once per walk rather than once per message.
inline constexpr uint32_t MemoryBlockSize = 4096;
// Blocks an emptied stream keeps: room for the texts of most messages.
inline constexpr size_t KeptBlocks = 16;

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
  // Back to an empty stream at position 0, as a new one, keeping the room
  // of a short text (KeptBlocks blocks at most) for the next one written.
  void Empty();
  // Not available on a memory stream: ends the run with error 217.
  void ClearError() override;
  // Up to the end of the block that holds the position.
  const char* HeldBytes(int32_t position, uint32_t& count) override;
  // A number that no other content of any memory stream of the run has had:
  // a new one after every change, so what was read from the text can be
  // known to be still what it holds.
  uint64_t Version() const { return version_; }

 private:
  // Blocks for newSize bytes, their content unset.
  void Reserve(uint64_t newSize);
  // The size becomes newSize, the bytes between the two sizes zeros.
  void Grow(uint64_t newSize);

  void Changed();

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  uint64_t version_ = 0;
  uint32_t size_ = 0;
  int32_t position_ = 0;
};

}  // namespace qf
