// Times the flux decoder over every track of a three-revolution SCP of the sample disk, in flux
// transitions a second; with --recovery, prints instead how many of the sample's sectors it
// recovers from three revolutions at each jitter, and how many of those it gives wrong.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fixtures/memory_flux.h"
#include "fixtures/sample_flux.h"
#include "image/d88_reader.h"

namespace {

// Readers are large: they hold room for a track's reads.
D88Reader reader;

struct BenchScp {
    std::string path;
    double transitions = 0;  // of every track, every revolution
    ~BenchScp() { std::remove(path.c_str()); }
};

const BenchScp& sampleScp() {
    static const BenchScp scp = [] {
        BenchScp made;
        made.path = (std::filesystem::temp_directory_path() / "d88cut-flux-bench.scp").string();
        const fixture::Bytes file = fixture::sampleScp(fixture::sampleDisk(), {});
        fixture::writeFile(made.path, file);
        // Each track's header gives each revolution's count of cells.
        for (std::size_t track = 0; track < fixture::SAMPLE_TRACKS; ++track) {
            const std::size_t at = readLe32(&file[0x10 + 4 * track]);
            for (std::size_t r = 0; r < file[5]; ++r) {
                made.transitions += readLe32(&file[at + 4 + 12 * r + 4]);
            }
        }
        return made;
    }();
    return scp;
}

void BM_DecodeEveryTrackOfAThreeRevolutionScp(benchmark::State& state) {
    const BenchScp& scp = sampleScp();
    std::uint8_t sector[1024];
    for (auto _ : state) {
        if (!reader.open(scp.path.c_str()) || !reader.selectDisk(0)) {
            state.SkipWithError("cannot open the benchmark SCP");
            return;
        }
        for (int track = 0; track < fixture::SAMPLE_TRACKS; ++track) {
            const SectorRead read =
                reader.findSector(track, {track / 2, track % 2, 1, 3}, sector, sizeof sector);
            if (read.copied != sizeof sector) {
                state.SkipWithError("a track did not decode");
                return;
            }
        }
        benchmark::DoNotOptimize(sector);
    }
    state.counters["transitions"] = benchmark::Counter(
        scp.transitions * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeEveryTrackOfAThreeRevolutionScp)->Unit(benchmark::kMillisecond);

// Seeds 1 to 20 at each jitter, as the tests take them.
void printRecovery() {
    std::printf("sectors of the tracks the cut reads, three revolutions, seeds 1 to 20\n");
    for (const int jitter : {100, 110, 120, 130, 140, 150, 160, 170}) {
        fixture::Recovered all;
        for (unsigned seed = 1; seed <= 20; ++seed) {
            fixture::FluxConditions conditions;
            conditions.jitterNs = jitter;
            conditions.seed = seed;
            const fixture::Recovered one = fixture::recoverSample(conditions);
            all.sectors += one.sectors;
            all.clean += one.clean;
            all.byMajority += one.byMajority;
            all.wrong += one.wrong;
        }
        std::printf("jitter %d ns: %d of %d clean (%.1f %%), %d of them by majority, %d wrong\n",
                    jitter, all.clean, all.sectors, 100.0 * all.clean / all.sectors, all.byMajority,
                    all.wrong);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--recovery") == 0) {
        printRecovery();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
