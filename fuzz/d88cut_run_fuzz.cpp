// The tool's whole run over any file, in a scratch directory: it ends with status 0 or 1 and
// creates nothing but the 33 files it knows.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <unistd.h>

#include "fuzz/fuzz_check.h"
#include "tool/d88cut.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch;
std::string diskPath;
std::set<std::string> knownNames;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = fs::temp_directory_path() / ("d88cut-run-fuzz-" + std::to_string(getpid()));
    fs::create_directories(scratch / "work");
    diskPath = (scratch / "disk.d88").string();
    fs::current_path(scratch / "work");
    // 33 progress lines a run would drown the fuzzer's own report.
    FUZZ_CHECK(std::freopen("/dev/null", "w", stdout) != nullptr);
    knownNames = {"PROG", "DATA", "EFFECT"};
    for (int i = 1; i <= MUS_ENTRY_COUNT; ++i) {
        knownNames.insert((i < 10 ? "MUS0" : "MUS") + std::to_string(i));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeInput(diskPath, data, size);
    // As in a fresh process: the buffer starts out zero.
    std::memset(transferBuffer, 0, sizeof transferBuffer);
    char program[] = "d88cut";
    char* argv[] = {program, diskPath.data(), nullptr};
    const int status = runCut(2, argv);
    FUZZ_CHECK(status == 0 || status == 1);
    FUZZ_CHECK(!outputFailed);
    for (const auto& entry : fs::directory_iterator(scratch / "work")) {
        FUZZ_CHECK(knownNames.count(entry.path().filename().string()) == 1);
        FUZZ_CHECK(entry.is_regular_file());
    }
    for (const std::string& name : knownNames) {
        std::error_code ignored;
        fs::remove(name, ignored);
    }
    return 0;
}
