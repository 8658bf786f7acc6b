#ifndef D88CUT_IMAGE_FLUX_DECODER_H
#define D88CUT_IMAGE_FLUX_DECODER_H

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "image/disk.h"

// IBM MFM from flux, for every flux container: any data rate, sectors of any size code from 0 to
// 7, any number of them a track. A track's flux goes in, revolution after revolution, as the
// intervals between transitions in ticks of any length, or as cells already; out come every ID
// and every read of a data field it holds, and, for a sector, what its reads come to.

// What one flux dump's reads of a sector come to.
enum class FluxVerdict : std::uint8_t {
    None,             // not a flux dump's
    Clean,            // some read has a good data CRC, and every such read is alike
    CleanByMajority,  // no good read, but three or more whose byte by byte majority has a good CRC
    Conflict,         // reads with a good data CRC that are not alike
    Flawed,           // reads, and none of the above
    // A good read that the others contradict: at some byte two of them give another value, and
    // with those values in its place the bytes have a good CRC too. In conflict.
    Contradicted,
    // A good read alone, some byte of which no other read gives alike, on a track where fewer
    // than one read in eight passes: CRC-16 passes one bad read in 65,536. Flawed.
    TooFewToTell,
    // Not a flux dump's: a sector image records the ID more than once without an error, with
    // other bytes; its reads are those records, and the first one's bytes are taken. In
    // conflict.
    RecordedUnlike,
    // Not a flux dump's either: an ImageDisk dump records the sector's data with an error. Its
    // one read, flawed.
    RecordedWithError,
};

// The most a data field holds: a sector of size code 7, and its CRC.
constexpr int FLUX_LARGEST_SIZE_CODE = 7;
constexpr int FLUX_LARGEST_FIELD = (128 << FLUX_LARGEST_SIZE_CODE) + 2;

// A sector's verdict, its bytes (of the field, without the CRC), and how many reads it came from.
struct SectorVerdict {
    FluxVerdict verdict;
    StopCause missing;          // None when there are reads
    std::int32_t missingValue;  // the number the cause names
    // Reads of its data field, every revolution; TooFewToTell counts those of its ID without
    // one too.
    int reads;
    int goodReads;   // of them with a good data CRC
    int takenReads;  // of those, the reads that give the bytes taken
    // Of every sector of the track: reads of a data field, and those with a good CRC.
    int trackReads;
    int trackGoodReads;
    int size;  // bytes of the field
    const std::uint8_t* bytes;
    bool deleted;  // the read whose bytes are taken has the deleted-data mark
};

// How a clock follows the flux: the share of each transition's distance from the clock's cell
// boundary that moves the boundary (phase) and that changes the period (period).
struct ClockSetting {
    double phaseGain;
    double periodGain;
};

// Every ID and every read of a data field of one track, over every revolution, with room that
// does not grow with the flux. Every read counts, but the bytes of one alike with a read kept are
// not kept again, and those of others only while the room lasts.
class FluxTrack {
public:
    static constexpr int MAX_IDS = 4096;
    static constexpr int MAX_READS = 4096;
    static constexpr int ARENA = 256 * 1024;

    struct IdMark {
        std::uint8_t id[4];
        bool crcOk;
        std::uint16_t revolution;
        std::uint64_t atCell;     // cells before its sync, which tell its revolution
        std::uint64_t endCell;    // cells before the end of its CRC
        std::uint64_t fromIndex;  // cells from its revolution's start to its sync
        bool repeated;            // in a revolution read again, and no ID of the track
    };
    struct DataRead {
        std::uint8_t id[4];
        std::uint8_t mark;  // FB data, F8 deleted data
        bool crcOk;
        bool ignored;              // the same read decoded again, and not the better of the two
        std::uint16_t revolution;  // its ID's
        bool kept;                 // its bytes are in the arena, perhaps shared with an alike read
        int idIndex;
        std::uint32_t offset;  // of the field and its CRC in the arena
        std::uint16_t got;     // bytes read of them, fewer where the flux ended
        std::uint16_t length;
        // Of the field's bytes read, without the CRC: made when first asked for, or when the
        // bytes are not kept, at the read's end.
        mutable std::uint64_t hash;
        mutable bool hashed;
    };

    void clear();
    // Why no sector of the track can be read, when it cannot: no flux, or a file that does not
    // give it. `value` is the number the cause names.
    void setCause(StopCause cause, std::int32_t value = 0);
    StopCause cause() const { return cause_; }
    std::int32_t causeValue() const { return causeValue_; }
    // A stream that ended with an error: the cause of a sector not found.
    void setStreamError(std::int32_t error) { streamError_ = error; }
    // The file gave the track's flux only in part: the cause of a sector with no whole read.
    void setFileFault(StopCause cause, std::int32_t value = 0);
    bool sawSync() const { return sawSync_; }

    // What the reads of sector `id` come to; the bytes stay until the next call.
    SectorVerdict verdict(const WantedId& id);
    // The distinct IDs with a good CRC, in the order they lie after the index: the one at place
    // `from` of that order, and `from` past it; false past the last.
    bool nextDistinctId(int& from, SectorId& id);

private:
    friend class MfmDecoder;

    IdMark* addId();
    // A read begins: its bytes go where the arena's room ends, or where they are not kept.
    DataRead* addRead(int length);
    std::uint8_t* bytesOf(const DataRead& read) {
        return read.kept ? arena_ + read.offset : scratch_;
    }
    // A read ends: its bytes are kept but where there is no room for them, or where room runs
    // short and they are alike with a read's kept already.
    void keepBytes(DataRead& read);
    std::uint64_t hashOf(const DataRead& read) const;
    // The read being made is no read: the file failed inside it.
    void dropRead(DataRead& read);
    // Whether another pass may read more of the track: a read with a bad CRC; a sound ID without
    // a read of its own; an ID read only with a bad CRC where no sound one lies in any
    // revolution; a sound ID that one of the `wholeRevolutions` between two indexes holds and
    // another does not; or no sound ID at all.
    bool leftInDoubt(int wholeRevolutions);
    // An ID's bytes as one number, in their order.
    static std::uint64_t keyOf(const IdMark& mark) {
        return static_cast<std::uint64_t>(mark.id[0]) << 24 |
               static_cast<std::uint64_t>(mark.id[1]) << 16 |
               static_cast<std::uint64_t>(mark.id[2]) << 8 | mark.id[3];
    }
    // The distinct IDs nextDistinctId gives, each where its first good mark lies in its
    // revolution.
    void listIds();
    // Into taken_, byte by byte, the value most of the `count` reads at `found` give, of a tie
    // the earliest read's; a read cut short, or whose bytes are not kept, gives nothing there.
    // True where each value is given by more than half of them.
    bool takeWhatMostGive(const DataRead* const* found, int count, int length);
    // Whether every byte of `good`, its CRC's too, is given alike by another of the reads.
    bool confirmed(const DataRead* const* found, int count, int good, int length) const;
    // Whether, at some byte, two of the reads other than `good` give another value than it, and
    // its bytes with the value most of them give there in its place have a good CRC too.
    bool contradicted(const DataRead* const* found, int count, int good, int length);

    StopCause cause_ = StopCause::None;
    std::int32_t causeValue_ = 0;
    std::int32_t streamError_ = 0;
    StopCause fileFault_ = StopCause::None;
    std::int32_t fileFaultValue_ = 0;
    bool sawSync_ = false;
    int idCount_ = 0;
    int readCount_ = 0;
    int listedCount_ = -1;       // -1 until listIds has run
    bool readsLeftOut_ = false;  // more reads or IDs than the track has room for
    std::uint32_t arenaUsed_ = 0;
    IdMark ids_[MAX_IDS];
    DataRead reads_[MAX_READS];
    std::uint8_t arena_[ARENA];
    std::uint8_t scratch_[FLUX_LARGEST_FIELD];
    std::uint8_t taken_[FLUX_LARGEST_FIELD];
    std::uint8_t other_[FLUX_LARGEST_FIELD];  // a good read as the other reads would have it
    // A verdict's reads, of the sector asked for, and their groups of alike good reads.
    const DataRead* found_[MAX_READS];
    int leaders_[MAX_READS];
    int groupSizes_[MAX_READS];
    int listed_[MAX_IDS];  // of ids_, the first good mark of each distinct ID, in track order
    std::uint64_t byRevolution_[MAX_IDS];  // sound IDs as keyOf and revolution, to be sorted
};

// The tables the decoder's loop looks its bytes up in, made when it is compiled.
namespace mfm {

struct CrcTable {
    std::uint16_t entries[256];
};

// CRC-16 with the polynomial 0x1021, a byte at a time, high bit first.
constexpr CrcTable makeCrcTable() {
    CrcTable table{};
    for (int byte = 0; byte < 256; ++byte) {
        auto crc = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        table.entries[byte] = crc;
    }
    return table;
}

struct BitsTable {
    std::uint8_t entries[256];
};

// The data bits of eight cells, clock first: the cells at bits 6, 4, 2 and 0.
constexpr BitsTable makeBitsTable() {
    BitsTable table{};
    for (int cells = 0; cells < 256; ++cells) {
        table.entries[cells] = static_cast<std::uint8_t>((cells >> 3 & 8) | (cells >> 2 & 4) |
                                                         (cells >> 1 & 2) | (cells & 1));
    }
    return table;
}

inline constexpr CrcTable CRC = makeCrcTable();
inline constexpr BitsTable DATA_BITS = makeBitsTable();

constexpr std::uint16_t crcOf(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>(crc << 8 ^ CRC.entries[(crc >> 8 ^ byte) & 0xFF]);
}

// The byte whose cells, clock and data of each bit, are the low 16 of `cells`.
constexpr std::uint8_t byteOf(std::uint32_t cells) {
    return static_cast<std::uint8_t>(DATA_BITS.entries[cells >> 8 & 0xFF] << 4 |
                                     DATA_BITS.entries[cells & 0xFF]);
}

}  // namespace mfm

// A whole track's flux, held for the pass that clocks it from both sides; one serves every
// decoder, as a track is decoded at a time.
struct HeldFlux {
    static constexpr int MOST = 1 << 19;
    float ticks[MOST];  // the intervals; 0 where the file broke off, -1 where it ends cut short
    // Of each transition, where the clock from the start placed it from its cell boundary, in
    // cells (after both clocks, where the two of them place it), and the mean square of how far
    // that clock has placed the transitions before it.
    float ahead[MOST];
    float spread[MOST];
    std::uint16_t aheadCells[MOST];  // each interval's cells, by the clock from the start
    std::uint16_t cells[MOST];       // by both clocks
    // Of each of a few clocks, by both of its sides; the cells taken are those of the clock
    // that placed the transitions of each stretch of them closest.
    static constexpr int STRETCH = 512;
    std::uint16_t quickCells[MOST];
    std::uint16_t followingCells[MOST];
};
HeldFlux& heldFlux();

// Decodes one track's flux into a FluxTrack. A pass goes over all of it: start, then the flux of
// each revolution after an index, then finish. Where a pass leaves the track in doubt, the next
// reads the same flux again, and what it reads replaces all the one before read: each interval
// by itself, then a clock, then the whole flux clocked from both sides.
class MfmDecoder {
public:
    // The passes: each interval by itself; a clock; the whole flux clocked from both sides.
    static constexpr int PASSES = 3;
    static constexpr int CLOCK_PASS = 1;
    static constexpr int WHOLE_PASS = 2;
    static const ClockSetting CLOCK;
    // Rounds to whole cells: past 2^52 a double holds no fraction, and the integer is in its
    // low bits.
    static constexpr double ROUNDING = 6755399441055744.0;

    // Starts pass `pass` over the track, from its first flux on, and clears `track`.
    void start(FluxTrack& track, int pass);
    // A revolution begins before the next transition.
    void index();
    // What follows is the revolution just read again, from its start, to end the field read
    // across its end: nothing that starts in it is read.
    void repeatFromHere();
    // Whether a field is being read.
    bool inField() const { return state_ != State::Hunt; }
    // The first pass read a field with a bad CRC: the next pass reads the track again, and the
    // rest of the flux is not decoded.
    bool givenUp() const { return givenUp_; }
    // The intervals between transitions, in ticks, that `source.next(ticks)` gives until it
    // returns false; the length of a cell is found from the flux. Source is copied in and out,
    // so that the loop keeps it in registers.
    template <typename Source>
    void clock(Source& source);
    // The same, from `count` intervals at `ticks`.
    void flux(const std::uint32_t* ticks, int count);
    // Cells already, as a bit stream gives them: `cells` cells the last of which holds a
    // transition, and a stretch of `cells` cells with none.
    void transitionAfter(int cells) {
        cellsGiven_ = true;
        addCells(cells);
    }
    void noTransitionFor(int cells);
    // The file failed here: a field being read is no read, and what follows starts afresh.
    void breakOff();
    // The file ends here, short of where the flux ended: a field being read is no read, and the
    // file's fault is `cause`.
    void endsCutShort(StopCause cause);
    // The flux ended: a field being read is cut off there. True when another pass is worth it.
    bool finish();

private:
    struct Intervals {
        const std::uint32_t* at;
        const std::uint32_t* end;
        bool next(std::int32_t& ticks) {
            if (at == end) {
                return false;
            }
            ticks = static_cast<std::int32_t>(*at++ & 0x7FFFFFFF);
            return true;
        }
    };

    template <typename Source>
    void hold(Source& from);
    template <bool ByInterval, typename Source>
    void run(Source& from);
    void makeTable();
    // The cells of an interval by itself: its ticks over the cell, rounded.
    std::uint32_t cellsOfTicks(std::int32_t ticks) const;
    // Cells more than the shift keeps clear it: those past what it keeps are counted, and the
    // rest are the cells to shift by.
    static std::uint64_t pastLongestShift(std::uint64_t cells, std::uint64_t& shift,
                                          std::uint64_t& pending) {
        if (cells <= LONGEST_SHIFT) {
            return cells;
        }
        shift = 0;
        pending += cells - LONGEST_SHIFT;
        return LONGEST_SHIFT;
    }
    // Holds an interval, or a mark where the file broke off (0) or ends cut short (-1).
    void hold(float ticks);
    // The flux held, clocked from both sides, then as cells through the fields.
    void clockHeld();
    void clockAll(HeldFlux& held, int count);
    static const ClockSetting FOLLOWING;
    static const ClockSetting STEADY;
    static const ClockSetting QUICK;
    static void distances(const HeldFlux& held, int count, double* of);
    template <bool Shifted>
    void clockAhead(HeldFlux& held, int count, const ClockSetting& setting);
    template <bool Shifted>
    void clockBack(HeldFlux& held, int count, const ClockSetting& setting);
    void takeOutTheSpeed(HeldFlux& held, int count);
    // Learns how far each pattern of intervals moves a transition, from where both clocks
    // placed them; false where no pattern moves them enough to tell.
    bool learnPeakShift(HeldFlux& held, int count);
    double shiftAt(const HeldFlux& held, int count, int i) const;

    void calibrate();
    void addCells(int cells);
    void synced();
    void takeBytes();
    void takeByte(std::uint8_t byte);
    void endField();

    static constexpr std::uint64_t SYNC = 0x448944894489ULL;
    static constexpr std::uint64_t SYNC_MASK = 0xFFFFFFFFFFFFULL;
    // Past this many cells of no flux the cells kept are all empty.
    static constexpr std::uint32_t LONGEST_SHIFT = 63;

    FluxTrack* track_ = nullptr;
    int pass_ = 0;
    // Revolution boundaries, as the cells before each; before the cell is found, as the
    // intervals held before each.
    std::uint64_t boundaries_[64];
    int boundaryCount_ = 0;
    int repeatFrom_ = -1;  // the revolution read again, if one is
    // The pass from both sides holds the flux as it comes, as much as there is room for at a
    // time; how many intervals.
    bool holding_ = false;
    int heldCount_ = 0;
    int heldBoundary_ = 0;     // the revolution boundaries before it are placed in cells
    bool cellsGiven_ = false;  // the flux came as cells: no other clock reads them otherwise
    StopCause cutShort_ = StopCause::None;  // the file's fault, where it ends cut short
    // How far each pattern of the intervals before and after a transition, of 2 to 4 cells
    // each, moves it from its cell boundary, in cells.
    double peakShift_[3][3] = {};
    // The clock: the cells a tick is, and where the last transition lay from the nearest cell
    // boundary, in cells.
    bool calibrated_ = false;
    double nominal_ = 0;  // ticks a cell, as found
    double inverse_ = 0;
    double phase_ = 0;
    double drift_ = 0;  // the distances from the cell boundaries since the period last followed
    // The first pass takes each interval by itself, from a table of the cells of every 16-bit
    // word of ticks, as memory holds a word of a file high byte first; ANOTHER_LOOK where they
    // are more than the cells kept, or none.
    static constexpr std::uint8_t ANOTHER_LOOK = 0xFF;
    bool byInterval_ = false;
    bool givenUp_ = false;
    bool tableMade_ = false;
    std::uint32_t tableEnd_ = 0;  // the ticks from which the table holds ANOTHER_LOOK
    std::uint8_t cellsOfWord_[0x10000];
    // The first intervals, held until the cell is found from them.
    static constexpr int PRELUDE = 512;
    std::uint32_t prelude_[PRELUDE];
    int preludeCount_ = 0;
    // The cells, the newest in bit 0; they are counted as cellCount_ and, not yet added to it,
    // pending_: between fields every cell since, in a field those past its last whole byte.
    std::uint64_t shift_ = 0;
    std::uint64_t cellCount_ = 0;
    std::uint64_t pending_ = 0;
    enum class State : std::uint8_t { Hunt, Mark, Id, Data } state_ = State::Hunt;
    std::uint16_t crc_ = 0;
    int fieldAt_ = 0;
    std::uint8_t idBytes_[6] = {};
    std::uint64_t syncEndCell_ = 0;
    // The last ID read, which a data field close enough after it belongs to.
    int lastId_ = -1;
    FluxTrack::DataRead* read_ = nullptr;
    std::uint8_t* readBytes_ = nullptr;
};

namespace mfm {

// Whether a source gives its intervals as the 16-bit words of a file, high byte first, each as
// it is held in memory: those are looked up in a table of every word at once.
template <typename Source, typename = void>
struct GivesWords : std::false_type {};
template <typename Source>
struct GivesWords<
    Source, std::void_t<decltype(std::declval<Source&>().nextWord(std::declval<std::uint32_t&>()))>>
    : std::true_type {};

// The word a file of 16-bit words, high byte first, holds for `ticks`, as memory holds it.
inline std::uint32_t wordOf(std::uint32_t ticks) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(ticks >> 8),
                                   static_cast<std::uint8_t>(ticks)};
    std::uint16_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

}  // namespace mfm

template <typename Source>
void MfmDecoder::hold(Source& from) {
    std::int32_t ticks = 0;
    while (from.next(ticks)) {
        hold(static_cast<float>(ticks));
    }
}

template <typename Source>
void MfmDecoder::clock(Source& from) {
    if (holding_) {
        hold(from);
        return;
    }
    std::int32_t ticks = 0;
    if (givenUp_) {
        while (from.next(ticks)) {
        }
        return;
    }
    while (!calibrated_) {
        if (!from.next(ticks)) {
            return;
        }
        prelude_[preludeCount_++] = static_cast<std::uint32_t>(ticks);
        if (preludeCount_ == PRELUDE) {
            calibrate();
        }
    }
    if (byInterval_) {
        run<true>(from);
    } else {
        run<false>(from);
    }
}

// The cells of each interval: `ByInterval`, its ticks over the cell, rounded, from a table made
// when the cell is found; otherwise each transition is placed on the clock's cell boundaries,
// which a share of its distance from the nearest moves, and every 16 cells a smaller share of the
// distances since changes the period, which stays within 10 % of the cell found. Every
// transition of every track passes through this loop, which keeps what it needs in locals and
// counts in cells: a sync, an ID's or mark's bytes and the end of a field are taken out of it, a
// data field's bytes are taken in it.
template <bool ByInterval, typename Source>
void MfmDecoder::run(Source& from) {
    Source source = from;
    double inverse = inverse_;
    double phase = phase_;
    double drift = drift_;
    const double slowest = 1 / (nominal_ * 1.1);
    const double fastest = 1 / (nominal_ * 0.9);
    const double keep = 1 - CLOCK.phaseGain;
    const double follow = CLOCK.periodGain / nominal_;
    std::uint64_t shift = shift_;
    std::uint64_t pending = pending_;
    // Of a data field being read: its bytes, how many are read, and how many before its last.
    std::uint8_t* bytes = readBytes_;
    int at = fieldAt_;
    int last = state_ == State::Data ? read_->length - 1 : 0;
    std::uint16_t crc = crc_;
    for (;;) {
        std::uint64_t cells = 0;
        std::int32_t ticks = 0;
        if constexpr (!ByInterval) {
            if (!source.next(ticks)) {
                break;
            }
            phase += static_cast<double>(ticks) * inverse;
            const double rounded = phase + ROUNDING;
            std::uint64_t bits = 0;
            static_assert(sizeof bits == sizeof rounded, "a double is 64 bits");
            std::memcpy(&bits, &rounded, sizeof bits);
            const double error = phase - (rounded - ROUNDING);
            // A transition less than half a cell after the last, one too many, adds no cell.
            cells = static_cast<std::uint32_t>(bits);
            drift += error;
            phase = error * keep;
            if (cells > LONGEST_SHIFT) {
                cells = pastLongestShift(cells, shift, pending);
            }
        } else if constexpr (mfm::GivesWords<Source>::value) {
            // The table gives no more cells than the shift keeps.
            std::uint32_t word = 0;
            if (!source.nextWord(word)) {
                break;
            }
            cells = cellsOfWord_[word];
            if (cells == ANOTHER_LOOK) {
                if (!source.ticksOf(ticks)) {
                    break;
                }
                cells = pastLongestShift(cellsOfTicks(ticks), shift, pending);
            }
        } else {
            if (!source.next(ticks)) {
                break;
            }
            const auto value = static_cast<std::uint32_t>(ticks);
            cells = value <= 0xFFFF ? cellsOfWord_[mfm::wordOf(value)] : ANOTHER_LOOK;
            if (cells == ANOTHER_LOOK) {
                cells = pastLongestShift(cellsOfTicks(ticks), shift, pending);
            }
        }
        pending += cells;
        shift <<= cells;
        shift |= 1;
        // The last A1's cells, then all three: most transitions are told by the first look.
        const bool sync = static_cast<std::uint16_t>(shift) == static_cast<std::uint16_t>(SYNC) &&
                          (shift & SYNC_MASK) == SYNC;
        if (!sync) {
            if (pending < 16) {
                continue;
            }
            if constexpr (!ByInterval) {
                inverse -= drift * follow;
                inverse = inverse > slowest ? inverse : slowest;
                inverse = inverse < fastest ? inverse : fastest;
                drift = 0;
            }
            if (state_ == State::Hunt) {
                cellCount_ += pending;
                pending = 0;
                continue;
            }
            if (at < last && pending < 32) {
                pending -= 16;
                const std::uint8_t byte = mfm::byteOf(static_cast<std::uint32_t>(shift >> pending));
                crc = mfm::crcOf(crc, byte);
                bytes[at++] = byte;
                cellCount_ += 16;
                continue;
            }
        }
        shift_ = shift;
        pending_ = pending;
        fieldAt_ = at;
        crc_ = crc;
        if (sync) {
            synced();
        } else {
            takeBytes();
        }
        pending = pending_;
        bytes = readBytes_;
        at = fieldAt_;
        last = state_ == State::Data ? read_->length - 1 : 0;
        crc = crc_;
    }
    from = source;
    shift_ = shift;
    pending_ = pending;
    fieldAt_ = at;
    crc_ = crc;
    inverse_ = inverse;
    phase_ = phase;
    drift_ = drift;
}

#endif
