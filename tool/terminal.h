#ifndef D88CUT_TOOL_TERMINAL_H
#define D88CUT_TOOL_TERMINAL_H

#include <cstdio>
#include <initializer_list>

// Writes the UTF-8 pieces of `text` to `stream` as one message if the stream is an interactive
// terminal that shows UTF-8 text: a Windows console, or a terminal whose locale's character set
// is UTF-8. Returns false, having written nothing, anywhere else.
bool writeToTerminal(std::FILE* stream, std::initializer_list<const char*> text);

#endif
