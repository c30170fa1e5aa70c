#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>

#include "fido/text.h"
#include "io/factories.h"
#include "io/memory_stream.h"
#include "io/run_error.h"
#include "msgbase/message_base.h"

namespace qf {

namespace {

// Lines are read in chunks of at most this size, so a line of any length
// needs no buffer of its size.
constexpr int32_t LineChunkSize = 1024;
// The first chunk of a line: most lines fit in it, and a text of many short
// lines is then not read a kilobyte per line.
constexpr int32_t FirstLineChunkSize = 128;

constexpr char CR = '\r';
constexpr char LF = '\n';

// The first CR or NUL of the chunk, or its end.
const char* LineEnd(const char* chunk, size_t size) {
  // An empty line (one of a run of NULs, say) needs no search of the chunk.
  if (size > 0 && (chunk[0] == CR || chunk[0] == '\0')) return chunk;
  const void* cr = std::memchr(chunk, CR, size);
  const void* nul =
      std::memchr(chunk, '\0', cr != nullptr ? static_cast<const char*>(cr) - chunk : size);
  if (nul != nullptr) return static_cast<const char*>(nul);
  return cr != nullptr ? static_cast<const char*>(cr) : chunk + size;
}

// Hands the bytes of the line at the text position to store, a run at a
// time (store(bytes, count)), moves past all of it and its end.
template <typename Store>
void ReadLineFrom(DataStream& text, Store&& store) {
  int32_t size = text.Size();
  int32_t position = text.Position();
  char copied[LineChunkSize];
  int32_t chunkSize = FirstLineChunkSize;
  while (position < size) {
    int32_t n = std::min(chunkSize, size - position);
    chunkSize = std::min(chunkSize * 2, LineChunkSize);
    // A text in memory is searched where it lies: a line of one byte then
    // costs no copy of a chunk.
    uint32_t held = 0;
    const char* chunk = text.HeldBytes(position, held);
    if (chunk != nullptr) {
      n = std::min(n, static_cast<int32_t>(held));
    } else {
      text.Seek(position);
      text.Read(copied, static_cast<uint32_t>(n));
      chunk = copied;
    }
    const char* end = LineEnd(chunk, static_cast<size_t>(n));
    size_t lineBytes = static_cast<size_t>(end - chunk);
    store(chunk, lineBytes);
    if (end == chunk + n) {
      position += n;
      continue;
    }
    position += static_cast<int32_t>(lineBytes) + 1;
    if (position < size) {
      char next = 0;
      if (end + 1 < chunk + n) {
        next = end[1];
      } else {
        text.Seek(position);
        text.Read(&next, 1);
      }
      if (next == LF) ++position;
    }
    break;
  }
  text.Seek(position);
}

// Stores at most room bytes of the line at the text position and moves past
// all of it and its end; answers how many bytes it stored (a line holds no
// NUL, so that is its length as a string).
size_t ReadLineFrom(DataStream& text, char* buffer, size_t room) {
  size_t stored = 0;
  ReadLineFrom(text, [&](const char* bytes, size_t count) {
    const size_t take = std::min(count, room - stored);
    std::memcpy(buffer + stored, bytes, take);
    stored += take;
  });
  return stored;
}

}  // namespace

DataStream& MessageBase::TextRef() {
  if (!Text) RunError(ErrorFileNotOpen);
  return *Text;
}

std::unique_ptr<DataStream> MessageBase::TextRoom() {
  std::unique_ptr<DataStream> room = std::move(spareText_);
  // Only a plain memory stream is emptied and given out again.
  if (room != nullptr && typeid(*room) == typeid(MemoryStream)) {
    static_cast<MemoryStream&>(*room).Empty();
    return room;
  }
  return NewMemoryStream(TextBufferSize);
}

void MessageBase::KeepTextRoom() { spareText_ = std::move(Text); }

std::string_view MessageBase::WholeText() {
  DataStream& text = TextRef();
  const int32_t size = std::max(text.Size(), int32_t{0});
  if (size == 0) return std::string_view();
  uint32_t held = 0;
  const char* bytes = text.HeldBytes(0, held);
  if (bytes != nullptr && held >= static_cast<uint32_t>(size)) {
    return std::string_view(bytes, static_cast<size_t>(size));
  }
  const int32_t position = text.Position();
  // Only a text longer than any before needs the room zeroed first.
  if (wholeText_.size() < static_cast<size_t>(size)) wholeText_.resize(static_cast<size_t>(size));
  text.Seek(0);
  text.Read(wholeText_.data(), static_cast<uint32_t>(size));
  text.Seek(position);
  return std::string_view(wholeText_.data(), static_cast<size_t>(size));
}

bool MessageBase::TextAtEnd() { return TextPosition() >= TextSize(); }

void MessageBase::SeekText(int32_t position) { TextRef().Seek(position); }

int32_t MessageBase::TextPosition() { return TextRef().Position(); }

int32_t MessageBase::TextSize() { return TextRef().Size(); }

void MessageBase::TruncateText() { TextRef().Truncate(); }

void MessageBase::ReadText(void* buffer, uint16_t count) { TextRef().Read(buffer, count); }

void MessageBase::WriteText(const void* buffer, uint16_t count) { TextRef().Write(buffer, count); }

void MessageBase::ReadLineZ(char* buffer, uint16_t capacity) {
  const size_t stored = ReadLineFrom(TextRef(), buffer, capacity > 0 ? capacity - 1u : 0u);
  if (capacity > 0) buffer[stored] = '\0';
}

void MessageBase::ReadLine(std::string& line) {
  char buffer[MaxStringLength];
  line.assign(buffer, ReadLineFrom(TextRef(), buffer, MaxStringLength));
}

void MessageBase::ReadWholeLine(std::string& line) {
  line.clear();
  ReadLineFrom(TextRef(), [&](const char* bytes, size_t count) { line.append(bytes, count); });
}

void MessageBase::WriteLineZ(const char* text) {
  TextRef().Write(text, static_cast<uint32_t>(std::strlen(text)));
  TextRef().Write(&CR, 1);
}

void MessageBase::WriteLine(const std::string& text) { WriteLineZ(text.c_str()); }

}  // namespace qf
