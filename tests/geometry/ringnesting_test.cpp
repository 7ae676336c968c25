// Which rings of a region are holes of which, for integer points (the map
// writer's) and floating points (a table's, scaled): rings that touch, share
// an edge, run along a notch or cross, rings in any order, coordinates that
// the scaling moves off an edge by a rounding, and large winding rings with
// many holes against a ring walked point by point.
#include "geometry/ringnesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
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


// ----- the sweep beside the search by bounds -----

template <class P>
std::vector<geometry::RingPoints<P>> PointsOf(const std::vector<std::vector<P>>& rings) {
  std::vector<geometry::RingPoints<P>> points;
  for (const auto& ring : rings) points.push_back({ring.data(), ring.size()});
  return points;
}

// What a grouping answers: whether the rings follow the rings that hold
// them, and the groups.
struct Answer {
  bool follows;
  std::vector<uint32_t> order, following;
  bool operator==(const Answer&) const = default;
};

// The grouping with the search by bounds given `limit` pairs (0: the sweep
// at once; SIZE_MAX: the search alone; kAsMade: as the writer and the dump
// have it); swept: whether the sweep decided; unplaced: the rings it left
// to be tested one by one.
constexpr size_t kAsMade = SIZE_MAX - 1;
template <class P>
Answer Grouped(const std::vector<std::vector<P>>& rings, size_t limit, bool* swept = nullptr,
               size_t* tests = nullptr, size_t* unplaced = nullptr) {
  Answer a;
  geometry::RingNest<P> nest(PointsOf(rings));
  if (limit != kAsMade) nest.SetSearchLimit(limit);
  a.follows = nest.FollowsContainers();
  nest.Nest(&a.order, &a.following);
  if (swept) *swept = limit != SIZE_MAX && nest.Swept();
  if (tests) *tests = nest.Tests();
  if (unplaced) *unplaced = nest.Unplaced();
  // Asked again, the same.
  if (rings.size() < 100) {
    Answer again;
    again.follows = nest.FollowsContainers();
    nest.Nest(&again.order, &again.following);
    EXPECT_EQ(again, a);
  }
  return a;
}

// n rings about one centre, each a smaller copy of the one before (an
// island in a lake in an island ...), of `points` points each, closed;
// `equal`: n copies of the largest.
std::vector<std::vector<IntPoint>> Concentric(int n, int points, bool equal) {
  std::vector<std::vector<IntPoint>> rings;
  for (int k = 0; k < n; ++k) {
    const double r = 1000.0 * (equal ? n : n - k);
    std::vector<IntPoint> ring;
    for (int m = 0; m < points; ++m) {
      const double a = 2 * std::numbers::pi * m / points;
      ring.push_back(
          {int32_t(std::lround(r * std::cos(a))), int32_t(std::lround(r * std::sin(a)))});
    }
    ring.push_back(ring.front());
    rings.push_back(ring);
  }
  return rings;
}

// A copy of a closed ring as another writer may give it: from its point
// `from` on, the other way round when `back`, with its point `twice` given
// twice (none when past its points) and its closing point left out when
// `open`.
template <class P>
std::vector<P> Recopied(std::vector<P> ring, size_t from, bool back, size_t twice, bool open) {
  ring.pop_back();
  if (back) std::reverse(ring.begin(), ring.end());
  std::rotate(ring.begin(), ring.begin() + from % ring.size(), ring.end());
  if (twice < ring.size()) ring.insert(ring.begin() + twice, ring[twice]);
  if (!open) ring.push_back(ring.front());
  return ring;
}

// Rings as a file may order them: as given (0), largest first (1) or
// shuffled (2); gives which.
int Reordered(std::vector<std::vector<IntPoint>>& rings, std::mt19937& random) {
  const int order = int(random() % 3);
  if (order == 1) {
    std::stable_sort(rings.begin(), rings.end(), [](const auto& a, const auto& b) {
      return geometry::RingArea<IntPoint>({a.data(), a.size()}) >
             geometry::RingArea<IntPoint>({b.data(), b.size()});
    });
  }
  if (order == 2) std::shuffle(rings.begin(), rings.end(), random);
  return order;
}

// A copy of `some` from a random first point, either way round, perhaps with
// a point given twice or no closing point.
std::vector<IntPoint> RandomCopy(const std::vector<IntPoint>& some, std::mt19937& random) {
  const size_t twice = random() % (2 * some.size());
  return Recopied(some, random(), random() % 2, twice, random() % 2);
}

template <class To>
std::vector<std::vector<To>> Scaled(const std::vector<std::vector<IntPoint>>& rings, double s) {
  std::vector<std::vector<To>> out;
  for (const auto& ring : rings) {
    out.emplace_back();
    for (const IntPoint& p : ring) out.back().push_back({p.x * s, p.y * s});
  }
  return out;
}

// How a ring of a deep nest meets the ring before it: not at all, at a
// vertex of both, with a vertex on an edge, along an edge of both, or
// across it.
enum class Meet { kApart, kVertex, kOnEdge, kAlong, kAcross };

// Octagons about one centre, each inside the one before (a vertex in the
// middle of each side too), ring k reaching the ring before it on side k
// mod 4 as meets[k] says: a vertex of its side moved onto the middle vertex
// of that ring's side, onto that side between two vertices, two onto an
// edge of that side, or the first beyond it (a quarter of the way to the
// ring before that). Each keeps apart from the others.
std::vector<std::vector<IntPoint>> Nested(const std::vector<Meet>& meets) {
  const int n = int(meets.size());
  std::vector<std::vector<IntPoint>> rings;
  auto octagon = [](int32_t r) {
    const int32_t c = r / 10 * 3;
    return std::vector<IntPoint>{{r, 0},       {r, r - c},  {r - c, r},  {0, r},
                                 {-r + c, r},  {-r, r - c}, {-r, 0},     {-r, -r + c},
                                 {-r + c, -r}, {0, -r},     {r - c, -r}, {r, -r + c}};
  };
  for (int k = 0; k < n; ++k) {
    std::vector<IntPoint> ring = octagon(1000 * (n - k));
    if (k > 0) {
      const std::vector<IntPoint> before = octagon(1000 * (n - k + 1));
      const int32_t r = before[0].x;
      switch (meets[k]) {
        case Meet::kApart:
          break;
        case Meet::kVertex:
          ring[0] = before[0];
          break;
        case Meet::kOnEdge:
          ring[0] = {r, r / 4};
          break;
        case Meet::kAlong:
          ring[0] = before[0], ring[1] = before[1];
          break;
        case Meet::kAcross:
          ring[0] = {r + 250, 0};
      }
      for (IntPoint& p : ring)
        for (int turn = 0; turn < k % 4; ++turn) p = {-p.y, p.x};
    }
    ring.push_back(ring.front());
    rings.push_back(ring);
  }
  return rings;
}

// n rectangles each inside the one before, every other one the other way
// round, all sharing stretches of their edges: [0, w] x [0, 1] sharing their
// left side and stretches of their top and bottom (kLeft), sharing a stretch
// of their bottom (kBottom), or squares sharing a corner and stretches of
// both its sides (kCorner).
enum class Share { kLeft, kBottom, kCorner };
std::vector<std::vector<IntPoint>> Sharing(int n, Share share) {
  std::vector<std::vector<IntPoint>> rings;
  for (int k = 0; k < n; ++k) {
    const int32_t w = 100 * (n - k), at = 100 * k, to = 100 * (2 * n - k);
    std::vector<IntPoint> ring;
    if (share == Share::kLeft) ring = {{0, 0}, {w, 0}, {w, 100}, {0, 100}};
    if (share == Share::kBottom) ring = {{at, 0}, {to, 0}, {to, w}, {at, w}};
    if (share == Share::kCorner) ring = {{0, 0}, {w, 0}, {w, w}, {0, w}};
    if (k % 2) std::reverse(ring.begin(), ring.end());
    ring.push_back(ring.front());
    rings.push_back(ring);
  }
  return rings;
}

// Nesting n deep, touching or not, or n copies of one ring, costs about n
// ring pairs, not n x n: each doubling of the rings doubles the pairs looked
// at, the pairs the sweep looks at where rings meet counted. Where four
// rings of the n cross the ring before them, those four are tested against
// all the others. Beside a deep nest, a grid of as many squares that share
// their edges costs little more; so do n rings all sharing one stretch of
// edge, or a corner, with the ring around them.
TEST(RingNestingTest, DeepOrRepeatedRingsCostAboutTheirNumber) {
  enum Kind { kCopies, kGrid, kTurned, kReversed, kLeft, kBottom, kCorner };
  struct Case {
    const char* name;
    int kind;  // a Meet, or a Kind + 10
  } cases[] = {
      {"concentric rings", int(Meet::kApart)},
      {"copies of one ring", kCopies + 10},
      {"copies of one ring from other first points, some with a point twice or not closed",
       kTurned + 10},
      {"copies of one ring, every other one the other way round", kReversed + 10},
      {"each ring touching the one before at a vertex of both", int(Meet::kVertex)},
      {"each ring touching the one before on an edge", int(Meet::kOnEdge)},
      {"each ring along an edge of the one before", int(Meet::kAlong)},
      {"four rings across the one before", int(Meet::kAcross)},
      {"rings touching at a vertex beside a grid of squares", kGrid + 10},
      {"rectangles sharing their left side and stretches of their top and bottom", kLeft + 10},
      {"rectangles sharing a stretch of their bottom", kBottom + 10},
      {"squares sharing a corner and stretches of its sides", kCorner + 10},
  };
  for (const Case& c : cases) {
    for (const bool floating : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (floating ? ", floating points" : ", integer points"));
      std::vector<size_t> tests;
      for (const int n : {250, 500, 1000}) {
        std::vector<std::vector<IntPoint>> rings;
        if (c.kind == kCopies + 10 || c.kind == kTurned + 10 || c.kind == kReversed + 10) {
          rings = Concentric(n, 16, true);
          for (int k = 1; c.kind != kCopies + 10 && k < n; ++k) {
            const bool turned = c.kind == kTurned + 10;
            rings[k] = Recopied(rings[k], size_t(k * 7), !turned && k % 2,
                                turned && k % 3 == 1 ? size_t(k % 16) : 99, turned && k % 5 == 2);
          }
        } else if (c.kind >= kLeft + 10) {
          rings = Sharing(n, Share(c.kind - kLeft - 10));
        } else if (c.kind == kGrid + 10) {
          rings = Nested(std::vector<Meet>(n, Meet::kVertex));
          const int side = int(std::ceil(std::sqrt(n))), x0 = 1000 * n + 1000;
          for (int k = 0; k < side * side; ++k) {
            const int32_t x = x0 + 100 * (k % side), y = 100 * (k / side);
            rings.push_back({{x, y}, {x + 100, y}, {x + 100, y + 100}, {x, y + 100}, {x, y}});
          }
        } else {
          std::vector<Meet> meets(n, Meet(c.kind));
          if (meets[0] == Meet::kAcross) {
            meets.assign(n, Meet::kVertex);
            for (int q = 1; q < 8; q += 2) meets[q * n / 8] = Meet::kAcross;
          }
          rings = Nested(meets);
        }
        size_t count = 0;
        bool swept = false;
        const Answer a = floating
                             ? Grouped(Scaled<FloatPoint>(rings, 1e-7), kAsMade, &swept, &count)
                             : Grouped(rings, kAsMade, &swept, &count);
        EXPECT_TRUE(swept);
        tests.push_back(count);
        if (c.kind == int(Meet::kAcross)) {
          if (n == 250) {
            EXPECT_EQ(a, floating ? Grouped(Scaled<FloatPoint>(rings, 1e-7), SIZE_MAX)
                                  : Grouped(rings, SIZE_MAX));
          }
          continue;
        }
        // Pairs: an outer ring and the ring inside it (or its copy); the
        // squares on their own.
        EXPECT_EQ(a.follows, c.kind < 10 || c.kind == kGrid + 10 || c.kind >= kLeft + 10);
        ASSERT_EQ(a.order.size(), rings.size());
        for (size_t k = 0; k < rings.size(); ++k) {
          EXPECT_EQ(a.order[k], uint32_t(k));
          EXPECT_EQ(a.following[k], k % 2 || k >= size_t(n) ? 0u : 1u) << k;
        }
      }
      for (size_t k = 1; k < tests.size(); ++k)
        EXPECT_LT(tests[k], 2.5 * tests[k - 1]) << tests[k - 1] << " then " << tests[k];
    }
  }
}

// Where the sweep stops paying, the search decides, and the pairs looked at
// in all stay within what the search alone looks at and the budgets of the
// search before it gives way, of the sweeps and of the rings tested one by
// one: triangles from one point whose insides overlap there (each crosses
// every other at a vertex of both, and the sweep gives them up two at a
// time), copies of a square each with a vertex of its own on its bottom
// side (every vertex of each on the others, the midpoints of its edges too,
// so that each is tested one by one), and rectangles from one corner, each
// wider and lower than the one before (each crosses every other along the
// sides they share).
TEST(RingNestingTest, WhereTheSweepStopsPayingTheSearchDecidesWithinItsBudgets) {
  const int n = 400;
  std::vector<std::vector<IntPoint>> star, copies, wider;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n, b = a + 1.75;
    star.push_back(
        {{0, 0},
         {int32_t(std::lround(1e6 * std::cos(a))), int32_t(std::lround(1e6 * std::sin(a)))},
         {int32_t(std::lround(1e6 * std::cos(b))), int32_t(std::lround(1e6 * std::sin(b)))},
         {0, 0}});
    copies.push_back({{0, 0}, {10 + 10 * k, 0}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}});
    wider.push_back(
        {{0, 0}, {1000 + 10 * k, 0}, {1000 + 10 * k, 9000 - 10 * k}, {0, 9000 - 10 * k}, {0, 0}});
  }
  const struct {
    const char* name;
    const std::vector<std::vector<IntPoint>>& rings;
  } cases[] = {{"triangles crossing at one point", star},
               {"copies of a square, each with a vertex of its own", copies},
               {"rectangles from one corner, each wider and lower", wider}};
  for (const auto& c : cases) {
    for (const bool floating : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (floating ? ", floating points" : ", integer points"));
      size_t made = 0, alone = 0, points = 0;
      bool swept = true;
      Answer a, searched;
      if (floating) {
        const auto rings = Scaled<FloatPoint>(c.rings, 1e-7);
        a = Grouped(rings, kAsMade, &swept, &made);
        searched = Grouped(rings, SIZE_MAX, nullptr, &alone);
      } else {
        a = Grouped(c.rings, kAsMade, &swept, &made);
        searched = Grouped(c.rings, SIZE_MAX, nullptr, &alone);
      }
      EXPECT_EQ(a, searched);
      EXPECT_FALSE(swept);
      for (const auto& ring : c.rings) points += ring.size();
      const size_t budget = 64 * n + 4096;
      EXPECT_LE(made, alone + 3 * budget + 2 * points) << alone << " alone";
      EXPECT_GT(alone, 3 * budget) << "the search alone must cost more than its budget";
    }
  }
}

// Rectangle x1 y1 x2 y2 as a ring (or not; a corner cut off some), and
// rings in it: rectangles flush with some of its sides, or that split it
// and share their edges.
void Split(std::mt19937& random, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int depth,
           std::vector<std::vector<IntPoint>>* rings) {
  if (x2 - x1 < 2 || y2 - y1 < 2 || depth > 5) return;
  auto pick = [&](int32_t a, int32_t b) { return a + int32_t(random() % uint32_t(b - a + 1)); };
  if (random() % 4) {
    std::vector<IntPoint> ring = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    if (random() % 2) ring = {{x1, y1}, {x2, y1}, {x2, y2 - 1}, {x2 - 1, y2}, {x1, y2}};
    if (random() % 2) std::reverse(ring.begin(), ring.end());
    std::rotate(ring.begin(), ring.begin() + random() % ring.size(), ring.end());
    ring.push_back(ring.front());
    rings->push_back(ring);
  }
  --x2;  // clear of a cut corner
  if (random() % 3 == 1) {
    const int32_t a = random() % 2 ? x1 : pick(x1, x2 - 1), b = random() % 2 ? x2 : pick(a + 1, x2);
    const int32_t c = random() % 2 ? y1 : pick(y1, y2 - 1), d = random() % 2 ? y2 : pick(c + 1, y2);
    Split(random, a, c, b, d, depth + 1, rings);
  } else if (random() % 2) {
    const bool across = random() % 2;
    const int32_t lo = across ? x1 : y1, hi = across ? x2 : y2;
    if (hi - lo < 2) return;
    const int32_t cut = pick(lo + 1, hi - 1);
    for (const auto& [a, b] : {std::pair{lo, cut}, std::pair{cut, hi}}) {
      if (across) {
        Split(random, a, y1, b, y2, depth + 1, rings);
      } else {
        Split(random, x1, a, x2, b, depth + 1, rings);
      }
    }
  }
}

// Cells of a g x g grid, row by row.
using Cells = std::vector<uint8_t>;
bool Has(int g, const Cells& cells, int x, int y) {
  return x >= 0 && y >= 0 && x < g && y < g && cells[size_t(y * g + x)];
}

// A region of cells grown from one among those allowed, its holes filled;
// false when that takes a cell not allowed, or leaves two cells meeting
// only at a corner.
bool Grown(std::mt19937& random, int g, const Cells& allowed, Cells* out) {
  std::vector<int> free;
  for (int c = 0; c < g * g; ++c)
    if (allowed[size_t(c)]) free.push_back(c);
  if (free.empty()) return false;
  Cells cells(size_t(g * g), 0);
  cells[size_t(free[random() % free.size()])] = 1;
  for (int want = int(random() % free.size()), tries = 6 * want; want > 0 && tries > 0; --tries) {
    const int c = free[random() % free.size()], x = c % g, y = c / g;
    if (cells[size_t(c)]) continue;
    if (Has(g, cells, x - 1, y) || Has(g, cells, x + 1, y) || Has(g, cells, x, y - 1) ||
        Has(g, cells, x, y + 1))
      cells[size_t(c)] = 1, --want;
  }
  // Holes: the cells not reached from beyond the grid.
  const int h = g + 2;
  std::vector<uint8_t> outside(size_t(h * h), 0);
  std::vector<int> todo = {0};
  outside[0] = 1;
  while (!todo.empty()) {
    const int c = todo.back(), x = c % h, y = c / h;
    todo.pop_back();
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int u = x + dx, v = y + dy;
      if (u < 0 || v < 0 || u >= h || v >= h || outside[size_t(v * h + u)] ||
          Has(g, cells, u - 1, v - 1))
        continue;
      outside[size_t(v * h + u)] = 1;
      todo.push_back(v * h + u);
    }
  }
  for (int c = 0; c < g * g; ++c) {
    if (outside[size_t((c / g + 1) * h + c % g + 1)]) continue;
    if (!allowed[size_t(c)]) return false;
    cells[size_t(c)] = 1;
  }
  for (int y = -1; y < g; ++y)
    for (int x = -1; x < g; ++x) {
      const bool a = Has(g, cells, x, y), b = Has(g, cells, x + 1, y);
      const bool c = Has(g, cells, x, y + 1), d = Has(g, cells, x + 1, y + 1);
      if (a == d && b == c && a != b) return false;
    }
  *out = cells;
  return true;
}

// The border of a region of cells, its inside on the left, some of the
// points along its sides left out.
std::vector<IntPoint> Border(std::mt19937& random, int g, const Cells& cells) {
  std::map<std::pair<int, int>, std::pair<int, int>> next;
  for (int y = 0; y < g; ++y)
    for (int x = 0; x < g; ++x) {
      if (!Has(g, cells, x, y)) continue;
      if (!Has(g, cells, x, y - 1)) next[{x, y}] = {x + 1, y};
      if (!Has(g, cells, x + 1, y)) next[{x + 1, y}] = {x + 1, y + 1};
      if (!Has(g, cells, x, y + 1)) next[{x + 1, y + 1}] = {x, y + 1};
      if (!Has(g, cells, x - 1, y)) next[{x, y + 1}] = {x, y};
    }
  std::vector<IntPoint> walked;
  const auto start = next.begin()->first;
  auto at = start;
  do {
    walked.push_back({at.first, at.second});
    at = next[at];
  } while (at != start);
  std::vector<IntPoint> ring;
  for (size_t k = 0; k < walked.size(); ++k) {
    const IntPoint a = walked[(k + walked.size() - 1) % walked.size()], b = walked[k];
    const IntPoint c = walked[(k + 1) % walked.size()];
    if ((b.x - a.x) * (c.y - b.y) == (b.y - a.y) * (c.x - b.x) && random() % 3) continue;
    ring.push_back(b);
  }
  return ring;
}

// Regions grown inside one another and side by side, down to five deep:
// nested rings whose borders share stretches that bend, and rings side by
// side that share their borders.
void Regions(std::mt19937& random, int g, const Cells& region, int depth,
             std::vector<std::vector<IntPoint>>* rings) {
  if (depth > 4) return;
  Cells taken(region.size(), 0);
  for (int k = int(random() % 4); k > 0; --k) {
    Cells allowed(region.size()), cells;
    for (size_t c = 0; c < region.size(); ++c) allowed[c] = region[c] && !taken[c];
    if (!Grown(random, g, allowed, &cells)) continue;
    for (size_t c = 0; c < region.size(); ++c) taken[c] |= cells[c];
    rings->push_back(Border(random, g, cells));
    Regions(random, g, cells, depth + 1, rings);
  }
}

// Random regions, most of them nested cleanly (rings in the quarters of
// the ring that holds them, down to five deep), in the order made, largest
// first or shuffled, with rings added that touch, cross, share a point or
// an edge, repeat a ring (as given, or reversed), repeat points or have
// fewer than three, or repeat a ring from another first point, the other
// way round, or both: the sweep answers as the search alone does, and it
// decides most of the clean regions.
TEST(RingNestingTest, TheSweepAnswersAsTheSearchByBounds) {
  std::mt19937 random(11);
  auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(random);
  };
  int swept = 0, regions = 0;
  for (int round = 0; round < 500; ++round) {
    struct Circle {
      double x, y, r;
      int depth, quarters;  // taken, a bit each
    };
    std::vector<Circle> circles;
    const int tops = 1 + int(random() % 3);
    for (int t = 0; t < tops; ++t) circles.push_back({t * 3e7, 0, 1e7, 0, 0});
    const int wanted = 2 + int(random() % 30);
    for (int k = 0; int(circles.size()) < wanted && k < 200; ++k) {
      Circle& c = circles[random() % circles.size()];
      const int quarter = int(random() % 4);
      if (c.depth >= 5 || c.quarters & (1 << quarter)) continue;
      c.quarters |= 1 << quarter;
      const double d = c.r * 0.5 / std::numbers::sqrt2;
      const Circle child{c.x + (quarter & 1 ? d : -d), c.y + (quarter & 2 ? d : -d),
                         c.r * uniform(0.05, 0.3), c.depth + 1, 0};
      circles.push_back(child);
    }
    std::vector<std::vector<IntPoint>> rings;
    for (const Circle& c : circles) {
      const int m = 6 + int(random() % 7);
      const double turn = uniform(0, 1);
      std::vector<IntPoint> ring;
      for (int k = 0; k < m; ++k) {
        const double a = 2 * std::numbers::pi * (k + turn) / m;
        ring.push_back({int32_t(std::lround(c.x + c.r * std::cos(a))),
                        int32_t(std::lround(c.y + c.r * std::sin(a)))});
      }
      ring.push_back(ring.front());
      rings.push_back(ring);
    }
    const int kind = std::max(0, int(random() % 16) - 6);  // 0: clean
    const auto some = rings[random() % rings.size()];
    if (kind == 1) rings.push_back(some);                           // a ring given twice
    if (kind == 2) rings.emplace_back(some.rbegin(), some.rend());  // reversed
    if (kind == 3) {  // a triangle from a vertex of a ring
      const IntPoint v = some[0];
      rings.push_back({v, {v.x + 300000, v.y + 100000}, {v.x + 100000, v.y + 300000}, v});
    }
    if (kind == 4) {  // a square across a ring's edge
      const IntPoint v = some[0];
      rings.push_back({{v.x - 9, v.y - 9},
                       {v.x + 9, v.y - 9},
                       {v.x + 9, v.y + 9},
                       {v.x - 9, v.y + 9},
                       {v.x - 9, v.y - 9}});
    }
    if (kind == 5) {  // a ring along part of another's edge
      const IntPoint a = some[0], b = some[1];
      const IntPoint m{int32_t((int64_t{a.x} + b.x) / 2), int32_t((int64_t{a.y} + b.y) / 2)};
      rings.push_back({a, m, {(a.x + m.x) / 2 + 7, (a.y + m.y) / 2 + 7}, a});
    }
    if (kind == 6) {  // points repeated
      auto copy = some;
      copy.insert(copy.begin() + 2, copy[1]);
      copy.insert(copy.begin(), copy[0]);
      rings.push_back(copy);
    }
    if (kind == 7) rings.push_back({some[0], some[2], some[0]});  // too few points
    if (kind == 8) rings.push_back(some), rings.push_back(some);  // three times
    if (kind == 9) {  // copies from other first points, the other way round, or both
      for (int copies = 1 + int(random() % 3); copies > 0; --copies)
        rings.push_back(RandomCopy(some, random));
    }
    const int order = Reordered(rings, random);
    SCOPED_TRACE("round " + std::to_string(round));
    bool decided = false;
    const Answer searched = Grouped(rings, SIZE_MAX);
    EXPECT_EQ(Grouped(rings, 0, &decided), searched) << "integer points";
    // The search stopped after some pairs and taken up again.
    EXPECT_EQ(Grouped(rings, 7), searched) << "integer points, the search resumed";
    swept += decided && kind == 0 && order != 2;
    regions += kind == 0 && order != 2;
    const auto floating = Scaled<FloatPoint>(rings, 1e-7);
    EXPECT_EQ(Grouped(floating, 0), Grouped(floating, SIZE_MAX)) << "floating points";
  }
  EXPECT_GT(swept, regions * 9 / 10) << swept << " of " << regions;

  // Regions whose rings touch: deep nests, each ring meeting the one before
  // as drawn for it (some across it); rectangles split into others that
  // share their edges and nested in others flush with their sides (a corner
  // cut off some); triangles side by side and nested, from one point they
  // all share; regions of cells grown inside one another and side by side
  // (some sheared or turned), sharing stretches of border that bend; 9 to
  // 38 rings along one line, inside one another or across one another; some
  // rings given again, turned or reversed. In the order made, largest first
  // or shuffled.
  for (int round = 0; round < 500; ++round) {
    std::vector<std::vector<IntPoint>> rings;
    const int kind = round % 5;
    if (kind == 0) {
      std::vector<Meet> meets(2 + random() % 40);
      for (Meet& m : meets) m = Meet(random() % 5);
      rings = Nested(meets);
    } else if (kind == 1) {
      Split(random, 0, 0, 64, 64, 0, &rings);
    } else if (kind == 3) {
      const int g = 3 + int(random() % 7);
      Regions(random, g, Cells(size_t(g * g), 1), 0, &rings);
      int a = 1, b = 0, c = 0, d = 1;
      if (random() % 2) {
        do {
          a = int(random() % 7) - 3, b = int(random() % 7) - 3;
          c = int(random() % 7) - 3, d = int(random() % 7) - 3;
        } while (a * d == b * c);
      }
      for (auto& ring : rings) {
        for (IntPoint& p : ring) p = {10 * (a * p.x + b * p.y), 10 * (c * p.x + d * p.y)};
        ring.push_back(ring.front());
      }
    } else if (kind == 4) {
      // Rectangles, triangles, rectangles with a vertex in the middle of
      // their bottom or a notch in their top, all on y = 0 (some below it,
      // some turned onto x = 0): inside one another, or of any width and
      // height.
      const int n = 9 + int(random() % 30), nested = int(random() % 2);
      for (int k = 0; k < n; ++k) {
        const int32_t x1 = nested ? 2 * k + int32_t(random() % 2) : int32_t(random() % 20);
        const int32_t x2 = 200 - (nested ? 2 * k + int32_t(random() % 2) : int32_t(random() % 20));
        const int32_t y = nested ? 2 * (n - k) + int32_t(random() % 2) : 1 + int32_t(random() % 40);
        const int32_t m = (x1 + x2) / 2;
        std::vector<std::vector<IntPoint>> shapes = {
            {{x1, 0}, {x2, 0}, {x2, y}, {x1, y}},
            {{x1, 0}, {x2, 0}, {m, y}},
            {{x1, 0}, {m, 0}, {x2, 0}, {x2, y}, {x1, y}},
            {{x1, 0}, {x2, 0}, {x2, y}, {m, y / 2 + 1}, {x1, y}}};
        std::vector<IntPoint> ring = shapes[random() % shapes.size()];
        const int way = int(random() % 6);
        for (IntPoint& p : ring) {
          if (way == 0) p.y = -p.y;
          if (way == 1) std::swap(p.x, p.y);
          p = {10 * p.x, 10 * p.y};
        }
        if (random() % 2) std::reverse(ring.begin(), ring.end());
        ring.push_back(ring.front());
        rings.push_back(ring);
      }
    } else {
      // A triangle split into triangles side by side, halves of each inside
      // it, all from its leftmost point.
      rings.push_back({{0, 0}, {64, -200}, {64, 200}, {0, 0}});
      std::vector<int32_t> ys;
      for (int32_t y = -96; y <= 96; y += 8)
        if (random() % 4 == 0) ys.push_back(y);
      for (size_t i = 0; i + 1 < ys.size(); ++i)
        for (int half = 0, halves = int(random() % 4); half <= halves; ++half)
          rings.push_back(
              {{0, 0}, {32 >> half, ys[i] >> half}, {32 >> half, ys[i + 1] >> half}, {0, 0}});
      for (auto& ring : rings) {
        ring.pop_back();
        if (random() % 2) std::reverse(ring.begin(), ring.end());
        std::rotate(ring.begin(), ring.begin() + random() % ring.size(), ring.end());
        ring.push_back(ring.front());
      }
    }
    if (rings.size() < 2) continue;
    // Some rings given again, from another first point or the other way.
    for (int copies = random() % 4 ? 0 : 1 + int(random() % 4); copies > 0; --copies) {
      rings.push_back(RandomCopy(rings[random() % rings.size()], random));
    }
    Reordered(rings, random);
    SCOPED_TRACE("touching, round " + std::to_string(round));
    const Answer searched = Grouped(rings, SIZE_MAX);
    EXPECT_EQ(Grouped(rings, 0), searched) << "integer points";
    EXPECT_EQ(Grouped(rings, 7), searched) << "integer points, the search resumed";
    const auto floating = Scaled<FloatPoint>(rings, 1e-7);
    EXPECT_EQ(Grouped(floating, 0), Grouped(floating, SIZE_MAX)) << "floating points";
    // Thirds, which the sweep's grid rounds off the lines they lie on.
    const auto thirds = Scaled<FloatPoint>(rings, 1.0 / 3);
    EXPECT_EQ(Grouped(thirds, 0), Grouped(thirds, SIZE_MAX)) << "floating points, thirds";
  }
}

// The cases above and rings that cross, through the sweep: it places the
// rings that only touch, and leaves those that cross to be tested one by
// one, also where they cross only at vertices they share or along edges
// they share (each meeting alone looks like a touch); with floating points
// the rings whose vertices all lie on one other ring too. A point that the
// scaling moves off an edge by a rounding is placed as lying on it; one
// that lies nearer to a ring than the sweep's grid can tell, but not on it
// by the tolerance, is tested one by one.
TEST(RingNestingTest, TheSweepPlacesTouchingRingsAndTestsCrossingOnesAsTheSearch) {
  const XY square = {{1, 1}, {9, 1}, {9, 9}, {1, 9}};
  struct Case {
    std::vector<XY> rings;
    size_t unplaced, unplacedFloating;
  } cases[] = {
      {{{{5, 5}, {1, 5}, {1, 1}, {5, 1}}, {{5, 5}, {5, 6}, {6, 6}, {6, 5}}}, 0, 0},
      {{square, {{1, 1}, {4, 2}, {2, 4}}}, 0, 0},
      {{square, {{3, 1}, {6, 1}, {5, 4}}}, 0, 0},
      {{square, {{1, 1}, {4, 2}, {2, 4}}, {{2, 2}, {3, 2}, {3, 3}}}, 0, 0},
      {{{{1, 1}, {7, 1}, {7, 7}, {5, 7}, {5, 3}, {3, 3}, {3, 7}, {1, 7}}, {{3, 7}, {5, 7}, {4, 3}}},
       0,
       0},
      // Every vertex and every midpoint of a ring on other rings: the square
      // given again with a vertex in the middle of a side (the first of the
      // two is tested one by one, the other then placed), and a triangle of
      // three of the square's vertices whose long side's midpoint lies on a
      // third ring (with floating points, tested one by one).
      {{square, {{1, 1}, {5, 1}, {9, 1}, {9, 9}, {1, 9}}}, 1, 1},
      {{square, {{1, 1}, {9, 1}, {9, 9}}, {{5, 5}, {6, 4}, {7, 7}}}, 0, 1},
      {{{{1, 1}, {9, 1}, {9, 9}, {5, 2}, {1, 9}}, {{4, 4}, {6, 4}, {6, 6}, {4, 6}}}, 0, 0},
      {{square, square, {{4, 4}, {6, 4}, {6, 6}, {4, 6}}, square}, 0, 0},
      // A ring across another's edge, a third inside both.
      {{{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
        {{8, 2}, {20, 2}, {20, 8}, {8, 8}},
        {{8.5, 4}, {9.5, 4}, {9.5, 5}, {8.5, 5}}},
       2,
       2},
      // Across at two vertices both have, a third inside both.
      {{square, {{1, 1}, {5, 3}, {9, 9}, {11, 7}, {11, -1}, {1, -1}}, {{6, 2}, {8, 2}, {8, 4}}},
       2,
       2},
      // Across along two stretches both run (the one below along the sides
      // of the other, that one's bottom inside it), a third inside both.
      {{square, {{1, -3}, {9, -3}, {9, 5}, {1, 5}}, {{3, 2}, {7, 2}, {7, 4}, {3, 4}}}, 2, 2},
      // Rings that meet themselves, in a ring and about one: through one
      // point twice (two squares joined at a corner, a ring in one), an
      // edge that turns back along the one before it, a vertex on an edge.
      {{{{0, 0}, {9, 0}, {9, 9}, {0, 9}},
        {{1, 1}, {4, 1}, {4, 4}, {8, 4}, {8, 8}, {4, 8}, {4, 4}, {1, 4}},
        {{2, 2}, {3, 2}, {3, 3}, {2, 3}}},
       1,
       1},
      {{square, {{2, 2}, {6, 2}, {6, 4}, {8, 4}, {6, 4}, {6, 6}, {2, 6}}, {{3, 3}, {4, 3}, {4, 4}}},
       1,
       1},
      {{square, {{2, 2}, {6, 2}, {6, 6}, {4, 2}, {2, 6}}, {{3, 4}, {4, 4}, {3.5, 5}}}, 1, 1},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    // The rings in every order.
    std::vector<size_t> order(cases[c].rings.size());
    std::iota(order.begin(), order.end(), 0);
    do {
      std::vector<XY> rings;
      for (size_t r : order) rings.push_back(cases[c].rings[r]);
      SCOPED_TRACE("case " + std::to_string(c) + ", order " + ::testing::PrintToString(order));
      const auto ints = Made<IntPoint>(rings, 1000);
      const auto floats = Made<FloatPoint>(rings, 0.001);
      size_t unplaced = 0;
      EXPECT_EQ(Grouped(ints, 0, nullptr, nullptr, &unplaced), Grouped(ints, SIZE_MAX));
      EXPECT_EQ(unplaced, cases[c].unplaced) << "integer points";
      EXPECT_EQ(Grouped(floats, 0, nullptr, nullptr, &unplaced), Grouped(floats, SIZE_MAX));
      EXPECT_EQ(unplaced, cases[c].unplacedFloating) << "floating points";
    } while (std::next_permutation(order.begin(), order.end()));
  }
  auto scaled = [](std::vector<std::pair<int32_t, int32_t>> ring) {
    std::vector<FloatPoint> out;
    for (const auto& [x, y] : ring) out.push_back({x * 1e-6, y * 1e-6});
    out.push_back(out.front());
    return out;
  };
  const std::vector<std::vector<FloatPoint>> moved = {
      scaled({{1100000, 1100000}, {9700000, 1100000}, {1100000, 9700000}}),
      scaled({{4970000, 5830000}, {3000000, 4000000}, {4000000, 3000000}}),
      scaled({{3100000, 3500000}, {3300000, 3500000}, {3200000, 3700000}})};
  bool decided = false;
  size_t unplaced = 0;
  EXPECT_EQ(Grouped(moved, 0, &decided, nullptr, &unplaced), Grouped(moved, SIZE_MAX));
  EXPECT_TRUE(decided);
  EXPECT_EQ(unplaced, 0u);
  // A ring on a hole's left side by the tolerance, its bounds a little to
  // the left of the hole's, and across the line between two cells of the
  // grid the search files the hole in (two cells a side: four candidates):
  // an island in the hole, by the search and the sweep.
  const std::vector<std::vector<FloatPoint>> island = {
      {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}},
      {{50, 50}, {60, 50}, {60, 60}, {50, 60}, {50, 50}},
      {{50 - 1e-11, 55}, {55, 52}, {55, 58}, {50 - 1e-11, 55}},
      {{10, 10}, {12, 10}, {12, 12}, {10, 10}},
      {{80, 80}, {82, 80}, {82, 82}, {80, 80}}};
  const Answer islandSearched = Grouped(island, SIZE_MAX);
  EXPECT_EQ(islandSearched.order, (std::vector<uint32_t>{0, 1, 3, 4, 2}));
  EXPECT_EQ(islandSearched.following, (std::vector<uint32_t>{3, 0, 0, 0, 0}));
  EXPECT_EQ(Grouped(island, 0), islandSearched);
  // Floating points 10 steps of the sweep's grid (2^-36 at a magnitude of
  // 10) from another ring: beyond the rule's tolerance, but too near for the
  // sweep, below an edge, beside one, or at a corner.
  const double d = 10 * std::ldexp(1.0, -36);
  const std::vector<FloatPoint> box = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  const std::vector<FloatPoint> rings[3][2] = {
      {box, {{5, 10 - d}, {4, 8}, {6, 8}, {5, 10 - d}}},
      {box, {{10 - d, 5}, {8, 4}, {8, 6}, {10 - d, 5}}},
      {box, {{10 + d, 10 + d}, {12, 10 + d}, {12, 12}, {10 + d, 12}, {10 + d, 10 + d}}},
  };
  for (const auto& pair : rings) {
    const std::vector<std::vector<FloatPoint>> near(pair, pair + 2);
    EXPECT_EQ(Grouped(near, 0, nullptr, nullptr, &unplaced), Grouped(near, SIZE_MAX));
    EXPECT_EQ(unplaced, 2u);
  }
  // A point that lies on an edge by the tolerance walked one way, and just
  // outside it walked the other way (the rounding differs by a hair): the
  // ring with it lies inside the triangle and not inside its reversed copy,
  // and, the copy first, is a hole of the triangle beside the copy.
  const std::vector<FloatPoint> triangle = {{0, 0}, {10, 3}, {0, 10}, {0, 0}};
  const FloatPoint hair{5.8891265372954731, 1.7667379611791463};
  const std::vector<std::vector<FloatPoint>> hairs = {
      triangle, Recopied(triangle, 1, true, 9, false), {hair, {5, 4}, {4, 5}, hair}};
  using OnPlane = geometry::ringnesting::Plane<double>;
  const double t = std::ldexp(10.0, -40);
  EXPECT_TRUE(OnPlane::OnSegment(hair.x, hair.y, 0, 0, 10, 3, t));
  EXPECT_FALSE(OnPlane::OnSegment(hair.x, hair.y, 10, 3, 0, 0, t));
  const Answer hairSearched = Grouped(hairs, SIZE_MAX);
  EXPECT_EQ(hairSearched.following, (std::vector<uint32_t>{2, 0, 0}));
  for (const auto& order : {std::vector<size_t>{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {0, 2, 1}}) {
    std::vector<std::vector<FloatPoint>> given;
    for (size_t r : order) given.push_back(hairs[r]);
    EXPECT_EQ(Grouped(given, 0), Grouped(given, SIZE_MAX)) << ::testing::PrintToString(order);
  }
  // An L and the L with a notch in its corner: every vertex and every
  // midpoint of the L lies on the other (it holds the other, but the rule
  // finds each inside the other). In thirds, the grid puts the midpoint of
  // the L's inner side half a step beside the notch's corner, on no edge:
  // it counts as met all the same, and the L is tested one by one.
  const auto thirds = [](std::vector<std::pair<int, int>> ring) {
    std::vector<FloatPoint> out;
    for (const auto& [x, y] : ring) out.push_back({x / 3.0 + 0.3, y / 3.0 - 7});
    out.push_back(out.front());
    return out;
  };
  const std::vector<std::vector<FloatPoint>> notched = {
      thirds({{10, 30}, {10, 10}, {0, 10}, {0, 0}, {30, 0}, {30, 30}}), thirds({{10, 10},
                                                                                {20, 10},
                                                                                {20, 20},
                                                                                {10, 20},
                                                                                {10, 30},
                                                                                {30, 30},
                                                                                {30, 0},
                                                                                {10, 0},
                                                                                {0, 0},
                                                                                {0, 10}})};
  EXPECT_EQ(Grouped(notched, 0, nullptr, nullptr, &unplaced), Grouped(notched, SIZE_MAX));
  EXPECT_EQ(unplaced, 1u);
  // Twice as far apart as the sweep asks, it places them.
  const double far = 200 * std::ldexp(1.0, -36);
  const std::vector<std::vector<FloatPoint>> apart = {
      box, std::vector<FloatPoint>{{5, 10 - far}, {4, 8}, {6, 8}, {5, 10 - far}}};
  EXPECT_EQ(Grouped(apart, 0, nullptr, nullptr, &unplaced), Grouped(apart, SIZE_MAX));
  EXPECT_EQ(unplaced, 0u);
  // A point that is not a number lies outside every ring, however often the
  // ring with it is asked about (it widens no bounds).
  const double nan = std::nan("");
  const std::vector<std::vector<FloatPoint>> notNumber = {
      box,
      {{2, 2}, {8, 2}, {nan, 5}, {8, 8}, {2, 8}, {2, 2}},
      {{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}}};
  const Answer notNumberSearched = Grouped(notNumber, SIZE_MAX);
  EXPECT_EQ(notNumberSearched.order, (std::vector<uint32_t>{0, 2, 1}));
  EXPECT_EQ(notNumberSearched.following, (std::vector<uint32_t>{1, 0, 0}));
  // It has no place on the sweep's grid either: the search decides.
  decided = true;
  EXPECT_EQ(Grouped(notNumber, 0, &decided), notNumberSearched);
  EXPECT_FALSE(decided);
}

}  // namespace

}  // namespace GSB_UNITY_ID
