// What a data-source driver of Layerio's tables sees of the table code, and
// all it sees: the data source it serves (DataSource, with its parameter
// words), the fields it reads and writes (FieldDef, the field types), the
// record of hooks it fills (DataDriver), the codes it pushes, and the few
// services of the table code it calls, each a function. The table code
// (table.h) builds on it; the drivers (drivers/) include this and nothing
// else of the table code.
//
// Results are 1 for success and 0 for failure unless said otherwise; a
// failure has pushed its reason on the foundation's error stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mapfile/foundation/file.h"
#include "mapfile/foundation/records.h"
#include "formats/endian.h"

namespace layerio {

struct FieldIndex;    // a field's index: the table code's own
struct MetadataNode;  // a table's metadata: the table code's own
struct ObjStore;      // mapfile/objects/objstore.h

// ===== Codes =================================================================

enum DataErrorCode : int16_t {
  kErrNoMemory = 304,        // out of memory in describe or update
  kErrDataOpen = 386,        // no open for the kind; attach failed silently
  kErrDataCreate = 497,      // create failed without an error of its own
  kErrDbaseFieldType = 721,  // describe met a field it cannot take
  kErrTooManyColumns = 877,  // create with more than 250 columns
  kErrDataWrite = 881,       // insert or update refused or failed silently
  // A kind that has no driver in this library; the argument is the kind as a
  // number.
  kErrNoDriver = 1950,  // PX_ERROR_NO_DRIVER
  // A row value its column's type, or the column's field in the data file,
  // cannot hold; with the column's name and the value's text. The row is
  // not written.
  kErrValueRefused = 1960,
};

// ===== Field types, data kinds ===============================================

// The field type is also the kind of the field's current value.
enum FieldType : uint8_t {
  kFieldChar = 1,
  kFieldDecimal = 2,
  kFieldInteger = 3,
  kFieldSmallint = 4,
  kFieldDate = 5,
  kFieldLogical = 6,
  kFieldChar25 = 7,  // becomes Char 25 at create
  kFieldFloat = 8,
  kFieldMemo = 9,
};

enum DataKind : uint8_t {
  kDataNone = 0,        // rows are only counted
  kDataDbase = 1,       // .DBF
  kDataLotus = 2,       // .WKS, read only
  kDataText = 3,        // delimited text, .TXT
  kDataExcel = 4,       // .XLS, read only
  kDataNative = 5,      // .DAT
  kDataRaster = 6,      // raster image table, no rows
  kDataAccess = 8,      // .mdb
  kDataQuery = 9,       // .QRY, no driver
  kDataRemote = 10,     // remote database table
  kDataRowBuffer = 11,  // pending row buffers in memory
  kDataCsv = 12,        // comma-delimited text, create and describe only
};

inline constexpr int kMaxColumnName = 31;
inline constexpr int kDataParamWords = 11;

// ===== Fields ================================================================

// The widest Decimal a table definition declares, and the most decimals a
// Decimal of a width keeps: a digit and the point stand before them, and a
// Decimal narrower than 3 keeps none.
inline constexpr int kDecimalWidthMax = 20;
constexpr int DecimalDecimalsMax(int width) { return width > 2 ? width - 2 : 0; }
// True when a table definition declares a Decimal of this width and these
// decimals as they are; its reader takes any other as the nearest one.
constexpr bool DecimalDeclarable(int width, int decimals) {
  return width >= 1 && width <= kDecimalWidthMax && decimals >= 0 &&
         decimals <= DecimalDecimalsMax(width);
}
// A Decimal's digits, the terminator and room.
inline constexpr size_t kDecimalDigitsSize = 24;

// One field of an open table. The value's kind is the field type; Char and
// Memo values own a text payload of width + 1 bytes while the table is open.
// A Decimal's value is a double, which holds about 16 digits: beside it
// `digits` keeps the text the value was given or read as (with the field's
// decimals, DecimalDigitsSet), which the row text shows and the data file
// stores, so that a Decimal keeps every digit its text has. The digits stand
// for the value only while the double is still `digitsOf`; every read of a
// row sets or clears them.
struct FieldDef {
  char name[32];
  uint8_t width;
  uint8_t decimals;
  FieldIndex* index;  // null when the field has no field index
  // The index the definition names for the field when its index file could
  // not be opened (missing, damaged or cut short): the table is read
  // without it, and a search by it says so. 0 otherwise.
  uint16_t namedIndex;
  uint16_t readOnly;
  uint16_t autokey;
  Value value;
  char digits[kDecimalDigitsSize];
  double digitsOf;
  // Set while an update writes a row whose new text for this field is the
  // text the field reads as: the drivers keep its stored bytes, so that
  // what the library reads it takes back (a stored date that names no day,
  // a text it reads as no date) and a field the update does not change is
  // not rewritten.
  uint8_t unchanged;
};

// ===== Data source ===========================================================

// Parameter words by kind (word n is byte 4n of `params`):
//   1 dBASE, 5 native: word 2 the file's charset; low half of word 3 (dBASE)
//     the flag that Decimal widths in the file exclude the point and the
//     decimals. Driver state: ptr[0] the open dBASE-layer file state,
//     ptr[1] the record buffer.
//   11 row buffers: word 2 the charset; ptr[0] the RowBufferList, ptr[1]
//     the in-memory object store of the rows (an ObjStore of kind 2).
//   3 delimited text, 12 comma text: byte 8 the delimiter, byte 9 the
//     title-line flag, word 3 the charset, word 4 the mode of the current
//     open; ptr[0] and ptr[1] the two 4,096-byte line buffers.
//   2 Lotus, 4 Excel: word 3 first column, word 4 first row, the 16-bit
//     word at byte 24 and at byte 28 the titles flag; ptr[1] the reader
//     state, ptr[2] the range text.
//   8 Access: word 6 the charset; bit 0 of the 16-bit word at byte 28 marks
//     memo columns; ptr[4] the owning table name (set at create).
// The 32-bit words are what a table definition and the defaults fill in;
// words that hold an address keep it in `ptr` under the same number, so the
// record holds 64-bit addresses without packing them into 32 bits.
struct DataParams {
  uint32_t words[kDataParamWords];
  void* ptr[kDataParamWords];

  uint8_t Byte(int at) const { return reinterpret_cast<const uint8_t*>(words)[at]; }
  void SetByte(int at, uint8_t b) { reinterpret_cast<uint8_t*>(words)[at] = b; }
  uint16_t Half(int at) const { return QLoadU16LE(reinterpret_cast<const uint8_t*>(words) + at); }
  void SetHalf(int at, uint16_t h) { QStoreU16LE(reinterpret_cast<uint8_t*>(words) + at, h); }
};

struct RowOverlay;

struct DataSource {
  uint8_t kind;
  uint8_t openCount;  // 0 closed, 1..254 opens, 255 held
  uint8_t temporary;  // close deletes the data file
  FileHandle file;    // the data file's entry, 0 when none
  uint16_t driverFlag;
  int32_t columnCount;
  uint32_t rowCount;
  uint32_t currentRow;  // 1-based, 0 none
  DataParams params;
  RowOverlay* overlay;  // the table's pending-row overlay, or null
  uint8_t shapeFile;    // dBASE data of a shapefile (read-only)
  uint8_t query;        // the definition names a query: cannot open
};

// The pending rows laid over a file-backed source: reads of a row the
// overlay holds take its values, updates write through to it.
struct RowOverlay {
  DataSource source;  // kind 11
};

// ===== Drivers ===============================================================

// What a driver's describe finds in its data file: the table's columns,
// allocated with MemAlloc (the table takes them, whatever the result, and
// frees those it had), and, for a kind whose file tells, the version the
// table's definition takes (0: the table keeps its own).
struct DataDescription {
  FieldDef* fields;
  uint32_t fieldCount;
  int16_t version;
};

// A driver's hooks; a null hook is the dispatcher's "no case". The drivers
// and the kinds they serve are listed in drivers/drivers.h. Columns are
// the table's FieldDef array of `columnCount` entries.
struct DataDriver {
  int16_t (*create)(DataSource* source, FieldDef* columns, int32_t count);
  int16_t (*attach)(DataSource* source, FieldDef* columns, int32_t* count);
  int16_t (*describe)(DataSource* source, DataDescription* found);
  int16_t (*open)(DataSource* source, int mode);
  int16_t (*release)(DataSource* source);
  int16_t (*read)(DataSource* source, FieldDef* columns, uint32_t row, uint8_t* deleted);
  int16_t (*insert)(DataSource* source, FieldDef* columns, uint32_t* row);
  int16_t (*update)(DataSource* source, FieldDef* columns, uint32_t row);
  int16_t (*close)(DataSource* source);
  int16_t (*hasMemo)(DataSource* source);
};

// ===== Services of the table code ============================================

// The library charset (set by PXSetCharset): texts of the data files are
// converted to and from it.
int CurrentTableCharset();

// Allocates the text payload (width + 1) of Char and Memo columns, frees
// every column's payload, blanks every column's value.
int16_t ColumnValuesAlloc(FieldDef* columns, int32_t count);
void ColumnValuesFree(FieldDef* columns, int32_t count);
void ColumnValuesBlank(FieldDef* columns, int32_t count);
// The field takes a value converted to its own kind; a text field keeps its
// buffer (and so its width).
int16_t FieldValueAssign(FieldDef* field, const Value* value);
// Pushes kErrValueRefused for the column with the value's text, or, without
// one, the column's current value as the row text shows it.
void ColumnValueRefused(const FieldDef& column, const char* text = nullptr);
// A Decimal column's digits from a number text that has no more decimals
// than the column (beyond zeros) and fits its width written with them:
// "12345678901234567890", "0.50" for " .5" at two decimals. Any other text,
// and every other column, clears them. Set after the value itself.
void DecimalDigitsSet(FieldDef* column, const char* text);
// The column's digits while they stand for its value; null otherwise.
const char* DecimalDigits(const FieldDef& column);

// The pending rows of a source that keeps its new rows aside until they are
// written (the remote source): a new, empty overlay laid over the source,
// and its freeing; a row added to the overlay's rows (its source, kind 11);
// the in-memory object store of those rows (null when it has none).
int16_t RowOverlayAttach(DataSource* source);
void RowOverlayFree(DataSource* source);
int16_t RowBufferInsert(DataSource* source, uint32_t row, const FieldDef* fields, int32_t count);
ObjStore* RowBufferObjects(const DataSource* source);

// A key index: the keys of one field type and width, each with its row, in
// a field index of a temporary file (the remote source's keys back to its
// rows). A value is keyed as a field of that type with `decimals` keys it.
struct KeyIndex;
// The bytes of a key of a field type and width; 0 for a type that has none.
int KeyIndexKeyLength(uint8_t type, int width);
// A new, empty index; null when it cannot be made.
KeyIndex* KeyIndexCreate(uint8_t type, int width, int decimals);
void KeyIndexFree(KeyIndex* index);
// The value converted to the key type as the index keys it (a Char cut to
// the width), held by the index until its next KeyIndexKeyOf; null when it
// cannot be made.
const Value* KeyIndexKeyOf(KeyIndex* index, const Value* value);
int16_t KeyIndexInsert(KeyIndex* index, const Value* value, uint32_t row);
int16_t KeyIndexDelete(KeyIndex* index, const Value* value, uint32_t row);
// The row of the first key equal to the value's, 0 when there is none. No
// entry reaches it yet: a remote table's rows are read by its host, which
// this library does not have; the tests look the keys up with it.
uint32_t KeyIndexFind(KeyIndex* index, const Value* value);

// Runs a statement's clauses with no definition being read (the remote
// source copies a result into a new table with them). The date mode is 1
// while it runs when `flag` is non-zero, else 2, and comes back to what it
// was however the run ends.
int16_t StatementRun(const char* text, int flag);

// The metadata of a table (a tree of keys with text values, made by the
// first key set), for a driver that writes its table's definition lines: a
// key set ("\IsReadOnly" like any other), and the section written.
int16_t TableMetadataStore(MetadataNode** metadata, const char* key, const char* value);
int16_t TableMetadataWrite(const MetadataNode* metadata, FileHandle stream, const char* indent);

}  // namespace layerio
