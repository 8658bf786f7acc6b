#ifndef D88CUT_IMAGE_MERGED_RUN_H
#define D88CUT_IMAGE_MERGED_RUN_H

#include <cstdint>

#include "image/d88_reader.h"

// The most dumps of one disk that are cut as one.
constexpr int MAX_DUMPS = 16;

// What a dump's read of a part of a run is worth when dumps of one disk are merged.
enum class ReadKind : std::uint8_t {
    Clean,       // the whole part, with a status that is not an error
    Unverified,  // the whole part, from a container that records no status
    Flawed,      // the whole part, with an error status
    Unread,      // less than the whole part
};

constexpr bool isErrorFree(ReadKind kind) {
    return kind == ReadKind::Clean || kind == ReadKind::Unverified;
}

struct DumpRead {
    ReadKind kind;
    SectorRead read;
};

// The dump whose bytes a merged run takes for a part: the first clean read, failing that the
// first unverified one, failing that the first flawed one; -1 when every read is unread.
int chooseRead(const DumpRead* reads, int count);

// A part of a run read from several dumps: the sector it lies in and the bytes of the run it
// holds, every dump's read of it, and the dump it is taken from (-1 where the run broke off).
struct MergedPart {
    SectorAddress at;
    int offset;
    int length;
    int chosen;
    DumpRead reads[MAX_DUMPS];
    // Of a dump whose read is error-free, the first such dump that gave the same bytes: two
    // dumps gave the part alike when they name the same. Of any other dump, itself.
    std::uint8_t sameAs[MAX_DUMPS];
    // Every dump read it without an error, and alike.
    bool allAlike;
    // Its bytes come with a doubt: the chosen read is flawed, or another dump gives the part
    // without an error but otherwise, or the chosen read has no status where some dump records
    // an error. A part without a doubt needs no line.
    bool doubtful;
};

// Where a merged run keeps its parts: room for `room` of them, in run order, and how many it
// keeps. With `everyPart` false it keeps only the parts whose chosen read is flawed, and the one
// it broke off at: all a report on a single dump needs.
struct MergedParts {
    MergedPart* parts;
    int room;
    bool everyPart;
    int count;
    int doubtful;  // of the parts kept, those whose bytes come with a doubt
    int unlike;    // of the parts read, those not every dump read without an error and alike
};

// Reads a run from `count` dumps at once, stepping by the first dump's sector range: dump k's
// bytes of each part go to `dest[k]` from the part's offset on. The run breaks off at the first
// part no dump reads whole. Returns the bytes of the parts some dump read whole.
int readMergedRun(D88Reader* const* dumps, int count, int track, const WantedId& id, int totalBytes,
                  std::uint8_t* const* dest, MergedParts& kept);

#endif
