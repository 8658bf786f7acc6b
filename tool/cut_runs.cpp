#include "tool/cut_runs.h"

#include <cstring>

Dumps dumps = {1, {&imageReader}, {1}, {nullptr}, {-1}, {true}};

namespace {

// Where run `run` starts in the room a dump's runs are read into.
constexpr int runStart(int run) {
    int at = 0;
    for (int i = 0; i < run; ++i) {
        at += CUT_RUNS[i].length;
    }
    return at;
}

RunRead runReads[CUT_RUN_COUNT];
// Every run as each dump gave it.
constexpr int RUN_BYTES = runStart(CUT_RUN_COUNT);
std::uint8_t dumpBytes[MAX_DUMPS][RUN_BYTES];
// The runs transferBuffer has been filled with, in order.
int filledRuns = 0;
DumpComparison comparison;

void copyInto(std::uint8_t* to, const std::uint8_t* from, int length) {
    std::memcpy(to, from, static_cast<std::size_t>(length));
}

// What run `run` leaves in transferBuffer: each part from the dump it is taken from, and of the
// part where it broke off what dump 1 copied.
void fill(int run) {
    const RunRead& read = runReads[run];
    const int start = runStart(run);
    if (read.onlyFrom >= 0) {
        copyInto(transferBuffer, dumpBytes[read.onlyFrom] + start, read.got);
    } else {
        for (int p = 0; p < read.partCount; ++p) {
            const MergedPart& part = read.parts[p];
            if (part.chosen >= 0) {
                copyInto(transferBuffer + part.offset, dumpBytes[part.chosen] + start + part.offset,
                         part.length);
            }
        }
    }
    if (read.got < CUT_RUNS[run].length && read.partCount > 0) {
        const MergedPart& stop = read.parts[read.partCount - 1];
        copyInto(transferBuffer + stop.offset, dumpBytes[0] + start + stop.offset,
                 stop.reads[0].read.copied);
    }
}

void readRun(int run) {
    const CutRun& cut = CUT_RUNS[run];
    const SectorId& id = cut.start.id;
    std::uint8_t* dest[MAX_DUMPS] = {};
    for (int k = 0; k < dumps.count; ++k) {
        dest[k] = dumpBytes[k] + runStart(run);
    }
    RunRead& read = runReads[run];
    MergedParts kept{read.parts, MAX_RUN_SECTORS, dumps.count > 1, 0, 0, 0};
    read.got = readMergedRun({dumps.readers, dumps.adds, dumps.count, dumps.sameFileAs},
                             cut.start.track, {id.c, id.h, id.r, id.n}, cut.length, dest, kept);
    read.partCount = kept.count;
    read.doubtful = kept.doubtful;
    read.unlike = kept.unlike;
    // With one dump only some parts are kept, and every part read is that dump's.
    read.onlyFrom = 0;
    for (int p = 0; dumps.count > 1 && p < read.partCount && read.parts[p].chosen >= 0; ++p) {
        const int chosen = read.parts[p].chosen;
        if (p > 0 && chosen != read.onlyFrom) {
            read.onlyFrom = -1;
            break;
        }
        read.onlyFrom = chosen;
    }
}

// A sector of one byte value, as a blank disk's are, tells nothing of which disk it is. Most
// sectors tell by a byte or two that they are not.
bool isUniform(const std::uint8_t* bytes, int length) {
    if (length <= 1) {
        return true;
    }
    const std::uint8_t first = bytes[0];
    return first == bytes[1] && first == bytes[length / 2] && first == bytes[length - 1] &&
           std::memcmp(bytes, bytes + 1, static_cast<std::size_t>(length - 1)) == 0;
}

// What every two dumps that read `part` without an error make of it, its bytes at `at` of their
// runs.
void tallyPart(const MergedPart& part, int at) {
    const int count = dumps.count;
    if (part.allAlike) {
        if (isUniform(dumpBytes[0] + at, part.length)) {
            return;
        }
        for (int a = 0; a < count; ++a) {
            for (int b = a + 1; b < count; ++b) {
                comparison.agree[a][b] += dumps.adds[a] && dumps.adds[b] ? 1 : 0;
            }
        }
        return;
    }
    bool uniform[MAX_DUMPS];
    for (int k = 0; k < count; ++k) {
        const int first = part.group[k];
        uniform[k] = first == NO_GROUP ? false
                     : first < k       ? uniform[first]
                                       : isUniform(dumpBytes[k] + at, part.length);
    }
    for (int a = 0; a < count; ++a) {
        for (int b = a + 1; b < count; ++b) {
            if (part.group[a] == NO_GROUP || part.group[b] == NO_GROUP ||
                (uniform[a] && uniform[b])) {
                continue;
            }
            ++(part.group[a] == part.group[b] ? comparison.agree : comparison.differ)[a][b];
        }
    }
}

// A part taken from a dump that differs elsewhere from a dump that cannot read the part at all,
// for a reason the disk gives, comes with a doubt: the two may be of other disks, or the part
// not on this one.
void markUnreadElsewhere(RunRead& read) {
    for (int p = 0; p < read.partCount; ++p) {
        MergedPart& part = read.parts[p];
        if (part.chosen < 0 || part.doubtful) {
            continue;
        }
        for (int k = 0; k < dumps.count; ++k) {
            const DumpRead& other = part.reads[k];
            if (dumps.adds[k] && other.kind == ReadKind::Unread && isDiskCause(other.read.why) &&
                comparison.differing(k, part.chosen) > 0) {
                part.doubtful = true;
                ++read.doubtful;
                break;
            }
        }
    }
}

// Dumps alike in every part they read, as copies of a dump are, differ nowhere, and the cut takes
// every part from one of them: nothing is left to weigh.
void compareDumps() {
    std::memset(&comparison, 0, sizeof comparison);
    int unlike = 0;
    for (const RunRead& read : runReads) {
        unlike += read.unlike;
    }
    if (unlike == 0) {
        return;
    }
    for (int run = 0; run < CUT_RUN_COUNT; ++run) {
        const RunRead& read = runReads[run];
        for (int p = 0; p < read.partCount && read.parts[p].chosen >= 0; ++p) {
            tallyPart(read.parts[p], runStart(run) + read.parts[p].offset);
        }
    }
    for (RunRead& read : runReads) {
        markUnreadElsewhere(read);
    }
}

}  // namespace

void findSameFiles() {
    // A KryoFlux set is read from any of its files: one given as its folder and as one of its
    // files is one dump.
    for (int k = 0; k < dumps.count && dumps.count > 1; ++k) {
        dumps.readers[k]->noteEveryFile();
    }
    for (int k = 0; k < dumps.count; ++k) {
        dumps.sameFileAs[k] = -1;
        for (int j = 0; j < k && dumps.sameFileAs[k] < 0; ++j) {
            if (dumps.sameFileAs[j] < 0 && dumps.images[j] == dumps.images[k] &&
                dumps.readers[j]->isFileOf(dumps.readers[k]->identity())) {
                dumps.sameFileAs[k] = j;
            }
        }
        dumps.adds[k] = dumps.sameFileAs[k] < 0;
    }
}

void readRuns() {
    filledRuns = 0;
    for (int run = 0; run < CUT_RUN_COUNT; ++run) {
        readRun(run);
    }
    if (dumps.count > 1) {
        compareDumps();
    }
}

const DumpComparison& dumpComparison() {
    return comparison;
}

void countTaken(int* taken) {
    for (int k = 0; k < dumps.count; ++k) {
        taken[k] = 0;
    }
    for (const RunRead& read : runReads) {
        for (int p = 0; p < read.partCount; ++p) {
            if (read.parts[p].chosen >= 0) {
                ++taken[read.parts[p].chosen];
            }
        }
    }
}

TransferRun::TransferRun(int run)
    : run_(run),
      read_(runReads[run]),
      direct_(read_.onlyFrom >= 0 ? dumpBytes[read_.onlyFrom] + runStart(run) : nullptr),
      directEnd_(read_.got) {}

const std::uint8_t* TransferRun::filledBytes(int offset) const {
    for (; filledRuns <= run_; ++filledRuns) {
        fill(filledRuns);
    }
    return transferBuffer + offset;
}

const MergedPart* TransferRun::stop() const {
    return whole() || read_.partCount == 0 ? nullptr : &read_.parts[read_.partCount - 1];
}

const std::uint8_t* TransferRun::bytesOf(int dump) const {
    return dumpBytes[dump] + runStart(run_);
}
