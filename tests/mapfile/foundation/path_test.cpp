// Paths, file kinds, the file table's names, temporary names, moves, set
// removal and searches.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mapfile/foundation/path.h"
#include "platform/env.h"
#include "tests/mapfile/foundation/file_fixture.h"
#include "tests/support/crash_env.h"

namespace GSB_UNITY_ID {

namespace {

using namespace layerio;
using mapfiletest::FileLayerTest;

std::string Full(const std::string& path) {
  // The buffer is at least the input's length plus one, so an input too long for a path still
  // copies in and PathFull can refuse it.
  std::vector<char> buffer(std::max(kPathCapacity, path.size() + 1));
  std::strcpy(buffer.data(), path.c_str());
  if (!PathFull(buffer.data())) return "(failed)";
  return buffer.data();
}

std::string Extended(const std::string& path, const char* extension) {
  std::vector<char> buffer(kPathCapacity);
  std::strcpy(buffer.data(), path.c_str());
  if (!PathSetExtension(buffer.data(), extension)) return "(failed)";
  return buffer.data();
}

// Walks FileFindFirst and FileFindNext until they return 0, then sorts the names so the checks do
// not depend on the order the search returns them.
std::vector<std::string> Found(const std::string& pattern, uint32_t mask) {
  std::vector<std::string> names;
  FileSearch search;
  for (int16_t more = FileFindFirst(pattern.c_str(), mask, &search); more;
       more = FileFindNext(&search))
    names.emplace_back(search.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileLayerTest, FullPathsAreCanonicalAndNeverCut) {
  const std::string cwd = platform::Env::Current().CurrentDirectory();
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\\..\\b\\.\\c", cwd + "/b/c"},
      {"/x/y/", "/x/y"},
      {"/", "/"},
      {"\\\\server\\share\\f.tab", "/server/share/f.tab"},
      {"/a/../../b", "/b"},
      {"/a//b", "/a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Full(c.in), c.out) << c.in;

  // One name one char over kNameMax, and a relative path of 25 parts of 200 chars, which together
  // with the current folder is too long.
  const std::string longName(platform::kNameMax + 1, 'n');
  std::string longPath;  // relative: the current folder makes it too long
  for (int i = 0; i < 25; ++i) longPath += std::string(200, 'd') + "/";
  for (const std::string& bad : {"/tmp/" + longName, longPath}) {
    ErrorClear();
    EXPECT_EQ(Full(bad), "(failed)");
    EXPECT_EQ(ErrorLastCode(), kErrFileOpenFailed);
    // A path that cannot be made full is also refused by the file table, which returns 0.
    EXPECT_EQ(FileTableAddName(bad.c_str(), 0), 0);
  }
  // A name that just fits takes no extension that would pass the limit.
  std::string fits(platform::kNameMax - 2, 'f');
  // kNameMax-2 chars plus ".TAB" makes kNameMax+2, over the limit; with 4 chars fewer the name is
  // kNameMax-2 long and fits.
  EXPECT_EQ(Extended("/d/" + fits, ".TAB"), "(failed)");
  EXPECT_EQ(Extended("/d/" + fits.substr(4), ".TAB"), "/d/" + fits.substr(4) + ".TAB");
}

TEST_F(FileLayerTest, ExtensionsReplaceKnownOnesAndKindsForceTheirs) {
  struct Case {
    const char* in;
    const char* extension;
    const char* out;
  } cases[] = {
      {"roads.dbf", ".TAB", "roads.TAB"},
      {"roads.v2", ".TAB", "roads.v2.TAB"},
      {"dir/  roads .dbf", ".TAB", "dir/roads.TAB"},
      {"roads.", ".MAP", "roads.MAP"},
      {"roads", "", "roads"},
  };
  for (const auto& c : cases) EXPECT_EQ(Extended(c.in, c.extension), c.out) << c.in;

  char out[kPathCapacity];
  EXPECT_STREQ(PathForTableFile(out, "/d/roads.dbf"), "/d/roads.TAB");
  EXPECT_STREQ(PathForTableFile(out, "/d/roads.tab"), "/d/roads.");
  // Kind 6 forces the ".ID" extension.
  EXPECT_STREQ(PathForKind(out, "/d/roads.TAB", 6), "/d/roads.ID");
  // The alias is the base name without its extension, with blanks turned into '_'.
  EXPECT_STREQ(PathToAlias("/d/my roads.tab", out), "my_roads");

  // Kind 5 forces ".MAP" on the entry's name, whatever extension was given.
  FileHandle map = Add("roads.dat", 5);
  EXPECT_STREQ(FileBaseName(map, out), "roads.MAP");
  // FileDir gives the entry's folder with a trailing '/'.
  EXPECT_STREQ(FileDir(map, out), (dir_.path() + "/").c_str());
  FileHandle txt = Add("roads.dat", 4);  // not forced: the name stays
  EXPECT_STREQ(FileBaseName(txt, out), "roads.dat");
}

TEST_F(FileLayerTest, TheTableComparesNamesExactly) {
  FileHandle a = Add("Roads.TAB", 1);
  ASSERT_NE(a, 0);
  // A name already in the table is refused with 0 and pushes kErrFileAlreadyEntered.
  EXPECT_EQ(Add("Roads.TAB", 1), 0);
  EXPECT_TRUE(Pushed(kErrFileAlreadyEntered));
  FileHandle b = Add("roads.tab", 1);  // another name on this system
  EXPECT_NE(b, 0);
  EXPECT_NE(b, a);
  EXPECT_EQ(FileTableFind(PathOf("Roads.TAB").c_str(), 1), a);
  EXPECT_EQ(FileTableFind(PathOf("roads.tab").c_str(), 1), b);
  // Lookup is exact, so a third spelling finds nothing.
  EXPECT_EQ(FileTableFind(PathOf("ROADS.TAB").c_str(), 1), 0);
  // FileTableAddAny gives an entry even though the name is already in the table.
  FileHandle c = FileTableAddAny(PathOf("Roads.TAB").c_str(), 1);
  EXPECT_NE(c, 0);
  FileRelease(a);
  FileRelease(c);
  // Once a and c are released, adding the name again hands back a's handle.
  EXPECT_EQ(Add("Roads.TAB", 1), a);  // the freed entry is taken again

  char out[kPathCapacity];
  std::strcpy(out, "sub/x.dat");
  // A relative path is resolved against the folder of b's file; an absolute one is left as it is.
  ASSERT_TRUE(PathRelativeToFile(out, b));
  EXPECT_EQ(std::string(out), PathOf("sub/x.dat"));
  std::strcpy(out, "/abs/x.dat");
  ASSERT_TRUE(PathRelativeToFile(out, b));
  EXPECT_STREQ(out, "/abs/x.dat");
  FileHandle sub = Add("sub/x.dat");
  // FilePathRelative writes the path of sub's file relative to the folder of b's file.
  EXPECT_STREQ(FilePathRelative(sub, out, b), "sub/x.dat");
}

TEST_F(FileLayerTest, CompanionsWrittenInAnotherCaseAreOpened) {
  // The files on disk are lower case while the entries are upper case, so opening must find the
  // file under another case.
  dir_.Write("roads.tab", "definition");
  dir_.Write("roads.map", "map bytes");
  FileHandle tab = Add("ROADS.TAB", 1);
  FileHandle map = FileTableAddCompanion(tab, nullptr, 5);
  ASSERT_NE(map, 0);
  char out[kPathCapacity];
  EXPECT_STREQ(FileBaseName(map, out), "ROADS.MAP");
  // FileExists with a kind looks for the companion of that kind: the .map file exists, but no file
  // for kind 6 does.
  EXPECT_TRUE(FileExists(PathOf("ROADS.TAB").c_str(), 5));
  EXPECT_FALSE(FileExists(PathOf("ROADS.TAB").c_str(), 6));
  ASSERT_EQ(FileOpen(map, kFileModeRead, nullptr), map);
  char bytes[16] = {};
  // FileRead returns the count of bytes read, 9 of the 16 asked for.
  EXPECT_EQ(FileRead(map, bytes, sizeof bytes), 9);
  EXPECT_STREQ(bytes, "map bytes");
  FileClose(map);
  EXPECT_GT(FileModTime(map), 0);

  FileHandle temp = FileTableAddCompanion(0, nullptr, 9);  // a temporary name, kind 0
  ASSERT_NE(temp, 0);
  EXPECT_EQ(std::string(FileBaseName(temp, out)).substr(0, 4), "~MAP");
  FileCloseAndRemove(temp);
}

TEST_F(FileLayerTest, TemporaryNamesSkipTakenOnesAndWrap) {
  dir_.Write("~MAP9999.TMP", "taken");
  // The next name to try is 9999, which is taken, so the counter wraps to 0000.
  Paths().tempCounter = 9998;
  char out[kPathCapacity];
  ASSERT_NE(TempFileName(out, dir_.path().c_str()), nullptr);
  EXPECT_EQ(std::string(out), PathOf("~MAP0000.TMP"));
  // The name is claimed by making the file, so no later call can hand it out again.
  EXPECT_TRUE(std::filesystem::exists(out));  // claimed
  // A folder given with a trailing backslash yields the same folder, and the counter goes on to
  // 0001.
  ASSERT_NE(TempFileName(out, (dir_.path() + "\\").c_str()), nullptr);
  EXPECT_EQ(std::string(out), PathOf("~MAP0001.TMP"));
}

// Without a folder, temporary names go to the host's temporary folder
// (TMPDIR), never to the working folder.
TEST_F(FileLayerTest, TemporaryNamesWithoutAFolderFollowTmpdir) {
  struct TmpdirEnv : platform::EnvWrapper {
    std::string tmpdir;
    explicit TmpdirEnv(const std::string& dir)
        : platform::EnvWrapper(platform::Env::Current()), tmpdir(dir) {}
    // Only TMPDIR is answered here; every other name is passed on to the wrapped environment.
    const char* GetEnv(const char* name) override {
      return std::strcmp(name, "TMPDIR") == 0 ? tmpdir.c_str() : target_.GetEnv(name);
    }
  } env(dir_.path());
  // The wrapped environment is used only while scoped is alive.
  platform::ScopedEnv scoped(env);
  char out[kPathCapacity];
  ASSERT_NE(TempFileName(out, nullptr), nullptr);
  EXPECT_EQ(std::filesystem::path(out).parent_path(), std::filesystem::path(dir_.path()));
  EXPECT_TRUE(std::filesystem::exists(out));
  std::filesystem::remove(out);
}

TEST_F(FileLayerTest, ProcessesClaimingTemporaryNamesTogetherGetDistinctOnes) {
  constexpr int kProcesses = 4, kEach = 60;
  // Each child starts from counter 0, so numbers alone would collide; four times 60 distinct files
  // must still result.
  Paths().tempCounter = 0;  // every process starts from the same number
  std::vector<int64_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(platform::StartChild([this]() {
      char out[kPathCapacity];
      for (int i = 0; i < kEach; ++i)
        if (!TempFileName(out, dir_.path().c_str())) return 1;
      return 0;
    }));
  }
  for (int64_t child : children) EXPECT_EQ(platform::WaitChild(child), 0);
  // The pattern must match exactly 240 files: a collision or a lost claim changes the count.
  EXPECT_EQ(Found(dir_.path() + "/~MAP*.TMP", kFileAttrNormal).size(), size_t(kProcesses * kEach));
}

// A temporary name is the live process's while its name holds what it made
// there, the file it moved aside onto one included; the names recorded by
// the claims of processes that are gone are swept, and nothing else is: a
// user's file of a temporary name's pattern, or of a claim's, stays.
TEST_F(FileLayerTest, SweepsRemoveOnlyTheClaimsOfProcessesThatAreGone) {
  const std::string dir = dir_.path();
  dir_.Write("ours.dat", "ours");
  dir_.Write("theirs.dat", "theirs");
  // These names only look like temporary names or claims, and none of them is a claim a process
  // made.
  dir_.Write("~MAP12.TMP", "not a claim");
  dir_.Write("~MAP0042.TMP", "a user's file");
  dir_.Write("~MAP-claim-abc123", "a user's file");
  char live[kPathCapacity], aside[kPathCapacity];
  ASSERT_NE(TempFileName(live, dir.c_str()), nullptr);
  ASSERT_NE(TempFileAside(aside, dir.c_str(), PathOf("ours.dat").c_str()), nullptr);
  std::string dead, deadAside;
  // The child claims a name and moves theirs.dat aside onto one, then exits; it writes both names
  // to dead.txt so this process can check that the sweep removes them.
  ASSERT_EQ(platform::WaitChild(platform::StartChild([&]() {
              char out[kPathCapacity], moved[kPathCapacity];
              if (!TempFileName(out, dir.c_str()) ||
                  !TempFileAside(moved, dir.c_str(), PathOf("theirs.dat").c_str()))
                return 1;
              std::ofstream(dir + "/dead.txt") << out << "\n" << moved << "\n";
              return 0;
            })),
            0);
  std::ifstream names(dir + "/dead.txt");
  std::getline(names, dead);
  std::getline(names, deadAside);
  ASSERT_TRUE(std::filesystem::exists(dead));
  ASSERT_TRUE(std::filesystem::exists(deadAside));

  TempClaimsSweep(dir.c_str());
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_FALSE(std::filesystem::exists(deadAside));
  // The names of this live process, and the file it moved aside, must survive the sweep.
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_EQ(testsupport::ReadAll(aside), "ours");
  EXPECT_TRUE(std::filesystem::exists(PathOf("~MAP12.TMP")));
  EXPECT_EQ(Contents("~MAP0042.TMP"), "a user's file");
  EXPECT_EQ(Contents("~MAP-claim-abc123"), "a user's file");
  // Another process sweeping leaves them too.
  EXPECT_EQ(platform::WaitChild(platform::StartChild([&]() {
              TempClaimsSweep(dir.c_str());
              return 0;
            })),
            0);
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(aside));
}

// A process killed at any step of claiming a temporary name, of moving a
// file aside onto one, or of moving an entry's file aside under its kind's
// extension (before each file made, written, locked, renamed or removed):
// the next sweep of the folder leaves nothing of it, neither an empty
// claim nor a name it was making nor a file it moved aside; the user's
// files stay, each at its name unless the process had moved it aside.
TEST_F(FileLayerTest, ASweepRemovesWhateverAKilledClaimLeft) {
  // Every file made, written, locked, renamed or removed.
  struct EveryStep : testsupport::CrashEnv {
    // The crash environment kills the process at the given step, counting each file made, named,
    // synced, written or locked.
    explicit EveryStep(int at) : CrashEnv(at, kMade | kNamed | kSynced | kWritten | kLocked) {}
  };
  bool finished = false;
  // Each run is killed one step later than the one before, until a run gets through every step;
  // the limit of 200 stops a run that never ends.
  for (int at = 0; !finished; ++at) {
    SCOPED_TRACE("killed at step " + std::to_string(at));
    ASSERT_LT(at, 200);
    // Each step gets a folder of its own, so nothing a killed run left behind affects the next.
    const std::string dir = PathOf("k" + std::to_string(at));
    std::filesystem::create_directory(dir);
    const std::map<std::string, std::string> users = {{"ours.dat", "ours"},
                                                      {"x.ID", "objects"},
                                                      {"~MAP-claim-abc123", "a user's file"},
                                                      {"~MAP0042.TMP", ""}};
    for (const auto& [name, bytes] : users) std::ofstream(dir + "/" + name) << bytes;
    const int status = platform::WaitChild(platform::StartChild([&]() {
      EveryStep env(at);
      platform::ScopedEnv scoped(env);
      char out[kPathCapacity], moved[kPathCapacity];
      FileHandle id = FileTableAddName((dir + "/x.ID").c_str(), 6);
      return TempFileName(out, dir.c_str()) &&
                     TempFileAside(moved, dir.c_str(), (dir + "/ours.dat").c_str()) && id &&
                     FileMoveAside(&id)
                 ? 0
                 : 1;
    }));
    // 1, meaning a call failed, or any other status fails the test: the process must either be
    // killed or finish.
    ASSERT_TRUE(status == testsupport::kCrashed || status == 0) << status;
    finished = status == 0;
    TempClaimsSweep(dir.c_str());
    // After the sweep, every entry left must be one of the user's files with its bytes intact; a
    // file the child moved aside may be gone.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      ASSERT_EQ(users.count(name), 1u) << name;
      EXPECT_EQ(testsupport::ReadAll(entry.path().string()), users.at(name)) << name;
    }
    for (const char* name : {"~MAP-claim-abc123", "~MAP0042.TMP"})
      EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
    // Killed before its first step, the child has moved nothing, so ours.dat must still be there.
    if (at == 0) {
      EXPECT_TRUE(std::filesystem::exists(dir + "/ours.dat"));
    }
  }
}

TEST_F(FileLayerTest, SearchesMatchPatternsAndAttributes) {
  for (const char* n : {"a.tab", "b.TAB", "c.dat", ".hidden"}) dir_.Write(n, "x");
  std::filesystem::create_directory(PathOf("sub"));
  const std::string d = dir_.path() + "/";
  struct Case {
    std::string pattern;
    uint32_t mask;
    std::vector<std::string> names;
  } cases[] = {
      {d + "*.tab", kFileAttrNormal, {"a.tab", "b.TAB"}},
      {d + "*.*", kFileAttrNormal, {"a.tab", "b.TAB", "c.dat"}},
      {d + "?.dat", kFileAttrNormal, {"c.dat"}},
      {d + "*", kFileAttrDirectory, {"sub"}},
      {d + "*", kFileAttrHidden, {".hidden"}},
      {d + "sub\\*", kFileAttrDirectory, {}},
      {d + "none/*", ~0u, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.pattern, c.mask), c.names) << c.pattern;
  FileSearch search;
  ASSERT_TRUE(FileFindFirst((d + "*").c_str(), kFileAttrNormal, &search));
  // FileFindClose ends a search that was not run to its end.
  FileFindClose(&search);  // left early
}

TEST_F(FileLayerTest, MovesRenameCopyAndRefuse) {
  dir_.Write("a.tab", "aaa");
  dir_.Write("taken.tab", "ttt");
  FileHandle h = Add("a.tab", 1);
  char out[kPathCapacity];

  // Only the letter case changes: the entry follows the file.
  ASSERT_TRUE(FileMove(&h, "A.tab", 0));
  EXPECT_STREQ(FileBaseName(h, out), "A.tab");
  EXPECT_EQ(Contents("A.tab"), "aaa");
  EXPECT_FALSE(std::filesystem::exists(PathOf("a.tab")));

  FileHandle before = h;
  EXPECT_FALSE(FileMove(&h, "taken.tab", 0));
  EXPECT_TRUE(Pushed(kErrFileMoveTarget));
  // A refused move leaves the handle as it was.
  EXPECT_EQ(h, before);
  FileHandle other = Add("open.tab", 1);
  ErrorClear();
  // A target that is already an entry in the table is refused too, even though no file exists
  // under that name.
  EXPECT_FALSE(FileMove(&h, PathOf("open.tab").c_str(), 0));
  EXPECT_TRUE(Pushed(kErrFileMoveTarget));
  (void)other;

  // The '..' is folded away even though there is no sub folder.
  ASSERT_TRUE(FileMove(&h, "sub/../b.tab", 0));
  EXPECT_EQ(std::string(FilePath(h, out)), PathOf("b.tab"));
  EXPECT_EQ(Contents("b.tab"), "aaa");
}

TEST_F(FileLayerTest, RemovingASetIsAllOrNothing) {
  dir_.Write("s.tab", "1");
  dir_.Write("s.dat", "2");
  dir_.Write("s.map", "3");
  FileHandle set[] = {Add("s.tab"), Add("s.dat"), Add("s.map")};
  FileHandle broken[] = {set[0], Add("missing.id"), set[1]};
  // The set holds a file that does not exist, so nothing is removed: the files already handled are
  // put back, and all three remain.
  EXPECT_FALSE(FileRemoveSet(broken, 3));
  EXPECT_EQ(Contents("s.tab"), "1");  // put back
  EXPECT_EQ(Contents("s.dat"), "2");
  EXPECT_EQ(Found(dir_.path() + "/*", ~0u), (std::vector<std::string>{"s.dat", "s.map", "s.tab"}));

  // A file held open for writing does not stop the set from being removed.
  ASSERT_EQ(FileOpen(set[2], kFileModeWrite, nullptr), set[2]);
  EXPECT_TRUE(FileRemoveSet(set, 3));
  EXPECT_EQ(Found(dir_.path() + "/*", ~0u), std::vector<std::string>{});
  // An empty set succeeds.
  EXPECT_TRUE(FileRemoveSet(nullptr, 0));
}

TEST_F(FileLayerTest, DirectoriesOfTheProgramAndOfAFile) {
  ASSERT_TRUE(ProgramDirInit());
  // Right after ProgramDirInit the default folder is the program's own.
  EXPECT_EQ(DefaultDir(), ProgramDir());
  std::string exe = platform::Env::Current().ExecutablePath();
  char out[kPathCapacity];
  FileNameRec rec{};
  rec.directory = ProgramDir();
  EXPECT_EQ(std::string(FileNameRecDir(&rec, out)), platform::DirectoryOf(exe) + "/");

  dir_.Write("f.txt", "x");
  FileHandle f = Add("f.txt");
  std::vector<char> save(kPathCapacity);
  const std::string cwd = platform::Env::Current().CurrentDirectory();
  // DirEnterFileDir saves the current folder into save, then changes to the folder of f's file.
  ASSERT_TRUE(DirEnterFileDir(f, save.data()));
  EXPECT_EQ(platform::Env::Current().CurrentDirectory(), dir_.path());
  char name[kPathCapacity] = "f.txt";
  // A bare name is found in the current folder and replaced by its full path.
  EXPECT_TRUE(FileFindInDirs(name, 0));
  EXPECT_EQ(std::string(name), PathOf("f.txt"));
  ASSERT_TRUE(DirSetCurrent(save.data()));
  EXPECT_EQ(platform::Env::Current().CurrentDirectory(), cwd);
  std::strcpy(name, "f.txt");
  // With the working folder restored, the same bare name is no longer found.
  EXPECT_FALSE(FileFindInDirs(name, 0));
}

}  // namespace

}  // namespace GSB_UNITY_ID
