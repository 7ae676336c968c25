/*
 * Tests the geometry types and pipDistance. CPipPoint holds degrees, bounded names and a spatial
 * form in millionths of a degree. CSegment intersects and finds nearest points, and CMbr is a box
 * that grows and measures distances. Distances come in feet, with one degree of latitude worth
 * kFeet and longitude scaled by the cosine of a latitude; the tests fix which latitude each method
 * takes. The last test compares the integer pipDistance against a haversine great-circle distance
 * over random pairs, band by band.
 */
#include "boundary/geometry.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "zonelib.h"

namespace GSB_UNITY_ID {

namespace {

// Feet per degree of latitude, as the case (0,0) to (0,1000000) of pipDistance returns.
constexpr double kFeet = 364320.0;

TEST(CPipPointTest, NamesAreBoundedCopiesAndEmptyTextKeepsThem) {
  CPipPoint p(1.0, 2.0);
  EXPECT_STREQ(p.getName(), "");
  std::string longName(200, 'n');
  // Names keep at most 127 characters, and empty or null text leaves the current name in place.
  p.setName(longName.c_str());
  EXPECT_EQ(std::string(p.getName()), std::string(127, 'n'));
  p.setName("");
  p.setName(nullptr);
  EXPECT_EQ(std::strlen(p.getName()), 127u);
  p.setName2("second");

  // The copy owns its names, so renaming p afterwards leaves copy's 127-character name.
  CPipPoint copy(p);
  p.setName("changed");
  EXPECT_EQ(std::strlen(copy.getName()), 127u);
  EXPECT_STREQ(copy.getName2(), "second");

  CPipPoint assigned;
  assigned.setName("old");
  assigned = CPipPoint(3.0, 4.0);  // no names: the target's become none
  EXPECT_STREQ(assigned.getName(), "");
  assigned = p;
  EXPECT_STREQ(assigned.getName(), "changed");
  // Self-assignment keeps the name intact.
  assigned = assigned;
  EXPECT_STREQ(assigned.getName(), "changed");

  assigned.reset();  // coordinates only
  EXPECT_EQ(assigned.getX(), 0.0);
  EXPECT_STREQ(assigned.getName(), "changed");
}

TEST(CPipPointTest, EqualityTakesNamesIntoAccount) {
  CPipPoint a(1.0, 1.0), b(1.0, 1.0);
  EXPECT_TRUE(a == b);
  a.setName("A");
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  b.setName("A");
  EXPECT_TRUE(a == b);
  CPipPoint n(NAN, 0.0);
  // A NaN coordinate makes a point unequal even to itself.
  EXPECT_FALSE(n == n);
}

TEST(CPipPointTest, SpatialFormRoundsHalvesDown) {
  struct Case {
    double degrees;
    int millionths;
  } cases[] = {{0.0000025, 2},          {-0.0000025, -3}, {0.0000026, 3},   {-73.0, -73000000},
               {179.999999, 179999999}, {1e10, INT_MAX},  {-1e10, INT_MIN}, {NAN, 0}};
  for (const Case& c : cases) {
    CPipPoint p(c.degrees, 0.0);
    EXPECT_EQ(p.getSpatialX(), c.millionths) << c.degrees;
  }
  CPipPoint p;
  p.setSpatial(-73000000, 40000000);
  EXPECT_DOUBLE_EQ(p.getX(), -73.0);
  EXPECT_DOUBLE_EQ(p.getY(), 40.0);
  EXPECT_EQ(CPipPoint(-73000000, 40000000), p);
}

TEST(CPipPointTest, DistancesUseTheStatedLatitude) {
  // At latitude 60 the cosine is 0.5, so one degree east is 364320 / 2 = 182160.
  EXPECT_NEAR(CPipPoint(0.0, 60.0).distance(CPipPoint(1.0, 60.0)), 182160.0, 1e-6);
  // This point's latitude: from (0, 0) one degree east at 60 is a full degree.
  EXPECT_NEAR(CPipPoint(0.0, 0.0).distance(1.0, 60.0), std::hypot(kFeet, 60 * kFeet), 1e-6);
  // Each leg is one degree at the full kFeet, 728640 in all, so the latitude used here is the
  // argument's 0 rather than this point's 1.
  EXPECT_NEAR(CPipPoint(0.0, 1.0).manhattanDistance(CPipPoint(1.0, 0.0)), 728640.0, 1e-6);
  // The longitude leg takes the argument's latitude 60: 60 kFeet plus half a kFeet.
  EXPECT_NEAR(CPipPoint(0.0, 0.0).manhattanDistance(1.0, 60.0), 60 * kFeet + kFeet / 2, 1e-6);
  // minDistance measures from the argument: its latitude.
  CPipPoint at60(1.0, 60.0), at0(0.0, 60.0);
  EXPECT_NEAR(at0.minDistance(at60), at60.distance(at0), 1e-9);
  // For two points the nearest and farthest distances are the same.
  EXPECT_EQ(at0.minDistance(at60), at0.maxDistance(at60));
  IGeometry* other = &at60;
  // Through the IGeometry pointer the call still measures from the argument's side.
  EXPECT_EQ(at0.minDistance(other), at60.minDistance(at0));
}

TEST(CSegmentTest, IntersectionCases) {
  struct Case {
    const char* name;
    CSegment a, b;
    int meets;
  } cases[] = {
      {"crossing", {0, 0, 10, 10}, {10, 0, 0, 10}, 1},
      {"parallel with overlapping extents", {0, 0, 2, 2}, {1, 0, 3, 2}, 1},
      {"horizontal pair never", {0, 5, 10, 5}, {2, 5, 8, 5}, 0},
      {"apart", {0, 0, 1, 1}, {5, 5, 6, 7}, 0},
      {"lines cross outside the segments", {0, 0, 4, 4}, {3, 0, 4, 2}, 0},
      {"degenerate", {1, 1, 1, 1}, {0, 0, 2, 2}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a.intersect(c.b), c.meets) << c.name;

  CPipPoint at;
  CSegment a(0, 0, 10, 10), b(10, 0, 0, 10);
  EXPECT_EQ(a.intersect(b, at), 1);
  EXPECT_DOUBLE_EQ(at.getX(), 5.0);
  EXPECT_DOUBLE_EQ(at.getY(), 5.0);
  // For the parallel case, at receives this segment's end (2,2).
  EXPECT_EQ(CSegment(0, 0, 2, 2).intersect(CSegment(1, 0, 3, 2), at), 1);
  EXPECT_EQ(at, CPipPoint(2.0, 2.0));  // this segment's end when parallel
  EXPECT_EQ(CSegment(0, 0, 1, 1).intersect(CSegment(5, 5, 6, 7), at), 0);
  // When the segments do not meet, at is left at (0,0).
  EXPECT_EQ(at, CPipPoint(0.0, 0.0));

  // lineIntersection uses the infinite lines, so y=0 and x=5 meet at (5,0), past the first
  // segment's end.
  EXPECT_EQ(CSegment(0, 0, 1, 0).lineIntersection(CSegment(5, -1, 5, 1), at), 1);
  EXPECT_EQ(at, CPipPoint(5.0, 0.0));
  at.set(7, 7);
  // Parallel lines give 0 and leave at as it was, (7,7).
  EXPECT_EQ(CSegment(0, 0, 1, 0).lineIntersection(CSegment(0, 1, 1, 1), at), 0);
  EXPECT_EQ(at, CPipPoint(7.0, 7.0));
}

TEST(CSegmentTest, ZeroLengthSegments) {
  CPipPoint start(1.0, 1.0), end(1.0, 1.0);
  start.setName("s");
  // Zero length is judged by coordinates, although operator== also compares names.
  CSegment s(start, end);  // ends differ only by name
  CPipPoint p(3.0, 3.0);
  // getR is 0 for a zero-length segment, and the nearest point is its start.
  EXPECT_EQ(s.getR(p), 0.0);
  CPipPoint nearest = s.getNearestPoint(p);
  EXPECT_EQ(nearest.getX(), 1.0);
  EXPECT_EQ(nearest.getY(), 1.0);
  EXPECT_NEAR(s.minDistance(p), p.distance(start), 1e-9);
  EXPECT_EQ(CSegment(start, start).getNearestPoint(p).getX(), 1.0);
}

TEST(CSegmentTest, NearestPointsAndDistancesToPoints) {
  CSegment s(0.0, 0.0, 1.0, 0.0);
  struct Case {
    double x, y;
    double nearestX;
  } cases[] = {{0.5, 0.001, 0.5}, {-1.0, 0.2, 0.0}, {2.0, -0.3, 1.0}, {0.0, 1.0, 0.0}};
  for (const Case& c : cases) {
    CPipPoint p(c.x, c.y);
    CPipPoint n = s.getNearestPoint(p);
    EXPECT_NEAR(n.getX(), c.nearestX, 1e-9) << c.x;
    EXPECT_EQ(n.getY(), 0.0);
    EXPECT_NEAR(s.minDistance(p), p.distance(n), 1e-6) << c.x;
  }
  CPipPoint p(0.2, 0.0);
  // From (0.2,0) the far end is (1,0), 0.8 degrees along the equator.
  EXPECT_NEAR(s.maxDistance(p), 0.8 * kFeet, 1e-6);
  EXPECT_NEAR(s.maxDistance(CPipPoint(0.8, 0.0)), 0.8 * kFeet, 1e-6);
}

TEST(CSegmentTest, DistancesBetweenSegments) {
  CSegment a(0, 0, 10, 10), b(10, 0, 0, 10);
  EXPECT_EQ(a.minDistance(b), 0.0);
  // Parallel horizontals a thousandth of a degree apart: the foot of a
  // projection wins over every pair of ends.
  CSegment low(0.0, 0.0, 4.0, 0.0), high(1.0, 0.001, 2.0, 0.001);
  // The nearest point of low is the foot under high's start: 0.001 × kFeet = 364.32.
  EXPECT_NEAR(low.minDistance(high), 364.32, 1e-3);
  // The farthest pair is low's end (4,0) and high's start (1,0.001).
  EXPECT_NEAR(low.maxDistance(high), CPipPoint(4.0, 0.0).distance(CPipPoint(1.0, 0.001)), 1e-6);
  CPipPoint n = low.getNearestPoint(high);
  EXPECT_NEAR(n.getX(), 1.0, 1e-6);
  EXPECT_EQ(n.getY(), 0.0);
  // Ends nearest: the end of this segment, names kept.
  CPipPoint e(5.0, 0.0);
  e.setName("end");
  CSegment named(CPipPoint(4.0, 0.0), e);
  // When ends are nearest, the point returned is this segment's end with its name.
  EXPECT_STREQ(named.getNearestPoint(CSegment(7.0, 0.5, 8.0, 3.0)).getName(), "end");
  EXPECT_STREQ(a.getNearestPoint(b).getName(), "");
}

TEST(CMbrTest, OverlapIsHalfOpen) {
  CMbr a(0.0, 0.0, 1.0, 1.0), b(1.0, 0.0, 2.0, 1.0), c(0.5, 0.5, 3.0, 3.0);
  // Boxes that only touch at x = 1 do not overlap, yet their minDistance is 0.
  EXPECT_FALSE(a.overlap(b));
  EXPECT_EQ(a.minDistance(b), 0.0);
  EXPECT_TRUE(a.overlap(c));
  CMbr empty;
  EXPECT_FALSE(empty.overlap(a));
  empty.includePoint(CPipPoint(2.0, 3.0));
  empty.includeSegment(CSegment(1.0, 5.0, 4.0, 4.0));
  // The point (2,3) and the segment's x-range 1..4 and y-range 4..5 give the box (1,3)-(4,5).
  EXPECT_EQ(empty, CMbr(1.0, 3.0, 4.0, 5.0));
  empty.reset();
  // reset puts the lower-left corner at DBL_MAX, so the next point included sets it.
  EXPECT_EQ(empty.getLowerLeft().getX(), DBL_MAX);
}

TEST(CMbrTest, ConstructionAndGrowth) {
  CMbr radius(CPipPoint(10.0, 60.0), 364320);
  // A radius of kFeet is one degree up and down, so the height is 2. At latitude 60 it spans two
  // degrees each way, so the width is 4.
  EXPECT_NEAR(radius.getHeight(), 2.0, 1e-12);
  EXPECT_NEAR(radius.getWidth(), 4.0, 1e-9);
  CMbr box(CPipPoint(1.0, 1.0), 2.0, 4.0);
  // Width 2 and height 4 centred on (1,1) give the box (0,-1)-(2,3).
  EXPECT_EQ(box, CMbr(0.0, -1.0, 2.0, 3.0));
  box.grow(2.0);
  // grow(2.0) turns width 2 into 6 and height 4 into 12 around the same centre.
  EXPECT_EQ(box, CMbr(-2.0, -5.0, 4.0, 7.0));
  EXPECT_EQ(box.getCenter(), CPipPoint(1.0, 1.0));
  EXPECT_EQ(box.getTop(), CSegment(-2.0, 7.0, 4.0, 7.0));
}

TEST(CMbrTest, DistancesBetweenBoxes) {
  CMbr low(0.0, 0.0, 1.0, 1.0), high(0.0, 3.0, 1.0, 4.0), right(5.0, 0.0, 6.0, 1.0);
  // A vertical gap of two degrees gives 2 kFeet in either order.
  EXPECT_NEAR(high.minDistance(low), 2 * kFeet, 1e-6);
  EXPECT_NEAR(low.minDistance(high), 2 * kFeet, 1e-6);
  // The farthest pair is the opposite corners (0,4) and (1,0).
  EXPECT_NEAR(high.maxDistance(low), CPipPoint(0.0, 4.0).distance(CPipPoint(1.0, 0.0)), 1e-6);
  // The nearer pair of ends at the cosine of its own latitude.
  EXPECT_NEAR(low.minDistance(right), CPipPoint(1.0, 1.0).distance(CPipPoint(5.0, 1.0)), 1e-6);
  EXPECT_EQ(low.maxDistance(CMbr(0.5, 0.5, 2.0, 2.0)), 0.0);
}

TEST(PipDistanceTest, DistancesAndBearings) {
  struct Case {
    int x1, y1, x2, y2, kind;
    int distance, direction;
  } cases[] = {
      {0, 0, 0, 1000000, 1, 364320, 0},
      {0, 0, -1000000, 0, 1, 364320, 270},
      {0, 0, 1000000, 0, 1, 364320, 90},
      {0, 0, 0, -1000000, 1, 364320, 180},
      {5, 5, 5, 5, 1, 0, 0},
      {0, 0, 3, 4, 0, 5, 37},
      {0, 0, -1, 100000, 0, 100000, 360},  // just west of north
      // The differences need 33 bits.
      {INT_MIN, 0, INT_MAX, 0, 1, 1564742484, 90},
      {INT_MIN, 0, INT_MAX, 0, 0, -1, 0},
      {0, INT_MIN, 0, INT_MAX, 0, -1, 0},
  };
  for (const Case& c : cases) {
    int direction = -99;
    EXPECT_EQ(pipDistance(c.x1, c.y1, c.x2, c.y2, c.kind, &direction), c.distance)
        << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    EXPECT_EQ(direction, c.direction) << c.x2 << "," << c.y2;
  }
  // A null direction pointer is allowed.
  EXPECT_EQ(pipDistance(0, 0, 3, 4, 0, nullptr), 5);
  // At 60 degrees a millionth of longitude is half as long; the short
  // radian constant puts the cosine just below one half.
  EXPECT_EQ(pipDistance(0, 60000000, 1000000, 60000000, 1, nullptr), 182159);
}

// The flat-earth distance against the great-circle distance on the mean
// earth sphere, for pairs between 25 and 50 degrees of latitude and up to 60
// degrees of longitude apart, within the bounds docs/gsbtool.md states: about
// -0.14 % under 69 miles (-0.55 % to +0.3 %), within 5.5 % up to 1,000 miles,
// -12 % to +15 % beyond.
TEST(PipDistanceTest, ErrorAgainstGreatCircleAsTheReadmeSays) {
  // The mean earth radius in metres, divided by 0.3048 metres per foot.
  const double radiusFeet = 6371008.8 / 0.3048;
  auto greatCircle = [&](double x1, double y1, double x2, double y2) {
    // Converts millionths of a degree to radians.
    const double r = 3.141592653589793 / 180e6;
    const double a = std::pow(std::sin((y2 - y1) * r / 2), 2) +
                     std::cos(y1 * r) * std::cos(y2 * r) * std::pow(std::sin((x2 - x1) * r / 2), 2);
    return 2 * radiusFeet * std::asin(std::sqrt(a));
  };
  struct Band {
    double fromMiles, toMiles, low, high;  // per cent
    double sum = 0;
    int count = 0;
  } bands[] = {{1, 69, -0.55, 0.3}, {69, 1000, -5.5, 5.5}, {1000, 1e9, -12, 15}};
  // A fixed xorshift seed makes every run draw the same pairs.
  uint64_t state = 88172645463325252ull;
  auto uniform = [&](double lo, double hi) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    // The top 53 bits divided by 2^53 give a fraction in [0,1).
    return lo + (hi - lo) * double(state >> 11) / double(1ull << 53);
  };
  for (int i = 0; i < 60000; ++i) {
    const int32_t x1 = int32_t(uniform(-180e6, 180e6)), y1 = int32_t(uniform(25e6, 50e6));
    // Near, middling and far pairs in turn.
    const double reach = i % 3 == 0 ? 1e6 : i % 3 == 1 ? 8e6 : 60e6;
    // Clamping keeps the second point within the longitude range and the sampled latitude band.
    const int32_t x2 = int32_t(std::clamp(x1 + uniform(-reach, reach), -180e6, 180e6));
    const int32_t y2 = int32_t(std::clamp(y1 + uniform(-reach, reach), 25e6, 50e6));
    const double g = greatCircle(x1, y1, x2, y2);
    const double miles = g / 5280;
    for (Band& b : bands) {
      // Bands are half open, so each pair is checked against one band at most.
      if (miles < b.fromMiles || miles >= b.toMiles) continue;
      const double error = (pipDistance(x1, y1, x2, y2, 1, nullptr) - g) / g * 100;
      EXPECT_GE(error, b.low) << x1 << "," << y1 << " -> " << x2 << "," << y2;
      EXPECT_LE(error, b.high) << x1 << "," << y1 << " -> " << x2 << "," << y2;
      b.sum += error;
      ++b.count;
    }
  }
  ASSERT_GT(bands[0].count, 1000);
  // The mean error of near pairs must lie within 0.03 of -0.14 per cent.
  EXPECT_NEAR(bands[0].sum / bands[0].count, -0.14, 0.03);
}

}  // namespace

}  // namespace GSB_UNITY_ID
