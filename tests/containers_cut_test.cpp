// The same disk in every container the tool reads, the files it refuses, and a D88 file of
// several images.
#include <cerrno>
#include <string>
#include <vector>

#include "fixtures/container_builder.h"
#include "tests/tool_test.h"

namespace {

using namespace tooltest;
using fixture::DimLayout;

// Each case built here expects sampleOutput, the result for the sample disk itself, so a container
// passes only if the tool gives the same files, lines and errors from it as from any other. The
// disk comes as a function, so no image is built while the cases are being listed.
ToolCase sampleIn(const char* name, const std::function<Bytes()>& disk) {
    return ToolCase{name, disk, {"DISK"}, nullptr, sampleOutput};
}

INSTANTIATE_TEST_SUITE_P(
    SampleDiskIn, ToolTest,
    ::testing::Values(
        sampleIn("Headerless", [] { return fixture::sampleDisk().toHeaderless(); }),
        sampleIn("Fdi", [] { return fixture::sampleDisk().toFdi(); }),
        sampleIn("DimInPlace", [] { return fixture::sampleDisk().toDim(DimLayout::InPlace); }),
        sampleIn("DimPacked", [] { return fixture::sampleDisk().toDim(DimLayout::Packed); }),
        sampleIn("Nfd", [] { return fixture::sampleDisk().toNfd(); }),
        sampleIn("ImageDisk", [] { return fixture::sampleDisk().toImd(); }),
        // The data right after the slot table, which is where the header says it is.
        sampleIn("NfdWithItsDataRightAfterTheSlotTable",
                 [] {
                     // Takes out the 16 bytes between the slot table and the sector data, so that
                     // the data moves down to TABLE_END.
                     Bytes nfd = fixture::sampleDisk().toNfd();
                     const auto tableEnd = static_cast<std::ptrdiff_t>(NfdLayout::TABLE_END);
                     nfd.erase(nfd.begin() + tableEnd, nfd.begin() + tableEnd + 16);
                     // The header-size field must follow the data. Left as it was, it would name a
                     // place 16 bytes into the first sector, and every sector after it would be
                     // read 16 bytes late.
                     fixture::putLe32(nfd, 0x110, NfdLayout::TABLE_END);
                     return nfd;
                 }),
        sampleIn("NfdWithASlotOfSizeCode8PastTheTracksCut",
                 [] {
                     // The slot sits on track 34, which is C 17 H 0 as 17 * 2 + 0. Size code 8
                     // means 128 << 8 = 32768 bytes, hence the length of its data. The same slot
                     // on track 0 makes the tool refuse the file, so this case holds the refusal
                     // to the tracks that are cut.
                     return fixture::sampleDisk().toNfd(
                         nullptr, {{34, fixture::nfdSlot(17, 0, 9, 8, Bytes(32768, 0))}});
                 })),
    CaseName());

// ---- files of another disk, or in a container not read: one line, nothing written

ToolCase refused(const char* name, const std::function<Bytes()>& disk, const char* line,
                 std::vector<std::string> args = {"DISK"}) {
    // Captures the pointer and not the text, so `line` has to be a string literal or something
    // else that outlives the test run. The last parameter lets a case put options before DISK.
    return ToolCase{name, disk, std::move(args), nullptr, [line] { return failed(line); }};
}

// An ImageDisk file of one track of eight sectors, each of 1024 bytes of 1, as `change` changes
// it.
Bytes imdOfOneTrack(const std::function<void(fixture::ImdTrack&)>& change) {
    // The offsets in the ImageDisk messages follow from this track. Its record starts at byte 38
    // with 5 fixed bytes and a map of 8 sector numbers, so the first data record is at 38 + 5 + 8
    // = 51. Eight records of 1 + 1024 bytes then end the file at 51 + 8200 = 8251. Changing the
    // number or size of the sectors moves the expected offsets.
    fixture::ImdTrack track;
    for (std::uint8_t r = 1; r <= 8; ++r) {
        track.sectors.push_back({0, 0, r, 1, Bytes(1024, 1)});
    }
    // Runs once the sectors are in place, so a caller can spoil one of them, or a field such as
    // the count, without the rest of the track following suit. That is how a track can claim 200
    // sectors while holding 8.
    change(track);
    return fixture::imdImage({track});
}

// A DIM of the tracks `stored` that is `size` bytes long.
Bytes dimOfSize(const std::vector<int>& stored, std::size_t size) {
    // One entry for each of 77 * 2 tracks. An entry left empty is a track that the DIM does not
    // store, so the numbers in `stored` must lie in 0 to 153.
    std::vector<Bytes> tracks(154);
    for (int track : stored) {
        tracks[static_cast<std::size_t>(track)] = fixture::pattern(fixture::TRACK_BYTES, 7);
    }
    Bytes image = fixture::dimImage(tracks, DimLayout::InPlace);
    // Gives the file a length that disagrees with its track map, cutting it or padding it with
    // zeros. With 150 tracks stored, a packed file needs 256 + 150 * 8192 = 1229056 bytes, so
    // 1228800 is one 256-byte header short. With one track stored, packed is 8448 bytes, and 24832
    // is room for three tracks.
    image.resize(size);
    return image;
}

// Both ends are included: tracks(1, 150) gives 150 numbers and leaves out track 0 and tracks 151
// to 153. A `last` below `first` gives an empty list.
std::vector<int> tracks(int first, int last) {
    std::vector<int> numbers;
    for (int track = first; track <= last; ++track) {
        numbers.push_back(track);
    }
    return numbers;
}

// Works on its own copy and returns it, so that a spoiled image can be made in one expression. The
// four bytes from `at` on must already be in `bytes`, as the value is written over them and the
// length stays the same.
Bytes withLe32(Bytes bytes, std::size_t at, std::uint32_t value) {
    fixture::putLe32(bytes, at, value);
    return bytes;
}

// The sample disk as a D88 file with its size field set to `size`.
Bytes sampleSized(std::uint32_t size) {
    // An empty list leaves nothing out, so this is the whole disk: a 688-byte header and 154 * 8
    // sectors of 16 + 1024 bytes, 1281968 bytes in all. Only the size field changes, which is why
    // that length shows up in the messages for each bad field.
    return withLe32(sampleWithout({}), D88_IMAGE_SIZE_OFFSET, size);
}

// A length past the end pads with zeros. Cutting the sample D88 to 688 keeps the header whole and
// drops all that its track table points to.
Bytes resized(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

// Repeats a line of 36 characters and trims the excess: for 1000000 bytes, 27778 copies make
// 1000008, and 8 go. The wording matters to the refusals. Bytes 0x1C to 0x1F are " ima", a size
// field of 0x616D6920, which is positive and above 688, so the file gets past the size check and
// is refused for its track offsets, which as text all point far beyond its end.
Bytes text(std::size_t length) {
    const std::string line = "This is a letter, not a disk image.\n";
    Bytes bytes;
    while (bytes.size() < length) {
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    return resized(bytes, length);
}

// The cases sit at the edges of the checks. A size field of 687 is one below the least allowed.
// 0xE5E5E5E5 shows the signed reading: 3857049061 - 4294967296 = -437918235. The NFD header size
// of 68120 is 8 too many, as 68120 + 1261568 = 1329688 and the file has 1329680 bytes.
INSTANTIATE_TEST_SUITE_P(
    Refused, ToolTest,
    ::testing::Values(
        refused(
            "FdiOfAnotherGeometry",
            [] {
                // This geometry would need 80 * 2 * 18 * 512 = 1474560 bytes of data and the file
                // has 4096, so the case also fixes the order of the checks: the geometry is
                // reported before the length is looked at.
                fixture::FdiHeader header;
                header.sectorSize = 512;
                header.sectorsPerTrack = 18;
                header.cylinders = 80;
                return fixture::fdiImage(Bytes(4096, 0), header);
            },
            "the file is an FDI image of another disk: 80 cylinders, 2 heads, 18 sectors of "
            "512 bytes a track\n"),
        // Whatever image is asked for, the refusal is the one line.
        refused("FdiOfOneOfEachWithAnImageAskedFor",
                [] {
                    // Each count is 1 to bring out the singular words in the message. The data is
                    // the one byte that such a disk holds, so the length agrees with the header.
                    fixture::FdiHeader header;
                    header.sectorSize = 1;
                    header.sectorsPerTrack = 1;
                    header.heads = 1;
                    header.cylinders = 1;
                    return fixture::fdiImage(Bytes(1, 0), header);
                },
                "the file is an FDI image of another disk: 1 cylinder, 1 head, 1 sector of 1 byte "
                "a track\n",
                {"--image", "3", "DISK"}),
        refused(
            "DimOfAnotherMediaType",
            [] {
                // All 154 tracks are stored at full length, so the media type, the last argument,
                // is the one thing that sets this file apart from a DIM that is read.
                return fixture::dimImage(std::vector<Bytes>(154, Bytes(fixture::TRACK_BYTES)),
                                         DimLayout::InPlace, 1);
            },
            "the file is a DIM image of another disk: media type 1\n"),
        refused(
            "DimThatFitsNoLayout", [] { return dimOfSize(tracks(1, 150), 1228800); },
            "the file is a DIM image whose 150 stored tracks fit neither a packed nor an "
            "in-place layout in its 1228800 bytes\n"),
        refused(
            "DimOfOneStoredTrackThatFitsNoLayout",
            [] { return dimOfSize({1}, 0x100 + 3 * fixture::TRACK_BYTES); },
            "the file is a DIM image whose 1 stored track fits neither a packed nor an "
            "in-place layout in its 24832 bytes\n"),
        refused(
            "NfdR1", [] { return fixture::nfdImage({}, std::nullopt, '1'); },
            "the file is an NFD r1 image, which d88cut does not read\n"),
        // ---- headers that the file does not bear out
        refused(
            "FdiWhoseHeaderSizeTheFileDoesNotBearOut",
            [] {
                // The header claims 32 bytes, but the 4064 extra bytes bring the file to the
                // length of one with a 4096-byte header: 32 + 4064 + 1261568 = 1265664. The field
                // and the length must agree exactly, so a file that is too long for its header is
                // refused as well.
                fixture::FdiHeader header;
                header.headerSize = 32;
                return fixture::fdiImage(Bytes(1261568 + 4064, 0), header);
            },
            "the file is an FDI image whose header gives 1261568 bytes of data from byte 32, but "
            "the file holds 1265664 bytes\n"),
        refused(
            "NfdWithAHeaderSizeOfZero",
            [] { return withLe32(fixture::sampleDisk().toNfd(), 0x110, 0); },
            "the file is an NFD image whose header size, 0, ends inside its slot table\n"),
        refused(
            "NfdWithASlotOfSizeCode8OnTrack0",
            [] {
                // Track 0 is among the tracks the cut reads, so here the slot counts. Its 32768
                // bytes are four times what a whole track of this disk holds.
                return fixture::sampleDisk().toNfd(
                    nullptr, {{0, fixture::nfdSlot(0, 0, 9, 8, Bytes(32768, 0))}});
            },
            "the file is an NFD image with a sector of size code 8, at track 0, C 0 H 0 R 9, "
            "which no floppy holds\n"),
        // Of two slots of size code 8, the first names the track; one past the tracks the cut
        // reads refuses nothing.
        refused(
            "NfdWithSlotsOfSizeCode8OnTracks5And40",
            [] {
                // Track 5 is C 2 H 1, as 2 * 2 + 1, and track 40 is C 20 H 0. The message has to
                // give both the track number and the slot's own address.
                return fixture::sampleDisk().toNfd(
                    nullptr, {{5, fixture::nfdSlot(2, 1, 9, 8, Bytes(32768, 0))},
                              {40, fixture::nfdSlot(20, 0, 9, 8, Bytes(32768, 0))}});
            },
            "the file is an NFD image with a sector of size code 8, at track 5, C 2 H 1 R 9, "
            "which no floppy holds\n"),
        refused(
            "NfdWhoseHeaderSizeTheFileDoesNotBearOut",
            [] { return withLe32(fixture::sampleDisk().toNfd(), 0x110, 68120); },
            "the file is an NFD image whose header gives 1261568 bytes of sector data from byte "
            "68120, but the file holds 1329680 bytes\n"),
        // ---- files that are none of the images d88cut reads
        refused(
            "D88WithASizeFieldOfZero", [] { return sampleSized(0); },
            "the file is none of the images d88cut reads: the size field at 0x1C of its D88 "
            "header holds 0x00000000, less than a header's 688 bytes; a headerless image of this "
            "disk is 1261568 bytes, not 1281968\n"),
        refused(
            "D88WithASizeFieldOf687", [] { return sampleSized(687); },
            "the file is none of the images d88cut reads: the size field at 0x1C of its D88 "
            "header holds 0x000002AF, less than a header's 688 bytes; a headerless image of this "
            "disk is 1261568 bytes, not 1281968\n"),
        // A field past 31 bits is a negative count, which is why it is less than a header's.
        refused(
            "D88WithASizeFieldPast31Bits", [] { return sampleSized(0x80000000u); },
            "the file is none of the images d88cut reads: the size field at 0x1C of its D88 "
            "header holds 0x80000000, which as the header's signed 32-bit count is -2147483648, "
            "less than a header's 688 bytes; a headerless image of this disk is 1261568 bytes, "
            "not 1281968\n"),
        refused(
            "D88WithASizeFieldOfMinus16", [] { return sampleSized(0xFFFFFFF0u); },
            "the file is none of the images d88cut reads: the size field at 0x1C of its D88 "
            "header holds 0xFFFFFFF0, which as the header's signed 32-bit count is -16, less than "
            "a header's 688 bytes; a headerless image of this disk is 1261568 bytes, not "
            "1281968\n"),
        refused(
            "HeaderlessImageCutShort",
            [] { return resized(fixture::sampleDisk().toHeaderless(), 1000000); },
            "the file is none of the images d88cut reads: the size field at 0x1C of its D88 "
            "header holds 0xE5E5E5E5, which as the header's signed 32-bit count is -437918235, "
            "less than a header's 688 bytes; a headerless image of this disk is 1261568 bytes, "
            "not 1000000\n"),
        refused(
            "TextFile", [] { return text(1000000); },
            "the file is none of the images d88cut reads: its D88 header places no track inside "
            "its 1000000 bytes; a headerless image of this disk is 1261568 bytes\n"),
        refused(
            "BlankD88", [] { return resized(fixture::ImageBuilder().build(), 4096); },
            "the file is none of the images d88cut reads: its D88 header places no track inside "
            "its 4096 bytes; a headerless image of this disk is 1261568 bytes\n"),
        refused(
            "D88CutOffAfterItsHeader", [] { return resized(sampleWithout({}), 688); },
            "the file is none of the images d88cut reads: its D88 header places no track inside "
            "its 688 bytes; a headerless image of this disk is 1261568 bytes\n")),
    CaseName());

// ---- an archive or a compressed file, told by its first bytes

// A file of `size` bytes that starts with `signature`.
Bytes startingWith(const std::string& signature, std::size_t size = 50000) {
    // The signature is laid over the text, so the file keeps its length of `size` bytes, and the
    // signature must not be longer than that. What follows it is plain text, so nothing but the
    // first bytes can identify the file.
    Bytes bytes = text(size);
    std::copy(signature.begin(), signature.end(), bytes.begin());
    return bytes;
}

ToolCase archive(const char* name, const std::string& signature, const std::string& what) {
    // The message is put together here and captured by value below, because this local is gone by
    // the time the test runs. The same holds for `signature`, which may refer to a temporary.
    const std::string line =
        "the file is " + what + ", not a disk image: take the dump out of it first\n";
    return ToolCase{name,
                    [signature] { return startingWith(signature); },
                    {"DISK"},
                    nullptr,
                    [line] { return failed(line); }};
}

using namespace std::string_literals;

// Besides the signatures, the cases fix which test wins. A D88 with a sound header and a
// headerless image of the right length are read even if they start like an archive, while a bzip2
// file needs a block size digit other than 0 and its block magic. The xz signature is split after
// \xFD because the 7 that follows would otherwise be taken as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Archives, ToolTest,
    ::testing::Values(
        archive("Zip", "PK\x03\x04", "a zip archive"),
        archive("EmptyZip", "PK\x05\x06", "a zip archive"),
        archive("SevenZip", "7z\xBC\xAF\x27\x1C", "a 7z archive"),
        archive("Rar", "Rar!\x1A\x07\x00", "a RAR archive"),
        archive("RarVersion5", "Rar!\x1A\x07\x01\x00", "a RAR archive"),
        archive("Lzh", "\x1C\x3A-lh5-", "an LZH archive"),
        archive("Gzip", "\x1F\x8B\x08", "a gzip file"),
        archive("Xz",
                "\xFD"
                "7zXZ\x00"s,
                "an xz file"),
        archive("Bzip2", "BZh91AY&SY", "a bzip2 file"),
        // An ImageDisk file's header and records, each as the file bears it out; its first
        // track record at byte 38, past its header.
        refused(
            "ImageDiskWhoseCommentHasNoEnd",
            [] { return startingWith("IMD 1.18: 01/01/2027 00:00:00\r\n", 1000); },
            "the file is an ImageDisk image whose comment has no end (byte 0x1A)\n"),
        refused(
            "ImageDiskOfMoreSectorsThanItHolds",
            [] { return imdOfOneTrack([](fixture::ImdTrack& track) { track.count = 200; }); },
            "the file is an ImageDisk image whose track record at byte 38 gives 200 sectors, "
            "more than its file holds\n"),
        refused(
            "ImageDiskOfMode6",
            [] { return imdOfOneTrack([](fixture::ImdTrack& track) { track.mode = 6; }); },
            "the file is an ImageDisk image whose track record at byte 38 gives mode 6, which "
            "is none of 0 to 5\n"),
        refused(
            "ImageDiskOfHeadByte0x20",
            [] { return imdOfOneTrack([](fixture::ImdTrack& track) { track.head = 0x20; }); },
            "the file is an ImageDisk image whose track record at byte 38 gives head byte "
            "0x20, which is no head\n"),
        refused(
            "ImageDiskOfSizeCode7",
            [] { return imdOfOneTrack([](fixture::ImdTrack& track) { track.sizeCode = 7; }); },
            "the file is an ImageDisk image whose track record at byte 38 gives size code 7, "
            "more than 6\n"),
        refused(
            "ImageDiskOfADataRecordOfType9",
            [] {
                // The first sector's type byte opens its data record, right after the track's map
                // of sector numbers, which puts it at byte 51.
                return imdOfOneTrack([](fixture::ImdTrack& track) { track.sectors[0].type = 9; });
            },
            "the file is an ImageDisk image whose data record at byte 51 is of type 9, which "
            "is none of 0 to 8\n"),
        refused(
            "ImageDiskCutOffInATrackRecord",
            [] {
                Bytes file = imdOfOneTrack([](fixture::ImdTrack&) {});
                // Two bytes are the start of a second track record, too few for its 5 fixed bytes.
                // The first track ends at byte 8251, so that is where the message places the
                // record.
                file.insert(file.end(), {3, 0});
                return file;
            },
            "the file is an ImageDisk image whose track record at byte 8251 is cut off by its "
            "end\n"),
        // Other bytes that start alike are no archive.
        refused(
            "BzWithoutItsBlockMagic", [] { return startingWith("BZh9xxxxxx", 1000000); },
            "the file is none of the images d88cut reads: its D88 header places no track "
            "inside its 1000000 bytes; a headerless image of this disk is 1261568 bytes\n"),
        refused(
            "BzWithABlockSizeOf0", [] { return startingWith("BZh01AY&SY", 1000000); },
            "the file is none of the images d88cut reads: its D88 header places no track "
            "inside its 1000000 bytes; a headerless image of this disk is 1261568 bytes\n"),
        // A D88 whose header the file bears out is one, whatever its name field holds.
        ToolCase{"D88NamedAsABzip2File",
                 [] { return fixture::sampleDisk().toD88("BZh91AY&SY"); },
                 {"DISK"},
                 nullptr,
                 sampleOutput},
        ToolCase{"D88NamedAsAnLzhArchive",
                 [] {
                     // The name field opens the header, so "AB" before "-lh5-" puts the method
                     // mark at byte 2, where an LZH file has it. The second image makes the file
                     // longer than the first header's size field says, and that must not count
                     // against the D88. As nothing goes wrong in the cut, the second image is not
                     // mentioned either.
                     return fixture::concat({fixture::sampleDisk().toD88("AB-lh5-DISK"),
                                             fixture::sampleDisk().toD88("SECOND")});
                 },
                 {"DISK"},
                 nullptr,
                 sampleOutput},
        // A headerless image is read whatever its first sector holds.
        ToolCase{"HeaderlessImageStartingAsAZip",
                 [] {
                     Bytes image = fixture::sampleDisk().toHeaderless();
                     // Overwrites in place and so keeps the length at 1261568 bytes, by which a
                     // headerless image is known.
                     std::copy_n("PK\x03\x04", 4, image.begin());
                     return image;
                 },
                 {"DISK"},
                 nullptr,
                 sampleOutput}),
    CaseName());

// ---- damaged dumps in the other containers

// R 1 of track 28 as the bank's run meets it: in NFD, FDI and DIM images of the whole sample.
constexpr std::size_t NFD_DATA = fixture::NFD_HEADER_BYTES;
constexpr std::size_t FDI_DATA = 4096;
constexpr std::size_t DIM_DATA = 0x100;
// 28 * 8192 = 229376 bytes past the start of the data. This holds where each track has its full
// room and sectors carry no headers of their own, so it fits neither a D88 nor a packed DIM that
// leaves tracks out.
constexpr std::size_t TRACK_28 = 28 * fixture::TRACK_BYTES;

// The length must be less than that of the image, or zeros would be added in place of a cut.
Bytes cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

ToolCase damaged(const char* name, const std::function<Bytes()>& disk,
                 const std::function<Expected()>& expected) {
    return ToolCase{name, disk, {"DISK"}, nullptr, expected};
}

// Used where the damage costs no file: lines, files and status stay those of the whole sample and
// only the error output differs. An empty `err` demands that the tool reports nothing.
Expected withReport(const std::string& err) {
    Expected expected = sampleOutput();
    expected.err = err;
    return expected;
}

// Where a file ends decides the cause that is given. 100 bytes into track 28 the end falls in a
// sector, and those 100 bytes still count as read for the bank. Exactly at the start of the track
// it is the track that is cut off, with 0 bytes read.
INSTANTIATE_TEST_SUITE_P(
    DamagedIn, ToolTest,
    ::testing::Values(
        damaged(
            "NfdSectorWithADataCrcError",
            [] {
                SectorMap disk = fixture::sampleDisk();
                // PROG starts at R 2 of track 2, and that sector gives the first 1016 bytes of the
                // file. R 3 therefore supplies bytes 1016 to 1016 + 1023 = 2039, the range in the
                // report. The data is still written, as the status only casts doubt on it.
                disk.mark(2, 3, 0xB0);
                return disk.toNfd();
            },
            [] {
                return withReport(
                    "PROG: bytes 1016 to 2039 come from track 2, C 1 H 0 R 3, which the dump "
                    "records with status 0xB0 (data CRC error)\n");
            }),
        damaged(
            "NfdDeletedDataIsNoFlaw",
            [] {
                SectorMap disk = fixture::sampleDisk();
                // Status 0 with the deleted-data mark set: the mark alone must not raise a report.
                disk.mark(12, 7, 0, 1);
                return disk.toNfd();
            },
            [] { return withReport(""); }),
        // Past the tracks the cut reads, a slot of N 8 changes nothing.
        damaged(
            "NfdWithASlotOfSizeCode8OnTrack40",
            [] {
                return fixture::sampleDisk().toNfd(
                    nullptr, {{40, fixture::nfdSlot(20, 0, 9, 8, Bytes(32768, 0))}});
            },
            sampleOutput),
        damaged(
            "NfdSectorMissing",
            [] {
                // The filter returns true for the sectors to keep. DATA starts at R 3 of track 4,
                // so it loses its third sector and not its first.
                return fixture::sampleDisk().toNfd(
                    [](int track, int r) { return track != 4 || r != 5; });
            },
            dataBrokenAtTrack4R5),
        // The file ends in the slot table at row 26: the slots of PROG, DATA and EFFECT are
        // there, their data is not.
        damaged(
            "NfdCutInItsSlotTable",
            [] { return cut(fixture::sampleDisk().toNfd(), 0x120 + 26 * 26 * 16); },
            [] {
                // The cut leaves 0x120 + 26 * 26 * 16 = 11104 bytes, the rows of tracks 0 to 25.
                // Sectors listed there fail for want of their data, hence this cause. Track 26 has
                // no row left, so the bank fails with the cause for a track instead.
                const std::string cause = ": " + FILE_ENDS_IN_SECTOR + "\n";
                return failed("PROG: not written: track 2, C 1 H 0 R 2 cannot be read" + cause +
                              "DATA: not written: track 4, C 2 H 0 R 3 cannot be read" + cause +
                              "EFFECT: not written: track 12, C 6 H 0 R 7 cannot be read" + cause +
                              "MUS bank: not read: track 26, C 13 H 0 R 7 cannot be read: " +
                              FILE_ENDS_IN_TRACK + "\n");
            }),
        damaged(
            "NfdCutInASector",
            [] { return cut(fixture::sampleDisk().toNfd(), NFD_DATA + TRACK_28 + 100); },
            [] { return bankBrokenAtTrack28(100, FILE_ENDS_IN_SECTOR); }),
        damaged(
            "FdiCutAtATrack",
            [] { return cut(fixture::sampleDisk().toFdi(), FDI_DATA + TRACK_28); },
            [] { return bankBrokenAtTrack28(0, FILE_ENDS_IN_TRACK); }),
        damaged(
            "DimCutInASector",
            [] {
                // The in-place layout is needed for the sum to point at track 28, and the image
                // has to be whole for the same reason.
                return cut(fixture::sampleDisk().toDim(DimLayout::InPlace),
                           DIM_DATA + TRACK_28 + 100);
            },
            [] { return bankBrokenAtTrack28(100, FILE_ENDS_IN_SECTOR); }),
        damaged(
            "DimTrackNotStoredPacked",
            [] {
                // In a packed file the tracks after 3 move down to fill its place, while in the
                // in-place case below they stay where they were. Both must end in the same failure
                // of PROG, without another track's data being taken for track 3.
                return fixture::sampleDisk().toDim(DimLayout::Packed,
                                                   [](int track) { return track != 3; });
            },
            progBrokenAtTrack3),
        damaged(
            "DimTrackNotStoredInPlace",
            [] {
                return fixture::sampleDisk().toDim(DimLayout::InPlace,
                                                   [](int track) { return track != 3; });
            },
            progBrokenAtTrack3)),
    CaseName());

// ---- the images of a D88 file

Bytes twoImages(const Bytes& first, const Bytes& second) {
    // The images stand end to end with nothing between them, so the size field of the first is
    // what leads to the second.
    return fixture::concat({first, second});
}

Bytes emptyThenSample() {
    // The first image has no files to cut, so sampleOutput can only come from the second. A tool
    // that ignored --image would fail the case.
    return twoImages(fixture::ImageBuilder().name("EMPTY").build(), sampleWithout({}));
}

// The sample disk with PROG's first sector missing.
Bytes progMissing() {
    return fixture::sampleDisk().toD88("D88CUT SAMPLE",
                                       [](int track, int r) { return track != 2 || r != 2; });
}

// Takes PROG out of the expected result and leaves the other files in it. PROG's line has to be
// the first in sampleOutput, since the line is removed by position. The text in `lastLines` comes
// after PROG's error, and must end in a newline unless it is empty.
Expected progNotWritten(const std::string& lastLines) {
    Expected expected = sampleOutput();
    expected.lines.erase(expected.lines.begin());
    expected.files.erase("PROG");
    expected.err = "PROG: not written: track 2, C 1 H 0 R 2 cannot be read: " + NO_SUCH_SECTOR +
                   "\n" + lastLines;
    return expected;
}

ToolCase withArgs(const char* name, const std::function<Bytes()>& disk,
                  std::vector<std::string> args, const std::function<Expected()>& expected) {
    return ToolCase{name, disk, std::move(args), nullptr, expected};
}

// The line on the number of images is expected only when something could not be cut, as a hint
// that another image may serve better. A request for an image beyond the last fails outright, and
// a file with no image at all says so whatever number was asked for.
INSTANTIATE_TEST_SUITE_P(
    Images, ToolTest,
    ::testing::Values(
        withArgs("SecondOfTwo", emptyThenSample, {"--image", "2", "DISK"}, sampleOutput),
        withArgs("LeadingZeros", emptyThenSample, {"--image", "0002", "DISK"}, sampleOutput),
        withArgs("NoThirdOfTwo", emptyThenSample, {"--image", "3", "DISK"},
                 [] { return failed("the file holds 2 images; there is no image 3\n"); }),
        withArgs(
            "NoSecondOfOne", [] { return sampleWithout({}); }, {"--image", "2", "DISK"},
            [] { return failed("the file holds 1 image; there is no image 2\n"); }),
        withArgs(
            "NoSecondOfAHeaderlessImage", [] { return fixture::sampleDisk().toHeaderless(); },
            {"--image", "2", "DISK"},
            [] { return failed("the file holds 1 image; there is no image 2\n"); }),
        withArgs(
            "NoImageAtAll", [] { return Bytes(100, 0); }, {"--image", "3", "DISK"},
            [] { return failed("no disk image in the file\n"); }),
        withArgs(
            "FirstOfTwoSaysThereAreTwo", [] { return twoImages(progMissing(), progMissing()); },
            {"DISK"},
            [] {
                return progNotWritten(
                    "the file holds 2 images; this run cut image 1, and --image N cuts "
                    "image N\n");
            }),
        // A second header whose size field is 0 finds itself again and again: no image there
        // to choose.
        withArgs(
            "SecondImageOfSizeZeroIsNoChoice",
            [] {
                const Bytes first = progMissing();
                // Only the header is copied. With a size of 0 the next image would start where
                // this one does, so a count that followed the field would never end.
                Bytes second(first.begin(), first.begin() + D88_HEADER_SIZE);
                fixture::putLe32(second, D88_IMAGE_SIZE_OFFSET, 0);
                return fixture::concat({first, second});
            },
            {"DISK"}, [] { return progNotWritten(""); }),
        withArgs(
            "SecondOfTwoSaysWhichWasCut",
            [] { return twoImages(sampleWithout({}), progMissing()); }, {"--image", "2", "DISK"},
            [] {
                // The number in the line is that of the image actually cut, here 2 and not the
                // default of 1.
                return progNotWritten(
                    "the file holds 2 images; this run cut image 2, and --image N cuts "
                    "image N\n");
            }),
        withArgs("SecondOfTwoByAnEqualsSign", emptyThenSample, {"--image=2", "DISK"},
                 sampleOutput)),
    CaseName());

// The line on the images comes before the one on lost progress lines.
INSTANTIATE_TEST_SUITE_P(ImagesWithLostProgress, ToolTest,
                         ::testing::Values(ToolCase{
                             "LineOnTheImagesBeforeLostProgress",
                             [] { return twoImages(progMissing(), progMissing()); },
                             {"DISK"},
                             nullptr,
                             [] {
                                 Expected expected = progNotWritten(
                                     "the file holds 2 images; this run cut image 1, and "
                                     "--image N cuts image N\n" +
                                     cannotWrite("standard output", ENOSPC));
                                 // Standard output is a full device, so none of the progress lines
                                 // arrive, though the files other than PROG are still expected.
                                 expected.lines.clear();
                                 // The lost output is a failure of its own and sets the exit
                                 // status, whatever the cut itself came to.
                                 expected.status = 1;
                                 return expected;
                             },
                             true,
                             {true, Stdout::FullDevice}}),
                         CaseName());

}  // namespace
