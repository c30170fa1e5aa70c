#include <cstring>
#include <memory>
#include <vector>

#include "fido/text.h"
#include "io/factories.h"
#include "msgbase/message_base.h"

namespace qf {

namespace {

// The string form of the finder reads into a buffer of this size with one
// byte less as capacity, so a found line comes back cut to 254 bytes.
constexpr uint16_t FoundLineBuffer = 256;

}  // namespace

char* MessageBase::LineRoom() {
  // Only read up to the zero the search leaves: 16 KB of zeros per call
  // cost more than the search, and a block per call more than the line.
  if (lineRoom_ == nullptr) lineRoom_ = std::make_unique_for_overwrite<char[]>(MaxLineBuffer);
  return lineRoom_.get();
}

bool MessageBase::FindControlLineZ(const char* prefix, char* buffer, uint16_t capacity) {
  size_t prefixLength = std::strlen(prefix);
  SeekText(0);
  while (!TextAtEnd()) {
    FoundLineStart = TextPosition();
    ReadLineZ(buffer, capacity);
    // Most lines differ in their first byte, and control lines (whose
    // prefixes all begin with SOH) in their second, which spares the call.
    // A first byte that matches is no NUL, so a second one is there.
    if (capacity > 0 &&
        (prefixLength == 0 ||
         (buffer[0] == prefix[0] && (prefixLength == 1 || buffer[1] == prefix[1]))) &&
        std::strncmp(buffer, prefix, prefixLength) == 0) {
      FoundLineEnd = TextPosition();
      return true;
    }
  }
  return false;
}

bool MessageBase::FindControlLine(const std::string& prefix, std::string& line) {
  char buffer[FoundLineBuffer];
  buffer[0] = '\0';
  bool found = FindControlLineZ(prefix.c_str(), buffer, FoundLineBuffer - 1);
  // Assigned, not made anew, so a caller's string keeps its room.
  size_t n = 0;
  while (n < MaxStringLength && buffer[n] != 0) ++n;
  line.assign(buffer, n);
  return found;
}

void MessageBase::ReplaceTextSpan(int32_t start, int32_t end, const char* line) {
  DataStream& text = TextRef();
  int32_t tailSize = TextSize() - end;
  std::unique_ptr<DataStream> tail;
  if (tailSize > 0) {
    tail = NewMemoryStream(TextBufferSize);
    SeekText(end);
    tail->CopyFrom(text, static_cast<uint32_t>(tailSize));
  }
  SeekText(start);
  if (line != nullptr) WriteLineZ(line);
  if (tail) {
    tail->Seek(0);
    text.CopyFrom(*tail, static_cast<uint32_t>(tailSize));
  }
  TruncateText();
}

void MessageBase::PutControlLineZ(const char* prefix, const char* line) {
  char* const buffer = LineRoom();
  buffer[0] = '\0';
  if (FindControlLineZ(prefix, buffer, MaxLineBuffer)) {
    ReplaceTextSpan(FoundLineStart, FoundLineEnd, line);
  } else {
    AddControlLineZ(line);
  }
}

void MessageBase::PutControlLine(const std::string& prefix, const std::string& line) {
  PutControlLineZ(prefix.c_str(), line.c_str());
}

void MessageBase::DeleteControlLineZ(const char* prefix) {
  char* const buffer = LineRoom();
  buffer[0] = '\0';
  if (FindControlLineZ(prefix, buffer, MaxLineBuffer)) {
    ReplaceTextSpan(FoundLineStart, FoundLineEnd, nullptr);
  }
}

void MessageBase::DeleteControlLine(const std::string& prefix) {
  DeleteControlLineZ(prefix.c_str());
}

void MessageBase::AddControlLineZ(const char* line) {
  int32_t start = BodyStart();
  ReplaceTextSpan(start, start, line);
}

void MessageBase::AddControlLine(const std::string& line) { AddControlLineZ(line.c_str()); }

int32_t MessageBase::BodyStart() {
  char* const buffer = LineRoom();
  buffer[0] = '\0';
  int32_t answer = TextSize();
  bool seenControlLine = false;
  SeekText(0);
  while (!TextAtEnd()) {
    int32_t lineStart = TextPosition();
    ReadLineZ(buffer, MaxLineBuffer);
    if (buffer[0] == SOH) {
      seenControlLine = true;
    } else if (seenControlLine) {
      answer = lineStart;
      break;
    }
  }
  return answer;
}

}  // namespace qf
