#ifndef D88CUT_TOOL_OUTPUT_PATH_H
#define D88CUT_TOOL_OUTPUT_PATH_H

#include <cstddef>
#include <cstdio>

#include "image/open_path.h"

// What writing the files of a cut asks of the platform, one small function each. A name is UTF-8
// on Windows; elsewhere its bytes are the name as they are.

// Creates `name` for binary writing as a new file: nullptr, with errno EEXIST, when anything has
// that name already, a link to anything included.
std::FILE* createNewFile(const char* name);
// Opens `name` for binary writing, emptying the file it names, through a link.
std::FILE* openForWriting(const char* name);
// Puts the file named `from` in the place of `to`, whatever `to` is, a link included; false,
// with errno set, when it cannot. On Windows a file held for a moment, as a virus scanner holds
// a new one, is tried again for a second.
bool replaceFile(const char* from, const char* to);
// Removes the name `name`: a link itself, not what it points at.
bool removeName(const char* name);
// Whether the last part of `path` is a symbolic link, whose file may have any name. Windows,
// whose links only an administrator makes, is not asked.
bool isALink(const char* path);

// What a path names, links followed: nothing (a link that leads nowhere included), a regular
// file, a folder, or anything else: a device, a FIFO, a socket, and on Windows a device's name
// (NUL, CON, COM1, ...) in any folder.
enum class PathKind : unsigned char { Missing, File, Folder, Other };
PathKind kindOfPath(const char* path);
// The file the symbolic link `path` leads to, as an absolute path with no link in it, into
// `room` bytes; false where `path` is no link, leads nowhere, or the path does not fit. Windows
// is not asked, as isALink.
bool linkTarget(const char* path, char* into, std::size_t room);
// Standard output in binary mode, as a disk image is written.
void binaryStandardOutput();
// When the file or folder `path` last changed, in seconds since 1970 UTC; false where it cannot
// be told.
bool lastChangeOf(const char* path, long long& seconds);

#endif
