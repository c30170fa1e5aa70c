// A byte stream over a file of a memory file system, with the disk stream's
// promises: the access kind decides what may be read and written, a
// deny-write sharing byte holds the file against other deny-write openers
// (a writer against every one, a reader against writers) while the stream
// lives, and failures are kept in Status as the disk stream keeps them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/data_stream.h"
#include "io/memfs/memory_node.h"

namespace qf {

class MemoryFileStream : public DataStream {
 public:
  // A null file or one held against this sharing leaves Status at
  // StreamOpenError, a folder at StreamNotRegularFile. A create cuts the
  // file once the stream holds it.
  MemoryFileStream(std::shared_ptr<MemoryNode> file, const std::string& name, uint32_t mode,
                   uint32_t maxFileSize);
  ~MemoryFileStream() override;

  void Read(void* buffer, uint32_t count) override;
  void Write(const void* buffer, uint32_t count) override;
  void Seek(int32_t position) override;
  int32_t Position() override;
  int32_t Size() override;
  void Flush() override;
  void Truncate() override;
  void ClearError() override;
  uint32_t Access() override;

 private:
  enum class Hold { None, Reading, Writing };

  std::shared_ptr<MemoryNode> file_;
  uint32_t maxFileSize_;  // at most INT32_MAX, so position and size fit
  bool canRead_ = false;
  bool canWrite_ = false;
  Hold hold_ = Hold::None;
  uint64_t position_ = 0;  // never beyond INT32_MAX: seeks and writes stay below
};

}  // namespace qf
