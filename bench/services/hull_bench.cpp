// The convex hull beside GEOS, on the same inputs in the same run: one
// million random points (uniform in a square, and normal about a centre),
// wrapped by DetermineWrapConvexHull (the copy its in-place work needs
// included) and by GEOSConvexHull over a multipoint built beforehand.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/support/geos_oracle.h"
#include "zonelib.h"

namespace {

using testsupport::Geos;

constexpr int32_t kMillion = 1000000;

// ---- hull ------------------------------------------------------------------------

const std::vector<pipWrapPoint>& HullPoints(int64_t kind) {
  static std::vector<pipWrapPoint> sets[2];
  auto& points = sets[kind];
  if (points.empty()) {
    std::mt19937_64 rng(41 + kind);
    std::uniform_real_distribution<double> uniform(0, 1e6);
    std::normal_distribution<double> normal(0, 1e5);
    for (int32_t i = 0; i < kMillion; ++i) {
      if (kind == 0)
        points.push_back({uniform(rng), uniform(rng)});
      else
        points.push_back({normal(rng), normal(rng)});
    }
  }
  return points;
}

void BM_Hull_Zonelib(benchmark::State& state) {
  const auto& points = HullPoints(state.range(0));
  std::vector<pipWrapPoint> work(points.size() + 1);
  int32_t n = 0;
  for (auto _ : state) {
    std::copy(points.begin(), points.end(), work.begin());
    n = DetermineWrapConvexHull(int32_t(points.size()), work.data());
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["vertices"] = n;
}

void BM_Hull_Geos(benchmark::State& state) {
  const auto& points = HullPoints(state.range(0));
  Geos geos;
  std::vector<GEOSGeometry*> parts;
  for (const auto& p : points)
    parts.push_back(GEOSGeom_createPointFromXY_r(geos.context(), p.x, p.y));
  auto multi = geos.Own(GEOSGeom_createCollection_r(geos.context(), GEOS_MULTIPOINT, parts.data(),
                                                    unsigned(parts.size())));
  int n = 0;
  for (auto _ : state) {
    auto hull = geos.Own(GEOSConvexHull_r(geos.context(), multi.get()));
    n = GEOSGetNumCoordinates_r(geos.context(), hull.get()) - 1;
    benchmark::DoNotOptimize(hull.get());
  }
  state.counters["vertices"] = n;
}

BENCHMARK(BM_Hull_Zonelib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hull_Geos)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
