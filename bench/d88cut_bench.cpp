// Times the tool's whole run on the sample disk, in every container, and on a disk crowded with
// records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fixtures/sample_disk.h"
#include "fixtures/sample_flux.h"
#include "fixtures/scratch.h"
#include "tool/d88cut.h"

namespace fs = std::filesystem;

namespace {

// Every track of the sample disk that the tool reads holds 65535 records, its 8 sectors last.
fixture::Bytes crowdedDisk() {
    const fixture::SectorMap sample = fixture::sampleDisk();
    fixture::ImageBuilder image;
    for (int track = 0; track < fixture::SAMPLE_TRACKS; ++track) {
        bool read = false;
        for (int r = 1; r <= 8; ++r) {
            read = read || fixture::inSampleRun(track, r);
        }
        if (!read) {
            continue;
        }
        std::vector<fixture::Bytes> sectors;
        for (int r = 1; r <= 8; ++r) {
            sectors.push_back(sample.readRun(track, r, 0, 1024));
        }
        image.track(track,
                    fixture::crowdedTrack(static_cast<std::uint8_t>(track / 2),
                                          static_cast<std::uint8_t>(track % 2), sectors, 65535));
    }
    return image.build();
}

// A scratch directory to run in, and the disks beside it; all go when the benchmark ends.
class Scratch {
public:
    explicit Scratch(const std::vector<fixture::Bytes>& disks)
        : dir_(fs::temp_directory_path() / "d88cut-bench-run") {
        fs::create_directories(dir_ / "work");
        for (std::size_t k = 0; k < disks.size(); ++k) {
            diskPaths_.push_back((dir_ / ("disk" + std::to_string(k + 1) + ".d88")).string());
            fixture::writeFile(diskPaths_.back(), disks[k]);
        }
    }
    ~Scratch() {
        imageReader.open(nullptr);
        fs::remove_all(dir_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::vector<std::string>& diskPaths() { return diskPaths_; }
    fs::path workDir() const { return dir_ / "work"; }

private:
    fs::path dir_;
    std::vector<std::string> diskPaths_;
};

// The disks cut as dumps of one disk, or the one disk alone; with `image`, written whole to
// disk.d88 too.
void runTool(benchmark::State& state, const std::vector<fixture::Bytes>& disks,
             bool image = false) {
    Scratch scratch(disks);
    char program[] = "d88cut";
    char output[] = "-o";
    char imageName[] = "disk.d88";
    std::vector<char*> argv = {program};
    if (image) {
        argv.push_back(output);
        argv.push_back(imageName);
    }
    for (std::string& path : scratch.diskPaths()) {
        argv.push_back(path.data());
    }
    argv.push_back(nullptr);
    int status = 0;
    {
        const fixture::CurrentDirectory inWorkDir(scratch.workDir());
        const fixture::QuietStdout quiet;
        for (auto _ : state) {
            status |= runCut(static_cast<int>(argv.size()) - 1, argv.data());
        }
    }
    if (status != 0) {
        state.SkipWithError("the run failed");
    }
}

void BM_SampleDisk(benchmark::State& state) {
    runTool(state, {fixture::sampleDisk().toD88("D88CUT SAMPLE")});
}
BENCHMARK(BM_SampleDisk)->Unit(benchmark::kMillisecond);

// Copies of the sample disk cut as one, and the two worn copies that are clean together.
void BM_SampleDiskCopies(benchmark::State& state) {
    const auto copies = static_cast<std::size_t>(state.range(0));
    runTool(state,
            std::vector<fixture::Bytes>(copies, fixture::sampleDisk().toD88("D88CUT SAMPLE")));
}
BENCHMARK(BM_SampleDiskCopies)->Arg(2)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_TwoWornDumps(benchmark::State& state) {
    runTool(state, {fixture::wornSample(fixture::Wear::Damaged),
                    fixture::wornSample(fixture::Wear::DamagedOther)});
}
BENCHMARK(BM_TwoWornDumps)->Unit(benchmark::kMillisecond);

// The sample disk in the other containers, whose sectors need no walk over records.
void BM_SampleDiskIn(benchmark::State& state, Container container) {
    runTool(state, {fixture::sampleDisk().toImage(container)});
}
BENCHMARK_CAPTURE(BM_SampleDiskIn, Headerless, Container::Headerless)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SampleDiskIn, Fdi, Container::Fdi)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SampleDiskIn, Dim, Container::Dim)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SampleDiskIn, Nfd, Container::NfdR0)->Unit(benchmark::kMillisecond);

// The cut alone, and with the whole disk read and written by -o: of the sample D88, of its
// three-revolution SCP, and of four of them, whose cost grows with the dumps.
void BM_WholeDisk(benchmark::State& state, int dumps, bool flux, bool image) {
    const fixture::Bytes disk = flux ? fixture::sampleScp(fixture::sampleDisk(), {})
                                     : fixture::sampleDisk().toD88("D88CUT SAMPLE");
    runTool(state, std::vector<fixture::Bytes>(static_cast<std::size_t>(dumps), disk), image);
}
BENCHMARK_CAPTURE(BM_WholeDisk, D88Cut, 1, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeDisk, D88CutAndImage, 1, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeDisk, ScpCut, 1, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeDisk, ScpCutAndImage, 1, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeDisk, FourScpsCut, 4, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeDisk, FourScpsCutAndImage, 4, true, true)->Unit(benchmark::kMillisecond);

void BM_CrowdedDisk(benchmark::State& state) {
    runTool(state, {crowdedDisk()});
}
BENCHMARK(BM_CrowdedDisk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
