// What a shapefile's .prj, .cpg and header box declare, read alike by the
// three programs that take shapefiles: gsbtool import, gsbbuild and lio
// load give one verdict over the same files and say it in the same words
// (after each program's own "gsbtool: ", "Error: ", "lio: " or their
// warning's). The .prj files are those PROJ writes (tests/data/prj).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/raw_dbf.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::Outcome;
using testsupport::ReadAll;
using testsupport::TempDir;

// Three points in North Carolina as GDAL wrote them (in.shp, .shx, .dbf,
// and its .cpg "UTF-8"), in a folder of their own.
void WritePoints(const TempDir& dir) {
  for (const char* extension : {".shp", ".shx", ".dbf", ".cpg"})
    dir.Write(std::string("in") + extension,
              ReadAll(testsupport::FixturePath(std::string("gdal/real") + extension)));
}

std::string PrjFixture(const char* name) {
  return ReadAll(testsupport::FixturePath(std::string("prj/") + name));
}

// The box of the main file's header (and its index's) made no number.
void BreakTheBox(const TempDir& dir) {
  const double nan = std::nan("");
  for (const char* name : {"in.shp", "in.shx"}) {
    std::string bytes = ReadAll(dir.File(name));
    for (size_t at = 36; at < 68; at += 8) std::memcpy(bytes.data() + at, &nan, sizeof nan);
    dir.Write(name, bytes);
  }
}

// program run in dir with words.
Outcome RunIn(const TempDir& dir, const std::string& program,
              const std::vector<std::string>& words) {
  std::vector<std::string> all = {"-c", "cd \"$0\" && exec \"$@\"", dir.path(), program};
  all.insert(all.end(), words.begin(), words.end());
  return testsupport::RunProgram(dir, "/bin/sh", all);
}

TEST(ShapefileDeclarationsTest, OneVerdictAndTheSameWordsFromEveryProgram) {
  const std::string degrees = "The input must be in degrees of longitude and latitude";
  // GDAL reads a WKT 1 .prj beside the shapefile; a WKT 2 one it must be
  // given.
  const std::string reproject = "; reproject it first: ogr2ogr -t_srs EPSG:4326 in_4326.shp in.shp";
  const std::string reprojectNamed =
      "; reproject it first: ogr2ogr -s_srs in.prj -t_srs EPSG:4326 in_4326.shp in.shp";
  const std::string noSystem =
      ", so what the coordinates of in.shp are is not known. Write their coordinate system into "
      "it, or remove it if they are degrees of longitude and latitude on WGS 84";
  const std::string noCodePage =
      ", so what code page the shapefile's texts are in is not known. Write their code page's "
      "name into in.cpg (such as UTF-8 or 1252)";
  const std::string utm17n =
      "in.prj names the projected coordinate system \"WGS 84 / UTM zone 17N\". " + degrees;
  const auto prj = [](std::string text) {
    return [text](const TempDir& dir) { dir.Write("in.prj", text); };
  };
  const auto cpg = [](std::string text) {
    return [text](const TempDir& dir) { dir.Write("in.cpg", text); };
  };
  // A code page whose texts are not kept as bytes: UTF-16 and every other
  // such, in its words.
  const auto notAsBytes = [&](const char* name) {
    return "in.cpg names the code page \"" + std::string(name) +
           "\", which a dBASE file's texts cannot be in (it does not write ASCII as one byte a "
           "character)" +
           noCodePage + ", or remove it";
  };
  const std::string otherCodePage =
      ", so the shapefile's texts are in another code page or damaged. Write the code page they "
      "are in into in.cpg (such as UTF-8 or 1252)";
  // The first record's NAME, the table's first field, made name and its
  // .cpg cpgText.
  const auto firstName = [](std::string name, std::string cpgText) {
    return [name, cpgText](const TempDir& dir) {
      std::string dbf = ReadAll(dir.File("in.dbf"));
      const size_t first = uint8_t(dbf[8]) | size_t(uint8_t(dbf[9])) << 8;
      dbf.replace(first + 1, name.size(), name);
      dir.Write("in.dbf", dbf);
      dir.Write("in.cpg", cpgText);
    };
  };
  const struct {
    const char* name;
    std::function<void(const TempDir&)> change;
    bool refused;
    std::string words;  // the refusal, or the warning of a load that goes on
    bool lioReadsIt;    // lio takes every shapefile in degrees, whatever its box
    // The change made to a dBASE table of points, in.dbf alone, refuses it
    // to gsbbuild in the same words, of the table's texts.
    bool dbaseTable = false;
    // A code page of the .cpg that a boundary file's record of it (as an
    // earlier import wrote it) refuses to gsbtool export tab, in the same
    // words, of the file's names; null where that does not apply.
    const char* record = nullptr;
  } cases[] = {
      {"WKT 2 with its long keyword", prj(PrjFixture("utm17n_long.prj")), true,
       utm17n + reprojectNamed, false},
      {"WKT 1 compound", prj(PrjFixture("utm17n_navd88_wkt1.prj")), true, utm17n + reproject,
       false},
      {"WKT 2 compound of a bound system, 5.6 KB", prj(PrjFixture("colorado_bound_wkt2.prj")), true,
       "in.prj names the projected coordinate system \"NAD83 / Colorado Central (ftUS)\". " +
           degrees + reprojectNamed,
       false},
      {"grads from the Paris meridian", prj(PrjFixture("ntf_paris_wkt2.prj")), true,
       "in.prj measures longitudes and latitudes in \"grad\" (0.0157079632679489 radians) from "
       "the prime meridian \"Paris\" (2.33722917 degrees). " +
           degrees + " from Greenwich" + reprojectNamed,
       false},
      {"geocentric", prj(PrjFixture("geocentric_wkt1.prj")), true,
       "in.prj names the geocentric coordinate system \"WGS 84\". " + degrees + reprojectNamed,
       false},
      {"an empty .prj", prj(""), true, "in.prj is empty" + noSystem, false},
      {"a .prj that cannot be read",
       [](const TempDir& dir) { std::filesystem::create_directory(dir.File("in.prj")); }, true,
       "in.prj cannot be read (Is a directory)" + noSystem, false},
      {"NAD27 with a height", prj(PrjFixture("nad27_navd88_wkt2.prj")), false,
       "in.prj names the datum \"North American Datum 1927\", NAD27 (datum 62 of the map-table "
       "library), not WGS 84: its points are moved onto WGS 84 by the map-table library's formula "
       "shift for that datum (NAD27: about 45 m in Boston), to within 19 m of where PROJ moves "
       "them in the conterminous United States, 26 m in Canada and 60 m in Alaska",
       false},
      {"a datum the library does not know", prj("GEOGCS[\"x\",DATUM[\"D_Pulkovo_1942\"]]"), false,
       "in.prj names the datum \"D_Pulkovo_1942\", not WGS 84: its points are kept as they are, "
       "metres to hundreds of metres from where a point on WGS 84 (as GPS gives them) puts the "
       "same place; to convert it first: ogr2ogr -t_srs EPSG:4326 in_4326.shp in.shp",
       false},
      {"a .cpg that holds escape sequences", cpg("\x1B[2J\x1B]0;x\x07"), true,
       "in.cpg holds no code page's name (\"\\x1B[2J\\x1B]0;x\\x07\")" + noCodePage +
           ", or remove it",
       false, true},
      {"an empty .cpg", cpg(""), true, "in.cpg is empty" + noCodePage + ", or remove it", false,
       true},
      {"a .cpg no converter knows", cpg("EBCDIC"), true,
       "in.cpg names the code page \"EBCDIC\", which no converter here knows" + noCodePage +
           ", or remove it",
       false, true},
      {"a .cpg of UTF-16", cpg("UTF-16"), true, notAsBytes("UTF-16"), false, true, "UTF-16"},
      {"a .cpg of UTF-32", cpg("UTF-32"), true, notAsBytes("UTF-32"), false, true},
      // The ISO 2022 family writes ASCII as itself, but its escape
      // sequences and shifts make the bytes after them halves of other
      // characters: a name cut at a byte, or taken byte by byte, is another.
      {"a .cpg of ISO-2022-JP", cpg("ISO-2022-JP"), true, notAsBytes("ISO-2022-JP"), false, true,
       "ISO-2022-JP"},
      {"a .cpg of ISO-2022-JP-2", cpg("ISO-2022-JP-2"), true, notAsBytes("ISO-2022-JP-2"), false,
       false, "ISO-2022-JP-2"},
      {"a .cpg of ISO-2022-KR", cpg("ISO-2022-KR"), true, notAsBytes("ISO-2022-KR"), false, true,
       "ISO-2022-KR"},
      {"a .cpg of ISO-2022-CN", cpg("ISO-2022-CN\r\n"), true, notAsBytes("ISO-2022-CN"), false,
       false, "ISO-2022-CN"},
      {"a .cpg of csISO2022JP", cpg("csISO2022JP"), true, notAsBytes("csISO2022JP"), false, false},
      {"a .cpg of the Windows number of ISO-2022-JP", cpg("CP50220"), true, notAsBytes("CP50220"),
       false, false},
      {"a .cpg of the Windows number of ISO-2022-KR", cpg("50225"), true, notAsBytes("50225"),
       false, false},
      {"a value that is not UTF-8",
       firstName("A\xC3"
                 "B",
                 "UTF-8"),
       true,
       "the value of field NAME of record 1 of in.dbf (\"A\\xC3B\") is not text of the code page "
       "UTF-8 that in.cpg (\"UTF-8\") names" +
           otherCodePage,
       false, true},
      {"a value that is not text of 1252",
       firstName("A\x81"
                 "B",
                 "1252"),
       true,
       "the value of field NAME of record 1 of in.dbf (\"A\\x81B\") is not text of the code page "
       "1252 that in.cpg (\"1252\") names" +
           otherCodePage,
       false, true},
      {"a code page mark that names none",
       [](const TempDir& dir) {
         std::filesystem::remove(dir.File("in.cpg"));
         std::string dbf = ReadAll(dir.File("in.dbf"));
         dbf[29] = char(0xFF);
         dir.Write("in.dbf", dbf);
       },
       true, "the code page mark 0xFF of in.dbf names no code page known here" + noCodePage, false,
       true},
      {"a header box of no number without a .prj", BreakTheBox, true,
       "in.shp has no .prj, and the box of its header is no box of coordinates (x nan to nan, y "
       "nan to nan): whether they are degrees of longitude and latitude or millionths of a degree "
       "cannot be told. Write it anew, which writes its box: ogr2ogr in_box.shp in.shp",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WritePoints(dir);
    c.change(dir);
    const Outcome tool = RunIn(dir, GSBTOOL_PATH, {"import", "in.shp", "out.gsb", "NAME"});
    const Outcome build = RunIn(dir, GSBBUILD_PATH, {"in.shp", "b.gsb", "NAME"});
    const Outcome lio = RunIn(dir, LIO_PATH, {"load", "in.shp", "t.TAB"});
    if (c.refused) {
      EXPECT_EQ(tool.status, 1);
      EXPECT_NE(tool.err.find("gsbtool: " + c.words + "\n"), std::string::npos) << tool.err;
      EXPECT_EQ(build.status, 0);  // a failed step
      EXPECT_NE(build.out.find("Error: " + c.words + "\n"), std::string::npos) << build.out;
      EXPECT_FALSE(std::filesystem::exists(dir.File("out.gsb")));
      EXPECT_FALSE(std::filesystem::exists(dir.File("b.gsb")));
    } else {
      EXPECT_EQ(tool.status, 0) << tool.err;
      EXPECT_NE(tool.err.find("gsbtool: warning: " + c.words + "\n"), std::string::npos)
          << tool.err;
      EXPECT_EQ(build.status, 1) << build.out;
      EXPECT_NE(build.out.find("Warning: " + c.words + "\n"), std::string::npos) << build.out;
    }
    if (c.dbaseTable) {
      TempDir tableDir;
      tableDir.Write("in.dbf", testsupport::RawDbf(
                                   {{"NAME", 'C', 10, 0}, {"LON", 'N', 12, 6}, {"LAT", 'N', 12, 6}},
                                   {{"A", "-80.5", "35.2"}}));
      c.change(tableDir);
      const Outcome table = RunIn(tableDir, GSBBUILD_PATH, {"in.dbf", "t.gsb", "NAME"});
      std::string words = c.words;
      words.replace(words.find("the shapefile's"), 15, "the dBASE table's");
      EXPECT_EQ(table.status, 0);
      EXPECT_NE(table.out.find("Error: " + words + "\n"), std::string::npos) << table.out;
      EXPECT_FALSE(std::filesystem::exists(tableDir.File("t.gsb")));
    }
    if (c.record) {
      // A boundary file made when its .cpg was taken: its names are not
      // exported into a map table.
      TempDir made;
      WritePoints(made);
      ASSERT_EQ(RunIn(made, GSBTOOL_PATH, {"import", "in.shp", "r.gsb", "NAME"}).status, 0);
      made.Write("r.gsb.cpg", c.record);
      const Outcome exported = RunIn(made, GSBTOOL_PATH, {"export", "tab", "r.gsb", "r.TAB"});
      EXPECT_EQ(exported.status, 1);
      EXPECT_EQ(exported.err, "gsbtool: r.gsb.cpg names the code page \"" + std::string(c.record) +
                                  "\", which a boundary file's names cannot be in (it does not "
                                  "write ASCII as one byte a character); make the boundary file "
                                  "again from its input, converted into UTF-8 first\n");
      EXPECT_FALSE(std::filesystem::exists(made.File("r.TAB")));
    }
    if (c.lioReadsIt) {
      EXPECT_EQ(lio.status, 0) << lio.err;
    } else if (c.refused) {
      EXPECT_EQ(lio.status, 1);
      EXPECT_EQ(lio.err, "lio: " + c.words + "\n");
      EXPECT_FALSE(std::filesystem::exists(dir.File("t.TAB")));
    } else {
      EXPECT_EQ(lio.status, 0) << lio.err;
      EXPECT_NE(lio.err.find("lio: warning: " + c.words + "\n"), std::string::npos) << lio.err;
    }
  }
}

// A name longer than the 127 bytes a boundary file keeps is cut after its
// last whole character, and gsbtool import and gsbbuild say how many were
// cut, in the same words (gsbbuild into its log too): a name of seventy
// three-byte characters keeps 42 of them, where a cut at 127 bytes once
// left a name that was no UTF-8, which a map table export then refused.
TEST(ShapefileDeclarationsTest, NamesLongerThanAFileKeepsAreCutWholeAndCounted) {
  std::string easts;
  for (int i = 0; i < 70; ++i) easts += "\xE6\x9D\xB1";
  const auto said = [](const char* count, const char* input) {
    return std::string(count) + " names of " + input +
           " were longer than the 127 bytes a boundary file keeps of a name and were cut after "
           "their last whole character";
  };
  TempDir dir;
  WritePoints(dir);
  const std::vector<std::vector<std::string>> names = {
      {easts}, {std::string(200, 'x') + " "}, {"short"}};
  dir.Write("in.dbf", testsupport::RawDbf({{"NAME", 'C', 254, 0}}, names));
  const Outcome tool = RunIn(dir, GSBTOOL_PATH, {"import", "in.shp", "out.gsb", "NAME"});
  EXPECT_EQ(tool.status, 0) << tool.err;
  EXPECT_EQ(tool.err, "gsbtool: warning: " + said("2", "in.shp") + "\n");
  const Outcome listed =
      RunIn(dir, "/usr/bin/env", {"LC_ALL=C.UTF-8", GSBTOOL_PATH, "names", "out.gsb"});
  EXPECT_EQ(listed.out, "short\n" + std::string(127, 'x') + "\n" + easts.substr(0, 126) + "\n");
  const Outcome exported = RunIn(dir, GSBTOOL_PATH, {"export", "tab", "out.gsb", "t.TAB"});
  EXPECT_EQ(exported.status, 0) << exported.err;

  // gsbbuild keeps no text beyond ASCII in its attribute file: its names
  // here are ASCII, of a shapefile and of a dBASE table of points.
  dir.Write("in.dbf",
            testsupport::RawDbf({{"NAME", 'C', 254, 0}},
                                {{std::string(200, 'x')}, {std::string(128, 'y')}, {"z"}}));
  std::filesystem::remove(dir.File("in.cpg"));
  const Outcome build = RunIn(dir, GSBBUILD_PATH, {"in.shp", "b.gsb", "NAME", "/Log"});
  EXPECT_EQ(build.status, 1) << build.out;
  EXPECT_NE(build.out.find("Warning: " + said("2", "in.shp") + ".\n"), std::string::npos)
      << build.out;
  EXPECT_NE(ReadAll(dir.File("b.gsb.log")).find(said("2", "in.shp")), std::string::npos);
  dir.Write("pts.dbf",
            testsupport::RawDbf(
                {{"NAME", 'C', 254, 0}, {"LON", 'N', 12, 6}, {"LAT", 'N', 12, 6}},
                {{std::string(130, 'p'), "-80.5", "35.2"}, {std::string(140, 'q'), "-80", "35"}}));
  const Outcome table = RunIn(dir, GSBBUILD_PATH, {"pts.dbf", "p.gsb", "NAME"});
  EXPECT_EQ(table.status, 1) << table.out;
  EXPECT_NE(table.out.find("Warning: " + said("2", "pts.dbf") + ".\n"), std::string::npos)
      << table.out;
}

// A .prj in degrees decides the unit over a header box that is no number:
// every program puts the points where they are.
TEST(ShapefileDeclarationsTest, APrjInDegreesDecidesOverTheHeaderBox) {
  TempDir dir;
  WritePoints(dir);
  BreakTheBox(dir);
  dir.Write("in.prj", PrjFixture("wgs84_wkt2.prj"));
  const std::string bounds = "in degrees   -80.500000 34.900000 -79.500000 35.200000";
  const Outcome tool = RunIn(dir, GSBTOOL_PATH, {"import", "in.shp", "out.gsb", "NAME"});
  EXPECT_EQ(tool.status, 0) << tool.err;
  EXPECT_NE(tool.out.find(bounds), std::string::npos) << tool.out;
  const Outcome build = RunIn(dir, GSBBUILD_PATH, {"in.shp", "b.gsb", "NAME"});
  EXPECT_EQ(build.status, 1) << build.out;
  const Outcome info = RunIn(dir, GSBTOOL_PATH, {"info", "b.gsb"});
  EXPECT_NE(info.out.find(bounds), std::string::npos) << info.out;
  const Outcome lio = RunIn(dir, LIO_PATH, {"load", "in.shp", "t.TAB"});
  EXPECT_EQ(lio.status, 0) << lio.err;
  const Outcome dump = RunIn(dir, LIO_PATH, {"dump", "t.TAB"});
  EXPECT_NE(dump.out.find("POINT (-80.5 35.2)"), std::string::npos) << dump.out;
}

// The line that converts a refused or warned-of shapefile runs as printed
// with GDAL's ogr2ogr, from a folder other than the input's (which may be
// one the user cannot write): the converted file is written where the user
// is, and is then taken. WKT 1 as GDAL writes it, grads from Paris
// included, and WKT 2, which GDAL 3.6 reads only when it is named.
TEST(ShapefileDeclarationsTest, TheConversionLineRunsWhereTheUserIs) {
  const struct {
    const char* name;
    std::string prj;
  } cases[] = {
      {"WKT 2, projected", PrjFixture("utm17n_wkt2.prj")},
      {"WKT 2, grads from Paris", PrjFixture("ntf_paris_wkt2.prj")},
      {"WKT 1, grads from Paris as GDAL writes it",
       "GEOGCS[\"GCS_NTF_Paris\",DATUM[\"D_NTF\",SPHEROID[\"Clarke_1880_IGN\",6378249.2,"
       "293.466021293627]],PRIMEM[\"Paris\",2.33722917],UNIT[\"Grad\",0.0157079632679489]]"},
      {"WKT 1, a datum the library does not know",
       "GEOGCS[\"GCS_Pulkovo_1942\",DATUM[\"D_Pulkovo_1942\",SPHEROID[\"Krasovsky_1940\","
       "6378245.0,298.3]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir top;
    std::filesystem::create_directory(top.File("in"));
    std::filesystem::create_directory(top.File("work"));
    for (const char* extension : {".shp", ".shx", ".dbf", ".cpg"})
      top.Write(std::string("in/in") + extension,
                ReadAll(testsupport::FixturePath(std::string("gdal/real") + extension)));
    top.Write("in/in.prj", c.prj);
    std::filesystem::permissions(top.File("in"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    const Outcome tool =
        testsupport::RunProgram(top, "/bin/sh",
                                {"-c", "cd \"$0\" && exec \"$@\"", top.File("work"), GSBTOOL_PATH,
                                 "import", "../in/in.shp", "out.gsb", "NAME"});
    const size_t first = tool.err.find("first: ogr2ogr ");
    ASSERT_NE(first, std::string::npos) << tool.err;
    const std::string line = tool.err.substr(first + 7, tool.err.find('\n', first) - first - 7);
    const Outcome converted = testsupport::RunProgram(
        top, "/bin/sh",
        {"-c", "command -v ogr2ogr > /dev/null || exit 77; cd \"$0\" && eval \"$1\"",
         top.File("work"), line});
    std::filesystem::permissions(top.File("in"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    if (converted.status == 77) GTEST_SKIP() << "no ogr2ogr";
    EXPECT_EQ(converted.status, 0) << line << "\n" << converted.err;
    EXPECT_FALSE(std::filesystem::exists(top.File("in/in_4326.shp")));
    const Outcome again =
        RunIn(top, GSBTOOL_PATH,
              {"import", top.File("work/in_4326.shp"), top.File("work/c.gsb"), "NAME"});
    EXPECT_EQ(again.status, 0) << line << "\n" << again.err;
    EXPECT_NE(again.out.find(": 3 objects stored"), std::string::npos) << line << "\n" << again.out;
  }
}

// An input without a record (as a conversion that failed leaves it) makes an
// empty boundary file or table: every program says so beside its success.
TEST(ShapefileDeclarationsTest, AnInputWithoutARecordIsSaidBesideTheSuccess) {
  TempDir dir;
  WritePoints(dir);
  // The main and index files cut to their headers, whose length says so; a
  // table without a record.
  for (const char* name : {"in.shp", "in.shx"}) {
    std::string bytes = ReadAll(dir.File(name)).substr(0, 100);
    bytes[24] = bytes[25] = bytes[26] = 0;
    bytes[27] = 50;  // in 16-bit words, big-endian
    dir.Write(name, bytes);
  }
  dir.Write("in.dbf", testsupport::RawDbf({{"NAME", 'C', 10, 0}}, {}));
  const Outcome tool = RunIn(dir, GSBTOOL_PATH, {"import", "in.shp", "out.gsb", "NAME"});
  EXPECT_EQ(tool.status, 0) << tool.err;
  EXPECT_NE(tool.out.find("in.shp: 0 objects stored, 0 records skipped\n"), std::string::npos)
      << tool.out;
  EXPECT_EQ(tool.err, "gsbtool: warning: in.shp holds no records, so out.gsb holds no objects\n");
  const Outcome build = RunIn(dir, GSBBUILD_PATH, {"in.shp", "b.gsb", "NAME"});
  EXPECT_EQ(build.status, 1) << build.out;
  EXPECT_NE(build.out.find("Created b.gsb successfully.\n"
                           "Warning: in.shp holds no records, so b.gsb holds no objects\n"),
            std::string::npos)
      << build.out;
  const Outcome lio = RunIn(dir, LIO_PATH, {"load", "in.shp", "t.TAB"});
  EXPECT_EQ(lio.status, 0) << lio.err;
  EXPECT_EQ(lio.out, "0 rows\n");
  EXPECT_EQ(lio.err, "lio: warning: in.shp holds no records, so t.TAB holds no rows\n");
}

}  // namespace

}  // namespace GSB_UNITY_ID
