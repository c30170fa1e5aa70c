#include "io/data_stream.h"

#include <algorithm>
#include <cstring>

#include "io/file_access.h"

namespace qf {

bool IsFileAccessKind(uint32_t mode) {
  uint32_t kind = AccessKind(mode);
  return kind == ModeCreate || kind == ModeReadWrite || kind == ModeRead || kind == ModeWrite ||
         kind == ModeCreateNew;
}

bool DeniesWrite(uint32_t mode) {
  uint32_t sharing = mode & 0xFF00;
  return sharing == ShareDenyWrite || sharing == ShareDenyAll;
}

DataStream::~DataStream() = default;

uint32_t DataStream::Access() { return DefaultFileAccess; }

void DataStream::HoldWrites() {}

void DataStream::WriteHeld() {}

bool DataStream::FlushesAll() { return false; }

void DataStream::FlushAll() { Flush(); }

const char* DataStream::HeldBytes(int32_t /*position*/, uint32_t& count) {
  count = 0;
  return nullptr;
}

bool DataStream::GiveName(const std::string& /*name*/) { return false; }

void DataStream::CopyFrom(DataStream& source, uint32_t count) {
  uint8_t buffer[CopyStepSize];
  while (count > 0) {
    uint32_t n = std::min(count, CopyStepSize);
    // A memory source that runs short leaves the buffer as it was; zeros
    // keep what is then written from being whatever lay on the stack.
    std::memset(buffer, 0, n);
    source.Read(buffer, n);
    Write(buffer, n);
    count -= n;
  }
}

}  // namespace qf
