#include "image/flux/scp.h"

#include <algorithm>
#include <cstring>

#include "image/d88_format.h"

namespace {

constexpr int REVOLUTIONS_OFFSET = 0x05;
constexpr int CELL_WIDTH_OFFSET = 0x09;
constexpr int HEADS_OFFSET = 0x0A;
constexpr int TRACK_HEADER = 4;
constexpr int REVOLUTION_ENTRY = 12;
// A file holds at most this much flux a revolution that d88cut reads in one go, as the window
// gives it; whatever a revolution holds beyond is read in the next.
constexpr std::int64_t CHUNK = 1 << 30;

constexpr std::uint32_t MOST_CARRIED = 0x40000000;

// The ticks of one cell after another. A cell of 0, which no file holds but where a flux took
// more than 65535 ticks, adds 65536 to the next: taken off the common path, as are cells of 0 a
// chunk ends in, whose sum `carry` is added to the next chunk's first cell.
struct Cells {
    const std::uint8_t* at;
    const std::uint8_t* end;
    std::uint32_t carry;
    std::uint32_t zeros;  // how many cells of every chunk are 0

    bool next(std::int32_t& ticks) {
        if (at == end) {
            return false;
        }
        const std::uint32_t word = static_cast<std::uint32_t>(at[0]) << 8 | at[1];
        at += 2;
        if (word == 0) {
            carry = 0x10000;
            ++zeros;
            return afterZeros(ticks);
        }
        ticks = static_cast<std::int32_t>(word);
        return true;
    }
    // The next cell as memory holds it, for the first pass's table of every word.
    bool nextWord(std::uint32_t& word) {
        if (at == end) {
            return false;
        }
        std::uint16_t held = 0;
        std::memcpy(&held, at, sizeof held);
        at += 2;
        word = held;
        return true;
    }
    // The ticks of the cell nextWord just gave, which the table does not hold: a cell of 0, or
    // of more ticks than it holds.
    bool ticksOf(std::int32_t& ticks) {
        const std::uint32_t word = static_cast<std::uint32_t>(at[-2]) << 8 | at[-1];
        if (word == 0) {
            carry = 0x10000;
            ++zeros;
            return afterZeros(ticks);
        }
        ticks = static_cast<std::int32_t>(word);
        return true;
    }
    // The cells of 0 so far add up to `carry`; never so many that the sum passes 2^31.
    bool afterZeros(std::int32_t& ticks) {
        for (; at != end; at += 2) {
            const std::uint32_t word = static_cast<std::uint32_t>(at[0]) << 8 | at[1];
            if (word != 0) {
                ticks = static_cast<std::int32_t>(word + carry);
                carry = 0;
                at += 2;
                return true;
            }
            carry = std::min<std::uint32_t>(carry + 0x10000, MOST_CARRIED);
            ++zeros;
        }
        return false;
    }
};

// What the cells of a chunk add up to: their high bytes and low bytes apart, which the compiler
// adds many at a time. A chunk holds at most 32768 cells, so each sum fits 32 bits.
std::uint64_t sumOfCells(const std::uint8_t* cells, int bytes) {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    for (int i = 0; i + 1 < bytes; i += 2) {
        high += cells[i];
        low += cells[i + 1];
    }
    return std::uint64_t{high} * 256 + low;
}

// Feeds the cells from `start` to `end` of the file to `decoder`, the first `carry` ticks longer;
// a read that fails there breaks the field off and is the track's file fault. Returns what the
// cells add up to, where `summing`: only a revolution with another after it needs it.
static_assert(std::uint64_t{ImageFile::LARGEST_CHUNK} * 255 <= 0xFFFFFFFF,
              "a chunk's bytes add up to 32 bits");

std::uint64_t feedCells(ImageFile& file, std::int64_t start, std::int64_t end, std::uint32_t carry,
                        MfmDecoder& decoder, FluxTrack& into, bool& brokenOff, bool summing) {
    Cells source{nullptr, nullptr, carry, 0};
    std::uint64_t sum = 0;
    for (std::int64_t at = start; at < end && !decoder.givenUp();) {
        int got = 0;
        const std::uint8_t* chunk = file.chunkAt(at, std::min(end - at, CHUNK), got);
        // A cell is whole in a chunk: one the window cuts in two is read on its own.
        std::uint8_t straddling[2];
        if (got == 1) {
            got = file.readAt(at, straddling, 2);
            chunk = straddling;
        }
        got &= ~1;
        if (got == 0) {
            if (file.readError() != 0) {
                decoder.breakOff();
                into.setFileFault(StopCause::ReadFailed, file.readError());
                brokenOff = true;
            }
            break;
        }
        source.at = chunk;
        source.end = chunk + got;
        std::int32_t ticks = 0;
        if (source.carry != 0 && source.afterZeros(ticks)) {
            const auto interval = static_cast<std::uint32_t>(ticks);
            decoder.flux(&interval, 1);
        }
        decoder.clock(source);
        if (summing) {
            sum += sumOfCells(chunk, got);
        }
        at += got;
    }
    return sum + std::uint64_t{0x10000} * source.zeros;
}

}  // namespace

// Writers set the flags wrongly, and the checksum would take reading the whole file: neither is
// looked at.
bool ScpLayout::load(ImageFile& file, Refusal& refusal) {
    forget();
    std::uint8_t header[TABLE_END];
    int got = 0;
    const std::uint8_t* bytes = file.viewAt(0, header, TABLE_END, got);
    if (got < TABLE_END) {
        if (file.readError() != 0) {
            return false;
        }
        refusal.kind = RefusalKind::ScpTrackTable;
        return true;
    }
    const std::uint8_t width = bytes[CELL_WIDTH_OFFSET];
    if (width != 0 && width != 16) {
        refusal.kind = RefusalKind::ScpCellWidth;
        refusal.cellWidth = width;
        return true;
    }
    revolutions_ = bytes[REVOLUTIONS_OFFSET];
    std::fill(chosen_, chosen_ + ENTRIES, false);
    spanCount_ = 0;
    const std::uint8_t heads = bytes[HEADS_OFFSET];
    onlySide_ = heads == 1 ? 0 : (heads == 2 ? 1 : -1);
    bool otherParity = false;
    for (int e = 0; e < ENTRIES; ++e) {
        entries_[e] = readLe32(bytes + TABLE_OFFSET + std::ptrdiff_t{4} * e);
        otherParity = otherParity || (entries_[e] != 0 && e % 2 != onlySide_);
    }
    // Older writers of one side number its cylinders by entry.
    byCylinder_ = onlySide_ >= 0 && otherParity;
    return true;
}

// Revolutions whose cells overlap cells read before, of this track or another, say nothing new
// and could make a small file cost without bound: each byte of the file is decoded once.
bool ScpLayout::readsRevolution(int entry, int r, std::int64_t start, std::int64_t end) {
    std::uint64_t& word = revolutionsRead_[entry][r / 64];
    const std::uint64_t bit = std::uint64_t{1} << (r % 64);
    if (chosen_[entry]) {
        return (word & bit) != 0;
    }
    // The first span that ends past `start`, the only one that can overlap; the one before it
    // may end where this starts, and it may start where this ends.
    const Span* first =
        std::lower_bound(spans_, spans_ + spanCount_, start,
                         [](const Span& span, std::int64_t at) { return span.end <= at; });
    const auto at = static_cast<int>(first - spans_);
    if ((at < spanCount_ && spans_[at].start < end) || spanCount_ == MOST_SPANS) {
        word &= ~bit;
        return false;
    }
    word |= bit;
    const bool joinsBefore = at > 0 && spans_[at - 1].end == start;
    const bool joinsAfter = at < spanCount_ && spans_[at].start == end;
    if (joinsBefore && joinsAfter) {
        spans_[at - 1].end = spans_[at].end;
        std::copy(spans_ + at + 1, spans_ + spanCount_, spans_ + at);
        --spanCount_;
    } else if (joinsBefore) {
        spans_[at - 1].end = end;
    } else if (joinsAfter) {
        spans_[at].start = start;
    } else {
        std::copy_backward(spans_ + at, spans_ + spanCount_, spans_ + spanCount_ + 1);
        spans_[at] = {start, end};
        ++spanCount_;
    }
    return true;
}

int ScpLayout::entryOf(int track) const {
    if (track < 0 || (onlySide_ >= 0 && track % 2 != onlySide_)) {
        return -1;
    }
    const int entry = byCylinder_ ? track / 2 : track;
    return entry < ENTRIES ? entry : -1;
}

// Each revolution whose cells the file holds is read, back to back with the one before; one
// the file cuts off, or of no cells, is left out. A read that fails ends its revolution there,
// and the next is read from its own offset.
void ScpLayout::feed(ImageFile& file, int track, MfmDecoder& decoder, FluxTrack& into) {
    const int entry = entryOf(track);
    if (entry < 0 || entries_[entry] == 0) {
        into.setCause(StopCause::NoSuchTrack);
        return;
    }
    const std::int64_t base = entries_[entry];
    const std::int64_t size = file.size();
    const std::uint8_t* header = file.bytesAt(base, TRACK_HEADER);
    if (header == nullptr) {
        into.setCause(file.readError() != 0 ? StopCause::ReadFailed : StopCause::FluxPastFileEnd,
                      file.readError());
        return;
    }
    if (std::memcmp(header, "TRK", 3) != 0) {
        into.setCause(StopCause::FluxEmpty);
        return;
    }
    if (header[3] != entry) {
        into.setCause(StopCause::FluxHeaderNamesTrack, header[3]);
        return;
    }
    bool pastEnd = false;
    int fed = 0;
    // The ticks from the last transition of the revolution just fed to its end, which the first
    // cell of the next leaves out: it counts from the index.
    std::uint32_t toTheIndex = 0;
    if (!chosen_[entry]) {
        std::fill(revolutionsRead_[entry], revolutionsRead_[entry] + 4, 0);
    }
    for (int r = 0; r < revolutions_; ++r) {
        const std::uint8_t* revolution = file.bytesAt(
            base + TRACK_HEADER + std::int64_t{REVOLUTION_ENTRY} * r, REVOLUTION_ENTRY);
        if (revolution == nullptr) {
            if (file.readError() != 0) {
                into.setFileFault(StopCause::ReadFailed, file.readError());
            }
            pastEnd = true;
            break;
        }
        const std::uint32_t duration = readLe32(revolution);
        const std::int64_t cells = readLe32(revolution + 4);
        const std::int64_t start = base + readLe32(revolution + 8);
        if (cells == 0 || (size >= 0 && start + 2 * cells > size)) {
            pastEnd = pastEnd || cells != 0;
            toTheIndex = 0;
            continue;
        }
        // A decoder that has given up on the track needs no more of it now, but the choice of
        // its revolutions is made once, for every pass.
        if (!readsRevolution(entry, r, start, start + 2 * cells) || decoder.givenUp()) {
            toTheIndex = 0;
            continue;
        }
        decoder.index();
        ++fed;
        bool brokenOff = false;
        // The last revolution's sum would tell nothing: no revolution follows it.
        const bool another = r + 1 < revolutions_;
        const std::uint64_t ticksFed = feedCells(file, start, start + 2 * cells, toTheIndex,
                                                 decoder, into, brokenOff, another);
        toTheIndex = another && !brokenOff && duration > ticksFed
                         ? static_cast<std::uint32_t>(
                               std::min<std::uint64_t>(duration - ticksFed, MOST_CARRIED))
                         : 0;
    }
    chosen_[entry] = true;
    if (fed == 0) {
        into.setCause(pastEnd ? StopCause::FluxPastFileEnd : StopCause::FluxEmpty);
    }
}

int ScpLayout::trackCount() const {
    int count = D88_TRACK_COUNT;
    while (count > 0 && (entryOf(count - 1) < 0 || entries_[entryOf(count - 1)] == 0)) {
        --count;
    }
    return count;
}
