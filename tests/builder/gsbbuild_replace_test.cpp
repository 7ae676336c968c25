// gsbbuild's pair put in place as one: a rename that fails at any step of
// the replace (the last one, that of the boundary file, among them; a file
// the host will not let go, as an immutable one) and a disk that fills at
// any point of the run leave the earlier pair byte for byte, say so and
// exit 0, but for a rename past the commit with no second name of the
// earlier file to come back from, which leaves the new files whole for the
// next run to put in, and says so; a run that succeeds leaves the new pair
// whole. Nothing of the run or of the replace is left beside the pair.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "builder/program.h"
#include "platform/env.h"
#include "tests/builder/builder_support.h"
#include "tests/support/boundary_objects.h"
#include "tests/support/folder_files.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::FolderFiles;

using testsupport::ReadAll;
using testsupport::SharedDataPath;
using testsupport::TempDir;

// The counties as in.shp, in.shx, in.dbf, and an earlier pair out.gsb,
// out.gsa made of them with other names.
struct Setting {
  TempDir dir;
  Setting() {
    for (const char* extension : {".shp", ".shx", ".dbf"})
      dir.Write(std::string("in") + extension,
                ReadAll(SharedDataPath(std::string("nc/nc") + extension)));
    EXPECT_EQ(Build({"in.shp", "out.gsb", "FIPS"}).status, kExitSuccess);
  }
  struct Run {
    int status;
    std::string out;
  };
  // gsbbuild in this process, in the folder, under the Env installed.
  Run Build(std::vector<std::string> words) const {
    platform::Env& env = platform::Env::Current();
    const std::string back = env.CurrentDirectory();
    if (env.ChangeDirectory(dir.path()) != 0) return {-100, ""};
    words.insert(words.begin(), "gsbbuild");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    testing::internal::CaptureStdout();
    const int status = GsbBuildMain(int(argv.size()), argv.data());
    Run run{status, testing::internal::GetCapturedStdout()};
    env.ChangeDirectory(back);
    return run;
  }
};

// Every object of the pair named as its attribute record says.
bool PairAgrees(const std::string& gsb) {
  bool agrees = true;
  const int objects = testsupport::ForEachObjectIn(gsb, 0, [&](uint32_t file, const char* name) {
    pipAttributeInfoStruct info{};
    agrees = pipObjectGetAttributeInfoByName(file, "NAME", &info) == 1 &&
             std::string(info.value).rfind(name, 0) == 0;
    return agrees;
  });
  return agrees && objects == 100;
}

// Renames failing (EPERM, as for an immutable file) once, at the path
// named, as the source or the target of the rename; on a file system that
// makes no second names (hard links), when told so.
struct FailingRename : platform::EnvWrapper {
  FailingRename(bool from, std::string name, bool links)
      : EnvWrapper(platform::Env::Current()), from(from), name(std::move(name)), links(links) {}
  int Rename(std::string_view a, std::string_view b) override {
    if (!hit && platform::BaseNameOf(from ? a : b) == name) {
      hit = true;
      errno = EPERM;
      return -1;
    }
    return EnvWrapper::Rename(a, b);
  }
  int Link(std::string_view a, std::string_view b) override {
    if (links) return EnvWrapper::Link(a, b);
    errno = EPERM;
    return -1;
  }
  bool from;
  std::string name;
  bool links;
  bool hit = false;
};

TEST(GsbbuildReplaceTest, ARenameThatFailsAtAnyStepLeavesTheEarlierPair) {
  const struct {
    const char* what;
    bool from;
    const char* name;
    bool links;
    // Past the commit, without second names to put the earlier files back:
    // the new files stay whole for the next run to put in.
    bool forward = false;
  } cases[] = {
      {"the new attribute file into the replace's folder", true, "build.gsa", true},
      {"the new attribute file in", false, "out.gsa", true},
      {"the new boundary file in, the last rename", false, "out.gsb", true},
      {"no second names: the first new file in", false, "out.gsb.cpg", false},
      {"no second names: the new boundary file over the earlier one", false, "out.gsb", false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Setting s;
    const auto before = FolderFiles(s.dir.path());
    FailingRename failing(c.from, c.name, c.links);
    Setting::Run run;
    {
      platform::ScopedEnv scoped(failing);
      run = s.Build({"in.shp", "out.gsb", "NAME"});
    }
    EXPECT_TRUE(failing.hit);
    EXPECT_EQ(run.status, kExitBuildFailed);
    if (c.forward) {
      EXPECT_NE(run.out.find("Error: Unable to put every finished file in place as out.gsb: "
                             "Operation not permitted (./out.gsb); the new files are whole and "
                             "the next run into it puts the rest of them in place (its journal "
                             "is ./out.gsb.replace)."),
                std::string::npos)
          << run.out;
      // The earlier boundary file stays at its name until then.
      EXPECT_EQ(ReadAll(s.dir.File("out.gsb")), before.at("out.gsb"));
      EXPECT_EQ(s.Build({"in.shp", "out.gsb", "NAME"}).status, kExitSuccess);
      EXPECT_TRUE(PairAgrees(s.dir.File("out.gsb")));
      auto now = FolderFiles(s.dir.path());
      EXPECT_NE(now["out.gsb"], before.at("out.gsb"));
      for (const char* name : {"out.gsb", "out.gsa", "out.gsb.cpg"}) EXPECT_EQ(now.erase(name), 1u);
      EXPECT_EQ(now.size(), before.size() - 3);
      continue;
    }
    EXPECT_NE(run.out.find("Error: Unable to put the finished files in place as out.gsb: "
                           "Operation not permitted"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("the files at the output paths stay as they were"), std::string::npos);
    EXPECT_EQ(FolderFiles(s.dir.path()), before);
  }
}

// The same with a boundary file the file system will not let go, where
// the machine allows immutable files.
TEST(GsbbuildReplaceTest, AnImmutableBoundaryFileLeavesTheEarlierPair) {
  Setting s;
  const std::string gsb = s.dir.File("out.gsb");
  const std::string chattr = "chattr +i " + buildertest::Quoted(gsb) + " 2>/dev/null";
  if (std::system(chattr.c_str()) != 0) GTEST_SKIP() << "no immutable files here";
  const auto before = FolderFiles(s.dir.path());
  const Setting::Run run = s.Build({"in.shp", "out.gsb", "NAME"});
  std::system(("chattr -i " + buildertest::Quoted(gsb)).c_str());
  EXPECT_EQ(run.status, kExitBuildFailed);
  EXPECT_NE(run.out.find("the files at the output paths stay as they were"), std::string::npos)
      << run.out;
  EXPECT_EQ(FolderFiles(s.dir.path()), before);
}

// A disk of `room` bytes: a write that does not fit fails with ENOSPC and
// writes nothing, and so does every later one.
struct SmallDisk : platform::EnvWrapper {
  explicit SmallDisk(int64_t room) : EnvWrapper(platform::Env::Current()), room(room) {}
  bool Take(size_t count) {
    if (int64_t(count) > room) {
      room = 0;
      errno = ENOSPC;
      return false;
    }
    room -= int64_t(count);
    return true;
  }
  int64_t Write(int fd, const void* b, size_t n) override {
    return Take(n) ? EnvWrapper::Write(fd, b, n) : -1;
  }
  int64_t WriteAt(int fd, const void* b, size_t n, int64_t o) override {
    return Take(n) ? EnvWrapper::WriteAt(fd, b, n, o) : -1;
  }
  int64_t room;
};

// The disk filling at points all through the run: before the first file,
// in the engine's build, the attribute table, the attribute file and the
// replace's journal; the earlier pair stays whole until a run has room for
// all of it.
TEST(GsbbuildReplaceTest, AFullDiskLeavesTheEarlierPairOrMakesTheNewOne) {
  bool failed = false, made = false;
  for (const int64_t room :
       {int64_t(0), int64_t(4) << 10, int64_t(64) << 10, int64_t(200) << 10, int64_t(400) << 10,
        int64_t(1) << 20, int64_t(4) << 20, int64_t(64) << 20}) {
    SCOPED_TRACE(room);
    Setting s;
    const auto before = FolderFiles(s.dir.path());
    SmallDisk disk(room);
    Setting::Run run;
    {
      platform::ScopedEnv scoped(disk);
      run = s.Build({"in.shp", "out.gsb", "NAME"});
    }
    if (run.status == kExitSuccess) {
      made = true;
      std::map<std::string, std::string> now = FolderFiles(s.dir.path());
      EXPECT_NE(now.at("out.gsb"), before.at("out.gsb"));
      now.erase("out.gsb");
      now.erase("out.gsa");
      auto inputs = before;
      inputs.erase("out.gsb");
      inputs.erase("out.gsa");
      EXPECT_EQ(now, inputs);
      EXPECT_TRUE(PairAgrees(s.dir.File("out.gsb")));
    } else {
      failed = true;
      EXPECT_TRUE(run.status == kExitBuildFailed || run.status == kExitUsage) << run.out;
      EXPECT_EQ(FolderFiles(s.dir.path()), before) << run.out;
    }
  }
  EXPECT_TRUE(failed && made);
}

}  // namespace

}  // namespace GSB_UNITY_ID
