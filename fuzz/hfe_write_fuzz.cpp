// The HFE writer over any track of records the merge can make, of distinct IDs: the file, read
// by the flux decoder, lists the IDs of the records that fit in a revolution, in order, and gives
// each as it was written, its data clean or flawed as its status says, or no data field.
#include <cstdint>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "fixtures/d88_builder.h"
#include "fuzz/fuzz_check.h"
#include "image/d88_reader.h"
#include "image/flux/hfe.h"
#include "image/flux/mfm_track.h"

namespace {

constexpr int MOST_RECORDS = 32;
constexpr int ROOM = 8 << 20;

D88Reader reader;
std::uint8_t written[ROOM];
std::uint8_t sector[FLUX_LARGEST_FIELD];

// A record of four input bytes: R; size code, deleted data, FM and another cylinder; clean,
// flawed or without data; the seed of its bytes, a run of one value where it is odd.
fixture::Record recordOf(int track, const std::uint8_t* in) {
    const std::uint8_t flags = in[1];
    const std::uint8_t seed = in[3];
    const auto n = static_cast<std::uint8_t>(flags & 7U);
    const auto cylinder = static_cast<std::uint8_t>(track / 2 ^ ((flags & 0x80U) != 0 ? seed : 0));
    const std::size_t size = std::size_t{128} << n;
    fixture::Record record = fixture::record(
        cylinder, static_cast<std::uint8_t>(track % 2), in[0], n,
        (seed & 1U) != 0 ? fixture::filled(size, seed) : fixture::pattern(size, seed));
    record.deleted = (flags & 0x10U) != 0 ? 0x10 : 0;
    record.density = (flags & 0x20U) != 0 ? D88_FM_DENSITY : 0;
    switch (in[2] % 3) {
        case 1:
            record.status = 0xB0;
            break;
        case 2:
            record.status = D88_STATUS_NO_DATA_FIELD;
            record.deleted = 0;
            record.data.clear();
            break;
        default:
            break;
    }
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const int track = data[0] % D88_TRACK_COUNT;
    std::vector<fixture::Record> records;
    std::set<std::tuple<int, int, int, int>> ids;
    for (std::size_t at = 1; at + 4 <= size && records.size() < std::size_t{MOST_RECORDS};
         at += 4) {
        fixture::Record record = recordOf(track, data + at);
        if (ids.insert({record.c, record.h, record.r, record.n}).second) {
            records.push_back(std::move(record));
        }
    }
    if (records.empty()) {
        return 0;
    }
    const fixture::Bytes image = fixture::ImageBuilder().track(track, records).build();
    int fitted[D88_TRACK_COUNT] = {};
    const int length = writeHfeImage(image.data(), track + 1, written, ROOM, fitted);
    FUZZ_CHECK(length > 0);

    // The records that fit, whole, after the track's start.
    int fit = 0;
    for (int used = mfm::TRACK_START_BYTES; fit < static_cast<int>(records.size()); ++fit) {
        const fixture::Record& record = records[static_cast<std::size_t>(fit)];
        const bool dataField = record.status != D88_STATUS_NO_DATA_FIELD;
        const int taken = mfm::sectorBytes(dataField ? 128 << record.n : 0, dataField);
        if (taken > HFE_REVOLUTION_BYTES - used) {
            break;
        }
        used += taken;
    }
    FUZZ_CHECK(fitted[track] == fit);

    FUZZ_CHECK(reader.openMemory(written, length));
    FUZZ_CHECK(reader.container() == Container::Hfe && reader.refusal().kind == RefusalKind::None);
    FUZZ_CHECK(reader.selectDisk(0));
    std::uint8_t listed[4 * (MOST_RECORDS + 1)];
    FUZZ_CHECK(reader.readSectorIds(track, listed, sizeof listed) == 4 * fit);
    for (int k = 0; k < fit; ++k) {
        const fixture::Record& record = records[static_cast<std::size_t>(k)];
        const std::uint8_t id[4] = {record.c, record.h, record.r, record.n};
        FUZZ_CHECK(std::memcmp(listed + 4 * k, id, 4) == 0);
        const SectorRead read =
            reader.findSector(track, {id[0], id[1], id[2], id[3]}, sector, sizeof sector);
        const auto verdict = static_cast<FluxVerdict>(read.flux.verdict);
        if (record.status == D88_STATUS_NO_DATA_FIELD) {
            FUZZ_CHECK(read.copied == 0 && read.why == StopCause::NoDataField);
            continue;
        }
        FUZZ_CHECK(verdict == (record.status != 0 ? FluxVerdict::Flawed : FluxVerdict::Clean));
        FUZZ_CHECK(read.deleted == (record.deleted != 0));
        FUZZ_CHECK(read.copied == static_cast<int>(record.data.size()) &&
                   std::memcmp(sector, record.data.data(), record.data.size()) == 0);
    }
    // The other side of the cylinder holds no record.
    FUZZ_CHECK(reader.readSectorIds(track ^ 1, listed, sizeof listed) == 0);
    FUZZ_CHECK(reader.open(nullptr));
    return 0;
}
