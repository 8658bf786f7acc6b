#include "tool/folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/open_path.h"

#if defined(_WIN32)

#include <direct.h>
#include <windows.h>

namespace {

// The longest path Windows takes, in UTF-16 units, with its terminating NUL.
constexpr int LONGEST_PATH = 32768;

bool isSeparator(wchar_t unit) {
    return unit == L'\\' || unit == L'/';
}

// Where the part of `path` that may be made starts: past a drive ("C:", "C:\") or a share
// ("\\server\share\"), which no one makes.
int firstMadeAt(const wchar_t* path) {
    if (path[0] != L'\0' && path[1] == L':') {
        return isSeparator(path[2]) ? 3 : 2;
    }
    if (!isSeparator(path[0]) || !isSeparator(path[1])) {
        return isSeparator(path[0]) ? 1 : 0;
    }
    int at = 2;
    for (int parts = 0; parts < 2 && path[at] != L'\0'; ++parts) {
        while (path[at] != L'\0' && !isSeparator(path[at])) {
            ++at;
        }
        while (isSeparator(path[at])) {
            ++at;
        }
    }
    return at;
}

// Every folder a failed run made is removed again, the deepest first.
void removeMade(wchar_t* path, const int* ends, int count) {
    for (int i = count - 1; i >= 0; --i) {
        path[ends[i]] = L'\0';
        static_cast<void>(_wrmdir(path));
    }
}

int madeEnds[LONGEST_PATH / 2 + 1];
int madeCount = 0;
wchar_t madePath[LONGEST_PATH];
wchar_t startFolder[LONGEST_PATH];

}  // namespace

void removeMadeFolders() {
    if (madeCount > 0 && _wchdir(startFolder) == 0) {
        removeMade(madePath, madeEnds, madeCount);
    }
    madeCount = 0;
}

namespace {

int foldersMade = 0;  // by makeFolder, for enterFolder

}  // namespace

bool makeFolder(const char* path) {
    madeCount = 0;
    foldersMade = 0;
    wchar_t* wide = madePath;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, LONGEST_PATH) == 0) {
        // No folder has a name that is not text.
        errno = EILSEQ;
        return false;
    }
    int made = 0;
    for (int at = firstMadeAt(wide);; ++at) {
        const wchar_t unit = wide[at];
        if (unit != L'\0' && !isSeparator(unit)) {
            continue;
        }
        if (at > 0 && !isSeparator(wide[at - 1])) {
            wide[at] = L'\0';
            const int madeHere = _wmkdir(wide);
            const int error = errno;
            wide[at] = unit;
            if (madeHere == 0) {
                madeEnds[made++] = at;
            } else if (error != EEXIST) {
                removeMade(wide, madeEnds, made);
                errno = error;
                return false;
            }
        }
        if (unit == L'\0') {
            break;
        }
    }
    foldersMade = made;
    return true;
}

bool enterFolder() {
    wchar_t* wide = madePath;
    const int made = foldersMade;
    // Kept only where a folder was made, to go back to and remove it.
    startFolder[0] = L'\0';
    if (made > 0) {
        const DWORD started = GetCurrentDirectoryW(LONGEST_PATH, startFolder);
        if (started == 0 || started >= static_cast<DWORD>(LONGEST_PATH)) {
            startFolder[0] = L'\0';
        }
    }
    if (_wchdir(wide) != 0) {
        const int error = errno;
        removeMade(wide, madeEnds, made);
        errno = error;
        return false;
    }
    // Where the start cannot be gone back to, what was made stays.
    madeCount = startFolder[0] != L'\0' ? made : 0;
    return true;
}

#else

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t LONGEST_PATH = 4096;

// Every folder a failed run made is removed again, the deepest first.
void removeMade(char* path, const std::size_t* ends, int count) {
    for (int i = count - 1; i >= 0; --i) {
        path[ends[i]] = '\0';
        // An empty folder, which is all a folder just made can be.
        static_cast<void>(std::remove(path));
    }
}

std::size_t madeEnds[LONGEST_PATH / 2 + 1];
int madeCount = 0;
char partial[LONGEST_PATH];
std::FILE* startFolder = nullptr;

}  // namespace

void removeMadeFolders() {
    if (madeCount > 0 && fchdir(fileno(startFolder)) == 0) {
        removeMade(partial, madeEnds, madeCount);
    }
    madeCount = 0;
}

namespace {

int foldersMade = 0;  // by makeFolder, for enterFolder

}  // namespace

bool makeFolder(const char* path) {
    madeCount = 0;
    foldersMade = 0;
    const std::size_t length = std::strlen(path);
    if (length >= sizeof partial) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(partial, path, length + 1);
    int made = 0;
    for (std::size_t at = 1; at <= length; ++at) {
        if (partial[at] != '/' && partial[at] != '\0') {
            continue;
        }
        if (partial[at - 1] == '/') {
            continue;
        }
        const char unit = partial[at];
        partial[at] = '\0';
        const int madeHere = mkdir(partial, 0777);
        const int error = errno;
        partial[at] = unit;
        if (madeHere == 0) {
            madeEnds[made++] = at;
        } else if (error != EEXIST) {
            removeMade(partial, madeEnds, made);
            errno = error;
            return false;
        }
    }
    foldersMade = made;
    return true;
}

bool enterFolder() {
    const int made = foldersMade;
    // Kept only where a folder was made, to go back to and remove it; a later run in the same
    // process may have started elsewhere.
    if (made > 0) {
        if (startFolder != nullptr) {
            // Ignored: a folder opened for reading loses nothing when it is closed.
            static_cast<void>(std::fclose(startFolder));
        }
        startFolder = std::fopen(".", "re");
    }
    if (chdir(partial) != 0) {
        const int error = errno;
        removeMade(partial, madeEnds, made);
        errno = error;
        return false;
    }
    // Where the start cannot be gone back to, what was made stays.
    madeCount = startFolder != nullptr ? made : 0;
    return true;
}

#endif

// A dot that starts the name, as in ".disk", starts no extension.
bool folderBeside(const char* disk, char* folder, std::size_t room) {
    constexpr char SUFFIX[] = " (d88cut)";
    const std::size_t length = std::strlen(disk);
    std::size_t nameStart = 0;
    std::size_t end = length;
    for (std::size_t at = 0; at < length; ++at) {
        if (isPathSeparator(disk[at])) {
            nameStart = at + 1;
            end = length;
        } else if (disk[at] == '.' && at > nameStart) {
            end = at;
        }
    }
    if (end == nameStart || end + sizeof SUFFIX > room) {
        return false;
    }
    std::memcpy(folder, disk, end);
    std::memcpy(folder + end, SUFFIX, sizeof SUFFIX);
    return true;
}
