// The remote table source (data kind 10): a table whose rows live on a
// database server. Rows are numbered locally through a key file (the key of
// row 1, row 2, ... one after another) read through a window of keys, and a
// key index maps keys back to rows.
//
// Opening needs a connection, and the remote layer opens none, so a remote
// table never opens; the set-up and the reading of a row are the host's, and
// this library has no host. Inserting and updating rows and keys work on a
// definition given a connection (tests).
#include <algorithm>
#include <cstring>

#include "mapfile/foundation/path.h"
#include "mapfile/foundation/strings.h"
#include "formats/endian.h"
#include "mapfile/tables/drivers/remote_internal.h"
#include "mapfile/tables/drivers/remote_driver_internal.h"

namespace layerio {

namespace {

// The remote definition always sits in params.ptr[0]; RemoteDefOf, RemoteDefAttach and
// RemoteDefFree all go through this slot.
constexpr int kDefSlot = 0;
// Bits of RemoteDef::marks; RemoteTabLines writes kKeyMarkReadOnly or kKeyMarkSecond as "TRUE" for
// each bit that is set.
constexpr uint8_t kMarkReadOnly = 1;
constexpr uint8_t kMarkSecond = 2;

// Metadata keys of the remote definition.
constexpr const char* kKeyMarkReadOnly = "\\RemoteKeyReadOnly";
constexpr const char* kKeyMarkSecond = "\\RemoteMarked";
constexpr const char* kKeyFirstText = "\\RemoteQuery";
constexpr const char* kKeyConnect = "\\RemoteConnectString";
constexpr const char* kKeyDriver = "\\RemoteDriver";
constexpr const char* kKeySetup = "\\RemoteSetup";
constexpr const char* kKeyWorkspaceFlag = "\\RemoteWorkspace";
constexpr const char* kKeyVersioned = "\\RemoteVersioning";
constexpr const char* kKeyWorkspaceName = "\\RemoteWorkspaceName";
constexpr const char* kKeyWorkspaceParent = "\\RemoteWorkspaceParent";

// The text of the on/off flags in a table's metadata.
const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

// A connection's server kind, or "" without one.
const char* ServerKind(const RemoteDef* def) {
  // The empty kind matches none of the kind comparisons in RemoteTabLines, so a definition without
  // a connection writes no Oracle or workspace keys.
  return def && def->connection ? def->connection->serverKind.c_str() : "";
}

// The key of row n sits at byte (n-1)*keyLength. For example, with 8-byte keys, row 3 starts at
// offset 16 and a full window of 10000 keys reads 80000 bytes. Sizes are worked out in 64 bits,
// and a read above INT32_MAX bytes is refused because FileRead takes a 32-bit count.
bool KeyFileRead(const RemoteDef* def, uint32_t firstRow, uint32_t count, uint8_t* out) {
  const int64_t offset = int64_t(firstRow - 1) * def->keyLength;
  const int64_t bytes = int64_t(count) * def->keyLength;
  if (bytes > INT32_MAX) return false;
  if (FileSeek(def->keyFile, offset, 0) != offset) return false;
  return FileRead(def->keyFile, out, int32_t(bytes)) == bytes;
}

// Writes one key at its row's offset: writing row keyCount+1 extends the file, and a lower row
// overwrites its key in place.
bool KeyFileWrite(const RemoteDef* def, uint32_t row, const uint8_t* key) {
  const int64_t offset = int64_t(row - 1) * def->keyLength;
  if (FileSeek(def->keyFile, offset, 0) != offset) return false;
  return FileWrite(def->keyFile, key, int32_t(def->keyLength)) == int32_t(def->keyLength);
}

// ===== Host hooks ============================================================
// What a host program would supply; without one they do nothing.

int16_t HostTableSetUp(DataSource*) { return 0; }
// HostRowRead reports failure, so RemoteRowRead returns 0 at that step. HostRowsFetch reports
// success without fetching anything.
int16_t HostRowRead(DataSource*, FieldDef*, uint32_t) { return 0; }
int16_t HostRowsFetch(DataSource*, uint32_t) { return 1; }
int16_t HostObjectRead(void*, int32_t, int, GeomObject*) { return 0; }

// ===== Pending rows of the object store =======================================

int16_t PendingRowsAttach(void* owner, ObjStoreLinked* linked) {
  // `owner` is the DataSource that RemoteObjStoreTable passed in. The store gets the source's row
  // overlay and the objects of the overlay's row buffer.
  auto* source = static_cast<DataSource*>(owner);
  if (!RowOverlayAttach(source)) return 0;
  linked->rows = source->overlay;
  linked->objects = RowBufferObjects(&source->overlay->source);
  return 1;
}

// Frees the overlay and clears both pointers, so the store keeps no reference to freed rows.
void PendingRowsDetach(void* owner, ObjStoreLinked* linked) {
  RowOverlayFree(static_cast<DataSource*>(owner));
  linked->rows = nullptr;
  linked->objects = nullptr;
}

// ===== Driver hooks ==========================================================

int16_t RemoteDescribe(DataSource* source, DataDescription*) { return RemoteOpen(source); }

// Both the describe hook and the open hook go through RemoteOpen, so each one asks for a
// connection.
int16_t RemoteOpenHook(DataSource* source, int) { return RemoteOpen(source); }

// Release and close have nothing to undo and report success.
int16_t RemoteReleaseHook(DataSource*) { return 1; }

int16_t RemoteReadHook(DataSource* source, FieldDef* columns, uint32_t row, uint8_t*) {
  return RemoteRowRead(source, columns, row);
}

// Inserts from the driver table carry no object and no store, so only the key and the row count
// change.
int16_t RemoteInsertHook(DataSource* source, FieldDef* columns, uint32_t* row) {
  return RemoteRowInsert(source, row, columns, nullptr, nullptr);
}

int16_t RemoteUpdateHook(DataSource* source, FieldDef* columns, uint32_t row) {
  return RemoteRowUpdate(source, columns, row);
}

int16_t RemoteCloseHook(DataSource*) { return 1; }

}  // namespace

// A null source gives null rather than being dereferenced.
RemoteDef* RemoteDefOf(const DataSource* source) {
  return source ? static_cast<RemoteDef*>(source->params.ptr[kDefSlot]) : nullptr;
}

// Any earlier definition is freed first. On a failed allocation the slot gets null and null is
// returned. The store reads objects through HostObjectRead, with the source as its context.
RemoteDef* RemoteDefAttach(DataSource* source) {
  RemoteDefFree(source);
  auto* def = new (std::nothrow) RemoteDef();
  if (def) {
    def->objects.store.read = HostObjectRead;
    def->objects.store.context = source;
  }
  source->params.ptr[kDefSlot] = def;
  return def;
}

// Needs a non-null source. The key file is temporary, so it is closed, removed and released. The
// slot is cleared, so a later RemoteDefOf returns null.
void RemoteDefFree(DataSource* source) {
  RemoteDef* def = RemoteDefOf(source);
  if (def) {
    KeyIndexFree(def->keyIndex);
    if (def->keyFile) {
      FileCloseAndRemove(def->keyFile);
      FileRelease(def->keyFile);
    }
  }
  delete def;
  source->params.ptr[kDefSlot] = nullptr;
}

// The table is built once and shared. Its entries follow DataDriver's field order, with the first
// two and the last left null.
const DataDriver* RemoteDataDriver() {
  static const DataDriver driver = {
      nullptr,        nullptr,          RemoteDescribe,   RemoteOpenHook,  RemoteReleaseHook,
      RemoteReadHook, RemoteInsertHook, RemoteUpdateHook, RemoteCloseHook, nullptr,
  };
  return &driver;
}

// With no definition or an empty connect string, the driver name becomes "" and the connect string
// "". With a connect string but no driver name, null is passed.
int16_t RemoteOpen(DataSource* source) {
  RemoteDef* def = RemoteDefOf(source);
  const char* driver = def && !def->driverName.empty() ? def->driverName.c_str() : nullptr;
  const char* connect = def && !def->connect.empty() ? def->connect.c_str() : "";
  if (!def || def->connect.empty()) driver = "";
  SrvConnection* connection = SrvConnectRequest(driver, connect, 0);
  // The connection is requested even when there is no definition; the definition is checked only
  // after the request.
  if (!connection || !def) return 0;
  def->connection = connection;
  // The definition adopts the connection's own connect string, which can differ from the one that
  // was asked for.
  if (def->connect != connection->connect) def->connect = connection->connect;
  // The result is that of the table set-up, which is 0 here.
  return HostTableSetUp(source);
}

int16_t RemoteAcquire(DataSource* source) {
  RemoteRowCacheReset(source);
  return 1;
}

void RemoteRowCacheReset(DataSource* source) {
  RemoteDef* def = RemoteDefOf(source);
  if (!def) return;
  def->cachePosition[0] = -1;
  def->cachePosition[1] = -1;
  def->cacheBlock = nullptr;
}

// A set-up text wins over the driver name. For example, a definition with a set-up text and driver
// "GSBSRV2" gives 650, not 550.
int16_t RemoteTableVersion(const DataSource* source) {
  const RemoteDef* def = RemoteDefOf(source);
  if (def && !def->setup.empty()) return 650;
  if (def && def->driverName == kSrvSecondDriverName) return 550;
  return 500;
}

// A source without a definition counts as carrying objects.
uint16_t RemoteDefObjectFlag(const DataSource* source) {
  const RemoteDef* def = RemoteDefOf(source);
  return def ? def->objects.store.carriesObjects : 1;
}

// Writes "Type ODBC", then stores the definition's keys into *m and writes them indented by two
// spaces. Once a store fails, `ok` short-circuits every later store.
int16_t RemoteTabLines(DataSource* source, MetadataNode** m, FileHandle stream) {
  RemoteDef* def = RemoteDefOf(source);
  if (!m || FilePrintf(stream, "  Type %s\n", "ODBC") < 0) return 0;
  bool ok = TableMetadataStore(m, "\\IsReadOnly", "FALSE");
  // The first store may be the one that makes the metadata node, so *m is checked only after it.
  if (!*m) return 0;  // no metadata could be made
  if (def) {
    if (def->marks & kMarkSecond) ok = ok && TableMetadataStore(m, kKeyMarkSecond, "TRUE");
    if (def->marks & kMarkReadOnly) ok = ok && TableMetadataStore(m, kKeyMarkReadOnly, "TRUE");
    std::string connect = def->connect;
    ConnStrNormalize(&connect);
    ok = ok && TableMetadataStore(m, kKeyFirstText, def->firstText.c_str());
    ok = ok && TableMetadataStore(m, kKeyConnect, connect.c_str());
    if (!def->driverName.empty())
      ok = ok && TableMetadataStore(m, kKeyDriver, def->driverName.c_str());
    if (!def->setup.empty()) {
      ok = ok && TableMetadataStore(m, kKeySetup, def->setup.c_str());
      // The set-up text is written once; clearing it keeps a later call from writing it again and
      // lowers RemoteTableVersion from 650.
      def->setup.clear();
    }
    const char* kind = ServerKind(def);
    // The server kind must begin with "Oracle", compared without case.
    if (StrEqualNoCaseN(kind, "Oracle", 6) && std::strlen(kind) >= 6)
      ok = ok && TableMetadataStore(m, kKeyWorkspaceFlag, OnOff(def->workspaceFlag));
    ok = ok && TableMetadataStore(m, "\\CACHE", OnOff(def->cache));
    ok = ok && TableMetadataStore(m, "\\MBRSEARCH", OnOff(def->mbrSearch));
    // The same conditions as in SrvWorkspaceSwitch. def->connection is non-null here, because
    // ServerKind gives "" without one.
    if (StrEqualNoCase(kind, "Oracle_Spatial") && def->connection->serverVersion >= 9.0 &&
        def->versioned) {
      ok = ok && TableMetadataStore(m, kKeyVersioned, OnOff(def->versioned));
      ok = ok && TableMetadataStore(m, kKeyWorkspaceName, def->workspace.c_str());
      ok = ok && TableMetadataStore(m, kKeyWorkspaceParent, def->workspace2.c_str());
    }
  } else {
    // Without a definition, both flags are written as OFF.
    ok = ok && TableMetadataStore(m, "\\CACHE", "OFF") &&
         TableMetadataStore(m, "\\MBRSEARCH", "OFF");
  }
  return ok && TableMetadataWrite(*m, stream, "  ") ? 1 : 0;
}

// Succeeds at once when the row is already in the window. Rows past keyCount, row 0 and an unset
// key length fail.
int16_t RemoteKeyWindowLoad(RemoteDef* def, uint32_t row) {
  if (!def || row == 0 || def->keyLength == 0) return 0;
  if (def->windowFirst && row >= def->windowFirst && row < def->windowFirst + def->windowCount)
    return 1;
  if (row > def->keyCount) return 0;
  // Moving back starts the window at the row; moving on centres it there.
  uint32_t first = row;
  // Without a window, or when moving forward, the window is centred on the row. For example, row
  // 12000 with keyCount 15000 gives first 7000 and count 8001. Moving back to row 6500 from a
  // window that starts at 7000 starts the new window at 6500.
  if (!def->windowFirst || row >= def->windowFirst)
    first = row < kRemoteWindowKeys / 2 ? 1 : row - kRemoteWindowKeys / 2;
  const uint32_t count = std::min(kRemoteWindowKeys, def->keyCount - first + 1);
  // The buffer always holds a full window, so RemoteKeyAppend can grow the window in place.
  def->window.resize(size_t(kRemoteWindowKeys) * def->keyLength);
  // Cleared before the read, so a failed read leaves no stale window behind.
  def->windowFirst = 0;
  def->windowCount = 0;
  if (!KeyFileRead(def, first, count, def->window.data())) return 0;
  def->windowFirst = first;
  def->windowCount = count;
  return 1;
}

const uint8_t* RemoteKeyGet(RemoteDef* def, uint32_t row, Value* value) {
  if (!RemoteKeyWindowLoad(def, row)) return nullptr;
  // The pointer is into the window and stays valid only until the next window load.
  const uint8_t* key = def->window.data() + size_t(row - def->windowFirst) * def->keyLength;
  if (value) {
    *value = Value{};
    value->kind = def->keyType;
    switch (def->keyType) {
      // A text key is its bytes up to the first NUL or keyLength, parsed as a value.
      case kFieldChar: {
        const std::string text(reinterpret_cast<const char*>(key),
                               strnlen(reinterpret_cast<const char*>(key), def->keyLength));
        if (!ValueParseField(text.c_str(), kValueText, -1, 0, 1, value, 0)) return nullptr;
        break;
      }
      case kFieldDecimal:
      case kFieldFloat:
        value->u.d = QLoadF64LE(key);
        break;
      case kFieldInteger:
        value->u.i = int32_t(QLoadU32LE(key));
        break;
      case kFieldSmallint:
        value->u.s = int16_t(QLoadU16LE(key));
        break;
      // Dates are stored as a little-endian 2-byte year, then a month byte and a day byte.
      case kFieldDate:
        value->u.date = DateRec{int16_t(QLoadU16LE(key)), key[2], key[3]};
        break;
      case kFieldLogical:
        value->u.b = key[0];
        break;
      default:
        break;
    }
  }
  return key;
}

void RemoteKeyFromValue(const RemoteDef* def, const Value* value, uint8_t* key) {
  // Zero-filling makes equal values give equal bytes, which RemoteRowUpdate relies on when it
  // compares keys.
  std::memset(key, 0, def->keyLength);
  switch (def->keyType) {
    case kFieldChar: {
      char* text = nullptr;
      ValueData(value, &text);
      // Longer text is cut at keyLength, with no NUL when it fills the key.
      if (text) std::memcpy(key, text, strnlen(text, def->keyLength));
      break;
    }
    case kFieldDecimal:
    case kFieldFloat:
      QStoreF64LE(key, value->u.d);
      break;
    case kFieldInteger:
      QStoreU32LE(key, uint32_t(value->u.i));
      break;
    case kFieldSmallint:
      QStoreU16LE(key, uint16_t(value->u.s));
      break;
    case kFieldDate:
      QStoreU16LE(key, uint16_t(value->u.date.year));
      key[2] = value->u.date.month;
      key[3] = value->u.date.day;
      break;
    case kFieldLogical:
      key[0] = value->u.b;
      break;
    default:
      break;
  }
}

// A new key always goes to row keyCount+1.
int16_t RemoteKeyAppend(RemoteDef* def, const uint8_t* key) {
  if (!def || !key || def->keyLength == 0) return 0;
  const uint32_t row = def->keyCount + 1;
  if (!KeyFileWrite(def, row, key)) return 0;
  def->keyCount = row;
  // The window takes the key only when it ends exactly at the old last row and has room, so it
  // stays a contiguous copy of the file. For example, a window of 1..9999 takes row 10000, and row
  // 10001 is not added.
  if (def->windowFirst && row == def->windowFirst + def->windowCount &&
      def->windowCount < kRemoteWindowKeys) {
    std::memcpy(def->window.data() + size_t(def->windowCount) * def->keyLength, key,
                def->keyLength);
    ++def->windowCount;
  }
  return 1;
}

int16_t RemoteKeyReplace(RemoteDef* def, uint32_t row, const uint8_t* key) {
  if (!def || !key || row == 0 || row > def->keyCount) return 0;
  if (!KeyFileWrite(def, row, key)) return 0;
  // The file is written first, and the in-memory copy is updated only when the row lies in the
  // window.
  if (def->windowFirst && row >= def->windowFirst && row < def->windowFirst + def->windowCount)
    std::memcpy(def->window.data() + size_t(row - def->windowFirst) * def->keyLength, key,
                def->keyLength);
  return 1;
}

int16_t RemoteKeysCreate(RemoteDef* def, uint8_t keyType, int width, int decimals) {
  // Keys are made only once; a definition that already has either one is refused.
  if (!def || def->keyFile || def->keyIndex) return 0;
  if (keyType == kFieldChar25) {
    keyType = kFieldChar;
    width = 25;
  }
  // A length of 0 means the index has no key of this type and width.
  const int length = KeyIndexKeyLength(keyType, width);
  if (length == 0) return 0;
  char path[kPathCapacity];
  if (!TempFileName(path, nullptr)) return 0;
  FileHandle file = FileTableAddName(path, 0);
  if (!file) return 0;
  if (FileOpen(file, kFileModeCreate, nullptr) < 0) {
    FileRelease(file);
    return 0;
  }
  // Decimals are clamped to 0..255 before the index is made.
  KeyIndex* index = KeyIndexCreate(keyType, width, std::clamp(decimals, 0, 255));
  if (!index) {
    // On failure the file just created is removed, and the definition keeps no file or index.
    FileCloseAndRemove(file);
    FileRelease(file);
    return 0;
  }
  def->keyIndex = index;
  def->keyFile = file;
  def->keyType = keyType;
  def->keyLength = uint32_t(length);
  def->keyCount = 0;
  def->windowFirst = def->windowCount = 0;
  return 1;
}

int16_t RemoteRowInsert(DataSource* source, uint32_t* row, FieldDef* columns, GeomObject* object,
                        ObjStore* store) {
  RemoteDef* def = RemoteDefOf(source);
  if (!def || !columns || def->keyColumn < 0 || def->keyColumn >= source->columnCount) return 0;
  FieldDef* keyColumn = &columns[def->keyColumn];
  bool keyed = true;
  // The new key is the column's current maximum on the server, converted into the key column's
  // field.
  if (keyColumn->readOnly) {
    // The server gives the key of a new row of a read-only key column.
    SrvConnection* c = def->connection;
    if (!c) return 0;
    const std::string q(1, c->quote);
    const std::string text =
        "SELECT max(" + q + keyColumn->name + q + ") from " + q + def->tableName + q + " ";
    SrvStatement* statement = SrvStatementExecute(c, text.c_str());
    if (!statement) return 0;
    int16_t ok = SrvFetchRow(c, statement, kSrvFetchNext);
    // When no row comes back from the server, the row is still added, but with no key.
    keyed = ok && !statement->atEnd;
    if (keyed) ok = SrvColumnConvert(statement, 1, keyColumn);
    SrvStatementClose(c, statement);
    if (!ok) return 0;
  }
  // Row numbers follow the source's row count.
  const uint32_t newRow = source->rowCount + 1;
  if (keyed) {
    std::vector<uint8_t> key(def->keyLength);
    // The key bytes come from the index's form of the value, so the key file and the key index
    // hold the same key.
    const Value* made = KeyIndexKeyOf(def->keyIndex, &keyColumn->value);
    if (!made) return 0;
    RemoteKeyFromValue(def, made, key.data());
    if (!RemoteKeyAppend(def, key.data())) return 0;
    if (!KeyIndexInsert(def->keyIndex, made, newRow)) return 0;
  }
  source->rowCount = newRow;
  source->currentRow = newRow;
  ++def->pendingInserts;
  *row = newRow;
  // Empty objects leave the store's bounds and the pending rows untouched.
  if (object && !GeomObjectIsEmpty(object)) {
    if (store) {
      IRect& bounds = store->header.root;
      // A zero rectangle counts as unset, so the first object's bounds replace it rather than
      // being merged.
      if (IRectIsZero(&bounds)) {
        bounds = object->bounds;
      } else {
        IRectUnion(&bounds, &object->bounds);
      }
    }
    // The row goes to the overlay only when the overlay is a row buffer, as PendingRowsAttach
    // makes it.
    if (source->overlay && source->overlay->source.kind == kDataRowBuffer &&
        !RowBufferInsert(&source->overlay->source, newRow, columns, source->columnCount))
      return 0;
    if (store && !ObjStoreUpdateObject(nullptr, store, object, int32_t(newRow), 0)) return 0;
  }
  return 1;
}

int16_t RemoteRowUpdate(DataSource* source, FieldDef* columns, uint32_t row) {
  RemoteDef* def = RemoteDefOf(source);
  if (!def) return 0;
  // Null columns count as an update with nothing to change.
  if (!columns) return 1;
  if (def->keyColumn < 0 || def->keyColumn >= source->columnCount) return 0;
  Value old{};
  if (!RemoteKeyGet(def, row, &old)) return 0;
  std::vector<uint8_t> stored(def->keyLength), wanted(def->keyLength);
  RemoteKeyFromValue(def, &old, stored.data());
  const Value* made = KeyIndexKeyOf(def->keyIndex, &columns[def->keyColumn].value);
  int16_t ok = made != nullptr;
  if (ok) RemoteKeyFromValue(def, made, wanted.data());
  // The index and the key file change only when the key bytes differ. The old index entry is
  // deleted, the new one is inserted, and then the file is rewritten.
  if (ok && stored != wanted) {
    ok = KeyIndexDelete(def->keyIndex, &old, row) && KeyIndexInsert(def->keyIndex, made, row) &&
         RemoteKeyReplace(def, row, wanted.data());
  }
  // The old key value is freed on every path past RemoteKeyGet.
  ValueFree(&old);
  if (ok) source->currentRow = row;
  return ok ? 1 : 0;
}

int16_t RemoteRowRead(DataSource* source, FieldDef* columns, uint32_t row) {
  RemoteDef* def = RemoteDefOf(source);
  if (!def || !def->connection) return 0;
  // The server moves to the table's workspace before any row is read.
  if (!SrvWorkspaceSwitch(def->connection, def->versioned, def->workspace.c_str())) return 0;
  def->state = 2;
  // Once the end has been reached, rows past the known keys fail without fetching.
  if (row > def->keyCount && def->atEnd) return 0;
  if (!HostRowsFetch(source, row)) return 0;
  // Fetching can add keys, so the row count is raised to keyCount.
  source->rowCount = std::max(source->rowCount, def->keyCount);
  if (!HostRowRead(source, columns, row)) return 0;
  source->currentRow = row;
  return 1;
}

ObjStoreRemoteTable* RemoteObjStoreTable(DataSource* source) {
  RemoteDef* def = RemoteDefOf(source);
  if (!def) return nullptr;
  // Every pointer returned lives inside the definition and is valid only while the definition
  // lives. The source is handed back to the attach and detach hooks as their owner.
  def->pendingRows = ObjStorePendingRows{PendingRowsAttach, PendingRowsDetach, source};
  def->storeTable.remote = &def->objects.store;
  def->storeTable.pendingRows = &def->pendingRows;
  return &def->storeTable;
}

}  // namespace layerio
