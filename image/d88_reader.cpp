/*
 * Opens a disk dump, settles which container it is and reads sectors through the layout chosen for
 * it. Opening resets the state, and load then either points layout_ at a layout and fills
 * imageOffsets_, or records a refusal, with which the open still succeeds but offers no image.
 * selectDisk must follow, since reads and ID listings give nothing until an image is selected.
 * Single reads and runs both end in findSector, which asks the layout for a place and copies from
 * the file or from decoded flux bytes.
 */
#include "image/d88_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "image/open_path.h"
#include "image/run_steps.h"

namespace {

// The mediaType of -1 is what isSelected tests, so assigning this value is enough to make later
// reads find nothing.
constexpr ImageHeader NO_IMAGE = {-1, {}, 0, {}};

}  // namespace

// The three flux layouts work in the one fluxWork_, so a setting made there, such as
// keepDecodedTracks, reaches whichever of them a file is opened with.
D88Reader::D88Reader()
    : imageCount_(0),
      firstSector_(1),
      lastSector_(16),
      imageOffsets_{},
      container_(Container::D88),
      refusal_{},
      layout_(nullptr),
      selected_(NO_IMAGE) {
    scp_.setWork(fluxWork_);
    kryoflux_.setWork(fluxWork_);
    hfe_.setWork(fluxWork_);
}

D88Reader::~D88Reader() {
    open(nullptr);
}

// The sector range is left alone, so a range set before an open still holds for the file opened
// after it.
void D88Reader::reset() {
    imageCount_ = 0;
    clearSelection();
    container_ = Container::D88;
    refusal_ = {};
    layout_ = nullptr;
}

// A folder that is not a file may hold a KryoFlux stream set; asking costs a call only where the
// open failed.
bool D88Reader::open(const char* path) {
    reset();
    if (path == nullptr) {
        file_.close();
        return true;
    }
    if (file_.open(path)) {
        return load(path);
    }
    const OpenError failure = file_.openError();
    // Only a failure of the open itself leads to the folder search; one at any other stage is
    // returned as it stands.
    if (failure.stage == OpenStage::Open && namesAFolder(path, failure.error)) {
        return openStreamFolder(path, failure);
    }
    return false;
}

// A flux sector's bytes are whole, as its ID's size code gives them.
SectorRead D88Reader::decodedSector(const SectorPlace& place, std::uint8_t* dest, int maxBytes) {
    // A negative maxBytes counts as 0. Of a 1024-byte sector, asking for 256 copies 256 with no
    // cause, while asking for 2048 copies 1024 and gives ShortSector with the value 1024.
    const int asked = std::max(maxBytes, 0);
    const int copied = std::min(place.size, asked);
    std::memcpy(dest, place.bytes, static_cast<std::size_t>(copied));
    SectorRead read{copied, place.status, StopCause::None, place.deleted, 0, place.flux};
    if (copied < asked) {
        read.why = StopCause::ShortSector;
        read.whyValue = place.size;
    }
    return read;
}

const FluxCounts& D88Reader::fluxCounts() const {
    static const FluxCounts NONE = {};
    switch (container_) {
        case Container::Scp:
            return scp_.counts();
        case Container::KryoFlux:
            return kryoflux_.counts();
        case Container::Hfe:
            return hfe_.counts();
        default:
            return NONE;
    }
}

bool D88Reader::openStandardInput() {
    reset();
    return file_.openStandardInput() && load(nullptr);
}

bool D88Reader::openMemory(const std::uint8_t* bytes, std::int64_t size) {
    reset();
    return file_.openMemory(bytes, size) && load(nullptr);
}

// Of several sets the user is to choose one; a folder of none fails as a folder does.
bool D88Reader::openStreamFolder(const char* path, const OpenError& failure) {
    static char firstFile[KryoFluxLayout::LONGEST_PATH];
    const int sets = kryoflux_.findSets(path, firstFile, sizeof firstFile);
    // The open succeeds here with a refusal and no images: the caller learns of the choice from
    // refusal(), and selectDisk turns every index down.
    if (sets > 1) {
        container_ = Container::KryoFlux;
        refusal_.kind = RefusalKind::KryoFluxSets;
        refusal_.setCount = sets;
        refusal_.setNames = kryoflux_.setNames();
        return true;
    }
    // load judges the file afresh, so it may succeed as another container; the last test keeps
    // such a file from passing for the folder's stream set.
    if (sets == 1 && file_.open(firstFile) && load(firstFile) &&
        container_ == Container::KryoFlux) {
        return true;
    }
    // The attempt may have left a container, a refusal or images behind. They are cleared, and the
    // folder's own open failure is put back as the one reported.
    reset();
    return file_.fail(failure.stage, failure.error);
}

bool D88Reader::load(const char* path) {
    std::uint8_t room[D88_HEADER_SIZE];
    int length = 0;
    const std::uint8_t* head = file_.viewAt(0, room, D88_HEADER_SIZE, length);
    // A file shorter than a D88 header is no failure in itself, as other containers may be that
    // short; only a read error ends the open here.
    if (length < D88_HEADER_SIZE && file_.readError() != 0) {
        return file_.fail(OpenStage::Open, file_.readError());
    }
    refusal_.archive = archiveOf(head, length);
    // A D88 whose name field starts as an archive does is told by its header, which the file bears
    // out; the walk over its images moves the window.
    if (refusal_.archive != Archive::None && bearsOutD88(head, length)) {
        refusal_.archive = Archive::None;
        head = file_.viewAt(0, room, D88_HEADER_SIZE, length);
    }
    if (refusal_.archive != Archive::None) {
        refusal_.kind = RefusalKind::Archive;
        layout_ = nullptr;
        return true;
    }
    container_ = identify(head, length, path);
    switch (container_) {
        case Container::Scp:
            // A false from a layout's load is reported as a failed read; a file that is read but
            // turned down comes back through refusal_ instead.
            if (!scp_.load(file_, refusal_)) {
                return file_.fail(OpenStage::Open, file_.readError());
            }
            layout_ = &scp_;
            break;
        case Container::Hfe:
            if (!hfe_.load(file_, refusal_)) {
                return file_.fail(OpenStage::Open, file_.readError());
            }
            layout_ = &hfe_;
            break;
        case Container::KryoFlux:
            if (path == nullptr || !kryoflux_.useSetOf(path)) {
                refusal_.kind = RefusalKind::KryoFluxFromStandardInput;
            }
            layout_ = &kryoflux_;
            break;
        case Container::D88:
            layout_ = &d88_;
            // Returns at once because the scan fills imageOffsets_ itself; the step after the
            // switch would set the count to one image.
            return scanImages();
        case Container::Headerless:
            flat_.storeEveryTrack(0);
            layout_ = &flat_;
            break;
        case Container::Fdi:
            openFdi(head);
            layout_ = &flat_;
            break;
        case Container::Dim:
            openDim(head);
            layout_ = &flat_;
            break;
        case Container::NfdR0:
            if (!openNfd()) {
                return false;
            }
            layout_ = &nfd_;
            break;
        case Container::NfdR1:
            refusal_.kind = RefusalKind::NfdR1;
            break;
        case Container::ImageDisk:
            if (!imd_.load(file_, refusal_)) {
                return file_.fail(OpenStage::Open, file_.readError());
            }
            layout_ = &imd_;
            break;
    }
    // Every other container holds the one disk, unless it is not one this reader reads.
    if (refusal_.kind == RefusalKind::None) {
        imageOffsets_[0] = 0;
        imageCount_ = 1;
    } else {
        layout_ = nullptr;
    }
    return true;
}

// Follows the size fields from header to header. With two images of 348160 bytes each, it notes
// offsets 0 and 348160, finds no header at 696320 and stops with a count of 2. A file too short
// for one header gives 0 images and still succeeds.
bool D88Reader::scanImages() {
    std::int64_t position = 0;
    while (imageCount_ < D88_MAX_IMAGES) {
        const std::uint8_t* header = file_.bytesAt(position, D88_HEADER_SIZE);
        if (header == nullptr) {
            return file_.readError() == 0 || file_.fail(OpenStage::Open, file_.readError());
        }
        imageOffsets_[imageCount_++] = static_cast<std::int32_t>(position);
        // A size of 0 finds the same image again, up to the limit of 64.
        position += static_cast<std::int32_t>(readLe32(header + D88_IMAGE_SIZE_OFFSET));
        // Offsets are kept in 32 bits, so the sum is made in 64 and checked before it is stored.
        // The image whose size led out of range is already counted.
        if (position < 0 || position > std::numeric_limits<std::int32_t>::max()) {
            break;
        }
    }
    return true;
}

std::int32_t D88Reader::imageOffset(int index) const {
    return index >= 0 && index < imageCount_ ? imageOffsets_[index] : -1;
}

// A refusal of the whole file goes before one of the selected image.
const Refusal& D88Reader::refusal() const {
    return refusal_.kind != RefusalKind::None ? refusal_ : selected_.refusal;
}

// A read that fails while the image is selected fails the open, as it would have there.
bool D88Reader::selectDisk(int index) {
    if (!file_.isOpen()) {
        return false;
    }
    // Cleared before the index is checked, so a failed selection leaves no image selected rather
    // than the previous one.
    clearSelection();
    if (index < 0 || index >= imageCount_) {
        return false;
    }
    ImageHeader header{};
    if (!layout_->select(file_, imageOffsets_[index], header)) {
        if (file_.readError() != 0) {
            file_.fail(OpenStage::Open, file_.readError());
        }
        return false;
    }
    selected_ = header;
    return true;
}

void D88Reader::setSectorRange(int first, int last) {
    firstSector_ = first;
    lastSector_ = last;
}

void D88Reader::clearSelection() {
    selected_ = NO_IMAGE;
}

int D88Reader::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int maxBytes) {
    return findSector(track, {c, h, r, n}, dest, maxBytes).copied;
}

int D88Reader::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest,
                           int totalBytes) {
    return readRun(track, c, h, r, n, dest, totalBytes, nullptr);
}

int D88Reader::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest,
                           int totalBytes, RunTrace& trace) {
    return readRun(track, c, h, r, n, dest, totalBytes, &trace);
}

int D88Reader::readRun(int track, int c, int h, int r, int n, std::uint8_t* dest, int totalBytes,
                       RunTrace* trace) {
    const WantedId first{c, h, r, n};
    // The caller sets flaws and flawRoom beforehand; the other fields are started afresh for each
    // run.
    if (trace != nullptr) {
        trace->stoppedAt = sectorAddress(track, first);
        trace->why = StopCause::None;
        trace->whyValue = 0;
        trace->flawCount = 0;
        if (!isRunSizeCode(n) && totalBytes > 0) {
            trace->why = StopCause::NoSuchSector;
        }
    }
    // Returning false ends the run at that part. Bytes of a part read short may already be in
    // dest, though the returned count leaves them out.
    return stepRun(track, first, totalBytes, firstSector_, lastSector_, [&](const RunPart& part) {
        const SectorRead read = findSector(part.track, part.id, dest + part.offset, part.length);
        if (trace == nullptr) {
            return read.copied == part.length;
        }
        if (read.copied < part.length) {
            trace->stoppedAt = sectorAddress(part.track, part.id);
            trace->why = read.why;
            trace->whyValue = read.whyValue;
            return false;
        }
        if (isErrorStatus(read.status)) {
            // The count goes on past the room: with room for 4 and 6 flawed sectors, 4 are stored
            // and flawCount is 6, so a caller must bound its walk over flaws by flawRoom.
            if (trace->flawCount < trace->flawRoom) {
                trace->flaws[trace->flawCount] = {sectorAddress(part.track, part.id), part.offset,
                                                  part.length, read.status};
            }
            ++trace->flawCount;
        }
        return true;
    });
}

int D88Reader::readSectorIds(int track, std::uint8_t* dest, int destBytes) {
    if (!isSelected()) {
        return 0;
    }
    TrackCursor cursor{0, 0, false, 0};
    SectorId id{};
    int written = 0;
    // Room for a whole ID is checked before the cursor steps, so no ID is cut: a destBytes of 10
    // takes two IDs, 8 bytes.
    while (destBytes - written >= 4 && layout_->nextSector(file_, track, cursor, id)) {
        const std::uint8_t bytes[4] = {id.c, id.h, id.r, id.n};
        std::memcpy(dest + written, bytes, sizeof bytes);
        written += 4;
    }
    return written;
}
