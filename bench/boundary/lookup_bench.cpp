// Point lookups at scale, beside GEOS in the same run, on files built by the
// gsbbuild program with their attribute files, as users have them:
//   - tilings of 10 thousand, 100 thousand and a million regions over the
//     United States box, the US counties, the US states (the union of their
//     counties, made with GEOS: few regions of rings up to thousands of
//     vertices), the world's countries at 1:110m, the world's countries'
//     land borders at about 1 km (up to 50,000 points and 9,900 rings in
//     one region) and a generated set of eight very detailed regions
//     (detailed_set.h; argument 0: 0 to 7; accented names made plain, as
//     gsbbuild keeps 7-bit text);
//   - each asked for the region containing random points of its box (the
//     United States box; for the countries, the world's between 60 degrees
//     south and 84 north; for the detailed set, its land and sea) through
//     the C interface (pipObjectFindFirstContaining, which also gives the
//     name), with the attribute file beside (argument 1 = 1) and without it
//     (0, a copy of the boundary file alone in another folder), the file
//     opened in mode 3 (argument 2; the real sets also in modes 0 to 2);
//   - on one thread and on eight, each thread with its own library context
//     and its own open file (a file's searches keep their state in the
//     handle, so one handle is not shared by threads), kept open from one
//     run of a benchmark to the next as a server keeps its files, so that
//     the timing finds the caches a long-running caller has, as the peer's
//     is timed with everything built;
//   - the peer: GEOS's STR tree over the same rings (read back from the
//     boundary file by the harness program, in a process of its own) with
//     prepared-geometry contains on the candidates, the
//     tree and the prepared polygons shared by the threads (each with its
//     own GEOS context), their lazy parts made before the timing;
//   - the k nearest point objects (k = 1, 10, 100) among 10 thousand, 100
//     thousand and a million points, uniform over the box or in clusters
//     with points at one place (tiling::WriteClusteredPoints), at the file's
//     own search distance (366,000 feet) and at the largest (36,521,358),
//     beside GEOS's STR tree over the same points (which has no search
//     distance: it always finds k).
// The generated files are kept in the build folder (bench-cache) and reused:
// the million-region tiling takes a while to build. Counters: lookups per
// second (items), the share of points found inside, the file's size, and
// the process's peak and present resident memory (peak_MB, rss_MB, from
// /proc/self/status). The peak is the process's: to have each side's, run
// one benchmark per process (--benchmark_filter naming one of them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/boundary/detailed_set.h"
#include "bench/boundary/states_set.h"
#include "bench/boundary/tiling_set.h"
#include "tests/support/command.h"
#include "tests/support/geos_regions.h"
#include "zonelib.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Geos;

constexpr size_t kPoints = 1 << 20;
constexpr size_t kWarmUp = 1 << 17;
constexpr uint32_t kSizes[] = {10000, 100000, 1000000};
// The data set indexes of the real sets: the US counties, the US states,
// the world's countries at 1:110m and at 1 km, and the detailed set.
constexpr int kCounties = 3;
constexpr int kStates = 4;
constexpr int kCountries = 5;
constexpr int kCountries1km = 6;
constexpr int kDetailed = 7;
constexpr int kRegionSets = 8;
constexpr uint32_t kOpenMode = 3;
constexpr int kModes = 4;

// One thread's context and open file.
struct Open {
  uint32_t context = 0;
  uint32_t file = 0;
  explicit Open(const std::string& path, uint32_t mode = kOpenMode) {
    context = uint32_t(pipInit(0, nullptr));
    if (context && pipObjectFileOpen(context, path.c_str(), mode, &file) != 1) file = 0;
  }
  ~Open() {
    if (file) pipObjectFileClose(file);
    if (context) pipTerm(context);
  }
};

constexpr int kMaxThreads = 8;

struct Dataset {
  // Both files stay open for the run, as a server keeps its files: the view
  // of each file the process shares is then made once, not at every start.
  std::unique_ptr<Open> keepPath, keepBare;
  // Thread t's open file in each mode, with the attribute file beside (1)
  // or not (0), made at its first use; a thread index names one running
  // thread at a time, so each is used by one thread only.
  mutable std::unique_ptr<Open> perThread[kModes][2][kMaxThreads];
  std::string path;      // with its attribute file beside
  std::string bare;      // the same boundary file alone
  double megabytes = 0;  // of the boundary file
  double attributeMegabytes = 0;
  std::string error;
};

// gsbbuild exits with 1 on success.
bool RunGsbBuild(const std::string& input, const std::string& output, const char* idField,
                 std::string* error) {
  const std::string command = std::string(GSB_GSBBUILD_PATH) + " '" + input + "' '" + output +
                              "' " + idField + " >/dev/null 2>&1; test $? -eq 1";
  std::string ignored;
  if (testsupport::RunCommand(command, &ignored)) return true;
  *error = "gsbbuild failed on " + input;
  return false;
}

// The cached boundary file name.gsb (built by make(base) from a shapefile
// set written at base, or from source when given) and its bare copy.
template <class Make>
Dataset MakeDataset(const std::string& name, const std::string& source, const char* idField,
                    Make&& make) {
  Dataset d;
  const fs::path folder = fs::path(GSB_BENCH_CACHE_DIR) / name;
  fs::create_directories(folder / "bare");
  d.path = (folder / (name + ".gsb")).string();
  d.bare = (folder / "bare" / (name + ".gsb")).string();
  const std::string attributes = (folder / (name + ".gsa")).string();
  std::error_code ec;
  if (!fs::exists(d.path) || !fs::exists(attributes)) {
    std::string input = source;
    if (input.empty()) {
      const std::string base = (folder / (name + "_input")).string();
      if (!make(base)) {
        d.error = "could not write the input of " + name;
        return d;
      }
      input = base + ".shp";
    }
    const bool built = RunGsbBuild(input, d.path, idField, &d.error);
    if (source.empty())
      for (const char* ext : {".shp", ".shx", ".dbf"})
        fs::remove(folder / (name + "_input" + ext), ec);
    if (!built) return d;
    fs::remove(d.bare, ec);
  }
  if (!fs::exists(d.bare)) fs::copy_file(d.path, d.bare, ec);
  d.keepPath = std::make_unique<Open>(d.path);
  d.keepBare = std::make_unique<Open>(d.bare);
  d.megabytes = double(fs::file_size(d.path, ec)) / 1e6;
  d.attributeMegabytes = double(fs::file_size(attributes, ec)) / 1e6;
  return d;
}

// A shapefile set of the shared data (from: its path without extension)
// with the letters of its table above 127 made '?': gsbbuild keeps 7-bit
// text and refuses the accented names.
bool PlainCopy(const std::string& from, const std::string& base) {
  std::error_code ec;
  for (const char* ext : {".shp", ".shx"})
    if (!fs::copy_file(from + ext, base + ext, fs::copy_options::overwrite_existing, ec))
      return false;
  std::ifstream in(from + ".dbf", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 32) return false;
  const size_t header = uint8_t(bytes[8]) | size_t(uint8_t(bytes[9])) << 8;
  for (size_t i = header; i < bytes.size(); ++i)
    if (uint8_t(bytes[i]) >= 128) bytes[i] = '?';
  std::ofstream out(base + ".dbf", std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

const Dataset& Regions(int index) {
  static std::mutex mutex;
  static std::unique_ptr<Dataset> sets[kRegionSets];
  std::lock_guard<std::mutex> hold(mutex);
  const std::string shared = GSB_SHARED_DATA_DIR;
  if (!sets[index]) {
    if (index == kCounties) {
      sets[index] = std::make_unique<Dataset>(MakeDataset(
          "us_counties", "", "NAME",
          [&](const std::string& base) { return PlainCopy(shared + "/us/us_counties", base); }));
    } else if (index == kStates) {
      sets[index] = std::make_unique<Dataset>(
          MakeDataset("us_states", "", "NAME", [&](const std::string& base) {
            return states::WriteStates(shared + "/us/us_counties", base);
          }));
    } else if (index == kCountries) {
      sets[index] = std::make_unique<Dataset>(
          MakeDataset("countries_110m", "", "name", [&](const std::string& base) {
            return PlainCopy(shared + "/naturalearth/naturalearth_lowres", base);
          }));
    } else if (index == kCountries1km) {
      sets[index] = std::make_unique<Dataset>(MakeDataset(
          "countries_1km", "", "A3",
          [&](const std::string& base) { return PlainCopy(shared + "/osm/countries_1km", base); }));
    } else if (index == kDetailed) {
      sets[index] = std::make_unique<Dataset>(
          MakeDataset("detailed", "", "NAME",
                      [](const std::string& base) { return detailed::WriteDetailed(base); }));
    } else {
      const uint32_t n = kSizes[index];
      sets[index] = std::make_unique<Dataset>(
          MakeDataset("tiling_" + std::to_string(n), "", "NAME",
                      [n](const std::string& base) { return tiling::WriteTiling(base, n); }));
    }
  }
  return *sets[index];
}

// Point sets 0..2: 10 thousand to a million uniform points; 3..5 as many
// clustered ones.
constexpr int kPointSets = 6;

const Dataset& Points(int index) {
  static std::mutex mutex;
  static std::unique_ptr<Dataset> sets[kPointSets];
  std::lock_guard<std::mutex> hold(mutex);
  if (!sets[index]) {
    const uint32_t n = kSizes[index % 3];
    const bool clustered = index >= 3;
    sets[index] = std::make_unique<Dataset>(MakeDataset(
        (clustered ? "clusters_" : "points_") + std::to_string(n), "", "NAME",
        [n, clustered](const std::string& base) {
          return clustered ? tiling::WriteClusteredPoints(base, n) : tiling::WritePoints(base, n);
        }));
  }
  return *sets[index];
}

// The search distances of the nearest benchmarks: the file's own and the
// largest the library takes.
constexpr uint32_t kSearchFeet[] = {366000, 36521358};

// The query points: uniform over a box in degrees, in millionths.
struct Queries {
  std::vector<int32_t> x, y;
  Queries(double west, double south, double east, double north) {
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<int32_t> ux(int32_t(west * 1e6), int32_t(east * 1e6));
    std::uniform_int_distribution<int32_t> uy(int32_t(south * 1e6), int32_t(north * 1e6));
    for (size_t i = 0; i < kPoints; ++i) {
      x.push_back(ux(rng));
      y.push_back(uy(rng));
    }
  }
};

// Over the tilings' box, the world's inhabited one (for the countries) or
// the detailed set's.
const Queries& QueryPoints(int set = 0) {
  static Queries us(tiling::kWest, tiling::kSouth, tiling::kEast, tiling::kNorth);
  static Queries world(-180, -60, 180, 84);
  static Queries detailed(detailed::kWest, detailed::kSouth, detailed::kEast, detailed::kNorth);
  if (set == kDetailed) return detailed;
  return set == kCountries || set == kCountries1km ? world : us;
}

// A counter that each thread sets alike.
benchmark::Counter Average(double value) {
  return benchmark::Counter(value, benchmark::Counter::kAvgThreads);
}

// A line of /proc/self/status ("VmHWM", "VmRSS") in megabytes; 0 when it
// cannot be read.
double StatusMegabytes(const char* key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kib = 0;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
      kib = std::atof(line + n + 1);
      break;
    }
  std::fclose(f);
  return kib / 1024.0;
}

// The process's memory, set by the first thread only so that the figures
// are not averaged with nothing.
void MemoryCounters(benchmark::State& state) {
  if (state.thread_index() != 0) return;
  state.counters["peak_MB"] = StatusMegabytes("VmHWM");
  state.counters["rss_MB"] = StatusMegabytes("VmRSS");
}

// Where this thread starts in the query points.
size_t Start(const benchmark::State& state) { return size_t(state.thread_index()) * 131071; }

// This thread's open file of d in mode (with its attribute file when
// attributes); *fresh tells whether it was opened now.
const Open& ThreadFile(const Dataset& d, bool attributes, const benchmark::State& state,
                       bool* fresh = nullptr, uint32_t mode = kOpenMode) {
  std::unique_ptr<Open>& open =
      d.perThread[mode % kModes][attributes][state.thread_index() % kMaxThreads];
  if (fresh) *fresh = !open;
  if (!open) open = std::make_unique<Open>(attributes ? d.path : d.bare, mode);
  return *open;
}

void BM_Lookup_Zonelib(benchmark::State& state) {
  const Dataset& d = Regions(int(state.range(0)));
  const Queries& q = QueryPoints(int(state.range(0)));
  if (!d.error.empty()) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  bool fresh = false;
  const Open& open = ThreadFile(d, state.range(1) != 0, state, &fresh, uint32_t(state.range(2)));
  if (!open.file) {
    state.SkipWithError("the boundary file did not open");
    return;
  }
  char name[128];
  size_t i = Start(state), inside = 0;
  // Untimed: the first lookups fill the file's caches and map the pages of
  // its records (the peer is timed with everything built too); a file just
  // opened gets a lookup for each query point first, or as many as a few
  // seconds allow (a cache smaller than the file holds no more after).
  const size_t warmUp = fresh ? kPoints : kWarmUp;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (size_t w = 0; w < warmUp; ++w) {
    const size_t k = (i + kPoints / 2 + w) & (kPoints - 1);
    pipObjectFindFirstContaining(open.file, q.x[k], q.y[k], 0, name, sizeof name);
    if (w % 1024 == 1023 && std::chrono::steady_clock::now() > until) break;
  }
  for (auto _ : state) {
    const size_t k = i++ & (kPoints - 1);
    inside += pipObjectFindFirstContaining(open.file, q.x[k], q.y[k], 0, name, sizeof name) == 1;
    benchmark::DoNotOptimize(name);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["inside"] = Average(double(inside) / double(state.iterations()));
  state.counters["gsb_MB"] = Average(d.megabytes);
  state.counters["gsa_MB"] = Average(d.attributeMegabytes);
  MemoryCounters(state);
}

// The peer: the rings of every region of the boundary file in GEOS's STR
// tree, each prepared for contains.
struct Peer {
  testsupport::GeosRegionIndex index;
  std::vector<std::string> names;
  std::string error;
};

struct XY {
  double x, y;
};

// The regions of the boundary file at path, as the harness program writes
// them (boundary_lookup_harness rings, in a process of its own, kept beside
// the file): the peer's process reads no boundary file, so that its memory
// is GEOS's and the points', not the file's pages too.
bool ReadRings(const std::string& path, std::vector<std::string>* names,
               std::vector<std::vector<std::vector<XY>>>* regions) {
  const std::string rings = path + ".rings";
  if (!fs::exists(rings)) {
    std::string ignored;
    if (!testsupport::RunCommand(std::string(GSB_LOOKUP_HARNESS_PATH) + " rings '" + path + "' '" +
                                     rings + ".part' && mv '" + rings + ".part' '" + rings + "'",
                                 &ignored))
      return false;
  }
  std::ifstream in(rings, std::ios::binary);
  auto u32 = [&in]() {
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  };
  for (;;) {
    const uint32_t length = u32();
    if (!in) break;
    std::string name(length, '\0');
    in.read(name.data(), std::streamsize(length));
    std::vector<uint32_t> counts(u32());
    for (uint32_t& n : counts) n = u32();
    std::vector<std::vector<XY>> rings(counts.size());
    for (size_t p = 0; p < counts.size(); ++p)
      for (uint32_t k = 0; k < counts[p]; ++k) {
        const double x = double(int32_t(u32()));
        rings[p].push_back({x, double(int32_t(u32()))});
      }
    if (!in) return false;
    names->push_back(std::move(name));
    regions->push_back(std::move(rings));
  }
  return !regions->empty();
}

std::unique_ptr<Peer> MakePeer(const std::string& path) {
  auto peer = std::make_unique<Peer>();
  std::vector<std::string> names;
  std::vector<std::vector<std::vector<XY>>> regions;
  if (!ReadRings(path, &names, &regions)) {
    peer->error = "the regions of the boundary file could not be read";
    return peer;
  }
  for (size_t i = 0; i < regions.size(); ++i)
    if (peer->index.Add(regions[i])) peer->names.push_back(names[i]);
  peer->index.Build();
  return peer;
}

Peer& PeerOf(int index) {
  static std::mutex mutex;
  static std::unique_ptr<Peer> peers[kRegionSets];
  std::lock_guard<std::mutex> hold(mutex);
  if (!peers[index]) {
    const Dataset& d = Regions(index);
    if (!d.error.empty()) {
      peers[index] = std::make_unique<Peer>();
      peers[index]->error = d.error;
    } else {
      peers[index] = MakePeer(d.path);
    }
  }
  return *peers[index];
}

void BM_Lookup_GeosStrTree(benchmark::State& state) {
  Peer& peer = PeerOf(int(state.range(0)));
  const Queries& q = QueryPoints(int(state.range(0)));
  if (!peer.error.empty()) {
    state.SkipWithError(peer.error.c_str());
    return;
  }
  GEOSContextHandle_t context = GEOS_init_r();
  char name[128];
  size_t i = Start(state), inside = 0;
  for (auto _ : state) {
    const size_t k = i++ & (kPoints - 1);
    GEOSGeometry* point = GEOSGeom_createPointFromXY_r(context, q.x[k], q.y[k]);
    const int64_t found = peer.index.Containing(context, point);
    if (found >= 0) {
      const std::string& n = peer.names[size_t(found)];
      std::memcpy(name, n.c_str(), std::min(n.size() + 1, sizeof name));
      ++inside;
    }
    GEOSGeom_destroy_r(context, point);
    benchmark::DoNotOptimize(name);
  }
  GEOS_finish_r(context);
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["inside"] = Average(double(inside) / double(state.iterations()));
  MemoryCounters(state);
}

// The k nearest point objects through the file's index: the first find and
// the next ones until the search ends, each giving the object's name.
void BM_Nearest_Zonelib(benchmark::State& state) {
  const Dataset& d = Points(int(state.range(0)));
  const uint32_t k = uint32_t(state.range(1));
  const Queries& q = QueryPoints();
  if (!d.error.empty()) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  bool fresh = false;
  const Open& open = ThreadFile(d, true, state, &fresh);
  if (!open.file) {
    state.SkipWithError("the boundary file did not open");
    return;
  }
  if (pipObjectSetSearchDistance(open.file, kSearchFeet[state.range(2)]) != 1) {
    state.SkipWithError("the search distance was refused");
    return;
  }
  char name[128];
  size_t i = Start(state), found = 0;
  // Untimed, as for the lookups: a file just opened decodes its index pages
  // and maps its records first (the peer's tree is built before its timing).
  if (fresh)
    for (size_t w = 0; w < kWarmUp; ++w) {
      const size_t at = (i + kPoints / 2 + w) & (kPoints - 1);
      pipObjectFindFirstNearest(open.file, q.x[at], q.y[at], 1, name, sizeof name);
    }
  for (auto _ : state) {
    const size_t at = i++ & (kPoints - 1);
    for (int32_t r = pipObjectFindFirstNearest(open.file, q.x[at], q.y[at], k, name, sizeof name);
         r == 1; r = pipObjectFindNext(open.file, name, sizeof name))
      ++found;
    benchmark::DoNotOptimize(name);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["found"] = Average(double(found) / double(state.iterations()));
  state.counters["gsb_MB"] = Average(d.megabytes);
}

// The peer of the nearest search: the same points (read back from the
// boundary file) in GEOS's STR tree, shared by the threads. GEOS's C
// interface finds one nearest item; its distance callback makes it find k:
// the callback keeps the k nearest met so far and tells the tree the k-th
// of them as the item's distance (the greatest value while fewer than k are
// known), so that the tree prunes by the k-th distance as a k-nearest walk
// does. Distances are plain ones in the coordinates, as GEOS's boxes are.
struct PointPeer {
  testsupport::Geos geos;
  GEOSSTRtree* tree = nullptr;
  std::vector<testsupport::Geos::Geom> points;
  std::vector<XY> xy;
  std::vector<std::string> names;
  std::string error;
  PointPeer() : tree(GEOSSTRtree_create_r(geos.context(), 10)) {}
  ~PointPeer() { GEOSSTRtree_destroy_r(geos.context(), tree); }
};

// One query of the peer: the point, and the k nearest met so far as a heap
// with the farthest on top.
struct PeerQuery {
  const PointPeer* peer;
  double x, y;
  size_t k;
  std::vector<std::pair<double, size_t>> best;
};

int PeerDistance(const void* a, const void* b, double* distance, void* data) {
  auto* q = static_cast<PeerQuery*>(data);
  const void* item = a == q ? b : a;
  const size_t i = reinterpret_cast<size_t>(item) - 1;
  const XY& p = q->peer->xy[i];
  const double d = std::hypot(p.x - q->x, p.y - q->y);
  if (q->best.size() < q->k) {
    q->best.emplace_back(d, i);
    std::push_heap(q->best.begin(), q->best.end());
  } else if (d < q->best.front().first) {
    std::pop_heap(q->best.begin(), q->best.end());
    q->best.back() = {d, i};
    std::push_heap(q->best.begin(), q->best.end());
  }
  *distance = q->best.size() < q->k ? DBL_MAX : q->best.front().first;
  // GEOS 3.11 takes 1 as success here, whatever its header says.
  return 1;
}

std::unique_ptr<PointPeer> MakePointPeer(const std::string& path) {
  auto peer = std::make_unique<PointPeer>();
  Open open(path);
  if (!open.file) {
    peer->error = "the boundary file did not open";
    return peer;
  }
  char name[128];
  for (int32_t r = pipObjectFindFirstRect(open.file, INT32_MIN + 1, INT32_MIN + 1, INT32_MAX - 1,
                                          INT32_MAX - 1, name, sizeof name);
       r > 0; r = pipObjectFindNext(open.file, name, sizeof name)) {
    pipObjectInfoStruct info;
    if (pipObjectGetInfo(open.file, &info) != 1 || info.kind != 2) continue;
    peer->points.push_back(peer->geos.Point(info.x, info.y));
    peer->xy.push_back({double(info.x), double(info.y)});
    peer->names.push_back(name);
    GEOSSTRtree_insert_r(peer->geos.context(), peer->tree, peer->points.back().get(),
                         reinterpret_cast<void*>(peer->points.size()));
  }
  // GEOS builds the tree at its first query.
  PeerQuery q{peer.get(), 0, 0, 1, {}};
  testsupport::Geos::Geom probe = peer->geos.Point(0, 0);
  GEOSSTRtree_nearest_generic_r(peer->geos.context(), peer->tree, &q, probe.get(), PeerDistance,
                                &q);
  return peer;
}

const PointPeer& PointPeerOf(int index) {
  static std::mutex mutex;
  static std::unique_ptr<PointPeer> peers[kPointSets];
  std::lock_guard<std::mutex> hold(mutex);
  if (!peers[index]) {
    const Dataset& d = Points(index);
    if (!d.error.empty()) {
      peers[index] = std::make_unique<PointPeer>();
      peers[index]->error = d.error;
    } else {
      peers[index] = MakePointPeer(d.path);
    }
  }
  return *peers[index];
}

void BM_Nearest_GeosStrTree(benchmark::State& state) {
  const PointPeer& peer = PointPeerOf(int(state.range(0)));
  const Queries& q = QueryPoints();
  if (!peer.error.empty()) {
    state.SkipWithError(peer.error.c_str());
    return;
  }
  GEOSContextHandle_t context = GEOS_init_r();
  PeerQuery query{&peer, 0, 0, size_t(state.range(1)), {}};
  query.best.reserve(query.k);
  char name[128];
  size_t i = Start(state), found = 0;
  for (auto _ : state) {
    const size_t at = i++ & (kPoints - 1);
    query.x = q.x[at];
    query.y = q.y[at];
    query.best.clear();
    GEOSGeometry* point = GEOSGeom_createPointFromXY_r(context, query.x, query.y);
    GEOSSTRtree_nearest_generic_r(context, peer.tree, &query, point, PeerDistance, &query);
    GEOSGeom_destroy_r(context, point);
    // The answers nearest first, each with its name, as the search gives them.
    std::sort_heap(query.best.begin(), query.best.end());
    for (const auto& [distance, item] : query.best) {
      const std::string& n = peer.names[item];
      std::memcpy(name, n.c_str(), std::min(n.size() + 1, sizeof name));
      benchmark::DoNotOptimize(name);
      ++found;
    }
  }
  GEOS_finish_r(context);
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["found"] = Average(double(found) / double(state.iterations()));
}

// Data set (0..7), attribute file beside (1) or not (0), open mode (3; the
// real sets and the detailed one also 0 to 2, with the attribute file); one
// and eight threads, timed by the clock on the wall so that items per
// second add up over the threads.
void RegionArgs(benchmark::internal::Benchmark* b) {
  for (int set = 0; set < kRegionSets; ++set) {
    for (int attributes : {1, 0}) b->Args({set, attributes, kOpenMode});
    if (set == kCounties || set >= kCountries)
      for (int mode = 2; mode >= 0; --mode) b->Args({set, 1, mode});
  }
  b->Threads(1)->Threads(8)->UseRealTime();
}

void PeerArgs(benchmark::internal::Benchmark* b) {
  for (int set = 0; set < kRegionSets; ++set) b->Arg(set);
  b->Threads(1)->Threads(8)->UseRealTime();
}

BENCHMARK(BM_Lookup_Zonelib)->Apply(RegionArgs);
BENCHMARK(BM_Lookup_GeosStrTree)->Apply(PeerArgs);
// Point set (0..2: 10 thousand to a million uniform points, 3..5 clustered),
// k, and for Zonelib the search distance (0 the file's, 1 the largest); one
// and eight threads.
void NearestArgs(benchmark::internal::Benchmark* b) {
  for (int set = 0; set < kPointSets; ++set)
    for (int k : {1, 10, 100})
      for (int feet : {0, 1}) b->Args({set, k, feet});
  b->Threads(1)->Threads(8)->UseRealTime();
}

void NearestPeerArgs(benchmark::internal::Benchmark* b) {
  for (int set = 0; set < kPointSets; ++set)
    for (int k : {1, 10, 100}) b->Args({set, k});
  b->Threads(1)->Threads(8)->UseRealTime();
}

BENCHMARK(BM_Nearest_Zonelib)->Apply(NearestArgs);
BENCHMARK(BM_Nearest_GeosStrTree)->Apply(NearestPeerArgs);

}  // namespace
