#ifndef D88CUT_IMAGE_FLUX_KRYOFLUX_H
#define D88CUT_IMAGE_FLUX_KRYOFLUX_H

#include <cstddef>
#include <cstdint>

#include "image/flux/layout.h"
#include "image/image_file.h"

// A KryoFlux stream set: one file a track, named PREFIXCC.H.raw (the cylinder in two digits, the
// head), each the stream the board sent while the track turned under the head:
//
//   0x00-0x07 b   a flux of (the byte << 8) + b sample clocks
//   0x08          no-op; 0x09 x no-op; 0x0A x x no-op
//   0x0B          the next flux is 0x10000 longer
//   0x0C a b      a flux of (a << 8) + b
//   0x0D t s s    out of band, type t, s bytes after these (little-endian): 1 stream information,
//                 2 index (where in the stream, sample counter, index counter), 3 stream end
//                 (where, result), 4 KFInfo ("sck=..., ick=..."), 0x0D the end of the file
//   0x0E-0xFF     a flux of that many
//
// Where in the stream is counted in the bytes that are not out of band. An index block stands
// right before the flux it falls in; the revolutions are the stretches between indexes, and the
// flux before the first and after the last is read too. The sample clock, about 24.03 MHz unless
// KFInfo's "sck" says otherwise, is not needed: the cell is found from the flux.
class KryoFluxLayout final : public FluxLayout {
public:
    static constexpr int LONGEST_PATH = 4 * 32768;
    // A folder's sets are counted up to MAX_SETS, and the first NAMED_SETS of them named.
    static constexpr int MAX_SETS = 256;
    static constexpr int NAMED_SETS = 8;
    static constexpr int LONGEST_PREFIX = 255;

    // Whether the last part of a path, `name`, is PREFIXCC.H.raw, in any case; the prefix is its
    // first `prefixLength` bytes.
    static bool isStreamName(const char* name, std::size_t& prefixLength);
    // Whether a file of `fileSize` bytes that starts with `head` starts as a stream: with an
    // out-of-band block of type 1 to 4 that lies inside it.
    static bool startsAsAStream(const std::uint8_t* head, int length, std::int64_t fileSize);

    // The set of the stream file `path`: every file of its folder named with its prefix. False
    // when the path does not fit.
    bool useSetOf(const char* path);
    // The stream sets of the folder `path`, by their prefixes; the path of the first file of the
    // first of them in `firstFile`. Returns how many there are, at most MAX_SETS.
    int findSets(const char* path, char* firstFile, std::size_t room);
    // Notes which file each track's is, of those not read: a path taken from the folder the run
    // started in. Then whether `named` is a file of the set, and whether any has other names.
    void noteEveryFile();
    bool holdsFile(const FileIdentity& named) const;
    bool hasLinkedFiles() const;
    // The last part of the path of the file of track `track` of the set: its prefix, and the
    // track in the case of the file given. False where it does not fit `room`.
    bool trackFileName(int track, char* name, std::size_t room) const;
    // The first NAMED_SETS prefixes findSets found, in the order of their bytes, each ended by a
    // NUL.
    const char* setNames() const { return names_; }

    int trackCount() const override;

protected:
    void feed(ImageFile& file, int track, MfmDecoder& decoder, FluxTrack& into) override;

private:
    static void visit(void* context, const char* name);
    void addSet(const char* name);
    void putTrack(char* tail, int track) const;
    // Whether the file `name` of the folder findSets lists starts as a stream.
    bool isStream(const char* name);

    // The path of a track's file but for its last 8 bytes, "CC.H.raw", in the case of the file
    // given.
    char path_[LONGEST_PATH];
    std::size_t baseLength_ = 0;
    std::size_t folderLength_ = 0;  // of the folder findSets lists, in path_, with a separator
    char extension_[4] = {'r', 'a', 'w', '\0'};
    // The file of the track decoded last, and which file each track's was.
    ImageFile trackFile_;
    // Set anew by useSetOf: a reader that reads no set does not clear it when it is made.
    static constexpr int TRACK_FILES = 200;
    FileIdentity read_[TRACK_FILES];
    // findSets's findings: the prefixes, and the name of a file of each.
    int setCount_ = 0;
    char prefixes_[MAX_SETS][LONGEST_PREFIX + 1];
    char fileNames_[MAX_SETS][LONGEST_PREFIX + 9];
    char names_[NAMED_SETS * (LONGEST_PREFIX + 1)];
};

#endif
