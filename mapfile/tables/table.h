// The records shared by Layerio's table code: the open table, the pending
// row buffers, view column slots, and the operations of the data-source
// dispatcher, the column rules and the reopening of a view's files. It
// builds on what the data-source drivers see (datasource/datasource.h: the
// data source, its fields and the driver record).
//
// The dispatcher (dispatch.cpp) selects a driver by the data source's kind
// byte; a driver is a DataDriver record of hooks. The drivers are the
// family drivers/, whose drivers.h lists the kinds they serve; a kind
// without a driver fails with kErrNoDriver pushed.
//
// Results are 1 for success and 0 for failure unless said otherwise; a
// failure has pushed its reason on the foundation's error stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mapfile/foundation/file.h"
#include "mapfile/foundation/memory.h"
#include "mapfile/foundation/records.h"
#include "mapfile/tables/datasource/datasource.h"

namespace layerio {

struct CoordSys;
struct GeomObject;
struct IndexFile;  // the open field-index file (fieldindex.h)
struct TableObject;

// ===== Codes =================================================================

// The table code's own; the data sources' are in datasource/datasource.h.
enum TableErrorCode : int16_t {
  kErrColumnNameInvalid = 348,   // with the name
  kErrColumnNameReserved = 675,  // with the name
  kErrViewReopen = 824,          // with the view's name or "Selection"
};

// File-layer kinds the table code names.
enum TableFileKind : int {
  kFileKindTable = 1,  // .TAB definition
  kFileKindBare = 2,
  kFileKindText = 4,  // .TXT
  kFileKindMap = 5,
  kFileKindMapId = 6,
  kFileKindIndex = 7,    // .IND
  kFileKindNative = 17,  // .DAT
  kFileKindDbase = 18,   // .DBF
  kFileKindLotus = 20,
  kFileKindExcel = 21,
  kFileKindRaster = 44,
  kFileKindAccess = 63,
  kFileKindQuery = 67,
  kFileKindShape = 76,
  kFileKindCsv = 85,
};

inline constexpr uint8_t kOpenCountHeld = 255;

// ===== Pending row buffers (kind 11) =========================================

struct RowBufferRecord {
  RowBufferRecord* next;  // list link, first
  uint32_t row;
  uint32_t count;  // value slots
  Value* values;
};

struct RowBufferList {
  List rows;  // of RowBufferRecord
  uint32_t nextRow;
};

int16_t RowBufferInit(DataSource* source);
int16_t RowBufferFind(const RowBufferList* list, uint32_t row, RowBufferRecord** out);
int16_t RowBufferAt(const RowBufferList* list, uint32_t n, RowBufferRecord** out);
int16_t RowBufferUpdate(DataSource* source, uint32_t row, const FieldDef* fields, int32_t count);
int16_t RowBufferRead(DataSource* source, uint32_t row, FieldDef* fields, int32_t count);
int16_t RowBufferFree(DataSource* source);
// The list of a kind-11 source (null when it has none).
RowBufferList* RowBufferListOf(const DataSource* source);
// 1 when the overlay of `source` holds `row`; its values are then assigned to
// the fields.
int16_t RowBufferLookup(DataSource* source, uint32_t row, FieldDef* fields, int32_t count);

// ===== Type clauses of foreign files =========================================

struct TypeClauseOptions {
  int charset;
  char delimiter;
  uint8_t titles;
  const char* range;     // worksheets; null or "" when none
  const char* database;  // Access
  const char* table;     // Access
  uint8_t accessFormat;  // 4, 5; 0 not given
  const char* password;  // Access; null or "" when none
};

// Appends the type part to the NUL-terminated text in a buffer of `size`
// bytes; 0 (text unchanged) when it does not fit or the kind has none.
int16_t TypeClauseWrite(char* text, size_t size, int fileKind, const TypeClauseOptions* options);

// No entry reaches the clause defaults yet: only the tests call them.
// The defaults of an omitted "Units" value. While a statement runs its
// settings are pushed and popped around it.
uint16_t ClauseDefaultValue(int index);
void ClauseDefaultsPush(const uint16_t values[3]);
void ClauseDefaultsPop();
void ClauseDefaultSetProcess(uint16_t value);  // index 1 outside statements

// ===== Data-source dispatcher ================================================

// The file kind of a data kind's file (0: none).
int DataKindFileKind(uint8_t kind);
// The same for the kinds whose file is the table's companion, beside its
// definition and moved, copied and listed with it; 0 for the others.
int DataKindCompanionKind(uint8_t kind);
void DataSourceDefaults(uint8_t kind, uint32_t params[kDataParamWords]);
int16_t DataSourceCreate(const char* tableName, const char* directory, int fileKind,
                         uint8_t temporary, DataSource* source, uint8_t kind, int32_t columnCount,
                         FieldDef* columns, const uint32_t params[kDataParamWords],
                         FileHandle fileHandle);
int16_t DataSourceAttach(const char* path, int fileKind, DataSource* source, uint8_t kind,
                         int32_t* columnCount, FieldDef* columns);
int16_t DataSourceDescribe(const char* path, TableObject* table);
int16_t DataSourceOpen(DataSource* source, int mode);
int16_t DataSourceRelease(DataSource* source);
int16_t DataSourceRead(DataSource* source, FieldDef* values, uint32_t row, uint8_t* deleted);
int16_t DataSourceReadRow(DataSource* source, FieldDef* values, uint32_t row);
int16_t DataSourceInsert(DataSource* source, FieldDef* values, uint32_t* row);
int16_t DataSourceUpdate(DataSource* source, FieldDef* values, uint32_t row);
int16_t DataSourceClose(DataSource* source, FieldDef* columns);
int16_t DataSourceHasMemo(DataSource* source);
// The range text of a Lotus or Excel source (ptr[2]): a copy of `text`, none
// for null or empty text, replacing any it held. The source owns it: the
// driver's close frees it, and so does an attach that fails. 0 with the
// error pushed when out of memory.
int16_t DataSourceSetRange(DataSource* source, const char* text);
// Frees the range text of a Lotus or Excel source whose driver will never be
// closed; nothing for the other kinds.
void DataSourceFreeRange(DataSource* source);
// The driver for a kind, or null when the kind has none built.
const DataDriver* DataDriverFor(uint8_t kind);

// ===== Views, column slots =====================================================

// A column of a view: the one-reference expression reads the table's field.
struct ColumnSlot {
  char name[32];
  uint8_t kind;
  uint16_t displayWidth;
  uint8_t decimals;
  uint8_t editable;
  uint8_t* expr;  // {241, 26, offset} then the field number; owned
  TableObject* table;
};

// The auxiliary column record of a table: its slots and their name buffer.
struct ColumnSet {
  char* buffer;
  uint32_t count;
  ColumnSlot* slots;
};

// One part table of a view, with its link to the part after it when the
// parts are chained through field indexes.
struct ViewPart {
  TableObject* table;
  uint32_t opens;       // opens this view holds on the part
  uint32_t linkField;   // chained: field of the next part whose value links
  uint32_t indexField;  // chained: field of this part whose index is searched
};

enum JoinKind : uint8_t { kJoinNone = 0, kJoinTuple = 1, kJoinChained = 2 };

// ===== Open table ============================================================

struct TableObject {
  TableObject* next;  // link of the open-table list the table is on
  char name[32];
  uint8_t hidden;  // not found by TableFindByName
  FileHandle defFile;
  char* description;  // owned; null when none
  int16_t version;
  int16_t readEntireVersion;
  int16_t editVersion;
  uint8_t readOnly;
  uint8_t linked;
  uint8_t webFeature;
  uint8_t editState;
  uint8_t serverFlag;
  uint8_t openForWrite;
  uint32_t fieldCount;
  FieldDef* fields;
  uint32_t rowCount;
  DataSource source;
  CoordSys* coordSys;
  ObjStore* store;  // null: no map part
  FileHandle indexFile;
  MetadataNode* metadata;  // owned; null when none
  void* linkedRecord;
  ColumnSet* columns;
  // As a view over part tables (partCount 0: the table is its own part).
  uint32_t partCount;
  ViewPart* parts;
  uint8_t joinKind;
  uint8_t failed;
  FileHandle tupleFile;
  uint32_t tupleCount;
  int32_t reportingPart;  // tuple join: -1 the last part
  uint32_t viewOpenCount;
  uint32_t position;  // the row TableMoveTo stands on
  // Hooks of the field-index file (null until built): open for reading,
  // close.
  int16_t (*indexOpen)(TableObject* table, int mode);
  void (*indexClose)(TableObject* table);
  int16_t (*tupleOpen)(TableObject* view);
  void (*tupleClose)(TableObject* view);
  uint32_t partOpens;  // opens a view holds on the table as its own part
  // The open field-index file (null when the table has none), and a view's
  // temporary one with its cached expression indexes.
  IndexFile* indexes;
  void* searchCache;
  // 0 not bound; 1 plain view of one table; others as the view layer sets.
  uint8_t viewKind;
  uint8_t temporary;  // close deletes the table's files
  // The library-wide change counter at the table's last row change (insert,
  // update, delete); expression indexes built before it are stale.
  uint32_t changeStamp;
  // This open has written, or is about to write, the data file of a table
  // whose definition is dated against it: the definition is written again
  // once the data file is closed.
  uint8_t dataWritten;
  // The pager's group of the table's files while rows are changed
  // (rowchange.h; the pager owns the order in which a change reaches the
  // disk), 0 none.
  int32_t fileGroup;
  // A table its handle made and fills: its rows are committed together,
  // when it is closed or another kind of change comes.
  uint8_t loading;
};

// The roles of a table's files in its rollback journal (rowchange.h).
enum TableFileRole : uint8_t {
  kRoleData = 1,
  kRoleMap = 2,
  kRoleMapId = 3,
  kRoleIndex = 4,
};

// The library-wide counter of row changes; TableNoteChange raises it and
// records it in the table's changeStamp.
uint32_t& TableChangeCounter();
void TableNoteChange(TableObject* table);

// ===== Moving through an open table ==========================================

inline constexpr int kMoveNext = 1;
inline constexpr int kMovePrevious = 2;
inline constexpr int kMoveBeforeFirst = 3;
inline constexpr int kMoveAfterLast = 4;
inline constexpr int kMoveTo = 5;

// No entry reaches TableMoveTo yet: only the index search, itself unreached, calls it.
// Moves the table's position and reads that row from each of its parts; 1
// when the row was read. The parts of a chained view are found through the
// field indexes of their linking fields, built on first use.
int16_t TableMoveTo(TableObject* table, int move, uint32_t row, uint32_t* rowOut, int* atEnd);

// ===== Columns, reopening, versions ==========================================

// The names given so far in one table (compared ignoring case).
struct ColumnNameList {
  char (*names)[32];
  int32_t count;
  int32_t capacity;
};
void ColumnNameListFree(ColumnNameList* list);

int16_t ColumnNameCheck(const char* name);
// Makes `name` (a buffer of 32 bytes) valid and, with a list, unique within
// it, and adds it to the list. 0 only when the list cannot grow.
int16_t ColumnNameUnique(char* name, ColumnNameList* list);
// The same over a table's own fields 0..count-1 (the list is their names).
int16_t ColumnNamesMakeUnique(FieldDef* columns, int32_t count);
int16_t ColumnTypeText(uint8_t type, int width, int decimals, char* text, size_t size);
uint16_t ColumnDisplayWidth(uint8_t kind, int width);
int16_t ColumnSlotInit(ColumnSlot* slot, TableObject* view, TableObject* table,
                       const FieldDef* column, uint32_t field);
void ColumnSlotFree(ColumnSlot* slot);
int16_t TableExprEval(const ColumnSlot* slot, Value* out);
void ColumnSetFree(ColumnSet** set);

int16_t TableFilesReopen(TableObject* view, int write);
void TableLinksRelease(TableObject* view);

// No entry reaches the open-table lists yet: only the tests call them.
// The two lists of open tables (0 and 1).
TableObject** TableListHead(int which);
void TableListAdd(int which, TableObject* table);
int16_t TableListRemove(int which, TableObject* table);
int16_t TableFindByName(const char* name, TableObject** out, int* list);
int16_t TableFindByNameAll(const char* name, TableObject** out, int* list);
uint32_t TableRowCount(const TableObject* view);
int16_t TableIsShapefile(const TableObject* table);

struct TableVersions {
  int16_t table;
  int16_t readEntire;
  int16_t edit;
};
void TableSetVersions(TableObject* table, int16_t version);
void TableVersionsRaise(TableVersions* versions, int16_t table, int16_t readEntire, int16_t edit);
int16_t TableVersionsForFeatures(const TableVersions* in, TableVersions* out,
                                 const TableObject* table);
int16_t TableVersionsForProjection(const TableVersions* in, TableVersions* out, int projection);
int16_t TableVersionsForCoordSys(const TableVersions* in, TableVersions* out,
                                 const CoordSys* coordSys);
int16_t TableVersionsForObject(const TableVersions* in, TableVersions* out,
                               const GeomObject* object, const TableObject* table);

}  // namespace layerio
