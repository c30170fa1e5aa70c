#include "support/fault_injection.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "io/data_stream.h"
#include "io/factories.h"

namespace qf::test {
namespace {

struct FaultState {
  FaultPlan Plan;
  uint64_t Counted = 0;
  uint64_t Writes = 0;
  uint64_t Opens = 0;
  uint64_t Bytes = 0;
  std::string Injected;
  // For a power loss: each file changed since its last flush, by name, with
  // what it held then and a stream of its own that follows it through a
  // rename, and the real factory those streams come from.
  struct Snapshot {
    std::string Content;
    std::unique_ptr<DataStream> Handle;
  };
  std::map<std::string, Snapshot> Unflushed;
  FileStreamFactory RealOpen;
  // Counts the syncs that put every file on disk, so that an unnamed file
  // knows whether one came after its last change.
  uint64_t Syncs = 0;
};

// Never destroyed: the program reports the injected fault at exit.
FaultState& State() {
  static auto* state = new FaultState;
  return *state;
}

const char* OpName(uint32_t op) {
  switch (op) {
    case FaultOpen:
      return "open";
    case FaultRead:
      return "read";
    case FaultWrite:
      return "write";
    case FaultSeek:
      return "seek";
    case FaultTruncate:
      return "truncate";
    case FaultFlush:
      return "flush";
    case FaultPosition:
      return "position";
    default:
      return "size";
  }
}

// Remembers what the file held before its first change since it was last
// flushed.
void BeforeChange(const std::string& name) {
  FaultState& state = State();
  if (state.Plan.PowerLossAt == 0 || state.Unflushed.count(name) != 0) return;
  FaultState::Snapshot snapshot;
  snapshot.Handle = state.RealOpen(name, ModeReadWrite);
  if (snapshot.Handle == nullptr || snapshot.Handle->Status != StreamOk) return;
  const int32_t size = snapshot.Handle->Size();
  if (size > 0) {
    snapshot.Content.resize(static_cast<size_t>(size));
    snapshot.Handle->Seek(0);
    snapshot.Handle->Read(snapshot.Content.data(), static_cast<uint32_t>(size));
  }
  state.Unflushed[name] = std::move(snapshot);
}

// Counts the operation when its kind is covered; true when it is the one
// that must fail.
bool Fails(uint32_t op, const std::string& name) {
  FaultState& state = State();
  if ((state.Plan.Ops & op) == 0) return false;
  state.Counted += 1;
  if (state.Counted != state.Plan.FailAt) return false;
  std::ostringstream text;
  text << OpName(op) << " #" << state.Counted << " on " << name;
  state.Injected = text.str();
  return true;
}

// Ends the process at once, as a kill does: no destructor runs and nothing
// the program still holds is written. Windows ends it with TerminateProcess,
// as the system ends a program from outside, and the status a shell shows
// for a SIGKILL.
[[noreturn]] void KillNow() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 128 + 9);
#elif defined(SIGKILL)
  std::raise(SIGKILL);
#endif
  std::_Exit(128 + 9);
}

// Every file back as it was last flushed, then the end: what the disk holds
// after a power loss. A renamed file goes back under its new name; a
// removed one stays removed.
[[noreturn]] void LosePower() {
  for (auto& [name, snapshot] : State().Unflushed) {
    DataStream& file = *snapshot.Handle;
    file.Seek(0);
    if (!snapshot.Content.empty()) {
      file.Write(snapshot.Content.data(), static_cast<uint32_t>(snapshot.Content.size()));
    }
    file.Truncate();
  }
  KillNow();
}

// A disk stream seen through the plan. A failure it injects behaves like
// one of the disk stream: reads give zeros, writes are dropped, Position and
// Size answer -1, until ClearError.
//
// An unnamed file is lost with the power unless it was named; named, it
// holds only what was on disk then, as any file does.
class FaultyStream : public DataStream {
 public:
  FaultyStream(std::unique_ptr<DataStream> inner, const std::string& name, uint32_t mode,
               bool unnamed = false)
      : inner_(std::move(inner)), unnamed_(unnamed) {
    Name = name;
    Mode = mode;
    Status = inner_ == nullptr ? StreamOpenError : inner_->Status;
  }

  void Read(void* buffer, uint32_t count) override {
    if (Usable(FaultRead)) {
      inner_->Read(buffer, count);
      Status = inner_->Status;
    }
    if (Status != StreamOk) std::memset(buffer, 0, count);
  }

  void Write(const void* buffer, uint32_t count) override {
    FaultState& state = State();
    state.Writes += 1;
    if (state.Plan.KillAt != 0 && state.Writes == state.Plan.KillAt) KillNow();
    if (state.Plan.PowerLossAt != 0 && state.Writes == state.Plan.PowerLossAt) LosePower();
    if (!Usable(FaultWrite)) return;
    Changed();
    // Like a real full disk: bytes over ones the file already has need no
    // room, only what makes it grow does.
    const int64_t position = inner_->Position();
    const int64_t size = inner_->Size();
    const uint64_t inPlace =
        position >= 0 && size > position ? static_cast<uint64_t>(size - position) : 0;
    uint32_t taken = count;
    if (state.Plan.FullAfter >= 0) {
      const auto limit = static_cast<uint64_t>(state.Plan.FullAfter);
      const uint64_t room = state.Bytes < limit ? limit - state.Bytes : 0;
      if (inPlace + room < count) taken = static_cast<uint32_t>(inPlace + room);
    }
    inner_->Write(buffer, taken);
    Status = inner_->Status;
    if (Status == StreamOk && taken > inPlace) state.Bytes += taken - inPlace;
    if (Status == StreamOk && taken < count) {
      Status = StreamShortWrite;
      if (state.Injected.empty()) state.Injected = "disk full at " + Name;
    }
  }

  void Seek(int32_t position) override {
    if (!Usable(FaultSeek)) return;
    inner_->Seek(position);
    Status = inner_->Status;
  }

  int32_t Position() override {
    if (!Usable(FaultPosition)) return -1;
    const int32_t position = inner_->Position();
    Status = inner_->Status;
    return Status == StreamOk ? position : -1;
  }

  int32_t Size() override {
    if (!Usable(FaultSize)) return -1;
    const int32_t size = inner_->Size();
    Status = inner_->Status;
    return Status == StreamOk ? size : -1;
  }

  void Flush() override {
    if (!Usable(FaultFlush)) return;
    inner_->Flush();
    Status = inner_->Status;
    if (Status == StreamOk) {
      State().Unflushed.erase(Name);
      unflushed_ = false;
    }
  }

  bool FlushesAll() override {
    return !State().Plan.SyncEachFile && inner_ != nullptr && inner_->FlushesAll();
  }

  void FlushAll() override {
    if (State().Plan.SyncEachFile) {
      Flush();
      return;
    }
    if (!Usable(FaultFlush)) return;
    const bool everyFile = inner_->FlushesAll();
    inner_->FlushAll();
    Status = inner_->Status;
    if (Status != StreamOk) return;
    if (everyFile) {
      State().Unflushed.clear();
      State().Syncs += 1;
    } else {
      State().Unflushed.erase(Name);
    }
    unflushed_ = false;
  }

  void HoldWrites() override {
    if (inner_ != nullptr) inner_->HoldWrites();
  }

  // Not counted: the writes it gives were.
  void WriteHeld() override {
    if (Status != StreamOk || inner_ == nullptr) return;
    inner_->WriteHeld();
    Status = inner_->Status;
  }

  // Named while its bytes are not all on disk, the file holds none of them
  // after a power loss.
  bool GiveName(const std::string& name) override {
    if (!unnamed_ || Status != StreamOk || !inner_->GiveName(name)) return false;
    unnamed_ = false;
    Name = name;
    FaultState& state = State();
    if (state.Plan.PowerLossAt != 0 && unflushed_ && changedAtSync_ == state.Syncs) {
      FaultState::Snapshot snapshot;
      snapshot.Handle = state.RealOpen(name, ModeReadWrite);
      if (snapshot.Handle != nullptr && snapshot.Handle->Status == StreamOk) {
        state.Unflushed[name] = std::move(snapshot);
      }
    }
    return true;
  }

  void Truncate() override {
    if (!Usable(FaultTruncate)) return;
    Changed();
    inner_->Truncate();
    Status = inner_->Status;
  }

  void ClearError() override {
    Status = StreamOk;
    if (inner_ != nullptr) inner_->ClearError();
  }

  uint32_t Access() override { return inner_ != nullptr ? inner_->Access() : DataStream::Access(); }

 private:
  // False when the operation must not reach the file: the stream failed
  // before, it never opened, or this is the operation that fails.
  bool Usable(uint32_t op) {
    if (Status != StreamOk) return false;
    if (inner_ == nullptr) {
      Status = StreamSystemError;
      return false;
    }
    if (Fails(op, Name)) {
      Status = StreamSystemError;
      return false;
    }
    return true;
  }

  void Changed() {
    if (!unnamed_) {
      BeforeChange(Name);
      return;
    }
    unflushed_ = true;
    changedAtSync_ = State().Syncs;
  }

  std::unique_ptr<DataStream> inner_;
  bool unnamed_ = false;
  bool unflushed_ = false;
  uint64_t changedAtSync_ = 0;
};

}  // namespace

bool ParseFaultOps(const std::string& names, uint32_t& ops) {
  static const std::pair<const char*, uint32_t> Names[] = {
      {"open", FaultOpen},         {"read", FaultRead},         {"write", FaultWrite},
      {"seek", FaultSeek},         {"truncate", FaultTruncate}, {"flush", FaultFlush},
      {"position", FaultPosition}, {"size", FaultSize},         {"all", FaultAllOps}};
  ops = 0;
  std::stringstream list(names);
  std::string name;
  while (std::getline(list, name, ',')) {
    bool known = false;
    for (const auto& [text, op] : Names) {
      if (name == text) {
        ops |= op;
        known = true;
      }
    }
    if (!known) return false;
  }
  return ops != 0;
}

void InstallFaultInjection(const FaultPlan& plan) {
  State() = FaultState();
  State().Plan = plan;
  FileFactories real = InstalledFileFactories();
  FileStreamFactory open = real.OpenFileStream;
  State().RealOpen = open;
  real.OpenFileStream = [open](const std::string& name,
                               uint32_t mode) -> std::unique_ptr<DataStream> {
    // A mode the real factory refuses is refused here too, failure or not.
    if (!IsFileAccessKind(mode)) return nullptr;
    if (Fails(FaultOpen, name)) return std::make_unique<FaultyStream>(nullptr, name, mode);
    std::unique_ptr<DataStream> stream = open(name, mode);
    // After the open, whether it made the file or failed: a kill between
    // the files of a new base leaves the ones made so far.
    FaultState& state = State();
    state.Opens += 1;
    if (state.Plan.KillAfterOpen != 0 && state.Opens == state.Plan.KillAfterOpen) KillNow();
    if (stream == nullptr) return nullptr;
    return std::make_unique<FaultyStream>(std::move(stream), name, mode);
  };
  // One file after the other, so that the count of operations stays the
  // same from run to run.
  real.FlushFiles = [](const std::vector<DataStream*>& files) {
    bool flushed = true;
    for (DataStream* file : files) {
      file->Flush();
      flushed = flushed && file->Status == StreamOk;
    }
    return flushed;
  };
  PathOperation sync = real.SyncFolder;
  real.SyncFolder = [sync](const std::string& folder) {
    if (!sync(folder)) return false;
    if (!State().Plan.SyncEachFile) {
      State().Unflushed.clear();
      State().Syncs += 1;
    }
    return true;
  };
  UnnamedFileFactory create = real.CreateUnnamedFile;
  if (plan.NoUnnamedFiles) {
    real.CreateUnnamedFile = nullptr;
  } else if (create) {
    real.CreateUnnamedFile = [create](const std::string& folder) -> std::unique_ptr<DataStream> {
      if (Fails(FaultOpen, folder)) return nullptr;
      std::unique_ptr<DataStream> stream = create(folder);
      if (stream == nullptr) return nullptr;
      return std::make_unique<FaultyStream>(std::move(stream), folder, ModeCreateNew, true);
    };
  }
  InstallFileFactories(real);
}

uint64_t CountedOperations() { return State().Counted; }
uint64_t WriteOperations() { return State().Writes; }
uint64_t OpenOperations() { return State().Opens; }
uint64_t WrittenBytes() { return State().Bytes; }
std::string InjectedFault() { return State().Injected; }

}  // namespace qf::test
