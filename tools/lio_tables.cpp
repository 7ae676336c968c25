// lio load and lio dump: a shapefile into a native map table and a map table
// back out as text, through liblayerio.so's C interface alone.
//
// load: the table gets one column per dBASE column (C as Char of the same
// width, its texts converted from the shapefile's code page into the
// table's charset, N and F as Decimal of the same width and decimals where a Decimal
// holds them (at most 20 wide, decimals at most the width less 2), else as
// Float, D as Date, L as Logical, anything else as Char of the field's raw
// text; an empty number stays empty, and a number with more decimals than
// its field declares is refused, never rounded) and one row per shape record; null shapes and the Z
// and M kinds give rows without objects (counted on standard error). The shapefile is taken as
// longitude/latitude: its .prj and .cpg are read as gsbbuild and gsbtool read them, and refused
// or warned of in their words (a .prj in another system than degrees from Greenwich is refused).
// Without a clause the table is a longitude/latitude table on WGS 84 whose integer grid is whole
// millionths of a degree; with one the table is made in that system and the
// objects are handed over in longitude/latitude through the handle's caller
// coordinate system. A vertex the table cannot hold (outside its bounds, or
// moved more than a millionth of a degree by a grid that bounds too wide
// make coarse) fails the load, which names how many there are: the library
// would store it moved onto the bounds or the grid.
//
// The table is made under a temporary name in the destination's folder and
// renamed over DEST only when it is whole: a failed or refused load leaves
// what was at DEST as it was and deletes what it made. A table at DEST is
// replaced only with --overwrite, as gsbtool replaces its outputs. DEST is
// used as given: a name the library would read as another (blanks at its
// start, its end or before ".TAB") is refused, as is any other extension.
//
// dump: "fields N", one line per field (name, type, width and decimals where
// the type has them, "indexed"), "rows N", then one line per row: the row
// text as the library gives it, its texts taken in the table's own charset
// and printed in the locale's, each value's control characters escaped as
// gsbtool escapes them (lio_texts.h), a TAB, and the object as WKT (each
// coordinate the shortest text of its double), in the table's units or,
// with --lonlat, in degrees. Rows without an object show
// "GEOMETRYCOLLECTION EMPTY"; regions list their rings closed, holes inside
// the polygons that hold them; kinds WKT cannot draw (arc, text, rectangles,
// ellipse) show the ring of their rectangle.
#include "tools/lio_tables.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/numtext.h"
#include "formats/prj.h"
#include "formats/pxmultipoint.h"
#include "formats/skipped.h"
#include "geometry/ringnesting.h"
#include "formats/tablename.h"
#include "formats/textformat.h"
#include "layerio.h"
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "outputs/tempclaim.h"
#include "platform/env.h"
#include "tools/lio_codepage.h"
#include "tools/lio_errors.h"
#include "tools/lio_texts.h"
#include "tools/table_output.h"
#include "zonelib.h"

namespace liotables {

namespace {

constexpr uint32_t kNativeKind = 5;
// The library's code for a value its column cannot hold.
constexpr int kErrorValueRefused = 1960;
constexpr const char* kLonLatClause = "CoordSys Earth Projection 1, 104";
// The widest Decimal column a table holds; its decimals leave room for a
// digit and the point.
constexpr int kDecimalMaxWidth = 20;

// Styles of the objects load makes: a thin solid black pen, a plain grey
// brush and a small black vector symbol.
constexpr uint32_t kPen[4] = {1, 2, 0, 0x000000};
constexpr uint32_t kBrush[4] = {2, 0xC0C0C0, 0xFFFFFF, 0};
constexpr uint32_t kSymbolCode = 35;
constexpr int16_t kSymbolSize = 8;

enum FieldType : uint8_t {
  kChar = 1,
  kDecimal = 2,
  kInteger = 3,
  kSmallint = 4,
  kDate = 5,
  kLogical = 6,
  kChar25 = 7,
  kFloat = 8,
  kMemo = 9,
};

constexpr const char* kOverwriteWord = "--overwrite";

int Usage() {
  std::fprintf(stderr,
               "usage: lio load SRC.shp DEST.TAB ['CLAUSE'] [--overwrite]\n"
               "       lio dump TABLE.TAB [--lonlat]\n");
  return 2;
}

// The load's watch for a full disk, while it runs.
const tableoutput::DiskWatch* gWatch = nullptr;

// Why the library failed, after its code: a full disk as such, whatever
// code the library gave for what it could not do.
std::string Cause(int32_t code) {
  if (gWatch && gWatch->Full())
    return std::string(tableoutput::kDiskFullText) + " (error " + std::to_string(code) + ")";
  return lioerrors::DescribeFirst(code);
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "lio: %s: %s\n", what.c_str(), Cause(PXGetLastError()).c_str());
  return 1;
}

template <class T>
void Put(PXObject* o, size_t at, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(o->u.bytes + at, &value, sizeof value);
}

template <class T>
T Get(const PXObject& o, size_t at) {
  T value;
  std::memcpy(&value, o.u.bytes + at, sizeof value);
  return value;
}

void PutWords(PXObject* o, size_t at, const uint32_t (&words)[4]) {
  for (size_t i = 0; i < 4; ++i) Put(o, at + 4 * i, words[i]);
}

// One PXInitialize for the command, and its PXShutdown.
struct Library {
  bool ok = PXInitialize(PX_INTERFACE_NUMBER) != 0;
  ~Library() {
    if (ok) PXShutdown();
  }
};

// ----- load ------------------------------------------------------------------

// The shapefile set and its table, open together, with the map table's
// columns for its fields and the code page of its texts; closed on
// destruction.
struct ShapeSource {
  ShapeHandle shape{};
  DbfHandle table{};
  bool shapeOpen = false, tableOpen = false;
  std::vector<PXFieldInfo> columns;
  liocodepage::CodePage codePage;
  int charset = -1;  // the table's, which its texts are converted into
  liocodepage::TextConverter texts;
  // The map-table library's datum its longitudes and latitudes are on: the
  // one its .prj names where the library moves that onto WGS 84, else WGS 84.
  int datum = formats::kLibraryWgs84Datum;
  ~ShapeSource() {
    if (shapeOpen) ShapeClose(&shape);
    if (tableOpen) dbClose(&table);
  }
};

// The table a load makes, in a folder of the load's beside the destination,
// "<name>.lio-<unique>.d" (claimed by the file "<name>.lio-<unique>",
// outputs::TempClaim), with the library's temporary files beside it; the
// finished table is renamed to the destination. Whatever is left of it goes
// with the folder, when the object is destroyed (after the library's
// shutdown, which closes the table), on a stop signal, or with the next load
// into the same destination after a kill.
class TempTable {
 public:
  bool Claim(const std::string& dest) {
    const std::string work =
        claim_.MakeFolder(platform::DirectoryOf(dest), outputs::ClaimPrefixOf(dest, ".lio-"));
    for (const outputs::ClaimLeftover& left : claim_.Leftovers())
      std::fprintf(stderr, "lio: %s\n", outputs::DescribeLeftover(left).c_str());
    if (work.empty()) return false;
    definition_ = platform::JoinPath(work, "load.TAB");
    return true;
  }

  std::string Definition() const { return definition_; }

 private:
  outputs::TempClaim claim_;
  std::string definition_;
};

// The vertices of an object record, in order (none for kinds load does not
// make).
std::vector<PXPoint> Vertices(const PXObject& o) {
  std::vector<PXPoint> out;
  auto sections = [&](size_t countAt, size_t arrayAt) {
    const uint32_t count = Get<uint32_t>(o, countAt);
    const auto* s = Get<const PXSection*>(o, arrayAt);
    size_t total = 0;
    for (uint32_t i = 0; s && i < count; ++i)
      if (s[i].points && s[i].count > 0) total += size_t(s[i].count);
    out.reserve(total);
    for (uint32_t i = 0; s && i < count; ++i)
      if (s[i].points && s[i].count > 0)
        out.insert(out.end(), s[i].points, s[i].points + s[i].count);
  };
  switch (o.u.bytes[PX_OBJECT_TYPE]) {
    case PX_OBJECT_POINT:
      out.push_back({Get<double>(o, PX_OBJECT_X), Get<double>(o, PX_OBJECT_Y)});
      break;
    case PX_OBJECT_MULTIPOINT: {
      const uint32_t count = Get<uint32_t>(o, PX_OBJECT_MULTIPOINT_COUNT);
      const auto* points = Get<const PXPoint*>(o, PX_OBJECT_MULTIPOINT_POINTS);
      if (points) out.insert(out.end(), points, points + count);
      break;
    }
    case PX_OBJECT_POLYLINE: {
      const uint32_t count = Get<uint32_t>(o, PX_OBJECT_COUNT);
      const auto* points = Get<const PXPoint*>(o, PX_OBJECT_POLYLINE_POINTS);
      if (points) out.insert(out.end(), points, points + count);
      break;
    }
    case PX_OBJECT_MULTI_POLYLINE:
      sections(PX_OBJECT_COUNT, PX_OBJECT_MULTI_POLYLINE_SECTIONS);
      break;
    case PX_OBJECT_REGION:
      sections(PX_OBJECT_COUNT, PX_OBJECT_REGION_POLYGONS);
      break;
    default:
      break;
  }
  return out;
}

// The bounds of a coordinate-system record: x1, y1, x2, y2.
struct Bounds {
  double x1, y1, x2, y2;
  explicit Bounds(const PXCoordSys& cs) {
    double b[4];
    std::memcpy(b, cs.u.bytes + PX_COORDSYS_BOUNDS, sizeof b);
    x1 = std::min(b[0], b[2]);
    x2 = std::max(b[0], b[2]);
    y1 = std::min(b[1], b[3]);
    y2 = std::max(b[1], b[3]);
  }
  // Not-a-number is outside too.
  bool Holds(const PXPoint& p) const { return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2; }
};

// The integer grid a table stores its coordinates on: its bounds span
// kGridSteps steps a side (the millionths of a degree of the default
// longitude/latitude table, whose bounds are -1000 to 1000).
constexpr double kGridSteps = 2000000000.0;
// How far a vertex may move on the grid, in degrees: the default table's
// step, and the step of the coordinates a boundary file keeps.
constexpr double kGridTolerance = 1e-6;

struct Grid {
  double scaleX, scaleY, offsetX, offsetY;
  explicit Grid(const Bounds& b)
      : scaleX(kGridSteps / (b.x2 - b.x1)),
        scaleY(kGridSteps / (b.y2 - b.y1)),
        offsetX(-(b.x1 + b.x2) * scaleX / 2),
        offsetY(-(b.y1 + b.y2) * scaleY / 2) {}
  // The point as the table stores it.
  PXPoint Snap(const PXPoint& p) const {
    return {(std::nearbyint(p.x * scaleX + offsetX) - offsetX) / scaleX,
            (std::nearbyint(p.y * scaleY + offsetY) - offsetY) / scaleY};
  }
};

// How far apart two longitudes are, whole turns taken off: -180 and 180 are
// one place, and a projection gives a longitude back on its own side of
// the antimeridian.
double LongitudeApart(double a, double b) {
  const double apart = std::fabs(a - b);
  return apart <= 180 ? apart : std::fabs(std::remainder(a - b, 360.0));
}

// Whether a stored longitude/latitude lies within the tolerance of the one
// given (longitudes measured where they lie).
bool Near(const PXPoint& given, const PXPoint& stored) {
  if (!(std::fabs(given.y - stored.y) <= kGridTolerance)) return false;
  // A difference in longitude within the tolerance is within it wherever
  // it lies.
  const double dx = LongitudeApart(given.x, stored.x);
  return dx <= kGridTolerance || dx * std::cos(given.y * M_PI / 180) <= kGridTolerance;
}

// The points converted from one system into another, in place, as a
// multipoint (scratch holds the converted record).
bool MultipointConverted(std::vector<PXPoint>* points, const PXCoordSys& from, const PXCoordSys& to,
                         PXObject* scratch) {
  const PXObject record =
      formats::MultipointOver(points->data(), uint32_t(points->size()), kSymbolCode, kSymbolSize);
  if (!PXConvertObject(&record, &from, scratch, &to)) return false;
  std::vector<PXPoint> out = Vertices(*scratch);
  if (out.size() != points->size()) return false;
  *points = std::move(out);
  return true;
}

// The table's column for a dBASE column.
PXFieldInfo ColumnFor(const DbfField& source) {
  PXFieldInfo field{};
  std::strncpy(field.name, source.name, sizeof field.name - 1);
  field.width = source.width;
  switch (source.type) {
    case DBF_CHARACTER:
      field.type = kChar;
      break;
    case DBF_NUMERIC:
    case DBF_FLOAT:
      // A Decimal keeps the field's own digits and an empty value; a Float
      // (a double) only where no Decimal is wide enough.
      if (source.width <= kDecimalMaxWidth &&
          (source.decimals == 0 || source.decimals + 2 <= source.width)) {
        field.type = kDecimal;
        field.decimals = source.decimals;
      } else {
        field.type = kFloat;
        field.decimals = source.decimals;
      }
      break;
    case DBF_DATE:
      field.type = kDate;
      break;
    case DBF_LOGICAL:
      field.type = kLogical;
      break;
    default:
      field.type = kChar;
  }
  if (field.type == kChar && field.width == 0) field.width = 1;
  return field;
}

// The raw bytes of column k of the record just read, trimmed of blanks on
// the right (and, for numbers, on the left).
std::string RawValue(const DbfHandle& table, uint32_t k) {
  size_t at = 1;
  for (uint32_t i = 0; i < k; ++i) at += table.fields[i].width;
  const DbfField& field = table.fields[k];
  if (at + field.width > table.recordLength) return std::string();
  std::string text(table.record + at, field.width);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  if (field.type != DBF_CHARACTER) {
    size_t first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
  }
  return text;
}

// The row text of the record just read: values in column order, TAB
// between them; texts in double quotes with inner quotes doubled, converted
// into the table's charset. A value the row cannot carry (a TAB, which
// separates values, or a NUL byte inside it) or the charset cannot hold
// refuses the record: false, with the field and the reason.
bool RowText(const DbfHandle& table, const std::vector<PXFieldInfo>& columns,
             liocodepage::TextConverter& texts, std::string* out, std::string* refusal) {
  std::string& row = *out;
  row.clear();
  for (uint32_t k = 0; k < table.fieldCount; ++k) {
    if (k) row += '\t';
    std::string value = RawValue(table, k);
    std::string why;
    if (value.find('\t') != std::string::npos)
      why = "holds a TAB, which a row text cannot carry";
    else if (value.find('\0') != std::string::npos)
      why = "holds a NUL byte, which a row text cannot carry";
    else if (columns[k].type == kChar)
      texts.Convert(&value, &why);
    if (!why.empty()) {
      *refusal = "the value of field " + std::string(columns[k].name) + " " + why;
      return false;
    }
    switch (columns[k].type) {
      case kDecimal:
      case kFloat:
        // dBASE writes unknown numbers as stars; the column is left blank.
        if (value.find('*') != std::string::npos) value.clear();
        row += value;
        break;
      case kLogical:
        row += value.empty() || std::strchr("TtYy", value[0]) == nullptr ? "F" : "T";
        break;
      case kDate:
        // GDAL and many dBASE writers leave a date out as zeros (blanks
        // are trimmed already): no date. A text that names no day still
        // reaches the library, which refuses it.
        if (value.find_first_not_of('0') == std::string::npos) value.clear();
        row += '"' + value + '"';
        break;
      default:
        row += '"';
        for (char c : value) row += c == '"' ? std::string("\"\"") : std::string(1, c);
        row += '"';
    }
  }
  return true;
}

// The first column of the record just read whose number has digits beyond
// its Decimal column's decimals (12.5 in an N 6,0 field), which the library
// would round away; -1 when there is none.
int OverlongDecimal(const DbfHandle& table, const std::vector<PXFieldInfo>& columns,
                    std::string* value) {
  for (uint32_t k = 0; k < table.fieldCount; ++k) {
    if (columns[k].type != kDecimal) continue;
    *value = RawValue(table, k);
    const size_t point = value->find('.');
    if (point == std::string::npos || value->find_first_of("eE") != std::string::npos) continue;
    const size_t last = value->find_last_not_of('0');
    if (last != std::string::npos && last > point && last - point > columns[k].decimals)
      return int(k);
  }
  return -1;
}

// A shape record as an object record; the arrays the record points into.
struct ObjectScratch {
  PXObject record{};
  std::vector<PXPoint> points;
  std::vector<PXSection> sections;
};

// The longitude midway across a region's points (its box from x1 to x2): the
// middle of its box, or, for points on both sides of the antimeridian (New
// Zealand with the Chatham Islands), of the narrower span they take across
// it, so that the region's centre lies among its points and not half a
// turn away, where a projection about them may have no place for it.
double CentreLongitude(const std::vector<PXPoint>& points, double x1, double x2) {
  if (!(x2 - x1 > 180)) return (x1 + x2) / 2;
  double low = HUGE_VAL, high = -HUGE_VAL;
  for (const PXPoint& p : points) {
    const double x = p.x < 0 ? p.x + 360 : p.x;
    low = std::min(low, x);
    high = std::max(high, x);
  }
  if (!(high - low < x2 - x1)) return (x1 + x2) / 2;
  return std::remainder((low + high) / 2, 360.0);
}

// Builds the object of the shape just read; false when the record has none
// (a null shape, an empty one or a kind the table does not take).
bool ShapeObject(const ShapeHandle& shape, ObjectScratch* out) {
  out->record = PXObject{};
  out->points.clear();
  out->sections.clear();
  PXObject* o = &out->record;
  switch (shape.shapeType) {
    case SHAPE_POINT:
      o->u.bytes[PX_OBJECT_TYPE] = PX_OBJECT_POINT;
      Put(o, PX_OBJECT_X, shape.points[0]);
      Put(o, PX_OBJECT_Y, shape.points[1]);
      Put(o, PX_OBJECT_SYMBOL + PX_SYMBOL_CODE, kSymbolCode);
      Put(o, PX_OBJECT_SYMBOL + PX_SYMBOL_COLOUR, uint32_t{0});
      Put(o, PX_OBJECT_SYMBOL + PX_SYMBOL_SIZE, kSymbolSize);
      return true;
    case SHAPE_MULTIPOINT: {
      if (shape.multiPointCount == 0) return false;
      for (uint32_t i = 0; i < shape.multiPointCount; ++i)
        out->points.push_back({shape.multiPoints[2 * i], shape.multiPoints[2 * i + 1]});
      o->u.bytes[PX_OBJECT_TYPE] = PX_OBJECT_MULTIPOINT;
      Put(o, PX_OBJECT_MULTIPOINT_SYMBOL_TYPE, uint32_t{PX_OBJECT_POINT});
      Put(o, PX_OBJECT_MULTIPOINT_SYMBOL + PX_SYMBOL_CODE, kSymbolCode);
      Put(o, PX_OBJECT_MULTIPOINT_SYMBOL + PX_SYMBOL_SIZE, kSymbolSize);
      Put(o, PX_OBJECT_MULTIPOINT_COUNT, uint32_t(out->points.size()));
      Put(o, PX_OBJECT_MULTIPOINT_POINTS, out->points.data());
      return true;
    }
    case SHAPE_POLYLINE:
    case SHAPE_POLYGON:
      break;
    default:
      return false;
  }
  // The parts that hold points; every point first, so that the sections
  // can point into an array that no longer moves.
  std::vector<uint32_t> counts;
  for (uint32_t p = 0; p < shape.partCount; ++p) {
    const uint32_t count = shape.parts[p].count;
    const double* xy = shape.parts[p].points;
    if (count == 0 || xy == nullptr) continue;
    for (uint32_t i = 0; i < count; ++i) out->points.push_back({xy[2 * i], xy[2 * i + 1]});
    counts.push_back(count);
  }
  if (counts.empty()) return false;
  size_t at = 0;
  for (uint32_t count : counts) {
    out->sections.push_back({int32_t(count), 0, out->points.data() + at});
    at += count;
  }
  if (shape.shapeType == SHAPE_POLYGON) {
    o->u.bytes[PX_OBJECT_TYPE] = PX_OBJECT_REGION;
    Put(o, PX_OBJECT_COUNT, uint32_t(out->sections.size()));
    PutWords(o, PX_OBJECT_REGION_PEN, kPen);
    PutWords(o, PX_OBJECT_REGION_BRUSH, kBrush);
    Put(o, PX_OBJECT_REGION_CENTROID_X, CentreLongitude(out->points, shape.box[0], shape.box[2]));
    Put(o, PX_OBJECT_REGION_CENTROID_Y, (shape.box[1] + shape.box[3]) / 2);
    Put(o, PX_OBJECT_REGION_POLYGONS, out->sections.data());
  } else if (out->sections.size() == 1) {
    o->u.bytes[PX_OBJECT_TYPE] = PX_OBJECT_POLYLINE;
    Put(o, PX_OBJECT_COUNT, uint32_t(out->points.size()));
    PutWords(o, PX_OBJECT_POLYLINE_PEN, kPen);
    Put(o, PX_OBJECT_POLYLINE_POINTS, out->points.data());
  } else {
    o->u.bytes[PX_OBJECT_TYPE] = PX_OBJECT_MULTI_POLYLINE;
    Put(o, PX_OBJECT_COUNT, uint32_t(out->sections.size()));
    PutWords(o, PX_OBJECT_POLYLINE_PEN, kPen);
    Put(o, PX_OBJECT_MULTI_POLYLINE_SECTIONS, out->sections.data());
  }
  return true;
}

// What lio load was asked: the shapefile (source, and base, its path
// without ".shp"), the table to make (dest), the CoordSys clause of the
// table's system when one is given, and whether a table at dest may be
// replaced.
struct LoadRequest {
  std::string source, dest, base;
  std::optional<std::string> clause;
  bool overwrite = false;
};

// Reads load's words into the request and checks the destination (a name
// the library takes as given, nothing at it but a regular file, a replace
// of it that a killed load left settled, and no table there unless
// --overwrite) and that the source names a shapefile;
// 0, or the exit value (said).
int ReadLoadRequest(int argc, char** argv, LoadRequest* request) {
  // --overwrite anywhere among the words.
  std::vector<const char*> words;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], kOverwriteWord) == 0)
      request->overwrite = true;
    else
      words.push_back(argv[i]);
  }
  if (words.size() != 2 && words.size() != 3) return Usage();
  const std::string& source = request->source = words[0];
  const std::string& dest = request->dest = words[1];
  if (words.size() == 3) request->clause = words[2];
  // The table is made at the name given: a definition's name, ".TAB", not
  // one the library would turn into another (states.dbf into states.TAB,
  // "mine .TAB" into mine.TAB).
  if (const std::string_view blank = formats::TableNameBlank(dest); !blank.empty()) {
    std::fprintf(stderr, "lio: %s\n",
                 tableoutput::BlankRefusal("the destination", dest, blank, true).c_str());
    return 2;
  }
  if (!formats::IsTableName(dest)) {
    std::fprintf(stderr,
                 "lio: the destination '%s' must name a table: a file name ending in .TAB (in "
                 "any letter case)\n",
                 dest.c_str());
    return 2;
  }
  if (platform::FileInfo info;
      platform::Env::Current().PathStat(dest, &info) == 0 && !info.regular) {
    std::fprintf(stderr, "lio: the destination %s is %s\n", dest.c_str(),
                 info.directory ? "a folder" : "not a regular file");
    return 2;
  }
  if (!platform::HasExtension(source, "shp")) {
    std::fprintf(stderr, "lio: %s: not a shapefile (.shp)\n", source.c_str());
    return 1;
  }
  // A folder named as a shapefile is said as such, not by the companion
  // files it lacks.
  if (platform::FileInfo info;
      platform::Env::Current().PathStat(source, &info) == 0 && info.directory) {
    std::fprintf(stderr, "lio: %s is a folder, not a shapefile\n", source.c_str());
    return 1;
  }
  // A replace a killed load left is settled first, so that what is there
  // is the table of the last load that finished (or none).
  if (!tableoutput::SettleTable("lio", dest)) return 1;
  if (!request->overwrite && tableoutput::Exists(dest)) {
    std::fprintf(stderr, "lio: the table %s %s\n", dest.c_str(), tableoutput::kExistsText.data());
    return 1;
  }
  request->base = platform::StemOf(source);
  return 0;
}

// Opens the request's shapefile and describes its fields and code page;
// false (said) when its .prj or its code page is refused, read as gsbbuild
// and gsbtool read them (formats/prj.h, formats/codepage.h), or a file of
// the set is missing or cannot be read. A datum apart from WGS 84 is said
// as they say it, and the load goes on: on a datum the library moves onto
// WGS 84 the points are handed to it on that datum, as they read it;
// on any other they are taken as they are, on WGS 84.
bool OpenShapeSource(const LoadRequest& request, ShapeSource* input) {
  const std::string& base = request.base;
  const formats::PrjReading prj = formats::ReadPrj(request.source);
  if (const std::string refusal = formats::PrjRefusalText(prj, request.source); !refusal.empty()) {
    std::fprintf(stderr, "lio: %s\n", refusal.c_str());
    return false;
  }

  // A file of the set that is not there is said here; any other failure
  // to open one the shapefile functions say themselves, on standard error,
  // and once is enough.
  for (const char* extension : {".shp", ".shx", ".dbf"}) {
    const std::string file = extension == std::string(".shp") ? request.source : base + extension;
    platform::FileInfo info;
    if (platform::Env::Current().PathStat(file, &info) != 0 && errno == ENOENT) {
      std::fprintf(stderr, "lio: %s: no such file\n", file.c_str());
      return false;
    }
  }
  input->shapeOpen = ShapeOpen(&input->shape, base.c_str()) == 0;
  if (!input->shapeOpen) return false;
  input->tableOpen = dbOpen(&input->table, base.c_str()) == 0;
  if (!input->tableOpen) return false;
  for (uint32_t k = 0; k < input->table.fieldCount; ++k)
    input->columns.push_back(ColumnFor(input->table.fields[k]));
  if (!liocodepage::ReadCodePage(base, &input->codePage)) return false;
  input->charset = liocodepage::TableCharset(base, input->codePage);
  if (input->charset < 0 || !input->texts.Open(input->codePage, input->charset)) return false;
  const formats::DatumSource datum = formats::DatumSourceOfPrj(prj, request.source);
  const formats::DatumWords words = formats::DatumWordsOf(datum);
  if (words.verdict == formats::DatumVerdict::kMoved) input->datum = datum.datum.number;
  if (!words.text.empty()) std::fprintf(stderr, "lio: warning: %s\n", words.text.c_str());
  return true;
}

// The table a load makes, and the systems its objects cross between: the
// table's own and longitude/latitude on the shapefile's datum; convert
// when they differ.
struct LoadTable {
  PXTableHandle table = 0;
  // The charset the table is made in, which its texts are converted into.
  int charset = 0;
  PXCoordSys tableSystem{}, lonLat{};
  bool convert = false;
};

// Says what failed and removes the half-made table (the temporary table
// removes what the delete cannot); 1.
int Abandon(PXTableHandle table, const std::string& what) {
  const int status = Fail(what);
  PXDeleteTable(table);
  return status;
}

// Makes the table under the temporary name with the source's columns, in
// the request's system (longitude/latitude on WGS 84 without a clause),
// which takes its objects in longitude/latitude on the source's datum; 0,
// or 1 (said) with the table removed.
int MakeLoadTable(const LoadRequest& request, const ShapeSource& input, TempTable* temp,
                  LoadTable* made) {
  const std::string& dest = request.dest;
  const std::vector<PXFieldInfo>& columns = input.columns;
  // The table is made in the charset chosen for its texts.
  if (!PXSetCharset(made->charset)) return Fail("the charset of the table cannot be set");
  const std::string lonLat = formats::LonLatClauseOn(input.datum);
  if (!PXParseCoordSys(lonLat.c_str(), &made->lonLat)) return Fail(lonLat);
  if (request.clause && !PXParseCoordSys(request.clause->c_str(), &made->tableSystem))
    return Fail(std::string("the CoordSys clause cannot be read"));
  if (!request.clause && !PXParseCoordSys(kLonLatClause, &made->tableSystem))
    return Fail(kLonLatClause);
  made->convert = request.clause || input.datum != formats::kLibraryWgs84Datum;
  if (!temp->Claim(dest)) {
    std::fprintf(stderr, "lio: %s: no temporary table can be made in its folder: %s\n",
                 dest.c_str(),
                 platform::NewFileErrorText(platform::DirectoryOf(dest), errno).c_str());
    return 1;
  }
  made->table = PXCreateTable(temp->Definition().c_str(), columns.data(), uint32_t(columns.size()),
                              &made->tableSystem, kNativeKind);
  if (!made->table) return Fail(dest + " cannot be created");
  if (made->convert && !PXSetApiCoordSys(made->table, &made->lonLat))
    return Abandon(made->table, "longitude/latitude cannot be given to " + dest);
  if (!PXGetTableCoordSys(made->table, &made->tableSystem))
    return Abandon(made->table, dest + ": its coordinate system cannot be read");
  return 0;
}

// Where a load's vertices may lie and where the table stores them: the
// bounds of longitude/latitude and of the table, and the table's grid.
struct Placing {
  Bounds source, table;
  Grid grid;
  const PXCoordSys &lonLat, &tableSystem;
  explicit Placing(const LoadTable& t)
      : source(t.lonLat),
        table(t.tableSystem),
        grid(table),
        lonLat(t.lonLat),
        tableSystem(t.tableSystem) {}
};

// Vertices a load cannot store as given, by the first cause found: the
// datum shift between the source's datum and the table's, the projection
// itself, or (counted in LoadCounts::moved alone) the table's grid. Of each,
// how many, the farthest (in degrees) and the first one's record.
struct MovedBy {
  uint64_t count = 0;
  double farthest = 0;
  uint32_t first = 0;
  void Add(const PXPoint& given, const PXPoint& back, bool missing, uint32_t record) {
    if (count++ == 0) first = record;
    const double far =
        missing ? HUGE_VAL : std::max(LongitudeApart(given.x, back.x), std::fabs(given.y - back.y));
    farthest = std::max(farthest, far);
  }
};

// What a load's rows came to: the records read, those without an object,
// and the vertices given, outside the bounds, and moved by the grid.
struct LoadCounts {
  uint32_t records = 0, withoutObject = 0;
  uint64_t vertices = 0, outside = 0, moved = 0;
  // Of those moved, the ones the datum shift does not bring back (moved
  // onto the table's datum and back), and the ones the projection itself
  // does not (into the table's system and back, on a grid as fine as need
  // be).
  MovedBy datum, projection;
};

// The system with bounds that hug the points (in its units), so that its
// grid is too fine to move them: what the projection alone does to them.
PXCoordSys HuggingBounds(const PXCoordSys& system, const std::vector<PXPoint>& points) {
  double b[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const PXPoint& p : points) {
    b[0] = std::min(b[0], p.x);
    b[1] = std::min(b[1], p.y);
    b[2] = std::max(b[2], p.x);
    b[3] = std::max(b[3], p.y);
  }
  for (int i = 0; i < 2; ++i) {
    b[i] -= 1;
    b[i + 2] += 1;
  }
  PXCoordSys out = system;
  std::memcpy(out.u.bytes + PX_COORDSYS_BOUNDS, b, sizeof b);
  return out;
}

// Longitude/latitude (as lonLat is) on the datum of another system.
PXCoordSys LonLatOnDatumOf(const PXCoordSys& lonLat, const PXCoordSys& system) {
  PXCoordSys out = lonLat;
  std::memcpy(out.u.bytes + PX_COORDSYS_DATUM, system.u.bytes + PX_COORDSYS_DATUM, PX_DATUM_SIZE);
  return out;
}

// A system's datum as the library numbers it: "datum 79", or "a datum given
// in full (ellipsoid 28)".
std::string DatumNamed(const PXCoordSys& system) {
  const formats::TableDatum datum = formats::TableDatumOf(system);
  if (datum.number != 0) return "datum " + std::to_string(datum.number);
  return "a datum given in full (ellipsoid " + std::to_string(datum.ellipsoid) + ")";
}

// Counts the vertices of an object and those the table cannot hold as
// given (outside its bounds, or moved by its grid); convert when the table
// is in another system than longitude/latitude. False when the object
// cannot be converted.
bool CountVertices(const PXObject& object, bool convert, const LoadTable& t, const Placing& placing,
                   PXObject* converted, LoadCounts* counts) {
  // A vertex is placed when it is a longitude/latitude the library
  // takes and lands within the table's bounds.
  const std::vector<PXPoint> given = Vertices(object);
  std::vector<PXPoint> inTable;
  if (convert) {
    if (!PXConvertObject(&object, &t.lonLat, converted, &t.tableSystem)) return false;
    inTable = Vertices(*converted);
  }
  const std::vector<PXPoint>& placed = convert ? inTable : given;
  counts->vertices += given.size();
  // A vertex beyond the longitude/latitude grid is clamped on its way
  // in, so it is counted as given; the others as the table would hold
  // them (the library keeps a ring without its closing point).
  uint64_t beyond = 0;
  for (const PXPoint& p : given) beyond += placing.source.Holds(p) ? 0 : 1;
  if (!beyond)
    for (const PXPoint& p : placed) beyond += placing.table.Holds(p) ? 0 : 1;
  counts->outside += beyond;
  // A grid too coarse for the vertices moves them: each is stored where
  // the grid puts it, read back in degrees and compared with the one
  // given. The vertices cross as a multipoint, which keeps each one in
  // its place (a region may lose a ring's closing point).
  if (!beyond && !given.empty() && !convert) {
    for (const PXPoint& p : given) counts->moved += Near(p, placing.grid.Snap(p)) ? 0 : 1;
  } else if (!beyond && !given.empty()) {
    std::vector<PXPoint> stored = given;
    if (!MultipointConverted(&stored, t.lonLat, t.tableSystem, converted)) return false;
    for (PXPoint& p : stored) p = placing.grid.Snap(p);
    if (!MultipointConverted(&stored, t.tableSystem, t.lonLat, converted)) return false;
    uint64_t moved = 0;
    for (size_t i = 0; i < given.size(); ++i)
      moved += i < stored.size() && Near(given[i], stored[i]) ? 0 : 1;
    counts->moved += moved;
    if (!moved) return true;
    // Whether it is the grid that moves them, the datum shift or the
    // projection whatever the grid: converted again (only here, the load
    // being bound to fail), onto the table's datum and back, and into the
    // table's system and back on a grid that hugs them.
    std::vector<PXPoint> shifted = given;
    const PXCoordSys onTableDatum = LonLatOnDatumOf(t.lonLat, t.tableSystem);
    if (!MultipointConverted(&shifted, t.lonLat, onTableDatum, converted) ||
        !MultipointConverted(&shifted, onTableDatum, t.lonLat, converted))
      return false;
    std::vector<PXPoint> back = given;
    if (!MultipointConverted(&back, t.lonLat, t.tableSystem, converted)) return false;
    const PXCoordSys hugging = HuggingBounds(t.tableSystem, back);
    if (!MultipointConverted(&back, hugging, t.lonLat, converted)) return false;
    for (size_t i = 0; i < given.size(); ++i) {
      if (!Near(given[i], shifted[i]))
        counts->datum.Add(given[i], shifted[i], false, counts->records);
      else if (i >= back.size() || !Near(given[i], back[i]))
        counts->projection.Add(given[i], i < back.size() ? back[i] : given[i], i >= back.size(),
                               counts->records);
    }
  }
  return true;
}

// 0 when the table holds every vertex as given; otherwise says how many it
// does not, and why, and deletes the table: 1.
int RefuseVerticesNotHeld(const LoadRequest& request, PXTableHandle table, const Placing& placing,
                          const LoadCounts& counts) {
  const Bounds& tableBounds = placing.table;
  if (counts.outside) {
    PXDeleteTable(table);
    std::fprintf(stderr,
                 "lio: %llu of %llu vertices of %s fall outside the bounds of %s "
                 "(%.9g, %.9g) (%.9g, %.9g)\n",
                 static_cast<unsigned long long>(counts.outside),
                 static_cast<unsigned long long>(counts.vertices), request.source.c_str(),
                 request.dest.c_str(), tableBounds.x1, tableBounds.y1, tableBounds.x2,
                 tableBounds.y2);
    return 1;
  }
  if (counts.datum.count) {
    PXDeleteTable(table);
    std::fprintf(stderr,
                 "lio: %llu of %llu vertices of %s would move more than a millionth of a degree "
                 "through the datum shift from %s to %s, the datum of %s: moved onto it and back "
                 "they land up to %.9g degrees from where they were (the first of record %u)\n",
                 static_cast<unsigned long long>(counts.datum.count),
                 static_cast<unsigned long long>(counts.vertices), request.source.c_str(),
                 DatumNamed(placing.lonLat).c_str(), DatumNamed(placing.tableSystem).c_str(),
                 request.dest.c_str(), counts.datum.farthest, counts.datum.first);
    return 1;
  }
  if (counts.projection.count) {
    PXDeleteTable(table);
    uint16_t projection = 0;
    std::memcpy(&projection, placing.tableSystem.u.bytes + PX_COORDSYS_PROJECTION,
                sizeof projection);
    std::fprintf(stderr,
                 "lio: %llu of %llu vertices of %s would move more than a millionth of a degree "
                 "through the projection of %s, whatever its bounds: converted into projection "
                 "%u and back they land up to %.9g degrees from where they were (the first of "
                 "record %u)\n",
                 static_cast<unsigned long long>(counts.projection.count),
                 static_cast<unsigned long long>(counts.vertices), request.source.c_str(),
                 request.dest.c_str(), unsigned(projection), counts.projection.farthest,
                 counts.projection.first);
    return 1;
  }
  if (counts.moved) {
    PXDeleteTable(table);
    std::fprintf(stderr,
                 "lio: %llu of %llu vertices of %s would move more than a millionth of a degree "
                 "on the grid of %s: its bounds (%.9g, %.9g) (%.9g, %.9g) are too wide for "
                 "them (one step is %.9g by %.9g)\n",
                 static_cast<unsigned long long>(counts.moved),
                 static_cast<unsigned long long>(counts.vertices), request.source.c_str(),
                 request.dest.c_str(), tableBounds.x1, tableBounds.y1, tableBounds.x2,
                 tableBounds.y2, 1 / placing.grid.scaleX, 1 / placing.grid.scaleY);
    return 1;
  }
  return 0;
}

// Inserts a row, with its object, for every record of the shapefile; 0,
// or 1 (said) with the table deleted when a record cannot be read or
// inserted, or the table cannot hold a vertex as given.
int CopyRows(const LoadRequest& request, ShapeSource* input, const LoadTable& t,
             LoadCounts* counts) {
  const Placing placing(t);
  ObjectScratch object;
  auto converted = std::make_unique<PXObject>();
  for (;;) {
    const int shapeRead = ShapeRead(&input->shape);
    if (shapeRead < 0) {
      PXDeleteTable(t.table);
      std::fprintf(stderr, "lio: %s: record %u cannot be read\n", request.source.c_str(),
                   counts->records + 1);
      return 1;
    }
    if (shapeRead == 1) break;
    const uint32_t record = ++counts->records;
    if (dbRead(&input->table) != 0) {
      PXDeleteTable(t.table);
      // Each shape has the record of the same number in the .dbf.
      if (record > input->table.recordCount)
        std::fprintf(
            stderr, "lio: %s.dbf has %s and %s has %s: shape %u has no record of its own\n",
            request.base.c_str(), formats::Counted(input->table.recordCount, "record").c_str(),
            request.source.c_str(), formats::Counted(input->shape.recordCount, "shape").c_str(),
            record);
      else
        std::fprintf(stderr, "lio: %s.dbf: record %u cannot be read\n", request.base.c_str(),
                     record);
      return 1;
    }
    std::string row, refusal;
    if (!RowText(input->table, input->columns, input->texts, &row, &refusal)) {
      std::fprintf(stderr, "lio: record %u cannot be inserted: %s\n", record, refusal.c_str());
      PXDeleteTable(t.table);
      return 1;
    }
    const bool hasObject = ShapeObject(input->shape, &object);
    if (!hasObject) ++counts->withoutObject;
    if (hasObject && !CountVertices(object.record, t.convert, t, placing, converted.get(), counts))
      return Abandon(t.table, request.source + ": the object of record " + std::to_string(record) +
                                  " cannot be converted into " + request.dest);
    // Once the load is bound to fail the rest is only counted.
    if (counts->outside || counts->moved) continue;
    std::string overlong;
    if (const int k = OverlongDecimal(input->table, input->columns, &overlong); k >= 0) {
      std::fprintf(stderr,
                   "lio: record %u cannot be inserted: Field %s cannot hold the value %s. "
                   "(error %d)\n",
                   record, input->columns[size_t(k)].name, overlong.c_str(), kErrorValueRefused);
      PXDeleteTable(t.table);
      return 1;
    }
    uint32_t number = 0;
    if (!PXInsertRow(t.table, row.c_str(), hasObject ? &object.record : nullptr, &number))
      return Abandon(t.table, "record " + std::to_string(record) + " cannot be inserted");
  }
  return RefuseVerticesNotHeld(request, t.table, placing, *counts);
}

// Closes the table and gives it the destination's name and folder (a link
// at the name is replaced, never followed), then says how many rows it
// holds and how many of them have no object; 0, or 1 (said).
int PutLoadInPlace(const LoadRequest& request, const TempTable& temp, PXTableHandle table,
                   const LoadCounts& counts) {
  const std::string& dest = request.dest;
  if (!PXCloseTable(table)) {
    std::fprintf(stderr, "lio: %s cannot be written: %s\n", dest.c_str(),
                 Cause(PXGetLastError()).c_str());
    PXDeleteTable(table);
    return 1;
  }
  // Another program's replace, or a journal not followed, is said as for
  // the settle before the load.
  if (tableoutput::RenameIntoPlace(
          "lio", temp.Definition(), dest, [](const std::string& output, bool renamed) {
            if (!tableoutput::SayTableReplaceRefused("lio", PXGetLastError(), output))
              Fail(output + (renamed ? " cannot be written" : " cannot be replaced"));
          }))
    return 1;
  if (counts.withoutObject)
    std::fprintf(stderr, "lio: %u of %s %s no object (null or unsupported shapes)\n",
                 counts.withoutObject, formats::Counted(counts.records, "row").c_str(),
                 counts.withoutObject == 1 ? "has" : "have");
  std::printf("%s\n", formats::Counted(counts.records, "row").c_str());
  // An empty shapefile gives an empty table, which would pass for one that
  // holds it (a conversion that failed leaves such a file).
  if (counts.records == 0)
    std::fprintf(stderr, "lio: warning: %s\n",
                 formats::NoRecordsText(request.source, dest, "no rows").c_str());
  return 0;
}

}  // namespace

int LoadCommand(int argc, char** argv) {
  LoadRequest request;
  if (const int refused = ReadLoadRequest(argc, argv, &request)) return refused;
  ShapeSource input;
  if (!OpenShapeSource(request, &input)) return 1;
  // Every write of the load is watched for a full disk, to the removal of
  // what is left of it.
  tableoutput::DiskWatch watch;
  platform::ScopedEnv watching(watch);
  gWatch = &watch;
  struct Unwatch {
    ~Unwatch() { gWatch = nullptr; }
  } unwatch;
  // Made before the library starts, so that what is left of the table is
  // removed after the library has closed it.
  TempTable temp;
  Library library;
  if (!library.ok) return Fail("the map-table library does not start");
  LoadTable table;
  table.charset = input.charset;
  if (const int failed = MakeLoadTable(request, input, &temp, &table)) return failed;
  LoadCounts counts;
  if (const int failed = CopyRows(request, &input, table, &counts)) return failed;
  return PutLoadInPlace(request, temp, table.table, counts);
}

// ----- dump ------------------------------------------------------------------

namespace {

std::string FieldLine(const PXFieldInfo& field) {
  char text[96];
  const std::string name(field.name, strnlen(field.name, sizeof field.name));
  switch (field.type) {
    case kChar:
      std::snprintf(text, sizeof text, "%s Char (%u)", name.c_str(), unsigned(field.width));
      break;
    case kDecimal:
      std::snprintf(text, sizeof text, "%s Decimal (%u, %u)", name.c_str(), unsigned(field.width),
                    unsigned(field.decimals));
      break;
    case kChar25:
      std::snprintf(text, sizeof text, "%s type 7 (%u)", name.c_str(), unsigned(field.width));
      break;
    default: {
      static const char* const kNames[] = {"",     "Char",    "Decimal", "Integer", "Smallint",
                                           "Date", "Logical", "",        "Float",   "Memo"};
      const char* typeName = field.type < std::size(kNames) ? kNames[field.type] : "";
      if (*typeName) {
        std::snprintf(text, sizeof text, "%s %s", name.c_str(), typeName);
      } else {
        std::snprintf(text, sizeof text, "%s type %u", name.c_str(), unsigned(field.type));
      }
    }
  }
  return std::string(text) + (field.indexed ? " indexed" : "");
}

using Ring = std::vector<PXPoint>;

// Each coordinate as the shortest text that reads back to the same double,
// so that the object printed is the one the table holds: nine digits would
// move the points of a projected table (or of one printed in degrees) onto
// a coarser grid than the table's, which can break a valid polygon.
void AppendPoint(std::string* out, const PXPoint& p) {
  char text[48];
  // A zero that the scaling made negative is shown as 0.
  *out += formats::ShortestNumberText(p.x == 0 ? 0.0 : p.x, text, sizeof text);
  *out += ' ';
  *out += formats::ShortestNumberText(p.y == 0 ? 0.0 : p.y, text, sizeof text);
}

void AppendRing(std::string* out, const Ring& ring, bool close) {
  *out += '(';
  for (size_t i = 0; i < ring.size(); ++i) {
    if (i) *out += ", ";
    AppendPoint(out, ring[i]);
  }
  if (close && !ring.empty() &&
      (ring.front().x != ring.back().x || ring.front().y != ring.back().y)) {
    *out += ", ";
    AppendPoint(out, ring.front());
  }
  *out += ')';
}

// The rings as polygons, nested as the map writer nests them: each outer
// ring with the rings it holds that lie in none of its other holes.
std::string RegionWkt(const std::vector<Ring>& rings) {
  std::vector<geometry::RingPoints<PXPoint>> points;
  for (const Ring& ring : rings) points.push_back({ring.data(), ring.size()});
  std::vector<std::string> polygons;
  for (const std::vector<uint32_t>& group : geometry::RingPolygons(points)) {
    std::string polygon = "(";
    for (size_t k = 0; k < group.size(); ++k) {
      if (k) polygon += ", ";
      AppendRing(&polygon, rings[group[k]], true);
    }
    polygons.push_back(polygon + ")");
  }
  if (polygons.empty()) return "POLYGON EMPTY";
  if (polygons.size() == 1) return "POLYGON " + polygons[0];
  std::string out = "MULTIPOLYGON (";
  for (size_t i = 0; i < polygons.size(); ++i) out += (i ? ", " : "") + polygons[i];
  return out + ")";
}

// The sections of a record: count entries of the array at `at`.
bool Sections(const PXObject& o, size_t countAt, size_t arrayAt, std::vector<Ring>* rings) {
  const uint32_t count = Get<uint32_t>(o, countAt);
  const auto* sections = Get<const PXSection*>(o, arrayAt);
  if (count && !sections) return false;
  for (uint32_t s = 0; s < count; ++s) {
    if (sections[s].count < 0 || (sections[s].count && !sections[s].points)) return false;
    rings->emplace_back(sections[s].points, sections[s].points + sections[s].count);
  }
  return true;
}

std::string LinesWkt(const std::vector<Ring>& lines) {
  if (lines.size() == 1) {
    std::string out = "LINESTRING ";
    AppendRing(&out, lines[0], false);
    return out;
  }
  std::string out = "MULTILINESTRING (";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += ", ";
    AppendRing(&out, lines[i], false);
  }
  return out + ")";
}

std::string MultipointWkt(const PXObject& o) {
  const uint32_t count = Get<uint32_t>(o, PX_OBJECT_MULTIPOINT_COUNT);
  const auto* points = Get<const PXPoint*>(o, PX_OBJECT_MULTIPOINT_POINTS);
  std::string out = "MULTIPOINT (";
  for (uint32_t i = 0; points && i < count; ++i) {
    out += i ? ", (" : "(";
    AppendPoint(&out, points[i]);
    out += ')';
  }
  return out + ")";
}

std::string RectangleWkt(const PXObject& o) {
  const double x1 = Get<double>(o, PX_OBJECT_RECT), y1 = Get<double>(o, PX_OBJECT_RECT + 8);
  const double x2 = Get<double>(o, PX_OBJECT_RECT + 16), y2 = Get<double>(o, PX_OBJECT_RECT + 24);
  std::string out = "POLYGON ";
  AppendRing(&out, {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}, true);
  return out;
}

// A text object's string is a value of the table's, shown as its texts are.
std::string ObjectWkt(const PXObject& o, liotexts::TableTexts& texts, const std::string& where) {
  std::vector<Ring> rings;
  switch (o.u.bytes[PX_OBJECT_TYPE]) {
    case 0:
    case PX_OBJECT_NONE:
      return "GEOMETRYCOLLECTION EMPTY";
    case PX_OBJECT_POINT:
    case PX_OBJECT_FONT_POINT:
    case PX_OBJECT_CUSTOM_POINT: {
      std::string out = "POINT (";
      AppendPoint(&out, {Get<double>(o, PX_OBJECT_X), Get<double>(o, PX_OBJECT_Y)});
      return out + ")";
    }
    case PX_OBJECT_LINE: {
      std::string out = "LINESTRING ";
      AppendRing(&out,
                 {{Get<double>(o, PX_OBJECT_X), Get<double>(o, PX_OBJECT_Y)},
                  {Get<double>(o, PX_OBJECT_X2), Get<double>(o, PX_OBJECT_Y2)}},
                 false);
      return out;
    }
    case PX_OBJECT_POLYLINE: {
      const uint32_t count = Get<uint32_t>(o, PX_OBJECT_COUNT);
      const auto* points = Get<const PXPoint*>(o, PX_OBJECT_POLYLINE_POINTS);
      if (count && !points) return "LINESTRING EMPTY";
      rings.emplace_back(points, points + count);
      return LinesWkt(rings);
    }
    case PX_OBJECT_MULTI_POLYLINE:
      if (!Sections(o, PX_OBJECT_COUNT, PX_OBJECT_MULTI_POLYLINE_SECTIONS, &rings) || rings.empty())
        return "MULTILINESTRING EMPTY";
      return LinesWkt(rings);
    case PX_OBJECT_REGION:
      if (!Sections(o, PX_OBJECT_COUNT, PX_OBJECT_REGION_POLYGONS, &rings)) return "POLYGON EMPTY";
      return RegionWkt(rings);
    case PX_OBJECT_MULTIPOINT:
      return MultipointWkt(o);
    case PX_OBJECT_COLLECTION: {
      std::vector<std::string> parts;
      std::vector<Ring> regions, lines;
      if (Sections(o, PX_OBJECT_COLLECTION_REGION + PX_OBJECT_COUNT,
                   PX_OBJECT_COLLECTION_REGION + PX_OBJECT_REGION_POLYGONS, &regions) &&
          !regions.empty())
        parts.push_back(RegionWkt(regions));
      if (Sections(o, PX_OBJECT_COLLECTION_POLYLINE + PX_OBJECT_COUNT,
                   PX_OBJECT_COLLECTION_POLYLINE + PX_OBJECT_MULTI_POLYLINE_SECTIONS, &lines) &&
          !lines.empty())
        parts.push_back(LinesWkt(lines));
      if (Get<uint32_t>(o, PX_OBJECT_MULTIPOINT_COUNT)) parts.push_back(MultipointWkt(o));
      std::string out = "GEOMETRYCOLLECTION (";
      for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
      return out + ")";
    }
    case PX_OBJECT_TEXT: {
      std::string out = RectangleWkt(o);
      if (const auto* text = Get<const char*>(o, PX_OBJECT_TEXT_STRING)) {
        out += " \"";
        out += texts.Show(text, where);
        out += '"';
      }
      return out;
    }
    default:  // arc, rectangle, rounded rectangle, ellipse
      return RectangleWkt(o);
  }
}

// Whether the table's objects lie in a non-earth system, whose plane
// coordinates have no longitude and latitude: said (true), so that none
// are printed as degrees. A table without a map part has no objects to
// convert.
bool NonEarthRefused(PXTableHandle table, const std::string& path) {
  PXCoordSys system{};
  if (!PXGetTableCoordSys(table, &system)) return false;
  uint16_t projection = 0;
  std::memcpy(&projection, system.u.bytes + PX_COORDSYS_PROJECTION, sizeof projection);
  if (projection != 0) return false;
  char clause[256] = "";
  PXCoordSysToString(&system, clause);
  std::fprintf(stderr,
               "lio: %s is a non-earth table (%s): its coordinates are lengths on a plane, "
               "not places on the earth, and have no longitude and latitude (without --lonlat "
               "lio dump prints them in the table's units)\n",
               path.c_str(), clause);
  return true;
}

}  // namespace

int DumpCommand(int argc, char** argv) {
  const bool lonLat = argc == 4 && std::strcmp(argv[3], "--lonlat") == 0;
  if (argc != 3 && !lonLat) return Usage();
  const std::string path = argv[2];
  if (const std::string_view blank = formats::TableNameBlank(path); !blank.empty()) {
    std::fprintf(stderr, "lio: %s\n",
                 tableoutput::BlankRefusal("the table name", path, blank, false).c_str());
    return 2;
  }
  Library library;
  if (!library.ok) return Fail("the map-table library does not start");
  // The table's texts come out in its own charset, every letter kept.
  liotexts::TakeTableCharset(path);

  // The caller's coordinate system belongs to a read-write handle; a table
  // that cannot be opened for writing has its objects converted here.
  PXCoordSys degrees{}, tableSystem{};
  bool convertHere = false;
  PXTableHandle table = 0;
  // The library waits a bounded time for another program's replace of it.
  outputs::SayWaitingFor(path, outputs::OutputSetOf({path}), tableoutput::ProgramSay("lio"));
  if (lonLat) {
    if (!PXParseCoordSys(kLonLatClause, &degrees)) return Fail(kLonLatClause);
    table = PXOpenTable(path.c_str(), PX_OPEN_READ_WRITE);
    if (table && NonEarthRefused(table, path)) {
      PXCloseTable(table);
      return 1;
    }
    if (table && !PXSetApiCoordSys(table, &degrees)) {
      const int status = Fail(path + ": longitude/latitude cannot be set");
      PXCloseTable(table);
      return status;
    }
    if (!table) {
      table = PXOpenTable(path.c_str(), PX_OPEN_READ);
      convertHere = table != 0;
      if (convertHere && NonEarthRefused(table, path)) {
        PXCloseTable(table);
        return 1;
      }
      if (convertHere && !PXGetTableCoordSys(table, &tableSystem)) {
        const int status = Fail(path + " has no map part");
        PXCloseTable(table);
        return status;
      }
    }
  } else {
    table = PXOpenTable(path.c_str(), PX_OPEN_READ);
  }
  if (!table) {
    std::fprintf(stderr, "lio: %s cannot be opened: %s\n", path.c_str(),
                 lioerrors::DescribeOpening(PXGetLastError(), path).c_str());
    return 1;
  }
  struct Closer {
    PXTableHandle table;
    ~Closer() { PXCloseTable(table); }
  } closer{table};

  uint32_t fieldCount = 0, rowCount = 0;
  if (!PXGetFieldCount(table, &fieldCount)) return Fail(path + ": fields");
  std::vector<PXFieldInfo> fields(fieldCount);
  if (fieldCount && !PXGetFieldInfo(table, fields.data())) return Fail(path + ": fields");
  if (!PXGetRowCount(table, &rowCount)) return Fail(path + ": rows");
  char charset[40] = "";
  PXGetCharsetName(-1, charset);
  liotexts::TableTexts texts(path, charset);
  std::printf("fields %u\n", fieldCount);
  for (const PXFieldInfo& field : fields)
    std::printf("%s\n", texts.Show(FieldLine(field), "the field list").c_str());
  std::printf("rows %u\n", rowCount);

  auto text = std::make_unique<char[]>(PX_ROW_TEXT_SIZE + 1);
  auto object = std::make_unique<PXObject>();
  auto converted = std::make_unique<PXObject>();
  for (uint32_t row = 1; row <= rowCount; ++row) {
    std::memset(text.get(), 0, PX_ROW_TEXT_SIZE + 1);
    if (!PXFetchRow(table, row, text.get(), object.get()))
      return Fail(path + ": row " + std::to_string(row) + " cannot be read");
    const PXObject* shown = object.get();
    const uint8_t code = object->u.bytes[PX_OBJECT_TYPE];
    if (convertHere && code != 0 && code != PX_OBJECT_NONE) {
      if (!PXConvertObject(object.get(), &tableSystem, converted.get(), &degrees))
        return Fail(path + ": the object of row " + std::to_string(row) + " cannot be converted");
      shown = converted.get();
    }
    const std::string where = "row " + std::to_string(row);
    std::printf("%s\t%s\n", texts.ShowRow(text.get(), where).c_str(),
                ObjectWkt(*shown, texts, where).c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

std::string LibraryVersion() {
  uint32_t major = 0, minor = 0, patch = 0;
  PXGetLibraryVersion(&major, &minor, &patch);
  return "Layerio " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(patch);
}

}  // namespace liotables
