#include "boundary/rings/rings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/distance_model.h"
#include "tests/boundary/rings/ring_fixtures.h"
#include "tests/support/geos_oracle.h"

namespace GSB_UNITY_ID {

namespace {

using ringtest::Ring;
using ringtest::Shape;
using testsupport::Geos;

#ifdef __SANITIZE_ADDRESS__
constexpr int kOraclePoints = 20000;
#else
constexpr int kOraclePoints = 100000;
#endif

struct CrossingCase {
  const char* name;
  Ring ring;
  int32_t px, py;
  int crossings;  // -1: on the border
};

const Ring kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
// A step: the ring passes from below y = 5 to above it through (5,5)-(10,5).
const Ring kStep = {{0, 0}, {5, 0}, {5, 5}, {10, 5}, {10, 10}, {0, 10}};
// A notch: the ring comes down to y = 5 along (7,5)-(3,5) and turns back up.
const Ring kNotch = {{0, 0}, {10, 0}, {10, 10}, {7, 10}, {7, 5}, {3, 5}, {3, 10}, {0, 10}};
const Ring kDiamond = {{5, 0}, {10, 5}, {5, 10}, {0, 5}};
// A horizontal run over the end of the point list back to its start.
const Ring kWrappedRun = {{6, 5}, {8, 0}, {12, 0}, {12, 10}, {2, 10}, {2, 5}, {4, 5}};

const CrossingCase kCrossingCases[] = {
    {"inside", kSquare, 5, 5, 1},
    {"right of it", kSquare, 15, 5, 2},
    {"left of it", kSquare, -5, 5, 0},
    {"on an edge", kSquare, 5, 0, -1},
    {"on a vertex", kSquare, 10, 10, -1},
    {"on a vertical edge", kSquare, 0, 5, -1},
    {"beside the top edge", kSquare, 15, 10, 0},
    {"beside the bottom edge (run at index 0)", kSquare, 15, 0, 0},
    {"run passed through, right of it", kStep, 20, 5, 2},
    {"run passed through, left of it", kStep, 2, 5, 1},
    {"on the run passed through", kStep, 7, 5, -1},
    {"run touched and left, right of it", kNotch, 12, 5, 2},
    {"on the touched run", kNotch, 5, 5, -1},
    {"in the notch", kNotch, 5, 7, 2},
    {"vertex passed through", kDiamond, 20, 5, 2},
    {"between passed vertices", kDiamond, 5, 5, 1},
    {"tip touched and left", Ring{{0, 0}, {10, 0}, {5, 5}}, 8, 5, 0},
    {"run over the wrap, right of it", kWrappedRun, 20, 5, 2},
    {"run over the wrap, inside", kWrappedRun, 10, 5, 1},
    {"run over the wrap, left of it", kWrappedRun, 1, 5, 0},
    {"on the wrapped run", kWrappedRun, 3, 5, -1},
    {"flat ring beside it", Ring{{0, 5}, {10, 5}, {4, 5}}, 20, 5, 0},
    {"flat ring under it", Ring{{0, 5}, {10, 5}, {4, 5}}, 5, 5, -1},
    {"within half a unit of a sloped edge", Ring{{0, 0}, {4, 3}, {0, 3}}, 1, 1, -1},
    {"half a unit from a sloped edge", Ring{{0, 0}, {3, 2}, {0, 2}}, 1, 1, 1},
    {"below a sloped edge", Ring{{0, 0}, {4, 3}, {0, 3}}, 2, 1, 2},
    {"one point", Ring{{3, 3}}, 3, 3, -1},
    {"one point beside it", Ring{{3, 3}}, 5, 3, 0},
    {"no points", Ring{}, 0, 0, 0},
};

TEST(RingCrossingsTest, BorderRulesAndHorizontalRuns) {
  for (const CrossingCase& c : kCrossingCases) {
    EXPECT_EQ(RingCrossings(c.ring.data(), static_cast<uint32_t>(c.ring.size()), c.px, c.py),
              c.crossings)
        << c.name;
    EXPECT_EQ(ringtest::ReferenceCrossings(c.ring, c.px, c.py), c.crossings) << c.name;
  }
}

// The table's rings through the ring set, which answers by the edge-local
// rule and, for large rings, through its summary.
TEST(RingSetTest, ContainsAgreesWithTheCrossingCounts) {
  for (const CrossingCase& c : kCrossingCases) {
    RingSet set;
    ASSERT_TRUE(set.Add(c.ring.data(), static_cast<uint32_t>(c.ring.size())));
    EXPECT_EQ(set.Contains(c.px, c.py), c.crossings < 0 || (c.crossings & 1)) << c.name;
  }
}

TEST(RingSetTest, SumsRingsAndBorderWins) {
  // An outer square with a hole, and an island inside the hole.
  Ring outer = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  Ring hole = {{20, 20}, {80, 20}, {80, 80}, {20, 80}};
  Ring island = {{40, 40}, {60, 40}, {60, 60}, {40, 60}};
  RingSet set;
  ASSERT_TRUE(set.Add(outer.data(), 4));
  ASSERT_TRUE(set.Add(hole.data(), 4));
  ASSERT_TRUE(set.Add(island.data(), 4));
  EXPECT_EQ(set.Count(), 3u);
  EXPECT_TRUE(set.Contains(10, 50));
  EXPECT_FALSE(set.Contains(30, 50));
  EXPECT_TRUE(set.Contains(50, 50));
  EXPECT_FALSE(set.Contains(150, 50));
  EXPECT_TRUE(set.Contains(20, 50));    // the hole's border
  EXPECT_TRUE(set.Contains(100, 100));  // the outer corner
  set.Clear();
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_FALSE(set.Contains(10, 50));
  ASSERT_TRUE(set.Add(outer.data(), 0));
  EXPECT_FALSE(set.Contains(0, 0));
}

TEST(RingSetTest, DistanceToRings) {
  Ring square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  RingSet set;
  ASSERT_TRUE(set.Add(square.data(), 4));
  int32_t nx = -1, ny = -1;
  // The closing edge (0,10) -> (0,0) counts for a region, not for a line.
  EXPECT_DOUBLE_EQ(set.Distance(-3, 5, 0, kObjectRegion, 0, &nx, &ny), 3.0);
  EXPECT_EQ(nx, 0);
  EXPECT_EQ(ny, 5);
  EXPECT_DOUBLE_EQ(set.Distance(-3, 5, 0, kObjectLine, 0, &nx, &ny), std::hypot(3.0, 5.0));
  EXPECT_EQ(nx, 0);
  EXPECT_EQ(ny, 0);
  // Inside: the nearest edge, not 0.
  EXPECT_DOUBLE_EQ(set.Distance(5, 3, 0, kObjectRegion, 0, nullptr, nullptr), 3.0);
  EXPECT_EQ(set.Distance(5, 3, 0, 2, 0, &nx, &ny), -1.0);
  // Interior feet are cut toward the segment's start.
  Ring slanted = {{0, 0}, {10, 3}};
  RingSet line;
  ASSERT_TRUE(line.Add(slanted.data(), 2));
  line.Distance(3, 4, 0, kObjectLine, 0, &nx, &ny);
  EXPECT_EQ(nx, 3);  // foot at t = 42 / 109: (3.85, 1.16)
  EXPECT_EQ(ny, 1);
  // Geographic: x shortened by the cosine of the southern edge.
  Ring meridian = {{0, 60000000}, {0, 61000000}};
  RingSet geo;
  ASSERT_TRUE(geo.Add(meridian.data(), 2));
  EXPECT_NEAR(geo.Distance(1000, 60500000, 1, kObjectLine, 60000000, nullptr, nullptr),
              1000 * kFeetPerMillionth * std::cos(60000000 * kRadiansPerMillionth), 1e-9);
  EXPECT_NEAR(geo.Distance(0, 62000000, 1, kObjectLine, 60000000, nullptr, nullptr),
              1000000 * kFeetPerMillionth, 1e-6);
}

TEST(RingSetTest, EquallyNearRingsKeepTheNewestRingsPoint) {
  // Rings are visited newest first; a later one must be strictly nearer.
  Ring left = {{0, 0}, {0, 10}}, right = {{10, 0}, {10, 10}};
  RingSet set;
  ASSERT_TRUE(set.Add(left.data(), 2));
  ASSERT_TRUE(set.Add(right.data(), 2));
  int32_t nx = 0, ny = 0;
  EXPECT_DOUBLE_EQ(set.Distance(5, 5, 0, kObjectLine, 0, &nx, &ny), 5.0);
  EXPECT_EQ(nx, 10);
}

// A long rectilinear ring: steps of random width and height (some of height
// 0, so runs of three or more points), a top side of 300 points in one run
// over many summary blocks, and a wall back down.
TEST(RingSetTest, LargeRingsWithLongRunsAgreeWithTheWalk) {
  std::mt19937_64 rng(5);
  Ring ring;
  int32_t x = 0, y = 0;
  for (int k = 0; k < 2000; ++k) {
    ring.push_back({x, y});
    x += std::uniform_int_distribution<int32_t>(1, 20)(rng);
    ring.push_back({x, y});
    y = std::clamp(y + std::uniform_int_distribution<int32_t>(-3, 3)(rng) * 5, -500, 500);
  }
  for (int k = 0; k < 300; ++k) ring.push_back({x - k * x / 300, 1000});
  RingSet set;
  ASSERT_TRUE(set.Add(ring.data(), static_cast<uint32_t>(ring.size())));
  for (int q = 0; q < 20000; ++q) {
    int32_t px = std::uniform_int_distribution<int32_t>(-10, x + 10)(rng);
    int32_t py = q % 2 ? ring[std::uniform_int_distribution<size_t>(0, ring.size() - 1)(rng)].y
                       : std::uniform_int_distribution<int32_t>(-520, 1020)(rng);
    int reference = ringtest::ReferenceCrossings(ring, px, py);
    ASSERT_EQ(RingCrossings(ring.data(), static_cast<uint32_t>(ring.size()), px, py), reference)
        << px << "," << py;
    ASSERT_EQ(set.Contains(px, py), reference < 0 || (reference & 1)) << px << "," << py;
  }
}

// Rings that stress the index of large rings: its bands (of a power of two
// in height), the zones of each band (edges whose x ranges touch, on cells
// of a power of two in width) and the gaps between them.
struct StressRing {
  const char* name;
  Ring ring;
};

Ring Wiggly(std::mt19937_64& rng, int n, double radius, double wiggle) {
  Ring ring;
  std::uniform_real_distribution<double> noise(-wiggle, wiggle);
  for (int k = 0; k < n; ++k) {
    double a = 2 * M_PI * k / n;
    double len = radius * (0.8 + 0.1 * std::sin(5 * a) + 0.05 * std::sin(23 * a) + noise(rng));
    ring.push_back({static_cast<int32_t>(std::lround(len * std::cos(a))),
                    static_cast<int32_t>(std::lround(len * std::sin(a)))});
  }
  return ring;
}

std::vector<StressRing> StressRings() {
  std::mt19937_64 rng(17);
  std::vector<StressRing> rings;
  rings.push_back({"border-like, 5000 points", Wiggly(rng, 5000, 1e6, 0.002)});
  rings.push_back(
      {"border-like, smallest indexed", Wiggly(rng, RingSet::kIndexedFrom, 1000, 0.01)});
  rings.push_back(
      {"border-like, one short of indexed", Wiggly(rng, RingSet::kIndexedFrom - 1, 1000, 0.01)});
  // Wider than the cells of a zone can count one by one, across the whole
  // range of coordinates.
  rings.push_back({"border-like, as wide as the coordinates", Wiggly(rng, 3000, 2.1e9, 0.002)});
  Ring zigzag;
  for (int k = 0; k < 400; ++k) {
    double a = 2 * M_PI * k / 400, len = k % 2 ? 1000 : 600;
    zigzag.push_back({static_cast<int32_t>(std::lround(len * std::cos(a))),
                      static_cast<int32_t>(std::lround(len * std::sin(a)))});
  }
  rings.push_back({"zigzag", zigzag});
  // A star of random radii: its edges span much of its height, so its
  // bands are few and each is crossed by hundreds of runs of edges.
  Ring star;
  std::uniform_real_distribution<double> radius(600, 1000);
  for (int k = 0; k < 4000; ++k) {
    double a = 2 * M_PI * k / 4000, len = radius(rng);
    star.push_back({static_cast<int32_t>(std::lround(len * std::cos(a))),
                    static_cast<int32_t>(std::lround(len * std::sin(a)))});
  }
  rings.push_back({"star", star});
  // Teeth that each span the whole height: few bands, each of them listing
  // well over a thousand edges in one zone.
  Ring comb;
  for (int k = 0; k < 1500; ++k) comb.push_back({k * 10 + (k % 2) * 5, (k % 2) * 1000});
  comb.push_back({15000, -100});
  comb.push_back({0, -100});
  rings.push_back({"comb", comb});
  // A base with thin spikes of every height: edges listed in many bands,
  // zones one or two units wide, gaps of one unit.
  Ring spikes = {{0, 0}};
  for (int k = 0; k < 300; ++k) {
    const int32_t x = 10 + k * 4, top = 100 + std::uniform_int_distribution<int32_t>(0, 5000)(rng);
    spikes.push_back({x, 100});
    spikes.push_back({x, top});
    spikes.push_back({x + 2, top});
    spikes.push_back({x + 2, 100});
  }
  spikes.push_back({1300, 0});
  rings.push_back({"spikes", spikes});
  Ring runs;
  for (int k = 0; k < 600; ++k) {
    runs.push_back({k * 10, (k / 3) % 2 ? 50 : 0});
    runs.push_back({k * 10 + 5, (k / 3) % 2 ? 50 : 0});
  }
  runs.push_back({6000, 200});
  runs.push_back({0, 200});
  rings.push_back({"horizontal runs", runs});
  // Every vertex at a height that is a multiple of 64 above the lowest, so
  // on the border between two bands, with sloped, flat and upright edges
  // and many vertices at each height.
  Ring steps;
  int32_t x = 0, y = 0;
  for (int k = 0; k < 800; ++k) {
    steps.push_back({x, y});
    x += std::uniform_int_distribution<int32_t>(0, 3)(rng) * 7;
    y = std::clamp(y + std::uniform_int_distribution<int32_t>(-2, 2)(rng) * 64, 0, 64 * 40);
  }
  steps.push_back({x, 64 * 41});
  steps.push_back({-5, 64 * 41});
  rings.push_back({"vertices on band borders", steps});
  Ring flat, upright;
  for (int k = 0; k < 40; ++k) {
    flat.push_back({k < 20 ? k * 3 : (40 - k) * 3 - 1, 5});
    upright.push_back({7, k < 20 ? k * 3 : (40 - k) * 3 - 1});
  }
  rings.push_back({"flat", flat});
  rings.push_back({"upright", upright});
  const Ring* largest = nullptr;
  for (const Shape& shape : ringtest::NaturalEarth())
    for (const Ring& ring : shape.rings)
      if (!largest || ring.size() > largest->size()) largest = &ring;
  if (largest) rings.push_back({"largest country ring", *largest});
  return rings;
}

// Points where the index and the walk could part: on vertices and edges, a
// unit or two off them, at the height of a vertex, at the ends of the
// zones of a band (the x of a vertex, and one unit either side, at any
// height), on the borders of bands and cells (a power of two from the
// box's low corner, and one unit less), and anywhere in the box.
RingPoint StressPoint(const Ring& ring, const Shape& box, std::mt19937_64& rng) {
  std::uniform_int_distribution<size_t> vertex(0, ring.size() - 1);
  std::uniform_int_distribution<int32_t> nudge(-2, 2);
  auto within = [&](int32_t lo, int32_t hi) {
    return static_cast<int32_t>(
        std::uniform_int_distribution<int64_t>(int64_t{lo} - 2, int64_t{hi} + 2)(rng));
  };
  auto grid = [&](int32_t low, int32_t high) {
    const int shift = std::uniform_int_distribution<int>(0, 31)(rng);
    const int64_t steps = ((int64_t{high} - low) >> shift) + 1;
    const int64_t k = std::uniform_int_distribution<int64_t>(0, steps)(rng);
    const int64_t at = low + (k << shift) - std::uniform_int_distribution<int>(0, 1)(rng);
    return static_cast<int32_t>(std::clamp<int64_t>(at, INT32_MIN, INT32_MAX));
  };
  const RingPoint v = ring[vertex(rng)];
  switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
    case 0:
      return v;
    case 1: {
      const RingPoint w = ring[(&v - ring.data() + 1) % ring.size()];
      return {static_cast<int32_t>((int64_t{v.x} + w.x) / 2),
              static_cast<int32_t>((int64_t{v.y} + w.y) / 2)};
    }
    case 2:
      return {static_cast<int32_t>(
                  std::clamp<int64_t>(int64_t{v.x} + nudge(rng), INT32_MIN, INT32_MAX)),
              static_cast<int32_t>(
                  std::clamp<int64_t>(int64_t{v.y} + nudge(rng), INT32_MIN, INT32_MAX))};
    case 3:
      return {within(box.xmin, box.xmax), v.y};
    case 4:
      return {static_cast<int32_t>(
                  std::clamp<int64_t>(int64_t{v.x} + nudge(rng) / 2, INT32_MIN, INT32_MAX)),
              within(box.ymin, box.ymax)};
    case 5:
      return {grid(box.xmin, box.xmax), grid(box.ymin, box.ymax)};
    default:
      return {within(box.xmin, box.xmax), within(box.ymin, box.ymax)};
  }
}

// Each ring alone, and all of them in one set (whose rings' indexes lie
// one after another in its storage), emptied and filled again: the index
// must answer as the plain walk of every edge does, to the bit.
TEST(RingSetTest, IndexedRingsAgreeWithThePlainWalk) {
  const std::vector<StressRing> rings = StressRings();
  std::mt19937_64 rng(23);
  RingSet all;
  int inside = 0, border = 0, asked = 0;
  for (const StressRing& c : rings) {
    RingSet set;
    ASSERT_TRUE(set.Add(c.ring.data(), static_cast<uint32_t>(c.ring.size())));
    ASSERT_TRUE(all.Add(c.ring.data(), static_cast<uint32_t>(c.ring.size())));
    const Shape box = ringtest::ShapeOf(c.ring);
    for (int q = 0; q < 20000; ++q) {
      const RingPoint p = StressPoint(c.ring, box, rng);
      const int walked =
          RingCrossings(c.ring.data(), static_cast<uint32_t>(c.ring.size()), p.x, p.y);
      ASSERT_EQ(set.Contains(p.x, p.y), walked < 0 || (walked & 1))
          << c.name << ": P " << p.x << "," << p.y;
      inside += walked > 0 && (walked & 1);
      border += walked < 0;
      ++asked;
    }
  }
  // The points reach both sides and the border.
  EXPECT_GT(inside, asked / 5);
  EXPECT_GT(border, asked / 10);

  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      all.Clear();
      for (auto c = rings.rbegin(); c != rings.rend(); ++c)
        ASSERT_TRUE(all.Add(c->ring.data(), static_cast<uint32_t>(c->ring.size())));
    }
    ASSERT_EQ(all.Count(), rings.size());
    for (const StressRing& c : rings) {
      const Shape box = ringtest::ShapeOf(c.ring);
      for (int q = 0; q < 2000; ++q) {
        const RingPoint p = StressPoint(c.ring, box, rng);
        ASSERT_EQ(all.Contains(p.x, p.y), all.ContainsByWalk(p.x, p.y))
            << "round " << round << ", " << c.name << ": P " << p.x << "," << p.y;
      }
    }
  }
}

// Small rings in a small box, where the zones of a band touch, overlap and
// lie one unit apart, at every whole point of the box and around it:
// rings of random points (crossing themselves everywhere) and of random
// steps of a unit or two (many runs, many vertices at each height).
TEST(RingSetTest, SmallBusyRingsAgreeAtEveryPoint) {
  std::mt19937_64 rng(37);
  for (int r = 0; r < 300; ++r) {
    const int n = std::uniform_int_distribution<int>(RingSet::kIndexedFrom, 80)(rng);
    std::uniform_int_distribution<int32_t> coordinate(0, 40), step(-2, 2);
    Ring ring;
    RingPoint at{20, 20};
    for (int k = 0; k < n; ++k) {
      if (r % 2) {
        at = {coordinate(rng), coordinate(rng)};
      } else {
        at = {std::clamp(at.x + step(rng), 0, 40), std::clamp(at.y + step(rng), 0, 40)};
      }
      ring.push_back(at);
    }
    RingSet set;
    ASSERT_TRUE(set.Add(ring.data(), static_cast<uint32_t>(ring.size())));
    const Shape box = ringtest::ShapeOf(ring);
    for (int32_t y = box.ymin - 2; y <= box.ymax + 2; ++y) {
      for (int32_t x = box.xmin - 2; x <= box.xmax + 2; ++x) {
        ASSERT_EQ(set.Contains(x, y), set.ContainsByWalk(x, y))
            << "ring " << r << " of " << n << " points, P " << x << "," << y;
      }
    }
  }
}

// The real borders: every ring of the US counties, the nc counties and the
// countries, with points of the same mix.
TEST(RingSetTest, RealRingsAgreeWithThePlainWalk) {
  std::vector<Shape> sets[] = {ringtest::LoadShapes("us/us_counties.shp"), ringtest::Nc(),
                               ringtest::NaturalEarth()};
  std::mt19937_64 rng(29);
  int rings = 0;
  for (const auto& shapes : sets) {
    ASSERT_FALSE(shapes.empty());
    for (const Shape& shape : shapes) {
      for (const Ring& ring : shape.rings) {
        RingSet set;
        ASSERT_TRUE(set.Add(ring.data(), static_cast<uint32_t>(ring.size())));
        const Shape box = ringtest::ShapeOf(ring);
        const int queries = ring.size() < RingSet::kIndexedFrom ? 20 : 1000;
        for (int q = 0; q < queries; ++q) {
          const RingPoint p = StressPoint(ring, box, rng);
          ASSERT_EQ(set.Contains(p.x, p.y), set.ContainsByWalk(p.x, p.y))
              << "ring of " << ring.size() << " points, P " << p.x << "," << p.y;
        }
        rings += ring.size() >= RingSet::kIndexedFrom;
      }
    }
  }
  EXPECT_GT(rings, 400);
}

// The rings of a set, as a boundary file stores them: each point its x and
// y as little-endian 32-bit integers, ring after ring.
std::vector<uint8_t> Stored(const std::vector<Ring>& rings, std::vector<uint32_t>* counts) {
  std::vector<uint8_t> bytes;
  for (const Ring& ring : rings) {
    counts->push_back(static_cast<uint32_t>(ring.size()));
    for (const RingPoint& p : ring)
      for (int32_t v : {p.x, p.y})
        for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(uint32_t(v) >> (8 * b)));
  }
  return bytes;
}

RingPoint QueryPoint(const Ring& ring, const Shape& shape, std::mt19937_64& rng);

// A set of many rings answers through its grid as the plain walk of every
// ring does, and so do the same rings without their indexes and as they
// are stored: the stress rings, an empty one, and thousands of small rings
// over a wide box, some inside others, some across others and the box's
// edges; then every real region of many rings (the world's countries at
// about 1 km, islands and lakes).
TEST(RingSetTest, ManyRingsAgreeThroughTheirGridAndAsStored) {
  std::mt19937_64 rng(41);
  std::vector<Ring> rings;
  for (const StressRing& c : StressRings()) rings.push_back(c.ring);
  rings.push_back({});
  std::uniform_int_distribution<int32_t> at(-3000000, 3000000);
  for (int k = 0; k < 3000; ++k) {
    const int32_t cx = at(rng), cy = at(rng) / 3;
    const int n = std::uniform_int_distribution<int>(3, 60)(rng);
    rings.push_back(Wiggly(rng, n, std::uniform_real_distribution<double>(500, 60000)(rng), 0.3));
    for (RingPoint& p : rings.back()) p = {p.x + cx, p.y + cy};
  }
  auto check = [&](const std::vector<Ring>& set, const std::vector<RingPoint>& points,
                   const std::string& what) {
    RingSet gridded, plain;
    for (const Ring& ring : set) {
      ASSERT_TRUE(gridded.Add(ring.data(), static_cast<uint32_t>(ring.size())));
      ASSERT_TRUE(plain.Add(ring.data(), static_cast<uint32_t>(ring.size()), false));
    }
    const size_t indexed = gridded.Bytes();
    ASSERT_TRUE(gridded.MakeGrid());
    EXPECT_GT(gridded.Bytes(), indexed) << what << ": the grid is counted";
    std::vector<uint32_t> counts;
    const std::vector<uint8_t> stored = Stored(set, &counts);
    int inside = 0;
    for (const RingPoint& p : points) {
      const bool walked = gridded.ContainsByWalk(p.x, p.y);
      ASSERT_EQ(gridded.Contains(p.x, p.y), walked) << what << ": P " << p.x << "," << p.y;
      ASSERT_EQ(plain.Contains(p.x, p.y), walked) << what << ": P " << p.x << "," << p.y;
      ASSERT_EQ(StoredRingsContain(stored.data(), counts.data(),
                                   static_cast<uint32_t>(counts.size()), p.x, p.y),
                walked)
          << what << ": P " << p.x << "," << p.y;
      inside += walked;
    }
    EXPECT_GT(inside, 0) << what;
    EXPECT_LT(inside, static_cast<int>(points.size())) << what;
  };
  std::vector<RingPoint> points;
  for (int q = 0; q < 8000; ++q) {
    const Ring& ring = rings[std::uniform_int_distribution<size_t>(0, rings.size() - 1)(rng)];
    points.push_back(q % 4 == 0 || ring.empty() ? RingPoint{at(rng), at(rng) / 2}
                                                : StressPoint(ring, ringtest::ShapeOf(ring), rng));
  }
  check(rings, points, "made");

  int regions = 0;
  for (const Shape& shape : ringtest::LoadShapes("osm/countries_1km.shp")) {
    if (shape.rings.size() < RingSet::kGridFrom) continue;
    points.clear();
    for (int q = 0; q < 150; ++q) {
      const Ring& home =
          shape.rings[std::uniform_int_distribution<size_t>(0, shape.rings.size() - 1)(rng)];
      points.push_back(q % 3 == 0 ? QueryPoint(home, shape, rng)
                                  : StressPoint(home, ringtest::ShapeOf(home), rng));
    }
    check(shape.rings, points, "region of " + std::to_string(shape.rings.size()) + " rings");
    ++regions;
  }
  EXPECT_GT(regions, 50);
}

// The index is counted in Bytes() (the object store keeps its budget by
// it) and takes about as much as the ring's points, twice at most.
TEST(RingSetTest, IndexMemoryIsCountedAndBounded) {
  std::mt19937_64 rng(31);
  const Ring ring = Wiggly(rng, 20000, 1e6, 0.0005);
  RingSet set;
  ASSERT_TRUE(set.Add(ring.data(), static_cast<uint32_t>(ring.size())));
  const size_t points = ring.size() * sizeof(RingPoint);
  EXPECT_GT(set.Bytes(), points / 2);
  EXPECT_LT(set.Bytes(), 2 * points);
}

// The points of a query mix: anywhere in a ring's box, at the height of one
// of its vertices (horizontal runs and vertex passes), and on the ring.
RingPoint QueryPoint(const Ring& ring, const Shape& shape, std::mt19937_64& rng) {
  std::uniform_int_distribution<size_t> vertex(0, ring.size() - 1);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int32_t> nudge(-2, 2);
  int k = kind(rng);
  if (k < 6) {
    return RingPoint{std::uniform_int_distribution<int32_t>(shape.xmin - 10, shape.xmax + 10)(rng),
                     std::uniform_int_distribution<int32_t>(shape.ymin - 10, shape.ymax + 10)(rng)};
  }
  RingPoint v = ring[vertex(rng)];
  if (k < 8) {
    return RingPoint{std::uniform_int_distribution<int32_t>(shape.xmin - 10, shape.xmax + 10)(rng),
                     v.y};
  }
  if (k < 9) return RingPoint{v.x + nudge(rng), v.y + nudge(rng)};
  RingPoint w = ring[(&v - ring.data() + 1) % ring.size()];
  return RingPoint{static_cast<int32_t>((int64_t{v.x} + w.x) / 2),
                   static_cast<int32_t>((int64_t{v.y} + w.y) / 2)};
}

// Random points against GEOS (border included) and against the literal
// walk, over every ring of a data set. Points within one millionth of a
// border may differ from GEOS: there the walk's rule decides.
void CheckAgainstOracle(const std::vector<Shape>& shapes, int points, uint64_t seed) {
  ASSERT_FALSE(shapes.empty());
  Geos geos;
  struct Prepared {
    Geos::Geom polygon, border;
    Geos::Prepared prepared;
  };
  std::map<const Ring*, Prepared> prepared;
  auto oracle = [&](const Ring& ring) -> Prepared& {
    auto it = prepared.find(&ring);
    if (it != prepared.end()) return it->second;
    Prepared p{geos.Polygon(ring), geos.Line(ring, true),
               Geos::Prepared(nullptr, {geos.context()})};
    p.prepared = geos.Prepare(p.polygon.get());
    return prepared.emplace(&ring, std::move(p)).first->second;
  };

  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<size_t> pickShape(0, shapes.size() - 1);
  int atBorder = 0, inside = 0;
  for (int q = 0; q < points; ++q) {
    const Shape& shape = shapes[pickShape(rng)];
    const Ring& home =
        shape.rings[std::uniform_int_distribution<size_t>(0, shape.rings.size() - 1)(rng)];
    RingPoint p = QueryPoint(home, shape, rng);

    RingSet set;
    int referenceSum = 0;
    bool referenceBorder = false, oracleInside = false, comparable = true;
    for (const Ring& ring : shape.rings) {
      ASSERT_TRUE(set.Add(ring.data(), static_cast<uint32_t>(ring.size())));
      int reference = ringtest::ReferenceCrossings(ring, p.x, p.y);
      ASSERT_EQ(RingCrossings(ring.data(), static_cast<uint32_t>(ring.size()), p.x, p.y), reference)
          << "ring of " << ring.size() << " points, P " << p.x << "," << p.y;
      referenceBorder |= reference < 0;
      referenceSum += std::max(reference, 0);
      Prepared& o = oracle(ring);
      if (!o.prepared) {
        comparable = false;
        continue;
      }
      Geos::Geom point = geos.Point(p.x, p.y);
      bool in = GEOSPreparedIntersects_r(geos.context(), o.prepared.get(), point.get()) == 1;
      oracleInside ^= in;
      bool ours = reference < 0 || (reference & 1);
      if (ours != in) {
        ASSERT_LE(geos.Distance(point.get(), o.border.get()), 1.0)
            << "P " << p.x << "," << p.y << " crossings " << reference << ", GEOS " << in;
      }
      // A border point makes the whole region contain it, where the
      // even-odd union of GEOS may not.
      comparable &= ours == in && reference >= 0;
    }
    bool contains = referenceBorder || (referenceSum & 1);
    ASSERT_EQ(set.Contains(p.x, p.y), contains) << "P " << p.x << "," << p.y;
    if (comparable) {
      ASSERT_EQ(contains, oracleInside) << "P " << p.x << "," << p.y;
    }
    atBorder += referenceBorder;
    inside += contains;
  }
  // The mix reaches both sides and the border.
  EXPECT_GT(inside, points / 10);
  EXPECT_GT(atBorder, points / 50);
}

TEST(RingSetOracleTest, PointsInNcCountiesAgreeWithGeos) {
  CheckAgainstOracle(ringtest::Nc(), kOraclePoints / 2, 11);
}

TEST(RingSetOracleTest, PointsInCountriesAgreeWithGeos) {
  CheckAgainstOracle(ringtest::NaturalEarth(), kOraclePoints / 2, 12);
}

TEST(RingSetOracleTest, DistancesToBordersAgreeWithGeosInFeet) {
  Geos geos;
  std::mt19937_64 rng(13);
  int checked = 0;
  for (const auto* shapes : {&ringtest::Nc(), &ringtest::NaturalEarth()}) {
    for (size_t s = 0; s < shapes->size(); s += 3) {
      const Shape& shape = (*shapes)[s];
      RingSet set;
      for (const Ring& ring : shape.rings) set.Add(ring.data(), static_cast<uint32_t>(ring.size()));
      // The plane of the distance model at the shape's southern edge.
      Geos::Plane plane{double(shape.xmin), double(shape.ymin),
                        std::cos(shape.ymin * kRadiansPerMillionth) * kFeetPerMillionth,
                        kFeetPerMillionth};
      std::vector<Geos::Geom> borders;
      for (const Ring& ring : shape.rings) borders.push_back(geos.Line(ring, true, plane));
      for (int q = 0; q < 20; ++q) {
        RingPoint p = QueryPoint(shape.rings[0], shape, rng);
        Geos::Geom point = geos.Point(plane.X(p.x), plane.Y(p.y));
        double expected = 1e300;
        for (const auto& border : borders) {
          if (border) expected = std::min(expected, geos.Distance(point.get(), border.get()));
        }
        int32_t nx = 0, ny = 0;
        double d = set.Distance(p.x, p.y, 1, kObjectRegion, shape.ymin, &nx, &ny);
        ASSERT_NEAR(d, expected, 1.0) << "P " << p.x << "," << p.y;
        // The nearest point lies on the border, within a millionth of the foot.
        double toNearest = std::hypot(plane.X(nx) - plane.X(p.x), plane.Y(ny) - plane.Y(p.y));
        ASSERT_NEAR(toNearest, d, 1.0);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace

}  // namespace GSB_UNITY_ID
