#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tool/d88cut.h"
#include "tool/report.h"
#include "tool/terminal.h"

D88Reader imageReader;
std::uint8_t transferBuffer[TRANSFER_BUFFER_SIZE];

namespace {

// "The file cannot be opened." in Japanese: as Shift-JIS bytes for a code page 932 console,
// which is what a file or a pipe gets, and as the text for a terminal that shows it.
constexpr char OPEN_FAILURE_MESSAGE[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1.\n";
constexpr char OPEN_FAILURE_TEXT[] =
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA\xE3\x83\xBC\xE3\x83"
    "\x97\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93.\n";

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
        "Cuts PROG, DATA, EFFECT and MUS01 to MUS30 out of a disk image into the current "
        "directory.\n"
        "Reads D88, FDI, DIM, NFD r0 and headerless images, told apart by their content.\n"
        "  --image N DISK  cuts image N (from 1) of a D88 file of several images\n"
        "Standard error names, by sector, whatever could not be read cleanly, and why.\n"
        "Exit status:\n"
        "  0  the MUS bank was read and every file was written\n"
        "  1  wrong arguments, no disk to cut, no MUS bank, a file not written\n",
        stdout));
}

// Ignored throughout: no one is left to tell. On a terminal both lines go out as one message.
void reportOpenFailure(const OpenError& failure) {
    const char* reason = reasonFor(failure.error);
    if (failure.stage == OpenStage::Spool) {
        static_cast<void>(
            std::fprintf(stderr, "cannot read the disk image from a pipe: %s\n", reason));
        return;
    }
    if (!writeToTerminal(stderr,
                         {OPEN_FAILURE_TEXT, "cannot open the disk image: ", reason, "\n"})) {
        static_cast<void>(std::fputs(OPEN_FAILURE_MESSAGE, stderr));
        static_cast<void>(std::fprintf(stderr, "cannot open the disk image: %s\n", reason));
    }
}

// "--image N DISK" takes N of decimal digits only, of value 1 to D88_MAX_IMAGES; 0 for any
// other N.
int imageNumber(const char* text) {
    int value = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') {
            return 0;
        }
        value = 10 * value + (*digit - '0');
        if (value > D88_MAX_IMAGES) {
            return 0;
        }
    }
    return value;
}

// Whether the file holds images the user may choose between: each starts after the one before
// it, which a size field of 0, giving 64 images at one place, does not.
bool severalImages() {
    const int images = imageReader.imageCount();
    for (int i = 1; i < images; ++i) {
        if (imageReader.imageOffset(i) <= imageReader.imageOffset(i - 1)) {
            return false;
        }
    }
    return images > 1;
}

// Opens the disk and selects image `image` (from 1): false, having said why, when there is no
// disk to cut.
bool openDisk(const char* path, int image) {
    if (!imageReader.open(path)) {
        reportOpenFailure(imageReader.openError());
        return false;
    }
    if (imageReader.refusal().kind != RefusalKind::None) {
        reportRefusal(imageReader.refusal());
        return false;
    }
    const int images = imageReader.imageCount();
    if (images > 0 && image > images) {
        reportNoImage(images, image);
        return false;
    }
    // Without an image every read would yield nothing; that is the one thing to say.
    if (!imageReader.selectDisk(image - 1)) {
        if (imageReader.openError().stage != OpenStage::None) {
            reportOpenFailure(imageReader.openError());
        } else {
            static_cast<void>(std::fputs("no disk image in the file\n", stderrAfterStdout()));
        }
        return false;
    }
    // An image none of whose tracks can be read is not cut.
    if (imageReader.refusal().kind != RefusalKind::None) {
        reportRefusal(imageReader.refusal());
        return false;
    }
    return true;
}

// Standard output is checked once, after the last line: a line that could not be written fails
// the run as a file would.
bool finishStdout() {
    flushStdout();
    if (stdoutError == 0 && std::ferror(stdout) == 0) {
        return true;
    }
    reportWriteFailure("standard output", stdoutError);
    return false;
}

}  // namespace

// An argument that is not exactly one of the options is the disk's path.
int runCut(int argc, char* argv[]) {
    outputFailed = false;
    damageReported = false;
    stdoutError = 0;
    const bool imageGiven = argc == 4 && std::strcmp(argv[1], "--image") == 0;
    if (argc != 2 && !imageGiven) {
        printUsage(stderr, programName(argc, argv));
        return EXIT_FAILURE;
    }
    const char* path = argv[argc - 1];
    const int image = imageGiven ? imageNumber(argv[2]) : 1;
    if (image == 0 || std::strcmp(path, "--image") == 0 ||
        std::strncmp(path, "--image=", std::strlen("--image=")) == 0) {
        printUsage(stderr, programName(argc, argv));
        return EXIT_FAILURE;
    }
    if (!imageGiven && std::strcmp(path, "--help") == 0) {
        printHelp(programName(argc, argv));
        return finishStdout() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (!imageGiven && std::strcmp(path, "--version") == 0) {
        // Ignored: checked just below.
        static_cast<void>(std::fputs("d88cut " D88CUT_VERSION "\n", stdout));
        return finishStdout() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (!openDisk(path, image)) {
        return EXIT_FAILURE;
    }
    imageReader.setSectorRange(1, 8);
    extractFixedFiles();
    const bool bankRead = splitMusBank();
    if (damageReported && severalImages()) {
        reportOtherImages(imageReader.imageCount(), image);
    }
    const bool progressWritten = finishStdout();
    return bankRead && progressWritten && !outputFailed ? EXIT_SUCCESS : EXIT_FAILURE;
}
