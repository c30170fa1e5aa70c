// Opens a file through the file layer with the given mode word and holds it
// open until its standard input ends, so a test can try opens of its own
// meanwhile. Usage: lock_holder PATH MODE (the mode in hex, e.g. 2002).
// Prints "status N" once the open is done.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/console.h"
#include "io/factories.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  qf::InstallPlatformFileLayer();
  auto mode = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 16));
  std::unique_ptr<qf::DataStream> stream = qf::OpenFileStream(argv[1], mode);
  if (stream == nullptr) return 3;
  qf::ConsoleLine("status " + std::to_string(stream->Status));
  while (std::getchar() != EOF) {
  }
  return 0;
}
