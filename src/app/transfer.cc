#include "app/transfer.h"

#include <string>

#include "app/product.h"
#include "app/refused_files.h"
#include "fido/text.h"
#include "io/failure_reason.h"
#include "io/file_access.h"
#include "io/refused_file.h"
#include "msgbase/area_id.h"

namespace qf {
namespace {

const std::string IntlPrefix = std::string(1, SOH) + "INTL";
const std::string FmptPrefix = std::string(1, SOH) + "FMPT";
const std::string ToptPrefix = std::string(1, SOH) + "TOPT";

// The addressing lines a copy lacks. *.MSG keeps zones and points only in
// such lines, so a copied text without them (netmail another program
// addressed in its Squish header alone) would read as other addresses there.
std::string MissingAddressLines(MessageBase& dest, const FidoAddress& orig, const FidoAddress& to) {
  FidoAddress readOrig, readDest;
  dest.GetBothAddresses(readOrig, readDest);
  std::string lines;
  if ((readOrig.Zone != orig.Zone || readDest.Zone != to.Zone) && orig.Zone != 0 && to.Zone != 0) {
    lines += IntlPrefix + " " + FormatAddress3D(to) + " " + FormatAddress3D(orig) + "\r";
  }
  if (orig.Point != 0 && readOrig.Point != orig.Point) {
    lines += FmptPrefix + " " + DecimalText(orig.Point) + "\r";
  }
  if (to.Point != 0 && readDest.Point != to.Point) {
    lines += ToptPrefix + " " + DecimalText(to.Point) + "\r";
  }
  return lines;
}

}  // namespace

void TransferMessage(MessageBase& source, MoveBatch& batch, ScannedHeader& header,
                     const std::string& destination, const std::string& detail, LogFile& log) {
  // Whatever the destination creates for the copy (its message file, a new
  // base) is open to no account that may not read the original.
  const CreatedFileAccessScope access(source.MessageAccess());
  ForgetRefusedFile();
  MessageBase* dest = &batch.Destination(destination);
  dest->SetMailKind(NetmailKind);
  if (!dest->NewMessage()) {
    const std::string refused = LastRefusedFile();
    const int32_t status = dest->Status;
    const FailureReason reason = dest->Reason;
    batch.Abandon();
    if (!refused.empty()) log.LogFatal(ProgramTag, RefusedFileText(refused));
    log.LogFatal(ProgramTag, WithReason("Cannot create message: " + DecimalText(status), reason));
  }

  // The header holds the addresses the scan read from the loaded message
  // when it matched: a second pass over the text would read them again.
  MsgDateTime written;
  source.GetWrittenDate(written);
  MsgDateTime arrived;
  source.GetArrivedDate(arrived);
  uint32_t attributes = 0;
  for (uint32_t attribute : AttributeFlags) {
    if (source.TestAttribute(attribute)) attributes |= attribute;
  }
  dest->SetCopiedHeader({.Orig = header.FromAddress,
                         .Dest = header.ToAddress,
                         .FromName = header.FromName,
                         .ToName = header.ToName,
                         .Subject = header.Subject,
                         .Written = written,
                         .Arrived = arrived,
                         .Attributes = attributes});

  // The copy replaces whatever the header's setters wrote into the text: it
  // goes across as the source holds it.
  DataStream* sourceText = source.TextStream();
  DataStream* destText = dest->TextStream();
  sourceText->Seek(0);
  destText->Seek(0);
  destText->CopyFrom(*sourceText, static_cast<uint32_t>(sourceText->Size()));
  destText->Truncate();
  // Only a copy that would read other addresses gets the lines it lacks, in
  // front of the text.
  const std::string missing = MissingAddressLines(*dest, header.FromAddress, header.ToAddress);
  if (!missing.empty()) {
    sourceText->Seek(0);
    destText->Seek(0);
    destText->Write(missing.data(), static_cast<uint32_t>(missing.size()));
    destText->CopyFrom(*sourceText, static_cast<uint32_t>(sourceText->Size()));
    destText->Truncate();
  }
  destText->Flush();

  // The fatal exit runs no destructors: the destination lets go of the
  // unsaved message first, so no half-written message stays in it.
  if (!dest->SaveMessage()) {
    const FailureReason reason = dest->Reason;
    dest->ReleaseMessage();
    batch.Abandon();
    log.LogFatal(ProgramTag,
                 WithReason("Cannot write message " + DecimalText(source.CurrentNumber()) + " to " +
                                destination,
                            reason));
  }
  dest->ReleaseMessage();
  batch.CopySaved(destination, detail);
}

}  // namespace qf
