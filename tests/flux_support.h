#ifndef D88CUT_TESTS_FLUX_SUPPORT_H
#define D88CUT_TESTS_FLUX_SUPPORT_H

// Flux decoded as a flux container's layout decodes it, from tracks held in memory: what the
// decoder makes of a track, without a file around it.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "fixtures/flux_synth.h"
#include "image/flux_layout.h"
#include "image/image_file.h"

namespace fluxtest {

using fixture::Bytes;
using fixture::TrackFlux;
using fixture::TrackSector;

// The intervals of each revolution of `flux` in ticks of `tickNs`, back to back: the first of
// each counts from the last transition before it, as a drive reads them.
std::vector<std::vector<std::uint32_t>> revolutionTicks(const TrackFlux& flux, double tickNs);

// A layout whose tracks are revolutions of intervals held in memory.
class MemoryFlux final : public FluxLayout {
public:
    static constexpr double TICK_NS = 25;

    MemoryFlux();
    void setTrack(int track, const TrackFlux& flux);
    void setTrack(int track, std::vector<std::vector<std::uint32_t>> revolutions);

    // What the reads of `id` on `track` come to, through the layout as the reader asks it.
    struct Found {
        StopCause missing;
        FluxVerdict verdict;
        int reads;
        int goodReads;
        int takenReads;
        Bytes bytes;
    };
    Found find(int track, const WantedId& id);

protected:
    void feed(ImageFile& file, int track, MfmDecoder& decoder, FluxTrack& into) override;

private:
    std::map<int, std::vector<std::vector<std::uint32_t>>> tracks_;
};

// The flux of `revolutions` revolutions of one track, each of the sectors `sectorsOf` gives it.
TrackFlux trackFlux(const std::function<std::vector<TrackSector>(int revolution)>& sectorsOf,
                    int revolutions, const fixture::FluxConditions& conditions = {},
                    const fixture::TrackFormat& format = {});

// Sector `r` of cylinder 1, head 0, size code 3: 1024 bytes that tell it from every other.
TrackSector sector(int r, std::uint8_t fill = 0);
// The eight sectors of such a track, R 1 to 8.
std::vector<TrackSector> eightSectors();

}  // namespace fluxtest

#endif
