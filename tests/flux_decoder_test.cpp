// The MFM decoder on synthesised flux: one flux dump's verdict on a sector from all its reads, why
// a sector is not read, the formats and speeds it decodes, and the conditions of a worn disk and
// a real drive under which it recovers every sector and past which it never gives a wrong one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/flux_support.h"
#include "tests/test_support.h"

namespace {

using namespace fluxtest;
using fixture::FluxConditions;
using fixture::TrackFormat;

// R 1 to 8 of cylinder 1, head 0, with `change` made to R 3.
std::vector<TrackSector> withSector3(const std::function<void(TrackSector&)>& change) {
    std::vector<TrackSector> sectors = eightSectors();
    change(sectors[2]);
    return sectors;
}

// R 3's bytes with byte `at` changed by `by`.
Bytes sector3With(int at, std::uint8_t by) {
    Bytes bytes = sector(3).data;
    bytes[static_cast<std::size_t>(at)] ^= by;
    return bytes;
}

// R 3 as read with its flux gone bad at byte `at`: the CRC is of the bytes written.
TrackSector spoilt(int at, std::uint8_t by) {
    TrackSector s = sector(3);
    s.written = sector3With(at, by);
    return s;
}

constexpr WantedId R3 = {1, 0, 3, 3};

// ---- one dump's verdict on a sector, from every read of it

struct VerdictCase {
    const char* name;
    int revolutions;
    std::function<std::vector<TrackSector>(int revolution)> sectors;
    FluxVerdict verdict;
    int reads;
    int goodReads;
    int takenReads;
    std::function<Bytes()> bytes;
};

class Verdict : public ::testing::TestWithParam<VerdictCase> {};

// R 3 of the case's track, as its verdict, its counts and its bytes say.
void expectR3(MemoryFlux& layout, const VerdictCase& c) {
    layout.setTrack(2, trackFlux(c.sectors, c.revolutions));
    const MemoryFlux::Found found = layout.find(2, R3);
    EXPECT_EQ(found.missing, StopCause::None);
    EXPECT_EQ(found.verdict, c.verdict);
    EXPECT_EQ(found.reads, c.reads);
    EXPECT_EQ(found.goodReads, c.goodReads);
    EXPECT_EQ(found.takenReads, c.takenReads);
    EXPECT_TRUE(found.bytes == c.bytes()) << "the bytes taken are not the expected ones";
}

TEST_P(Verdict, ComesFromEveryReadOfTheSector) {
    const VerdictCase& c = GetParam();
    MemoryFlux layout;
    expectR3(layout, c);
    // The sectors around it are read cleanly every time.
    const MemoryFlux::Found next = layout.find(2, {1, 0, 4, 3});
    EXPECT_EQ(next.verdict, FluxVerdict::Clean);
    EXPECT_TRUE(next.bytes == sector(4).data);
}

INSTANTIATE_TEST_SUITE_P(
    OneDump, Verdict,
    ::testing::Values(
        VerdictCase{"CleanInEveryRevolution", 3, [](int) { return eightSectors(); },
                    FluxVerdict::Clean, 3, 3, 3, [] { return sector(3).data; }},
        VerdictCase{"CleanOnlyInTheThirdRevolution", 3,
                    [](int revolution) {
                        return withSector3([revolution](TrackSector& s) {
                            if (revolution < 2) {
                                s = spoilt(100, 0xFF);
                            }
                        });
                    },
                    FluxVerdict::Clean, 3, 1, 1, [] { return sector(3).data; }},
        VerdictCase{"DeletedDataIsACleanRead", 1,
                    [](int) { return withSector3([](TrackSector& s) { s.deleted = true; }); },
                    FluxVerdict::Clean, 1, 1, 1, [] { return sector(3).data; }},
        // Bad in every revolution, each time at another byte: the majority holds at each.
        VerdictCase{"CleanByMajority", 3,
                    [](int revolution) {
                        return withSector3([revolution](TrackSector& s) {
                            s = spoilt(200 + 37 * revolution, 0x55);
                        });
                    },
                    FluxVerdict::CleanByMajority, 3, 0, 0, [] { return sector(3).data; }},
        // Two reads cannot outvote each other: of a tie the earlier read's byte is taken.
        VerdictCase{"NoMajorityOfTwoReads", 2,
                    [](int revolution) {
                        return withSector3([revolution](TrackSector& s) {
                            s = spoilt(200 + 37 * revolution, 0x55);
                        });
                    },
                    FluxVerdict::Flawed, 2, 0, 0,
                    [] {
                        Bytes bytes = sector3With(200, 0x55);
                        return bytes;
                    }},
        VerdictCase{"FlawedWhereNoValueHasMoreThanHalfTheReads", 3,
                    [](int revolution) {
                        return withSector3([revolution](TrackSector& s) {
                            s = spoilt(500, static_cast<std::uint8_t>(revolution + 1));
                        });
                    },
                    FluxVerdict::Flawed, 3, 0, 0, [] { return sector3With(500, 1); }},
        // Every read alike, and wrong: the majority's CRC fails.
        VerdictCase{"FlawedWhereTheMajorityFailsItsCrc", 3,
                    [](int) { return withSector3([](TrackSector& s) { s = spoilt(7, 0x80); }); },
                    FluxVerdict::Flawed, 3, 0, 0, [] { return sector3With(7, 0x80); }},
        VerdictCase{"FlawedInItsOneRead", 1,
                    [](int) { return withSector3([](TrackSector& s) { s = spoilt(7, 0x80); }); },
                    FluxVerdict::Flawed, 1, 0, 0, [] { return sector3With(7, 0x80); }},
        // Good CRCs, other bytes: the bytes most good reads give.
        VerdictCase{"ConflictTakesWhatMostGoodReadsGive", 3,
                    [](int revolution) {
                        return withSector3([revolution](TrackSector& s) {
                            if (revolution == 1) {
                                s.data[9] ^= 0x10;
                            }
                        });
                    },
                    FluxVerdict::Conflict, 3, 3, 2, [] { return sector(3).data; }},
        VerdictCase{"ConflictOfATieTakesTheEarliestRead", 2,
                    [](int revolution) {
                        return withSector3([revolution](TrackSector& s) {
                            if (revolution == 0) {
                                s.data[9] ^= 0x10;
                            }
                        });
                    },
                    FluxVerdict::Conflict, 2, 2, 1, [] { return sector3With(9, 0x10); }},
        // A bad read beside the good ones changes nothing.
        VerdictCase{"CleanBesideABadRead", 3,
                    [](int revolution) {
                        return withSector3([revolution](TrackSector& s) {
                            if (revolution == 1) {
                                s = spoilt(9, 0x10);
                            }
                        });
                    },
                    FluxVerdict::Clean, 3, 2, 2, [] { return sector(3).data; }},
        // Every time its ID comes in a revolution is a read.
        VerdictCase{"EveryOccurrenceInARevolutionIsARead", 2,
                    [](int) {
                        std::vector<TrackSector> sectors = eightSectors();
                        sectors[5] = sector(3);
                        return sectors;
                    },
                    FluxVerdict::Clean, 4, 4, 4, [] { return sector(3).data; }},
        // A data field within 60 bytes of its ID's CRC belongs to it.
        VerdictCase{"ADataFieldRightAtTheLimitBelongsToItsId", 1,
                    [](int) { return withSector3([](TrackSector& s) { s.gap2 = 48; }); },
                    FluxVerdict::Clean, 1, 1, 1, [] { return sector(3).data; }},
        // The same bytes under another mark, and so another CRC, are the same bytes.
        VerdictCase{"ReadsAlikeButForTheirMarkAreAlike", 3,
                    [](int revolution) {
                        return withSector3(
                            [revolution](TrackSector& s) { s.deleted = revolution == 1; });
                    },
                    FluxVerdict::Clean, 3, 3, 3, [] { return sector(3).data; }},
        // Two copies of R 3 of other bytes, the first written slow, which only a quick clock of
        // a later pass reads: that copy's read is a read of its own, not the other copy's
        // again. R 5's bad CRC calls for that pass; of two, the earlier is taken.
        VerdictCase{"ACopyOnlyALaterPassReadsIsAReadOfItsOwn", 1,
                    [](int) {
                        std::vector<TrackSector> sectors = eightSectors();
                        sectors[2].data[9] ^= 0x10;
                        sectors[2].slow = true;
                        sectors[4].badDataCrc = true;
                        sectors[6] = sector(3);
                        return sectors;
                    },
                    FluxVerdict::Conflict, 2, 2, 1, [] { return sector3With(9, 0x10); }},
        // Its ID and data mark read, its bytes only by a quick clock of a later pass, which the
        // bad CRC calls for: that pass's good read is the one that counts.
        VerdictCase{"DataOnlyALaterPassReads", 1,
                    [](int) { return withSector3([](TrackSector& s) { s.slowData = true; }); },
                    FluxVerdict::Clean, 1, 1, 1, [] { return sector(3).data; }},
        // A sync inside a data field ends the read there, though the bytes after it would give
        // a good CRC: no field holds one.
        VerdictCase{"ASyncInsideTheDataFieldEndsTheRead", 1,
                    [](int) {
                        return withSector3([](TrackSector& s) {
                            s.syncAt = 500;
                            std::fill_n(s.data.begin() + 500, 3, std::uint8_t{0xA1});
                        });
                    },
                    FluxVerdict::Flawed, 1, 0, 0,
                    [] {
                        // Up to the sync's last A1, which ends it; nothing past.
                        Bytes bytes = sector(3).data;
                        std::fill_n(bytes.begin() + 500, 2, std::uint8_t{0xA1});
                        std::fill(bytes.begin() + 502, bytes.end(), std::uint8_t{0});
                        return bytes;
                    }},
        // More reads than the room for their bytes: every one counts, alike ones kept once.
        VerdictCase{"EveryReadOfFortyRevolutionsCounts", 40,
                    [](int revolution) {
                        return withSector3([revolution](TrackSector& s) {
                            if (revolution >= 35) {
                                s.data[9] ^= 0x10;
                            }
                        });
                    },
                    FluxVerdict::Conflict, 40, 40, 35, [] { return sector(3).data; }},
        // A byte that half the reads give is no majority: four bad reads, two alike at byte 300.
        VerdictCase{"HalfTheReadsAreNoMajority", 4,
                    [](int revolution) {
                        return withSector3([revolution](TrackSector& s) {
                            s = spoilt(revolution < 2 ? 300 : 400 + revolution, 0x55);
                        });
                    },
                    FluxVerdict::Flawed, 4, 0, 0, [] { return sector3With(300, 0x55); }}),
    CaseName());

// ---- a good read that passes its CRC by chance: one bad read in 65,536 does

// Every sector but R 3 read with a bad CRC in every revolution.
std::vector<TrackSector> badButSector3(int revolution,
                                       const std::function<void(int, TrackSector&)>& change) {
    std::vector<TrackSector> sectors = eightSectors();
    for (TrackSector& s : sectors) {
        if (s.r != 3) {
            s.written = s.data;
            s.written[static_cast<std::size_t>(11 * revolution + 5 * s.r)] ^= 0x21;
        }
    }
    change(revolution, sectors[2]);
    return sectors;
}

class ChanceCrc : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(ChanceCrc, IsToldFromTheDiskByTheOtherReads) {
    MemoryFlux layout;
    expectR3(layout, GetParam());
}

// R 3's bytes with bytes 10 and 20 changed: a read whose flux went bad there, and whose CRC
// passes all the same.
Bytes passingByChance() {
    Bytes bytes = sector3With(10, 0x44);
    bytes[20] ^= 0x81;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    OneDump, ChanceCrc,
    ::testing::Values(
        // The two bad reads agree at bytes 10 and 20, and with their values there the good
        // read's bytes pass the CRC too: the bytes most reads give.
        VerdictCase{"ContradictedByTwoReadsThatAgree", 3,
                    [](int revolution) {
                        return withSector3([revolution](TrackSector& s) {
                            if (revolution == 0) {
                                s.data = passingByChance();
                            } else {
                                s = spoilt(400 + 100 * revolution, 0x08);
                            }
                        });
                    },
                    FluxVerdict::Contradicted, 3, 1, 1, [] { return sector(3).data; }},
        // Two bad reads alike at byte 100, whose value there fails the CRC: the good read holds.
        VerdictCase{"NotContradictedWhereTheOthersValuesFailTheCrc", 3,
                    [](int revolution) {
                        return withSector3([revolution](TrackSector& s) {
                            if (revolution > 0) {
                                s = spoilt(100, 0xFF);
                            }
                        });
                    },
                    FluxVerdict::Clean, 3, 1, 1, [] { return sector(3).data; }},
        // 1 of 15 reads of the track passes, R 3's once, its ID read again with no data field:
        // nothing tells it from chance.
        VerdictCase{"AloneOnATrackWhereFewPass", 2,
                    [](int revolution) {
                        return badButSector3(revolution, [](int turn, TrackSector& s) {
                            s.noDataField = turn == 1;
                        });
                    },
                    FluxVerdict::TooFewToTell, 2, 1, 1, [] { return sector(3).data; }},
        // 1 of 8 passes: one read in eight is enough.
        VerdictCase{
            "AloneOnATrackWhereOneInEightPasses", 1,
            [](int revolution) { return badButSector3(revolution, [](int, TrackSector&) {}); },
            FluxVerdict::Clean, 1, 1, 1, [] { return sector(3).data; }},
        // 1 of 24 passes, and of its other two reads neither gives byte 300 as it does.
        VerdictCase{"AloneOnATrackWhereFewPassAndAByteIsItsAlone", 3,
                    [](int revolution) {
                        return badButSector3(revolution, [](int turn, TrackSector& s) {
                            if (turn > 0) {
                                s = spoilt(300, static_cast<std::uint8_t>(0x40 + turn));
                            }
                        });
                    },
                    FluxVerdict::TooFewToTell, 3, 1, 1, [] { return sector(3).data; }},
        // 1 of 24 passes, but every byte of it another read gives alike.
        VerdictCase{"AloneOnATrackWhereFewPassButTested", 3,
                    [](int revolution) {
                        return badButSector3(revolution, [](int turn, TrackSector& s) {
                            if (turn > 0) {
                                s = spoilt(300 + turn, 0x40);
                            }
                        });
                    },
                    FluxVerdict::Clean, 3, 1, 1, [] { return sector(3).data; }}),
    CaseName());

// Reads of other bytes every time, more than the room holds: the good reads of R 3 at the end,
// whose bytes there is no room for, are not outvoted by the bad ones before, which were kept.
TEST(Room, GoodReadsWhoseBytesAreNotKeptLeaveTheSectorNotClean) {
    MemoryFlux layout;
    layout.setTrack(
        2, trackFlux(
               [](int revolution) {
                   std::vector<TrackSector> sectors = eightSectors();
                   for (TrackSector& s : sectors) {
                       if (revolution >= 38 && s.r == 3) {
                           s.data[9] ^= 0x10;
                       } else if (revolution < 38 && s.r != 4) {
                           const Bytes data = s.data;
                           s.written = data;
                           s.written[static_cast<std::size_t>(7 * revolution + 3 * s.r)] ^= 0x55;
                       }
                   }
                   return sectors;
               },
               40));
    const MemoryFlux::Found found = layout.find(2, R3);
    EXPECT_EQ(found.verdict, FluxVerdict::Conflict);
    EXPECT_EQ(found.reads, 40);
    EXPECT_EQ(found.goodReads, 2);
    EXPECT_EQ(found.takenReads, 0);
    const MemoryFlux::Found r4 = layout.find(2, {1, 0, 4, 3});
    EXPECT_EQ(r4.verdict, FluxVerdict::Clean);
    EXPECT_EQ(r4.reads, 40);
}

// A long stretch of noise, transitions 1 to 1.6 cells apart at random, ends 40 bytes before R 3:
// the clock's period, which the noise pulls on, stays within 10 % of the cell, and the clock is
// back on the flux by R 4.
TEST(Clock, StaysNearTheCellThroughALongStretchOfNoise) {
    TrackFlux flux = trackFlux([](int) { return eightSectors(); }, 1);
    const double before = (142 + 2 * 1202 - 40) * 16 * 1000.0;
    const auto next = std::upper_bound(flux.transitions.begin(), flux.transitions.end(), before);
    std::vector<double> noise;
    // mt19937's values, which every platform gives alike, taken to 1 to 1.6 cells.
    std::mt19937 random(7);
    double at = *(next - 1);
    for (double stretch = 0; stretch < 60000;) {
        const double interval = 1.0 + 0.6 * static_cast<double>(random()) / 4294967296.0;
        stretch += interval;
        at += interval * 1000;
        noise.push_back(at);
    }
    const double shift = at - *(next - 1) + 3000;
    for (auto t = next; t != flux.transitions.end(); ++t) {
        *t += shift;
    }
    flux.indexes.back() += shift;
    flux.transitions.insert(next, noise.begin(), noise.end());
    MemoryFlux layout;
    layout.setTrack(2, flux);
    const MemoryFlux::Found r4 = layout.find(2, {1, 0, 4, 3});
    EXPECT_EQ(r4.verdict, FluxVerdict::Clean);
    EXPECT_TRUE(r4.bytes == sector(4).data);
}

// ---- why a sector is not read

struct CauseCase {
    const char* name;
    // The track's sectors; without them there is no flux for the track at all.
    std::function<std::vector<TrackSector>()> sectors;
    WantedId asked;
    StopCause cause;
};

class Cause : public ::testing::TestWithParam<CauseCase> {};

TEST_P(Cause, IsTheFirstThatApplies) {
    const CauseCase& c = GetParam();
    MemoryFlux layout;
    if (c.sectors) {
        layout.setTrack(2, trackFlux([&](int) { return c.sectors(); }, 3));
    }
    const MemoryFlux::Found found = layout.find(2, c.asked);
    EXPECT_EQ(found.missing, c.cause);
    EXPECT_EQ(found.verdict, FluxVerdict::None);
    EXPECT_TRUE(found.bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Unread, Cause,
    ::testing::Values(
        CauseCase{"NoFluxForTheTrack", nullptr, R3, StopCause::NoSuchTrack},
        CauseCase{"NoSyncOnTheTrack", [] { return std::vector<TrackSector>{}; }, R3,
                  StopCause::NoMfm},
        CauseCase{"NoSuchId", eightSectors, {1, 0, 9, 3}, StopCause::NoSuchSector},
        CauseCase{"TheIdOfAnotherSizeCode", eightSectors, {1, 0, 3, 2}, StopCause::NoSuchSector},
        CauseCase{"OnlyABadIdCrc",
                  [] { return withSector3([](TrackSector& s) { s.badIdCrc = true; }); }, R3,
                  StopCause::BadIdCrc},
        CauseCase{"NoDataField",
                  [] { return withSector3([](TrackSector& s) { s.noDataField = true; }); }, R3,
                  StopCause::NoDataField},
        CauseCase{"ADataFieldTooFarAfterItsId",
                  [] { return withSector3([](TrackSector& s) { s.gap2 = 49; }); }, R3,
                  StopCause::NoDataField},
        // A sync whose mark is neither an ID's nor data's ends the ID's claim on what follows.
        CauseCase{"ADataFieldAfterAMarkOfNeitherKind",
                  [] {
                      return withSector3([](TrackSector& s) {
                          s.gap2 = 10;
                          s.strayMark = 0xFD;
                      });
                  },
                  R3, StopCause::NoDataField},
        CauseCase{"ASizeCodeOfMoreThanATrackHolds",
                  [] {
                      return withSector3([](TrackSector& s) {
                          s.n = 8;
                          s.data.resize(128);
                      });
                  },
                  {1, 0, 3, 8},
                  StopCause::SizeCodeTooLarge}),
    CaseName());

// ---- when a track is read again by the passes after the first

struct DoubtCase {
    const char* name;
    std::function<std::vector<TrackSector>(int revolution)> sectors;
    bool inDoubt;
};

class Doubt : public ::testing::TestWithParam<DoubtCase> {};

// A track left in doubt takes every pass; one that is not, the first alone.
TEST_P(Doubt, TakesThePassesAfterTheFirstOnlyWhereATrackIsInDoubt) {
    const DoubtCase& c = GetParam();
    MemoryFlux layout;
    layout.setTrack(2, trackFlux(c.sectors, 3));
    layout.find(2, R3);
    EXPECT_EQ(layout.passesTaken(), c.inDoubt ? MfmDecoder::PASSES : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, Doubt,
    ::testing::Values(
        DoubtCase{"EveryIdReadWithItsData", [](int) { return eightSectors(); }, false},
        // No data field of 32 KiB fits a track: none is looked for.
        DoubtCase{"ASoundIdOfASizeCodeNoTrackHolds",
                  [](int) {
                      return withSector3([](TrackSector& s) {
                          s.n = 8;
                          s.data.resize(128);
                      });
                  },
                  false},
        DoubtCase{"AnIdReadOnlyWithABadCrc",
                  [](int) { return withSector3([](TrackSector& s) { s.badIdCrc = true; }); }, true},
        DoubtCase{"AnIdMissingFromOneRevolution",
                  [](int revolution) {
                      std::vector<TrackSector> sectors = eightSectors();
                      if (revolution == 1) {
                          sectors.erase(sectors.begin() + 2);
                      }
                      return sectors;
                  },
                  true},
        DoubtCase{"ASoundIdWithoutData",
                  [](int) { return withSector3([](TrackSector& s) { s.noDataField = true; }); },
                  true}),
    CaseName());

// The first pass tells cells by a table of intervals, made for each track's cell. A track at
// 250 kbit/s makes it for intervals up to twice as long as one at 500 kbit/s does: past the
// second's end, its cells are no longer the table's to tell. A data field that 1,000 cells of
// little flux put too far after its ID is then none of its ID's, on the track decoded second.
TEST(Passes, TellCellsOfEachTrackByItsOwnCell) {
    TrackFormat slower;
    slower.dataRate = 250000;
    std::vector<TrackSector> two = {sector(1), sector(2)};
    std::vector<TrackSector> sectors = withSector3([](TrackSector& s) { s.gap2 = 75; });
    std::vector<std::uint8_t> cells = fixture::mfmCells(sectors);
    // Each sync is three A1 of 16 cells; the fifth sync is R 3's ID's, whose gap 2 starts past
    // its mark, its four bytes and its CRC.
    const std::uint16_t a1 = 0x4489;
    std::size_t at = 0;
    for (int syncs = 0; syncs < 5; ++at) {
        std::uint16_t word = 0;
        for (std::size_t bit = 0; bit < 16; ++bit) {
            word = static_cast<std::uint16_t>(word << 1 | (cells[at + bit] & 1));
        }
        if (word == a1) {
            syncs += 1;
            at += 47;
        }
    }
    const std::size_t gap2 = at - 1 + 16 * 7;
    for (std::size_t cell = 0; cell < 1000; ++cell) {
        cells[gap2 + 64 + cell] = cell % 100 == 0 ? 1 : 0;
    }
    MemoryFlux layout;
    layout.setTrack(0, trackFlux([&](int) { return two; }, 3, {}, slower));
    layout.setTrack(2, fixture::fluxOf([&](int) { return cells; }, 3, {}));
    EXPECT_EQ(layout.find(0, {1, 0, 2, 3}).verdict, FluxVerdict::Clean);
    EXPECT_EQ(layout.find(2, R3).missing, StopCause::NoDataField);
    EXPECT_EQ(layout.find(2, {1, 0, 4, 3}).verdict, FluxVerdict::Clean);
}

// A data field the flux ends inside is a read with a bad CRC, of as many bytes as were read.
TEST(FluxEnds, InsideADataFieldWhichIsAFlawedRead) {
    const std::vector<std::vector<std::uint32_t>> whole =
        revolutionTicks(trackFlux([](int) { return eightSectors(); }, 1), MemoryFlux::TICK_NS);
    // Into R 3's data, which lies from about 25 to 35 % of the track, its ID before.
    std::vector<std::uint32_t> cut(
        whole[0].begin(),
        whole[0].begin() + static_cast<std::ptrdiff_t>(whole[0].size() * 31 / 100));
    MemoryFlux layout;
    layout.setTrack(2, {cut});
    const MemoryFlux::Found found = layout.find(2, R3);
    ASSERT_EQ(found.missing, StopCause::None);
    EXPECT_EQ(found.verdict, FluxVerdict::Flawed);
    EXPECT_EQ(found.reads, 1);
    ASSERT_EQ(found.bytes.size(), 1024u);
    EXPECT_TRUE(std::equal(found.bytes.begin(), found.bytes.begin() + 100, sector(3).data.begin()));
    EXPECT_EQ(layout.find(2, {1, 0, 2, 3}).verdict, FluxVerdict::Clean);
    EXPECT_EQ(layout.find(2, {1, 0, 4, 3}).missing, StopCause::NoSuchSector);
}

// A read that starts past the index: the revolutions, back to back, hold a sector across each
// index, and every sector is read once a revolution, its read in the revolution its ID starts in.
TEST(Revolutions, BackToBackReadASectorAcrossTheIndex) {
    FluxConditions past;
    past.startPast = 0.43;
    MemoryFlux layout;
    layout.setTrack(2, trackFlux([](int) { return eightSectors(); }, 3, past));
    for (int r = 1; r <= 8; ++r) {
        const MemoryFlux::Found found = layout.find(2, {1, 0, r, 3});
        EXPECT_EQ(found.verdict, FluxVerdict::Clean) << "R " << r;
        EXPECT_TRUE(found.bytes == sector(r).data) << "R " << r;
    }
}

// ---- what it decodes: any size code, any number of sectors, 250 to 500 kbit/s, either speed

struct FormatCase {
    const char* name;
    int sizeCode;
    int count;
    TrackFormat format;
    double readRpm;
};

class Format : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Format, DecodesEverySector) {
    const FormatCase& c = GetParam();
    std::vector<TrackSector> sectors;
    for (int r = 1; r <= c.count; ++r) {
        TrackSector s = sector(r);
        s.n = static_cast<std::uint8_t>(c.sizeCode);
        s.data.resize(static_cast<std::size_t>(128) << c.sizeCode);
        for (std::size_t i = 0; i < s.data.size(); ++i) {
            s.data[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::size_t>(r));
        }
        sectors.push_back(s);
    }
    FluxConditions conditions;
    conditions.readRpm = c.readRpm;
    conditions.jitterNs = 50 * 500000 / c.format.dataRate;
    MemoryFlux layout;
    layout.setTrack(2, trackFlux([&](int) { return sectors; }, 2, conditions, c.format));
    for (const TrackSector& s : sectors) {
        const MemoryFlux::Found found = layout.find(2, {s.c, s.h, s.r, s.n});
        EXPECT_EQ(found.verdict, FluxVerdict::Clean) << "R " << int{s.r};
        EXPECT_EQ(found.reads, 2) << "R " << int{s.r};
        EXPECT_TRUE(found.bytes == s.data) << "R " << int{s.r};
    }
}

constexpr TrackFormat HD = {500000, 360, 116};
constexpr TrackFormat DD = {250000, 300, 80};

INSTANTIATE_TEST_SUITE_P(
    Tracks, Format,
    ::testing::Values(FormatCase{"ThisDisk", 3, 8, HD, 360},
                      FormatCase{"ThisDiskOnA300RpmDrive", 3, 8, HD, 300},
                      FormatCase{"SizeCode0", 0, 26, {500000, 360, 54}, 360},
                      FormatCase{"SizeCode1", 1, 26, {500000, 360, 54}, 360},
                      FormatCase{"SizeCode2At250Kbits", 2, 9, DD, 300},
                      FormatCase{"SizeCode2At250KbitsOnA360RpmDrive", 2, 9, DD, 360},
                      FormatCase{"SizeCode5", 5, 2, HD, 360},
                      FormatCase{"SizeCode6", 6, 1, HD, 360},
                      // No track of a real drive holds 16 KiB; one turning at half speed does.
                      FormatCase{"SizeCode7", 7, 1, {500000, 180, 116}, 180}),
    CaseName());

// ---- the conditions a worn disk and a real drive give, over the sample's tracks the cut reads

struct Condition {
    const char* name;
    FluxConditions conditions;
};

using fixture::Recovered;
using fixture::recoverSample;

FluxConditions jitter(double ns, double readRpm = 360) {
    FluxConditions conditions;
    conditions.jitterNs = ns;
    conditions.readRpm = readRpm;
    return conditions;
}

FluxConditions allAtOnce() {
    FluxConditions conditions = jitter(100, 300);
    conditions.drift = 0.02;
    conditions.weakWindows = true;
    return conditions;
}

FluxConditions drifting(double jitterNs) {
    FluxConditions conditions = jitter(jitterNs);
    conditions.drift = 0.02;
    return conditions;
}

FluxConditions peakShift(double shiftNs, double jitterNs) {
    FluxConditions conditions = jitter(jitterNs);
    conditions.peakShiftNs = shiftNs;
    return conditions;
}

FluxConditions weakWindows() {
    FluxConditions conditions;
    conditions.weakWindows = true;
    return conditions;
}

std::string conditionRowName(const ::testing::TestParamInfo<std::tuple<Condition, unsigned>>& row) {
    return std::string(std::get<0>(row.param).name) + "Seed" +
           std::to_string(std::get<1>(row.param));
}

class Conditions : public ::testing::TestWithParam<std::tuple<Condition, unsigned>> {};

TEST_P(Conditions, EverySectorCutsClean) {
    FluxConditions conditions = std::get<0>(GetParam()).conditions;
    conditions.seed = std::get<1>(GetParam());
    const Recovered recovered = recoverSample(conditions);
    EXPECT_EQ(recovered.sectors, 13 * 8);
    EXPECT_EQ(recovered.clean, recovered.sectors);
    EXPECT_EQ(recovered.wrong, 0);
}

// Jitter clipped at 3 of its deviations moves no transition by half a cell (500 ns at 360 rpm,
// 600 ns at 300 rpm) below 166 ns and 200 ns, and a tick of 25 ns ties one only from 162.5 ns:
// a clock that knew the cell boundaries would read every sector, and so does this decoder. Peak
// shift of P moves a transition by at most P / 3.
INSTANTIATE_TEST_SUITE_P(
    Synthesised, Conditions,
    ::testing::Combine(
        ::testing::Values(Condition{"Jitter120ns", jitter(120)},
                          Condition{"Jitter120nsAt300Rpm", jitter(120, 300)},
                          Condition{"Drift2Percent", drifting(0)},
                          Condition{"WeakWindows", weakWindows()},
                          Condition{"AllAtOnceWithJitter100ns", allAtOnce()},
                          Condition{"Jitter150ns", jitter(150)},
                          Condition{"Jitter160ns", jitter(160)},
                          Condition{"Jitter180nsAt300Rpm", jitter(180, 300)},
                          Condition{"Jitter150nsWithDrift2Percent", drifting(150)},
                          Condition{"PeakShift300nsJitter120ns", peakShift(300, 120)},
                          Condition{"PeakShift400nsJitter100ns", peakShift(400, 100)}),
        ::testing::Range(1u, 21u)),
    conditionRowName);

// At 170 ns some transitions lie past half a cell, and no clock reads every sector. Seed by seed,
// no fewer are cut clean than the decoder of one clock from the start, which this one replaced,
// cut from the same flux.
constexpr int CUT_AT_170NS_BY_ONE_CLOCK[20] = {15, 12, 12, 7,  14, 9,  15, 12, 10, 8,
                                               8,  12, 16, 10, 8,  13, 13, 8,  17, 12};

class AtTheCliff : public ::testing::TestWithParam<unsigned> {};

TEST_P(AtTheCliff, NoFewerSectorsCutCleanThanByOneClock) {
    FluxConditions conditions = jitter(170);
    conditions.seed = GetParam();
    const Recovered recovered = recoverSample(conditions);
    EXPECT_GE(recovered.clean, CUT_AT_170NS_BY_ONE_CLOCK[GetParam() - 1]);
    EXPECT_EQ(recovered.wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Jitter170ns, AtTheCliff, ::testing::Range(1u, 21u),
                         [](const ::testing::TestParamInfo<unsigned>& row) {
                             return "Seed" + std::to_string(row.param);
                         });

// Intervals of 2, 4, 3, 3 and 2 cells of 1000 ns, no jitter: each transition between two moves by
// P x (b - a) / (a + b), later where the interval before it is the shorter.
TEST(PeakShift, MovesEachTransitionByItsNeighbours) {
    const std::vector<std::uint8_t> cells = {0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1};
    FluxConditions conditions;
    conditions.peakShiftNs = 300;
    const fixture::TrackFormat format;  // 500 kbit/s: a cell of 1000 ns
    const fixture::TrackFlux flux =
        fixture::fluxOf([&](int) { return cells; }, 1, conditions, format);
    const std::vector<double> written = {2000, 6000, 9000, 12000, 14000};
    ASSERT_EQ(flux.transitions.size(), written.size());
    const std::vector<double> moved = {2000, 6000 + 300.0 * (3 - 4) / 7, 9000 + 300.0 * (3 - 3) / 6,
                                       12000 + 300.0 * (2 - 3) / 5, 14000};
    for (std::size_t i = 0; i < moved.size(); ++i) {
        EXPECT_NEAR(flux.transitions[i], moved[i], 1e-6) << i;
    }
    // 2 cells then 4: the one between is pushed later, toward the longer.
    const std::vector<std::uint8_t> shortThenLong = {0, 1, 0, 1, 0, 0, 0, 1};
    const fixture::TrackFlux pushed =
        fixture::fluxOf([&](int) { return shortThenLong; }, 1, conditions, format);
    ASSERT_EQ(pushed.transitions.size(), 3U);
    EXPECT_NEAR(pushed.transitions[1], 4000 + 300.0 * (4 - 2) / 6, 1e-6);
}

class PastTheCliff : public ::testing::TestWithParam<std::tuple<Condition, unsigned>> {};

// Where the jitter or the peak shift is too much for some sectors, those are not clean; none is
// cut clean wrong.
TEST_P(PastTheCliff, NoSectorIsCutCleanWithAWrongByte) {
    FluxConditions conditions = std::get<0>(GetParam()).conditions;
    conditions.seed = std::get<1>(GetParam());
    EXPECT_EQ(recoverSample(conditions).wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Synthesised, PastTheCliff,
    ::testing::Combine(
        ::testing::Values(
            Condition{"Jitter130ns", jitter(130)}, Condition{"Jitter140ns", jitter(140)},
            Condition{"Jitter170ns", jitter(170)}, Condition{"Jitter180ns", jitter(180)},
            Condition{"Jitter190ns", jitter(190)}, Condition{"Jitter200ns", jitter(200)},
            Condition{"Jitter200nsAt300Rpm", jitter(200, 300)},
            Condition{"PeakShift500nsJitter120ns", peakShift(500, 120)},
            Condition{"PeakShift600nsJitter100ns", peakShift(600, 100)},
            Condition{"PeakShift600nsJitter120ns", peakShift(600, 120)},
            Condition{"PeakShift400nsJitter150ns", peakShift(400, 150)}),
        ::testing::Range(1u, 21u)),
    conditionRowName);

// The clock of the second pass holds through 150 ns of jitter by itself: a phase that followed
// each transition ten times as much would lose sectors there.
TEST(Passes, TheClockAloneHoldsThrough150nsOfJitter) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        FluxConditions conditions = jitter(150);
        conditions.seed = seed;
        const Recovered recovered = recoverSample(conditions, 3, MfmDecoder::CLOCK_PASS);
        EXPECT_EQ(recovered.clean, recovered.sectors) << "seed " << seed;
        EXPECT_EQ(recovered.wrong, 0) << "seed " << seed;
    }
}

// Whole disks of random bytes, every track: past the cut's 13 tracks lie most chances for a bad
// read to pass its CRC. Seeds 8 and 13 at 170 ns each gave one such sector as clean before the
// other reads were weighed against a good one.
class WholeDisk : public ::testing::TestWithParam<std::tuple<Condition, unsigned>> {};

TEST_P(WholeDisk, HasNoSectorCleanWithAWrongByte) {
    FluxConditions conditions = std::get<0>(GetParam()).conditions;
    const unsigned seed = std::get<1>(GetParam());
    conditions.seed = seed;
    const fixture::RecoveredDisk recovered = fixture::recoverRandomDisk(conditions, seed);
    EXPECT_EQ(recovered.recovered.sectors, 154 * 8);
    for (const fixture::WrongSector& wrong : recovered.wrong) {
        ADD_FAILURE() << "track " << wrong.track << " R " << wrong.r << ": " << wrong.bytesWrong
                      << " bytes wrong, of " << wrong.reads << " reads, " << wrong.goodReads
                      << " good";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Synthesised, WholeDisk,
    ::testing::Combine(
        ::testing::Values(Condition{"Jitter170ns", jitter(170)},
                          Condition{"Jitter180ns", jitter(180)},
                          Condition{"Jitter190ns", jitter(190)},
                          Condition{"Jitter200ns", jitter(200)},
                          Condition{"Jitter200nsAt300Rpm", jitter(200, 300)},
                          Condition{"Jitter210nsAt300Rpm", jitter(210, 300)},
                          Condition{"PeakShift500nsJitter120ns", peakShift(500, 120)},
                          Condition{"PeakShift600nsJitter100ns", peakShift(600, 100)},
                          Condition{"PeakShift600nsJitter120ns", peakShift(600, 120)}),
        ::testing::Values(8u, 13u)),
    conditionRowName);

}  // namespace
