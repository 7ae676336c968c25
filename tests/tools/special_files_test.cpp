// A FIFO, a device or a folder in the place of an input, a companion or a
// table's data file makes each program fail at once, never wait or read
// without end. Each run is bounded by timeout(1) so that a program that
// hangs fails the test (exit 124) instead of stopping the suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::Outcome;
using testsupport::ReadAll;
using testsupport::RunProgram;
using testsupport::SharedDataPath;
using testsupport::TempDir;

// This is the time limit, in seconds, passed as timeout(1)'s first argument.
constexpr const char* kTimeout = "60";
// timeout(1) exits with 124 when it had to stop the command.
constexpr int kTimedOut = 124;

void Fifo(const TempDir& dir, const std::string& name) {
  // Whatever was copied under this name is removed first; otherwise mkfifo would refuse to create
  // the FIFO.
  std::filesystem::remove_all(dir.File(name));
  ASSERT_EQ(std::system(("mkfifo " + dir.File(name)).c_str()), 0);
}
void Zero(const TempDir& dir, const std::string& name) {
  std::filesystem::remove_all(dir.File(name));
  // Reading through this link returns zero bytes without end, so a program that reads to the end
  // would never stop.
  std::filesystem::create_symlink("/dev/zero", dir.File(name));
}
void Folder(const TempDir& dir, const std::string& name) {
  std::filesystem::remove_all(dir.File(name));
  // A folder replaces the file; opening it succeeds, but it cannot be read as a file.
  std::filesystem::create_directory(dir.File(name));
}

void CopyNc(const TempDir& dir) {
  // Each extension is appended to the shared data path, giving nc/nc.shp, nc/nc.shx and nc/nc.dbf.
  for (const char* extension : {".shp", ".shx", ".dbf"})
    dir.Write(std::string("nc") + extension, ReadAll(SharedDataPath("nc/nc") + extension));
}

TEST(SpecialFilesTest, EveryProgramRefusesWhatIsNotARegularFile) {
  const std::string lio = LIO_PATH, gsbbuild = GSBBUILD_PATH, gsbtool = GSBTOOL_PATH;
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> spoil;
    std::string program;
    // A word starting with "@" has the "@" replaced by the case's folder, so "@/t.TAB" becomes the
    // folder's t.TAB.
    std::vector<std::string> words;  // "@" stands for the folder
    // gsbbuild reports success with 1, while lio and gsbtool use 0.
    int success;                     // the program's exit value for success
  } cases[] = {
      {"lio dump: a FIFO as the data file",
       [](const TempDir& d) { Fifo(d, "t.DAT"); },
       lio,
       {"dump", "@/t.TAB"},
       0},
      {"lio dump: a FIFO as a text table's data",
       [](const TempDir& d) {
         // This ASCII table keeps its one field's rows in data.txt, which the next line turns into
         // a FIFO.
         d.Write("text.TAB",
                 "!table\n!version 300\n\nDefinition Table\n  File \"data.txt\"\n  Type ASCII\n"
                 "  Fields 1\n    a Char (10) ;\n");
         Fifo(d, "data.txt");
       },
       lio,
       {"dump", "@/text.TAB"},
       0},
      {"lio dump: /dev/zero as the map file",
       [](const TempDir& d) { Zero(d, "t.MAP"); },
       lio,
       {"dump", "@/t.TAB", "--lonlat"},
       0},
      {"lio mapdump --check: a folder as the object index",
       [](const TempDir& d) { Folder(d, "t.ID"); },
       lio,
       {"mapdump", "--check", "@/t.MAP"},
       0},
      {"lio load: a FIFO as the .dbf",
       [](const TempDir& d) { Fifo(d, "nc.dbf"); },
       lio,
       {"load", "@/nc.shp", "@/new.TAB"},
       0},
      {"lio load: a FIFO as the .prj",
       [](const TempDir& d) { Fifo(d, "nc.prj"); },
       lio,
       {"load", "@/nc.shp", "@/new.TAB"},
       0},
      {"gsbbuild: a FIFO as the object index",
       [](const TempDir& d) { Fifo(d, "t.ID"); },
       gsbbuild,
       {"@/t.TAB", "@/out.gsb", "NAME"},
       1},
      {"gsbbuild: /dev/zero as the .dbf",
       [](const TempDir& d) { Zero(d, "nc.dbf"); },
       gsbbuild,
       {"@/nc.shp", "@/out.gsb", "NAME"},
       1},
      {"gsbbuild: a FIFO as the format file",
       [](const TempDir& d) {
         // The CSV itself is readable; only in.fmt, beside it, is a FIFO.
         d.Write("in.csv", "NAME,LON,LAT\n\"a\",-78.5,35.25\n");
         Fifo(d, "in.fmt");
       },
       gsbbuild,
       {"@/in.csv", "@/out.gsb", "NAME"},
       1},
      {"gsbbuild: a FIFO as the input",
       [](const TempDir& d) { Fifo(d, "in.shp"); },
       gsbbuild,
       {"@/in.shp", "@/out.gsb", "NAME"},
       1},
      {"gsbtool import: a FIFO as the .shx",
       [](const TempDir& d) { Fifo(d, "nc.shx"); },
       gsbtool,
       {"import", "@/nc.shp", "@/out.gsb", "NAME"},
       0},
      {"gsbtool import: a folder as the data file",
       [](const TempDir& d) { Folder(d, "t.DAT"); },
       gsbtool,
       {"import", "@/t.TAB", "@/out.gsb", "NAME"},
       0},
  };
  // One shapefile and its table, copied for each case.
  TempDir made;
  CopyNc(made);
  // The load writes t.TAB together with t.DAT, t.MAP and t.ID, and each case copies all of them.
  const Outcome load =
      RunProgram(made, LIO_PATH, {"load", made.File("nc.shp"), made.File("t.TAB")});
  ASSERT_EQ(load.status, 0) << load.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Each case gets fresh copies, so one case's spoiled file never carries into the next.
    for (const char* name : {"nc.shp", "nc.shx", "nc.dbf", "t.TAB", "t.DAT", "t.MAP", "t.ID"})
      dir.Write(name, ReadAll(made.File(name)));
    c.spoil(dir);
    std::vector<std::string> words = {kTimeout, c.program};
    for (const std::string& w : c.words)
      words.push_back(w[0] == '@' ? dir.path() + w.substr(1) : w);
    const Outcome run = RunProgram(dir, "timeout", words);
    // Two separate checks: the program ended on its own, and it did not report success.
    EXPECT_NE(run.status, kTimedOut);
    EXPECT_NE(run.status, c.success) << run.out << run.err;
    // A refused input must leave no boundary file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.gsb")));
  }
}

// An object index cut short reads as a damaged table, never as rows
// without objects: the build fails naming the table, the damaged file and
// the error.
TEST(SpecialFilesTest, ObjectIndexCutShortFailsTheBuild) {
  TempDir dir;
  CopyNc(dir);
  ASSERT_EQ(RunProgram(dir, LIO_PATH, {"load", dir.File("nc.shp"), dir.File("t.TAB")}).status, 0);
  // The index is cut to 7 bytes, so it ends part way and cannot be read as whole entries.
  std::filesystem::resize_file(dir.File("t.ID"), 7);
  const Outcome build =
      RunProgram(dir, GSBBUILD_PATH, {dir.File("t.TAB"), dir.File("out.gsb"), "NAME"});
  // 255 is gsbbuild's exit value for an input it cannot open, as distinct from the 0 and 1 of a
  // build.
  EXPECT_EQ(build.status, 255) << build.out;  // an input that cannot be opened
  // Both programs must name the damaged file in the same words.
  const std::string words = dir.File("t.ID") + " is damaged: object index";
  EXPECT_NE(
      build.out.find("Can not open " + dir.File("t.TAB") + ".\n\tError #1340.\n\t" + words + ".\n"),
      std::string::npos)
      << build.out;
  const Outcome import =
      RunProgram(dir, GSBTOOL_PATH, {"import", dir.File("t.TAB"), dir.File("out.gsb"), "NAME"});
  EXPECT_NE(import.status, 0);
  // gsbtool gives the error number in parentheses after the words, while gsbbuild puts it on a
  // line of its own.
  EXPECT_NE(import.err.find(words + " (error 1340)"), std::string::npos) << import.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.gsb")));
}

}  // namespace

}  // namespace GSB_UNITY_ID
