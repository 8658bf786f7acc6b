#ifndef D88CUT_IMAGE_NFD_LAYOUT_H
#define D88CUT_IMAGE_NFD_LAYOUT_H

#include <cstdint>

#include "image/layout.h"

// The slot table of an NFD r0 image: 163 rows of 26 slots of 16 bytes from 0x120, row t for
// track t:
//
//   0x00  4       C, H, R, N: the sector ID; C 0xFF marks an unused slot
//   0x04  1       MFM flag
//   0x05  1       deleted-data flag
//   0x06  1       status the dumping tool recorded, as a D88 record's
//   0x07  9       ST0, ST1, ST2, PDA, reserved
//
// From the header size (0x110) on, the data of every used slot, 128 << N bytes, in slot order,
// row after row.
class NfdLayout final : public Layout {
public:
    static constexpr int ROWS = 163;
    static constexpr int SLOTS = 26;
    static constexpr int SLOT_SIZE = 16;
    static constexpr int TABLE_OFFSET = 0x120;
    static constexpr int HEADER_SIZE_OFFSET = 0x110;
    static constexpr int ROW_SIZE = SLOTS * SLOT_SIZE;
    static constexpr int TABLE_END = TABLE_OFFSET + ROWS * ROW_SIZE;
    // No floppy holds a sector above 16384 bytes.
    static constexpr int LARGEST_SIZE_CODE = 7;

    // Loads the header size and the slot table of the image in `file`. Fields the file is too
    // short to hold are not there; a slot it cuts off ends its row. False, with the file's read
    // error, when a read fails.
    bool load(ImageFile& file);

    // The header size, when the file holds the field.
    bool hasHeaderSize() const { return hasHeaderSize_; }
    std::uint32_t headerSize() const { return headerSize_; }
    // The data of every used slot the file holds, 128 << N bytes each; at most 2^63.
    std::uint64_t dataBytes() const { return dataBytes_; }
    // The first used slot, in table order, whose size code is above LARGEST_SIZE_CODE: its row
    // and ID. False when there is none.
    bool oversizedSlot(SectorAddress& at) const;

    bool select(ImageFile& file, std::int64_t base, ImageHeader& header) override;
    SectorPlace locate(ImageFile& file, int track, const WantedId& id) override;
    bool nextSector(ImageFile& file, int track, TrackCursor& cursor, SectorId& id) override;
    int trackCount() const override;

private:
    struct Slot {
        std::uint8_t id[4];
        std::uint8_t status;
        bool deleted;
        std::uint8_t density;  // as a D88 record holds it
    };

    void addRow(int row, const std::uint8_t* slots, int slotsInFile);
    // Calls `visit(slot, place)` for the used slots of `track` in order, from slot `from` on,
    // until it returns true; returns the index of the slot it did, -1 if none.
    template <typename Visit>
    int visitUsedSlots(int track, int from, Visit visit) const;

    Slot slots_[ROWS][SLOTS];
    // The data of the rows before each, from the header size on.
    std::uint64_t rowData_[ROWS];
    std::uint8_t slotsInFile_[ROWS] = {};
    // Of each row, whether its slots' IDs are not in rising order, so that one may come twice.
    bool mayRepeat_[ROWS] = {};
    bool hasHeaderSize_ = false;
    std::uint32_t headerSize_ = 0;
    std::uint64_t dataBytes_ = 0;
    int oversizedRow_ = -1;
    std::uint8_t oversizedId_[4] = {};
};

#endif
