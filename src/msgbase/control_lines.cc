#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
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

bool MessageBase::WalkToControlLine(std::string_view prefix, uint16_t capacity,
                                    std::string_view& stored) {
  // The lines as ReadLineZ splits them, as views into the text where it
  // lies: a copy of each line into a buffer cost more than the search, and
  // the copy attributes and addresses ask for a line a dozen times per
  // message. Only the line found (or the last one) is handed back.
  const std::string_view text = WholeText();
  const size_t room = capacity > 0 ? capacity - 1u : 0u;
  if (text.empty()) SeekText(0);
  size_t at = 0;
  while (at < text.size()) {
    FoundLineStart = static_cast<int32_t>(at);
    const size_t end = LineEndOf(text, at);
    const std::string_view line = text.substr(at, end - at);
    // Behind the line's CR or zero byte, and an LF right after it.
    at = std::min(end + 1, text.size());
    if (end < text.size() && at < text.size() && text[at] == '\n') ++at;
    const std::string_view kept = line.substr(0, room);
    const bool last = at >= text.size();
    // The kept bytes hold no zero byte, so they match as strncmp would.
    const bool matches = capacity > 0 && kept.starts_with(prefix);
    if (matches || last) {
      stored = kept;
      SeekText(static_cast<int32_t>(at));
      if (matches) {
        FoundLineEnd = static_cast<int32_t>(at);
        return true;
      }
    }
  }
  return false;
}

bool MessageBase::FindControlLineZ(const char* prefix, char* buffer, uint16_t capacity) {
  std::string_view stored;
  const bool found = WalkToControlLine(prefix, capacity, stored);
  // A text without lines leaves the buffer as it was.
  if (capacity > 0 && stored.data() != nullptr) {
    std::memcpy(buffer, stored.data(), stored.size());
    buffer[stored.size()] = '\0';
  }
  return found;
}

bool MessageBase::FindControlLine(const std::string& prefix, std::string& line) {
  std::string_view found;
  const bool matched = FindControlLineView(prefix, found);
  // Assigned, not made anew, so a caller's string keeps its room.
  line.assign(found);
  return matched;
}

bool MessageBase::FindControlLineView(std::string_view prefix, std::string_view& line) {
  // As the string form reads it: the prefix up to a zero byte, into a
  // buffer of FoundLineBuffer - 1 bytes.
  line = std::string_view();
  return WalkToControlLine(prefix.substr(0, prefix.find('\0')), FoundLineBuffer - 1, line);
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
