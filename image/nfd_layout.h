#ifndef D88CUT_IMAGE_NFD_LAYOUT_H
#define D88CUT_IMAGE_NFD_LAYOUT_H

#include <cstdint>

#include "image/disk.h"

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
class NfdLayout {
public:
    static constexpr int ROWS = 163;
    static constexpr int SLOTS = 26;
    static constexpr int SLOT_SIZE = 16;
    static constexpr int TABLE_OFFSET = 0x120;
    static constexpr int HEADER_SIZE_OFFSET = 0x110;
    static constexpr int ROW_SIZE = SLOTS * SLOT_SIZE;

    NfdLayout() { start(-1); }

    // Starts the table anew, the first used slot's data at `dataStart`.
    void start(std::int64_t dataStart);
    // The next row's slots, of which the first `slotsInFile` are whole in the file: a slot cut
    // off by the end of the file ends its row.
    void addRow(const std::uint8_t* slots, int slotsInFile);

    SectorPlace locate(int track, const WantedId& id) const;
    // The `index`-th used slot (from 0) of `track`: its ID and place; false past the last.
    bool sectorAt(int track, int index, SectorId& id, SectorPlace& place) const;

private:
    struct Slot {
        std::uint8_t id[4];
        std::uint8_t status;
    };

    // Calls `visit(slot, place)` for the used slots of `track` in order, until it returns true;
    // returns whether one did.
    template <typename Visit>
    bool visitUsedSlots(int track, Visit visit) const;

    Slot slots_[ROWS][SLOTS];
    std::int64_t rowData_[ROWS];  // where the data of the row's first used slot lies; -1 unknown
    std::uint8_t slotsInFile_[ROWS];
    int rows_;
    std::int64_t nextData_;
};

#endif
