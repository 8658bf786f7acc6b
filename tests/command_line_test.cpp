// The command line as users of the field's tools write it: options anywhere before "--", what
// was wrong said after the usage line, --help and --version wherever they stand, and every path a
// line is about named as it was given.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tool_test.h"

namespace {

using namespace tooltest;

Bytes sample() {
    return sampleWithout({});
}

// An empty image, then the sample disk: --image 2 cuts the sample.
Bytes emptyThenSample() {
    return fixture::concat({fixture::ImageBuilder().name("EMPTY").build(), sample()});
}

ToolCase line(const char* name, std::vector<std::string> args,
              const std::function<Expected()>& expected,
              const std::function<Bytes()>& disk = sample) {
    return ToolCase{name, disk, std::move(args), nullptr, expected};
}

ToolCase wrong(const char* name, std::vector<std::string> args, const std::string& why) {
    return line(name, std::move(args), [why] { return usage(why); });
}

Expected help() {
    Expected expected;
    expected.lines = {
        "Usage: " + toolPath() + " [d88file]",
        "       d88cut [OPTION]... DISK...",
        "Cuts PROG, DATA, EFFECT and MUS01 to MUS30 out of a dump of the disk into the",
        "current folder. Reads D88, FDI, DIM, NFD r0, ImageDisk and headerless images,",
        "told apart by their content, and flux, which it decodes: SCP and HFE files,",
        "and KryoFlux stream sets, given as their folder or one of their files.",
        "Options, anywhere before --:",
        "  -C DIR, -CDIR         writes the files into the folder DIR, made if missing",
        "  -o FILE, --output=FILE",
        "                        writes the whole disk, merged from every DISK, to FILE",
        "                        too, as its extension names: .d88 (or .d77, .d68, .d98,",
        "                        .88d), .hdm (or .img, .ima, .xdf, .2hd, .dup, .tfd),",
        "                        .fdi, .imd or .hfe; - writes a D88 to standard output",
        "  --map                 prints a map of the whole disk: what reads cleanly where",
        "                        (. clean, : unverified, c in conflict, x flawed,",
        "                        - without data, blank: no sector)",
        "  --color[=WHEN]        colours the map: auto (on a terminal), always or never",
        "  --image N, --image=N  cuts image N (from 1) of the D88 file DISK after it",
        "  -h, --help            prints this, and exits",
        "  -V, --version         prints the version, and exits",
        "  --                    makes every argument after it a DISK",
        "A DISK of - is standard input; a disk named like an option is given as ./-x.",
        "Several DISKs, dumps of one disk (at most 16), are cut as one: each sector",
        "comes from the dumps that read it best.",
        "Standard error names, by sector, whatever could not be read cleanly, and why;",
        "of flux, every sector is judged by its own CRC over every revolution.",
        "Exit status:",
        "  0  the MUS bank was read and every file was written",
        "  1  wrong arguments; a disk that cannot be opened or read; no disk to cut in",
        "     the file; dumps not of one disk; no MUS bank; a file or folder that could",
        "     not be written"};
    return expected;
}

Expected version() {
    Expected expected;
    expected.lines = {std::string("d88cut ") + D88CUT_VERSION};
    return expected;
}

// The sample's files in the folder `folder`, which the run made.
Expected sampleIn(const std::string& folder) {
    Expected expected;
    for (const auto& [name, bytes] : sampleOutput().files) {
        expected.files[folder + "/" + name] = bytes;
    }
    expected.lines = sampleOutput().lines;
    expected.folders = {folder};
    return expected;
}

// The sample disk in the working directory under `name`, given as `given`.
ToolCase diskNamed(const char* caseName, const char* name, std::vector<std::string> args) {
    return ToolCase{
        caseName, nullptr, std::move(args),
        [name](const fs::path& dir) { fixture::writeFile((dir / name).string(), sample()); },
        [name] {
            Expected expected = sampleOutput();
            expected.files[name] = sample();
            return expected;
        }};
}

TEST(Help, EveryLineButTheUsageLineIsWithin80Columns) {
    const std::vector<std::string> lines = help().lines;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 80u) << lines[i];
    }
}

// The sample's files in the folder "out", and its image in `image`, from the current folder.
Expected sampleWithImage(const std::string& image) {
    Expected expected = sampleIn("out");
    expected.files[image] = sampleWithout({});
    expected.lines.push_back("disk: 154 tracks, 1232 sectors written to " + image +
                             ": 1232 clean, 0 unverified, 0 in conflict, 0 flawed, 0 without data");
    return expected;
}

// ---- what was wrong, after the usage line: the first fault, reading from the left

INSTANTIATE_TEST_SUITE_P(
    Malformed, ToolTest,
    ::testing::Values(
        wrong("NoArgument", {}, "no disk image given"),
        wrong("OptionsButNoDisk", {"-C", "out", "--image", "2", "--"},
              "--image 2 is for the disk after it, and none follows"),
        wrong("FolderWithoutADisk", {"-C", "out"}, "no disk image given"),
        wrong("DoubleDashAlone", {"--"}, "no disk image given"),
        wrong("AnUnknownOption", {"-x"}, "-x is no option; a disk of that name is given as ./-x"),
        wrong("AnUnknownOptionAfterADisk", {"DISK", "--verbose"},
              "--verbose is no option; a disk of that name is given as ./--verbose"),
        wrong("ANameLongerThanAnOption", {"--help.d88"},
              "--help.d88 is no option; a disk of that name is given as ./--help.d88"),
        wrong("AnUnknownOptionWithANewline", {"-a\nb"},
              "-a\\x0Ab is no option; a disk of that name is given as ./-a\\x0Ab"),
        // A long option mistyped is named, where exactly one is within two edits.
        wrong("ALongOptionMistyped", {"--imgae", "2", "DISK"},
              "--imgae is no option (did you mean --image?); a disk of that name is given as "
              "./--imgae"),
        wrong("ALongOptionMistypedByOne", {"DISK", "--verison"},
              "--verison is no option (did you mean --version?); a disk of that name is given "
              "as ./--verison"),
        wrong("ALongOptionWithALetterTooMany", {"--helps", "DISK"},
              "--helps is no option (did you mean --help?); a disk of that name is given as "
              "./--helps"),
        // Short options are not guessed at.
        wrong("AShortOptionMistyped", {"-c", "out", "DISK"},
              "-c is no option; a disk of that name is given as ./-c"),
        wrong("FolderTwiceOneJoined", {"-Ca", "-C", "b", "DISK"}, "-C takes one folder"),
        wrong("ImageZero", {"--image", "0", "DISK"}, "--image takes a number from 1 to 64"),
        wrong("Image65", {"--image", "65", "DISK"}, "--image takes a number from 1 to 64"),
        wrong("ImageNotANumber", {"--image", "x", "DISK"}, "--image takes a number from 1 to 64"),
        wrong("ImageEmpty", {"--image=", "DISK"}, "--image takes a number from 1 to 64"),
        // The argument after --image is its number, whatever it says.
        wrong("ImageWithoutANumber", {"--image", "DISK"}, "--image takes a number from 1 to 64"),
        wrong("ImageAlone", {"--image"}, "--image takes a number from 1 to 64"),
        wrong("ImageWithoutADisk", {"--image", "2"},
              "--image 2 is for the disk after it, and none follows"),
        wrong("ImageWithAnEqualsSignAlone", {"--image=2"},
              "--image 2 is for the disk after it, and none follows"),
        wrong("ImageAfterTheDisk", {"DISK", "--image", "02"},
              "--image 2 is for the disk after it, and none follows"),
        wrong("FolderAlone", {"-C"}, "-C takes one folder"),
        wrong("FolderWithoutItsNameAfterADisk", {"DISK", "-C"}, "-C takes one folder"),
        wrong("FolderTwice", {"-C", "a", "-C", "b", "DISK"}, "-C takes one folder"),
        wrong("StandardInputTwice", {"-", "DISK", "-"}, "standard input can be one dump only"),
        wrong("TwoImagesForOneDisk", {"--image", "2", "-C", "out", "--image", "3", "DISK"},
              "--image 2 and --image 3 are for one disk"),
        wrong("AnImageBeforeAnImageOption", {"--image", "2", "--image=1"},
              "--image 2 and --image 1 are for one disk"),
        wrong("TheFirstFaultFromTheLeft", {"-C", "a", "--image", "0", "-x", "-C"},
              "--image takes a number from 1 to 64"),
        wrong("OutputTwice", {"-o", "a.d88", "-o", "b.d88", "DISK"}, "-o takes one file"),
        wrong("OutputTwiceInOtherForms", {"-oa.d88", "--output=b.d88", "DISK"},
              "-o takes one file"),
        wrong("OutputWithoutItsFile", {"DISK", "-o"}, "-o takes one file"),
        wrong("OutputWithAnEmptyFile", {"--output=", "DISK"}, "-o takes one file"),
        wrong("ALongOptionMistypedForOutput", {"--otuput", "a.d88", "DISK"},
              "--otuput is no option (did you mean --output?); a disk of that name is given as "
              "./--otuput"),
        // The part before "=" is matched, and a long option's name with one dash is hinted at.
        wrong("AMistypedLongOptionWithAValue", {"--imgae=2", "DISK"},
              "--imgae=2 is no option (did you mean --image?); a disk of that name is given as "
              "./--imgae=2"),
        wrong("AMistypedOutputWithAValue", {"--outptu=x.d88", "DISK"},
              "--outptu=x.d88 is no option (did you mean --output?); a disk of that name is given "
              "as ./--outptu=x.d88"),
        // A letter left out is one edit; a mistype as near two options names neither.
        wrong("ALetterLeftOut", {"--outpt", "x.d88", "DISK"},
              "--outpt is no option (did you mean --output?); a disk of that name is given as "
              "./--outpt"),
        wrong("AMistypeNearTwoOptions", {"--mel", "DISK"},
              "--mel is no option; a disk of that name is given as ./--mel"),
        wrong("ALongOptionWithOneDash", {"-map", "DISK"},
              "-map is no option (did you mean --map?); a disk of that name is given as ./-map"),
        wrong("AnOptionOfNoValueGivenOne", {"--map=yes", "DISK"},
              "--map=yes is no option (did you mean --map?); a disk of that name is given as "
              "./--map=yes"),
        wrong("OutputTookTheOnlyDisk", {"--output", "clean.d88"},
              "no disk image given (-o took clean.d88 as its FILE)"),
        wrong("ColoursOfAnotherWhen", {"--color=sometimes", "DISK"},
              "--color takes auto, always or never"),
        // The image is never one of the files the cut writes, told by the two paths' text.
        wrong("OutputNamedAsACutFile", {"-o", "PROG", "DISK"},
              "-o PROG names a file the cut writes"),
        wrong("OutputNamedAsACutFileInTheCurrentFolder", {"--output", "./Data.", "DISK"},
              "-o ./Data. names a file the cut writes"),
        wrong("OutputNamedAsACutFileInTheFolderOfTheCut",
              {"-C", "out/", "-o", "out//mus01", "DISK"},
              "-o out//mus01 names a file the cut writes"),
        // The container is told by FILE's extension, once FILE is known to be none of the cut's.
        wrong("OutputOfAnotherExtension", {"-o", "disk.xyz", "DISK"},
              "-o disk.xyz names no image kind d88cut writes: .d88, .hdm, .fdi, .imd or .hfe"),
        wrong("OutputWithoutAnExtension", {"-o", "out.d88/disk", "DISK"},
              "-o out.d88/disk names no image kind d88cut writes: .d88, .hdm, .fdi, .imd or .hfe"),
        wrong("OutputOfAnExtensionCutShort", {"-o", "disk.d8", "DISK"},
              "-o disk.d8 names no image kind d88cut writes: .d88, .hdm, .fdi, .imd or .hfe"),
        wrong("OutputOfAnExtensionTooLong", {"-o", "disk.d88x", "DISK"},
              "-o disk.d88x names no image kind d88cut writes: .d88, .hdm, .fdi, .imd or .hfe")),
    CaseName());

// ---- options anywhere before "--", and --help and --version wherever they stand

INSTANTIATE_TEST_SUITE_P(
    Options, ToolTest,
    ::testing::Values(
        line("Help", {"--help"}, help), line("HelpShort", {"-h"}, help),
        line("Version", {"--version"}, version), line("VersionShort", {"-V"}, version),
        line("HelpAfterADisk", {"DISK", "--help"}, help),
        // Whatever else is wrong: nothing is read.
        line("HelpAfterFaults", {"-x", "--image", "0", "missing.d88", "-h"}, help),
        line("VersionAfterADisk", {"DISK", "--version"}, version),
        line("TheFirstOfHelpAndVersion", {"-V", "--help"}, version),
        line("TheFirstOfVersionAndHelp", {"-h", "-V"}, help),
        // An unambiguous start of a long option is that option, as getopt_long takes it.
        line("AStartOfVersion", {"--ver"}, version), line("AStartOfHelp", {"DISK", "--he"}, help),
        line("AStartOfImage", {"--im", "1", "DISK"}, sampleOutput),
        line("AStartOfImageWithItsValue", {"--ima=1", "DISK"}, sampleOutput),
        // WHEN comes only after "=": the next argument is a disk.
        line("ColoursAlone", {"--color", "DISK"}, sampleOutput),
        line("ColoursNever", {"--color=never", "DISK"}, sampleOutput),
        // An option's value is the next argument, whatever it says.
        line("AFolderNamedLikeHelp", {"-C", "--help", "DISK"}, [] { return sampleIn("--help"); }),
        line("AFolderNamedLikeAnOption", {"-C", "-out", "DISK"}, [] { return sampleIn("-out"); }),
        line("TheFolderAfterTheDisk", {"DISK", "-C", "out"}, [] { return sampleIn("out"); }),
        // -Cout is -C out, as getopt takes a short option's value.
        line("TheFolderJoinedToItsOption", {"-Cout", "DISK"}, [] { return sampleIn("out"); }),
        line(
            "AnImageAcrossOptionsAndTheDoubleDash", {"--image", "2", "-C", "out", "--", "DISK"},
            [] { return sampleIn("out"); }, emptyThenSample),
        line("AnImageByAnEqualsSign", {"--image=2", "DISK"}, sampleOutput, emptyThenSample),
        line("TheDoubleDashAfterADisk", {"DISK", "--", "DISK"},
             [] {
                 Expected expected = sampleOutput();
                 expected.lines.push_back(
                     "merged: 81 sectors from dump 1, 0 from dump 2 (the same file as dump 1)");
                 return expected;
             }),
        diskNamed("ADiskNamedLikeAnOptionAfterTheDoubleDash", "-x", {"--", "-x"}),
        diskNamed("ADiskNamedLikeAnOptionWithItsFolder", "-x", {"./-x"}),
        diskNamed("ADiskNamedLikeHelpAfterTheDoubleDash", "--help", {"--", "--help"}),
        // FILE is taken from the folder the run started in, in any of its forms.
        line("AnImage", {"-C", "out", "-o", "disk.d88", "DISK"},
             [] { return sampleWithImage("disk.d88"); }),
        line("AnImageJoinedToItsOption", {"-C", "out", "-odisk.d88", "DISK"},
             [] { return sampleWithImage("disk.d88"); }),
        line("AnImageByTheLongOption", {"--output", "disk.d88", "-C", "out", "DISK"},
             [] { return sampleWithImage("disk.d88"); }),
        line("AnImageFileByAnEqualsSign", {"DISK", "--output=disk.d88", "-C", "out"},
             [] { return sampleWithImage("disk.d88"); }),
        // Beside the folder the files go to, a name the cut writes is free.
        line("AnImageNamedAsACutFileElsewhere", {"-C", "out", "-o", "PROG.D88", "DISK"},
             [] { return sampleWithImage("PROG.D88"); })),
    CaseName());

// ---- every path a line is about, named as it was given

#if defined(_WIN32)
// A redirected standard error gets code page 932, as the Japanese message does; a character that
// code page lacks is "?".
const std::string MISSING_IN_JAPANESE = "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2.d88";
const std::string MISSING_IN_KOREAN = "??.d88";
// Windows takes no name with a newline in it.
constexpr int NEWLINE_IN_A_NAME = EINVAL;
#else
const std::string MISSING_IN_JAPANESE = u8"存在しない.d88";
const std::string MISSING_IN_KOREAN = u8"샘플.d88";
constexpr int NEWLINE_IN_A_NAME = ENOENT;
#endif

INSTANTIATE_TEST_SUITE_P(
    PathsNamed, ToolTest,
    ::testing::Values(
        line("AMissingDiskInJapanese", {u8"存在しない.d88"},
             [] { return failed(openFailure(ENOENT, MISSING_IN_JAPANESE)); }),
        line("AMissingDiskInKorean", {u8"샘플.d88"},
             [] { return failed(openFailure(ENOENT, MISSING_IN_KOREAN)); }),
        // A newline in a name cannot forge a line.
        line("AMissingDiskWithADelete",
             {"a\x7F"
              "b.d88"},
             [] { return failed(openFailure(ENOENT, "a\\x7Fb.d88")); }),
        line("AMissingDiskWithANewline", {"a\nb.d88"},
             [] { return failed(openFailure(NEWLINE_IN_A_NAME, "a\\x0Ab.d88")); }),
        line("AMissingSecondDump", {"DISK", "missing.d88"},
             [] {
                 return failed(std::string(OPEN_FAILURE) +
                               "dump 2: cannot open the disk image missing.d88: " +
                               std::strerror(ENOENT) + "\n");
             }),
        // A line about one dump of several names it by its path once; the lines on the cut
        // name it by its number.
        [] {
            ToolCase c = line("ARefusedSecondDump", {"DISK", "DISK2"}, [] {
                return failed(
                    "dump 2 ({DISK2}): the file is an NFD r1 image, which d88cut does not "
                    "read\n");
            });
            c.moreDisks = {[] { return fixture::nfdImage({}, std::nullopt, '1'); }};
            return c;
        }()),
    CaseName());

}  // namespace
