// The fixture of the *.MSG base cases that run once on the disk and once on
// the memory file system: an area folder on the layer the case is given.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/file_layers.h"

namespace qf::test {

class MsgAreaFixture : public ::testing::TestWithParam<FileLayerKind> {
 protected:
  std::string Area() const { return dir_ / "net"; }
  std::string AreaFile(const std::string& name) const { return dir_ / ("net/" + name); }
  // A file another program wrote, and the name it has in a listing.
  void WriteFileBytes(const std::string& path, const std::string& bytes) const {
    dir_.Lay(path, bytes);
  }
  std::string Laid(const std::string& name) const { return dir_.LaidName(name); }
  std::string NewFileName(const std::string& built) const { return dir_.NewFileName(built); }

  LayerFolder dir_{GetParam()};
};

}  // namespace qf::test
