/*
 * Runs the end-to-end test of the cutting tool and builds the results its rows expect. The
 * builders work out each output file from the sample disk by modelling one transfer buffer that
 * successive runs overwrite from its start, so a run that breaks off leaves older bytes or zeros
 * behind it. The test prepares a scratch directory from its row, runs the program there, fills the
 * real disk paths into the expected standard error, then compares status, both streams and the
 * files and folders left behind. Rows that need something the platform lacks are skipped before
 * anything is set up.
 */
#include "tests/tool_test.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace tooltest {

// The extern declaration in the header gives this array external linkage; a namespace-scope const
// without one would be local to this file.
const char OPEN_FAILURE[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";

// The result has exactly `length` bytes, even when `from` lies past the end. From 10 bytes, a
// slice of 4 starting at 8 holds bytes 8 and 9 and then two zeros.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t length) {
    Bytes part(length, 0);
    for (std::size_t i = 0; i < length && from + i < bytes.size(); ++i) {
        part[i] = bytes[from + i];
    }
    return part;
}

void addMusFiles(Expected& expected, const Bytes& buffer,
                 const std::vector<fixture::MusEntry>& directory) {
    for (std::size_t i = 0; i < directory.size(); ++i) {
        const std::string name = fixture::musName(i);
        // An entry of length 0 still adds its line and an empty file.
        expected.lines.push_back("cutting ... " + name);
        expected.files[name] = slice(buffer, directory[i].offset, directory[i].length);
    }
}

void addFixedFiles(Expected& expected) {
    // This assignment replaces any lines already there, so addMusFiles, which appends, has to come
    // after this function.
    expected.lines = {"cutting ... PROG", "cutting ... DATA", "cutting ... EFFECT"};
    const SectorMap disk = fixture::sampleDisk();
    expected.files["PROG"] = fixture::sampleText("PROG", 17532);
    expected.files["DATA"] = fixture::sampleText("DATA", 6087);
    expected.files["EFFECT"] = disk.readRun(12, 7, 0, 1024);
}

// The bank fills the buffer from its start; past it the buffer is still zero.
Expected sampleOutput() {
    Expected expected;
    addFixedFiles(expected);
    addMusFiles(expected, fixture::sampleDisk().readRun(26, 7, 0, BANK_SIZE));
    return expected;
}

Bytes sampleWithout(std::initializer_list<int> absent) {
    std::vector<bool> keep(fixture::SAMPLE_TRACKS, true);
    for (int track : absent) {
        // Each number must be below SAMPLE_TRACKS, since the index is not checked. An empty list
        // keeps every track.
        keep[static_cast<std::size_t>(track)] = false;
    }
    return fixture::sampleDisk().toD88("D88CUT SAMPLE", keep);
}

Bytes sampleCutInTrack28(std::size_t into) {
    Bytes disk = sampleWithout({});
    // Table entries are 4 bytes each, so the one for track 28 lies 112 bytes into the table. It
    // holds the file offset where the track's first record starts, and an `into` of 0 ends the
    // file right there.
    disk.resize(readLe32(&disk[D88_TRACK_TABLE_OFFSET + 4 * 28]) + into);
    return disk;
}

std::string piecesNotRead(const std::vector<fixture::MusEntry>& directory, std::size_t got,
                          const std::string& stop) {
    std::string lines;
    for (std::size_t i = 0; i < directory.size(); ++i) {
        const std::size_t offset = directory[i].offset;
        const std::size_t length = directory[i].length;
        // Testing the length first skips empty pieces, for which `length - 1` below would wrap
        // around.
        if (length > 0 && offset + length > got) {
            lines += fixture::musName(i) + ": bytes " +
                     std::to_string(std::max(offset, got) - offset) + " to " +
                     std::to_string(length - 1) + " are not from the disk: " + stop + "\n";
        }
    }
    return lines;
}

Expected bankBrokenAtTrack28(std::size_t partial, const std::string& cause) {
    const SectorMap disk = fixture::sampleDisk();
    // Ten whole sectors come before the break: R 7 and R 8 of track 26 and the eight of track 27.
    const std::size_t read = 10 * 1024;
    Bytes buffer = disk.readRun(26, 7, 0, read + partial);
    const Bytes prog = disk.readRun(2, 2, 0, PROG_RUN);
    // The rest of the buffer is what PROG's run left there, as the DATA and EFFECT runs in between
    // are too short to reach this far. `read + partial` must not exceed PROG_RUN, or the iterator
    // range is invalid.
    buffer.insert(buffer.end(), prog.begin() + static_cast<std::ptrdiff_t>(read + partial),
                  prog.end());
    Expected expected;
    addFixedFiles(expected);
    addMusFiles(expected, buffer);
    // Only whole sectors count as read, so the `partial` bytes are in the files but still reported
    // as not from the disk.
    expected.err = piecesNotRead(fixture::sampleMusDirectory(), read,
                                 "track 28, C 14 H 0 R 1 cannot be read: " + cause);
    return expected;
}

// PROG's run stops after the 7 sectors of track 2; the rest is still zero.
Expected progBrokenAtTrack3() {
    Expected expected = sampleOutput();
    // The run starts 8 bytes before PROG's contents, so 7168 bytes read give 7160 bytes of the
    // file, and slice pads the rest with zeros. The status stays 0.
    expected.files["PROG"] = slice(fixture::sampleDisk().readRun(2, 2, 0, 7 * 1024), 8, 17532);
    expected.err =
        "PROG: bytes 7160 to 17531 are not from the disk: track 3, C 1 H 1 R 1 cannot be read: " +
        NO_SUCH_TRACK + "\n";
    return expected;
}

// Past the two sectors read, DATA holds what PROG's run left in the buffer.
Expected dataBrokenAtTrack4R5() {
    const SectorMap disk = fixture::sampleDisk();
    Bytes buffer = disk.readRun(2, 2, 0, PROG_RUN);
    const Bytes read = disk.readRun(4, 3, 0, 2048);
    std::copy(read.begin(), read.end(), buffer.begin());
    Expected expected = sampleOutput();
    // DATA starts 140 bytes into its run, so the 2048 bytes read cover its first 1908. It ends at
    // 6227, well inside the 17540 bytes of PROG's run, so no zeros show.
    expected.files["DATA"] = slice(buffer, 140, 6087);
    expected.err =
        "DATA: bytes 1908 to 6086 are not from the disk: track 4, C 2 H 0 R 5 cannot be read: " +
        NO_SUCH_SECTOR + "\n";
    return expected;
}

Expected failed(const std::string& err) {
    Expected expected;
    expected.status = 1;
    expected.err = err;
    return expected;
}

std::string openFailure(int error, const std::string& path) {
    // The system's own error text is used, as its wording differs between platforms.
    return std::string(OPEN_FAILURE) + "cannot open the disk image " + path + ": " +
           std::strerror(error) + "\n";
}

std::string cannotWrite(const char* name, int error) {
    return std::string("cannot write ") + name + ": " + std::strerror(error) + "\n";
}

Expected usage(const std::string& wrong) {
    Expected expected;
    expected.status = 1;
    expected.err =
        "Usage: " + toolPath() + " [d88file]\nd88cut: " + wrong + "; d88cut --help tells more\n";
    return expected;
}

namespace {

// On Windows the standard streams stay in text mode, as a console program's do, and each line
// ends in CR LF there.
std::string lineEndsAsOnPosix(std::string text) {
#if defined(_WIN32)
    std::string::size_type at = 0;
    while ((at = text.find("\r\n", at)) != std::string::npos) {
        // Erasing the CR leaves `at` on the LF, and the step past it means that a lone CR before
        // the pair stays and shows up as a difference.
        text.erase(at, 1);
        ++at;
    }
#endif
    return text;
}

// A file the tool wrote, by a path that may hold any name: a narrow path on Windows would go
// through the ANSI code page.
Bytes readWritten(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Throwing keeps an unreadable file from passing for an empty one.
        throw std::runtime_error("cannot open " + path.u8string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // Every line gets its newline, the last included, and no lines at all give an empty
        // string.
        text += line + "\n";
    }
    return text;
}

}  // namespace

TEST_P(ToolTest, PrintsWritesAndExitsAsExpected) {
    const ToolCase& c = GetParam();
#if defined(_WIN32)
    if (c.needsDevFull) {
        GTEST_SKIP() << "needs /dev/full and symbolic links, which Windows lacks";
    }
    if (c.options.stdoutTo != Stdout::File && c.options.stdoutTo != Stdout::WithStderr) {
        GTEST_SKIP() << "needs a full device or a closed standard handle, which Windows lacks";
    }
    if (c.diskFromPipe || c.diskAsStdin == ToolCase::Stdin::Pipe || c.options.fileSizeLimit != 0) {
        GTEST_SKIP() << "feeds a pipe to the program and limits its files as POSIX does";
    }
    if (c.options.stdinClosed || c.options.stderrClosed) {
        GTEST_SKIP() << "closes a standard handle, which a Windows program is always given";
    }
#endif
#if !defined(D88CUT_FAILING_IO_SHIM)
    if (!c.options.failingClose.empty() || !c.options.failingWrite.empty() ||
        !c.options.failingRead.empty() || c.options.endlessPipe || c.options.readOnlyFolders ||
        c.options.renameRefused || !c.options.refusedFile.empty()) {
        GTEST_SKIP() << "needs a library preloaded into the program, which only Linux does here";
    }
#endif
    if (c.needsDevFull && !fs::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full, which this system lacks";
    }
    std::string diskPath = root_.file("disk.d88");
    // The options may point at these bytes, so they have to live until runTool returns.
    const Bytes disk = c.disk ? c.disk() : Bytes();
    RunOptions options = c.options;
    if (c.diskFromPipe) {
        diskPath = "/dev/stdin";
        options.stdinBytes = &disk;
    } else if (c.diskAsStdin == ToolCase::Stdin::Pipe) {
        options.stdinBytes = &disk;
    } else if (c.disk) {
        // Without a disk nothing is written, and the path then names a file that does not exist.
        fixture::writeFile(diskPath, disk);
    }
    if (c.diskAsStdin == ToolCase::Stdin::File) {
        options.stdinFile = diskPath;
    } else if (!options.stdinFile.empty() && options.stdinFile != fixture::Redirect::NULL_DEVICE &&
               fs::u8path(options.stdinFile).is_relative()) {
        // A relative name is taken from the working directory, so a row can name a file that its
        // `prepare` makes there.
        options.stdinFile = (workDir() / fs::u8path(options.stdinFile)).u8string();
    }
    std::map<std::string, std::string> morePaths;
    for (std::size_t i = 0; i < c.moreDisks.size(); ++i) {
        // The first extra disk is number 2, because "DISK" itself is the first.
        const std::string number = std::to_string(i + 2);
        const std::string path = root_.file("disk" + number + ".d88");
        fixture::writeFile(path, c.moreDisks[i]());
        morePaths["DISK" + number] = path;
    }
    if (c.diskName != nullptr) {
        const fs::path copy = root_.path() / fs::u8path(c.diskName);
        fs::create_directories(copy.parent_path());
        fs::copy_file(diskPath, copy);
        // The working directory is directly under the root, so one step up reaches the copy:
        // "a/b.d88" is passed as "../a/b.d88".
        diskPath = std::string("../") + c.diskName;
    }
    std::set<std::string> prepared;
    if (c.prepare) {
        c.prepare(workDir());
        // Only top-level entries are recorded; what lies deeper is covered by not descending into
        // a prepared folder later.
        for (const auto& entry : fs::directory_iterator(workDir())) {
            prepared.insert(entry.path().filename().string());
        }
    }
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        // Only an argument that is exactly the placeholder is replaced.
        if (arg == "DISK") {
            arg = diskPath;
        } else if (morePaths.count(arg) != 0) {
            arg = morePaths[arg];
        }
    }

    const ToolRun run = runTool(workDir(), root_.path(), args, options);
    Expected expected = c.expected();
    // A line that names a disk names it by the path it was given as.
    morePaths["DISK"] = diskPath;
    for (const auto& [placeholder, path] : morePaths) {
        // The closing brace keeps "{DISK}" from matching inside "{DISK2}". The search goes on
        // after the inserted path, so the path's own text is never searched again.
        const std::string named = "{" + placeholder + "}";
        for (std::size_t at = expected.err.find(named); at != std::string::npos;
             at = expected.err.find(named, at + path.size())) {
            expected.err.replace(at, named.size(), path);
        }
    }

    // These checks do not stop the test, so one run can report every difference.
    EXPECT_EQ(run.status, expected.status);
    EXPECT_EQ(lineEndsAsOnPosix(run.out), joinLines(expected.lines));
    EXPECT_EQ(lineEndsAsOnPosix(run.err), expected.err);
    std::set<std::string> names;
    std::set<std::string> folders;
    for (auto entry = fs::recursive_directory_iterator(workDir());
         entry != fs::recursive_directory_iterator(); ++entry) {
        // Forward slashes on every platform let the name match keys such as "out/PROG".
        const std::string name = entry->path().lexically_relative(workDir()).generic_u8string();
        // What the row made itself, not a regular file, is left alone.
        if (prepared.count(name) != 0 && !entry->is_regular_file()) {
            // Without this the iterator would go into the prepared folder and report its contents
            // as unexpected.
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->is_directory()) {
            folders.insert(name);
            continue;
        }
        names.insert(name);
        const auto wanted = expected.files.find(name);
        if (wanted == expected.files.end()) {
            ADD_FAILURE() << "unexpected file " << name;
            continue;
        }
        // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of both files.
        EXPECT_TRUE(readWritten(entry->path()) == wanted->second) << name << " differs";
    }
    for (const auto& [name, bytes] : expected.files) {
        EXPECT_EQ(names.count(name), 1u) << name << " was not written";
    }
    // As sets, the folders match in any order, and a missing one fails just as an extra one does.
    EXPECT_EQ(folders, std::set<std::string>(expected.folders.begin(), expected.folders.end()));
}

}  // namespace tooltest
