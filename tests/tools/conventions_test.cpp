// What users expect of every program: --version prints the library's
// version, "<command> --help" that command's usage, both on standard output
// with exit 0; a map table's name is used as given or refused as usage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layerio.h"
#include "tests/support/folder_files.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/run_setting.h"
#include "zonelib.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::Outcome;
using testsupport::TempDir;

TEST(ConventionsTest, VersionIsTheLibrarys) {
  char engine[64] = "";
  ASSERT_EQ(pipGetVersion(engine), 1);
  uint32_t major = 0, minor = 0, patch = 0;
  PXGetLibraryVersion(&major, &minor, &patch);
  const std::string layerio = "Layerio " + std::to_string(major) + "." + std::to_string(minor) +
                              "." + std::to_string(patch);
  struct Case {
    const char* program;
    std::string out;
  } cases[] = {
      {GSBBUILD_PATH, "gsbbuild (" + std::string(engine) + ")\n"},
      {GSBTOOL_PATH, "gsbtool (" + std::string(engine) + ")\n"},
      {LIO_PATH, "lio (" + layerio + ")\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const Outcome run = testsupport::RunProgram(dir, c.program, {"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

// The command's own lines, whatever words follow; the whole usage still
// lists every command, and a command's help among wrong words is no error.
TEST(ConventionsTest, CommandHelpIsThatCommandsUsage) {
  struct Case {
    const char* program;
    std::vector<std::string> words;
    const char* out;
  } cases[] = {
      {GSBTOOL_PATH,
       {"contains", "--help"},
       "usage: gsbtool contains <file.gsb> [field ...]    (points on standard input)\n"},
      {GSBTOOL_PATH,
       {"import", "-h"},
       "usage: gsbtool import <input> <output.gsb> [name-field [second-field]] [--overwrite]\n"},
      {GSBTOOL_PATH,
       {"tradearea", "--help", "x"},
       "usage: gsbtool tradearea <stores.csv> <customers.csv> <out.gsb> ring|nonoverlapping|hull\n"
       "                         <level> [<level> [<level>]] [--overwrite]\n"},
      {LIO_PATH, {"load", "--help"}, "usage: lio load SRC.shp DEST.TAB ['CLAUSE'] [--overwrite]\n"},
      {LIO_PATH, {"unit", "-h"}, "usage: lio unit VALUE FROM TO\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const Outcome run = testsupport::RunProgram(dir, c.program, c.words);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    // The line is the one the whole usage shows.
    const Outcome all = testsupport::RunProgram(dir, c.program, {"--help"});
    EXPECT_NE(all.out.find(std::string(c.out).substr(7)), std::string::npos) << all.out;
  }
  // An unknown command stays an error, help or not.
  const Outcome unknown = testsupport::RunProgram(dir, GSBTOOL_PATH, {"frob", "--help"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err.rfind("gsbtool: unknown command 'frob'\n", 0), 0u) << unknown.err;
}

// The map-table library drops blanks at the start and end of a file name
// and before its extension: a table name with such blanks would reach
// another table (the user's own mine.TAB), so it is refused as usage, as is
// an extension other than .TAB, and nothing in the folder changes.
TEST(ConventionsTest, TableNamesAreUsedAsGivenOrRefused) {
  testsupport::RunSetting setting;
  ASSERT_EQ(setting.Run({}, GSBTOOL_PATH, {"import", "../in.shp", "nc.gsb", "NAME"}).status, 0);
  const std::string work = setting.dir.File("work");
  for (const char* own : {"mine.TAB", "lead.TAB"})
    setting.dir.Write(std::string("work/") + own, "the user's own table\n");
  const std::string blank = ", which the map-table library drops: it would write another table\n";
  const std::string noTable =
      " names no map table: give a name ending in .TAB (in any letter case), or one without an "
      "extension, to which .TAB is added\n";
  struct Case {
    const char* program;
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {GSBTOOL_PATH,
       {"export", "tab", "nc.gsb", "mine "},
       "gsbtool: the output 'mine ' ends with a blank" + blank},
      {GSBTOOL_PATH,
       {"export", "tab", "nc.gsb", "mine .TAB", "--overwrite"},
       "gsbtool: the output 'mine .TAB' has a blank before its extension" + blank},
      {GSBTOOL_PATH,
       {"export", "tab", "nc.gsb", " lead.TAB"},
       "gsbtool: the output ' lead.TAB' begins with a blank" + blank},
      {GSBTOOL_PATH, {"export", "tab", "nc.gsb", "b.dat"}, "gsbtool: the output 'b.dat'" + noTable},
      {GSBTOOL_PATH,
       {"export", "tab", "nc.gsb", "nc.gsa"},
       "gsbtool: the output 'nc.gsa'" + noTable},
      {LIO_PATH,
       {"load", "../in.shp", "mine .TAB", "--overwrite"},
       "lio: the destination 'mine .TAB' has a blank before its extension" + blank},
      {LIO_PATH,
       {"load", "../in.shp", " lead.TAB"},
       "lio: the destination ' lead.TAB' begins with a blank" + blank},
      // A blank after the extension is that blank, not a missing extension.
      {LIO_PATH,
       {"load", "../in.shp", "mine.TAB "},
       "lio: the destination 'mine.TAB ' ends with a blank" + blank},
      {LIO_PATH,
       {"load", "../in.shp", "b.dat"},
       "lio: the destination 'b.dat' must name a table: a file name ending in .TAB (in any letter "
       "case)\n"},
      {LIO_PATH,
       {"dump", " lead.TAB"},
       "lio: the table name ' lead.TAB' begins with a blank, which the map-table library drops: "
       "it would read another table\n"},
      {GSBTOOL_PATH,
       {"import", "mine .TAB", "o.gsb"},
       "gsbtool: the input 'mine .TAB' has a blank before its extension, which the map-table "
       "library drops: it would read another table\n"},
  };
  const auto before = testsupport::FolderFiles(work);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Outcome run = setting.Run({}, c.program, c.words);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(testsupport::FolderFiles(work), before);
  }
  // gsbbuild says it on standard output, with its own code for usage.
  const Outcome build = setting.Run({}, GSBBUILD_PATH, {" lead.TAB", "o.gsb"});
  EXPECT_EQ(build.status, 255);
  EXPECT_EQ(build.out,
            "Error: The input ( lead.TAB) begins with a blank, which the map-table library drops: "
            "it would read another table.\n");
  EXPECT_EQ(testsupport::FolderFiles(work), before);
}

}  // namespace

}  // namespace GSB_UNITY_ID
