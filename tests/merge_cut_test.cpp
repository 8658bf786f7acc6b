// Several dumps of one disk cut as one: which dump each sector comes from, what the report says of
// them, dumps of different disks, and the command line that names them.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/container_builder.h"
#include "fixtures/scratch.h"
#include "tests/tool_test.h"

namespace {

using namespace tooltest;
using fixture::DimLayout;
using fixture::Wear;

Bytes sample() {
    return sampleWithout({});
}

Bytes damaged() {
    return fixture::wornSample(Wear::Damaged);
}

Bytes damagedOther() {
    return fixture::wornSample(Wear::DamagedOther);
}

// Every sector of the sample disk: PROG's 18, DATA's 7, EFFECT's 1 and the bank's 55.
constexpr int SAMPLE_SECTORS = 81;

// "merged: 78 sectors from dump 1, 3 from dump 2", of the sectors `taken` from each dump.
std::string merged(const std::vector<int>& taken) {
    std::string line = "merged: " + std::to_string(taken[0]) +
                       (taken[0] == 1 ? " sector" : " sectors") + " from dump 1";
    for (std::size_t k = 1; k < taken.size(); ++k) {
        line += ", " + std::to_string(taken[k]) + " from dump " + std::to_string(k + 1);
    }
    return line;
}

// "merged: 81 sectors from dump 1, 0 from dump 2 (the same file as dump 1), ...": `copies` dumps
// that are one file, the sample disk.
std::string mergedCopies(int copies) {
    std::string line = merged({SAMPLE_SECTORS});
    for (int k = 2; k <= copies; ++k) {
        line += ", 0 from dump " + std::to_string(k) + " (the same file as dump 1)";
    }
    return line;
}

// The cut of the clean sample disk, its sectors `taken` from each dump, and `err`.
Expected sampleMerged(const std::vector<int>& taken, const std::string& err = "") {
    Expected expected = sampleOutput();
    expected.lines.push_back(merged(taken));
    expected.err = err;
    return expected;
}

// The sample disk with `change` made to it, as a D88 file.
Bytes sampleChanged(const std::function<void(SectorMap&)>& change) {
    SectorMap disk = fixture::sampleDisk();
    change(disk);
    return disk.toD88("D88CUT SAMPLE");
}

// Every sector of `disk` holds 0xE5, as a newly formatted disk's do.
void makeBlank(SectorMap& disk) {
    for (int track = 0; track < fixture::SAMPLE_TRACKS; ++track) {
        for (int r = 1; r <= fixture::SAMPLE_SECTORS; ++r) {
            disk.sector(track, r).assign(1024, 0xE5);
        }
    }
}

Bytes blankDisk() {
    return sampleChanged(makeBlank);
}

// Another disk of the same shape: every byte of the sample's turned over.
Bytes anotherDisk() {
    return sampleChanged([](SectorMap& disk) {
        for (int track = 0; track < fixture::SAMPLE_TRACKS; ++track) {
            for (int r = 1; r <= fixture::SAMPLE_SECTORS; ++r) {
                for (std::uint8_t& byte : disk.sector(track, r)) {
                    byte = static_cast<std::uint8_t>(~byte);
                }
            }
        }
    });
}

// Blank but for R 2 of track 2, which holds `first`, and R 3 and R 4 of track 4, which hold
// `second` and `third`.
// The R 2 of track 2 flawed when `flawed`.
Bytes blankBut(std::uint8_t first, std::uint8_t second, std::uint8_t third, bool flawed = false) {
    SectorMap disk;
    makeBlank(disk);
    disk.sector(2, 2) = fixture::pattern(1024, first);
    disk.sector(4, 3) = fixture::pattern(1024, second);
    disk.sector(4, 4) = fixture::pattern(1024, third);
    if (flawed) {
        disk.mark(2, 2, 0xB0);
    }
    return disk.toD88("BLANK");
}

ToolCase mergeOf(const char* name, std::vector<std::function<Bytes()>> disks,
                 std::vector<std::string> args, const std::function<Expected()>& expected) {
    ToolCase c{name, disks.front(), std::move(args), nullptr, expected};
    c.moreDisks.assign(disks.begin() + 1, disks.end());
    return c;
}

// The disks given in order, each by its path.
ToolCase merge(const char* name, std::vector<std::function<Bytes()>> disks,
               const std::function<Expected()>& expected) {
    std::vector<std::string> args = {"DISK"};
    for (std::size_t k = 2; k <= disks.size(); ++k) {
        args.push_back("DISK" + std::to_string(k));
    }
    return mergeOf(name, std::move(disks), std::move(args), expected);
}

// The cut of two dumps neither of which has EFFECT's track, the report ending on `lastLines`.
Expected effectInNeither(const std::string& lastLines) {
    Expected expected = sampleMerged({SAMPLE_SECTORS - 1, 0});
    expected.lines.erase(expected.lines.begin() + 2);
    expected.files.erase("EFFECT");
    expected.err =
        "EFFECT: not written: track 12, C 6 H 0 R 7 cannot be read: dump 1: the image has no "
        "such track; dump 2: the image has no such track\n" +
        lastLines;
    return expected;
}

const std::string PROG_R3 = "PROG: bytes 1016 to 2039 come from track 2, C 1 H 0 R 3, which ";

INSTANTIATE_TEST_SUITE_P(
    Merge, ToolTest,
    ::testing::Values(
        // Between them every sector was read cleanly: no line, and the sectors each lacks come
        // from the other.
        merge("DamagedThenDamagedOther", {damaged, damagedOther},
              [] {
                  return sampleMerged({78, 3});
              }),
        merge("DamagedOtherThenDamaged", {damagedOther, damaged},
              [] {
                  return sampleMerged({78, 3});
              }),
        merge("BothFlawedAtOneSector",
              {damaged,
               [] { return sampleChanged([](SectorMap& disk) { disk.mark(2, 3, 0xA0); }); }},
              [] {
                  return sampleMerged({79, 2}, PROG_R3 +
                                                   "dump 1 records with status 0xB0 (data CRC "
                                                   "error)\n");
              }),
        merge("HeaderlessOverAFlawedSector",
              {[] { return sampleChanged([](SectorMap& disk) { disk.mark(2, 3, 0xB0); }); },
               [] { return fixture::sampleDisk().toHeaderless(); }},
              [] {
                  return sampleMerged({SAMPLE_SECTORS - 1, 1},
                                      PROG_R3 +
                                          "dump 2 gives with no status, where dump 1 records "
                                          "status 0xB0 (data CRC error)\n");
              }),
        // PROG's byte 1500 lies in R 3 of track 2.
        merge("TwoCleanReadsDifferInAByteOfAFile",
              {sample,
               [] { return sampleChanged([](SectorMap& disk) { disk.sector(2, 3)[484] ^= 1; }); }},
              [] {
                  return sampleMerged({SAMPLE_SECTORS, 0},
                                      PROG_R3 +
                                          "dumps 1 and 2 give without an error but not alike: "
                                          "these are the bytes dump 1 gives\n");
              }),
        merge("ThreeCleanReadsTwoOfThemOtherwise",
              {sample,
               [] { return sampleChanged([](SectorMap& disk) { disk.sector(2, 3)[484] ^= 1; }); },
               sample,
               [] { return sampleChanged([](SectorMap& disk) { disk.sector(2, 3)[9] ^= 1; }); }},
              [] {
                  return sampleMerged({SAMPLE_SECTORS, 0, 0, 0},
                                      PROG_R3 +
                                          "dumps 1, 2, 3 and 4 give without an error but not "
                                          "alike: these are the bytes dumps 1 and 3 give\n");
              }),
        // PROG's run begins 8 bytes before PROG.
        merge("TwoCleanReadsDifferInAByteNoFileHolds",
              {sample,
               [] { return sampleChanged([](SectorMap& disk) { disk.sector(2, 2)[3] ^= 1; }); }},
              [] {
                  return sampleMerged({SAMPLE_SECTORS, 0});
              }),
        merge("TwoCleanReadsDifferInTheBanksDirectory",
              {sample,
               [] { return sampleChanged([](SectorMap& disk) { disk.sector(26, 7)[0] ^= 1; }); }},
              [] {
                  return sampleMerged({SAMPLE_SECTORS, 0},
                                      "MUS bank: its directory comes from track 26, C 13 H 0 R 7, "
                                      "which dumps 1 and 2 give without an error but not alike: "
                                      "these are the bytes dump 1 gives\n");
              }),
        // The run breaks off where no dump reads the sector, and says why of each.
        merge("NoDumpReadsASectorOfData",
              {[] {
                   return fixture::sampleDisk().toD88(
                       "D88CUT SAMPLE", [](int track, int r) { return track != 4 || r != 5; });
               },
               [] { return sampleWithout({4}); }},
              [] {
                  // PROG's 18 sectors, DATA's first 2, EFFECT and the bank.
                  Expected expected = dataBrokenAtTrack4R5();
                  expected.lines.push_back(merged({76, 0}));
                  expected.err =
                      "DATA: bytes 1908 to 6086 are not from the disk: track 4, C 2 H 0 R 5 "
                      "cannot be read: dump 1: the track has no sector with that ID; dump 2: the "
                      "image has no such track\n";
                  return expected;
              }),
        merge("NoDumpReadsEffect",
              {[] { return sampleWithout({12}); }, [] { return sampleWithout({12}); }},
              [] { return effectInNeither(""); }),
        merge("NoDumpReadsTheBank",
              {[] { return sampleWithout({26}); }, [] { return sampleWithout({26}); }},
              [] {
                  Expected expected;
                  addFixedFiles(expected);
                  expected.lines.push_back(merged({26, 0}));
                  expected.err =
                      "MUS bank: not read: track 26, C 13 H 0 R 7 cannot be read: "
                      "dump 1: the image has no such track; dump 2: the image has no "
                      "such track\n";
                  expected.status = 1;
                  return expected;
              }),
        // The report ends on each dump's images.
        merge("ADumpOfSeveralImages",
              {[] { return sampleWithout({12}); },
               [] {
                   return fixture::concat({sampleWithout({12}), sampleWithout({})});
               }},
              [] {
                  return effectInNeither(
                      "dump 2 ({DISK2}): the file holds 2 images; this run cut image 1, and "
                      "--image N cuts image N\n");
              }),
        merge("OneFileGivenTwice", {sample, sample},
              [] {
                  return sampleMerged({SAMPLE_SECTORS, 0});
              }),
        mergeOf("ImageTwoOfTheSecond",
                {sample,
                 [] {
                     return fixture::concat({blankDisk(), sample()});
                 }},
                {"DISK", "--image", "2", "DISK2"},
                [] {
                    return sampleMerged({SAMPLE_SECTORS, 0});
                }),
        // A dump that is the same file as an earlier one adds nothing.
        mergeOf("SixteenDumps", {sample}, std::vector<std::string>(16, "DISK"),
                [] {
                    Expected expected = sampleOutput();
                    expected.lines.push_back(mergedCopies(16));
                    return expected;
                }),
        mergeOf("SeventeenDumps", {sample}, std::vector<std::string>(17, "DISK"),
                [] { return failed("d88cut cuts at most 16 dumps as one\n"); }),
        // A command line malformed anywhere says so, however many dumps it names.
        mergeOf(
            "SeventeenDumpsAndAMalformedOne", {sample},
            [] {
                std::vector<std::string> args(17, "DISK");
                args.push_back("--image");
                return args;
            }(),
            [] { return usage("--image takes a number from 1 to 64"); })),
    CaseName());

// ---- dumps of different disks: every two compared, nothing written

INSTANTIATE_TEST_SUITE_P(
    DifferentDisks, ToolTest,
    ::testing::Values(
        // Of the 81 sectors, the 24 of the bank past its last piece hold zeros, of one value as
        // a blank disk's 0xE5 are: they say nothing. Nor are the worn dump's flawed sector and
        // the two it lacks compared, one of them among the 24.
        merge("ABlankDiskBesideAWornDump", {damaged, blankDisk},
              [] {
                  return failed(
                      "dumps 1 and 2 are not of one disk: of the 55 sectors both give without an "
                      "error, 55 differ\n");
              }),
        merge("ThreeDumpsOfWhichTheFirstIsOdd", {anotherDisk, sample, damaged},
              [] {
                  return failed(
                      "dumps 1 and 2 are not of one disk: of the 57 sectors both give without an "
                      "error, 57 differ\n"
                      "dumps 1 and 3 are not of one disk: of the 55 sectors both give without an "
                      "error, 55 differ\n");
              }),
        // The blank sectors the two share say nothing: of the three that hold anything, they
        // agree on one. PROG's R 2 of track 2, DATA's R 4 of track 4 and the R 3 they share,
        // read twice.
        merge("PartsOfOneByteValueLeftOut",
              {[] { return blankBut(1, 2, 3); }, [] { return blankBut(1, 5, 6); }},
              [] {
                  return failed(
                      "dumps 1 and 2 are not of one disk: of the 4 sectors both give without an "
                      "error, 3 differ\n");
              }),
        merge("OneSectorInCommonThatDiffers", {[] { return blankBut(1, 2, 3); }, blankDisk},
              [] {
                  return failed(
                      "dumps 1 and 2 are not of one disk: of the 4 sectors both give without an "
                      "error, 4 differ\n");
              }),
        // Dump 1's flaw in R 2 of track 2, which dumps 2 and 3 give alike, is no difference of
        // theirs.
        merge("AFlawInTheFirstLeavesThePairOfTheOthers",
              {[] { return blankBut(1, 2, 3, true); }, [] { return blankBut(1, 2, 3); },
               [] { return blankBut(1, 5, 6); }},
              [] {
                  return failed(
                      "dumps 1 and 3 are not of one disk: of the 3 sectors both give without an "
                      "error, 3 differ\n"
                      "dumps 2 and 3 are not of one disk: of the 4 sectors both give without an "
                      "error, 3 differ\n");
              }),
        merge("AgreeingAsOftenAsDiffering",
              {[] { return blankBut(1, 2, 3); }, [] { return blankBut(9, 2, 7); }},
              [] {
                  return failed(
                      "dumps 1 and 2 are not of one disk: of the 4 sectors both give without an "
                      "error, 2 differ\n");
              }),
        merge("ABlankDiskBesideOneBlankButForAByte",
              {blankDisk,
               [] {
                   return sampleChanged([](SectorMap& disk) {
                       makeBlank(disk);
                       disk.sector(2, 3)[100] = 0;
                   });
               }},
              [] {
                  return failed(
                      "dumps 1 and 2 are not of one disk: of the 1 sector both give without an "
                      "error, 1 differs\n");
              })),
    CaseName());

// ---- how the dumps are weighed: a clean read over one with no status, most over fewest, and
// a line wherever a byte the cut takes is in doubt

// The cut of `disk`, as the sample's cut is of the sample.
Expected cutOf(const SectorMap& disk) {
    Expected expected;
    expected.lines = {"cutting ... PROG", "cutting ... DATA", "cutting ... EFFECT"};
    expected.files["PROG"] = disk.readRun(2, 2, 8, 17532);
    expected.files["DATA"] = disk.readRun(4, 3, 140, 6087);
    expected.files["EFFECT"] = disk.readRun(12, 7, 0, 1024);
    addMusFiles(expected, disk.readRun(26, 7, 0, BANK_SIZE));
    return expected;
}

// The sample disk, as a dumping tool that keeps no status gives it where it could not read the
// sectors the worn dump lacks or keeps flawed: filled with zeros.
SectorMap zeroFilledSample() {
    SectorMap disk = fixture::sampleDisk();
    for (const auto& [track, r] : {std::pair{2, 3}, std::pair{4, 5}, std::pair{32, 1}}) {
        disk.sector(track, r).assign(1024, 0);
    }
    return disk;
}

// The cut of the worn dump as dump `worn` beside the zero-filled one as dump `filled`. No file
// holds R 1 of track 32.
Expected wornBesideZeroFilled(int worn, int filled) {
    Expected expected = cutOf(zeroFilledSample());
    std::vector<int> taken(2, 0);
    taken[static_cast<std::size_t>(worn - 1)] = 78;
    taken[static_cast<std::size_t>(filled - 1)] = 3;
    expected.lines.push_back(merged(taken));
    const std::string noStatus = "which dump " + std::to_string(filled) +
                                 " gives with no status, where dump " + std::to_string(worn);
    expected.err = PROG_R3 + noStatus.substr(6) +
                   " records status 0xB0 (data CRC error)\n"
                   "DATA: bytes 1908 to 2931 come from track 4, C 2 H 0 R 5, " +
                   noStatus + " cannot read it: the track has no sector with that ID\n";
    return expected;
}

// The sample disk but for one byte of PROG's R 3 of track 2, recorded clean.
Bytes altered() {
    return sampleChanged([](SectorMap& disk) { disk.sector(2, 3)[484] ^= 1; });
}

Bytes sampleHeaderless() {
    return fixture::sampleDisk().toHeaderless();
}

// The sample disk whose MUS bank, all but its directory, holds other bytes.
SectorMap otherBank() {
    SectorMap disk = fixture::sampleDisk();
    for (int track = 26; track <= 33; ++track) {
        for (int r = 1; r <= fixture::SAMPLE_SECTORS; ++r) {
            Bytes& sector = disk.sector(track, r);
            for (std::size_t i = track == 26 && r == 7 ? 120 : 0; i < sector.size(); ++i) {
                sector[i] ^= 0x5A;
            }
        }
    }
    return disk;
}

INSTANTIATE_TEST_SUITE_P(
    Weighing, ToolTest,
    ::testing::Values(
        merge("AWornDumpBesideOneZeroFilled",
              {damaged, [] { return zeroFilledSample().toHeaderless(); }},
              [] { return wornBesideZeroFilled(1, 2); }),
        merge("AZeroFilledDumpBesideAWornOne",
              {[] { return zeroFilledSample().toHeaderless(); }, damaged},
              [] { return wornBesideZeroFilled(2, 1); }),
        // The bank could come from another disk altogether: nothing compares the two.
        merge("DumpsThatShareNoSector",
              {[] {
                   return sampleWithout({26, 27, 28, 29, 30, 31, 32, 33});
               },
               [] {
                   std::vector<bool> keep(fixture::SAMPLE_TRACKS, true);
                   for (int track : {2, 3, 4, 5, 12}) {
                       keep[static_cast<std::size_t>(track)] = false;
                   }
                   return otherBank().toD88("D88CUT SAMPLE", keep);
               }},
              [] {
                  Expected expected = cutOf(otherBank());
                  expected.lines.push_back(merged({26, 55}));
                  expected.err =
                      "nothing shows dumps 1 and 2 are of one disk: no sector the cut reads is "
                      "given by both without an error\n";
                  return expected;
              }),
        // Two that agree outvote one, whatever the order.
        merge("AlteredCleanHeaderless", {altered, sample, sampleHeaderless},
              [] {
                  return sampleMerged({80, 1, 0},
                                      PROG_R3 +
                                          "dumps 1, 2 and 3 give without an error but not alike: "
                                          "these are the bytes dumps 2 and 3 give\n");
              }),
        merge("CleanAlteredHeaderless", {sample, altered, sampleHeaderless},
              [] {
                  return sampleMerged({SAMPLE_SECTORS, 0, 0},
                                      PROG_R3 +
                                          "dumps 1, 2 and 3 give without an error but not alike: "
                                          "these are the bytes dumps 1 and 3 give\n");
              }),
        merge("HeaderlessAlteredClean", {sampleHeaderless, altered, sample},
              [] {
                  return sampleMerged({0, 80, 1},
                                      PROG_R3 +
                                          "dumps 1, 2 and 3 give without an error but not alike: "
                                          "these are the bytes dumps 1 and 3 give\n");
              }),
        // A read recorded clean outweighs one with no status, given first.
        merge("AlteredHeaderlessBesideACleanRead",
              {[] {
                   SectorMap disk = fixture::sampleDisk();
                   disk.sector(2, 3)[484] ^= 1;
                   return disk.toHeaderless();
               },
               sample},
              [] {
                  Expected expected = sampleMerged(
                      {0, SAMPLE_SECTORS}, PROG_R3 +
                                               "dumps 1 and 2 give without an error but not "
                                               "alike: these are the bytes dump 2 gives\n");
                  return expected;
              }),
        // A file given twice counts once.
        mergeOf("OneFileTwiceDoesNotOutvote", {altered, sample, sampleHeaderless},
                {"DISK", "DISK", "DISK2", "DISK3"},
                [] {
                    Expected expected = sampleOutput();
                    expected.lines.push_back(
                        "merged: 80 sectors from dump 1, 0 from dump 2 (the same file as dump 1), "
                        "1 from dump 3, 0 from dump 4");
                    expected.err = PROG_R3 +
                                   "dumps 1, 3 and 4 give without an error but not alike: these "
                                   "are the bytes dumps 3 and 4 give\n";
                    return expected;
                }),
        // Dump 2 differs from dump 1 in two sectors no file holds: it may be of another disk.
        merge("ADumpThatDiffersElsewhereFromOneThatCannotRead",
              {[] {
                   return fixture::sampleDisk().toD88(
                       "D88CUT SAMPLE", [](int track, int r) { return track != 2 || r != 3; });
               },
               [] {
                   return sampleChanged([](SectorMap& disk) {
                       disk.sector(2, 2)[3] ^= 1;
                       disk.sector(4, 3)[135] ^= 1;
                   });
               }},
              [] {
                  return sampleMerged({80, 1},
                                      PROG_R3 +
                                          "dump 2 gives, where dump 1, which differs from it on 2 "
                                          "other sectors, cannot read it: the track has no sector "
                                          "with that ID\n");
              }),
        merge("NoStatusWhereTwoRecordErrors",
              {sampleHeaderless,
               [] { return sampleChanged([](SectorMap& disk) { disk.mark(2, 3, 0xA0); }); },
               [] { return sampleChanged([](SectorMap& disk) { disk.mark(2, 3, 0xB0); }); }},
              [] {
                  return sampleMerged({1, 80, 0},
                                      PROG_R3 +
                                          "dump 1 gives with no status, where dump 2 records "
                                          "status 0xA0 (ID CRC error)\n");
              }),
        merge("AFlawedReadOfTheSecond",
              {[] {
                   return fixture::sampleDisk().toD88(
                       "D88CUT SAMPLE", [](int track, int r) { return track != 2 || r != 3; });
               },
               [] { return sampleChanged([](SectorMap& disk) { disk.mark(2, 3, 0xB0); }); }},
              [] {
                  return sampleMerged({80, 1}, PROG_R3 +
                                                   "dump 2 records with status 0xB0 (data CRC "
                                                   "error)\n");
              }),
        merge("NotAlikeBeforeNoStatus",
              {sampleHeaderless,
               [] {
                   SectorMap disk = fixture::sampleDisk();
                   disk.sector(2, 3)[484] ^= 1;
                   return disk.toHeaderless();
               },
               [] { return sampleChanged([](SectorMap& disk) { disk.mark(2, 3, 0xB0); }); }},
              [] {
                  return sampleMerged({1, 0, 80},
                                      PROG_R3 +
                                          "dumps 1 and 2 give without an error but not alike: "
                                          "these are the bytes dump 1 gives\n");
              }),
        // Dump 2 is cut off 50 bytes into the sector where dump 1 is cut off 100 bytes in.
        merge("ABreakInsideASectorKeepsTheFirstDumpsBytes",
              {[] { return sampleCutInTrack28(16 + 100); },
               [] { return sampleCutInTrack28(16 + 50); }},
              [] {
                  Expected expected = bankBrokenAtTrack28(100, FILE_ENDS_IN_SECTOR);
                  expected.err = piecesNotRead(
                      fixture::sampleMusDirectory(), 10 * 1024,
                      "track 28, C 14 H 0 R 1 cannot be read: dump 1: " + FILE_ENDS_IN_SECTOR +
                          "; dump 2: " + FILE_ENDS_IN_SECTOR);
                  expected.lines.push_back(merged({SAMPLE_SECTORS - 45, 0}));
                  return expected;
              }),
        // Neither records a status: what each lacks the other gives, with no word of it but
        // this.
        merge("TwoDimDumpsEachLackingATrack",
              {[] {
                   return fixture::sampleDisk().toDim(DimLayout::Packed,
                                                      [](int track) { return track != 12; });
               },
               [] {
                   return fixture::sampleDisk().toDim(DimLayout::Packed,
                                                      [](int track) { return track != 5; });
               }},
              [] {
                  return sampleMerged(
                      {80, 1},
                      "DATA: bytes 6004 to 6086 come from track 5, C 2 H 1 R 1, which dump 1 gives "
                      "with no status, where dump 2 cannot read it: the image has no such track\n"
                      "EFFECT: bytes 0 to 1023 come from track 12, C 6 H 0 R 7, which dump 2 "
                      "gives with no status, where dump 1 cannot read it: the image has no such "
                      "track\n");
              }),
        mergeOf("AnImageNumberIsForTheDiskAfterIt",
                {[] {
                     return fixture::concat({blankDisk(), sample()});
                 },
                 sample},
                {"--image", "2", "DISK", "DISK2"},
                [] {
                    return sampleMerged({SAMPLE_SECTORS, 0});
                })),
    CaseName());

// ---- dumps that cannot be opened: every one's lines, in order, and nothing written

INSTANTIATE_TEST_SUITE_P(
    DumpsNotOpened, ToolTest,
    ::testing::Values(
        mergeOf("AMissingFileAndARefusedOneAmongGoodOnes",
                {sample, [] { return fixture::nfdImage({}, std::nullopt, '1'); }},
                {"DISK", "missing.d88", "DISK2", "DISK", "--image", "3", "DISK"},
                [] {
                    return failed(
                        std::string(OPEN_FAILURE) +
                        "dump 2: cannot open the disk image missing.d88: " + std::strerror(ENOENT) +
                        "\n"
                        "dump 3 ({DISK2}): the file is an NFD r1 image, which d88cut "
                        "does not read\n"
                        "dump 5 ({DISK}): the file holds 1 image; there is no image 3\n");
                }),
        merge("NoDiskImageInTheSecond", {sample, [] { return Bytes(100, 0); }},
              [] { return failed("dump 2 ({DISK2}): no disk image in the file\n"); }),
        merge("NoImageOfTheFirstThatCanBeRead", {[] { return Bytes(4096, 0); }, sample},
              [] {
                  return failed(
                      "dump 1 ({DISK}): the file is none of the images d88cut reads: the size "
                      "field at "
                      "0x1C of its D88 header holds 0x00000000, less than a header's 688 bytes; a "
                      "headerless image of this disk is 1261568 bytes, not 4096\n");
              })),
    CaseName());

// ---- standard input, --, and the folder the files go to

// The sample disk as standard input, and as DISK2 beside it.
ToolCase withStdin(const char* name, ToolCase::Stdin from, std::vector<std::string> args,
                   const std::function<Expected()>& expected) {
    ToolCase c{name, sample, std::move(args), nullptr, expected};
    c.diskAsStdin = from;
    c.moreDisks = {sample};
    return c;
}

// The sample disk in the working directory under each of `names`.
std::function<void(const fs::path&)> disksNamed(std::vector<std::string> names) {
    return [names](const fs::path& dir) {
        for (const std::string& name : names) {
            fixture::writeFile((dir / name).string(), sample());
        }
    };
}

// The sample disk in the working directory under each of `names`, each a dump that `args` name.
ToolCase disksInWorkDir(const char* caseName, std::vector<std::string> args,
                        std::vector<std::string> names) {
    return ToolCase{caseName, nullptr, std::move(args), disksNamed(names), [names] {
                        std::vector<int> taken(names.size(), 0);
                        taken[0] = SAMPLE_SECTORS;
                        Expected expected = names.size() > 1 ? sampleMerged(taken) : sampleOutput();
                        for (const std::string& name : names) {
                            expected.files[name] = sample();
                        }
                        return expected;
                    }};
}

// The sample's files in the folder `folder`, made with the folders `made` above it.
Expected sampleIn(const std::string& folder, std::vector<std::string> made) {
    Expected expected;
    for (const auto& [name, bytes] : sampleOutput().files) {
        expected.files[folder + "/" + name] = bytes;
    }
    expected.lines = sampleOutput().lines;
    expected.folders = std::move(made);
    return expected;
}

#if defined(_WIN32)
// What making a folder inside a file fails with.
constexpr int NOT_A_FOLDER = ENOENT;
#else
constexpr int NOT_A_FOLDER = ENOTDIR;
#endif

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ToolTest,
    ::testing::Values(
        withStdin("StandardInputFromAPipe", ToolCase::Stdin::Pipe, {"-", "DISK2"},
                  [] {
                      return sampleMerged({SAMPLE_SECTORS, 0});
                  }),
        withStdin("StandardInputFromAFile", ToolCase::Stdin::File, {"-"}, sampleOutput),
        // On Windows the null device is no disk file: it is copied into a temporary file first.
        [] {
            ToolCase c{"StandardInputThatIsTheNullDevice", nullptr, {"-"}, nullptr, [] {
                           return failed("no disk image in the file\n");
                       }};
            c.options.stdinFile = fixture::Redirect::NULL_DEVICE;
            return c;
        }(),
        // A file named "-" is given as ./-.
        disksInWorkDir("FileNamedDash", {"./-"}, {"-"}),
        ToolCase{"DoubleDash", sample, {"--", "DISK"}, nullptr, sampleOutput},
        disksInWorkDir("DisksNamedLikeOptionsAfterADoubleDash", {"--", "--", "-C"}, {"--", "-C"}),
        disksInWorkDir("HelpAfterADoubleDashIsADisk", {"--", "--help"}, {"--help"}),
        ToolCase{"IntoANewFolder",
                 sample,
                 {"-C", "out", "DISK"},
                 nullptr,
                 [] { return sampleIn("out", {"out"}); }},
        // On Windows a folder of any name is made and entered by its UTF-16 name.
        ToolCase{"IntoAFolderOfAJapaneseName",
                 sample,
                 {"-C", u8"出力/ディスク", "DISK"},
                 nullptr,
                 [] {
                     return sampleIn(u8"出力/ディスク", {u8"出力", u8"出力/ディスク"});
                 }},
        ToolCase{"IntoNestedNewFolders",
                 sample,
                 {"-C", "a/b/c", "DISK", "DISK"},
                 nullptr,
                 [] {
                     Expected expected = sampleIn("a/b/c", {"a", "a/b", "a/b/c"});
                     expected.lines.push_back(mergedCopies(2));
                     return expected;
                 }},
        ToolCase{"IntoAFolderThatCannotBeMade",
                 sample,
                 {"-C", "PROG/out", "DISK"},
                 [](const fs::path& dir) { fixture::writeFile((dir / "PROG").string(), {}); },
                 [] {
                     Expected expected =
                         failed(std::string("cannot write into the folder PROG/out: ") +
                                std::strerror(NOT_A_FOLDER) + "\n");
                     expected.files["PROG"] = {};
                     return expected;
                 }},
        // A run that ends before the cut makes no folder.
        mergeOf("NoFolderForDumpsOfDifferentDisks", {sample, anotherDisk},
                {"-C", "out", "DISK", "DISK2"},
                [] {
                    return failed(
                        "dumps 1 and 2 are not of one disk: of the 57 sectors both give without "
                        "an error, 57 differ\n");
                })),
    CaseName());

}  // namespace
