// A JAM base whose .JHR, .JDX, .JDT and .JLR files come from the input
// (after the option byte): every message is read, copied into a fresh base
// and, by the option byte, killed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "msgbase/jam/jam_base.h"

namespace {

// Bytes of one .JDX record.
constexpr size_t IndexRecordSize = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const qf::fuzz::ScratchFolder folder;
  const std::string& scratch = folder.Path();
  const std::vector<std::string> files = qf::fuzz::SplitInput(data + 1, size - 1, 4);
  const std::string base = scratch + "/netmail";
  qf::fuzz::WriteScratchFile(base + ".jhr", files[0]);
  qf::fuzz::WriteScratchFile(base + ".jdx", files[1]);
  qf::fuzz::WriteScratchFile(base + ".jdt", files[2]);
  qf::fuzz::WriteScratchFile(base + ".jlr", files[3]);
  qf::fuzz::ExerciseBase([] { return std::make_unique<qf::JamBase>(); }, base, scratch + "/copy",
                         data[0], files[1].size() / IndexRecordSize + 2);
  return 0;
}
