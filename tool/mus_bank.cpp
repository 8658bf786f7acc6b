#include "tool/d88cut.h"
#include "tool/report.h"

namespace {

constexpr int MUS_ENTRY_SIZE = 4;

// Directory offsets and lengths are 16-bit, so every piece lies within the buffer.
static_assert(0xFFFF + 0xFFFF <= TRANSFER_BUFFER_SIZE, "every MUS piece fits the buffer");
static_assert(MUS_ENTRY_COUNT <= 99, "every MUS file is named by two digits");
static_assert(MUS_ENTRY_COUNT * MUS_ENTRY_SIZE <= 128 << CUT_RUNS[MUS_BANK_RUN].start.id.n,
              "the directory lies in the bank's first sector");

}  // namespace

bool splitMusBank() {
    const TransferRun bank(MUS_BANK_RUN);
    if (bank.got() == 0) {
        reportUnread("MUS bank", "not read", bank);
        return false;
    }
    reportBankDirectory(bank);
    // A bank read only in part is split all the same; pieces past it take what the buffer holds.
    const std::uint8_t* entry = bank.bytes(0, MUS_ENTRY_COUNT * MUS_ENTRY_SIZE);
    for (int i = 0; i < MUS_ENTRY_COUNT; ++i) {
        // "MUS01" to "MUS30": two digits, which need no format to be parsed.
        const char name[] = {'M',
                             'U',
                             'S',
                             static_cast<char>('0' + (i + 1) / 10),
                             static_cast<char>('0' + (i + 1) % 10),
                             '\0'};
        const int offset = readLe16(entry);
        const int length = readLe16(entry + 2);
        writeFile(name, bank.bytes(offset, length), length, &bank, offset);
        entry += MUS_ENTRY_SIZE;
    }
    return true;
}
