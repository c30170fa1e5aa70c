// Copying the loaded message into the destination of the matched rule.
#pragma once

#include <string>

#include "app/move_batch.h"
#include "app/scanned_header.h"
#include "log/log_file.h"
#include "msgbase/message_base.h"

namespace qf {

// Writes a copy of the source's loaded message (addresses, names, subject,
// dates, the fifteen attributes, the text byte for byte) into the
// destination area, which the batch keeps open, and saves it; the batch puts it
// on disk. The header holds the message's names, subject and addresses as
// the scan read them. Every failure ends the run through LogFatal before the
// source is touched. The detail goes on the copy's '+' line (audit_detail.h).
void TransferMessage(MessageBase& source, MoveBatch& batch, ScannedHeader& header,
                     const std::string& destination, const std::string& detail, LogFile& log);

}  // namespace qf
