// What the programs do with files they did not make, in a folder others may
// write to: claims and journals someone else could have written are left
// alone with every file they name, a link at an output is replaced as a
// name and never followed, a killed run's folder keeps what the run did
// not make (and the next run says where), and a replaced output keeps its
// mode while a read-only one is refused by every program alike; a table
// being replaced by another program is waited for once, saying so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "outputs/tempclaim.h"
#include "platform/env.h"
#include "tests/support/folder_files.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/run_setting.h"

namespace GSB_UNITY_ID {

namespace {

namespace fs = std::filesystem;
using testsupport::FolderTree;
using testsupport::Outcome;
using testsupport::ReadAll;
using Setting = testsupport::RunSetting;

bool Root() { return platform::Env::Current().EffectiveUser() == 0; }

// A run that succeeded: gsbbuild says so with 1 (and a failed step with 0),
// the others with 0.
int Success(const std::string& program) { return program == GSBBUILD_PATH ? 1 : 0; }

bool HaveStrace() { return testsupport::HaveCommand("strace -f -qq -o /dev/null true"); }

// The claim a killed run of this user's would leave in folder, genuine and
// signed, that adopted `victim` (a file of the folder): its sweep would
// remove the victim. Its name.
std::string DeadClaim(const std::string& folder, const std::string& prefix,
                      const std::string& victim) {
  const std::string made = folder + "/../made.txt";
  EXPECT_EQ(
      platform::WaitChild(platform::StartChild([&] {
        auto* claim = new outputs::TempClaim;  // never destroyed, as a killed run's
        if (!claim->Make(folder, prefix, 0) || claim->Folder().empty() || !claim->Adopt(victim))
          return 1;
        std::ofstream(made) << platform::BaseNameOf(claim->Path());
        return 0;
      })),
      0);
  const std::string name = ReadAll(made);
  fs::remove(made);
  return name;
}

// Makes a file someone else's to the running user: writable by others, or
// (as root) owned by another user.
void MakeForeign(const std::string& path, bool anotherUser) {
  if (anotherUser) {
    ASSERT_EQ(::chown(path.c_str(), 1002, 1002), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0) << path;
  } else {
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0) << path;
  }
}

// A claim of the runs into an output, or of the map-table library, left in
// a shared folder by someone else (here: a genuine one of a killed run,
// made writable by others, or given to another user), adopting the user's
// report: every run into that output (and every run whose library works
// there) leaves the report alone, and a program says what it left.
TEST(ForeignFilesTest, ClaimsSomeoneElseCouldHaveWrittenAreLeftAlone) {
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> launcher, words;
    const char* prefix;  // of the claim in ../out
    bool said;           // the program tells of it
  } cases[] = {
      {"lio load",
       LIO_PATH,
       {},
       {"load", "../in.shp", "../out/out.TAB", "--overwrite"},
       "out.lio-",
       true},
      {"gsbtool import",
       GSBTOOL_PATH,
       {},
       {"import", "../in.shp", "../out/g.gsb", "NAME"},
       "g.gsbtool-",
       true},
      {"gsbbuild", GSBBUILD_PATH, {}, {"../in.shp", "../out/x.gsb", "NAME"}, "x.gsbbuild-", true},
      {"gsbbuild with TMPDIR the shared folder",
       GSBBUILD_PATH,
       {"env", "TMPDIR=../out"},
       {"../in.shp", "y.gsb", "NAME"},
       "y.gsbbuild-",
       true},
      {"lio load, the library's claim",
       LIO_PATH,
       {},
       {"load", "../in.shp", "../out/out2.TAB", "--overwrite"},
       "~MAP-claim-",
       false},
  };
  for (const bool anotherUser : {false, true}) {
    if (anotherUser && !Root()) continue;  // chown needs root
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (anotherUser ? ", another user's" : ", writable"));
      Setting s;
      s.dir.Write("out/report.txt", "the user's report");
      const std::string claim = DeadClaim(s.Out(), c.prefix, "report.txt");
      ASSERT_FALSE(claim.empty());
      MakeForeign(s.Out() + "/" + claim, anotherUser);
      const Outcome run = s.Run(c.launcher, c.program, c.words);
      EXPECT_EQ(run.status, Success(c.program)) << run.out << run.err;
      EXPECT_EQ(ReadAll(s.Out() + "/report.txt"), "the user's report");
      EXPECT_TRUE(fs::exists(s.Out() + "/" + claim));
      EXPECT_TRUE(fs::is_directory(s.Out() + "/" + claim + ".d"));
      if (c.said) {
        EXPECT_NE((run.out + run.err).find(claim + " is not yours alone"), std::string::npos)
            << run.out << run.err;
      }
    }
  }
}

// A replace journal left beside a table by a killed load, then made
// writable by others (or given to another user), is not played: a reader of
// the table is refused as for a damaged journal, a load into another table
// of the folder leaves it, and no file changes. Once it is the user's alone
// again, the next open settles it.
TEST(ForeignFilesTest, AJournalSomeoneElseCouldHaveWrittenIsNotPlayed) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  for (const bool anotherUser : {false, true}) {
    if (anotherUser && !Root()) continue;  // chown needs root
    SCOPED_TRACE(anotherUser ? "another user's" : "writable by others");
    Setting s;
    ASSERT_EQ(s.Run({}, LIO_PATH, {"load", "../in.shp", "../out/notes.TAB", "--overwrite"}).status,
              0);
    // Killed while it moves the old table aside: its journal is left.
    const Outcome killed =
        s.Run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e",
               "inject=rename:signal=KILL:when=12"},
              LIO_PATH, {"load", "../in.shp", "../out/notes.TAB", "--overwrite"});
    ASSERT_EQ(killed.status, 137) << killed.err;
    const std::string marker = s.Out() + "/notes.tab.replace";
    ASSERT_TRUE(fs::exists(marker));
    MakeForeign(marker, anotherUser);
    const auto before = FolderTree(s.Out());
    const Outcome dump = s.Run({}, LIO_PATH, {"dump", "../out/notes.TAB"});
    EXPECT_EQ(dump.status, 1);
    EXPECT_NE(dump.err.find("(error 1941)"), std::string::npos) << dump.err;
    const Outcome other =
        s.Run({}, LIO_PATH, {"load", "../in.shp", "../out/other.TAB", "--overwrite"});
    EXPECT_EQ(other.status, 0) << other.err;
    auto after = FolderTree(s.Out());
    for (const char* e : {".TAB", ".DAT", ".MAP", ".ID"}) after.erase(std::string("other") + e);
    EXPECT_EQ(after, before);

    ASSERT_EQ(::chown(marker.c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(marker.c_str(), 0644), 0);
    EXPECT_EQ(s.Run({}, LIO_PATH, {"dump", "../out/notes.TAB"}).status, 0);
    EXPECT_FALSE(fs::exists(marker));
  }
}

// A load or export killed in its replace of the earlier table: at its
// commit (the staged table's folder handed over, the tenth rename), where
// nothing at the table's names has changed, and at its last rename, the
// earlier definition still at its name beside the new companions. The next
// run into that name settles the replace before it looks for the table:
// the earlier table stays whole and the later kill is finished, so that
// without --overwrite it finds one whole table and is refused, leaving it
// as it is; with --overwrite it replaces it.
TEST(ForeignFilesTest, AKilledReplaceIsSettledBeforeTheTableIsLookedFor) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> words;  // the output last, --overwrite added
  } cases[] = {
      {"lio load", LIO_PATH, {"load", "../in.shp", "../out/t.TAB"}},
      {"gsbtool export tab", GSBTOOL_PATH, {"export", "tab", "../out/g.gsb", "../out/t.TAB"}},
  };
  const char* const kExtensions[] = {".TAB", ".DAT", ".MAP", ".ID"};
  for (const auto& c : cases) {
    for (const int at : {10, 14}) {
      SCOPED_TRACE(std::string(c.what) + ", killed at rename " + std::to_string(at));
      Setting s;
      ASSERT_EQ(s.Run({}, GSBTOOL_PATH, {"import", "../in.shp", "../out/g.gsb", "NAME"}).status, 0);
      ASSERT_EQ(s.Run({}, c.program, c.words).status, 0);
      // The earlier table's files, each kept by a second name so that no
      // new file takes its inode.
      std::map<std::string, uint64_t> earlier;
      for (const char* e : kExtensions) {
        const std::string file = s.Out() + "/t" + e;
        fs::create_hard_link(file, s.dir.File(std::string("kept") + e));
        struct stat info {};
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        earlier[e] = uint64_t(info.st_ino);
      }
      // Which table the names hold: "old", "new" or "mixed".
      auto state = [&] {
        int old = 0;
        for (const char* e : kExtensions) {
          struct stat info {};
          if (::lstat((s.Out() + "/t" + e).c_str(), &info) != 0) return std::string("mixed");
          old += uint64_t(info.st_ino) == earlier[e];
        }
        return old == 4 ? std::string("old") : old == 0 ? std::string("new") : "mixed";
      };
      std::vector<std::string> overwrite = c.words;
      overwrite.push_back("--overwrite");
      const Outcome killed = s.Run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename",
                                    "-e", "inject=rename:signal=KILL:when=" + std::to_string(at)},
                                   c.program, overwrite);
      ASSERT_EQ(killed.status, 137) << killed.err;
      ASSERT_TRUE(fs::exists(s.Out() + "/t.tab.replace"));
      EXPECT_EQ(state(), at == 10 ? "old" : "mixed");
      for (const char* e : kExtensions) EXPECT_TRUE(fs::exists(s.Out() + "/t" + e)) << e;
      const Outcome refused = s.Run({}, c.program, c.words);
      EXPECT_EQ(refused.status, 1) << refused.out;
      EXPECT_NE(refused.err.find("t.TAB already exists (--overwrite replaces it)\n"),
                std::string::npos)
          << refused.err;
      EXPECT_EQ(refused.out, "");
      EXPECT_EQ(state(), at == 10 ? "old" : "new");
      EXPECT_FALSE(fs::exists(s.Out() + "/t.tab.replace"));
      const auto settled = FolderTree(s.Out());
      EXPECT_EQ(s.Run({}, c.program, c.words).status, 1);
      EXPECT_EQ(FolderTree(s.Out()), settled);
      const Outcome replaced = s.Run({}, c.program, overwrite);
      EXPECT_EQ(replaced.status, 0) << replaced.err;
      EXPECT_EQ(state(), "new");
    }
  }
}

// A link at an output's name that leads nowhere is an output all the same:
// without --overwrite the run is refused and says so, the link stays and
// nothing is made where it points; with --overwrite the link is replaced
// by the output, never followed.
TEST(ForeignFilesTest, ADanglingLinkAtAnOutputIsAnExistingOutput) {
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> words;  // --overwrite added for the replace
    const char* link;                // in ../out, to ../out/nowhere
    const char* made;                // the main file, with --overwrite
  } cases[] = {
      {"gsbtool import",
       GSBTOOL_PATH,
       {"import", "../in.shp", "../out/x.gsb", "NAME"},
       "x.gsb",
       "x.gsb"},
      {"gsbtool import, at the attribute file",
       GSBTOOL_PATH,
       {"import", "../in.shp", "../out/x.gsb", "NAME"},
       "x.gsa",
       "x.gsb"},
      {"gsbtool export tab",
       GSBTOOL_PATH,
       {"export", "tab", "../out/g.gsb", "../out/e"},
       "e.TAB",
       "e.TAB"},
      {"gsbtool export shp, at a file it does not write",
       GSBTOOL_PATH,
       {"export", "shp", "../out/g.gsb", "../out/e"},
       "e.prj",
       "e.shp"},
      {"lio load", LIO_PATH, {"load", "../in.shp", "../out/t.TAB"}, "t.TAB", "t.TAB"},
      {"lio load, another letter case",
       LIO_PATH,
       {"load", "../in.shp", "../out/T.tab"},
       "t.TAB",
       "t.TAB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Setting s;
    ASSERT_EQ(s.Run({}, GSBTOOL_PATH, {"import", "../in.shp", "../out/g.gsb", "NAME"}).status, 0);
    const std::string link = s.Out() + "/" + c.link;
    fs::create_symlink("nowhere", link);
    const auto before = FolderTree(s.Out());
    const Outcome refused = s.Run({}, c.program, c.words);
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.err.find("already exists (--overwrite replaces it)\n"), std::string::npos)
        << refused.err;
    EXPECT_EQ(FolderTree(s.Out()), before);
    std::vector<std::string> overwrite = c.words;
    overwrite.push_back("--overwrite");
    const Outcome replaced = s.Run({}, c.program, overwrite);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.Out() + "/nowhere")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.Out() + "/" + c.made)));
  }
}

// A link at an output's name (a received folder can carry one) into the
// user's own folder: every program replaces the link as a name and writes
// nothing through it; the files it points to stay byte for byte, and no
// file is made beside them.
TEST(ForeignFilesTest, ALinkAtAnOutputIsReplacedNeverFollowed) {
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> links;  // in ../out/recv, to ../home
    std::vector<std::string> made;                           // in ../out/recv
  } cases[] = {
      {"lio load",
       LIO_PATH,
       {"load", "../in.shp", "../out/recv/t.TAB", "--overwrite"},
       {{"t.TAB", "important.TAB"}},
       {"t.TAB", "t.DAT", "t.MAP", "t.ID"}},
      {"lio load, the data file a link too",
       LIO_PATH,
       {"load", "../in.shp", "../out/recv/t.TAB", "--overwrite"},
       {{"t.TAB", "important.TAB"}, {"t.DAT", "important.DAT"}},
       {"t.TAB", "t.DAT", "t.MAP", "t.ID"}},
      {"gsbtool export tab",
       GSBTOOL_PATH,
       {"export", "tab", "../out/nc.gsb", "../out/recv/e", "--overwrite"},
       {{"e.TAB", "important.TAB"}},
       {"e.TAB", "e.DAT", "e.MAP", "e.ID"}},
      {"gsbtool export shp",
       GSBTOOL_PATH,
       {"export", "shp", "../out/nc.gsb", "../out/recv/e", "--overwrite"},
       {{"e.shp", "important.DAT"}},
       {"e.shp", "e.shx", "e.dbf"}},
      {"gsbtool import",
       GSBTOOL_PATH,
       {"import", "../in.shp", "../out/recv/x.gsb", "NAME", "--overwrite"},
       {{"x.gsb", "important.gsb"}},
       {"x.gsb"}},
      {"gsbbuild",
       GSBBUILD_PATH,
       {"../in.shp", "../out/recv/x.gsb", "NAME"},
       {{"x.gsb", "important.gsb"}},
       {"x.gsb", "x.gsa"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Setting s;
    ASSERT_EQ(s.Run({}, GSBTOOL_PATH, {"import", "../in.shp", "../out/nc.gsb", "NAME"}).status, 0);
    fs::create_directory(s.Out() + "/home");
    fs::create_directory(s.Out() + "/recv");
    ASSERT_EQ(s.Run({}, LIO_PATH, {"load", "../in.shp", "../out/home/important.TAB", "--overwrite"})
                  .status,
              0);
    // A boundary file of the user's: the builds replace nothing else.
    fs::copy_file(s.Out() + "/nc.gsb", s.Out() + "/home/important.gsb");
    for (const auto& [name, target] : c.links)
      fs::create_symlink("../home/" + target, s.Out() + "/recv/" + name);
    const auto home = FolderTree(s.Out() + "/home");
    const Outcome run = s.Run({}, c.program, c.words);
    EXPECT_EQ(run.status, Success(c.program)) << run.out << run.err;
    EXPECT_EQ(FolderTree(s.Out() + "/home"), home);
    for (const std::string& name : c.made) {
      const fs::path path = s.Out() + "/recv/" + name;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << name;
    }
  }
}

// A replaced output keeps its permissions (a private one stays private); a
// read-only output is refused by every program alike, and stays as it was.
TEST(ForeignFilesTest, ReplacedOutputsKeepTheirModeAndReadOnlyOnesAreRefused) {
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> words;
    std::vector<std::string> files;  // in ../out
    int refusedStatus;               // gsbbuild's failed step exits 0 (docs/development.md)
  } cases[] = {
      {"gsbbuild", GSBBUILD_PATH, {"../in.shp", "../out/x.gsb", "NAME"}, {"x.gsb", "x.gsa"}, 0},
      {"gsbtool import",
       GSBTOOL_PATH,
       {"import", "../in.shp", "../out/g.gsb", "FIPS", "--overwrite"},
       {"g.gsb"},
       1},
      {"gsbtool export shp",
       GSBTOOL_PATH,
       {"export", "shp", "../out/g.gsb", "../out/e", "--overwrite"},
       {"e.shp", "e.shx", "e.dbf"},
       1},
      {"lio load",
       LIO_PATH,
       {"load", "../in.shp", "../out/t.TAB", "--overwrite"},
       {"t.TAB", "t.DAT", "t.MAP", "t.ID"},
       1},
  };
  for (const auto& c : cases) {
    for (const mode_t mode : {0600, 0640, 0444}) {
      SCOPED_TRACE(std::string(c.what) + " over mode " + std::to_string(mode));
      Setting s;
      ASSERT_EQ(s.Run({}, GSBTOOL_PATH, {"import", "../in.shp", "../out/g.gsb", "NAME"}).status, 0);
      const Outcome first = s.Run({}, c.program, c.words);
      ASSERT_EQ(first.status, Success(c.program)) << first.err;
      for (const std::string& f : c.files) ASSERT_EQ(::chmod((s.Out() + "/" + f).c_str(), mode), 0);
      const auto before = FolderTree(s.Out());
      const Outcome run = s.Run({}, c.program, c.words);
      if (mode == 0444) {
        EXPECT_EQ(run.status, c.refusedStatus) << run.out << run.err;
        EXPECT_NE(run.out + run.err, "");
        EXPECT_EQ(FolderTree(s.Out()), before);
      } else {
        EXPECT_EQ(run.status, Success(c.program)) << run.out << run.err;
      }
      for (const std::string& f : c.files) {
        struct stat st;
        ASSERT_EQ(::stat((s.Out() + "/" + f).c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 07777, mode) << f;
      }
    }
  }
}

// What a user (or a sync client) puts into the folder of a killed run stays
// with the folder, and the next run into the output says where; once the
// folder holds only what the run made, the next run removes it.
TEST(ForeignFilesTest, AKilledRunsFolderKeepsAUsersFilesAndIsSaid) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> words;
    const char* call;
    const char* marker;
  } cases[] = {
      {"gsbbuild", GSBBUILD_PATH, {"../in.shp", "../out/x.gsb", "NAME"}, "unlink", ".gsbbuild-"},
      {"lio load",
       LIO_PATH,
       {"load", "../in.shp", "../out/x.TAB", "--overwrite"},
       "rename",
       ".lio-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Setting s;
    const Outcome killed =
        s.Run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + c.call, "-e",
               std::string("inject=") + c.call + ":signal=KILL:when=1"},
              c.program, c.words);
    ASSERT_EQ(killed.status, 137) << killed.err;
    std::string folder;
    for (const auto& entry : fs::directory_iterator(s.Out())) {
      const std::string name = entry.path().filename().string();
      if (name.find(c.marker) != std::string::npos && entry.is_directory()) folder = name;
    }
    ASSERT_FALSE(folder.empty());
    s.dir.Write("out/" + folder + "/draft.txt", "a user's draft");
    fs::create_directory(s.Out() + "/" + folder + "/sub");
    s.dir.Write("out/" + folder + "/sub/p1.jpg", "photo");

    const Outcome next = s.Run({}, c.program, c.words);
    EXPECT_EQ(next.status, Success(c.program)) << next.out << next.err;
    EXPECT_NE(
        (next.out + next.err).find(folder + ", the folder of an earlier run that was stopped"),
        std::string::npos)
        << next.out << next.err;
    EXPECT_EQ(ReadAll(s.Out() + "/" + folder + "/draft.txt"), "a user's draft");
    EXPECT_EQ(ReadAll(s.Out() + "/" + folder + "/sub/p1.jpg"), "photo");

    fs::remove(s.Out() + "/" + folder + "/draft.txt");
    fs::remove_all(s.Out() + "/" + folder + "/sub");
    const Outcome last = s.Run({}, c.program, c.words);
    EXPECT_EQ(last.status, Success(c.program)) << last.out << last.err;
    EXPECT_FALSE(fs::exists(s.Out() + "/" + folder));
  }
}

// A table whose replace another program holds (stopped, say): an export
// or a load into it and a reader of it say what they wait for before the one
// bounded wait, then what to do; the code comes with its words.
TEST(ForeignFilesTest, ATableBeingReplacedIsWaitedForOnceAndSaid) {
  Setting s;
  ASSERT_EQ(s.Run({}, GSBTOOL_PATH, {"import", "../in.shp", "../out/nc.gsb", "NAME"}).status, 0);
  ASSERT_EQ(s.Run({}, LIO_PATH, {"load", "../in.shp", "../out/t.TAB", "--overwrite"}).status, 0);
  platform::Env& env = platform::Env::Current();
  const int held = env.Open(s.Out() + "/t.tab.replace",
                            platform::kReadWrite | platform::kCreate | platform::kExclusive, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(env.LockExclusive(held), 0);
  const auto before = FolderTree(s.Out());
  const std::string waiting =
      "waiting for another program to finish replacing ../out/t.TAB (it holds ../out/"
      "t.tab.replace), at most 10 seconds...\n";
  const std::string busy =
      "another program is replacing ../out/t.TAB (it holds ../out/t.tab.replace); nothing was "
      "written: run again when it has finished, or end it if it is stopped\n";
  // The three wait side by side, each with its own standard streams: their
  // bounded waits overlap.
  testsupport::TempDir streams[3];
  auto start = [&](int i, const std::string& program, const std::vector<std::string>& words) {
    std::vector<std::string> all = {"-c", "cd \"$0\" && exec \"$@\"", s.dir.File("work"), program};
    all.insert(all.end(), words.begin(), words.end());
    return std::async(std::launch::async, [&streams, i, all] {
      return testsupport::RunProgram(streams[i], "/bin/sh", all);
    });
  };
  auto exporting =
      start(0, GSBTOOL_PATH, {"export", "tab", "../out/nc.gsb", "../out/t", "--overwrite"});
  auto loading = start(1, LIO_PATH, {"load", "../in.shp", "../out/t.TAB", "--overwrite"});
  auto dumping = start(2, LIO_PATH, {"dump", "../out/t.TAB"});
  const Outcome exported = exporting.get(), loaded = loading.get(), dumped = dumping.get();
  EXPECT_EQ(exported.status, 1);
  EXPECT_EQ(exported.err, "gsbtool: " + waiting + "gsbtool: " + busy);
  // A load, as an export, is refused before it makes anything.
  EXPECT_EQ(loaded.status, 1);
  EXPECT_EQ(loaded.err, "lio: " + waiting + "lio: " + busy);
  EXPECT_EQ(dumped.status, 1);
  EXPECT_EQ(dumped.err.rfind("lio: " + waiting, 0), 0u) << dumped.err;
  // A reader says the library's words: the table and the marker held.
  EXPECT_EQ(dumped.err.substr(waiting.size() + 5),
            "lio: ../out/t.TAB cannot be opened: Another program is replacing the table " +
                s.Out() + "/t.TAB (it holds " + s.Out() +
                "/t.tab.replace); no file was changed: try again when it has finished, or end it "
                "if it is stopped. (error 1940)\n");
  env.Close(held);
  EXPECT_EQ(FolderTree(s.Out()), before);
}

}  // namespace

}  // namespace GSB_UNITY_ID
