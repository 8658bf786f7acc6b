/*
 * Checks a D88 disk image reader by writing hand-built images to real files and comparing what
 * comes back with the bytes the builder put in. Calls follow the order the reader needs: open a
 * file, select an image in it, then read sectors, runs of sectors or the ID list of a track. The
 * fixture owns the temporary directory and the reader, and parameterised suites derive from it so
 * that a table row needs just its input and the expected result. Many tables sit on a limit, one
 * value on each side of it. Destination buffers are often prefilled with a marker byte, which
 * exposes writes beyond the promised length.
 */
#include "image/d88_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "tests/test_support.h"

using fixture::Bytes;
using fixture::filled;
using fixture::ImageBuilder;
using fixture::pattern;
using fixture::record;

namespace {

// Fills destination buffers before a read, so a byte that still holds it was not written.
constexpr std::uint8_t UNTOUCHED = 0xA5;

// A reader over bytes written to a file of a fresh temporary directory.
class ReaderTest : public ::testing::Test {
protected:
    // The default name suits a test with one file. A test that needs a second file beside the
    // first passes its own name, since both land in the same directory.
    std::string write(const Bytes& bytes, const std::string& name = "disk.d88") {
        const std::string path = dir_.file(name);
        fixture::writeFile(path, bytes);
        return path;
    }
    // Opens and selects image 0; the test fails at once when either does not succeed.
    void openSelected(const Bytes& bytes) {
        // ASSERT_TRUE needs an enclosing function that returns void, so this helper reports
        // through the test result and not by a return value.
        ASSERT_TRUE(reader_.open(write(bytes).c_str()));
        ASSERT_TRUE(reader_.selectDisk(0));
    }

    // Members are destroyed in reverse order, so with this one declared first the reader is gone,
    // and its file closed, before the directory object is.
    TempDir dir_;
    D88Reader reader_;
};

// With no track added the image is a bare header, which is enough for tests of the scan and of
// selection.
Bytes oneImage(const std::string& name, std::uint8_t mediaType = 0) {
    return ImageBuilder().name(name).mediaType(mediaType).build();
}

// A track of 8 sectors of 1024 bytes, R 1 to 8, each with its own content.
std::vector<fixture::Record> fullTrack(int track, std::uint8_t c, std::uint8_t h) {
    std::vector<fixture::Record> records;
    for (std::uint8_t r = 1; r <= 8; ++r) {
        // The seed is track * 8 + r: track 0 uses 1 to 8 and track 1 uses 9 to 16, so no two
        // sectors of different tracks share a seed. It comes from the track index and not from C
        // and H, which lets a test give equal IDs different content. N 3 stands for 128 << 3 =
        // 1024 bytes.
        records.push_back(record(c, h, r, 3, pattern(1024, static_cast<unsigned>(track * 8 + r))));
    }
    return records;
}

// Must keep the same seed formula as fullTrack, because tests use it to predict what a read
// returns. For track 1 and R 2 both use seed 10.
Bytes sectorContent(int track, int r) {
    return pattern(1024, static_cast<unsigned>(track * 8 + r));
}

// ---- the scan of open

struct ScanCase {
    const char* name;
    // A function and not the bytes themselves, so a large file such as the one of 65 images is
    // built when its test runs and not when the table is set up.
    std::function<Bytes()> file;
    int imageCount;
};

class ScanTest : public ReaderTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanTest, CountsImages) {
    ASSERT_TRUE(reader_.open(write(GetParam().file()).c_str()));
    EXPECT_EQ(reader_.imageCount(), GetParam().imageCount);
}

// Each image gets its own name, and all have the same length because none has a track.
std::vector<Bytes> images(int count) {
    std::vector<Bytes> all;
    for (int i = 0; i < count; ++i) {
        all.push_back(oneImage("IMAGE" + std::to_string(i)));
    }
    return all;
}

// The scan is expected to count an image and then add its size field to reach the next one. Size 0
// leads back to the same position, so just the limit of 64 stops it. Size 0xFFFFFFFF is -1 when
// read as signed, which gives a next position below zero. In both this case and the one past the
// end, the image that holds the odd size still counts.
INSTANTIATE_TEST_SUITE_P(
    Open, ScanTest,
    ::testing::Values(ScanCase{"EmptyFile", [] { return Bytes(); }, 0},
                      ScanCase{"ShorterThanHeader", [] { return Bytes(687, 0); }, 0},
                      ScanCase{"OneImageWhoseSizeIsTheFile", [] { return oneImage("ONE"); }, 1},
                      ScanCase{"TwoImages", [] { return fixture::concat(images(2)); }, 2},
                      ScanCase{"MoreThan64ImagesIndexesTheFirst64",
                               [] { return fixture::concat(images(65)); }, 64},
                      ScanCase{"SizeZeroCountsTheSameImage64Times",
                               [] { return ImageBuilder().sizeField(0).build(); }, 64},
                      ScanCase{"SizePastTheEndEndsTheScanAfterThatImage",
                               [] { return ImageBuilder().sizeField(100000).build(); }, 1},
                      ScanCase{"TrailingBytesShorterThanAHeader",
                               [] {
                                   // A header takes 688 bytes, so 687 left over are one short of
                                   // another image and must not be counted.
                                   return fixture::concat({oneImage("A"), Bytes(687, 0)});
                               },
                               1},
                      ScanCase{"NegativeNextPositionEndsTheScan",
                               [] { return ImageBuilder().sizeField(0xFFFFFFFFu).build(); }, 1},
                      ScanCase{"NextPositionAbove31BitsEndsTheScan",
                               [] {
                                   // The second image starts after the first, so its start plus
                                   // 0x7FFFFFFF no longer fits in 31 bits. It was counted before
                                   // its size came into use, hence 2.
                                   return fixture::concat(
                                       {oneImage("A"),
                                        ImageBuilder().sizeField(0x7FFFFFFFu).build()});
                               },
                               2}),
    CaseName());

TEST_F(ReaderTest, SelectDiskReadsEachImageAtItsOffset) {
    // The track makes this image longer than a bare header: 688 + 8 * (16 + 1024) = 9008 bytes.
    // The second image therefore starts at an offset that has to come from the size field.
    const Bytes first =
        ImageBuilder().name("FIRST").mediaType(0x10).track(0, fullTrack(0, 0, 0)).build();
    const Bytes second = ImageBuilder().name("SECOND").mediaType(0x20).build();
    ASSERT_TRUE(reader_.open(write(fixture::concat({first, second})).c_str()));
    ASSERT_EQ(reader_.imageCount(), 2);

    // The later image is selected first and the earlier one after it, so selection has to work
    // backwards in the file as well and replace all that the previous one set.
    ASSERT_TRUE(reader_.selectDisk(1));
    EXPECT_STREQ(reader_.diskName(), "SECOND");
    EXPECT_EQ(reader_.mediaType(), 0x20);
    ASSERT_TRUE(reader_.selectDisk(0));
    EXPECT_STREQ(reader_.diskName(), "FIRST");
    EXPECT_EQ(reader_.mediaType(), 0x10);
}

// ---- the disk name

struct NameCase {
    const char* name;
    Bytes field;  // the 16 bytes at offset 0
    const char* expected;
};

class NameTest : public ReaderTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, IsStoredUpToTheFirstNulAndTerminated) {
    Bytes image = ImageBuilder().mediaType(0x20).build();
    // Overwrites the name field the builder wrote, since the cases need exact bytes, including a
    // field with no NUL at all.
    std::copy(GetParam().field.begin(), GetParam().field.end(), image.begin());
    // The byte after the field is not part of the name even when the field has no NUL.
    image[D88_NAME_SIZE] = 'X';
    openSelected(image);
    EXPECT_STREQ(reader_.diskName(), GetParam().expected);
    EXPECT_EQ(std::strlen(reader_.diskName()), std::strlen(GetParam().expected));
}

// Pads with NULs up to the given size. The copy is bounded by that size, so a string of exactly 16
// characters fills the field and leaves no terminator.
Bytes text(const char* s, std::size_t size) {
    Bytes bytes(size, 0);
    std::memcpy(bytes.data(), s, std::min(size, std::strlen(s)));
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(SelectDisk, NameTest,
                         ::testing::Values(NameCase{"Short", text("DISK", 16), "DISK"},
                                           NameCase{"SixteenCharactersWithoutNul",
                                                    text("ABCDEFGHIJKLMNOP", 16),
                                                    "ABCDEFGHIJKLMNOP"},
                                           NameCase{"StopsAtTheFirstNul",
                                                    [] {
                                                        // The field becomes A, B, NUL, C. A reader that
                                                        // merely trimmed NULs from the end would keep the C,
                                                        // while the name has to stop at index 2.
                                                        Bytes b = text("AB", 16);
                                                        b[3] = 'C';
                                                        return b;
                                                    }(),
                                                    "AB"},
                                           NameCase{"Empty", text("", 16), ""}),
                         CaseName());

// ---- selection failures

TEST_F(ReaderTest, NewReaderHasNothingSelected) {
    std::uint8_t dest[1024];
    EXPECT_EQ(reader_.imageCount(), 0);
    // The answer for nothing selected is -1 because 0 is a media type an image can really have;
    // oneImage uses it by default.
    EXPECT_EQ(reader_.mediaType(), -1);
    EXPECT_STREQ(reader_.diskName(), "");
    EXPECT_FALSE(reader_.selectDisk(0));
    EXPECT_EQ(reader_.readSector(0, 0, 0, 1, 3, dest, 1024), 0);
    EXPECT_EQ(reader_.readSectorIds(0, dest, 1024), 0);
}

TEST_F(ReaderTest, OpenFailsOnAMissingFile) {
    // A failed open must leave the reader as empty as a new one, with no image to select.
    EXPECT_FALSE(reader_.open(dir_.file("missing.d88").c_str()));
    EXPECT_EQ(reader_.imageCount(), 0);
    EXPECT_FALSE(reader_.selectDisk(0));
}

// A path is UTF-8. On Windows "\xFF" would be the same name in the ANSI code page of a Western
// system, which is not what the path says; elsewhere no file has that name.
TEST_F(ReaderTest, OpenTakesTheNameAsUtf8) {
    // The file is written under a plain name and then renamed through u8path, so the name on disk
    // comes from UTF-8 whatever the platform's narrow encoding is.
    std::filesystem::rename(write(oneImage("Y")), dir_.path() / std::filesystem::u8path(u8"ÿ.d88"));
    // Joining the result of u8string to a plain string relies on C++17, where it returns
    // std::string; from C++20 on it returns std::u8string.
    const std::string dir = dir_.path().u8string() + "/";
    EXPECT_TRUE(reader_.open((dir + u8"ÿ.d88").c_str()));
    EXPECT_EQ(reader_.imageCount(), 1);
    EXPECT_FALSE(reader_.open((dir + "\xFF.d88").c_str()));
#if defined(_WIN32)
    // The lone byte 0xFF is not valid UTF-8, so here the name is expected to fail in conversion,
    // before any file is looked for. Elsewhere the bytes serve as the name unchanged and the file
    // is simply not found.
    EXPECT_EQ(reader_.openError().error, EILSEQ);
#else
    EXPECT_EQ(reader_.openError().error, ENOENT);
#endif
}

TEST_F(ReaderTest, FileShorterThanAHeaderOpensButSelectsNothing) {
    // Success of open depends on the file being readable, not on its content. With no image
    // counted, even index 0 is out of range.
    ASSERT_TRUE(reader_.open(write(Bytes(600, 0)).c_str()));
    EXPECT_EQ(reader_.imageCount(), 0);
    EXPECT_FALSE(reader_.selectDisk(0));
}

struct FailedSelectionCase {
    const char* name;
    int index;
};

class FailedSelectionTest : public ReaderTest,
                            public ::testing::WithParamInterface<FailedSelectionCase> {};

TEST_P(FailedSelectionTest, ClearsTheSelectionAndEveryRead) {
    const Bytes image =
        ImageBuilder().name("DISK").mediaType(0x20).track(0, fullTrack(0, 0, 0)).build();
    openSelected(fixture::concat({image, image}));
    std::uint8_t dest[1024];
    // A read that works first proves there was a selection to lose; without it the zeros below
    // could come from an image that never was readable.
    ASSERT_EQ(reader_.readSector(0, 0, 0, 1, 3, dest, 1024), 1024);

    // An index out of range does not keep the earlier selection. The name, media type and sector
    // data must all go, or a caller who ignored the result would read from the wrong disk.
    EXPECT_FALSE(reader_.selectDisk(GetParam().index));
    EXPECT_EQ(reader_.mediaType(), -1);
    EXPECT_STREQ(reader_.diskName(), "");
    EXPECT_EQ(reader_.readSector(0, 0, 0, 1, 3, dest, 1024), 0);
    EXPECT_EQ(reader_.readSectors(0, 0, 0, 1, 3, dest, 1024), 0);
    EXPECT_EQ(reader_.readSectorIds(0, dest, 1024), 0);
}

// The file holds two images, so 2 is the first index past the end. 64 is the first index past the
// largest number of images the scan counts.
INSTANTIATE_TEST_SUITE_P(SelectDisk, FailedSelectionTest,
                         ::testing::Values(FailedSelectionCase{"IndexEqualToImageCount", 2},
                                           FailedSelectionCase{"NegativeIndex", -1},
                                           FailedSelectionCase{"FarIndex", 64}),
                         CaseName());

TEST_F(ReaderTest, CloseEndsEveryRead) {
    openSelected(ImageBuilder().mediaType(0x20).track(0, fullTrack(0, 0, 0)).build());
    // A null path closes the current file and counts as success, leaving the reader with no images
    // and no selection.
    EXPECT_TRUE(reader_.open(nullptr));
    std::uint8_t dest[1024];
    EXPECT_EQ(reader_.imageCount(), 0);
    EXPECT_EQ(reader_.mediaType(), -1);
    EXPECT_FALSE(reader_.selectDisk(0));
    EXPECT_EQ(reader_.readSector(0, 0, 0, 1, 3, dest, 1024), 0);
}

// ---- track lookup

struct TrackLookupCase {
    const char* name;
    int track;
    // Runs after the track has been added and before build, so it can override the table entry or
    // the size field. It is given the offset of the one record, to place limits exactly at it or
    // one byte below.
    std::function<void(ImageBuilder&, std::uint32_t recordOffset)> setUp;
    // Bytes readSector must return. The ID listing is checked from the same number: nonzero means
    // one entry there, zero means none.
    int expected;
};

class TrackLookupTest : public ReaderTest, public ::testing::WithParamInterface<TrackLookupCase> {};

TEST_P(TrackLookupTest, FindsOnlyTracksInsideTheImage) {
    // One record on track 5 at the end of the image; the size field says where the image ends.
    ImageBuilder image;
    // The data is just 128 bytes although N is 3. The ID is merely matched, and the record's own
    // data length decides how much is read.
    image.track(5, {record(0, 0, 1, 3, pattern(128, 1))});
    // The only record follows the header directly, so its offset in the image equals the header
    // size.
    const std::uint32_t recordOffset = D88_HEADER_SIZE;
    GetParam().setUp(image, recordOffset);
    openSelected(image.build());
    std::uint8_t dest[128];
    EXPECT_EQ(reader_.readSector(GetParam().track, 0, 0, 1, 3, dest, 128), GetParam().expected);
    // An ID entry is the four bytes C, H, R and N, so the single record gives 4. Both calls must
    // agree on which tracks exist.
    EXPECT_EQ(reader_.readSectorIds(GetParam().track, dest, 128), GetParam().expected ? 4 : 0);
}

// The table has 164 entries, so 163 is the last valid index; its case points that entry at the
// record of track 5. With the record at offset 688, an image size of 688 is still accepted and 687
// is not, so the check refuses only offsets greater than the size. Size 0xFFFFFFF0 is -16 when
// signed, and offset 0x80000000 is negative too.
INSTANTIATE_TEST_SUITE_P(
    ReadSector, TrackLookupTest,
    ::testing::Values(
        TrackLookupCase{"PresentTrack", 5, [](ImageBuilder&, std::uint32_t) {}, 128},
        TrackLookupCase{"AbsentTrack", 4, [](ImageBuilder&, std::uint32_t) {}, 0},
        TrackLookupCase{"NegativeTrackIndex", -1, [](ImageBuilder&, std::uint32_t) {}, 0},
        TrackLookupCase{"TrackIndex164", 164, [](ImageBuilder&, std::uint32_t) {}, 0},
        TrackLookupCase{"LastTrackIndex", 163,
                        [](ImageBuilder& i, std::uint32_t at) { i.trackOffset(163, at); }, 128},
        TrackLookupCase{"OffsetEqualToImageSizeIsAccepted", 5,
                        [](ImageBuilder& i, std::uint32_t at) { i.sizeField(at); }, 128},
        TrackLookupCase{"OffsetAboveImageSize", 5,
                        [](ImageBuilder& i, std::uint32_t at) { i.sizeField(at - 1); }, 0},
        TrackLookupCase{"NegativeImageSize", 5,
                        [](ImageBuilder& i, std::uint32_t) { i.sizeField(0xFFFFFFF0u); }, 0},
        TrackLookupCase{"NegativeOffset", 5,
                        [](ImageBuilder& i, std::uint32_t) { i.trackOffset(5, 0x80000000u); }, 0}),
    CaseName());

TEST_F(ReaderTest, NegativeTrackOffsetDoesNotReachIntoThePreviousImage) {
    // Image 0 ends in a record of 16 data bytes; image 1's entry points 32 bytes back at it.
    const Bytes first = ImageBuilder().track(0, {record(0, 0, 1, 0, pattern(16, 7))}).build();
    // A record is a 16-byte header plus its data, so 32 bytes back from image 1 is exactly the
    // start of image 0's record. Without a check for negative offsets the read would find a
    // perfectly valid sector and return 16.
    const Bytes second = ImageBuilder().trackOffset(0, static_cast<std::uint32_t>(-32)).build();
    ASSERT_TRUE(reader_.open(write(fixture::concat({first, second})).c_str()));
    ASSERT_TRUE(reader_.selectDisk(1));
    std::uint8_t dest[16];
    EXPECT_EQ(reader_.readSector(0, 0, 0, 1, 0, dest, 16), 0);
}

// ---- readSector

TEST_F(ReaderTest, ReadSectorFindsEachSectorOfATrackByItsId) {
    // Both tracks number their sectors 1 to 8 but differ in H and content, so data taken from the
    // wrong track cannot pass.
    openSelected(ImageBuilder().track(0, fullTrack(0, 0, 0)).track(1, fullTrack(1, 0, 1)).build());
    for (int r = 1; r <= 8; ++r) {
        Bytes dest(1024);
        ASSERT_EQ(reader_.readSector(1, 0, 1, r, 3, dest.data(), 1024), 1024) << "R " << r;
        EXPECT_EQ(dest, sectorContent(1, r)) << "R " << r;
    }
}

struct ReadSectorCase {
    const char* name;
    std::vector<fixture::Record> track;
    std::uint8_t c, h, r, n;
    int maxBytes;
    int expected;  // bytes copied; the first of them must be the record's data
};

class ReadSectorTest : public ReaderTest, public ::testing::WithParamInterface<ReadSectorCase> {};

TEST_P(ReadSectorTest, CopiesTheMatchingRecordsData) {
    const ReadSectorCase& p = GetParam();
    openSelected(ImageBuilder().track(0, p.track).build());
    // Twice the largest maxBytes in the table, so a write beyond the limit still lands inside the
    // buffer, where the comparison sees it.
    Bytes dest(2048, UNTOUCHED);
    EXPECT_EQ(reader_.readSector(0, p.c, p.h, p.r, p.n, dest.data(), p.maxBytes), p.expected);
    Bytes wanted(2048, UNTOUCHED);
    for (const fixture::Record& rec : p.track) {
        // Repeats the matching rule on the input: the first record whose four ID bytes all agree
        // supplies the data. When nothing is expected the buffer stays all marker bytes, so a
        // failed read may not touch it either.
        if (p.expected > 0 && rec.c == p.c && rec.h == p.h && rec.r == p.r && rec.n == p.n) {
            std::copy(rec.data.begin(), rec.data.begin() + p.expected, wanted.begin());
            break;
        }
    }
    EXPECT_EQ(dest, wanted) << "only the bytes copied may change";
}

// Replaces the sector count stored in one record, so that a track can claim more or fewer records
// than it has. It works on a copy and leaves the caller's record alone.
fixture::Record withCount(fixture::Record rec, std::uint16_t count) {
    rec.count = count;
    return rec;
}

// Data length and record count are taken from the records, not from N or from the first record
// alone. In EveryIdByteIsCompared the first four records each differ from the target in one ID
// byte. A count is compared with the records passed so far: 1 in the first record hides the
// second, while counts of 2 and then 5 let the walk reach a third. A result of 0 can mean a
// missing sector or a limit of zero bytes.
INSTANTIATE_TEST_SUITE_P(
    ReadSector, ReadSectorTest,
    ::testing::Values(
        ReadSectorCase{
            "WholeSector", {record(0, 0, 1, 3, pattern(1024, 1))}, 0, 0, 1, 3, 1024, 1024},
        ReadSectorCase{"LongerDataIsCutToMaxBytes",
                       {record(0, 0, 1, 3, pattern(1024, 1))},
                       0,
                       0,
                       1,
                       3,
                       132,
                       132},
        ReadSectorCase{"ShorterDataThanTheSizeCodeSays",
                       {record(0, 0, 1, 3, pattern(512, 1))},
                       0,
                       0,
                       1,
                       3,
                       1024,
                       512},
        ReadSectorCase{"EveryIdByteIsCompared",
                       {record(1, 0, 1, 3, pattern(8, 1)), record(0, 1, 1, 3, pattern(8, 2)),
                        record(0, 0, 2, 3, pattern(8, 3)), record(0, 0, 1, 2, pattern(8, 4)),
                        record(0, 0, 1, 3, pattern(8, 5))},
                       0,
                       0,
                       1,
                       3,
                       8,
                       8},
        ReadSectorCase{"SectorNotInTrack", fullTrack(0, 0, 0), 0, 0, 9, 3, 1024, 0},
        ReadSectorCase{"CountZeroEndsTheWalkEvenOnAMatch",
                       {withCount(record(0, 0, 1, 3, pattern(8, 1)), 0)},
                       0,
                       0,
                       1,
                       3,
                       8,
                       0},
        ReadSectorCase{
            "WalkUsesTheCountOfTheRecordJustRead",
            {withCount(record(0, 0, 1, 3, pattern(8, 1)), 1), record(0, 0, 2, 3, pattern(8, 2))},
            0,
            0,
            2,
            3,
            8,
            0},
        ReadSectorCase{"LaterRecordMayRaiseTheCount",
                       {withCount(record(0, 0, 1, 3, pattern(8, 1)), 2),
                        withCount(record(0, 0, 2, 3, pattern(8, 2)), 5),
                        withCount(record(0, 0, 3, 3, pattern(8, 3)), 5)},
                       0,
                       0,
                       3,
                       3,
                       8,
                       8},
        ReadSectorCase{"MaxBytesZero", {record(0, 0, 1, 3, pattern(8, 1))}, 0, 0, 1, 3, 0, 0},
        ReadSectorCase{"NegativeMaxBytesCountsAsZero",
                       {record(0, 0, 1, 3, pattern(8, 1))},
                       0,
                       0,
                       1,
                       3,
                       -5,
                       0}),
    CaseName());

// The file ends inside the data: the count says what was really copied.
TEST_F(ReaderTest, ReadSectorReturnsTheBytesCopiedWhenTheFileEndsInsideTheData) {
    Bytes image = ImageBuilder().track(0, {record(0, 0, 1, 3, pattern(1024, 1))}).build();
    // Cuts the last 1024 data bytes down to 100, while the record's header still claims the full
    // length.
    image.resize(image.size() - 1024 + 100);
    openSelected(image);
    Bytes dest(1024, UNTOUCHED);
    EXPECT_EQ(reader_.readSector(0, 0, 0, 1, 3, dest.data(), 1024), 100);
    // Relies on pattern starting with the same bytes for a given seed whatever length is asked
    // for.
    EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + 100, pattern(100, 1).begin()));
    EXPECT_EQ(dest[100], UNTOUCHED);
    // A run counts only chunks it has in full, so the same 100 bytes that readSector reports give
    // 0 here.
    EXPECT_EQ(reader_.readSectors(0, 0, 0, 1, 3, dest.data(), 1024), 0);
}

TEST_F(ReaderTest, WalksEndAtTheEndOfTheFile) {
    // The records claim 10 of them in the track; the file holds 3 and half a header.
    std::vector<fixture::Record> records;
    for (std::uint8_t r = 1; r <= 3; ++r) {
        records.push_back(withCount(record(0, 0, r, 1, pattern(256, r)), 10));
    }
    Bytes image = ImageBuilder().track(0, records).build();
    // Eight bytes are half of a 16-byte record header, so after R 3 a walk that trusts the count
    // of 10 finds no whole header to read.
    image.resize(image.size() + 8, 0x01);
    openSelected(image);
    std::uint8_t dest[256];
    // R 9 is absent, so this walk has to go past the last record and stop there. The next read
    // shows that the failed one did no harm to later ones.
    EXPECT_EQ(reader_.readSector(0, 0, 0, 9, 1, dest, 256), 0);
    EXPECT_EQ(reader_.readSector(0, 0, 0, 3, 1, dest, 256), 256);
    std::uint8_t ids[64];
    ASSERT_EQ(reader_.readSectorIds(0, ids, 64), 12);
    const std::uint8_t wanted[] = {0, 0, 1, 1, 0, 0, 2, 1, 0, 0, 3, 1};
    EXPECT_EQ(std::memcmp(ids, wanted, sizeof wanted), 0);
}

// 4 GiB into a sparse file: positions that 32 bits cannot hold.
TEST_F(ReaderTest, TrackPositionsAbove4GiBAreComputedInFullWidth) {
    // The test positions the file with fseek, whose offset is a long, so a 32-bit long cannot
    // reach the record.
    if (sizeof(long) < 8) {
        GTEST_SKIP() << "this platform's file positions stop at 2 GiB";
    }
    const std::uint32_t firstSize = 0x7FFFF000u;
    const std::uint32_t trackOffset = 0x7FFFFFF0u;
    // One operand is widened before the addition. The sum is 0xFFFFEFF0, which a signed 32-bit
    // integer would turn into -4112, while each of the two parts fits by itself.
    const std::int64_t recordAt = std::int64_t{firstSize} + trackOffset;
    const Bytes first = ImageBuilder().sizeField(firstSize).build();
    // The size is the largest positive 32-bit value so that the track offset 0x7FFFFFF0 still lies
    // within the image.
    const Bytes second = ImageBuilder().trackOffset(0, trackOffset).sizeField(0x7FFFFFFFu).build();
    // Builds a whole image just to get the record's bytes, then drops the header. The record is
    // written by itself at its far position.
    Bytes rec = ImageBuilder().track(0, {record(9, 1, 4, 0, pattern(128, 3))}).build();
    rec.erase(rec.begin(), rec.begin() + D88_HEADER_SIZE);

    const std::string path = dir_.file("sparse.d88");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    bool ok = std::fwrite(first.data(), 1, first.size(), file) == first.size();
    // Seeking past the end and writing there leaves a gap, which a file system with sparse files
    // need not store.
    ok = ok && std::fseek(file, static_cast<long>(firstSize), SEEK_SET) == 0;
    ok = ok && std::fwrite(second.data(), 1, second.size(), file) == second.size();
    ok = ok && std::fseek(file, static_cast<long>(recordAt), SEEK_SET) == 0;
    ok = ok && std::fwrite(rec.data(), 1, rec.size(), file) == rec.size();
    // fclose stands first in the condition so that the file is closed even when an earlier step
    // failed. Its result matters too, as buffered bytes may be written only then.
    ok = std::fclose(file) == 0 && ok;
    ASSERT_TRUE(ok) << "cannot write a sparse file of 4 GiB here";

    ASSERT_TRUE(reader_.open(path.c_str()));
    ASSERT_EQ(reader_.imageCount(), 2);
    ASSERT_TRUE(reader_.selectDisk(1));
    Bytes dest(128);
    EXPECT_EQ(reader_.readSector(0, 9, 1, 4, 0, dest.data(), 128), 128);
    EXPECT_EQ(dest, pattern(128, 3));
}

// ---- readSectors

TEST_F(ReaderTest, RunWrapsAcrossSidesAndCylinders) {
    // The track index here is C * 2 + H: C 1 H 0 is track 2, C 1 H 1 is track 3 and C 2 H 0 is
    // track 4. The run must move to the other side first and then to the next cylinder.
    openSelected(ImageBuilder()
                     .track(2, fullTrack(2, 1, 0))
                     .track(3, fullTrack(3, 1, 1))
                     .track(4, fullTrack(4, 2, 0))
                     .build());
    // Without this the range would run up to R 16, and the run would look for R 9 on track 2
    // instead of moving on.
    reader_.setSectorRange(1, 8);
    // Starting at R 2 leaves 7 sectors on track 2, then come 8 on track 3 and 3 on track 4: 18
    // sectors or 18432 bytes.
    const int total = (7 + 8 + 3) * 1024;
    Bytes dest(total + 1, UNTOUCHED);
    ASSERT_EQ(reader_.readSectors(2, 1, 0, 2, 3, dest.data(), total), total);
    Bytes wanted;
    for (int r = 2; r <= 8; ++r) {
        wanted = fixture::concat({wanted, sectorContent(2, r)});
    }
    for (int r = 1; r <= 8; ++r) {
        wanted = fixture::concat({wanted, sectorContent(3, r)});
    }
    for (int r = 1; r <= 3; ++r) {
        wanted = fixture::concat({wanted, sectorContent(4, r)});
    }
    wanted.push_back(UNTOUCHED);
    EXPECT_EQ(dest, wanted);
}

TEST_F(ReaderTest, RunRestartsAtTheFirstSectorOfTheRange) {
    // Sectors numbered 0x41 to 0x43 on each side.
    std::vector<fixture::Record> side0, side1;
    for (std::uint8_t r = 0x41; r <= 0x43; ++r) {
        side0.push_back(record(0, 0, r, 1, filled(256, r)));
        // Side 1 is filled with R + 0x10, so 0x51 in the result shows that the run restarted at R
        // 0x41 there, and not at R 1 or at the R it began with.
        side1.push_back(record(0, 1, r, 1, filled(256, static_cast<std::uint8_t>(r + 0x10))));
    }
    openSelected(ImageBuilder().track(0, side0).track(1, side1).build());
    reader_.setSectorRange(0x41, 0x43);
    Bytes dest(5 * 256);
    ASSERT_EQ(reader_.readSectors(0, 0, 0, 0x42, 1, dest.data(), 5 * 256), 5 * 256);
    EXPECT_EQ(dest, fixture::concat({filled(256, 0x42), filled(256, 0x43), filled(256, 0x51),
                                     filled(256, 0x52), filled(256, 0x53)}));
}

TEST_F(ReaderTest, DefaultSectorRangeRunsUpToSector16) {
    std::vector<fixture::Record> records;
    // No range is set in this test, so the defaults apply: R 16 is followed by R 1 of the other
    // side. The 17th chunk, filled with 0x77, is that sector.
    for (std::uint8_t r = 1; r <= 16; ++r) {
        records.push_back(record(0, 0, r, 0, filled(128, r)));
    }
    openSelected(
        ImageBuilder().track(0, records).track(1, {record(0, 1, 1, 0, filled(128, 0x77))}).build());
    Bytes dest(17 * 128);
    ASSERT_EQ(reader_.readSectors(0, 0, 0, 1, 0, dest.data(), 17 * 128), 17 * 128);
    EXPECT_EQ(dest[15 * 128], 16);
    EXPECT_EQ(dest[16 * 128], 0x77);
}

struct RunCase {
    const char* name;
    std::vector<fixture::Record> track;  // track 0 (C 0, H 0)
    int r, n;
    int totalBytes;
    int expected;
    int stoppedR = 0;  // the R the run broke off at; 0 when it is read whole
    StopCause why = StopCause::None;
    // The data length found when a short sector ends the run, as 512 where 1024 were needed; 0 for
    // the other outcomes.
    int whyValue = 0;
};

class RunTest : public ReaderTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunTest, ReturnsTheChunksReadInFull) {
    const RunCase& p = GetParam();
    openSelected(ImageBuilder().track(0, p.track).build());
    reader_.setSectorRange(1, 8);
    // Larger than any total in the table, so the byte just past the run can be looked at.
    Bytes dest(9000, UNTOUCHED);
    EXPECT_EQ(reader_.readSectors(0, 0, 0, p.r, p.n, dest.data(), p.totalBytes), p.expected);
    // A negative total is clamped to 0 to give a valid index, so there the very first byte must be
    // unchanged. Only the byte after the requested total is checked, not those between a broken
    // run's result and that total.
    EXPECT_EQ(dest[static_cast<std::size_t>(std::max(p.totalBytes, 0))], UNTOUCHED)
        << "nothing is written past the run";
}

// Asked for an account, the same run reads the same bytes and says where it broke off.
TEST_P(RunTest, TracedRunReadsTheSameAndSaysWhereItStopped) {
    const RunCase& p = GetParam();
    openSelected(ImageBuilder().track(0, p.track).build());
    reader_.setSectorRange(1, 8);
    Bytes plain(9000, UNTOUCHED);
    Bytes traced(9000, UNTOUCHED);
    const int got = reader_.readSectors(0, 0, 0, p.r, p.n, plain.data(), p.totalBytes);
    // The flaw count starts at -1 so that the 0 checked below must have been set by the call. No
    // room for flaws is given, which the call has to accept with a null list.
    RunTrace trace{{}, StopCause::None, 0, nullptr, 0, -1};
    EXPECT_EQ(reader_.readSectors(0, 0, 0, p.r, p.n, traced.data(), p.totalBytes, trace), got);
    EXPECT_EQ(traced, plain);
    EXPECT_EQ(trace.flawCount, 0);
    // The stop address is compared only for runs that broke off, since the table gives none for
    // those read whole.
    if (p.stoppedR != 0) {
        EXPECT_EQ(trace.stoppedAt.track, 0);
        EXPECT_EQ(trace.stoppedAt.id.c, 0);
        EXPECT_EQ(trace.stoppedAt.id.h, 0);
        EXPECT_EQ(trace.stoppedAt.id.r, p.stoppedR);
    }
    EXPECT_EQ(trace.why, p.why);
    EXPECT_EQ(trace.whyValue, p.whyValue);
}

// Takes an R counted from 1; in a full track, R r stands at index r - 1. The records after the
// missing one keep their numbers.
std::vector<fixture::Record> trackWithout(int missingR) {
    std::vector<fixture::Record> records = fullTrack(0, 0, 0);
    records.erase(records.begin() + (missingR - 1));
    return records;
}

std::vector<fixture::Record> trackWithShortSector(int shortR) {
    std::vector<fixture::Record> records = fullTrack(0, 0, 0);
    // N stays 3, so the sector still claims 1024 bytes by its ID while holding 512.
    records[static_cast<std::size_t>(shortR - 1)].data.resize(512);
    return records;
}

// R 1 to 8 and then R 9 and 10, numbers a run with the range 1 to 8 only reaches by starting there.
std::vector<fixture::Record> trackWithSectorsPast8() {
    std::vector<fixture::Record> records = fullTrack(0, 0, 0);
    records.push_back(record(0, 0, 9, 3, filled(1024, 9)));
    records.push_back(record(0, 0, 10, 3, filled(1024, 10)));
    return records;
}

// A chunk is 128 << N bytes, and the last one may be shorter. A short sector of 512 bytes cannot
// serve a full chunk of 1024 but can serve a last chunk of 500. N 23 gives 2^30 bytes, which fits
// a signed 32-bit size; N 24 gives 2^31, which does not and is reported like a missing sector, as
// is a negative N.
INSTANTIATE_TEST_SUITE_P(
    ReadSectors, RunTest,
    ::testing::Values(
        RunCase{"ShortLastChunk", fullTrack(0, 0, 0), 1, 3, 1024 + 132, 1024 + 132},
        RunCase{"FirstSectorMissing", trackWithout(1), 1, 3, 2048, 0, 1, StopCause::NoSuchSector},
        RunCase{"MissingSectorAfterTwoChunks", trackWithout(3), 1, 3, 4096, 2048, 3,
                StopCause::NoSuchSector},
        RunCase{"ShortSectorEndsTheRunBeforeIt", trackWithShortSector(2), 1, 3, 4096, 1024, 2,
                StopCause::ShortSector, 512},
        RunCase{"ShortSectorServesAShortLastChunk", trackWithShortSector(2), 1, 3, 1024 + 500,
                1024 + 500},
        RunCase{"ZeroBytes", fullTrack(0, 0, 0), 1, 3, 0, 0},
        RunCase{"NegativeTotalCountsAsZero", fullTrack(0, 0, 0), 1, 3, -1024, 0},
        RunCase{"NegativeSizeCode", fullTrack(0, 0, 0), 1, -1, 1024, 0, 1, StopCause::NoSuchSector},
        RunCase{"SizeCodeTooLargeForA32BitChunk",
                {record(0, 0, 1, 24, pattern(64, 1))},
                1,
                24,
                64,
                0,
                1,
                StopCause::NoSuchSector},
        RunCase{"LargestSizeCodeStillReads", {record(0, 0, 1, 23, pattern(64, 1))}, 1, 23, 64, 64},
        // Only R equal to the last sector wraps: past it, R 9 is followed by R 10.
        RunCase{"StartPastTheLastSectorCountsOn", trackWithSectorsPast8(), 9, 3, 2048, 2048}),
    CaseName());

// ---- the account of a run

// Tracks 2 (C 1, H 0) and 3 (C 1, H 1); a run from R 7 of track 2 reads R 7 and R 8 there, then
// R 1 to R 3 of track 3 and 100 bytes of its R 4.
constexpr int TRACED_RUN = 5 * 1024 + 100;

struct TraceCase {
    const char* name;
    // Changes the records before the image is built; null leaves both tracks as they are.
    std::function<void(std::vector<fixture::Record>& track2, std::vector<fixture::Record>& track3)>
        damage;
    bool track3Absent;
    // How many flaws the call may store. It must stay below the 8 slots the test sets up, because
    // the slot right after the room is examined as well.
    int flawRoom;
    int got;
    SectorAddress stoppedAt;  // checked when the run is not read whole
    std::vector<std::string> flaws;
    // Counts all flaws met in the run, so it can be larger than the room. The list above holds
    // only those that were stored.
    int flawCount;
    StopCause why = StopCause::None;
    int whyValue = 0;
};

// Turns a flaw into text so that a failed comparison prints readable values. N is not part of the
// text, so comparisons made through it do not check N.
std::string describe(const SectorFlaw& flaw) {
    char text[80];
    std::snprintf(text, sizeof text, "track %d C %d H %d R %d, bytes %d+%d, status %02X",
                  flaw.at.track, flaw.at.id.c, flaw.at.id.h, flaw.at.id.r, flaw.runOffset,
                  flaw.length, flaw.status);
    return text;
}

class TraceTest : public ReaderTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceTest, KeepsTheFlawedSectorsAndWhereTheRunStopped) {
    const TraceCase& p = GetParam();
    std::vector<fixture::Record> track2 = fullTrack(2, 1, 0);
    std::vector<fixture::Record> track3 = fullTrack(3, 1, 1);
    if (p.damage) {
        p.damage(track2, track3);
    }
    ImageBuilder image;
    image.track(2, track2);
    if (!p.track3Absent) {
        image.track(3, track3);
    }
    openSelected(image.build());
    reader_.setSectorRange(1, 8);
    Bytes dest(TRACED_RUN);
    // Values no real flaw would have, so a slot still equal to this was never written.
    const SectorFlaw unused{{-1, {0, 0, 0, 0}}, -1, -1, 0};
    std::vector<SectorFlaw> flaws(8, unused);
    RunTrace trace{{}, StopCause::None, 0, flaws.data(), p.flawRoom, -1};
    EXPECT_EQ(reader_.readSectors(2, 1, 0, 7, 3, dest.data(), TRACED_RUN, trace), p.got);
    if (p.got < TRACED_RUN) {
        // Only the address matters here, so both sides are wrapped in a flaw whose other fields
        // are zero.
        EXPECT_EQ(describe({trace.stoppedAt, 0, 0, 0}), describe({p.stoppedAt, 0, 0, 0}));
    }
    EXPECT_EQ(trace.why, p.why);
    EXPECT_EQ(trace.whyValue, p.whyValue);
    EXPECT_EQ(trace.flawCount, p.flawCount);
    std::vector<std::string> kept;
    // Reading stops at the smaller of the two numbers, as the count may exceed what was stored.
    for (int i = 0; i < std::min(trace.flawCount, p.flawRoom); ++i) {
        kept.push_back(describe(flaws[static_cast<std::size_t>(i)]));
    }
    EXPECT_EQ(kept, p.flaws);
    // The first slot beyond the room must still hold its starting value, which catches a store
    // that goes one too far.
    EXPECT_EQ(describe(flaws[static_cast<std::size_t>(p.flawRoom)]), describe(unused))
        << "nothing is stored past the room given";
}

void markRecord(std::vector<fixture::Record>& track, int r, std::uint8_t status,
                std::uint8_t deleted = 0) {
    // R counts from 1 and is used as an index, so call this while the track still has its sectors
    // in order from R 1.
    track[static_cast<std::size_t>(r - 1)].status = status;
    track[static_cast<std::size_t>(r - 1)].deleted = deleted;
}

// The run offsets follow from the start at R 7: track 2 gives R 7 at 0 and R 8 at 1024, then track
// 3 gives R 1 at 2048, R 2 at 3072, R 3 at 4096 and R 4 at 5120, where 100 bytes remain. With
// track 3 absent the run ends after 2048 bytes, and the stop address names the sector it wanted
// next, while the flaw found earlier is kept.
INSTANTIATE_TEST_SUITE_P(
    ReadSectors, TraceTest,
    ::testing::Values(
        TraceCase{"CleanRun", nullptr, false, 6, TRACED_RUN, {}, {}, 0},
        // 0x10 is deleted data and 0x05 has a clean high nibble; 0x20 has no name but is an error.
        TraceCase{"ErrorStatusesAndThePartialLastChunk",
                  [](auto& track2, auto& track3) {
                      markRecord(track2, 8, 0xB0);
                      markRecord(track3, 1, 0x10, 0x10);
                      markRecord(track3, 2, 0x05);
                      markRecord(track3, 3, 0x20);
                      markRecord(track3, 4, 0xF0);
                  },
                  false,
                  6,
                  TRACED_RUN,
                  {},
                  {"track 2 C 1 H 0 R 8, bytes 1024+1024, status B0",
                   "track 3 C 1 H 1 R 3, bytes 4096+1024, status 20",
                   "track 3 C 1 H 1 R 4, bytes 5120+100, status F0"},
                  3},
        TraceCase{"MoreFlawsThanRoom",
                  [](auto& track2, auto& track3) {
                      // All 16 sectors are marked, but the run passes only R 7 and R 8 of track 2
                      // and R 1 to R 4 of track 3. That makes 6 flaws, of which the first two are
                      // stored.
                      for (int r = 1; r <= 8; ++r) {
                          markRecord(track2, r, 0xA0);
                          markRecord(track3, r, 0xE0);
                      }
                  },
                  false,
                  2,
                  TRACED_RUN,
                  {},
                  {"track 2 C 1 H 0 R 7, bytes 0+1024, status A0",
                   "track 2 C 1 H 0 R 8, bytes 1024+1024, status A0"},
                  6},
        // A sector that ends the run is the place it stopped, not a flaw of what it read.
        TraceCase{"FlawedShortSectorStopsTheRun",
                  [](auto& track2, auto&) {
                      // R 8 has an error status and is short as well. Since none of its bytes
                      // count towards the 1024 returned, it appears as the stopping place and the
                      // flaw count stays 0.
                      markRecord(track2, 8, 0xB0);
                      track2[7].data.resize(512);
                  },
                  false,
                  6,
                  1024,
                  {2, {1, 0, 8, 3}},
                  {},
                  0,
                  StopCause::ShortSector,
                  512},
        TraceCase{"AbsentTrackStopsTheRun",
                  [](auto& track2, auto&) { markRecord(track2, 7, 0xB0); },
                  true,
                  6,
                  2048,
                  {3, {1, 1, 1, 3}},
                  {"track 2 C 1 H 0 R 7, bytes 0+1024, status B0"},
                  1,
                  StopCause::NoSuchTrack}),
    CaseName());

// ---- readSectorIds

struct IdsCase {
    const char* name;
    std::vector<fixture::Record> track;
    // The space the call is told of; the real buffer is 64 bytes, so a listing that exceeds the
    // limit shows up in the marker bytes.
    int destBytes;
    Bytes expected;
};

class IdsTest : public ReaderTest, public ::testing::WithParamInterface<IdsCase> {};

TEST_P(IdsTest, ListsTheIdsOfTheTrack) {
    const IdsCase& p = GetParam();
    openSelected(ImageBuilder().track(0, p.track).build());
    Bytes dest(64, UNTOUCHED);
    const int written = reader_.readSectorIds(0, dest.data(), p.destBytes);
    ASSERT_EQ(written, static_cast<int>(p.expected.size()));
    EXPECT_TRUE(std::equal(p.expected.begin(), p.expected.end(), dest.begin()));
    // The byte after the last full entry must be unchanged, so an entry that does not fit may not
    // be written in part.
    EXPECT_EQ(dest[p.expected.size()], UNTOUCHED);
}

// The three records hold 32, 16 and 8 data bytes, so the listing must step by each record's own
// length to find the next. The first count is separate because it decides whether the walk goes on
// past the first record.
std::vector<fixture::Record> threeRecords(std::uint16_t firstCount, std::uint16_t otherCount) {
    return {withCount(record(1, 0, 1, 3, pattern(32, 1)), firstCount),
            withCount(record(1, 0, 2, 2, pattern(16, 2)), otherCount),
            withCount(record(1, 0, 3, 1, pattern(8, 3)), otherCount)};
}

// Only whole entries of 4 bytes are given: 6 bytes hold one, 8 hold two and 3 hold none. The
// counts follow the same rule as a search for a sector, so a first count of 1 stops after one
// entry, and a count of 0 hides the record that carries it.
INSTANTIATE_TEST_SUITE_P(
    ReadSectorIds, IdsTest,
    ::testing::Values(
        IdsCase{"WholeTrack", threeRecords(3, 3), 64, {1, 0, 1, 3, 1, 0, 2, 2, 1, 0, 3, 1}},
        IdsCase{"DestBytes6HoldsOneEntry", threeRecords(3, 3), 6, {1, 0, 1, 3}},
        IdsCase{"DestBytes8HoldsTwoEntries", threeRecords(3, 3), 8, {1, 0, 1, 3, 1, 0, 2, 2}},
        IdsCase{"FirstCountOneEndsAfterOneEntry", threeRecords(1, 3), 64, {1, 0, 1, 3}},
        // A walk to a sector ends at a record of count 0, and so does the listing: it lists
        // only what a walk can find.
        IdsCase{"CountZeroEndsTheListing", threeRecords(0, 0), 64, {}},
        IdsCase{"CountZeroAfterARecordEndsTheListing", threeRecords(3, 0), 64, {1, 0, 1, 3}},
        IdsCase{"DestBytes3HoldsNothing", threeRecords(3, 3), 3, {}},
        IdsCase{"NegativeDestBytesCountsAsZero", threeRecords(3, 3), -8, {}}),
    CaseName());

// Records that count 9 a track, of which track 0 holds 3: its listing ends where track 1 starts,
// and track 1's at the image's end.
TEST_F(ReaderTest, AListingNeverRunsIntoAnotherTrack) {
    std::vector<fixture::Record> first = threeRecords(9, 9);
    std::vector<fixture::Record> second = {withCount(record(1, 1, 1, 3, pattern(32, 4)), 9)};
    openSelected(ImageBuilder().track(0, first).track(1, second).build());
    std::uint8_t ids[64] = {};
    // Track 1's record comes straight after the third record and would pass for a fourth one,
    // making 16. The start of the next track has to bound the walk, giving 3 * 4 = 12.
    EXPECT_EQ(reader_.readSectorIds(0, ids, sizeof ids), 12);
    EXPECT_EQ(reader_.readSectorIds(1, ids, sizeof ids), 4);
    // H is the second byte of an entry, and only track 1's record has H 1, so the buffer was
    // refilled from the right track.
    EXPECT_EQ(ids[1], 1);
}

// An older D88 whose table holds 160 entries: its first record starts at 0x2A0, where entries 160
// to 163 of a table of 164 would be. Those bytes are the record's, and no track's offset.
TEST_F(ReaderTest, AnOlderTableOf160EntriesEndsWhereTheFirstTrackStarts) {
    // Its count of 8 and density of 0 read as entry 161 would give offset 8.
    const std::vector<fixture::Record> track0 = fullTrack(0, 0, 0);
    const Bytes full = ImageBuilder().track(0, track0).track(1, fullTrack(1, 0, 1)).build();
    Bytes older = full;
    // Entry t lies at 0x20 + 4 * t, so entry 160 starts at 0x2A0. Removing 16 bytes takes out
    // entries 160 to 163 and moves all the records forward by as much.
    older.erase(older.begin() + 0x2A0, older.begin() + 0x2B0);
    // The size field at 0x1C and the two used table entries still describe the longer image, so
    // each has to be lowered by the 16 bytes removed. The size comes first here, but the order
    // does not matter.
    fixture::putLe32(older, 0x1C, static_cast<std::uint32_t>(older.size()));
    for (int t = 0; t < 2; ++t) {
        const std::size_t at = 0x20 + 4 * static_cast<std::size_t>(t);
        fixture::putLe32(older, at, readLe32(older.data() + at) - 16);
    }
    // Confirms the premise before the reader is involved: the first record now begins where entry
    // 160 would have been.
    ASSERT_EQ(readLe32(older.data() + 0x20), 0x2A0U);
    openSelected(older);
    EXPECT_EQ(reader_.trackCount(), 2);
    std::uint8_t ids[64] = {};
    // Read as an entry, the record's first bytes 0, 0, 1 and 3 would give an offset of 0x03010000,
    // far past the image. Entry 161 would give 8, which lies inside it, so a check against the
    // image size alone would let that one through.
    EXPECT_EQ(reader_.readSectorIds(160, ids, sizeof ids), 0);
    EXPECT_EQ(reader_.readSectorIds(161, ids, sizeof ids), 0);
    // Eight sectors of 4 bytes each: shortening the table must not cost the tracks that are really
    // there anything.
    EXPECT_EQ(reader_.readSectorIds(1, ids, sizeof ids), 32);
    std::uint8_t sector[1024];
    EXPECT_EQ(reader_.readSector(0, 0, 0, 8, 3, sector, 1024), 1024);
    EXPECT_TRUE(Bytes(sector, sector + 1024) == track0[7].data);
}

// ---- reopening

#if defined(__linux__)
int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        // The iterator may hold a descriptor of its own while it walks. That adds the same amount
        // to each count, so only differences between counts mean anything.
        ++count;
    }
    return count;
}
#endif

TEST_F(ReaderTest, OpenAndDestructionCloseTheFileOpenBefore) {
#if defined(__linux__)
    const std::string first = write(oneImage("A"), "a.d88");
    const std::string second = write(oneImage("B"), "b.d88");
    ASSERT_TRUE(reader_.open(first.c_str()));
    // Taken with one file open, so this number stands for one open reader and one less stands for
    // none.
    const int before = openDescriptors();
    for (int i = 0; i < 10; ++i) {
        // Opens the two files in turn, starting with the second. A reader that kept its earlier
        // file open would be 10 descriptors up by the end.
        ASSERT_TRUE(reader_.open((i % 2 ? first : second).c_str()));
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(reader_.open(dir_.file("missing").c_str()));
    // A failed open has closed the earlier file all the same, so the reader now holds none.
    EXPECT_EQ(openDescriptors(), before - 1);
    {
        // The other reader brings the number back up by one, and the end of this scope must take
        // it down again.
        D88Reader other;
        ASSERT_TRUE(other.open(first.c_str()));
        EXPECT_EQ(openDescriptors(), before);
    }
    EXPECT_EQ(openDescriptors(), before - 1) << "a destroyed reader closes its file";
#else
    GTEST_SKIP() << "counts descriptors through /proc/self/fd";
#endif
}

TEST_F(ReaderTest, OpenDropsTheSelectionOfTheFileBefore) {
    openSelected(ImageBuilder().mediaType(0x20).track(0, fullTrack(0, 0, 0)).build());
    // The sector has the same ID as one in the first file but other content, and the file is
    // valid. The read below must fail purely because no image has been selected since the second
    // open.
    const Bytes other = ImageBuilder().track(0, fullTrack(7, 0, 0)).build();
    ASSERT_TRUE(reader_.open(write(other, "other.d88").c_str()));
    std::uint8_t dest[1024];
    EXPECT_EQ(reader_.mediaType(), -1);
    EXPECT_EQ(reader_.readSector(0, 0, 0, 1, 3, dest, 1024), 0);
}

}  // namespace
