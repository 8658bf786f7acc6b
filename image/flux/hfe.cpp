#include "image/flux/hfe.h"

#include <algorithm>
#include <cstring>

#include "image/d88_format.h"
#include "image/flat_layout.h"
#include "image/flux/decoder.h"
#include "image/flux/mfm_track.h"

namespace {

constexpr char SIGNATURE_1[] = "HXCPICFE";
constexpr char SIGNATURE_3[] = "HXCHFEV3";
constexpr int CYLINDERS_OFFSET = 0x09;
constexpr int SIDES_OFFSET = 0x0A;
constexpr int ENCODING_OFFSET = 0x0B;
constexpr int BIT_RATE_OFFSET = 0x0C;
constexpr int RPM_OFFSET = 0x0E;
constexpr int INTERFACE_OFFSET = 0x10;
constexpr int DNU_OFFSET = 0x11;
constexpr int TABLE_PLACE_OFFSET = 0x12;
constexpr std::uint8_t ISO_IBM_MFM = 0x00;
constexpr std::uint8_t IBM_PC_HD = 0x01;
constexpr int HEADER = 0x14;
constexpr int HALF_BLOCK = HfeLayout::BLOCK / 2;

// The version 3 opcodes, as the file holds them: with their bits the other way round.
constexpr std::uint8_t reversed(std::uint8_t byte) {
    std::uint8_t turned = 0;
    for (int bit = 0; bit < 8; ++bit) {
        turned = static_cast<std::uint8_t>(turned | ((byte >> bit) & 1) << (7 - bit));
    }
    return turned;
}

constexpr std::uint8_t NOTHING = reversed(0xF0);
constexpr std::uint8_t INDEX = reversed(0xF1);
constexpr std::uint8_t BIT_RATE = reversed(0xF2);
constexpr std::uint8_t SKIP_BITS = reversed(0xF3);
constexpr std::uint8_t RANDOM = reversed(0xF4);

}  // namespace

bool HfeLayout::load(ImageFile& file, Refusal& refusal) {
    forget();
    std::uint8_t header[HEADER];
    if (file.readAt(0, header, HEADER) < HEADER) {
        if (file.readError() != 0) {
            return false;
        }
        refusal.kind = RefusalKind::HfeTrackTable;
        return true;
    }
    version3_ = std::memcmp(header, SIGNATURE_3, 8) == 0;
    cylinders_ = header[CYLINDERS_OFFSET];
    sides_ = header[SIDES_OFFSET];
    const std::int64_t table = std::int64_t{readLe16(header + TABLE_PLACE_OFFSET)} * BLOCK;
    std::uint8_t entries[4 * MAX_CYLINDERS];
    const int wanted = 4 * cylinders_;
    if (file.readAt(table, entries, wanted) < wanted) {
        if (file.readError() != 0) {
            return false;
        }
        refusal.kind = RefusalKind::HfeTrackTable;
        return true;
    }
    for (int c = 0; c < cylinders_; ++c) {
        places_[c] = readLe16(entries + std::ptrdiff_t{4} * c);
        lengths_[c] = readLe16(entries + std::ptrdiff_t{4} * c + 2);
    }
    return true;
}

// One revolution, read once around and on past its end into its start, until a field that
// starts before the end ends: what starts past it is the same revolution's again.
void HfeLayout::feed(ImageFile& file, int track, MfmDecoder& decoder, FluxTrack& into) {
    const int cylinder = track / 2;
    const int side = track % 2;
    if (track < 0 || cylinder >= cylinders_ || side >= sides_) {
        into.setCause(StopCause::NoSuchTrack);
        return;
    }
    const int length = lengths_[cylinder] / 2;
    if (length == 0) {
        into.setCause(StopCause::FluxEmpty);
        return;
    }
    const std::int64_t data = std::int64_t{places_[cylinder]} * BLOCK;
    const int lastBlock = (length - 1) / HALF_BLOCK;
    const std::int64_t end = data + std::int64_t{lastBlock} * BLOCK +
                             std::int64_t{side} * HALF_BLOCK + (length - lastBlock * HALF_BLOCK);
    const std::int64_t size = file.size();
    if (size >= 0 && end > size) {
        into.setCause(StopCause::FluxPastFileEnd);
        return;
    }
    // A read that fails ends the revolution there: the reads before it are whole.
    Reading reading{0, 0, 0};
    decoder.index();
    if (!feedCells(file, data, side, length, decoder, reading)) {
        decoder.breakOff();
        into.setFileFault(StopCause::ReadFailed, file.readError());
        return;
    }
    decoder.repeatFromHere();
    for (int block = 0; block <= lastBlock && decoder.inField(); ++block) {
        const int bytes = block == lastBlock ? length - lastBlock * HALF_BLOCK : HALF_BLOCK;
        if (!feedCells(file, data + std::int64_t{block} * BLOCK, side, bytes, decoder, reading)) {
            decoder.breakOff();
            into.setFileFault(StopCause::ReadFailed, file.readError());
            return;
        }
    }
}

// Random bits hold no transition: the same file decodes the same every time.
bool HfeLayout::feedCells(ImageFile& file, std::int64_t data, int side, int length,
                          MfmDecoder& decoder, Reading& reading) const {
    // What the next byte is, after an opcode.
    enum : std::uint8_t { CELLS, ARGUMENT, SKIP_COUNT, RANDOM_CELLS, SKIPPING };
    std::uint8_t chunk[HALF_BLOCK];
    for (int done = 0; done < length; done += HALF_BLOCK) {
        const int wanted = length - done < HALF_BLOCK ? length - done : HALF_BLOCK;
        const std::int64_t at =
            data + std::int64_t{done / HALF_BLOCK} * BLOCK + std::int64_t{side} * HALF_BLOCK;
        if (file.readAt(at, chunk, wanted) < wanted) {
            return file.readError() == 0;
        }
        for (int i = 0; i < wanted; ++i) {
            std::uint8_t byte = chunk[i];
            int first = 0;
            if (version3_) {
                const std::uint8_t next = reading.next;
                reading.next = CELLS;
                if (next == ARGUMENT) {
                    continue;
                }
                if (next == SKIP_COUNT) {
                    reading.skip = byte < 8 ? byte : 8;
                    reading.next = SKIPPING;
                    continue;
                }
                // The byte after an opcode that names it is cells, whatever its value.
                if (next == RANDOM_CELLS) {
                    byte = 0;
                } else if (next == SKIPPING) {
                    first = reading.skip;
                } else if (byte == NOTHING || byte == INDEX) {
                    reading.next = next;
                    continue;
                } else if (byte == BIT_RATE) {
                    reading.next = ARGUMENT;
                    continue;
                } else if (byte == SKIP_BITS) {
                    reading.next = SKIP_COUNT;
                    continue;
                } else if (byte == RANDOM) {
                    reading.next = RANDOM_CELLS;
                    continue;
                }
            }
            for (int bit = first; bit < 8; ++bit) {
                ++reading.cells;
                if ((byte >> bit & 1) != 0) {
                    decoder.transitionAfter(reading.cells);
                    reading.cells = 0;
                }
            }
        }
    }
    return true;
}

// Track 2C + H of every cylinder and side the header gives.
int HfeLayout::trackCount() const {
    const int count = sides_ >= 2 ? 2 * cylinders_ : sides_ == 1 ? 2 * cylinders_ - 1 : 0;
    return std::max(0, std::min(count, D88_TRACK_COUNT));
}

namespace {

constexpr int LEAST_CYLINDERS = 77;
constexpr int SIDE_BYTES = 2 * HFE_REVOLUTION_BYTES;  // 16 cells a byte of MFM, 8 a byte of HFE
constexpr int CYLINDER_BLOCKS = (SIDE_BYTES + HALF_BLOCK - 1) / HALF_BLOCK;
constexpr int SIDE_ROOM = CYLINDER_BLOCKS * HALF_BLOCK;

// The two HFE bytes of the 16 cells of an MFM byte after a data cell of 0 or 1: its first cell
// in the lowest bit of the first.
struct HfeCells {
    std::uint16_t entries[2][256];
};

constexpr HfeCells makeHfeCells() {
    HfeCells table{};
    for (unsigned previous = 0; previous < 2; ++previous) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::uint16_t cells = mfm::cellsOf(static_cast<std::uint8_t>(byte), previous);
            table.entries[previous][byte] =
                static_cast<std::uint16_t>(reversed(static_cast<std::uint8_t>(cells >> 8)) |
                                           reversed(static_cast<std::uint8_t>(cells)) << 8);
        }
    }
    return table;
}

constexpr HfeCells HFE_CELLS = makeHfeCells();
constexpr std::uint16_t HFE_SYNC =
    static_cast<std::uint16_t>(reversed(static_cast<std::uint8_t>(mfm::SYNC_CELLS >> 8)) |
                               reversed(static_cast<std::uint8_t>(mfm::SYNC_CELLS)) << 8);

// The 16 cells of an MFM byte B after a byte A, at B << 8 | A as memory holds the two: A's last
// bit is all of it that counts, for B's first clock.
std::uint16_t cellsAfter[65536];

// CRC-16 two bytes at a time: sixteen bits shifted through it leave the CRC of their exclusive
// or with it. Both CRC and index are kept in memory order, the CRC's high byte in the low 8 bits,
// so that the two bytes read are the index as they stand. Of 32 bits, to take the next index
// with no widening.
std::uint32_t pairCrc[65536];
bool pairTablesMade = false;

constexpr std::uint16_t swapped(std::uint16_t value) {
    return static_cast<std::uint16_t>(value >> 8 | (value & 0xFF) << 8);
}

// The halves the pair tables are made of, as the CRC is linear: that of two bytes after a CRC of
// 0 is the exclusive or of the first's followed by a 0 and the second's alone.
struct PairHalves {
    std::uint16_t firstCrc[256];
    std::uint16_t secondCrc[256];
};

constexpr PairHalves makePairHalves() {
    PairHalves halves{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto value = static_cast<std::uint8_t>(byte);
        halves.firstCrc[byte] = swapped(mfm::crcOf(mfm::crcOf(0, value), 0));
        halves.secondCrc[byte] = swapped(mfm::crcOf(0, value));
    }
    return halves;
}

constexpr PairHalves PAIR_HALVES = makePairHalves();

// Rows a compiler makes a few instructions an entry.
void makePairTables() {
    for (unsigned b = 0; b < 256; ++b) {
        const std::uint16_t afterZero = HFE_CELLS.entries[0][b];
        const std::uint16_t afterOne = HFE_CELLS.entries[1][b];
        std::uint16_t* const cells = cellsAfter + 256 * b;
        for (unsigned a = 0; a < 256; a += 2) {
            cells[a] = afterZero;
            cells[a + 1] = afterOne;
        }
        const std::uint16_t secondCrc = PAIR_HALVES.secondCrc[b];
        std::uint32_t* const crcs = pairCrc + 256 * b;
        for (unsigned a = 0; a < 256; ++a) {
            crcs[a] = PAIR_HALVES.firstCrc[a] ^ secondCrc;
        }
    }
    pairTablesMade = true;
}

// One side of a track, written straight on in HFE bytes, two an MFM byte.
class SideWriter {
public:
    explicit SideWriter(std::uint8_t* first) : at_(first) {}

    void byte(std::uint8_t value) {
        put(HFE_CELLS.entries[previous_][value]);
        previous_ = value & 1U;
        crc_ = mfm::crcOf(crc_, value);
    }
    // A gap or a run of zeros: no CRC counts it.
    void bytes(std::uint8_t value, int count) {
        if (count <= 0) {
            return;
        }
        put(HFE_CELLS.entries[previous_][value]);
        const std::uint32_t again = HFE_CELLS.entries[value & 1U][value] * 0x10001U;
        int i = 1;
        for (; i + 3 < count; i += 4, at_ += 8) {
            putLe32(at_, again);
            putLe32(at_ + 4, again);
        }
        for (; i < count; ++i) {
            put(static_cast<std::uint16_t>(again));
        }
        previous_ = value & 1U;
    }
    // A data field's bytes: the first after the mark, then eight at a time, each byte's cells
    // told by it and the byte before, and the CRC counting two at a time.
    void field(const std::uint8_t* data, int count) {
        if (count <= 0) {
            return;
        }
        byte(data[0]);
        std::size_t crc = swapped(crc_);
        std::uint8_t* at = at_;
        const std::uint8_t* next = data + 1;
        for (const std::uint8_t* const end = next + (count - 1) / 8 * 8; next != end;
             next += 8, at += 16) {
            for (int pair = 0; pair < 8; pair += 2) {
                const std::size_t both = pairAt(next + pair);
                putCells(at + 2 * pair, cellsAfter[pairAt(next + pair - 1)]);
                putCells(at + 2 * pair + 2, cellsAfter[both]);
                crc = pairCrc[crc ^ both];
            }
        }
        at_ = at;
        previous_ = next[-1] & 1U;
        crc_ = swapped(static_cast<std::uint16_t>(crc));
        for (; next != data + count; ++next) {
            byte(*next);
        }
    }
    void sync() {
        crc_ = 0xFFFF;
        for (int i = 0; i < mfm::SYNC_BYTES; ++i) {
            put(HFE_SYNC);
            crc_ = mfm::crcOf(crc_, 0xA1);
        }
        previous_ = 1;
    }
    void crc(bool spoil) {
        const auto value = static_cast<std::uint16_t>(crc_ ^ (spoil ? 0x5A5A : 0));
        byte(static_cast<std::uint8_t>(value >> 8));
        byte(static_cast<std::uint8_t>(value));
    }

private:
    // Two bytes as the tables index them, the first in the low 8 bits, and 16 cells as the file
    // holds them, the first in the lowest bit of the first byte: on a little-endian machine,
    // each as memory holds it.
    static unsigned pairAt(const std::uint8_t* from) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::uint16_t both;
        std::memcpy(&both, from, sizeof both);
        return both;
#else
        return readLe16(from);
#endif
    }
    static void putCells(std::uint8_t* to, std::uint16_t cells) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(to, &cells, sizeof cells);
#else
        putLe16(to, cells);
#endif
    }

    void put(std::uint16_t cells) {
        putCells(at_, cells);
        at_ += 2;
    }

    std::uint8_t* at_;
    unsigned previous_ = 0;
    std::uint16_t crc_ = 0xFFFF;
};

// Track `track` of the image into `side`: the records that fit, whole, then gap to the
// revolution's end. Returns how many fit.
int writeTrack(const std::uint8_t* d88, int track, int tracks, SideWriter& side) {
    const std::uint8_t* record = track < tracks ? d88FirstRecord(d88, track) : nullptr;
    const int count = record != nullptr ? d88RecordCount(record) : 0;
    int used = 0;
    int fitted = 0;
    if (count > 0) {
        side.bytes(mfm::GAP, mfm::GAP_AFTER_INDEX);
        side.bytes(0x00, mfm::ZEROS_AFTER_INDEX);
        side.bytes(mfm::GAP, mfm::GAP_1);
        used = mfm::TRACK_START_BYTES;
    }
    for (; fitted < count; ++fitted, record = d88NextRecord(record)) {
        const int given = readLe16(record + D88_RECORD_DATA_SIZE_OFFSET);
        const std::uint8_t status = record[D88_RECORD_STATUS_OFFSET];
        const int size = hfeFieldBytes(record);
        const bool dataField = size > 0;
        const bool deleted = d88RecordIsDeleted(record);
        const int bytes = mfm::sectorBytes(size, dataField);
        if (bytes > HFE_REVOLUTION_BYTES - used) {
            break;
        }
        used += bytes;
        side.bytes(0x00, mfm::ZEROS_BEFORE_SYNC);
        side.sync();
        side.byte(mfm::ID_MARK);
        for (int i = 0; i < mfm::ID_FIELD_BYTES; ++i) {
            side.byte(record[i]);
        }
        side.crc(false);
        side.bytes(mfm::GAP, mfm::GAP_2);
        if (dataField) {
            side.bytes(0x00, mfm::ZEROS_BEFORE_SYNC);
            side.sync();
            side.byte(deleted ? mfm::DELETED_DATA_MARK : mfm::DATA_MARK);
            const int held = std::min(given, size);
            side.field(record + D88_RECORD_HEADER_SIZE, held);
            for (int i = held; i < size; ++i) {
                side.byte(FORMATTED_FILL);
            }
            side.crc(isErrorStatus(status));
        }
        side.bytes(mfm::GAP, mfm::GAP_3);
    }
    side.bytes(mfm::GAP, HFE_REVOLUTION_BYTES - used);
    return fitted;
}

}  // namespace

int writeHfeImage(const std::uint8_t* d88, int tracks, std::uint8_t* out, int room, int* fitted) {
    const int cylinders = std::max(LEAST_CYLINDERS, (tracks + 1) / 2);
    const int size = 2 * HfeLayout::BLOCK + cylinders * CYLINDER_BLOCKS * HfeLayout::BLOCK;
    // Each side is encoded straight on past the file, then laid out a half block at a time; the
    // last half block's end is the zeros past the side.
    if (size > room - SIDE_ROOM) {
        return -1;
    }
    std::uint8_t* const encoded = out + size;
    std::memset(encoded + SIDE_BYTES, 0, SIDE_ROOM - SIDE_BYTES);
    if (!pairTablesMade) {
        makePairTables();
    }
    std::memset(out, 0xFF, HfeLayout::BLOCK);
    std::memcpy(out, SIGNATURE_1, 8);
    out[8] = 0;
    out[CYLINDERS_OFFSET] = static_cast<std::uint8_t>(cylinders);
    out[SIDES_OFFSET] = 2;
    out[ENCODING_OFFSET] = ISO_IBM_MFM;
    putLe16(out + BIT_RATE_OFFSET, 500);
    putLe16(out + RPM_OFFSET, 360);
    out[INTERFACE_OFFSET] = IBM_PC_HD;
    out[DNU_OFFSET] = 1;
    putLe16(out + TABLE_PLACE_OFFSET, 1);
    std::memset(out + HfeLayout::BLOCK, 0, HfeLayout::BLOCK);
    for (int c = 0; c < cylinders; ++c) {
        const int first = 2 + c * CYLINDER_BLOCKS;
        putLe16(out + HfeLayout::BLOCK + 4 * c, static_cast<std::uint32_t>(first));
        putLe16(out + HfeLayout::BLOCK + 4 * c + 2, 2 * SIDE_BYTES);
        std::uint8_t* const blocks = out + std::ptrdiff_t{first} * HfeLayout::BLOCK;
        for (int head = 0; head < 2; ++head) {
            SideWriter side(encoded);
            const int track = 2 * c + head;
            const int written = writeTrack(d88, track, tracks, side);
            if (track < D88_TRACK_COUNT) {
                fitted[track] = written;
            }
            for (int at = 0; at < SIDE_ROOM; at += HALF_BLOCK) {
                std::memcpy(blocks + 2 * at + head * HALF_BLOCK, encoded + at, HALF_BLOCK);
            }
        }
    }
    return size;
}
