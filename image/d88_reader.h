#ifndef D88CUT_IMAGE_D88_READER_H
#define D88CUT_IMAGE_D88_READER_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image/d88_format.h"
#include "image/d88_layout.h"
#include "image/disk.h"
#include "image/flat_layout.h"
#include "image/flux/hfe.h"
#include "image/flux/kryoflux.h"
#include "image/flux/layout.h"
#include "image/flux/scp.h"
#include "image/image_file.h"
#include "image/imd_layout.h"
#include "image/nfd_layout.h"
#include "image/refusal.h"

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
    // size for ShortSector, the errno value of the failed read for ReadFailed.
    std::int32_t whyValue;
    // The sectors read in full whose record has an error status, in run order: the run stores
    // the first `flawRoom` of them in `flaws` and counts them all in `flawCount`.
    SectorFlaw* flaws;
    int flawRoom;
    int flawCount;
};

// The containers a dump of the disk comes in, told apart by their content.
enum class Container : std::uint8_t {
    D88,         // images back to back, each with a track table and sector records
    Headerless,  // the disk's sectors and nothing else
    Fdi,         // a header that gives the geometry, then a headerless image
    Dim,         // a 256-byte header that says which tracks are stored, then those tracks
    NfdR0,       // every sector's ID and status in a table, then the sectors' data
    NfdR1,       // a later NFD, not read
    ImageDisk,   // a record a track: its IDs in maps, a data record a sector with its status
    // Flux, which d88cut decodes: every sector judged by its own CRC over every revolution.
    Scp,       // the tracks' flux over several revolutions, one file
    KryoFlux,  // a stream file a track, of one folder
    Hfe,       // one revolution of each track's cells, as a floppy emulator keeps them
};

// One sector's data copied, and why not all of it could be when it could not.
struct SectorRead {
    int copied;
    std::uint8_t status;  // what the container records of it; 0 when it records nothing
    StopCause why;
    // Its data carries the deleted-data mark, as SectorPlace says. No initialiser: the cut's
    // static records of reads would need code at start to set it.
    bool deleted;
    std::int32_t whyValue;
    FluxReads flux;  // a flux container's reads of it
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
    // The same for standard input.
    bool openStandardInput();
    // The same for the `size` bytes at `bytes`, which stay there while the reader reads them.
    bool openMemory(const std::uint8_t* bytes, std::int64_t size);
    bool selectDisk(int index);
    // A run moves to the next track after sector `last` and goes on there at sector `first`.
    void setSectorRange(int first, int last);

    int imageCount() const { return imageCount_; }
    // The file offset at which image `index` starts; -1 when there is no such image.
    std::int32_t imageOffset(int index) const;
    int mediaType() const { return selected_.mediaType; }
    const char* diskName() const { return selected_.name; }
    std::uint8_t writeProtect() const { return selected_.writeProtect; }
    Container container() const { return container_; }
    // Whether the container is flux, which d88cut decodes.
    bool isFlux() const {
        return container_ == Container::Scp || container_ == Container::KryoFlux ||
               container_ == Container::Hfe;
    }
    // Whether the container records a status for each sector, as D88, NFD r0 and ImageDisk
    // images do; a sector of flux has its own CRC.
    bool recordsStatus() const {
        return container_ == Container::D88 || container_ == Container::NfdR0 ||
               container_ == Container::ImageDisk || isFlux();
    }
    // Tracks 0 to trackCount() - 1 are all the selected image may hold; 0 with none selected. Of a
    // KryoFlux set, those whose files are there, once noteEveryFile has run.
    int trackCount() const { return isSelected() ? layout_->trackCount() : 0; }
    int firstSector() const { return firstSector_; }
    int lastSector() const { return lastSector_; }
    // Why the file holds no image to read, when it opened but is of another disk or container,
    // or why no sector of the selected image can be read.
    const Refusal& refusal() const;
    // Why the last open failed, or the selection, when a read failed there.
    const OpenError& openError() const { return file_.openError(); }
    // Which file the disk is read from; not known of a pipe, which is read from a copy.
    const FileIdentity& identity() const { return file_.identity(); }
    // Of flux, with `keep`, keeps every ID of each track decoded from now on, and its verdict,
    // where the room lasts, until it is called without: a run that reads every track after the
    // cut decodes none of the cut's twice. What is kept is read from until the file changes.
    void keepDecodedTracks(bool keep) { fluxWork_.memo.keeping = keep; }
    // Of a KryoFlux set, notes which file each track's is, while its path is taken from the folder
    // the run started in.
    void noteEveryFile() {
        if (container_ == Container::KryoFlux) {
            kryoflux_.noteEveryFile();
        }
    }
    // Whether `named` is a file the dump was read from: its file, or a file of its KryoFlux set.
    bool isFileOf(const FileIdentity& named) const {
        return identity().isSameFileAs(named) ||
               (container_ == Container::KryoFlux && kryoflux_.holdsFile(named));
    }
    // Whether a file the dump was read from has names other than the one it was read by.
    bool hasOtherNames() const {
        return (identity().known && identity().links > 1) ||
               (container_ == Container::KryoFlux && kryoflux_.hasLinkedFiles());
    }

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
    // Of a flux container, what its verdicts came to on the sectors asked of it since the image
    // was selected; all 0 of any other.
    const FluxCounts& fluxCounts() const;
    // Of a KryoFlux set, the name of the file of track `track`, as the set names its files.
    bool trackFileName(int track, char* name, std::size_t room) const {
        return container_ == Container::KryoFlux && kryoflux_.trackFileName(track, name, room);
    }
    // The density the dump records of the sector findSector found last, as a D88 record's byte 6
    // holds it (0x00 MFM, 0x40 FM): a read's own record does not carry it, which the cut does not
    // ask for.
    std::uint8_t lastDensity() const { return lastDensity_; }
    // Copies at most `maxBytes` of sector `id` of `track`, saying why it copied less.
    SectorRead findSector(int track, const WantedId& id, std::uint8_t* dest, int maxBytes);

private:
    void reset();
    // findSector's copy of a sector a flux container decoded.
    static SectorRead decodedSector(const SectorPlace& place, std::uint8_t* dest, int maxBytes);
    // Tells the container of the file just opened from `path` (nullptr: standard input) and
    // opens it as that container.
    bool load(const char* path);
    Container identify(const std::uint8_t* head, int length, const char* path);
    Archive archiveOf(const std::uint8_t* head, int length);
    // Whether the file is D88 images back to back, each header's size field giving where the
    // next starts, up to the file's end.
    bool bearsOutD88(const std::uint8_t* head, int length);
    // The folder `path`, which could not be opened as a file for `failure`: a KryoFlux stream
    // set is read from it if it holds one.
    bool openStreamFolder(const char* path, const OpenError& failure);
    bool scanImages();
    void openFdi(const std::uint8_t* head);
    void openDim(const std::uint8_t* head);
    bool openNfd();
    void clearSelection();
    bool isSelected() const { return file_.isOpen() && selected_.mediaType >= 0; }

    // Both readSectors; `trace` may be null.
    int readRun(int track, int c, int h, int r, int n, std::uint8_t* dest, int totalBytes,
                RunTrace* trace);

    ImageFile file_;
    std::int32_t imageCount_;
    std::int32_t firstSector_;
    std::int32_t lastSector_;
    std::int32_t imageOffsets_[D88_MAX_IMAGES];
    Container container_;
    Refusal refusal_;
    // The container's layout, chosen at open; null when the file holds no image to read.
    Layout* layout_;
    ImageHeader selected_;  // mediaType -1 when no image is selected
    D88Layout d88_;
    FlatLayout flat_;  // headerless, FDI and DIM
    NfdLayout nfd_;
    ImdLayout imd_;
    FluxWork fluxWork_;
    ScpLayout scp_;
    KryoFluxLayout kryoflux_;
    HfeLayout hfe_;
    std::uint8_t lastDensity_ = 0;
};

// Inline: every part of every run, merged or not, is read by it.
inline SectorRead D88Reader::findSector(int track, const WantedId& id, std::uint8_t* dest,
                                        int maxBytes) {
    const SectorPlace place =
        isSelected() ? layout_->locate(file_, track, id) : missingSector(StopCause::NoSuchTrack);
    lastDensity_ = place.density;
    if (place.missing != StopCause::None) {
        return {0, 0, place.missing, false, place.missingValue, {}};
    }
    if (place.bytes != nullptr) {
        return decodedSector(place, dest, maxBytes);
    }
    const int asked = std::max(maxBytes, 0);
    const int wanted = std::min(place.size, asked);
    const int copied = file_.readAt(place.position, dest, wanted);
    SectorRead read{copied, place.status, StopCause::None, place.deleted, 0, place.flux};
    // Only a sector that gave less than was asked needs a cause.
    if (copied < asked) {
        if (copied < wanted && file_.readError() != 0) {
            read.why = StopCause::ReadFailed;
            read.whyValue = file_.readError();
        } else if (place.size < asked) {
            read.why = StopCause::ShortSector;
            read.whyValue = place.size;
        } else {
            read.why = copied == 0 && !place.idFromFile ? StopCause::FileEndsInTrack
                                                        : StopCause::FileEndsInSector;
        }
    }
    return read;
}

#endif
