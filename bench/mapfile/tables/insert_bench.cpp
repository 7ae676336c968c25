// Rows added one call at a time to an existing map table through
// liblayerio.so (PXInsertRow: each row its own change, committed with its
// journal), beside SQLite adding the same rows to a table with an R*Tree,
// one row per transaction, journal_mode=DELETE, synchronous=OFF.
//
// The rows are North Carolina's 100 counties' fields (the shared data set's
// nc.shp, loaded by `lio load`), 100,000 of them in turn, each with a small
// square of its own; each side starts from its table holding the 100
// counties, copied afresh before each run (not timed). SQLite's table has
// the same columns (REAL, TEXT and NUMERIC), the square's points as a blob,
// and an R*Tree of the squares' bounds filled in the same transaction.
//
// Counters: the rows a second, and per row the write calls (the process's
// syscw, every write, pwrite and pwritev) and the bytes written.
// Run the sides interleaved: --benchmark_enable_random_interleaving=true
// with repetitions, under taskset for one core.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "layerio.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 100000;

// The process's write calls and bytes written so far (/proc/self/io).
struct Io {
  long long calls = 0, bytes = 0;
  static Io Now() {
    Io io;
    std::ifstream in("/proc/self/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value) {
      if (key == "syscw:") io.calls = value;
      if (key == "wchar:") io.bytes = value;
    }
    return io;
  }
};

struct Inputs {
  fs::path dir;
  std::vector<std::string> texts;  // the counties' row texts
  bool ready = false;

  Inputs() {
    char pattern[] = "/tmp/insert_bench.XXXXXX";
    dir = ::mkdtemp(pattern);
    const std::string command = std::string(LIO_PATH) + " load " + GSB_SHARED_DATA_DIR +
                                "/nc/nc.shp " + (dir / "nc.TAB").string() + " > /dev/null";
    if (std::system(command.c_str()) != 0) return;
    if (PXInitialize(PX_INTERFACE_NUMBER) != 1) return;
    const PXTableHandle h = PXOpenTable((dir / "nc.TAB").string().c_str(), PX_OPEN_READ);
    uint32_t rows = 0;
    if (!h || PXGetRowCount(h, &rows) != 1) return;
    static char text[PX_ROW_TEXT_SIZE];
    for (uint32_t r = 1; r <= rows; ++r)
      if (PXFetchRow(h, r, text, nullptr) == 1) texts.push_back(text);
    PXCloseTable(h);
    ready = texts.size() == rows && rows > 0;
  }
  ~Inputs() {
    PXShutdown();
    fs::remove_all(dir);
  }

  // Row i's square, closed: its lower left corner and side.
  static void Square(int i, double* x, double* y, double* side) {
    *x = -84 + 0.0001 * (i % 70000);
    *y = 34 + 0.00005 * (i / 70);
    *side = 0.00004;
  }
};

Inputs& Shared() {
  static Inputs inputs;
  return inputs;
}

std::vector<std::string> Values(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t tab = text.find('\t', at);
    std::string v = text.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    out.push_back(v);
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

void Report(benchmark::State& state, const Io& before, int64_t rows) {
  const Io after = Io::Now();
  state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
  state.counters["writes_per_row"] = double(after.calls - before.calls) / double(rows);
  state.counters["bytes_per_row"] = double(after.bytes - before.bytes) / double(rows);
}

void BM_InsertRow_Layerio(benchmark::State& state) {
  Inputs& in = Shared();
  if (!in.ready) {
    state.SkipWithError("nc.shp could not be loaded");
    return;
  }
  const fs::path table = in.dir / "layerio";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(table);
    fs::create_directories(table);
    for (const char* ext : {".TAB", ".DAT", ".MAP", ".ID"})
      fs::copy_file(in.dir / (std::string("nc") + ext), table / (std::string("nc") + ext));
    state.ResumeTiming();
    const Io before = Io::Now();
    const PXTableHandle h = PXOpenTable((table / "nc.TAB").string().c_str(), PX_OPEN_READ_WRITE);
    PXPoint ring[5];
    PXSection section{5, 0, ring};
    const PXSection* sections = &section;
    PXObject object{};
    object.u.bytes[PX_OBJECT_TYPE] = PX_OBJECT_REGION;
    const uint32_t one = 1;
    std::memcpy(object.u.bytes + PX_OBJECT_COUNT, &one, sizeof one);
    std::memcpy(object.u.bytes + PX_OBJECT_REGION_POLYGONS, &sections, sizeof sections);
    for (int i = 0; i < kRows; ++i) {
      double x, y, side;
      Inputs::Square(i, &x, &y, &side);
      ring[0] = {x, y};
      ring[1] = {x, y + side};
      ring[2] = {x + side, y + side};
      ring[3] = {x + side, y};
      ring[4] = {x, y};
      const double cx = x + side / 2, cy = y + side / 2;
      std::memcpy(object.u.bytes + PX_OBJECT_REGION_CENTROID_X, &cx, sizeof cx);
      std::memcpy(object.u.bytes + PX_OBJECT_REGION_CENTROID_Y, &cy, sizeof cy);
      uint32_t row = 0;
      if (PXInsertRow(h, in.texts[size_t(i) % in.texts.size()].c_str(), &object, &row) != 1) {
        state.SkipWithError("PXInsertRow failed");
        break;
      }
    }
    if (PXCloseTable(h) != 1) state.SkipWithError("PXCloseTable failed");
    Report(state, before, kRows);
  }
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The counties in a fresh database with the peer's schema.
bool MakeDatabase(const std::string& path, const std::vector<std::string>& texts) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bool ok = Exec(db,
                 "CREATE TABLE nc (AREA REAL, PERIMETER REAL, CNTY_ REAL, CNTY_ID REAL, "
                 "NAME TEXT, FIPS TEXT, FIPSNO REAL, CRESS_ID NUMERIC, BIR74 REAL, SID74 REAL, "
                 "NWBIR74 REAL, BIR79 REAL, SID79 REAL, NWBIR79 REAL, geom BLOB);"
                 "CREATE VIRTUAL TABLE nc_index USING rtree(id, minx, maxx, miny, maxy);") &&
            Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO nc VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,NULL)", -1,
                                &insert, nullptr) == SQLITE_OK;
  for (size_t r = 0; ok && r < texts.size(); ++r) {
    const std::vector<std::string> v = Values(texts[r]);
    for (int c = 0; c < 14 && c < int(v.size()); ++c)
      sqlite3_bind_text(insert, c + 1, v[size_t(c)].c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  ok = ok && Exec(db, "COMMIT");
  sqlite3_close(db);
  return ok;
}

void BM_InsertRow_SqliteRtree(benchmark::State& state) {
  Inputs& in = Shared();
  if (!in.ready) {
    state.SkipWithError("nc.shp could not be loaded");
    return;
  }
  const std::string start = (in.dir / "start.sqlite").string();
  static std::once_flag made;
  bool ok = true;
  std::call_once(made, [&] { ok = MakeDatabase(start, in.texts); });
  if (!ok) {
    state.SkipWithError("the SQLite database could not be made");
    return;
  }
  const std::string path = (in.dir / "peer.sqlite").string();
  // The rows' values, parsed once as the library parses its row text.
  std::vector<std::vector<std::string>> values;
  for (const std::string& t : in.texts) values.push_back(Values(t));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(path);
    fs::remove(path + "-journal");
    fs::copy_file(start, path);
    state.ResumeTiming();
    const Io before = Io::Now();
    sqlite3* db = nullptr;
    sqlite3_stmt* row = nullptr;
    sqlite3_stmt* box = nullptr;
    bool good = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                Exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF") &&
                sqlite3_prepare_v2(db, "INSERT INTO nc VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1,
                                   &row, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(db, "INSERT INTO nc_index VALUES (?,?,?,?,?)", -1, &box,
                                   nullptr) == SQLITE_OK;
    for (int i = 0; good && i < kRows; ++i) {
      double x, y, side;
      Inputs::Square(i, &x, &y, &side);
      const double ring[10] = {x, y, x, y + side, x + side, y + side, x + side, y, x, y};
      const std::vector<std::string>& v = values[size_t(i) % values.size()];
      good = Exec(db, "BEGIN");
      for (int c = 0; c < 14 && c < int(v.size()); ++c)
        sqlite3_bind_text(row, c + 1, v[size_t(c)].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_blob(row, 15, ring, sizeof ring, SQLITE_STATIC);
      good = good && sqlite3_step(row) == SQLITE_DONE && sqlite3_reset(row) == SQLITE_OK;
      sqlite3_bind_int64(box, 1, sqlite3_last_insert_rowid(db));
      sqlite3_bind_double(box, 2, x);
      sqlite3_bind_double(box, 3, x + side);
      sqlite3_bind_double(box, 4, y);
      sqlite3_bind_double(box, 5, y + side);
      good = good && sqlite3_step(box) == SQLITE_DONE && sqlite3_reset(box) == SQLITE_OK &&
             Exec(db, "COMMIT");
    }
    sqlite3_finalize(row);
    sqlite3_finalize(box);
    sqlite3_close(db);
    if (!good) state.SkipWithError("an SQLite insert failed");
    Report(state, before, kRows);
  }
}

BENCHMARK(BM_InsertRow_Layerio)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_InsertRow_SqliteRtree)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
