#include "tool/folder.h"

#include <cerrno>
#include <cstring>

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

}  // namespace

bool enterFolder(const char* path) {
    wchar_t wide[LONGEST_PATH];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, LONGEST_PATH) == 0) {
        // No folder has a name that is not text.
        errno = EILSEQ;
        return false;
    }
    for (int at = firstMadeAt(wide);; ++at) {
        const wchar_t unit = wide[at];
        if (unit != L'\0' && !isSeparator(unit)) {
            continue;
        }
        if (at > 0 && !isSeparator(wide[at - 1])) {
            wide[at] = L'\0';
            const int made = _wmkdir(wide);
            const int error = errno;
            wide[at] = unit;
            if (made != 0 && error != EEXIST) {
                errno = error;
                return false;
            }
        }
        if (unit == L'\0') {
            break;
        }
    }
    return _wchdir(wide) == 0;
}

#else

#include <sys/stat.h>
#include <unistd.h>

bool enterFolder(const char* path) {
    char partial[4096];
    const std::size_t length = std::strlen(path);
    if (length >= sizeof partial) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(partial, path, length + 1);
    for (std::size_t at = 1; at <= length; ++at) {
        if (partial[at] != '/' && partial[at] != '\0') {
            continue;
        }
        if (partial[at - 1] == '/') {
            continue;
        }
        const char unit = partial[at];
        partial[at] = '\0';
        const int made = mkdir(partial, 0777);
        const int error = errno;
        partial[at] = unit;
        if (made != 0 && error != EEXIST) {
            errno = error;
            return false;
        }
    }
    return chdir(path) == 0;
}

#endif
