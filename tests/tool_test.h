#ifndef D88CUT_TESTS_TOOL_TEST_H
#define D88CUT_TESTS_TOOL_TEST_H

// The end-to-end table: the built d88cut runs in a fresh directory, and everything it prints and
// writes is checked. Each test file adds its rows to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/sample_disk.h"
#include "fixtures/scratch.h"
#include "tests/run_tool.h"
#include "tests/test_support.h"

namespace tooltest {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::SectorMap;

constexpr std::size_t BANK_SIZE = 0xDB00;
constexpr std::size_t PROG_RUN = 8 + 17532;

// "The file cannot be opened." in Japanese, as Shift-JIS bytes.
extern const char OPEN_FAILURE[];

struct Expected {
    int status = 0;
    std::vector<std::string> lines;  // standard output
    std::string err;
    // Every regular file left in the working directory and the folders under it, by its path
    // from there ("out/PROG"), and every such folder.
    std::map<std::string, Bytes> files;
    std::vector<std::string> folders = {};
};

struct ToolCase {
    const char* name;
    std::function<Bytes()> disk;                           // written beside the working directory
    std::vector<std::string> args;                         // "DISK" stands for the disk's path
    std::function<void(const fs::path& workDir)> prepare;  // entries made before the run
    std::function<Expected()> expected;
    bool needsDevFull = false;
    RunOptions options = {};
    // Where the disk is written, as a UTF-8 path under the test's root, given to the tool as a
    // path relative to its working directory; by default the disk's absolute path is given.
    const char* diskName = nullptr;
    // The disk is fed through a pipe to the tool's standard input, and named "/dev/stdin".
    bool diskFromPipe = false;
    // More disks, written beside the first as disk2.d88, disk3.d88, ... and given where the
    // arguments say "DISK2", "DISK3", ...
    std::vector<std::function<Bytes()>> moreDisks = {};
    // The disk is the tool's standard input: a pipe, or the file itself.
    enum class Stdin { None, Pipe, File } diskAsStdin = Stdin::None;
};

inline std::ostream& operator<<(std::ostream& os, const ToolCase& c) {
    return os << c.name;
}

class ToolTest : public ::testing::TestWithParam<ToolCase> {
protected:
    void SetUp() override { fs::create_directory(workDir()); }
    fs::path workDir() const { return root_.path() / "work"; }

    TempDir root_;
};

// `length` bytes of `bytes` from `from` on, zeros past its end.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t length);
// What the MUS files hold when the transfer buffer holds `buffer` after the bank was read.
void addMusFiles(Expected& expected, const Bytes& buffer,
                 const std::vector<fixture::MusEntry>& directory = fixture::sampleMusDirectory());
void addFixedFiles(Expected& expected);
// The cut of the clean sample disk, in whatever container.
Expected sampleOutput();
// The sample disk as a D88 file with the tracks `absent` absent.
Bytes sampleWithout(std::initializer_list<int> absent);
// The sample disk as a D88 file that ends `into` bytes into the first record of track 28.
Bytes sampleCutInTrack28(std::size_t into);
// The report's lines for the pieces of `directory` that reach past the `got` bytes the bank read,
// which broke off as `stop` says ("SECTOR cannot be read: CAUSE").
std::string piecesNotRead(const std::vector<fixture::MusEntry>& directory, std::size_t got,
                          const std::string& stop);
// The cut of the sample disk whose bank is read up to track 28 and breaks off at its R 1 for
// `cause`, having copied `partial` bytes of it. PROG's run lies beyond the part read.
Expected bankBrokenAtTrack28(std::size_t partial, const std::string& cause);
// The cut of the sample disk whose PROG is read up to track 3, which is not there.
Expected progBrokenAtTrack3();
// The cut of the sample disk whose DATA is read up to R 5 of track 4, which is not there.
Expected dataBrokenAtTrack4R5();
// Status 1 with `err` on standard error and nothing else.
Expected failed(const std::string& err = "");
// The two lines of a disk that cannot be opened, for `error`; "{DISK}" stands for the path the
// disk was given by, "{DISK2}" for the second's, and so on, in any expected line.
std::string openFailure(int error, const std::string& path = "{DISK}");
std::string cannotWrite(const char* name, int error);
// The usage line, and the line after it that says what was `wrong`.
Expected usage(const std::string& wrong);

// Why the report says a sector cannot be read.
inline const std::string NO_SUCH_TRACK = "the image has no such track";
inline const std::string NO_SUCH_SECTOR = "the track has no sector with that ID";
inline const std::string FILE_ENDS_IN_TRACK = "the file ends inside the track";
inline const std::string FILE_ENDS_IN_SECTOR = "the file ends inside the sector";

// What opening a directory for writing, or for reading a disk, fails with.
#if defined(_WIN32)
constexpr int IS_A_DIRECTORY = EACCES;
#else
constexpr int IS_A_DIRECTORY = EISDIR;
#endif

}  // namespace tooltest

#endif
