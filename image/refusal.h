#ifndef D88CUT_IMAGE_REFUSAL_H
#define D88CUT_IMAGE_REFUSAL_H

#include <cstdint>

#include "image/disk.h"

// The geometry an FDI header gives, as its four fields hold it.
struct FdiGeometry {
    std::uint32_t sectorSize;
    std::uint32_t sectorsPerTrack;
    std::uint32_t heads;
    std::uint32_t cylinders;
};

// The archives and compressed files a dump is fetched in, told by their first bytes.
enum class Archive : std::uint8_t { None, Zip, SevenZip, Rar, Lzh, Gzip, Xz, Bzip2 };

// What an ImageDisk track or data record gives that the file does not bear out.
enum class ImdFault : std::uint8_t {
    None,
    CutOff,      // a track record's header cut off by the file's end
    Mode,        // a mode above 5, `imdValue`
    Head,        // a head byte of other flags or a head above 1, `imdValue`
    SizeCode,    // a size code above 6, `imdValue`
    Sectors,     // `imdValue` sectors, whose maps and data records the file does not hold
    RecordType,  // a data record's type above 8, `imdValue`
};

// Why a file that opened holds no image to read: another disk, a container not read, or a
// header that the file does not bear out.
enum class RefusalKind : std::uint8_t {
    None,
    NfdR1,          // an NFD r1 image
    FdiGeometry,    // an FDI of another geometry, `fdi`
    FdiSize,        // an FDI whose `dataSize` bytes from `dataStart` are not the `fileSize`
    DimMediaType,   // a DIM of another media type, `mediaType`
    DimLayout,      // a DIM whose `storedTracks` fit no layout in its `fileSize` bytes
    NfdHeaderSize,  // an NFD whose header size, `dataStart`, ends inside its slot table
    NfdSizeCode,    // an NFD with a slot of a size code above 7, `sector`, among those cut
    NfdSize,        // an NFD whose `dataSize` bytes from `dataStart` are not the `fileSize`
    // The D88 image selected: its size field `sizeField` is less than a header's, or its
    // track table places no track inside the file's `fileSize` bytes.
    D88SizeField,
    D88NoTrack,
    // A flux image whose track table the file cuts off (SCP, HFE), an SCP of cells `cellWidth`
    // bits wide.
    ScpTrackTable,
    ScpCellWidth,
    HfeTrackTable,
    // A KryoFlux stream file from standard input, which names no set; a folder of `setCount`
    // stream sets, their prefixes in `setNames`, each ended by a NUL, in the order of their bytes.
    KryoFluxFromStandardInput,
    KryoFluxSets,
    // An ImageDisk file whose comment never ends at 0x1A; whose track record, or data record, at
    // byte `dataStart` gives what the file does not bear out, `imdFault`.
    ImdHeader,
    ImdTrack,
    ImdDataRecord,
    // An archive or a compressed file, `archive`, not a disk image.
    Archive,
};

struct Refusal {
    RefusalKind kind;
    FdiGeometry fdi;
    int mediaType;
    int storedTracks;
    std::int64_t fileSize;
    std::int64_t dataStart;
    std::uint64_t dataSize;
    std::uint32_t sizeField;
    SectorAddress sector;
    int cellWidth;
    int setCount;
    const char* setNames;
    Archive archive;
    ImdFault imdFault;
    int imdValue;
};

#endif
