// The small operations on coordinate-system records that every other part of
// the coordinate-system code uses: field access, matching, sanitising,
// affine inversion, default bounds and display precision.
//
// Matching compares parameter blocks byte for byte: the fields a match
// ignores are first copied from the second block into a copy of the first,
// so that they can never make a difference, and the copies are memcmp'd.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "mapfile/coordsys/coordsys.h"
#include "mapfile/coordsys/projection.h"
#include "mapfile/foundation/memory.h"

namespace layerio {

namespace {

// Half the side of the default square of the stereographic and oblique
// cylindrical systems, in metres.
constexpr double kDefaultSquareHalf = 100000000.0;
// DecimalsFor gives this in place of a count when the unit is degrees and the count would fall
// below -1, for example a step of 1000 degrees, whose count is -3.
constexpr uint16_t kDecimalsNone = 65535;
// Display formats: the zero format is chosen when the step is not positive, the other two for
// coordinates and for distances and areas.
constexpr uint16_t kFormatZero = 3;
constexpr uint16_t kFormatCoordinate = 10;
constexpr uint16_t kFormatMeasure = 4;
// Units in which CoordSysDisplayPrecision measures its step: distances in miles, areas in square
// miles.
constexpr int kUnitMile = 0;
constexpr int kUnitSquareMile = 14;


// The u16 at public offset 250, which matching ignores like the one at 246.
void CopyWord250(const CoordSysParams* from, CoordSysParams* to) {
  std::memcpy(to->reserved2 + 2, from->reserved2 + 2, 2);
}

// Builds a copy of a that takes b's value in every ignored field, so a memcmp of the whole block,
// padding included, differs only where a real field differs. Non-earth (0) ignores `one` and the
// quadrant; longitude/latitude (1) ignores its quadrant and first parameter. Every other
// projection ignores either the whole datum or just its number.
bool BlocksMatch(int projection, const CoordSysParams* a, const CoordSysParams* b,
                 bool ignoreDatum) {
  CoordSysParams copy;
  std::memcpy(&copy, a, sizeof copy);
  if (projection == 0) {
    copy.nonEarth.one = b->nonEarth.one;
    copy.nonEarth.quadrant = b->nonEarth.quadrant;
  } else {
    if (projection == 1) {
      copy.lonLatQuadrant = b->lonLatQuadrant;
      copy.params[0] = b->params[0];
    }
    if (ignoreDatum) {
      std::memcpy(&copy.datum, &b->datum, sizeof copy.datum);
    } else {
      copy.datum.number = b->datum.number;
    }
  }
  // Both reserved words are ignored for every projection number.
  copy.word246 = b->word246;
  CopyWord250(b, &copy);
  return std::memcmp(&copy, b, sizeof copy) == 0;
}

// Maps the rectangle through the forward affine in place, and only when the block's affine flag is
// set.
void AffineRect(const CoordSys* cs, DRect* r) {
  if (cs->params.flags & kParamsAffine) AffineForwardRect(r, r, cs);
}

// Decimals that show a step of h: a whole number of digits after the point
// (negative for steps of tens and more).
uint16_t DecimalsFor(double h, int unit) {
  // The negated test also catches zero, negative and NaN steps, which all get 50.
  if (!(h > 0)) return 50;
  // A step of 0.001 gives -log10 = 3, so three decimals; a step of 100 gives -2, a count of tens.
  int32_t decimals = NumRoundAwayFromZero(-std::log10(h));
  if (unit == kUnitDegree && decimals < -1) return kDecimalsNone;
  return uint16_t(decimals);
}

}  // namespace

uint16_t CoordSysProjection(const PXCoordSys* record) { return record->projection; }

void CoordSysParamsCopy(const PXCoordSys* record, CoordSysParams* out) {
  std::memcpy(out, &record->params, sizeof *out);
}

void CoordSysParamsClear(CoordSysParams* block) { std::memset(block, 0, sizeof *block); }

void CoordSysParamsDefault(CoordSysParams* block) {
  CoordSysParamsClear(block);
  DatumRecordGet(0, &block->datum);
  block->lonLatQuadrant = 2;
  block->params[0] = 0.0;
}

int CoordSysRecordUnits(const PXCoordSys* record) {
  if (record->projection == 0) return record->params.nonEarth.unit;
  if (record->projection == 1) return kUnitDegree;
  return record->params.projectedUnit;
}

// Unlike CoordSysRecordUnits, an affine block's own unit wins over the projection's.
int CoordSysUnits(const CoordSys* cs) {
  if (cs->params.flags & kParamsAffine) return cs->params.affineUnit;
  if (cs->projection == 0) return cs->params.nonEarth.unit;
  if (cs->projection == 1) return kUnitDegree;
  return cs->params.projectedUnit;
}

// The window flag overrides everything; only non-earth and longitude/latitude carry a quadrant, so
// projected systems are always quadrant 1.
int CoordSysOrientation(const CoordSys* cs) {
  if (cs->flags & kCsWindow) return 4;
  if (cs->projection == 0) return cs->params.nonEarth.quadrant;
  if (cs->projection == 1) return cs->params.lonLatQuadrant;
  return 1;
}

int CoordSysSecondOrientation(const CoordSys* cs) {
  if (cs->flags & kCsInternalAffine) return 4;
  if (cs->projection != 0) return 1;
  return cs->params.nonEarth.quadrant2;
}

bool CoordSysIsLayout(const CoordSys* cs) {
  return cs->projection == 0 && cs->params.nonEarth.quadrant2 == 4;
}

uint16_t CoordSysRecordWord246(const PXCoordSys* record) { return record->params.word246; }

// Each sign is the product of both orientations' signs: for o1 = 2 and o2 = 4, signX = -1 * 1 = -1
// and signY = 1 * -1 = -1. Any null output is skipped.
void CoordSysGetScale(const CoordSys* cs, int16_t* projection, CoordSysParams* block,
                      double* scaleX, double* scaleY, double* offsetX, double* offsetY) {
  int o1 = CoordSysOrientation(cs), o2 = CoordSysSecondOrientation(cs);
  double signX = QuadrantSignX(o1) * QuadrantSignX(o2);
  double signY = QuadrantSignY(o1) * QuadrantSignY(o2);
  if (projection) *projection = cs->projection;
  if (block) std::memcpy(block, &cs->params, sizeof *block);
  if (scaleX) *scaleX = cs->scaleX * signX;
  if (scaleY) *scaleY = cs->scaleY * signY;
  if (offsetX) *offsetX = cs->offsetX * signX;
  if (offsetY) *offsetY = cs->offsetY * signY;
}

// Compares the whole structure byte for byte, padding included, so two systems equal here also
// match under every looser test.
bool CoordSysEqual(const CoordSys* a, const CoordSys* b) {
  return std::memcmp(a, b, sizeof *a) == 0;
}

bool CoordSysMatch(const CoordSys* a, const CoordSys* b, bool ignoreDatum) {
  if (a->projection != b->projection) return false;
  // If either system has no datum, the datum is ignored whatever the caller asked.
  if ((a->flags | b->flags) & kCsNoDatum) ignoreDatum = true;
  return BlocksMatch(a->projection, &a->params, &b->params, ignoreDatum);
}

// b's affine flag, matrices and unit are copied into the copy of a, so affine differences can
// never count.
bool CoordSysMatchIgnoringAffine(const CoordSys* a, const CoordSys* b, bool ignoreDatum) {
  if (a->projection != b->projection) return false;
  if ((a->flags | b->flags) & kCsNoDatum) ignoreDatum = true;
  CoordSysParams copy;
  std::memcpy(&copy, &a->params, sizeof copy);
  copy.flags = (copy.flags & ~kParamsAffine) | (b->params.flags & kParamsAffine);
  std::memcpy(copy.affine, b->params.affine, sizeof copy.affine);
  std::memcpy(copy.affineInverse, b->params.affineInverse, sizeof copy.affineInverse);
  copy.affineUnit = b->params.affineUnit;
  return BlocksMatch(a->projection, &copy, &b->params, ignoreDatum);
}

// Both systems must have an internal affine or both lack one; when both have it, all six forward
// and six inverse elements must be equal.
bool CoordSysMatchWithInternalAffine(const CoordSys* a, const CoordSys* b, bool ignoreDatum) {
  if (!CoordSysMatch(a, b, ignoreDatum)) return false;
  bool hasA = a->flags & kCsInternalAffine, hasB = b->flags & kCsInternalAffine;
  if (hasA != hasB) return false;
  if (!hasA) return true;
  for (int i = 0; i < 6; ++i) {
    if (a->internalAffine[i] != b->internalAffine[i]) return false;
    if (a->internalAffineInverse[i] != b->internalAffineInverse[i]) return false;
  }
  return true;
}

// Force accepts any pair without a check; otherwise a matching pair is still refused if either
// internal affine has a nonzero element 1 or 3.
bool CoordSysRectCompatible(const CoordSys* a, const CoordSys* b, bool ignoreDatum, bool force) {
  if (force) return true;
  if (!CoordSysMatch(a, b, ignoreDatum)) return false;
  for (const CoordSys* cs : {a, b}) {
    if ((cs->flags & kCsInternalAffine) &&
        (cs->internalAffine[1] != 0 || cs->internalAffine[3] != 0)) {
      return false;
    }
  }
  return true;
}

void RectSanitize(DRect* r) {
  r->x1 = CoordSanitize(r->x1);
  r->y1 = CoordSanitize(r->y1);
  r->x2 = CoordSanitize(r->x2);
  r->y2 = CoordSanitize(r->y2);
}

// With x' = a x + b y + c and y' = d x + e y + f, the inverse is the adjugate over the
// determinant. For a = e = 2, b = d = f = 0 and c = 4, det = 4 and the inverse x = 0.5 x' - 2. A
// zero determinant returns false and leaves the inverse untouched.
bool AffineTransformInvert(const double affine[6], double inverse[6]) {
  const double a = affine[0], b = affine[1], c = affine[2];
  const double d = affine[3], e = affine[4], f = affine[5];
  double det = a * e - d * b;
  if (det == 0) return false;
  double out[6] = {e / det,  -b / det, (b * f - e * c) / det,
                   -d / det, a / det,  (d * c - a * f) / det};
  // Adding +0.0 turns -0.0 into +0.0: the inverse is stored in a record that
  // is compared byte for byte.
  for (int i = 0; i < 6; ++i) inverse[i] = out[i] + 0.0;
  return true;
}

// Builds a full system from the block so the world, Mercator and zone rectangles can go through
// LonLatRectToUnits. An invalid number falls to the world bounds, so a null entry never reaches
// the square case.
void ProjectionDefaultBounds(int projection, const CoordSysParams* block, DRect* out) {
  CoordSys cs;
  CoordSysInit(&cs, projection, block);
  const ProjectionEntry* entry = ProjectionEntryFor(projection);
  DRect r{};
  switch (entry ? entry->bounds : ProjBounds::kWorld) {
    case ProjBounds::kNonEarth:
      r = DRect{0, 0, 10, 10};
      break;
    case ProjBounds::kLonLat:
      r = DRect{-1000, -1000, 1000, 1000};
      AffineRect(&cs, &r);
      break;
    case ProjBounds::kMercator:
      r = DRect{-360, -85, 360, 85};
      LonLatRectToUnits(&r, &r, &cs);
      break;
    case ProjBounds::kZone:
      // The zone spans 60 degrees on either side of the central meridian that init stored.
      r = DRect{cs.centralMeridian - 60, -90, cs.centralMeridian + 60, 90};
      LonLatRectToUnits(&r, &r, &cs);
      break;
    case ProjBounds::kSquare: {
      double half = 0;
      // The half-side is converted from metres into the block's projected unit before it is placed
      // around the centre.
      UnitConvert(&half, block->projectedUnit, kDefaultSquareHalf, kUnitMetre);
      const double cx = block->params[entry->squareCentre];
      const double cy = block->params[entry->squareCentre + 1];
      r = DRect{cx - half, cy - half, cx + half, cy + half};
      AffineRect(&cs, &r);
      break;
    }
    case ProjBounds::kWorld:
      r = DRect{-360, -90, 360, 90};
      LonLatRectToUnits(&r, &r, &cs);
      break;
  }
  // Normalised because the projected corners may come out swapped.
  DRectNormalize(&r);
  *out = r;
}

// Takes the whole integer coordinate range, converts it into the system's units, then into the
// requested unit.
void CoordSysBoundsInUnits(const CoordSys* cs, DRect* out, int unit) {
  IRect whole{-kIntCoordLimit, -kIntCoordLimit, kIntCoordLimit, kIntCoordLimit};
  DRect r;
  CoordIntRectToUnits(&whole, &r, cs);
  UnitConvertRect(out, unit, &r, CoordSysUnits(cs), cs);
}

// The step is half the ground distance, in miles, between the integer points one above and one
// below the centre. Areas use the square of the step, in square miles. Coordinates use half the
// planar distance between the two points in the display unit.
void CoordSysDisplayPrecision(const CoordSys* cs, const IPoint* centre, DisplaySpec* coordinates,
                              DisplaySpec* distances, DisplaySpec* areas) {
  IPoint ends[2] = {{centre->x, centre->y - 1}, {centre->x, centre->y + 1}};
  double step = CoordIntDistance(&ends[0], &ends[1], cs, kUnitMile, 0, nullptr, 0) / 2;
  if (coordinates) {
    DPoint units[2];
    CoordIntToUnits(ends, units, cs, 2);
    int from = CoordSysUnits(cs);
    UnitConvertPoint(&units[0], coordinates->unit, &units[0], from, cs);
    UnitConvertPoint(&units[1], coordinates->unit, &units[1], from, cs);
    double h = PlanarDistance(&units[0], &units[1]) / 2;
    coordinates->decimals = DecimalsFor(h, coordinates->unit);
    coordinates->format = h > 0 ? kFormatCoordinate : kFormatZero;
  }
  if (distances) {
    double h = 0;
    UnitConvert(&h, distances->unit, step, kUnitMile);
    distances->decimals = DecimalsFor(h, distances->unit);
    distances->format = h > 0 ? kFormatMeasure : kFormatZero;
  }
  if (areas) {
    double h = 0;
    UnitConvert(&h, areas->unit, step * step, kUnitSquareMile);
    areas->decimals = DecimalsFor(h, areas->unit);
    areas->format = h > 0 ? kFormatMeasure : kFormatZero;
  }
}

// Quadrant codes: x is positive in 1 and 4, y in 1 and 2; every other code gives -1.
int QuadrantSignX(int code) { return code == 1 || code == 4 ? 1 : -1; }
int QuadrantSignY(int code) { return code == 1 || code == 2 ? 1 : -1; }

}  // namespace layerio
