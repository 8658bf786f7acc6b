#ifndef D88CUT_IMAGE_D88_FORMAT_H
#define D88CUT_IMAGE_D88_FORMAT_H

#include <cstddef>
#include <cstdint>

// Layout of a D88 file; offsets within an image are from its first header byte.
constexpr int D88_HEADER_SIZE = 688;
constexpr int D88_TRACK_COUNT = 164;
constexpr int D88_MAX_IMAGES = 64;
constexpr int D88_RECORD_HEADER_SIZE = 16;

constexpr int D88_NAME_SIZE = 16;
constexpr int D88_WRITE_PROTECT_OFFSET = 0x1A;  // 0x10: protected
constexpr int D88_MEDIA_TYPE_OFFSET = 0x1B;
constexpr int D88_IMAGE_SIZE_OFFSET = 0x1C;
constexpr int D88_TRACK_TABLE_OFFSET = 0x20;
static_assert(D88_TRACK_TABLE_OFFSET + D88_TRACK_COUNT * 4 == D88_HEADER_SIZE,
              "the track table ends the image header");

constexpr int D88_RECORD_COUNT_OFFSET = 0x04;
constexpr int D88_RECORD_DENSITY_OFFSET = 0x06;  // 0x00 MFM, 0x40 FM
constexpr std::uint8_t D88_FM_DENSITY = 0x40;
constexpr int D88_RECORD_DELETED_OFFSET = 0x07;
constexpr int D88_RECORD_STATUS_OFFSET = 0x08;
constexpr int D88_RECORD_DATA_SIZE_OFFSET = 0x0E;
static_assert(D88_RECORD_DATA_SIZE_OFFSET + 2 == D88_RECORD_HEADER_SIZE,
              "the data size ends the record header");

// The status the dumping tool recorded for a sector; its high nibble tells what happened. A clean
// read (0x00) and deleted data (0x10) are not errors: deleted data is a mark the disk carries.
constexpr std::uint8_t D88_STATUS_DELETED_DATA = 0x10;
constexpr std::uint8_t D88_STATUS_ID_CRC_ERROR = 0xA0;
constexpr std::uint8_t D88_STATUS_DATA_CRC_ERROR = 0xB0;
constexpr std::uint8_t D88_STATUS_NO_ADDRESS_MARK = 0xE0;
constexpr std::uint8_t D88_STATUS_NO_DATA_FIELD = 0xF0;

constexpr bool isErrorStatus(std::uint8_t status) {
    return (status & 0xF0) > 0x10;
}

// Little-endian fields, built byte by byte so neither host byte order nor alignment matters.
inline std::uint16_t readLe16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t readLe32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void putLe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void putLe32(std::uint8_t* at, std::uint32_t value) {
    putLe16(at, value & 0xFFFF);
    putLe16(at + 2, value >> 16);
}

// A D88 image of one disk in memory, as d88cut makes it: where track `track`'s first record lies,
// nullptr where it holds none, and the record after `record`. Its track table and record counts
// are sound; an image from a file is walked by the reader, never so.
inline const std::uint8_t* d88FirstRecord(const std::uint8_t* image, int track) {
    const std::uint32_t offset =
        readLe32(image + D88_TRACK_TABLE_OFFSET + std::ptrdiff_t{4} * track);
    return offset != 0 ? image + offset : nullptr;
}

// Whether a record carries deleted data: its flag says so, or its status.
inline bool d88RecordIsDeleted(const std::uint8_t* record) {
    return record[D88_RECORD_DELETED_OFFSET] != 0 ||
           (record[D88_RECORD_STATUS_OFFSET] & 0xF0) == D88_STATUS_DELETED_DATA;
}

// Whether a record was read in FM: its density byte says so; any other is taken as MFM.
inline bool d88RecordIsFm(const std::uint8_t* record) {
    return record[D88_RECORD_DENSITY_OFFSET] == D88_FM_DENSITY;
}

inline int d88RecordCount(const std::uint8_t* record) {
    return readLe16(record + D88_RECORD_COUNT_OFFSET);
}

inline const std::uint8_t* d88NextRecord(const std::uint8_t* record) {
    return record + D88_RECORD_HEADER_SIZE + readLe16(record + D88_RECORD_DATA_SIZE_OFFSET);
}

#endif
