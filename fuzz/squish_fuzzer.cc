// A Squish base whose .SQD, .SQI and .SQL files come from the input (after
// the option byte): every message is read, copied into a fresh base and, by
// the option byte, killed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "msgbase/squish/squish_base.h"

namespace {

// Bytes of one .SQI record.
constexpr size_t IndexRecordSize = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const qf::fuzz::ScratchFolder folder;
  const std::string& scratch = folder.Path();
  const std::vector<std::string> files = qf::fuzz::SplitInput(data + 1, size - 1, 3);
  const std::string base = scratch + "/netmail";
  qf::fuzz::WriteScratchFile(base + ".sqd", files[0]);
  qf::fuzz::WriteScratchFile(base + ".sqi", files[1]);
  qf::fuzz::WriteScratchFile(base + ".sql", files[2]);
  qf::fuzz::ExerciseBase([] { return std::make_unique<qf::SquishBase>(); }, base, scratch + "/copy",
                         data[0], files[1].size() / IndexRecordSize + 2);
  return 0;
}
