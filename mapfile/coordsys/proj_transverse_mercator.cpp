// The transverse Mercator on the ellipsoid (8) and the variants that share
// its row: the local grids 21, 22 and 23, which follow it with a grid
// polynomial inside a window, and 24, which keeps to the scale factor 1 and
// the equator as origin. All are computed with the Krueger series
// (proj_kruger.cpp). Parameters: origin longitude, origin latitude, scale
// factor (0 means 1), false easting, false northing (the last two in the
// system's units).
#include <cmath>

#include "mapfile/coordsys/proj_transverse.h"
#include "mapfile/coordsys/tm_constants.h"

namespace layerio {

namespace {

// Forward and inverse windows of the local grids, x1, y1, x2, y2.
struct GridWindows {
  int projection;
  double forward[4];
  double inverse[4];
};
constexpr GridWindows kGridWindows[] = {
    {21, {300000, 5900000, 900000, 6500000}, {-100000, -100000, 500000, 500000}},
    {22, {400000, 5900000, 1000000, 6400000}, {-100000, -100000, 400000, 400000}},
    {23, {400000, 6000000, 600000, 6200000}, {-50000, -50000, 150000, 150000}},
};

DRect Window(const CoordSys* cs, int at) {
  DRect r;
  DRectSet(&r, cs->k[at], cs->k[at + 1], cs->k[at + 2], cs->k[at + 3]);
  return r;
}

}  // namespace

void TmInit(CoordSys* cs) {
  double* k = cs->k;
  k[kTmLambda0] = std::remainder(ProjSetCentralMeridian(cs, ProjParam(cs, 1), 0.0), 2 * kPi);
  // The Krueger variant keeps to the scale factor 1 and the equator as its
  // origin, whatever its parameters say.
  const bool kruger = cs->projection == 24;
  const double phi0 = kruger ? 0.0 : ProjClamp(ProjParam(cs, 2), -90.0, 90.0) * kDegToRad;
  const double k0 = kruger || ProjParam(cs, 3) == 0.0 ? 1.0 : ProjParam(cs, 3);
  KrugerInit(cs, k0, phi0);
  k[kTmPolynomial] = 0;
  for (const GridWindows& g : kGridWindows) {
    if (g.projection != cs->projection) continue;
    k[kTmPolynomial] = 1;
    for (int i = 0; i < 4; ++i) {
      k[kTmForwardWindow + i] = g.forward[i];
      k[kTmInverseWindow + i] = g.inverse[i];
    }
  }
}

// A point the series does not reach has no coordinates: both are NaN, which
// the callers refuse rather than store.
DPoint TmForward(DPoint p, const CoordSys* cs) {
  DPoint q;
  if (!KrugerForwardPoint(cs, p.x, p.y, &q.x, &q.y)) q = {kNoPoint, kNoPoint};
  return q;
}

DPoint TmInverse(DPoint m, const CoordSys* cs) {
  DPoint r;
  if (!KrugerInversePoint(cs, m.x, m.y, &r.x, &r.y)) r = {kNoPoint, kNoPoint};
  return r;
}

void TmImageBox(const CoordSys* cs, DRect* out) {
  const double* k = cs->k;
  const double x = k[kTmKA] * k[kTmImageX];
  const double y1 = k[kTmKA] * (-kPi - k[kTmXi0]), y2 = k[kTmKA] * (kPi - k[kTmXi0]);
  DPoint corners[4] = {{-x, y1}, {x, y1}, {-x, y2}, {x, y2}};
  for (DPoint& c : corners) ProjectionMetresToPlane(&c, cs);
  ProjBounds(corners, 4, out);
}

// The local grids' step, in the system's units after the false origin.
void TmGridForward(DPoint* p, const CoordSys* cs) {
  const double* table = cs->k[kTmPolynomial] != 0 ? GridPolyTable(cs->projection, false) : nullptr;
  if (!table) return;
  DRect window = Window(cs, kTmForwardWindow);
  DPointClamp(p, &window);
  GridPolyEval(table, p, p);
  p->x = -p->x;
}

void TmGridInverse(DPoint* p, const CoordSys* cs) {
  const double* table = cs->k[kTmPolynomial] != 0 ? GridPolyTable(cs->projection, true) : nullptr;
  if (!table) return;
  DRect window = Window(cs, kTmInverseWindow);
  p->x = -p->x;
  DPointClamp(p, &window);
  GridPolyEval(table, p, p);
}

double TmScale(const CoordSys* cs, const DPoint* lonLat) {
  DPoint ll = {ProjClamp(lonLat->x, -360.0, 360.0), ProjClamp(lonLat->y, -90.0, 90.0)};
  if (cs->projection == 21 || cs->projection == 22) {
    DPoint local;
    cs->forwardPoints(&ll, &local, cs, 1);
    if (!std::isfinite(local.x)) return kSingular;
    double u = local.x * 1e-5;
    if (cs->projection == 21) return 0.99995 + 0.00012259 * (-2.65 - u) * (-2.65 - u);
    return 0.999978 + 0.00012261 * (-1.19 - u) * (-1.19 - u);
  }
  if (cs->projection == 23) return 1.0;
  return KrugerScale(cs, ll.x * kDegToRad, ll.y * kDegToRad);
}

const ProjectionRow kProjRowTransverseMercator = {.init = TmInit,
                                                  .scale = TmScale,
                                                  .inverse = TmInverse,
                                                  .forward = TmForward,
                                                  .inverseRect = RectInverseTransverse,
                                                  .forwardRect = RectForwardTransverse,
                                                  .falseOrigin = 4,
                                                  .planeForward = TmGridForward,
                                                  .planeInverse = TmGridInverse};

}  // namespace layerio
