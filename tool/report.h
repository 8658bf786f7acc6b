#ifndef D88CUT_TOOL_REPORT_H
#define D88CUT_TOOL_REPORT_H

#include <cstdio>

#include "tool/d88cut.h"

// The report on standard error of whatever a run could not read cleanly: one line a fact, in
// a fixed form that names each sector by its track index and ID.

// The longest run the tool reads, the MUS bank, in sectors: room for each to be flawed.
constexpr int MAX_RUN_SECTORS = (MUS_BANK_SIZE + 1023) / 1024;

// A run read into transferBuffer, with the reader's account of it.
class TransferRun {
public:
    TransferRun(int track, int c, int h, int r, int n, int length)
        : trace_{{}, StopCause::None, 0, flaws_, MAX_RUN_SECTORS, 0},
          length_(length),
          got_(imageReader.readSectors(track, c, h, r, n, transferBuffer, length, trace_)) {}
    TransferRun(const TransferRun&) = delete;
    TransferRun& operator=(const TransferRun&) = delete;

    int got() const { return got_; }
    bool whole() const { return got_ == length_; }
    // The sector the run broke off at, when it was not read whole, and why.
    const RunTrace& stop() const { return trace_; }
    // The sectors read whose record has an error status, in run order.
    const SectorFlaw* begin() const { return flaws_; }
    const SectorFlaw* end() const {
        return flaws_ + (trace_.flawCount < MAX_RUN_SECTORS ? trace_.flawCount : MAX_RUN_SECTORS);
    }

private:
    SectorFlaw flaws_[MAX_RUN_SECTORS];  // left uninitialised: the reader fills what it counts
    RunTrace trace_;
    int length_;
    int got_;
};

// Set once this run has said that something could not be read, or not cleanly.
extern bool damageReported;

// The errno value of the first flush of standard output that failed in this run; 0 if none did.
extern int stdoutError;
// Flushes standard output, keeping the reason of its first failure in stdoutError.
void flushStdout();
// Flushes standard output and gives standard error, so that a line written there comes after
// every progress line printed before it, also when both streams go to one place.
std::FILE* stderrAfterStdout();
// What the C library says of `error`, an errno value; of EIO when it is 0, as a stream call
// need not set errno.
const char* reasonFor(int error);

// "NAME: OUTCOME: <sector> cannot be read: <cause>", for a run that yielded nothing.
void reportUnread(const char* name, const char* outcome, const TransferRun& run);
// The bytes of the file `name` that are not a clean read, its byte j being run byte `base` + j:
// those from sectors with an error status, then those the run did not read.
void reportFileBytes(const char* name, const TransferRun& run, int base, int length);
// The MUS bank's first sector, which holds its directory, when its record has an error status.
void reportBankDirectory(const TransferRun& bank);

// The lines that end a run before anything is cut: why the file holds no disk to cut, and an
// image number past the file's images.
void reportRefusal(const Refusal& refusal);
void reportNoImage(int images, int wanted);
// The last line of a report on one of several images: which was cut, and how to cut another.
void reportOtherImages(int images, int cut);

#endif
