// Azimuthal equidistant on the sphere of radius a (5 and 28, which differ
// only in their inverse rectangle), limited to a disc of a given angular
// radius around the centre: points beyond it are drawn on its rim.
// Parameters: origin longitude, origin latitude, disc radius in degrees.
#include <cmath>

#include "mapfile/coordsys/projection.h"

namespace layerio {

namespace {

// AzEquidistantInit fills cs->k, indexed by this enum, from the three parameters, and the forward
// and inverse only read it, so init must come first. kAspect is 1 or -1 only when the origin
// latitude is exactly 90 or -90 degrees; both routines then use the polar formulas, and otherwise
// the oblique ones through the angular distance c. The forward caps the distance from the centre
// at the rim radius a r. The inverse clamps the latitude to the band within r of the origin
// latitude.
enum { kLambda0, kPhi0, kAspect, kSinPhi0, kCosPhi0, kA, kRim, kPhiMin, kPhiMax };


}  // namespace

void AzEquidistantInit(CoordSys* cs) {
  double* k = cs->k;
  double a = cs->ellipsoid.a;
  double lat0 = ProjClamp(ProjParam(cs, 2), -90.0, 90.0);
  double phi0 = lat0 * kDegToRad;
  // The disc radius runs from 1 to 180 degrees, so the rim is at most pi a from the centre.
  double r = ProjClamp(ProjParam(cs, 3), 1.0, 180.0) * kDegToRad;
  k[kLambda0] = ProjSetCentralMeridian(cs, ProjParam(cs, 1), 5.0);
  k[kPhi0] = phi0;
  // The comparison is exact: an origin latitude of 89.9999 takes the oblique path.
  k[kAspect] = lat0 == 90 ? 1 : lat0 == -90 ? -1 : 0;
  k[kSinPhi0] = std::sin(phi0);
  k[kCosPhi0] = std::cos(phi0);
  k[kA] = a;
  k[kRim] = a * r;
  k[kPhiMin] = ProjClamp(phi0 - r, -kPi / 2, kPi / 2);
  k[kPhiMax] = ProjClamp(phi0 + r, -kPi / 2, kPi / 2);
}

DPoint AzEquidistantForward(DPoint p, const CoordSys* cs) {
  const double* k = cs->k;
  double a = k[kA];
  double dl = p.x - k[kLambda0], phi = p.y;
  double x, y;
  if (k[kAspect] > 0) {
    // The distance is a times the colatitude: the equator lies at a pi/2 from the north pole.
    double rho = a * (kPi / 2 - phi);
    x = rho * std::sin(dl);
    y = -rho * std::cos(dl);
  } else if (k[kAspect] < 0) {
    double rho = a * (phi + kPi / 2);
    x = rho * std::sin(dl);
    y = rho * std::cos(dl);
  } else {
    double cosPhi = std::cos(phi), sinPhi = std::sin(phi), cosDl = std::cos(dl);
    double cosC = ProjClamp(cosDl * k[kCosPhi0] * cosPhi + sinPhi * k[kSinPhi0], -1.0, 1.0);
    double c = std::acos(cosC);
    // At c = 0 the ratio c / sin c is taken as its limit, 1, to avoid 0/0.
    double scale = c == 0 ? a : a * c / std::sin(c);
    x = scale * cosPhi * std::sin(dl);
    y = scale * (sinPhi * k[kCosPhi0] - cosDl * cosPhi * k[kSinPhi0]);
  }
  double rho = std::sqrt(x * x + y * y);
  // A point beyond the rim is pulled back along its own direction onto the rim.
  if (rho > k[kRim]) {
    x *= k[kRim] / rho;
    y *= k[kRim] / rho;
  }
  return {x, y};
}

DPoint AzEquidistantInverse(DPoint p, const CoordSys* cs) {
  const double* k = cs->k;
  double a = k[kA];
  // The clamp keeps x * x + y * y finite.
  double x = ProjClamp(p.x, -1e9, 1e9), y = ProjClamp(p.y, -1e9, 1e9);
  double rho = std::sqrt(x * x + y * y);
  // At rho = 0 the point is the centre itself.
  double lambda = k[kLambda0], phi = k[kPhi0];
  if (rho > 0) {
    double c = rho / a, sinC = std::sin(c), cosC = std::cos(c);
    if (k[kAspect] != 0) {
      lambda = std::atan2(x, -k[kAspect] * y) + k[kLambda0];
      phi = std::asin(ProjClamp(cosC * k[kSinPhi0], -1.0, 1.0));
    } else {
      lambda =
          std::atan2(sinC * x, rho * k[kCosPhi0] * cosC - y * k[kSinPhi0] * sinC) + k[kLambda0];
      phi = std::asin(ProjClamp(cosC * k[kSinPhi0] + y * sinC * k[kCosPhi0] / rho, -1.0, 1.0));
    }
    phi = ProjClamp(phi, k[kPhiMin], k[kPhiMax]);
  }
  // lambda0 lies within -pi..pi and atan2 does too, so a single wrap brings the sum into -pi..pi.
  if (lambda > kPi) lambda -= 2 * kPi;
  if (lambda < -kPi) lambda += 2 * kPi;
  return {lambda, phi};
}

// The scale factor is reported as 1 everywhere.
const ProjectionRow kProjRowAzEquidistant = {.init = AzEquidistantInit,
                                             .scale = ProjUnitScale,
                                             .inverse = AzEquidistantInverse,
                                             .forward = AzEquidistantForward,
                                             .inverseRect = RectInverseAzimuthal,
                                             .forwardRect = RectForwardAzimuthal};

}  // namespace layerio
