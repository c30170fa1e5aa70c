/*
 * Cuts lines out of the blocks ReadBlock supplies, appending across refills when a line spans
 * several blocks.
 */
#include "io/buffered_text_file.h"

namespace qf {

bool BufferedTextFile::ReadLine(std::string& line) {
  line.clear();
  bool any = false;
  while (true) {
    if (next_ == filled_ && !Fill()) {
      if (any && !line.empty() && line.back() == '\r') line.pop_back();
      // A last line without a line feed still counts, unless an error was recorded.
      return any && errorCode_ == 0;
    }
    any = true;
    size_t start = next_;
    while (next_ < filled_ && buffer_[next_] != '\n') ++next_;
    size_t room = MaxTextLine - line.size();
    // Bytes beyond MaxTextLine are dropped, but next_ has already passed them.
    size_t take = next_ - start < room ? next_ - start : room;
    line.append(buffer_ + start, take);
    if (next_ < filled_) {
      ++next_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }
}

bool BufferedTextFile::Fill() {
  next_ = filled_ = 0;
  // A failed read is final: ReadBlock is not called again.
  if (readFailed_) return false;
  size_t count = 0;
  int error = 0;
  if (!ReadBlock(buffer_, sizeof buffer_, count, error)) {
    readFailed_ = true;
    errorCode_ = error;
    return false;
  }
  filled_ = count;
  return count > 0;
}

}  // namespace qf
