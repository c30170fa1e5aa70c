#include "msgbase/message_base.h"

namespace qf {

TextOnStream::TextOnStream(DataStream& stream) { Text.reset(&stream); }

// The stream belongs to whoever handed it in.
TextOnStream::~TextOnStream() { static_cast<void>(Text.release()); }

}  // namespace qf
