#ifndef D88CUT_IMAGE_IMAGE_FILE_H
#define D88CUT_IMAGE_IMAGE_FILE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "image/open_path.h"

// Why opening a disk image failed, with the errno value of the call that did.
enum class OpenStage : std::uint8_t {
    None,
    Open,   // the path could not be opened, or a read of it failed while it was opened
    Spool,  // a file that cannot be positioned could not be copied into a temporary file
    // A file that cannot be positioned held more than any disk image d88cut reads.
    SpoolTooLarge,
};

struct OpenError {
    OpenStage stage;
    int error;
};

// The file a disk image is read from. It is read through a window, so that a walk over many
// small records costs no system call each; its size is asked of it at most once.
class ImageFile {
public:
    // The most bytes copied from a file that cannot be positioned: a D88 file places nothing
    // past 4 GiB.
    static constexpr std::int64_t LARGEST_SPOOL = std::int64_t{1} << 32;

    ImageFile() = default;
    ~ImageFile() { close(); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens `path` (UTF-8 on Windows) for binary reading and reads its first bytes. A file that
    // cannot be positioned, a pipe, is first copied whole into a temporary file.
    bool open(const char* path);
    // The same for standard input.
    bool openStandardInput();
    // The `size` bytes at `bytes`, which stay there while they are read, as the file.
    bool openMemory(const std::uint8_t* bytes, std::int64_t size);
    void close();
    bool isOpen() const { return stream_ != nullptr || memory_ != nullptr; }
    const OpenError& openError() const { return openError_; }
    // Closes the file and keeps why it could not be opened; returns false.
    bool fail(OpenStage stage, int error);

    // Copies up to `count` bytes from file position `position`; returns the bytes copied,
    // fewer when the file ends or a read fails there.
    int readAt(std::int64_t position, std::uint8_t* dest, int count);
    // The `count` bytes at `position`, at most a D88 image header's, in the window or copied
    // into room of the file's own; nullptr when the file does not give them all. They stay
    // there until the next call. Most record headers lie inside the window, which a walk over
    // a track reads them from.
    const std::uint8_t* bytesAt(std::int64_t position, int count) {
        if (inWindow(position, count)) {
            return window_ + (position - windowStart_);
        }
        return readAt(position, scratch_, count <= SCRATCH_SIZE ? count : 0) == count ? scratch_
                                                                                      : nullptr;
    }
    // The bytes at `position`, in the window or copied into `room` of `count` bytes, of which
    // the first `got` are what the file gives.
    const std::uint8_t* viewAt(std::int64_t position, std::uint8_t* room, int count, int& got) {
        if (inWindow(position, count)) {
            got = count;
            return window_ + (position - windowStart_);
        }
        got = readAt(position, room, count);
        return room;
    }
    // As many of the `count` bytes from `position` on as the window holds, filled there first
    // when it does not hold the first: `got` of them, 0 at the file's end or a failed read. The
    // bytes stay until the next call; a stream of flux is read through the file this way, a
    // window at a time, with no byte copied.
    // The window is filled anew where it holds fewer than `atLeast` bytes from `position`; `got`
    // is at most LARGEST_CHUNK.
    static constexpr int LARGEST_CHUNK = 64 * 1024;
    const std::uint8_t* chunkAt(std::int64_t position, std::int64_t count, int& got,
                                int atLeast = 1) {
        readError_ = 0;
        if (!inWindow(position, atLeast) && !fillWindow(position) && !inWindow(position, 1)) {
            got = 0;
            return nullptr;
        }
        got = static_cast<int>(std::min<std::int64_t>(std::min<std::int64_t>(count, LARGEST_CHUNK),
                                                      windowStart_ + windowLength_ - position));
        return window_ + (position - windowStart_);
    }
    // The errno value of the read that failed in the last readAt, bytesAt or viewAt that gave
    // less than it was asked; 0 when the file ended there.
    int readError() const { return readError_; }
    // Whether the `size` bytes at `a` and at `b` are alike; false where the file does not give
    // both.
    bool sameBytes(std::int64_t a, std::int64_t b, int size);
    // The file's size in bytes, -1 when it cannot be told.
    std::int64_t size();
    // Which file it is; not known of a copy of a pipe.
    const FileIdentity& identity() const { return identity_; }

private:
    // Of room for an NFD header's slot table and the sectors of the tracks after it, as a D88's
    // first window holds its header and the tracks the cut reads first: a read a window.
    static constexpr int WINDOW_SIZE = 3 * LARGEST_CHUNK;
    static constexpr int SCRATCH_SIZE = 688;

    bool inWindow(std::int64_t position, int count) const {
        return position >= windowStart_ && position + count <= windowStart_ + windowLength_;
    }
    bool start(std::FILE* stream, bool owned);
    bool spoolToTemporaryFile();
    bool fillWindow(std::int64_t position);

    std::FILE* stream_ = nullptr;
    const std::uint8_t* memory_ = nullptr;  // of openMemory, in place of a stream
    bool ownsStream_ = false;               // standard input is read, never closed
    OpenError openError_ = {};
    int readError_ = 0;
    std::int64_t size_ = -1;
    bool sizeKnown_ = false;
    FileIdentity identity_ = {};
    // Left uninitialised: only bytes a read filled are used.
    std::uint8_t window_[WINDOW_SIZE];
    std::uint8_t scratch_[SCRATCH_SIZE];
    std::int64_t windowStart_ = 0;
    std::int32_t windowLength_ = 0;
    std::int64_t streamPosition_ = -1;  // where the stream stands, -1 when unknown
};

#endif
