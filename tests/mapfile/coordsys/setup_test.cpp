// Setting up coordinate systems (integer scale from bounds, scale, window and
// internal affine; derived systems; probe values) and transforms between them
// (converter choice, the datum-ignored rule, the linear integer mapping).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "mapfile/coordsys/coordsys.h"
#include "mapfile/coordsys/projection.h"

namespace layerio {
namespace GSB_UNITY_ID {

namespace {

// Builds a cleared block with only the non-earth head set: head word 1, both quadrant codes, and
// the unit (metres unless another is given).
CoordSysParams NonEarthBlock(int quadrant, int quadrant2, int unit = kUnitMetre) {
  CoordSysParams block;
  CoordSysParamsClear(&block);
  block.nonEarth.one = 1;
  block.nonEarth.quadrant = uint8_t(quadrant);
  block.nonEarth.unit = uint16_t(unit);
  block.nonEarth.quadrant2 = uint8_t(quadrant2);
  return block;
}

// Builds a cleared block holding a datum's record and a projected unit; the projection parameters
// stay zero.
CoordSysParams EarthBlock(int datum, int unit = kUnitMetre) {
  CoordSysParams block;
  CoordSysParamsClear(&block);
  DatumRecordGet(datum, &block.datum);
  block.projectedUnit = uint16_t(unit);
  return block;
}

// Builds the default longitude/latitude block. Datum 0 keeps the default record, and any other
// number replaces it.
CoordSysParams LonLatBlock(int datum = 0) {
  CoordSysParams block;
  CoordSysParamsDefault(&block);
  if (datum) DatumRecordGet(datum, &block.datum);
  return block;
}

TEST(ScaleClamp, KeepsMagnitudeWithinRangeAndSign) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double in, out;
  } rows[] = {{0, 1e-20},     {-0.0, 1e-20},  {5, 5},           {-5, -5},     {1e30, 1e20},
              {-1e30, -1e20}, {1e-30, 1e-20}, {-1e-30, -1e-20}, {1e20, 1e20}, {nan, 1e-20}};
  // The sign is kept and the magnitude is clamped to 1e-20 to 1e20. Zero, -0.0 and NaN all become
  // +1e-20.
  for (const auto& r : rows) EXPECT_EQ(ScaleClampMagnitude(r.in), r.out) << r.in;
}

TEST(SetBounds, MapsTheBoundsOntoTheIntegerRange) {
  CoordSysParams block = NonEarthBlock(1, 1);
  CoordSys cs;
  DRect bounds{0, 0, 10, 10};
  // integer = unit × scale + offset. Ten units over 2e9 give a scale of 2e8 and an offset of -1e9,
  // so 0 maps to -1e9 and 10 maps to 1e9.
  CoordSysInitWithBounds(&cs, 0, &block, &bounds);
  EXPECT_EQ(cs.scaleX, 2e8);
  EXPECT_EQ(cs.scaleY, 2e8);
  EXPECT_EQ(cs.offsetX, -1e9);
  EXPECT_EQ(cs.offsetY, -1e9);
  DPoint corners[2] = {{10, 10}, {0, 0}};
  IPoint ints[2];
  CoordUnitsToInt(corners, ints, &cs, 2);
  EXPECT_EQ(ints[0].x, 1000000000);
  EXPECT_EQ(ints[0].y, 1000000000);
  EXPECT_EQ(ints[1].x, -1000000000);
  EXPECT_EQ(ints[1].y, -1000000000);
}

TEST(SetBounds, QuadrantCodesGiveTheAxisSigns) {
  const struct {
    int quadrant, quadrant2;
    double signX, signY;
  } rows[] = {{1, 1, 1, 1},  {2, 1, -1, 1}, {3, 1, -1, -1},
              {4, 1, 1, -1}, {3, 3, 1, 1},  {2, 4, -1, -1}};
  for (const auto& r : rows) {
    CoordSysParams block = NonEarthBlock(r.quadrant, r.quadrant2);
    CoordSys cs;
    DRect bounds{-5, -5, 5, 5};
    CoordSysInitWithBounds(&cs, 0, &block, &bounds);
    EXPECT_EQ(cs.scaleX, r.signX * 2e8) << r.quadrant << "/" << r.quadrant2;
    EXPECT_EQ(cs.scaleY, r.signY * 2e8) << r.quadrant << "/" << r.quadrant2;
    EXPECT_FALSE(std::signbit(cs.offsetX));  // -0.0 never enters a record
  }
}

TEST(SetBounds, LonLatDefaultQuadrantMakesEastSmaller) {
  CoordSysParams block = LonLatBlock();
  CoordSys cs;
  DRect bounds{-180, -90, 180, 90};
  // The default first code 2 makes the x scale negative, so longitude 10 maps below longitude 0.
  CoordSysInitWithBounds(&cs, 1, &block, &bounds);
  EXPECT_LT(cs.scaleX, 0);
  EXPECT_GT(cs.scaleY, 0);
  DPoint points[2] = {{0, 0}, {10, 0}};
  IPoint ints[2];
  CoordUnitsToInt(points, ints, &cs, 2);
  EXPECT_LT(ints[1].x, ints[0].x);
}

TEST(SetBounds, DegenerateExtentClampsInsteadOfDividingByZero) {
  CoordSysParams block = NonEarthBlock(1, 1);
  CoordSys cs;
  DRect bounds{5, 0, 5, 10};
  // With zero width in x, the scale clamps to 1e20 and the offset stays finite, centring x on
  // integer 0. y of 10 still maps to the top, 1e9.
  CoordSysInitWithBounds(&cs, 0, &block, &bounds);
  EXPECT_EQ(cs.scaleX, 1e20);
  EXPECT_TRUE(std::isfinite(cs.offsetX));
  // The only x of such a table still lands inside the integer range and
  // comes back unchanged.
  DPoint p{5, 10};
  IPoint i;
  CoordUnitsToInt(&p, &i, &cs, 1);
  EXPECT_EQ(i.x, 0);
  EXPECT_EQ(i.y, 1000000000);
  DPoint back;
  // Converting back gives exactly 5.
  CoordIntToUnits(&i, &back, &cs, 1);
  EXPECT_EQ(back.x, 5);
}

TEST(SetScale, StoresSignedScaleAndClearsWindowAndAffine) {
  CoordSysParams block = NonEarthBlock(2, 1);
  CoordSys cs;
  CoordSysInit(&cs, 0, &block);
  double affine12[12] = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0};
  CoordSysSetInternalAffine(&cs, affine12, true);
  // Quadrant 2 negates both the x scale and the x offset (100 becomes -100, 7 becomes -7), while y
  // keeps its sign. A scale of 0 clamps to 1e-20, and the window and internal affine flags are
  // cleared.
  CoordSysSetScale(&cs, 100, 0, 7, -3);
  EXPECT_EQ(cs.flags & (kCsWindow | kCsInternalAffine), 0u);
  EXPECT_EQ(cs.scaleX, -100);
  EXPECT_EQ(cs.scaleY, 1e-20);
  EXPECT_EQ(cs.offsetX, -7);
  EXPECT_EQ(cs.offsetY, -3);
  CoordSys again;
  // InitWithScale must give the same values as Init followed by SetScale.
  CoordSysInitWithScale(&again, 0, &block, 100, 0, 7, -3);
  EXPECT_EQ(again.scaleX, cs.scaleX);
  EXPECT_EQ(again.offsetY, cs.offsetY);
}

TEST(IntExtent, OriginAtTopLeftAndFactors) {
  CoordSys cs;
  CoordSysParams block = NonEarthBlock(1, 1);
  CoordSysInit(&cs, 0, &block);
  IRect r{10, 20, 110, 220};
  // The origin is the top-left corner (x1, y2), with a negative height. Each factor is 0x3FFFFFFF
  // divided by that side's length.
  CoordSysSetIntExtent(&cs, &r);
  EXPECT_EQ(cs.extent.originX, 10);
  EXPECT_EQ(cs.extent.originY, 220);
  EXPECT_EQ(cs.extent.width, 100);
  EXPECT_EQ(cs.extent.height, -200);
  EXPECT_EQ(cs.extent.xFactor, 0x3FFFFFFF / 100);
  EXPECT_EQ(cs.extent.yFactor, 0x3FFFFFFF / 200);
  IRect empty{5, 5, 5, 5};
  // A zero-sized rectangle becomes 1 by -1, so the x factor is 0x3FFFFFFF / 1.
  CoordSysSetIntExtent(&cs, &empty);
  EXPECT_EQ(cs.extent.width, 1);
  EXPECT_EQ(cs.extent.height, -1);
  EXPECT_EQ(cs.extent.xFactor, 0x3FFFFFFF);
}

TEST(SetWindow, KeepsTheIntegerAspectAndCentresTheWindow) {
  CoordSysParams block = NonEarthBlock(1, 1);
  CoordSys cs;
  CoordSysInit(&cs, 0, &block);
  IRect device{0, 0, 640, 480};
  DRect window{0, 0, 10, 10};
  // The 4:3 device widens the 10 × 10 window to 40/3 wide, centred by starting it at -5/3. That
  // gives 640 / (40/3) = 48 per unit. y gets -48 (480 / 10) because it runs down the device.
  CoordSysSetWindow(&cs, &device, &window);
  EXPECT_EQ(cs.flags & kCsWindow, kCsWindow);
  EXPECT_NEAR(cs.windowW, 40.0 / 3, 1e-12);
  EXPECT_EQ(cs.windowH, 10);
  EXPECT_NEAR(cs.windowX, -5.0 / 3, 1e-12);
  EXPECT_EQ(cs.windowY, 0);
  EXPECT_NEAR(cs.scaleX, 48, 1e-12);
  EXPECT_NEAR(cs.scaleY, -48, 1e-12);
  // The window's centre is the device's centre; y runs down the device.
  DPoint points[2] = {{5, 5}, {5, 10}};
  IPoint ints[2];
  CoordUnitsToInt(points, ints, &cs, 2);
  EXPECT_EQ(ints[0].x, 320);
  EXPECT_EQ(ints[0].y, 240);
  EXPECT_EQ(ints[1].y, 0);
}

TEST(SetWindow, LayoutWindowRunsDownTheDeviceLikeThePaper) {
  CoordSysParams block = NonEarthBlock(1, 4, kUnitMetre);  // second code 4: layout
  CoordSys cs;
  CoordSysInit(&cs, 0, &block);
  IRect device{0, 0, 100, 100};
  DRect window{0, 0, 10, 10};
  // The window's y starts at 10 with height -10, so scaleY is +10 and y grows down like the paper:
  // (10, 10) maps to (100, 100).
  CoordSysSetWindow(&cs, &device, &window);
  EXPECT_EQ(cs.windowY, 10);
  EXPECT_EQ(cs.windowH, -10);
  EXPECT_EQ(cs.scaleY, 10);
  DPoint points[2] = {{0, 0}, {10, 10}};
  IPoint ints[2];
  CoordUnitsToInt(points, ints, &cs, 2);
  EXPECT_EQ(ints[0].y, 0);
  EXPECT_EQ(ints[1].y, 100);
  EXPECT_EQ(ints[1].x, 100);
}

TEST(SetWindow, ZeroHeadedNonEarthBlockTakesTheWindowAsItStands) {
  CoordSysParams block = NonEarthBlock(1, 1);
  // Head word 0 stops the window from being widened, so the x and y scales differ: 640 / 10 = 64
  // and -480 / 10 = -48.
  block.nonEarth.one = 0;
  CoordSys cs;
  CoordSysInit(&cs, 0, &block);
  IRect device{0, 0, 640, 480};
  DRect window{0, 0, 10, 10};
  CoordSysSetWindow(&cs, &device, &window);
  EXPECT_EQ(cs.windowW, 10);
  EXPECT_EQ(cs.windowH, 10);
  EXPECT_EQ(cs.scaleX, 64);
  EXPECT_EQ(cs.scaleY, -48);
}

TEST(SetWindow, LonLatWindowStretchesLongitudeByTheReferenceLatitude) {
  CoordSysParams block = LonLatBlock();
  // A reference latitude of 60 gives a window aspect of cos 60° = 0.5.
  block.params[0] = 60;
  CoordSys cs;
  CoordSysInit(&cs, 1, &block);
  EXPECT_NEAR(CoordSysWindowAspect(&cs), 0.5, 1e-15);
  IRect device{0, 0, 500, 500};
  DRect window{0, 40, 10, 50};
  // The 10 × 10 degree window widens to 20 degrees of longitude on the square device.
  CoordSysSetWindow(&cs, &device, &window);
  // A degree of longitude at 60 degrees is half a degree of latitude long.
  EXPECT_NEAR(std::fabs(cs.scaleX), 0.5 * std::fabs(cs.scaleY), 1e-9);
  EXPECT_NEAR(cs.windowW, 20, 1e-12);
  // With a public affine the stretch does not apply.
  block.flags |= kParamsAffine;
  CoordSysInit(&cs, 1, &block);
  EXPECT_EQ(CoordSysWindowAspect(&cs), 1.0);
}

TEST(SetInternalAffine, UnitWindowMakesIntegersTheAffineOutput) {
  CoordSysParams block = NonEarthBlock(1, 1);
  CoordSys cs;
  CoordSysInit(&cs, 0, &block);
  // Forward affine scaling by 2 with shifts 10 and 20, followed by its inverse.
  double affine12[12] = {2, 0, 10, 0, 2, 20, 0.5, 0, -5, 0, 0.5, -10};
  // With true, the extent and the window become the unit square (origin 0,1, size 1,-1) with scale
  // 1 and offset 0, so the integers are the affine's output directly. The array's two halves are
  // stored as the forward and the inverse transform.
  CoordSysSetInternalAffine(&cs, affine12, true);
  EXPECT_EQ(cs.flags & (kCsWindow | kCsInternalAffine), kCsWindow | kCsInternalAffine);
  EXPECT_EQ(cs.extent.originX, 0);
  EXPECT_EQ(cs.extent.originY, 1);
  EXPECT_EQ(cs.extent.width, 1);
  EXPECT_EQ(cs.extent.height, -1);
  EXPECT_EQ(cs.windowX, 0);
  EXPECT_EQ(cs.windowY, 1);
  EXPECT_EQ(cs.windowW, 1);
  EXPECT_EQ(cs.windowH, -1);
  EXPECT_EQ(cs.scaleX, 1);
  EXPECT_EQ(cs.offsetY, 0);
  EXPECT_EQ(0, std::memcmp(cs.internalAffine, affine12, 6 * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(cs.internalAffineInverse, affine12 + 6, 6 * sizeof(double)));
  // false keeps the affine but clears the window flag.
  CoordSysSetInternalAffine(&cs, affine12, false);
  EXPECT_EQ(cs.flags & kCsWindow, 0u);
}

TEST(Init, EllipsoidNoDatumFlagAndProbeValues) {
  CoordSysParams wgs = EarthBlock(104);
  // Datum 104 brings ellipsoid 28, and the central meridian comes from parameter 1. The integer
  // scale stays 0 until bounds or a scale are set.
  wgs.params[0] = -20;
  CoordSys mercator;
  CoordSysInit(&mercator, 10, &wgs);
  EllipsoidParams expected;
  EllipsoidGet(28, &expected);
  EXPECT_EQ(0, std::memcmp(&mercator.ellipsoid, &expected, sizeof expected));
  EXPECT_EQ(mercator.flags & kCsNoDatum, 0u);
  EXPECT_EQ(mercator.centralMeridian, -20);
  EXPECT_EQ(mercator.probeX0, 0);
  EXPECT_EQ(mercator.scaleX, 0);  // no integer scale until one is set

  CoordSysParams none = EarthBlock(0);  // datum 0: ellipsoid 29, no shift
  CoordSys lonLat;
  // Datum 0 and non-earth systems both get kCsNoDatum. The non-earth system uses kEllipsoidNone.
  CoordSysInit(&lonLat, 1, &none);
  EXPECT_EQ(lonLat.flags & kCsNoDatum, kCsNoDatum);
  CoordSysParams plane = NonEarthBlock(1, 1);
  CoordSys nonEarth;
  CoordSysInit(&nonEarth, 0, &plane);
  EXPECT_EQ(nonEarth.flags & kCsNoDatum, kCsNoDatum);
  EllipsoidGet(kEllipsoidNone, &expected);
  EXPECT_EQ(0, std::memcmp(&nonEarth.ellipsoid, &expected, sizeof expected));

  // The oblique cylindrical init probes 90 degrees east of its origin.
  CoordSysParams swiss = EarthBlock(104);
  swiss.params[0] = 7.5;
  swiss.params[1] = 47;
  swiss.params[2] = 600000;
  swiss.params[3] = 200000;
  CoordSys oblique;
  CoordSysInit(&oblique, 25, &swiss);
  EXPECT_EQ(oblique.probeOffset, 90);
  // Probes are taken at the origin longitude and probeOffset (90) degrees east of it. probeX0 is
  // the first probe's projected x, and probeY0 is the second probe's y.
  DPoint probes[2] = {{7.5, 0}, {97.5, 0}};
  oblique.forwardPoints(probes, probes, &oblique, 2);
  EXPECT_EQ(oblique.probeX0, probes[0].x);
  EXPECT_EQ(oblique.probeY0, probes[1].y);

  // Every projection number gets all five routines.
  for (int n = 0; n < 32; ++n) {
    // Projection 0 takes the non-earth block, and every other number takes the WGS 84 block.
    CoordSysParams block = n == 0 ? plane : wgs;
    CoordSys cs;
    CoordSysInit(&cs, n, &block);
    EXPECT_TRUE(cs.scaleFactor && cs.inversePoints && cs.forwardPoints && cs.inverseRect &&
                cs.forwardRect)
        << n;
  }
}

// Whole turns come off the origin longitude, so that the central meridian
// lies within -180..180 (a clamp to -360..360 kept 400, and put every point
// of a meridian of 360 on it).
TEST(Init, TakesWholeTurnsOffTheOriginLongitude) {
  const struct {
    double given, central;
  } cases[] = {{400, 40}, {360, 0}, {639, -81}, {-190, 170}, {180, 180}, {-180, -180}, {-75, -75}};
  for (const auto& c : cases) {
    CoordSysParams block = EarthBlock(104);
    block.params[0] = c.given;
    CoordSys cs;
    CoordSysInit(&cs, 11, &block);
    EXPECT_EQ(cs.centralMeridian, c.central) << c.given;
    EXPECT_EQ(cs.params.params[0], c.given);
  }
}

TEST(Derive, LonLatTakesTheRectangleCentreLatitude) {
  CoordSysParams block = LonLatBlock(104);
  CoordSys source, derived;
  DRect bounds{-180, -90, 180, 90};
  CoordSysInitWithBounds(&source, 1, &block, &bounds);
  DRect rect{0, 40, 10, 50};
  // The rectangle's centre latitude, (40 + 50) / 2 = 45, becomes parameter 1, with k[0] = cos 45°,
  // and the datum is copied. Without a rectangle, parameter 1 is 0.
  CoordSysDerive(&derived, &source, &rect);
  EXPECT_EQ(derived.projection, 1);
  EXPECT_NEAR(derived.params.params[0], 45, 1e-12);
  EXPECT_NEAR(derived.k[0], std::cos(45 * kDegToRad), 1e-12);
  EXPECT_EQ(0, std::memcmp(&derived.params.datum, &source.params.datum, sizeof(PXDatum)));
  CoordSysDerive(&derived, &source, nullptr);
  EXPECT_EQ(derived.params.params[0], 0);
}

TEST(Derive, KeepsTheInternalAffineWithAUnitWindow) {
  CoordSysParams block = NonEarthBlock(1, 1);
  CoordSys source, derived;
  CoordSysInit(&source, 0, &block);
  double affine12[12] = {3, 0, 1, 0, 3, 2, 1.0 / 3, 0, -1.0 / 3, 0, 1.0 / 3, -2.0 / 3};
  CoordSysSetInternalAffine(&source, affine12, false);
  // The source was set without the window flag, yet the derived system gets both the window and
  // internal-affine flags. Deriving in place keeps the affine.
  CoordSysDerive(&derived, &source, nullptr);
  EXPECT_EQ(derived.flags & (kCsWindow | kCsInternalAffine), kCsWindow | kCsInternalAffine);
  EXPECT_EQ(0, std::memcmp(derived.internalAffine, affine12, sizeof derived.internalAffine));
  CoordSysDerive(&source, &source, nullptr);  // in place
  EXPECT_EQ(0, std::memcmp(source.internalAffine, affine12, sizeof source.internalAffine));
}

// ----- Transforms -------------------------------------------------------------

CoordSys MercatorWithBounds(int datum, double lon0) {
  CoordSysParams block = EarthBlock(datum);
  block.params[0] = lon0;
  CoordSys cs;
  DRect bounds{-2e7, -2e7, 2e7, 2e7};
  // Projection 10 with bounds of ±2e7 on both axes, centred on lon0.
  CoordSysInitWithBounds(&cs, 10, &block, &bounds);
  return cs;
}

TEST(XformInit, IdenticalRecordsGiveIdentityConverters) {
  CoordSys a = MercatorWithBounds(104, 0), b = MercatorWithBounds(104, 0);
  CoordXform xf;
  // Identical records are marked identical and rectangle-compatible, and every converter is the
  // identity, so points come out unchanged.
  CoordXformInit(&xf, &a, &b);
  EXPECT_EQ(xf.flags & kXfIdentical, kXfIdentical);
  EXPECT_EQ(xf.flags & kXfRectCompatible, kXfRectCompatible);
  EXPECT_EQ(xf.pointsForward, XformIdentityPoints);
  EXPECT_EQ(xf.pointsBackward, XformIdentityPoints);
  EXPECT_EQ(xf.rectForward, XformIdentityRect);
  EXPECT_EQ(xf.pointsForwardAlways, XformIdentityPoints);
  IPoint in[2] = {{123456789, -987654321}, {0, 1}}, out[2];
  xf.pointsForward(in, nullptr, out, nullptr, &xf, 2);
  EXPECT_EQ(0, std::memcmp(in, out, sizeof in));
}

TEST(XformInit, DifferentSystemsGoThroughLonLat) {
  CoordSys a = MercatorWithBounds(104, 0), b = MercatorWithBounds(104, 30);
  CoordXform xf;
  // Same datum with a different central meridian gives the general converters and ignores the
  // datum. Datum 3 against 104 is not ignored.
  CoordXformInit(&xf, &a, &b);
  EXPECT_EQ(xf.flags & (kXfIdentical | kXfMatch), 0u);
  EXPECT_EQ(xf.flags & kXfDatumIgnored, kXfDatumIgnored);
  EXPECT_EQ(xf.pointsForward, XformGeneralPointsAB);
  EXPECT_EQ(xf.pointsBackward, XformGeneralPointsBA);
  EXPECT_EQ(xf.rectBackward, XformGeneralRectBA);
  EXPECT_EQ(xf.pointsForwardAlways, XformIdentityPoints);
  EXPECT_EQ(xf.swapped, 0u);
  CoordSys c = MercatorWithBounds(3, 0);
  CoordXformInit(&xf, &a, &c);
  EXPECT_EQ(xf.flags & kXfDatumIgnored, 0u);
  EXPECT_EQ(xf.flags & kXfMatchIgnoringAffine, 0u);
}

// A non-earth plane in metres over (0, 0)-(1000, 1000), and a window of the
// same plane onto a device of the given size.
struct WindowPair {
  CoordSys plane, window;
};

WindowPair MakeWindowPair(const IRect& device, const DRect& window) {
  CoordSysParams block = NonEarthBlock(1, 1);
  WindowPair pair;
  DRect bounds{0, 0, 1000, 1000};
  // The plane maps 0 to 1000 m onto the full integer range, 2e6 integers a metre. The window
  // system shares its block but gets a window instead of bounds.
  CoordSysInitWithBounds(&pair.plane, 0, &block, &bounds);
  CoordSysInit(&pair.window, 0, &block);
  CoordSysSetWindow(&pair.window, &device, &window);
  return pair;
}

TEST(XformInit, WindowSystemComesFirstAndMapsLinearly) {
  WindowPair pair = MakeWindowPair(IRect{0, 0, 500, 500}, DRect{250, 250, 750, 750});
  CoordXform xf;
  // The window system, given second, is moved to a (swapped is 1), so the forward converters are
  // the BA linear ones. 250 m maps to -5e8, the 500 m span covers 1e9 integers, and the x factor
  // is 0x3FFFFFFF / 1e9 = 1.
  CoordXformInit(&xf, &pair.plane, &pair.window);
  EXPECT_EQ(xf.swapped, 1u);
  EXPECT_EQ(xf.a.flags & kCsWindow, kCsWindow);
  EXPECT_EQ(xf.flags & (kXfIdentical | kXfRectCompatible), kXfRectCompatible);
  EXPECT_EQ(xf.pointsForwardAlways, XformLinearPointsAB);
  EXPECT_EQ(xf.pointsForward, XformLinearPointsBA);
  EXPECT_EQ(xf.pointsBackward, XformLinearPointsAB);
  EXPECT_EQ(xf.rectForward, XformLinearRectBA);
  // Window (250..750) lies at -500,000,000..500,000,000 of the plane.
  EXPECT_EQ(xf.mapping.originX, -500000000);
  EXPECT_EQ(xf.mapping.originY, -500000000);
  EXPECT_EQ(xf.mapping.width, 1000000000);
  EXPECT_EQ(xf.mapping.height, 1000000000);
  EXPECT_EQ(xf.mapping.xFactor, 1);
  // The device's corner (0, 500) is the window's (250, 250).
  IPoint device{0, 500}, plane;
  // Device point (0, 500) is the bottom-left corner, which is the window's (250, 250).
  xf.pointsBackward(&device, nullptr, &plane, nullptr, &xf, 1);
  EXPECT_EQ(plane.x, -500000000);
  EXPECT_EQ(plane.y, -500000000);
}

TEST(XformInit, WindowReachingTheIntegerEdgeIsCutBackToIt) {
  // The device's aspect widens the window to -166.7..1166.7, beyond the
  // plane's integer range in x.
  WindowPair pair = MakeWindowPair(IRect{0, 0, 640, 480}, DRect{0, 0, 1000, 1000});
  CoordXform xf;
  // Given first, the window is not swapped. It is cut back to 0 to 1000, and the device extent
  // shrinks to the 480 pixels that span it, from 80 to 560. Device point (560, 0), its top-right,
  // lands at (1e9, 1e9).
  CoordXformInit(&xf, &pair.window, &pair.plane);
  EXPECT_EQ(xf.swapped, 0u);
  EXPECT_EQ(xf.mapping.originX, -1000000000);
  EXPECT_EQ(xf.mapping.width, 2000000000);
  EXPECT_NEAR(xf.a.windowX, 0, 1e-6);
  EXPECT_NEAR(xf.a.windowW, 1000, 1e-6);
  EXPECT_EQ(xf.a.extent.originX, 80);
  EXPECT_EQ(xf.a.extent.width, 480);
  EXPECT_EQ(xf.a.extent.height, -480);
  IPoint device{560, 0}, plane;
  xf.pointsForward(&device, nullptr, &plane, nullptr, &xf, 1);
  EXPECT_EQ(plane.x, 1000000000);
  EXPECT_EQ(plane.y, 1000000000);
}

TEST(XformInit, NarrowMappingIsWidenedByFiftyEachSide) {
  // The 1e-5 m window spans 20 plane integers from 0. The mapping grows by 50 on each side to -50
  // through 70, width 120. The device extent grows likewise at 5 pixels an integer, 250 pixels
  // each side, so it runs from -250, 600 wide. The window becomes 120 × 5e-7 = 6e-5 m.
  WindowPair pair = MakeWindowPair(IRect{0, 0, 100, 100}, DRect{500, 500, 500.00001, 500.00001});
  CoordXform xf;
  CoordXformInit(&xf, &pair.window, &pair.plane);
  EXPECT_EQ(xf.pointsForward, XformLinearPointsAB);
  EXPECT_EQ(xf.mapping.originX, -50);
  EXPECT_EQ(xf.mapping.originY, -50);
  EXPECT_EQ(xf.mapping.width, 120);
  EXPECT_EQ(xf.mapping.height, 120);
  EXPECT_EQ(xf.mapping.xFactor, 0x3FFFFFFF / 120);
  EXPECT_EQ(xf.a.extent.originX, -250);
  EXPECT_EQ(xf.a.extent.originY, 350);
  EXPECT_EQ(xf.a.extent.width, 600);
  EXPECT_EQ(xf.a.extent.height, -600);
  EXPECT_NEAR(xf.a.windowW, 6e-5, 1e-12);
}

TEST(XformInit, WindowShiftShorterThanOneStepIgnoresTheDatum) {
  // Datums 104 and 3. The world window spreads 360 degrees over 640 pixels, 0.5625 degrees a
  // pixel, and the datum is ignored. The 0.001-degree street window keeps the datum and uses the
  // general converter.
  CoordSysParams wgs = LonLatBlock(104), other = LonLatBlock(3);
  CoordSys plane, coarse, fine;
  DRect bounds{-180, -90, 180, 90};
  CoordSysInitWithBounds(&plane, 1, &wgs, &bounds);
  IRect device{0, 0, 640, 480};
  CoordSysInit(&coarse, 1, &other);
  DRect world{-180, -90, 180, 90};
  CoordSysSetWindow(&coarse, &device, &world);
  CoordSysInit(&fine, 1, &other);
  DRect street{10, 10, 10.001, 10.001};
  CoordSysSetWindow(&fine, &device, &street);
  CoordXform xf;
  CoordXformInit(&xf, &coarse, &plane);
  EXPECT_EQ(xf.flags & kXfDatumIgnored, kXfDatumIgnored);
  CoordXformInit(&xf, &fine, &plane);
  EXPECT_EQ(xf.flags & kXfDatumIgnored, 0u);
  EXPECT_EQ(xf.pointsForward, XformGeneralPointsAB);
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace layerio
