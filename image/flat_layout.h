#ifndef D88CUT_IMAGE_FLAT_LAYOUT_H
#define D88CUT_IMAGE_FLAT_LAYOUT_H

#include <cstdint>

#include "image/disk.h"

// Headerless, FDI and DIM images: the disk's tracks, each stored whole or not at all, 8192
// bytes from its R 1 to its R 8. The sectors carry the IDs the disk's layout gives them and no
// status: as far as anyone can tell, they are clean reads.
class FlatLayout {
public:
    void clear();  // no track stored
    void storeTrack(int track, std::int64_t position);
    // Every track in place, one after the other from `first` on.
    void storeEveryTrack(std::int64_t first);

    SectorPlace locate(int track, const WantedId& id) const;
    // Sector `index` (from 0) of `track`: its ID and place; false past the last.
    bool sectorAt(int track, int index, SectorId& id, SectorPlace& place) const;

private:
    std::int64_t trackStarts_[DISK_TRACKS] = {};  // -1: not stored
};

#endif
