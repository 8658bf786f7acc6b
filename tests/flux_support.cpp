/*
 * Turns the sector list of each revolution into synthetic flux, and makes sectors whose bytes
 * follow from R and a fill value alone, so equal arguments give equal data.
 */
#include "tests/flux_support.h"

namespace fluxtest {

TrackFlux trackFlux(const std::function<std::vector<TrackSector>(int revolution)>& sectorsOf,
                    int revolutions, const fixture::FluxConditions& conditions,
                    const fixture::TrackFormat& format) {
    return fixture::fluxOf(
        [&](int revolution) { return fixture::mfmCells(sectorsOf(revolution), format); },
        revolutions, conditions, format);
}

TrackSector sector(int r, std::uint8_t fill) {
    TrackSector s;
    s.c = 1;
    s.h = 0;
    s.r = static_cast<std::uint8_t>(r);
    s.n = 3;
    s.data.resize(1024);
    for (std::size_t i = 0; i < s.data.size(); ++i) {
        // The sum wraps at 256: with fill 0, R 1 starts 31, 38, 45 and R 2 starts 62, so R 1 to 8
        // differ at every offset.
        s.data[i] = static_cast<std::uint8_t>(fill + i * 7 + static_cast<std::size_t>(r) * 31);
    }
    return s;
}

std::vector<TrackSector> eightSectors() {
    std::vector<TrackSector> sectors;
    for (int r = 1; r <= 8; ++r) {
        sectors.push_back(sector(r));
    }
    return sectors;
}

}  // namespace fluxtest
