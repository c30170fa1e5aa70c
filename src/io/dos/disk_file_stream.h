// A byte stream over a DOS file handle. Writes go to DOS at once; the stream
// keeps no buffer of its own.
#pragma once

#include <cstdint>
#include <string>

#include "io/data_stream.h"

namespace qf {

class DiskFileStream : public DataStream {
 public:
  // The mode's access kind must be one of the listed ones (see
  // IsFileAccessKind); a failed open leaves Status at StreamOpenError, or at
  // StreamNotRegularFile when the name is a folder or a device (CON, NUL),
  // which is never opened as a file. The sharing byte goes to DOS as it
  // stands: 0x00 is the compatibility mode, 0x20 denies others writing
  // while the stream lives (with SHARE loaded, or under a system that shares
  // files as SHARE does), and takes a record lock on the first byte (the
  // DOS call 5Ch), which the open fails without when another holds it. A
  // create makes or cuts the file in the compatibility mode, whatever the
  // sharing byte asks.
  DiskFileStream(const std::string& name, uint32_t mode);
  ~DiskFileStream() override;

  void Read(void* buffer, uint32_t count) override;
  void Write(const void* buffer, uint32_t count) override;
  void Seek(int32_t position) override;
  int32_t Position() override;
  int32_t Size() override;
  // Asks DOS to commit the bytes written since the last flush to the disk
  // (nothing to do when there are none); a failure sets StreamSystemError.
  void Flush() override;
  void Truncate() override;
  void ClearError() override;

 private:
  // The Status the open leaves.
  int32_t Open(const std::string& name, uint32_t mode);

  int handle_ = -1;      // the DOS file handle, -1 when closed
  bool locked_ = false;  // holds the record lock on the first byte
  bool unsynced_ = false;
};

}  // namespace qf
