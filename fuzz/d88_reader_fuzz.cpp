// The reader over any file: every result stays within what was asked for, and nothing is
// written into a destination past what the result says.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz/fuzz_check.h"
#include "image/d88_reader.h"

namespace {

constexpr std::uint8_t GUARD = 0xA5;
constexpr int GUARD_SIZE = 64;
// Images 0 to 3 are walked track by track; the rest are only selected, to keep a run short.
constexpr int WALKED_IMAGES = 4;
constexpr int READS_PER_TRACK = 16;

// A destination of `size` bytes followed by guard bytes; the sanitizer watches its end.
struct Dest {
    explicit Dest(int size)
        : bytes(static_cast<std::size_t>(std::max(size, 0) + GUARD_SIZE), GUARD) {}
    std::uint8_t* data() { return bytes.data(); }
    // Compared a block at a time: a byte-wise loop would spend the run on coverage hooks.
    bool untouchedFrom(int from) const {
        static const std::vector<std::uint8_t> guard(GUARD_SIZE, GUARD);
        for (std::size_t at = static_cast<std::size_t>(from); at < bytes.size(); at += GUARD_SIZE) {
            const std::size_t part = std::min<std::size_t>(GUARD_SIZE, bytes.size() - at);
            if (std::memcmp(bytes.data() + at, guard.data(), part) != 0) {
                return false;
            }
        }
        return true;
    }
    std::vector<std::uint8_t> bytes;
};

void checkRun(D88Reader& reader, int track, int c, int h, int r, int n, int totalBytes) {
    Dest dest(totalBytes);
    const int got = reader.readSectors(track, c, h, r, n, dest.data(), totalBytes);
    FUZZ_CHECK(got >= 0 && got <= std::max(totalBytes, 0));
    // The account of the same run reads as much and says why it stopped short, if it did.
    Dest traced(totalBytes);
    SectorFlaw flaws[4];
    RunTrace trace{{}, StopCause::None, 0, flaws, 4, 0};
    FUZZ_CHECK(reader.readSectors(track, c, h, r, n, traced.data(), totalBytes, trace) == got);
    FUZZ_CHECK((trace.why == StopCause::None) == (got == std::max(totalBytes, 0)));
    FUZZ_CHECK(trace.flawCount >= 0);
    if (n < 0 || n > 23) {
        FUZZ_CHECK(got == 0);
        FUZZ_CHECK(dest.untouchedFrom(0));
        return;
    }
    const int chunk = 128 << n;
    FUZZ_CHECK(got == totalBytes || got % chunk == 0);
    // The chunk that broke the run may have been copied in part.
    FUZZ_CHECK(dest.untouchedFrom(std::min(std::max(totalBytes, 0), got + chunk)));
}

void walkTrack(D88Reader& reader, int track) {
    for (const int destBytes : {-4, 0, 6, 1024}) {
        Dest ids(destBytes);
        const int listed = reader.readSectorIds(track, ids.data(), destBytes);
        FUZZ_CHECK(listed >= 0 && listed <= std::max(destBytes, 0) && listed % 4 == 0);
        FUZZ_CHECK(ids.untouchedFrom(listed));
        if (destBytes != 1024) {
            continue;
        }
        for (int i = 0; i < listed / 4 && i < READS_PER_TRACK; ++i) {
            const std::uint8_t* id = ids.data() + 4 * i;
            for (const int maxBytes : {-1, 0, 1, 128, 1024, 1100}) {
                Dest data(maxBytes);
                const int got =
                    reader.readSector(track, id[0], id[1], id[2], id[3], data.data(), maxBytes);
                FUZZ_CHECK(got >= 0 && got <= std::max(maxBytes, 0));
                FUZZ_CHECK(data.untouchedFrom(got));
            }
        }
        if (listed >= 4) {
            const std::uint8_t* id = ids.data();
            for (const auto& [first, last] :
                 {std::pair{1, 8}, std::pair{1, 16}, std::pair{int{id[2]}, int{id[2]}}}) {
                reader.setSectorRange(first, last);
                checkRun(reader, track, id[0], id[1], id[2], id[3], 5000);
                checkRun(reader, track, id[0], id[1], id[2], id[3], 1);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("d88cut-reader-fuzz-" + std::to_string(getpid()) + ".d88"))
                                        .string();
    writeInput(path, data, size);

    D88Reader reader;
    FUZZ_CHECK(reader.open(path.c_str()));
    const int images = reader.imageCount();
    FUZZ_CHECK(images >= 0 && images <= D88_MAX_IMAGES);
    // A D88 image needs a whole header; every other container holds one disk, unless refused.
    if (reader.container() == Container::D88) {
        FUZZ_CHECK(size >= static_cast<std::size_t>(D88_HEADER_SIZE) || images == 0);
    } else {
        FUZZ_CHECK(images == (reader.refusal().kind == RefusalKind::None ? 1 : 0));
    }
    for (int i = 0; i < images; ++i) {
        // The scan read a whole header at each image it indexed.
        FUZZ_CHECK(reader.selectDisk(i));
        FUZZ_CHECK(std::strlen(reader.diskName()) <= 16);
        FUZZ_CHECK(reader.mediaType() >= 0 && reader.mediaType() <= 255);
        if (i < WALKED_IMAGES) {
            for (int track = -1; track <= D88_TRACK_COUNT; ++track) {
                walkTrack(reader, track);
            }
            checkRun(reader, 2, 1, 0, 2, 3, 17540);
            checkRun(reader, 4, 2, 0, 3, -1, 1024);
            checkRun(reader, 26, 13, 0, 7, 24, 1024);
        }
    }
    FUZZ_CHECK(!reader.selectDisk(images));
    FUZZ_CHECK(reader.mediaType() == -1 && reader.diskName()[0] == '\0');
    std::uint8_t sink[64];
    FUZZ_CHECK(reader.readSectorIds(0, sink, sizeof sink) == 0);
    FUZZ_CHECK(reader.open(nullptr));
    return 0;
}
