#include "tool/terminal.h"

#if defined(_WIN32)

#include <io.h>
#include <windows.h>

namespace {

// Room for the longest command line Windows passes, which the usage line may quote whole.
constexpr int LONGEST_TEXT = 32768 + 64;

}  // namespace

// A console shows UTF-16 whatever its code page; bytes would be read in that code page.
bool writeToTerminal(std::FILE* stream, std::initializer_list<const char*> text) {
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &mode) == 0) {
        return false;
    }
    wchar_t wide[LONGEST_TEXT];
    int length = 0;
    for (const char* piece : text) {
        const int units =
            MultiByteToWideChar(CP_UTF8, 0, piece, -1, wide + length, LONGEST_TEXT - length);
        if (units == 0) {
            return false;
        }
        length += units - 1;  // without the NUL
    }
    // What the stream still holds goes out first, so that the messages keep their order.
    static_cast<void>(std::fflush(stream));
    DWORD written = 0;
    return WriteConsoleW(console, wide, static_cast<DWORD>(length), &written, nullptr) != 0;
}

#else

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

bool writeToTerminal(std::FILE* stream, std::initializer_list<const char*> text) {
    if (isatty(fileno(stream)) == 0) {
        return false;
    }
    // The terminal's character set is the user's locale's, which a program starts without.
    static_cast<void>(std::setlocale(LC_CTYPE, ""));
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        return false;
    }
    for (const char* piece : text) {
        // Ignored: standard output is checked at the end; standard error has no one to tell.
        static_cast<void>(std::fputs(piece, stream));
    }
    return true;
}

#endif
