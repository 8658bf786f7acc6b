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

bool isFolder(const char* name) {
    const DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// msvcrt's fopen knows no "x". A file made where a closed standard stream was is made again.
std::FILE* createNewFile(const char* name) {
    return openAboveStandardStreams(
        [&]() -> std::FILE* {
            const int fd =
                _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
            std::FILE* file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
            if (fd >= 0 && file == nullptr) {
                const int error = errno;
                static_cast<void>(_close(fd));
                static_cast<void>(std::remove(name));
                errno = error;
            }
            return file;
        },
        [&] { return std::remove(name) == 0; });
}

std::FILE* openForWriting(const char* name) {
    return openAboveStandardStreams([&] { return std::fopen(name, "wb"); });
}

// A folder of that name is never let go, however long one waits.
bool replaceFile(const char* from, const char* to) {
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0) {
            return true;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
            attempt == REPLACE_TRIES || isFolder(to)) {
            errno = errnoFor(error);
            return false;
        }
        Sleep(REPLACE_PAUSE_MS);
    }
}

bool removeName(const char* name) {
    return std::remove(name) == 0;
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
