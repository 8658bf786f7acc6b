#ifndef D88CUT_IMAGE_D88_READER_H
#define D88CUT_IMAGE_D88_READER_H

#include <cstdint>
#include <cstdio>
#include <optional>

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

// The four ID bytes of a sector record; a sector of size code n holds 128 << n bytes.
struct SectorId {
    std::uint8_t c;  // cylinder
    std::uint8_t h;  // head
    std::uint8_t r;  // record: the sector number
    std::uint8_t n;  // size code
};

// Where a run of sectors starts: an entry of the track table and the ID of the first sector.
// The reader does not derive one from the other.
struct SectorAddress {
    int track;
    SectorId id;
};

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
    // The sector the run broke off at, when it returned less than it was asked for: missing from
    // its track, shorter than the chunk asked for, cut off by the end of the file, or on a track
    // that cannot be looked up.
    SectorAddress stoppedAt;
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

// Reads the disk images of one D88 file and the sectors of the selected image.
// Results are booleans or byte counts; it prints nothing and allocates no memory itself.
class D88Reader {
public:
    D88Reader();
    ~D88Reader();
    D88Reader(const D88Reader&) = delete;
    D88Reader& operator=(const D88Reader&) = delete;

    // Opens `path` (UTF-8 on Windows) for binary reading and indexes its images; nullptr closes
    // the reader.
    bool open(const char* path);
    bool selectDisk(int index);
    // A run moves to the next track after sector `last` and goes on there at sector `first`.
    void setSectorRange(int first, int last);

    int imageCount() const { return imageCount_; }
    int mediaType() const { return mediaType_; }
    const char* diskName() const { return name_; }

    // Copies at most `maxBytes` of the data of sector (c, h, r, n) of `track`; returns the
    // number of bytes copied, 0 when the sector is not there.
    int readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxBytes);
    // Reads `totalBytes` of consecutive sectors of size code `n`, from (c, h, r) of `track` on,
    // in chunks of one sector; returns the bytes of the chunks read in full.
    int readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int totalBytes);
    // The same run, telling `trace` where it broke off and which of its sectors are flawed.
    int readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int totalBytes,
                    RunTrace& trace);
    // Lists the C, H, R, N bytes of the records of `track`, 4 a record; returns the bytes written.
    int readSectorIds(int track, std::uint8_t* dest, int destBytes);

private:
    // Sector data is read through this window so that a walk over many small records costs
    // no system call per record. It is left uninitialised: only bytes a read filled are used.
    static constexpr int WINDOW_SIZE = 32 * 1024;

    void clearSelection();
    // readSector that also gives the status of the record it copied from.
    int findSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxBytes,
                   std::uint8_t& status);
    // Both readSectors; `trace` may be null.
    int readRun(int track, int c, int h, int r, int n, std::uint8_t* dest, int totalBytes,
                RunTrace* trace);
    // File position of the track's first record, none when the track cannot be read.
    std::optional<std::int64_t> trackStart(int track) const;
    // Copies up to `count` bytes from file position `position`; returns the bytes copied.
    int readAt(std::int64_t position, std::uint8_t* dest, int count);
    bool fillWindow(std::int64_t position);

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

    std::uint8_t window_[WINDOW_SIZE];
    std::int64_t windowStart_;
    std::int32_t windowLength_;
    std::int64_t streamPosition_;  // where the stream stands, -1 when unknown
};

#endif
