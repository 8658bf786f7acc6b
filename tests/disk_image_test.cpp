// The disk written whole with -o: every container's dump round trip, the worn flux alone and with
// another dump, every state a sector can have, the statuses and order of the dumps' records,
// the check of what was written, the files it must never be, and the map.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures/container_builder.h"
#include "fixtures/sample_flux.h"
#include "image/d88_format.h"
#include "tests/tool_test.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using namespace tooltest;
using fixture::Record;
using fixture::SampleFlux;
using fixture::TrackSector;

// A record as the image holds it, read here byte by byte.
struct ImageRecord {
    std::uint8_t id[4];
    int count;
    std::uint8_t density;
    std::uint8_t deleted;
    std::uint8_t status;
    Bytes data;

    int r() const { return id[2]; }
};

// The tracks of a D88 file of one image, by their entry of its table.
std::map<int, std::vector<ImageRecord>> tracksOf(const Bytes& image) {
    std::map<int, std::vector<ImageRecord>> tracks;
    const auto size = readLe32(image.data() + D88_IMAGE_SIZE_OFFSET);
    EXPECT_EQ(size, image.size());
    for (int t = 0; t < D88_TRACK_COUNT; ++t) {
        std::size_t at = readLe32(image.data() + D88_TRACK_TABLE_OFFSET + 4 * t);
        if (at == 0) {
            continue;
        }
        std::vector<ImageRecord>& records = tracks[t];
        do {
            const std::uint8_t* header = image.data() + at;
            ImageRecord record{};
            std::copy_n(header, 4, record.id);
            record.count = readLe16(header + D88_RECORD_COUNT_OFFSET);
            record.density = header[0x06];
            record.deleted = header[D88_RECORD_DELETED_OFFSET];
            record.status = header[D88_RECORD_STATUS_OFFSET];
            const std::size_t bytes = readLe16(header + D88_RECORD_DATA_SIZE_OFFSET);
            record.data.assign(header + D88_RECORD_HEADER_SIZE,
                               header + D88_RECORD_HEADER_SIZE + bytes);
            at += D88_RECORD_HEADER_SIZE + bytes;
            records.push_back(record);
        } while (records.size() < static_cast<std::size_t>(records.back().count));
    }
    return tracks;
}

Bytes sampleD88() {
    return fixture::sampleDisk().toD88("D88CUT SAMPLE");
}

// The sample as a D88 file whose tracks `change` may change, record by record, and whose header
// `header` may; of `tracks` tracks, those past the sample's of zeros.
Bytes sampleD88With(const std::function<void(int track, std::vector<Record>& records)>& change,
                    int tracks = fixture::SAMPLE_TRACKS,
                    const std::function<void(fixture::ImageBuilder&)>& header = nullptr) {
    const fixture::SectorMap disk = fixture::sampleDisk();
    fixture::ImageBuilder builder;
    builder.name("D88CUT SAMPLE").mediaType(DISK_MEDIA_TYPE);
    if (header) {
        header(builder);
    }
    for (int t = 0; t < tracks; ++t) {
        std::vector<Record> records;
        for (int r = 1; r <= fixture::SAMPLE_SECTORS; ++r) {
            records.push_back(
                fixture::record(static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                                static_cast<std::uint8_t>(r), 3,
                                t < fixture::SAMPLE_TRACKS ? disk.sector(t, r) : Bytes(1024, 0)));
        }
        change(t, records);
        if (!records.empty()) {
            builder.track(t, records);
        }
    }
    return builder.build();
}

// Flux of the tracks the cut reads and of `more`, of the sample disk.
SampleFlux fluxOfTracks(std::vector<int> more = {}) {
    SampleFlux flux;
    flux.tracks = [more](int track) {
        return fixture::isCutTrack(track) ||
               std::find(more.begin(), more.end(), track) != more.end();
    };
    return flux;
}

const Bytes& wornScp() {
    static const Bytes file = [] {
        SampleFlux flux = fluxOfTracks();
        flux.worn = true;
        return fixture::sampleScp(fixture::sampleDisk(), flux);
    }();
    return file;
}

// A dump put beside the working folder, as its path from there.
using Dump = std::function<std::string(const fs::path& root, int k)>;

Dump file(std::function<Bytes()> bytes) {
    return [bytes](const fs::path& root, int k) {
        const std::string name = "dump" + std::to_string(k);
        fixture::writeFile((root / name).string(), bytes());
        return "../" + name;
    };
}

Dump kryofluxSet() {
    return [](const fs::path& root, int k) {
        const std::string name = "set" + std::to_string(k);
        SampleFlux flux;
        fixture::writeSampleKryoFlux((root / name).string(), "track", fixture::sampleDisk(), flux);
        return "../" + name;
    };
}

// A run of the tool on `dumps` with `args` before them ("-o" "disk.d88" unless told), in a
// folder of its own; the image it wrote, if any.
struct ImageRun {
    ToolRun run;
    bool written;
    Bytes image;
    fs::path work;
};

class DiskImageTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(work()); }
    fs::path work() const { return root_.path() / "work"; }

    ImageRun cut(const std::vector<Dump>& dumps,
                 std::vector<std::string> args = {"-C", "out", "-o", "disk.d88"},
                 const RunOptions& options = {}) {
        for (std::size_t k = 0; k < dumps.size(); ++k) {
            args.push_back(dumps[k](root_.path(), static_cast<int>(k + 1)));
        }
        ImageRun result{runTool(work(), root_.path(), args, options), false, {}, work()};
        const fs::path image = work() / "disk.d88";
        result.written = fs::exists(image);
        if (result.written) {
            result.image = fixture::readFile(image.string());
        }
        return result;
    }

    // The HFE file the run before wrote, moved beside a fresh working folder and cut again into
    // a D88.
    ImageRun cutTheHfeAgain() {
        const fs::path again = root_.path() / "again.hfe";
        fixture::writeFile(again.string(), fixture::readFile((work() / "disk.hfe").string()));
        fs::remove_all(work());
        fs::create_directory(work());
        return cut({}, {"-C", "out", "-o", "disk.d88", again.string()});
    }

    TempDir root_;
};

// The line that ends standard output with -o: the disk line, "disk.d88" the image.
std::string diskLine(int tracks, int sectors, int clean, int unverified, int conflict, int flawed,
                     int withoutData) {
    return "disk: " + std::to_string(tracks) + (tracks == 1 ? " track, " : " tracks, ") +
           std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors") +
           " written to disk.d88: " + std::to_string(clean) + " clean, " +
           std::to_string(unverified) + " unverified, " + std::to_string(conflict) +
           " in conflict, " + std::to_string(flawed) + " flawed, " + std::to_string(withoutData) +
           " without data";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        // A Windows program's standard output is in text mode.
        const std::size_t length =
            end > from && text[end - 1] == '\r' ? end - 1 - from : end - from;
        lines.push_back(text.substr(from, length));
    }
    return lines;
}

// The sample's image but for the 17 bytes of its name, which only a D88 dump gives.
Bytes unnamed(Bytes image) {
    std::fill_n(image.begin(), 17, 0);
    return image;
}

struct RoundTrip {
    const char* name;
    Dump dump;
    bool named;       // a D88 dump gives its name
    bool unverified;  // a container that records no status
};

std::ostream& operator<<(std::ostream& os, const RoundTrip& trip) {
    return os << trip.name;
}

class RoundTripTest : public DiskImageTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripTest, GivesTheSampleByteForByte) {
    const RoundTrip& trip = GetParam();
    const ImageRun got = cut({trip.dump});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(got.run.err, "");
    ASSERT_TRUE(got.written);
    EXPECT_EQ(got.image, trip.named ? sampleD88() : unnamed(sampleD88()));
    const std::vector<std::string> lines = linesOf(got.run.out);
    const std::string disk = trip.unverified ? diskLine(154, 1232, 0, 1232, 0, 0, 0)
                                             : diskLine(154, 1232, 1232, 0, 0, 0, 0);
    // After the cut's lines, before the flux line of a flux dump.
    ASSERT_GE(lines.size(), 34U);
    EXPECT_EQ(lines[33], disk);
    EXPECT_EQ(lines[32], "cutting ... MUS30");
    EXPECT_EQ(fs::exists(got.work / "out" / "PROG"), true);
}

const RoundTrip ROUND_TRIPS[] = {
    {"D88", file(sampleD88), true, false},
    {"Headerless", file([] { return fixture::sampleDisk().toHeaderless(); }), false, true},
    {"Fdi", file([] { return fixture::sampleDisk().toFdi(); }), false, true},
    {"Dim", file([] { return fixture::sampleDisk().toDim(fixture::DimLayout::Packed); }), false,
     true},
    {"Nfd", file([] { return fixture::sampleDisk().toNfd(); }), false, false},
    {"Scp", file([] { return fixture::sampleScp(fixture::sampleDisk(), SampleFlux{}); }), false,
     false},
    {"KryoFlux", kryofluxSet(), false, false},
    {"Hfe", file([] { return fixture::sampleHfe(fixture::sampleDisk()); }), false, false},
    {"ImageDisk", file([] { return fixture::sampleDisk().toImd(); }), false, false},
};

INSTANTIATE_TEST_SUITE_P(Containers, RoundTripTest, ::testing::ValuesIn(ROUND_TRIPS),
                         [](const auto& row) { return std::string(row.param.name); });

const ImageRecord& recordOf(const std::map<int, std::vector<ImageRecord>>& tracks, int track,
                            int r) {
    for (const ImageRecord& record : tracks.at(track)) {
        if (record.r() == r) {
            return record;
        }
    }
    throw std::runtime_error("no such record");
}

TEST_F(DiskImageTest, TheWornFluxSampleKeepsItsFlawedReadAndItsIdWithoutData) {
    const ImageRun got = cut({file(wornScp)}, {"-C", "out", "-o", "disk.d88", "--map"});
    ASSERT_TRUE(got.written) << got.run.err;
    EXPECT_EQ(got.run.status, 0);
    const auto tracks = tracksOf(got.image);
    const fixture::SectorMap disk = fixture::sampleDisk();
    ASSERT_EQ(tracks.size(), 13U);
    for (const auto& [t, records] : tracks) {
        ASSERT_EQ(records.size(), 8U) << t;
        for (const ImageRecord& record : records) {
            const bool flawed =
                t == fixture::FLUX_FLAWED.track && record.r() == fixture::FLUX_FLAWED.r;
            const bool noData = t == fixture::FLUX_NO_DATA_FIELD.track &&
                                record.r() == fixture::FLUX_NO_DATA_FIELD.r;
            EXPECT_EQ(record.status, flawed   ? 0xB0
                                     : noData ? 0xF0
                                              : 0x00)
                << t << " " << record.r();
            EXPECT_EQ(record.data.size(), noData ? 0U : 1024U);
            EXPECT_EQ(record.count, 8);
            EXPECT_EQ(record.density, 0);
            EXPECT_EQ(record.deleted, 0);
            if (!flawed && !noData) {
                EXPECT_EQ(record.data, disk.sector(t, record.r())) << t << " " << record.r();
            }
        }
    }
    const std::vector<std::string> lines = linesOf(got.run.out);
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[lines.size() - 2], diskLine(13, 104, 102, 0, 0, 1, 1));
    EXPECT_EQ(lines.back(),
              "flux: 81 sectors: 78 clean, 1 clean by majority, 0 in conflict, "
              "1 flawed, 1 unread");
    // A row a cylinder, 0 to 76, of cylinders alike one row; only the cut's tracks hold sectors.
    const std::vector<std::string> map = {
        "map of the disk: . clean  : unverified  c in conflict  x flawed  - without data",
        "        head 0    head 1",
        "        12345678  12345678",
        "C  0",
        "C  1-2  ........  ........",
        "C  3-5",
        "C  6    ......x.",
        "C  7-12",
        "C 13-15 ........  ........",
        "C 16    ........  ....-...",
        "C 17-76"};
    const std::vector<std::string> shown(lines.end() - 2 - static_cast<long>(map.size()),
                                         lines.end() - 2);
    EXPECT_EQ(shown, map);
}

// Each column is a sector number: the damaged D88's missing R 5 of C 2 and R 1 of C 16 are blanks
// where they would be. Without -o the disk line says what the map shows, and no image is written.
TEST_F(DiskImageTest, AMapPlacesEverySectorByItsNumber) {
    const ImageRun got = cut({file([] { return fixture::wornSample(fixture::Wear::Damaged); })},
                             {"-C", "out", "--map"});
    EXPECT_EQ(got.run.status, 0);
    EXPECT_FALSE(fs::exists(work() / "disk.d88"));
    const std::vector<std::string> lines = linesOf(got.run.out);
    ASSERT_GE(lines.size(), 9U);
    const std::vector<std::string> map(lines.end() - 10, lines.end());
    EXPECT_EQ(map, (std::vector<std::string>{
                       "map of the disk: . clean  : unverified  c in conflict  x flawed  - without "
                       "data",
                       "        head 0    head 1", "        12345678  12345678",
                       "C  0    ........  ........", "C  1    ..x.....  ........",
                       "C  2    .... ...  ........", "C  3-15 ........  ........",
                       "C 16     .......  ........", "C 17-76 ........  ........",
                       "disk: 154 tracks, 1230 sectors: 1229 clean, 0 unverified, 0 in conflict, 1 "
                       "flawed, 0 without data"}));
}

// The damaged D88 lacks two sectors and has one with a CRC error; the worn flux lacks and flaws
// others: together every sector is clean, in R order whichever comes first.
TEST_F(DiskImageTest, TheWornFluxAndTheDamagedD88GiveTheSampleInEitherOrder) {
    const Dump damaged = file([] { return fixture::wornSample(fixture::Wear::Damaged); });
    for (const bool fluxFirst : {false, true}) {
        const ImageRun got =
            fluxFirst ? cut({file(wornScp), damaged}) : cut({damaged, file(wornScp)});
        ASSERT_TRUE(got.written) << got.run.err;
        EXPECT_EQ(got.image, sampleD88()) << fluxFirst;
        const std::vector<std::string> lines = linesOf(got.run.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), diskLine(154, 1232, 1232, 0, 0, 0, 0)),
                  lines.end())
            << got.run.out;
    }
}

// Flux of the cut's tracks and of 40 and 42, with track 40's R 1 flawed, R 2 without its data
// field and R 3 deleted data; a DIM of tracks 41 and 42 only, its track 42 R 1 otherwise.
TEST_F(DiskImageTest, OneImageHoldsEveryState) {
    const Dump flux = file([] {
        SampleFlux synth = fluxOfTracks({40, 42});
        synth.change = [](int track, int revolution, std::vector<TrackSector>& sectors) {
            if (track == 40) {
                sectors[0].badDataCrc = true;
                sectors[1].noDataField = true;
                sectors[2].deleted = true;
                // Good reads not alike: in conflict, its bytes those most reads give.
                if (revolution == 1) {
                    sectors[3].data[9] ^= 0x10;
                }
            }
        };
        return fixture::sampleScp(fixture::sampleDisk(), synth);
    });
    const Dump dim = file([] {
        fixture::SectorMap disk = fixture::sampleDisk();
        disk.sector(42, 1)[100] ^= 0xFF;
        return disk.toDim(fixture::DimLayout::Packed, [](int t) { return t == 41 || t == 42; });
    });
    const ImageRun got = cut({flux, dim}, {"-C", "out", "-o", "disk.d88", "--map"});
    ASSERT_TRUE(got.written) << got.run.err;
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    const auto tracks = tracksOf(got.image);
    const fixture::SectorMap disk = fixture::sampleDisk();
    EXPECT_EQ(tracks.size(), 16U);
    EXPECT_EQ(recordOf(tracks, 40, 1).status, 0xB0);
    EXPECT_EQ(recordOf(tracks, 40, 1).data.size(), 1024U);
    EXPECT_EQ(recordOf(tracks, 40, 2).status, 0xF0);
    EXPECT_EQ(recordOf(tracks, 40, 2).data.size(), 0U);
    EXPECT_EQ(recordOf(tracks, 40, 3).status, 0x10);
    EXPECT_EQ(recordOf(tracks, 40, 3).deleted, 0x10);
    EXPECT_EQ(recordOf(tracks, 40, 3).data, disk.sector(40, 3));
    EXPECT_EQ(recordOf(tracks, 40, 4).status, 0x00);
    EXPECT_EQ(recordOf(tracks, 40, 4).data, disk.sector(40, 4));
    EXPECT_EQ(recordOf(tracks, 41, 1).status, 0x00);
    EXPECT_EQ(recordOf(tracks, 41, 8).data, disk.sector(41, 8));
    // The flux's clean read outweighs the DIM's, which has no status.
    EXPECT_EQ(recordOf(tracks, 42, 1).status, 0x00);
    EXPECT_EQ(recordOf(tracks, 42, 1).data, disk.sector(42, 1));
    const std::vector<std::string> lines = linesOf(got.run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), diskLine(16, 128, 116, 8, 2, 1, 1)),
              lines.end())
        << got.run.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C 20    x-.c....  ::::::::"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C 21    c......."), lines.end());
#if !defined(_WIN32)
    // Each state in its colour: flawed and without data red, in conflict and unverified yellow;
    // a Windows console is coloured by its own calls, which a file has none of.
    const ImageRun coloured =
        cut({flux, dim}, {"-C", "out2", "-o", "disk2.d88", "--map", "--color=always"});
    EXPECT_NE(coloured.run.out.find("C 20    \x1b[31mx-\x1b[0m\x1b[32m.\x1b[0m\x1b[33mc\x1b[0m"
                                    "\x1b[32m....\x1b[0m  \x1b[33m::::::::\x1b[0m\n"),
              std::string::npos)
        << coloured.run.out;
#endif
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C 22-76"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C 17-19"), lines.end());
}

// A D88 dump's statuses and deleted marks are the image's.
TEST_F(DiskImageTest, KeepsAD88DumpsOwnStatuses) {
    const Bytes marked = sampleD88With([](int track, std::vector<Record>& records) {
        if (track == 50) {
            records[0].status = 0xA0;
            records[1].status = 0xE0;
            records[2].deleted = 0x10;
            records[2].status = 0x10;
            records[3].deleted = 0x10;
            records[3].status = 0xB0;
            // Deleted data by its status alone: the flag is added.
            records[4].status = 0x10;
        }
    });
    const ImageRun got = cut({file([marked] { return marked; })});
    ASSERT_TRUE(got.written) << got.run.err;
    Bytes flagged = marked;
    const std::size_t r5 = readLe32(marked.data() + D88_TRACK_TABLE_OFFSET + 4 * 50) +
                           4 * (D88_RECORD_HEADER_SIZE + 1024);
    ASSERT_EQ(flagged[r5 + 2], 5);
    flagged[r5 + D88_RECORD_DELETED_OFFSET] = 0x10;
    EXPECT_EQ(got.image, flagged);
    const std::vector<std::string> lines = linesOf(got.run.out);
    EXPECT_EQ(lines.back(), diskLine(154, 1232, 1229, 0, 0, 3, 0));
}

// A cylinder past 76 that only head 0 holds has its row; a cylinder only head 1 holds keeps head
// 0's blanks before it. A track of 1024 sectors is a track; one of 1025 is no track's.
TEST_F(DiskImageTest, TheMapHasARowForEveryCylinderAndAColumnForEveryHead) {
    const auto withTracks = [](int sectorsOf100) {
        const Bytes image = sampleD88With(
            [sectorsOf100](int t, std::vector<Record>& records) {
                if (t == 40) {
                    records.clear();
                }
                for (int s = 0; t == 100 && s < sectorsOf100 - 8; ++s) {
                    records.push_back(fixture::record(50, 0, static_cast<std::uint8_t>(9 + s % 240),
                                                      static_cast<std::uint8_t>(1 + s / 240),
                                                      Bytes(std::size_t{256} << (s / 240), 0)));
                }
            },
            fixture::SAMPLE_TRACKS + 1);
        return [image] { return image; };
    };
    ImageRun got = cut({file(withTracks(8))}, {"-C", "out", "-o", "disk.d88", "--map"});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    std::vector<std::string> lines = linesOf(got.run.out);
    ASSERT_GE(lines.size(), 5U);
    const std::vector<std::string> rows(lines.end() - 5, lines.end() - 1);
    EXPECT_EQ(rows,
              (std::vector<std::string>{"C  0-19 ........  ........", "C 20              ........",
                                        "C 21-76 ........  ........", "C 77    ........"}));
    // Track 40 is absent, track 154 there.
    EXPECT_EQ(lines.back(), diskLine(154, 1232, 1232, 0, 0, 0, 0));
    got = cut({file(withTracks(1024))});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(tracksOf(got.image).at(100).size(), 1024U);
    got = cut({file(withTracks(1025))});
    EXPECT_EQ(got.run.status, 1);
    EXPECT_EQ(
        linesOf(got.run.err),
        std::vector<std::string>{"cannot write disk.d88: a track lists more than 1024 sectors"});
}

// A cut that writes no file leaves no folder it made, though the image is written: the image is
// none of the cut's files.
TEST_F(DiskImageTest, AFolderOfACutThatWroteNothingIsRemoved) {
    const ImageRun got = cut({file([] {
                                 return fixture::ImageBuilder()
                                     .track(0, {fixture::record(0, 0, 1, 1, Bytes(256, 1))})
                                     .build();
                             })},
                             {"-C", "out/sub", "-o", "disk.d88"});
    EXPECT_EQ(got.run.status, 1);
    EXPECT_TRUE(got.written) << got.run.err;
    EXPECT_FALSE(fs::exists(work() / "out"));
}

// EFFECT's sector recorded twice, without an error: a copy of other bytes puts it in conflict,
// the first's bytes taken; a copy alike, or one with an error, does not. The image holds the ID
// once, with the first's bytes. And so of an NFD dump's slots.
TEST_F(DiskImageTest, AnIdRecordedTwiceWithOtherBytesIsInConflict) {
    const fixture::SectorMap disk = fixture::sampleDisk();
    const std::string line =
        "EFFECT: bytes 0 to 1023 come from track 12, C 6 H 0 R 7, which the dump records 2 times "
        "without an error but not alike: these are the bytes of the first";
    const auto withCopy = [&disk](bool other, std::uint8_t status) {
        const Bytes image = sampleD88With([&](int t, std::vector<Record>& records) {
            if (t == 12) {
                Bytes bytes = disk.sector(12, 7);
                bytes[9] ^= other ? 0x10 : 0;
                records.push_back(fixture::record(6, 0, 7, 3, bytes));
                records.back().status = status;
            }
        });
        return [image] { return image; };
    };
    const auto withSlot = [&disk] {
        Bytes bytes = disk.sector(12, 7);
        bytes[9] ^= 0x10;
        const Bytes image = disk.toNfd(nullptr, {{12, fixture::nfdSlot(6, 0, 7, 3, bytes)}});
        return [image] { return image; };
    };
    struct Row {
        const char* name;
        std::function<Bytes()> dump;
        bool conflict;
    };
    const Row rows[] = {{"D88, other bytes", withCopy(true, 0x00), true},
                        {"D88, alike", withCopy(false, 0x00), false},
                        {"D88, a copy with an error", withCopy(true, 0xB0), false},
                        {"NFD, other bytes", withSlot(), true}};
    for (const Row& row : rows) {
        const ImageRun got = cut({file(row.dump)}, {"-C", "out", "-o", "disk.d88", "--map"});
        EXPECT_EQ(got.run.status, 0) << row.name;
        EXPECT_EQ(linesOf(got.run.err),
                  row.conflict ? std::vector<std::string>{line} : std::vector<std::string>{})
            << row.name;
        EXPECT_TRUE(fixture::readFile((work() / "out" / "EFFECT").string()) == disk.sector(12, 7))
            << row.name;
        ASSERT_TRUE(got.written) << row.name;
        const auto tracks = tracksOf(got.image);
        ASSERT_EQ(tracks.at(12).size(), 8U) << row.name;
        EXPECT_EQ(recordOf(tracks, 12, 7).status, 0x00) << row.name;
        EXPECT_EQ(recordOf(tracks, 12, 7).data, disk.sector(12, 7)) << row.name;
        const std::vector<std::string> lines = linesOf(got.run.out);
        EXPECT_NE(
            std::find(lines.begin(), lines.end(),
                      row.conflict ? "C  6    ......c.  ........" : "C  0-76 ........  ........"),
            lines.end())
            << row.name;
        fs::remove_all(work() / "out");
    }
}

// What a D88 dump's records and header say of themselves: an FM record stays FM, a record of no
// data field that carries bytes is written without them, as the map draws it; a 2D disk's media
// type and the write-protect flag are the first D88 dump's, though a DIM of track 41 comes first.
TEST_F(DiskImageTest, KeepsWhatAD88DumpsRecordsSayOfThemselves) {
    const fixture::SectorMap disk = fixture::sampleDisk();
    const Bytes dump = sampleD88With(
        [](int t, std::vector<Record>& records) {
            if (t == 50) {
                records[0].density = 0x40;
                records[1].status = 0xF0;
            }
        },
        fixture::SAMPLE_TRACKS,
        [](fixture::ImageBuilder& builder) { builder.mediaType(0x00).writeProtect(0x10); });
    const ImageRun got = cut({file([] {
                                  return fixture::sampleDisk().toDim(fixture::DimLayout::Packed,
                                                                     [](int t) { return t == 41; });
                              }),
                              file([dump] { return dump; })},
                             {"-C", "out", "-o", "disk.d88", "--map"});
    ASSERT_TRUE(got.written) << got.run.err;
    EXPECT_EQ(got.image[0x1A], 0x10);
    EXPECT_EQ(got.image[0x1B], 0x00);
    const auto tracks = tracksOf(got.image);
    EXPECT_EQ(recordOf(tracks, 50, 1).density, 0x40);
    EXPECT_EQ(recordOf(tracks, 50, 1).data, disk.sector(50, 1));
    EXPECT_EQ(recordOf(tracks, 50, 2).status, 0xF0);
    EXPECT_EQ(recordOf(tracks, 50, 2).data.size(), 0U);
    EXPECT_EQ(recordOf(tracks, 50, 3).density, 0x00);
    const std::vector<std::string> lines = linesOf(got.run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C 25    .-......  ........"), lines.end())
        << got.run.out;
}

// Dump 1 lists R 10 after R 8 of track 60, dump 2 R 9 after R 4: as many each, so the first's
// order holds and R 9 goes after R 4. Dump 1 lacks tracks 100 and 153, which dump 2 gives.
// Records that fill the image's 4 MiB of room to the last 256 bytes, and one more of 256 bytes:
// its data would fit, its header and it do not.
TEST_F(DiskImageTest, AnImageLargerThanItsRoomByAHeaderIsRefused) {
    fixture::ImageBuilder builder;
    for (int t = 0; t < 127; ++t) {
        builder.track(
            t, {fixture::record(static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                                1, 7, Bytes(16384, 1)),
                fixture::record(static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                                2, 7, Bytes(16384, 2))});
    }
    // 688 + 254 x 16400 bytes so far; 28016 left, of which these take all but 256.
    std::vector<Record> last;
    for (const int n : {2, 2, 4, 5, 5, 6, 6, 1}) {
        last.push_back(fixture::record(63, 1, static_cast<std::uint8_t>(last.size() + 1),
                                       static_cast<std::uint8_t>(n),
                                       Bytes(std::size_t{128} << n, 3)));
    }
    builder.track(127, last);
    const Bytes dump = builder.build();
    const ImageRun got = cut({file([dump] { return dump; })});
    EXPECT_EQ(got.run.status, 1);
    EXPECT_FALSE(got.written);
    const std::vector<std::string> lines = linesOf(got.run.err);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "cannot write disk.d88: its image would be larger than 4 MiB"),
              lines.end())
        << got.run.err;
}

// Flux of no sector at all, an unformatted disk's: the image of no track is written, and reads
// back as the image it is.
TEST_F(DiskImageTest, AnImageOfNoTrackReadsBack) {
    const ImageRun got = cut({file([] {
        SampleFlux flux = fluxOfTracks();
        flux.change = [](int, int, std::vector<TrackSector>& sectors) { sectors.clear(); };
        return fixture::sampleScp(fixture::sampleDisk(), flux);
    })});
    EXPECT_EQ(got.run.status, 1);
    ASSERT_TRUE(got.written) << got.run.err;
    EXPECT_EQ(got.image.size(), static_cast<std::size_t>(D88_HEADER_SIZE));
    EXPECT_EQ(got.run.err.find("does not read back"), std::string::npos) << got.run.err;
    const std::vector<std::string> lines = linesOf(got.run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), diskLine(0, 0, 0, 0, 0, 0, 0)), lines.end())
        << got.run.out;
}

// Of dumps that list as many IDs, one that records its order is taken before one that implies it,
// and of two that record it, the first: the D88 lists track 60 backwards.
TEST_F(DiskImageTest, TheOrderOfADumpThatRecordsItIsTaken) {
    const Dump backwards = file([] {
        return sampleD88With([](int track, std::vector<Record>& records) {
            if (track == 60) {
                std::reverse(records.begin(), records.end());
            }
        });
    });
    const Dump headerless = file([] { return fixture::sampleDisk().toHeaderless(); });
    for (const bool d88First : {false, true}) {
        const ImageRun got =
            d88First ? cut({backwards, file(sampleD88)}) : cut({headerless, backwards});
        ASSERT_TRUE(got.written) << got.run.err;
        const auto tracks = tracksOf(got.image);
        std::vector<int> order;
        for (const ImageRecord& record : tracks.at(60)) {
            order.push_back(record.r());
        }
        EXPECT_EQ(order, (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1})) << d88First;
    }
}

TEST_F(DiskImageTest, TracksAndIdsOnlyOneDumpGivesAreKeptInTheirPlace) {
    const Dump first = file([] {
        return sampleD88With([](int track, std::vector<Record>& records) {
            if (track == 60) {
                records.push_back(fixture::record(30, 0, 10, 3, fixture::pattern(1024, 10)));
            } else if (track == 100 || track == 153) {
                records.clear();
            }
        });
    });
    const Dump second = file([] {
        return sampleD88With([](int track, std::vector<Record>& records) {
            if (track == 60) {
                records.insert(records.begin() + 4,
                               fixture::record(30, 0, 9, 3, fixture::pattern(1024, 9)));
            }
        });
    });
    const ImageRun got = cut({first, second}, {"-C", "out", "-o", "disk.d88", "--map"});
    ASSERT_TRUE(got.written) << got.run.err;
    const auto tracks = tracksOf(got.image);
    std::vector<int> order;
    for (const ImageRecord& record : tracks.at(60)) {
        order.push_back(record.r());
        EXPECT_EQ(record.count, 10);
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 9, 5, 6, 7, 8, 10}));
    EXPECT_EQ(recordOf(tracks, 60, 9).data, fixture::pattern(1024, 9));
    EXPECT_EQ(recordOf(tracks, 60, 10).data, fixture::pattern(1024, 10));
    EXPECT_EQ(tracks.size(), 154U);
    EXPECT_EQ(recordOf(tracks, 100, 1).data, fixture::sampleDisk().sector(100, 1));
    EXPECT_EQ(recordOf(tracks, 153, 8).data, fixture::sampleDisk().sector(153, 8));
    // Head 0's column is as wide as its longest track.
    const std::vector<std::string> lines = linesOf(got.run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "        head 0      head 1"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "        12345678    12345678"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C 30    ..........  ........"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C  0-29 ........    ........"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C 31-76 ........    ........"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), diskLine(154, 1234, 1234, 0, 0, 0, 0)),
              lines.end())
        << got.run.out;
}

#if defined(D88CUT_FAILING_IO_SHIM)

// A byte written otherwise than it was meant, 5000 of the file: track 0's R 5. The old image
// stays, or, written in place, none is left, and the line says the old one is lost.
TEST_F(DiskImageTest, AnImageThatDoesNotReadBackIsNotKept) {
    for (const bool inPlace : {false, true}) {
        fixture::writeFile((work() / "disk.d88").string(), Bytes{'o', 'l', 'd'});
        RunOptions options;
        options.changedWrite = inPlace ? "disk.d88:5000" : ".disk.d88.d88cut:5000";
        options.renameRefused = inPlace;
        const ImageRun got = cut({file(sampleD88)}, {"-C", "out", "-o", "disk.d88"}, options);
        EXPECT_EQ(got.run.status, 1);
        EXPECT_EQ(
            linesOf(got.run.err),
            std::vector<std::string>{
                std::string("cannot write disk.d88: it does not read back as written: "
                            "track 0, C 0 H 0 R 5") +
                (inPlace ? "; it was written in place, so the file that was there is lost" : "")});
        EXPECT_EQ(got.written, !inPlace);
        if (!inPlace) {
            EXPECT_EQ(got.image, (Bytes{'o', 'l', 'd'}));
        }
        EXPECT_FALSE(fs::exists(work() / ".disk.d88.d88cut"));
        EXPECT_TRUE(fs::exists(work() / "out" / "MUS30"));
        const std::vector<std::string> lines = linesOf(got.run.out);
        EXPECT_EQ(lines.back(), "cutting ... MUS30");
        fs::remove_all(work() / "out");
    }
}

// Every field is read back: the lowest bit of track 0's first record's density, deleted flag
// and status, and of the media type, each changed as it is written.
TEST_F(DiskImageTest, EveryFieldOfTheImageIsReadBack) {
    const std::pair<int, const char*> changes[] = {
        {D88_HEADER_SIZE + 6, ": track 0, C 0 H 0 R 1"},
        {D88_HEADER_SIZE + D88_RECORD_DELETED_OFFSET, ": track 0, C 0 H 0 R 1"},
        {D88_HEADER_SIZE + D88_RECORD_STATUS_OFFSET, ": track 0, C 0 H 0 R 1"},
        {D88_MEDIA_TYPE_OFFSET, ""},
    };
    for (const auto& [at, where] : changes) {
        RunOptions options;
        options.changedWrite = ".disk.d88.d88cut:" + std::to_string(at);
        const ImageRun got = cut({file(sampleD88)}, {"-C", "out", "-o", "disk.d88"}, options);
        EXPECT_EQ(got.run.status, 1) << at;
        EXPECT_EQ(
            linesOf(got.run.err),
            std::vector<std::string>{
                std::string("cannot write disk.d88: it does not read back as written") + where})
            << at;
        EXPECT_FALSE(got.written) << at;
        fs::remove_all(work() / "out");
    }
}

#endif

TEST_F(DiskImageTest, AnImageThatIsTheDumpIsNotWritten) {
    const Bytes sample = sampleD88();
    fixture::writeFile((work() / "disk.d88").string(), sample);
    const ImageRun got = cut({}, {"-C", "out", "-o", "disk.d88", "disk.d88"});
    EXPECT_EQ(got.run.status, 1);
    EXPECT_EQ(linesOf(got.run.err),
              std::vector<std::string>{"cannot write disk.d88: it is the disk image being cut"});
    EXPECT_EQ(got.image, sample);
    EXPECT_TRUE(fs::exists(work() / "out" / "MUS30"));
    EXPECT_EQ(linesOf(got.run.out).back(), "cutting ... MUS30");
}

// The cut's lines, the disk line, of the clean sample.
std::vector<std::string> sampleLines(const std::string& diskLine) {
    std::vector<std::string> lines = {"cutting ... PROG", "cutting ... DATA", "cutting ... EFFECT"};
    for (int i = 1; i <= 30; ++i) {
        lines.push_back(std::string("cutting ... MUS") + (i < 10 ? "0" : "") + std::to_string(i));
    }
    lines.push_back(diskLine);
    return lines;
}

// "-", and the file standard output is open on by any name: it holds the image alone, and every
// line goes to standard error.
TEST_F(DiskImageTest, StandardOutputTakesTheImageAlone) {
    std::vector<std::string> files = {"-", "../stdout.txt"};
#if !defined(_WIN32)
    files.push_back("/dev/stdout");
#endif
    for (const std::string& output : files) {
        const ImageRun got = cut({file(sampleD88)}, {"-C", "out", "-o", output});
        EXPECT_EQ(got.run.status, 0) << output;
        EXPECT_TRUE(Bytes(got.run.out.begin(), got.run.out.end()) == sampleD88()) << output;
        EXPECT_EQ(linesOf(got.run.err),
                  sampleLines("disk: 154 tracks, 1232 sectors written to standard output: 1232 "
                              "clean, 0 unverified, 0 in conflict, 0 flawed, 0 without data"))
            << output;
        EXPECT_TRUE(fs::exists(work() / "out" / "MUS30")) << output;
        EXPECT_FALSE(fs::exists(work() / "-")) << output;
        fs::remove_all(work() / "out");
    }
}

// -o's value is the next argument, whatever it says, and --out is --output.
TEST_F(DiskImageTest, OutputTakesTheNextArgumentAsItsFile) {
    ImageRun got = cut({file(sampleD88)}, {"-C", "out", "-o", "--help.d88"});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_TRUE(fs::exists(work() / "--help.d88"));
    got = cut({file(sampleD88)}, {"-C", "out", "-o", "--help"});
    EXPECT_EQ(got.run.status, 1);
    EXPECT_EQ(
        linesOf(got.run.err),
        linesOf(usage("-o --help names no image kind d88cut writes: .d88, .hdm, .fdi, .imd or .hfe")
                    .err));
    got = cut({file(sampleD88)}, {"-C", "out2", "--out", "disk.d88"});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_TRUE(got.image == sampleD88());
}

// The folder -C names is there before FILE, which lies in it, is written.
TEST_F(DiskImageTest, AnImageInTheFolderOfTheCutIsWrittenOnTheFirstRun) {
    const ImageRun got = cut({file(sampleD88)}, {"-C", "out", "-o", "out/disk.d88"});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(got.run.err, "");
    ASSERT_TRUE(fs::exists(work() / "out" / "disk.d88"));
    EXPECT_TRUE(fixture::readFile((work() / "out" / "disk.d88").string()) == sampleD88());
    EXPECT_EQ(linesOf(got.run.out),
              sampleLines("disk: 154 tracks, 1232 sectors written to out/disk.d88: 1232 clean, 0 "
                          "unverified, 0 in conflict, 0 flawed, 0 without data"));
}

// Names like the cut's that are none of its files, another folder, another number, are not
// refused as the cut's: they name no container, as no name without an extension does.
TEST_F(DiskImageTest, ANameLikeACutFilesElsewhereIsOfNoKind) {
    const std::vector<std::vector<std::string>> lines = {
        {"-C", "out", "-o", "PROG"},
        {"-o", "MUS00"},
        {"-o", "MUS31"},
        {"-C", "out", "-o", "out/sub/PROG"},
        {"-C", "out", "-o", "{WORK}/out/../PROG"},
    };
    for (std::vector<std::string> args : lines) {
        std::string& output = args.back();
        if (const std::size_t at = output.find("{WORK}"); at != std::string::npos) {
            output.replace(at, 6, work().u8string());
        }
        fs::create_directories(work() / "out" / "sub");
        const ImageRun got = cut({file(sampleD88)}, args);
        EXPECT_EQ(got.run.status, 1) << output;
        EXPECT_EQ(
            linesOf(got.run.err),
            linesOf(usage("-o " + output +
                          " names no image kind d88cut writes: .d88, .hdm, .fdi, .imd or .hfe")
                        .err))
            << output;
        fs::remove_all(work());
        fs::create_directory(work());
    }
}

#if !defined(_WIN32)

// Standard output closed: /dev/stdout leads nowhere, and is the system's, never replaced.
TEST_F(DiskImageTest, TheSystemsNameOfAClosedStandardOutputIsNoFile) {
    RunOptions options;
    options.stdoutTo = Stdout::Closed;
    const ImageRun got = cut({file(sampleD88)}, {"-C", "out", "-o", "/dev/stdout"}, options);
    EXPECT_EQ(got.run.status, 1);
    EXPECT_EQ(linesOf(got.run.err),
              linesOf(usage("-o /dev/stdout names no regular file; -o - writes the image to "
                            "standard output")
                          .err));
    EXPECT_FALSE(fs::exists(work() / "out"));
}

// A link to a file: the file takes the image, and the link stays. A link that leads nowhere is
// replaced.
TEST_F(DiskImageTest, ALinkToAFileLeavesTheLinkAndReplacesItsFile) {
    fs::create_directory(work() / "keep");
    fixture::writeFile((work() / "keep" / "real.d88").string(), Bytes{'o', 'l', 'd'});
    fs::create_symlink("keep/real.d88", work() / "disk.d88");
    ImageRun got = cut({file(sampleD88)});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_TRUE(fs::is_symlink(work() / "disk.d88"));
    EXPECT_TRUE(fixture::readFile((work() / "keep" / "real.d88").string()) == sampleD88());
    EXPECT_FALSE(fs::exists(work() / "keep" / ".real.d88.d88cut"));
    fs::remove(work() / "disk.d88");
    fs::create_symlink("nowhere.d88", work() / "disk.d88");
    got = cut({file(sampleD88)});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_FALSE(fs::is_symlink(work() / "disk.d88"));
    EXPECT_TRUE(got.image == sampleD88());
    EXPECT_FALSE(fs::exists(work() / "nowhere.d88"));
}

#endif

// ---- the container FILE's extension names

struct KindCase {
    const char* name;
    std::vector<std::string> files;
    std::function<Bytes()> bytes;
    const char* as;  // in the disk line, after FILE
};

class WrittenAs : public DiskImageTest, public ::testing::WithParamInterface<KindCase> {};

// Every extension of a kind, in any case, gives that container of the sample, which reads back.
TEST_P(WrittenAs, TheContainerItsExtensionNames) {
    const KindCase& c = GetParam();
    for (const std::string& name : c.files) {
        const ImageRun got = cut({file(sampleD88)}, {"-C", "out", "-o", name});
        EXPECT_EQ(got.run.status, 0) << name << ": " << got.run.err;
        EXPECT_EQ(got.run.err, "") << name;
        ASSERT_TRUE(fs::exists(work() / name)) << name;
        EXPECT_TRUE(fixture::readFile((work() / name).string()) == c.bytes()) << name;
        EXPECT_EQ(linesOf(got.run.out).back(),
                  "disk: 154 tracks, 1232 sectors written to " + name + c.as +
                      ": 1232 clean, 0 unverified, 0 in conflict, 0 flawed, 0 without data")
            << name;
        fs::remove_all(work());
        fs::create_directory(work());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WrittenAs,
    ::testing::Values(KindCase{"D88", {"a.d88", "a.D77", "a.d68", "a.D98", "a.88d"}, sampleD88, ""},
                      KindCase{"Headerless",
                               {"a.hdm", "a.IMG", "a.ima", "a.xdf", "a.2HD", "a.dup", "a.Tfd",
                                "a.b.hdm"},
                               [] { return fixture::sampleDisk().toHeaderless(); },
                               " as a headerless image"},
                      KindCase{"Fdi",
                               {"a.fdi", "A.FDI"},
                               [] { return fixture::sampleDisk().toFdi(); },
                               " as an FDI image"}),
    [](const auto& row) { return std::string(row.param.name); });

// A dump whose file last changed at 2001-02-03 04:05:06 UTC, as an ImageDisk header says it.
Dump changedAt2001(std::function<Bytes()> bytes) {
    return [bytes](const fs::path& root, int k) {
        const std::string name = file(bytes)(root, k);
        const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(981173106)) +
                        std::chrono::milliseconds(500);
        const auto since = at - std::chrono::system_clock::now();
        fs::last_write_time(root / name.substr(3),
                            fs::file_time_type::clock::now() +
                                std::chrono::duration_cast<fs::file_time_type::duration>(since));
        return name;
    };
}

// The ImageDisk file `imd` with the header of the one dump changedAt2001() gives.
Bytes imdOfDump1(const Bytes& imd) {
    const std::string header = "IMD 1.18: 03/02/2001 04:05:06\r\nd88cut from ../dump1\r\n\x1A";
    Bytes bytes(header.begin(), header.end());
    const auto end = std::find(imd.begin(), imd.end(), 0x1A);
    bytes.insert(bytes.end(), end + 1, imd.end());
    return bytes;
}

// The sample as an ImageDisk file: its header dated as the dump's file, naming the dump; a
// damaged dump's flawed sector has its data error, its missing ones no record.
TEST_F(DiskImageTest, AnImageDiskFileHoldsTheDiskAndNamesItsDump) {
    const std::pair<Bytes, Bytes> dumps[] = {
        {sampleD88(), fixture::sampleDisk().toImd()},
        {fixture::wornSample(fixture::Wear::Damaged),
         fixture::wornSample(fixture::Wear::Damaged, Container::ImageDisk)},
    };
    for (const auto& [dump, imd] : dumps) {
        const Bytes bytes = dump;
        const ImageRun got =
            cut({changedAt2001([bytes] { return bytes; })}, {"-C", "out", "-o", "disk.imd"});
        ASSERT_TRUE(fs::exists(work() / "disk.imd")) << got.run.err;
        EXPECT_TRUE(fixture::readFile((work() / "disk.imd").string()) == imdOfDump1(imd));
        fs::remove_all(work());
        fs::create_directory(work());
    }
    // Standard input has no time of its own.
    RunOptions options;
    const fs::path in = root_.path() / "in.d88";
    fixture::writeFile(in.string(), sampleD88());
    options.stdinFile = in.string();
    const ImageRun got = cut({}, {"-C", "out", "-o", "disk.imd", "-"}, options);
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    const Bytes written = fixture::readFile((work() / "disk.imd").string());
    const std::string start = "IMD 1.18: 01/01/1980 00:00:00\r\nd88cut from standard input\r\n\x1A";
    EXPECT_TRUE(written.size() > start.size() &&
                std::equal(start.begin(), start.end(), written.begin()));
}

// What ImageDisk has no field for: a sector unverified, as every sector of a headerless dump is;
// a track of two sizes, written in its first ID's, the other padded; one of more sectors than a
// track record counts, of which the first 255 are written; one of a size past size code 6.
TEST_F(DiskImageTest, AnImageDiskFileSaysWhatItCannotHold) {
    ImageRun got = cut({file([] { return fixture::sampleDisk().toHeaderless(); })},
                       {"-C", "out", "-o", "disk.imd"});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(linesOf(got.run.err),
              std::vector<std::string>{
                  "disk.imd holds no conflict: 1232 unverified are written as normal records"});
    fs::remove_all(work());
    fs::create_directory(work());
    const Bytes dump = sampleD88With([](int t, std::vector<Record>& records) {
        if (t == 43) {
            records.push_back(fixture::record(21, 1, 9, 2, Bytes(512, 9)));
        } else if (t == 44) {
            records.clear();
            for (int r = 0; r < 300; ++r) {
                records.push_back(fixture::record(22, static_cast<std::uint8_t>(r / 150),
                                                  static_cast<std::uint8_t>(r % 150), 0,
                                                  Bytes(128, static_cast<std::uint8_t>(r))));
            }
        } else if (t == 45) {
            records.clear();
            records.push_back(fixture::record(22, 1, 1, 7, fixture::pattern(16384, 45)));
        }
    });
    got = cut({file([dump] { return dump; })}, {"-C", "out", "-o", "disk.imd"});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(linesOf(got.run.err),
              (std::vector<std::string>{
                  "disk.imd: track 43 mixes sector sizes; written with size code 3",
                  "disk.imd: track 44 holds 300 sectors; the first 255 are written",
                  "disk.imd: track 45 holds sectors of size code 7; written with size code 6"}));
}

// A D88 record's density byte of neither MFM nor FM: its ImageDisk track is MFM, and so it reads
// back; one of FM is FM, and as the track's other records are MFM, that is said.
TEST_F(DiskImageTest, AnImageDiskTracksModeIsItsFirstRecordsDensity) {
    const Bytes dump = sampleD88With([](int t, std::vector<Record>& records) {
        if (t == 50) {
            records[0].density = 0xFF;
        } else if (t == 51) {
            records[0].density = 0x40;
        }
    });
    const ImageRun got = cut({file([dump] { return dump; })}, {"-C", "out", "-o", "disk.imd"});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(linesOf(got.run.err),
              std::vector<std::string>{"disk.imd: track 51 mixes FM and MFM; written as FM"});
    const Bytes imd = fixture::readFile((work() / "disk.imd").string());
    std::size_t at =
        static_cast<std::size_t>(std::find(imd.begin(), imd.end(), 0x1A) - imd.begin()) + 1;
    for (int t = 0; t < 52 && at < imd.size(); ++t) {
        if (t >= 50) {
            EXPECT_EQ(imd[at], t == 50 ? 3 : 0) << "track " << t;
        }
        std::size_t next = at + 5 + 8;
        for (int s = 0; s < 8; ++s) {
            next += imd[next] % 2 == 1 ? 1 + 1024 : 2;
        }
        at = next;
    }
}

// An HFE file of the sample disk, clean, damaged or from worn flux, decodes as the disk: cut again,
// it gives the image the dump gives, and its header is the one a Gotek reads, 77 cylinders of
// two sides of MFM at 500 kbit/s and 360 rpm, each side a revolution of 20,832 bytes of cells.
TEST_F(DiskImageTest, AnHfeFileDecodesAsTheDisk) {
    const std::vector<std::function<Bytes()>> dumps = {
        sampleD88, [] { return fixture::wornSample(fixture::Wear::Damaged); },
        [] {
            SampleFlux flux;
            flux.worn = true;
            return fixture::sampleScp(fixture::sampleDisk(), flux);
        }};
    for (std::size_t k = 0; k < dumps.size(); ++k) {
        const ImageRun direct = cut({file(dumps[k])});
        ASSERT_TRUE(direct.written) << k;
        ImageRun got = cut({file(dumps[k])}, {"-C", "out", "-o", "disk.hfe"});
        EXPECT_EQ(got.run.status, direct.run.status) << k << ": " << got.run.err;
        EXPECT_EQ(got.run.err, direct.run.err) << k;
        const Bytes hfe = fixture::readFile((work() / "disk.hfe").string());
        ASSERT_EQ(hfe.size(), 1024u + 77 * 82 * 512) << k;
        EXPECT_EQ(std::string(hfe.begin(), hfe.begin() + 8), "HXCPICFE");
        EXPECT_EQ((Bytes(hfe.begin() + 8, hfe.begin() + 0x14)),
                  (Bytes{0, 77, 2, 0, 0xF4, 0x01, 0x68, 0x01, 0x01, 0x01, 0x01, 0x00}));
        EXPECT_EQ(readLe16(&hfe[512 + 4 * 76]), 2 + 76 * 82);
        EXPECT_EQ(readLe16(&hfe[512 + 4 * 76 + 2]), 2 * 20832);
        got = cutTheHfeAgain();
        EXPECT_EQ(got.image, unnamed(direct.image)) << k;
        fs::remove_all(work());
        fs::create_directory(work());
    }
}

// A track of twelve sectors holds the eight that fit in a revolution, and says so; the HFE file
// read again gives those eight. The FM sectors written, two on track 41 but not the one left out
// of track 40, are said to be written as MFM.
TEST_F(DiskImageTest, AnHfeTrackHoldsWhatFitsInARevolution) {
    const Bytes dump = sampleD88With([](int t, std::vector<Record>& records) {
        if (t == 40) {
            for (std::uint8_t r = 9; r <= 12; ++r) {
                records.push_back(fixture::record(20, 0, r, 3, Bytes(1024, r)));
            }
            records.back().density = D88_FM_DENSITY;
        } else if (t == 41) {
            records[0].density = D88_FM_DENSITY;
            records[5].density = D88_FM_DENSITY;
        }
    });
    ImageRun got = cut({file([dump] { return dump; })}, {"-C", "out", "-o", "disk.hfe"});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(linesOf(got.run.err),
              (std::vector<std::string>{
                  "disk.hfe holds only MFM: 2 FM sectors are written as MFM",
                  "disk.hfe: track 40 does not fit in a revolution; written as far as it fits"}));
    got = cutTheHfeAgain();
    ASSERT_TRUE(got.written) << got.run.err;
    EXPECT_EQ(tracksOf(got.image).at(40).size(), 8u);
}

// Sectors of every size a revolution holds are encoded whole and read again as they were: five
// of N 0 to 4 on one track, one of N 6 on another.
TEST_F(DiskImageTest, AnHfeTrackHoldsSectorsOfEverySize) {
    const std::map<int, std::vector<std::uint8_t>> sizes = {{40, {0, 1, 2, 3, 4}}, {41, {6}}};
    const auto dataOf = [](int t, std::size_t k, std::uint8_t n) {
        return fixture::pattern(std::size_t{128} << n,
                                static_cast<unsigned>(t) + 7 * static_cast<unsigned>(k));
    };
    const Bytes dump = sampleD88With([&](int t, std::vector<Record>& records) {
        if (sizes.count(t) != 0) {
            records.clear();
            const std::vector<std::uint8_t>& codes = sizes.at(t);
            for (std::size_t k = 0; k < codes.size(); ++k) {
                records.push_back(fixture::record(
                    static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                    static_cast<std::uint8_t>(k + 1), codes[k], dataOf(t, k, codes[k])));
            }
        }
    });
    ImageRun got = cut({file([dump] { return dump; })}, {"-C", "out", "-o", "disk.hfe"});
    ASSERT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(got.run.err, "");
    got = cutTheHfeAgain();
    ASSERT_TRUE(got.written) << got.run.err;
    const auto tracks = tracksOf(got.image);
    for (const auto& [t, codes] : sizes) {
        const std::vector<ImageRecord>& track = tracks.at(t);
        ASSERT_EQ(track.size(), codes.size()) << t;
        for (std::size_t k = 0; k < codes.size(); ++k) {
            EXPECT_EQ(track[k].r(), static_cast<int>(k + 1)) << t;
            EXPECT_EQ(track[k].id[3], codes[k]) << t << " " << k;
            EXPECT_EQ(track[k].status, 0) << t << " " << k;
            EXPECT_EQ(track[k].data, dataOf(t, k, codes[k])) << t << " " << k;
        }
    }
}

// A headerless image holds the disk's 1232 sectors as the merge took them, and no more: off the
// cut's tracks, a flawed read, a sector without data, one missing, an ID of another number and
// two tracks past the disk's. What it cannot hold is said after the disk line.
TEST_F(DiskImageTest, AHeaderlessImageSaysWhatItCannotHold) {
    fixture::SectorMap disk = fixture::sampleDisk();
    const Bytes dump = sampleD88With(
        [](int t, std::vector<Record>& records) {
            if (t == 40) {
                records[2].status = 0xB0;
            } else if (t == 41) {
                records[0].status = 0xF0;
                records[0].data.clear();
            } else if (t == 42) {
                records.erase(records.begin() + 4);
            } else if (t == 43) {
                records.push_back(fixture::record(21, 1, 9, 3, Bytes(1024, 9)));
            }
        },
        156);
    const ImageRun got = cut({file([dump] { return dump; })}, {"-C", "out", "-o", "disk.hdm"});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(linesOf(got.run.out).back(),
              "disk: 156 tracks, 1248 sectors written to disk.hdm as a headerless image: 1246 "
              "clean, 0 unverified, 0 in conflict, 1 flawed, 1 without data");
    EXPECT_EQ(linesOf(got.run.err),
              (std::vector<std::string>{
                  "disk.hdm holds no status: 1 flawed sector, 1 without data and 1 missing are "
                  "written as if read",
                  "disk.hdm holds only this disk's 1232 sectors: 1 other ID and tracks 154 to 155 "
                  "are left out"}));
    disk.sector(41, 1) = Bytes(1024, 0xE5);
    disk.sector(42, 5) = Bytes(1024, 0xE5);
    EXPECT_TRUE(fixture::readFile((work() / "disk.hdm").string()) == disk.toHeaderless());
}

// One thing left out is said as one.
TEST_F(DiskImageTest, AHeaderlessImageSaysOneThingLeftOutAsOne) {
    const Bytes dump = sampleD88With(
        [](int t, std::vector<Record>& records) {
            if (t == 40) {
                records.erase(records.begin() + 1);
            }
        },
        155);
    const ImageRun got = cut({file([dump] { return dump; })}, {"-C", "out", "-o", "disk.fdi"});
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(linesOf(got.run.err),
              (std::vector<std::string>{
                  "disk.fdi holds no status: 1 missing sector is written as if read",
                  "disk.fdi holds only this disk's 1232 sectors: track 154 is left out"}));
}

#if !defined(_WIN32)

// A byte written otherwise than it was meant, of each container: track 0's R 5, of an ImageDisk
// file past its header of 54 bytes, track 0's record of 13 and four data records; of an HFE file,
// whose cells decode the same where a clock cell alone changes, the cell of the first A1 of R 1's
// ID that the sync needs, in the second half block of side 0.
TEST_F(DiskImageTest, EveryContainerIsReadBack) {
    struct Changed {
        std::string name;
        int at;
        int r;
    };
    const Changed changes[] = {{"disk.hdm", 5000, 5},
                               {"disk.fdi", 4096 + 5000, 5},
                               {"disk.imd", 54 + 13 + 4 * 1025 + 9, 5},
                               {"disk.hfe", 1024 + 512 + 2 * (142 + 12) + 1 - 256, 1}};
    for (const Changed& c : changes) {
        RunOptions options;
        options.changedWrite = "." + c.name + ".d88cut:" + std::to_string(c.at);
        const ImageRun got = cut({file(sampleD88)}, {"-C", "out", "-o", c.name}, options);
        EXPECT_EQ(got.run.status, 1) << c.name;
        EXPECT_EQ(linesOf(got.run.err),
                  std::vector<std::string>{"cannot write " + c.name +
                                           ": it does not read back as written: track 0, C 0 H "
                                           "0 R " +
                                           std::to_string(c.r)})
            << c.name;
        EXPECT_FALSE(fs::exists(work() / c.name)) << c.name;
        fs::remove_all(work() / "out");
    }
}

#endif

// ---- what FILE may be: never what is not the user's image, told before anything is read

struct TargetCase {
    const char* name;
    std::function<void(const fs::path& work)> prepare;
    std::vector<std::string> args;  // "{WORK}" stands for the working folder's path
    const char* fault;
};

std::ostream& operator<<(std::ostream& os, const TargetCase& c) {
    return os << c.name;
}

class TargetTest : public DiskImageTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetTest, IsACommandLineFault) {
    const TargetCase& c = GetParam();
    if (c.prepare) {
        c.prepare(work());
    }
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        for (std::size_t at; (at = arg.find("{WORK}")) != std::string::npos;) {
            arg.replace(at, 6, work().u8string());
        }
    }
    std::string fault = c.fault;
    for (std::size_t at; (at = fault.find("{WORK}")) != std::string::npos;) {
        fault.replace(at, 6, work().u8string());
    }
    const auto entries = [this] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work())) {
            names.push_back(entry.path().filename().u8string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = entries();
    const ImageRun got = cut({file(sampleD88)}, args);
    EXPECT_EQ(got.run.status, 1);
    EXPECT_EQ(got.run.out, "");
    EXPECT_EQ(linesOf(got.run.err), linesOf(usage(fault).err));
    // Nothing is read, and nothing written.
    EXPECT_EQ(entries(), before);
}

void makeFolder(const fs::path& work) {
    fs::create_directory(work / "afolder");
}

const TargetCase TARGETS[] = {
    {"AFolder",
     makeFolder,
     {"-o", "afolder"},
     "-o afolder names a folder; give the image a file's name"},
    {"AFolderWithASeparator",
     makeFolder,
     {"-o", "afolder/"},
     "-o afolder/ names a folder; give the image a file's name"},
    {"ANameEndingInASeparator",
     nullptr,
     {"-o", "new/"},
     "-o new/ names a folder; give the image a file's name"},
    // The cut's files however FILE spells them, their folder told as the file system tells it,
    // or, where it is not there yet, by its path made absolute.
    {"ACutFileByItsAbsolutePath",
     nullptr,
     {"-o", "{WORK}/PROG"},
     "-o {WORK}/PROG names a file the cut writes"},
    {"ACutFileThroughTheParentOfAFolder",
     makeFolder,
     {"-o", "afolder/../MUS30"},
     "-o afolder/../MUS30 names a file the cut writes"},
    {"ACutFileThroughAFolderNotThere",
     nullptr,
     {"-o", "sub/../PROG"},
     "-o sub/../PROG names a file the cut writes"},
    {"ACutFileInTheFolderOfTheCutByDotSlash",
     nullptr,
     {"-C", "out", "-o", "./out/PROG"},
     "-o ./out/PROG names a file the cut writes"},
    {"ACutFileInTheFolderOfTheCutByDot",
     nullptr,
     {"-C", "out", "-o", "out/./PROG"},
     "-o out/./PROG names a file the cut writes"},
    {"ACutFileInTheFolderOfTheCutThere",
     [](const fs::path& work) { fs::create_directory(work / "out"); },
     {"-C", "out/", "-o", "{WORK}/out/Data"},
     "-o {WORK}/out/Data names a file the cut writes"},
    {"ACutFileOfAFolderNotThereByAnAbsolutePath",
     nullptr,
     {"-C", "{WORK}/new", "-o", "new/sub/../PROG"},
     "-o new/sub/../PROG names a file the cut writes"},
    {"TheTemporaryFileOfACutFile",
     nullptr,
     {"-o", ".PROG.d88cut"},
     "-o .PROG.d88cut names a file the cut writes"},
    {"TheTemporaryFileOfACutFileInItsFolder",
     nullptr,
     {"-C", "out", "-o", "out/.MUS01.d88cut"},
     "-o out/.MUS01.d88cut names a file the cut writes"},
#if defined(_WIN32)
    {"ADeviceName",
     nullptr,
     {"-o", "NUL"},
     "-o NUL names no regular file; -o - writes the image to standard output"},
    {"ADeviceNameWithAnExtension",
     nullptr,
     {"-o", "sub\\com1.d88"},
     "-o sub\\com1.d88 names no regular file; -o - writes the image to standard output"},
#else
    {"AFifo",
     [](const fs::path& work) { ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0600), 0); },
     {"-o", "fifo"},
     "-o fifo names no regular file; -o - writes the image to standard output"},
    {"ALinkToAFifo",
     [](const fs::path& work) {
         ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0600), 0);
         fs::create_symlink("fifo", work / "link");
     },
     {"-o", "link"},
     "-o link names no regular file; -o - writes the image to standard output"},
    {"ALinkToACutFile",
     [](const fs::path& work) {
         fs::create_symlink("PROG", work / "link");
         fixture::writeFile((work / "PROG").string(), Bytes{1});
     },
     {"-o", "link"},
     "-o link names a file the cut writes"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Output, TargetTest, ::testing::ValuesIn(TARGETS),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
