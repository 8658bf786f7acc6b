#include "image/merged_run.h"

#include <cstring>

#include "image/run_steps.h"

namespace {

ReadKind kindOf(const SectorRead& read, int asked, bool recordsStatus) {
    if (read.copied < asked) {
        return ReadKind::Unread;
    }
    if (!recordsStatus) {
        return ReadKind::Unverified;
    }
    return isErrorStatus(read.status) ? ReadKind::Flawed : ReadKind::Clean;
}

// Each error-free read of `part` is compared with the first of each set of alike reads before
// it; a dump whose run as a whole is alike the first dump's is alike it in every part both read.
void groupAlike(MergedPart& part, int count, std::uint8_t* const* dest, const bool* alikeFirst) {
    const auto size = static_cast<std::size_t>(part.length);
    const bool firstErrorFree = isErrorFree(part.reads[0].kind);
    for (int k = 0; k < count; ++k) {
        part.sameAs[k] = static_cast<std::uint8_t>(k);
        if (!isErrorFree(part.reads[k].kind)) {
            continue;
        }
        if (firstErrorFree && alikeFirst[k]) {
            part.sameAs[k] = 0;
            continue;
        }
        for (int j = 0; j < k; ++j) {
            if (part.sameAs[j] == j && isErrorFree(part.reads[j].kind) &&
                std::memcmp(dest[j] + part.offset, dest[k] + part.offset, size) == 0) {
                part.sameAs[k] = static_cast<std::uint8_t>(j);
                break;
            }
        }
    }
}

bool isDoubtful(const MergedPart& part, int count) {
    const DumpRead& chosen = part.reads[part.chosen];
    if (chosen.kind == ReadKind::Flawed) {
        return true;
    }
    for (int k = 0; k < count; ++k) {
        const ReadKind kind = part.reads[k].kind;
        if ((isErrorFree(kind) && part.sameAs[k] != part.sameAs[part.chosen]) ||
            (kind == ReadKind::Flawed && chosen.kind == ReadKind::Unverified)) {
            return true;
        }
    }
    return false;
}

// Where dumps are to be told apart, which of their reads of each part are alike. Dumps whose
// runs are alike as a whole need no part compared.
void compareDumps(MergedParts& kept, int count, std::uint8_t* const* dest, int got) {
    bool alikeFirst[MAX_DUMPS] = {true};
    bool runsAlike = true;
    for (int k = 1; k < count; ++k) {
        alikeFirst[k] = std::memcmp(dest[0], dest[k], static_cast<std::size_t>(got)) == 0;
        runsAlike = runsAlike && alikeFirst[k];
    }
    for (int p = 0; p < kept.count; ++p) {
        MergedPart& part = kept.parts[p];
        if (part.chosen < 0) {
            continue;
        }
        bool errorFree = true;
        for (int k = 0; k < count && errorFree; ++k) {
            errorFree = isErrorFree(part.reads[k].kind);
        }
        part.allAlike = runsAlike && errorFree;
        kept.unlike += part.allAlike ? 0 : 1;
        if (part.allAlike) {
            for (int k = 0; k < count; ++k) {
                part.sameAs[k] = 0;
            }
            part.doubtful = false;
            continue;
        }
        groupAlike(part, count, dest, alikeFirst);
        part.doubtful = isDoubtful(part, count);
        kept.doubtful += part.doubtful ? 1 : 0;
    }
}

}  // namespace

// The kinds are in the order of preference.
int chooseRead(const DumpRead* reads, int count) {
    int chosen = -1;
    ReadKind best = ReadKind::Unread;
    for (int k = 0; k < count; ++k) {
        if (reads[k].kind < best) {
            best = reads[k].kind;
            chosen = k;
        }
    }
    return chosen;
}

int readMergedRun(D88Reader* const* dumps, int count, int track, const WantedId& id, int totalBytes,
                  std::uint8_t* const* dest, MergedParts& kept) {
    kept.count = 0;
    kept.doubtful = 0;
    kept.unlike = 0;
    // No sector of such a size code is read: the run breaks off at its first.
    if (!isRunSizeCode(id.n)) {
        if (totalBytes > 0 && kept.room > 0) {
            MergedPart& part = kept.parts[kept.count++];
            part = {sectorAddress(track, id), 0, 0, -1, {}, {}, false, false};
            for (int k = 0; k < count; ++k) {
                part.reads[k] = {ReadKind::Unread, {0, 0, StopCause::NoSuchSector, 0}};
            }
        }
        return 0;
    }
    const int got = stepRun(
        track, id, totalBytes, dumps[0]->firstSector(), dumps[0]->lastSector(),
        [&](const RunPart& at) {
            if (kept.count == kept.room) {
                return false;
            }
            // Filled in place, and kept only if it is to be.
            MergedPart& part = kept.parts[kept.count];
            for (int k = 0; k < count; ++k) {
                DumpRead& read = part.reads[k];
                read.read = dumps[k]->findSector(at.track, at.id, dest[k] + at.offset, at.length);
                read.kind = kindOf(read.read, at.length, dumps[k]->recordsStatus());
            }
            // A single dump's part read whole without an error is all a run of it mostly is.
            if (count == 1 && isErrorFree(part.reads[0].kind) && !kept.everyPart) {
                return true;
            }
            part.chosen = count == 1 ? (part.reads[0].kind == ReadKind::Unread ? -1 : 0)
                                     : chooseRead(part.reads, count);
            // With one dump a flawed read is the one doubt there can be.
            part.allAlike = count == 1;
            part.doubtful = part.chosen >= 0 && part.reads[part.chosen].kind == ReadKind::Flawed;
            kept.doubtful += count == 1 && part.doubtful ? 1 : 0;
            if (kept.everyPart || part.chosen < 0 || part.doubtful) {
                part.at = sectorAddress(at.track, at.id);
                part.offset = at.offset;
                part.length = at.length;
                ++kept.count;
            }
            return part.chosen >= 0;
        });
    if (count > 1) {
        compareDumps(kept, count, dest, got);
    }
    return got;
}
