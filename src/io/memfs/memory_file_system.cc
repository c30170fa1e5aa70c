/*
 * Keeps a tree of folders and files in memory and carries out path operations on it. Opening,
 * deleting, creating and renaming pass their paths to Resolve, which walks from the root or the
 * current folder, and then change the tree with AddEntry and RemoveEntry. SystemFileName and
 * CanMakeEntriesIn walk an absolute path themselves, because they must still give an answer where
 * a component is missing. Folders share ownership of their entries, so a stream or search that
 * holds a node keeps it after its removal. InstallMemoryFileLayer puts these operations behind the
 * factories.
 */
#include "io/memfs/memory_file_system.h"

#include <utility>

#include "io/factories.h"
#include "io/file_access.h"
#include "io/file_system.h"
#include "io/memfs/memory_file_search.h"
#include "io/memfs/memory_file_stream.h"
#include "io/memory_stream.h"
#include "io/path_text.h"

namespace qf {

namespace {

// By length and bytes: a comparison through memcmp is one more call the
// fuzzing engine records, for every component of every path.
bool IsDot(const std::string& name) { return name.size() == 1 && name[0] == '.'; }
bool IsDotDot(const std::string& name) {
  return name.size() == 2 && name[0] == '.' && name[1] == '.';
}
bool IsDots(const std::string& name) { return IsDot(name) || IsDotDot(name); }

// Gives the node a component leads to, or null when the folder has no such entry. The dots never
// give null, ".." at the root being the root itself, so no entry is ever created under those
// names.
MemoryNode* Step(MemoryNode& folder, const std::string& component) {
  if (IsDot(component)) return &folder;
  if (IsDotDot(component)) {
    std::shared_ptr<MemoryNode> parent = folder.Parent.lock();
    return parent != nullptr ? parent.get() : &folder;
  }
  return EntryOfName(folder, component);
}

// The umask the bits of a new entry are narrowed by.
constexpr uint32_t Umask = 022;

std::shared_ptr<MemoryNode> NewNode(const std::string& name, bool isFolder, int64_t now) {
  auto node = std::make_shared<MemoryNode>();
  node->IsFolder = isFolder;
  // A folder gets 0777 & ~022 = 0755.
  node->Access = (isFolder ? 0777 : CreatedFileAccess()) & ~Umask;
  // A name that is not there yet is made in lower case, as on the disk.
  node->Name = LowerAsciiText(name);
  node->Modified = now;
  return node;
}

}  // namespace

// What a path names: the folder that holds its last component (null when a
// folder on the way is missing, or when the path has no component), that
// component, and the entry it names (null when missing; a folder when the
// path has no component).
struct MemoryFileSystem::Resolved {
  // The two pointers do not own their nodes, so a result is good for one operation and must not be
  // kept across changes to the tree.
  MemoryNode* Folder = nullptr;
  std::string Leaf;
  MemoryNode* Node = nullptr;
};

MemoryFileSystem::MemoryFileSystem(uint32_t maxFileSize)
    : maxFileSize_(maxFileSize), root_(std::make_shared<MemoryNode>()), current_(root_) {
  root_->IsFolder = true;
  root_->Access = 0755;
  root_->Modified = MemoryClockNow();
}

// For \a\b the walk goes from the root to a, then to b with Folder at a. If only b is missing,
// Folder is set and Node is null, which is what the creating operations look for; if a is missing,
// the step to b returns an empty result.
MemoryFileSystem::Resolved MemoryFileSystem::Resolve(const std::string& path) {
  size_t i = DriveLength(path);
  Resolved resolved;
  resolved.Node = i < path.size() && IsPathSeparator(path[i]) ? root_.get() : current_.get();
  while (true) {
    while (i < path.size() && IsPathSeparator(path[i])) ++i;
    if (i == path.size()) return resolved;
    const size_t start = i;
    while (i < path.size() && !IsPathSeparator(path[i])) ++i;
    if (resolved.Node == nullptr || !resolved.Node->IsFolder) return Resolved();
    resolved.Folder = resolved.Node;
    resolved.Leaf.assign(path, start, i - start);
    resolved.Node = Step(*resolved.Folder, resolved.Leaf);
  }
}

// Null means that the mode is no file access kind; other failures come back as a stream with its
// Status set. A missing file is created here, before the stream takes its lock, while cutting an
// existing one is left to the stream.
std::unique_ptr<DataStream> MemoryFileSystem::OpenStream(const std::string& name, uint32_t mode) {
  if (!IsFileAccessKind(mode)) return nullptr;
  const uint32_t kind = AccessKind(mode);
  Resolved resolved = Resolve(name);
  std::shared_ptr<MemoryNode> file;
  if (resolved.Node != nullptr) {
    // A folder is refused as no regular file, whatever the kind.
    if (kind != ModeCreateNew || resolved.Node->IsFolder) file = resolved.Node->shared_from_this();
  } else if ((kind == ModeCreate || kind == ModeCreateNew) && resolved.Folder != nullptr) {
    const int64_t now = MemoryClockNow();
    file = NewNode(resolved.Leaf, false, now);
    AddEntry(*resolved.Folder, file, now);
  }
  auto stream = std::make_unique<MemoryFileStream>(std::move(file), name, mode, maxFileSize_);
  // An existing file was withheld from the stream, which therefore reports a missing one, so the
  // reason is replaced. resolved.Node still tells the state before the creation above, so a file
  // just made does not come here.
  if (kind == ModeCreateNew && resolved.Node != nullptr && !resolved.Node->IsFolder) {
    stream->Reason = FailureOf(FailureKind::AlreadyExists);
  }
  return stream;
}

std::unique_ptr<FileSearch> MemoryFileSystem::NewSearch() {
  return std::make_unique<MemoryFileSearch>(*this);
}

std::string MemoryFileSystem::AbsolutePath(const std::string& path) {
  std::string folder;
  for (std::shared_ptr<MemoryNode> at = current_; at != nullptr && at != root_;
       at = at->Parent.lock()) {
    // The walk goes upward, so each name is put in front: for a current folder a\b the text is
    // first \b, then \a\b.
    folder.insert(0, "\\" + at->Name);
  }
  return AbsolutePathFrom(path, folder.empty() ? "\\" : folder);
}

std::string MemoryFileSystem::SystemFileName(const std::string& name) {
  const std::string absolute = AbsolutePath(name);
  std::string result;
  const MemoryNode* at = root_.get();
  size_t i = DriveLength(absolute);
  while (i < absolute.size()) {
    while (i < absolute.size() && IsPathSeparator(absolute[i])) ++i;
    const size_t start = i;
    while (i < absolute.size() && !IsPathSeparator(absolute[i])) ++i;
    if (start == i) break;
    const std::string component = absolute.substr(start, i - start);
    // Once a component is missing, at stays null and the rest is only lowered: with just mail
    // there, \MAIL\NEW\X gives /mail/new/x.
    at = at != nullptr && at->IsFolder ? EntryOfName(*at, component) : nullptr;
    result += "/" + (at != nullptr ? at->Name : LowerAsciiText(component));
  }
  return result.empty() ? "/" : result;
}

bool MemoryFileSystem::CanMakeEntriesIn(const std::string& folder) {
  const std::string absolute = AbsolutePath(folder);
  const MemoryNode* at = root_.get();
  size_t i = DriveLength(absolute);
  while (i < absolute.size()) {
    while (i < absolute.size() && IsPathSeparator(absolute[i])) ++i;
    const size_t start = i;
    while (i < absolute.size() && !IsPathSeparator(absolute[i])) ++i;
    if (start == i) break;
    // More of the path follows, so a file at this point stands in the way.
    if (!at->IsFolder) return false;
    const MemoryNode* next = EntryOfName(*at, absolute.substr(start, i - start));
    // The nearest folder that is there would hold what MakePath makes.
    if (next == nullptr) return true;
    at = next;
  }
  // The whole path exists here. The permission bits are not asked, as nothing enforces them.
  return at->IsFolder;
}

bool MemoryFileSystem::DeleteFile(const std::string& name) {
  Resolved resolved = Resolve(name);
  if (resolved.Folder == nullptr || resolved.Node == nullptr || resolved.Node->IsFolder) {
    return false;
  }
  // A stream open on the file shares the node, so it can go on using the bytes until it closes.
  RemoveEntry(*resolved.Folder, *resolved.Node, MemoryClockNow());
  return true;
}

bool MemoryFileSystem::CreateDirectory(const std::string& path) {
  Resolved resolved = Resolve(path);
  // Makes one level only: a missing parent leaves Folder null, as does a path without components.
  if (resolved.Folder == nullptr || resolved.Node != nullptr) return false;
  const int64_t now = MemoryClockNow();
  AddEntry(*resolved.Folder, NewNode(resolved.Leaf, true, now), now);
  return true;
}

bool MemoryFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  Resolved source = Resolve(from);
  // A source ending in "." or ".." is refused because its node is not an entry of Folder, which
  // RemoveEntry requires.
  if (source.Folder == nullptr || source.Node == nullptr || IsDots(source.Leaf)) return false;
  Resolved target = Resolve(to);
  // The lookup ignores case, so changing only the case of a name is refused too: the target finds
  // the source itself.
  if (target.Folder == nullptr || target.Node != nullptr) return false;
  // A folder cannot move into itself.
  if (source.Node->IsFolder) {
    // Moving \a to \a\b\c starts at b and then meets a. Without this check a would hang below
    // itself, cut off from the root.
    for (std::shared_ptr<MemoryNode> at = target.Folder->shared_from_this(); at != nullptr;
         at = at->Parent.lock()) {
      if (at.get() == source.Node) return false;
    }
  }
  const int64_t now = MemoryClockNow();
  // The entry must leave its folder before its name changes, since RemoveEntry finds it by that
  // name. The node itself moves, so open streams and a folder's contents go with it.
  std::shared_ptr<MemoryNode> node = RemoveEntry(*source.Folder, *source.Node, now);
  node->Name = LowerAsciiText(target.Leaf);
  AddEntry(*target.Folder, std::move(node), now);
  return true;
}

bool MemoryFileSystem::SetCurrentFolder(const std::string& path) {
  Resolved resolved = Resolve(path);
  // An empty path resolves to the current folder, so it succeeds and changes nothing.
  if (resolved.Node == nullptr || !resolved.Node->IsFolder) return false;
  current_ = resolved.Node->shared_from_this();
  return true;
}

void MemoryFileSystem::Clear() {
  root_->Entries.clear();
  root_->Modified = MemoryClockNow();
  // Otherwise a removed folder could stay current, and new files would go into a tree apart from
  // the root.
  current_ = root_;
}

std::shared_ptr<MemoryNode> MemoryFileSystem::SearchedFolder(const std::string& pattern,
                                                             std::string& namePattern) {
  const size_t drive = DriveLength(pattern);
  const size_t last = pattern.find_last_of("\\/");
  if (last == std::string::npos || last < drive) {
    namePattern = pattern.substr(drive);
    return current_;
  }
  // For mail\*.msg the name part is *.msg and the folder to resolve is mail.
  namePattern = pattern.substr(last + 1);
  // The folder part keeps its leading separator, so "\*.*" lists the root.
  Resolved resolved = Resolve(pattern.substr(0, last == drive ? last + 1 : last));
  if (resolved.Node == nullptr || !resolved.Node->IsFolder) return nullptr;
  return resolved.Node->shared_from_this();
}

void InstallMemoryFileLayer(MemoryFileSystem& files) {
  // The functions are given by position, so their order must be kept. Those that need the file
  // system capture it by reference and do not keep it alive.
  InstallFileFactories({
      [&files](const std::string& name, uint32_t mode) { return files.OpenStream(name, mode); },
      [](uint32_t) -> std::unique_ptr<DataStream> { return std::make_unique<MemoryStream>(); },
      [&files] { return files.NewSearch(); },
      [&files](const std::string& path) { return files.AbsolutePath(path); },
      [&files](const std::string& name) { return files.SystemFileName(name); },
      [&files](const std::string& name) { return files.DeleteFile(name); },
      [&files](const std::string& path) { return files.CreateDirectory(path); },
      [&files](const std::string& from, const std::string& to) {
        return files.RenameNoReplace(from, to);
      },
      [&files](const std::string& folder) { return files.CanMakeEntriesIn(folder); },
      [](const std::string& name) { return PathExists(name); },
      [&files](const std::string& name) { return files.DeleteFile(name); },
      [&files](const std::string& from, const std::string& to) {
        // Lookup here already ignores case, so the operations on listed names are the ordinary
        // ones.
        return files.RenameNoReplace(from, to);
      },
      [&files](const std::vector<std::string>& names) {
        std::vector<bool> deleted;
        // The answers are in the order of the names, and a name whose entry an earlier deletion
        // took gets false.
        for (const std::string& name : names) deleted.push_back(files.DeleteFile(name));
        return deleted;
      },
      // What the memory holds is never lost to a power failure.
      [](const std::vector<DataStream*>& streams) {
        bool flushed = true;
        for (DataStream* stream : streams) {
          stream->Flush();
          // The flush comes before this test, so every stream is flushed even after one has
          // failed. A memory file stream's Flush does nothing, so for it only an earlier failure
          // shows.
          flushed = flushed && stream->Status == StreamOk;
        }
        return flushed;
      },
      [](const std::string&) { return true; },
      // No unnamed files: new files get hidden names, as on DOS.
      nullptr,
  });
}

}  // namespace qf
