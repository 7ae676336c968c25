// Regions whose rings touch, nest, share an edge or come in any order, as
// lio load writes them and lio dump prints them: each ring is a hole only of
// a ring that holds it. The dump's polygons are the region as given (equal
// to it by GEOS, and valid where it is), and the map file holds each outer
// ring followed by its holes (lio mapdump reads back the stored rings with
// their groups).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/dbf_column.h"
#include "tests/support/geos_oracle.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "zonelib.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::Outcome;
using testsupport::TempDir;

Outcome Lio(const TempDir& dir, const std::vector<std::string>& words) {
  return testsupport::RunProgram(dir, LIO_PATH, words);
}

// base.shp/.shx/.dbf holding one polygon record of the rings (x, y pairs,
// each ring closed), in the order given.
void WriteRegion(const std::string& base, const std::vector<std::vector<double>>& rings) {
  std::vector<DbfField> fields = {testsupport::DbfColumn("ID", DBF_NUMERIC, 4)};
  testsupport::WriteShapefileRecords(base, fields, 1, [&](size_t, ShapeHandle* shape) {
    fields[0].value.number = 1;
    std::vector<std::vector<double>> copies = rings;
    std::vector<ShapePart> parts;
    for (auto& xy : copies) parts.push_back({uint32_t(xy.size() / 2), xy.data()});
    ShapePartList list{uint32_t(parts.size()), parts.data()};
    ASSERT_EQ(ShapeWritePoly(shape, &list, SHAPE_POLYGON), 0);
  });
}

// The text after the last tab of the dump's one row.
std::string DumpedObject(const std::string& out) {
  const size_t rows = out.find("\nrows 1\n");
  if (rows == std::string::npos) return "";
  std::string row = out.substr(rows + 8);
  if (!row.empty() && row.back() == '\n') row.pop_back();
  return row.substr(row.rfind('\t') + 1);
}

// The region of the map file's one object, as mapdump prints it.
std::string StoredRegion(const std::string& out) {
  const size_t at = out.find("\n1 Region ");
  if (at == std::string::npos) return "";
  const size_t from = at + 10;
  return out.substr(from, out.find(" Pen (", from) - from);
}

TEST(LioRingsTest, ARingIsAHoleOnlyOfARingThatHoldsIt) {
  using Ring = std::vector<double>;
  const Ring square = {1, 1, 1, 9, 9, 9, 9, 1, 1, 1};
  const Ring inner = {2, 2, 8, 2, 8, 8, 2, 8, 2, 2};
  const Ring island = {4, 4, 4, 6, 6, 6, 6, 4, 4, 4};
  const Ring beside = {11, 1, 11, 2, 12, 2, 12, 1, 11, 1};
  struct Case {
    const char* name;
    std::vector<Ring> rings;  // as the shapefile gives them
    const char* input;        // the region they make
    const char* dump;         // as lio dump prints it
    const char* stored;       // as the map file holds it
  } cases[] = {
      {"two outer rings touching at their first vertex",
       {{5, 5, 1, 5, 1, 1, 5, 1, 5, 5}, {5, 5, 5, 6, 6, 6, 6, 5, 5, 5}},
       "MULTIPOLYGON (((5 5, 1 5, 1 1, 5 1, 5 5)), ((5 5, 5 6, 6 6, 6 5, 5 5)))",
       "MULTIPOLYGON (((5 5, 1 5, 1 1, 5 1, 5 5)), ((5 5, 5 6, 6 6, 6 5, 5 5)))",
       "MULTIPOLYGON (((5 5, 1 5, 1 1, 5 1, 5 5)), ((5 5, 5 6, 6 6, 6 5, 5 5)))"},
      {"a hole touching its outer ring at its first vertex",
       {square, {1, 1, 4, 2, 2, 4, 1, 1}},
       "POLYGON ((1 1, 1 9, 9 9, 9 1, 1 1), (1 1, 4 2, 2 4, 1 1))",
       "POLYGON ((1 1, 1 9, 9 9, 9 1, 1 1), (1 1, 4 2, 2 4, 1 1))",
       "POLYGON ((1 1, 1 9, 9 9, 9 1, 1 1), (1 1, 4 2, 2 4, 1 1))"},
      {"a hole whose first vertex lies on a sloping edge of its outer ring",
       {{1.1, 1.1, 1.1, 9.7, 9.7, 1.1, 1.1, 1.1}, {4.97, 5.83, 3, 4, 4, 3, 4.97, 5.83}},
       "POLYGON ((1.1 1.1, 1.1 9.7, 9.7 1.1, 1.1 1.1), (4.97 5.83, 3 4, 4 3, 4.97 5.83))",
       "POLYGON ((1.1 1.1, 1.1 9.7, 9.7 1.1, 1.1 1.1), (4.97 5.83, 3 4, 4 3, 4.97 5.83))",
       "POLYGON ((1.1 1.1, 1.1 9.7, 9.7 1.1, 1.1 1.1), (4.97 5.83, 3 4, 4 3, 4.97 5.83))"},
      {"an island in a hole",
       {square, inner, island},
       "MULTIPOLYGON (((1 1, 1 9, 9 9, 9 1, 1 1), (2 2, 8 2, 8 8, 2 8, 2 2)), "
       "((4 4, 4 6, 6 6, 6 4, 4 4)))",
       "MULTIPOLYGON (((1 1, 1 9, 9 9, 9 1, 1 1), (2 2, 8 2, 8 8, 2 8, 2 2)), "
       "((4 4, 4 6, 6 6, 6 4, 4 4)))",
       "MULTIPOLYGON (((1 1, 1 9, 9 9, 9 1, 1 1), (2 2, 8 2, 8 8, 2 8, 2 2)), "
       "((4 4, 4 6, 6 6, 6 4, 4 4)))"},
      {"a hole before its outer ring, another polygon between",
       {inner, beside, square},
       "MULTIPOLYGON (((1 1, 1 9, 9 9, 9 1, 1 1), (2 2, 8 2, 8 8, 2 8, 2 2)), "
       "((11 1, 11 2, 12 2, 12 1, 11 1)))",
       "MULTIPOLYGON (((1 1, 1 9, 9 9, 9 1, 1 1), (2 2, 8 2, 8 8, 2 8, 2 2)), "
       "((11 1, 11 2, 12 2, 12 1, 11 1)))",
       "MULTIPOLYGON (((1 1, 1 9, 9 9, 9 1, 1 1), (2 2, 8 2, 8 8, 2 8, 2 2)), "
       "((11 1, 11 2, 12 2, 12 1, 11 1)))"},
      {"a hole sharing an edge with its outer ring",
       {square, {3, 1, 5, 4, 6, 1, 3, 1}},
       "POLYGON ((1 1, 1 9, 9 9, 9 1, 1 1), (3 1, 5 4, 6 1, 3 1))",
       "POLYGON ((1 1, 1 9, 9 9, 9 1, 1 1), (3 1, 5 4, 6 1, 3 1))",
       "POLYGON ((1 1, 1 9, 9 9, 9 1, 1 1), (3 1, 5 4, 6 1, 3 1))"},
      {"a ring in a notch of another, every vertex on it",
       {{1, 1, 1, 7, 3, 7, 3, 3, 5, 3, 5, 7, 7, 7, 7, 1, 1, 1}, {3, 7, 4, 3, 5, 7, 3, 7}},
       "MULTIPOLYGON (((1 1, 1 7, 3 7, 3 3, 5 3, 5 7, 7 7, 7 1, 1 1)), ((3 7, 4 3, 5 7, 3 7)))",
       "MULTIPOLYGON (((1 1, 1 7, 3 7, 3 3, 5 3, 5 7, 7 7, 7 1, 1 1)), ((3 7, 4 3, 5 7, 3 7)))",
       "MULTIPOLYGON (((1 1, 1 7, 3 7, 3 3, 5 3, 5 7, 7 7, 7 1, 1 1)), ((3 7, 4 3, 5 7, 3 7)))"},
  };
  testsupport::Geos geos;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteRegion(dir.File("in"), c.rings);
    const Outcome load = Lio(dir, {"load", dir.File("in.shp"), dir.File("t.TAB")});
    ASSERT_EQ(load.status, 0) << load.err;
    const Outcome dump = Lio(dir, {"dump", dir.File("t.TAB")});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const std::string printed = DumpedObject(dump.out);
    EXPECT_EQ(printed, c.dump);
    const Outcome map = Lio(dir, {"mapdump", dir.File("t.MAP")});
    ASSERT_EQ(map.status, 0) << map.err;
    EXPECT_EQ(StoredRegion(map.out), c.stored) << map.out;

    const testsupport::Geos::Geom given = geos.FromWkt(c.input);
    const testsupport::Geos::Geom got = geos.FromWkt(printed);
    ASSERT_TRUE(given && got) << printed;
    if (geos.IsValid(given.get())) {
      EXPECT_TRUE(geos.IsValid(got.get())) << printed;
      EXPECT_EQ(GEOSEquals_r(geos.context(), given.get(), got.get()), 1) << printed;
    }
  }
}

// Rounding onto the table's grid (millionths of a degree) keeps a valid
// polygon valid: a sliver that rounding turns inside out is cut off where its
// edges meet, and the world's countries, all valid in the shapefile, are
// valid as lio dump prints them (the United States, whose Alaska ring has two
// points 9e-8 degrees apart at 141 W, and Sudan, one of whose points lies
// 1e-8 degrees beside an edge, crossed themselves).
TEST(LioRingsTest, RoundingKeepsAValidRegionValid) {
  testsupport::Geos geos;
  TempDir dir;
  // Sudan's points 45 to 50 (naturalearth_lowres, record 15), from 46: the
  // ring runs down to 47 and back up to 48, just west of the edge 46-47.
  WriteRegion(dir.File("sliver"),
              {{33.961620000000096, 9.583580000000097, 33.97498000000007, 8.68455999999992,
                33.963392794971185, 9.464285229420625, 33.82496348090751, 9.484060845715362,
                33.84213085302815, 9.981914637215993, 34.25745000000006, 10.630089999999996,
                33.961620000000096, 9.583580000000097}});
  Outcome run = Lio(dir, {"load", dir.File("sliver.shp"), dir.File("sliver.TAB")});
  ASSERT_EQ(run.status, 0) << run.err;
  run = Lio(dir, {"dump", dir.File("sliver.TAB")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string printed = DumpedObject(run.out);
  const testsupport::Geos::Geom given = geos.FromWkt(
      "POLYGON ((33.961620000000096 9.583580000000097, 33.97498000000007 8.68455999999992, "
      "33.963392794971185 9.464285229420625, 33.82496348090751 9.484060845715362, "
      "33.84213085302815 9.981914637215993, 34.25745000000006 10.630089999999996, "
      "33.961620000000096 9.583580000000097))");
  const testsupport::Geos::Geom got = geos.FromWkt(printed);
  ASSERT_TRUE(given && got) << printed;
  ASSERT_TRUE(geos.IsValid(given.get()));
  EXPECT_TRUE(geos.IsValid(got.get())) << printed;
  // Rounded, point 48 lies east of the edge 46-47, so that the edge from it
  // crosses that edge: the sliver 46-47-48 goes, cut at 48.
  EXPECT_EQ(printed,
            "POLYGON ((33.963393 9.464285, 33.824963 9.484061, 33.842131 9.981915, "
            "34.25745 10.63009, 33.96162 9.58358, 33.963393 9.464285))");

  run = Lio(dir, {"load", testsupport::SharedDataPath("naturalearth/naturalearth_lowres.shp"),
                  dir.File("w.TAB")});
  ASSERT_EQ(run.status, 0) << run.err;
  run = Lio(dir, {"dump", dir.File("w.TAB")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string rows = "\nrows 177\n";
  const size_t first = run.out.find(rows);
  ASSERT_NE(first, std::string::npos) << run.out.substr(0, 2000);
  size_t checked = 0;
  for (size_t at = first + rows.size(); at < run.out.size();) {
    const size_t end = run.out.find('\n', at);
    const std::string row = run.out.substr(at, end - at);
    at = end == std::string::npos ? run.out.size() : end + 1;
    const testsupport::Geos::Geom region = geos.FromWkt(row.substr(row.rfind('\t') + 1));
    EXPECT_TRUE(region && geos.IsValid(region.get())) << row.substr(0, 200);
    ++checked;
  }
  EXPECT_EQ(checked, 177u);
}

// On a projected grid too (Mollweide on 0 and on 150 E): the world's
// countries are valid as lio dump prints them, in the table's units and in
// degrees. Two points of Alaska 9e-8 degrees apart round onto one grid
// point; printed with nine digits the United States crossed itself at
// (-140.986, 69.712) all the same, the printing moving the points onto a
// coarser grid than the table's. Not counted are the countries the
// projection itself makes invalid (GEOS finds them invalid projected without
// rounding, as RoundedCountriesTest does): those across the meridian
// opposite the centre or holding a pole, and those with a point within a
// millimetre of an edge that the projection puts on its other side.
TEST(LioRingsTest, RoundingKeepsAValidRegionValidOnProjectedGrids) {
  struct Grid {
    const char* clause;
    std::vector<std::string> notCounted;
  } grids[] = {
      {"CoordSys Earth Projection 13, 104, \"m\", 0",
       {"Sudan", "Russia", "Mozambique", "Antarctica"}},
      {"CoordSys Earth Projection 13, 104, \"m\", 150", {"Fiji", "Sudan", "Russia", "Antarctica"}},
  };
  testsupport::Geos geos;
  for (const Grid& grid : grids) {
    SCOPED_TRACE(grid.clause);
    TempDir dir;
    Outcome run =
        Lio(dir, {"load", testsupport::SharedDataPath("naturalearth/naturalearth_lowres.shp"),
                  dir.File("m.TAB"), grid.clause});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* units : {"", "--lonlat"}) {
      SCOPED_TRACE(units);
      std::vector<std::string> words = {"dump", dir.File("m.TAB")};
      if (*units) words.push_back(units);
      run = Lio(dir, words);
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string rows = "\nrows 177\n";
      const size_t first = run.out.find(rows);
      ASSERT_NE(first, std::string::npos) << run.out.substr(0, 2000);
      size_t checked = 0;
      for (size_t at = first + rows.size(); at < run.out.size();) {
        const size_t end = run.out.find('\n', at);
        const std::string line = run.out.substr(at, end - at);
        at = end == std::string::npos ? run.out.size() : end + 1;
        bool counted = true;
        for (const std::string& name : grid.notCounted)
          counted = counted && line.find("\"" + name + "\"") == std::string::npos;
        if (!counted) continue;
        const testsupport::Geos::Geom region = geos.FromWkt(line.substr(line.rfind('\t') + 1));
        EXPECT_TRUE(region && geos.IsValid(region.get())) << line.substr(0, 200);
        ++checked;
      }
      EXPECT_EQ(checked, 173u);
    }
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
