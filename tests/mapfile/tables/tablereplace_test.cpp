// The replace behind create and rename when a process ends in its middle or
// races another: a child process is stopped at each step of a replace in
// turn (each file made, moved, removed or synced), and the name must then
// open as the whole old table or the whole new one, with nothing of the
// replace left in the folder after that open, or after the next writer;
// writers racing into one name never leave a table that does not open or
// mixes two tables.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "layerio.h"
#include "mapfile/foundation/error.h"
#include "platform/env.h"
#include "tests/support/folder_files.h"
#include "tests/support/crash_env.h"
#include "tests/mapfile/tables/session_fixture.h"
#include "tests/mapfile/tables/pxrecords_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::FolderTree;

namespace fs = std::filesystem;
using testsupport::CrashEnv;
using testsupport::HurriedClock;
using testsupport::kCrashed;

constexpr int kFinished = 0;

PXFieldInfo Field(const char* name, uint8_t type, uint8_t width = 0) {
  PXFieldInfo f{};
  std::memcpy(f.name, name, strnlen(name, sizeof f.name - 1));
  f.type = type;
  f.width = width;
  return f;
}

using pxrecords::Point;

void Wait(const std::string& path) {
  while (!fs::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class TableReplaceTest : public LayerioSessionTest {
 protected:
  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  // A native table of `rows` rows "<tag>1"..., each with a point, closed.
  static bool MakeTable(const std::string& path, const std::string& tag, int rows) {
    const PXFieldInfo fields[] = {Field("Name", 1, 12), Field("Count", 3)};
    PXCoordSys cs{};
    if (!PXParseCoordSys("CoordSys Earth Projection 1, 104", &cs)) return false;
    const PXTableHandle h = PXCreateTable(path.c_str(), fields, 2, &cs, 5);
    if (!h) return false;
    bool ok = true;
    for (int i = 1; i <= rows && ok; ++i) {
      const std::string text = "\"" + tag + std::to_string(i) + "\"\t" + std::to_string(i * 10);
      PXObject point = Point(i, -i);
      uint32_t row = 0;
      ok = PXInsertRow(h, text.c_str(), &point, &row) == 1;
    }
    return PXCloseTable(h) == 1 && ok;
  }

  // What a stopped or killed child does at t (a table "t" beside src): src
  // renamed onto it, or a new table created over it in cs; kFinished once
  // the table is closed, 1 when a step fails.
  static int CreateOrRename(const std::string& t, const std::string& src, bool rename,
                            const PXCoordSys& cs) {
    const PXFieldInfo fields[] = {Field("Name", 1, 12), Field("Count", 3)};
    PXTableHandle h;
    if (rename) {
      h = PXOpenTable(src.c_str(), PX_OPEN_READ_WRITE);
      if (!h || !PXRenameTable(h, "t")) return 1;
    } else {
      h = PXCreateTable(t.c_str(), fields, 2, &cs, 5);
      if (!h) return 1;
    }
    return PXCloseTable(h) == 1 ? kFinished : 1;
  }

  // What a table opened at `path` holds: its rows, its points and the tag
  // of its first row ("" when it has none); rows -1 when it does not open.
  struct Seen {
    int rows = -1;
    int points = -1;
    std::string first;
    int32_t error = 0;
  };
  static Seen Look(const std::string& path) {
    Seen seen;
    const PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ);
    if (!h) {
      seen.error = PXGetLastError();
      return seen;
    }
    uint32_t rows = 0, points = 0;
    PXGetRowCount(h, &rows);
    PXGetObjectCounts(h, &points, nullptr, nullptr);
    seen.rows = int(rows);
    seen.points = int(points);
    char text[PX_ROW_TEXT_SIZE] = "";
    if (rows > 0 && PXFetchRow(h, 1, text, nullptr) == 1) {
      const std::string row = text;
      seen.first = row.substr(1, row.find('"', 1) - 1);
      while (!seen.first.empty() && std::isdigit(static_cast<unsigned char>(seen.first.back())))
        seen.first.pop_back();
    }
    PXCloseTable(h);
    return seen;
  }
};

// A create over a table, and a rename onto one, each stopped before each of
// its steps in turn; the name is then opened, or written by the next
// writer. Before the first step nothing has changed; after the last the
// operation is whole.
TEST_F(TableReplaceTest, AReplaceCutShortLeavesTheWholeOldOrNewTable) {
  const std::set<std::string> tFiles = {"t.DAT", "t.ID", "t.MAP", "t.TAB"};
  const std::set<std::string> srcFiles = {"src.DAT", "src.ID", "src.MAP", "src.TAB"};
  std::set<std::string> both = tFiles;
  both.insert(srcFiles.begin(), srcFiles.end());
  struct Operation {
    const char* what;
    Seen fresh;  // what the new table holds
    std::set<std::string> oldFolder, newFolder;
  };
  // Each new table's contents are whole before the list copies them: made
  // inside the list, they have g++ 12 warn that the list's clean-up after a
  // throw may destroy a string not yet made.
  const Seen created{0, 0, "", 0}, renamed{1, 1, "src", 0};
  const Operation operations[] = {
      {"create", created, tFiles, tFiles},
      {"rename", renamed, both, tFiles},
  };
  const Seen old{3, 3, "old", 0};
  PXCoordSys cs{};
  ASSERT_EQ(PXParseCoordSys("CoordSys Earth Projection 1, 104", &cs), 1);

  for (const Operation& op : operations) {
    for (const bool nextIsWriter : {false, true}) {
      bool finished = false;
      for (int at = 0; !finished; ++at) {
        SCOPED_TRACE(std::string(op.what) + (nextIsWriter ? ", then a writer" : ", then an open") +
                     ", stopped before step " + std::to_string(at));
        ASSERT_LT(at, 200);
        const std::string folder =
            dir_.File(std::string(op.what) + (nextIsWriter ? "-w" : "-o") + std::to_string(at));
        fs::create_directory(folder);
        const std::string t = folder + "/t.TAB", src = folder + "/src.TAB";
        ASSERT_TRUE(MakeTable(t, "old", 3)) << PXGetLastError();
        if (op.fresh.rows == 1) {
          ASSERT_TRUE(MakeTable(src, "src", 1)) << PXGetLastError();
        }
        const int status = platform::WaitChild(platform::StartChild([&]() {
          CrashEnv env(at);
          platform::ScopedEnv scoped(env);
          return CreateOrRename(t, src, op.fresh.rows == 1, cs);
        }));
        ASSERT_TRUE(status == kCrashed || status == kFinished) << status;
        finished = status == kFinished;

        if (!nextIsWriter) {
          const Seen seen = Look(t);
          ASSERT_GE(seen.rows, 0) << "error " << seen.error;
          const bool isOld = seen.first == "old";
          const Seen& expected = isOld ? old : op.fresh;
          EXPECT_EQ(seen.rows, expected.rows);
          EXPECT_EQ(seen.points, expected.points);
          EXPECT_EQ(seen.first, expected.first);
          EXPECT_EQ(Names(folder), isOld ? op.oldFolder : op.newFolder);
          if (at == 0) {
            EXPECT_TRUE(isOld);
          }
          if (finished) {
            EXPECT_FALSE(isOld);
          }
        } else {
          ASSERT_TRUE(MakeTable(t, "next", 2)) << PXGetLastError();
          const Seen seen = Look(t);
          EXPECT_EQ(seen.rows, 2);
          EXPECT_EQ(seen.first, "next");
          std::set<std::string> names = Names(folder);
          for (const std::string& s : srcFiles) names.erase(s);
          EXPECT_EQ(names, tFiles);
        }
      }
    }
  }
}

// A create over a table and a rename onto one, killed before each rename
// and each removal of a file in turn (the steps that change a name), with
// hard links, with links refused (a file system that makes none), and
// with the old table another user's (root's, writable by the user's group,
// the user's folder, run as that user). Every name of the table holds a
// file at every kill, no file of root's is ever anywhere but at its name,
// and the user's next open leaves the whole old or the whole new table and
// nothing of the replace.
TEST_F(TableReplaceTest, AKillLeavesEveryNameAFileWhoeverOwnsTheOldTable) {
  constexpr uint32_t kUser = 1001;
  using testsupport::kNoUser;
  const struct Row {
    const char* what;
    bool links, other;
  } rows[] = {
      {"links allowed", true, false},
      {"links refused", false, false},
      {"the old table another user's", true, true},
  };
  const bool root = platform::Env::Current().EffectiveUser() == 0;
  PXCoordSys cs{};
  ASSERT_EQ(PXParseCoordSys("CoordSys Earth Projection 1, 104", &cs), 1);
  const std::set<std::string> tFiles = {"t.DAT", "t.ID", "t.MAP", "t.TAB"};
  for (const Row& row : rows) {
    if (row.other && !root) {
      std::printf("[ SKIPPED  ] %s: needs root, to give the old table to another user\n", row.what);
      continue;
    }
    if (row.other) {
      ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    }
    // Runs work as the row's user, killed before its step `at` (-1: never).
    auto asUser = [&](int at, const std::function<int()>& work) {
      return testsupport::RunKilled(at, row.other ? std::optional<uint32_t>(kUser) : std::nullopt,
                                    row.links, CrashEnv::kNamed, work);
    };
    for (const bool rename : {false, true}) {
      bool finished = false;
      for (int at = 0; !finished; ++at) {
        SCOPED_TRACE(std::string(row.what) + (rename ? ", a rename" : ", a create") +
                     ", killed before step " + std::to_string(at));
        ASSERT_LT(at, 200);
        const std::string folder =
            dir_.File(std::to_string(&row - rows) + (rename ? "r" : "c") + std::to_string(at));
        fs::create_directory(folder);
        const std::string t = folder + "/t.TAB", src = folder + "/src.TAB";
        ASSERT_TRUE(MakeTable(t, "old", 3)) << PXGetLastError();
        if (rename) {
          ASSERT_TRUE(MakeTable(src, "src", 1)) << PXGetLastError();
        }
        if (row.other) {
          // The old table root's, its group the user's; the rest the user's.
          for (const auto& e : fs::directory_iterator(folder)) {
            const bool old = e.path().stem() == "t";
            ASSERT_EQ(::chown(e.path().c_str(), old ? 0 : kUser, kUser), 0);
            ASSERT_EQ(::chmod(e.path().c_str(), 0664), 0);
          }
          ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
        }
        const int status = asUser(at, [&] { return CreateOrRename(t, src, rename, cs); });
        if (status == kNoUser) GTEST_SKIP() << "cannot run as uid " << kUser;
        ASSERT_TRUE(status == kCrashed || status == kFinished) << status;
        finished = status == kFinished;
        for (const std::string& name : tFiles) EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
          if (!row.other) break;
          struct stat info {};
          ASSERT_EQ(::lstat(e.path().c_str(), &info), 0);
          if (info.st_uid == 0) {
            EXPECT_EQ(e.path().parent_path(), fs::path(folder)) << e.path();
          }
        }

        // The user's open: which table, and what is left beside it.
        const int seen = asUser(-1, [&] {
          const Seen s = Look(t);
          return s.first == "old" && s.rows == 3 ? 1 : s.rows == (rename ? 1 : 0) ? 2 : 3;
        });
        ASSERT_TRUE(seen == 1 || seen == 2) << seen;
        std::set<std::string> expected = tFiles;
        if (rename && seen == 1) {
          for (const char* n : {"src.DAT", "src.ID", "src.MAP", "src.TAB"}) expected.insert(n);
        }
        EXPECT_EQ(Names(folder), expected);
        if (at == 0) {
          EXPECT_EQ(seen, 1);
        }
        if (finished) {
          EXPECT_EQ(seen, 2);
        }
      }
    }
  }
}

// A rename of another user's table (root's, writable by the user's group)
// by the user is refused before anything moves, saying what to do: should
// it be stopped half way, the user's recovery would not move root's files
// back.
TEST_F(TableReplaceTest, ARenameOfAnotherUsersTableIsRefusedBeforeAnythingMoves) {
  constexpr uint32_t kUser = 1001;
  if (platform::Env::Current().EffectiveUser() != 0)
    GTEST_SKIP() << "needs root, to give the table to another user";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string folder = dir_.File("f");
  fs::create_directory(folder);
  ASSERT_TRUE(MakeTable(folder + "/src.TAB", "src", 1)) << PXGetLastError();
  for (const auto& e : fs::directory_iterator(folder)) {
    ASSERT_EQ(::chown(e.path().c_str(), 0, kUser), 0);
    ASSERT_EQ(::chmod(e.path().c_str(), 0664), 0);
  }
  ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
  const auto before = FolderTree(folder);
  const int status = platform::WaitChild(platform::StartChild([&]() {
    if (::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0) return 99;
    const PXTableHandle h = PXOpenTable((folder + "/src.TAB").c_str(), PX_OPEN_READ_WRITE);
    if (!h) return 2;
    if (PXRenameTable(h, "t") || PXGetLastError() != 825) return 3;
    // The words name the file, once, and what to do.
    char words[PX_ERROR_TEXT_SIZE] = "";
    PXGetLastErrorText(words, sizeof words);
    PXCloseTable(h);
    return std::string(words) != folder +
                                     "/src.TAB is another user's: moving it to another name, "
                                     "a run stopped half way could not put it back; have its "
                                     "owner move it, or copy it to the new name"
               ? 4
               : 0;
  }));
  if (status == 99) GTEST_SKIP() << "cannot run as uid " << kUser;
  EXPECT_EQ(status, 0) << "2: not opened, 3: not refused with 825, 4: not said";
  EXPECT_EQ(FolderTree(folder), before);
}

// A create or a rename the user's folders refuse says so in words that name
// what refused it, each path once: a folder that cannot be written (the
// new name's, or the old name's, which a rename's replace must write too)
// or is not there, not the replace's journal that could not be made there;
// another user's table in a folder with the sticky bit, not its path twice.
// Nothing changes.
TEST_F(TableReplaceTest, ARefusalNamesTheFolderOrTheFileThatRefusedItOnce) {
  constexpr uint32_t kUser = 1001;
  const bool root = platform::Env::Current().EffectiveUser() == 0;
  if (root) {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  }
  // "mine" the user's; "shut" root's, the user's table inside, and no one
  // may write it; "sticky" everyone's with the sticky bit, root's table in
  // it that anyone may write.
  const std::string mine = dir_.File("mine"), shut = dir_.File("shut"),
                    sticky = dir_.File("sticky"), nowhere = dir_.File("nowhere/deeper");
  for (const std::string& folder : {mine, shut, sticky}) fs::create_directory(folder);
  ASSERT_TRUE(MakeTable(mine + "/src.TAB", "src", 1)) << PXGetLastError();
  ASSERT_TRUE(MakeTable(shut + "/src.TAB", "src", 1)) << PXGetLastError();
  ASSERT_TRUE(MakeTable(sticky + "/t.TAB", "old", 1)) << PXGetLastError();
  const std::string denied =
      " is a folder that cannot be written: you have no permission to make a file in it";
  const std::string others =
      " is another user's, in a folder where only a file's owner may replace it (its sticky "
      "bit): have its owner remove it, or give the output another name";
  const struct Case {
    const char* what;
    bool asUser;
    std::string from;  // a rename's table, or "" for a create
    std::string to;
    std::string words;
  } cases[] = {
      {"a create in a folder that is not there", false, "", nowhere + "/t.TAB",
       nowhere + " is not there, or a folder on its path is not: no file can be made in it"},
      {"a create in a folder the user cannot write", true, "", shut + "/v.TAB", shut + denied},
      {"a rename into a folder the user cannot write", true, mine + "/src.TAB", shut + "/v.TAB",
       shut + denied},
      {"a rename out of a folder the user cannot write", true, shut + "/src.TAB", mine + "/v.TAB",
       shut + denied},
      {"a create over another user's table with the sticky bit", true, "", sticky + "/t.TAB",
       sticky + "/t.TAB" + others},
      {"a rename onto another user's table with the sticky bit", true, mine + "/src.TAB",
       sticky + "/t.TAB", sticky + "/t.TAB" + others},
  };
  if (root) {
    for (const std::string& folder : {mine, shut})
      for (const auto& e : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(::chown(e.path().c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(mine.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(shut.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    for (const auto& e : fs::directory_iterator(sticky))
      ASSERT_EQ(::chmod(e.path().c_str(), 0666), 0);
  }
  const std::string said = dir_.Write("said.txt", "");
  ASSERT_EQ(::chmod(said.c_str(), 0666), 0);
  const auto trees = [&] {
    return std::vector{FolderTree(mine), FolderTree(shut), FolderTree(sticky)};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asUser && !root) {
      std::printf("[ SKIPPED  ] %s: needs root, to run as another user\n", c.what);
      continue;
    }
    const auto before = trees();
    // The code and the words of the refusal, as the user's process had them.
    const int status = platform::WaitChild(platform::StartChild([&]() {
      if (c.asUser &&
          (::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0))
        return 99;
      const PXFieldInfo fields[] = {Field("Name", 1, 12)};
      if (c.from.empty()) {
        if (PXCreateTable(c.to.c_str(), fields, 1, nullptr, 5)) return 2;
      } else {
        const PXTableHandle h = PXOpenTable(c.from.c_str(), PX_OPEN_READ_WRITE);
        if (!h) return 3;
        if (PXRenameTable(h, c.to.c_str())) return 2;
      }
      char words[PX_ERROR_TEXT_SIZE] = "";
      PXGetLastErrorText(words, sizeof words);
      std::ofstream(said) << PXGetLastError() << "\n" << words;
      return 0;
    }));
    if (status == 99) GTEST_SKIP() << "cannot run as uid " << kUser;
    ASSERT_EQ(status, 0) << "2: not refused, 3: not opened";
    std::ifstream in(said);
    int32_t code = 0;
    std::string words;
    in >> code;
    in.ignore();
    std::getline(in, words);
    EXPECT_EQ(code, PX_ERROR_ACCESS_DENIED);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(words.find(".replace"), std::string::npos);
    EXPECT_EQ(trees(), before);
    EXPECT_FALSE(fs::exists(nowhere));
  }
}

// A rename from a program's run folder cut short, after which a stop
// removed that folder (and the source files still in it): the name opens
// as the old table, or as none when there was none, and takes the next
// writer; nothing of the new table is left at it.
TEST_F(TableReplaceTest, ARenameWhoseSourceFolderWentIsUndone) {
  const std::set<std::string> tFiles = {"t.DAT", "t.ID", "t.MAP", "t.TAB"};
  for (const bool hadOld : {true, false}) {
    bool finished = false;
    for (int at = 0; !finished; ++at) {
      SCOPED_TRACE(std::string(hadOld ? "over a table" : "to a new name") +
                   ", stopped before step " + std::to_string(at));
      ASSERT_LT(at, 200);
      const std::string folder = dir_.File((hadOld ? "o" : "n") + std::to_string(at));
      const std::string run = folder + "/run.d";
      fs::create_directories(run);
      const std::string t = folder + "/t.TAB";
      if (hadOld) {
        ASSERT_TRUE(MakeTable(t, "old", 3)) << PXGetLastError();
      }
      ASSERT_TRUE(MakeTable(run + "/src.TAB", "src", 1)) << PXGetLastError();
      const int status = platform::WaitChild(platform::StartChild([&]() {
        CrashEnv env(at);
        platform::ScopedEnv scoped(env);
        const PXTableHandle h = PXOpenTable((run + "/src.TAB").c_str(), PX_OPEN_READ_WRITE);
        if (!h || !PXRenameTable(h, t.c_str())) return 1;
        return PXCloseTable(h) == 1 ? kFinished : 1;
      }));
      ASSERT_TRUE(status == kCrashed || status == kFinished) << status;
      finished = status == kFinished;
      fs::remove_all(run);

      // The new table once the replace was committed, else what was there.
      const Seen seen = Look(t);
      const bool isNew = seen.first == "src";
      if (isNew) {
        EXPECT_EQ(seen.rows, 1);
      } else if (hadOld) {
        EXPECT_EQ(seen.rows, 3) << "error " << seen.error;
        EXPECT_EQ(seen.first, "old");
      } else {
        EXPECT_EQ(seen.rows, -1);
      }
      if (finished) {
        EXPECT_TRUE(isNew);
      }
      const std::set<std::string> none;
      EXPECT_EQ(Names(folder), isNew || hadOld ? tFiles : none);
      ASSERT_TRUE(MakeTable(t, "next", 2)) << PXGetLastError();
      EXPECT_EQ(Look(t).first, "next");
    }
  }
}

// A create cut short under a name nobody opens again (a program's own
// temporary name) is settled by the next writer into the folder, whatever
// name it writes: the other table is there whole or not at all, and
// nothing of the create is left.
TEST_F(TableReplaceTest, TheNextWriterIntoTheFolderSettlesReplacesOfOtherNames) {
  const std::set<std::string> tFiles = {"t.DAT", "t.ID", "t.MAP", "t.TAB"};
  bool finished = false;
  for (int at = 0; !finished; ++at) {
    SCOPED_TRACE("stopped before step " + std::to_string(at));
    ASSERT_LT(at, 200);
    const std::string folder = dir_.File("s" + std::to_string(at));
    fs::create_directory(folder);
    const int status = platform::WaitChild(platform::StartChild([&]() {
      CrashEnv env(at);
      platform::ScopedEnv scoped(env);
      return MakeTable(folder + "/other.TAB", "other", 1) ? kFinished : 1;
    }));
    ASSERT_TRUE(status == kCrashed || status == kFinished) << status;
    finished = status == kFinished;
    ASSERT_TRUE(MakeTable(folder + "/t.TAB", "next", 2)) << PXGetLastError();
    const bool made = Names(folder).count("other.TAB") > 0;
    if (made) {
      // Made (empty) and perhaps filled: either way it opens (settling the
      // rows' journal a kill left).
      const Seen other = Look(folder + "/other.TAB");
      EXPECT_GE(other.rows, 0) << "error " << other.error;
      EXPECT_EQ(other.points, other.rows);
    }
    std::set<std::string> names = Names(folder);
    if (made) {
      for (const char* n : {"other.DAT", "other.ID", "other.MAP", "other.TAB"})
        EXPECT_EQ(names.erase(n), 1u) << n;
    }
    EXPECT_EQ(names, tFiles);
    if (finished) {
      EXPECT_TRUE(made);
    }
  }
}

// Two writers put tables of 2 and of 5 rows at one name over and over, as
// lio load and gsbtool export tab do (made under a name of their own, then
// renamed onto it), while this process opens the name again and again
// until both are done.
// Every table opened is one of theirs whole, and so is the one left.
TEST_F(TableReplaceTest, WritersRacingIntoOneNameLeaveAWholeTable) {
  const std::string t = dir_.File("t.TAB");
  ASSERT_TRUE(MakeTable(t, "first", 3)) << PXGetLastError();
  auto writer = [&](const std::string& tag, int rows) {
    return platform::StartChild([&, tag, rows]() {
      const std::string staged = dir_.File(tag + ".TAB");
      for (int round = 0; round < 25; ++round) {
        if (!MakeTable(staged, tag, rows)) return 1;
        const PXTableHandle h = PXOpenTable(staged.c_str(), PX_OPEN_READ_WRITE);
        if (!h) return 2;
        if (PXRenameTable(h, "t")) {
          if (!PXCloseTable(h)) return 3;
          continue;
        }
        // Only a reader of the table at the name refuses it.
        if (PXGetLastError() != 859 && PXGetLastError() != 825) return 4;
        if (!PXDeleteTable(h)) return 5;
      }
      dir_.Write(tag + ".done", "");
      return 0;
    });
  };
  const int64_t a = writer("a", 2), b = writer("b", 5);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Opened until both writers are done.
  auto done = [&]() { return fs::exists(dir_.File("a.done")) && fs::exists(dir_.File("b.done")); };
  for (int i = 0; i < 100000 && !done(); ++i) {
    const Seen seen = Look(t);
    if (seen.rows < 0) continue;
    SCOPED_TRACE(i);
    ASSERT_TRUE(seen.first == "first" || seen.first == "a" || seen.first == "b") << seen.first;
    EXPECT_EQ(seen.rows, seen.first == "first" ? 3 : seen.first == "a" ? 2 : 5);
    EXPECT_EQ(seen.points, seen.rows);
  }
  EXPECT_EQ(platform::WaitChild(a), 0);
  EXPECT_EQ(platform::WaitChild(b), 0);
  const Seen last = Look(t);
  ASSERT_GE(last.rows, 0) << "error " << last.error;
  EXPECT_EQ(last.points, last.rows);
  EXPECT_EQ(last.rows, last.first == "first" ? 3 : last.first == "a" ? 2 : 5);
  EXPECT_EQ(Names(dir_.path()),
            (std::set<std::string>{"a.done", "b.done", "t.DAT", "t.ID", "t.MAP", "t.TAB"}));
}

// Files of someone else's at the names a replace uses for itself: one at the
// marker's name refuses the replace and stays byte for byte; one that only
// starts like a leftover's name is not taken for one.
TEST_F(TableReplaceTest, AnotherFileAtTheReplaceNamesIsNeverWrittenOver) {
  ASSERT_TRUE(MakeTable(dir_.File("t.TAB"), "old", 3)) << PXGetLastError();
  const std::string marker = dir_.File("t.tab.replace");
  const std::string near = dir_.File("t.tab.replace-notes.txt");
  for (const std::string& path : {marker, near}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("the user's own notes\n", f);
    std::fclose(f);
  }
  EXPECT_FALSE(MakeTable(dir_.File("t.TAB"), "new", 5));
  EXPECT_EQ(PXGetLastError(), 825);
  EXPECT_EQ(Look(dir_.File("t.TAB")).rows, 3);
  fs::remove(marker);
  ASSERT_TRUE(MakeTable(dir_.File("t.TAB"), "new", 5)) << PXGetLastError();
  EXPECT_EQ(Look(dir_.File("t.TAB")).rows, 5);
  std::ifstream in(near);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "the user's own notes");
}

// A journal found beside a received table that names files outside the
// table's own (an older journal of full paths up and out of the folder) or
// that fails its check value is never obeyed: the open and a writer of the
// name fail with 1941 and every file stays as it is; a writer of another
// name in the folder leaves it alone too.
TEST_F(TableReplaceTest, AReceivedJournalIsNotObeyed) {
  const std::string recv = dir_.File("recv"), home = dir_.File("home");
  fs::create_directories(recv);
  fs::create_directories(home);
  ASSERT_TRUE(MakeTable(recv + "/t.TAB", "t", 3)) << PXGetLastError();
  dir_.Write("home/keep.txt", "keep");
  dir_.Write("home/rc.txt", "rc");
  dir_.Write("recv/payload", "payload");
  const std::string marker = recv + "/t.tab.replace";
  // A genuine journal, cut short in a create, then damaged.
  const std::string other = dir_.File("other");
  fs::create_directories(other);
  ASSERT_TRUE(MakeTable(other + "/t.TAB", "t", 3)) << PXGetLastError();
  for (int at = 6; !fs::exists(other + "/t.tab.replace") && at < 40; ++at) {
    platform::WaitChild(platform::StartChild([&]() {
      CrashEnv env(at);
      platform::ScopedEnv scoped(env);
      return MakeTable(other + "/t.TAB", "new", 1) ? kFinished : 1;
    }));
  }
  std::string damaged;
  {
    std::ifstream in(other + "/t.tab.replace", std::ios::binary);
    damaged.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(damaged.size(), 40u);
  damaged[30] ^= 1;
  const std::string up = recv + "/../home/";
  const struct {
    const char* what;
    std::string journal;
  } cases[] = {
      {"full paths up and out", std::string("GSBRPL1\nC\nE") + up + "keep.txt" + '\0' + recv +
                                    "/aside" + '\0' + recv + "/payload" + '\0' + up + "rc.txt" +
                                    '\0' + "D" + up + "keep.txt" + '\0' + "Z"},
      {"a bad check value", damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("recv/t.tab.replace", c.journal);
    const auto before = FolderTree(dir_.path());
    EXPECT_EQ(PXOpenTable((recv + "/t.TAB").c_str(), PX_OPEN_READ), 0u);
    EXPECT_EQ(PXGetLastError(), 1941);
    EXPECT_FALSE(MakeTable(recv + "/t.TAB", "new", 1));
    EXPECT_EQ(PXGetLastError(), 1941);
    EXPECT_EQ(FolderTree(dir_.path()), before);
    ASSERT_TRUE(MakeTable(recv + "/o.TAB", "o", 1)) << PXGetLastError();
    for (const char* ext : {".TAB", ".DAT", ".MAP", ".ID"}) fs::remove(recv + "/o" + ext);
    EXPECT_EQ(FolderTree(dir_.path()), before);
  }
  fs::remove(marker);
  EXPECT_EQ(Look(recv + "/t.TAB").rows, 3);
}

// A replace cut short, its folder then copied whole (cp -a): the copy's
// journal is not followed, and an open gives the same account of what it
// left as a writer does: which files are old, where the others wait, and
// what to remove once the files wanted are at their names.
TEST_F(TableReplaceTest, AReplaceCutShortInACopiedFolderIsToldAlikeByAnOpenAndAWriter) {
  const std::string work = dir_.File("work"), copy = dir_.File("copy");
  fs::create_directories(work);
  ASSERT_TRUE(MakeTable(work + "/t.TAB", "old", 3)) << PXGetLastError();
  // The first stop that leaves old files aside.
  for (int at = 0; !fs::exists(work + "/t.tab.replace-old/f.TAB"); ++at) {
    ASSERT_LT(at, 200);
    fs::remove_all(work);
    fs::create_directories(work);
    ASSERT_TRUE(MakeTable(work + "/t.TAB", "old", 3)) << PXGetLastError();
    platform::WaitChild(platform::StartChild([&]() {
      CrashEnv env(at);
      platform::ScopedEnv scoped(env);
      return MakeTable(work + "/t.TAB", "new", 1) ? kFinished : 1;
    }));
  }
  fs::copy(work, copy, fs::copy_options::recursive);
  const auto before = FolderTree(copy);
  const std::string marker = copy + "/t.tab.replace";
  std::string said[2];
  for (const bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "a writer" : "an open");
    if (writer) {
      EXPECT_FALSE(MakeTable(copy + "/t.TAB", "new", 1));
    } else {
      EXPECT_EQ(PXOpenTable((copy + "/t.TAB").c_str(), PX_OPEN_READ), 0u);
    }
    EXPECT_EQ(PXGetLastError(), 1941);
    const layerio::ErrorStack* stack = layerio::Errors().errors;
    said[writer] = stack && stack->count > 0 ? layerio::ErrorFormat(stack->records[0]) : "";
    EXPECT_NE(said[writer].find("Of the table's files, "), std::string::npos) << said[writer];
    EXPECT_NE(said[writer].find(".replace-old"), std::string::npos) << said[writer];
    EXPECT_NE(said[writer].find("then remove " + marker), std::string::npos) << said[writer];
    EXPECT_EQ(FolderTree(copy), before);
  }
  EXPECT_EQ(said[0], said[1]);
}

// A create reports what it left: a reader that opens the new table as soon
// as it is in place (before the create could open it itself) makes the
// create fail with the old table back byte for byte; without it the new
// table is there and its handle is given. Then a reader opening the name
// over and over in another process while creates replace the table: each
// create that reports success left the new table, each that reports
// failure the old one.
TEST_F(TableReplaceTest, ACreateReportsWhatItLeft) {
  const std::string t = dir_.File("t.TAB");
  ASSERT_TRUE(MakeTable(t, "old", 10)) << PXGetLastError();
  const auto before = FolderTree(dir_.path());
  // Takes a reader's share locks on the new table's files as they move in.
  struct SneakingReader : platform::EnvWrapper {
    explicit SneakingReader(std::string folder)
        : EnvWrapper(platform::Env::Current()), folder(std::move(folder)) {}
    int Rename(std::string_view a, std::string_view b) override {
      const int r = EnvWrapper::Rename(a, b);
      if (r == 0 && platform::DirectoryOf(b) == folder &&
          platform::BaseNameOf(b).substr(0, 2) == "t.") {
        const int fd = EnvWrapper::Open(b, platform::kRead, 0);
        if (fd >= 0 && EnvWrapper::ShareLock(fd, false) == 0) held.push_back(fd);
      }
      return r;
    }
    std::string folder;
    std::vector<int> held;
  };
  const PXFieldInfo fields[] = {Field("A", 1, 4), Field("B", 3)};
  {
    SneakingReader reader(dir_.path());
    platform::ScopedEnv scoped(reader);
    EXPECT_EQ(PXCreateTable(t.c_str(), fields, 2, nullptr, 5), 0u);
    EXPECT_FALSE(reader.held.empty());
    for (int fd : reader.held) reader.Close(fd);
  }
  EXPECT_EQ(FolderTree(dir_.path()), before);
  const PXTableHandle h = PXCreateTable(t.c_str(), fields, 2, nullptr, 5);
  ASSERT_NE(h, 0u) << PXGetLastError();
  ASSERT_EQ(PXCloseTable(h), 1);
  EXPECT_EQ(Look(t).rows, 0);

  ASSERT_TRUE(MakeTable(t, "old", 10)) << PXGetLastError();
  const std::string done = dir_.File("done");
  const int64_t reader = platform::StartChild([&]() {
    while (!fs::exists(done)) Look(t);
    return 0;
  });
  ASSERT_GT(reader, 0);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const PXTableHandle made = PXCreateTable(t.c_str(), fields, 2, nullptr, 5);
    if (made) {
      uint32_t rows = 9;
      EXPECT_EQ(PXGetRowCount(made, &rows), 1);
      EXPECT_EQ(rows, 0u);
      EXPECT_EQ(PXCloseTable(made), 1);
      while (!MakeTable(t, "old", 10)) {
      }
    } else {
      // Refused or failed: the old table, whole.
      const int32_t code = PXGetLastError();
      Seen seen;
      for (int i = 0; i < 1000 && seen.rows < 0; ++i) seen = Look(t);
      EXPECT_EQ(seen.rows, 10) << code;
      EXPECT_EQ(seen.first, "old");
    }
  }
  dir_.Write("done", "");
  EXPECT_EQ(platform::WaitChild(reader), 0);
}

// A writer stopped inside its replace (as Ctrl-Z stops it) holds the name:
// an open and a writer wait a bounded time, then fail with 1940, and the
// table is as it was; once the writer goes on, the name opens as its new
// table. A lock taken by hand on the marker is waited for alike.
TEST_F(TableReplaceTest, AReplaceHeldByALiveProcessIsWaitedForABoundedTime) {
  const std::string t = dir_.File("t.TAB");
  ASSERT_TRUE(MakeTable(t, "old", 3)) << PXGetLastError();
  const std::string holding = dir_.File("holding"), go = dir_.File("go");
  struct StoppedWriter : platform::EnvWrapper {
    StoppedWriter(std::string t, std::string holding, std::string go)
        : EnvWrapper(platform::Env::Current()), t(t), holding(holding), go(go) {}
    int Rename(std::string_view a, std::string_view b) override {
      if (b == t) {
        std::FILE* f = std::fopen(holding.c_str(), "w");
        if (f) std::fclose(f);
        Wait(go);
      }
      return EnvWrapper::Rename(a, b);
    }
    std::string t, holding, go;
  };
  const int64_t writer = platform::StartChild([&]() {
    StoppedWriter env(t, holding, go);
    platform::ScopedEnv scoped(env);
    return MakeTable(t, "new", 5) ? 0 : 1;
  });
  ASSERT_GT(writer, 0);
  Wait(holding);
  {
    HurriedClock clock;
    platform::ScopedEnv scoped(clock);
    EXPECT_EQ(PXOpenTable(t.c_str(), PX_OPEN_READ), 0u);
    EXPECT_EQ(PXGetLastError(), 1940);
    EXPECT_FALSE(MakeTable(t, "third", 1));
    EXPECT_EQ(PXGetLastError(), 1940);
  }
  dir_.Write("go", "");
  EXPECT_EQ(platform::WaitChild(writer), 0);
  EXPECT_EQ(Look(t).rows, 5);

  platform::Env& env = platform::Env::Current();
  const int fd =
      env.Open(dir_.File("t.tab.replace"), platform::kReadWrite | platform::kCreate, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(env.LockExclusive(fd), 0);
  {
    HurriedClock clock;
    platform::ScopedEnv scoped(clock);
    EXPECT_EQ(Look(t).error, 1940);
  }
  env.Close(fd);
  EXPECT_EQ(Look(t).rows, 5);
}

}  // namespace

}  // namespace GSB_UNITY_ID
