#ifndef D88CUT_IMAGE_OPEN_PATH_H
#define D88CUT_IMAGE_OPEN_PATH_H

#include <cstdio>

// What opening a disk image asks of the platform, one small function each.

// Opens `path` for binary reading; nullptr, with errno set, when it cannot be opened. On Windows
// the path is UTF-8 and a path that is not valid UTF-8 fails with EILSEQ; elsewhere its bytes
// are the name as they are.
std::FILE* openForReading(const char* path);

// Standard input, in binary mode.
std::FILE* standardInput();

// Whether `stream` is a file that can be positioned, and is now at its start. A pipe is not; on
// Windows, where seeking a pipe need not fail, only what the system calls a disk file is.
bool isPositionable(std::FILE* stream);

// A new temporary file open for binary reading and writing, deleted when it is closed; nullptr,
// with errno set, when none can be made.
std::FILE* openTemporaryFile();

#endif
