// Nothing the user has is lost: a dump is never written over, a file of the cut's names is
// replaced only by a whole new one and never written through a link, a closed standard stream is
// not written into, and a pipe is not copied without end.
#include <algorithm>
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

const Bytes OLD_BYTES(10, 'x');

// The cut of the sample disk but for the file `name`, which is left as `kept` and which the run
// says it cannot write, announced or not, for `reason`.
Expected notWritten(const std::string& name, const Bytes& kept, const std::string& reason,
                    bool announced) {
    Expected expected = sampleOutput();
    expected.files[name] = kept;
    if (!announced) {
        expected.lines.erase(
            std::find(expected.lines.begin(), expected.lines.end(), "cutting ... " + name));
    }
    expected.err = "cannot write " + name + ": " + reason + "\n";
    expected.status = 1;
    return expected;
}

const std::string ONE_DUMP = "it is the disk image being cut";

// Windows matches names without case and drops their trailing dots: a dump named `dump` is the
// file `name` there, which it is not here.
Expected caseless(const std::string& dump, const std::string& name) {
#if defined(_WIN32)
    Expected expected = notWritten(name, sample(), ONE_DUMP, true);
    expected.files.erase(name);
    // The name the file was made by, less what Windows drops.
    expected.files[dump.substr(0, dump.find_last_not_of('.') + 1)] = sample();
#else
    static_cast<void>(name);
    Expected expected = sampleOutput();
    expected.files[dump] = sample();
#endif
    return expected;
}

// The sample disk in the working directory under `name`, and `more` made beside it.
std::function<void(const fs::path&)> dumpNamed(
    const std::string& name, const std::function<void(const fs::path&)>& more = nullptr) {
    return [name, more](const fs::path& dir) {
        fixture::writeFile((dir / name).string(), sample());
        if (more) {
            more(dir);
        }
    };
}

// `bytes` in the working directory under `name`.
std::function<void(const fs::path&)> fileNamed(const std::string& name, const Bytes& bytes) {
    return [name, bytes](const fs::path& dir) { fixture::writeFile((dir / name).string(), bytes); };
}

ToolCase withStdinFile(const char* caseName, const char* file, std::vector<std::string> args,
                       const std::function<void(const fs::path&)>& prepare,
                       const std::function<Expected()>& expected) {
    ToolCase c{caseName, nullptr, std::move(args), prepare, expected};
    c.options.stdinFile = file;
    return c;
}

// ---- a dump is never written over, and what the cut replaces it replaces whole

INSTANTIATE_TEST_SUITE_P(
    Dumps, ToolTest,
    ::testing::Values(
        // PROG is announced before it is made, a MUS file only once it is.
        ToolCase{"ADumpNamedProg",
                 nullptr,
                 {"PROG"},
                 dumpNamed("PROG"),
                 [] { return notWritten("PROG", sample(), ONE_DUMP, true); }},
        ToolCase{"ADumpNamedMus01BesideAnother",
                 sample,
                 {"MUS01", "DISK"},
                 dumpNamed("MUS01"),
                 [] {
                     Expected expected =
                         notWritten("MUS01", sample(), "it is dump 1, which is being cut", false);
                     expected.lines.push_back("merged: 81 sectors from dump 1, 0 from dump 2");
                     return expected;
                 }},
        ToolCase{"ADumpNamedDataInLowerCase",
                 nullptr,
                 {"data"},
                 dumpNamed("data"),
                 [] { return caseless("data", "DATA"); }},
        ToolCase{"ADumpNamedProgWithADot",
                 nullptr,
                 {"PROG."},
                 dumpNamed("PROG."),
                 [] { return caseless("PROG.", "PROG"); }},
        withStdinFile("StandardInputRedirectedFromProg", "PROG", {"-"}, dumpNamed("PROG"),
                      [] { return notWritten("PROG", sample(), ONE_DUMP, true); }),
        // Another name of the dump is the dump.
        ToolCase{"AHardLinkToTheDumpNamedProg",
                 nullptr,
                 {"disk.d88"},
                 dumpNamed("disk.d88",
                           [](const fs::path& dir) {
                               fs::create_hard_link(dir / "disk.d88", dir / "PROG");
                           }),
                 [] {
                     Expected expected = notWritten("PROG", sample(), ONE_DUMP, true);
                     expected.files["disk.d88"] = sample();
                     return expected;
                 }},
        // The dump by its real name, through a link of another name given as the DISK.
        ToolCase{
            "ADumpReachedThroughASymbolicLink",
            nullptr,
            {"disk.d88"},
            dumpNamed("PROG",
                      [](const fs::path& dir) { fs::create_symlink("PROG", dir / "disk.d88"); }),
            [] {
                Expected expected = notWritten("PROG", sample(), ONE_DUMP, true);
                expected.files["disk.d88"] = sample();
                return expected;
            },
            true},
        // A leftover that is a link to the dump is a link, not the dump: removed, and PROG made.
        ToolCase{"ALeftoverLinkedToTheDump",
                 sample,
                 {"DISK"},
                 [](const fs::path& dir) {
                     fs::create_symlink(fs::path("..") / "disk.d88", dir / ".PROG.d88cut");
                 },
                 sampleOutput,
                 true},
        // Written in place, a link is written through: to the dump, it is not.
        [] {
            ToolCase c{"InPlaceALinkNamedProgToTheDump",
                       sample,
                       {"DISK"},
                       [](const fs::path& dir) {
                           fs::create_symlink(fs::path("..") / "disk.d88", dir / "PROG");
                       },
                       [] { return notWritten("PROG", sample(), ONE_DUMP, true); },
                       true};
            c.options.renameRefused = true;
            return c;
        }(),
        // A file its folder lets be made beside it but which cannot be written itself is said
        // as that file's fault, not the folder's.
        [] {
            ToolCase c{"InPlaceAProgThatCannotBeWritten",
                       sample,
                       {"DISK"},
                       fileNamed("PROG", OLD_BYTES),
                       [] { return notWritten("PROG", OLD_BYTES, std::strerror(EACCES), true); },
                       true};
            c.options.renameRefused = true;
            c.options.refusedFile = "PROG";
            return c;
        }(),
        // A dump of that name elsewhere is not the file written.
        [] {
            ToolCase c{"ADumpNamedProgElsewhere", sample, {"DISK"}, nullptr, sampleOutput};
            c.diskName = "dumps/PROG";
            return c;
        }(),
        [] {
            ToolCase c{"ADumpInTheFolderGivenWithC", sample, {"-C", "out", "DISK"}, nullptr, [] {
                           Expected expected = notWritten("PROG", sample(), ONE_DUMP, true);
                           Expected in;
                           for (const auto& [name, bytes] : expected.files) {
                               in.files["out/" + name] = bytes;
                           }
                           in.lines = expected.lines;
                           in.err = expected.err;
                           in.status = 1;
                           in.folders = {"out"};
                           return in;
                       }};
            c.diskName = "work/out/PROG";
            return c;
        }(),
        // A link of that name is replaced; the file it points at keeps its bytes.
        ToolCase{"ASymbolicLinkNamedProg",
                 sample,
                 {"DISK"},
                 [](const fs::path& dir) {
                     fixture::writeFile((dir / "kept").string(), OLD_BYTES);
                     fs::create_symlink("kept", dir / "PROG");
                 },
                 [] {
                     Expected expected = sampleOutput();
                     expected.files["kept"] = OLD_BYTES;
                     return expected;
                 },
                 true},
        ToolCase{"AHardLinkNamedProg",
                 sample,
                 {"DISK"},
                 [](const fs::path& dir) {
                     fixture::writeFile((dir / "kept").string(), OLD_BYTES);
                     fs::create_hard_link(dir / "kept", dir / "PROG");
                 },
                 [] {
                     Expected expected = sampleOutput();
                     expected.files["kept"] = OLD_BYTES;
                     return expected;
                 }},
        // A file system full halfway leaves the file that was there as it was, and no other.
        [] {
            ToolCase c{"AWriteFailsHalfway", sample, {"DISK"}, fileNamed("PROG", OLD_BYTES), [] {
                           return notWritten("PROG", OLD_BYTES, std::strerror(ENOSPC), true);
                       }};
            c.options.failingWrite = ".PROG.d88cut";
            return c;
        }(),
        // What a killed run left is replaced, and a link there is not followed.
        ToolCase{"LeftoversOfAKilledRun",
                 sample,
                 {"DISK"},
                 [](const fs::path& dir) {
                     fixture::writeFile((dir / ".PROG.d88cut").string(), OLD_BYTES);
                     fixture::writeFile((dir / "kept").string(), OLD_BYTES);
                     fs::create_symlink("kept", dir / ".DATA.d88cut");
                 },
                 [] {
                     Expected expected = sampleOutput();
                     expected.files["kept"] = OLD_BYTES;
                     return expected;
                 },
                 true}),
    CaseName());

// ---- the folder given with -C

#if defined(_WIN32)
// What Windows says of a name longer than a folder's may be.
constexpr int NAME_TOO_LONG = ENOENT;
#else
constexpr int NAME_TOO_LONG = ENAMETOOLONG;
#endif

// A folder in which no file can be made: one line for it, and the progress lines of the fixed
// files, which are announced before they are made; `kept` of the files that were there.
Expected intoAFolderNoFileCanBeMadeIn(const std::string& folder,
                                      const std::map<std::string, Bytes>& kept = {}) {
    Expected expected;
    expected.status = 1;
    expected.lines = {"cutting ... PROG", "cutting ... DATA", "cutting ... EFFECT"};
    expected.files = kept;
    expected.err = (folder.empty() ? "cannot write into the current folder: "
                                   : "cannot write into the folder " + folder + ": ") +
                   std::strerror(EACCES) + "\n";
    return expected;
}

ToolCase withReadOnlyFolders(ToolCase c) {
    c.options.readOnlyFolders = true;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ToolTest,
    ::testing::Values(
        // Every folder the run made is removed again.
        ToolCase{"UnderANameTooLong",
                 sample,
                 {"-C", "made/deeper/" + std::string(300, 'n'), "DISK"},
                 nullptr,
                 [] {
                     return failed("cannot write into the folder made/deeper/" +
                                   std::string(300, 'n') + ": " + std::strerror(NAME_TOO_LONG) +
                                   "\n");
                 }},
        withReadOnlyFolders({"NoFileCanBeMadeInTheFolder",
                             sample,
                             {"-C", "out", "DISK"},
                             [](const fs::path& dir) { fs::create_directory(dir / "out"); },
                             [] { return intoAFolderNoFileCanBeMadeIn("out"); }}),
        withReadOnlyFolders({"NoFileCanBeMadeInTheCurrentFolder",
                             sample,
                             {"DISK"},
                             nullptr,
                             [] { return intoAFolderNoFileCanBeMadeIn(""); }}),
        // A file that is there is written in place; the folder is said once all the same.
        withReadOnlyFolders(
            {"AFileThereIsWrittenInPlace",
             sample,
             {"DISK"},
             fileNamed("DATA", OLD_BYTES),
             [] {
                 return intoAFolderNoFileCanBeMadeIn("", {{"DATA", sampleOutput().files["DATA"]}});
             }}),
        // A run that writes no file leaves no folder it made.
        withReadOnlyFolders({"NoFileWrittenLeavesNoFolderMade",
                             sample,
                             {"-C", "made/deeper", "DISK"},
                             nullptr,
                             [] { return intoAFolderNoFileCanBeMadeIn("made/deeper"); }}),
        ToolCase{"NothingToCutLeavesNoFolderMade",
                 [] {
                     return sampleWithout({2, 3, 4, 12, 26, 27, 28, 29, 30, 31, 32, 33});
                 },
                 {"-C", "made/deeper", "DISK"},
                 nullptr,
                 [] {
                     Expected expected;
                     expected.status = 1;
                     expected.err =
                         "PROG: not written: track 2, C 1 H 0 R 2 cannot be read: the image has "
                         "no such track\n"
                         "DATA: not written: track 4, C 2 H 0 R 3 cannot be read: the image has "
                         "no such track\n"
                         "EFFECT: not written: track 12, C 6 H 0 R 7 cannot be read: the image "
                         "has no such track\n"
                         "MUS bank: not read: track 26, C 13 H 0 R 7 cannot be read: the image "
                         "has no such track\n";
                     return expected;
                 }}),
    CaseName());

// ---- standard streams that are closed, and pipes without end

// The sample disk with one flawed sector, stored so that what the cut reads last lies where its
// copy of a pipe stood when the line on that sector was written: tracks 6 to 11, which the cut
// does not read, but for track 6's R 1, are left out.
Bytes flawedBeforeEffect() {
    SectorMap disk = fixture::sampleDisk();
    disk.mark(2, 3, 0xB0);
    return disk.toD88("D88CUT SAMPLE", [](int track, int r) {
        return track < 6 || track > 11 || (track == 6 && r == 1);
    });
}

ToolCase fromStdin(const char* name, const std::function<Bytes()>& disk,
                   std::vector<std::string> args, const std::function<Expected()>& expected) {
    ToolCase c{name, disk, std::move(args), nullptr, expected};
    c.diskAsStdin = ToolCase::Stdin::Pipe;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ToolTest,
    ::testing::Values(
        // The lines are lost, and the copy of the pipe keeps its bytes.
        [] {
            ToolCase c = fromStdin("StandardErrorClosedWhileAPipeIsCut", flawedBeforeEffect, {"-"},
                                   sampleOutput);
            c.options.stderrClosed = true;
            return c;
        }(),
        // MUS01's line is written while MUS01 is open: the file never takes standard error's
        // place, and the line is lost, not written into it.
        [] {
            ToolCase c{"StandardErrorClosedWhileAFileWithALineIsWritten",
                       [] {
                           SectorMap disk = fixture::sampleDisk();
                           disk.mark(26, 7, 0xB0);
                           return disk.toD88("D88CUT SAMPLE");
                       },
                       {"DISK"},
                       nullptr,
                       sampleOutput};
            c.options.stderrClosed = true;
            return c;
        }(),
        [] {
            ToolCase c{
                "StandardInputClosed", nullptr, {"-"}, nullptr, [] {
                    return failed("cannot read the disk image from a pipe: Bad file descriptor\n");
                }};
            c.options.stdinClosed = true;
            return c;
        }(),
        // The first dump took standard input's place, which the second cannot read.
        [] {
            ToolCase c{"StandardInputClosedAsTheSecondDump", sample, {"DISK", "-"}, nullptr, [] {
                           return failed(
                               "dump 2: cannot read the disk image from a pipe: Bad file "
                               "descriptor\n");
                       }};
            c.options.stdinClosed = true;
            return c;
        }(),
        [] {
            ToolCase c = fromStdin(
                "AnEndlessPipe", [] { return Bytes(); }, {"-"},
                [] {
                    return failed(
                        "cannot read the disk image from a pipe: it holds more than 4 GiB, more "
                        "than any disk image d88cut reads\n");
                });
            c.options.endlessPipe = true;
            return c;
        }()),
    CaseName());

}  // namespace
