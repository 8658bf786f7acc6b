// The tool's whole run over any file, in a scratch directory: it ends with status 0 or 1,
// creates nothing but the 33 files it knows, and its report names only bytes those files hold
// and says why of every sector it could not read.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "fuzz/fuzz_check.h"
#include "tool/d88cut.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch;
std::string diskPath;
std::set<std::string> knownNames;
// What the tool writes to standard error; the fuzzer's own report still goes to descriptor 2.
std::FILE* report;

std::vector<std::string> reportLines() {
    FUZZ_CHECK(std::fflush(report) == 0);
    const long size = std::ftell(report);
    FUZZ_CHECK(size >= 0);
    std::string text(static_cast<std::size_t>(size), '\0');
    std::rewind(report);
    FUZZ_CHECK(std::fread(text.data(), 1, text.size(), report) == text.size());
    FUZZ_CHECK(text.empty() || text.back() == '\n');
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::rewind(report);
    FUZZ_CHECK(ftruncate(fileno(report), 0) == 0);
    return lines;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "WORDS N bytes" at the end of `text`, "1 byte" for one.
bool endsWithBytes(const std::string& text, const std::string& words) {
    const std::size_t at = text.rfind(words);
    if (at == std::string::npos) {
        return false;
    }
    long long count = 0;
    char unit[8] = {};
    int used = 0;
    const std::string rest = text.substr(at + words.size());
    return std::sscanf(rest.c_str(), "%lld %7s%n", &count, unit, &used) == 2 &&
           static_cast<std::size_t>(used) == rest.size() &&
           std::string(unit) == (count == 1 ? "byte" : "bytes");
}

// A sector that cannot be read is always said why.
bool endsWithACause(const std::string& line) {
    for (const char* cause : {" cannot be read: the image has no such track",
                              " cannot be read: the file ends inside the track",
                              " cannot be read: the track has no sector with that ID",
                              " cannot be read: the file ends inside the sector"}) {
        if (endsWith(line, cause)) {
            return true;
        }
    }
    const std::string failedRead = " cannot be read: the file cannot be read: ";
    const std::size_t reason = line.find(failedRead);
    return endsWithBytes(line,
                         " cannot be read: the track lies past the end of the image, which its "
                         "header gives as ") ||
           endsWithBytes(line, " cannot be read: the sector holds only ") ||
           (reason != std::string::npos && reason + failedRead.size() < line.size());
}

// Each line is ASCII and names the disk, the bank or a file; the bytes it names lie in the file
// as written, and a file not written is not there. A line that refuses the file is the only one;
// the line on the file's images is the last.
void checkReport(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        for (const char ch : line) {
            FUZZ_CHECK(ch >= 0x20 && ch < 0x7F);
        }
        FUZZ_CHECK((line.find(" cannot be read") == std::string::npos) == !endsWithACause(line));
        if (line == "no disk image in the file" || line.rfind("the file is ", 0) == 0) {
            FUZZ_CHECK(lines.size() == 1);
            continue;
        }
        if (line.rfind("the file holds ", 0) == 0) {
            int images = 0;
            FUZZ_CHECK(std::sscanf(line.c_str(), "the file holds %d", &images) == 1);
            FUZZ_CHECK(images >= 2 && images <= 64 && i + 1 == lines.size() && i > 0);
            FUZZ_CHECK(line == "the file holds " + std::to_string(images) +
                                   " images; this run cut image 1, and --image N cuts image N");
            continue;
        }
        const std::size_t colon = line.find(": ");
        FUZZ_CHECK(colon != std::string::npos);
        const std::string name = line.substr(0, colon);
        const std::string fact = line.substr(colon + 2);
        if (name == "MUS bank") {
            FUZZ_CHECK(fact.rfind("not read: track ", 0) == 0 ||
                       fact.rfind("its directory comes from track ", 0) == 0);
            continue;
        }
        FUZZ_CHECK(knownNames.count(name) == 1);
        if (fact.rfind("not written: track ", 0) == 0) {
            FUZZ_CHECK(!fs::exists(name));
            continue;
        }
        long first = -1;
        long last = -1;
        FUZZ_CHECK(std::sscanf(fact.c_str(), "bytes %ld to %ld ", &first, &last) == 2);
        FUZZ_CHECK(0 <= first && first <= last &&
                   static_cast<std::uintmax_t>(last) < fs::file_size(name));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = fs::temp_directory_path() / ("d88cut-run-fuzz-" + std::to_string(getpid()));
    fs::create_directories(scratch / "work");
    diskPath = (scratch / "disk.d88").string();
    fs::current_path(scratch / "work");
    // 33 progress lines a run would drown the fuzzer's own report.
    FUZZ_CHECK(std::freopen("/dev/null", "w", stdout) != nullptr);
    report = std::tmpfile();
    FUZZ_CHECK(report != nullptr);
    stderr = report;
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
    checkReport(reportLines());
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
