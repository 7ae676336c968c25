/*
 * Turns every structure of the boundary file into bytes and back: the header, the extension
 * record, names blocks, object records with their ring tables and coordinates, and spatial index
 * pages. Each Decode function reads fields through fixed offsets, checks counts, offsets and
 * lengths in 64-bit arithmetic against the bytes it was given, and reports failure as a short text
 * through Fail. DecodeGsbObjectRecord has to succeed before GsbRingCount, GsbRingCountSum,
 * DecodeGsbRingCounts or DecodeGsbCoordinates are used on the same record, because those four read
 * without checking bounds again. Page checking is done in one place, DecodeGsbPageHeader, which
 * every tree walker relies on.
 */
#include "boundary/format/format.h"

#include <cstring>

#include "base/packedint.h"
#include "base/pagefile.h"
#include "base/qstring.h"
#include "zonelib.h"

namespace {

// Header offsets.
constexpr size_t kHMagic = 256;
constexpr size_t kHNameIndex32 = 260;
constexpr size_t kHSpatialIndex32 = 264;
constexpr size_t kHMaxRecordLength = 268;
constexpr size_t kHMaxPoints = 272;
constexpr size_t kHGridEast = 276;
constexpr size_t kHGridWest = 278;
constexpr size_t kHGridSouth = 280;
constexpr size_t kHGridNorth = 282;
constexpr size_t kHCoordinateKind = 284;
constexpr size_t kHFlags = 286;
constexpr size_t kHMaxRings = 288;
constexpr size_t kHPointCount = 292;
constexpr size_t kHLineCount = 296;
constexpr size_t kHRegionCount = 300;
constexpr size_t kHBounds = 304;
constexpr size_t kHHasExtension = 320;
constexpr size_t kHOffsetWidth = 322;
constexpr size_t kHNameIndex = 328;
constexpr size_t kHSpatialRoot = 336;

// Extension offsets, from the record's start.
constexpr size_t kXName = 0;
constexpr size_t kXText = 256;
constexpr size_t kXCreated = 288;
constexpr size_t kXTag = 320;
constexpr size_t kXKind = 322;

// Line and region record offsets.
constexpr size_t kRKind = 0;
constexpr size_t kRCode = 1;
constexpr size_t kRLength = 4;
constexpr size_t kRRings = 8;
constexpr size_t kRPoints = kGsbRecordPointsAt;
constexpr size_t kRSegments = 16;
constexpr size_t kRRingOffset = 20;
constexpr size_t kRCoordinateOffset = 24;
constexpr size_t kRGridEast = 28;
constexpr size_t kRGridWest = 30;
constexpr size_t kRGridSouth = 32;
constexpr size_t kRGridNorth = 34;
constexpr size_t kRPenWidth = 36;
constexpr size_t kRPenPattern = 37;
constexpr size_t kRFlags = 38;
constexpr size_t kRLabelX = 40;
constexpr size_t kRLabelY = 44;
constexpr size_t kRRecordNumber = 48;
constexpr size_t kRBrushColour = 52;
constexpr size_t kRBrushBackground = 56;
constexpr size_t kRBrushPattern = 60;
constexpr size_t kRBounds = 64;

// Point record offsets.
constexpr size_t kPX = 8;
constexpr size_t kPY = 12;
constexpr size_t kPRecordNumber = 16;
constexpr size_t kPSymbolSize = 20;
constexpr size_t kPSymbolShape = 21;

// Texts given through *why; the ones further below are meant to complete a sentence the caller
// begins with the record offset or page number.
constexpr const char* kNotBoundaryFile = "Not a boundary file.";
constexpr const char* kHeaderShort = "Boundary file header cut short.";
constexpr const char* kIndexOutside = "Index offset outside the file.";
constexpr const char* kExtensionOutside = "Extension record outside the file.";
constexpr const char* kRecordShort = "Object record cut short.";
constexpr const char* kRecordKind = "Unknown object kind.";
constexpr const char* kNamesDamaged = "Names block damaged.";
constexpr const char* kRingsDamaged = "Ring table damaged.";
constexpr const char* kCoordinatesDamaged = "Coordinates outside the record.";
constexpr const char* kStreamDamaged = "Packed coordinates damaged.";
// Completions of "Object record at <offset> ..." and of "Spatial index page
// <number> ...", as the readers report them.
constexpr const char* kRingSum = "has ring counts that do not add up to its point count.";
constexpr const char* kPageShort = "is cut short.";
constexpr const char* kPageSize = "states another page size than 32768.";
constexpr const char* kPageTooMany = "holds more entries than fit it.";
constexpr const char* kPageKind = "is neither a leaf at level 0 nor a higher page above it.";
constexpr const char* kPageCheck = "does not match its check value.";


// Every failure goes through here, so why may be null when the caller wants only the yes or no.
bool Fail(const char** why, const char* text) {
  if (why) *why = text;
  return false;
}

void StoreBounds(uint8_t* p, const GsbBounds& b) {
  QStoreI32LE(p, b.xmin);
  QStoreI32LE(p + 4, b.ymin);
  QStoreI32LE(p + 8, b.xmax);
  QStoreI32LE(p + 12, b.ymax);
}
GsbBounds LoadBounds(const uint8_t* p) {
  return {QLoadI32LE(p), QLoadI32LE(p + 4), QLoadI32LE(p + 8), QLoadI32LE(p + 12)};
}

// Old files: grid numbers in units of 0.002 degree.
int32_t GridX(uint32_t g) { return (-30000 - int32_t(g & 0xFFFF)) * 2000; }
// Old files: a grid number becomes a coordinate in steps of 2000. For x the direction is reversed
// and shifted: GridX(0) = -60,000,000 and GridX(100) = -30,100 * 2000 = -60,200,000, so a larger
// number lies further west. For y, GridY(100) = 200,000.
int32_t GridY(uint32_t g) { return int32_t(g & 0xFFFF) * 2000; }

// A text field copied out terminated, cut at the field's last byte.
void CopyField(char* to, const uint8_t* from, size_t size) {
  // strnlen stops at size - 1, so the copy always ends in a NUL. A 32-byte field holding 40
  // characters and no NUL gives 31 characters, and the memset clears the rest of the destination.
  size_t n = strnlen(reinterpret_cast<const char*>(from), size - 1);
  std::memcpy(to, from, n);
  std::memset(to + n, 0, size - n);
}
// A text copied into a field of size bytes, zero-filled; at most size - 1
// characters so that the field ends in a NUL.
void StoreField(uint8_t* to, const char* from, size_t size) {
  // The field is cleared before the copy, so a short text leaves no stale bytes behind it.
  size_t n = strnlen(from, size - 1);
  std::memset(to, 0, size);
  std::memcpy(to, from, n);
}

// The two texts of a names block that starts at `at` of a record of length
// bytes; both NULs must lie inside the record. Returns the block's end.
bool DecodeNames(const uint8_t* bytes, size_t at, size_t length, std::string_view* name,
                 std::string_view* name2, size_t* end) {
  // The first NUL is searched only within [at, length), and the second only after it. The first +
  // 1 check leaves at least one byte to search. Example: at 24, length 32, bytes "AB\0C\0..." give
  // name "AB", name2 "C" and end 29. end falls just past the second NUL, not past the padding, so
  // a ring table may start anywhere from there on.
  if (at >= length) return false;
  const char* text = reinterpret_cast<const char*>(bytes);
  const void* nul = std::memchr(text + at, 0, length - at);
  if (!nul) return false;
  size_t first = size_t(static_cast<const char*>(nul) - text);
  if (first + 1 >= length) return false;
  nul = std::memchr(text + first + 1, 0, length - first - 1);
  if (!nul) return false;
  size_t second = size_t(static_cast<const char*>(nul) - text);
  *name = std::string_view(text + at, first - at);
  *name2 = std::string_view(text + first + 1, second - first - 1);
  *end = second + 1;
  return true;
}

}  // namespace

// ---- header -----------------------------------------------------------------

GsbBounds GsbHeader::AllBounds() const {
  // An old file's rectangle is taken one grid step beyond each stated number: west + 1 and east -
  // 1 move x outward because GridX runs backward, while south - 1 and north + 1 move y outward.
  if (IsCurrentLayout()) return bounds;
  return {GridX(uint32_t(gridWest) + 1), GridY(uint32_t(gridSouth) - 1),
          GridX(uint32_t(gridEast) - 1), GridY(uint32_t(gridNorth) + 1)};
}

void EncodeGsbHeader(const GsbHeader& h, uint8_t out[kGsbHeaderSize]) {
  // Clearing first leaves every byte no field covers at zero, such as 324..327 and everything past
  // 344.
  std::memset(out, 0, kGsbHeaderSize);
  std::memcpy(out, h.text, kGsbHeaderTextSize);
  QStoreU32LE(out + kHMagic, h.magic);
  QStoreU32LE(out + kHNameIndex32, h.nameIndexOffset32);
  QStoreU32LE(out + kHSpatialIndex32, h.spatialIndexOffset32);
  QStoreU32LE(out + kHMaxRecordLength, h.maxRecordLength);
  QStoreU32LE(out + kHMaxPoints, h.maxPoints);
  QStoreU16LE(out + kHGridEast, h.gridEast);
  QStoreU16LE(out + kHGridWest, h.gridWest);
  QStoreU16LE(out + kHGridSouth, h.gridSouth);
  QStoreU16LE(out + kHGridNorth, h.gridNorth);
  QStoreU16LE(out + kHCoordinateKind, h.coordinateKind);
  QStoreU16LE(out + kHFlags, h.flags);
  QStoreU32LE(out + kHMaxRings, h.maxRings);
  QStoreU32LE(out + kHPointCount, h.pointCount);
  QStoreU32LE(out + kHLineCount, h.lineCount);
  QStoreU32LE(out + kHRegionCount, h.regionCount);
  StoreBounds(out + kHBounds, h.bounds);
  QStoreU16LE(out + kHHasExtension, h.hasExtension);
  QStoreU16LE(out + kHOffsetWidth, h.offsetWidth);
  QStoreU64LE(out + kHNameIndex, h.nameIndexOffset);
  QStoreU64LE(out + kHSpatialRoot, h.spatialRoot);
}

bool DecodeGsbHeader(const uint8_t* b, size_t size, uint64_t fileSize, GsbHeader* out,
                     const char** why) {
  // size is what the caller read and fileSize is the whole file; both must hold the 536-byte
  // header.
  if (size < kGsbHeaderSize || fileSize < kGsbHeaderSize) return Fail(why, kHeaderShort);
  GsbHeader h;
  h.magic = QLoadU32LE(b + kHMagic);
  // The magic is checked before anything else, so a file of another kind fails with "Not a
  // boundary file" and not with a misleading offset error.
  if (h.magic != kGsbMagic && h.magic != kGsbMagicTax && h.magic != kGsbMagicOld)
    return Fail(why, kNotBoundaryFile);
  std::memcpy(h.text, b, kGsbHeaderTextSize);
  // The stored 256 bytes need not end in a NUL; forcing the last byte makes text usable as a C
  // string.
  h.text[kGsbHeaderTextSize - 1] = '\0';
  h.nameIndexOffset32 = QLoadU32LE(b + kHNameIndex32);
  h.spatialIndexOffset32 = QLoadU32LE(b + kHSpatialIndex32);
  h.maxRecordLength = QLoadU32LE(b + kHMaxRecordLength);
  h.maxPoints = QLoadU32LE(b + kHMaxPoints);
  h.gridEast = QLoadU16LE(b + kHGridEast);
  h.gridWest = QLoadU16LE(b + kHGridWest);
  h.gridSouth = QLoadU16LE(b + kHGridSouth);
  h.gridNorth = QLoadU16LE(b + kHGridNorth);
  h.coordinateKind = QLoadU16LE(b + kHCoordinateKind);
  h.flags = QLoadU16LE(b + kHFlags);
  h.maxRings = QLoadU32LE(b + kHMaxRings);
  h.pointCount = QLoadU32LE(b + kHPointCount);
  h.lineCount = QLoadU32LE(b + kHLineCount);
  h.regionCount = QLoadU32LE(b + kHRegionCount);
  h.bounds = LoadBounds(b + kHBounds);
  h.hasExtension = QLoadU16LE(b + kHHasExtension);
  h.offsetWidth = QLoadU16LE(b + kHOffsetWidth);
  h.nameIndexOffset = QLoadU64LE(b + kHNameIndex);
  h.spatialRoot = QLoadU64LE(b + kHSpatialRoot);

  if (h.hasExtension == 1 && fileSize < kGsbExtensionOffset + kGsbExtensionSize)
    return Fail(why, kExtensionOutside);
  // NameIndex and SpatialIndex pick the 32- or 64-bit fields by offsetWidth, so this one test
  // covers both widths.
  if (h.NameIndex() >= fileSize || h.SpatialIndex() >= fileSize) return Fail(why, kIndexOutside);
  // Only current files need a page-aligned spatial root with a whole page after it, because an old
  // file's field at 264 points to its point index. The subtraction cannot wrap, since the test
  // above already showed SpatialIndex() < fileSize. Example: fileSize 65536 with root 32768
  // passes; root 40000 fails.
  if (h.IsCurrentLayout() &&
      (h.SpatialIndex() % kGsbPageSize != 0 || fileSize - h.SpatialIndex() < kGsbPageSize))
    return Fail(why, kIndexOutside);
  *out = h;
  return true;
}

// ---- extension record ---------------------------------------------------------

void EncodeGsbExtension(const GsbExtension& x, uint8_t out[kGsbExtensionSize]) {
  // StoreField keeps at most size - 1 characters, so every text field in the file ends in a NUL.
  StoreField(out + kXName, x.name, kGsbExtensionNameSize);
  StoreField(out + kXText, x.text, kGsbExtensionTextSize);
  StoreField(out + kXCreated, x.created, kGsbExtensionCreatedSize);
  QStoreU16LE(out + kXTag, x.tag);
  QStoreU16LE(out + kXKind, x.kind);
}

// A short buffer fails with the same text as an extension that lies past the end of the file.
bool DecodeGsbExtension(const uint8_t* b, size_t size, GsbExtension* out, const char** why) {
  if (size < kGsbExtensionSize) return Fail(why, kExtensionOutside);
  CopyField(out->name, b + kXName, kGsbExtensionNameSize);
  CopyField(out->text, b + kXText, kGsbExtensionTextSize);
  CopyField(out->created, b + kXCreated, kGsbExtensionCreatedSize);
  out->tag = QLoadU16LE(b + kXTag);
  out->kind = QLoadU16LE(b + kXKind);
  return true;
}

// ---- names block ----------------------------------------------------------------

void EncodeGsbNamesBlock(std::string_view name, std::string_view name2, uint8_t* out) {
  size_t length = GsbNamesBlockLength(name.size(), name2.size());
  // The memset writes both NULs and the 1 to 4 padding bytes, leaving only the two texts to copy.
  // Example: "AB" and "C" fill 8 bytes.
  std::memset(out, 0, length);
  std::memcpy(out, name.data(), name.size());
  std::memcpy(out + name.size() + 1, name2.data(), name2.size());
}

// ---- object records ---------------------------------------------------------------

void EncodeGsbLineFixed(const GsbObjectRecord& r, uint8_t out[kGsbLineFixedSize]) {
  // kind is written as given here, whereas the point encoder below always writes kGsbPoint.
  std::memset(out, 0, kGsbLineFixedSize);
  out[kRKind] = r.kind;
  out[kRCode] = r.code;
  QStoreU32LE(out + kRLength, r.length);
  QStoreU32LE(out + kRRings, r.rings);
  QStoreU32LE(out + kRPoints, r.points);
  QStoreU32LE(out + kRSegments, r.segments);
  QStoreU32LE(out + kRRingOffset, r.ringOffset);
  QStoreU32LE(out + kRCoordinateOffset, r.coordinateOffset);
  QStoreU16LE(out + kRGridEast, r.gridEast);
  QStoreU16LE(out + kRGridWest, r.gridWest);
  QStoreU16LE(out + kRGridSouth, r.gridSouth);
  QStoreU16LE(out + kRGridNorth, r.gridNorth);
  out[kRPenWidth] = r.penWidth;
  out[kRPenPattern] = r.penPattern;
  QStoreU16LE(out + kRFlags, r.flags);
  QStoreI32LE(out + kRLabelX, r.labelX);
  QStoreI32LE(out + kRLabelY, r.labelY);
  QStoreU32LE(out + kRRecordNumber, r.recordNumber);
  QStoreU32LE(out + kRBrushColour, r.brushColour);
  QStoreU32LE(out + kRBrushBackground, r.brushBackground);
  out[kRBrushPattern] = r.brushPattern;
  StoreBounds(out + kRBounds, r.bounds);
}

void EncodeGsbPointFixed(const GsbObjectRecord& r, uint8_t out[kGsbPointFixedSize]) {
  std::memset(out, 0, kGsbPointFixedSize);
  out[kRKind] = kGsbPoint;
  out[kRCode] = r.code;
  QStoreU32LE(out + kRLength, r.length);
  QStoreI32LE(out + kPX, r.x);
  QStoreI32LE(out + kPY, r.y);
  QStoreU32LE(out + kPRecordNumber, r.recordNumber);
  out[kPSymbolSize] = r.symbolSize;
  out[kPSymbolShape] = r.symbolShape;
}

// Only the first 8 bytes are needed to tell the kind. A record of any other kind returns true at
// once, and x, y and recordNumber keep whatever values out already held.
bool DecodeGsbPointHead(const uint8_t* b, size_t size, GsbPointHead* out) {
  if (size < kGsbRecordPrefixSize) return false;
  out->kind = b[kRKind];
  if (out->kind != kGsbPoint) return true;
  // Both the bytes given and the record's own stated length must cover the 24-byte fixed part
  // before x, y and the record number are read.
  if (size < kGsbPointFixedSize || QLoadU32LE(b + kRLength) < kGsbPointFixedSize) return false;
  out->x = QLoadI32LE(b + kPX);
  out->y = QLoadI32LE(b + kPY);
  out->recordNumber = QLoadU32LE(b + kPRecordNumber);
  return true;
}

bool DecodeGsbPointRecord(const uint8_t* b, size_t size, GsbPointRecord* out, const char** why) {
  if (size < kGsbRecordPrefixSize) return Fail(why, kRecordShort);
  if (b[kRKind] != kGsbPoint) return Fail(why, kRecordKind);
  const size_t length = QLoadU32LE(b + kRLength);
  if (length > size || length < kGsbPointFixedSize) return Fail(why, kRecordShort);
  // name2 is decoded only so that DecodeNames can find the second NUL; a point whose block lacks
  // it fails just as in DecodeGsbObjectRecord.
  std::string_view name2;
  size_t end = 0;
  if (!DecodeNames(b, kGsbPointFixedSize, length, &out->name, &name2, &end))
    return Fail(why, kNamesDamaged);
  out->x = QLoadI32LE(b + kPX);
  out->y = QLoadI32LE(b + kPY);
  out->recordNumber = QLoadU32LE(b + kPRecordNumber);
  return true;
}

bool DecodeGsbObjectRecord(const uint8_t* b, size_t size, bool currentLayout, GsbObjectRecord* out,
                           const char** why) {
  if (size < kGsbRecordPrefixSize) return Fail(why, kRecordShort);
  GsbObjectRecord r;
  r.kind = b[kRKind];
  r.code = b[kRCode];
  r.length = QLoadU32LE(b + kRLength);
  // All later checks measure against the stated length, and this line is what keeps that length
  // within the bytes actually given.
  if (r.length > size) return Fail(why, kRecordShort);
  const size_t length = r.length;
  size_t namesEnd = 0;

  if (r.kind == kGsbPoint) {
    if (length < kGsbPointFixedSize) return Fail(why, kRecordShort);
    r.x = QLoadI32LE(b + kPX);
    r.y = QLoadI32LE(b + kPY);
    r.recordNumber = QLoadU32LE(b + kPRecordNumber);
    r.symbolSize = b[kPSymbolSize];
    r.symbolShape = b[kPSymbolShape];
    // A point's bounds are the degenerate rectangle of its position.
    r.bounds = {r.x, r.y, r.x, r.y};
    if (!DecodeNames(b, kGsbPointFixedSize, length, &r.name, &r.name2, &namesEnd))
      return Fail(why, kNamesDamaged);
    *out = r;
    return true;
  }
  if (r.kind != kGsbRegion && r.kind != kGsbLine) return Fail(why, kRecordKind);

  // Current layout: 80 bytes for both kinds. Old layout: 64 for a region and 52 for a line, so an
  // old line's names block starts at 52.
  const size_t fixed = currentLayout          ? kGsbLineFixedSize
                       : r.kind == kGsbRegion ? kGsbOldRegionFixedSize
                                              : kGsbOldLineFixedSize;
  if (length < fixed) return Fail(why, kRecordShort);
  r.rings = QLoadU32LE(b + kRRings);
  r.points = QLoadU32LE(b + kRPoints);
  r.segments = QLoadU32LE(b + kRSegments);
  r.ringOffset = QLoadU32LE(b + kRRingOffset);
  r.coordinateOffset = QLoadU32LE(b + kRCoordinateOffset);
  r.gridEast = QLoadU16LE(b + kRGridEast);
  r.gridWest = QLoadU16LE(b + kRGridWest);
  r.gridSouth = QLoadU16LE(b + kRGridSouth);
  r.gridNorth = QLoadU16LE(b + kRGridNorth);
  r.penWidth = b[kRPenWidth];
  r.penPattern = b[kRPenPattern];
  r.flags = QLoadU16LE(b + kRFlags);
  r.labelX = QLoadI32LE(b + kRLabelX);
  r.labelY = QLoadI32LE(b + kRLabelY);
  r.recordNumber = QLoadU32LE(b + kRRecordNumber);
  // Only fixed parts longer than 52 bytes (current records and old regions) reach the brush fields
  // at 52..60. An old line's names block begins there, so those fields keep their defaults of
  // zero.
  if (fixed > kGsbOldLineFixedSize) {
    r.brushColour = QLoadU32LE(b + kRBrushColour);
    r.brushBackground = QLoadU32LE(b + kRBrushBackground);
    r.brushPattern = b[kRBrushPattern];
  }
  // Old records have no bounds field, so their rectangle comes from the record's grid numbers,
  // without the widening used for the header.
  if (currentLayout)
    r.bounds = LoadBounds(b + kRBounds);
  else
    r.bounds = {GridX(r.gridWest), GridY(r.gridSouth), GridX(r.gridEast), GridY(r.gridNorth)};
  // Without the segments flag, a stray count in the file must not add to the space checks below or
  // to the decoding.
  if (!r.HasSegments()) r.segments = 0;

  if (!DecodeNames(b, fixed, length, &r.name, &r.name2, &namesEnd)) return Fail(why, kNamesDamaged);
  // 64-bit sums: every count below comes from the file.
  const uint64_t ringEnd = uint64_t(r.ringOffset) + 4 * uint64_t(r.rings);
  // The ring table must lie between the end of the names and the coordinates. Example: ringOffset
  // 88 and 2 rings give ringEnd 96, so 96 <= coordinateOffset <= length is required.
  if (r.ringOffset < namesEnd || ringEnd > r.coordinateOffset || r.coordinateOffset > length)
    return Fail(why, kRingsDamaged);
  // The coordinate block takes all bytes from coordinateOffset to the record's end; this cannot
  // underflow, since coordinateOffset <= length was just checked.
  const uint64_t rest = length - r.coordinateOffset;
  if (!r.Packed()) {
    uint64_t need = 8 * uint64_t(r.points) + kGsbSegmentSize * uint64_t(r.segments);
    if (need > rest) return Fail(why, kCoordinatesDamaged);
  } else {
    // The size table holds 2 or 9 u32 entries, and it must fit before any of it is read, so the
    // loads inside the loop stay within the record.
    const uint64_t table = 4 * uint64_t(r.StreamCount());
    if (table > rest) return Fail(why, kCoordinatesDamaged);
    uint64_t sum = table;
    // Example: stream sizes 100 and 120 need 8 + 220 = 228 bytes of rest. The checks cover only
    // the sizes; the content of each stream is checked only when DecodeGsbCoordinates reads it.
    for (size_t i = 0; i < r.StreamCount(); ++i) {
      uint32_t streamSize = QLoadU32LE(b + r.coordinateOffset + 4 * i);
      if (streamSize > kPackedStreamLengthLimit) return Fail(why, kStreamDamaged);
      sum += streamSize;
    }
    if (sum > rest) return Fail(why, kCoordinatesDamaged);
  }
  *out = r;
  return true;
}

uint32_t CutGsbSegmentRecords(uint8_t* b, uint32_t length) {
  // The length stored in the record must equal the length given, which ties the in-place rewrite
  // to exactly these bytes.
  if (length < kGsbLineFixedSize || QLoadU32LE(b + kRLength) != length) return 0;
  if (b[kRKind] != kGsbRegion && b[kRKind] != kGsbLine) return 0;
  const uint16_t flags = QLoadU16LE(b + kRFlags);
  // Only current-layout raw records that carry segment records are cut. Note that here the
  // record's own flags, not the header, must show the current-layout bit.
  if (!(flags & kGsbFlagCurrentLayout) || !(flags & kGsbFlagSegments) || (flags & kGsbFlagPacked))
    return 0;
  const uint64_t points = QLoadU32LE(b + kRPoints);
  const uint64_t segments = QLoadU32LE(b + kRSegments);
  const uint64_t coordinates = QLoadU32LE(b + kRCoordinateOffset);
  // The same space rule as DecodeGsbObjectRecord's raw case. A record with a zero segment count
  // has nothing to cut and returns 0.
  if (segments == 0 || coordinates < kGsbLineFixedSize || coordinates > length ||
      8 * points + kGsbSegmentSize * segments > length - coordinates)
    return 0;
  // Points end at coordinateOffset + 8 * points. This fits in 32 bits, because the check above
  // keeps it within length. Example: coordinates at 96 and 10 points give a cut at 176. The bytes
  // past the cut stay but are no longer counted.
  const uint32_t cut = uint32_t(coordinates + 8 * points);
  QStoreU32LE(b + kRLength, cut);
  QStoreU32LE(b + kRSegments, 0);
  QStoreU16LE(b + kRFlags, uint16_t(flags & ~kGsbFlagSegments));
  return cut;
}

// No bounds check: i < r.rings, with the table placed by DecodeGsbObjectRecord, keeps the read
// inside the record.
uint32_t GsbRingCount(const uint8_t* b, const GsbObjectRecord& r, uint32_t i) {
  return QLoadU32LE(b + r.ringOffset + 4 * size_t(i));
}

// A 64-bit sum keeps large counts from wrapping into a false match; 0xFFFFFFFF plus 1 would be 0
// in 32 bits.
uint64_t GsbRingCountSum(const uint8_t* b, const GsbObjectRecord& r) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < r.rings; ++i) sum += GsbRingCount(b, r, i);
  return sum;
}

bool DecodeGsbRingCounts(const uint8_t* b, const GsbObjectRecord& r, uint32_t* counts,
                         const char** why) {
  // The sum is checked before any count is written, so counts stays untouched on failure.
  if (GsbRingCountSum(b, r) != r.points) return Fail(why, kRingSum);
  for (uint32_t i = 0; i < r.rings; ++i) counts[i] = GsbRingCount(b, r, i);
  return true;
}

namespace {

// The count values of one stream, each handed to put(index, value).
template <class Put>
bool DecodeStream(const uint8_t* start, uint32_t size, uint32_t count, Put put) {
  // A stream with nothing to give succeeds even when its size is 0, but a size of 0 with values
  // expected fails.
  if (count == 0) return true;
  if (size == 0) return false;
  PackedIntReader reader;
  reader.Attach(start, size);
  // Every index is handed to put whatever the reader's state. After a failure, the caller's arrays
  // may hold partly decoded values.
  for (uint32_t i = 0; i < count; ++i) put(i, reader.Get(int32_t(i)));
  return !reader.Failed();
}

}  // namespace

// No bounds checks here: the space and size-table checks in DecodeGsbObjectRecord are what make
// these reads safe.
bool DecodeGsbCoordinates(const uint8_t* b, const GsbObjectRecord& r, RingPoint* points,
                          SegmentRecord* segments, const char** why) {
  const uint8_t* p = b + r.coordinateOffset;
  if (!r.Packed()) {
    // Raw layout: the points follow one another as x,y pairs, and the segment records start right
    // after the last point.
    for (uint32_t i = 0; i < r.points; ++i, p += 8) points[i] = {QLoadI32LE(p), QLoadI32LE(p + 4)};
    if (segments)
      for (uint32_t i = 0; i < r.segments; ++i, p += kGsbSegmentSize)
        segments[i] = DecodeSegmentRecord(p);
    return true;
  }
  const size_t streams = r.StreamCount();
  // Streams start right after the size table and follow one another in the table's order.
  const uint8_t* stream = p + 4 * streams;
  for (size_t s = 0; s < streams; ++s) {
    const uint32_t size = QLoadU32LE(p + 4 * s);
    bool ok = true;
    // Stream 0 fills every x, stream 1 every y, and stream s >= 2 fills segment field s - 2 across
    // all segment records. When segments is null, those streams are stepped over unread.
    if (s == 0)
      ok = DecodeStream(stream, size, r.points, [&](uint32_t i, int32_t v) { points[i].x = v; });
    else if (s == 1)
      ok = DecodeStream(stream, size, r.points, [&](uint32_t i, int32_t v) { points[i].y = v; });
    else if (segments)
      ok = DecodeStream(stream, size, r.segments,
                        [&](uint32_t i, int32_t v) { segments[i].field[s - 2] = v; });
    if (!ok) return Fail(why, kStreamDamaged);
    // The pointer moves on by the stated size even for a skipped stream, so later streams are
    // still found.
    stream += size;
  }
  return true;
}

// ---- spatial index pages --------------------------------------------------------------

void EncodeGsbPageEntry(const GsbPageEntry& e, uint8_t out[kGsbPageEntrySize]) {
  // The four bounds take bytes 0..15 and the u64 reference 16..23.
  StoreBounds(out, e.bounds);
  QStoreU64LE(out + 16, e.reference);
}

GsbPageEntry DecodeGsbEntry(const uint8_t* p) { return {LoadBounds(p), QLoadU64LE(p + 16)}; }

void EncodeGsbPage(const GsbPageHeader& h, const uint8_t* entries, uint8_t* page) {
  // Zeroing the whole page clears the unused entry space and the check-value slot before anything
  // else is written.
  std::memset(page, 0, kGsbPageSize);
  QStoreU16LE(page + kGsbPageCountAt, h.count);
  QStoreU16LE(page + kGsbPageFlagsAt, h.flags);
  QStoreU16LE(page + kGsbPageSizeAt, h.pageSize);
  QStoreU16LE(page + kGsbPageLevelAt, h.level);
  StoreBounds(page + kGsbPageBoundsAt, h.bounds);
  if (h.count) std::memcpy(page + kGsbPageHeaderSize, entries, size_t(h.count) * kGsbPageEntrySize);
  // The check value is set last, after every other byte of the page is written.
  QPageSetCheckValue(page, kGsbPageSize);
}

// Reads fields as they stand without checking them; DecodeGsbPageHeader is the checking path.
GsbPageHeader LoadGsbPageHeader(const uint8_t* page) {
  GsbPageHeader h;
  h.count = QLoadU16LE(page + kGsbPageCountAt);
  h.flags = QLoadU16LE(page + kGsbPageFlagsAt);
  h.pageSize = QLoadU16LE(page + kGsbPageSizeAt);
  h.level = QLoadU16LE(page + kGsbPageLevelAt);
  h.bounds = LoadBounds(page + kGsbPageBoundsAt);
  return h;
}

bool DecodeGsbPageHeader(const uint8_t* page, size_t size, GsbPageHeader* out, const char** why) {
  if (size < kGsbPageSize) return Fail(why, kPageShort);
  const GsbPageHeader h = LoadGsbPageHeader(page);
  // The root bit is stripped, so a root is judged as a leaf or a higher page: flags 5 count as a
  // leaf and flags 6 as a higher page.
  const uint16_t kind = h.flags & ~kGsbPageRoot;
  if (h.pageSize != kGsbPageSize) return Fail(why, kPageSize);
  if (h.count > kGsbPageEntriesMax) return Fail(why, kPageTooMany);
  // The kind and the level must agree. flags 2 at level 2 passes, but flags 1 at level 3 and flags
  // 2 at level 0 both fail.
  if ((kind != kGsbPageLeaf && kind != kGsbPageInner) || ((kind == kGsbPageLeaf) != (h.level == 0)))
    return Fail(why, kPageKind);
  // The check value is tested last, after the cheaper field tests.
  if (!QPageCheckValueValid(page, kGsbPageSize)) return Fail(why, kPageCheck);
  *out = h;
  return true;
}

void FillGsbExtraInfo(const GsbExtension& e, pipObjectFileExtraInfoStruct* out) {
  // Each copy is bounded by the size of its destination field in pipObjectFileExtraInfoStruct.
  StrCopySized(out->name, e.name, sizeof out->name);
  StrCopySized(out->text, e.text, sizeof out->text);
  StrCopySized(out->created, e.created, sizeof out->created);
  out->tag = e.tag;
  out->kind = e.kind;
}
