// gsbbuild's outputs and messages as a user meets them: a failed or refused
// run leaves the files at the output paths as they were, an output over a
// file read with the input is refused, two runs into one output leave one
// whole pair, new files take the umask, the attribute file
// is found by the rule it is written by, and refusals say what to mend
// (record and field of accented text, the engine's reason for a table that
// does not open, a folder that cannot be written).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder/program.h"
#include "layerio.h"
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "platform/env.h"
#include "tests/builder/builder_support.h"
#include "tests/support/boundary_objects.h"
#include "tests/support/earlier_pair.h"
#include "tests/support/temp_dir.h"
#include "zonelib.h"

namespace GSB_UNITY_ID {

namespace {

using buildertest::DbfBytes;
using buildertest::FilesIn;
using buildertest::Outcome;
using buildertest::RunGsbbuild;
using buildertest::Quoted;
using testsupport::EarlierPair;
using testsupport::ReadAll;
using testsupport::SharedDataPath;
using testsupport::TempDir;

constexpr int kSuccess = 1;
constexpr int kFailed = 0;
constexpr int kUsage = 255;

// The North Carolina counties as in.shp, in.shx, in.dbf.
void CopyCounties(const TempDir& dir, const std::string& stem = "in") {
  for (const char* extension : {".shp", ".shx", ".dbf"})
    dir.Write(stem + extension, ReadAll(SharedDataPath(std::string("nc/nc") + extension)));
}

void Patch(const TempDir& dir, const std::string& name,
           const std::function<void(std::string&)>& f) {
  std::string bytes = ReadAll(dir.File(name));
  f(bytes);
  dir.Write(name, bytes);
}

size_t HeaderLength(const std::string& dbf) {
  return uint8_t(dbf.at(8)) | (size_t(uint8_t(dbf.at(9))) << 8);
}

// Every object of the boundary file, opened through Zonelib's C interface
// with its attribute file, is named as the NAME attribute of its record
// says; the number of objects checked, or -1 when the pair does not open.
int PairAgrees(const std::string& gsb) {
  bool read = true;
  const int checked = testsupport::ForEachObjectIn(gsb, 0, [&](uint32_t file, const char* name) {
    pipAttributeInfoStruct info{};
    read = pipObjectGetAttributeInfoByName(file, "NAME", &info) == 1;
    std::string value = info.value;
    while (!value.empty() && value.back() == ' ') value.pop_back();
    if (read) {
      EXPECT_EQ(value, std::string(name));
    }
    return read;
  });
  return read ? checked : -1;
}

struct Case {
  const char* name;
  std::function<void(const TempDir&)> prepare;  // after in.* and the earlier pair are written
  std::vector<std::string> words;
  int status;
  std::vector<std::string> says;  // texts the output holds
  // Files left beside the input ("in." files), the earlier pair aside.
  std::set<std::string> made;
};

// Failed and refused runs keep the earlier pair byte for byte; successful
// ones replace it with a pair that opens and agrees.
TEST(GsbbuildOutputsTest, RunsAndWhatTheyLeave) {
  const Case cases[] = {
      {"failed rebuild",
       [](const TempDir& dir) { Patch(dir, "in.shp", [](std::string& b) { b.resize(20000); }); },
       {"in.shp", "out.gsb", "NAME"},
       kFailed,
       {},
       {}},
      {"refused for a missing .shx",
       [](const TempDir& dir) { std::filesystem::remove(dir.File("in.shx")); },
       {"in.shp", "out.gsb", "NAME"},
       kUsage,
       {"Arealis error data: ", "in.shx"},
       {}},
      {"table wanting a memo file",
       [](const TempDir& dir) { Patch(dir, "in.dbf", [](std::string& b) { b[0] = '\x83'; }); },
       {"in.shp", "out.gsb", "NAME"},
       kFailed,
       {"Error: Unable to open the table in.dbf: Opening File"},
       {}},
      {"table with a field type the engine does not take",
       [](const TempDir& dir) { Patch(dir, "in.dbf", [](std::string& b) { b[32 + 11] = 'J'; }); },
       {"in.shp", "out.gsb", "NAME"},
       kFailed,
       {"Error: Unable to open the table in.dbf: Unrecognized Field Type"},
       {}},
      {"accented names, every record listed up to the limit",
       [](const TempDir& dir) {
         std::vector<std::vector<std::string>> rows;
         for (int i = 0; i < 25; ++i)
           rows.push_back({"Caf\xE9 " + std::to_string(i), "-78.5", "35.5", "plain"});
         rows.insert(rows.begin() + 3, {"plain", "-78.5", "35.5", "Z\xFCrich"});
         dir.Write("in.dbf", DbfBytes({{"NAME", 'C', 20, 0},
                                       {"LON", 'N', 12, 6},
                                       {"LAT", 'N', 12, 6},
                                       {"NOTE", 'C', 20, 0}},
                                      rows));
       },
       {"in.dbf", "out.gsb", "NAME"},
       kFailed,
       {"ERROR: gsbbuild failed. Extended ASCII characters are not supported.\n"
        "Record that has extended ASCII characters is\n Caf\xE9 0\t",
        "\n(record 1, field NAME)\n", "Record that has extended ASCII characters is\n plain\t",
        "\n(record 4, field NOTE)\n", "(record 20, field NAME)\n",
        "... and 6 more records with extended ASCII characters.\n",
        "26 records have extended ASCII characters.\n"},
       {}},
      {"rebuild",
       nullptr,
       {"in.shp", "out.gsb", "NAME"},
       kSuccess,
       {"Created out.gsb successfully.\n"},
       {}},
      {"/u, the id field and /Log together",
       nullptr,
       {"/u", "in.shp", "out.gsb", "NAME", "/Log"},
       kSuccess,
       {"Created out.gsb successfully.\n"},
       {"out.gsb.log"}},
      {"descriptors ended by a line feed",
       [](const TempDir& dir) {
         Patch(dir, "in.dbf", [](std::string& b) { b[HeaderLength(b) - 1] = '\x0A'; });
       },
       {"in.shp", "out.gsb", "NAME"},
       kSuccess,
       {"Created out.gsb successfully.\n"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CopyCounties(dir);
    dir.Write("out.gsb", EarlierPair().gsb);
    dir.Write("out.gsa", EarlierPair().gsa);
    if (c.prepare) c.prepare(dir);
    std::set<std::string> before;
    for (const std::string& name : FilesIn(dir.path()))
      if (name.rfind("in.", 0) == 0) before.insert(name);
    const Outcome run = RunGsbbuild(dir.path(), c.words);
    EXPECT_EQ(run.status, c.status) << run.out;
    for (const std::string& text : c.says)
      EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    EXPECT_EQ(run.out.find("Message: ,"), std::string::npos) << run.out;
    std::set<std::string> want = before;
    want.insert({"out.gsb", "out.gsa"});
    // A build records the code page mark of nc.dbf beside its pair.
    if (c.status == kSuccess) want.insert("out.gsb.cpg");
    want.insert(c.made.begin(), c.made.end());
    std::set<std::string> left = FilesIn(dir.path());
    left.erase("Error.log");  // the table library's own log of a failure
    EXPECT_EQ(left, want);
    if (c.status == kSuccess) {
      EXPECT_EQ(PairAgrees(dir.File("out.gsb")), 100);
    } else {
      EXPECT_EQ(ReadAll(dir.File("out.gsb")), EarlierPair().gsb);
      EXPECT_EQ(ReadAll(dir.File("out.gsa")), EarlierPair().gsa);
    }
  }
}

// r.TAB, a map table of three points registered over the dBASE file
// other.dbf: its map part is made through the map-table library, then its
// definition is written over other.dbf (after it, so that it is not older).
void MakeRegisteredTable(const TempDir& dir) {
  {
    ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1);
    struct Shutdown {
      ~Shutdown() { PXShutdown(); }
    } shutdown;
    PXCoordSys lonLat{};
    ASSERT_EQ(PXParseCoordSys("CoordSys Earth Projection 1, 104", &lonLat), 1);
    PXFieldInfo name{};
    std::snprintf(name.name, sizeof name.name, "NAME");
    name.type = 1;
    name.width = 8;
    const PXTableHandle table = PXCreateTable(dir.File("r.TAB").c_str(), &name, 1, &lonLat, 5);
    ASSERT_NE(table, 0) << PXGetLastError();
    for (int r = 0; r < 3; ++r) {
      PXObject point{};
      point.u.bytes[PX_OBJECT_TYPE] = PX_OBJECT_POINT;
      const double xy[2] = {-80.0 + r, 35.0};
      std::memcpy(point.u.bytes + PX_OBJECT_X, &xy[0], 8);
      std::memcpy(point.u.bytes + PX_OBJECT_Y, &xy[1], 8);
      uint32_t added = 0;
      const std::string text = "\"P" + std::to_string(r) + "\"";
      ASSERT_EQ(PXInsertRow(table, text.c_str(), &point, &added), 1) << PXGetLastError();
    }
    ASSERT_EQ(PXCloseTable(table), 1);
  }
  std::filesystem::remove(dir.File("r.DAT"));
  dir.Write("other.dbf", DbfBytes({{"NAME", 'C', 8, 0}}, {{"P0"}, {"P1"}, {"P2"}}));
  dir.Write("r.TAB",
            "!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n"
            "  File \"other.dbf\"\n  Type DBF Charset \"WindowsLatin1\"\n"
            "  Fields 1\n    NAME Char (8) ;\n");
}

// The files of a folder with their bytes (a folder in it with none).
std::map<std::string, std::string> FilesAndBytes(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesIn(dir.path()))
    files[name] = std::filesystem::is_directory(dir.File(name)) ? "" : ReadAll(dir.File(name));
  return files;
}

// An output that is a file the input is read with is refused before
// anything is built, whether it is named in another letter case, reached
// through a link or another folder, or not there yet; every file stays byte
// for byte.
TEST(GsbbuildOutputsTest, OutputOverAFileReadWithTheInputIsRefused) {
  const std::string foxpro = "xbase/foxpro/Foxpro2";
  const struct {
    const char* name;
    std::function<void(const TempDir&)> prepare;  // after in.shp, .shx, .dbf and .prj
    std::vector<std::string> words;
  } cases[] = {
      {"the projection file", nullptr, {"in.shp", "in.prj", "NAME"}},
      {"the projection file in capitals", nullptr, {"in.shp", "IN.PRJ", "NAME"}},
      {"the code page file",
       [](const TempDir& dir) { dir.Write("in.cpg", "UTF-8"); },
       {"in.shp", "in.cpg", "NAME"}},
      {"a code page file not there", nullptr, {"in.shp", "in.cpg", "NAME"}},
      {"a hard link to the projection file",
       [](const TempDir& dir) {
         std::filesystem::create_hard_link(dir.File("in.prj"), dir.File("link.gsb"));
       },
       {"in.shp", "link.gsb", "NAME"}},
      {"a symbolic link to the table",
       [](const TempDir& dir) { std::filesystem::create_symlink("in.dbf", dir.File("sym.gsb")); },
       {"in.shp", "sym.gsb", "NAME"}},
      {"the projection file through another folder",
       [](const TempDir& dir) { std::filesystem::create_directory(dir.File("sub")); },
       {"in.shp", "./sub/../in.prj", "NAME"}},
      {"a FoxPro table's memo",
       [&](const TempDir& dir) {
         for (const char* e : {".dbf", ".fpt"})
           dir.Write(std::string("fox") + e, ReadAll(SharedDataPath(foxpro + e)));
       },
       {"fox.dbf", "fox.fpt"}},
      {"a registered table's data file", MakeRegisteredTable, {"r.TAB", "other.dbf", "NAME"}},
      {"a registered table's data file in capitals",
       MakeRegisteredTable,
       {"r.TAB", "OTHER.DBF", "NAME"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CopyCounties(dir);
    dir.Write("in.prj", ReadAll(SharedDataPath("nc/nc.prj")));
    if (c.prepare) c.prepare(dir);
    const auto before = FilesAndBytes(dir);
    const Outcome run = RunGsbbuild(dir.path(), c.words);
    EXPECT_EQ(run.status, kUsage);
    EXPECT_EQ(run.out, "Error: The output file (" + c.words[1] +
                           ") would overwrite the input or a file that goes with it.\n");
    EXPECT_EQ(FilesAndBytes(dir), before);
  }
}

// The attribute file of an output not ending in b is found by the reader:
// nc.out has nc.oua.
TEST(GsbbuildOutputsTest, AttributeFileOfAnyOutputName) {
  for (const char* output : {"nc.out", "NC.OUT", "zone"}) {
    SCOPED_TRACE(output);
    TempDir dir;
    CopyCounties(dir);
    ASSERT_EQ(RunGsbbuild(dir.path(), {"in.shp", output, "NAME"}).status, kSuccess);
    EXPECT_EQ(PairAgrees(dir.File(output)), 100);
  }
  TempDir dir;
  CopyCounties(dir);
  ASSERT_EQ(RunGsbbuild(dir.path(), {"in.shp", "nc.out", "NAME"}).status, kSuccess);
  EXPECT_TRUE(std::filesystem::exists(dir.File("nc.oua")));
}

// New files get 0666 less the umask.
TEST(GsbbuildOutputsTest, NewFilesFollowTheUmask) {
  for (const auto& [umask, mode] : {std::pair{"022", 0644u}, {"027", 0640u}, {"000", 0666u}}) {
    SCOPED_TRACE(umask);
    TempDir dir;
    CopyCounties(dir);
    ASSERT_EQ(RunGsbbuild(dir.path(), {"in.shp", "out.gsb", "NAME"},
                          std::string("umask ") + umask + " &&")
                  .status,
              kSuccess);
    for (const char* name : {"out.gsb", "out.gsa"}) {
      struct stat st;
      ASSERT_EQ(::stat(dir.File(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, mode) << name;
    }
  }
}

// Two runs into one output at once, from inputs whose names differ (upper
// case in one): the pair left is always one run's whole pair, and both runs
// succeed.
TEST(GsbbuildOutputsTest, ConcurrentBuildsOfOneOutput) {
  TempDir dir;
  CopyCounties(dir, "a");
  CopyCounties(dir, "b");
  Patch(dir, "b.dbf", [](std::string& bytes) {
    for (size_t i = HeaderLength(bytes); i < bytes.size(); ++i)
      bytes[i] = platform::AsciiUpper(bytes[i]);
  });
  const std::string both = "cd " + Quoted(dir.path()) + " && { " + Quoted(GSBBUILD_PATH) +
                           " /u a.shp out.gsb NAME >a.txt 2>&1; echo $? >a.rc; } & { cd " +
                           Quoted(dir.path()) + " && " + Quoted(GSBBUILD_PATH) +
                           " /u b.shp out.gsb NAME >b.txt 2>&1; echo $? >b.rc; } ; wait";
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ASSERT_EQ(std::system(both.c_str()), 0);
    EXPECT_EQ(ReadAll(dir.File("a.rc")), "1\n") << ReadAll(dir.File("a.txt"));
    EXPECT_EQ(ReadAll(dir.File("b.rc")), "1\n") << ReadAll(dir.File("b.txt"));
    ASSERT_EQ(PairAgrees(dir.File("out.gsb")), 100);
    std::set<std::string> left = FilesIn(dir.path());
    for (const std::string& name : left)
      EXPECT_TRUE(name[0] == 'a' || name[0] == 'b' || name == "out.gsb" || name == "out.gsa" ||
                  name == "out.gsb.cpg")
          << name;
  }
}

// A folder that exists but takes no new file is reported as not writable,
// not as missing (a read-only file system here, through the Env seam: a
// test run as root writes through permission bits).
TEST(GsbbuildOutputsTest, ReadOnlyOutputFolder) {
  struct ReadOnlyFolder : platform::EnvWrapper {
    ReadOnlyFolder(platform::Env& target, std::string folder)
        : EnvWrapper(target), folder(std::move(folder)) {}
    std::string folder;
    int Open(std::string_view path, unsigned flags, int permission) override {
      if ((flags & platform::kCreate) && path.substr(0, folder.size()) == folder) {
        errno = EROFS;
        return -1;
      }
      return target_.Open(path, flags, permission);
    }
    bool FolderWritable(std::string_view path) override {
      if (path.substr(0, folder.size()) != folder) return target_.FolderWritable(path);
      errno = EROFS;
      return false;
    }
  };
  TempDir dir;
  CopyCounties(dir);
  std::filesystem::create_directory(dir.File("ro"));
  const std::string input = dir.File("in.shp"), output = dir.File("ro/out.gsb");
  ReadOnlyFolder env(platform::Env::Current(), dir.File("ro"));
  int status = 0;
  std::string out;
  {
    platform::ScopedEnv scoped(env);
    std::vector<std::string> words = {"gsbbuild", input, output};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    testing::internal::CaptureStdout();
    status = GsbBuildMain(int(argv.size()), argv.data());
    out = testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(status, kExitUsage);
  EXPECT_EQ(out, "Your output folder cannot be written to: (" + dir.File("ro") +
                     "): Read-only file system.\n"
                     "This will prevent output from being created.\n");
  EXPECT_TRUE(FilesIn(dir.File("ro")).empty());
}

// What each entry of a folder is: a regular file's size and a hash of its
// bytes, or its kind (never read: a FIFO would block the reader).
std::map<std::string, std::string> Kinds(const std::string& folder) {
  std::map<std::string, std::string> kinds;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink())
      kinds[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      kinds[name] = std::to_string(std::hash<std::string>{}(ReadAll(entry.path().string())));
    else
      kinds[name] = entry.is_directory() ? "<folder>" : entry.is_fifo() ? "<fifo>" : "<other>";
  }
  return kinds;
}

// Outputs that are no file to build are usage errors said before anything
// is written: no name, a path longer than the engine opens (or whose folder
// leaves the run's files beside it no room), and a FIFO or a device
// (through a link) at the output's or its attribute file's name. Every
// entry of the folder, the working folder among them, stays what it was.
TEST(GsbbuildOutputsTest, OutputsThatAreNoFilesAreRefused) {
  const std::string tooLong = "o/" + std::string(251, 'a') + ".gsb";
  const std::string deep = std::string(240, 'd') + "/x.gsb";
  const struct {
    const char* what;
    std::string output;
    std::string says;
  } cases[] = {
      {"an empty name", "", "Usage: "},
      {"a FIFO", "ff.gsb",
       "Error: The output file (ff.gsb) or its attribute file is not a regular file.\n"},
      {"a FIFO at the attribute file's name", "fa.gsb",
       "Error: The output file (fa.gsb) or its attribute file is not a regular file.\n"},
      {"a link to a device", "nulldev",
       "Error: The output file (nulldev) or its attribute file is not a regular file.\n"},
      {"a path over 255 characters", tooLong,
       "Error: The output path (" + tooLong +
           ") is too long: the boundary file's path, and those of the run's files beside it, "
           "must be at most 255 characters.\n"},
      {"a folder too deep for the run's files", deep, "Error: The output path (" + deep + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CopyCounties(dir);
    ASSERT_EQ(::mkfifo(dir.File("ff.gsb").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.File("fa.gsa").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir.File("nulldev"));
    std::filesystem::create_directory(dir.File("o"));
    std::filesystem::create_directory(dir.File(std::string(240, 'd')));
    const auto before = Kinds(dir.path());
    const Outcome run = RunGsbbuild(dir.path(), {"in.shp", c.output, "NAME", "/Log"});
    EXPECT_EQ(run.status, kUsage) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_EQ(Kinds(dir.path()), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("o")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.File(std::string(240, 'd'))));
  }
}

// A file at an output path that no build made is refused before anything
// is built and left byte for byte with everything beside it: a shapefile
// named as the output (whose .shx and .dbf would describe nothing), an
// empty file, the head of a boundary file, a file at the attribute file's
// name that is no attribute file, also through a link. What a build made
// is rebuilt over (RunsAndWhatTheyLeave).
TEST(GsbbuildOutputsTest, AFileNoBuildMadeIsNeverReplaced) {
  const std::string notOurs =
      " is there and is not a boundary file: a build replaces only a boundary file and its "
      "attribute file, and leaves this file as it is. Give the output another name.\n";
  const std::string notAttributes =
      ", the name of the output file's attribute file, holds a file that is not an attribute "
      "file (its reader does not open it): a build replaces only a boundary file and its "
      "attribute file, and leaves this file as it is. Give the output another name.\n";
  const struct {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    std::string output, says;
  } cases[] = {
      {"a shapefile named as the output", [](const TempDir& dir) { CopyCounties(dir, "victim"); },
       "victim.shp", "Error: The output file (victim.shp)" + notOurs},
      {"the same in capitals", [](const TempDir& dir) { CopyCounties(dir, "VICTIM"); },
       "victim.shp", "Error: The output file (victim.shp)" + notOurs},
      {"an empty file", [](const TempDir& dir) { dir.Write("out.gsb", ""); }, "out.gsb",
       "Error: The output file (out.gsb)" + notOurs},
      {"a boundary file's first bytes",
       [](const TempDir& dir) { dir.Write("out.gsb", EarlierPair().gsb.substr(0, 300)); },
       "out.gsb", "Error: The output file (out.gsb)" + notOurs},
      {"a text at the attribute file's name beside a boundary file",
       [](const TempDir& dir) {
         dir.Write("out.gsb", EarlierPair().gsb);
         dir.Write("out.gsa", "notes of the user's");
       },
       "out.gsb", "Error: out.gsa" + notAttributes},
      {"a boundary file at the attribute file's name",
       [](const TempDir& dir) { dir.Write("out.gsa", EarlierPair().gsb); }, "out.gsb",
       "Error: out.gsa" + notAttributes},
      {"a link to a dBASE table of the user's",
       [](const TempDir& dir) {
         dir.Write("mine.dbf", ReadAll(dir.File("in.dbf")));
         std::filesystem::create_symlink("mine.dbf", dir.File("l.gsb"));
       },
       "l.gsb", "Error: The output file (l.gsb)" + notOurs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CopyCounties(dir);
    c.prepare(dir);
    const auto before = FilesAndBytes(dir);
    const Outcome run = RunGsbbuild(dir.path(), {"in.shp", c.output, "NAME"});
    EXPECT_EQ(run.status, kUsage);
    EXPECT_EQ(run.out, c.says);
    EXPECT_EQ(FilesAndBytes(dir), before);
  }
}

// The log replaces a symbolic link at its name and never writes through it
// (a received folder may carry one to a file of the user's); a log that
// cannot be made is said on standard error and the build goes on.
TEST(GsbbuildOutputsTest, TheLogNeverWritesThroughALink) {
  TempDir dir;
  CopyCounties(dir);
  dir.Write("rc.txt", "a user's file");
  std::filesystem::create_symlink("rc.txt", dir.File("out.gsb.log"));
  std::filesystem::create_directory(dir.File("second.gsb.log"));
  Outcome run = RunGsbbuild(dir.path(), {"in.shp", "out.gsb", "NAME", "/Log"});
  EXPECT_EQ(run.status, kSuccess) << run.out;
  EXPECT_EQ(ReadAll(dir.File("rc.txt")), "a user's file");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("out.gsb.log")));
  EXPECT_NE(ReadAll(dir.File("out.gsb.log")).find("Created out.gsb successfully.\n"),
            std::string::npos);

  std::string said;
  const int status =
      testsupport::RunCommandStatus("cd " + Quoted(dir.path()) + " && " + Quoted(GSBBUILD_PATH) +
                                        " in.shp second.gsb NAME /Log 2>&1 >/dev/null",
                                    &said);
  EXPECT_EQ(status, kSuccess);
  EXPECT_EQ(said,
            "gsbbuild: the log second.gsb.log cannot be written: Is a directory; the run goes on "
            "without it\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("second.gsb.log")));
}

// A build into an output that another run is building says what it waits
// for before it waits, and waits a bounded time: a run whose lock is held
// for ever (a stopped one) ends with what to do, having written nothing.
TEST(GsbbuildOutputsTest, ABuildSaysWhatItWaitsForAndHowLong) {
  struct HeldLock : platform::EnvWrapper {
    HeldLock(platform::Env& target, int held) : EnvWrapper(target), held(held) {}
    int held;  // the failed tries; -1: for ever
    int lockFile = -1;
    int64_t now = 0;
    int Open(std::string_view path, unsigned flags, int permission) override {
      const int fd = target_.Open(path, flags, permission);
      if (path.size() > 5 && path.substr(path.size() - 5) == ".lock") lockFile = fd;
      return fd;
    }
    int LockExclusive(int fd) override {
      if (fd != lockFile || held == 0) return target_.LockExclusive(fd);
      if (held > 0) --held;
      errno = EWOULDBLOCK;
      return -1;
    }
    // A clock that runs fast: the whole wait passes in a few tries.
    int64_t NowMicros() override { return now += 20 * 1000 * 1000; }
  };
  const std::string waiting = " to finish (it holds ";
  for (const int held : {1, -1}) {
    SCOPED_TRACE(held);
    TempDir dir;
    CopyCounties(dir);
    HeldLock env(platform::Env::Current(), held);
    std::string out;
    bool built = false;
    {
      platform::ScopedEnv scoped(env);
      built = buildertest::BuildInProcess(dir.File("in.shp"), dir.File("out.gsb"), "NAME", &out);
    }
    const std::string said = "Waiting for another run into " + dir.File("out.gsb") + waiting +
                             dir.File("out.gsb.lock") + "), at most 60 seconds...\n";
    EXPECT_EQ(out.rfind(said, 0), 0u) << out;
    EXPECT_EQ(built, held > 0) << out;
    if (held > 0) continue;
    EXPECT_EQ(out, said + "Error: Another run into " + dir.File("out.gsb") + " still holds " +
                       dir.File("out.gsb.lock") +
                       " after 60 seconds; nothing was written. Run again when it has finished, "
                       "or end it if it is stopped.\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.gsb")));
  }
}

// A build into an output that another program is replacing says so before
// it waits: the output, the marker held and the longest wait.
TEST(GsbbuildOutputsTest, ABuildSaysWhenAnotherProgramReplacesItsOutput) {
  struct FastClock : platform::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    int64_t now = 0;
    int64_t NowMicros() override { return now += 20 * 1000 * 1000; }
  };
  TempDir dir;
  CopyCounties(dir);
  const std::string out = dir.File("out.gsb");
  const std::string marker = outputs::ReplaceMarkerOf(outputs::OutputSetOf({out}));
  auto& env = platform::Env::Current();
  const int held = env.Open(marker, platform::kReadWrite | platform::kCreate, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(env.LockExclusive(held), 0);
  FastClock clock(env);
  std::string said;
  {
    platform::ScopedEnv scoped(clock);
    buildertest::BuildInProcess(dir.File("in.shp"), out, "NAME", &said);
  }
  env.Close(held);
  EXPECT_EQ(said.rfind("Waiting for another program to finish replacing " + out + " (it holds " +
                           marker + "), at most 10 seconds...\n",
                       0),
            0u)
      << said;
}

}  // namespace

}  // namespace GSB_UNITY_ID
