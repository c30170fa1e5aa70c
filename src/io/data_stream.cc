#include "io/data_stream.h"

#include <algorithm>

namespace qf {

DataStream::~DataStream() = default;

void DataStream::CopyFrom(DataStream& source, uint32_t count) {
  uint8_t buffer[CopyStepSize];
  while (count > 0) {
    uint32_t n = std::min(count, CopyStepSize);
    source.Read(buffer, n);
    Write(buffer, n);
    count -= n;
  }
}

}  // namespace qf
