// A D88 file holds disk images back to back; each starts with a 688-byte header:
//
//   0x00  16      disk name, NUL-terminated when shorter
//   0x10  11      reserved, write-protect flag
//   0x1B  1       media type
//   0x1C  4       image size, from the first header byte to the image's end; the next image
//                 starts there
//   0x20  164 x 4 track table: offset of each track's first record from the image's start,
//                 0 for an absent track
//
// A track is a run of records, each a 16-byte header followed by the sector's data:
//
//   0x00  4       C, H, R, N: the sector ID
//   0x04  2       number of records in the track (every record repeats it)
//   0x06  1       density
//   0x07  1       deleted mark
//   0x08  1       status the dumping tool recorded: 0x00 a clean read, 0x10 deleted data,
//                 0xA0 ID CRC error, 0xB0 data CRC error, 0xE0 no address mark, 0xF0 no data
//   0x09  5       reserved
//   0x0E  2       number of data bytes after this header
//
// All fields are little-endian.
#include "image/d88_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "image/open_path.h"

namespace {

// Beyond 23 a sector's size no longer fits a signed 32-bit count.
constexpr int LARGEST_RUN_SIZE_CODE = 23;

// A record holds each ID in a byte; a run that steps past 255 finds nothing there and stops.
SectorAddress addressOf(int track, int c, int h, int r, int n) {
    return {track,
            {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h),
             static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(n)}};
}

}  // namespace

D88Reader::D88Reader()
    : file_(nullptr),
      imageCount_(0),
      firstSector_(1),
      lastSector_(16),
      imageOffsets_{},
      imageSize_(0),
      imageBase_(-1),
      trackOffsets_{},
      mediaType_(-1),
      name_{},
      container_(Container::D88),
      refusal_{},
      openError_{},
      windowStart_(0),
      windowLength_(0),
      streamPosition_(-1) {}

D88Reader::~D88Reader() {
    open(nullptr);
}

bool D88Reader::open(const char* path) {
    if (file_ != nullptr) {
        // Ignored: nothing was written to a read-only stream, so a failing close loses nothing.
        static_cast<void>(std::fclose(file_));
        file_ = nullptr;
    }
    imageCount_ = 0;
    clearSelection();
    container_ = Container::D88;
    refusal_ = {};
    openError_ = {};
    windowLength_ = 0;
    streamPosition_ = -1;
    if (path == nullptr) {
        return true;
    }
    errno = 0;
    file_ = openForReading(path);
    if (file_ == nullptr) {
        return failOpen(OpenStage::Open, errno);
    }
    // The window is the buffer; a stream buffer too would only copy every byte twice. If the
    // stream keeps it, reads are just as correct.
    static_cast<void>(std::setvbuf(file_, nullptr, _IONBF, 0));
    // What the first seek and read meet tells a pipe, which cannot be positioned, and a
    // directory, which cannot be read, from a disk image; a disk image costs no call more.
    if (std::fseek(file_, 0, SEEK_SET) != 0 && !spoolToTemporaryFile()) {
        return false;
    }
    streamPosition_ = 0;
    errno = 0;
    if (!fillWindow(0) && std::ferror(file_) != 0) {
        return failOpen(OpenStage::Open, errno);
    }
    std::uint8_t head[D88_HEADER_SIZE];
    const int length = readAt(0, head, D88_HEADER_SIZE);
    container_ = identify(head, length);
    switch (container_) {
        case Container::D88:
            scanImages();
            break;
        case Container::Headerless:
            flat_.storeEveryTrack(0);
            break;
        case Container::Fdi:
            openFdi(head);
            break;
        case Container::Dim:
            openDim(head);
            break;
        case Container::NfdR0:
            break;
        case Container::NfdR1:
            refusal_.kind = RefusalKind::NfdR1;
            break;
    }
    // Every other container holds the one disk, unless it is not one this reader reads.
    if (container_ != Container::D88 && refusal_.kind == RefusalKind::None) {
        imageOffsets_[0] = 0;
        imageCount_ = 1;
    }
    return true;
}

bool D88Reader::failOpen(OpenStage stage, int error) {
    if (file_ != nullptr) {
        // Ignored: the stream was only read, and the open has failed already.
        static_cast<void>(std::fclose(file_));
        file_ = nullptr;
    }
    openError_ = {stage, error};
    return false;
}

// Through the window, which holds nothing yet that a read could want.
bool D88Reader::spoolToTemporaryFile() {
    errno = 0;
    std::FILE* spool = std::tmpfile();
    if (spool == nullptr) {
        return failOpen(OpenStage::Spool, errno);
    }
    static_cast<void>(std::setvbuf(spool, nullptr, _IONBF, 0));
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(window_, 1, sizeof window_, file_);
        if (got == 0) {
            break;
        }
        if (std::fwrite(window_, 1, got, spool) != got) {
            const int error = errno;
            static_cast<void>(std::fclose(spool));
            return failOpen(OpenStage::Spool, error);
        }
    }
    const bool readFailed = std::ferror(file_) != 0;
    const int readError = errno;
    // Ignored: the pipe was only read.
    static_cast<void>(std::fclose(file_));
    file_ = spool;
    if (readFailed) {
        return failOpen(OpenStage::Spool, readError);
    }
    errno = 0;
    if (std::fseek(file_, 0, SEEK_SET) != 0) {
        return failOpen(OpenStage::Spool, errno);
    }
    return true;
}

void D88Reader::scanImages() {
    std::int64_t position = 0;
    std::uint8_t header[D88_HEADER_SIZE];
    while (imageCount_ < D88_MAX_IMAGES) {
        if (readAt(position, header, D88_HEADER_SIZE) < D88_HEADER_SIZE) {
            break;
        }
        imageOffsets_[imageCount_++] = static_cast<std::int32_t>(position);
        // A size of 0 finds the same image again, up to the limit of 64.
        position += static_cast<std::int32_t>(readLe32(header + D88_IMAGE_SIZE_OFFSET));
        if (position < 0 || position > std::numeric_limits<std::int32_t>::max()) {
            break;
        }
    }
}

std::int32_t D88Reader::imageOffset(int index) const {
    return index >= 0 && index < imageCount_ ? imageOffsets_[index] : -1;
}

bool D88Reader::selectDisk(int index) {
    if (file_ == nullptr) {
        return false;
    }
    clearSelection();
    if (index < 0 || index >= imageCount_) {
        return false;
    }
    if (container_ != Container::D88) {
        if (container_ == Container::NfdR0) {
            loadNfdTable();
        }
        mediaType_ = DISK_MEDIA_TYPE;
        imageBase_ = 0;
        return true;
    }
    std::uint8_t header[D88_HEADER_SIZE];
    if (readAt(imageOffsets_[index], header, D88_HEADER_SIZE) < D88_HEADER_SIZE) {
        return false;
    }
    const std::uint8_t* entry = header + D88_TRACK_TABLE_OFFSET;
    for (std::int32_t& offset : trackOffsets_) {
        offset = static_cast<std::int32_t>(readLe32(entry));
        entry += 4;
    }
    mediaType_ = header[D88_MEDIA_TYPE_OFFSET];
    imageSize_ = static_cast<std::int32_t>(readLe32(header + D88_IMAGE_SIZE_OFFSET));
    imageBase_ = imageOffsets_[index];
    for (int i = 0; i < D88_NAME_SIZE && header[i] != 0; ++i) {
        name_[i] = static_cast<char>(header[i]);
    }
    return true;
}

void D88Reader::setSectorRange(int first, int last) {
    firstSector_ = first;
    lastSector_ = last;
}

// The track table is left as it is: with an image size of 0 no entry passes the track lookup.
void D88Reader::clearSelection() {
    imageBase_ = -1;
    mediaType_ = -1;
    imageSize_ = 0;
    std::memset(name_, 0, sizeof name_);
}

SectorPlace D88Reader::locate(int track, const WantedId& id) {
    if (file_ == nullptr || mediaType_ < 0) {
        return missingSector(StopCause::NoSuchTrack);
    }
    switch (container_) {
        case Container::D88:
            return walkD88Track(track, id);
        case Container::NfdR0:
            return nfd_.locate(track, id);
        default:
            return flat_.locate(track, id);
    }
}

SectorPlace D88Reader::d88Track(int track) const {
    if (track < 0 || track >= D88_TRACK_COUNT || trackOffsets_[track] <= 0) {
        return missingSector(StopCause::NoSuchTrack);
    }
    // An offset equal to the image size is accepted.
    if (trackOffsets_[track] > imageSize_) {
        return missingSector(StopCause::TrackPastImageEnd, imageSize_);
    }
    return {StopCause::None, 0, std::int64_t{imageBase_} + trackOffsets_[track], 0, 0, true};
}

SectorPlace D88Reader::walkD88Track(int track, const WantedId& id) {
    const SectorPlace start = d88Track(track);
    if (start.missing != StopCause::None) {
        return start;
    }
    std::int64_t position = start.position;
    for (std::int64_t i = 0;; ++i) {
        std::uint8_t room[D88_RECORD_HEADER_SIZE];
        const std::uint8_t* record = bytesAt(position, room, D88_RECORD_HEADER_SIZE);
        if (record == nullptr) {
            return missingSector(StopCause::FileEndsInTrack);
        }
        position += D88_RECORD_HEADER_SIZE;
        const int count = readLe16(record + D88_RECORD_COUNT_OFFSET);
        const int size = readLe16(record + D88_RECORD_DATA_SIZE_OFFSET);
        if (count == 0) {
            return missingSector(StopCause::NoSuchSector);
        }
        if (id.is(record)) {
            return {StopCause::None, 0, position, size, record[D88_RECORD_STATUS_OFFSET], true};
        }
        position += size;
        if (i == count - 1) {
            return missingSector(StopCause::NoSuchSector);
        }
    }
}

D88Reader::SectorRead D88Reader::findSector(int track, const WantedId& id, std::uint8_t* dest,
                                            int maxBytes) {
    const SectorPlace place = locate(track, id);
    if (place.missing != StopCause::None) {
        return {0, 0, place.missing, place.missingValue};
    }
    const int asked = std::max(maxBytes, 0);
    const int wanted = std::min(place.size, asked);
    const int copied = place.position < 0 ? 0 : readAt(place.position, dest, wanted);
    SectorRead read{copied, place.status, StopCause::None, 0};
    // Only a sector that gave less than was asked needs a cause.
    if (copied < asked) {
        if (place.position >= 0 && place.size < asked) {
            read.why = StopCause::ShortSector;
            read.whyValue = place.size;
        } else {
            read.why = copied == 0 && !place.idFromFile ? StopCause::FileEndsInTrack
                                                        : StopCause::FileEndsInSector;
        }
    }
    return read;
}

int D88Reader::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxBytes) {
    return findSector(track, {c, h, r, n}, dest, maxBytes).copied;
}

int D88Reader::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest,
                           int totalBytes) {
    return readRun(track, c, h, r, n, dest, totalBytes, nullptr);
}

int D88Reader::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest,
                           int totalBytes, RunTrace& trace) {
    return readRun(track, c, h, r, n, dest, totalBytes, &trace);
}

int D88Reader::readRun(int track, int c, int h, int r, int n, std::uint8_t* dest, int totalBytes,
                       RunTrace* trace) {
    if (trace != nullptr) {
        trace->stoppedAt = addressOf(track, c, h, r, n);
        trace->why = StopCause::None;
        trace->whyValue = 0;
        trace->flawCount = 0;
    }
    if (n < 0 || n > LARGEST_RUN_SIZE_CODE) {
        if (trace != nullptr && totalBytes > 0) {
            trace->why = StopCause::NoSuchSector;
        }
        return 0;
    }
    int chunk = 128 << n;
    int done = 0;
    while (done < totalBytes) {
        chunk = std::min(chunk, totalBytes - done);
        const SectorRead read = findSector(track, {c, h, r, n}, dest + done, chunk);
        if (read.copied < chunk) {
            if (trace != nullptr) {
                trace->stoppedAt = addressOf(track, c, h, r, n);
                trace->why = read.why;
                trace->whyValue = read.whyValue;
            }
            break;
        }
        if (trace != nullptr && isErrorStatus(read.status)) {
            if (trace->flawCount < trace->flawRoom) {
                trace->flaws[trace->flawCount] = {addressOf(track, c, h, r, n), done, chunk,
                                                  read.status};
            }
            ++trace->flawCount;
        }
        done += chunk;
        // The track index steps on its own; C and H follow a double-sided disk.
        if (r == lastSector_) {
            ++track;
            if (h == 0) {
                h = 1;
            } else {
                h = 0;
                ++c;
            }
            r = firstSector_;
        } else {
            ++r;
        }
    }
    return done;
}

int D88Reader::readSectorIds(int track, std::uint8_t* dest, int destBytes) {
    if (file_ == nullptr || mediaType_ < 0) {
        return 0;
    }
    if (container_ == Container::D88) {
        return listD88Ids(track, dest, destBytes);
    }
    int written = 0;
    for (int i = 0; destBytes - written >= 4; ++i) {
        SectorId id{};
        SectorPlace place{};
        const bool there = container_ == Container::NfdR0 ? nfd_.sectorAt(track, i, id, place)
                                                          : flat_.sectorAt(track, i, id, place);
        // A sector the layout only implies is there as far as the file holds its data.
        std::uint8_t probe = 0;
        if (!there || (!place.idFromFile && readAt(place.position, &probe, 1) < 1)) {
            break;
        }
        const std::uint8_t bytes[4] = {id.c, id.h, id.r, id.n};
        std::memcpy(dest + written, bytes, sizeof bytes);
        written += 4;
    }
    return written;
}

int D88Reader::listD88Ids(int track, std::uint8_t* dest, int destBytes) {
    const SectorPlace start = d88Track(track);
    if (start.missing != StopCause::None) {
        return 0;
    }
    std::int64_t position = start.position;
    int written = 0;
    // Unlike readSector, a count of 0 does not end the listing: the track's end does.
    for (std::int64_t i = 0; destBytes - written >= 4; ++i) {
        std::uint8_t record[D88_RECORD_HEADER_SIZE];
        if (readAt(position, record, D88_RECORD_HEADER_SIZE) < D88_RECORD_HEADER_SIZE) {
            break;
        }
        std::memcpy(dest + written, record, 4);
        written += 4;
        position += D88_RECORD_HEADER_SIZE + readLe16(record + D88_RECORD_DATA_SIZE_OFFSET);
        if (i == readLe16(record + D88_RECORD_COUNT_OFFSET) - 1) {
            break;
        }
    }
    return written;
}

// Most record headers lie inside the window; only one that does not is copied.
const std::uint8_t* D88Reader::bytesAt(std::int64_t position, std::uint8_t* room, int count) {
    if (position >= windowStart_ && position + count <= windowStart_ + windowLength_) {
        return window_ + (position - windowStart_);
    }
    return readAt(position, room, count) == count ? room : nullptr;
}

int D88Reader::readAt(std::int64_t position, std::uint8_t* dest, int count) {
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

bool D88Reader::fillWindow(std::int64_t position) {
    windowLength_ = 0;
    if (file_ == nullptr || position < 0 || position > std::numeric_limits<long>::max()) {
        return false;
    }
    // After a read that ended the window in full the stream already stands at its end.
    if (position != streamPosition_ &&
        std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0) {
        streamPosition_ = -1;
        return false;
    }
    const std::size_t got = std::fread(window_, 1, sizeof window_, file_);
    windowStart_ = position;
    windowLength_ = static_cast<std::int32_t>(got);
    // A short read leaves the end-of-file or error flag set; the next fill seeks again.
    streamPosition_ = got == sizeof window_ ? position + WINDOW_SIZE : -1;
    return got > 0;
}

// The window keeps what it holds; only the stream moves, to the end, where a read may go on.
std::int64_t D88Reader::fileSize() {
    streamPosition_ = -1;
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        return -1;
    }
    streamPosition_ = std::ftell(file_);
    return streamPosition_;
}
