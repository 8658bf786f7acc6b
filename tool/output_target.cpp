#include "tool/output_target.h"

#include <cstring>

#include "image/open_path.h"
#include "tool/d88cut.h"
#include "tool/output_path.h"
#include "tool/terminal.h"

namespace {

constexpr std::size_t LONGEST_PATH = std::size_t{4} * 32768;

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

// A separator alone, and on Windows a drive and its colon, with or without a separator after.
bool isRoot(const char* path, std::size_t length) {
#if defined(_WIN32)
    if (length >= 2 && path[1] == ':') {
        return length == 2 || (length == 3 && isPathSeparator(path[2]));
    }
#endif
    return length == 1 && isPathSeparator(path[0]);
}

// Of `path`, the folder that is there that its longest leading part names, and the parts after
// it, "." taken out and ".." taking the part before it away, each ended by '/'. False where
// nothing of it is there, or it does not fit.
bool anchor(const char* path, FileIdentity& folder, char* rest, std::size_t room) {
    static char leading[LONGEST_PATH];
    std::size_t length = std::strlen(path);
    if (length + 1 > sizeof leading) {
        return false;
    }
    std::memcpy(leading, path, length + 1);
    for (;;) {
        while (length > 1 && isPathSeparator(leading[length - 1]) && !isRoot(leading, length)) {
            leading[--length] = '\0';
        }
        if (identityOfPath(length == 0 ? "." : leading, true, folder)) {
            break;
        }
        std::size_t start = length;
        while (start > 0 && !isPathSeparator(leading[start - 1])) {
            --start;
        }
        if (start == length) {
            return false;  // a root that is not there
        }
        length = start;
        leading[length] = '\0';
    }
    // The parts after it, as `path` gives them.
    std::size_t out = 0;
    for (const char* part = path + length; *part != '\0';) {
        while (*part != '\0' && isPathSeparator(*part)) {
            ++part;
        }
        std::size_t size = 0;
        while (part[size] != '\0' && !isPathSeparator(part[size])) {
            ++size;
        }
        if (size == 2 && part[0] == '.' && part[1] == '.' && out > 0) {
            for (--out; out > 0 && rest[out - 1] != '/'; --out) {
            }
        } else if (size > 0 && !(size == 1 && part[0] == '.')) {
            if (out + size + 2 > room) {
                return false;
            }
            std::memcpy(rest + out, part, size);
            out += size;
            rest[out++] = '/';
        }
        part += size;
    }
    rest[out] = '\0';
    return true;
}

// Whether the folders `a` and `b` are one: the folders that are there of their leading parts as
// the file system identifies them, and the parts after those as they read.
bool sameFolder(const char* a, const char* b) {
    static char restA[LONGEST_PATH];
    static char restB[LONGEST_PATH];
    FileIdentity first{};
    FileIdentity second{};
    if (!anchor(a, first, restA, sizeof restA) || !anchor(b, second, restB, sizeof restB) ||
        !first.isSameFileAs(second)) {
        return false;
    }
    std::size_t i = 0;
    for (; restA[i] != '\0' && sameLetters(restA[i], restB[i]); ++i) {
    }
    return restA[i] == '\0' && restB[i] == '\0';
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

// The container FILE's extension, in any case, names; false for any other, or none.
bool imageKindOf(const char* file, ImageKind& kind) {
    struct Extension {
        const char* name;
        ImageKind kind;
    };
    static const Extension EXTENSIONS[] = {
        {"d88", ImageKind::D88},        {"d77", ImageKind::D88},
        {"d68", ImageKind::D88},        {"d98", ImageKind::D88},
        {"88d", ImageKind::D88},        {"hdm", ImageKind::Headerless},
        {"img", ImageKind::Headerless}, {"ima", ImageKind::Headerless},
        {"xdf", ImageKind::Headerless}, {"2hd", ImageKind::Headerless},
        {"dup", ImageKind::Headerless}, {"tfd", ImageKind::Headerless},
        {"fdi", ImageKind::Fdi},        {"imd", ImageKind::ImageDisk},
        {"hfe", ImageKind::Hfe},
    };
    const char* dot = nullptr;
    for (const char* at = file; *at != '\0'; ++at) {
        if (*at == '.') {
            dot = at;
        } else if (isPathSeparator(*at)) {
            dot = nullptr;
        }
    }
    if (dot == nullptr) {
        return false;
    }
    for (const Extension& extension : EXTENSIONS) {
        bool same = std::strlen(dot + 1) == std::strlen(extension.name);
        for (std::size_t i = 0; same && extension.name[i] != '\0'; ++i) {
            const char ch = dot[1 + i];
            same = (ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch) ==
                   extension.name[i];
        }
        if (same) {
            kind = extension.kind;
            return true;
        }
    }
    return false;
}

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
    } else if (!imageKindOf(file, line.imageKind)) {
        line.fault = CommandLine::Fault::OutputOfNoKind;
    }
}
