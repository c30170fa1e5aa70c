// Helpers of the JAM tests: little-endian bytes written independently of the
// format code, a reference name checksum, a message writer, and a file
// factory that can fail the writes to one file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "fido/address.h"
#include "fido/datetime.h"
#include "io/factories.h"
#include "msgbase/jam/jam_base.h"
#include "support/msg_date.h"

namespace qf::test {

inline void PutU16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

inline void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline uint32_t GetU32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes.at(at + i));
  return v;
}

inline void SetU32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string Subfield(uint16_t kind, const std::string& data) {
  std::string out;
  PutU16(out, kind);
  PutU16(out, 0);
  PutU32(out, static_cast<uint32_t>(data.size()));
  return out + data;
}

// Bitwise CRC-32, A-Z folded, no final inversion.
inline uint32_t ReferenceNameCrc(const std::string& text) {
  uint32_t crc = 0xFFFFFFFF;
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
  }
  return crc;
}

// Seconds since 1970 of a calendar date and clock time, no time zone.
inline uint32_t CalendarSeconds(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / month / day};
  return static_cast<uint32_t>(date.time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 +
                               second);
}

struct TestMessage {
  std::string From = "Ivan Petrov";
  std::string To = "Sysop";
  std::string Subject = "Hello";
  FidoAddress Orig{2, 5020, 1, 0};
  FidoAddress Dest{2, 5030, 2, 0};
  MsgDateTime Written = DateOf(2024, 1, 2, 3, 4, 5);
  MsgDateTime Arrived = DateOf(2024, 1, 3, 4, 5, 6);
  uint32_t Attributes = 0;  // generic values
  std::string Text = "Hello world\r";
};

// Writes a message as the mover's transfer does: addresses, names, dates and
// attributes through the interface, then the text copied over the lines the
// address setters wrote.
inline bool WriteMessage(MessageBase& base, const TestMessage& m) {
  if (!base.NewMessage()) return false;
  base.SetBothAddresses(m.Orig, m.Dest, false);
  base.SetFromName(m.From);
  base.SetToName(m.To);
  base.SetSubject(m.Subject);
  base.SetWrittenDate(m.Written);
  base.SetArrivedDate(m.Arrived);
  for (uint32_t bit = 1; bit <= 16384; bit <<= 1) base.SetAttribute(bit, (m.Attributes & bit) != 0);
  DataStream* text = base.TextStream();
  text->Seek(0);
  text->Write(m.Text.data(), static_cast<uint32_t>(m.Text.size()));
  text->Truncate();
  bool saved = base.SaveMessage();
  base.ReleaseMessage();
  return saved;
}

inline std::string LoadedText(MessageBase& base) {
  DataStream* text = base.TextStream();
  std::string bytes(static_cast<size_t>(text->Size()), '\0');
  text->Seek(0);
  text->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  text->Seek(0);
  return bytes;
}

// A file stream whose writes fail (short write) while its file's name ends
// with the armed suffix.
class FaultyStream : public DataStream {
 public:
  FaultyStream(std::unique_ptr<DataStream> inner, const std::string* armedSuffix)
      : inner_(std::move(inner)), armedSuffix_(armedSuffix) {
    Status = inner_->Status;
    Name = inner_->Name;
    Mode = inner_->Mode;
  }
  void Read(void* buffer, uint32_t count) override {
    if (Status == StreamOk) inner_->Read(buffer, count);
    Follow();
  }
  void Write(const void* buffer, uint32_t count) override {
    if (Status == StreamOk && Armed()) Status = StreamShortWrite;
    if (Status == StreamOk) inner_->Write(buffer, count);
    Follow();
  }
  void Seek(int32_t position) override {
    if (Status == StreamOk) inner_->Seek(position);
    Follow();
  }
  int32_t Position() override {
    int32_t position = Status == StreamOk ? inner_->Position() : -1;
    Follow();
    return position;
  }
  int32_t Size() override {
    int32_t size = Status == StreamOk ? inner_->Size() : -1;
    Follow();
    return size;
  }
  void Flush() override {
    if (Status == StreamOk) inner_->Flush();
    Follow();
  }
  void Truncate() override {
    if (Status == StreamOk) inner_->Truncate();
    Follow();
  }
  void ClearError() override {
    inner_->ClearError();
    Status = StreamOk;
  }

 private:
  bool Armed() const {
    const std::string& suffix = *armedSuffix_;
    return !suffix.empty() && Name.size() >= suffix.size() &&
           Name.compare(Name.size() - suffix.size(), suffix.size(), suffix) == 0;
  }
  void Follow() {
    if (Status == StreamOk) Status = inner_->Status;
  }

  std::unique_ptr<DataStream> inner_;
  const std::string* armedSuffix_;
};

// Installs the faulty wrapper around the installed file streams for its
// lifetime.
class FaultyFiles {
 public:
  FaultyFiles() : saved_(InstalledFileFactories()) {
    FileFactories real = saved_;
    FileFactories wrapped = real;
    wrapped.OpenFileStream = [real, this](const std::string& name, uint32_t mode) {
      std::unique_ptr<DataStream> inner = real.OpenFileStream(name, mode);
      if (inner == nullptr) return inner;
      return std::unique_ptr<DataStream>(new FaultyStream(std::move(inner), &ArmedSuffix));
    };
    InstallFileFactories(wrapped);
  }
  ~FaultyFiles() { InstallFileFactories(saved_); }
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;

  std::string ArmedSuffix;

 private:
  FileFactories saved_;
};

}  // namespace qf::test
