#ifndef D88CUT_IMAGE_FLUX_HFE_H
#define D88CUT_IMAGE_FLUX_HFE_H

#include <cstdint>

#include "image/flux/layout.h"
#include "image/refusal.h"

// An HFE image, version 1 or 3, as a floppy emulator keeps one revolution of each track:
//
//   0x00  8       "HXCPICFE" (version 1) or "HXCHFEV3" (version 3)
//   0x09  1       tracks (cylinders)
//   0x0A  1       sides
//   0x0B  1       track encoding; 0x0C 2 bit rate; both set loosely by writers, and not used
//   0x12  2       the track table's place, in blocks of 512 bytes
//
// The track table: for each cylinder the place of its data, in blocks, and its length in bytes,
// both sides together, half each. The data: blocks of 256 bytes of side 0 then 256 of side 1,
// each byte 8 cells, the first in its lowest bit. Version 3 puts opcodes among them: the bytes
// whose bits the other way round are F0 (nothing), F1 (the index), F2 (a bit rate, with a byte
// after it), F3 (with a byte after it: that many bits of the byte after that are no cells) or F4
// (the byte after it is random). All fields are little-endian.
class HfeLayout final : public FluxLayout {
public:
    static constexpr int BLOCK = 512;

    // Reads the header and the track table, as ScpLayout::load does.
    bool load(ImageFile& file, Refusal& refusal);

    int trackCount() const override;

protected:
    void feed(ImageFile& file, int track, MfmDecoder& decoder, FluxTrack& into) override;

private:
    // Where the reading of a side's bytes stands: cells since the last transition, and what the
    // next byte is to version 3's opcodes.
    struct Reading {
        int cells;
        std::uint8_t next;
        int skip;
    };
    // The cells of the side's `length` bytes of track data from `data` on, or as many as the
    // file gives; returns false when a read fails.
    bool feedCells(ImageFile& file, std::int64_t data, int side, int length, MfmDecoder& decoder,
                   Reading& reading) const;

    static constexpr int MAX_CYLINDERS = 256;
    std::uint16_t places_[MAX_CYLINDERS];
    std::uint16_t lengths_[MAX_CYLINDERS];
    int cylinders_ = 0;
    int sides_ = 0;
    bool version3_ = false;
};

// An HFE file, version 1, as a Gotek's firmware reads it, of `d88`, a D88 image of `tracks`
// tracks in memory as d88cut makes it: MFM at 500 kbit/s and 360 rpm, two sides, as many
// cylinders as the last track needs and 77 at least. Each track is its records, in the image's
// order, as this disk is formatted (mfm_track.h): a record of status 0xF0 its ID alone, deleted
// data with its mark, a record of an error status with a data CRC that fails, each data field
// 128 << N bytes, the record's cut or padded with 0xE5. A track holds the records that fit in a
// revolution, whole: `fitted[t]` gets how many of track t's. Returns the bytes written to `out`,
// or -1 where `room` does not hold them.
constexpr int HFE_REVOLUTION_BYTES = 10416;  // of MFM: 166,656 cells of 1 us, 360 rpm
// The bytes of the data field an HFE track gives a D88 record of d88cut's: 0 of no data field, as
// of status 0xF0 or a size code the decoder reads no field of.
inline int hfeFieldBytes(const std::uint8_t* record) {
    const bool dataField = (record[D88_RECORD_STATUS_OFFSET] & 0xF0) != D88_STATUS_NO_DATA_FIELD &&
                           record[3] <= FLUX_LARGEST_SIZE_CODE;
    return dataField ? 128 << record[3] : 0;
}
int writeHfeImage(const std::uint8_t* d88, int tracks, std::uint8_t* out, int room, int* fitted);

#endif
