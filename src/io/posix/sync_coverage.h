// Which file systems one syncfs puts on disk whole: the bytes of every file
// written on it and the names made, changed and removed in its folders.
// The local disk file systems do; FUSE passes no such call to its server,
// and network file systems answer it for what this client cached at most,
// so on those, and on any file system not known here, each file is synced
// (fdatasync) and each folder whose names changed (fsync).
#pragma once

#include <cstdint>

namespace qf {

// The f_type of statfs.
bool SyncfsCoversType(int64_t fileSystemType);
// For the file system of the open descriptor; false when statfs fails.
bool SyncfsCovers(int fd);

}  // namespace qf
