// Runs the built d88cut in a fresh directory and checks everything it prints and writes.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tool_test.h"

namespace {

using namespace tooltest;

// The sample disk with MUS01 0xC000 bytes long and MUS30 0xFFFF bytes long, reaching far past
// the bank; lengths that read as negative in 16 bits.
std::vector<fixture::MusEntry> longMusDirectory() {
    std::vector<fixture::MusEntry> directory = fixture::sampleMusDirectory();
    directory.front() = {0x0078, 0xC000};
    directory.back() = {0xF000, 0xFFFF};
    return directory;
}

fixture::SectorMap sampleWithLongMusPieces() {
    fixture::SectorMap disk = fixture::sampleDisk();
    disk.writeRun(26, 7, 0, fixture::musDirectoryBytes(longMusDirectory()));
    return disk;
}

// The fixed files only, when the bank's first sector cannot be read for `cause`.
Expected bankNotRead(const std::string& cause) {
    Expected expected;
    addFixedFiles(expected);
    expected.err = "MUS bank: not read: track 26, C 13 H 0 R 7 cannot be read: " + cause + "\n";
    expected.status = 1;
    return expected;
}

// Every file is written all the same; only the account of them is lost.
Expected lostProgress(int error) {
    Expected expected = sampleOutput();
    expected.lines.clear();
    expected.err = cannotWrite("standard output", error);
    expected.status = 1;
    return expected;
}

INSTANTIATE_TEST_SUITE_P(
    D88cut, ToolTest,
    ::testing::Values(
        ToolCase{"SampleDisk", [] { return sampleWithout({}); }, {"DISK"}, nullptr, sampleOutput},
        ToolCase{
            "MissingFile", nullptr, {"DISK"}, nullptr, [] { return failed(openFailure(ENOENT)); }},
        ToolCase{"DirectoryAsTheDisk",
                 nullptr,
                 {"disks"},
                 [](const fs::path& dir) { fs::create_directory(dir / "disks"); },
                 [] { return failed(openFailure(IS_A_DIRECTORY, "disks")); }},
        ToolCase{"FileShorterThanAHeader",
                 [] { return Bytes(687, 0x20); },
                 {"DISK"},
                 nullptr,
                 [] { return failed("no disk image in the file\n"); }},
        ToolCase{"MusBankAbsent",
                 [] { return sampleWithout({26}); },
                 {"DISK"},
                 nullptr,
                 [] { return bankNotRead(NO_SUCH_TRACK); }},
        ToolCase{"MusBankReadInPart",
                 [] { return sampleWithout({28}); },
                 {"DISK"},
                 nullptr,
                 [] { return bankBrokenAtTrack28(0, NO_SUCH_TRACK); }},
        ToolCase{"FixedFileReadInPartKeepsItsLength",
                 [] { return sampleWithout({3}); },
                 {"DISK"},
                 nullptr,
                 progBrokenAtTrack3},
        ToolCase{"FixedFileWithNothingToReadIsSkipped",
                 [] { return sampleWithout({12}); },
                 {"DISK"},
                 nullptr,
                 [] {
                     Expected expected = sampleOutput();
                     expected.lines.erase(expected.lines.begin() + 2);
                     expected.files.erase("EFFECT");
                     expected.err = "EFFECT: not written: track 12, C 6 H 0 R 7 cannot be read: " +
                                    NO_SUCH_TRACK + "\n";
                     return expected;
                 }},
        ToolCase{"ExistingProgIsReplaced",
                 [] { return sampleWithout({}); },
                 {"DISK"},
                 [](const fs::path& dir) {
                     fixture::writeFile((dir / "PROG").string(), Bytes(40000, 'x'));
                 },
                 sampleOutput},
        ToolCase{"DirectoryNamedProg",
                 [] { return sampleWithout({}); },
                 {"DISK"},
                 [](const fs::path& dir) { fs::create_directory(dir / "PROG"); },
                 [] {
                     // PROG is announced before it is created; the run goes on.
                     Expected expected = sampleOutput();
                     expected.files.erase("PROG");
                     expected.err = cannotWrite("PROG", IS_A_DIRECTORY);
                     expected.status = 1;
                     return expected;
                 }},
        // A MUS file is announced once it could be made; the folder is met when it is put in
        // place.
        ToolCase{"DirectoryNamedMus05",
                 [] { return sampleWithout({}); },
                 {"DISK"},
                 [](const fs::path& dir) { fs::create_directory(dir / "MUS05"); },
                 [] {
                     Expected expected = sampleOutput();
                     expected.files.erase("MUS05");
                     expected.err = cannotWrite("MUS05", IS_A_DIRECTORY);
                     expected.status = 1;
                     return expected;
                 }},
        ToolCase{"MusPiecesOf32KiBAndMore",
                 [] { return sampleWithLongMusPieces().toD88("D88CUT SAMPLE"); },
                 {"DISK"},
                 nullptr,
                 [] {
                     Expected expected;
                     addFixedFiles(expected);
                     addMusFiles(expected, sampleWithLongMusPieces().readRun(26, 7, 0, BANK_SIZE),
                                 longMusDirectory());
                     expected.err =
                         "MUS30: bytes 0 to 65534 are not from the disk: they lie past "
                         "the end of the MUS bank\n";
                     return expected;
                 }},
        // The file that could not be written whole is not put in place of the one there.
        ToolCase{"CloseOfEffectFailsAfterItsWrite",
                 [] { return sampleWithout({}); },
                 {"DISK"},
                 [](const fs::path& dir) {
                     fixture::writeFile((dir / "EFFECT").string(), Bytes(10, 'x'));
                 },
                 [] {
                     Expected expected = sampleOutput();
                     expected.files["EFFECT"] = Bytes(10, 'x');
                     expected.err = cannotWrite("EFFECT", EIO);
                     expected.status = 1;
                     return expected;
                 },
                 false,
                 {true, Stdout::File, ".EFFECT.d88cut"}},
        ToolCase{"StdoutOnAFullDevice",
                 [] { return sampleWithout({}); },
                 {"DISK"},
                 nullptr,
                 [] { return lostProgress(ENOSPC); },
                 true,
                 {true, Stdout::FullDevice}},
        ToolCase{"StdoutClosed",
                 [] { return sampleWithout({}); },
                 {"DISK"},
                 nullptr,
                 // The disk takes the descriptor standard output had, and it is read-only.
                 [] { return lostProgress(EBADF); },
                 false,
                 {true, Stdout::Closed}}),
    CaseName());

// ---- damaged disks: every file comes out as it always did, and standard error says which of
// its bytes are not a clean read of the disk

// The sample disk with `damage` done to its sectors, less those for which `present` is false.
Bytes damagedSample(const std::function<void(SectorMap&)>& damage,
                    const std::function<bool(int track, int r)>& present = nullptr) {
    SectorMap disk = fixture::sampleDisk();
    if (damage) {
        damage(disk);
    }
    return disk.toD88(
        "D88CUT SAMPLE", present ? present : [](int, int) { return true; });
}

std::function<bool(int, int)> allSectorsBut(int track, int r) {
    return [track, r](int t, int s) { return t != track || s != r; };
}

void setMusDirectory(SectorMap& disk, const std::vector<fixture::MusEntry>& directory) {
    disk.writeRun(26, 7, 0, fixture::musDirectoryBytes(directory));
}

// MUS07 starts 100 bytes before the bank's R 1 of track 32, MUS12 past the bank's end and MUS13
// across it.
std::vector<fixture::MusEntry> reachingMusDirectory() {
    std::vector<fixture::MusEntry> directory = fixture::sampleMusDirectory();
    directory[6] = {42 * 1024 - 100, 4000};
    directory[11] = {0xE000, 4096};
    directory[12] = {0xDA00, 1024};
    return directory;
}

Expected reaching(const char* err) {
    SectorMap disk = fixture::sampleDisk();
    setMusDirectory(disk, reachingMusDirectory());
    Expected expected;
    addFixedFiles(expected);
    addMusFiles(expected, disk.readRun(26, 7, 0, BANK_SIZE), reachingMusDirectory());
    expected.err = err;
    return expected;
}

// R 1 of track 32 missing: the bank is read up to it, the buffer past it still zero.
Expected bankBrokenAtTrack32(const std::vector<fixture::MusEntry>& directory) {
    SectorMap disk = fixture::sampleDisk();
    setMusDirectory(disk, directory);
    Expected expected;
    addFixedFiles(expected);
    addMusFiles(expected, disk.readRun(26, 7, 0, 42 * 1024), directory);
    return expected;
}

// The pieces of reachingMusDirectory() that the bank broken at R 1 of track 32 leaves wanting.
const std::string BANK_BROKEN_AT_TRACK_32 =
    "MUS07: bytes 100 to 3999 are not from the disk: track 32, C 16 H 0 R 1 cannot be read: "
    "the track has no sector with that ID\n"
    "MUS12: bytes 0 to 4095 are not from the disk: track 32, C 16 H 0 R 1 cannot be read: "
    "the track has no sector with that ID\n"
    "MUS13: bytes 0 to 1023 are not from the disk: track 32, C 16 H 0 R 1 cannot be read: "
    "the track has no sector with that ID\n"
    "MUS30: bytes 0 to 1023 are not from the disk: track 32, C 16 H 0 R 1 cannot be read: "
    "the track has no sector with that ID\n";

const std::string SEVERAL_LINES =
    "PROG: bytes 17400 to 17531 come from track 4, C 2 H 0 R 3, which the dump records with "
    "status 0xB0 (data CRC error)\n"
    "DATA: bytes 0 to 883 come from track 4, C 2 H 0 R 3, which the dump records with status "
    "0xB0 (data CRC error)\n" +
    BANK_BROKEN_AT_TRACK_32;

Bytes severalFlaws() {
    return damagedSample(
        [](SectorMap& disk) {
            disk.mark(4, 3, 0xB0);
            setMusDirectory(disk, reachingMusDirectory());
        },
        allSectorsBut(32, 1));
}

// Standard output and error sent to one file: each file's lines of `report` follow its progress
// line, and the failure to write `unwritten` follows them.
Expected inOneStream(Expected expected, const std::string& report, const char* unwritten,
                     int error) {
    std::vector<std::string> facts;
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = report.find('\n', at) + 1;
        facts.push_back(report.substr(at, end - at));
        at = end;
    }
    std::string all;
    for (const std::string& line : expected.lines) {
        all += line + "\n";
        const std::string name = line.substr(line.rfind(' ') + 1);
        for (const std::string& fact : facts) {
            if (fact.compare(0, name.size() + 1, name + ":") == 0) {
                all += fact;
            }
        }
        if (name == unwritten) {
            all += cannotWrite(unwritten, error);
        }
    }
    expected.files.erase(unwritten);
    expected.lines.clear();
    expected.err = all;
    expected.status = 1;
    return expected;
}

// MUS07 takes 96 bytes of the bank's R 2 of track 27 and then one byte of its R 3, which is
// recorded with a data CRC error.
std::vector<fixture::MusEntry> onePieceByteDirectory() {
    std::vector<fixture::MusEntry> directory = fixture::sampleMusDirectory();
    directory[6] = {4000, 97};
    return directory;
}

void onePieceByteFlawed(SectorMap& disk) {
    setMusDirectory(disk, onePieceByteDirectory());
    disk.mark(27, 3, 0xB0);
}

// The sample disk with the statuses `mark` gives its records: every file as on the clean disk,
// and `err` on standard error.
ToolCase markedSample(const char* name, const std::function<void(SectorMap&)>& mark,
                      const char* err) {
    return ToolCase{name,
                    [mark] { return damagedSample(mark); },
                    {"DISK"},
                    nullptr,
                    [err] {
                        Expected expected = sampleOutput();
                        expected.err = err;
                        return expected;
                    }};
}

INSTANTIATE_TEST_SUITE_P(
    DamagedDisks, ToolTest,
    ::testing::Values(
        ToolCase{"NoDiskImage",
                 [] { return Bytes(100, 0); },
                 {"DISK"},
                 nullptr,
                 [] { return failed("no disk image in the file\n"); }},
        ToolCase{"ProgsFirstSectorMissing",
                 [] { return damagedSample(nullptr, allSectorsBut(2, 2)); },
                 {"DISK"},
                 nullptr,
                 [] {
                     Expected expected = sampleOutput();
                     expected.lines.erase(expected.lines.begin());
                     expected.files.erase("PROG");
                     expected.err = "PROG: not written: track 2, C 1 H 0 R 2 cannot be read: " +
                                    NO_SUCH_SECTOR + "\n";
                     return expected;
                 }},
        ToolCase{"DataBreaksOffInItsRun",
                 [] { return damagedSample(nullptr, allSectorsBut(4, 5)); },
                 {"DISK"},
                 nullptr,
                 dataBrokenAtTrack4R5},
        ToolCase{"MusBankNotRead",
                 [] { return damagedSample(nullptr, allSectorsBut(26, 7)); },
                 {"DISK"},
                 nullptr,
                 [] { return bankNotRead(NO_SUCH_SECTOR); }},
        ToolCase{"MusPiecesReachIntoTheUnreadPart",
                 [] {
                     return damagedSample(
                         [](SectorMap& disk) { setMusDirectory(disk, reachingMusDirectory()); },
                         allSectorsBut(32, 1));
                 },
                 {"DISK"},
                 nullptr,
                 [] {
                     Expected expected = bankBrokenAtTrack32(reachingMusDirectory());
                     expected.err = BANK_BROKEN_AT_TRACK_32;
                     return expected;
                 }},
        ToolCase{"MusPiecesPastTheEndOfTheBank",
                 [] {
                     return damagedSample(
                         [](SectorMap& disk) { setMusDirectory(disk, reachingMusDirectory()); });
                 },
                 {"DISK"},
                 nullptr,
                 [] {
                     return reaching(
                         "MUS12: bytes 0 to 4095 are not from the disk: they lie past the end of "
                         "the MUS bank\n"
                         "MUS13: bytes 256 to 1023 are not from the disk: they lie past the end of "
                         "the MUS bank\n");
                 }},
        markedSample(
            "ProgSectorWithADataCrcError", [](SectorMap& disk) { disk.mark(2, 3, 0xB0); },
            "PROG: bytes 1016 to 2039 come from track 2, C 1 H 0 R 3, which the dump "
            "records with status 0xB0 (data CRC error)\n"),
        markedSample(
            "DirectoryWithADataCrcError", [](SectorMap& disk) { disk.mark(26, 7, 0xB0); },
            "MUS bank: its directory comes from track 26, C 13 H 0 R 7, which the dump "
            "records with status 0xB0 (data CRC error)\n"
            "MUS01: bytes 0 to 255 come from track 26, C 13 H 0 R 7, which the dump "
            "records with status 0xB0 (data CRC error)\n"
            "MUS02: bytes 0 to 316 come from track 26, C 13 H 0 R 7, which the dump "
            "records with status 0xB0 (data CRC error)\n"
            "MUS03: bytes 0 to 330 come from track 26, C 13 H 0 R 7, which the dump "
            "records with status 0xB0 (data CRC error)\n"),
        markedSample(
            "EveryNamedStatus",
            [](SectorMap& disk) {
                disk.mark(4, 4, 0xA0);
                disk.mark(4, 6, 0xE3);
                disk.mark(5, 1, 0xF0);
            },
            "DATA: bytes 884 to 1907 come from track 4, C 2 H 0 R 4, which the dump "
            "records with status 0xA0 (ID CRC error)\n"
            "DATA: bytes 2932 to 3955 come from track 4, C 2 H 0 R 6, which the dump "
            "records with status 0xE3 (no address mark)\n"
            "DATA: bytes 6004 to 6086 come from track 5, C 2 H 1 R 1, which the dump "
            "records with status 0xF0 (no data field)\n"),
        markedSample(
            "StatusWithoutAName", [](SectorMap& disk) { disk.mark(12, 7, 0x42); },
            "EFFECT: bytes 0 to 1023 come from track 12, C 6 H 0 R 7, which the dump "
            "records with status 0x42\n"),
        // Deleted data is a mark the disk carries, and a clean high nibble is a clean read.
        markedSample(
            "DeletedDataAndCleanStatusesAreNoFlaw",
            [](SectorMap& disk) {
                disk.mark(12, 7, 0x10, 0x10);
                disk.mark(2, 5, 0x01);
                disk.mark(26, 7, 0x10, 0x10);
                disk.mark(4, 4, 0x15, 0x10);
            },
            ""),
        ToolCase{"SeveralLinesMeet",
                 severalFlaws,
                 {"DISK"},
                 nullptr,
                 [] {
                     Expected expected = bankBrokenAtTrack32(reachingMusDirectory());
                     expected.err = SEVERAL_LINES;
                     return expected;
                 }},
        // Each file's lines follow its progress line, and a failure to write it follows them.
        ToolCase{"BothStreamsToOneFileKeepTheOrder",
                 severalFlaws,
                 {"DISK"},
                 [](const fs::path& dir) { fs::create_directory(dir / "DATA"); },
                 [] {
                     return inOneStream(bankBrokenAtTrack32(reachingMusDirectory()), SEVERAL_LINES,
                                        "DATA", IS_A_DIRECTORY);
                 },
                 false,
                 {true, Stdout::WithStderr}},
        [] {
            ToolCase c{"PieceWithALineThatCannotBeWritten",
                       [] { return damagedSample(nullptr, allSectorsBut(32, 1)); },
                       {"DISK"},
                       nullptr,
                       [] {
                           return inOneStream(bankBrokenAtTrack32(fixture::sampleMusDirectory()),
                                              "MUS30: bytes 0 to 1023 are not from the disk: "
                                              "track 32, C 16 H 0 R 1 cannot be read: " +
                                                  NO_SUCH_SECTOR + "\n",
                                              "MUS30", ENOSPC);
                       }};
            c.options.stdoutTo = Stdout::WithStderr;
            c.options.failingWrite = ".MUS30.d88cut";
            return c;
        }(),
        // Only the sector that holds the directory gets the directory's line.
        markedSample(
            "BankSectorWithADataCrcError", [](SectorMap& disk) { disk.mark(27, 1, 0xB0); },
            "MUS06: bytes 538 to 560 come from track 27, C 13 H 1 R 1, which the dump records "
            "with status 0xB0 (data CRC error)\n"
            "MUS07: bytes 0 to 621 come from track 27, C 13 H 1 R 1, which the dump records "
            "with status 0xB0 (data CRC error)\n"
            "MUS08: bytes 0 to 378 come from track 27, C 13 H 1 R 1, which the dump records "
            "with status 0xB0 (data CRC error)\n"),
        ToolCase{"PieceMeetsAFlawedSectorInOneByte",
                 [] { return damagedSample(onePieceByteFlawed); },
                 {"DISK"},
                 nullptr,
                 [] {
                     SectorMap disk = fixture::sampleDisk();
                     onePieceByteFlawed(disk);
                     Expected expected;
                     addFixedFiles(expected);
                     addMusFiles(expected, disk.readRun(26, 7, 0, BANK_SIZE),
                                 onePieceByteDirectory());
                     expected.err =
                         "MUS07: bytes 96 to 96 come from track 27, C 13 H 1 R 3, which the dump "
                         "records with status 0xB0 (data CRC error)\n"
                         "MUS09: bytes 720 to 743 come from track 27, C 13 H 1 R 3, which the dump "
                         "records with status 0xB0 (data CRC error)\n"
                         "MUS10: bytes 0 to 804 come from track 27, C 13 H 1 R 3, which the dump "
                         "records with status 0xB0 (data CRC error)\n"
                         "MUS11: bytes 0 to 194 come from track 27, C 13 H 1 R 3, which the dump "
                         "records with status 0xB0 (data CRC error)\n";
                     return expected;
                 }},
        // ---- why a sector cannot be read, for each cause the report gives
        // Every track lies past the size the header gives; the scan takes what follows the
        // header for a second image.
        ToolCase{"SizeFieldOfAHeaderAlone",
                 [] {
                     Bytes disk = sampleWithout({});
                     fixture::putLe32(disk, D88_IMAGE_SIZE_OFFSET, 688);
                     return disk;
                 },
                 {"DISK"},
                 nullptr,
                 [] {
                     const std::string cause =
                         ": the track lies past the end of the image, which its header gives as "
                         "688 bytes\n";
                     return failed(
                         "PROG: not written: track 2, C 1 H 0 R 2 cannot be read" + cause +
                         "DATA: not written: track 4, C 2 H 0 R 3 cannot be read" + cause +
                         "EFFECT: not written: track 12, C 6 H 0 R 7 cannot be read" + cause +
                         "MUS bank: not read: track 26, C 13 H 0 R 7 cannot be read" + cause +
                         "the file holds 2 images; this run cut image 1, and --image N cuts "
                         "image N\n");
                 }},
        ToolCase{"FileEndsInsideARecordHeader",
                 [] { return sampleCutInTrack28(8); },
                 {"DISK"},
                 nullptr,
                 [] { return bankBrokenAtTrack28(0, FILE_ENDS_IN_TRACK); }},
        ToolCase{"FileEndsInsideASector",
                 [] { return sampleCutInTrack28(D88_RECORD_HEADER_SIZE + 100); },
                 {"DISK"},
                 nullptr,
                 [] { return bankBrokenAtTrack28(100, FILE_ENDS_IN_SECTOR); }},
        ToolCase{"SectorsShorterThanTheRunAsks",
                 [] {
                     return damagedSample([](SectorMap& disk) {
                         disk.sector(2, 2).resize(1);
                         disk.sector(4, 5).resize(256);
                     });
                 },
                 {"DISK"},
                 nullptr,
                 [] {
                     // PROG's run copied its 1 byte; DATA's, R 3, R 4 and R 5's 256 bytes.
                     Expected expected = sampleOutput();
                     expected.lines.erase(expected.lines.begin());
                     expected.files.erase("PROG");
                     expected.files["DATA"] =
                         slice(fixture::sampleDisk().readRun(4, 3, 0, 2048 + 256), 140, 6087);
                     expected.err =
                         "PROG: not written: track 2, C 1 H 0 R 2 cannot be read: the sector "
                         "holds only 1 byte\n"
                         "DATA: bytes 1908 to 6086 are not from the disk: track 4, C 2 H 0 R 5 "
                         "cannot be read: the sector holds only 256 bytes\n";
                     return expected;
                 }}),
    CaseName());

// ---- a disk read from a pipe, which cannot be positioned: cut as the same bytes in a file are

ToolCase fromPipe(const char* name, const std::function<Bytes()>& disk,
                  const std::function<Expected()>& expected, long fileSizeLimit = 0) {
    ToolCase c{name, disk, {"DISK"}, nullptr, expected};
    c.diskFromPipe = true;
    c.options.fileSizeLimit = fileSizeLimit;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    DiskFromAPipe, ToolTest,
    ::testing::Values(
        fromPipe(
            "SampleDisk", [] { return sampleWithout({}); }, sampleOutput),
        fromPipe(
            "EndsInsideTheDisk", [] { return sampleCutInTrack28(D88_RECORD_HEADER_SIZE + 100); },
            [] { return bankBrokenAtTrack28(100, FILE_ENDS_IN_SECTOR); }),
        // The temporary file may not grow past 64 KiB.
        fromPipe(
            "TemporaryFileCannotBeWritten", [] { return sampleWithout({}); },
            [] { return failed("cannot read the disk image from a pipe: File too large\n"); },
            64 * 1024),
        [] {
            ToolCase c = fromPipe(
                "ReadFails", [] { return sampleWithout({}); },
                [] {
                    return failed("cannot read the disk image from a pipe: Input/output error\n");
                });
            c.options.failingRead = "pipe::40000:41000";
            return c;
        }()),
    CaseName());

// ---- reads that fail, not at the file's end, as a failing disk's or network share's do

// Where the data of sector R `r` of track `track` starts in the sample disk as a D88 file.
constexpr std::size_t sampleDataOf(int track, int r) {
    return D88_HEADER_SIZE + static_cast<std::size_t>(track) * 8 * (16 + 1024) +
           static_cast<std::size_t>(r - 1) * (16 + 1024) + 16;
}

// The reads of bytes `from` up to `to` of the disk fail.
ToolCase withReadsFailing(const char* name, const std::function<Bytes()>& disk, std::size_t from,
                          std::size_t to, const std::function<Expected()>& expected) {
    ToolCase c{name, disk, {"DISK"}, nullptr, expected};
    c.options.failingRead = "disk.d88:" + std::to_string(from) + ":" + std::to_string(to);
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    ReadErrors, ToolTest,
    ::testing::Values(
        // PROG's run gets 100 bytes of track 3's R 1 and breaks off; DATA, past the bad spot, is
        // read, and so is every file after it.
        withReadsFailing(
            "InsideProgsRun", [] { return sampleWithout({}); }, sampleDataOf(3, 1) + 100,
            sampleDataOf(3, 2),
            [] {
                Expected expected = sampleOutput();
                expected.files["PROG"] =
                    slice(fixture::sampleDisk().readRun(2, 2, 0, 7 * 1024 + 100), 8, 17532);
                expected.err =
                    "PROG: bytes 7160 to 17531 are not from the disk: track 3, C 1 H 1 R 1 cannot "
                    "be read: the file cannot be read: Input/output error\n";
                return expected;
            }),
        // A failed read says nothing of why a later one is short: the file ends there.
        withReadsFailing(
            "BeforeTheFileEndsInsideASector", [] { return sampleCutInTrack28(16 + 100); },
            sampleDataOf(12, 7), sampleDataOf(12, 8),
            [] {
                Expected expected = bankBrokenAtTrack28(100, FILE_ENDS_IN_SECTOR);
                expected.lines.erase(expected.lines.begin() + 2);
                expected.files.erase("EFFECT");
                expected.err =
                    "EFFECT: not written: track 12, C 6 H 0 R 7 cannot be read: the file cannot "
                    "be read: Input/output error\n" +
                    expected.err;
                return expected;
            }),
        withReadsFailing(
            "WhileTheFileIsOpened", [] { return sampleWithout({}); }, 0, 100,
            [] { return failed(openFailure(EIO)); }),
        withReadsFailing(
            "InAnNfdSlotTable", [] { return fixture::sampleDisk().toNfd(); }, 0x120 + 30 * 416,
            0x120 + 31 * 416, [] { return failed(openFailure(EIO)); })),
    CaseName());

// Dumps are often named in Japanese; on Windows such a name must survive the ANSI code page.
ToolCase sampleDiskAt(const char* name, const char* diskName) {
    ToolCase c{name, [] { return sampleWithout({}); }, {"DISK"}, nullptr, sampleOutput};
    c.diskName = diskName;
    return c;
}

INSTANTIATE_TEST_SUITE_P(DiskPaths, ToolTest,
                         ::testing::Values(sampleDiskAt("JapaneseName", u8"ディスク/サンプル.d88"),
                                           sampleDiskAt("KoreanName", u8"ディスク/샘플.d88"),
                                           sampleDiskAt("EmojiAndSpaces",
                                                        u8"ディスク/my 🎵 disk.d88")),
                         CaseName());

// Positions are 64-bit on every platform: the second image of a D88 file that starts at
// 0x7FFFF000, its tracks past 2^31, cuts as it does at the file's start. The file is sparse.
TEST(LargeFile, ItsSecondImagePast2GiBCuts) {
    TempDir dir;
    const fs::path work = dir.path() / "work";
    fs::create_directory(work);
    const std::string path = dir.file("large.d88");
    constexpr std::uint32_t SECOND_IMAGE = 0x7FFFF000;
    Bytes first = sampleWithout({});
    fixture::putLe32(first, D88_IMAGE_SIZE_OFFSET, SECOND_IMAGE);
    const Bytes second = sampleWithout({});
    {
        std::ofstream out(fs::u8path(path), std::ios::binary);
        out.write(reinterpret_cast<const char*>(first.data()),
                  static_cast<std::streamsize>(first.size()));
        out.seekp(std::streamoff{SECOND_IMAGE});
        out.write(reinterpret_cast<const char*>(second.data()),
                  static_cast<std::streamsize>(second.size()));
        ASSERT_TRUE(out.good());
    }
    ASSERT_EQ(fs::file_size(path), SECOND_IMAGE + second.size());
    const ToolRun run = runTool(work, dir.path(), {"--image", "2", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const auto& [name, bytes] : sampleOutput().files) {
        EXPECT_TRUE(fixture::readFile((work / name).string()) == bytes) << name << " differs";
    }
}

TEST(ToolWithoutProgramName, UsageNamesTheProgramD88cut) {
#if defined(_WIN32)
    GTEST_SKIP() << "a Windows program always gets a command line to take its name from";
#else
    TempDir dir;
    const ToolRun run = runTool(dir.path(), dir.path(), {}, {false});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Usage: d88cut [d88file]\n"
              "d88cut: no disk image given; d88cut --help tells more\n");
#endif
}

}  // namespace
