/*
 * Turns the slot table of an NFD image into sector positions, sizes and statuses. Nothing in the
 * table says where a sector's data lies, so load() adds up slot sizes row by row and keeps one
 * running offset per row; visitUsedSlots() repeats that sum inside a row, and locate(),
 * nextSector() and trackCount() all go through it. load() has to run first, because the slots and
 * row offsets have no values before it.
 */
#include "image/nfd_layout.h"

#include <climits>
#include <cstring>

#include "image/d88_format.h"
#include "image/flat_layout.h"
#include "image/flux/decoder.h"

namespace {

constexpr std::uint8_t UNUSED_SLOT = 0xFF;
constexpr int SLOT_MFM_OFFSET = 0x04;  // 1 MFM, 0 FM
constexpr int SLOT_DELETED_OFFSET = 0x05;
constexpr int SLOT_STATUS_OFFSET = 0x06;
// A place or a sum that would pass it stays there, past the end of any file.
constexpr std::uint64_t PAST_ANY_FILE = std::uint64_t{1} << 63;

// Needs `a` at most PAST_ANY_FILE, or the subtraction wraps. Results stay within that bound, so
// sums can be chained.
std::uint64_t sum(std::uint64_t a, std::uint64_t b) {
    return b >= PAST_ANY_FILE - a ? PAST_ANY_FILE : a + b;
}

// Where the data after a slot of size code `n` whose data starts at `at` begins.
std::uint64_t dataAfter(std::uint64_t at, std::uint8_t n) {
    // 128 is 2^7, so code 56 gives exactly 2^63, the cap itself; from 57 on the bit would be
    // shifted out and the size would become 0.
    return sum(at, n <= 56 ? std::uint64_t{128} << n : PAST_ANY_FILE);
}

}  // namespace

bool NfdLayout::load(ImageFile& file) {
    std::uint8_t field[4];
    hasHeaderSize_ = file.readAt(HEADER_SIZE_OFFSET, field, sizeof field) == sizeof field;
    if (file.readError() != 0) {
        return false;
    }
    headerSize_ = hasHeaderSize_ ? readLe32(field) : 0;
    dataBytes_ = 0;
    oversizedRow_ = -1;
    std::uint8_t room[ROW_SIZE];
    for (int row = 0; row < ROWS; ++row) {
        int got = 0;
        const std::uint8_t* bytes =
            file.viewAt(TABLE_OFFSET + std::int64_t{row} * ROW_SIZE, room, ROW_SIZE, got);
        // A short row without a read error is just the end of the file, and the loop goes on so
        // that later rows get their counts too.
        if (got < ROW_SIZE && file.readError() != 0) {
            return false;
        }
        // The division drops a slot cut off midway: 40 bytes give 2 slots.
        addRow(row, bytes, got / SLOT_SIZE);
    }
    return true;
}

void NfdLayout::addRow(int row, const std::uint8_t* slots, int slotsInFile) {
    // Taken before this row's slots are added, and without the header size, which visitUsedSlots()
    // adds.
    rowData_[row] = dataBytes_;
    slotsInFile_[row] = static_cast<std::uint8_t>(slotsInFile);
    // Kept in locals: every byte stored below might otherwise alias them.
    Slot* slot = slots_[row];
    std::uint64_t next = dataBytes_;
    const std::uint8_t* bytes = slots;
    // IDs in rising order, as most rows hold them, are each there once.
    std::uint32_t previous = 0;
    bool rising = true;
    for (int s = 0; s < slotsInFile; ++s, ++slot, bytes += SLOT_SIZE) {
        // Most slots of a table are unused; only their mark is kept.
        slot->id[0] = bytes[0];
        if (bytes[0] == UNUSED_SLOT) {
            continue;
        }
        std::memcpy(slot->id, bytes, sizeof slot->id);
        // Read little-endian, N weighs most, then R, H and C. With C 1, H 0, N 1, sector 1 gives
        // 0x01010001 and sector 2 gives 0x01020001, so ordinary ascending rows count as rising.
        // Equal keys do not.
        const std::uint32_t key = readLe32(bytes);
        rising = rising && key > previous;
        previous = key;
        slot->status = bytes[SLOT_STATUS_OFFSET];
        slot->deleted = bytes[SLOT_DELETED_OFFSET] != 0;
        slot->density = bytes[SLOT_MFM_OFFSET] != 0 ? 0 : D88_FM_DENSITY;
        next = dataAfter(next, bytes[3]);
        if (bytes[3] > LARGEST_SIZE_CODE && oversizedRow_ < 0) {
            oversizedRow_ = row;
            std::memcpy(oversizedId_, bytes, sizeof oversizedId_);
        }
    }
    dataBytes_ = next;
    mayRepeat_[row] = !rising;
}

bool NfdLayout::oversizedSlot(SectorAddress& at) const {
    if (oversizedRow_ < 0) {
        return false;
    }
    at = {oversizedRow_, {oversizedId_[0], oversizedId_[1], oversizedId_[2], oversizedId_[3]}};
    return true;
}

bool NfdLayout::select(ImageFile& /*file*/, std::int64_t /*base*/, ImageHeader& header) {
    oneDiskHeader(header);
    return true;
}

template <typename Visit>
int NfdLayout::visitUsedSlots(int track, int from, Visit visit) const {
    // With header size H and row offset 0, slots of N 1, unused, N 2 start at H, nowhere and H +
    // 256; the next row's offset is 768.
    std::uint64_t data = sum(headerSize_, rowData_[track]);
    for (int s = 0; s < slotsInFile_[track]; ++s) {
        const Slot& slot = slots_[track][s];
        if (slot.id[0] == UNUSED_SLOT) {
            continue;
        }
        const std::uint8_t n = slot.id[3];
        // Slots before `from` are not visited but still move `data` on, or later positions would
        // be too low.
        if (s >= from) {
            const SectorPlace place{
                StopCause::None,
                0,
                static_cast<std::int64_t>(data < PAST_ANY_FILE ? data : PAST_ANY_FILE - 1),
                n <= 23 ? 128 << n : INT_MAX,
                slot.status,
                true,
                slot.deleted,
                slot.density,
                nullptr,
                {}};
            if (visit(slot, place)) {
                return s;
            }
        }
        data = dataAfter(data, n);
    }
    return -1;
}

SectorPlace NfdLayout::locate(ImageFile& file, int track, const WantedId& id) {
    if (track < 0 || track >= ROWS) {
        return missingSector(StopCause::NoSuchTrack);
    }
    bool used = false;
    SectorPlace found{};
    const int at = visitUsedSlots(track, 0, [&](const Slot& slot, const SectorPlace& place) {
        used = true;
        // Overwritten at each slot visited, so it is the match only when `at` is not negative.
        found = place;
        return id.is(slot.id);
    });
    if (at >= 0) {
        // The same ID in a later slot, without an error, with other bytes: the first is taken.
        int copies = 1;
        bool unlike = false;
        // A rising row cannot hold an ID twice, which saves the second walk and its file reads.
        if (mayRepeat_[track] && !isErrorStatus(found.status)) {
            static_cast<void>(
                visitUsedSlots(track, at + 1, [&](const Slot& slot, const SectorPlace& place) {
                    if (id.is(slot.id) && !isErrorStatus(slot.status)) {
                        ++copies;
                        // Sizes are compared first, so sameBytes() runs only on equal lengths, and
                        // no longer once one copy differs.
                        unlike = unlike || place.size != found.size ||
                                 !file.sameBytes(found.position, place.position, found.size);
                    }
                    return false;
                }));
        }
        if (unlike) {
            // Position and size stay those of the first copy; only its status and flux verdict
            // change.
            found.status = D88_STATUS_DATA_CRC_ERROR;
            found.flux = {static_cast<std::uint8_t>(FluxVerdict::RecordedUnlike),
                          static_cast<std::uint16_t>(copies),
                          0,
                          0,
                          0,
                          0};
        }
        return found;
    }
    // In a row the file cuts off, the wanted slot may have been among those lost, so this cause
    // comes before the other two.
    if (slotsInFile_[track] < SLOTS) {
        return missingSector(StopCause::FileEndsInTrack);
    }
    return missingSector(used ? StopCause::NoSuchSector : StopCause::NoSuchTrack);
}

bool NfdLayout::nextSector(ImageFile& /*file*/, int track, TrackCursor& cursor, SectorId& id) {
    if (track < 0 || track >= ROWS) {
        return false;
    }
    const int slot = visitUsedSlots(track, cursor.index, [&](const Slot& used, const SectorPlace&) {
        id = {used.id[0], used.id[1], used.id[2], used.id[3]};
        return true;
    });
    if (slot < 0) {
        return false;
    }
    // Stepping past the slot returned, not by one, skips unused slots and lets repeated IDs each
    // be listed.
    cursor.index = slot + 1;
    return true;
}

int NfdLayout::trackCount() const {
    int count = ROWS;
    // Only empty rows at the end are dropped; an empty row between used ones still counts.
    while (count > 0 &&
           visitUsedSlots(count - 1, 0, [](const Slot&, const SectorPlace&) { return true; }) < 0) {
        --count;
    }
    return count;
}
