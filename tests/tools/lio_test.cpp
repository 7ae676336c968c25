// lio load and lio dump as users run them, on small shapefiles written here
// through Zonelib's shapefile and dBASE writers: the row text of every
// column kind (quotes doubled), each shape
// kind as its WKT (a polygon with a hole, two polygons, one- and two-part
// lines, points), and the refusals (usage, a missing or projected source, a
// clause that does not parse, a number its column cannot hold, which leave
// no table behind), the reasons failures give, and the help. A load that
// fails or is refused (a damaged source, a full disk, vertices the table
// cannot hold, a table another process is reading) leaves what was at the
// destination byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/folder_files.h"
#include "tests/support/dbf_column.h"
#include "tests/support/raw_dbf.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "zonelib.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::FolderFiles;

using testsupport::Outcome;
using testsupport::RunProgram;
using testsupport::TempDir;

Outcome Lio(const TempDir& dir, const std::vector<std::string>& words) {
  return RunProgram(dir, LIO_PATH, words);
}

// lio run with the locale's variables set as given (LC_ALL first, so that
// the host's own do not count).
Outcome LioIn(const TempDir& dir, const std::string& locale,
              const std::vector<std::string>& words) {
  std::vector<std::string> all = {"-c", "exec env LC_ALL=\"$0\" \"${@:1}\"", locale, LIO_PATH};
  all.insert(all.end(), words.begin(), words.end());
  return RunProgram(dir, "/bin/bash", all);
}

using testsupport::DbfColumn;

struct Record {
  const char* text;
  double number;
  double count;
  char logical;
  std::vector<std::vector<double>> parts;  // x, y pairs; one point for points
};

// base.shp/.shx/.dbf with a C, an N with decimals, an N of whole numbers and
// an L column, and one shape of `type` per record.
void WriteShapefile(const std::string& base, int type, const std::vector<Record>& records) {
  std::vector<DbfField> fields = {
      DbfColumn("NAME", DBF_CHARACTER, 24), DbfColumn("VALUE", DBF_NUMERIC, 10, 2),
      DbfColumn("COUNT", DBF_NUMERIC, 6), DbfColumn("FLAG", DBF_LOGICAL, 1)};
  auto record = [&](size_t i, ShapeHandle* shape) {
    const Record& r = records[i];
    std::snprintf(fields[0].value.text, sizeof fields[0].value.text, "%s", r.text);
    fields[1].value.number = r.number;
    fields[2].value.number = r.count;
    fields[3].value.logical = r.logical;
    if (type == SHAPE_POINT) {
      ASSERT_EQ(ShapeWritePoint(shape, r.parts[0].data()), 0);
      return;
    }
    std::vector<std::vector<double>> copies = r.parts;
    std::vector<ShapePart> parts;
    for (auto& xy : copies) parts.push_back({uint32_t(xy.size() / 2), xy.data()});
    ShapePartList list{uint32_t(parts.size()), parts.data()};
    ASSERT_EQ(ShapeWritePoly(shape, &list, type), 0);
  };
  testsupport::WriteShapefileRecords(base, fields, records.size(), record);
}

// The lines of a dump after "rows N".
std::vector<std::string> RowLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = out.find("\nrows ");
  if (at == std::string::npos) return lines;
  at = out.find('\n', at + 1);
  while (at != std::string::npos && at + 1 < out.size()) {
    const size_t end = out.find('\n', at + 1);
    lines.push_back(out.substr(at + 1, end - at - 1));
    at = end;
  }
  return lines;
}

// Copies a shapefile set of the shared data into dir as name.shp, .shx,
// .dbf (without its .prj); the .shp cut to `size` bytes when given.
void CopyShapefile(const TempDir& dir, const char* stem, const std::string& name,
                   size_t size = std::string::npos) {
  const std::string from = testsupport::SharedDataPath(stem);
  dir.Write(name + ".shp", testsupport::ReadAll(from + ".shp").substr(0, size));
  dir.Write(name + ".shx", testsupport::ReadAll(from + ".shx"));
  dir.Write(name + ".dbf", testsupport::ReadAll(from + ".dbf"));
}

TEST(LioTest, RowTextAndObjectsOfEachShapeKind) {
  const std::vector<double> square = {0, 0, 0, 10, 10, 10, 10, 0, 0, 0};
  const std::vector<double> hole = {2, 2, 4, 2, 4, 4, 2, 4, 2, 2};
  const std::vector<double> far = {20, 20, 20, 21, 21, 21, 21, 20, 20, 20};
  struct Case {
    const char* name;
    int type;
    std::vector<Record> records;
    std::vector<std::string> rows;
  } cases[] = {
      {"polygons",
       SHAPE_POLYGON,
       {{"Main \"A\" St", 12.5, 42, 'T', {square, hole}},
        {"two parts", -0.25, 0, 'F', {square, far}}},
       {"\"Main \"\"A\"\" St\"\t12.50\t42\t\"T\"\tPOLYGON ((0 0, 0 10, 10 10, 10 0, 0 0), "
        "(2 2, 4 2, 4 4, 2 4, 2 2))",
        "\"two parts\"\t-0.25\t0\t\"F\"\tMULTIPOLYGON (((0 0, 0 10, 10 10, 10 0, 0 0)), "
        "((20 20, 20 21, 21 21, 21 20, 20 20)))"}},
      {"lines",
       SHAPE_POLYLINE,
       {{"one", 1, 1, 'T', {{1, 2, 3, 4, 5, 6}}}, {"two", 2, 2, 'F', {{1, 2, 3, 4}, {5, 6, 7, 8}}}},
       {"\"one\"\t1.00\t1\t\"T\"\tLINESTRING (1 2, 3 4, 5 6)",
        "\"two\"\t2.00\t2\t\"F\"\tMULTILINESTRING ((1 2, 3 4), (5 6, 7 8))"}},
      {"points",
       SHAPE_POINT,
       {{"", 0, 0, 'F', {{-78.5, 35.25}}}, {"Raleigh", 3, 7, 'T', {{-78.638, 35.7796}}}},
       {"\"\"\t0.00\t0\t\"F\"\tPOINT (-78.5 35.25)",
        "\"Raleigh\"\t3.00\t7\t\"T\"\tPOINT (-78.638 35.7796)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteShapefile(dir.File("in"), c.type, c.records);
    const Outcome load = Lio(dir, {"load", dir.File("in.shp"), dir.File("out.TAB")});
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out, std::to_string(c.records.size()) + " rows\n");
    const Outcome dump = Lio(dir, {"dump", dir.File("out.TAB")});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(
        dump.out.substr(0, dump.out.find("\nrows ")),
        "fields 4\nNAME Char (24)\nVALUE Decimal (10, 2)\nCOUNT Decimal (6, 0)\nFLAG Logical");
    EXPECT_EQ(RowLines(dump.out), c.rows);
    // A longitude/latitude table reads the same in degrees.
    const Outcome degrees = Lio(dir, {"dump", dir.File("out.TAB"), "--lonlat"});
    ASSERT_EQ(degrees.status, 0) << degrees.err;
    EXPECT_EQ(degrees.out, dump.out);
  }
}

TEST(LioTest, Refusals) {
  const std::string mercator = "CoordSys Earth Projection 10, 104, \"m\", 0";
  struct Case {
    const char* name;
    std::vector<std::string> words;  // "@" stands for the folder
    int status;
    const char* says;  // on standard error
  } cases[] = {
      {"load without a destination", {"load", "@/in.shp"}, 2, "usage: lio load"},
      {"dump with an unknown flag", {"dump", "@/t.TAB", "--degrees"}, 2, "usage: lio load"},
      {"source that is no shapefile", {"load", "@/in.dbf", "@/t.TAB"}, 1, "not a shapefile"},
      {"missing source", {"load", "@/none.shp", "@/t.TAB"}, 1, "lio: @/none.shp: no such file\n"},
      {"missing table of the source",
       {"load", "@/notable.shp", "@/t.TAB"},
       1,
       "lio: @/notable.dbf: no such file\n"},
      {"projected source", {"load", "@/proj.shp", "@/t.TAB"}, 1, "names the projected"},
      {"folder named as a shapefile",
       {"load", "@/dir.shp", "@/t.TAB"},
       1,
       "lio: @/dir.shp is a folder, not a shapefile\n"},
      {"table shorter than the shapes",
       {"load", "@/few.shp", "@/t.TAB"},
       1,
       "lio: @/few.dbf has 2 records and @/few.shp has 3 shapes: shape 3 has no record of its "
       "own\n"},
      {"clause that does not parse",
       {"load", "@/in.shp", "@/t.TAB", "CoordSys Earth Projection 99"},
       1,
       "the CoordSys clause cannot be read: a table handle or an argument that is not valid "
       "(error 644)"},
      {"missing table",
       {"dump", "@/none.TAB"},
       1,
       "none.TAB cannot be opened: no such file (error 370)\n"},
      {"missing table in degrees",
       {"dump", "@/none.TAB", "--lonlat"},
       1,
       "none.TAB cannot be opened: no such file (error 370)\n"},
      // The library would make t.TAB of it, a name the user never gave.
      {"destination that names no table's definition",
       {"load", "@/in.shp", "@/t.dbf"},
       2,
       "the destination '@/t.dbf' must name a table: a file name ending in .TAB"},
      {"empty destination", {"load", "@/in.shp", ""}, 2, "the destination '' must name a table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteShapefile(dir.File("in"), SHAPE_POINT, {{"a", 1, 1, 'T', {{1, 2}}}});
    WriteShapefile(dir.File("proj"), SHAPE_POINT, {{"a", 1, 1, 'T', {{1, 2}}}});
    dir.Write("proj.prj", "PROJCS[\"WGS 84 / Pseudo-Mercator\",GEOGCS[\"WGS 84\"]]");
    WriteShapefile(dir.File("notable"), SHAPE_POINT, {{"a", 1, 1, 'T', {{1, 2}}}});
    std::filesystem::remove(dir.File("notable.dbf"));
    std::filesystem::create_directory(dir.File("dir.shp"));
    const std::vector<Record> three = {
        {"a", 1, 1, 'T', {{1, 2}}}, {"b", 1, 1, 'T', {{3, 4}}}, {"c", 1, 1, 'T', {{5, 6}}}};
    WriteShapefile(dir.File("few"), SHAPE_POINT, three);
    WriteShapefile(dir.File("two"), SHAPE_POINT, {three[0], three[1]});
    dir.Write("few.dbf", testsupport::ReadAll(dir.File("two.dbf")));
    std::vector<std::string> words;
    for (std::string w : c.words)
      words.push_back(!w.empty() && w[0] == '@' ? dir.path() + w.substr(1) : w);
    std::string says = c.says;
    for (size_t at = says.find('@'); at != std::string::npos; at = says.find('@', at + 1))
      says.replace(at, 1, dir.path());
    const Outcome run = Lio(dir, words);
    EXPECT_EQ(run.status, c.status);
    // A whole line is the whole of standard error: one fault, one line.
    if (says.rfind("lio: ", 0) == 0 && says.back() == '\n')
      EXPECT_EQ(run.err, says);
    else
      EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.TAB")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.DAT")));
  }
  for (const char* count : {"  12.5", "  12ab"}) {
    // A number its column cannot hold (a fraction in COUNT, a Decimal
    // without decimals, or no number) fails the load, which leaves no
    // table and names the field and the value; it is never rounded or
    // zeroed.
    SCOPED_TRACE(count);
    TempDir dir;
    WriteShapefile(dir.File("in"), SHAPE_POINT, {{"a", 1, 123456, 'T', {{1, 2}}}});
    std::string dbf = testsupport::ReadAll(dir.File("in.dbf"));
    const size_t at = dbf.find("123456");
    ASSERT_NE(at, std::string::npos);
    dbf.replace(at, 6, count);
    dir.Write("in.dbf", dbf);
    const Outcome run = Lio(dir, {"load", dir.File("in.shp"), dir.File("t.TAB")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("record 1 cannot be inserted: Field COUNT cannot hold the value " +
                           std::string(count + 2) + ". (error 1960)\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.TAB")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.DAT")));
  }
  // The same clause with a projection that exists makes the table.
  TempDir dir;
  WriteShapefile(dir.File("in"), SHAPE_POINT, {{"a", 1, 1, 'T', {{10, 45}}}});
  const Outcome run = Lio(dir, {"load", dir.File("in.shp"), dir.File("t.TAB"), mercator});
  EXPECT_EQ(run.status, 0) << run.err;
  const Outcome dump = Lio(dir, {"dump", dir.File("t.TAB"), "--lonlat"});
  const std::vector<std::string> rows = RowLines(dump.out);
  ASSERT_EQ(rows.size(), 1u) << dump.out;
  double x = 0, y = 0;
  ASSERT_EQ(std::sscanf(rows[0].c_str(), "\"a\"\t1.00\t1\t\"T\"\tPOINT (%lf %lf)", &x, &y), 2)
      << rows[0];
  EXPECT_NEAR(x, 10, 1e-6);
  EXPECT_NEAR(y, 45, 1e-6);
}

// A non-earth table's coordinates are lengths on a plane: dump --lonlat
// says so and prints no row, rather than give metres as degrees.
TEST(LioTest, DumpInDegreesOfANonEarthTableIsRefused) {
  TempDir dir;
  WriteShapefile(dir.File("in"), SHAPE_POINT, {{"a", 1, 1, 'T', {{10, 20}}}});
  const std::string table = dir.File("t.TAB");
  const Outcome load = Lio(dir, {"load", dir.File("in.shp"), table,
                                 "CoordSys NonEarth Units \"m\" Bounds (0, 0) (1e7, 1e7)"});
  ASSERT_EQ(load.status, 0) << load.err;
  const Outcome dump = Lio(dir, {"dump", table, "--lonlat"});
  EXPECT_EQ(dump.status, 1);
  EXPECT_EQ(dump.out, "");
  EXPECT_EQ(dump.err,
            "lio: " + table +
                " is a non-earth table (CoordSys NonEarth Units \"m\" Bounds (0, 0) "
                "(10000000, 10000000)): its coordinates are lengths on a plane, not places on "
                "the earth, and have no longitude and latitude (without --lonlat lio "
                "dump prints them in the table's units)\n");
  const Outcome units = Lio(dir, {"dump", table});
  EXPECT_EQ(units.status, 0) << units.err;
  EXPECT_NE(units.out.find("\tPOINT ("), std::string::npos) << units.out;
}

// Files at a table's companion names with no definition that names them
// are some other program's (a linker map, a data file): the load refuses,
// naming the file it met, and leaves each as it was.
TEST(LioTest, LoadBesideALoneCompanionNamesItAndLeavesIt) {
  for (const char* companion : {"prog.MAP", "prog.DAT", "prog.ID", "prog.map", "prog.dat"}) {
    SCOPED_TRACE(companion);
    TempDir dir;
    WriteShapefile(dir.File("in"), SHAPE_POINT, {{"a", 1, 1, 'T', {{1, 2}}}});
    dir.Write(companion, "the user's own\n");
    const Outcome run = Lio(dir, {"load", dir.File("in.shp"), dir.File("prog.TAB")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("prog.TAB cannot be replaced: " + dir.File(companion) +
                           " is there already, or open: nothing was renamed (error 859)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(testsupport::ReadAll(dir.File(companion)), "the user's own\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("prog.TAB")));
  }
}

// A date column loads the days it holds; a date that names no day fails the
// load with 854 and leaves no table, where it would once have become no date.
TEST(LioTest, DatesLoadOrFailTheLoad) {
  struct Case {
    const char* day;  // the .dbf's D field, 8 bytes
    int status;
    const char* row;  // the dump's row, or what standard error says
  } cases[] = {
      {"20240229", 0, "\"a\"\t\"20240229\"\tPOINT (1 2)"},
      {"        ", 0, "\"a\"\t\"\"\tPOINT (1 2)"},
      {"00000000", 0, "\"a\"\t\"\"\tPOINT (1 2)"},
      {"20000230", 1, "Field DAY cannot hold the date 20000230: it names no day"},
      {"99999999", 1, "Field DAY cannot hold the date 99999999: it names no day"},
      {"2024-02-", 1, "Field DAY cannot hold the date 2024-02-: it names no day"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    TempDir dir;
    std::vector<DbfField> fields = {DbfColumn("NAME", DBF_CHARACTER, 4),
                                    DbfColumn("DAY", DBF_DATE, 8)};
    testsupport::WriteShapefileRecords(dir.File("in"), fields, 1, [&](size_t, ShapeHandle* shape) {
      std::snprintf(fields[0].value.text, sizeof fields[0].value.text, "a");
      std::snprintf(fields[1].value.text, sizeof fields[1].value.text, "%s", c.day);
      const double xy[2] = {1, 2};
      ASSERT_EQ(ShapeWritePoint(shape, xy), 0);
    });
    if (HasFatalFailure()) return;

    const Outcome load = Lio(dir, {"load", dir.File("in.shp"), dir.File("t.TAB")});
    EXPECT_EQ(load.status, c.status) << load.err;
    if (c.status != 0) {
      EXPECT_NE(load.err.find(c.row), std::string::npos) << load.err;
      EXPECT_FALSE(std::filesystem::exists(dir.File("t.TAB")));
      EXPECT_FALSE(std::filesystem::exists(dir.File("t.DAT")));
      continue;
    }
    const Outcome dump = Lio(dir, {"dump", dir.File("t.TAB")});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(RowLines(dump.out), std::vector<std::string>{c.row});
  }
}

// A Decimal column keeps the dBASE text digit for digit, where a double
// would round it (12345678901234567890 to ...168, 9999999999999999 in an
// N 16,0 beyond the field), and keeps it so in the data file; the fixture
// is written byte by byte, as writers that print a double cannot.
TEST(LioTest, DecimalsKeepTheDbaseTextDigitForDigit) {
  TempDir dir;
  WriteShapefile(dir.File("in"), SHAPE_POINT,
                 {{"a", 1, 1, 'T', {{1, 2}}}, {"b", 1, 1, 'T', {{3, 4}}}});
  dir.Write("in.dbf",
            testsupport::RawDbf(
                {{"A", 'N', 20, 0}, {"B", 'N', 20, 18}, {"C", 'N', 20, 2}, {"D", 'N', 16, 0}},
                {{"12345678901234567890", "0.123456789012345678", "12345678901234567.89",
                  "9999999999999999"},
                 {"9999999999999999999", "1", "-.5", "-0"}}));
  const Outcome load = Lio(dir, {"load", dir.File("in.shp"), dir.File("t.TAB")});
  ASSERT_EQ(load.status, 0) << load.err;
  const Outcome dump = Lio(dir, {"dump", dir.File("t.TAB")});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(RowLines(dump.out),
            (std::vector<std::string>{
                "12345678901234567890\t0.123456789012345678\t12345678901234567.89\t"
                "9999999999999999\tPOINT (1 2)",
                "9999999999999999999\t1.000000000000000000\t-0.50\t0\tPOINT (3 4)"}));
  const std::string data = testsupport::ReadAll(dir.File("t.DAT"));
  EXPECT_NE(data.find("12345678901234567890"), std::string::npos);
  EXPECT_NE(data.find(" 9999999999999999999"), std::string::npos);
}

// A table takes the charset of its shapefile's code page (its .cpg, else
// the code page mark of the .dbf) where the library has one, and its texts
// as they are; texts of no code page are taken as they are in
// WindowsLatin1; texts of any other code page are converted into the first
// Windows charset that holds them all. A value that is not text of its code
// page refuses the load in the words gsbtool and gsbbuild give. GDAL's
// UTF-8 sets come from tests/data/gdal.
TEST(LioTest, ATableTakesTheCharsetOfItsShapefilesCodePage) {
  const struct {
    const char* name;
    const char* gdalSet;  // or the .dbf below
    std::string text;
    uint8_t mark;
    const char* cpg;      // written when not null
    const char* charset;  // the table's; null: refused
    const char* result;   // the dump's first row, or what standard error says
  } cases[] = {
      {"GDAL, UTF-8", "latin", "", 0, nullptr, "WindowsLatin1",
       "\"Z\xC3\xBCrich\"\tPOINT (8.54 47.37)"},
      {"GDAL, beyond WindowsLatin1", "cjk", "", 0, nullptr, "WindowsSimpChinese",
       "\"Z\xC3\xBCrich\"\tPOINT (8.54 47.37)"},
      {"mark of code page 437", nullptr, "Z\x81rich", 0x01, nullptr, "CodePage437",
       "\"Z\xC3\xBCrich\"\tPOINT (1 2)"},
      {"mark of code page 1252", nullptr, "Z\xFCrich", 0x57, nullptr, "WindowsLatin1",
       "\"Z\xC3\xBCrich\"\tPOINT (1 2)"},
      {"a .cpg before the mark", nullptr, "Z\x81rich", 0x57, "OEM 437", "CodePage437",
       "\"Z\xC3\xBCrich\"\tPOINT (1 2)"},
      {"no mark: as it stands", nullptr, "Z\xFCrich", 0, nullptr, "WindowsLatin1",
       "\"Z\xC3\xBCrich\"\tPOINT (1 2)"},
      {"not UTF-8", nullptr, "Z\xFCrich", 0, "UTF-8", nullptr,
       "lio: the value of field NAME of record 1 of @/in.dbf (\"Z\\xFCrich\") is not text of the "
       "code page UTF-8 that @/in.cpg (\"UTF-8\") names, so the shapefile's texts are in another "
       "code page or damaged. Write the code page they are in into @/in.cpg (such as UTF-8 or "
       "1252)\n"},
      // Names that other readers of shapefiles take (as ogrinfo reads them).
      {"UTF-8's code page", nullptr, "Z\xC3\xBCrich", 0x57, "65001", "WindowsLatin1",
       "\"Z\xC3\xBCrich\"\tPOINT (1 2)"},
      {"LATIN1", nullptr, "Z\xFCrich", 0x01, "LATIN1\n", "ISO8859_1",
       "\"Z\xC3\xBCrich\"\tPOINT (1 2)"},
      {"LATIN5, ISO 8859-9", nullptr, "\xD0", 0, "latin5", "ISO8859_9",
       "\"\xC4\x9E\"\tPOINT (1 2)"},
      {"MS-ANSI", nullptr, "\x80", 0x01, "MS-ANSI", "WindowsLatin1",
       "\"\xE2\x82\xAC\"\tPOINT (1 2)"},
      {"MACINTOSH", nullptr, "Z\x9Frich", 0, "MACINTOSH", "MacRoman",
       "\"Z\xC3\xBCrich\"\tPOINT (1 2)"},
      // The euro sign of ISO 8859-15 is 0xA4; WindowsLatin1 holds it at 0x80.
      {"a code page the library has no charset for", nullptr, "\xA4", 0, "ISO-8859-15",
       "WindowsLatin1", "\"\xE2\x82\xAC\"\tPOINT (1 2)"},
      // U+6771 in Big5, which the first Windows charset of two bytes a
      // character holds.
      {"a double-byte code page", nullptr, "\xAA\x46", 0, "BIG5", "WindowsJapanese",
       "\"\xE6\x9D\xB1\"\tPOINT (1 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.gdalSet) {
      for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"})
        dir.Write(
            std::string("in") + ext,
            testsupport::ReadAll(testsupport::FixturePath(std::string("gdal/") + c.gdalSet + ext)));
    } else {
      WriteShapefile(dir.File("in"), SHAPE_POINT, {{"a", 1, 1, 'T', {{1, 2}}}});
      dir.Write("in.dbf", testsupport::RawDbf({{"NAME", 'C', 10, 0}}, {{c.text}}, c.mark));
      if (c.cpg) dir.Write("in.cpg", c.cpg);
    }
    const Outcome load = LioIn(dir, "C.UTF-8", {"load", dir.File("in.shp"), dir.File("t.TAB")});
    if (!c.charset) {
      std::string said = c.result;
      for (size_t at = said.find('@'); at != std::string::npos; at = said.find('@', at + 1))
        said.replace(at, 1, dir.path());
      EXPECT_EQ(load.status, 1);
      EXPECT_EQ(load.err, said);
      EXPECT_FALSE(std::filesystem::exists(dir.File("t.TAB")));
      continue;
    }
    ASSERT_EQ(load.status, 0) << load.err;
    const Outcome dump = LioIn(dir, "C.UTF-8", {"dump", dir.File("t.TAB")});
    const std::vector<std::string> rows = RowLines(dump.out);
    ASSERT_FALSE(rows.empty()) << dump.out;
    EXPECT_EQ(rows[0], c.result);
    EXPECT_NE(
        testsupport::ReadAll(dir.File("t.TAB")).find("Charset \"" + std::string(c.charset) + "\""),
        std::string::npos);
  }
  // A field of a type that holds no text is taken as its text, converted:
  // a character the table's charset cannot hold refuses the record, named
  // by its code alone in a locale without it.
  TempDir dir;
  WriteShapefile(dir.File("in"), SHAPE_POINT, {{"a", 1, 1, 'T', {{1, 2}}}});
  dir.Write("in.dbf", testsupport::RawDbf({{"NAME", 'C', 10, 0}, {"ODD", 'X', 4, 0}},
                                          {{"Zurich", "\xC4\x9E"}}));
  dir.Write("in.cpg", "UTF-8");
  const Outcome load = LioIn(dir, "C", {"load", dir.File("in.shp"), dir.File("t.TAB")});
  EXPECT_EQ(load.err,
            "lio: record 1 cannot be inserted: the value of field ODD has a character that the "
            "table's charset WindowsLatin1 cannot hold (U+011E)\n");
}

// Texts that no charset of the library holds together refuse the load,
// naming the file that holds them and the one that says their code page,
// their whole paths however long, and the charset nearest to holding them.
TEST(LioTest, TextsNoCharsetHoldsTogetherAreRefused) {
  TempDir dir;
  const std::string folder = std::string(60, 'f');
  std::filesystem::create_directory(dir.File(folder));
  const std::string base = dir.File(folder + "/in");
  WriteShapefile(base, SHAPE_POINT, {{"a", 1, 1, 'T', {{1, 2}}}, {"b", 1, 1, 'T', {{3, 4}}}});
  const std::string lodz =
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA";
  dir.Write(folder + "/in.dbf",
            testsupport::RawDbf({{"NAME", 'C', 12, 0}},
                                {{lodz}, {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"}}));
  dir.Write(folder + "/in.cpg", "UTF-8");
  const Outcome load = Lio(dir, {"load", base + ".shp", dir.File("t.TAB")});
  EXPECT_EQ(load.status, 1);
  EXPECT_EQ(load.err, "lio: the texts of " + base + ".dbf are in UTF-8 (" + base +
                          ".cpg (\"UTF-8\")), and no charset of the map-table library holds "
                          "them all: the nearest, WindowsSimpChinese, lacks U+0141 of \"" +
                          lodz + "\" (field NAME, record 1) and 1 other character\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.TAB")));
}

// A text value keeps its line ends (the dump writes them escaped); a TAB,
// which separates the values of a row text, refuses the record saying so,
// where it once became a blank.
TEST(LioTest, TextsKeepTheirLineEndsOrRefuseTheRecord) {
  const struct {
    std::string text;
    const char* result;  // the dump's row, or what standard error says
  } cases[] = {
      {"a\r\nb", "\"a\\r\\nb\"\tPOINT (1 2)"},
      {"a\tb",
       "record 1 cannot be inserted: the value of field NAME holds a TAB, which a row text "
       "cannot carry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    TempDir dir;
    WriteShapefile(dir.File("in"), SHAPE_POINT, {{"a", 1, 1, 'T', {{1, 2}}}});
    dir.Write("in.dbf", testsupport::RawDbf({{"NAME", 'C', 10, 0}}, {{c.text}}));
    const Outcome load = Lio(dir, {"load", dir.File("in.shp"), dir.File("t.TAB")});
    if (c.result[0] != '"') {
      EXPECT_EQ(load.status, 1);
      EXPECT_NE(load.err.find(c.result), std::string::npos) << load.err;
      EXPECT_FALSE(std::filesystem::exists(dir.File("t.TAB")));
      continue;
    }
    ASSERT_EQ(load.status, 0) << load.err;
    const Outcome dump = Lio(dir, {"dump", dir.File("t.TAB")});
    EXPECT_EQ(dump.out.substr(dump.out.find("rows 1\n") + 7), std::string(c.result) + "\n");
  }
}

// The dump writes the control characters of a value escaped, as gsbtool
// writes a name or value it answers with (\t, \n, \r, \\ and \xHH): no
// escape sequence reaches the terminal, and each row stays one line, its
// values parted by TABs, whatever the locale.
TEST(LioTest, DumpEscapesTheControlCharactersOfValues) {
  const struct {
    std::string text;
    const char* shown;
  } rows[] = {
      {"a\x1b[31mred\x7f!", "\"a\\x1B[31mred\\x7F!\""},
      {"two\r\nlines", "\"two\\r\\nlines\""},
      {"bell\x07 back\\slash \"q\"", "\"bell\\x07 back\\\\slash \"\"q\"\"\""},
  };
  TempDir dir;
  std::vector<Record> records;
  std::vector<std::vector<std::string>> values;
  for (const auto& row : rows) {
    records.push_back({"a", 1, 1, 'T', {{1, 2}}});
    values.push_back({row.text, "7"});
  }
  WriteShapefile(dir.File("in"), SHAPE_POINT, records);
  dir.Write("in.dbf", testsupport::RawDbf({{"NAME", 'C', 24, 0}, {"N", 'N', 3, 0}}, values));
  const Outcome load = Lio(dir, {"load", dir.File("in.shp"), dir.File("t.TAB")});
  ASSERT_EQ(load.status, 0) << load.err;
  std::vector<std::string> expected;
  for (const auto& row : rows) expected.push_back(std::string(row.shown) + "\t7\tPOINT (1 2)");
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    const Outcome dump = LioIn(dir, locale, {"dump", dir.File("t.TAB")});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(RowLines(dump.out), expected) << dump.out;
  }
}

// A table's grid spans its bounds in 2,000,000,000 steps: bounds too wide
// for the vertices to keep their millionths of a degree fail the load and
// name the bounds, where the table would move every vertex.
TEST(LioTest, BoundsTooWideForTheVerticesFailTheLoad) {
  const struct {
    const char* bounds;
    const char* says;  // on standard error; empty: the load is done
  } cases[] = {
      {"1000", ""},
      {"1e5", "2 of 8 vertices of"},
      {"1e9",
       "its bounds (-1e+09, -1e+09) (1e+09, 1e+09) are too wide for them (one step is 1 by 1)"},
      {"1e12", "(one step is 1000 by 1000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bounds);
    TempDir dir;
    WriteShapefile(dir.File("in"), SHAPE_POLYGON,
                   {{"a",
                     1,
                     1,
                     'T',
                     {{-75.712345, 36.123456, -75.7, 36.5, -75.3, 36.5, -75.712345, 36.123456}}},
                    {"b",
                     1,
                     1,
                     'T',
                     {{-80.000001, 35.000001, -79.9, 35.1, -79.8, 35, -80.000001, 35.000001}}}});
    const std::string b = c.bounds;
    const Outcome load = Lio(dir, {"load", dir.File("in.shp"), dir.File("t.TAB"),
                                   "CoordSys Earth Projection 1, 104 Bounds (-" + b + ", -" + b +
                                       ") (" + b + ", " + b + ")"});
    if (*c.says) {
      EXPECT_EQ(load.status, 1);
      EXPECT_NE(load.err.find(c.says), std::string::npos) << load.err;
      EXPECT_FALSE(std::filesystem::exists(dir.File("t.TAB")));
      continue;
    }
    ASSERT_EQ(load.status, 0) << load.err;
    const Outcome dump = Lio(dir, {"dump", dir.File("t.TAB")});
    EXPECT_NE(dump.out.find("POLYGON ((-75.712345 36.123456, "), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("POLYGON ((-80.000001 35.000001, "), std::string::npos) << dump.out;
  }
}

// Failures name the library's reason in words, with its code and the file or
// value the error names, whichever way lio reaches the library.
TEST(LioTest, ErrorsSayWhatTheirCodesMean) {
  struct Case {
    const char* name;
    std::vector<std::string> words;  // "@" stands for the folder
    const char* err;                 // a line of standard error, whole
    const char* out;                 // a line of standard output, whole
  } cases[] = {
      {"no table definition",
       {"dump", "@/junk.TAB"},
       "lio: @/junk.TAB cannot be opened: @/junk.TAB is not a table definition: its first lines "
       "are not \"!table\" and \"!version\" (error 329)",
       ""},
      {"data file missing",
       {"dump", "@/t.TAB"},
       "lio: @/t.TAB cannot be opened: its data file @/t.DAT is not there: put it back at that "
       "name (error 505)",
       ""},
      {"output folder missing",
       {"load", "@/in.shp", "@/none/t.TAB"},
       "lio: @/none/t.TAB: no temporary table can be made in its folder: No such file or "
       "directory",
       ""},
      {"a folder where the data file goes",
       {"load", "@/in.shp", "@/g.TAB"},
       "lio: @/g.TAB cannot be replaced: a folder stands at @/g.DAT, where the table's data "
       "file goes (error 825)",
       ""},
      {"a FIFO where the data file goes",
       {"dump", "@/f.TAB"},
       "lio: @/f.TAB cannot be opened: @/f.DAT cannot be opened: Invalid argument (error 371)",
       ""},
      {"map file missing",
       {"mapdump", "@/none.MAP"},
       "lio: @/none.MAP: no such file (error 370)",
       ""},
      {"no map file", {"mapdump", "@/junk.MAP"}, "lio: @/junk.MAP: not a map file", ""},
      {"map file cut short",
       {"mapdump", "@/short.MAP"},
       "lio: @/short.MAP: the map file is damaged: header (error 1340)",
       ""},
      {"unknown projection",
       {"clause", "CoordSys Earth Projection 99"},
       "lio: the CoordSys clause cannot be read: an unknown projection: 99 (error 888)",
       ""},
      {"expression of no value", {"expr", "-\"a\""}, "", "error 306: a value that is not a number"},
      {"no date", {"date", "99/99/99"}, "", "error 854: a value that cannot be converted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteShapefile(dir.File("in"), SHAPE_POINT, {{"a", 1, 1, 'T', {{1, 2}}}});
    ASSERT_EQ(Lio(dir, {"load", dir.File("in.shp"), dir.File("t.TAB")}).status, 0);
    for (const char* extension : {".TAB", ".MAP", ".ID"})
      std::filesystem::copy_file(dir.File(std::string("t") + extension),
                                 dir.File(std::string("f") + extension));
    ASSERT_EQ(RunProgram(dir, "/usr/bin/mkfifo", {dir.File("f.DAT")}).status, 0);
    std::filesystem::remove(dir.File("t.DAT"));
    std::filesystem::create_directory(dir.File("g.DAT"));
    dir.Write("junk.TAB", "not a table\n");
    dir.Write("junk.MAP", std::string(1024, 'x'));
    dir.Write("short.MAP", "junk\n");
    auto at = [&](std::string w) {
      for (size_t p = w.find('@'); p != std::string::npos; p = w.find('@', p + 1))
        w.replace(p, 1, dir.path());
      return w;
    };
    std::vector<std::string> words;
    for (const std::string& w : c.words) words.push_back(at(w));
    const Outcome run = Lio(dir, words);
    EXPECT_EQ(run.status, 1);
    if (*c.err) {
      EXPECT_NE(("\n" + run.err).find("\n" + at(c.err) + "\n"), std::string::npos) << run.err;
    }
    if (*c.out) {
      EXPECT_NE(("\n" + run.out).find("\n" + std::string(c.out) + "\n"), std::string::npos)
          << run.out;
    }
  }
}

TEST(LioTest, HelpAndUnknownCommands) {
  TempDir dir;
  for (const char* flag : {"--help", "-h"}) {
    const Outcome run = Lio(dir, {flag});
    EXPECT_EQ(run.status, 0) << flag;
    EXPECT_EQ(run.out.rfind("usage: lio unit VALUE FROM TO\n", 0), 0u) << flag;
    EXPECT_NE(run.out.find("lio dump TABLE.TAB [--lonlat]\n"), std::string::npos) << flag;
    EXPECT_EQ(run.err, "") << flag;
  }
  const Outcome unknown = Lio(dir, {"kml"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err.rfind("lio: unknown command 'kml'\nusage: lio unit", 0), 0u) << unknown.err;
  const Outcome bare = Lio(dir, {});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.err.rfind("usage: lio unit", 0), 0u) << bare.err;
}

// A map table over a dBASE data file: number fields of blanks or asterisks
// are empty in the row text, a 0 stays 0 (tests/data/nulls/nulls.dbf); so
// are they in the native table lio load makes of the shapefile.
TEST(LioTest, EmptyDbaseNumbersDumpEmpty) {
  TempDir dir;
  dir.Write("nulls.dbf", testsupport::ReadAll(testsupport::FixturePath("nulls/nulls.dbf")));
  // Written after its data file, so that the definition is not older.
  dir.Write("nulls.TAB",
            "!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n"
            "  Type DBF Charset \"WindowsLatin1\"\n  Fields 4\n    NAME Char (8) ;\n"
            "    LIFE Decimal (6, 1) ;\n    POP Decimal (10, 0) ;\n    RATE Decimal (8, 3) ;\n");
  const Outcome run = Lio(dir, {"dump", dir.File("nulls.TAB")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string none = "\tGEOMETRYCOLLECTION EMPTY";
  EXPECT_EQ(
      RowLines(run.out),
      (std::vector<std::string>{"\"full\"\t72.5\t1234567\t0.125" + none, "\"blank\"\t\t\t" + none,
                                "\"stars\"\t\t\t" + none, "\"mixed\"\t\t0\t" + none}));

  // lio load keeps them empty in the native table's Decimal columns, never 0.
  for (const char* part : {"nulls.shp", "nulls.shx"})
    dir.Write(part, testsupport::ReadAll(testsupport::FixturePath(std::string("nulls/") + part)));
  ASSERT_EQ(Lio(dir, {"load", dir.File("nulls.shp"), dir.File("loaded.TAB")}).status, 0);
  const Outcome loaded = Lio(dir, {"dump", dir.File("loaded.TAB")});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_NE(loaded.out.find("LIFE Decimal (6, 1)\nPOP Decimal (10, 0)\nRATE Decimal (8, 3)\n"),
            std::string::npos)
      << loaded.out;
  std::vector<std::string> values;
  for (const std::string& line : RowLines(loaded.out))
    values.push_back(line.substr(0, line.rfind('\t')));
  EXPECT_EQ(values, (std::vector<std::string>{"\"full\"\t72.5\t1234567\t0.125", "\"blank\"\t\t\t",
                                              "\"stars\"\t\t\t", "\"mixed\"\t\t0\t"}));
}

// The bytes an empty number leaves in a native table's data file, which
// docs/lio.md tells other programs' readers of the table how to take: a
// Float holds the lowest double, a Decimal blanks.
TEST(LioTest, EmptyNumbersInTheDataFile) {
  TempDir dir;
  for (const char* part : {"nulls.shp", "nulls.shx"})
    dir.Write(part, testsupport::ReadAll(testsupport::FixturePath(std::string("nulls/") + part)));
  // NAME C 8, WIDE N 24.15 (a Float: a Decimal holds at most 20), LIFE
  // N 6.1; the first record full, the other three empty numbers.
  std::string dbf(32, '\0');
  dbf[0] = 3, dbf[1] = 124, dbf[2] = 1, dbf[3] = 1, dbf[4] = 4;
  dbf[8] = char(32 + 3 * 32 + 1), dbf[10] = 1 + 8 + 24 + 6;
  for (const auto& [name, type, width, decimals] :
       {std::tuple{"NAME", 'C', 8, 0}, {"WIDE", 'N', 24, 15}, {"LIFE", 'N', 6, 1}}) {
    std::string field(32, '\0');
    field.replace(0, std::strlen(name), name);
    field[11] = type, field[16] = char(width), field[17] = char(decimals);
    dbf += field;
  }
  dbf += "\x0D";
  dbf += " full    " + std::string(4, ' ') + "4059.699999999999818" + "  72.5";
  for (const auto& [name, fill] :
       {std::pair{"blank   ", ' '}, {"stars   ", '*'}, {"none    ", ' '}})
    dbf += std::string(" ") + name + std::string(24, fill) + std::string(6, fill);
  dir.Write("nulls.dbf", dbf + "\x1A");
  ASSERT_EQ(Lio(dir, {"load", dir.File("nulls.shp"), dir.File("t.TAB")}).status, 0);
  const Outcome dump = Lio(dir, {"dump", dir.File("t.TAB")});
  EXPECT_NE(dump.out.find("WIDE Float\nLIFE Decimal (6, 1)\n"), std::string::npos) << dump.out;
  std::vector<std::string> values;
  for (const std::string& line : RowLines(dump.out))
    values.push_back(line.substr(0, line.rfind('\t')));
  EXPECT_EQ(values, (std::vector<std::string>{"\"full\"\t4059.7\t72.5", "\"blank\"\t\t",
                                              "\"stars\"\t\t", "\"none\"\t\t"}));
  // The data file: a dBASE header, then records of the deletion byte and
  // the fields in order.
  const std::string data = testsupport::ReadAll(dir.File("t.DAT"));
  ASSERT_GT(data.size(), size_t(12));
  const size_t header = uint8_t(data[8]) | size_t(uint8_t(data[9])) << 8;
  const size_t length = uint8_t(data[10]) | size_t(uint8_t(data[11])) << 8;
  size_t wide = 1, life = 1, at = 32;
  for (size_t offset = 1; at + 32 <= header && data[at] != '\x0D'; at += 32) {
    const std::string name = data.substr(at, std::strlen(data.c_str() + at));
    if (name == "WIDE") wide = offset;
    if (name == "LIFE") life = offset;
    offset += uint8_t(data[at + 16]);
  }
  const std::string lowest("\xFF\xFF\xFF\xFF\xFF\xFF\xEF\xFF", 8);
  for (size_t row = 1; row < 4; ++row) {
    SCOPED_TRACE(row);
    ASSERT_GE(data.size(), header + (row + 1) * length);
    const std::string record = data.substr(header + row * length, length);
    EXPECT_EQ(record.substr(wide, 8), lowest);
    EXPECT_EQ(record.substr(life, 6), std::string(6, ' '));
  }
}

// The table at the destination is replaced only by a whole new one: a load
// that fails or is refused leaves it byte for byte and nothing of its own.
TEST(LioTest, LoadThatFailsLeavesTheTableAtTheDestination) {
  TempDir dir;
  CopyShapefile(dir, "nc/nc", "nc");
  CopyShapefile(dir, "nc/nc", "cut", 20000);
  // Metres taken for degrees: one point far outside any longitude.
  WriteShapefile(dir.File("metres"), SHAPE_POINT,
                 {{"near", 1, 1, 'T', {{-78.6, 35.8}}}, {"far", 2, 2, 'F', {{609601, 200000}}}});
  dir.Write("prj.shp", testsupport::ReadAll(dir.File("metres.shp")));
  dir.Write("prj.shx", testsupport::ReadAll(dir.File("metres.shx")));
  dir.Write("prj.dbf", testsupport::ReadAll(dir.File("metres.dbf")));
  dir.Write("prj.prj", "\n  projcrs[\"NAD83 / North Carolina\",BASEGEOGCRS[\"NAD83\"]]");
  const Outcome first = Lio(dir, {"load", dir.File("nc.shp"), dir.File("us.TAB")});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::map<std::string, std::string> before = FolderFiles(dir.path());

  const std::string ncClause =
      "CoordSys Earth Projection 3, 74, \"m\", -79, 33.75, 34.3333333333, 36.1666666667, "
      "609601.22, 0 Bounds (0, 0) (1000000, 1000000)";
  struct Case {
    const char* what;
    std::vector<std::string> words;  // after "load"; "@" stands for the folder
    int fileBlocks;                  // a file size limit in 512-byte blocks, 0 none
    std::string says;
  } cases[] = {
      {"a truncated source", {"@/cut.shp", "@/us.TAB"}, 0, "cut.shp: record 47 cannot be read"},
      {"a full disk", {"@/nc.shp", "@/us.TAB"}, 40, "error"},
      {"metres taken for degrees",
       {"@/metres.shp", "@/us.TAB"},
       0,
       "1 of 2 vertices of " + dir.File("metres.shp") + " fall outside the bounds of "},
      {"a point outside the clause's bounds",
       {"@/nc.shp", "@/us.TAB",
        "CoordSys Earth Projection 3, 74, \"m\", -79, 33.75, 34.3333333333, 36.1666666667, "
        "609601.22, 0 Bounds (0, 0) (500000, 1000000)"},
       0,
       "vertices of " + dir.File("nc.shp") + " fall outside the bounds of "},
      {"a projected source",
       {"@/prj.shp", "@/us.TAB", ncClause},
       0,
       "names the projected coordinate system \"NAD83 / North Carolina\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> words = {"load", "--overwrite"};
    for (std::string w : c.words) words.push_back(w[0] == '@' ? dir.path() + w.substr(1) : w);
    Outcome run;
    if (c.fileBlocks) {
      // The disk fills up for this one program: writes past the limit fail.
      words.insert(words.begin(), LIO_PATH);
      words.insert(words.begin(), "ulimit -f " + std::to_string(c.fileBlocks) +
                                      "; trap '' XFSZ; exec \"$0\" \"$@\"");
      words.insert(words.begin(), "-c");
      run = testsupport::RunProgram(dir, "/bin/sh", words);
    } else {
      run = Lio(dir, words);
    }
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(FolderFiles(dir.path()), before);
  }
}

// A table another process is reading is not replaced under it: the load is
// refused and the reader reads the whole table it opened.
TEST(LioTest, LoadOverATableBeingReadIsRefused) {
  TempDir dir;
  // Enough rows that the reader, whose output nobody takes yet, waits with
  // the table open.
  std::vector<Record> records;
  for (int i = 0; i < 5000; ++i)
    records.push_back({"a name of twenty-four c", double(i), double(i), 'T', {{i * 0.01, 1}}});
  WriteShapefile(dir.File("many"), SHAPE_POINT, records);
  WriteShapefile(dir.File("few"), SHAPE_POINT, {{"other", 1, 1, 'T', {{2, 2}}}});
  ASSERT_EQ(Lio(dir, {"load", dir.File("many.shp"), dir.File("t.TAB")}).status, 0);
  const std::map<std::string, std::string> before = FolderFiles(dir.path());
  const Outcome alone = Lio(dir, {"dump", dir.File("t.TAB")});
  ASSERT_EQ(alone.status, 0) << alone.err;
  ASSERT_GT(alone.out.size(), size_t(200000));

  FILE* reader = popen(
      (testsupport::ShellQuoted(LIO_PATH) + " dump " + testsupport::ShellQuoted(dir.File("t.TAB")))
          .c_str(),
      "r");
  ASSERT_NE(reader, nullptr);
  // Its first output comes once the table is open.
  std::string read(4096, '\0');
  read.resize(fread(read.data(), 1, read.size(), reader));
  ASSERT_EQ(read.rfind("fields 4\n", 0), 0u) << read;

  const Outcome load = Lio(dir, {"load", dir.File("few.shp"), dir.File("t.TAB"), "--overwrite"});
  EXPECT_EQ(load.status, 1);
  EXPECT_NE(load.err.find("t.TAB cannot be replaced: " + dir.File("t.DAT") +
                          " cannot be opened for writing: it is read only, not yours to change, "
                          "or another program has it open (error 825)"),
            std::string::npos)
      << load.err;

  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, reader)) > 0;) read.append(buffer, n);
  EXPECT_EQ(pclose(reader), 0);
  EXPECT_EQ(read, alone.out);
  EXPECT_EQ(FolderFiles(dir.path()), before);
  // Once it is read no more, the table is replaced.
  EXPECT_EQ(Lio(dir, {"load", dir.File("few.shp"), dir.File("t.TAB"), "--overwrite"}).status, 0);
  EXPECT_EQ(RowLines(Lio(dir, {"dump", dir.File("t.TAB")}).out).size(), 1u);
}

// An existing table is replaced only with --overwrite (anywhere among the
// words), as gsbtool replaces its outputs; without it the load is refused,
// says so, and the table stays byte for byte. A name in another letter
// case reaches the same table.
TEST(LioTest, AnExistingTableIsReplacedOnlyWithOverwrite) {
  TempDir dir;
  WriteShapefile(dir.File("one"), SHAPE_POINT, {{"a", 1, 1, 'T', {{1, 2}}}});
  WriteShapefile(dir.File("two"), SHAPE_POINT,
                 {{"a", 1, 1, 'T', {{1, 2}}}, {"b", 2, 2, 'F', {{3, 4}}}});
  const Outcome first = Lio(dir, {"load", dir.File("one.shp"), dir.File("t.TAB")});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "1 row\n");
  const auto before = FolderFiles(dir.path());
  for (const char* name : {"t.TAB", "T.tab"}) {
    SCOPED_TRACE(name);
    const Outcome refused = Lio(dir, {"load", dir.File("two.shp"), dir.File(name)});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "lio: the table " + dir.File(name) + " already exists (--overwrite replaces it)\n");
    EXPECT_EQ(FolderFiles(dir.path()), before);
  }
  const Outcome replaced =
      Lio(dir, {"load", "--overwrite", dir.File("two.shp"), dir.File("t.TAB")});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(replaced.out, "2 rows\n");
  EXPECT_EQ(RowLines(Lio(dir, {"dump", dir.File("t.TAB")}).out).size(), 2u);
}

// lio fwd and inv print each point as "%.6f %.6f" would in the C locale:
// through a system whose units are degrees (no conversion), a table of
// values where rounding, signs and width show, then enough coordinates to
// fill several of the writer's blocks.
TEST(LioTest, ForwardAndInversePrintSixDecimalsAsPrintf) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> points = {
      {"0.125", "2.675"},        // ties of the decimal text, below or above in binary
      {"0.0000005", "2.5e-7"},   // halves of the last place
      {"-0", "-0.0000004"},      // negative zero, and a negative that rounds to it
      {"-123.4567895", "1e-7"},  // a half of the text, below in binary
      {"1e20", "-1e300"},        // every digit of the whole part
      {"179.9999995", "-89.9999999"},
  };
  // Coordinates as files give them (the reader takes these exactly), some
  // with more decimals than are printed.
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> far(-4e7, 4e7), near(-1000, 1000);
  for (int i = 0; i < 5000; ++i) {
    char x[64], y[64];
    std::snprintf(x, sizeof x, "%.6f", far(random));
    std::snprintf(y, sizeof y, "%.9f", near(random));
    points.push_back({x, y});
  }
  std::string input, expect;
  for (const auto& [x, y] : points) {
    input += x + " " + y + "\n";
    std::vector<char> line(700);
    std::snprintf(line.data(), line.size(), "%.6f %.6f\n", std::strtod(x.c_str(), nullptr),
                  std::strtod(y.c_str(), nullptr));
    expect += line.data();
  }
  for (const char* direction : {"fwd", "inv"}) {
    const Outcome run =
        RunProgram(dir, LIO_PATH, {direction, "CoordSys NonEarth Units \"degree\""}, input);
    EXPECT_EQ(run.status, 0) << direction << ": " << run.err;
    EXPECT_EQ(run.out, expect) << direction;
  }
}

// The transverse Mercator of UTM 19N as PROJ's cs2cs gives it (the series
// it had was 4.2 m off here, and its inverse 30 m from the point), and a
// point further than 67 degrees of arc from the meridian printed "* *", as
// PROJ prints a point it has none for, and said with its line.
TEST(LioTest, ForwardAndInverseOfTheTransverseMercator) {
  TempDir dir;
  const std::string utm19 = "CoordSys Earth Projection 8, 104, \"m\", -69, 0, 0.9996, 500000, 0";
  const Outcome fwd = RunProgram(dir, LIO_PATH, {"fwd", utm19}, "-84.32 33.88\n\n-150 2\n-69 0\n");
  EXPECT_EQ(fwd.status, 1);
  EXPECT_EQ(fwd.out, "-923109.315302 3856453.893572\n* *\n500000.000000 0.000000\n");
  EXPECT_EQ(fwd.err,
            "lio: line 3: the point at longitude -150, latitude 2 lies beyond the reach of "
            "projection 8 (transverse Mercator on -69), which holds only within 67 degrees of arc "
            "of its central meridian (error 1966)\n");
  const Outcome inv =
      RunProgram(dir, LIO_PATH, {"inv", utm19}, "-923109.315302 3856453.893572\n2e7 0\n3e7 0\n");
  EXPECT_EQ(inv.status, 1);
  EXPECT_EQ(inv.out, "-84.320000 33.880000\n* *\n* *\n");
  EXPECT_NE(inv.err.find("lio: line 2: the point at x 20000000, y 0 lies beyond the reach of "),
            std::string::npos)
      << inv.err;
  EXPECT_NE(inv.err.find("lio: 2 of 3 points have no place in the projection\n"), std::string::npos)
      << inv.err;
}

// A load into a transverse Mercator: North Carolina in UTM 18N on bounds of
// its own (one step 0.0015 by 0.001) loads, where the series' inverse moved
// its vertices and the load blamed the bounds; a point beyond the
// projection's reach, and vertices a projection does not bring back (a
// local grid far from its window), are refused naming that cause.
TEST(LioTest, LoadIntoATransverseMercatorNamesWhatRefusesIt) {
  const std::string nc = testsupport::SharedDataPath("nc/nc.shp");
  const struct {
    const char* name;
    bool ownShapefile;
    const char* clause;
    const char* says;  // empty: the load is done
  } cases[] = {
      {"NC in UTM 18N", false,
       "CoordSys Earth Projection 8, 104, \"m\", -75, 0, 0.9996, 500000, 0 Bounds (-1000000, "
       "3000000) (2000000, 5000000)",
       ""},
      {"NC in UTM 10N", false,
       "CoordSys Earth Projection 8, 104, \"m\", -123, 0, 0.9996, 500000, 0", ""},
      {"beyond the reach", true,
       "CoordSys Earth Projection 8, 104, \"m\", 15, 0, 0.9996, 500000, 0",
       "in.shp: the object of record 2 cannot be converted into <T>: the point at longitude "
       "-70, latitude 5 lies beyond the reach of projection 8 (transverse Mercator on 15), which "
       "holds only within 67 degrees of arc of its central meridian (error 1966)\n"},
      {"a local grid far from its window", false,
       "CoordSys Earth Projection 21, 104, \"m\", -79, 35, 0.9996, 500000, 0",
       "vertices of <S> would move more than a millionth of a degree through the projection of "
       "<T>, whatever its bounds: converted into projection 21 and back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string source = nc;
    if (c.ownShapefile) {
      source = dir.File("in.shp");
      WriteShapefile(dir.File("in"), SHAPE_POINT,
                     {{"a", 1, 1, 'T', {{16, 50}}}, {"b", 1, 1, 'T', {{-70, 5}}}});
    }
    const std::string table = dir.File("t.TAB");
    const Outcome load = Lio(dir, {"load", source, table, c.clause});
    std::string says = c.says;
    for (const auto& [mark, path] : {std::pair{"<T>", table}, {"<S>", source}})
      if (const size_t at = says.find(mark); at != std::string::npos) says.replace(at, 3, path);
    if (says.empty()) {
      EXPECT_EQ(load.status, 0) << load.err;
      const Outcome dump = Lio(dir, {"dump", table, "--lonlat"});
      EXPECT_EQ(dump.status, 0) << dump.err;
      continue;
    }
    EXPECT_EQ(load.status, 1);
    EXPECT_NE(load.err.find(says), std::string::npos) << load.err;
    EXPECT_FALSE(std::filesystem::exists(table));
  }
}

// A Mercator on 150 E: each line's longitude comes out within -180..180
// and goes in onto the meridian, whatever the other lines hold (as PROJ's
// proj gives them on WGS 84).
TEST(LioTest, ForwardAndInverseTurnEachPointOnAFarMeridian) {
  TempDir dir;
  const std::string clause = "CoordSys Earth Projection 10, 104, \"m\", 150";
  const Outcome inv =
      RunProgram(dir, LIO_PATH, {"inv", clause}, "14616249.141157 4234485.155460\n0 0\n");
  EXPECT_EQ(inv.status, 0) << inv.err;
  EXPECT_EQ(inv.out, "-78.700000 35.700000\n150.000000 0.000000\n");
  const Outcome fwd = RunProgram(dir, LIO_PATH, {"fwd", clause}, "-78.7 35.7\n150 0\n");
  EXPECT_EQ(fwd.status, 0) << fwd.err;
  EXPECT_EQ(fwd.out, "14616249.141157 4234485.155460\n0.000000 0.000000\n");
}

// The world of naturalearth_lowres (10,643 vertices, poles and the
// antimeridian among them) on another datum than the table's: a .prj of
// OSGB36, Tokyo or ED50 into a table on WGS 84, and WGS 84 into a table on
// NAD27, OSGB36, Tokyo or ED50. Each vertex moved onto the table's datum and
// back comes back where it was given, so the load is done; the shift and its
// way back were up to 1.3e-6 degrees apart, and each was refused, in words
// that blamed the bounds or the projection.
TEST(LioTest, VerticesOnAnotherDatumThanTheTablesLoad) {
  const struct {
    const char* name;
    const char* prj;     // empty: none (WGS 84)
    const char* clause;  // empty: the default table, on WGS 84
  } cases[] = {
      {"OSGB36",
       "GEOGCS[\"GCS_OSGB_1936\",DATUM[\"D_OSGB_1936\",SPHEROID[\"Airy_1830\",6377563.396,"
       "299.3249646]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]",
       ""},
      {"Tokyo",
       "GEOGCS[\"GCS_Tokyo\",DATUM[\"D_Tokyo\",SPHEROID[\"Bessel_1841\",6377397.155,"
       "299.1528128]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]",
       ""},
      {"ED50",
       "GEOGCS[\"GCS_European_1950\",DATUM[\"D_European_1950\",SPHEROID[\"International_1924\","
       "6378388.0,297.0]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]",
       ""},
      {"into NAD27", "", "CoordSys Earth Projection 1, 62"},
      {"into OSGB36", "", "CoordSys Earth Projection 1, 79"},
      {"into Tokyo", "", "CoordSys Earth Projection 1, 97"},
      {"into ED50", "", "CoordSys Earth Projection 1, 28"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CopyShapefile(dir, "naturalearth/naturalearth_lowres", "w");
    if (*c.prj) dir.Write("w.prj", c.prj);
    std::vector<std::string> words = {"load", dir.File("w.shp"), dir.File("t.TAB")};
    if (*c.clause) words.push_back(c.clause);
    const Outcome load = Lio(dir, words);
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out, "177 rows\n");
  }
}

// The numbers of a dump's objects, as pairs.
std::vector<std::pair<double, double>> DumpedVertices(const std::string& out) {
  std::vector<std::pair<double, double>> vertices;
  for (const std::string& line : RowLines(out)) {
    const char* p = line.c_str() + line.find('(');
    while (*p) {
      char* end = nullptr;
      const double x = std::strtod(p, &end);
      if (end == p) {
        ++p;
        continue;
      }
      p = end;
      const double y = std::strtod(p, &end);
      if (end == p) break;
      p = end;
      vertices.push_back({x, y});
    }
  }
  return vertices;
}

// Objects across the antimeridian into projections about them: New Zealand
// with the Chatham Islands (a ring on each side) into NZTM, into a
// polyconic and into Alaska Albers, and a line across it, into a Lambert
// conic, a polar stereographic, a transverse Mercator, Mercator, Mollweide
// and longitude/latitude. Each vertex is stored where it lies and comes back
// where it was given, a whole turn apart being the same place: those about
// their own meridian were refused ("up to 360 degrees from where they
// were"), or (a conic's angle and the polyconic's arc taken the long way
// round) put elsewhere.
TEST(LioTest, ObjectsAcrossTheAntimeridianLoadIntoAProjectionAboutThem) {
  const std::vector<Record> records = {
      {"nz",
       1,
       1,
       'T',
       {{-176.634, -43.714, -176.4, -43.95, -176.2, -43.75, -176.634, -43.714},
        {178.784, -49.705, 178.811, -49.678, 178.797, -49.658, 178.728, -49.685, 178.784,
         -49.705}}},
      {"strait",
       1,
       1,
       'T',
       {{178.5, 51.9, 179.7, 52.1, -179.8, 52.2, -178.6, 52.4, -178.5, 51.8, 178.5, 51.9}}},
  };
  const char* clauses[] = {
      "CoordSys Earth Projection 8, 104, \"m\", 173, 0, 0.9996, 1600000, 10000000",
      "CoordSys Earth Projection 27, 104, \"m\", 173, -40, 0, 0",
      "CoordSys Earth Projection 9, 74, \"m\", -154, 50, 55, 65, 0, 0",
      "CoordSys Earth Projection 3, 104, \"m\", -160, 50, 45, 55, 0, 0",
      "CoordSys Earth Projection 20, 104, \"m\", -150, 90, 0.994, 2000000, 2000000",
      "CoordSys Earth Projection 27, 104, \"m\", -154, 50, 0, 0",
      "CoordSys Earth Projection 10, 104, \"m\", 0",
      "CoordSys Earth Projection 13, 104, \"m\", 150",
      "CoordSys Earth Projection 1, 104",
  };
  for (const char* clause : clauses) {
    SCOPED_TRACE(clause);
    TempDir dir;
    WriteShapefile(dir.File("in"), SHAPE_POLYGON, records);
    const Outcome load = Lio(dir, {"load", dir.File("in.shp"), dir.File("t.TAB"), clause});
    ASSERT_EQ(load.status, 0) << load.err;
    const Outcome dump = Lio(dir, {"dump", dir.File("t.TAB"), "--lonlat"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const auto dumped = DumpedVertices(dump.out);
    for (const Record& r : records) {
      for (const auto& part : r.parts) {
        for (size_t i = 0; i < part.size(); i += 2) {
          bool found = false;
          for (const auto& [x, y] : dumped)
            found = found || (std::fabs(std::remainder(x - part[i], 360)) < 1e-6 &&
                              std::fabs(y - part[i + 1]) < 1e-6);
          EXPECT_TRUE(found) << part[i] << " " << part[i + 1] << " in " << dump.out;
        }
      }
    }
  }
}

// A line of fwd, inv or shift that is not two numbers (a header, "nan",
// "15,45") is answered "* *" and said with its number, every other line is
// answered, and the run fails at the end; the first such line ended the run
// with nothing printed.
TEST(LioTest, ForwardInverseAndShiftAnswerEveryLine) {
  TempDir dir;
  const std::string mercator = "CoordSys Earth Projection 10, 104, \"m\", 0";
  const std::string input = "lon lat\n10 45\nnan\n15,45\n\n-75.5 -30.25\n";
  const std::string says =
      "lio: line 1: expected two numbers \"x y\", not \"lon lat\"\n"
      "lio: line 3: expected two numbers \"x y\", not \"nan\"\n"
      "lio: line 4: expected two numbers \"x y\", not \"15,45\"\n"
      "lio: 3 of 5 lines are not two numbers\n";
  const Outcome fwd = RunProgram(dir, LIO_PATH, {"fwd", mercator}, input);
  EXPECT_EQ(fwd.status, 1);
  EXPECT_EQ(fwd.out,
            "* *\n1113194.907933 5591295.918553\n* *\n* *\n-8404621.554892 -3514203.489484\n");
  EXPECT_EQ(fwd.err, says);
  const Outcome inv = RunProgram(dir, LIO_PATH, {"inv", mercator},
                                 "x y\n1113194.907933 5591295.918553\nnan\n1,2\n\n0 0\n");
  EXPECT_EQ(inv.status, 1);
  EXPECT_EQ(inv.out, "* *\n10.000000 45.000000\n* *\n* *\n0.000000 0.000000\n");
  const Outcome shift = RunProgram(dir, LIO_PATH, {"shift", "79", "104"}, "-1.14 60.15\nend\n");
  EXPECT_EQ(shift.status, 1);
  EXPECT_EQ(shift.out.substr(shift.out.find('\n') + 1), "* *\n");
  EXPECT_EQ(shift.err, "lio: line 2: expected two numbers \"x y\", not \"end\"\n");
  // A point the projection has no place for is said as before, beside them.
  const Outcome both = RunProgram(
      dir, LIO_PATH, {"fwd", "CoordSys Earth Projection 8, 104, \"m\", -69, 0, 0.9996, 500000, 0"},
      "-150 2\n#\n-69 0\n");
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.out, "* *\n* *\n500000.000000 0.000000\n");
  EXPECT_NE(both.err.find("lio: line 1: the point at longitude -150, latitude 2 lies beyond"),
            std::string::npos)
      << both.err;
  EXPECT_NE(both.err.find("lio: line 2: expected two numbers \"x y\", not \"#\"\n"),
            std::string::npos)
      << both.err;
}

// A point and its way back through lio shift: OSGB36 onto WGS 84 and back
// lands where it started (it landed 4.3e-7 degrees off in longitude).
TEST(LioTest, ShiftAcrossAndBackIsWhereItStarted) {
  TempDir dir;
  const Outcome there = RunProgram(dir, LIO_PATH, {"shift", "79", "104"}, "-1.14 60.15\n");
  ASSERT_EQ(there.status, 0) << there.err;
  const Outcome back = RunProgram(dir, LIO_PATH, {"shift", "104", "79"}, there.out);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, "-1.140000000 60.150000000\n");
}

// A central meridian a whole turn or more east is the same meridian (PROJ:
// 1354342.84 4475948.55 for 10 E 40 N on 360); it put every point on 360.
TEST(LioTest, ACentralMeridianTurnsOnceOrMoreIsTheSameMeridian) {
  TempDir dir;
  const struct {
    const char* clause;
    const char* point;
    const char* out;
  } cases[] = {
      {"CoordSys Earth Projection 8, 104, \"m\", 360, 0, 0.9996, 500000, 0", "10 40\n",
       "1354342.842247 4475948.549427\n"},
      {"CoordSys Earth Projection 8, 104, \"m\", 639, 0, 0.9996, 500000, 0", "-80 35\n",
       "591253.252834 3873499.850848\n"},
      {"CoordSys Earth Projection 10, 104, \"m\", 360", "10 40\n",
       "1113194.907933 4838471.398061\n"},
      {"CoordSys Earth Projection 8, 104, \"m\", 200, 0, 0.9996, 500000, 0", "-150 40\n",
       "1354342.842247 4475948.549427\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clause);
    const Outcome fwd = RunProgram(dir, LIO_PATH, {"fwd", c.clause}, c.point);
    EXPECT_EQ(fwd.status, 0) << fwd.err;
    EXPECT_EQ(fwd.out, c.out);
  }
}

// A transverse Mercator whose header holds a scale factor no map has, or an
// origin latitude past a pole, is refused in words as the map file's
// damage, as a header value that is not a number is; the same values in a
// clause are refused as PROJ refuses them. A table read with a scale factor
// of 1e308 put every vertex at 81 W on the equator, with exit 0.
TEST(LioTest, ScaleFactorsAndLatitudesNoMapHasAreRefused) {
  TempDir dir;
  const std::string nc = testsupport::SharedDataPath("nc/nc.shp");
  const std::string utm17 = "CoordSys Earth Projection 8, 74, \"m\", -81, 0, 0.9996, 500000, 0";
  ASSERT_EQ(Lio(dir, {"load", nc, dir.File("t.TAB"), utm17}).status, 0);
  // The projection's parameters stand at 144 in the header, which starts
  // at 256: the origin latitude second, the scale factor third.
  constexpr long kOriginLatitude = 256 + 144 + 8, kScaleFactor = 256 + 144 + 16;
  const struct {
    const char* name;
    long at;
    double value;
    const char* says;  // empty: read
  } cases[] = {
      {"a scale factor of 1e308", kScaleFactor, 1e308,
       "is damaged: scale factor 1e+308 is no map's: it must lie between 0.1 and 10 (0 for 1) "
       "(error 1340)"},
      {"a negative scale factor", kScaleFactor, -0.9996,
       "is damaged: scale factor -0.9996 is no map's"},
      {"a false easting for a scale factor", kScaleFactor, 500000,
       "is damaged: scale factor 500000 is no map's"},
      {"an origin latitude past a pole", kOriginLatitude, 95,
       "is damaged: origin latitude 95 lies past a pole (error 1340)"},
      {"a scale factor of 0, which stands for 1", kScaleFactor, 0, ""},
      {"an origin latitude on the pole", kOriginLatitude, 90, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* ext : {".TAB", ".DAT", ".ID", ".MAP"})
      dir.Write(std::string("u") + ext, testsupport::ReadAll(dir.File(std::string("t") + ext)));
    std::string map = testsupport::ReadAll(dir.File("u.MAP"));
    std::memcpy(map.data() + c.at, &c.value, sizeof c.value);
    dir.Write("u.MAP", map);
    const Outcome dump = Lio(dir, {"dump", dir.File("u.TAB"), "--lonlat"});
    if (!*c.says) {
      EXPECT_EQ(dump.status, 0) << dump.err;
      continue;
    }
    EXPECT_EQ(dump.status, 1);
    EXPECT_NE(dump.err.find(dir.File("u.MAP") + " " + c.says), std::string::npos) << dump.err;
  }
  const struct {
    const char* clause;
    const char* says;  // empty: read
  } clauses[] = {
      {"CoordSys Earth Projection 8, 104, \"m\", 0, 0, -1, 0, 0",
       "a projection parameter the projection cannot take: scale factor -1 is no map's: it must "
       "lie between 0.1 and 10 (0 for 1) (error 1971)"},
      {"CoordSys Earth Projection 8, 104, \"m\", 0, 91, 1, 0, 0",
       "a projection parameter the projection cannot take: origin latitude 91 lies past a pole "
       "(error 1971)"},
      {"CoordSys Earth Projection 3, 104, \"m\", 0, 40, 95, 30, 0, 0",
       "first standard parallel 95 lies past a pole (error 1971)"},
      {"CoordSys Earth Projection 20, 104, \"m\", 0, 90, 0, 2000000, 2000000", ""},
      {"CoordSys Earth Projection 8, 104, \"m\", 0, -90, 0.9996, 0, 0", ""},
  };
  for (const auto& c : clauses) {
    SCOPED_TRACE(c.clause);
    const Outcome fwd = RunProgram(dir, LIO_PATH, {"fwd", c.clause}, "1 1\n");
    if (!*c.says) {
      EXPECT_EQ(fwd.status, 0) << fwd.err;
      continue;
    }
    EXPECT_EQ(fwd.status, 1);
    EXPECT_NE(fwd.err.find(c.says), std::string::npos) << fwd.err;
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
