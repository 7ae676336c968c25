// The replace of a set of files: a pair and a shapefile's parts put in place
// whole, every failing step and a kill before each step leaving the whole old
// or the whole new set (or, for a set that keeps its names, a file at every
// name), a set moved whole from another name, journals that name anything
// but the set's own files or that are not the user's alone not obeyed, the
// permissions and owner of a replaced file kept (and given back to a set
// whose rename over another failed) and a read-only one kept
// from being replaced, and a replace held by a live process waited for a
// bounded time.
#include "outputs/replace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "outputs/replace_internal.h"
#include "platform/env.h"
#include "tests/support/crash_env.h"
#include "tests/support/folder_files.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::FolderTree;

namespace fs = std::filesystem;
using testsupport::CrashEnv;
using testsupport::HurriedClock;
using testsupport::kCrashed;
using outputs::Replace;
using outputs::ReplaceSet;
using outputs::ReplaceStatus;
using testsupport::ReadAll;

constexpr int kFinished = 0;

void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The identity a journal records of the file (not the link) at a path.
outputs::FileIdentity IdentityAt(const std::string& path) {
  platform::FileInfo info;
  platform::Env::Current().LinkStat(path, &info);
  return outputs::FileIdentity{info.device, info.inode};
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

// Fails one step of a replace once: the given call on the given name.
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

// Each step of a replace failing in turn, the last rename among them, and a
// file the host will not let go (as an immutable one): the old pair stays
// byte for byte, the program's files go back to its folder, and nothing of
// the replace is left.
TEST_F(ReplaceTest, AFailedStepPutsEverythingBack) {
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

// A set renamed over another whose last step fails, or (a set that keeps
// its names) that is abandoned after its move, as a caller does that cannot
// use what it moved: the renamed set's files come back to their own name
// with their own mode (and owner), not those of the files they were to
// replace, and the old files are back at theirs.
TEST_F(ReplaceTest, AFailedRenameOverASetGivesItsFilesTheirOwnFactsBack) {
  const bool root = platform::Env::Current().EffectiveUser() == 0;
  const struct {
    const char* what;
    mode_t mode;   // of the renamed set's files (the old ones are 0644)
    uint32_t uid;  // of the old files (root only), 0: the user's
    bool keep;     // a set that keeps its names
    bool abandon;  // abandoned after a move that went through
  } cases[] = {
      {"private over shared", 0600, 0, false, false},
      {"private over another user's", 0600, 1001, false, false},
      {"keeping the names, private over shared", 0600, 0, true, false},
      {"keeping the names, abandoned after its move", 0600, 0, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.uid != 0 && !root) continue;  // chown needs root
    const std::string f = In("r" + std::to_string(n++));
    OldAndNew(f);
    fs::rename(f + "/run.d/b", f + "/s.gsb");
    fs::rename(f + "/run.d/a", f + "/s.gsa");
    for (const char* name : {"/x.gsb", "/x.gsa"}) {
      ASSERT_EQ(::chmod((f + name).c_str(), 0644), 0);
      if (c.uid != 0) {
        ASSERT_EQ(::chown((f + name).c_str(), c.uid, c.uid), 0);
      }
    }
    for (const char* name : {"/s.gsb", "/s.gsa"}) ASSERT_EQ(::chmod((f + name).c_str(), c.mode), 0);
    {
      FailingEnv env(c.abandon ? "" : "rename to", "x.gsb");
      platform::ScopedEnv scoped(env);
      Replace target, source;
      ReplaceSet set = Pair(f), from = Pair(f, "s");
      set.keepNames = from.keepNames = c.keep;
      ASSERT_EQ(target.Begin(set), ReplaceStatus::kOk);
      ASSERT_EQ(source.Begin(from), ReplaceStatus::kOk);
      ASSERT_TRUE(target.AddFrom(".gsb", source, ".gsb") && target.AddFrom(".gsa", source, ".gsa"));
      EXPECT_EQ(target.Move(), c.abandon);
      if (c.abandon) {
        EXPECT_EQ(PairIn(f), "new");
        EXPECT_TRUE(target.Abandon());
      }
    }
    EXPECT_EQ(FolderTree(f).size(), 5u);  // the two pairs and run.d
    EXPECT_EQ(PairIn(f), "old");
    EXPECT_EQ(ReadAll(f + "/s.gsb"), "new boundaries");
    EXPECT_EQ(ReadAll(f + "/s.gsa"), "new attributes");
    for (const char* name : {"/s.gsb", "/s.gsa"}) {
      struct stat st;
      ASSERT_EQ(::lstat((f + name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << name;
      EXPECT_EQ(st.st_uid, ::geteuid()) << name;
    }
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
          ASSERT_EQ(outputs::ReplaceSettle(Pair(f)), ReplaceStatus::kOk);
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
    return outputs::FileIdentity{info.device, info.inode};
  };
  // A journal as a killed process would have left it, completing a replace
  // whose new attribute file is "payload" and whose old files go.
  auto base = [&]() {
    outputs::ReplaceJournal j;
    j.phase = outputs::kPhaseCommitted;
    platform::Env::Current().RunOf(0, &j.writer);
    j.stem = "x";
    j.primary = ".gsb";
    j.asideMade = j.newMade = true;
    j.aside = identity(home);
    j.fresh = identity(recv);
    outputs::JournalEntry gsb{"x.gsb", "", true, false, identity(recv + "/x.gsb"), {}};
    outputs::JournalEntry gsa{
        "x.gsa", "f.gsa", true, true, identity(home + "/keep.txt"), identity(recv + "/payload")};
    j.entries = {gsb, gsa};
    return j;
  };
  using Edit = std::function<std::string(outputs::ReplaceJournal&)>;
  auto encoded = [](outputs::ReplaceJournal& j) { return outputs::EncodeJournal(j); };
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
       ReplaceStatus::kInvalid, ReplaceStatus::kInvalid},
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
      outputs::ReplaceJournal j = base();
      Write(outputs::ReplaceMarkerOf(set), c.edit(j));
      const auto before = FolderTree(dir_.path());
      if (writer) {
        Replace r;
        EXPECT_EQ(r.Begin(set), c.writer);
        if (c.writer == ReplaceStatus::kOk) {
          r.Abandon();
        }
      } else {
        EXPECT_EQ(outputs::ReplaceSettle(set), c.reader);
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
  fs::remove(outputs::ReplaceMarkerOf(set));
  Write(recv + "/y.gsb.replace", "GSBRPL2\nbroken");
  outputs::ReplaceJournal other = base();
  other.stem = "z";
  other.entries[1].target = "../home/keep.txt";
  Write(recv + "/z.gsb.replace", outputs::EncodeJournal(other));
  const auto before = FolderTree(dir_.path());
  outputs::ReplaceSettleFolder(set);
  EXPECT_EQ(FolderTree(dir_.path()), before);
}

// A set that keeps its names (a boundary file, an export, read by programs
// that never settle a journal), killed before each step in turn: with hard
// links, with links refused (a file system that makes none), and with the
// old pair another user's (as `sudo gsbbuild` leaves it) in the user's own
// folder, where the kernel refuses links to it and a recovery moves none of
// it; also with a new set that lacks a file of the old one (gsbtool import
// makes no attribute file). Every name that held a file holds the old one or
// the new one, and nothing of the old set is ever moved into a folder of the
// replace's; a reader is told whether the names hold one whole set, as they
// do; the settle that completes a committed replace, killed in its turn
// before each of its steps, leaves the main file at its name too; the next
// settle leaves the whole old or the whole new set and nothing beside it,
// and the next replace of it goes through.
TEST_F(ReplaceTest, ASetThatKeepsItsNamesHoldsAFileAtEveryName) {
  constexpr uint32_t kUser = 1001;  // the user, when the old files are root's
  using testsupport::kNoUser;
  const struct Row {
    const char* what;
    bool links;  // the platform makes second names (the kernel may still refuse)
    bool other;  // the old files are root's, the replacing user kUser
    bool gone;   // the new set has no attribute file: the old one goes
    bool moved;  // the new set is the user's set "s", moved whole from its name
  } rows[] = {
      {"links allowed", true, false, false, false},
      {"links refused", false, false, false, false},
      {"links refused, the old attribute file going", false, false, true, false},
      {"the old pair another user's", true, true, false, false},
      {"the old pair another user's, its attribute file going", true, true, true, false},
      {"moved from another name", true, false, false, true},
      {"moved from another name, links refused", false, false, false, true},
      {"moved from another name over another user's pair", true, true, false, true},
  };
  const bool root = platform::Env::Current().EffectiveUser() == 0;
  for (const Row& row : rows) {
    if (row.other && !root) {
      std::printf("[ SKIPPED  ] %s: needs root, to give the old files to another user\n", row.what);
      continue;
    }
    // Runs `work` as the row's user, without second names where the row
    // refuses them, killed before its step `at` (-1: never).
    auto killed = [&](int at, const std::function<bool()>& work) {
      return testsupport::RunKilled(at, row.other ? std::optional<uint32_t>(kUser) : std::nullopt,
                                    row.links,
                                    CrashEnv::kMade | CrashEnv::kNamed | CrashEnv::kSynced,
                                    [&] { return work() ? kFinished : 1; });
    };
    if (row.other) {
      ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    }
    bool finished = false, settleSwept = false;
    for (int at = 0; !finished; ++at) {
      SCOPED_TRACE(std::string(row.what) + ", killed at step " + std::to_string(at));
      ASSERT_LT(at, 100);
      const std::string f = In(std::to_string(&row - rows) + "-" + std::to_string(at));
      ReplaceSet set = Pair(f);
      set.keepNames = true;
      auto replace = [&] {
        Replace r;
        if (row.moved) {
          ReplaceSet from = Pair(f, "s");
          from.keepNames = true;
          Replace source;
          return r.Begin(set) == ReplaceStatus::kOk && source.Begin(from) == ReplaceStatus::kOk &&
                 r.AddFrom(".gsb", source, ".gsb") && r.AddFrom(".gsa", source, ".gsa") &&
                 r.Move() && r.Commit();
        }
        return r.Begin(set) == ReplaceStatus::kOk && r.Add(".gsb", f + "/run.d/b") &&
               r.Add(".gsa", row.gone ? "" : f + "/run.d/a") && r.Move() && r.Commit();
      };
      // The new pair, in run.d or (moved) as the set "s", the user's.
      auto fresh = [&] {
        Write(f + "/run.d/b", "new boundaries");
        Write(f + "/run.d/a", "new attributes");
        if (row.moved) {
          fs::rename(f + "/run.d/b", f + "/s.gsb");
          fs::rename(f + "/run.d/a", f + "/s.gsa");
        }
        if (row.other) {
          for (const char* name : {"/run.d/a", "/run.d/b", "/s.gsb", "/s.gsa"}) {
            if (fs::exists(f + name)) {
              EXPECT_EQ(::chown((f + name).c_str(), kUser, kUser), 0) << name;
            }
          }
        }
      };
      // The old pair and the new, replaced by a child killed at `at`.
      auto leave = [&] {
        fs::remove_all(f);
        OldAndNew(f);
        fresh();
        if (row.other) {
          // The user's folder; the old pair stays root's.
          for (const char* name : {"", "/run.d"})
            EXPECT_EQ(::chown((f + name).c_str(), kUser, kUser), 0) << name;
        }
        return killed(at, replace);
      };
      const int status = leave();
      if (status == kNoUser) GTEST_SKIP() << "cannot run as uid " << kUser;
      ASSERT_TRUE(status == kCrashed || status == kFinished) << status;
      finished = status == kFinished;
      // The pair as it lies: "old", "new" or "mixed: ..." (the new set's
      // attribute file, where it has none, is no file).
      auto pairIn = [&] {
        const std::string b = ReadAll(f + "/x.gsb");
        const bool noA = !fs::exists(f + "/x.gsa");
        const std::string a = noA ? std::string("none") : ReadAll(f + "/x.gsa");
        if (b == "old boundaries" && a == "old attributes") return std::string("old");
        if (b == "new boundaries" && a == (row.gone ? "none" : "new attributes"))
          return std::string("new");
        return "mixed: " + b + " / " + a;
      };
      const std::string left = pairIn();
      EXPECT_TRUE(fs::exists(f + "/x.gsb")) << left;
      if (!row.gone) {
        EXPECT_TRUE(fs::exists(f + "/x.gsa")) << left;
      }
      // Another user's file is never put in a folder of the user's.
      for (const auto& [name, bytes] : FolderTree(f)) {
        if (row.other && bytes.rfind("old ", 0) == 0) {
          EXPECT_TRUE(name == "x.gsb" || name == "x.gsa") << name;
        }
      }
      bool whole = false, forward = false;
      const bool cutShort =
          outputs::ReplaceAwait(set, 0, &whole, &forward) == ReplaceStatus::kCutShort;
      if (cutShort) {
        EXPECT_EQ(whole, left == "old" || left == "new") << left;
      } else {
        EXPECT_TRUE(left == "old" || left == "new") << left;
      }

      // The settle that completes a committed replace (an undone one never
      // moves the primary), killed before each of its steps in a replace
      // left so anew: from the first point past the commit, whose settle
      // has every step of the later ones' to do.
      outputs::ReplaceJournal journal;
      const bool committed =
          outputs::DecodeJournal(ReadAll(outputs::ReplaceMarkerOf(set)), &journal) &&
          journal.phase == outputs::kPhaseCommitted && !settleSwept;
      settleSwept = settleSwept || committed;
      for (int step = 0; committed; ++step) {
        SCOPED_TRACE("the settle killed at step " + std::to_string(step));
        ASSERT_LT(step, 100);
        if (step > 0) {
          ASSERT_EQ(leave(), kCrashed);
        }
        const int settled =
            killed(step, [&] { return outputs::ReplaceSettle(set) == ReplaceStatus::kOk; });
        ASSERT_TRUE(settled == kCrashed || settled == kFinished) << settled;
        EXPECT_TRUE(fs::exists(f + "/x.gsb"));
        if (settled == kFinished) break;
      }
      ASSERT_EQ(killed(-1, [&] { return outputs::ReplaceSettle(set) == ReplaceStatus::kOk; }),
                kFinished);
      const std::string pair = pairIn();
      ASSERT_TRUE(pair == "old" || pair == "new") << pair;
      if (finished) {
        EXPECT_EQ(pair, "new");
      }
      // A reader was told which way the settle would go.
      if (cutShort) {
        EXPECT_EQ(pair, forward ? "new" : "old");
      }
      // A set moved whole is at one of its names or the other, whole.
      std::map<std::string, std::string> rest = FolderTree(f);
      if (row.moved) {
        EXPECT_EQ(rest.count("s.gsb") + rest.count("s.gsa"), pair == "old" ? 2u : 0u);
        if (pair == "old") {
          EXPECT_EQ(rest["s.gsb"], "new boundaries");
          EXPECT_EQ(rest["s.gsa"], "new attributes");
        }
      }
      for (const char* name : {"x.gsb", "x.gsa", "run.d/", "run.d/a", "run.d/b", "s.gsb", "s.gsa"})
        rest.erase(name);
      EXPECT_TRUE(rest.empty()) << rest.begin()->first;

      // And the next run goes through.
      if (pair == "old") {
        fs::remove(f + "/s.gsb");
        fs::remove(f + "/s.gsa");
        fresh();
        EXPECT_EQ(killed(-1, replace), kFinished);
        EXPECT_EQ(pairIn(), "new");
      }
    }
  }
}

// A set that keeps its names turned back by its run after its move went
// through (as a caller that cannot use what went in turns it back), killed
// before each step of that in turn, made in a program's folder or moved
// from another name: the next settle leaves one whole set, old or new, a
// set moved from "s" whole at one of its names, and nothing else.
TEST_F(ReplaceTest, ATurnBackKilledAtAnyStepLeavesOneWholeSet) {
  for (const bool moved : {false, true}) {
    bool finished = false;
    for (int at = 0; !finished; ++at) {
      SCOPED_TRACE(std::string(moved ? "moved from s" : "made in run.d") + ", killed at step " +
                   std::to_string(at));
      ASSERT_LT(at, 100);
      const std::string f = In(std::string(moved ? "tm" : "tp") + std::to_string(at));
      OldAndNew(f);
      if (moved) {
        fs::rename(f + "/run.d/b", f + "/s.gsb");
        fs::rename(f + "/run.d/a", f + "/s.gsa");
      }
      ReplaceSet set = Pair(f), from = Pair(f, "s");
      set.keepNames = from.keepNames = true;
      const int status = platform::WaitChild(platform::StartChild([&]() {
        Replace r, source;
        const bool in =
            r.Begin(set) == ReplaceStatus::kOk &&
            (moved ? source.Begin(from) == ReplaceStatus::kOk &&
                         r.AddFrom(".gsb", source, ".gsb") && r.AddFrom(".gsa", source, ".gsa")
                   : r.Add(".gsb", f + "/run.d/b") && r.Add(".gsa", f + "/run.d/a")) &&
            r.Move();
        if (!in) return 1;
        CrashEnv env(at);
        platform::ScopedEnv scoped(env);
        return r.Abandon() ? kFinished : 2;
      }));
      ASSERT_TRUE(status == kCrashed || status == kFinished) << status;
      finished = status == kFinished;
      ASSERT_EQ(outputs::ReplaceSettle(set), ReplaceStatus::kOk);
      outputs::ReplaceSettleFolder(set);
      const std::string pair = PairIn(f);
      ASSERT_TRUE(pair == "old" || pair == "new") << pair;
      if (finished) {
        EXPECT_EQ(pair, "old");
      }
      std::map<std::string, std::string> left = FolderTree(f);
      for (const char* name : {"x.gsb", "x.gsa", "run.d/"}) left.erase(name);
      std::map<std::string, std::string> expected;
      if (pair == "old") {
        expected[moved ? "s.gsb" : "run.d/b"] = "new boundaries";
        expected[moved ? "s.gsa" : "run.d/a"] = "new attributes";
      }
      if (!moved && pair == "old") {
        // A program's files that went with the replace's own folder.
        left.erase("run.d/a");
        left.erase("run.d/b");
        expected.clear();
      }
      EXPECT_EQ(left, expected);
    }
  }
}

// A folder holding a replace that a kill cut short, copied (its hard links
// kept, as cp -a keeps them, or not) with the journal: the copy's journal
// records folders and files whose copies have other identities. Where it
// records an own folder it is not obeyed, by a reader or a writer, and
// nothing of the copy changes; what it left is told from the files, old
// and new known by their bytes. The original settles as ever.
TEST_F(ReplaceTest, AJournalCopiedWithItsFolderIsLeftAndWhatItLeftIsTold) {
  // The folder copied, every file of it a new one; a file's second name
  // stays one where links are kept.
  auto copy = [](const std::string& from, const std::string& to, bool links) {
    std::map<std::pair<uint64_t, uint64_t>, fs::path> made;
    fs::create_directory(to);
    for (const auto& e : fs::recursive_directory_iterator(from)) {
      const fs::path at = fs::path(to) / fs::relative(e.path(), from);
      struct stat info {};
      ASSERT_EQ(::lstat(e.path().c_str(), &info), 0);
      if (e.is_directory()) {
        fs::create_directory(at);
        continue;
      }
      const auto id = std::make_pair(uint64_t(info.st_dev), uint64_t(info.st_ino));
      if (links && made.count(id)) {
        fs::create_hard_link(made[id], at);
        continue;
      }
      fs::copy_file(e.path(), at);
      ::chmod(at.c_str(), info.st_mode & 07777);
      made[id] = at;
    }
  };
  bool told = false;
  for (const bool links : {true, false}) {
    bool finished = false;
    for (int at = 0; !finished; ++at) {
      SCOPED_TRACE(std::string(links ? "links kept" : "links not kept") + ", killed at step " +
                   std::to_string(at));
      ASSERT_LT(at, 100);
      const std::string f = In((links ? "k" : "n") + std::to_string(at));
      const std::string c = f + "-copy";
      OldAndNew(f);
      const int status = platform::WaitChild(platform::StartChild([&]() {
        CrashEnv env(at);
        platform::ScopedEnv scoped(env);
        ReplaceSet set = Pair(f);
        set.keepNames = true;
        Replace r;
        return r.Begin(set) == ReplaceStatus::kOk && r.Add(".gsb", f + "/run.d/b") &&
                       r.Add(".gsa", f + "/run.d/a") && r.Move() && r.Commit()
                   ? kFinished
                   : 1;
      }));
      ASSERT_TRUE(status == kCrashed || status == kFinished) << status;
      finished = status == kFinished;
      copy(f, c, links);
      outputs::ReplaceJournal journal;
      // A journal whose folders are gone has nothing left to move.
      const bool recordsAFolder = outputs::DecodeJournal(ReadAll(c + "/x.gsb.replace"), &journal) &&
                                  ((journal.asideMade && fs::exists(c + "/x.gsb.replace-old")) ||
                                   (journal.newMade && fs::exists(c + "/x.gsb.replace-new")));
      const auto before = FolderTree(c);
      {
        Replace next;
        EXPECT_EQ(next.Begin(Pair(c)),
                  recordsAFolder ? ReplaceStatus::kInvalid : ReplaceStatus::kOk)
            << next.FailedPath() << " " << next.Error();
        next.Abandon();
      }
      if (recordsAFolder) {
        EXPECT_EQ(outputs::ReplaceSettle(Pair(c)), ReplaceStatus::kInvalid);
        EXPECT_EQ(FolderTree(c), before);
        // Each name that holds a file is told old or new as its bytes are.
        const std::string text = outputs::ReplaceLeftText(Pair(c));
        std::map<std::string, std::string> saidOf;
        for (size_t at = 0; at < text.size();) {
          const size_t end = std::min(text.find("; ", at), text.size());
          const std::string part = text.substr(at, end - at);
          const bool old = part.find(" the old file") != std::string::npos;
          const bool fresh = part.find(" new file") != std::string::npos;
          for (const char* name : {"/x.gsb", "/x.gsa"})
            if ((old || fresh) && part.find(c + name) != std::string::npos)
              saidOf[name] = old ? "old " : "new ";
          at = end + 2;
        }
        for (const char* name : {"/x.gsb", "/x.gsa"}) {
          const std::string bytes = ReadAll(c + name);
          if (bytes.empty() || text.empty()) continue;
          EXPECT_EQ(saidOf[name], bytes.substr(0, 4)) << name << ": " << text;
        }
        // A reader between the pair's renames: the main file old, its companion new.
        if (ReadAll(c + "/x.gsb") == "old boundaries" &&
            ReadAll(c + "/x.gsa") == "new attributes") {
          told = true;
          EXPECT_EQ(text, c + "/x.gsb is the old file; " + c + "/x.gsa is a new file; the old " +
                              c + "/x.gsa is in " + c + "/x.gsb.replace-old (as f.gsa); the new " +
                              c + "/x.gsb is in " + c + "/x.gsb.replace-new (as f.gsb)");
        }
      }
      ASSERT_EQ(outputs::ReplaceSettle(Pair(f)), ReplaceStatus::kOk);
      const std::string pair = PairIn(f);
      EXPECT_TRUE(pair == "old" || pair == "new") << pair;
    }
  }
  EXPECT_TRUE(told);
}

// A journal, its marker and the folders beside it are obeyed only when they
// are the running user's alone: a committed journal whose aside folder is
// there would remove the file at its target; made writable by others, or
// seen by another user, it is refused as a journal that fails a check, and
// an own folder that is not the user's alone is never entered. The file
// stays, and so does every other.
class ReplaceOwnershipTest : public ReplaceTest {
 protected:
  // A committed journal of the set x.gsb in f, as a killed process of the
  // running user's leaves it: its one entry is the file at x.gsb, aside.
  void CutShort(const std::string& f) {
    Write(f + "/x.gsb", "a file of the user's");
    fs::create_directory(f + "/x.gsb.replace-old");
    outputs::ReplaceJournal j;
    j.phase = outputs::kPhaseCommitted;
    platform::Env::Current().RunOf(0, &j.writer);
    j.stem = "x";
    j.primary = ".gsb";
    j.asideMade = true;
    j.aside = IdentityAt(f + "/x.gsb.replace-old");
    j.entries = {{"x.gsb", "", true, false, IdentityAt(f + "/x.gsb"), {}}};
    Write(outputs::ReplaceMarkerOf(Pair(f)), outputs::EncodeJournal(j));
  }
  // Another user's view of every file here.
  struct AnotherUser : platform::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    uint32_t EffectiveUser() override { return target_.EffectiveUser() + 1; }
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& f)> make;
    bool asAnotherUser;
    ReplaceStatus reader, writer;
    bool obeyed = false;  // the journal of the user's own was: the file went
  };
  void Check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      for (const bool writer : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (writer ? ", writer" : ", reader"));
        const std::string f = In(std::string(writer ? "w" : "r") + std::to_string(n_++));
        CutShort(f);
        c.make(f);
        const auto before = FolderTree(f);
        AnotherUser other(platform::Env::Current());
        std::optional<platform::ScopedEnv> scoped;
        if (c.asAnotherUser) scoped.emplace(other);
        if (writer) {
          Replace r;
          EXPECT_EQ(r.Begin(Pair(f)), c.writer);
          r.Abandon();
        } else {
          EXPECT_EQ(outputs::ReplaceSettle(Pair(f)), c.reader);
        }
        scoped.reset();
        const auto after = FolderTree(f);
        if (c.obeyed) {
          EXPECT_EQ(after.count("x.gsb"), 0u);
        } else {
          EXPECT_EQ(after, before);
        }
      }
    }
  }
  int n_ = 0;
};

TEST_F(ReplaceOwnershipTest, RecordsThatAreNotTheUsersAloneAreNotObeyed) {
  const auto chmod = [](const char* name, mode_t mode) {
    return [=](const std::string& f) { ASSERT_EQ(::chmod((f + name).c_str(), mode), 0); };
  };
  Check({
      {"the user's own", [](const std::string&) {}, false, ReplaceStatus::kOk, ReplaceStatus::kOk,
       true},
      {"a journal others may write", chmod("/x.gsb.replace", 0666), false, ReplaceStatus::kInvalid,
       ReplaceStatus::kInvalid},
      {"a journal its group may write", chmod("/x.gsb.replace", 0664), false,
       ReplaceStatus::kInvalid, ReplaceStatus::kInvalid},
      {"another user's journal", [](const std::string&) {}, true, ReplaceStatus::kInvalid,
       ReplaceStatus::kInvalid},
      {"an aside folder others may write", chmod("/x.gsb.replace-old", 0777), false,
       ReplaceStatus::kFailed, ReplaceStatus::kFailed},
      {"another user's empty marker",
       [](const std::string& f) {
         fs::remove(f + "/x.gsb.replace");
         Write(f + "/x.gsb.replace", "");
         ASSERT_EQ(::chmod((f + "/x.gsb.replace").c_str(), 0666), 0);
       },
       false, ReplaceStatus::kOk, ReplaceStatus::kForeign},
  });
}

// The same records made by another user (as root can make them).
TEST_F(ReplaceOwnershipTest, RecordsOfAnotherUserAreNotObeyed) {
  if (platform::Env::Current().EffectiveUser() != 0) GTEST_SKIP() << "needs root to chown";
  const auto give = [](const char* name) {
    return [=](const std::string& f) { ASSERT_EQ(::lchown((f + name).c_str(), 1002, 1002), 0); };
  };
  Check({
      {"a journal of uid 1002", give("/x.gsb.replace"), false, ReplaceStatus::kInvalid,
       ReplaceStatus::kInvalid},
      {"an aside folder of uid 1002", give("/x.gsb.replace-old"), false, ReplaceStatus::kFailed,
       ReplaceStatus::kFailed},
  });
}

// A committed journal of the earlier way of a set that keeps its names (no
// flag 8), left by the user over root's old boundary file, as that way left
// it where the kernel made no hard link to root's file: the user's settle
// renames the new file over root's old one (it moved to a name that held a
// file before, and failed so at every run).
TEST_F(ReplaceOwnershipTest, AnEarlierCommittedJournalPutsItsNewFileOverAnotherUsersOldOne) {
  if (platform::Env::Current().EffectiveUser() != 0) GTEST_SKIP() << "needs root to chown";
  constexpr uint32_t kUser = 1001;
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string f = In("earlier");
  Write(f + "/x.gsb", "old boundaries");
  fs::create_directory(f + "/x.gsb.replace-old");
  Write(f + "/x.gsb.replace-new/f.gsb", "new boundaries");
  for (const char* name :
       {"", "/x.gsb.replace-old", "/x.gsb.replace-new", "/x.gsb.replace-new/f.gsb"})
    ASSERT_EQ(::chown((f + name).c_str(), kUser, kUser), 0) << name;
  outputs::ReplaceJournal j;
  j.phase = outputs::kPhaseCommitted;
  platform::Env::Current().RunOf(0, &j.writer);
  j.stem = "x";
  j.primary = ".gsb";
  j.asideMade = j.newMade = true;
  j.aside = IdentityAt(f + "/x.gsb.replace-old");
  j.fresh = IdentityAt(f + "/x.gsb.replace-new");
  j.entries = {{"x.gsb", "f.gsb", true, true, IdentityAt(f + "/x.gsb"),
                IdentityAt(f + "/x.gsb.replace-new/f.gsb")}};
  const std::string marker = outputs::ReplaceMarkerOf(Pair(f));
  Write(marker, outputs::EncodeJournal(j));
  ASSERT_EQ(::chown(marker.c_str(), kUser, kUser), 0);
  const int settled = platform::WaitChild(platform::StartChild([&]() {
    if (::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0) return 99;
    return outputs::ReplaceSettle(Pair(f)) == ReplaceStatus::kOk ? 0 : 1;
  }));
  EXPECT_EQ(settled, 0);
  EXPECT_EQ(FolderTree(f), (std::map<std::string, std::string>{{"x.gsb", "new boundaries"}}));
}

// A name in the way of a replace is said with what to do, and nothing moves
// for it: an old file the kernel would not let go (immutable, or another
// user's in a folder with the sticky bit), and another user's set to be
// moved from its name (a recovery would not move it back), are refused
// before anything moves; a folder of the replace's names that is not the user's alone
// stops it before the first change; a file that came to a name after a
// committed replace was cut short stops its recovery, which finishes once
// it is moved away.
TEST_F(ReplaceTest, ANameInTheWayIsSaidAndNothingMovesForIt) {
  constexpr uint32_t kUser = 1001;
  const bool root = platform::Env::Current().EffectiveUser() == 0;
  ReplaceSet set;
  // A replace of the pair, in a child as kUser when `other`: the errno of
  // its failure (0: none), and its advice in "said".
  auto run = [&](const std::string& f, bool other, bool moved) {
    set = Pair(f);
    set.keepNames = true;
    return platform::WaitChild(platform::StartChild([&]() {
      if (other && (::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0))
        return 99;
      Replace r, source;
      if (r.Begin(set) == ReplaceStatus::kOk &&
          (moved ? source.Begin(Pair(f, "s")) == ReplaceStatus::kOk &&
                       r.AddFrom(".gsb", source, ".gsb") && r.AddFrom(".gsa", source, ".gsa")
                 : r.Add(".gsb", f + "/run.d/b") && r.Add(".gsa", f + "/run.d/a")) &&
          r.Move() && r.Commit())
        return 0;
      Write(f + "/said", outputs::ReplaceAdvice(set, r.Error(), r.FailedPath()));
      return r.Error();
    }));
  };
  const struct {
    const char* what;
    std::function<bool(const std::string& f)> make;  // false: not here
    bool other;
    int error;
    std::string said;    // after the pair's folder
    bool moved = false;  // the new pair is moved from the set "s"
  } cases[] = {
      {"an immutable old file",
       [](const std::string& f) {
         return std::system(("chattr +i '" + f + "/x.gsb' 2>/dev/null").c_str()) == 0;
       },
       false, EPERM,
       "/x.gsb is immutable or append-only: make it changeable (chattr -i -a) to have it "
       "replaced, or give the output another name"},
      {"another user's old file in a folder with the sticky bit",
       [&](const std::string& f) {
         for (const char* name : {"/run.d", "/run.d/a", "/run.d/b"})
           EXPECT_EQ(::chown((f + name).c_str(), kUser, kUser), 0);
         return root && ::chmod(dir_.path().c_str(), 0755) == 0 && ::chmod(f.c_str(), 01777) == 0;
       },
       true, EPERM,
       "/x.gsb is another user's, in a folder where only a file's owner may replace it (its "
       "sticky bit): have its owner remove it, or give the output another name"},
      {"a folder of new files others may write",
       [](const std::string& f) {
         fs::create_directory(f + "/x.gsb.replace-new");
         return ::chmod((f + "/x.gsb.replace-new").c_str(), 0777) == 0;
       },
       false, EEXIST,
       "/x.gsb.replace-new is in the way: it is no folder of this run's (another user's, one "
       "others may write, or one that holds files an earlier replace left), so it is left as it "
       "is; move it elsewhere, then run again"},
      {"another user's set moved from its name",
       [&](const std::string& f) {
         fs::rename(f + "/run.d/b", f + "/s.gsb");
         fs::rename(f + "/run.d/a", f + "/s.gsa");
         return root && ::chmod(dir_.path().c_str(), 0755) == 0 &&
                ::chown(f.c_str(), kUser, kUser) == 0;
       },
       true, EPERM,
       "/s.gsb is another user's: moving it to another name, a run stopped half way could not "
       "put it back; have its owner move it, or copy it to the new name",
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string f = In("w" + std::to_string(n++));
    OldAndNew(f);
    if (!c.make(f)) {
      std::printf("[ SKIPPED  ] %s: not on this machine, or not as this user\n", c.what);
      continue;
    }
    const auto before = FolderTree(f);
    EXPECT_EQ(run(f, c.other, c.moved), c.error);
    std::system(("chattr -i '" + f + "/x.gsb' 2>/dev/null").c_str());
    EXPECT_EQ(ReadAll(f + "/said"), f + c.said);
    fs::remove(f + "/said");
    EXPECT_EQ(FolderTree(f), before);
  }

  // A committed replace cut short before its first new file went in, of a
  // pair whose old one had no attribute file; then a file at that name.
  const std::string f = In("came");
  for (int at = 0;; ++at) {
    ASSERT_LT(at, 100);
    fs::remove_all(f);
    OldAndNew(f);
    fs::remove(f + "/x.gsa");
    set = Pair(f);
    set.keepNames = true;
    ASSERT_EQ(platform::WaitChild(platform::StartChild([&]() {
                CrashEnv env(at);
                platform::ScopedEnv scoped(env);
                Replace r;
                return r.Begin(set) == ReplaceStatus::kOk && r.Add(".gsb", f + "/run.d/b") &&
                               r.Add(".gsa", f + "/run.d/a") && r.Move() && r.Commit()
                           ? kFinished
                           : 1;
              })),
              kCrashed);
    outputs::ReplaceJournal journal;
    if (outputs::DecodeJournal(ReadAll(outputs::ReplaceMarkerOf(set)), &journal) &&
        journal.phase == outputs::kPhaseCommitted)
      break;
  }
  ASSERT_FALSE(fs::exists(f + "/x.gsa"));
  Write(f + "/x.gsa", "someone's");
  const auto before = FolderTree(f);
  int error = 0;
  std::string failed;
  EXPECT_EQ(outputs::ReplaceSettle(set, 0, &error, &failed), ReplaceStatus::kFailed);
  EXPECT_EQ(FolderTree(f), before);
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(outputs::ReplaceAdvice(set, error, failed),
            f + "/x.gsa holds a file that the replace did not find there: move it elsewhere, then "
                "run again");
  fs::rename(f + "/x.gsa", f + "/moved");
  EXPECT_EQ(outputs::ReplaceSettle(set), ReplaceStatus::kOk);
  EXPECT_EQ(PairIn(f), "new");
}

// A replaced file keeps its permissions and its owner; a read-only one (no
// write bit) keeps the set from being replaced, as a read-only table is; a
// link at a target goes as a name and what it points to stays.
TEST_F(ReplaceTest, AReplacedFileKeepsItsModeAndOwnerAndAReadOnlyOneRefuses) {
  const bool root = platform::Env::Current().EffectiveUser() == 0;
  const struct {
    const char* what;
    mode_t mode;   // of the old files; 0: a link to a file outside
    uint32_t uid;  // of the old files (root only), 0: the user's
    bool replaced;
  } cases[] = {
      {"private", 0600, 0, true},
      {"shared with its group", 0640, 0, true},
      {"readable by all", 0644, 0, true},
      {"read-only", 0444, 0, false},
      {"read-only to its owner", 0404, 0, false},
      {"a link", 0, 0, true},
      {"another user's", 0640, 1001, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.uid != 0 && !root) continue;  // chown needs root
    const std::string f = In("m" + std::to_string(n++));
    OldAndNew(f);
    Write(In("outside"), "outside");
    for (const char* name : {"/x.gsb", "/x.gsa"}) {
      if (c.mode == 0) {
        fs::remove(f + name);
        fs::create_symlink(In("outside"), f + name);
        continue;
      }
      if (c.uid != 0) {
        ASSERT_EQ(::chown((f + name).c_str(), c.uid, c.uid), 0);
      }
      ASSERT_EQ(::chmod((f + name).c_str(), c.mode), 0);
    }
    Replace r;
    ASSERT_EQ(r.Begin(Pair(f)), ReplaceStatus::kOk);
    const bool added = r.Add(".gsb", f + "/run.d/b") && r.Add(".gsa", f + "/run.d/a");
    EXPECT_EQ(added, c.replaced);
    if (!added) {
      EXPECT_EQ(r.Error(), EACCES);
      EXPECT_TRUE(r.Abandon());
      EXPECT_EQ(PairIn(f), "old");
      continue;
    }
    ASSERT_TRUE(r.Move() && r.Commit());
    EXPECT_EQ(PairIn(f), "new");
    EXPECT_EQ(ReadAll(In("outside")), "outside");
    for (const char* name : {"/x.gsb", "/x.gsa"}) {
      struct stat st;
      ASSERT_EQ(::lstat((f + name).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      if (c.mode == 0) continue;
      EXPECT_EQ(st.st_mode & 07777, c.mode) << name;
      EXPECT_EQ(st.st_uid, c.uid != 0 ? c.uid : ::geteuid()) << name;
    }
  }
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
    EXPECT_EQ(outputs::ReplaceSettle(Pair(f)), ReplaceStatus::kBusy);
    Replace r;
    EXPECT_EQ(r.Begin(Pair(f)), ReplaceStatus::kBusy);
    EXPECT_TRUE(outputs::ReplaceUnderway(Pair(f)));
  }
  EXPECT_EQ(PairIn(f), "old");
  Write(go, "");
  EXPECT_EQ(platform::WaitChild(child), 0);
  EXPECT_EQ(outputs::ReplaceSettle(Pair(f)), ReplaceStatus::kOk);
  EXPECT_EQ(PairIn(f), "new");

  // A lock taken by hand on an empty marker: waited for, then passed by a
  // reader and taken over by a writer once it is let go.
  platform::Env& env = platform::Env::Current();
  const std::string marker = outputs::ReplaceMarkerOf(Pair(f));
  const int fd = env.Open(marker, platform::kReadWrite | platform::kCreate, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(env.LockExclusive(fd), 0);
  {
    HurriedClock clock;
    platform::ScopedEnv scoped(clock);
    EXPECT_EQ(outputs::ReplaceSettle(Pair(f)), ReplaceStatus::kBusy);
  }
  env.Close(fd);
  EXPECT_EQ(outputs::ReplaceSettle(Pair(f)), ReplaceStatus::kOk);
  Replace mine;
  ASSERT_EQ(mine.Begin(Pair(f)), ReplaceStatus::kOk);
  EXPECT_EQ(outputs::ReplaceSettle(Pair(f)), ReplaceStatus::kOk);
  EXPECT_FALSE(outputs::ReplaceUnderway(Pair(f)));
  EXPECT_TRUE(mine.Abandon());
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace

}  // namespace GSB_UNITY_ID
