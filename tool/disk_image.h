#ifndef D88CUT_TOOL_DISK_IMAGE_H
#define D88CUT_TOOL_DISK_IMAGE_H

#include <cstdint>

#include "tool/command_line.h"

// The disk as every dump gives it: every track any dump holds, each sector the merge's choice,
// as one D88 image. It is made in room of its own, once the cut's runs are read, and written,
// mapped and told of from there.

// What a sector of the image is, as the map and the disk line tell it.
enum class SectorState : std::uint8_t {
    Clean,        // its bytes have a good CRC, or the dumping tool recorded them as sound
    Unverified,   // from a container that records no status, no dump reading it cleanly
    Conflict,     // error-free reads of other dumps differ from the bytes taken, or its flux does
    Flawed,       // no read of it is error-free
    WithoutData,  // no dump gives its data field: status 0xF0
    STATES
};

// The counts of the disk line.
struct DiskCounts {
    int tracks;  // that hold records
    int sectors;
    int states[static_cast<int>(SectorState::STATES)];
};

// Reads every track of every dump and makes the image; `showProgress` rewrites a line on standard
// error as each track is read. False, with `why` saying so, where the image would not fit its
// room.
bool makeDiskImage(bool showProgress, const char*& why);
const DiskCounts& diskCounts();

// Writes the image to `path` as the container `kind`, through a temporary file, read back with
// the reader before it takes the place of `path`; false, having said why of `given`, the name
// the user gave, where it was not written.
bool writeDiskImage(const char* path, const char* given, ImageKind kind);
// Says what the container `kind`, written to `given`, leaves out of the image, where it does.
void reportWhatIsLeftOut(const char* given, ImageKind kind);
// Writes the image to standard output, read back from memory first.
bool writeDiskImageToStandardOutput();

// The map of the disk on standard output: a row a cylinder, a column of characters a head.
void printDiskMap(bool colours);

#endif
