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

// Why a sector cannot be read that the disk itself gives, as the dumping tool found it: not the
// file's fault (cut short, a failed read), which says nothing of the disk.
constexpr bool isDiskCause(StopCause cause) {
    return cause == StopCause::NoSuchTrack || cause == StopCause::NoTrackFile ||
           cause == StopCause::NoSuchSector || cause == StopCause::NoMfm ||
           cause == StopCause::BadIdCrc || cause == StopCause::NoDataField ||
           cause == StopCause::SizeCodeTooLarge;
}

struct DumpRead {
    ReadKind kind;
    SectorRead read;
};

// Of a dump whose read is not weighed, the group it is in: none.
constexpr std::uint8_t NO_GROUP = 0xFF;

// The dump whose bytes a merged run takes for a part, of `count` reads. `group[k]` is, of an
// error-free read, the first dump whose error-free read gave the same bytes; of any other read,
// NO_GROUP, as of the read of a dump that adds nothing. The group with the most clean reads is
// taken, of groups with as many the one with the most unverified reads, then the earliest; of it,
// its first clean read, else its first. With no error-free read, the first flawed one; -1 when
// every read is unread.
int chooseRead(const DumpRead* reads, const std::uint8_t* group, int count);

// A part of a run read from several dumps: the sector it lies in and the bytes of the run it
// holds, every dump's read of it, and the dump it is taken from (-1 where the run broke off).
struct MergedPart {
    SectorAddress at;
    int offset;
    int length;
    int chosen;
    DumpRead reads[MAX_DUMPS];
    // The group of each dump's read, as chooseRead takes it: two dumps gave the part alike when
    // they name the same.
    std::uint8_t group[MAX_DUMPS];
    // Every dump that adds its reads read it without an error, and alike.
    bool allAlike;
    // Its bytes come with a doubt: the chosen read is flawed, or another dump gives the part
    // without an error but otherwise, or the chosen read has no status where some dump records
    // an error or cannot read the part at all. A part without a doubt needs no line.
    bool doubtful;
};

// Where a merged run keeps its parts: room for `room` of them, in run order, and how many it
// keeps. With `everyPart` false it keeps only the parts whose bytes come with a doubt, and the
// one it broke off at: all a report on a single dump needs.
struct MergedParts {
    MergedPart* parts;
    int room;
    bool everyPart;
    int count;
    int doubtful;  // of the parts kept, those whose bytes come with a doubt
    int unlike;    // of the parts read, those not every dump read without an error and alike
};

// The dumps a run is read from, dump k's reader `readers[k]`. A dump that is the same file as an
// earlier one, for the same image, adds nothing: `adds[k]` false, and it is not read again but
// given that dump's reads, `sameFileAs[k]`. Null `adds`: every dump adds.
struct MergeDumps {
    D88Reader* const* readers;
    const bool* adds;
    int count;
    const int* sameFileAs = nullptr;

    bool addsReads(int dump) const { return adds == nullptr || adds[dump]; }
    int readAs(int dump) const {
        return sameFileAs != nullptr && sameFileAs[dump] >= 0 ? sameFileAs[dump] : dump;
    }
};

// Reads a run from the dumps at once, stepping by the first dump's sector range: dump k's bytes
// of each part go to `dest[k]` from the part's offset on. The run breaks off at the first part
// no dump reads whole. Returns the bytes of the parts some dump read whole.
int readMergedRun(const MergeDumps& dumps, int track, const WantedId& id, int totalBytes,
                  std::uint8_t* const* dest, MergedParts& kept);

// The largest sector a disk image keeps the data of: size code 7, 16384 bytes.
constexpr int LARGEST_KEPT_SIZE_CODE = FLUX_LARGEST_SIZE_CODE;

// Sector `id` of `track`, whole, from every dump: dump k's bytes go to `dest[k]`, room for a
// sector of size code `id.n`, and `part` gets what each read was and the one taken, weighed as a
// part of a run is. No dump is asked for a sector of a size code above LARGEST_KEPT_SIZE_CODE:
// none of its reads is whole.
void readMergedSector(const MergeDumps& dumps, int track, const SectorId& id,
                      std::uint8_t* const* dest, MergedPart& part);

#endif
