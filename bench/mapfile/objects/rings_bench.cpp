// One region whose points and holes double: an outer ring of 1,000 to
// 64,000 points (64 arms, so that a line across it meets many of its
// edges) and 16 to 1,024 holes of 8 points on a grid inside it. The region is
// normalised (its rings sorted and nested: BM_RegionNest) and normalised
// and written to a new map-object file (BM_RegionWrite), beside ogr2ogr
// writing the same region from a shapefile to a GeoPackage (gdal-bin, run
// as a process: BM_OgrRegion, for the cases of points and holes doubled
// together). The shapefile holds the region 64 times, and BM_OgrFloor times
// 64 squares, the price of starting the process and making the file: OGR's
// time for one region is its time less the floor, over 64. Times are
// processor time (user and system; OGR's of its process). After the runs:
// the best times, and each case's growth from the case before it.
//
// The cases: points and holes doubled together (1,000 x 16 up to 64,000 x
// 1,024), the points doubled under 1,024 holes, the holes doubled in
// 64,000 points.
//
// Nesting doubled too: one region of 2,000 to 16,000 rings of 32 points
// about one centre, each a smaller copy of the one before (an island in a
// lake in an island ..., valid by GEOS), the same with each ring touching
// the one before at a vertex of both (one of its vertices moved out onto
// one of that ring's, a lake touching its island's shore at a point, valid
// by GEOS), of as many copies of one ring (invalid, but met), and of as
// many copies each from another first point, every other one the other way
// round. And one region of 500 to 8,000 rectangles, each inside the one
// before, alternately island and lake, each sharing stretches of edge with
// the one around it (invalid by GEOS: a hole touches its shell along a
// line): lshape, [0, w] x [0, 1] degrees sharing their left side and
// stretches of their top and bottom; edgenest, sharing one stretch of
// their bottom along y = 0; cornernest, squares sharing the corner (0, 0)
// and stretches of both its sides. And, beside them, one region of 2,000
// to 16,000 rings side by side that share their edges, none inside another:
// a fan of triangles from one point (fan), a grid of squares (grid), a
// stack of rectangles (stack).
// BM_DeepNest normalises it in this process;
// BM_DeepPrograms runs, in each round and one after the other, `lio load` of
// a shapefile of it, `lio dump` of the table made, `gsbtool export tab` of
// the boundary file gsbbuild makes of the shapefile, and `ogr2ogr -f GPKG`
// of the shapefile, and keeps each one's processor time. The programs are
// those beside this benchmark, or in the folder of --programs=DIR (an
// earlier build's bin, say). --beside=DIR (as often as wanted) times the
// programs of another build's bin in the same run, each build a benchmark
// of its own, so that --benchmark_enable_random_interleaving=true runs the
// builds' rounds interleaved (with --benchmark_repetitions=N rounds; three
// when not given); their tables and dumps must be this build's byte for
// byte (the data file's date masked), or the run stops. --limit=SECONDS
// stops a program that runs longer (its time is then shown as more than
// the limit, and its build's larger cases of that kind are not run).
// --folder=DIR makes the shapefiles, boundary files and tables in DIR and
// keeps them (else in a temporary folder, removed at the end).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include "mapfile/foundation/path.h"
#include "mapfile/objects/geometry.h"
#include "mapfile/objects/mapfile.h"
#include "polygon_workload.h"
#include "tests/mapfile/objects/map_writer.h"

namespace {

using namespace layerio;
using polybench::Q;
using polybench::Run;
using Case = std::pair<int, int>;  // outer ring's points, holes; rings, kind of nesting

// The kinds of nesting doubled.
enum Deep {
  kConcentric,
  kEqual,
  kTouching,
  kTurned,
  kLShape,
  kEdgeNest,
  kCornerNest,
  kFan,
  kGrid,
  kStack
};

// The region's copies in OGR's shapefile.
constexpr int kCopies = 64;

// The region's rings in degrees, closed: the outer ring, then its holes.
std::vector<std::vector<DPoint>> Region(int points, int holes) {
  std::vector<std::vector<DPoint>> rings(1);
  for (int k = 0; k < points; ++k) {
    const double a = 2 * std::numbers::pi * k / points;
    const double r = 10 * (1 + 0.15 * std::sin(64 * a));
    rings[0].push_back({r * std::cos(a), r * std::sin(a)});
  }
  rings[0].push_back(rings[0].front());
  const int side = int(std::ceil(std::sqrt(double(holes))));
  const double cell = 10.0 / side;
  for (int h = 0; h < holes; ++h) {
    const double cx = -5 + cell * (h % side + 0.5), cy = -5 + cell * (h / side + 0.5);
    std::vector<DPoint> ring;
    for (int k = 0; k < 8; ++k) {
      const double a = 2 * std::numbers::pi * k / 8;
      ring.push_back({cx + 0.3 * cell * std::cos(a), cy + 0.3 * cell * std::sin(a)});
    }
    ring.push_back(ring.front());
    rings.push_back(ring);
  }
  return rings;
}

// Rings about one centre, in degrees, closed: each a smaller copy of the
// one before (kEqual: copies of the largest; kTurned: the same copies,
// copy k from its point 7k mod 32 on, every other one the other way round;
// kTouching: each with its vertex 5k mod 32 on the same vertex of the ring
// before, which keeps its own there).
constexpr int kRingPoints = 32;
std::vector<std::vector<DPoint>> Concentric(int rings, int kind) {
  std::vector<std::vector<DPoint>> out;
  auto at = [&](int k, int m) {
    const double r = 10.0 * (kind == kEqual || kind == kTurned ? rings : rings - k) / rings;
    const double a = 2 * std::numbers::pi * m / kRingPoints;
    return DPoint{r * std::cos(a), r * std::sin(a)};
  };
  for (int k = 0; k < rings; ++k) {
    std::vector<DPoint> ring;
    for (int m = 0; m < kRingPoints; ++m) ring.push_back(at(k, m));
    if (kind == kTouching && k > 0) ring[5 * k % kRingPoints] = at(k - 1, 5 * k % kRingPoints);
    if (kind == kTurned) {
      if (k % 2) std::reverse(ring.begin(), ring.end());
      std::rotate(ring.begin(), ring.begin() + 7 * k % kRingPoints, ring.end());
    }
    ring.push_back(ring.front());
    out.push_back(ring);
  }
  return out;
}

// Rectangles each inside the one before, in degrees, closed (kLShape,
// kEdgeNest, kCornerNest).
std::vector<std::vector<DPoint>> Sharing(int rings, int kind) {
  std::vector<std::vector<DPoint>> out;
  for (int k = 0; k < rings; ++k) {
    const double w = 10.0 * (rings - k) / rings, at = 10.0 * k / rings;
    std::vector<DPoint> ring;
    if (kind == kLShape) ring = {{0, 0}, {2 * w, 0}, {2 * w, 1}, {0, 1}};
    if (kind == kEdgeNest) ring = {{at, 0}, {20 - at, 0}, {20 - at, w}, {at, w}};
    if (kind == kCornerNest) ring = {{0, 0}, {w, 0}, {w, w}, {0, w}};
    ring.push_back(ring.front());
    out.push_back(ring);
  }
  return out;
}

// Rings side by side that share their edges, none inside another, in
// degrees, closed: a fan of triangles from one point over a quarter turn
// (kFan), a grid of squares (kGrid), a stack of rectangles (kStack).
std::vector<std::vector<DPoint>> SideBySide(int rings, int kind) {
  std::vector<std::vector<DPoint>> out;
  const int side = int(std::ceil(std::sqrt(double(rings))));
  for (int k = 0; k < rings; ++k) {
    std::vector<DPoint> ring;
    if (kind == kFan) {
      const double a = std::numbers::pi / 2 * k / rings, b = std::numbers::pi / 2 * (k + 1) / rings;
      ring = {{0, 0}, {10 * std::cos(a), 10 * std::sin(a)}, {10 * std::cos(b), 10 * std::sin(b)}};
    }
    if (kind == kGrid) {
      const double x = 0.01 * (k % side), y = 0.01 * (k / side);
      ring = {{x, y}, {x + 0.01, y}, {x + 0.01, y + 0.01}, {x, y + 0.01}};
    }
    if (kind == kStack)
      ring = {{0, 0.001 * k}, {10, 0.001 * k}, {10, 0.001 * (k + 1)}, {0, 0.001 * (k + 1)}};
    ring.push_back(ring.front());
    out.push_back(ring);
  }
  return out;
}

std::vector<std::vector<DPoint>> DeepRings(int rings, int kind) {
  if (kind >= kFan) return SideBySide(rings, kind);
  return kind >= kLShape ? Sharing(rings, kind) : Concentric(rings, kind);
}
// The kind's rings are each inside the one before, or copies.
bool Nests(int kind) { return kind < kFan; }

struct Bench {
  std::filesystem::path dir;
  // The builds' lio, gsbtool and gsbbuild: this build's (or --programs'),
  // then those of --beside.
  std::vector<std::filesystem::path> programs;
  CoordSys cs;
  std::map<std::string, std::map<Case, double>> best;  // seconds
  // Each program's processor times of each round, by build and case.
  std::map<size_t, std::map<std::string, std::map<Case, std::vector<double>>>> rounds;
  double limit = 0;                             // seconds; 0: none
  std::map<size_t, std::map<Case, bool>> over;  // a build's run past the limit
  bool repetitions = false;                     // --benchmark_repetitions given
  std::map<size_t, size_t> compared;            // rounds whose tables and dumps were compared
};

Bench& B() {
  static Bench b;
  return b;
}

void Best(const std::string& name, Case c, double seconds) {
  auto& cases = B().best[name];
  auto it = cases.find(c);
  if (it == cases.end() || seconds < it->second) cases[c] = seconds;
}

std::filesystem::path Shapefile(int points, int holes) {
  return B().dir / ("region_" + std::to_string(points) + "_" + std::to_string(holes) + ".shp");
}

// A shapefile made from a CSV of the rings as WKT, `copies` records of them
// (a polygon of each ring and the rings after it that `holes` says are its
// holes; more than one polygon a multipolygon), with a name.
bool WriteShapefile(const std::filesystem::path& shp, const std::vector<std::vector<DPoint>>& rings,
                    const std::vector<int>& holes, int copies) {
  const std::filesystem::path csv = B().dir / "region.csv";
  const bool multi = size_t(1 + holes[0]) < rings.size();
  {
    std::ofstream out(csv);
    out << "name,WKT\n";
    char text[64];
    for (int copy = 1; copy <= copies; ++copy) {
      out << "R" << copy << (multi ? ",\"MULTIPOLYGON (" : ",\"POLYGON ");
      for (size_t r = 0; r < rings.size(); r += 1 + holes[r]) {
        out << (r ? ",(" : "(");
        for (size_t h = r; h <= r + holes[r]; ++h) {
          out << (h > r ? ",(" : "(");
          for (size_t k = 0; k < rings[h].size(); ++k) {
            std::snprintf(text, sizeof text, "%s%.9g %.9g", k ? "," : "", rings[h][k].x,
                          rings[h][k].y);
            out << text;
          }
          out << ")";
        }
        out << ")";
      }
      out << (multi ? ")\"\n" : "\"\n");
    }
  }
  return Run("ogr2ogr -f 'ESRI Shapefile' " + Q(shp) + " " + Q(csv) +
             " -oo KEEP_GEOM_COLUMNS=NO -oo MAX_LINE_SIZE=-1 -a_srs EPSG:4326 -nlt " +
             (multi ? "MULTIPOLYGON" : "POLYGON")) == 0;
}

// The shapefile OGR reads: the region 64 times.
bool MakeShapefile(int points, int holes) {
  const std::filesystem::path shp = Shapefile(points, holes);
  if (std::filesystem::exists(shp)) return true;
  const auto rings = Region(points, holes);
  std::vector<int> groups(rings.size(), 0);
  groups[0] = int(rings.size()) - 1;
  return WriteShapefile(shp, rings, groups, kCopies);
}

// The region in the map's integers, its rings laid out in order.
GeomObject* MakeObject(const std::vector<std::vector<DPoint>>& rings) {
  MemHandle handle;
  GeomObject* o;
  if (!GeomObjectAlloc(&handle, &o, kGeomRegion, 0)) return nullptr;
  std::vector<int32_t> counts;
  std::vector<IPoint> all;
  for (const auto& ring : rings) {
    std::vector<IPoint> p(ring.size() - 1);  // the model closes each ring
    CoordUnitsToInt(ring.data(), p.data(), &B().cs, int(p.size()));
    counts.push_back(int32_t(p.size()));
    all.insert(all.end(), p.begin(), p.end());
  }
  if (!GeomPartsSetAll(o, uint32_t(counts.size()), counts.data(), all.data(), nullptr, nullptr)) {
    GeomObjectDestroy(o);
    return nullptr;
  }
  return o;
}

bool WriteMap(GeomObject* o) {
  const std::filesystem::path tab = B().dir / "region.TAB";
  std::filesystem::remove(B().dir / "region.MAP");
  std::filesystem::remove(B().dir / "region.ID");
  FileHandle table = FileTableAddName(tab.c_str(), 1);
  MapFile map{};
  MapHeader header{};
  IdFileAccess id{};
  bool ok = MapFileCreate(&map, &header, table, -1, &B().cs, 0, 0) && IdFileCreate(&id, table) &&
            MapFileLock(&map, &header, kFileModeWrite, nullptr);
  maptest::MapWriter writer;
  ok = ok && writer.Begin(&map, &header, &id) && (GeomObjectNormalize(o, 1), writer.Add(o, 1));
  writer.End();
  id.lastRow = 1;
  ok = MapFileUnlock(&map, &header) && ok;
  ok = IdFileFlush(&id) && ok;
  MapFileClose(&map);
  FileRelease(table);
  return ok;
}

template <typename F>
void Timed(benchmark::State& state, const std::string& name, F body) {
  const Case c{int(state.range(0)), int(state.range(1))};
  for (auto _ : state) {
    double seconds = 0;
    if (!body(&seconds)) {
      state.SkipWithError((name + " failed").c_str());
      return;
    }
    state.SetIterationTime(seconds);
    Best(name, c, seconds);
  }
}

// Processor time of this process, and of the children it waited for.
double Processor() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double Children() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void BM_RegionNest(benchmark::State& state) {
  const int points = int(state.range(0)), holes = int(state.range(1));
  Timed(state, "nest", [&](double* seconds) {
    GeomObject* o = MakeObject(Region(points, holes));
    if (!o) return false;
    const double start = Processor();
    GeomObjectNormalize(o, 1);
    *seconds = Processor() - start;
    const bool nested = GeomParts(o)[0].following == uint32_t(holes);
    GeomObjectDestroy(o);
    return nested;
  });
}

void BM_RegionWrite(benchmark::State& state) {
  const int points = int(state.range(0)), holes = int(state.range(1));
  Timed(state, "write", [&](double* seconds) {
    GeomObject* o = MakeObject(Region(points, holes));
    if (!o) return false;
    const double start = Processor();
    const bool ok = WriteMap(o);
    *seconds = Processor() - start;
    GeomObjectDestroy(o);
    return ok;
  });
}

void BM_OgrRegion(benchmark::State& state) {
  const int points = int(state.range(0)), holes = int(state.range(1));
  if (!MakeShapefile(points, holes)) {
    state.SkipWithError("the shapefile cannot be made");
    return;
  }
  Timed(state, "ogr", [&](double* seconds) {
    std::filesystem::remove(B().dir / "region.gpkg");
    const double start = Children();
    const bool ok = Run("ogr2ogr -f GPKG " + Q(B().dir / "region.gpkg") + " " +
                        Q(Shapefile(points, holes))) == 0;
    *seconds = Children() - start;
    return ok;
  });
}

// ----- nesting doubled -----

std::string DeepName(Case c) {
  const char* const names[] = {"concentric_", "equal_",      "touching_", "turned_", "lshape_",
                               "edgenest_",   "cornernest_", "fan_",      "grid_",   "stack_"};
  return names[c.second] + std::to_string(c.first);
}

// The rings' shapefile (one record: an outer ring and its hole, then the
// next such pair inside that hole ...; copies: one polygon each) and the
// boundary file of it, made once. A boundary file holds fewer than 16,000
// rings in one object: past that gsbbuild makes none, and there is no
// export to time.
bool MakeDeepFiles(Case c) {
  const std::filesystem::path shp = B().dir / (DeepName(c) + ".shp");
  const std::filesystem::path gsb = B().dir / (DeepName(c) + ".gsb");
  if (std::filesystem::exists(shp)) return true;
  const auto rings = DeepRings(c.first, c.second);
  std::vector<int> holes(rings.size(), 0);
  const bool copies = c.second == kEqual || c.second == kTurned || !Nests(c.second);
  for (size_t r = 0; !copies && r + 1 < rings.size(); r += 2) holes[r] = 1;
  if (!WriteShapefile(shp, rings, holes, 1)) return false;
  Run("cd " + Q(B().dir) + " && " + Q(B().programs[0] / "gsbbuild") + " " + Q(shp) + " " + Q(gsb) +
      " name");
  return true;
}

void BM_DeepNest(benchmark::State& state) {
  const Case c{int(state.range(0)), int(state.range(1))};
  const auto rings = DeepRings(c.first, c.second);
  Timed(state, "deep nest", [&](double* seconds) {
    GeomObject* o = MakeObject(rings);
    if (!o) return false;
    const double start = Processor();
    GeomObjectNormalize(o, 1);
    *seconds = Processor() - start;
    const bool nested = GeomParts(o)[0].following == (Nests(c.second) ? 1u : 0u);
    GeomObjectDestroy(o);
    return nested;
  });
}

// Two files the same byte for byte, bytes from..to of the first 16 (a data
// file's date) masked when from < to.
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b, size_t from = 0,
               size_t to = 0) {
  if (!std::filesystem::exists(a) || !std::filesystem::exists(b)) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::string u((std::istreambuf_iterator<char>(x)), std::istreambuf_iterator<char>());
  std::string v((std::istreambuf_iterator<char>(y)), std::istreambuf_iterator<char>());
  if (!x.good() && !x.eof()) return false;
  for (size_t k = from; k < to && k < u.size() && k < v.size(); ++k) u[k] = v[k] = 0;
  return u == v;
}

// A build's run of the programs: build 0 is this one (or --programs); the
// others are compared with it.
void BM_DeepPrograms(benchmark::State& state) {
  const Case c{int(state.range(0)), int(state.range(1))};
  const size_t build = size_t(state.range(2));
  Bench& b = B();
  if (!MakeDeepFiles(c)) {
    state.SkipWithError("the shapefile cannot be made");
    return;
  }
  // A smaller case of the kind that ran past the limit: this one is not run.
  for (const auto& [before, over] : b.over[build]) {
    if (over && before.second == c.second && before.first <= c.first) {
      state.SkipWithError("a smaller case ran past the limit");
      return;
    }
  }
  const std::filesystem::path gsb = b.dir / (DeepName(c) + ".gsb");
  // Each case's files apart, so that rounds of other cases run between.
  const auto folder = [&](size_t k) { return b.dir / (DeepName(c) + "_" + std::to_string(k)); };
  const std::filesystem::path dir = folder(build);
  std::filesystem::create_directories(dir);
  const std::string shp = Q(b.dir / (DeepName(c) + ".shp"));
  const std::string tab = Q(dir / "deep.TAB"), exported = Q(dir / "exported.TAB");
  const std::string lio = Q(b.programs[build] / "lio");
  const std::string gsbtool = Q(b.programs[build] / "gsbtool");
  const std::string limit =
      b.limit > 0 ? "timeout --kill-after=10 " + std::to_string(int(b.limit)) + " " : "";
  const std::string clear = "rm -f " + Q(dir / "deep") + ".* " + Q(dir / "exported") + ".* " +
                            Q(dir / "deep.gpkg") + " && ";
  std::vector<std::pair<std::string, std::string>> programs = {
      {"lio load", clear + limit + lio + " load " + shp + " " + tab},
      {"lio dump", limit + lio + " dump " + tab + " > " + Q(dir / "dump.txt")},
      {"gsbtool export tab", limit + gsbtool + " export tab " + Q(gsb) + " " + exported}};
  if (build == 0)
    programs.push_back({"ogr2ogr", "ogr2ogr -f GPKG " + Q(dir / "deep.gpkg") + " " + shp});
  if (!std::filesystem::exists(gsb)) programs.erase(programs.begin() + 2);
  for (auto _ : state) {
    double total = 0;
    for (const auto& [name, command] : programs) {
      const double start = Children();
      const int status = Run(command);
      const double seconds = Children() - start;
      if (status != 0) {
        if (b.limit > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 124) {
          b.over[build][c] = true;
          b.rounds[build][name][c].push_back(-1);
          state.SkipWithError((name + " ran past the limit").c_str());
          return;
        }
        state.SkipWithError((name + " failed").c_str());
        return;
      }
      if (build == 0) Best(name, c, seconds);
      b.rounds[build][name][c].push_back(seconds);
      total += seconds;
    }
    // The table and the dump are this build's, byte for byte, when it has
    // made them in this run.
    if (build > 0 && std::filesystem::exists(folder(0) / "dump.txt")) {
      const std::filesystem::path ours = folder(0);
      bool same = SameBytes(dir / "dump.txt", ours / "dump.txt");
      for (const char* part : {"deep.MAP", "deep.ID", "deep.TAB"})
        same = same && SameBytes(dir / part, ours / part);
      same = same && SameBytes(dir / "deep.DAT", ours / "deep.DAT", 1, 4);
      if (std::filesystem::exists(gsb)) {
        for (const char* part : {"exported.MAP", "exported.ID", "exported.TAB"})
          same = same && SameBytes(dir / part, ours / part);
        same = same && SameBytes(dir / "exported.DAT", ours / "exported.DAT", 1, 4);
      }
      if (!same) {
        state.SkipWithError("the table or the dump differ from this build's");
        return;
      }
      ++b.compared[build];
    }
    state.SetIterationTime(total);
  }
}

const std::vector<Case>& DeepCases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> all;
    for (int kind : {kConcentric, kTouching, kEqual, kTurned})
      for (int rings = 2000; rings <= 16000; rings *= 2) all.push_back({rings, kind});
    for (int kind : {kLShape, kEdgeNest, kCornerNest})
      for (int rings = 500; rings <= 8000; rings *= 2) all.push_back({rings, kind});
    for (int kind : {kFan, kGrid, kStack})
      for (int rings = 2000; rings <= 16000; rings *= 2) all.push_back({rings, kind});
    return all;
  }();
  return cases;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> all;
    for (int k = 0; k <= 6; ++k) all.push_back({1000 << k, 16 << k});
    for (int k = 0; k < 6; ++k) all.push_back({1000 << k, 1024});
    for (int k = 0; k < 6; ++k) all.push_back({64000, 16 << k});
    return all;
  }();
  return cases;
}

void Register() {
  for (const Case& c : Cases()) {
    const bool diagonal = c.second * 1000 == c.first * 16;
    benchmark::RegisterBenchmark("BM_RegionNest", BM_RegionNest)
        ->Args({c.first, c.second})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RegionWrite", BM_RegionWrite)
        ->Args({c.first, c.second})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (!diagonal) continue;
    benchmark::RegisterBenchmark("BM_OgrRegion", BM_OgrRegion)
        ->Args({c.first, c.second})
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (const Case& c : DeepCases()) {
    benchmark::RegisterBenchmark("BM_DeepNest", BM_DeepNest)
        ->Args({c.first, c.second})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (size_t build = 0; build < B().programs.size(); ++build) {
      auto* bench = benchmark::RegisterBenchmark("BM_DeepPrograms", BM_DeepPrograms)
                        ->Args({c.first, c.second, int64_t(build)})
                        ->Iterations(1)
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond);
      if (!B().repetitions) bench->Repetitions(3);
    }
  }
  // Squares: the OGR run's floor.
  benchmark::RegisterBenchmark("BM_OgrFloor", BM_OgrRegion)
      ->Args({4, 0})
      ->Iterations(9)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

void Summary() {
  auto& best = B().best;
  const double floor = best["ogr"].count({4, 0}) ? best["ogr"][{4, 0}] : 0.0;
  std::printf(
      "\nbest processor times, ms; OGR's a region: its run less its floor of %.1f ms "
      "(%d squares), over %d\n",
      floor * 1000, kCopies, kCopies);
  std::printf("%8s %6s %9s %9s %9s %9s\n", "points", "holes", "nest", "write", "ogr", "write/ogr");
  auto ogrRan = [&](Case c) { return best["ogr"].count(c) > 0; };
  auto at = [&](const char* name, Case c) {
    auto it = best[name].find(c);
    return it == best[name].end() ? 0.0 : it->second;
  };
  auto ogr = [&](Case c) { return (at("ogr", c) - floor) / kCopies; };
  for (const Case& c : Cases()) {
    if (!ogrRan(c)) {
      std::printf("%8d %6d %9.2f %9.2f\n", c.first, c.second, at("nest", c) * 1000,
                  at("write", c) * 1000);
      continue;
    }
    std::printf("%8d %6d %9.2f %9.2f %9.2f %9.2f\n", c.first, c.second, at("nest", c) * 1000,
                at("write", c) * 1000, ogr(c) * 1000, ogr(c) > 0 ? at("write", c) / ogr(c) : 0.0);
  }
  std::printf("\ngrowth from the case before (points and holes doubled together)\n");
  std::printf("%8s %6s %9s %9s %9s\n", "points", "holes", "nest", "write", "ogr");
  for (int k = 1; k <= 6; ++k) {
    const Case c{1000 << k, 16 << k}, p{1000 << (k - 1), 16 << (k - 1)};
    auto growth = [](double now, double before) { return before > 0 ? now / before : 0.0; };
    std::printf("%8d %6d %9.2f %9.2f %9.2f\n", c.first, c.second,
                growth(at("nest", c), at("nest", p)), growth(at("write", c), at("write", p)),
                growth(ogr(c), ogr(p)));
  }
  const char* const deep[] = {"deep nest", "lio load", "lio dump", "gsbtool export tab", "ogr2ogr"};
  std::printf("\nnesting doubled: best processor times, s (each program's whole run)\n");
  std::printf("%-19s", "rings");
  for (const char* name : deep) std::printf(" %19s", name);
  std::printf("\n");
  for (const Case& c : DeepCases()) {
    if (!best["lio load"].count(c) && !best["deep nest"].count(c)) continue;
    std::printf("%-19s", DeepName(c).c_str());
    for (const char* name : deep) {
      const Case before{c.first / 2, c.second};
      const auto it = best[name].find(before);
      if (at(name, c) == 0)
        std::printf(" %19s", "-");
      else if (it != best[name].end() && it->second > 0)
        std::printf(" %11.3f (x%4.1f)", at(name, c), at(name, c) / it->second);
      else
        std::printf(" %19.3f", at(name, c));
    }
    std::printf("\n");
  }
  // The builds beside each other: the median of each program's rounds.
  if (B().programs.size() < 2 || B().rounds.empty()) return;
  std::printf(
      "\nbuilds beside each other: median processor time of the rounds, s, (x) its "
      "growth from the case before, [] this build's time over it\n");
  for (size_t build = 0; build < B().programs.size(); ++build) {
    std::printf("  build %zu: %s", build, B().programs[build].c_str());
    if (build > 0)
      std::printf(" (its table and dump the same byte for byte in %zu rounds)",
                  B().compared[build]);
    std::printf("\n");
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    if (std::count(v.begin(), v.end(), -1.0)) return -1.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  for (const char* name : {"lio load", "lio dump", "gsbtool export tab"}) {
    std::printf("\n%s\n%-19s", name, "rings");
    for (size_t build = 0; build < B().programs.size(); ++build)
      std::printf(" %26s", ("build " + std::to_string(build)).c_str());
    std::printf("\n");
    for (const Case& c : DeepCases()) {
      bool any = false;
      for (size_t build = 0; build < B().programs.size(); ++build)
        any = any || B().rounds[build][name].count(c);
      if (!any) continue;
      std::printf("%-19s", DeepName(c).c_str());
      const double ours = median(B().rounds[0][name][c]);
      for (size_t build = 0; build < B().programs.size(); ++build) {
        const double m = median(B().rounds[build][name][c]);
        const double before = median(B().rounds[build][name][{c.first / 2, c.second}]);
        char text[64];
        if (m == 0) {
          std::snprintf(text, sizeof text, "-");
        } else if (m < 0) {
          std::snprintf(text, sizeof text, "> %.0f", B().limit);
        } else {
          int n = std::snprintf(text, sizeof text, "%.3f", m);
          if (before > 0) n += std::snprintf(text + n, sizeof text - n, " (x%.1f)", m / before);
          if (build > 0 && ours > 0) std::snprintf(text + n, sizeof text - n, " [%.2f]", ours / m);
        }
        std::printf(" %26s", text);
      }
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Bench& b = B();
  std::string pattern = "/tmp/ringsbench.XXXXXX";
  b.dir = ::mkdtemp(pattern.data());
  ErrorStackCreate();
  FileCacheInit();
  CoordSysInstallUnitServices();
  GeomScratchInit();
  CoordSysParseText(&b.cs, "CoordSys Earth Projection 1, 104", true);
  b.programs = {std::filesystem::canonical("/proc/self/exe").parent_path()};
  std::vector<std::filesystem::path> beside;
  bool keep = false;
  for (int k = 1; k < argc;) {
    const std::string word = argv[k];
    if (word.rfind("--benchmark_repetitions", 0) == 0) b.repetitions = true;
    if (word.rfind("--programs=", 0) == 0) {
      b.programs[0] = std::filesystem::absolute(word.substr(11));
    } else if (word.rfind("--beside=", 0) == 0) {
      beside.push_back(std::filesystem::absolute(word.substr(9)));
    } else if (word.rfind("--limit=", 0) == 0) {
      b.limit = std::stod(word.substr(8));
    } else if (word.rfind("--folder=", 0) == 0) {
      std::filesystem::remove_all(b.dir);
      b.dir = std::filesystem::absolute(word.substr(9));
      std::filesystem::create_directories(b.dir);
      keep = true;
    } else {
      ++k;
      continue;
    }
    for (int m = k; m + 1 < argc; ++m) argv[m] = argv[m + 1];
    --argc;
  }
  b.programs.insert(b.programs.end(), beside.begin(), beside.end());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Summary();
  if (!keep) std::filesystem::remove_all(b.dir);
  return 0;
}
