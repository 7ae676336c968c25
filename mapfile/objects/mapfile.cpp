// The map-object file: head, header, blocks and slots.
#include "mapfile/foundation/charset.h"
#include "mapfile/foundation/error.h"
#include "mapfile/foundation/memory.h"
#include "mapfile/foundation/path.h"
#include "mapfile/foundation/strings.h"
#include "mapfile/objects/mapfile.h"

#include <algorithm>
#include <type_traits>
#include <bit>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace layerio {

// The library's per-type-code table: record length of each code, plus 128
// when the object has variable data in coordinate blocks.
namespace {
constexpr uint8_t kVar = 128;
constexpr uint8_t kLibraryTypeTable[kMapTypeTableSize] = {
    0,         10,        14,         21,  // 1-3 point
    14,        22,        27,              // 4-6 line
    34 + kVar, 38 + kVar, 43 + kVar,       // 7-9 polyline, one section
    26,        42,        47,              // 10-12 arc
    37 + kVar, 41 + kVar, 53 + kVar,       // 13-15 region
    39 + kVar, 53 + kVar, 89 + kVar,       // 16-18 text
    15,        23,        35,              // 19-21 rectangle
    19,        31,        43,              // 22-24 rounded rectangle
    15,        23,        35,              // 25-27 ellipse
    79,        87,        99,              // 28-30 frame
    28 + kVar, 36 + kVar, 41 + kVar,       // 31-33 kind 11
    32 + kVar, 40 + kVar, 45 + kVar,       // 34-36 kind 12
    36 + kVar, 40 + kVar, 45 + kVar,       // 37-39 polyline, several sections
    22,        26,        57,              // 40-42 point, font symbol
    13,        17,        55,              // 43-45 point, custom symbol
    37 + kVar, 41 + kVar, 53 + kVar,       // 46-48 region, second generation
    36 + kVar, 40 + kVar, 45 + kVar,       // 49-51 polyline, second generation
    50 + kVar, 54 + kVar, 92 + kVar,       // 52-54 multipoint
    61 + kVar, 61 + kVar, 116 + kVar,      // 55-57 collection
    43,        47,        85,              // 58-60 point with value flags
    72 + kVar, 76 + kVar, 88 + kVar,       // 61-63 region with value arrays
    71 + kVar, 75 + kVar, 80 + kVar,       // 64-66 polyline with value arrays
    83 + kVar, 87 + kVar, 125 + kVar,      // 67-69 multipoint, third generation
    66 + kVar, 66 + kVar, 121 + kVar,      // 70-72 collection, third generation
};
}  // namespace

const uint8_t* MapTypeTableLibrary() { return kLibraryTypeTable; }
namespace {

bool gAltMarkerSwitch = false;

// Serials start at 1: a reader holding 0 has never seen a map.
uint64_t NextSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Ceil of a head of 616 bytes to a whole block.
uint32_t RoundUp(uint32_t n, uint32_t block) { return (n + block - 1) / block * block; }

bool BlockSizeValid(int size) {
  return size >= kMapBlockSizeMin && size <= kMapBlockSizeMax && size % kMapBlockSizeMin == 0;
}

// The path of the map's file, or "" when it has none.
void MapName(const MapFile* map, char name[kPathCapacity]) {
  name[0] = 0;
  if (map && map->file && FileHandleCheck(map->file) >= 0) FilePathFound(map->file, name);
}

// A header field whose value lies outside the set its field knows, named
// with the value: "<field> <value>".
void PushDamagedField(const MapFile* map, const char* field, int value) {
  char what[64];
  std::snprintf(what, sizeof what, "%s %d", field, value);
  MapPushDamaged(map, what);
}

// A number of the header that the library does not know (a datum, an
// ellipsoid, a projection, a unit), with the number and the file as its
// arguments, so that the refusal names both: read as a number it knows in
// its place, the map would lie elsewhere.
void PushUnknownNumber(const MapFile* map, int16_t code, int number) {
  char name[kPathCapacity];
  MapName(map, name);
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  ErrorPush(kErrorSeverity, code, text, name);
}

// A header on a datum (or, on a datum the library knows, an ellipsoid) that
// the library does not know.
void PushUnknownDatum(const MapFile* map, int datum, int ellipsoid) {
  const bool datumKnown = datum == 0 || DatumNumberValid(datum);
  PushUnknownNumber(map, datumKnown ? kErrEllipsoidUnknown : kErrDatumUnknown,
                    datumKnown ? ellipsoid : datum);
}

bool ReadAt(FileHandle file, int64_t offset, void* buffer, int32_t count, int32_t* got) {
  if (FileSeek(file, offset, 0) != offset) return false;
  int32_t n = FileRead(file, buffer, count);
  if (got) *got = n;
  return n == count || (got && n >= 0);
}

bool WriteAt(FileHandle file, int64_t offset, const void* buffer, int32_t count) {
  return FileSeek(file, offset, 0) == offset && FileWrite(file, buffer, count) == count;
}

int HeaderLengthFor(int version) {
  if (version < 200) return kMapHeaderLengthV100;
  if (version < 400) return kMapHeaderLengthV200;
  if (version < 500) return kMapHeaderLengthV400;
  if (version < 800) return kMapHeaderLengthV500;
  return kMapHeaderLengthV800;
}

// The unit code of the coordinates of the system itself (not of its affine
// plane).
int RecordUnit(const CoordSys* cs) {
  if (cs->projection == 0) return cs->params.nonEarth.unit;
  if (cs->projection == 1) return kUnitDegree;
  return cs->params.projectedUnit;
}

// A double taken into a coordinate-system record: -0.0 becomes 0 so that
// records compare byte for byte; false when it is no finite number.
bool TakeDouble(const uint8_t* p, double* out) {
  double v = QLoadF64LE(p);
  if (!std::isfinite(v)) return false;
  *out = v + 0.0;
  return true;
}

uint32_t MarkerFor(int markerSelector) {
  return gAltMarkerSwitch && markerSelector ? kMapMarkerAlt : kMapMarker;
}

bool IsAllLower(const char* text) {
  bool lower = false;
  for (const char* p = text; *p; ++p) {
    if (*p >= 'A' && *p <= 'Z') return false;
    if (*p >= 'a' && *p <= 'z') lower = true;
  }
  return lower;
}

}  // namespace

void MapPushDamaged(const MapFile* map, const char* what) {
  char name[kPathCapacity];
  MapName(map, name);
  ErrorPush(kErrorSeverity, kErrMapDamaged, name, what);
}

uint8_t MapTypeEntry(const MapFile* map, int code) {
  if (code < 1 || code >= kMapTypeTableSize) return 0;
  if (code <= kMapHighestCode) return kLibraryTypeTable[code];
  return map && map->ownTypeTable ? map->typeTable[code] : 0;
}

int16_t MapTypeTableLoad(MapFile* map) {
  map->ownTypeTable = 0;
  if (map->highestCode <= kMapHighestCode) return 1;
  uint8_t table[kMapTypeTableSize];
  if (!ReadAt(map->file, 0, table, kMapTypeTableSize, nullptr)) return 0;
  std::memcpy(map->typeTable, table, sizeof table);
  // Codes the file does not know stay unknown, whatever bytes stand there.
  for (int code = map->highestCode + 1; code < kMapTypeTableSize; ++code) map->typeTable[code] = 0;
  map->typeTable[0] = 0;
  map->ownTypeTable = 1;
  return 1;
}

void MapSetAltMarkerSwitch(int on) { gAltMarkerSwitch = on != 0; }

FileHandle MapCompanionAdd(FileHandle tableFile, int kind) {
  const FileKindRec& info = FileKindInfo(kind);
  if (!tableFile || !info.extension) return FileTableAddCompanion(tableFile, nullptr, kind);
  char path[kPathCapacity];
  if (FileHandleCheck(tableFile) < 0 || !FilePath(tableFile, path)) return 0;
  const char* dot = PathExtension(path);
  if (!dot || !IsAllLower(dot + 1)) return FileTableAddCompanion(tableFile, nullptr, kind);
  // A lower-case definition gets lower-case companions; the kinds' own
  // extensions are upper case and forced onto their paths, so the entry is
  // added without a kind.
  char extension[16];
  size_t n = std::strlen(info.extension);
  if (n >= sizeof extension) return 0;
  for (size_t i = 0; i <= n; ++i)
    extension[i] = static_cast<char>(CharToLower(static_cast<unsigned char>(info.extension[i])));
  size_t at = static_cast<size_t>(dot - path);
  if (at + n + 1 > sizeof path) return 0;
  std::memcpy(path + at, extension, n + 1);
  return FileTableAddName(path, 0);
}

uint32_t MapFirstBlockPosition(const MapFile* map) {
  int size = map->blockSize > 0 ? map->blockSize : kMapBlockSizeDefault;
  return RoundUp(kMapHeadSize, static_cast<uint32_t>(size));
}

// ===== Header ===============================================================

int16_t MapHeaderWrite(MapFile* map, MapHeader* header) {
  if (map->highestCode < kMapHighestCode) {
    map->highestCode = kMapHighestCode;
    map->ownTypeTable = 0;
    if (!WriteAt(map->file, 0, kLibraryTypeTable, kMapTypeTableSize)) return 0;
  }
  const CoordSys* cs = &header->coordSys;
  const CoordSysParams& block = cs->params;
  const int projection = cs->projection;
  uint8_t b[kMapHeaderLengthV800] = {};
  QStoreU32LE(b + 0, map->marker);
  QStoreI16LE(b + 4, map->version);
  QStoreI16LE(b + 6, map->blockSize);
  QStoreF64LE(b + 8, map->unitFactor);
  const IRect* rects[2] = {&header->root, &header->second};
  for (int r = 0; r < 2; ++r) {
    QStoreI32LE(b + 16 + 16 * r, rects[r]->x1);
    QStoreI32LE(b + 20 + 16 * r, rects[r]->y1);
    QStoreI32LE(b + 24 + 16 * r, rects[r]->x2);
    QStoreI32LE(b + 28 + 16 * r, rects[r]->y2);
  }
  map->root = header->root;
  QStoreU32LE(b + 48, map->rootBlock);
  QStoreU32LE(b + 52, map->freeHead);
  QStoreU32LE(b + 56, map->firstStyleBlock);
  QStoreU32LE(b + 60, header->pointCount);
  QStoreU32LE(b + 64, header->lineCount);
  QStoreU32LE(b + 68, header->regionCount);
  QStoreU32LE(b + 72, header->otherCount);
  QStoreU32LE(b + 76, header->maxObjectSize);
  b[94] = map->storedUnit;
  b[95] = map->indexDepth;
  b[96] = map->precision;
  b[97] = static_cast<uint8_t>(CoordSysOrientation(cs));
  b[98] = projection == 1 ? 1 : 0;
  b[99] = map->highestCode;
  b[100] = map->penCount;
  b[101] = map->brushCount;
  b[102] = map->symbolCount;
  b[103] = map->nameCount;
  b[104] = map->styleBlockCount;
  const int version = map->version;
  if (version >= 200) {
    b[109] = static_cast<uint8_t>(projection);
    b[111] = static_cast<uint8_t>(RecordUnit(cs));
    double sx, sy, ox, oy;
    CoordSysGetScale(cs, nullptr, nullptr, &sx, &sy, &ox, &oy);
    QStoreF64LE(b + 112, sx);
    QStoreF64LE(b + 120, sy);
    QStoreF64LE(b + 128, ox);
    QStoreF64LE(b + 136, oy);
    if (projection != 0) {
      const PXDatum& d = block.datum;
      b[110] = d.ellipsoid;
      QStoreF64LE(b + 192, d.dx);
      QStoreF64LE(b + 200, d.dy);
      QStoreF64LE(b + 208, d.dz);
      QStoreU16LE(b + 106, d.number);
      int count = ProjectionFamily(projection);
      if (count > 6) return 0;
      for (int k = 0; k < count; ++k) QStoreF64LE(b + 144 + 8 * k, block.params[k]);
      if (version >= 400) {
        QStoreF64LE(b + 216, d.rx);
        QStoreF64LE(b + 224, d.ry);
        QStoreF64LE(b + 232, d.rz);
        QStoreF64LE(b + 240, d.scale);
        QStoreF64LE(b + 248, d.primeMeridian);
      }
    }
  }
  if (version >= 500) {
    b[256] = (block.flags & kParamsAffine) ? 1 : 0;
    b[257] = static_cast<uint8_t>(block.affineUnit);
    for (int k = 0; k < 6; ++k) QStoreF64LE(b + 264 + 8 * k, block.affine[k]);
  }
  if (version >= 800 && block.word246 != 0) {
    b[312] = static_cast<uint8_t>(block.word246);
    b[313] = header->extensionBytes[0];
    b[314] = header->extensionBytes[1];
    for (int k = 0; k < 8; ++k) QStoreU32LE(b + 320 + 4 * k, header->extensionWords[k]);
  }
  if (!WriteAt(map->file, kMapHeaderOffset, b, HeaderLengthFor(version))) return 0;
  header->flags &= ~kMapHeaderDirty;
  return 1;
}

int16_t MapHeaderRead(MapFile* map, MapHeader* header) {
  uint8_t b[kMapHeaderLengthV800] = {};
  int32_t got = 0;
  if (!ReadAt(map->file, kMapHeaderOffset, b, sizeof b, &got) || got < kMapHeaderLengthV100) {
    MapPushDamaged(map, "header");
    return 0;
  }
  if (QLoadU32LE(b) != map->marker) return 0;
  const int16_t version = QLoadI16LE(b + 4);
  if (got < HeaderLengthFor(version)) {
    MapPushDamaged(map, "header");
    return 0;
  }
  const int16_t blockSize = QLoadI16LE(b + 6);
  double unitFactor = 0;
  if (!BlockSizeValid(blockSize) || !TakeDouble(b + 8, &unitFactor)) {
    MapPushDamaged(map, "header");
    return 0;
  }
  map->version = version;
  map->blockSize = blockSize;
  map->unitFactor = unitFactor;
  std::memset(header, 0, sizeof *header);
  IRect* rects[2] = {&header->root, &header->second};
  for (int r = 0; r < 2; ++r) {
    rects[r]->x1 = QLoadI32LE(b + 16 + 16 * r);
    rects[r]->y1 = QLoadI32LE(b + 20 + 16 * r);
    rects[r]->x2 = QLoadI32LE(b + 24 + 16 * r);
    rects[r]->y2 = QLoadI32LE(b + 28 + 16 * r);
  }
  map->root = header->root;
  map->rootBlock = QLoadU32LE(b + 48);
  map->freeHead = QLoadU32LE(b + 52);
  map->firstStyleBlock = QLoadU32LE(b + 56);
  header->pointCount = QLoadU32LE(b + 60);
  header->lineCount = QLoadU32LE(b + 64);
  header->regionCount = QLoadU32LE(b + 68);
  header->otherCount = QLoadU32LE(b + 72);
  header->maxObjectSize = QLoadU32LE(b + 76);
  header->readWord = 4;
  map->storedUnit = b[94];
  map->indexDepth = b[95];
  map->precision = b[96];
  const int quadrant = b[97];
  map->highestCode = b[99];
  map->penCount = b[100];
  map->brushCount = b[101];
  map->symbolCount = b[102];
  map->nameCount = b[103];
  map->styleBlockCount = b[104];
  map->extension = 0;

  int projection = 0;
  CoordSysParams block;
  CoordSysParamsClear(&block);
  double sx = 1, sy = 1, ox = 0, oy = 0;
  // The writer stores the orientation of the system; a file written with
  // another quadrant is read with it, not mirrored. A code outside 1..4
  // says no orientation, and the map would be read mirrored or not by
  // guess.
  const bool quadrantValid = quadrant >= 1 && quadrant <= 4;
  if (version < 200) {
    sx = std::pow(10.0, map->precision);
    if (b[98] > 1) {
      PushDamagedField(map, "earth flag", b[98]);
      return 0;
    }
    if (!quadrantValid) {
      PushDamagedField(map, "quadrant code", quadrant);
      return 0;
    }
    if (b[98] == 0) {
      if (!UnitIsLinear(map->storedUnit)) {
        PushUnknownNumber(map, kErrUnitNotLinear, map->storedUnit);
        return 0;
      }
      block.nonEarth.one = 1;
      block.nonEarth.quadrant = static_cast<uint8_t>(quadrant);
      block.nonEarth.unit = static_cast<uint16_t>(map->storedUnit);
      block.nonEarth.quadrant2 = 1;
      if (map->unitFactor != 0) sx /= map->unitFactor;
    } else {
      projection = 1;
      CoordSysParamsDefault(&block);
      DatumRecordGet(0, &block.datum);
      block.lonLatQuadrant = static_cast<uint8_t>(quadrant);
      block.params[0] = 0;
    }
    sy = sx;
    if (!std::isfinite(sx) || sx == 0) {
      MapPushDamaged(map, "header");
      return 0;
    }
  } else {
    projection = b[109];
    if (!ProjectionNumberValid(projection)) {
      PushUnknownNumber(map, kErrProjectionUnknown, projection);
      return 0;
    }
    const int ellipsoid = b[110];
    const int number = QLoadU16LE(b + 106);
    // Another program's datum or ellipsoid is refused, never read as
    // WGS 84's: 0 is a datum given in full, 999 and 9999 announce one.
    if (projection != 0 &&
        (!EllipsoidNumberValid(ellipsoid) || (number != 0 && !DatumNumberValid(number)))) {
      PushUnknownDatum(map, number, ellipsoid);
      return 0;
    }
    // The unit of a non-earth or projected system; longitude/latitude has
    // degrees whatever the byte says.
    const int unit = b[111];
    if (projection != 1 && !UnitIsLinear(unit)) {
      PushUnknownNumber(map, kErrUnitNotLinear, unit);
      return 0;
    }
    if (projection <= 1 && !quadrantValid) {
      PushDamagedField(map, "quadrant code", quadrant);
      return 0;
    }
    if (projection == 0) {
      block.nonEarth.one = 1;
      block.nonEarth.quadrant = static_cast<uint8_t>(quadrant);
      block.nonEarth.unit = static_cast<uint16_t>(unit);
      block.nonEarth.quadrant2 = 1;
    } else {
      PXDatum d;
      DatumRecordClear(&d);
      d.ellipsoid = static_cast<uint8_t>(ellipsoid);
      bool ok =
          TakeDouble(b + 192, &d.dx) && TakeDouble(b + 200, &d.dy) && TakeDouble(b + 208, &d.dz);
      if (ok && version >= 400)
        ok = TakeDouble(b + 216, &d.rx) && TakeDouble(b + 224, &d.ry) &&
             TakeDouble(b + 232, &d.rz) && TakeDouble(b + 240, &d.scale) &&
             TakeDouble(b + 248, &d.primeMeridian);
      if (!ok) {
        MapPushDamaged(map, "header");
        return 0;
      }
      if (DatumRecordMatches(number, &d)) d.number = static_cast<uint16_t>(number);
      block.datum = d;
      if (projection == 1) {
        block.lonLatQuadrant = static_cast<uint8_t>(quadrant);
      } else {
        block.projectedUnit = static_cast<uint16_t>(unit);
        int count = ProjectionFamily(projection);
        if (count > 6) {
          MapPushDamaged(map, "projection parameters");
          return 0;
        }
        for (int k = 0; k < count; ++k) {
          if (!TakeDouble(b + 144 + 8 * k, &block.params[k])) {
            MapPushDamaged(map, "header");
            return 0;
          }
        }
        char what[160];
        if (ProjectionParamsRefused(projection, &block, what, sizeof what)) {
          MapPushDamaged(map, what);
          return 0;
        }
      }
    }
    if (!TakeDouble(b + 112, &sx) || !TakeDouble(b + 120, &sy) || !TakeDouble(b + 128, &ox) ||
        !TakeDouble(b + 136, &oy) || sx == 0 || sy == 0) {
      MapPushDamaged(map, "header");
      return 0;
    }
  }
  if (version >= 500 && b[256]) {
    if (!UnitIsLinear(b[257])) {
      PushUnknownNumber(map, kErrUnitNotLinear, b[257]);
      return 0;
    }
    block.flags |= kParamsAffine;
    block.affineUnit = static_cast<uint16_t>(b[257]);
    for (int k = 0; k < 6; ++k) {
      if (!TakeDouble(b + 264 + 8 * k, &block.affine[k])) {
        MapPushDamaged(map, "header");
        return 0;
      }
    }
    if (!AffineTransformInvert(block.affine, block.affineInverse)) {
      MapPushDamaged(map, "affine transformation that cannot be inverted");
      return 0;
    }
  }
  if (version >= 800 && b[312]) {
    block.word246 = 1;
    header->extensionBytes[0] = b[313];
    header->extensionBytes[1] = b[314];
    for (int k = 0; k < 8; ++k) header->extensionWords[k] = QLoadU32LE(b + 320 + 4 * k);
    map->extension = 1;
  }
  CoordSysInitWithScale(&header->coordSys, projection, &block, sx, sy, ox, oy);
  int16_t types = MapTypeTableLoad(map);
  int16_t styles = MapStylesLoad(map);
  return types && styles ? 1 : 0;
}

// ===== Create, open, lock, close ============================================

int16_t MapFileCreate(MapFile* map, MapHeader* header, FileHandle tableFile, int kind,
                      const CoordSys* coordSys, int temporary, int markerSelector, int blockSize) {
  std::memset(map, 0, sizeof *map);
  std::memset(header, 0, sizeof *header);
  map->serial = NextSerial();
  if (blockSize == 0) blockSize = kMapBlockSizeDefault;
  if (!BlockSizeValid(blockSize)) return 0;
  if (kind < 0) kind = kMapFileKind;
  if (temporary) kind = 0;
  if (kind == 0) {
    char dir[kPathCapacity];
    char path[kPathCapacity];
    const char* where =
        tableFile && FileHandleCheck(tableFile) >= 0 ? FileDir(tableFile, dir) : nullptr;
    if (!TempFileName(path, where)) return 0;
    map->file = FileTableAddName(path, 0);
  } else {
    map->file = MapCompanionAdd(tableFile, kind);
  }
  if (!map->file) return 0;
  int charset = tableFile ? FileGetCharset(tableFile) : -1;
  map->charset = static_cast<uint32_t>(charset >= 0 ? charset : DefaultCharset());
  map->marker = MarkerFor(markerSelector);
  uint32_t changed = 0;
  if (FileOpen(map->file, kFileModeCreate, &changed) < 0) {
    FileRelease(map->file);
    map->file = 0;
    return 0;
  }
  header->coordSys = *coordSys;
  const bool extended = coordSys->params.word246 != 0;
  map->version = extended ? kMapVersionExtended : kMapVersion;
  map->extension = extended ? 1 : 0;
  map->blockSize = static_cast<int16_t>(blockSize);
  map->highestCode = kMapHighestCode;
  double sx = 1, sy = 1;
  CoordSysGetScale(coordSys, nullptr, nullptr, &sx, &sy, nullptr, nullptr);
  double smaller = std::fabs(sx) < std::fabs(sy) ? sx : sy;
  double digits = std::log10(std::fabs(smaller));
  map->precision = digits > 0 ? static_cast<uint8_t>(std::min(digits, 255.0)) : 0;
  int unit = CoordSysUnits(coordSys);
  map->storedUnit = static_cast<uint8_t>(unit >= 0 && unit < 8 ? unit : unit == 8 ? 3 : 0);
  double factor = 1.0;
  UnitConvert(&factor, map->storedUnit, 1.0, unit);
  map->unitFactor = factor;
  bool ok = WriteAt(map->file, 0, kLibraryTypeTable, kMapTypeTableSize) &&
            MapHeaderWrite(map, header) &&
            FileSetSize(map->file, RoundUp(kMapHeadSize, static_cast<uint32_t>(blockSize))) >= 0;
  if (ok && FileClose(map->file) == 0) return 1;
  FileCloseAndRemove(map->file);
  MapNodeCacheClear(map);
  MapStylesFree(map);
  FileRelease(map->file);
  map->file = 0;
  return 0;
}

int16_t MapFileOpen(MapFile* map, MapHeader* header, FileHandle tableFile, int kind,
                    int markerSelector) {
  std::memset(map, 0, sizeof *map);
  std::memset(header, 0, sizeof *header);
  map->serial = NextSerial();
  if (kind < 0) kind = kMapFileKind;
  map->file = MapCompanionAdd(tableFile, kind);
  if (!map->file) return 0;
  int charset = tableFile ? FileGetCharset(tableFile) : -1;
  map->charset = static_cast<uint32_t>(charset >= 0 ? charset : DefaultCharset());
  map->marker = MarkerFor(markerSelector);
  uint32_t changed = 0;
  bool ok = FileOpen(map->file, kFileModeRead, &changed) >= 0;
  if (ok) {
    ok = MapHeaderRead(map, header) != 0;
    FileClose(map->file);
  }
  if (!ok) {
    MapNodeCacheClear(map);
    MapStylesFree(map);
    FileRelease(map->file);
    map->file = 0;
    return 0;
  }
  const IRect& r = header->root;
  if (r.x1 == -kMapDamagedRootExtent && r.y1 == -kMapDamagedRootExtent &&
      r.x2 == kMapDamagedRootExtent && r.y2 == kMapDamagedRootExtent) {
    char name[kPathCapacity];
    FilePathFound(map->file, name);
    ErrorFatal(MsgGetText(kMsgMapIndexesDamaged), name);
  }
  return 1;
}

int16_t MapFileLock(MapFile* map, MapHeader* header, int mode, uint32_t* changed) {
  uint32_t moved = 0;
  if (changed) *changed = 0;
  if (!map->file || FileOpen(map->file, mode, &moved) < 0) return 0;
  map->writeBack = mode == kFileModeWrite || mode == kFileModeCreate;
  if (!moved) return 1;
  if (changed) *changed = 1;
  if (!MapFileReload(map, header)) {
    map->writeBack = 0;
    FileClose(map->file);
    return 0;
  }
  return 1;
}

int16_t MapFileReload(MapFile* map, MapHeader* header) {
  // Slots and nodes filled before the file changed must not be served
  // again.
  ++map->generation;
  MapNodeCacheClear(map);
  MapStylesFree(map);
  const int16_t blockSize = map->blockSize;
  if (!MapHeaderRead(map, header) || map->blockSize != blockSize) {
    if (map->blockSize != blockSize) MapPushDamaged(map, "block size changed");
    return 0;
  }
  return 1;
}

int16_t MapFileUnlock(MapFile* map, MapHeader* header) {
  if (!map->file) return 0;
  int16_t written = MapBlocksFlush(map);
  map->writeBack = 0;
  if (header && (header->flags & kMapHeaderDirty) && !MapHeaderWrite(map, header)) written = 0;
  int closed = FileClose(map->file);
  return written && closed == 0 ? 1 : 0;
}

void MapFileClose(MapFile* map) {
  MapNodeCacheClear(map);
  MapStylesFree(map);
  if (map->file) FileRelease(map->file);
  map->file = 0;
}

int16_t MapFileRemove(MapFile* map) {
  int16_t removed = map->file ? FileCloseAndRemove(map->file) : 0;
  MapNodeCacheClear(map);
  MapStylesFree(map);
  if (map->file) FileRelease(map->file);
  map->file = 0;
  return removed;
}

void MapStylesFree(MapFile* map) {
  MemFreePtr(&map->pens);
  MemFreePtr(&map->brushes);
  MemFreePtr(&map->symbols);
  MemFreePtr(&map->names);
  MemFreePtr(&map->styleBlocks);
}

// ===== Blocks ===============================================================

// Keeps a block as MapNodeCacheStore does, waiting to be written when
// waiting; false when it could not be kept.
static bool MapNodeCacheKeep(MapFile* map, uint32_t position, const uint8_t* block, bool data,
                             bool waiting);
// Writes the block at a position when it waits in the cache; false when
// the write failed (it stays waiting).
static bool MapBlockFlushOne(MapFile* map, uint32_t position);

// The chain word of a block this map freed, when it still knows it (see
// MapFreedKeep); false when the block must be read.
static bool FreedNext(MapFile* map, uint32_t position, uint32_t* next);
// Remembers the chain word just written to a freed block.
static void MapFreedKeep(MapFile* map, uint32_t position, uint32_t next);

int16_t MapBlockAlloc(MapFile* map, uint32_t* position) {
  const uint32_t size = static_cast<uint32_t>(map->blockSize);
  const uint32_t head = map->freeHead;
  if (head != 0 && head % size == 0 && head >= MapFirstBlockPosition(map)) {
    uint8_t free[6];
    int32_t got = 0;
    uint32_t known = 0;
    const bool kept = FreedNext(map, head, &known);
    if (kept) {
      QStoreU16LE(free, kMapBlockFree);
      QStoreU32LE(free + 2, known);
      got = 6;
    }
    if ((kept || ReadAt(map->file, head, free, 6, &got)) && got == 6 &&
        QLoadU16LE(free) == kMapBlockFree) {
      uint32_t next = QLoadU32LE(free + 2);
      // A chain that points at itself would hand the block out twice.
      map->freeHead = next == head ? 0 : next;
      ++map->generation;
      MapNodeCacheDrop(map, head);
      *position = head;
      return 1;
    }
  }
  map->freeHead = 0;
  int64_t fileSize = FileSize(map->file);
  if (fileSize < 0) return 0;
  // A file cut off inside a block grows from the next whole block.
  int64_t at = std::max<int64_t>(fileSize, MapFirstBlockPosition(map));
  at = (at + size - 1) / size * size;
  if (at + size > UINT32_MAX) return 0;
  if (FileSetSize(map->file, at + size) < 0) return 0;
  ++map->generation;
  MapNodeCacheDrop(map, static_cast<uint32_t>(at));
  *position = static_cast<uint32_t>(at);
  return 1;
}

int16_t MapBlockFree(MapFile* map, uint32_t position) {
  const uint32_t size = static_cast<uint32_t>(map->blockSize);
  int64_t fileSize = FileSize(map->file);
  if (fileSize < 0) return 0;
  if (position % size != 0 || position < MapFirstBlockPosition(map) ||
      int64_t(position) + size > fileSize) {
    MapPushDamaged(map, "block position");
    return 0;
  }
  // A block waiting in the cache reaches the file first, as it would have
  // without waiting: the file keeps its bytes beyond the free mark.
  if (!MapBlockFlushOne(map, position)) return 0;
  MapNodeCacheDrop(map, position);
  if (int64_t(position) == fileSize - size) {
    if (FileSetSize(map->file, position) < 0) return 0;
    ++map->generation;
    return 1;
  }
  uint8_t free[6];
  QStoreU16LE(free, kMapBlockFree);
  QStoreU32LE(free + 2, map->freeHead);
  if (!WriteAt(map->file, position, free, 6)) return 0;
  MapFreedKeep(map, position, map->freeHead);
  map->freeHead = position;
  ++map->generation;
  return 1;
}

int16_t MapBlockSlotAlloc(MapFile* map, MapBlockSlot** slot) {
  const size_t size =
      static_cast<size_t>(map->blockSize > 0 ? map->blockSize : kMapBlockSizeDefault);
  MemHandle handle = nullptr;
  void* memory = nullptr;
  *slot = nullptr;
  if (!MemAllocZero(sizeof(MapBlockSlot) + size, &handle, &memory)) return 0;
  auto* s = static_cast<MapBlockSlot*>(memory);
  s->flags = kMapSlotInvalid;
  s->capacity = static_cast<uint32_t>(size);
  s->bytes = reinterpret_cast<uint8_t*>(s + 1);
  *slot = s;
  return 1;
}

void MapBlockSlotFree(MapFile*, MapBlockSlot** slot) { MemFreePtr(slot); }

void MapBlockInit(MapFile* map, MapBlockSlot* slot, uint16_t kind) {
  size_t size = std::min<size_t>(slot->capacity, static_cast<size_t>(map->blockSize));
  std::memset(slot->bytes, 0, size);
  QStoreU16LE(slot->bytes, kind);
  slot->flags |= kMapSlotInvalid;
}

// Reads the run of blocks around `position` in one call (64 KB, within the
// file) straight into the cache, where it is kept whole; false when runs no
// longer pay for themselves (RunsWasted), so that the caller reads the one
// block.
static bool RunsWasted(const MapFile* map);
static bool ReadRun(MapFile* map, uint32_t position, int64_t fileSize, uint8_t* out);
static const uint8_t* FindForRead(MapFile* map, uint32_t position);
// Counts a block a writer had to read from the file, when it holds data.
static void NoteReadBack(MapFile* map, const uint8_t* block);

int16_t MapBlockRead(MapFile* map, MapBlockSlot* slot, uint32_t position) {
  if (!(slot->flags & kMapSlotInvalid) && slot->position == position &&
      map->generation <= slot->generation)
    return 1;
  const uint32_t size = static_cast<uint32_t>(map->blockSize);
  slot->flags |= kMapSlotInvalid;
  slot->position = position;
  if (slot->capacity < size) return 0;
  int64_t fileSize = FileSize(map->file);
  if (fileSize < 0) return 0;
  if (size == 0 || position % size != 0 || position < MapFirstBlockPosition(map) ||
      int64_t(position) + size > fileSize) {
    MapPushDamaged(map, "block position");
    return 0;
  }
  if (const uint8_t* kept = FindForRead(map, position)) {
    std::memcpy(slot->bytes, kept, size);
  } else if (!ReadRun(map, position, fileSize, slot->bytes)) {
    if (!ReadAt(map->file, position, slot->bytes, static_cast<int32_t>(size), nullptr)) return 0;
    if (QLoadU16LE(slot->bytes) == kMapBlockIndex) MapNodeCacheStore(map, position, slot->bytes);
    NoteReadBack(map, slot->bytes);
  } else {
    NoteReadBack(map, slot->bytes);
  }
  slot->generation = map->generation;
  slot->flags &= ~kMapSlotInvalid;
  return 1;
}

int16_t MapBlockWrite(MapFile* map, MapBlockSlot* slot, uint32_t position) {
  const uint32_t size = static_cast<uint32_t>(map->blockSize);
  slot->position = position;
  if (slot->capacity < size || size == 0 || position % size != 0 ||
      position < MapFirstBlockPosition(map)) {
    slot->flags |= kMapSlotInvalid;
    MapPushDamaged(map, "block position");
    return 0;
  }
  MapFreedForget(map, position, static_cast<int32_t>(size));
  const uint16_t type = QLoadU16LE(slot->bytes);
  const bool keeps = type == kMapBlockIndex || type == kMapBlockObject || type == kMapBlockCoord;
  if (keeps && map->writeBack &&
      MapNodeCacheKeep(map, position, slot->bytes, type != kMapBlockIndex, true)) {
    ++map->generation;
    slot->generation = map->generation;
    slot->flags &= ~kMapSlotInvalid;
    return 1;
  }
  if (!WriteAt(map->file, position, slot->bytes, static_cast<int32_t>(size))) {
    slot->flags |= kMapSlotInvalid;
    MapNodeCacheDrop(map, position);
    return 0;
  }
  if (keeps) {
    // A block just written is the one most likely read next.
    MapNodeCacheStore(map, position, slot->bytes, type != kMapBlockIndex);
  } else {
    MapNodeCacheDrop(map, position);
  }
  ++map->generation;
  slot->generation = map->generation;
  slot->flags &= ~kMapSlotInvalid;
  return 1;
}

// ===== Index nodes kept in memory ===========================================

// Blocks in slots of chunks that never move (growing the cache copies no
// kept block); a dropped block's slot is reused first. Object and coordinate
// blocks leave in the order they came once their budget is spent, so that a
// table read row by row keeps the blocks around its reads however large the
// file is; runs read around a block go on only while their blocks are read
// again (RunsPayOff), so a read in no order falls back to single blocks.
//
// A run is kept whole, as it was read, in a buffer of its own: a row-by-row
// read of a large map reads every block of it once, and copying each block
// into a slot of its own cost more than the read. Runs share the budget of
// the object and coordinate blocks and leave oldest first; a run serves
// only its index, object and coordinate blocks (the others are read from
// the file, as they always were), and any block dropped from the cache
// drops the run that holds it.
//
// The kept blocks are found by position in a table of their own, open and
// probed in line: under the write budget it holds some 130,000 blocks met
// in no order, and a table of linked nodes cost two or three misses of the
// processor's cache a lookup, several lookups a row (a fifth of the
// processor time of a map table written in no spatial order).
namespace {

// Position -> the block kept there: values with a `position` member, 0
// (the file's head, never a block) marking a free entry. A value found
// stays where it is until the next Insert or Erase.
template <class Value>
class PositionTable {
 public:
  static_assert(std::is_trivially_copyable_v<Value>);
  PositionTable() = default;
  PositionTable(const PositionTable&) = delete;
  PositionTable& operator=(const PositionTable&) = delete;
  ~PositionTable() { MemLargeFree(entries_, capacity_ * sizeof(Value)); }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  Value* Find(uint32_t position) {
    if (count_ == 0 || position == 0) return nullptr;
    for (size_t i = Home(position);; i = (i + 1) & mask_) {
      if (entries_[i].position == position) return &entries_[i];
      if (entries_[i].position == 0) return nullptr;
    }
  }
  const Value* Find(uint32_t position) const {
    return const_cast<PositionTable*>(this)->Find(position);
  }

  // The value's position must not be in the table; throws std::bad_alloc
  // without memory to grow (nothing changed then).
  Value* Insert(const Value& value) {
    const uint32_t position = value.position;
    if (position == 0) throw std::bad_alloc();
    if ((count_ + 1) * 8 > capacity_ * 7) Grow();
    size_t i = Home(position);
    while (entries_[i].position != 0) i = (i + 1) & mask_;
    entries_[i] = value;
    ++count_;
    return &entries_[i];
  }

  void Erase(uint32_t position) {
    if (count_ == 0 || position == 0) return;
    size_t i = Home(position);
    while (entries_[i].position != position) {
      if (entries_[i].position == 0) return;
      i = (i + 1) & mask_;
    }
    // Entries after it that would no longer be reached from their home
    // move back into the hole, so that no probe stops early.
    for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      if (entries_[j].position == 0) break;
      const size_t home = Home(entries_[j].position);
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        entries_[i] = entries_[j];
        i = j;
      }
    }
    entries_[i].position = 0;
    --count_;
  }

 private:
  size_t Home(uint32_t position) const {
    return size_t((uint64_t(position) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void Grow() {
    const size_t capacity = capacity_ ? 2 * capacity_ : 1024;
    // Zeroed: every entry free.
    auto* grown = static_cast<Value*>(MemLargeAlloc(capacity * sizeof(Value)));
    if (!grown) throw std::bad_alloc();
    Value* old = entries_;
    const size_t oldCapacity = capacity_;
    entries_ = grown;
    capacity_ = capacity;
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
    for (size_t k = 0; k < oldCapacity; ++k) {
      if (old[k].position == 0) continue;
      size_t i = Home(old[k].position);
      while (entries_[i].position != 0) i = (i + 1) & mask_;
      entries_[i] = old[k];
    }
    MemLargeFree(old, oldCapacity * sizeof(Value));
  }

  Value* entries_ = nullptr;  // capacity_ of them, in large pages once large
  size_t capacity_ = 0;
  size_t count_ = 0;
  size_t mask_ = 0;
  int shift_ = 64;
};

}  // namespace

// The first 16 MiB of kept blocks come in chunks of 256 KiB, the rest in
// chunks of a large page each: a writer whose blocks come in no order goes
// anywhere in its 64 MiB, and in small pages nearly every such access also
// missed the processor's table of pages; a cache that stays small (a load
// in spatial order, a reader) takes no memory for a large page it does not
// fill.
constexpr size_t kMapCacheChunkBytes = size_t(256) << 10;
constexpr size_t kMapCacheLargeChunkBytes = size_t(2) << 20;
constexpr uint32_t kMapSmallChunks = 64;

struct MapNodeCache {
  struct Kept {
    uint32_t position = 0;  // 0: a free entry of the table
    uint32_t slot = 0;
    uint32_t listed = 0;  // where a waiting block stands in `waitingList`
    bool data = false;
    bool waiting = false;  // written while the file was locked for writing, not yet to the file
  };
  static_assert(sizeof(Kept) == 16);
  // A data block's place in the order of arrival, by its slot.
  struct Arrived {
    uint32_t older;
    uint32_t newer;
    uint32_t position;
  };
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  struct Arrival {
    uint32_t position;
    uint64_t stamp;
  };
  struct Run {
    uint32_t buffer;  // index into runBuffers
    uint32_t length;  // bytes read: whole blocks
    uint64_t stamp;   // order of arrival
  };
  uint32_t blockSize = 0;
  uint32_t slotsPerChunk = 1;              // in each of the first kMapSmallChunks chunks
  uint32_t slotsPerLargeChunk = 1;         // in each chunk after them
  size_t dataBudget = kMapDataCacheBytes;  // for object, coordinate blocks and runs
  // The data budget while the file is locked for writing, and the data
  // blocks read from the file while it was, since that budget last grew.
  size_t writeBudget = kMapWriteBackStartBytes;
  uint64_t readBack = 0;
  uint32_t slotCount = 0;
  size_t nodeBytes = 0;  // kept nodes
  size_t dataBytes = 0;  // kept object and coordinate blocks
  // The positions of the kept blocks waiting to be written, in no order: a
  // commit writes them without looking at the many blocks kept for reading.
  std::vector<uint32_t> waitingList;
  std::vector<uint32_t> flushing;  // MapBlocksFlush's sorted copy, kept for its capacity
  PositionTable<Kept> slots;
  struct ChunkFree {
    size_t bytes;
    void operator()(uint8_t* p) const { MemLargeFree(p, bytes); }
  };
  std::vector<std::unique_ptr<uint8_t[], ChunkFree>> chunks;
  std::vector<uint32_t> spare;
  // The data blocks kept, from the oldest arrival to the newest, linked by
  // slot: a block that comes again moves to the newest end.
  std::vector<Arrived> arrived;  // by slot, for every slot the chunks hold
  uint32_t oldest = kNoSlot;
  uint32_t newest = kNoSlot;
  uint64_t nextStamp = 0;  // order of the runs' arrival
  // Blocks kept by runs and reads the runs served, decayed.
  uint64_t runBytes = 0;                   // the size of a run: whole blocks, 0 until set
  std::unordered_map<uint32_t, Run> runs;  // first position -> run
  std::deque<Arrival> runOrder;            // runs by first position, oldest first (stale ones too)
  std::vector<std::unique_ptr<uint8_t[]>> runBuffers;
  std::vector<uint32_t> spareRuns;
  // The blocks this map freed, by position, with the chain word each was
  // given (MapFreedKeep).
  struct Freed {
    uint32_t position = 0;  // 0: a free entry of the table
    uint32_t next = 0;
  };
  PositionTable<Freed> freed;
  uint64_t runBlocks = 0;
  uint64_t dataHits = 0;

  uint8_t* Bytes(uint32_t slot) const {
    const uint32_t small = kMapSmallChunks * slotsPerChunk;
    if (slot < small)
      return chunks[slot / slotsPerChunk].get() + size_t(slot % slotsPerChunk) * blockSize;
    slot -= small;
    return chunks[kMapSmallChunks + slot / slotsPerLargeChunk].get() +
           size_t(slot % slotsPerLargeChunk) * blockSize;
  }
  // The slots the chunks held so far give, and the bytes of the next chunk.
  uint32_t ChunkSlots() const {
    const size_t n = chunks.size();
    return n <= kMapSmallChunks ? uint32_t(n) * slotsPerChunk
                                : kMapSmallChunks * slotsPerChunk +
                                      uint32_t(n - kMapSmallChunks) * slotsPerLargeChunk;
  }
  size_t NextChunkBytes() const {
    return size_t(chunks.size() < kMapSmallChunks ? slotsPerChunk : slotsPerLargeChunk) * blockSize;
  }
  size_t RunsHeld() const { return runs.size() * size_t(runBytes); }
  size_t DataHeld() const { return dataBytes + RunsHeld(); }
};

namespace {


bool CacheUsable(const MapFile* map) {
  return map->nodes && map->nodes->blockSize == static_cast<uint32_t>(map->blockSize);
}

// Drops the oldest run (its buffer kept for the next); an arrival whose run
// was already replaced drops nothing.
void DropOldestRun(MapNodeCache* c) {
  const MapNodeCache::Arrival oldest = c->runOrder.front();
  c->runOrder.pop_front();
  auto run = c->runs.find(oldest.position);
  if (run != c->runs.end() && run->second.stamp == oldest.stamp) {
    c->spareRuns.push_back(run->second.buffer);
    c->runs.erase(run);
  }
}

// Drops the oldest run while the runs hold their share of the budget.
void MakeRunRoom(MapNodeCache* c) {
  while (!c->runOrder.empty() && c->RunsHeld() + c->runBytes > kMapRunCacheBytes) DropOldestRun(c);
}

// Marks a kept block waiting; false without memory for its place in the
// list (nothing changed then).
bool StartWaiting(MapNodeCache* c, uint32_t position, MapNodeCache::Kept* kept) {
  if (kept->waiting) return true;
  try {
    c->waitingList.push_back(position);
  } catch (const std::bad_alloc&) {
    return false;
  }
  kept->listed = static_cast<uint32_t>(c->waitingList.size() - 1);
  kept->waiting = true;
  return true;
}

// A kept block no longer waits: its place in the list goes to the last.
void StopWaiting(MapNodeCache* c, MapNodeCache::Kept* kept) {
  if (!kept->waiting) return;
  const uint32_t last = c->waitingList.back();
  c->waitingList.pop_back();
  if (kept->listed < c->waitingList.size()) {
    c->waitingList[kept->listed] = last;
    c->slots.Find(last)->listed = kept->listed;
  }
  kept->waiting = false;
}

// Writes a kept block that waits; false when the write failed.
bool WriteWaiting(MapFile* map, MapNodeCache* c, uint32_t position, MapNodeCache::Kept* kept) {
  if (!kept->waiting) return true;
  if (!WriteAt(map->file, position, c->Bytes(kept->slot), static_cast<int32_t>(c->blockSize)))
    return false;
  StopWaiting(c, kept);
  return true;
}

// Takes a data block's slot out of the order of arrival.
void Depart(MapNodeCache* c, uint32_t slot) {
  MapNodeCache::Arrived& a = c->arrived[slot];
  (a.older == MapNodeCache::kNoSlot ? c->oldest : c->arrived[a.older].newer) = a.newer;
  (a.newer == MapNodeCache::kNoSlot ? c->newest : c->arrived[a.newer].older) = a.older;
}

// A data block's arrival, for the order in which the budget lets blocks
// go: its slot becomes the newest (the slot is in no order yet).
void Arrive(MapNodeCache* c, uint32_t slot, uint32_t position) {
  c->arrived[slot] = {c->newest, MapNodeCache::kNoSlot, position};
  (c->newest == MapNodeCache::kNoSlot ? c->oldest : c->arrived[c->newest].newer) = slot;
  c->newest = slot;
}

// Drops the oldest runs, then the oldest data blocks (writing those that
// wait), until `bytes` more fit the budget; false when none is left to drop
// or a write failed.
bool MakeDataRoom(MapFile* map, size_t bytes) {
  MapNodeCache* c = map->nodes;
  while (c->DataHeld() + bytes > c->dataBudget) {
    if (!c->runOrder.empty()) {
      DropOldestRun(c);
      continue;
    }
    if (c->oldest == MapNodeCache::kNoSlot) return false;
    const uint32_t slot = c->oldest;
    const uint32_t position = c->arrived[slot].position;
    MapNodeCache::Kept* kept = c->slots.Find(position);
    if (!kept || kept->slot != slot || !kept->data) {
      Depart(c, slot);  // not a block kept: nothing to let go
      continue;
    }
    if (!WriteWaiting(map, c, position, kept)) return false;
    MapNodeCacheDrop(map, position);
  }
  return true;
}


// Whether the runs read around a block have been worth their reads: a
// quarter of the blocks they kept read again.
bool RunsPayOff(const MapNodeCache* c) { return c->dataHits * 4 >= c->runBlocks; }

}  // namespace

// Whether reading around a block should stop: the data budget has no room
// for another run (a run read now would make others go) and the runs have
// not been paying off.
static bool RunsWasted(const MapFile* map) {
  const MapNodeCache* c = map->nodes;
  return CacheUsable(map) &&
         c->DataHeld() + std::max<uint64_t>(c->runBytes, c->blockSize) > c->dataBudget &&
         !RunsPayOff(c);
}

namespace {

// The first position of the run that would hold a position.
uint32_t RunStart(const MapFile* map, const MapNodeCache* c, uint32_t position) {
  const uint32_t first = MapFirstBlockPosition(map);
  return position - uint32_t((uint64_t(position) - first) % c->runBytes);
}

// The bytes a kept run holds for a block it may serve, or null.
const uint8_t* RunBlock(const MapFile* map, const MapNodeCache* c, uint32_t position) {
  if (c->runs.empty() || position < MapFirstBlockPosition(map)) return nullptr;
  const uint32_t start = RunStart(map, c, position);
  auto run = c->runs.find(start);
  if (run == c->runs.end() || uint64_t(position - start) + c->blockSize > run->second.length)
    return nullptr;
  const uint8_t* block = c->runBuffers[run->second.buffer].get() + (position - start);
  const uint16_t type = QLoadU16LE(block);
  return type == kMapBlockIndex || type == kMapBlockObject || type == kMapBlockCoord ? block
                                                                                     : nullptr;
}

// Forgets the run that holds a position.
void DropRunOf(const MapFile* map, MapNodeCache* c, uint32_t position) {
  if (c->runs.empty() || position < MapFirstBlockPosition(map)) return;
  auto run = c->runs.find(RunStart(map, c, position));
  if (run == c->runs.end()) return;
  try {
    c->spareRuns.push_back(run->second.buffer);
  } catch (const std::bad_alloc&) {
    // The buffer stays unused.
  }
  c->runs.erase(run);
}

// The cache of a map, made on first use; null without memory.
MapNodeCache* CacheOf(MapFile* map) {
  const uint32_t size = static_cast<uint32_t>(map->blockSize);
  if (size == 0) return nullptr;
  MapNodeCache* c = map->nodes;
  if (c && c->blockSize != size) {
    MapNodeCacheClear(map);
    c = nullptr;
  }
  if (!c) {
    c = new (std::nothrow) MapNodeCache;
    if (!c) return nullptr;
    c->blockSize = size;
    c->slotsPerChunk = std::max<uint32_t>(1, uint32_t(kMapCacheChunkBytes / size));
    c->slotsPerLargeChunk = std::max<uint32_t>(1, uint32_t(kMapCacheLargeChunkBytes / size));
    map->nodes = c;
  }
  c->dataBudget = map->writeBack ? c->writeBudget : kMapDataCacheBytes;
  return c;
}

}  // namespace

static bool ReadRun(MapFile* map, uint32_t position, int64_t fileSize, uint8_t* out) {
  constexpr uint32_t kRunBytes = 64 * 1024;
  const uint32_t size = static_cast<uint32_t>(map->blockSize);
  if (RunsWasted(map)) return false;
  MapNodeCache* c = CacheOf(map);
  if (!c) return false;
  if (c->runBytes == 0) c->runBytes = std::max<uint32_t>(1, kRunBytes / size) * size;
  const uint32_t start = RunStart(map, c, position);
  const int64_t blocks = std::min<int64_t>(int64_t(c->runBytes), fileSize - start) / size;
  if (blocks <= 1) return false;
  const uint32_t length = uint32_t(blocks) * size;
  DropRunOf(map, c, position);
  uint32_t buffer;
  try {
    MakeRunRoom(c);
    if (!MakeDataRoom(map, c->runBytes)) return false;
    if (!c->spareRuns.empty()) {
      buffer = c->spareRuns.back();
      c->spareRuns.pop_back();
    } else {
      c->runBuffers.emplace_back(new uint8_t[c->runBytes]);
      buffer = uint32_t(c->runBuffers.size() - 1);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint8_t* bytes = c->runBuffers[buffer].get();
  if (!ReadAt(map->file, start, bytes, static_cast<int32_t>(length), nullptr)) {
    c->spareRuns.push_back(buffer);  // room was made for it above
    return false;
  }
  std::memcpy(out, bytes + (position - start), size);
  try {
    // Stale arrivals (runs dropped since) are shed before they outnumber
    // the runs the budget holds.
    if (c->runOrder.size() >= 2 * (c->dataBudget / c->runBytes) + 1) {
      std::deque<MapNodeCache::Arrival> live;
      for (const MapNodeCache::Arrival& a : c->runOrder) {
        auto k = c->runs.find(a.position);
        if (k != c->runs.end() && k->second.stamp == a.stamp) live.push_back(a);
      }
      c->runOrder.swap(live);
    }
    const uint64_t stamp = c->nextStamp++;
    c->runOrder.push_back({start, stamp});
    c->runs.emplace(start, MapNodeCache::Run{buffer, length, stamp});
  } catch (const std::bad_alloc&) {
    c->runs.erase(start);
    c->spareRuns.push_back(buffer);
    return true;
  }
  for (uint32_t at = 0; at < length; at += size) {
    const uint16_t type = QLoadU16LE(bytes + at);
    if (type == kMapBlockIndex) {
      // Nodes are kept apart: they outlive the runs.
      if (!MapNodeCacheFind(map, start + at)) MapNodeCacheStore(map, start + at, bytes + at);
    } else if (type == kMapBlockObject || type == kMapBlockCoord) {
      // Counted as the blocks kept used to be; the counts halve as a
      // budget's worth of blocks arrives, so that they follow how the file
      // is being read now.
      if (++c->runBlocks > c->dataBudget / size) {
        c->runBlocks /= 2;
        c->dataHits /= 2;
      }
    }
  }
  return true;
}

static void NoteReadBack(MapFile* map, const uint8_t* block) {
  const uint16_t type = QLoadU16LE(block);
  if (!map->writeBack || (type != kMapBlockObject && type != kMapBlockCoord)) return;
  MapNodeCache* c = CacheOf(map);
  if (!c || c->writeBudget >= kMapWriteBackDataBytes ||
      ++c->readBack < c->writeBudget / c->blockSize / kMapWriteBackGrowShare)
    return;
  c->writeBudget = std::min(2 * c->writeBudget, kMapWriteBackDataBytes);
  c->dataBudget = c->writeBudget;
  c->readBack = 0;
}

const uint8_t* MapNodeCacheFind(const MapFile* map, uint32_t position) {
  if (!CacheUsable(map)) return nullptr;
  const MapNodeCache* c = map->nodes;
  const MapNodeCache::Kept* kept = c->slots.Find(position);
  return kept ? c->Bytes(kept->slot) : RunBlock(map, c, position);
}

// MapNodeCacheFind for a read, counting the reads served by runs. A data
// block kept in a slot of its own was written here (runs keep theirs in
// the run): its reads say nothing of the runs, and counting them would keep
// a writer whose reads meet blocks in no order (a load of objects in no
// spatial order) reading 64 KiB around every block it misses.
static const uint8_t* FindForRead(MapFile* map, uint32_t position) {
  if (!CacheUsable(map)) return nullptr;
  MapNodeCache* c = map->nodes;
  const MapNodeCache::Kept* kept = c->slots.Find(position);
  if (!kept) {
    const uint8_t* block = RunBlock(map, c, position);
    if (block && QLoadU16LE(block) != kMapBlockIndex) ++c->dataHits;
    return block;
  }
  return c->Bytes(kept->slot);
}

void MapNodeCacheStore(MapFile* map, uint32_t position, const uint8_t* block, bool data) {
  MapNodeCacheKeep(map, position, block, data, false);
}

static bool MapNodeCacheKeep(MapFile* map, uint32_t position, const uint8_t* block, bool data,
                             bool waiting) {
  const uint32_t size = static_cast<uint32_t>(map->blockSize);
  MapNodeCache* c = CacheOf(map);
  if (!c) return false;
  // A run that holds the block keeps its bytes current.
  if (!c->runs.empty() && position >= MapFirstBlockPosition(map)) {
    const uint32_t start = RunStart(map, c, position);
    auto run = c->runs.find(start);
    if (run != c->runs.end() && uint64_t(position - start) + size <= run->second.length)
      std::memcpy(c->runBuffers[run->second.buffer].get() + (position - start), block, size);
  }
  try {
    MapNodeCache::Kept* it = c->slots.Find(position);
    if (it && it->data != data) {
      MapNodeCacheDrop(map, position);
      it = nullptr;
    }
    uint32_t slot;
    if (it) {
      slot = it->slot;
      // A data block written again comes again: the blocks a writer keeps
      // going back to (the last object and coordinate blocks of the
      // index's leaves, when objects come in no spatial order) stay, and
      // those it has finished with make room first.
      if (data && waiting) {
        Depart(c, slot);
        Arrive(c, slot, position);
      }
      // The bytes given are the block's now: written to the file (a store
      // of what was read or written through) or waiting.
      if (!waiting) {
        StopWaiting(c, it);
      } else if (!StartWaiting(c, position, it)) {
        throw std::bad_alloc();
      }
    } else {
      if (data ? !MakeDataRoom(map, size) : c->nodeBytes + size > kMapNodeCacheBytes) return false;
      if (!c->spare.empty()) {
        slot = c->spare.back();
        c->spare.pop_back();
      } else {
        if (c->slotCount == c->ChunkSlots()) {
          const size_t bytes = c->NextChunkBytes();
          c->arrived.resize(c->ChunkSlots() + bytes / size);
          auto* p = static_cast<uint8_t*>(MemLargeAlloc(bytes));
          if (!p) throw std::bad_alloc();
          c->chunks.emplace_back(p, MapNodeCache::ChunkFree{bytes});
        }
        slot = c->slotCount++;
      }
      MapNodeCache::Kept* kept;
      try {
        kept = c->slots.Insert(MapNodeCache::Kept{position, slot, 0, data, false});
      } catch (const std::bad_alloc&) {
        c->spare.push_back(slot);  // taken above: room for it
        throw;
      }
      if (data) Arrive(c, slot, position);
      (data ? c->dataBytes : c->nodeBytes) += size;
      if (waiting && !StartWaiting(c, position, kept)) throw std::bad_alloc();
    }
    std::memcpy(c->Bytes(slot), block, size);
  } catch (const std::bad_alloc&) {
    // Without room the block is read from the file the next time (a block
    // that was to wait is written by the caller).
    MapNodeCacheDrop(map, position);
    return false;
  }
  return true;
}

static bool MapBlockFlushOne(MapFile* map, uint32_t position) {
  MapNodeCache* c = map->nodes;
  if (!c || c->waitingList.empty()) return true;
  MapNodeCache::Kept* kept = c->slots.Find(position);
  return !kept || WriteWaiting(map, c, position, kept);
}

int16_t MapBlocksFlush(MapFile* map) {
  MapNodeCache* c = map->nodes;
  if (!c || c->waitingList.empty()) return 1;
  // In the order of the file: neighbours reach the file layer together.
  // Without memory for the sorted copy they go in the list's order.
  try {
    c->flushing.assign(c->waitingList.begin(), c->waitingList.end());
    std::sort(c->flushing.begin(), c->flushing.end());
  } catch (const std::bad_alloc&) {
    while (!c->waitingList.empty()) {
      const uint32_t position = c->waitingList.back();
      if (!WriteWaiting(map, c, position, c->slots.Find(position))) return 0;
    }
    return 1;
  }
  for (uint32_t position : c->flushing)
    if (!WriteWaiting(map, c, position, c->slots.Find(position))) return 0;
  return 1;
}

void MapNodeCacheDrop(MapFile* map, uint32_t position) {
  MapNodeCache* c = map->nodes;
  if (!c) return;
  if (!c->freed.empty()) c->freed.Erase(position);
  DropRunOf(map, c, position);
  MapNodeCache::Kept* it = c->slots.Find(position);
  if (!it) return;
  StopWaiting(c, it);
  const MapNodeCache::Kept kept = *it;
  if (kept.data) Depart(c, kept.slot);
  c->slots.Erase(position);
  (kept.data ? c->dataBytes : c->nodeBytes) -= c->blockSize;
  try {
    c->spare.push_back(kept.slot);
  } catch (const std::bad_alloc&) {
    // The slot stays unused.
  }
}

// A block freed here is handed out again by the next allocation, whose
// read of its chain word from the file would be a call of its own once the
// file layer's few pages have let the block go (a load that splits its
// leaves frees and takes again a coordinate chain at each split). The
// word is the one just written, and stays so until the block is written
// again, handed out (MapNodeCacheDrop forgets it then) or the file changes
// under the map (MapNodeCacheClear forgets all).
static void MapFreedKeep(MapFile* map, uint32_t position, uint32_t next) {
  MapNodeCache* c = CacheOf(map);
  if (!c) return;
  try {
    if (MapNodeCache::Freed* known = c->freed.Find(position)) {
      known->next = next;
    } else {
      c->freed.Insert(MapNodeCache::Freed{position, next});
    }
  } catch (const std::bad_alloc&) {
    // Read from the file when it is handed out.
  }
}

static bool FreedNext(MapFile* map, uint32_t position, uint32_t* next) {
  if (!CacheUsable(map) || map->nodes->freed.empty()) return false;
  const MapNodeCache::Freed* known = map->nodes->freed.Find(position);
  if (!known) return false;
  // A file cut shorter since holds no chain word there.
  const int64_t fileSize = FileSize(map->file);
  if (fileSize < 0 || int64_t(position) + 6 > fileSize) return false;
  *next = known->next;
  return true;
}

void MapFreedForget(MapFile* map, int64_t offset, int32_t count) {
  MapNodeCache* c = map->nodes;
  if (!c || c->freed.empty() || count <= 0 || offset < 0) return;
  const uint32_t size = c->blockSize;
  for (int64_t at = offset / size * size; at < offset + count; at += size) {
    if (at > UINT32_MAX) break;
    c->freed.Erase(static_cast<uint32_t>(at));
  }
}

void MapNodeCacheClear(MapFile* map) {
  delete map->nodes;
  map->nodes = nullptr;
}

}  // namespace layerio
