#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/open_path.h"
#include "tool/d88cut.h"
#include "tool/folder.h"
#include "tool/output_path.h"
#include "tool/report.h"

std::FILE* outputFile = nullptr;
bool outputFailed = false;
const char* outputFolder = nullptr;
int filesWritten = 0;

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

// "cutting ... NAME": the line is the same each time, and needs no format to be parsed; it is
// put together first, and handed to the stream in one call.
void announce(const char* name) {
    static constexpr char START[] = "cutting ... ";
    constexpr std::size_t START_LENGTH = sizeof START - 1;
    char line[START_LENGTH + 8];
    const std::size_t length = std::min(std::strlen(name), sizeof line - START_LENGTH - 1);
    std::copy_n(START, START_LENGTH, line);
    std::copy_n(name, length, line + START_LENGTH);
    line[START_LENGTH + length] = '\n';
    // Checked once the run is over.
    static_cast<void>(std::fwrite(line, 1, START_LENGTH + length + 1, linesOut));
}

}  // namespace

// "PROG", "mus01", "Data.".
bool isCutName(const char* name) {
    std::size_t length = std::strlen(name);
    while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) {
        --length;
    }
    char upper[8];
    if (length >= sizeof upper) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char ch = name[i];
        upper[i] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
    upper[length] = '\0';
    for (const FixedFile& file : FIXED_FILES) {
        if (std::strcmp(upper, file.name) == 0) {
            return true;
        }
    }
    if (length != 5 || std::strncmp(upper, "MUS", 3) != 0 || upper[3] < '0' || upper[3] > '9' ||
        upper[4] < '0' || upper[4] > '9') {
        return false;
    }
    const int number = 10 * (upper[3] - '0') + (upper[4] - '0');
    return number >= 1 && number <= MUS_ENTRY_COUNT;
}

const char* lastNameOf(const char* path) {
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at) {
        if (isPathSeparator(*at)) {
            name = at + 1;
        }
    }
    return name;
}

namespace {

// The dumps a file the cut writes may be: a dump with another name and no other cannot be.
// Standard input has no name to tell by.
bool mayBeWritten[MAX_DUMPS];
bool anyMayBeWritten = false;

// The dump that `name` is, the link itself or with `followLinks` what it points at; -1 if none.
// Only the dumps `asked` are looked for.
int dumpNamed(const char* name, bool followLinks, const bool* asked) {
    FileIdentity named{};
    if (!identityOfPath(name, followLinks, named)) {
        return -1;
    }
    for (int k = 0; k < dumps.count; ++k) {
        if ((asked == nullptr || asked[k]) && dumps.readers[k]->isFileOf(named)) {
            return k;
        }
    }
    return -1;
}

// Where the file being written goes until it is whole: ".NAME.d88cut" beside NAME, or NAME itself
// where the folder cannot rename. Room for the longest path Windows takes.
constexpr char SUFFIX[] = ".d88cut";
char temporaryName[std::size_t{4} * 32768 + sizeof SUFFIX + 1];
bool writingInPlace = false;

// Put together by hand: a format would cost more than the write. A name of the cut's is short and
// in the current folder; any other keeps its folder. False where it does not fit.
bool nameTemporaryFile(const char* name, bool cutFile) {
    char* at = temporaryName;
    const char* last = name;
    if (!cutFile) {
        last = lastNameOf(name);
        const auto folder = static_cast<std::size_t>(last - name);
        if (folder + std::strlen(last) + 1 + sizeof SUFFIX > sizeof temporaryName) {
            return false;
        }
        std::memcpy(at, name, folder);
        at += folder;
    }
    *at++ = '.';
    for (const char* from = last; *from != '\0'; ++from) {
        *at++ = *from;
    }
    for (const char ch : SUFFIX) {
        *at++ = ch;
    }
    return true;
}

bool refusesRename(int error) {
    return error == EPERM || error == ENOTSUP || error == ENOSYS || error == EXDEV;
}

// A folder that lets no file be made in it: said once, for every file that fails so.
bool isFolderFault(int error) {
    return error == EACCES || error == EROFS;
}
bool folderFaultReported = false;

// In place, through a link, NAME may be any dump at all. `besideError` is why the temporary
// file beside it could not be made, 0 when it was. A file of the cut's that cannot be made for
// its folder says so of the folder, once.
bool openInPlace(const char* name, int besideError, bool cutFile) {
    writingInPlace = true;
    const int dump = dumpNamed(name, true, nullptr);
    if (dump >= 0) {
        reportIsADump(name, dump);
        return false;
    }
    errno = 0;
    outputFile = openForWriting(name);
    if (outputFile == nullptr) {
        const int error = errno;
        if (cutFile && isFolderFault(besideError) && isFolderFault(error)) {
            if (!folderFaultReported) {
                reportFolderFailure(outputFolder, error);
                folderFaultReported = true;
            }
            outputFailed = true;
        } else {
            reportWriteFailure(name, error);
        }
        return false;
    }
    return true;
}

// A leftover of a run that was killed is replaced, unless it is a dump. A file of the cut's is
// looked for among the dumps that may be one; any other among every dump.
bool createOutput(const char* name, bool cutFile = true) {
    const int dump = !cutFile          ? dumpNamed(name, false, nullptr)
                     : anyMayBeWritten ? dumpNamed(name, false, mayBeWritten)
                                       : -1;
    if (dump >= 0) {
        reportIsADump(name, dump);
        return false;
    }
    if (!nameTemporaryFile(name, cutFile)) {
        reportWriteFailure(name, ENAMETOOLONG);
        return false;
    }
    writingInPlace = false;
    errno = 0;
    outputFile = createNewFile(temporaryName);
    if (outputFile == nullptr && errno == EEXIST && dumpNamed(temporaryName, false, nullptr) < 0 &&
        removeName(temporaryName)) {
        outputFile = createNewFile(temporaryName);
    }
    if (outputFile == nullptr && !openInPlace(name, errno, cutFile)) {
        return false;
    }
    // Each file goes out in one fwrite, which a buffer would only copy; if the stream keeps
    // its buffer it is just as correct.
    static_cast<void>(std::setvbuf(outputFile, nullptr, _IONBF, 0));
    return true;
}

// Writes to and closes outputFile; a failure may show only when the close flushes the stream.
// Returns 0, or the errno value of the write that failed.
int writeAndClose(const std::uint8_t* data, int length) {
    const std::size_t size = static_cast<std::size_t>(length);
    errno = 0;
    const bool written = std::fwrite(data, 1, size, outputFile) == size;
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    errno = 0;
    if (std::fclose(outputFile) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    outputFile = nullptr;
    return error;
}

// A file is put in place of NAME only once it is whole, and, where `readsBack` is given, once it
// reads back as written: what NAME was stays as it was otherwise. A file written in place that
// does not read back is removed.
bool finishOutput(const char* name, const std::uint8_t* data, int length,
                  bool (*readsBack)(const char* written, bool inPlace) = nullptr) {
    int error = writeAndClose(data, length);
    const char* written = writingInPlace ? name : temporaryName;
    if (error == 0 && readsBack != nullptr && !readsBack(written, writingInPlace)) {
        errno = 0;
        if (!removeName(written) && writingInPlace) {
            reportRemoveFailure(name, errno);
        }
        outputFailed = true;
        return false;
    }
    if (!writingInPlace) {
        if (error == 0) {
            errno = 0;
            if (replaceFile(temporaryName, name)) {
                ++filesWritten;
                return true;
            }
            error = errno != 0 ? errno : EIO;
        }
        static_cast<void>(removeName(temporaryName));
        // A file system that renames nothing has the file written in place, as it can be.
        if (refusesRename(error)) {
            return openInPlace(name, 0, readsBack == nullptr) &&
                   finishOutput(name, data, length, readsBack);
        }
    }
    if (error != 0) {
        reportWriteFailure(name, error);
        return false;
    }
    ++filesWritten;
    return true;
}

}  // namespace

bool writeCheckedFile(const char* path, const std::uint8_t* data, int length,
                      bool (*readsBack)(const char* written, bool inPlace)) {
    // It is none of the cut's files.
    const int cutFiles = filesWritten;
    const bool written = createOutput(path, false) && finishOutput(path, data, length, readsBack);
    filesWritten = cutFiles;
    return written;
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

// A dump named as typed by a cut name, or reached through a link, whose file may have any name:
// the name as typed does not tell it.
void noteDumpsThatMayBeWritten() {
    anyMayBeWritten = false;
    folderFaultReported = false;
    for (int k = 0; k < dumps.count; ++k) {
        dumps.readers[k]->noteEveryFile();
        const FileIdentity& identity = dumps.readers[k]->identity();
        const char* path = dumps.paths[k];
        mayBeWritten[k] = identity.known && (path == nullptr || dumps.readers[k]->hasOtherNames() ||
                                             isCutName(lastNameOf(path)) || isALink(path));
        anyMayBeWritten = anyMayBeWritten || mayBeWritten[k];
    }
}

void extractFixedFiles() {
    for (const FixedFile& file : FIXED_FILES) {
        extractFile(file.name, file.run, file.skip, file.length);
    }
}
