#include "image/nfd_layout.h"

#include <cstring>

namespace {

constexpr std::uint8_t UNUSED_SLOT = 0xFF;
constexpr int SLOT_STATUS_OFFSET = 0x06;
// No floppy holds a sector above 16384 bytes: past such a slot no data has a known place.
constexpr int LARGEST_SIZE_CODE = 7;

std::int64_t dataAfter(std::int64_t position, std::uint8_t n) {
    return position < 0 || n > LARGEST_SIZE_CODE ? -1 : position + (128 << n);
}

}  // namespace

void NfdLayout::start(std::int64_t dataStart) {
    std::memset(slotsInFile_, 0, sizeof slotsInFile_);
    rows_ = 0;
    nextData_ = dataStart;
}

void NfdLayout::addRow(const std::uint8_t* slots, int slotsInFile) {
    if (rows_ == ROWS) {
        return;
    }
    const int count = slotsInFile < 0 ? 0 : slotsInFile > SLOTS ? SLOTS : slotsInFile;
    rowData_[rows_] = nextData_;
    slotsInFile_[rows_] = static_cast<std::uint8_t>(count);
    // Kept in locals: every byte stored below might otherwise alias them.
    Slot* slot = slots_[rows_];
    std::int64_t next = nextData_;
    const std::uint8_t* bytes = slots;
    for (int s = 0; s < count; ++s, ++slot, bytes += SLOT_SIZE) {
        // Most slots of a table are unused; only their mark is kept.
        slot->id[0] = bytes[0];
        if (bytes[0] == UNUSED_SLOT) {
            continue;
        }
        std::memcpy(slot->id, bytes, sizeof slot->id);
        slot->status = bytes[SLOT_STATUS_OFFSET];
        next = dataAfter(next, bytes[3]);
    }
    nextData_ = next;
    ++rows_;
}

template <typename Visit>
bool NfdLayout::visitUsedSlots(int track, Visit visit) const {
    std::int64_t data = rowData_[track];
    for (int s = 0; s < slotsInFile_[track]; ++s) {
        const Slot& slot = slots_[track][s];
        if (slot.id[0] == UNUSED_SLOT) {
            continue;
        }
        const std::uint8_t n = slot.id[3];
        const bool known = data >= 0 && n <= LARGEST_SIZE_CODE;
        const SectorPlace place{StopCause::None,      0,           known ? data : -1,
                                known ? 128 << n : 0, slot.status, true};
        if (visit(slot, place)) {
            return true;
        }
        data = dataAfter(data, n);
    }
    return false;
}

SectorPlace NfdLayout::locate(int track, const WantedId& id) const {
    if (track < 0 || track >= ROWS) {
        return missingSector(StopCause::NoSuchTrack);
    }
    bool used = false;
    SectorPlace found{};
    if (visitUsedSlots(track, [&](const Slot& slot, const SectorPlace& place) {
            used = true;
            found = place;
            return id.is(slot.id);
        })) {
        return found;
    }
    if (slotsInFile_[track] < SLOTS) {
        return missingSector(StopCause::FileEndsInTrack);
    }
    return missingSector(used ? StopCause::NoSuchSector : StopCause::NoSuchTrack);
}

bool NfdLayout::sectorAt(int track, int index, SectorId& id, SectorPlace& place) const {
    if (track < 0 || track >= ROWS) {
        return false;
    }
    int seen = 0;
    return visitUsedSlots(track, [&](const Slot& slot, const SectorPlace& at) {
        if (seen++ != index) {
            return false;
        }
        id = {slot.id[0], slot.id[1], slot.id[2], slot.id[3]};
        place = at;
        return true;
    });
}
