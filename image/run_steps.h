#ifndef D88CUT_IMAGE_RUN_STEPS_H
#define D88CUT_IMAGE_RUN_STEPS_H

#include <algorithm>
#include <cstdint>

#include "image/disk.h"

// Beyond 23 a sector's size no longer fits a signed 32-bit count: no run reads such sectors.
constexpr int LARGEST_RUN_SIZE_CODE = 23;

constexpr bool isRunSizeCode(int n) {
    return n >= 0 && n <= LARGEST_RUN_SIZE_CODE;
}

// A record holds each ID in a byte; a run that steps past 255 finds nothing there and stops.
inline SectorAddress sectorAddress(int track, const WantedId& id) {
    return {track,
            {static_cast<std::uint8_t>(id.c), static_cast<std::uint8_t>(id.h),
             static_cast<std::uint8_t>(id.r), static_cast<std::uint8_t>(id.n)}};
}

// One part of a run: the sector it lies in, and the bytes of the run it holds.
struct RunPart {
    int track;
    WantedId id;
    int offset;
    int length;
};

// The one rule a run of sectors steps by. From sector `id` of `track` on, a sector of size code
// `id.n` a part, the last part only as long as the `totalBytes` left: after sector `lastSector`
// a run goes on at `firstSector` of the next track, whose index steps on its own while C and H
// follow a double-sided disk. `readPart(part)` reads a part and says whether it was read whole;
// the run stops at the first that was not. Returns the bytes of the parts read whole.
template <typename ReadPart>
int stepRun(int track, WantedId id, int totalBytes, int firstSector, int lastSector,
            ReadPart readPart) {
    if (!isRunSizeCode(id.n)) {
        return 0;
    }
    const int size = 128 << id.n;
    int done = 0;
    while (done < totalBytes) {
        const int length = std::min(size, totalBytes - done);
        if (!readPart(RunPart{track, id, done, length})) {
            break;
        }
        done += length;
        if (id.r == lastSector) {
            ++track;
            if (id.h == 0) {
                id.h = 1;
            } else {
                id.h = 0;
                ++id.c;
            }
            id.r = firstSector;
        } else {
            ++id.r;
        }
    }
    return done;
}

#endif
