#ifndef D88CUT_IMAGE_D88_LAYOUT_H
#define D88CUT_IMAGE_D88_LAYOUT_H

#include <cstdint>

#include "image/d88_format.h"
#include "image/layout.h"

// Where a D88 image keeps its sectors: each track a run of records that its track table points
// to. A track's records are walked whenever one is asked for: a track may hold 65535 of them,
// and no index of them is kept.
class D88Layout final : public Layout {
public:
    bool select(ImageFile& file, std::int64_t base, ImageHeader& header) override;
    SectorPlace locate(ImageFile& file, int track, const WantedId& id) override;
    bool nextSector(ImageFile& file, int track, TrackCursor& cursor, SectorId& id) override;
    int trackCount() const override;

private:
    // Where the first record of `track` lies, or why the track cannot be read.
    SectorPlace trackStart(int track) const;
    // The header of the record at the cursor, which steps past the record's data and notes
    // whether its count makes it the track's last; nullptr when the file does not give it.
    static const std::uint8_t* step(ImageFile& file, TrackCursor& cursor);
    // Why no track of the image can be read, if none can: from its size field, and from where
    // its track table places the tracks in a file of `fileSize` bytes.
    Refusal check(std::int64_t fileSize) const;

    // Where a track's listing ends: where the next track after it starts, or the image's end.
    std::int64_t trackEnd(int track);

    std::int64_t base_ = 0;
    std::int32_t imageSize_ = 0;
    std::int32_t trackOffsets_[D88_TRACK_COUNT] = {};
    // Of each track, where the next track after it starts, -1 for the last; made when first asked.
    std::int32_t nextStart_[D88_TRACK_COUNT];
    bool endsKnown_ = false;
};

#endif
