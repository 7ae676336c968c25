// Every program command that writes more than one file (or a file with an
// earlier companion that goes with it) puts its output in place whole or
// not at all, as the built programs do it: a rename that fails at any step
// (the last among them, as an immutable file makes it fail) leaves the
// earlier output byte for byte and says so; a kill -9 at any rename leaves
// a file at every name, the earlier one or the new one (a map table's names
// the whole earlier table or the whole new one), a boundary file's reader
// told when its companions are not its own, and the next run into the
// output settles the journal before anything else: whole old or whole
// new, and nothing of the replace left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/run_setting.h"
#include "tests/support/folder_files.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::FolderFiles;

using testsupport::Outcome;
using testsupport::ReadAll;
using testsupport::SharedDataPath;
using testsupport::TempDir;

uint64_t Inode(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? uint64_t(info.st_ino) : 0;
}

bool HaveStrace() { return testsupport::HaveCommand("strace -f -qq -o /dev/null true"); }

// The counties (in.shp, in.shx, in.dbf) with "out" and "work", stores and
// customers, a damaged dBASE table.
struct Setting : testsupport::RunSetting {
  Setting() {
    dir.Write("st.csv", "s1,-78.6,35.8\ns2,-80.8,35.2\n");
    dir.Write("cu.csv", "s1,-78.61,35.81\ns2,-80.81,35.21\n");
    dir.Write("bad.dbf", std::string("\x03\x7A\x01\x01\x01\0\0\0\x03\0\x03\0", 12));
  }
};

// strace: the renames of a run counted, or the rename numbered `when`
// failing (EPERM, as for an immutable file) or killing the program. The
// leak checker of a sanitizer build cannot work under a tracer: it is left
// to the runs that are not traced.
std::vector<std::string> Traced(std::vector<std::string> strace) {
  std::vector<std::string> all = {
      "/bin/sh",
      "-c",
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec \"$@\"",
      "sh",
      "strace",
      "-f",
      "-qq"};
  all.insert(all.end(), strace.begin(), strace.end());
  return all;
}
std::vector<std::string> Renames(const std::string& log) {
  return Traced({"-o", log, "-e", "trace=rename"});
}
std::vector<std::string> AtRename(int when, const std::string& what) {
  return Traced({"-o", "/dev/null", "-e", "trace=rename", "-e",
                 "inject=rename:" + what + ":when=" + std::to_string(when)});
}

struct Command {
  const char* name;
  std::string program;
  std::vector<std::string> earlier;  // words of the run that made the earlier output
  std::vector<std::string> words;    // the replacing run's
  std::vector<std::string> settle;   // a run that settles, then is refused
  int success, failure;
  std::vector<std::string> made;  // the new output's files, in ../out
  std::vector<std::string> gone;  // earlier files that go with it
  bool boundary;                  // made[0] is a boundary file
  // Every name keeps a file while the replace runs, for programs that never
  // settle a journal: a kill leaves each name the old file or the new.
  bool keepsNames = false;
};

const Command kCommands[] = {
    {"gsbbuild",
     GSBBUILD_PATH,
     {"../in.shp", "../out/area.gsb", "FIPS"},
     {"../in.shp", "../out/area.gsb", "NAME"},
     {"../bad.dbf", "../out/area.gsb"},
     1,
     0,
     {"area.gsb", "area.gsa", "area.gsb.cpg"},  // the record of the code page of in.dbf
     {},
     true,
     true},
    {"gsbtool import over a pair",
     GSBTOOL_PATH,
     {},
     {"import", "../in.shp", "../out/area.gsb", "NAME", "--overwrite"},
     {"import", "../in.shp", "../out/area.gsb", "NAME"},
     0,
     1,
     {"area.gsb", "area.gsb.cpg"},
     {"area.gsa"},
     true,
     true},
    {"gsbtool tradearea over a pair",
     GSBTOOL_PATH,
     {},
     {"tradearea", "../st.csv", "../cu.csv", "../out/area.gsb", "ring", "5", "--overwrite"},
     {"tradearea", "../st.csv", "../cu.csv", "../out/area.gsb", "ring", "5"},
     0,
     1,
     {"area.gsb"},
     {"area.gsa", "area.gsb.cpg"},  // trade areas have no code page
     true,
     true},
    {"gsbtool export shp",
     GSBTOOL_PATH,
     {"export", "shp", "../other.gsb", "../out/e"},
     {"export", "shp", "../made.gsb", "../out/e", "--overwrite"},
     {"export", "shp", "../made.gsb", "../out/e"},
     0,
     1,
     {"e.shp", "e.shx", "e.dbf", "e.cpg"},  // made.gsb's code page
     {"e.prj"},
     false,
     true},
    {"gsbtool export pxf",
     GSBTOOL_PATH,
     {"export", "pxf", "../other.gsb", "../out/e"},
     {"export", "pxf", "../made.gsb", "../out/e", "--overwrite"},
     {"export", "pxf", "../made.gsb", "../out/e"},
     0,
     1,
     {"e.pxf", "e.pxd"},
     {},
     false,
     true},
    {"gsbtool export bna",
     GSBTOOL_PATH,
     {"export", "bna", "../other.gsb", "../out/e"},
     {"export", "bna", "../made.gsb", "../out/e", "--overwrite"},
     {"export", "bna", "../made.gsb", "../out/e"},
     0,
     1,
     {"e.bna"},
     {},
     false,
     true},
    {"gsbtool export tab",
     GSBTOOL_PATH,
     {"export", "tab", "../other.gsb", "../out/e"},
     {"export", "tab", "../made.gsb", "../out/e", "--overwrite"},
     {"export", "tab", "../made.gsb", "../out/e"},
     0,
     1,
     {"e.TAB", "e.DAT", "e.MAP", "e.ID"},
     {},
     false,
     true},
};

// Makes the earlier output in out: by the command's own earlier run, or,
// for an import, a pair of gsbbuild's (which the new boundary file
// replaces with its attribute file); and the earlier files that go.
std::map<std::string, std::string> MakeEarlier(const Setting& s, const Command& c) {
  EXPECT_EQ(s.Run({}, GSBTOOL_PATH, {"import", "../in.shp", "../made.gsb", "NAME"}).status, 0);
  EXPECT_EQ(s.Run({}, GSBTOOL_PATH, {"import", "../in.shp", "../other.gsb", "FIPS"}).status, 0);
  const Outcome earlier = c.earlier.empty()
                              ? s.Run({}, GSBBUILD_PATH, {"../in.shp", "../out/area.gsb", "FIPS"})
                              : s.Run({}, c.program, c.earlier);
  EXPECT_EQ(earlier.status, c.earlier.empty() ? 1 : c.success) << earlier.err;
  for (const std::string& name : c.gone)
    if (name.find(".gsa") == std::string::npos) s.dir.Write("out/" + name, "earlier " + name);
  return FolderFiles(s.Out());
}

// The identity (inode) of each file in out.
std::map<std::string, uint64_t> Identities(const Setting& s) {
  std::map<std::string, uint64_t> ids;
  for (const auto& entry : std::filesystem::directory_iterator(s.Out()))
    ids[entry.path().filename().string()] = Inode(entry.path().string());
  return ids;
}

// "old" when every earlier file is at its name (the very file: new files
// may hold the same bytes) and nothing of the new output is; "new" when
// every file of the new output is there and no earlier one; "none" when
// the main file is not there; else "mixed", naming the files. Other entries
// (a run's claims, the replace's own) are not looked at.
std::string State(const Setting& s, const Command& c,
                  const std::map<std::string, uint64_t>& earlier) {
  const std::map<std::string, uint64_t> now = Identities(s);
  bool old = true, fresh = true;
  std::string seen;
  for (const std::string& name : c.made) {
    const auto at = now.find(name);
    const bool isOld = at != now.end() && at->second == earlier.at(name);
    const bool isNew = at != now.end() && !isOld;
    old = old && isOld;
    fresh = fresh && isNew;
    seen += name + (isOld ? ":old " : isNew ? ":new " : ":none ");
  }
  for (const std::string& name : c.gone) {
    const auto at = now.find(name);
    const bool isOld = at != now.end() && at->second == earlier.at(name);
    old = old && isOld;
    fresh = fresh && at == now.end();
    seen += name + (isOld ? ":old " : at == now.end() ? ":none " : ":other ");
  }
  if (old) return "old";
  if (fresh) return "new";
  if (now.count(c.made[0]) == 0) return "none";
  return "mixed: " + seen;
}

// The entries of out that are neither inputs nor outputs.
std::vector<std::string> LeftBeside(const Setting& s, const Command& c) {
  std::vector<std::string> left;
  for (const auto& [name, bytes] : FolderFiles(s.Out())) {
    bool known = false;
    for (const std::string& n : c.made) known = known || n == name;
    for (const std::string& n : c.gone) known = known || n == name;
    if (!known) left.push_back(name);
  }
  return left;
}

int CountRenames(const Setting& s, const Command& c) {
  const std::string log = s.dir.File("renames.txt");
  const Outcome clean = s.Run(Renames(log), c.program, c.words);
  EXPECT_EQ(clean.status, c.success) << clean.err;
  const std::string text = ReadAll(log);
  int count = 0;
  for (size_t at = text.find("rename("); at != std::string::npos; at = text.find("rename(", at + 1))
    ++count;
  return count;
}

// Puts the earlier files back in out, each linked from "kept" too, so that
// no new file takes an earlier one's inode while the run lasts.
void Restore(const Setting& s, const std::map<std::string, std::string>& files) {
  for (const char* folder : {"out", "kept"}) {
    std::filesystem::remove_all(s.dir.File(folder));
    std::filesystem::create_directory(s.dir.File(folder));
  }
  for (const auto& [name, bytes] : files) {
    s.dir.Write("out/" + name, bytes);
    std::filesystem::create_hard_link(s.dir.File("out/" + name), s.dir.File("kept/" + name));
  }
}

// Each rename of a run failing in turn: the run fails, says why, and
// leaves the folder of the output as it was, byte for byte.
TEST(OutputReplaceTest, ARenameThatFailsAtAnyStepLeavesTheEarlierOutput) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    Setting s;
    const auto earlier = MakeEarlier(s, c);
    const int renames = CountRenames(s, c);
    ASSERT_GE(renames, int(c.made.size()));
    for (int at = 1; at <= renames; ++at) {
      SCOPED_TRACE("rename " + std::to_string(at) + " of " + std::to_string(renames));
      Restore(s, earlier);
      const Outcome run = s.Run(AtRename(at, "error=EPERM"), c.program, c.words);
      EXPECT_EQ(run.status, c.failure) << run.out << run.err;
      EXPECT_NE(run.out + run.err, "");
      EXPECT_EQ(FolderFiles(s.Out()), earlier);
    }
  }
}

// A kill -9 at each rename of a run: every name of a boundary file or an
// export holds the old file or the new (a map table's names the whole old
// or the whole new table); a boundary file's reader reads a pair left
// whole, and is told of a replace cut short where the boundary file's
// companions are not its own; a run into the output that is then refused
// has settled it first (whole old, or whole new once the new files were
// all moved in or handed over), and the next whole run leaves the new
// output and nothing beside it.
TEST(OutputReplaceTest, AKillAtAnyRenameIsSettledByTheNextRun) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    Setting s;
    const auto earlier = MakeEarlier(s, c);
    const int renames = CountRenames(s, c);
    for (int at = 1; at <= renames; ++at) {
      SCOPED_TRACE("killed at rename " + std::to_string(at) + " of " + std::to_string(renames));
      Restore(s, earlier);
      const auto restored = Identities(s);
      const Outcome killed = s.Run(AtRename(at, "signal=KILL"), c.program, c.words);
      ASSERT_EQ(killed.status, 137) << killed.out << killed.err;
      const std::string state = State(s, c, restored);
      if (c.keepsNames) {
        for (const std::string& name : c.made)
          EXPECT_TRUE(std::filesystem::exists(s.Out() + "/" + name)) << name << ": " << state;
      } else {
        ASSERT_TRUE(state == "old" || state == "new" || state == "none") << state;
      }
      if (c.boundary) {
        const Outcome read = s.Run({}, GSBTOOL_PATH, {"info", "../out/" + c.made[0]});
        if (state == "old" || state == "new") {
          EXPECT_EQ(read.status, 0) << read.err;
        } else {
          EXPECT_EQ(read.status, 1) << state;
          // Only a committed replace changes a name: the next run finishes it.
          EXPECT_NE(read.err.find("was cut short; the next run into it puts the rest of the new "
                                  "files in place"),
                    std::string::npos)
              << read.err;
        }
      }

      const Outcome settling = s.Run({}, c.program, c.settle);
      EXPECT_NE(settling.status, c.success) << settling.out;
      const std::string settled = State(s, c, restored);
      EXPECT_TRUE(settled == "old" || settled == "new") << settled;
      for (const std::string& name : LeftBeside(s, c)) {
        EXPECT_EQ(name.find(".replace"), std::string::npos) << name;
      }

      const Outcome next = s.Run({}, c.program, c.words);
      EXPECT_EQ(next.status, c.success) << next.out << next.err;
      EXPECT_EQ(State(s, c, restored), "new");
      EXPECT_EQ(LeftBeside(s, c), std::vector<std::string>{});
    }
  }
}

// A user's run over a pair root made (as `sudo gsbbuild` leaves it) in the
// user's own folder, where the kernel makes no hard link to root's files,
// and over a map table of root's that the user's group may write: killed at
// each of its last two renames (the new files going in over the old ones,
// the main file last), it leaves every name a file and nothing of root's
// anywhere but at its name; a reader of the pair is told that the next run
// puts the rest of the new files in place, a reader of the table of
// another user's (root's) is told which files are old and where the others
// wait, and changes nothing; the user's next run puts them in place, after
// which the pair answers with its attributes.
TEST(OutputReplaceTest, AKillOverAnotherUsersPairIsFinishedByTheUsersNextRun) {
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the earlier pair another owner";
  constexpr uid_t kUser = 1001;
  const std::vector<std::string> asUser = {"setpriv", "--reuid=1001", "--regid=1001",
                                           "--clear-groups"};
  for (const Command* c : {&kCommands[0], &kCommands[1], &kCommands[6]}) {
    SCOPED_TRACE(c->name);
    Setting s;
    ASSERT_EQ(::chmod(s.dir.path().c_str(), 0755), 0);
    const auto earlier = MakeEarlier(s, *c);
    const int renames = CountRenames(s, *c);
    // A table's last rename also fails (EPERM, as an immutable file makes
    // it), past the commit, where root's files have no second name.
    std::vector<std::pair<int, bool>> ways = {{renames - 1, false}, {renames, false}};
    if (!c->boundary) ways.push_back({renames, true});
    for (const auto& [at, fails] : ways) {
      SCOPED_TRACE((fails ? "failed at rename " : "killed at rename ") + std::to_string(at) +
                   " of " + std::to_string(renames));
      Restore(s, earlier);
      ASSERT_EQ(::chown(s.Out().c_str(), kUser, kUser), 0);
      if (!c->boundary) {
        // A table is replaced only where the user may write its files.
        for (const std::string& name : c->made) {
          ASSERT_EQ(::chown((s.Out() + "/" + name).c_str(), 0, kUser), 0);
          ASSERT_EQ(::chmod((s.Out() + "/" + name).c_str(), 0664), 0);
        }
      }
      const auto restored = Identities(s);
      std::vector<std::string> killing = asUser;
      for (const std::string& w : AtRename(at, fails ? "error=EPERM" : "signal=KILL"))
        killing.push_back(w);
      const Outcome killed = s.Run(killing, c->program, c->words);
      if (fails) {
        EXPECT_EQ(killed.status, c->failure);
        EXPECT_NE(killed.err.find("e.TAB cannot be put in place whole (error "), std::string::npos)
            << killed.err;
        EXPECT_NE(killed.err.find("its new files are whole, and the next run into it, or any "
                                  "open of it, puts the rest of them in place (its journal is "),
                  std::string::npos)
            << killed.err;
      } else {
        ASSERT_EQ(killed.status, 137) << killed.out << killed.err;
      }
      for (const std::string& name : c->made)
        EXPECT_TRUE(std::filesystem::exists(s.Out() + "/" + name)) << name;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(s.Out())) {
        if (!entry.is_regular_file() || entry.path().parent_path() == s.Out()) continue;
        for (const auto& [name, inode] : restored)
          EXPECT_NE(Inode(entry.path().string()), inode) << entry.path() << " is " << name;
      }
      const std::string state = State(s, *c, restored);
      if (!c->boundary) {
        const auto before = testsupport::FolderTree(s.Out());
        const Outcome read = s.Run({}, LIO_PATH, {"dump", "../out/" + c->made[0]});
        EXPECT_EQ(read.status, 1);
        for (const char* said :
             {"are new files; the new ", "/out/e.tab.replace-new (as f.TAB",
              ". Its replace was committed by user 1001, "
              "whose next open or writer of the table puts the new files in place. (error "
              "1941)\n"})
          EXPECT_NE(read.err.find(said), std::string::npos) << said << "\n" << read.err;
        EXPECT_EQ(testsupport::FolderTree(s.Out()), before);
      }
      if (c->boundary) {
        const Outcome read = s.Run({}, GSBTOOL_PATH, {"info", "../out/" + c->made[0]});
        if (state == "old" || state == "new") {
          EXPECT_EQ(read.status, 0) << read.err;
        } else {
          EXPECT_NE(read.err.find("was cut short; the next run into it puts the rest of the new "
                                  "files in place"),
                    std::string::npos)
              << state << ": " << read.err;
        }
      }

      const Outcome next = s.Run(asUser, c->program, c->words);
      EXPECT_EQ(next.status, c->success) << next.out << next.err;
      EXPECT_EQ(State(s, *c, restored), "new");
      EXPECT_EQ(LeftBeside(s, *c), std::vector<std::string>{});
      if (c->program == std::string(GSBBUILD_PATH)) {
        const Outcome fields = testsupport::RunProgram(
            s.dir, GSBTOOL_PATH, {"contains", s.Out() + "/area.gsb", "FIPS"}, "-78.6 35.8\n");
        EXPECT_EQ(fields.out, "-78.6 35.8: Wake FIPS=37183\n") << fields.err;
      }
    }
  }
}

// A user's run over another user's output in a folder with the sticky bit
// (where only a file's owner may replace it, as in /tmp) is refused before
// anything moves, in words that name the file once and say what to do.
TEST(OutputReplaceTest, ARefusalInAStickyFolderNamesTheFileOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the earlier output another owner";
  const std::vector<std::string> asUser = {"setpriv", "--reuid=1001", "--regid=1001",
                                           "--clear-groups"};
  const std::string advice =
      " is another user's, in a folder where only a file's owner may replace it (its sticky "
      "bit): have its owner remove it, or give the output another name";
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    Setting s;
    ASSERT_EQ(::chmod(s.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(s.dir.File("work").c_str(), 0777), 0);
    MakeEarlier(s, c);
    ASSERT_EQ(::chmod(s.Out().c_str(), 01777), 0);
    for (const auto& entry : std::filesystem::directory_iterator(s.Out()))
      ASSERT_EQ(::chmod(entry.path().c_str(), 0666), 0);
    const auto before = testsupport::FolderTree(s.Out());
    const Outcome run = s.Run(asUser, c.program, c.words);
    EXPECT_EQ(run.status, c.failure) << run.out << run.err;
    const std::string said = run.out + run.err;
    const size_t at = said.find(advice);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(advice, at + 1), std::string::npos) << said;
    // The file refused, as the advice names it: not said again before it.
    const size_t from = said.find_last_of(" (", at - 1) + 1;
    const std::string file = said.substr(from, at - from);
    EXPECT_EQ(said.find("(" + file + ")"), std::string::npos) << said;
    EXPECT_EQ(said.find(file + " " + file), std::string::npos) << said;
    EXPECT_EQ(testsupport::FolderTree(s.Out()), before);
  }
}

// A journal beside a boundary file that no run follows (damaged, or of an
// earlier version, which no run reads) gets one account from every program
// that meets it: the readers (the library's open, through gsbtool info and
// export) and the runs into the pair (gsbbuild, gsbtool import and
// tradearea), which refuse it, all say to put the files wanted at their
// names and remove the journal; none says that a run puts files back or in
// place. Nothing is changed.
TEST(OutputReplaceTest, AJournalNoRunFollowsIsToldAlikeByReadersAndRuns) {
  const struct {
    const char* what;
    std::string journal;
  } journals[] = {
      {"damaged", "GSBRPL2\nthese bytes are no journal"},
      {"of an earlier version", "GSBRPL1\n" + std::string(120, '\0')},
  };
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> words;
    int status;
  } runs[] = {
      {"gsbtool info", GSBTOOL_PATH, {"info", "../out/area.gsb"}, 1},
      {"gsbtool export", GSBTOOL_PATH, {"export", "shp", "../out/area.gsb", "../e"}, 1},
      {"gsbbuild", GSBBUILD_PATH, {"../in.shp", "../out/area.gsb", "NAME"}, 255},
      {"gsbtool import",
       GSBTOOL_PATH,
       {"import", "../in.shp", "../out/area.gsb", "NAME", "--overwrite"},
       1},
      {"gsbtool tradearea",
       GSBTOOL_PATH,
       {"tradearea", "../st.csv", "../cu.csv", "../out/area.gsb", "ring", "5", "--overwrite"},
       1},
  };
  const std::string wayOut =
      "ut the files you want at their names, then remove ../out/area.gsb.replace";
  for (const auto& j : journals) {
    SCOPED_TRACE(j.what);
    Setting s;
    ASSERT_EQ(s.Run({}, GSBBUILD_PATH, {"../in.shp", "../out/area.gsb", "FIPS"}).status, 1);
    s.dir.Write("out/area.gsb.replace", j.journal);
    ASSERT_EQ(::chmod(s.dir.File("out/area.gsb.replace").c_str(), 0644), 0);
    const auto before = testsupport::FolderTree(s.Out());
    for (const auto& r : runs) {
      SCOPED_TRACE(r.what);
      const Outcome run = s.Run({}, r.program, r.words);
      EXPECT_EQ(run.status, r.status) << run.out << run.err;
      const std::string said = run.out + run.err;
      EXPECT_NE(said.find(wayOut), std::string::npos) << said;
      EXPECT_EQ(said.find("puts the earlier files back"), std::string::npos) << said;
      EXPECT_EQ(said.find("puts the rest"), std::string::npos) << said;
      EXPECT_EQ(testsupport::FolderTree(s.Out()), before);
    }
  }
}

// An export killed at its eighth rename (its .dbf and .shx in, its .shp
// not yet), then its folder copied with cp -a: the copy's journal records
// the original's files, and the same export in the copy refuses to follow
// it, leaves the copy as it is and says which files are old and where the
// others are. The original is settled as ever.
TEST(OutputReplaceTest, AReplaceCutShortInACopiedFolderIsLeftAndTold) {
  constexpr int kRename = 8;
  if (!HaveStrace()) GTEST_SKIP() << "strace cannot trace here";
  const Command& c = kCommands[3];
  ASSERT_EQ(std::string(c.name), "gsbtool export shp");
  Setting s;
  MakeEarlier(s, c);
  const Outcome killed = s.Run(AtRename(kRename, "signal=KILL"), c.program, c.words);
  ASSERT_EQ(killed.status, 137) << killed.err;
  const std::string copy = s.dir.File("copy");
  ASSERT_EQ(testsupport::RunProgram(s.dir, "/bin/cp", {"-a", s.Out(), copy}).status, 0);
  const auto before = testsupport::FolderTree(copy);
  const Outcome run =
      s.Run({}, c.program, {"export", "shp", "../made.gsb", "../copy/e", "--overwrite"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testsupport::FolderTree(copy), before);
  for (const char* said :
       {"gsbtool: ../copy/e.shp.replace, beside ../copy/e.shp, is a replace journal that cannot "
        "be followed",
        "../copy/e.shp and ../copy/e.cpg are the old files; ../copy/e.shx and ../copy/e.dbf are "
        "new files; nothing "
        "is at ../copy/e.prj; the old ../copy/e.shx, ../copy/e.dbf and ../copy/e.prj are in "
        "../copy/e.shp.replace-old (as f.shx, f.dbf and f.prj); the new ../copy/e.shp is in "
        "../copy/e.shp.replace-new (as f.shp). Put the files you want at their names, then "
        "remove ../copy/e.shp.replace, ../copy/e.shp.replace-old and ../copy/e.shp.replace-new, "
        "and run again"})
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  EXPECT_EQ(s.Run({}, c.program, c.words).status, c.success);
}

}  // namespace

}  // namespace GSB_UNITY_ID
