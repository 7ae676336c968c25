// The point-in-rings test against GEOS's prepared-geometry contains (the
// peer) on the same rings and the same points: real counties, states and
// countries (each query a point in one object's box, as after an index
// lookup), border-like synthetic rings of 100 to 40,000 vertices, and zigzag
// rings whose every edge spans much of the ring (the worst case). Beside
// them, the making of the sets, as an object's decoding makes them (items:
// points; index_B_per_point: the sets' memory over their rings' points).

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/boundary/bench_rings.h"
#include "bench/boundary/states_set.h"
#include "boundary/rings/rings.h"
#include "tests/support/geos_oracle.h"

namespace {

using benchrings::Ring;
using benchrings::Shape;
using testsupport::Geos;

Geos& Peer() {
  static Geos geos;
  return geos;
}

struct Workload {
  std::vector<Shape> shapes;
  std::vector<RingSet> sets;
  std::vector<Geos::Geom> regions;
  std::vector<Geos::Prepared> prepared;
  struct Query {
    uint32_t shape;
    RingPoint p;
    Geos::Geom point;
  };
  std::vector<Query> queries;  // a power of two
  size_t points = 0;
  size_t bytes = 0;  // the sets' Bytes()
};

std::shared_ptr<Workload> Build(std::vector<Shape> shapes, uint64_t seed) {
  auto w = std::make_shared<Workload>();
  w->shapes = std::move(shapes);
  Geos& geos = Peer();
  for (const Shape& s : w->shapes) {
    RingSet set;
    for (const Ring& r : s.rings) {
      set.Add(r.data(), static_cast<uint32_t>(r.size()));
      w->points += r.size();
    }
    w->bytes += set.Bytes();
    w->sets.push_back(std::move(set));
    w->regions.push_back(geos.Region(s.rings));
    w->prepared.push_back(geos.Prepare(w->regions.back().get()));
  }
  std::mt19937_64 rng(seed);
  for (int q = 0; q < 4096; ++q) {
    auto i =
        static_cast<uint32_t>(std::uniform_int_distribution<size_t>(0, w->shapes.size() - 1)(rng));
    const Shape& s = w->shapes[i];
    RingPoint p{std::uniform_int_distribution<int32_t>(s.xmin, s.xmax)(rng),
                std::uniform_int_distribution<int32_t>(s.ymin, s.ymax)(rng)};
    w->queries.push_back({i, p, geos.Point(p.x, p.y)});
  }
  return w;
}

void Ours(benchmark::State& state, std::shared_ptr<Workload> w) {
  size_t i = 0, inside = 0;
  for (auto _ : state) {
    const auto& q = w->queries[i++ & 4095];
    bool in = w->sets[q.shape].Contains(q.p.x, q.p.y);
    benchmark::DoNotOptimize(in);
    inside += in;
  }
  state.counters["inside"] = double(inside) / double(state.iterations());
  state.counters["index_B_per_point"] = double(w->bytes) / double(w->points);
}

// The sets made again, one object after another, into one set that keeps
// its room (as a decoded object is refilled).
void Make(benchmark::State& state, std::shared_ptr<Workload> w) {
  RingSet set;
  size_t i = 0, points = 0;
  for (auto _ : state) {
    const Shape& s = w->shapes[i++ % w->shapes.size()];
    set.Clear();
    for (const Ring& r : s.rings) {
      set.Add(r.data(), static_cast<uint32_t>(r.size()));
      points += r.size();
    }
    benchmark::DoNotOptimize(set.Bytes());
  }
  state.SetItemsProcessed(int64_t(points));
}

// The rings one by one through the plain test, without the block summaries.
void OursPlain(benchmark::State& state, std::shared_ptr<Workload> w) {
  size_t i = 0;
  for (auto _ : state) {
    const auto& q = w->queries[i++ & 4095];
    int parity = 0;
    bool border = false;
    for (const Ring& r : w->shapes[q.shape].rings) {
      int c = RingCrossings(r.data(), static_cast<uint32_t>(r.size()), q.p.x, q.p.y);
      border |= c < 0;
      parity ^= c & 1;
    }
    benchmark::DoNotOptimize(border || parity);
  }
}

void GeosPrepared(benchmark::State& state, std::shared_ptr<Workload> w) {
  GEOSContextHandle_t context = Peer().context();
  size_t i = 0, inside = 0;
  for (auto _ : state) {
    const auto& q = w->queries[i++ & 4095];
    char in = GEOSPreparedContains_r(context, w->prepared[q.shape].get(), q.point.get());
    benchmark::DoNotOptimize(in);
    inside += in == 1;
  }
  state.counters["inside"] = double(inside) / double(state.iterations());
}

void Register(const std::string& name, std::shared_ptr<Workload> w) {
  if (w->shapes.empty()) return;
  benchmark::RegisterBenchmark(("PointInRings/" + name + "/ours").c_str(), Ours, w);
  benchmark::RegisterBenchmark(("PointInRings/" + name + "/make").c_str(), Make, w);
  benchmark::RegisterBenchmark(("PointInRings/" + name + "/ours_plain").c_str(), OursPlain, w);
  benchmark::RegisterBenchmark(("PointInRings/" + name + "/geos_prepared").c_str(), GeosPrepared,
                               w);
}

// The US states as the lookup benchmarks make them (the union of the
// counties), written once into the benchmark cache.
std::vector<Shape> States() {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(GSB_BENCH_CACHE_DIR) / "ringset";
  const std::string base = (folder / "us_states").string();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::exists(base + ".shp") &&
      !states::WriteStates(std::string(GSB_SHARED_DATA_DIR) + "/us/us_counties", base))
    return {};
  std::string error;
  return ringtest::LoadShapes(base + ".shp", 3, &error);
}

int registered = [] {
  Register("nc", Build(benchrings::Load("nc/nc.shp"), 1));
  Register("counties", Build(benchrings::Load("us/us_counties.shp"), 5));
  Register("states", Build(States(), 6));
  Register("naturalearth", Build(benchrings::Load("naturalearth/naturalearth_lowres.shp"), 2));
  for (int n : {100, 1000, 4000, 40000}) {
    std::vector<Shape> one{benchrings::ShapeOf(benchrings::Wiggly(n, n, -80000000, 35000000, 1e6))};
    Register("wiggly" + std::to_string(n), Build(std::move(one), 3));
  }
  for (int n : {1000, 40000}) {
    std::vector<Shape> one{benchrings::ShapeOf(benchrings::Star(n, n, -80000000, 35000000, 1e6))};
    Register("zigzag" + std::to_string(n), Build(std::move(one), 4));
  }
  return 0;
}();

}  // namespace
