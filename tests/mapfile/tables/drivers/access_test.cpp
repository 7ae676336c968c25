// The Access source: the row map (scan, sync, rebuild), finding or adding
// the ID column and its index, type mapping, OLE dates, the engine's retry
// codes and failures, on the in-memory engine; and the .mdb files of the
// shared data through the libmdb engine, against mdb-export, with every
// write refused and the file left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "layerio.h"
#include "mapfile/foundation/error.h"
#include "mapfile/tables/drivers/access_internal.h"
#include "mapfile/tables/drivers/access_engine_internal.h"
#include "mapfile/tables/interface.h"
#include "mapfile/tables/tabdef.h"
#include "platform/env.h"
#include "support/command.h"
#include "tests/mapfile/tables/drivers/access_memory.h"
#include "tests/mapfile/tables/dispatch_fixture.h"

namespace mapfiletest {
namespace GSB_UNITY_ID {

namespace {

using namespace layerio;
using namespace layerio::access;

// Tests the Access data source through the dispatcher's calls, first on an in-memory engine
// (MemEngine) and then on real .mdb files. On the in-memory engine, AccessMemTest creates or
// attaches tables on kDb, the one database path every in-memory test uses, then drives Open, Read,
// Insert, Update and Release on them. It checks the results three ways: in the engine's tables, in
// the engine's log of calls, and in the row map, a ".aid" file of little-endian 32-bit record IDs
// beside the table's ".TAB". The OLE date conversions are tested on their own. AccessMdbTest
// installs no engine and reads copies of the shared .mdb files, comparing each row with the CSV
// that mdb-export gives and checking that writes fail and the file's bytes do not change.
constexpr char kDb[] = "/mem/shop.mdb";

// The first argument text of the first pushed error of `code` ("" when none).
const char* ErrorTextOf(int code) {
  const ErrorStack& stack = *Errors().errors;
  // The loop stops at whichever is smaller, the reported count or the record capacity, so a stack
  // that reported more errors than it holds is not read past its records.
  for (uint16_t i = 0; i < stack.reported && i < kErrorRecordCount; ++i) {
    const ErrorRecord& r = stack.records[i];
    // An argument is stored as an offset into the stack's shared text buffer; a zero length yields
    // "" rather than a pointer into that buffer.
    if (r.code == code) return r.arg0.length ? stack.text + r.arg0.offset : "";
  }
  return "";
}

// Day 0 is 1899-12-30, so 1899-12-31 is day 1 and 1900-01-01 is day 2. Year 74 comes back as 1974
// (27293), while year 100 stays 100 and is the lowest day accepted (-657434).
TEST(AccessOleDate, FromPartsAndBack) {
  struct Case {
    int y, m, d;
    double day;
  } cases[] = {{1899, 12, 30, 0},     {1900, 1, 1, 2},         {2000, 2, 29, 36585},
               {1600, 3, 1, -109511}, {9999, 12, 31, 2958465}, {100, 1, 1, -657434},
               {74, 9, 21, 27293}};
  for (const Case& c : cases) {
    double x = -1;
    ASSERT_TRUE(OleDateFromParts(c.y, c.m, c.d, 0, 0, 0, &x)) << c.y << "-" << c.m;
    EXPECT_EQ(x, c.day) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d, h, mi, s;
    ASSERT_TRUE(OleDateToParts(x, &y, &m, &d, &h, &mi, &s));
    // Years below 100 are read as 1900 plus the year on the way in, so the expected year is
    // shifted the same way.
    EXPECT_EQ(y, c.y < 100 ? 1900 + c.y : c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
  double x;
  // Each of these is rejected: 1900-02-29 (1900 is not a leap year), month 13, April 31, year
  // 10000, and day 0.
  for (auto bad :
       {std::vector<int>{1900, 2, 29}, {2001, 13, 1}, {2001, 4, 31}, {10000, 1, 1}, {2001, 1, 0}})
    EXPECT_FALSE(OleDateFromParts(bad[0], bad[1], bad[2], 0, 0, 0, &x)) << bad[0] << bad[1];
  EXPECT_FALSE(OleDateFromParts(2001, 1, 1, 24, 0, 0, &x));
  // The date 1899-12-29 is day -1, and 06:00 is a quarter day.
  ASSERT_TRUE(OleDateFromParts(1899, 12, 29, 6, 0, 0, &x));
  EXPECT_DOUBLE_EQ(x, -1.25);  // the time takes the sign of the day
  int y, m, d, h, mi, s;
  ASSERT_TRUE(OleDateToParts(-1.25, &y, &m, &d, &h, &mi, &s));
  EXPECT_EQ(std::vector<int>({y, m, d, h, mi, s}), std::vector<int>({1899, 12, 29, 6, 0, 0}));
  ASSERT_TRUE(OleDateToParts(1.0 - 0.4 / 86400, &y, &m, &d, &h, &mi, &s));  // rounds up
  // The value 0.4 s short of midnight rounds to the nearest second, and that carries into the next
  // day.
  EXPECT_EQ(std::vector<int>({y, m, d, h, mi, s}), std::vector<int>({1899, 12, 31, 0, 0, 0}));
  // These are one day past 9999-12-31 (2958465) and one day before 100-01-01 (-657434); both are
  // out of range, as is NaN.
  EXPECT_FALSE(OleDateToParts(2958466.0, &y, &m, &d, &h, &mi, &s));
  EXPECT_FALSE(OleDateToParts(-657435.0, &y, &m, &d, &h, &mi, &s));
  EXPECT_FALSE(OleDateToParts(NAN, &y, &m, &d, &h, &mi, &s));
}

// Installs the in-memory engine for each test. Every source that creates or attaches successfully
// goes onto open_, and TearDown closes those sources before it uninstalls the engine.
class AccessMemTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    EngineInstall(&engine_);
  }
  void TearDown() override {
    for (DataSource* s : open_) DataSourceClose(s, nullptr);
    // Once every open source is closed, the engine's use count must be back to zero.
    EXPECT_EQ(EngineUseCount(), 0);
    EngineInstall(nullptr);
    FileLayerTest::TearDown();
  }

  // Builds settings for `table` on kDb, with the row map at "<table>.TAB" in the test directory.
  // The tests read the map itself from "<table>.aid".
  AccessSettings Settings(const std::string& table, const std::string& password = "") {
    AccessSettings s;
    s.database = kDb;
    s.table = table;
    s.password = password;
    s.rowMap = PathOf(table + ".TAB");
    return s;
  }

  // Creates `table` through the dispatcher; the source stays open.
  bool Create(DataSource* source, const std::string& table, Columns& columns, uint8_t version = 0) {
    *source = NewSource();
    AccessSettings s = Settings(table);
    s.version = version;
    AccessSourceSetup(source, s);
    // The create's parameters come from the Access defaults and are kept in a local array, not in
    // the source.
    uint32_t params[kDataParamWords];
    DataSourceDefaults(kDataAccess, params);
    if (!DataSourceCreate(table.c_str(), dir_.path().c_str(), -1, 0, source, kDataAccess,
                          columns.count(), columns.data(), params, 0))
      return false;
    // Only a successful create is recorded here, so TearDown never closes a source that was never
    // opened.
    open_.push_back(source);
    return true;
  }

  bool Attach(DataSource* source, const std::string& table, Columns& columns,
              const std::string& password = "") {
    *source = NewSource();
    AccessSourceSetup(source, Settings(table, password));
    // For an attach, the defaults go straight into the source's own parameter words.
    DataSourceDefaults(kDataAccess, source->params.words);
    int32_t count = columns.count();
    // The column count is passed by address, as the dispatcher's attach takes it.
    if (!DataSourceAttach(PathOf(table + ".TAB").c_str(), 0, source, kDataAccess, &count,
                          columns.data()))
      return false;
    open_.push_back(source);
    return true;
  }

  // A table made as another program would: Name Text 20, Qty Integer and,
  // when `counter`, an auto-increment Long "Num" first.
  void Foreign(const std::string& table, bool counter, bool index) {
    MemTable& t = engine_.Db(kDb).tables[table];
    // The counter goes in first, so fields[0] is the counter; the index below relies on that.
    if (counter) t.fields.push_back({"Num", kDaoLong, 4, kDaoAutoIncrement, true});
    t.fields.push_back({"Name", kDaoText, 20, 0, false});
    t.fields.push_back({"Qty", kDaoInteger, 2, 0, false});
    if (counter && index) {
      IndexInfo ix;
      ix.name = "PrimaryKey";
      ix.unique = ix.primary = true;
      // The index covers the counter alone: a unique, primary index on one field.
      ix.fields.push_back(t.fields[0]);
      t.indexes.push_back(ix);
    }
  }
  // Fills values by field name, so the same call works for tables with or without the counter.
  // Other fields keep a default Variant. Returns what AddExternally gives back.
  int32_t AddRow(const std::string& table, const char* name, int qty) {
    MemTable& t = engine_.Db(kDb).tables[table];
    std::vector<Variant> v(t.fields.size());
    for (size_t i = 0; i < t.fields.size(); ++i) {
      if (t.fields[i].name == "Name") v[i] = Variant::Text(name);
      // Qty is stored as a 2-byte integer, matching the kDaoInteger field of size 2.
      if (t.fields[i].name == "Qty") v[i] = Variant::Whole(VarType::kI2, qty);
    }
    return engine_.AddExternally(kDb, table, v);
  }

  // Decodes the .aid file as little-endian int32 entries; a trailing group of fewer than 4 bytes
  // is ignored. For example, bytes 09 00 00 00 give 9.
  std::vector<int32_t> RowMap(const std::string& table) {
    std::string bytes = Contents(table + ".aid");
    std::vector<int32_t> ids;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + i);
      // b[3] is widened to unsigned before the shift by 24, so a high byte of 0x80 or more does
      // not overflow a signed int.
      ids.push_back(int32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24));
    }
    return ids;
  }

  // A call matches only if its logged line is exactly equal, arguments included.
  bool Logged(const std::string& call) const {
    for (const std::string& c : engine_.calls)
      if (c == call) return true;
    return false;
  }

  // A deque keeps references to earlier elements valid when more are pushed, so each DataSource&
  // handed out stays usable for the whole test.
  DataSource& Fresh() {
    sources_.push_back(NewSource());
    return sources_.back();
  }

  MemEngine engine_;
  std::deque<DataSource> sources_;
  std::vector<DataSource*> open_;
};

TEST_F(AccessMemTest, CreateMapsTypesAndAddsTheIdColumnAndIndex) {
  Columns columns({{"Name", kFieldChar, 12, 0},
                   {"Price", kFieldDecimal, 20, 4},
                   {"Ratio", kFieldDecimal, 12, 2},
                   {"Count", kFieldInteger, 11, 0},
                   {"Small", kFieldSmallint, 6, 0},
                   {"When", kFieldDate, 8, 0},
                   {"Yes", kFieldLogical, 1, 0},
                   {"Real", kFieldFloat, 19, 9}});
  // The column is marked read-only here to show that the create clears the mark (checked below).
  columns[3].readOnly = 1;
  DataSource& source = Fresh();
  ASSERT_TRUE(Create(&source, "~  Goods", columns)) << ErrorLastCode();
  // The create also made the database, and the logged call records the arguments it used.
  EXPECT_TRUE(Logged("CreateDatabase /mem/shop.mdb ;LANGID=0x0409;CP=1252;COUNTRY=0 64"));
  ASSERT_TRUE(engine_.Db(kDb).tables.count("Goods"));  // '~' and blanks dropped
  const MemTable& t = engine_.Db(kDb).tables["Goods"];
  std::vector<int> types;
  for (const FieldInfo& f : t.fields) types.push_back(f.type);
  // The driver's ID column is prepended as a Long. After it come the columns in order: Char→Text,
  // Decimal 20,4→Currency, Decimal 12,2→Double, Integer→Long, Smallint→Integer, Date→Date,
  // Logical→Boolean, and Float→Double.
  EXPECT_EQ(types, std::vector<int>({kDaoLong, kDaoText, kDaoCurrency, kDaoDouble, kDaoLong,
                                     kDaoInteger, kDaoDate, kDaoBoolean, kDaoDouble}));
  EXPECT_EQ(t.fields[0].name, "PLOTRIX_ID");
  EXPECT_EQ(t.fields[0].attributes, kDaoAutoIncrement);
  EXPECT_EQ(t.fields[1].size, 12);
  ASSERT_EQ(t.indexes.size(), 1u);
  EXPECT_EQ(t.indexes[0].name, "PX_INDEX_FIELD");
  // The driver's index on the ID field is primary, unique and required.
  EXPECT_TRUE(t.indexes[0].primary && t.indexes[0].unique && t.indexes[0].required);
  EXPECT_EQ(columns[2].value.kind, kFieldFloat);  // Decimal 12,2 became Float
  EXPECT_EQ(columns[1].value.kind, kFieldDecimal);
  EXPECT_EQ(columns[3].readOnly, 0);
  // The added ID column is not counted among the source's columns: 8 columns, not 9.
  EXPECT_EQ(source.columnCount, 8);
  EXPECT_EQ(source.rowCount, 0u);
  // The row map exists but is empty while the table has no rows.
  EXPECT_EQ(Contents("Goods.aid"), "");

  // The older format is asked for by version 4; a table of the same name is
  // replaced.
  engine_.Db(kDb).tables["Goods"].records.push_back({});
  // The record pushed onto the old table shows below whether the replacement table starts empty.
  Columns again({{"Name", kFieldChar, 12, 0}});
  DataSource& second = Fresh();
  ASSERT_TRUE(Create(&second, "Goods", again, 4));
  EXPECT_TRUE(Logged("TableDefDelete Goods"));
  EXPECT_TRUE(engine_.Db(kDb).tables["Goods"].records.empty());
  Columns memo({{"Notes", kFieldMemo, 10, 0}});
  DataSource& third = Fresh();
  EXPECT_FALSE(Create(&third, "Memo", memo));  // no engine type
  EXPECT_FALSE(engine_.Db(kDb).tables.count("Memo"));
  // A failed create leaves no row map behind.
  EXPECT_FALSE(std::filesystem::exists(PathOf("Memo.aid")));
}

TEST_F(AccessMemTest, InsertReadUpdateThroughTheRowMap) {
  Columns columns({{"Name", kFieldChar, 6, 0},
                   {"Price", kFieldDecimal, 20, 4},
                   {"When", kFieldDate, 8, 0},
                   {"Yes", kFieldLogical, 1, 0}});
  DataSource& source = Fresh();
  ASSERT_TRUE(Create(&source, "Goods", columns));
  ASSERT_TRUE(DataSourceOpen(&source, kFileModeWrite));
  // The empty second name checks that empty text is stored as null.
  const char* names[] = {"pear", "", "fig"};
  for (int i = 0; i < 3; ++i) {
    columns.SetText(0, names[i]);
    // Price takes 1.23456, 2.23456 and 3.23456 in turn. Currency keeps ten-thousandths, so 1.23456
    // becomes 12345.6, which is stored as 12346.
    columns[1].value.u.d = 1.23456 + i;
    // The second row gets the all-zero date, which must be stored as null.
    columns[2].value.u.date = i == 1 ? DateRec{0, 0, 0} : DateRec{2024, 2, 29};
    columns[3].value.u.b = i == 2;
    uint32_t row = 0;
    ASSERT_TRUE(DataSourceInsert(&source, columns.data(), &row)) << ErrorLastCode();
    // Rows are numbered from 1, in insertion order.
    EXPECT_EQ(row, uint32_t(i + 1));
  }
  ASSERT_TRUE(DataSourceRelease(&source));
  // Each map entry is the ID the engine's counter gave its record.
  EXPECT_EQ(RowMap("Goods"), std::vector<int32_t>({1, 2, 3}));
  const MemTable& t = engine_.Db(kDb).tables["Goods"];
  // values[0] of a record is the ID field, so column i sits at values[i + 1]; values[2] is Price.
  EXPECT_EQ(t.records[0].values[2].i, 12346);              // currency rounds half up
  EXPECT_EQ(t.records[1].values[1].type, VarType::kNull);  // empty text
  EXPECT_EQ(t.records[1].values[3].type, VarType::kNull);  // zero date
  // A true logical value is stored as -1.
  EXPECT_EQ(t.records[2].values[4].i, -1);

  ASSERT_TRUE(DataSourceOpen(&source, kFileModeRead));
  ASSERT_TRUE(DataSourceReadRow(&source, columns.data(), 3));
  EXPECT_EQ(columns.Text(0), "fig");
  // The value written as 3.23456 was kept to four places and reads back as 3.2346.
  EXPECT_DOUBLE_EQ(columns[1].value.u.d, 3.2346);
  EXPECT_EQ(columns[2].value.u.date.year, 2024);
  EXPECT_EQ(columns[2].value.u.date.day, 29);
  EXPECT_EQ(columns[3].value.u.b, 1);
  ASSERT_TRUE(DataSourceRelease(&source));

  ASSERT_TRUE(DataSourceOpen(&source, kFileModeWrite));
  columns.SetText(0, "plum");
  ASSERT_TRUE(DataSourceUpdate(&source, columns.data(), 2));
  ASSERT_TRUE(DataSourceReadRow(&source, columns.data(), 2));
  EXPECT_EQ(columns.Text(0), "plum");
  ASSERT_TRUE(DataSourceRelease(&source));
  // The update edits the record in place, so no fourth record appears.
  EXPECT_EQ(engine_.Db(kDb).tables["Goods"].records.size(), 3u);
}

TEST_F(AccessMemTest, ForeignTableGainsTheOwnIdColumnOrAnIndexOnItsCounter) {
  Foreign("Plain", false, false);
  AddRow("Plain", "a", 1);
  AddRow("Plain", "b", 2);
  Columns columns({{"Name", kFieldChar, 20, 0}, {"Qty", kFieldSmallint, 6, 0}});
  DataSource& plain = Fresh();
  ASSERT_TRUE(Attach(&plain, "Plain", columns)) << ErrorLastCode();
  AccessSourceInfo info;
  ASSERT_TRUE(AccessSourceInfoGet(&plain, &info));
  // Plain has no counter, so the driver appends its own ID column and adds its index.
  EXPECT_EQ(info.idColumn, "PLOTRIX_ID");
  EXPECT_EQ(info.indexName, "PX_INDEX_FIELD");
  EXPECT_TRUE(info.idOwn);
  EXPECT_TRUE(Logged("IndexAppend Plain PX_INDEX_FIELD"));  // not primary here
  // The appended column stays hidden: the source has 2 columns, and bit 0 of driverFlag is clear.
  EXPECT_EQ(plain.columnCount, 2);
  EXPECT_EQ(plain.driverFlag & 1, 0);
  // The two records already in the table get map entries in order.
  EXPECT_EQ(RowMap("Plain"), std::vector<int32_t>({1, 2}));

  Foreign("Counted", true, false);
  AddRow("Counted", "x", 7);
  Columns three(
      {{"Num", kFieldInteger, 11, 0}, {"Name", kFieldChar, 20, 0}, {"Qty", kFieldSmallint, 6, 0}});
  DataSource& counted = Fresh();
  ASSERT_TRUE(Attach(&counted, "Counted", three));
  ASSERT_TRUE(AccessSourceInfoGet(&counted, &info));
  // The existing auto-increment field "Num" serves as the ID column, so no field is appended.
  EXPECT_EQ(info.idColumn, "Num");
  EXPECT_FALSE(info.idOwn);
  EXPECT_FALSE(Logged("FieldAppend Counted PLOTRIX_ID"));
  EXPECT_EQ(counted.driverFlag & 1, 1);  // a visible ID column
  ASSERT_TRUE(DataSourceOpen(&counted, kFileModeRead));
  ASSERT_TRUE(DataSourceReadRow(&counted, three.data(), 1));
  // Num holds the counter value the engine gave the first record.
  EXPECT_EQ(three[0].value.u.i, 1);
  EXPECT_EQ(three.Text(1), "x");
  EXPECT_EQ(three[2].value.u.s, 7);
  ASSERT_TRUE(DataSourceRelease(&counted));

  // A unique one-field index on the counter is taken as it is.
  Foreign("Keyed", true, true);
  // The same three columns are attached to a table whose counter already has a primary index.
  DataSource& keyed = Fresh();
  ASSERT_TRUE(Attach(&keyed, "Keyed", three));
  ASSERT_TRUE(AccessSourceInfoGet(&keyed, &info));
  EXPECT_EQ(info.indexName, "PrimaryKey");
  EXPECT_FALSE(Logged("IndexAppend Keyed PX_INDEX_FIELD"));

  // Fields and columns that do not agree fail the open.
  Columns wrong({{"Name", kFieldChar, 20, 0}, {"Qty", kFieldInteger, 11, 0}});
  DataSource& bad = Fresh();
  // Plain's Qty field is an Integer (2 bytes), which does not match a kFieldInteger column.
  EXPECT_FALSE(Attach(&bad, "Plain", wrong));
  Columns fewer({{"Name", kFieldChar, 20, 0}});
  // The same `bad` source can be reused, because a failed attach is never put on open_.
  EXPECT_FALSE(Attach(&bad, "Plain", fewer));
}

TEST_F(AccessMemTest, DescribeRebuildsTheRowMapInIndexOrder) {
  Foreign("Counted", true, true);
  MemTable& t = engine_.Db(kDb).tables["Counted"];
  // These fields check how Describe maps each type. Text 300 becomes Char 254, read-only. Currency
  // becomes Decimal 20,4. The GUID is dropped. Boolean becomes Logical, and Single becomes Float
  // 19,9.
  t.fields.push_back({"Long", kDaoText, 300, 0, false});
  t.fields.push_back({"Cash", kDaoCurrency, 8, 0, false});
  t.fields.push_back({"Guid", kDaoGuid, 16, 0, false});
  t.fields.push_back({"Flag", kDaoBoolean, 1, 0, false});
  t.fields.push_back({"Tiny", kDaoSingle, 4, 0, false});
  AddRow("Counted", "a", 1);
  AddRow("Counted", "b", 2);
  // Setting the first record's counter to 9 makes index order (2, 9) differ from record order (9,
  // 2).
  t.records[0].values[0].i = 9;  // index order differs from record order
  // The 40 bytes of stale map are replaced by the rebuild, not extended.
  dir_.Write("Counted.aid", std::string(40, '\x7f'));
  TableObject table{};
  table.source = NewSource();
  table.source.kind = kDataAccess;
  AccessSourceSetup(&table.source, Settings("Counted"));
  ASSERT_TRUE(DataSourceDescribe(PathOf("Counted.TAB").c_str(), &table)) << ErrorLastCode();
  // The rebuilt map follows the index order: 2, then 9.
  EXPECT_EQ(RowMap("Counted"), std::vector<int32_t>({2, 9}));
  EXPECT_EQ(table.source.rowCount, 2u);
  ASSERT_EQ(table.fieldCount, 7u);  // the GUID is left out
  struct Want {
    const char* name;
    uint8_t kind, width, decimals;
    uint16_t readOnly;
  } want[] = {{"Num", kFieldInteger, 11, 0, 1},  {"Name", kFieldChar, 20, 0, 0},
              {"Qty", kFieldSmallint, 6, 0, 0},  {"Long", kFieldChar, 254, 0, 1},
              {"Cash", kFieldDecimal, 20, 4, 0}, {"Flag", kFieldLogical, 1, 0, 0},
              {"Tiny", kFieldFloat, 19, 9, 0}};
  for (size_t i = 0; i < 7; ++i) {
    const FieldDef& f = table.fields[i];
    EXPECT_STREQ(f.name, want[i].name);
    EXPECT_EQ(f.value.kind, want[i].kind) << want[i].name;
    EXPECT_EQ(f.width, want[i].width) << want[i].name;
    EXPECT_EQ(f.decimals, want[i].decimals) << want[i].name;
    EXPECT_EQ(f.readOnly, want[i].readOnly) << want[i].name;
  }
  EXPECT_EQ(table.source.driverFlag & 1, 1);
  // Describe gives back its use of the engine before returning.
  EXPECT_EQ(EngineUseCount(), 0);
  DataSourceClose(&table.source, nullptr);
  // The field array that Describe allocated is freed with MemFree.
  MemFree(table.fields);
}

TEST_F(AccessMemTest, FirstUseAfterAChangeAppendsNewRecordsAndGoneRowsAreFlagged) {
  Columns columns({{"Name", kFieldChar, 20, 0}, {"Qty", kFieldSmallint, 6, 0}});
  Foreign("Plain", false, false);
  DataSource& source = Fresh();
  ASSERT_TRUE(Attach(&source, "Plain", columns));
  // The table is empty at attach, so the map starts with no entries.
  EXPECT_EQ(source.rowCount, 0u);
  AddRow("Plain", "late", 3);  // another program adds a record
  ASSERT_TRUE(DataSourceOpen(&source, kFileModeRead));
  // Opening the source syncs the map, picking up the record added after the attach.
  EXPECT_EQ(source.rowCount, 1u);
  ASSERT_TRUE(DataSourceReadRow(&source, columns.data(), 1));
  EXPECT_EQ(columns.Text(0), "late");
  ASSERT_TRUE(DataSourceRelease(&source));
  // The sync ran the query built by IdQueryText for this ID column and table with 0.
  EXPECT_TRUE(Logged("OpenQuery " + IdQueryText("PLOTRIX_ID", "Plain", 0) + " 8 512 3"));

  // The record is deleted in the database: the row is gone.
  engine_.Db(kDb).tables["Plain"].records[0].alive = false;
  ASSERT_TRUE(DataSourceOpen(&source, kFileModeRead));
  uint8_t gone = 0;
  // The map entry points at a record that is no longer alive, so the read fails and sets `gone`.
  EXPECT_FALSE(DataSourceRead(&source, columns.data(), 1, &gone));
  EXPECT_EQ(gone, 1);
  // Entries of 0 and rows past the map fail without the flag.
  gone = 0;
  // Row 2 lies past a map of one entry, so the read fails without setting the flag.
  EXPECT_FALSE(DataSourceRead(&source, columns.data(), 2, &gone));
  EXPECT_EQ(gone, 0);
  ASSERT_TRUE(DataSourceRelease(&source));
  DataSourceClose(&source, nullptr);
  // The source was closed by hand, so it is dropped from open_ to keep TearDown from closing it
  // twice; Attach pushes it back.
  open_.clear();
  // This writes two entries, 1 and 0, so row 2 maps to 0.
  dir_.Write("Plain.aid", std::string("\1\0\0\0\0\0\0\0", 8));
  ASSERT_TRUE(Attach(&source, "Plain", columns));
  ASSERT_TRUE(DataSourceOpen(&source, kFileModeRead));
  gone = 0;
  EXPECT_FALSE(DataSourceRead(&source, columns.data(), 2, &gone));
  EXPECT_EQ(gone, 0);
  ASSERT_TRUE(DataSourceRelease(&source));
}

TEST_F(AccessMemTest, OpenRetriesAndPasswords) {
  Foreign("Plain", false, false);
  Columns columns({{"Name", kFieldChar, 20, 0}, {"Qty", kFieldSmallint, 6, 0}});
  DataSource& source = Fresh();
  // Any failure but a bad password is retried exclusive and read-only.
  engine_.FailNext("OpenDatabase", 3051);
  // The first OpenDatabase fails with 3051, and the attach still succeeds through the retry.
  ASSERT_TRUE(Attach(&source, "Plain", columns));
  EXPECT_TRUE(Logged("OpenDatabase /mem/shop.mdb 1 1 ;"));
  AccessSourceInfo info;
  ASSERT_TRUE(AccessSourceInfoGet(&source, &info));
  // The retried open was read-only, so the source is marked read-only and a write open is refused.
  EXPECT_TRUE(info.readOnly);
  EXPECT_FALSE(DataSourceOpen(&source, kFileModeWrite));
  DataSourceClose(&source, nullptr);
  open_.clear();

  engine_.Db(kDb).password = "secret";
  engine_.calls.clear();
  DataSource& other = Fresh();
  EXPECT_FALSE(Attach(&other, "Plain", columns, "wrong"));
  EXPECT_TRUE(Pushed(kErrAccessEngine));
  EXPECT_EQ(engine_.calls.size(), 1u);  // 3031 is not retried
  // The password is sent after ";pwd=" in the connect text.
  EXPECT_TRUE(Logged("OpenDatabase /mem/shop.mdb 0 0 ;pwd=wrong"));
  ASSERT_TRUE(Attach(&other, "Plain", columns, "secret"));
  DataSourceClose(&other, nullptr);
  open_.clear();
  engine_.calls.clear();
  // A 20-character password is left out of the connect text, so the open goes without one and the
  // secured database refuses it.
  EXPECT_FALSE(Attach(&other, "Plain", columns, std::string(20, 'p')));  // not sent
  EXPECT_TRUE(Logged("OpenDatabase /mem/shop.mdb 0 0 ;"));
  // The password is cleared so the locked-table case below opens without one.
  engine_.Db(kDb).password.clear();

  // A locked table opens read-only.
  engine_.Db(kDb).tables["Plain"].locked = true;
  engine_.calls.clear();
  ASSERT_TRUE(Attach(&other, "Plain", columns));
  // The locked table's recordset is opened with the arguments logged here, and the source ends up
  // read-only.
  EXPECT_TRUE(Logged("OpenRecordset Plain 1 0 4"));
  ASSERT_TRUE(AccessSourceInfoGet(&other, &info));
  EXPECT_TRUE(info.readOnly);
}

TEST_F(AccessMemTest, FailedWritesReportAndLeaveTheRowMap) {
  Columns columns({{"Name", kFieldChar, 6, 0}});
  DataSource& source = Fresh();
  ASSERT_TRUE(Create(&source, "Goods", columns));
  ASSERT_TRUE(DataSourceOpen(&source, kFileModeWrite));
  columns.SetText(0, "one");
  uint32_t row = 0;
  ASSERT_TRUE(DataSourceInsert(&source, columns.data(), &row));

  // The error stack is cleared before each case, so Pushed sees only that case's errors.
  ErrorClear();
  // The first row already exists, so this insert would be row 2. Its failed Update pushes both the
  // engine error and the row-write error.
  engine_.FailNext("Update", 3022);
  EXPECT_FALSE(DataSourceInsert(&source, columns.data(), &row));
  EXPECT_TRUE(Pushed(kErrAccessEngine));
  EXPECT_TRUE(Pushed(kErrAccessRowWrite));
  EXPECT_STREQ(ErrorTextOf(kErrAccessRowWrite), "2");
  // The failed insert is cancelled, and the row count stays at 1.
  EXPECT_TRUE(Logged("CancelUpdate"));
  EXPECT_EQ(source.rowCount, 1u);

  ErrorClear();
  // A failure while a value is being set is also reported as a row-write error.
  engine_.FailNext("SetValue", 3163);
  EXPECT_FALSE(DataSourceInsert(&source, columns.data(), &row));
  EXPECT_TRUE(Pushed(kErrAccessRowWrite));

  ErrorClear();
  engine_.FailNext("Update", 3022);
  EXPECT_FALSE(DataSourceUpdate(&source, columns.data(), 1));
  EXPECT_TRUE(Pushed(kErrAccessEngine));
  EXPECT_FALSE(Pushed(kErrAccessRowWrite));  // the cancel worked
  ErrorClear();
  // A failed Edit reports a row-write error.
  engine_.FailNext("Edit", 3197);
  EXPECT_FALSE(DataSourceUpdate(&source, columns.data(), 1));
  EXPECT_TRUE(Pushed(kErrAccessRowWrite));
  ErrorClear();
  EXPECT_FALSE(DataSourceUpdate(&source, columns.data(), 7));  // no such row
  EXPECT_FALSE(Pushed(kErrAccessRowWrite));
  ASSERT_TRUE(DataSourceRelease(&source));
  // The map is as long as the row count: the failed rows left no entries.
  EXPECT_EQ(RowMap("Goods"), std::vector<int32_t>({1}));
}

TEST_F(AccessMemTest, ReadOnlyDatabaseWithoutIdColumnIsReadByPosition) {
  Foreign("Plain", false, false);
  AddRow("Plain", "a", 1);
  AddRow("Plain", "b", 2);
  // The database is read-only, so no ID column or index can be added, and rows are taken by
  // position.
  engine_.Db(kDb).readOnly = true;
  Columns columns({{"Name", kFieldChar, 20, 0}, {"Qty", kFieldSmallint, 6, 0}});
  DataSource& source = Fresh();
  ASSERT_TRUE(Attach(&source, "Plain", columns)) << ErrorLastCode();
  AccessSourceInfo info;
  ASSERT_TRUE(AccessSourceInfoGet(&source, &info));
  EXPECT_TRUE(info.byPosition);
  EXPECT_EQ(source.rowCount, 2u);
  // No index was added to the table.
  EXPECT_TRUE(engine_.Db(kDb).tables["Plain"].indexes.empty());
  ASSERT_TRUE(DataSourceOpen(&source, kFileModeRead));
  ASSERT_TRUE(DataSourceReadRow(&source, columns.data(), 2));
  EXPECT_EQ(columns.Text(0), "b");
  uint8_t gone = 0;
  // Row 3 lies past the two records, so the read fails.
  EXPECT_FALSE(DataSourceRead(&source, columns.data(), 3, &gone));
  ASSERT_TRUE(DataSourceRelease(&source));
  EXPECT_FALSE(DataSourceOpen(&source, kFileModeWrite));
  // The map still holds the positions 1 and 2.
  EXPECT_EQ(RowMap("Plain"), std::vector<int32_t>({1, 2}));
}

// ----- The .mdb files of the shared data ------------------------------------------

std::string SharedAccess() { return std::string(GSB_SHARED_DATA_DIR) + "/access"; }

// CSV fields of mdb-export's output (quoted texts, no embedded line ends in
// these files).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // Splits each line on commas outside quotes. Inside quotes, a doubled quote becomes one quote,
  // so `"a ""b""",3` gives [a "b"] and [3].
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::string f;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      // A quote followed by a second quote inside a quoted field is a literal quote, not the
      // field's end.
      if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        f += '"';
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.push_back(f);
        f.clear();
      } else {
        f += c;
      }
    }
    // The field after the last comma is kept too, so a line with n separators gives n+1 fields,
    // and an empty line gives one empty field.
    fields.push_back(f);
    rows.push_back(fields);
  }
  return rows;
}

// Each test clears any installed engine, so the driver works on the real files.
class AccessMdbTest : public FileLayerTest {};

TEST_F(AccessMdbTest, TablesReadAsMdbExportSeesThemAndWritesAreRefused) {
  if (!testsupport::HaveCommand("command -v mdb-export")) GTEST_SKIP() << "mdb-export missing";
  if (!std::filesystem::is_directory(SharedAccess())) GTEST_SKIP() << "no shared Access data";
  // No engine is installed, so the driver reads the copied .mdb files directly.
  EngineInstall(nullptr);
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SharedAccess())) {
    if (entry.path().extension() != ".mdb") continue;
    const std::string name = entry.path().filename().string();
    const std::string db = PathOf(name);
    // The shared file is copied into the test directory, and its bytes are kept in `before` to
    // show at the end that nothing wrote to it.
    std::filesystem::copy_file(entry.path(), db);
    const std::string before = Contents(name);
    std::string list;
    // mdb-tables -1 lists one table name per line.
    ASSERT_TRUE(testsupport::RunCommand("mdb-tables -1 '" + db + "'", &list));
    std::istringstream tables(list);
    std::string tableName;
    while (std::getline(tables, tableName)) {
      SCOPED_TRACE(name + " " + tableName);
      AccessSettings settings;
      settings.database = db;
      settings.table = tableName;
      // Each table gets its own row map, named after both the file and the table.
      settings.rowMap = PathOf(name + "." + tableName + ".TAB");
      TableObject table{};
      table.source = NewSource();
      table.source.kind = kDataAccess;
      AccessSourceSetup(&table.source, settings);
      // Describe fills table.fields, which the attach below reuses as its columns.
      ASSERT_TRUE(DataSourceDescribe(settings.rowMap.c_str(), &table)) << ErrorLastCode();
      DataSourceClose(&table.source, nullptr);
      std::string csv;
      ASSERT_TRUE(testsupport::RunCommand(
          "mdb-export -T '%Y-%m-%d' '" + db + "' '" + tableName + "'", &csv));
      auto rows = ParseCsv(csv);
      ASSERT_FALSE(rows.empty());
      if (table.fieldCount == 0) continue;  // memo and decimal fields only: nothing to read
      // Fields of other types are not columns: match the rest by name.
      std::vector<size_t> at;
      for (size_t c = 0; c < table.fieldCount; ++c) {
        // rows[0] is mdb-export's header line, which gives each column's position by name.
        auto it = std::find(rows[0].begin(), rows[0].end(), std::string(table.fields[c].name));
        ASSERT_NE(it, rows[0].end()) << table.fields[c].name;
        at.push_back(size_t(it - rows[0].begin()));
      }
      DataSource source = NewSource();
      AccessSourceSetup(&source, settings);
      DataSourceDefaults(kDataAccess, source.params.words);
      int32_t count = int32_t(table.fieldCount);
      ASSERT_TRUE(
          DataSourceAttach(settings.rowMap.c_str(), 0, &source, kDataAccess, &count, table.fields));
      // The CSV has one header line plus one line per record.
      ASSERT_EQ(source.rowCount + 1, rows.size());
      ASSERT_TRUE(DataSourceOpen(&source, kFileModeRead));
      // Rows are numbered from 1, which also steps over the header in rows[r].
      for (uint32_t r = 1; r <= source.rowCount; ++r) {
        ASSERT_TRUE(DataSourceReadRow(&source, table.fields, r));
        for (size_t c = 0; c < table.fieldCount; ++c) {
          const FieldDef& f = table.fields[c];
          const std::string& want = rows[r][at[c]];
          char text[64];
          switch (f.value.kind) {
            case kFieldChar:
              EXPECT_EQ(std::string(static_cast<const char*>(f.value.u.p)), want) << f.name;
              break;
            case kFieldDate:
              std::snprintf(text, sizeof text, "%04d-%02d-%02d", f.value.u.date.year,
                            f.value.u.date.month, f.value.u.date.day);
              EXPECT_EQ(text, want) << f.name;
              break;
            case kFieldLogical:
              // A logical value is compared with "1" or "0".
              EXPECT_EQ(f.value.u.b ? "1" : "0", want) << f.name;
              break;
            case kFieldSmallint:
              EXPECT_EQ(f.value.u.s, std::stol(want)) << f.name;
              break;
            case kFieldInteger:
              EXPECT_EQ(f.value.u.i, std::stol(want)) << f.name;
              break;
            default:
              // Floats and decimals are compared with a relative tolerance plus a small absolute
              // floor: 1000 may differ by about 1.001e-6, and 0 by 1e-9.
              EXPECT_NEAR(f.value.u.d, std::stod(want), 1e-9 * (1 + std::fabs(f.value.u.d)))
                  << f.name;
              break;
          }
        }
        ++compared;
      }
      ASSERT_TRUE(DataSourceRelease(&source));
      // Writes are refused with a message, the file stays as it was.
      EXPECT_FALSE(DataSourceOpen(&source, kFileModeWrite));
      // After the write open is refused, a read open still allows insert and update to be tried;
      // both must fail.
      ASSERT_TRUE(DataSourceOpen(&source, kFileModeRead));
      ErrorClear();
      uint32_t row = 0;
      EXPECT_FALSE(DataSourceInsert(&source, table.fields, &row));
      EXPECT_TRUE(Pushed(kErrAccessEngine));
      EXPECT_FALSE(DataSourceUpdate(&source, table.fields, 1));
      ASSERT_TRUE(DataSourceRelease(&source));
      // The source is closed with its fields, and then the fields that Describe allocated are
      // freed.
      DataSourceClose(&source, table.fields);
      MemFree(table.fields);
    }
    // Creating a table (or a database beside it) fails with the engine's
    // message.
    Columns columns({{"Name", kFieldChar, 10, 0}});
    // A create is tried in the copied database and in a database not yet present; both must fail
    // with the engine's text.
    for (const std::string& target : {db, PathOf("new.mdb")}) {
      DataSource source = NewSource();
      AccessSettings settings;
      settings.database = target;
      settings.table = "Made";
      settings.rowMap = PathOf("Made.TAB");
      AccessSourceSetup(&source, settings);
      uint32_t params[kDataParamWords];
      DataSourceDefaults(kDataAccess, params);
      ErrorClear();
      EXPECT_FALSE(DataSourceCreate("Made", dir_.path().c_str(), -1, 0, &source, kDataAccess,
                                    columns.count(), columns.data(), params, 0));
      EXPECT_TRUE(Pushed(kErrAccessEngine));
      EXPECT_STRNE(ErrorTextOf(kErrAccessEngine), "");
      // The source's settings are reset before the next target.
      AccessSourceSetup(&source, AccessSettings());
    }
    // The failed create left no new database file.
    EXPECT_FALSE(std::filesystem::exists(PathOf("new.mdb")));
    // The copy's bytes must match those read before any table was opened.
    EXPECT_TRUE(Contents(name) == before) << name << " changed";
  }
  // At least one row must have been compared, so skipped or empty files cannot pass this test
  // silently.
  EXPECT_GT(compared, 0);
  EXPECT_EQ(EngineUseCount(), 0);
}


// A table registered by a definition statement opens again through its .TAB:
// the definition carries the Access table's name to the source.
TEST_F(AccessMdbTest, ARegisteredTableOpensThroughItsDefinition) {
  const std::string shared = SharedAccess() + "/test_V2000.mdb";
  if (!std::filesystem::exists(shared)) GTEST_SKIP() << "no shared Access data";
  EngineInstall(nullptr);
  const std::string db = PathOf("shop.mdb");
  std::filesystem::copy_file(shared, db);
  const std::string tab = PathOf("shop.TAB");
  // The statement records the database path and the Access table's name in the .TAB.
  const std::string statement =
      "Register Table \"" + db + "\" Type ACCESS Table \"Table1\" into \"" + tab + "\"";
  char report[2000] = "";
  // StatementRun returns nonzero on success; on failure, the error report is put in the assertion
  // message.
  const bool registered = StatementRun(statement.c_str(), 0) != 0;
  if (!registered) ErrorReport(1, report, sizeof report);
  ASSERT_TRUE(registered) << report;
  // A handle of 0 or less means the .TAB could not be added.
  FileHandle def = FileTableAddName(tab.c_str(), kFileKindTable);
  ASSERT_GT(def, 0);
  TableObject* table = TableDefinitionOpen(def);
  if (!table) ErrorReport(1, report, sizeof report);
  ASSERT_NE(table, nullptr) << report << "\n" << Contents("shop.TAB");
  EXPECT_EQ(table->source.kind, kDataAccess);
  // The definition opens an Access source that sees Table1's two rows.
  EXPECT_EQ(table->source.rowCount, 2u);
  ASSERT_TRUE(DataSourceOpen(&table->source, kFileModeRead));
  EXPECT_TRUE(DataSourceReadRow(&table->source, table->fields, 2));
  DataSourceRelease(&table->source);
  // TableClose ends the source that TableDefinitionOpen opened.
  TableClose(table);
}

// An Access map table whose database was replaced by one with a damaged
// catalog (it once made the open loop without end) fails to open with the
// engine's reason. The open runs in a child of the test's own that an alarm
// ends: a regression fails rather than hangs.
TEST_F(AccessMdbTest, ADamagedDatabaseFailsToOpenThroughTheInterface) {
  const std::string shared = SharedAccess() + "/test_V2000.mdb";
  if (!std::filesystem::exists(shared)) GTEST_SKIP() << "no shared Access data";
  EngineInstall(nullptr);
  // The destructor shuts layerio down as many times as it is initialised, so an early ASSERT
  // return still leaves it shut down.
  struct Session {
    ~Session() {
      while (layerio::Initialised()) PXShutdown();
    }
  } session;
  // The interface must report 1 for the version-numbered initialise.
  ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1);
  const std::string db = PathOf("shop.mdb"), tab = PathOf("shop.TAB");
  std::filesystem::copy_file(shared, db);
  ASSERT_NE(StatementRun(
                ("Register Table \"" + db + "\" Type ACCESS Table \"Table1\" into \"" + tab + "\"")
                    .c_str(),
                0),
            0);
  // A good open first proves the registration works before the database file is swapped.
  const PXTableHandle good = PXOpenTable(tab.c_str(), PX_OPEN_READ);
  ASSERT_NE(good, 0) << PXGetLastError();
  ASSERT_EQ(PXCloseTable(good), 1);
  // Overwrites the registered database with one whose catalog is damaged; the .TAB stays the same.
  std::filesystem::copy_file(std::string(GSB_TEST_DATA_DIR) + "/access/damaged-catalog-2.mdb", db,
                             std::filesystem::copy_options::overwrite_existing);
  // The open runs in a child process, which the alarm ends after 60 seconds if it loops. The child
  // returns 1 if the open succeeded, 2 for a different error code, and 3 for the wrong reason
  // text; only 0 passes.
  const int status = platform::WaitChild(platform::StartChild([&tab]() {
    ::alarm(60);
    if (PXOpenTable(tab.c_str(), PX_OPEN_READ) != 0) return 1;
    if (PXGetLastError() != kErrAccessEngine) return 2;
    const std::string reason = ErrorTextOf(kErrAccessEngine);
    return reason.find("is damaged or cannot be read") != std::string::npos ? 0 : 3;
  }));
  EXPECT_EQ(status, 0);
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace mapfiletest
