#ifndef D88CUT_IMAGE_IMD_LAYOUT_H
#define D88CUT_IMAGE_IMD_LAYOUT_H

#include <cstdint>

#include "image/layout.h"

// An ImageDisk file: "IMD " and its version, a line of the date and time, a comment, 0x1A; then a
// record a track, back to back to the file's end:
//   mode (0 to 2 FM, 3 to 5 MFM, each at 500, 300 and 250 kbit/s), cylinder, head (0 or 1, with
//   0x80 where a cylinder map follows and 0x40 where a head map does), sector count, size code
//   (0 to 6), the sectors' R, then their C and their H where the flags say, then a data record a
//   sector: a type byte and its bytes.
constexpr char IMD_SIGNATURE[] = "IMD ";  // without its NUL
constexpr std::uint8_t IMD_COMMENT_END = 0x1A;
constexpr int IMD_TRACK_HEADER_SIZE = 5;
constexpr std::uint8_t IMD_LAST_MODE = 5;
constexpr std::uint8_t IMD_FIRST_MFM_MODE = 3;
constexpr std::uint8_t IMD_MFM_500_KBIT = 3;
constexpr std::uint8_t IMD_FM_500_KBIT = 0;
constexpr std::uint8_t IMD_CYLINDER_MAP = 0x80;
constexpr std::uint8_t IMD_HEAD_MAP = 0x40;
constexpr int IMD_LARGEST_SIZE_CODE = 6;
constexpr int IMD_MOST_SECTORS = 255;
// Type 0: no data. From 1: normal, odd types with their bytes, even ones compressed to the one
// value all their bytes are; 3 and 4 deleted data, 5 and 6 a data error, 7 and 8 both.
constexpr std::uint8_t IMD_NO_DATA = 0;
constexpr std::uint8_t IMD_NORMAL = 1;
constexpr std::uint8_t IMD_DELETED = 2;     // added to the type
constexpr std::uint8_t IMD_DATA_ERROR = 4;  // added to the type
constexpr std::uint8_t IMD_LAST_TYPE = 8;

// The bytes a data record of `type` takes in the file, its type byte too.
constexpr int imdRecordLength(std::uint8_t type, int sizeCode) {
    return type == IMD_NO_DATA ? 1 : (type % 2 == 1 ? 1 + (128 << sizeCode) : 2);
}

// The tracks of an ImageDisk file, each by its first record; the disk is the file's one image.
class ImdLayout final : public Layout {
public:
    // Walks the header and every track record; false, with the file's read error, where a read
    // fails. A header or record the file does not bear out is said in `refusal`.
    bool load(ImageFile& file, Refusal& refusal);

    bool select(ImageFile& file, std::int64_t base, ImageHeader& header) override;
    SectorPlace locate(ImageFile& file, int track, const WantedId& id) override;
    bool nextSector(ImageFile& file, int track, TrackCursor& cursor, SectorId& id) override;
    int trackCount() const override { return trackCount_; }

private:
    // A track record as the file holds it: where its maps and data records start.
    struct Record {
        std::uint8_t mode;
        std::uint8_t cylinder;
        std::uint8_t head;
        int count;
        int sizeCode;
        std::uint8_t r[IMD_MOST_SECTORS];
        std::uint8_t c[IMD_MOST_SECTORS];
        std::uint8_t h[IMD_MOST_SECTORS];
        std::int64_t data;
    };
    // Reads the record of `track`; false where it cannot, with why in `missing`.
    bool readRecord(ImageFile& file, int track, SectorPlace& missing);
    static bool readMap(ImageFile& file, std::int64_t at, int count, std::uint8_t* into);

    // No initialisers but the two small ones: each reader holds a layout, and a run of no
    // ImageDisk dump does not pay to clear its room. load() sets them.
    std::int64_t tracks_[D88_TRACK_COUNT];  // each track's record; -1: none
    int trackCount_ = 0;
    Record record_;
    int recordTrack_ = -1;  // the track record_ holds
    std::uint8_t expanded_[128 << IMD_LARGEST_SIZE_CODE];
};

// An ImageDisk file of `d88`, a D88 image of `tracks` tracks in memory as d88cut makes it,
// after `header`'s `headerLength` bytes (its text and 0x1A): a record a track that holds any,
// at most IMD_MOST_SECTORS sectors each, in the size code of its first ID, up to 6. Returns the
// bytes written to `out`, or -1 where `room` does not hold them.
int writeImdImage(const std::uint8_t* d88, int tracks, const char* header, int headerLength,
                  std::uint8_t* out, int room);
// The size code an ImageDisk track of `record`'s track is written in: its first ID's, up to 6.
inline int imdSizeCodeOf(const std::uint8_t* firstRecord) {
    return firstRecord[3] > IMD_LARGEST_SIZE_CODE ? IMD_LARGEST_SIZE_CODE : firstRecord[3];
}
// The data record type of a D88 record of d88cut's: none without data, else deleted data and a
// data error as its status and flag say, compressed where all its `size` bytes are one value.
std::uint8_t imdTypeOf(const std::uint8_t* record, int size);

#endif
