// Sinusoidal (projection 16): the equal-area map whose parallels keep their
// true length, x = (lambda - lambda0) a cos(phi), y = a phi. Sphere of radius
// a; one parameter, the origin longitude.
#include <cmath>

#include "mapfile/coordsys/pseudocylindrical.h"

namespace layerio {

namespace {


// k: lambda0, a.
enum { kLambda0, kA };

}  // namespace

void SinusoidalInit(CoordSys* cs) {
  cs->k[kLambda0] = ProjSetCentralMeridian(cs, ProjParam(cs, 1), 0.0);
  cs->k[kA] = cs->ellipsoid.a;
}

DPoint SinusoidalForward(DPoint g, const CoordSys* cs) {
  return {std::cos(g.y) * (g.x - cs->k[kLambda0]) * cs->k[kA], g.y * cs->k[kA]};
}

DPoint SinusoidalInverse(DPoint m, const CoordSys* cs) {
  double phi = ProjClamp(m.y, -kSingular, kSingular) / cs->k[kA];
  double width = cs->k[kA] * std::cos(phi);
  double lambda = width == 0.0 ? cs->k[kLambda0] : m.x / width + cs->k[kLambda0];
  return {lambda, phi};
}

const ProjectionRow kProjRowSinusoidal = {.init = SinusoidalInit,
                                          .scale = ProjUnitScale,
                                          .inverse = SinusoidalInverse,
                                          .forward = SinusoidalForward,
                                          .inverseRect = RectInverseEquator,
                                          .forwardRect = RectForwardEquator};

}  // namespace layerio
