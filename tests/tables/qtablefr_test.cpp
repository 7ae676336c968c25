/*
 * Exercises CQmsFolioRackTable on .dbf files in the fixture's directory dir_, checking results
 * through the fixture's CodeOf (the error code a call raises) and its error log. A table is made
 * either by the engine directly (MakeTable) or through the class itself (CreatePeople:
 * DefineFields, Create, then AddNewRecord, SetAllFieldValues and CommitRecord for each row).
 * Read-back covers the column-to-field type mapping, moves, seeks, index tags, ordered reads,
 * copies and renames. FrProbe exposes the static members behind the engine context that all tables
 * share, which GetCode4 hands out and ReleaseCode4 takes back. Auto-open of indexes must be set
 * while the table is closed and before tag calls, and fields must be defined before Create.
 */
#include "tables/qtablefr.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tables/qfldmap.h"
#include "tables/qtblrows.h"
#include "tests/tables/tables_fixture.h"
#include "xbase/d4all.h"
#include "xbase/xbase.h"

namespace GSB_UNITY_ID {

namespace {

using tablestest::CodeOf;
using tablestest::RowTexts;
using tablestest::TablesTest;


// The table with its protected parts opened up for the tests.
class FrProbe : public CQmsFolioRackTable {
 public:
  using CQmsFolioRackTable::CQmsFolioRackTable;
  using CQmsFolioRackTable::BuildRecordKey;
  // Reads the static count of tables using the shared context: two live tables give 2 in
  // OneContextForEveryTable.
  static int Users() { return m_iCode4Users; }
  // True while the static context pointer is set; it becomes null once the last table using it is
  // gone.
  static bool HasContext() { return m_pCode4 != nullptr; }
};

class FolioRackTest : public TablesTest {
 protected:
  // SetSupportDateTime is static, so a test that turns it on would otherwise leave later tests
  // reading 'T' columns as date-times.
  void TearDown() override {
    CQmsFolioRackTable::SetSupportDateTime(0);
    TablesTest::TearDown();
  }

  // A data file made by the engine itself, in the Visual FoxPro dialect so
  // that every column type can be made. Each column: name, type, width,
  // decimals.
  void MakeTable(const std::string& name, const std::vector<FIELD4INFO>& columns) {
    // A throwaway table only lends its shared context here; ReleaseCode4 at the end hands it back.
    CQmsFolioRackTable holder;
    Code4* c4 = holder.GetCode4();
    // The context's dialect is saved and restored so tables created later through the same context
    // keep their own dialect.
    short dialect = c4->compatibility;
    c4->compatibility = k4dialectFox;
    std::vector<FIELD4INFO> list = columns;
    // d4create reads the field array up to an entry with a null name, so a value-initialised entry
    // ends the list.
    list.push_back(FIELD4INFO{});
    DATA4* data = d4create(c4, dir_.File(name).c_str(), list.data());
    ASSERT_NE(data, nullptr) << c4->errorCode();
    d4close(data);
    c4->compatibility = dialect;
    holder.ReleaseCode4();
  }

  // name:type:width.decimals[:picture] of every field of a record.
  static std::string Describe(const CQmsRecord& record) {
    // Fields are joined by single spaces; the picture is added only when it is non-empty, so a
    // date reads "D:QMS_VARIANT_DATE:8.0:ccyymmdd" and a string "C:QMS_VARIANT_STRING:12.0".
    std::string text;
    for (int i = 0; i < record.GetCount(); i++) {
      if (i > 0) text += " ";
      text += std::string(record.GetFieldName(i)) + ":" +
              QmsVariantTypeName(record.GetFieldTypeByHandle(i)) + ":" +
              std::to_string(record.GetFieldWidthByHandle(i)) + "." +
              std::to_string(record.GetFieldDecimalsByHandle(i));
      const char* picture = record.GetDataPictureByHandle(i);
      if (picture != nullptr && picture[0] != 0) text += std::string(":") + picture;
    }
    return text;
  }

  // A record of one row of the types the library writes.
  static void PeopleFields(CQmsRecord& fields) {
    // The order of these eight fields is the order of each row's texts in CreatePeople and of
    // every RowTexts expectation below.
    fields.Add("NAME", 12);
    fields.Add("COUNT", QMS_VARIANT_LONG, 6);
    fields.Add("LON", QMS_VARIANT_DOUBLE, 11, 6);
    fields.Add("BIGID", QMS_VARIANT_DOUBLE, 12, 0);
    fields.Add("BORN", QMS_VARIANT_DATE, "ccyymmdd", 8);
    fields.Add("ACTIVE", QMS_VARIANT_BOOLEAN, 1);
    fields.Add("SMALL", QMS_VARIANT_INT, 11);
    fields.Add("UNSIGNED", QMS_VARIANT_ULONG, 10);
  }

  // Creates people.dbf with the rows given as texts per field.
  void CreatePeople(const std::vector<std::vector<const char*>>& rows) {
    // The prototype record is refilled for each row; each row must hold at least as many texts as
    // the record has fields (eight).
    CQmsRecord fields;
    PeopleFields(fields);
    // The base name has no extension; the file found afterwards is people.dbf.
    CQmsFolioRackTable table(dir_.path().c_str(), "people");
    table.DefineFields(fields);
    table.Create();
    for (const auto& row : rows) {
      for (int i = 0; i < fields.GetCount(); i++) fields.SetFieldByHandle(i, row[size_t(i)]);
      // The order matters: a new record first, then its values, then the commit that writes it.
      table.AddNewRecord();
      table.SetAllFieldValues(fields);
      table.CommitRecord();
    }
    table.Close();
  }
};

// The expectation shows the mapping: a whole-number 'N' of width 9 becomes a long, but one of
// width 10 a double; 'B' of width 8 becomes a double of width 20; 'I' an int of width 11; 'Y' a
// string of 64; 'M' a string of width 0.
TEST_F(FolioRackTest, ColumnsBecomeFieldsByType) {
  MakeTable("types.dbf", {
                             {const_cast<char*>("C"), 'C', 12, 0, 0},
                             {const_cast<char*>("D"), 'D', 8, 0, 0},
                             {const_cast<char*>("N9"), 'N', 9, 0, 0},
                             {const_cast<char*>("N10"), 'N', 10, 0, 0},
                             {const_cast<char*>("N12_2"), 'N', 12, 2, 0},
                             {const_cast<char*>("N11_6"), 'N', 11, 6, 0},
                             {const_cast<char*>("F13_2"), 'F', 13, 2, 0},
                             {const_cast<char*>("F5"), 'F', 5, 0, 0},
                             {const_cast<char*>("L"), 'L', 1, 0, 0},
                             {const_cast<char*>("I"), 'I', 4, 0, 0},
                             {const_cast<char*>("B2"), 'B', 8, 2, 0},
                             {const_cast<char*>("T"), 'T', 8, 0, 0},
                             {const_cast<char*>("Y"), 'Y', 8, 4, 0},
                             {const_cast<char*>("M"), 'M', 4, 0, 0},
                         });
  // Both settings are tried on the same file; only the description of column T differs between
  // them.
  for (QBOOL dateTimes : {0, 1}) {
    CQmsFolioRackTable::SetSupportDateTime(dateTimes);
    CQmsFolioRackTable table(dir_.path().c_str(), "types");
    table.Open();
    CQmsRecord record;
    // GetFields fills the record with one field per column and returns their count.
    EXPECT_EQ(table.GetFields(record), 14);
    std::string t = dateTimes ? "T:QMS_VARIANT_DATETIME:16.0:ccyymmddHH:MM:SS"
                              : "T:QMS_VARIANT_DATE:8.0:ccyymmdd";
    EXPECT_EQ(
        Describe(record),
        "C:QMS_VARIANT_STRING:12.0 D:QMS_VARIANT_DATE:8.0:ccyymmdd N9:QMS_VARIANT_LONG:9.0 "
        "N10:QMS_VARIANT_DOUBLE:10.0 N12_2:QMS_VARIANT_DOUBLE:12.2 N11_6:QMS_VARIANT_DOUBLE:11.6 "
        "F13_2:QMS_VARIANT_DOUBLE:13.2 F5:QMS_VARIANT_DOUBLE:5.0 L:QMS_VARIANT_BOOLEAN:1.0 "
        "I:QMS_VARIANT_INT:11.0 B2:QMS_VARIANT_DOUBLE:20.2 " +
            t + " Y:QMS_VARIANT_STRING:64.0 M:QMS_VARIANT_STRING:0.0");
    EXPECT_EQ(table.GetFieldCount(), 14);
    EXPECT_STREQ(table.GetFieldName(5), "N11_6");
  }
  // The log gathers both openings of the loop; each unsupported column gets its own wording.
  std::string log = ErrorLog();
  EXPECT_NE(log.find("Field 'Y' is of a potentially unsupported datatype.\nIf you wish to "
                     "continue, an attempt will "
                     "be made to convert the data to a string representation."),
            std::string::npos);
  EXPECT_NE(log.find("Field 'M' is of a potentially unsupported datatype.\nIf you wish to "
                     "continue, the data in this "
                     "field will be lost."),
            std::string::npos);
}

// A column of an unsupported type is warned of once for each opening of
// the table, however often its fields are asked (a build asks three times),
// under a warning's heading.
TEST_F(FolioRackTest, UnsupportedColumnsAreWarnedOfOncePerOpening) {
  MakeTable("fox.dbf", {
                           {const_cast<char*>("LON"), 'N', 11, 6, 0},
                           {const_cast<char*>("Y"), 'Y', 8, 4, 0},
                           {const_cast<char*>("M"), 'M', 4, 0, 0},
                       });
  // The search restarts one character after each hit, so overlapping occurrences are counted too.
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  CQmsFolioRackTable table(dir_.path().c_str(), "fox");
  // The same object is opened twice; the counts grow by exactly one per opening, so the once-only
  // warning is reset by Open and not kept for the object's lifetime.
  for (int opening = 1; opening <= 2; ++opening) {
    table.Open();
    for (int ask = 0; ask < 3; ++ask) {
      CQmsRecord record;
      EXPECT_EQ(table.GetFields(record), 3);
    }
    table.Close();
    const std::string log = ErrorLog();
    EXPECT_EQ(count(log, "Field 'Y' is of a potentially unsupported"), size_t(opening)) << log;
    EXPECT_EQ(count(log, "Field 'M' is of a potentially unsupported"), size_t(opening)) << log;
    // Two unsupported columns each bring one heading, so 2 per opening: 2 after the first and 4
    // after the second.
    EXPECT_EQ(count(log, "*** Warning:  *** 11000028: Warning - "), size_t(2 * opening)) << log;
    EXPECT_EQ(log.find("Success"), std::string::npos) << log;
  }
}

// Worked cases: a double asked as 4.3 is widened to 7.3, and one of width 0 with 2 decimals gets
// 10.2; 10.2 stays as it is; "ELEVENCHARS" has 11 characters and is refused.
TEST_F(FolioRackTest, DefineFieldsChecksNamesAndWidens) {
  struct Case {
    const char* name;
    QMS_VARIANT_TYPE type;
    int width;
    int decimals;
    long code;
    const char* column;  // name:letter:width.decimals
  } cases[] = {
      {"ELEVENCHARS", QMS_VARIANT_STRING, 5, 0, QMS_SEVERE_FIELD_NAME_LENGTH, ""},
      {"A", QMS_VARIANT_DOUBLE, 4, 3, 0, "A:F:7.3"},
      {"A", QMS_VARIANT_DOUBLE, 0, 2, 0, "A:F:10.2"},
      {"A", QMS_VARIANT_DOUBLE, 10, 2, 0, "A:F:10.2"},
      {"A", QMS_VARIANT_LONG, 6, 0, 0, "A:N:6.0"},
      {"A", QMS_VARIANT_ULONG, 10, 0, 0, "A:N:10.0"},
      {"A", QMS_VARIANT_BOOLEAN, 1, 0, 0, "A:L:1.0"},
      {"A", QMS_VARIANT_DATETIME, 16, 0, 0, "A:D:16.0"},  // no date-time support: a date
  };
  for (const auto& c : cases) {
    CQmsRecord record;
    // A date-time field is added with its picture; the table turns it into a date column and logs
    // the warning checked further down.
    if (c.type == QMS_VARIANT_DATETIME) {
      record.Add(c.name, c.type, "ccyymmddHH:MM:SS", c.width);
    } else {
      record.Add(c.name, c.type, c.width, c.decimals);
    }
    // A table with only a name: DefineFields needs neither a directory nor an open file.
    CQmsFolioRackTable table("defined");
    EXPECT_EQ(CodeOf([&] { table.DefineFields(record); }), c.code) << c.name << " " << c.type;
    // A refused definition has no field to count.
    if (c.code != 0) continue;
    EXPECT_EQ(table.GetFieldCount(), 1);
  }
  CQmsRecord twice;
  twice.Add("Name", 5);
  CQmsRecord again;
  again.Add("NAME", 5);
  CQmsFolioRackTable table("defined");
  // The second DefineFields adds to the fields already defined, and "NAME" clashes with "Name"
  // because names are compared ignoring case.
  table.DefineFields(twice);
  EXPECT_EQ(CodeOf([&] { table.DefineFields(again); }), QMS_SEVERE_FIELD_EXISTS);
  EXPECT_NE(ErrorLog().find(
                "Field 'A' is a DateTime field. DateTime is not supported in the \noutput table."),
            std::string::npos);
  table.ClearFields();
  EXPECT_EQ(table.GetFieldCount(), 0);
  // After ClearFields nothing is left to create, so Create fails before touching any file.
  EXPECT_EQ(CodeOf([&] { table.Create(); }), QMS_SEVERE_NO_FIELDS);
}

TEST_F(FolioRackTest, DefinedColumnsAreCreatedWithTheirWidths) {
  CQmsRecord fields;
  fields.Add("A", QMS_VARIANT_DOUBLE, 4, 3);
  fields.Add("B", QMS_VARIANT_DOUBLE, 0, 2);
  fields.Add("C", QMS_VARIANT_INT, 11);
  fields.Add("D", QMS_VARIANT_DATE, "ccyymmdd", 8);
  CQmsFolioRackTable table(dir_.path().c_str(), "widths");
  table.DefineFields(fields);
  table.Create();
  CQmsRecord record;
  // Create leaves the table open, so GetFields reads the columns straight back.
  table.GetFields(record);
  // B asked as 0.2 comes back as 10.2, and the int C comes back as a double of width 11, in line
  // with whole-number columns of width 10 or more reading as doubles.
  EXPECT_EQ(Describe(record),
            "A:QMS_VARIANT_DOUBLE:7.3 B:QMS_VARIANT_DOUBLE:10.2 C:QMS_VARIANT_DOUBLE:11.0 "
            "D:QMS_VARIANT_DATE:8.0:ccyymmdd");
}

TEST_F(FolioRackTest, NamesKeepTheirCase) {
  // A full path is split after its last slash: the directory keeps the slash and the file its case
  // and extension.
  CQmsFolioRackTable table("C:/data/Roads.DBF");
  EXPECT_STREQ(table.GetDatabaseName(), "C:/data/");
  EXPECT_STREQ(table.GetTableName(), "Roads.DBF");
  CQmsFolioRackTable joined("/srv/data", "Roads");
  EXPECT_STREQ(joined.GetDatabaseName(), "/srv/data/");
  EXPECT_STREQ(joined.GetTableName(), "Roads");
  // Backslashes become forward slashes in the directory.
  CQmsFolioRackTable backslash("D:\\gis\\", "parcels.dbf");
  EXPECT_STREQ(backslash.GetDatabaseName(), "D:/gis/");
  // A refused name leaves the old one in place, as the next check shows.
  EXPECT_EQ(CodeOf([&] { table.SetTableName("roads.txt"); }), QMS_SEVERE_EXTENSION);
  EXPECT_NE(ErrorLog().find("If an extension is used it should be '.dbf': roads.txt"),
            std::string::npos);
  EXPECT_STREQ(table.GetTableName(), "Roads.DBF");
  // The constructor itself raises the extension error.
  EXPECT_EQ(CodeOf([] { CQmsFolioRackTable bad("x.shp"); }), QMS_SEVERE_EXTENSION);
  CQmsFolioRackTable unnamed;
  // A table without a name cannot open.
  EXPECT_EQ(CodeOf([&] { unnamed.Open(); }), QMS_SEVERE_NO_NAME);
}

TEST_F(FolioRackTest, WritesAndReadsBackEveryType) {
  CreatePeople(
      {{"Ann", "42", "-74.123456", "123456789012", "20110315", "T", "-2147483647", "2000000000"},
       {"Bob", "0", "0", "0", "", "F", "0", "0"}});
  FrProbe table(dir_.path().c_str(), "PEOPLE.DBF");  // found ignoring case
  table.Open();
  EXPECT_EQ(table.GetCount(), 2u);
  // Worked readings: "123456789012" comes back with six decimals, "T" as 1, an empty date as
  // "00000000", and the int and unsigned fields as doubles.
  EXPECT_EQ(
      RowTexts(table),
      (std::vector<std::string>{
          "Ann|42|-74.123456|123456789012.000000|20110315|1|-2147483647.000000|2000000000.000000",
          "Bob|0|0.000000|0.000000|00000000|0|0.000000|0.000000"}));
  // The values themselves, not only their texts.
  CQmsRecord record;
  // GetFields shapes the record after the columns, then the fill reads the current row into it, so
  // the doubles are compared as numbers rather than six-decimal texts.
  table.GetFields(record);
  table.MoveFirst();
  table.FillAllFieldValues(record);
  EXPECT_DOUBLE_EQ(double(*record.GetFieldByHandle(2)), -74.123456);
  EXPECT_DOUBLE_EQ(double(*record.GetFieldByHandle(3)), 123456789012.0);
}

TEST_F(FolioRackTest, RecordsFieldsAndMapsMoveValues) {
  CreatePeople({{"Ann", "1", "1.5", "10", "20000101", "T", "5", "6"},
                {"Bob", "2", "2.5", "20", "", "F", "7", "8"}});
  CQmsFolioRackTable table(dir_.path().c_str(), "people");
  table.Open();
  // By names, into a record of other widths and trims.
  CQmsRecord named;
  // Fields are matched to columns by name ignoring case and in any order: born before name, both
  // in lower case.
  named.Add("born", QMS_VARIANT_DATE, "ccyymmdd", 8);
  named.Add("name", 3);
  named.SetFieldTrimmingByHandle(1, QMS_TRIM_LEADING);
  table.FillFieldValues(named);
  EXPECT_STREQ(static_cast<const char*>(*named.GetFieldByHandle(0)), "20000101");
  // The value keeps the column's 12 characters with their trailing blanks: only leading blanks are
  // trimmed, and the field's width of 3 does not cut it.
  EXPECT_STREQ(static_cast<const char*>(*named.GetFieldByHandle(1)), "Ann         ");
  CQmsRecord unknown;
  unknown.Add("NOPE", 3);
  // A field with no matching column makes the whole fill fail.
  EXPECT_EQ(CodeOf([&] { table.FillFieldValues(unknown); }), QMS_SEVERE_PROTOTYPE_INVALID);
  // A field of width 0 is emptied by its type, whatever the column holds.
  CQmsRecord zero;
  zero.Add("A", QMS_VARIANT_LONG, 0);
  zero.Add("B", QMS_VARIANT_DOUBLE, 0, 0);
  zero.Add("C", 0);
  // The 9 set here must be overwritten by the fill, which proves that width 0 empties the field.
  zero.SetFieldByHandle(0, 9L);
  table.FillAllFieldValues(zero);
  EXPECT_EQ(long(*zero.GetFieldByHandle(0)), 0);
  EXPECT_EQ(double(*zero.GetFieldByHandle(1)), 0.0);
  EXPECT_STREQ(static_cast<const char*>(*zero.GetFieldByHandle(2)), "");
  // Two records laid end to end.
  CQmsRecord first, second;
  first.Add("X", 12);
  second.Add("Y", QMS_VARIANT_LONG, 6);
  // With two records, values go by position across both: first takes column 1 (NAME) and second
  // column 2 (COUNT).
  table.FillAllFieldValues(first, second);
  EXPECT_STREQ(static_cast<const char*>(*first.GetFieldByHandle(0)), "Ann");
  EXPECT_EQ(long(*second.GetFieldByHandle(0)), 1);
  // Through a map, then written back through it.
  CQmsRecord source;
  table.GetFields(source);
  CQmsRecord target;
  target.Add("WHO", 12);
  target.Add("HOW_MANY", QMS_VARIANT_LONG, 6);
  CQmsFieldMap map;
  // Target first, then source; each mapping below names the target field first.
  map.UseRecords(target, source);
  map.MapFromFieldToField("WHO", "NAME");
  map.MapFromFieldToField("HOW_MANY", "COUNT");
  // Record numbers start at 1, so 2 is Bob's row.
  table.MoveTo(2);
  table.FillMappedRecord(map, target);
  EXPECT_STREQ(static_cast<const char*>(*target.GetFieldByHandle(0)), "Bob");
  target.SetFieldByHandle(0, "Bobby");
  // Values go back through the same map into the table's columns; the commit that follows writes
  // them, as the reopen below shows.
  table.SetMappedRecord(map, target);
  table.CommitRecord();
  CQmsRecord wide;
  // Nine fields against the table's eight columns are refused in both directions.
  for (int i = 0; i < 9; i++) wide.Add(("F" + std::to_string(i)).c_str(), 1);
  EXPECT_EQ(CodeOf([&] { table.SetAllFieldValues(wide); }), QMS_SEVERE_FIELD_COUNTS);
  EXPECT_EQ(CodeOf([&] { table.FillAllFieldValues(wide); }), QMS_SEVERE_FIELD_COUNTS);
  table.Close();
  table.Open();
  table.MoveTo(2);
  table.FillMappedRecord(map, target);
  EXPECT_STREQ(static_cast<const char*>(*target.GetFieldByHandle(0)), "Bobby");
  EXPECT_EQ(long(*target.GetFieldByHandle(1)), 2);
}

// A number column of blanks or asterisks, as other programs write a number
// without a value, reads as the empty text (a whole-number field: 0).
TEST_F(FolioRackTest, EmptyNumbersReadAsEmptyTexts) {
  // The checked-in file is copied into dir_, so the test reads its own copy.
  dir_.Write("nulls.dbf", testsupport::ReadAll(testsupport::FixturePath("nulls/nulls.dbf")));
  CQmsFolioRackTable table(dir_.path().c_str(), "nulls");
  table.Open();
  CQmsRecord texts;
  // The same row is read twice: every column as text, then POP and LIFE as numbers, in another
  // order than the file's.
  for (const char* name : {"NAME", "LIFE", "POP", "RATE"}) texts.Add(name, 12);
  CQmsRecord numbers;
  numbers.Add("POP", QMS_VARIANT_LONG, 10);
  numbers.Add("LIFE", QMS_VARIANT_DOUBLE, 6, 1);
  std::vector<std::string> rows;
  table.MoveFirst();
  while (!table.AtEOF()) {
    table.FillFieldValues(texts);
    table.FillFieldValues(numbers);
    std::string row;
    for (int i = 0; i < texts.GetCount(); i++)
      row += std::string(i ? "|" : "") + static_cast<const char*>(*texts.GetFieldByHandle(i));
    rows.push_back(row + "|" + std::to_string(long(*numbers.GetFieldByHandle(0))) + "|" +
                   std::to_string(double(*numbers.GetFieldByHandle(1))));
    table.MoveBy(1);
  }
  // Worked rows: "blank" and "stars" read as empty texts and as 0, while "mixed" reads POP as the
  // text "0" yet RATE as empty.
  EXPECT_EQ(rows, (std::vector<std::string>{"full|72.5|1234567|0.125|1234567|72.500000",
                                            "blank||||0|0.000000", "stars||||0|0.000000",
                                            "mixed||0||0|0.000000"}));
}

TEST_F(FolioRackTest, CommittingAnUnchangedRecordWritesNothing) {
  CreatePeople({{"Ann", "1", "1", "1", "", "T", "1", "1"}});
  std::string path = dir_.File("people.dbf");
  // Both the bytes and the write time are kept, so a rewrite of identical bytes would still be
  // caught.
  auto stamp = std::filesystem::last_write_time(path);
  std::string before = testsupport::ReadAll(path);
  {
    CQmsFolioRackTable table(dir_.path().c_str(), "people");
    table.Open();
    table.MoveFirst();
    // A commit straight after a move, with nothing changed.
    table.CommitRecord();
    CQmsRecord wide;
    for (int i = 0; i < 9; i++) wide.Add(("F" + std::to_string(i)).c_str(), 1);
    EXPECT_EQ(CodeOf([&] { table.SetAllFieldValues(wide); }),
              QMS_SEVERE_FIELD_COUNTS);  // nothing written
    table.CommitRecord();
    table.Close();
  }
  EXPECT_EQ(testsupport::ReadAll(path), before);
  // Neither commit, nor the refused SetAllFieldValues between them, touched the file.
  EXPECT_EQ(std::filesystem::last_write_time(path), stamp);
}

TEST_F(FolioRackTest, MovesAndPositions) {
  CreatePeople({{"A", "1", "0", "0", "", "F", "0", "0"},
                {"B", "2", "0", "0", "", "F", "0", "0"},
                {"C", "3", "0", "0", "", "F", "0", "0"}});
  CQmsFolioRackTable table(dir_.path().c_str(), "people");
  EXPECT_EQ(table.GetCount(), 3u);  // opened for the count and closed again
  EXPECT_EQ(table.IsOpen(), 0);
  // Moves need an open table.
  EXPECT_EQ(CodeOf([&] { table.MoveFirst(); }), QMS_SEVERE_TABLE_CLOSED);
  table.Open();
  // Opening places the table on record 1.
  EXPECT_EQ(table.GetPosition(), 1u);
  table.MoveLast();
  EXPECT_EQ(table.GetPosition(), 3u);
  EXPECT_EQ(table.MoveNext(), 1);  // also when it reaches the end
  EXPECT_EQ(table.AtEOF(), 1);
  table.MoveTo(2);
  EXPECT_EQ(table.GetPosition(), 2u);
  // From record 2, one step back reaches record 1, which is not yet BOF; one more step goes past
  // it.
  table.MoveBy(-1);
  EXPECT_EQ(table.AtBOF(), 0);
  table.MoveBy(-1);
  EXPECT_EQ(table.AtBOF(), 1);
  table.MoveTo(1);
  // The delete is committed, yet the row stays in the count until Pack removes it.
  table.DeleteRecord();
  table.CommitRecord();
  EXPECT_EQ(table.GetCount(), 3u);  // deleted records count until packed
  table.Pack();
  EXPECT_EQ(table.GetCount(), 2u);
  // Value-initialised so that a capability not filled reads as 0.
  _QMS_TABLE_CAPABILITIES c{};
  table.FillCapabilities(c);
  EXPECT_STREQ(c.szKind, "FolioRack");
  EXPECT_EQ(c.bIndexes, 1);
  EXPECT_EQ(c.bRandomAccess, 1);
}

TEST_F(FolioRackTest, SeeksCheckTheirOperationAndBuildKeysFromRecords) {
  CreatePeople({{"AB", "42", "0", "0", "", "F", "0", "0"}});
  FrProbe table(dir_.path().c_str(), "people");
  table.Open();
  table.MoveFirst();
  // With no index selected the seek fails with SEEK_EMPTY and leaves the table on record 1.
  EXPECT_EQ(CodeOf([&] { table.Seek(">", "AB"); }), QMS_SEVERE_SEEK_EMPTY);
  EXPECT_EQ(table.GetPosition(), 1u);
  CQmsRecord key;
  key.Add("NAME", 12);
  key.Add("count", QMS_VARIANT_LONG, 6);
  key.Add("NOCOLUMN", 3);  // skipped
  key.SetFieldByHandle(0, "AB");
  key.SetFieldByHandle(1, 42L);
  key.SetFieldByHandle(2, "zz");
  // Worked key: NAME "AB" is padded to its width of 12 (10 blanks), then COUNT 42 is right-aligned
  // in width 6 (4 blanks); "count" matches ignoring case and NOCOLUMN adds nothing, 18 characters
  // in all.
  EXPECT_EQ(std::string(table.BuildRecordKey(key)), "AB" + std::string(10 + 4, ' ') + "42");
  CQmsRecord none;
  none.Add("NOCOLUMN", 3);
  // A record matching no column builds an empty key, which the seek refuses.
  EXPECT_EQ(CodeOf([&] { table.Seek("=", none); }), QMS_SEVERE_SEEK_EMPTY);
}

TEST_F(FolioRackTest, SeekFindsAnExactKey) {
  CreatePeople(
      {{"AB", "42", "0", "0", "", "F", "0", "0"}, {"CD", "7", "0", "0", "", "F", "0", "0"}});
  CQmsFolioRackTable table(dir_.path().c_str(), "people");
  // Auto-open is set before CreateIndex, while the table is still closed.
  table.SetAutoOpenIndex(1);
  table.CreateIndex("NAME", "NAME", 0);
  table.Open();
  table.SetIndex("NAME");
  // Seek returns 1 on a hit and moves to it: "CD" is the second row.
  EXPECT_EQ(table.Seek("=", "CD"), 1);
  EXPECT_EQ(table.GetPosition(), 2u);
  // A miss returns 0 instead of raising.
  EXPECT_EQ(table.Seek("=", "ZZ"), 0);
}

TEST_F(FolioRackTest, OpenAndCreateFailures) {
  CQmsFolioRackTable missing(dir_.path().c_str(), "absent");
  // A missing file raises TABLE_CLOSED and logs that it could not be opened.
  EXPECT_EQ(CodeOf([&] { missing.Open(); }), QMS_SEVERE_TABLE_CLOSED);
  EXPECT_NE(ErrorLog().find("could not be opened"), std::string::npos);
  EXPECT_EQ(missing.IsOpen(), 0);
  // 200 bytes of 'j' are no data file, and opening it fails the same way.
  dir_.Write("junk.dbf", std::string(200, 'j'));
  CQmsFolioRackTable junk(dir_.path().c_str(), "junk");
  EXPECT_EQ(CodeOf([&] { junk.Open(); }), QMS_SEVERE_TABLE_CLOSED);
  // A failure leaves the shared context usable for the next table.
  CreatePeople({{"A", "1", "0", "0", "", "F", "0", "0"}});
  CQmsFolioRackTable people(dir_.path().c_str(), "people");
  people.Open();
  // While open, a second Open, a rename and a new definition are all refused.
  EXPECT_EQ(CodeOf([&] { people.Open(); }), QMS_SEVERE_TABLE_OPEN);
  EXPECT_EQ(CodeOf([&] { people.SetTableName("other"); }), QMS_SEVERE_TABLE_OPEN);
  EXPECT_EQ(CodeOf([&] { people.DefineFields(CQmsRecord()); }), QMS_SEVERE_TABLE_OPEN);
  people.Close();
  people.Close();  // nothing to do
  // A column the engine refuses: the context is reset and the table refused.
  CQmsRecord wide;
  wide.Add("N", QMS_VARIANT_LONG, 300);
  CQmsFolioRackTable bad(dir_.path().c_str(), "bad");
  bad.DefineFields(wide);
  // The refused Create leaves the table closed; the next lines show that the shared context still
  // opens other tables.
  EXPECT_EQ(CodeOf([&] { bad.Create(); }), QMS_SEVERE_INVALID_TABLE);
  EXPECT_EQ(bad.IsOpen(), 0);
  CQmsFolioRackTable again(dir_.path().c_str(), "people");
  again.Open();
  EXPECT_EQ(again.GetCount(), 1u);
}

TEST_F(FolioRackTest, OneContextForEveryTable) {
  // Every earlier test must have let go of the shared context, or this one cannot start.
  ASSERT_FALSE(FrProbe::HasContext());
  auto one = std::make_unique<FrProbe>("one");
  auto two = std::make_unique<FrProbe>("two");
  EXPECT_EQ(FrProbe::Users(), 2);
  Code4* shared = one->GetCode4();
  EXPECT_EQ(shared, two->GetCode4());
  // Each GetCode4 here is paired with a ReleaseCode4, so only the tables themselves stay counted
  // as users.
  one->ReleaseCode4();
  two->ReleaseCode4();
  one.reset();
  // The context outlives the first table as long as the second still uses it.
  EXPECT_TRUE(FrProbe::HasContext());
  two->SetExclusive(0);
  EXPECT_EQ(two->GetExclusive(), 0);
  two->SetReadOnly(1);
  EXPECT_EQ(two->GetReadOnly(), 1);
  two.reset();
  // Destroying the last user frees the context, so the settings changed on two are gone with it.
  EXPECT_FALSE(FrProbe::HasContext());
  FrProbe fresh("fresh");
  EXPECT_EQ(fresh.GetExclusive(), 1);  // a new context, with its defaults
  EXPECT_EQ(fresh.GetReadOnly(), 0);
  EXPECT_EQ(fresh.GetAutoOpenIndex(), 0);
}

TEST_F(FolioRackTest, ExistsDestroyRenameAndCopy) {
  CreatePeople({{"A", "1", "0", "0", "", "F", "0", "0"}});
  dir_.Write("people.FPT", "memo");
  dir_.Write("people.cdx", "index");
  // Exists finds people.dbf whether the name is given with ".DBF" or bare.
  CQmsFolioRackTable upper(dir_.path().c_str(), "people.DBF");
  CQmsFolioRackTable bare(dir_.path().c_str(), "people");
  EXPECT_EQ(upper.Exists(), 1);
  EXPECT_EQ(bare.Exists(), 1);
  // Copies take the data, index and memo files.
  CQmsFolioRackTable copy(dir_.path().c_str(), "copy");
  // CopyTable returns 1 and copies the .FPT and .cdx companions along with the data file.
  EXPECT_EQ(copy.CopyTable(bare), 1);
  EXPECT_EQ(testsupport::ReadAll(dir_.File("copy.dbf")),
            testsupport::ReadAll(dir_.File("people.dbf")));
  EXPECT_EQ(testsupport::ReadAll(dir_.File("copy.FPT")), "memo");
  EXPECT_EQ(testsupport::ReadAll(dir_.File("copy.cdx")), "index");
  CQmsFolioRackTable nothing(dir_.path().c_str(), "nothing");
  // A source that does not exist raises SEVERE_COPY.
  EXPECT_EQ(CodeOf([&] { copy.CopyTable(nothing); }), QMS_SEVERE_COPY);
  // A rename onto an existing table fails and keeps the name.
  EXPECT_EQ(CodeOf([&] { bare.RenameTable("copy"); }), QMS_SEVERE_RENAME);
  EXPECT_STREQ(bare.GetTableName(), "people");
  EXPECT_NE(ErrorLog().find("Unable to rename table 'people' to 'copy'"), std::string::npos);
  // A rename moves all three files, as the checks below show.
  bare.RenameTable("moved");
  EXPECT_STREQ(bare.GetTableName(), "moved");
  EXPECT_TRUE(std::filesystem::exists(dir_.File("moved.dbf")));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("moved.FPT")));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("moved.cdx")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("people.dbf")));
  bare.Open();
  EXPECT_EQ(bare.GetCount(), 1u);
  // A rename is refused while the table is open.
  EXPECT_EQ(CodeOf([&] { bare.RenameTable("again"); }), QMS_SEVERE_TABLE_OPEN);
  // Destroy closes the open table before removing its files.
  bare.Destroy();
  EXPECT_EQ(bare.IsOpen(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("moved.dbf")));
  EXPECT_EQ(bare.Exists(), 0);
  bare.Destroy();  // nothing left to remove
  // A file that is no data file is removed all the same.
  dir_.Write("junk.dbf", std::string(200, 'j'));
  CQmsFolioRackTable junk(dir_.path().c_str(), "junk");
  junk.Destroy();
  EXPECT_FALSE(std::filesystem::exists(dir_.File("junk.dbf")));
}

TEST_F(FolioRackTest, DumpWritesEveryRecord) {
  CreatePeople({{"Ann", "1", "0", "0", "", "F", "0", "0"}});
  CQmsFolioRackTable table(dir_.path().c_str(), "people");
  // Opening the dump opens the table for it; CloseDump closes it again.
  table.OpenDump(dir_.File("dump.txt").c_str());
  table.Dump(1);
  table.CloseDump();
  EXPECT_EQ(table.IsOpen(), 0);
  std::string text = testsupport::ReadAll(dir_.File("dump.txt"));
  EXPECT_NE(text.find("\nCQmsFolioRackTable:\n\n   Database Name: "), std::string::npos);
  EXPECT_NE(text.find("   Table Name:    people\n\n   NAME        COUNT "), std::string::npos);
  // Worked line: "Ann" fills NAME's 12 characters with 9 blanks, then 1 is right-aligned in
  // COUNT's width of 6, after 5 more blanks.
  EXPECT_NE(text.find("   Ann" + std::string(9 + 5, ' ') + "1"), std::string::npos);
}

// ---- index tags ----

TEST_F(FolioRackTest, TagOperationsNeedAutoOpenAndAnOpenTable) {
  CreatePeople({{"A", "1", "0", "0", "", "F", "0", "0"}});
  CQmsFolioRackTable table(dir_.path().c_str(), "people");
  table.Open();
  EXPECT_EQ(CodeOf([&] { table.GetIndexCount(); }), QMS_SEVERE_TABLE_CLOSED);  // auto-open is off
  // Auto-open can be changed only while the table is closed.
  EXPECT_EQ(CodeOf([&] { table.SetAutoOpenIndex(1); }), QMS_SEVERE_TABLE_OPEN);
  table.Close();
  table.SetAutoOpenIndex(1);
  EXPECT_EQ(table.GetAutoOpenIndex(), 1);
  EXPECT_EQ(CodeOf([&] { table.GetIndexCount(); }), QMS_SEVERE_TABLE_CLOSED);
  table.Open();
  EXPECT_EQ(table.GetIndexCount(), 0);
  // The pointer starts non-null so the check can see AllocIndexInfo set it to null when there are
  // no tags.
  _QMS_TABLE_INDEXES* info = reinterpret_cast<_QMS_TABLE_INDEXES*>(0x1);
  EXPECT_EQ(table.AllocIndexInfo(&info), 0);
  EXPECT_EQ(info, nullptr);
  table.FreeIndexInfo(info);
  // With no tags, selecting one fails with NO_INDEX, and deleting one fails as if it were the
  // last.
  EXPECT_EQ(CodeOf([&] { table.SetIndex("NAME"); }), QMS_SEVERE_NO_INDEX);
  EXPECT_EQ(CodeOf([&] { table.DeleteIndex("NAME"); }), QMS_SEVERE_LAST_INDEX);
  table.Close();
  // Restored to 0, the default a new context starts with.
  table.SetAutoOpenIndex(0);
}

TEST_F(FolioRackTest, TagsAreCreatedListedSelectedAndDeleted) {
  CreatePeople({{"B", "2", "0", "0", "", "F", "0", "0"}, {"A", "1", "0", "0", "", "F", "0", "0"}});
  CQmsFolioRackTable table(dir_.path().c_str(), "people");
  table.SetAutoOpenIndex(1);
  table.CreateIndex("BYNAME", "NAME", 0);  // on a closed table: opened for it and closed again
  EXPECT_EQ(table.IsOpen(), 0);
  table.Open();
  table.CreateIndex("BYCOUNT", "STR(COUNT,6)", 1);
  table.CreateIndex("BYNAME", "COUNT", 0);  // an existing name changes nothing
  EXPECT_EQ(table.GetIndexCount(), 2);
  _QMS_TABLE_INDEXES* info = nullptr;
  // AllocIndexInfo returns the tag count and lists the tags in the order they were created.
  ASSERT_EQ(table.AllocIndexInfo(&info), 2);
  EXPECT_STREQ(info[0].szTagName, "BYNAME");
  EXPECT_STREQ(info[0].szKeyExpression, "NAME");
  EXPECT_STREQ(info[1].szTagName, "BYCOUNT");
  table.FreeIndexInfo(info);
  // Under BYNAME the first record is "A", though it was written second.
  table.SetIndex("BYNAME");
  table.MoveFirst();
  CQmsRecord record;
  table.GetFields(record);
  table.FillAllFieldValues(record);
  EXPECT_STREQ(static_cast<const char*>(*record.GetFieldByHandle(0)), "A");
  table.DeleteIndex("BYCOUNT");
  EXPECT_EQ(table.GetIndexCount(), 1);
  EXPECT_EQ(table.IsOpen(), 1);
  // The one remaining tag cannot be deleted.
  EXPECT_EQ(CodeOf([&] { table.DeleteIndex("BYNAME"); }), QMS_SEVERE_LAST_INDEX);
  table.Close();
  table.SetAutoOpenIndex(0);
}

TEST_F(FolioRackTest, DeletingATagKeepsTheOthersDescending) {
  CreatePeople({{"B", "2", "0", "0", "", "F", "0", "0"}, {"A", "1", "0", "0", "", "F", "0", "0"}});
  CQmsFolioRackTable table(dir_.path().c_str(), "people");
  table.SetAutoOpenIndex(1);
  table.Open();
  table.Close();
  {
    // Made through the engine: one descending tag beside an ascending one.
    Code4* c4 = table.GetCode4();
    // The engine opens the data file through the shared context, bypassing the class.
    DATA4* data = d4open(c4, dir_.File("people.dbf").c_str());
    Tag4info tags(*c4);
    tags.add("DOWN", "NAME", nullptr, 0, 10);  // r4descending
    tags.add("UP", "COUNT", nullptr, 0, 0);
    ASSERT_NE(i4create(data, nullptr, tags.tags()), nullptr);
    d4close(data);
    table.ReleaseCode4();
  }
  table.Open();
  // After UP is deleted, DOWN still sorts descending, so the first record is "B".
  table.DeleteIndex("UP");
  table.SetIndex("DOWN");
  table.MoveFirst();
  CQmsRecord record;
  table.GetFields(record);
  table.FillAllFieldValues(record);
  EXPECT_STREQ(static_cast<const char*>(*record.GetFieldByHandle(0)), "B");
  table.Close();
  table.SetAutoOpenIndex(0);
}

TEST_F(FolioRackTest, OrderedReadsFollowTheSortExpression) {
  CreatePeople({{"B", "2", "0", "0", "", "F", "0", "0"}, {"A", "1", "0", "0", "", "F", "0", "0"}});
  CQmsFolioRackTable table(dir_.path().c_str(), "people");
  // OpenOrdered reads the rows sorted by the expression: "A" comes first though it was written
  // second.
  table.OpenOrdered("NAME");
  EXPECT_EQ(RowTexts(table).front().substr(0, 2), "A|");
  // In this mode, appends, direct moves, seeks and packing raise NOT_READY.
  EXPECT_EQ(CodeOf([&] { table.AddNewRecord(); }), QMS_SEVERE_NOT_READY);
  EXPECT_EQ(CodeOf([&] { table.MoveTo(1); }), QMS_SEVERE_NOT_READY);
  EXPECT_EQ(CodeOf([&] { table.Seek("=", "A"); }), QMS_SEVERE_NOT_READY);
  EXPECT_EQ(CodeOf([&] { table.Pack(); }), QMS_SEVERE_NOT_READY);
  table.Close();
}

// The row reader gives each column's stored bytes, and nothing for a column
// the table does not have.
TEST_F(FolioRackTest, RowReaderGivesStoredBytesAndNothingOutsideTheColumns) {
  CreatePeople({{"Ann", "42", "0", "0", "", "T", "0", "0"}});
  CQmsFolioRackRows rows;
  // The reader opens the file by its full path, apart from any table object.
  ASSERT_TRUE(rows.Open(dir_.File("people.dbf").c_str()));
  ASSERT_EQ(rows.GetColumnCount(), 8);
  ASSERT_TRUE(rows.Next());
  // Raw column bytes: NAME padded to 12 characters, and COUNT right-aligned in 6.
  EXPECT_EQ(rows.GetColumnData(0), "Ann         ");
  EXPECT_EQ(rows.GetColumnData(1), "    42");
  // Column 8 is one past the last of the eight columns; below or beyond the range the reader gives
  // an empty text.
  for (int column : {-1, 8, 1000}) EXPECT_TRUE(rows.GetColumnData(column).empty()) << column;
  // The table has one row, so a second Next reports the end.
  EXPECT_FALSE(rows.Next());
  rows.Close();
}

}  // namespace

}  // namespace GSB_UNITY_ID
