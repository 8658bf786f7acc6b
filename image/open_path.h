#ifndef D88CUT_IMAGE_OPEN_PATH_H
#define D88CUT_IMAGE_OPEN_PATH_H

#include <cerrno>
#include <cstdint>
#include <cstdio>

// What opening a disk image asks of the platform, one small function each.

// Which file a name or a stream is: its device (volume serial on Windows) and inode (file
// index), and how many names it has.
struct FileIdentity {
    // A file whose volume is not told, which may be the file of its index on any.
    static constexpr std::uint64_t ANY_DEVICE = ~std::uint64_t{0};

    bool known;
    std::uint64_t device;
    std::uint64_t inode;
    std::uint32_t links;

    bool isSameFileAs(const FileIdentity& other) const {
        return known && other.known && inode == other.inode &&
               (device == other.device || device == ANY_DEVICE || other.device == ANY_DEVICE);
    }
};

// What one call tells of an open stream: what it is, its size and which file it is.
struct StreamFacts {
    enum class Kind : std::uint8_t {
        File,    // a regular file: its size is known
        Device,  // a block device, such as a USB floppy drive's: positioned, sized by a seek
        Folder,  // cannot be read
        Other,   // a pipe, a terminal, a character device: read once, in order
        Closed,  // not open at all
    };
    Kind kind;
    std::int64_t size;  // of a File; -1 otherwise
    FileIdentity identity;
};

// Whether `ch` ends the name of a folder in a path: a slash, and on Windows a backslash and the
// colon after a drive's letter.
inline bool isPathSeparator(char ch) {
#if defined(_WIN32)
    return ch == '/' || ch == '\\' || ch == ':';
#else
    return ch == '/';
#endif
}

// Opens `path` for binary reading; nullptr, with errno set, when it cannot be opened. On Windows
// the path is UTF-8 and a path that is not valid UTF-8 fails with EILSEQ; elsewhere its bytes
// are the name as they are.
std::FILE* openForReading(const char* path);

// Standard input, in binary mode.
std::FILE* standardInput();

StreamFacts describeStream(std::FILE* stream);
// Which file `path` (UTF-8 on Windows) names: the link itself, or with `followLinks` what it
// points at. False when nothing has that name, or it cannot be told.
bool identityOfPath(const char* path, bool followLinks, FileIdentity& identity);

// Positions `stream` at byte `position` from its start, in 64 bits on every platform.
bool seekTo(std::FILE* stream, std::int64_t position);
// Positions `stream` at its end; returns the position there, -1 when it cannot be told.
std::int64_t seekToEnd(std::FILE* stream);

// Whether `path`, which could not be opened as a file for `error`, an errno value, names a
// folder.
bool namesAFolder(const char* path, int error);
// Calls `visit(context, name)` with the name of each entry of the folder `path` (UTF-8 on
// Windows); false when the folder cannot be read.
bool listFolder(const char* path, void (*visit)(void* context, const char* name), void* context);

// A new temporary file open for binary reading and writing, deleted when it is closed; nullptr,
// with errno set, when none can be made.
std::FILE* openTemporaryFile();

// Whether `file`, just opened, got the descriptor of a standard stream, which shows that stream
// was closed: what the program writes there would go into the file. If so, the file is closed,
// the null device takes the stream's place for the rest of the run, the stream is noted as found
// closed, and the file is to be opened again, which gives it a descriptor above. A file above the
// standard streams costs no call; standard input, output and error are bits 0, 1 and 2.
bool landedOnStandardStream(std::FILE* file);
constexpr unsigned STANDARD_INPUT = 1U << 0;
constexpr unsigned STANDARD_OUTPUT = 1U << 1;
constexpr unsigned STANDARD_ERROR = 1U << 2;
// The standard streams that files opened in this process showed to be closed.
unsigned standardStreamsFoundClosed();

// Opens a file by `open()`, a call that returns a new stream or nullptr with errno set, again
// until it keeps no standard stream's descriptor; before each new try `undo()` undoes what the
// last made, and false from it gives up. Past three, the null device did not take the place:
// nullptr, with errno EBADF.
template <typename Open, typename Undo>
std::FILE* openAboveStandardStreams(Open open, Undo undo) {
    std::FILE* file = open();
    for (int held = 0; landedOnStandardStream(file); ++held) {
        if (held == 3 || !undo()) {
            errno = EBADF;
            return nullptr;
        }
        file = open();
    }
    return file;
}

template <typename Open>
std::FILE* openAboveStandardStreams(Open open) {
    return openAboveStandardStreams(open, [] { return true; });
}

#endif
