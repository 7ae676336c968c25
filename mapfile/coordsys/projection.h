// What every projection keeps to, and the steps they share.
//
// A projection is one row (ProjectionRow, defined in its proj_*.cpp): an
// init routine, a scale routine, forward and inverse routines of one point,
// and two rectangle routines. The registry (kProjections, dispatch.cpp)
// lists every valid projection number once, with its row, its parameter
// family and its default bounds; everything that asks about a number reads
// it there (ProjectionEntryFor). The point routines see one point in the
// projection's own terms; everything around them is done once, by the
// caller (ProjectionForwardPoints and ProjectionInversePoints, bound into
// every CoordSys as forwardPoints and inversePoints), which also owns the
// loop over the points, in this order:
//   forward: longitude/latitude in degrees, clamped to -360..360 and
//            -90..90 and turned into radians (a row that takes degrees gets
//            them as given); the point routine, giving metres; metres to the
//            system's projected unit; plus the false easting and northing;
//            the row's plane step, if any.
//   inverse: the row's plane step, if any; minus the false origin; the unit
//            to metres; the point routine, giving radians (turned into
//            degrees with the same clamps) or, for a row that says so,
//            degrees as they are.
// A row whose plane is not in metres (longitude/latitude, the non-earth
// plane) skips the unit step. No projection carries anything from one point
// to the next, so none keeps a loop of its own. The caller's routines take
// n points, may convert in place (each point is read before its output is
// written) and return 0; they find the row by cs->projection. Init fills the constants area cs->k
// and stores the central meridian c (the clamped origin longitude, degrees) and the probe offset d;
// the dispatcher then keeps the probe values X0 and Y0 that the rectangle
// routines read. Nothing here reports an error: inputs are clamped and
// singular points give the sentinels 1e9 or -1e9, but for the transverse
// Mercator, which gives no point (kNoPoint, NaN, for both coordinates)
// where its series does not hold; the callers that store or print points
// refuse such a point (coordsys.h, CoordSysRefusePoint).
#pragma once

#include <limits>

#include "mapfile/coordsys/coordsys.h"

namespace layerio {

using ProjInitFn = void (*)(CoordSys* cs);
// One point, forward or inverse; the units on each side are the row's.
using ProjPointFn = DPoint (*)(DPoint p, const CoordSys* cs);
// A step in the system's own units: after the false origin going forward,
// before it going back.
using ProjPlaneFn = void (*)(DPoint* p, const CoordSys* cs);

// The angles a point routine takes (forward) or gives (inverse).
enum class ProjAngles : uint8_t { kRadians, kDegrees };

struct ProjectionRow {
  ProjInitFn init = nullptr;
  ProjScaleFn scale;
  ProjPointFn inverse;
  ProjPointFn forward;
  ProjRectFn inverseRect;
  ProjRectFn forwardRect;
  // How the caller wraps the point routines.
  int falseOrigin = 0;  // parameter number of the false easting, northing next; 0: none
  ProjAngles forwardTakes = ProjAngles::kRadians;
  ProjAngles inverseGives = ProjAngles::kRadians;
  bool metres = true;  // the plane side is in metres, to be scaled to the system's unit
  ProjPlaneFn planeForward = nullptr;
  ProjPlaneFn planeInverse = nullptr;
};

// The rows, one per projection file; a row may serve several numbers.
extern const ProjectionRow kProjRowNonEarth;
extern const ProjectionRow kProjRowLonLat;
extern const ProjectionRow kProjRowCylEqualArea;
extern const ProjectionRow kProjRowMercator;
extern const ProjectionRow kProjRowMiller;
extern const ProjectionRow kProjRowGall;
extern const ProjectionRow kProjRowObliqueCylindrical;
extern const ProjectionRow kProjRowLambertConic;
extern const ProjectionRow kProjRowAzEqualArea;
extern const ProjectionRow kProjRowAzEquidistant;
extern const ProjectionRow kProjRowEqdConic;
extern const ProjectionRow kProjRowAlbers;
extern const ProjectionRow kProjRowStereographic;
extern const ProjectionRow kProjRowDoubleStereo;
extern const ProjectionRow kProjRowRobinson;
extern const ProjectionRow kProjRowMollweide;
extern const ProjectionRow kProjRowEckertIV;
extern const ProjectionRow kProjRowEckertVI;
extern const ProjectionRow kProjRowSinusoidal;
extern const ProjectionRow kProjRowObliqueMercator;
extern const ProjectionRow kProjRowNzmg;
extern const ProjectionRow kProjRowTransverseMercator;
extern const ProjectionRow kProjRowCassini;
extern const ProjectionRow kProjRowPolyconic;

// The bounds of a system whose clause gives none (ProjectionDefaultBounds).
enum class ProjBounds : uint8_t {
  kWorld,     // longitude -360..360, latitude -90..90, projected
  kMercator,  // longitude -360..360, latitude -85..85, projected
  kZone,      // the central meridian -60..+60, latitude -90..90, projected
  kSquare,    // 100,000 km each way around a centre the parameters give, then the affine step
  kLonLat,    // -1000..1000 each way, then the affine step
  kNonEarth,  // (0, 0) to (10, 10)
};

// What a valid projection number is: its row, its parameter family (the
// count of parameters its clause gives after the unit, 0 to 6), its default
// bounds and, for kSquare, the index in the parameters of the centre's x
// (its y follows).
struct ProjectionEntry {
  const ProjectionRow* row;
  uint8_t family;
  ProjBounds bounds;
  uint8_t squareCentre;
};

// The entry of a projection number; null for a number that is not valid.
const ProjectionEntry* ProjectionEntryFor(int number);
// The row of a projection number; the longitude/latitude row for a number
// that is not valid.
const ProjectionRow* ProjectionRowFor(int number);
// Whether the projection of that number is one of the transverse Mercator
// family (8, 21-24), which shares its row.
inline bool ProjectionIsTransverseMercator(int number) {
  return ProjectionRowFor(number) == &kProjRowTransverseMercator;
}

// The caller around the point routines of cs->projection's row.
int ProjectionForwardPoints(const DPoint* in, DPoint* out, const CoordSys* cs, int n);
int ProjectionInversePoints(const DPoint* in, DPoint* out, const CoordSys* cs, int n);
// The forward's steps after the point routine, for a point in metres: the
// unit, the false origin and the plane step of cs->projection's row.
void ProjectionMetresToPlane(DPoint* p, const CoordSys* cs);

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDegToRad = kPi / 180.0;
inline constexpr double kRadToDeg = 180.0 / kPi;
inline constexpr double kSingular = 1e9;
// Both coordinates of a point a projection gives none for.
inline constexpr double kNoPoint = std::numeric_limits<double>::quiet_NaN();

inline double ProjClamp(double v, double low, double high) {
  return v < low ? low : v > high ? high : v;
}

// Forward first step: longitude clamped to -360..360, latitude to -90..90,
// both to radians.
void ProjDegreesToRadians(const DPoint* in, DPoint* out);
// Inverse last step: to degrees, then the same clamps.
void ProjRadiansToDegrees(const DPoint* in, DPoint* out);
// Forward last step: metres to the system's projected unit, in place.
void ProjMetresToUnits(DPoint* p, const CoordSys* cs);
// Inverse first step: the system's projected unit to metres.
void ProjUnitsToMetres(const DPoint* in, DPoint* out, const CoordSys* cs);
// The k-th projection parameter (1-based) of the system's block.
double ProjParam(const CoordSys* cs, int k);
// The first parameter clamped to -360..360, stored as the central meridian;
// returns it in radians.
double ProjSetCentralMeridian(CoordSys* cs, double longitudeDegrees, double probeOffset);

// Conformal-latitude inversion series: C1..C4 from e2 into c[0..3]; a
// geodetic latitude from a conformal one (radians).
void ConformalSeriesInit(double e2, double c[4]);
double ConformalToGeodetic(double chi, const double c[4]);

// Meridian distance M(phi) = a (A0 phi + sin 2phi ((H3 cos 2phi + H2) cos 2phi + H1)).
// m[0..6] = A0, H1, H2, H3, K1, K2, K3.
void MeridianSeriesInit(double e2, double m[7]);
double MeridianDistance(const double m[7], double a, double phi);
// Footpoint series: J1..J4 into j[0..3]; the latitude of a rectifying
// latitude mu.
void FootpointSeriesInit(double e2, double j[4]);
double FootpointLatitude(double mu, const double j[4]);
// Authalic series: G1..G3 into g[0..2]; the latitude of an authalic latitude.
void AuthalicSeriesInit(double e2, double g[3]);
double AuthalicToGeodetic(double beta, const double g[3]);
// q(phi) of the equal-area projections (2 sin phi on the sphere) and
// m(phi) = cos phi / sqrt(1 - e2 sin^2 phi).
double AuthalicQ(double e2, double phi);
double ParallelFactor(double e2, double phi);

// The polar coordinates of a conic projection's plane point (metres, false
// origin removed) around the apex, which lies rho0 above the origin: the
// radius, negative for a southern cone, and the angle (0 at the apex itself).
void ConicPolar(double x, double y, double rho0, bool southern, double* rho, double* theta);

// Scale factor of 1.0 everywhere.
double ProjUnitScale(const CoordSys* cs, const DPoint* lonLat);
// 1 / cos(latitude), 1e9 where the cosine is exactly 0.
double SecantScale(const CoordSys* cs, const DPoint* lonLat);

// The bounding box of n points (the empty rectangle for none), and the same
// after `points` has mapped them in place: the sampled rectangles end so.
void ProjBounds(const DPoint* p, int n, DRect* out);
void ProjBoundsThrough(ProjPointsFn points, const CoordSys* cs, DPoint* p, int n, DRect* out);

// Corner-pair rectangles: the two corners through the point routine, then
// normalised.
void RectForwardCorners(const DRect* in, DRect* out, const CoordSys* cs);
void RectInverseCorners(const DRect* in, DRect* out, const CoordSys* cs);

// The shared rectangle routines of the other projection families.
void RectForwardEquator(const DRect* in, DRect* out, const CoordSys* cs);
void RectInverseEquator(const DRect* in, DRect* out, const CoordSys* cs);
void RectForwardConic(const DRect* in, DRect* out, const CoordSys* cs);
void RectInverseConic(const DRect* in, DRect* out, const CoordSys* cs);
void RectForwardAzimuthal(const DRect* in, DRect* out, const CoordSys* cs);
void RectInverseAzimuthal(const DRect* in, DRect* out, const CoordSys* cs);
void RectForwardTransverse(const DRect* in, DRect* out, const CoordSys* cs);
void RectInverseTransverse(const DRect* in, DRect* out, const CoordSys* cs);
void RectForwardFourCorners(const DRect* in, DRect* out, const CoordSys* cs);
void RectInverseFourCorners(const DRect* in, DRect* out, const CoordSys* cs);
void RectForwardMeridian(const DRect* in, DRect* out, const CoordSys* cs);
void RectInverseMeridian(const DRect* in, DRect* out, const CoordSys* cs);
void RectForwardOblique(const DRect* in, DRect* out, const CoordSys* cs);
void RectInverseOblique(const DRect* in, DRect* out, const CoordSys* cs);

}  // namespace layerio
