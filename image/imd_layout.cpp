/*
 * Reads an ImageDisk file as one disk image, and writes one from a D88 image in memory. load()
 * must come first: it walks the file once, checks its records and keeps the offset of each track's
 * record. locate() and nextSector() then go through readRecord(), which holds one track's header
 * and ID maps in record_, so repeated calls about a track read them once. Sector data stays in the
 * file, except a compressed sector's, which locate() spreads into expanded_. writeImdImage() works
 * without a layout and takes each data record's type from imdTypeOf().
 */
#include "image/imd_layout.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "image/flat_layout.h"
#include "image/flux/decoder.h"

namespace {

// The refusal of the record at `at` for `fault`, of `value`.
bool refuse(Refusal& refusal, RefusalKind kind, std::int64_t at, ImdFault fault, int value) {
    // True lets load() return this call directly: its false is kept for a failed read, and a
    // refused file is told by `refusal` alone.
    refusal.kind = kind;
    refusal.dataStart = at;
    refusal.imdFault = fault;
    refusal.imdValue = value;
    return true;
}

}  // namespace

// Copies one map of `count` bytes out of the file. An empty map asks the file for nothing and
// moves zero bytes of `into` onto itself, so a track of no sectors succeeds.
bool ImdLayout::readMap(ImageFile& file, std::int64_t at, int count, std::uint8_t* into) {
    const std::uint8_t* bytes = count > 0 ? file.bytesAt(at, count) : into;
    if (bytes == nullptr) {
        return false;
    }
    std::memmove(into, bytes, static_cast<std::size_t>(count));
    return true;
}

// The comment may be of any length: it is looked through a window at a time for its end.
bool ImdLayout::load(ImageFile& file, Refusal& refusal) {
    std::fill(std::begin(tracks_), std::end(tracks_), -1);
    trackCount_ = 0;
    // A record held from a file loaded before must not answer for a track of this one.
    recordTrack_ = -1;
    const std::int64_t size = file.size();
    std::int64_t at = 0;
    for (;;) {
        int got = 0;
        const std::uint8_t* chunk = file.chunkAt(at, ImageFile::LARGEST_CHUNK, got);
        if (got == 0) {
            if (file.readError() != 0) {
                return false;
            }
            return refuse(refusal, RefusalKind::ImdHeader, 0, ImdFault::None, 0);
        }
        // A loop, not memchr: a run without an ImageDisk dump binds no more of the C library.
        int end = 0;
        while (end < got && chunk[end] != IMD_COMMENT_END) {
            ++end;
        }
        // Steps past the end byte, or past the whole chunk when it is not there: with 0x1A at
        // index 40, `at` grows by 41 and stands on the first track record.
        at += end < got ? end + 1 : got;
        if (end < got) {
            break;
        }
    }
    while (size < 0 || at < size) {
        const std::int64_t start = at;
        const std::uint8_t* header = file.bytesAt(at, IMD_TRACK_HEADER_SIZE);
        if (header == nullptr) {
            if (file.readError() != 0) {
                return false;
            }
            // With no size known, the end shows only as a read that gives nothing and no error.
            // One to four bytes left over are a header cut short, and are refused.
            if (size < 0 && file.bytesAt(at, 1) == nullptr && file.readError() == 0) {
                break;
            }
            return refuse(refusal, RefusalKind::ImdTrack, start, ImdFault::CutOff, 0);
        }
        const std::uint8_t mode = header[0];
        const std::uint8_t cylinder = header[1];
        const std::uint8_t head = header[2];
        const int count = header[3];
        const int sizeCode = header[4];
        if (mode > IMD_LAST_MODE) {
            return refuse(refusal, RefusalKind::ImdTrack, start, ImdFault::Mode, mode);
        }
        // With the two map flags masked off, 0 or 1 must be left: 0xC1 is head 1 with both maps,
        // 0x02 is refused.
        if ((head & ~(IMD_CYLINDER_MAP | IMD_HEAD_MAP)) > 1) {
            return refuse(refusal, RefusalKind::ImdTrack, start, ImdFault::Head, head);
        }
        if (sizeCode > IMD_LARGEST_SIZE_CODE) {
            return refuse(refusal, RefusalKind::ImdTrack, start, ImdFault::SizeCode, sizeCode);
        }
        const int maps =
            1 + ((head & IMD_CYLINDER_MAP) != 0 ? 1 : 0) + ((head & IMD_HEAD_MAP) != 0 ? 1 : 0);
        // The R map is there without a flag, the other two by theirs. With head 0xC0 and 16
        // sectors, `at` moves 5 + 3 * 16 = 53 bytes, to the first data record.
        at += IMD_TRACK_HEADER_SIZE + std::int64_t{maps} * count;
        // Each data record takes a byte at least.
        if (size >= 0 && at + count > size) {
            return refuse(refusal, RefusalKind::ImdTrack, start, ImdFault::Sectors, count);
        }
        for (int s = 0; s < count; ++s) {
            const std::uint8_t* type = size < 0 || at < size ? file.bytesAt(at, 1) : nullptr;
            if (type == nullptr) {
                if (file.readError() != 0) {
                    return false;
                }
                return refuse(refusal, RefusalKind::ImdTrack, start, ImdFault::Sectors, count);
            }
            if (*type > IMD_LAST_TYPE) {
                return refuse(refusal, RefusalKind::ImdDataRecord, at, ImdFault::RecordType, *type);
            }
            at += imdRecordLength(*type, sizeCode);
        }
        // The last data record's type byte may lie within the file while its bytes run past the
        // end.
        if (size >= 0 && at > size) {
            return refuse(refusal, RefusalKind::ImdTrack, start, ImdFault::Sectors, count);
        }
        // A track given again is the first's.
        const int track = cylinder * DISK_HEADS + (head & 1);
        // A track past the table is checked like the others but not kept. trackCount_ is the
        // highest track kept and 1, so entries below it may still be -1.
        if (track < D88_TRACK_COUNT && tracks_[track] < 0) {
            tracks_[track] = start;
            trackCount_ = std::max(trackCount_, track + 1);
        }
    }
    return true;
}

bool ImdLayout::select(ImageFile& /*file*/, std::int64_t /*base*/, ImageHeader& header) {
    oneDiskHeader(header);
    return true;
}

bool ImdLayout::readRecord(ImageFile& file, int track, SectorPlace& missing) {
    if (track < 0 || track >= trackCount_ || tracks_[track] < 0) {
        missing = missingSector(StopCause::NoSuchTrack);
        return false;
    }
    if (recordTrack_ == track) {
        return true;
    }
    // Forgotten before record_ is written over, so that a read failing halfway leaves no mixed
    // record for the next call to take as held.
    recordTrack_ = -1;
    const std::int64_t at = tracks_[track];
    const std::uint8_t* header = file.bytesAt(at, IMD_TRACK_HEADER_SIZE);
    Record& record = record_;
    if (header != nullptr) {
        record.mode = header[0];
        record.cylinder = header[1];
        record.head = header[2];
        record.count = header[3];
        record.sizeCode = header[4];
    }
    bool read = header != nullptr;
    // `map` walks the maps in file order and ends on the data records. For a record at 1000 with
    // 16 sectors and both flags, R is at 1005, C at 1021, H at 1037 and the data at 1053.
    std::int64_t map = at + IMD_TRACK_HEADER_SIZE;
    read = read && readMap(file, map, record.count, record.r);
    map += record.count;
    if (read && (record.head & IMD_CYLINDER_MAP) != 0) {
        read = readMap(file, map, record.count, record.c);
        map += record.count;
    } else {
        std::fill_n(record.c, record.count, record.cylinder);
    }
    if (read && (record.head & IMD_HEAD_MAP) != 0) {
        read = readMap(file, map, record.count, record.h);
        map += record.count;
    } else {
        std::fill_n(record.h, record.count, static_cast<std::uint8_t>(record.head & 1));
    }
    if (!read) {
        missing = file.readError() != 0 ? missingSector(StopCause::ReadFailed, file.readError())
                                        : missingSector(StopCause::TrackPastImageEnd);
        return false;
    }
    record.data = map;
    recordTrack_ = track;
    return true;
}

SectorPlace ImdLayout::locate(ImageFile& file, int track, const WantedId& id) {
    // The answer when the search finds nothing; readRecord() replaces it with its own cause where
    // the track cannot be read.
    SectorPlace place = missingSector(StopCause::NoSuchSector);
    if (!readRecord(file, track, place)) {
        return place;
    }
    const Record& record = record_;
    int s = 0;
    // All four ID fields must match, and of sectors with the same ID the first is taken. N is one
    // value for the whole track.
    while (s < record.count && (record.r[s] != id.r || record.c[s] != id.c || record.h[s] != id.h ||
                                record.sizeCode != id.n)) {
        ++s;
    }
    if (s == record.count) {
        return place;
    }
    // The data records before it are stepped over by their types.
    std::int64_t at = record.data;
    const std::uint8_t* type = nullptr;
    // Ends with `at` on the wanted record's type byte: the records before it move `at` on, the
    // last one only gives its type.
    for (int k = 0; k <= s; ++k) {
        type = file.bytesAt(at, 1);
        if (type == nullptr) {
            return file.readError() != 0 ? missingSector(StopCause::ReadFailed, file.readError())
                                         : missingSector(StopCause::TrackPastImageEnd);
        }
        if (k < s) {
            at += imdRecordLength(*type, record.sizeCode);
        }
    }
    const std::uint8_t kind = *type;
    if (kind == IMD_NO_DATA || kind > IMD_LAST_TYPE) {
        return missingSector(StopCause::NoDataField);
    }
    const int size = 128 << record.sizeCode;
    // Takes the type apart into its two flags, compressed or not: types 3 and 4 give 1, deleted; 5
    // and 6 give 2, an error; 7 and 8 give 3, both. The constants are meant to be added to the
    // type, hence their halves here.
    const int flags = (kind - 1) / 2;
    const bool error = (flags & (IMD_DATA_ERROR / 2)) != 0;
    place = {StopCause::None,
             0,
             at + 1,
             size,
             error ? D88_STATUS_DATA_CRC_ERROR : std::uint8_t{0},
             true,
             (flags & (IMD_DELETED / 2)) != 0,
             record.mode < IMD_FIRST_MFM_MODE ? D88_FM_DENSITY : std::uint8_t{0},
             nullptr,
             {}};
    if (error) {
        place.flux = {static_cast<std::uint8_t>(FluxVerdict::RecordedWithError), 1, 0, 0, 0, 0};
    }
    // An even type has one byte in the file for the whole sector. place.bytes points into this
    // layout, so the bytes last only until it locates the next compressed sector. load() lets no
    // size code above 6 through, and 128 << 6 = 8192 bytes is the room there is.
    if (kind % 2 == 0) {
        const std::uint8_t* value = file.bytesAt(at + 1, 1);
        if (value == nullptr) {
            return file.readError() != 0 ? missingSector(StopCause::ReadFailed, file.readError())
                                         : missingSector(StopCause::TrackPastImageEnd);
        }
        std::memset(expanded_, *value, static_cast<std::size_t>(size));
        place.bytes = expanded_;
    }
    return place;
}

bool ImdLayout::nextSector(ImageFile& file, int track, TrackCursor& cursor, SectorId& id) {
    SectorPlace missing{};
    // A track that cannot be read lists as an empty one: the cause is dropped here, and locate()
    // is the call that gives it.
    if (!readRecord(file, track, missing) || cursor.index >= record_.count) {
        return false;
    }
    const int s = cursor.index++;
    id = {record_.c[s], record_.h[s], record_.r[s], static_cast<std::uint8_t>(record_.sizeCode)};
    return true;
}

std::uint8_t imdTypeOf(const std::uint8_t* record, int size) {
    const int given = readLe16(record + D88_RECORD_DATA_SIZE_OFFSET);
    if (given == 0) {
        return IMD_NO_DATA;
    }
    const std::uint8_t status = record[D88_RECORD_STATUS_OFFSET];
    const bool deleted = d88RecordIsDeleted(record);
    const std::uint8_t* bytes = record + D88_RECORD_HEADER_SIZE;
    // At least 1, as `given` is not 0, so held - 1 below is not negative. writeImdImage() fills
    // short data up with FORMATTED_FILL, so such data is of one value only if its own bytes are
    // that fill.
    const int held = std::min(given, size);
    // Every byte is the one before it: of one value.
    const bool oneValue = (held == size || bytes[0] == FORMATTED_FILL) &&
                          std::memcmp(bytes, bytes + 1, static_cast<std::size_t>(held - 1)) == 0;
    // Deleted data with an error, all of one value, is 1 + 2 + 4 + 1 = 8.
    return static_cast<std::uint8_t>(IMD_NORMAL + (deleted ? IMD_DELETED : 0) +
                                     (isErrorStatus(status) ? IMD_DATA_ERROR : 0) +
                                     (oneValue ? 1 : 0));
}

int writeImdImage(const std::uint8_t* d88, int tracks, const char* header, int headerLength,
                  std::uint8_t* out, int room) {
    if (headerLength > room) {
        return -1;
    }
    std::memcpy(out, header, static_cast<std::size_t>(headerLength));
    int at = headerLength;
    for (int track = 0; track < tracks; ++track) {
        const std::uint8_t* first = d88FirstRecord(d88, track);
        if (first == nullptr) {
            continue;
        }
        // The track header has one byte for the count, so sectors past 255 are left out.
        const int count = std::min(d88RecordCount(first), IMD_MOST_SECTORS);
        const int sizeCode = imdSizeCodeOf(first);
        const int size = 128 << sizeCode;
        const auto cylinder = static_cast<std::uint8_t>(track / DISK_HEADS);
        const auto head = static_cast<std::uint8_t>(track % DISK_HEADS);
        std::uint8_t flags = 0;
        const std::uint8_t* record = first;
        for (int s = 0; s < count; ++s, record = d88NextRecord(record)) {
            // One sector whose C or H differs from the track's place is enough for a map of the
            // whole track.
            flags |= record[0] != cylinder ? IMD_CYLINDER_MAP : 0;
            flags |= record[1] != head ? IMD_HEAD_MAP : 0;
        }
        const int maps =
            1 + ((flags & IMD_CYLINDER_MAP) != 0 ? 1 : 0) + ((flags & IMD_HEAD_MAP) != 0 ? 1 : 0);
        // Header and maps are checked together, so the writes down to the last map need no check
        // of their own. On -1, what was written before stays in `out`.
        if (IMD_TRACK_HEADER_SIZE + maps * count > room - at) {
            return -1;
        }
        out[at++] = d88RecordIsFm(first) ? IMD_FM_500_KBIT : IMD_MFM_500_KBIT;
        out[at++] = cylinder;
        out[at++] = static_cast<std::uint8_t>(head | flags);
        out[at++] = static_cast<std::uint8_t>(count);
        out[at++] = static_cast<std::uint8_t>(sizeCode);
        // The sectors' R, then their C and their H where the flags say.
        for (const int field : {2, 0, 1}) {
            if (field != 2 && (flags & (field == 0 ? IMD_CYLINDER_MAP : IMD_HEAD_MAP)) == 0) {
                continue;
            }
            record = first;
            for (int s = 0; s < count; ++s, record = d88NextRecord(record)) {
                out[at++] = record[field];
            }
        }
        record = first;
        for (int s = 0; s < count; ++s, record = d88NextRecord(record)) {
            const std::uint8_t type = imdTypeOf(record, size);
            const int length = imdRecordLength(type, sizeCode);
            if (length > room - at) {
                return -1;
            }
            out[at] = type;
            const std::uint8_t* bytes = record + D88_RECORD_HEADER_SIZE;
            if (type != IMD_NO_DATA) {
                // Data longer than the track's sector size is cut, shorter data is filled up: 100
                // bytes in a 256-byte sector get 156 of fill. For a compressed type length - 1 is
                // 1, and only the first byte is used.
                const int given =
                    std::min<int>(readLe16(record + D88_RECORD_DATA_SIZE_OFFSET), length - 1);
                if (type % 2 == 0) {
                    out[at + 1] = bytes[0];
                } else {
                    std::memcpy(out + at + 1, bytes, static_cast<std::size_t>(given));
                    std::memset(out + at + 1 + given, FORMATTED_FILL,
                                static_cast<std::size_t>(size - given));
                }
            }
            at += length;
        }
    }
    return at;
}
