#ifndef D88CUT_IMAGE_FLAT_LAYOUT_H
#define D88CUT_IMAGE_FLAT_LAYOUT_H

#include <cstdint>

#include "image/layout.h"

// The header of an image that is the one disk of its file: 2HD, unnamed.
void oneDiskHeader(ImageHeader& header);

// Headerless, FDI and DIM images: the disk's tracks, each stored whole or not at all, 8192
// bytes from its R 1 to its R 8. The sectors carry the IDs the disk's layout gives them and no
// status: as far as anyone can tell, they are clean reads.
class FlatLayout final : public Layout {
public:
    void clear();  // no track stored
    // Track `track` starts at `position`; tracks past the disk's last are never read.
    void storeTrack(int track, std::int64_t position);
    // Every track in place, one after the other from `first` on.
    void storeEveryTrack(std::int64_t first);

    bool select(ImageFile& file, std::int64_t base, ImageHeader& header) override;
    SectorPlace locate(ImageFile& file, int track, const WantedId& id) override;
    // A sector is there as far as the file holds its data.
    bool nextSector(ImageFile& file, int track, TrackCursor& cursor, SectorId& id) override;
    int trackCount() const override;

private:
    std::int64_t trackStarts_[DISK_TRACKS] = {};  // -1: not stored
};

#endif
