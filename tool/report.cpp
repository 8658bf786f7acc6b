#include "tool/report.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

bool damageReported = false;
int stdoutError = 0;

namespace {

// "1 byte", "2 bytes": a count and the noun it takes.
const char* plural(long long count, const char* one, const char* many) {
    return count == 1 ? one : many;
}

// "track T, C c H h R r": the sector's entry of the track table and its ID.
class SectorName {
public:
    explicit SectorName(const SectorAddress& at) {
        // Ignored: four numbers always fit.
        static_cast<void>(std::snprintf(text_, sizeof text_, "track %d, C %d H %d R %d", at.track,
                                        at.id.c, at.id.h, at.id.r));
    }
    const char* text() const { return text_; }

private:
    char text_[48];
};

// ": CAUSE", why the run could not read the sector it stopped at; empty when it did not stop.
class Cause {
public:
    explicit Cause(const RunTrace& stop) {
        switch (stop.why) {
            case StopCause::None:
                break;
            case StopCause::NoSuchTrack:
                put("the image has no such track");
                break;
            case StopCause::TrackPastImageEnd:
                put("the track lies past the end of the image, which its header gives as",
                    stop.whyValue);
                break;
            case StopCause::FileEndsInTrack:
                put("the file ends inside the track");
                break;
            case StopCause::NoSuchSector:
                put("the track has no sector with that ID");
                break;
            case StopCause::ShortSector:
                put("the sector holds only", stop.whyValue);
                break;
            case StopCause::FileEndsInSector:
                put("the file ends inside the sector");
                break;
            case StopCause::ReadFailed:
                // Ignored: the longest reason fits.
                static_cast<void>(std::snprintf(text_, sizeof text_,
                                                ": the file cannot be read: %s",
                                                reasonFor(stop.whyValue)));
                break;
        }
    }
    const char* text() const { return text_; }

private:
    // Ignored: the longest cause fits.
    void put(const char* words) {
        static_cast<void>(std::snprintf(text_, sizeof text_, ": %s", words));
    }
    void put(const char* words, long long bytes) {
        static_cast<void>(std::snprintf(text_, sizeof text_, ": %s %lld %s", words, bytes,
                                        plural(bytes, "byte", "bytes")));
    }

    char text_[160] = "";
};

// The words of a line on what could not be read; ignored throughout: a report that cannot be
// written has no one left to tell.
std::FILE* damageLine() {
    damageReported = true;
    return stderrAfterStdout();
}

// What the high nibble of a status byte says, in the words of the FDC that dumped the disk.
const char* statusMeaning(std::uint8_t status) {
    switch (status & 0xF0) {
        case D88_STATUS_ID_CRC_ERROR:
            return " (ID CRC error)";
        case D88_STATUS_DATA_CRC_ERROR:
            return " (data CRC error)";
        case D88_STATUS_NO_ADDRESS_MARK:
            return " (no address mark)";
        case D88_STATUS_NO_DATA_FIELD:
            return " (no data field)";
        default:
            return "";
    }
}

void reportFlaw(const char* what, const char* verb, const SectorFlaw& flaw) {
    static_cast<void>(std::fprintf(
        damageLine(), "%s %s from %s, which the dump records with status 0x%02X%s\n", what, verb,
        SectorName(flaw.at).text(), flaw.status, statusMeaning(flaw.status)));
}

// "the file is CONTAINER whose header gives D bytes WHAT from byte S, but the file holds F bytes"
void reportDataSize(std::FILE* stream, const char* container, const char* what,
                    const Refusal& refusal) {
    static_cast<void>(std::fprintf(
        stream,
        "the file is %s whose header gives %llu %s %s from byte %lld, but the file holds "
        "%lld %s\n",
        container, static_cast<unsigned long long>(refusal.dataSize),
        refusal.dataSize == 1 ? "byte" : "bytes", what, static_cast<long long>(refusal.dataStart),
        static_cast<long long>(refusal.fileSize), plural(refusal.fileSize, "byte", "bytes")));
}

}  // namespace

void flushStdout() {
    errno = 0;
    if (std::fflush(stdout) != 0 && stdoutError == 0) {
        stdoutError = errno != 0 ? errno : EIO;
    }
}

// A failing standard output is reported once the run is over, with the reason it failed first.
std::FILE* stderrAfterStdout() {
    flushStdout();
    return stderr;
}

const char* reasonFor(int error) {
    return std::strerror(error != 0 ? error : EIO);
}

void reportUnread(const char* name, const char* outcome, const TransferRun& run) {
    static_cast<void>(std::fprintf(damageLine(), "%s: %s: %s cannot be read%s\n", name, outcome,
                                   SectorName(run.stop().stoppedAt).text(),
                                   Cause(run.stop()).text()));
}

void reportFileBytes(const char* name, const TransferRun& run, int base, int length) {
    if (length <= 0) {
        return;
    }
    const int end = base + length;
    for (const SectorFlaw& flaw : run) {
        const int first = std::max(flaw.runOffset, base);
        const int last = std::min(flaw.runOffset + flaw.length, end) - 1;
        if (first <= last) {
            char what[64];
            static_cast<void>(std::snprintf(what, sizeof what, "%s: bytes %d to %d", name,
                                            first - base, last - base));
            reportFlaw(what, "come", flaw);
        }
    }
    if (end <= run.got()) {
        return;
    }
    const int first = std::max(base, run.got()) - base;
    // Only the MUS bank's pieces can reach past a run read whole: their places are data.
    if (run.whole()) {
        static_cast<void>(std::fprintf(
            damageLine(),
            "%s: bytes %d to %d are not from the disk: they lie past the end of the MUS bank\n",
            name, first, length - 1));
    } else {
        static_cast<void>(std::fprintf(
            damageLine(), "%s: bytes %d to %d are not from the disk: %s cannot be read%s\n", name,
            first, length - 1, SectorName(run.stop().stoppedAt).text(), Cause(run.stop()).text()));
    }
}

void reportBankDirectory(const TransferRun& bank) {
    if (bank.begin() != bank.end() && bank.begin()->runOffset == 0) {
        reportFlaw("MUS bank: its directory", "comes", *bank.begin());
    }
}

void reportRefusal(const Refusal& refusal) {
    std::FILE* stream = stderrAfterStdout();
    switch (refusal.kind) {
        case RefusalKind::None:
            break;
        case RefusalKind::NfdR1:
            static_cast<void>(
                std::fputs("the file is an NFD r1 image, which d88cut does not read\n", stream));
            break;
        case RefusalKind::FdiGeometry: {
            const FdiGeometry& g = refusal.fdi;
            static_cast<void>(std::fprintf(
                stream,
                "the file is an FDI image of another disk: %lu %s, %lu %s, %lu %s of %lu %s a "
                "track\n",
                static_cast<unsigned long>(g.cylinders),
                plural(g.cylinders, "cylinder", "cylinders"), static_cast<unsigned long>(g.heads),
                plural(g.heads, "head", "heads"), static_cast<unsigned long>(g.sectorsPerTrack),
                plural(g.sectorsPerTrack, "sector", "sectors"),
                static_cast<unsigned long>(g.sectorSize), plural(g.sectorSize, "byte", "bytes")));
            break;
        }
        case RefusalKind::FdiSize:
            reportDataSize(stream, "an FDI image", "of data", refusal);
            break;
        case RefusalKind::DimMediaType:
            static_cast<void>(
                std::fprintf(stream, "the file is a DIM image of another disk: media type %d\n",
                             refusal.mediaType));
            break;
        case RefusalKind::DimLayout:
            static_cast<void>(std::fprintf(
                stream,
                "the file is a DIM image whose %d stored %s neither a packed nor an in-place "
                "layout in its %lld %s\n",
                refusal.storedTracks, plural(refusal.storedTracks, "track fits", "tracks fit"),
                static_cast<long long>(refusal.fileSize),
                plural(refusal.fileSize, "byte", "bytes")));
            break;
        case RefusalKind::NfdHeaderSize:
            static_cast<void>(std::fprintf(
                stream,
                "the file is an NFD image whose header size, %lld, ends inside its slot "
                "table\n",
                static_cast<long long>(refusal.dataStart)));
            break;
        case RefusalKind::NfdSizeCode:
            static_cast<void>(std::fprintf(
                stream,
                "the file is an NFD image with a sector of size code %d, at %s, which no floppy "
                "holds\n",
                refusal.sector.id.n, SectorName(refusal.sector).text()));
            break;
        case RefusalKind::NfdSize:
            reportDataSize(stream, "an NFD image", "of sector data", refusal);
            break;
        case RefusalKind::D88SizeField:
            static_cast<void>(std::fprintf(
                stream,
                "the file is none of the images d88cut reads: the size field at 0x%02X of its D88 "
                "header holds 0x%08lX, less than a header's %d bytes; a headerless image of this "
                "disk is %lld bytes, not %lld\n",
                D88_IMAGE_SIZE_OFFSET, static_cast<unsigned long>(refusal.sizeField),
                D88_HEADER_SIZE, static_cast<long long>(DISK_BYTES),
                static_cast<long long>(refusal.fileSize)));
            break;
        case RefusalKind::D88NoTrack:
            static_cast<void>(std::fprintf(
                stream,
                "the file is none of the images d88cut reads: its D88 header places no track "
                "inside its %lld %s; a headerless image of this disk is %lld bytes\n",
                static_cast<long long>(refusal.fileSize), plural(refusal.fileSize, "byte", "bytes"),
                static_cast<long long>(DISK_BYTES)));
            break;
    }
}

void reportNoImage(int images, int wanted) {
    static_cast<void>(std::fprintf(stderrAfterStdout(),
                                   "the file holds %d %s; there is no image %d\n", images,
                                   plural(images, "image", "images"), wanted));
}

void reportOtherImages(int images, int cut) {
    static_cast<void>(std::fprintf(
        stderrAfterStdout(),
        "the file holds %d images; this run cut image %d, and --image N cuts image N\n", images,
        cut));
}
