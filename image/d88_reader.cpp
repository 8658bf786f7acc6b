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
#include <cstring>
#include <limits>

#include "image/open_path.h"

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
    windowLength_ = 0;
    streamPosition_ = -1;
    if (path == nullptr) {
        return true;
    }
    file_ = openForReading(path);
    if (file_ == nullptr) {
        return false;
    }
    // The window is the buffer; a stream buffer too would only copy every byte twice. If the
    // stream keeps it, reads are just as correct.
    static_cast<void>(std::setvbuf(file_, nullptr, _IONBF, 0));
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
    return true;
}

bool D88Reader::selectDisk(int index) {
    if (file_ == nullptr) {
        return false;
    }
    clearSelection();
    if (index < 0 || index >= imageCount_) {
        return false;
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

std::optional<std::int64_t> D88Reader::trackStart(int track) const {
    if (file_ == nullptr || track < 0 || track >= D88_TRACK_COUNT) {
        return std::nullopt;
    }
    // An offset equal to the image size is accepted; a negative one lies outside the image.
    const std::int32_t offset = trackOffsets_[track];
    if (offset <= 0 || offset > imageSize_) {
        return std::nullopt;
    }
    return std::int64_t{imageBase_} + offset;
}

int D88Reader::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxBytes) {
    std::uint8_t status = 0;
    return findSector(track, c, h, r, n, dest, maxBytes, status);
}

int D88Reader::findSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxBytes,
                          std::uint8_t& status) {
    const std::optional<std::int64_t> start = trackStart(track);
    if (!start) {
        return 0;
    }
    std::int64_t position = *start;
    for (std::int64_t i = 0;; ++i) {
        std::uint8_t record[D88_RECORD_HEADER_SIZE];
        if (readAt(position, record, D88_RECORD_HEADER_SIZE) < D88_RECORD_HEADER_SIZE) {
            return 0;
        }
        position += D88_RECORD_HEADER_SIZE;
        const int count = readLe16(record + D88_RECORD_COUNT_OFFSET);
        const int size = readLe16(record + D88_RECORD_DATA_SIZE_OFFSET);
        if (count == 0) {
            return 0;
        }
        if (record[0] == c && record[1] == h && record[2] == r && record[3] == n) {
            status = record[D88_RECORD_STATUS_OFFSET];
            return readAt(position, dest, std::min(size, std::max(maxBytes, 0)));
        }
        position += size;
        if (i == count - 1) {
            return 0;
        }
    }
}

int D88Reader::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest,
                           int totalBytes) {
    return readRun(track, c, h, r, n, dest, totalBytes, nullptr);
}

int D88Reader::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest,
                           int totalBytes, RunTrace& trace) {
    return readRun(track, c, h, r, n, dest, totalBytes, &trace);
}

namespace {

// A record holds each ID in a byte; a run that steps past 255 finds nothing there and stops.
SectorAddress addressOf(int track, int c, int h, int r, int n) {
    return {track,
            {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h),
             static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(n)}};
}

}  // namespace

int D88Reader::readRun(int track, int c, int h, int r, int n, std::uint8_t* dest, int totalBytes,
                       RunTrace* trace) {
    if (trace != nullptr) {
        trace->stoppedAt = addressOf(track, c, h, r, n);
        trace->flawCount = 0;
    }
    // Beyond 23 a sector's size no longer fits a signed 32-bit count.
    if (n < 0 || n > 23) {
        return 0;
    }
    int chunk = 128 << n;
    int done = 0;
    while (done < totalBytes) {
        chunk = std::min(chunk, totalBytes - done);
        std::uint8_t status = 0;
        if (findSector(track, c, h, r, n, dest + done, chunk, status) < chunk) {
            if (trace != nullptr) {
                trace->stoppedAt = addressOf(track, c, h, r, n);
            }
            break;
        }
        if (trace != nullptr && isErrorStatus(status)) {
            if (trace->flawCount < trace->flawRoom) {
                trace->flaws[trace->flawCount] = {addressOf(track, c, h, r, n), done, chunk,
                                                  status};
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
    const std::optional<std::int64_t> start = trackStart(track);
    if (!start) {
        return 0;
    }
    std::int64_t position = *start;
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
