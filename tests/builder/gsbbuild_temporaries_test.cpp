// gsbbuild's temporary files: where a run puts them (in a claimed folder
// beside the output, or in the user's TMPDIR, never the working folder),
// what a run stopped by a signal leaves (nothing of its own), what a killed
// run leaves and the next run into the output removes (while a live run's
// files stay), output names as long as the host takes, and the working
// folder of a run refused before it began.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "builder/buildpath.h"
#include "builder/importer.h"
#include "builder/program.h"
#include "outputs/tempclaim.h"
#include "platform/env.h"
#include "tests/builder/builder_support.h"
#include "tests/support/earlier_pair.h"
#include "tests/support/stop_signals.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using buildertest::FilesIn;
using buildertest::Outcome;
using buildertest::RunGsbbuild;
using testsupport::ReadAll;
using testsupport::SharedDataPath;
using testsupport::TempDir;

constexpr int kSuccess = 1;
constexpr int kUsage = 255;

// A point table in.csv with its format file, of rows points.
void WritePoints(const TempDir& dir, int rows) {
  dir.Write("in.fmt",
            "TYPE=,\nEOL=LF\nFLN=Yes\n\nNAME Character 12\nLAT Numeric 10.6\n"
            "LON Numeric 11.6\n");
  std::string text = "NAME,LAT,LON\n";
  for (int i = 0; i < rows; ++i)
    text += "P" + std::to_string(i) + "," + std::to_string(-60 + (i * 7919) % 120) + "." +
            std::to_string(100000 + i % 900000) + "," + std::to_string(-170 + (i * 104729) % 340) +
            ".5\n";
  dir.Write("in.csv", text);
}

// The host as a build sees it here: little free memory, so that the table
// library's cache keeps no temporary file to itself; every temporary
// file made (made exclusively) and every folder made is recorded, and a
// signal is raised at the process when a file whose name holds trigger is
// made, as a user's interrupt would come at that point of the run.
struct BuildEnv : platform::EnvWrapper {
  explicit BuildEnv(platform::Env& target, std::string trigger = "",
                    platform::Signal signal = platform::Signal::kInterrupt)
      : EnvWrapper(target), trigger(std::move(trigger)), signal(signal) {}
  std::string trigger;
  platform::Signal signal;
  std::vector<std::string> made;
  uint64_t AvailableMemory() override { return 256u << 10; }
  int Open(std::string_view p, unsigned f, int m) override {
    const int fd = target_.Open(p, f, m);
    if (fd >= 0 && (f & platform::kExclusive)) made.emplace_back(p);
    if (fd >= 0 && (f & platform::kCreate) && !trigger.empty() &&
        p.find(trigger) != std::string_view::npos)
      platform::RaiseSignal(signal);
    return fd;
  }
  int MakeDirectory(std::string_view p) override {
    const int r = target_.MakeDirectory(p);
    if (r == 0) made.emplace_back(p);
    return r;
  }
};

// Enough for the engine's index sort and the table library's index sort
// to need files of their own.
constexpr int kRows = 20000;

// Runs gsbbuild in this process with the words given, in the folder cwd.
int BuildIn(const std::string& cwd, std::vector<std::string> words) {
  platform::Env& env = platform::Env::Current();
  const std::string back = env.CurrentDirectory();
  if (env.ChangeDirectory(cwd) != 0) return -100;
  words.insert(words.begin(), "gsbbuild");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  testing::internal::CaptureStdout();
  const int status = GsbBuildMain(int(argv.size()), argv.data());
  testing::internal::GetCapturedStdout();
  env.ChangeDirectory(back);
  return status;
}

// Sets TMPDIR (or clears it, for an empty value) while it lives.
class TmpdirSetting {
 public:
  explicit TmpdirSetting(const std::string& value) {
    if (const char* old = std::getenv("TMPDIR")) {
      had_ = true;
      old_ = old;
    }
    if (value.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", value.c_str(), 1);
  }
  ~TmpdirSetting() {
    if (had_)
      ::setenv("TMPDIR", old_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Every temporary file of a build is made in the run's claimed folder beside
// the output, or in one in the user's TMPDIR for the table library's; the
// working folder stays empty, and so does every folder once the run is
// over but for the output pair.
TEST(GsbbuildTemporariesTest, TemporaryFilesGoBesideTheOutputOrToTmpdir) {
  for (bool userTmpdir : {false, true}) {
    SCOPED_TRACE(userTmpdir ? "TMPDIR set" : "no TMPDIR");
    TempDir dir;
    for (const char* folder : {"work", "out", "tmp"})
      std::filesystem::create_directory(dir.File(folder));
    WritePoints(dir, kRows);
    TmpdirSetting tmpdir(userTmpdir ? dir.File("tmp") : "");
    BuildEnv recording(platform::Env::Current());
    {
      platform::ScopedEnv scoped(recording);
      ASSERT_EQ(BuildIn(dir.File("work"), {"../in.csv", "../out/area.gsb", "NAME"}), kSuccess);
    }
    const std::string claimed = dir.File("out/area.gsbbuild-");
    bool tree = false, sort = false, table = false, spill = false;
    for (const std::string& relative : recording.made) {
      SCOPED_TRACE(relative);
      const std::string made =
          (std::filesystem::path(dir.File("work")) / relative).lexically_normal().string();
      const std::string name(platform::BaseNameOf(made));
      const std::string folder = platform::DirectoryOf(made);
      tree |= name.rfind("qtb.tmp.", 0) == 0;
      sort |= name.rfind("qf.tmp.", 0) == 0;
      table |= name.find("_gsa.") != std::string::npos;
      if (name.rfind("TEMP", 0) == 0) {
        spill = true;
        const std::string own = userTmpdir ? dir.File("tmp/area.gsbbuild-") : claimed;
        EXPECT_EQ(folder.rfind(own, 0), 0u);
        EXPECT_EQ(folder.substr(folder.size() - 2), ".d");
        continue;
      }
      if (folder == dir.File("out") || (userTmpdir && folder == dir.File("tmp"))) continue;
      EXPECT_EQ(folder.rfind(claimed, 0), 0u);  // the claim, its folder and what is in it
    }
    EXPECT_TRUE(tree && sort && table && spill);
    EXPECT_TRUE(FilesIn(dir.File("work")).empty());
    EXPECT_TRUE(FilesIn(dir.File("tmp")).empty());
    EXPECT_EQ(FilesIn(dir.File("out")), (std::set<std::string>{"area.gsb", "area.gsa"}));
  }
}

// Builds into dir/out/area.gsb in a forked child that takes the stop
// signals as gsbbuild does and is signalled when trigger is made; whether
// the signal ended it.
bool InterruptedBuild(const TempDir& dir, const std::string& trigger, platform::Signal signal) {
  const int64_t child = platform::StartChild([&] {
    testsupport::TakeStopSignals();
    platform::InstallStopHandlers();
    BuildEnv at(platform::Env::Current(), trigger, signal);
    platform::ScopedEnv scoped(at);
    return BuildIn(dir.File("work"), {"../in.csv", "../out/area.gsb", "NAME"});
  });
  return platform::WaitChildSignalled(child, signal);
}

// A run stopped by a signal at any point leaves the output's folder, the
// working folder and TMPDIR as they were: the earlier pair as it was,
// nothing of its own.
TEST(GsbbuildTemporariesTest, StoppedRunsLeaveNothing) {
  const struct {
    const char* what;
    std::string trigger;
    platform::Signal signal;
  } cases[] = {
      {"interrupt while the engine builds", "qtb.tmp.", platform::Signal::kInterrupt},
      {"terminate while the engine sorts", "qf.tmp.", platform::Signal::kTerminate},
      {"hang-up while the table library sorts", "TEMP", platform::Signal::kHangUp},
      {"interrupt while the attribute file is written", AttributePathOf(kBuildingName),
       platform::Signal::kInterrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* folder : {"work", "out"}) std::filesystem::create_directory(dir.File(folder));
    WritePoints(dir, kRows);
    dir.Write("out/area.gsb", testsupport::EarlierPair().gsb);
    dir.Write("out/area.gsa", testsupport::EarlierPair().gsa);
    ASSERT_TRUE(InterruptedBuild(dir, c.trigger, c.signal));
    EXPECT_EQ(FilesIn(dir.File("out")), (std::set<std::string>{"area.gsb", "area.gsa"}));
    EXPECT_EQ(ReadAll(dir.File("out/area.gsb")), testsupport::EarlierPair().gsb);
    EXPECT_EQ(ReadAll(dir.File("out/area.gsa")), testsupport::EarlierPair().gsa);
    EXPECT_TRUE(FilesIn(dir.File("work")).empty());
  }
}

// A killed run (kill -9 runs no handler) leaves its lock file, its claim
// and its folder; the next run into the same output removes them, but not
// the claim and files of a run that is still alive.
TEST(GsbbuildTemporariesTest, NextRunRemovesWhatAKilledRunLeft) {
  TempDir dir;
  for (const char* folder : {"work", "out"}) std::filesystem::create_directory(dir.File(folder));
  WritePoints(dir, kRows);
  ASSERT_TRUE(InterruptedBuild(dir, "TEMP", platform::Signal::kKill));
  const std::set<std::string> left = FilesIn(dir.File("out"));
  EXPECT_EQ(left.size(), 3u);  // the lock file, the claim and its folder
  EXPECT_EQ(left.count("area.gsb.lock"), 1u);

  // A live run's claim, held by this process, and its folder.
  outputs::TempClaim live;
  ASSERT_TRUE(live.Make(dir.File("out"), "area.gsbbuild-", outputs::kClaimRemovedOnStop));
  const std::string folder = live.Folder();
  ASSERT_FALSE(folder.empty());
  dir.Write("out/" + std::string(platform::BaseNameOf(folder)) + "/area.gsb", "being built");

  Outcome run = RunGsbbuild(dir.File("work"), {"../in.csv", "../out/area.gsb", "NAME"});
  EXPECT_EQ(run.status, kSuccess) << run.out;
  EXPECT_EQ(
      FilesIn(dir.File("out")),
      (std::set<std::string>{"area.gsb", "area.gsa", std::string(platform::BaseNameOf(live.Path())),
                             std::string(platform::BaseNameOf(folder))}));
  EXPECT_EQ(ReadAll(folder + "/area.gsb"), "being built");
}

// Output names as long as the host takes (the attribute file's as long):
// the build's temporary names and its lock file stay within the limit, and
// the attribute file still carries the boundary file's creation time. The
// record of the input's code page is four characters longer than the
// boundary file's name: a name that leaves it no room has none.
TEST(GsbbuildTemporariesTest, LongOutputNames) {
  for (size_t length : {244u, 255u}) {
    SCOPED_TRACE(length);
    TempDir dir;
    for (const char* extension : {".shp", ".shx", ".dbf"})
      dir.Write(std::string("in") + extension,
                ReadAll(SharedDataPath(std::string("nc/nc") + extension)));
    const std::string stem(length - 4, 'n');
    Outcome run = RunGsbbuild(dir.path(), {"in.shp", stem + ".gsb", "NAME"});
    EXPECT_EQ(run.status, kSuccess) << run.out;
    std::set<std::string> made = {"in.shp", "in.shx", "in.dbf", stem + ".gsb", stem + ".gsa"};
    if (length + 4 <= 255) made.insert(stem + ".gsb.cpg");
    EXPECT_EQ(FilesIn(dir.path()), made);
    // The extension record's creation time (offset 536 + 288), as the
    // attribute file's stamp.
    const std::string created = ReadAll(dir.File(stem + ".gsb")).substr(536 + 288, 24);
    EXPECT_EQ(created.find('\0'), std::string::npos) << "no creation time";
    EXPECT_NE(ReadAll(dir.File(stem + ".gsa")).find(created), std::string::npos);
  }
}

// A run refused before it begins (the command line, the input, the output
// folder, an input table that cannot be opened) leaves the working folder as
// it was, an earlier run's log included; a run that begins starts the table
// library's log afresh.
TEST(GsbbuildTemporariesTest, RefusedRunsLeaveTheWorkingFolderAsItWas) {
  const struct {
    const char* what;
    std::vector<std::string> words;
    int status;
    bool logKept;
  } cases[] = {
      {"usage", {"in.csv"}, kUsage, true},
      {"missing input", {"../none.csv", "../out/area.gsb"}, kUsage, true},
      {"missing output folder", {"../in.csv", "../none/area.gsb"}, kUsage, true},
      {"output folder is a file", {"../in.csv", "../in.fmt/area.gsb"}, kUsage, true},
      {"a text table without its format file", {"../nofmt.csv", "../out/area.gsb"}, kUsage, true},
      {"a damaged dBASE header", {"../bad.dbf", "../out/area.gsb"}, kUsage, true},
      {"an Access table that is not there",
       {SharedDataPath("access/test_V2000.mdb") + ":NoSuchTable", "../out/area.gsb"},
       kUsage,
       true},
      {"a run that begins", {"../in.csv", "../out/area.gsb", "NAME"}, kSuccess, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* folder : {"work", "out"}) std::filesystem::create_directory(dir.File(folder));
    WritePoints(dir, 10);
    dir.Write("nofmt.csv", "NAME,LAT,LON\nP,35.5,-78.5\n");
    dir.Write("bad.dbf", std::string("\x03\x7A\x01\x01\x01\0\0\0\x03\0\x03\0", 12));
    dir.Write("work/Error.log", "an earlier run's entries");
    Outcome run = RunGsbbuild(dir.File("work"), c.words);
    EXPECT_EQ(run.status, c.status) << run.out;
    if (c.logKept) {
      EXPECT_EQ(FilesIn(dir.File("work")), std::set<std::string>{"Error.log"});
      EXPECT_EQ(ReadAll(dir.File("work/Error.log")), "an earlier run's entries");
    } else {
      EXPECT_TRUE(FilesIn(dir.File("work")).empty());
    }
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
