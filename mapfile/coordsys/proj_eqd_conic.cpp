// Equidistant conic on the ellipsoid (6): distances along every meridian are
// true. Parameters: origin longitude, origin latitude, standard parallels 1
// and 2, false easting and northing (in the system's units). Coinciding
// parallels fall back to n = sin(phi1).
#include <cmath>

#include "mapfile/coordsys/projection.h"

namespace layerio {

namespace {

enum {
  kLambda0,
  kE,
  kN,
  kSouth,
  kAG,
  kRho0,
  kM,            // kM..kM+6: meridian-distance series
  kJ1 = kM + 7,  // kJ1..kJ1+3: footpoint series
};


}  // namespace

void EqdConicInit(CoordSys* cs) {
  double* k = cs->k;
  double a = cs->ellipsoid.a, e2 = cs->ellipsoid.e2;
  // Each latitude parameter is clamped to [-90, 90] degrees before it becomes radians: 2 is the
  // origin, 3 and 4 the standard parallels.
  double phi0 = ProjClamp(ProjParam(cs, 2), -90.0, 90.0) * kDegToRad;
  double phi1 = ProjClamp(ProjParam(cs, 3), -90.0, 90.0) * kDegToRad;
  double phi2 = ProjClamp(ProjParam(cs, 4), -90.0, 90.0) * kDegToRad;
  // Both series are written before the MeridianDistance calls below, which read k[kM] onward.
  MeridianSeriesInit(e2, &k[kM]);
  FootpointSeriesInit(e2, &k[kJ1]);
  double bigM0 = MeridianDistance(&k[kM], a, phi0);
  double bigM1 = MeridianDistance(&k[kM], a, phi1);
  double bigM2 = MeridianDistance(&k[kM], a, phi2);
  double m1 = ParallelFactor(e2, phi1), m2 = ParallelFactor(e2, phi2);
  // n = a (m1 - m2) / (M2 - M1). Equal parallels make the denominator 0, so the one-parallel form
  // is used; for example, both at 45 degrees give n = sin 45 = 0.7071.
  double n = bigM2 - bigM1 != 0 ? a * (m1 - m2) / (bigM2 - bigM1) : std::sin(phi1);
  // Equal parallels on the equator give n = 0, which every later division by n would turn into
  // infinity.
  if (n == 0) n = 1;
  double g = m1 / n + bigM1 / a;
  k[kE] = std::sqrt(e2);
  k[kN] = n;
  k[kSouth] = n < 0 ? 1 : 0;
  k[kAG] = a * g;
  // aG is rho where the meridian distance is 0, so any latitude has rho = aG - M. rho0 is that of
  // the origin latitude, which the forward subtracts so the origin lands at y = 0.
  k[kRho0] = a * g - bigM0;
  k[kLambda0] = ProjSetCentralMeridian(cs, ProjParam(cs, 1), 90.0 / n);
}

double EqdConicScale(const CoordSys* cs, const DPoint* lonLat) {
  const double* k = cs->k;
  double a = cs->ellipsoid.a;
  double phi = ProjClamp(lonLat->y, -89.9999, 89.9999) * kDegToRad;
  return (k[kAG] - MeridianDistance(&k[kM], a, phi)) * k[kN] /
         (ParallelFactor(cs->ellipsoid.e2, phi) * a);
}

DPoint EqdConicForward(DPoint p, const CoordSys* cs) {
  const double* k = cs->k;
  double a = cs->ellipsoid.a;
  double theta = k[kN] * (p.x - k[kLambda0]);
  double rho = k[kAG] - MeridianDistance(&k[kM], a, p.y);
  // With theta = 0 and rho = rho0 at the origin, this gives (0, 0); the false easting and northing
  // are parameters 5 and 6, which the row names in falseOrigin.
  return {rho * std::sin(theta), k[kRho0] - rho * std::cos(theta)};
}

DPoint EqdConicInverse(DPoint p, const CoordSys* cs) {
  const double* k = cs->k;
  double aA0 = cs->ellipsoid.a * k[kM];
  double rho, theta;
  ConicPolar(ProjClamp(p.x, -1e9, 1e9), ProjClamp(p.y, -1e9, 1e9), k[kRho0], k[kSouth] != 0, &rho,
             &theta);
  // aG - rho gives back the meridian distance, which is divided by a times the first meridian
  // coefficient to get the argument the footpoint series takes.
  double mu = (k[kAG] - rho) / aA0;
  return {theta / k[kN] + k[kLambda0], FootpointLatitude(mu, &k[kJ1])};
}

const ProjectionRow kProjRowEqdConic = {.init = EqdConicInit,
                                        .scale = EqdConicScale,
                                        .inverse = EqdConicInverse,
                                        .forward = EqdConicForward,
                                        .inverseRect = RectInverseConic,
                                        .forwardRect = RectForwardConic,
                                        .falseOrigin = 5};

}  // namespace layerio
