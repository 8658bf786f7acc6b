#ifndef D88CUT_TOOL_COMMAND_LINE_H
#define D88CUT_TOOL_COMMAND_LINE_H

#include "image/merged_run.h"

// One dump named on the command line: its path, or standard input, and the image of it to cut.
struct DumpArgument {
    const char* path;  // nullptr for standard input
    int image;         // from 1
};

// The containers -o writes the whole disk in.
enum class ImageKind : unsigned char { D88, Headerless, Fdi, ImageDisk, Hfe };

// What the command line asks for:
//   d88cut [OPTION]... DISK...
// Options, anywhere before "--": -C DIR (or -CDIR), -o FILE (-oFILE, --output FILE,
// --output=FILE), --map, --color[=WHEN], --image N or --image=N (for the DISK after it), -h or
// --help, -V or --version; a long option by any unambiguous start of it. "--" makes every
// argument after it a DISK; "-" is standard input.
struct CommandLine {
    enum class Ask : unsigned char { Cut, Help, Version, Usage, TooManyDumps };
    // Why a command line is malformed: the first fault, reading from the left.
    enum class Fault : unsigned char {
        None,
        NoDisk,              // no DISK at all
        UnknownOption,       // `argument`, which starts with "-"
        ImageNumber,         // --image without a number from 1 to 64
        ImageWithoutDisk,    // --image `image` with no DISK after it
        FolderNotOne,        // -C without its DIR, or given twice
        StandardInputTwice,  // "-" twice
        TwoImages,           // --image `image` and --image `secondImage` before one DISK
        OutputNotOne,        // -o without its FILE, or given twice
        OutputIsACutFile,    // -o `output` names one of the files the cut writes
        // Of -o, told from the file system: "-" or standard output's file where that is a
        // terminal; a folder, or a name that ends in a separator; an existing file that is not
        // a regular file, such as a device or a FIFO.
        ColourWhen,  // --color=WHEN of another WHEN than auto, always or never
        OutputOnTerminal,
        OutputIsAFolder,
        OutputNotARegularFile,
        OutputOfNoKind,  // FILE's extension names no container d88cut writes
    };
    Ask ask;
    Fault fault;
    const char* argument;
    int image;
    int secondImage;
    const char* folder;  // -C DIR or -CDIR, nullptr when not given
    const char* output;  // -o FILE, nullptr when not given
    bool map;            // --map
    // --color=WHEN: colours on the map where it goes to a terminal, always, or never.
    enum class Colours : unsigned char { Auto, Always, Never } colours;
    bool outputWasNext;  // -o took the argument after it as its FILE
    // Where the image goes, once the file system is asked: standard output, or the file FILE
    // names, a link's target where FILE is a link to a file.
    bool imageToStandardOutput;
    const char* imagePath;
    // The container FILE's extension names; standard output takes a D88.
    ImageKind imageKind;
    int dumpCount;  // the dumps named, also past MAX_DUMPS
    DumpArgument dumps[MAX_DUMPS];
    // Of an unknown long option, the one long option within two edits of it, if only one is.
    const char* nearest = nullptr;
};

CommandLine parseCommandLine(int argc, char* argv[]);

#endif
