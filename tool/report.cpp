#include "tool/report.h"

#include <algorithm>

namespace {

// "track T, C c H h R r": the sector's entry of the track table and its ID.
class SectorName {
public:
    explicit SectorName(const SectorAddress& at) {
        // Ignored: four numbers always fit.
        static_cast<void>(std::snprintf(text_, sizeof text_, "track %d, C %d H %d R %d", at.track,
                                        at.id.c, at.id.h, at.id.r));
    }
    const char* text() const { return text_; }

private:
    char text_[48];
};

// What the high nibble of a status byte says, in the words of the FDC that dumped the disk.
const char* statusMeaning(std::uint8_t status) {
    switch (status & 0xF0) {
        case D88_STATUS_ID_CRC_ERROR:
            return " (ID CRC error)";
        case D88_STATUS_DATA_CRC_ERROR:
            return " (data CRC error)";
        case D88_STATUS_NO_ADDRESS_MARK:
            return " (no address mark)";
        case D88_STATUS_NO_DATA_FIELD:
            return " (no data field)";
        default:
            return "";
    }
}

// Ignored throughout: a report that cannot be written has no one left to tell.
void reportFlaw(const char* what, const char* verb, const SectorFlaw& flaw) {
    static_cast<void>(std::fprintf(
        stderrAfterStdout(), "%s %s from %s, which the dump records with status 0x%02X%s\n", what,
        verb, SectorName(flaw.at).text(), flaw.status, statusMeaning(flaw.status)));
}

}  // namespace

std::FILE* stderrAfterStdout() {
    // Ignored: a failing standard output is found and reported once the run is over.
    static_cast<void>(std::fflush(stdout));
    return stderr;
}

void reportUnread(const char* name, const char* outcome, const TransferRun& run) {
    static_cast<void>(std::fprintf(stderrAfterStdout(), "%s: %s: %s cannot be read\n", name,
                                   outcome, SectorName(run.stoppedAt()).text()));
}

void reportFileBytes(const char* name, const TransferRun& run, int base, int length) {
    if (length <= 0) {
        return;
    }
    const int end = base + length;
    for (const SectorFlaw& flaw : run) {
        const int first = std::max(flaw.runOffset, base);
        const int last = std::min(flaw.runOffset + flaw.length, end) - 1;
        if (first <= last) {
            char what[64];
            static_cast<void>(std::snprintf(what, sizeof what, "%s: bytes %d to %d", name,
                                            first - base, last - base));
            reportFlaw(what, "come", flaw);
        }
    }
    if (end <= run.got()) {
        return;
    }
    const int first = std::max(base, run.got()) - base;
    // Only the MUS bank's pieces can reach past a run read whole: their places are data.
    if (run.whole()) {
        static_cast<void>(std::fprintf(
            stderrAfterStdout(),
            "%s: bytes %d to %d are not from the disk: they lie past the end of the MUS bank\n",
            name, first, length - 1));
    } else {
        static_cast<void>(std::fprintf(stderrAfterStdout(),
                                       "%s: bytes %d to %d are not from the disk: %s cannot be "
                                       "read\n",
                                       name, first, length - 1,
                                       SectorName(run.stoppedAt()).text()));
    }
}

void reportBankDirectory(const TransferRun& bank) {
    if (bank.begin() != bank.end() && bank.begin()->runOffset == 0) {
        reportFlaw("MUS bank: its directory", "comes", *bank.begin());
    }
}
