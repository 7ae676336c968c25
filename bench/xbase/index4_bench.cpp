// Compound index work over one million rows beside SQLite on the same rows,
// in the same run: building an index on a 20-character name, and 100,000
// seeks of random names that read the row found.
//
// SQLite runs with its defaults except synchronous=OFF (the engine does not
// sync either); its table holds the same four columns.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/xbase/bench_rows.h"
#include "xbase/d4all.h"

namespace {

// Both engines index these million rows, and SetItemsProcessed multiplies the iteration count by
// it, so 3 iterations report 3,000,000 items.
constexpr long kRows = 1000000;
// Names sought per timed iteration; each seek benchmark expects exactly this many hits per
// iteration, 300,000 over its 3 iterations.
constexpr int kSeeks = 100000;

struct Row {
  long id;
  std::string name;
  std::string city;
  double amount;
};

// The rows are built once, on first call, from a fixed seed, so both engines and every run see the
// same data, and the vector lives until the program ends.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> out;
    out.reserve(kRows);
    xbasebench::Random random(4711);
    for (long i = 0; i < kRows; i++) {
      Row row;
      row.id = i + 1;
      // Names run 6 to 19 letters (6 plus 0..13), so they fit the engine's 20-character NAME
      // field; cities run 4 to 13 letters and fit CITY's 14.
      int n = 6 + int(random.Next() % 14);
      for (int k = 0; k < n; k++) row.name += char('A' + random.Next() % 26);
      int c = 4 + int(random.Next() % 10);
      for (int k = 0; k < c; k++) row.city += char('a' + random.Next() % 26);
      // Whole cents from 0.00 up to 99999.99: a draw of 1234567 gives 12345.67, which fits
      // AMOUNT's 12 places with 2 decimals.
      row.amount = double(random.Next() % 10000000) / 100.0;
      out.push_back(std::move(row));
    }
    return out;
  }();
  return rows;
}

// The names to seek: random rows' names, the same for both.
const std::vector<std::string>& SeekNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    xbasebench::Random random(99);
    // Each name is copied from an existing row, so every seek should hit; the same row may be
    // drawn more than once.
    for (int i = 0; i < kSeeks; i++) out.push_back(Rows()[random.Next() % kRows].name);
    return out;
  }();
  return names;
}

// On first use the folder is emptied of files left by an earlier run, and it is removed again at
// exit.
std::string Folder() {
  static std::string folder = [] {
    std::string f = (std::filesystem::temp_directory_path() / "xbase_index_bench").string();
    std::filesystem::remove_all(f);
    std::filesystem::create_directories(f);
    std::atexit([] {
      std::filesystem::remove_all((std::filesystem::temp_directory_path() / "xbase_index_bench"));
    });
    return f;
  }();
  return folder;
}

// ---- the engine ----

struct Engine {
  CODE4 c4{};
  DATA4* data = nullptr;
  Engine() {
    code4initLow(&c4, 0, k4version, k4structSize, 1);
    c4.createNewOnly = 0;
    std::string path = Folder() + "/rows.dbf";
    FIELD4INFO fields[] = {{const_cast<char*>("ID"), 'N', 8, 0, 0},
                           {const_cast<char*>("NAME"), 'C', 20, 0, 0},
                           {const_cast<char*>("CITY"), 'C', 14, 0, 0},
                           {const_cast<char*>("AMOUNT"), 'N', 12, 2, 0},
                           {}};
    data = d4create(&c4, path.c_str(), fields);
    FIELD4* id = d4field(data, "ID");
    FIELD4* name = d4field(data, "NAME");
    FIELD4* city = d4field(data, "CITY");
    FIELD4* amount = d4field(data, "AMOUNT");
    // The million appends happen here; since TheEngine is called before a timed loop starts,
    // loading is never part of a measurement.
    for (const Row& row : Rows()) {
      d4appendStart(data, 0);
      d4blank(data);
      f4assignLong(id, row.id);
      f4assign(name, row.name.c_str());
      f4assign(city, row.city.c_str());
      f4assignDouble(amount, row.amount);
      d4append(data);
    }
    d4update(data);
  }
  ~Engine() {
    d4close(data);
    code4initUndo(&c4);
  }
  INDEX4* Build() {
    // The arrays are static because TAG4INFO is filled with non-const char pointers. The one tag
    // indexes the NAME field under the tag name NAME, which BM_EngineSeek looks up later.
    static char tagName[] = "NAME", expression[] = "NAME";
    TAG4INFO tags[] = {{tagName, expression, nullptr, 0, 0}, {}};
    std::string path = Folder() + "/byname.cdx";
    return i4create(data, path.c_str(), tags);
  }
};

Engine& TheEngine() {
  // The engine is built on first use and never destroyed, so one table serves both engine
  // benchmarks.
  static Engine* engine = new Engine;
  return *engine;
}

void BM_EngineBuildIndex(benchmark::State& state) {
  Engine& e = TheEngine();
  for (auto _ : state) {
    INDEX4* index = e.Build();
    if (index == nullptr) {
      state.SkipWithError("i4create failed");
      break;
    }
    // Closing the index and deleting its file are kept out of the timing, and the deletion makes
    // each iteration build the file from nothing.
    state.PauseTiming();
    i4close(index);
    std::filesystem::remove(Folder() + "/byname.cdx");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_EngineBuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EngineSeek(benchmark::State& state) {
  Engine& e = TheEngine();
  // The index is built before the timed loop, so only the seeks and row reads are measured.
  INDEX4* index = e.Build();
  if (index == nullptr) {
    state.SkipWithError("i4create failed");
    return;
  }
  d4tagSelect(e.data, i4tag(index, "NAME"));
  FIELD4* city = d4field(e.data, "CITY");
  long found = 0;
  for (auto _ : state) {
    for (const std::string& name : SeekNames()) {
      // A hit counts when d4seek returns 0 and the row read has a non-blank first CITY byte; every
      // generated city starts with a letter, so a blank there means no row was read.
      if (d4seek(e.data, name.c_str()) == 0 && f4ptr(city)[0] != ' ') found++;
    }
  }
  // With 3 iterations, any total other than 300,000 marks the run as failed instead of reporting
  // its time.
  if (found != long(state.iterations()) * kSeeks) state.SkipWithError("a name was not found");
  d4tagSelect(e.data, nullptr);
  i4close(index);
  std::filesystem::remove(Folder() + "/byname.cdx");
  state.SetItemsProcessed(state.iterations() * kSeeks);
}
BENCHMARK(BM_EngineSeek)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- SQLite ----

struct Lite {
  sqlite3* db = nullptr;
  Lite() {
    std::string path = Folder() + "/rows.sqlite";
    std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER, name TEXT, city TEXT, amount REAL)", nullptr,
                 nullptr, nullptr);
    // One transaction wraps all million inserts; without it, each insert would commit on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &insert, nullptr);
    for (const Row& row : Rows()) {
      sqlite3_bind_int64(insert, 1, row.id);
      // SQLITE_STATIC keeps SQLite from copying the text; the strings belong to the static row
      // vector, which outlives each step.
      sqlite3_bind_text(insert, 2, row.name.c_str(), int(row.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, row.city.c_str(), int(row.city.size()), SQLITE_STATIC);
      sqlite3_bind_double(insert, 4, row.amount);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~Lite() { sqlite3_close(db); }
};

Lite& TheLite() {
  static Lite* lite = new Lite;
  return *lite;
}

void BM_SqliteBuildIndex(benchmark::State& state) {
  Lite& l = TheLite();
  for (auto _ : state) {
    if (sqlite3_exec(l.db, "CREATE INDEX byname ON t(name)", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
      state.SkipWithError("CREATE INDEX failed");
      break;
    }
    state.PauseTiming();
    // The index is dropped outside the timing so that the next iteration's CREATE INDEX does not
    // meet an existing index.
    sqlite3_exec(l.db, "DROP INDEX byname", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteBuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteSeek(benchmark::State& state) {
  Lite& l = TheLite();
  // The index is created and the statement prepared before timing, so the loop times only bind,
  // step and reset.
  sqlite3_exec(l.db, "CREATE INDEX byname ON t(name)", nullptr, nullptr, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(l.db, "SELECT id, name, city, amount FROM t WHERE name = ?", -1, &select,
                     nullptr);
  long found = 0;
  for (auto _ : state) {
    for (const std::string& name : SeekNames()) {
      sqlite3_bind_text(select, 1, name.c_str(), int(name.size()), SQLITE_STATIC);
      // Only the first matching row is stepped to; a non-empty city column stands for a row that
      // was actually read.
      if (sqlite3_step(select) == SQLITE_ROW && sqlite3_column_bytes(select, 2) > 0) found++;
      sqlite3_reset(select);
    }
  }
  sqlite3_finalize(select);
  sqlite3_exec(l.db, "DROP INDEX byname", nullptr, nullptr, nullptr);
  if (found != long(state.iterations()) * kSeeks) state.SkipWithError("a name was not found");
  state.SetItemsProcessed(state.iterations() * kSeeks);
}
BENCHMARK(BM_SqliteSeek)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
