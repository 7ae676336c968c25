// gsbbuild fed damaged or doubtful inputs: copies of the shipped data cut
// short, retyped or with a header count rewritten, point tables whose
// coordinates are no numbers, text tables without line ends, a projected
// .prj, a misspelled id field and number columns that 32 bits cannot hold.
// Each case checks the exit value, the message and the files left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/boundary/gsbfile_reader.h"
#include "tests/builder/builder_support.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using buildertest::DbfBytes;
using buildertest::DbfField;
using buildertest::FilesIn;
using buildertest::Outcome;
using buildertest::RunGsbbuild;
using testsupport::ReadAll;
using testsupport::SharedDataPath;
using testsupport::TempDir;

// The exit value gsbbuild gives for a finished build, as RunGsbbuild reports it in
// Outcome::status.
constexpr int kSuccess = 1;
// The exit value for a refused input; a table the table library cannot open gives 255 instead (see
// TableHeaders).
constexpr int kFailed = 0;

// Bytes are cast to uint8_t before shifting so that a char above 0x7F does not sign-extend into
// the higher bytes; b.at throws rather than read past the end. Example: bytes 00 00 00 32 give 50.
uint32_t LoadU32BE(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b.at(at))) << 24 | uint32_t(uint8_t(b.at(at + 1))) << 16 |
         uint32_t(uint8_t(b.at(at + 2))) << 8 | uint32_t(uint8_t(b.at(at + 3)));
}

// Writes v low byte first, the order of a .dbf header's record count and of a shapefile's shape
// type codes; e.g. 50 becomes 32 00 00 00. The bytes must already exist, since b.at does not grow
// the string.
void StoreU32LE(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = char(v >> (8 * i));
}

// The byte offset in the .shp of record k (from 1), as the .shx gives it.
size_t RecordOffset(const std::string& shx, uint32_t k) {
  // The .shx has a 100-byte header and then 8 bytes per record, the first four a big-endian offset
  // in 16-bit words, hence the doubling. Example: k = 1 reads bytes 100..103, and an offset of 50
  // words gives byte 100, just past the .shp header. k must be at least 1.
  return size_t(LoadU32BE(shx, 100 + 8 * size_t(k - 1))) * 2;
}

// The North Carolina counties as in.shp, in.shx, in.dbf in dir; change may
// rewrite any of the three before they are written.
struct NcFiles {
  // Each NcFiles reads its own copies, so one case's edits never reach another case.
  std::string shp = ReadAll(SharedDataPath("nc/nc.shp"));
  std::string shx = ReadAll(SharedDataPath("nc/nc.shx"));
  std::string dbf = ReadAll(SharedDataPath("nc/nc.dbf"));
  // Writes under the fixed names in.*, whatever edits were made first; a case edits the strings,
  // then calls this.
  void WriteTo(const TempDir& dir) const {
    dir.Write("in.shp", shp);
    dir.Write("in.shx", shx);
    dir.Write("in.dbf", dbf);
  }
};

// The folder after a refused shapefile build: the inputs alone, with no out.gsb or out.gsa left
// behind.
const std::set<std::string> kShapeInputs = {"in.shp", "in.shx", "in.dbf"};
const std::set<std::string> kTextInputs = {"in.csv", "in.fmt"};
// Written as in.fmt beside each in.csv, it declares the three columns NAME, LON and LAT.
constexpr const char* kPointFormat = "TYPE=,\nFLN=Yes\nNAME C 20\nLON N 14.9\nLAT N 14.9\n";

// One gsbbuild run: write fills a fresh folder, words are the arguments, and status is the exit
// value expected.
struct Case {
  const char* name;
  std::function<void(const TempDir&)> write;
  std::vector<std::string> words;
  int status;
  std::vector<std::string> messages;  // each must appear in the output
  // Compared as an exact set, so a stray log or a partly written output fails the case as surely
  // as a missing one.
  std::set<std::string> left;         // the folder's files afterwards
};

// Each case runs in its own TempDir, so files one case leaves cannot change the next.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Labels every failure below with the case's name, since all cases share these few EXPECT
    // lines.
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.write(dir);
    Outcome run = RunGsbbuild(dir.path(), c.words);
    // The whole console output is streamed on a mismatch, to show what gsbbuild said instead.
    EXPECT_EQ(run.status, c.status) << run.out;
    for (const std::string& message : c.messages)
      EXPECT_NE(run.out.find(message), std::string::npos) << "wanted: " << message << "\n"
                                                          << run.out;
    EXPECT_EQ(FilesIn(dir.path()), c.left);
  }
}

// Shapefiles whose parts disagree, or whose records none could be stored.
TEST(GsbbuildInputsTest, ShapefilesMissingData) {
  // Each case below edits one of the shipped files, so the build meets exactly one fault.
  std::vector<Case> cases;
  cases.push_back({"main file cut at the end of record 50",
                   [](const TempDir& dir) {
                     NcFiles nc;
                     // Record 51 would begin at this offset, so the .shp keeps records 1 to 50
                     // whole while the .shx still lists 100.
                     nc.shp.resize(RecordOffset(nc.shx, 51));
                     nc.WriteTo(dir);
                   },
                   {"in.shp", "out.gsb", "NAME"},
                   kFailed,
                   {"The .shp file ends before record 51; its .shx file lists 100 records.",
                    "File: in.shp", "Record: 51"},
                   kShapeInputs});
  cases.push_back({"main file cut inside record 100",
                   [](const TempDir& dir) {
                     NcFiles nc;
                     // 40 bytes past the start of record 100 is its 8-byte record header plus 32
                     // bytes of content, so the record begins but is cut inside.
                     nc.shp.resize(RecordOffset(nc.shx, 100) + 40);
                     nc.WriteTo(dir);
                   },
                   {"in.shp", "out.gsb", "NAME"},
                   kFailed,
                   {"in.shp record 100"},
                   kShapeInputs});
  cases.push_back({"every record a PolygonZ",
                   [](const TempDir& dir) {
                     NcFiles nc;
                     // Type code 15 is PolygonZ: the file header's type sits at byte 32, and each
                     // record's type sits 8 bytes into the record, after its number and length.
                     // Only the codes change, not the point data.
                     StoreU32LE(nc.shp, 32, 15);
                     for (uint32_t k = 1; k <= 100; ++k)
                       StoreU32LE(nc.shp, RecordOffset(nc.shx, k) + 8, 15);
                     nc.WriteTo(dir);
                   },
                   {"in.shp", "out.gsb", "NAME"},
                   kFailed,
                   {"Error: None of the 100 records of in.shp could be stored: each was passed "
                    "over as a feature type a GSB file does not hold (a null shape, a multipoint, "
                    "a type with Z or M values, or a shape without points). Its shapes have Z or "
                    "M values; drop them first: ogr2ogr -dim XY in_xy.shp in.shp\n"},
                   kShapeInputs});
  cases.push_back(
      {"table header counting 50 of the 100 records",
       [](const TempDir& dir) {
         NcFiles nc;
         // Bytes 4..7 of a .dbf header count its records; 50 against 100 shapes makes the table
         // run out at shape 51.
         StoreU32LE(nc.dbf, 4, 50);
         nc.WriteTo(dir);
       },
       {"in.shp", "out.gsb", "NAME"},
       kFailed,
       {"The .dbf file has fewer records than the .shp file.", "File: in.shp", "Record: 51"},
       kShapeInputs});
  cases.push_back({"table whose records end after 60 of the 100 its header counts",
                   [](const TempDir& dir) {
                     NcFiles nc;
                     // Bytes 8 and 9 hold the header length, bytes 10 and 11 the record length,
                     // both low byte first.
                     const size_t header = uint8_t(nc.dbf[8]) | uint8_t(nc.dbf[9]) << 8;
                     const size_t record = uint8_t(nc.dbf[10]) | uint8_t(nc.dbf[11]) << 8;
                     // Cuts the table after record 60 while its header still counts 100, so the
                     // first record missing is 61.
                     nc.dbf.resize(header + 60 * record);
                     nc.WriteTo(dir);
                   },
                   {"in.shp", "out.gsb", "NAME"},
                   kFailed,
                   {"The .dbf file has fewer records than the .shp file.", "Record: 61"},
                   kShapeInputs});
  // A projected .prj is refused before anything is written: only the four inputs remain.
  cases.push_back({"projected coordinate system",
                   [](const TempDir& dir) {
                     NcFiles().WriteTo(dir);
                     dir.Write("in.prj",
                               "PROJCS[\"NAD83 / UTM zone 17N\",GEOGCS[\"NAD83\",DATUM[\"North_"
                               "American_Datum_1983\",SPHEROID[\"GRS 1980\",6378137,298.257222101]"
                               "],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
                               "PROJECTION[\"Transverse_Mercator\"],UNIT[\"metre\",1]]");
                   },
                   {"in.shp", "out.gsb", "NAME"},
                   kFailed,
                   {"Error: in.prj names the projected coordinate system \"NAD83 / UTM zone "
                    "17N\". The input must be in degrees of longitude and latitude; reproject it "
                    "first: ogr2ogr -t_srs EPSG:4326 in_4326.shp in.shp\n"},
                   {"in.shp", "in.shx", "in.dbf", "in.prj"}});
  // Geographic, but in grads from Paris; the message quotes both the unit's and the meridian's
  // values as the .prj gives them.
  cases.push_back({"grads from the Paris meridian",
                   [](const TempDir& dir) {
                     NcFiles().WriteTo(dir);
                     dir.Write("in.prj",
                               "GEOGCS[\"GCS_NTF_Paris\",DATUM[\"D_NTF\",SPHEROID[\"Clarke_1880_"
                               "IGN\",6378249.2,293.466021293627]],PRIMEM[\"Paris\",2.33722917],"
                               "UNIT[\"Grad\",0.0157079632679489]]");
                   },
                   {"in.shp", "out.gsb", "NAME"},
                   kFailed,
                   {"Error: in.prj measures longitudes and latitudes in \"Grad\" "
                    "(0.0157079632679489 radians) from the prime meridian \"Paris\" "
                    "(2.33722917 degrees). The input must be in degrees of longitude and "
                    "latitude from Greenwich; reproject it first: ogr2ogr -t_srs EPSG:4326 "
                    "in_4326.shp in.shp\n"},
                   {"in.shp", "in.shx", "in.dbf", "in.prj"}});
  cases.push_back({"geographic coordinate system",
                   [](const TempDir& dir) {
                     NcFiles().WriteTo(dir);
                     // The shipped .prj is geographic, so the build goes on; the datum warning
                     // this file brings is checked in ADatumApartFromWgs84IsSaid.
                     dir.Write("in.prj", ReadAll(SharedDataPath("nc/nc.prj")));
                   },
                   {"in.shp", "out.gsb", "NAME"},
                   kSuccess,
                   {"Created out.gsb successfully."},
                   // The code page mark of nc.dbf is recorded beside the pair.
                   {"in.shp", "in.shx", "in.dbf", "in.prj", "out.gsb", "out.gsa", "out.gsb.cpg"}});
  RunCases(cases);
}

// The set of the test data named, as in.shp, in.shx and in.dbf.
void WriteFixtureSet(const TempDir& dir, const std::string& set) {
  // Builds each name as "in" + extension and reads the set's matching fixture, e.g. gdal/utm18.shp
  // into in.shp.
  for (const char* extension : {".shp", ".shx", ".dbf"})
    dir.Write(std::string("in") + extension,
              ReadAll(testsupport::FixturePath("gdal/" + set + extension)));
}

// What a shapefile's coordinates are is said or refused before anything is
// stored: metres without a .prj are read as millionths with a warning,
// longitudes of 0 to 360 are refused naming the fix. Records a .dbf marks
// deleted are taken as live, and counted in a warning.
TEST(GsbbuildInputsTest, CoordinatesAndRecordsTheInputHolds) {
  // The sets GDAL wrote carry the code page mark 0x57, recorded beside the
  // pair.
  const std::set<std::string> built = {"in.shp",  "in.shx",  "in.dbf",
                                       "out.gsb", "out.gsa", "out.gsb.cpg"};
  std::vector<Case> cases;
  // No .prj, and x values far beyond 180, so each coordinate is divided by a million: x 352220
  // becomes longitude 0.35222, as the warning states.
  cases.push_back({"metres of UTM 18N without a .prj",
                   [](const TempDir& dir) { WriteFixtureSet(dir, "utm18"); },
                   {"in.shp", "out.gsb", "NAME"},
                   kSuccess,
                   {"Warning: in.shp has no .prj, and its coordinates are no degrees of longitude "
                    "and latitude (x 352220 to 458648, y 3881214 to 4009662): they are read as "
                    "millionths of a degree, which puts it at longitude 0.35222 to 0.458648, "
                    "latitude 3.881214 to 4.009662. If they are metres or feet of a projection, "
                    "reproject it first, naming its system: ogr2ogr -s_srs EPSG:<code> -t_srs "
                    "EPSG:4326 in_4326.shp in.shp\n",
                    "Created out.gsb successfully."},
                   built});
  // Longitude 210 is refused with its equal in -180 to 180: 210 - 360 = -150.
  cases.push_back({"longitudes of 0 to 360",
                   [](const TempDir& dir) { WriteFixtureSet(dir, "east"); },
                   {"in.shp", "out.gsb", "NAME"},
                   kFailed,
                   {"Error: in.shp reaches longitude 210, beyond 180 degrees: a boundary file "
                    "takes longitudes from -180 to 180, and no point asked of it would reach this "
                    "one (longitude 210 is -150). Bring its longitudes into -180 to 180 first: "
                    "ogr2ogr -wrapdateline -s_srs EPSG:4326 -t_srs EPSG:4326 in_180.shp in.shp\n"},
                   kShapeInputs});
  cases.push_back({"records marked deleted",
                   [](const TempDir& dir) {
                     NcFiles nc;
                     const size_t header = uint8_t(nc.dbf[8]) | uint8_t(nc.dbf[9]) << 8;
                     const size_t record = uint8_t(nc.dbf[10]) | uint8_t(nc.dbf[11]) << 8;
                     // The first byte of each .dbf record is its deletion flag, and record k
                     // begins at header + (k - 1) * record; '*' marks records 3 and 7. The warning
                     // counts 2 and names the first.
                     for (size_t k : {3, 7}) nc.dbf.at(header + (k - 1) * record) = '*';
                     nc.WriteTo(dir);
                   },
                   {"in.shp", "out.gsb", "NAME"},
                   kSuccess,
                   {"Warning: in.dbf holds 2 records marked deleted (the first is record 3): they "
                    "are taken as live records, as every record of a .dbf is.\n"},
                   {"in.shp", "in.shx", "in.dbf", "out.gsb", "out.gsa", "out.gsb.cpg"}});
  cases.push_back({"a point table's record marked deleted",
                   [](const TempDir& dir) {
                     std::string dbf =
                         DbfBytes({{"NAME", 'C', 10, 0}, {"LON", 'N', 12, 6}, {"LAT", 'N', 12, 6}},
                                  {{"a", "-78.5", "35.25"}, {"b", "-78.6", "35.3"}});
                     const size_t header = uint8_t(dbf[8]) | uint8_t(dbf[9]) << 8;
                     // For these fields a record is 1 + 10 + 12 + 12 = 35 bytes, so header +
                     // record is the flag byte of the second record.
                     const size_t record = 1 + 10 + 12 + 12;  // the flag and the fields
                     dbf.at(header + record) = '*';
                     dir.Write("in.dbf", dbf);
                   },
                   {"in.dbf", "out.gsb", "NAME"},
                   kSuccess,
                   {"Warning: in.dbf holds 1 record marked deleted (record 2): it is taken as a "
                    "live record, as every record of a .dbf is.\n",
                    "Created out.gsb successfully."},
                   {"in.dbf", "out.gsb", "out.gsa"}});
  RunCases(cases);
  // Points on the equator are degrees, in a file of degrees.
  TempDir dir;
  // The equator set has no .prj, as utm18, yet its points must not be read as millionths.
  WriteFixtureSet(dir, "equator");
  const Outcome run = RunGsbbuild(dir.path(), {"in.shp", "out.gsb", "NAME"});
  ASSERT_EQ(run.status, kSuccess) << run.out;
  const std::vector<gsbtest::Record> records = gsbtest::File(dir.File("out.gsb")).Records();
  ASSERT_EQ(records.size(), 2u);
  // The second record's stored point, compared as the integer pair the file holds; y is 0 on the
  // equator.
  EXPECT_EQ(gsbtest::Point(records[1].x, records[1].y), gsbtest::Point(10001000, 0));
}

// Point tables whose coordinates or text lines are missing.
// A .prj whose datum lies apart from WGS 84 is said in a warning (into the
// log too), and the build goes on; WGS 84 and the datums within a couple of
// metres of it pass without a word.
TEST(GsbbuildInputsTest, ADatumApartFromWgs84IsSaid) {
  // Each .prj is paired with whether a warning must appear at all.
  const struct {
    const char* name;
    std::string prj;
    bool warned;
  } cases[] = {
      {"NAD27, as the shipped counties", ReadAll(SharedDataPath("nc/nc.prj")), true},
      {"WGS 84", ReadAll(SharedDataPath("naturalearth/naturalearth_lowres.prj")), false},
      {"NAD83 in the OGC form", "GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\"]]", false},
      {"NAD83(2011) in the ESRI form", "GEOGCS[\"GCS_NAD_1983_2011\",DATUM[\"D_NAD_1983_2011\"]]",
       false},
      {"GDA94, within a couple of metres", "GEOGCS[\"GCS_GDA_1994\",DATUM[\"D_GDA_1994\"]]", false},
  };
  // The exact NAD27 text, expected both on the console and in the log.
  const std::string warning =
      "Warning: in.prj names the datum \"D_North_American_1927\", NAD27 (datum 62 of the "
      "map-table library), not WGS 84: its points are moved onto WGS 84 by the map-table "
      "library's formula shift for that datum (NAD27: about 45 m in Boston), to within 19 m of "
      "where PROJ moves them in the conterminous United States, 26 m in Canada and 60 m in "
      "Alaska\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    NcFiles().WriteTo(dir);
    dir.Write("in.prj", c.prj);
    // /Log makes gsbbuild write out.gsb.log, which the warned case reads below.
    const Outcome run = RunGsbbuild(dir.path(), {"in.shp", "out.gsb", "NAME", "/Log"});
    EXPECT_EQ(run.status, kSuccess) << run.out;
    // Comparing the presence of "Warning:" with c.warned also asserts that the unwarned datums
    // print no warning of any kind.
    EXPECT_EQ(run.out.find("Warning:") != std::string::npos, c.warned) << run.out;
    if (c.warned) {
      // The warning must come right after the "Processing..." line.
      EXPECT_NE(run.out.find("Processing...\n" + warning), std::string::npos) << run.out;
      EXPECT_NE(ReadAll(dir.File("out.gsb.log")).find(warning), std::string::npos);
    }
  }
}

TEST(GsbbuildInputsTest, PointTablesMissingData) {
  std::vector<Case> cases;
  // One faulty second row each; the first row, "a", is always valid.
  const struct {
    const char* row;    // the second row of the table
    const char* shown;  // the value as the message shows it
    const char* field;
    const char* fault;
  } values[] = {
      {"\"b\",abc,35", "abc", "LON", "is not a number"},
      {"\"b\",nan,35", "nan", "LON", "is not a number"},
      {"\"b\",inf,35", "inf", "LON", "is not a number"},
      {"\"b\",-79.2abc,35", "-79.2abc", "LON", "is not a number"},
      {"\"b\",\"-79,5\",35", "-79,5", "LON", "is not a number"},
      {"\"b\",-79,", "", "LAT", "is blank"},
      {"\"b\",-79,   ", "", "LAT", "is blank"},
      {"\"b\",-79,35e", "35e", "LAT", "is not a number"},
  };
  for (const auto& v : values) {
    // Copied into a std::string so that the lambda holds its own value.
    const std::string row = v.row;
    // The message names the data row, not counting the header line: e.g. "Error: The LON value
    // (abc) in row 2 of in.csv is not a number." nan, inf, a trailing letter and a quoted decimal
    // comma are all refused alike.
    cases.push_back({v.row,
                     [row](const TempDir& dir) {
                       dir.Write("in.fmt", kPointFormat);
                       dir.Write("in.csv", "NAME,LON,LAT\n\"a\",-78.5,35.25\n" + row + "\n");
                     },
                     {"in.csv", "out.gsb", "NAME"},
                     kFailed,
                     {std::string("Error: The ") + v.field + " value (" + v.shown +
                      ") in row 2 of in.csv " + v.fault + "."},
                     kTextInputs});
  }
  // Blanks on either side of a number are trimmed, while a field of blanks alone is "blank" in the
  // cases above.
  cases.push_back({"blanks around a number are no fault",
                   [](const TempDir& dir) {
                     dir.Write("in.fmt", kPointFormat);
                     dir.Write("in.csv", "NAME,LON,LAT\n\"a\", -78.5 , 35.25 \n");
                   },
                   {"in.csv", "out.gsb", "NAME"},
                   kSuccess,
                   {"Created out.gsb successfully."},
                   {"in.csv", "in.fmt", "out.gsb", "out.gsa"}});
  cases.push_back({"no line end in the first 512 bytes",
                   [](const TempDir& dir) {
                     dir.Write("in.fmt", kPointFormat);
                     // 12 header characters and 600 blanks put the first LF past byte 512.
                     dir.Write("in.csv", "NAME,LON,LAT" + std::string(600, ' ') + "\n\"a\",1,2\n");
                   },
                   {"in.csv", "out.gsb", "NAME"},
                   kFailed,
                   {"Error: The text table in.csv has no line end (CR, LF or CR/LF) in its "
                    "first 512 bytes."},
                   kTextInputs});
  // An empty file and a file of field names alone both count as empty: neither holds a data row.
  for (const char* text : {"", "NAME,LON,LAT\n"}) {
    const std::string csv = text;
    cases.push_back({csv.empty() ? "empty text table" : "text table of field names alone",
                     [csv](const TempDir& dir) {
                       dir.Write("in.fmt", kPointFormat);
                       dir.Write("in.csv", csv);
                     },
                     {"in.csv", "out.gsb", "NAME"},
                     kFailed,
                     {"Error: The text table in.csv is empty."},
                     kTextInputs});
  }
  cases.push_back({"dBASE table whose records end before its header's count",
                   [](const TempDir& dir) {
                     std::string dbf =
                         DbfBytes({{"NAME", 'C', 10, 0}, {"LON", 'N', 12, 6}, {"LAT", 'N', 12, 6}},
                                  {{"a", "-78.5", "35.25"}, {"b", "-79", "36"}});
                     // The header counts 3 records while only 2 follow, and the message gives both
                     // numbers.
                     StoreU32LE(dbf, 4, 3);
                     dir.Write("in.dbf", dbf);
                   },
                   {"in.dbf", "out.gsb", "NAME"},
                   kFailed,
                   {"Error: The table in.dbf ends after 2 of the 3 records its header counts."},
                   {"in.dbf"}});
  RunCases(cases);
}

// dBASE tables the engine refuses for a damaged header say why; a dBASE III
// table with currency and date-time columns, which other readers take, is
// read.
TEST(GsbbuildInputsTest, TableHeaders) {
  // Shared by the cases below; each lambda captures its own copy.
  const std::vector<DbfField> point = {
      {"NAME", 'C', 10, 0}, {"LON", 'N', 12, 6}, {"LAT", 'N', 12, 6}};
  std::vector<Case> cases;
  cases.push_back({"record length shorter than the fields",
                   [point](const TempDir& dir) {
                     std::string dbf = DbfBytes(point, {{"a", "-78.5", "35.25"}});
                     // Record length 3 is far below the 35 bytes these fields need; the comma
                     // writes both header bytes.
                     dbf[10] = 3, dbf[11] = 0;
                     dir.Write("in.dbf", dbf);
                   },
                   {"in.dbf", "out.gsb", "NAME"},
                   255,
                   {"Error: Unable to open the table in.dbf: File is not a Data File"},
                   {"in.dbf"}});  // refused: the library's log is not started
  cases.push_back({"currency and date-time columns in a dBASE III table",
                   [point](const TempDir& dir) {
                     std::vector<DbfField> fields = point;
                     fields.push_back({"PRICE", 'Y', 8, 4});
                     fields.push_back({"SEEN", 'T', 8, 0});
                     // Currency is an 8-byte integer in ten-thousandths, low byte first: 0x01E240
                     // = 123456, which reads as 12.3456.
                     const std::string price("\x40\xE2\x01\0\0\0\0\0", 8);  // 12.3456
                     const std::string seen("\x59\x69\x25\0\0\x2E\x93\x02", 8);
                     dir.Write("in.dbf", DbfBytes(fields, {{"a", "-78.5", "35.25", price, seen}}));
                   },
                   {"in.dbf", "out.gsb", "NAME"},
                   kSuccess,
                   {"Created out.gsb successfully."},
                   {"in.dbf", "out.gsb", "out.gsa", "Error.log"}});  // the columns' warnings
  RunCases(cases);
}

// A misspelled id field names the objects by the first field, and says so
// on the console and in the log, with the name looked for and the fields
// there are.
TEST(GsbbuildInputsTest, MisspelledIdFieldWarns) {
  // Both the console and the log must start with the notice and list every field the table has, in
  // order.
  const std::string shapeWarning =
      "WARNING: Specified id parameter could not be found. Parameter set to first column in "
      ".dbf file.\n"
      "The id field NAMEE is not a field of in.dbf; its fields are: AREA, PERIMETER, CNTY_, "
      "CNTY_ID, NAME, FIPS, FIPSNO, CRESS_ID, BIR74, SID74, NWBIR74, BIR79, SID79, NWBIR79.\n";
  const std::string textWarning =
      "WARNING: Specified id parameter could not be found. Parameter set to first column in "
      ".csv file.\n"
      "The id field NAMEE is not a field of in.csv; its fields are: NAME, LON, LAT.\n";
  const struct {
    const char* name;
    std::function<void(const TempDir&)> write;
    const char* input;
    std::string warning;
    const char* firstName;
  } cases[] = {
      {"shapefile", [](const TempDir& dir) { NcFiles().WriteTo(dir); }, "in.shp", shapeWarning,
       nullptr},
      {"text table",
       [](const TempDir& dir) {
         dir.Write("in.fmt", kPointFormat);
         dir.Write("in.csv", "NAME,LON,LAT\n\"a\",-78.5,35.25\n");
       },
       "in.csv", textWarning, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.write(dir);
    // NAMEE is no field of either input; /Log makes out.gsb.log be written for the check below.
    Outcome run = RunGsbbuild(dir.path(), {c.input, "out.gsb", "NAMEE", "/Log"});
    EXPECT_EQ(run.status, kSuccess) << run.out;
    // rfind with position 0 matches only at the start, so the warning must be the output's first
    // text.
    EXPECT_EQ(run.out.rfind(c.warning, 0), 0u) << run.out;
    // The log must equal the warning and the two progress lines exactly, with nothing else.
    EXPECT_EQ(ReadAll(dir.File("out.gsb.log")),
              c.warning + "Processing...\nCreated out.gsb successfully.\n");
    std::vector<gsbtest::Record> records = gsbtest::File(dir.File("out.gsb")).Records();
    ASSERT_FALSE(records.empty());
    // The shapefile case passes nullptr and skips the name check; the text table's first field,
    // NAME, makes "a" the first object's name.
    if (c.firstName) {
      EXPECT_EQ(records[0].name, c.firstName);
    }
  }
  // A field that is there gives no warning.
  TempDir dir;
  NcFiles().WriteTo(dir);
  // "name" in lower case matches NAME without a warning, so the field is found whatever its case.
  Outcome run = RunGsbbuild(dir.path(), {"in.shp", "out.gsb", "name"});
  EXPECT_EQ(run.status, kSuccess) << run.out;
  EXPECT_EQ(run.out.find("WARNING"), std::string::npos) << run.out;
}

// Records passed over are named by their number; the table library's
// warnings read as a batch run's: no source file and line of the library,
// no "If you wish to continue".
TEST(GsbbuildInputsTest, WarningsNameTheirRecordsWithoutPrompts) {
  TempDir dir;
  NcFiles nc;
  // Type 0 at record offset + 8 makes records 2 and 4 null shapes.
  for (uint32_t k : {2u, 4u}) StoreU32LE(nc.shp, RecordOffset(nc.shx, k) + 8, 0);  // null shapes
  nc.WriteTo(dir);
  Outcome run = RunGsbbuild(dir.path(), {"in.shp", "out.gsb", "NAME"});
  EXPECT_EQ(run.status, kSuccess) << run.out;
  const std::string passed =
      ": Feature type not recognized. It will not be inserted into the GSB.\n";
  // The two notices must be adjacent lines, each opening with its record number.
  EXPECT_NE(run.out.find("\nRecord 2" + passed + "Record 4" + passed), std::string::npos)
      << run.out;
  // Record 1 is stored, so it must not be named.
  EXPECT_EQ(run.out.find("Record 1:"), std::string::npos) << run.out;

  TempDir table;
  // PRICE and COST are both currency columns, so the warning must appear for each; COST is all
  // zero bytes.
  table.Write("in.dbf", DbfBytes({{"NAME", 'C', 10, 0},
                                  {"LON", 'N', 12, 6},
                                  {"LAT", 'N', 12, 6},
                                  {"PRICE", 'Y', 8, 4},
                                  {"COST", 'Y', 8, 4}},
                                 {{"a", "-78.5", "35.25", std::string("\x40\xE2\x01\0\0\0\0\0", 8),
                                   std::string(8, '\0')}}));
  run = RunGsbbuild(table.path(), {"in.dbf", "out.gsb", "NAME"});
  EXPECT_EQ(run.status, kSuccess) << run.out;
  const std::string log = ReadAll(table.File("Error.log"));
  // Each column is warned of once in the run, however often the build asks
  // the table for its fields, and under a warning's heading.
  for (const char* field : {"'PRICE'", "'COST'"}) {
    const std::string said = std::string("Field ") + field + " is of a potentially unsupported";
    const size_t first = log.find(said);
    EXPECT_NE(first, std::string::npos) << log;
    // Searching again from just past the first match must find nothing, so each column is warned
    // of exactly once.
    EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
  }
  // Each warning carries this heading, and no success line may appear in the log.
  EXPECT_NE(log.find("*** Warning:  *** 11000028: Warning - "), std::string::npos) << log;
  EXPECT_EQ(log.find("Success:"), std::string::npos) << log;
  EXPECT_NE(log.find("*** CQmsFolioRackTable::Open\nField 'PRICE' is of a potentially unsupported "
                     "datatype.\nAn attempt will be made to convert the data to a string "
                     "representation.\n"),
            std::string::npos)
      << log;
  // None of the library's interactive prompts, nor its source file and line, may reach the log.
  EXPECT_EQ(log.find("If you wish"), std::string::npos) << log;
  EXPECT_EQ(log.find("*** File:"), std::string::npos) << log;
  EXPECT_EQ(log.find("*** Line"), std::string::npos) << log;
}

// Number columns keep every digit: values that 32 bits cannot hold at the
// decimals they use are kept as their texts (without zeros that end a
// fraction); others stay numbers.
TEST(GsbbuildInputsTest, NumbersKeepTheirDecimals) {
  TempDir dir;
  dir.Write("in.dbf", DbfBytes({{"NAME", 'C', 10, 0},
                                {"LON", 'N', 12, 6},
                                {"LAT", 'N', 12, 6},
                                {"FINE", 'N', 24, 15},
                                {"LONGER", 'N', 24, 15}},
                               {{"a", "-78.5", "35.25", "0.114000000000000", "33.915980747862420"},
                                {"b", "-79", "36", "1825.000000000000000", "-0.000000000000001"}}));
  // A .dbf alone as input, its LON and LAT columns giving the points.
  Outcome run = RunGsbbuild(dir.path(), {"in.dbf", "out.gsb", "NAME"});
  ASSERT_EQ(run.status, kSuccess) << run.out;
  DlContext* context = DlInit("");
  DlFile* file = DlFileOpen(context, dir.File("out.gsa").c_str());
  ASSERT_NE(file, nullptr);
  DlField* fine = DlFieldGet(file, "FINE");
  DlField* longer = DlFieldGet(file, "LONGER");
  ASSERT_NE(fine, nullptr);
  ASSERT_NE(longer, nullptr);
  // FINE must stay a number: its values need only 3 decimals once trailing zeros go (0.114 and
  // 1825.0), so 0.114 is kept as 114 and 1825 as 1825000.
  EXPECT_EQ(DlFieldGetAttribute(fine, 10, nullptr, 0), 'N');
  EXPECT_EQ(DlFieldGetAttribute(fine, 3, nullptr, 0), 3);
  // LONGER must become text: -0.000000000000001 needs 15 decimals, and 33.91598074786242 times
  // 10^15 is far past 2147483647, the largest 32-bit value.
  EXPECT_EQ(DlFieldGetAttribute(longer, 10, nullptr, 0), 'C');
  const struct {
    int32_t record;
    int32_t fine;
    const char* longer;
  } rows[] = {{1, 114, "33.91598074786242"}, {2, 1825000, "-0.000000000000001"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.record);
    ASSERT_EQ(DlFileSearchInt(file, r.record), 1);
    EXPECT_EQ(DlFieldGetNum(fine), r.fine);
    char text[64];
    ASSERT_EQ(DlFieldGetString(longer, nullptr, text, 63), 1);
    EXPECT_STREQ(text, r.longer);
  }
  DlTerm(context);
}

// A number with more decimals than its field is cut to them, and raised by
// one only when the part cut off is above 0.4 and the number is positive: a
// negative one is only truncated.
TEST(GsbbuildInputsTest, NumbersBeyondTheirDecimals) {
  TempDir dir;
  // B keeps 1 decimal and C keeps 3, so each value below has more decimals than its field.
  dir.Write("in.fmt",
            "TYPE=,\nEOL=LF\nFLN=Yes\n\nNAME Character 12\nLON Numeric 11.6\n"
            "LAT Numeric 10.6\nB Numeric 8.1\nC Numeric 8.3\n");
  dir.Write("in.csv",
            "NAME,LON,LAT,B,C\n"
            "a,-78.5,35.25,-1.26,-2.0046\n"
            "b,-79,36,1.26,2.0046\n"
            "c,-79,36,-1.24,-2.0041\n");
  Outcome run = RunGsbbuild(dir.path(), {"in.csv", "out.gsb", "NAME"});
  ASSERT_EQ(run.status, kSuccess) << run.out;
  DlContext* context = DlInit("");
  DlFile* file = DlFileOpen(context, dir.File("out.gsa").c_str());
  ASSERT_NE(file, nullptr);
  DlField* b = DlFieldGet(file, "B");
  DlField* c = DlFieldGet(file, "C");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  // The fields keep the decimals declared in in.fmt, not the ones the values carry.
  EXPECT_EQ(DlFieldGetAttribute(b, 3, nullptr, 0), 1);
  EXPECT_EQ(DlFieldGetAttribute(c, 3, nullptr, 0), 3);
  // For B at 1 decimal, 1.26 becomes 13 (the 0.06 cut off is above 0.04), while -1.26 and -1.24
  // both become -12. For C at 3, 2.0046 becomes 2005, while -2.0046 and -2.0041 become -2004.
  const struct { int32_t record, b, c; } rows[] = {{1, -12, -2004}, {2, 13, 2005}, {3, -12, -2004}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.record);
    ASSERT_EQ(DlFileSearchInt(file, r.record), 1);
    EXPECT_EQ(DlFieldGetNum(b), r.b);
    EXPECT_EQ(DlFieldGetNum(c), r.c);
  }
  DlTerm(context);
}

}  // namespace

}  // namespace GSB_UNITY_ID
