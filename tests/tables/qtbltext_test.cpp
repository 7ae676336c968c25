// The format file shared by the fixed-width and delimited text tables.
#include "tables/qtbltext.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tables/qtbldtxt.h"
#include "tables/qtblftxt.h"
#include "tests/tables/tables_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using tablestest::CodeOf;
using tablestest::Lines;
using tablestest::TablesTest;

// Both kinds with their protected format-file steps opened up.
template <class Table>
class Probe : public Table {
 public:
  using Table::Table;
  using Table::ConstructTableFileName;
  using Table::FormatFilePath;
  using Table::ReadFmtFile;
  using Table::WriteFmtFile;
  // Exposes the protected flag that says whether the data file's first line is taken as names,
  // which the switch table checks apart from the FLN setting itself.
  QBOOL NamesLinePresent() const { return this->m_bNamesLinePresent; }
  // Each field as name:type:width.decimals[:picture].
  std::string Fields() const {
    // Builds one text from m_Fields so a whole parsed layout compares as a single string; fields
    // are joined by one space, and a record without fields gives "".
    std::string text;
    const CQmsRecord& f = this->m_Fields;
    for (int i = 0; i < f.GetCount(); i++) {
      if (i > 0) text += " ";
      text += std::string(f.GetFieldName(i)) + ":" + QmsVariantTypeName(f.GetFieldTypeByHandle(i)) +
              ":" + std::to_string(f.GetFieldWidthByHandle(i)) + "." +
              std::to_string(f.GetFieldDecimalsByHandle(i));
      const char* picture = f.GetDataPictureByHandle(i);
      // The picture is added only when it is present and non-empty, so a field without one ends at
      // its decimals, as in "Name:QMS_VARIANT_STRING:20.0".
      if (picture != nullptr && picture[0] != 0) text += std::string(":") + picture;
    }
    return text;
  }
};
using DelimProbe = Probe<CQmsDelimTextTable>;
using FixedProbe = Probe<CQmsFixedTextTable>;

// Fixture for reading and writing format files in the test's own directory through the Probe
// tables.
class FormatFileTest : public TablesTest {
 protected:
  // Reads a format file written with the given lines through a table of the kind.
  template <class Table>
  long Read(Table& table, const std::string& text, int* result) {
    // The table name rows.txt makes the table look for rows.fmt, so each call overwrites the file
    // that the previous case wrote.
    dir_.Write("rows.fmt", text);
    table.SetTableName("rows.txt");
    // CodeOf returns the code raised, or 0; result is assigned only when ReadFmtFile returns, so a
    // raised code leaves the caller's -1 in place.
    return CodeOf([&] { *result = table.ReadFmtFile(); });
  }
};

// One format-file text with what both kinds must make of it.
struct GrammarCase {
  const char* text;
  long code;           // raised
  int result;          // when nothing is raised
  const char* fields;  // as Probe::Fields shows them
};

TEST_F(FormatFileTest, FieldLinesOfBothKinds) {
  // A file with switches and comments but no field line returns 0, and so does any malformed field
  // line. Width and decimals choose between LONG and DOUBLE, so "N 9" is LONG while "N 12.0" and
  // any nonzero decimals give DOUBLE. Text after ';' is dropped, tabs and a trailing CR separate
  // items, and blank lines and a trailing \x1A are skipped. A date 6 wide with a picture, or 8
  // wide without one, raises QMS_SEVERE_DATE_HINT.
  const GrammarCase cases[] = {
      {"; comment only\nEOL=LF\nFLN=No\n", 0, 0, ""},
      {"Amount Numeric 11.2\n", 0, 1, "Amount:QMS_VARIANT_DOUBLE:11.2"},
      {"Amount Numeric 12.2\n", 0, 1, "Amount:QMS_VARIANT_DOUBLE:12.2"},
      // Ten digits and more do not fit a 32-bit number.
      {"Amount Numeric 12\n", 0, 1, "Amount:QMS_VARIANT_DOUBLE:12.0"},
      {"Amount N 12.0\n", 0, 1, "Amount:QMS_VARIANT_DOUBLE:12.0"},
      {"Amount N 9\n", 0, 1, "Amount:QMS_VARIANT_LONG:9.0"},
      {"Amount numeric 9.0\n", 0, 1, "Amount:QMS_VARIANT_LONG:9.0"},
      {"Name Character 20\n", 0, 1, "Name:QMS_VARIANT_STRING:20.0"},
      {"Code C 5 ; key\n", 0, 1, "Code:QMS_VARIANT_STRING:5.0"},
      {"Born Date 10 mm/dd/ccyy\n", 0, 1, "Born:QMS_VARIANT_DATE:10.0:mm/dd/ccyy"},
      {"Born\tD\t11\tdd mmm ccyy  \r\n", 0, 1, "Born:QMS_VARIANT_DATE:11.0:dd mmm ccyy"},
      // The picture is the fourth item, not the first text that looks like it.
      {"mm Date 10 mm/dd/ccyy\n", 0, 1, "mm:QMS_VARIANT_DATE:10.0:mm/dd/ccyy"},
      {"Born Date 6 mm/dd/ccyy\n", QMS_SEVERE_DATE_HINT, 0, ""},
      {"Born Date 8\n", QMS_SEVERE_DATE_HINT, 0, ""},
      {"Name Text 20\n", 0, 0, ""},
      {"Name Character\n", 0, 0, ""},
      {"Key=Code C 5\n", 0, 0, ""},
      {"Width C -5\n", 0, 0, ""},
      // A bad line after good ones leaves no fields: the table is refused.
      {"A C 5\nB Text 5\n", 0, 0, ""},
      {"A C 5\n   \n\nB N 4.1\n\x1A", 0, 1, "A:QMS_VARIANT_STRING:5.0 B:QMS_VARIANT_DOUBLE:4.1"},
      {"A C 5\r\nB C 6\r\n", 0, 1, "A:QMS_VARIANT_STRING:5.0 B:QMS_VARIANT_STRING:6.0"},
      {"A C 5\nA C 6\n", QMS_SEVERE_FIELD_EXISTS, 0, ""},
  };
  for (const GrammarCase& c : cases) {
    // Every case runs through both the delimited and the fixed kind, each with a fresh table,
    // because the grammar of field lines is shared.
    for (int kind = 0; kind < 2; kind++) {
      DelimProbe delimited;
      FixedProbe fixed;
      int result = -1;
      long code = kind == 0 ? Read(delimited, c.text, &result) : Read(fixed, c.text, &result);
      EXPECT_EQ(code, c.code) << c.text << " kind " << kind;
      // When a code is expected, ReadFmtFile did not return, so result and fields are not checked.
      if (c.code != 0) continue;
      EXPECT_EQ(result, c.result) << c.text << " kind " << kind;
      EXPECT_EQ(kind == 0 ? delimited.Fields() : fixed.Fields(), c.fields)
          << c.text << " kind " << kind;
    }
  }
}

// One switch line with the settings it must leave on a delimited table.
struct SwitchCase {
  const char* text;
  int lineEnd;
  int setting;  // the first-line-names setting (delimited default: Yes)
  int present;  // the data file's first line is taken as names
};

TEST_F(FormatFileTest, SwitchesTrimAndIgnoreCase) {
  // Unrecognised and empty EOL values leave 3, the same as CRLF, while LF, Return and None give 2,
  // 1 and 0. FLN takes yes and Y as Yes, and any other value, true included, sets No. present
  // becomes 1 only when an FLN line says yes, not from the default setting.
  const SwitchCase cases[] = {
      {"EOL=crlf", 3, 1, 0}, {"EOL=x", 3, 1, 0},      {"EOL=", 3, 1, 0},    {"eol = lf", 2, 1, 0},
      {"EOL=None", 0, 1, 0}, {"EOL=Return", 1, 1, 0}, {"FLN=yes", 3, 1, 1}, {"FLN=Y", 3, 1, 1},
      {"FLN=true", 3, 0, 0}, {" fln = no ", 3, 0, 0},
  };
  for (const SwitchCase& c : cases) {
    DelimProbe table;
    int result = -1;
    // The field line is appended because a file with switches alone returns 0.
    ASSERT_EQ(Read(table, std::string(c.text) + "\nA C 1\n", &result), 0) << c.text;
    EXPECT_EQ(result, 1) << c.text;
    EXPECT_EQ(table.GetLineEnd(), c.lineEnd) << c.text;
    EXPECT_EQ(table.GetFirstLineNames(), c.setting) << c.text;
    EXPECT_EQ(table.NamesLinePresent(), c.present) << c.text;
  }
}

// Fixed, Flat and f, in any case, mark the table fixed and return 1. comma, ; and t return 0
// silently, and x and an empty value return 0 and also log the "Unrecognized file type" warning.
TEST_F(FormatFileTest, TypeLinesOfTheFixedKind) {
  struct Case {
    const char* type;
    int result;
    QBOOL fixed;
    bool warned;
  } cases[] = {
      {"TYPE=Fixed", 1, 1, false}, {"TYPE=Flat", 1, 1, false}, {"type = f", 1, 1, false},
      {"TYPE=comma", 0, 0, false}, {"TYPE=;", 0, 0, false},    {"TYPE=t", 0, 0, false},
      {"TYPE=x", 0, 0, true},      {"TYPE=", 0, 0, true},
  };
  for (const auto& c : cases) {
    FixedProbe table;
    int result = -1;
    std::string before = ErrorLog();
    ASSERT_EQ(Read(table, std::string(c.type) + "\nA C 1\n", &result), 0) << c.type;
    EXPECT_EQ(result, c.result) << c.type;
    EXPECT_EQ(table.IsDefinedFixed(), c.fixed) << c.type;
    // The whole log is searched, so cases that expect no warning must stay ahead of x and the
    // empty value.
    bool warned =
        ErrorLog().find("Unrecognized file type in line 1 of fmt file") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << c.type;
  }
}

// On the delimited kind, TYPE names the delimiter: a single character stands for itself (t is the
// letter t) and comma gives ','. Fixed raises QMS_SEVERE_INVALID_ARGUMENT and leaves ','.
TEST_F(FormatFileTest, TypeLinesOfTheDelimitedKindNameTheDelimiter) {
  struct Case {
    const char* type;
    long code;
    char delimiter;
  } cases[] = {
      {"TYPE=t", 0, 't'}, {"TYPE=;", 0, ';'},     {"TYPE=/", 0, '/'},
      {"TYPE=|", 0, '|'}, {"TYPE=comma", 0, ','}, {"TYPE=Fixed", QMS_SEVERE_INVALID_ARGUMENT, ','},
  };
  for (const auto& c : cases) {
    DelimProbe table;
    int result = -1;
    EXPECT_EQ(Read(table, std::string(c.type) + "\nA C 1\n", &result), c.code) << c.type;
    EXPECT_EQ(table.GetDelimiter(), c.delimiter) << c.type;
  }
}

// Without a format file beside the table, the read raises QMS_SEVERE_NO_FORMAT_FILE and logs the
// name derived from absent.csv.
TEST_F(FormatFileTest, AMissingFormatFileIsReported) {
  DelimProbe table;
  table.SetTableName("absent.csv");
  EXPECT_EQ(CodeOf([&] { table.ReadFmtFile(); }), QMS_SEVERE_NO_FORMAT_FILE);
  EXPECT_NE(ErrorLog().find("Could not locate format file: absent.fmt"), std::string::npos);
}

TEST_F(FormatFileTest, FileNamesFollowTheTableName) {
  struct Case {
    const char* database;
    const char* table;
    const char* data;
    const char* format;
  } cases[] = {
      {"C:\\data", "roads.txt", "C:\\data/roads.txt", "C:\\data/roads.fmt"},
      {"", "roads", "roads", "roads.fmt"},
      {"/srv/", "roads.data", "/srv/roads.data", "/srv/roads.data.fmt"},
      {"", "dir/Roads.CSV", "dir/Roads.CSV", "dir/Roads.fmt"},
  };
  // The database name is joined with '/' unless it already ends in one, and the data name never
  // gains .txt. For the format name, ".FMT" is written in lower case; it replaces .txt and .CSV
  // but is appended after .data.
  for (const auto& c : cases) {
    DelimProbe table("", c.table, "");
    table.SetDatabaseName(c.database);
    EXPECT_EQ(table.ConstructTableFileName(".txt"), c.data);
    EXPECT_EQ(table.ConstructTableFileName(".FMT"), c.format);
  }
  // A third constructor argument names the format file outright, and FormatFilePath returns it as
  // given.
  DelimProbe named("", "roads.txt", "layout/roads.layout");
  EXPECT_EQ(named.FormatFilePath(), "layout/roads.layout");
  DelimProbe unnamed;
  // With neither a table name nor a format name there is no path to build, and QMS_SEVERE_NO_NAME
  // is raised.
  EXPECT_EQ(CodeOf([&] { unnamed.FormatFilePath(); }), QMS_SEVERE_NO_NAME);
}

TEST_F(FormatFileTest, WrittenFieldLinesAreLaidOutInColumns) {
  CQmsRecord fields;
  fields.Add("ID", QMS_VARIANT_LONG, 6);
  // The two-argument Add makes a character field of width 30.
  fields.Add("NAME", 30);
  fields.Add("BORN", QMS_VARIANT_DATE, "ccyymmdd", 8);
  FixedProbe table("", "people.txt", "");
  table.DefineFields(fields);
  ASSERT_EQ(table.WriteFmtFile(), 1);
  std::vector<std::string> lines = Lines(testsupport::ReadAll(dir_.File("people.fmt")));
  // Ten lines in all: two comment lines, one unchecked line, three switches, another unchecked
  // line and three field lines.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "; Brevant ASCII format template");
  EXPECT_EQ(lines[1], "; people.txt");
  EXPECT_EQ(lines[3], "TYPE=Fixed");
  EXPECT_EQ(lines[4], "EOL=CRLF");
  EXPECT_EQ(lines[5], "FLN=No");
  // Columns are padded to fixed widths: the name to 7, the type to 12 and the width to 10. So "ID"
  // is followed by 5 spaces, "Date" by 8, and the width "8" by 9 before the picture.
  EXPECT_EQ(lines[7], "ID     Numeric     6");
  EXPECT_EQ(lines[8], "NAME   Character   30");
  EXPECT_EQ(lines[9], "BORN   Date        8         ccyymmdd");
}

// Writes one layout through each kind and reads it back with fresh tables, so nothing from the
// writer carries over.
TEST_F(FormatFileTest, AWrittenFileReadsBackToTheSameLayout) {
  CQmsRecord fields;
  fields.Add("Full Name", 20);
  fields.Add("Flag", QMS_VARIANT_BOOLEAN, 1);
  fields.Add("Count", QMS_VARIANT_INT, 5);
  fields.Add("Big", QMS_VARIANT_LONG, 12);
  fields.Add("Ratio", QMS_VARIANT_FLOAT, 8, 3);
  fields.Add("Seen", QMS_VARIANT_DATE, "dd/mm/ccyy", 10);
  for (int kind = 0; kind < 2; kind++) {
    DelimProbe delimited("", "round.csv", "");
    FixedProbe fixed("", "round.txt", "");
    // A base reference lets the shared setters run for either kind; WriteFmtFile and ReadFmtFile
    // are called through the probes because they are protected.
    CQmsTextTable& writer = kind == 0 ? static_cast<CQmsTextTable&>(delimited) : fixed;
    writer.DefineFields(fields);
    // 2 is LF according to the switch cases, and the reader must report it back.
    writer.SetLineEnd(2);
    writer.SetFirstLineNames(1);
    if (kind == 0) delimited.SetDelimiter("tab");
    ASSERT_EQ(kind == 0 ? delimited.WriteFmtFile() : fixed.WriteFmtFile(), 1);
    DelimProbe delimitedReader("", "round.csv", "");
    FixedProbe fixedReader("", "round.txt", "");
    int result = kind == 0 ? delimitedReader.ReadFmtFile() : fixedReader.ReadFmtFile();
    EXPECT_EQ(result, 1);
    // Some things do not survive the round trip. The space in "Full Name" comes back as '_',
    // BOOLEAN reads back as a STRING of width 1 and INT as LONG, and LONG 12 and FLOAT 8.3 read
    // back as DOUBLE, by the width and decimals rule of the field lines.
    EXPECT_EQ(
        kind == 0 ? delimitedReader.Fields() : fixedReader.Fields(),
        "Full_Name:QMS_VARIANT_STRING:20.0 Flag:QMS_VARIANT_STRING:1.0 Count:QMS_VARIANT_LONG:5.0 "
        "Big:QMS_VARIANT_DOUBLE:12.0 Ratio:QMS_VARIANT_DOUBLE:8.3 "
        "Seen:QMS_VARIANT_DATE:10.0:dd/mm/ccyy");
    CQmsTextTable& reader = kind == 0 ? static_cast<CQmsTextTable&>(delimitedReader) : fixedReader;
    EXPECT_EQ(reader.GetLineEnd(), 2);
    EXPECT_EQ(reader.GetFirstLineNames(), 1);
  }
  // round.csv and round.txt share round.fmt, so the fixed kind, written second, leaves its
  // TYPE=Fixed there.
  EXPECT_NE(testsupport::ReadAll(dir_.File("round.fmt")).find("TYPE=Fixed"), std::string::npos);
  // Overwritten by the fixed layout, whose TYPE names no delimiter.
  DelimProbe tabs("", "round.csv", "");
  EXPECT_EQ(CodeOf([&] { tabs.ReadFmtFile(); }), QMS_SEVERE_INVALID_ARGUMENT);
}

// Writing stops at the first field with no text type: A is written and B is not, the call returns
// 0, and the type's number is logged.
TEST_F(FormatFileTest, AFieldOfNoTextTypeStopsTheWriting) {
  CQmsRecord fields;
  fields.Add("A", 3);
  fields.Add("P", QMS_VARIANT_VOIDSTAR, 4);
  fields.Add("B", 3);
  DelimProbe table("", "bad.csv", "");
  table.DefineFields(fields);
  EXPECT_EQ(table.WriteFmtFile(), 0);
  std::string text = testsupport::ReadAll(dir_.File("bad.fmt"));
  EXPECT_NE(text.find("A   Character"), std::string::npos);
  EXPECT_EQ(text.find("\nB "), std::string::npos);
  EXPECT_NE(ErrorLog().find("Unknown field type: 10"), std::string::npos);
}

}  // namespace

}  // namespace GSB_UNITY_ID
