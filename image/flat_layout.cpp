#include "image/flat_layout.h"

#include <cstring>

void oneDiskHeader(ImageHeader& header) {
    header.mediaType = DISK_MEDIA_TYPE;
    header.writeProtect = 0;
    std::memset(header.name, 0, sizeof header.name);
    header.refusal = {};
}

void FlatLayout::clear() {
    for (std::int64_t& start : trackStarts_) {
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
    while (count > 0 && trackStarts_[count - 1] < 0) {
        --count;
    }
    return count;
}
