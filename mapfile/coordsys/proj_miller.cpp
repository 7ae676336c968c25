// Projection 11, Miller's cylindrical projection on the sphere of radius a.
// Parameter: origin longitude.
#include <cmath>

#include "mapfile/coordsys/projection.h"

namespace layerio {

namespace {

enum { kA, kLambda0, kAOver08 };

constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kFiveEighthsPi = 1.9634954084936207;
constexpr double kExpLow = -307.0, kExpHigh = 308.0;

}  // namespace

void MillerInit(CoordSys* cs) {
  double a = cs->ellipsoid.a;
  cs->k[kA] = a;
  cs->k[kLambda0] = ProjSetCentralMeridian(cs, ProjParam(cs, 1), 0);
  // The latitude is scaled by 0.8 inside the tangent (0.4 = 0.8/2), and 1/0.8 = 1.25 scales y
  // back, so the poles land at a finite y.
  cs->k[kAOver08] = a / 0.8;
}

DPoint MillerForward(DPoint p, const CoordSys* cs) {
  const double* k = cs->k;
  // At phi = 90 degrees the tangent's argument is 81 degrees, so y = 1.25 a ln tan 81 = 2.3034 a.
  return {(p.x - k[kLambda0]) * k[kA], std::log(std::tan(0.4 * p.y + kQuarterPi)) * k[kAOver08]};
}

DPoint MillerInverse(DPoint m, const CoordSys* cs) {
  const double* k = cs->k;
  // Solving tan(pi/4 + 0.4 phi) = e^s gives phi = 2.5 atan(e^s) - 5 pi/8. Outside the range where
  // exp neither overflows nor vanishes, the pole of that sign is returned.
  double s = m.y / k[kAOver08];
  double phi;
  if (s < kExpLow)
    phi = -kPi / 2;
  else if (s > kExpHigh)
    phi = kPi / 2;
  else
    phi = 2.5 * std::atan(std::exp(s)) - kFiveEighthsPi;
  return {m.x / k[kA] + k[kLambda0], phi};
}

const ProjectionRow kProjRowMiller = {.init = MillerInit,
                                      .scale = SecantScale,
                                      .inverse = MillerInverse,
                                      .forward = MillerForward,
                                      .inverseRect = RectInverseCorners,
                                      .forwardRect = RectForwardCorners};

}  // namespace layerio
