// Style records: defaults, per-kind accessors, compact records, stored
// 16-bit styles, equality and clauses.
#include "mapfile/objects/styles.h"

#include "formats/endian.h"
#include "mapfile/foundation/strings.h"

namespace layerio {

namespace {

// Fields not set here stay zero from the value-initialisation `StyleBundle b{}`, including the pen
// colours and the symbol colour.
StyleBundle MakeDefaults() {
  StyleBundle b{};
  b.linePen.width = 1;
  b.linePen.pattern = 2;
  b.areaPen.width = 1;
  b.areaPen.pattern = 2;
  b.brush.pattern = 2;
  b.brush.foreground = 0xFFFFFF;
  b.brush.background = 0xFFFFFF;
  b.brush.transparent = 0;
  b.symbol.shape = 32;
  b.symbol.size = 9;
  b.symbol.kind = kSymbolSimple;
  return b;
}

// One shared bundle, built once at static initialisation; StyleDefaults hands out a pointer to it,
// so a change made through that pointer is seen by every later caller.
StyleBundle gDefaults = MakeDefaults();

constexpr uint32_t kColourMask = 0xFFFFFF;
// Widths below kPointWidthBase are pixel widths; a point width is stored as its excess over that
// base.
constexpr int kMaxPixelWidth = 7;
constexpr int kPointWidthBase = 10;
constexpr uint8_t kPenPointHigh = 8;  // byte 0: the high bits of a point width follow

constexpr uint32_t kSymbolFontStyleMask = 0x31;  // style-flag bits 0, 4, 5
constexpr uint16_t kSymbolFontFlagBit = 0x100;

// Each clause format ends in a space, so clauses written one after another stay apart.
constexpr char kPenFormat[] = "Pen (%u,%u,%lu) ";
constexpr char kBrushHead[] = "Brush (%u,%lu";
constexpr char kBrushBackground[] = ",%lu";
constexpr char kBrushTail[] = ") ";
constexpr char kSymbolSimpleFormat[] = "Symbol (%u,%lu,%u) ";
constexpr char kSymbolFontFormat[] = "Symbol (%u,%lu,%u,\"%s\",%u,%g) ";
constexpr char kSymbolCustomFormat[] = "Symbol (\"%s\",%lu,%u,%u) ";

// The colour is stored as three bytes, high byte first, and bits above 24 are dropped: 0x123456
// becomes 0x12, 0x34, 0x56.
void PutColour(uint32_t colour, uint8_t* p) {
  p[0] = uint8_t(colour >> 16);
  p[1] = uint8_t(colour >> 8);
  p[2] = uint8_t(colour);
}

uint32_t GetColour(const uint8_t* p) {
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}


// Printed with "%u" as a 16-bit field promoted to int: a negative value
// shows as its 32-bit unsigned form.
unsigned U(int v) { return static_cast<unsigned>(v); }
// Masked to 24 bits and widened to unsigned long to match the "%lu" conversions of the formats.
unsigned long Colour(uint32_t colour) { return colour & kColourMask; }

// A name field with each quote doubled, ready to go between quotes. The field
// is read to its terminator or its 31st character, whichever comes first.
struct QuotedName {
  // At most kStyleNameSize - 1 characters are copied, each doubled at most, so the text plus its
  // terminator fits in twice the name size.
  char text[2 * kStyleNameSize];
  explicit QuotedName(const char* name) {
    size_t n = 0;
    for (int i = 0; i < kStyleNameSize - 1 && name[i]; ++i) {
      if (name[i] == '"') text[n++] = '"';
      text[n++] = name[i];
    }
    text[n] = 0;
  }
};

// A clause's length, or 0 with the buffer emptied when it did not fit: a
// clause is dropped whole rather than left cut.
size_t Whole(BoundedText& w) {
  if (w.fits()) return w.length();
  w.Clear();
  return 0;
}

}  // namespace

StyleBundle* StyleDefaults() { return &gDefaults; }

// Widths under 10, negatives included, are pixel widths; PenRecPack clamps a negative one to 0.
int PenWidthIsPixels(int32_t width) { return width < 10 ? 1 : 0; }

// ----- compact records ---------------------------------------------------

void PenRecPack(const PenStyle* pen, uint8_t* rec) {
  int width = pen->width;
  if (PenWidthIsPixels(width)) {
    // Bit 3 of byte 0 marks a point width: pixel widths 8 and 9 would read
    // back as 10 and 266, so they are held to the widest pixel width.
    rec[0] = uint8_t(width < 0 ? 0 : width > kMaxPixelWidth ? kMaxPixelWidth : width);
    rec[2] = 0;
  } else {
    // A point width keeps 11 bits of its excess: the low 8 go in byte 2 and the next 3 in bits 0-2
    // of byte 0, beside bit 3. For width 300 the excess 290 is 0x122, so byte 0 is 9 and byte 2 is
    // 0x22; reading back gives 34 + 10 + 256 = 300.
    uint32_t points = uint32_t(width - kPointWidthBase);
    uint8_t high = uint8_t((points >> 8) & 7);
    rec[0] = high ? uint8_t(kPenPointHigh | high) : 1;
    rec[2] = uint8_t(points);
  }
  rec[1] = uint8_t(pen->pattern);
  PutColour(pen->colour, rec + 3);
}

// Pixel width 5 packs as byte 0 = 5 and byte 2 = 0, so it reads back as a pixel width; width 266
// packs as byte 0 = 9 and byte 2 = 0, and bit 3 marks it as a point width.
int PenRecIsPixelWidth(const uint8_t* rec) {
  return rec[2] == 0 && !(rec[0] & kPenPointHigh) ? 1 : 0;
}

int PenRecPixelWidth(const uint8_t* rec) { return rec[0] & 7; }

int PenRecPointWidth(const uint8_t* rec) {
  int width = rec[2] + kPointWidthBase;
  if (rec[0] & kPenPointHigh) width += 256 * (rec[0] & 7);
  return width;
}

void PenRecUnpack(const uint8_t* rec, PenStyle* pen) {
  // The record has no place for kept, so kept comes back as 0.
  pen->width = int16_t(PenRecIsPixelWidth(rec) ? PenRecPixelWidth(rec) : PenRecPointWidth(rec));
  pen->pattern = rec[1];
  pen->kept = 0;
  pen->colour = GetColour(rec + 3);
}

// Eight bytes: the pattern, the transparency flag, then the foreground at 2-4 and the background
// at 5-7.
void BrushRecPack(const BrushStyle* brush, uint8_t* rec) {
  rec[0] = uint8_t(brush->pattern);
  rec[1] = brush->transparent;
  PutColour(brush->foreground, rec + 2);
  PutColour(brush->background, rec + 5);
}

void BrushRecUnpack(const uint8_t* rec, BrushStyle* brush) {
  brush->pattern = rec[0];
  brush->transparent = rec[1];
  brush->foreground = GetColour(rec + 2);
  brush->background = GetColour(rec + 5);
}

// Shape and size are little-endian 16-bit values; SymbolRecUnpack reads them back as signed and
// leaves the kind and the other fields unchanged.
void SymbolRecPack(const SymbolStyle* symbol, uint8_t* rec) {
  QStoreU16LE(rec, uint16_t(symbol->shape));
  QStoreU16LE(rec + 2, uint16_t(symbol->size));
  rec[4] = 0;
  PutColour(symbol->colour, rec + 5);
}

void SymbolRecUnpack(const uint8_t* rec, SymbolStyle* symbol) {
  symbol->shape = QLoadI16LE(rec);
  symbol->size = QLoadI16LE(rec + 2);
  symbol->colour = GetColour(rec + 5);
}

void FontRecPack(const FontStyle* font, uint8_t* rec) {
  rec[0] = font->style;
  // The four flags take bits 0-3 of byte 1. The record holds no size, so FontRecUnpack sets size
  // and kept to zero.
  rec[1] = uint8_t((font->backgroundFlag ? 1 : 0) | (font->flagA ? 2 : 0) | (font->flagB ? 4 : 0) |
                   (font->flagC ? 8 : 0));
  PutColour(font->foreground, rec + 2);
  PutColour(font->background, rec + 5);
}

void FontRecUnpack(const uint8_t* rec, FontStyle* font) {
  font->style = rec[0];
  font->backgroundFlag = rec[1] & 1;
  font->flagA = (rec[1] >> 1) & 1;
  font->flagB = (rec[1] >> 2) & 1;
  font->flagC = (rec[1] >> 3) & 1;
  font->foreground = GetColour(rec + 2);
  font->background = GetColour(rec + 5);
  font->size = 0;
  font->kept = 0.0;
}

// ----- stored 16-bit styles and names --------------------------------------

uint16_t SymbolFontStyleGet(const SymbolStyle* symbol) {
  // Style bits 0, 4 and 5 pass through, and the flag goes to bit 8: style flags 0x13 with the flag
  // set give 0x111.
  return uint16_t((symbol->font.styleFlags & kSymbolFontStyleMask) |
                  (symbol->font.flag ? kSymbolFontFlagBit : 0));
}

void SymbolFontStyleSet(SymbolStyle* symbol, uint16_t style) {
  symbol->font.styleFlags = style & kSymbolFontStyleMask;
  symbol->font.flag = (style & kSymbolFontFlagBit) ? 1 : 0;
}

int SymbolCustomStyleGet(const SymbolStyle* symbol) {
  // Flag bits 0-1 become style bits 0-1, and flag bit 3 becomes style bit 2: flags 0xB give 7.
  // SymbolCustomStyleSet does the reverse and changes only flag bits 0, 1 and 3.
  uint32_t f = symbol->custom.flags;
  return int((f & 3) | ((f >> 1) & 4));
}

void SymbolCustomStyleSet(SymbolStyle* symbol, int style) {
  uint32_t s = uint32_t(style);
  symbol->custom.flags = (symbol->custom.flags & ~0xBu) | (s & 3) | ((s & 4) << 1);
}

void SymbolCustomNameSet(SymbolStyle* symbol, const char* name) {
  FontNameCopy(name, symbol->custom.file);
  symbol->shape = 0;
}

// ----- equality -------------------------------------------------------------

int PenEqual(const PenStyle* a, const PenStyle* b) {
  // Pens of pattern 1 are equal whatever their other fields. Any other pattern also compares kept,
  // width and the low 24 bits of the colour.
  if (a->pattern != b->pattern) return 0;
  if (a->pattern == 1) return 1;
  return a->kept == b->kept && a->width == b->width && ((a->colour ^ b->colour) & kColourMask) == 0
             ? 1
             : 0;
}

// Pattern 1 matches on the pattern alone, and pattern 2 also on the foreground. Other patterns
// compare the foreground and transparency, and compare the background only when the brush is
// opaque.
int BrushEqual(const BrushStyle* a, const BrushStyle* b) {
  if (a->pattern != b->pattern) return 0;
  if (a->pattern == 1) return 1;
  bool sameForeground = ((a->foreground ^ b->foreground) & kColourMask) == 0;
  if (a->pattern == 2) return sameForeground ? 1 : 0;
  if (!sameForeground || a->transparent != b->transparent) return 0;
  if (a->transparent) return 1;
  return ((a->background ^ b->background) & kColourMask) == 0 ? 1 : 0;
}

// ----- clauses --------------------------------------------------------------

size_t StyleClausePen(PenStyle pen, char* out, size_t size) {
  BoundedText w(out, size);
  w.Add(kPenFormat, U(pen.width), pen.pattern, Colour(pen.colour));
  return Whole(w);
}

size_t StyleClauseBrush(BrushStyle brush, char* out, size_t size) {
  BoundedText w(out, size);
  w.Add(kBrushHead, brush.pattern, Colour(brush.foreground));
  // A transparent brush writes only the pattern and foreground, as "Brush (p,f) ".
  if (!brush.transparent) w.Add(kBrushBackground, Colour(brush.background));
  w.Add(kBrushTail);
  return Whole(w);
}

size_t StyleClauseSymbol(const SymbolStyle* symbol, char* out, size_t size) {
  BoundedText w(out, size);
  switch (symbol->kind) {
    case kSymbolSimple:
      w.Add(kSymbolSimpleFormat, U(symbol->shape), Colour(symbol->colour), U(symbol->size));
      break;
    case kSymbolFont:
      // The QuotedName temporaries last until the full expression ends, so their text stays valid
      // throughout Add; the angle is stored in tenths, so 450 prints as 45.
      w.Add(kSymbolFontFormat, U(symbol->shape), Colour(symbol->colour), U(symbol->size),
            QuotedName(symbol->font.name).text, unsigned(SymbolFontStyleGet(symbol)),
            symbol->angle / 10.0);
      break;
    case kSymbolCustom:
      w.Add(kSymbolCustomFormat, QuotedName(symbol->custom.file).text, Colour(symbol->colour),
            U(symbol->size), U(SymbolCustomStyleGet(symbol)));
      break;
    // For any other kind nothing is added and the length returned is 0.
    default:
      return 0;
  }
  return Whole(w);
}

}  // namespace layerio
