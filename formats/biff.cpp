// The workbook record decoder (biff.h).
#include "formats/biff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "formats/cfb.h"
#include "formats/endian.h"

namespace biff {

namespace {

// Record types.
enum : uint16_t {
  kRecDimensions2 = 0x0000,
  kRecBlank2 = 0x0001,
  kRecInteger2 = 0x0002,
  kRecNumber2 = 0x0003,
  kRecLabel2 = 0x0004,
  kRecBoolErr2 = 0x0005,
  kRecFormula = 0x0006,  // BIFF2 and BIFF5/8
  kRecString2 = 0x0007,
  kRecBof2 = 0x0009,
  kRecEof = 0x000A,
  kRecRefMode = 0x000F,
  kRecExternSheet = 0x0017,
  kRecName = 0x0018,
  kRecFormat2 = 0x001E,
  kRecDateMode = 0x0022,
  kRecPassword = 0x002F,
  kRecContinue = 0x003C,
  kRecCodePage = 0x0042,
  kRecXf2 = 0x0043,
  kRecBoundSheet = 0x0085,
  kRecWriteProtect = 0x0086,
  kRecMulRk = 0x00BD,
  kRecRString = 0x00D6,
  kRecXf5 = 0x00E0,
  kRecSst = 0x00FC,
  kRecLabelSst = 0x00FD,
  kRecSupBook = 0x01AE,
  kRecDimensions = 0x0200,
  kRecBlank = 0x0201,
  kRecNumber = 0x0203,
  kRecLabel = 0x0204,
  kRecBoolErr = 0x0205,
  kRecFormula3 = 0x0206,
  kRecString = 0x0207,
  kRecBof3 = 0x0209,
  kRecName3 = 0x0218,
  kRecArray = 0x0221,
  kRecTable = 0x0236,
  kRecXf3 = 0x0243,
  kRecRk = 0x027E,
  kRecFormula4 = 0x0406,
  kRecBof4 = 0x0409,
  kRecFormat = 0x041E,
  kRecXf4 = 0x0443,
  kRecShrFmla = 0x04BC,
  kRecBof = 0x0809,
};

constexpr uint32_t kSheetRows = 65536;  // a cell's row is 16 bits

// An RK number: bit 1 marks a 30-bit integer, otherwise the upper 30 bits
// are the high half of a double; bit 0 divides by 100.
double RkValue(uint32_t rk) {
  double d;
  if (rk & 2) {
    d = double(int32_t(rk) >> 2);
  } else {
    uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&d, &bits, sizeof d);
  }
  return (rk & 1) ? d / 100 : d;
}

// ----- records --------------------------------------------------------------

struct Record {
  uint16_t type = 0;
  uint16_t length = 0;
  size_t at = 0;  // offset of the data in the stream
};

// Records of a stream in memory; a header or data that runs past the end
// is damage.
class RecordCursor {
 public:
  RecordCursor(const std::vector<uint8_t>& s, size_t at) : s_(&s), at_(at) {}
  // 1 a record, 0 the end of the stream, -1 a damaged record.
  int Next(Record* r) {
    const std::vector<uint8_t>& s = *s_;
    // A sheet offset from the file may point anywhere.
    if (at_ >= s.size()) return at_ == s.size() ? 0 : -1;
    if (s.size() - at_ < 4) return -1;
    r->type = QLoadU16LE(&s[at_]);
    r->length = QLoadU16LE(&s[at_ + 2]);
    r->at = at_ + 4;
    if (s.size() - r->at < r->length) return -1;
    at_ = r->at + r->length;
    return 1;
  }
  size_t position() const { return at_; }

 private:
  const std::vector<uint8_t>* s_;
  size_t at_;
};

// ----- texts ------------------------------------------------------------------

Text CodePageText(const uint8_t* p, size_t n) {
  Text t;
  t.codePage = true;
  t.units.assign(p, p + n);
  return t;
}

// Reads a text of `count` characters whose bytes may continue in further
// pieces (the shared-string table and its continuation records): a piece
// boundary inside the characters starts with a new flags byte.
class PieceReader {
 public:
  struct Piece {
    size_t at, length;
  };
  PieceReader(const std::vector<uint8_t>& s, std::vector<Piece> pieces)
      : s_(s), pieces_(std::move(pieces)) {}

  bool Byte(uint8_t* out) {
    if (!Ready()) return false;
    *out = s_[pieces_[piece_].at + offset_++];
    return true;
  }
  bool Half(uint16_t* out) {
    uint8_t a, b;
    if (!Byte(&a) || !Byte(&b)) return false;
    *out = uint16_t(a | (b << 8));
    return true;
  }
  bool Word(uint32_t* out) {
    uint16_t a, b;
    if (!Half(&a) || !Half(&b)) return false;
    *out = uint32_t(a) | (uint32_t(b) << 16);
    return true;
  }
  bool Skip(uint64_t n) {
    while (n > 0) {
      if (!Ready()) return false;
      const size_t room = pieces_[piece_].length - offset_;
      const size_t take = size_t(std::min<uint64_t>(room, n));
      offset_ += take;
      n -= take;
    }
    return true;
  }
  // The characters of a text whose flags say `wide`; at a piece boundary
  // the next piece's first byte gives the width of what follows.
  bool Chars(uint32_t count, bool wide, std::u16string* out) {
    while (count > 0) {
      if (piece_ < pieces_.size() && offset_ == pieces_[piece_].length) {
        ++piece_;
        offset_ = 0;
        uint8_t flags;
        if (!Byte(&flags)) return false;
        wide = flags & 1;
      }
      if (piece_ >= pieces_.size()) return false;
      const size_t room = pieces_[piece_].length - offset_;
      const uint8_t* p = &s_[pieces_[piece_].at + offset_];
      const size_t unit = wide ? 2 : 1;
      const size_t n = std::min<size_t>(count, room / unit);
      if (n == 0) return false;  // half a character before the boundary
      for (size_t i = 0; i < n; ++i) out->push_back(wide ? QLoadU16LE(p + 2 * i) : p[i]);
      offset_ += n * unit;
      count -= uint32_t(n);
    }
    return true;
  }

 private:
  bool Ready() {
    while (piece_ < pieces_.size() && offset_ == pieces_[piece_].length) {
      ++piece_;
      offset_ = 0;
    }
    return piece_ < pieces_.size();
  }
  const std::vector<uint8_t>& s_;
  std::vector<Piece> pieces_;
  size_t piece_ = 0;
  size_t offset_ = 0;
};

// A BIFF8 text inside one record at p (n bytes available): `count` chars
// after a flags byte, with the rich-text and extension parts skipped.
// Returns the bytes used, or 0 when it does not fit.
size_t UnicodeText(const uint8_t* p, size_t n, uint32_t count, Text* out) {
  if (n < 1) return 0;
  const uint8_t flags = p[0];
  size_t at = 1;
  uint32_t runs = 0, ext = 0;
  if (flags & 8) {
    if (n - at < 2) return 0;
    runs = QLoadU16LE(p + at);
    at += 2;
  }
  if (flags & 4) {
    if (n - at < 4) return 0;
    ext = QLoadU32LE(p + at);
    at += 4;
  }
  const size_t unit = (flags & 1) ? 2 : 1;
  if ((n - at) / unit < count) return 0;
  out->codePage = false;
  out->units.resize(count);
  for (uint32_t i = 0; i < count; ++i)
    out->units[i] = unit == 2 ? QLoadU16LE(p + at + 2 * i) : p[at + i];
  at += unit * count;
  const uint64_t tail = uint64_t(runs) * 4 + ext;
  if (tail > n - at) return 0;
  return at + size_t(tail);
}

// A text with a length of `lengthBytes` (1 or 2) at p, in the record's n
// bytes: 8-bit before BIFF8, flagged characters in BIFF8.
bool LengthText(int version, const uint8_t* p, size_t n, int lengthBytes, Text* out) {
  if (n < size_t(lengthBytes)) return false;
  const uint32_t count = lengthBytes == 1 ? p[0] : QLoadU16LE(p);
  p += lengthBytes;
  n -= size_t(lengthBytes);
  if (version == 8) return UnicodeText(p, n, count, out) != 0;
  if (count > n) return false;
  *out = CodePageText(p, count);
  return true;
}

// ----- number formats ------------------------------------------------------------

// Only ASCII characters mark a format's kind, so the code page of an 8-bit
// format text does not matter.
uint8_t KindOfFormat(const std::u16string& text) {
  int zeros = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c == u'0') {
      ++zeros;
      continue;
    }
    if (zeros == 5) return kFiveDigitFormat;
    zeros = 0;
    if (c == u'"') {
      const size_t end = text.find(u'"', i + 1);
      if (end == std::u16string::npos) break;
      i = end;
    } else if (c == u'[') {
      const size_t end = text.find(u']', i + 1);
      if (end == std::u16string::npos) break;
      i = end;
    } else if (c == u'\\') {
      ++i;
    } else if (c == u'd' || c == u'm' || c == u'y') {
      return kDateFormat;
    } else if (c == u'h') {
      return kPlainFormat;
    }
  }
  return zeros == 5 ? kFiveDigitFormat : kPlainFormat;
}

// The built-in number formats a workbook may use without a record.
const char16_t* BuiltInFormat(unsigned index) {
  switch (index) {
    case 14:
      return u"m/d/yy";
    case 15:
      return u"d-mmm-yy";
    case 16:
      return u"d-mmm";
    case 17:
      return u"mmm-yy";
    case 18:
      return u"h:mm AM/PM";
    case 19:
      return u"h:mm:ss AM/PM";
    case 20:
      return u"h:mm";
    case 21:
      return u"h:mm:ss";
    case 22:
      return u"m/d/yy h:mm";
    case 45:
      return u"mm:ss";
    case 46:
      return u"[h]:mm:ss";
    case 47:
      return u"mm:ss.0";
    default:
      return nullptr;
  }
}

void SetFormatKind(Workbook& b, unsigned index, uint8_t kind) {
  if (index >= b.formatKinds.size()) b.formatKinds.resize(index + 1, 0);
  b.formatKinds[index] = kind;
}

uint8_t KindOfFormatIndex(const Workbook& b, unsigned index) {
  return index < b.formatKinds.size() ? b.formatKinds[index] : 0;
}

uint8_t KindOfXf(const Workbook& b, unsigned xf) {
  return xf < b.xfKinds.size() ? b.xfKinds[xf] : 0;
}

// ----- globals ---------------------------------------------------------------------

// A defined name as read, before its formula is resolved.
struct NameRecord {
  DefinedName name;
  std::vector<uint8_t> formula;
  bool resolved = false;
};

struct Globals {
  Workbook& book;
  // BIFF8: whether each SUPBOOK is this workbook's own, and the reference
  // entries of the EXTERNSHEET record into them.
  std::vector<bool> supbookInternal;
  struct Extern {
    uint16_t supbook, firstSheet;
  };
  std::vector<Extern> externs;
  std::vector<NameRecord> names;
};

// The BIFF version of a BOF record, 0 when it is none this reader knows.
int BofVersion(const std::vector<uint8_t>& s, const Record& r, bool globals) {
  const uint8_t* p = s.data() + r.at;
  switch (r.type) {
    case kRecBof2:
      return r.length >= 4 && QLoadU16LE(p) >= 2 && QLoadU16LE(p + 2) == 16 ? 2 : 0;
    case kRecBof3:
    case kRecBof4:
      // The version word of these two is not used by their writers.
      if (r.length < 6 || QLoadU16LE(p + 2) != 16) return 0;
      return r.type == kRecBof3 ? 3 : 4;
    case kRecBof: {
      if (r.length < 8) return 0;
      const uint16_t type = QLoadU16LE(p + 2);
      if (globals ? type != 5 : type != 16) return 0;
      if (QLoadU16LE(p) == 0x0500) return 5;
      if (QLoadU16LE(p) == 0x0600) return 8;
      return 0;
    }
    default:
      return 0;
  }
}

bool ReadSst(Workbook& b, const std::vector<uint8_t>& s, const Record& sst, RecordCursor& cursor) {
  std::vector<PieceReader::Piece> pieces{{sst.at, sst.length}};
  for (;;) {
    RecordCursor peek = cursor;
    Record next;
    if (peek.Next(&next) != 1 || next.type != kRecContinue) break;
    cursor = peek;
    pieces.push_back({next.at, next.length});
  }
  size_t total = 0;
  for (const auto& piece : pieces) total += piece.length;
  PieceReader in(s, std::move(pieces));
  uint32_t all, unique;
  if (!in.Word(&all) || !in.Word(&unique)) return false;
  // Each string takes at least three bytes.
  if (unique > total / 3) return false;
  b.strings.reserve(unique);
  for (uint32_t i = 0; i < unique; ++i) {
    uint16_t count;
    uint8_t flags;
    if (!in.Half(&count) || !in.Byte(&flags)) return false;
    uint16_t runs = 0;
    uint32_t ext = 0;
    if ((flags & 8) && !in.Half(&runs)) return false;
    if ((flags & 4) && !in.Word(&ext)) return false;
    Text text;
    if (!in.Chars(count, flags & 1, &text.units)) return false;
    if (!in.Skip(uint64_t(runs) * 4 + ext)) return false;
    b.strings.push_back(std::move(text));
  }
  return true;
}

void ReadName(Globals& g, const uint8_t* p, size_t n, uint16_t type) {
  const int version = g.book.version;
  NameRecord record;
  size_t at;
  uint32_t length, formula;
  if (version == 2 && type == kRecName) {
    if (n < 4) return;
    length = p[2];
    formula = p[3];
    at = 4;
  } else if (version <= 4) {
    if (n < 6) return;
    length = p[3];
    formula = QLoadU16LE(p + 4);
    at = 6;
  } else {
    if (n < 14) return;
    if (QLoadU16LE(p) & 0x20) return;  // a built-in name is a code, not a text
    length = p[3];
    formula = QLoadU16LE(p + 4);
    const uint16_t itab = QLoadU16LE(p + 8);
    if (itab > 0) record.name.localSheet = itab - 1;
    at = 14;
  }
  if (version == 8) {
    const size_t used = UnicodeText(p + at, n - at, length, &record.name.name);
    if (!used) return;
    at += used;
  } else {
    if (n - at < length) return;
    record.name.name = CodePageText(p + at, length);
    at += length;
  }
  if (n - at < formula) return;
  record.formula.assign(p + at, p + at + formula);
  g.names.push_back(std::move(record));
}

// The range one name's formula gives: one reference or area, perhaps in
// parentheses or through another name.
bool ResolveName(Globals& g, size_t index, int depth) {
  NameRecord& record = g.names[index];
  if (record.resolved) return true;
  if (depth > 8) return false;
  const Workbook& b = g.book;
  const std::vector<uint8_t>& f = record.formula;
  const bool b8 = b.version == 8;
  bool found = false;
  Area area;
  area.sheet = record.name.localSheet >= 0 ? record.name.localSheet : 0;
  size_t i = 0;
  while (i < f.size()) {
    const uint8_t token = f[i++];
    const uint8_t base = token >= 0x20 ? uint8_t((token & 0x1F) | 0x20) : token;
    const size_t left = f.size() - i;
    const uint8_t* p = f.data() + i;
    size_t used = 0;
    if (base == 0x15) continue;  // parentheses
    if (found) return false;
    switch (base) {
      case 0x24:
      case 0x2C:
        used = b8 ? 4 : 3;
        if (left < used) return false;
        area.r1 = area.r2 = b8 ? QLoadU16LE(p) : QLoadU16LE(p) & 0x3FFFu;
        area.c1 = area.c2 = b8 ? QLoadU16LE(p + 2) & 0xFFu : p[2];
        break;
      case 0x25:
      case 0x2D:
        used = b8 ? 8 : 6;
        if (left < used) return false;
        area.r1 = b8 ? QLoadU16LE(p) : QLoadU16LE(p) & 0x3FFFu;
        area.r2 = b8 ? QLoadU16LE(p + 2) : QLoadU16LE(p + 2) & 0x3FFFu;
        area.c1 = b8 ? QLoadU16LE(p + 4) & 0xFFu : p[4];
        area.c2 = b8 ? QLoadU16LE(p + 6) & 0xFFu : p[5];
        break;
      case 0x3A:
      case 0x3B: {
        const bool isArea = base == 0x3B;
        size_t head;
        int sheet;
        if (b8) {
          head = 2;
          if (left < head) return false;
          const uint16_t xti = QLoadU16LE(p);
          if (xti >= g.externs.size()) return false;
          // A sheet of another workbook is no range of this one.
          const Globals::Extern& e = g.externs[xti];
          if (e.supbook >= g.supbookInternal.size() || !g.supbookInternal[e.supbook]) return false;
          sheet = e.firstSheet;
        } else {
          head = 14;
          if (left < head) return false;
          // The reference entry: negative for this workbook's own sheets,
          // else one of another workbook.
          if (int16_t(QLoadU16LE(p)) >= 0) return false;
          sheet = int16_t(QLoadU16LE(p + 10));
        }
        used = head + (isArea ? (b8 ? 8 : 6) : (b8 ? 4 : 3));
        if (left < used) return false;
        const uint8_t* q = p + head;
        if (isArea) {
          area.r1 = b8 ? QLoadU16LE(q) : QLoadU16LE(q) & 0x3FFFu;
          area.r2 = b8 ? QLoadU16LE(q + 2) : QLoadU16LE(q + 2) & 0x3FFFu;
          area.c1 = b8 ? QLoadU16LE(q + 4) & 0xFFu : q[4];
          area.c2 = b8 ? QLoadU16LE(q + 6) & 0xFFu : q[5];
        } else {
          area.r1 = area.r2 = b8 ? QLoadU16LE(q) : QLoadU16LE(q) & 0x3FFFu;
          area.c1 = area.c2 = b8 ? QLoadU16LE(q + 2) & 0xFFu : q[2];
        }
        area.sheet = sheet;
        break;
      }
      case 0x23: {
        used = b8 ? 4 : (b.version == 5 ? 14 : 2);
        if (left < used) return false;
        const uint16_t other = QLoadU16LE(p);
        if (other == 0 || other > g.names.size() || other - 1u == index) return false;
        if (!ResolveName(g, other - 1u, depth + 1)) return false;
        area = g.names[other - 1u].name.area;
        break;
      }
      default:
        return false;
    }
    found = true;
    i += used;
  }
  if (!found || area.sheet < 0 || (b.version >= 5 && size_t(area.sheet) >= b.sheets.size()))
    return false;
  record.name.area = area;
  record.resolved = true;
  return true;
}

bool IsCellRecord(const Workbook& b, uint16_t type) {
  switch (type) {
    case kRecBlank2:
    case kRecInteger2:
    case kRecNumber2:
    case kRecLabel2:
    case kRecBoolErr2:
      // Some writers put these BIFF2 cells into BIFF3 and BIFF4 sheets too.
      return b.version <= 4;
    case kRecFormula:
      return b.version == 2 || b.version >= 5;
    case kRecBlank:
    case kRecNumber:
    case kRecLabel:
    case kRecBoolErr:
    case kRecFormula3:
    case kRecFormula4:
    case kRecRk:
    case kRecMulRk:
    case kRecLabelSst:
    case kRecRString:
      return true;
    default:
      return false;
  }
}

// The text result of a formula: the string record after it.
bool FormulaText(const Workbook& b, const std::vector<uint8_t>& s, size_t after, Text* out) {
  RecordCursor cursor(s, after);
  Record rec;
  while (cursor.Next(&rec) == 1) {
    if (rec.type == kRecShrFmla || rec.type == kRecArray || rec.type == kRecTable) continue;
    if (rec.type == kRecString2 && b.version == 2)
      return LengthText(b.version, s.data() + rec.at, rec.length, 1, out);
    if (rec.type == kRecString) return LengthText(b.version, s.data() + rec.at, rec.length, 2, out);
    return false;
  }
  return false;
}

}  // namespace

bool SerialToOleDate(double serial, bool date1904, double* ole) {
  // The OLE day of 31 December 9999.
  constexpr double kLastOleDay = 2958465;
  if (!std::isfinite(serial) || serial < 0) return false;
  double d = serial;
  if (date1904) {
    d += 1462;
  } else if (serial >= 1 && serial < 60) {
    d += 1;
  }
  if (std::floor(d) > kLastOleDay) return false;
  *ole = d;
  return true;
}

Status ReadStream(std::vector<uint8_t>&& bytes, std::vector<uint8_t>* stream) {
  if (!cfb::IsCompound(bytes.data(), bytes.size())) {
    *stream = std::move(bytes);
    return Status::kOk;
  }
  static const char* const kNames[] = {"Workbook", "Book"};
  switch (cfb::ReadStream(bytes.data(), bytes.size(), kNames, 2, stream)) {
    case cfb::Result::kOk:
      return Status::kOk;
    case cfb::Result::kNoStream:
      return Status::kNotWorkbook;
    default:
      return Status::kDamaged;
  }
}

Status ReadGlobals(const std::vector<uint8_t>& s, Workbook* book) {
  *book = Workbook();
  Workbook& b = *book;
  Globals g{b, {}, {}, {}};
  RecordCursor cursor(s, 0);
  Record rec;
  if (cursor.Next(&rec) != 1) return Status::kNotWorkbook;
  b.version = BofVersion(s, rec, true);
  if (!b.version) return Status::kNotWorkbook;
  RecordCursor after = cursor;
  if (after.Next(&rec) == 1) {
    if (rec.type == kRecPassword) return Status::kPassword;
    if (rec.type == kRecWriteProtect) cursor = after;
  }
  for (unsigned i = 0; i < 50; ++i) {
    if (const char16_t* text = BuiltInFormat(i)) SetFormatKind(b, i, KindOfFormat(text));
  }
  unsigned formatsSeen = 0;  // BIFF2-4 number their formats in order
  for (;;) {
    const int got = cursor.Next(&rec);
    if (got == 0) break;
    if (got < 0) return Status::kDamaged;
    const uint8_t* p = s.data() + rec.at;
    const size_t n = rec.length;
    if (rec.type == kRecEof) break;
    switch (rec.type) {
      case kRecPassword:
        return Status::kPassword;
      case kRecRefMode:
        if (n >= 2) b.r1c1 = QLoadU16LE(p) == 0;
        break;
      case kRecDateMode:
        if (n >= 2) b.date1904 = QLoadU16LE(p) == 1;
        break;
      case kRecCodePage:
        if (n >= 2) b.codePage = QLoadU16LE(p);
        break;
      case kRecFormat2:
      case kRecFormat: {
        Text text;
        unsigned index = formatsSeen++;
        if (b.version >= 5) {
          if (n < 2) return Status::kDamaged;
          index = QLoadU16LE(p);
          if (!LengthText(b.version, p + 2, n - 2, b.version == 8 ? 2 : 1, &text))
            return Status::kDamaged;
        } else {
          const size_t skip = rec.type == kRecFormat ? 2 : 0;
          if (n < skip || !LengthText(b.version, p + skip, n - skip, 1, &text))
            return Status::kDamaged;
        }
        SetFormatKind(b, index, KindOfFormat(text.units));
        break;
      }
      case kRecXf2:
        if (n >= 3) b.xfKinds.push_back(KindOfFormatIndex(b, p[2] & 0x3Fu));
        break;
      case kRecXf3:
      case kRecXf4:
        if (n >= 2) b.xfKinds.push_back(KindOfFormatIndex(b, p[1]));
        break;
      case kRecXf5:
        if (n >= 4) b.xfKinds.push_back(KindOfFormatIndex(b, QLoadU16LE(p + 2)));
        break;
      case kRecName:
      case kRecName3:
        ReadName(g, p, n, rec.type);
        break;
      case kRecExternSheet:
        if (b.version == 8 && n >= 2) {
          const uint16_t count = QLoadU16LE(p);
          if (size_t(count) * 6 > n - 2) return Status::kDamaged;
          for (uint16_t i = 0; i < count; ++i)
            g.externs.push_back({QLoadU16LE(p + 2 + 6 * i), QLoadU16LE(p + 2 + 6 * i + 2)});
        }
        break;
      case kRecSupBook:
        // This workbook's own is a sheet count and the marker 0x0401 alone.
        if (b.version == 8) g.supbookInternal.push_back(n == 4 && QLoadU16LE(p + 2) == 0x0401);
        break;
      case kRecBoundSheet:
        if (b.version >= 5) {
          if (n < 6) return Status::kDamaged;
          Sheet sheet;
          sheet.offset = QLoadU32LE(p);
          if (!LengthText(b.version, p + 6, n - 6, 1, &sheet.name)) return Status::kDamaged;
          b.sheets.push_back(std::move(sheet));
        }
        break;
      case kRecSst:
        if (b.version == 8 && !ReadSst(b, s, rec, cursor)) return Status::kDamaged;
        break;
      default:
        break;
    }
  }
  if (b.version <= 4) b.sheets.push_back(Sheet{});
  // A workbook's sheets are all listed in its globals: a list that reads
  // empty is damage, not a workbook without rows.
  if (b.sheets.empty()) return Status::kDamaged;
  for (size_t i = 0; i < g.names.size(); ++i) ResolveName(g, i, 0);
  // Unresolved names are dropped only now, since a name may refer to any
  // other by its place in the list.
  for (NameRecord& record : g.names)
    if (record.resolved) b.names.push_back(std::move(record.name));
  return Status::kOk;
}

Status ScanSheet(const Workbook& b, const std::vector<uint8_t>& s, size_t start, Bounds* bounds,
                 const Area* want, std::vector<CellRef>* cells, Bounds* cellBounds) {
  RecordCursor cursor(s, start);
  Record rec;
  if (cursor.Next(&rec) != 1) return Status::kNoSheetBof;
  if (b.version >= 5 && BofVersion(s, rec, false) != b.version) return Status::kNoSheetBof;
  if (b.version <= 4 && !BofVersion(s, rec, true)) return Status::kNoSheetBof;
  Bounds dims, seen;
  for (;;) {
    const size_t header = cursor.position();
    const int got = cursor.Next(&rec);
    if (got == 0) break;
    if (got < 0) return Status::kDamaged;
    if (rec.type == kRecEof) break;
    const uint8_t* p = s.data() + rec.at;
    const size_t n = rec.length;
    if ((rec.type == kRecDimensions || rec.type == kRecDimensions2) && !dims.any) {
      // One past the last row and column.
      uint32_t r1, r2, c1, c2;
      if (b.version == 8 && n >= 12) {
        r1 = QLoadU32LE(p), r2 = QLoadU32LE(p + 4), c1 = QLoadU16LE(p + 8), c2 = QLoadU16LE(p + 10);
      } else if (n >= 8) {
        r1 = QLoadU16LE(p), r2 = QLoadU16LE(p + 2), c1 = QLoadU16LE(p + 4), c2 = QLoadU16LE(p + 6);
      } else {
        continue;
      }
      // An empty sheet, or rows past any a cell can name (a damaged record):
      // the cells themselves give the used range.
      if (r1 < r2 && c1 < c2 && r2 <= kSheetRows) dims = {true, r1, c1, r2 - 1, c2 - 1};
      continue;
    }
    if (!IsCellRecord(b, rec.type) || n < 4) continue;
    const uint32_t row = QLoadU16LE(p);
    uint32_t first = QLoadU16LE(p + 2), last = first;
    if (rec.type == kRecMulRk) {
      if (n < 6 || (n - 6) % 6) return Status::kDamaged;
      last = first + uint32_t((n - 6) / 6) - 1;
      if ((n - 6) / 6 == 0) continue;
    }
    if (!seen.any) {
      seen = {true, row, first, row, last};
    } else {
      seen.r1 = std::min(seen.r1, row);
      seen.r2 = std::max(seen.r2, row);
      seen.c1 = std::min(seen.c1, first);
      seen.c2 = std::max(seen.c2, last);
    }
    if (want && row >= want->r1 && row <= want->r2) {
      for (uint32_t c = std::max(first, want->c1); c <= std::min(last, want->c2); ++c)
        cells->push_back({row, uint16_t(c), uint32_t(header)});
    }
  }
  if (bounds) *bounds = dims.any ? dims : seen;
  if (cellBounds) *cellBounds = seen;
  return Status::kOk;
}

void IndexRows(std::vector<CellRef>* cells, uint32_t firstRow, uint32_t lastRow,
               std::vector<uint32_t>* rowFirst) {
  auto before = [](const CellRef& a, const CellRef& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  };
  // Writers put a sheet's cells in order already: the check is cheaper
  // than the sort.
  if (!std::is_sorted(cells->begin(), cells->end(), before))
    std::stable_sort(cells->begin(), cells->end(), before);
  const size_t rows = size_t(lastRow - firstRow) + 1;
  rowFirst->assign(rows + 1, 0);
  size_t e = 0;
  for (size_t i = 0; i <= rows; ++i) {
    while (e < cells->size() && (*cells)[e].row < firstRow + i) ++e;
    (*rowFirst)[i] = uint32_t(e);
  }
}

void DecodeCell(const Workbook& b, const std::vector<uint8_t>& s, uint32_t record, uint32_t col,
                Cell* cell) {
  *cell = Cell();
  RecordCursor cursor(s, record);
  Record rec;
  if (cursor.Next(&rec) != 1) return;
  const uint8_t* p = s.data() + rec.at;
  const size_t n = rec.length;
  const bool biff2 = rec.type < kRecFormula || (b.version == 2 && rec.type == kRecFormula);
  // BIFF2 cells carry three attribute bytes, the number format in the
  // second; the later ones a cell format index.
  const size_t head = biff2 ? 7 : 6;
  if (n < head && rec.type != kRecMulRk) return;
  if (rec.type != kRecMulRk)
    cell->format = biff2 ? KindOfFormatIndex(b, p[5] & 0x3Fu) : KindOfXf(b, QLoadU16LE(p + 4));
  const uint8_t* d = p + head;
  const size_t left = n - std::min(n, head);
  switch (rec.type) {
    case kRecInteger2:
      if (left >= 2) {
        cell->kind = CellKind::kInteger;
        cell->integer = QLoadU16LE(d);
      }
      break;
    case kRecNumber2:
    case kRecNumber:
      if (left >= 8) {
        cell->kind = CellKind::kNumber;
        cell->number = QLoadF64LE(d);
      }
      break;
    case kRecRk:
      if (left >= 4) {
        cell->kind = CellKind::kNumber;
        cell->number = RkValue(QLoadU32LE(d));
      }
      break;
    case kRecMulRk: {
      if (n < 6) return;
      const uint32_t first = QLoadU16LE(p + 2);
      const size_t at = 4 + size_t(col - first) * 6;
      if (col < first || at + 6 > n - 2) return;
      cell->format = KindOfXf(b, QLoadU16LE(p + at));
      cell->kind = CellKind::kNumber;
      cell->number = RkValue(QLoadU32LE(p + at + 2));
      break;
    }
    case kRecBoolErr2:
    case kRecBoolErr:
      if (left >= 2) {
        cell->kind = d[1] == 0 ? CellKind::kLogical : CellKind::kError;
        cell->logical = d[1] == 0 && d[0] != 0;
      }
      break;
    case kRecLabel2:
      if (LengthText(b.version, d, left, 1, &cell->text)) cell->kind = CellKind::kText;
      break;
    case kRecLabel:
    case kRecRString:
      if (LengthText(b.version, d, left, 2, &cell->text)) cell->kind = CellKind::kText;
      break;
    case kRecLabelSst:
      if (left >= 4 && QLoadU32LE(d) < b.strings.size()) {
        cell->kind = CellKind::kText;
        cell->shared = QLoadU32LE(d);
      }
      break;
    case kRecFormula:
    case kRecFormula3:
    case kRecFormula4:
      if (left >= 8) {
        if (d[6] == 0xFF && d[7] == 0xFF) {
          if (d[0] == 1) {
            cell->kind = CellKind::kLogical;
            cell->logical = d[2] != 0;
          } else if (d[0] == 0 && FormulaText(b, s, rec.at + rec.length, &cell->text)) {
            cell->kind = CellKind::kText;
          }
        } else {
          cell->kind = CellKind::kNumber;
          cell->number = QLoadF64LE(d);
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace biff
