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
    SectorAddress start;
    int skip;  // bytes of the run before the file
    int length;
};

constexpr FixedFile FIXED_FILES[] = {
    {"PROG", {2, {1, 0, 2, 3}}, 8, 17532},
    {"DATA", {4, {2, 0, 3, 3}}, 140, 6087},
    {"EFFECT", {12, {6, 0, 7, 3}}, 0, 1024},
};

constexpr bool fitsTransferRun() {
    for (const FixedFile& file : FIXED_FILES) {
        const int run = file.skip + file.length;
        if (run > TRANSFER_BUFFER_SIZE || run > MAX_RUN_SECTORS * (128 << file.start.id.n)) {
            return false;
        }
    }
    return true;
}
static_assert(fitsTransferRun(), "every fixed file's run fits the transfer buffer and its account");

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

bool extractFile(const char* name, int track, int c, int h, int r, int n, int skip, int length) {
    const TransferRun run(track, c, h, r, n, skip + length);
    if (run.got() == 0) {
        reportUnread(name, "not written", run);
        return false;
    }
    announce(name);
    // A run read only in part still gives the whole file, from whatever the buffer holds.
    reportFileBytes(name, run, skip, length);
    return createOutput(name) && finishOutput(name, transferBuffer + skip, length);
}

bool writeFile(const char* name, const std::uint8_t* data, int length, const TransferRun* from) {
    if (!createOutput(name)) {
        return false;
    }
    announce(name);
    if (from != nullptr) {
        reportFileBytes(name, *from, static_cast<int>(data - transferBuffer), length);
    }
    return finishOutput(name, data, length);
}

void extractFixedFiles() {
    for (const FixedFile& file : FIXED_FILES) {
        const SectorAddress& at = file.start;
        extractFile(file.name, at.track, at.id.c, at.id.h, at.id.r, at.id.n, file.skip,
                    file.length);
    }
}
