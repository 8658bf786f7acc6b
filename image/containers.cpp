// The containers other than D88: how each is told by its content, and where its header places
// the disk's sectors. All fields are little-endian.
//
// NFD r0   "T98FDDIMAGE.R0" and a NUL at 0x00; the header size at 0x110; the slot table from
//          0x120 to 0x10A00 (nfd_layout.h), 16 reserved bytes; the sectors' data from the header
//          size on, 68112 in every file the tools that write NFD make.
// NFD r1   "T98FDDIMAGE.R1" and a NUL at 0x00: a later layout, not read.
// DIM      "DIFC HEADER  " at 0xAB; byte 0x00 the media type, 0 for this disk; byte 1 + t not 0
//          when track t (0 to 169: up to 85 cylinders) is stored; the stored tracks from 0x100
//          on, in place or packed.
// FDI      a header (flat_layout.h), then the disk as a headerless image.
// Headerless  the disk's 1,261,568 bytes and nothing else.
// ImageDisk  a header ending at 0x1A, then a record a track (imd_layout.h).
// SCP, HFE and KryoFlux stream sets: flux, in flux/scp.h, flux/hfe.h and flux/kryoflux.h.
#include <cstring>
#include <limits>

#include "image/d88_reader.h"
#include "image/open_path.h"

namespace {

constexpr char SCP_SIGNATURE[] = "SCP";
constexpr char HFE_SIGNATURE[] = "HXCPICFE";
constexpr char HFE3_SIGNATURE[] = "HXCHFEV3";
constexpr char NFD_R0_SIGNATURE[] = "T98FDDIMAGE.R0";  // with its NUL
constexpr char NFD_R1_SIGNATURE[] = "T98FDDIMAGE.R1";
constexpr char DIM_SIGNATURE[] = "DIFC HEADER  ";  // without its NUL
constexpr int DIM_SIGNATURE_OFFSET = 0xAB;
constexpr int DIM_MEDIA_TYPE_OFFSET = 0x00;
constexpr int DIM_TRACK_FLAGS_OFFSET = 0x01;
constexpr int DIM_DATA_OFFSET = 0x100;
constexpr int DIM_TRACK_FLAGS = 170;
constexpr std::uint8_t DIM_THIS_DISK = 0;

// Some readers ignore an FDI's header size field, which tools have been seen to get wrong; a
// file with another than the usual is read only where its size bears the field out.
constexpr std::uint32_t NFD_USUAL_HEADER_SIZE = NfdLayout::TABLE_END + 16;

static_assert(DIM_TRACK_FLAGS_OFFSET + DIM_TRACK_FLAGS == DIM_SIGNATURE_OFFSET,
              "a DIM's track flags end at its signature");
static_assert(DIM_SIGNATURE_OFFSET + sizeof DIM_SIGNATURE - 1 <= D88_HEADER_SIZE &&
                  NfdLayout::TABLE_OFFSET <= D88_HEADER_SIZE,
              "the head read at open holds every container's signature and fixed fields");

bool holds(const std::uint8_t* head, int length, int offset, const char* text, std::size_t size) {
    return offset + static_cast<int>(size) <= length && std::memcmp(head + offset, text, size) == 0;
}

// The four geometry fields multiply to the data size; a product past 32 bits matches nothing.
bool isFdiHeader(const std::uint8_t* head, int length) {
    if (length < FDI_FIXED_HEADER_SIZE || readLe32(head) != 0 ||
        readLe32(head + FDI_HEADER_SIZE_OFFSET) < FDI_FIXED_HEADER_SIZE) {
        return false;
    }
    std::uint64_t product = 1;
    const std::uint8_t* field = head + FDI_GEOMETRY_OFFSET;
    for (int i = 0; i < 4; ++i, field += 4) {
        product *= readLe32(field);
        if (product > std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
    }
    const std::uint32_t dataSize = readLe32(head + FDI_DATA_SIZE_OFFSET);
    return dataSize != 0 && dataSize == product;
}

}  // namespace

// An archive is told by its signature, before any container: none of them starts so. A file of a
// headerless image's size is such an image whatever its first bytes hold.
Archive D88Reader::archiveOf(const std::uint8_t* head, int length) {
    struct Signature {
        Archive archive;
        int offset;
        const char* bytes;
        std::size_t size;
    };
    static const Signature SIGNATURES[] = {
        {Archive::Zip, 0, "PK\x03\x04", 4},
        {Archive::Zip, 0, "PK\x05\x06", 4},
        {Archive::SevenZip, 0, "7z\xBC\xAF\x27\x1C", 6},
        {Archive::Rar, 0, "Rar!\x1A\x07", 6},
        {Archive::Gzip, 0, "\x1F\x8B\x08", 3},
        {Archive::Xz, 0,
         "\xFD"
         "7zXZ\x00",
         6},
    };
    if (file_.size() == DISK_BYTES) {
        return Archive::None;
    }
    for (const Signature& signature : SIGNATURES) {
        if (holds(head, length, signature.offset, signature.bytes, signature.size)) {
            return signature.archive;
        }
    }
    // "-lh", a method character, "-" at byte 2.
    if (holds(head, length, 2, "-lh", 3) && length > 6 && head[6] == '-') {
        return Archive::Lzh;
    }
    // "BZh", a block size 1 to 9, and the first block's magic.
    if (holds(head, length, 0, "BZh", 3) && length >= 10 && head[3] >= '1' && head[3] <= '9' &&
        std::memcmp(head + 4, "1AY&SY", 6) == 0) {
        return Archive::Bzip2;
    }
    return Archive::None;
}

bool D88Reader::bearsOutD88(const std::uint8_t* head, int length) {
    const std::int64_t size = file_.size();
    if (length < D88_HEADER_SIZE || size < D88_HEADER_SIZE) {
        return false;
    }
    std::int64_t at = readLe32(head + D88_IMAGE_SIZE_OFFSET);
    for (int image = 1; image < D88_MAX_IMAGES && at >= D88_HEADER_SIZE && at < size; ++image) {
        std::uint8_t field[4];
        if (file_.readAt(at + D88_IMAGE_SIZE_OFFSET, field, sizeof field) != sizeof field ||
            readLe32(field) < static_cast<std::uint32_t>(D88_HEADER_SIZE)) {
            return false;
        }
        at += readLe32(field);
    }
    return at == size;
}

// In the order a file is tried against them; a file that is none of the others is D88. A stream
// file is one by its content and its name both; one from standard input has no name to be.
Container D88Reader::identify(const std::uint8_t* head, int length, const char* path) {
    if (holds(head, length, 0, SCP_SIGNATURE, sizeof SCP_SIGNATURE - 1)) {
        return Container::Scp;
    }
    if (holds(head, length, 0, HFE_SIGNATURE, sizeof HFE_SIGNATURE - 1) ||
        holds(head, length, 0, HFE3_SIGNATURE, sizeof HFE3_SIGNATURE - 1)) {
        return Container::Hfe;
    }
    if (KryoFluxLayout::startsAsAStream(head, length, file_.size())) {
        std::size_t prefixLength = 0;
        const char* name = path;
        for (const char* at = path; at != nullptr && *at != '\0'; ++at) {
            name = isPathSeparator(*at) ? at + 1 : name;
        }
        if (path == nullptr || KryoFluxLayout::isStreamName(name, prefixLength)) {
            return Container::KryoFlux;
        }
    }
    if (holds(head, length, 0, NFD_R0_SIGNATURE, sizeof NFD_R0_SIGNATURE)) {
        return Container::NfdR0;
    }
    if (holds(head, length, 0, NFD_R1_SIGNATURE, sizeof NFD_R1_SIGNATURE)) {
        return Container::NfdR1;
    }
    // "IMD " and a version's first digit; where its comment ends the reader tells.
    if (holds(head, length, 0, IMD_SIGNATURE, sizeof IMD_SIGNATURE - 1) && length > 4 &&
        head[4] >= '0' && head[4] <= '9') {
        return Container::ImageDisk;
    }
    if (holds(head, length, DIM_SIGNATURE_OFFSET, DIM_SIGNATURE, sizeof DIM_SIGNATURE - 1)) {
        return Container::Dim;
    }
    if (isFdiHeader(head, length)) {
        return Container::Fdi;
    }
    // A D88 image of the disk's size says so at 0x1C. Not asked of a file shorter than the head.
    if (length == D88_HEADER_SIZE && readLe32(head + D88_IMAGE_SIZE_OFFSET) != DISK_BYTES &&
        file_.size() == DISK_BYTES) {
        return Container::Headerless;
    }
    return Container::D88;
}

void D88Reader::openFdi(const std::uint8_t* head) {
    const std::uint8_t* field = head + FDI_GEOMETRY_OFFSET;
    const FdiGeometry geometry{readLe32(field), readLe32(field + 4), readLe32(field + 8),
                               readLe32(field + 12)};
    if (geometry.sectorSize != DISK_SECTOR_SIZE || geometry.sectorsPerTrack != DISK_SECTORS ||
        geometry.heads != DISK_HEADS || geometry.cylinders != DISK_CYLINDERS) {
        refusal_.kind = RefusalKind::FdiGeometry;
        refusal_.fdi = geometry;
        return;
    }
    const std::uint32_t headerSize = readLe32(head + FDI_HEADER_SIZE_OFFSET);
    const std::uint32_t dataSize = readLe32(head + FDI_DATA_SIZE_OFFSET);
    if (headerSize != FDI_USUAL_HEADER_SIZE &&
        std::int64_t{headerSize} + dataSize != file_.size()) {
        refusal_.kind = RefusalKind::FdiSize;
        refusal_.dataStart = headerSize;
        refusal_.dataSize = dataSize;
        refusal_.fileSize = file_.size();
        return;
    }
    flat_.storeEveryTrack(headerSize);
}

// Tracks stored as one block from track 0 are in place whatever the file's size, so a file cut
// short is still read; otherwise the size tells a packed layout from one in place, and where
// both agree they are the same. Tracks past the disk's are counted and placed, never read.
void D88Reader::openDim(const std::uint8_t* head) {
    if (head[DIM_MEDIA_TYPE_OFFSET] != DIM_THIS_DISK) {
        refusal_.kind = RefusalKind::DimMediaType;
        refusal_.mediaType = head[DIM_MEDIA_TYPE_OFFSET];
        return;
    }
    const std::uint8_t* flags = head + DIM_TRACK_FLAGS_OFFSET;
    int stored = 0;
    int last = -1;
    for (int track = 0; track < DIM_TRACK_FLAGS; ++track) {
        if (flags[track] != 0) {
            ++stored;
            last = track;
        }
    }
    bool packed = false;
    if (stored != last + 1 || stored == 0) {
        const std::int64_t size = file_.size();
        packed = size == DIM_DATA_OFFSET + std::int64_t{stored} * DISK_TRACK_SIZE;
        if (!packed && size != DIM_DATA_OFFSET + std::int64_t{last + 1} * DISK_TRACK_SIZE) {
            refusal_.kind = RefusalKind::DimLayout;
            refusal_.storedTracks = stored;
            refusal_.fileSize = size;
            return;
        }
    }
    flat_.clear();
    int place = 0;
    for (int track = 0; track < DISK_TRACKS; ++track) {
        if (flags[track] != 0) {
            const int at = packed ? place++ : track;
            flat_.storeTrack(track, DIM_DATA_OFFSET + std::int64_t{at} * DISK_TRACK_SIZE);
        }
    }
}

// The first check that fails refuses the file: a header size inside the slot table, a slot of
// the tracks the cut reads whose data no one can place, a header size that the file's size
// does not bear out. A file too short to hold the header size is cut off before any slot.
bool D88Reader::openNfd() {
    if (!nfd_.load(file_)) {
        return file_.fail(OpenStage::Open, file_.readError());
    }
    if (!nfd_.hasHeaderSize()) {
        return true;
    }
    const std::uint32_t headerSize = nfd_.headerSize();
    SectorAddress oversized{};
    if (headerSize < NfdLayout::TABLE_END) {
        refusal_.kind = RefusalKind::NfdHeaderSize;
        refusal_.dataStart = headerSize;
    } else if (nfd_.oversizedSlot(oversized) && oversized.track < DISK_TRACKS_CUT) {
        refusal_.kind = RefusalKind::NfdSizeCode;
        refusal_.sector = oversized;
    } else if (headerSize != NFD_USUAL_HEADER_SIZE &&
               headerSize + nfd_.dataBytes() != static_cast<std::uint64_t>(file_.size())) {
        refusal_.kind = RefusalKind::NfdSize;
        refusal_.dataStart = headerSize;
        refusal_.dataSize = nfd_.dataBytes();
        refusal_.fileSize = file_.size();
    }
    return true;
}
