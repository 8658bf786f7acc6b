#ifndef D88CUT_TOOL_TERMINAL_H
#define D88CUT_TOOL_TERMINAL_H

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
