#include "tool/output_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// A file just made is often held by a virus scanner for a moment.
constexpr int REPLACE_TRIES = 20;
// The last try returns before it sleeps, so 20 tries pause 19 times: 19 * 50 = 950 ms.
constexpr DWORD REPLACE_PAUSE_MS = 50;

int errnoFor(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return ENOSYS;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        default:
            return EIO;
    }
}

bool isFolder(const wchar_t* name) {
    const DWORD attributes = GetFileAttributesW(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A path given as UTF-8, in the UTF-16 of Windows' calls; false, with errno EILSEQ, where it is
// no UTF-8 or too long. Static: one thread, and no path is long on a small stack.
constexpr int LONGEST_PATH = 32768;
wchar_t wideName[LONGEST_PATH];
wchar_t wideTarget[LONGEST_PATH];

bool toWide(const char* path, wchar_t* wide) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, LONGEST_PATH) == 0) {
        errno = EILSEQ;
        return false;
    }
    return true;
}

}  // namespace

// msvcrt's fopen knows no "x". A file made where a closed standard stream was is made again.
std::FILE* createNewFile(const char* name) {
    if (!toWide(name, wideName)) {
        return nullptr;
    }
    return openAboveStandardStreams(
        [&]() -> std::FILE* {
            const int fd =
                _wopen(wideName, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
            std::FILE* file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
            if (fd >= 0 && file == nullptr) {
                const int error = errno;
                static_cast<void>(_close(fd));
                static_cast<void>(_wremove(wideName));
                errno = error;
            }
            return file;
        },
        [&] { return _wremove(wideName) == 0; });
}

std::FILE* openForWriting(const char* name) {
    if (!toWide(name, wideName)) {
        return nullptr;
    }
    return openAboveStandardStreams([&] { return _wfopen(wideName, L"wb"); });
}

// A folder of that name is never let go, however long one waits.
bool replaceFile(const char* from, const char* to) {
    if (!toWide(from, wideName) || !toWide(to, wideTarget)) {
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(wideName, wideTarget, MOVEFILE_REPLACE_EXISTING) != 0) {
            return true;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
            attempt == REPLACE_TRIES || isFolder(wideTarget)) {
            errno = errnoFor(error);
            return false;
        }
        Sleep(REPLACE_PAUSE_MS);
    }
}

bool removeName(const char* name) {
    return toWide(name, wideName) && _wremove(wideName) == 0;
}

bool isALink(const char* /*path*/) {
    return false;
}

namespace {

// NUL, CON, PRN, AUX, COM1 to COM9 and LPT1 to LPT9, with any extension, name a device in every
// folder.
bool isDeviceName(const char* path) {
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at) {
        if (*at == '/' || *at == '\\' || *at == ':') {
            name = at + 1;
        }
    }
    char upper[5] = {};
    std::size_t length = 0;
    for (; name[length] != '\0' && name[length] != '.' && name[length] != ' '; ++length) {
        if (length == 4) {
            return false;
        }
        const char ch = name[length];
        upper[length] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
    const auto is = [&upper](const char* device) { return std::strcmp(upper, device) == 0; };
    if (length == 3) {
        return is("NUL") || is("CON") || is("PRN") || is("AUX");
    }
    return length == 4 &&
           (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

PathKind kindOfPath(const char* path) {
    if (isDeviceName(path) || std::strncmp(path, "\\\\.\\", 4) == 0) {
        return PathKind::Other;
    }
    if (!toWide(path, wideName)) {
        return PathKind::Missing;
    }
    const DWORD attributes = GetFileAttributesW(wideName);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

bool linkTarget(const char* /*path*/, char* /*into*/, std::size_t /*room*/) {
    return false;
}

void binaryStandardOutput() {
    static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
}

// FILETIME counts 100 ns from 1601.
bool lastChangeOf(const char* path, long long& seconds) {
    constexpr long long FROM_1601_TO_1970 = 11644473600LL;
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (!toWide(path, wideName) ||
        GetFileAttributesExW(wideName, GetFileExInfoStandard, &facts) == 0) {
        return false;
    }
    const unsigned long long ticks =
        static_cast<unsigned long long>(facts.ftLastWriteTime.dwHighDateTime) << 32 |
        facts.ftLastWriteTime.dwLowDateTime;
    seconds = static_cast<long long>(ticks / 10000000ULL) - FROM_1601_TO_1970;
    return true;
}

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <climits>
#include <cstdlib>

// A file made where a closed standard stream was is made again.
std::FILE* createNewFile(const char* name) {
    // Without the remove, a second "wbx" would fail with EEXIST on the file the first one made.
    return openAboveStandardStreams([&] { return std::fopen(name, "wbx"); },
                                    [&] { return std::remove(name) == 0; });
}

std::FILE* openForWriting(const char* name) {
    return openAboveStandardStreams([&] { return std::fopen(name, "wb"); });
}

bool replaceFile(const char* from, const char* to) {
    // When both names are already links to one file, rename succeeds and leaves both in place.
    return std::rename(from, to) == 0;
}

bool removeName(const char* name) {
    return std::remove(name) == 0;
}

bool isALink(const char* path) {
    struct stat status {};
    return fstatat(AT_FDCWD, path, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

PathKind kindOfPath(const char* path) {
    struct stat status {};
    if (fstatat(AT_FDCWD, path, &status, 0) != 0) {
        // The system's own names, /dev/stdout of a closed standard output among them, lead
        // nowhere a file belongs.
        return std::strncmp(path, "/dev/", 5) == 0 || std::strncmp(path, "/proc/", 6) == 0
                   ? PathKind::Other
                   : PathKind::Missing;
    }
    if (S_ISREG(status.st_mode)) {
        return PathKind::File;
    }
    return S_ISDIR(status.st_mode) ? PathKind::Folder : PathKind::Other;
}

bool linkTarget(const char* path, char* into, std::size_t room) {
    char resolved[PATH_MAX];
    if (!isALink(path) || realpath(path, resolved) == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(resolved);
    if (length >= room) {
        return false;
    }
    std::memcpy(into, resolved, length + 1);
    return true;
}

void binaryStandardOutput() {}

// fstatat, which the other calls here take too, binds no other symbol of the C library.
bool lastChangeOf(const char* path, long long& seconds) {
    struct stat facts {};
    if (fstatat(AT_FDCWD, path, &facts, 0) != 0) {
        return false;
    }
    seconds = static_cast<long long>(facts.st_mtime);
    return true;
}

#endif
