// The remote-database layer: driver libraries loaded from the program folder
// and bound by name, the registry of connections and statements, fetching
// and the conversion of fetched columns, result copies, and the
// connect-string conventions. The layer opens no connection of its own (see
// remote_internal.h).
#include "mapfile/foundation/error.h"
#include "mapfile/foundation/path.h"
#include "mapfile/foundation/strings.h"
#include "mapfile/tables/drivers/remote_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/library.h"

namespace layerio {

// In slot order: the driver's entry table holds them at these indexes.
const char* const kSrvEntryNames[kSrvEntryCount] = {
    /*  0 */ "SrvBeginTransaction",
    "SrvBindColumn",
    "SrvClose",
    "SrvColumnAlias",
    /*  4 */ "SrvColumnEditable",
    "SrvColumnName",
    "SrvColumnPrecision",
    "SrvColumnScale",
    /*  8 */ "SrvColumnType",
    "SrvColumnValue",
    "SrvColumnWidth",
    "SrvCommit",
    /* 12 */ "SrvConnect",
    "SrvGetConnectOption",
    "SrvSetConnectOption",
    "SrvSources",
    /* 16 */ "SrvDBError",
    "SrvDisconnect",
    "SrvExecute",
    "SrvPrepare",
    /* 20 */ "SrvBindParm",
    "SrvExecutePrep",
    "SrvFetch",
    "SrvInit",
    /* 24 */ "SrvIterateQualifiers",
    "SrvIterateOwners",
    "SrvIterateTables",
    "SrvIterateColumns",
    /* 28 */ "SrvNumColumns",
    "SrvRollback",
    "SrvTableInfo",
    "SrvUnloadDriver",
};

namespace {

// Only this many leading characters of a connection's stored driver name take part when
// SrvConnectionMatches compares it with a requested name.
constexpr size_t kDriverNameCompared = 31;  // of a connection's driver name
// A column buffer holds at least this much, and at most the cap: a driver
// may report a huge width for long columns, of which a value converts at
// most a field's width.
constexpr int32_t kColumnBufferMinimum = 64;
// Upper bound on one column's buffer, applied after the minimum and the extra terminator byte are
// added in ColumnsBind.
constexpr int32_t kColumnBufferCap = 65536;
constexpr size_t kTextColumnMost = 254;  // characters into a fixed-width field
constexpr int32_t kDecimalAsFloat = 18;  // precision above which a Decimal is a Float

// A loaded driver: the record shared with the library, its entry table, the
// library itself and which of the two driver files it came from.
struct LoadedDriver {
  // Handed to the driver's SrvInit; SrvDriverLoad points its entries at the array below and its
  // module at the library, so both must live as long as this object.
  SrvDriver record;
  void* entries[kSrvEntryCount];
  std::unique_ptr<platform::Library> library;
  // 1 for the first driver file, 2 for the second; SrvConnectionCreate picks a driver by this
  // number.
  int which;
};

// Process-wide state of the layer; a non-null registry is what marks the drivers as loaded, and
// SrvConnectRequest loads them lazily when it is null.
struct LayerState {
  std::vector<std::unique_ptr<LoadedDriver>> drivers;
  std::unique_ptr<SrvRegistry> registry;
  std::string folder;  // empty: the program folder
  // Null leaves SrvConnectRequest unable to open any connection; it then returns null for every
  // request that finds no reusable match.
  SrvConnectionOpener opener = nullptr;
};

// Never destroyed: the last PXShutdown may run from an exit handler.
LayerState& Layer() {
  static auto* state = new LayerState;
  return *state;
}

// The set folder wins; otherwise the program folder, or an empty string when that is unknown or
// cannot be written as a directory, in which case SrvDriverLoad looks for the bare file name.
std::string DriverFolder() {
  if (!Layer().folder.empty()) return Layer().folder;
  FileNameRec rec{};
  rec.directory = ProgramDir();
  char dir[kPathCapacity];
  if (!rec.directory || !FileNameRecDir(&rec, dir)) return std::string();
  return dir;
}

void Push(int16_t code, const char* text0 = nullptr, const char* text1 = nullptr) {
  ErrorPush(kErrorSeverity, code, text0, text1);
}

// A driver name as the matching compares it: empty and the generic name
// stand for the default driver.
std::string DriverKey(const char* name, size_t most) {
  // Only the first `most` characters count, so a stored name is cut to kDriverNameCompared while a
  // requested name is taken whole.
  std::string key = name ? std::string(name, strnlen(name, most)) : std::string();
  if (key.empty() || StrEqualNoCase(key.c_str(), kSrvGenericDriverName))
    key = kSrvDefaultDriverName;
  return key;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The slot's pointer is cast to Fn unchecked, so Fn must be the signature of the entry named at
// that index in kSrvEntryNames.
template <typename Fn>
Fn Entry(const SrvConnection* connection, int slot) {
  return reinterpret_cast<Fn>(connection->entries[slot]);
}

// Clears the driver's error before a call so that a code left afterwards belongs to that call
// alone.
void ErrorReset(SrvConnection* connection) {
  SrvDriver& link = connection->link;
  link.errorCode = 0;
  link.errorText1[0] = '\0';
  link.errorText2[0] = '\0';
}

// The driver's error of the last call, pushed (with `suffix` after its first
// text) and then forgotten. Nothing when the driver set no code.
void ErrorReport(SrvConnection* connection, const std::string& suffix = std::string()) {
  SrvDriver& link = connection->link;
  if (link.errorCode != 0) {
    // Forces a terminator at the end of each text buffer, since the driver fills them and may
    // leave them unterminated.
    link.errorText1[sizeof link.errorText1 - 1] = '\0';
    link.errorText2[sizeof link.errorText2 - 1] = '\0';
    const std::string first = link.errorText1 + suffix;
    Push(link.errorCode, first.empty() ? nullptr : first.c_str(),
         link.errorText2[0] ? link.errorText2 : nullptr);
  }
  // Runs whether or not a code was set, so the next call starts clean.
  ErrorReset(connection);
}

// Ends a statement through its driver and frees it (the registry's lists
// are the caller's).
void StatementEnd(SrvStatement* statement) {
  SrvConnection* c = statement->connection;
  // A statement without a connection, or a driver without a close entry, is only freed.
  if (c && c->entries[kSrvSlotClose]) {
    ErrorReset(c);
    Entry<SrvCloseFn>(c, kSrvSlotClose)(&c->link, &statement->link, 1);
    // Resetting on both sides of the close discards any error it raises; ending a statement never
    // pushes one.
    ErrorReset(c);
  }
  delete statement;
}

}  // namespace

SrvRegistry::~SrvRegistry() {
  // Statements are ended first because StatementEnd calls close through their connection's
  // entries, which must still be allocated.
  for (SrvStatement* s : statements) StatementEnd(s);
  for (SrvConnection* c : connections) delete c;
}

// ===== Drivers ===============================================================

SrvRegistry* SrvRegistryGet() { return Layer().registry.get(); }

int32_t SrvDriverCount() { return int32_t(Layer().drivers.size()); }

void SrvDriverFolderSet(const char* folder) { Layer().folder = folder ? folder : ""; }

// The registry goes before the drivers: destroying it closes open statements through entry
// pointers into the driver libraries, which must still be loaded.
void SrvLayerReset() {
  LayerState& layer = Layer();
  layer.registry.reset();
  layer.drivers.clear();
}

void SrvConnectionOpenerSet(SrvConnectionOpener opener) { Layer().opener = opener; }

int16_t SrvDriverLoad(int which) {
  // Any value other than 1 selects the second driver file.
  const bool first = which == 1;
  std::string path = DriverFolder();
  if (!path.empty() && path.back() != '/') path += '/';
  path += first ? kSrvFirstDriverFile : kSrvSecondDriverFile;
  // An absent file pushes nothing and returns 0, so SrvDriversLoad can tell absence from failure
  // by the error count.
  if (!FileExists(path.c_str(), 0)) return 0;  // no such driver: not an error

  auto driver = std::make_unique<LoadedDriver>();
  std::memset(&driver->record, 0, sizeof driver->record);
  std::memset(driver->entries, 0, sizeof driver->entries);
  driver->which = first ? 1 : 2;
  driver->library = std::make_unique<platform::Library>(path.c_str());
  // A library that will not load pushes four errors: the base code with the path, then base+1 to
  // base+3 without texts.
  if (!driver->library->Loaded()) {
    const int16_t base = first ? kErrSrvFirstNotLoaded : kErrSrvSecondNotLoaded;
    Push(base, path.c_str());
    for (int16_t k = 1; k <= 3; ++k) Push(int16_t(base + k));
    return 0;
  }
  // Every one of the kSrvEntryCount names must resolve; the first missing one rejects the whole
  // driver, which is then freed together with its library.
  for (int slot = 0; slot < kSrvEntryCount; ++slot) {
    driver->entries[slot] = driver->library->Symbol(kSrvEntryNames[slot]);
    if (!driver->entries[slot]) {
      Push(kErrSrvEntryMissing, path.c_str());
      return 0;
    }
  }
  driver->record.entries = driver->entries;
  driver->record.module = driver->library.get();
  auto init = reinterpret_cast<SrvInitFn>(driver->entries[kSrvSlotInit]);
  // Init receives the record with entries and module set; on failure the driver's own code and
  // texts, terminated as in ErrorReport, are pushed.
  if (!init(&driver->record)) {
    SrvDriver& r = driver->record;
    r.errorText1[sizeof r.errorText1 - 1] = '\0';
    r.errorText2[sizeof r.errorText2 - 1] = '\0';
    Push(r.errorCode, r.errorText1[0] ? r.errorText1 : nullptr,
         r.errorText2[0] ? r.errorText2 : nullptr);
    return 0;
  }
  Layer().drivers.push_back(std::move(driver));
  return 1;
}

int16_t SrvDriversLoad() {
  LayerState& layer = Layer();
  // Replacing the registry destroys the old one, closing its statements while the old drivers are
  // still loaded; only after that are the drivers cleared.
  layer.registry = std::make_unique<SrvRegistry>();
  layer.drivers.clear();
  const int16_t first = SrvDriverLoad(1);
  const int16_t second = SrvDriverLoad(2);
  // The summary error follows only a missing driver while some error is pending, so a driver file
  // that simply is not there does not by itself raise it.
  if ((!first || !second) && ErrorCount() > 0) Push(kErrSrvDriversFailed);
  // One loaded driver is enough; with none the registry is dropped again so the next request
  // retries the load.
  if (!first && !second) {
    layer.registry.reset();
    return 0;
  }
  return 1;
}

// ===== Connections ===========================================================

std::string SrvConnectStringBuild(const char* connect) {
  // E.g. "DSN=x" becomes "DSN=x;SCROLL=NO", and a null or empty string becomes ";SCROLL=NO".
  std::string text = connect ? connect : "";
  if (text.empty() || text.back() != ';') text += ';';
  text += "SCROLL=NO";
  return text;
}

bool SrvConnectionMatches(const SrvConnection* connection, const char* driverName,
                          const char* connect) {
  // Only open connections can be reused.
  if (!connection || !connection->open) return false;
  if (!StrEqualNoCase(DriverKey(connection->driverName, kDriverNameCompared).c_str(),
                      DriverKey(driverName, std::string::npos).c_str()))
    return false;
  std::string have = connection->connect;
  std::string want = connect ? connect : "";
  // Normalizing drops passwords, the dialog key and SCROLL, so "DSN=x;PWD=a;SCROLL=NO" matches
  // "dsn=x" (the comparison ignores case).
  ConnStrNormalize(&have);
  ConnStrNormalize(&want);
  return StrEqualNoCase(have.c_str(), want.c_str());
}

SrvConnection* SrvConnectionCreate(const char* driverName, const char* connect) {
  SrvRegistry* registry = SrvRegistryGet();
  if (!registry) return nullptr;
  const std::string key = DriverKey(driverName, std::string::npos);
  int which = 0;
  // The default and the generic name select driver 1 and the second driver's name selects driver
  // 2; any other name leaves 0, which no loaded driver carries, and the function returns null.
  if (StrEqualNoCase(key.c_str(), kSrvDefaultDriverName)) which = 1;
  if (StrEqualNoCase(key.c_str(), kSrvSecondDriverName)) which = 2;
  const LoadedDriver* driver = nullptr;
  // If both files were loaded with the same number, the later one in the list wins.
  for (const auto& d : Layer().drivers)
    if (d->which == which) driver = d.get();
  if (!driver) return nullptr;
  auto* c = new SrvConnection();
  // The connection keeps its own copy of the entry table, and its link points at that copy, not at
  // the driver's.
  std::memcpy(c->entries, driver->entries, sizeof c->entries);
  c->link.entries = c->entries;
  c->link.module = driver->record.module;
  // The name is cut to fit the fixed buffer; an empty name is stored empty and still matches the
  // default driver through DriverKey.
  std::snprintf(c->driverName, sizeof c->driverName, "%s", driverName ? driverName : "");
  c->connect = connect ? connect : "";
  c->open = 1;
  // The registry owns the connection from here; its destructor deletes it.
  registry->connections.push_back(c);
  return c;
}

SrvConnection* SrvConnectRequest(const char* driverName, const char* connect, int newConnection) {
  // Loads the drivers on the first request; a failed load makes the request return null.
  if (!SrvRegistryGet() && !SrvDriversLoad()) return nullptr;
  // The string is built whole, however long the caller's is.
  const std::string text = SrvConnectStringBuild(connect);
  const char* driver = driverName ? driverName : kSrvDefaultDriverName;
  // Without newConnection the first open registered connection with the same driver and equivalent
  // connect string is returned instead of opening another.
  if (!newConnection) {
    for (SrvConnection* c : SrvRegistryGet()->connections)
      if (SrvConnectionMatches(c, driver, text.c_str())) return c;
  }
  // The connection-opening step: the library has none of its own.
  SrvConnectionOpener open = Layer().opener;
  SrvConnection* connection = open ? open(driver, text.c_str()) : nullptr;
  // A connection of this kind gets a companion opened with the connect string the first connection
  // stored, marked as the spatial server; a companion that fails to open leaves the first
  // connection without one.
  if (connection && SrvKindIs(connection, kSrvKindSqlServerGv)) {
    SrvConnection* companion = open(driver, connection->connect.c_str());
    if (companion) {
      companion->spatialServer = 1;
      connection->companion = companion;
    }
  }
  return connection;
}

// ===== Statements ============================================================

namespace {

// Linear search by pointer; a pointer not in the registry, even one that was valid earlier, is
// rejected.
bool ConnectionKnown(const SrvConnection* connection) {
  const SrvRegistry* registry = SrvRegistryGet();
  if (!registry || !connection) return false;
  for (const SrvConnection* c : registry->connections)
    if (c == connection) return true;
  return false;
}

bool StatementKnown(const SrvStatement* statement) {
  const SrvRegistry* registry = SrvRegistryGet();
  if (!registry || !statement) return false;
  for (const SrvStatement* s : registry->statements)
    if (s == statement) return true;
  return false;
}

// A statement is valid only while the registry holds it and its connection.
int16_t StatementCheck(const SrvConnection* connection, const SrvStatement* statement) {
  // The statement is checked before its connection, so a statement that is gone reports that error
  // even when the connection is gone too.
  if (!StatementKnown(statement)) {
    Push(kErrSrvStatementGone);
    return 0;
  }
  if (!ConnectionKnown(connection)) {
    Push(kErrSrvConnectionGone);
    return 0;
  }
  return 1;
}

// Callers must have a registry. Counts up from 1 until no statement uses the number: with 1, 2 and
// 4 taken it returns 3.
uint32_t LowestFreeNumber() {
  const std::vector<SrvStatement*>& list = SrvRegistryGet()->statements;
  for (uint32_t n = 1;; ++n) {
    if (std::none_of(list.begin(), list.end(),
                     [n](const SrvStatement* s) { return s->number == n; }))
      return n;
  }
}

// Removes the pointer from the registry and from its connection's list; the caller still frees the
// statement.
void Unlink(SrvStatement* statement) {
  auto drop = [statement](std::vector<SrvStatement*>& list) {
    list.erase(std::remove(list.begin(), list.end(), statement), list.end());
  };
  drop(SrvRegistryGet()->statements);
  if (statement->connection) drop(statement->connection->statements);
}

int32_t ColumnNumber(SrvConnection* c, SrvStatement* s, int slot, int32_t column) {
  return Entry<SrvColumnNumberFn>(c, slot)(&c->link, &s->link, column);
}

// Buffers for the result columns, sized from what the driver says of them.
void ColumnsBind(SrvConnection* c, SrvStatement* s) {
  // All earlier buffers are replaced; each column's bytes live in `store`, and its `value` points
  // into them.
  s->columns.assign(size_t(s->columnCount), SrvColumnBuffer{});
  s->store.assign(size_t(s->columnCount), std::vector<uint8_t>());
  for (int32_t i = 0; i < s->columnCount; ++i) {
    SrvColumnBuffer& b = s->columns[size_t(i)];
    const int32_t type = ColumnNumber(c, s, kSrvSlotColumnType, i + 1);
    // A type outside 1..255 is stored as 0, which SrvColumnConvert rejects as unknown.
    b.type = type > 0 && type <= 255 ? uint8_t(type) : 0;
    b.precision = std::max(0, ColumnNumber(c, s, kSrvSlotColumnPrecision, i + 1));
    b.scale = std::max(0, ColumnNumber(c, s, kSrvSlotColumnScale, i + 1));
    b.width = std::max(0, ColumnNumber(c, s, kSrvSlotColumnWidth, i + 1));
    // Room for the reported width or the precision plus three, at least 64, plus a terminator:
    // width 10 and precision 38 give 65; width 1000 gives 1001; width 200000 is cut to 65536.
    int32_t capacity = std::max({b.width, b.precision + 3, kColumnBufferMinimum}) + 1;
    capacity = std::min(capacity, kColumnBufferCap);
    std::vector<uint8_t>& bytes = s->store[size_t(i)];
    bytes.assign(size_t(capacity), 0);
    b.capacity = capacity;
    b.value = bytes.data();
  }
  // Errors from the column queries above are discarded.
  ErrorReset(c);
}

}  // namespace

SrvStatement* SrvStatementExecute(SrvConnection* connection, const char* text) {
  if (!ConnectionKnown(connection)) {
    Push(kErrSrvConnectionGone);
    return nullptr;
  }
  // The statement is registered before it is executed, so it holds its number during the driver
  // call and a failure must unlink it again.
  auto* s = new SrvStatement();
  s->number = LowestFreeNumber();
  s->link.number = s->number;
  s->connection = connection;
  connection->statements.push_back(s);
  SrvRegistryGet()->statements.push_back(s);
  ErrorReset(connection);
  if (!Entry<SrvExecuteFn>(connection, kSrvSlotExecute)(&connection->link, &s->link,
                                                        text ? text : "")) {
    // On failure the driver's error is pushed, and the statement is unlinked and freed, so no
    // number stays taken.
    ErrorReport(connection);
    Unlink(s);
    delete s;
    return nullptr;
  }
  // A negative column count is treated as zero; such a statement binds no buffers, and a fetch on
  // it ends at once.
  s->columnCount = std::max(
      0, Entry<SrvNumColumnsFn>(connection, kSrvSlotNumColumns)(&connection->link, &s->link));
  ColumnsBind(connection, s);
  return s;
}

int16_t SrvStatementClose(SrvConnection* connection, SrvStatement* statement) {
  if (!StatementCheck(connection, statement)) return 0;
  // Unlinking comes first so the pointer is no longer known once StatementEnd frees it.
  Unlink(statement);
  StatementEnd(statement);
  return 1;
}

// The fields stay the caller's; field i receives result column i+1 on each successful fetch, and
// null fields or a negative count bind nothing.
void SrvStatementBind(SrvStatement* statement, FieldDef* fields, int32_t count) {
  statement->bound = fields;
  statement->boundCount = fields ? std::max(0, count) : 0;
}

namespace {

// E.g. a direction of 7 gives ":Fetch 7. ".
std::string DirectionText(int32_t direction) {
  switch (direction) {
    case kSrvFetchLast:
      return ":Fetch Last. ";
    case kSrvFetchFirst:
      return ":Fetch First. ";
    case kSrvFetchPrevious:
      return ":Fetch Previous. ";
    default:
      return ":Fetch " + std::to_string(direction) + ". ";
  }
}

}  // namespace

int16_t SrvFetchRow(SrvConnection* connection, SrvStatement* statement, int32_t direction) {
  if (!StatementCheck(connection, statement)) return 0;
  // With no columns there is nothing to fetch: the statement reports its end and success.
  if (statement->columns.empty()) {
    statement->atEnd = 1;
    return 1;
  }
  // Lengths are cleared so a column the driver does not fill reads as empty.
  for (SrvColumnBuffer& b : statement->columns) b.length = 0;
  ErrorReset(connection);
  if (Entry<SrvFetchFn>(connection, kSrvSlotFetch)(&connection->link, &statement->link,
                                                   statement->columns.data(), direction)) {
    statement->atEnd = 0;
    // Only as many fields as both the binding and the result have are filled; the first failing
    // conversion returns 0 with atEnd still 0.
    const int32_t n = std::min(statement->boundCount, statement->columnCount);
    for (int32_t i = 0; i < n; ++i)
      if (!SrvColumnConvert(statement, i + 1, &statement->bound[i])) return 0;
    return 1;
  }
  // Running out of rows is success with atEnd set, and that code is not pushed.
  if (connection->link.errorCode == kSrvNoMoreRows) {
    statement->atEnd = 1;
    ErrorReset(connection);
    return 1;
  }
  std::string suffix;
  // For this kind of connection, any direction other than next adds the direction and a message
  // after the driver's first text.
  if (direction != kSrvFetchNext && SrvKindIs(connection, kSrvKindGridVault))
    suffix = DirectionText(direction) + kSrvMsgFetchDirection;
  ErrorReport(connection, suffix);
  return 0;
}

// ===== Column information ====================================================

std::string SrvColumnInfoName(SrvConnection* connection, SrvStatement* statement, int32_t column) {
  // An invalid statement yields an empty name with the statement or connection error pushed.
  if (!StatementCheck(connection, statement)) return std::string();
  ErrorReset(connection);
  const char* name = Entry<SrvColumnTextFn>(connection, kSrvSlotColumnName)(
      &connection->link, &statement->link, column);
  // The driver's text is copied before ErrorReport runs.
  std::string out = name ? name : "";
  ErrorReport(connection);
  return out;
}

int32_t SrvColumnInfoType(SrvConnection* connection, SrvStatement* statement, int32_t column) {
  if (!StatementCheck(connection, statement)) return 0;
  const int32_t type = ColumnNumber(connection, statement, kSrvSlotColumnType, column);
  ErrorReset(connection);
  // A zero type pushes the column-type error with the column's name, fetched through a second
  // driver call.
  if (type == 0) {
    Push(kErrSrvColumnType, SrvColumnInfoName(connection, statement, column).c_str());
    return 0;
  }
  // A Decimal with more than kDecimalAsFloat digits is reported as a Float: precision 20 gives
  // Float, 18 stays Decimal.
  if (type == kSrvTypeDecimal &&
      SrvColumnInfoPrecision(connection, statement, column) > kDecimalAsFloat)
    return kSrvTypeFloat;
  return type;
}

int32_t SrvColumnInfoWidth(SrvConnection* connection, SrvStatement* statement, int32_t column) {
  // -1 on an invalid statement; driver errors from the query are discarded.
  if (!StatementCheck(connection, statement)) return -1;
  const int32_t width = ColumnNumber(connection, statement, kSrvSlotColumnWidth, column);
  ErrorReset(connection);
  return width;
}

int32_t SrvColumnInfoPrecision(SrvConnection* connection, SrvStatement* statement, int32_t column) {
  if (!StatementCheck(connection, statement)) return -1;
  const int32_t precision = ColumnNumber(connection, statement, kSrvSlotColumnPrecision, column);
  ErrorReset(connection);
  return precision;
}

// ===== Column values ===========================================================

namespace {

// The text a driver left in a buffer: never past its capacity.
std::string BufferText(const SrvColumnBuffer& b) {
  // Stops at the first zero byte or at the capacity, whichever comes first.
  const char* p = static_cast<const char*>(b.value);
  return std::string(p, strnlen(p, size_t(b.capacity)));
}

std::string RawBytes(const SrvColumnBuffer& b) {
  // A length below zero gives no bytes, one above the capacity is cut to it.
  const int32_t n = std::clamp(b.length, 0, b.capacity);
  return std::string(static_cast<const char*>(b.value), size_t(n));
}

// Two uppercase digits for each of at most `most` bytes: bytes 0x0A and 0xFF give "0AFF".
std::string Hex(const std::string& bytes, size_t most) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < bytes.size() && i < most; ++i) {
    std::snprintf(pair, sizeof pair, "%2.2X", unsigned(uint8_t(bytes[i])));
    out += pair;
  }
  return out;
}

int32_t LoadI32(const SrvColumnBuffer& b) {
  int32_t v = 0;
  // Copied bytewise from the start of the buffer in host order, so alignment does not matter;
  // every buffer holds at least 65 bytes.
  std::memcpy(&v, b.value, sizeof v);
  return v;
}

int16_t LoadI16(const SrvColumnBuffer& b) {
  int16_t v = 0;
  std::memcpy(&v, b.value, sizeof v);
  return v;
}

double LoadF64(const SrvColumnBuffer& b) {
  double v = 0;
  std::memcpy(&v, b.value, sizeof v);
  return v;
}

// "YYYY-MM-DD", a time after it ignored.
bool ParseDate(const std::string& text, DateRec* out) {
  int y = 0, m = 0, d = 0;
  // Anything after the day is not read; a month outside 1..12 or a day outside 1..31 fails, and
  // the caller then assigns the text instead.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return false;
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  *out = DateRec{int16_t(y), uint8_t(m), uint8_t(d)};
  return true;
}

bool IsTextField(const FieldDef* field) {
  return field->value.kind == kFieldChar || field->value.kind == kFieldMemo;
}

// Assigns a text to a field, converted to the field's kind.
int16_t AssignText(FieldDef* field, const std::string& text) {
  Value v{};
  // The parsed value owns storage that is freed once FieldValueAssign has run, whether or not the
  // assignment succeeded.
  if (!ValueParseField(text.c_str(), kValueText, -1, 0, 1, &v, 0)) return 0;
  const int16_t ok = FieldValueAssign(field, &v);
  ValueFree(&v);
  return ok;
}

int16_t AssignNumber(FieldDef* field, uint8_t kind, double x, int32_t i) {
  Value v{};
  v.kind = kind;
  // The kind picks the union member; a SmallInt keeps only the low 16 bits of `i`, and every other
  // kind takes `x`.
  if (kind == kValueInteger) {
    v.u.i = i;
  } else if (kind == kValueSmallInt) {
    v.u.s = int16_t(i);
  } else {
    v.u.d = x;
  }
  return FieldValueAssign(field, &v);
}

std::string ColumnName(SrvStatement* statement, int32_t column) {
  SrvConnection* c = statement->connection;
  // A statement without a connection yields an empty name.
  return c ? SrvColumnInfoName(c, statement, column) : std::string();
}

}  // namespace

int16_t SrvColumnConvert(SrvStatement* statement, int32_t column, FieldDef* field) {
  if (!statement || statement->columns.empty()) {
    Push(kErrSrvNoColumns, kSrvMsgNoColumns);
    return 0;
  }
  // Columns count from 1; a number outside the result, or a null field, pushes the column-type
  // error with the number as text.
  if (column < 1 || size_t(column) > statement->columns.size() || !field) {
    Push(kErrSrvColumnType, std::to_string(column).c_str());
    return 0;
  }
  const SrvColumnBuffer& b = statement->columns[size_t(column - 1)];
  switch (b.type) {
    case kSrvTypeChar:
    case kSrvTypeVarchar: {
      // Trailing spaces are dropped, and a Char field takes at most kTextColumnMost characters; a
      // Memo field takes the whole text.
      std::string text = BufferText(b);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (field->value.kind == kFieldChar && text.size() > kTextColumnMost)
        text.resize(kTextColumnMost);
      return AssignText(field, text);
    }
    case kSrvTypeDecimal: {
      const std::string text = BufferText(b);
      // Only a Float field with a precision above kDecimalAsFloat gets the number through strtod;
      // every other case passes the text to the field's own conversion.
      if (field->value.kind == kFieldFloat && b.precision > kDecimalAsFloat)
        return AssignNumber(field, kValueFloat, std::strtod(text.c_str(), nullptr), 0);
      return AssignText(field, text);
    }
    case kSrvTypeInteger:
      return AssignNumber(field, kValueInteger, 0, LoadI32(b));
    case kSrvTypeSmallint:
      return AssignNumber(field, kValueSmallInt, 0, LoadI16(b));
    case kSrvTypeFloat:
      return AssignNumber(field, kValueFloat, LoadF64(b), 0);
    case kSrvTypeDate: {
      const std::string text = BufferText(b);
      DateRec date{0, 0, 0};
      // Text that is not a date is still offered to the field as text.
      if (!ParseDate(text, &date)) return AssignText(field, text);
      Value v{};
      v.kind = kValueDate;
      v.u.date = date;
      return FieldValueAssign(field, &v);
    }
    case kSrvTypeLogical: {
      Value v{};
      v.kind = kValueLogical;
      // Any nonzero first byte is true.
      v.u.b = *static_cast<const uint8_t*>(b.value) ? 1 : 0;
      return FieldValueAssign(field, &v);
    }
    case kSrvTypeBinary: {
      // Two hexadecimal digits a byte, as many bytes as the field shows.
      size_t most = std::string::npos;
      // A text field takes as many bytes as half its width shows, e.g. width 10 takes 5 bytes as
      // 10 digits; other fields take all bytes.
      if (IsTextField(field)) most = field->width > 0 ? size_t(field->width) / 2 : 0;
      return AssignText(field, Hex(RawBytes(b), most));
    }
    default:
      // Type 0 from ColumnsBind and any unlisted type end here.
      Push(kErrSrvColumnType, ColumnName(statement, column).c_str());
      return 0;
  }
}

// ===== Result copies ===========================================================

namespace {

// Doubles each embedded quote: a"b becomes "a""b".
std::string DoubleQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The column's type in the copy's create statement; empty (960 pushed) for
// a type the copy cannot take.
std::string CopyColumnType(SrvConnection* c, SrvStatement* s, int32_t column) {
  // SrvColumnInfoType has already turned a wide Decimal into Float, so such a column is created as
  // FLOAT.
  const int32_t type = SrvColumnInfoType(c, s, column);
  if (type == 0) return std::string();  // 960 pushed
  const long width = std::max<long>(0, SrvColumnInfoWidth(c, s, column));
  char text[64];
  switch (type) {
    case kSrvTypeChar:
    case kSrvTypeVarchar:
      // Text columns are created at the reported width, but no wider than 254.
      std::snprintf(text, sizeof text, "CHAR(%ld)", std::min(width, 254L));
      return text;
    case kSrvTypeDecimal: {
      const long precision = std::max<long>(0, SrvColumnInfoPrecision(c, s, column));
      const long scale = std::max<long>(0, ColumnNumber(c, s, kSrvSlotColumnScale, column));
      ErrorReset(c);
      // Two digits wider than the source: precision 10 and scale 2 give DECIMAL(12,2).
      std::snprintf(text, sizeof text, "DECIMAL(%ld,%ld)", precision + 2, scale);
      return text;
    }
    case kSrvTypeInteger:
      return "INTEGER";
    case kSrvTypeSmallint:
      return "SMALLINT";
    case kSrvTypeDate:
      return "DATE";
    case kSrvTypeLogical:
      return "LOGICAL";
    case kSrvTypeFloat:
      return "FLOAT";
    case kSrvTypeBinary:
      // Two characters a byte, capped at 254: width 100 gives CHAR(200), width 200 gives
      // CHAR(254).
      std::snprintf(text, sizeof text, "CHAR(%ld)", std::min(2 * width, 254L));
      return text;
    default:
      Push(kErrSrvColumnType, SrvColumnInfoName(c, s, column).c_str());
      return std::string();
  }
}

// A fetched value as the insert statement writes it.
std::string CopyValue(const SrvColumnBuffer& b) {
  // Goes by the buffer's own type, not by the type SrvColumnInfoType reports.
  char text[512];
  switch (b.type) {
    case kSrvTypeDecimal:
      // The decimal text is reparsed and written with the column's scale (at most 60) as fraction
      // digits: "3.5" with scale 2 becomes 3.50.
      std::snprintf(text, sizeof text, "%*.*f", 0, int(std::min(b.scale, 60)),
                    std::strtod(BufferText(b).c_str(), nullptr));
      return text;
    case kSrvTypeInteger:
      // "%.16g" writes an integer without a fraction or exponent: 42 becomes 42.
      std::snprintf(text, sizeof text, "%.16g", double(LoadI32(b)));
      return text;
    case kSrvTypeSmallint:
      std::snprintf(text, sizeof text, "%.16g", double(LoadI16(b)));
      return text;
    case kSrvTypeFloat:
      std::snprintf(text, sizeof text, "%.16g", LoadF64(b));
      return text;
    case kSrvTypeLogical:
      return *static_cast<const uint8_t*>(b.value) ? "\"T\"" : "\"F\"";
    case kSrvTypeBinary:
      // At most 127 bytes, giving 254 digits, the most a binary column's CHAR can hold.
      return DoubleQuoted(Hex(RawBytes(b), 127));
    default: {
      // Char, Varchar, Date and any other type are written as quoted text, trimmed of trailing
      // spaces and cut to kTextColumnMost characters.
      std::string value = BufferText(b);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      if (value.size() > kTextColumnMost) value.resize(kTextColumnMost);
      return DoubleQuoted(value);
    }
  }
}

}  // namespace

int16_t SrvResultCopy(SrvConnection* connection, SrvStatement* statement) {
  // Needs a copy target; without one nothing is pushed and 0 is returned.
  if (!StatementCheck(connection, statement) || !statement->target) return 0;
  const SrvCopyTarget& target = *statement->target;
  if (statement->columnCount == 0) {
    Push(kErrSrvNoColumns, kSrvMsgNoColumns);
    return 0;
  }
  auto run = [&target](const std::string& text) {
    // The target's runner is used when set, StatementRun otherwise.
    return (target.run ? target.run : StatementRun)(text.c_str(), 1) != 0;
  };
  std::vector<std::string> names;
  std::string create = "CREATE TABLE " + DoubleQuoted(target.table) + " (";
  for (int32_t i = 1; i <= statement->columnCount; ++i) {
    ErrorReset(connection);
    const char* alias = Entry<SrvColumnTextFn>(connection, kSrvSlotColumnAlias)(
        &connection->link, &statement->link, i);
    // The alias wins when non-empty; otherwise the column name, and for an unnamed column "_COL"
    // with its number, e.g. "_COL3".
    std::string name = alias && *alias ? alias : SrvColumnInfoName(connection, statement, i);
    ErrorReset(connection);
    if (name.empty()) name = "_COL" + std::to_string(i);
    const std::string base = name;
    // Repeats, ignoring case, get the lowest free suffix on the base name: a second "ID" becomes
    // "ID_1", and if "ID_1" is taken, "ID_2".
    for (unsigned k = 1; std::any_of(
             names.begin(), names.end(),
             [&name](const std::string& n) { return StrEqualNoCase(n.c_str(), name.c_str()); });
         ++k) {
      char unique[300];
      std::snprintf(unique, sizeof unique, "%s_%u", base.c_str(), k);
      name = unique;
    }
    names.push_back(name);
    const std::string type = CopyColumnType(connection, statement, i);
    // A column type the copy cannot take stops the copy before anything is run.
    if (type.empty()) return 0;
    create += (i > 1 ? ", " : "") + name + " " + type;
  }
  create += ") File " + DoubleQuoted(target.file);
  // Any failing step returns 0 at once, without running the later steps.
  if (!run(create) || !run("SET TABLE " + target.table + " FASTEDIT ON UNDO OFF")) return 0;
  for (;;) {
    // Rows come one at a time in the next direction until the fetch reports the end.
    if (!SrvFetchRow(connection, statement, kSrvFetchNext)) return 0;
    if (statement->atEnd) break;
    std::string insert = "Insert Into " + target.table + " Values(";
    // Every result column is written, in result order, matching the columns of the create
    // statement.
    for (size_t i = 0; i < statement->columns.size(); ++i)
      insert += (i ? ", " : "") + CopyValue(statement->columns[i]);
    if (!run(insert + ")")) return 0;
  }
  return run("COMMIT TABLE " + target.table) &&
                 run("SET TABLE " + target.table + " FASTEDIT OFF UNDO ON")
             ? 1
             : 0;
}

// ===== Table names =============================================================

int16_t SrvTableNameSplit(const SrvConnection* connection, const char* name, SrvTableName* out) {
  *out = SrvTableName{};
  std::string rest = name ? name : "";
  // Without a connection only "." separates the parts.
  const std::string separators = connection ? connection->separators : ".";
  // From the right: the table, the owner, and what stands before them.
  const size_t last = rest.find_last_of(separators);
  if (last == std::string::npos) {
    out->table = rest;
  } else {
    out->table = rest.substr(last + 1);
    rest.resize(last);
    const size_t before = rest.find_last_of(separators);
    if (before == std::string::npos) {
      out->owner = rest;
    } else {
      out->owner = rest.substr(before + 1);
      out->qualifier = rest.substr(0, before);
    }
  }
  // The parts are filled even when one is too long; only the result, 0, tells that a limit was
  // exceeded.
  return out->qualifier.size() <= 128 && out->owner.size() <= 512 && out->table.size() <= 128 ? 1
                                                                                              : 0;
}

// ===== Connect strings =======================================================

char* ConnStrToken(char** cursor, char* text, const char* delimiters, int brackets) {
  // Passing text starts a new scan; passing null continues at *cursor, so successive calls walk
  // one buffer like strtok.
  char* p = text ? text : (cursor ? *cursor : nullptr);
  if (!p) return nullptr;
  while (IsBlank(*p)) ++p;
  // Blank or exhausted input returns null and leaves the cursor at the end.
  if (!*p) {
    if (cursor) *cursor = p;
    return nullptr;
  }
  char* start = p;
  int depth = 0;
  char quote = 0;
  // Bytes of multi-byte characters are all above 0x7F, so a byte scan never
  // takes part of one for a delimiter, a bracket or a quote.
  for (; *p; ++p) {
    const char c = *p;
    // Inside quotes nothing delimits; a quote that is not doubled closes the quoted part.
    if (quote) {
      if (c == quote) {
        if (p[1] == quote) {
          ++p;  // a doubled quote stands for itself
        } else {
          quote = 0;
        }
      }
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') {
      quote = c;
      continue;
    }
    // With brackets on, a delimiter inside ( ) or [ ] does not split; an unmatched closer is
    // ignored.
    if (brackets) {
      if (c == '(' || c == '[') {
        ++depth;
        continue;
      }
      if (c == ')' || c == ']') {
        if (depth > 0) --depth;
        continue;
      }
    }
    if (depth == 0 && std::strchr(delimiters, c)) break;
  }
  char* end = p;
  // The delimiter is overwritten with a terminator, and the cursor resumes after it.
  if (*p) {
    *p = '\0';
    ++p;
  }
  if (cursor) *cursor = p;
  while (end > start && IsBlank(end[-1])) --end;
  *end = '\0';
  // Trimmed on both ends: with ";", "  A = (x;y) ; B" yields "A = (x;y)" and leaves the cursor at
  // " B".
  return start;
}

void ConnStrNormalize(std::string* connect) {
  // The token scanner writes terminators into its input, so it works on a copy.
  std::vector<char> work(connect->begin(), connect->end());
  work.push_back('\0');
  std::string out;
  char* cursor = nullptr;
  for (char* entry = ConnStrToken(&cursor, work.data(), ";", 1); entry;
       entry = ConnStrToken(&cursor, nullptr, ";", 1)) {
    char* inner = nullptr;
    // The key is what precedes the first "=" outside quotes and brackets; an entry of blanks alone
    // yields no key and is skipped.
    char* key = ConnStrToken(&inner, entry, "=", 1);
    if (!key) continue;
    // Keys compared ignoring case; these entries are left out of the normalized form, so they
    // never affect matching.
    if (StrEqualNoCase(key, "PWD") || StrEqualNoCase(key, "UPWD") || StrEqualNoCase(key, "DLG") ||
        StrEqualNoCase(key, "SCROLL"))
      continue;
    // The value is the rest of the entry, "=" in it included.
    char* value = inner;
    while (IsBlank(*value)) ++value;
    // Rebuilt as key=value; entries: "DSN = x ;PWD=s; UID" becomes "DSN=x;UID=;".
    out += key;
    out += '=';
    out += value;
    out += ';';
  }
  *connect = std::move(out);
}

}  // namespace layerio
