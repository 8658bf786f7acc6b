#ifndef D88CUT_IMAGE_D88_READER_H
#define D88CUT_IMAGE_D88_READER_H

#include <cstdint>
#include <cstdio>

#include "image/disk.h"
#include "image/flat_layout.h"
#include "image/nfd_layout.h"

// Layout of a D88 file; offsets within an image are from its first header byte.
constexpr int D88_HEADER_SIZE = 688;
constexpr int D88_TRACK_COUNT = 164;
constexpr int D88_MAX_IMAGES = 64;
constexpr int D88_RECORD_HEADER_SIZE = 16;

constexpr int D88_NAME_SIZE = 16;
constexpr int D88_MEDIA_TYPE_OFFSET = 0x1B;
constexpr int D88_IMAGE_SIZE_OFFSET = 0x1C;
constexpr int D88_TRACK_TABLE_OFFSET = 0x20;
static_assert(D88_TRACK_TABLE_OFFSET + D88_TRACK_COUNT * 4 == D88_HEADER_SIZE,
              "the track table ends the image header");

constexpr int D88_RECORD_COUNT_OFFSET = 0x04;
constexpr int D88_RECORD_DELETED_OFFSET = 0x07;
constexpr int D88_RECORD_STATUS_OFFSET = 0x08;
constexpr int D88_RECORD_DATA_SIZE_OFFSET = 0x0E;
static_assert(D88_RECORD_DATA_SIZE_OFFSET + 2 == D88_RECORD_HEADER_SIZE,
              "the data size ends the record header");

// The status the dumping tool recorded for a sector; its high nibble tells what happened. A clean
// read (0x00) and deleted data (0x10) are not errors: deleted data is a mark the disk carries.
constexpr std::uint8_t D88_STATUS_ID_CRC_ERROR = 0xA0;
constexpr std::uint8_t D88_STATUS_DATA_CRC_ERROR = 0xB0;
constexpr std::uint8_t D88_STATUS_NO_ADDRESS_MARK = 0xE0;
constexpr std::uint8_t D88_STATUS_NO_DATA_FIELD = 0xF0;

constexpr bool isErrorStatus(std::uint8_t status) {
    return (status & 0xF0) > 0x10;
}

// A sector of a run whose record carries an error status: bytes `runOffset` to
// `runOffset` + `length` - 1 of the run came from it.
struct SectorFlaw {
    SectorAddress at;
    int runOffset;
    int length;
    std::uint8_t status;
};

// What a run met besides its data, for a caller that says what could not be read cleanly.
struct RunTrace {
    // The sector the run broke off at, when it returned less than it was asked for, and why: from
    // what the reader met there, the first cause that applies.
    SectorAddress stoppedAt;
    StopCause why;
    // The number `why` names: the image's size field for TrackPastImageEnd, the sector's data
    // size for ShortSector.
    std::int32_t whyValue;
    // The sectors read in full whose record has an error status, in run order: the run stores
    // the first `flawRoom` of them in `flaws` and counts them all in `flawCount`.
    SectorFlaw* flaws;
    int flawRoom;
    int flawCount;
};

// Little-endian fields, built byte by byte so neither host byte order nor alignment matters.
inline std::uint16_t readLe16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t readLe32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The containers a dump of the disk comes in, told apart by their content.
enum class Container : std::uint8_t {
    D88,         // images back to back, each with a track table and sector records
    Headerless,  // the disk's sectors and nothing else
    Fdi,         // a header that gives the geometry, then a headerless image
    Dim,         // a 256-byte header that says which tracks are stored, then those tracks
    NfdR0,       // every sector's ID and status in a table, then the sectors' data
    NfdR1,       // a later NFD, not read
};

// The geometry an FDI header gives, as its four fields hold it.
struct FdiGeometry {
    std::uint32_t sectorSize;
    std::uint32_t sectorsPerTrack;
    std::uint32_t heads;
    std::uint32_t cylinders;
};

// Why a file that opened holds no image to read: another disk, or a container not read.
enum class RefusalKind : std::uint8_t {
    None,
    NfdR1,         // an NFD r1 image
    FdiGeometry,   // an FDI of another geometry, `fdi`
    DimMediaType,  // a DIM of another media type, `mediaType`
    DimLayout,     // a DIM whose `storedTracks` fit no layout in its `fileSize` bytes
};

struct Refusal {
    RefusalKind kind;
    FdiGeometry fdi;
    int mediaType;
    int storedTracks;
    std::int64_t fileSize;
};

// Why `open` failed, with the errno value of the call that did.
enum class OpenStage : std::uint8_t {
    None,
    Open,   // the path could not be opened, or its first bytes could not be read
    Spool,  // a file that cannot be positioned could not be copied into a temporary file
};

struct OpenError {
    OpenStage stage;
    int error;
};

// Reads the disk images of one file, in any of the containers, and the sectors of the
// selected image. Results are booleans or byte counts; it prints nothing and allocates no
// memory itself.
class D88Reader {
public:
    D88Reader();
    ~D88Reader();
    D88Reader(const D88Reader&) = delete;
    D88Reader& operator=(const D88Reader&) = delete;

    // Opens `path` (UTF-8 on Windows) for binary reading, tells its container and indexes its
    // images; nullptr closes the reader. A file that cannot be positioned, a pipe, is first
    // copied whole into a temporary file.
    bool open(const char* path);
    bool selectDisk(int index);
    // A run moves to the next track after sector `last` and goes on there at sector `first`.
    void setSectorRange(int first, int last);

    int imageCount() const { return imageCount_; }
    // The file offset at which image `index` starts; -1 when there is no such image.
    std::int32_t imageOffset(int index) const;
    int mediaType() const { return mediaType_; }
    const char* diskName() const { return name_; }
    Container container() const { return container_; }
    // Why the file holds no image to read, when it opened but is of another disk or container.
    const Refusal& refusal() const { return refusal_; }
    // Why the last open failed.
    const OpenError& openError() const { return openError_; }

    // Copies at most `maxBytes` of the data of sector (c, h, r, n) of `track`; returns the
    // number of bytes copied, 0 when the sector is not there.
    int readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxBytes);
    // Reads `totalBytes` of consecutive sectors of size code `n`, from (c, h, r) of `track` on,
    // in chunks of one sector; returns the bytes of the chunks read in full.
    int readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int totalBytes);
    // The same run, telling `trace` where and why it broke off and which sectors are flawed.
    int readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int totalBytes,
                    RunTrace& trace);
    // Lists the C, H, R, N bytes of the sectors of `track`, 4 a sector; returns the bytes
    // written.
    int readSectorIds(int track, std::uint8_t* dest, int destBytes);

private:
    // Sector data is read through this window so that a walk over many small records costs
    // no system call per record. It is left uninitialised: only bytes a read filled are used.
    static constexpr int WINDOW_SIZE = 32 * 1024;

    // One sector's data copied, and why not all of it could be when it could not.
    struct SectorRead {
        int copied;
        std::uint8_t status;
        StopCause why;
        std::int32_t whyValue;
    };

    bool failOpen(OpenStage stage, int error);
    bool spoolToTemporaryFile();
    Container identify(const std::uint8_t* head, int length);
    void scanImages();
    void openFdi(const std::uint8_t* head);
    void openDim(const std::uint8_t* head);
    void loadNfdTable();
    void clearSelection();

    // Where the selected image keeps sector `id` of `track`, or why it has none.
    SectorPlace locate(int track, const WantedId& id);
    // Where the first record of D88 track `track` lies, or why the track cannot be read.
    SectorPlace d88Track(int track) const;
    SectorPlace walkD88Track(int track, const WantedId& id);
    SectorRead findSector(int track, const WantedId& id, std::uint8_t* dest, int maxBytes);
    // Both readSectors; `trace` may be null.
    int readRun(int track, int c, int h, int r, int n, std::uint8_t* dest, int totalBytes,
                RunTrace* trace);
    int listD88Ids(int track, std::uint8_t* dest, int destBytes);

    // The `count` bytes at file position `position`, in the window or copied into `room`;
    // nullptr when the file does not hold them all.
    const std::uint8_t* bytesAt(std::int64_t position, std::uint8_t* room, int count);
    // Copies up to `count` bytes from file position `position`; returns the bytes copied.
    int readAt(std::int64_t position, std::uint8_t* dest, int count);
    bool fillWindow(std::int64_t position);
    // The file's size in bytes, -1 when it cannot be told.
    std::int64_t fileSize();

    std::FILE* file_;
    std::int32_t imageCount_;
    std::int32_t firstSector_;
    std::int32_t lastSector_;
    std::int32_t imageOffsets_[D88_MAX_IMAGES];
    std::int32_t imageSize_;
    std::int32_t imageBase_;
    std::int32_t trackOffsets_[D88_TRACK_COUNT];
    std::int32_t mediaType_;
    char name_[D88_NAME_SIZE + 1];

    Container container_;
    Refusal refusal_;
    OpenError openError_;
    FlatLayout flat_;  // headerless, FDI and DIM
    NfdLayout nfd_;

    std::uint8_t window_[WINDOW_SIZE];
    std::int64_t windowStart_;
    std::int32_t windowLength_;
    std::int64_t streamPosition_;  // where the stream stands, -1 when unknown
};

#endif
