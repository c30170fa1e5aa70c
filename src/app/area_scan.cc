#include "app/area_scan.h"

#include <algorithm>

#include "app/area_probe.h"
#include "app/audit_detail.h"
#include "app/config_text.h"
#include "app/filter_message.h"
#include "app/message_actions.h"
#include "app/move_batch.h"
#include "app/product.h"
#include "app/refused_files.h"
#include "app/rule_matching.h"
#include "app/transfer.h"
#include "fido/charset.h"
#include "fido/text.h"
#include "io/area_lock.h"
#include "io/console.h"
#include "io/failure_reason.h"
#include "io/file_system.h"
#include "io/refused_file.h"
#include "io/run_error.h"
#include "io/text_file.h"
#include "msgbase/area_id.h"

namespace qf {
namespace {

constexpr size_t MsgIdLength = 8;
const char* const MsgIdFileName = "msgid";
const char* const JournalFileName = "journal";
const char* const MsgIdOpenError = "Unable to open file with last msgid ";
const char* const CounterSuffix = " message(s) scanned";

std::string AddBackslash(const std::string& path) {
  if (path.empty() || path.back() == '\\') return path;
  return path + '\\';
}

// The MSGID line of the loaded message; a message without one gives an empty
// text, which compares equal to itself on the next run all the same.
void ReadMsgIdLine(MessageBase& area, std::string& line) {
  if (!area.FindControlLine(std::string(1, SOH) + "MSGID", line)) line.clear();
}

std::string MsgIdLineOf(MessageBase& area) {
  std::string line;
  ReadMsgIdLine(area, line);
  return line;
}

// Squish and JAM keep the header's fields apart from the text. A walk whose
// rules compare names reads only those fields, and loads a message whole
// when it matches; the MSGID of the last kept message is read once the walk
// ends, when that message is loaded again.
bool KeepsHeaderApart(AreaKind kind) { return kind == AreaKind::Squish || kind == AreaKind::Jam; }

// The run ends with the file's name when an open inside the area refused a
// file since ForgetRefusedFile; the area is closed first.
void StopOnRefusedFile(MessageBase& area, LogFile& log) {
  if (LastRefusedFile().empty()) return;
  area.CloseArea();
  log.LogFatal(ProgramTag, RefusedFileText(LastRefusedFile()));
}

// The position is written after the walk; a file that keeps it and would be
// refused then stops the run now, before any mail is moved. Only reads: the
// last-read number is looked up once more where the start did not need it.
void CheckPositionFiles(MessageBase& area, const MoverConfig& config, const AreaScanState& state,
                        LogFile& log) {
  ForgetRefusedFile();
  if (!config.UseLastRead) area.LastReadFor(config.UserNumber);
  FileExists(state.MsgIdPath, nullptr, state.MsgIdPlace);
  StopOnRefusedFile(area, log);
}

void FailMsgIdOpen(const std::string& path, int errorCode, LogFile& log) {
  if (!LastRefusedFile().empty()) log.LogFatal(ProgramTag, RefusedFileText(LastRefusedFile()));
  log.LogFatal(ProgramTag, WithReason(MsgIdOpenError + path, SystemFailure(errorCode)));
}

// The last-MSGID file and the last-read number of the area, each on disk,
// written only where they change.
void StorePositionDurably(MessageBase& area, const MoverConfig& config, const AreaScanState& state,
                          int32_t number, const std::string& serial, LogFile& log) {
  WriteLastMsgId(state.MsgIdPath, state.MsgIdPlace, serial, log);
  ForgetRefusedFile();
  if (area.LastReadFor(config.UserNumber) != number) area.StoreLastRead(config.UserNumber, number);
  StopOnRefusedFile(area, log);
}

void FillScannedHeader(MessageBase& area, ScannedHeader& header) {
  // Into the fields' own room: a copy of each text cost a heap block.
  area.GetHeaderTexts(header.FromName, header.ToName, header.Subject);
  if (header.FromName.size() > MaxNameLength) header.FromName.resize(MaxNameLength);
  if (header.ToName.size() > MaxNameLength) header.ToName.resize(MaxNameLength);
  if (header.Subject.size() > MaxSubjectLength) header.Subject.resize(MaxSubjectLength);
  ClearAddress(header.ToAddress);
  ClearAddress(header.FromAddress);
}

// The texts cut as FillScannedHeader cuts the header's.
void CutScannedTexts(ScannedTexts& texts) {
  texts.FromName = texts.FromName.substr(0, MaxNameLength);
  texts.ToName = texts.ToName.substr(0, MaxNameLength);
  texts.Subject = texts.Subject.substr(0, MaxSubjectLength);
}

void CopyScannedTexts(const ScannedTexts& texts, ScannedHeader& header) {
  header.FromName.assign(texts.FromName);
  header.ToName.assign(texts.ToName);
  header.Subject.assign(texts.Subject);
}

void FillScannedAddresses(MessageBase& area, ScannedHeader& header) {
  area.GetBothAddresses(header.FromAddress, header.ToAddress);
}

// The addresses of a message cost a pass over its text. Only address rules
// look at them before a match; a message that matches gets them before
// anything shows or copies it.
bool RulesReadAddresses(const MoverConfig& config) {
  auto limited = [](const std::vector<NameRule>& rules) {
    return std::any_of(rules.begin(), rules.end(), [](const NameRule& r) { return r.At.Present; });
  };
  for (const std::string& word : PriorityWords(config)) {
    if (word == "TOADDR" || word == "FROMADDR") return true;
    if ((word == "TO" && limited(config.ToRules)) ||
        (word == "FROM" && limited(config.FromRules))) {
      return true;
    }
    if (word == "FILTER" &&
        std::any_of(config.FilterRules.begin(), config.FilterRules.end(),
                    [](const FilterRule& r) { return r.Condition.ReadsAddresses(); })) {
      return true;
    }
    if (word == "NOT_TOUCH" && std::any_of(config.NotTouchAt.begin(), config.NotTouchAt.end(),
                                           [](const AddressCondition& at) { return at.Present; })) {
      return true;
    }
  }
  return false;
}

// Originals are deleted after their copies when MOVE says so or a rule
// moves: then the journal is kept.
bool MovesOriginals(const MoverConfig& config) {
  if (config.MoveOriginals) return true;
  auto moves = [](const RuleTarget& target) { return target.Mode == RuleMode::Move; };
  for (const std::vector<NameRule>* rules :
       {&config.ToRules, &config.FromRules, &config.SubjectRules}) {
    for (const NameRule& rule : *rules) {
      if (moves(rule.Target)) return true;
    }
  }
  for (const std::vector<AddressRule>* rules : {&config.ToAddrRules, &config.FromAddrRules}) {
    for (const AddressRule& rule : *rules) {
      if (moves(rule.Target)) return true;
    }
  }
  return std::any_of(config.FilterRules.begin(), config.FilterRules.end(),
                     [&](const FilterRule& rule) { return moves(rule.Target); });
}

bool RulesCompareNames(const MoverConfig& config) {
  for (const std::string& word : PriorityWords(config)) {
    if (word == "TO" || word == "FROM" || word == "NOT_TOUCH" || word == "SUBJECT") return true;
    if (word == "FILTER" &&
        std::any_of(config.FilterRules.begin(), config.FilterRules.end(),
                    [](const FilterRule& r) { return r.Condition.ReadsNames(); })) {
      return true;
    }
  }
  return false;
}

bool AllAscii(const ScannedHeader& header) {
  return IsAsciiText(header.FromName) && IsAsciiText(header.ToName) && IsAsciiText(header.Subject);
}

// The texts the name lists fold: TO and NOT_TOUCH the addressee's name,
// FROM the sender's, SUBJECT the subject.
struct FoldedTexts {
  bool FromName = false;
  bool ToName = false;
  bool Subject = false;
};

FoldedTexts TextsRulesFold(const MoverConfig& config) {
  FoldedTexts folded;
  for (const std::string& word : PriorityWords(config)) {
    if (word == "TO" || word == "NOT_TOUCH") folded.ToName = true;
    if (word == "FROM") folded.FromName = true;
    if (word == "SUBJECT") folded.Subject = true;
  }
  return folded;
}

bool FoldedAscii(const ScannedTexts& texts, const FoldedTexts& folded) {
  return (!folded.ToName || IsAsciiText(texts.ToName)) &&
         (!folded.FromName || IsAsciiText(texts.FromName)) &&
         (!folded.Subject || IsAsciiText(texts.Subject));
}

// Looks up the stored last-read message. When it is still the message the
// last run stopped at (same MSGID serial) and a later message exists, the walk
// continues behind it, and that message counts as the last one kept so far.
void ChooseStart(MessageBase& area, const MoverConfig& config, AreaScanState& state, LogFile& log,
                 bool dry) {
  ForgetRefusedFile();
  state.StartNumber = area.LastReadFor(config.UserNumber);
  StopOnRefusedFile(area, log);
  if (state.StartNumber == 0 || state.StartNumber == -1) {
    state.Restart = true;
    return;
  }
  area.SeekFrom(state.StartNumber);
  if (!area.IsPositioned() || !area.LoadMessage()) {
    state.StartNumber = 1;
    return;
  }
  const std::string msgIdLine = MsgIdLineOf(area);
  const int32_t recognised = area.CurrentNumber();
  if (LastChars(msgIdLine, MsgIdLength) !=
      ReadLastMsgId(state.MsgIdPath, state.MsgIdPlace, log, !dry)) {
    state.Restart = true;
  } else {
    area.StepForward();
    if (area.IsPositioned()) {
      state.StartNumber += 1;
      state.Advanced = true;
      state.LastKeptNumber = recognised;
      state.LastMsgId = msgIdLine;
    } else if (recognised == state.StartNumber) {
      // Nothing behind it. Squish and JAM still count messages killed behind
      // it in their highest number; taking that for new mail would walk this
      // message again and copy it twice when it was copied and kept.
      state.NothingToScan = true;
    }
    // Otherwise the stored message is gone and the one found behind it only
    // looks like it (messages without MSGID all do): the walk reaches it.
  }
  area.ReleaseMessage();
}

}  // namespace

std::string ReadLastMsgId(const std::string& path, TextFilePlace place, LogFile& log,
                          bool mayCreate) {
  int errorCode = 0;
  ForgetRefusedFile();
  if (!FileExists(path, nullptr, place)) {
    if (!mayCreate) return std::string(MsgIdLength, '0');
    std::unique_ptr<TextFile> created = OpenTextFile(path, TextFileMode::Create, &errorCode, place);
    if (created == nullptr) FailMsgIdOpen(path, errorCode, log);
    if (!created->Write(std::string(MsgIdLength, '0')) || !created->Flush()) {
      RunError(ErrorDiskWrite);
    }
  }
  std::unique_ptr<TextFile> file = OpenTextFile(path, TextFileMode::Read, &errorCode, place);
  if (file == nullptr) FailMsgIdOpen(path, errorCode, log);
  std::string line;
  if (!file->ReadLine(line) && file->ReadFailed()) RunError(ErrorDiskRead);
  return CutText(line, MsgIdLength);
}

void WriteLastMsgId(const std::string& path, TextFilePlace place, const std::string& text,
                    LogFile& log) {
  int errorCode = 0;
  ForgetRefusedFile();
  // Written only when the value changes: a run that finds nothing new
  // leaves the file, and its time, as they were.
  if (FileExists(path, nullptr, place)) {
    std::unique_ptr<TextFile> stored = OpenTextFile(path, TextFileMode::Read, nullptr, place);
    std::string line;
    const bool read = stored != nullptr && (stored->ReadLine(line) || !stored->ReadFailed());
    if (read && CutText(line, MsgIdLength) == CutText(text, MsgIdLength)) return;
  }
  std::unique_ptr<TextFile> file = OpenTextFile(path, TextFileMode::Create, &errorCode, place);
  if (file == nullptr) FailMsgIdOpen(path, errorCode, log);
  // On disk: the journal that kept the position may go next.
  if (!file->Write(CutText(text, MsgIdLength)) || !file->Flush() || !file->Sync()) {
    RunError(ErrorDiskWrite);
  }
}

AreaScanState ScanArea(const std::string& areaId, const MoverConfig& config, ScannedHeader& header,
                       LogFile& log, const DryRunSink& dryRun) {
  const bool dry = static_cast<bool>(dryRun);
  AreaScanState state;
  AreaKind kind = AreaKind::Invalid;
  std::string path;
  ParseAreaId(areaId, kind, path);
  // Held from before the folder is listed and the journal read until the
  // last batch is done, so a second run never walks the same messages. A
  // missing folder has no lock to take and fails to open below; a folder
  // this account may read but not add to is walked as before, with a word
  // that the lock is missing.
  AreaLock lock;
  if (kind == AreaKind::Msg && !lock.Take(path, dry ? AreaLockUse::Reading : AreaLockUse::Moving)) {
    if (lock.Reason.Kind == FailureKind::PermissionDenied) {
      log.LogWarning(ProgramTag, WithReason("Unable to lock " + areaId +
                                                ", another run may walk it at the same time",
                                            lock.Reason));
    } else if (lock.Reason.Kind != FailureKind::NoSuchFile) {
      log.LogFatal(ProgramTag, WithReason("unable to open messagebase - " + areaId, lock.Reason));
    }
  }
  MessageBasePtr area;
  ForgetRefusedFile();
  if (!OpenAreaById(area, areaId)) {
    if (!LastRefusedFile().empty()) log.LogFatal(ProgramTag, RefusedFileText(LastRefusedFile()));
    log.LogFatal(ProgramTag, WithOpenReason("unable to open messagebase - " + areaId));
  }
  // A base other programs cannot read is walked for what can be read, and
  // the sysop learns what may hide the rest.
  if (!area->Damage.empty()) log.LogWarning(ProgramTag, DamagedSourceText(areaId, area->Damage));
  // No walk reaches them, so every run names them, whatever it walks.
  for (const std::string& warning : PassedOverWarnings(*area, areaId)) {
    log.LogWarning(ProgramTag, warning);
  }
  state.LeftUnread += area->PassedOverCount;

  state.MsgIdPath = AddBackslash(path) + MsgIdFileName;
  // The folder of a *.MSG area may be a link the sysop made; the one beside
  // a base is the mover's own.
  state.MsgIdPlace = kind == AreaKind::Msg ? TextFilePlace::InArea : TextFilePlace::InOwnFolder;
  const bool keepsPosition = (config.UseLastRead || config.MoveOriginals) && !dry;
  // With last-read tracking the journal also keeps the position reached, so
  // that a run cut off copies no original that stays a second time.
  const bool tracksPosition = config.UseLastRead && !dry;
  const bool journaled = MovesOriginals(config) || config.UseLastRead;
  // A Squish or JAM base is a set of files, so the folder named like the base
  // that holds its last-MSGID file and journal usually does not exist yet.
  if ((keepsPosition || (journaled && !dry)) && kind != AreaKind::Msg && !DirectoryExists(path)) {
    MakePath(path);
  }

  area->SetModeFlags(EchomailMode | LocalMode, false);
  area->SetModeFlags(NetmailMode, true);
  area->GroupCommit = true;
  const std::string journalPath = AddBackslash(path) + JournalFileName;
  KeptCopies kept;
  // The replies and commands of the rules, each once per message.
  ActionRunner actions(config, areaId, path, log);
  if (!dry) actions.Recover(*area);
  if (journaled && !dry) {
    // Copies of a message an interrupted run made into some of its areas
    // only, completed before anything else.
    const auto copyInto = [&](const std::vector<std::string>& areaIds) {
      MoveBatch completion(*area, areaId, journalPath, false, log);
      FillScannedHeader(*area, header);
      FillScannedAddresses(*area, header);
      const std::string detail =
          config.LogDetail ? LoadedMessageDetail(*area, config.LogUtf8) : std::string();
      for (const std::string& destination : areaIds) {
        TransferMessage(*area, completion, header, destination, detail, log);
      }
      completion.Finish();
    };
    const auto storePosition = [&](int32_t number, const std::string& serial) {
      if (tracksPosition) StorePositionDurably(*area, config, state, number, serial, log);
    };
    kept = FinishInterruptedMoves(*area, areaId, journalPath, config.LogDetail, log, copyInto,
                                  storePosition);
  }
  // A dry run must not finish them, so it cannot show them either.
  if (journaled && dry && PathExists(journalPath)) {
    log.LogWarning(ProgramTag, "a run would first finish the moves an interrupted run left in " +
                                   journalPath + "; the dry run does not show them");
  }

  if (config.UseLastRead) ChooseStart(*area, config, state, log, dry);

  const int32_t highest = area->HighestNumber();
  // An area of one message is walked as any other: the start is a message
  // still to be walked unless ChooseStart went past it.
  const bool walkable = highest > 0 && highest >= state.StartNumber;
  if (state.NothingToScan || !(walkable || state.Advanced || state.Restart)) {
    state.NothingToScan = true;
    CloseAreaById(area);
    ConsoleLineBreak();
    return state;
  }
  if (state.StartNumber <= 0 || state.Restart) state.StartNumber = 1;
  if (keepsPosition) CheckPositionFiles(*area, config, state, log);

  const bool addressesFirst = RulesReadAddresses(config);
  const bool namesCompared = RulesCompareNames(config);
  const bool headerApart = KeepsHeaderApart(kind);
  const bool fieldsFirst = headerApart && !addressesFirst;
  // Such a walk compares the names where the base holds them and copies
  // them into the header only for a message a rule took or protects: the
  // copies of every message cost more than the compare. FILTER rules read
  // the header itself.
  const bool textsViewed = fieldsFirst && config.FilterRules.empty();
  const FoldedTexts foldedTexts = TextsRulesFold(config);
  ScannedTexts texts;
  bool msgIdDue = false;
  MoveBatch batch(*area, areaId, journalPath, journaled, log);
  const auto failedLoad = [&]() {
    const FailureReason reason = area->Reason;
    const int32_t number = area->CurrentNumber();
    batch.Abandon();
    CloseAreaById(area);
    const std::string message = number > 0 ? ", reading message " + DecimalText(number) : "";
    log.LogFatal(ProgramTag,
                 WithReason("unable to process messagebase - " + areaId + message, reason));
  };
  // A message whose own bytes keep every reader out stays where it is, never
  // copied and never deleted, and the walk goes on behind it. It is no
  // message kept for the stored position, whose MSGID could not be read
  // back: a later run meets it again unless a kept message lies behind it.
  const auto leaveUnread = [&]() {
    if (area->LoadFault.empty()) failedLoad();
    log.LogWarning(ProgramTag,
                   UnreadableMessageText(areaId, area->CurrentNumber(), area->LoadFault));
    state.LeftUnread += 1;
    area->StepForward();
  };
  // Nothing else writes the base while it is open, and the kills of the
  // batches leave the kept message where it was.
  const auto readLastKeptMsgId = [&]() {
    area->SeekFrom(state.LastKeptNumber);
    if (!area->IsPositioned() || area->CurrentNumber() != state.LastKeptNumber) failedLoad();
    if (!area->LoadMessage()) failedLoad();
    ReadMsgIdLine(*area, state.LastMsgId);
    area->ReleaseMessage();
  };
  // The position reached goes into the journal with each batch that
  // changes it; the walk stands on its current message again before the
  // batch's kills, which must find it there.
  int32_t notedKept = state.LastKeptNumber;
  const auto notePosition = [&](bool walkEnded) {
    if (!tracksPosition || state.LastKeptNumber == notedKept) return;
    if (msgIdDue) {
      const int32_t current = area->CurrentNumber();
      readLastKeptMsgId();
      msgIdDue = false;
      if (!walkEnded) area->SeekFrom(current);
    }
    batch.KeepPosition(state.LastKeptNumber, LastChars(state.LastMsgId, MsgIdLength));
    notedKept = state.LastKeptNumber;
  };
  std::string detail;  // of the matched message, with LOGDETAIL YES
  LoadedFilterMessage filterMessage(*area);
  area->SeekFrom(state.StartNumber);
  while (area->IsPositioned()) {
    // Only a refused file leaves a name to forget: the walk asks at every
    // message, and giving back the room of an empty name cost as much as
    // the name compare.
    if (!LastRefusedFile().empty()) ForgetRefusedFile();
    if (!(fieldsFirst ? area->LoadFields() : area->LoadMessage())) {
      // A link or a special file among the messages is no message, and is
      // never copied or deleted: another account may have put it there.
      if (!LastRefusedFile().empty()) {
        log.LogWarning(ProgramTag, RefusedFileText(LastRefusedFile()));
        ForgetRefusedFile();
        area->StepForward();
        continue;
      }
      leaveUnread();
      continue;
    }
    const bool viewed =
        textsViewed && area->HeaderTextViews(texts.FromName, texts.ToName, texts.Subject);
    if (viewed) {
      CutScannedTexts(texts);
      ClearAddress(header.ToAddress);
      ClearAddress(header.FromAddress);
    } else {
      FillScannedHeader(*area, header);
    }
    if (addressesFirst) FillScannedAddresses(*area, header);
    state.ScannedCount += 1;
    // ASCII reads the same in every charset: only other names need the
    // CHRS line, which the load read with the control lines or the fields.
    // Of viewed texts only those the rules fold count here; the others of
    // a message a rule took or protects are looked at below, while the
    // fields are still loaded, so the CHRS line is read from the same place.
    header.TextCharset = Charset::Cp866;
    bool charsetRead = false;
    if (namesCompared && !(viewed ? FoldedAscii(texts, foldedTexts) : AllAscii(header))) {
      header.TextCharset = area->NamesCharset();
      charsetRead = true;
    }

    const bool leftAlone =
        config.SkipLocalUnsent && !area->TestAttribute(SentAttr) && area->TestAttribute(LocalAttr);
    filterMessage.Start(!fieldsFirst);
    // Made where it stays: a verdict moved into one kept from message to
    // message cost more than the match that made it.
    RuleVerdict verdict = leftAlone ? RuleVerdict()
                          : viewed  ? MatchRules(config, header, texts, &filterMessage)
                                    : MatchRules(config, header, &filterMessage);
    // Texts found to be ASCII need no charset, and are not looked at twice.
    bool textsAscii = false;
    if (viewed && (verdict.Matched || verdict.Protected)) {
      CopyScannedTexts(texts, header);
      if (namesCompared && !charsetRead) {
        textsAscii = AllAscii(header);
        if (!textsAscii) {
          header.TextCharset = area->NamesCharset();
          charsetRead = true;
        }
      }
    }
    if (filterMessage.LoadFailed() ||
        (verdict.Matched && fieldsFirst && !filterMessage.WholeLoaded() && !area->LoadMessage())) {
      leaveUnread();
      continue;
    }
    if (verdict.Matched && !addressesFirst) FillScannedAddresses(*area, header);
    // What shows the message to the sysop shows its texts in their charset:
    // a dry run shows the messages NOT_TOUCH protects too.
    const bool shown = verdict.Matched || (dry && verdict.Protected);
    if (shown && !charsetRead && !textsAscii && !AllAscii(header)) {
      header.TextCharset = area->NamesCharset();
    }

    bool deleting = DeletesOriginal(verdict, config);
    detail.clear();
    if (verdict.Matched) {
      if (config.LogDetail && !dry) {
        detail = AuditDetail(area->CurrentNumber(), header, MsgIdLineOf(*area), config.LogUtf8);
        log.LogOnly('#', ProgramTag, WithDetail(verdict.FoundText, detail));
      } else {
        log.LogOnly('#', ProgramTag, verdict.FoundText);
      }
      // A message whose actions could not be done stays as it is.
      const bool acted = dry || actions.Perform(*area, batch, header, verdict, deleting);
      deleting = deleting && acted;
      if (dry) {
        dryRun(area->CurrentNumber(), header, verdict, deleting);
      } else if (acted && !verdict.Kill) {
        // A message the journal named with its areas, copied into each
        // and kept, by the run a crash cut short, is not copied again.
        for (const std::string& destination : verdict.Destinations) {
          state.Tally.Add(destination, false, deleting);
        }
        if (!kept.Holds(*area)) {
          if (verdict.Destinations.size() > 1 || (!deleting && !verdict.Destinations.empty())) {
            batch.Announce(verdict.Destinations, !deleting);
          }
          for (const std::string& destination : verdict.Destinations) {
            TransferMessage(*area, batch, header, destination, detail, log);
          }
        }
      }
      if (!dry && acted && verdict.Kill) state.Tally.Add("KILL", true, true);
      state.FoundCount += 1;
    } else if (dry && verdict.Protected) {
      dryRun(area->CurrentNumber(), header, verdict, false);
    }
    // The stored position names the last message that stays in the area, so
    // that a message copied but kept is not copied again on the next run.
    if (!deleting) {
      state.LastKeptNumber = area->CurrentNumber();
      if (keepsPosition && headerApart) {
        msgIdDue = true;
      } else if (keepsPosition) {
        // Into the room the last one took: a new text per message cost more
        // than the search.
        ReadMsgIdLine(*area, state.LastMsgId);
      }
    }
    // Deleted once its copy is on disk, with the rest of the batch.
    if (deleting && !dry)
      batch.QueueKill(area->CurrentNumber(),
                      DeletionDetail(verdict.Kill ? KilledWord : MovedWord, detail));
    area->ReleaseMessage();

    // Made into a text only where it is shown at once.
    if (!dry) ConsoleCount(state.ScannedCount, CounterSuffix);
    const bool commitDue = batch.CommitDue();
    if (commitDue) notePosition(false);
    batch.CommitIfDue(commitDue);
    area->StepForward();
  }
  notePosition(true);
  batch.Finish();
  if (!dry) actions.Finish(state.StartNumber == 1);
  if (dry) ConsoleCounter(DecimalText(state.ScannedCount) + CounterSuffix);
  ConsoleCounterDone();
  log.LogOnly('*', ProgramTag, DecimalText(state.ScannedCount) + CounterSuffix);

  if (keepsPosition) {
    if (msgIdDue) readLastKeptMsgId();
    // On disk before the journal that kept it goes.
    StorePositionDurably(*area, config, state, state.LastKeptNumber,
                         LastChars(state.LastMsgId, MsgIdLength), log);
  }
  batch.PositionStored();
  CloseAreaById(area);
  return state;
}

}  // namespace qf
