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

// The dumps this run cuts as one. Dump 1 is imageReader; with several, every run is read from
// all of them before anything is written.
struct Dumps {
    int count;
    D88Reader* readers[MAX_DUMPS];
    int images[MAX_DUMPS];  // the image of each that is cut, from 1
};
extern Dumps dumps;

// Several dumps: reads every run from each of them, each dump's bytes into room of its own.
void readRunsAhead();
// Several dumps: whether every two of them agree on the sectors they both give without an error
// at least as often as they differ. Says so of each two that do not.
bool dumpsAreOfOneDisk();
// Several dumps: "merged: 78 sectors from dump 1, 3 from dump 2" on standard output.
void printMerged();

// A run read into transferBuffer from its first byte. With one dump it is read there when made;
// with several, each part is taken from the run read ahead, from the dump that gave it best, and
// transferBuffer is filled only when a file needs what it would hold past the parts read.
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
    // Where bytes up to `directEnd_` lie as they are: transferBuffer itself with one dump; with
    // several, where the one dump every part read comes from has them, if there is such a dump.
    const std::uint8_t* direct_;
    int directEnd_;
};

#endif
