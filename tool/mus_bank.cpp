#include <cstdio>

#include "tool/d88cut.h"
#include "tool/report.h"

namespace {

constexpr SectorAddress MUS_BANK_START = {26, {13, 0, 7, 3}};
constexpr int MUS_ENTRY_SIZE = 4;

// Directory offsets and lengths are 16-bit, so every piece lies within the buffer.
static_assert(0xFFFF + 0xFFFF <= TRANSFER_BUFFER_SIZE, "every MUS piece fits the buffer");
static_assert(MUS_ENTRY_COUNT * MUS_ENTRY_SIZE <= 128 << MUS_BANK_START.id.n,
              "the directory lies in the bank's first sector");

}  // namespace

bool splitMusBank() {
    const SectorAddress& at = MUS_BANK_START;
    const TransferRun bank(at.track, at.id.c, at.id.h, at.id.r, at.id.n, MUS_BANK_SIZE);
    if (bank.got() == 0) {
        reportUnread("MUS bank", "not read", bank);
        return false;
    }
    reportBankDirectory(bank);
    // A bank read only in part is split all the same; pieces past it take what the buffer holds.
    const std::uint8_t* entry = transferBuffer;
    for (int i = 0; i < MUS_ENTRY_COUNT; ++i) {
        char name[16];
        // Ignored: "MUS01" to "MUS30" always fit.
        static_cast<void>(std::snprintf(name, sizeof name, "MUS%02d", i + 1));
        writeFile(name, transferBuffer + readLe16(entry), readLe16(entry + 2), &bank);
        entry += MUS_ENTRY_SIZE;
    }
    return true;
}
