#include "image/open_path.h"

#if defined(_WIN32)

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

#else

std::FILE* openForReading(const char* path) {
    return std::fopen(path, "rb");
}

#endif
