// Moving the messages of one walk in batches: the destinations stay open
// between copies, the copies of a batch go to disk together, and only then
// are their originals deleted, together. The log's lines are held from the
// batch's first until it is committed, then written at once. A journal beside the netmail area
// names, before the first copy of a batch reaches a destination, how far
// that destination went, so that a run that finds it after a crash can tell
// which originals already have their copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/data_stream.h"
#include "log/log_file.h"
#include "msgbase/area_id.h"

namespace qf {

// How long a batch may run, and so a Squish or JAM destination stay
// locked, before it is committed and the destinations are let go.
inline constexpr std::chrono::milliseconds BatchInterval{250};
// How long a destination that another run holds, or is making, is waited
// for before the run gives up on it, and how often it is tried meanwhile.
inline constexpr std::chrono::seconds DestinationWait{60};
// How long one that looks half made (another run is making it) is tried.
inline constexpr std::chrono::seconds DestinationMakingWait{2};
inline constexpr int32_t DestinationRetryMs = 100;
// Tests cut batches shorter (0: a batch per message), to see runs of many
// batches cut off; a negative interval gives BatchInterval back.
void SetBatchIntervalForTests(std::chrono::milliseconds interval);

// The parts of a message its print is taken from that a base keeps no view
// of, read into room that a batch keeps from message to message.
struct PrintRoom {
  std::string From;
  std::string To;
  std::string Subject;
};

class MoveBatch {
 public:
  // journaled: originals are deleted after their copies (MOVE YES), so the
  // journal at journalPath is kept.
  MoveBatch(MessageBase& source, const std::string& sourceId, const std::string& journalPath,
            bool journaled, LogFile& log);
  MoveBatch(const MoveBatch&) = delete;
  MoveBatch& operator=(const MoveBatch&) = delete;
  ~MoveBatch();

  // The open destination of the AreaId, opened (or created) first when it
  // is not; its journal line is on disk before this returns. A base another
  // program holds, or is making, is waited for up to DestinationWait, the
  // batch committed first; call it before the message at hand has a copy.
  // Ends the run through LogFatal (after Abandon) when it cannot be opened,
  // naming a file the file layer refused when that was the cause.
  MessageBase& Destination(const std::string& areaId);
  // In a journaled batch, before the first copy of a message that goes to
  // several areas or whose original stays: the journal names the loaded
  // message and each area it is copied into (and how far each went), so
  // that the next run after a crash completes the copies a destination
  // lacks and never deletes an original that stays. The destinations are
  // opened as Destination opens them. The lines are on disk before the
  // batch's copies show in their areas (at the latest when it is
  // committed or abandoned).
  void Announce(const std::vector<std::string>& areaIds, bool keep);
  // A copy into the destination was saved; its '+' line, with the detail
  // behind it (audit_detail.h), is logged once it is on disk.
  void CopySaved(const std::string& areaId, const std::string& detail);
  // The walked message of the number, loaded now, is deleted with the
  // batch; the detail goes on its '-' line.
  void QueueKill(int32_t number, const std::string& detail);
  // With last-read tracking: the walk has reached the message of the
  // number among those that stay, whose MSGID line ends in the serial. The
  // next commit records it in the journal once the batch's copies and
  // deletions are on disk, and the journal keeps it from then on: a run cut
  // off later starts behind it (FinishInterruptedMoves gives it back), so
  // that no original that stays is copied twice.
  void KeepPosition(int32_t number, const std::string& serial);
  // Whether the batch is BatchInterval old.
  bool CommitDue() const;
  // Commits when CommitDue said so, and lets go of the destinations that
  // lock. The caller passes the answer it acted on: the clock is read once
  // per message, not twice.
  void CommitIfDue(bool due);
  // Commits now and lets go of the destinations that lock, as CommitIfDue
  // does when due: before a step that may take long (a rule's command),
  // which must hold no base of others locked.
  void CommitAndLetGo();
  // The copies on disk ('+' lines), then the originals deleted ('-' lines)
  // and the source on disk, then the journal emptied. A copy that cannot be
  // put on disk ends the run through LogFatal, no original deleted. An
  // original that cannot be deleted stays named in the journal, so that the
  // next run deletes it before its walk instead of copying it again.
  void Commit();
  // Commits, closes every destination and removes the journal unless it
  // names originals left behind or keeps a position (see PositionStored).
  void Finish();
  // After Finish, once the area itself holds the position KeepPosition gave
  // (its last-read number and msgid file, on disk): the journal goes,
  // unless it names originals left behind.
  void PositionStored();
  // Before a fatal exit: closes the destinations (their copies go to disk)
  // and deletes nothing; the journal stays for the next run.
  void Abandon();

 private:
  struct OpenDestination {
    std::string AreaId;
    MessageBasePtr Area;
    bool InJournal = false;  // named in the journal of this batch
    bool IsFolder = false;   // a *.MSG folder
    // The numbers of this batch's copies into a *.MSG folder; 0: none.
    int32_t FirstNamed = 0;
    int32_t LastNamed = 0;
  };

  void StartBatch();
  // Ends the log's group of lines that this batch holds.
  void ReleaseLog();
  OpenDestination& Open(const std::string& areaId);
  std::string DestinationLines(OpenDestination& dest);
  bool OpenJournal();
  void WriteJournal(const std::string& lines, bool onDisk = true);
  // Rewrites the journal as its signature, the kept position and the lines
  // of originals left behind, on disk before it is cut to that length.
  void RewriteJournal();
  void NoteInJournal(OpenDestination& dest);
  void CloseDestinations(bool lockingOnly);

  MessageBase& source_;
  std::string sourceId_;
  std::string journalPath_;
  bool journaled_;
  LogFile& log_;
  std::map<std::string, OpenDestination> destinations_;  // by resolved area
  std::map<std::string, std::string> keys_;              // resolved area of an AreaId
  std::string lastAreaId_;                               // and what Open gave for it,
  OpenDestination* lastOpened_ = nullptr;                // until a destination closes
  std::set<std::string> namedDestinations_;              // whose folder was synced this run
  // The areas of the batch's copies, each once for a run of copies into
  // it: a string of its own for every copy cost a heap block per message.
  std::vector<std::string> copyAreas_;
  struct SavedCopy {
    size_t Area = 0;  // in copyAreas_
    std::string Detail;
  };
  std::vector<SavedCopy> copies_;
  struct QueuedKill {
    int32_t Number = 0;
    uint64_t PrintValue = 0;  // the hash of the original's fingerprint, for the journal
    std::string Detail;
  };
  std::vector<QueuedKill> kills_;
  PrintRoom printRoom_;  // the parts of the print of each original, room kept
  std::string leftovers_;  // journal lines of originals that could not go
  // The last kept position (KeepPosition); keptSerial_ is "" while none.
  int32_t keptNumber_ = 0;
  std::string keptSerial_;
  bool positionDue_ = false;  // it changed since the last commit
  int32_t batchNumber_ = 0;   // of the batch whose lines the journal holds
  uint64_t commits_ = 0;      // made so far
  std::unique_ptr<DataStream> journal_;
  FailureReason journalFailure_;  // why the journal did not open
  bool journalStarted_ = false;
  bool journalNamed_ = false;  // the journal's name is on disk
  bool journalHeld_ = false;   // lines of the journal are not on disk yet
  bool holdingLog_ = true;     // the log holds the lines since the last commit
  bool batchOpen_ = false;
  std::chrono::steady_clock::time_point batchStart_;
};

// Finishes what a run interrupted while moving mail out of the source left
// behind, as its journal at journalPath tells: originals whose copies
// reached their destinations, and originals an earlier run could not
// delete, are deleted ('-' lines, and a warning that says how many), then
// the journal is removed. Nothing happens without one. An original that
// still cannot be deleted ends the run through LogFatal, journal kept: a
// walk would copy it again. With detailed, the '-' lines name their
// messages (audit_detail.h).
//
// A message the journal names with its areas (Announce) is deleted only when
// each of them holds its copy; one that some of them lack is first copied
// into those with copyInto, which copies the source's loaded message into
// the areas and has the copies on disk when it returns. One whose original
// stays is never deleted, and is answered among the kept copies, so that
// the walk does not copy it again. A position the journal kept is given to
// storePosition (when set) before the journal goes.
class KeptCopies {
 public:
  void Add(int32_t number, const std::string& print) { prints_[number] = print; }
  // Whether the loaded message is one of them.
  bool Holds(MessageBase& loaded) const;

 private:
  std::map<int32_t, std::string> prints_;
};

// What a copy keeps of the loaded message (names, subject, MSGID line and
// written date to the minute, not its number), as 16 hex digits: the mark
// by which the journal knows a message and the actions of a rule know the
// messages they were done for.
std::string LoadedMessageHash(MessageBase& loaded);
// The format and the absolute path of an AreaId, upper-cased, so that two
// spellings of one area compare equal.
std::string ResolvedAreaKey(const std::string& areaId);

using CopyInto = std::function<void(const std::vector<std::string>& areaIds)>;
// Stores the position a journal kept (KeepPosition) in the area, on disk,
// before the journal is removed.
using StorePosition = std::function<void(int32_t number, const std::string& serial)>;

KeptCopies FinishInterruptedMoves(MessageBase& source, const std::string& sourceId,
                                  const std::string& journalPath, bool detailed, LogFile& log,
                                  const CopyInto& copyInto, const StorePosition& storePosition);

}  // namespace qf
