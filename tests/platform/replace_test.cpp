// The replace of a set of files: a pair and a shapefile's parts put in place
// whole, every failing step and a kill before each step leaving the whole old
// or the whole new set, a set moved whole from another name, journals that
// name anything but the set's own files not obeyed, and a replace held by a
// live process waited for a bounded time.
#include "platform/replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/replace_internal.h"
#include "tests/support/folder_files.h"
#include "tests/support/crash_env.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::FolderTree;

namespace fs = std::filesystem;
using testsupport::CrashEnv;
using testsupport::HurriedClock;
using testsupport::kCrashed;
using platform::Replace;
using platform::ReplaceSet;
using platform::ReplaceStatus;
using testsupport::ReadAll;

constexpr int kFinished = 0;

void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::string In(const std::string& name) const { return dir_.File(name); }
  ReplaceSet Pair(const std::string& folder, const std::string& stem = "x") const {
    return ReplaceSet{folder, stem, ".gsb", {".gsb", ".gsa"}, {}};
  }
  // The old pair at x, the new one in a program's folder.
  void OldAndNew(const std::string& folder) {
    Write(folder + "/x.gsb", "old boundaries");
    Write(folder + "/x.gsa", "old attributes");
    Write(folder + "/run.d/b", "new boundaries");
    Write(folder + "/run.d/a", "new attributes");
  }
  bool ReplacePair(const std::string& folder) {
    Replace r;
    return r.Begin(Pair(folder)) == ReplaceStatus::kOk && r.Add(".gsb", folder + "/run.d/b") &&
           r.Add(".gsa", folder + "/run.d/a") && r.Move() && r.Commit();
  }
  // "old", "new" or "mixed", and what else is in the folder.
  static std::string PairIn(const std::string& folder) {
    const std::string b = ReadAll(folder + "/x.gsb"), a = ReadAll(folder + "/x.gsa");
    if (b == "old boundaries" && a == "old attributes") return "old";
    if (b == "new boundaries" && a == "new attributes") return "new";
    return "mixed: " + b + " / " + a;
  }

  testsupport::TempDir dir_;
};

TEST_F(ReplaceTest, PutsASetMadeElsewhereInPlaceWhole) {
  const std::string f = In("pair");
  OldAndNew(f);
  ASSERT_TRUE(ReplacePair(f));
  EXPECT_EQ(PairIn(f), "new");
  EXPECT_EQ(FolderTree(f),
            (std::map<std::string, std::string>{
                {"run.d/", ""}, {"x.gsa", "new attributes"}, {"x.gsb", "new boundaries"}}));

  // A shapefile's parts: the old ones in the letter case found, a part the
  // new set lacks (its projection) goes with the old set.
  const std::string s = In("shape");
  Write(s + "/E.SHP", "old shp");
  Write(s + "/E.shx", "old shx");
  Write(s + "/e.prj", "old prj");
  Write(s + "/work/n.shp", "new shp");
  Write(s + "/work/n.shx", "new shx");
  Write(s + "/work/n.dbf", "new dbf");
  Replace r;
  ASSERT_EQ(r.Begin(ReplaceSet{s, "e", ".shp", {".shp", ".shx", ".dbf", ".prj", ".cpg"}, {}}),
            ReplaceStatus::kOk);
  EXPECT_EQ(r.OldPath(".shp"), s + "/E.SHP");
  EXPECT_EQ(r.OldPath(".dbf"), "");
  ASSERT_TRUE(r.Add(".shx", s + "/work/n.shx"));
  ASSERT_TRUE(r.Add(".shp", s + "/work/n.shp"));
  ASSERT_TRUE(r.Add(".dbf", s + "/work/n.dbf"));
  ASSERT_TRUE(r.Add(".prj", ""));
  ASSERT_TRUE(r.Add(".cpg", ""));
  EXPECT_FALSE(r.Add(".txt", ""));  // not of the family
  EXPECT_FALSE(r.Add(".SHX", ""));  // given already
  ASSERT_TRUE(r.Move());
  ASSERT_TRUE(r.Commit());
  EXPECT_EQ(FolderTree(s),
            (std::map<std::string, std::string>{
                {"E.SHP", "new shp"}, {"E.shx", "new shx"}, {"e.dbf", "new dbf"}, {"work/", ""}}));
}

// Each step of a replace failing in turn, the last rename among them, and a
// file the host will not let go (as an immutable one): the old pair stays
// byte for byte, the program's files go back to its folder, and nothing of
// the replace is left.
TEST_F(ReplaceTest, AFailedStepPutsEverythingBack) {
  struct FailingEnv : platform::EnvWrapper {
    FailingEnv(std::string op, std::string name)
        : EnvWrapper(platform::Env::Current()), op(std::move(op)), name(std::move(name)) {}
    // Once: the undo that follows must be able to put things back.
    bool Hit(std::string_view o, std::string_view path) {
      return o == op && platform::BaseNameOf(path) == name && !hit++;
    }
    int Rename(std::string_view a, std::string_view b) override {
      if (Hit("rename from", a) || Hit("rename to", b)) {
        errno = EPERM;
        return -1;
      }
      return EnvWrapper::Rename(a, b);
    }
    int MakeDirectory(std::string_view p) override {
      if (Hit("mkdir", p)) {
        errno = ENOSPC;
        return -1;
      }
      return EnvWrapper::MakeDirectory(p);
    }
    int Sync(int fd) override {
      if (op == "sync" && ++hit == 2) {
        errno = EIO;
        return -1;
      }
      return EnvWrapper::Sync(fd);
    }
    std::string op, name;
    int hit = 0;
  };
  const struct {
    const char* op;
    const char* name;
  } cases[] = {
      {"rename to", "x.gsb"},          // the last rename: the primary in
      {"rename to", "x.gsa"},          // the first new file in
      {"rename from", "x.gsb"},        // the primary aside
      {"rename from", "x.gsa"},        // the second old file aside
      {"rename from", "b"},            // a new file into the new folder
      {"mkdir", "x.gsb.replace-old"},  // the aside folder
      {"mkdir", "x.gsb.replace-new"},  // the new folder
      {"sync", ""},                    // the journal of the moves
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.name);
    const std::string f = In("f" + std::to_string(n++));
    OldAndNew(f);
    {
      FailingEnv env(c.op, c.name);
      platform::ScopedEnv scoped(env);
      EXPECT_FALSE(ReplacePair(f));
    }
    // The program's files are back in its folder too.
    EXPECT_EQ(FolderTree(f), (std::map<std::string, std::string>{{"run.d/", ""},
                                                                 {"run.d/a", "new attributes"},
                                                                 {"run.d/b", "new boundaries"},
                                                                 {"x.gsa", "old attributes"},
                                                                 {"x.gsb", "old boundaries"}}));
  }
}

// A process killed before each step of a replace in turn, of a pair made
// in a program's folder and of a pair moved whole from another name; the
// next reader (or the next writer) then finds the whole old or the whole
// new set, and nothing of the replace left.
TEST_F(ReplaceTest, AKillAtEachStepLeavesTheWholeOldOrNewSet) {
  for (const bool moved : {false, true}) {
    for (const bool nextIsWriter : {false, true}) {
      bool finished = false;
      for (int at = 0; !finished; ++at) {
        SCOPED_TRACE(std::string(moved ? "moved from s" : "made in run.d") +
                     (nextIsWriter ? ", then a writer" : ", then a reader") + ", killed at step " +
                     std::to_string(at));
        ASSERT_LT(at, 100);
        const std::string f =
            In(std::string(moved ? "m" : "p") + (nextIsWriter ? "w" : "r") + std::to_string(at));
        OldAndNew(f);
        if (moved) {
          fs::rename(f + "/run.d/b", f + "/s.gsb");
          fs::rename(f + "/run.d/a", f + "/s.gsa");
        }
        const int status = platform::WaitChild(platform::StartChild([&]() {
          CrashEnv env(at);
          platform::ScopedEnv scoped(env);
          if (!moved) return ReplacePair(f) ? kFinished : 1;
          Replace target, source;
          if (target.Begin(Pair(f)) != ReplaceStatus::kOk ||
              source.Begin(Pair(f, "s")) != ReplaceStatus::kOk ||
              !target.AddFrom(".gsb", source, ".gsb") || !target.AddFrom(".gsa", source, ".gsa") ||
              !target.Move() || !target.Commit())
            return 1;
          return kFinished;
        }));
        ASSERT_TRUE(status == kCrashed || status == kFinished) << status;
        finished = status == kFinished;

        if (nextIsWriter) {
          Replace next;
          ASSERT_EQ(next.Begin(Pair(f)), ReplaceStatus::kOk) << next.FailedPath();
          EXPECT_TRUE(next.Abandon());
        } else {
          ASSERT_EQ(platform::ReplaceSettle(Pair(f)), ReplaceStatus::kOk);
        }
        const std::string pair = PairIn(f);
        ASSERT_TRUE(pair == "old" || pair == "new") << pair;
        if (at == 0) {
          EXPECT_EQ(pair, "old");
        }
        if (finished) {
          EXPECT_EQ(pair, "new");
        }
        std::map<std::string, std::string> left = FolderTree(f);
        left.erase("x.gsb");
        left.erase("x.gsa");
        std::map<std::string, std::string> expected = {{"run.d/", ""}};
        if (moved && pair == "old") {
          expected["s.gsb"] = "new boundaries";
          expected["s.gsa"] = "new attributes";
        } else if (!moved && pair == "old") {
          // A program's files that did not go in stay in its folder, or
          // went with the replace's own folder.
          left.erase("run.d/a");
          left.erase("run.d/b");
        }
        EXPECT_EQ(left, expected);
      }
    }
  }
}

// Journals beside a received set that name anything but the set's own files
// in its own folder, or fail a check, are not obeyed by a reader or a
// writer; a link that leaves the folder is never followed. Every file stays
// byte for byte.
TEST_F(ReplaceTest, JournalsThatNameAnythingButTheSetsOwnFilesAreNotObeyed) {
  const std::string home = In("home"), recv = In("recv");
  const ReplaceSet set = Pair(recv);
  auto identity = [](const std::string& path) {
    platform::FileInfo info;
    platform::Env::Current().RawStat(path, &info);
    return platform::FileIdentity{info.device, info.inode};
  };
  // A journal as a killed process would have left it, completing a replace
  // whose new attribute file is "payload" and whose old files go.
  auto base = [&]() {
    platform::ReplaceJournal j;
    j.phase = platform::kPhaseCommitted;
    platform::Env::Current().RunOf(0, &j.writer);
    j.stem = "x";
    j.primary = ".gsb";
    j.asideMade = j.newMade = true;
    j.aside = identity(home);
    j.fresh = identity(recv);
    platform::JournalEntry gsb{"x.gsb", "", true, false, identity(recv + "/x.gsb"), {}};
    platform::JournalEntry gsa{
        "x.gsa", "f.gsa", true, true, identity(home + "/keep.txt"), identity(recv + "/payload")};
    j.entries = {gsb, gsa};
    return j;
  };
  using Edit = std::function<std::string(platform::ReplaceJournal&)>;
  auto encoded = [](platform::ReplaceJournal& j) { return platform::EncodeJournal(j); };
  const struct {
    const char* what;
    Edit edit;
    ReplaceStatus reader, writer;
  } cases[] = {
      {"a target up and out",
       [&](auto& j) {
         j.entries[1].target = "../home/keep.txt";
         return encoded(j);
       },
       ReplaceStatus::kInvalid, ReplaceStatus::kInvalid},
      {"an absolute target",
       [&](auto& j) {
         j.entries[1].target = home + "/keep.txt";
         return encoded(j);
       },
       ReplaceStatus::kInvalid, ReplaceStatus::kInvalid},
      {"a target in a subfolder",
       [&](auto& j) {
         j.entries[1].target = "sub/x.gsa";
         return encoded(j);
       },
       ReplaceStatus::kInvalid, ReplaceStatus::kInvalid},
      {"a target not of the stem",
       [&](auto& j) {
         j.entries[1].target = "keep.gsa";
         return encoded(j);
       },
       ReplaceStatus::kInvalid, ReplaceStatus::kInvalid},
      {"an extension outside the family",
       [&](auto& j) {
         j.entries[1].target = "x.txt";
         return encoded(j);
       },
       ReplaceStatus::kInvalid, ReplaceStatus::kInvalid},
      {"a new file up and out",
       [&](auto& j) {
         j.entries[1].inner = "../payload";
         return encoded(j);
       },
       ReplaceStatus::kInvalid, ReplaceStatus::kInvalid},
      {"the journal of another set",
       [&](auto& j) {
         j.stem = "y";
         return encoded(j);
       },
       ReplaceStatus::kInvalid, ReplaceStatus::kInvalid},
      {"a bad check value",
       [&](auto& j) {
         std::string b = encoded(j);
         b[20] ^= 1;
         return b;
       },
       ReplaceStatus::kInvalid, ReplaceStatus::kInvalid},
      {"a truncated journal",
       [&](auto& j) {
         std::string b = encoded(j);
         b.resize(b.size() - 10);
         return b;
       },
       ReplaceStatus::kInvalid, ReplaceStatus::kInvalid},
      {"an older journal of full paths",
       [&](auto&) {
         return std::string("GSBRPL1\nC\nE") + home + "/keep.txt" + '\0' + recv + "/old" + '\0' +
                recv + "/payload" + '\0' + home + "/rc.txt" + '\0' + "Z";
       },
       ReplaceStatus::kInvalid, ReplaceStatus::kInvalid},
      // Names of the set's own, but its folders and a target are links out
      // of the folder to the files the journal records: nothing follows
      // them, so nothing happens to those files.
      {"links that leave the folder",
       [&](auto& j) {
         fs::create_directory_symlink(home, recv + "/x.gsb.replace-old");
         fs::create_directory_symlink(home, recv + "/x.gsb.replace-new");
         fs::create_symlink(home + "/rc.txt", recv + "/x.gsa");
         j.entries[1].fresh = identity(home + "/rc.txt");
         return encoded(j);
       },
       ReplaceStatus::kFailed, ReplaceStatus::kFailed},
      {"notes of the user's", [&](auto&) { return std::string("my own notes\n"); },
       ReplaceStatus::kOk, ReplaceStatus::kForeign},
  };
  for (const auto& c : cases) {
    for (const bool writer : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (writer ? ", writer" : ", reader"));
      fs::remove_all(home);
      fs::remove_all(recv);
      Write(home + "/keep.txt", "keep");
      Write(home + "/rc.txt", "rc");
      Write(recv + "/x.gsb", "received boundaries");
      Write(recv + "/payload", "payload");
      platform::ReplaceJournal j = base();
      Write(platform::ReplaceMarkerOf(set), c.edit(j));
      const auto before = FolderTree(dir_.path());
      if (writer) {
        Replace r;
        EXPECT_EQ(r.Begin(set), c.writer);
        if (c.writer == ReplaceStatus::kOk) {
          r.Abandon();
        }
      } else {
        EXPECT_EQ(platform::ReplaceSettle(set), c.reader);
      }
      auto after = FolderTree(dir_.path());
      // An obeyed journal of the set's own names goes once settled.
      if ((writer ? c.writer : c.reader) == ReplaceStatus::kOk) {
        after.emplace("recv/x.gsb.replace", before.at("recv/x.gsb.replace"));
      }
      EXPECT_EQ(after, before);
    }
  }
  // Nor are the journals of the folder's other sets that a writer settles.
  fs::remove(platform::ReplaceMarkerOf(set));
  Write(recv + "/y.gsb.replace", "GSBRPL2\nbroken");
  platform::ReplaceJournal other = base();
  other.stem = "z";
  other.entries[1].target = "../home/keep.txt";
  Write(recv + "/z.gsb.replace", platform::EncodeJournal(other));
  const auto before = FolderTree(dir_.path());
  platform::ReplaceSettleFolder(set);
  EXPECT_EQ(FolderTree(dir_.path()), before);
}

// A replace held by another live process (stopped, or slow) is waited for a
// bounded time, then refused as busy, also a marker locked by hand; once it
// ends the set opens. A marker of this process's own is not waited for.
TEST_F(ReplaceTest, AReplaceHeldByALiveProcessIsWaitedForABoundedTime) {
  const std::string f = In("held");
  OldAndNew(f);
  const std::string go = In("go");
  const int64_t child = platform::StartChild([&]() {
    Replace r;
    if (r.Begin(Pair(f)) != ReplaceStatus::kOk || !r.Add(".gsb", f + "/run.d/b") ||
        !r.Add(".gsa", f + "/run.d/a"))
      return 1;
    Write(In("holding"), "");
    while (!fs::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return r.Move() && r.Commit() ? 0 : 2;
  });
  ASSERT_GT(child, 0);
  while (!fs::exists(In("holding"))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    HurriedClock clock;
    platform::ScopedEnv scoped(clock);
    EXPECT_EQ(platform::ReplaceSettle(Pair(f)), ReplaceStatus::kBusy);
    Replace r;
    EXPECT_EQ(r.Begin(Pair(f)), ReplaceStatus::kBusy);
    EXPECT_TRUE(platform::ReplaceUnderway(Pair(f)));
  }
  EXPECT_EQ(PairIn(f), "old");
  Write(go, "");
  EXPECT_EQ(platform::WaitChild(child), 0);
  EXPECT_EQ(platform::ReplaceSettle(Pair(f)), ReplaceStatus::kOk);
  EXPECT_EQ(PairIn(f), "new");

  // A lock taken by hand on an empty marker: waited for, then passed by a
  // reader and taken over by a writer once it is let go.
  platform::Env& env = platform::Env::Current();
  const std::string marker = platform::ReplaceMarkerOf(Pair(f));
  const int fd = env.Open(marker, platform::kReadWrite | platform::kCreate, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(env.LockExclusive(fd), 0);
  {
    HurriedClock clock;
    platform::ScopedEnv scoped(clock);
    EXPECT_EQ(platform::ReplaceSettle(Pair(f)), ReplaceStatus::kBusy);
  }
  env.Close(fd);
  EXPECT_EQ(platform::ReplaceSettle(Pair(f)), ReplaceStatus::kOk);
  Replace mine;
  ASSERT_EQ(mine.Begin(Pair(f)), ReplaceStatus::kOk);
  EXPECT_EQ(platform::ReplaceSettle(Pair(f)), ReplaceStatus::kOk);
  EXPECT_FALSE(platform::ReplaceUnderway(Pair(f)));
  EXPECT_TRUE(mine.Abandon());
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
