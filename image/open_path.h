#ifndef D88CUT_IMAGE_OPEN_PATH_H
#define D88CUT_IMAGE_OPEN_PATH_H

#include <cstdio>

// Opens `path` for binary reading; nullptr, with errno set, when it cannot be opened. On Windows
// the path is UTF-8 and a path that is not valid UTF-8 fails with EILSEQ; elsewhere its bytes
// are the name as they are.
std::FILE* openForReading(const char* path);

#endif
