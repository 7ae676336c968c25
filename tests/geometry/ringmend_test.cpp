#include "geometry/ringmend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/geos_oracle.h"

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

}  // namespace

}  // namespace GSB_UNITY_ID
