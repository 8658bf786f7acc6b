#include "tool/disk_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "image/flat_layout.h"
#include "image/flux/hfe.h"
#include "image/imd_layout.h"
#include "image/merged_run.h"
#include "tool/cut_runs.h"
#include "tool/d88cut.h"
#include "tool/output_path.h"
#include "tool/report.h"
#include "tool/terminal.h"

namespace {

// Room for the image: a disk of this kind takes 1.3 MB, and no floppy much more.
constexpr int IMAGE_ROOM = 4 * 1024 * 1024;
// A track of the smallest sectors holds a few dozen; more IDs than this are no track's.
constexpr int MOST_TRACK_SECTORS = 1024;
constexpr int MOST_RECORDS = IMAGE_ROOM / D88_RECORD_HEADER_SIZE;
constexpr int LARGEST_KEPT_SIZE = 128 << LARGEST_KEPT_SIZE_CODE;
constexpr char TOO_MANY_SECTORS[] = "a track lists more than 1024 sectors";

std::uint8_t image[IMAGE_ROOM];
int imageSize = 0;
// The state of each record, in the image's order, and of each track the index of its first.
SectorState states[MOST_RECORDS];
int firstRecord[D88_TRACK_COUNT + 1];
// The tracks made: 0 to madeTracks - 1, the last holding records.
int madeTracks = 0;
DiskCounts counts = {};

// Each dump's bytes of the sector being read, and each dump's IDs of the track being listed.
std::uint8_t sectorBytes[MAX_DUMPS][LARGEST_KEPT_SIZE];
std::uint8_t listed[MAX_DUMPS][(MOST_TRACK_SECTORS + 1) * 4];

// Where the track table holds the offset of track `track`.
std::uint8_t* trackEntry(int track) {
    return image + D88_TRACK_TABLE_OFFSET + std::ptrdiff_t{4} * track;
}

// The records of track `track` in the image made.
int sectorsOf(int track) {
    return track < madeTracks ? firstRecord[track + 1] - firstRecord[track] : 0;
}

// The first record of track `track` in the image made; nullptr where it holds none.
const std::uint8_t* firstRecordOf(int track) {
    return sectorsOf(track) > 0 ? d88FirstRecord(image, track) : nullptr;
}

std::uint32_t keyOf(const std::uint8_t* id) {
    return static_cast<std::uint32_t>(id[0]) << 24 | static_cast<std::uint32_t>(id[1]) << 16 |
           static_cast<std::uint32_t>(id[2]) << 8 | id[3];
}

// A track's IDs, each once, in the order the dumps give them: a list that an ID is put into right
// after another, and a table that finds an ID in it.
class TrackOrder {
public:
    void clear() {
        count_ = 0;
        head_ = -1;
        std::fill(std::begin(table_), std::end(table_), -1);
    }
    // Puts `id` right after the ID `after` (-1: first of all) unless it is there already; `after`
    // becomes it. False where the track has no room for another.
    bool add(const std::uint8_t* id, int& after) {
        const std::uint32_t key = keyOf(id);
        std::uint32_t slot = (key * 0x9E3779B1U) >> (32 - TABLE_BITS);
        for (; table_[slot] >= 0; slot = (slot + 1) & (TABLE - 1)) {
            if (keys_[table_[slot]] == key) {
                after = table_[slot];
                return true;
            }
        }
        if (count_ == MOST_TRACK_SECTORS) {
            return false;
        }
        const int node = count_++;
        keys_[node] = key;
        table_[slot] = node;
        int& link = after < 0 ? head_ : next_[after];
        next_[node] = link;
        link = node;
        after = node;
        return true;
    }
    int count() const { return count_; }
    int first() const { return head_; }
    int next(int node) const { return next_[node]; }
    SectorId id(int node) const {
        const std::uint32_t key = keys_[node];
        return {static_cast<std::uint8_t>(key >> 24), static_cast<std::uint8_t>(key >> 16),
                static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)};
    }

private:
    static constexpr int TABLE_BITS = 11;
    static constexpr int TABLE = 1 << TABLE_BITS;
    static_assert(TABLE >= 2 * MOST_TRACK_SECTORS, "the table keeps room free");
    // No initialisers: a run that makes no image does not pay for them at its start.
    int count_;
    int head_;
    std::uint32_t keys_[MOST_TRACK_SECTORS];
    int next_[MOST_TRACK_SECTORS];
    int table_[TABLE];
};

TrackOrder order;  // cleared before each track

// Dumps that record their sectors' order: flux, D88 and NFD; the others imply it.
bool recordsOrder(int dump) {
    return dumps.readers[dump]->recordsStatus();
}

// Every ID the dumps list for `track`: in the order of the dump that lists the most, of as many
// one that records its order, then the earliest; an ID only another lists right after the one it
// follows in the first that lists it.
bool listTrack(int track, const char*& why) {
    order.clear();
    int counted[MAX_DUMPS] = {};
    int base = -1;
    for (int k = 0; k < dumps.count; ++k) {
        D88Reader& reader = *dumps.readers[k];
        if (!dumps.adds[k] || track >= reader.trackCount()) {
            continue;
        }
        counted[k] = reader.readSectorIds(track, listed[k], sizeof listed[k]) / 4;
        if (counted[k] > MOST_TRACK_SECTORS) {
            why = TOO_MANY_SECTORS;
            return false;
        }
        if (counted[k] > 0 &&
            (base < 0 || counted[k] > counted[base] ||
             (counted[k] == counted[base] && recordsOrder(k) && !recordsOrder(base)))) {
            base = k;
        }
    }
    for (int pass = 0; base >= 0 && pass <= dumps.count; ++pass) {
        // The base dump first, then every other in order.
        const int k = pass == 0 ? base : pass - 1;
        if (pass > 0 && k == base) {
            continue;
        }
        int after = -1;
        for (int s = 0; s < counted[k]; ++s) {
            if (!order.add(listed[k] + std::ptrdiff_t{4} * s, after)) {
                why = TOO_MANY_SECTORS;
                return false;
            }
        }
    }
    return true;
}

// A sector whose good reads differ, whose other reads contradict its good one, or that a sector
// image records more than once without an error, not alike: its bytes are the dump's best.
bool isFluxConflict(const DumpRead& read) {
    const auto verdict = static_cast<FluxVerdict>(read.read.flux.verdict);
    return verdict == FluxVerdict::Conflict || verdict == FluxVerdict::Contradicted ||
           verdict == FluxVerdict::RecordedUnlike;
}

SectorState stateOf(const MergedPart& part, std::uint8_t status) {
    if (part.chosen < 0 || (status & 0xF0) == D88_STATUS_NO_DATA_FIELD) {
        return SectorState::WithoutData;
    }
    const DumpRead& taken = part.reads[part.chosen];
    if (isFluxConflict(taken)) {
        return SectorState::Conflict;
    }
    for (int k = 0; k < dumps.count && isErrorFree(taken.kind); ++k) {
        if (dumps.adds[k] && isErrorFree(part.reads[k].kind) &&
            part.group[k] != part.group[part.chosen]) {
            return SectorState::Conflict;
        }
    }
    switch (taken.kind) {
        case ReadKind::Clean:
            return SectorState::Clean;
        case ReadKind::Unverified:
            return SectorState::Unverified;
        case ReadKind::Flawed:
        case ReadKind::Unread:
            break;
    }
    return SectorState::Flawed;
}

// Appends the record of sector `id`, `sectors` of them in its track, as the dumps give it.
bool addRecord(int track, const SectorId& id, int sectors, const char*& why) {
    std::uint8_t* dest[MAX_DUMPS];
    for (int k = 0; k < dumps.count; ++k) {
        dest[k] = sectorBytes[k];
    }
    MergedPart part;
    const MergeDumps merge{dumps.readers, dumps.adds, dumps.count, dumps.sameFileAs};
    readMergedSector(merge, track, id, dest, part);
    std::uint8_t status = D88_STATUS_NO_DATA_FIELD;
    bool deleted = false;
    std::uint8_t density = 0;
    int size = 0;
    if (part.chosen >= 0) {
        const DumpRead& taken = part.reads[part.chosen];
        status =
            taken.kind == ReadKind::Unverified || isFluxConflict(taken) ? 0 : taken.read.status;
        deleted = taken.read.deleted || taken.read.status == D88_STATUS_DELETED_DATA;
        if (deleted && status == 0) {
            status = D88_STATUS_DELETED_DATA;
        }
        // The reader that found it last found this sector, for every dump that reads.
        density = dumps.readers[merge.readAs(part.chosen)]->lastDensity();
        // A record of no data field that carries bytes anyway is written as it is drawn: the
        // field's readers take such bytes otherwise, one as a good sector.
        size = (status & 0xF0) == D88_STATUS_NO_DATA_FIELD ? 0 : part.length;
    }
    if (size > IMAGE_ROOM - D88_RECORD_HEADER_SIZE - imageSize) {
        why = "its image would be larger than 4 MiB";
        return false;
    }
    writeD88Record(image + imageSize, {id, sectors, density, deleted, status, size},
                   part.chosen >= 0 ? sectorBytes[part.chosen] : nullptr);
    imageSize += D88_RECORD_HEADER_SIZE + size;
    const SectorState state = stateOf(part, status);
    states[counts.sectors] = state;
    ++counts.states[static_cast<int>(state)];
    ++counts.sectors;
    return true;
}

// "reading track 37 of 154", rewritten in place as each track is read, and cleared.
void showProgress(int track, int tracks) {
    char text[48];
    const int length = std::snprintf(text, sizeof text, "\rreading track %d of %d", track, tracks);
    if (length > 0) {
        // Ignored: a progress line that cannot be shown hides nothing.
        static_cast<void>(std::fputs(text, stderr));
    }
}

void clearProgress() {
    static_cast<void>(std::fputs("\r                              \r", stderr));
}

// The media type the header gives: the first D88 dump's, else this disk's.
int mediaType = DISK_MEDIA_TYPE;

// The header but for its track table, made as the tracks are: the name of the first D88 dump that
// has one, the media type and write-protect byte of the first D88 dump; the rest of it stays 0.
void makeHeader() {
    const char* name = "";
    for (int k = 0; k < dumps.count; ++k) {
        const D88Reader& reader = *dumps.readers[k];
        if (reader.container() == Container::D88 && reader.diskName()[0] != '\0') {
            name = reader.diskName();
            break;
        }
    }
    mediaType = DISK_MEDIA_TYPE;
    std::uint8_t writeProtect = 0;
    for (int k = 0; k < dumps.count; ++k) {
        const D88Reader& reader = *dumps.readers[k];
        if (reader.container() == Container::D88) {
            mediaType = reader.mediaType();
            writeProtect = reader.writeProtect();
            break;
        }
    }
    writeD88Header(image, name, writeProtect, static_cast<std::uint8_t>(mediaType),
                   static_cast<std::uint32_t>(imageSize));
}

const std::uint8_t* nextRecord(const std::uint8_t* record) {
    return d88NextRecord(record);
}

// What the file `path` gives, read back with the reader as a dump, against the image made: every
// track's IDs in order, every status and deleted flag, every byte. Of a mismatch, `track` and `id`
// say where; of a file that does not open as the image, `track` is -1.
struct ReadBack {
    bool same;
    int track;
    std::uint8_t id[4];
};

// Track `track` of the image made, as `reader` gives it: each ID in order, and its sector.
ReadBack compareTrack(D88Reader& reader, int track) {
    ReadBack back{false, track, {}};
    const int records = sectorsOf(track);
    std::uint8_t* ids = listed[0];
    const int got = reader.readSectorIds(track, ids, sizeof listed[0]) / 4;
    const std::uint8_t* record = firstRecordOf(track);
    // A record is stepped past only once it matched, so it is always one of the track's.
    for (int s = 0; s < std::max(records, got); ++s, record = nextRecord(record)) {
        const std::uint8_t* readId = ids + std::ptrdiff_t{4} * s;
        if (s >= records || s >= got || std::memcmp(record, readId, 4) != 0) {
            std::memcpy(back.id, s < records ? record : readId, 4);
            return back;
        }
        const int size = readLe16(record + D88_RECORD_DATA_SIZE_OFFSET);
        const SectorRead read = reader.findSector(
            track, {record[0], record[1], record[2], record[3]}, sectorBytes[0], size);
        if (read.copied != size || read.status != record[D88_RECORD_STATUS_OFFSET] ||
            read.deleted != (record[D88_RECORD_DELETED_OFFSET] != 0) ||
            reader.lastDensity() != record[D88_RECORD_DENSITY_OFFSET] ||
            std::memcmp(sectorBytes[0], record + D88_RECORD_HEADER_SIZE,
                        static_cast<std::size_t>(size)) != 0) {
            std::memcpy(back.id, record, 4);
            return back;
        }
    }
    back.same = true;
    return back;
}

// Whether the `size` bytes read are `record`'s first `held` and 0xE5 after them, as a container
// of fixed sector sizes holds its bytes.
bool readsAsPadded(const std::uint8_t* record, int held, int size) {
    return std::memcmp(sectorBytes[0], record + D88_RECORD_HEADER_SIZE,
                       static_cast<std::size_t>(held)) == 0 &&
           std::all_of(sectorBytes[0] + held, sectorBytes[0] + size,
                       [](std::uint8_t b) { return b == FORMATTED_FILL; });
}

// Track `track` as an ImageDisk file holds it: its first 255 IDs in order, each of the size code
// of the track, and their sectors, whose bytes are padded or cut to that size; of an ID that
// comes again, as IDs of other sizes may, only the first is found.
ReadBack compareImdTrack(D88Reader& reader, int track) {
    ReadBack back{false, track, {}};
    const std::uint8_t* first = firstRecordOf(track);
    const int records = first != nullptr ? std::min(sectorsOf(track), IMD_MOST_SECTORS) : 0;
    std::uint8_t* ids = listed[0];
    const int got = reader.readSectorIds(track, ids, sizeof listed[0]) / 4;
    const auto code = static_cast<std::uint8_t>(first != nullptr ? imdSizeCodeOf(first) : 0);
    const int size = 128 << code;
    // The track's mode: FM where its first record is, MFM of any other byte.
    const std::uint8_t fm =
        first != nullptr && d88RecordIsFm(first) ? D88_FM_DENSITY : std::uint8_t{0};
    const std::uint8_t* record = first;
    for (int s = 0; s < std::max(records, got); ++s, record = nextRecord(record)) {
        const std::uint8_t* readId = ids + std::ptrdiff_t{4} * s;
        const std::uint8_t id[4] = {s < records ? record[0] : std::uint8_t{0},
                                    s < records ? record[1] : std::uint8_t{0},
                                    s < records ? record[2] : std::uint8_t{0}, code};
        if (s >= records || s >= got || std::memcmp(id, readId, 4) != 0) {
            std::memcpy(back.id, s < records ? id : readId, 4);
            return back;
        }
        bool again = false;
        for (int k = 0; k < s && !again; ++k) {
            again = std::memcmp(ids + std::ptrdiff_t{4} * k, readId, 4) == 0;
        }
        if (again) {
            continue;
        }
        // Its type but for the compression, which reads back as the bytes it stands for.
        const int given = std::min<int>(readLe16(record + D88_RECORD_DATA_SIZE_OFFSET), size);
        const std::uint8_t status = record[D88_RECORD_STATUS_OFFSET];
        const SectorRead read =
            reader.findSector(track, {id[0], id[1], id[2], id[3]}, sectorBytes[0], size);
        bool same = given == 0 ? read.copied == 0 && read.why == StopCause::NoDataField
                               : read.copied == size;
        if (same && given > 0) {
            same = isErrorStatus(read.status) == isErrorStatus(status) &&
                   read.deleted == d88RecordIsDeleted(record) && reader.lastDensity() == fm &&
                   readsAsPadded(record, given, size);
        }
        if (!same) {
            std::memcpy(back.id, id, 4);
            return back;
        }
    }
    back.same = true;
    return back;
}

// The records of each track an HFE file holds: those that fit in a revolution.
int hfeFitted[D88_TRACK_COUNT];

// Track `track` as the flux decoder reads it from an HFE file: the records that fit, each ID in
// order, clean where the record has no error status, flawed where it has, without data where it
// has none; deleted data so; the bytes of each with data, cut or padded to 128 << N.
ReadBack compareHfeTrack(D88Reader& reader, int track) {
    ReadBack back{false, track, {}};
    const std::uint8_t* record = firstRecordOf(track);
    const int records = record != nullptr ? hfeFitted[track] : 0;
    std::uint8_t* ids = listed[0];
    const int got = reader.readSectorIds(track, ids, sizeof listed[0]) / 4;
    for (int s = 0; s < std::max(records, got); ++s, record = nextRecord(record)) {
        const std::uint8_t* readId = ids + std::ptrdiff_t{4} * s;
        if (s >= records || s >= got || std::memcmp(record, readId, 4) != 0) {
            std::memcpy(back.id, s < records ? record : readId, 4);
            return back;
        }
        const std::uint8_t status = record[D88_RECORD_STATUS_OFFSET];
        const int size = hfeFieldBytes(record);
        const bool dataField = size > 0;
        const SectorRead read = reader.findSector(
            track, {record[0], record[1], record[2], record[3]}, sectorBytes[0], size);
        const auto verdict = static_cast<FluxVerdict>(read.flux.verdict);
        bool same = !dataField ? read.copied == 0 && read.why == StopCause::NoDataField
                               : read.copied == size &&
                                     verdict == (isErrorStatus(status) ? FluxVerdict::Flawed
                                                                       : FluxVerdict::Clean);
        if (same && dataField) {
            const int held = std::min<int>(readLe16(record + D88_RECORD_DATA_SIZE_OFFSET), size);
            same = read.deleted == d88RecordIsDeleted(record) && readsAsPadded(record, held, size);
        }
        if (!same) {
            std::memcpy(back.id, record, 4);
            return back;
        }
    }
    back.same = true;
    return back;
}

// Read back by a reader of its own, made only for the check.
alignas(D88Reader) unsigned char checkReaderRoom[sizeof(D88Reader)];

const char* imagePath = nullptr;

// The container written and its bytes: the image made, or the container made of it.
ImageKind writtenKind = ImageKind::D88;
const std::uint8_t* writtenBytes = image;
int writtenSize = 0;
// A headerless image, an FDI or an ImageDisk file, made from the image: an ImageDisk track
// holds each sector at the track's size, as a D88 record need not.
constexpr int CONTAINER_ROOM = 2 * IMAGE_ROOM;
static_assert(CONTAINER_ROOM >= FDI_USUAL_HEADER_SIZE + DISK_BYTES, "room for an FDI");
std::uint8_t containerRoom[CONTAINER_ROOM];

// An ImageDisk file's header: the time the first dump's file last changed (1980's first second
// for standard input, or where it cannot be told), and a comment naming the dumps, each byte of
// them that is not printable ASCII as "?", up to 0x1A.
char imdHeader[1024];

// The civil date of `days` since 1970-01-01.
void dateOf(long long days, int& year, int& month, int& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long ofEra = days - era * 146097;
    const long long yearOfEra = (ofEra - ofEra / 1460 + ofEra / 36524 - ofEra / 146096) / 365;
    const long long ofYear = ofEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shifted = (5 * ofYear + 2) / 153;
    day = static_cast<int>(ofYear - (153 * shifted + 2) / 5 + 1);
    month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

int makeImdHeader() {
    constexpr long long FIRST_OF_1980 = 315532800;
    long long seconds = FIRST_OF_1980;
    if (dumps.paths[0] == nullptr || !lastChangeOf(dumps.paths[0], seconds) || seconds < 0) {
        seconds = FIRST_OF_1980;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    dateOf(seconds / 86400, year, month, day);
    const long long ofDay = seconds % 86400;
    int length = std::snprintf(imdHeader, sizeof imdHeader,
                               "IMD 1.18: %02d/%02d/%04d %02d:%02d:%02d\r\nd88cut from ", day,
                               month, year, static_cast<int>(ofDay / 3600),
                               static_cast<int>(ofDay / 60 % 60), static_cast<int>(ofDay % 60));
    // Room for the names, "..." where they do not fit, CR LF and 0x1A.
    constexpr int END = static_cast<int>(sizeof imdHeader) - 8;
    for (int k = 0; k < dumps.count && length < END; ++k) {
        const char* name = dumps.paths[k] != nullptr ? dumps.paths[k] : "standard input";
        if (k > 0) {
            length += std::snprintf(imdHeader + length, 3, ", ");
        }
        for (; *name != '\0' && length < END; ++name) {
            const auto ch = static_cast<unsigned char>(*name);
            imdHeader[length++] = ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
        }
    }
    if (length >= END) {
        length = END;
        length += std::snprintf(imdHeader + length, 4, "...");
    }
    imdHeader[length++] = '\r';
    imdHeader[length++] = '\n';
    imdHeader[length++] = static_cast<char>(IMD_COMMENT_END);
    return length;
}

// The 1232 sectors as the reader gives them, against the headerless image written from `flat`.
ReadBack compareFlat(D88Reader& reader, const std::uint8_t* flat) {
    ReadBack back{true, -1, {}};
    for (int t = 0; t < DISK_TRACKS && back.same; ++t) {
        for (int r = 1; r <= DISK_SECTORS && back.same; ++r) {
            const WantedId id{t / DISK_HEADS, t % DISK_HEADS, r, DISK_SIZE_CODE};
            const SectorRead read = reader.findSector(t, id, sectorBytes[0], DISK_SECTOR_SIZE);
            const std::uint8_t* bytes =
                flat + std::int64_t{t} * DISK_TRACK_SIZE + std::int64_t{r - 1} * DISK_SECTOR_SIZE;
            if (read.copied != DISK_SECTOR_SIZE ||
                std::memcmp(sectorBytes[0], bytes, DISK_SECTOR_SIZE) != 0) {
                back = {false,
                        t,
                        {static_cast<std::uint8_t>(id.c), static_cast<std::uint8_t>(id.h),
                         static_cast<std::uint8_t>(id.r), static_cast<std::uint8_t>(id.n)}};
            }
        }
    }
    return back;
}

// Every track of the image made, by `compare`, up to the first that differs.
ReadBack compareTracks(D88Reader& reader, ReadBack (*compare)(D88Reader&, int)) {
    ReadBack back{true, -1, {}};
    for (int t = 0; t < madeTracks && back.same; ++t) {
        back = compare(reader, t);
    }
    return back;
}

// What `reader` opened against what was written: a D88 against the image made, record by record;
// a headerless image or an FDI sector by sector; an ImageDisk or an HFE file track by track.
ReadBack compareWritten(D88Reader& reader) {
    const ReadBack refused{false, -1, {}};
    if (writtenKind == ImageKind::D88) {
        // An image of no track is refused for that, and is what was made.
        const bool d88 = reader.container() == Container::D88 &&
                         (reader.refusal().kind == RefusalKind::None ||
                          (counts.tracks == 0 && reader.refusal().kind == RefusalKind::D88NoTrack));
        if (!d88 ||
            (counts.tracks > 0 && (!reader.selectDisk(0) || reader.mediaType() != mediaType))) {
            return refused;
        }
        ReadBack back{true, -1, {}};
        for (int t = 0; t < D88_TRACK_COUNT && back.same && counts.tracks > 0; ++t) {
            back = compareTrack(reader, t);
        }
        return back;
    }
    const Container container = writtenKind == ImageKind::Headerless  ? Container::Headerless
                                : writtenKind == ImageKind::Fdi       ? Container::Fdi
                                : writtenKind == ImageKind::ImageDisk ? Container::ImageDisk
                                                                      : Container::Hfe;
    if (reader.container() != container || reader.refusal().kind != RefusalKind::None ||
        !reader.selectDisk(0)) {
        return refused;
    }
    switch (writtenKind) {
        case ImageKind::Headerless:
            return compareFlat(reader, writtenBytes);
        case ImageKind::Fdi:
            return compareFlat(reader, writtenBytes + FDI_USUAL_HEADER_SIZE);
        case ImageKind::ImageDisk:
            return reader.trackCount() <= madeTracks ? compareTracks(reader, compareImdTrack)
                                                     : refused;
        case ImageKind::D88:
        case ImageKind::Hfe:
            break;
    }
    return compareTracks(reader, compareHfeTrack);
}

// What `open(reader)` opens, the container written, against what was written.
template <typename Open>
ReadBack readImageBack(Open open) {
    D88Reader& reader = *::new (static_cast<void*>(checkReaderRoom)) D88Reader;
    const ReadBack back = open(reader) ? compareWritten(reader) : ReadBack{false, -1, {}};
    reader.~D88Reader();
    return back;
}

constexpr char STATE_CHARACTERS[] = ".:cx-";
constexpr Colour STATE_COLOURS[] = {Colour::Green, Colour::Yellow, Colour::Yellow, Colour::Red,
                                    Colour::Red};
static_assert(sizeof STATE_CHARACTERS - 1 == static_cast<int>(SectorState::STATES) &&
                  sizeof STATE_COLOURS / sizeof STATE_COLOURS[0] ==
                      static_cast<int>(SectorState::STATES),
              "a character and a colour for each state");

// Where a track's records stand on the map: column R (1 to 8) the ID this disk's layout gives
// sector R of the track, blank where the track holds none; every other ID after them, in the
// track's order. A track of no record has no column.
constexpr int LAID_OUT = DISK_SECTORS;

// Whether `record` of `track` has the ID this disk's layout gives one of its columns.
bool isLaidOut(const std::uint8_t* record, int track) {
    return record[0] == track / 2 && record[1] == track % 2 && record[2] >= 1 &&
           record[2] <= LAID_OUT && record[3] == DISK_SIZE_CODE;
}

int mapWidthOf(int track) {
    int others = 0;
    const std::uint8_t* record = firstRecordOf(track);
    for (int s = 0; s < sectorsOf(track); ++s, record = nextRecord(record)) {
        others += isLaidOut(record, track) ? 0 : 1;
    }
    return sectorsOf(track) > 0 ? LAID_OUT + others : 0;
}

// A line of the map as it is put together, each character with its colour, and written a run of
// one colour at a time.
class MapLine {
public:
    void add(const char* text, int length) {
        for (int i = 0; i < length && length_ < ROOM; ++i) {
            text_[length_] = text[i];
            colours_[length_++] = Colour::None;
        }
    }
    void addBlanks(int count) {
        for (int i = 0; i < count && length_ < ROOM; ++i) {
            text_[length_] = ' ';
            colours_[length_++] = Colour::None;
        }
    }
    void addTrack(int track) {
        const int from = length_;
        addBlanks(mapWidthOf(track));
        const std::uint8_t* record = firstRecordOf(track);
        int other = LAID_OUT;
        for (int s = 0; s < sectorsOf(track); ++s, record = nextRecord(record)) {
            const int at = from + (isLaidOut(record, track) ? record[2] - 1 : other++);
            if (at < ROOM) {
                const auto state = static_cast<int>(states[firstRecord[track] + s]);
                text_[at] = STATE_CHARACTERS[state];
                colours_[at] = STATE_COLOURS[state];
            }
        }
    }
    bool sameAs(const MapLine& other) const {
        return length_ == other.length_ &&
               std::memcmp(text_, other.text_, static_cast<std::size_t>(length_)) == 0 &&
               std::equal(colours_, colours_ + length_, other.colours_);
    }
    // Blanks only where characters follow them.
    void write(bool colours) {
        while (length_ > 0 && text_[length_ - 1] == ' ') {
            --length_;
        }
        add("\n", 1);
        for (int from = 0; from < length_;) {
            int to = from + 1;
            while (to < length_ && colours_[to] == colours_[from]) {
                ++to;
            }
            writeInColour(linesOut, colours ? colours_[from] : Colour::None, text_ + from,
                          static_cast<std::size_t>(to - from));
            from = to;
        }
        length_ = 0;
    }
    void append(const MapLine& other) {
        for (int i = 0; i < other.length_ && length_ < ROOM; ++i) {
            text_[length_] = other.text_[i];
            colours_[length_++] = other.colours_[i];
        }
    }
    void clear() { length_ = 0; }

private:
    static constexpr int ROOM = 2 * MOST_TRACK_SECTORS + 2 * LAID_OUT + 32;
    // No initialisers: static, it is all zero at start, and costs no code there.
    char text_[ROOM];
    Colour colours_[ROOM];
    int length_;
};

MapLine line;
// The heads of the cylinders from `runFrom` on, which are all alike, and those of the one after.
MapLine run;
MapLine next;

// "C  3-15 " before the heads of cylinders 3 to 15, "C  0    " before those of one.
void writeRun(int first, int last, bool colours) {
    char start[24];
    const int length = first == last
                           ? std::snprintf(start, sizeof start, "C %2d    ", first)
                           : std::snprintf(start, sizeof start, "C %2d-%-2d ", first, last);
    line.add(start, std::max(length, 0));
    line.append(run);
    line.write(colours);
}

bool imageReadsBack(const char* written, bool inPlace) {
    const ReadBack back =
        readImageBack([written](D88Reader& reader) { return reader.open(written); });
    if (!back.same) {
        reportImageNotReadBack(imagePath, back.track, back.id, inPlace);
    }
    return back.same;
}

}  // namespace

bool makeDiskImage(bool progress, const char*& why) {
    counts = {};
    std::memset(image, 0, D88_HEADER_SIZE);
    imageSize = D88_HEADER_SIZE;
    madeTracks = 0;
    std::fill(std::begin(firstRecord), std::end(firstRecord), 0);
    int tracks = 0;
    for (int k = 0; k < dumps.count; ++k) {
        tracks = std::max(tracks, dumps.adds[k] ? dumps.readers[k]->trackCount() : 0);
    }
    tracks = std::min(tracks, D88_TRACK_COUNT);
    bool made = true;
    for (int t = 0; t < tracks && made; ++t) {
        if (progress) {
            showProgress(t + 1, tracks);
        }
        firstRecord[t] = counts.sectors;
        made = listTrack(t, why);
        if (!made || order.count() == 0) {
            continue;
        }
        putLe32(trackEntry(t), static_cast<std::uint32_t>(imageSize));
        for (int node = order.first(); node >= 0 && made; node = order.next(node)) {
            made = addRecord(t, order.id(node), order.count(), why);
        }
        ++counts.tracks;
        madeTracks = t + 1;
    }
    firstRecord[madeTracks] = counts.sectors;
    if (progress) {
        clearProgress();
    }
    if (made) {
        makeHeader();
    }
    return made;
}

const DiskCounts& diskCounts() {
    return counts;
}

bool writeDiskImage(const char* path, const char* given, ImageKind kind) {
    imagePath = given;
    writtenKind = kind;
    switch (kind) {
        case ImageKind::D88:
            writtenBytes = image;
            writtenSize = imageSize;
            break;
        case ImageKind::Headerless:
            writeFlatImage(image, madeTracks, containerRoom);
            writtenBytes = containerRoom;
            writtenSize = static_cast<int>(DISK_BYTES);
            break;
        case ImageKind::ImageDisk: {
            const int headerLength = makeImdHeader();
            writtenSize = writeImdImage(image, madeTracks, imdHeader, headerLength, containerRoom,
                                        static_cast<int>(sizeof containerRoom));
            if (writtenSize < 0) {
                reportImageNotMade(given, "its ImageDisk file would be larger than 8 MiB");
                return false;
            }
            writtenBytes = containerRoom;
            break;
        }
        case ImageKind::Hfe:
            // 82 cylinders at most, 3.4 MB: always in the room.
            writtenSize = writeHfeImage(image, madeTracks, containerRoom,
                                        static_cast<int>(sizeof containerRoom), hfeFitted);
            if (writtenSize < 0) {
                reportImageNotMade(given, "its HFE file would be larger than 8 MiB");
                return false;
            }
            writtenBytes = containerRoom;
            break;
        case ImageKind::Fdi:
            writeFdiHeader(containerRoom);
            writeFlatImage(image, madeTracks, containerRoom + FDI_USUAL_HEADER_SIZE);
            writtenBytes = containerRoom;
            writtenSize = static_cast<int>(FDI_USUAL_HEADER_SIZE + DISK_BYTES);
            break;
    }
    return writeCheckedFile(path, writtenBytes, writtenSize, imageReadsBack);
}

// An ImageDisk file records no conflict, a track of one size code, one mode and at most 255
// sectors.
void reportWhatImageDiskLeavesOut(const char* given) {
    int conflict = 0;
    int unverified = 0;
    for (int r = 0; r < counts.sectors; ++r) {
        conflict += states[r] == SectorState::Conflict ? 1 : 0;
        unverified += states[r] == SectorState::Unverified ? 1 : 0;
    }
    reportImdNoConflict(given, conflict, unverified);
    for (int t = 0; t < madeTracks; ++t) {
        const std::uint8_t* record = firstRecordOf(t);
        if (record == nullptr) {
            continue;
        }
        ImdTrackLoss loss{false, record[3], false, d88RecordIsFm(record), sectorsOf(t)};
        for (int k = 0; k < std::min(sectorsOf(t), IMD_MOST_SECTORS); ++k) {
            loss.mixedSizes = loss.mixedSizes || record[3] != loss.firstCode;
            loss.mixedModes = loss.mixedModes || d88RecordIsFm(record) != loss.fm;
            record = nextRecord(record);
        }
        reportImdTrackLoss(given, t, loss);
    }
}

void reportWhatIsLeftOut(const char* given, ImageKind kind) {
    if (kind == ImageKind::Hfe) {
        int fm = 0;
        for (int t = 0; t < madeTracks; ++t) {
            const std::uint8_t* record = firstRecordOf(t);
            for (int s = 0; s < hfeFitted[t]; ++s, record = nextRecord(record)) {
                fm += d88RecordIsFm(record) ? 1 : 0;
            }
        }
        reportHfeNoFm(given, fm);
        for (int t = 0; t < madeTracks; ++t) {
            if (hfeFitted[t] < sectorsOf(t)) {
                reportHfeTrackCut(given, t);
            }
        }
        return;
    }
    if (kind == ImageKind::ImageDisk) {
        reportWhatImageDiskLeavesOut(given);
        return;
    }
    if (kind == ImageKind::D88) {
        return;
    }
    int asIfRead[static_cast<int>(SectorState::STATES)] = {};
    int laidOut = 0;
    int otherIds = 0;
    int firstPast = -1;
    int lastPast = -1;
    for (int t = 0; t < madeTracks; ++t) {
        const std::uint8_t* record = firstRecordOf(t);
        for (int s = 0; s < sectorsOf(t); ++s, record = nextRecord(record)) {
            if (t >= DISK_TRACKS) {
                firstPast = firstPast < 0 ? t : firstPast;
                lastPast = t;
            } else if (isLaidOut(record, t)) {
                ++laidOut;
                ++asIfRead[static_cast<int>(states[firstRecord[t] + s])];
            } else {
                ++otherIds;
            }
        }
    }
    reportFlatLosses(given, asIfRead, DISK_TRACKS * DISK_SECTORS - laidOut, otherIds, firstPast,
                     lastPast);
}

// Standard output cannot be read back: the image is read back from memory before it is written.
bool writeDiskImageToStandardOutput() {
    writtenKind = ImageKind::D88;
    writtenBytes = image;
    writtenSize = imageSize;
    const ReadBack back =
        readImageBack([](D88Reader& reader) { return reader.openMemory(image, imageSize); });
    if (!back.same) {
        reportImageNotReadBack("standard output", back.track, back.id, false);
        return false;
    }
    binaryStandardOutput();
    const auto size = static_cast<std::size_t>(imageSize);
    errno = 0;
    int error = std::fwrite(image, 1, size, stdout) == size ? 0 : (errno != 0 ? errno : EIO);
    errno = 0;
    if (std::fflush(stdout) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    // One found closed when a file was opened is the null device now.
    if (error == 0 && (standardStreamsFoundClosed() & STANDARD_OUTPUT) != 0) {
        error = EBADF;
    }
    if (error != 0) {
        reportWriteFailure("standard output", error);
        return false;
    }
    return true;
}

void printDiskMap(bool colours) {
    static constexpr char LEGEND[] =
        "map of the disk: . clean  : unverified  c in conflict  x flawed  - without data";
    line.add(LEGEND, sizeof LEGEND - 1);
    line.write(false);
    int widths[DISK_HEADS] = {LAID_OUT, LAID_OUT};
    for (int t = 0; t < madeTracks; ++t) {
        widths[t % 2] = std::max(widths[t % 2], mapWidthOf(t));
    }
    // "head 1" stands over the first character of its column, and each R over its column.
    line.add("        head 0", 14);
    line.addBlanks(widths[0] - 4);
    line.add("head 1", 6);
    line.write(false);
    line.add("        12345678", 16);
    line.addBlanks(widths[0] - LAID_OUT + 2);
    line.add("12345678", LAID_OUT);
    line.write(false);
    // A run of cylinders whose rows are alike, character for character, is one row.
    const int cylinders = std::max(DISK_CYLINDERS, (madeTracks + 1) / 2);
    int runFrom = 0;
    for (int c = 0; c < cylinders; ++c) {
        next.clear();
        if (sectorsOf(2 * c) > 0 || sectorsOf(2 * c + 1) > 0) {
            next.addTrack(2 * c);
            next.addBlanks(widths[0] - mapWidthOf(2 * c) + 2);
            next.addTrack(2 * c + 1);
        }
        if (c > 0 && !next.sameAs(run)) {
            writeRun(runFrom, c - 1, colours);
            runFrom = c;
        }
        if (c == runFrom) {
            run.clear();
            run.append(next);
        }
    }
    writeRun(runFrom, cylinders - 1, colours);
}
