#include "app/message_actions.h"

#include <string_view>
#include <vector>

#include "app/command_action.h"
#include "app/config_text.h"
#include "app/product.h"
#include "fido/text.h"
#include "io/factories.h"
#include "io/failure_reason.h"
#include "io/file_system.h"
#include "io/process.h"
#include "msgbase/area_id.h"
#include "msgbase/msg/fido_msg_base.h"

namespace qf {
namespace {

const char* const RecordFileName = "actions";
const char* const RecordSignature = "QUILLFER ACTIONS 1";
const std::string RanWord = "RAN ";
const std::string DueWord = "DUE ";
const std::string RepliedWord = "REPLIED ";
// What ReplyProblem answers for a reply of ours, which is never answered.
const char* const OwnReplyProblem = "own reply";
// A record names the messages of one area that stay; anything longer is no
// record of ours.
constexpr int32_t MaxRecordSize = 4 * 1024 * 1024;
constexpr size_t HashLength = 16;

bool IsHash(std::string_view text) {
  return text.size() == HashLength &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

struct DueReply {
  std::string Hash;
  int32_t Mark = 0;
  std::string Prefix;  // of the hidden names of the run's unnamed *.MSG files
  std::string AreaId;
};

}  // namespace

bool AnyRuleHasActions(const MoverConfig& config) {
  bool any = false;
  ForEachRuleTarget(config, [&](const std::string&, const RuleTarget& target) {
    any = any || target.Actions.Any();
  });
  return any;
}

ActionRunner::ActionRunner(const MoverConfig& config, const std::string& areaId,
                           const std::string& folder, LogFile& log)
    : config_(config),
      areaId_(areaId),
      folder_(folder),
      path_(folder + (folder.empty() || folder.back() == '\\' ? "" : "\\") + RecordFileName),
      log_(log),
      active_(AnyRuleHasActions(config)) {}

void ActionRunner::Recover(MessageBase& area) {
  if (active_) ReadRecord(area);
}

void ActionRunner::ReadRecord(MessageBase& area) {
  const std::string fresh = path_ + ".new";
  // A rewrite cut short: the old record is whole while it is there; the
  // new one is whole once the old one is gone.
  if (PathExists(fresh)) {
    if (PathExists(path_)) {
      DeleteFile(fresh);
    } else {
      RenameFileNoReplace(fresh, path_);
    }
  }
  if (!PathExists(path_)) return;
  std::unique_ptr<DataStream> file = OpenFileStream(path_, ModeRead);
  if (file == nullptr || file->Status != StreamOk) {
    log_.LogFatal(ProgramTag, WithReason("Unable to read " + path_,
                                         file != nullptr ? file->Reason : FailureReason{}));
  }
  const int32_t size = file->Size();
  if (size > MaxRecordSize) {
    log_.LogFatal(ProgramTag, path_ + " is larger than a record of this program can be");
  }
  std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (!text.empty()) file->Read(text.data(), static_cast<uint32_t>(text.size()));
  if (file->Status != StreamOk) {
    log_.LogFatal(ProgramTag, WithReason("Unable to read " + path_, file->Reason));
  }
  file.reset();
  std::vector<DueReply> due;
  bool signed_ = false;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    // A line without its end was cut short and is not trusted.
    if (end == std::string::npos) break;
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (!signed_) {
      if (line != RecordSignature) {
        log_.LogFatal(ProgramTag, path_ + " is no record of this program's actions");
      }
      signed_ = true;
    } else if (line.starts_with(RanWord) && IsHash(line.substr(RanWord.size()))) {
      done_[std::string(line.substr(RanWord.size()))].Ran = true;
    } else if (line.starts_with(RepliedWord) && IsHash(line.substr(RepliedWord.size()))) {
      done_[std::string(line.substr(RepliedWord.size()))].Replied = true;
    } else if (line.starts_with(DueWord)) {
      // "DUE hash mark prefix AreaId"
      const std::string rest(line.substr(DueWord.size()));
      DueReply reply;
      reply.Hash = ExtractWord(1, rest, " ");
      const std::string mark = ExtractWord(2, rest, " ");
      reply.Prefix = ExtractWord(3, rest, " ");
      reply.AreaId = TextAfterDelimiter(rest, 3, ' ');
      if (IsHash(reply.Hash) && !mark.empty() && mark.size() <= 9 &&
          mark.find_first_not_of("0123456789") == std::string::npos && !reply.AreaId.empty()) {
        reply.Mark = static_cast<int32_t>(std::stol(mark));
        due.push_back(reply);
      }
    }
  }
  for (const DueReply& reply : due) {
    changed_ = true;
    // What a save cut short left under a hidden name is no message.
    AreaKind kind = AreaKind::Invalid;
    std::string folder;
    ParseAreaId(reply.AreaId, kind, folder);
    if (kind == AreaKind::Msg) DeleteUnsavedFilesOf(folder, reply.Prefix);
    if (done_.count(reply.Hash) != 0 && done_[reply.Hash].Replied) continue;
    bool found = false;
    if (ResolvedAreaKey(reply.AreaId) == ResolvedAreaKey(areaId_)) {
      found = AreaHoldsReply(area, reply.Mark, reply.Hash);
    } else {
      MessageBasePtr other;
      if (OpenAreaById(other, reply.AreaId)) {
        found = AreaHoldsReply(*other, reply.Mark, reply.Hash);
        CloseAreaById(other);
      } else {
        DisposeArea(other);
      }
    }
    if (found) done_[reply.Hash].Replied = true;
    log_.LogOnly(' ', ProgramTag,
                 found ? "A reply an interrupted run wrote into " + reply.AreaId + " is there"
                       : "A reply an interrupted run was writing into " + reply.AreaId +
                             " is not there; it is written again");
  }
}

void ActionRunner::Append(const std::string& line) {
  if (record_ == nullptr) {
    // The area's own folder of a Squish or JAM base may not be made yet.
    if (!DirectoryExists(folder_)) MakePath(folder_);
    const bool existed = PathExists(path_);
    record_ = OpenFileStream(path_, existed ? ModeReadWrite : ModeCreateNew);
    if (record_ != nullptr && record_->Status == StreamOk && record_->Size() == 0) {
      const std::string signature = std::string(RecordSignature) + "\n";
      record_->Write(signature.data(), static_cast<uint32_t>(signature.size()));
    }
    // A new record's name reaches the disk before anything depends on it.
    if (record_ != nullptr && record_->Status == StreamOk && !existed && !record_->FlushesAll()) {
      record_->Flush();
      SyncFolder(DirectoryPart(path_));
    }
  }
  if (record_ == nullptr || record_->Status != StreamOk) {
    const FailureReason reason = record_ != nullptr ? record_->Reason : FailureReason{};
    log_.LogFatal(ProgramTag, WithReason("Unable to write " + path_, reason));
  }
  const std::string text = line + "\n";
  record_->Seek(record_->Size());
  record_->Write(text.data(), static_cast<uint32_t>(text.size()));
  record_->Flush();
  if (record_->Status != StreamOk) {
    log_.LogFatal(ProgramTag, WithReason("Unable to write " + path_, record_->Reason));
  }
  changed_ = true;
}

void ActionRunner::Fail(MoveBatch& batch, const std::string& text) {
  batch.Abandon();
  log_.LogFatal(ProgramTag, text);
  ExitProcess(255);
}

void ActionRunner::CommitAround(MessageBase& area, MoveBatch& batch, const std::string& hash,
                                const std::function<void()>& step) {
  area.ReleaseMessage();
  batch.CommitAndLetGo();
  // A Squish base numbers its messages anew once the batch's are deleted;
  // the walk stands on this one.
  const int32_t number = area.CurrentNumber();
  step();
  area.SeekFrom(number);
  if (!area.IsPositioned() || area.CurrentNumber() != number || !area.LoadMessage() ||
      LoadedMessageHash(area) != hash) {
    Fail(batch, "unable to process messagebase - " + areaId_ + ", reading message " +
                    DecimalText(number) + " again after its actions");
  }
}

bool ActionRunner::Perform(MessageBase& area, MoveBatch& batch, const ScannedHeader& header,
                           const RuleVerdict& verdict, bool deleting) {
  if (verdict.Actions == nullptr) return true;
  const MessageActions& actions = *verdict.Actions;
  const std::string hash = LoadedMessageHash(area);
  if (!actions.Command.empty() && !done_[hash].Ran) {
    // No base of others stays locked while the command runs.
    CommitAround(area, batch, hash, [] {});
    if (!RunMessageCommand(actions.Command, actions.AnyStatus, config_.ExecSeconds,
                           CommandInput(area, header, areaId_), area.CurrentNumber(), areaId_,
                           log_)) {
      staying_.insert(hash);
      return false;
    }
    Append(RanWord + hash);
    done_[hash].Ran = true;
  }
  if (!actions.ReplyFile.empty() && !done_[hash].Replied) {
    const std::string problem = ReplyProblem(area, header, actions);
    if (problem == OwnReplyProblem) {
      log_.LogOnly(' ', ProgramTag,
                   "No reply to message " + DecimalText(area.CurrentNumber()) + " of " + areaId_ +
                       ": it is a reply of ours");
    } else if (!problem.empty()) {
      log_.LogWarning(ProgramTag, "No reply to message " + DecimalText(area.CurrentNumber()) +
                                      " of " + areaId_ + ": " + problem +
                                      "; the message stays where it is");
      staying_.insert(hash);
      return false;
    } else {
      const ReplyMessage reply = ComposeReply(area, header, templates_.at(actions.ReplyFile),
                                              config_.OwnAddresses.front(), hash);
      CommitAround(area, batch, hash, [&] { WriteReplyFor(area, batch, reply, actions, hash); });
      done_[hash].Replied = true;
    }
  }
  (deleting ? going_ : staying_).insert(hash);
  return true;
}

std::string ActionRunner::ReplyProblem(MessageBase& area, const ScannedHeader& header,
                                       const MessageActions& actions) {
  if (IsOwnReply(area)) return OwnReplyProblem;
  if (templates_.count(actions.ReplyFile) == 0) {
    ReplyTemplate text;
    const std::string problem = ReadReplyFile(actions.ReplyFile, text);
    if (!problem.empty()) return problem;
    templates_.emplace(actions.ReplyFile, text);
  }
  if (header.FromAddress.Zone == 0) return "its sender's address has no zone";
  return "";
}

void ActionRunner::WriteReplyFor(MessageBase& area, MoveBatch& batch, const ReplyMessage& reply,
                                 const MessageActions& actions, const std::string& hash) {
  const std::string target = actions.ReplyArea.empty() ? areaId_ : actions.ReplyArea;
  const bool walked = ResolvedAreaKey(target) == ResolvedAreaKey(areaId_);
  MessageBase& into = walked ? area : batch.Destination(target);
  Append(DueWord + hash + " " + DecimalText(into.HighestNumber()) + " " + UnsavedCopyPrefix() +
         " " + target);
  if (!WriteReply(into, reply)) {
    Fail(batch, WithReason("Cannot write the reply to " + reply.ToName + " " +
                               FormatAddress(reply.To) + " into " + target,
                           into.Reason));
  }
  Append(RepliedWord + hash);
  log_.LogOnly(
      '+', ProgramTag,
      "Reply to " + reply.ToName + " " + FormatAddress(reply.To) + " written into " + target);
}

void ActionRunner::Finish(bool fullWalk) {
  if (!active_) return;
  record_.reset();
  std::string content;
  for (const auto& [hash, done] : done_) {
    const bool needed = fullWalk ? staying_.count(hash) != 0 : going_.count(hash) == 0;
    if (!needed) {
      changed_ = changed_ || done.Ran || done.Replied;
      continue;
    }
    if (done.Ran) content += RanWord + hash + "\n";
    if (done.Replied) content += RepliedWord + hash + "\n";
  }
  if (!changed_) return;
  const std::string fresh = path_ + ".new";
  if (content.empty()) {
    DeleteFile(path_);
    DeleteFile(fresh);
    return;
  }
  content = std::string(RecordSignature) + "\n" + content;
  if (!DirectoryExists(folder_)) MakePath(folder_);
  DeleteFile(fresh);
  std::unique_ptr<DataStream> file = OpenFileStream(fresh, ModeCreateNew);
  if (file != nullptr && file->Status == StreamOk) {
    file->Write(content.data(), static_cast<uint32_t>(content.size()));
    file->Flush();
  }
  if (file == nullptr || file->Status != StreamOk) {
    const FailureReason reason = file != nullptr ? file->Reason : FailureReason{};
    log_.LogFatal(ProgramTag, WithReason("Unable to write " + fresh, reason));
  }
  file.reset();
  // The old record goes only once the new one is whole on disk; a run that
  // finds the new one alone takes it.
  if (!DeleteFile(path_) && PathExists(path_)) {
    log_.LogFatal(ProgramTag, "Unable to replace " + path_);
  }
  if (!RenameFileNoReplace(fresh, path_)) log_.LogFatal(ProgramTag, "Unable to replace " + path_);
  SyncFolder(DirectoryPart(path_));
}

}  // namespace qf
