// The containers other than D88: how each is told by its content, and where its header places
// the disk's sectors. All fields are little-endian.
//
// NFD r0   "T98FDDIMAGE.R0" and a NUL at 0x00; the header size at 0x110; the slot table from
//          0x120 (nfd_layout.h); the sectors' data from the header size on.
// NFD r1   "T98FDDIMAGE.R1" and a NUL at 0x00: a later layout, not read.
// DIM      "DIFC HEADER  " at 0xAB; byte 0x00 the media type, 0 for this disk; byte 1 + t not 0
//          when track t is stored; the stored tracks from 0x100 on, in place or packed.
// FDI      0x00 0, 0x04 disk type, 0x08 header size, 0x0C data size, 0x10 sector size,
//          0x14 sectors a track, 0x18 heads, 0x1C cylinders, each 4 bytes; the disk, as a
//          headerless image, from the header size on.
// Headerless  the disk's 1,261,568 bytes and nothing else.
#include <cstring>
#include <limits>

#include "image/d88_reader.h"

namespace {

constexpr char NFD_R0_SIGNATURE[] = "T98FDDIMAGE.R0";  // with its NUL
constexpr char NFD_R1_SIGNATURE[] = "T98FDDIMAGE.R1";
constexpr char DIM_SIGNATURE[] = "DIFC HEADER  ";  // without its NUL
constexpr int DIM_SIGNATURE_OFFSET = 0xAB;
constexpr int DIM_MEDIA_TYPE_OFFSET = 0x00;
constexpr int DIM_TRACK_FLAGS_OFFSET = 0x01;
constexpr int DIM_DATA_OFFSET = 0x100;
constexpr std::uint8_t DIM_THIS_DISK = 0;

constexpr int FDI_FIXED_HEADER_SIZE = 32;
constexpr int FDI_HEADER_SIZE_OFFSET = 0x08;
constexpr int FDI_DATA_SIZE_OFFSET = 0x0C;
constexpr int FDI_GEOMETRY_OFFSET = 0x10;  // sector size, sectors a track, heads, cylinders

static_assert(DIM_TRACK_FLAGS_OFFSET + DISK_TRACKS <= DIM_SIGNATURE_OFFSET,
              "a DIM's track flags lie before its signature");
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

// In the order a file is tried against them; a file that is none of the others is D88.
Container D88Reader::identify(const std::uint8_t* head, int length) {
    if (holds(head, length, 0, NFD_R0_SIGNATURE, sizeof NFD_R0_SIGNATURE)) {
        return Container::NfdR0;
    }
    if (holds(head, length, 0, NFD_R1_SIGNATURE, sizeof NFD_R1_SIGNATURE)) {
        return Container::NfdR1;
    }
    if (holds(head, length, DIM_SIGNATURE_OFFSET, DIM_SIGNATURE, sizeof DIM_SIGNATURE - 1)) {
        return Container::Dim;
    }
    if (isFdiHeader(head, length)) {
        return Container::Fdi;
    }
    // A D88 image of the disk's size says so at 0x1C. Only this test asks for the file's size,
    // and not of a file shorter than the head.
    if (length == D88_HEADER_SIZE && readLe32(head + D88_IMAGE_SIZE_OFFSET) != DISK_BYTES &&
        fileSize() == DISK_BYTES) {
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
    flat_.storeEveryTrack(readLe32(head + FDI_HEADER_SIZE_OFFSET));
}

// With every track stored, each is in place whatever the file's size; otherwise the size tells
// a packed layout from one in place, and where both agree they are the same.
void D88Reader::openDim(const std::uint8_t* head) {
    if (head[DIM_MEDIA_TYPE_OFFSET] != DIM_THIS_DISK) {
        refusal_.kind = RefusalKind::DimMediaType;
        refusal_.mediaType = head[DIM_MEDIA_TYPE_OFFSET];
        return;
    }
    const std::uint8_t* flags = head + DIM_TRACK_FLAGS_OFFSET;
    int stored = 0;
    int last = -1;
    for (int track = 0; track < DISK_TRACKS; ++track) {
        if (flags[track] != 0) {
            ++stored;
            last = track;
        }
    }
    bool packed = false;
    if (stored < DISK_TRACKS) {
        const std::int64_t size = fileSize();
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

// Fields the file is too short to hold read as 0; slots it cuts off end their rows.
void D88Reader::loadNfdTable() {
    std::uint8_t headerSize[4] = {};
    static_cast<void>(readAt(NfdLayout::HEADER_SIZE_OFFSET, headerSize, sizeof headerSize));
    nfd_.start(readLe32(headerSize));
    std::uint8_t row[NfdLayout::ROW_SIZE];
    for (int track = 0; track < NfdLayout::ROWS; ++track) {
        const int got = readAt(NfdLayout::TABLE_OFFSET + std::int64_t{track} * NfdLayout::ROW_SIZE,
                               row, NfdLayout::ROW_SIZE);
        nfd_.addRow(row, got / NfdLayout::SLOT_SIZE);
    }
}
