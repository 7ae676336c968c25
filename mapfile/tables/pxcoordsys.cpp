// The coordinate-system and object services of the exported interface: a
// table's and the caller's coordinate systems, clause text, datums and
// ellipsoids, a table's object counts, and conversion, distance and
// intersection of public object records.
//
// Public records (::PXCoordSys, ::PXDatum) are byte images of the library's
// own (layerio::PXCoordSys, layerio::PXDatum) and cross by copy.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "layerio.h"
#include "mapfile/coordsys/coordsys.h"
#include "mapfile/objects/geom.h"
#include "mapfile/objects/predicates.h"
#include "mapfile/tables/interface.h"
#include "mapfile/tables/pxcoordsys.h"
#include "mapfile/tables/pxobject.h"
#include "mapfile/tables/table.h"

static_assert(sizeof(::PXCoordSys) == sizeof(layerio::PXCoordSys));
static_assert(sizeof(::PXDatum) == sizeof(layerio::PXDatum));
static_assert(offsetof(layerio::PXCoordSys, projection) == PX_COORDSYS_PROJECTION &&
                  offsetof(layerio::PXCoordSys, bounds) == PX_COORDSYS_BOUNDS,
              "the fields the public header names");
static_assert(offsetof(layerio::PXDatum, ellipsoid) == PX_DATUM_ELLIPSOID &&
                  offsetof(layerio::PXDatum, dx) == PX_DATUM_SHIFT &&
                  offsetof(layerio::PXDatum, scale) == PX_DATUM_SHIFT + 6 * sizeof(double) &&
                  offsetof(layerio::PXDatum, primeMeridian) == PX_DATUM_PRIME_MERIDIAN &&
                  offsetof(layerio::PXDatum, number) == PX_DATUM_NUMBER &&
                  offsetof(layerio::PXCoordSys, params) == PX_COORDSYS_DATUM,
              "the datum fields the public header names");

namespace layerio {

namespace {

constexpr uint16_t kFail = 0;
constexpr int16_t kErrNoMapFile = 1920;
constexpr size_t kClauseSize = 300;
constexpr size_t kStringSize = 254;
constexpr int kProjectionLonLat = 1;
// The integer range every system spans.
constexpr IRect kWholeIntRange{-kIntCoordLimit, -kIntCoordLimit, kIntCoordLimit, kIntCoordLimit};
// A longitude/latitude record with exactly these bounds asks for the wide
// range the library gives such systems.
constexpr double kLonLatWorld[4] = {-360, -90, 360, 90};
constexpr double kLonLatWide[4] = {-1000, -1000, 1000, 1000};

int16_t Refuse(int16_t code) {
  ErrorPush(kErrorSeverity, code, nullptr, nullptr);
  return 0;
}

layerio::PXCoordSys RecordOf(const ::PXCoordSys* in) {
  layerio::PXCoordSys record;
  std::memcpy(&record, in, sizeof record);
  return record;
}

// Projection number, parameter block and the system's whole integer range in
// its units.
void WriteRecord(const CoordSys* cs, ::PXCoordSys* out) {
  layerio::PXCoordSys record;
  std::memset(&record, 0, sizeof record);
  record.projection = uint16_t(cs->projection);
  std::memcpy(&record.params, &cs->params, sizeof record.params);
  DRect bounds;
  CoordIntRectToUnits(&kWholeIntRange, &bounds, cs);
  DRectNormalize(&bounds);
  record.bounds[0] = bounds.x1;
  record.bounds[1] = bounds.y1;
  record.bounds[2] = bounds.x2;
  record.bounds[3] = bounds.y2;
  std::memcpy(out, &record, sizeof record);
}

// The system of a table's map part, or null.
const CoordSys* StoreCoordSys(const HandleSlot& slot) {
  const TableObject* table = slot.table;
  if (!table || !table->store) return nullptr;
  return PublicStoreCoordSys(table->store);
}

bool HasMapFile(const HandleSlot& slot) {
  return slot.table && slot.table->store && PublicStoreIsMapFile(slot.table->store);
}

// A point's coordinates as the record carries them.
DPoint RecordPoint(const PXObject* object) {
  DPoint p;
  std::memcpy(&p.x, object->u.bytes + PX_OBJECT_X, sizeof p.x);
  std::memcpy(&p.y, object->u.bytes + PX_OBJECT_Y, sizeof p.y);
  return p;
}

}  // namespace

int16_t ApiCoordSysBuild(const ::PXCoordSys* in, CoordSys* out) {
  const layerio::PXCoordSys record = RecordOf(in);
  if (!ProjectionNumberValid(record.projection)) return Refuse(kErrBadHandle);
  // A datum or ellipsoid the library does not know would be taken for
  // WGS 84 (and stored so in a map file, which would then not open): it is
  // refused as the clause refuses it.
  const PXDatum& datum = record.params.datum;
  if (record.projection != 0 && (!EllipsoidNumberValid(datum.ellipsoid) ||
                                 (datum.number != 0 && !DatumNumberValid(datum.number)))) {
    const bool datumKnown = datum.number == 0 || DatumNumberValid(datum.number);
    const std::string number = std::to_string(datumKnown ? datum.ellipsoid : datum.number);
    ErrorPush(kErrorSeverity, datumKnown ? kErrEllipsoidUnknown : kErrDatumUnknown, number.c_str(),
              nullptr);
    return Refuse(kErrBadHandle);
  }
  // So is a unit code that is no unit of length (the plane's, the projected
  // coordinates' or the affine transformation's): it would be read as
  // another unit.
  const CoordSysParams& p = record.params;
  int unit = -1;
  if (record.projection == 0 && !UnitIsLinear(p.nonEarth.unit)) unit = p.nonEarth.unit;
  if (record.projection >= 2 && !UnitIsLinear(p.projectedUnit)) unit = p.projectedUnit;
  if ((p.flags & kParamsAffine) && !UnitIsLinear(p.affineUnit)) unit = p.affineUnit;
  if (unit >= 0) {
    ErrorPush(kErrorSeverity, kErrUnitNotLinear, std::to_string(unit).c_str(), nullptr);
    return Refuse(kErrBadHandle);
  }
  // And so is a projection parameter no system is built on.
  char what[160];
  if (ProjectionParamsRefused(record.projection, &p, what, sizeof what)) {
    ErrorPush(kErrorSeverity, kErrParameterRefused, what, nullptr);
    return Refuse(kErrBadHandle);
  }
  DRect bounds{record.bounds[0], record.bounds[1], record.bounds[2], record.bounds[3]};
  if (record.projection == kProjectionLonLat &&
      std::memcmp(record.bounds, kLonLatWorld, sizeof kLonLatWorld) == 0) {
    bounds = DRect{kLonLatWide[0], kLonLatWide[1], kLonLatWide[2], kLonLatWide[3]};
  }
  CoordSysInitWithBounds(out, record.projection, &record.params, &bounds);
  return 1;
}

// 103
uint16_t PXFindDatumIntern(const ::PXDatum* datum, uint16_t* number) {
  if (number) *number = 0;
  if (!datum) return 0;
  layerio::PXDatum record;
  std::memcpy(&record, datum, sizeof record);
  int found = 0;
  if (!DatumNumberFind(&record, &found)) return 0;
  if (number) *number = uint16_t(found);
  return 1;
}

// 116
uint16_t PXGetTableCoordSysIntern(HandleSlot& slot, ::PXCoordSys* coordSys) {
  if (!HasMapFile(slot)) return Refuse(kErrNoMapFile);
  if (!coordSys) return Refuse(kErrBadHandle);
  WriteRecord(StoreCoordSys(slot), coordSys);
  return 1;
}

// 117
uint16_t PXCoordSysToStringIntern(const ::PXCoordSys* coordSys, char* text) {
  if (!coordSys || !text) return 0;
  text[0] = '\0';
  const layerio::PXCoordSys record = RecordOf(coordSys);
  if (!ProjectionNumberValid(record.projection)) return 0;
  CoordSys cs;
  CoordSysInit(&cs, record.projection, &record.params);
  CoordSysSetBounds(&cs, record.bounds[0], record.bounds[1], record.bounds[2], record.bounds[3]);
  return CoordSysWriteClause(&cs, text, kStringSize, true) ? 1 : 0;
}

// 118
uint16_t PXGetDatumIntern(uint32_t number, ::PXDatum* datum) {
  if (!datum) return Refuse(kErrBadHandle);
  layerio::PXDatum record;
  // Numbers beyond the tables give the empty record, as every unknown one.
  DatumRecordGet(number > 0xFFFF ? -1 : int(number), &record);
  std::memcpy(datum, &record, sizeof record);
  return 1;
}

// 119
uint16_t PXSetDefaultBoundsIntern(::PXCoordSys* coordSys) {
  if (!coordSys) return 0;
  layerio::PXCoordSys record = RecordOf(coordSys);
  if (!ProjectionNumberValid(record.projection)) return 0;
  DRect bounds;
  ProjectionDefaultBounds(record.projection, &record.params, &bounds);
  if (record.projection == kProjectionLonLat) {
    CoordSys cs;
    CoordSysInitWithBounds(&cs, record.projection, &record.params, &bounds);
    CoordIntRectToUnits(&kWholeIntRange, &bounds, &cs);
    DRectNormalize(&bounds);
  }
  record.bounds[0] = bounds.x1;
  record.bounds[1] = bounds.y1;
  record.bounds[2] = bounds.x2;
  record.bounds[3] = bounds.y2;
  std::memcpy(coordSys, &record, sizeof record);
  return 1;
}

// 120
uint16_t PXGetEllipsoidIntern(uint32_t number, double* values) {
  if (!values) return 0;
  EllipsoidParams ellipsoid;
  EllipsoidGet(number > 0xFFFF ? -1 : int(number), &ellipsoid);
  values[0] = ellipsoid.a;
  values[1] = ellipsoid.e2;
  values[2] = ellipsoid.f;
  return 1;
}

// 126: a table without a map part has no objects.
uint16_t PXGetObjectCountsIntern(HandleSlot& slot, uint32_t* points, uint32_t* lines,
                                 uint32_t* regions) {
  PublicStoreCounts(slot.table ? slot.table->store : nullptr, points, lines, regions);
  return 1;
}

// 144: objects cross unconverted while the caller's system matches the
// table's (projection and parameters, datums compared).
uint16_t PXSetApiCoordSysIntern(HandleSlot& slot, const ::PXCoordSys* coordSys) {
  if (!coordSys) return Refuse(kErrBadHandle);
  CoordSys built;
  if (!ApiCoordSysBuild(coordSys, &built)) return 0;
  slot.callerCoordSys = built;
  const CoordSys* own = StoreCoordSys(slot);
  if (!own && slot.table) own = slot.table->coordSys;
  slot.callerCoordSysDiffers = own && CoordSysMatch(&built, own, false) ? 0 : 1;
  return 1;
}

// 145
uint16_t PXCoordSysToClauseIntern(const ::PXCoordSys* coordSys, char* text) {
  if (!coordSys || !text) return Refuse(kErrBadHandle);
  text[0] = '\0';
  CoordSys cs;
  if (!ApiCoordSysBuild(coordSys, &cs)) return 0;
  return CoordSysWriteClause(&cs, text, kClauseSize, true) ? 1 : 0;
}

// 147
uint16_t PXConvertObjectIntern(const PXObject* in, const ::PXCoordSys* inCoordSys, PXObject* out,
                               const ::PXCoordSys* outCoordSys) {
  if (!in || !inCoordSys || !out || !outCoordSys) return Refuse(kErrBadHandle);
  // Kept from the last call: callers convert object after object between
  // the same two systems.
  const CoordSys* systems = ConversionSystems(inCoordSys, outCoordSys);
  if (!systems) return 0;
  GeomObject object;
  GeomObjectInit(&object, kGeomNone);
  uint16_t done = ObjectFromPublic(in, &object, nullptr, &systems[0]) &&
                  ObjectToPublic(&object, out, &systems[0], &systems[1]);
  GeomObjectFree(&object);
  if (!done) {
    std::memset(out, 0, sizeof *out);
    return Refuse(kErrBadHandle);
  }
  return 1;
}

// 148
uint16_t PXDistanceIntern(double* distance, const PXObject* a, const PXObject* b,
                          const ::PXCoordSys* coordSys, uint32_t unit, uint16_t flag) {
  if (distance) *distance = 0;
  if (!distance || !a || !b || !coordSys) return Refuse(kErrBadHandle);
  const uint8_t type = a->u.bytes[PX_OBJECT_TYPE];
  if (type != PX_OBJECT_POINT && type != PX_OBJECT_FONT_POINT && type != PX_OBJECT_CUSTOM_POINT)
    return Refuse(kErrBadHandle);
  if (!UnitIsValid(int(unit))) return Refuse(kErrBadHandle);
  CoordSys cs;
  if (!ApiCoordSysBuild(coordSys, &cs)) return 0;
  const DPoint p = RecordPoint(a), q = RecordPoint(b);
  // A point that is no finite number has no distance: refused, as the
  // object services refuse it.
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y))
    return Refuse(kErrBadHandle);
  const int mode = flag == 0 ? kDistancePlanar : kDistanceHaversine;
  *distance = CoordSysDistance(&p, &q, &cs, int(unit), CoordSysUnits(&cs), mode, nullptr, 0);
  return 1;
}

// 149
uint16_t PXObjectsIntersectIntern(const PXObject* a, const PXObject* b,
                                  const ::PXCoordSys* coordSys) {
  if (!a || !b || !coordSys) return Refuse(kErrBadHandle);
  auto cs = std::make_unique<CoordSys>();
  if (!ApiCoordSysBuild(coordSys, cs.get())) return 0;
  GeomObject first, second;
  GeomObjectInit(&first, kGeomNone);
  GeomObjectInit(&second, kGeomNone);
  uint16_t result = 0;
  if (ObjectFromPublic(a, &first, nullptr, cs.get()) &&
      ObjectFromPublic(b, &second, nullptr, cs.get())) {
    result = GeomObjectsIntersect(&first, &second) ? 1 : 0;
  } else {
    Refuse(kErrBadHandle);
  }
  GeomObjectFree(&first);
  GeomObjectFree(&second);
  return result;
}

// 150
uint16_t PXParseCoordSysIntern(const char* clause, ::PXCoordSys* coordSys) {
  if (!clause || !coordSys) return Refuse(kErrBadHandle);
  auto cs = std::make_unique<CoordSys>();
  if (!CoordSysParseText(cs.get(), clause, true)) return Refuse(kErrBadHandle);
  WriteRecord(cs.get(), coordSys);
  return 1;
}

// 152
uint16_t PXSetDatumModeIntern(uint16_t mode) {
  SetDatumShiftMethod(mode);
  return mode;
}

}  // namespace layerio
