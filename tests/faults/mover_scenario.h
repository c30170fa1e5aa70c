// A small mail system for the fault tests: a netmail area of one format that
// an earlier run has already walked (so the last-read position is in use),
// new mail in it for an existing destination, for a destination the run must
// create, for KILL and for nobody, all of another (or the same) format. The
// scenario is built once in a template folder; each run works on a copy, and
// the census afterwards says where every original message is.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/mail_check.h"
#include "support/test_util.h"

namespace qf::test {

// The source and the destination format letters.
struct FormatPair {
  char Source;
  char Dest;
};

inline std::string PairName(const FormatPair& pair) {
  return std::string(1, pair.Source) + "to" + std::string(1, pair.Dest);
}

// Every pair of the three formats, *.MSG to *.MSG first.
inline std::vector<FormatPair> AllFormatPairs() {
  return {{'M', 'M'}, {'S', 'S'}, {'S', 'M'}, {'M', 'S'}, {'J', 'J'},
          {'J', 'M'}, {'M', 'J'}, {'S', 'J'}, {'J', 'S'}};
}

// The areas, as the configuration names them (relative to the run folder).
inline constexpr const char* SourceArea = "netmail";
inline constexpr const char* ExistingDest = "out";
inline constexpr const char* CreatedDest = "new";

// Copied: copied into its targets, the original kept (a COPY rule).
enum class Fate { Stays, Moves, Killed, Copied };

struct Original {
  StoredMail Mail;
  std::string Home;          // area it starts in
  std::string Target;        // area it may move to ("" when it stays or is killed)
  std::string SecondTarget;  // the second area of a rule with two, or ""
  Fate Destiny = Fate::Stays;
};

// Where each original is after a run: copies in its home and its targets.
struct Census {
  std::vector<int> InHome;
  std::vector<int> InTarget;
  std::vector<int> InSecondTarget;
  std::string Problems;  // unopenable areas, unloadable or unknown messages
};

inline bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// How the scenario's rules route its mail.
enum class Routing {
  Moves,            // MOVE YES: the sysop's and the postmaster's mail moves
  TwoDestinations,  // the sysop's mail moves into both destinations at once, and
                    // mail to the archive is copied into both and kept (COPY)
  CopyRule,         // as Moves, and mail to the archive is copied and kept (COPY)
  KeepAll,          // MOVE NO: the sysop's and the postmaster's mail is copied and kept
};

class MoverScenario {
 public:
  // extraMessages: how much new mail arrives after the first run (6 gives
  // one of each kind and a long text; more cycles through the kinds).
  MoverScenario(FormatPair pair, int extraMessages, Routing routing = Routing::Moves)
      : pair_(pair), routing_(routing), twoDestinations_(routing == Routing::TwoDestinations) {
    Build(extraMessages);
  }

  // The addressees whose mail is copied and stays in the netmail area.
  std::vector<std::string> KeptAddressees() const {
    if (routing_ == Routing::KeepAll) return {"SYSOP", "POSTMASTER"};
    if (routing_ == Routing::Moves) return {};
    return {"ARCHIVE"};
  }

  const std::vector<Original>& Originals() const { return originals_; }
  const std::string& TemplateDir() const { return template_.path(); }

  // The AreaId of an area of the scenario as the run folder dir holds it.
  std::string AreaIdIn(const std::string& dir, const std::string& area) const {
    return std::string(1, FormatOf(area)) + dir + "/" + area;
  }

  // Fills dir (an empty folder) with a copy of the template.
  void CopyTo(const std::string& dir) const {
    std::filesystem::copy(template_.path(), dir, std::filesystem::copy_options::recursive);
  }

  Census Count(const std::string& dir) const {
    Census census;
    census.InHome.assign(originals_.size(), 0);
    census.InTarget.assign(originals_.size(), 0);
    census.InSecondTarget.assign(originals_.size(), 0);
    for (const char* area : {SourceArea, ExistingDest, CreatedDest}) {
      std::vector<StoredMail> mail;
      std::string problem;
      if (!ReadStoredMail(AreaIdIn(dir, area), mail, problem)) census.Problems += problem;
      for (const StoredMail& m : mail) {
        bool known = false;
        for (size_t i = 0; i < originals_.size() && !known; ++i) {
          const Original& o = originals_[i];
          if (!SameMail(o.Mail, m)) continue;
          if (o.Home == area) {
            census.InHome[i] += 1;
            known = true;
          } else if (o.Target == area) {
            census.InTarget[i] += 1;
            known = true;
          } else if (o.SecondTarget == area) {
            census.InSecondTarget[i] += 1;
            known = true;
          }
        }
        if (!known) {
          census.Problems += "message " + Describe(m) + " in " + area +
                             " is no complete original (half-written or misplaced)\n";
        }
      }
    }
    return census;
  }

  // The rule after one run that may have failed anywhere: nothing lost,
  // nothing doubled, nothing damaged.
  std::string CheckAfterFailure(const Census& census) const {
    std::string problems = census.Problems;
    for (size_t i = 0; i < originals_.size(); ++i) {
      const Original& o = originals_[i];
      const int home = census.InHome[i];
      const int target = census.InTarget[i];
      const int second = census.InSecondTarget[i];
      const std::string name = Describe(o.Mail);
      if (home > 1 || target > 1 || second > 1) problems += name + " is there more than once\n";
      if ((o.Destiny == Fate::Stays || o.Destiny == Fate::Copied) && home != 1) {
        problems += name + " left its area\n";
      }
      if (o.Destiny == Fate::Moves && home + target == 0) problems += name + " is lost\n";
      if (o.Destiny == Fate::Moves && !o.SecondTarget.empty() && home + second == 0) {
        problems += name + " is lost in " + o.SecondTarget + "\n";
      }
    }
    return problems;
  }

  // The rule for a complete run after one that may have been cut short
  // anywhere: every message that moves arrived
  // exactly once and left its area, every killed one is gone, the rest
  // stayed.
  std::string CheckAfterCompletion(const Census& after) const {
    std::string problems = after.Problems;
    for (size_t i = 0; i < originals_.size(); ++i) {
      const Original& o = originals_[i];
      const int home = after.InHome[i];
      const int target = after.InTarget[i];
      const int second = after.InSecondTarget[i];
      const std::string name = Describe(o.Mail);
      if (!o.SecondTarget.empty() && o.Destiny == Fate::Moves) {
        if (second < 1) problems += name + " did not arrive in " + o.SecondTarget + "\n";
        if (second > 1) problems += name + " arrived more than once in " + o.SecondTarget + "\n";
      }
      switch (o.Destiny) {
        case Fate::Stays:
          if (home != 1 || target != 0) problems += name + " left its area\n";
          break;
        case Fate::Killed:
          if (home != 0) problems += name + " came back\n";
          break;
        case Fate::Moves:
          if (target < 1) problems += name + " did not arrive\n";
          if (target > 1) problems += name + " arrived more than once\n";
          if (home != 0) problems += name + " was not moved\n";
          break;
        case Fate::Copied:
          if (home != 1) problems += name + " left its area\n";
          if (target < 1 || (!o.SecondTarget.empty() && second < 1)) {
            problems += name + " did not arrive\n";
          }
          if (target > 1 || second > 1) problems += name + " arrived more than once\n";
          break;
      }
    }
    return problems;
  }

  // Copies the census says a run made (targets) and deletions (homes).
  static int CopiesMade(const Census& before, const Census& after) {
    int copies = 0;
    for (size_t i = 0; i < after.InTarget.size(); ++i) {
      copies += after.InTarget[i] - before.InTarget[i] + after.InSecondTarget[i] -
                before.InSecondTarget[i];
    }
    return copies;
  }
  static int Deletions(const Census& before, const Census& after) {
    int deleted = 0;
    for (size_t i = 0; i < after.InHome.size(); ++i) deleted += before.InHome[i] - after.InHome[i];
    return deleted;
  }

  Census TemplateCensus() const { return templateCensus_; }

 private:
  char FormatOf(const std::string& area) const {
    return area == SourceArea ? pair_.Source : pair_.Dest;
  }

  std::string RelativeId(const std::string& area) const {
    return std::string(1, FormatOf(area)) + area;
  }

  static StoredMail Mail(const std::string& to, const std::string& subject, int serial,
                         const std::string& body) {
    StoredMail m;
    m.From = "Joe Sender";
    m.To = to;
    m.Subject = subject;
    char id[9];
    snprintf(id, sizeof id, "%08x", static_cast<unsigned>(0x1000 + serial));
    m.Text = std::string("\x01MSGID: 2:5020/1 ") + id + "\r" + body;
    return m;
  }

  void Add(const std::string& area, const std::vector<StoredMail>& mail) {
    std::string problem;
    ASSERT_TRUE(AddMail(AreaIdIn(template_.path(), area), mail, problem)) << problem;
  }

  void Build(int extraMessages) {
    const std::string existing = RelativeId(ExistingDest);
    const std::string created = RelativeId(CreatedDest);
    std::string rules;
    switch (routing_) {
      case Routing::Moves:
      case Routing::KeepAll:
        rules = "TO SYSOP," + existing + "\nTO POSTMASTER," + created + "\n";
        break;
      case Routing::TwoDestinations:
        rules = "TO SYSOP," + existing + " | " + created + "\nTO POSTMASTER," + created +
                "\nTO ARCHIVE," + existing + " | " + created + " | COPY\n";
        break;
      case Routing::CopyRule:
        rules = "TO SYSOP," + existing + "\nTO POSTMASTER," + created + "\nTO ARCHIVE," + existing +
                " | COPY\n";
        break;
    }
    const bool keepAll = routing_ == Routing::KeepAll;
    WriteFileBytes(template_ / "quillfer.cfg",
                   "LOG quillfer.log\nNETMAIL " + RelativeId(SourceArea) + "\nMOVE " +
                       (keepAll ? "NO" : "YES") + "\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\n" +
                       rules + "TO SPAMMER,KILL\n");
    Add(ExistingDest, {Mail("Resident", "Kept in the destination", 1, "Old mail.\r")});
    Add(SourceArea, {Mail("Filler", "Filler one", 2, "For nobody.\r"),
                     Mail("SYSOP", "Moved by the first run", 3, "Early.\r")});
    RunResult first = RunQuillfer({"quillfer.cfg"}, template_.path());
    ASSERT_EQ(first.exitStatus, 0) << first.output;

    std::string longBody;
    for (int line = 0; longBody.size() < 3000; ++line) {
      longBody += "Line " + std::to_string(line) + " of a text longer than one copy step.\r";
    }
    std::vector<std::string> kinds = {"SYSOP", "POSTMASTER", "SPAMMER", "Filler"};
    const bool archived = routing_ == Routing::TwoDestinations || routing_ == Routing::CopyRule;
    if (archived) kinds.push_back("ARCHIVE");
    std::vector<StoredMail> extra;
    for (int i = 0; i < extraMessages; ++i) {
      const std::string body =
          i == 1 ? longBody : "Message " + std::to_string(i) + " of the second batch.\r";
      extra.push_back(Mail(kinds[i % kinds.size()], "Batch " + std::to_string(i), 10 + i, body));
    }
    Add(SourceArea, extra);

    for (const char* area : {SourceArea, ExistingDest, CreatedDest}) {
      std::vector<StoredMail> mail;
      std::string problem;
      ASSERT_TRUE(ReadStoredMail(AreaIdIn(template_.path(), area), mail, problem)) << problem;
      for (const StoredMail& m : mail) {
        // A copy of a kept original is that original's, not one of its own.
        if (std::any_of(originals_.begin(), originals_.end(), [&](const Original& kept) {
              return kept.Home == SourceArea && kept.Target == area && SameMail(kept.Mail, m);
            })) {
          continue;
        }
        Original o;
        o.Mail = m;
        o.Home = area;
        if (area == std::string(SourceArea) && m.To == "SYSOP") {
          o.Target = ExistingDest;
          if (twoDestinations_) o.SecondTarget = CreatedDest;
          o.Destiny = keepAll ? Fate::Copied : Fate::Moves;
        } else if (area == std::string(SourceArea) && m.To == "ARCHIVE") {
          o.Target = ExistingDest;
          if (twoDestinations_) o.SecondTarget = CreatedDest;
          o.Destiny = Fate::Copied;
        } else if (area == std::string(SourceArea) && m.To == "POSTMASTER") {
          o.Target = CreatedDest;
          o.Destiny = keepAll ? Fate::Copied : Fate::Moves;
        } else if (area == std::string(SourceArea) && m.To == "SPAMMER") {
          o.Destiny = Fate::Killed;
        }
        originals_.push_back(o);
      }
    }
    // The first run's mail to the sysop has a copy in each destination
    // (its original, when kept, in their place).
    ASSERT_EQ(originals_.size(),
              static_cast<size_t>(3 + extraMessages + (twoDestinations_ ? 1 : 0)));
    templateCensus_ = Count(template_.path());
    ASSERT_EQ(templateCensus_.Problems, "");
  }

  FormatPair pair_;
  Routing routing_;
  bool twoDestinations_ = false;
  TempDir template_;
  std::vector<Original> originals_;
  Census templateCensus_;
};

// The files an interrupted run had written under its copies' own names
// ("qf", six characters of the run, a three-character count) and not yet
// named: nothing of them may stay once the next run has finished the job.
inline std::vector<std::string> HiddenCopiesIn(const std::string& dir) {
  static const std::regex copyName("qf[0-9a-z]{6}\\.[0-9a-z]{3}", std::regex::icase);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, copyName)) names.push_back(entry.path().string());
  }
  return names;
}

// The number in "<word> N" of a line of the output, or -1.
inline long long CountAfter(const std::string& output, const std::string& word) {
  size_t at = output.find(word + " ");
  if (at == std::string::npos) return -1;
  return std::stoll(output.substr(at + word.size() + 1));
}

}  // namespace qf::test
