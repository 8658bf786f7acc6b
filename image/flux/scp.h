#ifndef D88CUT_IMAGE_FLUX_SCP_H
#define D88CUT_IMAGE_FLUX_SCP_H

#include <cstdint>

#include "image/flux/layout.h"
#include "image/refusal.h"

// An SCP flux image:
//
//   0x00  3       "SCP"
//   0x03  1       version, 0x05 disk type, revolutions, 0x06 start and 0x07 end track, 0x08 flags
//   0x09  1       cell width: 0 or 16 for 16 bits
//   0x0A  1       heads: 0 both, 1 side 0 only, 2 side 1 only
//   0x0B  1       resolution: a tick is 25 ns x (resolution + 1)
//   0x0C  4       checksum
//   0x10  168 x 4 the offset of each track's header, by 2C + H; 0 for no track
//
// A track header: "TRK", the track's number, then for each revolution its time, its count of
// cells and the offset of its cells from the header. A cell is a big-endian 16-bit count of
// ticks; one of 0 adds 65536 to the next. Longwords are little-endian.
class ScpLayout final : public FluxLayout {
public:
    static constexpr int ENTRIES = 168;
    static constexpr int TABLE_OFFSET = 0x10;
    static constexpr int TABLE_END = TABLE_OFFSET + 4 * ENTRIES;

    // Reads the header and the track table: false, with the file's read error, when a read
    // fails; `refusal` says why the file is not read when it cannot be.
    bool load(ImageFile& file, Refusal& refusal);

    int trackCount() const override;

protected:
    void feed(ImageFile& file, int track, MfmDecoder& decoder, FluxTrack& into) override;

private:
    static constexpr int MOST_REVOLUTIONS = 255;
    static constexpr int MOST_SPANS = 4096;

    // The entry that holds `track`, -1 where none can.
    int entryOf(int track) const;
    // Whether revolution `r` of `entry`, whose cells lie from `start` to `end` in the file, is
    // read: the first time the entry is read, where no byte of it was read before, of any
    // revolution; from then on as then.
    bool readsRevolution(int entry, int r, std::int64_t start, std::int64_t end);

    std::uint32_t entries_[ENTRIES];
    // Of each entry, whether its revolutions were chosen, and which were.
    bool chosen_[ENTRIES];
    std::uint64_t revolutionsRead_[ENTRIES][4];
    // The stretches of the file whose cells were read, in order, none touching another.
    struct Span {
        std::int64_t start;
        std::int64_t end;
    };
    Span spans_[MOST_SPANS];
    int spanCount_ = 0;
    int revolutions_ = 0;
    int onlySide_ = -1;
    bool byCylinder_ = false;
};

#endif
