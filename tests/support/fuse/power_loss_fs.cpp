// A FUSE file system for power-loss tests: it passes every call through to
// a backing folder and keeps, beside it, what a disk would hold after a
// power loss: a file's bytes as its last fsync or fdatasync found them, a
// folder's names as its last fsync found them. syncfs and sync never reach a
// FUSE server, so they make nothing durable here either. When the file
// system is unmounted, the backing folder is rewritten to hold only what
// was made durable (a power loss at the end), unless --keep-all says
// otherwise: a name made durable whose file was never synced comes back
// empty.
//
// Usage: power_loss_fs [options] BACKING MOUNTPOINT REPORT
//   --names-at-once    every name made, changed or removed is durable at
//                      once (a journal that commits names before data);
//                      without it a name is durable only when its folder
//                      is synced
//   --power-loss-at=N  the Nth change that would become durable (each
//                      sync call, and with --names-at-once each change of
//                      a name) and every later one stays undone; the
//                      process that asked for it is killed
//   --keep-all         at the end the backing folder stays as it is
//   --debug            libfuse shows every call on standard error
// Runs in the foreground until unmounted or sent SIGTERM (then it unmounts
// itself), and writes its counts to REPORT: "events", "fsync", "fdatasync",
// "fsyncdir", "lost-at" (0 when the power stayed on). Exit status 3: the
// file system could not be mounted (the reason on standard error).
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

struct Node {
  explicit Node(bool folder) : Folder(folder) {}
  bool Folder;
  mode_t Mode = 0644;
  // A file's bytes as the disk holds them; a file never synced has none.
  std::string DurableBytes;
  // A folder's names as the backing folder has them and as the disk has
  // them.
  std::map<std::string, std::shared_ptr<Node>> Live;
  std::map<std::string, std::shared_ptr<Node>> Durable;
};

// What an open file or folder handle refers to (calls made through a
// handle come without a path).
struct OpenFile {
  int Fd;  // -1 for a folder
  std::shared_ptr<Node> File;
};

struct State {
  std::string Backing;
  std::shared_ptr<Node> Root;
  bool NamesAtOnce = false;
  bool KeepAll = false;
  long long PowerLossAt = 0;
  long long Events = 0;
  long long LostAt = 0;
  long long Fsyncs = 0;
  long long Fdatasyncs = 0;
  long long FolderSyncs = 0;
  // Every open handle, also those the kernel never released before the
  // unmount.
  std::map<const OpenFile*, std::unique_ptr<OpenFile>> Handles;
};

// fuse_loop serves one call at a time: nothing here needs a lock.
State state;

std::string BackingPath(const char* path) { return state.Backing + path; }

// The node of a path of the mount, or null.
std::shared_ptr<Node> Find(const std::string& path) {
  std::shared_ptr<Node> node = state.Root;
  size_t at = 1;
  while (node != nullptr && at < path.size()) {
    const size_t slash = path.find('/', at);
    const std::string name = path.substr(at, slash == std::string::npos ? slash : slash - at);
    const auto entry = node->Live.find(name);
    node = entry == node->Live.end() ? nullptr : entry->second;
    at = slash == std::string::npos ? path.size() : slash + 1;
  }
  return node;
}

// The folder that holds the path's last name, and that name.
std::shared_ptr<Node> ParentOf(const std::string& path, std::string& name) {
  const size_t slash = path.find_last_of('/');
  name = path.substr(slash + 1);
  return Find(slash == 0 ? "/" : path.substr(0, slash));
}

// Counts one change that would become durable: false once the power is
// lost, and the caller of the change that met the loss is killed.
bool MayBecomeDurable() {
  state.Events += 1;
  if (state.PowerLossAt <= 0 || state.Events < state.PowerLossAt) return true;
  if (state.LostAt == 0) {
    state.LostAt = state.Events;
    const pid_t caller = fuse_get_context()->pid;
    if (caller > 1 && caller != getpid()) kill(caller, SIGKILL);
  }
  return false;
}

void NamesChanged(Node& folder) {
  if (state.NamesAtOnce && MayBecomeDurable()) folder.Durable = folder.Live;
}

std::shared_ptr<Node> Load(const std::string& path, std::map<ino_t, std::shared_ptr<Node>>& seen) {
  auto folder = std::make_shared<Node>(true);
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    struct stat info;
    if (lstat(entry.path().c_str(), &info) != 0) continue;
    std::shared_ptr<Node> node;
    if (S_ISDIR(info.st_mode)) {
      node = Load(entry.path().string(), seen);
    } else if (seen.count(info.st_ino) != 0) {
      node = seen[info.st_ino];
    } else {
      node = std::make_shared<Node>(false);
      const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
      char buffer[65536];
      ssize_t got;
      while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0) {
        node->DurableBytes.append(buffer, static_cast<size_t>(got));
      }
      if (fd >= 0) close(fd);
      seen[info.st_ino] = node;
    }
    node->Mode = info.st_mode & 07777;
    folder->Live[name] = node;
  }
  folder->Durable = folder->Live;
  return folder;
}

// Writes the durable names and bytes of the folder below path.
void WriteDurable(const std::string& path, const Node& folder,
                  std::map<const Node*, std::string>& written) {
  for (const auto& [name, node] : folder.Durable) {
    const std::string target = path + "/" + name;
    if (written.count(node.get()) != 0) {
      if (!node->Folder && link(written[node.get()].c_str(), target.c_str()) != 0) {
        std::perror(target.c_str());
      }
      continue;
    }
    written[node.get()] = target;
    if (node->Folder) {
      if (mkdir(target.c_str(), node->Mode) != 0) std::perror(target.c_str());
      WriteDurable(target, *node, written);
      continue;
    }
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, node->Mode);
    if (fd < 0 || write(fd, node->DurableBytes.data(), node->DurableBytes.size()) !=
                      static_cast<ssize_t>(node->DurableBytes.size())) {
      std::perror(target.c_str());
    }
    if (fd >= 0) close(fd);
  }
}

// The backing folder as the disk holds it after a power loss.
void KeepOnlyWhatIsDurable() {
  for (const auto& entry : std::filesystem::directory_iterator(state.Backing)) {
    std::filesystem::remove_all(entry.path());
  }
  std::map<const Node*, std::string> written;
  WriteDurable(state.Backing, *state.Root, written);
}

OpenFile& Opened(fuse_file_info* fi) { return *reinterpret_cast<OpenFile*>(fi->fh); }

int Keep(fuse_file_info* fi, int fd, std::shared_ptr<Node> node) {
  auto handle = std::make_unique<OpenFile>(OpenFile{fd, std::move(node)});
  fi->fh = reinterpret_cast<uint64_t>(handle.get());
  state.Handles[handle.get()] = std::move(handle);
  return 0;
}

void Forget(fuse_file_info* fi) {
  if (Opened(fi).Fd >= 0) close(Opened(fi).Fd);
  state.Handles.erase(&Opened(fi));
}

// The descriptor of the call's open file, or -1 when it names a path.
int FdOf(fuse_file_info* fi) { return fi != nullptr && fi->fh != 0 ? Opened(fi).Fd : -1; }

int Fail() { return -errno; }

void* Init(fuse_conn_info*, fuse_config* config) {
  // Removed names go at once (no hidden renames of files still open),
  // and calls on an open file find it by its handle.
  config->hard_remove = 1;
  config->nullpath_ok = 1;
  return nullptr;
}

int GetAttr(const char* path, struct stat* info, fuse_file_info* fi) {
  const int fd = FdOf(fi);
  const int done = fd >= 0 ? fstat(fd, info) : lstat(BackingPath(path).c_str(), info);
  return done == 0 ? 0 : Fail();
}

int Access(const char* path, int mask) {
  return access(BackingPath(path).c_str(), mask) == 0 ? 0 : Fail();
}

int OpenDir(const char* path, fuse_file_info* fi) {
  std::shared_ptr<Node> folder = Find(path);
  if (folder == nullptr || !folder->Folder) return -ENOENT;
  return Keep(fi, -1, std::move(folder));
}

int ReleaseDir(const char*, fuse_file_info* fi) {
  Forget(fi);
  return 0;
}

int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
            fuse_readdir_flags) {
  const std::shared_ptr<Node> folder = Opened(fi).File;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const auto& entry : folder->Live) {
    fill(buffer, entry.first.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int MakeDir(const char* path, mode_t mode) {
  std::string name;
  const std::shared_ptr<Node> parent = ParentOf(path, name);
  if (parent == nullptr) return -ENOENT;
  if (mkdir(BackingPath(path).c_str(), mode) != 0) return Fail();
  auto folder = std::make_shared<Node>(true);
  folder->Mode = mode & 07777;
  parent->Live[name] = folder;
  NamesChanged(*parent);
  return 0;
}

int RemoveName(const char* path, bool folder) {
  std::string name;
  const std::shared_ptr<Node> parent = ParentOf(path, name);
  if (parent == nullptr) return -ENOENT;
  const int done = folder ? rmdir(BackingPath(path).c_str()) : unlink(BackingPath(path).c_str());
  if (done != 0) return Fail();
  parent->Live.erase(name);
  NamesChanged(*parent);
  return 0;
}

int Unlink(const char* path) { return RemoveName(path, false); }
int RemoveDir(const char* path) { return RemoveName(path, true); }

int Rename(const char* from, const char* to, unsigned int flags) {
  if ((flags & RENAME_EXCHANGE) != 0) return -EINVAL;
  std::string fromName, toName;
  const std::shared_ptr<Node> fromParent = ParentOf(from, fromName);
  const std::shared_ptr<Node> toParent = ParentOf(to, toName);
  if (fromParent == nullptr || toParent == nullptr) return -ENOENT;
  if (renameat2(AT_FDCWD, BackingPath(from).c_str(), AT_FDCWD, BackingPath(to).c_str(), flags) !=
      0) {
    return Fail();
  }
  const std::shared_ptr<Node> node = fromParent->Live[fromName];
  fromParent->Live.erase(fromName);
  toParent->Live[toName] = node;
  NamesChanged(*fromParent);
  if (toParent != fromParent) NamesChanged(*toParent);
  return 0;
}

int Link(const char* from, const char* to) {
  std::string toName;
  const std::shared_ptr<Node> node = Find(from);
  const std::shared_ptr<Node> toParent = ParentOf(to, toName);
  if (node == nullptr || toParent == nullptr) return -ENOENT;
  if (link(BackingPath(from).c_str(), BackingPath(to).c_str()) != 0) return Fail();
  toParent->Live[toName] = node;
  NamesChanged(*toParent);
  return 0;
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* fi) {
  const int fd = FdOf(fi);
  const int done = fd >= 0 ? fchmod(fd, mode) : chmod(BackingPath(path).c_str(), mode);
  if (done != 0) return Fail();
  const std::shared_ptr<Node> node = fd >= 0 ? Opened(fi).File : Find(path);
  if (node != nullptr) node->Mode = mode & 07777;
  return 0;
}

int ChangeOwner(const char* path, uid_t user, gid_t group, fuse_file_info* fi) {
  const int fd = FdOf(fi);
  const int done =
      fd >= 0 ? fchown(fd, user, group) : lchown(BackingPath(path).c_str(), user, group);
  return done == 0 ? 0 : Fail();
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  const int fd = FdOf(fi);
  const int done = fd >= 0 ? ftruncate(fd, size) : truncate(BackingPath(path).c_str(), size);
  return done == 0 ? 0 : Fail();
}

int SetTimes(const char* path, const struct timespec times[2], fuse_file_info* fi) {
  const int fd = FdOf(fi);
  const int done =
      fd >= 0 ? futimens(fd, times) : utimensat(AT_FDCWD, BackingPath(path).c_str(), times, 0);
  return done == 0 ? 0 : Fail();
}

// A file opened for writing only is opened for reading too, so that a
// sync can read what it puts on disk.
int Readable(int flags) {
  return (flags & O_ACCMODE) == O_WRONLY ? (flags & ~O_ACCMODE) | O_RDWR : flags;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  std::string name;
  const std::shared_ptr<Node> parent = ParentOf(path, name);
  if (parent == nullptr) return -ENOENT;
  const int fd = open(BackingPath(path).c_str(), Readable(fi->flags) | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return Fail();
  std::shared_ptr<Node> node = parent->Live[name];
  if (node == nullptr) {
    node = std::make_shared<Node>(false);
    node->Mode = mode & 07777;
    parent->Live[name] = node;
    NamesChanged(*parent);
  }
  return Keep(fi, fd, node);
}

int Open(const char* path, fuse_file_info* fi) {
  const std::shared_ptr<Node> node = Find(path);
  if (node == nullptr) return -ENOENT;
  const int fd = open(BackingPath(path).c_str(), Readable(fi->flags) | O_CLOEXEC);
  if (fd < 0) return Fail();
  return Keep(fi, fd, node);
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t got = pread(Opened(fi).Fd, buffer, size, offset);
  return got >= 0 ? static_cast<int>(got) : Fail();
}

int Write(const char*, const char* bytes, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t put = pwrite(Opened(fi).Fd, bytes, size, offset);
  return put >= 0 ? static_cast<int>(put) : Fail();
}

int StatFs(const char*, struct statvfs* info) {
  return statvfs(state.Backing.c_str(), info) == 0 ? 0 : Fail();
}

int Flush(const char*, fuse_file_info*) { return 0; }

int Release(const char*, fuse_file_info* fi) {
  Forget(fi);
  return 0;
}

int Sync(const char*, int dataOnly, fuse_file_info* fi) {
  (dataOnly != 0 ? state.Fdatasyncs : state.Fsyncs) += 1;
  if (!MayBecomeDurable()) return -EIO;
  OpenFile& file = Opened(fi);
  std::string bytes;
  char buffer[65536];
  ssize_t got;
  while ((got = pread(file.Fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  if (got < 0) return Fail();
  file.File->DurableBytes = std::move(bytes);
  return 0;
}

int SyncDir(const char*, int, fuse_file_info* fi) {
  state.FolderSyncs += 1;
  if (!MayBecomeDurable()) return -EIO;
  Node* folder = Opened(fi).File.get();
  folder->Durable = folder->Live;
  return 0;
}

fuse_operations Operations() {
  fuse_operations ops;
  std::memset(&ops, 0, sizeof ops);
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.access = Access;
  ops.opendir = OpenDir;
  ops.releasedir = ReleaseDir;
  ops.readdir = ReadDir;
  ops.mkdir = MakeDir;
  ops.unlink = Unlink;
  ops.rmdir = RemoveDir;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = ChangeMode;
  ops.chown = ChangeOwner;
  ops.truncate = Truncate;
  ops.utimens = SetTimes;
  ops.create = Create;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.flush = Flush;
  ops.release = Release;
  ops.fsync = Sync;
  ops.fsyncdir = SyncDir;
  return ops;
}

}  // namespace

int main(int argc, char** argv) {
  bool debug = false;
  int at = 1;
  for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
    const std::string option = argv[at];
    if (option == "--names-at-once") {
      state.NamesAtOnce = true;
    } else if (option == "--debug") {
      debug = true;
    } else if (option == "--keep-all") {
      state.KeepAll = true;
    } else if (option.rfind("--power-loss-at=", 0) == 0) {
      state.PowerLossAt = std::atoll(option.c_str() + std::strlen("--power-loss-at="));
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[at]);
      return 2;
    }
  }
  if (argc - at != 3) {
    std::fprintf(stderr, "usage: power_loss_fs [options] BACKING MOUNTPOINT REPORT\n");
    return 2;
  }
  state.Backing = std::filesystem::absolute(argv[at]).string();
  const std::string mountPoint = argv[at + 1];
  const std::string report = argv[at + 2];
  std::map<ino_t, std::shared_ptr<Node>> seen;
  state.Root = Load(state.Backing, seen);

  fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  fuse_opt_add_arg(&args, argv[0]);
  fuse_opt_add_arg(&args, "-ofsname=power_loss_fs,subtype=power_loss_fs");
  if (debug) fuse_opt_add_arg(&args, "-d");
  const fuse_operations ops = Operations();
  fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
  fuse_opt_free_args(&args);
  if (fs == nullptr) {
    std::fprintf(stderr, "fuse_new failed\n");
    return 3;
  }
  // A SIGTERM from the moment the mount is there unmounts it again.
  fuse_session* session = fuse_get_session(fs);
  fuse_set_signal_handlers(session);
  if (fuse_mount(fs, mountPoint.c_str()) != 0) {
    std::fprintf(stderr, "cannot mount %s\n", mountPoint.c_str());
    fuse_remove_signal_handlers(session);
    fuse_destroy(fs);
    return 3;
  }
  // Ends when unmounted or at SIGTERM, which its handler turns into the
  // loop's status.
  fuse_loop(fs);
  fuse_remove_signal_handlers(session);
  fuse_unmount(fs);
  fuse_destroy(fs);

  if (!state.KeepAll) KeepOnlyWhatIsDurable();
  FILE* out = std::fopen(report.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "events %lld\nfsync %lld\nfdatasync %lld\nfsyncdir %lld\nlost-at %lld\n",
               state.Events, state.Fsyncs, state.Fdatasyncs, state.FolderSyncs, state.LostAt);
  std::fclose(out);
  return 0;
}
