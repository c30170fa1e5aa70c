// Doing the actions of the rules (rule_actions.h) for the messages of one
// walk, each once, also across a run that is cut off. A record beside the
// area, the file "actions" next to the journal, names by fingerprint
// (LoadedMessageHash) the messages whose command ran and whose reply was
// written:
//
//   RAN hash                  the command ended, after its end
//   DUE hash mark AreaId      before a reply is saved: the highest number
//                             of the area it goes into
//   REPLIED hash              after the reply is on disk
//
// A walk that meets a message the record names skips what was done for it
// and does the rest. A run that finds a DUE without its REPLIED looks for
// the reply behind the mark (by its QFREPLY line): found, it counts as
// written; not found, the walk writes it again. So a reply is written once.
// A command's end is recorded after it: a run cut off between the two runs
// the command again for that message, the one side where an action may be
// done twice, never a message lost.
//
// At the end of the walk the record keeps only the messages that stay in
// the area (a walk from the first message drops those it did not meet
// again), written to "actions.new" and put in place of the old one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/config.h"
#include "app/move_batch.h"
#include "app/reply_action.h"
#include "app/rule_matching.h"
#include "app/scanned_header.h"
#include "log/log_file.h"
#include "msgbase/message_base.h"

namespace qf {

// Whether any rule has actions: a walk without them reads no record.
bool AnyRuleHasActions(const MoverConfig& config);

class ActionRunner {
 public:
  // folder is the area's folder of its own (where the journal lies).
  ActionRunner(const MoverConfig& config, const std::string& areaId, const std::string& folder,
               LogFile& log);

  // Before the walk, with the area open: reads the record and settles the
  // replies an interrupted run left due.
  void Recover(MessageBase& area);
  // For a matched message of the walk, loaded whole, before its copies:
  // the command (unless it ran for it already), then the reply (unless
  // written, or the message is a reply of ours). A reply commits the batch
  // first; the message is loaded again afterwards. Answers false when the
  // message must stay as it is, neither copied nor deleted (the command
  // failed, the reply file cannot be used): a warning says why.
  bool Perform(MessageBase& area, MoveBatch& batch, const ScannedHeader& header,
               const RuleVerdict& verdict, bool deleting);
  // Once the walk's batches are finished: the record keeps what a later
  // walk still needs. fullWalk: the walk began at the first message.
  void Finish(bool fullWalk);

 private:
  struct Done {
    bool Ran = false;
    bool Replied = false;
  };
  void ReadRecord(MessageBase& area);
  void Append(const std::string& line);
  // Releases the loaded message, commits the batch (letting go of the
  // bases that lock), does the step and loads the message again.
  void CommitAround(MessageBase& area, MoveBatch& batch, const std::string& hash,
                    const std::function<void()>& step);
  // Why the loaded message gets no reply: OwnReplyProblem for a reply of
  // ours, or what keeps the reply from being written; "" when it gets one.
  std::string ReplyProblem(MessageBase& area, const ScannedHeader& header,
                           const MessageActions& actions);
  void WriteReplyFor(MessageBase& area, MoveBatch& batch, const ReplyMessage& reply,
                     const MessageActions& actions, const std::string& hash);
  [[noreturn]] void Fail(MoveBatch& batch, const std::string& text);

  const MoverConfig& config_;
  std::string areaId_;
  std::string folder_;
  std::string path_;
  LogFile& log_;
  bool active_ = false;
  bool changed_ = false;
  std::map<std::string, Done> done_;  // by hash
  std::map<std::string, ReplyTemplate> templates_;
  std::set<std::string> staying_;  // hashes of matched messages that stay
  std::set<std::string> going_;    // and of those deleted
  std::unique_ptr<DataStream> record_;
};

}  // namespace qf
