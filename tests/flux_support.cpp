#include "tests/flux_support.h"

#include <cmath>

namespace fluxtest {

namespace {

// One layout's room for the track it decoded last, as a reader has.
FluxWork work;
ImageFile noFile;

}  // namespace

std::vector<std::vector<std::uint32_t>> revolutionTicks(const TrackFlux& flux, double tickNs) {
    const std::size_t revolutions = flux.indexes.size() - 1;
    std::vector<std::vector<std::uint32_t>> ticks(revolutions);
    // The flux starts at time 0, the first index there or, for a read that starts past it, later.
    std::int64_t previous = 0;
    std::size_t revolution = 0;
    for (const double t : flux.transitions) {
        while (revolution + 1 < revolutions && t >= flux.indexes[revolution + 1]) {
            ++revolution;
        }
        const std::int64_t at = std::llround(t / tickNs);
        if (at <= previous) {
            continue;
        }
        ticks[revolution].push_back(static_cast<std::uint32_t>(at - previous));
        previous = at;
    }
    return ticks;
}

MemoryFlux::MemoryFlux() {
    setWork(work);
    forget();
}

void MemoryFlux::setTrack(int track, const TrackFlux& flux) {
    setTrack(track, revolutionTicks(flux, TICK_NS));
}

void MemoryFlux::setTrack(int track, std::vector<std::vector<std::uint32_t>> revolutions) {
    tracks_[track] = std::move(revolutions);
    forget();
}

MemoryFlux::Found MemoryFlux::find(int track, const WantedId& id) {
    const SectorPlace place = locate(noFile, track, id);
    Found found{place.missing,         static_cast<FluxVerdict>(place.flux.verdict),
                place.flux.reads,      place.flux.goodReads,
                place.flux.takenReads, {}};
    if (place.bytes != nullptr) {
        found.bytes.assign(place.bytes, place.bytes + place.size);
    }
    return found;
}

void MemoryFlux::feed(ImageFile& /*file*/, int track, MfmDecoder& decoder, FluxTrack& into) {
    const auto found = tracks_.find(track);
    if (found == tracks_.end()) {
        into.setCause(StopCause::NoSuchTrack);
        return;
    }
    for (const std::vector<std::uint32_t>& revolution : found->second) {
        decoder.index();
        decoder.flux(revolution.data(), static_cast<int>(revolution.size()));
    }
}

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
