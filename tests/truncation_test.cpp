// Cuts every prefix of a small disk of the tool's layout, from 0 bytes to the whole file, and
// checks what the tool leaves behind against what a file ending there holds; and the prefixes of
// the same disk as NFD, DIM and ImageDisk images that end at or next to a slot, track, record or
// sector boundary, with a few hundred in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fixtures/sample_disk.h"
#include "fixtures/scratch.h"
#include "tests/test_support.h"
#include "tool/d88cut.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::SampleRun;

namespace {

constexpr std::size_t SECTOR = fixture::SAMPLE_SECTOR_SIZE;

// Where an image of the small disk keeps sector (track, R): the file must hold `foundWith` bytes
// for the sector to be found (its record header or slot, or its first data byte), and its data
// starts at `data`.
struct Place {
    std::size_t foundWith;
    std::size_t data;
};

// The small disk in one container: its bytes, the place of each sector the tool reads, the
// shortest file told as that container (a shorter one is a D88 file too short for an image), and
// the prefix lengths to cut.
struct SmallDisk {
    const char* container = "";
    fixture::SectorMap sectors = fixture::sampleDisk();
    Bytes bytes;
    std::size_t shortest = 0;
    // A D88 file must hold more than this, its first track's start, for a track to lie in it.
    std::size_t firstTrack = 0;
    std::map<std::pair<int, int>, Place> places;
    std::vector<std::size_t> lengths;
    // Why a run stops at a sector the file does not hold.
    const char* cutOff = "the file ends inside the track";
    // An ImageDisk file's: where its header ends, past its 0x1A, and each track record's start,
    // end and sector count: a file that ends inside a record is refused for it.
    struct Record {
        std::size_t start;
        std::size_t end;
        int sectors;
    };
    std::size_t headerEnd = 0;
    std::vector<Record> records;
};

// Every length from 0 to the whole file.
void everyLength(SmallDisk& disk) {
    for (std::size_t length = 0; length <= disk.bytes.size(); ++length) {
        disk.lengths.push_back(length);
    }
}

// Each of `boundaries` and a byte either side, and every 4099th length besides.
void lengthsAround(SmallDisk& disk, const std::vector<std::size_t>& boundaries) {
    std::set<std::size_t> lengths;
    for (const std::size_t at : boundaries) {
        for (const std::size_t length : {at - 1, at, at + 1}) {
            if (at > 0 || length == at) {
                lengths.insert(std::min(length, disk.bytes.size()));
            }
        }
    }
    for (std::size_t length = 0; length <= disk.bytes.size(); length += 4099) {
        lengths.insert(length);
    }
    disk.lengths.assign(lengths.begin(), lengths.end());
}

// The sectors the tool reads and nothing else, laid out in track and R order after the header.
SmallDisk smallD88() {
    SmallDisk disk;
    disk.container = "D88";
    disk.bytes = disk.sectors.toD88("D88CUT SAMPLE", fixture::inSampleRun);
    disk.shortest = D88_HEADER_SIZE;
    disk.firstTrack = D88_HEADER_SIZE;
    std::size_t at = D88_HEADER_SIZE;
    for (int track = 0; track < fixture::SAMPLE_TRACKS; ++track) {
        for (int r = 1; r <= fixture::SAMPLE_SECTORS; ++r) {
            if (fixture::inSampleRun(track, r)) {
                const std::size_t data = at + D88_RECORD_HEADER_SIZE;
                disk.places[{track, r}] = {data, data};
                at = data + SECTOR;
            }
        }
    }
    EXPECT_EQ(at, disk.bytes.size()) << "the layout above is not the one the builder wrote";
    everyLength(disk);
    return disk;
}

// The same sectors in an NFD's slots, the rest of the 163 rows unused.
SmallDisk smallNfd() {
    constexpr std::size_t TABLE = 0x120;
    constexpr std::size_t SLOT = 16;
    constexpr std::size_t TABLE_END = TABLE + 163 * 26 * SLOT;
    SmallDisk disk;
    disk.container = "NFD";
    disk.bytes = disk.sectors.toNfd(fixture::inSampleRun);
    disk.shortest = 15;  // the signature
    std::vector<std::size_t> boundaries = {disk.shortest};
    for (std::size_t slot = TABLE; slot <= TABLE_END; slot += SLOT) {
        boundaries.push_back(slot);
    }
    std::size_t data = fixture::NFD_HEADER_BYTES;
    boundaries.push_back(data);
    for (int track = 0; track < fixture::SAMPLE_TRACKS; ++track) {
        std::size_t slot = TABLE + static_cast<std::size_t>(track) * 26 * SLOT;
        for (int r = 1; r <= fixture::SAMPLE_SECTORS; ++r) {
            if (fixture::inSampleRun(track, r)) {
                slot += SLOT;
                disk.places[{track, r}] = {slot, data};
                data += SECTOR;
                boundaries.push_back(data);
            }
        }
    }
    EXPECT_EQ(data, disk.bytes.size()) << "the layout above is not the one the builder wrote";
    lengthsAround(disk, boundaries);
    return disk;
}

// The whole disk in a DIM with every track stored, which a cut-off file still reads.
SmallDisk smallDim() {
    constexpr std::size_t DATA = 0x100;
    SmallDisk disk;
    disk.container = "DIM";
    disk.bytes = disk.sectors.toDim(fixture::DimLayout::InPlace);
    disk.shortest = 0xAB + 13;  // the signature
    std::vector<std::size_t> boundaries = {disk.shortest, DATA};
    for (int track = 0; track < fixture::SAMPLE_TRACKS; ++track) {
        for (int r = 1; r <= fixture::SAMPLE_SECTORS; ++r) {
            const std::size_t data =
                DATA + (static_cast<std::size_t>(track) * fixture::SAMPLE_SECTORS +
                        static_cast<std::size_t>(r) - 1) *
                           SECTOR;
            disk.places[{track, r}] = {data + 1, data};
            boundaries.push_back(data);
        }
    }
    EXPECT_EQ(DATA + fixture::DISK_IMAGE_BYTES, disk.bytes.size());
    boundaries.push_back(disk.bytes.size());
    lengthsAround(disk, boundaries);
    return disk;
}

// The same sectors in an ImageDisk file: a record of each track that holds any, each sector's data
// record its type byte and its bytes, or one value where they are all alike. Read only whole: a
// file that ends inside a record is refused, and one that ends between records lacks the tracks
// past it.
SmallDisk smallImd() {
    SmallDisk disk;
    disk.container = "IMD";
    disk.bytes = disk.sectors.toImd(fixture::inSampleRun);
    disk.shortest = 5;  // "IMD " and a digit
    disk.cutOff = "the image has no such track";
    const auto end = std::find(disk.bytes.begin(), disk.bytes.end(), 0x1A);
    disk.headerEnd = static_cast<std::size_t>(end - disk.bytes.begin()) + 1;
    std::vector<std::size_t> boundaries = {disk.shortest, disk.headerEnd};
    std::size_t at = disk.headerEnd;
    for (int track = 0; track < fixture::SAMPLE_TRACKS; ++track) {
        int count = 0;
        for (int r = 1; r <= fixture::SAMPLE_SECTORS; ++r) {
            count += fixture::inSampleRun(track, r) ? 1 : 0;
        }
        if (count == 0) {
            continue;
        }
        const std::size_t start = at;
        std::vector<int> held;
        at += 5 + static_cast<std::size_t>(count);
        for (int r = 1; r <= fixture::SAMPLE_SECTORS; ++r) {
            if (!fixture::inSampleRun(track, r)) {
                continue;
            }
            const Bytes& bytes = disk.sectors.sector(track, r);
            const bool oneValue = std::all_of(bytes.begin(), bytes.end(),
                                              [&](std::uint8_t b) { return b == bytes[0]; });
            held.push_back(r);
            at += oneValue ? 2 : 1 + SECTOR;
        }
        // Found only with its whole track record, and then whole, whatever its data record's
        // length: its data counts as starting at the file's start.
        for (const int r : held) {
            disk.places[{track, r}] = {at, 0};
        }
        disk.records.push_back({start, at, count});
        boundaries.push_back(start + 5);
        boundaries.push_back(at);
    }
    EXPECT_EQ(at, disk.bytes.size()) << "the layout above is not the one the builder wrote";
    lengthsAround(disk, boundaries);
    disk.lengths.erase(disk.lengths.begin(), std::find_if(disk.lengths.begin(), disk.lengths.end(),
                                                          [&disk](std::size_t length) {
                                                              return length >= disk.shortest;
                                                          }));
    return disk;
}

struct Outcome {
    int status = 1;
    std::map<std::string, Bytes> files;
    std::string report;  // standard error
};

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t length) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
}

struct RunRead {
    std::size_t got;
    std::string stop;  // where and why the run broke off: "SECTOR cannot be read: CAUSE"
};

// A run stops at the first sector that is not found or whose data the file does not hold in
// full; the data of that last sector that the file does hold is still copied.
RunRead readRun(const SmallDisk& disk, std::size_t fileLength, const SampleRun& run,
                Bytes& buffer) {
    const std::size_t total = run.skip + run.length;
    std::size_t done = 0;
    int track = run.track;
    int r = run.r;
    const char* cause = "";
    while (done < total) {
        const std::size_t chunk = std::min(SECTOR, total - done);
        const Place place = disk.places.at({track, r});
        if (place.foundWith > fileLength) {
            cause = disk.cutOff;
            break;
        }
        const std::size_t got =
            fileLength > place.data ? std::min(chunk, fileLength - place.data) : 0;
        const Bytes& data = disk.sectors.readRun(track, r, 0, SECTOR);
        std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(got),
                  buffer.begin() + static_cast<std::ptrdiff_t>(done));
        if (got < chunk) {
            cause = "the file ends inside the sector";
            break;
        }
        done += chunk;
        if (++r > fixture::SAMPLE_SECTORS) {
            r = 1;
            ++track;
        }
    }
    return {done, "track " + std::to_string(track) + ", C " + std::to_string(track / 2) + " H " +
                      std::to_string(track % 2) + " R " + std::to_string(r) +
                      " cannot be read: " + cause};
}

// "NAME: bytes FIRST to LAST are not from the disk: SECTOR cannot be read: CAUSE"
std::string notFromTheDisk(const std::string& name, std::size_t first, std::size_t last,
                           const std::string& stop) {
    return name + ": bytes " + std::to_string(first) + " to " + std::to_string(last) +
           " are not from the disk: " + stop + "\n";
}

Outcome expectedFor(const SmallDisk& disk, std::size_t fileLength) {
    Outcome outcome;
    if (fileLength < disk.shortest) {
        outcome.report = "no disk image in the file\n";
        return outcome;
    }
    if (!disk.records.empty()) {
        if (fileLength < disk.headerEnd) {
            outcome.report =
                "the file is an ImageDisk image whose comment has no end (byte 0x1A)\n";
            return outcome;
        }
        for (const SmallDisk::Record& record : disk.records) {
            if (fileLength > record.start && fileLength < record.end) {
                outcome.report = "the file is an ImageDisk image whose track record at byte " +
                                 std::to_string(record.start) +
                                 (fileLength < record.start + 5
                                      ? std::string(" is cut off by its end\n")
                                      : " gives " + std::to_string(record.sectors) +
                                            (record.sectors == 1 ? " sector" : " sectors") +
                                            ", more than its file holds\n");
                return outcome;
            }
        }
    }
    if (fileLength <= disk.firstTrack) {
        outcome.report =
            "the file is none of the images d88cut reads: its D88 header places no "
            "track inside its " +
            std::to_string(fileLength) +
            " bytes; a headerless image of this disk is 1261568 bytes\n";
        return outcome;
    }
    Bytes buffer(2 * 0x10000, 0);
    for (int i = 0; i < 3; ++i) {
        const SampleRun& run = fixture::SAMPLE_RUNS[i];
        const RunRead read = readRun(disk, fileLength, run, buffer);
        if (read.got == 0) {
            outcome.report += std::string(run.name) + ": not written: " + read.stop + "\n";
            continue;
        }
        outcome.files[run.name] = slice(buffer, run.skip, run.length);
        if (read.got < run.skip + run.length) {
            outcome.report += notFromTheDisk(run.name, std::max(read.got, run.skip) - run.skip,
                                             run.length - 1, read.stop);
        }
    }
    const SampleRun& bank = fixture::SAMPLE_RUNS[3];
    const RunRead read = readRun(disk, fileLength, bank, buffer);
    if (read.got == 0) {
        outcome.report += "MUS bank: not read: " + read.stop + "\n";
        return outcome;
    }
    for (std::size_t i = 0; i < 30; ++i) {
        const std::string name = fixture::musName(i);
        const std::size_t offset = readLe16(&buffer[4 * i]);
        const std::size_t length = readLe16(&buffer[4 * i + 2]);
        outcome.files[name] = slice(buffer, offset, length);
        // The sample's pieces all lie inside the bank: only a short read leaves them wanting.
        if (length > 0 && offset + length > read.got) {
            outcome.report +=
                notFromTheDisk(name, std::max(offset, read.got) - offset, length - 1, read.stop);
        }
    }
    outcome.status = 0;
    return outcome;
}

// The tool as a fresh process would run it: the buffer zero, the working directory empty.
// Standard error goes to `report`, a file read back and started anew after the run.
Outcome runOn(const std::string& diskPath, const fs::path& workDir, fixture::Redirect& stderrTo,
              const std::string& report) {
    for (const auto& entry : fs::directory_iterator(workDir)) {
        fs::remove(entry.path());
    }
    std::memset(transferBuffer, 0, MUS_BANK_SIZE);
    std::string program = "d88cut";
    std::string path = diskPath;
    char* argv[] = {program.data(), path.data(), nullptr};
    Outcome outcome;
    outcome.status = runCut(2, argv);
    std::fflush(stderr);
    for (const auto& entry : fs::directory_iterator(workDir)) {
        outcome.files[entry.path().filename().string()] = fixture::readFile(entry.path().string());
    }
    const Bytes text = fixture::readFile(report);
    outcome.report.assign(text.begin(), text.end());
    stderrTo.restart();
#if defined(_WIN32)
    // The C runtime writes standard error in text mode there.
    for (std::string::size_type at; (at = outcome.report.find("\r\n")) != std::string::npos;) {
        outcome.report.erase(at, 1);
    }
#endif
    return outcome;
}

std::string describe(const Outcome& outcome) {
    std::string text = "status " + std::to_string(outcome.status) + ", files";
    for (const auto& [name, bytes] : outcome.files) {
        text += " " + name + "(" + std::to_string(bytes.size()) + ")";
    }
    return text + ", report:\n" + outcome.report;
}

// The lengths are cut into shards so that the test runner can run them side by side.
constexpr int SHARDS = 16;
// Windows file operations cost some 20 times more under Wine: there every 53rd length is cut,
// which still meets every part of the layout; the POSIX run cuts them all.
#if defined(_WIN32)
constexpr std::size_t LENGTH_STEP = 53;
#else
constexpr std::size_t LENGTH_STEP = 1;
#endif

const SmallDisk& smallDisk(const std::string& container) {
    static const SmallDisk d88 = smallD88();
    static const SmallDisk nfd = smallNfd();
    static const SmallDisk dim = smallDim();
    static const SmallDisk imd = smallImd();
    return container == "NFD" ? nfd : container == "DIM" ? dim : container == "IMD" ? imd : d88;
}

class Truncation : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(Truncation, EveryPrefixGivesWhatTheFileHolds) {
    const SmallDisk& disk = smallDisk(std::get<0>(GetParam()));
    const std::size_t lengths = disk.lengths.size();
    const std::size_t shard = static_cast<std::size_t>(std::get<1>(GetParam()));
    const std::size_t first = lengths * shard / SHARDS;
    const std::size_t last = lengths * (shard + 1) / SHARDS;

    TempDir dir;
    const fs::path workDir = dir.path() / "work";
    fs::create_directory(workDir);
    const std::string diskPath = dir.file("disk");
    fixture::writeFile(diskPath, disk.bytes);

    fixture::CurrentDirectory inWorkDir(workDir);
    fixture::QuietStdout quiet;
    const std::string report = dir.file("report.txt");
    fixture::Redirect stderrTo(stderr, report);
    int mismatches = 0;
    // Shrinking one file keeps each step to a single truncation.
    for (std::size_t i = last; i-- > first;) {
        if (i % LENGTH_STEP != 0) {
            continue;
        }
        const std::size_t length = disk.lengths[i];
        fs::resize_file(diskPath, length);
        const Outcome got = runOn(diskPath, workDir, stderrTo, report);
        const Outcome wanted = expectedFor(disk, length);
        if (got.status != wanted.status || got.files != wanted.files ||
            got.report != wanted.report) {
            ADD_FAILURE() << "a " << disk.container << " file of " << length << " bytes: got "
                          << describe(got) << ", want " << describe(wanted);
            if (++mismatches == 5) {
                break;
            }
        }
    }
    imageReader.open(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Truncation,
                         ::testing::Combine(::testing::Values("D88", "NFD", "DIM", "IMD"),
                                            ::testing::Range(0, SHARDS)),
                         [](const ::testing::TestParamInfo<Truncation::ParamType>& row) {
                             return std::string(std::get<0>(row.param)) + "_" +
                                    std::to_string(std::get<1>(row.param));
                         });

// Where the answer changes; a slip in the model above would show here as well.
TEST(TruncationModel, LengthsWhereTheAnswerChanges) {
    const SmallDisk& disk = smallDisk("D88");
    const std::size_t prog = disk.places.at({2, 2}).data;
    const std::size_t effect = disk.places.at({12, 7}).data;
    const std::size_t bank = disk.places.at({26, 7}).data;
    struct Row {
        const char* name;
        std::size_t length;
        int status;
        std::size_t files;
        const char* report = nullptr;  // checked where given
    };
    const Row rows[] = {
        {"InsideTheHeader", 687, 1, 0, "no disk image in the file\n"},
        {"HeaderOnly", 688, 1, 0,
         "the file is none of the images d88cut reads: its D88 header places no track inside "
         "its 688 bytes; a headerless image of this disk is 1261568 bytes\n"},
        {"OneByteOfProgsRecordHeader", 689, 1, 0},
        {"InsideProgsFirstRecordHeader", prog - 1, 1, 0},
        {"InsideProgsFirstSector", prog + 1023, 1, 0,
         "PROG: not written: track 2, C 1 H 0 R 2 cannot be read: the file ends inside the sector\n"
         "DATA: not written: track 4, C 2 H 0 R 3 cannot be read: the file ends inside the track\n"
         "EFFECT: not written: track 12, C 6 H 0 R 7 cannot be read: the file ends inside the "
         "track\n"
         "MUS bank: not read: track 26, C 13 H 0 R 7 cannot be read: the file ends inside the "
         "track\n"},
        {"ProgsFirstSectorWhole", prog + 1024, 1, 1},
        {"InsideEffectsSector", effect + 1023, 1, 2,
         "EFFECT: not written: track 12, C 6 H 0 R 7 cannot be read: the file ends inside the "
         "sector\n"
         "MUS bank: not read: track 26, C 13 H 0 R 7 cannot be read: the file ends inside the "
         "track\n"},
        {"EffectWhole", effect + 1024, 1, 3},
        {"InsideTheBanksFirstSector", bank + 1023, 1, 3},
        {"BanksFirstSectorWhole", bank + 1024, 0, 33},
    };
    for (const Row& row : rows) {
        const Outcome outcome = expectedFor(disk, row.length);
        EXPECT_EQ(outcome.status, row.status) << row.name;
        EXPECT_EQ(outcome.files.size(), row.files) << row.name;
        if (row.report != nullptr) {
            EXPECT_EQ(outcome.report, row.report) << row.name;
        }
    }
    const Outcome whole = expectedFor(disk, disk.bytes.size());
    EXPECT_EQ(whole.files.at("PROG"), fixture::sampleText("PROG", 17532));
    EXPECT_EQ(whole.files.at("EFFECT"), disk.sectors.readRun(12, 7, 0, 1024));
}

// The same for the NFD and DIM images: PROG's first sector found or not, whole or not.
TEST(TruncationModel, LengthsWhereTheAnswerChangesInNfdAndDim) {
    const SmallDisk& nfd = smallDisk("NFD");
    const SmallDisk& dim = smallDisk("DIM");
    const Place nfdProg = nfd.places.at({2, 2});
    const Place dimProg = dim.places.at({2, 2});
    const std::string notWritten = "PROG: not written: track 2, C 1 H 0 R 2 cannot be read: ";
    struct Row {
        const char* name;
        const SmallDisk& disk;
        std::size_t length;
        std::string progLine;  // the report's first line
    };
    const Row rows[] = {
        {"NfdInsideItsSignature", nfd, 14, "no disk image in the file\n"},
        {"NfdInsideProgsSlot", nfd, nfdProg.foundWith - 1,
         notWritten + "the file ends inside the track\n"},
        {"NfdProgsSlotWhole", nfd, nfdProg.foundWith,
         notWritten + "the file ends inside the sector\n"},
        {"NfdInsideProgsFirstSector", nfd, nfdProg.data + 1023,
         notWritten + "the file ends inside the sector\n"},
        {"DimInsideItsSignature", dim, 0xAB + 12, "no disk image in the file\n"},
        {"DimUpToProgsFirstSector", dim, dimProg.data,
         notWritten + "the file ends inside the track\n"},
        {"DimOneByteOfProgsFirstSector", dim, dimProg.data + 1,
         notWritten + "the file ends inside the sector\n"},
    };
    for (const Row& row : rows) {
        const Outcome outcome = expectedFor(row.disk, row.length);
        EXPECT_EQ(outcome.status, 1) << row.name;
        EXPECT_EQ(outcome.report.substr(0, outcome.report.find('\n') + 1), row.progLine)
            << row.name;
    }
    const Outcome whole = expectedFor(nfd, nfd.bytes.size());
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.report, "");
    EXPECT_EQ(whole.files.at("DATA"), fixture::sampleText("DATA", 6087));
}

}  // namespace
