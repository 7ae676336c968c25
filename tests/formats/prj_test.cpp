/*
 * Checks the .prj reader and what it says. ReadPrjText classifies WKT text into a PrjVerdict and
 * fills the kind, system name, angles, datum or fault that this verdict calls for. ReadPrj finds
 * the .prj beside a shapefile and reads it, and PrjPasses admits only kDegrees. PrjRefusalText,
 * DatumWordsOf (fed by DatumSourceOfPrj or DatumSourceOfTable) and ReprojectCommand turn readings
 * into the words and the ogr2ogr line a user sees, so their expected strings are compared whole.
 */
#include "formats/prj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "include/layerio.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using formats::PrjVerdict;
using testsupport::TempDir;

// A .prj of tests/data/prj (as PROJ writes it: see its make.sh).
std::string Fixture(const char* name) {
  // Hands the fixture's bytes over whole, with their line ends and padding as they are in the
  // file.
  return testsupport::ReadAll(testsupport::FixturePath(std::string("prj/") + name));
}

// Every form of WKT its writers use is read for what it is: degrees from
// Greenwich pass, any other system is refused naming it, whatever keyword
// or wrapper (compound, bound) it comes in.
TEST(PrjTest, EveryWktFormIsReadForWhatItIs) {
  // kind is filled only for kOtherSystem and is empty otherwise; detail is compared with whichever
  // field the verdict fills. Fault positions count bytes from 1: in GEOGCS["x"] junk the j is byte
  // 13. In GEOGCS["x,PRIMEM["Paris" the quoted string closes at byte 18, leaving Paris bare at
  // byte 19.
  const struct {
    const char* name;
    std::string text;
    PrjVerdict verdict;
    const char* kind;    // kOtherSystem
    const char* detail;  // the system's name, the angles, the datum or the fault
  } cases[] = {
      {"WKT 2, PROJCRS", Fixture("utm17n_wkt2.prj"), PrjVerdict::kProjected, "",
       "WGS 84 / UTM zone 17N"},
      {"WKT 2, PROJECTEDCRS", Fixture("utm17n_long.prj"), PrjVerdict::kProjected, "",
       "WGS 84 / UTM zone 17N"},
      {"WKT 1 compound, COMPD_CS", Fixture("utm17n_navd88_wkt1.prj"), PrjVerdict::kProjected, "",
       "WGS 84 / UTM zone 17N"},
      {"WKT 2 compound, COMPOUNDCRS", Fixture("utm17n_navd88_wkt2.prj"), PrjVerdict::kProjected, "",
       "WGS 84 / UTM zone 17N"},
      {"bound, BOUNDCRS of a projected system", Fixture("nzgd_bound_wkt2.prj"),
       PrjVerdict::kProjected, "", "NZGD2000 / New Zealand Transverse Mercator 2000"},
      {"a compound whose horizontal part is bound, 5.6 KB", Fixture("colorado_bound_wkt2.prj"),
       PrjVerdict::kProjected, "", "NAD83 / Colorado Central (ftUS)"},
      {"ESRI's vertical system after the horizontal one",
       "PROJCS[\"NAD_1983_UTM_Zone_17N\",GEOGCS[\"GCS_North_American_1983\"],UNIT[\"Meter\",1.0]],"
       "VERTCS[\"NAVD_1988\",VDATUM[\"North_American_Vertical_Datum_1988\"],UNIT[\"Meter\",1.0]]",
       PrjVerdict::kProjected, "", "NAD_1983_UTM_Zone_17N"},
      {"a projected system without a name", "projcs[unit[\"metre\",1]]", PrjVerdict::kProjected, "",
       "projcs"},
      {"WKT 2 grads from Paris", Fixture("ntf_paris_wkt2.prj"), PrjVerdict::kAngles, "",
       "in \"grad\" (0.0157079632679489 radians) from the prime meridian \"Paris\" (2.33722917 "
       "degrees)"},
      {"WKT 1 grads from Paris, as ESRI writes it",
       "GEOGCS[\"GCS_NTF_Paris\",DATUM[\"D_NTF\",SPHEROID[\"Clarke_1880_IGN\",6378249.2,293.4660"
       "21293627]],PRIMEM[\"Paris\",2.33722917],UNIT[\"Grad\",0.0157079632679489]]",
       PrjVerdict::kAngles, "",
       "in \"Grad\" (0.0157079632679489 radians) from the prime meridian \"Paris\" (2.33722917 "
       "degrees)"},
      {"radians from Greenwich", "GEOGCS[\"x\",PRIMEM[\"Greenwich\",0],UNIT[\"Radian\",1.0]]",
       PrjVerdict::kAngles, "", "in \"Radian\" (1.0 radians)"},
      {"degrees from Ferro",
       "GEOGCS(\"x\",PRIMEM(\"Ferro\",-17.66666666666667),UNIT(\"deg\",0.01745329251994328))",
       PrjVerdict::kAngles, "", "from the prime meridian \"Ferro\" (-17.6666667 degrees)"},
      {"a unit and a meridian named without their numbers",
       "GEOGCS[\"x\",PRIMEM[\"Paris\"],UNIT[\"Grad\"]]", PrjVerdict::kAngles, "",
       "in \"Grad\" from the prime meridian \"Paris\""},
      {"a compound system's geographic part from Paris",
       "COMPD_CS[\"x\",GEOGCS[\"y\",PRIMEM[\"Paris\",2.33722917],UNIT[\"degree\",0.01745329251"
       "99433]],VERT_CS[\"h\",UNIT[\"metre\",1]]]",
       PrjVerdict::kAngles, "", "from the prime meridian \"Paris\" (2.33722917 degrees)"},
      {"WKT 1 geocentric, GEOCCS", Fixture("geocentric_wkt1.prj"), PrjVerdict::kOtherSystem,
       "geocentric", "WGS 84"},
      {"WKT 2 geocentric, GEODCRS on Cartesian axes", Fixture("geocentric_wkt2.prj"),
       PrjVerdict::kOtherSystem, "geocentric", "WGS 84"},
      {"WKT 2 vertical alone", Fixture("navd88_wkt2.prj"), PrjVerdict::kOtherSystem, "vertical",
       "NAVD88 height"},
      {"WKT 1 vertical alone", "VERT_CS[\"h\",VERT_DATUM[\"Ordnance Datum\",2005]]",
       PrjVerdict::kOtherSystem, "vertical", "h"},
      {"WKT 1 local", Fixture("site_wkt1.prj"), PrjVerdict::kOtherSystem, "local", "Site"},
      {"WKT 2 engineering", "ENGCRS[\"Site\",EDATUM[\"P1\"],CS[Cartesian,2]]",
       PrjVerdict::kOtherSystem, "engineering", "Site"},
      {"a rotated pole", Fixture("rotated_wkt2.prj"), PrjVerdict::kOtherSystem,
       "derived geographic", "unnamed"},
      {"a spherical geodetic system", "GEODCRS[\"s\",DATUM[\"d\"],CS[spherical,2]]",
       PrjVerdict::kOtherSystem, "spherical", "s"},
      {"ESRI NAD27, degrees", testsupport::ReadAll(testsupport::SharedDataPath("nc/nc.prj")),
       PrjVerdict::kDegrees, "", "D_North_American_1927"},
      {"WKT 2 WGS 84, indented, on an ensemble", Fixture("wgs84_wkt2.prj"), PrjVerdict::kDegrees,
       "", "World Geodetic System 1984 ensemble"},
      {"WKT 2 compound of NAD27 and a height", Fixture("nad27_navd88_wkt2.prj"),
       PrjVerdict::kDegrees, "", "North American Datum 1927"},
      {"bound, BOUNDCRS of degrees", Fixture("clarke_bound_wkt2.prj"), PrjVerdict::kDegrees, "",
       "Unknown based on Clarke 1866 ellipsoid using towgs84=-8,160,176"},
      {"a byte order mark, a line end and NUL padding",
       "\xEF\xBB\xBFGEOGCS[\"x\",DATUM[\"D_WGS_1984\"]]\r\n\0\0", PrjVerdict::kDegrees, "",
       "D_WGS_1984"},
      {"no unit and no meridian", "GEOGCS[\"x\",DATUM[\"D_WGS_1984\"]]", PrjVerdict::kDegrees, "",
       "D_WGS_1984"},
      {"a height axis in metres",
       "GEOGCRS[\"x\",DATUM[\"D_WGS_1984\"],CS[ellipsoidal,3],AXIS[\"lat\",north,UNIT[\"degree\","
       "0.0174532925199433]],AXIS[\"h\",up,UNIT[\"metre\",1]]]",
       PrjVerdict::kDegrees, "", "D_WGS_1984"},
      {"a text cut short", "GEOGCS[\"x\",PRIMEM[\"Paris\",2.33722917],UNIT[\"Grad\"",
       PrjVerdict::kNotWkt, "", "it ends before its WKT does"},
      {"a quote left open", "GEOGCS[\"x,PRIMEM[\"Paris\",2.3]]", PrjVerdict::kNotWkt, "",
       "it is no WKT from byte 19 on"},
      {"a PROJ string", "+proj=longlat +pm=paris", PrjVerdict::kNotWkt, "",
       "it is no WKT from byte 6 on"},
      {"more after the WKT", "GEOGCS[\"x\"] junk", PrjVerdict::kNotWkt, "",
       "it is no WKT from byte 13 on"},
      {"a keyword of no system", "SPHEROID[\"x\",1,2]", PrjVerdict::kNotWkt, "",
       "its SPHEROID[ names no coordinate system"},
      {"a bound system without its source", "BOUNDCRS[TARGETCRS[GEOGCRS[\"WGS 84\"]]]",
       PrjVerdict::kNotWkt, "", "its BOUNDCRS[ holds no coordinate system to judge"},
      {"blanks alone", " \r\n\t", PrjVerdict::kEmpty, "", ""},
  };
  // Compound, bound and vertical-after-horizontal wrappers are judged by their horizontal system,
  // so UTM under COMPD_CS still reads kProjected. A geographic system passes only in degrees from
  // Greenwich, and a missing UNIT or PRIMEM is taken as degrees from Greenwich.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ReadPrjText judges text already in memory, without the file checks that ReadPrj adds.
    const formats::PrjReading prj = formats::ReadPrjText(c.text);
    // kind is compared on every case, so an empty expectation checks that no kind was set.
    EXPECT_EQ(prj.verdict, c.verdict);
    EXPECT_EQ(prj.kind, c.kind);
    // Each verdict fills its own field; kNotWkt and kEmpty share fault, which is empty for blanks
    // alone.
    switch (c.verdict) {
      case PrjVerdict::kProjected:
      case PrjVerdict::kOtherSystem:
        EXPECT_EQ(prj.system, c.detail);
        break;
      case PrjVerdict::kAngles:
        EXPECT_EQ(prj.angles, c.detail);
        break;
      case PrjVerdict::kDegrees:
        EXPECT_EQ(prj.datum, c.detail);
        break;
      default:
        EXPECT_EQ(prj.fault, c.detail);
    }
    // Only kDegrees passes, whatever the text held.
    EXPECT_EQ(formats::PrjPasses(prj), c.verdict == PrjVerdict::kDegrees);
  }
  // Nesting deeper than a .prj goes is refused, not followed.
  std::string deep = "GEOGCS[\"x\",";
  // The brackets are never closed, yet the nesting fault is reported rather than the cut-short
  // one, so depth is judged while the text is read.
  for (int i = 0; i < 1000; ++i) deep += "A[";
  const formats::PrjReading prj = formats::ReadPrjText(deep);
  EXPECT_EQ(prj.verdict, PrjVerdict::kNotWkt);
  EXPECT_EQ(prj.fault, "it nests deeper than a coordinate system does");
}

// The datum a .prj names, in the forms of its writers, and whether it lies
// within a couple of metres of WGS 84.
TEST(PrjTest, DatumsAndWhetherTheyAreNearWgs84) {
  // near is asked of DatumNearWgs84 only when a datum was found. The datum is the name as written,
  // whatever keyword (DATUM, ENSEMBLE, TRF), letter case or spacing it comes in, and NAD83 counts
  // as near in each realization shown.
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
      {"WKT 2 with a frame of its day (TRF)", "GEOGCRS[\"x\",TRF[\"ITRF2014\"]]", "ITRF2014", true},
      {"no datum", "GEOGCS[\"x\",SPHEROID[\"WGS_1984\"]]", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const formats::PrjReading prj = formats::ReadPrjText(c.prj);
    // Every text here is geographic in degrees, so only the datum differs.
    EXPECT_EQ(prj.verdict, PrjVerdict::kDegrees);
    EXPECT_EQ(prj.datum, c.datum);
    // With no datum named there is nothing to judge, and the case's near is left unchecked.
    if (!prj.datum.empty()) {
      EXPECT_EQ(formats::DatumNearWgs84(prj.datum), c.near);
    }
  }
}

// The .prj beside a shapefile, found in any letter case, and what is said
// of each kind of refusal: the words each program prints, which end with
// the way out, and the engine's, which end with their first sentence.
TEST(PrjTest, WhatIsSaidOfEachPrj) {
  // Fragments of the expected words; every '@' in them is replaced with the temporary folder's
  // path by in() before comparing.
  const std::string wayOut =
      ", so what the coordinates of @/in.shp are is not known. Write their coordinate system into "
      "it, or remove it if they are degrees of longitude and latitude on WGS 84";
  const std::string degrees = "The input must be in degrees of longitude and latitude";
  const std::string reproject =
      "; reproject it first: ogr2ogr -s_srs @/in.prj -t_srs EPSG:4326 in_4326.shp @/in.shp";
  // Exactly kPrjReadLimit bytes of WKT and blanks pass, and one byte more is refused. The expected
  // words put that limit at 65536.
  std::string padded = "GEOGCS[\"x\"]";
  padded.resize(formats::kPrjReadLimit, ' ');
  // file is the name the .prj is written under, so other.prj is not found beside in.shp but IN.PRJ
  // is. text "/" creates a folder of that name instead of a file. engine, where given, is
  // PrjRefusalText with false, which stops after the first sentence. The command drops -s_srs for
  // WKT 1 (PROJCS), keeps it for WKT 2 and geocentric systems, and has EPSG:<code> for heights
  // alone. Control bytes in a name are written as \x1B-style escapes.
  const struct {
    const char* name;
    const char* file;  // the .prj's name in the folder
    std::string text;  // "/" makes a folder
    std::string said;
    std::string engine;  // the engine's words, where checked
  } cases[] = {
      {"none", "other.prj", "PROJCS[\"x\"]", "", ""},
      {"degrees, in capitals", "IN.PRJ", "GEOGCS[\"x\"]", "", ""},
      {"as many bytes as are read", "in.prj", padded, "", ""},
      {"projected", "in.prj", Fixture("utm17n_wkt2.prj"),
       "@/in.prj names the projected coordinate system \"WGS 84 / UTM zone 17N\". " + degrees +
           reproject,
       "@/in.prj names the projected coordinate system \"WGS 84 / UTM zone 17N\". " + degrees +
           "."},
      {"geocentric, which PROJ converts", "in.prj", Fixture("geocentric_wkt1.prj"),
       "@/in.prj names the geocentric coordinate system \"WGS 84\". " + degrees + reproject, ""},
      {"heights alone, which it does not", "in.prj", Fixture("navd88_wkt2.prj"),
       "@/in.prj names the vertical coordinate system \"NAVD88 height\". " + degrees +
           "; if it is in a system of longitude and latitude or of a projection, reproject it "
           "first, naming that system: ogr2ogr -s_srs EPSG:<code> -t_srs EPSG:4326 "
           "in_4326.shp @/in.shp",
       ""},
      {"grads from Paris", "in.prj", Fixture("ntf_paris_wkt2.prj"),
       "@/in.prj measures longitudes and latitudes in \"grad\" (0.0157079632679489 radians) from "
       "the prime meridian \"Paris\" (2.33722917 degrees). " +
           degrees + " from Greenwich" + reproject,
       "@/in.prj measures longitudes and latitudes in \"grad\" (0.0157079632679489 radians) from "
       "the prime meridian \"Paris\" (2.33722917 degrees). " +
           degrees + " from Greenwich."},
      {"a name that holds an escape sequence", "in.prj", "PROJCS[\"\x1B]0;x\x07\xFF\"]",
       "@/in.prj names the projected coordinate system \"\\x1B]0;x\\x07\\xFF\". " + degrees +
           "; reproject it first: ogr2ogr -t_srs EPSG:4326 in_4326.shp @/in.shp",
       ""},
      {"empty", "in.prj", "", "@/in.prj is empty" + wayOut,
       "@/in.prj is empty, so what the coordinates of @/in.shp are is not known."},
      {"a folder", "in.prj", "/", "@/in.prj cannot be read (Is a directory)" + wayOut, ""},
      {"larger than is read", "in.prj", padded + " ",
       "@/in.prj is larger than the 65536 bytes a .prj is read to" + wayOut, ""},
      {"cut short where a .prj was once cut", "in.prj",
       Fixture("colorado_bound_wkt2.prj").substr(0, 4096),
       "@/in.prj is no coordinate system in WKT (it ends before its WKT does)" + wayOut, ""},
  };
  // Replaces every '@' with the folder's path, searching on after each replacement.
  const auto in = [](const TempDir& dir, std::string text) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
      text.replace(at, 1, dir.path());
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A folder named in.prj cannot be read as a file, which gives the cannot-be-read words.
    if (c.text == "/")
      std::filesystem::create_directory(dir.File(c.file));
    else
      dir.Write(c.file, c.text);
    // ReadPrj is given the shapefile's path and looks for the .prj beside it in any letter case.
    const formats::PrjReading prj = formats::ReadPrj(dir.File("in.shp"));
    // A reading passes exactly when nothing is said of it.
    EXPECT_EQ(formats::PrjPasses(prj), c.said.empty());
    EXPECT_EQ(formats::PrjRefusalText(prj, dir.File("in.shp")), in(dir, c.said));
    // The engine's shorter words are checked only where a case gives them.
    if (!c.engine.empty()) {
      EXPECT_EQ(formats::PrjRefusalText(prj, dir.File("in.shp"), false), in(dir, c.engine));
    }
  }
}

// One verdict and one set of words for points on a datum, whether a .prj
// names it or a map table is on it: moved onto WGS 84 where the library's
// shift for it brings them nearer (a .prj's datum by its name), kept as
// they are where it does not (WGS 72) or where the library does not know
// the datum, nothing where it is WGS 84 or near it, a refusal for a prime
// meridian the library would drop.
TEST(PrjTest, OneVerdictAndOneSetOfWordsForADatum) {
  using formats::DatumVerdict;
  // Builds a DatumSource from a .prj text; path gives the name said in the words, and ../in.shp
  // gives the input named in the command.
  const auto prj = [](const char* text) {
    formats::PrjReading reading = formats::ReadPrjText(text);
    reading.path = "in.prj";
    return formats::DatumSourceOfPrj(reading, "../in.shp");
  };
  // Builds a map table's DatumSource directly from the library's datum number (0 for none),
  // ellipsoid, shift in metres and prime meridian in degrees.
  const auto table = [](int number, int ellipsoid, double dx, double dy, double dz,
                        double meridian = 0) {
    formats::DatumSource source;
    source.file = "t.TAB";
    source.table = true;
    source.datum.number = number;
    source.datum.ellipsoid = ellipsoid;
    source.datum.dx = dx, source.datum.dy = dy, source.datum.dz = dz;
    source.datum.primeMeridian = meridian;
    return source;
  };
  // Shared endings of the expected texts. moved is for datums the library's shift brings nearer,
  // and it is followed by a known distance for the datums named or by unnamed for the rest. wgs72
  // and kept are for points left where they are, and command is added only for a .prj source.
  const std::string moved =
      ", not WGS 84: its points are moved onto WGS 84 by the map-table library's formula shift "
      "for that datum";
  // NAD27's ending adds the size of its shift and how near to PROJ's result the library's shift
  // lands, by region.
  const std::string nad27 = moved +
                            " (NAD27: about 45 m in Boston), to within 19 m of where PROJ "
                            "moves them in the conterminous United States, 26 m in Canada and "
                            "60 m in Alaska";
  const std::string unnamed = moved +
                              ", which can leave them metres, for some datums tens of metres, "
                              "from where a point on WGS 84 (as GPS gives them) puts the same "
                              "place";
  // WGS 72 is kept because its formula shift would not bring points nearer.
  const std::string wgs72 =
      ", not WGS 84: its points are kept as they are (WGS 72: 6 to 18 m from WGS 84), as the "
      "map-table library's formula shift for that datum would not bring them nearer";
  // For a datum the library does not know, points are kept with no shift at all.
  const std::string kept =
      ", not WGS 84: its points are kept as they are, metres to hundreds of metres from where a "
      "point on WGS 84 (as GPS gives them) puts the same place";
  const std::string command =
      "; to convert it first: ogr2ogr -s_srs in.prj -t_srs EPSG:4326 in_4326.shp ../in.shp";
  // number is the datum number the source holds after DatumSourceOfPrj maps a .prj's name. Names
  // it does not map, and the WGS 84 and refused readings, leave 0.
  const struct {
    const char* name;
    formats::DatumSource source;
    DatumVerdict verdict;
    int number;  // the library's datum a .prj's is read as
    std::string text;
  } cases[] = {
      {".prj NAD27, ESRI", prj("GEOGCS[\"x\",DATUM[\"D_North_American_1927\"]]"),
       DatumVerdict::kMoved, 62,
       "in.prj names the datum \"D_North_American_1927\", NAD27 (datum 62 of the map-table "
       "library)" +
           nad27},
      {".prj ED50, OGC", prj("GEOGCRS[\"x\",DATUM[\"European Datum 1950\"]]"), DatumVerdict::kMoved,
       28,
       "in.prj names the datum \"European Datum 1950\", ED50 (datum 28 of the map-table library)" +
           moved +
           " (ED50: about 140 m in Paris), to within 17 m of where PROJ moves them in Europe and "
           "the Middle East, 29 m in North Africa"},
      {".prj OSGB36", prj("GEOGCS[\"x\",DATUM[\"OSGB_1936\"]]"), DatumVerdict::kMoved, 79,
       "in.prj names the datum \"OSGB_1936\", OSGB36 (datum 79 of the map-table library)" + moved +
           " (OSGB36: about 125 m in London), to within 17 m of where PROJ moves them in Great "
           "Britain"},
      {".prj Tokyo", prj("GEOGCS[\"x\",DATUM[\"D_Tokyo\"]]"), DatumVerdict::kMoved, 97,
       "in.prj names the datum \"D_Tokyo\", Tokyo (datum 97 of the map-table library)" + moved +
           " (Tokyo: about 460 m in Tokyo), to within 16 m of where PROJ moves them in Japan, "
           "Korea "
           "and Taiwan"},
      {".prj WGS 72, WKT 2", prj("GEOGCRS[\"x\",DATUM[\"WGS_1972\"]]"), DatumVerdict::kKept, 103,
       "in.prj names the datum \"WGS_1972\", WGS 72 (datum 103 of the map-table library)" + wgs72 +
           command},
      {".prj NAD27 of Ontario, which the library does not know",
       prj("GEOGCS[\"x\",DATUM[\"NAD27(76)\"]]"), DatumVerdict::kKept, 0,
       "in.prj names the datum \"NAD27(76)\"" + kept +
           "; to convert it first: ogr2ogr -t_srs EPSG:4326 in_4326.shp ../in.shp"},
      {".prj WGS 84", prj("GEOGCS[\"x\",DATUM[\"D_WGS_1984\"]]"), DatumVerdict::kNothing, 0, ""},
      {".prj refused", prj("PROJCS[\"x\",GEOGCS[\"x\",DATUM[\"D_Tokyo\"]]]"),
       DatumVerdict::kNothing, 0, ""},
      {"table NAD27 (62)", table(62, 7, -8, 160, 176), DatumVerdict::kMoved, 62,
       "t.TAB is on NAD27 (datum 62 of the map-table library)" + nad27},
      {"table WGS 72 (103)", table(103, 1, 0, 8, 10), DatumVerdict::kKept, 103,
       "t.TAB is on WGS 72 (datum 103 of the map-table library)" + wgs72},
      {"table datum 12", table(12, 2, -133, -48, 148), DatumVerdict::kMoved, 12,
       "t.TAB is on datum 12 of the map-table library" + unnamed},
      {"table, a datum of its own", table(0, 28, 1.5, -2, 0.25), DatumVerdict::kMoved, 0,
       "t.TAB is on a datum of its own (ellipsoid 28, shifted 1.5, -2, 0.25 m)" + unnamed},
      {"table NTF (Paris), a meridian the library applies",
       table(1002, 30, -168, -60, 320, 2.337229167), DatumVerdict::kMoved, 1002,
       "t.TAB is on datum 1002 of the map-table library" + unnamed},
      {"table, no datum (0)", table(0, 29, 0, 0, 0), DatumVerdict::kNothing, 0, ""},
      {"table WGS 84 (104)", table(104, 28, 0, 0, 0), DatumVerdict::kNothing, 104, ""},
      {"table NAD83 (74), GRS 80 unshifted", table(74, 0, 0, 0, 0), DatumVerdict::kNothing, 74, ""},
      {"table, a meridian without a datum", table(0, 29, 0, 0, 0, 2.337229167),
       DatumVerdict::kRefused, 0,
       "t.TAB gives a prime meridian 2.33723 degrees east of Greenwich without a datum, so its "
       "longitudes would be taken from Greenwich. The input must be in degrees of longitude and "
       "latitude from Greenwich, or name its datum"},
  };
  // The meridian 2.337229167 is printed as 2.33723. A meridian with a datum (1002) is moved, a
  // meridian without one (0) is refused, and datum 0 with no meridian says nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const formats::DatumWords words = formats::DatumWordsOf(c.source);
    EXPECT_EQ(words.verdict, c.verdict);
    EXPECT_EQ(words.text, c.text);
    // The source itself is checked too, so a .prj's datum name must map to the library number
    // given.
    EXPECT_EQ(c.source.datum.number, c.number);
  }
}

// A table's datum from its coordinate system's bytes as the library hands
// them over; nothing to say of a non-earth system, which the engine refuses
// in its own words.
TEST(PrjTest, ATablesDatumFromItsCoordinateSystem) {
  // Writes into a zeroed PXCoordSys only the fields the reader needs, at the offsets layerio.h
  // names. The projection and datum number go in as little-endian 16-bit values, the ellipsoid as
  // one byte, and dx as a double at the start of the shift.
  const auto system = [](uint16_t projection, uint16_t number, uint8_t ellipsoid, double dx) {
    PXCoordSys s{};
    s.u.bytes[PX_COORDSYS_PROJECTION] = uint8_t(projection);
    s.u.bytes[PX_COORDSYS_PROJECTION + 1] = uint8_t(projection >> 8);
    uint8_t* datum = s.u.bytes + PX_COORDSYS_DATUM;
    datum[PX_DATUM_ELLIPSOID] = ellipsoid;
    std::memcpy(datum + PX_DATUM_SHIFT, &dx, sizeof dx);
    datum[PX_DATUM_NUMBER] = uint8_t(number);
    datum[PX_DATUM_NUMBER + 1] = uint8_t(number >> 8);
    return s;
  };
  using formats::DatumVerdict;
  // Runs a PXCoordSys through DatumSourceOfTable and then DatumWordsOf, keeping only the verdict.
  const auto verdict = [](const PXCoordSys& s) {
    return formats::DatumWordsOf(formats::DatumSourceOfTable("t.TAB", s)).verdict;
  };
  // Projection 0 says nothing even on NAD27. Projection 1 gives the same verdicts as the table
  // cases above for datums 104, 62 and 103.
  EXPECT_EQ(verdict(system(0, 62, 7, -8)), DatumVerdict::kNothing);
  EXPECT_EQ(verdict(system(1, 104, 28, 0)), DatumVerdict::kNothing);
  EXPECT_EQ(verdict(system(1, 62, 7, -8)), DatumVerdict::kMoved);
  EXPECT_EQ(verdict(system(1, 103, 1, 0)), DatumVerdict::kKept);
  // TableDatumOf reads back the number, ellipsoid and dx that system wrote.
  const formats::TableDatum datum = formats::TableDatumOf(system(1, 62, 7, -8));
  EXPECT_EQ(datum.number, 62);
  EXPECT_EQ(datum.ellipsoid, 7);
  EXPECT_EQ(datum.dx, -8);
}

// The command said with a refusal or a warning runs as it reads: a path the
// shell would split or expand is quoted.
TEST(PrjTest, ReprojectCommand) {
  // The reading's path is the .prj named in the command, and input is the file converted.
  const auto command = [](const char* text, const char* prj, const char* input) {
    formats::PrjReading reading = formats::ReadPrjText(text);
    reading.path = prj;
    return formats::ReprojectCommand(reading, input);
  };
  const char* wkt2 = "PROJCRS[\"x\"]";
  // The output is the input's stem with _4326.shp, placed in the current folder whatever folder
  // the input is in.
  EXPECT_EQ(command(wkt2, "in.prj", "in.shp"),
            "ogr2ogr -s_srs in.prj -t_srs EPSG:4326 in_4326.shp in.shp");
  // Dots and slashes need no quotes, and the output's extension is lower case even for a .SHP
  // input.
  EXPECT_EQ(command(wkt2, "../a.b/c.PRJ", "../a.b/c.SHP"),
            "ogr2ogr -s_srs ../a.b/c.PRJ -t_srs EPSG:4326 c_4326.shp ../a.b/c.SHP");
  // A path with a space or a quote is single-quoted, with each ' inside written as '\'' so the
  // shell joins the pieces back together.
  EXPECT_EQ(command(wkt2, "my maps/it's.prj", "my maps/it's.shp"),
            "ogr2ogr -s_srs 'my maps/it'\\''s.prj' -t_srs EPSG:4326 'it'\\''s_4326.shp' "
            "'my maps/it'\\''s.shp'");
  // WKT 1, which GDAL reads beside the shapefile; a geocentric one it does not.
  for (const char* wkt1 : {"PROJCS[\"x\"]", "GEOGCS[\"x\"]", "COMPD_CS[\"x\",GEOGCS[\"y\"]]"})
    EXPECT_EQ(command(wkt1, "../in.prj", "../in.shp"),
              "ogr2ogr -t_srs EPSG:4326 in_4326.shp ../in.shp")
        << wkt1;
  // Geocentric WKT 1 keeps -s_srs, unlike the WKT 1 systems above.
  EXPECT_EQ(command("GEOCCS[\"x\"]", "in.prj", "in.shp"),
            "ogr2ogr -s_srs in.prj -t_srs EPSG:4326 in_4326.shp in.shp");
}

}  // namespace

}  // namespace GSB_UNITY_ID
