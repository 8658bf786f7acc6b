#ifndef D88CUT_TESTS_RUN_TOOL_H
#define D88CUT_TESTS_RUN_TOOL_H

#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
    int status;  // the exit status, -1 when the process did not exit by itself
    std::string out;
    std::string err;
};

// Where the tool's standard output goes: a file in the log directory (read back into `out`),
// a device that is always full, or nowhere (closed).
enum class Stdout { File, FullDevice, Closed };

// Runs the built d88cut in `workDir` with `args` (UTF-8) after argv[0], its standard output and
// error sent to files in `logDir`. Without `withProgramName` the program is started with no
// argv[0].
ToolRun runTool(const std::filesystem::path& workDir, const std::filesystem::path& logDir,
                const std::vector<std::string>& args, bool withProgramName = true,
                Stdout stdoutTo = Stdout::File);

// The path d88cut is started by, and so its argv[0].
std::string toolPath();

#endif
