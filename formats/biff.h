// The records of a spreadsheet workbook in its binary file format, versions
// BIFF2 to BIFF8: the record stream of a file, the workbook's globals and
// the cells of one sheet. Both worksheet readers of the tree (the map
// tables' workbook driver and the table library's spreadsheet provider) read
// through it; each turns the texts and values into its own terms.
//
// BIFF2-4 files are one worksheet whose records start at the first byte.
// BIFF5 and BIFF8 workbooks live in the `Workbook` (or `Book`) stream of a
// compound document (cfb.h); a bare BIFF5/8 record stream is read as well.
// A record is a 16-bit type, a 16-bit length and that many bytes.
//
// A pure decoder over bytes in memory, without state. Every length, count
// and offset inside a record is checked against the record's own length and
// every record against the stream: a damaged file is a status, never a read
// outside the bytes. A field that does not fit its record is skipped where
// the rest of the record still reads (a cell, a name), and is damage where
// nothing after it could be trusted (the sheet list, the shared strings).
//
// Texts come as they are stored: before BIFF8 as bytes of the workbook's
// code page (the CODEPAGE record's number), in BIFF8 as UTF-16 units (the
// 8-bit form of BIFF8 texts is UTF-16 with the high bytes left out, and
// comes widened). Converting them is the caller's: no text is cut short here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace biff {

enum class Status {
  kOk,
  kNotWorkbook,  // no workbook stream, or a first record that is no BOF this reader knows
  kDamaged,      // a record, a length or the sheet list is out of bounds
  kNoSheetBof,   // a sheet's offset does not lead to a sheet of the workbook's version
  kPassword,     // the workbook is protected by a password
};

struct Text {
  std::u16string units;
  bool codePage = false;  // units are bytes of the workbook's code page, else UTF-16
};

struct Sheet {
  Text name;            // BIFF2-4: the one sheet, without a name
  uint32_t offset = 0;  // of its BOF record in the stream
};

// A block of cells of one sheet, 0-based and inclusive.
struct Area {
  int sheet = 0;
  uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
};

struct DefinedName {
  Text name;
  int localSheet = -1;  // -1: a name of the whole workbook
  Area area;
};

// What a number format says of the numbers it shows.
enum FormatKind : uint8_t {
  kPlainFormat = 0,
  kDateFormat = 1,       // a day, month or year part before any hour part
  kFiveDigitFormat = 2,  // five zeros in a row ("00000"): a code such as a ZIP Code
};

struct Workbook {
  int version = 0;  // 2, 3, 4, 5 or 8
  bool r1c1 = false;
  bool date1904 = false;  // day 0 is 1 January 1904, else 31 December 1899
  int codePage = -1;      // of 8-bit texts; -1 when the workbook names none
  std::vector<Sheet> sheets;
  // The names whose formula is one cell or one area (perhaps in parentheses
  // or through another name); the others are left out.
  std::vector<DefinedName> names;
  std::vector<uint8_t> formatKinds;  // by number-format index
  std::vector<uint8_t> xfKinds;      // by cell-format index
  std::vector<Text> strings;         // the shared strings (BIFF8)
};

// The record stream of a file's bytes: the workbook stream of a compound
// document, else the bytes themselves, moved rather than copied (a bare
// stream is the whole file). kNotWorkbook when a compound document holds no
// workbook stream, kDamaged when its container is damaged.
Status ReadStream(std::vector<uint8_t>&& bytes, std::vector<uint8_t>* stream);

// Reads the globals: of a workbook up to its first end-of-file record, of a
// BIFF2-4 worksheet the whole stream. A workbook without sheets is damaged.
Status ReadGlobals(const std::vector<uint8_t>& stream, Workbook* book);

// The first and last rows and columns a sheet uses.
struct Bounds {
  bool any = false;  // false: the sheet has no cells
  uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
};

// A cell found by a scan: its place and the offset of its record's header.
struct CellRef {
  uint32_t row;
  uint16_t col;
  uint32_t record;
};

// Walks a sheet's records from its BOF at `start` to its end: the used
// range (the sheet's DIMENSIONS record, else the cells' own) into *bounds
// when it is not null, and, when `want` is not null, every cell inside the
// rows and columns of `want` into *cells, in the order of the records. The
// range of the cells alone goes into *cellBounds when it is not null: a
// DIMENSIONS record may claim more, and a damaged one anything.
Status ScanSheet(const Workbook& book, const std::vector<uint8_t>& stream, size_t start,
                 Bounds* bounds, const Area* want, std::vector<CellRef>* cells,
                 Bounds* cellBounds = nullptr);

// Puts the cells of a scan in order of row, then column (keeping the order
// of the records among equals), and fills *rowFirst with where each row
// from `firstRow` to `lastRow` starts among them, with one more entry at the
// end: row r's cells are [rowFirst[r - firstRow], rowFirst[r - firstRow + 1]).
void IndexRows(std::vector<CellRef>* cells, uint32_t firstRow, uint32_t lastRow,
               std::vector<uint32_t>* rowFirst);

enum class CellKind : uint8_t { kNone, kInteger, kNumber, kLogical, kError, kText };

struct Cell {
  // kNone: blank, or a formula whose cached result is an error or missing;
  // kError: an error value typed into the cell.
  CellKind kind = CellKind::kNone;
  double number = 0;
  int32_t integer = 0;  // BIFF2's integer cells
  bool logical = false;
  Text text;            // a text of the cell itself
  int64_t shared = -1;  // else the index of a shared string of the workbook
  uint8_t format = kPlainFormat;
};

// The cell at column `col` of the record whose header is at `record` (an
// offset a scan gave). A record that cannot hold the cell gives kNone.
void DecodeCell(const Workbook& book, const std::vector<uint8_t>& stream, uint32_t record,
                uint32_t col, Cell* cell);

// The OLE date (days from 30 December 1899, the fraction the time of day)
// of a cell's serial day number in the workbook's date system; false for a
// serial that is negative, not finite or past 31 December 9999. The 1900
// system counts a 29 February 1900 that never was, so its days 1 to 59 are
// one behind the OLE count (day 1 is 1 January 1900) and its day 60 reads
// as 28 February.
bool SerialToOleDate(double serial, bool date1904, double* ole);

// The text of a text cell.
inline const Text& TextOf(const Workbook& book, const Cell& cell) {
  return cell.shared >= 0 ? book.strings[size_t(cell.shared)] : cell.text;
}

}  // namespace biff
