// Making, describing and removing whole tables through the interface:
// create, register, rename, delete, the map part's create and drop, and the
// small readers of a handle's path, version and memo fields.
//
// Rename and delete close the table, handle its files and open it again into
// the handle number the caller holds, so that the handle stays valid
// whichever way the operation ends. What the caller set on the handle (its
// own coordinate system) goes with it into the reopened slot.
//
// Create and rename put a table's files at a name through one replace
// (tablereplace.h): the name is taken under a lock that serialises its
// writers, files at it that another process has open refuse the operation
// before anything is touched, a new table is made whole under a derived
// name and moved into place only then, and a journal beside the name lets
// the next open or writer undo or complete a replace cut short. So a
// refused or failed create or rename leaves the table of that name as it
// was, files already lying at a rename's new name included, and a rename
// whose table cannot be opened under its new name is undone too.
//
// Paths are never taken against the process's current directory behind the
// caller's back: a relative new name of a rename is taken against the old
// definition's directory, and nothing here changes the current directory.
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mapfile/objects/objstore.h"

#include "mapfile/tables/interface.h"
#include "mapfile/tables/tablemgmt.h"
#include "mapfile/tables/pxobject.h"
#include "mapfile/tables/rowchange.h"
#include "mapfile/tables/tabdef.h"
#include "mapfile/tables/table.h"
#include "mapfile/tables/tablereplace.h"
#include "platform/env.h"

namespace layerio {

namespace {

constexpr uint16_t kFail = 0;
constexpr PXTableHandle kNoHandle = 0;
constexpr int16_t kVersionNew = 300;
constexpr uint32_t kMaxCreateFields = 250;  // what the data drivers take
constexpr int kCompanionMax = 5;

constexpr int16_t kErrRenameRolledBack = 859;
constexpr int16_t kErrDeleteReopened = 864;
constexpr int16_t kErrNoMapPart = 1920;

// The map part of a table: one block, its store first, as the definition
// reader makes it, so that TableMapPartClose frees either.
struct MapPartBlock {
  ObjStore store;
  ObjStoreTable owner;
};
static_assert(offsetof(MapPartBlock, store) == 0, "the map part is freed through its store");

void Push(int16_t code, const char* text0 = nullptr) {
  ErrorPush(kErrorSeverity, code, text0, nullptr);
}

int FileModeOf(uint32_t mode) { return mode == kModeReadWrite ? kFileModeWrite : kFileModeRead; }

bool CopyText(char* out, size_t size, const std::string& text) {
  if (text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

bool IsAbsolute(const char* path) { return path[0] == '/' || path[0] == '\\'; }

// ----- the map part -----

// Flushes and closes the store's backing, deletes its files and frees the
// part; the table is left without a map part whatever the result.
int16_t MapPartDrop(TableObject* table) {
  ObjStore* store = table->store;
  if (store->backendOpen) ObjStoreCloseBackend(store);
  const int16_t discarded = ObjStoreDiscard(store);
  MemFree(store);
  table->store = nullptr;
  table->coordSys = nullptr;
  return discarded ? 1 : 0;
}

}  // namespace

// A new map-file part in the record's coordinate system, its backing open
// with the handle's mode. The record is checked before an existing part is
// dropped: a bad argument costs the table nothing.
uint16_t PXCreateMapIntern(HandleSlot& slot, const ::PXCoordSys* record) {
  if (!record) {
    Push(kErrBadHandle);
    return 0;
  }
  CoordSys cs;
  if (!ApiCoordSysBuild(record, &cs)) return 0;
  TableObject* table = slot.table;
  if (table->store && !MapPartDrop(table)) return 0;

  auto* part = static_cast<MapPartBlock*>(MemAlloc(sizeof(MapPartBlock)));
  if (!part) {
    Push(kErrAllocFailed);
    return 0;
  }
  std::memset(static_cast<void*>(part), 0, sizeof *part);
  part->owner.file = table->defFile;
  part->owner.markerSelector = 0;
  part->owner.lastRow = int32_t(table->source.rowCount);
  if (!ObjStoreCreate(&part->store, kObjStoreMapFile, &part->owner, -1, &cs, 0, 1)) {
    MemFree(part);
    return 0;
  }
  table->store = &part->store;
  table->coordSys = &part->store.header.coordSys;
  if (!ObjStoreOpenBackend(table->store, FileModeOf(slot.mode))) {
    // A part that cannot be used is not left behind, on disk or in memory.
    MapPartDrop(table);
    return 0;
  }
  return 1;
}

namespace {

// ----- handles kept through a close and reopen -----

// What the caller set on a handle, carried into the reopened slot.
struct SlotKeep {
  CoordSys callerCoordSys;
  uint16_t callerCoordSysDiffers;
};

SlotKeep KeepOf(const HandleSlot& slot) {
  return SlotKeep{slot.callerCoordSys, slot.callerCoordSysDiffers};
}

// Opens a definition with a mode into the handle number `want` (free, as its
// table was closed): a table that got another slot is moved into it and the
// other slot freed. 1, or 0 when the table did not open.
int16_t ReopenInto(const char* defPath, uint32_t mode, PXTableHandle want, const SlotKeep& keep) {
  const PXTableHandle got = OpenTableWorker(defPath, mode, nullptr);
  if (!got) return 0;
  InterfaceState& s = Interface();
  if (got != want) {
    HandleSlot& from = s.slots[got - 1];
    HandleSlot& to = s.slots[want - 1];
    std::memcpy(static_cast<void*>(&to), &from, sizeof to);
    std::memset(static_cast<void*>(&from), 0, sizeof from);
    from.callerCoordSys.projection = -1;
  }
  HandleSlot& slot = s.slots[want - 1];
  slot.callerCoordSys = keep.callerCoordSys;
  slot.callerCoordSysDiffers = keep.callerCoordSysDiffers;
  return 1;
}

// Reopens of a renamed table, 20 ms apart, while the files are in use.
constexpr int kReopenAttempts = 50;

// As ReopenInto, waiting while the files are held: a reader that opened
// them while the rename moved them lets them go as soon as it sees the
// replace under way (opentable.cpp), and the table is not given up for it.
int16_t ReopenWaiting(const char* defPath, uint32_t mode, PXTableHandle want,
                      const SlotKeep& keep) {
  for (int attempt = 1;; ++attempt) {
    if (ReopenInto(defPath, mode, want, keep)) return 1;
    if (attempt == kReopenAttempts || ErrorLastCode() != kErrFileAccessDenied) return 0;
    ErrorClear();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A table just put in place at its name, opened before its replace is
// committed, waiting as ReopenWaiting does: a reader that opened the new
// files as they moved in lets them go, and the table is not given up for it.
PXTableHandle OpenWaiting(const char* defPath, uint32_t mode) {
  for (int attempt = 1;; ++attempt) {
    const PXTableHandle handle = OpenTableWorker(defPath, mode, nullptr);
    if (handle) return handle;
    if (attempt == kReopenAttempts || ErrorLastCode() != kErrFileAccessDenied) return 0;
    ErrorClear();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ----- files at a new name -----

// The new definition path of a rename: relative names against the old
// definition's directory, made full, with the definition's extension (a
// name that has it in any letter case keeps it as given). Empty when too
// long.
std::string NewDefinitionPath(const char* newPath, FileHandle oldDef) {
  char path[kPathCapacity];
  char withExtension[kPathCapacity];
  std::string joined;
  if (IsAbsolute(newPath)) {
    joined = newPath;
  } else {
    char dir[kPathCapacity];
    FileDir(oldDef, dir);
    joined = dir;
    if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
    joined += newPath;
  }
  if (!CopyText(path, sizeof path, joined) || !PathFull(path)) return std::string();
  if (!PathForKind(withExtension, path, kFileKindTable)) return std::string();
  return StrEqualNoCase(withExtension, path) ? path : withExtension;
}

// The path of one companion kind at a new definition path: the definition
// itself, the others with their kind's extension.
bool CompanionAt(const std::string& defPath, int kind, char out[kPathCapacity]) {
  if (kind == kFileKindTable) return CopyText(out, kPathCapacity, defPath);
  return PathForKind(out, defPath.c_str(), kind) != nullptr;
}

// ----- files that are another table's -----

// A delete removes, and a rename moves, the table's files by their names.
// The data file a definition names in another folder (by its File clause,
// or by a registration there), or reaches through a folder link in its
// path, may be another table's own, which the delete would lose and the
// rename take from it: the operation is refused before anything is
// touched, with 1942 in words that name the file and what to do. The folders are compared with the
// links of their paths resolved. A link at a name of the definition's own folder is the table's
// name: it is moved or removed as a name, and the file it leads to stays.
struct OwnRefusal {
  const char* verb;  // what the table cannot be
  const char* harm;  // what the operation would do to the other table
  const char* past;  // what was not done
  const char* todo;  // what to do instead
};
constexpr OwnRefusal kDeleteRefused = {
    "deleted", "which a delete would remove from under it", "removed",
    "delete the table whose file it is, in its folder, to remove the file, or remove this "
    "definition and the files of its name beside it to let this table go alone"};
constexpr OwnRefusal kRenameRefused = {
    "renamed", "which a rename would take from it", "renamed",
    "rename the table whose file it is, in its folder, or give this table a data file of its "
    "own (a copy beside its definition) to rename it"};

bool DataFileOwn(const CompanionFile* list, int32_t count, int dataFileKind, const char* defPath,
                 const OwnRefusal& words) {
  platform::Env& env = platform::Env::Current();
  std::string folder;
  if (!env.FullPathOfName(defPath, &folder)) folder = defPath;
  folder = platform::DirectoryOf(folder);
  for (int32_t i = 0; i < count; ++i) {
    if (int(list[i].kind) != dataFileKind) continue;
    const std::string file = list[i].path;
    std::string name;
    if (!env.FullPathOfName(file, &name)) name = file;
    if (platform::DirectoryOf(name) == folder) continue;
    // Where a folder link of its path leads, when the path does not say.
    const bool plain = platform::DirectoryOf(name) == platform::DirectoryOf(file);
    const std::string why =
        std::string("cannot be ") + words.verb + ": its data file " + file +
        (plain ? "" : ", which is " + name + ",") +
        " lies outside the folder of the table's definition and may be another table's own, " +
        words.harm + ". Nothing was " + words.past + "; " + words.todo;
    ErrorPush(kErrorSeverity, kErrRowJournal, (std::string("table ") + defPath).c_str(),
              why.c_str());
    return false;
  }
  return true;
}

// ----- replacing the files of a table -----

// The kinds of file a table of one data kind has at its name, definition
// first.
constexpr int kTableFileKinds = 5;
void TableFileKinds(int dataFileKind, int out[kTableFileKinds]) {
  const int kinds[kTableFileKinds] = {kFileKindTable, dataFileKind, kFileKindMap, kFileKindMapId,
                                      kFileKindIndex};
  std::memcpy(out, kinds, sizeof kinds);
}

// Makes a new table at `defPath` with its data part and, with a coordinate
// system, its map part, and closes it again. 1, or 0 with whatever it made
// left for the caller, whose temporary name `defPath` is, to remove.
int16_t MakeTable(const char* defPath, const char* aliasPath, const PXFieldInfo* fields,
                  uint32_t count, const ::PXCoordSys* coordSys, uint8_t kind) {
  auto* table = static_cast<TableObject*>(MemAlloc(sizeof(TableObject)));
  if (!table) {
    Push(kErrAllocFailed);
    return 0;
  }
  std::memset(static_cast<void*>(table), 0, sizeof *table);
  table->fields = static_cast<FieldDef*>(MemAlloc(sizeof(FieldDef) * (count + 1)));
  if (!table->fields) {
    MemFree(table);
    Push(kErrAllocFailed);
    return 0;
  }
  std::memset(static_cast<void*>(table->fields), 0, sizeof(FieldDef) * (count + 1));
  table->fieldCount = count;
  table->source.kind = kind;
  TableSetVersions(table, kVersionNew);
  table->defFile = FileTableAddName(defPath, kFileKindTable);
  if (!table->defFile) {
    TableClose(table);
    return 0;
  }
  FileSetCharset(table->defFile, CharsetSystem());
  PathToAlias(aliasPath, table->name);
  for (uint32_t i = 0; i < count; ++i) {
    FieldDef& f = table->fields[i];
    std::strncpy(f.name, fields[i].name, kMaxColumnName);
    f.name[kMaxColumnName] = '\0';
    f.value.kind = fields[i].type;
    f.width = fields[i].width;
    f.decimals = fields[i].decimals;
  }

  uint32_t params[kDataParamWords];
  DataSourceDefaults(kind, params);
  if (!DataSourceCreate(defPath, nullptr, -1, 0, &table->source, kind, int32_t(count),
                        table->fields, params, 0)) {
    TableClose(table);
    return 0;
  }
  const int16_t written = TableDefWriteFull(table, 0, 0);
  // Without a definition the new data file belongs to nothing: it goes too.
  if (!written) table->source.temporary = 1;
  TableClose(table);
  if (!written) return 0;

  const PXTableHandle handle = OpenTableWorker(defPath, kModeReadWrite, nullptr);
  if (!handle) return 0;
  if (coordSys && !PXCreateMapIntern(*SlotFind(handle), coordSys)) {
    SlotClose(handle, 0);  // keeps the map part's error on the stack
    return 0;
  }
  if (CloseTableWorker(handle, 1)) return 1;
  if (SlotFind(handle)) SlotClose(handle, 0);
  return 0;
}

}  // namespace

PXTableHandle PXCreateTableIntern(const char* path, const PXFieldInfo* fields, uint32_t count,
                                  const ::PXCoordSys* coordSys, uint32_t dataKind) {
  if (!path || !*path || (count > 0 && !fields)) {
    Push(kErrBadHandle);
    return 0;
  }
  if (count > kMaxCreateFields) {
    Push(kErrTooManyColumns);
    return 0;
  }
  // A bad coordinate system is refused before any file is touched.
  if (coordSys) {
    CoordSys check;
    if (!ApiCoordSysBuild(coordSys, &check)) return 0;
  }
  // The files of an open table are not replaced under it.
  if (FileTableFind(path, kFileKindTable)) {
    Push(kErrDefAlreadyOpen, path);
    return 0;
  }
  const uint8_t kind = dataKind == kDataDbase ? kDataDbase : kDataNative;
  char defPath[kPathCapacity];
  {
    const FileHandle entry = FileTableAddName(path, kFileKindTable);
    if (!entry) return 0;
    FilePath(entry, defPath);
    FileRelease(entry);
  }

  // What lies at the name is this table's to replace: companions of an
  // earlier table would be read as the new one's. None may be open here or
  // in another process; they stay locked until the new table is in place.
  int kinds[kTableFileKinds];
  TableFileKinds(DataKindCompanionKind(kind), kinds);
  for (int i = 0; i < kTableFileKinds; ++i) {
    char target[kPathCapacity];
    if (!CompanionAt(defPath, kinds[i], target)) return 0;
    if (FileTableFind(target, kinds[i])) {
      Push(kErrDefAlreadyOpen, target);
      return 0;
    }
  }
  // A row change a killed process left at the name is settled first: its
  // journal would otherwise stay beside the new table.
  TableReplace replace;
  if (!TableJournalSettle(defPath) || !replace.Begin(defPath) ||
      !replace.NoStrayCompanions(std::vector<int>(kinds, kinds + kTableFileKinds), kErrFileExists))
    return 0;
  std::string temp = replace.NewTablePath();
  if (temp.empty()) return 0;
  // The new table is made under the kinds' own extensions, whatever the
  // letter case of the name asked for: a lower-case definition names its
  // map part in lower case, and the replace would not find the files it
  // looks for. Each takes its name at the table's as it goes over.
  temp = std::string(platform::StemOf(temp)) + ".TAB";
  for (int i = 0; i < kTableFileKinds; ++i) {
    char from[kPathCapacity];
    if (!CompanionAt(temp, kinds[i], from) || !replace.Add(kinds[i], from)) return 0;
  }
  if (!replace.Hold(kErrDataCreate)) return 0;
  // A failure from here on leaves the name as it was (the replace undoes
  // itself and removes what was made); the new table is opened before the
  // replace is committed, so that a create reported as failed never leaves
  // the new table in place.
  if (!MakeTable(temp.c_str(), path, fields, count, coordSys, kind) || !replace.Move()) return 0;
  const PXTableHandle handle = OpenWaiting(defPath, kModeReadWrite);
  if (!handle) return 0;
  if (replace.Commit()) {
    // Its rows are committed together (rowchange.h): a kill leaves the table
    // as made.
    if (HandleSlot* slot = SlotFind(handle)) slot->table->loading = 1;
    return handle;
  }
  CloseTableWorker(handle, 0);
  return 0;
}

namespace {

// Whether a data file to register is read-only: its permission bits say
// so, or the host will not let this process write it (a read-only mount,
// an immutable file); a shapefile's attributes are its dBASE file.
bool DataReadOnly(const char* dataPath, uint8_t kind) {
  std::string path = dataPath;
  if (kind == kDataDbase && path.size() > 4 &&
      StrEqualNoCase(path.c_str() + path.size() - 4, ".shp"))
    path.replace(path.size() - 4, 4, ".dbf");
  platform::Env& env = platform::Env::Current();
  platform::FileInfo info;
  return env.PathStat(path, &info) == 0 && (!info.writable || !env.MayWrite(path));
}

}  // namespace

PXTableHandle PXRegisterTableIntern(const char* tablePath, const char* dataPath,
                                    uint32_t dataKind) {
  if (!dataPath || !*dataPath || dataKind > 0xFF) {
    Push(kErrBadHandle);
    return 0;
  }
  char defPath[kPathCapacity];
  if (tablePath && *tablePath) {
    if (std::strlen(tablePath) >= sizeof defPath) {
      Push(kErrBadHandle);
      return 0;
    }
    std::strcpy(defPath, tablePath);
  } else if (!PathForTableFile(defPath, dataPath)) {
    return 0;
  }
  DataSource source;
  std::memset(static_cast<void*>(&source), 0, sizeof source);
  source.kind = uint8_t(dataKind);
  DataSourceDefaults(source.kind, source.params.words);
  if (FileTableFind(dataPath, DataKindFileKind(source.kind)) ||
      FileTableFind(defPath, kFileKindTable)) {
    Push(kErrDefAlreadyOpen);
    return 0;
  }
  {
    const FileHandle entry = FileTableAddName(defPath, kFileKindTable);
    if (!entry) return 0;
    FilePath(entry, defPath);
    FileRelease(entry);
  }
  // A table at the name is replaced whole, as a create replaces it: its
  // map part, object index, field indexes and native data go with the old
  // definition, never read as the new one's; the data file registered stays
  // whatever its name. The new definition is written in the replace's own
  // folder, its data file named as from its place at the name, and opened
  // there before the replace is committed: a registration that fails leaves
  // what was there and nothing new.
  TableReplace replace;
  if (!TableJournalSettle(defPath) || !replace.Begin(defPath)) return 0;
  std::vector<int> kinds;
  for (int kind : {kFileKindTable, kFileKindNative, kFileKindMap, kFileKindMapId, kFileKindIndex}) {
    const std::string old = replace.OldPath(kind);
    if (old.empty() || !platform::Env::Current().SameFile(old, dataPath)) kinds.push_back(kind);
  }
  if (!replace.NoStrayCompanions(kinds, kErrFileExists)) return 0;
  const std::string temp = replace.NewTablePath();
  if (temp.empty()) return 0;
  for (int kind : kinds)
    if (!replace.Add(kind, kind == kFileKindTable ? temp : std::string())) return 0;
  if (!replace.Hold(kErrFileAccessDenied) ||
      !TableRegisterData(defPath, dataPath, &source, 0, 0, temp.c_str()) || !replace.Move())
    return 0;
  // Registering only reads the data file: one that is read-only registers
  // and opens for reading.
  const PXTableHandle handle =
      OpenWaiting(defPath, DataReadOnly(dataPath, source.kind) ? kModeReadOnly : kModeReadWrite);
  if (!handle) return 0;
  if (replace.Commit()) return handle;
  CloseTableWorker(handle, 0);
  return 0;
}

namespace {

// A rename to the table's own name in other letters' case: each file takes
// the new spelling in turn, the definition last, under the name's lock. No
// file is replaced, so a stop in the middle leaves the one table whole,
// under names that differ only in letter case, which open alike.
template <typename Closed>
uint16_t RenameLetterCase(PXTableHandle handle, const CompanionFile* list, int32_t count,
                          const char (*targets)[kPathCapacity], const char* oldDef,
                          const std::string& newDef, uint32_t mode, const SlotKeep& keep,
                          Closed closed) {
  platform::Env& env = platform::Env::Current();
  TableReplace replace;
  if (!replace.Begin(newDef)) return 0;
  for (int32_t i = 0; i < count; ++i) {
    // Another file at the new spelling is not written over.
    platform::FileInfo info;
    if (env.RawStat(targets[i], &info) == 0 && !env.SameFile(targets[i], list[i].path)) {
      Push(kErrRenameRolledBack, targets[i]);
      return 0;
    }
  }
  if (!closed(replace)) return 0;
  std::vector<int32_t> done;
  bool ok = true;
  for (int32_t i = count; ok && i-- > 0;) {
    if (std::strcmp(targets[i], list[i].path) == 0) continue;
    ok = env.Rename(list[i].path, targets[i]) == 0;
    if (ok) done.push_back(i);
  }
  if (ok && ReopenWaiting(newDef.c_str(), mode, handle, keep)) return 1;
  for (int32_t i : done) env.Rename(targets[i], list[i].path);
  replace.Abandon();
  ReopenWaiting(oldDef, mode, handle, keep);
  Push(kErrRenameRolledBack, newDef.c_str());
  return 0;
}

}  // namespace

uint16_t PXRenameTableIntern(PXTableHandle handle, HandleSlot& slot, const char* newPath) {
  if (!newPath || !*newPath) {
    Push(kErrBadHandle);
    return 0;
  }
  const std::string newDef = NewDefinitionPath(newPath, slot.tableFile);
  if (newDef.empty()) return 0;
  // A folder that is not there takes no file: the rename is refused as one
  // that cannot be done, before anything is touched (a relative new path
  // is taken against the table's own folder, not the process's).
  if (platform::FileInfo folder;
      platform::Env::Current().PathStat(platform::DirectoryOf(newDef), &folder) != 0 ||
      !folder.directory) {
    Push(kErrRenameRolledBack, newDef.c_str());
    return 0;
  }
  if (FileTableFind(newDef.c_str(), kFileKindTable)) {
    Push(kErrDefAlreadyOpen, newDef.c_str());
    return 0;
  }
  CompanionFile list[kCompanionMax];
  const int32_t count = CompanionFileList(slot.table, list);
  const int dataFileKind = DataKindCompanionKind(slot.table->source.kind);
  char oldDef[kPathCapacity];
  FilePath(slot.tableFile, oldDef);
  if (!DataFileOwn(list, count, dataFileKind, oldDef, kRenameRefused)) return 0;
  char targets[kCompanionMax][kPathCapacity];
  for (int32_t i = 0; i < count; ++i) {
    if (!CompanionAt(newDef, int(list[i].kind), targets[i])) return 0;
    // A file at the new name that another open table holds is not touched.
    if (FileTableFind(targets[i], int(list[i].kind))) {
      Push(kErrDefAlreadyOpen, targets[i]);
      return 0;
    }
  }
  const uint32_t mode = slot.mode;
  const SlotKeep keep = KeepOf(slot);

  // A table released with its map part not written whole comes back under
  // its old name, the close's error kept.
  auto closed = [&](TableReplace& replace) {
    if (CloseTableWorker(handle, 1)) return true;
    if (!SlotFind(handle)) {
      const ErrorKept first = ErrorKeepFirst();
      replace.Abandon();
      ReopenInto(oldDef, mode, handle, keep);
      ErrorPushKept(first, oldDef);
    }
    return false;
  };
  if (outputs::ReplaceMarkerOf(TableSetOf(newDef)) == outputs::ReplaceMarkerOf(TableSetOf(oldDef)))
    return RenameLetterCase(handle, list, count, targets, oldDef, newDef, mode, keep, closed);

  // The name is taken, and files at it that another process has open refuse
  // the rename before the table is closed; they stay locked until the
  // rename is done or undone. The table's files go over from its old name
  // whole (tablereplace.h).
  int kinds[kTableFileKinds];
  TableFileKinds(dataFileKind, kinds);
  TableReplace replace;
  if (!TableJournalSettle(newDef.c_str()) || !replace.Begin(newDef)) return 0;
  TableReplace source;
  if (!source.Begin(oldDef)) return 0;
  std::vector<int> all;
  for (int32_t i = 0; i < count; ++i) {
    all.push_back(int(list[i].kind));
    if (!replace.AddFrom(int(list[i].kind), source, list[i].path)) return 0;
  }
  for (int kind : kinds) {
    bool listed = false;
    for (int32_t i = 0; i < count; ++i) listed = listed || int(list[i].kind) == kind;
    if (!kind || listed) continue;
    all.push_back(kind);
    if (!replace.Add(kind, std::string())) return 0;
  }
  if (!replace.NoStrayCompanions(all, kErrRenameRolledBack) ||
      !replace.Hold(kErrFileAccessDenied) || !closed(replace))
    return 0;

  if (replace.Move()) {
    if (ReopenWaiting(newDef.c_str(), mode, handle, keep)) {
      if (replace.Commit()) return 1;
      CloseTableWorker(handle, 0);
    }
  }
  // Everything goes back as it was, and the table opens under its old name.
  replace.Abandon();
  ReopenWaiting(oldDef, mode, handle, keep);
  Push(kErrRenameRolledBack, newDef.c_str());
  return 0;
}

uint16_t PXDeleteTableIntern(PXTableHandle handle, HandleSlot& slot) {
  CompanionFile list[kCompanionMax];
  const int32_t count = CompanionFileList(slot.table, list);
  char oldDef[kPathCapacity];
  FilePath(slot.tableFile, oldDef);
  if (!DataFileOwn(list, count, DataKindCompanionKind(slot.table->source.kind), oldDef,
                   kDeleteRefused))
    return 0;
  const uint32_t mode = slot.mode;
  const SlotKeep keep = KeepOf(slot);

  // A table released with its map part not written whole is deleted all
  // the same.
  if (!CloseTableWorker(handle, 1) && SlotFind(handle)) return 0;

  FileHandle entries[kCompanionMax] = {};
  bool ok = true;
  for (int32_t i = 0; i < count && ok; ++i) {
    entries[i] = FileTableAddName(list[i].path, int(list[i].kind));
    ok = entries[i] > 0;
  }
  if (ok) ok = FileRemoveSet(entries, count) != 0;
  for (int32_t i = 0; i < count; ++i)
    if (entries[i] > 0) FileRelease(entries[i]);
  if (ok) return 1;
  ReopenInto(oldDef, mode, handle, keep);
  Push(kErrDeleteReopened, oldDef);
  return 0;
}

uint16_t PXDropMapIntern(HandleSlot& slot) {
  if (!slot.table->store) {
    Push(kErrNoMapPart);
    return 0;
  }
  return uint16_t(MapPartDrop(slot.table));
}

// 128: the edit version and the data kind.
uint16_t PXGetTableVersionIntern(HandleSlot& slot, uint32_t* version, uint32_t* dataKind) {
  if (version) *version = uint32_t(slot.table->editVersion);
  if (dataKind) *dataKind = slot.table->source.kind;
  return 1;
}

uint16_t PXGetTablePathIntern(HandleSlot& slot, char* path) {
  if (!path) {
    Push(kErrBadHandle);
    return 0;
  }
  path[0] = '\0';
  if (!slot.table || slot.table->defFile <= 0) return 0;
  FilePath(slot.table->defFile, path);
  return 1;
}

uint16_t PXHasMemoFieldsIntern(HandleSlot& slot) {
  return DataSourceHasMemo(&slot.table->source) ? 1 : 0;
}

}  // namespace layerio
