#include "app/rule_actions.h"

#include <algorithm>

#include "app/config_text.h"
#include "app/reply_action.h"
#include "fido/text.h"
#include "io/path_text.h"

namespace qf {
namespace {

const std::string ReplyWord = "REPLY";
const std::string ExecWord = "EXEC";
const std::string AnyStatusWord = "ANY_STATUS";

// The word the item starts with, up to its first blank.
std::string FirstWord(const std::string& item) { return item.substr(0, item.find(' ')); }

}  // namespace

bool IsActionItem(const std::string& item) {
  const std::string word = FirstWord(item);
  return word == ReplyWord || word == ExecWord || word == AnyStatusWord;
}

bool ReadActionItem(const std::string& item, const std::string& written, MessageActions& actions,
                    std::string& fault) {
  const std::string word = FirstWord(item);
  if (word == AnyStatusWord) {
    if (item != AnyStatusWord) {
      fault = "ANY_STATUS takes nothing behind it";
    } else if (actions.AnyStatus) {
      fault = "ANY_STATUS is given twice";
    }
    actions.AnyStatus = true;
    return true;
  }
  if (word == ExecWord) {
    const std::string command = TrimSpaces(written.substr(ExecWord.size()));
    if (!actions.Command.empty()) {
      fault = "EXEC is given twice";
    } else if (command.empty()) {
      fault = "EXEC names no program";
    }
    if (actions.Command.empty()) actions.Command = command;
    return true;
  }
  if (word != ReplyWord) return false;
  // The file as written, then the area upper-cased as every AreaId is.
  const std::string file = ExtractWord(2, written, " ");
  const std::string area = ExtractWord(3, item, " ");
  if (!actions.ReplyFile.empty()) {
    fault = "REPLY is given twice";
  } else if (file.empty()) {
    fault = "REPLY names no file";
  } else if (!ExtractWord(4, item, " ").empty()) {
    fault = "REPLY takes a file and an area, no more";
  }
  if (actions.ReplyFile.empty()) {
    actions.ReplyFile = file;
    actions.ReplyArea = area;
  }
  return true;
}

std::string ActionsConfigProblem(const MessageActions& actions, bool hasOwnAddress) {
  if (!actions.ReplyFile.empty() && !hasOwnAddress) {
    return "REPLY, but there is no ADDRESS line to write the reply from";
  }
  if (actions.AnyStatus && actions.Command.empty()) return "ANY_STATUS without EXEC";
  return "";
}

std::vector<std::string> ActionFileProblems(const MessageActions& actions) {
  std::vector<std::string> problems;
  if (!actions.ReplyFile.empty()) {
    ReplyTemplate reply;
    const std::string problem = ReadReplyFile(actions.ReplyFile, reply);
    if (!problem.empty()) problems.push_back(problem);
  }
  if (!actions.Command.empty()) {
    // A bare name is looked for along the system's search path when it runs.
    const std::string program = ExtractWord(1, actions.Command, " ");
    if (std::any_of(program.begin(), program.end(), IsPathSeparator) && !FileExists(program)) {
      problems.push_back("the program " + program + " of EXEC is not there");
    }
  }
  return problems;
}

std::string ActionsText(const MessageActions& actions) {
  std::string text;
  if (!actions.Command.empty()) {
    text = "run " + actions.Command;
    if (actions.AnyStatus) text += " (whatever its end)";
  }
  if (!actions.ReplyFile.empty()) {
    text += (text.empty() ? "" : ", ") + std::string("reply with ") + actions.ReplyFile +
            (actions.ReplyArea.empty() ? "" : " into " + actions.ReplyArea);
  }
  return text;
}

}  // namespace qf
