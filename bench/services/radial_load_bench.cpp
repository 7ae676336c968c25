// The radius search's load of a file's point set, beside SQLite's R*Tree
// filled with the same points, in the same run:
//   - the files: 10 thousand, 100 thousand and a million random points of
//     the United States box (argument 0: 0 1 2), written as a shapefile
//     and built by the gsbbuild program with their attribute files, kept in
//     the build folder (bench-cache/points_<n>, as the lookup benchmarks
//     keep theirs, and shared with them);
//   - ours: a radius search made, the file's point objects loaded
//     (pipRadLoadPoints, the file kept open between runs as gsbtool holds
//     it) and the first query answered (from the file's own index, nothing
//     read ahead), then ended: what gsbtool radius and knearest do before
//     their first answer;
//   - the peer: the same points with their names (read back from the file
//     once) put into an integer R*Tree with the name as an auxiliary column
//     (rtree_i32, millionths as stored) of a database in memory, in one
//     transaction through one prepared statement.
// Counters: points per second (items), and "MB", the growth of the
// process's resident memory from before the load to its end (the file's
// pages that the load touches included), the median of the runs.
// One thread: neither side builds with more.
//
// Then the queries (BM_RadialQuery_*, arguments: the set, then 0 for a
// radius of 20,000 feet, 1 for the nearest point), one an iteration, in
// turn from 10,000 random points of the box: ours through a search loaded
// from the file anew for each run of the 10,000 (as gsbtool asks them: of a
// million points all from the file, of fewer most from the tree the search
// makes after a 64th of its points in queries), the peer through one prepared
// statement over the R*Tree above (in memory, made once), reading the
// square about the circle, and for the nearest squares from 5,000 feet
// doubling until one holds a point within the circle it holds, then its
// nearest. Both give the names; time per query.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/boundary/tiling_set.h"
#include "tests/support/command.h"
#include "zonelib.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSizes[] = {10000, 100000, 1000000};

// Resident memory of the process, in bytes.
double ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * 4096.0;
}

struct PointFile {
  std::string path;
  std::string error;
  uint32_t context = 0;
  uint32_t file = 0;
  struct Point {
    int32_t x, y;
    std::string name;
  };
  std::vector<Point> points;  // as the file holds them, for the peer
  ~PointFile() {
    if (file) pipObjectFileClose(file);
    if (context) pipTerm(context);
  }
};

// The cached file points_<n>.gsb (with its .gsa), built when missing.
const PointFile& Points(int index) {
  static std::mutex mutex;
  static std::unique_ptr<PointFile> sets[3];
  std::lock_guard<std::mutex> hold(mutex);
  if (sets[index]) return *sets[index];
  sets[index] = std::make_unique<PointFile>();
  PointFile& p = *sets[index];
  const uint32_t n = kSizes[index];
  const std::string name = "points_" + std::to_string(n);
  const fs::path folder = fs::path(GSB_BENCH_CACHE_DIR) / name;
  p.path = (folder / (name + ".gsb")).string();
  if (!fs::exists(p.path) || !fs::exists(folder / (name + ".gsa"))) {
    fs::create_directories(folder);
    const std::string base = (folder / (name + "_input")).string();
    std::string ignored;
    // gsbbuild exits with 1 on success.
    if (!tiling::WritePoints(base, n) ||
        !testsupport::RunCommand(std::string(GSB_GSBBUILD_PATH) + " '" + base + ".shp' '" + p.path +
                                     "' NAME >/dev/null 2>&1; test $? -eq 1",
                                 &ignored)) {
      p.error = "could not build " + p.path;
      return p;
    }
    std::error_code ec;
    for (const char* ext : {".shp", ".shx", ".dbf"}) fs::remove(base + ext, ec);
  }
  p.context = uint32_t(pipInit(0, nullptr));
  if (!p.context || pipObjectFileOpen(p.context, p.path.c_str(), 2, &p.file) != 1) {
    p.file = 0;
    p.error = "could not open " + p.path;
    return p;
  }
  // The points back from the file, through a search of every one.
  uint32_t search = 0;
  if (pipRadInit(p.context, 1, &search) == 1 && pipRadLoadPoints(search, p.file) == 1) {
    int32_t x, y;
    char text[128];
    for (int32_t r = pipRadFindFirstInRect(search, -180000000, -90000000, 180000000, 90000000, &x,
                                           &y, text, sizeof text);
         r > 0; r = pipRadFindNext(search, &x, &y, text, sizeof text))
      p.points.push_back({x, y, text});
  }
  if (search) pipRadTerm(search);
  if (p.points.size() != n) p.error = "the points of " + p.path + " did not load";
  return p;
}

void Finish(benchmark::State& state, size_t points, std::vector<double>& growth) {
  state.SetItemsProcessed(int64_t(state.iterations() * points));
  std::sort(growth.begin(), growth.end());
  state.counters["MB"] = growth.empty() ? 0 : growth[growth.size() / 2] / 1e6;
}

void BM_RadialLoad_Zonelib(benchmark::State& state) {
  const PointFile& p = Points(int(state.range(0)));
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  std::vector<double> growth;
  for (auto _ : state) {
    const double before = ResidentBytes();
    uint32_t search = 0;
    if (pipRadInit(p.context, 1, &search) != 1 || pipRadLoadPoints(search, p.file) != 1)
      return state.SkipWithError("the load failed");
    int32_t x, y;
    char name[128];
    // The first query puts the points into the tree.
    benchmark::DoNotOptimize(
        pipRadFindFirstNearest(search, -100000000, 37000000, 1, &x, &y, name, sizeof name));
    growth.push_back(ResidentBytes() - before);
    pipRadTerm(search);
  }
  Finish(state, p.points.size(), growth);
}

// The points in an integer R*Tree of a database in memory (*db, which the
// caller closes also when it fails), in one transaction.
bool FillRtree(const PointFile& p, sqlite3** db) {
  sqlite3_stmt* insert = nullptr;
  bool ok = sqlite3_open(":memory:", db) == SQLITE_OK &&
            sqlite3_exec(*db,
                         "CREATE VIRTUAL TABLE pts USING rtree_i32(id, minx, maxx, miny, maxy, "
                         "+name); BEGIN;",
                         nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(*db, "INSERT INTO pts VALUES(?,?,?,?,?,?)", -1, &insert, nullptr) ==
                SQLITE_OK;
  for (size_t i = 0; ok && i < p.points.size(); ++i) {
    const PointFile::Point& q = p.points[i];
    sqlite3_bind_int64(insert, 1, int64_t(i) + 1);
    sqlite3_bind_int(insert, 2, q.x);
    sqlite3_bind_int(insert, 3, q.x);
    sqlite3_bind_int(insert, 4, q.y);
    sqlite3_bind_int(insert, 5, q.y);
    sqlite3_bind_text(insert, 6, q.name.c_str(), int(q.name.size()), SQLITE_STATIC);
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  return ok && sqlite3_exec(*db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void BM_RadialLoad_SqliteRtree(benchmark::State& state) {
  const PointFile& p = Points(int(state.range(0)));
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  std::vector<double> growth;
  for (auto _ : state) {
    const double before = ResidentBytes();
    sqlite3* db = nullptr;
    const bool ok = FillRtree(p, &db);
    growth.push_back(ResidentBytes() - before);
    sqlite3_close(db);
    if (!ok) return state.SkipWithError("SQLite failed");
  }
  Finish(state, p.points.size(), growth);
}

// The query points, the same for both sides.
const std::vector<std::pair<int32_t, int32_t>>& QueryPoints() {
  static const std::vector<std::pair<int32_t, int32_t>> points = [] {
    std::vector<std::pair<int32_t, int32_t>> out;
    std::mt19937_64 rng(54);
    std::uniform_real_distribution<double> ux(-125.0, -67.0), uy(25.0, 49.0);
    for (int i = 0; i < 10000; ++i)
      out.push_back({int32_t(std::lround(ux(rng) * 1e6)), int32_t(std::lround(uy(rng) * 1e6))});
    return out;
  }();
  return points;
}

constexpr int32_t kRadiusFeet = 20000;

void BM_RadialQuery_Zonelib(benchmark::State& state) {
  const PointFile& p = Points(int(state.range(0)));
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  const bool nearest = state.range(1) == 1;
  const auto& points = QueryPoints();
  size_t at = 0, hits = 0;
  int32_t x, y;
  char name[128];
  uint32_t search = 0;
  for (auto _ : state) {
    // A search loaded anew for each run of the 10,000 points, as gsbtool
    // loads one for its lines.
    if (at == 0) {
      if (search) pipRadTerm(search);
      search = 0;
      if (pipRadInit(p.context, 1, &search) != 1 || pipRadLoadPoints(search, p.file) != 1)
        return state.SkipWithError("the load failed");
    }
    const auto [qx, qy] = points[at];
    at = (at + 1) % points.size();
    int32_t r =
        nearest ? pipRadFindFirstNearest(search, qx, qy, 1, &x, &y, name, sizeof name)
                : pipRadFindFirstInRadius(search, qx, qy, kRadiusFeet, &x, &y, name, sizeof name);
    for (; r > 0; r = pipRadFindNext(search, &x, &y, name, sizeof name)) ++hits;
  }
  if (search) pipRadTerm(search);
  state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}

// The points of the set in an R*Tree of a database in memory, made once.
sqlite3* Database(int index) {
  static std::mutex mutex;
  static sqlite3* made[3] = {};
  std::lock_guard<std::mutex> hold(mutex);
  if (made[index]) return made[index];
  sqlite3* db = nullptr;
  const bool ok = FillRtree(Points(index), &db);
  if (!ok) {
    sqlite3_close(db);
    return nullptr;
  }
  return made[index] = db;
}

void BM_RadialQuery_SqliteRtree(benchmark::State& state) {
  const PointFile& p = Points(int(state.range(0)));
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  sqlite3* db = Database(int(state.range(0)));
  sqlite3_stmt* window = nullptr;
  if (!db || sqlite3_prepare_v2(db,
                                "SELECT id, minx, miny, name FROM pts WHERE minx >= ?1 AND "
                                "maxx <= ?2 AND miny >= ?3 AND maxy <= ?4",
                                -1, &window, nullptr) != SQLITE_OK)
    return state.SkipWithError("SQLite failed");
  const bool nearest = state.range(1) == 1;
  constexpr double kFeet = 0.36432;
  const auto& points = QueryPoints();
  size_t at = 0, hits = 0;
  struct Hit {
    int64_t distance, id;
    std::string name;
  };
  std::vector<Hit> found;
  for (auto _ : state) {
    const auto [qx, qy] = points[at];
    at = (at + 1) % points.size();
    const double c = std::fabs(std::cos(qy * 3.141592653589793 / 180000000.0));
    auto square = [&](double h) {
      found.clear();
      int64_t within = 0;
      sqlite3_bind_double(window, 1, qx - h / (c * kFeet));
      sqlite3_bind_double(window, 2, qx + h / (c * kFeet));
      sqlite3_bind_double(window, 3, qy - h / kFeet);
      sqlite3_bind_double(window, 4, qy + h / kFeet);
      while (sqlite3_step(window) == SQLITE_ROW) {
        const double dx = double(sqlite3_column_int64(window, 1) - qx) * c * kFeet;
        const double dy = double(sqlite3_column_int64(window, 2) - qy) * kFeet;
        const auto distance = int64_t(std::sqrt(dx * dx + dy * dy));
        within += distance <= h;
        found.push_back({distance, sqlite3_column_int64(window, 0),
                         reinterpret_cast<const char*>(sqlite3_column_text(window, 3))});
      }
      sqlite3_reset(window);
      return within;
    };
    if (nearest) {
      for (double h = 5000.0; square(h) < 1 && h < 1e8;) h *= 2;
      const auto best =
          std::min_element(found.begin(), found.end(), [](const Hit& a, const Hit& b) {
            return a.distance != b.distance ? a.distance < b.distance : a.id < b.id;
          });
      hits += best != found.end();
    } else {
      square(kRadiusFeet);
      for (const Hit& h : found) hits += h.distance <= kRadiusFeet;
    }
  }
  sqlite3_finalize(window);
  state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_RadialLoad_Zonelib)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadialLoad_SqliteRtree)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadialQuery_Zonelib)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RadialQuery_SqliteRtree)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
