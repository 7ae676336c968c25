// The open and close workers behind every handle, and the two entries that
// are nothing more than them.
//
// A table's parts are opened in the order definition, data source, object
// store backing, field-index file, slot, and released in the reverse order.
// The slot is given the function that releases its table: a table whose
// parts all opened gets one that ends those opens first (writing what they
// hold), a table that did not open one that only frees it. PXShutdown
// closes slots through the same functions, so a table is released the same
// way whichever entry ends it.
//
// An open never sees half of a replace of its name (tablereplace.h): it
// settles one cut short, waits for one under way, and opens again when one
// overtook it.
#include <cstring>
#include <string>

#include "mapfile/objects/objstore.h"
#include "mapfile/tables/fieldindex.h"
#include "mapfile/tables/interface.h"
#include "mapfile/tables/rowchange.h"
#include "mapfile/tables/tabdef.h"
#include "mapfile/tables/table.h"
#include "mapfile/tables/tablereplace.h"
#include "platform/env.h"

namespace layerio {

namespace {

constexpr int kFileKindEcho = 3;         // a text file
constexpr int16_t kErrStoreWrite = 428;  // the objects cannot be written
// Opens of one name a string of replaces may overtake before the last
// result stands.
constexpr int kOpenAttempts = 8;

void Push(int16_t code, const char* text0 = nullptr) {
  ErrorPush(kErrorSeverity, code, text0, nullptr);
}

// The store's backing closed again (writing its header) when it is open.
int16_t StoreClose(ObjStore* store) { return store->backendOpen ? ObjStoreCloseBackend(store) : 1; }

// Frees the table object and everything it holds, its definition entry
// included.
void TableFree(TableObject* table) {
  ColumnSetFree(&table->columns);
  TableClose(table);
}

// Ends the opens of the worker's step for the data source, the store's
// backing and the index file, in the reverse order. With `commit` a data
// source that cannot write its changes keeps everything open and gives 0
// (881 when it said nothing); a store whose header or object index cannot
// be written is closed all the same and gives -1 (428 when it said
// nothing): a table whose map part was not written whole never passes for
// one that was.
int16_t PartsRelease(TableObject* table, uint16_t commit) {
  const uint16_t before = ErrorCount();
  if (table->source.openCount > 0 && !DataSourceRelease(&table->source) && commit) {
    if (ErrorCount() == before) Push(kErrDataWrite);
    return 0;
  }
  int16_t result = 1;
  if (table->store && !StoreClose(table->store) && commit) {
    if (ErrorCount() == before) Push(kErrStoreWrite);
    result = -1;
  }
  if (table->indexes) IndexFileRelease(table->indexes);
  return result;
}

// The close function of a slot whose table opened. Once the data file is
// closed, a definition dated against it is made current again, so that the
// library's own writes never read as a change made elsewhere.
int16_t CloseOpened(TableObject* table, uint16_t commit) {
  // What the files hold uncommitted (a loading table's rows) is committed
  // first, or, when the table is let go without writing, given up.
  if (commit && !TableChangesCommit(table)) return 0;
  if (!commit) TableChangesEnd(table, false);
  int16_t released = PartsRelease(table, commit);
  if (released == 0) return 0;
  TableChangesClosed(table, released == 1);
  if (commit && !TableDefKeepCurrent(table)) released = -1;
  TableFree(table);
  return released;
}

// The close function of a slot whose table did not open: no part is open,
// nothing is written.
int16_t CloseUnopened(TableObject* table, uint16_t) {
  TableFree(table);
  return 1;
}

// Opens the data source, the store's backing and the index file; on a
// failure the parts already opened are released again, so that either all
// are open or none is.
bool PartsOpen(TableObject* table, int mode) {
  if (!DataSourceOpen(&table->source, mode)) return false;
  if (table->store && !ObjStoreOpenBackend(table->store, mode)) {
    DataSourceRelease(&table->source);
    return false;
  }
  if (table->indexes && !IndexFileAcquire(table->indexes, mode)) {
    if (table->store) StoreClose(table->store);
    DataSourceRelease(&table->source);
    return false;
  }
  return true;
}

// The echo file as a text stream in the library's charset, 0 when it cannot
// be had.
FileHandle EchoOpen(const char* path) {
  FileHandle file = FileTableAddName(path, kFileKindEcho);
  if (!file) return 0;
  if (!FileOpenText(file, kFileModeCreate, nullptr)) {
    FileRelease(file);
    return 0;
  }
  FileSetCharset(file, CharsetSystem());
  return file;
}

void EchoClose(FileHandle file) {
  if (!file) return;
  FileClose(file);
  FileRelease(file);
}

// One open of a definition whose name no replace was seen to change.
PXTableHandle OpenOnce(const char* path, uint32_t mode, const char* echoPath) {
  FileHandle definition = FileTableAddName(path, kFileKindTable);
  if (!definition) return 0;
  TableObject* table = TableDefinitionOpen(definition);
  if (!table) {
    FileRelease(definition);
    return 0;
  }
  // A linked table's rows belong to its server: it is never written here.
  if (table->linked) mode = kModeReadOnly;
  const int fileMode = mode == kModeReadWrite ? kFileModeWrite : kFileModeRead;
  const bool opened = PartsOpen(table, fileMode);
  FileHandle echo = opened && echoPath ? EchoOpen(echoPath) : 0;
  PXTableHandle handle = SlotRegister(definition, table, mode, kSlotKindNative, echo,
                                      opened ? CloseOpened : CloseUnopened);
  if (opened && handle) return handle;
  if (handle) {
    // The caller learns which table failed: the first error, with the path;
    // one the library puts in words keeps the arguments that name the file
    // and what of it was refused.
    const ErrorKept first = ErrorKeepFirst();
    CloseTableWorker(handle, 0);
    ErrorClear();
    ErrorPushKept(first, path);
    return 0;
  }
  // No slot took the table (432, 633): it is released here, or nothing
  // would ever release it.
  if (opened) PartsRelease(table, 0);
  EchoClose(echo);
  TableFree(table);
  return 0;
}

// The definition file's identity, to see whether a replace put another one
// at the name while it was being opened.
struct Identity {
  bool seen = false;
  uint64_t device = 0, inode = 0;
  bool operator==(const Identity& o) const {
    return seen == o.seen && device == o.device && inode == o.inode;
  }
};

// The definition a path names, where a symbolic link at the path leads:
// the table is the one beside the file itself, whichever name opened it.
// Its companions, its row journal and its definition's rewrites are found
// and written there, as the changes of its files follow the links to them
// (a table whose definition is another folder's link keeps one journal, in
// the folder of its files). Any other path is left as given.
std::string DefinitionBehindLink(const char* path) {
  platform::Env& env = platform::Env::Current();
  const std::string found = env.ResolveExisting(path);
  platform::FileInfo info;
  std::string full;
  if (env.LinkStat(found, &info) != 0 || !info.link || !env.FullPath(found, &full) ||
      env.RawStat(full, &info) != 0 || !info.regular)
    return path;
  return full;
}

Identity IdentityOf(const std::string& path) {
  platform::FileInfo info;
  Identity id;
  if (platform::Env::Current().PathStat(path, &info) == 0) id = {true, info.device, info.inode};
  return id;
}

}  // namespace

PXTableHandle OpenTableWorker(const char* path, uint32_t mode, const char* echoPath) {
  if (!Initialised()) return 0;
  if (echoPath && mode != kModeReadOnly) return 0;
  return Guard(PXTableHandle{0}, [&]() -> PXTableHandle {
    if (!path || !path[0]) {
      Push(kErrBadHandle);
      return 0;
    }
    const std::string behind = DefinitionBehindLink(path);
    path = behind.c_str();
    if (FileTableFind(path, kFileKindTable)) {
      Push(kErrDefAlreadyOpen);
      return 0;
    }
    // A table is opened whole, old or new, never half of a replace: one cut
    // short is settled first, one under way waited for, and an open that
    // a replace overtook (the definition at the name is another file
    // afterwards, or one is under way now) is made again.
    std::string full;
    FileNameRec record;
    if (FileNameRecFromPath(path, &record, kFileKindTable)) {
      char text[kPathCapacity];
      full = FileNameRecPath(&record, text);
    }
    for (int attempt = 1;; ++attempt) {
      if (!full.empty() && !ReplaceSettle(full)) return 0;
      const Identity before = full.empty() ? Identity{} : IdentityOf(full);
      const size_t watch = FileWatchBegin();
      const PXTableHandle handle = OpenOnce(path, mode, echoPath);
      // A replace undone meanwhile gives the name its old definition back:
      // only the files opened being still at their names shows that none
      // came and went.
      const bool moved = !FileWatchEnd(watch);
      if (full.empty()) return handle;
      const bool overtaken = moved || !(IdentityOf(full) == before);
      if (!overtaken && (handle || !ReplaceUnderway(full))) return handle;
      if (attempt == kOpenAttempts && !handle) return handle;
      if (handle) CloseTableWorker(handle, 0);
      // Never a table of two replaces' files: one overtaken every time is
      // refused as a table in use.
      if (attempt == kOpenAttempts) {
        ErrorPush(kErrorSeverity, kErrFileAccessDenied, path,
                  "cannot be read: other programs replace its files again and again as it "
                  "opens; try again when they have finished");
        return 0;
      }
      ErrorClear();
    }
  });
}

uint16_t CloseTableWorker(PXTableHandle handle, uint16_t commit) {
  if (!Initialised()) return 0;
  return Guard(uint16_t{0}, [&]() -> uint16_t {
    HandleSlot* slot = HandleCheck(handle, kNeedNative);
    if (!slot) return 0;
    const FileHandle echo = slot->echoFile;
    if (!SlotClose(handle, commit)) return 0;
    EchoClose(echo);
    return 1;
  });
}

}  // namespace layerio
