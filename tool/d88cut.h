#ifndef D88CUT_TOOL_D88CUT_H
#define D88CUT_TOOL_D88CUT_H

#include <cstdint>
#include <cstdio>

#include "image/d88_reader.h"

// 77 cylinders x 2 heads x 8 sectors of 1024 bytes: the whole disk.
constexpr int TRANSFER_BUFFER_SIZE = 77 * 2 * 8 * 1024;

constexpr int MUS_BANK_SIZE = 0xDB00;
constexpr int MUS_ENTRY_COUNT = 30;

extern D88Reader imageReader;
// Every run is read into it from its first byte; bytes past the latest run keep what they held.
extern std::uint8_t transferBuffer[TRANSFER_BUFFER_SIZE];
// The output file being written; open only within one writer call.
extern std::FILE* outputFile;
// Set when an output file or a progress line could not be written in full during this run.
extern bool outputFailed;
// The folder the files go to, as given; nullptr for the current folder.
extern const char* outputFolder;
// The files put in place in this run.
extern int filesWritten;

// Prints "cannot write NAME: REASON" on standard error for `error` (an errno value, 0 when unknown)
// and sets outputFailed.
void reportWriteFailure(const char* name, int error);

// Reads run `run` (of CUT_RUNS) into transferBuffer and writes its `length` bytes from `skip` on
// to `name`. Returns false when nothing could be read or written.
bool extractFile(const char* name, int run, int skip, int length);
class TransferRun;
// Writes `length` (>= 0) bytes of `data` to `name`. Returns false when it could not. When the
// bytes are those from byte `base` on of the run `from`, which of them are not a clean read
// follows the progress line.
bool writeFile(const char* name, const std::uint8_t* data, int length,
               const TransferRun* from = nullptr, int base = 0);

// Whether `name`, the last part of a path, is one the cut writes, as a file system that matches
// names without case takes it, and Windows, which drops a name's trailing dots and spaces.
bool isCutName(const char* name);
// The last part of `path`: what follows its last separator.
const char* lastNameOf(const char* path);

// Writes `length` bytes of `data` to `path`, a file that is no dump and none of the cut's, as the
// cut's files are written; before it takes the place of `path`, `readsBack(written, inPlace)` is
// asked of the file written, `path` itself where it was written in place, and one that does not
// read back, having said why, is removed. False when it was not written.
bool writeCheckedFile(const char* path, const std::uint8_t* data, int length,
                      bool (*readsBack)(const char* written, bool inPlace));

// Notes the dumps that may be one of the files the cut writes, which are then looked for before
// each is written: a dump is never written over. Before the folder the files go to is entered,
// as a dump's path is taken from the folder the run started in.
void noteDumpsThatMayBeWritten();
// PROG, DATA and EFFECT, each from its fixed place on the disk.
void extractFixedFiles();
// MUS01 to MUS30 from the MUS bank; false when the bank yields no data at all.
bool splitMusBank();

// The whole run, from the command line to the exit status.
int runCut(int argc, char* argv[]);

#endif
