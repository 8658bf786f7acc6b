#ifndef D88CUT_TOOL_COMMAND_LINE_H
#define D88CUT_TOOL_COMMAND_LINE_H

#include "image/merged_run.h"

// One dump named on the command line: its path, or standard input, and the image of it to cut.
struct DumpArgument {
    const char* path;  // nullptr for standard input
    int image;         // from 1
};

// What the command line asks for:
//   d88cut [-C DIR] [--image N] DISK [[--image N] DISK]...
//   d88cut [-C DIR] -- DISK...
//   d88cut --help | --version
struct CommandLine {
    enum class Ask : unsigned char { Cut, Help, Version, Usage, TooManyDumps };
    Ask ask;
    const char* folder;  // -C DIR, nullptr when not given
    int dumpCount;       // the dumps named, also past MAX_DUMPS
    DumpArgument dumps[MAX_DUMPS];
};

CommandLine parseCommandLine(int argc, char* argv[]);

#endif
