#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "tool/command_line.h"
#include "tool/d88cut.h"
#include "tool/folder.h"
#include "tool/report.h"
#include "tool/terminal.h"

D88Reader imageReader;
std::uint8_t transferBuffer[TRANSFER_BUFFER_SIZE];

namespace {

// The readers of dumps 2 to 16, made only for a run that names them: a run of one dump neither
// makes nor destroys them.
alignas(D88Reader) unsigned char otherReaders[MAX_DUMPS - 1][sizeof(D88Reader)];

void makeReaders(int count) {
    dumps.count = count;
    dumps.readers[0] = &imageReader;
    for (int k = 1; k < count; ++k) {
        dumps.readers[k] = ::new (static_cast<void*>(otherReaders[k - 1])) D88Reader;
    }
}

// Closes every dump but the first, whose reader lives as long as the program.
void destroyReaders() {
    for (int k = 1; k < dumps.count; ++k) {
        dumps.readers[k]->~D88Reader();
    }
    dumps.count = 1;
}

// Linux hands a program started with no arguments at all an empty argv[0].
const char* programName(int argc, char* argv[]) {
    if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') {
        return "d88cut";
    }
    return argv[0];
}

void printUsage(std::FILE* stream, const char* program) {
    // A terminal shows the name as typed, whatever characters it holds.
    if (!writeToTerminal(stream, {"Usage: ", program, " [d88file]\n"})) {
        // Ignored: standard output is checked at the end; standard error has no one to tell.
        static_cast<void>(std::fprintf(stream, "Usage: %s [d88file]\n", program));
    }
}

void printHelp(const char* program) {
    printUsage(stdout, program);
    // Ignored: checked at the end.
    static_cast<void>(std::fputs(
        "       d88cut [-C DIR] [--image N] DISK [[--image N] DISK]...\n"
        "       d88cut [-C DIR] -- DISK...\n"
        "Cuts PROG, DATA, EFFECT and MUS01 to MUS30 out of a disk image into the current\n"
        "directory.\n"
        "Reads D88, FDI, DIM, NFD r0 and headerless images, told apart by their content.\n"
        "  --image N DISK  cuts image N (from 1) of a D88 file of several images\n"
        "  -C DIR          writes the files into the folder DIR, made if it is missing\n"
        "  --              makes every argument after it a DISK\n"
        "  -               as a DISK, is standard input\n"
        "Several DISKs, dumps of one disk (at most 16), are cut as one: each sector\n"
        "comes from a dump that read it cleanly.\n"
        "Standard error names, by sector, whatever could not be read cleanly, and why.\n"
        "Exit status:\n"
        "  0  the MUS bank was read and every file was written\n"
        "  1  wrong arguments, no disk to cut, no MUS bank, a file that could not be\n"
        "     written\n",
        stdout));
}

// Whether dump `dump` holds images the user may choose between: each starts after the one
// before it, which a size field of 0, giving 64 images at one place, does not.
bool severalImages(int dump) {
    const D88Reader& reader = *dumps.readers[dump];
    const int images = reader.imageCount();
    for (int i = 1; i < images; ++i) {
        if (reader.imageOffset(i) <= reader.imageOffset(i - 1)) {
            return false;
        }
    }
    return images > 1;
}

// Opens dump `dump` and selects its image: false, having said why, when there is no disk to
// cut.
bool openDump(int dump, const DumpArgument& argument) {
    D88Reader& reader = *dumps.readers[dump];
    const bool opened =
        argument.path != nullptr ? reader.open(argument.path) : reader.openStandardInput();
    if (!opened) {
        reportOpenFailure(dump, reader.openError());
        return false;
    }
    if (reader.refusal().kind != RefusalKind::None) {
        reportRefusal(dump, reader.refusal());
        return false;
    }
    const int images = reader.imageCount();
    if (images > 0 && argument.image > images) {
        reportNoImage(dump, images, argument.image);
        return false;
    }
    // Without an image every read would yield nothing; that is the one thing to say.
    if (!reader.selectDisk(argument.image - 1)) {
        if (reader.openError().stage != OpenStage::None) {
            reportOpenFailure(dump, reader.openError());
        } else {
            reportNoDiskImage(dump);
        }
        return false;
    }
    // An image none of whose tracks can be read is not cut.
    if (reader.refusal().kind != RefusalKind::None) {
        reportRefusal(dump, reader.refusal());
        return false;
    }
    reader.setSectorRange(1, 8);
    return true;
}

// Every dump is opened before any is read for the cut, and each that cannot be says why.
bool openDumps(const CommandLine& line) {
    bool opened = true;
    for (int k = 0; k < dumps.count; ++k) {
        dumps.images[k] = line.dumps[k].image;
        dumps.paths[k] = line.dumps[k].path;
        opened = openDump(k, line.dumps[k]) && opened;
    }
    findSameFiles();
    return opened;
}

// Two dumps that differ on a sector both give without an error, and on at least as many as they
// agree on, are not of one disk: each such two is said, and nothing is cut.
bool dumpsAreOfOneDisk() {
    const DumpComparison& compared = dumpComparison();
    bool oneDisk = true;
    for (int a = 0; a < dumps.count; ++a) {
        for (int b = a + 1; b < dumps.count; ++b) {
            const int differ = compared.differ[a][b];
            if (differ > 0 && differ >= compared.agree[a][b]) {
                reportDifferentDisks(a, b, compared.agree[a][b] + differ, differ);
                oneDisk = false;
            }
        }
    }
    return oneDisk;
}

// Two dumps the cut takes parts from, which share no part both give without an error, may well
// be of other disks: nothing compared them.
void reportDumpsNotCompared(const int* taken) {
    const DumpComparison& compared = dumpComparison();
    for (int a = 0; a < dumps.count; ++a) {
        for (int b = a + 1; b < dumps.count; ++b) {
            if (taken[a] > 0 && taken[b] > 0 && compared.agree[a][b] + compared.differ[a][b] == 0) {
                reportNotCompared(a, b);
            }
        }
    }
}

// Standard output is checked once, after the last line: a line that could not be written fails
// the run as a file would. One found closed when a file was opened is the null device now.
bool finishStdout() {
    flushStdout();
    if ((standardStreamsFoundClosed() & STANDARD_OUTPUT) != 0 && stdoutError == 0) {
        stdoutError = EBADF;
    }
    if (stdoutError == 0 && std::ferror(stdout) == 0) {
        return true;
    }
    reportWriteFailure("standard output", stdoutError);
    return false;
}

// Once the dumps are open: nothing is written until they are known to be of one disk and the
// folder the files go to is there.
int cut(const CommandLine& line) {
    readRuns();
    if (dumps.count > 1 && !dumpsAreOfOneDisk()) {
        return EXIT_FAILURE;
    }
    errno = 0;
    if (line.folder != nullptr && !enterFolder(line.folder)) {
        const int error = errno;
        static_cast<void>(std::fprintf(stderrAfterStdout(),
                                       "cannot write into the folder given with -C: %s\n",
                                       reasonFor(error)));
        return EXIT_FAILURE;
    }
    noteDumpsThatMayBeWritten();
    extractFixedFiles();
    const bool bankRead = splitMusBank();
    if (dumps.count > 1) {
        int taken[MAX_DUMPS];
        countTaken(taken);
        reportDumpsNotCompared(taken);
        reportMerged(taken);
    }
    for (int k = 0; k < dumps.count; ++k) {
        if (damageReported && severalImages(k)) {
            reportOtherImages(k, dumps.readers[k]->imageCount(), dumps.images[k]);
        }
    }
    const bool progressWritten = finishStdout();
    return bankRead && progressWritten && !outputFailed ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int runCut(int argc, char* argv[]) {
    outputFailed = false;
    damageReported = false;
    stdoutError = 0;
    const CommandLine line = parseCommandLine(argc, argv);
    switch (line.ask) {
        case CommandLine::Ask::Usage:
            printUsage(stderr, programName(argc, argv));
            return EXIT_FAILURE;
        case CommandLine::Ask::Help:
            printHelp(programName(argc, argv));
            return finishStdout() ? EXIT_SUCCESS : EXIT_FAILURE;
        case CommandLine::Ask::Version:
            // Ignored: checked just below.
            static_cast<void>(std::fputs("d88cut " D88CUT_VERSION "\n", stdout));
            return finishStdout() ? EXIT_SUCCESS : EXIT_FAILURE;
        case CommandLine::Ask::TooManyDumps:
            static_cast<void>(
                std::fprintf(stderr, "d88cut cuts at most %d dumps as one\n", MAX_DUMPS));
            return EXIT_FAILURE;
        case CommandLine::Ask::Cut:
            break;
    }
    makeReaders(line.dumpCount);
    const int status = openDumps(line) ? cut(line) : EXIT_FAILURE;
    destroyReaders();
    return status;
}
