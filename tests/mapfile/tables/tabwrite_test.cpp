// The table-definition writer: the lines of each kind and version, the
// definitions it writes read back and written again unchanged, the keyword
// form of old definitions, a failed write that leaves the old definition
// alone, registration of foreign data files, their refresh, the definition
// of a registered table kept current by the library's own row writes,
// closing a table and the plain view of one table.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "layerio.h"
#include "mapfile/foundation/charset.h"
#include "mapfile/foundation/value.h"
#include "mapfile/tables/fieldindex.h"
#include "mapfile/tables/metadata.h"
#include "mapfile/tables/tabdef.h"
#include "platform/env.h"
#include "support/temp_dir.h"
#include "tests/mapfile/tables/tabdef_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using namespace layerio;
namespace fs = std::filesystem;
using testsupport::ReadAll;

// A column as the tests describe it. Table() turns each one into a FieldDef, and MakeData hands
// them to the fixture. An autokey column also comes out read-only.
struct Col {
  const char* name;
  uint8_t type;
  uint8_t width;
  uint8_t decimals;
  int index = 0;  // number of a field index, 0 none
  // Takes effect only together with a non-zero index. Table() copies it only into the FieldIndex
  // it allocates for such a column.
  bool unique = false;
  bool readOnly = false;
  bool autokey = false;
};

// The text as the file layer writes it under the library charset (CR LF).
std::string Lines(const std::string& text) {
  std::string out;
  // Each LF gets a CR before it, so "a\nb" becomes "a\r\nb". A CR already in the text is left
  // alone, which means an input "\r\n" would turn into "\r\r\n". Expected texts are therefore
  // written with LF only.
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

using tabdef_fixture::Pushed;

// Owns every TableObject that Table() and Open() hand out, through tables_, and the temporary
// folder that all paths resolve into. A table that leaves early must go through Close(), so that
// it is not closed a second time in TearDown.
class TabWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every library call below needs the interface to be started first. TearDown pairs this with
    // PXShutdown.
    ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1);
    ASSERT_FALSE(dir_.path().empty());
  }
  void TearDown() override {
    // Closes whatever a test left open, including tables abandoned by a failed ASSERT part-way
    // through.
    for (TableObject* t : tables_) TableClose(t);
    tables_.clear();
    PXShutdown();
  }

  std::string PathOf(const std::string& name) const { return dir_.path() + "/" + name; }

  // A table object as the writer sees it, not bound to any file but its
  // definition's entry and (when given) its data file's entry.
  TableObject* Table(const std::string& defName, uint8_t kind, int16_t version,
                     const std::vector<Col>& cols, const std::string& dataName = "") {
    // The object is zero-filled. Any member not set below therefore starts as zero or null: no
    // description, no metadata, no index file, and no viewKind. It is tracked right away, so
    // TearDown frees it even if an EXPECT below fails.
    auto* t = static_cast<TableObject*>(MemAlloc(sizeof(TableObject)));
    std::memset(t, 0, sizeof *t);
    tables_.push_back(t);
    // Puts the definition's path in the file table. A handle greater than zero means the entry was
    // made.
    t->defFile = FileTableAddName(PathOf(defName).c_str(), kFileKindTable);
    EXPECT_GT(t->defFile, 0);
    TableSetVersions(t, version);
    t->source.kind = kind;
    // Fills the kind's default parameter words. Tests that need another delimiter, range or
    // charset overwrite single bytes or pointers afterwards.
    DataSourceDefaults(kind, t->source.params.words);
    if (!dataName.empty()) {
      // The data file's entry kind comes from the table kind through DataKindFileKind. Without a
      // data name, the table has no data entry at all.
      t->source.file = FileTableAddName(PathOf(dataName).c_str(), DataKindFileKind(kind));
      EXPECT_GT(t->source.file, 0);
    }
    t->fieldCount = uint32_t(cols.size());
    // Allocates one zeroed FieldDef more than there are columns. With no columns, the array still
    // holds that one zeroed entry.
    t->fields = static_cast<FieldDef*>(MemAlloc(sizeof(FieldDef) * (cols.size() + 1)));
    std::memset(t->fields, 0, sizeof(FieldDef) * (cols.size() + 1));
    for (size_t i = 0; i < cols.size(); ++i) {
      FieldDef& f = t->fields[i];
      // The column's name must fit FieldDef::name. strcpy does no bounds check.
      std::strcpy(f.name, cols[i].name);
      f.value.kind = cols[i].type;
      f.width = cols[i].width;
      f.decimals = cols[i].decimals;
      // An autokey column is made read-only whatever its readOnly flag says. This is why the
      // column-marks case writes "Autokey" without a separate "ReadOnly".
      f.readOnly = cols[i].readOnly || cols[i].autokey;
      f.autokey = cols[i].autokey;
      // Only columns with a non-zero index number get a FieldIndex. Its number is the one written
      // after "Index" in the definition.
      if (cols[i].index) {
        f.index = static_cast<FieldIndex*>(MemAlloc(sizeof(FieldIndex)));
        std::memset(f.index, 0, sizeof *f.index);
        f.index->number = uint16_t(cols[i].index);
        f.index->unique = cols[i].unique;
      }
    }
    return t;
  }

  // Makes a data file of a kind with its driver (`name` with extension).
  void MakeData(const std::string& name, uint8_t kind, const std::vector<Col>& cols,
                const std::vector<std::vector<std::string>>& rows = {},
                const uint32_t* params = nullptr) {
    // The fixture builds FieldDefs from the same Col list, so the data file has exactly the
    // columns the definition later describes.
    std::vector<FieldDef> fields = tabdef_fixture::FieldsOf(cols);
    DataSource s;
    std::memset(&s, 0, sizeof s);
    FileHandle file = FileTableAddName(PathOf(name).c_str(), DataKindFileKind(kind));
    ASSERT_GT(file, 0);
    // Creates the data file through the kind's driver. The null, null, -1 and 0 arguments are
    // passed as they stand. On failure the library's last error code is streamed into the
    // assertion message.
    ASSERT_TRUE(DataSourceCreate(nullptr, nullptr, -1, 0, &s, kind, int32_t(fields.size()),
                                 fields.data(), params, file))
        << ErrorLastCode();
    // The file is opened for writing so the rows below can be inserted.
    ASSERT_TRUE(DataSourceOpen(&s, kFileModeWrite));
    for (const auto& row : rows) {
      for (size_t i = 0; i < cols.size(); ++i) {
        // Each cell is handed over as borrowed text. ValueAssign converts it into the field's own
        // kind, so "2100000.5" lands in a Decimal (12, 2) column. Each row must have at least as
        // many cells as there are columns.
        Value text{};
        text.kind = kValueBorrowedText;
        text.u.p = const_cast<char*>(row[i].c_str());
        ASSERT_TRUE(ValueAssign(&fields[i].value, &text, 0));
      }
      uint32_t r = 0;
      // r receives the new row's number. The helper does not use it.
      ASSERT_TRUE(DataSourceInsert(&s, fields.data(), &r));
    }
    // Ends the data file through the fixture, so that later readers find the rows.
    tabdef_fixture::FinishData(&s, fields);
  }

  // Reads a definition through the reader; null when it gives no table.
  TableObject* Open(const std::string& name) {
    // Only a table the reader actually produced is tracked. A null result leaves tables_
    // untouched, so damaged definitions can be opened in a loop.
    TableObject* t = tabdef_fixture::OpenDefinition(PathOf(name));
    if (!t) return nullptr;
    tables_.push_back(t);
    return t;
  }
  void Close(TableObject* t) {
    // t must be one of the tracked tables. It is removed from the list before it is closed, so
    // TearDown does not close it again.
    tables_.erase(std::find(tables_.begin(), tables_.end(), t));
    TableClose(t);
  }

  // Gives the folder's file names in sorted order. Failed-write tests compare this with a one-name
  // list to show that no temporary file was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  testsupport::TempDir dir_;
  std::vector<TableObject*> tables_;
};

// NAME carries index number 1 and POP carries none. The expected texts show this as "Index 1" on
// NAME only.
const std::vector<Col> kCity = {{"NAME", kFieldChar, 20, 0, 1}, {"POP", kFieldInteger, 4, 0}};

// ----- the lines of each kind and version -----

struct TextCase {
  const char* name;
  uint8_t kind;
  int16_t version;
  std::vector<Col> cols;
  // When this is empty, Table() makes no data entry, and the definition names no File.
  const char* data;  // data file name, "" none
  const char* expected;
};

// Writes one definition per case and compares every byte after CR LF conversion. Native data under
// the definition's own stem gets no File line. A dBASE file under another name gets a File line
// with the name in lower case ("Cities.DBF" becomes "cities.dbf") but the folder's case kept
// ("Sub/data.dbf"). Versions below 300 use the keyword form, whose field lines have no closing
// ";". A query's type word ends the file with no newline.
TEST_F(TabWriteTest, LinesOfEachKindAndVersion) {
  const TextCase cases[] = {
      {"native 300, indexed NAME, default data name", kDataNative, 300, kCity, "t.dat",
       "!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n"
       "  Type NATIVE Charset \"WindowsLatin1\"\n  Fields 2\n"
       "    NAME Char (20) Index 1 ;\n    POP Integer ;\n"},
      {"dBASE under another name",
       kDataDbase,
       300,
       {{"Pop", kFieldDecimal, 12, 3}},
       "Cities.DBF",
       "!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n"
       "  File \"cities.dbf\"\n  Type DBF Charset \"WindowsLatin1\"\n  Fields 1\n"
       "    Pop Decimal (12, 3) ;\n"},
      {"data in a folder keeps the folder's case",
       kDataDbase,
       300,
       {{"A", kFieldDate, 4, 0}},
       "Sub/Data.DBF",
       "!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n"
       "  File \"Sub/data.dbf\"\n  Type DBF Charset \"WindowsLatin1\"\n  Fields 1\n"
       "    A Date ;\n"},
      {"column marks",
       kDataNative,
       450,
       {{"ID", kFieldInteger, 4, 0, 2, true, false, true},
        {"CODE", kFieldSmallint, 2, 0, 0, false, true},
        {"OK", kFieldLogical, 1, 0},
        {"V", kFieldFloat, 8, 0},
        {"M", kFieldMemo, 13, 0}},
       "",
       "!table\n!version 450\n!charset WindowsLatin1\n\nDefinition Table\n"
       "  Type NATIVE Charset \"WindowsLatin1\"\n  Fields 5\n"
       "    ID Integer Index 2 Unique Autokey ;\n    CODE Smallint ReadOnly ;\n"
       "    OK Logical ;\n    V Float ;\n    M Memo ;\n"},
      {"keyword form below 300", kDataDbase, 100, kCity, "other.dbf",
       "!table\n!version 100\nFILE: other.dbf\nFORMAT: DBF Charset ANSI\nFIELDS: 2\n"
       "    NAME Char (20) Index 1\n    POP Integer\n"},
      {"keyword form, native: no type line",
       kDataNative,
       0,
       {{"A", kFieldChar, 5, 0}},
       "t.dat",
       "!table\n!version 0\nFIELDS: 1\n    A Char (5)\n"},
      {"query: the type word ends the file",
       kDataQuery,
       300,
       {},
       "",
       "!table\n!version 300\n\nDefinition Table\n  Type QUERY"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no definition on disk. The comparison then holds only what this case
    // wrote.
    fs::remove(PathOf("t.tab"));
    TableObject* t = Table("t.tab", c.kind, c.version, c.cols, c.data);
    // Clears any earlier error, so a code streamed on failure belongs to this write.
    ErrorClear();
    // The writer returns 1 on success and 0 on failure.
    ASSERT_EQ(TableDefWrite(t), 1) << ErrorLastCode();
    EXPECT_EQ(ReadAll(PathOf("t.tab")), Lines(c.expected));
    // Close releases the table and its entries, so the next case can add the same names again.
    Close(t);
  }
}

// Kinds whose drivers are not in this library still have their lines.
TEST_F(TabWriteTest, TypeLinesOfWorksheetsAccessLinkedAndWebFeatureTables) {
  // Static arrays, because the table's parameter pointers refer to them after this statement's
  // scope. Both pointers are set back to null before each Close.
  static char range[] = "A1:C20";
  static char accessTable[] = "Towns";
  struct {
    const char* name;
    uint8_t kind;
    int16_t version;
    const char* expected;
  } cases[] = {
      {"Excel with titles and a range", kDataExcel, 300, "  Type XLS Titles Range \"A1:C20\"\n"},
      {"Lotus, keyword form: no titles word", kDataLotus, 100, "FORMAT: WKS Range \"A1:C20\"\n"},
      {"Access", kDataAccess, 410, "  Type ACCESS TABLE \"Towns\" Charset \"WindowsLatin1\"\n"},
      {"linked", kDataNative, 300, "  Type LINKED Charset \"WindowsLatin1\"\n"},
      {"web feature", kDataNative, 780, "  Type WFS Charset \"WindowsLatin1\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableObject* t = Table("t.tab", c.kind, c.version, {{"A", kFieldChar, 5, 0}});
    // Every kind gets the same parameters. Each expected line shows which of them that kind's line
    // uses: Lotus in keyword form, for example, gets the range but no Titles word.
    t->source.params.SetHalf(28, 1);
    t->source.params.ptr[2] = range;
    t->source.params.ptr[4] = accessTable;
    // Both linked and web-feature tables are of native kind. Only the linked flag, taken from the
    // case name, and the web-feature flag, taken from version 780, give them their own type words.
    t->linked = std::strcmp(c.name, "linked") == 0;
    t->webFeature = c.version == 780;
    ASSERT_EQ(TableDefWrite(t), 1);
    const std::string text = ReadAll(PathOf("t.tab"));
    // Only the type line is checked, not the whole file.
    EXPECT_NE(text.find(Lines(c.expected)), std::string::npos) << text;
    t->source.params.ptr[2] = nullptr;
    t->source.params.ptr[4] = nullptr;
    Close(t);
  }
}

// As these cases show, readentire_version is written only when it differs from version, and
// edit_version only when it differs from readentire_version. The charset line comes before both.
// In the block form a description has its quotes doubled: Say "hi" becomes "Say ""hi""". The
// keyword form writes the description bare after "DESCRIPTION:".
TEST_F(TabWriteTest, HeaderVersionsAndDescription) {
  struct {
    int16_t versions[3];
    const char* description;
    const char* expected;
  } cases[] = {
      {{300, 450, 450}, nullptr, "!readentire_version 450\n\nDefinition"},
      {{300, 300, 650}, nullptr, "!charset WindowsLatin1\n!edit_version 650\n\nDefinition"},
      {{300, 450, 650}, nullptr, "!readentire_version 450\n!edit_version 650\n\n"},
      {{300, 300, 300}, "Say \"hi\"", "Table\n  Description \"Say \"\"hi\"\"\"\n  Type"},
      {{100, 100, 100}, "Old one", "!version 100\nDESCRIPTION: Old one\nFORMAT: DBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    TableObject* t = Table("t.tab", kDataDbase, c.versions[0], {{"A", kFieldChar, 5, 0}}, "t.dbf");
    t->readEntireVersion = c.versions[1];
    t->editVersion = c.versions[2];
    if (c.description) {
      // A copy owned by the table, sized to the text plus its terminating NUL.
      t->description = static_cast<char*>(MemAlloc(std::strlen(c.description) + 1));
      std::strcpy(t->description, c.description);
    }
    ASSERT_EQ(TableDefWrite(t), 1);
    EXPECT_NE(ReadAll(PathOf("t.tab")).find(Lines(c.expected)), std::string::npos)
        << ReadAll(PathOf("t.tab"));
    Close(t);
  }
}

// Comma and semicolon are written quoted. Tab, double quote, single quote and space are written as
// two-digit decimal character codes: 09, 34, 39 and 32. A set titles flag adds the word Titles
// after the delimiter.
TEST_F(TabWriteTest, DelimitersAndTitles) {
  struct {
    char delimiter;
    bool titles;
    const char* expected;
  } cases[] = {
      {',', false, "  Type ASCII Delimiter \",\" Charset \"WindowsLatin1\"\n"},
      {'\t', true, "  Type ASCII Delimiter 09 Titles Charset \"WindowsLatin1\"\n"},
      {'"', false, "  Type ASCII Delimiter 34 Charset"},
      {'\'', false, "  Type ASCII Delimiter 39 Charset"},
      {' ', false, "  Type ASCII Delimiter 32 Charset"},
      {';', true, "  Type ASCII Delimiter \";\" Titles Charset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    TableObject* t = Table("t.tab", kDataText, 300, {{"A", kFieldChar, 5, 0}}, "t.txt");
    // Parameter byte 8 holds the delimiter and byte 9 the titles flag. Registration and the
    // keyword-form reader use the same bytes.
    t->source.params.SetByte(8, uint8_t(c.delimiter));
    t->source.params.SetByte(9, c.titles ? 1 : 0);
    ASSERT_EQ(TableDefWrite(t), 1);
    std::string text = ReadAll(PathOf("t.tab"));
    EXPECT_NE(text.find(Lines(c.expected)), std::string::npos) << text;
    // The data file t.txt has the definition's stem, so no File line is expected.
    EXPECT_EQ(text.find("  File"), std::string::npos);
    Close(t);
  }
  // Comma-separated data is written as delimited text, with its own name.
  TableObject* t = Table("t.tab", kDataCsv, 300, {{"A", kFieldChar, 5, 0}}, "t.csv");
  ASSERT_EQ(TableDefWrite(t), 1);
  EXPECT_NE(ReadAll(PathOf("t.tab")).find(Lines("  File \"t.csv\"\n  Type ASCII Delimiter \",\"")),
            std::string::npos);
  Close(t);
}

// At version 300 a ReadOnly line sits between the last field line and begin_metadata. At 450 the
// metadata section follows the fields directly. A stored SUSPEND_FALSE comes out as "FALSE", and
// the word SUSPEND appears nowhere.
TEST_F(TabWriteTest, MetadataSectionAndTheReadOnlyLineBeforeIt) {
  for (int16_t version : {300, 450}) {
    SCOPED_TRACE(version);
    TableObject* t = Table("t.tab", kDataNative, version, {{"A", kFieldChar, 5, 0}});
    t->metadata = MetadataCreate();
    ASSERT_TRUE(MetadataStore(t->metadata, "\\IsReadOnly", "SUSPEND_FALSE"));
    ASSERT_TRUE(MetadataSet(t->metadata, "\\Key", "value"));
    ASSERT_EQ(TableDefWrite(t), 1);
    std::string text = ReadAll(PathOf("t.tab"));
    const std::string fields = Lines("    A Char (5) ;\n");
    size_t end = text.find(fields);
    ASSERT_NE(end, std::string::npos);
    std::string after = text.substr(end + fields.size());
    if (version == 300) {
      // rfind(x, 0) == 0 tests whether the text after the field lines starts with x.
      EXPECT_EQ(after.rfind(Lines("ReadOnly\nbegin_metadata\n"), 0), 0u) << after;
    } else {
      EXPECT_EQ(after.rfind(Lines("begin_metadata\n"), 0), 0u) << after;
    }
    // A suspended FALSE is written as FALSE.
    EXPECT_NE(after.find("\"FALSE\""), std::string::npos);
    EXPECT_EQ(after.find("SUSPEND"), std::string::npos);
    Close(t);
  }
  // Empty metadata is written only when asked for.
  TableObject* t = Table("t.tab", kDataNative, 450, {{"A", kFieldChar, 5, 0}});
  t->metadata = MetadataCreate();
  // Metadata with no keys is written with no section at all.
  ASSERT_EQ(TableDefWrite(t), 1);
  EXPECT_EQ(ReadAll(PathOf("t.tab")).find("begin_metadata"), std::string::npos);
  // Freed and nulled so that TableDefWriteFull has to make the metadata itself. The test then
  // checks that it made some and wrote a section from it.
  MetadataFree(t->metadata);
  t->metadata = nullptr;
  ASSERT_EQ(TableDefWriteFull(t, 1, 0), 1);
  EXPECT_NE(t->metadata, nullptr);
  EXPECT_NE(ReadAll(PathOf("t.tab")).find("begin_metadata"), std::string::npos);
  Close(t);
}

// ----- written, read back, written again -----

TEST_F(TabWriteTest, WrittenDefinitionsReadBackAndRewriteUnchanged) {
  struct Case {
    const char* name;
    uint8_t kind;
    int16_t version;
    const char* data;
    bool metadata;
    bool description;
  } cases[] = {
      {"native", kDataNative, 300, "n.dat", false, false},
      {"native 450 with metadata", kDataNative, 450, "m.dat", true, true},
      {"native 300 with metadata", kDataNative, 300, "r.dat", true, false},
      {"dBASE under another name", kDataDbase, 300, "Other.dbf", false, true},
      {"delimited", kDataText, 300, "d.txt", true, false},
  };
  const std::vector<Col> cols = {{"Name", kFieldChar, 20, 0}, {"Pop", kFieldDecimal, 12, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t params[kDataParamWords];
    DataSourceDefaults(c.kind, params);
    // Comma delimiter and titles on, in the same bytes the definition writer reads. The data file
    // and the definition therefore describe the same layout.
    if (c.kind == kDataText) {
      reinterpret_cast<uint8_t*>(params)[8] = ',';
      reinterpret_cast<uint8_t*>(params)[9] = 1;
    }
    MakeData(c.data, c.kind, cols, {{"Paris", "2100000.5"}, {"Lyon", "500000"}}, params);
    TableObject* t = Table("rt.tab", c.kind, c.version, cols, c.data);
    // The table gets the exact parameters the data file was made with. Without them, the
    // definition would describe another delimiter or charset.
    std::memcpy(t->source.params.words, params, sizeof params);
    if (c.description) {
      // 32 bytes holds the 17-character text and its NUL.
      t->description = static_cast<char*>(MemAlloc(32));
      std::strcpy(t->description, "Towns, \"big\" ones");
    }
    if (c.metadata) {
      t->metadata = MetadataCreate();
      ASSERT_TRUE(MetadataStore(t->metadata, "\\IsReadOnly", "FALSE"));
      ASSERT_TRUE(MetadataSet(t->metadata, "\\Long\\Value", std::string(500, 'x').c_str()));
    }
    ASSERT_EQ(TableDefWrite(t), 1);
    // The first text is taken only after the table is closed, so it is the file as finally
    // written.
    Close(t);
    const std::string first = ReadAll(PathOf("rt.tab"));

    TableObject* back = Open("rt.tab");
    ASSERT_NE(back, nullptr) << ErrorLastCode();
    ASSERT_EQ(back->fieldCount, 2u);
    EXPECT_STREQ(back->fields[0].name, "Name");
    EXPECT_EQ(back->source.kind, c.kind);
    // Writing what the reader produced must reproduce every byte, metadata and description
    // included.
    ASSERT_EQ(TableDefWrite(back), 1) << ErrorLastCode();
    EXPECT_EQ(ReadAll(PathOf("rt.tab")), first);
    Close(back);
    // Both files are removed so the next case starts from an empty folder for these names.
    fs::remove(PathOf(c.data));
    fs::remove(PathOf("rt.tab"));
  }
}

// Creating an index on field 0 of an open table rewrites its definition, adding "Index 1" to NAME.
// A later reader binds field 0 to index number 1, and writing that table again changes nothing.
TEST_F(TabWriteTest, AnIndexMadeOnAnOpenTableIsWrittenAndReadBack) {
  MakeData("city.dat", kDataNative, {{"NAME", kFieldChar, 20, 0}, {"POP", kFieldInteger, 4, 0}},
           {{"Paris", "1"}, {"Lyon", "2"}});
  TableObject* t = Table("city.tab", kDataNative, 300,
                         {{"NAME", kFieldChar, 20, 0}, {"POP", kFieldInteger, 4, 0}});
  ASSERT_EQ(TableDefWrite(t), 1);
  Close(t);
  t = Open("city.tab");
  ASSERT_NE(t, nullptr) << ErrorLastCode();
  // The argument 0 after the field number leaves the index not unique. The unique test passes 1 in
  // this place.
  ASSERT_EQ(FieldIndexCreate(t, 0, 0, nullptr, nullptr), 1) << ErrorLastCode();
  const std::string text = ReadAll(PathOf("city.tab"));
  EXPECT_EQ(text, Lines("!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n"
                        "  Type NATIVE Charset \"WindowsLatin1\"\n  Fields 2\n"
                        "    NAME Char (20) Index 1 ;\n    POP Integer ;\n"));
  Close(t);
  // The .IND entry went with the table: the next reader finds the index.
  t = Open("city.tab");
  ASSERT_NE(t, nullptr) << ErrorLastCode();
  ASSERT_NE(t->fields[0].index, nullptr);
  EXPECT_EQ(t->fields[0].index->number, 1);
  ASSERT_EQ(TableDefWrite(t), 1);
  EXPECT_EQ(ReadAll(PathOf("city.tab")), text);
  Close(t);
}

// An index made on the open table is then written in the keyword form, by setting all three
// versions to 100. Reading that form must bind field 0 to index 1 and leave field 1 without one.
TEST_F(TabWriteTest, AKeywordFormIndexIsBoundToTheIndexFile) {
  MakeData("k.dat", kDataNative, {{"NAME", kFieldChar, 20, 0}, {"POP", kFieldInteger, 4, 0}},
           {{"Paris", "1"}});
  TableObject* t =
      Table("k.tab", kDataNative, 300, {{"NAME", kFieldChar, 20, 0}, {"POP", kFieldInteger, 4, 0}});
  ASSERT_EQ(TableDefWrite(t), 1);
  Close(t);
  t = Open("k.tab");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(FieldIndexCreate(t, 0, 0, nullptr, nullptr), 1);
  t->version = t->readEntireVersion = t->editVersion = 100;
  ASSERT_EQ(TableDefWrite(t), 1);
  EXPECT_NE(ReadAll(PathOf("k.tab")).find(Lines("FIELDS: 2\n    NAME Char (20) Index 1\n")),
            std::string::npos);
  Close(t);
  t = Open("k.tab");
  ASSERT_NE(t, nullptr) << ErrorLastCode();
  ASSERT_NE(t->fields[0].index, nullptr);
  EXPECT_EQ(t->fields[0].index->number, 1);
  EXPECT_EQ(t->fields[1].index, nullptr);
  Close(t);
}

// ----- a failed write -----

// Fails renames, or creations of files in one folder.
class FailingEnv : public platform::EnvWrapper {
 public:
  FailingEnv() : platform::EnvWrapper(platform::Env::Current()) {}
  int Rename(std::string_view from, std::string_view to) override {
    if (failRename) {
      errno = EIO;
      return -1;
    }
    return platform::EnvWrapper::Rename(from, to);
  }
  int Open(std::string_view path, unsigned flags, int mode) override {
    // Only calls that create a file are refused, and only for paths whose text begins with
    // readOnlyDir. Files that already exist there can still be opened.
    if (!readOnlyDir.empty() && (flags & platform::kCreate) &&
        path.substr(0, readOnlyDir.size()) == readOnlyDir) {
      errno = EACCES;
      return -1;
    }
    return platform::EnvWrapper::Open(path, flags, mode);
  }
  int SetModified(std::string_view path, int64_t nanos) override {
    if (failSetModified) {
      errno = EPERM;
      return -1;
    }
    return platform::EnvWrapper::SetModified(path, nanos);
  }
  bool failRename = false;
  bool failSetModified = false;
  std::string readOnlyDir;
};

// Each case starts from an old definition that holds CR LF and non-text bytes, so the comparison
// is byte for byte. The write must return 0, push kErrDefWriteFailed, leave those bytes in place
// and leave t.tab as the folder's only file. The failures come from unwritable kinds, a column
// type with no text after the first column was already written, a failing rename, a folder
// refusing new files, and a read-only definition.
TEST_F(TabWriteTest, AFailedWriteLeavesTheOldDefinition) {
  const std::string old = "!table\n!version 300\nthe old definition, byte for byte\r\n\x01\xff";
  struct {
    const char* name;
    uint8_t kind;
    int16_t type;  // of the second column
    bool rename;
    bool readOnlyDir;
    bool readOnlyFile;
  } cases[] = {
      {"row buffers: no kind the writer knows", kDataRowBuffer, kFieldInteger, false, false, false},
      {"remote: not written here", kDataRemote, kFieldInteger, false, false, false},
      {"no data part", kDataNone, kFieldInteger, false, false, false},
      {"a column without a type text, part-way", kDataNative, kFieldChar25, false, false, false},
      {"the rename fails", kDataNative, kFieldInteger, true, false, false},
      {"the folder refuses new files", kDataNative, kFieldInteger, false, true, false},
      {"the definition is read-only", kDataNative, kFieldInteger, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("t.tab", old);
    ::chmod(PathOf("t.tab").c_str(), c.readOnlyFile ? 0444 : 0644);
    FailingEnv env;
    env.failRename = c.rename;
    if (c.readOnlyDir) env.readOnlyDir = dir_.path();
    // env is declared first so it outlives the ScopedEnv that installs it. The failing environment
    // stays in force until the end of the iteration, through Close as well.
    platform::ScopedEnv scoped(env);
    TableObject* t =
        Table("t.tab", c.kind, 300, {{"A", kFieldChar, 5, 0}, {"B", uint8_t(c.type), 4, 0}});
    ErrorClear();
    EXPECT_EQ(TableDefWrite(t), 0);
    EXPECT_TRUE(Pushed(kErrDefWriteFailed));
    EXPECT_EQ(ReadAll(PathOf("t.tab")), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"t.tab"}) << "a temporary file was left";
    Close(t);
  }
}

// Makes the folder unwritable by its real mode, with no environment wrapper. It then writes a
// table with no columns into it; the write must fail and keep the old bytes.
TEST_F(TabWriteTest, AReadOnlyFolderLeavesTheOldDefinition) {
  testsupport::TempDir copy;
  const std::string old = "!table\n!version 300\nold\n";
  copy.Write("t.tab", old);
  ::chmod(copy.path().c_str(), 0555);
  if (::access((copy.path() + "/x").c_str(), F_OK) != 0) {
    // If a new file can still be made, the mode does not bind for this user. The probe is removed,
    // the mode restored, and the test skipped.
    std::ofstream probe(copy.path() + "/probe");
    if (probe) {
      probe.close();
      fs::remove(copy.path() + "/probe");
      ::chmod(copy.path().c_str(), 0755);
      GTEST_SKIP() << "the folder's mode does not hold for this user";
    }
  }
  auto* t = static_cast<TableObject*>(MemAlloc(sizeof(TableObject)));
  std::memset(t, 0, sizeof *t);
  t->defFile = FileTableAddName((copy.path() + "/t.tab").c_str(), kFileKindTable);
  TableSetVersions(t, 300);
  t->source.kind = kDataNative;
  // The table is not tracked by the fixture, so it is closed here directly.
  EXPECT_EQ(TableDefWrite(t), 0);
  EXPECT_EQ(ReadAll(copy.path() + "/t.tab"), old);
  TableClose(t);
  ::chmod(copy.path().c_str(), 0755);
}

// Two rows both hold "a", so a unique index on NAME cannot be built. Its failure must leave the
// definition's bytes as they were.
TEST_F(TabWriteTest, AFailedUniqueIndexLeavesTheDefinition) {
  MakeData("dup.dat", kDataNative, {{"NAME", kFieldChar, 10, 0}}, {{"a"}, {"a"}});
  TableObject* t = Table("dup.tab", kDataNative, 300, {{"NAME", kFieldChar, 10, 0}});
  ASSERT_EQ(TableDefWrite(t), 1);
  Close(t);
  const std::string before = ReadAll(PathOf("dup.tab"));
  t = Open("dup.tab");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(FieldIndexCreate(t, 0, 1, nullptr, nullptr), 0);
  EXPECT_EQ(ReadAll(PathOf("dup.tab")), before);
  Close(t);
}

// ----- definitions older than version 300 -----

TEST_F(TabWriteTest, KeywordFormDefinitionsRead) {
  MakeData("city.dbf", kDataDbase,
           {{"NAME", kFieldChar, 20, 0}, {"POP", kFieldDecimal, 8, 2}, {"D", kFieldDate, 8, 0}});
  MakeData("plain.txt", kDataText, {{"A", kFieldChar, 10, 0}, {"B", kFieldChar, 10, 0}});
  MakeData("n.dat", kDataNative, {{"A", kFieldChar, 10, 0}, {"N", kFieldInteger, 4, 0}});
  dir_.Write("old.tab",
             "!table\n!version 100\n"
             "DESCRIPTION: \"Big towns\"\n"
             "  FILE: \"city.dbf\"  \n"
             "FORMAT: DBF Charset \"MAC\"\n"
             "FIELDS: 3\n"
             "  NAME Char (20)\n"
             "  POP  decimal(8,2)\n"
             "  D Date\n"
             "READONLY\n");
  TableObject* t = Open("old.tab");
  ASSERT_NE(t, nullptr) << ErrorLastCode();
  EXPECT_STREQ(t->description, "Big towns");
  EXPECT_EQ(t->source.kind, kDataDbase);
  EXPECT_EQ(int(t->source.params.words[2]), CharsetFromName("MAC"));
  ASSERT_EQ(t->fieldCount, 3u);
  EXPECT_STREQ(t->fields[1].name, "POP");
  EXPECT_EQ(t->fields[1].value.kind, kFieldDecimal);
  EXPECT_EQ(t->fields[1].width, 8);
  EXPECT_EQ(t->fields[1].decimals, 2);
  EXPECT_EQ(t->fields[2].value.kind, kFieldDate);
  EXPECT_EQ(t->readOnly, 1);
  Close(t);

  // Version 200 uses the keyword TYPE: where version 100 used FORMAT:. It fills the same delimiter
  // and titles bytes as the block form.
  dir_.Write("plain.tab",
             "!table\n!version 200\nFILE: plain.txt\nTYPE: ASCII Delimiter \",\" Titles\n"
             "FIELDS: 2\nA char(10)\nB Char (10)\n");
  t = Open("plain.tab");
  ASSERT_NE(t, nullptr) << ErrorLastCode();
  EXPECT_EQ(t->source.kind, kDataText);
  EXPECT_EQ(t->source.params.Byte(8), ',');
  EXPECT_EQ(t->source.params.Byte(9), 1);
  Close(t);

  // No type line: native data, under the definition's own name.
  dir_.Write("n.tab",
             "!table\n!version 100\nFIELDS: 2\nA Char (10)\nN Integer\n"
             "begin_metadata\n\"\\IsReadOnly\" = \"FALSE\"\n\"\\K\" = \"v\"\n"
             "end_metadata\n");
  t = Open("n.tab");
  ASSERT_NE(t, nullptr) << ErrorLastCode();
  EXPECT_EQ(t->source.kind, kDataNative);
  ASSERT_NE(t->metadata, nullptr);
  // The buffer has room for the one-character value and its NUL. MetadataGet returns 1 when the
  // key is found.
  char value[8] = "";
  EXPECT_EQ(MetadataGet(t->metadata, "\\K", value, sizeof value), 1);
  EXPECT_STREQ(value, "v");
  Close(t);
}

// A keyword-form definition written by the library must read back with its description and its
// decimal column's width and decimals.
TEST_F(TabWriteTest, KeywordFormWrittenByTheLibraryReadsBack) {
  MakeData("k.dbf", kDataDbase, {{"NAME", kFieldChar, 20, 0}, {"POP", kFieldDecimal, 10, 2}});
  TableObject* t = Table("k.tab", kDataDbase, 100,
                         {{"NAME", kFieldChar, 20, 0}, {"POP", kFieldDecimal, 10, 2}}, "k.dbf");
  // 8 bytes holds "Towns" and its NUL.
  t->description = static_cast<char*>(MemAlloc(8));
  std::strcpy(t->description, "Towns");
  ASSERT_EQ(TableDefWrite(t), 1);
  Close(t);
  t = Open("k.tab");
  ASSERT_NE(t, nullptr) << ErrorLastCode();
  EXPECT_STREQ(t->description, "Towns");
  ASSERT_EQ(t->fieldCount, 2u);
  EXPECT_EQ(t->fields[1].width, 10);
  EXPECT_EQ(t->fields[1].decimals, 2);
  Close(t);
}

// Each damaged text must give no table and push the listed code. A FIELDS count larger than the
// field lines present counts as no columns, as does a count of zero. A missing or unknown type
// word, an unknown FORMAT and an oversized count each have their expected code.
TEST_F(TabWriteTest, DamagedKeywordFormDefinitions) {
  struct {
    const char* name;
    const char* text;
    int code;
  } cases[] = {
      {"no columns", "!table\n!version 100\nFORMAT: NATIVE\n", kErrDefLegacyNoColumns},
      {"zero columns", "!table\n!version 100\nFIELDS: 0\n", kErrDefLegacyNoColumns},
      {"fewer field lines", "!table\n!version 100\nFIELDS: 3\nA Char (2)\n",
       kErrDefLegacyNoColumns},
      {"unknown charset", "!table\n!version 100\nFORMAT: DBF Charset Klingon\nFIELDS: 1\nA Date\n",
       1283},
      {"unknown type word", "!table\n!version 100\nFIELDS: 1\nA Varchar (2)\n", kErrDefTypeWord},
      {"no type word", "!table\n!version 100\nFIELDS: 1\nA\n", kErrDefTypeWord},
      {"unknown format", "!table\n!version 100\nFORMAT: RASTER\nFIELDS: 1\nA Date\n",
       kErrDefTableType},
      {"a huge count", "!table\n!version 100\nFIELDS: 99999999999\n", kErrDefTypeWord},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("bad.tab", c.text);
    EXPECT_EQ(Open("bad.tab"), nullptr);
    EXPECT_TRUE(Pushed(c.code)) << ErrorLastCode();
  }
}

// The keyword-form definition asks for index 1, but there is no index file beside i.dat. With
// trapping off, the field is read without an index. With trapping on, the reader goes to the fatal
// routine, and the guarded call returns its null fallback.
TEST_F(TabWriteTest, AKeywordFormIndexThatCannotBeHadGoesToTheFatalRoutine) {
  MakeData("i.dat", kDataNative, {{"A", kFieldChar, 10, 0}});
  dir_.Write("i.tab", "!table\n!version 100\nFIELDS: 1\nA Char (10) Index 1\n");
  // Without trapping the field is read without its index.
  ASSERT_EQ(TrapToggle(0), 0);
  TableObject* t = Open("i.tab");
  ASSERT_NE(t, nullptr) << ErrorLastCode();
  EXPECT_EQ(t->fields[0].index, nullptr);
  Close(t);
  // With it the reader ends at the fatal routine, holding nothing.
  TrapToggle(1);
  FileHandle file = FileTableAddName(PathOf("i.tab").c_str(), kFileKindTable);
  // RunGuarded returns the given null when the guarded call reaches the fatal routine.
  TableObject* trapped =
      RunGuarded(static_cast<TableObject*>(nullptr), [&] { return TableDefinitionOpen(file); });
  TrapToggle(1);
  EXPECT_EQ(trapped, nullptr);
  EXPECT_TRUE(Pushed(kErrInternal));
  EXPECT_STREQ(FatalText(), "Unable to access index for field A of table i.");
  // No table took over the definition's entry, so the test releases it itself.
  FileRelease(file);
}

// Reads the columns back from a written definition's entry. The returned FieldDefs carry no index,
// even though NAME was written with "Index 1". The caller frees the values and then the array.
TEST_F(TabWriteTest, ColumnsOfADefinition) {
  TableObject* t = Table("c.tab", kDataNative, 300,
                         {{"NAME", kFieldChar, 20, 0, 1}, {"POP", kFieldDecimal, 9, 2}});
  ASSERT_EQ(TableDefWrite(t), 1);
  int32_t count = 0;
  FieldDef* fields = TableDefColumns(t->defFile, &count, 1);
  ASSERT_NE(fields, nullptr) << ErrorLastCode();
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(fields[0].name, "NAME");
  EXPECT_EQ(fields[0].width, 20);
  EXPECT_EQ(fields[0].index, nullptr);
  EXPECT_EQ(fields[1].decimals, 2);
  ColumnValuesFree(fields, count);
  MemFree(fields);
  // The definition's entry stays the caller's.
  EXPECT_GT(FileHandleCheck(t->defFile), -1);
  Close(t);
}

// ----- registration -----

TEST_F(TabWriteTest, RegisteredDbaseFileReadsBack) {
  MakeData("world.dbf", kDataDbase, {{"Country", kFieldChar, 30, 0}, {"Pop", kFieldDecimal, 12, 0}},
           {{"France", "68000000"}});
  DataSource source{};
  source.kind = kDataDbase;
  DataSourceDefaults(kDataDbase, source.params.words);
  ErrorClear();
  ASSERT_EQ(
      TableRegisterData(PathOf("world.tab").c_str(), PathOf("world.dbf").c_str(), &source, 0, 0), 1)
      << ErrorLastCode();
  EXPECT_EQ(ReadAll(PathOf("world.tab")),
            Lines("!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n"
                  "  Type DBF Charset \"WindowsLatin1\"\n  Fields 2\n"
                  "    Country Char (30) ;\n    Pop Decimal (12, 0) ;\n"));
  TableObject* t = Open("world.tab");
  ASSERT_NE(t, nullptr) << ErrorLastCode();
  EXPECT_EQ(t->rowCount, 1u);
  Close(t);
  // Every entry it made went with it: the files can be registered again.
  ASSERT_EQ(
      TableRegisterData(PathOf("world.tab").c_str(), PathOf("world.dbf").c_str(), &source, 1, 0),
      1);
  EXPECT_NE(ReadAll(PathOf("world.tab")).find(Lines("ReadOnly\nbegin_metadata")),
            std::string::npos);
}

// With the titles byte set, the first line gives the column names, so two data rows remain. The
// .csv data file is named in a File line.
TEST_F(TabWriteTest, RegisteredTextFileReadsBack) {
  dir_.Write("towns.csv", "Name,Pop\nParis,2100000\nLyon,500000\n");
  DataSource source{};
  source.kind = kDataText;
  DataSourceDefaults(kDataText, source.params.words);
  source.params.SetByte(8, ',');
  source.params.SetByte(9, 1);
  ErrorClear();
  ASSERT_EQ(
      TableRegisterData(PathOf("towns.tab").c_str(), PathOf("towns.csv").c_str(), &source, 0, 0), 1)
      << ErrorLastCode();
  const std::string text = ReadAll(PathOf("towns.tab"));
  EXPECT_NE(text.find(Lines("  File \"towns.csv\"\n  Type ASCII Delimiter \",\" Titles Charset")),
            std::string::npos)
      << text;
  TableObject* t = Open("towns.tab");
  ASSERT_NE(t, nullptr) << ErrorLastCode();
  ASSERT_EQ(t->fieldCount, 2u);
  EXPECT_STREQ(t->fields[0].name, "Name");
  EXPECT_EQ(t->rowCount, 2u);
  Close(t);
}

// A missing dBASE file, or one that is not dBASE, cannot be described. Registration then returns 0
// and pushes kErrDefDescribeFailed. It creates no definition where there was none, and leaves an
// existing one byte for byte.
TEST_F(TabWriteTest, RegistrationThatCannotDescribeKeepsAnOldDefinition) {
  DataSource source{};
  source.kind = kDataDbase;
  DataSourceDefaults(kDataDbase, source.params.words);
  ErrorClear();
  EXPECT_EQ(
      TableRegisterData(PathOf("gone.tab").c_str(), PathOf("gone.dbf").c_str(), &source, 0, 0), 0);
  EXPECT_TRUE(Pushed(kErrDefDescribeFailed));
  EXPECT_FALSE(fs::exists(PathOf("gone.tab")));

  dir_.Write("bad.dbf", "not a dBASE file at all");
  dir_.Write("bad.tab", "!table\n!version 300\nkept\n");
  ErrorClear();
  EXPECT_EQ(TableRegisterData(PathOf("bad.tab").c_str(), PathOf("bad.dbf").c_str(), &source, 0, 0),
            0);
  EXPECT_TRUE(Pushed(kErrDefDescribeFailed));
  EXPECT_EQ(ReadAll(PathOf("bad.tab")), "!table\n!version 300\nkept\n");
}

TEST_F(TabWriteTest, ShapefileRegistrationDropsAnOldMapPart) {
  MakeData("roads.dbf", kDataDbase, {{"Name", kFieldChar, 10, 0}});
  dir_.Write("roads.shp", "shapes");
  dir_.Write("roads.MAP", "old map");
  dir_.Write("roads.id", "old ids");
  DataSource source{};
  source.kind = kDataDbase;
  DataSourceDefaults(kDataDbase, source.params.words);
  ASSERT_EQ(
      TableRegisterData(PathOf("roads.tab").c_str(), PathOf("roads.shp").c_str(), &source, 0, 0), 1)
      << ErrorLastCode();
  EXPECT_NE(ReadAll(PathOf("roads.tab")).find("  Type SHAPEFILE Charset"), std::string::npos);
  EXPECT_FALSE(fs::exists(PathOf("roads.MAP")));
  EXPECT_FALSE(fs::exists(PathOf("roads.id")));
  EXPECT_TRUE(fs::exists(PathOf("roads.shp")));
}

// ----- staleness and refresh -----

TEST_F(TabWriteTest, DataNewerThanItsDefinition) {
  MakeData("s.dbf", kDataDbase, {{"A", kFieldChar, 4, 0}});
  dir_.Write("s.tab", "x");
  const auto now = fs::last_write_time(PathOf("s.tab"));
  int newer = -1;
  fs::last_write_time(PathOf("s.dbf"), now - std::chrono::seconds(10));
  EXPECT_EQ(TableDataNewer(PathOf("s.dbf").c_str(), PathOf("s.tab").c_str(), &newer, nullptr), 1);
  EXPECT_EQ(newer, 0);
  fs::last_write_time(PathOf("s.dbf"), now + std::chrono::seconds(10));
  EXPECT_EQ(TableDataNewer(PathOf("s.dbf").c_str(), PathOf("s.tab").c_str(), &newer, nullptr), 1);
  EXPECT_EQ(newer, 1);
  ErrorClear();
  EXPECT_EQ(TableDataNewer(PathOf("no.dbf").c_str(), PathOf("s.tab").c_str(), &newer, nullptr), 0);
  EXPECT_TRUE(Pushed(kErrDefFileTime));

  // A shapefile's data counts as newer when its .shp is.
  fs::last_write_time(PathOf("s.dbf"), now - std::chrono::seconds(10));
  // A table with no columns, used only for its shapeFile flag. The flag makes the time check go by
  // the .shp file, which does not exist yet, so the call fails.
  TableObject* t = Table("s.tab", kDataDbase, 300, {});
  t->source.shapeFile = 1;
  ErrorClear();
  EXPECT_EQ(TableDataNewer(PathOf("s.dbf").c_str(), PathOf("s.tab").c_str(), &newer, t), 0);
  EXPECT_TRUE(Pushed(kErrDefFileTime));
  dir_.Write("s.shp", "");
  dir_.Write("s.shx", "");
  fs::last_write_time(PathOf("s.shx"), now - std::chrono::seconds(10));
  // s.shp is written after s.tab was dated, so the check says newer. This holds even though s.dbf
  // and s.shx are older than the definition.
  EXPECT_EQ(TableDataNewer(PathOf("s.dbf").c_str(), PathOf("s.tab").c_str(), &newer, t), 1);
  EXPECT_EQ(newer, 1);
  Close(t);
}

// Registers a dBASE file, opens it and indexes Name. The refresh must leave the definition alone
// while the data is older. After the data file is replaced with a new first column, Code, the
// refresh rewrites the definition with three fields. The index follows Name to position 1 rather
// than staying on position 0.
TEST_F(TabWriteTest, RefreshRewritesTheDefinitionAndRebuildsItsIndexes) {
  const std::vector<Col> cols = {{"Name", kFieldChar, 10, 0}, {"Pop", kFieldDecimal, 8, 0}};
  MakeData("r.dbf", kDataDbase, cols, {{"b", "1"}, {"a", "2"}});
  DataSource source{};
  source.kind = kDataDbase;
  DataSourceDefaults(kDataDbase, source.params.words);
  ASSERT_EQ(TableRegisterData(PathOf("r.tab").c_str(), PathOf("r.dbf").c_str(), &source, 0, 0), 1);
  TableObject* t = Open("r.tab");
  ASSERT_NE(t, nullptr) << ErrorLastCode();
  ASSERT_EQ(FieldIndexCreate(t, 0, 0, nullptr, nullptr), 1) << ErrorLastCode();
  ASSERT_TRUE(fs::exists(PathOf("r.IND")) || fs::exists(PathOf("r.ind")));

  // Nothing to do while the data is older.
  const std::string before = ReadAll(PathOf("r.tab"));
  ASSERT_EQ(TableDefRefresh(PathOf("r.tab").c_str(), PathOf("r.dbf").c_str(), t), 1);
  EXPECT_EQ(ReadAll(PathOf("r.tab")), before);

  // The data file gains a column.
  DataSourceClose(&t->source, nullptr);
  fs::remove(PathOf("r.dbf"));
  MakeData("r.dbf", kDataDbase,
           {{"Code", kFieldChar, 3, 0}, {"Name", kFieldChar, 10, 0}, {"Pop", kFieldDecimal, 8, 0}},
           {{"x", "c", "3"}, {"y", "b", "1"}, {"z", "a", "2"}});
  // The definition is dated 5 s before the new data file, so the refresh sees it as stale.
  fs::last_write_time(PathOf("r.tab"),
                      fs::last_write_time(PathOf("r.dbf")) - std::chrono::seconds(5));
  ErrorClear();
  ASSERT_EQ(TableDefRefresh(PathOf("r.tab").c_str(), PathOf("r.dbf").c_str(), t), 1)
      << ErrorLastCode();
  EXPECT_EQ(ReadAll(PathOf("r.tab")),
            Lines("!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n"
                  "  Type DBF Charset \"WindowsLatin1\"\n  Fields 3\n"
                  "    Code Char (3) ;\n    Name Char (10) Index 1 ;\n"
                  "    Pop Decimal (8, 0) ;\n"));
  ASSERT_EQ(t->fieldCount, 3u);
  ASSERT_NE(t->fields[1].index, nullptr);
  Close(t);
  t = Open("r.tab");
  ASSERT_NE(t, nullptr) << ErrorLastCode();
  EXPECT_EQ(t->rowCount, 3u);
  ASSERT_NE(t->fields[1].index, nullptr);
  Close(t);
}

// ----- the library's own writes keep a registered definition current -----

// A registered table through the interface: its data file in the folder,
// registered, closed, and then dated as a registration made some time ago
// (data file 20 s, definition 10 s before now), so that any write now makes
// the data file newer than its definition.
class OwnWritesTest : public TabWriteTest {
 protected:
  struct Source {
    const char* data;
    uint32_t kind;
  };
  static constexpr Source kDbase{"towns.dbf", 1};
  static constexpr Source kText{"towns.txt", 3};
  static constexpr Source kComma{"towns.csv", 12};

  void Register(const Source& source) {
    const std::string data = PathOf(source.data);
    if (source.kind == 1) {
      // A copy of the fixture, made writable by its owner whatever mode the fixture file has.
      fs::copy_file(testsupport::FixturePath("tables/towns.dbf"), data);
      fs::permissions(data, fs::perms::owner_read | fs::perms::owner_write);
    } else {
      // Kind 3 gets tab-separated lines and every other text kind gets commas. Each way, there are
      // three quoted rows and no title line.
      const char d = source.kind == 3 ? '\t' : ',';
      dir_.Write(source.data, std::string("\"Arles\"") + d + "52000\n\"Brest\"" + d +
                                  "139000\n\"Caen\"" + d + "105000\n");
    }
    PXTableHandle h = PXRegisterTable(Def().c_str(), data.c_str(), source.kind);
    ASSERT_NE(h, 0) << PXGetLastError();
    ASSERT_EQ(PXCloseTable(h), 1) << PXGetLastError();
    const auto now = fs::file_time_type::clock::now();
    // Data 20 s and definition 10 s in the past. A row written now then makes the data file newer
    // than the definition.
    fs::last_write_time(data, now - std::chrono::seconds(20));
    fs::last_write_time(Def(), now - std::chrono::seconds(10));
    registered_ = ReadAll(Def());
  }

  std::string Def() const { return PathOf("towns.tab"); }

  // The rows' texts, or the open's error code when the table does not open.
  std::vector<std::string> Rows() { return Rows(Def()); }
  // Fetches rows 1 to the row count. A row that cannot be fetched counts as "unreadable". When the
  // table does not open, the single entry "error N" carries the code of the open's failure, so
  // tests can compare it with a one-entry list.
  std::vector<std::string> Rows(const std::string& def) {
    PXTableHandle h = PXOpenTable(def.c_str(), PX_OPEN_READ);
    if (!h) return {"error " + std::to_string(PXGetLastError())};
    std::vector<std::string> rows;
    uint32_t count = 0;
    EXPECT_EQ(PXGetRowCount(h, &count), 1);
    char text[4000];
    for (uint32_t row = 1; row <= count; ++row)
      rows.push_back(PXFetchRow(h, row, text, nullptr) ? text : "unreadable");
    EXPECT_EQ(PXCloseTable(h), 1);
    return rows;
  }

  std::string registered_;  // the definition as registration wrote it
};

// Namespace-scope definitions of the static members, which Register and the tests take by
// reference.
constexpr OwnWritesTest::Source OwnWritesTest::kDbase, OwnWritesTest::kText, OwnWritesTest::kComma;

// A row written through the library makes the data file newer than its definition. The definition
// must be rewritten as registration wrote it, so the table still opens with every row. Rows come
// back tab-separated for each source kind. The write is ended by a close, by the last shutdown, or
// by a rename followed by a close.
TEST_F(OwnWritesTest, ARowWrittenThroughTheLibraryLeavesTheTableOpenable) {
  enum class End { kClose, kShutdown, kRename };
  const std::vector<std::string> kept = {"\"Arles\"\t52000", "\"Brest\"\t139000",
                                         "\"Caen\"\t105000"};
  const struct {
    const char* name;
    Source source;
    bool update;  // row 2, else a new row 4
    End end;
  } cases[] = {
      {"dBASE insert", kDbase, false, End::kClose},
      {"dBASE update", kDbase, true, End::kClose},
      {"TAB-delimited insert", kText, false, End::kClose},
      {"comma-delimited insert", kComma, false, End::kClose},
      {"dBASE insert closed by the last shutdown", kDbase, false, End::kShutdown},
      {"TAB-delimited insert, then the table renamed", kText, false, End::kRename},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty folder, so earlier files and definitions cannot be counted.
    fs::remove_all(dir_.path());
    fs::create_directory(dir_.path());
    Register(c.source);
    PXTableHandle h = PXOpenTable(Def().c_str(), PX_OPEN_READ_WRITE);
    ASSERT_NE(h, 0) << PXGetLastError();
    uint32_t row = 0;
    if (c.update) {
      ASSERT_EQ(PXUpdateRow(h, 2, "\"Dax\"\t20000", nullptr), 1) << PXGetLastError();
    } else {
      ASSERT_EQ(PXInsertRow(h, "\"Dax\"\t20000", nullptr, &row), 1) << PXGetLastError();
      EXPECT_EQ(row, 4u);
    }
    std::string def = Def();
    switch (c.end) {
      case End::kClose:
        ASSERT_EQ(PXCloseTable(h), 1) << PXGetLastError();
        break;
      case End::kShutdown:
        ASSERT_EQ(PXShutdown(), 1);
        // Shutdown ends the table still open on h. The interface is started again so Rows() can
        // open it.
        ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1);
        break;
      case End::kRename:
        def = PathOf("cities.tab");
        ASSERT_EQ(PXRenameTable(h, def.c_str()), 1) << PXGetLastError();
        ASSERT_EQ(PXCloseTable(h), 1) << PXGetLastError();
        break;
    }
    std::vector<std::string> expected = kept;
    if (c.update)
      expected[1] = "\"Dax\"\t20000";
    else
      expected.push_back("\"Dax\"\t20000");
    EXPECT_EQ(Rows(def), expected);
    // Written again as registration wrote it.
    if (c.end != End::kRename) {
      EXPECT_EQ(ReadAll(def), registered_);
    }
  }
}

// Neither a read-write open that only reads nor a refused row changes the definition's time. A
// value that does not fit the POP column is refused before anything is written. The same holds for
// an update the text driver turns down with the code shown.
TEST_F(OwnWritesTest, OnlyAWriteTouchesTheDefinition) {
  Register(kDbase);
  const auto dated = fs::last_write_time(Def());
  // Opened for writing, read and closed; a row refused before it is
  // written; an update the text driver cannot make.
  PXTableHandle h = PXOpenTable(Def().c_str(), PX_OPEN_READ_WRITE);
  ASSERT_NE(h, 0) << PXGetLastError();
  char text[4000];
  EXPECT_EQ(PXFetchRow(h, 1, text, nullptr), 1);
  uint32_t row = 0;
  EXPECT_EQ(PXInsertRow(h, "\"Dax\"\tmany", nullptr, &row), 0);
  EXPECT_EQ(PXGetLastError(), PX_ERROR_VALUE_REFUSED);
  ASSERT_EQ(PXCloseTable(h), 1);
  EXPECT_EQ(fs::last_write_time(Def()), dated);

  fs::remove_all(dir_.path());
  fs::create_directory(dir_.path());
  Register(kText);
  const auto textDated = fs::last_write_time(Def());
  h = PXOpenTable(Def().c_str(), PX_OPEN_READ_WRITE);
  ASSERT_NE(h, 0) << PXGetLastError();
  EXPECT_EQ(PXUpdateRow(h, 1, "\"Dax\"\t20000", nullptr), 0);
  EXPECT_EQ(PXGetLastError(), 881);
  ASSERT_EQ(PXCloseTable(h), 1);
  EXPECT_EQ(fs::last_write_time(Def()), textDated);
}

// After the library's own row, both files are dated 10 s in the past, the data file later by
// `after`. Even a one-nanosecond lead makes the table stale, and a stale table fails to open, for
// reading and for writing alike. Equal times do not count as stale. Registering again brings back
// all four rows.
TEST_F(OwnWritesTest, AChangeMadeElsewhereStillReadsAsNewer) {
  const struct {
    const char* name;
    Source source;
    std::chrono::nanoseconds after;  // the data file's time after the definition's
    bool stale;
  } cases[] = {
      {"dBASE, a nanosecond later", kDbase, std::chrono::nanoseconds(1), true},
      {"TAB-delimited, a second later", kText, std::chrono::seconds(1), true},
      {"dBASE, within the definition's tick", kDbase, std::chrono::nanoseconds(0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path());
    fs::create_directory(dir_.path());
    Register(c.source);
    // A row of the library's, then the data file touched by another program.
    PXTableHandle h = PXOpenTable(Def().c_str(), PX_OPEN_READ_WRITE);
    ASSERT_NE(h, 0) << PXGetLastError();
    uint32_t row = 0;
    ASSERT_EQ(PXInsertRow(h, "\"Dax\"\t20000", nullptr, &row), 1) << PXGetLastError();
    ASSERT_EQ(PXCloseTable(h), 1) << PXGetLastError();
    // Both dated in the past, so that registering again below writes a
    // definition later than the data file.
    const auto written = fs::file_time_type::clock::now() - std::chrono::seconds(10);
    fs::last_write_time(Def(), written);
    fs::last_write_time(PathOf(c.source.data), written + c.after);
    if (!c.stale) {
      EXPECT_EQ(Rows().size(), 4u);
      continue;
    }
    EXPECT_EQ(Rows(), std::vector<std::string>{"error 1931"});
    EXPECT_EQ(PXOpenTable(Def().c_str(), PX_OPEN_READ_WRITE), 0);
    // Registered again, the table opens with what the other program left.
    h = PXRegisterTable(Def().c_str(), PathOf(c.source.data).c_str(), c.source.kind);
    ASSERT_NE(h, 0) << PXGetLastError();
    ASSERT_EQ(PXCloseTable(h), 1);
    EXPECT_EQ(Rows().size(), 4u);
  }
}

// The definition cannot be written again: the row is refused before the
// data file is touched, and the table stays as it was and opens.
TEST_F(OwnWritesTest, ADefinitionThatCannotBeWrittenRefusesTheRow) {
  const struct {
    const char* name;
    Source source;
    bool update;
    bool readOnlyFolder;  // else the definition is read-only
    int32_t code;         // the cause, before the 754 of the definition
    const char* words;    // the cause's words, after the file they name
  } cases[] = {
      {"dBASE insert, read-only definition", kDbase, false, false, 825,
       " cannot be written: it is read only; make it writable first"},
      {"dBASE update, read-only definition", kDbase, true, false, 825,
       " cannot be written: it is read only; make it writable first"},
      {"TAB-delimited insert, read-only definition", kText, false, false, 825,
       " cannot be written: it is read only; make it writable first"},
      {"dBASE insert, read-only folder", kDbase, false, true, 371,
       " cannot be opened: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path());
    fs::create_directory(dir_.path());
    Register(c.source);
    const std::string data = ReadAll(PathOf(c.source.data));
    FailingEnv env;
    {
      platform::ScopedEnv scoped(env);
      if (c.readOnlyFolder)
        env.readOnlyDir = dir_.path();
      else
        fs::permissions(Def(), fs::perms::owner_read);
      PXTableHandle h = PXOpenTable(Def().c_str(), PX_OPEN_READ_WRITE);
      ASSERT_NE(h, 0) << PXGetLastError();
      uint32_t row = 0;
      if (c.update)
        EXPECT_EQ(PXUpdateRow(h, 2, "\"Dax\"\t20000", nullptr), 0);
      else
        EXPECT_EQ(PXInsertRow(h, "\"Dax\"\t20000", nullptr, &row), 0);
      EXPECT_EQ(PXGetLastError(), c.code);
      EXPECT_TRUE(Pushed(kErrDefWriteFailed));
      // The words name the definition, or the temporary file its folder
      // did not take.
      char words[PX_ERROR_TEXT_SIZE] = "";
      EXPECT_EQ(PXGetLastErrorText(words, sizeof words), 1);
      const std::string named = c.readOnlyFolder ? dir_.path() + "/~MAP" : Def() + c.words;
      EXPECT_EQ(std::string(words).substr(0, named.size()), named);
      EXPECT_NE(std::string(words).find(c.words), std::string::npos) << words;
      EXPECT_EQ(row, 0u);
      EXPECT_EQ(PXCloseTable(h), 1) << PXGetLastError();
    }
    EXPECT_EQ(ReadAll(PathOf(c.source.data)), data);
    EXPECT_EQ(ReadAll(Def()), registered_);
    EXPECT_EQ(Rows().size(), 3u);
    // Gives the definition back its owner's write permission before the next case.
    fs::permissions(Def(), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// A definition whose time cannot follow the data file's as the row is
// committed, in a folder that refuses new files only once the row is
// written: the close fails rather than pass for a success, the row stays in
// the data file and the next open reports the definition behind it.
TEST_F(OwnWritesTest, ADefinitionThatCannotBeWrittenAtTheCloseFailsTheClose) {
  Register(kDbase);
  PXTableHandle h = PXOpenTable(Def().c_str(), PX_OPEN_READ_WRITE);
  ASSERT_NE(h, 0) << PXGetLastError();
  uint32_t row = 0;
  {
    FailingEnv env;
    env.failSetModified = true;
    platform::ScopedEnv scoped(env);
    ASSERT_EQ(PXInsertRow(h, "\"Dax\"\t20000", nullptr, &row), 1) << PXGetLastError();
  }
  {
    FailingEnv env;
    env.failSetModified = true;
    env.readOnlyDir = dir_.path();
    platform::ScopedEnv scoped(env);
    EXPECT_EQ(PXCloseTable(h), 0);
    EXPECT_TRUE(Pushed(kErrDefWriteFailed));
  }
  EXPECT_EQ(PXCloseTable(h), 0);
  EXPECT_EQ(PXGetLastError(), PX_ERROR_BAD_HANDLE);
  EXPECT_EQ(Rows(), std::vector<std::string>{"error 1931"});
  h = PXRegisterTable(Def().c_str(), PathOf(kDbase.data).c_str(), kDbase.kind);
  ASSERT_NE(h, 0) << PXGetLastError();
  ASSERT_EQ(PXCloseTable(h), 1);
  EXPECT_EQ(Rows().size(), 4u);
}

// Reports the data file's times an hour later than they are: a data file on
// a file system whose clock runs ahead of the definition's.
class ClockAheadEnv : public platform::EnvWrapper {
 public:
  explicit ClockAheadEnv(std::string data)
      : platform::EnvWrapper(platform::Env::Current()), data_(std::move(data)) {}
  int RawStat(std::string_view path, platform::FileInfo* info) override {
    const int result = platform::EnvWrapper::RawStat(path, info);
    if (result == 0 && path == data_) {
      info->modified += 3600;
      info->modifiedNanos += int64_t(3600) * 1000000000;
    }
    return result;
  }

 private:
  std::string data_;
};

// The data file is dated two hours back, and the shifted clock reports one hour. After a row is
// written through the library, the table must still open, and its definition must hold the same
// bytes. The clock difference alone is not taken for another program's change. Moving the data
// file on by 1 ms afterwards makes the table stale again.
TEST_F(OwnWritesTest, ADataFileWhoseClockRunsAheadIsNotTakenForAChangeElsewhere) {
  Register(kDbase);
  // Last written two hours ago by that clock.
  fs::last_write_time(PathOf(kDbase.data),
                      fs::file_time_type::clock::now() - std::chrono::hours(2));
  ClockAheadEnv env(PathOf(kDbase.data));
  platform::ScopedEnv scoped(env);
  PXTableHandle h = PXOpenTable(Def().c_str(), PX_OPEN_READ_WRITE);
  ASSERT_NE(h, 0) << PXGetLastError();
  uint32_t row = 0;
  ASSERT_EQ(PXInsertRow(h, "\"Dax\"\t20000", nullptr, &row), 1) << PXGetLastError();
  ASSERT_EQ(PXCloseTable(h), 1) << PXGetLastError();
  EXPECT_EQ(Rows().size(), 4u);
  EXPECT_EQ(ReadAll(Def()), registered_);

  // Another program's change after that still reads as newer.
  fs::last_write_time(PathOf(kDbase.data),
                      fs::last_write_time(PathOf(kDbase.data)) + std::chrono::milliseconds(1));
  EXPECT_EQ(Rows(), std::vector<std::string>{"error 1931"});
}

// ----- closing, views -----

TEST_F(TabWriteTest, ClosingATemporaryTableDeletesItsIndexFile) {
  for (bool temporary : {false, true}) {
    SCOPED_TRACE(temporary);
    MakeData("x.dat", kDataNative, {{"A", kFieldChar, 4, 0}}, {{"q"}});
    TableObject* t = Table("x.tab", kDataNative, 300, {{"A", kFieldChar, 4, 0}});
    ASSERT_EQ(TableDefWrite(t), 1);
    Close(t);
    t = Open("x.tab");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(FieldIndexCreate(t, 0, 0, nullptr, nullptr), 1);
    char indexPath[kPathCapacity];
    // The index path is read before the close, because the close releases the entry it comes from.
    FilePath(t->indexFile, indexPath);
    t->temporary = temporary;
    t->source.temporary = 0;
    Close(t);
    EXPECT_EQ(fs::exists(indexPath), !temporary);
    EXPECT_EQ(FileTableFind(indexPath, kFileKindIndex), 0) << "the .IND entry was kept";
    EXPECT_EQ(FileTableFind(PathOf("x.tab").c_str(), kFileKindTable), 0);
    fs::remove(indexPath);
    fs::remove(PathOf("x.dat"));
  }
}

// Binds an empty view to one table. When it binds, the view takes the table's name, view kind 1,
// one part naming the table, and a column set of the table's two columns. The date column gets
// display width 10. Over a text table, the view is read-only and its columns are not editable. A
// non-zero refuse argument and view kind 5 fail with kErrDefViewBind. A view already of kind 1
// fails with kErrDefQuery.
TEST_F(TabWriteTest, PlainViewOfOneTable) {
  struct {
    const char* name;
    uint8_t kind;
    uint8_t viewKind;
    int refuse;
    int code;  // 0: bound
    uint8_t readOnly;
  } cases[] = {
      {"native", kDataNative, 0, 0, 0, 0},
      {"dBASE", kDataDbase, 0, 0, 0, 0},
      {"text is read-only", kDataText, 0, 0, 0, 1},
      {"refused", kDataNative, 0, 1, kErrDefViewBind, 0},
      {"kind 5", kDataNative, 5, 0, kErrDefViewBind, 0},
      {"already bound", kDataNative, 1, 0, kErrDefQuery, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableObject* t =
        Table("v.tab", c.kind, 300, {{"A", kFieldChar, 4, 0}, {"B", kFieldDate, 4, 0}});
    std::strcpy(t->name, "Towns");
    TableObject* view = Table("view.tab", kDataNone, 300, {});
    // The view starts with no field array. The one-entry array Table() allocated is freed and the
    // pointer nulled.
    MemFreePtr(&view->fields);
    view->viewKind = c.viewKind;
    ErrorClear();
    EXPECT_EQ(TableViewOfTable(view, t, c.refuse), c.code ? 0 : 1);
    if (c.code) {
      EXPECT_TRUE(Pushed(c.code));
    } else {
      EXPECT_STREQ(view->name, "Towns");
      EXPECT_EQ(view->viewKind, 1);
      ASSERT_EQ(view->partCount, 1u);
      EXPECT_EQ(view->parts[0].table, t);
      ASSERT_NE(view->columns, nullptr);
      ASSERT_EQ(view->columns->count, 2u);
      EXPECT_STREQ(view->columns->slots[1].name, "B");
      EXPECT_EQ(view->columns->slots[1].displayWidth, 10);
      EXPECT_EQ(view->readOnly, c.readOnly);
      EXPECT_EQ(view->columns->slots[0].editable, c.readOnly ? 0 : 1);
    }
    // The view is closed first, while the table its part names is still open.
    Close(view);
    Close(t);
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
