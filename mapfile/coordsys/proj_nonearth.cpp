// Projection 0, the non-earth plane: no projection at all. Its coordinates
// pass through the geographic stage as lengths expressed in the degree of the
// unit table, with the axis signs of the system's second quadrant code, so
// that every chain can run through "longitude/latitude" unchanged.
#include "mapfile/coordsys/projection.h"

namespace layerio {

namespace {

// The plane's own unit step: between the degree and the plane's unit (not
// the projected unit of an earth system), with the axis signs.
DPoint NonEarthConvert(DPoint p, const CoordSys* cs, bool forward) {
  int q = cs->params.nonEarth.quadrant2;
  double sx = QuadrantSignX(q), sy = QuadrantSignY(q);
  int unit = cs->params.nonEarth.unit;
  int from = forward ? kUnitDegree : unit, to = forward ? unit : kUnitDegree;
  double x = sx * p.x, y = sy * p.y;
  double rx = x, ry = y;
  UnitConvert(&rx, to, x, from);
  UnitConvert(&ry, to, y, from);
  return {rx, ry};
}

}  // namespace

DPoint NonEarthInverse(DPoint p, const CoordSys* cs) { return NonEarthConvert(p, cs, false); }

DPoint NonEarthForward(DPoint p, const CoordSys* cs) { return NonEarthConvert(p, cs, true); }

const ProjectionRow kProjRowNonEarth = {.scale = ProjUnitScale,
                                        .inverse = NonEarthInverse,
                                        .forward = NonEarthForward,
                                        .inverseRect = RectInverseCorners,
                                        .forwardRect = RectForwardCorners,
                                        .forwardTakes = ProjAngles::kDegrees,
                                        .inverseGives = ProjAngles::kDegrees,
                                        .metres = false};

}  // namespace layerio
