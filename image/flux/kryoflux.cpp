#include "image/flux/kryoflux.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "image/d88_format.h"
#include "image/open_path.h"

namespace {

constexpr std::uint8_t OUT_OF_BAND = 0x0D;
constexpr std::uint8_t INDEX_BLOCK = 0x02;
constexpr std::uint8_t STREAM_END = 0x03;
constexpr std::uint8_t END_OF_FILE = 0x0D;
constexpr int BLOCK_HEADER = 4;
// "CC.H.raw"
constexpr std::size_t NAME_TAIL = 8;

char lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// The flux of a stream, as far as a chunk of it goes: it stops short of an out-of-band block,
// and of a flux the chunk holds only the start of.
struct Stream {
    const std::uint8_t* at;
    const std::uint8_t* end;
    std::uint32_t overflow;
    bool outOfBand;

    bool next(std::int32_t& ticks) {
        for (;;) {
            if (at == end) {
                return false;
            }
            const std::uint8_t byte = *at;
            if (byte >= 0x0E) {
                ticks = static_cast<std::int32_t>(overflow + byte);
                overflow = 0;
                ++at;
                return true;
            }
            if (byte <= 0x07) {
                if (end - at < 2) {
                    return false;
                }
                ticks = static_cast<std::int32_t>(overflow +
                                                  (static_cast<std::uint32_t>(byte) << 8 | at[1]));
                overflow = 0;
                at += 2;
                return true;
            }
            switch (byte) {
                case 0x08:
                    ++at;
                    break;
                case 0x09:
                case 0x0A: {
                    const int length = byte - 0x07;
                    if (end - at < length) {
                        return false;
                    }
                    at += length;
                    break;
                }
                case 0x0B:
                    overflow = std::min<std::uint32_t>(overflow + 0x10000, 0x40000000);
                    ++at;
                    break;
                case 0x0C:
                    if (end - at < 3) {
                        return false;
                    }
                    ticks = static_cast<std::int32_t>(
                        overflow + (static_cast<std::uint32_t>(at[1]) << 8 | at[2]));
                    overflow = 0;
                    at += 3;
                    return true;
                default:
                    outOfBand = true;
                    return false;
            }
        }
    }
};

}  // namespace

bool KryoFluxLayout::isStreamName(const char* name, std::size_t& prefixLength) {
    const std::size_t length = std::strlen(name);
    if (length < NAME_TAIL) {
        return false;
    }
    const char* tail = name + length - NAME_TAIL;
    if (!isDigit(tail[0]) || !isDigit(tail[1]) || tail[2] != '.' ||
        (tail[3] != '0' && tail[3] != '1') || tail[4] != '.' || lower(tail[5]) != 'r' ||
        lower(tail[6]) != 'a' || lower(tail[7]) != 'w') {
        return false;
    }
    prefixLength = length - NAME_TAIL;
    return true;
}

bool KryoFluxLayout::startsAsAStream(const std::uint8_t* head, int length, std::int64_t fileSize) {
    return length >= BLOCK_HEADER && head[0] == OUT_OF_BAND && head[1] >= 1 && head[1] <= 4 &&
           (fileSize < 0 || BLOCK_HEADER + std::int64_t{readLe16(head + 2)} <= fileSize);
}

bool KryoFluxLayout::useSetOf(const char* path) {
    forget();
    std::fill(std::begin(read_), std::end(read_), FileIdentity{});
    const std::size_t length = std::strlen(path);
    if (length >= sizeof path_ || length < NAME_TAIL) {
        return false;
    }
    std::memcpy(path_, path, length + 1);
    baseLength_ = length - NAME_TAIL;
    std::memcpy(extension_, path + length - 3, 3);
    return true;
}

void KryoFluxLayout::visit(void* context, const char* name) {
    static_cast<KryoFluxLayout*>(context)->addSet(name);
}

// Of each prefix, the file kept is the one whose name comes first. A prefix is a set's once a
// file of its name starts as a stream: a file that only looks like one by its name is none.
void KryoFluxLayout::addSet(const char* name) {
    std::size_t prefixLength = 0;
    if (!isStreamName(name, prefixLength) || prefixLength > LONGEST_PREFIX) {
        return;
    }
    for (int s = 0; s < setCount_; ++s) {
        if (std::strlen(prefixes_[s]) == prefixLength &&
            std::memcmp(prefixes_[s], name, prefixLength) == 0) {
            if (std::strcmp(name, fileNames_[s]) < 0) {
                std::memcpy(fileNames_[s], name, std::strlen(name) + 1);
            }
            return;
        }
    }
    if (setCount_ == MAX_SETS || !isStream(name)) {
        return;
    }
    std::memcpy(prefixes_[setCount_], name, prefixLength);
    prefixes_[setCount_][prefixLength] = '\0';
    std::memcpy(fileNames_[setCount_], name, std::strlen(name) + 1);
    ++setCount_;
}

// "CC.H.raw" of track `track`, in the case of the file given, and a NUL.
void KryoFluxLayout::putTrack(char* tail, int track) const {
    const int cylinder = track / 2;
    tail[0] = static_cast<char>('0' + cylinder / 10);
    tail[1] = static_cast<char>('0' + cylinder % 10);
    tail[2] = '.';
    tail[3] = static_cast<char>('0' + track % 2);
    tail[4] = '.';
    std::memcpy(tail + 5, extension_, 3);
    tail[8] = '\0';
}

bool KryoFluxLayout::trackFileName(int track, char* name, std::size_t room) const {
    std::size_t from = baseLength_;
    while (from > 0 && !isPathSeparator(path_[from - 1])) {
        --from;
    }
    const std::size_t prefix = baseLength_ - from;
    if (track < 0 || track / 2 > 99 || prefix + NAME_TAIL + 1 > room) {
        return false;
    }
    std::memcpy(name, path_ + from, prefix);
    putTrack(name + prefix, track);
    return true;
}

// Every track's name is tried: a set's files are the tracks 0 to 199 of its prefix.
void KryoFluxLayout::noteEveryFile() {
    for (int track = 0; track < TRACK_FILES; ++track) {
        if (!read_[track].known) {
            putTrack(path_ + baseLength_, track);
            if (!identityOfPath(path_, true, read_[track])) {
                read_[track] = {};
            }
        }
    }
}

bool KryoFluxLayout::holdsFile(const FileIdentity& named) const {
    return std::any_of(std::begin(read_), std::end(read_),
                       [&](const FileIdentity& file) { return file.isSameFileAs(named); });
}

bool KryoFluxLayout::hasLinkedFiles() const {
    return std::any_of(std::begin(read_), std::end(read_),
                       [](const FileIdentity& file) { return file.known && file.links > 1; });
}

bool KryoFluxLayout::isStream(const char* name) {
    const std::size_t nameLength = std::strlen(name);
    if (folderLength_ + 1 + nameLength + 1 > sizeof path_) {
        return false;
    }
    std::memcpy(path_ + folderLength_, name, nameLength + 1);
    if (!trackFile_.open(path_)) {
        return false;
    }
    std::uint8_t head[BLOCK_HEADER];
    int got = 0;
    const std::uint8_t* bytes = trackFile_.viewAt(0, head, BLOCK_HEADER, got);
    const bool stream = startsAsAStream(bytes, got, trackFile_.size());
    trackFile_.close();
    return stream;
}

int KryoFluxLayout::findSets(const char* path, char* firstFile, std::size_t room) {
    setCount_ = 0;
    const std::size_t pathLength = std::strlen(path);
    const bool separated = pathLength > 0 && isPathSeparator(path[pathLength - 1]);
    if (pathLength + 2 > sizeof path_) {
        return 0;
    }
    std::memcpy(path_, path, pathLength);
    folderLength_ = pathLength;
    if (!separated) {
        path_[folderLength_++] = '/';
    }
    if (!listFolder(path, visit, this) || setCount_ == 0) {
        return 0;
    }
    // Sorted in place by their bytes; the first is always there, and the first few are named.
    int order[MAX_SETS] = {};
    for (int s = 0; s < setCount_; ++s) {
        int at = s;
        for (; at > 0 && std::strcmp(prefixes_[s], prefixes_[order[at - 1]]) < 0; --at) {
            order[at] = order[at - 1];
        }
        order[at] = s;
    }
    char* name = names_;
    for (int s = 0; s < setCount_ && s < NAMED_SETS; ++s) {
        const std::size_t length = std::strlen(prefixes_[order[s]]);
        std::memcpy(name, prefixes_[order[s]], length + 1);
        name += length + 1;
    }
    const char* file = fileNames_[order[0]];
    const std::size_t fileLength = std::strlen(file);
    if (pathLength + 1 + fileLength + 1 > room) {
        return 0;
    }
    std::copy_n(path, pathLength, firstFile);
    std::size_t at = pathLength;
    if (!separated) {
        firstFile[at++] = '/';
    }
    std::memcpy(firstFile + at, file, fileLength + 1);
    return setCount_;
}

// A missing file is a track with no flux. A stream end with an error ends the flux there; a read
// that fails, or a file that ends inside a field, ends it with the field read unread: the blocks
// of a stream cannot be found again past a bad stretch.
void KryoFluxLayout::feed(ImageFile& /*file*/, int track, MfmDecoder& decoder, FluxTrack& into) {
    const int cylinder = track / 2;
    if (track < 0 || cylinder > 99) {
        into.setCause(StopCause::NoSuchTrack);
        return;
    }
    putTrack(path_ + baseLength_, track);
    if (!trackFile_.open(path_)) {
        const int error = trackFile_.openError().error;
        into.setCause(error == ENOENT ? StopCause::NoTrackFile : StopCause::ReadFailed,
                      error == ENOENT ? track : error);
        return;
    }
    read_[track] = trackFile_.identity();
    Stream stream{nullptr, nullptr, 0, false};
    std::int64_t position = 0;
    int needed = 1;
    bool ended = false;  // by its stream end or its end of file block
    for (;;) {
        int got = 0;
        const std::uint8_t* chunk =
            trackFile_.chunkAt(position, std::int64_t{1} << 30, got, needed);
        if (got == 0) {
            if (trackFile_.readError() != 0) {
                decoder.breakOff();
                into.setFileFault(StopCause::ReadFailed, trackFile_.readError());
            }
            break;
        }
        stream.at = chunk;
        stream.end = chunk + got;
        decoder.clock(stream);
        const auto taken = static_cast<int>(stream.at - chunk);
        position += taken;
        if (!stream.outOfBand) {
            if (taken == got) {
                needed = 1;
                continue;
            }
            // A flux the window holds only the start of, which the file ends inside when even
            // a window filled from there does not hold it.
            if (needed == 3) {
                break;
            }
            needed = 3;
            continue;
        }
        needed = 1;
        stream.outOfBand = false;
        std::uint8_t block[BLOCK_HEADER + 8];
        if (trackFile_.readAt(position, block, BLOCK_HEADER) < BLOCK_HEADER) {
            if (trackFile_.readError() != 0) {
                decoder.breakOff();
                into.setFileFault(StopCause::ReadFailed, trackFile_.readError());
            }
            break;
        }
        if (block[1] == END_OF_FILE) {
            ended = true;
            break;
        }
        const std::uint16_t size = readLe16(block + 2);
        if (block[1] == INDEX_BLOCK) {
            decoder.index();
        } else if (block[1] == STREAM_END && size >= 8 &&
                   trackFile_.readAt(position + BLOCK_HEADER, block + BLOCK_HEADER, 8) == 8) {
            ended = true;
            const std::uint32_t result = readLe32(block + BLOCK_HEADER + 4);
            if (result != 0) {
                into.setStreamError(static_cast<std::int32_t>(result));
                break;
            }
        }
        position += BLOCK_HEADER + size;
    }
    // A file cut short inside a field: the board's flux did not end there.
    if (!ended) {
        decoder.endsCutShort(StopCause::FluxStreamCutShort);
    }
    trackFile_.close();
}

// The files looked for, once noteEveryFile has run, and those read.
int KryoFluxLayout::trackCount() const {
    int count = std::min(TRACK_FILES, D88_TRACK_COUNT);
    while (count > 0 && !read_[count - 1].known) {
        --count;
    }
    return count;
}
