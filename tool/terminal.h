#ifndef D88CUT_TOOL_TERMINAL_H
#define D88CUT_TOOL_TERMINAL_H

#include <cstddef>
#include <cstdio>
#include <initializer_list>

// Writes the UTF-8 pieces of `text` to `stream` as one message if the stream is an interactive
// terminal that shows UTF-8 text: a Windows console, or a terminal whose locale's character set
// is UTF-8. Returns false, having written nothing, anywhere else.
bool writeToTerminal(std::FILE* stream, std::initializer_list<const char*> text);

// Writes `text`, UTF-8 that may hold a path or an argument as given, to `stream`. On Windows a
// console shows it as text in any script; anywhere else there it goes out in code page 932, as
// the Japanese message does, a character that code page lacks as "?". Elsewhere its bytes go out
// as they are.
void writeText(std::FILE* stream, const char* text);

// Whether `stream` is an interactive terminal, or on Windows a console.
bool isTerminal(std::FILE* stream);

// Of a program started by the system, the environment main was given, NULL-terminated; a run
// inside another program has none, and asks for colours where a terminal shows them. Windows
// reads its own.
void noteEnvironment(char** environment);

enum class Colour : unsigned char { None, Green, Yellow, Red };
// Whether `stream` is a terminal, or on Windows a console, that shows colours, and NO_COLOR does
// not ask for none.
bool showsColours(std::FILE* stream);
// Writes `length` bytes of the ASCII `text` to `stream`, in `colour` where it is not None, as a
// stream showsColours found to show colours does.
void writeInColour(std::FILE* stream, Colour colour, const char* text, std::size_t length);

// Whether the program runs in a console of its own, as Explorer gives one to a program started
// by a double click or a dropped file: no other process is in it, and every standard handle is
// on it. Never elsewhere than on Windows.
bool startedFromExplorer();
// The same decision, from what the console says: the processes in it, and whether each standard
// handle, input, output and error, is on it.
constexpr bool isConsoleOfItsOwn(unsigned long processes, bool input, bool output, bool error) {
    return processes == 1 && input && output && error;
}

#endif
