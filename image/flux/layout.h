#ifndef D88CUT_IMAGE_FLUX_LAYOUT_H
#define D88CUT_IMAGE_FLUX_LAYOUT_H

#include <cstdint>

#include "image/flux/decoder.h"
#include "image/layout.h"

// Where the whole disk is read after the cut, what the cut's tracks came to: every ID of each and
// its verdict, kept as the track is decoded, so that no track is decoded twice. A track that does
// not fit is not kept, and is decoded again.
struct FluxMemo {
    static constexpr int TRACKS = 64;
    static constexpr int SECTORS = 1024;
    static constexpr int BYTES = 256 * 1024;
    struct Track {
        int track;
        int first;  // of `sectors`
        int count;
    };
    struct Sector {
        SectorId id;
        SectorVerdict verdict;  // its bytes in `bytes`
    };
    // Keeps nothing, of any layout; and from then on, of `owner`.
    void clear(const void* owner) {
        of = owner;
        trackCount = 0;
        sectorCount = 0;
        bytesUsed = 0;
    }

    bool keeping = false;
    const void* of = nullptr;  // the layout whose tracks are kept
    int trackCount = 0;
    int sectorCount = 0;
    int bytesUsed = 0;
    // No initialisers: a reader that keeps nothing does not touch them.
    Track tracks[TRACKS];
    Sector sectors[SECTORS];
    std::uint8_t bytes[BYTES];
};

// What decoding a track asks room for: the reads of the track decoded last, and the decoder.
// One of them serves every flux layout of a reader.
struct FluxWork {
    FluxTrack track;
    MfmDecoder decoder;
    // A test may have every track decoded by one pass alone, whatever it leaves in doubt.
    int onlyPass = -1;
    const void* decodedBy = nullptr;
    int decodedTrack = -1;
    FluxMemo memo;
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
    // The IDs with a good CRC the track's flux holds, in the order they lie after the index.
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
    // Of a track kept, its entry; nullptr where it is not kept.
    const FluxMemo::Track* keptTrack(int track) const;
    // Of a track kept, sector `id`; nullptr where it is not kept.
    const FluxMemo::Sector* keptSector(int track, const WantedId& id) const;
    // Keeps every ID of the track just decoded, and its verdict, where they fit.
    void keep(int track);

    FluxWork* work_ = nullptr;
    FluxCounts counts_ = {};
};

#endif
