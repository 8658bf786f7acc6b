/*
 * Starts a built executable with chosen arguments, working directory and standard streams, waits
 * for it to end, and hands back its exit status with what it printed. Two platform branches define
 * the same two functions, one on CreateProcessW and one on fork and execv. Output travels through
 * stdout.txt and stderr.txt in the log directory, which are read back only after the child has
 * ended, so two runs sharing a log directory at the same time would overwrite each other. Failed
 * setup in the calling process throws, while on POSIX a failure between fork and execv shows up as
 * exit status 127.
 */
#include "tests/run_tool.h"

#include <stdexcept>
#include <string>

#include "fixtures/d88_builder.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace {

std::string readText(const std::filesystem::path& path) {
    const fixture::Bytes bytes = fixture::readFile(path.string());
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

#if defined(_WIN32)

std::string toolPath() {
    return std::filesystem::absolute(D88CUT_EXE).string();
}

namespace {

// Quotes one argument so that the C runtime's command-line parser gives it back unchanged.
std::wstring quoted(const std::wstring& arg) {
    // Backslashes are counted rather than copied, because their meaning depends on what follows:
    // before a quote or the closing quote they must be doubled, elsewhere they stay as they are.
    // For a\"b the one backslash is pending at the quote, so 2 * 1 + 1 = 3 are written and then
    // the quote. An argument ending in one backslash gets two, or the closing quote would be read
    // as part of the text.
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t ch : arg) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        result.append(ch == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        result += ch;
    }
    result.append(2 * backslashes, L'\\');
    return result + L"\"";
}

// Owns one open file handle for the length of a scope. The constructor throws on a failed open, so
// a constructed object holds a usable handle; copying is deleted because two owners would close it
// twice.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {
        if (handle_ == INVALID_HANDLE_VALUE || handle_ == nullptr) {
            throw std::runtime_error("cannot open a file for d88cut's output");
        }
    }
    ~Handle() { CloseHandle(handle_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The TRUE in the security attributes makes the handle inheritable, which the child needs to use
// it as a standard stream. A failed open comes back as INVALID_HANDLE_VALUE, which Handle turns
// into an exception.
HANDLE openInherited(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherited, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Output goes to files, not pipes: under Wine a piped child can take seconds to let go.
ToolRun runTool(const std::filesystem::path& workDir, const std::filesystem::path& logDir,
                const std::vector<std::string>& args, const RunOptions& options) {
    const bool withStderr = options.stdoutTo == Stdout::WithStderr;
    // Options this branch cannot honour are refused instead of ignored, so a test cannot pass
    // without the condition it asked for. A new option in RunOptions that is not handled here
    // belongs in this list.
    if ((options.stdoutTo != Stdout::File && !withStderr) || !options.failingClose.empty() ||
        !options.failingWrite.empty() || !options.changedWrite.empty() ||
        !options.failingRead.empty() || options.stdinBytes != nullptr ||
        options.fileSizeLimit != 0 || options.stdinClosed || options.stderrClosed ||
        options.endlessPipe || options.readOnlyFolders || options.renameRefused ||
        !options.refusedFile.empty()) {
        throw std::runtime_error("d88cut's output can only go to files here");
    }
    const std::filesystem::path outPath = logDir / "stdout.txt";
    const std::filesystem::path errPath = logDir / "stderr.txt";
    DWORD status = 0;
    {
        // This scope closes the three file handles before the logs are read back below.
        const Handle in(openInherited(options.stdinFile.empty()
                                          ? std::filesystem::path(L"NUL")
                                          : std::filesystem::u8path(options.stdinFile),
                                      GENERIC_READ, OPEN_EXISTING));
        const Handle out(openInherited(outPath, GENERIC_WRITE, CREATE_ALWAYS));
        const Handle err(openInherited(errPath, GENERIC_WRITE, CREATE_ALWAYS));
        const std::wstring program = std::filesystem::path(toolPath()).wstring();
        std::wstring commandLine = options.withProgramName ? quoted(program) : L"";
        for (const std::string& arg : args) {
            commandLine += L" " + quoted(std::filesystem::u8path(arg).wstring());
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in.get();
        // With both streams on one handle they share a file position, so their output follows on
        // instead of overwriting. stdout.txt is still created, and reads back empty.
        startup.hStdOutput = withStderr ? err.get() : out.get();
        startup.hStdError = err.get();
        PROCESS_INFORMATION process{};
        // Wine has been seen to refuse a start now and then, once in some hundred, while other
        // Windows programs start beside it; the program never ran, so it is started again.
        bool started = false;
        DWORD error = 0;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            // CreateProcessW may write into the command line, hence the mutable buffer. The
            // program path is passed separately, so the start does not depend on argv[0] being
            // present.
            started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                     nullptr, workDir.wstring().c_str(), &startup, &process) != 0;
            error = started ? 0 : GetLastError();
        }
        if (!started) {
            throw std::runtime_error("cannot start d88cut: error " + std::to_string(error));
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        const bool exited = GetExitCodeProcess(process.hProcess, &status) != 0;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        if (!exited) {
            throw std::runtime_error("cannot read d88cut's exit status");
        }
    }
    return {static_cast<int>(status), readText(outPath), readText(errPath), -1};
}

#else

std::string toolPath() {
    return D88CUT_EXE;
}

namespace {

// Writes `bytes` into the pipe's end `fd` and closes it; a reader that stopped early ends the
// writing, not the test.
void feedAndClose(int fd, const std::vector<std::uint8_t>& bytes) {
    // Ignoring SIGPIPE makes a write to a closed pipe return an error instead of killing the test
    // process. The child is already forked by now, so it does not inherit this setting.
    const auto previous = signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        // A pipe may take only part of the data: if 4 of 10 bytes go through, the next call offers
        // the remaining 6.
        done += static_cast<std::size_t>(written);
    }
    close(fd);
    signal(SIGPIPE, previous);
}

}  // namespace

ToolRun runTool(const std::filesystem::path& workDir, const std::filesystem::path& logDir,
                const std::vector<std::string>& args, const RunOptions& options) {
    const std::string program = toolPath();
    const std::string work = workDir.string();
    const std::string outPath = (logDir / "stdout.txt").string();
    const std::string errPath = (logDir / "stderr.txt").string();
    // The entries point into `program` and `args`, so both must stay alive and unchanged until
    // execv.
    std::vector<char*> argv;
    if (options.withProgramName) {
        argv.push_back(const_cast<char*>(program.c_str()));
    }
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    int feed[2] = {-1, -1};
    if (options.stdinBytes != nullptr && pipe(feed) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        if (options.stdinBytes != nullptr) {
            if (dup2(feed[0], 0) < 0) {
                _exit(127);
            }
            close(feed[0]);
            // The child must drop its copy of the write end, or its own standard input would never
            // reach end of file.
            close(feed[1]);
        } else if (!options.stdinFile.empty()) {
            const int in = open(options.stdinFile.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0) {
                _exit(127);
            }
            close(in);
        }
        if (options.fileSizeLimit != 0) {
            // A write past the limit then fails with EFBIG instead of ending the process.
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                               static_cast<rlim_t>(options.fileSizeLimit)};
            // An ignored signal stays ignored across execv, and so does the limit. Both are set in
            // the child, leaving the test process unrestricted.
            if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(127);
            }
        }
        // Standard error is opened first because WithStderr duplicates it; the duplicate shares
        // its file offset, so neither stream overwrites the other. If this open fails, the check
        // below catches it.
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int out = options.stdoutTo == Stdout::FullDevice ? open("/dev/full", O_WRONLY)
                        : options.stdoutTo == Stdout::WithStderr
                            ? dup(err)
                            : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(work.c_str()) != 0) {
            _exit(127);
        }
        close(out);
        close(err);
        // Streams are closed only after every open and dup2, since a freed low descriptor number
        // would be reused by the next open.
        if (options.stdoutTo == Stdout::Closed) {
            close(1);
        }
        if (options.stdinClosed) {
            close(0);
        }
        if (options.stderrClosed) {
            close(2);
        }
        if (!options.failingClose.empty() || !options.failingWrite.empty() ||
            !options.changedWrite.empty() || !options.failingRead.empty() || options.endlessPipe ||
            options.readOnlyFolders || options.renameRefused || !options.refusedFile.empty()) {
#if defined(D88CUT_FAILING_IO_SHIM)
            // Every variable is set, empty when unused, so a value inherited from the test's
            // environment cannot switch on another failure.
            if (setenv("LD_PRELOAD", D88CUT_FAILING_IO_SHIM, 1) != 0 ||
                setenv("D88CUT_FAILING_CLOSE", options.failingClose.c_str(), 1) != 0 ||
                setenv("D88CUT_FAILING_WRITE", options.failingWrite.c_str(), 1) != 0 ||
                setenv("D88CUT_CHANGED_WRITE", options.changedWrite.c_str(), 1) != 0 ||
                setenv("D88CUT_FAILING_READ", options.failingRead.c_str(), 1) != 0 ||
                setenv("D88CUT_ENDLESS_PIPE", options.endlessPipe ? "1" : "", 1) != 0 ||
                setenv("D88CUT_READ_ONLY_FOLDERS", options.readOnlyFolders ? "1" : "", 1) != 0 ||
                setenv("D88CUT_RENAME_REFUSED", options.renameRefused ? "1" : "", 1) != 0 ||
                setenv("D88CUT_REFUSED_FILE", options.refusedFile.c_str(), 1) != 0) {
                _exit(127);
            }
#else
            _exit(127);
#endif
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    if (options.stdinBytes != nullptr) {
        // With the parent's read end closed, a child that quits early makes the write fail rather
        // than block on a full pipe.
        close(feed[0]);
        feedAndClose(feed[1], *options.stdinBytes);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        throw std::runtime_error("cannot wait for d88cut");
    }
    // Exit code 3 gives 3, while death by a signal gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            options.stdoutTo == Stdout::File ? readText(outPath) : "", readText(errPath),
            static_cast<long>(usage.ru_maxrss)};
}

#endif
