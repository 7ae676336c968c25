#include "boundary/input/readshp_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "boundary/rings/rings.h"
#include "tests/boundary/input/reader_fixture.h"
#include "tests/support/dbf_column.h"
#include "tests/support/proj_oracle.h"
#include "tests/support/shp_rings.h"

namespace GSB_UNITY_ID {

namespace {

using gsbtest::Point;
using gsbtest::Record;
using readertest::Step;
using testsupport::DbfColumn;
using testsupport::SharedDataPath;

// One column of a dBASE table as python3-dbfread reads it: raw bytes,
// blanks stripped, one line per record.
std::vector<std::string> DbfColumn(const std::string& path, const std::string& column) {
  const std::string command =
      "/usr/bin/python3 -c 'import sys, dbfread\n"
      "for r in dbfread.DBF(sys.argv[1], raw=True): "
      "sys.stdout.buffer.write(r[sys.argv[2]].strip() + b\"\\n\")' '" +
      path + "' '" + column + "'";
  std::vector<std::string> values;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return values;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line.push_back(char(c));
      continue;
    }
    values.push_back(line.substr(0, 127));
    line.clear();
  }
  pclose(pipe);
  return values;
}

// The box of a shapefile's main header in whole millionths.
gsbtest::Rect ShapefileExtent(const std::string& path) {
  const std::string bytes = testsupport::ReadAll(path);
  double box[4] = {};
  if (bytes.size() >= 68) std::memcpy(box, bytes.data() + 36, sizeof box);
  auto m = [](double v) { return int32_t(std::lround(v * 1e6)); };
  return {m(box[0]), m(box[1]), m(box[2]), m(box[3])};
}

class ShpReadTest : public readertest::ReaderTest {
 protected:
  // Builds the file from path and returns its records; names and record
  // numbers are checked against the table's column in record order.
  std::vector<Record> BuildFrom(const std::string& path, const char* column, size_t objects) {
    Init();
    EXPECT_EQ(pipImportOpenShape(import_, path.c_str(), column, nullptr), 1) << Detail();
    std::vector<Step> steps;
    std::vector<int32_t> statuses = ReadAll(&steps);
    EXPECT_EQ(statuses.size(), objects + 1);
    EXPECT_EQ(statuses.back(), 0) << Detail();
    EXPECT_EQ(steps.back().percent, 100u);
    EXPECT_EQ(steps.back().count, objects);
    gsbtest::File file = Finish();
    std::vector<Record> records = file.Records();
    EXPECT_EQ(records.size(), objects);
    std::string base = path.substr(0, path.size() - 4);
    std::vector<std::string> names = DbfColumn(base + ".dbf", column);
    EXPECT_EQ(names.size(), objects);
    for (size_t i = 0; i < records.size() && i < names.size(); ++i) {
      EXPECT_EQ(records[i].name, names[i]) << "record " << i + 1;
      EXPECT_EQ(records[i].recordNumber, i + 1);
    }
    extent_ = ShapefileExtent(path);
    bounds_ = file.Bounds();
    return records;
  }
  // Each region's rings equal the shapefile's, without closing points and
  // mended where rounding made them meet themselves
  // (geometry/ringmend.h).
  static void ExpectRings(const std::vector<Record>& records, const std::string& path) {
    std::vector<testsupport::ShpShape> shapes;
    std::string why;
    ASSERT_TRUE(testsupport::ReadShpRings(path, &shapes, &why)) << why;
    ASSERT_EQ(shapes.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      std::vector<Point> expected;
      std::vector<uint32_t> counts;
      for (const auto& ring : shapes[i].rings) {
        std::vector<RingPoint> given;
        for (const auto& p : ring) given.push_back({p.x, p.y});
        for (const auto& piece : geometry::MendRoundedRing(given.data(), uint32_t(given.size()))) {
          counts.push_back(uint32_t(piece.size()));
          for (const auto& p : piece) expected.emplace_back(p.x, p.y);
        }
      }
      EXPECT_EQ(records[i].ringCounts, counts) << "record " << i + 1;
      EXPECT_EQ(records[i].xy, expected) << "record " << i + 1;
    }
  }

  gsbtest::Rect extent_{}, bounds_{};
};

TEST_F(ShpReadTest, NorthCarolinaCounties) {
  // Its points as the file holds them: its .prj (NAD27) would move them.
  const std::string path = testsupport::ShapefileWithoutPrj("nc/nc", dir_, "nc");
  std::vector<Record> records = BuildFrom(path, "NAME", 100);
  ExpectRings(records, path);
  size_t several = 0;
  for (const Record& r : records) several += r.rings > 1;
  EXPECT_GT(several, 0u);
  // Region bounds are widened by one millionth on every side.
  EXPECT_EQ(bounds_, (gsbtest::Rect{extent_.xmin - 1, extent_.ymin - 1, extent_.xmax + 1,
                                    extent_.ymax + 1}));
}

// The counties with their .prj on NAD27: every point is moved onto WGS 84
// by the map-table library's shift for NAD27, which puts it where PROJ's
// transformation does (within 2 millionths: the shapefile's points cross on
// the library's grid of whole millionths, and the file keeps millionths),
// 15 to 34 m from where the file has it.
TEST_F(ShpReadTest, CountiesOnNad27AreMovedOntoWgs84) {
  if (!testsupport::HaveProj()) GTEST_SKIP() << "cs2cs (proj-bin) is not installed";
  const std::string path = SharedDataPath("nc/nc.shp");
  std::vector<Record> records = BuildFrom(path, "NAME", 100);
  std::vector<testsupport::ShpShape> shapes;
  std::string why;
  ASSERT_TRUE(testsupport::ReadShpRings(path, &shapes, &why)) << why;
  ASSERT_EQ(shapes.size(), records.size());
  std::vector<std::vector<double>> given;
  for (const auto& shape : shapes)
    for (const auto& ring : shape.rings)
      for (const auto& p : ring) given.push_back({p.x / 1e6, p.y / 1e6});
  std::vector<std::vector<double>> moved;
  ASSERT_TRUE(testsupport::RunProjLines("cs2cs -r -s -f %.10f EPSG:4267 EPSG:4326", given, &moved));
  ASSERT_EQ(moved.size(), given.size());
  // Ring by ring; a ring whose last point the move brought onto its first
  // (within the tolerance) is stored without it.
  size_t at = 0;
  int32_t farthest = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    const std::vector<Point>& stored = records[i].xy;
    ASSERT_EQ(records[i].ringCounts.size(), shapes[i].rings.size());
    size_t from = 0;
    for (size_t r = 0; r < shapes[i].rings.size(); ++r) {
      const size_t n = shapes[i].rings[r].size(), kept = records[i].ringCounts[r];
      ASSERT_TRUE(kept == n || kept + 1 == n) << "ring " << r;
      for (size_t k = 0; k < n; ++k) {
        const size_t p = at + k;
        const Point expected(int32_t(std::lround(moved[p][0] * 1e6)),
                             int32_t(std::lround(moved[p][1] * 1e6)));
        const Point& got = stored[from + (k < kept ? k : 0)];
        EXPECT_NEAR(got.first, expected.first, 2) << "ring " << r << " point " << k;
        EXPECT_NEAR(got.second, expected.second, 2) << "ring " << r << " point " << k;
        farthest = std::max(farthest, std::abs(got.first - int32_t(given[p][0] * 1e6)));
      }
      at += n;
      from += kept;
    }
  }
  EXPECT_GT(farthest, 100);  // moved, not kept
}

TEST_F(ShpReadTest, NaturalEarthCountries) {
  const std::string path = SharedDataPath("naturalearth/naturalearth_lowres.shp");
  std::vector<Record> records = BuildFrom(path, "name", 177);
  ExpectRings(records, path);
  EXPECT_EQ(bounds_, (gsbtest::Rect{-180000001, -90000001, 180000001, extent_.ymax + 1}));
  // Both hemispheres, and shapes that reach the antimeridian.
  bool west = false, east = false, south = false;
  int antimeridian = 0;
  for (const Record& r : records) {
    west |= r.bounds.xmax < 0;
    east |= r.bounds.xmin > 0;
    south |= r.bounds.ymax < 0;
    antimeridian += r.bounds.xmax == 180000001 || r.bounds.xmin == -180000001;
  }
  EXPECT_TRUE(west && east && south);
  EXPECT_GE(antimeridian, 2);
}

TEST_F(ShpReadTest, NaturalEarthCities) {
  const std::string path = SharedDataPath("naturalearth/naturalearth_cities.shp");
  std::vector<Record> records = BuildFrom(path, "name", 243);
  for (const Record& r : records) EXPECT_EQ(r.kind, 2);
  EXPECT_EQ(bounds_, extent_);
}

// Small shapefiles written with the library's own writers.
class ShpEdgeTest : public readertest::ReaderTest {
 protected:
  struct Shape {
    int type;
    std::vector<std::vector<std::pair<double, double>>> parts;
  };
  // base.shp/.shx with the shapes and base.dbf with the fields and rows.
  // Types the writer does not make (null, Z and M) are written as polygons
  // and their records' type changed afterwards.
  void WriteSet(const std::string& base, const std::vector<Shape>& shapes,
                std::vector<DbfField> fields,
                const std::vector<std::function<void(DbfField*)>>& rows) {
    ShapeHandle shp{};
    ASSERT_EQ(ShapeCreate(&shp, base.c_str()), 0);
    for (const Shape& s : shapes) {
      if (s.type == SHAPE_POINT) {
        const double xy[2] = {s.parts[0][0].first, s.parts[0][0].second};
        ASSERT_EQ(ShapeWritePoint(&shp, xy), 0);
        continue;
      }
      std::vector<std::vector<double>> coords;
      std::vector<ShapePart> parts;
      for (const auto& part : s.parts) {
        coords.emplace_back();
        for (const auto& p : part) {
          coords.back().push_back(p.first);
          coords.back().push_back(p.second);
        }
      }
      for (size_t i = 0; i < s.parts.size(); ++i)
        parts.push_back({uint32_t(s.parts[i].size()), coords[i].data()});
      ShapePartList list{uint32_t(parts.size()), parts.data()};
      const bool written = s.type == SHAPE_POLYLINE || s.type == SHAPE_POLYGON;
      ASSERT_EQ(ShapeWritePoly(&shp, &list, written ? s.type : SHAPE_POLYGON), 0);
    }
    ASSERT_EQ(ShapeClose(&shp), 0);
    std::string bytes = testsupport::ReadAll(base + ".shp");
    size_t at = 100;
    for (const Shape& s : shapes) {
      ASSERT_LE(at + 12, bytes.size());
      bytes[at + 8] = char(s.type);
      const size_t words = (size_t(uint8_t(bytes[at + 6])) << 8) | uint8_t(bytes[at + 7]);
      at += 8 + 2 * words;
    }
    dir_.Write(std::filesystem::path(base).filename().string() + ".shp", bytes);
    DbfHandle dbf{};
    dbf.fieldCount = uint32_t(fields.size());
    dbf.fields = fields.data();
    ASSERT_EQ(dbCreate(&dbf, base.c_str()), 0);
    for (const auto& fill : rows) {
      fill(dbf.fields);
      ASSERT_EQ(dbWrite(&dbf), 0);
    }
    ASSERT_EQ(dbClose(&dbf), 0);
  }
  static std::function<void(DbfField*)> Named(const std::string& name) {
    return [name](DbfField* f) { std::snprintf(f[0].value.text, 256, "%s", name.c_str()); };
  }
  std::vector<std::function<void(DbfField*)>> Names(size_t n) {
    std::vector<std::function<void(DbfField*)>> rows;
    for (size_t i = 1; i <= n; ++i) rows.push_back(Named("s" + std::to_string(i)));
    return rows;
  }
};

// The kinds of shapes and the skipped types (and a polygon that rounding
// leaves without area), with record numbers that count every shape record.
TEST_F(ShpEdgeTest, ShapesAndSkippedTypes) {
  const std::string base = dir_.File("shapes");
  const std::vector<Shape> shapes = {
      {SHAPE_POINT, {{{-78.5, 35.25}}}},                               // 1
      {SHAPE_POLYLINE, {{{-78, 35}, {-77.5, 35.5}}}},                  // 2 two points
      {SHAPE_POLYLINE, {{{0, 0}, {1, 1}, {2, 0}}, {{5, 5}, {6, 6}}}},  // 3 two parts
      {15, {{{1, 1}, {2, 2}, {3, 1}}}},                                // 4 PolygonZ
      {SHAPE_NULL, {{}}},                                              // 5 no points
      {SHAPE_POLYGON,                                                  // 6 hole
       {{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, {{2, 2}, {4, 2}, {4, 4}, {2, 2}}}},
      {SHAPE_POLYGON,  // 7 smaller than a millionth: no area once rounded
       {{{-78.0000001, 35},
         {-78.0000003, 35.0000001},
         {-78.0000002, 35.0000003},
         {-78.0000001, 35}}}},
  };
  WriteSet(base, shapes, {DbfColumn("NAME", DBF_CHARACTER, 10)}, Names(shapes.size()));
  Init();
  ASSERT_EQ(pipImportOpenShape(import_, (base + ".shp").c_str(), "NAME", nullptr), 1) << Detail();
  EXPECT_EQ(ReadAll(), (std::vector<int32_t>{1, 1, 1, 2, 2, 1, 2, 0})) << Detail();
  std::vector<Record> records = Finish().Records();
  ASSERT_EQ(records.size(), 4u);
  const uint32_t numbers[] = {1, 2, 3, 6};
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].recordNumber, numbers[i]);
    EXPECT_EQ(records[i].name, "s" + std::to_string(numbers[i]));
  }
  EXPECT_EQ(Point(records[0].x, records[0].y), Point(-78500000, 35250000));
  EXPECT_EQ(records[1].xy, (std::vector<Point>{{-78000000, 35000000}, {-77500000, 35500000}}));
  EXPECT_EQ(records[2].ringCounts, (std::vector<uint32_t>{3, 2}));
  EXPECT_EQ(records[3].ringCounts, (std::vector<uint32_t>{4, 3}));
}

// Degrees or millionths is decided once for the file, from its header's
// box: shapes on the equator are degrees in a file of degrees (each was once
// taken for millionths, and a line of two points there failed), and a shape
// near the equator is millionths in a file of millionths (it was once
// scaled as degrees, past 32 bits). The same polygon in either unit gives
// the same record.
TEST_F(ShpEdgeTest, TheUnitIsTheFilesNotTheShapes) {
  using Points = std::vector<Point>;
  const struct {
    const char* name;
    std::vector<Shape> shapes;
    std::vector<Points> expected;  // each record's points (a point's position)
  } cases[] = {
      {"points on the equator in degrees",
       {{SHAPE_POINT, {{{10, 0}}}}, {SHAPE_POINT, {{{10.001, 0}}}}},
       {{{10000000, 0}}, {{10001000, 0}}}},
      {"a line along the equator",
       {{SHAPE_POLYLINE, {{{10, 0}, {15, 0}, {20, 0}}}}},
       {{{10000000, 0}, {15000000, 0}, {20000000, 0}}}},
      {"a line of two points on the equator",
       {{SHAPE_POLYLINE, {{{1, 0}, {2, 0}}}}},
       {{{1000000, 0}, {2000000, 0}}}},
      {"a polygon in degrees with a vertex on the equator",
       {{SHAPE_POLYGON, {{{4.35, 0}, {5, 1}, {6, 0}, {4.35, 0}}}}},
       {{{4350000, 0}, {5000000, 1000000}, {6000000, 0}}}},
      {"the same polygon in millionths",
       {{SHAPE_POLYGON, {{{4350000, 0}, {5000000, 1000000}, {6000000, 0}, {4350000, 0}}}}},
       {{{4350000, 0}, {5000000, 1000000}, {6000000, 0}}}},
      {"millionths near the equator",
       {{SHAPE_POINT, {{{-78000000, 500000}}}}, {SHAPE_POLYLINE, {{{-78e6, 35e6}, {-77e6, 36e6}}}}},
       {{{-78000000, 500000}}, {{-78000000, 35000000}, {-77000000, 36000000}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = dir_.File("unit");
    WriteSet(base, c.shapes, {DbfColumn("NAME", DBF_CHARACTER, 4)}, Names(c.shapes.size()));
    Init();
    ASSERT_EQ(pipImportOpenShape(import_, base.c_str(), "NAME", nullptr), 1) << Detail();
    std::vector<int32_t> statuses(c.shapes.size(), 1);
    statuses.push_back(0);
    EXPECT_EQ(ReadAll(), statuses) << Detail();
    const std::vector<Record> records = Finish().Records();
    ASSERT_EQ(records.size(), c.expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
      const Points got =
          records[i].kind == 2 ? Points{Point(records[i].x, records[i].y)} : records[i].xy;
      EXPECT_EQ(got, c.expected[i]) << "record " << i + 1;
    }
  }
}

// A file in degrees whose longitudes pass ±180 (0 to 360) is refused at
// its first such point, naming the fix: no point asked would reach it.
TEST_F(ShpEdgeTest, LongitudesPast180AreRefused) {
  const struct {
    const char* name;
    std::vector<Shape> shapes;
    std::vector<int32_t> statuses;
    std::string detail;
  } cases[] = {
      {"a region in 0 to 360",
       {{SHAPE_POLYGON, {{{200, 10}, {210, 10}, {210, 20}, {200, 20}, {200, 10}}}}},
       {-1},
       "Longitude 200 lies beyond 180 degrees, where no point asked of a boundary file "
       "reaches: bring the longitudes into -180 to 180 first (ogr2ogr -wrapdateline, or a shift "
       "of 360).\nFile: %s\nRecord: 1"},
      {"a point after one that is not",
       {{SHAPE_POINT, {{{179.5, -17}}}}, {SHAPE_POINT, {{{180.5, -17}}}}},
       {1, -1},
       "Longitude 180.5 lies beyond 180 degrees, where no point asked of a boundary file "
       "reaches: bring the longitudes into -180 to 180 first (ogr2ogr -wrapdateline, or a shift "
       "of 360).\nFile: %s\nRecord: 2"},
      {"a line west of -180",
       {{SHAPE_POLYLINE, {{{-179, 5}, {-181, 5}}}}},
       {-1},
       "Longitude -181 lies beyond 180 degrees, where no point asked of a boundary file "
       "reaches: bring the longitudes into -180 to 180 first (ogr2ogr -wrapdateline, or a shift "
       "of 360).\nFile: %s\nRecord: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = dir_.File("q");
    WriteSet(base, c.shapes, {DbfColumn("NAME", DBF_CHARACTER, 4)}, Names(c.shapes.size()));
    Init();
    ASSERT_EQ(pipImportOpenShape(import_, base.c_str(), "NAME", nullptr), 1) << Detail();
    EXPECT_EQ(ReadAll(), c.statuses);
    char detail[512];
    std::snprintf(detail, sizeof detail, c.detail.c_str(), (base + ".shp").c_str());
    EXPECT_EQ(Detail(), std::string("Error: ") + detail);
  }
}

// Names by the field's type, and how the fields are chosen.
TEST_F(ShpEdgeTest, NamesByFieldType) {
  const std::string base = dir_.File("types");
  std::vector<DbfField> fields = {
      DbfColumn("TEXT", DBF_CHARACTER, 12), DbfColumn("NUM", DBF_NUMERIC, 10, 2),
      DbfColumn("FLT", DBF_FLOAT, 10, 1),   DbfColumn("YES", DBF_LOGICAL, 1),
      DbfColumn("DAY", DBF_DATE, 8),        DbfColumn("text", DBF_CHARACTER, 5)};
  WriteSet(base, {{SHAPE_POINT, {{{1, 2}}}}}, fields, {[](DbfField* f) {
             std::snprintf(f[0].value.text, 256, "  padded  ");
             f[1].value.number = 37009.25;
             f[2].value.number = -1.5;
             f[3].value.logical = 'T';
             std::snprintf(f[4].value.text, 256, "20240131");
             std::snprintf(f[5].value.text, 256, "last");
           }});
  struct Case {
    const char* id;
    const char* second;
    const char* name;
    const char* name2;
    const char* warning;
  };
  const Case cases[] = {
      {"num", "DAY", "37009.250000", "20240131", nullptr},
      {"FLT", "YES", "-1.500000", "84", nullptr},
      {"yes", "nothing", "84", "", nullptr},
      {"Text", nullptr, "last", "", nullptr},  // the last field of the name
      {nullptr, nullptr, "padded", "", kShpIdNullText},
      {"missing", nullptr, "padded", "", kShpIdNotFoundText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id ? c.id : "null");
    Init();
    ASSERT_EQ(pipImportOpenShape(import_, base.c_str(), c.id, c.second), 1) << Detail();
    if (c.warning) {
      EXPECT_EQ(Code(), 106);
      EXPECT_EQ(Detail(), c.warning);
    }
    EXPECT_EQ(ReadAll(), (std::vector<int32_t>{1, 0}));
    Record r = Finish().Records().at(0);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.name2, c.name2);
  }
}

// Files as other writers name them: upper-case main and index files with a
// lower-case table, in a folder whose name has a dot.
TEST_F(ShpEdgeTest, FileNamesAndFolders) {
  namespace fs = std::filesystem;
  const std::string folder = dir_.File("v1.2");
  fs::create_directory(folder);
  fs::copy_file(SharedDataPath("nc/nc.shp"), folder + "/NC.SHP");
  fs::copy_file(SharedDataPath("nc/nc.shx"), folder + "/NC.SHX");
  fs::copy_file(SharedDataPath("nc/nc.dbf"), folder + "/nc.dbf");
  for (const std::string& given : {folder + "/NC.SHP", folder + "/nc", folder + "/nc.shp"}) {
    SCOPED_TRACE(given);
    Init();
    ASSERT_EQ(pipImportOpenSHP(import_, given.c_str(), "NAME", nullptr), 1) << Detail();
    EXPECT_EQ(Read().name, "Ashe");
  }
  Init();
  EXPECT_EQ(pipImportOpenSHP(import_, (folder + "/none.shp").c_str(), "NAME", nullptr), -1);
  // A set that is not there is named by its main file.
  EXPECT_NE(Detail().find("none.shp"), std::string::npos) << Detail();
  EXPECT_EQ(Read().status, -1);
}

// A .prj in any other system than degrees from Greenwich, in any WKT form,
// fails the first read: the coordinates would be stored as a wrong place
// without a word. So does one that cannot be read. A geographic .prj in
// degrees from Greenwich, or none, reads.
TEST_F(ShpEdgeTest, APrjNotInDegreesIsRefused) {
  const std::string base = dir_.File("utm");
  WriteSet(base, {{SHAPE_POINT, {{{-78.5, 35.5}}}}}, {DbfColumn("NAME", DBF_CHARACTER, 4)},
           Names(1));
  const auto fixture = [](const char* name) {
    return testsupport::ReadAll(testsupport::FixturePath(std::string("prj/") + name));
  };
  const std::string degrees = "The input must be in degrees of longitude and latitude";
  struct Case {
    const char* name;
    const char* prj;  // null: no .prj
    std::string text;
    std::string detail;  // after "Error: " and the .prj's path; empty: it reads
  } cases[] = {
      {"WKT 1", "p", "PROJCS[\"WGS 84 / UTM zone 31N\",GEOGCS[\"WGS 84\"],UNIT[\"metre\",1]]",
       " names the projected coordinate system \"WGS 84 / UTM zone 31N\". " + degrees + "."},
      {"WKT 2 in lower case", "p", " projcrs[\"ETRS89 / LAEA Europe\"]",
       " names the projected coordinate system \"ETRS89 / LAEA Europe\". " + degrees + "."},
      {"WKT 2, PROJECTEDCRS", "p", fixture("utm17n_long.prj"),
       " names the projected coordinate system \"WGS 84 / UTM zone 17N\". " + degrees + "."},
      {"compound, COMPD_CS", "p", fixture("utm17n_navd88_wkt1.prj"),
       " names the projected coordinate system \"WGS 84 / UTM zone 17N\". " + degrees + "."},
      {"bound, BOUNDCRS", "p", fixture("nzgd_bound_wkt2.prj"),
       " names the projected coordinate system \"NZGD2000 / New Zealand Transverse Mercator "
       "2000\". " +
           degrees + "."},
      {"grads from Paris", "p",
       "GEOGCS[\"NTF\",PRIMEM[\"Paris\",2.33722917],UNIT[\"Grad\",0.0157079632679489]]",
       " measures longitudes and latitudes in \"Grad\" (0.0157079632679489 radians) from the "
       "prime meridian \"Paris\" (2.33722917 degrees). " +
           degrees + " from Greenwich."},
      {"empty", "p", "",
       " is empty, so what the coordinates of " + base + ".shp are is not known."},
      {"geographic", "p", "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\"]]", ""},
      {"none", nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(base + ".PRJ");
    if (c.prj) dir_.Write("utm.PRJ", c.text);
    Init();
    ASSERT_EQ(pipImportOpenShape(import_, (base + ".shp").c_str(), "NAME", nullptr), 1);
    EXPECT_EQ(Read().status, c.detail.empty() ? 1 : -1);
    if (!c.detail.empty()) {
      EXPECT_EQ(Code(), 100);
      EXPECT_EQ(Detail(), "Error: " + base + ".PRJ" + c.detail);
    }
  }
}

// A header box that is not a number, infinite or huge tells no unit: a .prj
// in degrees decides, and the file reads in degrees; without one the first
// read fails, saying so.
TEST_F(ShpEdgeTest, AHeaderBoxThatTellsNoUnit) {
  const std::string base = dir_.File("box");
  const double nan = std::nan("");
  const double boxes[][4] = {
      {nan, nan, nan, nan}, {-HUGE_VAL, 35, -78, HUGE_VAL}, {-1e300, 35, -78, 36}};
  for (const auto& box : boxes) {
    WriteSet(base, {{SHAPE_POINT, {{{-78.5, 35.5}}}}, {SHAPE_POINT, {{{-79.25, 36}}}}},
             {DbfColumn("NAME", DBF_CHARACTER, 4)}, Names(2));
    for (const char* extension : {".shp", ".shx"}) {
      std::string bytes = testsupport::ReadAll(base + extension);
      std::memcpy(bytes.data() + 36, box, sizeof box);
      dir_.Write(std::string("box") + extension, bytes);
    }
    std::filesystem::remove(base + ".prj");
    Init();
    ASSERT_EQ(pipImportOpenShape(import_, (base + ".shp").c_str(), "NAME", nullptr), 1);
    EXPECT_EQ(Read().status, -1);
    EXPECT_EQ(Detail().rfind("Error: " + base +
                                 ".shp has no .prj, and the box of its header is "
                                 "no box of coordinates (x ",
                             0),
              0u)
        << Detail();
    dir_.Write("box.prj", "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\"]]");
    Init();
    ASSERT_EQ(pipImportOpenShape(import_, (base + ".shp").c_str(), "NAME", nullptr), 1);
    EXPECT_EQ(ReadAll(), (std::vector<int32_t>{1, 1, 0})) << Detail();
    const std::vector<Record> records = Finish().Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Point(records[0].x, records[0].y), Point(-78500000, 35500000));
    EXPECT_EQ(Point(records[1].x, records[1].y), Point(-79250000, 36000000));
  }
}

// Damaged sets fail the read with the shapefile functions' text, never more.
TEST_F(ShpEdgeTest, DamagedSets) {
  namespace fs = std::filesystem;
  const std::string base = dir_.File("bad");
  const std::vector<Shape> shapes = {{SHAPE_POLYGON, {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}},
                                     {SHAPE_POLYGON, {{{0, 0}, {2, 0}, {2, 2}, {0, 0}}}}};
  // The table ends before the shapes do.
  WriteSet(base, shapes, {DbfColumn("NAME", DBF_CHARACTER, 4)}, Names(1));
  Init();
  ASSERT_EQ(pipImportOpenShape(import_, base.c_str(), "NAME", nullptr), 1);
  EXPECT_EQ(ReadAll(), (std::vector<int32_t>{1, -1}));
  EXPECT_EQ(Detail(), "Error: The .dbf file has fewer records than the .shp file.\nFile: " + base +
                          ".shp\nRecord: 2");

  // The main file cut inside its second record.
  WriteSet(base, shapes, {DbfColumn("NAME", DBF_CHARACTER, 4)}, Names(2));
  fs::resize_file(base + ".shp", fs::file_size(base + ".shp") - 20);
  Init();
  ASSERT_EQ(pipImportOpenShape(import_, base.c_str(), "NAME", nullptr), 1);
  EXPECT_EQ(ReadAll(), (std::vector<int32_t>{1, -1}));
  EXPECT_EQ(Code(), 100);
  EXPECT_NE(Detail().find("ShapeRead"), std::string::npos) << Detail();

  // Part starts past the point count.
  WriteSet(base, shapes, {DbfColumn("NAME", DBF_CHARACTER, 4)}, Names(2));
  std::string bytes = testsupport::ReadAll(base + ".shp");
  bytes[100 + 8 + 44] = 9;  // the first record's first part start
  dir_.Write("bad.shp", bytes);
  Init();
  ASSERT_EQ(pipImportOpenShape(import_, base.c_str(), "NAME", nullptr), 1);
  EXPECT_EQ(ReadAll(), (std::vector<int32_t>{-1}));
  EXPECT_NE(Detail().find("part"), std::string::npos) << Detail();
}

// The import's reader keeps a failure of the shapefile and dBASE calls for
// the import's error record and prints nothing, so that a program says it
// once; the same calls made through the C interface print it on standard
// error, as their contract says.
TEST_F(ShpEdgeTest, TheReaderSaysItsFailuresOnlyThroughTheImport) {
  const std::string base = dir_.File("nodbf");
  WriteSet(base, {{SHAPE_POINT, {{{1, 2}}}}}, {DbfColumn("NAME", DBF_CHARACTER, 4)}, Names(1));
  std::filesystem::remove(base + ".dbf");
  Init();
  testing::internal::CaptureStderr();
  EXPECT_EQ(pipImportOpenShape(import_, base.c_str(), "NAME", nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Detail(), base + ".dbf: No such file or directory");

  testing::internal::CaptureStderr();
  DbfHandle table{};
  EXPECT_EQ(dbOpen(&table, base.c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), base + ".dbf: No such file or directory\n");
  // A later call that succeeds says nothing of it.
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbClose(&table), 0);
  ShapeHandle shapes{};
  EXPECT_EQ(ShapeOpen(&shapes, base.c_str()), 0);
  EXPECT_EQ(ShapeClose(&shapes), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

}  // namespace GSB_UNITY_ID
