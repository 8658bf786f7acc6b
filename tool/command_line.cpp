#include "tool/command_line.h"

#include <cstring>

namespace {

bool is(const char* argument, const char* option) {
    return std::strcmp(argument, option) == 0;
}

// "--image N DISK" takes N of decimal digits only, of value 1 to D88_MAX_IMAGES; 0 for any
// other N.
int imageNumber(const char* text) {
    int value = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') {
            return 0;
        }
        value = 10 * value + (*digit - '0');
        if (value > D88_MAX_IMAGES) {
            return 0;
        }
    }
    return value;
}

bool isImageOption(const char* argument) {
    return is(argument, "--image") || std::strncmp(argument, "--image=", 8) == 0;
}

class Parser {
public:
    explicit Parser(CommandLine& line) : line_(line) {}

    // Adds a DISK; false when it is a second standard input.
    bool addDump(const char* argument, int image) {
        const bool standardInput = is(argument, "-");
        if (standardInput && standardInputNamed_) {
            return false;
        }
        standardInputNamed_ = standardInputNamed_ || standardInput;
        if (line_.dumpCount < MAX_DUMPS) {
            line_.dumps[line_.dumpCount] = {standardInput ? nullptr : argument, image};
        }
        ++line_.dumpCount;
        return true;
    }

private:
    CommandLine& line_;
    bool standardInputNamed_ = false;
};

// The arguments from `first` on, as DISKs each with its own --image N before it; false when
// they are not that.
bool parseDumps(Parser& parser, int first, int argc, char* argv[]) {
    for (int i = first; i < argc; ++i) {
        const char* argument = argv[i];
        int image = 1;
        if (is(argument, "--image")) {
            if (i + 2 >= argc || (image = imageNumber(argv[i + 1])) == 0 ||
                isImageOption(argv[i + 2])) {
                return false;
            }
            i += 2;
            argument = argv[i];
        } else if (isImageOption(argument) || is(argument, "--") || is(argument, "-C") ||
                   is(argument, "--help") || is(argument, "--version")) {
            return false;
        }
        if (!parser.addDump(argument, image)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// An argument that is none of the options is a DISK's path.
CommandLine parseCommandLine(int argc, char* argv[]) {
    CommandLine line{CommandLine::Ask::Usage, nullptr, 0, {}};
    if (argc == 2 && is(argv[1], "--help")) {
        line.ask = CommandLine::Ask::Help;
        return line;
    }
    if (argc == 2 && is(argv[1], "--version")) {
        line.ask = CommandLine::Ask::Version;
        return line;
    }
    int next = 1;
    if (next < argc && is(argv[next], "-C")) {
        if (next + 1 >= argc) {
            return line;
        }
        line.folder = argv[next + 1];
        next += 2;
    }
    Parser parser(line);
    bool understood = true;
    if (next < argc && is(argv[next], "--")) {
        for (int i = next + 1; i < argc && understood; ++i) {
            understood = parser.addDump(argv[i], 1);
        }
    } else {
        understood = parseDumps(parser, next, argc, argv);
    }
    if (!understood || line.dumpCount == 0) {
        return line;
    }
    line.ask = line.dumpCount > MAX_DUMPS ? CommandLine::Ask::TooManyDumps : CommandLine::Ask::Cut;
    return line;
}
