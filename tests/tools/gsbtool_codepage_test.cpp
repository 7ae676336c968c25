// Names that are not ASCII, from inputs that declare their code page: the
// boundary file keeps them as the input holds them and records the code
// page beside it ("<file>.cpg", one of its set); gsbtool prints them, and
// takes patterns, names and criteria, in the character set of the user's
// locale; a shapefile export names the code page for other programs, and a
// map table export is made in its charset. lio dump prints a map table's
// texts in the locale's set too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "layerio.h"
#include "platform/codepage.h"
#include "platform/env.h"
#include "tests/support/boundary_context.h"
#include "tests/support/folder_files.h"
#include "tests/support/import_params.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "zonelib.h"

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

// Points named (name, second name) in a code page, the boundary file
// `file` in dir with its record naming it.
void MakePoints(const TempDir& dir, const std::string& file, const std::string& codePage,
                const std::vector<std::pair<std::string, std::string>>& names) {
  const std::string path = dir.File(file);
  testsupport::Context context;
  pipImportParamStruct params = testsupport::ImportParams();
  uint32_t import = 0;
  ASSERT_EQ(pipImportInit(context.handle(), path.c_str(), &params, &import), 1);
  int32_t x = 0;
  for (const auto& [name, name2] : names) {
    pipObjectInfoStruct point{};
    std::snprintf(point.name, sizeof point.name, "%s", name.c_str());
    std::snprintf(point.name2, sizeof point.name2, "%s", name2.c_str());
    point.kind = PIP_OBJECT_POINT;
    point.x = x += 1000000;
    point.y = 1000000;
    ASSERT_EQ(pipImportInsert(import, &point, nullptr, nullptr, 0), 1);
  }
  ASSERT_EQ(pipImportTerm(import, 1), 1);
  dir.Write(file + ".cpg", codePage);
}

// A control character of the file's code page (NEL, 0x85 in ISO 8859-1),
// which a terminal obeys and some readers take for a line end, is shown as
// an escape, as ASCII's are; without a conversion the bytes pass as stored.
TEST(CodePageNamesTest, AControlOfTheCodePageIsAnEscape) {
  TempDir dir;
  MakePoints(dir, "w.gsb", "ISO-8859-1",
             {{"A\x85"
               "B\t\xE9",
               ""}});
  EXPECT_EQ(Tool(dir, "C.UTF-8", {"names", "w.gsb"}).out, "A\\xC2\\x85B\\t\xC3\xA9\n");
  EXPECT_EQ(Tool(dir, "C", {"names", "w.gsb"}).out,
            "A\x85"
            "B\\t\xE9\n");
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

// The first value of each row of a lio dump (after "rows N"), as printed.
std::vector<std::string> DumpedNames(const std::string& out) {
  std::vector<std::string> names;
  size_t at = out.find("\nrows ");
  if (at == std::string::npos) return names;
  at = out.find('\n', at + 1);
  while (at != std::string::npos && at + 1 < out.size()) {
    const size_t end = out.find('\n', at + 1);
    const std::string line = out.substr(at + 1, end - at - 1);
    names.push_back(line.substr(0, line.find('\t')));
    at = end;
  }
  return names;
}

// Łódź, Gdańsk, Győr and Kraków as code page 1250 holds them.
const std::vector<std::pair<std::string, double>> kPolish1250 = {{"\xA3\xF3"
                                                                  "d\x9F",
                                                                  19.45},
                                                                 {"Gda\xF1sk", 18.65},
                                                                 {"Gy\xF5r", 17.63},
                                                                 {"Krak\xF3w", 19.94}};

// lio dump prints a table's texts in the locale's set, from the table's own
// charset: no letter is lost to the library's, WindowsLatin1. What the
// locale cannot show, or the charset names no character for, is marked and
// said once; the C locale gets the bytes as stored.
TEST(CodePageTableTest, LioDumpPrintsATablesTextsInTheLocale) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeTableIn(dir.File("pl.TAB"), 11, kPolish1250));       // WindowsLatin2
  ASSERT_NO_FATAL_FAILURE(MakeTableIn(dir.File("n.TAB"), 0, {{"Gda\xF1sk", 1}}));  // Neutral
  ASSERT_NO_FATAL_FAILURE(MakeTableIn(dir.File("mac.TAB"), 25, {{"Gda\x84sk", 1}}));
  ASSERT_NO_FATAL_FAILURE(MakeTableIn(dir.File("b.TAB"), 10, {{"A\x81", 1}}));  // WindowsLatin1
  CopyFixture(dir, "latin", "latin");  // Zürich and Ærø in UTF-8
  const Outcome load = RunIn(dir, "C", LIO_PATH, {"load", "latin.shp", "lat.TAB"});
  ASSERT_EQ(load.status, 0) << load.err;

  const std::string noForm = " has a character that the locale's character set ";
  struct Case {
    const char* table;
    const char* locale;
    std::vector<std::string> names;  // the first value of each row, as printed
    std::string err;
  };
  std::vector<Case> cases = {
      {"pl.TAB",
       "C.UTF-8",
       {"\"\xC5\x81\xC3\xB3"
        "d\xC5\xBA\"",
        "\"Gda\xC5\x84sk\"", "\"Gy\xC5\x91r\"", "\"Krak\xC3\xB3w\""},
       ""},
      {"pl.TAB",
       "C",
       {"\"\xA3\xF3"
        "d\x9F\"",
        "\"Gda\xF1sk\"", "\"Gy\xF5r\"", "\"Krak\xF3w\""},
       ""},
      {"lat.TAB", "C.UTF-8", {"\"Z\xC3\xBCrich\"", "\"\xC3\x86r\xC3\xB8\""}, ""},
      {"lat.TAB", "C", {"\"Z\xFCrich\"", "\"\xC6r\xF8\""}, ""},
      {"n.TAB",
       "C.UTF-8",
       {"\"Gda\xF1sk\""},
       "lio: n.TAB: its charset is Neutral, which names no character set: its texts are printed "
       "as stored (the first beyond ASCII in row 1)\n"},
      {"mac.TAB",
       "C.UTF-8",
       {"\"Gda<0x84>sk\""},
       "lio: mac.TAB: its charset MacCentralEuropean cannot be converted into the locale's UTF-8: "
       "each byte beyond ASCII is shown as <0xHH> (the first in row 1)\n"},
      {"b.TAB",
       "C.UTF-8",
       {"\"A<0x81>\""},
       "lio: b.TAB: row 1 has the byte 0x81, which is no character of its charset WindowsLatin1: "
       "such bytes are shown as <0xHH>\n"},
  };
  if (HostHasLocale("pl_PL.ISO-8859-2", "ISO-8859-2")) {
    cases.push_back({"pl.TAB",
                     "pl_PL.ISO-8859-2",
                     {"\"\xA3\xF3"
                      "d\xBC\"",
                      "\"Gda\xF1sk\"", "\"Gy\xF5r\"", "\"Krak\xF3w\""},
                     ""});
    cases.push_back({"lat.TAB",
                     "pl_PL.ISO-8859-2",
                     {"\"Z\xFCrich\"", "\"<U+00C6>r<U+00F8>\""},
                     "lio: lat.TAB: row 2" + noForm +
                         "ISO-8859-2 has no form for (U+00C6): such characters are shown as "
                         "<U+HHHH>\n"});
  }
  if (HostHasLocale("en_US", "ISO-8859-1")) {
    cases.push_back({"lat.TAB", "en_US", {"\"Z\xFCrich\"", "\"\xC6r\xF8\""}, ""});
    cases.push_back({"pl.TAB",
                     "en_US",
                     {"\"<U+0141>\xF3"
                      "d<U+017A>\"",
                      "\"Gda<U+0144>sk\"", "\"Gy<U+0151>r\"", "\"Krak\xF3w\""},
                     "lio: pl.TAB: row 1" + noForm +
                         "ISO-8859-1 has no form for (U+0141): such characters are shown as "
                         "<U+HHHH>\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " in " + c.locale);
    const Outcome dump = RunIn(dir, c.locale, LIO_PATH, {"dump", c.table});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(DumpedNames(dump.out), c.names) << dump.out;
    EXPECT_EQ(dump.err, c.err);
  }
}

// A map table exported from a boundary file takes the charset of the
// names' code page, or, for a code page the map-table library has no
// charset for, the first that holds every name, into which they are
// converted; names in no known code page give a table in the library's
// own charset, WindowsLatin1, as it always was. Each
// table reads back, through lio dump and through the import, as the
// boundary file holds its names.
TEST(CodePageExportTest, AMapTableHasTheCharsetOfItsNames) {
  const std::string lodz =
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA";
  const std::vector<std::string> polish = {"Gda\xC5\x84sk", "Gy\xC5\x91r", "Krak\xC3\xB3w",
                                           "Z\xC3\xBCrich", lodz};
  const struct {
    const char* what;
    const char* set;  // of tests/data/gdal
    bool record;      // the boundary file keeps its record
    const char* charset;
    const char* codePage;            // of the table's import; empty: none
    std::vector<std::string> names;  // in name order, as a UTF-8 locale shows them
  } cases[] = {
      {"1250", "poland1250", true, "WindowsLatin2", "1250", polish},
      {"1252", "ivoire", true, "WindowsLatin1", "1252", {kUtf8Name, "Ghana"}},
      {"UTF-8, Polish", "poland", true, "WindowsLatin2", "1250", polish},
      {"UTF-8, Latin-1",
       "latin",
       true,
       "WindowsLatin1",
       "1252",
       {"Z\xC3\xBCrich", "\xC3\x86r\xC3\xB8"}},
      {"UTF-8, with Chinese characters",
       "cjk",
       true,
       "WindowsSimpChinese",
       "936",
       {"Z\xC3\xBCrich", "\xE6\x9D\xB1\xE4\xBA\xAC"}},
      // As the library's own charset: readers read "C\xF4te" as "Côte".
      {"none", "ivoire", false, "WindowsLatin1", "1252", {kUtf8Name, "Ghana"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CopyFixture(dir, c.set, "in");
    Outcome run = Tool(dir, "C", {"import", "in.shp", "w.gsb", "NAME"});
    ASSERT_EQ(run.status, 0) << run.err;
    if (!c.record) std::filesystem::remove(dir.File("w.gsb.cpg"));
    run = Tool(dir, "C", {"export", "tab", "w.gsb", "out.TAB"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string definition = ReadAll(dir.File("out.TAB"));
    EXPECT_NE(definition.find("!charset " + std::string(c.charset) + "\r\n"), std::string::npos)
        << definition;
    EXPECT_NE(definition.find("Charset \"" + std::string(c.charset) + "\""), std::string::npos)
        << definition;
    std::vector<std::string> quoted;
    for (const std::string& name : c.names) quoted.push_back("\"" + name + "\"");
    const Outcome dump = RunIn(dir, "C.UTF-8", LIO_PATH, {"dump", "out.TAB"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(DumpedNames(dump.out), quoted) << dump.out;
    // The library's reading, through the import.
    run = Tool(dir, "C", {"import", "out.TAB", "back.gsb", "NAME"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Exists(dir, "back.gsb.cpg") ? ReadAll(dir.File("back.gsb.cpg")) : "", c.codePage);
    std::string names;
    for (const std::string& name : c.names) names += name + "\n";
    EXPECT_EQ(Tool(dir, "C.UTF-8", {"names", "back.gsb"}).out, names);
  }
}

// Names that no charset of the map-table library holds together are
// refused before anything is written, naming the charset nearest to
// holding them and a character it lacks; so are names that are not text of
// their code page.
TEST(CodePageExportTest, NamesNoCharsetHoldsTogetherAreRefused) {
  TempDir dir;
  CopyFixture(dir, "mixed", "in");  // Łódź and Москва in UTF-8
  ASSERT_EQ(Tool(dir, "C", {"import", "in.shp", "m.gsb", "NAME"}).status, 0);
  const Outcome run = Tool(dir, "C.UTF-8", {"export", "tab", "m.gsb", "out.TAB"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // Code page 936 holds the most of their characters: all but Ł and ź.
  EXPECT_EQ(run.err,
            "gsbtool: the names of m.gsb are in UTF-8 (m.gsb.cpg), and no charset of the "
            "map-table library holds them all: the nearest, WindowsSimpChinese, lacks U+0141 of "
            "\"\xC5\x81\xC3\xB3"
            "d\xC5\xBA\" and 1 other character; export the names to a shapefile (export shp), "
            "which keeps their code page\n");
  EXPECT_FALSE(Exists(dir, "out.TAB"));
  EXPECT_FALSE(Exists(dir, "out.DAT"));

  // A record the names do not follow, or one naming a code page that
  // cannot be converted.
  CopyFixture(dir, "ivoire", "iv");  // "Côte d'Ivoire" in code page 1252
  ASSERT_EQ(Tool(dir, "C", {"import", "iv.shp", "w.gsb", "NAME"}).status, 0);
  const struct {
    const char* record;
    std::string err;
  } cases[] = {
      {"UTF-8",
       "gsbtool: the name \"C\\xF4te d'Ivoire\" of w.gsb is not text of its code page UTF-8 "
       "(w.gsb.cpg); export the names to a shapefile (export shp), which keeps their code "
       "page\n"},
      {"EBCDIC",
       "gsbtool: w.gsb.cpg names the code page EBCDIC, which cannot be converted into a "
       "charset of the map-table library; export the names to a shapefile (export shp), "
       "which keeps their code page\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    dir.Write("w.gsb.cpg", c.record);
    const Outcome refused = Tool(dir, "C", {"export", "tab", "w.gsb", "out.TAB"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, c.err);
    EXPECT_FALSE(Exists(dir, "out.TAB"));
  }
}

// Names of a code page the library has no charset for are exported in
// WindowsLatin1 first, in name order; a name it cannot hold, after rows
// were written, sends the export back to the start in the charset that
// holds every name: the table holds each row once, and the run's folder
// goes. An object that stops the export for another reason is said in the
// exporter's words, and nothing is written.
TEST(CodePageExportTest, ANameTheFirstCharsetCannotHoldMakesTheTableAgain) {
  const std::string lodz =
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA";
  TempDir dir;
  // Ł of the last second name is in WindowsLatin2 and not in WindowsLatin1.
  MakePoints(dir, "w.gsb", "UTF-8",
             {{"Aachen", ""},
              {"Krak\xC3\xB3w",
               "Stra\xC3\x9F"
               "e"},
              {"Z\xC3\xBCrich", lodz}});
  Outcome run = Tool(dir, "C", {"export", "tab", "w.gsb", "out.TAB"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(ReadAll(dir.File("out.TAB")).find("!charset WindowsLatin2\r\n"), std::string::npos);
  const Outcome dump = RunIn(dir, "C.UTF-8", LIO_PATH, {"dump", "out.TAB"});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("rows 3\n"
                          "\"Aachen\"\t\"\"\tPOINT (1 1)\n"
                          "\"Krak\xC3\xB3w\"\t\"Stra\xC3\x9F"
                          "e\"\tPOINT (2 1)\n"
                          "\"Z\xC3\xBCrich\"\t\"" +
                          lodz + "\"\tPOINT (3 1)\n"),
            std::string::npos)
      << dump.out;
  std::vector<std::string> files;
  for (const auto& [name, bytes] : testsupport::FolderFiles(dir.path())) files.push_back(name);
  EXPECT_EQ(files, (std::vector<std::string>{"out.DAT", "out.ID", "out.MAP", "out.TAB", "w.gsb",
                                             "w.gsb.cpg"}));

  // A TAB, which parts a row's values, after a name WindowsLatin1 holds.
  MakePoints(dir, "tab.gsb", "UTF-8", {{"Z\xC3\xBCrich", ""}, {"Zug\tZG", ""}});
  run = Tool(dir, "C", {"export", "tab", "tab.gsb", "t.TAB"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "gsbtool: exporting failed (100) An error occured when exporting the point object "
            "\"Zug ZG\". The name \"Zug ZG\" holds a TAB, which a map table's row text cannot "
            "hold.\n");
  EXPECT_FALSE(Exists(dir, "t.TAB"));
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
