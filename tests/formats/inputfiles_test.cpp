/*
 * Checks InputFiles, which lists for an input path the files that reading it would open, and
 * WouldReplace, which tells whether an output path lands on any of them. Companions are matched by
 * extension in either letter case and count even when absent. A map table's definition adds the
 * data file its File clause names, or the one its type implies. Each case prepares its files in a
 * fresh TempDir; the last test reaches input files through hard and symbolic links under other
 * names.
 */
#include "formats/inputfiles.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::TempDir;

// A map table whose definition says where its data is.
std::string Definition(const std::string& clauses) {
  // The clauses go between the Definition Table line and the field list, so a case can add File
  // and Type clauses or leave them out.
  return "!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n" + clauses +
         "  Fields 1\n    NAME Char (8) ;\n";
}

// Whether an output would replace a file read with the input, for inputs of
// each kind with their companions on disk (or missing), named in the
// readers' ways and reached through links.
TEST(InputFilesTest, OutputsThatWouldReplaceAFileRead) {
  struct Case {
    const char* name;
    // Builds the case's files in the folder before InputFiles looks at them.
    std::function<void(const TempDir&)> prepare;
    const char* input;
    const char* output;
    bool replaces;
  };
  // Writes each name with itself as contents, making parent folders first so that names such as
  // sub/x can be written.
  auto files = [](std::vector<std::string> names) {
    return [names](const TempDir& dir) {
      for (const std::string& n : names) {
        std::filesystem::create_directories(std::filesystem::path(dir.File(n)).parent_path());
        dir.Write(n, n);
      }
    };
  };
  // Writes a map-table definition under name and plain files under the other names, each after its
  // folders.
  auto table = [](std::string name, std::string clauses, std::vector<std::string> others) {
    return [=](const TempDir& dir) {
      std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
      dir.Write(name, Definition(clauses));
      for (const std::string& n : others) {
        std::filesystem::create_directories(std::filesystem::path(dir.File(n)).parent_path());
        dir.Write(n, n);
      }
    };
  };
  // Absent companions still count (NC.cpg, t.dbt, t.IND). A same-named file in another folder does
  // not, but sub/../nc.prj reaches nc.prj itself. For db.mdb:roads only the file before the colon
  // is read, and a File clause after a quote mark is not taken.
  const Case cases[] = {
      {"the input itself", files({"nc.shp"}), "nc.shp", "nc.shp", true},
      {"the input in capitals", files({"nc.shp"}), "nc.shp", "NC.SHP", true},
      {"shapefile index", files({"nc.shp", "nc.shx"}), "nc.shp", "nc.shx", true},
      {"projection file in capitals", files({"nc.shp", "nc.prj"}), "nc.shp", "NC.PRJ", true},
      {"projection file found in capitals", files({"nc.shp", "NC.PRJ"}), "nc.shp", "nc.prj", true},
      {"code page file", files({"nc.shp", "nc.cpg"}), "nc.shp", "nc.cpg", true},
      {"code page file not there", files({"nc.shp"}), "nc.shp", "NC.cpg", true},
      {"memo of a shapefile's table", files({"nc.shp", "nc.dbf", "nc.fpt"}), "nc.shp", "nc.fpt",
       true},
      {"a boundary file beside a shapefile", files({"nc.shp"}), "nc.shp", "nc.gsb", false},
      {"a companion's name in another folder", files({"nc.shp", "nc.prj"}), "nc.shp", "out/nc.prj",
       false},
      {"a companion's name through another folder", files({"nc.shp", "nc.prj", "sub/x"}), "nc.shp",
       "sub/../nc.prj", true},
      {"interchange data", files({"p.pxf", "p.pxd"}), "p.pxf", "P.PXD", true},
      {"FoxPro memo", files({"t.dbf", "t.fpt"}), "t.dbf", "t.fpt", true},
      {"dBASE memo", files({"t.DBF"}), "t.DBF", "t.dbt", true},
      {"production index", files({"t.dbf", "t.cdx"}), "t.dbf", "T.CDX", true},
      {"format file", files({"c.csv", "c.fmt"}), "c.csv", "c.fmt", true},
      {"fixed-width format file", files({"c.txt"}), "c.txt", "c.FMT", true},
      {"Access database", files({"db.mdb"}), "db.mdb:roads", "DB.MDB", true},
      {"Access table name", files({"db.mdb"}), "db.mdb:roads", "roads", false},
      {"map table parts", table("t.TAB", "  Type NATIVE\n", {"t.DAT", "t.MAP", "t.ID"}), "t.tab",
       "t.id", true},
      {"map table field index not there", table("t.TAB", "", {}), "t.TAB", "t.IND", true},
      {"registered data file", table("r.TAB", "  File \"other.dbf\"\n  Type DBF\n", {"other.dbf"}),
       "r.TAB", "OTHER.DBF", true},
      {"registered data file's memo",
       table("r.TAB", "  File \"other.dbf\"\n  Type DBF\n", {"other.dbf", "other.fpt"}), "r.TAB",
       "other.fpt", true},
      {"registered data file in a folder, backslashes",
       table("r.TAB", "  File \"data\\other.dbf\"\n  Type DBF\n", {"data/other.dbf"}), "r.TAB",
       "data/other.dbf", true},
      {"registered data file by an absolute path",
       [](const TempDir& dir) {
         // The File clause holds an absolute path to e.dbf in the top folder while the definition
         // sits in sub, so the path must not be taken relative to the definition.
         std::filesystem::create_directory(dir.File("sub"));
         dir.Write("sub/r.TAB", Definition("  File \"" + dir.File("e.dbf") + "\" Type DBF\n"));
       },
       "sub/r.TAB", "e.dbf", true},
      {"data file beside a definition in a folder",
       table("sub/r.TAB", "  file \"x.txt\"\n  Type ASCII\n", {"sub/x.txt"}), "sub/r.TAB",
       "sub/X.TXT", true},
      {"data file named with a doubled quote",
       table("r.TAB", "  File \"a\"\"b.dbf\"\n  Type DBF\n", {}), "r.TAB", "a\"b.dbf", true},
      {"data file of a text table without a File clause",
       table("r.TAB", "  Type ASCII Delimiter \",\" Titles\n", {}), "r.TAB", "r.txt", true},
      {"registered shapefile",
       table("r.TAB", "  File \"s.dbf\"\n  Type SHAPEFILE\n", {"s.dbf", "s.shp"}), "r.TAB", "s.prj",
       true},
      {"a File clause commented out",
       table("r.TAB", "  ' File \"other.dbf\"\n  Type NATIVE\n", {"other.dbf"}), "r.TAB",
       "other.dbf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case keeps one case's files from matching another case's output.
    TempDir dir;
    c.prepare(dir);
    // Definitions are read from another folder than the current one.
    EXPECT_EQ(formats::WouldReplace(dir.File(c.output), formats::InputFiles(dir.File(c.input))),
              c.replaces)
        << c.input << " -> " << c.output;
  }
}

// An output that reaches a file read with the input through a link, under
// any name, would replace it.
TEST(InputFilesTest, OutputsThatReachAFileReadThroughALink) {
  TempDir dir;
  // nc.dbf and nc.prj are read with nc.shp, so the links below point at files of the input.
  for (const char* f : {"nc.shp", "nc.shx", "nc.dbf", "nc.prj"}) dir.Write(f, f);
  std::filesystem::create_hard_link(dir.File("nc.prj"), dir.File("hard.gsb"));
  std::filesystem::create_symlink(dir.File("nc.dbf"), dir.File("soft.gsb"));
  dir.Write("plain.gsb", "plain");
  // The list names files beside nc.shp; the .gsb outputs reach them only through the links made
  // above.
  const std::vector<std::string> files = formats::InputFiles(dir.File("nc.shp"));
  EXPECT_TRUE(formats::WouldReplace(dir.File("hard.gsb"), files));
  EXPECT_TRUE(formats::WouldReplace(dir.File("soft.gsb"), files));
  EXPECT_FALSE(formats::WouldReplace(dir.File("plain.gsb"), files));
}

}  // namespace

}  // namespace GSB_UNITY_ID
