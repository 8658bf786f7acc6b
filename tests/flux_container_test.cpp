// The flux containers as the reader opens them: the numberings of a one-sided SCP file, every
// prefix of an SCP, stream and HFE file, and a stream set a real drive read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/flux_synth.h"
#include "image/d88_format.h"
#include "image/d88_reader.h"
#include "image/flux/kryoflux.h"
#include "tests/flux_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace fluxtest;

// Readers are large: they hold room for a track's reads.
D88Reader reader;

// The eight sectors of cylinder `c`, head `h`.
std::vector<TrackSector> sectorsOf(int c, int h) {
    std::vector<TrackSector> sectors = eightSectors();
    for (TrackSector& s : sectors) {
        s.c = static_cast<std::uint8_t>(c);
        s.h = static_cast<std::uint8_t>(h);
    }
    return sectors;
}

TrackFlux fluxOf(int c, int h, int revolutions = 1) {
    return trackFlux([&](int) { return sectorsOf(c, h); }, revolutions);
}

// What the reader gives of sector `r` of cylinder `c`, head `h`, as track 2C + H: the verdict and
// whether the bytes are the sector's.
struct Read {
    int copied;
    FluxVerdict verdict;
    bool bytesAreTheSectors;
};

Read readSector(int c, int h, int r) {
    std::uint8_t bytes[1024];
    const SectorRead read = reader.findSector(2 * c + h, {c, h, r, 3}, bytes, sizeof bytes);
    const Bytes& data = sector(r).data;
    return {read.copied, static_cast<FluxVerdict>(read.flux.verdict),
            read.copied == 1024 && std::memcmp(bytes, data.data(), 1024) == 0};
}

bool openAndSelect(const std::string& path) {
    return reader.open(path.c_str()) && reader.refusal().kind == RefusalKind::None &&
           reader.selectDisk(0);
}

// ---- an SCP file of one side, numbered 2C + H or, as older writers did, C

struct OneSideCase {
    const char* name;
    std::uint8_t headsByte;  // 1 side 0 only, 2 side 1 only
    bool byCylinder;
};

class OneSidedScp : public ::testing::TestWithParam<OneSideCase> {};

TEST_P(OneSidedScp, HoldsEachCylinderOfItsSideInEitherNumbering) {
    const OneSideCase& c = GetParam();
    const int side = c.headsByte - 1;
    std::vector<std::optional<TrackFlux>> entries(8);
    for (const int cylinder : {2, 3}) {
        entries[static_cast<std::size_t>(c.byCylinder ? cylinder : 2 * cylinder + side)] =
            fluxOf(cylinder, side);
    }
    fixture::ScpOptions options;
    options.headsByte = c.headsByte;
    TempDir dir;
    fixture::writeFile(dir.file("one side.scp"), fixture::scpFile(entries, options));
    ASSERT_TRUE(openAndSelect(dir.file("one side.scp")));
    EXPECT_EQ(reader.container(), Container::Scp);
    for (const int cylinder : {2, 3}) {
        for (int r = 1; r <= 8; ++r) {
            const Read read = readSector(cylinder, side, r);
            EXPECT_EQ(read.verdict, FluxVerdict::Clean) << "C " << cylinder << " R " << r;
            EXPECT_TRUE(read.bytesAreTheSectors) << "C " << cylinder << " R " << r;
        }
        std::uint8_t bytes[1024];
        EXPECT_EQ(reader
                      .findSector(2 * cylinder + 1 - side, {cylinder, 1 - side, 1, 3}, bytes,
                                  sizeof bytes)
                      .why,
                  StopCause::NoSuchTrack);
    }
    reader.open(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Numberings, OneSidedScp,
                         ::testing::Values(OneSideCase{"Side0ByTrack", 1, false},
                                           OneSideCase{"Side0ByCylinder", 1, true},
                                           OneSideCase{"Side1ByTrack", 2, false},
                                           OneSideCase{"Side1ByCylinder", 2, true}),
                         CaseName());

// ---- an SCP file's revolutions that point at flux read already are left out

// The SCP file of the one revolution of cylinder 1, head 0, as entry 2: made once.
const Bytes& oneRevolutionScp() {
    static const Bytes file = [] {
        std::vector<std::optional<TrackFlux>> one(3);
        one[2] = fluxOf(1, 0);
        return fixture::scpFile(one);
    }();
    return file;
}

// The cells of that revolution.
std::size_t revolutionCells() {
    const Bytes& file = oneRevolutionScp();
    return readLe32(&file[readLe32(&file[0x10 + 4 * 2]) + 4 + 4]);
}

// Where a revolution's cells start and how many they are, in cells from the start of the
// copies of that revolution an SCP file holds back to back.
struct Cells {
    std::size_t from;
    std::size_t count;
};

// An SCP file whose entries `entries` each have the revolutions `revolutions`, of `copies`
// copies of the one revolution.
Bytes scpOfRevolutions(const std::vector<int>& entries, const std::vector<Cells>& revolutions,
                       int copies) {
    const Bytes& file = oneRevolutionScp();
    const std::size_t track = readLe32(&file[0x10 + 4 * 2]);
    const std::size_t flux = track + readLe32(&file[track + 4 + 8]);
    const std::size_t cells = revolutionCells();
    Bytes made(file.begin(), file.begin() + 0x2B0);
    made[5] = static_cast<std::uint8_t>(revolutions.size());
    std::vector<std::size_t> headers;
    for (const int entry : entries) {
        headers.push_back(made.size());
        fixture::putLe32(made, 0x10 + 4 * static_cast<std::size_t>(entry),
                         static_cast<std::uint32_t>(made.size()));
        made.insert(made.end(), {'T', 'R', 'K', static_cast<std::uint8_t>(entry)});
        made.resize(made.size() + 12 * revolutions.size(), 0);
    }
    const std::size_t data = made.size();
    for (const std::size_t header : headers) {
        for (std::size_t r = 0; r < revolutions.size(); ++r) {
            const std::size_t at = header + 4 + 12 * r;
            fixture::putLe32(made, at, readLe32(&file[track + 4]));
            fixture::putLe32(made, at + 4, static_cast<std::uint32_t>(revolutions[r].count));
            fixture::putLe32(made, at + 8,
                             static_cast<std::uint32_t>(data + 2 * revolutions[r].from - header));
        }
    }
    for (int k = 0; k < copies; ++k) {
        made.insert(made.end(), file.begin() + static_cast<std::ptrdiff_t>(flux),
                    file.begin() + static_cast<std::ptrdiff_t>(flux + 2 * cells));
    }
    return made;
}

// How many reads each sector of entry 2 is made of.
std::vector<int> readsOfEntry2(const Bytes& file) {
    TempDir dir;
    fixture::writeFile(dir.file("overlap.scp"), file);
    std::vector<int> reads;
    if (openAndSelect(dir.file("overlap.scp"))) {
        for (int r = 1; r <= 8; ++r) {
            std::uint8_t bytes[1024];
            reads.push_back(reader.findSector(2, {1, 0, r, 3}, bytes, sizeof bytes).flux.reads);
        }
    }
    reader.open(nullptr);
    return reads;
}

TEST(ScpRevolutions, ThatPointAtFluxReadAlreadyAreLeftOut) {
    const std::size_t n = revolutionCells();
    TempDir dir;
    fixture::writeFile(dir.file("overlap.scp"),
                       scpOfRevolutions({2, 3}, std::vector<Cells>(255, {0, n}), 1));
    ASSERT_TRUE(openAndSelect(dir.file("overlap.scp")));
    for (int r = 1; r <= 8; ++r) {
        std::uint8_t bytes[1024];
        const SectorRead read = reader.findSector(2, {1, 0, r, 3}, bytes, sizeof bytes);
        EXPECT_EQ(static_cast<FluxVerdict>(read.flux.verdict), FluxVerdict::Clean) << "R " << r;
        EXPECT_EQ(read.flux.reads, 1) << "R " << r;
    }
    // Entry 3's revolutions are all of flux entry 2 gave; read again, entry 2's are as before.
    std::uint8_t bytes[1024];
    EXPECT_EQ(reader.findSector(3, {1, 1, 1, 3}, bytes, sizeof bytes).why, StopCause::FluxEmpty);
    EXPECT_EQ(reader.findSector(2, {1, 0, 1, 3}, bytes, sizeof bytes).flux.reads, 1);
    reader.open(nullptr);
}

// The third revolution starts where the first ends and runs into the second, which lies past a
// stretch none read: it is left out. Revolutions that only touch are read, and so is one that
// ends where another starts, which the one after it, running into both, is not.
TEST(ScpRevolutions, ThatOverlapOnlyTheOneAfterAGapAreLeftOut) {
    const std::size_t n = revolutionCells();
    EXPECT_EQ(readsOfEntry2(scpOfRevolutions({2}, {{0, n}, {2 * n, n}, {n, n + n / 2}}, 3)),
              std::vector<int>(8, 2));
    EXPECT_EQ(readsOfEntry2(scpOfRevolutions({2}, {{n, n}, {0, n}, {n + n / 2, n}}, 3)),
              std::vector<int>(8, 2));
    EXPECT_EQ(readsOfEntry2(scpOfRevolutions({2}, {{0, n}, {2 * n, n}, {n, n}}, 3)),
              std::vector<int>(8, 3));
}

// ---- long stretches without flux, as each container holds them

// Where R 3's ID of a track of cylinder 1, head 0 ends and its gap begins: 142 bytes before the
// first sector, 1202 a sector, 22 of its ID's.
constexpr double AFTER_R3_ID_NS = (142 + 2 * 1202 + 22 + 5) * 16 * 1000.0;

// One revolution with no flux after R 3's ID, the interval across it `ticks` ticks of `tickNs`
// long: everything after moves on by as much.
TrackFlux withGapAfterR3Id(double ticks, double tickNs) {
    TrackFlux flux = fluxOf(1, 0);
    const auto next =
        std::upper_bound(flux.transitions.begin(), flux.transitions.end(), AFTER_R3_ID_NS);
    const double ns = (ticks + 0.5) * tickNs - (*next - *(next - 1));
    for (auto t = next; t != flux.transitions.end(); ++t) {
        *t += ns;
    }
    flux.indexes.back() += ns;
    return flux;
}

struct GapCase {
    const char* name;
    const char* fileName;
    std::function<Bytes(const TrackFlux&)> file;
    double ticks;
    double tickNs;
};

class Gap : public ::testing::TestWithParam<GapCase> {};

// Past 60 bytes of no flux, R 3's data field is no longer its ID's; R 4 after it reads clean.
TEST_P(Gap, IsAsLongAsTheFileSays) {
    const GapCase& c = GetParam();
    TempDir dir;
    fixture::writeFile(dir.file(c.fileName), c.file(withGapAfterR3Id(c.ticks, c.tickNs)));
    ASSERT_TRUE(openAndSelect(dir.file(c.fileName)));
    std::uint8_t bytes[1024];
    EXPECT_EQ(reader.findSector(2, {1, 0, 3, 3}, bytes, sizeof bytes).why, StopCause::NoDataField);
    const Read r4 = readSector(1, 0, 4);
    EXPECT_EQ(r4.verdict, FluxVerdict::Clean);
    EXPECT_TRUE(r4.bytesAreTheSectors);
    reader.open(nullptr);
}

Bytes scpOfTrack2(const TrackFlux& flux) {
    std::vector<std::optional<TrackFlux>> entries(3);
    entries[2] = flux;
    return fixture::scpFile(entries);
}

Bytes streamOf(const TrackFlux& flux) {
    return fixture::kryofluxStream(flux);
}

constexpr double KRYOFLUX_TICK_NS = 1e9 / fixture::KRYOFLUX_SAMPLE_CLOCK;

INSTANTIATE_TEST_SUITE_P(
    FluxFiles, Gap,
    ::testing::Values(
        // Past 65535 ticks a cell of 0 adds 65536 to the next.
        GapCase{"ScpCellsOfZero", "disk.scp", scpOfTrack2, 0x10100, 25.0},
        // An overflow block adds 65536 to the next flux.
        GapCase{"KryoFluxOverflow", "track01.0.raw", streamOf, 0x10100, KRYOFLUX_TICK_NS},
        // A flux past 0x7FF: a three-byte block, its count high byte first, which read the
        // other way round would be 0x08A0, a gap of 6 bytes.
        GapCase{"KryoFluxThreeByteFlux", "track01.0.raw", streamOf, 0xA008, KRYOFLUX_TICK_NS}),
    CaseName());

// ---- every prefix of a flux file: read without a crash, and never a sector clean but wrong

struct PrefixCase {
    const char* name;
    // The file, its name, and where its first track's flux starts.
    std::function<Bytes()> file;
    const char* fileName;
    std::size_t fluxStart;
};

// One track: cylinder 1, head 0, over two revolutions where the container holds more than one.
TrackFlux prefixTrack() {
    return fluxOf(1, 0, 2);
}

Bytes scpOfOneTrack() {
    std::vector<std::optional<TrackFlux>> entries(3);
    entries[2] = prefixTrack();
    return fixture::scpFile(entries);
}

Bytes hfeOfOneTrack() {
    const std::vector<std::uint8_t> cells = fixture::mfmCells(sectorsOf(1, 0));
    return fixture::hfeFile({{{}, {}}, {cells, {}}}, true);
}

class Prefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(Prefix, IsReadWithoutACrashAndNoSectorCleanButWrong) {
    const PrefixCase& c = GetParam();
    const Bytes whole = c.file();
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= std::min(whole.size(), c.fluxStart + 4096); ++length) {
        lengths.push_back(length);
    }
    for (std::size_t length = c.fluxStart + 4096; length < whole.size(); length += 4093) {
        lengths.push_back(length);
    }
    lengths.push_back(whole.size());
    TempDir dir;
    const std::string path = dir.file(c.fileName);
    int cleanInTheWhole = 0;
    for (const std::size_t length : lengths) {
        fixture::writeFile(
            path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        if (!openAndSelect(path)) {
            continue;
        }
        for (int r = 1; r <= 8; ++r) {
            const Read read = readSector(1, 0, r);
            if (read.verdict == FluxVerdict::Clean ||
                read.verdict == FluxVerdict::CleanByMajority) {
                EXPECT_TRUE(read.bytesAreTheSectors) << length << " bytes, R " << r;
                cleanInTheWhole += length == whole.size() ? 1 : 0;
            }
        }
    }
    reader.open(nullptr);
    EXPECT_EQ(cleanInTheWhole, 8);
}

INSTANTIATE_TEST_SUITE_P(
    FluxFiles, Prefix,
    ::testing::Values(PrefixCase{"Scp", scpOfOneTrack, "disk.scp", 0x2B0 + 4 + 24},
                      PrefixCase{"KryoFluxStream",
                                 [] { return fixture::kryofluxStream(prefixTrack()); },
                                 "track01.0.raw", 0},
                      PrefixCase{"Hfe", hfeOfOneTrack, "disk.hfe", 1024}),
    CaseName());

// ---- an HFE file: one revolution, its version 3 opcodes as the file holds them

// Reversed F1 and F3, the index and the skip count, as a version 3 file holds them.
constexpr std::uint8_t HFE_INDEX = 0x8F;
constexpr std::uint8_t HFE_SKIP_BITS = 0xCF;

// The stored bytes of R 3's data field, of a track of cylinder 1, head 0, held from byte 1 on
// (after the index opcode): a byte well inside it.
constexpr std::size_t INSIDE_R3 = 1 + 2 * (80 + 12 + 50) + 2 * 2 * 1200 + 600;

struct HfeCase {
    const char* name;
    bool version3;
    // R 3 and what is done to its track's bytes, as the file will hold them.
    std::function<void(TrackSector&)> sector3;
    std::function<void(Bytes&)> stored;
    FluxVerdict verdict;
    int reads;
};

class Hfe : public ::testing::TestWithParam<HfeCase> {};

TEST_P(Hfe, HoldsOneRevolutionAndItsOpcodes) {
    const HfeCase& c = GetParam();
    std::vector<TrackSector> sectors = sectorsOf(1, 0);
    if (c.sector3) {
        c.sector3(sectors[2]);
    }
    Bytes track = fixture::hfeTrack(fixture::mfmCells(sectors), c.version3);
    if (c.stored) {
        c.stored(track);
    }
    TempDir dir;
    fixture::writeFile(dir.file("disk.hfe"),
                       fixture::hfeFileOf({{{}, {}}, {track, {}}}, c.version3));
    ASSERT_TRUE(openAndSelect(dir.file("disk.hfe")));
    std::uint8_t bytes[1024];
    const SectorRead read = reader.findSector(2, {1, 0, 3, 3}, bytes, sizeof bytes);
    EXPECT_EQ(static_cast<FluxVerdict>(read.flux.verdict), c.verdict);
    EXPECT_EQ(read.flux.reads, c.reads);
    for (const int r : {2, 4}) {
        EXPECT_EQ(readSector(1, 0, r).verdict, FluxVerdict::Clean) << "R " << r;
    }
    reader.open(nullptr);
}

// The track of version 1 turned so that R 3 starts before the end and ends past the start.
void turnSoR3CrossesTheEnd(Bytes& track) {
    const auto by = static_cast<std::ptrdiff_t>(INSIDE_R3 - 400);
    std::rotate(track.begin(), track.begin() + by, track.end());
}

// In place of a byte of R 3 whose first four cells are 0 0 0 1, the same cells as two bytes
// after a skip count of 4: the first, whose skipped bits are 1, reads as the index opcode.
void splitAByteOfR3(Bytes& track) {
    std::size_t at = INSIDE_R3;
    while ((track[at] & 0x0F) != 0x08) {
        ++at;
    }
    const std::uint8_t byte = track[at];
    const Bytes split = {HFE_SKIP_BITS, 4, static_cast<std::uint8_t>(0x0F | (byte & 0x0F) << 4),
                         HFE_SKIP_BITS, 4, static_cast<std::uint8_t>(0x0F | (byte & 0xF0))};
    ASSERT_EQ(split[2], HFE_INDEX);
    track.erase(track.begin() + static_cast<std::ptrdiff_t>(at));
    track.insert(track.begin() + static_cast<std::ptrdiff_t>(at), split.begin(), split.end());
}

INSTANTIATE_TEST_SUITE_P(
    OneRevolution, Hfe,
    ::testing::Values(
        HfeCase{"AFlawedSectorIsReadOnce", false, [](TrackSector& s) { s.badDataCrc = true; },
                nullptr, FluxVerdict::Flawed, 1},
        HfeCase{"AFlawedSectorIsReadOnceInVersion3", true,
                [](TrackSector& s) { s.badDataCrc = true; }, nullptr, FluxVerdict::Flawed, 1},
        HfeCase{"ASectorAcrossTheEndIsReadOnce", false, nullptr, turnSoR3CrossesTheEnd,
                FluxVerdict::Clean, 1},
        // An index opcode in the middle of a field adds no cell there.
        HfeCase{"AnIndexOpcodeAddsNoCell", true, nullptr,
                [](Bytes& track) {
                    track.insert(track.begin() + static_cast<std::ptrdiff_t>(INSIDE_R3), HFE_INDEX);
                },
                FluxVerdict::Clean, 1},
        HfeCase{"TheByteAfterASkipCountIsCellsWhateverItReadsAs", true, nullptr, splitAByteOfR3,
                FluxVerdict::Clean, 1}),
    CaseName());

// ---- a stream set a real drive read, and the image its owner made of it

#if defined(_WIN32)
// The tests run under Wine, whose drive Z: is the build machine's root.
const std::string DATA = std::string("Z:") + D88CUT_TEST_DATA;
#else
const std::string DATA = D88CUT_TEST_DATA;
#endif

TEST(RealFlux, EverySectorOfTheStreamSetIsTheImagesByte) {
    std::ifstream in(DATA + "/real-flux/sector_test_360k.img", std::ios::binary);
    ASSERT_TRUE(in) << "the sector image is missing";
    const Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(image.size(), 368640u);
    ASSERT_TRUE(reader.open((DATA + "/real-flux/sector_test_360k").c_str()));
    ASSERT_EQ(reader.container(), Container::KryoFlux);
    ASSERT_EQ(reader.refusal().kind, RefusalKind::None);
    ASSERT_TRUE(reader.selectDisk(0));
    int same = 0;
    for (int c = 0; c < 40; ++c) {
        for (int h = 0; h < 2; ++h) {
            for (int r = 1; r <= 9; ++r) {
                std::uint8_t bytes[512];
                const SectorRead read = reader.findSector(2 * c + h, {c, h, r, 2}, bytes, 512);
                const std::size_t at = static_cast<std::size_t>(((c * 2 + h) * 9 + r - 1) * 512);
                EXPECT_EQ(static_cast<FluxVerdict>(read.flux.verdict), FluxVerdict::Clean)
                    << "C " << c << " H " << h << " R " << r;
                same += read.copied == 512 && std::memcmp(bytes, &image[at], 512) == 0 ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(same, 720);
    const FluxCounts& counts = reader.fluxCounts();
    EXPECT_EQ(counts.sectors, 720);
    EXPECT_EQ(counts.clean, 720);
    reader.open(nullptr);
}

// Each pass of the decoder alone reads every sector of the set as the image gives it: each
// interval by itself, the clock, and the whole flux clocked from both sides, over the real
// drive's jitter, speed and write splices.
FluxWork passWork;

class RealFluxPass : public ::testing::TestWithParam<int> {};

TEST_P(RealFluxPass, ReadsEverySectorAsTheImage) {
    std::ifstream in(DATA + "/real-flux/sector_test_360k.img", std::ios::binary);
    ASSERT_TRUE(in) << "the sector image is missing";
    const Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(image.size(), 368640u);
    const auto layout = std::make_unique<KryoFluxLayout>();
    ASSERT_TRUE(layout->useSetOf((DATA + "/real-flux/sector_test_360k/track00.0.raw").c_str()));
    passWork.onlyPass = GetParam();
    layout->setWork(passWork);
    ImageFile noFile;
    int same = 0;
    for (int c = 0; c < 40; ++c) {
        for (int h = 0; h < 2; ++h) {
            for (int r = 1; r <= 9; ++r) {
                const SectorPlace place = layout->locate(noFile, 2 * c + h, {c, h, r, 2});
                const std::size_t at = static_cast<std::size_t>(((c * 2 + h) * 9 + r - 1) * 512);
                EXPECT_EQ(static_cast<FluxVerdict>(place.flux.verdict), FluxVerdict::Clean)
                    << "C " << c << " H " << h << " R " << r;
                same += place.size == 512 && place.bytes != nullptr &&
                                std::memcmp(place.bytes, &image[at], 512) == 0
                            ? 1
                            : 0;
            }
        }
    }
    EXPECT_EQ(same, 720);
}

std::string passName(const ::testing::TestParamInfo<int>& row) {
    return row.param == 0                        ? "EachIntervalByItself"
           : row.param == MfmDecoder::CLOCK_PASS ? "TheClock"
                                                 : "TheWholeFluxFromBothSides";
}

INSTANTIATE_TEST_SUITE_P(Passes, RealFluxPass,
                         ::testing::Values(0, MfmDecoder::CLOCK_PASS, MfmDecoder::WHOLE_PASS),
                         passName);

// Every revolution holds each ID again; a track's listing names each sector once, in the order
// the drive met them.
TEST(RealFlux, ListsEachSectorOfATrackOnce) {
    ASSERT_TRUE(reader.open((DATA + "/real-flux/sector_test_360k").c_str()));
    ASSERT_TRUE(reader.selectDisk(0));
    for (const int track : {0, 1, 79}) {
        std::uint8_t ids[4 * 32];
        ASSERT_EQ(reader.readSectorIds(track, ids, sizeof ids), 4 * 9) << "track " << track;
        std::vector<int> records;
        for (int s = 0; s < 9; ++s) {
            EXPECT_EQ(ids[4 * s], track / 2);
            EXPECT_EQ(ids[4 * s + 1], track % 2);
            EXPECT_EQ(ids[4 * s + 3], 2);
            records.push_back(ids[4 * s + 2]);
        }
        std::sort(records.begin(), records.end());
        EXPECT_EQ(records, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9})) << "track " << track;
    }
    reader.open(nullptr);
}

}  // namespace
