// What FILTER rules ask of the message a walk has loaded beyond its header:
// its text and control lines, read only when a test reaches them, and its
// file-attached flag.
#pragma once

#include <string>

#include "app/filter_expression.h"
#include "msgbase/message_base.h"

namespace qf {

class LoadedFilterMessage : public FilterMessage {
 public:
  explicit LoadedFilterMessage(MessageBase& area) : area_(area) {}

  // For the message the walk has just loaded: whole, or its header fields
  // only, in which case the first test of its text loads it whole.
  void Start(bool wholeLoaded) {
    Forget();
    whole_ = wholeLoaded;
    failed_ = false;
  }
  bool WholeLoaded() const { return whole_; }
  // That load failed: the walk treats the message as one it could not
  // load (the tests saw an empty text).
  bool LoadFailed() const { return failed_; }

 protected:
  bool ReadAttached() override { return area_.TestAttribute(FileAttachedAttr); }
  void ReadText(std::string& text, Charset& charset) override;

 private:
  MessageBase& area_;
  bool whole_ = false;
  bool failed_ = false;
};

}  // namespace qf
