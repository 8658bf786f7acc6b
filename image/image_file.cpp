#include "image/image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/open_path.h"

bool ImageFile::open(const char* path) {
    close();
    errno = 0;
    return start(openForReading(path), true);
}

// A standard input found closed when another file was opened is the null device now.
bool ImageFile::openStandardInput() {
    close();
    if ((standardStreamsFoundClosed() & STANDARD_INPUT) != 0) {
        return fail(OpenStage::Spool, EBADF);
    }
    return start(standardInput(), false);
}

// One call tells a disk image from a pipe, which cannot be positioned and is copied, and from a
// folder, which cannot be read, and gives a file's size.
bool ImageFile::start(std::FILE* stream, bool owned) {
    openError_ = {};
    if (stream == nullptr) {
        return fail(OpenStage::Open, errno);
    }
    stream_ = stream;
    ownsStream_ = owned;
    // The window is the buffer; a stream buffer too would only copy every byte twice. If the
    // stream keeps it, reads are just as correct.
    static_cast<void>(std::setvbuf(stream_, nullptr, _IONBF, 0));
    errno = 0;
    const StreamFacts facts = describeStream(stream_);
    switch (facts.kind) {
        case StreamFacts::Kind::Closed:
            return fail(owned ? OpenStage::Open : OpenStage::Spool, errno != 0 ? errno : EBADF);
        case StreamFacts::Kind::Folder:
            return fail(OpenStage::Open, EISDIR);
        case StreamFacts::Kind::Other:
            if (!spoolToTemporaryFile()) {
                return false;
            }
            break;
        case StreamFacts::Kind::File:
            size_ = facts.size;
            sizeKnown_ = true;
            identity_ = facts.identity;
            break;
        case StreamFacts::Kind::Device:
            identity_ = facts.identity;
            break;
    }
    // A stream just opened stands at its start; standard input may stand anywhere in its file.
    streamPosition_ = ownsStream_ ? 0 : -1;
    if (!fillWindow(0) && readError_ != 0) {
        return fail(OpenStage::Open, readError_);
    }
    return true;
}

bool ImageFile::openMemory(const std::uint8_t* bytes, std::int64_t size) {
    close();
    openError_ = {};
    memory_ = bytes;
    size_ = size;
    sizeKnown_ = true;
    static_cast<void>(fillWindow(0));
    return true;
}

void ImageFile::close() {
    if (stream_ != nullptr && ownsStream_) {
        // Ignored: nothing was written to a read-only stream, so a failing close loses nothing.
        static_cast<void>(std::fclose(stream_));
    }
    stream_ = nullptr;
    memory_ = nullptr;
    ownsStream_ = false;
    readError_ = 0;
    size_ = -1;
    sizeKnown_ = false;
    identity_ = {};
    windowLength_ = 0;
    streamPosition_ = -1;
}

bool ImageFile::fail(OpenStage stage, int error) {
    close();
    openError_ = {stage, error != 0 ? error : EIO};
    return false;
}

// Through the window, which holds nothing yet that a read could want. The copy's size is the
// file's: no one needs to ask it again. An endless pipe is not copied until the disk is full.
bool ImageFile::spoolToTemporaryFile() {
    errno = 0;
    std::FILE* spool = openTemporaryFile();
    if (spool == nullptr) {
        return fail(OpenStage::Spool, errno);
    }
    static_cast<void>(std::setvbuf(spool, nullptr, _IONBF, 0));
    std::int64_t copied = 0;
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(window_, 1, sizeof window_, stream_);
        if (got == 0) {
            break;
        }
        if (copied + static_cast<std::int64_t>(got) > LARGEST_SPOOL) {
            static_cast<void>(std::fclose(spool));
            return fail(OpenStage::SpoolTooLarge, 0);
        }
        if (std::fwrite(window_, 1, got, spool) != got) {
            const int error = errno;
            static_cast<void>(std::fclose(spool));
            return fail(OpenStage::Spool, error);
        }
        copied += static_cast<std::int64_t>(got);
    }
    const bool readFailed = std::ferror(stream_) != 0;
    const int readError = errno;
    close();
    stream_ = spool;
    ownsStream_ = true;
    if (readFailed) {
        return fail(OpenStage::Spool, readError);
    }
    errno = 0;
    if (!seekTo(stream_, 0)) {
        return fail(OpenStage::Spool, errno);
    }
    size_ = copied;
    sizeKnown_ = true;
    return true;
}

int ImageFile::readAt(std::int64_t position, std::uint8_t* dest, int count) {
    readError_ = 0;
    int copied = 0;
    while (copied < count) {
        const std::int64_t windowEnd = windowStart_ + windowLength_;
        if (position < windowStart_ || position >= windowEnd) {
            if (!fillWindow(position)) {
                break;
            }
            continue;
        }
        const int part =
            static_cast<int>(std::min<std::int64_t>(count - copied, windowEnd - position));
        std::memcpy(dest + copied, window_ + (position - windowStart_),
                    static_cast<std::size_t>(part));
        copied += part;
        position += part;
    }
    return copied;
}

// A fill that reads nothing keeps the window as it was.
bool ImageFile::fillWindow(std::int64_t position) {
    if (memory_ != nullptr && position >= 0 && position < size_) {
        windowStart_ = position;
        windowLength_ =
            static_cast<std::int32_t>(std::min<std::int64_t>(WINDOW_SIZE, size_ - position));
        std::memcpy(window_, memory_ + position, static_cast<std::size_t>(windowLength_));
        return true;
    }
    if (stream_ == nullptr || position < 0 || (sizeKnown_ && size_ >= 0 && position >= size_)) {
        return false;
    }
    // After a read that ended the window in full the stream already stands at its end.
    if (position != streamPosition_ && !seekTo(stream_, position)) {
        streamPosition_ = -1;
        return false;
    }
    errno = 0;
    const std::size_t got = std::fread(window_, 1, sizeof window_, stream_);
    if (got < sizeof window_ && std::ferror(stream_) != 0) {
        readError_ = errno != 0 ? errno : EIO;
        // The next read tries again.
        std::clearerr(stream_);
    }
    // A short read leaves the end-of-file flag set; the next fill seeks again.
    streamPosition_ = got == sizeof window_ ? position + WINDOW_SIZE : -1;
    if (got == 0) {
        return false;
    }
    windowStart_ = position;
    windowLength_ = static_cast<std::int32_t>(got);
    return true;
}

bool ImageFile::sameBytes(std::int64_t a, std::int64_t b, int size) {
    static std::uint8_t first[4096];
    static std::uint8_t other[4096];
    for (int at = 0; at < size; at += static_cast<int>(sizeof first)) {
        const int part = std::min(static_cast<int>(sizeof first), size - at);
        if (readAt(a + at, first, part) != part || readAt(b + at, other, part) != part ||
            std::memcmp(first, other, static_cast<std::size_t>(part)) != 0) {
            return false;
        }
    }
    return true;
}

// Only a device is sized here. The window keeps what it holds; only the stream moves, to the
// end, where a read may go on.
std::int64_t ImageFile::size() {
    if (!sizeKnown_ && stream_ != nullptr) {
        sizeKnown_ = true;
        size_ = seekToEnd(stream_);
        streamPosition_ = size_;
    }
    return size_;
}
