// The temporary files of gsbtool, lio and gsbbuild as the built programs
// (with their shared libraries) leave them: nothing of a run stopped by a
// signal at a point inside the libraries' work, what a killed run left
// removed by the next run into the same output while a live run's files
// stay, and output names as long as the host takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "outputs/tempclaim.h"
#include "platform/env.h"
#include "tests/support/folder_files.h"
#include "tests/support/program_run.h"
#include "tests/support/stop_signals.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/run_setting.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::FolderFiles;

using testsupport::Outcome;
using testsupport::ReadAll;
using testsupport::SharedDataPath;
using testsupport::TempDir;

using Setting = testsupport::RunSetting;

// strace's fault injection raises a signal at the traced program when a
// system call returns: a point inside the shared libraries' work, reached
// the same way on every run.
bool HaveStrace() { return testsupport::HaveCommand("strace -f -qq -o /dev/null true"); }
// The program takes the signal whatever this test program inherited.
std::vector<std::string> SignalAt(const std::string& call, int count, const std::string& signal) {
  std::vector<std::string> words = testsupport::StopSignalsTaken();
  const std::vector<std::string> strace = {
      "strace",
      "-f",
      "-qq",
      "-o",
      "/dev/null",
      "-e",
      "trace=" + call,
      "-e",
      "inject=" + call + ":signal=" + signal + ":when=" + std::to_string(count)};
  words.insert(words.end(), strace.begin(), strace.end());
  return words;
}

struct Program {
  const char* name;
  std::string path;
  std::vector<std::string> words;  // into ../out
  const char* call;                // the call after which the signal comes
  int count;
  const char* marker;                // of the run's claim
  int success;                       // the exit status of a run that succeeds
  std::vector<std::string> outputs;  // in ../out
};

const std::vector<std::string> kTable = {"area.TAB", "area.DAT", "area.MAP", "area.ID"};
const Program kPrograms[] = {
    // After the engine's first tree file is removed, in its build.
    {"gsbtool import",
     GSBTOOL_PATH,
     {"import", "../in.shp", "../out/area.gsb", "NAME", "--overwrite"},
     "unlink",
     1,
     ".gsbtool-",
     0,
     {"area.gsb", "area.gsb.cpg"}},  // with the record of in.dbf's code page
    // After the map-table library's first rename, in its making of the table.
    {"gsbtool export tab",
     GSBTOOL_PATH,
     {"export", "tab", "../out/made.gsb", "../out/area.TAB", "--overwrite"},
     "rename",
     1,
     ".gsbtool-",
     0,
     kTable},
    {"lio load",
     LIO_PATH,
     {"load", "../in.shp", "../out/area.TAB", "--overwrite"},
     "rename",
     2,
     ".lio-",
     0,
     kTable},
    // After the engine's first tree file is removed, with the engine and
    // the table library in shared libraries.
    {"gsbbuild",
     GSBBUILD_PATH,
     {"../in.shp", "../out/area.gsb", "NAME"},
     "unlink",
     1,
     ".gsbbuild-",
     1,
     {"area.gsb", "area.gsa", "area.gsb.cpg"}},
};

// A run stopped by an interrupt, a terminate or a hang-up ends as the
// signal would end it and leaves the output's folder and its working
// folder as they were.
TEST(TemporariesTest, StoppedRunsLeaveNothing) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  const struct {
    const char* signal;
    int status;
  } signals[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}};
  for (const Program& p : kPrograms) {
    for (const auto& s : signals) {
      SCOPED_TRACE(std::string(p.name) + " " + s.signal);
      Setting setting;
      const std::string out = setting.dir.File("out");
      ASSERT_EQ(setting.Run({}, GSBTOOL_PATH, {"import", "../in.shp", "../out/made.gsb"}).status,
                0);
      // An earlier boundary file: a run replaces nothing else at its name.
      setting.dir.Write("out/area.gsb", ReadAll(out + "/made.gsb"));
      setting.dir.Write("out/area.TAB", "earlier");
      const auto before = FolderFiles(out);
      const Outcome run = setting.Run(SignalAt(p.call, p.count, s.signal), p.path, p.words);
      EXPECT_EQ(run.status, s.status) << run.out << run.err;
      EXPECT_EQ(FolderFiles(out), before);
      EXPECT_TRUE(FolderFiles(setting.dir.File("work")).empty());
    }
  }
}

// A killed run (kill -9 runs no handler) leaves its claim and its folder;
// the next run into the same output removes them, and leaves a live run's
// claim and its folder as they are.
TEST(TemporariesTest, NextRunRemovesWhatAKilledRunLeft) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    Setting setting;
    const std::string out = setting.dir.File("out");
    ASSERT_EQ(setting.Run({}, GSBTOOL_PATH, {"import", "../in.shp", "../out/made.gsb"}).status, 0);
    const auto before = FolderFiles(out);
    const Outcome killed = setting.Run(SignalAt(p.call, p.count, "KILL"), p.path, p.words);
    EXPECT_EQ(killed.status, 137) << killed.out << killed.err;
    EXPECT_GE(FolderFiles(out).size(), before.size() + 2);  // a claim and its folder at least

    // A live run's claim (held by this process) and its folder.
    outputs::TempClaim live;
    ASSERT_TRUE(live.Make(out, std::string("area") + p.marker, outputs::kClaimRemovedOnStop));
    const std::string liveFolder = live.Folder();
    ASSERT_FALSE(liveFolder.empty());
    setting.dir.Write("out/" + std::string(platform::BaseNameOf(liveFolder)) + "/part", "in use");

    const Outcome next = setting.Run({}, p.path, p.words);
    EXPECT_EQ(next.status, p.success) << next.out << next.err;
    std::map<std::string, std::string> left = FolderFiles(out);
    EXPECT_EQ(left.erase(std::string(platform::BaseNameOf(live.Path()))), 1u);
    EXPECT_EQ(left.erase(std::string(platform::BaseNameOf(liveFolder))), 1u);
    for (const std::string& name : p.outputs) EXPECT_EQ(left.erase(name), 1u) << name;
    for (const auto& [name, bytes] : before) left.erase(name);
    EXPECT_TRUE(left.empty()) << left.begin()->first;
    EXPECT_EQ(ReadAll(liveFolder + "/part"), "in use");
  }
}

// A user's files and folders with the names of a run's temporaries (the
// run's marker, six letters and more, or a claim's very name), beside the
// output and in TMPDIR, are nobody's leftovers: every program leaves them
// as they were.
TEST(TemporariesTest, AUsersFilesNamedLikeARunsStay) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    Setting setting;
    const std::string out = setting.dir.File("out"), tmp = setting.dir.File("tmp");
    std::filesystem::create_directory(tmp);
    ASSERT_EQ(setting.Run({}, GSBTOOL_PATH, {"import", "../in.shp", "../out/made.gsb"}).status, 0);
    const std::string stem = std::string("area") + p.marker;
    for (const std::string folder : {"out/", "tmp/"}) {
      setting.dir.Write(folder + stem + "backup.txt", "mine");
      setting.dir.Write(folder + stem + "oldver.gsb", "mine");
      setting.dir.Write(folder + stem + "report", "");
      std::filesystem::create_directory(setting.dir.File(folder + stem + "photos.d"));
      setting.dir.Write(folder + stem + "photos.d/p1.jpg", "photo");
    }
    const auto before = FolderFiles(out), beforeTmp = FolderFiles(tmp);

    const Outcome run = setting.Run({"env", "TMPDIR=" + tmp}, p.path, p.words);
    EXPECT_EQ(run.status, p.success) << run.out << run.err;
    std::map<std::string, std::string> left = FolderFiles(out);
    for (const std::string& name : p.outputs) EXPECT_EQ(left.erase(name), 1u) << name;
    EXPECT_EQ(left, before);
    EXPECT_EQ(FolderFiles(tmp), beforeTmp);
    for (const std::string folder : {"out/", "tmp/"})
      EXPECT_EQ(ReadAll(setting.dir.File(folder + stem + "photos.d/p1.jpg")), "photo");
  }
}

// Output names as long as the host takes: the runs' temporary names stay
// within the limit, and the outputs are made.
TEST(TemporariesTest, LongOutputNames) {
  for (size_t length : {244u, 255u}) {
    const std::string stem(length - 4, 'n');
    const struct {
      const char* what;
      std::string path;
      std::vector<std::string> words;
      std::vector<std::string> made;
    } cases[] = {
        {"gsbtool import",
         GSBTOOL_PATH,
         {"import", "../in.shp", stem + ".gsb", "NAME"},
         // The record of the code page is four characters longer: the
         // longest name leaves it none.
         length + 4 <= 255 ? std::vector<std::string>{stem + ".gsb", stem + ".gsb.cpg"}
                           : std::vector<std::string>{stem + ".gsb"}},
        {"lio load",
         LIO_PATH,
         {"load", "../in.shp", stem + ".TAB"},
         {stem + ".TAB", stem + ".DAT", stem + ".MAP", stem + ".ID"}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(length));
      Setting setting;
      // Run in the output's folder: the engine reads paths of at most 255
      // characters back.
      std::vector<std::string> all = {"-c", "cd \"$0\" && exec \"$@\"", setting.dir.File("out"),
                                      c.path};
      all.insert(all.end(), c.words.begin(), c.words.end());
      const Outcome run = testsupport::RunProgram(setting.dir, "/bin/sh", all);
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      std::map<std::string, std::string> left = FolderFiles(setting.dir.File("out"));
      for (const std::string& name : c.made) EXPECT_EQ(left.erase(name), 1u) << name;
      EXPECT_TRUE(left.empty()) << left.begin()->first;
    }
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
