// The reader over every container: how it tells them apart, where each keeps a sector, and why a
// run stops in each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/container_builder.h"
#include "fixtures/d88_builder.h"
#include "image/d88_reader.h"
#include "image/merged_run.h"
#include "tests/test_support.h"

using fixture::Bytes;
using fixture::DimLayout;
using fixture::ImageBuilder;
using fixture::NfdSlot;
using fixture::nfdSlot;
using fixture::pattern;
using fixture::record;

namespace {

// A sector of size code 3 holds 128 << 3 = 1024 bytes. Eight of them make a track of 8192 bytes,
// and 154 such tracks make 1261568 bytes, the disk size that the cases below cut, grow and compare
// against.
constexpr std::size_t SECTOR = 1024;
// Where an NFD's sector data starts unless a case gives another header size; the lengths at which
// the cases cut an NFD inside its data count from here.
constexpr std::size_t NFD_HEADER = fixture::NFD_HEADER_BYTES;

// GoogleTest makes a new object of this class for each test, so every test and every row of a
// table starts with a folder and a reader of its own, and no state passes between them.
class ContainerTest : public ::testing::Test {
protected:
    // Every image goes under the one name "disk", without an extension, so the reader has only the
    // content to tell a container by. A test that writes twice writes to the same path.
    std::string write(const Bytes& bytes) {
        const std::string path = dir_.file("disk");
        fixture::writeFile(path, bytes);
        return path;
    }
    // Opens and selects image 0 with the sector range 1 to 8; the test fails at once when
    // either does not succeed.
    void openSelected(const Bytes& bytes) {
        // An ASSERT_ macro leaves the function it stands in by a plain return, so a helper that
        // uses one has to return void. The path is a temporary string, and its pointer is good
        // only until this statement ends.
        ASSERT_TRUE(reader_.open(write(bytes).c_str()));
        ASSERT_TRUE(reader_.selectDisk(0));
        // The range tells a run where a track ends: past R 8 it goes on at R 1 of the next track.
        // Four sectors from R 7 of track 0 are therefore R 7 and R 8, then R 1 and R 2 of track 1.
        reader_.setSectorRange(1, 8);
    }

    // Declared before reader_ and so destroyed after it: the folder outlives the reader that has a
    // file in it open, which matters where an open file cannot be deleted, as on Windows.
    TempDir dir_;
    D88Reader reader_;
};

// Track t of a flat image: R 1 to R 8, each 1024 bytes that tell track and sector apart.
Bytes flatTrack(int track) {
    Bytes bytes;
    for (unsigned r = 1; r <= 8; ++r) {
        // The seed is the sector's number on the whole disk, from 1: R 1 of track 0 has 1, R 1 of
        // track 1 has 9, R 8 of track 153 has 1232. flatSector() repeats this formula, so the two
        // have to change together.
        const Bytes sector = pattern(SECTOR, static_cast<unsigned>(track) * 8 + r);
        bytes.insert(bytes.end(), sector.begin(), sector.end());
    }
    return bytes;
}

// The 154 tracks in order, with no header: 154 x 8192 = 1261568 bytes. The order is cylinder by
// cylinder with head 0 before head 1, so track t is cylinder t / 2, head t % 2.
Bytes flatDisk() {
    Bytes bytes;
    for (int track = 0; track < 154; ++track) {
        const Bytes data = flatTrack(track);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}

// The place in the vector is the track's number, and an entry left empty is a track the image does
// not store. The numbers in `stored` have to be below 154; dimTracksFrom() makes the longer lists.
std::vector<Bytes> dimTracks(const std::vector<int>& stored) {
    std::vector<Bytes> tracks(154);
    for (int track : stored) {
        tracks[static_cast<std::size_t>(track)] = flatTrack(track);
    }
    return tracks;
}

// Works on its own copy, so the caller's image stays whole. resize() also lengthens: a `length`
// beyond the size would pad with zero bytes instead of cutting.
Bytes cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

// A C of 0xFF is what marks an NFD slot as unused. The reader is expected to pass over such a
// slot, both when it looks for an ID and when it lists a track.
NfdSlot unused() {
    NfdSlot s;
    s.c = 0xFF;
    return s;
}

// ---- telling the containers apart, by content alone

struct TellCase {
    const char* name;
    // A function, not the bytes, so that an image of over a megabyte is built only when its test
    // runs and not while the table of cases is set up.
    std::function<Bytes()> file;
    Container container;
    // A refused file still opens and still has its container named; the refusal is told here,
    // beside an image count of 0. A count of 0 without a refusal is a file too short for any
    // header.
    RefusalKind refusal;
    int images;
    // When given, R 1 of this track must read as the track's first 1024 bytes of flatTrack().
    int probeTrack = -1;
};

// Joins the fixture's folder and reader to a table of cases. WithParamInterface is used since
// ContainerTest is already a ::testing::Test, and TestWithParam would bring in a second one.
class TellTest : public ContainerTest, public ::testing::WithParamInterface<TellCase> {};

TEST_P(TellTest, TellsTheContainerByItsContent) {
    const TellCase& p = GetParam();
    // open() has to succeed even for the files that are refused: it fails only where a file cannot
    // be read, and what the content is worth is asked for afterwards.
    ASSERT_TRUE(reader_.open(write(p.file()).c_str()));
    EXPECT_EQ(reader_.container(), p.container);
    EXPECT_EQ(reader_.refusal().kind, p.refusal);
    EXPECT_EQ(reader_.imageCount(), p.images);
    // A refused file has no image to select. What is taken for a D88 here is mostly zeros or bare
    // sector data, so nothing past its image count is worth checking.
    if (p.container == Container::D88 || p.images == 0) {
        return;
    }
    ASSERT_TRUE(reader_.selectDisk(0));
    // The other containers have no D88 header, so the reader has to supply its fields: 0x20, the
    // media byte D88 uses for 2HD, and an empty name.
    EXPECT_EQ(reader_.mediaType(), 0x20);
    EXPECT_STREQ(reader_.diskName(), "");
    if (p.probeTrack >= 0) {
        Bytes dest(SECTOR);
        const int t = p.probeTrack;
        // The ID follows from the track: 153 is cylinder 76, head 1. A probe far into the data is
        // right only if the reader has placed everything before it, which the container's kind
        // alone would not show.
        EXPECT_EQ(reader_.readSector(t, t / 2, t % 2, 1, 3, dest.data(), 1024), 1024);
        EXPECT_EQ(dest, cut(flatTrack(t), SECTOR));
    }
}

// Puts four bytes, low byte first, over those at `at`. With the disk's own size in the D88 size
// field, bytes that would pass for a headerless image have to be taken for a D88.
Bytes withField(Bytes bytes, std::size_t at, std::uint32_t value) {
    fixture::putLe32(bytes, at, value);
    return bytes;
}

// Sets the geometry only; the header's size, its first value and its data size stay as FdiHeader
// has them. A case that needs one of those wrong sets it afterwards.
fixture::FdiHeader fdiHeader(std::uint32_t sectorSize, std::uint32_t sectors, std::uint32_t heads,
                             std::uint32_t cylinders) {
    fixture::FdiHeader header;
    header.sectorSize = sectorSize;
    header.sectorsPerTrack = sectors;
    header.heads = heads;
    header.cylinders = cylinders;
    return header;
}

// The bytes added are zeros. One more byte tests whether an exact size is asked for; three more
// start an ImageDisk track record whose header, of five bytes, then cannot be complete.
Bytes grown(Bytes bytes, std::size_t more) {
    bytes.resize(bytes.size() + more, 0);
    return bytes;
}

// Tracks `first` to `last` but `missing`, each of flatTrack(), the rest not stored.
std::vector<Bytes> dimTracksFrom(int first, int last, int missing = -1) {
    // The list ends at `last`, not at the disk's end: 0 to 154 gives 155 entries, one past the
    // disk's 154 tracks, and 0 to 40 gives 41.
    std::vector<Bytes> tracks(static_cast<std::size_t>(last) + 1);
    for (int track = first; track <= last; ++track) {
        // The default of -1 equals no track, so by default none is left out.
        if (track != missing) {
            tracks[static_cast<std::size_t>(track)] = flatTrack(track);
        }
    }
    return tracks;
}

// Rows 0 to 5 of an NFD, each R 1 to R 8 of flatTrack(), and `extra` slots after those of their
// rows; `headerSize` as the field says, the usual by default.
Bytes nfdOfFlatTracks(const std::vector<std::pair<int, NfdSlot>>& extra = {},
                      std::optional<std::uint32_t> headerSize = std::nullopt) {
    // One row for each of tracks 0 to 5. The cases probe track 5, whose data lies behind that of
    // the other five.
    std::vector<std::vector<NfdSlot>> rows(6);
    for (int track = 0; track < 6; ++track) {
        const Bytes data = flatTrack(track);
        for (int r = 1; r <= 8; ++r) {
            // Sector r starts (r - 1) x 1024 bytes into its track, R 8 at 7168. The casts turn the
            // unsigned product into the signed distance that iterators add.
            const auto at = data.begin() +
                            static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r - 1) * SECTOR);
            rows[static_cast<std::size_t>(track)].push_back(
                nfdSlot(static_cast<std::uint8_t>(track / 2), static_cast<std::uint8_t>(track % 2),
                        static_cast<std::uint8_t>(r), 3,
                        Bytes(at, at + static_cast<std::ptrdiff_t>(SECTOR))));
        }
    }
    for (const auto& [track, slot] : extra) {
        // Rows between are made empty: a slot on track 40 makes 41 rows, of which 6 to 39 hold
        // nothing. Without max(), a slot on track 0 would shrink the list to one row and drop the
        // rest.
        rows.resize(std::max(rows.size(), static_cast<std::size_t>(track) + 1));
        rows[static_cast<std::size_t>(track)].push_back(slot);
    }
    return fixture::nfdImage(rows, headerSize);
}

// Tracks 0 to `tracks` - 1 of an ImageDisk file, each R 1 to R 8 of flatTrack(); `change` may
// change each track record.
Bytes imdOfFlatTracks(int tracks,
                      const std::function<void(int track, fixture::ImdTrack&)>& change = nullptr) {
    std::vector<fixture::ImdTrack> records;
    for (int track = 0; track < tracks; ++track) {
        // A new record for each track, so that what `change` does to one track does not carry over
        // to the next.
        fixture::ImdTrack record;
        record.cylinder = static_cast<std::uint8_t>(track / 2);
        record.head = static_cast<std::uint8_t>(track % 2);
        const Bytes data = flatTrack(track);
        for (int r = 1; r <= 8; ++r) {
            const auto at = data.begin() +
                            static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r - 1) * SECTOR);
            // Type 1 is ImageDisk's plain data record: the type byte, then all the sector's bytes.
            // Each sector carries its own cylinder and head, so that a test can make them differ
            // from the track's.
            record.sectors.push_back({record.cylinder, record.head, static_cast<std::uint8_t>(r), 1,
                                      Bytes(at, at + static_cast<std::ptrdiff_t>(SECTOR))});
        }
        // An empty std::function throws when it is called, hence the check. The call comes after
        // the sectors are in, so that `change` sees the whole track and has the last word on it.
        if (change) {
            change(track, record);
        }
        records.push_back(record);
    }
    return fixture::imdImage(records);
}

// The six tracks' data: 48 sectors of 1024 bytes.
constexpr std::uint32_t NFD_FLAT_DATA = 6 * 8 * 1024;

// The signature is 14 characters and a NUL; 15 bytes are copied, so that an X stands in the NUL's
// place. With 700 bytes the file is longer than a D88's header of 688, and it has to be taken for
// a D88.
Bytes nfdSignatureWithoutItsNul() {
    Bytes bytes(700, 0);
    std::memcpy(bytes.data(), "T98FDDIMAGE.R0X", 15);
    return bytes;
}

// The last numbers of a row are the image count and, where there is one, the track to probe. An
// NFD's slot table ends at 0x120 + 163 x 26 x 16 = 68096 bytes, so a header size of 68095 ends one
// byte inside it, while 68120 lies past it.
INSTANTIATE_TEST_SUITE_P(
    Open, TellTest,
    ::testing::Values(
        TellCase{"NfdR0", [] { return fixture::nfdImage({}); }, Container::NfdR0, RefusalKind::None,
                 1},
        TellCase{"NfdR1", [] { return fixture::nfdImage({}, std::nullopt, '1'); }, Container::NfdR1,
                 RefusalKind::NfdR1, 0},
        TellCase{"NfdSignatureWithoutItsNul", nfdSignatureWithoutItsNul, Container::D88,
                 RefusalKind::None, 64},
        // The usual header size is read whatever the file's size; any other only where it is
        // borne out, and never one inside the slot table.
        TellCase{"NfdWithAHeaderSizeOfZero", [] { return nfdOfFlatTracks({}, 0); },
                 Container::NfdR0, RefusalKind::NfdHeaderSize, 0},
        TellCase{"NfdWhoseHeaderSizeEndsInsideTheTable", [] { return nfdOfFlatTracks({}, 68095); },
                 Container::NfdR0, RefusalKind::NfdHeaderSize, 0},
        TellCase{"NfdAByteLongerThanItsSlotsSay", [] { return grown(nfdOfFlatTracks(), 1); },
                 Container::NfdR0, RefusalKind::None, 1, 5},
        TellCase{"NfdAByteShorterThanItsSlotsSay",
                 [] { return cut(nfdOfFlatTracks(), NFD_HEADER + NFD_FLAT_DATA - 1); },
                 Container::NfdR0, RefusalKind::None, 1, 5},
        TellCase{"NfdOfAnotherHeaderSizeExactly", [] { return nfdOfFlatTracks({}, 68120); },
                 Container::NfdR0, RefusalKind::None, 1, 5},
        TellCase{"NfdOfAnotherHeaderSizeAByteLonger",
                 [] { return grown(nfdOfFlatTracks({}, 68120), 1); }, Container::NfdR0,
                 RefusalKind::NfdSize, 0},
        // A slot of N 8 on a track the cut reads places nothing that can be told; past them it
        // is counted as 32768 bytes.
        TellCase{"NfdWithASlotOfSizeCode8OnTrack0",
                 [] { return nfdOfFlatTracks({{0, nfdSlot(0, 0, 9, 8, pattern(32768, 1))}}); },
                 Container::NfdR0, RefusalKind::NfdSizeCode, 0},
        TellCase{"NfdWithASlotOfSizeCode8OnTrack40",
                 [] {
                     // The slot on track 40 is there to be stepped over: N 8 is 128 << 8 = 32768
                     // bytes, and track 41's sector lies right behind them. The probe of track 41
                     // fails if the reader counts any other length.
                     return nfdOfFlatTracks({{40, nfdSlot(20, 0, 9, 8, pattern(32768, 1))},
                                             {41, nfdSlot(20, 1, 1, 3, cut(flatTrack(41), 1024))}});
                 },
                 Container::NfdR0, RefusalKind::None, 1, 41},
        TellCase{"DimWithEveryTrack",
                 [] { return fixture::dimImage(dimTracks({}), DimLayout::InPlace); },
                 Container::Dim, RefusalKind::None, 1},
        TellCase{"DimOfAnotherMediaType",
                 [] { return fixture::dimImage(dimTracks({0}), DimLayout::Packed, 1); },
                 Container::Dim, RefusalKind::DimMediaType, 0},
        TellCase{"DimPacked",
                 [] {
                     // Packed, track 5 follows track 0 directly, 8192 bytes into the data. The
                     // probe would find other bytes if the file were taken for one laid out in
                     // place.
                     return fixture::dimImage(dimTracks({0, 5}), DimLayout::Packed);
                 },
                 Container::Dim, RefusalKind::None, 1, 5},
        TellCase{"DimInPlace",
                 [] {
                     // In place, track 5 keeps the position of its number, 5 x 8192 = 40960 bytes
                     // into the data, with room left for tracks 1 to 4, which are not stored.
                     return fixture::dimImage(dimTracks({0, 5}), DimLayout::InPlace);
                 },
                 Container::Dim, RefusalKind::None, 1, 5},
        TellCase{"DimThatFitsNeitherLayout",
                 [] {
                     // Tracks 0 and 5 leave a gap, so only the file's size can tell the two
                     // layouts apart. One byte too many fits neither, and the file is refused, not
                     // guessed at.
                     Bytes image = fixture::dimImage(dimTracks({0, 5}), DimLayout::InPlace);
                     image.push_back(0);
                     return image;
                 },
                 Container::Dim, RefusalKind::DimLayout, 0},
        // A flag past the disk's 154 tracks counts, in place and packed, and is never read.
        TellCase{"DimInPlaceWithEveryTrackAndAnOvertrackFlag",
                 [] { return fixture::dimImage(dimTracksFrom(0, 154), DimLayout::InPlace); },
                 Container::Dim, RefusalKind::None, 1, 153},
        TellCase{"DimPackedWithEveryTrackAndAnOvertrackFlag",
                 [] { return fixture::dimImage(dimTracksFrom(0, 154), DimLayout::Packed); },
                 Container::Dim, RefusalKind::None, 1, 153},
        TellCase{"DimInPlaceWithATrackMissingAndAnOvertrackFlag",
                 [] { return fixture::dimImage(dimTracksFrom(0, 154, 3), DimLayout::InPlace); },
                 Container::Dim, RefusalKind::None, 1, 153},
        TellCase{"DimPackedWithATrackMissingAndAnOvertrackFlag",
                 [] { return fixture::dimImage(dimTracksFrom(0, 154, 3), DimLayout::Packed); },
                 Container::Dim, RefusalKind::None, 1, 153},
        // One block from track 0 is in place whatever the file's size: a file cut short.
        TellCase{"DimOfABlockOfTracksCutShort",
                 [] { return cut(fixture::dimImage(dimTracksFrom(0, 40), DimLayout::Packed), 9000); },
                 Container::Dim, RefusalKind::None, 1, 0},
        TellCase{"DimWithNoTrackStored",
                 [] { return fixture::dimImage(std::vector<Bytes>(154), DimLayout::Packed); },
                 Container::Dim, RefusalKind::None, 1},
        // Told by "IMD " and a version's digit, whatever the file's size; each record checked.
        TellCase{"ImageDisk", [] { return imdOfFlatTracks(154); }, Container::ImageDisk,
                 RefusalKind::None, 1, 100},
        TellCase{"ImageDiskOfAHeaderlessImagesSize",
                 [] { return cut(grown(imdOfFlatTracks(153), 8192), 1261568); },
                 Container::ImageDisk, RefusalKind::ImdTrack, 0},
        TellCase{"ImageDiskWhoseCommentHasNoEnd",
                 [] {
                     // An ImageDisk comment runs up to a byte of 0x1A. This text has none, so
                     // there is no place where the first track could start.
                     const std::string text = "IMD 1.18: 01/01/2027 00:00:00\r\n";
                     return Bytes(text.begin(), text.end());
                 },
                 Container::ImageDisk, RefusalKind::ImdHeader, 0},
        TellCase{"ImageDiskOfNoTrack", [] { return imdOfFlatTracks(0); }, Container::ImageDisk,
                 RefusalKind::None, 1},
        TellCase{"ImageDiskOfMode6",
                 [] { return imdOfFlatTracks(3, [](int n, auto& k) { k.mode = n == 2 ? 6 : 3; }); },
                 Container::ImageDisk, RefusalKind::ImdTrack, 0},
        TellCase{"ImageDiskOfHead2",
                 [] { return imdOfFlatTracks(3, [](int n, auto& k) { k.head = n == 2 ? 2 : k.head; }); },
                 Container::ImageDisk, RefusalKind::ImdTrack, 0},
        TellCase{"ImageDiskOfAHeadOfOtherFlags",
                 [] {
                     // Of the head byte, 0x80 and 0x40 announce the cylinder and head maps, and
                     // the low bits are the head. 0x20 is none of these; it is added to the head,
                     // which stays valid itself.
                     return imdOfFlatTracks(3, [](int n, auto& k) { k.head |= n == 2 ? 0x20 : 0; });
                 },
                 Container::ImageDisk, RefusalKind::ImdTrack, 0},
        TellCase{"ImageDiskOfSizeCode7",
                 [] {
                     // Tracks 0 and 1 stay as they were, so the fault is met only after two good
                     // records. Size code 7 would be 128 << 7 = 16384 bytes, and ImageDisk's codes
                     // end at 6, which is 8192.
                     return imdOfFlatTracks(3, [](int n, auto& k) {
                         if (n == 2) {
                             k.sizeCode = 7;
                             k.sectors.resize(1);
                             k.sectors[0].type = 2;
                         }
                     });
                 },
                 Container::ImageDisk, RefusalKind::ImdTrack, 0},
        TellCase{"ImageDiskOfMoreSectorsThanItsFileHolds",
                 [] {
                     return imdOfFlatTracks(3, [](int n, auto& k) {
                         if (n == 2) {
                             // The header's count is set apart from the list of sectors: it
                             // promises 200 where a single one is written. The reader has to check
                             // the count against what the file still holds.
                             k.count = 200;
                             k.sectors.resize(1);
                             k.sectors[0].type = 2;
                         }
                     });
                 },
                 Container::ImageDisk, RefusalKind::ImdTrack, 0},
        TellCase{"ImageDiskOfADataRecordOfType9",
                 [] {
                     return imdOfFlatTracks(3, [](int n, auto& k) {
                         // ImageDisk's data records have the types 0 to 8. Without its data only
                         // the byte 9 is left of R 5 on track 1, and the refusal has to be the one
                         // for a data record, not the one for a track.
                         if (n == 1) {
                             k.sectors[4].type = 9;
                             k.sectors[4].data.clear();
                         }
                     });
                 },
                 Container::ImageDisk, RefusalKind::ImdDataRecord, 0},
        TellCase{"ImageDiskCutOffInATrackHeader",
                 [] { return grown(imdOfFlatTracks(3), 3); }, Container::ImageDisk,
                 RefusalKind::ImdTrack, 0},
        TellCase{"ImageDiskCutOffInADataRecord",
                 [] {
                     // The last sector of the last track is a plain record of 1024 bytes; 1023 of
                     // them are left, so even one missing byte at the very end is a refusal.
                     const Bytes file = imdOfFlatTracks(3);
                     return cut(file, file.size() - 1);
                 },
                 Container::ImageDisk, RefusalKind::ImdTrack, 0},
        TellCase{"ImageDiskOfAnotherWord",
                 [] {
                     // Byte 4 is the version's first digit, right after "IMD ". With a letter
                     // there the file is no ImageDisk file, and it goes on to be taken for a D88.
                     Bytes file = imdOfFlatTracks(3);
                     file[4] = 'x';
                     return file;
                 },
                 Container::D88, RefusalKind::None, 1},
        TellCase{"Fdi", [] { return fixture::fdiImage(flatDisk()); }, Container::Fdi,
                 RefusalKind::None, 1, 100},
        // The data starts at the header size; the file's size is not looked at.
        // The usual header size is read whatever the file's size; any other only where it is
        // borne out.
        TellCase{"FdiAByteLongerThanItsHeaderSays",
                 [] { return grown(fixture::fdiImage(flatDisk()), 1); }, Container::Fdi,
                 RefusalKind::None, 1, 153},
        TellCase{"FdiAByteShorterThanItsHeaderSays",
                 [] { return cut(fixture::fdiImage(flatDisk()), 4096 + 1261568 - 1); },
                 Container::Fdi, RefusalKind::None, 1, 100},
        TellCase{"FdiWithTheSmallestHeaderExactly",
                 [] {
                     // An FDI header has eight values of four bytes, so 32 is the least it can
                     // take. The file is then exactly 32 + 1261568 bytes, which bears the unusual
                     // size out.
                     fixture::FdiHeader header;
                     header.headerSize = 32;
                     return fixture::fdiImage(flatDisk(), header);
                 },
                 Container::Fdi, RefusalKind::None, 1, 153},
        TellCase{"FdiWithTheSmallestHeaderAByteLonger",
                 [] {
                     // One byte more than the header and its data, and a header size other than
                     // the usual is no longer borne out; with the usual 4096 the same surplus is
                     // let pass.
                     fixture::FdiHeader header;
                     header.headerSize = 32;
                     return grown(fixture::fdiImage(flatDisk(), header), 1);
                 },
                 Container::Fdi, RefusalKind::FdiSize, 0},
        TellCase{"FdiOfOneHead", [] { return fixture::fdiImage({}, fdiHeader(1024, 8, 1, 77)); },
                 Container::Fdi, RefusalKind::FdiGeometry, 0},
        TellCase{"FdiOfAnotherGeometry",
                 [] { return fixture::fdiImage({}, fdiHeader(512, 18, 2, 80)); }, Container::Fdi,
                 RefusalKind::FdiGeometry, 0},
        TellCase{"FdiWhoseDataSizeIsNotTheProduct",
                 [] {
                     // The geometry gives 1024 x 8 x 2 x 77 = 1261568 bytes. A data size one byte
                     // off means that the file is not an FDI at all, so it is read as a D88 and
                     // not refused.
                     fixture::FdiHeader header;
                     header.dataSize = 1261568 - 1;
                     return fixture::fdiImage({}, header);
                 },
                 Container::D88, RefusalKind::None, 64},
        // 0x10000 x 0x10001 is 0x10000 in 32 bits, which the data size gives.
        TellCase{"FdiWhoseProductPassesThirtyTwoBits",
                 [] {
                     // The true product is 0x100010000. Only a comparison in more than 32 bits
                     // sees that it differs from the data size, and the D88 expected below depends
                     // on that.
                     fixture::FdiHeader header = fdiHeader(0x10000, 0x10001, 1, 1);
                     header.dataSize = 0x10000;
                     return fixture::fdiImage({}, header);
                 },
                 Container::D88, RefusalKind::None, 64},
        TellCase{"FdiWithAHeaderSizeBelow32",
                 [] {
                     // 31 is one below the least an FDI header can take, so the file is no FDI.
                     // Its 700 bytes are just enough for a D88 header of 688.
                     fixture::FdiHeader header;
                     header.headerSize = 31;
                     return cut(fixture::fdiImage({}, header), 700);
                 },
                 Container::D88, RefusalKind::None, 1},
        TellCase{"FdiWhoseFirstValueIsNotZero",
                 [] {
                     // An FDI starts with a value of zero; any other there rules the container
                     // out, however well the rest of the header fits.
                     fixture::FdiHeader header;
                     header.first = 1;
                     return fixture::fdiImage({}, header);
                 },
                 Container::D88, RefusalKind::None, 64},
        TellCase{"Headerless", flatDisk, Container::Headerless, RefusalKind::None, 1, 153},
        TellCase{"D88OfTheDisksSizeThatSaysSo",
                 [] { return withField(flatDisk(), D88_IMAGE_SIZE_OFFSET, 1261568); },
                 Container::D88, RefusalKind::None, 1},
        TellCase{"OneByteShortOfTheDisk", [] { return cut(flatDisk(), 1261567); }, Container::D88,
                 RefusalKind::None, 1},
        TellCase{"OneByteLongerThanTheDisk",
                 [] {
                     // A headerless image has nothing but its size to be known by, so one byte
                     // past 1261568 already makes the file a D88, just as one byte short of it
                     // does.
                     Bytes bytes = flatDisk();
                     bytes.push_back(0);
                     return bytes;
                 },
                 Container::D88, RefusalKind::None, 1},
        TellCase{"ShorterThanAnyHeader", [] { return Bytes(100, 0); }, Container::D88,
                 RefusalKind::None, 0}),
    CaseName());

// ---- why a run stops, in every container: the first cause that applies

struct CauseCase {
    const char* name;
    std::function<Bytes()> file;
    // The track's place in the image, apart from the ID looked for on it: the two can disagree, as
    // where track 2, which is cylinder 1, is asked for a sector of cylinder 2.
    int track;
    int c, h, r, n;
    // More than one sector's worth lets the run go on past the first sector, and `got` then counts
    // the whole sectors before the stop: 3 x 1024 asked with the third cut off gives 2048.
    int totalBytes;
    int got;
    StopCause why;
    // The number that goes with the cause: the D88's size field for a track past the image's end,
    // the bytes a short sector does hold; 0 for every other cause here.
    int whyValue = 0;
};

class CauseTest : public ContainerTest, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(CauseTest, RunSaysWhyItStopped) {
    const CauseCase& p = GetParam();
    openSelected(p.file());
    Bytes dest(static_cast<std::size_t>(p.totalBytes));
    // nullptr and 0 give the run no room to record flaws; these cases are only about the stop.
    // `why` starts as None, which a run that gets everything has to leave in place.
    RunTrace trace{{}, StopCause::None, 0, nullptr, 0, 0};
    EXPECT_EQ(reader_.readSectors(p.track, p.c, p.h, p.r, p.n, dest.data(), p.totalBytes, trace),
              p.got);
    EXPECT_EQ(trace.why, p.why);
    EXPECT_EQ(trace.whyValue, p.whyValue);
}

// The seed is R alone, so the data would be the same on each track; only the IDs carry the track's
// cylinder and head.
std::vector<fixture::Record> d88Track(int track) {
    std::vector<fixture::Record> records;
    for (std::uint8_t r = 1; r <= 8; ++r) {
        records.push_back(record(static_cast<std::uint8_t>(track / 2),
                                 static_cast<std::uint8_t>(track % 2), r, 3,
                                 pattern(SECTOR, static_cast<unsigned>(r))));
    }
    return records;
}

// Only track 0 is stored, which makes track 1 the absent one in the cases below.
Bytes d88Disk() {
    return ImageBuilder().track(0, d88Track(0)).build();
}

// Where R `r` of track 0's data starts in d88Disk().
std::size_t d88DataOf(int r) {
    // Each sector is a record header of 16 bytes and its data, after the 688 bytes of the image's
    // header: R 3's data starts at 688 + 2 x 1040 + 16 = 2784. A cut at 8 bytes less leaves half
    // of R 3's record header.
    return D88_HEADER_SIZE + static_cast<std::size_t>(r - 1) * (16 + SECTOR) + 16;
}

// `change` runs after the good track is in the builder, so that it can put a false track offset or
// size field over an image that is otherwise whole.
Bytes d88With(const std::function<void(ImageBuilder&)>& change) {
    ImageBuilder image;
    image.track(0, d88Track(0));
    change(image);
    return image.build();
}

// Changes R 1 before the image is built. Where its data is shortened to 256 bytes, its ID still
// says N 3, and that disagreement is what a short sector is.
Bytes d88WithFirstRecord(const std::function<void(fixture::Record&)>& change) {
    std::vector<fixture::Record> records = d88Track(0);
    change(records.front());
    return ImageBuilder().track(0, records).build();
}

Bytes headerless() {
    return flatDisk();
}

// `dataLength` counts from the end of the 4096-byte header. 8192 + 2 x 1024 + 100 keeps track 0, R
// 1 and R 2 of track 1, and 100 bytes of R 3.
Bytes fdiCutAt(std::size_t dataLength) {
    return cut(fixture::fdiImage(flatDisk()), 4096 + dataLength);
}

// Row 0 holds R 1 to R 3 of track 0; row 1 is there but unused.
Bytes nfdDisk(std::optional<std::size_t> length = std::nullopt) {
    Bytes image = fixture::nfdImage(
        {{nfdSlot(0, 0, 1, 3, pattern(SECTOR, 1)), nfdSlot(0, 0, 2, 3, pattern(SECTOR, 2)),
          nfdSlot(0, 0, 3, 3, pattern(SECTOR, 3))}});
    // A length may also end inside the slot table: 0x120 + 2 x 16 + 8 = 328 bytes keep two slots
    // of 16 bytes and half of the third.
    return length ? cut(image, *length) : image;
}

// After the name and the file come the track, C, H, R and N, the bytes asked for, those got, and
// the cause. DimTrackNotStored asks for 2048 bytes from R 8 of track 0: R 8 gives 1024, the run
// goes on to track 1, which is not stored, and the cause told is that of track 1.
INSTANTIATE_TEST_SUITE_P(
    ReadSectors, CauseTest,
    ::testing::Values(
        CauseCase{"D88AbsentTrack", d88Disk, 1, 0, 1, 1, 3, 1024, 0, StopCause::NoSuchTrack},
        CauseCase{"D88NegativeTrackEntry",
                  [] { return d88With([](ImageBuilder& i) { i.trackOffset(0, 0xFFFFFF00u); }); }, 0,
                  0, 0, 1, 3, 1024, 0, StopCause::NoSuchTrack},
        CauseCase{"D88TrackIndexPastTheTable", d88Disk, 164, 0, 0, 1, 3, 1024, 0,
                  StopCause::NoSuchTrack},
        CauseCase{"D88SizeFieldOfZero",
                  [] { return d88With([](ImageBuilder& i) { i.sizeField(0); }); }, 0, 0, 0, 1, 3,
                  1024, 0, StopCause::TrackPastImageEnd, 0},
        CauseCase{"D88NegativeSizeField",
                  [] { return d88With([](ImageBuilder& i) { i.sizeField(0xFFFFFFF0u); }); }, 0, 0,
                  0, 1, 3, 1024, 0, StopCause::TrackPastImageEnd, -16},
        CauseCase{"D88RecordHeaderCutOff", [] { return cut(d88Disk(), d88DataOf(3) - 8); }, 0, 0, 0,
                  1, 3, 3 * 1024, 2048, StopCause::FileEndsInTrack},
        CauseCase{"D88CountReached", d88Disk, 0, 0, 0, 9, 3, 1024, 0, StopCause::NoSuchSector},
        CauseCase{"D88CountZero",
                  [] { return d88WithFirstRecord([](fixture::Record& r) { r.count = 0; }); }, 0, 0,
                  0, 1, 3, 1024, 0, StopCause::NoSuchSector},
        CauseCase{"D88ShortSector",
                  [] { return d88WithFirstRecord([](fixture::Record& r) { r.data.resize(256); }); },
                  0, 0, 0, 1, 3, 1024, 0, StopCause::ShortSector, 256},
        // A sector both too short and cut off by the file's end is too short first.
        CauseCase{"D88ShortSectorCutOff",
                  [] {
                      Bytes image =
                          d88WithFirstRecord([](fixture::Record& r) { r.data.resize(512); });
                      // 100 of the sector's 512 bytes are left, so both causes hold at once; the
                      // size reported has to be the 512 of its header, not what the file still
                      // has.
                      return cut(image, d88DataOf(1) + 100);
                  },
                  0, 0, 0, 1, 3, 1024, 0, StopCause::ShortSector, 512},
        CauseCase{"D88DataCutOff", [] { return cut(d88Disk(), d88DataOf(2) + 100); }, 0, 0, 0, 1, 3,
                  2048, 1024, StopCause::FileEndsInSector},
        CauseCase{"D88DataWhollyPastTheEnd", [] { return cut(d88Disk(), d88DataOf(2)); }, 0, 0, 0,
                  1, 3, 2048, 1024, StopCause::FileEndsInSector},
        CauseCase{"HeaderlessTrackPastTheLast", headerless, 154, 77, 0, 1, 3, 1024, 0,
                  StopCause::NoSuchTrack},
        CauseCase{"HeaderlessOtherCylinder", headerless, 2, 2, 0, 1, 3, 1024, 0,
                  StopCause::NoSuchSector},
        CauseCase{"HeaderlessSectorNine", headerless, 0, 0, 0, 9, 3, 1024, 0,
                  StopCause::NoSuchSector},
        CauseCase{"HeaderlessOtherSizeCode", headerless, 0, 0, 0, 1, 2, 512, 0,
                  StopCause::NoSuchSector},
        CauseCase{"HeaderlessRunAcrossTracks", headerless, 0, 0, 0, 7, 3, 4 * 1024, 4 * 1024,
                  StopCause::None},
        CauseCase{"DimTrackNotStored",
                  [] { return fixture::dimImage(dimTracks({0, 2}), DimLayout::Packed); }, 0, 0, 0,
                  8, 3, 2048, 1024, StopCause::NoSuchTrack},
        CauseCase{"FdiEndsAtASector", [] { return fdiCutAt(8192 + 2 * SECTOR); }, 1, 0, 1, 1, 3,
                  3 * 1024, 2048, StopCause::FileEndsInTrack},
        CauseCase{"FdiEndsInsideASector", [] { return fdiCutAt(8192 + 2 * SECTOR + 100); }, 1, 0, 1,
                  1, 3, 3 * 1024, 2048, StopCause::FileEndsInSector},
        CauseCase{"NfdRowWithoutAUsedSlot", [] { return nfdDisk(); }, 1, 0, 1, 1, 3, 1024, 0,
                  StopCause::NoSuchTrack},
        CauseCase{"NfdRowPastTheTable", [] { return nfdDisk(); }, 163, 81, 1, 1, 3, 1024, 0,
                  StopCause::NoSuchTrack},
        CauseCase{"NfdNoSlotWithTheId", [] { return nfdDisk(); }, 0, 0, 0, 4, 3, 1024, 0,
                  StopCause::NoSuchSector},
        // Two slots of row 0 are whole in the file; the third is cut off.
        CauseCase{"NfdSlotCutOff", [] { return nfdDisk(0x120 + 2 * 16 + 8); }, 0, 0, 0, 3, 3, 1024,
                  0, StopCause::FileEndsInTrack},
        CauseCase{"NfdDataPastTheEnd", [] { return nfdDisk(NFD_HEADER + SECTOR + 100); }, 0, 0, 0,
                  1, 3, 3 * 1024, 1024, StopCause::FileEndsInSector}),
    CaseName());

// ---- where an NFD keeps each sector

TEST_F(ContainerTest, NfdFindsTheFirstUsedSlotWithTheId) {
    // An unused slot has no data; the second slot of R 1 is never found.
    openSelected(fixture::nfdImage({{unused(), nfdSlot(0, 0, 1, 3, pattern(SECTOR, 1)),
                                     nfdSlot(0, 0, 1, 3, pattern(SECTOR, 2))},
                                    {nfdSlot(0, 1, 1, 3, pattern(SECTOR, 3))}}));
    Bytes dest(SECTOR);
    ASSERT_EQ(reader_.readSector(0, 0, 0, 1, 3, dest.data(), 1024), 1024);
    EXPECT_EQ(dest, pattern(SECTOR, 1));
    // The second R 1 cannot be found, but its data still takes up room: track 1's sector starts 2
    // x 1024 bytes into the data, after both of them, and the unused slot adds nothing.
    ASSERT_EQ(reader_.readSector(1, 0, 1, 1, 3, dest.data(), 1024), 1024);
    EXPECT_EQ(dest, pattern(SECTOR, 3));
}

// Past the tracks the cut reads, a slot of N 8 takes 32768 bytes like any other slot of its size.
TEST_F(ContainerTest, NfdSlotsAfterOneOfSizeCode8LiePastIts32768Bytes) {
    std::vector<std::vector<NfdSlot>> rows(42);
    // The data of rows 40 and 41 lies at 0, 1024, 33792 and 34816, counted from the header's end.
    // The last two are found only if the N 8 slot is counted as exactly 32768 bytes.
    rows[40] = {nfdSlot(20, 0, 1, 3, pattern(SECTOR, 1)), nfdSlot(20, 0, 2, 8, pattern(32768, 2)),
                nfdSlot(20, 0, 3, 3, pattern(SECTOR, 3))};
    rows[41] = {nfdSlot(20, 1, 1, 3, pattern(SECTOR, 4))};
    openSelected(fixture::nfdImage(rows));
    Bytes dest(32768);
    ASSERT_EQ(reader_.readSector(40, 20, 0, 2, 8, dest.data(), 32768), 32768);
    EXPECT_EQ(dest, pattern(32768, 2));
    dest.resize(SECTOR);
    ASSERT_EQ(reader_.readSector(40, 20, 0, 3, 3, dest.data(), 1024), 1024);
    EXPECT_EQ(dest, pattern(SECTOR, 3));
    ASSERT_EQ(reader_.readSector(41, 20, 1, 1, 3, dest.data(), 1024), 1024);
    EXPECT_EQ(dest, pattern(SECTOR, 4));
    std::uint8_t ids[16];
    // Three IDs of four bytes each, C, H, R and N; ids[7] below is the N of the second.
    ASSERT_EQ(reader_.readSectorIds(40, ids, sizeof ids), 12);
    EXPECT_EQ(ids[7], 8);
}

TEST_F(ContainerTest, NfdDataStartsAtTheHeaderSize) {
    const std::uint32_t headerSize = NFD_HEADER + 512;
    Bytes image = fixture::nfdImage({{nfdSlot(0, 0, 1, 3, pattern(SECTOR, 5))}}, headerSize);
    // Checks the fixture before the reader: a header size other than the usual is read only where
    // the file's size bears it out, so the image must be exactly the header and one sector.
    ASSERT_EQ(image.size(), headerSize + SECTOR);
    openSelected(image);
    Bytes dest(SECTOR);
    ASSERT_EQ(reader_.readSector(0, 0, 0, 1, 3, dest.data(), 1024), 1024);
    EXPECT_EQ(dest, pattern(SECTOR, 5));
}

TEST_F(ContainerTest, NfdStatusIsTheDumpsAndDeletedDataIsAMark) {
    NfdSlot flawed = nfdSlot(0, 0, 1, 3, pattern(SECTOR, 1));
    flawed.status = 0xB0;
    NfdSlot deleted = nfdSlot(0, 0, 2, 3, pattern(SECTOR, 2));
    deleted.deleted = 1;
    openSelected(fixture::nfdImage({{flawed, deleted}}));
    Bytes dest(2 * SECTOR);
    // Room for two flaws, one for each sector, so that a deleted sector wrongly taken for a flaw
    // would have its place too.
    SectorFlaw flaws[2] = {};
    RunTrace trace{{}, StopCause::None, 0, flaws, 2, 0};
    // A flawed sector does not stop a run: both sectors are copied, and the flaw is only noted in
    // the trace.
    ASSERT_EQ(reader_.readSectors(0, 0, 0, 1, 3, dest.data(), 2048, trace), 2048);
    // Has to hold before the entry is looked at: flaws[0] means something only once the run has
    // filled it. The deleted sector must not be counted.
    ASSERT_EQ(trace.flawCount, 1);
    EXPECT_EQ(flaws[0].at.id.r, 1);
    EXPECT_EQ(flaws[0].status, 0xB0);
}

TEST_F(ContainerTest, NfdListsTheUsedSlotsOfARow) {
    openSelected(fixture::nfdImage({{unused(), nfdSlot(5, 1, 7, 2, pattern(512, 1)), unused(),
                                     nfdSlot(9, 0, 3, 1, pattern(256, 2))}}));
    std::uint8_t ids[16];
    // Two used slots give 2 x 4 = 8 bytes, in the order of the row and with the IDs just as they
    // are recorded, even though C 5 and C 9 are not this track's cylinder.
    ASSERT_EQ(reader_.readSectorIds(0, ids, sizeof ids), 8);
    const std::uint8_t wanted[] = {5, 1, 7, 2, 9, 0, 3, 1};
    EXPECT_EQ(std::memcmp(ids, wanted, sizeof wanted), 0);
    EXPECT_EQ(reader_.readSectorIds(1, ids, sizeof ids), 0);
}

// ---- an ImageDisk track: its IDs in its maps, each data record's type its status

// Track 2, cylinder 1 head 0, recorded in FM, of every kind of data record: R 1 compressed, R 2
// deleted, R 3 with a data error, R 4 all three, R 5 no data; R 6 of cylinder 9 and R 7 of head
// 1, by the maps; R 8 as it is.
Bytes imdOfEveryKind() {
    return imdOfFlatTracks(3, [](int track, fixture::ImdTrack& record) {
        if (track != 2) {
            return;
        }
        // Mode 0 is FM; the reader has to tell it as 0x40, the density byte D88 uses for it.
        record.mode = 0;
        // s[i] is R i + 1, as imdOfFlatTracks() filled it. The fields are C, H, R, the data
        // record's type and its data; a sector changed only in part keeps the rest.
        std::vector<fixture::ImdSector>& s = record.sectors;
        // Type 2 is a compressed record: a single byte that stands for all of the sector's 1024.
        s[0] = {1, 0, 1, 2, {0x5A}};
        s[1].type = 3;
        s[2].type = 5;
        s[3] = {1, 0, 4, 8, {0x11}};
        // Type 0 is a sector whose ID was read but not its data: the record is the type byte
        // alone, and the sector still counts in the track's list.
        s[4] = {1, 0, 5, 0, {}};
        s[5].c = 9;
        s[6].h = 1;
    });
}

struct ImdReadCase {
    const char* name;
    WantedId id;
    StopCause why;
    std::uint8_t status;
    bool deleted;
    // Left nullptr where no data is expected; the test returns before it would call it.
    std::function<Bytes()> bytes;
};

class ImdReadTest : public ContainerTest, public ::testing::WithParamInterface<ImdReadCase> {};

TEST_P(ImdReadTest, GivesTheSectorAsItsRecordSays) {
    const ImdReadCase& c = GetParam();
    openSelected(imdOfEveryKind());
    Bytes dest(SECTOR);
    // The 2 is the track's place in the file, and the ID is matched against the track's maps. R 6
    // is therefore found as cylinder 9 and not as cylinder 1.
    const SectorRead read = reader_.findSector(2, c.id, dest.data(), SECTOR);
    EXPECT_EQ(read.why, c.why);
    // Without a sector nothing may be copied, and there are no status and bytes to compare;
    // returning here also keeps the empty c.bytes from being called.
    if (c.why != StopCause::None) {
        EXPECT_EQ(read.copied, 0);
        return;
    }
    EXPECT_EQ(read.copied, SECTOR);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.deleted, c.deleted);
    EXPECT_EQ(reader_.lastDensity(), 0x40);
    EXPECT_EQ(dest, c.bytes());
}

// The seed of flatTrack() for one sector: track 2, R 3 is 2 x 8 + 3 = 19.
Bytes flatSector(int track, int r) {
    return pattern(SECTOR, static_cast<unsigned>(track * 8 + r));
}

// AfterEveryKind shows that every kind's length is counted right. The records of R 1 to R 7 take
// 2, 1025, 1025, 2, 1, 1025 and 1025 bytes, so R 8's starts 4105 bytes after the first; one wrong
// length before it would give other data.
INSTANTIATE_TEST_SUITE_P(
    ImageDisk, ImdReadTest,
    ::testing::Values(
        ImdReadCase{"Compressed",
                    {1, 0, 1, 3},
                    StopCause::None,
                    0,
                    false,
                    [] { return Bytes(SECTOR, 0x5A); }},
        ImdReadCase{
            "Deleted", {1, 0, 2, 3}, StopCause::None, 0, true, [] { return flatSector(2, 2); }},
        ImdReadCase{"WithADataError",
                    {1, 0, 3, 3},
                    StopCause::None,
                    0xB0,
                    false,
                    [] { return flatSector(2, 3); }},
        ImdReadCase{"CompressedDeletedWithADataError",
                    {1, 0, 4, 3},
                    StopCause::None,
                    0xB0,
                    true,
                    [] { return Bytes(SECTOR, 0x11); }},
        ImdReadCase{"WithoutData", {1, 0, 5, 3}, StopCause::NoDataField, 0, false, nullptr},
        ImdReadCase{"OfAnotherCylinderByItsMap",
                    {9, 0, 6, 3},
                    StopCause::None,
                    0,
                    false,
                    [] { return flatSector(2, 6); }},
        ImdReadCase{
            "NotOfTheTracksCylinder", {1, 0, 6, 3}, StopCause::NoSuchSector, 0, false, nullptr},
        ImdReadCase{"OfAnotherHeadByItsMap",
                    {1, 1, 7, 3},
                    StopCause::None,
                    0,
                    false,
                    [] { return flatSector(2, 7); }},
        ImdReadCase{"AfterEveryKind",
                    {1, 0, 8, 3},
                    StopCause::None,
                    0,
                    false,
                    [] { return flatSector(2, 8); }},
        ImdReadCase{"OfAnotherSizeCode", {1, 0, 8, 2}, StopCause::NoSuchSector, 0, false, nullptr}),
    CaseName());

TEST_F(ContainerTest, ImageDiskListsATracksIdsInItsOrder) {
    openSelected(imdOfEveryKind());
    std::uint8_t ids[40];
    // All eight IDs, 8 x 4 = 32 bytes, including R 5, which has no data. Byte 16 below is where
    // the fifth ID starts.
    ASSERT_EQ(reader_.readSectorIds(2, ids, sizeof ids), 32);
    const std::uint8_t wanted[] = {1, 0, 5, 3, 9, 0, 6, 3, 1, 1, 7, 3};
    EXPECT_EQ(std::memcmp(ids + 16, wanted, sizeof wanted), 0);
    EXPECT_EQ(reader_.readSectorIds(3, ids, sizeof ids), 0);
    EXPECT_EQ(reader_.trackCount(), 3);
}

// ---- the IDs of a flat image's track are the disk's; a sector is there as far as its data is

TEST_F(ContainerTest, FlatTracksListTheIdsTheFileHolds) {
    // Keeps track 0 whole, and of track 1 three sectors and a single byte of the fourth.
    openSelected(fdiCutAt(8192 + 3 * SECTOR + 1));
    std::uint8_t ids[40];
    ASSERT_EQ(reader_.readSectorIds(0, ids, sizeof ids), 32);
    const std::uint8_t first[] = {0, 0, 1, 3, 0, 0, 2, 3};
    EXPECT_EQ(std::memcmp(ids, first, sizeof first), 0);
    // Byte 30 is the third byte of the eighth ID, 7 x 4 + 2, and so its R.
    EXPECT_EQ(ids[30], 8);
    // R 4 of track 1 has one byte in the file; R 5 none.
    ASSERT_EQ(reader_.readSectorIds(1, ids, sizeof ids), 16);
    const std::uint8_t last[] = {0, 1, 4, 3};
    EXPECT_EQ(std::memcmp(ids + 12, last, sizeof last), 0);
    EXPECT_EQ(reader_.readSectorIds(154, ids, sizeof ids), 0);
    // Six bytes of room hold one ID of four; the second would not fit whole, so it is left out and
    // not cut.
    EXPECT_EQ(reader_.readSectorIds(0, ids, 6), 4);
}

// Room for exactly a track's sectors holds every one of them.
TEST_F(ContainerTest, ListingIntoRoomForExactlyATracksSectorsGivesEveryOne) {
    for (const auto& [container, image] :
         {std::pair{"headerless", flatDisk()}, std::pair{"NFD", nfdOfFlatTracks()}}) {
        // Adds the container's name to a failure's message, since both rounds of the loop fail on
        // the same lines.
        SCOPED_TRACE(container);
        openSelected(image);
        // Exactly 8 x 4 bytes, with none to spare: a check for room that is off by one would lose
        // the eighth ID, which is the one compared below.
        std::uint8_t ids[32];
        ASSERT_EQ(reader_.readSectorIds(5, ids, sizeof ids), 32);
        const std::uint8_t last[] = {2, 1, 8, 3};
        EXPECT_EQ(std::memcmp(ids + 28, last, sizeof last), 0);
        // The next round writes its image to the same path, so the reader should be done with this
        // file before then.
        reader_.open(nullptr);
    }
}

// ---- which of several dumps' reads of a part a merged run takes

constexpr std::uint8_t NONE = NO_GROUP;

// One part of the disk as several dumps read it: reads[i] and groups[i] belong to dump i. A group
// is named by the number, from 0, of the first dump that gave its bytes; flawed and unread reads
// have NONE.
struct ChoiceCase {
    const char* name;
    std::vector<ReadKind> reads;
    // Of each read without an error, the first dump that gave the same bytes.
    std::vector<std::uint8_t> groups;
    // The number of the dump whose read is taken, not of the group; -1 where no dump read
    // anything.
    int chosen;
};

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTest, TakesTheGroupOfMostCleanThenUnverifiedReadsElseTheFirstFlawed) {
    const ChoiceCase& p = GetParam();
    // chooseRead() gets two bare pointers and a single count, so lists of different lengths would
    // make it read past the shorter one.
    ASSERT_EQ(p.reads.size(), p.groups.size());
    std::vector<DumpRead> reads;
    for (const ReadKind kind : p.reads) {
        reads.push_back({kind, {}});
    }
    EXPECT_EQ(chooseRead(reads.data(), p.groups.data(), static_cast<int>(reads.size())), p.chosen);
}

using Kind = ReadKind;

// In AsManyCleanThenMoreUnverified, groups 0 and 1 have one clean read each, and the unverified
// read of dump 2 tips it to group 1. In TheGroupsCleanReadOverItsFirst both dumps gave the same
// bytes, and dump 1 is taken because its read is the one recorded clean.
INSTANTIATE_TEST_SUITE_P(
    Merge, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"OneClean", {Kind::Clean}, {0}, 0},
        ChoiceCase{"OneUnread", {Kind::Unread}, {NONE}, -1},
        ChoiceCase{
            "EveryOneUnread", {Kind::Unread, Kind::Unread, Kind::Unread}, {NONE, NONE, NONE}, -1},
        ChoiceCase{"CleanAfterFlawedAndUnverified",
                   {Kind::Flawed, Kind::Unverified, Kind::Unread, Kind::Clean, Kind::Clean},
                   {NONE, 1, NONE, 3, 3},
                   3},
        ChoiceCase{"TwoCleanOutvoteOneThatComesFirst",
                   {Kind::Clean, Kind::Clean, Kind::Clean},
                   {0, 1, 1},
                   1},
        // Copies that record no status never outvote a read recorded clean.
        ChoiceCase{"OneCleanOutweighsTwoUnverified",
                   {Kind::Unverified, Kind::Unverified, Kind::Clean},
                   {0, 0, 2},
                   2},
        ChoiceCase{"AsManyCleanThenMoreUnverified",
                   {Kind::Clean, Kind::Clean, Kind::Unverified},
                   {0, 1, 1},
                   1},
        ChoiceCase{"ATieGoesToTheEarliestGroup", {Kind::Unverified, Kind::Unverified}, {0, 1}, 0},
        ChoiceCase{"TheGroupsCleanReadOverItsFirst", {Kind::Unverified, Kind::Clean}, {0, 0}, 1},
        ChoiceCase{"TwoUnverifiedOutvoteOne",
                   {Kind::Unverified, Kind::Unverified, Kind::Unverified},
                   {0, 1, 1},
                   1},
        ChoiceCase{"UnverifiedOverFlawed",
                   {Kind::Flawed, Kind::Unread, Kind::Unverified},
                   {NONE, NONE, 2},
                   2},
        ChoiceCase{
            "FirstOfTwoFlawed", {Kind::Unread, Kind::Flawed, Kind::Flawed}, {NONE, NONE, NONE}, 1}),
    CaseName());

// ---- why a disk cannot be opened

TEST_F(ContainerTest, OpenSaysWhyItFailed) {
    EXPECT_FALSE(reader_.open(dir_.file("missing").c_str()));
    EXPECT_EQ(reader_.openError().stage, OpenStage::Open);
    EXPECT_EQ(reader_.openError().error, ENOENT);
    std::filesystem::create_directory(dir_.path() / "folder");
    // On many POSIX systems a folder can be opened for reading, and only the read fails, with
    // EISDIR. The test wants it told as a failure to open all the same.
    EXPECT_FALSE(reader_.open(dir_.file("folder").c_str()));
    EXPECT_EQ(reader_.openError().stage, OpenStage::Open);
#if defined(_WIN32)
    EXPECT_EQ(reader_.openError().error, EACCES);
#else
    EXPECT_EQ(reader_.openError().error, EISDIR);
#endif
    // Ten bytes are no disk of any kind, but the file can be read, so open() succeeds. The error
    // left by the two failures before must be gone as well, since the reader is the same one.
    EXPECT_TRUE(reader_.open(write(Bytes(10, 0)).c_str()));
    EXPECT_EQ(reader_.openError().stage, OpenStage::None);
}

}  // namespace
