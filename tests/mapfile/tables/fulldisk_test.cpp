// Rows written onto a disk that fills: an insert whose writes do not all
// reach the disk fails (881) and adds nothing, every later one fails while
// the disk stays full and succeeds again once it has room; whatever moment
// the disk filled, the files on disk hold the rows counted and no more, and
// the table closes and opens again with every row that was reported added,
// its object and its field-index key.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/endian.h"
#include "layerio.h"
#include "platform/env.h"
#include "tests/mapfile/tables/pxrecords_fixture.h"
#include "tests/mapfile/tables/session_fixture.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

constexpr int64_t kBlock = 4096;

int64_t RoundUp(int64_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// A disk with `room` bytes left, allocating whole blocks of 4 KiB as a
// memory file system does: a write past the blocks a file holds takes
// blocks, and fails with ENOSPC (writing nothing) when there are too few;
// a file cut short gives its blocks back. A file extended by a cut takes
// no blocks until it is written there. Files made before the disk came
// hold their blocks already.
struct SmallDisk : platform::EnvWrapper {
  explicit SmallDisk(int64_t bytes) : EnvWrapper(platform::Env::Current()), room(bytes) {}

  int64_t WriteAt(int fd, const void* buffer, size_t count, int64_t offset) override {
    if (count > 0 && !Take(fd, offset + int64_t(count))) return -1;
    return EnvWrapper::WriteAt(fd, buffer, count, offset);
  }
  int64_t Write(int fd, const void* buffer, size_t count) override {
    const int64_t at = EnvWrapper::Seek(fd, 0, platform::kSeekCur);
    if (count > 0 && (at < 0 || !Take(fd, at + int64_t(count)))) return -1;
    return EnvWrapper::Write(fd, buffer, count);
  }
  int Truncate(int fd, int64_t length) override {
    int64_t* held = Held(fd);
    if (held && RoundUp(length) < *held) {
      room += *held - RoundUp(length);
      *held = RoundUp(length);
    }
    return EnvWrapper::Truncate(fd, length);
  }

  int64_t* Held(int fd) {
    platform::FileInfo info;
    if (EnvWrapper::FileStat(fd, &info) != 0) return nullptr;
    auto [at, added] = blocks.try_emplace({info.device, info.inode}, RoundUp(info.size));
    return &at->second;
  }
  bool Take(int fd, int64_t end) {
    int64_t* held = Held(fd);
    if (!held) return false;
    const int64_t need = RoundUp(end) - *held;
    if (need <= 0) return true;
    if (need > room) {
      errno = ENOSPC;
      return false;
    }
    room -= need;
    *held += need;
    return true;
  }

  int64_t room;
  std::map<std::pair<uint64_t, uint64_t>, int64_t> blocks;
};

using Region = pxrecords::CircleRegion;

std::string Name(int i) { return "row" + std::to_string(i); }

// The tables' two fields: a name of 12 characters and a whole number.
void NameAndNumber(PXFieldInfo (&fields)[2]) {
  std::strcpy(fields[0].name, "Name");
  fields[0].type = 1;
  fields[0].width = 12;
  std::strcpy(fields[1].name, "N");
  fields[1].type = 3;
  fields[1].width = 4;
}

// Row i: its name (indexed) and a region of a size that varies with i, so
// that the map file's leaves fill and split.
uint16_t Insert(PXTableHandle table, int i, uint32_t* row) {
  Region region(-80 + 0.05 * (i % 40), 35 + 0.05 * (i / 40), 20 + 7 * (i % 9), 0.01);
  const std::string text = "\"" + Name(i) + "\"\t" + std::to_string(i);
  return PXInsertRow(table, text.c_str(), &region.object, row);
}

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FullDiskTest : public LayerioSessionTest {};

TEST_F(FullDiskTest, RowsReportedAddedAreOnDiskWhereverTheDiskFills) {
  ::PXCoordSys cs{};
  ASSERT_EQ(PXParseCoordSys("CoordSys Earth Projection 1, 104", &cs), 1);
  PXFieldInfo fields[2] = {};
  NameAndNumber(fields);
  constexpr int kBefore = 30;
  // Every room from none to more than a few rows take: the disk fills in
  // the data file, the .ID file, the map file or the field index.
  for (int64_t blocks = 0; blocks <= 14; ++blocks) {
    SCOPED_TRACE(blocks);
    const std::filesystem::path folder = dir_.File("t" + std::to_string(blocks));
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "t.TAB").string();
    PXTableHandle h = PXCreateTable(path.c_str(), fields, 2, &cs, 5);
    ASSERT_NE(h, 0u) << PXGetLastError();
    ASSERT_EQ(PXCreateIndex(h, 1), 1) << PXGetLastError();
    uint32_t row = 0;
    for (int i = 1; i <= kBefore; ++i) ASSERT_EQ(Insert(h, i, &row), 1) << PXGetLastError();

    SmallDisk disk(blocks * kBlock);
    int added = kBefore;
    {
      platform::ScopedEnv scope(disk);
      while (added < 400 && Insert(h, added + 1, &row) == 1) {
        ++added;
        EXPECT_EQ(row, uint32_t(added));
      }
      ASSERT_LT(added, 400) << "the disk never filled";
      EXPECT_EQ(PXGetLastError(), 881);
      EXPECT_EQ(row, 0u);
      // Until the disk has room, every insert fails the same way.
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Insert(h, added + 1, &row), 0);
        EXPECT_EQ(PXGetLastError(), 881);
      }
      uint32_t rows = 0;
      EXPECT_EQ(PXGetRowCount(h, &rows), 1);
      EXPECT_EQ(rows, uint32_t(added));

      // The files as they are now, as if the program died here: the header
      // counts the rows added, the data file holds them, the .ID file has
      // an entry for each.
      const std::string dat = Bytes(folder / "t.DAT");
      ASSERT_GE(dat.size(), 12u);
      const auto* b = reinterpret_cast<const uint8_t*>(dat.data());
      EXPECT_EQ(QLoadU32LE(b + 4), uint32_t(added));
      EXPECT_GE(dat.size(), QLoadU16LE(b + 8) + size_t(added) * QLoadU16LE(b + 10));
      EXPECT_GE(std::filesystem::file_size(folder / "t.ID"), 4u * size_t(added));

      disk.room += 64 * kBlock;
      ASSERT_EQ(Insert(h, added + 1, &row), 1) << PXGetLastError();
      ++added;
      EXPECT_EQ(PXCloseTable(h), 1) << PXGetLastError();
    }

    h = PXOpenTable(path.c_str(), PX_OPEN_READ);
    ASSERT_NE(h, 0u) << PXGetLastError();
    uint32_t rows = 0;
    ASSERT_EQ(PXGetRowCount(h, &rows), 1);
    ASSERT_EQ(rows, uint32_t(added));
    for (int i = 1; i <= added; ++i) {
      static char text[PX_ROW_TEXT_SIZE];
      PXObject object{};
      ASSERT_EQ(PXFetchRow(h, uint32_t(i), text, &object), 1) << i << " " << PXGetLastError();
      EXPECT_EQ(std::string(text), "\"" + Name(i) + "\"\t" + std::to_string(i));
      EXPECT_EQ(object.u.bytes[PX_OBJECT_TYPE], PX_OBJECT_REGION) << i;
      uint32_t found = 0;
      EXPECT_EQ(PXFindIndexed(h, 1, Name(i).c_str(), 1, &found), 1) << i;
      EXPECT_EQ(found, uint32_t(i));
    }
    EXPECT_EQ(PXCloseTable(h), 1);
  }
}

}  // namespace

namespace {

// A load (rows added through the handle that made the table) is one change:
// a write that fails while a row is added fails the load, the table is as
// made again, and the rows that follow go in one by one once there is room.
TEST_F(FullDiskTest, ALoadOnAFullDiskFailsWhole) {
  ::PXCoordSys cs{};
  ASSERT_EQ(PXParseCoordSys("CoordSys Earth Projection 1, 104", &cs), 1);
  PXFieldInfo fields[2] = {};
  NameAndNumber(fields);
  for (int64_t blocks : {0, 3, 40}) {
    SCOPED_TRACE(blocks);
    const std::filesystem::path folder = dir_.File("load" + std::to_string(blocks));
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "t.TAB").string();
    PXTableHandle h = PXCreateTable(path.c_str(), fields, 2, &cs, 5);
    ASSERT_NE(h, 0u) << PXGetLastError();
    SmallDisk disk(blocks * kBlock);
    uint32_t row = 0;
    {
      platform::ScopedEnv scope(disk);
      int added = 0;
      while (added < 5000 && Insert(h, added + 1, &row) == 1) ++added;
      ASSERT_LT(added, 5000) << "the disk never filled";
      EXPECT_EQ(PXGetLastError(), 881);
      EXPECT_EQ(row, 0u);
      uint32_t rows = 9;
      EXPECT_EQ(PXGetRowCount(h, &rows), 1);
      EXPECT_EQ(rows, 0u);
      disk.room += 64 * kBlock;
      ASSERT_EQ(Insert(h, 7, &row), 1) << PXGetLastError();
      EXPECT_EQ(row, 1u);
      EXPECT_EQ(PXCloseTable(h), 1) << PXGetLastError();
    }
    h = PXOpenTable(path.c_str(), PX_OPEN_READ);
    ASSERT_NE(h, 0u) << PXGetLastError();
    uint32_t rows = 0;
    ASSERT_EQ(PXGetRowCount(h, &rows), 1);
    EXPECT_EQ(rows, 1u);
    static char text[PX_ROW_TEXT_SIZE];
    PXObject object{};
    ASSERT_EQ(PXFetchRow(h, 1, text, &object), 1);
    EXPECT_EQ(std::string(text), "\"" + Name(7) + "\"\t7");
    EXPECT_EQ(object.u.bytes[PX_OBJECT_TYPE], PX_OBJECT_REGION);
    EXPECT_EQ(PXCloseTable(h), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "t.journal"));
  }
}

}  // namespace

namespace {

// The table writers that end in a rename or a removal, each run on a disk
// with room for none, one, two, ... blocks until it succeeds, in a process
// that ends right after the call (as if killed there): the next open finds
// what the call's code says, the change made when the call succeeded and
// the table as it was when it failed.
class WriterOnAFullDiskTest : public LayerioSessionTest {
 protected:
  static constexpr int kRows = 400;
  // A table of two fields and three rows, each with a point, at path;
  // indexed on its first field (and its second) when asked.
  static bool Make(const std::string& path, int indexes, int rows = kRows) {
    ::PXCoordSys cs{};
    PXFieldInfo fields[2] = {};
    NameAndNumber(fields);
    if (!PXParseCoordSys("CoordSys Earth Projection 1, 104", &cs)) return false;
    const PXTableHandle h = PXCreateTable(path.c_str(), fields, 2, &cs, 5);
    bool ok = h != 0;
    for (int i = 1; ok && i <= rows; ++i) {
      uint32_t row = 0;
      ok = Insert(h, i, &row) == 1;
    }
    for (uint32_t field = 1; ok && int(field) <= indexes; ++field)
      ok = PXCreateIndex(h, field) == 1;
    return h && PXCloseTable(h) == 1 && ok;
  }
  // What the table at path holds as the next open finds it: its rows and
  // the index number of each field ("-" when it does not open).
  static std::string Seen(const std::string& path) {
    const PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ);
    if (!h) return "-";
    uint32_t rows = 0;
    PXGetRowCount(h, &rows);
    std::string seen = std::to_string(rows) + " rows, indexes";
    for (uint32_t field = 1; field <= 2; ++field)
      seen += " " + std::to_string(PXGetFieldIndexId(h, field));
    char value[64] = "";
    if (PXGetMetadataValue(h, "\\saved", value, sizeof value) == 1)
      seen += ", saved " + std::string(value);
    PXCloseTable(h);
    return seen;
  }
};

TEST_F(WriterOnAFullDiskTest, TheCodeOfEachCallSaysWhatTheDiskHolds) {
  struct Writer {
    const char* what;
    int indexes;  // of the table made first
    std::function<uint32_t(const std::string& folder)> call;
    std::string before, after;   // what t.TAB holds then
    const char* gone = nullptr;  // a file the call removes
  };
  auto open = [](const std::string& folder) {
    return PXOpenTable((folder + "/t.TAB").c_str(), PX_OPEN_READ_WRITE);
  };
  const std::vector<Writer> writers = {
      {"an index made", 0,
       [&](const std::string& f) { return uint32_t(PXCreateIndex(open(f), 2)); },
       "400 rows, indexes 0 0", "400 rows, indexes 0 1"},
      {"the only index dropped", 1,
       [&](const std::string& f) { return uint32_t(PXDropIndex(open(f), 1)); },
       "400 rows, indexes 1 0", "400 rows, indexes 0 0", "t.IND"},
      {"one of two indexes dropped", 2,
       [&](const std::string& f) { return uint32_t(PXDropIndex(open(f), 1)); },
       "400 rows, indexes 1 2", "400 rows, indexes 0 2"},
      {"metadata saved", 0,
       [&](const std::string& f) {
         const PXTableHandle h = open(f);
         return uint32_t(PXSetMetadataValue(h, "\\saved", "yes") && PXSaveMetadata(h));
       },
       "400 rows, indexes 0 0", "400 rows, indexes 0 0, saved yes"},
      {"a table made over it", 1,
       [&](const std::string& f) {
         PXFieldInfo fields[2] = {};
         NameAndNumber(fields);
         return uint32_t(PXCreateTable((f + "/t.TAB").c_str(), fields, 2, nullptr, 5) != 0);
       },
       "400 rows, indexes 1 0", "0 rows, indexes 0 0", "t.IND"},
      {"a table made over it and loaded with 5 rows, closed", 1,
       [&](const std::string& f) { return uint32_t(PXCloseTable(PXTableHandle(std::stoul(f)))); },
       "0 rows, indexes 0 0", "5 rows, indexes 0 0"},
      {"a table made over it and loaded with 100 rows, closed", 1,
       [&](const std::string& f) { return uint32_t(PXCloseTable(PXTableHandle(std::stoul(f)))); },
       "0 rows, indexes 0 0", "100 rows, indexes 0 0"},
      {"a dBASE file registered over it", 1,
       [&](const std::string& f) {
         return uint32_t(PXRegisterTable((f + "/t.TAB").c_str(), (f + "/sc.dbf").c_str(), 1) != 0);
       },
       "400 rows, indexes 1 0", "10 rows, indexes 0 0", "t.IND"},
      {"renamed", 0,
       [&](const std::string& f) {
         return uint32_t(
             PXRenameTable(PXOpenTable((f + "/s.TAB").c_str(), PX_OPEN_READ_WRITE), "t"));
       },
       "-", "400 rows, indexes 0 0", "s.TAB"},
      {"deleted", 1, [&](const std::string& f) { return uint32_t(PXDeleteTable(open(f))); },
       "400 rows, indexes 1 0", "-", "t.IND"},
  };
  for (const Writer& w : writers) {
    bool succeeded = false;
    for (int64_t blocks = 0; !succeeded; ++blocks) {
      SCOPED_TRACE(std::string(w.what) + ", " + std::to_string(blocks) + " blocks free");
      ASSERT_LT(blocks, 40);
      const std::string folder =
          dir_.File(std::to_string(&w - writers.data()) + "-" + std::to_string(blocks));
      std::filesystem::create_directory(folder);
      const std::string made = std::string(w.what) == "renamed" ? "/s" : "/t";
      ASSERT_TRUE(Make(folder + made + ".TAB", w.indexes)) << PXGetLastError();
      std::filesystem::copy_file(testsupport::SharedDataPath("xbase/dbase/dBaseIII_nomemo.dbf"),
                                 folder + "/sc.dbf");
      const int result = platform::WaitChild(platform::StartChild([&]() {
        std::string argument = folder;
        if (const size_t loaded = std::string(w.what).find("loaded with ");
            loaded != std::string::npos) {
          const int rows = std::stoi(std::string(w.what).substr(loaded + 12));
          PXFieldInfo fields[2] = {};
          NameAndNumber(fields);
          ::PXCoordSys cs{};
          PXParseCoordSys("CoordSys Earth Projection 1, 104", &cs);
          const PXTableHandle h = PXCreateTable((folder + "/t.TAB").c_str(), fields, 2, &cs, 5);
          for (int i = 1; i <= rows; ++i) {
            uint32_t row = 0;
            if (!h || Insert(h, i, &row) != 1) return 9;
          }
          argument = std::to_string(h);
        }
        SmallDisk disk(blocks * kBlock);
        uint32_t done = 0;
        {
          platform::ScopedEnv scope(disk);
          done = w.call(argument);
        }
        std::ofstream(folder + "/code") << PXGetLastError();
        return int(done == 1 ? 1 : 0);
      }));
      ASSERT_TRUE(result == 0 || result == 1) << result;
      succeeded = result == 1;
      // A full disk never reads as a refusal (access denied, or an open
      // failing for another cause).
      const std::string code = Bytes(folder + "/code");
      std::filesystem::remove(folder + "/code");
      if (!succeeded) {
        EXPECT_NE(code, "825");
        EXPECT_NE(code, "371");
      }
      const std::string seen = Seen(folder + "/t.TAB");
      EXPECT_EQ(seen, succeeded ? w.after : w.before);
      if (w.gone) {
        EXPECT_EQ(std::filesystem::exists(folder + "/" + w.gone), !succeeded) << w.gone;
      }
    }
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
