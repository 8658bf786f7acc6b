// Times the flux decoder over every track of a three-revolution SCP of the sample disk, in flux
// transitions a second; with --recovery, prints instead how many of the sample's sectors it
// recovers from three revolutions under each condition, how many of those it gives wrong, and how
// many an ideal clock recovers from the same flux; with --transitions SCP, the flux transitions of
// the file's tracks the cut reads and of all its tracks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// An ideal clock knows where every cell boundary was written, the drive's speed with it, and
// places each transition, as the file's ticks give it, at the nearest: a read is right where none
// of the transitions from its ID's sync to its data field's end lies half a cell or more from
// where it was written. A sector is recovered where some revolution's read is right.
struct Span {
    int r;
    std::size_t from;  // cells of the revolution
    std::size_t to;
};

// The IDs' syncs and the data fields' ends of one revolution's cells.
std::vector<Span> sectorSpans(const std::vector<std::uint8_t>& cells) {
    constexpr std::uint64_t SYNC = 0x448944894489ULL;
    const auto byteAt = [&cells](std::size_t at) {
        int byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            byte = byte << 1 | (cells[at + 2 * static_cast<std::size_t>(bit) + 1] & 1);
        }
        return byte;
    };
    std::vector<Span> spans;
    std::uint64_t shift = 0;
    for (std::size_t i = 0; i + 16 * 8 < cells.size(); ++i) {
        shift = (shift << 1 | (cells[i] & 1)) & 0xFFFFFFFFFFFFULL;
        if (shift != SYNC) {
            continue;
        }
        const int mark = byteAt(i + 1);
        if (mark == 0xFE) {
            spans.push_back({byteAt(i + 1 + 3 * 16), i + 1 - 48, i + 1 + 16 * 7});
        } else if ((mark == 0xFB || mark == 0xF8) && !spans.empty()) {
            spans.back().to = i + 1 + 16 * (1 + 1024 + 2);
        }
    }
    return spans;
}

int idealRecovered(const fixture::FluxConditions& conditions, int revolutions = 3) {
    const fixture::SectorMap disk = fixture::sampleDisk();
    fixture::SampleFlux noisy;
    noisy.revolutions = revolutions;
    noisy.conditions = conditions;
    fixture::SampleFlux written = noisy;
    written.conditions.jitterNs = 0;
    written.conditions.peakShiftNs = 0;
    int recovered = 0;
    for (int track = 0; track < fixture::SAMPLE_TRACKS; ++track) {
        if (!fixture::isCutTrack(track)) {
            continue;
        }
        const fixture::TrackFlux moved = fixture::sampleTrackFlux(disk, track, noisy);
        const fixture::TrackFlux were = fixture::sampleTrackFlux(disk, track, written);
        bool right[fixture::SAMPLE_SECTORS + 1] = {};
        std::size_t first = 0;  // the revolution's first transition
        for (int revolution = 0; revolution < revolutions; ++revolution) {
            const std::vector<std::uint8_t> cells =
                fixture::mfmCells(fixture::trackSectors(disk, track, revolution, false));
            std::vector<std::size_t> transitionAt(cells.size() + 1);  // transitions before a cell
            std::size_t count = 0;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                transitionAt[i] = first + count;
                count += cells[i] & 1;
            }
            transitionAt[cells.size()] = first + count;
            for (const Span& span : sectorSpans(cells)) {
                bool all = span.r >= 1 && span.r <= fixture::SAMPLE_SECTORS;
                for (std::size_t t = transitionAt[span.from];
                     all && t < transitionAt[std::min(span.to, cells.size())]; ++t) {
                    const double tick = fixture::MemoryFlux::TICK_NS;
                    const double at = std::round(moved.transitions[t] / tick) * tick;
                    // The cell there, from the written times of the transitions around it.
                    const double cell =
                        (were.transitions[t + 1] - were.transitions[t - 1]) /
                        std::round((were.transitions[t + 1] - were.transitions[t - 1]) /
                                   (1e9 / 1e6 * 360 / conditions.readRpm));
                    all = std::fabs(at - were.transitions[t]) < cell / 2;
                }
                if (all) {
                    right[span.r] = true;
                }
            }
            first += count;
        }
        for (int r = 1; r <= fixture::SAMPLE_SECTORS; ++r) {
            recovered += right[r] ? 1 : 0;
        }
    }
    return recovered;
}

struct RecoveryRow {
    const char* name;
    fixture::FluxConditions conditions;
};

fixture::FluxConditions condition(double jitterNs, double readRpm = 360, double drift = 0,
                                  double peakShiftNs = 0) {
    fixture::FluxConditions conditions;
    conditions.jitterNs = jitterNs;
    conditions.readRpm = readRpm;
    conditions.drift = drift;
    conditions.peakShiftNs = peakShiftNs;
    return conditions;
}

// Seeds 1 to 20 of each condition, as the tests take them.
void printRecovery() {
    const RecoveryRow rows[] = {
        {"jitter 100 ns", condition(100)},
        {"jitter 120 ns", condition(120)},
        {"jitter 130 ns", condition(130)},
        {"jitter 140 ns", condition(140)},
        {"jitter 150 ns", condition(150)},
        {"jitter 160 ns", condition(160)},
        {"jitter 170 ns", condition(170)},
        {"jitter 180 ns", condition(180)},
        {"jitter 180 ns, 300 rpm", condition(180, 300)},
        {"jitter 200 ns, 300 rpm", condition(200, 300)},
        {"jitter 150 ns, 2 % drift", condition(150, 360, 0.02)},
        {"peak shift 200 ns, jitter 100 ns", condition(100, 360, 0, 200)},
        {"peak shift 300 ns, jitter 120 ns", condition(120, 360, 0, 300)},
        {"peak shift 400 ns, jitter 100 ns", condition(100, 360, 0, 400)},
        {"peak shift 500 ns, jitter 120 ns", condition(120, 360, 0, 500)},
        {"peak shift 600 ns, jitter 100 ns", condition(100, 360, 0, 600)},
    };
    std::printf("sectors of the tracks the cut reads, three revolutions, seeds 1 to 20\n");
    std::printf("| condition | d88cut | of them by majority | wrong | an ideal clock |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const RecoveryRow& row : rows) {
        fixture::Recovered all;
        int ideal = 0;
        for (unsigned seed = 1; seed <= 20; ++seed) {
            fixture::FluxConditions conditions = row.conditions;
            conditions.seed = seed;
            const fixture::Recovered one = fixture::recoverSample(conditions);
            all.sectors += one.sectors;
            all.clean += one.clean;
            all.byMajority += one.byMajority;
            all.wrong += one.wrong;
            ideal += idealRecovered(conditions);
        }
        std::printf("| %s | %d of %d | %d | %d | %d |\n", row.name, all.clean, all.sectors,
                    all.byMajority, all.wrong, ideal);
    }
}

// Whole disks of random bytes, every track, under the conditions past where every sector is read:
// each row's sectors cut clean and, of them, those with a wrong byte, named.
void printWholeDisks(unsigned firstSeed, unsigned lastSeed) {
    const RecoveryRow rows[] = {
        {"jitter 150 ns", condition(150)},
        {"jitter 170 ns", condition(170)},
        {"jitter 180 ns", condition(180)},
        {"jitter 190 ns", condition(190)},
        {"jitter 200 ns", condition(200)},
        {"jitter 200 ns, 300 rpm", condition(200, 300)},
        {"jitter 210 ns, 300 rpm", condition(210, 300)},
        {"peak shift 500 ns, jitter 120 ns", condition(120, 360, 0, 500)},
        {"peak shift 600 ns, jitter 100 ns", condition(100, 360, 0, 600)},
        {"peak shift 600 ns, jitter 120 ns", condition(120, 360, 0, 600)},
    };
    std::printf("whole disks of random bytes, three revolutions, seeds %u to %u\n", firstSeed,
                lastSeed);
    std::printf("| condition | d88cut | of them by majority | wrong |\n");
    std::printf("|---|---|---|---|\n");
    for (const RecoveryRow& row : rows) {
        fixture::Recovered all;
        std::string wrong;
        for (unsigned seed = firstSeed; seed <= lastSeed; ++seed) {
            fixture::FluxConditions conditions = row.conditions;
            conditions.seed = seed;
            const fixture::RecoveredDisk one = fixture::recoverRandomDisk(conditions, seed);
            all.sectors += one.recovered.sectors;
            all.clean += one.recovered.clean;
            all.byMajority += one.recovered.byMajority;
            all.wrong += one.recovered.wrong;
            for (const fixture::WrongSector& sector : one.wrong) {
                char line[160];
                std::snprintf(line, sizeof line,
                              " (seed %u track %d R %d, %s of %d reads, %d good, %d bytes)", seed,
                              sector.track, sector.r,
                              sector.verdict == FluxVerdict::Clean ? "clean" : "by majority",
                              sector.reads, sector.goodReads, sector.bytesWrong);
                wrong += line;
            }
        }
        std::printf("| %s | %d of %d | %d | %d%s |\n", row.name, all.clean, all.sectors,
                    all.byMajority, all.wrong, wrong.c_str());
        std::fflush(stdout);
    }
}

}  // namespace

// The flux transitions of an SCP file, each cell that is not 0: of the tracks the cut reads, and
// of every track.
int printTransitions(const char* path) {
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::perror(path);
        return 1;
    }
    fixture::Bytes file;
    std::uint8_t chunk[65536];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
        file.insert(file.end(), chunk, chunk + got);
    }
    std::fclose(in);
    constexpr std::size_t TABLE = 0x10;
    constexpr std::size_t ENTRIES = 168;
    if (file.size() < TABLE + 4 * ENTRIES || std::memcmp(file.data(), "SCP", 3) != 0) {
        std::fprintf(stderr, "%s: not an SCP file\n", path);
        return 1;
    }
    long long cut = 0;
    long long every = 0;
    for (std::size_t entry = 0; entry < ENTRIES; ++entry) {
        const std::size_t at = readLe32(&file[TABLE + 4 * entry]);
        long long transitions = 0;
        for (std::size_t r = 0; at != 0 && r < file[5]; ++r) {
            const std::size_t header = at + 4 + 12 * r;
            if (header + 12 > file.size()) {
                break;
            }
            const std::size_t cells = readLe32(&file[header + 4]);
            const std::size_t from = at + readLe32(&file[header + 8]);
            for (std::size_t c = 0; c < cells && from + 2 * c + 1 < file.size(); ++c) {
                transitions += (file[from + 2 * c] | file[from + 2 * c + 1]) != 0 ? 1 : 0;
            }
        }
        every += transitions;
        cut += fixture::isCutTrack(static_cast<int>(entry)) ? transitions : 0;
    }
    std::printf("%lld %lld\n", cut, every);
    return 0;
}

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--recovery") == 0) {
        printRecovery();
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--whole-disks") == 0) {
        printWholeDisks(static_cast<unsigned>(std::atoi(argv[2])),
                        static_cast<unsigned>(std::atoi(argv[3])));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--transitions") == 0) {
        return printTransitions(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
