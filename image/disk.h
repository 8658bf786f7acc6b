#ifndef D88CUT_IMAGE_DISK_H
#define D88CUT_IMAGE_DISK_H

#include <cstdint>

// The disk d88cut is for, as the containers without a track table store it: 77 cylinders, 2
// heads, 8 sectors R 1 to 8 of 1024 bytes (N 3) a track; track t is cylinder t / 2, head t % 2.
constexpr int DISK_CYLINDERS = 77;
constexpr int DISK_HEADS = 2;
constexpr int DISK_TRACKS = DISK_CYLINDERS * DISK_HEADS;
constexpr int DISK_SECTORS = 8;
constexpr int DISK_SIZE_CODE = 3;
constexpr int DISK_SECTOR_SIZE = 128 << DISK_SIZE_CODE;
constexpr int DISK_TRACK_SIZE = DISK_SECTORS * DISK_SECTOR_SIZE;
constexpr std::int64_t DISK_BYTES = std::int64_t{DISK_TRACKS} * DISK_TRACK_SIZE;
// The cut reads tracks 0 to 33 and no further: the MUS bank ends in track 33.
constexpr int DISK_TRACKS_CUT = 34;
// What the disk's media type byte is in a D88 header: 2HD.
constexpr int DISK_MEDIA_TYPE = 0x20;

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

// Why a sector could not be read in full, the first of these that applies.
enum class StopCause : std::uint8_t {
    None,
    NoSuchTrack,        // outside the track table, an entry of 0 or below, or not stored
    TrackPastImageEnd,  // a track entry above the image's size field
    FileEndsInTrack,    // the file ends before the sector is found
    NoSuchSector,       // the track has no sector with that ID
    ShortSector,        // the sector holds fewer bytes than were asked of it
    FileEndsInSector,   // the sector's data is cut off by the end of the file
    ReadFailed,         // a read of the file failed, not at its end
    // A flux file's, for the track: its header names another track (the value), its flux lies
    // past the end of the file, it holds no flux, its stream ends with an error (the value), its
    // stream ends inside a field.
    FluxHeaderNamesTrack,
    FluxPastFileEnd,
    FluxEmpty,
    FluxStreamError,
    FluxStreamCutShort,
    // A KryoFlux set without the file of the track (the value).
    NoTrackFile,
    // What a flux decoder finds of the sector: no MFM on the track, its ID only with a bad CRC,
    // no data field after its ID, a size code of more bytes than a track holds.
    NoMfm,
    BadIdCrc,
    NoDataField,
    SizeCodeTooLarge,
};

// A sector ID as it is asked for; a run that steps past 255 asks for one no sector has.
struct WantedId {
    int c;
    int h;
    int r;
    int n;

    bool is(const std::uint8_t* id) const {
        return id[0] == c && id[1] == h && id[2] == r && id[3] == n;
    }
};

// What a flux dump's reads of a sector come to, as the report tells it: the verdict (None of any
// other container), the reads of its data field in every revolution, those of them with a good
// CRC, and of those the reads whose bytes were taken; and the reads of every sector of its
// track, and those with a good CRC.
struct FluxReads {
    std::uint8_t verdict;  // a FluxVerdict
    std::uint16_t reads;
    std::uint16_t goodReads;
    std::uint16_t takenReads;
    std::uint16_t trackReads;
    std::uint16_t trackGoodReads;
};

// Where a container keeps a sector's data, or why it does not have the sector.
struct SectorPlace {
    StopCause missing;  // None when the sector is there
    // The image's size field for TrackPastImageEnd, the errno value for ReadFailed, the number
    // a flux file's cause names.
    std::int32_t missingValue;
    std::int64_t position;  // of its data in the file
    int size;               // bytes of data the container gives it
    std::uint8_t status;    // what the dumping tool recorded: 0 a clean read
    // Its ID was read from the file. A container that only implies IDs has a sector only as far
    // as the file holds its data.
    bool idFromFile;
    // Its data field carries the deleted-data mark, as a flux read or the dumping tool's flag
    // says; a status of deleted data tells it too.
    bool deleted;
    // As a D88 record's byte 6 holds it: 0x00 MFM, 0x40 FM, as a D88 or NFD dump records it.
    std::uint8_t density;
    // A flux container's: the decoded bytes, which are in memory, not in the file; nullptr of
    // any other.
    const std::uint8_t* bytes;
    FluxReads flux;
};

constexpr SectorPlace missingSector(StopCause cause, std::int32_t value = 0) {
    return {cause, value, 0, 0, 0, false, false, 0, nullptr, {}};
}

#endif
