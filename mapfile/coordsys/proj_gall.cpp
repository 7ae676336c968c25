// Projection 17, Gall's stereographic cylindrical projection on the sphere of
// radius a. Parameter: origin longitude.
#include <cmath>

#include "mapfile/coordsys/projection.h"

namespace layerio {

namespace {

enum { kLambda0, kSqrt2, kAOverSqrt2, kYFactor };


}  // namespace

void GallInit(CoordSys* cs) {
  double a = cs->ellipsoid.a;
  double r2 = std::sqrt(2.0);
  cs->k[kLambda0] = ProjSetCentralMeridian(cs, ProjParam(cs, 1), 0);
  cs->k[kSqrt2] = r2;
  cs->k[kAOverSqrt2] = a / r2;
  // The forward takes y = a (1 + sqrt2/2) tan(phi/2); at 45 degrees that is 1.7071 * 0.4142 a =
  // 0.7071 a.
  cs->k[kYFactor] = a * (1 + r2 / 2);
}

double GallScale(const CoordSys* cs, const DPoint* lonLat) {
  double lat = ProjClamp(lonLat->y, -90.0, 90.0);
  double c = std::cos(lat * kDegToRad);
  // The scale 1 / (sqrt2 cos phi) is 1 on the parallels at 45 degrees, as 1 / (1.4142 * 0.7071).
  // At the poles it has no finite value, so the sentinel is returned.
  if (c == 0.0 || std::fabs(lat) == 90.0) return kSingular;
  return 1.0 / (cs->k[kSqrt2] * c);
}

DPoint GallForward(DPoint p, const CoordSys* cs) {
  const double* k = cs->k;
  return {(p.x - k[kLambda0]) * k[kAOverSqrt2], k[kYFactor] * std::tan(p.y / 2)};
}

DPoint GallInverse(DPoint m, const CoordSys* cs) {
  const double* k = cs->k;
  // This undoes the forward: x is divided by a/sqrt2, and y by the factor before 2 atan.
  return {m.x / k[kAOverSqrt2] + k[kLambda0], 2 * std::atan(m.y / k[kYFactor])};
}

const ProjectionRow kProjRowGall = {.init = GallInit,
                                    .scale = GallScale,
                                    .inverse = GallInverse,
                                    .forward = GallForward,
                                    .inverseRect = RectInverseCorners,
                                    .forwardRect = RectForwardCorners};

}  // namespace layerio
