// Row changes under a kill: a child process makes a change of a table and
// is ended before its N-th write (every write, cut and rename, each piece of
// a gathered write on its own, so a gathered write is also cut in two), for
// every N until it finishes. The next open then finds every row old or new,
// the rows nobody changed byte for byte as they were, the count agreeing
// with the rows that read, and the field indexes with the rows. The table
// kinds: native, a dBASE file registered with a map part added, a native
// table with a field index; the changes: updates, inserts, an index made or
// dropped, and a load (rows added through the handle that made the table).
// Then the journal's refusals: a journal is played only onto the very files
// its change was writing, as a kill left them, found by the name of the
// definition as it is on disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "layerio.h"
#include "mapfile/foundation/error.h"
#include "mapfile/foundation/filejournal.h"
#include "platform/env.h"
#include "tests/mapfile/tables/pxrecords_fixture.h"
#include "tests/mapfile/tables/session_fixture.h"
#include "tests/support/crash_env.h"
#include "tests/support/kill_env.h"

namespace GSB_UNITY_ID {

namespace {

namespace fs = std::filesystem;

constexpr int kFinished = 0;
constexpr int kRows = 16;

using testsupport::KillEnv;

PXFieldInfo Field(const char* name, uint8_t type, uint8_t width = 0, uint8_t decimals = 0) {
  PXFieldInfo f{};
  std::memcpy(f.name, name, strnlen(name, sizeof f.name - 1));
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  return f;
}

using Region = pxrecords::CircleRegion;

// Row i's values and object: sizes that vary, so that the map file has
// blocks of several sizes and its index more than one node.
std::string RowText(int i) {
  return "\"name" + std::to_string(i % 5) + "\"\t" + std::to_string(i * 7) + "\t" +
         std::to_string(i) + ".25";
}
Region RowRegion(int i) {
  return Region(-80 + 0.1 * (i % 8), 35 + 0.1 * (i / 8), 12 + 23 * (i % 6), 0.02);
}

// A row as it reads: its text, its object's kind and every point.
std::string RowImage(PXTableHandle h, uint32_t row) {
  static char text[PX_ROW_TEXT_SIZE];
  PXObject object{};
  if (PXFetchRow(h, row, text, &object) != 1) return "unreadable";
  std::string image = text;
  image += "|" + std::to_string(object.u.bytes[PX_OBJECT_TYPE]);
  if (object.u.bytes[PX_OBJECT_TYPE] == PX_OBJECT_REGION) {
    uint32_t count = 0;
    const PXSection* sections = nullptr;
    std::memcpy(&count, object.u.bytes + PX_OBJECT_COUNT, sizeof count);
    std::memcpy(&sections, object.u.bytes + PX_OBJECT_REGION_POLYGONS, sizeof sections);
    for (uint32_t s = 0; s < count && sections; ++s) {
      image += "/";
      for (int32_t p = 0; p < sections[s].count; ++p)
        image += std::to_string(sections[s].points[p].x) + "," +
                 std::to_string(sections[s].points[p].y) + ";";
    }
  }
  return image;
}

// The text of a row's field (1-based), unquoted.
std::string KeyOf(const std::string& row, uint32_t field) {
  size_t from = 0;
  for (uint32_t f = 1; f < field; ++f) from = row.find('\t', from) + 1;
  std::string key = row.substr(from, row.find_first_of("\t|", from) - from);
  if (key.size() >= 2 && key.front() == '"') key = key.substr(1, key.size() - 2);
  return key;
}

// What a table holds, as its next open reads it.
struct Seen {
  int32_t error = 0;
  std::vector<std::string> rows;
  std::string indexes;  // PXGetIndexList
  std::string note;     // the metadata key "\\Note
  // For each indexed field, the rows each key finds.
  std::map<uint32_t, std::map<std::string, std::vector<uint32_t>>> found;
};

Seen Look(const std::string& path, const std::vector<uint32_t>& keyFields = {1}) {
  Seen seen;
  const PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ);
  if (!h) {
    seen.error = PXGetLastError();
    return seen;
  }
  uint32_t count = 0;
  EXPECT_EQ(PXGetRowCount(h, &count), 1);
  for (uint32_t r = 1; r <= count; ++r) seen.rows.push_back(RowImage(h, r));
  char list[4096] = "";
  PXGetIndexList(h, list);
  seen.indexes = list;
  char note[256] = "";
  if (PXGetMetadataValue(h, "\\Note", note, sizeof note) == 1) seen.note = note;
  for (uint32_t field : keyFields) {
    if (!PXGetFieldIndexId(h, field)) continue;
    for (const std::string& row : seen.rows) {
      const std::string key = KeyOf(row, field);
      if (seen.found[field].count(key)) continue;
      std::vector<uint32_t>& rows = seen.found[field][key];
      uint32_t at = 0;
      for (uint16_t got = PXFindIndexed(h, field, key.c_str(), 1, &at); got == 1;
           got = PXFindIndexed(h, field, key.c_str(), 2, &at))
        rows.push_back(at);
      // Equal keys come in no promised order.
      std::sort(rows.begin(), rows.end());
    }
  }
  EXPECT_EQ(PXCloseTable(h), 1);
  return seen;
}

// The rows of each key of a field as the rows read: what a whole index
// finds.
std::map<std::string, std::vector<uint32_t>> KeysOf(const std::vector<std::string>& rows,
                                                    uint32_t field) {
  std::map<std::string, std::vector<uint32_t>> keys;
  for (size_t r = 0; r < rows.size(); ++r) keys[KeyOf(rows[r], field)].push_back(uint32_t(r + 1));
  return keys;
}

// A copy of the folder's files with their times, which a registered
// table's definition is dated against.
void CopyFolder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from)) {
    const fs::path copy = to / e.path().filename();
    fs::copy_file(e.path(), copy);
    fs::last_write_time(copy, fs::last_write_time(e.path()));
  }
}

PXCoordSys LonLat() {
  PXCoordSys cs{};
  EXPECT_EQ(PXParseCoordSys("CoordSys Earth Projection 1, 104", &cs), 1);
  return cs;
}

const PXFieldInfo kFields[] = {Field("Name", 1, 12), Field("Count", 3), Field("Amount", 2, 10, 2)};

class RowChangeTest : public LayerioSessionTest {
 protected:
  // A native table of kRows rows in `folder` (t.TAB), closed.
  std::string MakeNative(const fs::path& folder, bool indexed, const char* name = "t.TAB") {
    fs::create_directories(folder);
    const std::string path = (folder / name).string();
    const PXCoordSys cs = LonLat();
    PXTableHandle h = PXCreateTable(path.c_str(), kFields, 3, &cs, 5);
    EXPECT_NE(h, 0u) << PXGetLastError();
    Fill(h);
    if (indexed) {
      EXPECT_EQ(PXCreateIndex(h, 1), 1) << PXGetLastError();
    }
    EXPECT_EQ(PXCloseTable(h), 1);
    return path;
  }

  // A dBASE file made elsewhere, registered in `folder` as r.TAB over
  // "rows.dbf", a map part added and filled.
  std::string MakeRegistered(const fs::path& folder) {
    const fs::path source = folder.parent_path() / (folder.filename().string() + "-dbf");
    fs::create_directories(source);
    fs::create_directories(folder);
    const std::string made = (source / "d.TAB").string();
    PXTableHandle h = PXCreateTable(made.c_str(), kFields, 3, nullptr, 1);
    EXPECT_NE(h, 0u) << PXGetLastError();
    for (int i = 1; i <= kRows; ++i) {
      uint32_t row = 0;
      EXPECT_EQ(PXInsertRow(h, RowText(i).c_str(), nullptr, &row), 1) << PXGetLastError();
    }
    EXPECT_EQ(PXCloseTable(h), 1);
    fs::copy_file(source / "d.DBF", folder / "rows.dbf");
    const std::string path = (folder / "r.TAB").string();
    h = PXRegisterTable(path.c_str(), (folder / "rows.dbf").string().c_str(), 1);
    EXPECT_NE(h, 0u) << PXGetLastError();
    EXPECT_EQ(PXCloseTable(h), 1);
    h = PXOpenTable(path.c_str(), PX_OPEN_READ_WRITE);
    EXPECT_NE(h, 0u) << PXGetLastError();
    const PXCoordSys cs = LonLat();
    EXPECT_EQ(PXCreateMap(h, &cs), 1) << PXGetLastError();
    for (int i = 1; i <= kRows; ++i) {
      Region region = RowRegion(i);
      EXPECT_EQ(PXUpdateRow(h, uint32_t(i), nullptr, &region.object), 1) << PXGetLastError();
    }
    EXPECT_EQ(PXCloseTable(h), 1);
    return path;
  }

  // The three kinds of table every kill test runs on, each made in a folder
  // it is given.
  struct Kind {
    const char* what;
    std::function<std::string(const fs::path&)> make;
  };
  std::vector<Kind> Kinds() {
    return {
        {"native", [this](const fs::path& f) { return MakeNative(f, false); }},
        {"registered dBASE", [this](const fs::path& f) { return MakeRegistered(f); }},
        {"field index", [this](const fs::path& f) { return MakeNative(f, true); }},
    };
  }

  // Rows 3 to 12 (or to `last`) take row 2's values and object, one call
  // each, then the handle closes.
  static bool UpdateRows(const std::string& path) { return UpdateRowsTo(path, 12); }
  static bool UpdateRowsTo(const std::string& path, uint32_t last) {
    const PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ_WRITE);
    if (!h) return false;
    static char text[PX_ROW_TEXT_SIZE];
    PXObject object{};
    if (PXFetchRow(h, 2, text, &object) != 1) return false;
    const std::string values = text;
    for (uint32_t r = 3; r <= last; ++r) {
      if (PXFetchRow(h, 2, text, &object) != 1 || PXUpdateRow(h, r, values.c_str(), &object) != 1)
        return false;
    }
    return PXCloseTable(h) == 1;
  }
  // What UpdateRows leaves: rows 3 to 12 as before or as row 2, the others
  // as before.
  static std::function<void(const Seen&)> OldOrNew(const Seen& before) {
    return [before](const Seen& seen) {
      ASSERT_EQ(seen.rows.size(), size_t(kRows));
      for (size_t r = 0; r < seen.rows.size(); ++r) {
        if (r + 1 >= 3 && r + 1 <= 12)
          EXPECT_TRUE(seen.rows[r] == before.rows[r] || seen.rows[r] == before.rows[1]) << r + 1;
        else
          EXPECT_EQ(seen.rows[r], before.rows[r]) << r + 1;
      }
    };
  }

  static void Fill(PXTableHandle h) {
    for (int i = 1; i <= kRows; ++i) {
      Region region = RowRegion(i);
      uint32_t row = 0;
      EXPECT_EQ(PXInsertRow(h, RowText(i).c_str(), &region.object, &row), 1) << PXGetLastError();
    }
  }

  // Runs `change` on the table at `path` (a copy of the pristine folder
  // each time) in a child ended before each write in turn; `check` judges
  // what the next open sees, after `first` (when given) has looked at the
  // folder as the kill left it. The number of kill points is returned.
  int KillAtEveryWrite(const fs::path& pristine, const std::string& name,
                       const std::function<bool(const std::string& path)>& change,
                       const std::function<void(const Seen& seen)>& check,
                       const std::vector<uint32_t>& keyFields = {1},
                       const std::function<void(const fs::path& work)>& copy = {},
                       const std::function<void(const fs::path& work)>& first = {}) {
    const fs::path work = dir_.File("work");
    const int failures =
        ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    for (int at = 0;; ++at) {
      SCOPED_TRACE("killed before write " + std::to_string(at));
      if (at > 2000) {
        ADD_FAILURE() << "the change never finished";
        return at;
      }
      if (copy)
        copy(work);
      else
        CopyFolder(pristine, work);
      const std::string path = (work / name).string();
      const int status = platform::WaitChild(platform::StartChild([&]() {
        KillEnv env(at);
        platform::ScopedEnv scoped(env);
        return change(path) ? kFinished : 1;
      }));
      EXPECT_TRUE(status == testsupport::kCrashed || status == kFinished) << status;
      if (first) first(work);
      const Seen seen = Look(path, keyFields);
      EXPECT_EQ(seen.error, 0);
      check(seen);
      for (const auto& [field, keys] : seen.found)
        EXPECT_EQ(keys, KeysOf(seen.rows, field)) << "the index of field " << field;
      // Nothing of the change is left beside the table.
      for (const auto& e : fs::directory_iterator(work))
        EXPECT_NE(e.path().extension(), ".journal") << e.path();
      if (status != testsupport::kCrashed) return at;
      if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() >
          failures)
        return at;
    }
  }
};

// Rows 3 to 12 take row 2's values and object, one call each, then the
// handle closes; rows 4 to 10 of a second run lose their objects.
TEST_F(RowChangeTest, AnUpdateKilledAtAnyWriteLeavesEachRowOldOrNew) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.what);
    const fs::path pristine = dir_.File(std::string("pristine-") + kind.what);
    const std::string name = fs::path(kind.make(pristine)).filename().string();
    const Seen before = Look((pristine / name).string());
    ASSERT_EQ(before.rows.size(), size_t(kRows));
    const int points = KillAtEveryWrite(pristine, name, UpdateRows, OldOrNew(before));
    EXPECT_GT(points, 20);
  }
}

// Row 1's values and object added eight times, one call each, into the
// table opened again; and a load: the same rows added through the handle
// that made the table, which the next open finds as made or whole.
TEST_F(RowChangeTest, AnInsertKilledAtAnyWriteLeavesTheRowsCommitted) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.what);
    const fs::path pristine = dir_.File(std::string("pristine-") + kind.what);
    const std::string name = fs::path(kind.make(pristine)).filename().string();
    const Seen before = Look((pristine / name).string());
    ASSERT_EQ(before.rows.size(), size_t(kRows));
    KillAtEveryWrite(
        pristine, name,
        [&](const std::string& path) {
          const PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ_WRITE);
          if (!h) return false;
          static char text[PX_ROW_TEXT_SIZE];
          PXObject object{};
          for (int k = 0; k < 8; ++k) {
            uint32_t row = 0;
            if (PXFetchRow(h, 1, text, &object) != 1 || PXInsertRow(h, text, &object, &row) != 1)
              return false;
          }
          return PXCloseTable(h) == 1;
        },
        [&](const Seen& seen) {
          ASSERT_GE(seen.rows.size(), size_t(kRows));
          ASSERT_LE(seen.rows.size(), size_t(kRows + 8));
          for (size_t r = 0; r < seen.rows.size(); ++r)
            EXPECT_EQ(seen.rows[r], before.rows[r < size_t(kRows) ? r : 0]) << r + 1;
        });
  }

  // The load: the table is made, then filled and closed with the kills.
  const fs::path pristine = dir_.File("pristine-load");
  fs::create_directories(pristine);
  const PXCoordSys cs = LonLat();
  const std::string made = (pristine / "t.TAB").string();
  PXTableHandle h = PXCreateTable(made.c_str(), kFields, 3, &cs, 5);
  ASSERT_NE(h, 0u);
  Fill(h);
  ASSERT_EQ(PXCloseTable(h), 1);
  const Seen whole = Look(made);
  KillAtEveryWrite(
      pristine, "t.TAB",
      [&](const std::string& path) {
        const PXTableHandle t = PXCreateTable(path.c_str(), kFields, 3, &cs, 5);
        if (!t) return false;
        Fill(t);
        return PXCloseTable(t) == 1;
      },
      [&](const Seen& seen) {
        if (seen.rows.empty()) return;
        EXPECT_EQ(seen.rows, whole.rows);
      });
}

// An index made on a table that has one already (its file changes in
// place) and on one that has none (a new file), an index dropped from a
// table with two (in place) and with one (the file goes), and metadata
// saved: the rows stay as they were, each index the definition names finds
// them all, and the metadata is the old or the new.
TEST_F(RowChangeTest, AnIndexMadeOrDroppedKilledAtAnyWriteLeavesAWholeTable) {
  const fs::path one = dir_.File("pristine-one");
  MakeNative(one, true);
  const fs::path none = dir_.File("pristine-none");
  MakeNative(none, false);
  const fs::path two = dir_.File("pristine-two");
  MakeNative(two, true);
  {
    const PXTableHandle h = PXOpenTable((two / "t.TAB").string().c_str(), PX_OPEN_READ_WRITE);
    ASSERT_EQ(PXCreateIndex(h, 2), 1) << PXGetLastError();
    ASSERT_EQ(PXCloseTable(h), 1);
  }
  const Seen before = Look((one / "t.TAB").string());
  struct Case {
    const char* what;
    fs::path pristine;
    std::function<uint16_t(PXTableHandle)> change;
  };
  const Case cases[] = {
      {"second index made", one, [](PXTableHandle h) { return PXCreateIndex(h, 2); }},
      {"first index made", none, [](PXTableHandle h) { return PXCreateIndex(h, 1); }},
      {"one of two dropped", two, [](PXTableHandle h) { return PXDropIndex(h, 1); }},
      {"the last dropped", one, [](PXTableHandle h) { return PXDropIndex(h, 1); }},
      {"metadata saved", one,
       [](PXTableHandle h) {
         return uint16_t(PXSetMetadataValue(h, "\\Note", "new") == 1 && PXSaveMetadata(h) == 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KillAtEveryWrite(
        c.pristine, "t.TAB",
        [&](const std::string& path) {
          const PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ_WRITE);
          return h && c.change(h) == 1 && PXCloseTable(h) == 1;
        },
        [&](const Seen& seen) {
          EXPECT_EQ(seen.rows, before.rows);
          EXPECT_TRUE(seen.note.empty() || seen.note == "new") << seen.note;
        },
        {1, 2});
  }
}

}  // namespace

namespace {

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The words of the library's first error record: the journal and why.
std::string ErrorText() {
  const layerio::ErrorStack* stack = layerio::Errors().errors;
  return stack && stack->count > 0 ? layerio::ErrorFormat(stack->records[0]) : "";
}

// The argument texts of the library's first error record, "first|second".
std::string ErrorArguments() {
  const layerio::ErrorStack* stack = layerio::Errors().errors;
  if (!stack || stack->count == 0) return "";
  const layerio::ErrorRecord& r = stack->records[0];
  auto text = [stack](const layerio::ErrorRecord::Slot& slot) {
    return slot.length ? std::string(stack->text + slot.offset) : std::string();
  };
  return text(r.arg0) + "|" + text(r.arg1);
}

// Reports every file as another user's.
struct ForeignFiles : platform::EnvWrapper {
  ForeignFiles() : EnvWrapper(platform::Env::Current()) {}
  int LinkStat(std::string_view p, platform::FileInfo* i) override {
    const int r = EnvWrapper::LinkStat(p, i);
    i->owner = EnvWrapper::EffectiveUser() + 1;
    return r;
  }
};

// Kills an update of row 3 of the table t.TAB (or `name`) in `folder` after
// its journal was written, before the table's files.
void KillAnUpdateAfterItsJournal(const fs::path& folder, const char* name = "t.TAB") {
  const int status = platform::WaitChild(platform::StartChild([&]() {
    KillEnv env(1);
    platform::ScopedEnv scoped(env);
    const PXTableHandle h = PXOpenTable((folder / name).string().c_str(), PX_OPEN_READ_WRITE);
    PXObject none{};
    return h && PXUpdateRow(h, 3, RowText(9).c_str(), &none) == 1 ? kFinished : 1;
  }));
  ASSERT_EQ(status, testsupport::kCrashed);
}

// A journal that fails a check is never played: the open fails with 1942
// and no file changes; one a live writer holds makes the table one in use
// (825); a stale one of the user's own goes with the next open.
TEST_F(RowChangeTest, AJournalThatFailsACheckIsNotPlayed) {
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, false);
  // Killed after the journal of an update was written, before the files.
  const fs::path left = dir_.File("left");
  CopyFolder(pristine, left);
  ASSERT_NO_FATAL_FAILURE(KillAnUpdateAfterItsJournal(left));
  ASSERT_TRUE(fs::exists(left / "t.journal"));

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    bool foreign;        // every file reported as another user's
    std::string reason;  // what the refusal says
  };
  const Case cases[] = {
      {"another user's", [](const fs::path&) {}, true,
       "it belongs to user " + std::to_string(platform::Env::Current().EffectiveUser() + 1)},
      {"writable by others",
       [](const fs::path& f) { fs::permissions(f / "t.journal", fs::perms(0666)); }, false,
       "others may write it"},
      {"a link",
       [](const fs::path& f) {
         fs::rename(f / "t.journal", f / "elsewhere");
         fs::create_symlink("elsewhere", f / "t.journal");
       },
       false, "a link, a folder or a device stands at its name"},
      {"a damaged header",
       [](const fs::path& f) {
         std::fstream io(f / "t.journal", std::ios::in | std::ios::out | std::ios::binary);
         io.seekp(30);
         io.put('\x7f');
       },
       false, "it is no whole journal of a change"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path work = dir_.File("work");
    CopyFolder(left, work);
    c.spoil(work);
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(work))
      before[e.path().filename().string()] = Bytes(e.path());
    {
      ForeignFiles foreign;
      std::unique_ptr<platform::ScopedEnv> scope;
      if (c.foreign) scope = std::make_unique<platform::ScopedEnv>(foreign);
      EXPECT_EQ(PXOpenTable((work / "t.TAB").string().c_str(), PX_OPEN_READ), 0u);
      EXPECT_EQ(PXGetLastError(), PX_ERROR_ROW_JOURNAL);
      EXPECT_NE(ErrorText().find(c.reason), std::string::npos) << ErrorText();
    }
    for (const auto& [name, bytes] : before) EXPECT_EQ(Bytes(work / name), bytes) << name;
  }

  // A stale journal (no change under way) of the user's own goes; the
  // journal left above is played.
  const fs::path work = dir_.File("work");
  CopyFolder(left, work);
  {
    std::fstream io(work / "t.journal", std::ios::in | std::ios::out | std::ios::binary);
    io.write("GSBROWJ0", 8);
  }
  EXPECT_EQ(Look((work / "t.TAB").string()).error, 0);
  EXPECT_FALSE(fs::exists(work / "t.journal"));
  const Seen played = Look((left / "t.TAB").string());
  EXPECT_EQ(played.rows, Look((pristine / "t.TAB").string()).rows);
  EXPECT_FALSE(fs::exists(left / "t.journal"));

  // A writer alive in another process: the table is in use.
  const fs::path live = dir_.File("live");
  CopyFolder(pristine, live);
  const std::string ready = (live / "ready").string(), done = (live / "done").string();
  const int64_t writer = platform::StartChild([&]() {
    const PXTableHandle h = PXOpenTable((live / "t.TAB").string().c_str(), PX_OPEN_READ_WRITE);
    PXObject none{};
    if (!h || PXUpdateRow(h, 3, RowText(9).c_str(), &none) != 1) return 1;
    std::ofstream(ready).put('1');
    while (!fs::exists(done)) usleep(1000);
    return PXCloseTable(h) == 1 ? kFinished : 1;
  });
  while (!fs::exists(ready)) usleep(1000);
  EXPECT_TRUE(fs::exists(live / "t.journal"));
  EXPECT_EQ(PXOpenTable((live / "t.TAB").string().c_str(), PX_OPEN_READ), 0u);
  EXPECT_EQ(PXGetLastError(), 825);
  std::ofstream(done).put('1');
  EXPECT_EQ(platform::WaitChild(writer), kFinished);
  EXPECT_FALSE(fs::exists(live / "t.journal"));
  EXPECT_EQ(Look((live / "t.TAB").string()).error, 0);
}

// Each file of a folder: its bytes and its modification time (of a
// symbolic link, where it leads).
std::map<std::string, std::string> FilesAndTimes(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    files[e.path().filename().string()] =
        e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
                       : Bytes(e.path()) + "@" +
                             std::to_string(e.last_write_time().time_since_epoch().count());
  return files;
}

// The folder's files dated an hour back, so that any touch shows.
void Backdate(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    fs::last_write_time(e.path(), e.last_write_time() - std::chrono::hours(1));
}

// A file at the journal's name is stale only when it is empty or begins with
// the cleared mark: then it goes, or a writer takes it over (cut, so that
// what followed the mark cannot pass for records of the new change).
// Anything else may be the user's own file: it is refused as a damaged
// journal and left as it is, at an open and at a change's first write alike,
// and the refused change leaves the table's files as they were, times too.
TEST_F(RowChangeTest, AFileAtTheJournalsNameIsStaleOnlyWhenEmptyOrCleared) {
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, false);
  Backdate(pristine);
  const std::string old(100000, 'z');
  struct Case {
    const char* what;
    std::string bytes;
    bool stale;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"cleared, old bytes after the mark", "GSBROWJ0" + old, true},
      {"eight zero bytes and more", std::string(8, '\0') + "notes", false},
      {"shorter than the mark", "abc", false},
      {"a text of the user's", "what I changed in t\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path work = dir_.File("work");
    const fs::path journal = work / "t.journal";
    const std::string path = (work / "t.TAB").string();
    // At the open.
    CopyFolder(pristine, work);
    std::ofstream(journal, std::ios::binary) << c.bytes;
    EXPECT_EQ(Look(path).error, c.stale ? 0 : PX_ERROR_ROW_JOURNAL);
    EXPECT_EQ(fs::exists(journal), !c.stale);
    if (!c.stale) {
      EXPECT_EQ(Bytes(journal), c.bytes);
    }

    // At the first write of a change, the file made after the open.
    CopyFolder(pristine, work);
    const PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ_WRITE);
    ASSERT_NE(h, 0u);
    std::ofstream(journal, std::ios::binary) << c.bytes;
    const auto before = FilesAndTimes(work);
    PXObject none{};
    if (c.stale) {
      EXPECT_EQ(PXUpdateRow(h, 3, RowText(9).c_str(), &none), 1) << PXGetLastError();
      EXPECT_LT(fs::file_size(journal), old.size());
      EXPECT_EQ(PXCloseTable(h), 1);
      EXPECT_FALSE(fs::exists(journal));
      EXPECT_NE(Look(path).rows, Look((pristine / "t.TAB").string()).rows);
    } else {
      EXPECT_EQ(PXUpdateRow(h, 3, RowText(9).c_str(), &none), 0);
      EXPECT_EQ(PXGetLastError(), PX_ERROR_ROW_JOURNAL);
      EXPECT_EQ(FilesAndTimes(work), before);
      EXPECT_EQ(PXCloseTable(h), 1);
      EXPECT_EQ(Bytes(journal), c.bytes);
    }
  }
}

// Another opener may find the journal a writer has just made (or taken
// over) before the writer locks it, take it for a stale one and remove it.
// The writer then looks again and makes it anew, for a short while; when it
// goes on losing it, it refuses the change as one of a table in use (825):
// it never writes a journal no name reaches.
TEST_F(RowChangeTest, AJournalRemovedBeforeItsWriterLocksItIsMadeAgain) {
  // Removes the journal right after each of the first `times` opens of it
  // for writing, as that other opener would.
  struct Snatcher : platform::EnvWrapper {
    explicit Snatcher(int times) : EnvWrapper(platform::Env::Current()), times(times) {}
    int Open(std::string_view p, unsigned flags, int permission) override {
      const int fd = EnvWrapper::Open(p, flags, permission);
      if (fd >= 0 && (flags & platform::kWrite) && p.ends_with(".journal") && times > 0) {
        --times;
        EnvWrapper::Remove(p);
      }
      return fd;
    }
    int times;
  };
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, false);
  const Seen committed = Look((pristine / "t.TAB").string());
  for (const bool takenOver : {false, true}) {
    // Every time: longer than the writer waits.
    constexpr int kAlways = 1000000;
    for (const int times : {1, 2, kAlways}) {
      SCOPED_TRACE(std::string(takenOver ? "taken over" : "made") + ", removed " +
                   std::to_string(times) + " times");
      const fs::path work = dir_.File("work");
      const fs::path journal = work / "t.journal";
      CopyFolder(pristine, work);
      const std::string path = (work / "t.TAB").string();
      const PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ_WRITE);
      ASSERT_NE(h, 0u);
      if (takenOver) std::ofstream(journal, std::ios::binary).flush();
      int16_t updated = 0;
      {
        Snatcher snatcher(times);
        platform::ScopedEnv scope(snatcher);
        PXObject none{};
        updated = PXUpdateRow(h, 3, RowText(9).c_str(), &none);
      }
      if (times != kAlways) {
        EXPECT_EQ(updated, 1) << PXGetLastError();
        // The journal the change wrote, and its commit cleared, is the one
        // at the name.
        ASSERT_TRUE(fs::exists(journal));
        EXPECT_EQ(Bytes(journal).substr(0, 8), "GSBROWJ0");
      } else {
        EXPECT_EQ(updated, 0);
        EXPECT_EQ(PXGetLastError(), 825);
      }
      EXPECT_EQ(PXCloseTable(h), 1);
      EXPECT_FALSE(fs::exists(journal));
      EXPECT_EQ(Look(path).rows == committed.rows, times == kAlways);
    }
  }
}

// A playback writes only onto the files it checked: another file put in
// the place of one after its check is never written (the open fails) and
// the journal stays; a link put there to the very file checked leads the
// playback to that file.
TEST_F(RowChangeTest, APlaybackWritesOnlyOntoTheFilesItChecked) {
  // Puts something else at the data file's name just before it is opened
  // for writing.
  struct Swapper : platform::EnvWrapper {
    explicit Swapper(bool link) : EnvWrapper(platform::Env::Current()), link(link) {}
    int Open(std::string_view p, unsigned flags, int permission) override {
      const fs::path at(p);
      if ((flags & platform::kWrite) && at.extension() == ".DAT" && !done) {
        done = true;
        const fs::path aside = at.parent_path() / "aside.DAT";
        if (link) {
          fs::rename(at, aside);
          fs::create_symlink(aside.filename(), at);
        } else {
          fs::copy_file(at, aside);
          fs::rename(aside, at);
        }
      }
      return EnvWrapper::Open(p, flags, permission);
    }
    bool link;
    bool done = false;
  };
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, false);
  const Seen committed = Look((pristine / "t.TAB").string());
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to the file" : "another file");
    const fs::path work = dir_.File("work");
    CopyFolder(pristine, work);
    ASSERT_NO_FATAL_FAILURE(KillAnUpdateAfterItsJournal(work));
    const std::string journal = Bytes(work / "t.journal"), data = Bytes(work / "t.DAT");
    Swapper swapper(link);
    PXTableHandle h = 0;
    {
      platform::ScopedEnv scope(swapper);
      h = PXOpenTable((work / "t.TAB").string().c_str(), PX_OPEN_READ);
    }
    EXPECT_TRUE(swapper.done);
    if (link) {
      ASSERT_NE(h, 0u) << PXGetLastError();
      EXPECT_EQ(PXCloseTable(h), 1);
      EXPECT_FALSE(fs::exists(work / "t.journal"));
      EXPECT_TRUE(fs::is_symlink(work / "t.DAT"));
      EXPECT_EQ(Look((work / "t.TAB").string()).rows, committed.rows);
    } else {
      EXPECT_EQ(h, 0u);
      EXPECT_EQ(PXGetLastError(), PX_ERROR_ROW_JOURNAL);
      EXPECT_EQ(Bytes(work / "t.journal"), journal);
      EXPECT_EQ(Bytes(work / "t.DAT"), data);
    }
  }
}

// Every file under a folder, by its path there, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = Bytes(e.path());
  return files;
}

layerio::JournalFileId IdOf(const fs::path& path) {
  platform::FileInfo info;
  EXPECT_EQ(platform::Env::Current().RawStat(path.string(), &info), 0) << path;
  return layerio::JournalIdOf(info);
}

// A journal made by hand at `path` for one file of role 1: its committed
// size, and an image of page 0 when given. Knowing the file's identity and
// its own (which only someone who has seen both can write) unless told
// not to.
void ForgeJournal(const fs::path& path, const fs::path& file, int64_t size,
                  const std::string& image, bool knowing) {
  std::ofstream(path, std::ios::binary).flush();
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  layerio::JournalHeader h;
  h.change = 5;
  h.count = 1;
  h.roles[0] = 1;
  h.sizes[0] = size;
  if (knowing) {
    h.journal = IdOf(path);
    h.files[0] = IdOf(file);
  }
  std::string bytes(size_t(layerio::kJournalHeaderBytes), '\0');
  layerio::JournalEncodeHeader(h, reinterpret_cast<unsigned char*>(bytes.data()));
  if (!image.empty()) {
    layerio::JournalRecord r;
    r.role = 1;
    r.held = int32_t(image.size());
    r.bytes = reinterpret_cast<const unsigned char*>(image.data());
    std::string record(size_t(layerio::kJournalRecordBytes), '\0');
    layerio::JournalEncodeRecord(h.change, r, reinterpret_cast<unsigned char*>(record.data()));
    bytes += record;
  }
  std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

// A table received with a journal beside it reaches no file through it:
// not a dBASE file elsewhere that its definition names (with a journal
// made anywhere, or one that somehow knows the file's identity), not the
// data of a text table, whose changes no journal keeps. The open fails
// with 1942 saying why, and every file stays byte for byte.
TEST_F(RowChangeTest, AReceivedTableReachesNoFileThroughItsJournal) {
  const fs::path recv = dir_.File("recv"), keep = dir_.File("keep");
  fs::create_directories(recv);
  fs::create_directories(keep);
  {
    const PXTableHandle h = PXCreateTable(dir_.File("d.TAB").c_str(), kFields, 3, nullptr, 1);
    ASSERT_NE(h, 0u) << PXGetLastError();
    uint32_t row = 0;
    for (int i = 1; i <= kRows; ++i)
      ASSERT_EQ(PXInsertRow(h, RowText(i).c_str(), nullptr, &row), 1);
    ASSERT_EQ(PXCloseTable(h), 1);
  }
  fs::copy_file(dir_.File("d.DBF"), keep / "budget.dbf");
  std::ofstream(keep / "notes.txt") << "a,b\n1,2\n";
  const std::string header = "!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n";
  std::ofstream(recv / "reg.TAB") << header << "  File \"../keep/budget.dbf\"\n  Type DBF\n";
  std::ofstream(recv / "txt.TAB") << header
                                  << "  File \"../keep/notes.txt\"\n  Type ASCII\n"
                                     "  Delimiter \",\"\n";
  struct Case {
    const char* what;
    const char* table;
    const char* data;
    int64_t size;
    bool knowing;
    const char* reason;
  };
  const Case cases[] = {
      {"dBASE data elsewhere", "reg", "budget.dbf", 100, false, "is not the file its change wrote"},
      {"dBASE data elsewhere, the journal knowing its files", "reg", "budget.dbf", 100, true,
       "are not the files its change was writing"},
      {"text data", "txt", "notes.txt", 0, true,
       "names a file that no change of this table writes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path journal = recv / (std::string(c.table) + ".journal");
    ForgeJournal(journal, keep / c.data, c.size, c.size ? std::string(100, 'A') : "", c.knowing);
    const auto before = Tree(dir_.path());
    EXPECT_EQ(PXOpenTable((recv / (std::string(c.table) + ".TAB")).string().c_str(), PX_OPEN_READ),
              0u);
    EXPECT_EQ(PXGetLastError(), PX_ERROR_ROW_JOURNAL);
    const std::string text = ErrorText();
    EXPECT_NE(text.find("The row journal " + journal.string() + " was not played"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_EQ(Tree(dir_.path()), before);
    fs::remove(journal);
  }
}

// Kills an update of ten rows half way: rows 3 to 7 take row 2's values,
// one call each, and the update of row 8 is killed after its journal and
// the first page it wrote.
void KillTenUpdatesHalfWay(const fs::path& table) {
  const int status = platform::WaitChild(platform::StartChild([&]() {
    const PXTableHandle h = PXOpenTable(table.string().c_str(), PX_OPEN_READ_WRITE);
    static char text[PX_ROW_TEXT_SIZE];
    PXObject object{};
    if (!h || PXFetchRow(h, 2, text, &object) != 1) return 1;
    const std::string values = text;
    for (uint32_t r = 3; r <= 7; ++r)
      if (PXUpdateRow(h, r, values.c_str(), &object) != 1) return 1;
    KillEnv env(2);
    platform::ScopedEnv scoped(env);
    PXUpdateRow(h, 8, values.c_str(), &object);
    return 1;
  }));
  ASSERT_EQ(status, testsupport::kCrashed);
  ASSERT_TRUE(fs::exists(fs::path(table).replace_extension(".journal")));
}

// The journal a kill left is played onto no other files: not onto a
// backup's bytes copied back into the table's files, not onto other files
// put at the table's names, not onto another table it was moved beside.
// Each open fails with 1942 saying so, and every file stays as it was.
TEST_F(RowChangeTest, AJournalLeftByAKillIsPlayedOntoNoOtherFiles) {
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, false);
  const char* const kFiles[] = {"t.TAB", "t.DAT", "t.MAP", "t.ID"};
  struct Case {
    const char* what;
    std::function<void(const fs::path& work)> after;
    const char* table;  // the table opened next
  };
  const Case cases[] = {
      {"a backup's bytes copied back into the files",
       [&](const fs::path& work) {
         for (const char* f : kFiles)
           std::ofstream(work / f, std::ios::binary | std::ios::trunc) << Bytes(pristine / f);
       },
       "t.TAB"},
      {"other files at the table's names",
       [&](const fs::path& work) {
         for (const char* f : kFiles) {
           fs::remove(work / f);
           fs::copy_file(pristine / f, work / f);
         }
       },
       "t.TAB"},
      {"the journal moved beside another table",
       [&](const fs::path& work) {
         for (const char* f : kFiles)
           fs::copy_file(pristine / f, work / ("k" + std::string(f).substr(1)));
         fs::rename(work / "t.journal", work / "k.journal");
       },
       "k.TAB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path work = dir_.File("work");
    CopyFolder(pristine, work);
    ASSERT_NO_FATAL_FAILURE(KillTenUpdatesHalfWay(work / "t.TAB"));
    c.after(work);
    const auto before = Tree(work);
    EXPECT_EQ(PXOpenTable((work / c.table).string().c_str(), PX_OPEN_READ), 0u);
    EXPECT_EQ(PXGetLastError(), PX_ERROR_ROW_JOURNAL);
    EXPECT_NE(ErrorText().find("are not the files its change was writing"), std::string::npos)
        << ErrorText();
    EXPECT_EQ(Tree(work), before);
  }
}

// A table found in another letter case than its files' keeps one journal,
// named after its definition as it is on disk: a change through T.TAB of
// the table t.TAB, killed at any write, is played by the next open through
// t.TAB, and the other way round. Two definitions whose names differ in
// case over one set of files (T.TAB beside t.TAB, each finding t.DAT,
// t.MAP and t.ID) find each other's journal too.
TEST_F(RowChangeTest, ATableReachedInAnotherLetterCaseKeepsOneJournal) {
  struct Case {
    const char* what;
    const char* made;
    const char* other;  // the name changed through
    bool twoDefinitions;
  };
  const Case cases[] = {
      {"files t.*, changed through T.TAB", "t.TAB", "T.TAB", false},
      {"files T.*, changed through t.TAB", "T.TAB", "t.TAB", false},
      {"T.TAB beside t.TAB, changed through T.TAB", "t.TAB", "T.TAB", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path pristine =
        dir_.File(std::string("pristine-") + c.made + c.other + (c.twoDefinitions ? "-two" : ""));
    MakeNative(pristine, false, c.made);
    if (c.twoDefinitions) fs::copy_file(pristine / c.made, pristine / c.other);
    const Seen before = Look((pristine / c.made).string());
    ASSERT_EQ(before.rows.size(), size_t(kRows));
    KillAtEveryWrite(
        pristine, c.made,
        [&](const std::string& path) {
          return UpdateRows((fs::path(path).parent_path() / c.other).string());
        },
        OldOrNew(before));
  }
}

// A table reached through another folder's links to its four files is the
// table where they lead: a change through the links, killed at any write,
// keeps its journal beside the files themselves, so that an open of them
// by their own names plays it back; and an index made through the links is
// made there too, the definition rewritten where the link leads and the
// link left as it is, so that either name finds every row by it.
TEST_F(RowChangeTest, ATableReachedThroughLinksKeepsItsJournalAndIndexBesideItsFiles) {
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, false);
  const Seen before = Look((pristine / "t.TAB").string());
  const char* const kFiles[] = {"t.TAB", "t.DAT", "t.MAP", "t.ID"};
  auto linked = [&](const fs::path& work) {
    fs::remove_all(work);
    fs::create_directories(work);
    CopyFolder(pristine, work / "real");
    fs::create_directories(work / "view");
    for (const char* f : kFiles) fs::create_symlink(work / "real" / f, work / "view" / f);
  };
  KillAtEveryWrite(
      pristine, "real/t.TAB",
      [&](const std::string& path) {
        return UpdateRows((fs::path(path).parent_path().parent_path() / "view/t.TAB").string());
      },
      OldOrNew(before), {1}, linked);

  const fs::path work = dir_.File("indexed");
  linked(work);
  const std::string view = (work / "view/t.TAB").string(), real = (work / "real/t.TAB").string();
  PXTableHandle h = PXOpenTable(view.c_str(), PX_OPEN_READ_WRITE);
  ASSERT_NE(h, 0u) << PXGetLastError();
  ASSERT_EQ(PXCreateIndex(h, 1), 1) << PXGetLastError();
  ASSERT_EQ(PXCloseTable(h), 1);
  EXPECT_TRUE(fs::is_symlink(work / "view/t.TAB"));
  EXPECT_TRUE(fs::exists(work / "real/t.IND"));
  EXPECT_FALSE(fs::exists(work / "view/t.IND"));
  // Row 3 takes row 9's values through the files' own names.
  h = PXOpenTable(real.c_str(), PX_OPEN_READ_WRITE);
  ASSERT_NE(h, 0u) << PXGetLastError();
  PXObject none{};
  ASSERT_EQ(PXUpdateRow(h, 3, RowText(9).c_str(), &none), 1) << PXGetLastError();
  ASSERT_EQ(PXCloseTable(h), 1);
  const Seen throughLinks = Look(view), direct = Look(real);
  EXPECT_EQ(throughLinks.rows, direct.rows);
  EXPECT_EQ(throughLinks.found.at(1), KeysOf(direct.rows, 1));
  EXPECT_EQ(KeyOf(direct.rows[2], 1), "name4");
}

// The definition t.TAB of `from` copied to `to` as the definition of
// another table, naming t's data file by a File clause (`data`, as the
// clause gives it), with copies of t's map file and .ID of its own.
void DefineOverDataOf(const fs::path& from, const fs::path& to, const std::string& data) {
  fs::create_directories(to.parent_path());
  std::string text = Bytes(from / "t.TAB");
  const size_t at = text.find('\n', text.find("Definition Table"));
  ASSERT_NE(at, std::string::npos) << text;
  const std::string end = text[at - 1] == '\r' ? "\r\n" : "\n";
  text.insert(at + 1, "  File \"" + data + "\"" + end);
  std::ofstream(to, std::ios::binary) << text;
  for (const char* e : {".MAP", ".ID"})
    fs::copy_file(from / (std::string("t") + e), fs::path(to).replace_extension(e));
}

// A row as its data reads, without its object (a table over another's data
// file has a map part of its own).
std::vector<std::string> DataOf(const std::vector<std::string>& rows) {
  std::vector<std::string> data;
  for (const std::string& row : rows) data.push_back(row.substr(0, row.find('|')));
  return data;
}

// Tables that share files: b/t.TAB, a definition of its own, whose t.DAT,
// t.MAP and t.ID are symbolic links to a/t.*, the files of the table
// a/t.TAB; u.TAB beside t.TAB, its u.* leading to t.*; a table whose data
// and map files lead to a folder with no table; b/v.TAB, whose File clause
// names a/t.DAT, directly or through a folder link in its path (b/sub
// leading to a), with a map part of its own. A change through the other
// table is refused before it writes a byte (a child that would be killed at
// its first write finishes refused), whatever the kind of change, in words
// that name the file and what to do, and every table reads as before; a
// rename or delete of the table of links moves or removes the links alone,
// of the table over another folder's data file is refused alike.
// A change through the files' own table, killed at any write, is never
// read through the other but as its last commit: that one is refused in
// words while the journal waits (or reads the last commit), the files' own
// table plays it back, and then both read the same rows, old or new.
TEST_F(RowChangeTest, TablesSharingFilesReadOldOrNewAtEveryKill) {
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, false);
  const Seen before = Look((pristine / "t.TAB").string());
  struct Layout {
    const char* what;
    const char* own;    // the files' own table ("" none)
    const char* other;  // the table over them
    std::function<void(const fs::path& work)> make;
    // What the refusal of a change through the other table says: the file
    // its words begin with (relative to the work folder), and their end.
    const char* first;
    const char* then;
    const char* todo;
    bool links;  // the other table's files are links (else it has a map part of its own)
  };
  auto linkInto = [](const fs::path& work, const char* from, const char* to, const char* stem,
                     std::vector<const char*> extensions, bool definition) {
    if (definition) fs::copy_file(work / to / "t.TAB", work / from / (std::string(stem) + ".TAB"));
    for (const char* e : extensions)
      fs::create_symlink(
          fs::path(std::string(from) == to ? "" : "../" + std::string(to)) / (std::string("t") + e),
          work / from / (std::string(stem) + e));
  };
  constexpr const char* kLinkWords = " is a symbolic link to ";
  constexpr const char* kLinkTodo =
      "give this table files of its own (copies in place of the links)";
  constexpr const char* kOutsideWords = " lies outside the folder of the table's definition";
  constexpr const char* kOutsideTodo =
      "give this table a data file of its own (a copy beside its definition)";
  const Layout layouts[] = {
      {"another folder's files", "a/t.TAB", "b/t.TAB",
       [&](const fs::path& work) {
         CopyFolder(pristine, work / "a");
         fs::create_directories(work / "b");
         linkInto(work, "b", "a", "t", {".DAT", ".MAP", ".ID"}, true);
       },
       "b/t.ID", kLinkWords, kLinkTodo, true},
      {"files of the table beside it", "s/t.TAB", "s/u.TAB",
       [&](const fs::path& work) {
         CopyFolder(pristine, work / "s");
         linkInto(work, "s", "s", "u", {".DAT", ".MAP", ".ID"}, true);
       },
       "s/u.ID", kLinkWords, kLinkTodo, true},
      {"data and map files in a folder with no table", "", "b/t.TAB",
       [&](const fs::path& work) {
         CopyFolder(pristine, work / "b");
         fs::create_directories(work / "a");
         for (const char* f : {"t.DAT", "t.MAP"}) {
           fs::rename(work / "b" / f, work / "a" / f);
           fs::create_symlink(fs::path("../a") / f, work / "b" / f);
         }
       },
       "b/t.MAP", kLinkWords, kLinkTodo, true},
      {"a File clause naming another folder's data file", "a/t.TAB", "b/v.TAB",
       [&](const fs::path& work) {
         CopyFolder(pristine, work / "a");
         DefineOverDataOf(work / "a", work / "b/v.TAB", "../a/t.DAT");
       },
       "a/t.DAT", kOutsideWords, kOutsideTodo, false},
      {"a File clause through a folder link", "a/t.TAB", "b/v.TAB",
       [&](const fs::path& work) {
         CopyFolder(pristine, work / "a");
         DefineOverDataOf(work / "a", work / "b/v.TAB", "sub/t.DAT");
         fs::create_directory_symlink("../a", work / "b/sub");
       },
       "b/sub/t.DAT", ", which is ", kOutsideTodo, false},
  };
  struct Change {
    const char* what;
    std::function<uint16_t(PXTableHandle)> run;
  };
  const Change changes[] = {
      {"an update",
       [](PXTableHandle h) {
         PXObject none{};
         return PXUpdateRow(h, 3, RowText(9).c_str(), &none);
       }},
      {"an insert",
       [](PXTableHandle h) {
         uint32_t row = 0;
         return PXInsertRow(h, RowText(9).c_str(), nullptr, &row);
       }},
      {"an index made", [](PXTableHandle h) { return PXCreateIndex(h, 1); }},
  };
  const fs::path work = dir_.File("work");
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    auto fresh = [&](const fs::path& w) {
      fs::remove_all(w);
      fs::create_directories(w);
      layout.make(w);
    };
    const std::string other = (work / layout.other).string();
    // Every file of the layout, its bytes and time.
    auto stamped = [&] {
      std::map<std::string, std::string> files;
      for (const char* f : {"a", "b", "s"})
        if (fs::exists(work / f))
          for (const auto& [name, bytes] : FilesAndTimes(work / f)) files[f + ("/" + name)] = bytes;
      return files;
    };
    for (const Change& change : changes) {
      SCOPED_TRACE(change.what);
      fresh(work);
      for (const char* f : {"a", "b", "s"})
        if (fs::exists(work / f)) Backdate(work / f);
      const auto files = stamped();
      const int status = platform::WaitChild(platform::StartChild([&]() {
        KillEnv env(0);
        platform::ScopedEnv scoped(env);
        const PXTableHandle h = PXOpenTable(other.c_str(), PX_OPEN_READ_WRITE);
        if (!h) return 2;
        const bool refused =
            change.run(h) == 0 && PXGetLastError() == PX_ERROR_ROW_JOURNAL &&
            ErrorText().find(layout.then) != std::string::npos &&
            ErrorText().find("Nothing of the change was written") != std::string::npos;
        PXCloseTable(h);
        return refused ? kFinished : 3;
      }));
      EXPECT_EQ(status, kFinished) << "2: not opened, 3: not refused so, 77: it wrote";
      EXPECT_EQ(stamped(), files);
      EXPECT_EQ(Look(other).rows, before.rows);
      if (*layout.own) {
        EXPECT_EQ(Look((work / layout.own).string()).rows, before.rows);
      }
    }
    // The words say which file and what to do.
    fresh(work);
    {
      const PXTableHandle h = PXOpenTable(other.c_str(), PX_OPEN_READ_WRITE);
      ASSERT_NE(h, 0u) << PXGetLastError();
      PXObject none{};
      EXPECT_EQ(PXUpdateRow(h, 3, RowText(9).c_str(), &none), 0);
      const std::string text = ErrorText();
      const fs::path first = work / layout.first;
      const std::string real = fs::canonical(first).string();
      EXPECT_NE(text.find(fs::path(other).replace_extension(".journal").string() +
                          " cannot be made: " + first.string() + layout.then +
                          (real == first.string() ? "" : real)),
                std::string::npos)
          << text;
      EXPECT_NE(text.find(layout.todo), std::string::npos) << text;
      EXPECT_EQ(PXCloseTable(h), 1);
    }
    // A rename and a delete of the table of links move and remove names.
    // Of a table whose File clause names another folder's data file they
    // are refused before they touch a file (a child that would be killed at
    // its first write, rename or removal finishes refused), in words that
    // name the file and what to do, and the handle stays the table's.
    const fs::path sharedFolder = work / (std::string(layout.other) == "s/u.TAB" ? "s" : "a");
    auto shared = [&] {
      std::map<std::string, std::string> files;
      for (const char* f : {"t.DAT", "t.MAP", "t.ID"})
        if (fs::exists(sharedFolder / f)) files[f] = Bytes(sharedFolder / f);
      return files;
    };
    const std::string renamed = (fs::path(other).parent_path() / "v2.TAB").string();
    for (const bool rename : {true, false}) {
      SCOPED_TRACE(rename ? "a rename" : "a delete");
      fresh(work);
      const auto kept = shared();
      if (!layout.links) {
        for (const char* f : {"a", "b"}) Backdate(work / f);
        const auto files = stamped();
        auto run = [&](PXTableHandle h) {
          return rename ? PXRenameTable(h, renamed.c_str()) : PXDeleteTable(h);
        };
        const int status = platform::WaitChild(platform::StartChild([&]() {
          KillEnv env(0);
          platform::ScopedEnv scoped(env);
          const PXTableHandle h = PXOpenTable(other.c_str(), PX_OPEN_READ_WRITE);
          if (!h) return 2;
          const bool refused = run(h) == 0 && PXGetLastError() == PX_ERROR_ROW_JOURNAL;
          return refused && PXCloseTable(h) == 1 ? kFinished : 3;
        }));
        EXPECT_EQ(status, kFinished) << "2: not opened, 3: not refused, 77: it wrote";
        EXPECT_EQ(stamped(), files);
        const PXTableHandle h = PXOpenTable(other.c_str(), PX_OPEN_READ_WRITE);
        ASSERT_NE(h, 0u) << PXGetLastError();
        EXPECT_EQ(run(h), 0);
        EXPECT_EQ(PXGetLastError(), PX_ERROR_ROW_JOURNAL);
        char words[PX_ERROR_TEXT_SIZE] = "";
        EXPECT_EQ(PXGetLastErrorText(words, sizeof words), 1);
        const fs::path first = work / layout.first;
        const std::string real = fs::canonical(first).string();
        EXPECT_EQ(std::string(words).substr(0, std::string(words).find(" lies outside ")),
                  "The table " + other + " cannot be " + (rename ? "renamed" : "deleted") +
                      ": its data file " + first.string() +
                      (real == first.string() ? "" : ", which is " + real + ","))
            << words;
        EXPECT_NE(std::string(words).find(rename ? "Nothing was renamed; rename the table whose "
                                                 : "Nothing was removed; delete the table whose "),
                  std::string::npos)
            << words;
        EXPECT_EQ(DataOf({RowImage(h, 3)}), DataOf({before.rows[2]}));
        EXPECT_EQ(PXCloseTable(h), 1);
        EXPECT_EQ(stamped(), files);
        EXPECT_EQ(DataOf(Look(other).rows), DataOf(before.rows));
        EXPECT_EQ(Look((work / layout.own).string()).rows, before.rows);
        continue;
      }
      const PXTableHandle h = PXOpenTable(other.c_str(), PX_OPEN_READ_WRITE);
      ASSERT_NE(h, 0u) << PXGetLastError();
      if (rename) {
        ASSERT_EQ(PXRenameTable(h, (fs::path(other).parent_path() / "v.TAB").c_str()), 1)
            << PXGetLastError();
        EXPECT_EQ(PXCloseTable(h), 1);
        EXPECT_TRUE(fs::is_symlink(fs::path(other).parent_path() / "v.DAT"));
        EXPECT_EQ(Look((fs::path(other).parent_path() / "v.TAB").string()).rows, before.rows);
      } else {
        ASSERT_EQ(PXDeleteTable(h), 1) << PXGetLastError();
        EXPECT_FALSE(fs::exists(other));
      }
      EXPECT_EQ(shared(), kept);
      if (*layout.own) {
        EXPECT_EQ(Look((work / layout.own).string()).rows, before.rows);
      }
    }
    // A table made at the name of one over another folder's data file
    // replaces the files at that name alone.
    if (!layout.links) {
      fresh(work);
      const auto kept = shared();
      const PXTableHandle h = PXCreateTable(other.c_str(), kFields, 3, nullptr, 5);
      ASSERT_NE(h, 0u) << PXGetLastError();
      EXPECT_EQ(PXCloseTable(h), 1);
      EXPECT_EQ(shared(), kept);
      EXPECT_EQ(Look(other).rows.size(), 0u);
    }
    if (!*layout.own) continue;

    // A change through the files' own table, killed: at every write where
    // the tables are in two folders; half way where they are in one.
    const std::string own = (work / layout.own).string();
    // What the other table reads, before the files' own table plays the
    // journal back and after: the last commit (its data alone where it has
    // a map part of its own), or a refusal in words while the journal waits.
    auto same = [&](const Seen& seen, const Seen& played) {
      if (layout.links) {
        EXPECT_EQ(seen.rows, played.rows);
      } else {
        EXPECT_EQ(DataOf(seen.rows), DataOf(played.rows));
      }
    };
    auto readAfterAKill = [&](const fs::path& w) {
      const Seen early = Look((w / layout.other).string());
      if (early.error != 0) {
        EXPECT_EQ(early.error, PX_ERROR_ROW_JOURNAL);
        EXPECT_NE(ErrorText().find(" waits to be played back: "), std::string::npos) << ErrorText();
        EXPECT_NE(ErrorText().find("open that table once, which plays the journal back"),
                  std::string::npos)
            << ErrorText();
      }
      const Seen played = Look((w / layout.own).string());
      EXPECT_EQ(played.error, 0) << ErrorText();
      OldOrNew(before)(played);
      if (early.error == 0) same(early, played);
      same(Look((w / layout.other).string()), played);
      for (const auto& e : fs::recursive_directory_iterator(w))
        EXPECT_NE(e.path().extension(), ".journal") << e.path();
    };
    if (std::string(layout.other) == "s/u.TAB") {
      fresh(work);
      ASSERT_NO_FATAL_FAILURE(KillTenUpdatesHalfWay(own));
      EXPECT_EQ(Look(other).error, PX_ERROR_ROW_JOURNAL);
      readAfterAKill(work);
      continue;
    }
    // Two rows where the other table has a map part of its own: every kind
    // of write the ten of the others meet.
    KillAtEveryWrite(
        pristine, layout.own,
        [&](const std::string& path) { return UpdateRowsTo(path, layout.links ? 12 : 4); },
        OldOrNew(before), {1}, fresh, readAfterAKill);
  }
}

// Two tables over one data file in one folder: s/t.TAB, and s/u.TAB whose
// File clause names t.DAT, with a map part of its own. Each may change it,
// journalling beside its own definition; a change through either, cut
// short, keeps the other from reading it torn: its open looks at the other
// journals of the folder and is refused in words that name the file and
// the journal, until the changing table's own open plays it back; then
// both read the same data, old or new. So too where the other table is
// s/T.TAB, of t's name in another letter case, whose journal T.journal is
// not t's own. A file of another name at a journal's name, and another
// table's journal of its own files held by a live writer, keep neither from
// opening.
TEST_F(RowChangeTest, TablesOverOneDataFileInOneFolderReadOldOrNew) {
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, false);
  const Seen before = Look((pristine / "t.TAB").string());
  const fs::path work = dir_.File("work");
  auto fresh = [&](const std::string& other) {
    CopyFolder(pristine, work);
    DefineOverDataOf(work, work / (other + ".TAB"), "t.DAT");
  };
  for (const std::string& other : {std::string("u"), std::string("T")})
    for (const std::string& killed : {other, std::string("t")}) {
      SCOPED_TRACE("a change through " + killed + ".TAB killed, " + other + ".TAB beside t.TAB");
      const std::string reader = killed == "t" ? other : "t";
      fresh(other);
      ASSERT_NO_FATAL_FAILURE(KillTenUpdatesHalfWay(work / (std::string(killed) + ".TAB")));
      const std::string readerPath = (work / (std::string(reader) + ".TAB")).string();
      EXPECT_EQ(Look(readerPath).error, PX_ERROR_ROW_JOURNAL);
      const std::string text = ErrorText();
      EXPECT_NE(text.find("The row journal " + (work / killed).string() +
                          ".journal waits to be played back: " + (work / "t.DAT").string() +
                          " is a file this table reads"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("open that table once, which plays the journal back"), std::string::npos)
          << text;
      const Seen played = Look((work / (std::string(killed) + ".TAB")).string());
      EXPECT_EQ(played.error, 0) << ErrorText();
      const Seen read = Look(readerPath);
      EXPECT_EQ(read.error, 0) << ErrorText();
      EXPECT_EQ(DataOf(read.rows), DataOf(played.rows));
      ASSERT_EQ(played.rows.size(), before.rows.size());
      for (size_t r = 0; r < played.rows.size(); ++r)
        EXPECT_TRUE(DataOf(played.rows)[r] == DataOf(before.rows)[r] ||
                    DataOf(played.rows)[r] == DataOf(before.rows)[1])
            << r + 1;
      EXPECT_FALSE(fs::exists(work / (std::string(killed) + ".journal")));
    }

  // Passed by: notes of the user's own, and a live writer's journal of a
  // table of its own files.
  fresh("u");
  std::ofstream(work / "notes.journal") << "notes of mine";
  const fs::path x = work / "x";
  MakeNative(x, false);
  for (const char* f : {"t.TAB", "t.DAT", "t.MAP", "t.ID"})
    fs::rename(x / f, work / (std::string("x") + fs::path(f).extension().string()));
  ASSERT_NO_FATAL_FAILURE(KillAnUpdateAfterItsJournal(work, "x.TAB"));
  platform::Env& env = platform::Env::Current();
  const int held = env.Open((work / "x.journal").string(), platform::kReadWrite);
  ASSERT_GE(held, 0);
  ASSERT_EQ(env.ShareLock(held, true), 0);
  for (const char* name : {"t.TAB", "u.TAB"}) {
    const Seen seen = Look((work / name).string());
    EXPECT_EQ(seen.error, 0) << name << ": " << ErrorText();
    EXPECT_EQ(DataOf(seen.rows), DataOf(before.rows)) << name;
  }
  // The table whose journal it is waits for its writer.
  EXPECT_EQ(Look((work / "x.TAB").string()).error, 825);
  env.Close(held);
}

// A change whose journal could not be played after a kill is refused with
// 1942 before anything is written, and no journal is made: a file of the
// table that its name no longer reaches, that is not the user's, or that
// has another name (a hard link, as cp -al makes: an open by that name
// would not find the journal).
TEST_F(RowChangeTest, AChangeNoJournalCouldUndoIsRefusedBeforeItWrites) {
  // Every file looked at through a descriptor reported as another user's.
  struct Foreign : platform::EnvWrapper {
    Foreign() : EnvWrapper(platform::Env::Current()) {}
    int FileStat(int fd, platform::FileInfo* i) override {
      const int r = EnvWrapper::FileStat(fd, i);
      i->owner = EnvWrapper::EffectiveUser() + 1;
      return r;
    }
  };
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, false);
  struct Case {
    const char* what;
    std::function<void(const fs::path& work)> spoil;
    bool foreign;
    const char* words;
  };
  const Case cases[] = {
      {"the data file moved",
       [](const fs::path& work) {
         fs::rename(work / "t.DAT", work / "moved.DAT");
         fs::copy_file(work / "moved.DAT", work / "t.DAT");
       },
       false, "does not reach the file the table writes"},
      {"the files another user's", [](const fs::path&) {}, true, "is not a regular file of yours"},
      {"the data file a second name elsewhere",
       [this](const fs::path& work) {
         fs::create_directories(dir_.File("elsewhere"));
         fs::create_hard_link(work / "t.DAT", dir_.File("elsewhere") + "/t.DAT");
       },
       false, "has another name (a hard link)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path work = dir_.File("work");
    CopyFolder(pristine, work);
    fs::remove_all(dir_.File("elsewhere"));
    const PXTableHandle h = PXOpenTable((work / "t.TAB").string().c_str(), PX_OPEN_READ_WRITE);
    ASSERT_NE(h, 0u);
    c.spoil(work);
    const auto before = FilesAndTimes(work);
    PXObject none{};
    {
      Foreign foreign;
      std::unique_ptr<platform::ScopedEnv> scope;
      if (c.foreign) scope = std::make_unique<platform::ScopedEnv>(foreign);
      EXPECT_EQ(PXUpdateRow(h, 3, RowText(9).c_str(), &none), 0);
    }
    EXPECT_EQ(PXGetLastError(), PX_ERROR_ROW_JOURNAL);
    EXPECT_NE(ErrorText().find(c.words), std::string::npos) << ErrorText();
    EXPECT_EQ(PXCloseTable(h), 1);
    EXPECT_EQ(FilesAndTimes(work), before);
  }
}

// A disk with no room left for the file at `path`: a write that would make
// it longer fails with ENOSPC; its bytes as they are may be written over.
struct NoRoomFor : platform::EnvWrapper {
  explicit NoRoomFor(const std::string& path) : EnvWrapper(platform::Env::Current()) {
    EnvWrapper::RawStat(path, &file);
  }
  bool Full(int fd, int64_t end) {
    platform::FileInfo info;
    if (EnvWrapper::FileStat(fd, &info) != 0 || info.inode != file.inode ||
        info.device != file.device || end <= info.size)
      return false;
    errno = ENOSPC;
    return true;
  }
  int64_t Write(int fd, const void* b, size_t n) override {
    const int64_t at = EnvWrapper::Seek(fd, 0, platform::kSeekCur);
    return Full(fd, at + int64_t(n)) ? -1 : EnvWrapper::Write(fd, b, n);
  }
  int64_t WriteAt(int fd, const void* b, size_t n, int64_t o) override {
    return Full(fd, o + int64_t(n)) ? -1 : EnvWrapper::WriteAt(fd, b, n, o);
  }
  int64_t WriteAtGather(int fd, const platform::Env::WritePiece* p, int n, int64_t o) override {
    int64_t end = o;
    for (int i = 0; i < n; ++i) end += int64_t(p[i].size);
    return Full(fd, end) ? -1 : EnvWrapper::WriteAtGather(fd, p, n, o);
  }
  platform::FileInfo file;
};

// The words of a refusal reach a caller of the C interface: after an open
// or any change refused, PXGetLastErrorText gives the first error record's
// words (cut to the size given), which name the file and what is wrong with
// it, or the table where the record names none.
TEST_F(RowChangeTest, ARefusalsWordsReachTheCaller) {
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, false);
  const fs::path indexed = dir_.File("indexed");
  MakeNative(indexed, true);
  const fs::path work = dir_.File("work");
  const std::string table = (work / "t.TAB").string();
  const std::string journal = (work / "t.journal").string();
  // The data file with a second name: no change of it could be undone
  // wherever it is read after a kill.
  auto linked = [&] {
    fs::create_directories(dir_.File("elsewhere"));
    fs::create_hard_link(work / "t.DAT", dir_.File("elsewhere") + "/t.DAT");
  };
  const std::string hardLink = "The row journal " + journal +
                               " cannot be made: " + (work / "t.DAT").string() +
                               " has another name (a hard link)";
  struct Case {
    const char* what;
    std::function<void()> spoil;
    uint32_t mode;
    std::function<uint16_t(PXTableHandle)> change;  // null: the open is refused
    int32_t code;
    std::string words;               // how they begin
    const fs::path* from = nullptr;  // the table copied; null `pristine`
    bool whole = false;              // the words are all of them
  };
  const Case cases[] = {
      {"an open beside a damaged journal", [&] { std::ofstream(journal) << std::string(300, 'x'); },
       PX_OPEN_READ, nullptr, PX_ERROR_ROW_JOURNAL,
       "The row journal " + journal + " was not played: it is no whole journal of a change"},
      {"an update", linked, PX_OPEN_READ_WRITE,
       [](PXTableHandle h) {
         PXObject none{};
         return PXUpdateRow(h, 3, RowText(9).c_str(), &none);
       },
       PX_ERROR_ROW_JOURNAL, hardLink},
      {"an insert", linked, PX_OPEN_READ_WRITE,
       [](PXTableHandle h) {
         uint32_t row = 0;
         return PXInsertRow(h, RowText(9).c_str(), nullptr, &row);
       },
       PX_ERROR_ROW_JOURNAL, hardLink},
      {"an index made", linked, PX_OPEN_READ_WRITE,
       [](PXTableHandle h) { return PXCreateIndex(h, 1); }, PX_ERROR_ROW_JOURNAL, hardLink},
      {"an object into a map whose index tree is damaged",
       [&] {
         // The root node of the map's index tree, named in its header.
         std::fstream map(work / "t.MAP", std::ios::in | std::ios::out | std::ios::binary);
         unsigned char at[4] = {};
         map.seekg(256 + 48);
         map.read(reinterpret_cast<char*>(at), 4);
         map.seekp(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24);
         map.write("\x09\x09", 2);
       },
       PX_OPEN_READ_WRITE,
       [](PXTableHandle h) {
         Region region = RowRegion(3);
         uint32_t row = 0;
         return PXInsertRow(h, RowText(9).c_str(), &region.object, &row);
       },
       1340, (work / "t.MAP").string() + " is damaged: index tree"},
      {"a value its field cannot hold", [] {}, PX_OPEN_READ_WRITE,
       [](PXTableHandle h) { return PXUpdateRow(h, 3, "\"x\"\t12ab\t1", nullptr); },
       PX_ERROR_VALUE_REFUSED, "Field Count cannot hold the value 12ab."},
      {"a change through a read-only handle", [] {}, PX_OPEN_READ,
       [](PXTableHandle h) {
         uint32_t row = 0;
         return PXInsertRow(h, RowText(9).c_str(), nullptr, &row);
       },
       PX_ERROR_READ_ONLY, "the table is open for reading only: " + table, nullptr, true},
      {"an insert on a full disk", [] {}, PX_OPEN_READ_WRITE,
       [&](PXTableHandle h) {
         NoRoomFor full((work / "t.DAT").string());
         platform::ScopedEnv scope(full);
         uint32_t row = 0;
         return PXInsertRow(h, RowText(9).c_str(), nullptr, &row);
       },
       PX_ERROR_DATA_WRITE,
       (work / "t.DAT").string() +
           " cannot be written: the disk is full (no space left on the device); make room, then "
           "try again"},
      {"a search of a field index that is damaged",
       [&] { std::fstream(work / "t.IND", std::ios::in | std::ios::out).write("\x07\x07", 2); },
       PX_OPEN_READ,
       [](PXTableHandle h) {
         uint32_t row = 0;
         return PXFindIndexed(h, 1, "a", 1, &row);
       },
       873,
       "Field Name has no index: the definition names index 1 for it, but " +
           (work / "t.IND").string() + " cannot be read",
       &indexed},
      {"a fetch of an object whose record is damaged",
       [&] {
         // Row 2's record, where the object index puts it: a kind of object
         // no map file holds.
         std::ifstream ids(work / "t.ID", std::ios::binary);
         unsigned char at[4] = {};
         ids.seekg(4);
         ids.read(reinterpret_cast<char*>(at), 4);
         std::fstream map(work / "t.MAP", std::ios::in | std::ios::out | std::ios::binary);
         map.seekp(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24);
         map.put('\x7f');
       },
       PX_OPEN_READ,
       [](PXTableHandle h) {
         static char text[PX_ROW_TEXT_SIZE];
         PXObject object{};
         return PXFetchRow(h, 2, text, &object);
       },
       1340, (work / "t.MAP").string() + " is damaged: object record"},
      {"a handle that names no table", [] {}, PX_OPEN_READ,
       [](PXTableHandle h) {
         uint32_t rows = 0;
         return PXGetRowCount(h + 100, &rows);
       },
       PX_ERROR_BAD_HANDLE, "a table handle or an argument that is not valid", nullptr, true},
      {"a row number the table does not hold", [] {}, PX_OPEN_READ,
       [](PXTableHandle h) {
         static char text[PX_ROW_TEXT_SIZE];
         return PXFetchRow(h, 99, text, nullptr);
       },
       1925, "the row cannot be read: " + table, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyFolder(c.from ? *c.from : pristine, work);
    fs::remove_all(dir_.File("elsewhere"));
    c.spoil();
    const PXTableHandle h = PXOpenTable(table.c_str(), c.mode);
    if (c.change) {
      ASSERT_NE(h, 0u) << PXGetLastError();
      EXPECT_EQ(c.change(h), 0);
    } else {
      EXPECT_EQ(h, 0u);
    }
    EXPECT_EQ(PXGetLastError(), c.code);
    char words[PX_ERROR_TEXT_SIZE];
    std::memset(words, '?', sizeof words);
    EXPECT_EQ(PXGetLastErrorText(words, sizeof words), 1);
    EXPECT_EQ(std::string(words).substr(0, c.words.size()), c.words) << words;
    if (c.whole) {
      EXPECT_EQ(std::string(words), c.words);
    }
    // Read again, cut to a small buffer: the record stays.
    char cut[16];
    EXPECT_EQ(PXGetLastErrorText(cut, sizeof cut), 1);
    EXPECT_EQ(std::string(cut), c.words.substr(0, sizeof cut - 1));
    if (h) {
      EXPECT_EQ(PXCloseTable(h), 1);
    }
  }
}

// A table copied whole with the journal of a change cut short (cp -a, or a
// move to another disk) is not played, and the refusal says what its files
// are: the change's, torn, which removing the journal does not mend (the
// table is to be opened where the change ran, or put back from before it);
// or untouched by the change, the journal alone to go. The table where the
// change ran still plays its own.
TEST_F(RowChangeTest, AJournalCopiedWithItsTableSaysWhatItsFilesAre) {
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, false);
  const Seen committed = Look((pristine / "t.TAB").string());
  struct Case {
    const char* what;
    std::function<void(const fs::path& table)> kill;
    const char* words;
  };
  const Case cases[] = {
      {"torn", [](const fs::path& t) { KillTenUpdatesHalfWay(t); },
       "those files are the change's, torn. No file was changed; removing the journal does not "
       "mend them: open the table once where its change ran"},
      {"untouched", [](const fs::path& t) { KillAnUpdateAfterItsJournal(t.parent_path()); },
       "hold nothing of that change"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path work = dir_.File("work"), copy = dir_.File("copy");
    CopyFolder(pristine, work);
    ASSERT_NO_FATAL_FAILURE(c.kill(work / "t.TAB"));
    fs::remove_all(copy);
    fs::copy(work, copy, fs::copy_options::recursive);
    const auto before = Tree(copy);
    EXPECT_EQ(PXOpenTable((copy / "t.TAB").string().c_str(), PX_OPEN_READ), 0u);
    EXPECT_EQ(PXGetLastError(), PX_ERROR_ROW_JOURNAL);
    EXPECT_NE(ErrorText().find(c.words), std::string::npos) << ErrorText();
    EXPECT_EQ(Tree(copy), before);
    EXPECT_EQ(Look((work / "t.TAB").string()).rows.size(), committed.rows.size());
  }
}

// A change's own table with its journal waiting, whose data file cannot be
// written (made read-only): the open says that the journal waits, which
// file, and that the table is to be opened again once it can be written;
// then it plays.
TEST_F(RowChangeTest, AJournalWaitingOnAFileThatCannotBeWrittenSaysWhich) {
  struct NoWrite : platform::EnvWrapper {
    NoWrite() : EnvWrapper(platform::Env::Current()) {}
    int Open(std::string_view p, unsigned flags, int permission) override {
      if ((flags & platform::kWrite) && fs::path(p).extension() == ".DAT") {
        errno = EACCES;
        return -1;
      }
      return EnvWrapper::Open(p, flags, permission);
    }
  };
  const fs::path work = dir_.File("work");
  MakeNative(work, false);
  ASSERT_NO_FATAL_FAILURE(KillTenUpdatesHalfWay(work / "t.TAB"));
  const auto before = Tree(work);
  {
    NoWrite refusing;
    platform::ScopedEnv scoped(refusing);
    EXPECT_EQ(PXOpenTable((work / "t.TAB").string().c_str(), PX_OPEN_READ), 0u);
  }
  EXPECT_EQ(PXGetLastError(), PX_ERROR_ROW_JOURNAL);
  EXPECT_NE(ErrorText().find((work / "t.journal").string() + " waits to be played back, but " +
                             (work / "t.DAT").string() + " cannot be written"),
            std::string::npos)
      << ErrorText();
  EXPECT_NE(ErrorText().find("open the table again"), std::string::npos) << ErrorText();
  EXPECT_EQ(Tree(work), before);
  const Seen played = Look((work / "t.TAB").string());
  EXPECT_EQ(played.error, 0);
  EXPECT_EQ(played.rows.size(), size_t(kRows));
  EXPECT_FALSE(fs::exists(work / "t.journal"));
}

// A playback is safe to kill too: the drop of the second of two indexes
// cuts the index file, and a kill after the cut leaves its journal; the
// open that plays it back, killed at any write (while the file grows back
// page by page among them), leaves the next open to play the rest: the
// rows as before, and every index the definition names whole.
TEST_F(RowChangeTest, APlaybackKilledAtAnyWriteIsPlayedByTheNextOpen) {
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, true);
  {
    const PXTableHandle h = PXOpenTable((pristine / "t.TAB").string().c_str(), PX_OPEN_READ_WRITE);
    ASSERT_EQ(PXCreateIndex(h, 2), 1) << PXGetLastError();
    ASSERT_EQ(PXCloseTable(h), 1);
  }
  const Seen before = Look((pristine / "t.TAB").string(), {1, 2});
  const auto indexSize = fs::file_size(pristine / "t.IND");
  // The drop in a copy of the table, killed before its write `at`.
  auto killDrop = [&](const fs::path& folder, int at) {
    CopyFolder(pristine, folder);
    return platform::WaitChild(platform::StartChild([&]() {
      KillEnv env(at);
      platform::ScopedEnv scoped(env);
      const PXTableHandle h = PXOpenTable((folder / "t.TAB").string().c_str(), PX_OPEN_READ_WRITE);
      return h && PXDropIndex(h, 2) == 1 && PXCloseTable(h) == 1 ? kFinished : 1;
    }));
  };
  // The first kill that leaves the index file cut and the journal beside it.
  const fs::path work = dir_.File("work");
  int cut = 0;
  for (;; ++cut) {
    ASSERT_LT(cut, 200) << "no kill left the index file cut";
    ASSERT_EQ(killDrop(work, cut), testsupport::kCrashed) << "the drop finished at " << cut;
    if (fs::exists(work / "t.journal") && fs::file_size(work / "t.IND") < indexSize) break;
  }
  const Seen played = Look((work / "t.TAB").string(), {1, 2});
  ASSERT_EQ(played.error, 0) << ErrorText();
  EXPECT_EQ(played.rows, before.rows);
  for (int at = 0;; ++at) {
    SCOPED_TRACE("the playback killed before write " + std::to_string(at));
    ASSERT_LT(at, 200);
    ASSERT_EQ(killDrop(work, cut), testsupport::kCrashed);
    const int status = platform::WaitChild(platform::StartChild([&]() {
      KillEnv env(at);
      platform::ScopedEnv scoped(env);
      const PXTableHandle h = PXOpenTable((work / "t.TAB").string().c_str(), PX_OPEN_READ);
      return h && PXCloseTable(h) == 1 ? kFinished : 1;
    }));
    ASSERT_TRUE(status == testsupport::kCrashed || status == kFinished) << status;
    const Seen seen = Look((work / "t.TAB").string(), {1, 2});
    EXPECT_EQ(seen.error, 0) << ErrorText();
    EXPECT_EQ(seen.rows, played.rows);
    EXPECT_EQ(seen.indexes, played.indexes);
    for (const auto& [field, keys] : seen.found) EXPECT_EQ(keys, KeysOf(seen.rows, field));
    EXPECT_FALSE(fs::exists(work / "t.journal"));
    if (status == kFinished) break;
  }
}

// An index the definition names whose file cannot be read (a journal
// removed by hand over a torn index file, a file damaged or gone): the rows
// are read without it, and a search by it says which index of which file
// cannot be used, where a field without an index says nothing more.
TEST_F(RowChangeTest, AnIndexTheDefinitionNamesButCannotUseIsSaid) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& index)> spoil;
  };
  const Case cases[] = {
      {"its header damaged",
       [](const fs::path& index) {
         std::fstream io(index, std::ios::in | std::ios::out | std::ios::binary);
         io.write("\0\0\0\0", 4);
       }},
      {"cut to nothing", [](const fs::path& index) { fs::resize_file(index, 0); }},
      {"gone", [](const fs::path& index) { fs::remove(index); }},
  };
  const fs::path pristine = dir_.File("pristine");
  MakeNative(pristine, true);
  const Seen before = Look((pristine / "t.TAB").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path work = dir_.File("work");
    CopyFolder(pristine, work);
    c.spoil(work / "t.IND");
    const PXTableHandle h = PXOpenTable((work / "t.TAB").string().c_str(), PX_OPEN_READ);
    ASSERT_NE(h, 0u) << PXGetLastError();
    uint32_t row = 0;
    EXPECT_EQ(PXFindIndexed(h, 1, "name1", 1, &row), 0);
    EXPECT_EQ(PXGetLastError(), 873);
    EXPECT_EQ(ErrorArguments(), "Name|the definition names index 1 for it, but " +
                                    (work / "t.IND").string() +
                                    " cannot be read (it is missing, damaged or cut short), so "
                                    "the index is not used; create the index again to use it");
    EXPECT_EQ(PXFindIndexed(h, 2, "7", 1, &row), 0);
    EXPECT_EQ(PXGetLastError(), 873);
    EXPECT_EQ(ErrorArguments(), "|");
    ASSERT_EQ(PXCloseTable(h), 1);
    Seen seen = Look((work / "t.TAB").string());
    EXPECT_EQ(seen.rows, before.rows);
  }
}

// A journal whose table's files are gone keeps a new table from its name
// with words that say so: a create there fails with 1942 naming the
// journal, and succeeds once the user has removed it.
TEST_F(RowChangeTest, AJournalOfATableWhoseFilesAreGoneIsSaidAtItsName) {
  const fs::path work = dir_.File("work");
  MakeNative(work, false);
  ASSERT_NO_FATAL_FAILURE(KillAnUpdateAfterItsJournal(work));
  for (const char* f : {"t.TAB", "t.DAT", "t.MAP", "t.ID"}) fs::remove(work / f);
  const std::string journal = Bytes(work / "t.journal");
  const std::string path = (work / "t.TAB").string();
  const PXCoordSys cs = LonLat();
  EXPECT_EQ(PXCreateTable(path.c_str(), kFields, 3, &cs, 5), 0u);
  EXPECT_EQ(PXGetLastError(), PX_ERROR_ROW_JOURNAL);
  const std::string text = ErrorText();
  EXPECT_NE(text.find((work / "t.journal").string() + " was not played"), std::string::npos)
      << text;
  EXPECT_NE(text.find("of a table whose files are gone"), std::string::npos) << text;
  EXPECT_NE(text.find("remove the journal if nothing is to be put back"), std::string::npos)
      << text;
  EXPECT_EQ(Bytes(work / "t.journal"), journal);
  EXPECT_FALSE(fs::exists(path));

  fs::remove(work / "t.journal");
  const PXTableHandle h = PXCreateTable(path.c_str(), kFields, 3, &cs, 5);
  EXPECT_NE(h, 0u) << PXGetLastError();
  EXPECT_EQ(PXCloseTable(h), 1);
}

// The last PXShutdown may come from an exit handler (a program's static
// object that holds the library): it closes the tables still open with
// commit and returns cleanly, though the statics the library made after
// that object (the pager's groups among them) are gone by then. Run in a
// process of its own, in which nothing of the library ran before.
TEST(ShutdownAtExitTest, ALastShutdownFromAnExitHandlerCommitsAndEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static testsupport::TempDir dir;
        static std::string path;
        // Made before the library's first table, so gone after the
        // library's statics.
        struct Holder {
          ~Holder() {
            if (PXShutdown() != 1 || PXInitialize(PX_INTERFACE_NUMBER) != 1) std::_Exit(2);
            const PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ);
            static char text[PX_ROW_TEXT_SIZE];
            if (!h || PXFetchRow(h, 3, text, nullptr) != 1 || RowText(9) != text) std::_Exit(3);
            PXCloseTable(h);
            PXShutdown();
          }
        };
        static Holder holder;
        path = dir.File("t.TAB");
        if (PXInitialize(PX_INTERFACE_NUMBER) != 1) std::_Exit(4);
        const PXCoordSys cs = LonLat();
        const PXTableHandle made = PXCreateTable(path.c_str(), kFields, 3, &cs, 5);
        uint32_t row = 0;
        for (int i = 1; i <= kRows; ++i)
          if (PXInsertRow(made, RowText(i).c_str(), nullptr, &row) != 1) std::_Exit(5);
        if (PXCloseTable(made) != 1) std::_Exit(6);
        // A change whose group the shutdown ends.
        const PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ_WRITE);
        if (!h || PXUpdateRow(h, 3, RowText(9).c_str(), nullptr) != 1) std::_Exit(7);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace GSB_UNITY_ID
