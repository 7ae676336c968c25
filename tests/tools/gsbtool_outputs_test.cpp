// gsbtool's outputs as a hostile user meets them: an output that would
// replace an input (or a file read with it), or that is no file to write,
// is refused; an existing output
// is replaced only with --overwrite; a refused or failed import, trade area
// or export (a missing input, a bad level, a full disk) leaves the files at
// the output paths byte for byte and nothing beside them; the names the
// exports give; trade areas for every store, or a line for each store that
// got none.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "layerio.h"
#include "platform/env.h"
#include "tests/support/boundary_objects.h"
#include "tests/support/earlier_pair.h"
#include "tests/support/folder_files.h"
#include "tests/support/kill_env.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "zonelib.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::FolderFiles;

using testsupport::Outcome;
using testsupport::ReadAll;
using testsupport::SharedDataPath;
using testsupport::TempDir;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// gsbtool run in the folder, so that the words name its files as a user
// there would.
Outcome Tool(const TempDir& dir, const std::vector<std::string>& words) {
  std::vector<std::string> all = {"-c", "cd \"$0\" && exec \"$@\"", dir.path(), GSBTOOL_PATH};
  all.insert(all.end(), words.begin(), words.end());
  return testsupport::RunProgram(dir, "/bin/sh", all);
}

void CopyCounties(const TempDir& dir, const std::string& stem) {
  for (const char* extension : {".shp", ".shx", ".dbf"})
    dir.Write(stem + extension, ReadAll(SharedDataPath(std::string("nc/nc") + extension)));
}

// The names of a boundary file's objects, or none when it does not open.
std::set<std::string> ObjectNames(const std::string& path) {
  std::set<std::string> names;
  testsupport::ForEachObjectIn(path, 2, [&](uint32_t, const char* name) {
    names.insert(name);
    return true;
  });
  return names;
}

// Refusals happen before anything is read: stand-in files do. A file read
// with the input is refused also under another name that reaches it, or a
// name it would have, and --overwrite does not lift that.
TEST(GsbtoolOutputsTest, AnOutputThatIsAnInputIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* output;  // as named in the message
  } cases[] = {
      {"import: the table itself", {"import", "t.TAB", "t.TAB", "NAME"}, "t.TAB"},
      {"import: the table's map file", {"import", "t.TAB", "t.MAP", "NAME"}, "t.MAP"},
      {"import: the data file in another case", {"import", "t.TAB", "T.dat"}, "T.dat"},
      {"import: the object index", {"import", "t.TAB", "t.ID"}, "t.ID"},
      {"import: the field index", {"import", "t.TAB", "t.ind"}, "t.ind"},
      {"import: a shapefile's table", {"import", "x.shp", "x.dbf", "NAME"}, "x.dbf"},
      {"import: a shapefile's index", {"import", "x.shp", "X.SHX"}, "X.SHX"},
      {"import: interchange data", {"import", "p.pxf", "p.pxd"}, "p.pxd"},
      {"import: a shapefile's projection in capitals", {"import", "x.shp", "X.PRJ"}, "X.PRJ"},
      {"import: a code page file not there", {"import", "x.shp", "x.cpg"}, "x.cpg"},
      {"import: a hard link to the projection", {"import", "x.shp", "hard.gsb"}, "hard.gsb"},
      {"import: a symbolic link to the table", {"import", "x.shp", "soft.gsb"}, "soft.gsb"},
      {"import: the projection through another folder",
       {"import", "x.shp", "./sub/../x.prj"},
       "./sub/../x.prj"},
      {"import: a registered table's data file",
       {"import", "r.TAB", "other.dbf", "NAME"},
       "other.dbf"},
      {"import: with --overwrite too",
       {"import", "--overwrite", "r.TAB", "OTHER.DBF"},
       "OTHER.DBF"},
      {"export: a link to the attribute file",
       {"export", "bna", "src.gsb", "alias.bna"},
       "alias.bna"},
      {"trade areas over the stores",
       {"tradearea", "in.gsb", "c.csv", "in.gsb", "ring", "5"},
       "in.gsb"},
      {"trade areas over the customers, named as given",
       {"tradearea", "in.gsb", "c.csv", "c.csv", "ring", "5"},
       "c.csv"},
      {"trade areas over a hard link to the customers",
       {"tradearea", "in.gsb", "c.csv", "linked", "ring", "5"},
       "linked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* f :
         {"t.TAB", "t.DAT", "t.MAP", "t.ID", "t.IND", "x.shp", "x.shx", "x.dbf", "x.prj", "p.pxf",
          "p.pxd", "src.gsb", "src.gsa", "in.gsb", "c.csv", "other.dbf"})
      dir.Write(f, std::string("the file ") + f);
    dir.Write("r.TAB",
              "!table\n!version 300\n\nDefinition Table\n  File \"other.dbf\"\n"
              "  Type DBF\n  Fields 1\n    NAME Char (8) ;\n");
    std::filesystem::create_hard_link(dir.File("x.prj"), dir.File("hard.gsb"));
    std::filesystem::create_hard_link(dir.File("c.csv"), dir.File("linked"));
    std::filesystem::create_symlink("x.dbf", dir.File("soft.gsb"));
    std::filesystem::create_symlink("src.gsa", dir.File("alias.bna"));
    std::filesystem::create_directory(dir.File("sub"));
    const auto before = FolderFiles(dir.path());
    const Outcome run = Tool(dir, c.words);
    EXPECT_EQ(run.status, kFailed);
    EXPECT_EQ(run.err, std::string("gsbtool: the output ") + c.output +
                           " would overwrite the input or a file that goes with it\n");
    EXPECT_EQ(FolderFiles(dir.path()), before);
  }
}

// What each entry of a folder is: a regular file's bytes, or its kind
// (never read: a FIFO would block the reader).
std::map<std::string, std::string> Kinds(const TempDir& dir) {
  std::map<std::string, std::string> kinds;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name == "stdin.txt" || name == "stderr.txt") continue;
    if (entry.is_symlink())
      kinds[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      kinds[name] = ReadAll(entry.path().string());
    else
      kinds[name] = entry.is_directory() ? "<folder>" : entry.is_fifo() ? "<fifo>" : "<other>";
  }
  return kinds;
}

// Outputs that are no file to write are usage errors, --overwrite or not,
// said before anything is read or written: no name, a path longer than the
// engine opens (a map table's name longer than its library takes), a FIFO,
// a device (through a link) or a folder at an output's name, and an export
// named with another extension than its format's, whose files would have
// names never given; every entry stays what it was.
TEST(GsbtoolOutputsTest, OutputsThatAreNoFilesAreRefused) {
  const std::string tooLong = "o/" + std::string(251, 'a') + ".gsb";
  const std::string tableTooLong = std::string(252, 't') + ".TAB";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string says;
  } cases[] = {
      {"import into an empty name",
       {"import", "x.shp", "", "NAME"},
       "gsbtool: the output name '' names no file\n"},
      {"export into an empty name",
       {"export", "bna", "src.gsb", ""},
       "gsbtool: the output name '' names no file\n"},
      {"import over a FIFO",
       {"import", "x.shp", "ff.gsb", "--overwrite"},
       "gsbtool: the output ff.gsb is not a regular file\n"},
      {"trade areas over a FIFO",
       {"tradearea", "s.csv", "c.csv", "ff.gsb", "ring", "5", "--overwrite"},
       "gsbtool: the output ff.gsb is not a regular file\n"},
      {"export over a link to a device",
       {"export", "shp", "src.gsb", "dev", "--overwrite"},
       "gsbtool: the output dev.shp is not a regular file\n"},
      {"import over a folder",
       {"import", "x.shp", "dir.gsb", "--overwrite"},
       "gsbtool: the output dir.gsb is a folder\n"},
      {"import into a path over 255 characters",
       {"import", "x.shp", tooLong, "NAME"},
       "gsbtool: the output path " + tooLong +
           " is too long: an output's path, and those of the run's files beside it, must be at "
           "most 255 characters\n"},
      {"export tab into a name over 255 characters",
       {"export", "tab", "src.gsb", tableTooLong},
       "gsbtool: the output path " + tableTooLong +
           " is too long: a map table's name may have at most 255 characters, and its path "
           "4095\n"},
      {"export shp into another extension",
       {"export", "shp", "src.gsb", "out.geojson", "--overwrite"},
       "gsbtool: the output 'out.geojson' names no shapefile: give a name ending in .shp (in any "
       "letter case), or one without an extension, to which .shp is added\n"},
      {"export pxf into another extension",
       {"export", "pxf", "src.gsb", "o.txt"},
       "gsbtool: the output 'o.txt' names no interchange text: give a name ending in .pxf (in "
       "any letter case), or one without an extension, to which .pxf is added\n"},
      {"export bna into another extension",
       {"export", "bna", "src.gsb", "o.bna.txt"},
       "gsbtool: the output 'o.bna.txt' names no BNA file: give a name ending in .bna (in any "
       "letter case), or one without an extension, to which .bna is added\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* f : {"x.shp", "x.shx", "x.dbf", "src.gsb", "src.gsa", "s.csv", "c.csv"})
      dir.Write(f, std::string("the file ") + f);
    ASSERT_EQ(::mkfifo(dir.File("ff.gsb").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir.File("dev.shp"));
    std::filesystem::create_directory(dir.File("dir.gsb"));
    std::filesystem::create_directory(dir.File("o"));
    const auto before = Kinds(dir);
    const Outcome run = Tool(dir, c.words);
    EXPECT_EQ(run.status, kUsage);
    EXPECT_EQ(run.err, c.says);
    EXPECT_EQ(Kinds(dir), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("o")));
  }
}

// import, tradearea and every export refuse an output of which any file
// exists, naming it as found, and leave every file as it was; with
// --overwrite anywhere among the words they replace it. A map table's
// companion without a definition beside it is no table's, and the library
// refuses to replace it even then.
TEST(GsbtoolOutputsTest, AnExistingOutputIsReplacedOnlyWithOverwrite) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    size_t overwriteAt;    // where --overwrite goes among the words
    const char* existing;  // the one file there before the run
    bool written;          // whether the run writes that file (else it is removed with the rest)
    bool stray = false;    // a table's companion alone: left as it was, also with --overwrite
  } cases[] = {
      {"import", {"import", "nc.shp", "out.gsb", "NAME"}, 4, "out.gsb", true},
      {"import over a name in capitals", {"import", "nc.shp", "out.gsb"}, 1, "OUT.GSB", true},
      {"trade areas",
       {"tradearea", "st.csv", "cu.csv", "out.gsb", "ring", "5"},
       6,
       "out.gsb",
       true},
      {"bna", {"export", "bna", "nc.gsb", "out"}, 1, "out.bna", true},
      {"pxf: its data file", {"export", "pxf", "nc.gsb", "out.pxf"}, 3, "out.pxd", true},
      {"shp: its main file", {"export", "shp", "nc.gsb", "out.shp"}, 4, "out.shp", true},
      {"shp: its index in capitals", {"export", "shp", "nc.gsb", "out.shp"}, 2, "OUT.SHX", true},
      {"shp: its table", {"export", "shp", "nc.gsb", "out"}, 4, "out.dbf", true},
      {"shp: an earlier projection", {"export", "shp", "nc.gsb", "out"}, 4, "out.prj", false},
      {"shp: an earlier spatial index",
       {"export", "shp", "nc.gsb", "out.shp"},
       1,
       "OUT.QIX",
       false},
      {"tab: its definition", {"export", "tab", "nc.gsb", "out"}, 1, "out.TAB", true},
      {"tab: its map file", {"export", "tab", "nc.gsb", "out.TAB"}, 4, "out.MAP", true, true},
      {"tab: its object index", {"export", "tab", "nc.gsb", "out"}, 4, "out.ID", true, true},
      {"tab: its field index", {"export", "tab", "nc.gsb", "out"}, 4, "out.IND", false, true},
  };
  TempDir source;
  CopyCounties(source, "nc");
  ASSERT_EQ(Tool(source, {"import", "nc.shp", "nc.gsb", "NAME"}).status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* f : {"nc.shp", "nc.shx", "nc.dbf", "nc.gsb"})
      dir.Write(f, ReadAll(source.File(f)));
    dir.Write("st.csv", "s1,-78.6,35.8\n");
    dir.Write("cu.csv", "s1,-78.61,35.81\n");
    // A boundary file's name holds an earlier boundary file: nothing else
    // is replaced there.
    const bool boundary = strcasecmp(c.existing + std::strlen(c.existing) - 4, ".gsb") == 0;
    const std::string earlier =
        boundary ? testsupport::EarlierPair().gsb : std::string("the user's own ") + c.existing;
    dir.Write(c.existing, earlier);
    const auto before = FolderFiles(dir.path());
    // A table's companion alone belongs to no table: the library leaves it,
    // and the refusal names it.
    const std::string stray = std::string("gsbtool: out.TAB cannot be made: ") + c.existing +
                              " is there without a table's definition beside it, and is not "
                              "written over (error 859)\n";
    Outcome run = Tool(dir, c.words);
    EXPECT_EQ(run.status, kFailed);
    EXPECT_EQ(run.err, c.stray ? stray
                               : std::string("gsbtool: the output ") + c.existing +
                                     " already exists (--overwrite replaces it)\n");
    EXPECT_EQ(FolderFiles(dir.path()), before);

    std::vector<std::string> words = c.words;
    words.insert(words.begin() + std::ptrdiff_t(c.overwriteAt), "--overwrite");
    run = Tool(dir, words);
    if (c.stray) {
      EXPECT_EQ(run.status, kFailed);
      EXPECT_EQ(run.err, stray);
      EXPECT_EQ(FolderFiles(dir.path()), before);
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    if (c.written) {
      EXPECT_NE(ReadAll(dir.File(c.existing)), earlier);
    }
    // The file is replaced under its own name, not joined by one in another
    // case; one the new output does not have (a stale field index) is gone.
    size_t alike = 0;
    for (const auto& [name, bytes] : FolderFiles(dir.path()))
      alike += strcasecmp(name.c_str(), c.existing) == 0;
    EXPECT_EQ(alike, c.written ? 1u : 0u);
  }
}

// A boundary file's output (import, trade areas) replaces only a boundary
// file and its attribute file: a file of the user's at either name is
// refused, --overwrite or not, and every file stays byte for byte.
TEST(GsbtoolOutputsTest, AFileNoRunMadeIsNeverReplaced) {
  const std::string notOurs =
      " is there and is not a boundary file: only a boundary file and its attribute file are "
      "replaced, --overwrite or not, so it is left as it is; give the output another name\n";
  const struct {
    const char* what;
    std::vector<std::string> words;
    std::string says;
  } cases[] = {
      {"import over a shapefile",
       {"import", "nc.shp", "victim.shp", "NAME", "--overwrite"},
       "gsbtool: the output victim.shp" + notOurs},
      {"import without --overwrite",
       {"import", "nc.shp", "victim.shp"},
       "gsbtool: the output victim.shp" + notOurs},
      {"import over an empty file",
       {"import", "nc.shp", "empty.gsb", "--overwrite"},
       "gsbtool: the output empty.gsb" + notOurs},
      {"import beside a text at the attribute file's name",
       {"import", "nc.shp", "out.gsb", "--overwrite"},
       "gsbtool: out.gsa, the name of the output's attribute file, holds a file that is not an "
       "attribute file (its reader does not open it): only a boundary file and its attribute "
       "file are replaced, --overwrite or not, so it is left as it is; give the output another "
       "name\n"},
      {"trade areas over a shapefile",
       {"tradearea", "st.csv", "cu.csv", "victim.shp", "ring", "5", "--overwrite"},
       "gsbtool: the output victim.shp" + notOurs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CopyCounties(dir, "nc");
    CopyCounties(dir, "victim");
    dir.Write("empty.gsb", "");
    dir.Write("out.gsb", testsupport::EarlierPair().gsb);
    dir.Write("out.gsa", "notes of the user's");
    dir.Write("st.csv", "s1,-78.6,35.8\n");
    dir.Write("cu.csv", "s1,-78.61,35.81\n");
    const auto before = FolderFiles(dir.path());
    const Outcome run = Tool(dir, c.words);
    EXPECT_EQ(run.status, kFailed);
    EXPECT_EQ(run.err, c.says);
    EXPECT_EQ(FolderFiles(dir.path()), before);
  }
}

// Every run below fails or is refused; out.gsb (and the earlier export's
// files) stay byte for byte, and nothing is left beside them.
TEST(GsbtoolOutputsTest, FailedRunsLeaveTheOutputsThatWereThere) {
  const std::string stores = "s1,-78.6,35.8\ns2,-80.8,35.2\n";
  const std::string twoCustomers = "s1,-78.61,35.81\ns1,-78.62,35.79\ns2,-80.81,35.21\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    const char* says;
  } cases[] = {
      {"import of a missing input",
       {"import", "nosuch.shp", "out.gsb"},
       kFailed,
       "gsbtool: nosuch.shp: No such file or directory\n"},
      {"import of a shapefile without its table",
       {"import", "notable.shp", "out.gsb"},
       kFailed,
       "notable.dbf"},
      {"import of a damaged shapefile",
       {"import", "cut.shp", "out.gsb", "NAME"},
       kFailed,
       "gsbtool: reading cut.shp failed"},
      {"import of a projected shapefile",
       {"import", "utm.shp", "out.gsb", "NAME"},
       kFailed,
       "gsbtool: utm.prj names the projected coordinate system \"NAD83 / UTM zone 17N\". The "
       "input must be in degrees of longitude and latitude; reproject it first: ogr2ogr -t_srs "
       "EPSG:4326 utm_4326.shp utm.shp\n"},
      {"trade areas with a negative radius",
       {"tradearea", "st.csv", "cu.csv", "out.gsb", "ring", "-5"},
       kUsage,
       "a radius must be a number of miles above 0"},
      {"trade areas from missing stores",
       {"tradearea", "none.csv", "cu.csv", "out.gsb", "ring", "5"},
       kFailed,
       "cannot read none.csv"},
      {"hulls where no store has three customers",
       {"tradearea", "st.csv", "cu.csv", "out.gsb", "hull", "0.5"},
       kFailed,
       "gsbtool: no store got a trade area; out.gsb is left as it was\n"},
      {"export of a source that is no boundary file",
       {"export", "bna", "st.csv", "out"},
       kFailed,
       "gsbtool: st.csv is not a boundary file, or one cut short\n"},
      {"export of a shapefile of two kinds",
       {"export", "shp", "mixed.gsb", "out"},
       kFailed,
       "holds objects of more than one kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CopyCounties(dir, "notable");
    std::filesystem::remove(dir.File("notable.dbf"));
    CopyCounties(dir, "utm");
    dir.Write("utm.prj", "PROJCS[\"NAD83 / UTM zone 17N\",GEOGCS[\"NAD83\"],UNIT[\"metre\",1]]");
    CopyCounties(dir, "cut");
    dir.Write("cut.shp", ReadAll(dir.File("cut.shp")).substr(0, 20000));
    dir.Write("st.csv", stores);
    dir.Write("cu.csv", twoCustomers);
    dir.Write("out.gsb", testsupport::EarlierPair().gsb);
    dir.Write("out.bna", "export of an earlier run");
    // Rings (regions) and the stores as points in one file.
    const std::string mixed = dir.File("mixed.gsb");
    {
      testsupport::Context context;
      pipImportParamStruct params{};
      params.pointLimit = 1000;
      params.polygonLimit = 10;
      params.coordinateKind = 1;
      uint32_t import = 0;
      ASSERT_EQ(pipImportInit(context.handle(), mixed.c_str(), &params, &import), 1);
      pipObjectInfoStruct point{};
      std::snprintf(point.name, sizeof point.name, "P");
      point.kind = PIP_OBJECT_POINT;
      ASSERT_EQ(pipImportInsert(import, &point, nullptr, nullptr, 0), 1);
      pipObjectInfoStruct region{};
      std::snprintf(region.name, sizeof region.name, "R");
      region.kind = PIP_OBJECT_REGION;
      const int32_t ring[] = {0, 0, 1000, 0, 1000, 1000};
      const uint32_t counts[] = {3};
      ASSERT_EQ(pipImportInsert(import, &region, ring, counts, 1), 1);
      ASSERT_EQ(pipImportTerm(import, 1), 1);
    }
    const auto before = FolderFiles(dir.path());
    // Allowed to replace the outputs, so that each run fails for its own cause.
    std::vector<std::string> words = c.words;
    words.push_back("--overwrite");
    const Outcome run = Tool(dir, words);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(FolderFiles(dir.path()), before);
  }
}

// A full disk, as a file size limit makes one: each export, an import and
// trade areas fail, say so, and leave neither a partial file nor a changed
// one (an earlier pair whole).
TEST(GsbtoolOutputsTest, ExportOnAFullDiskLeavesNothingPartial) {
  TempDir dir;
  CopyCounties(dir, "nc");
  ASSERT_EQ(Tool(dir, {"import", "nc.shp", "nc.gsb", "NAME"}).status, 0);
  for (const char* f : {"out.bna", "out.pxf", "out.pxd", "out.shp", "out.TAB"})
    dir.Write(f, std::string("earlier ") + f);
  dir.Write("out.gsb", testsupport::EarlierPair().gsb);
  dir.Write("out.gsa", testsupport::EarlierPair().gsa);
  std::string stores, customers;
  for (int i = 0; i < 400; ++i) {
    const std::string s = "s" + std::to_string(i), x = std::to_string(-84 + i % 9),
                      y = std::to_string(34 + i % 3);
    stores += s + "," + x + "," + y + "\n";
    customers += s + "," + x + ".01," + y + ".01\n";
  }
  dir.Write("st.csv", stores);
  dir.Write("cu.csv", customers);
  const auto before = FolderFiles(dir.path());
  const std::vector<std::vector<std::string>> runs = {
      {"export", "bna", "nc.gsb", "out"},
      {"export", "pxf", "nc.gsb", "out"},
      {"export", "shp", "nc.gsb", "out"},
      {"export", "tab", "nc.gsb", "out"},
      {"import", "nc.shp", "out.gsb", "NAME"},
      {"tradearea", "st.csv", "cu.csv", "out.gsb", "ring", "5"},
  };
  for (const std::vector<std::string>& words : runs) {
    SCOPED_TRACE(words[0] + " " + words[1]);
    // Writes past 16 KiB fail with EFBIG instead of ending the program.
    std::vector<std::string> all = {
        "-c", "cd \"$0\" && trap '' XFSZ && ulimit -f 32 && exec \"$@\"", dir.path(), GSBTOOL_PATH};
    all.insert(all.end(), words.begin(), words.end());
    all.push_back("--overwrite");
    const Outcome run = testsupport::RunProgram(dir, "/bin/sh", all);
    EXPECT_EQ(run.status, kFailed) << run.out;
    EXPECT_NE(run.err.find("gsbtool: "), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(FolderFiles(dir.path()), before);
  }
}

// Each format's files take the output's stem; a map table without an
// extension gets ".TAB", and every export reads back whole.
TEST(GsbtoolOutputsTest, ExportsAreNamedByTheirFormat) {
  TempDir dir;
  CopyCounties(dir, "nc");
  ASSERT_EQ(Tool(dir, {"import", "nc.shp", "nc.gsb", "NAME"}).status, 0);
  struct Case {
    const char* format;
    const char* output;
    std::set<std::string> files;
    const char* readBack;
  } cases[] = {
      {"bna", "b", {"b.bna"}, "b.bna"},
      {"bna", "c.BNA", {"c.bna"}, "c.bna"},
      {"pxf", "p.pxf", {"p.pxf", "p.pxd"}, "p.pxf"},
      // nc.gsb's code page (the mark of nc.dbf) named for other programs.
      {"shp", "s.shp", {"s.shp", "s.shx", "s.dbf", "s.cpg"}, "s.shp"},
      {"tab", "t", {"t.TAB", "t.DAT", "t.MAP", "t.ID"}, "t.TAB"},
      // A definition in lower case keeps its map part.
      {"tab", "l.tab", {"l.tab", "l.DAT", "l.MAP", "l.ID"}, "l.tab"},
      // A name ending in a dot is one without an extension, in every format.
      {"bna", "db.", {"db.bna"}, "db.bna"},
      {"pxf", "dp.", {"dp.pxf", "dp.pxd"}, "dp.pxf"},
      {"shp", "ds.", {"ds.shp", "ds.shx", "ds.dbf", "ds.cpg"}, "ds.shp"},
      {"tab", "dt.", {"dt.TAB", "dt.DAT", "dt.MAP", "dt.ID"}, "dt.TAB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    auto before = FolderFiles(dir.path());
    const Outcome run = Tool(dir, {"export", c.format, "nc.gsb", c.output});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "nc.gsb: 100 objects written to " + std::string(c.readBack) + "\n");
    std::set<std::string> made;
    for (const auto& [name, bytes] : FolderFiles(dir.path()))
      if (!before.count(name)) made.insert(name);
    EXPECT_EQ(made, c.files);
    const std::string back = std::string(c.readBack) + ".gsb";
    const Outcome read =
        Tool(dir, {"import", c.readBack, back, std::string(c.format) == "bna" ? "1" : "NAME"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(ObjectNames(dir.File(back)), ObjectNames(dir.File("nc.gsb")));
  }
  // So is one with another extension before its dot: refused as without it.
  const Outcome other = Tool(dir, {"export", "tab", "nc.gsb", "o.dat."});
  EXPECT_EQ(other.status, kUsage);
  EXPECT_NE(other.err.find("the output 'o.dat.' names no map table"), std::string::npos)
      << other.err;
  const Outcome unknown = Tool(dir, {"export", "kml", "nc.gsb", "out"});
  EXPECT_EQ(unknown.status, kUsage);
  EXPECT_EQ(unknown.err.rfind("gsbtool: unknown export format 'kml'\n", 0), 0u) << unknown.err;
}

// An export says the name of the file it wrote: an earlier output in
// another letter case is replaced under its own name, and is the one named.
TEST(GsbtoolOutputsTest, AnExportNamesTheFileItWrote) {
  TempDir dir;
  CopyCounties(dir, "nc");
  ASSERT_EQ(Tool(dir, {"import", "nc.shp", "nc.gsb", "NAME"}).status, 0);
  const struct {
    const char* format;
    const char* first;  // the earlier export's name
    const char* again;  // the same in another letter case
    const char* written;
  } cases[] = {
      {"tab", "t.TAB", "t.Tab", "t.TAB"},
      {"shp", "S.shp", "s.SHP", "S.shp"},
      {"bna", "B.bna", "b", "B.bna"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(Tool(dir, {"export", c.format, "nc.gsb", c.first}).status, 0);
    const Outcome run = Tool(dir, {"export", c.format, "nc.gsb", c.again, "--overwrite"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "nc.gsb: 100 objects written to " + std::string(c.written) + "\n");
  }
}

// export tab takes the names lio load takes, the map-table library's: a
// name of 254 characters in a path longer than the boundary engine opens.
TEST(GsbtoolOutputsTest, ExportTabTakesTheNamesLioLoadTakes) {
  TempDir dir;
  CopyCounties(dir, "nc");
  ASSERT_EQ(Tool(dir, {"import", "nc.shp", "nc.gsb", "NAME"}).status, 0);
  const std::string loaded = dir.File(std::string(250, 'l') + ".TAB");
  const std::string exported = dir.File(std::string(250, 'e') + ".TAB");
  ASSERT_GT(exported.size(), size_t(PIP_PATH_MAX));
  EXPECT_EQ(testsupport::RunProgram(dir, LIO_PATH, {"load", dir.File("nc.shp"), loaded}).status, 0);
  const Outcome run = Tool(dir, {"export", "tab", "nc.gsb", exported});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "nc.gsb: 100 objects written to " + exported + "\n");
  for (const char* extension : {".TAB", ".DAT", ".MAP", ".ID"})
    EXPECT_TRUE(std::filesystem::exists(exported.substr(0, exported.size() - 4) + extension))
        << extension;
}

// A map table another program has open is not replaced under it: the
// export is refused, says so, and the reader reads the whole table it
// opened; once nobody reads it, the export replaces it.
TEST(GsbtoolOutputsTest, ExportOverATableBeingReadIsRefused) {
  TempDir dir;
  CopyCounties(dir, "nc");
  ASSERT_EQ(Tool(dir, {"import", "nc.shp", "nc.gsb", "NAME"}).status, 0);
  const std::string us = SharedDataPath("us/us_counties");
  for (const char* extension : {".shp", ".shx", ".dbf"})
    dir.Write(std::string("us") + extension, ReadAll(us + extension));
  const Outcome load =
      testsupport::RunProgram(dir, LIO_PATH, {"load", dir.File("us.shp"), dir.File("held.TAB")});
  ASSERT_EQ(load.status, 0) << load.err;
  const auto before = FolderFiles(dir.path());
  const std::string dump = testsupport::ShellQuoted(LIO_PATH) + " dump " +
                           testsupport::ShellQuoted(dir.File("held.TAB"));
  const Outcome alone = testsupport::RunProgram(dir, LIO_PATH, {"dump", dir.File("held.TAB")});
  ASSERT_EQ(alone.status, 0) << alone.err;
  // More than the pipe holds: the reader waits with the table open.
  ASSERT_GT(alone.out.size(), size_t(1) << 20);

  FILE* reader = popen(dump.c_str(), "r");
  ASSERT_NE(reader, nullptr);
  std::string read(4096, '\0');
  read.resize(fread(read.data(), 1, read.size(), reader));
  ASSERT_EQ(read.rfind("fields ", 0), 0u) << read;

  const Outcome run = Tool(dir, {"export", "tab", "nc.gsb", "held", "--overwrite"});
  EXPECT_EQ(run.status, kFailed);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("gsbtool: held.TAB cannot be replaced: " + dir.File("held.DAT") +
                         " cannot be opened for writing: it is read only, not yours to change, or "
                         "another program has it open (error 825); it is left as it was\n"),
            std::string::npos)
      << run.err;

  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, reader)) > 0;) read.append(buffer, n);
  EXPECT_EQ(pclose(reader), 0);
  EXPECT_EQ(read, alone.out);
  EXPECT_EQ(FolderFiles(dir.path()), before);

  const Outcome again = Tool(dir, {"export", "tab", "nc.gsb", "held", "--overwrite"});
  EXPECT_EQ(again.status, 0) << again.err;
  const Outcome after = testsupport::RunProgram(dir, LIO_PATH, {"dump", dir.File("held.TAB")});
  EXPECT_EQ(after.out.rfind("fields 2\n", 0), 0u) << after.out.substr(0, 200);
}

TEST(GsbtoolOutputsTest, TradeAreaLevelsOutOfRangeAreRefused) {
  struct Case {
    const char* kind;
    const char* level;
    const char* says;
  } cases[] = {
      {"ring", "nan", "a radius must be a number of miles above 0 and at most 12420, not 'nan'"},
      {"ring", "inf", "not 'inf'"},
      {"nonoverlapping", "1e308", "not '1e308'"},
      {"ring", "0", "not '0'"},
      {"ring", "12421", "not '12421'"},
      {"hull", "1.5", "a share must be a number above 0 and at most 1, not '1.5'"},
      {"hull", "nan", "a share must be a number above 0 and at most 1, not 'nan'"},
      {"hull", "-0.5", "not '-0.5'"},
  };
  TempDir dir;
  dir.Write("st.csv", "s1,-78.6,35.8\n");
  dir.Write("cu.csv", "s1,-78.61,35.81\n");
  const auto before = FolderFiles(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.level);
    const Outcome run = Tool(dir, {"tradearea", "st.csv", "cu.csv", "out", c.kind, c.level});
    EXPECT_EQ(run.status, kUsage);
    EXPECT_EQ(run.err.rfind("gsbtool: ", 0), 0u);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(FolderFiles(dir.path()), before);
  }
}

// Many stores close together: each gets its non-overlapping area, and a
// hull level a store cannot have is named with its reason.
TEST(GsbtoolOutputsTest, TradeAreasForEveryStoreOrAReason) {
  TempDir dir;
  std::string stores =
      "s1004,-120.14118,42.91704\ns7648,-120.05653,42.73887\ns9056,-120.54903,43.2132\n"
      "s9792,-119.83141,43.02508\n";
  std::mt19937 random(17);
  std::uniform_real_distribution<double> lon(-124, -67), lat(25, 49);
  for (int i = 0; i < 1500; ++i)
    stores += "r" + std::to_string(i) + "," + std::to_string(lon(random)) + "," +
              std::to_string(lat(random)) + "\n";
  dir.Write("st.csv", stores);
  dir.Write("cu.csv",
            "s1004,-120.1,42.9\ns1004,-120.2,42.95\ns1004,-120.15,42.8\n"
            "s7648,-120.06,42.7\n");
  // The output keeps the name given.
  Outcome run = Tool(dir, {"tradearea", "st.csv", "cu.csv", "areas", "nonoverlapping", "100"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(std::filesystem::exists(dir.File("areas.gsb")));
  const std::set<std::string> names = ObjectNames(dir.File("areas"));
  EXPECT_EQ(names.size(), 1504u);
  for (const char* store : {"s1004", "s7648", "s9056", "s9792"})
    EXPECT_TRUE(names.count(std::string("PMA ") + store + " PT")) << store;

  run = Tool(dir, {"tradearea", "st.csv", "cu.csv", "hulls.csv", "hull", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ObjectNames(dir.File("hulls.csv")), (std::set<std::string>{"PMA s1004 PC"}));
  EXPECT_NE(run.err.find("gsbtool: store s7648 has no hull at level 1: of its 1 customer fewer "
                         "than three fall in the share, or they lie on one line\n"),
            std::string::npos)
      << run.err;
}

// Two shops of a mall share a geocode: non-overlapping areas cannot part
// them, so the first keeps the place's area and the second is refused,
// named with the first; rings, which may overlap, are made for both.
TEST(GsbtoolOutputsTest, StoresAtOnePlaceGetOneNonoverlappingArea) {
  TempDir dir;
  dir.Write("st.csv", "s1,-78.64,35.78\ns2,-78.640000,35.78\ns3,-78.5,35.78\n");
  dir.Write("cu.csv", "s2,-78.6,35.7\n");
  const Outcome run = Tool(dir, {"tradearea", "st.csv", "cu.csv", "mall", "nonoverlapping", "5"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "gsbtool: st.csv:2: store s2 stands where store s1 does: non-overlapping areas cannot "
            "part them, so it gets none (s1's serves both)\n");
  EXPECT_EQ(ObjectNames(dir.File("mall")), (std::set<std::string>{"PMA s1 PT", "PMA s3 PT"}));
  const Outcome rings = Tool(dir, {"tradearea", "st.csv", "cu.csv", "rings", "ring", "5"});
  ASSERT_EQ(rings.status, 0) << rings.err;
  EXPECT_EQ(rings.err, "");
  EXPECT_EQ(ObjectNames(dir.File("rings")),
            (std::set<std::string>{"PMA s1 PR", "PMA s2 PR", "PMA s3 PR"}));
}

// The row journal of a change killed after its journal was written, and
// then the table's files removed: lio load and gsbtool export tab into that
// name refuse, saying in the library's words which journal lies there and
// what to do, and write nothing; once the user removes it, both write there.
TEST(GsbtoolOutputsTest, AJournalOfATableWhoseFilesAreGoneIsSaidByBothPrograms) {
  TempDir dir;
  CopyCounties(dir, "nc");
  ASSERT_EQ(Tool(dir, {"import", "nc.shp", "nc.gsb", "NAME"}).status, 0);
  const std::string table = dir.File("t.TAB");
  ASSERT_EQ(testsupport::RunProgram(dir, LIO_PATH, {"load", dir.File("nc.shp"), table}).status, 0);
  const int status = platform::WaitChild(platform::StartChild([&]() {
    if (PXInitialize(PX_INTERFACE_NUMBER) != 1) return 1;
    const PXTableHandle h = PXOpenTable(table.c_str(), PX_OPEN_READ_WRITE);
    static char text[PX_ROW_TEXT_SIZE];
    PXObject object{};
    if (!h || PXFetchRow(h, 1, text, &object) != 1) return 1;
    // Killed before its second write: a change's first is its journal.
    testsupport::KillEnv kill(1);
    platform::ScopedEnv scoped(kill);
    PXUpdateRow(h, 2, text, &object);
    return 1;
  }));
  ASSERT_EQ(status, testsupport::kCrashed);
  for (const char* extension : {".TAB", ".DAT", ".MAP", ".ID"})
    std::filesystem::remove(dir.File(std::string("t") + extension));
  ASSERT_TRUE(std::filesystem::exists(dir.File("t.journal")));
  const auto before = FolderFiles(dir.path());
  const std::string words =
      " cannot be replaced: The row journal " + dir.File("t.journal") +
      " was not played: it is of an unfinished change of a table whose files are gone. No file "
      "was changed; remove the journal if nothing is to be put back. (error 1942)\n";

  const Outcome load = testsupport::RunProgram(dir, LIO_PATH, {"load", dir.File("nc.shp"), table});
  EXPECT_EQ(load.status, kFailed);
  EXPECT_NE(load.err.find("lio: " + table + words), std::string::npos) << load.err;
  const Outcome exported = Tool(dir, {"export", "tab", "nc.gsb", "t"});
  EXPECT_EQ(exported.status, kFailed);
  EXPECT_EQ(exported.err, "gsbtool: t.TAB" + words);
  EXPECT_EQ(FolderFiles(dir.path()), before);

  std::filesystem::remove(dir.File("t.journal"));
  EXPECT_EQ(Tool(dir, {"export", "tab", "nc.gsb", "t"}).status, 0);
  EXPECT_EQ(
      testsupport::RunProgram(dir, LIO_PATH, {"load", dir.File("nc.shp"), table, "--overwrite"})
          .status,
      0);
}

// A row journal beside an input table that the library does not play (here
// one that is no journal at all): gsbtool import and gsbbuild refuse the
// table naming the journal and saying why and what to do, as lio dump does,
// and leave every file as it was.
TEST(GsbtoolOutputsTest, AnInputTableBesideAJournalNotPlayedIsRefusedInWords) {
  TempDir dir;
  CopyCounties(dir, "nc");
  ASSERT_EQ(testsupport::RunProgram(dir, LIO_PATH, {"load", dir.File("nc.shp"), dir.File("t.TAB")})
                .status,
            0);
  dir.Write("t.journal", std::string(300, 'x'));
  const auto before = FolderFiles(dir.path());

  const Outcome imported = Tool(dir, {"import", "t.TAB", "x.gsb", "NAME"});
  EXPECT_EQ(imported.status, kFailed);
  EXPECT_EQ(imported.err, "gsbtool: t.TAB cannot be opened: The row journal " +
                              dir.File("t.journal") +
                              " was not played: it is no whole journal of a change (it is "
                              "damaged, or another file has its name). No file was changed; move "
                              "it aside if it is a file of yours, or remove it if the table's "
                              "files were put back on purpose. (error 1942)\n");
  const Outcome built =
      testsupport::RunProgram(dir, GSBBUILD_PATH, {dir.File("t.TAB"), dir.File("y.gsb"), "NAME"});
  EXPECT_NE(built.status, 0);
  EXPECT_NE(built.out.find("Error #1942.\n\tThe row journal " + dir.File("t.journal") +
                           " was not played: it is no whole journal of a change (it is "
                           "damaged, or another file has its name). No file was changed; move "
                           "it aside if it is a file of yours, or remove it if the table's "
                           "files were put back on purpose.\n"),
            std::string::npos)
      << built.out;
  EXPECT_EQ(FolderFiles(dir.path()), before);
}

}  // namespace

}  // namespace GSB_UNITY_ID
