// Map tables end to end on the real data sets: lio load puts each shapefile
// into a native table through liblayerio.so; gsbbuild of the table and
// gsbbuild of the shapefile then give the same boundary files, read back
// through Zonelib's C interface object by object (kind, names, label point,
// bounds, every ring's millionths in the shapefile's order, every
// attribute's text and type); gsbtool import of the table gives the same objects. A table made in a
// projected coordinate system reads back through lio dump --lonlat within 1e-6 degrees of the
// shapefile's own points, and gsbbuild and gsbtool import of it place its
// objects where the shapefile's are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/boundary_objects.h"
#include "tests/support/bytes.h"
#include "tests/support/dbf_column.h"
#include "tests/support/program_run.h"
#include "tests/support/raw_dbf.h"
#include "tests/support/temp_dir.h"
#include "zonelib.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::Outcome;
using testsupport::ReadAll;
using testsupport::RunProgram;
using testsupport::SharedDataPath;
using testsupport::TempDir;

struct DataSet {
  const char* name;
  const char* stem;  // under the shared data folder
  const char* idField;
  uint32_t objects;  // records that carry a shape
};

const DataSet kDataSets[] = {
    {"nc", "nc/nc", "NAME", 100},
    {"naturalearth_lowres", "naturalearth/naturalearth_lowres", "name", 177},
    {"naturalearth_cities", "naturalearth/naturalearth_cities", "name", 243},
    {"us_counties", "us/us_counties", "name", 3230},
};

// Copies a shapefile set into dir as name.shp, .shx, .dbf; bytes of 128 and
// above in the table's records (which gsbbuild refuses) become '?'.
std::string CopyShapefile(const TempDir& dir, const DataSet& set) {
  const std::string stem = SharedDataPath(set.stem);
  dir.Write(std::string(set.name) + ".shp", ReadAll(stem + ".shp"));
  dir.Write(std::string(set.name) + ".shx", ReadAll(stem + ".shx"));
  std::string dbf = ReadAll(stem + ".dbf");
  if (dbf.size() >= 12) {
    const size_t header = uint8_t(dbf[8]) | size_t(uint8_t(dbf[9])) << 8;
    for (size_t i = header; i < dbf.size(); ++i)
      if (uint8_t(dbf[i]) >= 128) dbf[i] = '?';
  }
  return dir.Write(std::string(set.name) + ".dbf", dbf);
}

using Ring = std::vector<std::pair<int32_t, int32_t>>;

struct BoundaryObject {
  std::string name, name2;
  uint32_t kind = 0;
  int32_t x = 0, y = 0;
  std::vector<int32_t> bounds;
  std::vector<Ring> rings;
  std::vector<std::pair<std::string, std::string>> attributes;  // name, value
  std::vector<uint32_t> attributeTypes;                         // 'C' or 'N'
};

// Every object of a boundary file by record number, with its attributes
// when the file has an attribute file.
std::map<uint32_t, BoundaryObject> ReadBoundaryFile(const std::string& path) {
  std::map<uint32_t, BoundaryObject> objects;
  const int read = testsupport::ForEachObjectIn(path, 0, [&](uint32_t file, const char*) {
    pipObjectInfoStruct info{};
    EXPECT_EQ(pipObjectGetInfo(file, &info), 1);
    BoundaryObject o;
    o.name = info.name;
    o.name2 = info.name2;
    o.kind = info.kind;
    o.x = info.x;
    o.y = info.y;
    o.bounds.assign(info.bounds, info.bounds + 4);
    EXPECT_TRUE(testsupport::CurrentRings(file, &o.rings)) << o.name;
    int32_t fields = 0;
    if (pipObjectGetAttributeCount(file, &fields) == 1) {
      for (int32_t n = 0; n < fields; ++n) {
        pipAttributeInfoStruct a{};
        EXPECT_EQ(pipObjectGetAttributeInfoByNumber(file, uint32_t(n), &a), 1);
        o.attributes.push_back({a.name, a.value});
        o.attributeTypes.push_back(a.type);
      }
    }
    EXPECT_TRUE(objects.emplace(info.recordNumber, o).second)
        << "record " << info.recordNumber << " found twice";
    return true;
  });
  EXPECT_GE(read, 0) << path;
  return objects;
}

// A region's rings as the map table keeps them: in the shapefile's order
// (every hole of these data follows its outer ring) and open. A shapefile
// ring whose point before the closing one lies less than a millionth from
// the first (Alaska in naturalearth_lowres) reaches the boundary file from
// the shapefile ending in its first point again; the table, whose grid is
// whole millionths, stores it without that repeat.
std::vector<Ring> Normalised(std::vector<Ring> rings) {
  for (Ring& ring : rings)
    if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
  return rings;
}

void ExpectSameObjects(const std::map<uint32_t, BoundaryObject>& fromShape,
                       const std::map<uint32_t, BoundaryObject>& fromTable, bool attributes) {
  ASSERT_EQ(fromShape.size(), fromTable.size());
  for (const auto& [record, a] : fromShape) {
    SCOPED_TRACE("record " + std::to_string(record) + " (" + a.name + ")");
    auto it = fromTable.find(record);
    ASSERT_NE(it, fromTable.end());
    const BoundaryObject& b = it->second;
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.name2, b.name2);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.bounds, b.bounds);
    EXPECT_EQ(Normalised(a.rings), Normalised(b.rings));
    if (!attributes) continue;
    ASSERT_EQ(a.attributes.size(), b.attributes.size());
    ASSERT_FALSE(a.attributes.empty());
    // The same values as the same texts, numbers as numbers.
    EXPECT_EQ(a.attributes, b.attributes);
    EXPECT_EQ(a.attributeTypes, b.attributeTypes);
  }
}

TEST(MapTableEndToEndTest, TableBuildsTheSameBoundaryFileAsTheShapefile) {
  for (const DataSet& set : kDataSets) {
    SCOPED_TRACE(set.name);
    TempDir dir;
    CopyShapefile(dir, set);
    const std::string shp = dir.File(std::string(set.name) + ".shp");
    const std::string tab = dir.File(std::string(set.name) + ".TAB");
    const Outcome load = RunProgram(dir, LIO_PATH, {"load", shp, tab});
    ASSERT_EQ(load.status, 0) << load.out << load.err;

    const Outcome fromShape =
        RunProgram(dir, GSBBUILD_PATH, {shp, dir.File("shp.gsb"), set.idField});
    ASSERT_EQ(fromShape.status, 1) << fromShape.out;
    const Outcome fromTable =
        RunProgram(dir, GSBBUILD_PATH, {tab, dir.File("tab.gsb"), set.idField});
    ASSERT_EQ(fromTable.status, 1) << fromTable.out;
    const Outcome imported =
        RunProgram(dir, GSBTOOL_PATH, {"import", tab, dir.File("import.gsb"), set.idField});
    ASSERT_EQ(imported.status, 0) << imported.out << imported.err;

    const auto a = ReadBoundaryFile(dir.File("shp.gsb"));
    EXPECT_EQ(a.size(), set.objects);
    ExpectSameObjects(a, ReadBoundaryFile(dir.File("tab.gsb")), true);
    ExpectSameObjects(a, ReadBoundaryFile(dir.File("import.gsb")), false);
  }
}

// ----- projected tables read back in degrees ---------------------------------

using Points = std::vector<std::pair<double, double>>;

// The points of each record of a shapefile, read through Zonelib, without
// the point that closes a ring; records without a shape give none.
std::vector<Points> ShapefilePoints(const std::string& stem) {
  std::vector<Points> records;
  ShapeHandle shape{};
  EXPECT_EQ(ShapeOpen(&shape, stem.c_str()), 0) << stem;
  while (ShapeRead(&shape) == 0) {
    Points points;
    if (shape.shapeType == SHAPE_POINT) {
      points.push_back({shape.points[0], shape.points[1]});
    } else if (shape.shapeType == SHAPE_POLYGON || shape.shapeType == SHAPE_POLYLINE) {
      for (uint32_t p = 0; p < shape.partCount; ++p) {
        const uint32_t n = shape.parts[p].count;
        const double* xy = shape.parts[p].points;
        const bool closed = shape.shapeType == SHAPE_POLYGON && n > 1 && xy[0] == xy[2 * n - 2] &&
                            xy[1] == xy[2 * n - 1];
        for (uint32_t i = 0; i < (closed ? n - 1 : n); ++i)
          points.push_back({xy[2 * i], xy[2 * i + 1]});
      }
    }
    records.push_back(points);
  }
  ShapeClose(&shape);
  return records;
}

// The points of a WKT text, ring by ring, without the point that closes a
// ring (the innermost parenthesised groups are the rings).
Points WktPoints(const std::string& wkt) {
  Points points;
  const bool polygon = wkt.find("POLYGON") != std::string::npos;
  for (size_t open = wkt.find('('); open != std::string::npos; open = wkt.find('(', open + 1)) {
    const size_t close = wkt.find(')', open);
    if (close == std::string::npos) break;
    const std::string group = wkt.substr(open + 1, close - open - 1);
    if (group.find('(') != std::string::npos) continue;
    Points ring;
    std::stringstream in(group);
    std::string pair;
    while (std::getline(in, pair, ',')) {
      double x = 0, y = 0;
      if (std::sscanf(pair.c_str(), "%lf %lf", &x, &y) == 2) ring.push_back({x, y});
    }
    if (polygon && ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
    points.insert(points.end(), ring.begin(), ring.end());
  }
  return points;
}

struct Dump {
  std::vector<std::string> rowTexts;
  std::vector<std::string> objects;
};

Dump ParseDump(const std::string& out) {
  Dump dump;
  std::stringstream in(out);
  std::string line;
  bool rows = false;
  while (std::getline(in, line)) {
    if (!rows) {
      rows = line.rfind("rows ", 0) == 0;
      continue;
    }
    const size_t tab = line.rfind('\t');
    dump.rowTexts.push_back(tab == std::string::npos ? std::string() : line.substr(0, tab));
    dump.objects.push_back(line.substr(tab == std::string::npos ? 0 : tab + 1));
  }
  return dump;
}

// Every point of one side lies within tolerance of a point of the other,
// and both have as many.
void ExpectSamePoints(Points a, Points b, double tolerance) {
  ASSERT_EQ(a.size(), b.size());
  std::sort(b.begin(), b.end());
  double worst = 0;
  for (const auto& p : a) {
    auto from = std::lower_bound(b.begin(), b.end(), std::make_pair(p.first - tolerance, -1e300));
    double best = 1e300;
    for (auto it = from; it != b.end() && it->first <= p.first + tolerance; ++it)
      best = std::min(best,
                      std::max(std::fabs(it->first - p.first), std::fabs(it->second - p.second)));
    worst = std::max(worst, best);
  }
  EXPECT_LE(worst, tolerance);
}

// The same objects, names and rings, each point within 2 millionths of a
// degree (what a projected grid of whole millimetres moves a point by).
void ExpectNearObjects(const std::map<uint32_t, BoundaryObject>& fromShape,
                       const std::map<uint32_t, BoundaryObject>& fromTable) {
  ASSERT_EQ(fromShape.size(), fromTable.size());
  for (const auto& [record, a] : fromShape) {
    SCOPED_TRACE("record " + std::to_string(record) + " (" + a.name + ")");
    auto it = fromTable.find(record);
    ASSERT_NE(it, fromTable.end());
    const BoundaryObject& b = it->second;
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.kind, b.kind);
    Points pa, pb;
    for (const Ring& ring : Normalised(a.rings))
      for (const auto& [x, y] : ring) pa.push_back({x, y});
    for (const Ring& ring : Normalised(b.rings))
      for (const auto& [x, y] : ring) pb.push_back({x, y});
    if (a.rings.empty()) pa.push_back({a.x, a.y}), pb.push_back({b.x, b.y});
    ExpectSamePoints(pa, pb, 2);
  }
}

TEST(MapTableEndToEndTest, ProjectedTableReadsBackInDegrees) {
  struct Case {
    DataSet set;
    const char* clause;
  } cases[] = {
      // North Carolina's state plane (Lambert conformal conic on NAD 83).
      {kDataSets[0],
       "CoordSys Earth Projection 3, 74, \"m\", -79, 33.75, 34.3333333333, 36.1666666667, "
       "609601.22, 0 Bounds (0, 0) (1000000, 1000000)"},
      // Mercator on WGS 84 over the whole world.
      {kDataSets[2], "CoordSys Earth Projection 10, 104, \"m\", 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.name);
    TempDir dir;
    CopyShapefile(dir, c.set);
    const std::string stem = dir.File(c.set.name);
    const Outcome load =
        RunProgram(dir, LIO_PATH, {"load", stem + ".shp", stem + ".TAB", c.clause});
    ASSERT_EQ(load.status, 0) << load.err;
    const Outcome degrees = RunProgram(dir, LIO_PATH, {"dump", stem + ".TAB", "--lonlat"});
    ASSERT_EQ(degrees.status, 0) << degrees.err;
    const Outcome units = RunProgram(dir, LIO_PATH, {"dump", stem + ".TAB"});
    ASSERT_EQ(units.status, 0) << units.err;

    // gsbbuild and gsbtool import read the table's objects in degrees too:
    // the same objects as from the shapefile, within the table's grid.
    const Outcome fromShape =
        RunProgram(dir, GSBBUILD_PATH, {stem + ".shp", dir.File("shp.gsb"), c.set.idField});
    ASSERT_EQ(fromShape.status, 1) << fromShape.out;
    const Outcome fromTable =
        RunProgram(dir, GSBBUILD_PATH, {stem + ".TAB", dir.File("tab.gsb"), c.set.idField});
    ASSERT_EQ(fromTable.status, 1) << fromTable.out;
    const Outcome imported = RunProgram(
        dir, GSBTOOL_PATH, {"import", stem + ".TAB", dir.File("import.gsb"), c.set.idField});
    ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
    const auto shapeObjects = ReadBoundaryFile(dir.File("shp.gsb"));
    ExpectNearObjects(shapeObjects, ReadBoundaryFile(dir.File("tab.gsb")));
    ExpectNearObjects(shapeObjects, ReadBoundaryFile(dir.File("import.gsb")));

    const std::vector<Points> expected = ShapefilePoints(stem);
    const Dump inDegrees = ParseDump(degrees.out), inUnits = ParseDump(units.out);
    ASSERT_EQ(inDegrees.objects.size(), expected.size());
    EXPECT_EQ(inDegrees.rowTexts, inUnits.rowTexts);
    for (size_t r = 0; r < expected.size(); ++r) {
      SCOPED_TRACE("row " + std::to_string(r + 1));
      ExpectSamePoints(expected[r], WktPoints(inDegrees.objects[r]), 1e-6);
      // The table's own units are metres, far from any degree.
      const Points metres = WktPoints(inUnits.objects[r]);
      ASSERT_FALSE(metres.empty());
      EXPECT_GT(std::fabs(metres[0].first) + std::fabs(metres[0].second), 1000.0);
    }
  }
}

// ----- ring order ------------------------------------------------------------

// A multipolygon whose rings a sort by size would reorder (a small outer
// ring, a large one with its hole, a middling one) keeps the shapefile's
// order through lio load, lio dump and gsbbuild of the table; a polygon
// whose hole comes before its outer ring is stored outer ring first. Outer
// rings run clockwise and holes the other way, as shapefiles have them.
TEST(MapTableEndToEndTest, RingsKeepTheShapefilesOrderWhereItIsValid) {
  using XY = std::vector<double>;
  const XY small = {-80, 35, -80, 35.1, -79.9, 35.1, -79.9, 35, -80, 35};
  const XY large = {-79, 35, -79, 36, -78, 36, -78, 35, -79, 35};
  const XY hole = {-78.8, 35.2, -78.6, 35.2, -78.6, 35.4, -78.8, 35.4, -78.8, 35.2};
  const XY middling = {-77, 35, -77, 35.5, -76.5, 35.5, -76.5, 35, -77, 35};
  struct Record {
    const char* name;
    std::vector<XY> rings;
    std::vector<size_t> stored;  // the rings as the table keeps them
    const char* wkt;             // as lio dump shows the object
  } records[] = {
      {"valid",
       {small, large, hole, middling},
       {0, 1, 2, 3},
       "MULTIPOLYGON (((-80 35, -80 35.1, -79.9 35.1, -79.9 35, -80 35)), "
       "((-79 35, -79 36, -78 36, -78 35, -79 35), "
       "(-78.8 35.2, -78.6 35.2, -78.6 35.4, -78.8 35.4, -78.8 35.2)), "
       "((-77 35, -77 35.5, -76.5 35.5, -76.5 35, -77 35)))"},
      {"hole first",
       {hole, large},
       {1, 0},
       "POLYGON ((-79 35, -79 36, -78 36, -78 35, -79 35), "
       "(-78.8 35.2, -78.6 35.2, -78.6 35.4, -78.8 35.4, -78.8 35.2))"},
  };
  TempDir dir;
  const std::string base = dir.File("rings");
  {
    DbfField name{};
    std::snprintf(name.name, sizeof name.name, "NAME");
    name.type = DBF_CHARACTER;
    name.width = 16;
    std::snprintf(name.format, sizeof name.format, "%%16.0f");
    DbfHandle table{};
    table.fieldCount = 1;
    table.fields = &name;
    ASSERT_EQ(dbCreate(&table, base.c_str()), 0);
    ShapeHandle shape{};
    ASSERT_EQ(ShapeCreate(&shape, base.c_str()), 0);
    for (const Record& r : records) {
      std::snprintf(name.value.text, sizeof name.value.text, "%s", r.name);
      ASSERT_EQ(dbWrite(&table), 0);
      std::vector<XY> copies = r.rings;
      std::vector<ShapePart> parts;
      for (XY& xy : copies) parts.push_back({uint32_t(xy.size() / 2), xy.data()});
      ShapePartList list{uint32_t(parts.size()), parts.data()};
      ASSERT_EQ(ShapeWritePoly(&shape, &list, SHAPE_POLYGON), 0);
    }
    ASSERT_EQ(ShapeClose(&shape), 0);
    ASSERT_EQ(dbClose(&table), 0);
  }
  const Outcome load = RunProgram(dir, LIO_PATH, {"load", base + ".shp", base + ".TAB"});
  ASSERT_EQ(load.status, 0) << load.err;
  const Outcome dump = RunProgram(dir, LIO_PATH, {"dump", base + ".TAB"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  const Dump rows = ParseDump(dump.out);
  ASSERT_EQ(rows.objects.size(), std::size(records));

  const Outcome built =
      RunProgram(dir, GSBBUILD_PATH, {base + ".TAB", dir.File("tab.gsb"), "NAME"});
  ASSERT_EQ(built.status, 1) << built.out;
  const auto objects = ReadBoundaryFile(dir.File("tab.gsb"));
  ASSERT_EQ(objects.size(), std::size(records));
  for (size_t r = 0; r < std::size(records); ++r) {
    const Record& want = records[r];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(rows.objects[r], want.wkt);
    // The boundary file's rings in millionths, each without its closing point.
    std::vector<Ring> rings;
    for (size_t k : want.stored) {
      Ring ring;
      for (size_t i = 0; i + 2 < want.rings[k].size(); i += 2)
        ring.push_back({int32_t(std::lround(want.rings[k][i] * 1e6)),
                        int32_t(std::lround(want.rings[k][i + 1] * 1e6))});
      rings.push_back(ring);
    }
    auto it = objects.find(uint32_t(r + 1));
    ASSERT_NE(it, objects.end());
    std::vector<Ring> got = it->second.rings;
    for (Ring& ring : got)
      if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
    EXPECT_EQ(got, rings);
  }
}

// ----- numbers --------------------------------------------------------------

using testsupport::DbfColumn;

// A point shapefile at base whose records give the text field first and
// then each number field its value, one record a point half a degree from
// the last, starting half a degree from x.
struct NumberRecord {
  const char* name;
  std::vector<double> numbers;
};
void WriteNumberPoints(const std::string& base, std::vector<DbfField>& fields,
                       const std::vector<NumberRecord>& records, double x, double step) {
  auto record = [&](size_t i, ShapeHandle* shape) {
    const NumberRecord& r = records[i];
    std::snprintf(fields[0].value.text, sizeof fields[0].value.text, "%s", r.name);
    for (size_t k = 0; k < r.numbers.size(); ++k) fields[k + 1].value.number = r.numbers[k];
    double point[2] = {x += step, 35};
    ASSERT_EQ(ShapeWritePoint(shape, point), 0);
  };
  testsupport::WriteShapefileRecords(base, fields, records.size(), record);
}

// Numbers with more digits than a short form keeps: lio load makes each N
// column a Decimal of its width and decimals; lio dump, and the attribute
// files gsbbuild makes of the table and of the shapefile, give back every
// digit. A numeric id names an object by "%f" from the shapefile and by the
// row text from the table.
TEST(MapTableEndToEndTest, NumbersKeepEveryDigitThroughTheTable) {
  TempDir dir;
  std::vector<DbfField> fields = {
      DbfColumn("NAME", DBF_CHARACTER, 8, 0), DbfColumn("RATIO", DBF_NUMERIC, 20, 7),
      DbfColumn("AMOUNT", DBF_NUMERIC, 15, 6), DbfColumn("BIG", DBF_NUMERIC, 11, 0),
      DbfColumn("SMALL", DBF_NUMERIC, 6, 0)};
  struct Record {
    const char* name;
    double ratio, amount, big, small;
    const char* rowText;  // as lio dump shows it
  } records[] = {
      {"a", 0.1234567, 2.440629, 2147483647, 32767,
       "\"a\"\t0.1234567\t2.440629\t2147483647\t32767"},
      {"b", 12345678.901234, -1234567.123456, -2147483648.0, -32768,
       "\"b\"\t12345678.9012340\t-1234567.123456\t-2147483648\t-32768"},
      {"c", -0.0000001, 99999999.000001, 1, 0, "\"c\"\t-0.0000001\t99999999.000001\t1\t0"},
  };
  const std::string base = dir.File("x");
  std::vector<NumberRecord> written;
  for (const Record& r : records) written.push_back({r.name, {r.ratio, r.amount, r.big, r.small}});
  WriteNumberPoints(base, fields, written, -80, 0.5);
  ASSERT_FALSE(HasFailure());
  const Outcome load = RunProgram(dir, LIO_PATH, {"load", base + ".shp", base + ".TAB"});
  ASSERT_EQ(load.status, 0) << load.err;
  const Outcome dump = RunProgram(dir, LIO_PATH, {"dump", base + ".TAB"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("RATIO Decimal (20, 7)\nAMOUNT Decimal (15, 6)\nBIG Decimal (11, 0)\n"
                          "SMALL Decimal (6, 0)\n"),
            std::string::npos)
      << dump.out;
  const Dump rows = ParseDump(dump.out);
  ASSERT_EQ(rows.rowTexts.size(), std::size(records));
  for (size_t r = 0; r < std::size(records); ++r) EXPECT_EQ(rows.rowTexts[r], records[r].rowText);

  for (const char* id : {"NAME", "SMALL"}) {
    SCOPED_TRACE(id);
    const Outcome fromShape =
        RunProgram(dir, GSBBUILD_PATH, {base + ".shp", dir.File("shp.gsb"), id});
    ASSERT_EQ(fromShape.status, 1) << fromShape.out;
    const Outcome fromTable =
        RunProgram(dir, GSBBUILD_PATH, {base + ".TAB", dir.File("tab.gsb"), id});
    ASSERT_EQ(fromTable.status, 1) << fromTable.out;
    auto a = ReadBoundaryFile(dir.File("shp.gsb"));
    auto b = ReadBoundaryFile(dir.File("tab.gsb"));
    ASSERT_EQ(a.size(), std::size(records));
    for (size_t r = 0; r < std::size(records); ++r) {
      const Record& want = records[r];
      SCOPED_TRACE(want.name);
      BoundaryObject& shp = a[uint32_t(r + 1)];
      BoundaryObject& tab = b[uint32_t(r + 1)];
      if (std::string(id) == "SMALL") {
        char text[32];
        std::snprintf(text, sizeof text, "%f", want.small);
        EXPECT_EQ(shp.name, text);
        EXPECT_EQ(tab.name, std::to_string(int(want.small)));
        shp.name = tab.name;
      }
      ASSERT_EQ(shp.attributes.size(), 5u);
      EXPECT_EQ(std::strtod(tab.attributes[1].second.c_str(), nullptr), want.ratio);
      EXPECT_EQ(std::strtod(tab.attributes[2].second.c_str(), nullptr), want.amount);
      EXPECT_EQ(std::strtod(tab.attributes[3].second.c_str(), nullptr), want.big);
    }
    ExpectSameObjects(a, b, true);
  }
}

// The same numbers whichever route they take to the boundary file: built
// from a shapefile, or from the map table lio load makes of it. Each number
// column stays a number column (so "POP > 1000" is a number criterion both
// ways), an empty number stays empty and passes no criterion, and digits a
// short form would lose are kept (a Decimal's own, a Float's shortest text).
TEST(MapTableEndToEndTest, NumbersAndEmptyValuesReadTheSameWhicheverRoute) {
  TempDir dir;
  std::vector<DbfField> fields = {
      DbfColumn("NAME", DBF_CHARACTER, 10, 0), DbfColumn("POP", DBF_NUMERIC, 10, 0),
      DbfColumn("V", DBF_NUMERIC, 19, 6), DbfColumn("BIG", DBF_NUMERIC, 20, 0),
      DbfColumn("LAT", DBF_NUMERIC, 24, 15)};
  const struct {
    const char* name;
    double pop, v, big, lat;
  } records[] = {
      {"a", 999, 1234567890.123456, 12345678901234567.0, 33.91598074786242},
      {"b", 50000, -0.5, 1, 0.114},
      {"c", 0, 0, 0, 0},  // every number left empty below
  };
  const std::string base = dir.File("f");
  std::vector<NumberRecord> written;
  for (const auto& r : records) written.push_back({r.name, {r.pop, r.v, r.big, r.lat}});
  WriteNumberPoints(base, fields, written, -79.5, -0.5);
  ASSERT_FALSE(HasFailure());
  // The last record's numbers as other programs leave an empty number:
  // blanks, and asterisks in one field.
  {
    std::string dbf = ReadAll(base + ".dbf");
    const size_t header = uint8_t(dbf[8]) | size_t(uint8_t(dbf[9])) << 8;
    const size_t length = uint8_t(dbf[10]) | size_t(uint8_t(dbf[11])) << 8;
    size_t at = header + 2 * length + 1 + fields[0].width;
    for (size_t k = 1; k < fields.size(); ++k) {
      dbf.replace(at, fields[k].width, fields[k].width, k == 2 ? '*' : ' ');
      at += fields[k].width;
    }
    dir.Write("f.dbf", dbf);
  }
  ASSERT_EQ(RunProgram(dir, LIO_PATH, {"load", base + ".shp", base + ".TAB"}).status, 0);
  const Outcome fromShape =
      RunProgram(dir, GSBBUILD_PATH, {base + ".shp", dir.File("fs.gsb"), "NAME"});
  ASSERT_EQ(fromShape.status, 1) << fromShape.out;
  const Outcome fromTable =
      RunProgram(dir, GSBBUILD_PATH, {base + ".TAB", dir.File("ft.gsb"), "NAME"});
  ASSERT_EQ(fromTable.status, 1) << fromTable.out;

  const std::vector<std::pair<std::string, std::string>> want[] = {
      {{"NAME", "a"},
       {"POP", "999"},
       {"V", "1234567890.123456"},
       {"BIG", "12345678901234568"},
       {"LAT", "33.91598074786242"}},
      {{"NAME", "b"}, {"POP", "50000"}, {"V", "-0.5"}, {"BIG", "1"}, {"LAT", "0.114"}},
      {{"NAME", "c"}, {"POP", ""}, {"V", ""}, {"BIG", ""}, {"LAT", ""}},
  };
  for (const char* file : {"fs.gsb", "ft.gsb"}) {
    SCOPED_TRACE(file);
    const auto objects = ReadBoundaryFile(dir.File(file));
    ASSERT_EQ(objects.size(), std::size(want));
    for (size_t r = 0; r < std::size(want); ++r) {
      EXPECT_EQ(objects.at(uint32_t(r + 1)).attributes, want[r]) << "record " << r + 1;
      // POP a number column; V, BIG and LAT pass 32 bits and are kept as text.
      EXPECT_EQ(objects.at(uint32_t(r + 1)).attributeTypes,
                (std::vector<uint32_t>{'C', 'N', 'C', 'C', 'C'}));
    }
    const struct {
      const char* criteria;
      const char* answer;
    } searches[] = {
        {"POP > 1000", "-80 35: b (149216 ft) [1 of 3 within the search distance of 366000 ft]\n"},
        {"POP < 1000", "-80 35: a (0 ft) [1 of 3 within the search distance of 366000 ft]\n"},
        {"POP <> 5",
         "-80 35: a (0 ft); b (149216 ft) [2 of 3 within the search distance of 366000 ft]\n"},
    };
    for (const auto& search : searches) {
      const Outcome nearest = RunProgram(
          dir, GSBTOOL_PATH, {"nearest", dir.File(file), "3", search.criteria}, "-80 35\n");
      EXPECT_EQ(nearest.status, 0) << nearest.err;
      EXPECT_EQ(nearest.out, search.answer) << search.criteria;
    }
  }
}

// The programs that read a map table ask the map-table library for it
// rather than look for its file first, so that the library's answer (here
// its code and words for a file that is not there; for a table that another
// program is replacing, its own) reaches the user.
TEST(MapTableEndToEndTest, ProgramsPassOnTheLibrarysAnswerForATable) {
  TempDir dir;
  const std::string table = dir.File("t.TAB");
  const std::string words = table + " cannot be read: it is not there, or its folder is not.";
  const Outcome build = RunProgram(dir, GSBBUILD_PATH, {table, dir.File("out.gsb"), "NAME"});
  EXPECT_EQ(build.status, 255);
  EXPECT_NE(build.out.find("Can not open " + table + ".\n\tError #370.\n\t" + words + "\n"),
            std::string::npos)
      << build.out;
  const Outcome import =
      RunProgram(dir, GSBTOOL_PATH, {"import", table, dir.File("out.gsb"), "NAME"});
  EXPECT_EQ(import.status, 1);
  EXPECT_NE(import.err.find("gsbtool: opening " + table + " failed (100)"), std::string::npos)
      << import.err;
  EXPECT_NE(import.err.find("Error #370. " + words), std::string::npos) << import.err;
  EXPECT_EQ(import.err.find("UPDATE"), std::string::npos) << import.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.gsb")));
}

// A table whose data file is cut short is refused by the programs that read
// it in words that name that file and what it lacks, with the library's
// number (386); gsbtool import speaks of no update. The file is named as it
// is on disk, also where its name is in another letter case than the one
// the library gives a data file (found ignoring letter case, as opened).
TEST(MapTableEndToEndTest, ATableWhoseDataFileIsCutShortIsNamed) {
  for (const char* name : {"t.DAT", "t.dat"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    CopyShapefile(dir, kDataSets[0]);
    const std::string table = dir.File("t.TAB");
    ASSERT_EQ(RunProgram(dir, LIO_PATH, {"load", dir.File("nc.shp"), table}).status, 0);
    const std::string dat = dir.File(name);
    std::filesystem::rename(dir.File("t.DAT"), dat);
    const uintmax_t size = std::filesystem::file_size(dat);
    std::filesystem::resize_file(dat, size - 500);
    const std::string words = dat + " is cut short: its header counts 100 records of ";
    const Outcome build = RunProgram(dir, GSBBUILD_PATH, {table, dir.File("out.gsb"), "NAME"});
    EXPECT_EQ(build.status, 255);
    EXPECT_NE(
        build.out.find("Can not open " + table + ".\n\tError #386.\n\tits data file " + words),
        std::string::npos)
        << build.out;
    EXPECT_NE(build.out.find(" and it holds " + std::to_string(size - 500) +
                             " bytes, 98 whole "
                             "records.\n"),
              std::string::npos)
        << build.out;
    const Outcome import =
        RunProgram(dir, GSBTOOL_PATH, {"import", table, dir.File("out.gsb"), "NAME"});
    EXPECT_EQ(import.status, 1);
    EXPECT_EQ(
        import.err.rfind("gsbtool: " + table + " cannot be opened: its data file " + words, 0), 0u)
        << import.err;
    EXPECT_NE(import.err.find(" bytes, 98 whole records (error 386)\n"), std::string::npos)
        << import.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.gsb")));
  }
}

// ----- datums ----------------------------------------------------------------

// One square county (NAME "Wake") around 78.6 W 35.8 N as base.shp, .shx
// and .dbf: enough for a load and a build to show what they say.
void WriteSquare(const std::string& base) {
  std::vector<DbfField> fields = {testsupport::DbfColumn("NAME", DBF_CHARACTER, 8)};
  testsupport::WriteShapefileRecords(base, fields, 1, [&](size_t, ShapeHandle* shape) {
    std::snprintf(fields[0].value.text, sizeof fields[0].value.text, "Wake");
    std::vector<double> ring = {-78.7, 35.7, -78.7, 35.9, -78.5, 35.9, -78.5, 35.7, -78.7, 35.7};
    ShapePart part{5, ring.data()};
    ShapePartList list{1, &part};
    ASSERT_EQ(ShapeWritePoly(shape, &list, SHAPE_POLYGON), 0);
  });
}

// A table whose files hold a number or a name the map-table library does
// not know (another program's: web Mercator's datum 157 on its sphere 54,
// projection 33 for the equidistant cylindrical system, a unit code, a
// charset) is refused by every program that reads it, in words naming the
// number and the file, and read by none as if it held another: on WGS 84,
// as a non-earth plane, in metres, in the library's charset.
TEST(MapTableEndToEndTest, ATableTheLibraryCannotReadAsWrittenIsRefusedInWords) {
  const struct {
    const char* name;
    std::vector<std::pair<size_t, std::string>> mapBytes;  // at offsets of the header
    const char* charset;                                   // the definition's, when given
    int code;
    const char* words;  // <M> the map file, <T> the definition
  } cases[] = {
      {"datum 157",
       {{106, testsupport::Le16(157)}, {110, std::string(1, char(54))}},
       nullptr,
       889,
       "its map file <M> is on datum 157, which the map-table library does not know, and is not "
       "read as if on another"},
      {"projection 33",
       {{109, std::string(1, char(33))}},
       nullptr,
       888,
       "its map file <M> is in projection 33, which the map-table library does not know, and is "
       "not read as if in another"},
      {"unit 200",
       {{111, std::string(1, char(200))}},
       nullptr,
       646,
       "its map file <M> gives unit 200, which is no unit of length the map-table library knows, "
       "and is not read as if in another unit"},
      {"charset Klingon",
       {},
       "Klingon",
       1283,
       "its charset Klingon, named in <T>, is not one the map-table library knows, and its texts "
       "are not read as if in another"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSquare(dir.File("nc"));
    const std::string table = dir.File("nc.TAB"), map = dir.File("nc.MAP");
    const Outcome load = RunProgram(
        dir, LIO_PATH,
        {"load", dir.File("nc.shp"), table, "CoordSys Earth Projection 10, 104, \"m\", 0"});
    ASSERT_EQ(load.status, 0) << load.err;
    std::string bytes = ReadAll(map);
    for (const auto& [at, value] : c.mapBytes) bytes.replace(256 + at, value.size(), value);
    dir.Write("nc.MAP", bytes);
    if (c.charset) {
      std::string definition = ReadAll(table);
      const size_t at = definition.find("WindowsLatin1");
      ASSERT_NE(at, std::string::npos) << definition;
      dir.Write("nc.TAB", definition.replace(at, 13, c.charset));
    }
    std::string words = c.words;
    for (const auto& [mark, path] : {std::pair{"<M>", map}, {"<T>", table}})
      if (const size_t at = words.find(mark); at != std::string::npos) words.replace(at, 3, path);
    const std::string said = words + " (error " + std::to_string(c.code) + ")\n";

    const Outcome dump = RunProgram(dir, LIO_PATH, {"dump", table, "--lonlat"});
    EXPECT_EQ(dump.status, 1);
    EXPECT_EQ(dump.out, "");
    EXPECT_EQ(dump.err, "lio: " + table + " cannot be opened: " + said);
    const Outcome import =
        RunProgram(dir, GSBTOOL_PATH, {"import", table, dir.File("import.gsb"), "NAME"});
    EXPECT_EQ(import.status, 1);
    EXPECT_EQ(import.err, "gsbtool: " + table + " cannot be opened: " + said);
    const Outcome build = RunProgram(dir, GSBBUILD_PATH, {table, dir.File("build.gsb"), "NAME"});
    EXPECT_EQ(build.status, 255);
    EXPECT_NE(build.out.find("Can not open " + table + ".\n\tError #" + std::to_string(c.code) +
                             ".\n\t" + words + ".\n"),
              std::string::npos)
        << build.out;
    for (const char* made : {"import.gsb", "build.gsb", "build.gsa"})
      EXPECT_FALSE(std::filesystem::exists(dir.File(made))) << made;
  }
}

// A table whose map file holds a point further than 67 degrees of arc from
// its transverse Mercator's central meridian (another program's, here a
// Mercator table made projection 8 by its header's byte): no program reads
// that point as another place (the series gave the pole, 0 -90, before);
// each refuses the object in words that name the table, the point and the
// projection.
TEST(MapTableEndToEndTest, APointBeyondTheTransverseMercatorsReachIsRefusedInWords) {
  TempDir dir;
  std::vector<DbfField> fields = {testsupport::DbfColumn("NAME", DBF_CHARACTER, 8)};
  const double points[2][2] = {{10, 45}, {100, 0}};
  testsupport::WriteShapefileRecords(dir.File("in"), fields, 2, [&](size_t i, ShapeHandle* shape) {
    std::snprintf(fields[0].value.text, sizeof fields[0].value.text, i == 0 ? "Near" : "Far");
    ASSERT_EQ(ShapeWritePoint(shape, points[i]), 0);
  });
  const std::string table = dir.File("t.TAB"), map = dir.File("t.MAP");
  const Outcome load = RunProgram(
      dir, LIO_PATH,
      {"load", dir.File("in.shp"), table, "CoordSys Earth Projection 10, 104, \"m\", 0"});
  ASSERT_EQ(load.status, 0) << load.err;
  std::string bytes = ReadAll(map);
  bytes[256 + 109] = char(8);
  dir.Write("t.MAP", bytes);
  const Outcome units = RunProgram(dir, LIO_PATH, {"dump", table});
  ASSERT_EQ(units.status, 0) << units.err;
  EXPECT_NE(units.out.find("POINT (11131949.088232916 0)"), std::string::npos) << units.out;

  const std::string words =
      "the point at x 11131949.1, y 0 lies beyond the reach of projection 8 (transverse "
      "Mercator on 0), which holds only within 67 degrees of arc of its central meridian";
  const Outcome degrees = RunProgram(dir, LIO_PATH, {"dump", table, "--lonlat"});
  EXPECT_EQ(degrees.status, 1);
  EXPECT_EQ(degrees.out.find("-90"), std::string::npos) << degrees.out;
  EXPECT_EQ(degrees.err, "lio: " + table + ": row 2 cannot be read: " + words + " (error 1966)\n");
  const Outcome import =
      RunProgram(dir, GSBTOOL_PATH, {"import", table, dir.File("import.gsb"), "NAME"});
  EXPECT_EQ(import.status, 1);
  EXPECT_NE(import.err.find(table), std::string::npos) << import.err;
  EXPECT_NE(import.err.find("The object cannot be converted: " + words + "."), std::string::npos)
      << import.err;
  const Outcome build = RunProgram(dir, GSBBUILD_PATH, {table, dir.File("build.gsb"), "NAME"});
  EXPECT_EQ(build.status, 0);
  EXPECT_NE(build.out.find(words), std::string::npos) << build.out;
  for (const char* made : {"import.gsb", "build.gsb", "build.gsa"})
    EXPECT_FALSE(std::filesystem::exists(dir.File(made))) << made;
}

// A table in a Mercator on 150 E (as EPSG:3832) holds North Carolina at
// x 14.6 million metres, as PROJ puts it, and gives it back at longitude
// -78.7, not 281.3: lio load writes it there from longitude/latitude,
// lio dump --lonlat reads it back, and gsbtool import stores it where a
// point of Raleigh finds it. A ring drawn across the map's edge (30 W on
// this meridian) keeps its points together, however many they are.
TEST(MapTableEndToEndTest, ATableOnAFarMeridianReadsWithin180) {
  TempDir dir;
  std::vector<DbfField> fields = {testsupport::DbfColumn("NAME", DBF_CHARACTER, 8)};
  // Wake's square, and 600 points of a thin ring from 35 W to 25 W.
  std::vector<double> edge;
  for (int i = 0; i <= 300; ++i) edge.insert(edge.end(), {-35 + i / 30.0, 0});
  for (int i = 300; i >= 0; --i) edge.insert(edge.end(), {-35 + i / 30.0, 1});
  edge.insert(edge.end(), {-35, 0});
  std::vector<std::vector<double>> rings = {
      {-78.7, 35.7, -78.7, 35.9, -78.5, 35.9, -78.5, 35.7, -78.7, 35.7}, edge};
  testsupport::WriteShapefileRecords(dir.File("in"), fields, 2, [&](size_t i, ShapeHandle* shape) {
    std::snprintf(fields[0].value.text, sizeof fields[0].value.text, i == 0 ? "Wake" : "Edge");
    ShapePart part{uint32_t(rings[i].size() / 2), rings[i].data()};
    ShapePartList list{1, &part};
    ASSERT_EQ(ShapeWritePoly(shape, &list, SHAPE_POLYGON), 0);
  });
  const std::string table = dir.File("t.TAB");
  const Outcome load = RunProgram(
      dir, LIO_PATH,
      {"load", dir.File("in.shp"), table, "CoordSys Earth Projection 10, 104, \"m\", 150"});
  ASSERT_EQ(load.status, 0) << load.err;

  // The first corner and the ring's x in the table's metres.
  const auto coordinates = [](const std::string& row) {
    std::vector<double> values;
    const char* p = row.c_str() + row.find("((") + 2;
    for (char* end;; p = end + 1) {
      values.push_back(std::strtod(p, &end));
      if (*end != ' ' && *end != ',') break;
      if (*end == ',') ++end;
    }
    return values;
  };
  // The dump's lines after "rows N".
  const auto rowLines = [](const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out.substr(out.find("\nrows ") + 1));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  };
  const Outcome units = RunProgram(dir, LIO_PATH, {"dump", table});
  ASSERT_EQ(units.status, 0) << units.err;
  std::vector<std::string> rows = rowLines(units.out);
  ASSERT_EQ(rows.size(), 2u) << units.out;
  std::vector<double> wake = coordinates(rows[0]), ring = coordinates(rows[1]);
  EXPECT_NEAR(wake[0], 14616249.14, 0.1);  // proj +proj=merc +lon_0=150 on WGS 84
  EXPECT_NEAR(wake[1], 4234485.16, 0.1);
  const double halfWorld = 20037508.34;  // 180 degrees of the equator
  for (size_t i = 0; i < ring.size(); i += 2)
    EXPECT_LT(ring[i], -halfWorld * 160 / 180) << "x " << i / 2 << " of the ring";

  const Outcome degrees = RunProgram(dir, LIO_PATH, {"dump", table, "--lonlat"});
  ASSERT_EQ(degrees.status, 0) << degrees.err;
  rows = rowLines(degrees.out);
  ASSERT_EQ(rows.size(), 2u) << degrees.out;
  wake = coordinates(rows[0]);
  ring = coordinates(rows[1]);
  EXPECT_NEAR(wake[0], -78.7, 1e-6);
  EXPECT_NEAR(wake[1], 35.7, 1e-6);
  for (size_t i = 0; i < ring.size(); i += 2) EXPECT_NEAR(ring[i], -30, 5.0001) << i / 2;

  const Outcome import =
      RunProgram(dir, GSBTOOL_PATH, {"import", table, dir.File("t.gsb"), "NAME"});
  ASSERT_EQ(import.status, 0) << import.err;
  const Outcome found =
      RunProgram(dir, GSBTOOL_PATH, {"contains", dir.File("t.gsb")}, "-78.6 35.8\n");
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.out.find("Wake"), std::string::npos) << found.out;
}

// gsbbuild and gsbtool import say the datum a table's coordinate system
// names as they say a shapefile's: nothing for NAD83 (GRS 80 unshifted), a
// warning naming NAD27, whose objects the library moves onto WGS 84, and
// WGS 72, whose it keeps as they are, and a refusal for a prime meridian
// the library would drop.
TEST(MapTableEndToEndTest, ATablesDatumIsSaidByTheProgramsThatReadIt) {
  const struct {
    const char* name;
    const char* clause;
    const char* said;  // after the table's path; empty: nothing
    bool refused;
  } cases[] = {
      {"NAD83, projected", "CoordSys Earth Projection 10, 74, \"m\", 0", "", false},
      {"NAD27", "CoordSys Earth Projection 1, 62",
       " is on NAD27 (datum 62 of the map-table library), not WGS 84: its points are moved onto "
       "WGS 84 by the map-table library's formula shift for that datum (NAD27: about 45 m in "
       "Boston), to within 19 m of where PROJ moves them in the conterminous United States, 26 m "
       "in Canada and 60 m in Alaska\n",
       false},
      {"WGS 72", "CoordSys Earth Projection 1, 103",
       " is on WGS 72 (datum 103 of the map-table library), not WGS 84: its points are kept as "
       "they are (WGS 72: 6 to 18 m from WGS 84), as the map-table library's formula shift for "
       "that datum would not bring them nearer\n",
       false},
      {"the Paris meridian without a datum",
       "CoordSys Earth Projection 1, 9999, 29, 0, 0, 0, 0, 0, 0, 0, 2.337229167",
       " gives a prime meridian 2.33723 degrees east of Greenwich without a datum, so its "
       "longitudes would be taken from Greenwich. The input must be in degrees of longitude and "
       "latitude from Greenwich, or name its datum\n",
       true},
  };
  TempDir dir;
  WriteSquare(dir.File("nc"));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = dir.File("t" + std::to_string(n++) + ".TAB");
    const Outcome load = RunProgram(dir, LIO_PATH, {"load", dir.File("nc.shp"), table, c.clause});
    ASSERT_EQ(load.status, 0) << load.err;
    const std::string said = c.said;
    const Outcome build = RunProgram(dir, GSBBUILD_PATH, {table, dir.File("b.gsb"), "NAME"});
    const Outcome import =
        RunProgram(dir, GSBTOOL_PATH, {"import", table, dir.File("i.gsb"), "NAME", "--overwrite"});
    if (said.empty()) {
      EXPECT_EQ(build.status, 1) << build.out;
      EXPECT_EQ(build.out.find("Warning"), std::string::npos) << build.out;
      EXPECT_EQ(import.status, 0) << import.err;
      EXPECT_EQ(import.err, "");
    } else if (!c.refused) {
      EXPECT_EQ(build.status, 1) << build.out;
      EXPECT_NE(build.out.find("Warning: " + table + said), std::string::npos) << build.out;
      EXPECT_EQ(import.status, 0) << import.err;
      EXPECT_EQ(import.err, "gsbtool: warning: " + table + said);
    } else {
      EXPECT_EQ(build.status, 255) << build.out;
      EXPECT_NE(build.out.find("Error: " + table + said), std::string::npos) << build.out;
      EXPECT_EQ(import.status, 1);
      EXPECT_EQ(import.err, "gsbtool: " + table + said);
    }
    std::filesystem::remove(dir.File("b.gsb"));
    std::filesystem::remove(dir.File("b.gsa"));
  }
}

// The NAD27 counties read one way whichever route they take: the shapefile
// (its .prj on NAD27) through gsbtool import and gsbbuild, and the same
// counties as a map table on NAD27 (lio load into a table whose clause is on
// datum 62 keeps their numbers) through both, give one boundary file, the
// points moved onto WGS 84 by the library's shift for NAD27; lio load into
// a table on WGS 84 moves them by the same shift (within the millionth its
// grid rounds to). A table on WGS 72 is read on its datum: its points are
// the table's own.
TEST(MapTableEndToEndTest, Nad27CountiesReadOneWayWhicheverRoute) {
  TempDir dir;
  CopyShapefile(dir, kDataSets[0]);
  const std::string shp = dir.File("nc.shp");
  dir.Write("nc.prj", ReadAll(SharedDataPath("nc/nc.prj")));
  const std::string nad27 = dir.File("n27.TAB"), wgs84 = dir.File("w.TAB");
  ASSERT_EQ(
      RunProgram(dir, LIO_PATH, {"load", shp, nad27, "CoordSys Earth Projection 1, 62"}).status, 0);
  ASSERT_EQ(RunProgram(dir, LIO_PATH, {"load", shp, wgs84}).status, 0);
  const struct {
    std::vector<std::string> words;
    std::string output;
  } runs[] = {
      {{GSBTOOL_PATH, "import", shp, dir.File("s.gsb"), "NAME"}, "s.gsb"},
      {{GSBBUILD_PATH, shp, dir.File("sb.gsb"), "NAME"}, "sb.gsb"},
      {{GSBTOOL_PATH, "import", nad27, dir.File("t.gsb"), "NAME"}, "t.gsb"},
      {{GSBBUILD_PATH, nad27, dir.File("tb.gsb"), "NAME"}, "tb.gsb"},
      {{GSBTOOL_PATH, "import", wgs84, dir.File("w.gsb"), "NAME"}, "w.gsb"},
  };
  for (const auto& run : runs) {
    const Outcome done = RunProgram(
        dir, run.words[0], std::vector<std::string>(run.words.begin() + 1, run.words.end()));
    ASSERT_TRUE(done.status == 0 || done.status == 1) << done.out << done.err;
    ASSERT_TRUE(std::filesystem::exists(dir.File(run.output))) << done.out << done.err;
  }
  // gsbtool import writes no attribute file: its objects alone are compared.
  const auto shapefile = ReadBoundaryFile(dir.File("sb.gsb"));
  ASSERT_EQ(shapefile.size(), 100u);
  ExpectSameObjects(shapefile, ReadBoundaryFile(dir.File("tb.gsb")), true);
  ExpectSameObjects(shapefile, ReadBoundaryFile(dir.File("s.gsb")), false);
  ExpectSameObjects(shapefile, ReadBoundaryFile(dir.File("t.gsb")), false);
  // Alamance's first point: -79.2461929 35.8681526 on NAD27, which PROJ
  // (cs2cs EPSG:4267 EPSG:4326) puts at -79.245949392 35.868241943.
  const auto alamance = std::find_if(shapefile.begin(), shapefile.end(),
                                     [](const auto& o) { return o.second.name == "Alamance"; });
  ASSERT_NE(alamance, shapefile.end());
  const Ring& first = alamance->second.rings.at(0);
  EXPECT_NEAR(first.at(0).first, -79245949, 1);
  EXPECT_NEAR(first.at(0).second, 35868242, 1);
  const auto onWgs84 = ReadBoundaryFile(dir.File("w.gsb"));
  ASSERT_EQ(onWgs84.size(), shapefile.size());
  for (const auto& [record, o] : shapefile) {
    const std::vector<Ring> a = Normalised(o.rings), b = Normalised(onWgs84.at(record).rings);
    ASSERT_EQ(a.size(), b.size()) << o.name;
    for (size_t r = 0; r < a.size(); ++r) {
      ASSERT_EQ(a[r].size(), b[r].size()) << o.name;
      for (size_t k = 0; k < a[r].size(); ++k) {
        EXPECT_NEAR(a[r][k].first, b[r][k].first, 1) << o.name;
        EXPECT_NEAR(a[r][k].second, b[r][k].second, 1) << o.name;
      }
    }
  }

  // WGS 72: the table holds the square moved onto its datum by the load;
  // the boundary file keeps the table's numbers.
  WriteSquare(dir.File("sq"));
  const std::string wgs72 = dir.File("w72.TAB");
  ASSERT_EQ(RunProgram(dir, LIO_PATH,
                       {"load", dir.File("sq.shp"), wgs72, "CoordSys Earth Projection 1, 103"})
                .status,
            0);
  const Outcome dump = RunProgram(dir, LIO_PATH, {"dump", wgs72});
  const size_t at = dump.out.find("POLYGON ((");
  ASSERT_NE(at, std::string::npos) << dump.out;
  double x = 0, y = 0;
  ASSERT_EQ(std::sscanf(dump.out.c_str() + at, "POLYGON ((%lf %lf", &x, &y), 2) << dump.out;
  EXPECT_GT(std::fabs(x + 78.7), 1e-6);  // the load moved it
  const Outcome import =
      RunProgram(dir, GSBTOOL_PATH, {"import", wgs72, dir.File("w72.gsb"), "NAME"});
  ASSERT_EQ(import.status, 0) << import.err;
  const auto square = ReadBoundaryFile(dir.File("w72.gsb"));
  ASSERT_EQ(square.size(), 1u);
  const Ring& kept = square.begin()->second.rings.at(0);
  EXPECT_NEAR(kept.at(0).first, x * 1e6, 1);
  EXPECT_NEAR(kept.at(0).second, y * 1e6, 1);
}

}  // namespace

namespace {

// A shapefile set of tests/data/gdal copied into dir as name.*.
std::string CopyGdalSet(const TempDir& dir, const std::string& name) {
  for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"})
    dir.Write(name + ext, ReadAll(testsupport::FixturePath("gdal/" + name + ext)));
  return dir.File(name + ".shp");
}

// A Real field as GDAL writes it (N 24,15, 4059.7 standing as
// 4059.699999999999818) and a null date as GDAL writes it (00000000): both
// routes give one field type and one text, and a number criterion answers
// the same.
TEST(MapTableEndToEndTest, GdalRealFieldsReadTheSameWhicheverRoute) {
  TempDir dir;
  const std::string shp = CopyGdalSet(dir, "real");
  const Outcome load = RunProgram(dir, LIO_PATH, {"load", shp, dir.File("real.TAB")});
  ASSERT_EQ(load.status, 0) << load.err;
  for (const auto& [input, output] : {std::pair{"real.shp", "fs.gsb"}, {"real.TAB", "ft.gsb"}}) {
    const Outcome build =
        RunProgram(dir, GSBBUILD_PATH, {dir.File(input), dir.File(output), "NAME"});
    ASSERT_EQ(build.status, 1) << build.out;
  }
  const std::vector<std::pair<std::string, std::string>> want[] = {
      {{"NAME", "A"}, {"V", "4059.70"}, {"D", "20000229"}},
      {{"NAME", "B"}, {"V", "3000.25"}, {"D", ""}},
      {{"NAME", "C"}, {"V", "0.10"}, {"D", "19990105"}},
  };
  for (const char* file : {"fs.gsb", "ft.gsb"}) {
    SCOPED_TRACE(file);
    const auto objects = ReadBoundaryFile(dir.File(file));
    ASSERT_EQ(objects.size(), std::size(want));
    for (size_t r = 0; r < std::size(want); ++r) {
      EXPECT_EQ(objects.at(uint32_t(r + 1)).attributes, want[r]) << "record " << r + 1;
      EXPECT_EQ(objects.at(uint32_t(r + 1)).attributeTypes, (std::vector<uint32_t>{'C', 'N', 'C'}));
    }
    const Outcome nearest =
        RunProgram(dir, GSBTOOL_PATH, {"nearest", dir.File(file), "3", "V > 4050"}, "-80 35\n");
    EXPECT_EQ(nearest.status, 0) << nearest.err;
    EXPECT_EQ(nearest.out, "-80 35: A (0 ft) [1 of 3 within the search distance of 366000 ft]\n");
  }
}

// Digits a double cannot hold, written byte by byte as a dBASE writer that
// keeps its texts leaves them: the Decimal columns lio load makes keep them
// (LioTest), so both routes hand the attribute file the same texts, which
// keeps beyond 15 significant digits the shortest text of their double.
TEST(MapTableEndToEndTest, DecimalDigitsReadTheSameWhicheverRoute) {
  TempDir dir;
  std::vector<DbfField> fields = {DbfColumn("NAME", DBF_CHARACTER, 4, 0)};
  std::vector<NumberRecord> written = {{"a", {}}, {"b", {}}};
  WriteNumberPoints(dir.File("d"), fields, written, -80, 0.5);
  ASSERT_FALSE(HasFailure());
  dir.Write("d.dbf",
            testsupport::RawDbf(
                {{"NAME", 'C', 4, 0}, {"A", 'N', 20, 0}, {"B", 'N', 20, 18}, {"C", 'N', 16, 0}},
                {{"a", "12345678901234567890", "0.123456789012345678", "9999999999999999"},
                 {"b", "-9999999999999999999", "1", "7"}}));
  const Outcome load = RunProgram(dir, LIO_PATH, {"load", dir.File("d.shp"), dir.File("d.TAB")});
  ASSERT_EQ(load.status, 0) << load.err;
  for (const auto& [input, output] : {std::pair{"d.shp", "fs.gsb"}, {"d.TAB", "ft.gsb"}}) {
    const Outcome build =
        RunProgram(dir, GSBBUILD_PATH, {dir.File(input), dir.File(output), "NAME"});
    ASSERT_EQ(build.status, 1) << build.out;
  }
  const std::vector<std::pair<std::string, std::string>> want[] = {
      {{"NAME", "a"},
       {"A", "12345678901234567168"},
       {"B", "0.12345678901234568"},
       {"C", "10000000000000000"}},
      {{"NAME", "b"}, {"A", "-10000000000000000000"}, {"B", "1"}, {"C", "7"}},
  };
  for (const char* file : {"fs.gsb", "ft.gsb"}) {
    SCOPED_TRACE(file);
    const auto objects = ReadBoundaryFile(dir.File(file));
    ASSERT_EQ(objects.size(), std::size(want));
    for (size_t r = 0; r < std::size(want); ++r)
      EXPECT_EQ(objects.at(uint32_t(r + 1)).attributes, want[r]) << "record " << r + 1;
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
