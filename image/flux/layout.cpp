/*
 * Answers requests for sectors from decoded flux, through a shared FluxWork that holds the track
 * decoded last and a memo of earlier ones. Both locate and nextSector look in the memo first and
 * fall back on decoded, which runs the derived layout's feed through the decoder and, while the
 * memo is keeping, has keep store the result. Since one FluxWork serves several layouts, what it
 * holds counts only where its owner pointer is this layout. setWork has to come before sectors are
 * asked for, and forget before reading a file that has changed.
 */
#include "image/flux/layout.h"

#include <cstring>

#include "image/d88_format.h"
#include "image/flat_layout.h"

namespace {

// What a dump that is not flux records of a flawed sector: a data CRC error.
constexpr std::uint8_t FLAWED_STATUS = D88_STATUS_DATA_CRC_ERROR;

}  // namespace

bool FluxLayout::select(ImageFile& /*file*/, std::int64_t /*base*/, ImageHeader& header) {
    oneDiskHeader(header);
    // Only the counts start anew here; decoded and kept tracks stay until forget drops them.
    counts_ = {};
    return true;
}

// Drops only what this layout owns, so another layout's results in the same work survive. It may
// be called before setWork.
void FluxLayout::forget() {
    if (work_ != nullptr && work_->decodedBy == this) {
        work_->decodedTrack = -1;
    }
    if (work_ != nullptr && work_->memo.of == this) {
        work_->memo.clear(nullptr);
    }
}

const FluxMemo::Track* FluxLayout::keptTrack(int track) const {
    const FluxMemo& memo = work_->memo;
    if (memo.of != this) {
        return nullptr;
    }
    for (int t = 0; t < memo.trackCount; ++t) {
        if (memo.tracks[t].track == track) {
            return &memo.tracks[t];
        }
    }
    return nullptr;
}

// nullptr also means a kept track without this ID; locate then asks the decoded track, whose
// verdict can give the cause.
const FluxMemo::Sector* FluxLayout::keptSector(int track, const WantedId& id) const {
    const FluxMemo::Track* kept = work_->memo.trackCount > 0 ? keptTrack(track) : nullptr;
    for (int s = 0; kept != nullptr && s < kept->count; ++s) {
        const FluxMemo::Sector& sector = work_->memo.sectors[kept->first + s];
        if (id.c == sector.id.c && id.h == sector.id.h && id.r == sector.id.r &&
            id.n == sector.id.n) {
            return &sector;
        }
    }
    return nullptr;
}

// All or nothing for a track: a partial entry would make nextSector end early.
void FluxLayout::keep(int track) {
    FluxMemo& memo = work_->memo;
    if (memo.of != this) {
        // The memo has one owner at a time, so taking it over discards the other layout's tracks.
        memo.clear(this);
    }
    if (memo.trackCount == FluxMemo::TRACKS || keptTrack(track) != nullptr) {
        return;
    }
    FluxTrack& decodedTrack = work_->track;
    const int first = memo.sectorCount;
    const int bytesBefore = memo.bytesUsed;
    int from = 0;
    SectorId id{};
    while (decodedTrack.nextDistinctId(from, id)) {
        SectorVerdict verdict = decodedTrack.verdict({id.c, id.h, id.r, id.n});
        const int size = verdict.bytes != nullptr ? verdict.size : 0;
        // With 261,632 of the 262,144 bytes used, 512 are left: a sector of 1024 does not fit, and
        // both counters go back to where this track began.
        if (memo.sectorCount == FluxMemo::SECTORS || size > FluxMemo::BYTES - memo.bytesUsed) {
            memo.sectorCount = first;
            memo.bytesUsed = bytesBefore;
            return;
        }
        if (verdict.bytes != nullptr) {
            std::memcpy(memo.bytes + memo.bytesUsed, verdict.bytes, static_cast<std::size_t>(size));
            // The stored verdict must point at the memo's copy, as the next decode reuses
            // work.track.
            verdict.bytes = memo.bytes + memo.bytesUsed;
            memo.bytesUsed += size;
        }
        memo.sectors[memo.sectorCount++] = {id, verdict};
    }
    // Written last, so a track given up above has no entry. Sectors 18 to 33 give first 18 and
    // count 16.
    memo.tracks[memo.trackCount++] = {track, first, memo.sectorCount - first};
}

// Each pass reads the track again where the one before left it in doubt, and what it reads
// replaces what that one read.
FluxTrack& FluxLayout::decoded(ImageFile& file, int track) {
    FluxWork& work = *work_;
    if (work.decodedBy != this || work.decodedTrack != track) {
        // Noted before feeding, so a track that failed is not read again at each request either.
        work.decodedBy = this;
        work.decodedTrack = track;
        const int first = work.onlyPass >= 0 ? work.onlyPass : 0;
        const int last = work.onlyPass >= 0 ? work.onlyPass : MfmDecoder::PASSES - 1;
        for (int pass = first; pass <= last; ++pass) {
            work.decoder.start(work.track, pass);
            feed(file, track, work.decoder, work.track);
            // Another pass runs only while finish returns true and no cause has been set.
            if (!work.decoder.finish() || work.track.cause() != StopCause::None) {
                break;
            }
        }
        if (work.memo.keeping) {
            keep(track);
        }
    }
    return work.track;
}

SectorPlace FluxLayout::locate(ImageFile& file, int track, const WantedId& id) {
    const FluxMemo::Sector* kept = keptSector(track, id);
    const SectorVerdict verdict =
        kept != nullptr ? kept->verdict : decoded(file, track).verdict(id);
    // Counted before the check for a missing sector, so those are in the total too.
    ++counts_.sectors;
    switch (verdict.verdict) {
        case FluxVerdict::Clean:
            ++counts_.clean;
            break;
        case FluxVerdict::CleanByMajority:
            ++counts_.cleanByMajority;
            break;
        case FluxVerdict::Conflict:
        case FluxVerdict::Contradicted:
        case FluxVerdict::RecordedUnlike:
            ++counts_.conflict;
            break;
        case FluxVerdict::Flawed:
        case FluxVerdict::TooFewToTell:
        case FluxVerdict::RecordedWithError:
            ++counts_.flawed;
            break;
        case FluxVerdict::None:
            ++counts_.unread;
            break;
    }
    if (verdict.missing != StopCause::None) {
        return missingSector(verdict.missing, verdict.missingValue);
    }
    // Every other verdict, a conflict included, is reported as a data CRC error; the exact verdict
    // and its read counts go along in the last member.
    const bool clean =
        verdict.verdict == FluxVerdict::Clean || verdict.verdict == FluxVerdict::CleanByMajority;
    return {StopCause::None,
            0,
            0,
            verdict.size,
            clean ? std::uint8_t{0} : FLAWED_STATUS,
            true,
            verdict.deleted,
            0,
            verdict.bytes,
            {static_cast<std::uint8_t>(verdict.verdict), static_cast<std::uint16_t>(verdict.reads),
             static_cast<std::uint16_t>(verdict.goodReads),
             static_cast<std::uint16_t>(verdict.takenReads),
             static_cast<std::uint16_t>(verdict.trackReads),
             static_cast<std::uint16_t>(verdict.trackGoodReads)}};
}

bool FluxLayout::nextSector(ImageFile& file, int track, TrackCursor& cursor, SectorId& id) {
    const FluxMemo::Track* kept = work_->memo.trackCount > 0 ? keptTrack(track) : nullptr;
    if (kept == nullptr) {
        return decoded(file, track).nextDistinctId(cursor.index, id);
    }
    // A track kept with no IDs ends here at once, without being decoded again.
    if (cursor.index >= kept->count) {
        return false;
    }
    id = work_->memo.sectors[kept->first + cursor.index++].id;
    return true;
}
