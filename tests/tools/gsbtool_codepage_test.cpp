// Names that are not ASCII, from inputs that declare their code page: the
// boundary file keeps them as the input holds them and records the code
// page beside it ("<file>.cpg", one of its set); gsbtool prints them, and
// takes patterns, names and criteria, in the character set of the user's
// locale; a shapefile export names the code page for other programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "layerio.h"
#include "platform/codepage.h"
#include "platform/env.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::FixturePath;
using testsupport::Outcome;
using testsupport::ReadAll;
using testsupport::SharedDataPath;
using testsupport::TempDir;

// "Côte d'Ivoire" as the fixture holds it (code page 1252, the mark 0x57
// of its .dbf) and in UTF-8.
const std::string kLatin1Name = "C\xF4te d'Ivoire";
const std::string kUtf8Name = "C\xC3\xB4te d'Ivoire";

// A program run in dir with the locale's variables set as given (LC_ALL
// first, so that the host's own do not count).
Outcome RunIn(const TempDir& dir, const std::string& locale, const char* program,
              const std::vector<std::string>& words, const std::string& input = "") {
  std::vector<std::string> all = {"-c", "cd \"$0\" && exec env LC_ALL=\"$1\" \"${@:2}\"",
                                  dir.path(), locale, program};
  all.insert(all.end(), words.begin(), words.end());
  return testsupport::RunProgram(dir, "/bin/bash", all, input);
}

Outcome Tool(const TempDir& dir, const std::string& locale, const std::vector<std::string>& words,
             const std::string& input = "") {
  return RunIn(dir, locale, GSBTOOL_PATH, words, input);
}

void CopyFixture(const TempDir& dir, const std::string& set, const std::string& stem) {
  for (const char* extension : {".shp", ".shx", ".dbf", ".cpg"}) {
    const std::string from = FixturePath("gdal/" + set + extension);
    if (std::filesystem::exists(from)) dir.Write(stem + extension, ReadAll(from));
  }
}

bool Exists(const TempDir& dir, const std::string& name) {
  return std::filesystem::exists(dir.File(name));
}

// Whether the host has a locale whose character set is `set`.
class NamedLocale : public platform::EnvWrapper {
 public:
  explicit NamedLocale(const char* name) : EnvWrapper(platform::Env::Current()), name_(name) {}
  const char* GetEnv(const char* variable) override {
    return std::string(variable) == "LC_ALL" ? name_ : target_.GetEnv(variable);
  }

 private:
  const char* name_;
};
bool HostHasLocale(const char* name, const char* set) {
  NamedLocale env(name);
  platform::ScopedEnv scoped(env);
  return platform::LocaleCodeset() == set;
}

// The fixture imported into w.gsb, named by NAME.
class CodePageTest : public testing::Test {
 protected:
  void SetUp() override {
    CopyFixture(dir_, "ivoire", "ivoire");
    const Outcome run = Tool(dir_, "C", {"import", "ivoire.shp", "w.gsb", "NAME"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  TempDir dir_;
};

TEST_F(CodePageTest, TheImportRecordsTheCodePageBesideTheBoundaryFile) {
  EXPECT_EQ(ReadAll(dir_.File("w.gsb.cpg")), "1252");
  // The boundary file keeps the input's bytes.
  EXPECT_EQ(Tool(dir_, "C", {"names", "w.gsb"}).out, kLatin1Name + "\nGhana\n");
}

// Every command that prints names prints them in the locale's set; the
// C locale (and none) gets the bytes as stored.
TEST_F(CodePageTest, NamesArePrintedInTheLocalesCharacterSet) {
  struct Case {
    const char* locale;
    std::string name;  // as printed
  };
  std::vector<Case> cases = {{"C.UTF-8", kUtf8Name},
                             {"en_US.UTF-8", kUtf8Name},
                             {"C", kLatin1Name},
                             {"POSIX", kLatin1Name}};
  if (HostHasLocale("en_US", "ISO-8859-1")) cases.push_back({"en_US", kLatin1Name});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    Outcome run = Tool(dir_, c.locale, {"contains", "w.gsb"}, "-5 7.5\n-2 7.5\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "-5 7.5: " + c.name + "\n-2 7.5: Ghana\n");
    run = Tool(dir_, c.locale, {"names", "w.gsb"});
    EXPECT_EQ(run.out, c.name + "\nGhana\n");
    run = Tool(dir_, c.locale, {"rect", "w.gsb", "-5.5", "7.2", "-5", "7.4"});
    EXPECT_EQ(run.out, c.name + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// Patterns and names are given in the locale's set and matched against the
// file's bytes.
TEST_F(CodePageTest, PatternsAndNamesAreTakenInTheLocalesCharacterSet) {
  struct Case {
    const char* locale;
    std::string pattern;
    std::string found;
  } cases[] = {
      {"C.UTF-8", "C\xC3\xB4te*", kUtf8Name},
      {"C.UTF-8", "c\xC3\xB4TE D'IVOIRE", kUtf8Name},  // ASCII letters in any case
      {"en_US.UTF-8", "C\xC3\xB4te*", kUtf8Name},
      {"C", "C\xF4te*", kLatin1Name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + (" " + c.pattern));
    Outcome run = Tool(dir_, c.locale, {"name", "w.gsb", c.pattern});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.found + "\n");
  }
  const Outcome distance = Tool(dir_, "C.UTF-8", {"distance", "w.gsb", kUtf8Name}, "-5 7.5\n");
  EXPECT_EQ(distance.status, 0) << distance.err;
  EXPECT_EQ(distance.out.find("-5 7.5: "), 0u) << distance.out;
  EXPECT_NE(distance.out.find(" inside"), std::string::npos) << distance.out;
}

// A text that cannot be put in the file's code page is said, not taken for
// a pattern that finds nothing.
TEST_F(CodePageTest, ATextThatCannotBeConvertedFailsTheRun) {
  const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";
  const struct {
    const char* what;
    std::vector<std::string> words;
    const char* locale;
    std::string err;
  } cases[] = {
      {"a pattern with a character 1252 lacks",
       {"name", "w.gsb", tokyo + "*"},
       "C.UTF-8",
       "gsbtool: the pattern " + tokyo +
           "* has a character that the code page of w.gsb, 1252 (w.gsb.cpg), cannot hold\n"},
      {"a name to measure to",
       {"distance", "w.gsb", tokyo},
       "C.UTF-8",
       "gsbtool: the name " + tokyo +
           " has a character that the code page of w.gsb, 1252 (w.gsb.cpg), cannot hold\n"},
      {"criteria",
       {"nearest", "w.gsb", "1", "NAME = '" + tokyo + "'"},
       "C.UTF-8",
       "gsbtool: the criteria NAME = '" + tokyo +
           "' has a character that the code page of w.gsb, 1252 (w.gsb.cpg), cannot hold\n"},
      {"bytes that are not UTF-8",
       {"name", "w.gsb", "C\xF4te*"},
       "C.UTF-8",
       "gsbtool: the pattern C\xF4te* is not text of the locale's character set, UTF-8\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = Tool(dir_, c.locale, c.words, "-5 7.5\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// A character the locale's set has no form for is printed as '?'.
TEST(CodePageNamesTest, ACharacterTheLocaleCannotShowIsAQuestionMark) {
  if (!HostHasLocale("en_US", "ISO-8859-1")) GTEST_SKIP() << "the host has no locale en_US";
  TempDir dir;
  CopyFixture(dir, "cjk", "cjk");  // UTF-8 names, .cpg "UTF-8"
  ASSERT_EQ(Tool(dir, "C", {"import", "cjk.shp", "c.gsb", "NAME"}).status, 0);
  EXPECT_EQ(ReadAll(dir.File("c.gsb.cpg")), "UTF-8");
  EXPECT_EQ(Tool(dir, "en_US", {"names", "c.gsb"}).out, "Z\xFCrich\n??\n");
  EXPECT_EQ(Tool(dir, "C.UTF-8", {"names", "c.gsb"}).out,
            "Z\xC3\xBCrich\n\xE6\x9D\xB1\xE4\xBA\xAC\n");
}

// The record is a file of the boundary file's set: replaced with it, gone
// when the new input declares no code page, and an output of its own.
TEST_F(CodePageTest, TheRecordIsReplacedAndRemovedWithTheSet) {
  // The input's own .cpg comes before its mark.
  dir_.Write("ivoire.cpg", "ISO-8859-1");
  ASSERT_EQ(Tool(dir_, "C", {"import", "ivoire.shp", "w.gsb", "NAME", "--overwrite"}).status, 0);
  EXPECT_EQ(ReadAll(dir_.File("w.gsb.cpg")), "ISO-8859-1");
  // BNA text declares none.
  dir_.Write("s.bna", ReadAll(FixturePath("sample.bna")));
  Outcome run = Tool(dir_, "C", {"import", "s.bna", "w.gsb", "--overwrite"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(Exists(dir_, "w.gsb.cpg"));
  // Neither do trade areas.
  ASSERT_EQ(Tool(dir_, "C", {"import", "ivoire.shp", "t.gsb", "NAME"}).status, 0);
  dir_.Write("st.csv", "s1,-5,7.5\n");
  dir_.Write("cu.csv", "s1,-5.01,7.51\n");
  run = Tool(dir_, "C", {"tradearea", "st.csv", "cu.csv", "t.gsb", "ring", "5", "--overwrite"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(Exists(dir_, "t.gsb.cpg"));
  // A record already there is an output there, replaced only when asked.
  dir_.Write("n.gsb.cpg", "the user's own");
  run = Tool(dir_, "C", {"import", "ivoire.shp", "n.gsb", "NAME"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "gsbtool: the output n.gsb.cpg already exists (--overwrite replaces it)\n");
  EXPECT_FALSE(Exists(dir_, "n.gsb"));
  EXPECT_EQ(ReadAll(dir_.File("n.gsb.cpg")), "the user's own");
  run = Tool(dir_, "C", {"import", "ivoire.shp", "n.gsb", "NAME", "--overwrite"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(dir_.File("n.gsb.cpg")), "ISO-8859-1");
}

// gsbbuild records the code page as the import does. Its attribute file
// keeps 7-bit text, so it refuses the fixture's name and leaves the set it
// found, record and all.
TEST(CodePageBuildTest, GsbbuildRecordsTheCodePageWithItsPair) {
  TempDir dir;
  for (const char* extension : {".shp", ".shx", ".dbf"})
    dir.Write(std::string("nc") + extension,
              ReadAll(SharedDataPath(std::string("nc/nc") + extension)));
  Outcome run = RunIn(dir, "C", GSBBUILD_PATH, {"nc.shp", "nc.gsb", "NAME"});
  ASSERT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(ReadAll(dir.File("nc.gsb.cpg")), "1252");  // the mark 0x57 of nc.dbf
  CopyFixture(dir, "ivoire", "ivoire");
  run = RunIn(dir, "C", GSBBUILD_PATH, {"ivoire.shp", "nc.gsb", "NAME"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("1 record has extended ASCII characters."), std::string::npos) << run.out;
  EXPECT_EQ(ReadAll(dir.File("nc.gsb.cpg")), "1252");
  // A text table declares none: the record goes with the pair it described.
  for (const char* name : {"places.csv", "places.fmt"})
    dir.Write(name, ReadAll(FixturePath(std::string("tables/") + name)));
  run = RunIn(dir, "C", GSBBUILD_PATH, {"places.csv", "nc.gsb", "NAME"});
  ASSERT_EQ(run.status, 1) << run.out;
  EXPECT_FALSE(Exists(dir, "nc.gsb.cpg"));
  EXPECT_TRUE(Exists(dir, "nc.gsa"));
}

// A map table's texts reach the import in the map-table library's charset.
TEST(CodePageTableTest, AMapTablesNamesAreInTheLibrarysCharset) {
  TempDir dir;
  CopyFixture(dir, "ivoire", "ivoire");
  Outcome run = RunIn(dir, "C", LIO_PATH, {"load", "ivoire.shp", "m.TAB"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = Tool(dir, "C", {"import", "m.TAB", "m.gsb", "NAME"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(dir.File("m.gsb.cpg")), "1252");
  EXPECT_EQ(Tool(dir, "C.UTF-8", {"contains", "m.gsb"}, "-5 7.5\n").out,
            "-5 7.5: " + kUtf8Name + "\n");
}

// A map table made through the library in the charset given (its code),
// one point a row, named as the rows give in that charset's bytes.
void MakeTableIn(const std::string& path, int32_t charset,
                 const std::vector<std::pair<std::string, double>>& rows) {
  ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1);
  ASSERT_EQ(PXSetCharset(charset), 1) << PXGetLastError();
  PXCoordSys lonLat{};
  ASSERT_EQ(PXParseCoordSys("CoordSys Earth Projection 1, 104", &lonLat), 1);
  PXFieldInfo field{};
  std::strcpy(field.name, "NAME");
  field.type = 1;
  field.width = 20;
  const PXTableHandle table = PXCreateTable(path.c_str(), &field, 1, &lonLat, 5);
  ASSERT_NE(table, 0) << PXGetLastError();
  for (const auto& [name, x] : rows) {
    PXObject point{};
    point.u.bytes[PX_OBJECT_TYPE] = PX_OBJECT_POINT;
    const double y = 50;
    std::memcpy(point.u.bytes + PX_OBJECT_X, &x, sizeof x);
    std::memcpy(point.u.bytes + PX_OBJECT_Y, &y, sizeof y);
    uint32_t row = 0;
    ASSERT_EQ(PXInsertRow(table, ("\"" + name + "\"").c_str(), &point, &row), 1)
        << PXGetLastError();
  }
  ASSERT_EQ(PXCloseTable(table), 1);
  ASSERT_EQ(PXShutdown(), 1);
}

// A map table's texts are taken in its own charset, and its code page
// recorded, so that no letter is lost to the library's: the Polish and
// Hungarian names of a WindowsLatin2 table (code page 1250) are found and
// shown whole. A charset without a code page keeps its bytes, unrecorded,
// and the import says how many names hold characters nothing can read.
TEST(CodePageTableTest, AMapTablesTextsAreTakenInItsOwnCharset) {
  TempDir dir;
  // Łódź, Kraków, Gdańsk, Győr in code page 1250, and in UTF-8.
  const std::vector<std::pair<std::string, double>> latin2 = {{"\xA3\xF3"
                                                               "d\x9F",
                                                               19.45},
                                                              {"Krak\xF3w", 19.94},
                                                              {"Gda\xF1sk", 18.65},
                                                              {"Gy\xF5r", 17.63}};
  const std::string lodz =
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA";
  ASSERT_NO_FATAL_FAILURE(MakeTableIn(dir.File("pl.TAB"), 11, latin2));  // WindowsLatin2
  Outcome run = Tool(dir, "C", {"import", "pl.TAB", "pl.gsb", "NAME"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadAll(dir.File("pl.gsb.cpg")), "1250");
  EXPECT_EQ(Tool(dir, "C", {"names", "pl.gsb"}).out,
            "Gda\xF1sk\nGy\xF5r\nKrak\xF3w\n\xA3\xF3"
            "d\x9F\n");
  run = Tool(dir, "C.UTF-8", {"name", "pl.gsb", lodz});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, lodz + "\n");
  EXPECT_EQ(Tool(dir, "C.UTF-8", {"contains", "pl.gsb"}, "0 0\n").out, "0 0: -\n");
  EXPECT_EQ(Tool(dir, "C.UTF-8", {"knearest", "pl.gsb", "1"}, "17.63 50\n").out,
            "17.63 50: Gy\xC5\x91r (0 ft)\n");

  // MacCentralEuropean: no code page to record.
  ASSERT_NO_FATAL_FAILURE(MakeTableIn(dir.File("mac.TAB"), 25, {{"Gda\x84sk", 1}, {"Krakow", 2}}));
  run = Tool(dir, "C", {"import", "mac.TAB", "mac.gsb", "NAME"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "gsbtool: warning: mac.TAB: its charset MacCentralEuropean has no code page to record "
            "beside the boundary file: names keep the table's bytes and are shown as stored (1 "
            "name with characters beyond ASCII)\n");
  EXPECT_FALSE(Exists(dir, "mac.gsb.cpg"));
  EXPECT_EQ(Tool(dir, "C", {"names", "mac.gsb"}).out, "Gda\x84sk\nKrakow\n");

  // Neutral: texts taken as they stand, with no record and no word.
  ASSERT_NO_FATAL_FAILURE(MakeTableIn(dir.File("n.TAB"), 0, {{"Gda\xF1sk", 1}}));
  run = Tool(dir, "C", {"import", "n.TAB", "n.gsb", "NAME"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(Exists(dir, "n.gsb.cpg"));
  EXPECT_EQ(Tool(dir, "C", {"names", "n.gsb"}).out, "Gda\xF1sk\n");
}

// The exported shapefile names the boundary file's code page, so that other
// programs read its names right; without a record it has none, and a
// stale one goes.
TEST_F(CodePageTest, AShapefileExportNamesTheCodePage) {
  Outcome run = Tool(dir_, "C", {"export", "shp", "w.gsb", "e.shp"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(dir_.File("e.cpg")), "1252");
  const Outcome ogr = testsupport::RunProgram(dir_, "/bin/sh",
                                              {"-c",
                                               "command -v ogrinfo > /dev/null || exit 77; "
                                               "ogrinfo -q -al \"$0\" | grep 'NAME ('",
                                               dir_.File("e.shp")});
  if (ogr.status == 77) GTEST_SKIP() << "no ogrinfo";
  EXPECT_EQ(ogr.out, "  NAME (String) = " + kUtf8Name + "\n  NAME (String) = Ghana\n");
  std::filesystem::remove(dir_.File("w.gsb.cpg"));
  run = Tool(dir_, "C", {"export", "shp", "w.gsb", "e.shp", "--overwrite"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(Exists(dir_, "e.cpg"));
}

// The world's countries, whose .cpg says ISO-8859-1.
TEST(CodePageSharedDataTest, TheWorldsCountriesAreNamedInTheLocale) {
  TempDir dir;
  Outcome run =
      Tool(dir, "C",
           {"import", SharedDataPath("naturalearth/naturalearth_lowres.shp"), "w.gsb", "name"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(dir.File("w.gsb.cpg")), "ISO-8859-1");
  run = Tool(dir, "C.UTF-8", {"contains", "w.gsb"}, "-5 7.5\n");
  EXPECT_EQ(run.out, "-5 7.5: " + kUtf8Name + "\n");
  run = Tool(dir, "C.UTF-8", {"name", "w.gsb", "C\xC3\xB4te*"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kUtf8Name + "\n");
}

}  // namespace

}  // namespace GSB_UNITY_ID
