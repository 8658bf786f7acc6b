#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/d88cut.h"
#include "tool/report.h"

std::FILE* outputFile = nullptr;
bool outputFailed = false;

namespace {

struct FixedFile {
    const char* name;
    int run;   // of CUT_RUNS
    int skip;  // bytes of the run before the file
    int length;
};

constexpr FixedFile FIXED_FILES[] = {
    {"PROG", PROG_RUN, 8, 17532},
    {"DATA", DATA_RUN, 140, 6087},
    {"EFFECT", EFFECT_RUN, 0, 1024},
};

constexpr bool filesFillTheirRuns() {
    for (const FixedFile& file : FIXED_FILES) {
        if (file.skip + file.length != CUT_RUNS[file.run].length) {
            return false;
        }
    }
    return true;
}
static_assert(filesFillTheirRuns(), "a fixed file is the rest of its run after the bytes skipped");

// "cutting ... NAME": the line is the same each time, and needs no format to be parsed.
void announce(const char* name) {
    // Checked once the run is over.
    static_cast<void>(std::fputs("cutting ... ", stdout));
    static_cast<void>(std::fputs(name, stdout));
    static_cast<void>(std::putchar('\n'));
}

bool createOutput(const char* name) {
    errno = 0;
    outputFile = std::fopen(name, "wb");
    if (outputFile == nullptr) {
        reportWriteFailure(name, errno);
        return false;
    }
    // Each file goes out in one fwrite, which a buffer would only copy; if the stream keeps
    // its buffer it is just as correct.
    static_cast<void>(std::setvbuf(outputFile, nullptr, _IONBF, 0));
    return true;
}

// Writes to and closes outputFile; a failure may show only when the close flushes the stream.
bool finishOutput(const char* name, const std::uint8_t* data, int length) {
    const std::size_t size = static_cast<std::size_t>(length);
    errno = 0;
    bool written = std::fwrite(data, 1, size, outputFile) == size;
    int error = errno;
    if (std::fclose(outputFile) != 0 && written) {
        written = false;
        error = errno;
    }
    outputFile = nullptr;
    if (!written) {
        reportWriteFailure(name, error);
    }
    return written;
}

}  // namespace

void reportWriteFailure(const char* name, int error) {
    // Ignored: no one is left to tell.
    static_cast<void>(
        std::fprintf(stderrAfterStdout(), "cannot write %s: %s\n", name, reasonFor(error)));
    outputFailed = true;
}

bool extractFile(const char* name, int runIndex, int skip, int length) {
    const TransferRun run(runIndex);
    if (run.got() == 0) {
        reportUnread(name, "not written", run);
        return false;
    }
    announce(name);
    // A run read only in part still gives the whole file, from whatever the buffer holds.
    reportFileBytes(name, run, skip, length);
    return createOutput(name) && finishOutput(name, run.bytes(skip, length), length);
}

bool writeFile(const char* name, const std::uint8_t* data, int length, const TransferRun* from,
               int base) {
    if (!createOutput(name)) {
        return false;
    }
    announce(name);
    if (from != nullptr) {
        reportFileBytes(name, *from, base, length);
    }
    return finishOutput(name, data, length);
}

void extractFixedFiles() {
    for (const FixedFile& file : FIXED_FILES) {
        extractFile(file.name, file.run, file.skip, file.length);
    }
}
