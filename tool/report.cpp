/*
 * Builds the messages of a run, each as one line of text, and writes faults to standard error and
 * progress to linesOut. A report puts its words together in a Line with the help of the small add
 * functions, then hands it to writeTo, which writes and flushes. All Lines share one static
 * buffer, so a second must not be made while the first is still in use. Reports of a run's faults
 * take their stream from stderrAfterStdout, which flushes linesOut first and keeps the first
 * failure of that in stdoutError. startReport clears what an earlier run left and so belongs
 * before the next. Some reports also raise a flag: damageReported for doubtful or lost bytes,
 * outputFailed for an output file not written or not removed.
 */
#include "tool/report.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/imd_layout.h"
#include "tool/disk_image.h"
#include "tool/terminal.h"

// Raised by the reports on bytes that are doubtful or not from the disk, and by reportNotCompared;
// refusals and open failures leave it alone. It stays raised until startReport.
bool damageReported = false;
// The errno value of the first flush of linesOut that failed, 0 while none has. flushStdout does
// not overwrite it, so the cause is kept and not what followed from it.
int stdoutError = 0;
// Where progress lines go. flushStdout flushes this stream, not stdout by name, so the order
// against standard error holds wherever it points.
std::FILE* linesOut = stdout;

namespace {

// "The file cannot be opened." in Japanese: as Shift-JIS bytes for a code page 932 console,
// which is what a file or a pipe gets, and as the text for a terminal that shows it.
constexpr char OPEN_FAILURE_MESSAGE[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1.\n";
// reportOpenFailure offers this form to writeToTerminal first, and writes the one above with fputs
// only when that returns false.
constexpr char OPEN_FAILURE_TEXT[] =
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA\xE3\x83\xBC\xE3\x83"
    "\x97\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93.\n";

// "1 byte", "2 bytes": a count and the noun it takes.
const char* plural(long long count, const char* one, const char* many) {
    // Zero takes the plural, as in "0 bytes"; nothing but exactly 1 takes the singular.
    return count == 1 ? one : many;
}

// A line put together piece by piece in fixed room, and written in one call. Room for the
// longest: the longest path Windows takes, every byte shown as \xNN, or the causes of 16 dumps; a
// line that would not fit is cut short. One line is made at a time: the room is static.
class Line {
public:
    // Empties the room that every Line shares. Making a Line while another is in use would wipe
    // the other's text but leave its length_ as it was, so a function with several lines keeps
    // each in a block of its own.
    Line() { text_[0] = '\0'; }
    // A copy would share text_ but count its own length_, and the two would write over each other.
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    // Text as it is.
    void add(const char* text) { add("%s", text); }
    // Values formatted as a printf format says.
    template <typename... Values>
    void add(const char* format, Values... values) {
        // snprintf returns the length the whole piece would have had, not what it stored, so the
        // sum can go past the room. With 135168 bytes of room, length_ is held to 135167, the
        // place of the final NUL; a later add then has room for that NUL alone and changes
        // nothing.
        const int added = std::snprintf(text_ + length_, sizeof text_ - length_, format, values...);
        // A negative result is a formatting error: length_ then stays where it was, and the next
        // piece goes there.
        if (added > 0) {
            length_ = std::min(length_ + static_cast<std::size_t>(added), sizeof text_ - 1);
        }
    }
    // A path or an argument as it was given, but that a byte below 0x20 or 0x7F, which a name
    // may hold on Linux, shows as \xNN: a newline in a name cannot forge a line.
    void addGiven(const char* given) {
        // An escape takes four characters and the NUL one more, so the loop ends while all five
        // still fit: no \xNN is cut in half at the end of the room. The check is made for a plain
        // byte too, which at worst leaves a few bytes unused.
        for (const char* at = given; *at != '\0' && length_ + 4 < sizeof text_; ++at) {
            // Where char is signed, a byte from 0x80 up is negative and would pass for one below
            // 0x20. The cast keeps the bytes of a UTF-8 name out of the escapes.
            const auto byte = static_cast<unsigned char>(*at);
            if (byte < 0x20 || byte == 0x7F) {
                // add moves length_ on by itself: a newline, 0x0A, becomes the four characters
                // \x0A.
                add("\\x%02X", byte);
            } else {
                // A plain byte goes in without snprintf, so the terminating NUL has to be put back
                // after it by hand: add and writeTo both count on text_ ending at length_.
                text_[length_++] = *at;
                text_[length_] = '\0';
            }
        }
    }
    // Points into the shared room: good until the next add or the next Line.
    const char* text() const { return text_; }
    // Ignored: a report that cannot be written has no one left to tell. The C runtime on Windows
    // keeps what goes to a standard error that is not a console until it is flushed.
    void writeTo(std::FILE* stream) const {
        writeText(stream, text_);
        static_cast<void>(std::fflush(stream));
    }

private:
    static char text_[4 * 32768 + 4096];
    // The index of the terminating NUL in text_, at most one less than its size.
    std::size_t length_ = 0;
};

// The declaration in the class reserves no storage; this does, and its size has to be the same
// expression.
char Line::text_[4 * 32768 + 4096];

// Of each dump, whether a line has named it by its path.
bool dumpNamed[MAX_DUMPS];

// "dump K: " before a line about one dump of several, "dump K (PATH): " on the first of them
// that does not hold the path already; nothing with one dump.
void addDumpPrefix(Line& line, int dump, bool holdsPath = false) {
    // With one dump there is nothing to tell apart. This returns before dumpNamed is touched.
    if (dumps.count == 1) {
        return;
    }
    // Dumps are counted from 0 in the code and from 1 in every message, hence the + 1 here and
    // elsewhere.
    line.add("dump %d", dump + 1);
    const char* path = dumps.paths[dump];
    // The path is given once a run and only the number after that: the first line may begin "dump
    // 2 (b.d88): " and the next "dump 2: ". A dump with no path is known by its number alone.
    if (path != nullptr && !dumpNamed[dump] && !holdsPath) {
        line.add(" (");
        line.addGiven(path);
        line.add(")");
    }
    // Set also when holdsPath kept the path out of the prefix, since the rest of that line shows
    // it. Without a path the mark stays as it was.
    dumpNamed[dump] = dumpNamed[dump] || path != nullptr;
    line.add(": ");
}

// "track T, C c H h R r": the sector's entry of the track table and its ID.
class SectorName {
public:
    // The text is made here once and held in the object, so a name can be built inside the very
    // call that prints it.
    explicit SectorName(const SectorAddress& at) {
        // Ignored: four numbers always fit.
        static_cast<void>(std::snprintf(text_, sizeof text_, "track %d, C %d H %d R %d", at.track,
                                        at.id.c, at.id.h, at.id.r));
    }
    // Good as long as the object lives. A temporary SectorName lasts to the end of the full
    // expression, by which time add has copied the characters into its line.
    const char* text() const { return text_; }

private:
    // The fixed words take 16 characters and the NUL one, which leaves 31 for the four numbers.
    char text_[48];
};

// Why a dump's read gave less than a part asked of it.
void addCause(Line& line, const SectorRead& read, int dump) {
    // Adds a phrase with no newline and no dump number, which the callers put around it. What
    // whyValue means hangs on why: a count of bytes, an errno value, a track or a stream's error
    // code. The switch has no default, so a new StopCause needs a case of its own here or its
    // reason stays blank.
    switch (read.why) {
        case StopCause::None:
            break;
        case StopCause::NoSuchTrack:
            line.add("the image has no such track");
            break;
        case StopCause::TrackPastImageEnd:
            line.add("the track lies past the end of the image, which its header gives as %ld %s",
                     static_cast<long>(read.whyValue), plural(read.whyValue, "byte", "bytes"));
            break;
        case StopCause::FileEndsInTrack:
            line.add("the file ends inside the track");
            break;
        case StopCause::NoSuchSector:
            line.add("the track has no sector with that ID");
            break;
        case StopCause::ShortSector:
            line.add("the sector holds only %ld %s", static_cast<long>(read.whyValue),
                     plural(read.whyValue, "byte", "bytes"));
            break;
        case StopCause::FileEndsInSector:
            line.add("the file ends inside the sector");
            break;
        case StopCause::ReadFailed:
            // whyValue is an errno value here, which reasonFor puts into words.
            line.add("the file cannot be read: %s", reasonFor(read.whyValue));
            break;
        case StopCause::FluxHeaderNamesTrack:
            line.add("the flux file cannot be read for the track: its header names track %ld",
                     static_cast<long>(read.whyValue));
            break;
        case StopCause::FluxPastFileEnd:
            line.add(
                "the flux file cannot be read for the track: its flux lies past the end of "
                "the file");
            break;
        case StopCause::FluxEmpty:
            line.add("the flux file cannot be read for the track: it holds no flux");
            break;
        case StopCause::FluxStreamError:
            line.add("the flux file cannot be read for the track: its stream ends with error %ld",
                     static_cast<long>(read.whyValue));
            break;
        case StopCause::FluxStreamCutShort:
            line.add("the flux file cannot be read for the track: its stream ends inside a sector");
            break;
        // The one case that needs to know which dump it is: the missing file's name comes from
        // that dump's reader.
        case StopCause::NoTrackFile: {
            // Static, to keep a longest path off the stack. Each use writes over the last, which
            // does no harm as addGiven copies the name into the line at once.
            static char name[KryoFluxLayout::LONGEST_PATH];
            // Without a name to show, the words are those of NoSuchTrack.
            if (dumps.readers[dump]->trackFileName(read.whyValue, name, sizeof name)) {
                line.add("the set has no file ");
                line.addGiven(name);
            } else {
                line.add("the image has no such track");
            }
            break;
        }
        case StopCause::NoMfm:
            line.add("the track holds no MFM the decoder can read");
            break;
        case StopCause::BadIdCrc:
            line.add("its ID is found only with a bad ID CRC");
            break;
        case StopCause::NoDataField:
            line.add("no data field follows its ID");
            break;
        case StopCause::SizeCodeTooLarge:
            line.add("its size code gives more bytes than a track holds");
            break;
    }
}

// "SECTOR cannot be read: CAUSE", with the cause of every dump when there are several.
void addWhyNotRead(Line& line, const TransferRun& run) {
    // A run that did not stop has no stop part, and then nothing is added at all.
    const MergedPart* stop = run.stop();
    if (stop == nullptr) {
        return;
    }
    line.add("%s cannot be read: ", SectorName(stop->at).text());
    // Goes through every dump, also one whose adds is false, so the line accounts for each. With
    // two it may read "track 3, C 1 H 1 R 5 cannot be read: dump 1: the file ends inside the
    // sector; dump 2: the track has no sector with that ID".
    for (int k = 0; k < dumps.count; ++k) {
        if (dumps.count > 1) {
            line.add("%sdump %d: ", k == 0 ? "" : "; ", k + 1);
        }
        addCause(line, stop->reads[k].read, k);
    }
}

// "the dump" of the one dump, "dump K" of one of several.
void addDump(Line& line, int dump) {
    // Unlike addDumpPrefix, this is for the middle of a sentence: it shows no path and does not
    // mark the dump as named.
    if (dumps.count == 1) {
        line.add("%s", "the dump");
    } else {
        line.add("dump %d", dump + 1);
    }
}

// What the high nibble of a status byte says, in the words of the FDC that dumped the disk.
const char* statusMeaning(std::uint8_t status) {
    // The low nibble is masked off, so it has no say in the words. Each result begins with its own
    // space, and a nibble not listed gives "", so the caller can put it straight after the number
    // with %s.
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

// What a flawed read is, after "the dump": the status a sector image records, or what a flux
// dump's reads of the sector came to.
void addFlawedRead(Line& line, const SectorRead& read) {
    const FluxReads& flux = read.flux;
    // The verdict decides before the status does: a value that none of the cases names falls to
    // the default, which is where a sector image's status byte is shown. Each phrase begins with a
    // space, as it follows "the dump" or "dump K", and leaves the newline to the caller.
    switch (static_cast<FluxVerdict>(flux.verdict)) {
        case FluxVerdict::Conflict:
            // Both numbers count good reads only, as in "2 of its 5 good reads"; the case below
            // counts all reads, since there the bytes come from a majority of them.
            line.add(
                " gives with a good CRC but not alike in its reads: these are the bytes of %d of "
                "its %d good reads",
                flux.takenReads, flux.goodReads);
            return;
        case FluxVerdict::Contradicted:
            line.add(
                " gives with a good CRC but not alike in its reads: these are the bytes most of "
                "its %d reads give",
                flux.reads);
            return;
        case FluxVerdict::TooFewToTell:
            line.add(
                " gives with a good CRC in %d of its %d reads, on a track where %d of its %d reads "
                "pass: too few to tell the disk from chance",
                flux.goodReads, flux.reads, flux.trackGoodReads, flux.trackReads);
            return;
        case FluxVerdict::RecordedUnlike:
            line.add(
                " records %d times without an error but not alike: these are the bytes of "
                "the first",
                flux.reads);
            return;
        case FluxVerdict::RecordedWithError:
            line.add(" records with a data error");
            return;
        case FluxVerdict::Flawed:
            // Told apart for the grammar: "in each of its 1 reads" would be wrong.
            if (flux.reads == 1) {
                line.add(" gives only with a bad data CRC, in its one read");
            } else {
                line.add(" gives only with a bad data CRC, in each of its %d reads", flux.reads);
            }
            return;
        default:
            line.add(" records with status 0x%02X%s", read.status, statusMeaning(read.status));
            return;
    }
}

// The same of another dump's flawed read, after "where dump K".
void addOtherFlawedRead(Line& line, const SectorRead& read) {
    // The phrases are shorter than those of addFlawedRead, since this dump's bytes are not the
    // ones taken, and they begin with the verb, as the caller has already added the space after
    // "where dump K".
    switch (static_cast<FluxVerdict>(read.flux.verdict)) {
        case FluxVerdict::Conflict:
        case FluxVerdict::Contradicted:
            line.add("gives it with a good CRC but not alike in its reads");
            return;
        case FluxVerdict::TooFewToTell:
            line.add("gives it with a good CRC too seldom to tell from chance");
            return;
        case FluxVerdict::RecordedUnlike:
            line.add("records it %d times without an error but not alike", read.flux.reads);
            return;
        case FluxVerdict::RecordedWithError:
            line.add("records it with a data error");
            return;
        case FluxVerdict::Flawed:
            line.add("gives it only with a bad data CRC");
            return;
        default:
            line.add("records status 0x%02X%s", read.status, statusMeaning(read.status));
            return;
    }
}

// Of the dumps that add their reads, the first whose read of `part` is of `kind` and, if
// `disk`, unread for a reason the disk gives, from dump `from` on; -1 if none is.
int firstRead(const MergedPart& part, ReadKind kind, bool disk = false, int from = 0) {
    // Starting at `from` lets a caller walk through all the matches by passing the last result
    // plus one, as reportPart does.
    for (int k = from; k < dumps.count; ++k) {
        const DumpRead& read = part.reads[k];
        // A dump whose adds is false is passed over even if its read matches. With `disk`, a read
        // that failed for a reason of the file or the system does not count, as it says nothing of
        // the disk.
        if (dumps.adds[k] && read.kind == kind && (!disk || isDiskCause(read.read.why))) {
            return k;
        }
    }
    return -1;
}

// "1", "1 and 2", "1, 2 and 3": the dumps for which `listed` is true.
void addDumpNumbers(Line& line, const bool* listed) {
    // Counted beforehand, since the word before the last number differs from the comma before the
    // others.
    int count = 0;
    for (int k = 0; k < dumps.count; ++k) {
        count += listed[k] ? 1 : 0;
    }
    int said = 0;
    for (int k = 0; k < dumps.count; ++k) {
        if (listed[k]) {
            // For dumps 1, 2 and 4, count is 3: at said 0 it adds "1", at said 1 ", 2", and at
            // said 2, where said + 1 equals count, " and 4". The test for said 0 comes first, so a
            // single dump gets its bare number.
            line.add(said == 0 ? "%d" : said + 1 == count ? " and %d" : ", %d", k + 1);
            ++said;
        }
    }
}

// "dump 1" or "dumps 1 and 3", of those for which `listed` is true; returns how many.
int addDumps(Line& line, const bool* listed) {
    int count = 0;
    for (int k = 0; k < dumps.count; ++k) {
        count += listed[k] ? 1 : 0;
    }
    line.add(count == 1 ? "dump " : "dumps ");
    addDumpNumbers(line, listed);
    // The caller needs the count to choose between "gives" and "give".
    return count;
}

// Of the dumps that give `part` without an error, which give run bytes `from` to `to` - 1 as
// the chosen dump does (`alike`) and which give them at all (`giving`); whether any gives them
// otherwise.
bool giveOtherwise(const TransferRun& run, const MergedPart& part, int from, int to, bool* alike,
                   bool* giving) {
    // Needs a chosen dump, as its index is used without a check, and `from` not past `to`;
    // reportFileBytes makes sure of both before it gets here.
    const std::uint8_t* bytes = run.bytesOf(part.chosen) + from;
    const auto size = static_cast<std::size_t>(to - from);
    bool otherwise = false;
    for (int k = 0; k < dumps.count; ++k) {
        // NO_GROUP marks a dump that does not give the part without an error. Its bytes are not
        // compared and it can be neither alike nor otherwise.
        giving[k] = part.group[k] != NO_GROUP;
        // Dumps that gave the whole part alike give these bytes alike.
        alike[k] = giving[k] && (part.group[k] == part.group[part.chosen] ||
                                 std::memcmp(run.bytesOf(k) + from, bytes, size) == 0);
        // Groups speak for the whole part, but this for the asked range only. If two dumps differ
        // at byte 900 of a sector and the file ends at byte 300 of it, they are alike here and the
        // file gets no line.
        otherwise = otherwise || (giving[k] && !alike[k]);
    }
    return otherwise;
}

// The line on what `part` gives of run bytes `from` to `to` - 1, which are bytes `first` on of
// the file `name` ("NAME: bytes A to B come from SECTOR, which ..."), or the MUS bank's directory
// when `name` is null, if they come with a doubt, the first of these that applies: the bytes of
// a flawed read; bytes other dumps give without an error but otherwise; bytes without a status
// where a dump records an error, or where a dump cannot read the part for a reason the disk
// gives; bytes of a dump that differs elsewhere from one that cannot read the part so.
void reportPart(const char* name, int first, const TransferRun& run, const MergedPart& part,
                int from, int to) {
    // Callers pass only parts with a chosen dump: -1 would be used as an index in the next line.
    const int chosen = part.chosen;
    const DumpRead& taken = part.reads[chosen];
    // Both start as false, and stay so for a flawed read, since giveOtherwise is not called then.
    bool alike[MAX_DUMPS] = {};
    bool giving[MAX_DUMPS] = {};
    const bool flawed = taken.kind == ReadKind::Flawed;
    const bool otherwise = !flawed && giveOtherwise(run, part, from, to, alike, giving);
    const bool unverified = taken.kind == ReadKind::Unverified;
    // Looked for only when the chosen read has no status. A hit is another dump than the chosen
    // one, as its read is of another kind, so there are at least two dumps and the numbers in the
    // line make sense.
    const int recordsError = unverified ? firstRead(part, ReadKind::Flawed) : -1;
    const int cannotRead = unverified ? firstRead(part, ReadKind::Unread, true) : -1;
    // Goes on from one dump that the disk kept from reading the part to the next, until one
    // differs from the chosen dump somewhere. Say dump 1 is chosen and dumps 2 and 3 cannot read
    // the part: if dump 2 differs from dump 1 nowhere, differing stays -1 and k moves on to dump
    // 3, and if that differs on 4 sectors, the loop ends with differing at 2.
    int differing = -1;
    for (int k = firstRead(part, ReadKind::Unread, true); k >= 0 && differing < 0;
         k = firstRead(part, ReadKind::Unread, true, k + 1)) {
        differing = dumpComparison().differing(k, chosen) > 0 ? k : -1;
    }
    // A part marked doubtful can still come out clear here, for one when the dumps differ only in
    // bytes outside the range. Returning now leaves the shared line and damageReported untouched.
    if (!flawed && !otherwise && recordsError < 0 && cannotRead < 0 && differing < 0) {
        return;
    }
    Line line;
    if (name != nullptr) {
        // `first` counts from the start of the file, `from` and `to` from the start of the run,
        // `to` being one past the end. With first 512, from 1536 and to 2048 the line says bytes
        // 512 to 1023.
        line.add("%s: bytes %d to %d come", name, first, first + to - from - 1);
    } else {
        line.add("MUS bank: its directory comes");
    }
    line.add(" from %s, which ", SectorName(part.at).text());
    // The tests stand in order of weight, and one line is written for a part even when several
    // doubts hold. Each branch ends the line with its own newline.
    if (flawed) {
        addDump(line, chosen);
        addFlawedRead(line, taken.read);
        line.add("\n");
    } else if (otherwise) {
        addDumps(line, giving);
        line.add(" give without an error but not alike: these are the bytes ");
        // `alike` is a subset of `giving`, so these are some of the dumps just listed. The chosen
        // dump is matched against itself and is therefore among them.
        const int alikeCount = addDumps(line, alike);
        line.add(alikeCount == 1 ? " gives\n" : " give\n");
    } else if (recordsError >= 0) {
        line.add("dump %d gives with no status, where dump %d ", chosen + 1, recordsError + 1);
        addOtherFlawedRead(line, part.reads[recordsError].read);
        line.add("\n");
    } else if (cannotRead >= 0) {
        line.add("dump %d gives with no status, where dump %d cannot read it: ", chosen + 1,
                 cannotRead + 1);
        addCause(line, part.reads[cannotRead].read, cannotRead);
        line.add("\n");
    } else {
        // More than 0, or the loop above would not have kept this dump.
        const int sectors = dumpComparison().differing(differing, chosen);
        line.add(
            "dump %d gives, where dump %d, which differs from it on %d other %s, cannot "
            "read it: ",
            chosen + 1, differing + 1, sectors, plural(sectors, "sector", "sectors"));
        addCause(line, part.reads[differing].read, differing);
        line.add("\n");
    }
    line.writeTo(stderrAfterStdout());
    // Set only after the early return, so a part found to be in order does not count as damage.
    damageReported = true;
}

// "the file is CONTAINER whose header gives D bytes WHAT from byte S, but the file holds F bytes"
void addDataSize(Line& line, const char* container, const char* what, const Refusal& refusal) {
    // Brings its own newline, so a case of reportRefusal that uses it adds nothing more.
    line.add(
        "the file is %s whose header gives %llu %s %s from byte %lld, but the file holds "
        "%lld %s\n",
        container, static_cast<unsigned long long>(refusal.dataSize),
        refusal.dataSize == 1 ? "byte" : "bytes", what, static_cast<long long>(refusal.dataStart),
        static_cast<long long>(refusal.fileSize), plural(refusal.fileSize, "byte", "bytes"));
}

}  // namespace

// Has to come before a run's first report. A stdoutError left from an earlier run would keep
// flushStdout from recording a new one, and a leftover mark in dumpNamed would keep a dump's path
// from being shown. linesOut is not reset.
void startReport() {
    damageReported = false;
    stdoutError = 0;
    for (bool& named : dumpNamed) {
        named = false;
    }
}

void flushStdout() {
    // Cleared so that a flush that fails without setting errno can be told apart; it is then
    // recorded as EIO, since 0 would mean no failure. An errno still wanted must be saved before
    // any call that leads here.
    errno = 0;
    // The flush comes first in the condition, so it is done every time; what the second test
    // withholds is the recording of a later failure.
    if (std::fflush(linesOut) != 0 && stdoutError == 0) {
        stdoutError = errno != 0 ? errno : EIO;
    }
}

// A failing standard output is reported once the run is over, with the reason it failed first.
std::FILE* stderrAfterStdout() {
    // The progress lines written so far go out before the error line, so the two keep their order
    // when both streams end in one place. A failed flush does not hold the error line back.
    flushStdout();
    return stderr;
}

const char* reasonFor(int error) {
    // strerror would word 0 as no error at all, which makes no sense after "cannot write"; an
    // unknown cause is given as an input/output error. The text belongs to the C library and a
    // later strerror may write over it, so it is to be used at once.
    return std::strerror(error != 0 ? error : EIO);
}

// Makes "NAME: OUTCOME: SECTOR cannot be read: CAUSE". Meant for a run that has a stop:
// addWhyNotRead adds no cause without one.
void reportUnread(const char* name, const char* outcome, const TransferRun& run) {
    Line line;
    line.add("%s: %s: ", name, outcome);
    addWhyNotRead(line, run);
    line.add("\n");
    line.writeTo(stderrAfterStdout());
    damageReported = true;
}

// Reports on a file that takes up `length` bytes of the run from `base` on. First comes a line for
// each doubtful part it touches, then one for the tail that the run never got. A file may get both
// kinds.
void reportFileBytes(const char* name, const TransferRun& run, int base, int length) {
    if (length <= 0) {
        return;
    }
    const int end = base + length;
    const RunRead& read = run.read();
    // The common case leaves here: no part of the run is doubtful and the file lies wholly within
    // the bytes got.
    if (read.doubtful == 0 && end <= run.got()) {
        return;
    }
    // The search below passes over parts that end at or before `base`. With parts of 1024 bytes at
    // 0, 1024 and 2048 and a base of 1500, the first ends at 1024 and is skipped, and the second,
    // which ends at 2048, is where the loop begins.
    const MergedPart* const parts = read.parts;
    // The parts are in run order: the first that reaches past `base` on.
    const MergedPart* part =
        std::lower_bound(parts, parts + read.partCount, base,
                         [](const MergedPart& p, int at) { return p.offset + p.length <= at; });
    // Cuts each part to the file's own bytes. With base 1500, length 1000 and parts of 1024 bytes,
    // the second part gives run bytes 1500 to 2047, which are file bytes 0 to 547, and the third
    // 2048 to 2499, which are 548 to 999. The loop stops at the first part that begins at or past
    // `end`.
    for (; part != parts + read.partCount && part->offset < end; ++part) {
        const int first = std::max(part->offset, base);
        const int last = std::min(part->offset + part->length, end) - 1;
        // A part no dump was chosen for has no bytes to speak of and must not reach reportPart;
        // the lines on missing bytes deal with it. The last test drops an empty overlap.
        if (part->chosen < 0 || !part->doubtful || first > last) {
            continue;
        }
        // `last` is the last byte itself, while reportPart wants one past it.
        reportPart(name, first - base, run, *part, first, last + 1);
    }
    if (end <= run.got()) {
        return;
    }
    // The first byte of the file that was not got, counted from the file's start. With base 2560,
    // length 1024 and 3072 bytes got, this is 512 and the line says bytes 512 to 1023; if the run
    // ended before the file began, it is 0 and the whole file is named.
    const int first = std::max(base, run.got()) - base;
    Line line;
    line.add("%s: bytes %d to %d are not from the disk: ", name, first, length - 1);
    // Only the MUS bank's pieces can reach past a run read whole: their places are data.
    if (run.whole()) {
        line.add("they lie past the end of the MUS bank");
    } else {
        addWhyNotRead(line, run);
    }
    line.add("\n");
    line.writeTo(stderrAfterStdout());
    damageReported = true;
}

void reportBankDirectory(const TransferRun& bank) {
    const RunRead& read = bank.read();
    // Looks at the run's first part alone, and only if it begins at byte 0 and a dump was chosen
    // for it. An empty run has no parts, so the count is tested before parts[0] is.
    if (read.partCount > 0 && read.parts[0].offset == 0 && read.parts[0].chosen >= 0 &&
        read.parts[0].doubtful) {
        const MergedPart& first = read.parts[0];
        // The directory has 4 bytes for each entry, and the range ends there or with the part,
        // whichever comes first. Dumps that differ only in what follows it in the same sector thus
        // raise no line. The null name selects the directory's own wording.
        reportPart(nullptr, 0, bank, first, 0, std::min(first.length, MUS_ENTRY_COUNT * 4));
    }
}

// On a terminal both lines go out as one message.
void reportOpenFailure(int dump, const OpenError& failure) {
    // Put into words before stderrAfterStdout is called, as the flush there clears errno.
    const char* reason = reasonFor(failure.error);
    const char* path = dumps.paths[dump];
    Line line;
    // A pipe that could not be stored gets a line of its own and no Japanese message. For
    // SpoolTooLarge the errno value is left out, as the size is the whole reason.
    if (failure.stage == OpenStage::Spool || failure.stage == OpenStage::SpoolTooLarge) {
        addDumpPrefix(line, dump);
        line.add("cannot read the disk image from a pipe: %s\n",
                 failure.stage == OpenStage::Spool
                     ? reason
                     : "it holds more than 4 GiB, more than any disk image d88cut reads");
        line.writeTo(stderrAfterStdout());
        return;
    }
    // The path is part of this line, so the prefix is told to leave it out; it still marks the
    // dump as named, and later lines give its number only.
    addDumpPrefix(line, dump, true);
    line.add("cannot open the disk image");
    if (path != nullptr) {
        line.add(" ");
        line.addGiven(path);
    }
    line.add(": %s\n", reason);
    // Taken once and before either way of writing, so the progress lines are out first in both.
    std::FILE* stream = stderrAfterStdout();
    // True means both texts are already written. Otherwise they go out one after the other, the
    // Japanese one as the bytes of OPEN_FAILURE_MESSAGE.
    if (!writeToTerminal(stream, {OPEN_FAILURE_TEXT, line.text()})) {
        // Ignored: no one is left to tell.
        static_cast<void>(std::fputs(OPEN_FAILURE_MESSAGE, stream));
        line.writeTo(stream);
    }
}

// A null folder stands for the current one. Neither flag of the run is raised here.
void reportFolderFailure(const char* folder, int error) {
    Line line;
    if (folder != nullptr) {
        line.add("cannot write into the folder ");
        line.addGiven(folder);
    } else {
        line.add("cannot write into the current folder");
    }
    line.add(": %s\n", reasonFor(error));
    line.writeTo(stderrAfterStdout());
}

namespace {

// "-o FILE WHAT", FILE as it was given.
void addOutputFault(Line& line, const char* output, const char* what) {
    // Adds no newline: reportCommandLineFault puts the pointer to --help after it and ends the
    // line there.
    line.add("-o ");
    line.addGiven(output);
    line.add(" %s", what);
}

}  // namespace

// Each case adds a clause with no full stop and no newline, because the closing words about --help
// follow them all.
void reportCommandLineFault(const CommandLine& commandLine) {
    Line line;
    line.add("d88cut: ");
    switch (commandLine.fault) {
        // Returns before anything is written; the "d88cut: " already in the room is wiped by the
        // next Line.
        case CommandLine::Fault::None:
            return;
        case CommandLine::Fault::NoDisk:
            line.add("no disk image given");
            // Tells the user where the argument went that may have been meant as the disk: "no
            // disk image given (-o took a.d88 as its FILE)". The output has to be set whenever
            // this flag is.
            if (commandLine.outputWasNext) {
                line.add(" (-o took ");
                line.addGiven(commandLine.output);
                line.add(" as its FILE)");
            }
            break;
        case CommandLine::Fault::UnknownOption:
            line.addGiven(commandLine.argument);
            line.add(" is no option");
            if (commandLine.nearest != nullptr) {
                line.add(" (did you mean %s?)", commandLine.nearest);
            }
            // A leading ./ keeps a file name that begins like an option from being read as one.
            // With argument --imag and nearest --image the line says "--imag is no option (did you
            // mean --image?); a disk of that name is given as ./--imag".
            line.add("; a disk of that name is given as ./");
            line.addGiven(commandLine.argument);
            break;
        case CommandLine::Fault::ImageNumber:
            line.add("--image takes a number from 1 to %d", D88_MAX_IMAGES);
            break;
        case CommandLine::Fault::ImageWithoutDisk:
            line.add("--image %d is for the disk after it, and none follows", commandLine.image);
            break;
        case CommandLine::Fault::FolderNotOne:
            line.add("-C takes one folder");
            break;
        case CommandLine::Fault::StandardInputTwice:
            line.add("standard input can be one dump only");
            break;
        case CommandLine::Fault::OutputNotOne:
            line.add("-o takes one file");
            break;
        case CommandLine::Fault::OutputIsACutFile:
            addOutputFault(line, commandLine.output, "names a file the cut writes");
            break;
        case CommandLine::Fault::ColourWhen:
            line.add("--color takes auto, always or never");
            break;
        case CommandLine::Fault::OutputOnTerminal:
            addOutputFault(line, commandLine.output,
                           "would write the image onto a terminal; redirect standard output or "
                           "name a file");
            break;
        case CommandLine::Fault::OutputIsAFolder:
            addOutputFault(line, commandLine.output,
                           "names a folder; give the image a file's name");
            break;
        case CommandLine::Fault::OutputNotARegularFile:
            addOutputFault(line, commandLine.output,
                           "names no regular file; -o - writes the image to standard output");
            break;
        case CommandLine::Fault::OutputOfNoKind:
            addOutputFault(line, commandLine.output,
                           "names no image kind d88cut writes: .d88, .hdm, .fdi, .imd or .hfe");
            break;
        case CommandLine::Fault::TwoImages:
            line.add("--image %d and --image %d are for one disk", commandLine.image,
                     commandLine.secondImage);
            break;
    }
    line.add("; d88cut --help tells more\n");
    // Goes to stderr directly, with no flush of linesOut before it, so this report cannot set
    // stdoutError.
    line.writeTo(stderr);
}

namespace {

// "the file is an ImageDisk image whose track record at byte 4412 gives 200 sectors, more than
// its file holds", and of each other fault its own end.
void addImdFault(Line& line, const Refusal& refusal) {
    // For both kinds of record dataStart is the place of the record in the file, and the kind
    // picks the word for it. Each fault below finishes the sentence and the line.
    line.add("the file is an ImageDisk image whose %s record at byte %lld ",
             refusal.kind == RefusalKind::ImdTrack ? "track" : "data",
             static_cast<long long>(refusal.dataStart));
    // What the number is depends on the fault: a mode, a head byte, a size code, a count of
    // sectors or a record type. For a record that is cut off it is not used.
    const int value = refusal.imdValue;
    switch (refusal.imdFault) {
        case ImdFault::None:
        case ImdFault::CutOff:
            line.add("is cut off by its end\n");
            return;
        case ImdFault::Mode:
            line.add("gives mode %d, which is none of 0 to 5\n", value);
            return;
        case ImdFault::Head:
            line.add("gives head byte 0x%02X, which is no head\n", value);
            return;
        case ImdFault::SizeCode:
            line.add("gives size code %d, more than 6\n", value);
            return;
        case ImdFault::Sectors:
            line.add("gives %d %s, more than its file holds\n", value,
                     plural(value, "sector", "sectors"));
            return;
        case ImdFault::RecordType:
            line.add("is of type %d, which is none of 0 to 8\n", value);
            return;
    }
}

}  // namespace

// Each case writes its sentence with the newline and the common end sends it off, while None
// returns with nothing written. Which fields of the refusal are read depends on its kind, so
// whoever fills one has to set those its case uses. No flag is raised here.
void reportRefusal(int dump, const Refusal& refusal) {
    Line line;
    addDumpPrefix(line, dump);
    switch (refusal.kind) {
        case RefusalKind::None:
            return;
        case RefusalKind::NfdR1:
            line.add("the file is an NFD r1 image, which d88cut does not read\n");
            break;
        case RefusalKind::FdiGeometry: {
            const FdiGeometry& g = refusal.fdi;
            // Variadic arguments are not converted to what the format asks for, so the numbers are
            // cast to match %lu whatever integer type the fields have.
            line.add(
                "the file is an FDI image of another disk: %lu %s, %lu %s, %lu %s of %lu %s a "
                "track\n",
                static_cast<unsigned long>(g.cylinders),
                plural(g.cylinders, "cylinder", "cylinders"), static_cast<unsigned long>(g.heads),
                plural(g.heads, "head", "heads"), static_cast<unsigned long>(g.sectorsPerTrack),
                plural(g.sectorsPerTrack, "sector", "sectors"),
                static_cast<unsigned long>(g.sectorSize), plural(g.sectorSize, "byte", "bytes"));
            break;
        }
        case RefusalKind::FdiSize:
            addDataSize(line, "an FDI image", "of data", refusal);
            break;
        case RefusalKind::DimMediaType:
            line.add("the file is a DIM image of another disk: media type %d\n", refusal.mediaType);
            break;
        case RefusalKind::DimLayout:
            // Here plural chooses noun and verb together: "1 stored track fits" but "77 stored
            // tracks fit".
            line.add(
                "the file is a DIM image whose %d stored %s neither a packed nor an in-place "
                "layout in its %lld %s\n",
                refusal.storedTracks, plural(refusal.storedTracks, "track fits", "tracks fit"),
                static_cast<long long>(refusal.fileSize),
                plural(refusal.fileSize, "byte", "bytes"));
            break;
        case RefusalKind::NfdHeaderSize:
            // For this kind dataStart carries the header size the file gives, and not the start of
            // any data.
            line.add(
                "the file is an NFD image whose header size, %lld, ends inside its slot "
                "table\n",
                static_cast<long long>(refusal.dataStart));
            break;
        case RefusalKind::NfdSizeCode:
            line.add(
                "the file is an NFD image with a sector of size code %d, at %s, which no "
                "floppy holds\n",
                refusal.sector.id.n, SectorName(refusal.sector).text());
            break;
        case RefusalKind::NfdSize:
            addDataSize(line, "an NFD image", "of sector data", refusal);
            break;
        case RefusalKind::D88SizeField:
            line.add(
                "the file is none of the images d88cut reads: the size field at 0x%02X of its "
                "D88 header holds 0x%08lX, ",
                D88_IMAGE_SIZE_OFFSET, static_cast<unsigned long>(refusal.sizeField));
            // A field that reads as large as it is would be no reason; as the count it is, it is.
            if (refusal.sizeField > 0x7FFFFFFFU) {
                // Taking 2^32 off an unsigned value with its top bit set gives the signed one:
                // 0xFFFFFFF0 is 4294967280, and less 4294967296 that is -16, which is indeed less
                // than a header's size.
                line.add("which as the header's signed 32-bit count is %lld, ",
                         static_cast<long long>(refusal.sizeField) - (1LL << 32));
            }
            line.add(
                "less than a header's %d bytes; a headerless image of this disk is %lld bytes, "
                "not %lld\n",
                D88_HEADER_SIZE, static_cast<long long>(DISK_BYTES),
                static_cast<long long>(refusal.fileSize));
            break;
        case RefusalKind::D88NoTrack:
            line.add(
                "the file is none of the images d88cut reads: its D88 header places no track "
                "inside its %lld %s; a headerless image of this disk is %lld bytes\n",
                static_cast<long long>(refusal.fileSize), plural(refusal.fileSize, "byte", "bytes"),
                static_cast<long long>(DISK_BYTES));
            break;
        case RefusalKind::ScpTrackTable:
            line.add(
                "the file is an SCP flux image d88cut cannot read: its track table lies past the "
                "end of the file\n");
            break;
        case RefusalKind::ScpCellWidth:
            line.add("the file is an SCP flux image d88cut cannot read: its cells are %d %s wide\n",
                     refusal.cellWidth, plural(refusal.cellWidth, "bit", "bits"));
            break;
        case RefusalKind::HfeTrackTable:
            line.add(
                "the file is an HFE flux image d88cut cannot read: its track table lies past the "
                "end of the file\n");
            break;
        case RefusalKind::ImdHeader:
            line.add("the file is an ImageDisk image whose comment has no end (byte 0x1A)\n");
            break;
        case RefusalKind::ImdTrack:
        case RefusalKind::ImdDataRecord:
            addImdFault(line, refusal);
            break;
        case RefusalKind::KryoFluxFromStandardInput:
            line.add(
                "a KryoFlux stream file is one track of a set: give its folder or one of its "
                "files by name\n");
            break;
        case RefusalKind::KryoFluxSets: {
            line.add("the folder holds %d KryoFlux stream sets (", refusal.setCount);
            // The names lie one behind the other, each with its own NUL, and the loop steps over a
            // name and its NUL to reach the next.
            const char* name = refusal.setNames;
            // setCount may be larger than the number of names kept, which is at most NAMED_SETS.
            // The loop must not go past those; the rest are only counted, as "and N more".
            const int named = std::min(refusal.setCount, KryoFluxLayout::NAMED_SETS);
            for (int k = 0; k < named; ++k) {
                line.add(k == 0 ? "" : ", ");
                line.addGiven(name);
                name += std::strlen(name) + 1;
            }
            if (refusal.setCount > named) {
                line.add(" and %d more", refusal.setCount - named);
            }
            line.add("): give one of its files\n");
            break;
        }
        case RefusalKind::Archive: {
            // Indexed by the value of refusal.archive, so the order here has to follow that enum,
            // with an unused first entry for 0. A new kind of archive needs its name added at the
            // same place.
            static const char* const NAMES[] = {"",
                                                "a zip archive",
                                                "a 7z archive",
                                                "a RAR archive",
                                                "an LZH archive",
                                                "a gzip file",
                                                "an xz file",
                                                "a bzip2 file"};
            line.add("the file is %s, not a disk image: take the dump out of it first\n",
                     NAMES[static_cast<int>(refusal.archive)]);
            break;
        }
    }
    line.writeTo(stderrAfterStdout());
}

// `dump` counts from 0 and gets its + 1 in the prefix, while `wanted` is printed as it is, counted
// the way --image counts.
void reportNoImage(int dump, int images, int wanted) {
    Line line;
    addDumpPrefix(line, dump);
    line.add("the file holds %d %s; there is no image %d\n", images,
             plural(images, "image", "images"), wanted);
    line.writeTo(stderrAfterStdout());
}

void reportNoDiskImage(int dump) {
    Line line;
    addDumpPrefix(line, dump);
    line.add("no disk image in the file\n");
    line.writeTo(stderrAfterStdout());
}

void reportFluxOfAnotherDisk(int dump, int track, int sectors, int sizeCode) {
    Line line;
    addDumpPrefix(line, dump);
    line.add("the flux dump is of another disk: its track %d holds %d %s ", track, sectors,
             plural(sectors, "sector", "sectors"));
    // A size code stands for 128 bytes doubled that many times: 2 gives 512 and 3 gives 1024. A
    // code above the limit is shown as it is, which also keeps it out of the shift.
    if (sizeCode <= FLUX_LARGEST_SIZE_CODE) {
        line.add("of %d bytes", 128 << sizeCode);
    } else {
        line.add("of size code %d", sizeCode);
    }
    line.add(", where this disk's hold %d of %d\n", DISK_SECTORS, DISK_SECTOR_SIZE);
    line.writeTo(stderrAfterStdout());
}

// `sectors` is how many both dumps give without an error and `differ` how many of those are
// unlike, so the line can say "of the 1232 sectors both give without an error, 400 differ".
void reportDifferentDisks(int a, int b, int sectors, int differ) {
    Line line;
    line.add(
        "dumps %d and %d are not of one disk: of the %d %s both give without an error, %d "
        "%s\n",
        a + 1, b + 1, sectors, plural(sectors, "sector", "sectors"), differ,
        plural(differ, "differs", "differ"));
    line.writeTo(stderrAfterStdout());
}

// The noun is fixed in the plural, so this is for a file of two images or more.
void reportOtherImages(int dump, int images, int cut) {
    Line line;
    addDumpPrefix(line, dump);
    line.add("the file holds %d images; this run cut image %d, and --image N cuts image N\n",
             images, cut);
    line.writeTo(stderrAfterStdout());
}

void reportNotCompared(int a, int b) {
    Line line;
    line.add(
        "nothing shows dumps %d and %d are of one disk: no sector the cut reads is given by both "
        "without an error\n",
        a + 1, b + 1);
    line.writeTo(stderrAfterStdout());
    // Counts as damage, since without a sector in common the merge rests on dumps that may not
    // belong together.
    damageReported = true;
}

namespace {

// "cannot DO NAME: REASON", for `error`, an errno value.
void reportFailure(const char* doing, const char* name, int error) {
    // Shared by the write and remove reports, which pass just the verb. The error is handed in as
    // a value because the flush in stderrAfterStdout clears errno.
    Line line;
    line.add("cannot %s ", doing);
    line.addGiven(name);
    line.add(": %s\n", reasonFor(error));
    line.writeTo(stderrAfterStdout());
    outputFailed = true;
}

}  // namespace

void reportWriteFailure(const char* name, int error) {
    reportFailure("write", name, error);
}

void reportIsADump(const char* name, int dump) {
    Line line;
    line.add("cannot write ");
    line.addGiven(name);
    if (dumps.count == 1) {
        line.add(": it is the disk image being cut\n");
    } else {
        line.add(": it is dump %d, which is being cut\n", dump + 1);
    }
    line.writeTo(stderrAfterStdout());
    outputFailed = true;
}

void reportFluxCounts(int dump, const FluxCounts& counts) {
    Line line;
    // A plain number instead of addDumpPrefix, so this progress line does not use up the one time
    // a dump's path is shown with its number.
    if (dumps.count > 1) {
        line.add("dump %d: ", dump + 1);
    }
    line.add("flux: %d %s: %d clean, %d clean by majority, %d in conflict, %d flawed, %d unread\n",
             counts.sectors, plural(counts.sectors, "sector", "sectors"), counts.clean,
             counts.cleanByMajority, counts.conflict, counts.flawed, counts.unread);
    line.writeTo(linesOut);
}

// Checked once the run is over, as every progress line is.
void reportMerged(const int* taken) {
    Line line;
    // Needs one count in `taken` for each dump. The noun comes with the first only: "merged: 1200
    // sectors from dump 1, 32 from dump 2".
    line.add("merged: %d %s from dump 1", taken[0], plural(taken[0], "sector", "sectors"));
    for (int k = 1; k < dumps.count; ++k) {
        line.add(", %d from dump %d", taken[k], k + 1);
        // Holds the index of the dump that is the same file, or a negative number for none. Such a
        // repeat adds no evidence of its own, so the line says so.
        if (dumps.sameFileAs[k] >= 0) {
            line.add(" (the same file as dump %d)", dumps.sameFileAs[k] + 1);
        }
    }
    line.add("\n");
    line.writeTo(linesOut);
}

void reportImageNotReadBack(const char* path, int track, const std::uint8_t* id, bool inPlace) {
    Line line;
    line.add("cannot write ");
    line.addGiven(path);
    line.add(": it does not read back as written");
    // A negative track means that no one sector can be named. `id` is not read then; otherwise its
    // first three bytes are taken as C, H and R.
    if (track >= 0) {
        line.add(": track %d, C %d H %d R %d", track, id[0], id[1], id[2]);
    }
    if (inPlace) {
        line.add("; it was written in place, so the file that was there is lost");
    }
    line.add("\n");
    line.writeTo(stderrAfterStdout());
    outputFailed = true;
}

void reportRemoveFailure(const char* name, int error) {
    reportFailure("remove", name, error);
}

void reportImageNotMade(const char* path, const char* reason) {
    Line line;
    // A null path means that it failed before any file came into it. The reason is ready-made text
    // here, not an errno value.
    if (path != nullptr) {
        line.add("cannot write ");
        line.addGiven(path);
    } else {
        line.add("cannot map the disk");
    }
    line.add(": %s\n", reason);
    line.writeTo(stderrAfterStdout());
    outputFailed = true;
}

// Checked once the run is over, as every progress line is.
void reportDisk(DiskDestination destination, const char* path, ImageKind kind, int tracks,
                int sectors, const int* states) {
    Line line;
    line.add("disk: %d %s, %d %s", tracks, plural(tracks, "track", "tracks"), sectors,
             plural(sectors, "sector", "sectors"));
    // `path` and `kind` are used for a file alone. A D88 image gets no words about its kind, and a
    // destination that is neither a file nor standard output gets just the counts.
    if (destination == DiskDestination::File) {
        line.add(" written to ");
        line.addGiven(path);
        if (kind == ImageKind::Headerless) {
            line.add(" as a headerless image");
        } else if (kind == ImageKind::Fdi) {
            line.add(" as an FDI image");
        } else if (kind == ImageKind::ImageDisk) {
            line.add(" as an ImageDisk image");
        } else if (kind == ImageKind::Hfe) {
            line.add(" as an HFE image");
        }
    } else if (destination == DiskDestination::StandardOutput) {
        line.add(" written to standard output");
    }
    // The five counts are read by their place, in the order of the words in this line.
    line.add(": %d clean, %d unverified, %d in conflict, %d flawed, %d without data\n", states[0],
             states[1], states[2], states[3], states[4]);
    line.writeTo(linesOut);
}

void reportFlatLosses(const char* path, const int* asIfRead, int missing, int otherIds,
                      int firstPast, int lastPast) {
    // Of each part, its count, and its words where it comes first and where it does not.
    struct Part {
        int count;
        const char* one;
        const char* many;
        // The noun is said once, with the first part; after it the adjective is enough.
        const char* later;
    };
    const Part parts[] = {
        {asIfRead[static_cast<int>(SectorState::Flawed)], "flawed sector", "flawed sectors",
         "flawed"},
        {asIfRead[static_cast<int>(SectorState::Conflict)], "sector in conflict",
         "sectors in conflict", "in conflict"},
        {asIfRead[static_cast<int>(SectorState::Unverified)], "unverified sector",
         "unverified sectors", "unverified"},
        {asIfRead[static_cast<int>(SectorState::WithoutData)], "sector without data",
         "sectors without data", "without data"},
        {missing, "missing sector", "missing sectors", "missing"},
    };
    // Counts the kinds of sector that occur, not the sectors, so that the loop below knows which
    // one is last and takes " and ". With 2 flawed and 1 unverified the line says "2 flawed
    // sectors and 1 unverified are written as if read".
    int given = 0;
    for (const Part& part : parts) {
        given += part.count > 0 ? 1 : 0;
    }
    if (given > 0) {
        Line line;
        line.addGiven(path);
        line.add(" holds no status: ");
        int said = 0;
        int lastCount = 0;
        for (const Part& part : parts) {
            if (part.count == 0) {
                continue;
            }
            // Only of use when a single kind occurs: then it is that kind's count, which decides
            // between "is" and "are" at the end.
            lastCount = part.count;
            line.add(said == 0 ? "" : (said + 1 == given ? " and " : ", "));
            line.add("%d %s", part.count,
                     said == 0 ? plural(part.count, part.one, part.many) : part.later);
            ++said;
        }
        line.add(" %s written as if read\n", given == 1 && lastCount == 1 ? "is" : "are");
        line.writeTo(stderrAfterStdout());
    }
    // A second line of its own, for what the image has no place for. firstPast is negative when no
    // track was left out, and lastPast is not looked at then.
    if (otherIds > 0 || firstPast >= 0) {
        Line line;
        line.addGiven(path);
        line.add(" holds only this disk's %d sectors: ", DISK_TRACKS * DISK_SECTORS);
        if (otherIds > 0) {
            line.add("%d other %s", otherIds, plural(otherIds, "ID", "IDs"));
        }
        if (firstPast >= 0) {
            line.add(otherIds > 0 ? " and " : "");
            if (firstPast == lastPast) {
                line.add("track %d", firstPast);
            } else {
                line.add("tracks %d to %d", firstPast, lastPast);
            }
        }
        // Singular only if one thing in all is left out: one ID and no track, or one track and no
        // ID. One ID and one track together take "are".
        const bool one = (otherIds == 1 && firstPast < 0) ||
                         (otherIds == 0 && firstPast >= 0 && firstPast == lastPast);
        line.add(" %s left out\n", one ? "is" : "are");
        line.writeTo(stderrAfterStdout());
    }
}

void reportImdNoConflict(const char* path, int conflict, int unverified) {
    if (conflict == 0 && unverified == 0) {
        return;
    }
    Line line;
    line.addGiven(path);
    line.add(" holds no conflict: ");
    if (conflict > 0) {
        line.add("%d in conflict", conflict);
    }
    if (unverified > 0) {
        line.add("%s%d unverified", conflict > 0 ? " and " : "", unverified);
    }
    // The verb follows the sum of both: 1 and 0 give "is", 1 in conflict and 1 unverified give
    // "are".
    line.add(conflict + unverified == 1 ? " is written as a normal record\n"
                                        : " are written as normal records\n");
    line.writeTo(stderrAfterStdout());
}

void reportImdTrackLoss(const char* path, int track, const ImdTrackLoss& loss) {
    // The size code that is really written: the track's first, held to the largest the format
    // takes.
    const int code = std::min(loss.firstCode, IMD_LARGEST_SIZE_CODE);
    // Either reason gets the line, since in both the sectors are not written at their own size.
    // When both hold, the words are those for mixed sizes, and the code shown is still the held
    // one.
    if (loss.mixedSizes || code != loss.firstCode) {
        Line line;
        line.addGiven(path);
        if (loss.mixedSizes) {
            line.add(": track %d mixes sector sizes", track);
        } else {
            line.add(": track %d holds sectors of size code %d", track, loss.firstCode);
        }
        line.add("; written with size code %d\n", code);
        line.writeTo(stderrAfterStdout());
    }
    // Stands apart from the size check, as does the one after it: a track may get none of the
    // three lines or all of them. The blocks keep the Lines from overlapping in the shared room.
    if (loss.mixedModes) {
        Line line;
        line.addGiven(path);
        line.add(": track %d mixes FM and MFM; written as %s\n", track, loss.fm ? "FM" : "MFM");
        line.writeTo(stderrAfterStdout());
    }
    if (loss.sectors > IMD_MOST_SECTORS) {
        Line line;
        line.addGiven(path);
        line.add(": track %d holds %d sectors; the first %d are written\n", track, loss.sectors,
                 IMD_MOST_SECTORS);
        line.writeTo(stderrAfterStdout());
    }
}

void reportHfeNoFm(const char* path, int fmSectors) {
    if (fmSectors == 0) {
        return;
    }
    Line line;
    line.addGiven(path);
    // The format for one sector has no %d, and printf ignores an argument that its format does not
    // use.
    line.add(fmSectors == 1 ? " holds only MFM: 1 FM sector is written as MFM\n"
                            : " holds only MFM: %d FM sectors are written as MFM\n",
             fmSectors);
    line.writeTo(stderrAfterStdout());
}

void reportHfeTrackCut(const char* path, int track) {
    Line line;
    line.addGiven(path);
    line.add(": track %d does not fit in a revolution; written as far as it fits\n", track);
    line.writeTo(stderrAfterStdout());
}
