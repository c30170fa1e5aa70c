// Copying the loaded message into the destination of the matched rule.
#pragma once

#include "app/rule_matching.h"
#include "app/scanned_header.h"
#include "log/log_file.h"
#include "msgbase/message_base.h"

namespace qf {

// Opens or creates the destination, writes a copy of the source's loaded
// message (addresses, names, subject, dates, the fifteen attributes, the text
// byte for byte), saves it and closes the destination. Every failure ends the
// run through LogFatal before the source is touched.
void TransferMessage(MessageBase& source, ScannedHeader& header, const RuleVerdict& verdict,
                     LogFile& log);

}  // namespace qf
