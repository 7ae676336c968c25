// Projection 1, longitude/latitude, and the default row of every projection
// number without routines of its own. Forward and inverse only clamp; the one
// constant kept is the x stretch factor of a window onto the system, the
// cosine of its reference latitude.
#include <cmath>

#include "mapfile/coordsys/projection.h"

namespace layerio {

namespace {

// The stretch factor stays away from 0: beyond 80 degrees a window would
// grow without bound in longitude.
constexpr double kReferenceLatitudeLimit = 80.0;


}  // namespace

void LonLatInit(CoordSys* cs) {
  double lat = ProjClamp(ProjParam(cs, 1), -kReferenceLatitudeLimit, kReferenceLatitudeLimit);
  cs->k[0] = std::cos(lat * kDegToRad);
  cs->centralMeridian = 0;
  cs->probeOffset = 0;
}

DPoint LonLatClamp(DPoint p, const CoordSys*) {
  return {ProjClamp(p.x, -360.0, 360.0), ProjClamp(p.y, -90.0, 90.0)};
}

const ProjectionRow kProjRowLonLat = {.init = LonLatInit,
                                      .scale = SecantScale,
                                      .inverse = LonLatClamp,
                                      .forward = LonLatClamp,
                                      .inverseRect = RectInverseCorners,
                                      .forwardRect = RectForwardCorners,
                                      .forwardTakes = ProjAngles::kDegrees,
                                      .inverseGives = ProjAngles::kDegrees,
                                      .metres = false};

}  // namespace layerio
