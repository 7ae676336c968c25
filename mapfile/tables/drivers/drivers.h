// The data-source drivers of Layerio's tables: dBASE and native files,
// delimited text, Lotus and Excel worksheets, Access databases and remote
// databases. Each is a DataDriver record of hooks that the dispatcher
// (dispatch.cpp) calls by the data source's kind; a driver sees of the table
// code only what datasource/datasource.h declares.
//
// This header is all the rest of the table code sees of them: the list of
// kinds that have a driver, with the operations the dispatcher hands each
// one; the calls of the dBASE record layer that the row-change journal makes
// on an open data file; and the settings of an Access source, which the
// table definition reads and writes. The rest is the drivers' own.
#pragma once

#include <cstdint>
#include <string>

#include "mapfile/tables/datasource/datasource.h"

namespace layerio {

// ===== Drivers and the kinds they serve ======================================

const DataDriver* DbaseDataDriver();   // kind 1
const DataDriver* NativeDataDriver();  // kind 5
const DataDriver* TextDataDriver();    // kinds 3 and 12
const DataDriver* LotusDataDriver();   // kind 2
const DataDriver* ExcelDataDriver();   // kind 4
const DataDriver* AccessDataDriver();  // kind 8
const DataDriver* RemoteDataDriver();  // kind 10

// The operations of the dispatcher that it hands to a kind's driver. What a
// kind's entry leaves out the dispatcher refuses for it (or, for the kinds
// without a file, does itself).
enum DriverOp : uint16_t {
  kOpCreate = 1 << 0,
  kOpAttach = 1 << 1,
  kOpDescribe = 1 << 2,
  kOpOpen = 1 << 3,
  kOpRelease = 1 << 4,
  kOpRead = 1 << 5,
  kOpInsert = 1 << 6,
  kOpUpdate = 1 << 7,
  kOpClose = 1 << 8,
};

inline constexpr uint16_t kOpsAll = kOpCreate | kOpAttach | kOpDescribe | kOpOpen | kOpRelease |
                                    kOpRead | kOpInsert | kOpUpdate | kOpClose;
// A worksheet is read in place: it is neither made nor written.
inline constexpr uint16_t kOpsReadOnly =
    kOpAttach | kOpDescribe | kOpOpen | kOpRelease | kOpRead | kOpClose;

struct DriverKind {
  uint8_t kind;
  const DataDriver* (*driver)();
  uint16_t ops;  // DriverOp bits
};

// Every data kind that has a driver. A new driver adds its kind here, and
// the dispatcher takes it through the operations its entry names.
inline constexpr DriverKind kDriverKinds[] = {
    {kDataDbase, DbaseDataDriver, kOpsAll},
    // The definition declares a native file's columns: nothing to describe.
    {kDataNative, NativeDataDriver, kOpsAll & ~kOpDescribe},
    // Delimited text is appended to, never updated in place.
    {kDataText, TextDataDriver, kOpsAll & ~kOpUpdate},
    // Comma text is only made and described; it is read back as kind 3.
    {kDataCsv, TextDataDriver, kOpCreate | kOpDescribe},
    {kDataLotus, LotusDataDriver, kOpsReadOnly},
    {kDataExcel, ExcelDataDriver, kOpsReadOnly},
    {kDataAccess, AccessDataDriver, kOpsAll},
    // A remote table lives on its server: there is nothing to make or bind
    // here, and a release only ends the count of opens.
    {kDataRemote, RemoteDataDriver, kOpDescribe | kOpOpen | kOpRead | kOpInsert | kOpUpdate},
};

// The entry of a kind, or null when the kind has no driver.
constexpr const DriverKind* DriverKindOf(uint8_t kind) {
  for (const DriverKind& entry : kDriverKinds)
    if (entry.kind == kind) return &entry;
  return nullptr;
}

// True when the dispatcher hands `op` for `kind` to the kind's driver.
constexpr bool DriverHandles(uint8_t kind, DriverOp op) {
  const DriverKind* entry = DriverKindOf(kind);
  return entry && (entry->ops & op) != 0;
}

// ===== The dBASE record layer of an open dBASE or native source ==============

// The open data file of a kind-1 or kind-5 source (params.ptr[0]).
struct DbfFile;

// Results of the record layer.
enum DbfResult : int16_t {
  kDbfOk = 0,
  kDbfFailed = 1,
  kDbfNotDbase = 2,
  kDbfOutOfRange = 3,
  kDbfWriteFailed = 4,
};

// Hands the buffered run and, when the file changed, the header's count and
// date to the file layer, leaving the file open: the file then holds every
// record given so far.
int16_t DbfSync(DbfFile* state);
// Forgets what the layer holds of the file beyond what it holds on disk:
// the buffer empties and the count is read again from the file's header.
int16_t DbfReload(DbfFile* state);
int16_t DbfRecordCount(DbfFile* state, uint32_t* count);
// The file entry the layer reads and writes.
FileHandle DbfFileOf(const DbfFile* state);

// ===== Access sources (kind 8) ===============================================

// The database, its table, the password and the format version (4: the
// older format) of a data source; kept in the source until close. The row
// map is the ".aid" companion of `rowMap` (the data part's own file when
// empty).
struct AccessSettings {
  std::string database;
  std::string table;
  std::string password;
  uint8_t version = 0;
  std::string rowMap;
};

// Gives a kind-8 source its settings before create, attach or describe.
int16_t AccessSourceSetup(DataSource* source, const AccessSettings& settings);
// The settings of a source (null when it has none).
const AccessSettings* AccessSourceSettingsOf(const DataSource* source);
// Gives a copy of a source record the settings of the record it copies.
void AccessSourceSettingsCopy(const DataSource* from, DataSource* to);

}  // namespace layerio
