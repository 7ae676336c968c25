// The projection registry, one entry per valid projection number, and the
// caller that runs a row's one-point routines over n points with the steps
// they share.
#include <cmath>
#include <cstdio>

#include "mapfile/coordsys/projection.h"

namespace layerio {

namespace {

// clang-format off
constexpr ProjectionEntry kProjections[] = {
    // row                       family, default bounds, square centre    number, projection
    {&kProjRowNonEarth,            0, ProjBounds::kNonEarth, 0},  //  0 non-earth plane
    {&kProjRowLonLat,              0, ProjBounds::kLonLat,   0},  //  1 longitude/latitude
    {&kProjRowCylEqualArea,        2, ProjBounds::kWorld,    0},  //  2 cylindrical equal-area
    {&kProjRowLambertConic,        6, ProjBounds::kMercator, 0},  //  3 Lambert conformal conic
    {&kProjRowAzEqualArea,         3, ProjBounds::kWorld,    0},  //  4 azimuthal equal-area
    {&kProjRowAzEquidistant,       3, ProjBounds::kWorld,    0},  //  5 azimuthal equidistant
    {&kProjRowEqdConic,            6, ProjBounds::kWorld,    0},  //  6 equidistant conic
    {&kProjRowObliqueMercator,     6, ProjBounds::kWorld,    0},  //  7 Hotine oblique Mercator
    {&kProjRowTransverseMercator,  5, ProjBounds::kZone,     0},  //  8 transverse Mercator
    {&kProjRowAlbers,              6, ProjBounds::kWorld,    0},  //  9 Albers equal-area conic
    {&kProjRowMercator,            1, ProjBounds::kMercator, 0},  // 10 Mercator
    {&kProjRowMiller,              1, ProjBounds::kWorld,    0},  // 11 Miller
    {&kProjRowRobinson,            1, ProjBounds::kWorld,    0},  // 12 Robinson
    {&kProjRowMollweide,           1, ProjBounds::kWorld,    0},  // 13 Mollweide
    {&kProjRowEckertIV,            1, ProjBounds::kWorld,    0},  // 14 Eckert IV
    {&kProjRowEckertVI,            1, ProjBounds::kWorld,    0},  // 15 Eckert VI
    {&kProjRowSinusoidal,          1, ProjBounds::kWorld,    0},  // 16 sinusoidal
    {&kProjRowGall,                1, ProjBounds::kWorld,    0},  // 17 Gall
    {&kProjRowNzmg,                4, ProjBounds::kWorld,    0},  // 18 New Zealand Map Grid
    {&kProjRowLambertConic,        6, ProjBounds::kMercator, 0},  // 19 Lambert conic, Belgian 1972
    {&kProjRowStereographic,       5, ProjBounds::kSquare,   3},  // 20 stereographic
    {&kProjRowTransverseMercator,  5, ProjBounds::kZone,     0},  // 21 local grid
    {&kProjRowTransverseMercator,  5, ProjBounds::kZone,     0},  // 22 local grid
    {&kProjRowTransverseMercator,  5, ProjBounds::kZone,     0},  // 23 local grid
    {&kProjRowTransverseMercator,  5, ProjBounds::kZone,     0},  // 24 transverse Mercator, Krueger
    {&kProjRowObliqueCylindrical,  4, ProjBounds::kSquare,   2},  // 25 oblique cylindrical
    {&kProjRowMercator,            2, ProjBounds::kMercator, 0},  // 26 Mercator, standard parallel
    {&kProjRowPolyconic,           4, ProjBounds::kWorld,    0},  // 27 polyconic
    {&kProjRowAzEquidistant,       3, ProjBounds::kWorld,    0},  // 28 azimuthal equidistant
    {&kProjRowAzEqualArea,         3, ProjBounds::kWorld,    0},  // 29 azimuthal equal-area
    {&kProjRowCassini,             4, ProjBounds::kWorld,    0},  // 30 Cassini-Soldner
    {&kProjRowDoubleStereo,        5, ProjBounds::kSquare,   3},  // 31 double stereographic
};
// clang-format on

constexpr int kProjectionCount = int(sizeof kProjections / sizeof kProjections[0]);

}  // namespace

const ProjectionEntry* ProjectionEntryFor(int number) {
  return number >= 0 && number < kProjectionCount ? &kProjections[number] : nullptr;
}

const ProjectionRow* ProjectionRowFor(int number) {
  const ProjectionEntry* entry = ProjectionEntryFor(number);
  return entry ? entry->row : &kProjRowLonLat;
}

bool ProjectionNumberValid(int n) { return ProjectionEntryFor(n) != nullptr; }

int ProjectionFamily(int n) {
  const ProjectionEntry* entry = ProjectionEntryFor(n);
  return entry ? entry->family : 0;
}

namespace {

// The parameters of a projection that are latitudes or a scale factor, by
// their number in the clause (1 the first after the unit; 0 none).
struct ParamRoles {
  int latitudes[3];
  const char* latitudeWords[3];
  int scale;
};

ParamRoles RolesOf(int projection) {
  constexpr const char* kOrigin = "origin latitude";
  constexpr const char* kParallel = "standard parallel";
  constexpr const char* kFirst = "first standard parallel";
  constexpr const char* kSecond = "second standard parallel";
  switch (projection) {
    case 2:
    case 26:
      return {{2}, {kParallel}, 0};
    case 3:
    case 6:
    case 9:
    case 19:
      return {{2, 3, 4}, {kOrigin, kFirst, kSecond}, 0};
    case 7:
      return {{2}, {kOrigin}, 4};
    case 8:
    case 20:
    case 21:
    case 22:
    case 23:
    case 31:
      return {{2}, {kOrigin}, 3};
    case 4:
    case 5:
    case 18:
    case 25:
    case 27:
    case 28:
    case 29:
    case 30:
      return {{2}, {kOrigin}, 0};
    default:  // 24 reads neither its origin latitude nor its scale factor
      return {{0}, {nullptr}, 0};
  }
}

}  // namespace

bool ProjectionParamsRefused(int projection, const CoordSysParams* block, char* what, size_t size) {
  const int family = ProjectionFamily(projection);
  for (int k = 1; k <= family; ++k) {
    if (std::isfinite(block->params[k - 1])) continue;
    std::snprintf(what, size, "projection parameter %d is not a number", k);
    return true;
  }
  const ParamRoles roles = RolesOf(projection);
  for (int i = 0; i < 3 && roles.latitudes[i]; ++i) {
    const double v = block->params[roles.latitudes[i] - 1];
    if (v >= -90 && v <= 90) continue;
    std::snprintf(what, size, "%s %.15g lies past a pole", roles.latitudeWords[i], v);
    return true;
  }
  if (roles.scale) {
    const double k = block->params[roles.scale - 1];
    if (k == 0 || (k >= kScaleFactorLeast && k <= kScaleFactorMost)) return false;
    std::snprintf(what, size,
                  "scale factor %.15g is no map's: it must lie between %g and %g (0 for 1)", k,
                  kScaleFactorLeast, kScaleFactorMost);
    return true;
  }
  return false;
}

namespace {

// The false easting and northing of a row, in the system's units.
DPoint FalseOrigin(const ProjectionRow* row, const CoordSys* cs) {
  if (row->falseOrigin == 0) return {0, 0};
  return {ProjParam(cs, row->falseOrigin), ProjParam(cs, row->falseOrigin + 1)};
}

// The steps after the forward point routine.
inline void MetresToPlane(const ProjectionRow& row, DPoint origin, DPoint* q, const CoordSys* cs) {
  if (row.metres) ProjMetresToUnits(q, cs);
  if (row.falseOrigin != 0) {
    q->x += origin.x;
    q->y += origin.y;
  }
  if (row.planeForward) row.planeForward(q, cs);
}

}  // namespace

void ProjectionMetresToPlane(DPoint* p, const CoordSys* cs) {
  const ProjectionRow* row = ProjectionRowFor(cs->projection);
  MetresToPlane(*row, FalseOrigin(row, cs), p, cs);
}

// A copy of the row, so that the loop keeps its steps in registers across
// the calls of the point routines.
int ProjectionForwardPoints(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  const ProjectionRow row = *ProjectionRowFor(cs->projection);
  DPoint origin = FalseOrigin(&row, cs);
  bool radians = row.forwardTakes == ProjAngles::kRadians;
  for (int i = 0; i < n; ++i) {
    DPoint p = in[i];
    if (radians) ProjDegreesToRadians(&in[i], &p);
    DPoint q = row.forward(p, cs);
    MetresToPlane(row, origin, &q, cs);
    out[i] = q;
  }
  return 0;
}

int ProjectionInversePoints(const DPoint* in, DPoint* out, const CoordSys* cs, int n) {
  const ProjectionRow row = *ProjectionRowFor(cs->projection);
  DPoint origin = FalseOrigin(&row, cs);
  bool radians = row.inverseGives == ProjAngles::kRadians;
  for (int i = 0; i < n; ++i) {
    DPoint q = in[i];
    if (row.planeInverse) row.planeInverse(&q, cs);
    if (row.falseOrigin != 0) {
      q.x -= origin.x;
      q.y -= origin.y;
    }
    DPoint m = q;
    if (row.metres) ProjUnitsToMetres(&q, &m, cs);
    DPoint g = row.inverse(m, cs);
    if (radians)
      ProjRadiansToDegrees(&g, &out[i]);
    else
      out[i] = g;
  }
  return 0;
}

}  // namespace layerio
