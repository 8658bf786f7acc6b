// The sample disk as flux: SCP files, KryoFlux stream sets and HFE files cut as its D88 is, the
// worn flux alone and with other dumps, conflicting reads, the files refused, why a track's flux
// cannot be read, and the memory many flux dumps take.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fixtures/sample_flux.h"
#include "tests/tool_test.h"

namespace {

using namespace tooltest;
using fixture::SampleFlux;
using fixture::ScpOptions;
using fixture::TrackSector;

// Only the tracks the cut reads are made: the rest would take time and say nothing.
SampleFlux cutTracks(int revolutions = 3) {
    SampleFlux flux;
    flux.revolutions = revolutions;
    flux.tracks = fixture::isCutTrack;
    return flux;
}

Bytes scp(const SampleFlux& flux, const ScpOptions& options = {}) {
    return fixture::sampleScp(fixture::sampleDisk(), flux, options);
}

// Made once: many rows start from it.
const Bytes& cleanScp() {
    static const Bytes file = scp(cutTracks());
    return file;
}

const Bytes& wornScp() {
    static const Bytes file = [] {
        SampleFlux flux = cutTracks();
        flux.worn = true;
        return scp(flux);
    }();
    return file;
}

// EFFECT's sector, R 7 of track 12, with one byte otherwise in the second revolution, with a
// good CRC each time.
const Bytes& conflictingScp() {
    static const Bytes file = [] {
        SampleFlux flux = cutTracks();
        flux.change = [](int track, int revolution, std::vector<TrackSector>& sectors) {
            if (track == 12 && revolution == 1) {
                sectors[6].data[9] ^= 0x10;
            }
        };
        return scp(flux);
    }();
    return file;
}

// The stream files of the tracks the cut reads, by name.
const std::map<std::string, Bytes>& sampleStreams() {
    static const std::map<std::string, Bytes> streams = [] {
        const SectorMap disk = fixture::sampleDisk();
        std::map<std::string, Bytes> files;
        for (int track = 0; track < fixture::SAMPLE_TRACKS; ++track) {
            if (fixture::isCutTrack(track)) {
                files[fixture::kryofluxName("track", track / 2, track % 2)] =
                    fixture::kryofluxStream(fixture::sampleTrackFlux(disk, track, cutTracks()));
            }
        }
        return files;
    }();
    return streams;
}

// The sample's stream set in the folder `folder` of the working directory, with `change` made
// to its files.
std::function<void(const fs::path&)> streamSet(
    const char* folder, const std::function<void(std::map<std::string, Bytes>&)>& change = {}) {
    return [folder, change](const fs::path& work) {
        std::map<std::string, Bytes> files = sampleStreams();
        if (change) {
            change(files);
        }
        fs::create_directory(work / folder);
        for (const auto& [name, bytes] : files) {
            fixture::writeFile((work / folder / name).string(), bytes);
        }
    };
}

// "flux: 81 sectors: 78 clean, 1 clean by majority, 0 in conflict, 1 flawed, 1 unread".
std::string fluxLine(int clean, int majority, int conflict, int flawed, int unread,
                     const std::string& dump = "") {
    const int sectors = clean + majority + conflict + flawed + unread;
    return dump + "flux: " + std::to_string(sectors) + " sectors: " + std::to_string(clean) +
           " clean, " + std::to_string(majority) + " clean by majority, " +
           std::to_string(conflict) + " in conflict, " + std::to_string(flawed) + " flawed, " +
           std::to_string(unread) + " unread";
}

// The sample's cut, and the line of its flux dump's verdicts: every sector clean.
Expected cleanCut() {
    Expected expected = sampleOutput();
    expected.lines.push_back(fluxLine(81, 0, 0, 0, 0));
    return expected;
}

// The sample's cut by one flux dump whose verdicts come to `flux`, EFFECT's sector being what
// "which the dump HOW" says.
Expected effectFrom(const std::string& flux, const std::string& how) {
    Expected expected = sampleOutput();
    expected.lines.push_back(flux);
    expected.err =
        "EFFECT: bytes 0 to 1023 come from track 12, C 6 H 0 R 7, which the dump " + how + "\n";
    return expected;
}

ToolCase cut(const char* name, const std::function<Bytes()>& disk,
             const std::function<Expected()>& expected = cleanCut) {
    return ToolCase{name, disk, {"DISK"}, nullptr, expected};
}

ToolCase cutFolder(const char* name, const char* given,
                   const std::function<void(const fs::path&)>& prepare,
                   const std::function<Expected()>& expected = cleanCut) {
    return ToolCase{name, nullptr, {given}, prepare, expected};
}

// A folder typed as "set\" at a Windows prompt reaches the program as set": it is the folder
// set. Elsewhere a name may end in a quote, and none does here.
ToolCase folderEndingInAQuote() {
#if defined(_WIN32)
    return cutFolder("KryoFluxSetByAFolderEndingInAQuote", "set\"", streamSet("set"));
#else
    return ToolCase{"KryoFluxSetByAFolderEndingInAQuote", nullptr, {"set\""}, streamSet("set"), [] {
                        return failed(openFailure(ENOENT, "set\""));
                    }};
#endif
}

Bytes hfe(bool version3) {
    return fixture::sampleHfe(fixture::sampleDisk(), fixture::isCutTrack, version3);
}

INSTANTIATE_TEST_SUITE_P(
    SampleAsFlux, ToolTest,
    ::testing::Values(cut("ScpOfThreeRevolutions", cleanScp),
                      cut("ScpOfOneRevolution", [] { return scp(cutTracks(1)); }),
                      cut("ScpOfFiveRevolutions", [] { return scp(cutTracks(5)); }),
                      cut("ScpOfResolution1",
                          [] {
                              return scp(cutTracks(), {1, true, 0, 0});
                          }),
                      cut("ScpOf16BitCellsSaidSo",
                          [] {
                              return scp(cutTracks(), {0, true, 0, 16});
                          }),
                      // Revolutions from wherever the read started, joined across each index.
                      cut("ScpNotIndexCued",
                          [] {
                              SampleFlux flux = cutTracks();
                              flux.conditions.startPast = 0.37;
                              return scp(flux, {0, false, 0, 0});
                          }),
                      cut("ScpFromA300RpmDriveWithJitter",
                          [] {
                              SampleFlux flux = cutTracks();
                              flux.conditions.readRpm = 300;
                              flux.conditions.jitterNs = 80;
                              return scp(flux);
                          }),
                      cutFolder("KryoFluxSetByItsFolder", "set", streamSet("set")),
                      cutFolder("KryoFluxSetByItsFolderAndASlash", "set/", streamSet("set")),
                      cutFolder("KryoFluxSetByOneOfItsFiles", "set/track13.1.raw",
                                streamSet("set")),
                      folderEndingInAQuote(),
                      // A set named in capitals is one set, whatever the case of its files.
                      cutFolder("KryoFluxSetInCapitals", "set",
                                streamSet("set",
                                          [](std::map<std::string, Bytes>& files) {
                                              std::map<std::string, Bytes> renamed;
                                              for (auto& [name, bytes] : files) {
                                                  renamed["DUMP" + name.substr(5, 5) + "RAW"] =
                                                      bytes;
                                              }
                                              files = renamed;
                                          })),
                      cut("HfeVersion1", [] { return hfe(false); }),
                      cut("HfeVersion3", [] { return hfe(true); })),
    CaseName());

// ---- the worn flux sample, alone and with other dumps

// MUS30's last sector has no data field: the bank is read up to it, and the rest is zero.
Expected wornCut() {
    Expected expected;
    addFixedFiles(expected);
    expected.files["EFFECT"][fixture::FLUX_FLAWED_BYTE] ^= 1;
    Bytes bank = fixture::sampleDisk().readRun(26, 7, 0, 54 * 1024);
    bank.resize(BANK_SIZE, 0);
    addMusFiles(expected, bank);
    expected.lines.push_back(fluxLine(78, 1, 0, 1, 1));
    expected.err =
        "EFFECT: bytes 0 to 1023 come from track 12, C 6 H 0 R 7, which the dump gives only "
        "with a bad data CRC, in each of its 3 reads\n"
        "MUS30: bytes 256 to 1023 are not from the disk: track 33, C 16 H 1 R 5 cannot be read: "
        "no data field follows its ID\n";
    return expected;
}

ToolCase merged(const char* name, const std::function<Bytes()>& first,
                const std::function<Bytes()>& second, const std::function<Expected()>& expected) {
    ToolCase c{name, first, {"DISK", "DISK2"}, nullptr, expected};
    c.moreDisks = {second};
    return c;
}

Bytes headerless() {
    return fixture::sampleDisk().toHeaderless();
}

INSTANTIATE_TEST_SUITE_P(
    WornFlux, ToolTest,
    ::testing::Values(
        cut("Alone", wornScp, wornCut),
        // The D88's damage is elsewhere: the two cut together are clean.
        merged(
            "WithTheDamagedD88", wornScp,
            [] { return fixture::wornSample(fixture::Wear::Damaged); },
            [] {
                Expected expected = sampleOutput();
                expected.lines.push_back(fluxLine(78, 1, 0, 1, 1, "dump 1: "));
                expected.lines.push_back("merged: 79 sectors from dump 1, 2 from dump 2");
                return expected;
            }),
        // A dump without statuses gives what the flux gives only flawed, or not at all.
        merged("AfterAHeaderlessDump", headerless, wornScp,
               [] {
                   Expected expected = sampleOutput();
                   expected.lines.push_back(fluxLine(78, 1, 0, 1, 1, "dump 2: "));
                   expected.lines.push_back("merged: 2 sectors from dump 1, 79 from dump 2");
                   expected.err =
                       "EFFECT: bytes 0 to 1023 come from track 12, C 6 H 0 R 7, which dump 1 "
                       "gives with no status, where dump 2 gives it only with a bad data CRC\n"
                       "MUS30: bytes 256 to 1023 come from track 33, C 16 H 1 R 5, which dump 1 "
                       "gives with no status, where dump 2 cannot read it: no data field follows "
                       "its ID\n";
                   return expected;
               }),
        cut("ConflictInOneDump", conflictingScp,
            [] {
                return effectFrom(
                    fluxLine(80, 0, 1, 0, 0),
                    "gives with a good CRC but not alike in its reads: these are the bytes of 2 "
                    "of its 3 good reads");
            }),
        merged("ConflictAfterAHeaderlessDump", headerless, conflictingScp,
               [] {
                   Expected expected = sampleOutput();
                   expected.lines.push_back(fluxLine(80, 0, 1, 0, 0, "dump 2: "));
                   expected.lines.push_back("merged: 1 sector from dump 1, 80 from dump 2");
                   expected.err =
                       "EFFECT: bytes 0 to 1023 come from track 12, C 6 H 0 R 7, which dump 1 "
                       "gives with no status, where dump 2 gives it with a good CRC but not "
                       "alike in its reads\n";
                   return expected;
               }),
        // EFFECT's first read passes its CRC with two bytes wrong; the other two, each bad at
        // another byte, agree on the right ones.
        cut(
            "ChanceCrcContradicted",
            [] {
                SampleFlux flux = cutTracks();
                flux.change = [](int track, int revolution, std::vector<TrackSector>& sectors) {
                    if (track != 12) {
                        return;
                    }
                    TrackSector& effect = sectors[6];
                    Bytes bytes = effect.data;
                    if (revolution == 0) {
                        bytes[10] ^= 0x44;
                        bytes[20] ^= 0x81;
                        effect.data = bytes;
                    } else {
                        bytes[static_cast<std::size_t>(400 + 100 * revolution)] ^= 0x08;
                        effect.written = bytes;
                    }
                };
                return scp(flux);
            },
            [] {
                return effectFrom(
                    fluxLine(80, 0, 1, 0, 0),
                    "gives with a good CRC but not alike in its reads: these are the bytes most "
                    "of its 3 reads give");
            }),
        // Of track 12's 15 reads only EFFECT's first passes, its ID read again without a data
        // field: too few to tell its bytes from chance.
        cut(
            "ChanceCrcTooFewToTell",
            [] {
                SampleFlux flux = cutTracks(2);
                flux.change = [](int track, int revolution, std::vector<TrackSector>& sectors) {
                    if (track != 12) {
                        return;
                    }
                    for (TrackSector& s : sectors) {
                        s.badDataCrc = s.r != 7;
                    }
                    sectors[6].noDataField = revolution == 1;
                };
                return scp(flux);
            },
            [] {
                return effectFrom(
                    fluxLine(80, 0, 0, 1, 0),
                    "gives with a good CRC in 1 of its 2 reads, on a track where 1 of its 15 "
                    "reads pass: too few to tell the disk from chance");
            }),
        // A sector read once, with a bad CRC: its one read.
        cut(
            "FlawedInItsOneRead",
            [] {
                SampleFlux flux = cutTracks(1);
                flux.change = [](int track, int, std::vector<TrackSector>& sectors) {
                    sectors[6].badDataCrc = track == 12;
                };
                return scp(flux);
            },
            [] {
                return effectFrom(fluxLine(80, 0, 0, 1, 0),
                                  "gives only with a bad data CRC, in its one read");
            }),
        // The same file twice is decoded once, and its verdicts are said once.
        ToolCase{"GivenTwice",
                 wornScp,
                 {"DISK", "DISK"},
                 nullptr,
                 [] {
                     Expected expected = wornCut();
                     expected.lines.back() = fluxLine(78, 1, 0, 1, 1, "dump 1: ");
                     expected.lines.push_back(
                         "merged: 80 sectors from dump 1, 0 from dump 2 (the same file as dump "
                         "1)");
                     expected.err =
                         "EFFECT: bytes 0 to 1023 come from track 12, C 6 H 0 R 7, which dump 1 "
                         "gives only with a bad data CRC, in each of its 3 reads\n"
                         "MUS30: bytes 256 to 1023 are not from the disk: track 33, C 16 H 1 R 5 "
                         "cannot be read: dump 1: no data field follows its ID; dump 2: no data "
                         "field follows its ID\n";
                     return expected;
                 }},
        // One KryoFlux set, by its folder and by one of its files, is one dump.
        ToolCase{"OneKryoFluxSetGivenTwice",
                 nullptr,
                 {"set", "set/track13.0.raw"},
                 streamSet("set"),
                 [] {
                     Expected expected = sampleOutput();
                     expected.lines.push_back(fluxLine(81, 0, 0, 0, 0, "dump 1: "));
                     expected.lines.push_back(
                         "merged: 81 sectors from dump 1, 0 from dump 2 (the same file as dump "
                         "1)");
                     return expected;
                 }},
        // Two flux dumps, the worn one first: the other's clean reads are taken.
        merged("WithAnotherFluxDump", wornScp, cleanScp,
               [] {
                   Expected expected = sampleOutput();
                   expected.lines.push_back(fluxLine(78, 1, 0, 1, 1, "dump 1: "));
                   expected.lines.push_back(fluxLine(81, 0, 0, 0, 0, "dump 2: "));
                   expected.lines.push_back("merged: 79 sectors from dump 1, 2 from dump 2");
                   return expected;
               })),
    CaseName());

// ---- files refused, and tracks whose flux cannot be read

ToolCase refused(const char* name, const std::function<Bytes()>& disk, const std::string& line) {
    return ToolCase{name, disk, {"DISK"}, nullptr, [line] { return failed(line + "\n"); }};
}

const std::string SCP_REFUSED = "the file is an SCP flux image d88cut cannot read: ";

// Entry `track` of an SCP's track table: where its track header is.
std::size_t scpTrack(const Bytes& file, int track) {
    return readLe32(&file[0x10 + 4 * static_cast<std::size_t>(track)]);
}

// The clean SCP with `change` made at track 28's header.
std::function<Bytes()> scpWithTrack28(const std::function<void(Bytes&, std::size_t)>& change) {
    return [change] {
        Bytes file = cleanScp();
        change(file, scpTrack(file, 28));
        return file;
    };
}

// The cut of the sample whose bank breaks off at track 28 for `cause`: its flux counts the
// sectors asked up to there.
std::function<Expected()> brokenAtTrack28(const std::string& cause) {
    return [cause] {
        Expected expected = bankBrokenAtTrack28(0, cause);
        expected.lines.push_back(fluxLine(36, 0, 0, 0, 1));
        return expected;
    };
}

const std::string CANNOT_READ_TRACK = "the flux file cannot be read for the track: ";

INSTANTIATE_TEST_SUITE_P(
    FluxFiles, ToolTest,
    ::testing::Values(
        refused(
            "ScpWithItsTrackTableCutOff",
            [] { return Bytes(cleanScp().begin(), cleanScp().begin() + 300); },
            SCP_REFUSED + "its track table lies past the end of the file"),
        refused(
            "ScpOf8BitCells",
            [] {
                return scp(cutTracks(1), {0, true, 0, 8});
            },
            SCP_REFUSED + "its cells are 8 bits wide"),
        refused(
            "HfeWithItsTrackTableCutOff",
            [] {
                Bytes file = hfe(false);
                file.resize(600);
                return file;
            },
            "the file is an HFE flux image d88cut cannot read: its track table lies past "
            "the end of the file"),
        [] {
            ToolCase c{"KryoFluxStreamFromStandardInput",
                       [] { return sampleStreams().at("track13.1.raw"); },
                       {"-"},
                       nullptr,
                       [] {
                           return failed(
                               "a KryoFlux stream file is one track of a set: give its folder "
                               "or one of its files by name\n");
                       }};
            c.diskAsStdin = ToolCase::Stdin::File;
            return c;
        }(),
        // A stream file is one by its content and its name both: by another name it is none.
        ToolCase{"AStreamFileByAnotherName",
                 [] { return sampleStreams().at("track13.1.raw"); },
                 {"DISK"},
                 nullptr,
                 [] {
                     return failed(
                         "the file is none of the images d88cut reads: its D88 header places no "
                         "track inside its " +
                         std::to_string(sampleStreams().at("track13.1.raw").size()) +
                         " bytes; a headerless image of this disk is 1261568 bytes\n");
                 }},
        ToolCase{"FolderOfTwoStreamSets",
                 nullptr,
                 {"sets"},
                 [](const fs::path& work) {
                     fs::create_directory(work / "sets");
                     const Bytes& stream = sampleStreams().at("track13.1.raw");
                     fixture::writeFile((work / "sets" / "track13.1.raw").string(), stream);
                     fixture::writeFile((work / "sets" / "b_track00.0.raw").string(), stream);
                     fixture::writeFile((work / "sets" / "notes.txt").string(), {'x'});
                 },
                 [] {
                     return failed(
                         "the folder holds 2 KryoFlux stream sets (b_track, track): give one of "
                         "its files\n");
                 }},
        // Made last to first: the line names them in the order of their bytes all the same.
        ToolCase{"FolderOfTwentyStreamSets",
                 nullptr,
                 {"sets"},
                 [](const fs::path& work) {
                     fs::create_directory(work / "sets");
                     const Bytes& stream = sampleStreams().at("track13.1.raw");
                     for (int k = 20; k >= 1; --k) {
                         char name[32];
                         std::snprintf(name, sizeof name, "p%02d_13.1.raw", k);
                         fixture::writeFile((work / "sets" / name).string(), stream);
                     }
                 },
                 [] {
                     return failed(
                         "the folder holds 20 KryoFlux stream sets (p01_, p02_, p03_, p04_, p05_, "
                         "p06_, p07_, p08_ and 12 more): give one of its files\n");
                 }},
        // A file named like a stream file that holds no stream is of no set.
        cutFolder("KryoFluxSetBesideAFileNamedLikeAStream", "set",
                  [](const fs::path& work) {
                      streamSet("set")(work);
                      fixture::writeFile((work / "set" / "notes01.0.raw").string(), {'x', 'y'});
                  }),
        ToolCase{"FolderOfNoStreamSet",
                 nullptr,
                 {"notes"},
                 [](const fs::path& work) {
                     fs::create_directory(work / "notes");
                     fixture::writeFile((work / "notes" / "track00.0.txt").string(), {'x'});
                 },
                 [] { return failed(openFailure(IS_A_DIRECTORY, "notes")); }},
        cut("ScpTrackNotInTheTable", scpWithTrack28([](Bytes& file, std::size_t) {
                fixture::putLe32(file, 0x10 + 4 * 28, 0);
            }),
            brokenAtTrack28(NO_SUCH_TRACK)),
        cut("ScpTrackHeaderNamingAnotherTrack",
            scpWithTrack28([](Bytes& file, std::size_t at) { file[at + 3] = 7; }),
            brokenAtTrack28(CANNOT_READ_TRACK + "its header names track 7")),
        cut("ScpFluxPastTheEndOfTheFile", scpWithTrack28([](Bytes& file, std::size_t at) {
                for (std::size_t r = 0; r < 3; ++r) {
                    fixture::putLe32(file, at + 4 + 12 * r + 8, 0x7FFFFF00);
                }
            }),
            brokenAtTrack28(CANNOT_READ_TRACK + "its flux lies past the end of the file")),
        cut("ScpTrackOfNoFlux", scpWithTrack28([](Bytes& file, std::size_t at) {
                for (std::size_t r = 0; r < 3; ++r) {
                    fixture::putLe32(file, at + 4 + 12 * r + 4, 0);
                }
            }),
            brokenAtTrack28(CANNOT_READ_TRACK + "it holds no flux")),
        cutFolder("KryoFluxTrackFileMissing", "set",
                  streamSet("set",
                            [](std::map<std::string, Bytes>& files) {
                                files.erase("track14.0.raw");
                            }),
                  brokenAtTrack28("the set has no file track14.0.raw")),
        // The file a user looks for, in the set's own prefix and case.
        cutFolder("KryoFluxTrackFileMissingInCapitals", "set",
                  streamSet("set",
                            [](std::map<std::string, Bytes>& files) {
                                files.erase("track14.0.raw");
                                std::map<std::string, Bytes> renamed;
                                for (auto& [name, bytes] : files) {
                                    renamed["My Disk_" + name.substr(5, 5) + "RAW"] = bytes;
                                }
                                files = renamed;
                            }),
                  brokenAtTrack28("the set has no file My Disk_14.0.RAW")),
        // The board gave up early in the track, before any sector.
        cutFolder("KryoFluxStreamEndingWithAnError", "set",
                  streamSet("set",
                            [](std::map<std::string, Bytes>& files) {
                                fixture::TrackFlux flux = fixture::sampleTrackFlux(
                                    fixture::sampleDisk(), 28, cutTracks(1));
                                flux.transitions.resize(flux.transitions.size() / 100);
                                flux.indexes.resize(1);
                                files["track14.0.raw"] = fixture::kryofluxStream(flux, 1);
                            }),
                  brokenAtTrack28(CANNOT_READ_TRACK + "its stream ends with error 1"))),
    CaseName());

// ---- every file of a KryoFlux set is the dump

// The clean cut of the sample's set but for `name`, which is the set's file `file` and keeps its
// bytes; a MUS file is announced only once it is made.
Expected setFileNotWritten(const std::string& name, const std::string& file) {
    Expected expected = cleanCut();
    expected.status = 1;
    expected.files[name] = sampleStreams().at(file);
    if (name.rfind("MUS", 0) == 0) {
        expected.lines.erase(
            std::find(expected.lines.begin(), expected.lines.end(), "cutting ... " + name));
    }
    expected.err = "cannot write " + name + ": it is the disk image being cut\n";
    return expected;
}

INSTANTIATE_TEST_SUITE_P(
    SetFiles, ToolTest,
    ::testing::Values(
        cutFolder(
            "AHardLinkOfASetsFileNamedMus01", "set",
            [](const fs::path& work) {
                streamSet("set")(work);
                fs::create_hard_link(work / "set" / "track13.0.raw", work / "MUS01");
            },
            [] { return setFileNotWritten("MUS01", "track13.0.raw"); }),
        // A file of a track the cut does not read is the dump's all the same.
        cutFolder(
            "AHardLinkOfASetsFileTheCutDoesNotRead", "set",
            [](const fs::path& work) {
                streamSet("set")(work);
                fixture::writeFile((work / "set" / "track20.0.raw").string(),
                                   sampleStreams().at("track13.1.raw"));
                fs::create_hard_link(work / "set" / "track20.0.raw", work / "PROG");
            },
            [] { return setFileNotWritten("PROG", "track13.1.raw"); }),
        // Written in place, a link is written through: to a file of the set, it is not.
        [] {
            ToolCase c = cutFolder(
                "InPlaceASymbolicLinkNamedProgToASetsFile", "set",
                [](const fs::path& work) {
                    streamSet("set")(work);
                    fs::create_symlink(fs::path("set") / "track06.0.raw", work / "PROG");
                },
                [] { return setFileNotWritten("PROG", "track06.0.raw"); });
            c.options.renameRefused = true;
            return c;
        }()),
    CaseName());

// ---- a flux dump of another disk: one line, as a sector image's header would give

#if defined(_WIN32)
// The tests run under Wine, whose drive Z: is the build machine's root.
const fs::path REAL_SET = fs::path("Z:" D88CUT_TEST_DATA) / "real-flux" / "sector_test_360k";
#else
const fs::path REAL_SET = fs::path(D88CUT_TEST_DATA) / "real-flux" / "sector_test_360k";
#endif

// The stream set a real drive read of a disk of 9 sectors of 512 bytes a track, as "real".
void copyRealSet(const fs::path& work) {
    fs::copy(REAL_SET, work / "real");
}

const std::string ANOTHER_DISK =
    "the flux dump is of another disk: its track 2 holds 9 sectors of 512 bytes, where this "
    "disk's hold 8 of 1024\n";

// The sample's SCP whose track 2 holds one sector, R `r` of size code `n`, in place of its own.
Bytes scpWithTrack2Of(std::uint8_t r, std::uint8_t n) {
    SampleFlux flux = cutTracks();
    flux.change = [r, n](int track, int, std::vector<TrackSector>& sectors) {
        if (track == 2) {
            TrackSector only;
            only.c = 1;
            only.r = r;
            only.n = n;
            only.data = fixture::pattern(std::size_t{128} << n, 7);
            sectors = {only};
        }
    };
    return scp(flux);
}

INSTANTIATE_TEST_SUITE_P(
    OtherDisks, ToolTest,
    ::testing::Values(ToolCase{"ScpWhoseTrack2HoldsOnlyR0",
                               [] { return scpWithTrack2Of(0, 3); },
                               {"DISK"},
                               nullptr,
                               [] {
                                   return failed(
                                       "the flux dump is of another disk: its track 2 holds 1 "
                                       "sector of 1024 bytes, where this disk's hold 8 of 1024\n");
                               }},
                      ToolCase{"ScpWhoseTrack2HoldsASectorOfSizeCode6",
                               [] { return scpWithTrack2Of(1, 6); },
                               {"DISK"},
                               nullptr,
                               [] {
                                   return failed(
                                       "the flux dump is of another disk: its track 2 holds 1 "
                                       "sector of 8192 bytes, where this disk's hold 8 of 1024\n");
                               }},
                      ToolCase{"KryoFluxSetOfAnotherDisk",
                               nullptr,
                               {"real"},
                               copyRealSet,
                               [] { return failed(ANOTHER_DISK); }},
                      // Every dump is opened and says what it has to; nothing is cut.
                      ToolCase{"KryoFluxSetOfAnotherDiskAfterTheSample",
                               cleanScp,
                               {"DISK", "real"},
                               copyRealSet,
                               [] { return failed("dump 2 (real): " + ANOTHER_DISK); }}),
    CaseName());

// ---- the file's faults are not the disk's: a read the file cuts short is no read

// Where revolution `r` of entry `track` of an SCP file has its cells, and how many.
struct ScpRevolution {
    std::size_t at;
    std::size_t cells;
};
ScpRevolution scpRevolution(const Bytes& file, int track, int r) {
    const std::size_t header = scpTrack(file, track);
    const std::size_t entry = header + 4 + 12 * static_cast<std::size_t>(r);
    return {header + readLe32(&file[entry + 8]), readLe32(&file[entry + 4])};
}

// A byte well inside R 7's data field, about 76 % of the way round from the index.
std::size_t insideR7(const ScpRevolution& revolution) {
    return revolution.at + 2 * (revolution.cells * 76 / 100);
}

// The reads of the clean SCP fail from inside R 7 of track 12 in revolution `first` to inside it
// in revolution `last`.
ToolCase scpReadsFailing(const char* name, int first, int last,
                         const std::function<Expected()>& expected) {
    ToolCase c = cut(name, cleanScp, expected);
    const std::size_t from = insideR7(scpRevolution(cleanScp(), 12, first));
    const std::size_t to = insideR7(scpRevolution(cleanScp(), 12, last)) + 64;
    c.options.failingRead = "disk.d88:" + std::to_string(from) + ":" + std::to_string(to);
    return c;
}

// EFFECT, R 7 of track 12, not read at all, for `cause`.
Expected effectNotRead(const std::string& cause) {
    Expected expected = sampleOutput();
    expected.files.erase("EFFECT");
    expected.lines.erase(expected.lines.begin() + 2);
    expected.lines.push_back(fluxLine(80, 0, 0, 0, 1));
    expected.err = "EFFECT: not written: track 12, C 6 H 0 R 7 cannot be read: " + cause + "\n";
    return expected;
}

INSTANTIATE_TEST_SUITE_P(
    FileFaults, ToolTest,
    ::testing::Values(
        // The other two revolutions read it whole: the cut is clean, with no line.
        scpReadsFailing("ScpReadFailingInTheFirstOfThreeRevolutions", 0, 0, cleanCut),
        scpReadsFailing("ScpReadFailingInEveryRevolution", 0, 2,
                        [] {
                            return effectNotRead("the file cannot be read: Input/output error");
                        }),
        // Cut short inside R 7's data in the first of its three revolutions: the stream's blocks
        // past it are not there to be found.
        cutFolder("KryoFluxStreamCutShortInsideASector", "set",
                  streamSet("set",
                            [](std::map<std::string, Bytes>& files) {
                                Bytes& stream = files["track06.0.raw"];
                                stream.resize(stream.size() * 76 / 300);
                            }),
                  [] {
                      return effectNotRead(CANNOT_READ_TRACK + "its stream ends inside a sector");
                  })),
    CaseName());

// A track 2 with no ID at all says nothing of the disk: it is unread, and the cut goes on.
TEST(OtherDisks, AFluxTrack2OfNoIdIsNoOtherDisk) {
    TempDir root;
    fs::create_directory(root.path() / "work");
    SampleFlux flux = cutTracks();
    flux.change = [](int track, int, std::vector<TrackSector>& sectors) {
        if (track == 2) {
            sectors.clear();
        }
    };
    const std::string path = root.file("dump.scp");
    fixture::writeFile(path, scp(flux));
    const ToolRun run = runTool(root.path() / "work", root.path(), {path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("of another disk"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("PROG: not written: track 2, C 1 H 0 R 2 cannot be read: ", 0), 0U)
        << run.err;
    EXPECT_TRUE(fs::exists(root.path() / "work" / "MUS30"));
}

// Each dump decodes the track it reads into room of its own that does not grow with its flux:
// sixteen flux dumps, each its own file, take little more than one.
TEST(ManyFluxDumps, TakeLittleMemory) {
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the memory a process held is told here by POSIX, and without a sanitizer";
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "a sanitizer's shadow memory is not the tool's";
#endif
#endif
    TempDir root;
    fs::create_directory(root.path() / "work");
    std::vector<std::string> args;
    for (int k = 1; k <= 16; ++k) {
        const std::string path = root.file("dump" + std::to_string(k) + ".scp");
        fixture::writeFile(path, cleanScp());
        args.push_back(path);
    }
    // Also where the whole disk of every dump is read and written.
    for (const bool image : {false, true}) {
        std::vector<std::string> withImage = args;
        if (image) {
            withImage.insert(withImage.begin(), {"-o", "disk.d88"});
        }
        const ToolRun run = runTool(root.path() / "work", root.path(), withImage);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(fs::exists(root.path() / "work" / "disk.d88"), image);
        ASSERT_GT(run.maxResidentKiB, 0);
        EXPECT_LT(run.maxResidentKiB, 64 * 1024) << image;
    }
#endif
}

}  // namespace
