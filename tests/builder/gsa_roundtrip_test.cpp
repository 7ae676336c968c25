// Attribute files written by the writer and read back through the Dl
// interface and AttributeSearch: real tables checked against ogrinfo, the
// reader's rules on whole files, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/gsaformat.h"
#include "boundary/attributes/attributes.h"
#include "builder/gsabuild.h"
#include "platform/env.h"
#include "tests/builder/builder_support.h"
#include "tests/support/temp_dir.h"
#include "xbase/d4all.h"
#include "zonelib.h"

namespace GSB_UNITY_ID {

namespace {

using buildertest::ExpectAttributesAsOgr;
using buildertest::Feature;
using buildertest::OgrFeatures;
using buildertest::Recid;
using testsupport::ReadAll;
using testsupport::SharedDataPath;
using testsupport::TempDir;

struct Table {
  std::vector<GsaFieldDef> fields;
  std::vector<std::vector<std::string>> rows;
};

// The rows of a dBASE table as the xBase engine holds them, each with its
// record number as the QRECID field that the builder adds.
Table LoadDbf(const std::string& source, const TempDir& dir) {
  // The source is copied into the test's own directory first, so the xBase engine opens that copy
  // rather than the file under the shared data path.
  std::string path = dir.Write("table.dbf", ReadAll(source));
  Table t;
  // When the engine cannot be allocated, data stays null. The EXPECT below records the failure,
  // and the table comes back with no fields and no rows.
  CODE4* c4 = code4allocDefault(1);
  DATA4* data = c4 ? d4open(c4, path.c_str()) : nullptr;
  EXPECT_NE(data, nullptr) << source;
  // This return comes before the QRECID field is appended, so a failed open yields zero rows. The
  // caller's row-count ASSERT then stops the test rather than comparing against half a table.
  if (!data) return t;
  const int n = d4numFields(data);
  // The engine numbers fields from 1, so the loop runs 1..n inclusive and j never reaches 0.
  for (int j = 1; j <= n; ++j) {
    FIELD4* f = d4fieldJ(data, j);
    t.fields.push_back({f4name(f), char(f4type(f)), f4len(f), uint32_t(f4decimals(f))});
  }
  int record = 0;
  // Records are read in the engine's order from the top. The walk stops on the first non-zero
  // return of d4top/d4skip or at end of file.
  for (int rc = d4top(data); rc == 0 && !d4eof(data); rc = d4skip(data, 1)) {
    std::vector<std::string> row;
    for (int j = 1; j <= n; ++j) {
      FIELD4* f = d4fieldJ(data, j);
      // The raw field bytes are taken with their length, padding included. f4ptr is not
      // NUL-terminated, so the explicit length is what bounds the copy.
      row.emplace_back(f4ptr(f), f4len(f));
    }
    // The counter is 1-based, so the third record read gets Recid(3). That matches the record
    // numbers a later search by key asks for.
    row.push_back(Recid(++record));
    t.rows.push_back(std::move(row));
  }
  // The table is closed before the engine's allocation is undone, because the DATA4 belongs to
  // that engine.
  d4close(data);
  code4initUndo(c4);
  // The key field is appended after the loop, so it lines up with the Recid value pushed last in
  // every row.
  t.fields.push_back({"QRECID", 'N', 12, 0});
  return t;
}

// A fixed date text is filled in only when the caller left it empty. Options the caller set, such
// as stamp or keyField, pass through unchanged.
bool Write(const std::string& path, const Table& t, GsaWriteOptions options = {}) {
  GsaMemoryRows rows(t.rows);
  QError error;
  if (options.dateText.empty()) options.dateText = "20240307";
  bool ok = GsaWriteAttributeFile(path.c_str(), t.fields, rows, options, error);
  // On failure, the writer's own error detail is shown, and false still reaches the caller's
  // ASSERT.
  EXPECT_TRUE(ok) << error.Detail();
  return ok;
}

// Every field of every record, read through the Dl calls, equals ogrinfo's
// value: texts byte for byte, numbers to the decimals the file keeps.
void ExpectSameAsOgr(const std::string& dbf, const std::map<std::string, uint32_t>& decimals,
                     const std::set<std::string>& textNumbers = {}) {
  // An empty result is taken as ogrinfo being absent, so a source with no records at all would
  // also skip rather than fail.
  std::vector<Feature> expected = OgrFeatures(dbf);
  if (expected.empty()) GTEST_SKIP() << "ogrinfo (gdal-bin) is not available";
  TempDir dir;
  Table t = LoadDbf(dbf, dir);
  ASSERT_EQ(t.rows.size(), expected.size());
  std::string path = dir.File("out.gsa");
  ASSERT_TRUE(Write(path, t));
  // The field count passed includes the QRECID field LoadDbf added. Fields named in textNumbers
  // are compared as the texts the writer kept instead of as scaled numbers.
  ExpectAttributesAsOgr(path, expected, t.fields.size(), decimals, "", textNumbers);
}

TEST(GsaRoundTripTest, NorthCarolinaCountiesAsOgrinfoReadsThem) {
  // AREA is compared to 3 decimals, and the two id fields as whole numbers.
  ExpectSameAsOgr(SharedDataPath("nc/nc.dbf"), {{"AREA", 3}, {"CNTY_", 0}, {"CRESS_ID", 0}});
}

TEST(GsaRoundTripTest, NaturalEarthCountriesAsOgrinfoReadsThem) {
  // pop_est holds 10192317.300000000745058 beside 1397715000: 32 bits
  // cannot hold both at the decimals used, so its texts are kept.
  ExpectSameAsOgr(SharedDataPath("naturalearth/naturalearth_lowres.dbf"), {{"gdp_md_est", 0}},
                  {"pop_est"});
}

// A table of many pages with text runs (shared prefixes, repeats, empty
// texts, bytes above 127), decimals, dates and logicals.
Table MixedTable(int count) {
  Table t;
  // NAME is 40 wide so that the i % 17 names of exactly 40 letters fill it. QRECID comes last, as
  // in LoadDbf.
  t.fields = {{"NAME", 'C', 40, 0}, {"CODE", 'C', 4, 0},  {"RATE", 'N', 10, 3},  {"DAY", 'D', 8, 0},
              {"OK", 'L', 1, 0},    {"DELTA", 'N', 8, 0}, {"QRECID", 'N', 12, 0}};
  // A fixed seed gives the same RATE values on every run.
  std::mt19937 random(11);
  for (int i = 1; i <= count; ++i) {
    // Integer division groups neighbours: i = 3, 4 and 5 all give "Street 1", while i = 1 and 2
    // give "Street 0".
    std::string name = "Street " + std::to_string(i / 3);  // runs of three alike
    // The overrides run in order and a later one wins. For i = 143 (11 × 13) the text with the
    // high byte is used, and for i = 187 (11 × 17) it is forty 'F's, since 187 % 26 = 5.
    if (i % 11 == 0) name = "";
    if (i % 13 == 0)
      name =
          "Stra\xDF"
          "e " +
          std::to_string(i);
    if (i % 17 == 0) name = std::string(40, char('A' + i % 26));
    char rate[32];
    // random() % 2000001 − 1000000 spans −1000000..1000000. Divided by 1000 and printed with three
    // decimals, this gives at most "-1000.000", nine characters, within RATE's width of 10.
    std::snprintf(rate, sizeof rate, "%.3f", (int(random() % 2000001) - 1000000) / 1000.0);
    char day[16];
    // Years run 1990..2019, months 1..12 and days 1..28, so every date exists in every month.
    std::snprintf(day, sizeof day, "%04d%02d%02d", 1990 + i % 30, 1 + i % 12, 1 + i % 28);
    // CODE is "AB" on every fifth row. OK alternates T/F. DELTA is i squared, negated when i is a
    // multiple of 7 (i = 7 gives "-49").
    t.rows.push_back({name, i % 5 == 0 ? "AB" : "ABCD", rate, day, i % 2 ? "T" : "F",
                      std::to_string((i % 7 == 0 ? -1 : 1) * i * i), Recid(i)});
  }
  return t;
}

// Only trailing blanks are removed, matching the unpadded text the reader hands back for a
// character field. Leading blanks stay.
std::string Trailing(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(GsaRoundTripTest, EveryRecordReadsBackForwardsAndBackwards) {
  TempDir dir;
  Table t = MixedTable(6000);
  std::string path = dir.File("mixed.gsa");
  ASSERT_TRUE(Write(path, t));
  // The file is checked to exceed twelve 8192-byte blocks, so the reads below cross many data
  // pages.
  EXPECT_GT(FileSize64(path.c_str()), 12 * 8192);  // many pages
  DlContext* context = DlInit("");
  DlFile* file = DlFileOpen(context, path.c_str());
  ASSERT_NE(file, nullptr);
  std::vector<DlField*> fields;
  // Fields are fetched by index 0..count−1. The index equal to the count is outside and gives
  // null.
  for (int32_t i = 0; i < DlFileNumFields(file); ++i) fields.push_back(DlFieldGetN(file, i));
  EXPECT_EQ(DlFieldGetN(file, DlFileNumFields(file)), nullptr);
  EXPECT_EQ(DlFieldGetAttribute(fields[2], 3, nullptr, 0), 3);  // RATE keeps 3 decimals

  // The record number doubles as the key and as the 1-based row index into t.rows, so record r is
  // compared with t.rows[r − 1].
  auto check = [&](int record) {
    ASSERT_EQ(DlFileSearchInt(file, record), 1) << record;
    const auto& row = t.rows[size_t(record - 1)];
    char text[256];
    for (size_t f = 0; f < fields.size(); ++f) {
      SCOPED_TRACE("field " + std::to_string(f) + " of record " + std::to_string(record));
      // Field attribute 10 is compared with 'C' to pick text fields. Every other field is compared
      // as a scaled integer.
      if (DlFieldGetAttribute(fields[f], 10, nullptr, 0) == 'C') {
        // The limit is 255 for a 256-byte buffer, leaving room for the NUL.
        ASSERT_EQ(DlFieldGetString(fields[f], nullptr, text, 255), 1);
        EXPECT_EQ(text, Trailing(row[f]));
      } else {
        int32_t want = 0;
        // The expected integer comes from the writer's own scaling at the decimals the file
        // reports. For example, RATE "12.345" at 3 decimals gives 12345.
        ASSERT_TRUE(
            GsaScaleNumber(row[f], uint32_t(DlFieldGetAttribute(fields[f], 3, nullptr, 0)), &want));
        EXPECT_EQ(DlFieldGetNum(fields[f]), want);
      }
    }
  };
  // Three orders are tried: every record forwards, every seventh backwards (6000, 5993, …), and a
  // scattered list that jumps between distant pages.
  for (int r = 1; r <= 6000; r += 1) check(r);
  for (int r = 6000; r >= 1; r -= 7) check(r);  // backwards: columns restart
  for (int r : {17, 16, 33, 1, 5999, 9, 5}) check(r);
  // A key past the last record, a negative one and one far out of range all miss with 0.
  for (int missing : {6001, -3, 1 << 30}) EXPECT_EQ(DlFileSearchInt(file, missing), 0);
  char text[64];
  // The last search failed, so reading a field gives 0 and leaves error 100 with the detail
  // checked below.
  EXPECT_EQ(DlFieldGetString(fields[0], nullptr, text, 63), 0);
  char message[256], detail[256];
  EXPECT_EQ(DlErrorGet(context, message, detail), 100);
  EXPECT_STREQ(detail, "Must perform a valid DlFileSearch before retrieving data.");
  // DlTerm returns 1 on a clean shutdown of the context.
  EXPECT_EQ(DlTerm(context), 1);
}

// Keys of records that repeat, across a page boundary.
TEST(GsaRoundTripTest, SearchNextWalksEqualKeys) {
  TempDir dir;
  Table t;
  t.fields = {{"N", 'N', 6, 0}, {"QRECID", 'N', 12, 0}};
  // Pages open on record 6, so the first one with it is the first of all.
  for (int i = 0; i < 20000; ++i) t.rows.push_back({std::to_string(i), Recid(i < 19990 ? 6 : 16)});
  ASSERT_TRUE(Write(dir.File("dup.gsa"), t));
  DlContext* context = DlInit("");
  DlFile* file = DlFileOpen(context, dir.File("dup.gsa").c_str());
  ASSERT_NE(file, nullptr);
  DlField* n = DlFieldGet(file, "n");
  // A text search on the numeric key lands on the first duplicate, row 0.
  ASSERT_EQ(DlFileSearch(file, "6"), 1);
  EXPECT_EQ(DlFieldGetNum(n), 0);
  int found = 1;
  // Each SearchNextInt moves to the next record with key 6. found counts the rows reached: the
  // search above read row 0, and 19989 more follow before the walk returns 0.
  while (DlFileSearchNextInt(file, 6) == 1) {
    EXPECT_EQ(DlFieldGetNum(n), found);
    ++found;
  }
  EXPECT_EQ(found, 19990);
  EXPECT_GT(FileSize64(dir.File("dup.gsa").c_str()), 5 * 8192);  // over pages
  // Once the walk has run out, a text SearchNext for the same key also returns 0.
  EXPECT_EQ(DlFileSearchNext(file, "6"), 0);                     // nothing found since
  // Key 16 starts at the row right after the last key 6.
  ASSERT_EQ(DlFileSearchInt(file, 16), 1);
  EXPECT_EQ(DlFieldGetNum(n), 19990);
  DlTerm(context);
}

TEST(GsaRoundTripTest, StampDecidesWhetherTheFileBelongs) {
  // The stamp is compared as a whole text between what the writer stored and what Open is given
  // for the boundary file.
  const char* kStamp = "Thu Mar  7 10:00:00 2024";
  const struct {
    const char* name;
    const char* written;
    const char* boundary;
    bool open;
  } cases[] = {
      {"same stamp", kStamp, kStamp, true},
      {"other stamp", kStamp, "Fri Mar  8 10:00:00 2024", false},
      {"boundary file without a stamp", kStamp, "", false},
      {"attribute file without a stamp", "", kStamp, true},
  };
  TempDir dir;
  Table t;
  t.fields = {{"NAME", 'C', 10, 0}, {"QRECID", 'N', 12, 0}};
  t.rows = {{"one", Recid(1)}};
  // The same area.gsa is overwritten in each case, with the case's stamp.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GsaWriteOptions options;
    options.stamp = c.written;
    ASSERT_TRUE(Write(dir.File("area.gsa"), t, options));
    AttributeSearch search;
    // Open is given the boundary path area.gsb and finds area.gsa beside it, as
    // CompanionFileByItsLastLetter checks. The second argument is the boundary file's stamp.
    EXPECT_EQ(search.Open(dir.File("area.gsb").c_str(), c.boundary), c.open);
    EXPECT_EQ(search.OutOfDate(), !c.open);
    pipAttributeInfoStruct info;
    // A refused file leaves no record to set (0) and no attribute to read (−1). The context keeps
    // the out-of-date code checked below.
    EXPECT_EQ(search.SetRecord(1), c.open ? 1u : 0u);
    EXPECT_EQ(search.GetAttributeInfoByNumber(0, &info), c.open ? 1 : -1);
    if (!c.open) {
      EXPECT_EQ(DlErrorGet(search.Context(), nullptr, nullptr), Q_ERROR_OUT_OF_DATE);
    }
    // A criterion on a field the file has says whose file it is.
    char error[81] = "";
    // The 81-byte buffer receives the refusal text; it is empty when the file was accepted.
    EXPECT_EQ(ValidateCriteria("NAME = 'one'", search, error, sizeof error), c.open);
    EXPECT_STREQ(error, c.open ? ""
                               : "The attribute file is another boundary file's. Cannot filter "
                                 "without attributes.");
  }
}

TEST(GsaRoundTripTest, CompanionFileByItsLastLetter) {
  const struct {
    const char* boundary;
    const char* onDisk;
    bool found;
  } cases[] = {
      {"area.gsb", "area.gsa", true},
      {"AREA.GSB", "AREA.GSA", true},
      {"AREA.GSB", "area.gsa", true},  // found ignoring case
      {"Area.GsB", "AREA.GSA", true},
      // Any last character turns into a, as gsbbuild names the file it writes.
      {"area.gsx", "area.gsa", true},
      {"nc.out", "nc.oua", true},
      {"zone", "zona.dld", true},
      {"area.gsb", "area.dbf", false},
  };
  Table t;
  t.fields = {{"NAME", 'C', 10, 0}, {"QRECID", 'N', 12, 0}};
  t.rows = {{"one", Recid(1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.boundary) + " beside " + c.onDisk);
    // A fresh directory for each case ensures a file written for an earlier case cannot answer a
    // later lookup.
    TempDir dir;
    ASSERT_TRUE(Write(dir.File(c.onDisk), t));
    AttributeSearch search;
    // No stamp is given, so only the name rule decides whether Open succeeds.
    EXPECT_EQ(search.Open(dir.File(c.boundary).c_str(), ""), c.found);
    // The file is not out of date whether or not it was found, because no stamp was compared.
    EXPECT_FALSE(search.OutOfDate());
  }
}

// The attribute records of the object-file interface: numbering skips the
// key field, decimals are printed, names and values stay inside their fields.
TEST(GsaRoundTripTest, AttributeRecords) {
  TempDir dir;
  Table t;
  // QRECID is third of four fields, so the numbering after the key is exercised: PRICE is 1 and
  // LAST answers 2.
  t.fields = {{"LONGNAME_10", 'C', 255, 0},
              {"PRICE", 'N', 9, 2},
              {"QRECID", 'N', 12, 0},
              {"LAST", 'N', 4, 0}};
  t.rows = {{std::string(255, 'v'), "123.45", Recid(1), "7"}, {"w", "-0.05", Recid(2), "8"}};
  ASSERT_TRUE(Write(dir.File("r.gsa"), t));
  AttributeSearch search;
  ASSERT_TRUE(search.Open(dir.File("r.gsb").c_str(), "anything"));
  // Three attributes are counted: the four fields less the key.
  EXPECT_EQ(search.GetAttributeCount(), 3);
  EXPECT_STREQ(search.KeyFieldName(), "qrecid");
  EXPECT_TRUE(search.HasField("price"));
  pipAttributeInfoStruct info;
  // Before any SetRecord, the name is filled in, the value comes back empty and the return is 0.
  EXPECT_EQ(search.GetAttributeInfoByNumber(1, &info), 0);  // no current record
  EXPECT_STREQ(info.name, "PRICE");
  EXPECT_EQ(info.value[0], '\0');
  for (int32_t bad : {0, -1}) EXPECT_EQ(search.SetRecord(bad), 0u);
  ASSERT_EQ(search.SetRecord(1), 1u);

  // A 255-character value ends with its NUL inside its field, before the
  // width; an 11-character name inside its own.
  std::memset(&info, 0x55, sizeof info);
  ASSERT_EQ(search.GetAttributeInfoByNumber(0, &info), 1);
  EXPECT_STREQ(info.name, "LONGNAME_10");
  EXPECT_EQ(std::string(info.value), std::string(255, 'v'));
  EXPECT_EQ(info.width, 255u);
  EXPECT_EQ(info.type, uint32_t('C'));
  ASSERT_EQ(search.GetAttributeInfoByNumber(1, &info), 1);
  EXPECT_STREQ(info.value, "123.45");
  EXPECT_EQ(info.decimals, 2u);
  // Number 2 is the key field: the next one answers.
  ASSERT_EQ(search.GetAttributeInfoByNumber(2, &info), 1);
  EXPECT_STREQ(info.name, "LAST");
  EXPECT_EQ(search.GetAttributeInfoByNumber(3, &info), 1);
  EXPECT_STREQ(info.name, "LAST");
  EXPECT_EQ(search.GetAttributeInfoByNumber(4, &info), -1);
  // The key field is hidden from name lookup as well as from numbering.
  EXPECT_EQ(search.GetAttributeInfoByName("QRECID", &info), -1);
  char name[16];
  // Unlike GetAttributeInfoByNumber, the name lookup by number gives 0 and an empty name for the
  // key's position rather than moving on to LAST.
  EXPECT_EQ(search.GetAttributeNameByNumber(2, name, 15), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(search.GetAttributeNameByNumber(1, name, 15), 1);
  EXPECT_STREQ(name, "PRICE");

  ASSERT_EQ(search.SetRecord(2), 1u);
  // Name lookup ignores case: "Price" finds PRICE.
  ASSERT_EQ(search.GetAttributeInfoByName("Price", &info), 1);
  EXPECT_STREQ(info.value, "-0.05");

  char error[81];
  EXPECT_TRUE(ValidateCriteria("PRICE > 100", search, error, sizeof error));
  // A quoted pattern with '*' is accepted for a text field.
  EXPECT_TRUE(ValidateCriteria("LONGNAME_10 = 'v*'", search, error, sizeof error));
  EXPECT_FALSE(ValidateCriteria("PRICE = 'x'", search, error, sizeof error));
  EXPECT_STREQ(error, "Keyword type ('N') does not match value type ('C').");
  EXPECT_FALSE(ValidateCriteria("COLOUR = 'x'", search, error, sizeof error));
  EXPECT_STREQ(error, "Fieldname is invalid. Name: COLOUR");
  EXPECT_FALSE(ValidateCriteria("PRICE >> 1", search, error, sizeof error));
  EXPECT_STREQ(error, "Invalid operator. Oper: >>");
}

// A number field holding an empty value (blanks, or asterisks and blanks)
// stays a number field: the empty value reads back empty and passes no
// criterion, the others read as numbers. A field kept as text because it
// outgrows 32 bits, or holds -2147483648 (the mark of no value), reads its
// empty values back empty too.
TEST(GsaRoundTripTest, EmptyNumbersReadBackEmpty) {
  TempDir dir;
  Table t;
  // BIG holds 12345678901, beyond 32 bits, and LOW holds −2147483648, so both are kept as text.
  // FULL is an 'F' field read as a number.
  t.fields = {{"LIFE", 'N', 6, 2}, {"POP", 'N', 10, 0}, {"BIG", 'N', 18, 0},
              {"FULL", 'F', 8, 3}, {"LOW", 'N', 11, 0}, {"QRECID", 'N', 12, 0}};
  t.rows = {{"  72.5", "   1234567", "       12345678901", "   0.125", "-2147483648", Recid(1)},
            {"      ", "          ", "******************", "   1.000", "           ", Recid(2)},
            {"******", "   *******", "                 1", "  -2.500", "         -1", Recid(3)},
            {" -0.50", "         0", "                  ", "   0.000", "          5", Recid(4)}};
  ASSERT_TRUE(Write(dir.File("e.gsa"), t));
  AttributeSearch search;
  ASSERT_TRUE(search.Open(dir.File("e.gsb").c_str(), "anything"));
  // Values come back without trailing fraction zeros: " -0.50" reads "-0.5". LIFE keeps 1 decimal
  // because no value uses two. FULL keeps its 3.
  const char* expected[][5] = {{"72.5", "1234567", "12345678901", "0.125", "-2147483648"},
                               {"", "", "", "1.000", ""},
                               {"", "", "1", "-2.500", "-1"},
                               {"-0.5", "0", "", "0.000", "5"}};
  const uint32_t types[] = {'N', 'N', 'C', 'N', 'C'};
  const uint32_t decimals[] = {1, 0, 0, 3, 0};
  for (int r = 1; r <= 4; ++r) {
    ASSERT_EQ(search.SetRecord(r), 1u);
    for (int f = 0; f < 5; ++f) {
      SCOPED_TRACE(t.fields[size_t(f)].name + " of record " + std::to_string(r));
      pipAttributeInfoStruct info;
      ASSERT_EQ(search.GetAttributeInfoByName(t.fields[size_t(f)].name.c_str(), &info), 1);
      EXPECT_STREQ(info.value, expected[r - 1][f]);
      EXPECT_EQ(info.type, types[f]);
      EXPECT_EQ(info.decimals, decimals[f]);
      if (types[f] == 'N') {
        // Every number passes one of the two; an empty value neither.
        const std::string name = t.fields[size_t(f)].name;
        const bool empty = expected[r - 1][f][0] == '\0';
        // For a number field, exactly one of ">= 0" and "< 0" holds, so the OR is true. An empty
        // value passes neither, so the OR equals false, which differs from empty = true.
        EXPECT_NE(Criteria((name + " >= 0").c_str()).Evaluate(info.value, char(info.type)) ||
                      Criteria((name + " < 0").c_str()).Evaluate(info.value, char(info.type)),
                  empty);
      }
    }
  }
  char error[81];
  EXPECT_TRUE(ValidateCriteria("POP > 1000", search, error, sizeof error)) << error;
  EXPECT_TRUE(ValidateCriteria("LIFE <> 1.5", search, error, sizeof error)) << error;
}

// Text keys, duplicate-free, and the letters-and-digits flag of the file.
TEST(GsaRoundTripTest, TextKeysAndTheLettersAndDigitsFlag) {
  TempDir dir;
  Table t;
  // There is no QRECID field here; keyField makes CODE the key.
  t.fields = {{"CODE", 'C', 10, 0}, {"N", 'N', 5, 0}};
  for (int i = 0; i < 2000; ++i) {
    char code[16];
    // Only even codes are written (K00000, K00002, …), so the odd K00001 tested below is absent.
    std::snprintf(code, sizeof code, "K%05d", i * 2);
    t.rows.push_back({code, std::to_string(i)});
  }
  GsaWriteOptions options;
  options.keyField = "CODE";
  std::string path = dir.File("text.gsa");
  ASSERT_TRUE(Write(path, t, options));
  DlContext* context = DlInit("");
  {
    DlFile* file = DlFileOpen(context, path.c_str());
    ASSERT_NE(file, nullptr);
    DlField* n = DlFieldGet(file, "N");
    for (int i : {0, 1, 16, 17, 999, 1999}) {
      char code[16];
      std::snprintf(code, sizeof code, "k%05d", i * 2);  // any case
      ASSERT_EQ(DlFileSearch(file, code), 1) << code;
      // N holds the loop index, so finding "k00034" gives N = 17.
      EXPECT_EQ(DlFieldGetNum(n), i);
    }
    EXPECT_EQ(DlFileSearch(file, "K00001"), 0);
    EXPECT_EQ(DlFileSearch(file, "K-00002"), 0);
    // An integer search on a text key finds nothing.
    EXPECT_EQ(DlFileSearchInt(file, 12), 0);
    DlFileClose(file);
  }
  // Set the flag in the header and seal it again.
  std::string bytes = ReadAll(path);
  auto* header = reinterpret_cast<uint8_t*>(bytes.data());
  QStoreU32LE(header + kGsaDescriptorOffset + kGsaDescAlphanumericKeys, 1);
  QPageSetCheckValue(header, kGsaBlockSize);
  dir.Write("text.gsa", bytes);
  DlFile* file = DlFileOpen(context, path.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(DlFileGetAttribute(file, 5, nullptr, 0), 1);
  // With the flag set, "K-00 002" finds K00002, whose row has N = 1.
  ASSERT_EQ(DlFileSearch(file, "K-00 002"), 1);
  EXPECT_EQ(DlFieldGetNum(DlFieldGet(file, "N")), 1);
  DlTerm(context);
}

TEST(GsaRoundTripTest, ValueDescriptionsAndFormats) {
  TempDir dir;
  Table t;
  t.fields = {
      {"KIND", 'C', 4, 0}, {"LEVEL", 'N', 5, 1}, {"NOTE", 'C', 8, 0}, {"QRECID", 'N', 12, 0}};
  t.rows = {{"RD", "2.5", "x", Recid(1)}, {"ST", "-1", "y", Recid(2)}, {"XX", "9", "z", Recid(3)}};
  GsaWriteOptions options;
  // Each entry lists field, value, short text and long text; the SDES and LDES reads below return
  // the third and fourth.
  options.descriptions = {{"KIND", "RD", "Road", "A road for cars"},
                          {"KIND", "ST", "Street", "A street in a town"},
                          {"LEVEL", "2.5", "Middle", "Middle level"}};
  std::string path = dir.File("desc.gsa");
  ASSERT_TRUE(Write(path, t, options));
  DlContext* context = DlInit("");
  DlFile* file = DlFileOpen(context, path.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(DlFileGetAttribute(file, 2, nullptr, 0), 3);
  DlField* kind = DlFieldGet(file, "KIND");
  DlField* level = DlFieldGet(file, "LEVEL");
  DlField* note = DlFieldGet(file, "NOTE");
  EXPECT_EQ(DlFieldGetAttribute(kind, 9, nullptr, 0), 2);
  char text[64];
  // Value index 1 is KIND's second description ("ST"), and attribute 2 of it is its long text.
  EXPECT_EQ(DlFieldGetValueAttribute(kind, 1, 2, text, 63), 1);
  EXPECT_STREQ(text, "A street in a town");
  // Every out-of-range input gives −1: value index 2 equals KIND's two descriptions, attribute 3
  // is unknown, and a buffer length of 0 leaves no room.
  EXPECT_EQ(DlFieldGetValueAttribute(kind, 2, 0, text, 63), -1);  // index = count
  EXPECT_EQ(DlFieldGetValueAttribute(kind, 0, 3, text, 63), -1);
  EXPECT_EQ(DlFieldGetValueAttribute(kind, 0, 0, text, 0), -1);

  ASSERT_EQ(DlFileSearchInt(file, 1), 1);
  EXPECT_EQ(DlFieldGetString(kind, "SDES", text, 63), 1);
  EXPECT_STREQ(text, "Road");
  EXPECT_EQ(DlFieldGetString(kind, "ldesc", text, 63), 1);
  EXPECT_STREQ(text, "A road for cars");
  EXPECT_EQ(DlFieldGetString(kind, "short", text, 63), 1);  // no '%': the short one
  EXPECT_STREQ(text, "Road");
  EXPECT_EQ(DlFieldGetString(level, "SDES", text, 63), 1);
  EXPECT_STREQ(text, "Middle");
  // NOTE has no descriptions, so the call gives 0 and leaves this detail in the context.
  EXPECT_EQ(DlFieldGetString(note, "SDES", text, 63), 0);
  char message[256], detail[256];
  DlErrorGet(context, message, detail);
  EXPECT_STREQ(detail, "There are no descriptions for this field");
  ASSERT_EQ(DlFileSearchInt(file, 3), 1);
  // Record 3's KIND is "XX", which has no description of its own, so the lookup fails with a
  // different detail.
  EXPECT_EQ(DlFieldGetString(kind, "LDES", text, 63), 0);
  DlErrorGet(context, message, detail);
  EXPECT_STREQ(detail, "Value information not found");

  // Caller formats: one conversion that fits the field, printed bounded.
  ASSERT_EQ(DlFileSearchInt(file, 2), 1);
  const struct {
    DlField* field;
    const char* format;
    int32_t result;
    const char* text;
  } formats[] = {
      {level, "%d", 1, "-10"},      {level, "[%6ld]", 1, "[   -10]"},
      {level, "%lld%%", 1, "-10%"}, {level, "%x", 1, "fffffff6"},
      {level, "%s", 0, ""},         {level, "%d %d", 0, ""},
      {level, "%n", 0, ""},         {level, "%*d", 0, ""},
      {level, "%99999d", 0, ""},    {level, "%'d", 0, ""},
      {kind, "<%s>", 1, "<ST>"},    {kind, "%.1s", 1, "S"},
      {kind, "%d", 0, ""},          {kind, "%ls", 0, ""},
      {kind, "%s%s", 0, ""},
  };
  for (const auto& f : formats) {
    std::strcpy(text, "");
    EXPECT_EQ(DlFieldGetString(f.field, f.format, text, 63), f.result) << f.format;
    EXPECT_STREQ(text, f.text) << f.format;
  }
  // The limit of 2 cuts "<ST>" to two characters and a NUL: "<S".
  EXPECT_EQ(DlFieldGetString(kind, "<%s>", text, 2), 1);  // two characters and a NUL
  EXPECT_STREQ(text, "<S");
  DlTerm(context);
}

// --- damaged files ---

struct Damage {
  // change edits the whole file image, headers included. detail is looked for as a substring of
  // the error detail.
  const char* name;
  // Changes the file's bytes; the page's check value is sealed again when
  // reseal is set, so that the structure checks behind it are reached.
  void (*change)(std::string& bytes);
  bool reseal;
  // What fails: the open, or reading record 1 of page 0.
  bool openFails;
  const char* detail;
};

// Block 0 is the header, so data page n lies at block n + 1.
uint8_t* Page(std::string& bytes, size_t n) {
  return reinterpret_cast<uint8_t*>(bytes.data()) + (n + 1) * kGsaBlockSize;
}

// The column directory starts at byte 8 of the page, and each entry is an offset from that
// position. The first entry is NAME's text column.
uint8_t* TextColumn(std::string& bytes) {
  uint8_t* page = Page(bytes, 0);
  return page + 8 + QLoadU32LE(page + 8);
}

TEST(GsaRoundTripTest, DamagedFilesGiveClearErrors) {
  const Damage cases[] = {
      {"truncated to half a header", [](std::string& b) { b.resize(4000); }, false, true,
       "Invalid checksum or file size."},
      {"truncated inside the pages", [](std::string& b) { b.resize(8192 + 4096); }, false, true,
       "Invalid checksum or file size."},
      {"flipped byte in the header", [](std::string& b) { b[300] ^= 0x10; }, false, true,
       "Invalid checksum or file size."},
      {"other signature", [](std::string& b) { b[256] ^= 1; }, false, true,
       "Invalid file signature."},
      {"flipped byte in the key tree", [](std::string& b) { b[2 * 8192 + 20] ^= 0x20; }, false,
       true, "Invalid checksum or file size."},
      {"field entries past the end",
       [](std::string& b) { QStoreU32LE(reinterpret_cast<uint8_t*>(b.data()) + 296, 100000); },
       true, true, "CIniFile::CIniFile/1"},
      {"flipped byte in a page", [](std::string& b) { Page(b, 0)[100] ^= 0x04; }, false, false,
       "its check value does not match"},
      {"column past the page", [](std::string& b) { QStoreU32LE(Page(b, 0) + 12, 9000); }, true,
       false, "its column directory points outside the page"},
      {"record count", [](std::string& b) { QStoreU32LE(Page(b, 0) + 4, 0); }, true, false,
       "its record count is out of range"},
      {"string count", [](std::string& b) { QStoreU16LE(TextColumn(b), 7); }, true, false,
       "a text column's string count does not match the records"},
      {"shared prefix longer than the string before",
       [](std::string& b) { TextColumn(b)[4] = 0x0E; }, true, false,
       "a text column cannot be decoded"},
      {"first string shares", [](std::string& b) { TextColumn(b)[4] = 0x30; }, true, false,
       "a text column cannot be decoded"},
      {"number stream header",
       [](std::string& b) {
         uint8_t* page = Page(b, 0);
         // The second directory entry, at page + 12, locates the N column, whose first byte is
         // zeroed.
         page[8 + QLoadU32LE(page + 12)] = 0;
       },
       true, false, "a number column does not hold a stream"},
  };
  TempDir dir;
  Table t;
  t.fields = {{"NAME", 'C', 10, 0}, {"N", 'N', 8, 0}, {"QRECID", 'N', 12, 0}};
  // Forty short rows fit on data page 0, so every page-level damage hits the records read below.
  for (int i = 1; i <= 40; ++i)
    t.rows.push_back({"name " + std::to_string(i), std::to_string(i * 3), Recid(i)});
  std::string path = dir.File("good.gsa");
  ASSERT_TRUE(Write(path, t));
  const std::string good = ReadAll(path);
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.change(bytes);
    if (c.reseal) {
      // Both the header and page 0 are resealed, but page 0 only when the truncated image still
      // reaches it.
      QPageSetCheckValue(reinterpret_cast<uint8_t*>(bytes.data()), kGsaBlockSize);
      if (bytes.size() >= 2 * kGsaBlockSize) QPageSetCheckValue(Page(bytes, 0), kGsaBlockSize);
    }
    std::string damaged = dir.Write("damaged.gsa", bytes);
    DlContext* context = DlInit("");
    DlFile* file = DlFileOpen(context, damaged.c_str());
    char message[256], detail[256];
    if (c.openFails) {
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(DlErrorGet(context, message, detail), 100);
      // Every open failure's detail starts with this prefix, followed by the cause.
      EXPECT_EQ(std::string(detail).rfind("Error opening DLD file: ", 0), 0u) << detail;
      EXPECT_NE(std::string(detail).find(c.detail), std::string::npos) << detail;
    } else {
      ASSERT_NE(file, nullptr);
      char text[64];
      // Page damage only shows when a record is read, so each field of records 1 and 2 is fetched.
      // A failed search is skipped, and the error stays in the context.
      for (int record : {1, 2}) {
        if (DlFileSearchInt(file, record) != 1) continue;
        for (int32_t f = 0; f < DlFileNumFields(file); ++f)
          DlFieldGetString(DlFieldGetN(file, f), "", text, 63);
      }
      // Every page-structure fault is reported under Q_ERROR_CHECKSUM, and the detail names page
      // 0.
      EXPECT_EQ(DlErrorGet(context, message, detail), Q_ERROR_CHECKSUM);
      EXPECT_NE(std::string(detail).find(c.detail), std::string::npos) << detail;
      EXPECT_NE(std::string(detail).find("Page 0 of "), std::string::npos) << detail;
    }
    DlTerm(context);
  }
}

// Any byte of a data page changed (and the page sealed again): every read
// either succeeds or fails with an error, and none leaves the page.
TEST(GsaRoundTripTest, ChangedPageBytesNeverReadOutside) {
  TempDir dir;
  Table t = MixedTable(300);
  std::string path = dir.File("fuzz.gsa");
  ASSERT_TRUE(Write(path, t));
  const std::string good = ReadAll(path);
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    uint8_t* page = Page(bytes, 0);
    // The bound covers the page from its start up to 64 bytes past where the seventh column
    // begins. min caps it so no flip goes beyond byte 8189.
    const uint32_t used = 8 + QLoadU32LE(page + 8 + 4 * 6) + 64;  // the columns' area and more
    // Each round makes 1 to 3 flips. The XOR value is 1..255, never 0, so a flipped byte always
    // changes.
    for (int k = 0; k < 1 + round % 3; ++k)
      page[random() % std::min<uint32_t>(used, 8190)] ^= uint8_t(1 + random() % 255);
    // The page is resealed so the reader gets past the check value and into the structure being
    // damaged.
    QPageSetCheckValue(page, kGsaBlockSize);
    std::string damaged = dir.Write("fuzz-damaged.gsa", bytes);
    DlContext* context = DlInit("");
    DlFile* file = DlFileOpen(context, damaged.c_str());
    ASSERT_NE(file, nullptr);
    // Record 150 exists among the 300 rows. The return values are ignored, because only that every
    // call returns matters here.
    for (int record : {1, 2, 17, 40, 3, 150}) {
      if (DlFileSearchInt(file, record) != 1) continue;
      char text[256];
      for (int32_t f = 0; f < DlFileNumFields(file); ++f) {
        DlField* field = DlFieldGetN(file, f);
        DlFieldGetString(field, "", text, 255);
        DlFieldGetNum(field);
      }
    }
    DlTerm(context);
  }
}

TEST(GsaRoundTripTest, EmptyTable) {
  TempDir dir;
  Table t;
  t.fields = {{"NAME", 'C', 10, 0}, {"QRECID", 'N', 12, 0}};
  std::string path = dir.File("empty.gsa");
  ASSERT_TRUE(Write(path, t));
  AttributeSearch search;
  ASSERT_TRUE(search.Open(dir.File("empty.gsb").c_str(), ""));
  // The count is 1: NAME without the key, even with no rows.
  EXPECT_EQ(search.GetAttributeCount(), 1);
  // With no records, record 1 cannot be set.
  EXPECT_EQ(search.SetRecord(1), 0u);
}

}  // namespace

}  // namespace GSB_UNITY_ID
