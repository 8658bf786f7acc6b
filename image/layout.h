#ifndef D88CUT_IMAGE_LAYOUT_H
#define D88CUT_IMAGE_LAYOUT_H

#include <cstdint>

#include "image/d88_format.h"
#include "image/disk.h"
#include "image/image_file.h"
#include "image/refusal.h"

// What an image's header says of the disk: a D88 image's media type and name; every other
// container's image is the one disk, 2HD and unnamed.
struct ImageHeader {
    int mediaType;
    char name[D88_NAME_SIZE + 1];  // always NUL-terminated
    std::uint8_t writeProtect;     // a D88 header's byte 0x1A
    // Why no sector of the image can be read, when its header says so.
    Refusal refusal;
};

// Where the listing of a track stands: the next sector's place in the track, by index or by
// file position, as the container steps.
struct TrackCursor {
    std::int64_t position;
    int index;
    bool done;
    std::int64_t end;  // of a D88 listing: where the track's records must end, set at its start
};

// Where one container keeps the sectors of the image it holds: the part of the reader that
// differs from container to container.
class Layout {
public:
    // Makes the image whose header starts at `base` the one the other calls are about; false,
    // with the file's read error, when its header cannot be read.
    virtual bool select(ImageFile& file, std::int64_t base, ImageHeader& header) = 0;
    // Where sector `id` of `track` lies, or why the image has none.
    virtual SectorPlace locate(ImageFile& file, int track, const WantedId& id) = 0;
    // The next sector of `track` in its order, from a cursor of all zero; false past the last.
    virtual bool nextSector(ImageFile& file, int track, TrackCursor& cursor, SectorId& id) = 0;
    // The tracks the image may hold, as the last track it may hold one at, and 1: none past it
    // can be read.
    virtual int trackCount() const = 0;

protected:
    Layout() = default;
    ~Layout() = default;
    Layout(const Layout&) = default;
    Layout& operator=(const Layout&) = default;
};

#endif
