#ifndef D88CUT_TOOL_REPORT_H
#define D88CUT_TOOL_REPORT_H

#include <cstdio>

#include "tool/command_line.h"
#include "tool/cut_runs.h"

// The report on standard error of whatever a run could not read cleanly: one line a fact, in
// a fixed form that names each sector by its track index and ID. With several dumps a line
// names the dumps it speaks of; a line about one dump of several starts with "dump K: ".

// Set once this run has said that something could not be read, or not cleanly.
extern bool damageReported;
// Starts the report of a run afresh: nothing said yet, no dump named.
void startReport();

// Where the run's lines go, the progress lines, the map and the lines that end the run: standard
// output, or standard error where standard output takes the image.
extern std::FILE* linesOut;
// The errno value of the first flush of the lines that failed in this run; 0 if none did.
extern int stdoutError;
// Flushes the lines, keeping the reason of its first failure in stdoutError.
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
// those that sector by sector come with a doubt, then those the run did not read.
void reportFileBytes(const char* name, const TransferRun& run, int base, int length);
// The MUS bank's first sector, which holds its directory, when it comes with a doubt.
void reportBankDirectory(const TransferRun& bank);

// The lines that end a run before anything is cut, each about dump `dump` (from 0): why it
// cannot be opened, why the file holds no disk to cut, an image number past the file's images,
// no image at all.
void reportOpenFailure(int dump, const OpenError& failure);
// "cannot write into the folder DIR: REASON", for `error`, an errno value.
void reportFolderFailure(const char* folder, int error);
// "d88cut: WHAT WAS WRONG; d88cut --help tells more", the line after the usage line.
void reportCommandLineFault(const CommandLine& commandLine);
void reportRefusal(int dump, const Refusal& refusal);
void reportNoImage(int dump, int images, int wanted);
void reportNoDiskImage(int dump);
// A flux dump whose first track the cut reads holds `sectors` sectors, the first of size code
// `sizeCode`, and none of this disk's.
void reportFluxOfAnotherDisk(int dump, int track, int sectors, int sizeCode);
// Dumps `a` and `b` (from 0) differ on `differ` of the `sectors` both give without an error.
void reportDifferentDisks(int a, int b, int sectors, int differ);
// Dumps `a` and `b` (from 0), both of which the cut takes parts from, share no part both give
// without an error.
void reportNotCompared(int a, int b);
// "cannot write NAME: it is dump K, which is being cut": the file `name` is dump `dump`'s.
void reportIsADump(const char* name, int dump);
// The last line of a report on one of several images of dump `dump`: which was cut, and how to
// cut another.
void reportOtherImages(int dump, int images, int cut);
// "flux: 81 sectors: 78 clean, 2 clean by majority, 0 in conflict, 1 flawed, 0 unread", what
// flux dump `dump`'s verdicts on the parts the cut asked of it came to.
void reportFluxCounts(int dump, const FluxCounts& counts);
// "cannot write FILE: it does not read back as written: track 12, C 6 H 0 R 7", for an image
// that reads back otherwise at sector `id` of `track`; without the place where `track` is -1, as
// of an image that does not open; `inPlace` adds that the file that was there is lost.
void reportImageNotReadBack(const char* path, int track, const std::uint8_t* id, bool inPlace);
// "cannot remove NAME: REASON", for `error`, an errno value.
void reportRemoveFailure(const char* name, int error);
// "cannot write FILE: REASON", or "cannot map the disk: REASON" without FILE, where the image of
// the disk cannot be made.
void reportImageNotMade(const char* path, const char* reason);
// "disk: 154 tracks, 1232 sectors written to FILE: ...", what the image written holds; "written
// to standard output", or nothing of where, where it went there or was only mapped.
enum class DiskDestination : unsigned char { None, File, StandardOutput };
// A container other than D88 is named after FILE: "as a headerless image", "as an FDI image".
void reportDisk(DiskDestination destination, const char* path, ImageKind kind, int tracks,
                int sectors, const int* states);
// What a headerless image or an FDI written to `path` does not hold, each line only where it
// leaves something out: "FILE holds no status: 2 flawed sectors, ... are written as if read",
// `asIfRead` of each state the map draws and `missing` of the disk's 1232 sectors that no dump
// lists; "FILE holds only this disk's 1232 sectors: 3 other IDs and tracks 154 to 159 are left
// out", `otherIds` on the disk's tracks, the tracks from `firstPast` to `lastPast` (-1: none).
// "FILE holds no conflict: 1 in conflict and 3 unverified are written as normal records", where
// any is.
void reportImdNoConflict(const char* path, int conflict, int unverified);
// What an ImageDisk track, of one size code and one mode, leaves out of the track it is of.
struct ImdTrackLoss {
    bool mixedSizes;
    int firstCode;  // the size code of its first ID
    bool mixedModes;
    bool fm;  // the mode of its first ID
    int sectors;
};
// Of ImageDisk track `track`: "FILE: track 12 mixes sector sizes; written with size code 3",
// "FILE: track 12 holds sectors of size code 7; written with size code 6" where its one size is
// past ImageDisk's, "FILE: track 12 mixes FM and MFM; written as FM" and "FILE: track 12 holds
// 300 sectors; the first 255 are written" where it holds more than a track record counts.
void reportImdTrackLoss(const char* path, int track, const ImdTrackLoss& loss);
// "FILE holds only MFM: 26 FM sectors are written as MFM", of an HFE file, where any is.
void reportHfeNoFm(const char* path, int fmSectors);
// "FILE: track 12 does not fit in a revolution; written as far as it fits", of an HFE track.
void reportHfeTrackCut(const char* path, int track);
void reportFlatLosses(const char* path, const int* asIfRead, int missing, int otherIds,
                      int firstPast, int lastPast);
// "merged: 78 sectors from dump 1, 3 from dump 2", the sectors `taken` from each dump.
void reportMerged(const int* taken);

#endif
