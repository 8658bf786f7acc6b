#include "tool/d88cut.h"
#include "tool/terminal.h"

#if defined(_WIN32)

#include <windows.h>

namespace {

// Windows passes at most 32767 UTF-16 units of command line; in UTF-8 each takes at most three
// bytes, and each argument one more for its NUL.
constexpr int COMMAND_LINE_UNITS = 32767;
char argumentBytes[4 * COMMAND_LINE_UNITS + 1];
char* arguments[COMMAND_LINE_UNITS + 1];
char noArgument[1];

}  // namespace

// The arguments come as UTF-16, so that no name is lost to the ANSI code page; the program
// takes them as UTF-8.
int wmain(int argc, wchar_t* argv[]) {
    argc = argc < COMMAND_LINE_UNITS ? argc : COMMAND_LINE_UNITS;
    int used = 0;
    for (int i = 0; i < argc; ++i) {
        const int room = static_cast<int>(sizeof argumentBytes) - used;
        const int length = room > 0
                               ? WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, argumentBytes + used,
                                                     room, nullptr, nullptr)
                               : 0;
        // Only past the system's own limit can an argument not fit; it then reads as empty.
        arguments[i] = length > 0 ? argumentBytes + used : noArgument;
        used += length;
    }
    arguments[argc] = nullptr;
    return runCut(argc, arguments);
}

#else

// The environment as the system hands it to main: NO_COLOR is read from it without a call that
// every run would pay for at its start.
int main(int argc, char* argv[], char* envp[]) {
    noteEnvironment(envp);
    return runCut(argc, argv);
}

#endif
