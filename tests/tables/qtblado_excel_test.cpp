// The ADO table on workbook files through the spreadsheet provider:
// workbooks of every BIFF version written by SheetJS (tests/data/xls; the
// expected values are python3-xlrd's reading of them), sheets opened under
// their names with '$', the kinds of columns, the capability record, and
// the refusal of every change, which must leave the file as it was.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tables/adodb.h"
#include "tables/qtblado.h"
#include "tests/tables/tables_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using tablestest::CodeOf;
using tablestest::RowTexts;
using tablestest::TablesTest;

constexpr const char* kParams =
    "Provider='Microsoft.Jet.OLEDB.4.0';Extended Properties='Excel 8.0'";
constexpr const char* kReadOnly =
    "\tDescription: the spreadsheet provider is read-only on this platform\n";

std::string Fixture(const char* name) { return std::string(GSB_TEST_DATA_DIR "/xls/") + name; }

// The layout as "name:type/width.decimals" words.
std::string LayoutOf(CQmsAdoTable& table) {
  CQmsRecord layout;
  table.GetFields(layout);
  std::string text;
  for (int i = 0; i < layout.GetCount(); i++) {
    text += std::string(i ? " " : "") + layout.GetFieldName(i) + ":" +
            std::to_string(layout.GetFieldTypeByHandle(i)) + "/" +
            std::to_string(layout.GetFieldWidthByHandle(i)) + "." +
            std::to_string(layout.GetFieldDecimalsByHandle(i));
  }
  return text;
}

// A bare BIFF5 record stream in Windows 1252, for what SheetJS does not
// write: one sheet of texts in its first column, and names of areas of it.
std::string U16(size_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string Rec(unsigned type, const std::string& data) {
  return U16(type) + U16(data.size()) + data;
}
struct AreaName {
  std::string name;
  unsigned r1, r2, c1, c2;
};
std::string Biff5Book(const std::string& sheet, const std::vector<std::string>& column,
                      const std::vector<AreaName>& names = {}, int codePage = 1252) {
  std::string globals = Rec(0x809, U16(0x500) + U16(5) + U16(0) + U16(0));
  if (codePage >= 0) globals += Rec(0x42, U16(codePage));  // none below 0
  for (const AreaName& n : names) {
    const std::string area = char(0x25) + U16(n.r1) + U16(n.r2) + char(n.c1) + char(n.c2);
    globals += Rec(0x18, U16(0) + char(0) + char(n.name.size()) + U16(area.size()) + U16(0) +
                             U16(0) + std::string(4, '\0') + n.name + area);
  }
  const std::string end = Rec(0x0A, "");
  const size_t offset = globals.size() + 4 + 7 + sheet.size() + end.size();
  globals +=
      Rec(0x85, U16(offset & 0xFFFF) + U16(offset >> 16) + U16(0) + char(sheet.size()) + sheet);
  std::string cells = Rec(0x809, U16(0x500) + U16(0x10) + U16(0) + U16(0));
  for (size_t row = 0; row < column.size(); row++)
    cells += Rec(0x204, U16(row) + U16(0) + U16(0) + U16(column[row].size()) + column[row]);
  return globals + end + cells + end;
}

using AdoExcelTest = TablesTest;

TEST_F(AdoExcelTest, EveryBiffVersionReadsAsXlrdDoes) {
  struct Case {
    const char* file;
    const char* sheet;  // a BIFF2-4 file's one sheet is named after the file
    const char* when;   // the third column: plain serials before BIFF5, dates after
    const char* rows[3];
  } cases[] = {
      {"biff2.xls",
       "biff2",
       "3/20.8",
       {"alpha|1.000000|61.000000|1", "beta|2.500000|37256.000000|0",
        "gamma|-7.000000|36162.000000|1"}},
      {"biff3.xls",
       "biff3",
       "3/20.8",
       {"alpha|1.000000|61.000000|1", "beta|2.500000|37256.000000|0",
        "gamma|-7.000000|36162.000000|1"}},
      {"biff4.xls",
       "BIFF4$",
       "3/20.8",
       {"alpha|1.000000|61.000000|1", "beta|2.500000|37256.000000|0",
        "gamma|-7.000000|36162.000000|1"}},
      {"biff5.xls",
       "Data",
       "12/16.0",
       {"alpha|1.000000|1900030100:00:00|1", "beta|2.500000|2001123100:00:00|0",
        "gamma|-7.000000|1999010200:00:00|1"}},
      {"biff8.xls",
       "Data",
       "12/16.0",
       {"alpha|1.000000|1900030100:00:00|1", "beta|2.500000|2001123100:00:00|0",
        "gamma|-7.000000|1999010200:00:00|1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The builder's way: the file as the database, the sheet as the table.
    CQmsAdoTable table(Fixture(c.file).c_str(), c.sheet, kParams);
    table.Open();
    EXPECT_EQ(LayoutOf(table),
              std::string("Name:7/255.0 Amount:3/20.8 When:") + c.when + " Flag:1/2.0");
    EXPECT_EQ(table.GetCount(), 3ul);
    EXPECT_EQ(RowTexts(table), std::vector<std::string>(c.rows, c.rows + 3));
    // Any order.
    table.MoveTo(2);
    CQmsRecord record;
    table.GetFields(record);
    table.FillAllFieldValues(record);
    EXPECT_STREQ(static_cast<const char*>(*record.GetFieldByHandle(0)), "beta");
    _QMS_TABLE_CAPABILITIES caps{};
    table.FillCapabilities(caps);
    EXPECT_STREQ(caps.szKind, "Excel");
    EXPECT_EQ(caps.bAppend, 0);
  }
  EXPECT_EQ(Errors(), "");
}

// dates1900.xls and dates1904.xls: the days 1, 59, 60 and 61 under a date
// format, as xlrd reads them (the 1900 system's day 60 is its 29 February
// that never was, read as 28 February).
TEST_F(AdoExcelTest, SerialDaysReadAsTheWorkbookShowsThem) {
  struct Case {
    const char* file;
    const char* rows[4];
  } cases[] = {
      {"dates1900.xls",
       {"1900010100:00:00", "1900022800:00:00", "1900022800:00:00", "1900030100:00:00"}},
      {"dates1904.xls",
       {"1904010200:00:00", "1904022900:00:00", "1904030100:00:00", "1904030200:00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CQmsAdoTable table(Fixture(c.file).c_str(), "Dates", kParams);
    table.Open();
    EXPECT_EQ(LayoutOf(table), "When:12/16.0");
    EXPECT_EQ(RowTexts(table), std::vector<std::string>(c.rows, c.rows + 4));
  }
  EXPECT_EQ(Errors(), "");
}

// sheets.xls: "My Sheet", "O'Brien", "Zoë", "Mixed" and "Empty".
TEST_F(AdoExcelTest, SheetsOpenUnderTheirNamesFollowedByDollar) {
  struct Case {
    const char* name;
    const char* first;  // the first row, or null: no such sheet
  } cases[] = {
      {"My Sheet", "Oslo|709000.000000"},
      {"My Sheet$", "Oslo|709000.000000"},
      {"my sheet", "Oslo|709000.000000"},
      {"'My Sheet'", "Oslo|709000.000000"},
      {"'My Sheet$'", "Oslo|709000.000000"},
      {"O'Brien", "k1"},
      {"'O''Brien'", "k1"},
      {"Zo\xC3\xAB", "cr\xC3\xA8me|1.500000"},
      {"Zoe", nullptr},
      {"My", nullptr},
      {"Mixed$$", nullptr},
      {"Nope", nullptr},
  };
  std::string path = Fixture("sheets.xls");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQmsAdoTable table(path.c_str(), c.name, kParams);
    EXPECT_EQ(table.Exists(), c.first ? 1 : 0);
    if (c.first == nullptr) {
      EXPECT_EQ(CodeOf([&] { table.Open(); }), QMS_SEVERE);
      continue;
    }
    table.Open();
    std::vector<std::string> rows = RowTexts(table);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], c.first);
  }
  EXPECT_NE(ErrorLog().find("the data source holds no table named 'Nope$'"), std::string::npos);
  // A sheet without cells has neither columns nor rows (whatever its
  // dimensions record claims: A1 for SheetJS).
  CQmsAdoTable empty(path.c_str(), "Empty", kParams);
  empty.Open();
  EXPECT_EQ(empty.GetFieldCount(), 0);
  EXPECT_EQ(empty.GetCount(), 0ul);
  EXPECT_TRUE(empty.AtBOF() && empty.AtEOF());
}

TEST_F(AdoExcelTest, ColumnsTakeTheKindOfTheirValues) {
  // Titles "Mixed", "" and "mixed" (the first again in other letters),
  // "Gaps"; a column of numbers and texts, one of texts, one of logical
  // values, one of numbers with a blank cell and #N/A; a last row without
  // cells, which the sheet's dimensions record counts and the table not.
  CQmsAdoTable table(Fixture("sheets.xls").c_str(), "Mixed", kParams);
  table.Open();
  EXPECT_EQ(LayoutOf(table), "Mixed:7/255.0 F2:7/255.0 mixed3:1/2.0 Gaps:3/20.8");
  EXPECT_EQ(RowTexts(table),
            (std::vector<std::string>{"1|a|1|10.000000", "two|b|0|0.000000", "3.25|c|1|0.000000"}));
  // A text longer than 255 makes a long text column, whose values are cut
  // to 255 characters (never inside one: 0xE9 is two bytes in UTF-8) with
  // the warning. SheetJS cuts texts to 255 as it writes, so the workbook is
  // made here.
  const std::string e9(300, '\xE9'), e9Utf8 = "\xC3\xA9";
  std::string cut;
  for (int i = 0; i < 255; i++) cut += e9Utf8;
  std::string path = dir_.Write(
      "long.xls", Biff5Book("Long", {"Text", std::string(300, 'x'), std::string(255, 'y'), e9}));
  CQmsAdoTable longer(path.c_str(), "Long", kParams);
  longer.Open();
  EXPECT_EQ(LayoutOf(longer), "Text:7/255.0");
  EXPECT_NE(Errors().find("Field 'Text' is of a potentially unsupported datatype.\nIf you wish to "
                          "continue, the data in this field will be\ntruncated to a string of "
                          "width 255.\n\n"),
            std::string::npos);
  EXPECT_EQ(RowTexts(longer),
            (std::vector<std::string>{std::string(255, 'x'), std::string(255, 'y'), cut}));
  // Blanks and errors are null.
  adodb::Initialize();
  {
    adodb::Recordset records;
    records.Open(
        adodb::Variant::Text("[Mixed$]"),
        adodb::Variant::Text(std::string(kParams) + ";Data Source='" + Fixture("sheets.xls") + "'"),
        adodb::kKeyset, adodb::kLockReadOnly, adodb::kCommandTable);
    records.Move(1, adodb::Variant::I2(adodb::kBookmarkCurrent));
    EXPECT_EQ(records.GetFields()->Item(adodb::Variant::I2(3))->Status(), adodb::kFieldIsNull);
    records.MoveNext();
    EXPECT_EQ(records.GetFields()->Item(adodb::Variant::I2(3))->Status(), adodb::kFieldIsNull);
  }
  adodb::Uninitialize();
}

TEST_F(AdoExcelTest, TheWorkbooksNamesAreTablesOfTheSource) {
  std::string path = dir_.Write(
      "named.xls", Biff5Book("Prices", {"Price", "1", "2", "3"}, {{"Block", 0, 2, 0, 0}}));
  std::shared_ptr<adodb::DataSource> source =
      adodb::Connect(std::string(kParams) + ";Data Source='" + path + "'");
  EXPECT_EQ(source->TableNames(), (std::vector<std::string>{"Prices$", "Block"}));
  // Block is A1:A3, its first row the titles.
  std::unique_ptr<adodb::TableStore> block = source->OpenTable("block");
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->Columns().size(), 1u);
  EXPECT_EQ(block->Columns()[0].name, "Price");
  EXPECT_EQ(block->Keys().size(), 2u);
  EXPECT_EQ(block->Read(1)[0].TextValue(), "2");
  // A sheet is a table only with its '$'.
  EXPECT_EQ(source->OpenTable("Prices"), nullptr);
  EXPECT_NE(source->OpenTable("'Prices'$"), nullptr);
  // Through the table kind a name gets the '$' of a sheet.
  EXPECT_EQ(CQmsAdoTable(path.c_str(), "Block", kParams).Exists(), 0);
}

TEST_F(AdoExcelTest, EveryChangeIsRefusedAndLeavesTheFileAsItWas) {
  std::string path = dir_.File("book.xls");
  std::filesystem::copy_file(Fixture("biff8.xls"), path);
  std::string before = testsupport::ReadAll(path);

  // Read-only as opened by default.
  CQmsAdoTable reading(path.c_str(), "Data", kParams);
  reading.Open();
  EXPECT_EQ(CodeOf([&] { reading.AddNewRecord(); }), QMS_SEVERE);
  EXPECT_NE(Errors().find("the recordset was opened read-only"), std::string::npos);

  CQmsAdoTable table(path.c_str(), "Data$", kParams);
  table.SetReadOnly(0);
  table.Open();
  EXPECT_EQ(CodeOf([&] { table.AddNewRecord(); }), QMS_SEVERE);
  CQmsRecord record;
  table.GetFields(record);
  record.SetFieldByHandle(0, "changed");
  EXPECT_EQ(CodeOf([&] { table.SetAllFieldValues(record); }), QMS_SEVERE);
  EXPECT_EQ(CodeOf([&] { table.DeleteRecord(); }), QMS_SEVERE);
  table.Close();
  EXPECT_EQ(CodeOf([&] { table.RenameTable("Renamed"); }), QMS_SEVERE);
  EXPECT_EQ(CodeOf([&] { table.Destroy(); }), QMS_SEVERE);
  CQmsRecord layout;
  layout.Add("A", 10);
  // A new sheet, and one of an existing sheet's name (tried with its '$' and
  // without).
  for (const char* name : {"New", "Other"}) {
    CQmsAdoTable created(path.c_str(), name, kParams);
    created.DefineFields(layout);
    EXPECT_EQ(CodeOf([&] { created.Create(); }), QMS_SEVERE) << name;
  }

  std::string log = ErrorLog();
  EXPECT_EQ(tablestest::Count(log, kReadOnly), 7) << log;
  for (const char* method :
       {"AddNewRecord", "SetAllFieldValues", "DeleteRecord", "RenameTable", "Destroy", "Create"}) {
    EXPECT_NE(log.find(std::string("CQmsAdoTable::") + method), std::string::npos) << method;
  }
  EXPECT_EQ(testsupport::ReadAll(path), before);
  CQmsAdoTable again(path.c_str(), "Data", kParams);
  again.Open();
  EXPECT_EQ(RowTexts(again).size(), 3u);
}

TEST_F(AdoExcelTest, FilesThatCannotBeReadFailWithAClearText) {
  std::string whole = testsupport::ReadAll(Fixture("biff8.xls"));
  struct Case {
    const char* file;
    std::string bytes;  // empty: no file
    const char* text;
  } cases[] = {
      {"none.xls", "", "could not find the workbook file"},
      {"text.xls", "this is no workbook at all", "is not a workbook"},
      {"cut.xls", whole.substr(0, 1536), "is damaged"},
      {"ole.xls", whole.substr(0, 512) + std::string(512, '\0'), "is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = c.bytes.empty() ? dir_.File(c.file) : dir_.Write(c.file, c.bytes);
    CQmsAdoTable table(path.c_str(), "Data", kParams);
    EXPECT_EQ(CodeOf([&] { table.Open(); }), QMS_SEVERE);
    EXPECT_NE(ErrorLog().find(c.text), std::string::npos) << ErrorLog();
  }
}

TEST_F(AdoExcelTest, EightBitTextsComeFromTheWorkbooksCodePage) {
  // 0xE9 is é and 0x80 the euro sign in Windows 1252; 0x81 is no character.
  std::string path = dir_.Write("cp.xls", Biff5Book("Caf\xE9", {"Price", "\x80 5", "a\x81"}));
  CQmsAdoTable table(path.c_str(), "Caf\xC3\xA9", kParams);
  table.Open();
  EXPECT_EQ(RowTexts(table), (std::vector<std::string>{"\xE2\x82\xAC 5", "a\xEF\xBF\xBD"}));
}

TEST_F(AdoExcelTest, EachCodePageAWorkbookNames) {
  const struct {
    int codePage;  // -1: the workbook names none
    const char* text;
    const char* utf8;
  } cases[] = {
      {-1, "\x80", "\xE2\x82\xAC"},       // Windows 1252
      {32769, "\x80", "\xE2\x82\xAC"},    // the earliest versions' Windows 1252
      {32768, "\x8E", "\xC3\xA9"},        // Mac Roman
      {10000, "\x8E", "\xC3\xA9"},        // Mac Roman again
      {1251, "\xE9", "\xD0\xB9"},         // Windows Cyrillic
      {932, "\x82\xA0", "\xE3\x81\x82"},  // a double-byte page
      {932, "a\x82", "a\xEF\xBF\xBD"},    // ... cut in the middle of a character
      {4321, "\xE9", "\xC3\xA9"},         // one the system cannot convert: Latin-1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    std::string path = dir_.Write("cp.xls", Biff5Book("Data", {"Name", c.text}, {}, c.codePage));
    CQmsAdoTable table(path.c_str(), "Data", kParams);
    table.Open();
    EXPECT_EQ(RowTexts(table), (std::vector<std::string>{c.utf8}));
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
