#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "tool/command_line.h"
#include "tool/cut_runs.h"
#include "tool/d88cut.h"
#include "tool/disk_image.h"
#include "tool/folder.h"
#include "tool/output_target.h"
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

// Every line within 80 columns, but the usage line, which names the program as it was started.
void printHelp(const char* program) {
    printUsage(stdout, program);
    // Ignored: checked at the end.
    static_cast<void>(std::fputs(
        "       d88cut [OPTION]... DISK...\n"
        "Cuts PROG, DATA, EFFECT and MUS01 to MUS30 out of a dump of the disk into the\n"
        "current folder. Reads D88, FDI, DIM, NFD r0, ImageDisk and headerless images,\n"
        "told apart by their content, and flux, which it decodes: SCP and HFE files,\n"
        "and KryoFlux stream sets, given as their folder or one of their files.\n"
        "Options, anywhere before --:\n"
        "  -C DIR, -CDIR         writes the files into the folder DIR, made if missing\n"
        "  -o FILE, --output=FILE\n"
        "                        writes the whole disk, merged from every DISK, to FILE\n"
        "                        too, as its extension names: .d88 (or .d77, .d68, .d98,\n"
        "                        .88d), .hdm (or .img, .ima, .xdf, .2hd, .dup, .tfd),\n"
        "                        .fdi, .imd or .hfe; - writes a D88 to standard output\n"
        "  --map                 prints a map of the whole disk: what reads cleanly where\n"
        "                        (. clean, : unverified, c in conflict, x flawed,\n"
        "                        - without data, blank: no sector)\n"
        "  --color[=WHEN]        colours the map: auto (on a terminal), always or never\n"
        "  --image N, --image=N  cuts image N (from 1) of the D88 file DISK after it\n"
        "  -h, --help            prints this, and exits\n"
        "  -V, --version         prints the version, and exits\n"
        "  --                    makes every argument after it a DISK\n"
        "A DISK of - is standard input; a disk named like an option is given as ./-x.\n"
        "Several DISKs, dumps of one disk (at most 16), are cut as one: each sector\n"
        "comes from the dumps that read it best.\n"
        "Standard error names, by sector, whatever could not be read cleanly, and why;\n"
        "of flux, every sector is judged by its own CRC over every revolution.\n"
        "Exit status:\n"
        "  0  the MUS bank was read and every file was written\n"
        "  1  wrong arguments; a disk that cannot be opened or read; no disk to cut in\n"
        "     the file; dumps not of one disk; no MUS bank; a file or folder that could\n"
        "     not be written\n",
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

// A flux dump tells its disk by the IDs it reads: where the first track the cut reads holds
// sound IDs and none of this disk's sectors, it is of another disk, which a sector image's
// container would have told by its header.
bool isFluxOfAnotherDisk(int dump) {
    D88Reader& reader = *dumps.readers[dump];
    if (!reader.isFlux()) {
        return false;
    }
    const int firstTrack = CUT_RUNS[PROG_RUN].start.track;
    static std::uint8_t ids[4 * 1024];
    const int listed = reader.readSectorIds(firstTrack, ids, sizeof ids) / 4;
    for (int s = 0; s < listed; ++s) {
        const std::uint8_t* id = ids + std::ptrdiff_t{4} * s;
        if (id[3] == DISK_SIZE_CODE && id[2] >= 1 && id[2] <= DISK_SECTORS) {
            return false;
        }
    }
    if (listed == 0) {
        return false;
    }
    reportFluxOfAnotherDisk(dump, firstTrack, listed, ids[3]);
    return true;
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
    return !isFluxOfAnotherDisk(dump);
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
    // Where the lines go to standard error, standard output holds the image, said as written.
    if (linesOut != stdout) {
        return true;
    }
    if ((standardStreamsFoundClosed() & STANDARD_OUTPUT) != 0 && stdoutError == 0) {
        stdoutError = EBADF;
    }
    if (stdoutError == 0 && std::ferror(stdout) == 0) {
        return true;
    }
    reportWriteFailure("standard output", stdoutError);
    return false;
}

// The disk as the dumps give it, where -o or --map asks for it: made once they are known to be of
// one disk, and written from the folder the run started in, as each dump's path is taken. Returns
// whether it was made.
bool makeImage(const CommandLine& line, bool& written) {
    written = false;
    const char* why = nullptr;
    if (!makeDiskImage(isTerminal(stderr), why)) {
        reportImageNotMade(line.output, why);
        return false;
    }
    written =
        line.output != nullptr &&
        (line.imageToStandardOutput ? writeDiskImageToStandardOutput()
                                    : writeDiskImage(line.imagePath, line.output, line.imageKind));
    return true;
}

// Once the dumps are open: nothing is written until they are known to be of one disk and the
// folder the files go to is there.
int cut(const CommandLine& line, const char* folder) {
    const bool wholeDisk = line.output != nullptr || line.map;
    for (int k = 0; k < dumps.count && wholeDisk; ++k) {
        dumps.readers[k]->keepDecodedTracks(true);
    }
    readRuns();
    for (int k = 0; k < dumps.count && wholeDisk; ++k) {
        dumps.readers[k]->keepDecodedTracks(false);
    }
    if (dumps.count > 1 && !dumpsAreOfOneDisk()) {
        return EXIT_FAILURE;
    }
    noteDumpsThatMayBeWritten();
    // The flux lines tell of the cut's sectors, not of the disk's.
    FluxCounts cutCounts[MAX_DUMPS];
    for (int k = 0; k < dumps.count; ++k) {
        cutCounts[k] = dumps.readers[k]->fluxCounts();
    }
    // The folder is made before FILE is written, which may lie in it, and entered after.
    errno = 0;
    if (folder != nullptr && !makeFolder(folder)) {
        reportFolderFailure(folder, errno);
        return EXIT_FAILURE;
    }
    bool imageWritten = false;
    const bool imageMade = wholeDisk && makeImage(line, imageWritten);
    errno = 0;
    if (folder != nullptr && !enterFolder()) {
        reportFolderFailure(folder, errno);
        return EXIT_FAILURE;
    }
    outputFolder = folder;
    extractFixedFiles();
    const bool bankRead = splitMusBank();
    if (folder != nullptr && filesWritten == 0) {
        removeMadeFolders();
    }
    if (imageMade && line.map) {
        printDiskMap(line.colours == CommandLine::Colours::Always ||
                     (line.colours == CommandLine::Colours::Auto && showsColours(linesOut)));
    }
    // The map's counts, without FILE where it is not written.
    if (imageWritten || (imageMade && line.output == nullptr)) {
        const DiskCounts& disk = diskCounts();
        const DiskDestination destination = line.output == nullptr ? DiskDestination::None
                                            : line.imageToStandardOutput
                                                ? DiskDestination::StandardOutput
                                                : DiskDestination::File;
        reportDisk(destination, line.output, line.imageKind, disk.tracks, disk.sectors,
                   disk.states);
        if (destination == DiskDestination::File) {
            reportWhatIsLeftOut(line.output, line.imageKind);
        }
    }
    // A dump given again is not read again, and its verdicts are the first's.
    for (int k = 0; k < dumps.count; ++k) {
        if (dumps.readers[k]->isFlux() && dumps.sameFileAs[k] < 0) {
            reportFluxCounts(k, cutCounts[k]);
        }
    }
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

// Where the files of a run started from Explorer go.
char folderBesideTheDisk[4 * 32768 + 16];

// What the command line asks, done; returns the exit status. A run started from Explorer, which
// has no folder to speak of, writes beside the first disk; with no disk, a double click, it says
// what the program is for.
int runCommandLine(const CommandLine& line, int argc, char* argv[], bool explorer) {
    const char* program = programName(argc, argv);
    switch (line.ask) {
        case CommandLine::Ask::Usage:
            if (explorer && argc <= 1) {
                printHelp(program);
                // Ignored: checked just below.
                static_cast<void>(
                    std::fputs("To cut a disk image, drop it onto d88cut.exe.\n", stdout));
                static_cast<void>(finishStdout());
                return EXIT_FAILURE;
            }
            printUsage(stderr, program);
            reportCommandLineFault(line);
            return EXIT_FAILURE;
        case CommandLine::Ask::Help:
            printHelp(program);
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
    const char* folder = line.folder;
    if (explorer && folder == nullptr && line.dumps[0].path != nullptr &&
        folderBeside(line.dumps[0].path, folderBesideTheDisk, sizeof folderBesideTheDisk)) {
        folder = folderBesideTheDisk;
    }
    makeReaders(line.dumpCount);
    const int status = openDumps(line) ? cut(line, folder) : EXIT_FAILURE;
    destroyReaders();
    return status;
}

// A window Explorer opened closes with the program: it waits for its reader.
void waitForEnter() {
    // Ignored: there is no one else to tell.
    static_cast<void>(std::fputs("Press Enter to close this window.\n", stdout));
    static_cast<void>(std::fflush(stdout));
    for (int ch = std::getchar(); ch != EOF && ch != '\n'; ch = std::getchar()) {
    }
}

}  // namespace

int runCut(int argc, char* argv[]) {
    outputFailed = false;
    outputFolder = nullptr;
    filesWritten = 0;
    startReport();
    CommandLine line = parseCommandLine(argc, argv);
    checkOutputTarget(line);
    if (line.fault != CommandLine::Fault::None) {
        line.ask = CommandLine::Ask::Usage;
    }
    linesOut = line.imageToStandardOutput ? stderr : stdout;
    const bool explorer = startedFromExplorer();
    const int status = runCommandLine(line, argc, argv, explorer);
    if (explorer) {
        waitForEnter();
    }
    return status;
}
