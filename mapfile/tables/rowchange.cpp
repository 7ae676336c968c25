// Row changes committed whole or undone (rowchange.h).
#include "mapfile/tables/rowchange.h"

#include <cstring>
#include <string>

#include "formats/dbfheader.h"
#include "mapfile/foundation/error.h"
#include "mapfile/foundation/file.h"
#include "mapfile/foundation/filejournal.h"
#include "mapfile/foundation/pager.h"
#include "mapfile/foundation/path.h"
#include "mapfile/objects/objstore.h"
#include "mapfile/tables/drivers/drivers.h"
#include "mapfile/tables/table.h"
#include "mapfile/tables/fieldindex.h"
#include "mapfile/tables/tabdef.h"

namespace layerio {

void PushRowJournalRefusal(const std::string& journal, const std::string& why) {
  ErrorPush(kErrorSeverity, kErrRowJournal, ("row journal " + journal).c_str(), why.c_str());
}

namespace {

// The files of a change, in the order a commit writes each kind of page:
// the .ID and map files, the field indexes, and the data file, whose
// header counts the rows, last.
struct ChangeFiles {
  FileGroupMember members[kFileGroupMost];
  int count = 0;

  void Add(FileHandle handle, int32_t header, uint8_t role) {
    if (!handle) return;
    members[count++] = FileGroupMember{handle, header, role};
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
    if (store->ids.mode != 0) files.Add(store->ids.file, 0, kRoleMapId);
    files.Add(store->map.file, int32_t(MapFirstBlockPosition(&store->map)), kRoleMap);
  }
  if (IndexFile* indexes = Indexes(table)) files.Add(indexes->file, kIndexPageSize, kRoleIndex);
  files.Add(DbfFileOf(DataFile(table)), int32_t(dbfheader::kHeaderSize), kRoleData);
  return files;
}

// Hands what the table keeps in memory of its files to the file layer: the
// pager calls it at the start of every commit of the table's group.
bool Sync(void* context) {
  auto* table = static_cast<TableObject*>(context);
  bool ok = DbfSync(DataFile(table)) == kDbfOk;
  if (ObjStore* store = MapStore(table)) ok = ObjStoreSync(store) && ok;
  if (IndexFile* indexes = Indexes(table)) ok = IndexFileFlush(indexes) && ok;
  return ok;
}

// The table forgets what it kept in memory of its files and reads them
// again as the file layer holds them now.
void Reload(TableObject* table) {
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

// Whether the table keeps a journal: not one that is not kept (a temporary
// one goes with its close).
bool Journalled(const TableObject* table) {
  return !table->temporary && !table->source.temporary && table->defFile > 0;
}

// 881 naming the file, or the journal's refusal, alone on the stack; when
// writes failed since the write-failure count stood at `failures`, the
// 881 says why, as the system said it of the last one.
int16_t FailWith(const TableObject* table, FileHandle file, uint32_t failures) {
  std::string journal, reason;
  const int16_t refusal =
      table->fileGroup ? FileGroupRefusal(table->fileGroup, &journal, &reason) : 0;
  ErrorClear();
  if (refusal == kErrRowJournal) {
    PushRowJournalRefusal(journal, reason);
    return 0;
  }
  if (refusal) {
    ErrorPush(kErrorSeverity, refusal, journal.c_str(), reason.empty() ? nullptr : reason.c_str());
    return 0;
  }
  char name[kPathCapacity];
  name[0] = '\0';
  if (!file) file = DbfFileOf(DataFile(table));
  if (file) FilePathFound(file, name);
  // Why its writes failed, as the system said it of the last one.
  const std::string why = FileWriteFailures() != failures && FileLastWriteError() != 0
                              ? FileFailureText(kFileModeWrite, FileLastWriteError())
                              : std::string();
  ErrorPush(kErrorSeverity, kErrDataWrite, name, why.empty() ? nullptr : why.c_str());
  return 0;
}

// The group of the table's files as they are now: a file that came or went
// (a field index made or dropped) ends the group before, its change
// committed.
bool GroupNow(TableObject* table, FileHandle* failed) {
  const ChangeFiles files = FilesOf(table);
  if (table->fileGroup && FileGroupHas(table->fileGroup, files.members, files.count)) return true;
  if (table->fileGroup) {
    if (!FileGroupCommit(table->fileGroup, failed)) return false;
    FileGroupEnd(table->fileGroup, true);
    table->fileGroup = 0;
  }
  // The journal and the paths where its player finds each file, derived as
  // every settle derives them: a file they do not reach refuses the change.
  TableJournal plan;
  ChangeFiles grouped = files;
  if (Journalled(table)) {
    char defPath[kPathCapacity];
    FilePath(table->defFile, defPath);
    TableJournalOf(table->defFile, defPath, &plan);
    for (int k = 0; k < grouped.count; ++k)
      for (const JournalRole& role : plan.roles)
        if (role.role == grouped.members[k].role) grouped.members[k].settlePath = role.path.c_str();
  }
  table->fileGroup = FileGroupMake(plan.journal.c_str(), grouped.members, grouped.count,
                                   FileGroupUpper{Sync, table});
  if (!table->fileGroup) *failed = files.members[files.count - 1].handle;
  return table->fileGroup != 0;
}

// The table as its files held it at their last commit.
void Undo(TableObject* table) {
  FileGroupRevert(table->fileGroup);
  Reload(table);
  TableDefKeepDated(table);
}

// A commit made: a definition dated against its data file keeps up.
int16_t Committed(TableObject* table) {
  TableDefKeepDated(table);
  return 1;
}

}  // namespace

int16_t RowChangeBegin(TableObject* table, RowChange* change) {
  *change = RowChange{};
  if (!DataFile(table)) return 1;
  FileHandle failed = 0;
  const uint32_t failures = FileWriteFailures();
  if (!GroupNow(table, &failed)) return FailWith(table, failed, failures);
  // A change no journal could undo is refused before it writes anything.
  if (FileGroupRefused(table->fileGroup)) return FailWith(table, 0, failures);
  // What earlier work left unwritten is committed first, so that an undo has
  // a whole table to go back to (a loading table's rows wait for its close).
  if (!table->loading && !FileGroupCommit(table->fileGroup, &failed)) {
    Undo(table);
    return FailWith(table, failed, failures);
  }
  change->guarded = true;
  change->failuresBefore = FileWriteFailures();
  return 1;
}

int16_t RowChangeEnd(TableObject* table, RowChange* change) {
  if (!change->guarded) return 1;
  change->guarded = false;
  FileHandle failed = 0;
  if (table->loading) {
    // A load's rows stay in the files' pages until its close; a write that
    // failed on the way fails the load, and the table is as made again.
    if (FileWriteFailures() == change->failuresBefore) return 1;
    Undo(table);
    table->loading = 0;
    return FailWith(table, 0, change->failuresBefore);
  }
  // The commit hands the table's caches down first (Sync).
  const bool clean = FileWriteFailures() == change->failuresBefore;
  if (clean && FileGroupCommit(table->fileGroup, &failed)) return Committed(table);
  Undo(table);
  return FailWith(table, failed, change->failuresBefore);
}

int16_t TableChangesCommit(TableObject* table) {
  if (!table->fileGroup) return 1;
  FileHandle failed = 0;
  const uint32_t failures = FileWriteFailures();
  if (FileGroupCommit(table->fileGroup, &failed)) return Committed(table);
  // A load's rows stay to be committed again (its journal keeps the table
  // as made until then); another change goes.
  if (!table->loading) Undo(table);
  return FailWith(table, failed, failures);
}

int16_t TableChangesEnd(TableObject* table, bool commit) {
  if (!table->fileGroup) {
    table->loading = 0;
    return 1;
  }
  if (commit && !TableChangesCommit(table)) return 0;
  if (!commit) Undo(table);
  FileGroupEnd(table->fileGroup, commit);
  table->fileGroup = 0;
  table->loading = 0;
  return 1;
}

void TableChangesClosed(TableObject* table, bool whole) {
  if (table->fileGroup) FileGroupEnd(table->fileGroup, whole);
  table->fileGroup = 0;
  table->loading = 0;
}

}  // namespace layerio
