// The reader over any flux file of one container, FUZZ_FLUX_NAME the name it is written under:
// every sector the decoder finds, and every sector of the disk d88cut cuts, comes with a verdict
// its reads bear out, copies no more than was asked, and is counted once.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz/fuzz_check.h"
#include "image/d88_reader.h"

namespace {

constexpr std::uint8_t GUARD = 0xA5;
// Each ID takes four bytes, so the list buffer below holds 64 bytes, and a longer list has to be
// cut to fit it.
constexpr int IDS_READ = 16;

// One reader serves all inputs of the process, so a count or disk left over from the previous
// input would show up as a failed check.
D88Reader reader;
// The 64 bytes past the largest field give an overrun somewhere to land where the guard check can
// see it.
std::uint8_t bytes[FLUX_LARGEST_FIELD + 64];

bool isFlux(Container container) {
    return container == Container::Scp || container == Container::KryoFlux ||
           container == Container::Hfe;
}

// One sector asked of the reader: what it copies and what it says of its reads agree.
void checkSector(int track, const WantedId& id, int maxBytes) {
    // Refilled before each read, since bytes left by an earlier sector would fail the guard check
    // below.
    std::memset(bytes, GUARD, sizeof bytes);
    const SectorRead read = reader.findSector(track, id, bytes, maxBytes);
    const auto verdict = static_cast<FluxVerdict>(read.flux.verdict);
    const FluxReads& reads = read.flux;
    FUZZ_CHECK(read.copied >= 0 && read.copied <= std::max(maxBytes, 0));
    for (std::size_t at = static_cast<std::size_t>(read.copied); at < sizeof bytes; ++at) {
        FUZZ_CHECK(bytes[at] == GUARD);
    }
    // No verdict means no read was found: nothing is copied and a cause is given. Returning here
    // keeps an out-of-range size code away from the shift below.
    if (verdict == FluxVerdict::None) {
        FUZZ_CHECK(read.copied == 0 && read.why != StopCause::None && reads.reads == 0);
        return;
    }
    FUZZ_CHECK(id.n >= 0 && id.n <= FLUX_LARGEST_SIZE_CODE);
    // A short buffer cuts the copy but not the verdict: with n = 0 the sector has 128 bytes, and
    // maxBytes = 100 must give exactly 100.
    FUZZ_CHECK(read.copied == std::min(std::max(maxBytes, 0), 128 << id.n));
    FUZZ_CHECK(reads.reads >= 1 && reads.goodReads <= reads.reads &&
               reads.takenReads <= reads.goodReads);
    switch (verdict) {
        case FluxVerdict::Clean:
            FUZZ_CHECK(read.status == 0 && reads.goodReads >= 1 &&
                       reads.takenReads == reads.goodReads);
            break;
        // Status is 0 although no single read was good, which takes at least three reads to
        // outvote the errors.
        case FluxVerdict::CleanByMajority:
            FUZZ_CHECK(read.status == 0 && reads.goodReads == 0 && reads.reads >= 3);
            break;
        case FluxVerdict::Conflict:
            FUZZ_CHECK(isErrorStatus(read.status) && reads.goodReads >= 2 &&
                       reads.takenReads >= 1 && reads.takenReads < reads.goodReads);
            break;
        case FluxVerdict::Flawed:
            FUZZ_CHECK(isErrorStatus(read.status) && reads.goodReads == 0);
            break;
        // Failed reads must outnumber nothing less than two: one good read needs at least three
        // reads in all.
        case FluxVerdict::Contradicted:
            FUZZ_CHECK(isErrorStatus(read.status) && reads.goodReads >= 1 &&
                       reads.reads >= reads.goodReads + 2);
            break;
        // The lone good read is doubted because under an eighth of the track's reads are good: 2
        // of 17 qualifies, 2 of 16 does not.
        case FluxVerdict::TooFewToTell:
            FUZZ_CHECK(isErrorStatus(read.status) && reads.goodReads == 1 &&
                       8 * reads.trackGoodReads < reads.trackReads);
            break;
        case FluxVerdict::RecordedUnlike:
        case FluxVerdict::RecordedWithError:
            FUZZ_CHECK(false);  // a sector image's, never flux's
            break;
        case FluxVerdict::None:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The process ID keeps fuzzers running side by side from overwriting each other's input.
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("d88cut-flux-fuzz-" + std::to_string(getpid()));
    static const std::string path = [] {
        std::filesystem::create_directories(folder);
        return (folder / FUZZ_FLUX_NAME).string();
    }();
    writeInput(path, data, size);

    // Opening must succeed even for damaged input; a refusal is reported separately, and such
    // input ends here.
    FUZZ_CHECK(reader.open(path.c_str()));
    if (!isFlux(reader.container()) || reader.refusal().kind != RefusalKind::None) {
        FUZZ_CHECK(reader.open(nullptr));
        return 0;
    }
    FUZZ_CHECK(reader.selectDisk(0));
    int asked = 0;
    // Starts below zero and includes DISK_TRACKS itself, so out-of-range tracks are asked for too.
    for (int track = -1; track <= DISK_TRACKS; ++track) {
        std::uint8_t ids[4 * IDS_READ];
        const int listed = reader.readSectorIds(track, ids, sizeof ids);
        FUZZ_CHECK(listed >= 0 && listed <= static_cast<int>(sizeof ids) && listed % 4 == 0);
        for (int i = 0; i < listed / 4; ++i) {
            const std::uint8_t* id = ids + 4 * i;
            checkSector(track, {id[0], id[1], id[2], id[3]}, FLUX_LARGEST_FIELD);
            // 100 is less than the smallest sector, 128 bytes, so this call must truncate.
            checkSector(track, {id[0], id[1], id[2], id[3]}, 100);
            asked += 2;
        }
        // Tracks in the cut range are asked for even when they list no IDs, which exercises the
        // missing-sector path.
        if (listed > 0 || (track >= 0 && track < DISK_TRACKS_CUT)) {
            for (int r = 1; r <= DISK_SECTORS; ++r) {
                // Track 5 becomes cylinder 2, head 1.
                checkSector(track, {track / 2, track % 2, r, DISK_SIZE_CODE}, DISK_SECTOR_SIZE);
                ++asked;
            }
        }
    }
    const FluxCounts& counts = reader.fluxCounts();
    // Repeated requests for one sector count again, as do those that found nothing.
    FUZZ_CHECK(counts.sectors == asked);
    // Verdicts without a total of their own, such as Contradicted, must still be added to one of
    // these five.
    FUZZ_CHECK(counts.clean + counts.cleanByMajority + counts.conflict + counts.flawed +
                   counts.unread ==
               counts.sectors);
    FUZZ_CHECK(reader.open(nullptr));
    return 0;
}
