// Times sector runs over a clean track and over tracks crowded with records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "image/d88_reader.h"

namespace {

constexpr int SECTOR = 1024;
constexpr int CROWDED_TRACKS = 7;

// A disk file that lives as long as the benchmark program.
struct BenchDisk {
    std::string path;
    ~BenchDisk() { std::remove(path.c_str()); }
};

// Tracks 0 to `tracks` - 1, each of `records` records, R 1 to 8 of 1024 bytes last.
BenchDisk writeDisk(const char* name, int tracks, int records) {
    fixture::ImageBuilder image;
    for (int track = 0; track < tracks; ++track) {
        std::vector<fixture::Bytes> sectors;
        for (unsigned r = 1; r <= 8; ++r) {
            sectors.push_back(fixture::pattern(SECTOR, r));
        }
        image.track(track,
                    fixture::crowdedTrack(static_cast<std::uint8_t>(track / 2),
                                          static_cast<std::uint8_t>(track % 2), sectors, records));
    }
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    fixture::writeFile(path, image.build());
    return {path};
}

void readRun(benchmark::State& state, const std::string& path, int sectors) {
    D88Reader reader;
    if (!reader.open(path.c_str()) || !reader.selectDisk(0)) {
        state.SkipWithError("cannot open the benchmark disk");
        return;
    }
    reader.setSectorRange(1, 8);
    std::vector<std::uint8_t> dest(static_cast<std::size_t>(sectors) * SECTOR);
    for (auto _ : state) {
        const int got = reader.readSectors(0, 0, 0, 1, 3, dest.data(), sectors * SECTOR);
        if (got != sectors * SECTOR) {
            state.SkipWithError("the run broke off");
            break;
        }
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetBytesProcessed(state.iterations() * sectors * SECTOR);
}

void BM_CleanTrack(benchmark::State& state) {
    static const BenchDisk disk = writeDisk("d88cut-bench-clean.d88", 1, 8);
    readRun(state, disk.path, 8);
}
BENCHMARK(BM_CleanTrack);

// 56 sectors, each found after 65527 records that do not match.
void BM_CrowdedTracks(benchmark::State& state) {
    static const BenchDisk disk = writeDisk("d88cut-bench-crowded.d88", CROWDED_TRACKS, 65535);
    readRun(state, disk.path, CROWDED_TRACKS * 8);
}
BENCHMARK(BM_CrowdedTracks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
