#include "formats/prj.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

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
