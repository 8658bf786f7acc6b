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

// Static: text as long as the longest command line would not fit a small stack.
void writeText(std::FILE* stream, const char* text) {
    if (writeToTerminal(stream, {text})) {
        return;
    }
    static wchar_t wide[LONGEST_TEXT];
    static char bytes[2 * LONGEST_TEXT];
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, LONGEST_TEXT);
    const int length =
        units > 0 ? WideCharToMultiByte(932, 0, wide, -1, bytes, sizeof bytes, "?", nullptr) : 0;
    // Ignored: standard output is checked at the end; standard error has no one to tell.
    static_cast<void>(std::fputs(length > 0 ? bytes : text, stream));
}

bool startedFromExplorer() {
    DWORD processes[2];
    const DWORD count = GetConsoleProcessList(processes, 2);
    DWORD mode = 0;
    const auto onConsole = [&mode](DWORD handle) {
        return GetConsoleMode(GetStdHandle(handle), &mode) != 0;
    };
    return isConsoleOfItsOwn(count, onConsole(STD_INPUT_HANDLE), onConsole(STD_OUTPUT_HANDLE),
                             onConsole(STD_ERROR_HANDLE));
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

void writeText(std::FILE* stream, const char* text) {
    // Ignored: standard output is checked at the end; standard error has no one to tell.
    static_cast<void>(std::fputs(text, stream));
}

bool startedFromExplorer() {
    return false;
}

#endif
