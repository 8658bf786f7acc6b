#include "tool/terminal.h"

#if defined(_WIN32)

#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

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

namespace {

bool asksForNoColour() {
    const char* noColour = std::getenv("NO_COLOR");
    const char* terminal = std::getenv("TERM");
    return (noColour != nullptr && noColour[0] != '\0') ||
           (terminal != nullptr && std::strcmp(terminal, "dumb") == 0);
}

}  // namespace

void noteEnvironment(char** /*environment*/) {}

bool isTerminal(std::FILE* stream) {
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) != 0;
}

bool showsColours(std::FILE* stream) {
    return isTerminal(stream) && !asksForNoColour();
}

// A console is coloured by its own calls, and given back the colours it had.
void writeInColour(std::FILE* stream, Colour colour, const char* text, std::size_t length) {
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO before{};
    const bool coloured =
        colour != Colour::None && GetConsoleScreenBufferInfo(console, &before) != 0;
    if (coloured) {
        static_cast<void>(std::fflush(stream));
        const WORD foreground = colour == Colour::Green    ? FOREGROUND_GREEN
                                : colour == Colour::Yellow ? FOREGROUND_RED | FOREGROUND_GREEN
                                                           : FOREGROUND_RED;
        static_cast<void>(SetConsoleTextAttribute(
            console,
            static_cast<WORD>((before.wAttributes & 0xFFF0) | foreground | FOREGROUND_INTENSITY)));
    }
    // Ignored: standard output is checked at the end.
    static_cast<void>(std::fwrite(text, 1, length, stream));
    if (coloured) {
        static_cast<void>(std::fflush(stream));
        static_cast<void>(SetConsoleTextAttribute(console, before.wAttributes));
    }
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

namespace {

char** startEnvironment = nullptr;

}  // namespace

void noteEnvironment(char** environment) {
    startEnvironment = environment;
}

bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

// NO_COLOR of anything but the empty string asks for none, and so does a dumb terminal.
bool showsColours(std::FILE* stream) {
    if (!isTerminal(stream)) {
        return false;
    }
    static constexpr char NO_COLOR[] = "NO_COLOR=";
    for (char** entry = startEnvironment; entry != nullptr && *entry != nullptr; ++entry) {
        if ((std::strncmp(*entry, NO_COLOR, sizeof NO_COLOR - 1) == 0 &&
             (*entry)[sizeof NO_COLOR - 1] != '\0') ||
            std::strcmp(*entry, "TERM=dumb") == 0) {
            return false;
        }
    }
    return true;
}

void writeInColour(std::FILE* stream, Colour colour, const char* text, std::size_t length) {
    static constexpr const char* START[] = {"", "\x1b[32m", "\x1b[33m", "\x1b[31m"};
    // Ignored: standard output is checked at the end.
    if (colour != Colour::None) {
        static_cast<void>(std::fputs(START[static_cast<int>(colour)], stream));
    }
    static_cast<void>(std::fwrite(text, 1, length, stream));
    if (colour != Colour::None) {
        static_cast<void>(std::fputs("\x1b[0m", stream));
    }
}

bool startedFromExplorer() {
    return false;
}

#endif
