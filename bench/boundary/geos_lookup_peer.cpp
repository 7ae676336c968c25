// The peer of boundary_lookup_harness (lookup_harness.cpp): the same point
// lookups through GEOS alone, over the regions the harness wrote from a
// boundary file (its "rings" command), each prepared for contains and kept
// in one STR tree (node capacity 10) that the threads share, each thread
// with its own GEOS context.
//
//   boundary_geos_lookup_peer RINGS POINTS THREADS [ANSWERS]
//
// As the harness: the tree is built and each thread looks up its share of
// the points (point i goes to thread i % THREADS) once untimed, which also
// makes the prepared regions' point locators, then again timed; the same
// line of figures. With ANSWERS, each point's line there names every region
// that counts it as inside by the boundary file's rule (a point within half
// a unit of x of a border is on it, and inside), separated by '|', for the
// harness's answer to be checked against: the regions that the horizontal
// segment of one unit centred on the point meets. A region of
// several rings is their polygons joined by symmetric differences, which
// gives the parity rule of the boundary file's rings.
#include <geos_c.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/boundary/harness_points.h"

namespace {

using harness::ReadPoints;
using harness::ThreadSeconds;

int Fail(const char* what) {
  std::fprintf(stderr, "boundary_geos_lookup_peer: %s\n", what);
  return 2;
}

void Quiet(const char*, ...) {}

struct Reader {
  std::FILE* f;
  bool ok = true;
  uint32_t U32() {
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4) {
      ok = false;
      return 0;
    }
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
};

struct Regions {
  GEOSContextHandle_t context = GEOS_init_r();
  GEOSSTRtree* tree = GEOSSTRtree_create_r(context, 10);
  std::vector<GEOSGeometry*> geometries;
  std::vector<const GEOSPreparedGeometry*> prepared;
  std::vector<std::string> names;
  ~Regions() {
    GEOSSTRtree_destroy_r(context, tree);
    for (const GEOSPreparedGeometry* p : prepared) GEOSPreparedGeom_destroy_r(context, p);
    for (GEOSGeometry* g : geometries) GEOSGeom_destroy_r(context, g);
    GEOS_finish_r(context);
  }
};

GEOSGeometry* Ring(GEOSContextHandle_t c, const std::vector<double>& xy) {
  GEOSCoordSequence* s = GEOSCoordSeq_copyFromBuffer_r(c, xy.data(), xy.size() / 2, 0, 0);
  GEOSGeometry* shell = s ? GEOSGeom_createLinearRing_r(c, s) : nullptr;
  GEOSGeometry* polygon = shell ? GEOSGeom_createPolygon_r(c, shell, nullptr, 0) : nullptr;
  if (!polygon) return nullptr;
  if (GEOSisValid_r(c, polygon) == 1) return polygon;
  GEOSGeometry* valid = GEOSMakeValid_r(c, polygon);
  GEOSGeom_destroy_r(c, polygon);
  return valid;
}

bool ReadRegions(const char* path, Regions* r) {
  Reader in{std::fopen(path, "rb")};
  if (!in.f) return false;
  GEOSContextHandle_t c = r->context;
  for (;;) {
    const uint32_t length = in.U32();
    if (!in.ok) break;
    std::string name(length, '\0');
    if (std::fread(name.data(), 1, length, in.f) != length) break;
    std::vector<uint32_t> counts(in.U32());
    for (uint32_t& n : counts) n = in.U32();
    GEOSGeometry* region = nullptr;
    for (uint32_t n : counts) {
      std::vector<double> xy;
      for (uint32_t i = 0; i < 2 * n; ++i) xy.push_back(double(int32_t(in.U32())));
      if (n < 3) continue;
      xy.push_back(xy[0]);
      xy.push_back(xy[1]);
      GEOSGeometry* ring = Ring(c, xy);
      if (!ring) continue;
      if (!region) {
        region = ring;
        continue;
      }
      GEOSGeometry* joined = GEOSSymDifference_r(c, region, ring);
      GEOSGeom_destroy_r(c, region);
      GEOSGeom_destroy_r(c, ring);
      region = joined;
      if (!region) break;
    }
    if (!in.ok) break;
    if (!region) continue;
    GEOSSTRtree_insert_r(c, r->tree, region, reinterpret_cast<void*>(r->geometries.size()));
    r->geometries.push_back(region);
    r->prepared.push_back(GEOSPrepare_r(c, region));
    r->names.push_back(name);
  }
  std::fclose(in.f);
  return !r->geometries.empty();
}

struct Query {
  const Regions* regions;
  GEOSContextHandle_t context;
  const GEOSGeometry* point;
  int64_t found;
};

void OnCandidate(void* item, void* data) {
  auto* q = static_cast<Query*>(data);
  if (q->found >= 0) return;
  const auto i = reinterpret_cast<size_t>(item);
  if (GEOSPreparedContains_r(q->context, q->regions->prepared[i], q->point) == 1)
    q->found = int64_t(i);
}

int64_t Containing(const Regions& r, GEOSContextHandle_t c, double x, double y) {
  GEOSGeometry* point = GEOSGeom_createPointFromXY_r(c, x, y);
  Query q{&r, c, point, -1};
  GEOSSTRtree_query_r(c, r.tree, point, OnCandidate, &q);
  GEOSGeom_destroy_r(c, point);
  return q.found;
}

struct CoverQuery {
  const Regions* regions;
  GEOSContextHandle_t context;
  const GEOSGeometry* point;
  std::string names;
};

void OnCover(void* item, void* data) {
  auto* q = static_cast<CoverQuery*>(data);
  const auto i = reinterpret_cast<size_t>(item);
  if (GEOSPreparedIntersects_r(q->context, q->regions->prepared[i], q->point) != 1) return;
  if (!q->names.empty()) q->names += '|';
  q->names += q->regions->names[i];
}

// The names of every region that counts the point as inside, '|' between
// them.
std::string Covering(const Regions& r, GEOSContextHandle_t c, double x, double y) {
  const double xy[4] = {x - 0.5, y, x + 0.5, y};
  GEOSGeometry* segment =
      GEOSGeom_createLineString_r(c, GEOSCoordSeq_copyFromBuffer_r(c, xy, 2, 0, 0));
  CoverQuery q{&r, c, segment, {}};
  GEOSSTRtree_query_r(c, r.tree, segment, OnCover, &q);
  GEOSGeom_destroy_r(c, segment);
  return q.names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Fail("RINGS POINTS THREADS [ANSWERS]");
  Regions regions;
  GEOSContext_setNoticeHandler_r(regions.context, Quiet);
  if (!ReadRegions(argv[1], &regions)) return Fail("cannot read the regions");
  std::vector<int32_t> xy;
  if (!ReadPoints(argv[2], &xy)) return Fail("cannot read the points");
  const size_t threads = size_t(std::max(1, std::atoi(argv[3])));
  const char* answersPath = argc > 4 ? argv[4] : nullptr;
  const size_t n = xy.size() / 2;
  std::vector<std::string> answers(answersPath ? n : 0);
  // GEOS builds the tree at its first query.
  Containing(regions, regions.context, 0, 0);

  std::atomic<size_t> ready{0}, done{0}, inside{0};
  std::atomic<double> cpu{0};
  std::atomic<bool> go{false};
  std::chrono::steady_clock::time_point start, end;
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      GEOSContextHandle_t c = GEOS_init_r();
      for (size_t i = t; i < n; i += threads)
        Containing(regions, c, double(xy[2 * i]), double(xy[2 * i + 1]));
      // Waits without spinning: on one core a spinning thread would take
      // the others' time.
      if (++ready == threads) ready.notify_one();
      go.wait(false);
      size_t found = 0;
      const double cpuStart = ThreadSeconds();
      char name[128];
      for (size_t i = t; i < n; i += threads) {
        const int64_t k = Containing(regions, c, double(xy[2 * i]), double(xy[2 * i + 1]));
        if (k < 0) continue;
        ++found;
        // The name copied out, as the harness's lookups give it.
        const std::string& s = regions.names[size_t(k)];
        std::snprintf(name, sizeof name, "%s", s.c_str());
      }
      inside += found;
      cpu.fetch_add(ThreadSeconds() - cpuStart);
      if (++done == threads) end = std::chrono::steady_clock::now();
      for (size_t i = t; answersPath && i < n; i += threads)
        answers[i] = Covering(regions, c, double(xy[2 * i]), double(xy[2 * i + 1]));
      GEOS_finish_r(c);
    });
  for (size_t seen = ready.load(); seen < threads; seen = ready.load()) ready.wait(seen);
  start = std::chrono::steady_clock::now();
  go = true;
  go.notify_all();
  for (std::thread& th : pool) th.join();

  const double seconds = std::chrono::duration<double>(end - start).count();
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("lookups %zu threads %zu seconds %.6f ns %.1f cpu_ns %.1f inside %zu peak_kb %ld\n",
              n, threads, seconds, seconds * 1e9 / double(n), cpu.load() * 1e9 / double(n),
              inside.load(), usage.ru_maxrss);
  if (answersPath) {
    std::FILE* f = std::fopen(answersPath, "w");
    if (!f) return Fail("cannot write the answers");
    for (const std::string& a : answers) std::fprintf(f, "%s\n", a.c_str());
    if (std::fclose(f) != 0) return Fail("cannot write the answers");
  }
  return 0;
}
