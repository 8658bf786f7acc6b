#ifndef D88CUT_TESTS_FLUX_SUPPORT_H
#define D88CUT_TESTS_FLUX_SUPPORT_H

// Tracks of flux for the decoder's tests, and the layout that decodes them from memory.
#include <functional>
#include <vector>

#include "fixtures/flux_synth.h"
#include "fixtures/memory_flux.h"

namespace fluxtest {

using fixture::Bytes;
using fixture::MemoryFlux;
using fixture::revolutionTicks;
using fixture::TrackFlux;
using fixture::TrackSector;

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
