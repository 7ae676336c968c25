// Hotine oblique Mercator (7), the New Zealand Map Grid (18) with its complex
// arithmetic, and the rectangle routines of 7, 18 and 25, with PROJ as the
// oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "mapfile/coordsys/oblique_grids.h"
#include "tests/mapfile/coordsys/pseudo_oblique_support.h"
#include "tests/mapfile/coordsys/projection_cases.h"

namespace GSB_UNITY_ID {

namespace {

using layerio::Complex;
using layerio::CoordSys;
using layerio::DPoint;
using layerio::DRect;
using pseudotest::MakeSystem;
using pseudotest::RandomPoints;
using pseudotest::RecordedPoints;
using layerio::projtest::Forward;
using layerio::projtest::Inverse;

// Wraps the system's scale callback for one geographic point, given as longitude then latitude in
// degrees; the callback takes the system itself as its first argument.
double Scale(const CoordSys& cs, double lon, double lat) {
  DPoint g{lon, lat};
  return cs.scaleFactor(&cs, &g);
}

// ----- Complex arithmetic -----------------------------------------------------

struct DivCase {
  // Each row states that ComplexDiv(a, b) must give `expected` within 1e-15 in each part.
  Complex a, b, expected;
};

// Every operand and result here is a small integer or a half, exact in binary, so EXPECT_EQ can
// demand exact equality. For example, the scaled value is 3·-0.5 = -1.5 and -2·-0.5 = 1, and |3 +
// 4i| = 5.
TEST(Complex, Arithmetic) {
  Complex a = layerio::ComplexMake(3, -2), b = layerio::ComplexMake(-1, 4);
  Complex sum = layerio::ComplexAdd(a, b);
  EXPECT_EQ(sum.re, 2);
  EXPECT_EQ(sum.im, 2);
  Complex product = layerio::ComplexMul(a, b);  // (3 - 2i)(-1 + 4i) = 5 + 14i
  EXPECT_EQ(product.re, 5);
  EXPECT_EQ(product.im, 14);
  Complex scaled = layerio::ComplexScale(a, -0.5);
  EXPECT_EQ(scaled.re, -1.5);
  EXPECT_EQ(scaled.im, 1);
  EXPECT_EQ(layerio::ComplexAbs(layerio::ComplexMake(3, 4)), 5);
  // Both branches of the scaled division, a divisor whose squares would
  // overflow, and the zero divisor.
  const DivCase cases[] = {
      {{5, 14}, {3, -2}, {-1, 4}},
      {{5, 14}, {-1, 4}, {3, -2}},
      {{1e300, 1e300}, {1e300, 1e300}, {1, 0}},
      {{1, 1}, {0, 0}, {0, 0}},
      {{0, 0}, {0, 0}, {0, 0}},
  };
  // The first two rows undo the product above, e.g. (5 + 14i) / (3 - 2i) = -1 + 4i. Their divisors
  // differ in which part is larger: 3 beats |-2|, while |4| beats |-1|. In the 1e300 row, re² +
  // im² of the divisor would exceed the double range. Both zero-divisor rows expect 0 + 0i rather
  // than an infinity or NaN.
  for (const DivCase& c : cases) {
    Complex q = layerio::ComplexDiv(c.a, c.b);
    // The failure message prints only the real parts, and those differ between every pair of rows.
    EXPECT_NEAR(q.re, c.expected.re, 1e-15) << c.a.re << " " << c.b.re;
    EXPECT_NEAR(q.im, c.expected.im, 1e-15) << c.a.re << " " << c.b.re;
  }
}

// ----- Hotine oblique Mercator -----------------------------------------------

struct OmercCase {
  // Passed in this order as projection 7's first six parameters, and mapped one-to-one onto PROJ's
  // +lonc, +lat_0, +alpha, +k_0, +x_0 and +y_0. a is the semi-major axis in metres and rf the
  // inverse flattening.
  double lonc, latc, alpha, k0, fe, fn;
  double a, rf;
};

// Covers a northern centre, a southern centre with a negative azimuth, and an azimuth above 270
// degrees near the equator, each on a different ellipsoid.
const OmercCase kOmercCases[] = {
    {10, 45, 30, 0.9996, 500000, 200000, 6378137, 298.257222101},
    {-75, -30, -50, 1.0, 0, 0, 6378206.4, 294.9786982},
    {115, 4, 323.0257905, 0.99984, 590476.87, 442857.65, 6377298.556, 300.8017},
};

CoordSys Omerc(const OmercCase& c) {
  return MakeSystem(7, {c.lonc, c.latc, c.alpha, c.k0, c.fe, c.fn}, c.a, c.rf);
}

// %.17g prints each double with enough digits to read back unchanged, so PROJ works from
// bit-identical parameters. The fixed words take about 70 characters and the six numbers at most
// about 24 each, roughly 214 in all, under the 256-byte buffer. The char array decays to a pointer
// when joined with the ellipsoid words.
std::string OmercArguments(const OmercCase& c) {
  char text[256];
  snprintf(text, sizeof text,
           "+proj=omerc +no_uoff +lonc=%.17g +lat_0=%.17g +alpha=%.17g +k_0=%.17g +x_0=%.17g "
           "+y_0=%.17g ",
           c.lonc, c.latc, c.alpha, c.k0, c.fe, c.fn);
  return text + testsupport::ProjEllipsoid(c.a, c.rf);
}

std::vector<DPoint> AroundCentre(const OmercCase& c) {
  return RandomPoints(200, c.lonc - 8, c.lonc + 8, c.latc - 8, c.latc + 8);
}

// The inverse is fed PROJ's projected coordinates rather than our own, so an error in our forward
// cannot hide an error in our inverse.
TEST(ObliqueMercator, MatchesProjForwardInverseAndScale) {
  if (!testsupport::HaveProj()) GTEST_SKIP() << "PROJ's programs are not installed";
  for (const OmercCase& c : kOmercCases) {
    SCOPED_TRACE(c.lonc);
    CoordSys cs = Omerc(c);
    std::vector<DPoint> points = AroundCentre(c);
    std::vector<std::vector<double>> expected;
    // Six decimals round PROJ's metres by at most 5e-7, well inside the 1e-3 tolerance used below.
    ASSERT_TRUE(pseudotest::RunProj("-S -f %.6f " + OmercArguments(c), points, &expected));
    std::vector<DPoint> projected;
    for (size_t i = 0; i < points.size(); ++i) {
      DPoint p = Forward(cs, points[i].x, points[i].y);
      ASSERT_NEAR(p.x, expected[i][0], 1e-3) << points[i].x << " " << points[i].y;
      ASSERT_NEAR(p.y, expected[i][1], 1e-3) << points[i].x << " " << points[i].y;
      // PROJ prints the scale factors with six digits.
      ASSERT_EQ(expected[i].size(), 8u);
      EXPECT_NEAR(Scale(cs, points[i].x, points[i].y), expected[i][3], 1e-5);
      projected.push_back({expected[i][0], expected[i][1]});
    }
    std::vector<std::vector<double>> back;
    // Twelve decimals round PROJ's degrees by at most 5e-13, far below the 1e-8 tolerance.
    ASSERT_TRUE(pseudotest::RunProj("-I -f %.12f " + OmercArguments(c), projected, &back));
    for (size_t i = 0; i < projected.size(); ++i) {
      DPoint g = Inverse(cs, projected[i].x, projected[i].y);
      ASSERT_NEAR(g.x, back[i][0], 1e-8) << projected[i].x << " " << projected[i].y;
      ASSERT_NEAR(g.y, back[i][1], 1e-8) << projected[i].x << " " << projected[i].y;
    }
  }
}

// Needs no PROJ, so it runs everywhere. It uses a box 30 degrees around each centre, e.g.
// latitudes -60..0 for the southern case, and 2000 points.
TEST(ObliqueMercator, InverseOfForwardIsTheStartingPoint) {
  for (const OmercCase& c : kOmercCases) {
    SCOPED_TRACE(c.lonc);
    CoordSys cs = Omerc(c);
    for (const DPoint& g : RandomPoints(2000, c.lonc - 30, c.lonc + 30, c.latc - 30, c.latc + 30)) {
      DPoint p = Forward(cs, g.x, g.y);
      DPoint back = Inverse(cs, p.x, p.y);
      ASSERT_NEAR(back.x, g.x, 1e-8) << g.x << " " << g.y;
      ASSERT_NEAR(back.y, g.y, 1e-8) << g.x << " " << g.y;
    }
  }
}

// Along the equator with azimuth 90 the central line is the equator: the
// projection is Mercator's, scaled by k0.
TEST(ObliqueMercator, AzimuthNinetyOnTheEquatorIsMercator) {
  // WGS 84's semi-major axis and inverse flattening, with the usual transverse scale.
  const double a = 6378137, rf = 298.257223563, k0 = 0.9996;
  CoordSys cs = MakeSystem(7, {20, 0, 90, k0, 0, 0}, a, rf);
  // With azimuth 90 at latitude 0, the stored gamma0 must be a quarter turn.
  EXPECT_NEAR(cs.k[13], layerio::kPi / 2, 1e-15);  // gamma0
  // e2 = (2 - f)·f = 2f - f², the squared first eccentricity.
  double f = 1 / rf, e2 = (2 - f) * f, e = std::sqrt(e2);
  for (double lat : {-60.0, -12.5, 0.0, 33.0, 75.0}) {
    for (double lon : {5.0, 20.0, 47.0}) {
      DPoint p = Forward(cs, lon, lat);
      double phi = lat * layerio::kDegToRad, s = std::sin(phi);
      // k0·a times the isometric latitude; it is 0 at the equator. x is k0·a·Δλ, e.g. for lon 47:
      // 0.9996·6378137·27° ≈ 3.00e6 m.
      double y = k0 * a *
                 std::log(std::tan(layerio::kPi / 4 + phi / 2) *
                          std::pow((1 - e * s) / (1 + e * s), e / 2));
      EXPECT_NEAR(p.x, k0 * a * (lon - 20) * layerio::kDegToRad, 1e-6) << lon << " " << lat;
      EXPECT_NEAR(p.y, y, 1e-6) << lon << " " << lat;
    }
  }
}

// A k0 of zero must act exactly like 1, bit for bit. At the poles the forward stays finite with
// |x| under 2e7 m, the scale reports kSingular, and the inverse recovers the pole latitude within
// 1e-6.
TEST(ObliqueMercator, ZeroScaleFactorMeansOneAndPolesStayFinite) {
  CoordSys zero = MakeSystem(7, {10, 45, 30, 0, 0, 0}, 6378137, 298.257222101);
  CoordSys one = MakeSystem(7, {10, 45, 30, 1, 0, 0}, 6378137, 298.257222101);
  DPoint p = Forward(zero, 13, 48), q = Forward(one, 13, 48);
  EXPECT_EQ(p.x, q.x);
  EXPECT_EQ(p.y, q.y);
  for (double lat : {90.0, -90.0}) {
    DPoint pole = Forward(one, 40, lat);
    EXPECT_TRUE(std::isfinite(pole.x) && std::isfinite(pole.y)) << lat;
    EXPECT_LT(std::fabs(pole.x), 2e7);
    EXPECT_EQ(Scale(one, 40, lat), layerio::kSingular);
    DPoint back = Inverse(one, pole.x, pole.y);
    EXPECT_NEAR(back.y, lat, 1e-6);
  }
  // Far beyond the map the inverse clamps its exponents instead of failing.
  for (double v : {1e12, -1e12}) {
    DPoint g = Inverse(one, v, v);
    EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y)) << v;
  }
}

// ----- New Zealand Map Grid ---------------------------------------------------

constexpr double kNzA = 6378388, kNzRf = 297;
// These equal the +x_0 and +y_0 in kNzmgArguments, so the system and the PROJ string describe one
// grid.
constexpr double kNzFalseEasting = 2510000, kNzFalseNorthing = 6023150;
const char* kNzmgArguments =
    "+proj=nzmg +lat_0=-41 +lon_0=173 +x_0=2510000 +y_0=6023150 +a=6378388 +rf=297";

// Parameters in block order: origin longitude, origin latitude, false easting, false northing.
CoordSys Nzmg() {
  return MakeSystem(18, {173, -41, kNzFalseEasting, kNzFalseNorthing}, kNzA, kNzRf);
}

// At the origin both offsets are zero, so the result must equal the false origin exactly.
TEST(Nzmg, OriginAndWindow) {
  CoordSys cs = Nzmg();
  DPoint origin = Forward(cs, 173, -41);
  EXPECT_EQ(origin.x, kNzFalseEasting);
  EXPECT_EQ(origin.y, kNzFalseNorthing);
  // Outside the window of 15 degrees the nearest window point is projected.
  const DPoint pairs[][2] = {
      {{173, -21}, {173, -26}}, {{150, -41}, {158, -41}}, {{200, -70}, {188, -56}}};
  // The window spans lon 158..188 and lat -56..-26. Thus (173, -21) clamps to -26, (150, -41) to
  // 158, and (200, -70) to the corner (188, -56).
  for (const auto& pair : pairs) {
    DPoint outside = Forward(cs, pair[0].x, pair[0].y), edge = Forward(cs, pair[1].x, pair[1].y);
    EXPECT_EQ(outside.x, edge.x) << pair[0].x << " " << pair[0].y;
    EXPECT_EQ(outside.y, edge.y) << pair[0].x << " " << pair[0].y;
  }
  // The inverse clamps into the projected window, the image of the
  // geographic one under the forward rectangle: far-off grid points give the
  // inverse of the window's corner.
  DRect geo{158, -56, 188, -26}, window;
  // Projects the geographic window to its grid bounding box.
  cs.forwardRect(&geo, &window, &cs);
  for (DPoint g : {DPoint{188, -26}, DPoint{158, -56}, DPoint{173, -26}}) {
    DPoint p = Forward(cs, g.x, g.y);
    EXPECT_TRUE(layerio::DPointInRect(&p, &window)) << g.x << " " << g.y;
  }
  // 1e9 exceeds the window in both axes, so it must clamp to the top-right corner (x2, y2) and
  // give that corner's inverse exactly.
  DPoint far = Inverse(cs, 1e9, 1e9), corner = Inverse(cs, window.x2, window.y2);
  EXPECT_EQ(far.x, corner.x);
  EXPECT_EQ(far.y, corner.y);
  EXPECT_TRUE(std::isfinite(far.x) && std::isfinite(far.y));
}

// Same two-pass scheme as the oblique Mercator test, but the inverse is judged as a distance on
// the ground rather than in degrees.
TEST(Nzmg, MatchesProjForwardInverseAndScale) {
  if (!testsupport::HaveProj()) GTEST_SKIP() << "PROJ's programs are not installed";
  CoordSys cs = Nzmg();
  std::vector<DPoint> points = RandomPoints(200, 166, 179, -48, -34);
  std::vector<std::vector<double>> expected;
  ASSERT_TRUE(pseudotest::RunProj(std::string("-S -f %.6f ") + kNzmgArguments, points, &expected));
  std::vector<DPoint> projected;
  for (size_t i = 0; i < points.size(); ++i) {
    DPoint p = Forward(cs, points[i].x, points[i].y);
    ASSERT_NEAR(p.x, expected[i][0], 1e-3) << points[i].x << " " << points[i].y;
    ASSERT_NEAR(p.y, expected[i][1], 1e-3) << points[i].x << " " << points[i].y;
    ASSERT_EQ(expected[i].size(), 8u);
    EXPECT_NEAR(Scale(cs, points[i].x, points[i].y), expected[i][3], 1e-5);
    projected.push_back({expected[i][0], expected[i][1]});
  }
  std::vector<std::vector<double>> back;
  ASSERT_TRUE(pseudotest::RunProj(std::string("-I -f %.12f ") + kNzmgArguments, projected, &back));
  for (size_t i = 0; i < projected.size(); ++i) {
    DPoint g = Inverse(cs, projected[i].x, projected[i].y);
    // Roughly the length of a degree of latitude. dx shrinks by cos(lat) along a parallel, so the
    // 0.01 m limit is about 9e-8 degrees.
    double metresPerDegree = 111320.0;
    double dx = (g.x - back[i][0]) * metresPerDegree * std::cos(g.y * layerio::kDegToRad);
    double dy = (g.y - back[i][1]) * metresPerDegree;
    ASSERT_LT(std::hypot(dx, dy), 0.01) << projected[i].x << " " << projected[i].y;
  }
}

// Ellipsoid code 4 must yield the same system as a = 6378388, rf = 297 built by hand. The same
// block is then reused to check which rectangle routines projections 18, 7 and 25 receive.
TEST(Nzmg, DispatchedThroughCoordSysInit) {
  layerio::CoordSysParams block;
  layerio::CoordSysParamsClear(&block);
  block.datum.ellipsoid = 4;  // International 1924
  block.projectedUnit = layerio::kUnitMetre;
  const double params[] = {173, -41, kNzFalseEasting, kNzFalseNorthing};
  for (int i = 0; i < 4; ++i) block.params[i] = params[i];
  CoordSys viaInit;
  layerio::CoordSysInit(&viaInit, 18, &block);
  CoordSys byHand = Nzmg();
  DPoint a = Forward(viaInit, 174.76, -36.85), b = Forward(byHand, 174.76, -36.85);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(viaInit.forwardRect, &layerio::RectForwardMeridian);
  EXPECT_EQ(viaInit.inverseRect, &layerio::RectInverseMeridian);
  CoordSys omerc;
  // Only the third parameter changes before the block is reused; for projection 7 it is the
  // azimuth.
  block.params[2] = 30;
  layerio::CoordSysInit(&omerc, 7, &block);
  EXPECT_EQ(omerc.forwardRect, &layerio::RectForwardFourCorners);
  EXPECT_EQ(omerc.inverseRect, &layerio::RectInverseFourCorners);
  CoordSys oblique;
  layerio::CoordSysInit(&oblique, 25, &block);
  EXPECT_EQ(oblique.forwardRect, &layerio::RectForwardOblique);
  EXPECT_EQ(oblique.inverseRect, &layerio::RectInverseOblique);
}

// False easting and northing are in the system's units: added after the
// conversion from metres, taken off before the conversion back.
TEST(GridProjections, FalseOriginInSystemUnits) {
  // Unit code handed to MakeSystem to get kilometres in place of metres.
  constexpr int kKilometre = 1;
  struct Case {
    int projection;
    std::vector<double> metres, kilometres;  // parameters
    DPoint g;
  };
  const Case cases[] = {
      {7, {10, 45, 30, 0.9996, 500000, 200000}, {10, 45, 30, 0.9996, 500, 200}, {12, 47}},
      {18, {173, -41, 2510000, 6023150}, {173, -41, 2510, 6023.15}, {175, -38}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.projection);
    // Parameters are written after the system is built, so CoordSysSelectProjection is called
    // afterwards to set the system up from them.
    CoordSys m = MakeSystem(c.projection, {}, kNzA, kNzRf);
    CoordSys km = MakeSystem(c.projection, {}, kNzA, kNzRf, kKilometre);
    for (size_t i = 0; i < c.metres.size(); ++i) {
      m.params.params[i] = c.metres[i];
      km.params.params[i] = c.kilometres[i];
    }
    layerio::CoordSysSelectProjection(&m);
    layerio::CoordSysSelectProjection(&km);
    DPoint pm = Forward(m, c.g.x, c.g.y), pk = Forward(km, c.g.x, c.g.y);
    // A kilometre result times 1000 must equal the metre result within 1e-6 m. This shows the
    // false origin was added after converting units.
    EXPECT_NEAR(pk.x * 1000, pm.x, 1e-6);
    EXPECT_NEAR(pk.y * 1000, pm.y, 1e-6);
    DPoint back = Inverse(km, pk.x, pk.y);
    EXPECT_NEAR(back.x, c.g.x, 1e-7);
    EXPECT_NEAR(back.y, c.g.y, 1e-7);
  }
}

// ----- Rectangles of 7, 18 and 25 -------------------------------------------

std::vector<double> RecordedX() {
  // Keeps only the x of each recorded point, in the order the rectangle routine sampled them.
  std::vector<double> xs;
  for (const DPoint& p : RecordedPoints()) xs.push_back(p.x);
  return xs;
}

// The recording callbacks replace the point routines, so each case shows which points a rectangle
// routine samples. probeX0 is the column RectInverseMeridian adds.
TEST(GridRects, FourCornersAndMeridian) {
  CoordSys cs = Nzmg();
  cs.forwardPoints = pseudotest::RecordPoints;
  cs.inversePoints = pseudotest::RecordPoints;
  cs.probeX0 = 2500000;
  DRect out;
  struct Case {
    void (*rect)(const DRect*, DRect*, const CoordSys*);
    DRect in;
    std::vector<double> xs;
  };
  const Case cases[] = {
      {layerio::RectForwardFourCorners, {170, -45, 176, -38}, {170, 170, 176, 176}},
      {layerio::RectInverseFourCorners, {1, 2, 3, 4}, {1, 1, 3, 3}},
      {layerio::RectForwardMeridian, {170, -45, 176, -38}, {170, 170, 176, 176, 173, 173}},
      {layerio::RectForwardMeridian, {173, -45, 176, -38}, {173, 173, 176, 176}},
      {layerio::RectInverseMeridian, {2e6, 5e6, 3e6, 7e6}, {2e6, 2e6, 3e6, 3e6, 2.5e6, 2.5e6}},
      {layerio::RectInverseMeridian, {2.6e6, 5e6, 3e6, 7e6}, {2.6e6, 2.6e6, 3e6, 3e6}},
  };
  // The test expects the output rectangle to equal the input, so the recording callback leaves the
  // points unmoved. The corners come first, in the order x1, x1, x2, x2. The meridian routines add
  // two extra points only when 173 or probeX0 lies strictly inside, not on an edge.
  for (const Case& c : cases) {
    RecordedPoints().clear();
    c.rect(&c.in, &out, &cs);
    EXPECT_EQ(RecordedX(), c.xs) << c.in.x1;
    EXPECT_EQ(out.x1, c.in.x1);
    EXPECT_EQ(out.y1, c.in.y1);
    EXPECT_EQ(out.x2, c.in.x2);
    EXPECT_EQ(out.y2, c.in.y2);
  }
  // With the real routines the forward rectangle holds the bulge of the
  // central meridian and every corner.
  CoordSys real = Nzmg();
  // With the real routines the bounding box must hold both the central meridian's edge points and
  // the corners.
  DRect geo{170, -45, 176, -38};
  real.forwardRect(&geo, &out, &real);
  for (DPoint g : {DPoint{173, -45}, DPoint{173, -38}, DPoint{170, -45}, DPoint{176, -38}}) {
    DPoint p = Forward(real, g.x, g.y);
    EXPECT_TRUE(layerio::DPointInRect(&p, &out)) << g.x << " " << g.y;
  }
}

// Projection 25's probe offset is 90 degrees: the forward rectangle samples
// the central meridian and those 90 and 180 degrees either side that fall
// inside it, and the parallels of the oblique pole.
TEST(GridRects, ObliqueSamplesMeridiansAndPoleParallels) {
  // Projection 25 with origin (10, 46) and false origin 600000, 200000.
  CoordSys cs = MakeSystem(25, {10, 46, 600000, 200000}, 6377397.155, 299.1528128);
  ASSERT_EQ(cs.probeOffset, 90.0);
  // A copy of the system, so cs keeps its real point routines for the pole images below.
  CoordSys spy = cs;
  spy.forwardPoints = pseudotest::RecordPoints;
  DRect out;
  DRect wide{-200, -10, 200, 10};
  RecordedPoints().clear();
  // Meridians at 10 + k·90 that lie in -200..200 are -170, -80, 10, 100 and 190; each is sampled
  // at y1 and y2. That gives 4 corners + 10 = 14 points.
  layerio::RectForwardOblique(&wide, &out, &spy);
  EXPECT_EQ(RecordedX(), (std::vector<double>{-200, -200, 200, 200, -170, -170, -80, -80, 10, 10,
                                              100, 100, 190, 190}));
  DRect north{0, 30, 50, 50};
  RecordedPoints().clear();
  // Only meridian 10 falls in 0..50, giving 4 corners + 2 points. The last two points sit at
  // latitude 44, inside 30..50.
  layerio::RectForwardOblique(&north, &out, &spy);
  ASSERT_EQ(RecordedPoints().size(), 8u);
  EXPECT_EQ(RecordedPoints()[4].x, 10);
  EXPECT_EQ(RecordedPoints()[6].y, 44);
  EXPECT_EQ(RecordedPoints()[7].y, 44);
  DRect both{0, -50, 5, 50};
  RecordedPoints().clear();
  // No sampled meridian lies in 0..5, so the four points beyond the corners do not come from
  // meridians.
  layerio::RectForwardOblique(&both, &out, &spy);
  EXPECT_EQ(RecordedPoints().size(), 8u);

  // The inverse adds the probe column X0 when it runs strictly inside, and the
  // images of the four points on the poles 90 degrees either side of the
  // central meridian that lie in the rectangle, edges included. The north
  // pole's image lies on the central meridian, like X0; the south pole's
  // on the far side of the oblique sphere.
  DPoint poles[4] = {{-80, 90}, {100, 90}, {-80, -90}, {100, -90}};
  // Projects the four pole points in place with the real forward routine.
  cs.forwardPoints(poles, poles, &cs, 4);
  EXPECT_NEAR(poles[0].x, cs.probeX0, 1e-6);
  spy.inversePoints = pseudotest::RecordPoints;
  spy.forwardPoints = cs.forwardPoints;
  const DPoint& south = poles[2];
  const DRect rects[] = {
      {poles[0].x - 1, poles[0].y - 1, poles[0].x + 1, poles[0].y + 1},
      {south.x, south.y - 1, south.x + 2, south.y},  // the image on a corner
      {south.x + 1e-3, south.y - 1, south.x + 2, south.y},
      {cs.probeX0 - 10, 0, cs.probeX0 + 10, 10},
      {cs.probeX0, 0, cs.probeX0 + 10, 10},
  };
  // Rect 0: 4 corners, 2 on X0 (strictly inside) and both north-pole images, 8 in all. Rect 1: 4
  // corners plus one south-pole image on a corner, 5. Rect 2 moves x1 by 1e-3 past that image, 4.
  // Rect 3 has X0 strictly inside, 6. Rect 4 has X0 on its x1 edge, so it is not added, 4.
  const size_t counts[] = {8, 5, 4, 6, 4};
  for (size_t r = 0; r < std::size(rects); ++r) {
    RecordedPoints().clear();
    layerio::RectInverseOblique(&rects[r], &out, &spy);
    std::vector<DPoint> expected = {{rects[r].x1, rects[r].y1},
                                    {rects[r].x1, rects[r].y2},
                                    {rects[r].x2, rects[r].y2},
                                    {rects[r].x2, rects[r].y1}};
    // Strict comparisons: X0 on an edge adds nothing.
    if (rects[r].x1 < cs.probeX0 && cs.probeX0 < rects[r].x2) {
      expected.push_back({cs.probeX0, rects[r].y1});
      expected.push_back({cs.probeX0, rects[r].y2});
    }
    for (const DPoint& pole : poles)
      if (layerio::DPointInRect(&pole, &rects[r])) expected.push_back(pole);
    ASSERT_EQ(RecordedPoints().size(), counts[r]) << r;
    ASSERT_EQ(expected.size(), counts[r]) << r;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(RecordedPoints()[i].x, expected[i].x) << r << " " << i;
      EXPECT_EQ(RecordedPoints()[i].y, expected[i].y) << r << " " << i;
    }
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
