// A byte stream over a file of this system. Writes go to the system at once;
// the stream keeps no buffer of its own.
#pragma once

#include <cstdint>
#include <string>

#include "io/data_stream.h"

namespace qf {

class DiskFileStream : public DataStream {
 public:
  // The mode's access kind must be one of the listed ones (see
  // IsFileAccessKind); a failed open leaves Status at StreamOpenError, or at
  // StreamNotRegularFile when the name is a link (a reparse point), a
  // folder or a device, which is never followed nor opened as a file. The
  // sharing byte is the sharing of the open: 0x00 and 0x10 let no other
  // opener read or write the file while the stream lives, 0x20 lets others
  // only read it, 0x30 only write it, 0x40 both. A create replaces an
  // existing file under the same sharing, so a file that another opener
  // holds is refused, never emptied. Renaming and deleting the file stay
  // allowed, so a base can publish or drop a file it holds open.
  DiskFileStream(const std::string& name, uint32_t mode);
  ~DiskFileStream() override;

  void Read(void* buffer, uint32_t count) override;
  void Write(const void* buffer, uint32_t count) override;
  void Seek(int32_t position) override;
  int32_t Position() override;
  int32_t Size() override;
  // Asks the system to put the bytes written since the last flush on the
  // disk (nothing to do when there are none); a failure sets
  // StreamSystemError.
  void Flush() override;
  void Truncate() override;
  void ClearError() override;

 private:
  // The Status the open leaves.
  int32_t Open(const std::string& name, uint32_t mode);

  void* handle_;  // the system's handle, INVALID_HANDLE_VALUE when closed
  // Writes or truncations not yet flushed: loads flush their files too, and
  // a flush of a file that did not change would only cost time.
  bool unsynced_ = false;
};

}  // namespace qf
