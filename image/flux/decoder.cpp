// IBM MFM, as every flux container of a floppy of this kind holds it:
//
//   a cell a half of a data bit; a data bit 1 is a transition in its second cell, and a clock
//   transition fills the first cell of a 0 that follows a 0. Transitions are 2, 3 or 4 cells apart.
//   A field: 3 x A1 written with a clock missing (cells 0x4489, which no data gives), a mark
//   (FE an ID, FB data, F8 deleted data), its bytes, CRC-16 (0x1021, from 0xFFFF) over all of it
//   from the first A1 on, high byte first. An ID is C, H, R, N; a data field 128 << N bytes.
#include "image/flux/decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "image/flux/mfm_track.h"

namespace {

using mfm::DATA_MARK;
using mfm::DELETED_DATA_MARK;
using mfm::ID_MARK;
constexpr int ID_FIELD = 4 + 2;
constexpr int SYNC_CELLS = 48;
// A data field whose first A1 starts farther than this after an ID's CRC is not that ID's.
constexpr std::uint64_t DATA_WITHIN_CELLS = std::uint64_t{60} * 16;

constexpr std::uint16_t CRC_AFTER_SYNC =
    mfm::crcOf(mfm::crcOf(mfm::crcOf(0xFFFF, 0xA1), 0xA1), 0xA1);

}  // namespace

// A slow phase holds the clock through jitter; a quicker one follows a worn disk's wobble.
const ClockSetting MfmDecoder::CLOCK = {0.007, 0.00001};
// The whole flux is clocked first to follow the speed, then, the speed taken out, to hold
// through jitter.
const ClockSetting MfmDecoder::FOLLOWING = {0.03, 0.0002};
const ClockSetting MfmDecoder::STEADY = {0.01, 0};
const ClockSetting MfmDecoder::QUICK = {0.3, 0.01};

HeldFlux& heldFlux() {
    static HeldFlux held;
    return held;
}

void FluxTrack::clear() {
    cause_ = StopCause::None;
    causeValue_ = 0;
    streamError_ = 0;
    fileFault_ = StopCause::None;
    fileFaultValue_ = 0;
    sawSync_ = false;
    idCount_ = 0;
    readCount_ = 0;
    listedCount_ = -1;
    readsLeftOut_ = false;
    arenaUsed_ = 0;
}

void FluxTrack::setCause(StopCause cause, std::int32_t value) {
    cause_ = cause;
    causeValue_ = value;
}

// An ID that does not fit leaves its reads out too.
FluxTrack::IdMark* FluxTrack::addId() {
    if (idCount_ == MAX_IDS) {
        readsLeftOut_ = true;
        return nullptr;
    }
    return &ids_[idCount_++];
}

void FluxTrack::setFileFault(StopCause cause, std::int32_t value) {
    if (fileFault_ == StopCause::None) {
        fileFault_ = cause;
        fileFaultValue_ = value;
    }
}

FluxTrack::DataRead* FluxTrack::addRead(int length) {
    if (readCount_ == MAX_READS) {
        readsLeftOut_ = true;
        return nullptr;
    }
    DataRead* read = &reads_[readCount_++];
    read->offset = arenaUsed_;
    read->kept = arenaUsed_ + static_cast<std::uint32_t>(length) <= ARENA;
    read->length = static_cast<std::uint16_t>(length);
    read->got = 0;
    read->ignored = false;
    read->hash = 0;
    read->hashed = false;
    return read;
}

namespace {

// Tells reads apart that are not alike, eight bytes at a time; equal hashes are taken for equal
// bytes only where neither read's bytes are kept to be compared.
std::uint64_t hashOfBytes(const std::uint8_t* bytes, int count) {
    constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = static_cast<std::uint64_t>(count) * MULTIPLIER;
    int at = 0;
    for (; at + 8 <= count; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        hash = (hash ^ word) * MULTIPLIER;
        hash ^= hash >> 32;
    }
    for (; at < count; ++at) {
        hash = (hash ^ bytes[at]) * MULTIPLIER;
    }
    return hash ^ hash >> 29;
}

}  // namespace

std::uint64_t FluxTrack::hashOf(const DataRead& read) const {
    if (!read.hashed) {
        const std::uint8_t* bytes = read.kept ? arena_ + read.offset : scratch_;
        read.hash = hashOfBytes(bytes, std::min<int>(read.got, read.length - 2));
        read.hashed = true;
    }
    return read.hash;
}

// The few reads of a dump of a few revolutions take a fraction of the room: alike ones are
// looked for only once half of it is taken.
void FluxTrack::keepBytes(DataRead& read) {
    if (!read.kept) {
        hashOf(read);
        return;
    }
    if (arenaUsed_ > ARENA / 2) {
        const std::uint8_t* bytes = arena_ + read.offset;
        for (int i = 0; i < readCount_; ++i) {
            const DataRead& other = reads_[i];
            if (&other != &read && other.kept && other.got == read.got &&
                hashOf(other) == hashOf(read) &&
                std::memcmp(arena_ + other.offset, bytes, read.got) == 0) {
                read.offset = other.offset;
                return;
            }
        }
    }
    arenaUsed_ += read.length;
}

void FluxTrack::dropRead(DataRead& read) {
    if (readCount_ > 0 && &read == &reads_[readCount_ - 1]) {
        --readCount_;
    }
}

bool FluxTrack::nextDistinctId(int& from, SectorId& id) {
    if (listedCount_ < 0) {
        listIds();
    }
    if (from < 0 || from >= listedCount_) {
        from = listedCount_;
        return false;
    }
    const IdMark& mark = ids_[listed_[from++]];
    id = {mark.id[0], mark.id[1], mark.id[2], mark.id[3]};
    return true;
}

// A sector read only in a later revolution still lies among the others, by its place.
void FluxTrack::listIds() {
    const IdMark* ids = ids_;
    const auto keyAt = [ids](int mark) { return keyOf(ids[mark]); };
    int count = 0;
    for (int i = 0; i < idCount_; ++i) {
        if (ids_[i].crcOk && !ids_[i].repeated) {
            listed_[count++] = i;
        }
    }
    std::sort(listed_, listed_ + count, [&keyAt](int a, int b) {
        return keyAt(a) != keyAt(b) ? keyAt(a) < keyAt(b) : a < b;
    });
    int distinct = 0;
    for (int i = 0; i < count; ++i) {
        if (distinct == 0 || keyAt(listed_[distinct - 1]) != keyAt(listed_[i])) {
            listed_[distinct++] = listed_[i];
        }
    }
    std::sort(listed_, listed_ + distinct, [ids](int a, int b) {
        return ids[a].fromIndex != ids[b].fromIndex ? ids[a].fromIndex < ids[b].fromIndex : a < b;
    });
    listedCount_ = distinct;
}

bool FluxTrack::leftInDoubt(int wholeRevolutions) {
    constexpr std::uint64_t WITHIN_CELLS = std::uint64_t{32} * 16;
    for (int j = 0; j < readCount_; ++j) {
        if (!reads_[j].crcOk && !reads_[j].ignored) {
            return true;
        }
    }
    bool soundId = false;
    int sound = 0;
    for (int i = 0; i < idCount_; ++i) {
        const IdMark& id = ids_[i];
        if (id.repeated) {
            continue;
        }
        if (id.crcOk) {
            soundId = true;
            bool read = id.id[3] > FLUX_LARGEST_SIZE_CODE;
            for (int j = 0; j < readCount_ && !read; ++j) {
                read = reads_[j].idIndex == i;
            }
            if (!read) {
                return true;
            }
            if (id.revolution >= 1 && id.revolution <= wholeRevolutions) {
                byRevolution_[sound++] = keyOf(id) << 16 | id.revolution;
            }
            continue;
        }
        bool soundThere = false;
        for (int j = 0; j < idCount_ && !soundThere; ++j) {
            const IdMark& other = ids_[j];
            const std::uint64_t apart = other.fromIndex > id.fromIndex
                                            ? other.fromIndex - id.fromIndex
                                            : id.fromIndex - other.fromIndex;
            soundThere = other.crcOk && !other.repeated && apart <= WITHIN_CELLS;
        }
        if (!soundThere) {
            return true;
        }
    }
    // A sector whose ID one revolution between two indexes holds and another does not.
    std::sort(byRevolution_, byRevolution_ + sound);
    for (int first = 0; first < sound;) {
        int revolutions = 0;
        int next = first;
        for (; next < sound && byRevolution_[next] >> 16 == byRevolution_[first] >> 16; ++next) {
            revolutions += next == first || byRevolution_[next] != byRevolution_[next - 1] ? 1 : 0;
        }
        if (revolutions < wholeRevolutions) {
            return true;
        }
        first = next;
    }
    return !soundId;
}

SectorVerdict FluxTrack::verdict(const WantedId& wanted) {
    SectorVerdict result{FluxVerdict::Flawed, StopCause::None, 0, 0, 0, 0, 0, 0, 0, nullptr, false};
    const DataRead** found = found_;
    int count = 0;
    for (int i = 0; i < readCount_; ++i) {
        if (reads_[i].ignored) {
            continue;
        }
        ++result.trackReads;
        result.trackGoodReads += reads_[i].crcOk ? 1 : 0;
        if (wanted.is(reads_[i].id)) {
            found[count++] = &reads_[i];
        }
    }
    // Earliest first, the order ties are broken in; the few reads of a sector are sorted in
    // place, as they come mostly in order.
    const IdMark* ids = ids_;
    const auto readFirst = [ids](const DataRead* a, const DataRead* b) {
        return a->revolution != b->revolution
                   ? a->revolution < b->revolution
                   : ids[a->idIndex].fromIndex < ids[b->idIndex].fromIndex;
    };
    for (int i = 1; i < count; ++i) {
        const DataRead* read = found[i];
        int at = i;
        for (; at > 0 && readFirst(read, found[at - 1]); --at) {
            found[at] = found[at - 1];
        }
        found[at] = read;
    }
    if (count == 0) {
        bool goodId = false;
        bool badId = false;
        for (int i = 0; i < idCount_; ++i) {
            if (!ids_[i].repeated && wanted.is(ids_[i].id)) {
                (ids_[i].crcOk ? goodId : badId) = true;
            }
        }
        result.verdict = FluxVerdict::None;
        if (cause_ != StopCause::None) {
            result.missing = cause_;
            result.missingValue = causeValue_;
        } else if (fileFault_ != StopCause::None) {
            // The flux the file did not give may have held it.
            result.missing = fileFault_;
            result.missingValue = fileFaultValue_;
        } else if (streamError_ != 0 && !goodId) {
            result.missing = StopCause::FluxStreamError;
            result.missingValue = streamError_;
        } else if (!sawSync_) {
            result.missing = StopCause::NoMfm;
        } else if (goodId) {
            result.missing = wanted.n > FLUX_LARGEST_SIZE_CODE ? StopCause::SizeCodeTooLarge
                                                               : StopCause::NoDataField;
        } else {
            result.missing = badId ? StopCause::BadIdCrc : StopCause::NoSuchSector;
        }
        return result;
    }
    const int length = found[0]->length;
    result.reads = count;
    result.size = length - 2;
    // Good reads grouped by equal bytes, whatever their mark, each group by its earliest read,
    // whose bytes are the group's where it has any kept: the group most give, of a tie the
    // earliest.
    int* leaders = leaders_;
    int* groupSizes = groupSizes_;
    int leaderCount = 0;
    const auto size = static_cast<std::size_t>(length - 2);
    for (int i = 0; i < count; ++i) {
        const DataRead& read = *found[i];
        if (!read.crcOk) {
            continue;
        }
        ++result.goodReads;
        int group = 0;
        for (; group < leaderCount; ++group) {
            const DataRead& leader = *found[leaders[group]];
            const bool alike =
                leader.kept && read.kept
                    ? std::memcmp(arena_ + leader.offset, arena_ + read.offset, size) == 0
                    : hashOf(leader) == hashOf(read);
            if (alike) {
                break;
            }
        }
        if (group == leaderCount) {
            leaders[leaderCount] = i;
            groupSizes[leaderCount++] = 0;
        } else if (!found[leaders[group]]->kept && read.kept) {
            leaders[group] = i;
        }
        ++groupSizes[group];
    }
    // Of the groups whose bytes are kept, the one most give: where another gives more, or reads
    // were left out, the reads are not all alike.
    int bestFirst = -1;
    int bestSize = 0;
    for (int group = 0; group < leaderCount; ++group) {
        if (groupSizes[group] > bestSize && found[leaders[group]]->kept) {
            bestFirst = leaders[group];
            bestSize = groupSizes[group];
        }
    }
    if (bestFirst >= 0) {
        const bool alike = bestSize == result.goodReads && !readsLeftOut_;
        result.verdict = alike ? FluxVerdict::Clean : FluxVerdict::Conflict;
        result.takenReads = bestSize;
        result.bytes = arena_ + found[bestFirst]->offset;
        result.deleted = found[bestFirst]->mark == DELETED_DATA_MARK;
        if (result.verdict != FluxVerdict::Clean) {
            return result;
        }
        // Reads that are not the good ones are evidence against them: a bad read passes its
        // CRC once in 65,536.
        if (bestSize < count && contradicted(found, count, bestFirst, length)) {
            takeWhatMostGive(found, count, length);
            result.verdict = FluxVerdict::Contradicted;
            result.bytes = taken_;
            return result;
        }
        if (bestSize == 1 && 8 * result.trackGoodReads < result.trackReads &&
            !confirmed(found, count, bestFirst, length)) {
            // Where so few reads pass, one good read that no other read bears out byte by byte
            // is as likely chance as the disk. Its ID's reads without a data field are reads of
            // it too.
            int idReads = 0;
            for (int i = 0; i < idCount_; ++i) {
                idReads += !ids_[i].repeated && ids_[i].crcOk && wanted.is(ids_[i].id) ? 1 : 0;
            }
            result.verdict = FluxVerdict::TooFewToTell;
            result.reads = std::max(count, idReads);
        }
        return result;
    }
    bool majority = takeWhatMostGive(found, count, length) && count >= 3 && !readsLeftOut_;
    if (majority) {
        std::uint16_t crc = mfm::crcOf(CRC_AFTER_SYNC, found[0]->mark);
        for (int at = 0; at < length; ++at) {
            crc = mfm::crcOf(crc, taken_[at]);
        }
        majority = crc == 0;
    }
    result.verdict = majority ? FluxVerdict::CleanByMajority : FluxVerdict::Flawed;
    if (result.goodReads > 0) {
        // Good reads, none of whose bytes there was room for: their bytes are not these.
        result.verdict = FluxVerdict::Conflict;
    }
    result.bytes = taken_;
    result.deleted = found[0]->mark == DELETED_DATA_MARK;
    return result;
}

bool FluxTrack::takeWhatMostGive(const DataRead* const* found, int count, int length) {
    // The values are tallied, so that many reads cost no more than their bytes.
    bool majority = true;
    int tally[256] = {};
    for (int at = 0; at < length; ++at) {
        const auto offset = static_cast<std::uint32_t>(at);
        for (int i = 0; i < count; ++i) {
            if (found[i]->kept && found[i]->got > at) {
                ++tally[arena_[found[i]->offset + offset]];
            }
        }
        int bestCount = 0;
        std::uint8_t best = 0;
        for (int i = 0; i < count; ++i) {
            if (found[i]->kept && found[i]->got > at) {
                const std::uint8_t value = arena_[found[i]->offset + offset];
                if (tally[value] > bestCount) {
                    bestCount = tally[value];
                    best = value;
                }
                tally[value] = 0;
            }
        }
        majority = majority && 2 * bestCount > count;
        taken_[at] = best;
    }
    return majority;
}

bool FluxTrack::confirmed(const DataRead* const* found, int count, int good, int length) const {
    const std::uint8_t* bytes = arena_ + found[good]->offset;
    for (int at = 0; at < length; ++at) {
        const auto offset = static_cast<std::uint32_t>(at);
        bool given = false;
        for (int i = 0; i < count && !given; ++i) {
            given = i != good && found[i]->kept && found[i]->got > at &&
                    arena_[found[i]->offset + offset] == bytes[at];
        }
        if (!given) {
            return false;
        }
    }
    return true;
}

bool FluxTrack::contradicted(const DataRead* const* found, int count, int good, int length) {
    const std::uint8_t* bytes = arena_ + found[good]->offset;
    int tally[256] = {};
    bool changed = false;
    for (int at = 0; at < length; ++at) {
        const auto offset = static_cast<std::uint32_t>(at);
        for (int i = 0; i < count; ++i) {
            if (i != good && found[i]->kept && found[i]->got > at) {
                ++tally[arena_[found[i]->offset + offset]];
            }
        }
        int bestCount = 1;  // two reads at least
        std::uint8_t best = bytes[at];
        for (int i = 0; i < count; ++i) {
            if (i != good && found[i]->kept && found[i]->got > at) {
                const std::uint8_t value = arena_[found[i]->offset + offset];
                if (value != bytes[at] && tally[value] > bestCount) {
                    bestCount = tally[value];
                    best = value;
                }
                tally[value] = 0;
            }
        }
        changed = changed || best != bytes[at];
        other_[at] = best;
    }
    if (!changed) {
        return false;
    }
    std::uint16_t crc = mfm::crcOf(CRC_AFTER_SYNC, found[good]->mark);
    for (int at = 0; at < length; ++at) {
        crc = mfm::crcOf(crc, other_[at]);
    }
    return crc == 0;
}

void MfmDecoder::start(FluxTrack& track, int pass) {
    track_ = &track;
    pass_ = pass;
    byInterval_ = pass == 0;
    givenUp_ = false;
    // What a later pass reads replaces all the first read: it is the better reading of the
    // same flux.
    track.clear();
    if (pass == 0) {
        nominal_ = 0;
    }
    boundaryCount_ = 0;
    repeatFrom_ = -1;
    holding_ = pass == WHOLE_PASS;
    heldCount_ = 0;
    heldBoundary_ = 0;
    cellsGiven_ = false;
    // The clock finds the cell closer from its own first intervals; the pass over the whole flux
    // from all of it.
    calibrated_ = pass == WHOLE_PASS && nominal_ > 0;
    inverse_ = nominal_ > 0 ? 1 / nominal_ : 0;
    phase_ = 0;
    drift_ = 0;
    preludeCount_ = 0;
    shift_ = 0;
    cellCount_ = 0;
    pending_ = 0;
    state_ = State::Hunt;
    lastId_ = -1;
    read_ = nullptr;
}

void MfmDecoder::index() {
    if (boundaryCount_ < static_cast<int>(sizeof boundaries_ / sizeof boundaries_[0])) {
        boundaries_[boundaryCount_++] = holding_      ? static_cast<std::uint64_t>(heldCount_)
                                        : calibrated_ ? cellCount_ + pending_
                                                      : static_cast<std::uint64_t>(preludeCount_);
    }
}

void MfmDecoder::repeatFromHere() {
    index();
    repeatFrom_ = boundaryCount_;
}

void MfmDecoder::flux(const std::uint32_t* ticks, int count) {
    Intervals intervals{ticks, ticks + count};
    clock(intervals);
}

namespace {

constexpr double FITS_WITHIN = 0.25;
// Over the whole track, an interval fits wherever it is nearer one count of cells than the next,
// but for a tie: 3 cells are 4.5 of two thirds of the cell.
constexpr double FITS_ANYWHERE = 0.45;

// The cell is the one that puts most of `count` intervals within `within` of a cell of 2, 3 or
// 4 cells, of as many the closest; `sorted` is theirs too, and is reordered.
double cellOfIntervals(const double* values, std::uint32_t* sorted, int count, double within) {
    constexpr double ROUNDING = MfmDecoder::ROUNDING;
    double shortest = 1.0;
    if (count > 0) {
        const int quarter = count / 4;
        std::nth_element(sorted, sorted + quarter, sorted + count);
        shortest = std::max(static_cast<double>(sorted[quarter]), 1.0);
    }
    // The three cells are weighed in one pass, each interval once, each sum in the same order.
    constexpr int CANDIDATES = 3;
    double cells[CANDIDATES];
    int fitting[CANDIDATES] = {};
    double residue[CANDIDATES] = {};
    for (int c = 0; c < CANDIDATES; ++c) {
        cells[c] = shortest / (2.0 + c);
    }
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < CANDIDATES; ++c) {
            const double length = values[i] / cells[c];
            const double whole = length + ROUNDING - ROUNDING;
            const double off = length > whole ? length - whole : whole - length;
            if (whole >= 2 && whole <= 4 && off <= within) {
                ++fitting[c];
                residue[c] += off;
            }
        }
    }
    double best = shortest / 2;
    int bestFitting = -1;
    double bestResidue = 0;
    for (int c = 0; c < CANDIDATES; ++c) {
        if (fitting[c] > bestFitting || (fitting[c] == bestFitting && residue[c] < bestResidue)) {
            best = cells[c];
            bestFitting = fitting[c];
            bestResidue = residue[c];
        }
    }
    for (int round = 0; round < 2; ++round) {
        double sumTimesCells = 0;
        double sumCellsSquared = 0;
        for (int i = 0; i < count; ++i) {
            const double whole = values[i] / best + ROUNDING - ROUNDING;
            if (whole >= 2 && whole <= 4) {
                sumTimesCells += values[i] * whole;
                sumCellsSquared += whole * whole;
            }
        }
        if (sumCellsSquared > 0) {
            best = sumTimesCells / sumCellsSquared;
        }
    }
    return best;
}

// A clock that holds through jitter needs the cell closer than each interval's own cells tell
// it, which err where the jitter of their two transitions adds up: the line through every
// transition's time against its cell, as a quick clock places them, does not.
double cellThroughTransitions(const double* values, int count, double cell) {
    constexpr double ROUNDING = MfmDecoder::ROUNDING;
    constexpr double GAIN = 0.05;
    for (int round = 0; round < 2 && count > 1; ++round) {
        double phase = 0;
        double cellsSoFar = 0;
        double ticksSoFar = 0;
        double sumCells = 0;
        double sumTicks = 0;
        double sumCellsSquared = 0;
        double sumCellsTimesTicks = 0;
        for (int i = 0; i < count; ++i) {
            const double at = phase + values[i] / cell;
            const double whole = at + ROUNDING - ROUNDING;
            phase = (at - whole) * (1 - GAIN);
            cellsSoFar += whole;
            ticksSoFar += values[i];
            sumCells += cellsSoFar;
            sumTicks += ticksSoFar;
            sumCellsSquared += cellsSoFar * cellsSoFar;
            sumCellsTimesTicks += cellsSoFar * ticksSoFar;
        }
        const double spread = count * sumCellsSquared - sumCells * sumCells;
        if (spread <= 0) {
            break;
        }
        const double line = (count * sumCellsTimesTicks - sumCells * sumTicks) / spread;
        if (line > cell * 0.9 && line < cell * 1.1) {
            cell = line;
        }
    }
    return cell;
}

}  // namespace

// The cell is the one that puts most intervals within a quarter of a cell of 2, 3 or 4 cells,
// of as many the closest: the shortest common interval is 2 cells, 3 or 4 of them. A stretch of
// gap, of intervals of 2 and 3 cells alone, fits 3 and 4 cells of two thirds of the cell too, but
// not as close. Then the period that fits them best.
void MfmDecoder::calibrate() {
    const int count = preludeCount_;
    calibrated_ = true;
    // The intervals as doubles once, and the shortest common one, the quarter of them past it.
    double values[PRELUDE];
    std::uint32_t sorted[PRELUDE];
    for (int i = 0; i < count; ++i) {
        values[i] = prelude_[i];
        sorted[i] = prelude_[i];
    }
    double best = cellOfIntervals(values, sorted, count, FITS_WITHIN);
    if (!byInterval_) {
        best = cellThroughTransitions(values, count, best);
    }
    nominal_ = best;
    inverse_ = 1 / best;
    if (byInterval_) {
        makeTable();
    }
    // The intervals held go through the clock now, each boundary among them placed in cells.
    const int held = preludeCount_;
    preludeCount_ = 0;
    int from = 0;
    for (int b = 0; b < boundaryCount_; ++b) {
        const int to = static_cast<int>(boundaries_[b]);
        flux(prelude_ + from, to - from);
        boundaries_[b] = cellCount_ + pending_;
        from = to;
    }
    flux(prelude_ + from, held - from);
}

namespace {

// How far a clock that has just started, or has just lost the flux, may have placed transitions,
// as a mean square: a quarter of a cell, so that the other side's word outweighs it. How much of
// each transition's distance the mean takes in: about the last 32.
constexpr double START_SPREAD = 0.0625;
constexpr double SPREAD_FOLLOWS = 1.0 / 32;
// No side's word weighs more than that of a clock that placed every transition this close.
constexpr double LEAST_SPREAD = 1.0 / 1024;
// Another clock's cells are taken for a stretch only where it placed the stretch's transitions
// closer than this share of the steady clock's distance.
constexpr double CLEARLY_CLOSER = 0.7;
// A pattern that moves transitions less than this share of a cell is not told from jitter.
constexpr double SHIFT_TOLD = 0.02;

double roundedOf(double value) {
    return value + MfmDecoder::ROUNDING - MfmDecoder::ROUNDING;
}

int patternOf(std::uint16_t cells) {
    return cells >= 2 && cells <= 4 ? cells - 2 : -1;
}

// A clock over held flux, either way: the cell's inverse, which follows the flux within 10 % of
// the cell found, where the last transition lay from its boundary, and how close it has been
// placing transitions.
struct HeldClock {
    HeldClock(double cell, const ClockSetting& setting)
        : inverse(1 / cell),
          slowest(1 / (cell * 1.1)),
          fastest(1 / (cell * 0.9)),
          keep(1 - setting.phaseGain),
          follow(setting.periodGain / cell) {}

    // The flux broke off: the clock starts afresh.
    void restart() {
        phase = 0;
        drift = 0;
        spread = START_SPREAD;
    }
    // Places the transition `ticks` after the last: its whole cells, and its distance from their
    // boundary in `error`.
    double place(double ticks, double& error) {
        const double at = phase + ticks * inverse;
        const double whole = roundedOf(at);
        error = at - whole;
        spread += SPREAD_FOLLOWS * (error * error - spread);
        phase = error * keep;
        drift += error;
        pending += whole;
        if (pending >= 16) {
            inverse -= drift * follow;
            inverse = inverse > slowest ? inverse : slowest;
            inverse = inverse < fastest ? inverse : fastest;
            drift = 0;
            pending = 0;
        }
        return whole;
    }

    double inverse;
    const double slowest;
    const double fastest;
    const double keep;
    const double follow;
    double phase = 0;
    double drift = 0;
    double spread = START_SPREAD;
    double pending = 0;  // cells since the period last followed
};

}  // namespace

// Where the cells before and after transition `i` make a pattern of 2 to 4 cells each, how far
// it moves the transition, in cells.
double MfmDecoder::shiftAt(const HeldFlux& held, int count, int i) const {
    if (i <= 0 || i + 1 >= count) {
        return 0;
    }
    const int before = patternOf(held.cells[i]);
    const int after = patternOf(held.cells[i + 1]);
    return before >= 0 && after >= 0 ? peakShift_[before][after] : 0;
}

// A clock from the start, as the second pass clocks, at `setting`: where it places each
// transition, and its cells. With `Shifted`, each transition is first moved back by
// the shift its pattern, as the cells before give it, was learnt to make.
template <bool Shifted>
void MfmDecoder::clockAhead(HeldFlux& held, int count, const ClockSetting& setting) {
    HeldClock clock(nominal_, setting);
    double shiftBefore = 0;
    for (int i = 0; i < count; ++i) {
        double ticks = held.ticks[i];
        if (ticks <= 0) {
            clock.restart();
            held.ahead[i] = 0;
            held.spread[i] = START_SPREAD;
            held.aheadCells[i] = 0;
            shiftBefore = 0;
            continue;
        }
        if (Shifted) {
            const double shift = shiftAt(held, count, i);
            ticks -= (shift - shiftBefore) * nominal_;
            shiftBefore = shift;
        }
        held.spread[i] = static_cast<float>(clock.spread);
        double error = 0;
        const double whole = clock.place(ticks, error);
        held.ahead[i] = static_cast<float>(error);
        // An interval that a learnt shift takes below nothing is of no cells.
        held.aheadCells[i] =
            static_cast<std::uint16_t>(whole < 0 ? 0 : (whole < 65535 ? whole : 65535));
    }
}

// The clock from the end back, at the same setting; each transition is placed where the two
// clocks place it, each weighed by how close it has been placing transitions of late, and each
// interval gets the cells between the two places. A transition's place is kept in `ahead`.
template <bool Shifted>
void MfmDecoder::clockBack(HeldFlux& held, int count, const ClockSetting& setting) {
    HeldClock clock(nominal_, setting);
    const double keep = 1 - setting.phaseGain;
    double placeAfter = 0;  // of the transition after this one
    double shiftAfter = 0;
    for (int i = count - 1; i >= 0; --i) {
        const double ahead = held.ahead[i];
        double place = ahead;
        double shift = 0;
        if (Shifted) {
            shift = shiftAt(held, count, i);
        }
        if (i + 1 < count && held.ticks[i + 1] > 0 && held.ticks[i] > 0) {
            double ticks = held.ticks[i + 1];
            if (Shifted) {
                ticks -= (shiftAfter - shift) * nominal_;
            }
            const double fromEnd = 1 / (clock.spread + LEAST_SPREAD);
            double error = 0;
            clock.place(ticks, error);
            // Earlier going back is later going ahead.
            double back = -error;
            back += back - ahead > 0.5 ? -1 : (back - ahead < -0.5 ? 1 : 0);
            const double fromStart = 1 / (held.spread[i] + LEAST_SPREAD);
            place = (ahead * fromStart + back * fromEnd) / (fromStart + fromEnd);
            // No transition lies half a cell or more from its boundary.
            place -= roundedOf(place);
            // The interval after: the cells the clock from the start gave it, moved by how far
            // each end lies from where that clock placed it.
            const double moved = (held.ahead[i + 1] - placeAfter) - (ahead * keep - place);
            const double cells = held.aheadCells[i + 1] + roundedOf(moved);
            held.cells[i + 1] =
                static_cast<std::uint16_t>(cells < 0 ? 0 : (cells > 65535 ? 65535 : cells));
            held.ahead[i + 1] = static_cast<float>(placeAfter);
        } else {
            clock.restart();
            if (i + 1 < count) {
                held.cells[i + 1] = held.aheadCells[i + 1];
                held.ahead[i + 1] = static_cast<float>(placeAfter);
            }
        }
        placeAfter = place;
        shiftAfter = shift;
    }
    if (count > 0) {
        held.cells[0] = held.aheadCells[0];
        held.ahead[0] = static_cast<float>(placeAfter);
    }
}

// The drive's speed over the track, from the cells the clocks gave: each stretch of intervals'
// ticks over their cells, between the middles of two stretches as the line between them. Every
// interval is scaled to the cell found, so that the clocks after need not follow the speed.
void MfmDecoder::takeOutTheSpeed(HeldFlux& held, int count) {
    constexpr int STRETCH = 1024;
    constexpr int MOST_STRETCHES = HeldFlux::MOST / STRETCH;
    double cellOf[MOST_STRETCHES];
    const int stretches = (count + STRETCH - 1) / STRETCH;
    for (int stretch = 0; stretch < stretches; ++stretch) {
        double ticks = 0;
        double cells = 0;
        const int end = std::min(count, (stretch + 1) * STRETCH);
        for (int i = stretch * STRETCH; i < end; ++i) {
            if (held.ticks[i] > 0) {
                ticks += held.ticks[i];
                cells += held.cells[i];
            }
        }
        const double cell = cells > 0 ? ticks / cells : nominal_;
        cellOf[stretch] = std::min(std::max(cell, nominal_ * 0.9), nominal_ * 1.1);
    }
    for (int i = 0; i < count; ++i) {
        const double at = (i + 0.5) / STRETCH - 0.5;
        const int stretch = at < 0 ? 0 : static_cast<int>(at);
        const double share = at < 0 ? 0 : at - stretch;
        const double cell = stretch + 1 < stretches
                                ? cellOf[stretch] * (1 - share) + cellOf[stretch + 1] * share
                                : cellOf[stretches - 1];
        held.ticks[i] = static_cast<float>(held.ticks[i] * (nominal_ / cell));
    }
}

// Of each stretch, how far both clocks placed its transitions from their boundaries: the sum of
// the squares, in cells.
void MfmDecoder::distances(const HeldFlux& held, int count, double* of) {
    for (int stretch = 0; stretch * HeldFlux::STRETCH < count; ++stretch) {
        const int from = stretch * HeldFlux::STRETCH;
        const int to = std::min(count, from + HeldFlux::STRETCH);
        double sum = 0;
        for (int i = from; i < to; ++i) {
            const double place = held.ahead[i];
            sum += place * place;
        }
        of[stretch] = sum;
    }
}

bool MfmDecoder::learnPeakShift(HeldFlux& held, int count) {
    double sums[3][3] = {};
    int counts[3][3] = {};
    for (int i = 1; i + 1 < count; ++i) {
        const int before = patternOf(held.cells[i]);
        const int after = patternOf(held.cells[i + 1]);
        if (before >= 0 && after >= 0) {
            sums[before][after] += held.ahead[i];
            ++counts[before][after];
        }
    }
    bool told = false;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            const double mean = counts[a][b] > 0 ? sums[a][b] / counts[a][b] : 0;
            peakShift_[a][b] += mean;
            told = told || mean > SHIFT_TOLD || mean < -SHIFT_TOLD;
        }
    }
    return told;
}

// Three clocks, each from both sides: a quick one, which follows a sector written at another
// speed; one that follows the drive's speed; and, that speed taken out, a steady one, which
// holds through jitter and takes out what peak shift it learns. Of each stretch, the cells of the
// clock that places its transitions closest to their boundaries are taken.
void MfmDecoder::clockAll(HeldFlux& held, int count) {
    if (count <= 0) {
        return;
    }
    for (auto& row : peakShift_) {
        for (double& shift : row) {
            shift = 0;
        }
    }
    constexpr int STRETCHES = HeldFlux::MOST / HeldFlux::STRETCH;
    double distance[3][STRETCHES];
    clockAhead<false>(held, count, QUICK);
    clockBack<false>(held, count, QUICK);
    distances(held, count, distance[0]);
    std::copy(held.cells, held.cells + count, held.quickCells);
    clockAhead<false>(held, count, FOLLOWING);
    clockBack<false>(held, count, FOLLOWING);
    distances(held, count, distance[1]);
    std::copy(held.cells, held.cells + count, held.followingCells);
    takeOutTheSpeed(held, count);
    clockAhead<false>(held, count, STEADY);
    clockBack<false>(held, count, STEADY);
    for (int round = 0; round < 2 && learnPeakShift(held, count); ++round) {
        clockAhead<true>(held, count, STEADY);
        clockBack<true>(held, count, STEADY);
    }
    distances(held, count, distance[2]);
    for (int stretch = 0; stretch * HeldFlux::STRETCH < count; ++stretch) {
        const int from = stretch * HeldFlux::STRETCH;
        const int to = std::min(count, from + HeldFlux::STRETCH);
        // The steady clock's, unless another's is clearly closer: where one has lost the flux,
        // its transitions lie anywhere in their cells, several times as far.
        const double steady = distance[2][stretch] * CLEARLY_CLOSER;
        const std::uint16_t* cells = nullptr;
        if (distance[0][stretch] < steady && distance[0][stretch] < distance[1][stretch]) {
            cells = held.quickCells;
        } else if (distance[1][stretch] < steady) {
            cells = held.followingCells;
        }
        if (cells != nullptr) {
            std::copy(cells + from, cells + to, held.cells + from);
        }
    }
}

void MfmDecoder::clockHeld() {
    HeldFlux& held = heldFlux();
    const int count = heldCount_;
    heldCount_ = 0;
    // What is held goes through the fields as cells now.
    const bool holding = holding_;
    holding_ = false;
    // The cell again, from intervals all over the track: where transitions are shifted, the
    // start may not tell it, and an interval counts wherever its cells are 2 to 4.
    {
        constexpr int SAMPLES = 4096;
        double values[SAMPLES];
        std::uint32_t sorted[SAMPLES];
        const int step = std::max(1, count / SAMPLES);
        int taken = 0;
        for (int i = 0; i < count && taken < SAMPLES; i += step) {
            if (held.ticks[i] > 0) {
                values[taken] = held.ticks[i];
                sorted[taken++] = static_cast<std::uint32_t>(held.ticks[i]);
            }
        }
        if (taken > 0) {
            nominal_ = cellOfIntervals(values, sorted, taken, FITS_ANYWHERE);
        }
    }
    // Without a cell, nothing held is an interval: only the marks go through.
    if (nominal_ > 0) {
        clockAll(held, count);
    }
    int b = heldBoundary_;
    for (int i = 0; i < count; ++i) {
        for (; b < boundaryCount_ && boundaries_[b] == static_cast<std::uint64_t>(i); ++b) {
            boundaries_[b] = cellCount_ + pending_;
        }
        if (held.ticks[i] > 0) {
            addCells(held.cells[i]);
        } else if (held.ticks[i] == 0) {
            breakOff();
        } else {
            endsCutShort(cutShort_);
        }
    }
    for (; b < boundaryCount_; ++b) {
        boundaries_[b] = cellCount_ + pending_;
    }
    heldBoundary_ = b;
    holding_ = holding;
}

// Past 63 cells, or of no cells, the loop looks again; so, past 0xFFFF ticks. Each count of cells
// fills the ticks up to the first that rounds to more, looked for near half a cell past it; of the
// words the last cell filled, only those past where this one's end are cleared.
void MfmDecoder::makeTable() {
    if (!tableMade_) {
        std::memset(cellsOfWord_, ANOTHER_LOOK, sizeof cellsOfWord_);
        tableMade_ = true;
        tableEnd_ = 1;
    }
    constexpr std::uint32_t MOST_TICKS = 0xFFFF;
    std::uint32_t ticks = 1;
    for (std::uint32_t cells = 0; cells <= LONGEST_SHIFT && ticks <= MOST_TICKS; ++cells) {
        const double near = (cells + 0.5) * nominal_ - 2;
        std::uint32_t end =
            near > ticks ? static_cast<std::uint32_t>(std::min(near, 65536.0)) : ticks;
        while (end <= MOST_TICKS && cellsOfTicks(static_cast<std::int32_t>(end)) <= cells) {
            ++end;
        }
        for (; ticks < end; ++ticks) {
            cellsOfWord_[mfm::wordOf(ticks)] = static_cast<std::uint8_t>(cells);
        }
    }
    for (std::uint32_t past = ticks; past < tableEnd_; ++past) {
        cellsOfWord_[mfm::wordOf(past)] = ANOTHER_LOOK;
    }
    tableEnd_ = ticks;
}

std::uint32_t MfmDecoder::cellsOfTicks(std::int32_t ticks) const {
    return static_cast<std::uint32_t>(roundedOf(ticks * inverse_));
}

// Cells given as they are need no cell found: revolutions are counted in them from the first.
void MfmDecoder::noTransitionFor(int cells) {
    calibrated_ = true;
    cellsGiven_ = true;
    shift_ <<= std::min<std::uint32_t>(static_cast<std::uint32_t>(cells), LONGEST_SHIFT);
    pending_ += static_cast<std::uint64_t>(cells);
    if (state_ != State::Hunt) {
        takeBytes();
    }
}

void MfmDecoder::addCells(int cells) {
    calibrated_ = true;
    shift_ = (static_cast<std::uint32_t>(cells) > LONGEST_SHIFT ? 0 : shift_ << cells) | 1;
    pending_ += static_cast<std::uint64_t>(cells);
    if ((shift_ & SYNC_MASK) == SYNC) {
        synced();
    } else if (state_ != State::Hunt) {
        takeBytes();
    }
}

// A field's first byte starts right after its sync; a sync in a field cuts the field off.
void MfmDecoder::synced() {
    if (state_ == State::Data) {
        endField();
    }
    cellCount_ += pending_;
    pending_ = 0;
    state_ = State::Mark;
    crc_ = CRC_AFTER_SYNC;
    syncEndCell_ = cellCount_;
    track_->sawSync_ = true;
}

// The whole bytes of the field the cells hold so far; past 64 cells, none holds a transition.
void MfmDecoder::takeBytes() {
    while (pending_ >= 16 && state_ != State::Hunt) {
        pending_ -= 16;
        cellCount_ += 16;
        takeByte(mfm::byteOf(pending_ < 64 ? static_cast<std::uint32_t>(shift_ >> pending_) : 0));
    }
    if (state_ == State::Hunt) {
        cellCount_ += pending_;
        pending_ = 0;
    }
}

void MfmDecoder::takeByte(std::uint8_t byte) {
    crc_ = mfm::crcOf(crc_, byte);
    switch (state_) {
        case State::Hunt:
            return;
        case State::Mark:
            if (byte == ID_MARK) {
                state_ = State::Id;
                fieldAt_ = 0;
                return;
            }
            if (byte != DATA_MARK && byte != DELETED_DATA_MARK) {
                // A mark of neither kind ends the last ID's claim on a data field.
                lastId_ = -1;
                state_ = State::Hunt;
                return;
            }
            {
                // Only a data field close after a sound ID is a read of that sector.
                const FluxTrack::IdMark* id = lastId_ >= 0 ? &track_->ids_[lastId_] : nullptr;
                const std::uint64_t firstA1 = syncEndCell_ - SYNC_CELLS;
                if (id == nullptr || !id->crcOk || id->id[3] > FLUX_LARGEST_SIZE_CODE ||
                    firstA1 < id->endCell || firstA1 - id->endCell > DATA_WITHIN_CELLS) {
                    state_ = State::Hunt;
                    return;
                }
                read_ = track_->addRead((128 << id->id[3]) + 2);
                if (read_ == nullptr) {
                    state_ = State::Hunt;
                    return;
                }
                std::memcpy(read_->id, id->id, 4);
                read_->mark = byte;
                read_->crcOk = false;
                read_->revolution = 0;
                read_->idIndex = lastId_;
                readBytes_ = track_->bytesOf(*read_);
                fieldAt_ = 0;
                state_ = State::Data;
            }
            return;
        case State::Id:
            idBytes_[fieldAt_++] = byte;
            if (fieldAt_ == ID_FIELD) {
                lastId_ = -1;
                if (FluxTrack::IdMark* id = track_->addId()) {
                    std::memcpy(id->id, idBytes_, 4);
                    id->crcOk = crc_ == 0;
                    id->repeated = false;
                    id->revolution = 0;
                    id->atCell = syncEndCell_ - SYNC_CELLS;
                    id->endCell = cellCount_;
                    lastId_ = static_cast<int>(id - track_->ids_);
                }
                state_ = State::Hunt;
            }
            return;
        case State::Data:
            readBytes_[fieldAt_++] = byte;
            if (fieldAt_ == read_->length) {
                endField();
            }
            return;
    }
}

void MfmDecoder::endField() {
    read_->got = static_cast<std::uint16_t>(fieldAt_);
    read_->crcOk = fieldAt_ == read_->length && crc_ == 0;
    track_->keepBytes(*read_);
    state_ = State::Hunt;
    givenUp_ = givenUp_ || (byInterval_ && !read_->crcOk && !cellsGiven_);
}

// Room that is full is clocked, and held anew.
void MfmDecoder::hold(float ticks) {
    if (heldCount_ == HeldFlux::MOST) {
        clockHeld();
    }
    heldFlux().ticks[heldCount_++] = ticks;
}

void MfmDecoder::endsCutShort(StopCause cause) {
    if (holding_) {
        hold(-1);
        cutShort_ = cause;
        return;
    }
    if (inField()) {
        breakOff();
        track_->setFileFault(cause);
    }
}

void MfmDecoder::breakOff() {
    if (holding_) {
        hold(0);
        return;
    }
    if (!calibrated_) {
        calibrate();
    }
    if (state_ == State::Data) {
        track_->dropRead(*read_);
    }
    state_ = State::Hunt;
    lastId_ = -1;
    shift_ = 0;
    cellCount_ += pending_;
    pending_ = 0;
}

// A read belongs to the revolution its ID starts in, and lies where its ID lies from that start.
bool MfmDecoder::finish() {
    if (holding_) {
        clockHeld();
        holding_ = false;
    }
    if (!calibrated_) {
        calibrate();
    }
    if (state_ == State::Data) {
        endField();
    }
    FluxTrack& track = *track_;
    for (int i = 0; i < track.idCount_; ++i) {
        FluxTrack::IdMark& id = track.ids_[i];
        const auto revolution =
            std::upper_bound(boundaries_, boundaries_ + boundaryCount_, id.atCell) - boundaries_;
        id.revolution = static_cast<std::uint16_t>(revolution);
        id.fromIndex = id.atCell - (revolution > 0 ? boundaries_[revolution - 1] : 0);
        id.repeated = repeatFrom_ >= 0 && id.revolution >= repeatFrom_;
    }
    for (int i = 0; i < track.readCount_; ++i) {
        FluxTrack::DataRead& read = track.reads_[i];
        const FluxTrack::IdMark& id = track.ids_[read.idIndex];
        read.revolution = id.revolution;
        read.ignored = read.ignored || id.repeated;
    }
    // No clock of another pass places cells a file gives as they are.
    return !cellsGiven_ && pass_ + 1 < PASSES &&
           (givenUp_ || track.leftInDoubt(boundaryCount_ - 1));
}
