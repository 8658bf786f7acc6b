#include "tool/cut_runs.h"

#include <cstring>

#include "tool/report.h"

Dumps dumps = {1, {&imageReader}, {1}};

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
// With several dumps, every run as each dump gave it.
constexpr int RUN_BYTES = runStart(CUT_RUN_COUNT);
std::uint8_t dumpBytes[MAX_DUMPS][RUN_BYTES];
// With several dumps, the runs transferBuffer has been filled with, in order.
int filledRuns = 0;

// What run `run` leaves in transferBuffer: each part from the dump it is taken from, and of the
// part where it broke off what dump 1 copied.
void fill(int run) {
    const RunRead& read = runReads[run];
    for (int p = 0; p < read.partCount; ++p) {
        const MergedPart& part = read.parts[p];
        const int from = part.chosen >= 0 ? part.chosen : 0;
        const int length = part.chosen >= 0 ? part.length : part.reads[0].read.copied;
        std::memcpy(transferBuffer + part.offset, dumpBytes[from] + runStart(run) + part.offset,
                    static_cast<std::size_t>(length));
    }
}

void readRun(int run, std::uint8_t* const* dest) {
    const CutRun& cut = CUT_RUNS[run];
    const SectorId& id = cut.start.id;
    RunRead& read = runReads[run];
    MergedParts kept{read.parts, MAX_RUN_SECTORS, dumps.count > 1, 0, 0, 0};
    read.got = readMergedRun(dumps.readers, dumps.count, cut.start.track, {id.c, id.h, id.r, id.n},
                             cut.length, dest, kept);
    read.partCount = kept.count;
    read.doubtful = kept.doubtful;
    read.unlike = kept.unlike;
    // With one dump only some parts are kept, and every part read is that dump's.
    read.onlyFrom = dumps.count == 1 ? 0 : -1;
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

// Counts what every two dumps that read `part` without an error make of it, its bytes at `at` of
// their runs: alike or not, and, when `weighAgreement`, a part of one byte value in both left out
// where they are alike.
void tallyPart(const MergedPart& part, const std::uint8_t (*bytes)[RUN_BYTES], int at, int count,
               bool weighAgreement, int (*agree)[MAX_DUMPS], int (*differ)[MAX_DUMPS]) {
    bool uniform[MAX_DUMPS];
    for (int k = 0; k < count; ++k) {
        const int first = part.sameAs[k];
        uniform[k] = first < k
                         ? uniform[first]
                         : isErrorFree(part.reads[k].kind) && isUniform(bytes[k] + at, part.length);
    }
    for (int a = 0; a < count; ++a) {
        for (int b = a + 1; b < count; ++b) {
            if (!isErrorFree(part.reads[a].kind) || !isErrorFree(part.reads[b].kind) ||
                (uniform[a] && uniform[b])) {
                continue;
            }
            if (part.sameAs[a] != part.sameAs[b]) {
                ++differ[a][b];
            } else if (weighAgreement) {
                ++agree[a][b];
            }
        }
    }
}

}  // namespace

void readRunsAhead() {
    filledRuns = 0;
    for (int run = 0; run < CUT_RUN_COUNT; ++run) {
        std::uint8_t* dest[MAX_DUMPS] = {};
        for (int k = 0; k < dumps.count; ++k) {
            dest[k] = dumpBytes[k] + runStart(run);
        }
        readRun(run, dest);
    }
}

// Two dumps agree on a part when they gave it alike; a part of one byte value in both says
// nothing. That matters only to two dumps that differ somewhere, and only then is it looked for
// in the parts they agree on.
bool dumpsAreOfOneDisk() {
    int unlike = 0;
    for (const RunRead& read : runReads) {
        unlike += read.unlike;
    }
    // Dumps that read every part alike are of one disk.
    if (unlike == 0) {
        return true;
    }
    int agree[MAX_DUMPS][MAX_DUMPS] = {};
    int differ[MAX_DUMPS][MAX_DUMPS] = {};
    int allAgree = 0;  // parts on which every two dumps agree
    bool anyDiffer = false;
    const int count = dumps.count;
    for (int pass = 0; pass < 2; ++pass) {
        const bool weighAgreement = pass == 1;
        for (int run = 0; run < CUT_RUN_COUNT; ++run) {
            const RunRead& read = runReads[run];
            for (int p = 0; p < read.partCount && read.parts[p].chosen >= 0; ++p) {
                const MergedPart& part = read.parts[p];
                const int at = runStart(run) + part.offset;
                if (part.allAlike) {
                    allAgree += weighAgreement && isUniform(dumpBytes[0] + at, part.length) ? 0 : 1;
                    continue;
                }
                tallyPart(part, dumpBytes, at, count, weighAgreement, agree, differ);
            }
        }
        for (int a = 0; a < count; ++a) {
            for (int b = a + 1; b < count; ++b) {
                anyDiffer = anyDiffer || differ[a][b] > 0;
            }
        }
        if (!anyDiffer || weighAgreement) {
            break;
        }
        allAgree = 0;
        std::memset(agree, 0, sizeof agree);
        std::memset(differ, 0, sizeof differ);
    }
    bool oneDisk = true;
    for (int a = 0; a < count; ++a) {
        for (int b = a + 1; b < count; ++b) {
            const int agreed = agree[a][b] + allAgree;
            if (differ[a][b] > 0 && differ[a][b] >= agreed) {
                reportDifferentDisks(a, b, agreed + differ[a][b], differ[a][b]);
                oneDisk = false;
            }
        }
    }
    return oneDisk;
}

void printMerged() {
    int taken[MAX_DUMPS] = {};
    for (const RunRead& read : runReads) {
        for (int p = 0; p < read.partCount; ++p) {
            if (read.parts[p].chosen >= 0) {
                ++taken[read.parts[p].chosen];
            }
        }
    }
    reportMerged(taken, dumps.count);
}

TransferRun::TransferRun(int run)
    : run_(run), read_(runReads[run]), direct_(transferBuffer), directEnd_(TRANSFER_BUFFER_SIZE) {
    if (dumps.count == 1) {
        std::uint8_t* dest[] = {transferBuffer};
        readRun(run, dest);
        return;
    }
    direct_ = read_.onlyFrom >= 0 ? dumpBytes[read_.onlyFrom] + runStart(run) : nullptr;
    directEnd_ = read_.got;
}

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
    return dumps.count == 1 ? transferBuffer : dumpBytes[dump] + runStart(run_);
}
