// Row changes committed whole or undone (rowchange.h).
#include "mapfile/tables/rowchange.h"

#include "mapfile/foundation/error.h"
#include "mapfile/foundation/file.h"
#include "mapfile/foundation/path.h"
#include "mapfile/objects/objstore.h"
#include "mapfile/tables/drivers/drivers.h"
#include "mapfile/tables/fieldindex.h"
#include "formats/dbfheader.h"

namespace layerio {

namespace {

// The files of a change, in the order a commit writes each kind of page:
// the .ID and map files, the field indexes, and the data file, whose
// header counts the rows, last.
struct ChangeFiles {
  FileHandle handles[4];
  int32_t headerBytes[4];
  int count = 0;

  void Add(FileHandle handle, int32_t header) {
    if (!handle) return;
    handles[count] = handle;
    headerBytes[count] = header;
    ++count;
  }
};

DbfFile* DataFile(const TableObject* table) {
  if (table->source.kind != kDataNative && table->source.kind != kDataDbase) return nullptr;
  return static_cast<DbfFile*>(table->source.params.ptr[0]);
}

ObjStore* MapStore(const TableObject* table) {
  ObjStore* store = table->store;
  return store && store->kind == kObjStoreMapFile && store->backendOpen ? store : nullptr;
}

IndexFile* Indexes(const TableObject* table) {
  IndexFile* indexes = table->indexes;
  return indexes && indexes->useCount > 0 ? indexes : nullptr;
}

ChangeFiles FilesOf(const TableObject* table) {
  ChangeFiles files;
  if (ObjStore* store = MapStore(table)) {
    if (store->ids.mode != 0) files.Add(store->ids.file, 0);
    files.Add(store->map.file, int32_t(MapFirstBlockPosition(&store->map)));
  }
  if (IndexFile* indexes = Indexes(table)) files.Add(indexes->file, kIndexPageSize);
  files.Add(DbfFileOf(DataFile(table)), int32_t(dbfheader::kHeaderSize));
  return files;
}

// Hands what the table keeps in memory of its files to the file layer.
bool Sync(TableObject* table) {
  bool ok = DbfSync(DataFile(table)) == kDbfOk;
  if (ObjStore* store = MapStore(table)) ok = ObjStoreSync(store) && ok;
  if (IndexFile* indexes = Indexes(table)) ok = IndexFileFlush(indexes) && ok;
  return ok;
}

// The table as its files hold it: what was not committed is dropped from
// the files and forgotten by the table.
void Revert(TableObject* table, const ChangeFiles& files) {
  for (int k = 0; k < files.count; ++k) FileRevert(files.handles[k]);
  DbfFile* data = DataFile(table);
  DbfReload(data);
  uint32_t rows = 0;
  DbfRecordCount(data, &rows);
  table->source.rowCount = rows;
  table->rowCount = rows;
  if (table->source.currentRow > rows) table->source.currentRow = 0;
  if (ObjStore* store = MapStore(table)) {
    store->ids.lastRow = int32_t(rows);
    if (store->table) store->table->lastRow = int32_t(rows);
    ObjStoreReload(store);
  }
  if (IndexFile* indexes = Indexes(table)) IndexFileDiscard(indexes);
}

int16_t FailWith(FileHandle file) {
  char name[kPathCapacity];
  name[0] = '\0';
  if (file) FileBaseName(file, name);
  ErrorClear();
  ErrorPush(kErrorSeverity, kErrDataWrite, name, nullptr);
  return 0;
}

}  // namespace

int16_t RowChangeBegin(TableObject* table, RowChange* change) {
  *change = RowChange{};
  if (!DataFile(table)) return 1;
  const ChangeFiles files = FilesOf(table);
  // What earlier work left unwritten is written first, so that an undo has a
  // whole table to go back to.
  FileHandle failed = 0;
  if (!Sync(table)) return FailWith(DbfFileOf(DataFile(table)));
  for (int k = 0; k < files.count; ++k) {
    if (!FileGuard(files.handles[k], files.headerBytes[k])) return FailWith(files.handles[k]);
  }
  if (!FileCommit(files.handles, files.count, &failed)) return FailWith(failed);
  change->guarded = true;
  change->failuresBefore = FileWriteFailures();
  return 1;
}

int16_t RowChangeEnd(TableObject* table, RowChange* change) {
  if (!change->guarded) return 1;
  change->guarded = false;
  const ChangeFiles files = FilesOf(table);
  FileHandle failed = 0;
  const bool clean = FileWriteFailures() == change->failuresBefore;
  if (clean && Sync(table) && FileWriteFailures() == change->failuresBefore &&
      FileCommit(files.handles, files.count, &failed)) {
    return 1;
  }
  Revert(table, files);
  return FailWith(failed ? failed : DbfFileOf(DataFile(table)));
}

}  // namespace layerio
