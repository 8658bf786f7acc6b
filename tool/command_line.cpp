#include "tool/command_line.h"

#include <algorithm>
#include <cstring>

#include "tool/d88cut.h"

namespace {

bool is(const char* argument, const char* option) {
    return std::strcmp(argument, option) == 0;
}

// N of "--image N": decimal digits only, of value 1 to D88_MAX_IMAGES; 0 for any other N.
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

// The edits (a character put in, left out or changed) that make `text` `option`, where they are
// at most two; 3 where they are more.
int editsBetween(const char* text, const char* option) {
    constexpr int MORE = 3;
    constexpr int LONGEST = 16;
    const std::size_t textLength = std::strlen(text);
    const std::size_t optionLength = std::strlen(option);
    if (textLength > optionLength + 2 || optionLength > textLength + 2 || optionLength >= LONGEST) {
        return MORE;
    }
    int previous[LONGEST + 1];
    int current[LONGEST + 1];
    for (std::size_t j = 0; j <= optionLength; ++j) {
        previous[j] = static_cast<int>(j);
    }
    for (std::size_t i = 1; i <= textLength; ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= optionLength; ++j) {
            const int change = previous[j - 1] + (text[i - 1] == option[j - 1] ? 0 : 1);
            current[j] = std::min(change, std::min(previous[j], current[j - 1]) + 1);
        }
        std::copy(current, current + optionLength + 1, previous);
    }
    return std::min(previous[optionLength], MORE);
}

struct LongOption {
    const char* name;
    bool takesValue;  // as the next argument, or after "="
};

constexpr LongOption LONG_OPTIONS[] = {{"--image", true}, {"--output", true},
                                       {"--map", false},  {"--color", false},
                                       {"--help", false}, {"--version", false}};

// The long option `argument` names, as getopt_long takes it: the option itself or an
// unambiguous start of one, before any "="; `value` what follows the "=", else nullptr. nullptr
// where it names none, or several.
const LongOption* longOption(const char* argument, const char*& value) {
    value = nullptr;
    if (std::strncmp(argument, "--", 2) != 0 || argument[2] == '\0' || argument[2] == '=') {
        return nullptr;
    }
    std::size_t length = 2;
    while (argument[length] != '\0' && argument[length] != '=') {
        ++length;
    }
    const char* equals = argument[length] == '=' ? argument + length : nullptr;
    const LongOption* found = nullptr;
    int starts = 0;
    for (const LongOption& option : LONG_OPTIONS) {
        if (std::strncmp(option.name, argument, length) != 0) {
            continue;
        }
        if (option.name[length] == '\0') {
            starts = 1;
            found = &option;
            break;
        }
        ++starts;
        found = &option;
    }
    value = equals != nullptr ? equals + 1 : nullptr;
    return starts == 1 ? found : nullptr;
}

// The long option a mistyped one is nearest, if exactly one is within two edits of it: of its
// part before any "=", and of a long option's name written with one dash ("-map").
const char* nearestLongOption(const char* argument) {
    if (argument[0] != '-') {
        return nullptr;
    }
    char name[16] = "--";
    const char* at = argument + (argument[1] == '-' ? 2 : 1);
    std::size_t length = 2;
    for (; *at != '\0' && *at != '=' && length + 1 < sizeof name; ++at) {
        name[length++] = *at;
    }
    name[length] = '\0';
    if (*at != '\0' && *at != '=') {
        return nullptr;  // longer than any option
    }
    const char* nearest = nullptr;
    for (const LongOption& option : LONG_OPTIONS) {
        if (editsBetween(name, option.name) <= 2) {
            if (nearest != nullptr) {
                return nullptr;
            }
            nearest = option.name;
        }
    }
    return nearest;
}

// The options that take the argument after them as their value, whatever it says.
bool takesValue(const char* argument) {
    const char* value = nullptr;
    const LongOption* option = longOption(argument, value);
    return is(argument, "-C") || is(argument, "-o") ||
           (option != nullptr && option->takesValue && value == nullptr);
}

// --help or --version as an argument of its own before "--", the first given, wins over
// anything else the line holds.
CommandLine::Ask helpOrVersion(int argc, char* argv[]) {
    for (int i = 1; i < argc && !is(argv[i], "--"); ++i) {
        const char* value = nullptr;
        const LongOption* option = longOption(argv[i], value);
        const char* name = option != nullptr && value == nullptr ? option->name : "";
        if (is(argv[i], "-h") || is(name, "--help")) {
            return CommandLine::Ask::Help;
        }
        if (is(argv[i], "-V") || is(name, "--version")) {
            return CommandLine::Ask::Version;
        }
        i += takesValue(argv[i]) ? 1 : 0;
    }
    return CommandLine::Ask::Cut;
}

// A folder typed as "C:\dumps\set\" reaches a Windows program as C:\dumps\set": the rules
// of its command line take a backslash before a quote for the quote. No name ends in a quote
// there, so the DISK ends as it was typed.
void endAsTyped(char* disk) {
#if defined(_WIN32)
    const std::size_t length = std::strlen(disk);
    if (length > 0 && disk[length - 1] == '"') {
        disk[length - 1] = '\\';
    }
#else
    static_cast<void>(disk);
#endif
}

class Parser {
public:
    explicit Parser(CommandLine& line) : line_(line) {}

    // Reads the arguments from the left, up to the first fault.
    void parse(int argc, char* argv[]) {
        bool options = true;
        for (int i = 1; i < argc && line_.fault == CommandLine::Fault::None; ++i) {
            char* argument = argv[i];
            if (!options || is(argument, "-") || argument[0] != '-') {
                endAsTyped(argument);
                addDump(argument);
            } else if (is(argument, "--")) {
                options = false;
            } else if (is(argument, "-C")) {
                if (i + 1 == argc || line_.folder != nullptr) {
                    fail(CommandLine::Fault::FolderNotOne);
                } else {
                    line_.folder = argv[++i];
                }
            } else if (std::strncmp(argument, "-C", 2) == 0) {
                // -Cout is -C out, as getopt takes a short option's value.
                if (line_.folder != nullptr) {
                    fail(CommandLine::Fault::FolderNotOne);
                } else {
                    line_.folder = argument + 2;
                }
            } else if (is(argument, "-o")) {
                takeOutput(i, argc, argv);
            } else if (std::strncmp(argument, "-o", 2) == 0) {
                setOutput(argument + 2);
            } else if (!longOptionGiven(argument, i, argc, argv)) {
                unknown(argument);
            }
        }
        if (line_.fault != CommandLine::Fault::None) {
            return;
        }
        if (pendingImage_ != 0) {
            line_.image = pendingImage_;
            fail(CommandLine::Fault::ImageWithoutDisk);
        } else if (line_.dumpCount == 0) {
            fail(CommandLine::Fault::NoDisk);
        }
    }

private:
    void fail(CommandLine::Fault fault) { line_.fault = fault; }

    void unknown(const char* argument) {
        line_.argument = argument;
        line_.nearest = nearestLongOption(argument);
        fail(CommandLine::Fault::UnknownOption);
    }

    // -o FILE: FILE is the next argument, whatever it says.
    void takeOutput(int& i, int argc, char* argv[]) {
        if (i + 1 < argc) {
            setOutput(argv[++i]);
            line_.outputWasNext = line_.outputWasNext || line_.output == argv[i];
        } else {
            setOutput("");
        }
    }

    // A long option, or an unambiguous start of one, with its value; false where it is none, or
    // one that takes no value given one.
    bool longOptionGiven(const char* argument, int& i, int argc, char* argv[]) {
        const char* value = nullptr;
        const LongOption* option = longOption(argument, value);
        if (option == nullptr) {
            return false;
        }
        if (is(option->name, "--output")) {
            if (value != nullptr) {
                setOutput(value);
            } else {
                takeOutput(i, argc, argv);
            }
        } else if (is(option->name, "--image")) {
            setImage(value != nullptr ? value : i + 1 < argc ? argv[++i] : "");
        } else if (is(option->name, "--color")) {
            setColours(value);
        } else if (value != nullptr) {
            return false;
        } else if (is(option->name, "--map")) {
            line_.map = true;
        }
        return true;
    }

    // --color alone is always; WHEN comes only after "=".
    void setColours(const char* when) {
        if (when == nullptr || is(when, "always")) {
            line_.colours = CommandLine::Colours::Always;
        } else if (is(when, "never")) {
            line_.colours = CommandLine::Colours::Never;
        } else if (is(when, "auto")) {
            line_.colours = CommandLine::Colours::Auto;
        } else {
            fail(CommandLine::Fault::ColourWhen);
        }
    }

    void setOutput(const char* file) {
        if (file[0] == '\0' || line_.output != nullptr) {
            fail(CommandLine::Fault::OutputNotOne);
        } else {
            line_.output = file;
        }
    }

    // The image is for the next DISK, across other options and "--".
    void setImage(const char* text) {
        const int number = imageNumber(text);
        if (number == 0) {
            fail(CommandLine::Fault::ImageNumber);
        } else if (pendingImage_ != 0) {
            line_.image = pendingImage_;
            line_.secondImage = number;
            fail(CommandLine::Fault::TwoImages);
        } else {
            pendingImage_ = number;
        }
    }

    void addDump(const char* argument) {
        const bool standardInput = is(argument, "-");
        if (standardInput && standardInputNamed_) {
            fail(CommandLine::Fault::StandardInputTwice);
            return;
        }
        standardInputNamed_ = standardInputNamed_ || standardInput;
        if (line_.dumpCount < MAX_DUMPS) {
            line_.dumps[line_.dumpCount] = {standardInput ? nullptr : argument,
                                            pendingImage_ != 0 ? pendingImage_ : 1};
        }
        ++line_.dumpCount;
        pendingImage_ = 0;
    }

    CommandLine& line_;
    bool standardInputNamed_ = false;
    int pendingImage_ = 0;
};

}  // namespace

CommandLine parseCommandLine(int argc, char* argv[]) {
    CommandLine line{CommandLine::Ask::Usage,
                     CommandLine::Fault::None,
                     nullptr,
                     0,
                     0,
                     nullptr,
                     nullptr,
                     false,
                     CommandLine::Colours::Auto,
                     false,
                     false,
                     nullptr,
                     ImageKind::D88,
                     0,
                     {}};
    const CommandLine::Ask asked = helpOrVersion(argc, argv);
    if (asked != CommandLine::Ask::Cut) {
        line.ask = asked;
        return line;
    }
    Parser parser(line);
    parser.parse(argc, argv);
    if (line.fault == CommandLine::Fault::None) {
        line.ask =
            line.dumpCount > MAX_DUMPS ? CommandLine::Ask::TooManyDumps : CommandLine::Ask::Cut;
    }
    return line;
}
