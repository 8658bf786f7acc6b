#ifndef D88CUT_IMAGE_FLUX_MFM_TRACK_H
#define D88CUT_IMAGE_FLUX_MFM_TRACK_H

#include <cstdint>

// A track in MFM as this disk's controller formats it, for writing one: each data bit a clock
// cell and a data cell, the clock set only between two zero bits. After the index, 80 bytes of
// 4E, 12 of 00 and 50 of 4E; then each sector: 12 of 00, the sync (A1 three times with a clock
// missing), FE and its ID's C, H, R, N and CRC, 22 of 4E; 12 of 00, the sync, FB (F8 for deleted
// data), 128 << N bytes and their CRC; 116 of 4E. Each CRC counts from the sync's A1s on.
namespace mfm {

constexpr std::uint8_t GAP = 0x4E;
constexpr std::uint8_t ID_MARK = 0xFE;
constexpr std::uint8_t DATA_MARK = 0xFB;
constexpr std::uint8_t DELETED_DATA_MARK = 0xF8;
constexpr std::uint16_t SYNC_CELLS = 0x4489;  // A1 with the clock between bits 4 and 5 missing
constexpr int SYNC_BYTES = 3;
constexpr int GAP_AFTER_INDEX = 80;
constexpr int ZEROS_AFTER_INDEX = 12;
constexpr int GAP_1 = 50;
constexpr int ZEROS_BEFORE_SYNC = 12;
constexpr int GAP_2 = 22;
constexpr int GAP_3 = 116;
constexpr int ID_FIELD_BYTES = 4;
constexpr int CRC_BYTES = 2;

// The bytes a track takes before its first sector, and a sector's of `dataBytes` (0: no data
// field) with its gap after it.
constexpr int TRACK_START_BYTES = GAP_AFTER_INDEX + ZEROS_AFTER_INDEX + GAP_1;
constexpr int sectorBytes(int dataBytes, bool dataField) {
    return ZEROS_BEFORE_SYNC + SYNC_BYTES + 1 + ID_FIELD_BYTES + CRC_BYTES + GAP_2 +
           (dataField ? ZEROS_BEFORE_SYNC + SYNC_BYTES + 1 + dataBytes + CRC_BYTES : 0) + GAP_3;
}

// The 16 cells of `byte` after a data cell `previous` (0 or 1), the first in bit 15.
constexpr std::uint16_t cellsOf(std::uint8_t byte, unsigned previous) {
    std::uint16_t cells = 0;
    unsigned last = previous;
    for (int bit = 7; bit >= 0; --bit) {
        const unsigned data = byte >> bit & 1U;
        const unsigned clock = last == 0 && data == 0 ? 1U : 0U;
        cells = static_cast<std::uint16_t>(static_cast<unsigned>(cells) << 2 | clock << 1 | data);
        last = data;
    }
    return cells;
}

}  // namespace mfm

#endif
