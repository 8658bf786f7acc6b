#ifndef D88CUT_IMAGE_FLAT_LAYOUT_H
#define D88CUT_IMAGE_FLAT_LAYOUT_H

#include <cstdint>

#include "image/layout.h"

// An FDI file: 0x00 0, 0x04 disk type, 0x08 header size, 0x0C data size, 0x10 sector size,
// 0x14 sectors a track, 0x18 heads, 0x1C cylinders, each 4 bytes; the disk, as a headerless
// image, from the header size on, 4096 in every file the tools that write FDI make.
constexpr int FDI_FIXED_HEADER_SIZE = 32;
constexpr int FDI_DISK_TYPE_OFFSET = 0x04;
constexpr int FDI_HEADER_SIZE_OFFSET = 0x08;
constexpr int FDI_DATA_SIZE_OFFSET = 0x0C;
constexpr int FDI_GEOMETRY_OFFSET = 0x10;  // sector size, sectors a track, heads, cylinders
constexpr std::uint32_t FDI_USUAL_HEADER_SIZE = 4096;
constexpr std::uint32_t FDI_TYPE_2HD = 0x90;

// A sector formatted and never written reads so.
constexpr std::uint8_t FORMATTED_FILL = 0xE5;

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

// What a headerless image holds of `d88`, a D88 image of `tracks` tracks in memory as d88cut
// makes it: of each of the disk's 1232 sectors the bytes of its ID's record, 0xE5 past them and
// where the record has no data or the image no record. DISK_BYTES of them go to `out`.
void writeFlatImage(const std::uint8_t* d88, int tracks, std::uint8_t* out);
// The FDI header of a headerless image of this disk: FDI_USUAL_HEADER_SIZE bytes to `out`.
void writeFdiHeader(std::uint8_t* out);

#endif
