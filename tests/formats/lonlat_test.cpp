/*
 * Checks how a shapefile's coordinate unit is judged from its header's box, given as xmin, ymin,
 * xmax, ymax. BoxInDegrees and BoxBeyond180 judge the box alone. ShapeUnitOf weighs the box
 * together with whether a .prj says degrees and with the record count, and the Text functions word
 * what is found.
 */
#include "formats/lonlat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace GSB_UNITY_ID {

namespace {

// Which boxes of a shapefile's header are taken as degrees, and which of
// those reach past the antimeridian.
TEST(LonLatTest, TheHeadersBoxDecidesTheUnit) {
  // Latitude may pass 90 by 4e-7 but not by 1e-6, and 180.0000004 is not beyond 180. Longitudes
  // from -200 to 210 still count as degrees, and those reaching past 180 or -180 are the ones
  // flagged as beyond.
  const double nan = std::nan("");
  const struct {
    const char* name;
    double box[4];
    bool degrees;
    bool beyond;
  } cases[] = {
      {"North Carolina in degrees", {-84.32, 33.88, -75.46, 36.59}, true, false},
      {"points on the equator", {10, 0, 10.001, 0}, true, false},
      {"one point at 0, 0", {0, 0, 0, 0}, true, false},
      {"the whole world", {-180, -90, 180, 90}, true, false},
      {"a latitude rounding onto 90", {-180, -90.0000004, 180, 90}, true, false},
      {"a latitude past 90", {-180, -90.000001, 180, 90}, false, false},
      {"0 to 360", {200, 10, 210, 20}, true, true},
      {"across the antimeridian", {170, -20, 190, -10}, true, true},
      {"west of -180", {-200, 10, -170, 20}, true, true},
      {"180 itself", {-180, 10, 180.0000004, 20}, true, false},
      {"millionths", {-84323835, 33882164, -75456520, 36589734}, false, false},
      {"UTM 18N metres", {358594.4, 3930000, 469871.3, 4000000}, false, false},
      {"a bound that is no number", {nan, 0, 1, 1}, false, false},
      {"an empty set's box", {1e30, 1e30, -1e30, -1e30}, false, false},
  };
  // Both judgements are asked of each box; in these cases a box that is not in degrees is never
  // beyond.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formats::BoxInDegrees(c.box), c.degrees);
    EXPECT_EQ(formats::BoxBeyond180(c.box), c.beyond);
  }
}

// The unit of a whole file: a .prj in degrees decides; without one the box
// does, and a box that is no box of coordinates tells none in a file with
// records.
TEST(LonLatTest, TheUnitOfAFile) {
  using formats::ShapeUnit;
  // HUGE_VAL is positive infinity for double; an infinite or 1e300 bound gives no unit unless the
  // .prj says degrees.
  const double nan = std::nan(""), inf = HUGE_VAL;
  const struct {
    const char* name;
    double box[4];
    bool prjDegrees;
    unsigned long records;
    ShapeUnit unit;
  } cases[] = {
      {"degrees by the box", {-84.32, 33.88, -75.46, 36.59}, false, 100, ShapeUnit::kDegrees},
      {"millionths by the box",
       {-84323835, 33882164, -75456520, 36589734},
       false,
       100,
       ShapeUnit::kMillionths},
      {"a box that is no number", {nan, nan, nan, nan}, false, 100, ShapeUnit::kUnknown},
      {"an infinite box", {-inf, 33.88, -75.46, 36.59}, false, 100, ShapeUnit::kUnknown},
      {"a huge box", {-1e300, 33.88, -75.46, 36.59}, false, 100, ShapeUnit::kUnknown},
      {"the .prj decides over a box of no number",
       {nan, nan, nan, nan},
       true,
       100,
       ShapeUnit::kDegrees},
      {"the .prj decides over a huge box",
       {-1e300, -1e300, 1e300, 1e300},
       true,
       100,
       ShapeUnit::kDegrees},
      {"no records: nothing to read", {1e30, 1e30, -1e30, -1e30}, false, 0, ShapeUnit::kMillionths},
      {"2^31 itself", {-2147483648.0, 0, 0, 0}, false, 1, ShapeUnit::kUnknown},
      {"within 32 bits", {-2147483647.0, 0, 0, 0}, false, 1, ShapeUnit::kMillionths},
  };
  // With no records, the inverted box of an empty set still gives millionths, since nothing is
  // read. A bound of -2147483648 gives kUnknown, while -2147483647 gives millionths.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formats::ShapeUnitOf(c.box, c.prjDegrees, c.records), c.unit);
  }
}

TEST(LonLatTest, WordsNameTheWayOut) {
  const double east[4] = {200, 10, 210.5, 20};
  // With false as the third argument the command carries -s_srs EPSG:4326. The worked longitude is
  // 210.5 - 360 = -149.5, and the output is the input's stem with _180.shp.
  EXPECT_EQ(formats::Beyond180Text("q.shp", east, false),
            "q.shp reaches longitude 210.5, beyond 180 degrees: a boundary file takes longitudes "
            "from -180 to 180, and no point asked of it would reach this one (longitude 210.5 is "
            "-149.5). Bring its longitudes into -180 to 180 first: ogr2ogr -wrapdateline -s_srs "
            "EPSG:4326 -t_srs EPSG:4326 q_180.shp q.shp");
  const double west[4] = {-200, 10, 170, 20};
  // With true the -s_srs part is dropped, -200 + 360 gives 160, and paths holding a space are
  // single-quoted.
  const std::string text = formats::Beyond180Text("my data/w.shp", west, true);
  EXPECT_NE(text.find("reaches longitude -200, beyond -180 degrees"), std::string::npos) << text;
  EXPECT_NE(text.find("(longitude -200 is 160)"), std::string::npos) << text;
  EXPECT_NE(text.find("ogr2ogr -wrapdateline -t_srs EPSG:4326 'my data/w_180.shp' 'my "
                      "data/w.shp'"),
            std::string::npos)
      << text;

  const double utm[4] = {358594.4, 3930000, 469871.6, 4000000};
  // Bounds are printed rounded, so 469871.6 becomes 469872. They are then divided by a million for
  // the degrees they would be read as: 3930000 gives 3.93.
  EXPECT_EQ(formats::MillionthsText("u.shp", utm),
            "u.shp has no .prj, and its coordinates are no degrees of longitude and latitude (x "
            "358594 to 469872, y 3930000 to 4000000): they are read as millionths of a degree, "
            "which puts it at longitude 0.358594 to 0.469872, latitude 3.93 to 4. If they are "
            "metres or feet of a projection, reproject it first, naming its system: ogr2ogr "
            "-s_srs EPSG:<code> -t_srs EPSG:4326 u_4326.shp u.shp");

  const double broken[4] = {std::nan(""), -HUGE_VAL, 1e300, 36.5};
  const std::string box =
      "my b.shp has no .prj, and the box of its header is no box of coordinates (x nan to "
      "1e+300, y -inf to 36.5): whether they are degrees of longitude and latitude or millionths "
      "of a degree cannot be told";
  // nan, -inf and 1e+300 are printed as such. The stem with _box.shp names the rewritten file, and
  // false as the third argument leaves the ogr2ogr sentence out.
  EXPECT_EQ(formats::UnreadableBoxText("my b.shp", broken),
            box + ". Write it anew, which writes its box: ogr2ogr 'my b_box.shp' 'my b.shp'");
  EXPECT_EQ(formats::UnreadableBoxText("my b.shp", broken, false), box + ".");
}

}  // namespace

}  // namespace GSB_UNITY_ID
