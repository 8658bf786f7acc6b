#include <cstdio>
#include <cstdlib>

#include "tool/d88cut.h"

D88Reader imageReader;
std::uint8_t transferBuffer[TRANSFER_BUFFER_SIZE];

namespace {

// "The file cannot be opened." in Japanese, as Shift-JIS bytes for a code page 932 console.
constexpr char OPEN_FAILURE_MESSAGE[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1.\n";

// Linux hands a program started with no arguments at all an empty argv[0].
const char* programName(int argc, char* argv[]) {
    if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') {
        return "d88cut";
    }
    return argv[0];
}

}  // namespace

int runCut(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s [d88file]\n", programName(argc, argv));
        return EXIT_FAILURE;
    }
    if (!imageReader.open(argv[1])) {
        std::fputs(OPEN_FAILURE_MESSAGE, stderr);
        return EXIT_FAILURE;
    }
    // When no image can be selected every read below yields nothing, and the status says so.
    imageReader.selectDisk(0);
    imageReader.setSectorRange(1, 8);
    outputFailed = false;
    extractFixedFiles();
    const bool bankRead = splitMusBank();
    return bankRead && !outputFailed ? EXIT_SUCCESS : EXIT_FAILURE;
}
