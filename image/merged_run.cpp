/*
 * Reads a run, or one sector, from several dumps of one disk and chooses for each part the dump to
 * take it from. Each dump's bytes go to its own `dest` buffer at the same offset, so reads can be
 * compared in place. groupAlike() groups the error-free reads with the same bytes, weigh() picks
 * the dump, and isDoubtful() says whether another read speaks against it. With one dump this
 * happens as a part is read; with several, after the run has ended.
 */
#include "image/merged_run.h"

#include <algorithm>
#include <cstring>

#include "image/run_steps.h"

namespace {

ReadKind kindOf(const SectorRead& read, int asked, bool recordsStatus) {
    // A short read is Unread whatever its status: 200 bytes of 256 asked for are no whole part.
    // The status counts only after that, and only from a container that records one.
    if (read.copied < asked) {
        return ReadKind::Unread;
    }
    if (!recordsStatus) {
        return ReadKind::Unverified;
    }
    return isErrorStatus(read.status) ? ReadKind::Flawed : ReadKind::Clean;
}

// Each error-free read of a dump that adds its reads is compared with the first of each group
// before it; a dump whose run as a whole is alike the first dump's is alike it in every part
// both read. Returns whether every dump that adds its reads is in the first's group.
bool groupAlike(MergedPart& part, const MergeDumps& dumps, std::uint8_t* const* dest,
                const bool* alikeFirst) {
    const auto size = static_cast<std::size_t>(part.length);
    bool allAlike = true;
    for (int k = 0; k < dumps.count; ++k) {
        part.group[k] = NO_GROUP;
        // A dump that is the same file as another must not vote twice: it gets no group and does
        // not count against allAlike.
        if (!dumps.addsReads(k)) {
            continue;
        }
        if (!isErrorFree(part.reads[k].kind)) {
            allAlike = false;
            continue;
        }
        // Starts as a group of its own. Only a read whose group is its own index is compared with,
        // so bytes A, B, A, B give the groups 0, 1, 0, 1.
        part.group[k] = static_cast<std::uint8_t>(k);
        // The whole-run comparison spares this part's, but only where dump 0's read has a group: a
        // flawed or unread read may not lead one.
        if (alikeFirst[k] && part.group[0] == 0) {
            part.group[k] = 0;
            continue;
        }
        for (int j = 0; j < k; ++j) {
            if (part.group[j] == j &&
                std::memcmp(dest[j] + part.offset, dest[k] + part.offset, size) == 0) {
                part.group[k] = static_cast<std::uint8_t>(j);
                break;
            }
        }
        allAlike = allAlike && part.group[k] == 0;
    }
    return allAlike;
}

// Of reads all alike, the first clean one, else the first.
int firstClean(const MergedPart& part, int count) {
    for (int k = 0; k < count; ++k) {
        if (part.reads[k].kind == ReadKind::Clean && part.group[k] == 0) {
            return k;
        }
    }
    return 0;
}

bool isDoubtful(const MergedPart& part, const MergeDumps& dumps) {
    const DumpRead& chosen = part.reads[part.chosen];
    if (chosen.kind == ReadKind::Flawed) {
        return true;
    }
    const std::uint8_t taken = part.group[part.chosen];
    for (int k = 0; k < dumps.count; ++k) {
        if (!dumps.addsReads(k)) {
            continue;
        }
        const DumpRead& read = part.reads[k];
        if (isErrorFree(read.kind) && part.group[k] != taken) {
            return true;
        }
        // A clean read is not put in doubt by another dump's error; an unverified one has no
        // status to set against it. A cause that lies in the file, such as a failed read, raises
        // no doubt.
        if (chosen.kind == ReadKind::Unverified &&
            (read.kind == ReadKind::Flawed ||
             (read.kind == ReadKind::Unread && isDiskCause(read.read.why)))) {
            return true;
        }
    }
    return false;
}

// Reads all alike, as most are, leave nothing to weigh.
void weigh(MergedPart& part, int count) {
    part.chosen =
        part.allAlike ? firstClean(part, count) : chooseRead(part.reads, part.group, count);
}

// With several dumps the parts are weighed once the run is read, when whole runs can be
// compared.
void weighParts(MergedParts& kept, const MergeDumps& dumps, std::uint8_t* const* dest, int got) {
    bool alikeFirst[MAX_DUMPS] = {true};
    for (int k = 1; k < dumps.count; ++k) {
        alikeFirst[k] = std::memcmp(dest[0], dest[k], static_cast<std::size_t>(got)) == 0;
    }
    for (int p = 0; p < kept.count; ++p) {
        MergedPart& part = kept.parts[p];
        // The part the run broke off at has nothing to weigh, and counts as neither doubtful nor
        // unlike.
        if (part.chosen < 0) {
            continue;
        }
        part.allAlike = groupAlike(part, dumps, dest, alikeFirst);
        weigh(part, dumps.count);
        part.doubtful = !part.allAlike && isDoubtful(part, dumps);
        kept.doubtful += part.doubtful ? 1 : 0;
        kept.unlike += part.allAlike ? 0 : 1;
    }
}

}  // namespace

int chooseRead(const DumpRead* reads, const std::uint8_t* group, int count) {
    int best = -1;
    int bestClean = 0;
    int bestUnverified = 0;
    for (int first = 0; first < count; ++first) {
        if (group[first] != first) {
            continue;
        }
        int clean = 0;
        int unverified = 0;
        // A group's members lie at or after its first and are error-free, so one that is not clean
        // is unverified.
        for (int k = first; k < count; ++k) {
            if (group[k] == first) {
                ++(reads[k].kind == ReadKind::Clean ? clean : unverified);
            }
        }
        // Only strictly more wins, so the earliest group keeps a tie. One clean read beats two
        // unverified ones that agree: 1 against 0 clean decides before the unverified are
        // compared.
        if (best < 0 || clean > bestClean || (clean == bestClean && unverified > bestUnverified)) {
            best = first;
            bestClean = clean;
            bestUnverified = unverified;
        }
    }
    // `best` is tested before `k` is used as an index, as it is -1 when no read is error-free.
    for (int k = best; best >= 0 && k < count; ++k) {
        if (group[k] == best && reads[k].kind == ReadKind::Clean) {
            return k;
        }
    }
    if (best >= 0) {
        return best;
    }
    for (int k = 0; k < count; ++k) {
        if (reads[k].kind == ReadKind::Flawed) {
            return k;
        }
    }
    return -1;
}

int readMergedRun(const MergeDumps& dumps, int track, const WantedId& id, int totalBytes,
                  std::uint8_t* const* dest, MergedParts& kept) {
    kept.count = 0;
    kept.doubtful = 0;
    kept.unlike = 0;
    const int count = dumps.count;
    // No sector of such a size code is read: the run breaks off at its first.
    if (!isRunSizeCode(id.n)) {
        // The part is kept with length 0 and `chosen` -1, so the caller still learns where the run
        // stopped.
        if (totalBytes > 0 && kept.room > 0) {
            MergedPart& part = kept.parts[kept.count++];
            part.at = sectorAddress(track, id);
            part.offset = 0;
            part.length = 0;
            part.chosen = -1;
            part.allAlike = false;
            part.doubtful = false;
            const DumpRead unread = {ReadKind::Unread,
                                     {0, 0, StopCause::NoSuchSector, false, 0, {}}};
            std::fill_n(part.reads, MAX_DUMPS, unread);
            std::fill_n(part.group, MAX_DUMPS, NO_GROUP);
        }
        return 0;
    }
    D88Reader& first = *dumps.readers[0];
    const int got = stepRun(
        track, id, totalBytes, first.firstSector(), first.lastSector(), [&](const RunPart& at) {
            // A free slot is needed even for a part that will not be kept, as it is filled in
            // place; with none left the run stops here.
            if (kept.count == kept.room) {
                return false;
            }
            // Filled in place, and kept only if it is to be.
            MergedPart& part = kept.parts[kept.count];
            for (int k = 0; k < count; ++k) {
                DumpRead& read = part.reads[k];
                const int as = dumps.readAs(k);
                // Reads are filled in order of `k`, so `as` must be an earlier dump. Its bytes are
                // copied too, so that dest[k] holds what reads[k] says; a negative count would
                // turn into a huge size.
                if (as != k) {
                    read = part.reads[as];
                    std::memcpy(dest[k] + at.offset, dest[as] + at.offset,
                                static_cast<std::size_t>(std::max(read.read.copied, 0)));
                    continue;
                }
                D88Reader& reader = *dumps.readers[k];
                read.read = reader.findSector(at.track, at.id, dest[k] + at.offset, at.length);
                read.kind = kindOf(read.read, at.length, reader.recordsStatus());
            }
            // A single dump's part read whole without an error is all a run of it mostly is.
            if (count == 1 && isErrorFree(part.reads[0].kind) && !kept.everyPart) {
                // kept.count stays as it is, so the next part is written over this slot.
                return true;
            }
            part.offset = at.offset;
            part.length = at.length;
            part.allAlike = false;
            part.doubtful = false;
            // One dump has nothing to be compared with, so its part is settled at once. An unread
            // part gets -1 from chooseRead(), which isDoubtful() would use as an index.
            if (count == 1) {
                part.group[0] = isErrorFree(part.reads[0].kind) ? 0 : NO_GROUP;
                weigh(part, count);
                part.doubtful = part.chosen >= 0 && isDoubtful(part, dumps);
                kept.doubtful += part.doubtful ? 1 : 0;
            } else {
                // Weighed once the run is read; until then, whether any dump read it whole.
                part.chosen = -1;
                for (int k = 0; k < count && part.chosen < 0; ++k) {
                    part.chosen = part.reads[k].kind != ReadKind::Unread ? k : -1;
                }
            }
            // Counting the slot is what keeps it. The part that ends the run is counted too,
            // before the false below stops the steps.
            if (kept.everyPart || part.chosen < 0 || part.doubtful) {
                part.at = sectorAddress(at.track, at.id);
                ++kept.count;
            }
            return part.chosen >= 0;
        });
    if (count > 1) {
        weighParts(kept, dumps, dest, got);
    }
    return got;
}

void readMergedSector(const MergeDumps& dumps, int track, const SectorId& id,
                      std::uint8_t* const* dest, MergedPart& part) {
    part.at = {track, id};
    part.offset = 0;
    // Size code 3 gives 1024 bytes. Above the largest kept code the length is 0, which below marks
    // a sector no dump is asked for.
    part.length = id.n <= LARGEST_KEPT_SIZE_CODE ? 128 << id.n : 0;
    part.chosen = -1;
    part.allAlike = false;
    part.doubtful = false;
    const WantedId wanted{id.c, id.h, id.r, id.n};
    for (int k = 0; k < dumps.count; ++k) {
        DumpRead& read = part.reads[k];
        part.group[k] = NO_GROUP;
        const int as = dumps.readAs(k);
        if (part.length == 0) {
            read = {ReadKind::Unread, {0, 0, StopCause::SizeCodeTooLarge, false, 0, {}}};
        } else if (as != k) {
            read = part.reads[as];
            std::memcpy(dest[k], dest[as], static_cast<std::size_t>(std::max(read.read.copied, 0)));
        } else {
            D88Reader& reader = *dumps.readers[k];
            read.read = reader.findSector(track, wanted, dest[k], part.length);
            read.kind = kindOf(read.read, part.length, reader.recordsStatus());
        }
    }
    if (part.length == 0) {
        return;
    }
    // There is no whole run to compare, so all false sends the error-free reads through the
    // comparison in groupAlike().
    const bool alikeFirst[MAX_DUMPS] = {};
    part.allAlike = groupAlike(part, dumps, dest, alikeFirst);
    weigh(part, dumps.count);
    part.doubtful = part.chosen >= 0 && !part.allAlike && isDoubtful(part, dumps);
}
