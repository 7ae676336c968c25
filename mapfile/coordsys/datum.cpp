// Ellipsoids, datum records and the datum shift.
//
// A datum shift moves longitude/latitude (degrees) from one datum onto
// another by formula: the three-parameter (Molodensky) shift, the
// seven-parameter shift through geocentric coordinates, or the abridged
// seven-parameter shift, chosen by the process-wide method flag; or, for
// three kinds of datum pair and only while a grid's state reference is set,
// by that grid (datum_grid.h). Shifts never fail: a point outside the open
// ranges -360..360 and -90..90 is copied clamped, and every result is
// clamped to -360..360 and -90..90.
#include "mapfile/coordsys/datum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mapfile/coordsys/datum_grid.h"
#include "mapfile/coordsys/projection.h"

namespace layerio {

namespace {

constexpr int kEllipsoidFallback = 28;    // numbers beyond the table
constexpr int kCustomDatum = 999;         // ellipsoid and translation given in full
constexpr int kCustomDatum7 = 9999;       // the whole record given in full
constexpr int kMeshFallbackDatum = 1015;  // Bessel-side datum when a mesh cell is missing
constexpr double kArcSecondToRad = kDegToRad / 3600.0;
// The formulas divide by cos(latitude); their increments are worked out no
// closer to a pole than this.
constexpr double kFormulaLatitudeLimit = 89.9;
constexpr int kHelmertIterations = 10;
constexpr double kHelmertTolerance = 1e-9;  // radians

uint16_t gDatumShiftMethod = 1;

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

void ClampLonLat(DPoint* p) {
  p->x = Clamp(p->x, -360.0, 360.0);
  p->y = Clamp(p->y, -90.0, 90.0);
}

// The formulas shift only points strictly inside the longitude/latitude
// ranges (NaN fails the test and is left to the clamp).
bool Shiftable(const DPoint* p) {
  return p->x > -360.0 && p->x < 360.0 && p->y > -90.0 && p->y < 90.0;
}

bool IsTableDatum(int n) {
  return (n >= 0 && n < kDatumTableCount) ||
         (n >= kDatumTable7First && n < kDatumTable7First + kDatumTable7Count);
}

bool RotationsAndScaleZero(const PXDatum* d) {
  return d->rx == 0 && d->ry == 0 && d->rz == 0 && d->scale == 0;
}

bool TranslationZero(const PXDatum* d) { return d->dx == 0 && d->dy == 0 && d->dz == 0; }

// ----- Datum tests of the grid dispatch --------------------------------------

bool DatumIsClarke1866Range(const PXDatum* d) {
  return (d->ellipsoid == 7 || d->ellipsoid == 8) && d->dx >= -20 && d->dx <= 20 && d->dy >= 100 &&
         d->dy <= 170 && d->dz >= 160 && d->dz <= 210;
}

bool DatumIsEllipsoid0Zero(const PXDatum* d) {
  return d->ellipsoid == 0 && TranslationZero(d) && RotationsAndScaleZero(d);
}

bool DatumIsEllipsoid28Zero(const PXDatum* d) {
  return d->ellipsoid == 28 && TranslationZero(d) && RotationsAndScaleZero(d);
}

bool DatumIsBessel128(const PXDatum* d) {
  return d->ellipsoid == 10 && d->dx == -128 && d->dy == 481 && d->dz == 664 &&
         RotationsAndScaleZero(d);
}

bool DatumIsBesselRange(const PXDatum* d) {
  return d->ellipsoid == 10 && d->dx >= -168 && d->dx <= -128 && d->dy >= 502 && d->dy <= 512 &&
         d->dz >= 665 && d->dz <= 705 && RotationsAndScaleZero(d);
}

bool DatumIsClarke1880Ign(const PXDatum* d) {
  return d->ellipsoid == 30 && d->dx == -168 && d->dy == -60 && d->dz == 320 && d->rx == 0 &&
         d->ry == 0 && d->rz == 0;
}

bool DatumIsReferenceZero(const PXDatum* d) {
  return DatumIsEllipsoid0Zero(d) || DatumIsEllipsoid28Zero(d);
}

bool DatumIsBessel(const PXDatum* d) { return DatumIsBessel128(d) || DatumIsBesselRange(d); }

// ----- Grid shifts ------------------------------------------------------------
//
// Three grid-based shifts are preferred over the formulas for particular
// datum pairs: a pair set of latitude/longitude grid files (Clarke 1866 datums
// against the reference), a mesh table (the reference against Bessel datums)
// and a node grid of geocentric translations (the reference against Clarke
// 1880 IGN). Each is engaged only while its state reference is set
// (datum_grid.h), which nothing in the library does; every point a grid does
// not shift takes the formula shift.

enum class GridRoute { kNone, kPairForward, kPairInverse, kMeshToBessel, kMeshFromBessel, kNode };

GridRoute ChooseGridRoute(const PXDatum* source, const PXDatum* destination) {
  const DatumGrids& grids = DatumGridsInUse();
  if (grids.pairSet != nullptr) {
    if (DatumIsClarke1866Range(source) && DatumIsEllipsoid0Zero(destination))
      return GridRoute::kPairForward;
    if (DatumIsEllipsoid0Zero(source) && DatumIsClarke1866Range(destination))
      return GridRoute::kPairInverse;
  }
  if (grids.mesh != nullptr) {
    if (DatumIsReferenceZero(source) && DatumIsBessel(destination)) return GridRoute::kMeshToBessel;
    if (DatumIsBessel(source) && DatumIsReferenceZero(destination))
      return GridRoute::kMeshFromBessel;
  }
  if (grids.node != nullptr) {
    if ((DatumIsReferenceZero(source) && DatumIsClarke1880Ign(destination)) ||
        (DatumIsClarke1880Ign(source) && DatumIsReferenceZero(destination)))
      return GridRoute::kNode;
  }
  return GridRoute::kNone;
}

// ----- Formula shifts -----------------------------------------------------------

using FormulaFn = void (*)(const DPoint* in, DPoint* out, const DatumShiftTerms* terms);

FormulaFn ChooseFormula(const DatumShiftTerms* terms) {
  if (gDatumShiftMethod == 0) return DatumShiftAbridged;
  return terms->translationOnly ? DatumShiftMolodensky : DatumShiftHelmert;
}

void FormulaShift(const DPoint* in, DPoint* out, const DatumShiftTerms* terms, int n) {
  FormulaFn formula = ChooseFormula(terms);
  for (int i = 0; i < n; ++i) formula(&in[i], &out[i], terms);
}

// ----- One direction of a pair, and its inverse ----------------------------------
//
// The formulas are first-order: run from A to B and then, with the signs of
// the differences reversed, from B to A, a point lands up to 1.3e-6 degrees
// (0.14 m) from where it started. A point carried to another datum and back
// must come back where it was, so each pair has one direction in which the
// formula runs, and the other is that formula's inverse, solved for. The
// formula runs towards the datum without a shift (the reference its
// parameters are given against, such as WGS 84), as the datums' parameters
// are written; between two datums that both have one, or both have none,
// from the record that sorts after the other byte for byte, so that the
// choice is the same whichever way the pair is asked for.

bool NoShift(const PXDatum* d) { return TranslationZero(d) && RotationsAndScaleZero(d); }

bool FormulaRunsForward(const PXDatum* source, const PXDatum* destination) {
  const bool sourceBare = NoShift(source), destinationBare = NoShift(destination);
  if (sourceBare != destinationBare) return destinationBare;
  PXDatum left, right;
  memcpy(&left, source, sizeof left);
  memcpy(&right, destination, sizeof right);
  left.number = right.number = 0;
  return memcmp(&left, &right, sizeof left) >= 0;
}

// Steps of the inverse: each moves p by what F(p) still misses q by, which
// converges by a factor of the shift's own slope a step (about 1e-4): the
// start and two steps reach the tolerance almost everywhere, and the last
// miss, then below it, is taken off as well. Within a few kilometres of a
// pole, where a shift through geocentric coordinates turns a point's
// longitude by whole degrees, the slope is no longer small; there Newton's
// steps, with the slope measured, take over.
constexpr int kPlainSteps = 4;
constexpr int kInverseSteps = 30;
constexpr double kInverseTolerance = 1e-10;  // degrees, about 10 micrometres
constexpr double kSlopeStep = 1e-7;          // degrees

// How fast a formula's shift can change with the point, at most, in
// degrees of shift a degree of move, before the 1/cos^2 of the latitude its
// longitude increment takes: three times the largest part of the shift a
// unit of each term can make (metres over the earth's radius).
double ShiftSlopeBound(const DatumShiftTerms* t) {
  const double a = t->source.a;
  const double metres =
      std::fabs(t->dx) + std::fabs(t->dy) + std::fabs(t->dz) + std::fabs(t->destination.a - a) +
      a * std::fabs(t->destination.f - t->source.f) +
      a * (std::fabs(t->rx) + std::fabs(t->ry) + std::fabs(t->rz) + std::fabs(t->scale));
  return 3 * metres / (a * (1 - t->source.f));
}

// What F(p) misses q by, longitudes compared across whole turns.
DPoint Missed(FormulaFn formula, const DatumShiftTerms* terms, const DPoint& p, const DPoint& q) {
  DPoint f;
  formula(&p, &f, terms);
  const double dx = q.x - f.x;
  return {std::fabs(dx) <= 180 ? dx : std::remainder(dx, 360.0), q.y - f.y};
}

double Size(const DPoint& d) { return std::max(std::fabs(d.x), std::fabs(d.y)); }

// The point p whose shift by the formula is q, from q itself (whose first
// step gives q - (F(q) - q)); the nearest found when none reaches the
// tolerance. A point the formulas do not shift is copied, as the formula
// copies it.
void FormulaInverse(const DPoint* in, DPoint* out, const DatumShiftTerms* terms, int n) {
  FormulaFn formula = ChooseFormula(terms);
  const double slope = ShiftSlopeBound(terms);
  for (int i = 0; i < n; ++i) {
    const DPoint q = in[i];
    if (!Shiftable(&q)) {
      out[i] = q;
      ClampLonLat(&out[i]);
      continue;
    }
    // A plain step leaves p off by the slope times what it moved p by, so
    // a miss below `enough` needs no step after the one it gives.
    const double c = cos(Clamp(q.y, -kFormulaLatitudeLimit, kFormulaLatitudeLimit) * kDegToRad);
    const double enough = std::max(kInverseTolerance, kInverseTolerance * c * c / slope);
    DPoint p = q, best = q;
    double bestSize = HUGE_VAL;
    for (int step = 0; step < kInverseSteps; ++step) {
      const DPoint missed = Missed(formula, terms, p, q);
      const double size = Size(missed);
      const bool plain = step < kPlainSteps;
      // A plain step moves p by about what is missed: once that, or the
      // error it leaves, is below the tolerance, so is the last move.
      if (plain && size <= enough) {
        best = {p.x + missed.x, p.y + missed.y};
        break;
      }
      if (size < bestSize) {
        best = p;
        bestSize = size;
      }
      if (size == 0) break;
      if (plain) {
        p.x += missed.x;
        p.y += missed.y;
        continue;
      }
      // Newton: the slope of F at p, from one small step each way, and
      // the move that cancels what is missed (F's slope is that of the
      // point's own move, less the change of what is missed); its own
      // size says how near p has come.
      const DPoint alongX = Missed(formula, terms, {p.x + kSlopeStep, p.y}, q);
      const DPoint alongY = Missed(formula, terms, {p.x, p.y + kSlopeStep}, q);
      const double a = (missed.x - alongX.x) / kSlopeStep, b = (missed.x - alongY.x) / kSlopeStep;
      const double c = (missed.y - alongX.y) / kSlopeStep, d = (missed.y - alongY.y) / kSlopeStep;
      const double det = a * d - b * c;
      if (!(std::fabs(det) > 0)) break;
      const DPoint move = {(d * missed.x - b * missed.y) / det,
                           (a * missed.y - c * missed.x) / det};
      p.x += move.x;
      p.y += move.y;
      if (Size(move) <= kInverseTolerance) {
        best = p;
        break;
      }
    }
    out[i] = best;
    ClampLonLat(&out[i]);
  }
}

// The formula shift of a pair, in the direction its formula runs or as the
// inverse of the other.
struct PairFormula {
  DatumShiftTerms terms;
  bool inverse;
};

void PairFormulaInit(const PXDatum* source, const EllipsoidParams* sourceEll,
                     const PXDatum* destination, const EllipsoidParams* destinationEll,
                     PairFormula* pair) {
  pair->inverse = !FormulaRunsForward(source, destination);
  if (pair->inverse)
    DatumShiftTermsInit(destination, destinationEll, source, sourceEll, &pair->terms);
  else
    DatumShiftTermsInit(source, sourceEll, destination, destinationEll, &pair->terms);
}

void PairFormulaShift(const DPoint* in, DPoint* out, const PairFormula& pair, int n) {
  if (pair.inverse)
    FormulaInverse(in, out, &pair.terms, n);
  else
    FormulaShift(in, out, &pair.terms, n);
}

// The angles a formula works with: lambda and phi of the point, and phi held
// off the poles for the increments (cos phi is a divisor there).
struct FormulaAngles {
  double lambda, phi, phiNear;
};

void FormulaStart(const DPoint* in, const DatumShiftTerms* terms, FormulaAngles* angles) {
  angles->lambda = (in->x + terms->primeSource) * kDegToRad;
  angles->phi = in->y * kDegToRad;
  angles->phiNear = Clamp(in->y, -kFormulaLatitudeLimit, kFormulaLatitudeLimit) * kDegToRad;
}

void FormulaFinish(double lambda, double phi, const DatumShiftTerms* terms, DPoint* out) {
  out->x = lambda * kRadToDeg - terms->primeDestination;
  out->y = phi * kRadToDeg;
  ClampLonLat(out);
}

}  // namespace

// ----- Ellipsoids -------------------------------------------------------------------

bool EllipsoidNumberValid(int n) { return n >= 0 && n < kEllipsoidCount; }

void EllipsoidGet(int n, EllipsoidParams* out) {
  const EllipsoidRow& row = kEllipsoidTable[EllipsoidNumberValid(n) ? n : kEllipsoidFallback];
  out->a = row.semiMajorAxis;
  out->f = row.inverseFlattening == 0 ? 0.0 : 1.0 / row.inverseFlattening;
  out->e2 = (2.0 - out->f) * out->f;
}

// ----- Datum records ------------------------------------------------------------

bool DatumNumberValid(int n) { return IsTableDatum(n) || n == kCustomDatum || n == kCustomDatum7; }

void DatumRecordClear(PXDatum* record) { memset(record, 0, sizeof *record); }

void DatumRecordGet(int n, PXDatum* out) {
  DatumRecordClear(out);
  if (n >= 0 && n < kDatumTableCount) {
    const DatumRow& row = kDatumTable[n];
    out->ellipsoid = row.ellipsoid;
    out->dx = row.dx;
    out->dy = row.dy;
    out->dz = row.dz;
    out->number = uint16_t(n);
  } else if (n >= kDatumTable7First && n < kDatumTable7First + kDatumTable7Count) {
    memcpy(out, &kDatumTable7[n - kDatumTable7First], sizeof *out);
  } else {
    out->ellipsoid = kEllipsoidFallback;
  }
}

bool DatumRecordEqual(const PXDatum* a, const PXDatum* b) {
  if (memcmp(a, b, sizeof *a) == 0) return true;
  PXDatum left, right;
  memcpy(&left, a, sizeof left);
  memcpy(&right, b, sizeof right);
  left.number = 0;
  right.number = 0;
  return memcmp(&left, &right, sizeof left) == 0;
}

bool DatumRecordMatches(int n, const PXDatum* record) {
  if (!DatumNumberValid(n)) return false;
  PXDatum table;
  DatumRecordGet(n, &table);
  return DatumRecordEqual(record, &table);
}

// The record's own number is taken only when it names a table datum: 999 and
// 9999 announce values that follow in a clause, so they never stand alone.
bool DatumNumberFind(const PXDatum* record, int* number) {
  if (IsTableDatum(record->number) && DatumRecordMatches(record->number, record)) {
    *number = record->number;
    return true;
  }
  for (int n = 0; n < kDatumTableCount; ++n) {
    if (DatumRecordMatches(n, record)) {
      *number = n;
      return true;
    }
  }
  for (int n = kDatumTable7First; n < kDatumTable7First + kDatumTable7Count; ++n) {
    if (DatumRecordMatches(n, record)) {
      *number = n;
      return true;
    }
  }
  return false;
}

// ----- Shifts -------------------------------------------------------------------

void DatumShiftTermsInit(const PXDatum* source, const EllipsoidParams* sourceEll,
                         const PXDatum* destination, const EllipsoidParams* destinationEll,
                         DatumShiftTerms* terms) {
  memset(terms, 0, sizeof *terms);
  terms->dx = source->dx - destination->dx;
  terms->dy = source->dy - destination->dy;
  terms->dz = source->dz - destination->dz;
  terms->rx = (source->rx - destination->rx) * kArcSecondToRad;
  terms->ry = (source->ry - destination->ry) * kArcSecondToRad;
  terms->rz = (source->rz - destination->rz) * kArcSecondToRad;
  terms->scale = (source->scale - destination->scale) * 1e-6;
  terms->translationOnly = terms->rx == 0 && terms->ry == 0 && terms->rz == 0 && terms->scale == 0;
  terms->primeSource = source->primeMeridian;
  terms->primeDestination = destination->primeMeridian;
  terms->source = *sourceEll;
  terms->destination = *destinationEll;
}

// Where a point lies within 0.1 degree of a pole the increments are those at
// latitude +/-89.9 but are added to the point's own latitude, so that the
// point keeps its place instead of being pulled down to 89.9.
void DatumShiftMolodensky(const DPoint* in, DPoint* out, const DatumShiftTerms* t) {
  if (!Shiftable(in)) {
    *out = *in;
    ClampLonLat(out);
    return;
  }
  FormulaAngles g;
  FormulaStart(in, t, &g);
  const double a = t->source.a, e2 = t->source.e2, f = t->source.f;
  const double da = t->destination.a - a, df = t->destination.f - f;
  const double b = (1.0 - f) * a;
  const double sinPhi = sin(g.phiNear), cosPhi = cos(g.phiNear);
  const double sinLam = sin(g.lambda), cosLam = cos(g.lambda);
  const double w = sqrt(1.0 - e2 * sinPhi * sinPhi);
  const double nu = a / w;
  const double rho = (1.0 - e2) * a / (w * w * w);
  const double lambda = g.lambda + (cosLam * t->dy - sinLam * t->dx) / (nu * cosPhi);
  const double phi = g.phi + (nu * cosPhi * sinPhi * e2 * da / a +
                              ((nu * b / a + rho * a / b) * sinPhi * df + t->dz) * cosPhi -
                              (cosLam * t->dx + sinLam * t->dy) * sinPhi) /
                                 rho;
  FormulaFinish(lambda, phi, t, out);
}

namespace {

// Through geocentric coordinates, whatever the terms hold: the seven
// parameters, or a translation alone where it must be applied that way.
void GeocentricShift(const DPoint* in, DPoint* out, const DatumShiftTerms* t) {
  if (!Shiftable(in)) {
    *out = *in;
    ClampLonLat(out);
    return;
  }
  FormulaAngles g;
  FormulaStart(in, t, &g);
  // Geocentric coordinates at height 0; no division by cos phi here, so the
  // point's own latitude is used.
  const double a = t->source.a, e2 = t->source.e2;
  const double sinPhi = sin(g.phi), cosPhi = cos(g.phi);
  const double nu = a / sqrt(1.0 - e2 * sinPhi * sinPhi);
  const double x = nu * cosPhi * cos(g.lambda);
  const double y = nu * cosPhi * sin(g.lambda);
  const double z = nu * (1.0 - e2) * sinPhi;
  const double k = 1.0 + t->scale;
  const double x2 = k * x + t->rz * y - t->ry * z + t->dx;
  const double y2 = k * y - t->rz * x + t->rx * z + t->dy;
  const double z2 = k * z + t->ry * x - t->rx * y + t->dz;

  const double a2 = t->destination.a, e22 = t->destination.e2;
  const double p = sqrt(x2 * x2 + y2 * y2);
  double phi = g.phi;
  for (int i = 0; i < kHelmertIterations; ++i) {
    const double s = sin(phi);
    const double next = atan2(z2 + a2 / sqrt(1.0 - e22 * s * s) * e22 * s, p);
    const double change = fabs(next - phi);
    phi = next;
    if (change < kHelmertTolerance) break;
  }
  // atan2 folds the longitude into -180..180; a point that started near or
  // beyond the antimeridian stays on its side.
  double lambda = atan2(y2, x2);
  const double startDegrees = in->x + t->primeSource;
  if (startDegrees >= 179.0 && lambda < 0) lambda += 2.0 * kPi;
  if (startDegrees <= -179.0 && lambda > 0) lambda -= 2.0 * kPi;
  FormulaFinish(lambda, phi, t, out);
}

}  // namespace

void DatumShiftHelmert(const DPoint* in, DPoint* out, const DatumShiftTerms* t) {
  if (t->translationOnly)
    DatumShiftMolodensky(in, out, t);
  else
    GeocentricShift(in, out, t);
}

void DatumShiftAbridged(const DPoint* in, DPoint* out, const DatumShiftTerms* t) {
  if (!Shiftable(in)) {
    *out = *in;
    ClampLonLat(out);
    return;
  }
  FormulaAngles g;
  FormulaStart(in, t, &g);
  const double a = t->source.a, e2 = t->source.e2;
  const double da = t->destination.a - a, df = t->destination.f - t->source.f;
  const double sinPhi = sin(g.phiNear), cosPhi = cos(g.phiNear);
  const double sinLam = sin(g.lambda), cosLam = cos(g.lambda);
  double pPhi, pLam;
  if (t->translationOnly) {
    pPhi = cosPhi * t->dz - (cosLam * t->dx + sinLam * t->dy) * sinPhi;
    pLam = cosLam * t->dy - sinLam * t->dx;
  } else {
    pPhi = cosPhi * t->dz +
           (cosLam * t->ry - sinLam * t->rx - cosPhi * sinPhi * t->scale * e2) * a -
           (cosLam * t->dx + sinLam * t->dy) * sinPhi;
    pLam = cosLam * t->dy + ((cosLam * t->rx + sinLam * t->ry) * sinPhi - cosPhi * t->rz) * a -
           sinLam * t->dx;
  }
  const double lambda = g.lambda + pLam / (a * cosPhi);
  const double phi = g.phi + pPhi / a + cosPhi * sinPhi * (2.0 * df + da * e2 / a);
  FormulaFinish(lambda, phi, t, out);
}

namespace {

// The Bessel-side datum of a mesh pair replaced by the fixed one: the
// formula shift for points the mesh cannot shift.
void MeshFallbackFormula(const PXDatum* source, const EllipsoidParams* sourceEll,
                         const PXDatum* destination, const EllipsoidParams* destinationEll,
                         bool towardsBessel, PairFormula* pair) {
  PXDatum bessel;
  DatumRecordGet(kMeshFallbackDatum, &bessel);
  EllipsoidParams besselEll;
  EllipsoidGet(bessel.ellipsoid, &besselEll);
  if (towardsBessel)
    PairFormulaInit(source, sourceEll, &bessel, &besselEll, pair);
  else
    PairFormulaInit(&bessel, &besselEll, destination, destinationEll, pair);
}

// One point through the node grid: the translation interpolated at the
// point (its Greenwich longitude) stands in for the Clarke 1880 side's, and
// moves the point through geocentric coordinates. False when the grid does
// not hold the point.
bool NodeShift(const NodeGrid* grid, const DPoint* in, DPoint* out, const DatumShiftTerms* terms,
               bool fromClarke) {
  double t[3];
  if (!Shiftable(in) || !NodeGridTranslation(grid, in->x + terms->primeSource, in->y, t))
    return false;
  DatumShiftTerms node = *terms;
  const double sense = fromClarke ? 1.0 : -1.0;
  node.dx = sense * t[0];
  node.dy = sense * t[1];
  node.dz = sense * t[2];
  node.rx = node.ry = node.rz = node.scale = 0;
  node.translationOnly = true;
  GeocentricShift(in, out, &node);
  return true;
}

}  // namespace

void DatumShiftPoints(const DPoint* in, const PXDatum* source, const EllipsoidParams* sourceEll,
                      DPoint* out, const PXDatum* destination,
                      const EllipsoidParams* destinationEll, int n) {
  if (n <= 0) return;
  const GridRoute route = ChooseGridRoute(source, destination);
  const DatumGrids& grids = DatumGridsInUse();
  PairFormula formula;
  if (route == GridRoute::kMeshToBessel || route == GridRoute::kMeshFromBessel)
    MeshFallbackFormula(source, sourceEll, destination, destinationEll,
                        route == GridRoute::kMeshToBessel, &formula);
  else
    PairFormulaInit(source, sourceEll, destination, destinationEll, &formula);
  if (route == GridRoute::kNone) {
    PairFormulaShift(in, out, formula, n);
    return;
  }
  // The node grid's translation stands in for one side's in a shift that
  // runs from the source to the destination.
  DatumShiftTerms terms;
  DatumShiftTermsInit(source, sourceEll, destination, destinationEll, &terms);
  const bool nodeFromClarke = DatumIsClarke1880Ign(source);
  for (int i = 0; i < n; ++i) {
    bool shifted = false;
    if (Shiftable(&in[i])) {
      switch (route) {
        case GridRoute::kPairForward:
          shifted = GridPairShift(grids.pairSet, &in[i], &out[i]);
          break;
        case GridRoute::kPairInverse:
          shifted = GridPairShiftInverse(grids.pairSet, &in[i], &out[i]);
          break;
        case GridRoute::kMeshToBessel:
        case GridRoute::kMeshFromBessel:
          shifted = MeshShift(grids.mesh, &in[i], &out[i], route == GridRoute::kMeshToBessel);
          break;
        case GridRoute::kNode:
          shifted = NodeShift(grids.node, &in[i], &out[i], &terms, nodeFromClarke);
          break;
        case GridRoute::kNone:
          break;
      }
    }
    if (shifted)
      ClampLonLat(&out[i]);
    else
      PairFormulaShift(&in[i], &out[i], formula, 1);
  }
}

void DatumShiftRect(const DRect* in, const PXDatum* source, const EllipsoidParams* sourceEll,
                    DRect* out, const PXDatum* destination, const EllipsoidParams* destinationEll) {
  DPoint corners[4];
  DRectCorners(in, corners);
  DatumShiftPoints(corners, source, sourceEll, corners, destination, destinationEll, 4);
  DRect box;
  DRectSetEmpty(&box);
  for (const DPoint& p : corners) DRectAddPoint(&box, &p);
  *out = box;
}

uint16_t DatumShiftMethod() { return gDatumShiftMethod; }

void SetDatumShiftMethod(uint16_t method) { gDatumShiftMethod = method; }

}  // namespace layerio
