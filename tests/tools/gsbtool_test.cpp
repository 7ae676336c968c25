// gsbtool as users run it: the lines it reads (CR LF), the nearest search's
// distance and its cut-off note, the words it refuses, attribute names it
// does not know, its help and the bounds of info; what docs/gsbtool.md says of
// names (number ids, duplicates, exports, trade areas).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/dbf_column.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "zonelib.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::FixturePath;
using testsupport::SharedDataPath;
using testsupport::TempDir;

using testsupport::Outcome;

Outcome Execute(const TempDir& dir, const char* program, const std::vector<std::string>& words,
                const std::string& input = "") {
  return testsupport::RunProgram(dir, program, words, input);
}

Outcome Tool(const TempDir& dir, const std::vector<std::string>& words,
             const std::string& input = "") {
  return Execute(dir, GSBTOOL_PATH, words, input);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The counties (by gsbbuild, with their attribute file), the cities (by
// gsbtool import, points named by city) and seven places with their
// populations (by gsbbuild from a text table), built once.
class GsbtoolTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    counties_ = dir_->File("nc.gsb");
    cities_ = dir_->File("cities.gsb");
    const Outcome built =
        Execute(*dir_, GSBBUILD_PATH, {SharedDataPath("nc/nc.shp"), counties_, "NAME"});
    ASSERT_EQ(built.status, 1) << built.out;
    const Outcome imported = Tool(
        *dir_, {"import", SharedDataPath("naturalearth/naturalearth_cities.shp"), cities_, "name"});
    ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
    for (const char* name : {"places.csv", "places.fmt"})
      std::filesystem::copy_file(FixturePath(std::string("tables/") + name), dir_->File(name));
    places_ = dir_->File("places.gsb");
    const Outcome table =
        Execute(*dir_, GSBBUILD_PATH, {dir_->File("places.csv"), places_, "NAME"});
    ASSERT_EQ(table.status, 1) << table.out;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static TempDir* dir_;
  static std::string counties_;
  static std::string cities_;
  static std::string places_;
};

TempDir* GsbtoolTest::dir_ = nullptr;
std::string GsbtoolTest::counties_;
std::string GsbtoolTest::cities_;
std::string GsbtoolTest::places_;

TEST_F(GsbtoolTest, PointLinesEndingInCrLfAreRead) {
  const Outcome run = Tool(*dir_, {"contains", counties_}, "-78.64 35.78\r\n-80.84\t35.23\r\n\r\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "-78.64 35.78: Wake\n-80.84 35.23: Mecklenburg\n\n");
  EXPECT_EQ(run.err, "");
}

// One line out for every line in: a blank line gives an empty one, a line
// that holds no point says so in its place (and the run ends with 1).
TEST_F(GsbtoolTest, AnswersStayInStepWithTheLinesAsked) {
  const std::string input = "-40 30\nabc\n\n-78.64 35.78\n-78.64\n";
  const Outcome run = Tool(*dir_, {"contains", counties_}, input);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "-40 30: -\nabc: not a point\n\n-78.64 35.78: Wake\n-78.64: not a point\n");
  EXPECT_EQ(run.err, "gsbtool: not a point: abc\ngsbtool: not a point: -78.64\n");
  const Outcome distance = Tool(*dir_, {"distance", counties_, "Wake"}, input);
  EXPECT_EQ(distance.status, 1);
  EXPECT_EQ(std::count(distance.out.begin(), distance.out.end(), '\n'), 5) << distance.out;
}

// A point is two numbers separated by blanks, on the earth: any other line
// is answered in its place, never read as another point (a decimal comma
// once gave -78 64) nor answered "-" (a longitude of 200).
TEST_F(GsbtoolTest, LinesThatHoldNoPointOnTheEarthAreAnsweredSo) {
  const struct {
    const char* line;
    const char* answer;
  } cases[] = {
      {"-78,64 35,78", "-78,64 35,78: not a point"},
      {"-78.64 35.78 foo", "-78.64 35.78 foo: not a point"},
      {"-78.64,35.78", "-78.64,35.78: not a point"},
      {"+-78.64 35.78", "+-78.64 35.78: not a point"},
      {"nan 35", "nan 35: not a point"},
      {"200 35", "200 35: longitude outside -180 to 180"},
      {"-180.5 0", "-180.5 0: longitude outside -180 to 180"},
      {"-78.64 90.000001", "-78.64 90.000001: latitude outside -90 to 90"},
      {" \t-78.64\t 35.78  ", "-78.64 35.78: Wake"},
      {"+180 -90", "+180 -90: -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome run = Tool(*dir_, {"contains", counties_}, std::string(c.line) + "\n");
    EXPECT_EQ(run.out, std::string(c.answer) + "\n");
    const bool answered = std::string(c.answer).find(": not a point") == std::string::npos &&
                          std::string(c.answer).find(" outside ") == std::string::npos;
    EXPECT_EQ(run.status, answered ? 0 : 1);
    EXPECT_EQ(run.err == "", answered) << run.err;
  }
}

TEST_F(GsbtoolTest, NearestSaysWhenTheSearchDistanceCutTheAnswersOff) {
  // Mid-Atlantic: no city within the default 366000 feet.
  const std::string ocean = "-40 30\n";
  Outcome run = Tool(*dir_, {"nearest", cities_, "2"}, ocean);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "-40 30: - [0 of 2 within the search distance of 366000 ft]\n");
  // The greatest distance reaches two cities, nearest first, and says nothing more.
  run = Tool(*dir_, {"nearest", cities_, "2", "--distance", "36521358"}, ocean);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Count(run.out, " ft)"), 2u) << run.out;
  EXPECT_EQ(run.out.find('['), std::string::npos) << run.out;
  // Near Paris with a short distance: one city within it, the note says so.
  run = Tool(*dir_, {"nearest", cities_, "-d", "30000", "3"}, "2.35 48.86\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Paris ("), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[1 of 3 within the search distance of 30000 ft]"), std::string::npos)
      << run.out;
}

// radius prints its hits nearest first, the same line however many queries
// came before it (the first answered from the file's spatial index, the
// later ones from the tree made of it once a 64th of the 243 cities were
// asked), and as knearest prints that many.
TEST_F(GsbtoolTest, RadiusPrintsItsHitsNearestFirstWhateverCameBefore) {
  std::string input;
  for (int i = 0; i < 8; ++i) input += "10 50\n";
  const Outcome radius = Tool(*dir_, {"radius", cities_, "3000000"}, input);
  ASSERT_EQ(radius.status, 0) << radius.err;
  const std::string first = radius.out.substr(0, radius.out.find('\n') + 1);
  std::string same;
  for (int i = 0; i < 8; ++i) same += first;
  EXPECT_EQ(radius.out, same);
  std::vector<long> feet;
  for (size_t at = first.find(" ("); at != std::string::npos; at = first.find(" (", at + 1))
    feet.push_back(std::stol(first.substr(at + 2)));
  ASSERT_GT(feet.size(), 5u) << first;
  EXPECT_TRUE(std::is_sorted(feet.begin(), feet.end())) << first;
  const Outcome nearest =
      Tool(*dir_, {"knearest", cities_, std::to_string(feet.size())}, "10 50\n");
  EXPECT_EQ(nearest.out, first);
}

// nearest and knearest give the k least by the distance they print (whole
// feet) and then record number, so both print one line for every k. Here
// record 1 lies 2042.38 feet away, record 2 2042.01 feet, record 3 (mirror
// of record 1) 2042.38 and record 4 2041.27; the names sort otherwise.
TEST(GsbtoolNearestTies, EqualWholeFeetComeByRecordNumberInBoth) {
  TempDir dir;
  dir.Write("ties.bna",
            "\"p\",\"\",1\n0.005606,0\n\"m\",\"\",1\n0,0.005605\n"
            "\"k\",\"\",1\n-0.005606,0\n\"w\",\"\",1\n0.005603,0\n");
  const Outcome made = Tool(dir, {"import", dir.File("ties.bna"), dir.File("ties.gsb")});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::vector<std::string> answers = {"w (2041 ft)", "p (2042 ft)", "m (2042 ft)",
                                            "k (2042 ft)"};
  std::string line = "0 0:";
  for (size_t k = 1; k <= answers.size(); ++k) {
    line += (k == 1 ? " " : "; ") + answers[k - 1];
    for (const char* command : {"nearest", "knearest"}) {
      SCOPED_TRACE(std::string(command) + " " + std::to_string(k));
      const Outcome run =
          Tool(dir, {command, dir.File("ties.gsb"), std::to_string(k)}, "0 0\n0 0\n");
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, line + "\n" + line + "\n");
    }
  }
}

// The criteria reach the search whole (they once pointed into words gone by
// then, which AddressSanitizer caught), also when the distance comes after
// them; a criterion the search cannot read fails with its reason before the
// first point is read.
TEST_F(GsbtoolTest, NearestWithCriteriaPassesOnlyTheObjectsThatMeetThem) {
  const std::string chicago = "-87.6 41.9\n";
  Outcome run = Tool(*dir_, {"nearest", places_, "2", "-d", "36521358"}, chicago);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("-87.6 41.9: Springfield (", 0), 0u) << run.out;
  run = Tool(*dir_, {"nearest", places_, "2", "POP > 250000", "-d", "36521358"}, chicago);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("-87.6 41.9: St. Louis (", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("; Washington, D.C. ("), std::string::npos) << run.out;
  // Before the first point: also when none comes, and with no answer line.
  for (const std::string& points : {chicago, std::string()}) {
    run = Tool(*dir_, {"nearest", places_, "2", "POP >>"}, points);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("gsbtool: reading the criteria failed (100) The search criteria did "
                           "not parse correctly"),
              std::string::npos)
        << run.err;
  }
  // A boundary file without an attribute file (gsbtool import makes none)
  // is said to have none, not to lack the field.
  run = Tool(*dir_, {"nearest", cities_, "2", "POP > 1000"}, chicago);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "gsbtool: reading the criteria failed (100) No attribute file was found. Cannot "
            "filter without attributes.\n");
}

// An input on a datum apart from WGS 84 is imported with a warning on
// standard error, in gsbbuild's words: NAD27's points moved onto WGS 84.
TEST_F(GsbtoolTest, ImportSaysADatumApartFromWgs84) {
  for (const char* extension : {".shp", ".shx", ".dbf", ".prj"})
    dir_->Write(std::string("n27") + extension,
                testsupport::ReadAll(SharedDataPath(std::string("nc/nc") + extension)));
  const Outcome run = Tool(*dir_, {"import", dir_->File("n27.shp"), dir_->File("n27.gsb")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "gsbtool: warning: " + dir_->File("n27.prj") +
                         " names the datum \"D_North_American_1927\", NAD27 (datum 62 of the "
                         "map-table library), not WGS 84: its points are moved onto WGS 84 by the "
                         "map-table library's formula shift for that datum (NAD27: about 45 m in "
                         "Boston), to within 19 m of where PROJ moves them in the conterminous "
                         "United States, 26 m in Canada and 60 m in Alaska\n");
}

// A .prj in another unit than the degree or from another meridian than
// Greenwich is refused in gsbbuild's words; one on NAD83 in any
// realization is imported without a word.
TEST_F(GsbtoolTest, ImportRefusesAnglesOtherThanDegreesFromGreenwich) {
  const struct {
    const char* name;
    const char* prj;
    int status;
    std::string err;  // after the .prj's path
  } cases[] = {
      {"grads from Paris",
       "GEOGCS[\"NTF\",PRIMEM[\"Paris\",2.33722917],UNIT[\"Grad\",0.0157079632679489]]", 1,
       " measures longitudes and latitudes in \"Grad\" (0.0157079632679489 radians) from the "
       "prime meridian \"Paris\" (2.33722917 degrees). The input must be in degrees of "
       "longitude and latitude from Greenwich; reproject it first: ogr2ogr -t_srs EPSG:4326 "},
      {"NAD83(2011) in the ESRI form",
       "GEOGCS[\"GCS_NAD_1983_2011\",DATUM[\"D_NAD_1983_2011\"],PRIMEM[\"Greenwich\",0.0],UNIT["
       "\"Degree\",0.0174532925199433]]",
       0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* extension : {".shp", ".shx", ".dbf"})
      dir_->Write(std::string("a") + extension,
                  testsupport::ReadAll(SharedDataPath(std::string("nc/nc") + extension)));
    dir_->Write("a.prj", c.prj);
    const Outcome run =
        Tool(*dir_, {"import", dir_->File("a.shp"), dir_->File("a.gsb"), "NAME", "--overwrite"});
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err, "gsbtool: " + dir_->File("a.prj") + c.err + "a_4326.shp " +
                             dir_->File("a.shp") + "\n");
      EXPECT_FALSE(std::filesystem::exists(dir_->File("a.gsb")));
    }
  }
}

TEST_F(GsbtoolTest, RefusesWordsThatAreNoCountOrDistance) {
  struct Case {
    const char* why;
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {"zero", {"0"}, "k must be a whole number from 1 to 65536, not '0'"},
      {"negative", {"-3"}, "k must be a whole number from 1 to 65536, not '-3'"},
      {"fraction", {"2.5"}, "not '2.5'"},
      {"text", {"three"}, "not 'three'"},
      {"beyond the most", {"65537"}, "not '65537'"},
      {"distance too short", {"1", "--distance", "100"}, "the search distance must be whole feet"},
      {"distance missing", {"1", "-d"}, "the search distance must be whole feet"},
      {"distance not a number", {"1", "-d", "far"}, "the search distance must be whole feet"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"nearest", cities_};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Outcome run = Tool(*dir_, words, "2.35 48.86\n");
    EXPECT_EQ(run.status, 2) << c.why;
    EXPECT_EQ(run.out, "") << c.why;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.why << ": " << run.err;
  }
}

TEST_F(GsbtoolTest, UnknownAttributeIsReportedOnce) {
  const Outcome run =
      Tool(*dir_, {"contains", counties_, "FIPS", "NOSUCH"}, "-78.64 35.78\n-80.84 35.23\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "-78.64 35.78: Wake FIPS=37183\n-80.84 35.23: Mecklenburg FIPS=37119\n");
  EXPECT_EQ(run.err, "gsbtool: " + counties_ + ": no attribute named NOSUCH\n");
}

// Number fields of blanks or asterisks (tests/data/nulls: N and F columns)
// come back empty, never 0 or asterisks; a 0 stays 0.
TEST(GsbtoolEmptyNumbers, ContainsShowsThemEmpty) {
  TempDir dir;
  for (const char* ext : {"shp", "shx", "dbf"}) {
    dir.Write(std::string("nulls.") + ext,
              testsupport::ReadAll(testsupport::FixturePath(std::string("nulls/nulls.") + ext)));
  }
  const Outcome built =
      Execute(dir, GSBBUILD_PATH, {dir.File("nulls.shp"), dir.File("nulls.gsb"), "NAME"});
  ASSERT_EQ(built.status, 1) << built.out;
  const Outcome run = Tool(dir, {"contains", dir.File("nulls.gsb"), "LIFE", "POP", "RATE"},
                           "5 5\n25 5\n45 5\n65 5\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "5 5: full LIFE=72.5 POP=1234567 RATE=0.125\n"
            "25 5: blank LIFE= POP= RATE=\n"
            "45 5: stars LIFE= POP= RATE=\n"
            "65 5: mixed LIFE= POP=0 RATE=\n");
}

TEST_F(GsbtoolTest, HelpGoesToStandardOutputWithExitZero) {
  for (const char* flag : {"--help", "-h"}) {
    const Outcome run = Tool(*dir_, {flag});
    EXPECT_EQ(run.status, 0) << flag;
    EXPECT_EQ(run.out.rfind("usage: gsbtool import", 0), 0u) << flag << ": " << run.out;
    EXPECT_EQ(run.err, "") << flag;
  }
  // Without a command the usage is an error.
  const Outcome bare = Tool(*dir_, {});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err.rfind("usage: gsbtool import", 0), 0u);
}

// What went wrong, in one line that names it; wrong words are followed by
// the usage of the command used (the whole usage for a command unknown).
TEST_F(GsbtoolTest, MessagesNameWhatWentWrong) {
  const std::string points = dir_->Write("pts.txt", "-78.64 35.78\n");
  const std::string shapefile = SharedDataPath("nc/nc.shp");
  const std::string twice = dir_->Write("twice.csv", "s1,-78.6,35.7\ns1,-78.5,35.8\n");
  const std::string nodbf =
      dir_->Write("nodbf.shp", testsupport::ReadAll(SharedDataPath("nc/nc.shp")));
  dir_->Write("nodbf.shx", testsupport::ReadAll(SharedDataPath("nc/nc.shx")));
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string err;         // the message; for 2 the usage follows
    const char* usage = "";  // the command whose usage follows; "" for the whole
  } cases[] = {
      {{"frob"}, 2, "gsbtool: unknown command 'frob'\n", ""},
      {{"frob", "x.gsb"}, 2, "gsbtool: unknown command 'frob'\n", ""},
      {{"names"}, 2, "gsbtool: wrong number of words for names\n", "names"},
      {{"nearest", cities_, "0"},
       2,
       "gsbtool: k must be a whole number from 1 to 65536, not '0'\n",
       "nearest"},
      {{"nearest", cities_}, 2, "gsbtool: wrong number of words for nearest\n", "nearest"},
      {{"tradearea", "s.csv", "c.csv", "o", "square", "5"},
       2,
       "gsbtool: unknown trade area kind 'square'\n",
       "tradearea"},
      {{"rect", counties_, "-80", "35", "east", "36"},
       2,
       "gsbtool: a corner must be a number of degrees, not 'east'\n",
       "rect"},
      {{"info", dir_->File("nosuch.gsb")},
       1,
       "gsbtool: opening " + dir_->File("nosuch.gsb") + " failed (2) No such file or directory\n"},
      {{"import", dir_->File("nosuch.shp"), dir_->File("o.gsb")},
       1,
       "gsbtool: " + dir_->File("nosuch.shp") + ": No such file or directory\n"},
      // Said once, in gsbtool's line, not first by the shapefile reader too.
      {{"import", nodbf, dir_->File("o.gsb")},
       1,
       "gsbtool: opening " + nodbf + " failed (100) " + dir_->File("nodbf.dbf") +
           ": No such file or directory\n"},
      // A folder whose file system takes no new files is there all the same.
      {{"import", shapefile, "/proc/o.gsb"},
       1,
       "gsbtool: cannot make a file in /proc: the folder takes no new files\n"},
      // The library refuses a store it has by its code for no memory.
      {{"tradearea", twice, points, dir_->File("o.gsb"), "ring", "1"},
       1,
       "gsbtool: " + twice +
           ":2: store s1 is given twice (104) Cannot add same store to store list twice.\n"},
      // The words in another order: no boundary file where one is asked for.
      {{"contains", points, counties_},
       1,
       "gsbtool: " + points + " is not a boundary file, or one cut short\n"},
      {{"info", shapefile}, 1, "gsbtool: " + shapefile + " is not a boundary file\n"},
      {{"export", "shp", points, dir_->File("o.shp")},
       1,
       "gsbtool: " + points + " is not a boundary file, or one cut short\n"},
      // A file of points where standard input is meant, not an attribute.
      {{"contains", counties_, points},
       2,
       "gsbtool: " + points + " is a file, not an attribute of " + counties_ +
           ": points are read from standard input (gsbtool contains " + counties_ + " < " + points +
           ")\n",
       "contains"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : ""));
    const Outcome run = Tool(*dir_, c.words);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    std::string usage;
    if (c.status == 2) {
      const Outcome help = Tool(*dir_, c.usage[0] ? std::vector<std::string>{c.usage, "--help"}
                                                  : std::vector<std::string>{"--help"});
      usage = help.out;
    }
    EXPECT_EQ(run.err, c.err + usage);
  }
}

// Each command takes its own number of words, checked before anything is
// opened: one word fewer or more is refused with the command's usage. Only
// the commands that write take --overwrite out of the count.
TEST_F(GsbtoolTest, EachCommandRefusesTooFewOrTooManyWords) {
  const std::vector<std::vector<std::string>> cases = {
      {"import", "in.shp"},
      {"import", "in.shp", "--overwrite"},
      {"import", "in.shp", "o.gsb", "NAME", "FIPS", "x"},
      {"info"},
      {"info", "a.gsb", "b.gsb"},
      {"info", "a.gsb", "--overwrite"},
      {"names", "a.gsb", "b.gsb"},
      {"contains"},
      {"nearest"},
      {"distance", "a.gsb"},
      {"distance", "a.gsb", "Wake", "x"},
      {"rect", "a.gsb", "1", "2", "3"},
      {"rect", "a.gsb", "1", "2", "3", "4", "5"},
      {"name", "a.gsb"},
      {"name", "a.gsb", "W*", "x"},
      {"radius", "a.gsb"},
      {"radius", "a.gsb", "10", "x"},
      {"knearest", "a.gsb", "2", "x"},
      {"zip4", "a.z9"},
      {"zip4", "a.z9", "a.gsb", "x"},
      {"tradearea", "s.csv", "c.csv", "o.gsb", "ring"},
      {"tradearea", "s.csv", "c.csv", "o.gsb", "ring", "1", "2", "3", "4"},
      {"export", "shp", "a.gsb"},
      {"export", "shp", "a.gsb", "o.shp", "x", "--overwrite"},
  };
  for (const std::vector<std::string>& words : cases) {
    std::string line;
    for (const std::string& word : words) line += word + " ";
    SCOPED_TRACE(line);
    const Outcome run = Tool(*dir_, words);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const Outcome help = Tool(*dir_, {words[0], "--help"});
    EXPECT_EQ(run.err, "gsbtool: wrong number of words for " + words[0] + "\n" + help.out);
  }
}

// The import counts what it stored and what it skipped, in the singular
// where there is one, and says why records were skipped, as gsbbuild does.
TEST_F(GsbtoolTest, ImportCountsWhatItSkippedAndSaysWhy) {
  const std::string shx = testsupport::ReadAll(SharedDataPath("nc/nc.shx"));
  const std::string why =
      ": Feature type not recognized (a null shape, a multipoint, a type with Z or M values, or a "
      "shape without points)";
  const struct {
    std::vector<uint32_t> nulls;  // records made null shapes
    std::string says;
  } cases[] = {
      {{}, "100 objects stored, 0 records skipped"},
      {{7}, "99 objects stored, 1 record skipped" + why},
      {{2, 4}, "98 objects stored, 2 records skipped" + why},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    TempDir dir;
    std::string shp = testsupport::ReadAll(SharedDataPath("nc/nc.shp"));
    for (uint32_t k : c.nulls) {
      // The record's offset in 16-bit words, big-endian, in the index.
      const size_t at = 100 + 8 * size_t(k - 1);
      const uint32_t words = uint32_t(uint8_t(shx[at])) << 24 |
                             uint32_t(uint8_t(shx[at + 1])) << 16 |
                             uint32_t(uint8_t(shx[at + 2])) << 8 | uint8_t(shx[at + 3]);
      shp.replace(size_t(words) * 2 + 8, 4, std::string(4, '\0'));
    }
    dir.Write("in.shp", shp);
    dir.Write("in.shx", shx);
    dir.Write("in.dbf", testsupport::ReadAll(SharedDataPath("nc/nc.dbf")));
    const Outcome run = Tool(dir, {"import", dir.File("in.shp"), dir.File("o.gsb"), "NAME"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), dir.File("in.shp") + ": " + c.says);
  }
}

// The set of the test data named, copied into dir as in.shp, .shx, .dbf.
void CopyFixtureSet(const TempDir& dir, const std::string& set) {
  for (const char* extension : {".shp", ".shx", ".dbf"})
    dir.Write(std::string("in") + extension,
              testsupport::ReadAll(FixturePath("gdal/" + set + extension)));
}

// Whether a shapefile holds degrees is decided once for the file, so points
// and lines on the equator are where their file puts them; what cannot be
// stored right is said (metres without a .prj, read as millionths) or
// refused (longitudes of 0 to 360; Z shapes, none of which is stored), each
// in gsbbuild's words.
TEST(GsbtoolImportCoordinates, TheInputsUnitAndWhatIsSaidOfIt) {
  const struct {
    const char* name;
    const char* set;
    int status;
    std::string err;               // with %s for the folder
    std::vector<std::string> ask;  // a search of the boundary file made, and its points
    std::string answer;
  } cases[] = {
      {"points on the equator",
       "equator",
       0,
       "",
       {"knearest", "2", "10 0\n"},
       "10 0: A (0 ft); B (364 ft)\n"},
      {"a line along the equator",
       "along",
       0,
       "",
       {"distance", "L", "15 0\n"},
       "15 0: 0 ft outside\n"},
      {"metres of UTM 18N without a .prj",
       "utm18",
       0,
       "gsbtool: warning: %s/in.shp has no .prj, and its coordinates are no degrees of longitude "
       "and latitude (x 352220 to 458648, y 3881214 to 4009662): they are read as millionths of "
       "a degree, which puts it at longitude 0.35222 to 0.458648, latitude 3.881214 to 4.009662. "
       "If they are metres or feet of a projection, reproject it first, naming its system: "
       "ogr2ogr -s_srs EPSG:<code> -t_srs EPSG:4326 %s/in_4326.shp %s/in.shp\n",
       {},
       ""},
      {"longitudes of 0 to 360",
       "east",
       1,
       "gsbtool: %s/in.shp reaches longitude 210, beyond 180 degrees: a boundary file takes "
       "longitudes from -180 to 180, and no point asked of it would reach this one (longitude 210 "
       "is -150). Bring its longitudes into -180 to 180 first: ogr2ogr -wrapdateline -s_srs "
       "EPSG:4326 -t_srs EPSG:4326 %s/in_180.shp %s/in.shp\n",
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CopyFixtureSet(dir, c.set);
    const Outcome run = Tool(dir, {"import", dir.File("in.shp"), dir.File("o.gsb"), "NAME"});
    EXPECT_EQ(run.status, c.status) << run.err;
    std::string err = c.err;
    for (size_t at; (at = err.find("%s")) != std::string::npos;) err.replace(at, 2, dir.path());
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(std::filesystem::exists(dir.File("o.gsb")), c.status == 0);
    if (c.ask.empty()) continue;
    const Outcome asked = Tool(dir, {c.ask[0], dir.File("o.gsb"), c.ask[1]}, c.ask[2]);
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.out, c.answer);
  }
}

// A map table hands out degrees: points on the equator come back where they
// were.
TEST(GsbtoolImportCoordinates, MapTablePointsOnTheEquator) {
  TempDir dir;
  dir.Write("p.bna", "\"A\",\"\",1\n10,0\n\"B\",\"\",1\n10.001,0\n");
  ASSERT_EQ(Tool(dir, {"import", dir.File("p.bna"), dir.File("b.gsb")}).status, 0);
  const Outcome exported = Tool(dir, {"export", "tab", dir.File("b.gsb"), dir.File("p.TAB")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const Outcome run = Tool(dir, {"import", dir.File("p.TAB"), dir.File("p.gsb")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tool(dir, {"knearest", dir.File("p.gsb"), "2"}, "10 0\n").out,
            "10 0: A (0 ft); B (364 ft)\n");
}

// An import that would store nothing fails as gsbbuild's build does, naming
// the way out for Z shapes; records marked deleted are taken as live, and
// counted.
TEST(GsbtoolImportCoordinates, ZShapesFailAndDeletedRecordsAreCounted) {
  TempDir dir;
  std::string shp = testsupport::ReadAll(SharedDataPath("nc/nc.shp"));
  const std::string shx = testsupport::ReadAll(SharedDataPath("nc/nc.shx"));
  std::string dbf = testsupport::ReadAll(SharedDataPath("nc/nc.dbf"));
  const std::string polygon = shp;
  // Every record a PolygonZ, the header's type too.
  shp[32] = 15;
  for (size_t k = 0; k < 100; ++k) {
    const size_t at = 100 + 8 * k;
    const size_t words = size_t(uint8_t(shx[at])) << 24 | size_t(uint8_t(shx[at + 1])) << 16 |
                         size_t(uint8_t(shx[at + 2])) << 8 | uint8_t(shx[at + 3]);
    shp[words * 2 + 8] = 15;
  }
  dir.Write("in.shp", shp);
  dir.Write("in.shx", shx);
  dir.Write("in.dbf", dbf);
  Outcome run = Tool(dir, {"import", dir.File("in.shp"), dir.File("o.gsb"), "NAME"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "gsbtool: None of the 100 records of " + dir.File("in.shp") +
                         " could be stored: each was passed over as a feature type a GSB file does "
                         "not hold (a null shape, a multipoint, a type with Z or M values, or a "
                         "shape without points). Its shapes have Z or M values; drop them first: "
                         "ogr2ogr -dim XY " +
                         dir.File("in_xy.shp") + " " + dir.File("in.shp") + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.gsb")));

  const size_t header = uint8_t(dbf[8]) | uint8_t(dbf[9]) << 8;
  const size_t record = uint8_t(dbf[10]) | uint8_t(dbf[11]) << 8;
  for (size_t k : {3, 7}) dbf.at(header + (k - 1) * record) = '*';
  dir.Write("in.shp", polygon);
  dir.Write("in.dbf", dbf);
  run = Tool(dir, {"import", dir.File("in.shp"), dir.File("o.gsb"), "NAME"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "gsbtool: warning: " + dir.File("in.dbf") +
                         " holds 2 records marked deleted (the first is record 3): they are taken "
                         "as live records, as every record of a .dbf is\n");
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            dir.File("in.shp") + ": 100 objects stored, 0 records skipped");
  // gsbbuild takes them too, and each keeps its own attributes.
  const Outcome built =
      Execute(dir, GSBBUILD_PATH, {dir.File("in.shp"), dir.File("b.gsb"), "NAME"});
  ASSERT_EQ(built.status, 1) << built.out;
  const Outcome asked = Tool(dir, {"contains", dir.File("b.gsb"), "FIPS"}, "-80.6928 36.3883\n");
  EXPECT_EQ(asked.out, "-80.6928 36.3883: Surry FIPS=37171\n");  // record 3
}

// A terminal at standard input is told what is read there, and the points
// are read as from a file.
TEST_F(GsbtoolTest, ATerminalIsToldWhatIsRead) {
  if (!std::filesystem::exists(testsupport::kPython)) GTEST_SKIP() << "no Python for a terminal";
  const char* script =
      "import os, subprocess, sys\n"
      "m, s = os.openpty()\n"
      "p = subprocess.Popen(sys.argv[1:], stdin=s, stdout=subprocess.PIPE, "
      "stderr=subprocess.PIPE)\n"
      "os.close(s)\n"
      "os.write(m, b'-78.64 35.78\\n\\x04')\n"
      "out, err = p.communicate(timeout=120)\n"
      "sys.stdout.write(out.decode() + '|' + err.decode())\n"
      "sys.exit(p.returncode)\n";
  const Outcome run =
      Execute(*dir_, testsupport::kPython, {"-c", script, GSBTOOL_PATH, "contains", counties_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "-78.64 35.78: Wake\n|gsbtool: reading points from the terminal: longitude and "
            "latitude in degrees, one point a line; Ctrl-D ends\n");
  // Not when the points come from a file.
  EXPECT_EQ(Tool(*dir_, {"contains", counties_}, "-78.64 35.78\n").err, "");
}

// A field the input lacks names the objects by its first field: said on
// standard error in gsbbuild's words, with the fields there are; a field
// it has is taken without a word.
TEST_F(GsbtoolTest, ImportSaysWhichFieldNamesTheObjects) {
  TempDir dir;
  for (const char* ext : {"shp", "shx", "dbf"})
    dir.Write(std::string("sids.") + ext,
              testsupport::ReadAll(SharedDataPath(std::string("nc/nc.") + ext)));
  const Outcome run = Tool(dir, {"import", dir.File("sids.shp"), dir.File("x.gsb"), "NOSUCHFIELD"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string fields =
      "The id field NOSUCHFIELD is not a field of " + dir.File("sids.dbf") +
      "; its fields are: AREA, PERIMETER, CNTY_, CNTY_ID, NAME, FIPS, FIPSNO, CRESS_ID, BIR74, "
      "SID74, NWBIR74, BIR79, SID79, NWBIR79.\n";
  const std::string warning =
      "WARNING: Specified id parameter could not be found. Parameter set to first column in .dbf "
      "file.\n";
  EXPECT_EQ(run.err, "gsbtool: " + warning + "gsbtool: " + fields);
  const Outcome built =
      Execute(dir, GSBBUILD_PATH, {dir.File("sids.shp"), dir.File("b.gsb"), "NOSUCHFIELD"});
  EXPECT_EQ(built.status, 1) << built.out;
  EXPECT_NE(built.out.find(warning + fields), std::string::npos) << built.out;

  const Outcome named = Tool(dir, {"import", dir.File("sids.shp"), dir.File("y.gsb"), "NAME"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.err, "");

  // A second-name field it lacks is said too (in any letter case it has it).
  const Outcome second =
      Tool(dir, {"import", dir.File("sids.shp"), dir.File("z.gsb"), "NAME", "NOSUCH2"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "gsbtool: The second-name field NOSUCH2 is not a field of " +
                            dir.File("sids.dbf") +
                            ", so the objects have no second name; its fields are: AREA, "
                            "PERIMETER, CNTY_, CNTY_ID, NAME, FIPS, FIPSNO, CRESS_ID, BIR74, "
                            "SID74, NWBIR74, BIR79, SID79, NWBIR79.\n");
  const Outcome fips =
      Tool(dir, {"import", dir.File("sids.shp"), dir.File("f.gsb"), "NAME", "fips"});
  EXPECT_EQ(fips.status, 0);
  EXPECT_EQ(fips.err, "");
}

TEST_F(GsbtoolTest, InfoShowsTheBoundsInDegrees) {
  const Outcome run = Tool(*dir_, {"info", counties_});
  EXPECT_EQ(run.status, 0) << run.err;
  long b[4];
  const size_t at = run.out.find("bounds       ");
  ASSERT_NE(at, std::string::npos) << run.out;
  ASSERT_EQ(std::sscanf(run.out.c_str() + at, "bounds %ld %ld %ld %ld", &b[0], &b[1], &b[2], &b[3]),
            4);
  // Inside the counties' extent of the shapefile's header.
  EXPECT_NEAR(b[0], -84323862, 1000);
  EXPECT_NEAR(b[3], 36589649, 1000);
  char degrees[160];
  std::snprintf(degrees, sizeof degrees,
                "in degrees   %.6f %.6f %.6f %.6f (west south east north)\n", b[0] / 1e6,
                b[1] / 1e6, b[2] / 1e6, b[3] / 1e6);
  EXPECT_NE(run.out.find(degrees), std::string::npos) << run.out;
}

// ---- what the reference says users meet -------------------------------------------

// A number id field names objects by its text as the input gives it.
TEST_F(GsbtoolTest, NumberIdNamesFollowTheInput) {
  const std::string shp = SharedDataPath("nc/nc.shp");
  ASSERT_EQ(Execute(*dir_, GSBBUILD_PATH, {shp, dir_->File("fips.gsb"), "FIPSNO"}).status, 1);
  ASSERT_EQ(Execute(*dir_, LIO_PATH, {"load", shp, dir_->File("fips.TAB")}).status, 0);
  ASSERT_EQ(
      Execute(*dir_, GSBBUILD_PATH, {dir_->File("fips.TAB"), dir_->File("fipstab.gsb"), "FIPSNO"})
          .status,
      1);
  EXPECT_EQ(Tool(*dir_, {"name", dir_->File("fips.gsb"), "37009*"}).out, "37009.000000\n");
  EXPECT_EQ(Tool(*dir_, {"name", dir_->File("fipstab.gsb"), "37009*"}).out, "37009\n");
}

// Of 31 counties named Washington, distance measures to the first in the
// input's order: Washington County, Maryland.
TEST_F(GsbtoolTest, DistanceToADuplicateNameTakesTheFirstInTheInput) {
  const std::string us = dir_->File("us.gsb");
  ASSERT_EQ(Tool(*dir_, {"import", SharedDataPath("us/us_counties.shp"), us, "name"}).status, 0);
  EXPECT_EQ(Count(Tool(*dir_, {"name", us, "Washington"}).out, "\n"), 31u);
  // Inside Washington County, Maryland (Hagerstown), far from the others.
  const Outcome run = Tool(*dir_, {"distance", us, "Washington"}, "-77.72 39.64\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(" ft inside\n"), std::string::npos) << run.out;
  // Names that share their first 8 characters come in the order of the
  // whole names: a prefix takes Charlotte County, Florida (the first
  // Charlotte of the input), not Charlottesville, Virginia.
  EXPECT_EQ(Tool(*dir_, {"name", us, "Charlotte*"}).out, "Charlotte\nCharlotte\nCharlottesville\n");
  const std::string inFlorida = "-81.9 26.95\n";
  const Outcome prefix = Tool(*dir_, {"distance", us, "Charlotte*"}, inFlorida);
  EXPECT_EQ(prefix.out, "-81.9 26.95: 30987 ft inside\n") << prefix.err;
  EXPECT_EQ(Tool(*dir_, {"distance", us, "Charlotte"}, inFlorida).out, prefix.out);
}

// A shapefile export holds NAME and NAME2 only, its records in name order;
// trade areas are named by store and level.
TEST_F(GsbtoolTest, ExportAndTradeAreaNames) {
  ASSERT_EQ(Tool(*dir_, {"export", "shp", counties_, dir_->File("out")}).status, 0);
  DbfHandle dbf{};
  ASSERT_EQ(dbOpen(&dbf, dir_->File("out").c_str()), 0);
  ASSERT_EQ(dbf.fieldCount, 2u);
  EXPECT_STREQ(dbf.fields[0].name, "NAME");
  EXPECT_STREQ(dbf.fields[1].name, "NAME2");
  std::vector<std::string> names;
  while (dbRead(&dbf) == 0) {
    std::string n = dbf.fields[0].value.text;
    names.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
  }
  dbClose(&dbf);
  ASSERT_EQ(names.size(), 100u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  const std::string stores = dir_->File("stores.csv"), customers = dir_->File("customers.csv");
  std::FILE* f = std::fopen(stores.c_str(), "w");
  std::fputs("S1,-78.64,35.78\n", f);
  std::fclose(f);
  f = std::fopen(customers.c_str(), "w");
  for (int i = 0; i < 20; ++i)
    std::fprintf(f, "S1,%.4f,%.4f\n", -78.64 + 0.01 * (i % 5 - 2) + 0.001 * i,
                 35.78 + 0.01 * (i / 5 - 2));
  std::fclose(f);
  const struct {
    std::vector<std::string> levels;
    const char* names;
  } kinds[] = {{{"ring", "1", "2", "3"}, "PMA S1 PR\nPMA S1 SR\nPMA S1 TR\n"},
               {{"nonoverlapping", "1", "2", "3"}, "PMA S1 PT\nPMA S1 ST\nPMA S1 TT\n"},
               {{"hull", "0.4", "0.7", "1"}, "PMA S1 PC\nPMA S1 SC\nPMA S1 ST\n"}};
  for (const auto& k : kinds) {
    // One output for every kind: each run replaces the one before.
    std::vector<std::string> words = {"tradearea", stores, customers, dir_->File("ta.gsb")};
    words.insert(words.end(), k.levels.begin(), k.levels.end());
    words.push_back("--overwrite");
    const Outcome made = Tool(*dir_, words);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(Tool(*dir_, {"names", dir_->File("ta.gsb")}).out, k.names) << k.levels[0];
  }
}

// Names and values may hold any byte: the searches write control characters
// escaped (\n, \t, \r, \\ and \xHH), so that every point asked still gets
// one line, and the text can be turned back into the name.
TEST(GsbtoolEscapes, ControlCharactersInNamesAndValues) {
  TempDir dir;
  std::vector<DbfField> fields = {testsupport::DbfColumn("NAME", DBF_CHARACTER, 16),
                                  testsupport::DbfColumn("NOTE", DBF_CHARACTER, 16)};
  const char* names[] = {"nl\nhere", "tab\tback\\slash",
                         "bell\x07"
                         "cr\rx"};
  testsupport::WriteShapefileRecords(dir.File("points"), fields, 3, [&](size_t i, ShapeHandle* s) {
    std::snprintf(fields[0].value.text, sizeof fields[0].value.text, "%s", names[i]);
    std::snprintf(fields[1].value.text, sizeof fields[1].value.text, "-");
    double xy[2] = {10 + double(i) / 100, 10};
    ASSERT_EQ(ShapeWritePoint(s, xy), 0);
  });
  testsupport::WriteShapefileRecords(dir.File("square"), fields, 1, [&](size_t, ShapeHandle* s) {
    std::snprintf(fields[0].value.text, sizeof fields[0].value.text, "sq\nuare");
    std::snprintf(fields[1].value.text, sizeof fields[1].value.text, "a\x1b[31m\x7f");
    double ring[10] = {9, 9, 9, 11, 11, 11, 11, 9, 9, 9};
    ShapePart part{5, ring};
    ShapePartList list{1, &part};
    ASSERT_EQ(ShapeWritePoly(s, &list, SHAPE_POLYGON), 0);
  });
  for (const char* base : {"points", "square"}) {
    const Outcome built = Execute(
        dir, GSBBUILD_PATH,
        {dir.File(std::string(base) + ".shp"), dir.File(std::string(base) + ".gsb"), "NAME"});
    ASSERT_EQ(built.status, 1) << built.out;
  }
  const std::string points = dir.File("points.gsb"), square = dir.File("square.gsb");
  const std::string asked = "10 10\n10.02 10\n";
  const struct {
    std::vector<std::string> words;
    std::string input, out;
  } cases[] = {
      {{"names", points}, "", "bell\\x07cr\\rx\nnl\\nhere\ntab\\tback\\\\slash\n"},
      {{"name", points, "nl*"}, "", "nl\\nhere\n"},
      {{"rect", square, "8", "8", "12", "12"}, "", "sq\\nuare\n"},
      {{"nearest", points, "1"},
       asked,
       "10 10: nl\\nhere (0 ft)\n10.02 10: bell\\x07cr\\rx (0 ft)\n"},
      {{"knearest", points, "1"},
       asked,
       "10 10: nl\\nhere (0 ft)\n10.02 10: bell\\x07cr\\rx (0 ft)\n"},
      {{"radius", points, "1"},
       asked,
       "10 10: nl\\nhere (0 ft)\n10.02 10: bell\\x07cr\\rx (0 ft)\n"},
      {{"contains", square, "NOTE"}, "10 10\n", "10 10: sq\\nuare NOTE=a\\x1B[31m\\x7F\n"},
  };
  for (const auto& c : cases) {
    const Outcome run = Tool(dir, c.words, c.input);
    EXPECT_EQ(run.status, 0) << c.words[0] << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.words[0];
  }
}

// An object whose name is empty is a hit like any other, listed as "";
// "-" is said only when nothing is found.
TEST(GsbtoolEmptyNames, AreListedByEverySearch) {
  TempDir dir;
  std::vector<DbfField> fields = {testsupport::DbfColumn("NAME", DBF_CHARACTER, 8),
                                  testsupport::DbfColumn("POP", DBF_NUMERIC, 6)};
  // An unnamed square (0,0)-(2,2) and B (1,1)-(3,3), which overlap.
  testsupport::WriteShapefileRecords(dir.File("sq"), fields, 2, [&](size_t i, ShapeHandle* s) {
    std::snprintf(fields[0].value.text, sizeof fields[0].value.text, "%s", i == 0 ? "" : "B");
    fields[1].value.number = i == 0 ? 10 : 20;
    const double lo = double(i), hi = lo + 2;
    double ring[10] = {lo, lo, lo, hi, hi, hi, hi, lo, lo, lo};
    ShapePart part{5, ring};
    ShapePartList list{1, &part};
    ASSERT_EQ(ShapeWritePoly(s, &list, SHAPE_POLYGON), 0);
  });
  // An unnamed point at (10,10) and P at (10.01,10).
  testsupport::WriteShapefileRecords(dir.File("pt"), fields, 2, [&](size_t i, ShapeHandle* s) {
    std::snprintf(fields[0].value.text, sizeof fields[0].value.text, "%s", i == 0 ? "" : "P");
    fields[1].value.number = 0;
    double xy[2] = {10 + double(i) / 100, 10};
    ASSERT_EQ(ShapeWritePoint(s, xy), 0);
  });
  for (const char* base : {"sq", "pt"}) {
    const Outcome built = Execute(
        dir, GSBBUILD_PATH,
        {dir.File(std::string(base) + ".shp"), dir.File(std::string(base) + ".gsb"), "NAME"});
    ASSERT_EQ(built.status, 1) << built.out;
  }
  const std::string sq = dir.File("sq.gsb"), pt = dir.File("pt.gsb");
  const struct {
    std::vector<std::string> words;
    std::string input, out;
  } cases[] = {
      {{"contains", sq},
       "0.5 0.5\n1.5 1.5\n2.5 2.5\n5 5\n",
       "0.5 0.5: \"\"\n1.5 1.5: \"\"; B\n2.5 2.5: B\n5 5: -\n"},
      {{"contains", sq, "POP"},
       "0.5 0.5\n1.5 1.5\n",
       "0.5 0.5: \"\" POP=10\n1.5 1.5: \"\" POP=10; B POP=20\n"},
      {{"names", sq}, "", "\"\"\nB\n"},
      {{"rect", sq, "0", "0", "0.5", "0.5"}, "", "\"\"\n"},
      {{"nearest", pt, "2"}, "10 10\n", "10 10: \"\" (0 ft); P (3587 ft)\n"},
      {{"knearest", pt, "1"}, "10 10\n", "10 10: \"\" (0 ft)\n"},
      {{"radius", pt, "10"}, "10 10\n50 50\n", "10 10: \"\" (0 ft)\n50 50: -\n"},
  };
  for (const auto& c : cases) {
    const Outcome run = Tool(dir, c.words, c.input);
    EXPECT_EQ(run.status, 0) << c.words[0] << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.words[0];
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
