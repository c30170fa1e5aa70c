// The Windows interface for the sources of this folder. Some of its macros
// would rename the program's own operations of the same name (DeleteFile
// becomes DeleteFileA), so they are taken back here.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Newer than some headers: an operation is not supported on a directory.
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

#undef DeleteFile
#undef CreateDirectory
