// The Excel workbook driver (kind 4, read only): a table's rows are a
// rectangular range of one sheet's cells, read from the BIFF records of a
// workbook of any version from BIFF2 to BIFF8 through the shared record
// decoder (formats/biff.h).
//
// The record stream is held in memory: the globals (sheets, names, formats,
// shared strings) are read once at attach, the names of the sheets and
// ranges turned into the library's charset there and every text of a cell
// as it is read; each open reads the stream again and indexes the range's
// cells by row, so that rows are found in constant time in any order. A
// damaged file is a status (and an error), never a read past a record.
//
// Driver state: params.ptr[1] the reader, ptr[2] the range text (null for
// the active range; the source's own: close frees it, and so does an attach
// that fails); word 3 first column and word 4 first row are filled from the
// range, the 16-bit word at byte 28 is the titles flag.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "mapfile/foundation/charset.h"
#include "mapfile/foundation/charset_tables.h"
#include "mapfile/foundation/error.h"
#include "mapfile/foundation/path.h"
#include "mapfile/foundation/token.h"
#include "mapfile/foundation/value.h"
#include "mapfile/tables/drivers/drivers.h"
#include "mapfile/tables/drivers/worksheet_internal.h"
#include "formats/biff.h"
#include "formats/calendar.h"

namespace layerio {

namespace {

// ----- codes and constants --------------------------------------------------

enum XlsError : int16_t {
  kErrXlsFormat = 521,    // not a workbook this driver reads
  kErrXlsRangeBad = 732,  // empty or inverted range
  kErrXlsPassword = 876,  // protected by a password
};

enum XlsStatus : int {
  kStatusOk = 0,
  kStatusDamaged = 25,
  kStatusNoSheetBof = 35,
  kStatusCannotOpen = 38,
  kStatusBadBof = 39,
  kStatusPassword = 42,
};

int StatusOf(biff::Status status) {
  switch (status) {
    case biff::Status::kOk:
      return kStatusOk;
    case biff::Status::kNotWorkbook:
      return kStatusBadBof;
    case biff::Status::kNoSheetBof:
      return kStatusNoSheetBof;
    case biff::Status::kPassword:
      return kStatusPassword;
    default:
      return kStatusDamaged;
  }
}

constexpr size_t kMaxText = 254;
constexpr int16_t kVersionBiff8 = 450;
constexpr int16_t kVersionOther = 300;
constexpr const char* kEntireWorksheet = "Entire Worksheet";

// ----- charsets --------------------------------------------------------------

// A workbook's code page: the Windows pages as the foundation maps them, plus
// the two DOS pages and the Macintosh pages a workbook may name.
int CharsetOfCodePage(int cp) {
  if (cp < 0) return -1;
  if (int charset = CharsetFromAnsiCodePage(uint16_t(cp))) return charset;
  switch (cp) {
    case 437:
      return 34;
    case 850:
      return 35;
    case 32768:
      return 21;
    case 32769:
      return 10;
    default:
      return -1;
  }
}

// UTF-16 units to the bytes of one charset, through the reverse of the
// charset's Unicode table; a character without a byte becomes "?".
class UnicodeToCharset {
 public:
  explicit UnicodeToCharset(int charset) : map_(0x10000, 0) {
    const int index =
        charset >= 0 && charset < kCharsetCount ? charset_data::kUnicodeIndex[charset] : -1;
    if (index < 0) {
      for (unsigned c = 1; c < 0x80; ++c) map_[c] = uint8_t(c);
      return;
    }
    const uint16_t* table = charset_data::kUnicode[index];
    // From the top down, so that of two bytes with one character the lower
    // one is kept.
    for (int b = 255; b >= 1; --b) {
      const uint16_t u = table[b];
      if (u && u < charset_data::kNoCharacter) map_[u] = uint8_t(b);
    }
  }
  char Byte(uint16_t u) const {
    if (u == 0) return '?';
    const uint8_t b = map_[u];
    return b ? char(b) : '?';
  }

 private:
  std::vector<uint8_t> map_;
};

// ----- reader state -----------------------------------------------------------

struct Name {
  std::string name;
  biff::Area area;
};

// A cell with its text in the library charset.
struct Cell {
  biff::Cell cell;
  std::string text;
};

struct Reader {
  biff::Workbook book;
  int charset = -1;  // of 8-bit texts; -1 the library's
  // The names of the sheets and of the ranges in the library charset.
  std::vector<std::string> sheetNames;
  std::vector<Name> names;
  // The range and its sheet.
  biff::Area range;
  bool titles = false;
  // Held while open: the record stream and the range's cells by row.
  std::vector<uint8_t> stream;
  std::vector<biff::CellRef> cells;
  std::vector<uint32_t> rowFirst;  // by row - indexBase; one more entry at the end
  uint32_t indexBase = 0;
  UnicodeToCharset* unicode = nullptr;

  ~Reader() { delete unicode; }
  const UnicodeToCharset& Unicode() {
    if (!unicode) unicode = new UnicodeToCharset(CurrentTableCharset());
    return *unicode;
  }
};

Reader* ReaderOf(const DataSource* s) { return static_cast<Reader*>(s->params.ptr[1]); }
const char* RangeText(const DataSource* s) { return static_cast<const char*>(s->params.ptr[2]); }

void Push(int16_t code, const char* text) { ErrorPush(kErrorSeverity, code, text, nullptr); }

void PushFileError(const DataSource* s, int status) {
  char name[kPathCapacity];
  FileBaseName(s->file, name);
  int16_t code = kErrXlsFormat;
  if (status == kStatusDamaged || status == kStatusCannotOpen) code = kErrSheetFile;
  if (status == kStatusPassword) code = kErrXlsPassword;
  Push(code, name);
}

// ----- texts ------------------------------------------------------------------

// A text of the workbook in the library charset, cut to its first kMaxText
// characters: 8-bit texts converted from the workbook's charset (and ended
// at a NUL), UTF-16 texts through the library charset's Unicode table.
std::string LibraryText(Reader& r, const biff::Text& text) {
  const size_t n = std::min(text.units.size(), kMaxText);
  std::string t;
  t.reserve(n);
  if (!text.codePage) {
    const UnicodeToCharset& unicode = r.Unicode();
    for (size_t i = 0; i < n; ++i) t.push_back(unicode.Byte(text.units[i]));
    return t;
  }
  for (size_t i = 0; i < n && text.units[i] != 0; ++i) t.push_back(char(text.units[i]));
  const int to = CurrentTableCharset();
  if (r.charset > 0 && r.charset != to) {
    std::vector<char> buffer(t.begin(), t.end());
    buffer.push_back(0);
    CharsetConvert(buffer.data(), r.charset, to, buffer.size());
    t = buffer.data();
  }
  return t;
}

// ----- globals ---------------------------------------------------------------------

// The whole file, through the file layer's stream: a workbook is read from
// start to end once per open, which the page cache would only slow down.
bool ReadFile(DataSource* s, std::vector<uint8_t>* bytes) {
  if (!FileOpenText(s->file, kFileModeRead, nullptr)) return false;
  bool ok = FileStreamSeek(s->file, 0, 2) == 0;
  const int64_t size = ok ? FileStreamTell(s->file) : -1;
  ok = size >= 0 && uint64_t(size) < (uint64_t(1) << 31) && FileStreamSeek(s->file, 0, 0) == 0;
  if (ok) {
    bytes->resize(size_t(size));
    ok = FileStreamRead(bytes->data(), 1, bytes->size(), s->file) == bytes->size();
  }
  FileClose(s->file);
  return ok;
}

// The record stream of the file: the workbook stream of a compound
// document, else the file itself.
int LoadStream(DataSource* s, std::vector<uint8_t>* stream) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(s, &bytes)) return kStatusCannotOpen;
  return StatusOf(biff::ReadStream(std::move(bytes), stream));
}

int ReadGlobals(Reader& r, const std::vector<uint8_t>& s) {
  const int status = StatusOf(biff::ReadGlobals(s, &r.book));
  if (status != kStatusOk) return status;
  r.charset = CharsetOfCodePage(r.book.codePage);
  for (const biff::Sheet& sheet : r.book.sheets) r.sheetNames.push_back(LibraryText(r, sheet.name));
  for (const biff::DefinedName& name : r.book.names)
    r.names.push_back({LibraryText(r, name.name), name.area});
  return kStatusOk;
}

// The cell at column `col` of the record whose header is at `header`.
void DecodeCell(Reader& r, uint32_t header, uint32_t col, Cell* out) {
  biff::DecodeCell(r.book, r.stream, header, col, &out->cell);
  out->text.clear();
  if (out->cell.kind == biff::CellKind::kText)
    out->text = LibraryText(r, biff::TextOf(r.book, out->cell));
}

// The cells by row, from the row before the range's first (where the
// titles are) to its last.
void IndexCells(Reader& r) {
  const biff::Area& a = r.range;
  r.indexBase = a.r1 > 0 ? a.r1 - 1 : 0;
  biff::IndexRows(&r.cells, r.indexBase, a.r2, &r.rowFirst);
}

// ----- typed values -----------------------------------------------------------------

// The date of a serial day number; false when it is outside the calendar.
bool SerialDate(double serial, bool date1904, DateRec* out) {
  double ole = 0;
  if (!biff::SerialToOleDate(serial, date1904, &ole)) return false;
  int year = 0, month = 0, day = 0;
  CivilFromDays(int64_t(std::floor(ole)) + kOleDayZero, &year, &month, &day);
  out->year = int16_t(year);
  out->month = uint8_t(month);
  out->day = uint8_t(day);
  return true;
}

std::string NumberText(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", x);
  return buffer;
}

// The typed value of a cell, its format class applied; false for a blank.
// The cell's `text` holds the bytes of a text value; an error value reads
// as false.
bool CellToValue(const Reader& r, Cell& decoded, Value* v) {
  std::memset(v, 0, sizeof *v);
  const biff::Cell& cell = decoded.cell;
  double number = cell.number;
  switch (cell.kind) {
    case biff::CellKind::kNone:
      return false;
    case biff::CellKind::kLogical:
    case biff::CellKind::kError:
      v->kind = kValueLogical;
      v->u.b = cell.logical ? 1 : 0;
      return true;
    case biff::CellKind::kText:
      v->kind = kValueBorrowedText;
      v->u.p = decoded.text.data();
      return true;
    case biff::CellKind::kInteger:
      number = cell.integer;
      [[fallthrough]];
    case biff::CellKind::kNumber:
      if (cell.format == biff::kDateFormat) {
        if (!SerialDate(number, r.book.date1904, &v->u.date)) return false;
        v->kind = kValueDate;
        return true;
      }
      if (cell.format == biff::kFiveDigitFormat) {
        decoded.text = NumberText(number);
        if (number >= 1000 && number <= 9999 && number == std::floor(number))
          decoded.text.insert(0, "0");
        v->kind = kValueBorrowedText;
        v->u.p = decoded.text.data();
        return true;
      }
      if (cell.kind == biff::CellKind::kInteger) {
        v->kind = kValueInteger;
        v->u.i = cell.integer;
      } else {
        v->kind = kValueFloat;
        v->u.d = number;
      }
      return true;
  }
  return false;
}

// ----- ranges ----------------------------------------------------------------------

std::string ColumnLetters(uint32_t col) {
  std::string out;
  for (uint32_t n = col + 1; n > 0; n = (n - 1) / 26)
    out.insert(out.begin(), char('A' + (n - 1) % 26));
  return out;
}

// A cell reference at p: A1 style (with optional "$") or R1C1; the end, or
// null.
const char* ParseCell(const char* p, uint32_t* row, uint32_t* col) {
  const char* start = p;
  if (*p == '$') ++p;
  uint64_t c = 0;
  int letters = 0;
  while (CharIsAlpha(static_cast<unsigned char>(*p)) &&
         ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'z')) {
    c = c * 26 + uint64_t((*p | 0x20) - 'a' + 1);
    ++p;
    if (++letters > 3) break;
  }
  if (*p == '$') ++p;
  uint64_t rw = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9' && digits < 8) {
    rw = rw * 10 + uint64_t(*p++ - '0');
    ++digits;
  }
  if (letters >= 1 && letters <= 3 && digits > 0 && rw >= 1 && c >= 1 && c <= 65536 &&
      rw <= 1048576 && !CharIsAlnum(static_cast<unsigned char>(*p))) {
    *row = uint32_t(rw - 1);
    *col = uint32_t(c - 1);
    return p;
  }
  // R1C1.
  p = start;
  if ((*p | 0x20) != 'r') return nullptr;
  ++p;
  rw = 0;
  digits = 0;
  while (*p >= '0' && *p <= '9' && digits < 8) rw = rw * 10 + uint64_t(*p++ - '0'), ++digits;
  if (!digits || (*p | 0x20) != 'c') return nullptr;
  ++p;
  c = 0;
  int cdigits = 0;
  while (*p >= '0' && *p <= '9' && cdigits < 6) c = c * 10 + uint64_t(*p++ - '0'), ++cdigits;
  if (!cdigits || rw < 1 || c < 1 || rw > 1048576 || c > 65536) return nullptr;
  *row = uint32_t(rw - 1);
  *col = uint32_t(c - 1);
  return p;
}

bool ParseArea(const char* p, biff::Area* area) {
  const char* end = ParseCell(p, &area->r1, &area->c1);
  if (!end) return false;
  if (!*end) {
    area->r2 = area->r1;
    area->c2 = area->c1;
    return true;
  }
  if (*end == ':') {
    ++end;
  } else if (end[0] == '.' && end[1] == '.') {
    end += 2;
  } else {
    return false;
  }
  end = ParseCell(end, &area->r2, &area->c2);
  return end && !*end;
}

// The cells of a whole sheet, of one stream.
struct SheetCells {
  int sheet = -1;  // none yet
  std::vector<biff::CellRef> cells;
};

// The sheet's used range as an area, for the default and the per-sheet
// names; an empty sheet gives an inverted area. With `scanned`, the sheet's
// cells go there too, so that indexing the range need not scan it again.
int UsedArea(Reader& r, const std::vector<uint8_t>& s, int sheet, biff::Area* area,
             SheetCells* scanned) {
  if (sheet < 0 || size_t(sheet) >= r.book.sheets.size()) return kStatusNoSheetBof;
  biff::Bounds b;
  const biff::Area everything{sheet, 0, 0, UINT32_MAX, UINT32_MAX};
  std::vector<biff::CellRef>* cells = scanned ? &scanned->cells : nullptr;
  if (cells) cells->clear();
  const int status = StatusOf(biff::ScanSheet(r.book, s, r.book.sheets[size_t(sheet)].offset, &b,
                                              cells ? &everything : nullptr, cells));
  if (status != kStatusOk) return status;
  if (scanned) scanned->sheet = sheet;
  area->sheet = sheet;
  if (b.any) {
    area->r1 = b.r1, area->c1 = b.c1, area->r2 = b.r2, area->c2 = b.c2;
  } else {
    area->r1 = area->c1 = 1;
    area->r2 = area->c2 = 0;
  }
  return kStatusOk;
}

// Resolves the range text against the globals and checks it; 0 with the
// error pushed. A used range scanned whole leaves its cells in *scanned
// when it is not null.
int16_t ResolveRange(DataSource* src, Reader& r, const std::vector<uint8_t>& s,
                     SheetCells* scanned) {
  const char* text = RangeText(src);
  const char* shown = text && *text ? text : kEntireWorksheet;
  biff::Area area;
  int status = kStatusOk;
  bool found = false;
  if (!text || !*text) {
    status = UsedArea(r, s, 0, &area, scanned);
    // The titles of a sheet used whole are its first used row: they name
    // the columns and are no row of the table.
    if (status == kStatusOk && r.titles && area.r1 < area.r2) ++area.r1;
    found = true;
  } else {
    for (const Name& name : r.names) {
      if (StrEqualNoCase(name.name.c_str(), text)) {
        area = name.area;
        found = true;
        break;
      }
    }
    const size_t lead = std::strlen(kEntireWorksheet);
    if (!found && StrEqualNoCaseN(text, kEntireWorksheet, lead)) {
      for (size_t i = 0; i < r.sheetNames.size() && !found; ++i) {
        const bool match =
            r.book.version <= 4
                ? text[lead] == 0
                : text[lead] == ' ' && StrEqualNoCase(text + lead + 1, r.sheetNames[i].c_str());
        if (match) {
          status = UsedArea(r, s, int(i), &area, scanned);
          found = true;
        }
      }
    }
    if (!found) {
      std::string t(text);
      const size_t bang = t.rfind('!');
      int sheet = 0;
      bool sheetOk = true;
      if (bang != std::string::npos) {
        std::string name = t.substr(0, bang);
        if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
          name = name.substr(1, name.size() - 2);
        sheetOk = false;
        for (size_t i = 0; i < r.sheetNames.size(); ++i) {
          if (StrEqualNoCase(r.sheetNames[i].c_str(), name.c_str())) {
            sheet = int(i);
            sheetOk = true;
            break;
          }
        }
        t = t.substr(bang + 1);
      }
      if (sheetOk && ParseArea(t.c_str(), &area)) {
        area.sheet = sheet;
        found = true;
      }
    }
  }
  if (status != kStatusOk) {
    PushFileError(src, status);
    return 0;
  }
  if (!found) {
    Push(kErrRangeNotFound, text);
    return 0;
  }
  if (area.c1 > area.c2 || area.r1 > area.r2) {
    Push(kErrXlsRangeBad, shown);
    return 0;
  }
  if (area.c2 - area.c1 + 1 >= kMaxRangeColumns) {
    Push(kErrRangeRefused, shown);
    return 0;
  }
  r.range = area;
  src->params.words[kWordFirstColumn] = area.c1 + 1;
  src->params.words[kWordFirstRow] = area.r1 + 1;
  src->rowCount = area.r2 - area.r1 + 1;
  return 1;
}

// ----- the driver's hooks -----------------------------------------------------------

void FreeReader(DataSource* s) {
  delete ReaderOf(s);
  s->params.ptr[1] = nullptr;
}

// Reads the file into the reader: globals, range and, with `index`, the
// range's cells. 0 with the error pushed.
int16_t Load(DataSource* s, Reader& r, bool globals, bool index) {
  std::vector<uint8_t> stream;
  int status = LoadStream(s, &stream);
  if (status == kStatusOk && globals) status = ReadGlobals(r, stream);
  if (status != kStatusOk) {
    PushFileError(s, status);
    return 0;
  }
  SheetCells scanned;
  if (globals && !ResolveRange(s, r, stream, index ? &scanned : nullptr)) return 0;
  if (index) {
    r.cells.clear();
    if (size_t(r.range.sheet) >= r.book.sheets.size()) {
      status = kStatusNoSheetBof;
    } else {
      const size_t start = r.book.sheets[size_t(r.range.sheet)].offset;
      // The row above the range holds the titles.
      biff::Area want = r.range;
      if (r.titles && want.r1 > 0) --want.r1;
      if (scanned.sheet == r.range.sheet) {
        // A DIMENSIONS record may claim less than the cells hold.
        for (const biff::CellRef& e : scanned.cells) {
          if (e.row >= want.r1 && e.row <= want.r2 && e.col >= want.c1 && e.col <= want.c2)
            r.cells.push_back(e);
        }
      } else {
        status = StatusOf(biff::ScanSheet(r.book, stream, start, nullptr, &want, &r.cells));
      }
    }
    std::vector<biff::CellRef>().swap(scanned.cells);
    if (status != kStatusOk) {
      r.cells.clear();
      PushFileError(s, status);
      return 0;
    }
    r.stream = std::move(stream);
    IndexCells(r);
  }
  return 1;
}

Reader* NewReader(DataSource* s) {
  FreeReader(s);
  Reader* r = new (std::nothrow) Reader;
  if (!r) {
    Push(kErrNoMemory, nullptr);
    return nullptr;
  }
  r->titles = s->params.Half(kTitlesHalf) != 0;
  s->params.ptr[1] = r;
  return r;
}

int16_t XlsClose(DataSource* s) {
  FreeReader(s);
  MemFreePtr(&s->params.ptr[2]);
  return 1;
}

int16_t XlsAttach(DataSource* s, FieldDef*, int32_t* count) {
  try {
    Reader* r = NewReader(s);
    if (!r) {
      XlsClose(s);
      return 0;
    }
    if (!Load(s, *r, true, false)) {
      XlsClose(s);
      return 0;
    }
    const int32_t columns = int32_t(r->range.c2 - r->range.c1 + 1);
    if (count && *count != columns) {
      Push(kErrRangeColumns, RangeText(s) && *RangeText(s) ? RangeText(s) : kEntireWorksheet);
      XlsClose(s);
      return 0;
    }
    return 1;
  } catch (const std::bad_alloc&) {
    XlsClose(s);
    Push(kErrNoMemory, nullptr);
    return 0;
  }
}

// The file is only ever read: an open for writing (a table opened for
// read-write as a whole, as a registration does) reads it too, and the
// dispatcher refuses every change of a workbook's rows.
int16_t XlsOpen(DataSource* s, int) {
  Reader* r = ReaderOf(s);
  if (!r) return 0;
  try {
    return Load(s, *r, false, true);
  } catch (const std::bad_alloc&) {
    Push(kErrNoMemory, nullptr);
    return 0;
  }
}

int16_t XlsRelease(DataSource* s) {
  if (Reader* r = ReaderOf(s)) {
    std::vector<uint8_t>().swap(r->stream);
    std::vector<biff::CellRef>().swap(r->cells);
    std::vector<uint32_t>().swap(r->rowFirst);
  }
  return 1;
}

void StoreCell(FieldDef& column, const Value& v) {
  const uint16_t before = ErrorCount();
  if (!ValueAssign(&column.value, &v, 0) && before == 0 && (ErrorHasCode(854) || ErrorHasCode(471)))
    ErrorClear();
}

int16_t XlsRead(DataSource* s, FieldDef* columns, uint32_t row, uint8_t* deleted) {
  if (deleted) *deleted = 0;
  Reader* r = ReaderOf(s);
  if (!r || r->rowFirst.empty() || row == 0 || row > s->rowCount) return 0;
  for (int32_t i = 0; i < s->columnCount; ++i) ValueBlank(&columns[i].value);
  const size_t slot = size_t(r->range.r1 + row - 1 - r->indexBase);
  if (slot + 1 >= r->rowFirst.size()) return 0;
  Cell cell;
  Value v;
  for (uint32_t e = r->rowFirst[slot]; e < r->rowFirst[slot + 1]; ++e) {
    const biff::CellRef& entry = r->cells[e];
    const int32_t i = int32_t(entry.col - r->range.c1);
    if (i < 0 || i >= s->columnCount) continue;
    DecodeCell(*r, entry.record, entry.col, &cell);
    if (CellToValue(*r, cell, &v)) StoreCell(columns[i], v);
  }
  s->currentRow = row;
  return 1;
}

// ----- describing -----------------------------------------------------------------

void Combine(uint8_t* type, uint8_t cell) {
  const uint8_t t = *type;
  if (t == 0 || t == cell) {
    *type = cell;
  } else if (t == kFieldChar || cell == kFieldChar) {
    *type = kFieldChar;
  } else if (t == kFieldFloat || cell == kFieldFloat) {
    *type = kFieldFloat;
  } else if ((t == kFieldInteger && cell == kFieldSmallint) ||
             (t == kFieldSmallint && cell == kFieldInteger)) {
    *type = kFieldInteger;
  } else {
    *type = kFieldChar;
  }
}

int16_t DescribeColumns(DataSource* s, Reader& r, DataDescription* found) {
  const uint32_t count = r.range.c2 - r.range.c1 + 1;
  auto* defs = static_cast<FieldDef*>(MemAlloc(sizeof(FieldDef) * count));
  if (!defs) {
    Push(kErrNoMemory, nullptr);
    return 0;
  }
  std::memset(defs, 0, sizeof(FieldDef) * count);
  std::vector<uint8_t> widths(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t col = r.range.c1 + i;
    if (r.book.r1c1)
      std::snprintf(defs[i].name, sizeof defs[i].name, "C%u", unsigned(col + 1));
    else
      std::snprintf(defs[i].name, sizeof defs[i].name, "%s", ColumnLetters(col).c_str());
  }
  Cell cell;
  Value v;
  for (const biff::CellRef& e : r.cells) {
    const uint32_t i = e.col - r.range.c1;
    DecodeCell(r, e.record, e.col, &cell);
    if (!CellToValue(r, cell, &v)) continue;
    if (e.row + 1 == r.range.r1) {
      // A title: the cell's text form.
      char text[kMaxColumnName + 1];
      if (v.kind == kValueBorrowedText) {
        StrCopyPadded(text, cell.text.c_str(), sizeof text);
      } else {
        char buffer[256];
        ValueToText(&v, buffer, sizeof buffer, -1, 0);
        StrCopyPadded(text, buffer, sizeof text);
      }
      IdentMakeValid(text);
      if (text[0]) std::memcpy(defs[i].name, text, sizeof text);
      continue;
    }
    uint8_t type;
    size_t width;
    switch (v.kind) {
      case kValueInteger:
        type = kFieldInteger, width = 11;
        break;
      case kValueDate:
        type = kFieldDate, width = 10;
        break;
      case kValueFloat:
        type = kFieldFloat, width = 10;
        break;
      case kValueLogical:
        type = kFieldLogical, width = 1;
        break;
      default:
        type = kFieldChar, width = std::min(cell.text.size(), kMaxText);
        break;
    }
    Combine(&defs[i].value.kind, type);
    widths[i] = uint8_t(std::max<size_t>(widths[i], width));
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (defs[i].value.kind == 0) defs[i].value.kind = kFieldChar;
    defs[i].width = uint8_t(std::max<uint8_t>(widths[i], 1));
    if (defs[i].value.kind == kFieldChar)
      defs[i].width = uint8_t(std::max<uint8_t>(widths[i], 1));
    else if (defs[i].value.kind == kFieldFloat)
      defs[i].width = 10;
  }
  found->fields = defs;
  found->fieldCount = count;
  s->columnCount = int32_t(count);
  found->version = r.book.version == 8 ? kVersionBiff8 : kVersionOther;
  return 1;
}

// A failed describe leaves nothing, its range text included, as a failed
// attach does.
int16_t XlsDescribe(DataSource* s, DataDescription* found) {
  try {
    Reader* r = NewReader(s);
    const bool ok = r && Load(s, *r, true, true) && DescribeColumns(s, *r, found);
    if (!ok) {
      XlsClose(s);
      return 0;
    }
    FreeReader(s);
    return 1;
  } catch (const std::bad_alloc&) {
    XlsClose(s);
    Push(kErrNoMemory, nullptr);
    return 0;
  }
}

}  // namespace

const DataDriver* ExcelDataDriver() {
  static const DataDriver driver = {
      nullptr, XlsAttach, XlsDescribe, XlsOpen,  XlsRelease,
      XlsRead, nullptr,   nullptr,     XlsClose, nullptr,
  };
  return &driver;
}

}  // namespace layerio
