#include "tool/output_target.h"

#include <cstring>

#include "image/open_path.h"
#include "tool/d88cut.h"
#include "tool/output_path.h"
#include "tool/terminal.h"

namespace {

constexpr std::size_t LONGEST_PATH = 4 * 32768;

bool isStandardOutput(const char* file) {
    if (std::strcmp(file, "-") == 0) {
        return true;
    }
    const StreamFacts out = describeStream(stdout);
    FileIdentity named{};
    return out.identity.known && identityOfPath(file, true, named) &&
           named.isSameFileAs(out.identity);
}

bool sameLetters(char a, char b) {
#if defined(_WIN32)
    const auto lower = [](char ch) {
        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    };
    return lower(a) == lower(b);
#else
    return a == b;
#endif
}

// `path` made absolute from the current folder, with "." and ".." taken out and each part ended
// by one separator: "/work/out/". False where it does not fit.
bool absoluteFolder(const char* path, char* into, std::size_t room) {
    static char joined[2 * LONGEST_PATH + 2];
    std::size_t length = 0;
    const bool rooted = isPathSeparator(path[0]) && path[0] != ':';
#if defined(_WIN32)
    const bool drive = path[0] != '\0' && path[1] == ':';
#else
    const bool drive = false;
#endif
    if (!rooted && !drive) {
        if (!currentFolder(joined, LONGEST_PATH)) {
            return false;
        }
        length = std::strlen(joined);
        joined[length++] = '/';
    }
#if defined(_WIN32)
    else if (rooted && currentFolder(joined, LONGEST_PATH) && joined[1] == ':') {
        length = 2;  // the current drive's root
    }
#endif
    const std::size_t pathLength = std::strlen(path);
    if (length + pathLength + 1 > sizeof joined) {
        return false;
    }
    std::memcpy(joined + length, path, pathLength + 1);
    // Part by part: a part of "." is nothing, one of ".." takes the one before it away.
    std::size_t out = 0;
    std::size_t at = 0;
#if defined(_WIN32)
    if (joined[0] != '\0' && joined[1] == ':') {
        into[out++] = joined[0];
        into[out++] = ':';
        at = 2;
    }
#endif
    const std::size_t root = out;
    while (joined[at] != '\0') {
        while (joined[at] != '\0' && isPathSeparator(joined[at])) {
            ++at;
        }
        std::size_t end = at;
        while (joined[end] != '\0' && !isPathSeparator(joined[end])) {
            ++end;
        }
        const std::size_t part = end - at;
        if (part == 2 && joined[at] == '.' && joined[at + 1] == '.') {
            while (out > root && into[out - 1] == '/') {
                --out;
            }
            while (out > root && into[out - 1] != '/') {
                --out;
            }
        } else if (part > 0 && !(part == 1 && joined[at] == '.')) {
            if (out + part + 2 > room) {
                return false;
            }
            if (out == root) {
                into[out++] = '/';
            }
            std::memcpy(into + out, joined + at, part);
            out += part;
            into[out++] = '/';
        }
        at = end;
    }
    if (out == root) {
        into[out++] = '/';
    }
    into[out] = '\0';
    return true;
}

// Whether the folders `a` and `b` are one: as the file system identifies folders where both are
// there, else as their absolute paths read.
bool sameFolder(const char* a, const char* b) {
    FileIdentity first{};
    FileIdentity second{};
    if (identityOfPath(a, true, first) && identityOfPath(b, true, second)) {
        return first.isSameFileAs(second);
    }
    static char absoluteA[LONGEST_PATH];
    static char absoluteB[LONGEST_PATH];
    if (!absoluteFolder(a, absoluteA, sizeof absoluteA) ||
        !absoluteFolder(b, absoluteB, sizeof absoluteB)) {
        return false;
    }
    std::size_t i = 0;
    for (; absoluteA[i] != '\0' && sameLetters(absoluteA[i], absoluteB[i]); ++i) {
    }
    return absoluteA[i] == '\0' && absoluteB[i] == '\0';
}

// ".PROG.d88cut": where the cut writes PROG until it is whole.
bool isCutTemporaryName(const char* name) {
    static constexpr char SUFFIX[] = ".d88cut";
    constexpr std::size_t SUFFIX_LENGTH = sizeof SUFFIX - 1;
    const std::size_t length = std::strlen(name);
    if (name[0] != '.' || length <= SUFFIX_LENGTH + 1 || length > SUFFIX_LENGTH + 8) {
        return false;
    }
    for (std::size_t i = 0; i < SUFFIX_LENGTH; ++i) {
        const char ch = name[length - SUFFIX_LENGTH + i];
        if ((ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch) != SUFFIX[i]) {
            return false;
        }
    }
    char cutName[9];
    const std::size_t nameLength = length - SUFFIX_LENGTH - 1;
    std::memcpy(cutName, name + 1, nameLength);
    cutName[nameLength] = '\0';
    return isCutName(cutName);
}

// Whether `path` is one of the files the cut writes into `folder` (nullptr: the current one), or
// the temporary file of one, under any spelling.
bool namesACutFile(const char* path, const char* folder) {
    const char* name = lastNameOf(path);
    if (!isCutName(name) && !isCutTemporaryName(name)) {
        return false;
    }
    static char fileFolder[LONGEST_PATH];
    const auto length = static_cast<std::size_t>(name - path);
    if (length + 2 > sizeof fileFolder) {
        return false;
    }
    std::memcpy(fileFolder, path, length);
    // "C:" alone is the drive's current folder, as "" is this one.
    fileFolder[length] = length == 0 ? '.' : '\0';
    fileFolder[length + 1] = '\0';
    return sameFolder(fileFolder, folder != nullptr && folder[0] != '\0' ? folder : ".");
}

char linked[LONGEST_PATH];

}  // namespace

void checkOutputTarget(CommandLine& line) {
    const char* file = line.output;
    if (line.ask != CommandLine::Ask::Cut || line.fault != CommandLine::Fault::None ||
        file == nullptr) {
        return;
    }
    if (isStandardOutput(file)) {
        if (isTerminal(stdout)) {
            line.fault = CommandLine::Fault::OutputOnTerminal;
        } else {
            line.imageToStandardOutput = true;
        }
        return;
    }
    const PathKind kind = kindOfPath(file);
    const std::size_t length = std::strlen(file);
    if (kind == PathKind::Folder || isPathSeparator(file[length - 1])) {
        line.fault = CommandLine::Fault::OutputIsAFolder;
        return;
    }
    if (kind == PathKind::Other) {
        line.fault = CommandLine::Fault::OutputNotARegularFile;
        return;
    }
    // A link to a file: the file takes the image, and the link stays.
    line.imagePath =
        kind == PathKind::File && linkTarget(file, linked, sizeof linked) ? linked : file;
    if (namesACutFile(line.imagePath, line.folder) || namesACutFile(file, line.folder)) {
        line.fault = CommandLine::Fault::OutputIsACutFile;
    }
}
