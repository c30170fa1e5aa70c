// What a rule does with a matched message besides copying or deleting it:
// a reply to its sender and a command fed with the message. Both are items
// of the rule's destination list, beside its areas, KILL, COPY and MOVE:
//
//   REPLY file [AreaId]   a netmail back to the sender, its subject and text
//                         from the file, into the walked area or the AreaId
//   EXEC program args     the program run with the message on its input
//   ANY_STATUS            the message goes on whatever the program's end
//
// The reader upper-cases a line; the file name and the command are taken
// from the same bytes of the line as written, since the system needs them
// in their own case. An item is separated from the next by '|', so neither
// may hold '|' (nor ';', which starts a comment anywhere in a line).
#pragma once

#include <string>
#include <vector>

namespace qf {

struct MessageActions {
  std::string ReplyFile;   // as written; "" for no reply
  std::string ReplyArea;   // upper case; "" for the area the message was found in
  std::string Command;     // as written; "" for none
  bool AnyStatus = false;  // ANY_STATUS
  bool Any() const { return !ReplyFile.empty() || !Command.empty(); }
};

// One item of a destination list, trimmed: upper-cased, and the same bytes
// as written. Answers false for an item that is no action word (an area,
// KILL, COPY, MOVE); true for one, stored into actions, with fault set when
// it cannot be used (a word given twice, a REPLY without its file).
bool ReadActionItem(const std::string& item, const std::string& written, MessageActions& actions,
                    std::string& fault);

// Whether the whole text after a rule's comma is one action item, which
// makes it a list although it holds no '|' (no AreaId starts with these
// words, so no rule that works today reads differently).
bool IsActionItem(const std::string& item);

// What a rule's actions lack in the configuration as a whole: a REPLY needs
// an ADDRESS line to write from, ANY_STATUS an EXEC. "" when nothing.
std::string ActionsConfigProblem(const MessageActions& actions, bool hasOwnAddress);

// What keeps the files of the actions from being used, as a run would find
// them: the reply file missing, unreadable or without its Subject line, the
// program of EXEC missing or not runnable where it is named with a folder.
// Each entry is one finding.
std::vector<std::string> ActionFileProblems(const MessageActions& actions);

// The words the dry run and the check use for the actions: "reply with
// FILE into AREA", "run COMMAND". "" for none.
std::string ActionsText(const MessageActions& actions);

}  // namespace qf
