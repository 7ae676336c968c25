// The azimuthal projections: equidistant (5, 28), Lambert equal-area (4, 29),
// stereographic (20), double stereographic (31) and their sampled
// rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/mapfile/coordsys/projection_cases.h"

namespace layerio {
namespace GSB_UNITY_ID {

namespace {

using projtest::CheckAgainstProj;
using projtest::Forward;
using projtest::Inverse;
using projtest::MakeSystem;
using projtest::OracleCase;

// Ellipsoid indices, passed as the second argument of MakeSystem and as each oracle case's
// ellipsoid.
constexpr int kGrs80 = 0, kKrassovsky = 3, kBessel = 10, kSphere = 12, kWgs84 = 28;
// One millimetre in metres, the tolerance every oracle row below carries.
constexpr double kMm = 0.001;

// Rows pair a projection number and parameter list with PROJ words for the same parameters; for 4,
// 5, 28 and 29 the list's last entry is the disc radius in degrees that DiscRadiusAndRim clamps.
std::vector<OracleCase> AzimuthalCases() {
  // A case a row, its values in the order of OracleCase.
  // clang-format off
  std::vector<OracleCase> cases = {
      {"aeqd oblique", 5, kGrs80, {10, 50, 90}, kUnitMetre, "aeqd +lon_0=10 +lat_0=50", -180,
       180, -90, 90, 10, 50, 85, false, kMm, true},
      {"aeqd oblique, 28", 28, kGrs80, {-70, -20, 150}, kUnitMetre,
       "aeqd +lon_0=-70 +lat_0=-20", -180, 180, -90, 90, -70, -20, 145, false, kMm, true},
      {"aeqd north polar", 5, kWgs84, {30, 90, 180}, kUnitMetre, "aeqd +lon_0=30 +lat_0=90",
       -180, 180, -85, 90, 0, 0, 0, false, kMm, true},
      {"aeqd south polar", 5, kWgs84, {-30, -90, 100}, kUnitMetre, "aeqd +lon_0=-30 +lat_0=-90",
       -180, 180, -90, 0, 0, 0, 0, false, kMm, true},
      {"laea oblique", 4, kGrs80, {10, 52, 90}, kUnitMetre, "laea +lon_0=10 +lat_0=52", -180, 180,
       -90, 90, 10, 52, 85, false, kMm},
      {"laea oblique, 29", 29, kGrs80, {-100, -45, 120}, kUnitMetre,
       "laea +lon_0=-100 +lat_0=-45", -180, 180, -90, 90, -100, -45, 115, false, kMm},
      {"laea north polar", 4, kWgs84, {0, 90, 90}, kUnitMetre, "laea +lon_0=0 +lat_0=90", -180,
       180, 5, 90, 0, 0, 0, false, kMm},
      {"laea south polar", 29, kWgs84, {45, -90, 60}, kUnitMetre, "laea +lon_0=45 +lat_0=-90",
       -180, 180, -90, -35, 0, 0, 0, false, kMm},
      {"laea sphere", 4, kSphere, {-100, 45, 120}, kUnitMetre, "laea +lon_0=-100 +lat_0=45", -180,
       180, -90, 90, -100, 45, 115, false, kMm},
      {"stere oblique", 20, kBessel, {5.387638889, 52.156160556, 0.9999079, 155000, 463000},
       kUnitMetre, "stere +lon_0=5.387638889 +lat_0=52.156160556 +k_0=0.9999079 +x_0=155000 "
       "+y_0=463000", -180, 180, -90, 90, 5.4, 52.2, 40, true, kMm},
      {"stere equatorial", 20, kGrs80, {20, 0, 1, 0, 0}, kUnitMetre, "stere +lon_0=20 +lat_0=0",
       -180, 180, -90, 90, 20, 0, 60, true, kMm},
      {"stere north polar", 20, kWgs84, {-45, 90, 0.994, 2000000, 2000000}, kUnitMetre,
       "stere +lon_0=-45 +lat_0=90 +k_0=0.994 +x_0=2000000 +y_0=2000000", -180, 180, 40, 90, 0,
       0, 0, true, kMm},
      {"stere south polar", 20, kWgs84, {0, -90, 0.994, 2000000, 2000000}, kUnitMetre,
       "stere +lon_0=0 +lat_0=-90 +k_0=0.994 +x_0=2000000 +y_0=2000000", -180, 180, -90, -40, 0,
       0, 0, true, kMm},
      {"sterea Netherlands", 31, kBessel, {5.387638889, 52.156160556, 0.9999079, 155000, 463000},
       kUnitMetre, "sterea +lon_0=5.387638889 +lat_0=52.156160556 +k=0.9999079 +x_0=155000 "
       "+y_0=463000", -180, 180, -90, 90, 5.4, 52.2, 20, true, kMm},
      {"sterea Stereo 70", 31, kKrassovsky, {25, 46, 0.99975, 500000, 500000}, kUnitMetre,
       "sterea +lon_0=25 +lat_0=46 +k=0.99975 +x_0=500000 +y_0=500000", -180, 180, -90, 90, 25,
       46, 15, true, kMm},
      {"sterea southern", 31, kGrs80, {150, -35, 0, 0, 0}, kUnitMetre,
       "sterea +lon_0=150 +lat_0=-35", -180, 180, -90, 90, 150, -35, 30, true, kMm},
  };
  // clang-format on
  return cases;
}

TEST(AzimuthalProjection, MatchesProjOnRandomPoints) {
  // The comparison needs PROJ's programs, so without them the test is skipped rather than failed.
  if (!testsupport::HaveProj()) GTEST_SKIP() << "PROJ is not installed";
  for (const OracleCase& c : AzimuthalCases()) CheckAgainstProj(c);
}

// With no false origin, the centre given as the first two parameters must land on (0, 0) for both
// numbers of each family, and (0, 0) must invert to it; the third parameter, 60, is the disc
// radius.
TEST(AzimuthalProjection, CentreMapsToTheOriginAndBack) {
  for (int projection : {4, 5, 28, 29}) {
    SCOPED_TRACE(projection);
    CoordSys cs = MakeSystem(projection, kGrs80, {-20, 35, 60});
    DPoint p = Forward(cs, -20, 35);
    EXPECT_NEAR(p.x, 0, 1e-9);
    EXPECT_NEAR(p.y, 0, 1e-9);
    DPoint g = Inverse(cs, 0, 0);
    EXPECT_NEAR(g.x, -20, 1e-12);
    EXPECT_NEAR(g.y, 35, 1e-9);
  }
}

TEST(AzimuthalProjection, NorthPolarEquidistantAxes) {
  // A north polar equidistant disc on meridian 40: latitude 60 lies 30 degrees from the pole, so
  // its expected distance from the origin is a times 30 degrees in radians, about 0.5236 a.
  CoordSys cs = MakeSystem(5, kGrs80, {40, 90, 180});
  double a = cs.ellipsoid.a;
  // Longitude 130 is 90 degrees east of the central meridian and lands on the +x axis; the central
  // meridian itself runs straight down, to -y.
  DPoint east = Forward(cs, 130, 60), down = Forward(cs, 40, 60);
  EXPECT_NEAR(east.x, a * 30 * kDegToRad, 1e-6);
  EXPECT_NEAR(east.y, 0, 1e-6);
  EXPECT_NEAR(down.x, 0, 1e-6);
  EXPECT_NEAR(down.y, -a * 30 * kDegToRad, 1e-6);
}

// The disc radius is read within 1..180 degrees; a point beyond the disc
// goes to the rim in its own direction.
TEST(AzimuthalProjection, DiscRadiusAndRim) {
  // Each row gives a radius as the third parameter and the radius in degrees the projection is
  // expected to use.
  struct Case {
    int projection;
    double radius;  // as given
    double used;    // degrees, after the clamp
  } cases[] = {{5, 0, 1}, {5, 0.5, 1}, {5, 200, 180}, {5, 90, 90},
               {4, 0, 1}, {4, 0.5, 1}, {4, 200, 180}, {4, 90, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.projection << " radius " << c.radius);
    CoordSys cs = MakeSystem(c.projection, kSphere, {0, 0, c.radius});
    // A disc of 180 degrees clamps nothing and serves as the reference for where each point would
    // fall.
    CoordSys open = MakeSystem(c.projection, kSphere, {0, 0, 180});
    double a = cs.ellipsoid.a, r = c.used * kDegToRad;
    // The rim lies at distance a·r for the equidistant projection and 2a·sin(r/2) for the
    // equal-area one; at r = 90 degrees that is 1.5708a against 1.4142a.
    double rim = c.projection == 5 ? a * r : 2 * a * std::sin(r / 2);
    // The points mix ones beyond a small disc, such as 120 degrees out on the equator, with one
    // near the centre that stays inside every disc.
    for (DPoint g : {DPoint{120, 0}, DPoint{100, 30}, DPoint{-60, -70}, DPoint{0.5, 0.2}}) {
      DPoint p = Forward(cs, g.x, g.y), q = Forward(open, g.x, g.y);
      double reach = std::hypot(q.x, q.y);
      // Points the open disc maps inside the rim must be unchanged; the others must sit on the rim
      // with the same bearing from the origin.
      if (reach <= rim) {
        EXPECT_NEAR(p.x, q.x, 1e-6);
        EXPECT_NEAR(p.y, q.y, 1e-6);
      } else {
        EXPECT_NEAR(std::hypot(p.x, p.y), rim, 1e-6) << g.x << ", " << g.y;
        EXPECT_NEAR(std::atan2(p.y, p.x), std::atan2(q.y, q.x), 1e-12);
      }
    }
  }
  // Inverse latitudes stay within the disc's latitude range.
  CoordSys cs = MakeSystem(5, kSphere, {0, 0, 30});
  // With a 30 degree disc on an equatorial centre, a point far beyond the top of the disc inverts
  // to latitude 30, the disc's northern limit.
  EXPECT_NEAR(Inverse(cs, 0, 1e7).y, 30, 1e-12);
  EXPECT_NEAR(Inverse(cs, 0, -1e7).y, -30, 1e-12);
}

// Exact equality at the centre, the pole and far points means the equal-area scale does not vary
// with the point; the equidistant scale is exactly 1.
TEST(AzimuthalProjection, EqualAreaScaleIsOneConstant) {
  for (int projection : {4, 29}) {
    CoordSys cs = MakeSystem(projection, kGrs80, {10, 52, 90});
    for (DPoint g : {DPoint{10, 52}, DPoint{40, 10}, DPoint{-170, -89}, DPoint{0, 90}})
      EXPECT_EQ(cs.scaleFactor(&cs, &g), 0.9003163161571062);
  }
  CoordSys aeqd = MakeSystem(5, kGrs80, {10, 52, 90});
  DPoint g{40, 10};
  EXPECT_EQ(aeqd.scaleFactor(&aeqd, &g), 1.0);
}

// Points far from the centre's meridian, beyond the pole or across the
// antimeridian come back where they were: the sphere's longitude is found by
// its quadrant and taken relative to the origin before n multiplies it.
TEST(AzimuthalProjection, DoubleStereographicRoundTripsBeyondAQuadrant) {
  // The parameters are central longitude, origin latitude, scale, false easting and false
  // northing.
  struct Case {
    std::vector<double> params;
    DPoint point;
  } cases[] = {
      {{0, 0, 1, 0, 0}, {120, 20}},       {{0, 0, 1, 0, 0}, {-150, -40}},
      {{10, 60, 1, 0, 0}, {185, 80}},     {{10, 60, 1, 0, 0}, {-165, 75}},
      {{170, -40, 1, 0, 0}, {-175, -45}}, {{-175, 50, 0.9999, 1e5, 2e5}, {178, 55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.params[0] << ", " << c.params[1]);
    CoordSys cs = MakeSystem(31, kGrs80, c.params);
    DPoint p = Forward(cs, c.point.x, c.point.y);
    // The same point written one turn away must project to the same place.
    DPoint q = Forward(cs, c.point.x + (c.point.x > 0 ? -360 : 360), c.point.y);
    EXPECT_NEAR(p.x, q.x, 1e-6);
    EXPECT_NEAR(p.y, q.y, 1e-6);
    DPoint back = Inverse(cs, p.x, p.y);
    // std::remainder folds the longitude difference into -180..180, so an inverse that returns the
    // point a whole turn away still passes.
    EXPECT_NEAR(std::remainder(back.x - c.point.x, 360.0), 0, 1e-8);
    EXPECT_NEAR(back.y, c.point.y, 1e-8);
  }
}

// Centres at latitude 30 and at each pole, tried on the poles, the antimeridian and an
// out-of-range point (-400, 100).
TEST(AzimuthalProjection, PolesAndSingularPointsStayFinite) {
  struct Case {
    int projection;
    std::vector<double> params;
  } cases[] = {{4, {0, 30, 180}},      {5, {0, 30, 180}},       {20, {0, 30, 1, 0, 0}},
               {20, {0, 90, 1, 0, 0}}, {20, {0, -90, 1, 0, 0}}, {31, {0, 30, 1, 0, 0}},
               {31, {0, 90, 1, 0, 0}}, {4, {0, -90, 180}},      {5, {0, 90, 180}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.projection << " at " << c.params[1]);
    CoordSys cs = MakeSystem(c.projection, kGrs80, c.params);
    for (DPoint g : {DPoint{0, 90}, DPoint{0, -90}, DPoint{180, -30}, DPoint{-400, 100}}) {
      DPoint p = Forward(cs, g.x, g.y);
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << g.x << ", " << g.y;
      DPoint back = Inverse(cs, p.x, p.y);
      EXPECT_TRUE(std::isfinite(back.x) && std::isfinite(back.y)) << g.x << ", " << g.y;
      EXPECT_TRUE(std::isfinite(cs.scaleFactor(&cs, &g)));
    }
    // Projected coordinates far outside any disc must still invert to finite values.
    for (DPoint p : {DPoint{1e15, -1e15}, DPoint{-1e300, 0}, DPoint{0, 1e300}}) {
      DPoint back = Inverse(cs, p.x, p.y);
      EXPECT_TRUE(std::isfinite(back.x) && std::isfinite(back.y)) << p.x << ", " << p.y;
    }
  }
  // The stereographic scale reads latitude 90 as 89.9999.
  CoordSys stereo = MakeSystem(20, kGrs80, {0, 30, 1, 0, 0});
  // Exact equality shows the pole is read as latitude 89.9999 before the scale is computed.
  DPoint pole{10, 90}, near{10, 89.9999};
  EXPECT_EQ(stereo.scaleFactor(&stereo, &pole), stereo.scaleFactor(&stereo, &near));
}

// A forward routine that records the points it is given.
std::vector<DPoint> seen;
// Holds the system's own forward routine; RecordingForward appends every input point to seen and
// then hands all n points to it. Both are file-level state, so realForward must be set before the
// routine is installed.
ProjPointsFn realForward;
int RecordingForward(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  seen.insert(seen.end(), in, in + n);
  return realForward(in, out, cs, n);
}

TEST(AzimuthalRectangle, ForwardSamplesMeridiansAndSpecialParallels) {
  CoordSys cs = MakeSystem(5, kGrs80, {0, 0, 90});
  // The real routine is saved before it is replaced; otherwise RecordingForward would call a null
  // pointer.
  realForward = cs.forwardPoints;
  cs.forwardPoints = RecordingForward;
  seen.clear();
  DRect in{0, -20, 30, 20}, out;
  cs.forwardRect(&in, &out, &cs);
  // Collects the sampled longitudes in the order they appear, leaving out the side meridians 0 and
  // 30 and repeats that follow each other.
  std::vector<double> meridians;
  for (const DPoint& p : seen)
    if (p.x != 0 && p.x != 30 && (meridians.empty() || meridians.back() != p.x))
      meridians.push_back(p.x);
  // The 30 degree span is sampled every 5 degrees between its sides.
  EXPECT_EQ(meridians, (std::vector<double>{5, 10, 15, 20, 25}));
  // Each sampled meridian gives its two ends and the two antipodal-parallel
  // points -0.1 and 0.1; the sides give those parallels too.
  EXPECT_EQ(seen.size(), 4u + 5 * 4 + 2 * 2);
  // Cleared so that no later call can reach the routine of a system that is no longer in use.
  realForward = nullptr;
}

TEST(AzimuthalRectangle, RoundTripsAndReachesAProjectedPole) {
  struct Case {
    int projection;
    std::vector<double> params;
  } cases[] = {{5, {0, 60, 90}},  {28, {0, 60, 90}},      {4, {0, 60, 90}},
               {29, {0, 60, 90}}, {20, {0, 60, 1, 0, 0}}, {31, {0, 60, 1, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.projection);
    CoordSys cs = MakeSystem(c.projection, kGrs80, c.params);
    DRect geographic{-20, 50, 20, 70}, projected, back;
    cs.forwardRect(&geographic, &projected, &cs);
    // The midpoints of the lower and upper edges are checked with the corners, because an edge may
    // bow outward beyond the corners' bound.
    for (DPoint g : {DPoint{-20, 50}, DPoint{0, 50}, DPoint{20, 70}, DPoint{0, 70}}) {
      DPoint p = Forward(cs, g.x, g.y);
      EXPECT_TRUE(DPointInRect(&p, &projected)) << g.x << ", " << g.y;
    }
    // The inverse of the projected bound must cover the whole original rectangle, to within 1e-9
    // degrees.
    cs.inverseRect(&projected, &back, &cs);
    EXPECT_LE(back.x1, -20 + 1e-9);
    EXPECT_GE(back.x2, 20 - 1e-9);
    EXPECT_LE(back.y1, 50 + 1e-9);
    EXPECT_GE(back.y2, 70 - 1e-9);
    // A 200 km box around the projected north pole must invert to latitude 90 at the top and to
    // the full longitude span of -360 to 360.
    DPoint pole = Forward(cs, 0, 90);
    DRect around{pole.x - 1e5, pole.y - 1e5, pole.x + 1e5, pole.y + 1e5}, lonLat;
    cs.inverseRect(&around, &lonLat, &cs);
    EXPECT_EQ(lonLat.y2, 90);
    EXPECT_EQ(lonLat.x1, -360);
    EXPECT_EQ(lonLat.x2, 360);
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace layerio
