// File-system operations on paths as the configuration writes them
// (backslashes, possibly a drive). They reach the file system through the
// installed factories (see io/factories.h), so a memory file system can
// stand in for the disk; the platform part maps the paths to its names.
#pragma once

#include <string>
#include <vector>

#include "io/data_stream.h"

namespace qf {

// Searches path\*.* with every kind of entry; true when anything is found.
bool DirectoryExists(const std::string& path);
// True when the file or folder itself is found.
bool PathExists(const std::string& name);
// True on success.
bool DeleteFile(const std::string& name);
// The backslash form of the path made absolute; "." and ".." are resolved by
// the text, as DOS does.
std::string MakeAbsolutePath(const std::string& path);
// Gives the file the new name in one step, never replacing a file that has
// it (in any case of its letters): false, with both files as they were,
// when the name is taken or the rename fails. An open stream of the file
// stays valid. A new name is created in lower case.
bool RenameFileNoReplace(const std::string& from, const std::string& to);
// PathExists, DeleteFile and RenameFileNoReplace for names the caller knows
// to be spelled in lower case in their folder, as its listing showed them,
// or new names that no listed file has (see ModeListedName). No other
// spelling is looked for but the upper-case one where a new name must not
// be taken, the two spellings the programs of a FidoNet system write: a
// file another program named otherwise since the listing is not seen. A
// name found in neither spelling is looked up as usual by the deletion and
// as the rename's source.
bool ListedPathExists(const std::string& name);
bool DeleteListedFile(const std::string& name);
bool RenameListedFileNoReplace(const std::string& from, const std::string& to);
// DeleteListedFile for each name, several at a time where the platform gains
// by it (on some mounts each deletion waits for the disk); the answer tells
// for each name whether its file went.
std::vector<bool> DeleteListedFiles(const std::vector<std::string>& names);
// Flush of each stream (its bytes on disk), several at once where the
// platform gains by it (a file system whose every flush waits for its
// server or disk); true when all of them went, otherwise the failed ones
// keep the failure in their Status.
bool FlushFiles(const std::vector<DataStream*>& files);
// Puts the folder's entries, as names were made, changed or removed in it,
// on disk: one sync of the whole file system where that is known to cover
// the folder (see DataStream::FlushesAll), otherwise a sync of the folder
// itself. False when the system reported a failure.
bool SyncFolder(const std::string& folder);
// A new file in the folder that has no name there until its stream's
// GiveName links it under one, and that is gone with its stream otherwise:
// what it holds is never seen half-written under a name, and nothing is left
// behind when the process dies. Null where the installed file layer makes
// none, or could not now (the caller then makes a file under a hidden name).
std::unique_ptr<DataStream> CreateUnnamedFile(const std::string& folder);
// Removes one trailing backslash (unless the path is a 3-character root) and
// creates the folder; errors are ignored.
void MakeDirectory(const std::string& path);
// Creates every missing folder of the path from the root down; always true
// (a folder that was not made shows when a file in it is opened).
bool MakePath(const std::string& path);
// The absolute path before its last backslash, or "" when there is none.
std::string DirectoryPart(const std::string& path);
// True when this process may make entries in the folder, or, when it does
// not exist yet, in the nearest folder above it that does (so that MakePath
// would make it); false when a file stands in the way. Asks only, makes
// nothing.
bool CanMakeEntriesIn(const std::string& folder);

// The absolute name of the file as this system writes it, for messages to
// the user.
std::string SystemFileName(const std::string& name);

// The disk's primitives the operations above are built on, installed with
// the platform's streams and searches (and in place before that, so the
// configuration can be read first). Each leaves errno as it was.
std::string PlatformAbsolutePath(const std::string& path);
std::string PlatformSystemFileName(const std::string& name);
bool PlatformDeleteFile(const std::string& name);
bool PlatformCreateDirectory(const std::string& path);
bool PlatformRenameNoReplace(const std::string& from, const std::string& to);
// Where the platform has no quicker way, these are PathExists and the ones
// above.
bool PlatformListedPathExists(const std::string& name);
bool PlatformDeleteListedFile(const std::string& name);
bool PlatformRenameListedNoReplace(const std::string& from, const std::string& to);
std::vector<bool> PlatformDeleteListedFiles(const std::vector<std::string>& names);
bool PlatformFlushFiles(const std::vector<DataStream*>& files);
bool PlatformSyncFolder(const std::string& folder);
bool PlatformCanMakeEntriesIn(const std::string& folder);

}  // namespace qf
