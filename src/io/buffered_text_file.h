// The part of a text file that every platform shares: lines are cut from
// blocks of bytes that the platform reads.
#pragma once

#include <cstddef>
#include <string>

#include "io/text_file.h"

namespace qf {

class BufferedTextFile : public TextFile {
 public:
  bool ReadLine(std::string& line) override;
  bool ReadFailed() override { return readFailed_; }
  int ErrorCode() override { return errorCode_; }

 protected:
  // Reads up to size bytes into buffer: the count, 0 at the end of the file,
  // or false on a read error with error set to the OS error number.
  virtual bool ReadBlock(char* buffer, size_t size, size_t& count, int& error) = 0;

  // The OS error number of the last failure, for Write to set as well.
  int errorCode_ = 0;

 private:
  bool Fill();

  char buffer_[8192];
  size_t next_ = 0;
  size_t filled_ = 0;
  bool readFailed_ = false;
};

}  // namespace qf
