// A message base for tests of the shared code: the text lives in a memory
// stream, the numbers present are a set, and the dates are just recorded.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "io/factories.h"
#include "io/memory_stream.h"
#include "msgbase/message_base.h"

namespace qf::test {

// Installs memory streams as the factory for temporary streams for the
// life of the object; the other factories stay as they were.
class MemoryStreamsInstalled {
 public:
  MemoryStreamsInstalled() {
    FileFactories factories = InstalledFileFactories();
    factories.NewMemoryStream = [](uint32_t) { return std::make_unique<MemoryStream>(); };
    previous_ = InstallFileFactories(factories);
  }
  ~MemoryStreamsInstalled() { InstallFileFactories(previous_); }
  MemoryStreamsInstalled(const MemoryStreamsInstalled&) = delete;
  MemoryStreamsInstalled& operator=(const MemoryStreamsInstalled&) = delete;

 private:
  FileFactories previous_;
};

class MemoryTextBase : public MessageBase {
 public:
  explicit MemoryTextBase(const std::string& text = "") {
    Text = std::make_unique<MemoryStream>();
    SetText(text);
  }

  void SetText(const std::string& text) {
    Text->Seek(0);
    Text->Truncate();
    Text->Write(text.data(), static_cast<uint32_t>(text.size()));
    Text->Seek(0);
  }

  // The whole text; the text position is left where it was.
  std::string AllText() {
    int32_t position = Text->Position();
    std::string bytes(static_cast<size_t>(Text->Size()), '\0');
    Text->Seek(0);
    Text->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Text->Seek(position);
    return bytes;
  }

  bool MessageExists(int32_t number) override {
    ++ExistsCalls;
    return Numbers.count(number) != 0;
  }
  int32_t HighestNumber() override { return Numbers.empty() ? 0 : *Numbers.rbegin(); }
  void SetWrittenDate(const MsgDateTime& dt) override { Written = dt; }
  void SetArrivedDate(const MsgDateTime& dt) override { Arrived = dt; }

  std::set<int32_t> Numbers;
  int ExistsCalls = 0;
  MsgDateTime Written;
  MsgDateTime Arrived;

 private:
  MemoryStreamsInstalled memoryStreams_;
};

inline std::string Soh(const std::string& rest) { return "\x01" + rest; }

}  // namespace qf::test
