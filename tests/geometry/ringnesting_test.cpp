// Which rings of a region are holes of which, for integer points (the map
// writer's) and floating points (a table's, scaled): rings that touch, share
// an edge, run along a notch or cross, rings in any order, coordinates that
// the scaling moves off an edge by a rounding, and large winding rings with
// many holes against a ring walked point by point.
#include "geometry/ringnesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace GSB_UNITY_ID {

namespace {

struct IntPoint {
  int32_t x, y;
};
struct FloatPoint {
  double x, y;
};

using XY = std::vector<std::pair<double, double>>;
using Groups = std::vector<std::vector<uint32_t>>;

// The rings in units of `scale` as points of P, closed.
template <class P>
std::vector<std::vector<P>> Made(const std::vector<XY>& rings, double scale) {
  std::vector<std::vector<P>> out;
  for (const XY& ring : rings) {
    std::vector<P> points;
    for (const auto& [x, y] : ring)
      points.push_back({decltype(P::x)(x * scale), decltype(P::y)(y * scale)});
    points.push_back(points.front());
    out.push_back(points);
  }
  return out;
}

template <class P>
Groups Polygons(const std::vector<std::vector<P>>& rings) {
  std::vector<geometry::RingPoints<P>> points;
  for (const auto& ring : rings) points.push_back({ring.data(), ring.size()});
  return geometry::RingPolygons(points);
}

TEST(RingNestingTest, RingsAreHolesOnlyOfTheRingsThatHoldThem) {
  const XY square = {{1, 1}, {9, 1}, {9, 9}, {1, 9}};
  const XY inner = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
  const XY island = {{4, 4}, {6, 4}, {6, 6}, {4, 6}};
  const XY beside = {{11, 1}, {12, 1}, {12, 2}, {11, 2}};
  const XY u = {{1, 1}, {7, 1}, {7, 7}, {5, 7}, {5, 3}, {3, 3}, {3, 7}, {1, 7}};
  struct Case {
    const char* name;
    std::vector<XY> rings;
    Groups polygons;  // each outer ring, then its holes
  } cases[] = {
      {"outer rings touching at their first vertex",
       {{{5, 5}, {1, 5}, {1, 1}, {5, 1}}, {{5, 5}, {5, 6}, {6, 6}, {6, 5}}},
       {{0}, {1}}},
      {"a hole touching its outer ring at its first vertex",
       {square, {{1, 1}, {4, 2}, {2, 4}}},
       {{0, 1}}},
      {"a hole sharing an edge with its outer ring", {square, {{3, 1}, {6, 1}, {5, 4}}}, {{0, 1}}},
      {"an island in a hole", {square, inner, island}, {{0, 1}, {2}}},
      {"a hole before its outer ring", {inner, beside, square}, {{1}, {2, 0}}},
      {"an island before its hole, the hole before its outer ring",
       {island, inner, square},
       {{0}, {2, 1}}},
      {"a ring along a notch, every vertex on the other",
       {u, {{3, 7}, {5, 7}, {4, 3}}},
       {{0}, {1}}},
      {"a ring whose bounds lie inside another's but which crosses it",
       {{{1, 1}, {9, 1}, {9, 9}, {5, 2}, {1, 9}}, {{4, 4}, {6, 4}, {6, 6}, {4, 6}}},
       {{0}, {1}}},
      {"the same ring twice", {square, square}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Polygons(Made<IntPoint>(c.rings, 1000)), c.polygons) << "integer points";
    EXPECT_EQ(Polygons(Made<FloatPoint>(c.rings, 0.001)), c.polygons) << "floating points";
  }
}

// A table scales its integers: (4.97, 5.83) lies on the edge from (1.1, 9.7)
// to (9.7, 1.1) in millionths, and 7e-15 outside it in doubles.
TEST(RingNestingTest, AVertexTheScalingMovesOffAnEdgeStaysOnIt) {
  auto scaled = [](std::vector<std::pair<int32_t, int32_t>> ring) {
    std::vector<FloatPoint> out;
    for (const auto& [x, y] : ring) out.push_back({x * 1e-6, y * 1e-6});
    out.push_back(out.front());
    return out;
  };
  const auto outer = scaled({{1100000, 1100000}, {9700000, 1100000}, {1100000, 9700000}});
  const auto hole = scaled({{4970000, 5830000}, {3000000, 4000000}, {4000000, 3000000}});
  const FloatPoint& a = outer[2];
  const FloatPoint& b = outer[1];
  ASSERT_GT((b.x - a.x) * (hole[0].y - a.y) - (b.y - a.y) * (hole[0].x - a.x), 0)
      << "the vertex lies off the edge in doubles";
  EXPECT_EQ(Polygons(std::vector<std::vector<FloatPoint>>{outer, hole}), (Groups{{0, 1}}));
}

// Even-odd and on the boundary, edge by edge, in exact integers.
enum Place { kOut, kOn, kIn };
Place Walked(const std::vector<IntPoint>& ring, IntPoint p) {
  bool in = false;
  for (size_t k = 0; k + 1 < ring.size(); ++k) {
    const IntPoint a = ring[k], b = ring[k + 1];
    const int64_t cross = int64_t{b.x - a.x} * (p.y - a.y) - int64_t{b.y - a.y} * (p.x - a.x);
    if (cross == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
        std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y))
      return kOn;
    if ((a.y > p.y) != (b.y > p.y) && (a.y < b.y ? cross > 0 : cross < 0)) in = !in;
  }
  return in ? kIn : kOut;
}

// The rule ring by ring: no vertex outside; all on: no edge's midpoint
// outside (in doubled coordinates).
bool WalkedInside(const std::vector<IntPoint>& inner, const std::vector<IntPoint>& outer) {
  bool allOn = true;
  for (const IntPoint& p : inner) {
    const Place place = Walked(outer, p);
    if (place == kOut) return false;
    if (place == kIn) allOn = false;
  }
  if (!allOn) return true;
  std::vector<IntPoint> doubled;
  for (const IntPoint& p : outer) doubled.push_back({2 * p.x, 2 * p.y});
  for (size_t k = 0; k + 1 < inner.size(); ++k)
    if (Walked(doubled, {inner[k].x + inner[k + 1].x, inner[k].y + inner[k + 1].y}) == kOut)
      return false;
  return true;
}

// A winding ring of some thousands of points (many edges in each band, its
// edges filed in a grid) and small rings about it: inside, outside, across
// its edge, touching its vertices.
TEST(RingNestingTest, AWindingRingAgreesWithTheRingWalkedPointByPoint) {
  std::mt19937 random(7);
  std::vector<IntPoint> coast;
  const int n = 4000;
  for (int k = 0; k < n; ++k) {
    const double angle = 2 * std::numbers::pi * k / n;
    const double r = 100000 * (1 + 0.3 * std::sin(37 * angle) + 0.05 * std::sin(301 * angle));
    coast.push_back(
        {int32_t(std::lround(r * std::cos(angle))), int32_t(std::lround(r * std::sin(angle)))});
  }
  coast.push_back(coast.front());
  std::vector<std::vector<IntPoint>> rings = {coast};
  for (int k = 0; k < 1500; ++k) {
    IntPoint c;
    if (k % 3 == 0) {
      c = coast[random() % n];  // about the coast, often touching a vertex
    } else {
      c = {int32_t(random() % 260000) - 130000, int32_t(random() % 260000) - 130000};
    }
    const int32_t s = 200 + int32_t(random() % 4000);
    std::vector<IntPoint> ring = {c, {c.x + s, c.y}, {c.x + s, c.y + s}, {c.x, c.y + s}, c};
    if (k % 6 == 0) ring = {c, {c.x - s, c.y + s / 2}, {c.x - s / 2, c.y - s}, c};
    rings.push_back(ring);
  }
  std::vector<geometry::RingPoints<IntPoint>> points;
  for (const auto& ring : rings) points.push_back({ring.data(), ring.size()});
  geometry::RingNest<IntPoint> nest(points);
  int inside = 0;
  for (size_t j = 1; j < rings.size(); ++j) {
    const bool want = WalkedInside(rings[j], coast);
    inside += want;
    EXPECT_EQ(nest.Inside(j, 0), want) << "ring " << j;
  }
  EXPECT_GT(inside, 300);
  EXPECT_LT(inside, 1200);
}

}  // namespace

}  // namespace GSB_UNITY_ID
