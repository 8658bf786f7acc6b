#include "image/flux/hfe.h"

#include <algorithm>
#include <cstring>

#include "image/d88_format.h"

namespace {

constexpr char SIGNATURE_3[] = "HXCHFEV3";
constexpr int CYLINDERS_OFFSET = 0x09;
constexpr int SIDES_OFFSET = 0x0A;
constexpr int TABLE_PLACE_OFFSET = 0x12;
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
