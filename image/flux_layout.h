#ifndef D88CUT_IMAGE_FLUX_LAYOUT_H
#define D88CUT_IMAGE_FLUX_LAYOUT_H

#include <cstdint>

#include "image/flux_decoder.h"
#include "image/layout.h"

// What decoding a track asks room for: the reads of the track decoded last, and the decoder.
// One of them serves every flux layout of a reader.
struct FluxWork {
    FluxTrack track;
    MfmDecoder decoder;
    const void* decodedBy = nullptr;
    int decodedTrack = -1;
};

// What a flux dump's verdicts came to on the sectors asked of it since its image was selected,
// each time one was asked; a sector none of whose reads was found is unread.
struct FluxCounts {
    int sectors;
    int clean;
    int cleanByMajority;
    int conflict;
    int flawed;
    int unread;
};

// Where a flux container keeps a sector: nowhere in the file. Its track's flux is decoded when a
// sector of it is first asked for, and the verdict of its reads is the sector; the reads are held
// for the track decoded last.
class FluxLayout : public Layout {
public:
    bool select(ImageFile& file, std::int64_t base, ImageHeader& header) override;
    SectorPlace locate(ImageFile& file, int track, const WantedId& id) override;
    // The IDs with a good CRC the track's flux holds, in the order first met.
    bool nextSector(ImageFile& file, int track, TrackCursor& cursor, SectorId& id) override;

    void setWork(FluxWork& work) { work_ = &work; }
    const FluxCounts& counts() const { return counts_; }
    // The file changed: nothing decoded is of it.
    void forget();

protected:
    FluxLayout() = default;
    ~FluxLayout() = default;
    FluxLayout(const FluxLayout&) = default;
    FluxLayout& operator=(const FluxLayout&) = default;

    // One pass over track `track`'s flux into `decoder`: an index before each revolution, then
    // its flux; or, where the file does not give it, the cause on `decoder`'s track.
    virtual void feed(ImageFile& file, int track, MfmDecoder& decoder, FluxTrack& into) = 0;

private:
    FluxTrack& decoded(ImageFile& file, int track);

    FluxWork* work_ = nullptr;
    FluxCounts counts_ = {};
};

#endif
