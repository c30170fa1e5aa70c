// A *.MSG area of two message files and a lastread file, all from the input
// (after the option byte): every message is read, copied into a fresh area
// and, by the option byte, killed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "msgbase/msg/fido_msg_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const qf::fuzz::ScratchFolder folder;
  const std::string& scratch = folder.Path();
  const std::vector<std::string> files = qf::fuzz::SplitInput(data + 1, size - 1, 3);
  const std::string area = scratch + "/area";
  qf::fuzz::WriteScratchFile(area + "/lastread", files[0]);
  qf::fuzz::WriteScratchFile(area + "/1.msg", files[1]);
  qf::fuzz::WriteScratchFile(area + "/2.msg", files[2]);
  qf::fuzz::ExerciseBase([] { return std::make_unique<qf::FidoMsgBase>(); }, area,
                         scratch + "/copy", data[0], 8);
  return 0;
}
