/*
 * Serves images whose tracks lie whole at known file positions, and writes such images from D88
 * data. Reading rests on one table, trackStarts_: the store methods fill it, locate() turns a
 * track and ID into a position by arithmetic alone, and nextSector() lists a track by asking
 * locate() for each R in turn. The table begins as zeros, which count as stored at position 0, so
 * clear() or storeEveryTrack() has to come before any lookup. The two writers at the end use none
 * of this state.
 */
#include "image/flat_layout.h"

#include <algorithm>
#include <cstring>

void oneDiskHeader(ImageHeader& header) {
    header.mediaType = DISK_MEDIA_TYPE;
    header.writeProtect = 0;
    std::memset(header.name, 0, sizeof header.name);
    header.refusal = {};
}

void FlatLayout::clear() {
    for (std::int64_t& start : trackStarts_) {
        // Not 0, which is a valid start in a headerless image.
        start = -1;
    }
}

void FlatLayout::storeTrack(int track, std::int64_t position) {
    if (track >= 0 && track < DISK_TRACKS) {
        trackStarts_[track] = position;
    }
}

void FlatLayout::storeEveryTrack(std::int64_t first) {
    for (int track = 0; track < DISK_TRACKS; ++track) {
        trackStarts_[track] = first + std::int64_t{track} * DISK_TRACK_SIZE;
    }
}

bool FlatLayout::select(ImageFile& /*file*/, std::int64_t /*base*/, ImageHeader& header) {
    oneDiskHeader(header);
    return true;
}

SectorPlace FlatLayout::locate(ImageFile& /*file*/, int track, const WantedId& id) {
    if (track < 0 || track >= DISK_TRACKS || trackStarts_[track] < 0) {
        return missingSector(StopCause::NoSuchTrack);
    }
    if (id.c != track / DISK_HEADS || id.h != track % DISK_HEADS || id.r < 1 ||
        id.r > DISK_SECTORS || id.n != DISK_SIZE_CODE) {
        return missingSector(StopCause::NoSuchSector);
    }
    // R counts from 1: with 1024-byte sectors, R 3 lies 2048 bytes past the track's start.
    return {StopCause::None,
            0,
            trackStarts_[track] + std::int64_t{id.r - 1} * DISK_SECTOR_SIZE,
            DISK_SECTOR_SIZE,
            0,
            false,
            false,
            0,
            nullptr,
            {}};
}

bool FlatLayout::nextSector(ImageFile& file, int track, TrackCursor& cursor, SectorId& id) {
    if (cursor.index >= DISK_SECTORS) {
        return false;
    }
    const WantedId wanted{track / DISK_HEADS, track % DISK_HEADS, cursor.index + 1, DISK_SIZE_CODE};
    const SectorPlace at = locate(file, track, wanted);
    std::uint8_t probe = 0;
    // One byte is enough: a sector the file cuts short is still listed, and the first one with no
    // byte ends the track.
    if (at.missing != StopCause::None || file.readAt(at.position, &probe, 1) < 1) {
        return false;
    }
    id = {static_cast<std::uint8_t>(wanted.c), static_cast<std::uint8_t>(wanted.h),
          static_cast<std::uint8_t>(wanted.r), static_cast<std::uint8_t>(wanted.n)};
    ++cursor.index;
    return true;
}

int FlatLayout::trackCount() const {
    int count = DISK_TRACKS;
    // Only missing tracks at the end are dropped: with 0, 1 and 3 stored the count is 4, and
    // locate() reports track 2 as missing.
    while (count > 0 && trackStarts_[count - 1] < 0) {
        --count;
    }
    return count;
}

void writeFlatImage(const std::uint8_t* d88, int tracks, std::uint8_t* out) {
    for (int track = 0; track < DISK_TRACKS; ++track) {
        std::uint8_t* const trackBytes = out + std::int64_t{track} * DISK_TRACK_SIZE;
        // The bytes each sector has; then the fill past them, which only a sector short of
        // bytes, or of none, needs.
        int filled[DISK_SECTORS] = {};
        const std::uint8_t* record = track < tracks ? d88FirstRecord(d88, track) : nullptr;
        const int count = record != nullptr ? d88RecordCount(record) : 0;
        for (int s = 0; s < count; ++s, record = d88NextRecord(record)) {
            // The check on R also keeps the copy and the index into filled within the track.
            if (record[0] != track / DISK_HEADS || record[1] != track % DISK_HEADS ||
                record[2] < 1 || record[2] > DISK_SECTORS || record[3] != DISK_SIZE_CODE) {
                continue;
            }
            const int size =
                std::min<int>(readLe16(record + D88_RECORD_DATA_SIZE_OFFSET), DISK_SECTOR_SIZE);
            std::memcpy(trackBytes + std::ptrdiff_t{record[2] - 1} * DISK_SECTOR_SIZE,
                        record + D88_RECORD_HEADER_SIZE, static_cast<std::size_t>(size));
            // Where two records share an ID the later one wins whole: 1024 bytes followed by 512
            // leave 512 of data, and the fill overwrites the rest.
            filled[record[2] - 1] = size;
        }
        for (int r = 0; r < DISK_SECTORS; ++r) {
            std::memset(trackBytes + std::ptrdiff_t{r} * DISK_SECTOR_SIZE + filled[r],
                        FORMATTED_FILL, static_cast<std::size_t>(DISK_SECTOR_SIZE - filled[r]));
        }
    }
}

void writeFdiHeader(std::uint8_t* out) {
    // Leaves zero in every field not set below.
    std::memset(out, 0, FDI_USUAL_HEADER_SIZE);
    putLe32(out + FDI_DISK_TYPE_OFFSET, FDI_TYPE_2HD);
    putLe32(out + FDI_HEADER_SIZE_OFFSET, FDI_USUAL_HEADER_SIZE);
    putLe32(out + FDI_DATA_SIZE_OFFSET, static_cast<std::uint32_t>(DISK_BYTES));
    const std::uint32_t geometry[] = {DISK_SECTOR_SIZE, DISK_SECTORS, DISK_HEADS, DISK_CYLINDERS};
    for (int i = 0; i < 4; ++i) {
        putLe32(out + FDI_GEOMETRY_OFFSET + std::ptrdiff_t{4} * i, geometry[i]);
    }
}
