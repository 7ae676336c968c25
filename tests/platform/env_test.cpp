#include "platform/env.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/crash_env.h"
#include "tests/support/folder_files.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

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

// The one rule of a file name's stem and extension, beside the inherited
// libraries' variant, on the names where rules part.
TEST(PathTest, StemAndExtension) {
  const struct {
    const char* what;
    const char* path;
    const char* stem;
    const char* extension;  // with its dot
    const char* stemBeforeLastDot;
  } cases[] = {
      {"a bare name", "roads", "roads", "", "roads"},
      {"an extension", "roads.shp", "roads", ".shp", "roads"},
      {"two dots: the last counts", "a.b.shp", "a.b", ".shp", "a.b"},
      {"a dot in a folder", "in.shp/roads", "in.shp/roads", "", "in.shp/roads"},
      {"a dot in a folder, a backslash", "in.shp\\roads", "in.shp\\roads", "", "in.shp\\roads"},
      {"both separators", "a\\b.c/d.e", "a\\b.c/d", ".e", "a\\b.c/d"},
      {"a leading dot", ".gsb", ".gsb", "", ""},
      {"a leading dot in a folder", "out\\.gsb", "out\\.gsb", "", "out\\"},
      {"a leading dot and an extension", ".a.gsb", ".a", ".gsb", ".a"},
      {"two leading dots", "..gsb", ".", ".gsb", "."},
      {"a trailing dot", "out.", "out", ".", "out"},
      {"a folder that ends in a dot", "dir./x", "dir./x", "", "dir./x"},
      {"a folder", "dir/", "dir/", "", "dir/"},
      {"nothing", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string_view extension(c.extension);
    EXPECT_EQ(platform::StemOf(c.path), c.stem);
    EXPECT_EQ(platform::ExtensionWithDot(c.path), extension);
    EXPECT_EQ(platform::ExtensionOf(c.path), extension.empty() ? "" : extension.substr(1));
    EXPECT_EQ(platform::StemBeforeLastDot(c.path), c.stemBeforeLastDot);
    EXPECT_EQ(std::string(platform::StemBeforeLastDot(c.path)) +
                  std::string(platform::ExtensionFromLastDot(c.path)),
              c.path);
  }
  EXPECT_TRUE(platform::HasExtension("dir.x/ROADS.Shp", "shp"));
  EXPECT_FALSE(platform::HasExtension(".shp", "shp"));
  EXPECT_FALSE(platform::HasExtension("roads.shpx", "shp"));
  EXPECT_FALSE(platform::HasExtension("shp", "shp"));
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

// A folder's entries are synced; what is no folder is refused with the
// host's reason.
TEST(EnvTest, SyncsAFolder) {
  TempDir dir;
  auto& env = platform::Env::Current();
  EXPECT_EQ(env.SyncFolder(dir.path()), 0);
  errno = 0;
  EXPECT_EQ(env.SyncFolder(dir.File("missing")), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(env.SyncFolder(dir.Write("f", "x")), -1);
  EXPECT_EQ(errno, ENOTDIR);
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

// An observer hears before each file created, folder made, entry renamed or
// linked and unnamed file named through the Env (with what comes there, when
// something does), then whether it was made, and of each entry removed, with
// what it was; of nothing while it does not watch or once it is taken away.
TEST(EnvTest, AnObserverHearsWhatTheEnvMakesAndRemoves) {
  struct Recorder final : platform::EntryObserver {
    bool watching = true;
    std::vector<std::string> heard;
    static std::string Name(std::string_view path) {
      return std::string(platform::BaseNameOf(path));
    }
    bool Watching() override { return watching; }
    void Making(std::string_view path, const platform::FileInfo* coming) override {
      heard.push_back("?" + Name(path) + (coming ? "=" : ""));
    }
    void Made(std::string_view path) override { heard.push_back("+" + Name(path)); }
    void NotMade(std::string_view path) override { heard.push_back("!" + Name(path)); }
    void Gone(std::string_view path, const platform::FileInfo& before) override {
      heard.push_back("-" + Name(path) + (before.directory ? "/" : ""));
    }
    void Moved(std::string_view from, std::string_view to, const platform::FileInfo&) override {
      heard.push_back(Name(from) + ">" + Name(to));
    }
  } recorder;
  TempDir dir;
  auto& env = platform::Env::Current();
  platform::ObserveEntries(&recorder);
  env.Close(env.Open(dir.File("a"), platform::kWrite | platform::kCreate, 0644));
  env.Close(env.Open(dir.File("a"), platform::kRead));
  EXPECT_EQ(env.Rename(dir.File("a"), dir.File("b")), 0);
  EXPECT_EQ(env.Link(dir.File("b"), dir.File("c")), 0);
  EXPECT_NE(env.Link(dir.File("b"), dir.File("c")), 0);
  EXPECT_EQ(env.Remove(dir.File("c")), 0);
  EXPECT_EQ(env.MakeDirectory(dir.File("d")), 0);
  EXPECT_NE(env.MakeDirectory(dir.File("d")), 0);
  EXPECT_EQ(env.RemoveDirectory(dir.File("d")), 0);
  EXPECT_EQ(env.Remove(dir.File("b")), 0);
  EXPECT_NE(env.Remove(dir.File("b")), 0);
  for (int i = 0; i < 2; ++i) {
    const int fd = env.OpenUnnamed(dir.path());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(env.WriteAt(fd, "whole", 5, 0), 5);
    const int named = env.NameUnnamed(fd, dir.File("u"));
    EXPECT_EQ(named, i == 0 ? 0 : -1);
    if (i == 1) {
      EXPECT_EQ(errno, EEXIST);
    }
    env.Close(fd);
  }
  EXPECT_EQ(ReadAll(dir.File("u")), "whole");
  recorder.watching = false;
  EXPECT_EQ(env.MakeDirectory(dir.File("e")), 0);
  recorder.watching = true;
  platform::ObserveEntries(nullptr);
  EXPECT_EQ(env.RemoveDirectory(dir.File("e")), 0);
  EXPECT_EQ(recorder.heard, (std::vector<std::string>{"?a", "+a", "?b=", "a>b", "?c=", "+c",
                                                      "?c=", "!c", "-c", "?d", "+d", "?d", "!d",
                                                      "-d/", "-b", "?u=", "+u", "?u=", "!u"}));

  // An unnamed file is named under a temporary name as CreateTemp gives
  // one, and leaves nothing when it is not named.
  TempDir other;
  const int named = env.OpenUnnamed(other.path());
  const int dropped = env.OpenUnnamed(other.path());
  std::string path;
  ASSERT_EQ(env.NameTemp(named, other.path(), "x_", ".tmp", &path), 0);
  EXPECT_EQ(platform::DirectoryOf(path), other.path());
  EXPECT_TRUE(env.NamesOpenFile(path, named));
  env.Close(named);
  env.Close(dropped);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other.path()),
                          std::filesystem::directory_iterator()),
            1);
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

}  // namespace GSB_UNITY_ID
