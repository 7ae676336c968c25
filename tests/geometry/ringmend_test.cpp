#include "geometry/ringmend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/geos_oracle.h"
#include "tests/support/shp_rings.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::Geos;
using geometry::GridPoint;
using Ring = std::vector<GridPoint>;

bool operator==(const GridPoint& a, const GridPoint& b) { return a.x == b.x && a.y == b.y; }

std::string Text(const Ring& ring) {
  std::string text;
  for (const GridPoint& p : ring)
    text += "(" + std::to_string(p.x) + " " + std::to_string(p.y) + ")";
  return text;
}

std::string Text(const std::vector<Ring>& rings) {
  std::string text;
  for (const Ring& ring : rings) text += "[" + Text(ring) + "]";
  return text;
}

std::vector<Ring> Mend(const Ring& ring) {
  return geometry::MendRoundedRing(ring.data(), uint32_t(ring.size()));
}

// GEOS's verdict on the ring as a polygon; "" when valid.
std::string Invalidity(const Geos& geos, const Ring& ring) {
  if (ring.size() < 3) return "fewer than 3 points";
  Geos::Geom polygon = geos.Polygon(ring);
  if (!polygon) return "not a polygon: " + geos.lastError();
  if (GEOSisValid_r(geos.context(), polygon.get()) == 1) return "";
  char* why = GEOSisValidReason_r(geos.context(), polygon.get());
  std::string text = why ? why : "invalid";
  GEOSFree_r(geos.context(), why);
  return text;
}

// Rounded rings of the real data sets and small ones of each fault. Every
// ring that comes out is valid in GEOS, and together they have lost no more
// area than rounding can account for; the rings given whole come back as
// they were.
TEST(RingMendTest, RoundedRingsComeOutValid) {
  struct Case {
    const char* what;
    Ring ring;
    std::vector<Ring> expected;  // empty: only validity and area are checked
  } cases[] = {
      {"valid ring stays as it is",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
       {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}},
      {"straight run of points is kept",
       {{0, 0}, {5, 0}, {10, 0}, {10, 10}},
       {{{0, 0}, {5, 0}, {10, 0}, {10, 10}}}},
      {"repeated and closing points",
       {{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {0, 0}},
       {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}},
      {"spike of no width",
       {{0, 0}, {10, 0}, {10, 10}, {10, 20}, {10, 10}, {0, 10}},
       {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}},
      {"spike of no width at the first point",
       {{0, 0}, {-10, 0}, {0, 0}, {10, 0}, {10, 10}, {0, 10}},
       {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}},
      {"edge doubling back past its start",
       {{0, 0}, {10, 0}, {10, 10}, {10, 5}, {10, 15}, {0, 10}},
       {{{0, 0}, {10, 0}, {10, 5}, {10, 15}, {0, 10}}}},
      // The world's Sudan (naturalearth_lowres, record 15) about its points
      // 46 to 49, rounded: point 48 lay 1e-8 degrees west of the edge 46-47
      // and comes out east of it, so the edge 48-49 crosses 46-47.
      {"Sudan's sliver",
       {{33961620, 9583580},
        {33974980, 8684560},
        {33963393, 9464285},
        {33824963, 9484061},
        {33842131, 9981915},
        {34257450, 10630090}},
       {}},
      // The United States' Alaska ring: its points 137 and 0 lie 9e-8
      // degrees apart and round onto one point, which then lies south of
      // the edge from point 1, so the edges 136-137 and 1-2 cross.
      {"Alaska's corner",
       {{-143589446, 70152514},
        {-142072510, 69851938},
        {-140985988, 69711998},
        {-140985988, 69711998},
        {-140986000, 69712000},
        {-140992500, 66000030},
        {-140997780, 60306390},
        {-150000000, 60000000}},
       {}},
      // A neck narrower than half a unit closed by rounding: the ring
      // touches itself at (700, 0) and becomes two rings meeting there.
      {"ring rounded onto its own edge",
       {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 600}, {700, 0}, {1, 599}},
       {{{700, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 600}}, {{700, 0}, {1, 599}, {0, 0}}}},
      {"ring passing twice through one point",
       {{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 10}},
       {{{10, 10}, {20, 10}, {20, 20}, {10, 20}}, {{10, 10}, {0, 10}, {0, 0}, {10, 0}}}},
      // A ring that crossed itself before rounding is no sliver: left alone.
      {"bow tie",
       {{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}},
       {{{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}}}},
  };
  Geos geos;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Ring> mended = Mend(c.ring);
    if (!c.expected.empty()) {
      EXPECT_EQ(Text(mended), Text(c.expected));
    }
    if (std::string(c.what) == "bow tie") continue;
    ASSERT_FALSE(mended.empty());
    for (const Ring& ring : mended) EXPECT_EQ(Invalidity(geos, ring), "") << Text(ring);
    // Pieces of a split meet in one point at most.
    for (size_t a = 0; a < mended.size(); ++a)
      for (size_t b = a + 1; b < mended.size(); ++b) {
        Geos::Geom meet = geos.Own(GEOSIntersection_r(
            geos.context(), geos.Line(mended[a], true).get(), geos.Line(mended[b], true).get()));
        EXPECT_LE(GEOSGeom_getDimensions_r(geos.context(), meet.get()), 0) << Text(mended);
        EXPECT_LE(GEOSGetNumGeometries_r(geos.context(), meet.get()), 1) << Text(mended);
      }
    Ring given = c.ring;
    while (given.size() > 1 && given.back() == given.front()) given.pop_back();
    double perimeter = 0;
    for (size_t i = 0; i < given.size(); ++i) {
      const GridPoint& a = given[i];
      const GridPoint& b = given[(i + 1) % given.size()];
      perimeter += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    }
    const double before = geos.Area(geos.Region(std::vector<Ring>{given}).get());
    const double after = geos.Area(geos.Region(mended).get());
    EXPECT_LE(std::fabs(before - after), perimeter) << before << " " << after;
  }
}

// Rings that hold no area once rounded: nothing is kept of them.
TEST(RingMendTest, RingsWithoutAreaCollapse) {
  const Ring cases[] = {
      {{5, 5}, {5, 5}, {5, 5}},
      {{0, 0}, {10, 0}},
      {{0, 0}, {10, 0}, {20, 0}, {10, 0}},
      {{0, 0}, {10, 0}, {20, 0}},
      {{0, 0}, {10, 10}, {0, 0}, {10, 10}},
  };
  for (const Ring& ring : cases) EXPECT_EQ(Text(Mend(ring)), "") << Text(ring);
}

// A spike of 800,000 points across the ring's first point: dropped whole.
// (Dropped one point at a time from the front, it took seconds.)
TEST(RingMendTest, ASpikeAcrossTheStartIsDroppedWhole) {
  constexpr int32_t kTip = 400000;
  Ring ring;
  for (int32_t y = kTip / 2; y <= kTip; ++y) ring.push_back({0, y});
  for (int32_t y = kTip - 1; y >= 1; --y) ring.push_back({0, y});
  for (const GridPoint p : {GridPoint{0, 0}, {10, 0}, {10, -10}, {-10, -10}, {-10, 0}, {0, 0}})
    ring.push_back(p);
  for (int32_t y = 1; y < kTip / 2; ++y) ring.push_back({0, y});
  EXPECT_EQ(Text(Mend(ring)), "[(0 0)(10 0)(10 -10)(-10 -10)(-10 0)]");
}

// A ring of n diamonds in a row, each touching the next at a corner: along
// their tops and back along their bottoms, so that it passes twice through
// each corner where two meet. It becomes the n diamonds, and the work of
// the mending (points and pairs of edges looked at) grows about as the
// ring does, not as its points times the touches it splits.
TEST(RingMendTest, ManyTouchesCostAboutTheRingsPoints) {
  std::vector<uint64_t> work;
  for (const int32_t n : {150, 300, 600}) {
    SCOPED_TRACE(n);
    constexpr int32_t kSide = 1000;
    Ring ring;
    for (int32_t k = 0; k < n; ++k) {
      ring.push_back({4 * kSide * k, 0});
      ring.push_back({4 * kSide * k + 2 * kSide, 2 * kSide});
    }
    for (int32_t k = n; k > 0; --k) {
      ring.push_back({4 * kSide * k, 0});
      ring.push_back({4 * kSide * k - 2 * kSide, -2 * kSide});
    }
    uint64_t looked = 0;
    const std::vector<Ring> mended =
        geometry::MendRoundedRing(ring.data(), uint32_t(ring.size()), &looked);
    ASSERT_EQ(mended.size(), size_t(n));
    std::vector<bool> seen(static_cast<size_t>(n), false);
    for (const Ring& diamond : mended) {
      ASSERT_EQ(diamond.size(), 4u) << Text(diamond);
      int32_t left = INT32_MAX;
      for (const GridPoint& p : diamond) left = std::min(left, p.x);
      ASSERT_EQ(left % (4 * kSide), 0);
      const size_t k = size_t(left / (4 * kSide));
      ASSERT_LT(k, size_t(n));
      EXPECT_FALSE(seen[k]);
      seen[k] = true;
      std::vector<GridPoint> corners = {{left, 0},
                                        {left + 2 * kSide, 2 * kSide},
                                        {left + 4 * kSide, 0},
                                        {left + 2 * kSide, -2 * kSide}};
      for (const GridPoint& c : corners)
        EXPECT_TRUE(std::any_of(diamond.begin(), diamond.end(), [&](const GridPoint& p) {
          return p == c;
        })) << Text(diamond);
    }
    work.push_back(looked);
  }
  for (size_t k = 1; k < work.size(); ++k)
    EXPECT_LT(work[k], 2.5 * work[k - 1]) << work[k - 1] << " then " << work[k];
}

// Whether the ring, as the mending sees it (without its closing point),
// holds a repeated point, a spike of no width or two edges that are not
// neighbours with a point in common: pair by pair, exactly.
bool FaultByEveryPair(Ring ring) {
  if (ring.size() >= 2 && ring.front() == ring.back()) ring.pop_back();
  const size_t n = ring.size();
  if (n < 3) return true;
  auto turn = [](const GridPoint& a, const GridPoint& b, const GridPoint& c) {
    const __int128 v = __int128(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) -
                       __int128(int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
  };
  auto on = [&](const GridPoint& a, const GridPoint& b, const GridPoint& p) {
    return turn(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
  };
  for (size_t i = 0; i < n; ++i) {
    const GridPoint &a = ring[(i + n - 1) % n], &b = ring[i], &c = ring[(i + 1) % n];
    const int64_t dot =
        (int64_t(b.x) - a.x) * (int64_t(c.x) - b.x) + (int64_t(b.y) - a.y) * (int64_t(c.y) - b.y);
    if (b == c || (turn(a, b, c) == 0 && dot < 0)) return true;
  }
  for (size_t k = 0; k < n; ++k)
    for (size_t m = k + 2; m < n; ++m) {
      if (k == 0 && m == n - 1) continue;
      const GridPoint &a = ring[k], &b = ring[k + 1], &c = ring[m], &d = ring[(m + 1) % n];
      const int o1 = turn(a, b, c), o2 = turn(a, b, d), o3 = turn(c, d, a), o4 = turn(c, d, b);
      if ((o1 * o2 < 0 && o3 * o4 < 0) || on(a, b, c) || on(a, b, d) || on(c, d, a) || on(c, d, b))
        return true;
    }
  return false;
}

// The quick answer of whether a ring needs mending is the one every pair of
// its edges gives, on real borders rounded onto grids coarse enough to break
// many of them (a ring it passes comes back from the mending as it was).
TEST(RingMendTest, NeedsMendingAnswersAsEveryPairDoes) {
  struct Set {
    const char* path;
    double steps;  // grid steps a degree
  } sets[] = {
      {"naturalearth/naturalearth_lowres.shp", 1e6},
      {"naturalearth/naturalearth_lowres.shp", 300},
      {"naturalearth/naturalearth_lowres.shp", 30},
      {"us/us_counties.shp", 2000},
  };
  for (const Set& set : sets) {
    SCOPED_TRACE(std::string(set.path) + " " + std::to_string(set.steps));
    std::vector<std::vector<Ring>> shapes;
    std::string error;
    ASSERT_TRUE(testsupport::ReadShpRingsAs<GridPoint>(
        std::string(GSB_SHARED_DATA_DIR) + "/" + set.path, &shapes, &error,
        [&](double x, double y, GridPoint* p) {
          *p = {int32_t(std::lround(x * set.steps)), int32_t(std::lround(y * set.steps))};
          return true;
        }))
        << error;
    size_t rings = 0, faulty = 0;
    for (const auto& shape : shapes)
      for (const Ring& ring : shape) {
        const bool fault = FaultByEveryPair(ring);
        ASSERT_EQ(geometry::RoundedRingNeedsMending(ring.data(), uint32_t(ring.size())), fault)
            << Text(ring).substr(0, 300);
        if (!fault) {
          Ring open = ring;
          if (open.size() > 1 && open.front() == open.back()) open.pop_back();
          EXPECT_EQ(Text(Mend(ring)), Text(std::vector<Ring>{open}));
        }
        ++rings;
        faulty += fault;
      }
    EXPECT_GT(rings, 200u);
    if (set.steps < 1e6) {
      EXPECT_GT(faulty, 20u);
    }
  }
  // Small rings, pair by pair in the quick answer too.
  const Ring small[] = {
      {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
      {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {10, 0}},
      {{0, 0}, {10, 0}, {5, 0}, {5, 5}},
      {{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}},
      {{0, 0}, {4, 0}, {4, 4}, {2, 0}},
  };
  for (const Ring& ring : small)
    EXPECT_EQ(geometry::RoundedRingNeedsMending(ring.data(), uint32_t(ring.size())),
              FaultByEveryPair(ring))
        << Text(ring);
}

}  // namespace

}  // namespace GSB_UNITY_ID
