#include "platform/env.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/crash_env.h"
#include "tests/support/folder_files.h"
#include "tests/support/stop_signals.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadAll;
using testsupport::TempDir;

TEST(PathTest, SeparatorsAndParts) {
  EXPECT_EQ(platform::NormalizeSeparators("a\\b/c"), "a/b/c");
  EXPECT_EQ(platform::DirectoryOf("a\\b\\c.shp"), "a/b");
  EXPECT_EQ(platform::DirectoryOf("c.shp"), ".");
  EXPECT_EQ(platform::DirectoryOf("/c.shp"), "/");
  EXPECT_EQ(platform::BaseNameOf("a\\b/c.shp"), "c.shp");
  EXPECT_EQ(platform::JoinPath("a/", "b"), "a/b");
  EXPECT_EQ(platform::JoinPath("a", "b"), "a/b");
}

TEST(PathTest, AsciiCaseIgnoresTheLocale) {
  EXPECT_TRUE(platform::AsciiEqualsIgnoreCase("Roads.DBF", "roads.dbf"));
  EXPECT_FALSE(platform::AsciiEqualsIgnoreCase("\xC9t\xE9", "\xE9t\xE9"));  // no folding above 127
  EXPECT_LT(platform::AsciiCompareIgnoreCase("abc", "ABD"), 0);
  EXPECT_EQ(platform::AsciiCompareIgnoreCase("abc", "ABC"), 0);
  EXPECT_GT(platform::AsciiCompareIgnoreCase("abcd", "ABC"), 0);
}

TEST(PathTest, Wildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.shp", "NC.SHP", true},   {"n?.shp", "nc.shp", true}, {"*", "", true},
      {"a*b*c", "aXXbYc", true},   {"a*b*c", "aXXbY", false},  {"?", "", false},
      {"nc.shp", "nc.shx", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(EnvTest, ResolveExistingFindsTheOneEntryIgnoringCase) {
  TempDir dir;
  dir.Write("NC.SHP", "x");
  dir.Write("exact.dbf", "x");
  auto& env = platform::Env::Current();
  EXPECT_EQ(env.ResolveExisting(dir.File("nc.shp")), dir.File("NC.SHP"));
  EXPECT_EQ(env.ResolveExisting(dir.path() + "\\nc.Shp"), dir.File("NC.SHP"));
  EXPECT_EQ(env.ResolveExisting(dir.File("exact.dbf")), dir.File("exact.dbf"));
  EXPECT_EQ(env.ResolveExisting(dir.File("none.dbf")), dir.File("none.dbf"));
  platform::FileInfo info;
  EXPECT_EQ(env.PathStat(dir.File("Nc.sHp"), &info), 0);
  EXPECT_EQ(info.size, 1);
}

TEST(EnvTest, FullPathNormalises) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  auto& env = platform::Env::Current();
  std::string full;
  ASSERT_TRUE(env.FullPath(dir.path() + "\\sub\\..\\sub\\.\\new.txt", &full));
  std::string real = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(full, real + "/sub/new.txt");
  // A name to write keeps a link at its end as the name: a writer replaces
  // the link, never what it points to.
  std::filesystem::create_directory(dir.File("home"));
  dir.Write("home/important.TAB", "x");
  std::filesystem::create_symlink(dir.File("home/important.TAB"), dir.File("sub/t.TAB"));
  ASSERT_TRUE(env.FullPath(dir.File("sub/t.TAB"), &full));
  EXPECT_EQ(full, real + "/home/important.TAB");
  ASSERT_TRUE(env.FullPathOfName(dir.File("sub/../sub/t.TAB"), &full));
  EXPECT_EQ(full, real + "/sub/t.TAB");
}

TEST(EnvTest, TemporaryFilesAreExclusiveAndHonourTmpdir) {
  TempDir dir;
  auto& env = platform::Env::Current();
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  EXPECT_EQ(env.TempDirectory(), dir.path());
  std::string a, b;
  int fa = env.CreateTemp("", "x_", ".tmp", &a);
  int fb = env.CreateTemp("", "x_", ".tmp", &b);
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(platform::DirectoryOf(a), dir.path());
  EXPECT_EQ(env.Open(a, platform::kReadWrite | platform::kCreate | platform::kExclusive), -1);
  EXPECT_EQ(errno, EEXIST);
  env.Close(fa);
  env.Close(fb);
}

// A stand-in that fails every write, as a full disk would.
class FullDisk : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  int64_t Write(int, const void*, size_t) override {
    errno = ENOSPC;
    return -1;
  }
  int64_t WriteAt(int, const void*, size_t, int64_t) override {
    errno = ENOSPC;
    return -1;
  }
};

// A second holder waits for the first; the lock file goes with the last.
TEST(EnvTest, PathLockSerialisesHolders) {
  TempDir dir;
  const std::string path = dir.File("out.gsb");
  platform::PathLock first;
  ASSERT_TRUE(first.Acquire(path));
  EXPECT_TRUE(std::filesystem::exists(path + ".lock"));
  std::atomic<bool> held{false};
  std::thread second([&] {
    platform::PathLock lock;
    ASSERT_TRUE(lock.Acquire(path));
    held = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(held);
  first.Release();
  second.join();
  EXPECT_TRUE(held);
  EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
  // A user's file at the lock file's name serves as the lock, and stays.
  dir.Write("out.gsb.lock", "a user's notes");
  platform::PathLock third;
  ASSERT_TRUE(third.Acquire(path));
  third.Release();
  EXPECT_EQ(ReadAll(path + ".lock"), "a user's notes");
}

// A holder that never lets go (a stopped run) is waited for a bounded
// time, said once; a lock file that is a link or not the user's alone is
// never taken, written through or removed.
TEST(EnvTest, PathLockWaitsABoundedTimeAndTakesOnlyTheUsersOwnFile) {
  TempDir dir;
  const std::string path = dir.File("out.gsb"), lockFile = path + ".lock";
  {
    platform::PathLock first;
    ASSERT_TRUE(first.Acquire(path));
    std::thread second([&] {
      testsupport::HurriedClock clock;
      platform::ScopedEnv scoped(clock);
      int said = 0;
      platform::PathLock lock;
      EXPECT_FALSE(lock.Acquire(path, [&] { ++said; }));
      EXPECT_EQ(errno, ETIMEDOUT);
      EXPECT_EQ(said, 1);
    });
    second.join();
    EXPECT_TRUE(first.Held());
  }
  const bool root = platform::Env::Current().EffectiveUser() == 0;
  const struct {
    const char* what;
    std::function<void()> make;
    bool needsRoot;
  } cases[] = {
      {"writable by others",
       [&] {
         dir.Write("out.gsb.lock", "");
         std::filesystem::permissions(lockFile, std::filesystem::perms(0666));
       },
       false},
      {"a link to no file", [&] { std::filesystem::create_symlink(dir.File("made"), lockFile); },
       false},
      {"a link to a file",
       [&] {
         dir.Write("made", "a user's");
         std::filesystem::create_symlink(dir.File("made"), lockFile);
       },
       false},
      {"another user's",
       [&] {
         dir.Write("out.gsb.lock", "");
         ASSERT_EQ(::chown(lockFile.c_str(), 1002, 1002), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;  // chown needs root
    std::filesystem::remove(lockFile);
    std::filesystem::remove(dir.File("made"));
    c.make();
    const auto before = testsupport::FolderTree(dir.path());
    platform::PathLock lock;
    EXPECT_FALSE(lock.Acquire(path));
    EXPECT_EQ(errno, EPERM);
    lock.Release();
    EXPECT_EQ(testsupport::FolderTree(dir.path()), before);
  }
}

TEST(EnvTest, TestsCanStandInForTheSystem) {
  TempDir dir;
  FullDisk full(platform::Env::Current());
  platform::ScopedEnv scope(full);
  auto& env = platform::Env::Current();
  EXPECT_EQ(&env, &full);
  int fd = env.Open(dir.File("f"), platform::kWrite | platform::kCreate, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(env.Write(fd, "x", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  env.Close(fd);
  EXPECT_EQ(platform::ErrnoText(ENOSPC), "No space left on device");
}

// Two bytes a call at most, as a host's short writes would give.
class ShortWrites : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  int64_t WriteAt(int fd, const void* b, size_t n, int64_t o) override {
    return EnvWrapper::WriteAt(fd, b, n < 2 ? n : 2, o);
  }
};

// A gathered write lays its pieces one after another from the offset, in the
// host's single call and in the default's piece by piece; the default stops
// where WriteAt comes short, and a failing disk gives -1.
TEST(EnvTest, GatheredWritesLayPiecesInOrder) {
  TempDir dir;
  const std::string path = dir.Write("g", "..........");
  const platform::Env::WritePiece pieces[] = {{"ab", 2}, {"", 0}, {"cde", 3}};
  auto bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto& env = platform::Env::Current();
  int fd = env.Open(path, platform::kReadWrite, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(env.WriteAtGather(fd, pieces, 3, 8), 5);
  EXPECT_EQ(bytes(), "........abcde");
  ShortWrites shortWrites(env);
  EXPECT_EQ(shortWrites.WriteAtGather(fd, pieces, 3, 1), 4);
  EXPECT_EQ(bytes(), ".abcd...abcde");
  FullDisk full(env);
  EXPECT_EQ(full.WriteAtGather(fd, pieces, 3, 0), -1);
  env.Close(fd);
}

// Share locks belong to each open of a file: two opens conflict even in one
// process, readers share, and the lock goes when it is dropped or closed.
TEST(EnvTest, ShareLocksHoldBetweenOpensOfOneFile) {
  TempDir dir;
  const std::string path = dir.Write("s.dat", "x");
  auto& env = platform::Env::Current();
  int a = env.Open(path, platform::kReadWrite);
  int b = env.Open(path, platform::kReadWrite);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(env.ShareLock(a, false), 0);
  EXPECT_EQ(env.ShareLock(b, false), 0);
  EXPECT_EQ(env.ShareLock(b, true), -1);  // a still reads
  EXPECT_EQ(env.ShareUnlock(a), 0);
  EXPECT_EQ(env.ShareLock(b, true), 0);
  EXPECT_EQ(env.ShareLock(a, false), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES);
  // Another process sees the same.
  int64_t child = platform::StartChild([&env, &path]() {
    int fd = env.Open(path, platform::kRead);
    return fd >= 0 && env.ShareLock(fd, false) == -1 ? 7 : 1;
  });
  EXPECT_EQ(platform::WaitChild(child), 7);
  env.Close(b);
  EXPECT_EQ(env.ShareLock(a, true), 0);
  env.Close(a);
}

// A FIFO, a device or a folder in a file's place is refused at once: a
// FIFO would block the open until a writer came, /dev/zero feed a reader
// without end.
TEST(EnvTest, OnlyRegularFilesOpen) {
  TempDir dir;
  ASSERT_EQ(std::system(("mkfifo " + dir.File("fifo")).c_str()), 0);
  std::filesystem::create_directory(dir.File("folder"));
  std::filesystem::create_symlink("/dev/zero", dir.File("zero"));
  const std::string plain = dir.Write("plain.dat", "x");
  auto& env = platform::Env::Current();
  struct Case {
    const char* what;
    std::string path;
    unsigned flags;
    int error;  // 0: opens
  } cases[] = {
      {"a regular file", plain, platform::kRead, 0},
      {"a FIFO read", dir.File("fifo"), platform::kRead, EINVAL},
      {"a FIFO written", dir.File("fifo"), platform::kReadWrite, EINVAL},
      {"a FIFO created", dir.File("fifo"),
       platform::kWrite | platform::kCreate | platform::kTruncate, EINVAL},
      {"a folder", dir.File("folder"), platform::kRead, EISDIR},
      {"a link to /dev/zero", dir.File("zero"), platform::kRead, EINVAL},
      {"/dev/null written", "/dev/null", platform::kWrite, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errno = 0;
    const int fd = env.Open(c.path, c.flags);
    if (c.error == 0) {
      ASSERT_GE(fd, 0);
      char byte = 0;
      EXPECT_EQ(env.Read(fd, &byte, 1), 1);  // blocking reads as before
      env.Close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.error);
    }
  }
  platform::FileInfo info;
  ASSERT_EQ(env.RawStat(dir.File("fifo"), &info), 0);
  EXPECT_FALSE(info.regular);
  ASSERT_EQ(env.RawStat(plain, &info), 0);
  EXPECT_TRUE(info.regular);
}

TEST(EnvTest, StatGivesNanosecondsAndTheProgramIsFound) {
  TempDir dir;
  const std::string path = dir.Write("t.dat", "12345");
  auto& env = platform::Env::Current();
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(
                std::chrono::nanoseconds(1700000000123456789LL))));
  platform::FileInfo info;
  ASSERT_EQ(env.RawStat(path, &info), 0);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.modified, 1700000000);
  EXPECT_EQ(info.modifiedNanos, 1700000000123456789LL);
  EXPECT_EQ(env.RawStat(dir.File("T.DAT"), &info), -1);  // exact names only
  EXPECT_TRUE(std::filesystem::exists(env.ExecutablePath()));
  EXPECT_EQ(platform::WaitChild(platform::StartChild([]() { return 42; })), 42);
}

TEST(EnvTest, SetsAModificationTimeToTheNanosecond) {
  TempDir dir;
  const std::string path = dir.Write("t.dat", "12345");
  auto& env = platform::Env::Current();
  platform::FileInfo info;
  // Found ignoring case, like an open; before 1970 as well as after.
  for (int64_t nanos : {1700000000123456789LL, -1500000001LL}) {
    ASSERT_EQ(env.SetModified(dir.File("T.DAT"), nanos), 0);
    ASSERT_EQ(env.RawStat(path, &info), 0);
    EXPECT_EQ(info.modifiedNanos, nanos);
    EXPECT_EQ(info.size, 5);
  }
  EXPECT_EQ(env.SetModified(dir.File("missing"), 0), -1);
}

// What the host says of a write, without an open: a file of ours may be
// written (found ignoring case, like an open), a missing one not, and an
// immutable one not, even for root, whose permission bits never stop it.
TEST(EnvTest, MayWriteAsksTheHost) {
  TempDir dir;
  const std::string path = dir.Write("t.dat", "x");
  auto& env = platform::Env::Current();
  EXPECT_TRUE(env.MayWrite(dir.File("T.DAT")));
  EXPECT_FALSE(env.MayWrite(dir.File("missing")));
  if (std::system(("chattr +i " + path + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no immutable files here";
  EXPECT_FALSE(env.MayWrite(path));
  EXPECT_EQ(std::system(("chattr -i " + path).c_str()), 0);
  EXPECT_TRUE(env.MayWrite(path));
}

// Names longer than the host takes are cut and marked with a hash of the
// whole name: the same name gives the same result, others another, and a
// character of UTF-8 is never cut in two.
TEST(PathTest, FitNameKeepsNamesWithinTheLimit) {
  std::string utf8;
  for (int i = 0; i < 150; ++i) utf8 += "\xC3\xA9";  // 300 bytes of two-byte characters
  const struct {
    const char* what;
    std::string name;
    size_t limit;
    bool kept;
  } cases[] = {
      {"short", "area", 255, true},
      {"at the limit", std::string(255, 'x'), 255, true},
      {"one over", std::string(256, 'x'), 255, false},
      {"far over", std::string(4000, 'y'), 200, false},
      {"UTF-8", utf8, 255, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fitted = platform::FitName(c.name, c.limit);
    EXPECT_LE(fitted.size(), c.limit);
    EXPECT_EQ(platform::FitName(c.name, c.limit), fitted);
    if (c.kept) {
      EXPECT_EQ(fitted, c.name);
      continue;
    }
    ASSERT_GT(fitted.size(), 9u);
    EXPECT_EQ(fitted[fitted.size() - 9], '~');
    EXPECT_EQ(fitted.compare(0, fitted.size() - 9, c.name, 0, fitted.size() - 9), 0);
    std::string other = c.name;
    other.back() = other.back() == 'z' ? 'q' : 'z';
    EXPECT_NE(platform::FitName(other, c.limit), fitted);
  }
  const std::string fitted = platform::FitName(utf8, 255);
  const std::string kept = fitted.substr(0, fitted.size() - 9);
  EXPECT_EQ(kept.size() % 2, 0u) << "a character cut in two";
}

// The lock file of a name the host takes is a name the host takes too, and
// one output always has the same lock file.
TEST(EnvTest, LockFilesOfLongNames) {
  TempDir dir;
  EXPECT_EQ(platform::PathLock::LockFileOf("out/area.gsb"), "out/area.gsb.lock");
  EXPECT_EQ(platform::PathLock::LockFileOf("area.gsb"), "area.gsb.lock");
  for (size_t length : {244u, 251u, 255u}) {
    SCOPED_TRACE(length);
    const std::string path = dir.File(std::string(length - 4, 'n') + ".gsb");
    const std::string lock = platform::PathLock::LockFileOf(path);
    EXPECT_EQ(platform::DirectoryOf(lock), dir.path());
    EXPECT_LE(platform::BaseNameOf(lock).size(), platform::kNameMax);
    EXPECT_EQ(lock.substr(lock.size() - 5), ".lock");
    EXPECT_EQ(platform::PathLock::LockFileOf(path), lock);
    platform::PathLock held;
    ASSERT_TRUE(held.Acquire(path)) << platform::ErrnoText(errno);
    EXPECT_TRUE(std::filesystem::exists(lock));
    held.Release();
    EXPECT_FALSE(std::filesystem::exists(lock));
  }
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

// The claim, folder and a file in it of a run that ended without removing
// them (as kill -9 leaves them): made by a child process that is gone when
// this returns. The claim's name.
// A file made through the Env, as every file of the tree is: a claim
// records it when it is made in the claim's folder.
void MakeFile(const std::string& path, std::string_view text) {
  auto& env = platform::Env::Current();
  const int fd = env.Open(path, platform::kWrite | platform::kCreate | platform::kTruncate, 0644);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(env.WriteAt(fd, text.data(), text.size(), 0), int64_t(text.size()));
  env.Close(fd);
}

std::string DeadClaim(const std::string& dir, const std::string& prefix) {
  const std::string made = dir + "/dead.txt";
  const int64_t child = platform::StartChild([&] {
    // Never destroyed: the child ends as a killed run would.
    auto* claim = new platform::TempClaim;
    if (!claim->Make(dir, prefix, 0)) return 1;  // without sweeping the others' leftovers
    const std::string folder = claim->Folder();
    if (folder.empty()) return 2;
    MakeFile(folder + "/part", "partial");
    std::ofstream(made) << platform::BaseNameOf(claim->Path());
    return 0;
  });
  EXPECT_EQ(platform::WaitChild(child), 0);
  std::string name = testsupport::ReadAll(made);
  std::filesystem::remove(made);
  return name;
}

// This process as another machine, or after a reboot, sees it.
struct ElsewhereEnv : platform::EnvWrapper {
  ElsewhereEnv(platform::Env& target, std::string host, std::string boot)
      : EnvWrapper(target), host(std::move(host)), boot(std::move(boot)) {}
  std::string host, boot;
  bool RunOf(int64_t process, platform::RunIdentity* run) override {
    if (!target_.RunOf(process, run)) return false;
    if (!host.empty()) run->host = host;
    if (!boot.empty()) run->boot = boot;
    return true;
  }
};

// A sweep removes the claim of a run that is gone with its folder and what
// is in it, and nothing else: no entry is a leftover by its name alone (a
// user's files and folders named like a run's, an unsigned or torn claim), a
// live claim stays, a claim that names a live process stays although
// nothing holds it, and a folder that is no longer the one the run made
// stays with what is in it.
TEST(TempClaimTest, SweepsRemoveOnlyWhatAGoneRunProvablyMade) {
  TempDir dir;
  auto& env = platform::Env::Current();
  const std::string prefix = platform::ClaimPrefixOf(dir.File("my.TAB"), ".lio-");
  EXPECT_EQ(prefix, "my.lio-");
  const std::string dead = DeadClaim(dir.path(), prefix);
  ASSERT_EQ(Entries(dir.path()), (std::set<std::string>{dead, dead + ".d"}));
  EXPECT_EQ(ReadAll(dir.File(dead + ".d/part")), "partial");
  // Gone runs whose folders were replaced by a user's of the same name: one
  // moved there, one made anew (where it may be given the freed inode
  // number).
  const std::string moved = DeadClaim(dir.path(), prefix);
  std::filesystem::create_directory(dir.File("incoming"));
  dir.Write("incoming/p1.jpg", "photo");
  std::filesystem::remove_all(dir.File(moved + ".d"));
  std::filesystem::rename(dir.File("incoming"), dir.File(moved + ".d"));
  const std::string reborn = DeadClaim(dir.path(), prefix);
  std::filesystem::remove_all(dir.File(reborn + ".d"));
  std::filesystem::create_directory(dir.File(reborn + ".d"));
  dir.Write(reborn + ".d/p2.jpg", "photo");
  platform::FileInfo born;
  ASSERT_EQ(env.LinkStat(dir.File(reborn + ".d"), &born), 0);

  // A user's entries of the claims' pattern, none made by a run.
  dir.Write("my.lio-backup.txt", "mine");
  dir.Write("my.lio-backup", "");  // an empty file at a claim's name
  std::filesystem::create_directory(dir.File("my.lio-photos.d"));
  dir.Write("my.lio-photos.d/p1.jpg", "photo");
  dir.Write("my.lio-photos", "a user's notes on the photos");
  // A gone run's claim cut short.
  std::filesystem::copy_file(dir.File(dead), dir.File("my.lio-torn01"));
  std::filesystem::resize_file(dir.File("my.lio-torn01"), 100);
  std::filesystem::create_directory(dir.File("my.lio-torn01.d"));
  // A live run's claim (made without sweeping), and a copy of its record
  // that no one holds.
  platform::TempClaim live;
  ASSERT_TRUE(live.Make(dir.path(), prefix, platform::kClaimRemovedOnStop));
  const std::string liveFolder = live.Folder();
  ASSERT_FALSE(liveFolder.empty()) << platform::ErrnoText(errno);
  dir.Write(std::string(platform::BaseNameOf(liveFolder)) + "/in use", "x");
  const std::string own(platform::BaseNameOf(live.Path()));
  std::filesystem::copy_file(live.Path(), dir.File("my.lio-copy01"));

  std::set<std::string> kept = Entries(dir.path());
  kept.erase(dead);
  kept.erase(dead + ".d");
  kept.erase(moved);
  kept.erase(reborn);
  // Without birth times a folder made anew at a freed inode number cannot
  // be told from the one made.
  if (born.bornNanos == 0) kept.erase(reborn + ".d");
  // Another machine's view leaves even a gone run's claim; so does one
  // whose own identity cannot be read.
  {
    ElsewhereEnv elsewhere(env, "another-host", "");
    platform::ScopedEnv scoped(elsewhere);
    platform::TempClaim::RemoveLeftovers(dir.path(), prefix);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.File(dead + ".d/part")));
  platform::TempClaim::RemoveLeftovers(dir.path(), prefix);
  EXPECT_EQ(Entries(dir.path()), kept);
  EXPECT_EQ(ReadAll(dir.File("my.lio-photos.d/p1.jpg")), "photo");
  EXPECT_EQ(ReadAll(dir.File(moved + ".d/p1.jpg")), "photo");
  if (born.bornNanos != 0) {
    EXPECT_EQ(ReadAll(dir.File(reborn + ".d/p2.jpg")), "photo");
  }
  EXPECT_EQ(ReadAll(dir.File(own + ".d/in use")), "x");

  // After a reboot no process of the last boot runs: the copy of the live
  // record names a gone run then, and goes; the held claim stays.
  {
    ElsewhereEnv rebooted(env, "", "00000000-0000-0000-0000-000000000000");
    platform::ScopedEnv scoped(rebooted);
    platform::TempClaim::RemoveLeftovers(dir.path(), prefix);
  }
  kept.erase("my.lio-copy01");
  EXPECT_EQ(Entries(dir.path()), kept);

  // The owner removes its own claim and folder, and nothing else.
  live.Remove();
  kept.erase(own);
  kept.erase(own + ".d");
  EXPECT_EQ(Entries(dir.path()), kept);
}

// A new claim whose folder name is taken (a user's "<claim>.d") is given up
// for another, leaving the user's folder; an entry adopted by a claim is
// removed by a sweep after its maker is gone only while its name holds the
// file recorded and no one holds a lock on it.
TEST(TempClaimTest, AdoptedEntriesAndTakenFolderNames) {
  TempDir dir;
  auto& env = platform::Env::Current();
  // Every unique part the first tries give is taken by a user's folder.
  struct FirstNamesTaken : platform::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    int calls = 0;
    uint32_t Random() override { return calls++ < 12 ? 0 : target_.Random(); }
  } repeat(env);
  platform::ScopedEnv scoped(repeat);
  std::filesystem::create_directory(dir.File("x.run-aaaaaa.d"));
  dir.Write("x.run-aaaaaa.d/mine", "kept");
  platform::TempClaim claim;
  const std::string folder = claim.MakeFolder(dir.path(), "x.run-");
  ASSERT_FALSE(folder.empty()) << platform::ErrnoText(errno);
  EXPECT_NE(folder, dir.File("x.run-aaaaaa.d"));
  EXPECT_EQ(ReadAll(dir.File("x.run-aaaaaa.d/mine")), "kept");
  claim.Remove();

  const std::string adopted = dir.File("adopted"), replaced = dir.File("replaced"),
                    reborn = dir.File("reborn"), locked = dir.File("locked"),
                    dropped = dir.File("dropped");
  const int64_t child = platform::StartChild([&] {
    auto* kept = new platform::TempClaim;  // never destroyed, as a killed run's
    if (!kept->Make(dir.path(), "x.run-", 0)) return 1;
    for (const std::string& name : {adopted, replaced, reborn, locked, dropped}) {
      std::ofstream(name) << "run's";
      if (!kept->Adopt(platform::BaseNameOf(name))) return 2;
    }
    kept->Disown("dropped");
    return kept->Adopt("a/b") || kept->Adopt("..") ? 3 : 0;
  });
  ASSERT_EQ(platform::WaitChild(child), 0);
  // A user's files at two of the names since: one moved there, one made
  // anew (where it may be given the freed inode number).
  dir.Write("incoming", "a user's file made since");
  std::filesystem::rename(dir.File("incoming"), replaced);
  std::filesystem::remove(reborn);
  dir.Write("reborn", "a user's file made since");
  platform::FileInfo born;
  ASSERT_EQ(env.LinkStat(reborn, &born), 0);
  const int holder = env.Open(locked, platform::kRead);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(env.LockExclusive(holder), 0);
  platform::TempClaim::RemoveLeftovers(dir.path(), "x.run-");
  env.Close(holder);
  EXPECT_FALSE(std::filesystem::exists(adopted));
  EXPECT_EQ(ReadAll(replaced), "a user's file made since");
  EXPECT_EQ(ReadAll(locked), "run's");
  EXPECT_EQ(ReadAll(dropped), "run's");
  std::set<std::string> kept = {"x.run-aaaaaa.d", "replaced", "reborn", "locked", "dropped"};
  if (born.bornNanos == 0) kept.erase("reborn");  // no birth times here
  EXPECT_EQ(Entries(dir.path()), kept);
}

// A killed run's folder loses only what its claim recorded: the files and
// folders the run made there, a level down too, not those it removed or
// those a user (or a sync client) put there after the kill. A folder that
// keeps anything else stays with its claim, and the sweep tells where;
// once the user has emptied it, the next sweep removes it and the claim.
TEST(TempClaimTest, AKilledRunsFolderLosesOnlyWhatItRecorded) {
  TempDir dir;
  const std::string name = testsupport::ReadAll([&] {
    const std::string made = dir.File("made.txt");
    EXPECT_EQ(platform::WaitChild(platform::StartChild([&] {
                auto& env = platform::Env::Current();
                auto* claim = new platform::TempClaim;  // never destroyed, as a killed run's
                if (!claim->Make(dir.path(), "x.run-", 0)) return 1;
                const std::string folder = claim->Folder();
                if (folder.empty()) return 2;
                MakeFile(folder + "/build.gsb", "partial");
                MakeFile(folder + "/qtb.tmp.0", "scratch");
                if (env.Remove(folder + "/qtb.tmp.0") != 0) return 3;
                MakeFile(folder + "/t.tmp", "renamed");
                if (env.Rename(folder + "/t.tmp", folder + "/load.TAB") != 0) return 4;
                if (env.MakeDirectory(folder + "/load.tab.replace-new") != 0) return 5;
                MakeFile(folder + "/load.tab.replace-new/f.DAT", "rows");
                std::ofstream(made) << platform::BaseNameOf(claim->Path());
                return 0;
              })),
              0);
    return made;
  }());
  std::filesystem::remove(dir.File("made.txt"));
  const std::string folder = dir.File(name + ".d");
  // After the kill: a user's notes, a sync client's folder, and a file of
  // the name the run removed.
  dir.Write(name + ".d/draft.txt", "a user's draft");
  std::filesystem::create_directory(folder + "/sub");
  dir.Write(name + ".d/sub/p1.jpg", "photo");
  dir.Write(name + ".d/qtb.tmp.0", "a user's file of a run's name");

  const auto left = platform::TempClaim::RemoveLeftovers(dir.path(), "x.run-");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, dir.path() + "/" + name + ".d");
  EXPECT_EQ(left[0].why, platform::ClaimLeftover::kUnrecorded);
  EXPECT_NE(platform::DescribeLeftover(left[0]).find("holds files that run did not make"),
            std::string::npos);
  EXPECT_EQ(testsupport::FolderTree(folder),
            (std::map<std::string, std::string>{{"draft.txt", "a user's draft"},
                                                {"qtb.tmp.0", "a user's file of a run's name"},
                                                {"sub/", ""},
                                                {"sub/p1.jpg", "photo"}}));
  EXPECT_TRUE(std::filesystem::exists(dir.File(name)));

  std::filesystem::remove_all(folder + "/sub");
  std::filesystem::remove(folder + "/draft.txt");
  std::filesystem::remove(folder + "/qtb.tmp.0");
  EXPECT_TRUE(platform::TempClaim::RemoveLeftovers(dir.path(), "x.run-").empty());
  EXPECT_TRUE(Entries(dir.path()).empty());
}

// A claim is obeyed only when it is the user's alone: a gone run's genuine
// claim, naming a file of the user's it adopted and its folder, made
// writable by others (or another user's) is left with everything it names,
// and told of; so is a claim whose folder others may write to.
TEST(TempClaimTest, ClaimsThatAreNotTheUsersAloneAreLeftAndTold) {
  const bool root = platform::Env::Current().EffectiveUser() == 0;
  const struct {
    const char* what;
    const char* entry;  // in the claim's name: "" the claim, ".d" its folder
    int mode;           // 0: given to uid 1002 (root only)
  } cases[] = {
      {"a claim others may write", "", 0666},
      {"a claim its group may write", "", 0620},
      {"another user's claim", "", 0},
      {"a folder others may write", ".d", 0777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mode == 0 && !root) continue;  // chown needs root
    TempDir dir;
    dir.Write("report.txt", "the user's report");
    const std::string made = dir.File("made.txt");
    ASSERT_EQ(platform::WaitChild(platform::StartChild([&] {
                auto* claim = new platform::TempClaim;  // as a killed run's
                if (!claim->Make(dir.path(), "out.lio-", 0) || claim->Folder().empty() ||
                    !claim->Adopt("report.txt"))
                  return 1;
                MakeFile(claim->Folder() + "/part", "partial");
                std::ofstream(made) << platform::BaseNameOf(claim->Path());
                return 0;
              })),
              0);
    const std::string name = ReadAll(made);
    std::filesystem::remove(made);
    const std::string target = dir.File(name + c.entry);
    if (c.mode == 0)
      ASSERT_EQ(::chown(target.c_str(), 1002, 1002), 0);
    else
      std::filesystem::permissions(target, std::filesystem::perms(c.mode));
    const auto before = testsupport::FolderTree(dir.path());
    const auto left = platform::TempClaim::RemoveLeftovers(dir.path(), "out.lio-");
    EXPECT_EQ(testsupport::FolderTree(dir.path()), before);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].path, target);
    EXPECT_EQ(left[0].why, platform::ClaimLeftover::kNotOwn);
    EXPECT_NE(platform::DescribeLeftover(left[0]).find("is not yours alone"), std::string::npos);
  }
}

// A long output name gives claims, and files of theirs, that the host takes.
TEST(TempClaimTest, ClaimsOfLongNames) {
  TempDir dir;
  for (size_t length : {244u, 255u}) {
    SCOPED_TRACE(length);
    const std::string output = dir.File(std::string(length - 4, 'n') + ".gsb");
    const std::string prefix = platform::ClaimPrefixOf(output, ".gsbbuild-");
    EXPECT_EQ(platform::ClaimPrefixOf(output, ".gsbbuild-"), prefix);
    platform::TempClaim claim;
    ASSERT_TRUE(claim.Make(dir.path(), prefix)) << platform::ErrnoText(errno);
    EXPECT_FALSE(claim.Folder().empty()) << platform::ErrnoText(errno);
    EXPECT_LE(platform::BaseNameOf(claim.Path()).size() + platform::kClaimFileRoom,
              platform::kNameMax);
  }
  EXPECT_TRUE(Entries(dir.path()).empty());
}

// A stop signal ends the process as it would have, after removing the
// registered claims with their files and the lock files held; a kill -9
// leaves them, and the next claim and lock of the same names remove them.
TEST(StopTest, SignalsRemoveWhatIsRegistered) {
  const struct {
    const char* what;
    platform::Signal signal;
    bool cleaned;
  } cases[] = {
      {"interrupt", platform::Signal::kInterrupt, true},
      {"terminate", platform::Signal::kTerminate, true},
      {"hang-up", platform::Signal::kHangUp, true},
      {"kill", platform::Signal::kKill, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("area.gsb", "earlier");
    const std::string output = dir.File("area.gsb");
    const std::string prefix = platform::ClaimPrefixOf(output, ".run-");
    const int64_t child = platform::StartChild([&] {
      testsupport::TakeStopSignals();
      platform::InstallStopHandlers();
      platform::PathLock lock;
      platform::TempClaim claim;
      if (!lock.Acquire(output) || !claim.Make(dir.path(), prefix)) return 1;
      const std::string folder = claim.Folder();
      if (folder.empty()) return 2;
      MakeFile(folder + "/qtb.tmp.0", "scratch");
      platform::RaiseSignal(c.signal);
      return 3;
    });
    ASSERT_TRUE(platform::WaitChildSignalled(child, c.signal));
    if (c.cleaned) {
      EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"area.gsb"});
      continue;
    }
    EXPECT_EQ(Entries(dir.path()).size(), 4u);  // the lock, the claim and its folder
    platform::PathLock lock;
    ASSERT_TRUE(lock.Acquire(output));
    platform::TempClaim claim;
    ASSERT_TRUE(claim.Make(dir.path(), prefix));
    claim.Remove();
    lock.Release();
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"area.gsb"});
  }
}

// The process's TMPDIR names the folder while the object lives, so that
// every library's temporary files go there; then it is as it was.
TEST(EnvTest, ScopedTempDirectory) {
  TempDir dir;
  const char* old = std::getenv("TMPDIR");
  const std::string before = old ? old : "";
  {
    platform::ScopedTempDirectory scoped(dir.path());
    EXPECT_EQ(platform::Env::Current().TempDirectory(), dir.path());
  }
  const char* now = std::getenv("TMPDIR");
  EXPECT_EQ(now != nullptr, old != nullptr);
  EXPECT_EQ(now ? std::string(now) : "", before);
}

}  // namespace

// A contained child's results come back piece by piece with its exit value;
// its stdout and stderr come back apart, the first bytes only; a child that
// loops, grows, crashes, waits, sends too much or is no longer wanted is
// ended with the reason.
TEST(ContainTest, ResultsComeBackAndEveryOverrunEndsTheChild) {
  using platform::ContainEnd;
  auto send = [](int out, const std::string& bytes) {
    return platform::Env::Current().Write(out, bytes.data(), bytes.size()) == int64_t(bytes.size());
  };
  const struct {
    const char* what;
    std::function<int(int)> body;
    std::function<void(platform::ContainLimits*)> limit;
    bool stop;  // the receiver wants nothing
    ContainEnd end;
    int exitCode;
  } cases[] = {
      {"done",
       [&](int out) {
         send(out, "first ");
         std::fputs("noisy stdout ", stdout);
         std::fflush(stdout);
         std::fputs("and stderr", stderr);
         return send(out, "second") ? 3 : 1;
       },
       [](platform::ContainLimits* l) { l->noiseBytes = 16; }, false, ContainEnd::kDone, 3},
      {"loops",
       [](int) {
         volatile bool forever = true;
         while (forever) {
         }
         return 0;
       },
       [](platform::ContainLimits* l) { l->cpuSeconds = 1; }, false, ContainEnd::kOverran, -1},
      {"waits",
       [](int) {
         ::sleep(60);
         return 0;
       },
       [](platform::ContainLimits* l) { l->wallSeconds = 1; }, false, ContainEnd::kOverran, -1},
      {"crashes",
       [](int) {
         std::abort();
         return 0;
       },
       nullptr, false, ContainEnd::kDied, -1},
      {"sends too much",
       [&](int out) { return send(out, std::string(size_t(2) << 20, 'x')) ? 0 : 1; },
       [](platform::ContainLimits* l) { l->outputBytes = size_t(1) << 20; }, false,
       ContainEnd::kOverran, -1},
      {"is not wanted", [&](int out) { return send(out, "anything") ? 0 : 1; }, nullptr, true,
       ContainEnd::kStopped, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ContainLimits limits;
    if (c.limit) c.limit(&limits);
    std::string received;
    const platform::ContainResult run =
        platform::RunContained(c.body, limits, [&](std::string_view piece) {
          received.append(piece);
          return !c.stop;
        });
    EXPECT_EQ(run.end, c.end);
    if (c.end != ContainEnd::kDone) continue;
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(received, "first second");
    EXPECT_EQ(run.noise, "noisy stdout and");
    EXPECT_EQ(run.noiseDropped, 7u);
  }
}

// A child cannot take more memory than its limit: the work that would need
// more never finishes (the limit ends it, or its allocation fails).
TEST(ContainTest, MemoryIsBounded) {
  platform::ContainLimits limits;
  limits.memoryBytes = size_t(64) << 20;
  std::string received;
  const platform::ContainResult run = platform::RunContained(
      [](int out) {
        std::vector<std::vector<char>> blocks;
        for (int i = 0; i < 1024; ++i) blocks.emplace_back(size_t(1) << 20, char(i));
        return platform::Env::Current().Write(out, "done", 4) == 4 ? 0 : 1;
      },
      limits,
      [&](std::string_view piece) {
        received.append(piece);
        return true;
      });
  EXPECT_TRUE(run.end != platform::ContainEnd::kDone || run.exitCode != 0);
  EXPECT_EQ(received, "");
}
