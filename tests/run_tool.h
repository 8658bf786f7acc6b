#ifndef D88CUT_TESTS_RUN_TOOL_H
#define D88CUT_TESTS_RUN_TOOL_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
    int status;  // the exit status, -1 when the process did not exit by itself
    std::string out;
    std::string err;
    // The most memory the process held at once, in KiB, where the system tells; -1 elsewhere.
    long maxResidentKiB;
};

// Where the tool's standard output goes: a file in the log directory (read back into `out`),
// the file standard error goes to (both read back into `err`), a device that is always full, or
// nowhere (closed).
enum class Stdout { File, WithStderr, FullDevice, Closed };

struct RunOptions {
    bool withProgramName = true;  // false: started with no argv[0] at all
    Stdout stdoutTo = Stdout::File;
    // An output file whose fclose fails with EIO after the file was written and closed, by a
    // shim preloaded into the tool (Linux only); none when empty.
    std::string failingClose = {};
    // An output file whose fwrite fails with ENOSPC halfway, by the same shim; none when empty.
    std::string failingWrite = {};
    // "NAME:AT": the byte AT of the output file NAME is written with its lowest bit changed, by
    // the same shim; none when empty.
    std::string changedWrite = {};
    // "NAME:FROM:TO": every read of the file NAME ("pipe:" for a pipe) that reaches a byte from
    // FROM up to TO fails with EIO, as a failing disk's would, by the same shim; none when empty.
    std::string failingRead = {};
    // Bytes fed to the tool's standard input through a pipe (POSIX only); none when null.
    const std::vector<std::uint8_t>* stdinBytes = nullptr;
    // A file that is the tool's standard input; the null device when empty. A table row's
    // relative path is taken from the working directory.
    std::string stdinFile = {};
    // The largest file the tool may write, in bytes, as RLIMIT_FSIZE sets it (POSIX only); no
    // limit when 0.
    long fileSizeLimit = 0;
    // Standard input or standard error closed when the tool starts (POSIX only).
    bool stdinClosed = false;
    bool stderrClosed = false;
    // Standard input, a pipe, reads as endless, and what is copied from it goes nowhere, by the
    // shim (Linux only).
    bool endlessPipe = false;
    // No file can be made in any folder, as in one the user may not write (Linux only, by the
    // shim): a file that is there may still be written.
    bool readOnlyFolders = false;
    // No file can be renamed, so that every file is written in place (Linux only, by the shim).
    bool renameRefused = false;
    // The file of this name, where it is there, cannot be opened for writing, as one the user
    // may not write (Linux only, by the shim).
    std::string refusedFile = {};
};

// Runs the built d88cut in `workDir` with `args` (UTF-8) after argv[0], its standard output and
// error sent to files in `logDir`.
ToolRun runTool(const std::filesystem::path& workDir, const std::filesystem::path& logDir,
                const std::vector<std::string>& args, const RunOptions& options = {});

// The path d88cut is started by, and so its argv[0].
std::string toolPath();

#endif
