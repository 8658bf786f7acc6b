/*
 * Answers sector queries from decoded flux instead of file offsets. Both locate and nextSector go
 * through decoded, which runs feed and the decoder only when the held track is not the one asked
 * for, so setWork must come before either. Queries that alternate between two tracks decode anew
 * each time.
 */
#include "image/flux_layout.h"

#include "image/d88_format.h"
#include "image/flat_layout.h"

namespace {

// What a dump that is not flux records of a flawed sector: a data CRC error.
constexpr std::uint8_t FLAWED_STATUS = D88_STATUS_DATA_CRC_ERROR;

}  // namespace

bool FluxLayout::select(ImageFile& /*file*/, std::int64_t /*base*/, ImageHeader& header) {
    oneDiskHeader(header);
    // Only the counts start over: a track held in the work stays until forget or another decode.
    counts_ = {};
    return true;
}

void FluxLayout::forget() {
    // The work may hold another layout's track, which stays valid.
    if (work_ != nullptr && work_->decodedBy == this) {
        work_->decodedTrack = -1;
    }
}

// A second pass at another setting is made over a track where the first left a sound ID
// without a sound read of its data.
FluxTrack& FluxLayout::decoded(ImageFile& file, int track) {
    FluxWork& work = *work_;
    if (work.decodedBy != this || work.decodedTrack != track) {
        // Set before feeding, so a track that ends with a cause is held too and not fed again at
        // each query.
        work.decodedBy = this;
        work.decodedTrack = track;
        for (int pass = 0; pass < MfmDecoder::SETTINGS; ++pass) {
            work.decoder.start(work.track, pass);
            feed(file, track, work.decoder, work.track);
            // finish runs even where feed set a cause; the cause then rules out another pass.
            if (!work.decoder.finish() || work.track.cause() != StopCause::None) {
                break;
            }
        }
    }
    return work.track;
}

SectorPlace FluxLayout::locate(ImageFile& file, int track, const WantedId& id) {
    const SectorVerdict verdict = decoded(file, track).verdict(id);
    ++counts_.sectors;
    switch (verdict.verdict) {
        case FluxVerdict::Clean:
            ++counts_.clean;
            break;
        case FluxVerdict::CleanByMajority:
            ++counts_.cleanByMajority;
            break;
        case FluxVerdict::Conflict:
            ++counts_.conflict;
            break;
        case FluxVerdict::Flawed:
            ++counts_.flawed;
            break;
        case FluxVerdict::None:
            ++counts_.unread;
            break;
    }
    // Tested after the counting, so a missing sector is in the totals too.
    if (verdict.missing != StopCause::None) {
        return missingSector(verdict.missing, verdict.missingValue);
    }
    // A conflict still hands out its bytes, but under the CRC error status, as a flawed sector
    // does.
    const bool clean =
        verdict.verdict == FluxVerdict::Clean || verdict.verdict == FluxVerdict::CleanByMajority;
    return {StopCause::None,
            0,
            0,
            verdict.size,
            clean ? std::uint8_t{0} : FLAWED_STATUS,
            true,
            verdict.deleted,
            verdict.bytes,
            {static_cast<std::uint8_t>(verdict.verdict), static_cast<std::uint16_t>(verdict.reads),
             static_cast<std::uint16_t>(verdict.goodReads),
             static_cast<std::uint16_t>(verdict.takenReads)}};
}

bool FluxLayout::nextSector(ImageFile& file, int track, TrackCursor& cursor, SectorId& id) {
    return decoded(file, track).nextDistinctId(cursor.index, id);
}
