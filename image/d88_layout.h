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
    // The records of the track walked last, as a walk to a sector meets them, up to where it
    // would end: a run of its sectors walks it once, and an ID recorded twice is told.
    struct Walked {
        std::uint32_t key;  // its ID's four bytes, as readLe32 reads them
        std::uint8_t status;
        bool deleted;
        std::uint8_t density;
        std::uint8_t copies;  // of its ID, without an error, where it is the first of them
        std::int64_t data;
        int size;
    };
    static constexpr int WALK_ROOM = 64;

    template <typename Visit>
    static SectorPlace walkRecords(ImageFile& file, std::int64_t start, Visit visit);
    // Walks `track` from `start` into walked_; false where it holds more records than the room.
    bool walk(ImageFile& file, int track, std::int64_t start);
    // The walk to sector `id` from `start`, for a track of more records than the room.
    static SectorPlace walkTo(ImageFile& file, std::int64_t start, const WantedId& id);
    // Of each ID recorded more than once without an error, the first such record counts the
    // others whose bytes are not its: an ID of one record, or of copies alike, counts 1.
    void countUnlikeCopies(ImageFile& file);
    SectorPlace placeOf(const Walked& record) const;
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
    int walkedTrack_ = -1;
    bool walkedAll_ = false;  // the track's records fit the room
    int walkedCount_ = 0;
    SectorPlace walkEnd_ = {};  // why a walk past the records walked finds nothing
    Walked walked_[WALK_ROOM];
};

// The D88 image d88cut writes: a record's header at `at`, its `size` bytes of `data` after it;
// and the header's fields but for the track table, which the writer fills as it places tracks.
struct D88RecordFields {
    SectorId id;
    int count;  // the records of its track
    std::uint8_t density;
    bool deleted;
    std::uint8_t status;
    int size;
};
void writeD88Record(std::uint8_t* at, const D88RecordFields& fields, const std::uint8_t* data);
void writeD88Header(std::uint8_t* image, const char* name, std::uint8_t writeProtect,
                    std::uint8_t mediaType, std::uint32_t size);

#endif
