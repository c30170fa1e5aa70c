#include "app/filter_message.h"

#include <algorithm>

namespace qf {

void LoadedFilterMessage::ReadText(std::string& text, Charset& charset) {
  if (!whole_) {
    if (!area_.LoadMessage()) {
      failed_ = true;
      return;
    }
    whole_ = true;
  }
  DataStream* stream = area_.TextStream();
  if (stream == nullptr) return;
  const int32_t size = std::max(stream->Size(), int32_t{0});
  const int32_t position = stream->Position();
  uint32_t held = 0;
  const char* bytes = size > 0 ? stream->HeldBytes(0, held) : nullptr;
  if (bytes != nullptr && held >= static_cast<uint32_t>(size)) {
    text.assign(bytes, static_cast<size_t>(size));
  } else {
    text.resize(static_cast<size_t>(size));
    stream->Seek(0);
    stream->Read(text.data(), static_cast<uint32_t>(size));
    stream->Seek(position);
  }
  charset = area_.NamesCharset();
}

}  // namespace qf
