#include "tool/output_path.h"

#include <cerrno>
#include <cstdio>

#if defined(_WIN32)

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// A file just made is often held by a virus scanner for a moment.
constexpr int REPLACE_TRIES = 20;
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

#else

#include <fcntl.h>
#include <sys/stat.h>

// A file made where a closed standard stream was is made again.
std::FILE* createNewFile(const char* name) {
    return openAboveStandardStreams([&] { return std::fopen(name, "wbx"); },
                                    [&] { return std::remove(name) == 0; });
}

std::FILE* openForWriting(const char* name) {
    return openAboveStandardStreams([&] { return std::fopen(name, "wb"); });
}

bool replaceFile(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

bool removeName(const char* name) {
    return std::remove(name) == 0;
}

bool isALink(const char* path) {
    struct stat status {};
    return fstatat(AT_FDCWD, path, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

#endif
