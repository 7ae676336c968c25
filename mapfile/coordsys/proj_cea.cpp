// Projection 2, Lambert's cylindrical equal-area projection in normal aspect
// on the sphere of radius a. Parameters: origin longitude, standard parallel.
#include <cmath>

#include "mapfile/coordsys/projection.h"

namespace layerio {

namespace {

enum { kA, kLambda0, kCosStd, kAC, kAOverC };


}  // namespace

void CylEqualAreaInit(CoordSys* cs) {
  double a = cs->ellipsoid.a;
  cs->k[kA] = a;
  cs->k[kLambda0] = ProjSetCentralMeridian(cs, ProjParam(cs, 1), 0);
  // A standard parallel on a pole would divide by zero: the equator stands in.
  double c = std::cos(ProjClamp(ProjParam(cs, 2), -90.0, 90.0) * kDegToRad);
  if (c == 0.0 || std::fabs(ProjParam(cs, 2)) >= 90.0) c = 1.0;
  cs->k[kCosStd] = c;
  cs->k[kAC] = a * c;
  cs->k[kAOverC] = a / c;
}

double CylEqualAreaScale(const CoordSys* cs, const DPoint* lonLat) {
  double lat = ProjClamp(lonLat->y, -90.0, 90.0);
  double c = std::cos(lat * kDegToRad);
  if (c == 0.0 || std::fabs(lat) == 90.0) return kSingular;
  return cs->k[kCosStd] / c;
}

DPoint CylEqualAreaForward(DPoint p, const CoordSys* cs) {
  const double* k = cs->k;
  return {(p.x - k[kLambda0]) * k[kAC], k[kA] * std::sin(p.y) / k[kCosStd]};
}

DPoint CylEqualAreaInverse(DPoint m, const CoordSys* cs) {
  const double* k = cs->k;
  return {m.x / k[kAC] + k[kLambda0], std::asin(ProjClamp(m.y / k[kAOverC], -1.0, 1.0))};
}

const ProjectionRow kProjRowCylEqualArea = {.init = CylEqualAreaInit,
                                            .scale = CylEqualAreaScale,
                                            .inverse = CylEqualAreaInverse,
                                            .forward = CylEqualAreaForward,
                                            .inverseRect = RectInverseCorners,
                                            .forwardRect = RectForwardCorners};

}  // namespace layerio
