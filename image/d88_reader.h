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
    // Lists the C, H, R, N bytes of the records of `track`, 4 a record; returns the bytes written.
    int readSectorIds(int track, std::uint8_t* dest, int destBytes);

private:
    // Sector data is read through this window so that a walk over many small records costs
    // no system call per record. It is left uninitialised: only bytes a read filled are used.
    static constexpr int WINDOW_SIZE = 32 * 1024;

    void clearSelection();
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
