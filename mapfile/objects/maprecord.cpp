// Object records of the map-object file: the helpers their decoding
// (mapdecode) and encoding (mapencode) share, and the head of an object
// block. The record layouts are given in maprecord_internal.h.
#include "mapfile/objects/maprecord.h"

#include <algorithm>
#include <cstring>

#include "mapfile/objects/maprecord_internal.h"
#include "mapfile/objects/mapstyles.h"

namespace layerio {
namespace maprecord {

namespace {

// Region-like codes come in triples; base rounds a code down to the first of its triple. For
// example, code 15 gives 15 - 14 % 3 = 13, and code 39 gives 39 - 2 = 37.
int IsRegionLike(int code) {
  const int base = code - (code - 1) % 3;
  return base == 13 || base == 19 || base == 22 || base == 25 || base == 28 || base == 46 ||
         base == 61;
}

}  // namespace

// True for region-like codes and for the other triples whose records end in a style tail, tested
// on the same triple base; TailLayout is meaningful only for these.
int HasTail(int code) {
  const int base = code - (code - 1) % 3;
  return IsRegionLike(code) || base == 7 || base == 10 || base == 16 || base == 31 || base == 34 ||
         base == 37 || base == 49 || base == 64;
}

// Offsets follow the record layouts in maprecord_internal.h; for example, compressed region 13
// keeps base x at 19 and base y at 23. Any unlisted code gives 0.
int RecordBaseOffset(int code) {
  switch (code) {
    case 7:
      return 17;
    case 13:
    case 37:
    case 46:
    case 49:
      return 19;
    case 61:
    case 64:
      return 54;
    case 52:
      return 34;
    case 67:
      return 67;
    case 55:
      return 45;
    case 70:
      return 50;
    default:
      return 0;
  }
}

// Compressed points are two i16 deltas (4 bytes); every other form stores two i32 values (8
// bytes).
int PointSize(int code) { return MapCodeForm(code) == kMapFormCompressed ? 4 : 8; }

// Codes 7-9 hold one section and have no section headers in the stream.
int IsSingleSection(int code) { return code >= 7 && code <= 9; }

namespace {

// SymbolBlockPack zeroes all 15 bytes, so the bytes a symbol kind does not use stay 0.
constexpr int kSymbolBlockSize = 15;

// Stream bytes of one section header under a code.
uint32_t HeaderStreamSize(int code) {
  // Each header holds two counts, two bounding points and a u32 offset, and the count widths grow
  // with the generation: u16+u16, then u32+u16, then u32+u32. For example, 4-byte points under
  // generation 1 give 2 + 2 + 8 + 4 = 16 bytes.
  const uint32_t pts = 2 * PointSize(code);
  switch (MapCodeGeneration(code)) {
    case 1:
      return 2 + 2 + pts + 4;
    case 2:
      return 4 + 2 + pts + 4;
    default:
      return 4 + 4 + pts + 4;
  }
}

}  // namespace

// This is the size a data word records. For example, with 4-byte points and 16-byte headers, 2
// sections and 20 points give 4*20 + 16*2 = 112.
uint64_t PolyStreamBytes(int code, uint64_t sections, uint64_t points) {
  uint64_t n = uint64_t(PointSize(code)) * points;
  if (!IsSingleSection(code)) n += uint64_t(HeaderStreamSize(code)) * sections;
  return n;
}

bool PointsFromDataWord(int code, uint32_t sections, uint32_t dataWord, uint32_t* points) {
  // The mask drops bit 31 (smooth) and bit 30 before sizing.
  uint64_t size = dataWord & kMapDataSizeMask;
  if (sections > kMapMaxSections) return false;
  uint64_t headers = IsSingleSection(code) ? 0 : uint64_t(HeaderStreamSize(code)) * sections;
  // A size smaller than the headers alone, or a remainder that is not whole points, means the word
  // and the section count disagree. For example, 112 bytes less 2 headers of 16 leaves 80, which
  // is 20 points of 4 bytes.
  if (size < headers) return false;
  size -= headers;
  if (size % PointSize(code) != 0) return false;
  uint64_t n = size / PointSize(code);
  if (n > kMapMaxPoints) return false;
  *points = static_cast<uint32_t>(n);
  return true;
}

namespace {

// Sizes outside 0..255 are pinned to the ends instead of wrapping in the one-byte field.
uint8_t ClampU8(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void FontSymbolRecPack(const SymbolStyle& s, uint8_t* p) {
  // Zeroing all 8 bytes leaves the three trailing bytes zero.
  std::memset(p, 0, 8);
  QStoreU16LE(p, SymbolFontStyleGet(&s));
  p[2] = static_cast<uint8_t>(s.colour >> 16);
  p[3] = static_cast<uint8_t>(s.colour >> 8);
  p[4] = static_cast<uint8_t>(s.colour);
}

void FontSymbolRecUnpack(const uint8_t* p, SymbolStyle* s) {
  SymbolFontStyleSet(s, QLoadU16LE(p));
  s->colour = (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) | p[4];
}

}  // namespace

// Writes 12 bytes: the shape at 0, the clamped size at 1, the 8-byte record at 2 and the i16 angle
// at 10.
void FontSymbolPack(const SymbolStyle& s, uint8_t* p) {
  p[0] = static_cast<uint8_t>(s.shape);
  p[1] = ClampU8(s.size);
  FontSymbolRecPack(s, p + 2);
  QStoreI16LE(p + 10, s.angle);
}

void FontSymbolUnpack(const uint8_t* p, SymbolStyle* s) {
  // Clears the whole font before the record's style is set into it.
  std::memset(&s->font, 0, sizeof s->font);
  s->shape = p[0];
  s->size = p[1];
  FontSymbolRecUnpack(p + 2, s);
  s->angle = QLoadI16LE(p + 10);
}

void SymbolBlockPack(const SymbolStyle& s, uint8_t* p) {
  std::memset(p, 0, kSymbolBlockSize);
  p[0] = s.kind;
  if (s.kind == kSymbolFont) {
    FontSymbolPack(s, p + 1);
  } else if (s.kind == kSymbolCustom) {
    // A custom symbol keeps only its style, in the block's last byte.
    p[14] = static_cast<uint8_t>(SymbolCustomStyleGet(&s));
  }
}

void SymbolBlockUnpack(const uint8_t* p, SymbolStyle* s) {
  *s = StyleDefaults()->symbol;
  // A kind byte above custom reads as simple, so a damaged byte never selects the font or custom
  // branch.
  s->kind = p[0] <= kSymbolCustom ? p[0] : uint8_t{kSymbolSimple};
  if (s->kind == kSymbolFont) {
    FontSymbolUnpack(p + 1, s);
  } else if (s->kind == kSymbolCustom) {
    std::memset(&s->custom, 0, sizeof s->custom);
    // Only the low three bits of the style byte are taken.
    SymbolCustomStyleSet(s, p[14] & 7);
  }
}

// Any which other than 0 selects the second set (flagB).
bool ValueSetOn(const GeomObject* o, int which) { return which == 0 ? o->flagA : o->flagB; }

PolyFields PolyLayout(int code) {
  // The default is an i16 section count at 13, no value flags and the centroid at 15. Codes 7-9
  // have no count and the centroid at 13; generation 3 has u32 sections at 13, flags at 17 and the
  // centroid at 50.
  PolyFields f{13, 0, 0, 15};
  if (code >= 7 && code <= 9) return PolyFields{0, 0, 0, 13};
  if (MapCodeGeneration(code) == 3) return PolyFields{13, 1, 17, 50};
  return f;
}

CollectionFields CollectionLayout(int code) {
  // Codes other than 55-57, 70 and 71 get the layout of 72, so only collection codes should be
  // passed.
  switch (code) {
    case 55:
      return {0, 25, 40, 42, 43, 44, 53};
    case 56:
      return {0, 25, 40, 42, 43, 44, 45};
    case 57:
      return {0, 25, 40, 80, 86, 92, 100};
    case 70:
      return {1, 30, 45, 47, 48, 49, 58};
    case 71:
      return {1, 30, 45, 47, 48, 49, 50};
    default:
      return {1, 30, 45, 85, 91, 97, 105};  // 72
  }
}

MultipointFields MultipointLayout(int code) {
  // Codes other than 52-54, 67 and 68 get the layout of 69.
  switch (code) {
    case 52:
      return {0, 13, 28, 30, 42};
    case 53:
      return {0, 13, 28, 30, 38};
    case 54:
      return {0, 13, 28, 68, 76};
    case 67:
      return {13, 46, 61, 63, 75};
    case 68:
      return {13, 46, 61, 63, 71};
    default:
      return {13, 46, 61, 101, 109};  // 69
  }
}

TailFields TailLayout(int code) {
  // Compressed: 8 bounds bytes from L-10 (L-9 if not region-like), pen at L-2 (L-1), brush at L-1.
  // Long: 16 bounds bytes, same index bytes. Inline region-like: bounds at L-30, 6-byte pen at
  // L-14, 8-byte brush at L-8.
  const int L = MapCodeLength(code);
  const int region = IsRegionLike(code);
  switch (MapCodeForm(code)) {
    case kMapFormCompressed: {
      const int at = L - (region ? 10 : 9);
      return {at, at + 8, region ? at + 9 : 0};
    }
    case kMapFormLong: {
      const int at = L - (region ? 18 : 17);
      return {at, at + 16, region ? at + 17 : 0};
    }
    default: {
      const int at = L - (region ? 30 : 22);
      return {at, at + 16, region ? at + 22 : 0};
    }
  }
}

}  // namespace maprecord

// MapObjectBlockHeadWrite stores the same fields at the same offsets, so a read followed by a
// write round-trips the head.
void MapObjectBlockHeadRead(const uint8_t* block, MapObjectBlockHead* head) {
  head->kind = QLoadU16LE(block);
  head->used = QLoadU16LE(block + 2);
  head->base = IPoint{QLoadI32LE(block + 4), QLoadI32LE(block + 8)};
  head->firstCoord = QLoadU32LE(block + 12);
  head->currentCoord = QLoadU32LE(block + 16);
}

void MapObjectBlockHeadWrite(uint8_t* block, const MapObjectBlockHead* head) {
  QStoreU16LE(block, head->kind);
  QStoreU16LE(block + 2, head->used);
  QStoreI32LE(block + 4, head->base.x);
  QStoreI32LE(block + 8, head->base.y);
  QStoreU32LE(block + 12, head->firstCoord);
  QStoreU32LE(block + 16, head->currentCoord);
}

void MapObjectBlockInit(MapFile* map, MapBlockSlot* slot, const IPoint* base) {
  MapBlockInit(map, slot, kMapBlockObject);
  // With 0 bytes in use and both coordinate-block fields at 0, the block has no records and no
  // chain yet.
  MapObjectBlockHead head{kMapBlockObject, 0, *base, 0, 0};
  MapObjectBlockHeadWrite(slot->bytes, &head);
}

}  // namespace layerio
