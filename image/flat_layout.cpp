#include "image/flat_layout.h"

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

SectorPlace FlatLayout::locate(int track, const WantedId& id) const {
    if (track < 0 || track >= DISK_TRACKS || trackStarts_[track] < 0) {
        return missingSector(StopCause::NoSuchTrack);
    }
    if (id.c != track / DISK_HEADS || id.h != track % DISK_HEADS || id.r < 1 ||
        id.r > DISK_SECTORS || id.n != DISK_SIZE_CODE) {
        return missingSector(StopCause::NoSuchSector);
    }
    return {StopCause::None,  0, trackStarts_[track] + std::int64_t{id.r - 1} * DISK_SECTOR_SIZE,
            DISK_SECTOR_SIZE, 0, false};
}

bool FlatLayout::sectorAt(int track, int index, SectorId& id, SectorPlace& place) const {
    if (index < 0 || index >= DISK_SECTORS) {
        return false;
    }
    const WantedId wanted{track / DISK_HEADS, track % DISK_HEADS, index + 1, DISK_SIZE_CODE};
    place = locate(track, wanted);
    id = {static_cast<std::uint8_t>(wanted.c), static_cast<std::uint8_t>(wanted.h),
          static_cast<std::uint8_t>(wanted.r), static_cast<std::uint8_t>(wanted.n)};
    return place.missing == StopCause::None;
}
