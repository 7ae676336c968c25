// Opening and closing tables through the interface: native tables whose
// definitions are written here by hand, opened once only, read-only and
// linked handles, handle reuse, metadata kept through a save, and failures
// of each part that leave nothing open and name the table.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "layerio.h"
#include "mapfile/foundation/error.h"
#include "mapfile/tables/interface.h"
#include "mapfile/tables/metadata.h"
#include "mapfile/tables/tabdef.h"
#include "mapfile/tables/table.h"
#include "platform/env.h"
#include "support/temp_dir.h"
#include "tests/support/crash_env.h"
#include "tests/mapfile/tables/dispatch_fixture.h"
#include "tests/mapfile/tables/pxrecords_fixture.h"
#include "tests/mapfile/tables/session_fixture.h"

namespace mapfiletest {
namespace GSB_UNITY_ID {

namespace {

using namespace layerio;

// The object store's code for a damaged map-object file (its header cannot
// be included beside table.h).
constexpr int32_t kErrMapDamaged = 1340;

// Refuses to open for writing the files whose names end with a suffix.
struct NoWriteEnv : platform::EnvWrapper {
  explicit NoWriteEnv(std::string suffix)
      : EnvWrapper(platform::Env::Current()), suffix(std::move(suffix)) {}
  int Open(std::string_view path, unsigned flags, int permission) override {
    if ((flags & platform::kWrite) && path.size() >= suffix.size() &&
        path.substr(path.size() - suffix.size()) == suffix) {
      errno = EACCES;
      return -1;
    }
    return EnvWrapper::Open(path, flags, permission);
  }
  std::string suffix;
};

// A disk on which one file can no longer be written: writes to any
// descriptor of it fail with ENOSPC.
struct FullForEnv : platform::EnvWrapper {
  explicit FullForEnv(const std::string& path) : EnvWrapper(platform::Env::Current()) {
    EnvWrapper::RawStat(path, &file);
  }
  int64_t WriteAt(int fd, const void* b, size_t n, int64_t o) override {
    if (IsFull(fd)) {
      errno = ENOSPC;
      return -1;
    }
    return EnvWrapper::WriteAt(fd, b, n, o);
  }
  int64_t Write(int fd, const void* b, size_t n) override {
    if (IsFull(fd)) {
      errno = ENOSPC;
      return -1;
    }
    return EnvWrapper::Write(fd, b, n);
  }
  bool IsFull(int fd) {
    platform::FileInfo info;
    return EnvWrapper::FileStat(fd, &info) == 0 && info.inode == file.inode &&
           info.device == file.device;
  }
  platform::FileInfo file;
};

class OpenTableTest : public LayerioSessionTest {
 protected:
  // A native table of two columns and three rows, with a definition whose
  // type word and extra lines are given.
  std::string MakeTable(const std::string& name, const std::string& type = "NATIVE",
                        const std::string& tail = "") {
    Columns cols({{"Name", kFieldChar, 10, 0}, {"Count", kFieldInteger, 0, 0}});
    DataSource s = NewSource();
    EXPECT_TRUE(DataSourceCreate(name.c_str(), dir_.path().c_str(), -1, 0, &s, kDataNative,
                                 cols.count(), cols.data(), nullptr, 0));
    EXPECT_TRUE(DataSourceOpen(&s, kFileModeWrite));
    for (int i = 1; i <= 3; ++i) {
      cols.SetText(0, ("row" + std::to_string(i)).c_str());
      cols[1].value.u.i = i * 10;
      uint32_t row = 0;
      EXPECT_TRUE(DataSourceInsert(&s, cols.data(), &row));
    }
    EXPECT_TRUE(DataSourceClose(&s, cols.data()));
    const std::string tab =
        "!table\n!version 300\n!charset WindowsLatin1\n\n"
        "Definition Table\n  Type " +
        type +
        " Charset \"WindowsLatin1\"\n"
        "  Fields 2\n    Name Char (10) ;\n    Count Integer ;\n" +
        tail;
    return dir_.Write(name + ".TAB", tab);
  }

  static std::string Metadata(PXTableHandle h, const char* key) {
    char out[256] = "";
    PXGetMetadataValue(h, key, out, sizeof out);
    return out;
  }
  // The first argument of the first error of the last entry.
  static std::string FirstArgument() {
    const ErrorStack* errors = Errors().errors;
    if (!errors || errors->count == 0 || errors->records[0].arg0.length == 0) return "";
    return errors->text + errors->records[0].arg0.offset;
  }
};

TEST_F(OpenTableTest, DefinitionOpensOnceAndHandlesAreReused) {
  const std::string roads = MakeTable("roads");
  const std::string towns = MakeTable("towns");

  PXTableHandle h = PXOpenTable(roads.c_str(), PX_OPEN_READ_WRITE);
  ASSERT_EQ(h, 1) << PXGetLastError();
  EXPECT_EQ(SlotFind(h)->mode, kModeReadWrite);
  EXPECT_EQ(PXOpenTable(roads.c_str(), PX_OPEN_READ), 0);
  EXPECT_EQ(PXGetLastError(), kErrDefAlreadyOpen);
  ASSERT_NE(SlotFind(h), nullptr);  // the first handle stays
  ASSERT_NE(SlotFind(h)->table, nullptr);
  EXPECT_EQ(SlotFind(h)->table->fieldCount, 2u);

  PXTableHandle t = PXOpenTable(towns.c_str(), PX_OPEN_READ);
  EXPECT_EQ(t, 2);
  EXPECT_EQ(PXCloseTable(h), 1);
  EXPECT_EQ(PXCloseTable(h), 0);
  EXPECT_EQ(PXGetLastError(), kErrBadHandle);

  // A read-only handle closes the same way; the freed number is given again.
  h = PXOpenTable(roads.c_str(), PX_OPEN_READ);
  ASSERT_EQ(h, 1) << PXGetLastError();
  EXPECT_EQ(SlotFind(h)->mode, kModeReadOnly);
  EXPECT_EQ(PXCloseTable(h), 1);
  EXPECT_EQ(PXCloseTable(t), 1);
  EXPECT_EQ(SlotsInUse(), 0u);
  // Nothing of the tables stays in the file table.
  EXPECT_EQ(FileTableFind(roads.c_str(), kFileKindTable), 0);
}

TEST_F(OpenTableTest, LinkedTableGivesAReadOnlyHandle) {
  const std::string path = MakeTable("linked", "LINKED");
  PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ_WRITE);
  ASSERT_NE(h, 0) << PXGetLastError();
  EXPECT_EQ(SlotFind(h)->mode, kModeReadOnly);
  uint32_t row = 0;
  EXPECT_EQ(PXInsertRow(h, "a,1", nullptr, &row), 0);
  EXPECT_EQ(PXGetLastError(), kErrNotReadWrite);
  EXPECT_EQ(PXCloseTable(h), 1);
}

TEST_F(OpenTableTest, MetadataIsReadAndSavedWithTheDefinition) {
  const std::string path = MakeTable("meta", "NATIVE",
                                     "begin_metadata\n\"\\IsReadOnly\" = \"FALSE\"\n"
                                     "\"\\Source\\Agency\" = \"Survey \"\"North\"\"\"\n"
                                     "end_metadata\n");
  PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ_WRITE);
  ASSERT_NE(h, 0) << PXGetLastError();
  EXPECT_EQ(Metadata(h, "\\Source\\Agency"), "Survey \"North\"");
  const std::string longValue(500, 'x');
  ASSERT_EQ(PXSetMetadataValue(h, "\\Notes", longValue.c_str()), 1);
  ASSERT_EQ(PXSaveMetadata(h), 1) << PXGetLastError();
  ASSERT_EQ(PXCloseTable(h), 1);

  const std::string written = testsupport::ReadAll(path);
  EXPECT_NE(written.find("\"\\Notes\\+2\""), std::string::npos) << written;
  h = PXOpenTable(path.c_str(), PX_OPEN_READ);
  ASSERT_NE(h, 0) << PXGetLastError();
  char out[600] = "";
  EXPECT_EQ(PXGetMetadataValue(h, "\\Notes", out, sizeof out), 1);
  EXPECT_EQ(out, longValue);
  EXPECT_EQ(Metadata(h, "\\Source\\Agency"), "Survey \"North\"");
  EXPECT_EQ(PXCloseTable(h), 1);
}

TEST_F(OpenTableTest, FailuresLeaveNothingOpen) {
  const std::string good = MakeTable("good");
  const struct {
    const char* name;
    std::string path;
    int32_t code;  // 0: any code
  } cases[] = {
      {"no definition file", dir_.File("missing.TAB"), 0},
      {"empty path", "", kErrBadHandle},
      {"not a definition", dir_.Write("text.TAB", "hello\nworld\n"), kErrDefNotDefinition},
      {"data file missing",
       [&] {
         std::string p = MakeTable("nodata");
         std::filesystem::remove(dir_.File("nodata.DAT"));
         return p;
       }(),
       kErrDefDataMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PXOpenTable(c.path.c_str(), PX_OPEN_READ), 0);
    if (c.code) {
      EXPECT_EQ(PXGetLastError(), c.code);
    }
    EXPECT_NE(PXGetLastError(), 0);
    EXPECT_EQ(SlotsInUse(), 0u);
    if (!c.path.empty()) {
      EXPECT_EQ(FileTableFind(c.path.c_str(), kFileKindTable), 0);
    }
  }
  // The good table still opens into the first handle.
  PXTableHandle h = PXOpenTable(good.c_str(), PX_OPEN_READ);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(PXCloseTable(h), 1);
}

// A part that cannot be opened for the mode: the table does not open, the
// parts opened before it are closed again, and the part's error comes back
// naming the part's file and why, which its words say.
TEST_F(OpenTableTest, PartFailingForTheModeIsReportedWithThePath) {
  const std::string path = MakeTable("locked");
  NoWriteEnv env(".DAT");
  platform::ScopedEnv scope(env);
  EXPECT_EQ(PXOpenTable(path.c_str(), PX_OPEN_READ_WRITE), 0);
  EXPECT_EQ(PXGetLastError(), 825);
  EXPECT_EQ(FirstArgument(), dir_.File("locked.DAT"));
  char words[PX_ERROR_TEXT_SIZE];
  EXPECT_EQ(PXGetLastErrorText(words, sizeof words), 1);
  EXPECT_EQ(std::string(words),
            dir_.File("locked.DAT") + " cannot be written: you have no permission to change it");
  EXPECT_EQ(ErrorCount(), 1);
  EXPECT_EQ(SlotsInUse(), 0u);
  EXPECT_EQ(FileTableFind(path.c_str(), kFileKindTable), 0);

  // Read-only it opens.
  PXTableHandle h = PXOpenTable(path.c_str(), PX_OPEN_READ);
  EXPECT_EQ(h, 1) << PXGetLastError();
  EXPECT_EQ(PXCloseTable(h), 1);
}

TEST_F(OpenTableTest, DamagedMapFileKeepsTheTableClosed) {
  const std::string path = MakeTable("mapped");
  const std::string command = "/usr/bin/python3 " + std::string(GSB_TEST_DATA_DIR) +
                              "/../mapfile/objects/gen_mapfile.py " + dir_.File("mapped.MAP");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string map = testsupport::ReadAll(dir_.File("mapped.MAP"));
  ASSERT_GT(map.size(), 512u);
  // Cut inside its header.
  dir_.Write("mapped.MAP", map.substr(0, 300));

  // The definition reader opens the store, so the store's own error comes
  // back as it was pushed: its argument names the map-object file.
  EXPECT_EQ(PXOpenTable(path.c_str(), PX_OPEN_READ), 0);
  EXPECT_EQ(PXGetLastError(), kErrMapDamaged);
  EXPECT_EQ(std::filesystem::path(FirstArgument()).filename(), "mapped.MAP");
  EXPECT_EQ(SlotsInUse(), 0u);
  EXPECT_EQ(FileTableFind(path.c_str(), kFileKindTable), 0);
}

// A row's writes reach the disk with the row: an insert whose map part
// cannot be written fails and adds no row, and the table closes and opens
// again as it was. A table its handle made commits its rows at its close:
// a close that cannot write the map part fails and keeps the handle, and
// succeeds once the file can be written.
TEST_F(OpenTableTest, InsertThatCannotWriteTheMapPartAddsNoRow) {
  ::PXCoordSys cs{};
  ASSERT_EQ(PXParseCoordSys("CoordSys Earth Projection 1, 104", &cs), 1);
  PXFieldInfo field{};
  std::strcpy(field.name, "Name");
  field.type = kFieldChar;
  field.width = 10;
  const std::string path = dir_.File("mapped.TAB");
  PXTableHandle h = PXCreateTable(path.c_str(), &field, 1, &cs, 5);
  ASSERT_NE(h, 0u) << PXGetLastError();
  ASSERT_EQ(PXCloseTable(h), 1);
  PXObject point{};
  point.u.bytes[PX_OBJECT_TYPE] = PX_OBJECT_POINT;
  const double xy[2] = {-78.5, 35.25};
  std::memcpy(point.u.bytes + PX_OBJECT_X, &xy[0], sizeof xy[0]);
  std::memcpy(point.u.bytes + PX_OBJECT_Y, &xy[1], sizeof xy[1]);
  auto rowsOf = [&]() {
    const PXTableHandle r = PXOpenTable(path.c_str(), PX_OPEN_READ);
    EXPECT_NE(r, 0u) << PXGetLastError();
    uint32_t rows = 9;
    EXPECT_EQ(PXGetRowCount(r, &rows), 1);
    EXPECT_EQ(PXCloseTable(r), 1);
    return rows;
  };

  h = PXOpenTable(path.c_str(), PX_OPEN_READ_WRITE);
  ASSERT_NE(h, 0u) << PXGetLastError();
  uint32_t row = 7;
  {
    FullForEnv env(dir_.File("mapped.MAP"));
    platform::ScopedEnv scope(env);
    EXPECT_EQ(PXInsertRow(h, "\"a\"", &point, &row), 0);
    EXPECT_EQ(PXGetLastError(), 881);
    EXPECT_EQ(row, 0u);
    EXPECT_EQ(PXCloseTable(h), 1) << PXGetLastError();
  }
  EXPECT_EQ(SlotsInUse(), 0u);
  EXPECT_EQ(FileTableFind(path.c_str(), kFileKindTable), 0);
  EXPECT_EQ(rowsOf(), 0u);

  h = PXCreateTable(path.c_str(), &field, 1, &cs, 5);
  ASSERT_NE(h, 0u) << PXGetLastError();
  {
    FullForEnv env(dir_.File("mapped.MAP"));
    platform::ScopedEnv scope(env);
    EXPECT_EQ(PXInsertRow(h, "\"a\"", &point, &row), 1);
    EXPECT_EQ(row, 1u);
    EXPECT_EQ(PXCloseTable(h), 0);
    EXPECT_EQ(PXGetLastError(), 881);
  }
  EXPECT_EQ(SlotsInUse(), 1u);
  EXPECT_EQ(PXCloseTable(h), 1) << PXGetLastError();
  EXPECT_EQ(rowsOf(), 1u);
}

// A table loaded by the handle that made it, closed while another program
// opens it: that program's open looks at the row journal just as the close
// makes it, holds it for that moment (an empty one looks stale to it) and
// removes it. The close does not fail for that look: it commits the rows
// and says so, and its code says what the table holds afterwards.
TEST_F(OpenTableTest, ALoadsCloseIsNotRefusedForAnOpenLookingAtItsJournal) {
  // At each of the first `looks` journals made, another opener's look:
  // the new journal held by a descriptor of its own until the maker's
  // lock fails, then removed as a stale one, as the other opener does.
  struct LookingOpener : platform::EnvWrapper {
    explicit LookingOpener(int looks) : EnvWrapper(platform::Env::Current()), looks(looks) {}
    int Open(std::string_view path, unsigned flags, int permission) override {
      const int fd = EnvWrapper::Open(path, flags, permission);
      const bool journal = path.size() > 8 && path.substr(path.size() - 8) == ".journal";
      if (fd >= 0 && journal && (flags & platform::kExclusive) && looks > 0) {
        --looks;
        ++looked;
        other = EnvWrapper::Open(path, platform::kReadWrite | platform::kNoFollow, 0600);
        EnvWrapper::ShareLock(other, true);
        otherPath = std::string(path);
      }
      return fd;
    }
    int ShareLock(int fd, bool exclusive) override {
      const int locked = EnvWrapper::ShareLock(fd, exclusive);
      if (locked != 0 && other >= 0) {
        EnvWrapper::Remove(otherPath);
        EnvWrapper::Close(other);
        other = -1;
      }
      return locked;
    }
    int looks, looked = 0, other = -1;
    std::string otherPath;
  };
  PXFieldInfo field{};
  std::strcpy(field.name, "Name");
  field.type = kFieldChar;
  field.width = 10;
  const std::string path = dir_.File("loaded.TAB");
  for (const int looks : {1, 3}) {
    SCOPED_TRACE(std::to_string(looks) + " looks");
    PXTableHandle h = PXCreateTable(path.c_str(), &field, 1, nullptr, 5);
    ASSERT_NE(h, 0u) << PXGetLastError();
    for (int i = 0; i < 5; ++i) {
      uint32_t row = 0;
      ASSERT_EQ(PXInsertRow(h, "\"a\"", nullptr, &row), 1) << PXGetLastError();
    }
    LookingOpener env(looks);
    {
      platform::ScopedEnv scope(env);
      EXPECT_EQ(PXCloseTable(h), 1) << PXGetLastError();
    }
    EXPECT_EQ(env.looked, looks);
    EXPECT_EQ(SlotsInUse(), 0u);
    const PXTableHandle r = PXOpenTable(path.c_str(), PX_OPEN_READ);
    ASSERT_NE(r, 0u) << PXGetLastError();
    uint32_t rows = 0;
    EXPECT_EQ(PXGetRowCount(r, &rows), 1);
    EXPECT_EQ(rows, 5u);
    EXPECT_EQ(PXCloseTable(r), 1);
  }
}

// Another program cuts the map file short while the table is being opened:
// after the definition read it, as the table's parts open (the data file
// first), when the table has taken its slot.
struct CutMapAsPartsOpen : platform::EnvWrapper {
  CutMapAsPartsOpen(std::string map, const std::string& data)
      : EnvWrapper(platform::Env::Current()), map(std::move(map)) {
    EnvWrapper::RawStat(data, &dataFile);
  }
  int Open(std::string_view path, unsigned flags, int permission) override {
    mapRead = mapRead || path == map;
    return EnvWrapper::Open(path, flags, permission);
  }
  int FileStat(int fd, platform::FileInfo* info) override {
    const int result = EnvWrapper::FileStat(fd, info);
    if (result == 0 && mapRead && !cut && info->inode == dataFile.inode &&
        info->device == dataFile.device) {
      cut = true;
      std::filesystem::resize_file(map, 300);
    }
    return result;
  }
  std::string map;
  platform::FileInfo dataFile;
  bool mapRead = false, cut = false;
};

// Another program holds the file at `path` open for writing: a lock of it
// is refused.
struct HeldElsewhere : platform::EnvWrapper {
  explicit HeldElsewhere(const std::string& path) : EnvWrapper(platform::Env::Current()) {
    EnvWrapper::RawStat(path, &file);
  }
  int ShareLock(int fd, bool exclusive) override {
    platform::FileInfo info;
    if (EnvWrapper::FileStat(fd, &info) == 0 && info.inode == file.inode &&
        info.device == file.device)
      return -1;
    return EnvWrapper::ShareLock(fd, exclusive);
  }
  platform::FileInfo file;
};

// An open refused in words leaves them for a caller of the C interface,
// whichever part of the table refused it, and whenever: before its parts
// open (a replace of the table under way, the definition, the map file's
// header, a number of it the library does not know, its style records, the
// object index, the data file) or as they open, after the table took its
// slot (a map file another program cut short meanwhile). The words name
// the file and what is wrong with it: a file that is not there or that
// another program holds, a definition of a newer version, a data file
// changed after its definition. A file is found whatever the letter case of
// its name, and named as it is on disk ("t.dat" where the table's kind
// gives "t.DAT"); a file that is not there, as the table names it.
TEST_F(OpenTableTest, ARefusedOpenLeavesItsWordsForTheCaller) {
  namespace fs = std::filesystem;
  ::PXCoordSys cs{};
  ASSERT_EQ(PXParseCoordSys("CoordSys Earth Projection 1, 104", &cs), 1);
  PXFieldInfo fields[2] = {};
  std::strcpy(fields[0].name, "Name");
  fields[0].type = kFieldChar;
  fields[0].width = 10;
  std::strcpy(fields[1].name, "Count");
  fields[1].type = kFieldInteger;
  const fs::path pristine = dir_.File("pristine");
  fs::create_directories(pristine);
  PXTableHandle h = PXCreateTable((pristine / "t.TAB").c_str(), fields, 2, &cs, 5);
  ASSERT_NE(h, 0) << PXGetLastError();
  for (int i = 1; i <= 3; ++i) {
    pxrecords::CircleRegion region(-78 + i, 35, 12, 0.5);
    uint32_t row = 0;
    ASSERT_EQ(PXInsertRow(h, ("\"r\"\t" + std::to_string(i)).c_str(), &region.object, &row), 1)
        << PXGetLastError();
  }
  ASSERT_EQ(PXCloseTable(h), 1);
  // A TAB-delimited table beside it, its definition made after its data.
  std::ofstream(pristine / "x.txt") << "\"a\"\t1\n\"b\"\t2\n";
  h = PXRegisterTable((pristine / "x.TAB").c_str(), (pristine / "x.txt").c_str(), 3);
  ASSERT_NE(h, 0) << PXGetLastError();
  ASSERT_EQ(PXCloseTable(h), 1);
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(pristine / "x.txt", now - std::chrono::seconds(20));
  fs::last_write_time(pristine / "x.TAB", now - std::chrono::seconds(10));

  const fs::path work = dir_.File("work");
  const std::string tab = (work / "t.TAB").string(), xtab = (work / "x.TAB").string(),
                    xtxt = (work / "x.txt").string(), named = (work / "t.DAT").string();
  for (const bool lower : {false, true}) {
    SCOPED_TRACE(lower ? "the table's files named in lower case" : "as the library names them");
    const std::string dat = (work / (lower ? "t.dat" : "t.DAT")).string(),
                      map = (work / (lower ? "t.map" : "t.MAP")).string(),
                      id = (work / (lower ? "t.id" : "t.ID")).string();
    auto poke = [](const std::string& path, std::streamoff at, const std::string& bytes) {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(at);
      f.write(bytes.data(), std::streamsize(bytes.size()));
    };
    auto header = [](const std::string& path, std::streamoff at) {
      std::ifstream f(path, std::ios::binary);
      f.seekg(at);
      unsigned char b[4] = {};
      f.read(reinterpret_cast<char*>(b), 4);
      return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    };
    // The definition with `to` in place of `length` characters from its first
    // `from`.
    auto rewrite = [&tab](const std::string& from, size_t length, const std::string& to) {
      std::ifstream in(tab, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      const size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << text;
      text.replace(at, length, to);
      in.close();
      std::ofstream(tab, std::ios::binary) << text;
    };
    constexpr std::streamoff kMapHeader = 256;
    struct Case {
      const char* what;
      std::function<void()> spoil;
      int32_t code;
      std::string words;  // how they begin
      enum { kAlone, kMapCut, kReplaced, kDataHeld } during = kAlone;
      std::string table = "";  // the definition opened; "" t.TAB
    };
    const std::string marker = (work / "t.tab.replace").string();
    const Case cases[] = {
        {"the map file's header cut short", [&] { fs::resize_file(map, 300); }, kErrMapDamaged,
         map + " is damaged: header"},
        {"the map file in a projection the library does not know",
         [&] { poke(map, kMapHeader + 109, "\x21"); }, PX_ERROR_UNKNOWN_PROJECTION,
         "its map file " + map + " is in projection 33, which the map-table library does not know"},
        {"the map file's style records damaged",
         [&] {
           const uint32_t styles = header(map, kMapHeader + 56);
           ASSERT_NE(styles, 0u);
           poke(map, styles, "\x07\x07");
         },
         kErrMapDamaged, map + " is damaged: style records"},
        {"the object index cut short", [&] { fs::resize_file(id, 6); }, kErrMapDamaged,
         id + " is damaged: object index"},
        {"the data file cut short", [&] { fs::resize_file(dat, fs::file_size(dat) - 20); },
         int32_t(kErrDataOpen),
         "its data file " + dat + " is cut short: its header counts 3 records"},
        {"a charset the library does not know", [&] { rewrite("WindowsLatin1", 13, "Nowhere"); },
         PX_ERROR_BAD_CHARSET, "its charset Nowhere, named in " + tab + ", is not one"},
        {"the map file cut short as the parts open", [] {}, kErrMapDamaged,
         map + " is damaged: header", Case::kMapCut},
        {"the table replaced by another program", [] {}, PX_ERROR_REPLACE_UNDER_WAY,
         "Another program is replacing the table " + tab + " (it holds " + marker +
             "); no file was changed: try again when it has finished, or end it if it is "
             "stopped.",
         Case::kReplaced},
        {"the data file missing", [&] { fs::remove(dat); }, kErrDefDataMissing,
         "its data file " + named + " is not there: put it back at that name"},
        {"the definition missing", [&] { fs::remove(tab); }, PX_ERROR_FILE_NOT_FOUND,
         tab + " cannot be read: it is not there, or its folder is not"},
        {"the data file held by another program", [] {}, PX_ERROR_ACCESS_DENIED,
         dat + " cannot be read: another program is writing it; try again when it has finished",
         Case::kDataHeld},
        {"a definition of a newer version", [&] { rewrite("!version ", 12, "!version 900"); },
         int32_t(kErrDefVersion),
         "its definition " + tab + " is of version 9.0, newer than the map-table library reads"},
        {"a data file changed after its definition",
         [&] { fs::last_write_time(xtxt, fs::file_time_type::clock::now()); },
         int32_t(kErrDefStale),
         "its data file " + xtxt + " was changed after its definition " + xtab +
             " was written, which may no longer describe it: register the table again",
         Case::kAlone, xtab},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      fs::remove_all(work);
      fs::copy(pristine, work);
      if (lower) {
        fs::rename(work / "t.DAT", dat);
        fs::rename(work / "t.MAP", map);
        fs::rename(work / "t.ID", id);
      }
      c.spoil();
      {
        platform::Env& env = platform::Env::Current();
        const int held = c.during == Case::kReplaced
                             ? env.Open(marker, platform::kReadWrite | platform::kCreate, 0644)
                             : -1;
        if (held >= 0) {
          EXPECT_EQ(env.LockExclusive(held), 0);
        }
        CutMapAsPartsOpen cutting(map, dat);
        testsupport::HurriedClock clock;
        HeldElsewhere holder(dat);
        std::unique_ptr<platform::ScopedEnv> scope;
        if (c.during == Case::kMapCut)
          scope = std::make_unique<platform::ScopedEnv>(cutting);
        else if (c.during == Case::kReplaced)
          scope = std::make_unique<platform::ScopedEnv>(clock);
        else if (c.during == Case::kDataHeld)
          scope = std::make_unique<platform::ScopedEnv>(holder);
        EXPECT_EQ(PXOpenTable((c.table.empty() ? tab : c.table).c_str(), PX_OPEN_READ), 0);
        EXPECT_EQ(cutting.cut, c.during == Case::kMapCut);
        scope.reset();
        if (held >= 0) env.Close(held);
      }
      EXPECT_EQ(PXGetLastError(), c.code);
      char words[PX_ERROR_TEXT_SIZE];
      std::memset(words, '?', sizeof words);
      EXPECT_EQ(PXGetLastErrorText(words, sizeof words), 1);
      EXPECT_EQ(std::string(words).substr(0, c.words.size()), c.words) << words;
      EXPECT_EQ(SlotsInUse(), 0u);
    }
  }
}

TEST_F(OpenTableTest, ShutdownClosesOpenTables) {
  const std::string a = MakeTable("a");
  const std::string b = MakeTable("b");
  ASSERT_EQ(PXOpenTable(a.c_str(), PX_OPEN_READ_WRITE), 1);
  ASSERT_EQ(PXOpenTable(b.c_str(), PX_OPEN_READ), 2);
  EXPECT_EQ(PXShutdown(), 1);
  ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1);
  EXPECT_EQ(PXOpenTable(a.c_str(), PX_OPEN_READ), 1);
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace mapfiletest
