// A run's claim on its temporary files, the sweep of what a killed run
// left, and what a stop signal removes of a claim.
#include "outputs/tempclaim.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "tests/support/crash_env.h"
#include "tests/support/folder_files.h"
#include "tests/support/stop_signals.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::ReadAll;
using testsupport::TempDir;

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
    auto* claim = new outputs::TempClaim;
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
  const std::string prefix = outputs::ClaimPrefixOf(dir.File("my.TAB"), ".lio-");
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
  outputs::TempClaim live;
  ASSERT_TRUE(live.Make(dir.path(), prefix, outputs::kClaimRemovedOnStop));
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
    outputs::TempClaim::RemoveLeftovers(dir.path(), prefix);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.File(dead + ".d/part")));
  outputs::TempClaim::RemoveLeftovers(dir.path(), prefix);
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
    outputs::TempClaim::RemoveLeftovers(dir.path(), prefix);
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
  outputs::TempClaim claim;
  const std::string folder = claim.MakeFolder(dir.path(), "x.run-");
  ASSERT_FALSE(folder.empty()) << platform::ErrnoText(errno);
  EXPECT_NE(folder, dir.File("x.run-aaaaaa.d"));
  EXPECT_EQ(ReadAll(dir.File("x.run-aaaaaa.d/mine")), "kept");
  claim.Remove();

  const std::string adopted = dir.File("adopted"), replaced = dir.File("replaced"),
                    reborn = dir.File("reborn"), locked = dir.File("locked"),
                    dropped = dir.File("dropped");
  const int64_t child = platform::StartChild([&] {
    auto* kept = new outputs::TempClaim;  // never destroyed, as a killed run's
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
  outputs::TempClaim::RemoveLeftovers(dir.path(), "x.run-");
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
                auto* claim = new outputs::TempClaim;  // never destroyed, as a killed run's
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

  const auto left = outputs::TempClaim::RemoveLeftovers(dir.path(), "x.run-");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, dir.path() + "/" + name + ".d");
  EXPECT_EQ(left[0].why, outputs::ClaimLeftover::kUnrecorded);
  EXPECT_NE(outputs::DescribeLeftover(left[0]).find("holds files that run did not make"),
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
  EXPECT_TRUE(outputs::TempClaim::RemoveLeftovers(dir.path(), "x.run-").empty());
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
                auto* claim = new outputs::TempClaim;  // as a killed run's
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
    const auto left = outputs::TempClaim::RemoveLeftovers(dir.path(), "out.lio-");
    EXPECT_EQ(testsupport::FolderTree(dir.path()), before);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].path, target);
    EXPECT_EQ(left[0].why, outputs::ClaimLeftover::kNotOwn);
    EXPECT_NE(outputs::DescribeLeftover(left[0]).find("is not yours alone"), std::string::npos);
  }
}

// Ends the process, as kill -9 would, before its step number `at`: each
// file or folder made, write, lock, rename or removal, or name given.
struct EveryStep : testsupport::CrashEnv {
  explicit EveryStep(int at) : CrashEnv(at, kMade | kNamed | kWritten | kLocked | kUnnamed) {}
};

// A run killed at any step of making its claim, its folder and an adopted
// name it was about to make (before each file made,
// written, locked, renamed or removed): a sweep that takes empty claims
// leaves nothing of it, neither an empty claim, nor a folder the record did
// not name yet, nor the name it was making; a user's empty file at a name
// the run did not say it would make stays. A copy of a gone run's folder
// put at its name (as cp -a brings it along) stays, and is told of.
TEST(TempClaimTest, ASweepLeavesNothingOfARunKilledAtAnyStep) {
  bool finished = false;
  for (int at = 0; !finished; ++at) {
    SCOPED_TRACE("killed at step " + std::to_string(at));
    ASSERT_LT(at, 100);
    TempDir dir;
    dir.Write("made.tmp.user", "");
    const int status = platform::WaitChild(platform::StartChild([&] {
      EveryStep env(at);
      platform::ScopedEnv scoped(env);
      auto* claim = new outputs::TempClaim;  // never destroyed, as a killed run's
      if (!claim->Make(dir.path(), "x.run-", 0) || claim->Folder().empty() ||
          !claim->Expect("made.tmp"))
        return 1;
      const int fd =
          env.Open(dir.File("made.tmp"),
                   platform::kReadWrite | platform::kCreate | platform::kExclusive, 0644);
      return fd >= 0 && claim->Adopt("made.tmp") ? 0 : 1;
    }));
    ASSERT_TRUE(status == testsupport::kCrashed || status == 0) << status;
    finished = status == 0;
    outputs::TempClaim::RemoveLeftovers(dir.path(), "x.run-", true);
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"made.tmp.user"});
  }

  TempDir dir;
  const std::string dead = DeadClaim(dir.path(), "x.run-");
  const std::string folder = dir.File(dead + ".d");
  std::filesystem::copy(folder, folder + "-copy");
  std::filesystem::remove_all(folder);
  std::filesystem::rename(folder + "-copy", folder);
  const std::vector<outputs::ClaimLeftover> left =
      outputs::TempClaim::RemoveLeftovers(dir.path(), "x.run-");
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{dead + ".d"});
  EXPECT_EQ(ReadAll(folder + "/part"), "partial");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(outputs::DescribeLeftover(left[0]),
            folder +
                " has the name of an earlier run's folder but is not the folder that run made (it "
                "was copied or restored from elsewhere, or is a folder of yours): it is left as "
                "it is; remove it when you no longer need what is in it");
}

// A program's run killed at any step of claiming its folder and writing in
// it as a load does (a replace's marker, its own folder and a file in it,
// the file renamed to the table's name, the marker removed): the next run's
// claim, sweeping as a program's does, leaves nothing of it and tells of
// nothing, while the user's files stay, an empty one at a claim's name
// included (nothing says whose it is).
TEST(TempClaimTest, TheNextRunLeavesNothingOfARunKilledAtAnyStep) {
  bool finished = false;
  for (int at = 0; !finished; ++at) {
    SCOPED_TRACE("killed at step " + std::to_string(at));
    ASSERT_LT(at, 200);
    TempDir dir;
    dir.Write("t.TAB.notes", "mine");
    dir.Write("t.lio-zzzzzz", "");
    const int status = platform::WaitChild(platform::StartChild([&] {
      EveryStep env(at);
      platform::ScopedEnv scoped(env);
      auto* claim = new outputs::TempClaim;  // never destroyed, as a killed run's
      const std::string folder = claim->MakeFolder(dir.path(), "t.lio-");
      if (folder.empty()) return 1;
      const std::string marker = folder + "/load.tab.replace";
      const std::string own = folder + "/load.tab.replace-new";
      const unsigned create = platform::kReadWrite | platform::kCreate | platform::kExclusive;
      int fd = env.Open(marker, create, 0644);
      if (fd < 0 || env.WriteAt(fd, "journal", 7, 0) != 7) return 1;
      env.Close(fd);
      if (env.MakeDirectory(own) != 0) return 1;
      fd = env.Open(own + "/f.TAB", create, 0644);
      if (fd < 0 || env.WriteAt(fd, "table", 5, 0) != 5) return 1;
      env.Close(fd);
      if (env.Rename(own + "/f.TAB", folder + "/load.TAB") != 0 || env.RemoveDirectory(own) != 0 ||
          env.Remove(marker) != 0)
        return 1;
      return 0;
    }));
    ASSERT_TRUE(status == testsupport::kCrashed || status == 0) << status;
    finished = status == 0;
    outputs::TempClaim next;
    ASSERT_FALSE(next.MakeFolder(dir.path(), "t.lio-").empty());
    EXPECT_TRUE(next.Leftovers().empty()) << outputs::DescribeLeftover(next.Leftovers().front());
    next.Remove();
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"t.TAB.notes", "t.lio-zzzzzz"}));
  }
}

// A long output name gives claims, and files of theirs, that the host takes.
TEST(TempClaimTest, ClaimsOfLongNames) {
  TempDir dir;
  for (size_t length : {244u, 255u}) {
    SCOPED_TRACE(length);
    const std::string output = dir.File(std::string(length - 4, 'n') + ".gsb");
    const std::string prefix = outputs::ClaimPrefixOf(output, ".gsbbuild-");
    EXPECT_EQ(outputs::ClaimPrefixOf(output, ".gsbbuild-"), prefix);
    outputs::TempClaim claim;
    ASSERT_TRUE(claim.Make(dir.path(), prefix)) << platform::ErrnoText(errno);
    EXPECT_FALSE(claim.Folder().empty()) << platform::ErrnoText(errno);
    EXPECT_LE(platform::BaseNameOf(claim.Path()).size() + outputs::kClaimFileRoom,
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
    const std::string prefix = outputs::ClaimPrefixOf(output, ".run-");
    const int64_t child = platform::StartChild([&] {
      testsupport::TakeStopSignals();
      platform::InstallStopHandlers();
      platform::PathLock lock;
      outputs::TempClaim claim;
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
    outputs::TempClaim claim;
    ASSERT_TRUE(claim.Make(dir.path(), prefix));
    claim.Remove();
    lock.Release();
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"area.gsb"});
  }
}

// A claim stays while its folder does: removed by its owner or at a stop,
// a folder that keeps something deeper than a run records (or than a stop
// reaches) stays with its claim for a sweep to find; one that goes takes
// its claim, what a run records down to its deepest level with it.
TEST(StopTest, AClaimStaysWhileItsFolderDoes) {
  const struct {
    const char* what;
    const char* deepest;  // a file in the claim's folder
    bool atStop;
    bool gone;
  } cases[] = {
      {"by its owner, four levels down", "a/b/c/file", false, true},
      {"by its owner, five levels down", "a/b/c/d/file", false, false},
      {"at a stop, three levels down", "a/b/file", true, true},
      {"at a stop, four levels down", "a/b/c/file", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto make = [&](outputs::TempClaim& claim) {
      if (!claim.Make(dir.path(), "x.run-") || claim.Folder().empty()) return false;
      const std::filesystem::path file = claim.Folder() + "/" + c.deepest;
      std::filesystem::create_directories(file.parent_path());
      MakeFile(file.string(), "scratch");
      return true;
    };
    if (c.atStop) {
      const int64_t child = platform::StartChild([&] {
        testsupport::TakeStopSignals();
        platform::InstallStopHandlers();
        outputs::TempClaim claim;
        if (!make(claim)) return 1;
        platform::RaiseSignal(platform::Signal::kTerminate);
        return 3;
      });
      ASSERT_TRUE(platform::WaitChildSignalled(child, platform::Signal::kTerminate));
    } else {
      outputs::TempClaim claim;
      ASSERT_TRUE(make(claim));
      claim.Remove();
    }
    const std::set<std::string> left = Entries(dir.path());
    EXPECT_EQ(left.size(), c.gone ? 0u : 2u);  // the claim and its folder
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
