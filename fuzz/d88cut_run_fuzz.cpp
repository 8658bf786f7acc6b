// The tool's whole run over any two files cut as dumps of one disk, in a scratch directory: it
// ends with status 0 or 1, creates nothing but the 33 files it knows, and each line of its
// report has one of the report's shapes, names only bytes those files hold and says why of every
// sector it could not read.
//
// The input is the two dumps: its first 4 bytes, little-endian, give the first dump's length
// (taken modulo what follows them) in their low 31 bits, the rest of what follows is the second.
// A second dump of no bytes is no dump: the first is cut alone. Where their top bit is set, the
// run writes the whole disk beside the scratch folder with -o and maps it, as a D88, a headerless
// image, an ImageDisk file or an FDI as the next two bits say: the image reads back as written,
// or is refused for its size.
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
std::string diskPaths[2];
std::string imagePath;
// The image of each kind, as the two bits below the top one of the length choose it, and the
// least and most bytes it may take.
struct Kind {
    const char* name;
    std::uintmax_t least;
    std::uintmax_t most;
};
constexpr Kind KINDS[] = {{"image.d88", 688, 4 * 1024 * 1024},
                          {"image.hdm", 1261568, 1261568},
                          {"image.imd", 32, 8 * 1024 * 1024},
                          {"image.fdi", 4096 + 1261568, 4096 + 1261568}};
const Kind* kind = &KINDS[0];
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

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// "WORDS N bytes" as the whole of `text`, "1 byte" for one.
bool isBytes(const std::string& text, const std::string& words) {
    if (!startsWith(text, words)) {
        return false;
    }
    long long count = 0;
    char unit[8] = {};
    int used = 0;
    const std::string rest = text.substr(words.size());
    return std::sscanf(rest.c_str(), "%lld %7s%n", &count, unit, &used) == 2 &&
           static_cast<std::size_t>(used) == rest.size() &&
           std::string(unit) == (count == 1 ? "byte" : "bytes");
}

// Why a sector could not be read, one of the causes the report gives.
// A cause the disk gives, not the file: the only ones a line on another dump's read names.
bool isDiskCause(const std::string& cause) {
    for (const char* fixed :
         {"the image has no such track", "the track has no sector with that ID",
          "the track holds no MFM the decoder can read", "its ID is found only with a bad ID CRC",
          "no data field follows its ID", "its size code gives more bytes than a track holds"}) {
        if (cause == fixed) {
            return true;
        }
    }
    return false;
}

// "WORDS N" as the whole of `text`.
bool isNumbered(const std::string& text, const std::string& words) {
    long long value = 0;
    int used = 0;
    return startsWith(text, words) &&
           std::sscanf(text.c_str() + words.size(), "%lld%n", &value, &used) == 1 &&
           words.size() + static_cast<std::size_t>(used) == text.size();
}

bool isCause(const std::string& cause) {
    if (isDiskCause(cause) || cause == "the file ends inside the track" ||
        cause == "the file ends inside the sector") {
        return true;
    }
    const std::string failedRead = "the file cannot be read: ";
    const std::string flux = "the flux file cannot be read for the track: ";
    if (startsWith(cause, flux)) {
        const std::string why = cause.substr(flux.size());
        return why == "its flux lies past the end of the file" || why == "it holds no flux" ||
               why == "its stream ends inside a sector" ||
               isNumbered(why, "its header names track ") ||
               isNumbered(why, "its stream ends with error ");
    }
    return isBytes(cause, "the track lies past the end of the image, which its header gives as ") ||
           isBytes(cause, "the sector holds only ") || startsWith(cause, "the set has no file ") ||
           (startsWith(cause, failedRead) && cause.size() > failedRead.size());
}

// What a flux dump's reads of a sector it gives flawed came to, after "gives": only bad CRCs in
// its one read or in each of its N, or good CRCs not alike, T of G of them taken.
bool isFluxFlaw(const std::string& text) {
    if (text == " only with a bad data CRC, in its one read") {
        return true;
    }
    int reads = 0;
    int taken = 0;
    int good = 0;
    int end = 0;
    if (std::sscanf(text.c_str(), " only with a bad data CRC, in each of its %d reads%n", &reads,
                    &end) == 1 &&
        end > 0 && static_cast<std::size_t>(end) == text.size()) {
        return reads >= 2;
    }
    return std::sscanf(text.c_str(),
                       " with a good CRC but not alike in its reads: these are the bytes of %d of "
                       "its %d good reads%n",
                       &taken, &good, &end) == 2 &&
           end > 0 && static_cast<std::size_t>(end) == text.size() && taken >= 1 && taken < good;
}

// What a sector image records of a sector that is no clean read, after "records": an ImageDisk
// data error, or the ID recorded more than once, not alike; `it` where the line names the sector
// as it.
bool isRecordedFlaw(const std::string& text, bool it) {
    const std::string start = it ? " it" : "";
    if (text == start + " with a data error") {
        return true;
    }
    int times = 0;
    int end = 0;
    const std::string form = start + (it ? " %d times without an error but not alike%n"
                                         : " %d times without an error but not alike: these are "
                                           "the bytes of the first%n");
    return std::sscanf(text.c_str(), form.c_str(), &times, &end) == 1 && end > 0 &&
           static_cast<std::size_t>(end) == text.size() && times >= 2;
}

// "CAUSE" of the one dump, "dump 1: CAUSE; dump 2: CAUSE" of two.
bool areCauses(const std::string& causes, int dumps) {
    if (dumps == 1) {
        return isCause(causes);
    }
    const std::size_t between = causes.find("; dump 2: ");
    return startsWith(causes, "dump 1: ") && between != std::string::npos &&
           isCause(causes.substr(8, between - 8)) && isCause(causes.substr(between + 10));
}

// What a status byte is said to mean after it, if anything.
bool isMeaning(const std::string& text) {
    for (const char* meaning :
         {"", " (ID CRC error)", " (data CRC error)", " (no address mark)", " (no data field)"}) {
        if (text == meaning) {
            return true;
        }
    }
    return false;
}

// A sector named as the report names it, then ", which ..." on where its bytes came from.
bool isSource(const std::string& text, int dumps) {
    int track = 0;
    int c = 0;
    int h = 0;
    int r = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "track %d, C %d H %d R %d, which %n", &track, &c, &h, &r,
                    &used) != 4 ||
        used == 0) {
        return false;
    }
    const std::string which = text.substr(static_cast<std::size_t>(used));
    unsigned status = 0;
    int dump = 0;
    int other = 0;
    int end = 0;
    const auto flawed = [&](int values) {
        return values && isErrorStatus(static_cast<std::uint8_t>(status)) &&
               isMeaning(which.substr(static_cast<std::size_t>(end)));
    };
    if (dumps == 1) {
        return flawed(std::sscanf(which.c_str(), "the dump records with status 0x%2X%n", &status,
                                  &end) == 1) ||
               (startsWith(which, "the dump gives") && isFluxFlaw(which.substr(14))) ||
               (startsWith(which, "the dump records") && isRecordedFlaw(which.substr(16), false));
    }
    end = 0;
    if (std::sscanf(which.c_str(), "dump %d records%n", &dump, &end) == 1 && end > 0 &&
        isRecordedFlaw(which.substr(static_cast<std::size_t>(end)), false)) {
        return dump == 1 || dump == 2;
    }
    end = 0;
    if (std::sscanf(which.c_str(), "dump %d gives with no status, where dump %d records%n", &dump,
                    &other, &end) == 2 &&
        end > 0 && isRecordedFlaw(which.substr(static_cast<std::size_t>(end)), true)) {
        return dump + other == 3;
    }
    if (std::sscanf(which.c_str(), "dump %d records with status 0x%2X%n", &dump, &status, &end) ==
        2) {
        return flawed(dump == 1 || dump == 2);
    }
    end = 0;
    if (std::sscanf(which.c_str(), "dump %d gives%n", &dump, &end) == 1 && end > 0 &&
        isFluxFlaw(which.substr(static_cast<std::size_t>(end)))) {
        return dump == 1 || dump == 2;
    }
    if (std::sscanf(which.c_str(),
                    "dump %d gives with no status, where dump %d records status 0x%2X%n", &dump,
                    &other, &status, &end) == 3) {
        return flawed(dump + other == 3);
    }
    // A literal after the last conversion is matched only where %n is reached.
    end = 0;
    if (std::sscanf(which.c_str(), "dump %d gives with no status, where dump %d gives it %n", &dump,
                    &other, &end) == 2 &&
        end > 0) {
        const std::string flaw = which.substr(static_cast<std::size_t>(end));
        return dump + other == 3 && (flaw == "only with a bad data CRC" ||
                                     flaw == "with a good CRC but not alike in its reads");
    }
    const std::string unread = "dump 1 gives with no status, where dump 2 cannot read it: ";
    const std::string unreadOther = "dump 2 gives with no status, where dump 1 cannot read it: ";
    if (startsWith(which, unread) || startsWith(which, unreadOther)) {
        return isDiskCause(which.substr(unread.size()));
    }
    int sectors = 0;
    char noun[9] = {};
    if (std::sscanf(which.c_str(),
                    "dump %d gives, where dump %d, which differs from it on %d other %8s%n", &dump,
                    &other, &sectors, noun, &end) == 4) {
        const std::string rest = which.substr(static_cast<std::size_t>(end));
        return dump + other == 3 && sectors > 0 &&
               std::string(noun) == (sectors == 1 ? "sector," : "sectors,") &&
               startsWith(rest, " cannot read it: ") && isDiskCause(rest.substr(17));
    }
    return which ==
               "dumps 1 and 2 give without an error but not alike: these are the bytes dump "
               "1 gives" ||
           which ==
               "dumps 1 and 2 give without an error but not alike: these are the bytes dump "
               "2 gives";
}

// "dumps 1 and 2 are not of one disk: of the N sectors both give without an error, D differ"
bool isDifferentDisks(const std::string& line) {
    int sectors = 0;
    int differ = 0;
    char noun[8] = {};
    char verb[8] = {};
    int used = 0;
    if (std::sscanf(line.c_str(),
                    "dumps 1 and 2 are not of one disk: of the %d %7s both give without an error, "
                    "%d %7s%n",
                    &sectors, noun, &differ, verb, &used) != 4 ||
        static_cast<std::size_t>(used) != line.size()) {
        return false;
    }
    return differ > 0 && differ <= sectors && 2 * differ >= sectors &&
           std::string(noun) == (sectors == 1 ? "sector" : "sectors") &&
           std::string(verb) == (differ == 1 ? "differs" : "differ");
}

// A line about one dump of two starts "dump K: ", or "dump K (PATH): " where it names the dump.
std::string withoutDumpPrefix(const std::string& line, int dumps) {
    if (dumps != 2) {
        return line;
    }
    for (int k = 0; k < 2; ++k) {
        const std::string number = "dump " + std::to_string(k + 1);
        for (const std::string& prefix : {number + ": ", number + " (" + diskPaths[k] + "): "}) {
            if (startsWith(line, prefix)) {
                return line.substr(prefix.size());
            }
        }
    }
    return line;
}

// Each line is ASCII and has one of the report's shapes; the bytes it names lie in the file as
// written, and a file not written is not there. The lines that refuse a dump, or two dumps of
// different disks, are the only ones; the lines on the dumps' images are the last.
// Returns whether the image of the whole disk was refused for its size.
bool checkReport(const std::vector<std::string>& lines, int dumps) {
    bool refused = false;
    bool cut = false;
    bool closing = false;
    bool imageRefused = false;
    for (const std::string& whole : lines) {
        for (const char ch : whole) {
            FUZZ_CHECK(ch >= 0x20 && ch < 0x7F);
        }
        const std::string aboutImage = "cannot write " + imagePath + ": ";
        if (startsWith(whole, aboutImage)) {
            const std::string why = whole.substr(aboutImage.size());
            FUZZ_CHECK(why == "its image would be larger than 4 MiB" ||
                       why == "a track lists more than 1024 sectors" ||
                       why == "its ImageDisk file would be larger than 8 MiB");
            imageRefused = true;
            continue;
        }
        // What the container cannot hold, after the disk line.
        if (startsWith(whole, imagePath + " holds no status: ") ||
            startsWith(whole, imagePath + " holds only this disk's 1232 sectors: ") ||
            startsWith(whole, imagePath + " holds no conflict: ") ||
            startsWith(whole, imagePath + ": track ")) {
            FUZZ_CHECK(kind != &KINDS[0]);
            continue;
        }
        if (isDifferentDisks(whole)) {
            FUZZ_CHECK(dumps == 2);
            refused = true;
            continue;
        }
        if (whole ==
            "nothing shows dumps 1 and 2 are of one disk: no sector the cut reads is given by both "
            "without an error") {
            FUZZ_CHECK(dumps == 2 && !closing);
            cut = true;
            closing = true;
            continue;
        }
        const std::string line = withoutDumpPrefix(whole, dumps);
        const bool aboutOneDump = dumps == 1 || line != whole;
        if (line == "no disk image in the file" || startsWith(line, "the file is ")) {
            FUZZ_CHECK(aboutOneDump);
            refused = true;
            continue;
        }
        if (startsWith(line, "the file holds ")) {
            int images = 0;
            FUZZ_CHECK(std::sscanf(line.c_str(), "the file holds %d", &images) == 1);
            FUZZ_CHECK(images >= 2 && images <= 64 && cut && aboutOneDump);
            FUZZ_CHECK(line == "the file holds " + std::to_string(images) +
                                   " images; this run cut image 1, and --image N cuts image N");
            closing = true;
            continue;
        }
        FUZZ_CHECK(!closing && line == whole);
        cut = true;
        const std::size_t colon = line.find(": ");
        FUZZ_CHECK(colon != std::string::npos);
        const std::string name = line.substr(0, colon);
        const std::string fact = line.substr(colon + 2);
        const std::size_t unread = fact.find(" cannot be read: ");
        if (unread != std::string::npos) {
            FUZZ_CHECK(areCauses(fact.substr(unread + 17), dumps));
        }
        if (name == "MUS bank") {
            FUZZ_CHECK((startsWith(fact, "not read: track ") && unread != std::string::npos) ||
                       (startsWith(fact, "its directory comes from ") &&
                        isSource(fact.substr(25), dumps)));
            continue;
        }
        FUZZ_CHECK(knownNames.count(name) == 1);
        if (startsWith(fact, "not written: track ")) {
            FUZZ_CHECK(unread != std::string::npos && !fs::exists(name));
            continue;
        }
        long first = -1;
        long last = -1;
        int used = 0;
        FUZZ_CHECK(std::sscanf(fact.c_str(), "bytes %ld to %ld %n", &first, &last, &used) == 2);
        FUZZ_CHECK(0 <= first && first <= last &&
                   static_cast<std::uintmax_t>(last) < fs::file_size(name));
        const std::string rest = fact.substr(static_cast<std::size_t>(used));
        FUZZ_CHECK(
            (startsWith(rest, "come from ") && isSource(rest.substr(10), dumps)) ||
            rest == "are not from the disk: they lie past the end of the MUS bank" ||
            (startsWith(rest, "are not from the disk: track ") && unread != std::string::npos));
    }
    FUZZ_CHECK(!refused || !cut);
    return imageRefused;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = fs::temp_directory_path() / ("d88cut-run-fuzz-" + std::to_string(getpid()));
    fs::create_directories(scratch / "work");
    diskPaths[0] = (scratch / "disk1.d88").string();
    diskPaths[1] = (scratch / "disk2.d88").string();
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
    std::size_t first = size;
    const std::uint8_t* dump = data;
    bool wholeDisk = false;
    if (size >= 4) {
        first = (readLe32(data) & 0x1FFFFFFF) % (size - 3);
        wholeDisk = (readLe32(data) & 0x80000000) != 0;
        kind = &KINDS[readLe32(data) >> 29 & 3];
        dump = data + 4;
    }
    const std::size_t second = size >= 4 ? size - 4 - first : 0;
    writeInput(diskPaths[0], dump, first);
    writeInput(diskPaths[1], dump + first, second);
    const int dumps = second > 0 ? 2 : 1;
    // As in a fresh process: the buffer starts out zero.
    std::memset(transferBuffer, 0, sizeof transferBuffer);
    char program[] = "d88cut";
    char output[] = "-o";
    char map[] = "--map";
    imagePath = (scratch / kind->name).string();
    char* argv[] = {
        program, output, imagePath.data(), map, diskPaths[0].data(), diskPaths[1].data(), nullptr};
    char** args = wholeDisk ? argv : argv + 3;
    args[0] = program;
    const int status = runCut((wholeDisk ? 4 : 1) + dumps, args);
    FUZZ_CHECK(status == 0 || status == 1);
    const bool imageRefused = checkReport(reportLines(), dumps);
    FUZZ_CHECK(!outputFailed || imageRefused);
    if (fs::exists(imagePath)) {
        FUZZ_CHECK(wholeDisk && !imageRefused);
        const auto bytes = fs::file_size(imagePath);
        FUZZ_CHECK(bytes >= kind->least && bytes <= kind->most);
        fs::remove(imagePath);
    }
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
