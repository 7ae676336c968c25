// The conversion chain of a coordinate system, step by step and as whole
// chains: integer map coordinates, plane, coordsys units, projected units,
// longitude/latitude. Every operation takes an array with a count and may
// convert in place; each step reads a point completely before it writes it.
// Steps that a record does not use (no internal affine, no public affine, no
// datum) are plain copies, so a chain costs only what the system needs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mapfile/coordsys/coordsys.h"
#include "mapfile/coordsys/projection.h"
#include "mapfile/foundation/error.h"

namespace layerio {

namespace {

// Chains that end in integers pass through doubles in slices of this many
// points, so that no call allocates.
constexpr int kSlice = 256;

void Copy(const DPoint* in, DPoint* out, int n) {
  if (in != out && n > 0) memmove(out, in, sizeof(DPoint) * size_t(n));
}

// x' = c[0] x + c[1] y + c[2], y' = c[3] x + c[4] y + c[5].
void Affine(const double c[6], const DPoint* in, DPoint* out, int n) {
  const double a = c[0], b = c[1], cc = c[2], d = c[3], e = c[4], f = c[5];
  for (int i = 0; i < n; ++i) {
    double x = in[i].x, y = in[i].y;
    out[i].x = a * x + b * y + cc;
    out[i].y = d * x + e * y + f;
  }
}

// The bounding rectangle of the four corners through an affine.
void AffineRect(const double c[6], const DRect* in, DRect* out) {
  DPoint corners[4];
  DRectCorners(in, corners);
  Affine(c, corners, corners, 4);
  DRect r;
  DRectSetEmpty(&r);
  for (const DPoint& p : corners) DRectAddPoint(&r, &p);
  *out = r;
}

bool HasInternalAffine(const CoordSys* cs) { return (cs->flags & kCsInternalAffine) != 0; }
bool HasAffine(const CoordSys* cs) { return (cs->params.flags & kParamsAffine) != 0; }

// A two-corner rectangle step: each corner as a point, then normalised.
template <typename Step>
void CornerPair(const DRect* in, DRect* out, Step step) {
  DPoint p[2] = {{in->x1, in->y1}, {in->x2, in->y2}};
  step(p, p, 2);
  *out = DRect{p[0].x, p[0].y, p[1].x, p[1].y};
  DRectNormalize(out);
}

bool DatumShiftNeeded(const PXDatum* datum, const CoordSys* cs) {
  if (!datum || (cs->flags & kCsNoDatum)) return false;
  if (datum->ellipsoid == kEllipsoidNone) return false;
  return !DatumRecordEqual(datum, &cs->params.datum);
}

// The slices of a chain that ends in integers: `toPlane` brings m points to
// the plane in a scratch array, which is then scaled and rounded. With
// moved, the largest distance the rounding moved a coordinate by.
template <typename ToPlane>
void SlicedToInt(const DPoint* in, IPoint* out, const CoordSys* cs, int n, ToPlane toPlane,
                 double* moved) {
  DPoint scratch[kSlice];
  if (moved) *moved = 0;
  for (int base = 0; base < n; base += kSlice) {
    int m = n - base < kSlice ? n - base : kSlice;
    toPlane(in + base, scratch, m);
    CoordScalePoints(scratch, scratch, cs, m);
    DPointsToInt(scratch, out + base, m);
    for (int i = 0; moved && i < m; ++i) {
      const IPoint& p = out[base + i];
      *moved = std::max({*moved, std::fabs(scratch[i].x - p.x), std::fabs(scratch[i].y - p.y)});
    }
  }
}

// The other way: integers are made doubles and then carried by `fromPlane`
// (which may work in place on the output).
void IntToPlane(const IPoint* in, DPoint* out, const CoordSys* cs, int n) {
  const double sx = cs->scaleX, sy = cs->scaleY, ox = cs->offsetX, oy = cs->offsetY;
  // From the top so that an output that overlaps its input is safe.
  for (int i = n - 1; i >= 0; --i) {
    double x = in[i].x, y = in[i].y;
    out[i].x = (x - ox) / sx;
    out[i].y = (y - oy) / sy;
  }
}

// The longitude turn of a run whose longitudes span lo..hi: the multiple of
// 360 that brings them all within low..low + 360, or 0 when they lie there
// already or no one multiple brings all of them there.
double TurnInto(double lo, double hi, double low) {
  if (!(lo <= hi) || (lo >= low && hi <= low + 360)) return 0;
  const double turn = std::ceil((low - lo) / 360) * 360;
  return lo + turn >= low && hi + turn <= low + 360 ? turn : 0;
}

// The longitudes of a run, from the lowest to the highest (lo > hi when it
// has none that is a number).
void LongitudeSpan(const DPoint* p, int n, double* lo, double* hi) {
  *lo = HUGE_VAL;
  *hi = -HUGE_VAL;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(p[i].x)) continue;
    *lo = std::min(*lo, p[i].x);
    *hi = std::max(*hi, p[i].x);
  }
}

// Whether the system's longitudes cross a projection's routines.
bool Projects(const CoordSys* cs) { return cs->projection >= 2 && cs->forwardPoints; }

void Turn(DPoint* p, int n, double turn) {
  if (turn == 0) return;
  for (int i = 0; i < n; ++i) p[i].x += turn;
}

// The rectangle's longitudes as a run of two.
double RectTurn(const DRect& r, double low) {
  return TurnInto(std::min(r.x1, r.x2), std::max(r.x1, r.x2), low);
}

// Whether the projection's x runs on with the longitude past its edges
// (the meridians half a turn from its central one), as the cylindrical and
// pseudo-cylindrical ones do: a run that crosses an edge is drawn on past
// it, whole, and comes back as it went.
bool RunsOnPastItsEdges(const CoordSys* cs) {
  const ProjectionRow* row = ProjectionRowFor(cs->projection);
  return row == &kProjRowCylEqualArea || row == &kProjRowMercator || row == &kProjRowMiller ||
         row == &kProjRowGall || row == &kProjRowRobinson || row == &kProjRowMollweide ||
         row == &kProjRowEckertIV || row == &kProjRowEckertVI || row == &kProjRowSinusoidal;
}

// The forward of a run by a turn decided for it.
void ForwardTurned(const DPoint* in, DPoint* out, const CoordSys* cs, int n, double turn) {
  if (turn != 0) {
    for (int i = 0; i < n; ++i) out[i] = DPoint{in[i].x + turn, in[i].y};
    in = out;
  }
  ProjForwardPoints(in, out, cs, n);
}

}  // namespace

double LonLatTurnAfterInverse(const DPoint* p, int n, const CoordSys* cs) {
  if (!Projects(cs)) return 0;
  double lo, hi;
  LongitudeSpan(p, n, &lo, &hi);
  return TurnInto(lo, hi, -180);
}

void LonLatRunAfterInverse(DPoint* p, int n, const CoordSys* cs) {
  if (!Projects(cs)) return;
  double lo, hi;
  LongitudeSpan(p, n, &lo, &hi);
  // The inverse of a projection that has a place only within half a turn of
  // its meridian c gives longitudes about c, split at c +- 180; a run it
  // split there (a ring beyond the pole of a transverse Mercator) lies
  // together split at c instead, where no such run lies.
  if (hi - lo > 180 && !RunsOnPastItsEdges(cs)) {
    const double c = cs->centralMeridian;
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(p[i].x)) continue;
      const double x = p[i].x < c ? p[i].x + 360 : p[i].x;
      low = std::min(low, x);
      high = std::max(high, x);
    }
    if (high - low <= 180) {
      for (int i = 0; i < n; ++i)
        if (p[i].x < c) p[i].x += 360;
      lo = low;
      hi = high;
    }
  }
  Turn(p, n, TurnInto(lo, hi, -180));
}

double LonLatTurnBeforeForward(const DPoint* p, int n, const CoordSys* cs) {
  if (!Projects(cs)) return 0;
  double lo, hi;
  LongitudeSpan(p, n, &lo, &hi);
  return TurnInto(lo, hi, cs->centralMeridian - 180);
}

// ----- Single steps ----------------------------------------------------------

void CoordUnscalePoints(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  const double sx = cs->scaleX, sy = cs->scaleY, ox = cs->offsetX, oy = cs->offsetY;
  for (int i = 0; i < n; ++i) {
    double x = in[i].x, y = in[i].y;
    out[i].x = (x - ox) / sx;
    out[i].y = (y - oy) / sy;
  }
}

void CoordUnscaleRect(const DRect* in, DRect* out, const CoordSys* cs) {
  CornerPair(in, out, [cs](const DPoint* i, DPoint* o, int n) { CoordUnscalePoints(i, o, cs, n); });
}

void CoordScalePoints(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  const double sx = cs->scaleX, sy = cs->scaleY, ox = cs->offsetX, oy = cs->offsetY;
  for (int i = 0; i < n; ++i) {
    DPoint p = in[i];
    PointSanitize(&p);
    out[i].x = p.x * sx + ox;
    out[i].y = p.y * sy + oy;
  }
}

void CoordScaleRect(const DRect* in, DRect* out, const CoordSys* cs) {
  CornerPair(in, out, [cs](const DPoint* i, DPoint* o, int n) { CoordScalePoints(i, o, cs, n); });
}

void InternalAffineForward(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  if (HasInternalAffine(cs))
    Affine(cs->internalAffine, in, out, n);
  else
    Copy(in, out, n);
}

void InternalAffineForwardRect(const DRect* in, DRect* out, const CoordSys* cs) {
  if (HasInternalAffine(cs))
    AffineRect(cs->internalAffine, in, out);
  else
    *out = *in;
}

void InternalAffineInverse(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  if (HasInternalAffine(cs))
    Affine(cs->internalAffineInverse, in, out, n);
  else
    Copy(in, out, n);
}

void InternalAffineInverseRect(const DRect* in, DRect* out, const CoordSys* cs) {
  if (HasInternalAffine(cs))
    AffineRect(cs->internalAffineInverse, in, out);
  else
    *out = *in;
}

void AffineForward(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  if (HasAffine(cs))
    Affine(cs->params.affine, in, out, n);
  else
    Copy(in, out, n);
}

void AffineForwardRect(const DRect* in, DRect* out, const CoordSys* cs) {
  if (HasAffine(cs))
    AffineRect(cs->params.affine, in, out);
  else
    *out = *in;
}

void AffineInverse(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  if (HasAffine(cs))
    Affine(cs->params.affineInverse, in, out, n);
  else
    Copy(in, out, n);
}

void AffineInverseRect(const DRect* in, DRect* out, const CoordSys* cs) {
  if (HasAffine(cs))
    AffineRect(cs->params.affineInverse, in, out);
  else
    *out = *in;
}

// A record that was never built has no routines; its projection is the
// identity rather than a call through a null reference. A projection that
// does not run on past its edges has a place only for longitudes within
// half a turn of its central meridian (a conic's angle, a polyconic's arc):
// each point of a run that no one turn brings there (an object across the
// antimeridian) is taken there by whole turns of its own, as it would be
// alone.
void ProjForwardPoints(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  if (n <= 0) return;
  if (!cs->forwardPoints) {
    Copy(in, out, n);
    return;
  }
  if (Projects(cs) && !RunsOnPastItsEdges(cs)) {
    const double c = cs->centralMeridian;
    for (int i = 0; i < n; ++i) {
      const double x = in[i].x;
      if (x >= c - 180 && x <= c + 180) {
        if (in != out) out[i] = in[i];
      } else {
        out[i] = DPoint{c + std::remainder(x - c, 360.0), in[i].y};
      }
    }
    in = out;
  }
  cs->forwardPoints(in, out, cs, n);
}

void ProjForwardRect(const DRect* in, DRect* out, const CoordSys* cs) {
  if (cs->forwardRect)
    cs->forwardRect(in, out, cs);
  else
    *out = *in;
}

void ProjInversePoints(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  if (n <= 0) return;
  if (cs->inversePoints)
    cs->inversePoints(in, out, cs, n);
  else
    Copy(in, out, n);
}

void ProjInverseRect(const DRect* in, DRect* out, const CoordSys* cs) {
  if (cs->inverseRect)
    cs->inverseRect(in, out, cs);
  else
    *out = *in;
}

void DatumShiftToCoordSys(const DPoint* in, DPoint* out, const PXDatum* datum, const CoordSys* cs,
                          int n) {
  if (n <= 0) return;
  if (!DatumShiftNeeded(datum, cs)) {
    Copy(in, out, n);
    return;
  }
  EllipsoidParams source;
  EllipsoidGet(datum->ellipsoid, &source);
  DatumShiftPoints(in, datum, &source, out, &cs->params.datum, &cs->ellipsoid, n);
}

void DatumShiftRectToCoordSys(const DRect* in, DRect* out, const PXDatum* datum,
                              const CoordSys* cs) {
  CornerPair(in, out, [datum, cs](const DPoint* i, DPoint* o, int n) {
    DatumShiftToCoordSys(i, o, datum, cs, n);
  });
}

// ----- Chains ----------------------------------------------------------------

void CoordIntToPlane(const IPoint* in, DPoint* out, const CoordSys* cs, int n) {
  IntToPlane(in, out, cs, n);
}

void CoordIntRectUnscale(const IRect* in, DRect* out, const CoordSys* cs) {
  DRect r;
  IRectToDouble(in, &r);
  CoordUnscaleRect(&r, out, cs);
}

void CoordIntToUnits(const IPoint* in, DPoint* out, const CoordSys* cs, int n) {
  IntToPlane(in, out, cs, n);
  InternalAffineForward(out, out, cs, n);
}

void CoordIntRectToUnits(const IRect* in, DRect* out, const CoordSys* cs) {
  DRect r;
  CoordIntRectUnscale(in, &r, cs);
  InternalAffineForwardRect(&r, out, cs);
}

void CoordUnitsToInt(const DPoint* in, IPoint* out, const CoordSys* cs, int n, double* moved) {
  SlicedToInt(
      in, out, cs, n,
      [cs](const DPoint* i, DPoint* o, int m) { InternalAffineInverse(i, o, cs, m); }, moved);
}

void CoordUnitsRectToInt(const DRect* in, IRect* out, const CoordSys* cs) {
  DRect r;
  InternalAffineInverseRect(in, &r, cs);
  CoordScaleRect(&r, &r, cs);
  DRectToInt(&r, out);
}

void CoordScalePointsToInt(const DPoint* in, IPoint* out, const CoordSys* cs, int n) {
  SlicedToInt(
      in, out, cs, n, [](const DPoint* i, DPoint* o, int m) { Copy(i, o, m); }, nullptr);
}

void LonLatToUnits(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  ForwardTurned(in, out, cs, n, LonLatTurnBeforeForward(in, n, cs));
  if (HasAffine(cs)) AffineForward(out, out, cs, n);
}

void LonLatRectToUnits(const DRect* in, DRect* out, const CoordSys* cs) {
  DRect turned = *in, r;
  if (Projects(cs)) {
    const double turn = RectTurn(*in, cs->centralMeridian - 180);
    turned.x1 += turn;
    turned.x2 += turn;
  }
  ProjForwardRect(&turned, &r, cs);
  AffineForwardRect(&r, out, cs);
}

void UnitsToLonLat(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  if (HasAffine(cs)) {
    AffineInverse(in, out, cs, n);
    ProjInversePoints(out, out, cs, n);
  } else {
    ProjInversePoints(in, out, cs, n);
  }
  LonLatRunAfterInverse(out, n, cs);
}

void UnitsRectToLonLat(const DRect* in, DRect* out, const CoordSys* cs) {
  DRect r;
  AffineInverseRect(in, &r, cs);
  ProjInverseRect(&r, out, cs);
  if (Projects(cs)) {
    const double turn = RectTurn(*out, -180);
    out->x1 += turn;
    out->x2 += turn;
  }
}

void LonLatToUnitsOnDatum(const DPoint* in, DPoint* out, const PXDatum* datum, const CoordSys* cs,
                          int n) {
  DatumShiftToCoordSys(in, out, datum, cs, n);
  LonLatToUnits(out, out, cs, n);
}

void LonLatRectToUnitsOnDatum(const DRect* in, DRect* out, const PXDatum* datum,
                              const CoordSys* cs) {
  DRect r;
  DatumShiftRectToCoordSys(in, &r, datum, cs);
  LonLatRectToUnits(&r, out, cs);
}

int LonLatToInt(const DPoint* in, IPoint* out, const PXDatum* datum, const CoordSys* cs, int n,
                double* moved) {
  // The turn is the whole run's, not a slice's: an object keeps together.
  const double turn = LonLatTurnBeforeForward(in, n, cs);
  int first = -1;
  int base = 0;
  SlicedToInt(
      in, out, cs, n,
      [&](const DPoint* i, DPoint* o, int m) {
        DatumShiftToCoordSys(i, o, datum, cs, m);
        ForwardTurned(o, o, cs, m, turn);
        if (first < 0) {
          const int at = CoordFirstWithoutPlace(i, o, m);
          if (at >= 0) first = base + at;
        }
        base += m;
        if (HasAffine(cs)) AffineForward(o, o, cs, m);
        InternalAffineInverse(o, o, cs, m);
      },
      moved);
  return first;
}

void LonLatRectToInt(const DRect* in, IRect* out, const PXDatum* datum, const CoordSys* cs) {
  DRect r;
  LonLatRectToUnitsOnDatum(in, &r, datum, cs);
  CoordUnitsRectToInt(&r, out, cs);
}

void PlaneToLonLat(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  InternalAffineForward(in, out, cs, n);
  UnitsToLonLat(out, out, cs, n);
}

void IntToLonLatNoDatum(const IPoint* in, DPoint* out, const CoordSys* cs, int n) {
  CoordIntToUnits(in, out, cs, n);
  UnitsToLonLat(out, out, cs, n);
}

void IntToLonLat(const IPoint* in, DPoint* out, PXDatum* datum, const CoordSys* cs, int n) {
  IntToLonLatNoDatum(in, out, cs, n);
  if (datum) CoordSysDatumRecord(cs, datum);
}

void IntRectToLonLat(const IRect* in, DRect* out, PXDatum* datum, const CoordSys* cs) {
  DRect r;
  CoordIntRectToUnits(in, &r, cs);
  UnitsRectToLonLat(&r, out, cs);
  if (datum) CoordSysDatumRecord(cs, datum);
}

void UnitsToLonLatWithDatum(const DPoint* in, DPoint* out, PXDatum* datum, const CoordSys* cs,
                            int n) {
  UnitsToLonLat(in, out, cs, n);
  if (datum) CoordSysDatumRecord(cs, datum);
}

void UnitsRectToLonLatWithDatum(const DRect* in, DRect* out, PXDatum* datum, const CoordSys* cs) {
  UnitsRectToLonLat(in, out, cs);
  if (datum) CoordSysDatumRecord(cs, datum);
}

void RectWithDatumRecord(const DRect* in, DRect* out, PXDatum* datum, const CoordSys* cs) {
  *out = *in;
  DRectNormalize(out);
  if (datum) CoordSysDatumRecord(cs, datum);
}

void CoordSysDatumRecord(const CoordSys* cs, PXDatum* out) {
  if (cs->flags & kCsNoDatum) {
    memset(out, 0, sizeof *out);
    out->ellipsoid = kEllipsoidNone;
  } else {
    memcpy(out, &cs->params.datum, sizeof *out);
  }
}

// ----- Points without a place ------------------------------------------------

int CoordFirstWithoutPlace(const DPoint* given, const DPoint* out, int n) {
  for (int i = 0; i < n; ++i) {
    if (std::isfinite(out[i].x) && std::isfinite(out[i].y)) continue;
    if (!given || (std::isfinite(given[i].x) && std::isfinite(given[i].y))) return i;
  }
  return -1;
}

void CoordSysRefusePoint(const CoordSys* cs, DPoint point, bool lonLat) {
  char where[96], system[128];
  std::snprintf(where, sizeof where, lonLat ? "longitude %.9g, latitude %.9g" : "x %.9g, y %.9g",
                point.x, point.y);
  const int p = cs->projection;
  if (ProjectionIsTransverseMercator(p))
    std::snprintf(system, sizeof system, "projection %d (transverse Mercator on %.9g)", p,
                  cs->centralMeridian);
  else
    std::snprintf(system, sizeof system, "projection %d", p);
  ErrorPush(kErrorSeverity, kErrPointNoPlace, where, system);
}

// ----- Unit services ---------------------------------------------------------

namespace {

const CoordSysServices kUnitServices = {LonLatToUnits, LonLatRectToUnits, UnitsToLonLat,
                                        UnitsRectToLonLat, CoordSysUnits};

}  // namespace

void CoordSysInstallUnitServices() { UnitSetCoordSysServices(&kUnitServices); }

}  // namespace layerio
