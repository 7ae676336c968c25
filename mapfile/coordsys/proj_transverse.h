// The transverse family: transverse Mercator (8) with its local grid variants
// (21, 22, 23) and the Krueger-series variant (24), Cassini-Soldner (30) and
// the American polyconic (27), with the rectangles they share.
//
// Projections 8 and 21-24 share one row; the routines branch on the number.
// The local grids follow the transverse Mercator with a two-dimensional
// polynomial into a local grid inside a fixed window (GridPolyTable,
// GridPolyEval); points outside the window are clamped onto its edge first.
#pragma once

#include "mapfile/coordsys/projection.h"

namespace layerio {

void TmInit(CoordSys* cs);
double TmScale(const CoordSys* cs, const DPoint* lonLat);
DPoint TmInverse(DPoint p, const CoordSys* cs);
DPoint TmForward(DPoint p, const CoordSys* cs);
// The local grids' polynomial step (21, 22, 23; nothing for the others), in
// the system's units: forward after the false origin, inverse before it.
void TmGridForward(DPoint* p, const CoordSys* cs);
void TmGridInverse(DPoint* p, const CoordSys* cs);

// The Krueger series of the whole family, in metres and radians without the
// unit, false-origin and degree steps. Init takes k0 and the origin latitude
// (1 and 0 for 24, whose point routines use neither); the point routines
// give false for a point further than kTmArcLimitDegrees of arc from the
// central meridian on the conformal sphere (or, inverse, a plane point no
// such point maps to), where the series no longer holds a millimetre. The
// scale is kSingular there.
inline constexpr double kTmArcLimitDegrees = 67.0;
void KrugerInit(CoordSys* cs, double k0, double phi0);
bool KrugerForwardPoint(const CoordSys* cs, double lambda, double phi, double* x, double* y);
bool KrugerInversePoint(const CoordSys* cs, double x, double y, double* lambda, double* phi);
double KrugerScale(const CoordSys* cs, double lambda, double phi);
// The rectangle, in the system's units, that holds every point the forward
// gives (a rectangle reaching beyond the limit covers it).
void TmImageBox(const CoordSys* cs, DRect* out);

// A grid polynomial table: [0] the degree d; block A of (d+1)(d+2)/2
// coefficients; the origin oy; block B; the origin ox. Within a block the
// coefficient of s^i t^j sits in group j (ascending), position i (ascending).
// The table of projection 21, 22 or 23, forward or inverse; null for any
// other number.
const double* GridPolyTable(int projection, bool inverse);
// Number of doubles in a table of degree d.
int GridPolyTableSize(int degree);
// Block A gives the new y from s = y - oy, t = x - ox; block B the new x from
// s = x - ox, t = y - oy.
void GridPolyEval(const double* table, const DPoint* in, DPoint* out);

void CassiniInit(CoordSys* cs);
DPoint CassiniInverse(DPoint p, const CoordSys* cs);
DPoint CassiniForward(DPoint p, const CoordSys* cs);

void PolyconicInit(CoordSys* cs);
DPoint PolyconicInverse(DPoint p, const CoordSys* cs);
DPoint PolyconicForward(DPoint p, const CoordSys* cs);

}  // namespace layerio
