// Writes the seed inputs of the fuzz targets: into one directory, for the reader, the sample disk
// cut down to the sectors the tool reads, a few damaged or flawed variants of it, the disk in the
// other containers, and small disks of other shapes; into another, for the whole run, pairs of
// them as two dumps, each a 4-byte little-endian length of the first and the two one after the
// other; into scp/, kryoflux/ and hfe/ of a third, short tracks of flux in each container.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/container_builder.h"
#include "fixtures/d88_builder.h"
#include "fixtures/flux_synth.h"
#include "fixtures/sample_disk.h"
#include "fixtures/sample_flux.h"
#include "image/d88_reader.h"

using fixture::Bytes;

namespace {

Bytes smallSample() {
    return fixture::sampleDisk().toD88("D88CUT SAMPLE", fixture::inSampleRun);
}

std::size_t trackOffset(const Bytes& disk, int track) {
    return readLe32(&disk[static_cast<std::size_t>(D88_TRACK_TABLE_OFFSET + 4 * track)]);
}

std::vector<std::pair<std::string, Bytes>> seeds() {
    std::vector<std::pair<std::string, Bytes>> all;
    const Bytes sample = smallSample();
    all.emplace_back("small-sample", sample);

    Bytes cut = sample;
    cut.resize(trackOffset(sample, 26) + 8);
    all.emplace_back("cut-in-a-record-header", cut);

    Bytes negative = sample;
    fixture::putLe32(negative, D88_TRACK_TABLE_OFFSET + 4 * 26, 0xFFFFFFF0u);
    all.emplace_back("negative-track-offset", negative);

    Bytes countZero = sample;
    fixture::putLe16(countZero, trackOffset(sample, 2) + D88_RECORD_COUNT_OFFSET, 0);
    all.emplace_back("count-zero", countZero);

    Bytes shortSector = sample;
    fixture::putLe16(shortSector, trackOffset(sample, 27) + D88_RECORD_DATA_SIZE_OFFSET, 512);
    all.emplace_back("short-sector", shortSector);

    fixture::SectorMap flawed = fixture::sampleDisk();
    flawed.mark(4, 3, D88_STATUS_DATA_CRC_ERROR);
    flawed.mark(26, 7, D88_STATUS_ID_CRC_ERROR);
    flawed.mark(30, 2, 0x42);
    flawed.mark(12, 7, 0x10, 0x10);
    all.emplace_back("flawed-sectors", flawed.toD88("D88CUT SAMPLE", fixture::inSampleRun));

    // The disk in every other container, cut down where the container allows it to what the
    // tool reads; headerless only comes whole.
    const fixture::SectorMap disk = fixture::sampleDisk();
    const std::size_t readTracks = 34;
    all.emplace_back("sample-headerless", disk.toHeaderless());
    Bytes fdi = disk.toFdi();
    fdi.resize(4096 + readTracks * fixture::TRACK_BYTES);
    all.emplace_back("small-fdi", fdi);
    Bytes dim = disk.toDim(fixture::DimLayout::InPlace);
    dim.resize(0x100 + readTracks * fixture::TRACK_BYTES);
    all.emplace_back("small-dim", dim);
    all.emplace_back("small-dim-packed", disk.toDim(fixture::DimLayout::Packed, [](int t) {
        return fixture::inSampleRun(t, 1) || fixture::inSampleRun(t, 8);
    }));
    fixture::SectorMap nfdFlawed = fixture::sampleDisk();
    nfdFlawed.mark(27, 2, D88_STATUS_DATA_CRC_ERROR);
    all.emplace_back("small-nfd", nfdFlawed.toNfd(fixture::inSampleRun));
    all.emplace_back("nfd-r1", fixture::nfdImage({}, std::nullopt, '1'));
    // ImageDisk of the sectors the tool reads, one flawed and one deleted, and a compressed one.
    fixture::SectorMap imdMarked = fixture::sampleDisk();
    imdMarked.mark(27, 3, D88_STATUS_DATA_CRC_ERROR);
    imdMarked.mark(12, 7, 0x10, 0x10);
    imdMarked.sector(26, 8) = Bytes(1024, 0x42);
    all.emplace_back("small-imd", imdMarked.toImd(fixture::inSampleRun));
    // Two images, the first damaged: the report ends on the file's images.
    const Bytes progMissing = disk.toD88("D88CUT SAMPLE", [](int t, int r) {
        return fixture::inSampleRun(t, r) && (t != 2 || r != 2);
    });
    all.emplace_back("two-images", fixture::concat({progMissing, sample}));

    std::vector<fixture::Record> track;
    for (std::uint8_t r = 1; r <= 16; ++r) {
        track.push_back(fixture::record(0, 0, r, 1, fixture::pattern(256, r)));
    }
    all.emplace_back("one-track",
                     fixture::ImageBuilder().name("ABCDEFGHIJKLMNOP").track(0, track).build());
    all.emplace_back("size-zero", fixture::ImageBuilder().sizeField(0).build());
    const Bytes header = fixture::ImageBuilder().name("EMPTY").build();
    all.emplace_back("three-images", fixture::concat({header, header, header}));
    return all;
}

// A track a tenth as long as this disk's, so that a run over it is quick: two sectors of 128
// bytes of cylinder 1, head 0, the second read with a bad CRC in the first revolution when `worn`.
constexpr fixture::TrackFormat SHORT_TRACK = {500000, 3600, 54};

std::vector<fixture::TrackSector> shortTrack(int revolution, bool worn) {
    std::vector<fixture::TrackSector> sectors;
    for (std::uint8_t r = 1; r <= 2; ++r) {
        fixture::TrackSector s;
        s.c = 1;
        s.r = r;
        s.n = 0;
        s.data = fixture::pattern(128, r);
        if (worn && r == 2 && revolution == 0) {
            s.written = s.data;
            s.written[5] ^= 0x20;
        }
        sectors.push_back(s);
    }
    return sectors;
}

fixture::TrackFlux shortFlux(int revolutions, bool worn, double jitterNs = 0) {
    fixture::FluxConditions conditions;
    conditions.jitterNs = jitterNs;
    return fixture::fluxOf(
        [worn](int revolution) {
            return fixture::mfmCells(shortTrack(revolution, worn), SHORT_TRACK);
        },
        revolutions, conditions, SHORT_TRACK);
}

std::vector<std::pair<std::string, Bytes>> fluxSeeds() {
    std::vector<std::pair<std::string, Bytes>> all;
    std::vector<std::optional<fixture::TrackFlux>> entries(4);
    entries[2] = shortFlux(2, false);
    all.emplace_back("scp/short-track.scp", fixture::scpFile(entries));
    entries[2] = shortFlux(3, true, 60);
    entries[3] = shortFlux(1, false);
    all.emplace_back("scp/worn-tracks.scp", fixture::scpFile(entries, {1, false, 0, 16}));
    all.emplace_back("kryoflux/short-track.raw", fixture::kryofluxStream(shortFlux(2, false)));
    all.emplace_back("kryoflux/worn-track.raw", fixture::kryofluxStream(shortFlux(3, true, 60), 1));
    const std::vector<std::uint8_t> cells = fixture::mfmCells(shortTrack(0, false), SHORT_TRACK);
    all.emplace_back("hfe/short-track-v1.hfe", fixture::hfeFile({{{}, {}}, {cells, cells}}));
    all.emplace_back("hfe/short-track-v3.hfe", fixture::hfeFile({{{}, {}}, {cells, {}}}, true));
    return all;
}

// With `wholeDisk`, the run writes the whole disk too.
// The whole disk written as a D88 (0), a headerless image (1), an ImageDisk file (2) or an FDI
// (3), where it is written.
Bytes pair(const Bytes& first, const Bytes& second, bool wholeDisk = false,
           std::uint32_t kind = 0) {
    Bytes bytes(4);
    fixture::putLe32(
        bytes, 0,
        static_cast<std::uint32_t>(first.size()) | (wholeDisk ? 0x80000000U : 0) | kind << 29);
    return fixture::concat({bytes, first, second});
}

// Two dumps of the sample, worn in other places, in other containers, of another disk, and one
// dump alone.
std::vector<std::pair<std::string, Bytes>> pairs(
    const std::vector<std::pair<std::string, Bytes>>& single) {
    const auto seed = [&single](const std::string& name) {
        for (const auto& [each, bytes] : single) {
            if (each == name) {
                return bytes;
            }
        }
        return Bytes();
    };
    const Bytes sample = seed("small-sample");
    fixture::SectorMap other = fixture::sampleDisk();
    for (int track = 0; track < fixture::SAMPLE_TRACKS; ++track) {
        for (int r = 1; r <= fixture::SAMPLE_SECTORS; ++r) {
            for (std::uint8_t& byte : other.sector(track, r)) {
                byte = static_cast<std::uint8_t>(~byte);
            }
        }
    }
    fixture::SectorMap differing = fixture::sampleDisk();
    differing.sector(2, 3)[100] ^= 1;
    differing.sector(26, 7)[0] ^= 1;
    std::vector<std::pair<std::string, Bytes>> all = {
        {"same-twice", pair(sample, sample)},
        {"flawed-and-clean", pair(seed("flawed-sectors"), sample)},
        {"cut-and-clean", pair(seed("cut-in-a-record-header"), sample)},
        {"nfd-and-d88", pair(seed("small-nfd"), sample)},
        {"imd-and-d88", pair(seed("small-imd"), sample)},
        {"whole-disk-of-imd-and-flawed-as-imd",
         pair(seed("small-imd"), seed("flawed-sectors"), true, 2)},
        {"whole-disk-of-flawed-as-headerless", pair(seed("flawed-sectors"), {}, true, 1)},
        {"whole-disk-of-nfd-as-fdi", pair(seed("small-nfd"), {}, true, 3)},
        {"headerless-and-flawed", pair(seed("sample-headerless"), seed("flawed-sectors"))},
        {"dim-and-short-sector", pair(seed("small-dim"), seed("short-sector"))},
        {"differing-bytes", pair(sample, differing.toD88("D88CUT SAMPLE", fixture::inSampleRun))},
        {"another-disk", pair(sample, other.toD88("OTHER", fixture::inSampleRun))},
        {"two-images-and-clean", pair(seed("two-images"), sample)},
        {"alone", pair(sample, {})},
        {"whole-disk-of-flawed-and-clean", pair(seed("flawed-sectors"), sample, true)},
        {"whole-disk-of-headerless-and-flawed",
         pair(seed("sample-headerless"), seed("flawed-sectors"), true)},
        // One revolution of the tracks of PROG and DATA as flux, the rest unread.
        {"scp-and-d88", pair(fixture::sampleScp(fixture::sampleDisk(),
                                                [] {
                                                    fixture::SampleFlux flux;
                                                    flux.revolutions = 1;
                                                    flux.tracks = [](int track) {
                                                        return track >= 2 && track <= 5;
                                                    };
                                                    return flux;
                                                }()),
                             seed("flawed-sectors"))},
    };
    return all;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: %s SEED_DIRECTORY PAIR_DIRECTORY FLUX_DIRECTORY\n",
                     argc > 0 ? argv[0] : "make_fuzz_corpus");
        return 1;
    }
    try {
        const auto single = seeds();
        for (const auto& [name, bytes] : single) {
            fixture::writeFile(std::string(argv[1]) + "/" + name + ".d88", bytes);
        }
        for (const auto& [name, bytes] : pairs(single)) {
            fixture::writeFile(std::string(argv[2]) + "/" + name + ".dumps", bytes);
        }
        for (const auto& [name, bytes] : fluxSeeds()) {
            fixture::writeFile(std::string(argv[3]) + "/" + name, bytes);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_fuzz_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
