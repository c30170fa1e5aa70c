// A file layer that leaves every file as it was, for runs that only look:
// it wraps the installed factories so that no stream can write to disk.
#pragma once

namespace qf {

// From here on an open for writing opens the file for reading only (a
// deny-write open then takes a read lock, so writers are kept out while it
// is held, other readers are not); what is written to such a stream is kept
// in memory over the file's bytes and read back from there, never reaching
// the disk, so a format that repairs a base on opening or writes a header on
// closing works as in a run. A create that would make a
// missing file gives an empty memory stream in its place: what the format
// writes there goes nowhere, and what it reads is what a fresh file would
// hold. A create that would cut an existing file, or must make one that
// exists, fails. Memory streams and folder searches are the installed ones.
// Operations outside the factories (deleting, renaming, making folders) are
// not covered: a caller that must change nothing does not call them.
void InstallReadOnlyFileLayer();

}  // namespace qf
