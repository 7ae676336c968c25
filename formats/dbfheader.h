// The dBASE table header and its field descriptors, decoded for every reader
// of the tree (the boundary engine's attribute tables, the xBase engine and
// Layerio's table driver). The decoders report what the bytes say; each
// reader keeps its own rules on what it accepts.
//
//   header, 32 bytes:
//     0      version byte
//     1-3    date of the last update: year - 1900, month, day
//     4-7    record count, u32
//     8-9    header length (header, descriptors and end mark), u16
//     10-11  record length (the deletion flag and the fields), u16
//     12-27  writer-specific (an autoincrement mark and value in some)
//     28     table flags
//     29     code page mark
//   descriptors, 32 bytes each, from byte 32 up to the end mark 0x0D:
//     0-10   name, NUL-padded (the 11th byte is a NUL in a sound file)
//     11     type letter
//     12-15  the field's offset in the record, u32 (most writers leave 0)
//     16     width
//     17     decimals (the high byte of the width for wide text fields)
//     18     field flags (null, binary, autoincrement, in one dialect)
//
// Nothing is read outside the bytes given: a decoder refuses a buffer too
// short for what it decodes, and the scan stops where the bytes end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/endian.h"

namespace dbfheader {

inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kDescriptorSize = 32;

// Where the header's fields stand.
inline constexpr size_t kVersionAt = 0;
inline constexpr size_t kUpdatedAt = 1;
inline constexpr size_t kRecordCountAt = 4;
inline constexpr size_t kHeaderLengthAt = 8;
inline constexpr size_t kRecordLengthAt = 10;
// The autoincrement mark (1) and the next value (f64) of the writers that
// keep one.
inline constexpr size_t kAutoIncrementMarkAt = 12;
inline constexpr size_t kAutoIncrementNextAt = 20;
inline constexpr size_t kTableFlagsAt = 28;
inline constexpr size_t kCodePageAt = 29;
// Where a descriptor's fields stand.
inline constexpr size_t kNameAt = 0;
inline constexpr size_t kNameSize = 11;
inline constexpr size_t kTypeAt = 11;
inline constexpr size_t kFieldOffsetAt = 12;
inline constexpr size_t kWidthAt = 16;
inline constexpr size_t kDecimalsAt = 17;
inline constexpr size_t kFieldFlagsAt = 18;
inline constexpr uint8_t kEndMark = 0x0D;
// Some writers end the descriptors with a line feed; the xBase engine takes
// it as the end too.
inline constexpr uint8_t kLineFeedEndMark = 0x0A;

struct Header {
  uint8_t version;
  uint8_t updated[3];
  uint32_t recordCount;
  uint16_t headerLength;
  uint16_t recordLength;
  uint8_t tableFlags;
  uint8_t codePage;
};

struct Descriptor {
  char name[kNameSize];  // the bytes as stored: not NUL-terminated when all 11 are used
  char type;
  uint32_t offset;
  uint8_t width;
  uint8_t decimals;
  uint8_t flags;
};

// False when fewer than kHeaderSize bytes are given.
inline bool DecodeHeader(const uint8_t* bytes, size_t size, Header* out) {
  if (size < kHeaderSize) return false;
  out->version = bytes[kVersionAt];
  std::memcpy(out->updated, bytes + kUpdatedAt, 3);
  out->recordCount = QLoadU32LE(bytes + kRecordCountAt);
  out->headerLength = QLoadU16LE(bytes + kHeaderLengthAt);
  out->recordLength = QLoadU16LE(bytes + kRecordLengthAt);
  out->tableFlags = bytes[kTableFlagsAt];
  out->codePage = bytes[kCodePageAt];
  return true;
}

// Writes the header's fields into the kHeaderSize bytes at `bytes`; the
// writer-specific bytes 12-27 are left as they are.
inline void EncodeHeader(const Header& h, uint8_t* bytes) {
  bytes[kVersionAt] = h.version;
  std::memcpy(bytes + kUpdatedAt, h.updated, 3);
  QStoreU32LE(bytes + kRecordCountAt, h.recordCount);
  QStoreU16LE(bytes + kHeaderLengthAt, h.headerLength);
  QStoreU16LE(bytes + kRecordLengthAt, h.recordLength);
  bytes[kTableFlagsAt] = h.tableFlags;
  bytes[kCodePageAt] = h.codePage;
}

// Writes the descriptor into the kDescriptorSize bytes at `bytes`; the name
// is padded with NULs, the bytes after the flags are left as they are.
inline void EncodeDescriptor(const Descriptor& d, uint8_t* bytes) {
  std::memcpy(bytes + kNameAt, d.name, sizeof d.name);
  bytes[kTypeAt] = uint8_t(d.type);
  QStoreU32LE(bytes + kFieldOffsetAt, d.offset);
  bytes[kWidthAt] = d.width;
  bytes[kDecimalsAt] = d.decimals;
  bytes[kFieldFlagsAt] = d.flags;
}

// False when fewer than kDescriptorSize bytes are given.
inline bool DecodeDescriptor(const uint8_t* bytes, size_t size, Descriptor* out) {
  if (size < kDescriptorSize) return false;
  std::memcpy(out->name, bytes + kNameAt, sizeof out->name);
  out->type = char(bytes[kTypeAt]);
  out->offset = QLoadU32LE(bytes + kFieldOffsetAt);
  out->width = bytes[kWidthAt];
  out->decimals = bytes[kDecimalsAt];
  out->flags = bytes[kFieldFlagsAt];
  return true;
}

// How a scan of the descriptor list ended.
enum class ScanEnd {
  kMark,      // the end mark stands at slot `count`
  kNoMark,    // the bytes end at slot `count`, before any mark
  kCutShort,  // slot `count` holds no mark and crosses the end of the bytes
  kTooMany,   // slot `count` (== the most asked for) holds no mark
};

struct Scan {
  ScanEnd end;
  size_t count;  // whole descriptors before the end
};

// Walks the 32-byte slots of `bytes` (which start at the first descriptor)
// up to the end mark, checking each slot against the bytes given.
inline Scan ScanDescriptors(const uint8_t* bytes, size_t size, size_t most, bool lineFeedEnds) {
  for (size_t n = 0;; ++n) {
    const size_t at = n * kDescriptorSize;
    if (at >= size) return {ScanEnd::kNoMark, n};
    if (bytes[at] == kEndMark || (lineFeedEnds && bytes[at] == kLineFeedEndMark))
      return {ScanEnd::kMark, n};
    if (n == most) return {ScanEnd::kTooMany, n};
    if (size - at < kDescriptorSize) return {ScanEnd::kCutShort, n};
  }
}

}  // namespace dbfheader
