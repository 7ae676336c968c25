// Object records of the map-object file: what their decoding (mapdecode)
// and encoding (mapencode) share, with the record layouts both follow.
// Internal to the map objects.
//
// Record layouts (offsets from the record's start; pt4 a point as two i16
// deltas, pt8 two i32; "idx" a one-byte style index; L the record length):
//
//   point 1 / 2 / 3       5 pt4|pt8 position; 9|13 symbol idx | 13 symbol (8)
//   line 4 / 5 / 6        5 start, 9|13 end; 13|21 pen idx | 21 pen (6)
//   polyline 7 / 8, 9     5 u32 data start, 9 data word, 13 centroid,
//                         7: 17 i32 base x, 21 base y; then the tail
//   arc 10 / 11, 12       5 i16 start angle, 7 end angle, 9 ellipse rect; tail
//   region-like 13, 37, 46, 49 / long, inline:
//                         5 start, 9 data word, 13 i16 sections, 15 centroid,
//                         compressed: 19 base x, 23 base y; then the tail
//   61, 64 / long, inline 5 start, 9 data word, 13 u32 sections, 17 u8 value
//                         flags, 18 range 1 (2 x f64), 34 range 2, 50 centroid,
//                         compressed: 54 base x, 58 base y; then the tail
//   text 16 / 17 / 18     5 start, 9 text word, 13 u16 angle, 15 font (8),
//                         23 label-line end, 27 u16 | 31 i32 height,
//                         29 | 35 name idx | 35 name (32); then the tail
//   rect, ellipse         the tail only
//   rounded rect 22/23,24 5 u16 | i32 corner width, 7 | 9 corner height; tail
//   frame 28-30           5 u32 fill flag (bit 0), 9 title (60); tail
//   kind 11 (31-33)       5 start, 9 u8 flag, 10 u8 items, 11 u32, 15 u32; tail
//   kind 12 (34-36)       5 start, 9 u32, 13 u8 flag, 14 u8 items, 15 u32,
//                         19 u32; tail
//   font point 40/41/42   5 u8 character, 6 u8 size, 7 font-symbol record (8),
//                         15 u16 angle, 17 position, 21|25 name idx|25 name
//   custom point 43/44/45 6 u8 style, 7 position, 11|15 symbol idx, 12|16 name
//                         idx | 15 symbol (8), 23 name (32)
//   point 58 / 59 / 60    5 u8 value flags, 6 two f64 values, 22 symbol block,
//                         37 symbol idx, 38 name idx, 39 position |
//                         60: 37 symbol (8), 45 name (32), 77 position
//   multipoint 52/53/54   5 start, 9 u32 points, 13 symbol block, 28 symbol
//                         idx, 29 name idx, 30 centroid, 52: 34 base, 42 bounds;
//                         53: 38 bounds; 54: 28 symbol, 36 name, 68 centroid,
//                         76 bounds
//   multipoint 67/68/69   as 52 with 13 value flags, 14 and 30 ranges, 46
//                         symbol block, 61 symbol idx, 62 name idx, 63
//                         centroid, 67: 67 base, 75 bounds; 68: 71 bounds;
//                         69: 61 symbol, 69 name, 101 centroid, 109 bounds
//   collection 55/56/57   5 start, 9 u32 multipoint points, 13 region data
//                         word, 17 polyline data word, 21 i16 region sections,
//                         23 i16 polyline sections, 25 symbol block, 40 symbol
//                         idx, 41 name idx, 42 region pen, 43 polyline pen,
//                         44 region brush, 55: 45 base, 53 bounds; 56: 45
//                         bounds; 57: 40 symbol, 48 name, 80 and 86 pens, 92
//                         brush, 100 bounds
//   collection 70/71/72   as 55 with u32 sections at 21 and 25, 29 u8 zero,
//                         30 symbol block, 45, 46, 47, 48, 49 the indexes, 70:
//                         50 base, 58 bounds; 71: 50 bounds; 72: 45 symbol,
//                         53 name, 85 and 91 pens, 97 brush, 105 bounds
//
// Tails, from L back: compressed bounds (8 deltas) then pen idx (and brush
// idx for region-like codes); long bounds (4 x i32) then the indexes; inline
// bounds then the pen (6) and the brush (8).
//
// Symbol block (15 bytes): u8 kind (0 simple, 1 font, 2 custom); a font
// symbol's character at 1, size at 2, font-symbol record at 3, u16 angle at
// 11; a custom symbol's style at 14. The font-symbol record (8 bytes) holds
// the u16 stored font style, the colour as red, green, blue and three zeros.
//
// Variable data, a stream of values none of which is split across blocks
// (texts are runs of one-byte values and fill each block):
//   polyline, region: section headers {count, second count, bounds as two
//     points, u32 offset} (none for codes 7-9), the points of all sections,
//     then value arrays 1 and 2 (f64 a point) for 61-66 with their flags
//   text: its bytes; kind 11: items of six u16; kind 12: items of u32, 8
//     bytes, u16
//   multipoint: the points, then the value arrays (67-69)
//   collection: region part and polyline part, each ([70-72] u32 zero)
//     centroid, bounds as two points, section headers and points with the
//     part code; then the multipoint part's centroid, bounds and points.
//     Parts carry no value arrays.
#pragma once

#include <cstdint>

#include "mapfile/objects/maprecord.h"
#include "mapfile/objects/mapstyles.h"

namespace layerio::maprecord {

inline constexpr int kMaxRecord = 128;

// ----- small helpers ---------------------------------------------------------
int HasTail(int code);

// The offset of the record's own base point, 0 for codes without.
int RecordBaseOffset(int code);

int PointSize(int code);

int IsSingleSection(int code);

// The stream bytes of sections and points (the data word's size).
uint64_t PolyStreamBytes(int code, uint64_t sections, uint64_t points);

// The points a data word stands for given the section count; false when
// they do not divide or pass the limits.
bool PointsFromDataWord(int code, uint32_t sections, uint32_t dataWord, uint32_t* points);

// ----- style indexes ------------------------------------------------------------

struct StyleIo {
  MapFile* map;
  int form;
  int countUse;  // encoding
  int release;   // decoding
  int ok = 1;    // 0 once a style could not be stored or released

  void PutPen(uint8_t* p, const PenStyle& pen) {
    if (form == kMapFormInline) {
      PenRecPack(&pen, p);
      return;
    }
    if (!MapPenIndex(map, &pen, p, countUse)) ok = 0;
  }
  void PutBrush(uint8_t* p, const BrushStyle& brush) {
    if (form == kMapFormInline) {
      BrushRecPack(&brush, p);
      return;
    }
    if (!MapBrushIndex(map, &brush, p, countUse)) ok = 0;
  }
  void PutSymbol(uint8_t* p, const SymbolStyle& symbol) {
    if (form == kMapFormInline) {
      SymbolRecPack(&symbol, p);
      return;
    }
    if (!MapSymbolIndex(map, &symbol, p, countUse)) ok = 0;
  }
  void PutName(uint8_t* p, const char* name, int custom) {
    if (form == kMapFormInline) {
      std::memset(p, 0, kStyleNameSize);
      std::memcpy(p, name, strnlen(name, kStyleNameSize - 1));
      return;
    }
    const int r =
        custom ? MapCustomNameIndex(map, name, p, countUse) : MapNameIndex(map, name, p, countUse);
    if (!r) ok = 0;
  }
  void GetPen(const uint8_t* p, PenStyle* pen) {
    if (form == kMapFormInline) {
      PenRecUnpack(p, pen);
      return;
    }
    if (!MapPenLookup(map, *p, pen, release)) ok = 0;
  }
  void GetBrush(const uint8_t* p, BrushStyle* brush) {
    if (form == kMapFormInline) {
      BrushRecUnpack(p, brush);
      return;
    }
    if (!MapBrushLookup(map, *p, brush, release)) ok = 0;
  }
  void GetSymbol(const uint8_t* p, SymbolStyle* symbol) {
    if (form == kMapFormInline) {
      SymbolRecUnpack(p, symbol);
      return;
    }
    if (!MapSymbolLookup(map, *p, symbol, release)) ok = 0;
  }
  void GetName(const uint8_t* p, char* name, int custom) {
    if (form == kMapFormInline) {
      std::memcpy(name, p, kStyleNameSize);
      name[kStyleNameSize - 1] = 0;
      return;
    }
    const int r = custom ? MapCustomNameLookup(map, *p, name, release)
                         : MapNameLookup(map, *p, name, release);
    if (!r) ok = 0;
  }
  // The two index bytes after a symbol block (the inline form: the symbol
  // record and the 32-byte name).
  void PutSymbolRefs(uint8_t* p, const SymbolStyle& s) {
    const int inl = form == kMapFormInline;
    uint8_t* name = p + (inl ? kSymbolRecSize : 1);
    if (s.kind == kSymbolFont) {
      PutName(name, s.font.name, 0);
    } else {
      PutSymbol(p, s);
      if (s.kind == kSymbolCustom) PutName(name, s.custom.file, 1);
    }
  }
  void GetSymbolRefs(const uint8_t* p, SymbolStyle* s) {
    const int inl = form == kMapFormInline;
    const uint8_t* name = p + (inl ? kSymbolRecSize : 1);
    if (s->kind == kSymbolFont) {
      GetName(name, s->font.name, 0);
    } else {
      GetSymbol(p, s);
      if (s->kind == kSymbolCustom) {
        GetName(name, s->custom.file, 1);
        s->shape = 0;
      }
    }
  }
};

// A font symbol's character, size, font-symbol record and angle (11 bytes),
// as the symbol block and the font point hold them.
void FontSymbolPack(const SymbolStyle& s, uint8_t* p);

void FontSymbolUnpack(const uint8_t* p, SymbolStyle* s);

void SymbolBlockPack(const SymbolStyle& s, uint8_t* p);

// Fills kind and the block's fields into a symbol that starts as the default.
void SymbolBlockUnpack(const uint8_t* p, SymbolStyle* s);

// An object's values come in two sets, values1 (there when flagA is on) and
// values2 (flagB), stored in that order, each one 8-byte value per point.
bool ValueSetOn(const GeomObject* o, int which);

// ----- record fields shared by decode, checks and encode ------------------------

struct PolyFields {
  int sectionsAt;  // 0 for codes 7-9
  int sections32;  // u32 section count
  int flagsAt;     // value flags, 0 for none
  int centroidAt;
};

PolyFields PolyLayout(int code);

struct CollectionFields {
  int sections32;
  int symbolBlockAt;
  int refsAt;  // symbol index (or inline symbol)
  int regionPenAt, linePenAt, brushAt;
  int boundsAt;
};

CollectionFields CollectionLayout(int code);

struct MultipointFields {
  int flagsAt;  // 0 for none
  int symbolBlockAt;
  int refsAt;
  int centroidAt;
  int boundsAt;
};

MultipointFields MultipointLayout(int code);

// Where the tail of a code with one lies (see HasTail); brushAt 0 for codes
// that are not region-like.
struct TailFields {
  int boundsAt;
  int penAt;
  int brushAt;
};

TailFields TailLayout(int code);

}  // namespace layerio::maprecord
