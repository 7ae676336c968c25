// The replace behind create and rename when a process ends in its middle or
// races another: a child process is stopped at each step of a replace in
// turn (each file made, moved, removed or synced), and the name must then
// open as the whole old table or the whole new one, with nothing of the
// replace left in the folder after that open, or after the next writer;
// writers racing into one name never leave a table that does not open or
// mixes two tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "layerio.h"
#include "platform/env.h"
#include "tests/mapfile/tables/session_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFinished = 0;
constexpr int kCrashed = 77;

PXFieldInfo Field(const char* name, uint8_t type, uint8_t width = 0) {
  PXFieldInfo f{};
  std::memcpy(f.name, name, strnlen(name, sizeof f.name - 1));
  f.type = type;
  f.width = width;
  return f;
}

PXObject Point(double x, double y) {
  PXObject o{};
  o.u.bytes[PX_OBJECT_TYPE] = PX_OBJECT_POINT;
  std::memcpy(o.u.bytes + PX_OBJECT_X, &x, sizeof x);
  std::memcpy(o.u.bytes + PX_OBJECT_Y, &y, sizeof y);
  return o;
}

// Ends the process, as a crash or a kill would, before the step numbered
// `at` (from 0) of those that change the folder or make it durable.
struct CrashEnv : platform::EnvWrapper {
  explicit CrashEnv(int at) : EnvWrapper(platform::Env::Current()), at(at) {}
  void Step() {
    if (steps++ == at) std::_Exit(kCrashed);
  }
  int Open(std::string_view p, unsigned f, int m) override {
    if (f & platform::kCreate) Step();
    return EnvWrapper::Open(p, f, m);
  }
  int Rename(std::string_view a, std::string_view b) override {
    Step();
    return EnvWrapper::Rename(a, b);
  }
  int Remove(std::string_view p) override {
    Step();
    return EnvWrapper::Remove(p);
  }
  int Sync(int fd) override {
    Step();
    return EnvWrapper::Sync(fd);
  }
  int at;
  int steps = 0;
};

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
  } operations[] = {
      {"create", {0, 0, "", 0}, tFiles, tFiles},
      {"rename", {1, 1, "src", 0}, both, tFiles},
  };
  const Seen old{3, 3, "old", 0};
  const PXFieldInfo fields[] = {Field("Name", 1, 12), Field("Count", 3)};
  PXCoordSys cs{};
  ASSERT_EQ(PXParseCoordSys("CoordSys Earth Projection 1, 104", &cs), 1);

  for (const Operation& op : operations) {
    for (const bool nextIsWriter : {false, true}) {
      bool finished = false;
      for (int at = 0; !finished; ++at) {
        SCOPED_TRACE(std::string(op.what) + (nextIsWriter ? ", then a writer" : ", then an open") +
                     ", stopped before step " + std::to_string(at));
        ASSERT_LT(at, 200);
        const std::string folder = dir_.File(std::string(op.what) + (nextIsWriter ? "-w" : "-o") +
                                             std::to_string(at));
        fs::create_directory(folder);
        const std::string t = folder + "/t.TAB", src = folder + "/src.TAB";
        ASSERT_TRUE(MakeTable(t, "old", 3)) << PXGetLastError();
        if (op.fresh.rows == 1) {
          ASSERT_TRUE(MakeTable(src, "src", 1)) << PXGetLastError();
        }
        const int status = platform::WaitChild(platform::StartChild([&]() {
          CrashEnv env(at);
          platform::ScopedEnv scoped(env);
          PXTableHandle h;
          if (op.fresh.rows == 1) {
            h = PXOpenTable(src.c_str(), PX_OPEN_READ_WRITE);
            if (!h || !PXRenameTable(h, "t")) return 1;
          } else {
            h = PXCreateTable(t.c_str(), fields, 2, &cs, 5);
            if (!h) return 1;
          }
          return PXCloseTable(h) == 1 ? kFinished : 1;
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
    std::set<std::string> names = Names(folder);
    const bool made = names.count("other.TAB") > 0;
    if (made) {
      for (const char* n : {"other.DAT", "other.ID", "other.MAP", "other.TAB"})
        EXPECT_EQ(names.erase(n), 1u) << n;
      // Made (empty) and perhaps filled: either way it opens.
      const Seen other = Look(folder + "/other.TAB");
      EXPECT_GE(other.rows, 0) << "error " << other.error;
      EXPECT_EQ(other.points, other.rows);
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

}  // namespace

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
