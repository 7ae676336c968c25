// Albers equal-area conic on the ellipsoid (9). Parameters: origin
// longitude, origin latitude, standard parallels 1 and 2, false easting and
// northing (in the system's units). Coinciding parallels fall back to
// n = sin(phi1); a negative radicand puts the point on the apex.
#include <cmath>

#include "mapfile/coordsys/projection.h"

namespace layerio {

namespace {

// Sets up and evaluates the Albers conic: AlbersInit fills the shared constant array cs->k,
// indexed by this enum, and the scale, forward and inverse routines only read it, so init must run
// first. The forward turns a point in radians into a radius rho from the apex, which shrinks as
// the authalic q grows, and an angle n times the longitude offset. The inverse undoes that through
// ConicPolar, recovers q from rho, turns it into the authalic latitude and then into the geodetic
// latitude by series and one Newton step. The scale routine takes its latitude in degrees, unlike
// the forward.
enum {
  kLambda0,
  kE,
  kOneMinusE2,
  kSpherical,
  kInvTwoE,
  kN,
  kAOverN,
  kN2OverA2,
  kSouth,
  kC,
  kRho0,
  kQp,
  kG1,  // kG1..kG1+2: authalic series
};


// The authalic series lands within about 1e-9 radians; one Newton step on
// q(phi) takes the latitude to the exact inverse of the forward's q.
double RefineFromQ(const double* k, double e2, double q, double phi) {
  double s = std::sin(phi), c = std::cos(phi);
  // On the sphere the series coefficients are zero, so the series result already is the latitude;
  // near a pole the 1/(2c) in the step would blow up.
  if (k[kSpherical] != 0 || c <= 1e-10) return phi;
  double e = k[kE], w = 1 - e2 * s * s;
  double residual = q / k[kOneMinusE2] - s / w + std::log((1 - e * s) / (1 + e * s)) * k[kInvTwoE];
  // The slope of q/(1 - e2) in phi is 2 cos(phi) / w^2, so this divides the residual by that
  // slope.
  double step = w * w / (2 * c) * residual;
  double refined = phi + step;
  return std::isfinite(refined) ? ProjClamp(refined, -kPi / 2, kPi / 2) : phi;
}

}  // namespace

void AlbersInit(CoordSys* cs) {
  double* k = cs->k;
  double a = cs->ellipsoid.a, e2 = cs->ellipsoid.e2, e = std::sqrt(e2);
  double phi0 = ProjClamp(ProjParam(cs, 2), -90.0, 90.0) * kDegToRad;
  double phi1 = ProjClamp(ProjParam(cs, 3), -90.0, 90.0) * kDegToRad;
  double phi2 = ProjClamp(ProjParam(cs, 4), -90.0, 90.0) * kDegToRad;
  double m1 = ParallelFactor(e2, phi1), m2 = ParallelFactor(e2, phi2);
  double q0 = AuthalicQ(e2, phi0), q1 = AuthalicQ(e2, phi1), q2 = AuthalicQ(e2, phi2);
  // Equal parallels make q2 - q1 zero, so the cone constant falls back to sin(phi1).
  double n = q2 - q1 != 0 ? (m1 * m1 - m2 * m2) / (q2 - q1) : std::sin(phi1);
  // Both parallels on the equator give sin(0) = 0; n = 1 keeps the a/n and 90/n divisions finite.
  if (n == 0) n = 1;
  bool spherical = e == 0;
  k[kE] = e;
  k[kOneMinusE2] = 1 - e2;
  k[kSpherical] = spherical ? 1 : 0;
  k[kInvTwoE] = spherical ? 0 : 1 / (2 * e);
  k[kN] = n;
  k[kAOverN] = a / n;
  k[kN2OverA2] = n * n / (a * a);
  k[kSouth] = n < 0 ? 1 : 0;
  double c = m1 * m1 + n * q1;
  k[kC] = c;
  k[kRho0] = c - n * q0 > 0 ? (a / n) * std::sqrt(c - n * q0) : 0;
  k[kQp] = spherical ? 2 : 1 - ((1 - e2) / (2 * e)) * std::log((1 - e) / (1 + e));
  AuthalicSeriesInit(e2, &k[kG1]);
  k[kLambda0] = ProjSetCentralMeridian(cs, ProjParam(cs, 1), 90.0 / n);
}

double AlbersScale(const CoordSys* cs, const DPoint* lonLat) {
  const double* k = cs->k;
  double e2 = cs->ellipsoid.e2;
  double phi = ProjClamp(lonLat->y, -89.9999, 89.9999) * kDegToRad;
  double r = k[kC] - k[kN] * AuthalicQ(e2, phi);
  return r > 0 ? std::sqrt(r) / ParallelFactor(e2, phi) : 0;
}

DPoint AlbersForward(DPoint p, const CoordSys* cs) {
  const double* k = cs->k;
  double e2 = cs->ellipsoid.e2;
  double r = k[kC] - k[kN] * AuthalicQ(e2, p.y);
  // A non-positive radicand puts the point on the apex, rho = 0.
  double rho = r > 0 ? k[kAOverN] * std::sqrt(r) : 0;
  double theta = k[kN] * (p.x - k[kLambda0]);
  return {rho * std::sin(theta), k[kRho0] - rho * std::cos(theta)};
}

DPoint AlbersInverse(DPoint p, const CoordSys* cs) {
  const double* k = cs->k;
  double e2 = cs->ellipsoid.e2;
  double rho, theta;
  ConicPolar(p.x, p.y, k[kRho0], k[kSouth] != 0, &rho, &theta);
  double rho2 = rho * rho;
  double q = (k[kC] - rho2 * k[kN2OverA2]) / k[kN];
  double beta = std::asin(ProjClamp(q / k[kQp], -1.0, 1.0));
  double phi = AuthalicToGeodetic(beta, &k[kG1]);
  // The clamp on q keeps the Newton target within the poles' range, -qp..qp.
  phi = RefineFromQ(k, e2, ProjClamp(q, -k[kQp], k[kQp]), phi);
  return {theta / k[kN] + k[kLambda0], phi};
}

const ProjectionRow kProjRowAlbers = {.init = AlbersInit,
                                      .scale = AlbersScale,
                                      .inverse = AlbersInverse,
                                      .forward = AlbersForward,
                                      .inverseRect = RectInverseConic,
                                      .forwardRect = RectForwardConic,
                                      .falseOrigin = 5};

}  // namespace layerio
