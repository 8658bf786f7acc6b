#ifndef D88CUT_TOOL_CUT_RUNS_H
#define D88CUT_TOOL_CUT_RUNS_H

#include <cstdint>

#include "image/merged_run.h"
#include "tool/d88cut.h"

// The runs of sectors the cut reads, in the order it reads them.
enum CutRunIndex : int { PROG_RUN, DATA_RUN, EFFECT_RUN, MUS_BANK_RUN, CUT_RUN_COUNT };

struct CutRun {
    SectorAddress start;
    int length;  // bytes
};

constexpr CutRun CUT_RUNS[CUT_RUN_COUNT] = {
    {{2, {1, 0, 2, 3}}, 8 + 17532},
    {{4, {2, 0, 3, 3}}, 140 + 6087},
    {{12, {6, 0, 7, 3}}, 1024},
    {{26, {13, 0, 7, 3}}, MUS_BANK_SIZE},
};

// The longest run the tool reads, the MUS bank, in sectors.
constexpr int MAX_RUN_SECTORS = (MUS_BANK_SIZE + 1023) / 1024;

constexpr bool runsFit() {
    for (const CutRun& run : CUT_RUNS) {
        if (run.length > TRANSFER_BUFFER_SIZE ||
            run.length > MAX_RUN_SECTORS * (128 << run.start.id.n)) {
            return false;
        }
    }
    return true;
}
static_assert(runsFit(), "every run fits the transfer buffer and the room for its parts");

// A run as the dumps gave it: its parts, with what each dump's read of each was. With several
// dumps every part read, and the one the run broke off at; with one, only those a report names.
struct RunRead {
    int got;
    int partCount;
    int doubtful;  // parts whose bytes come with a doubt
    int onlyFrom;  // the dump every part read comes from; -1 when they come from several
    int unlike;    // with several dumps, the parts not every dump read without an error and alike
    MergedPart parts[MAX_RUN_SECTORS];
};

// The dumps this run cuts as one. Dump 1 is imageReader.
struct Dumps {
    int count;
    D88Reader* readers[MAX_DUMPS];
    int images[MAX_DUMPS];         // the image of each that is cut, from 1
    const char* paths[MAX_DUMPS];  // as given; nullptr for standard input
    // Of a dump that is the same file as an earlier one, for the same image, the first such;
    // -1 of any other. Such a dump adds nothing to the merge.
    int sameFileAs[MAX_DUMPS];
    bool adds[MAX_DUMPS];
};
extern Dumps dumps;

// What every two dumps make of the parts the cut reads that both give without an error, each
// part of each run once: on how many they agree and on how many they differ, for dumps a < b at
// [a][b]. A part of one byte value in both, as a blank disk's are, is left out: it tells nothing
// of which disk it is.
struct DumpComparison {
    int agree[MAX_DUMPS][MAX_DUMPS];
    int differ[MAX_DUMPS][MAX_DUMPS];

    int differing(int a, int b) const { return a < b ? differ[a][b] : differ[b][a]; }
};

// Notes which dumps are the same file as an earlier one, once every dump is open.
void findSameFiles();
// Reads every run from every dump, each dump's bytes into room of its own, before anything is
// written; with several dumps, compares them.
void readRuns();
// Several dumps: what every two of them make of the parts both give without an error.
const DumpComparison& dumpComparison();
// Of each dump, the parts of runs taken from it, each part of each run once.
void countTaken(int* taken);

// A run as the cut leaves it in transferBuffer, from its first byte. Each dump's run was read
// into room of its own: a file is written straight from the room of the one dump every part it
// holds comes from, and transferBuffer is filled, with this run and those before it in order,
// only when a file needs what it holds past them.
class TransferRun {
public:
    explicit TransferRun(int run);
    TransferRun(const TransferRun&) = delete;
    TransferRun& operator=(const TransferRun&) = delete;

    int got() const { return read_.got; }
    bool whole() const { return read_.got == CUT_RUNS[run_].length; }
    const RunRead& read() const { return read_; }
    // The part the run broke off at, when it was not read whole.
    const MergedPart* stop() const;
    // Bytes `offset` to `offset` + `length` - 1 of transferBuffer as this run leaves it.
    const std::uint8_t* bytes(int offset, int length) const {
        return direct_ != nullptr && offset + length <= directEnd_ ? direct_ + offset
                                                                   : filledBytes(offset);
    }
    // The run's bytes as dump `dump` gave them.
    const std::uint8_t* bytesOf(int dump) const;

private:
    // transferBuffer's, filled first with what this run and those before it leave there.
    const std::uint8_t* filledBytes(int offset) const;

    int run_;
    const RunRead& read_;
    // Where bytes up to `directEnd_` lie as they are: in the room of the one dump every part
    // read comes from, if there is such a dump.
    const std::uint8_t* direct_;
    int directEnd_;
};

#endif
