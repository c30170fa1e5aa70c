// Helpers of the Squish tests: a temporary base on the real file layer, byte
// readers that know the layout independently of the format code, and a file
// layer that fails or stops writing at a chosen write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/factories.h"
#include "io/file_system.h"
#include "msgbase/squish/squish_base.h"
#include "support/file_layers.h"
#include "support/test_util.h"

namespace qf::test {

inline uint32_t Le32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(at))) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(at + 1))) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(at + 2))) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(at + 3))) << 24;
}

inline uint16_t Le16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) |
                               static_cast<uint8_t>(bytes.at(at + 1)) << 8);
}

inline void PutLe32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i));
}

inline void PutLe16(std::string& bytes, size_t at, uint16_t value) {
  bytes.at(at) = static_cast<char>(value);
  bytes.at(at + 1) = static_cast<char>(value >> 8);
}

// Offsets of the base header fields.
inline constexpr size_t MsgCountAt = 4;
inline constexpr size_t HighMsgAt = 8;
inline constexpr size_t NextUidAt = 20;
inline constexpr size_t FirstFrameAt = 104;
inline constexpr size_t LastFrameAt = 108;
inline constexpr size_t FirstFreeAt = 112;
inline constexpr size_t LastFreeAt = 116;
inline constexpr size_t EndOfFramesAt = 120;

// A frame header read straight from the .SQD bytes.
struct FrameOnDisk {
  uint32_t Id, Next, Prev, Length, MsgLength, ControlLength;
  uint16_t Type;
};

inline FrameOnDisk FrameAt(const std::string& sqd, uint32_t offset) {
  return FrameOnDisk{Le32(sqd, offset),      Le32(sqd, offset + 4),  Le32(sqd, offset + 8),
                     Le32(sqd, offset + 12), Le32(sqd, offset + 16), Le32(sqd, offset + 20),
                     Le16(sqd, offset + 24)};
}

// The MsgUid of every index record, in order.
inline std::vector<uint32_t> IndexUids(const std::string& sqi) {
  std::vector<uint32_t> uids;
  for (size_t at = 0; at + 12 <= sqi.size(); at += 12) uids.push_back(Le32(sqi, at + 4));
  return uids;
}

inline std::vector<uint32_t> IndexOffsets(const std::string& sqi) {
  std::vector<uint32_t> offsets;
  for (size_t at = 0; at + 12 <= sqi.size(); at += 12) offsets.push_back(Le32(sqi, at));
  return offsets;
}

// The fixture on a folder of either file system (see support/file_layers.h).
template <typename Folder>
class SquishTestOn : public ::testing::Test {
 protected:
  // The base path as the configuration would give it; the files are
  // temp/netmail.sqd and temp/netmail.sqi.
  std::string Path() const { return temp_.path() + "/NETMAIL"; }
  std::string Sqd() const { return temp_ / "netmail.sqd"; }
  std::string Sqi() const { return temp_ / "netmail.sqi"; }
  std::string Sql() const { return temp_ / "netmail.sql"; }

  // Adds a netmail message with the given text (CR-separated lines) and
  // answers its unique id.
  static int32_t AddMessage(SquishBase& base, const std::string& to, const std::string& text,
                            const std::string& from = "Sender", const std::string& subject = "Hi") {
    EXPECT_TRUE(base.NewMessage());
    int32_t id = base.CurrentNum;
    base.SetFromName(from);
    base.SetToName(to);
    base.SetSubject(subject);
    MsgDateTime dt;
    dt.Year = 2024, dt.Month = 3, dt.Day = 9, dt.Hour = 14, dt.Minute = 30, dt.Second = 12;
    base.SetWrittenDate(dt);
    base.SetArrivedDate(dt);
    base.TextStream()->Write(text.data(), static_cast<uint32_t>(text.size()));
    EXPECT_TRUE(base.SaveMessage());
    return id;
  }

  static std::string LoadedText(SquishBase& base) {
    DataStream& text = *base.TextStream();
    std::string bytes(static_cast<size_t>(text.Size()), '\0');
    text.Seek(0);
    text.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
  }

  // Creates a base with three messages to A, B and C (ids 1, 2, 3).
  void MakeThree() {
    SquishBase base;
    ASSERT_TRUE(base.CreateArea(Path()));
    AddMessage(base, "A", "\x01MSGID: 2:5020/1 00000001\rfirst body\r");
    AddMessage(base, "B", "\x01MSGID: 2:5020/1 00000002\rsecond body, a bit longer\r");
    AddMessage(base, "C", "\x01MSGID: 2:5020/1 00000003\rthird\r");
    base.CloseArea();
  }

  Folder temp_;
};

// The bases live in a memory file system: these tests need no disk, and the
// file layer suite shows that it answers as the disk does.
using SquishTest = SquishTestOn<MemoryFolder>;

// Loads every message of the walk; answers the ids and texts, or stops at
// the first failed load with its Status.
struct WalkResult {
  std::vector<int32_t> Ids;
  std::vector<std::string> Texts;
  int32_t FailedStatus = 0;
  std::string LoadFault;  // of the load that failed
};

// With fieldsOnly, each message is loaded by its fields and its text is "".
inline WalkResult Walk(const std::string& path, bool fieldsOnly = false) {
  WalkResult result;
  SquishBase base;
  if (!base.OpenArea(path)) {
    result.FailedStatus = base.Status;
    return result;
  }
  base.SeekFrom(1);
  for (int guard = 0; base.IsPositioned() && guard < 10000; ++guard) {
    if (!(fieldsOnly ? base.LoadFields() : base.LoadMessage())) {
      result.FailedStatus = base.Status;
      result.LoadFault = base.LoadFault;
      return result;
    }
    result.Ids.push_back(base.CurrentNum);
    std::string bytes;
    if (!fieldsOnly) {
      DataStream& text = *base.TextStream();
      bytes.resize(static_cast<size_t>(text.Size()));
      text.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    result.Texts.push_back(bytes);
    base.StepForward();
  }
  return result;
}

// A disk stream whose writes stop at a chosen point. Fail mode: the n-th
// write (counted over every wrapped stream) fails and later ones go on. Crash
// mode: the n-th write stores half of its bytes (Tear) or none of them (the
// process killed before it), and nothing is written after it on any stream,
// as when the process dies there.
struct WriteFaults {
  int64_t FailAt = -1;
  bool Crash = false;
  bool Tear = true;
  int64_t Writes = 0;
  bool Dead = false;
};

class FaultyStream : public DataStream {
 public:
  FaultyStream(std::unique_ptr<DataStream> inner, WriteFaults& faults)
      : inner_(std::move(inner)), faults_(faults) {
    Name = inner_->Name;
    Mode = inner_->Mode;
    Status = inner_->Status;
  }

  void Read(void* buffer, uint32_t count) override {
    inner_->Read(buffer, count);
    Status = inner_->Status;
  }
  void Write(const void* buffer, uint32_t count) override {
    if (Status != StreamOk) return;
    if (faults_.Dead) {
      Status = StreamShortWrite;
      return;
    }
    int64_t n = faults_.Writes++;
    if (n == faults_.FailAt) {
      if (faults_.Crash) {
        if (faults_.Tear) inner_->Write(buffer, count / 2);
        faults_.Dead = true;
      }
      Status = StreamShortWrite;
      return;
    }
    inner_->Write(buffer, count);
    Status = inner_->Status;
  }
  void Seek(int32_t position) override {
    if (Status != StreamOk) return;
    inner_->Seek(position);
    Status = inner_->Status;
  }
  int32_t Position() override { return Status != StreamOk ? -1 : inner_->Position(); }
  int32_t Size() override { return Status != StreamOk ? -1 : inner_->Size(); }
  void Flush() override {}
  void Truncate() override {
    if (Status != StreamOk) return;
    if (faults_.Dead) {
      Status = StreamShortWrite;
      return;
    }
    inner_->Truncate();
    Status = inner_->Status;
  }
  void ClearError() override {
    inner_->ClearError();
    Status = StreamOk;
  }

 private:
  std::unique_ptr<DataStream> inner_;
  WriteFaults& faults_;
};

// Installs the faulty streams around the installed ones for its lifetime.
class FaultyFileLayer {
 public:
  FaultyFileLayer() : saved_(InstalledFileFactories()) {
    FileFactories real = saved_;
    FileFactories wrapped = real;
    wrapped.OpenFileStream = [real, this](const std::string& name, uint32_t mode) {
      std::unique_ptr<DataStream> inner = real.OpenFileStream(name, mode);
      if (inner == nullptr) return inner;
      return std::unique_ptr<DataStream>(new FaultyStream(std::move(inner), Faults));
    };
    InstallFileFactories(wrapped);
  }
  ~FaultyFileLayer() { InstallFileFactories(saved_); }
  FaultyFileLayer(const FaultyFileLayer&) = delete;
  FaultyFileLayer& operator=(const FaultyFileLayer&) = delete;

  WriteFaults Faults;

 private:
  FileFactories saved_;
};

}  // namespace qf::test
