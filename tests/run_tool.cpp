#include "tests/run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "fixtures/d88_builder.h"

std::string toolPath() {
    return D88CUT_EXE;
}

namespace {

std::string readText(const std::filesystem::path& path) {
    const fixture::Bytes bytes = fixture::readFile(path.string());
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

ToolRun runTool(const std::filesystem::path& workDir, const std::filesystem::path& logDir,
                const std::vector<std::string>& args, bool withProgramName) {
    const std::string program = toolPath();
    const std::string work = workDir.string();
    const std::string outPath = (logDir / "stdout.txt").string();
    const std::string errPath = (logDir / "stderr.txt").string();
    std::vector<char*> argv;
    if (withProgramName) {
        argv.push_back(const_cast<char*>(program.c_str()));
    }
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(work.c_str()) != 0) {
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        throw std::runtime_error("cannot wait for d88cut");
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(outPath), readText(errPath)};
}
