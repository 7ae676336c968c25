#include "formats/prj.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::TempDir;

// The datum a .prj names, in the forms of its writers, and whether it lies
// within a couple of metres of WGS 84.
TEST(PrjTest, DatumsAndWhetherTheyAreNearWgs84) {
  const struct {
    const char* name;
    const char* prj;
    const char* datum;
    bool near;
  } cases[] = {
      {"ESRI NAD27",
       "GEOGCS[\"GCS_North_American_1927\",DATUM[\"D_North_American_1927\",SPHEROID[\"Clarke_"
       "1866\",6378206.4,294.9786982]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.0174532925]]",
       "D_North_American_1927", false},
      {"ESRI WGS 84", "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\"]]]",
       "D_WGS_1984", true},
      {"OGC NAD83 (HARN)",
       "GEOGCS[\"NAD83(HARN)\",DATUM[\"NAD83_High_Accuracy_Reference_Network\"]]",
       "NAD83_High_Accuracy_Reference_Network", true},
      {"WKT2 ensemble",
       "GEOGCRS[\"WGS 84\",ENSEMBLE[\"World Geodetic System 1984 ensemble\",MEMBER[\"World "
       "Geodetic System 1984 (Transit)\"]]]",
       "World Geodetic System 1984 ensemble", true},
      {"WKT2 datum in lower case, ETRS89",
       "geogcrs[\"ETRS89\",datum [ \"European Terrestrial Reference System 1989\"]]",
       "European Terrestrial Reference System 1989", true},
      {"Tokyo", "GEOGCS[\"Tokyo\",DATUM[\"D_Tokyo\"]]", "D_Tokyo", false},
      // NAD83 in every realization, in the ESRI and the OGC names.
      {"ESRI NAD83(2011)", "GEOGCS[\"GCS_NAD_1983_2011\",DATUM[\"D_NAD_1983_2011\"]]",
       "D_NAD_1983_2011", true},
      {"ESRI NAD83(NSRS2007)", "GEOGCS[\"x\",DATUM[\"D_NAD_1983_NSRS2007\"]]",
       "D_NAD_1983_NSRS2007", true},
      {"OGC NAD83(2011)", "GEOGCS[\"x\",DATUM[\"NAD83_National_Spatial_Reference_System_2011\"]]",
       "NAD83_National_Spatial_Reference_System_2011", true},
      {"ESRI NAD83", "GEOGCS[\"x\",DATUM[\"D_North_American_1983\"]]", "D_North_American_1983",
       true},
      // Datums within a couple of metres of WGS 84.
      {"ESRI GDA94", "GEOGCS[\"x\",DATUM[\"D_GDA_1994\"]]", "D_GDA_1994", true},
      {"OGC SIRGAS 2000",
       "GEOGCS[\"x\",DATUM[\"Sistema_de_Referencia_Geocentrico_para_las_AmericaS_2000\"]]",
       "Sistema_de_Referencia_Geocentrico_para_las_AmericaS_2000", true},
      {"ESRI JGD2000", "GEOGCS[\"x\",DATUM[\"D_JGD_2000\"]]", "D_JGD_2000", true},
      {"OGC Hartebeesthoek94", "GEOGCS[\"x\",DATUM[\"Hartebeesthoek94\"]]", "Hartebeesthoek94",
       true},
      {"OGC NAD27, whose name starts as NAD83's does not",
       "GEOGCS[\"x\",DATUM[\"North_American_Datum_1927\"]]", "North_American_Datum_1927", false},
      {"no datum", "GEOGCS[\"x\",SPHEROID[\"WGS_1984\"]]", "", true},
      {"a name left open", "GEOGCS[\"x\",DATUM[\"D_Tok", "", true},
      {"a vertical datum only", "VERT_CS[\"h\",VERT_DATUM[\"Ordnance Datum\",2005]]", "", true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prj = dir.Write("in.prj", c.prj);
    const std::string datum = formats::PrjDatumName(prj);
    EXPECT_EQ(datum, c.datum);
    if (!datum.empty()) {
      EXPECT_EQ(formats::DatumNearWgs84(datum), c.near);
    }
  }
  EXPECT_EQ(formats::PrjDatumName(dir.File("none.prj")), "");
}

// A geographic .prj in another unit than the degree, or from another prime
// meridian than Greenwich, says how it measures; one in degrees from
// Greenwich, or one that cannot be read, says nothing.
TEST(PrjTest, AnglesThatAreNotDegreesFromGreenwich) {
  const struct {
    const char* name;
    const char* prj;
    const char* angles;
  } cases[] = {
      {"ESRI NTF (Paris)",
       "GEOGCS[\"GCS_NTF_Paris\",DATUM[\"D_NTF\",SPHEROID[\"Clarke_1880_IGN\",6378249.2,293.4660"
       "21293627]],PRIMEM[\"Paris\",2.33722917],UNIT[\"Grad\",0.0157079632679489]]",
       "in \"Grad\" (0.0157079632679489 radians) from the prime meridian \"Paris\" (2.33722917)"},
      {"WKT 2 NTF (Paris), the meridian and the axes in grads",
       "GEOGCRS[\"NTF (Paris)\",DATUM[\"Nouvelle Triangulation Francaise (Paris)\",ELLIPSOID[\"C"
       "larke 1880 (IGN)\",6378249.2,293.466021293627,LENGTHUNIT[\"metre\",1]]],PRIMEM[\"Paris\","
       "2.5969213,ANGLEUNIT[\"grad\",0.0157079632679489]],CS[ellipsoidal,2],AXIS[\"geodetic "
       "latitude (Lat)\",north,ORDER[1],ANGLEUNIT[\"grad\",0.0157079632679489]],AXIS[\"geodetic "
       "longitude (Lon)\",east,ORDER[2],ANGLEUNIT[\"grad\",0.0157079632679489]]]",
       "in \"grad\" (0.0157079632679489 radians) from the prime meridian \"Paris\" (2.5969213)"},
      {"radians from Greenwich", "GEOGCS[\"x\",PRIMEM[\"Greenwich\",0],UNIT[\"Radian\",1.0]]",
       "in \"Radian\" (1.0 radians)"},
      {"degrees from Ferro",
       "GEOGCS(\"x\",PRIMEM(\"Ferro\",-17.66666666666667),UNIT(\"deg\",0.01745329251994328))",
       "from the prime meridian \"Ferro\" (-17.66666666666667)"},
      {"ESRI WGS 84, a degree of ten digits",
       "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.2572235"
       "63]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925]]",
       ""},
      {"WKT 2 WGS 84",
       "GEOGCRS[\"WGS 84\",PRIMEM[\"Greenwich\",0],CS[ellipsoidal,2],AXIS[\"lat\","
       "north,ANGLEUNIT[\"degree\",0.0174532925199433]],ANGLEUNIT[\"degree\",0.0174532925199433]]",
       ""},
      {"a compound system's geographic part",
       "COMPD_CS[\"x\",GEOGCS[\"y\",PRIMEM[\"Paris\",2.33722917],UNIT[\"degree\",0.01745329251"
       "99433]],VERT_CS[\"h\",UNIT[\"metre\",1]]]",
       "from the prime meridian \"Paris\" (2.33722917)"},
      {"no unit and no meridian", "GEOGCS[\"x\",DATUM[\"D_WGS_1984\"]]", ""},
      {"a text cut short", "GEOGCS[\"x\",PRIMEM[\"Paris\",2.33722917],UNIT[\"Grad\"", ""},
      {"a bracket left open in a name", "GEOGCS[\"x,PRIMEM[\"Paris\",2.3]]", ""},
      {"no WKT at all", "+proj=longlat +pm=paris", ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formats::PrjAnglesNotDegrees(dir.Write("in.prj", c.prj)), c.angles);
  }
  EXPECT_EQ(formats::PrjAnglesNotDegrees(dir.File("none.prj")), "");
  // Nesting deeper than a .prj goes is refused, not followed.
  std::string deep = "GEOGCS[\"x\",PRIMEM[\"Paris\",2]";
  for (int i = 0; i < 1000; ++i) deep += ",A[";
  EXPECT_EQ(formats::PrjAnglesNotDegrees(dir.Write("deep.prj", deep)), "");
}

// A map table's datum is said as the library moves its objects onto
// WGS 84: nothing where that moves them by nothing, a warning naming the
// datum where it moves them by a formula, a refusal where its prime
// meridian would be dropped.
TEST(PrjTest, WhatIsSaidOfAMapTablesDatum) {
  using formats::TableDatumSaid;
  const auto datum = [](int number, int ellipsoid, double dx, double dy, double dz,
                        double meridian = 0) {
    formats::TableDatum d;
    d.number = number;
    d.ellipsoid = ellipsoid;
    d.dx = dx, d.dy = dy, d.dz = dz;
    d.primeMeridian = meridian;
    return d;
  };
  const std::string moved =
      ", not WGS 84: its objects are moved onto WGS 84 by the library's formula shift for that "
      "datum, which can leave them metres, for some datums tens of metres, from where a point on "
      "WGS 84 (as GPS gives them) puts the same place";
  const struct {
    const char* name;
    formats::TableDatum datum;
    TableDatumSaid said;
    std::string text;
  } cases[] = {
      {"no datum (0)", datum(0, 29, 0, 0, 0), TableDatumSaid::kNothing, ""},
      {"WGS 84 (104)", datum(104, 28, 0, 0, 0), TableDatumSaid::kNothing, ""},
      {"NAD83 (74), GRS 80 unshifted", datum(74, 0, 0, 0, 0), TableDatumSaid::kNothing, ""},
      {"NAD27 (62)", datum(62, 7, -8, 160, 176), TableDatumSaid::kWarning,
       "t.TAB is on datum 62 of the map-table library" + moved},
      {"a datum of its own", datum(0, 28, 1.5, -2, 0.25), TableDatumSaid::kWarning,
       "t.TAB is on a datum of its own (ellipsoid 28, shifted 1.5, -2, 0.25 m)" + moved},
      {"NTF (Paris), a meridian the library applies", datum(1002, 30, -168, -60, 320, 2.337229167),
       TableDatumSaid::kWarning, "t.TAB is on datum 1002 of the map-table library" + moved},
      {"a meridian without a datum", datum(0, 29, 0, 0, 0, 2.337229167), TableDatumSaid::kRefusal,
       "t.TAB gives a prime meridian 2.33723 degrees east of Greenwich without a datum, so its "
       "longitudes would be taken from Greenwich. The input must be in degrees of longitude and "
       "latitude from Greenwich, or name its datum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formats::TableDatumSaying(c.datum), c.said);
    if (c.said != TableDatumSaid::kNothing) {
      EXPECT_EQ(formats::TableDatumText("t.TAB", c.datum), c.text);
    }
  }
}

// The command said with a refusal or a warning runs as it reads: a path the
// shell would split or expand is quoted.
TEST(PrjTest, ReprojectCommand) {
  EXPECT_EQ(formats::ReprojectCommand("in.shp"), "ogr2ogr -t_srs EPSG:4326 in_4326.shp in.shp");
  EXPECT_EQ(formats::ReprojectCommand("../a.b/c.SHP"),
            "ogr2ogr -t_srs EPSG:4326 ../a.b/c_4326.shp ../a.b/c.SHP");
  EXPECT_EQ(formats::ReprojectCommand("my maps/it's.shp"),
            "ogr2ogr -t_srs EPSG:4326 'my maps/it'\\''s_4326.shp' 'my maps/it'\\''s.shp'");
}

}  // namespace

}  // namespace GSB_UNITY_ID
