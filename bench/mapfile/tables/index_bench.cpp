// Building a field index on a Char column of a 1,000,000-row native table
// and 100,000 PXFindIndexed lookups (each reading every match), beside
// SQLite on the same values in the same run: CREATE INDEX, then the same
// lookups through one prepared indexed SELECT.
//
// Both sides write without syncing (SQLite: synchronous OFF, journal in
// memory), as the index file layer does not sync either.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "layerio.h"
#include "mapfile/foundation/path.h"
#include "mapfile/tables/drivers/dbf_internal.h"
#include "mapfile/tables/fieldindex.h"
#include "mapfile/tables/interface.h"

namespace {

using namespace layerio;

constexpr uint32_t kRows = 1000000;
constexpr uint32_t kLookups = 100000;
constexpr int kNameWidth = 20;
// Each name is on two rows.
constexpr uint32_t kDistinct = kRows / 2;

std::string NameOf(uint32_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "name%08u", n);
  return text;
}

int16_t CloseNothing(TableObject*, uint16_t) { return 1; }

// The two stores, filled once per run.
struct Stores {
  std::string dir;
  FieldDef fields[2];
  TableObject table{};
  PXTableHandle handle = 0;
  sqlite3* db = nullptr;
  std::vector<std::string> keys;  // the names looked up, in order

  Stores() {
    // The temporary folder holds both the native table (named "rows") and the SQLite file, and the
    // destructor removes it.
    char pattern[] = "/tmp/index_bench.XXXXXX";
    dir = ::mkdtemp(pattern);
    if (!PXInitialize(PX_INTERFACE_NUMBER)) Fail("PXInitialize");
    // Zeroing the field definitions before filling them leaves every unset member zero and the
    // copied names terminated.
    std::memset(fields, 0, sizeof fields);
    std::strcpy(fields[0].name, "Name");
    fields[0].width = kNameWidth;
    fields[0].value.kind = kFieldChar;
    std::strcpy(fields[1].name, "Id");
    fields[1].width = 4;
    fields[1].value.kind = kFieldInteger;
    std::strcpy(table.name, "rows");
    if (!DataSourceCreate("rows", dir.c_str(), -1, 0, &table.source, kDataNative, 2, fields,
                          nullptr, 0) ||
        !DataSourceOpen(&table.source, kFileModeWrite)) {
      Fail("native table");
    }
    table.fields = fields;
    table.fieldCount = 2;

    std::string dbPath = dir + "/rows.sqlite";
    if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) Fail("sqlite3_open");
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=MEMORY");
    Exec("CREATE TABLE rows(name TEXT, id INTEGER)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    // One prepared insert is reset after each row, and all 1,000,000 rows go in between BEGIN and
    // COMMIT, so SQLite commits once.
    sqlite3_prepare_v2(db, "INSERT INTO rows VALUES(?, ?)", -1, &insert, nullptr);

    std::mt19937 random(42);
    std::vector<uint32_t> order(kRows);
    // Before the shuffle each value n in 0..499,999 sits at i = n and i = n + 500,000, so every
    // name lands on exactly two rows; the shuffle scatters the pair, e.g. name00000007, across the
    // table.
    for (uint32_t i = 0; i < kRows; ++i) order[i] = i % kDistinct;
    std::shuffle(order.begin(), order.end(), random);
    char* text = nullptr;
    // The loop writes each name through text, then inserts fields, so both the Name and the Id of
    // each native row come from fields.
    ValueData(&fields[0].value, &text);
    for (uint32_t i = 0; i < kRows; ++i) {
      std::string name = NameOf(order[i]);
      std::strcpy(text, name.c_str());
      // Ids run from 1, as in SQLite's id column, so both stores hold the same (name, id) pairs.
      fields[1].value.u.i = int32_t(i + 1);
      uint32_t row = 0;
      if (!DataSourceInsert(&table.source, fields, &row)) Fail("insert");
      // The name is a local string that ends each pass, so SQLite must take its own copy.
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, int(i + 1));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    DataSourceRelease(&table.source);

    std::string tab = dir + "/rows.TAB";
    handle = SlotRegister(FileTableAddName(tab.c_str(), kFileKindTable), &table, kModeReadWrite,
                          kSlotKindNative, 0, CloseNothing);
    if (!handle) Fail("SlotRegister");
    // The keys come from the same seeded engine after the shuffle, so they are the same in every
    // run; each key matches two rows.
    std::uniform_int_distribution<uint32_t> pick(0, kDistinct - 1);
    for (uint32_t i = 0; i < kLookups; ++i) keys.push_back(NameOf(pick(random)));
  }

  ~Stores() {
    // The indexes are closed before their table's source, and the library is shut down before the
    // folder is removed.
    TableIndexesClose(&table);
    DataSourceClose(&table.source, fields);
    PXShutdown();
    sqlite3_close(db);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", sql, message ? message : "");
      std::exit(1);
    }
  }
  static void Fail(const char* what) {
    std::fprintf(stderr, "index_bench: %s failed (%d)\n", what, int(PXGetLastError()));
    std::exit(1);
  }
};

// The stores are built on the first benchmark's first call, before its timed loop, and are shared
// by all four benchmarks.
Stores& TheStores() {
  static Stores stores;
  return stores;
}

void BM_BuildIndex(benchmark::State& state) {
  Stores& s = TheStores();
  for (auto _ : state) {
    // An index left by an earlier iteration or benchmark is dropped with the clock paused, so each
    // iteration times a full build of the Name field (field 1).
    if (s.table.fields[0].index) {
      state.PauseTiming();
      PXDropIndex(s.handle, 1);
      state.ResumeTiming();
    }
    if (PXCreateIndex(s.handle, 1) != 1) Stores::Fail("PXCreateIndex");
  }
  // Each iteration indexes all 1,000,000 rows.
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteCreateIndex(benchmark::State& state) {
  Stores& s = TheStores();
  // The benchmarks run in registration order, so the first iteration here finds no rows_name index
  // yet.
  bool made = false;
  for (auto _ : state) {
    if (made) {
      state.PauseTiming();
      s.Exec("DROP INDEX rows_name");
      state.ResumeTiming();
    }
    s.Exec("CREATE INDEX rows_name ON rows(name)");
    made = true;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_SqliteCreateIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindIndexed(benchmark::State& state) {
  Stores& s = TheStores();
  // The index is built here, untimed, when no index exists yet, e.g. when BM_BuildIndex was
  // filtered out.
  if (!s.table.fields[0].index && PXCreateIndex(s.handle, 1) != 1) Stores::Fail("PXCreateIndex");
  uint64_t rows = 0;
  for (auto _ : state) {
    for (const std::string& key : s.keys) {
      uint32_t row = 0;
      // Mode 1 gives the first match and mode 2 the next, until a call returns anything but 1;
      // each key yields its two rows.
      for (uint16_t r = PXFindIndexed(s.handle, 1, key.c_str(), 1, &row); r == 1;
           r = PXFindIndexed(s.handle, 1, key.c_str(), 2, &row)) {
        // Summing the row numbers keeps the lookups' results in use.
        rows += row;
      }
    }
  }
  benchmark::DoNotOptimize(rows);
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}
BENCHMARK(BM_FindIndexed)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteIndexedSelect(benchmark::State& state) {
  Stores& s = TheStores();
  // IF NOT EXISTS lets this run whether or not BM_SqliteCreateIndex made the index.
  s.Exec("CREATE INDEX IF NOT EXISTS rows_name ON rows(name)");
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(s.db, "SELECT rowid FROM rows WHERE name = ?", -1, &select, nullptr);
  uint64_t rows = 0;
  for (auto _ : state) {
    for (const std::string& key : s.keys) {
      // The key stays alive in s.keys until the reset, so SQLite may use it without copying.
      sqlite3_bind_text(select, 1, key.c_str(), int(key.size()), SQLITE_STATIC);
      while (sqlite3_step(select) == SQLITE_ROW) rows += uint64_t(sqlite3_column_int64(select, 0));
      sqlite3_reset(select);
    }
  }
  sqlite3_finalize(select);
  benchmark::DoNotOptimize(rows);
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}
BENCHMARK(BM_SqliteIndexedSelect)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
