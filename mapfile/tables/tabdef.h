// Table definitions (.TAB): the reader that turns a definition into an open
// TableObject (header lines, the clause language, query definitions,
// registration), the writer that emits the same format, registration of
// foreign data files, refreshing them, the pre-300 reader, closing a table
// object, and the open and close workers behind every handle.
//
// Results are 1 for success and 0 for failure unless said otherwise; a
// failure has pushed its reason on the foundation's error stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "layerio.h"
#include "mapfile/coordsys/coordsys.h"
#include "mapfile/foundation/file.h"
#include "mapfile/foundation/pager.h"
#include "mapfile/foundation/path.h"
#include "mapfile/foundation/records.h"
#include "mapfile/tables/table.h"

namespace layerio {

struct MetadataNode;

enum TabDefErrorCode : int16_t {
  kErrDefClauseHere = 301,       // definition clause not allowed here (token)
  kErrDefLegacyNoColumns = 321,  // with the table name
  kErrDefNotDefinition = 329,
  kErrDefAlreadyOpen = 362,
  kErrQueryJoins = 401,
  kErrQueryColumn = 414,
  kErrDefFieldIndex = 501,  // with the field name
  kErrDefVersion = 503,     // the definition's path, "%d.%d"
  kErrDefDataMissing = 505,
  kErrDefUnknownClause = 599,
  kErrDefTableType = 610,
  kErrDefIdentifier = 689,
  kErrDefString = 694,
  kErrDefTypeWord = 714,
  kErrDefWriteFailed = 754,     // with the .TAB path
  kErrDefDescribeFailed = 755,  // with the path
  kErrDefKeyword = 851,         // token, "open" or "create"
  kErrDefFileTime = 923,        // with the file name
  kErrDefAccessVersion = 1309,
  kErrDefRaster = 1921,
  kErrDefView = 1922,
  kErrDefQueryCollect = 1923,
  kErrDefCompressed = 1926,
  kErrDefStale = 1931,
  kErrDefStatus = 1932,
  kErrDefViewBind = 1933,
  kErrDefQuery = 1934,
  kErrDefQueryAsTable = 1937,
};

// Definition kinds of a reader run.
enum DefKind : uint8_t { kDefNone = 0, kDefTable = 1, kDefQuery = 2, kDefNotTable = 3 };

// The record of one reader run.
struct DefParse {
  uint8_t allowTable;  // a table definition may be read
  uint8_t legacy;      // the definition is in the pre-300 form
  uint8_t kind;        // DefKind
  TableObject* table;
  char dataFile[kPathCapacity];
  FileHandle defFile;
  MetadataNode* metadata;
  uint8_t readOnly;
  uint8_t seamless;
  uint8_t drilldown;
  uint8_t quiet;       // silences missing field indexes
  uint8_t namesIndex;  // a field line names a field index
  // The map part: the coordinate system of the "CoordSys" clause.
  uint8_t mapPresent;
  CoordSys mapCoordSys;
  uint8_t webFeature;
};

// The query-collection block (InterfaceState::queryBlock) while
// PXGetQueryInfo reads a definition.
struct QueryCollect {
  uint32_t tableCount;
  PXQueryTable* tables;     // MemAlloc'd
  TableObject** tableDefs;  // the opened definitions of the base tables
  uint32_t columnCount;
  PXQueryColumn* columns;
  PXQueryCondition* conditions;
  uint32_t conditionCount;
};

// ----- reader -----

// Reads a definition and attaches its data and map part. A change of the
// table's rows that a killed process left under way is put back first
// (its journal played, rowchange.h).
TableObject* TableDefinitionOpen(FileHandle defFile);
// The rollback journal of the table whose definition is at defPath (its
// entry defFile, where a link at the name the table was opened by leads),
// and the files a change of the table journals, by role, as the writer and
// every settle derive them: the journal beside the definition as found on
// disk ("<name>.journal", its letter case resolved); the data file (role
// 1) only of native or dBASE data (its path empty when the definition
// cannot be read), and then the map file, the .ID file and the field-index
// file beside the definition. A table of any other data has no role. The
// field-index file may be gone when the definition names no index: a drop
// of the last index stops naming it before the change removes the file.
struct TableJournal {
  std::string journal;
  std::vector<JournalRole> roles;
};
void TableJournalOf(FileHandle defFile, const char* defPath, TableJournal* out);
// The journal's path alone, as TableJournalOf gives it.
std::string TableJournalPath(const char* defPath);
// Settles the rollback journal of the table whose definition is at the
// path (rowchange.h) before its files are read or replaced, and those of
// its name in other letter cases (another definition's over the same
// files; one shown to be of other files is passed by): a journal naming a
// change under way is played back onto the table's files, a stale one of
// the user's own removed. 0 with 825 (a live writer holds it, or a file
// cannot be read, naming the journal or the file) or 1942 (naming the
// journal, and why it was not played: not the user's alone, damaged, of an
// earlier version, not written for the table's files as they are, copied
// with them, the table's files gone, or a file of them that cannot be
// written); nothing is changed then, or what a kill of the playback would
// leave, which the next settle plays.
int16_t TableJournalSettle(const char* defPath);
int16_t DefinitionHeaderRead(FileHandle defFile, DefParse* parse);
// Runs clauses from `text`, or else from `file` (a path), until the input
// ends; 1 when every clause succeeded and no new error was pushed.
int16_t ClauseStreamRun(const char* text, const char* file, int32_t firstLine, DefParse* parse);
int16_t TableIsStale(const TableObject* table, const char* dataPath);

struct CompanionFile {
  char path[kPathCapacity];
  uint32_t kind;
};
// The definition, data, index, map and object-index files of a table; the
// number of entries (at most 5).
int32_t CompanionFileList(const TableObject* table, CompanionFile out[5]);

// The map part of a table read from a definition is one MemAlloc'd block:
// its object store first, then what the store reads of its table.
// table->store points at the block and table->coordSys into the store's
// header, so the coordinate system is never freed on its own.
// TableMapPartClose closes the store and frees the block; the table is left
// without a map part (store and coordSys null).
void TableMapPartClose(TableObject* table);

// ----- writer -----

int16_t TableDefWrite(TableObject* table);
// With `writePath` the definition is written there instead of at its own
// path (a replace's new folder), its names still taken from its own path.
int16_t TableDefWriteFull(TableObject* table, int metadataFlag1, int metadataFlag2,
                          const char* writePath = nullptr);
// With `writePath` the new definition goes there (as above), and the
// companions of an earlier table at the name are left to the caller's
// replace.
int16_t TableRegisterData(const char* defPath, const char* dataPath, const DataSource* source,
                          int metadataFlag, int webFeature, const char* writePath = nullptr);
int16_t TableDataNewer(const char* dataPath, const char* defPath, int* newer,
                       const TableObject* table);
// The library's own writes to the data file of a foreign table (dBASE or
// delimited text) keep its definition current, so that an open reports
// only a change made elsewhere as newer (1931).
// Before an open table's first insert (update 0) or update (1) of its data:
// writes the definition again; 0 (754 pushed) when it cannot be written,
// and then the row must not be written either. 1 for other kinds, for a
// write their driver refuses, and after the first time.
int16_t TableDefReadyForWrite(TableObject* table, int update);
// Once the data file of such a table is closed after writes: writes the
// definition again when the data file is newer, and when its clock still
// makes it newer gives the definition the data file's time. 1 when the
// definition is current; 0 (pushed) when it could not be made so.
int16_t TableDefKeepCurrent(TableObject* table);
// After a commit of such a table's rows, its data file still open: the
// definition takes the data file's time when that is newer, so that a
// process killed before the close leaves a definition that is current. 1,
// or 0 when the times cannot be read or set (nothing pushed).
int16_t TableDefKeepDated(TableObject* table);
// Rebuilds the definition of a foreign table whose data file is newer.
int16_t TableDefRefresh(const char* defPath, const char* dataPath, TableObject* table);
int16_t TableDefReadLegacy(DefParse* parse, FileHandle file);
// The columns a definition declares (owned by the caller: ColumnValuesFree
// then MemFree).
FieldDef* TableDefColumns(FileHandle defFile, int32_t* count, int flag);
void TableClose(TableObject* table);
int16_t TableViewOfTable(TableObject* view, TableObject* table, int refuse);

// ----- open and close workers -----

PXTableHandle OpenTableWorker(const char* path, uint32_t mode, const char* echoPath);
uint16_t CloseTableWorker(PXTableHandle handle, uint16_t commit);

}  // namespace layerio
