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
#include "image/d88_layout.h"

#include "image/flux/decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

bool D88Layout::select(ImageFile& file, std::int64_t base, ImageHeader& header) {
    imageSize_ = 0;
    const std::uint8_t* bytes = file.bytesAt(base, D88_HEADER_SIZE);
    if (bytes == nullptr) {
        return false;
    }
    // The table ends where the first track starts: an older image of 160 entries has its first
    // record where a table of 164 would hold entries 160 to 163. An entry that points inside the
    // table, up to its own end, is no track's; none after it can point below the table's end.
    // The least offset above 0, less 1, found without a branch: the usual table costs little more
    // to check than to read.
    std::uint32_t least = ~std::uint32_t{0};
    const std::uint8_t* entry = bytes + D88_TRACK_TABLE_OFFSET;
    for (std::int32_t& offset : trackOffsets_) {
        const std::uint32_t value = readLe32(entry);
        offset = static_cast<std::int32_t>(value);
        least = std::min(least, value - 1);
        entry += 4;
    }
    const bool inside = least < D88_HEADER_SIZE - 1;
    std::int32_t tableEnd = D88_HEADER_SIZE;
    for (int track = 0; track < D88_TRACK_COUNT && inside; ++track) {
        const int place = D88_TRACK_TABLE_OFFSET + 4 * track;
        const std::int32_t offset = place < tableEnd ? trackOffsets_[track] : 0;
        trackOffsets_[track] = offset >= place + 4 ? offset : 0;
        tableEnd = std::min(tableEnd, offset >= place + 4 ? offset : tableEnd);
    }
    endsKnown_ = false;
    walkedTrack_ = -1;
    imageSize_ = static_cast<std::int32_t>(readLe32(bytes + D88_IMAGE_SIZE_OFFSET));
    base_ = base;
    header.mediaType = bytes[D88_MEDIA_TYPE_OFFSET];
    header.writeProtect = bytes[D88_WRITE_PROTECT_OFFSET];
    std::memset(header.name, 0, sizeof header.name);
    for (int i = 0; i < D88_NAME_SIZE && bytes[i] != 0; ++i) {
        header.name[i] = static_cast<char>(bytes[i]);
    }
    header.refusal = check(file.size());
    return true;
}

// A file whose size cannot be told is not refused: its tracks may well be there.
Refusal D88Layout::check(std::int64_t fileSize) const {
    Refusal refusal{};
    if (fileSize < 0) {
        return refusal;
    }
    refusal.fileSize = fileSize;
    if (imageSize_ < D88_HEADER_SIZE) {
        refusal.kind = RefusalKind::D88SizeField;
        refusal.sizeField = static_cast<std::uint32_t>(imageSize_);
        return refusal;
    }
    for (const std::int32_t offset : trackOffsets_) {
        if (offset > 0 && base_ + offset < fileSize) {
            return refusal;
        }
    }
    refusal.kind = RefusalKind::D88NoTrack;
    return refusal;
}

SectorPlace D88Layout::trackStart(int track) const {
    if (track < 0 || track >= D88_TRACK_COUNT || trackOffsets_[track] <= 0) {
        return missingSector(StopCause::NoSuchTrack);
    }
    // An offset equal to the image size is accepted.
    if (trackOffsets_[track] > imageSize_) {
        return missingSector(StopCause::TrackPastImageEnd, imageSize_);
    }
    return {StopCause::None, 0, base_ + trackOffsets_[track], 0, 0, true, false, 0, nullptr, {}};
}

inline const std::uint8_t* D88Layout::step(ImageFile& file, TrackCursor& cursor) {
    const std::uint8_t* header = file.bytesAt(cursor.position, D88_RECORD_HEADER_SIZE);
    if (header != nullptr) {
        cursor.position += D88_RECORD_HEADER_SIZE + readLe16(header + D88_RECORD_DATA_SIZE_OFFSET);
        cursor.done = cursor.index == readLe16(header + D88_RECORD_COUNT_OFFSET) - 1;
        ++cursor.index;
    }
    return header;
}

// Over the records of a track from `start`, as a walk to a sector goes, until `visit(header,
// data, size)` takes one: that record's place, or why the walk ended. It ends at a record of
// count 0, after the record its count makes the last, or where the file stops giving headers.
template <typename Visit>
SectorPlace D88Layout::walkRecords(ImageFile& file, std::int64_t start, Visit visit) {
    TrackCursor cursor{start, 0, false, 0};
    while (const std::uint8_t* header = step(file, cursor)) {
        if (readLe16(header + D88_RECORD_COUNT_OFFSET) == 0) {
            return missingSector(StopCause::NoSuchSector);
        }
        const int size = readLe16(header + D88_RECORD_DATA_SIZE_OFFSET);
        if (visit(header, cursor.position - size, size)) {
            return {StopCause::None,
                    0,
                    cursor.position - size,
                    size,
                    header[D88_RECORD_STATUS_OFFSET],
                    true,
                    header[D88_RECORD_DELETED_OFFSET] != 0,
                    header[D88_RECORD_DENSITY_OFFSET],
                    nullptr,
                    {}};
        }
        if (cursor.done) {
            return missingSector(StopCause::NoSuchSector);
        }
    }
    return file.readError() != 0 ? missingSector(StopCause::ReadFailed, file.readError())
                                 : missingSector(StopCause::FileEndsInTrack);
}

SectorPlace D88Layout::walkTo(ImageFile& file, std::int64_t start, const WantedId& id) {
    // Compared as four bytes at once; an ID past 255 matches no record.
    const std::uint8_t wanted[4] = {
        static_cast<std::uint8_t>(id.c), static_cast<std::uint8_t>(id.h),
        static_cast<std::uint8_t>(id.r), static_cast<std::uint8_t>(id.n)};
    const bool matchable = id.is(wanted);
    return walkRecords(file, start, [&](const std::uint8_t* header, std::int64_t, int) {
        return matchable && std::memcmp(header, wanted, sizeof wanted) == 0;
    });
}

bool D88Layout::walk(ImageFile& file, int track, std::int64_t start) {
    walkedTrack_ = track;
    walkedAll_ = false;
    walkedCount_ = 0;
    // IDs in rising order, as most tracks list them, are each recorded once.
    bool rising = true;
    std::uint32_t previous = 0;
    bool tooMany = false;
    const SectorPlace end =
        walkRecords(file, start, [&](const std::uint8_t* header, std::int64_t data, int size) {
            if (walkedCount_ == WALK_ROOM) {
                tooMany = true;
                return true;
            }
            Walked& record = walked_[walkedCount_++];
            record.key = readLe32(header);
            rising = rising && (walkedCount_ == 1 || record.key > previous);
            previous = record.key;
            record.status = header[D88_RECORD_STATUS_OFFSET];
            record.deleted = header[D88_RECORD_DELETED_OFFSET] != 0;
            record.density = header[D88_RECORD_DENSITY_OFFSET];
            record.copies = 1;
            record.size = size;
            record.data = data;
            return false;
        });
    if (tooMany) {
        return false;
    }
    walkEnd_ = end;
    walkedAll_ = true;
    if (!rising) {
        countUnlikeCopies(file);
    }
    return true;
}

// The records' R bytes tell most tracks of interleaved sectors, without a compare of IDs.
void D88Layout::countUnlikeCopies(ImageFile& file) {
    std::uint64_t seen[4] = {};
    bool again = false;
    for (int i = 0; i < walkedCount_; ++i) {
        const auto r = static_cast<int>(walked_[i].key >> 16 & 0xFF);
        again = again || (seen[r >> 6] >> (r & 63) & 1) != 0;
        seen[r >> 6] |= std::uint64_t{1} << (r & 63);
    }
    for (int i = 0; i < walkedCount_ && again; ++i) {
        Walked& first = walked_[i];
        bool earlier = false;
        for (int j = 0; j < i && !earlier; ++j) {
            earlier = walked_[j].key == first.key;
        }
        if (earlier || isErrorStatus(first.status)) {
            continue;
        }
        int copies = 1;
        bool unlike = false;
        for (int j = i + 1; j < walkedCount_; ++j) {
            const Walked& copy = walked_[j];
            if (copy.key == first.key && !isErrorStatus(copy.status)) {
                ++copies;
                unlike = unlike || copy.size != first.size ||
                         !file.sameBytes(first.data, copy.data, first.size);
            }
        }
        first.copies = static_cast<std::uint8_t>(unlike ? std::min(copies, 255) : 1);
    }
}

SectorPlace D88Layout::placeOf(const Walked& record) const {
    SectorPlace place{StopCause::None, 0,    record.data,    record.size,
                      record.status,   true, record.deleted, record.density,
                      nullptr,         {}};
    if (record.copies > 1) {
        // A flawed read, as the merge weighs it, of the first record's bytes.
        place.status = D88_STATUS_DATA_CRC_ERROR;
        place.flux = {
            static_cast<std::uint8_t>(FluxVerdict::RecordedUnlike), record.copies, 0, 0, 0, 0};
    }
    return place;
}

SectorPlace D88Layout::locate(ImageFile& file, int track, const WantedId& id) {
    const SectorPlace start = trackStart(track);
    if (start.missing != StopCause::None) {
        return start;
    }
    if (walkedTrack_ != track) {
        static_cast<void>(walk(file, track, start.position));
    }
    // An ID past 255 matches no record.
    const std::uint8_t wanted[4] = {
        static_cast<std::uint8_t>(id.c), static_cast<std::uint8_t>(id.h),
        static_cast<std::uint8_t>(id.r), static_cast<std::uint8_t>(id.n)};
    const std::uint32_t key = readLe32(wanted);
    for (int i = 0; i < walkedCount_ && walkedAll_ && id.is(wanted); ++i) {
        if (walked_[i].key == key) {
            return placeOf(walked_[i]);
        }
    }
    // A read that failed is tried again, as a walk of its own tries it.
    if (!walkedAll_ || walkEnd_.missing == StopCause::ReadFailed) {
        walkedTrack_ = walkedAll_ ? -1 : walkedTrack_;
        return walkTo(file, start.position, id);
    }
    return walkEnd_;
}

// A track lists what a walk to a sector can find: its listing ends where a walk ends, at a
// record of count 0 too, and never runs on into another track or past the image.
bool D88Layout::nextSector(ImageFile& file, int track, TrackCursor& cursor, SectorId& id) {
    if (cursor.index == 0) {
        const SectorPlace start = trackStart(track);
        if (start.missing != StopCause::None) {
            return false;
        }
        cursor.position = start.position;
        cursor.end = trackEnd(track);
    }
    if (cursor.done || cursor.position + D88_RECORD_HEADER_SIZE > cursor.end) {
        return false;
    }
    const std::uint8_t* header = step(file, cursor);
    if (header == nullptr || readLe16(header + D88_RECORD_COUNT_OFFSET) == 0) {
        cursor.done = true;
        return false;
    }
    id = {header[0], header[1], header[2], header[3]};
    return true;
}

// A track at the image's end, which a walk accepts, is listed as far as the file goes.
std::int64_t D88Layout::trackEnd(int track) {
    if (!endsKnown_) {
        // The tracks by where they start, each ending where the next one after it starts.
        int order[D88_TRACK_COUNT];
        int count = 0;
        for (int t = 0; t < D88_TRACK_COUNT; ++t) {
            if (trackOffsets_[t] > 0) {
                order[count++] = t;
            }
        }
        std::sort(order, order + count,
                  [this](int a, int b) { return trackOffsets_[a] < trackOffsets_[b]; });
        for (int i = count - 1, next = -1; i >= 0; --i) {
            const int t = order[i];
            if (next >= 0 && trackOffsets_[order[next]] == trackOffsets_[t]) {
                nextStart_[t] = nextStart_[order[next]];
                continue;
            }
            nextStart_[t] = next >= 0 ? trackOffsets_[order[next]] : -1;
            next = i;
        }
        endsKnown_ = true;
    }
    const std::int64_t start = base_ + trackOffsets_[track];
    const std::int64_t imageEnd = base_ + imageSize_ > start ? base_ + imageSize_ : INT64_MAX;
    return nextStart_[track] >= 0 ? std::min(imageEnd, base_ + nextStart_[track]) : imageEnd;
}

int D88Layout::trackCount() const {
    int count = D88_TRACK_COUNT;
    while (count > 0 && trackOffsets_[count - 1] <= 0) {
        --count;
    }
    return count;
}

namespace {

constexpr std::uint8_t DELETED_FLAG = 0x10;

}  // namespace

void writeD88Record(std::uint8_t* at, const D88RecordFields& fields, const std::uint8_t* data) {
    std::memset(at, 0, D88_RECORD_HEADER_SIZE);
    at[0] = fields.id.c;
    at[1] = fields.id.h;
    at[2] = fields.id.r;
    at[3] = fields.id.n;
    putLe16(at + D88_RECORD_COUNT_OFFSET, static_cast<std::uint32_t>(fields.count));
    at[D88_RECORD_DENSITY_OFFSET] = fields.density;
    at[D88_RECORD_DELETED_OFFSET] = fields.deleted ? DELETED_FLAG : 0;
    at[D88_RECORD_STATUS_OFFSET] = fields.status;
    putLe16(at + D88_RECORD_DATA_SIZE_OFFSET, static_cast<std::uint32_t>(fields.size));
    if (fields.size > 0) {
        std::memcpy(at + D88_RECORD_HEADER_SIZE, data, static_cast<std::size_t>(fields.size));
    }
}

void writeD88Header(std::uint8_t* image, const char* name, std::uint8_t writeProtect,
                    std::uint8_t mediaType, std::uint32_t size) {
    for (int i = 0; i < D88_NAME_SIZE && name[i] != '\0'; ++i) {
        image[i] = static_cast<std::uint8_t>(name[i]);
    }
    image[D88_WRITE_PROTECT_OFFSET] = writeProtect;
    image[D88_MEDIA_TYPE_OFFSET] = mediaType;
    putLe32(image + D88_IMAGE_SIZE_OFFSET, size);
}
