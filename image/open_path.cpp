#include "image/open_path.h"

#if defined(_WIN32)

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

namespace {

// The longest path Windows takes, in UTF-16 units, with its terminating NUL.
constexpr int LONGEST_PATH = 32768;

}  // namespace

// The narrow fopen goes through the ANSI code page, which loses every name outside it.
std::FILE* openForReading(const char* path) {
    wchar_t widePath[LONGEST_PATH];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath, LONGEST_PATH) == 0) {
        // No file has a name that is not text.
        errno = EILSEQ;
        return nullptr;
    }
    return _wfopen(widePath, L"rb");
}

// The C runtime opens standard input in text mode, which would end a disk at its first 0x1A.
std::FILE* standardInput() {
    static_cast<void>(_setmode(_fileno(stdin), _O_BINARY));
    return stdin;
}

bool isPositionable(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           std::fseek(stream, 0, SEEK_SET) == 0;
}

// tmpfile would make its file in the root of the drive, which a user who is not an
// administrator may not write; "D" deletes the file when it is closed.
std::FILE* openTemporaryFile() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"d88", 0, name) == 0) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return nullptr;
    }
    std::FILE* file = _wfopen(name, L"w+bD");
    if (file == nullptr) {
        const int error = errno;
        static_cast<void>(DeleteFileW(name));
        errno = error;
    }
    return file;
}

#else

std::FILE* openForReading(const char* path) {
    return std::fopen(path, "rb");
}

std::FILE* standardInput() {
    return stdin;
}

bool isPositionable(std::FILE* stream) {
    return std::fseek(stream, 0, SEEK_SET) == 0;
}

std::FILE* openTemporaryFile() {
    return std::tmpfile();
}

#endif
