// Writes the seed inputs of the fuzz targets into a directory: the sample disk cut down to the
// sectors the tool reads, a few damaged or flawed variants of it, and small disks of other shapes.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/sample_disk.h"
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

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "make_fuzz_corpus");
        return 1;
    }
    try {
        for (const auto& [name, bytes] : seeds()) {
            fixture::writeFile(std::string(argv[1]) + "/" + name + ".d88", bytes);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_fuzz_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
