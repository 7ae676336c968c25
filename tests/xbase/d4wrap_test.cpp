/*
 * Exercises the C++ wrapper classes over the engine's C calls: field and tag description lists,
 * table and tag handles, field accessors and the date value type. The Field4info and Tag4info
 * lists are built in memory or read from an open Data4, and each keeps one zeroed entry after its
 * last real entry. The Field4 tests read and assign each column type of a single record built by
 * DbfBuilder. Each file-backed test clears the changed flag or closes the table before its
 * temporary folder goes away.
 */
#include "xbase/d4wrap.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/xbase/xbase_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::TempDir;
using xbasetest::DbfBuilder;

TEST(Field4info, NamesAndEndEntry) {
  Code4 code(1);
  Field4info info(code);
  // Names are cut at the first blank and to ten characters and then upper-cased, so "PARCEL ID"
  // becomes "PARCEL" and "abcdefghijkl" becomes "ABCDEFGHIJ".
  EXPECT_EQ(info.add("PARCEL ID", 'C', 10), 0);
  EXPECT_EQ(info.add("abcdefghijkl", 'N', 8, 2), 0);
  EXPECT_EQ(info.add("d", 'D', 8), 0);
  EXPECT_STREQ(info[0]->name, "PARCEL");
  EXPECT_STREQ(info[1]->name, "ABCDEFGHIJ");
  EXPECT_EQ(info[1]->dec, 2);
  ASSERT_NE(info[3], nullptr);
  EXPECT_EQ(info[3]->name, nullptr);  // the zeroed entry that ends the list
  EXPECT_EQ(info[3]->type, 0);
  // Indexing past the zeroed end entry gives a null pointer rather than reading beyond the list.
  EXPECT_EQ(info[4], nullptr);
  EXPECT_EQ(info.numFields(), 3);
  // free() empties the list, so the count drops back to zero.
  info.free();
  EXPECT_EQ(info.numFields(), 0);
}

TEST(Field4info, FromAnOpenFile) {
  TempDir dir;
  dir.Write("t.dbf", DbfBuilder(0x03, {{"NAME", 'C', 10}, {"AGE", 'N', 3}}).Bytes());
  Code4 code(1);
  // A do-nothing callback keeps this test's reports from reaching the default handler.
  code.errorCallback = [](CODE4*, int, long, const char*, const char*, const char*) {};
  Data4 data(code, dir.File("t").c_str());
  ASSERT_TRUE(data.isValid());
  Field4info info(data);
  ASSERT_EQ(info.numFields(), 2);
  EXPECT_STREQ(info[1]->name, "AGE");
  EXPECT_EQ(info[1]->type, 'N');
  EXPECT_EQ(info[1]->len, 3);
  data.close();
}

TEST(Tag4info, CopiesAndEndEntry) {
  Code4 code(1);
  Tag4info info(code);
  std::string expression = "UPPER(NAME)";
  // The name "by name x" is kept only up to its first blank, and unique and descending are stored
  // exactly as passed (20 and 10), not reduced to flags.
  EXPECT_EQ(info.add("by name x", expression.c_str(), ".NOT.DELETED()", 20, 10), 0);
  EXPECT_EQ(info.add("longtagnamehere", "AGE"), 0);
  expression[0] = '?';  // the list keeps copies
  TAG4INFO* tags = info.tags();
  EXPECT_STREQ(tags[0].name, "BY");
  EXPECT_STREQ(tags[0].expression, "UPPER(NAME)");
  EXPECT_STREQ(tags[0].filter, ".NOT.DELETED()");
  EXPECT_EQ(tags[0].unique, 20);
  EXPECT_EQ(tags[0].descending, 10);
  EXPECT_STREQ(tags[1].name, "LONGTAGNAM");
  EXPECT_EQ(tags[1].filter, nullptr);
  EXPECT_EQ(tags[2].name, nullptr);  // the zeroed entry that ends the list
  EXPECT_EQ(info.numTags(), 2);
  // A standing error refuses the entry.
  error4set(&code, -70);
  EXPECT_EQ(info.add("LATE", "AGE"), -1);
  EXPECT_EQ(info.numTags(), 2);
  // The error is cleared before free() so that clean-up runs without a standing error.
  error4set(&code, 0);
  info.free();
  EXPECT_EQ(info.numTags(), 0);
}

TEST(Tag4info, FromATableWithoutTags) {
  TempDir dir;
  dir.Write("t.dbf", DbfBuilder(0x03, {{"NAME", 'C', 10}}).Bytes());
  Code4 code(1);
  Data4 data(code, dir.File("t").c_str());
  ASSERT_TRUE(data.isValid());
  Tag4info info(data);
  EXPECT_EQ(info.numTags(), 0);
  // A table with no index gives a Tag4 that is not valid, and its alias is null rather than empty.
  Tag4 tag(data);
  EXPECT_FALSE(tag.isValid());
  EXPECT_EQ(tag.alias(), nullptr);
  data.close();
}

TEST(Field4, StrAssignAndTypes) {
  TempDir dir;
  std::string minus5("\xFB\xFF\xFF\xFF", 4);
  // The '0' version byte allows the I, B and Y column types, and the record is 32 bytes wide: a
  // blank deletion flag, then 4 + 5 + 6 + 8 + 8 bytes of field data.
  dir.Write(
      "w.dbf",
      DbfBuilder(
          '0', {{"I", 'I', 4}, {"C", 'C', 5}, {"N", 'N', 6, 1}, {"B", 'B', 8, 3}, {"Y", 'Y', 8, 4}})
          .Record(" " + minus5 + "hello" + "  1.5" + std::string(8, '\0') + std::string(8, '\0'))
          .Bytes());
  Code4 code(1);
  Data4 data(code, dir.File("w").c_str());
  ASSERT_TRUE(data.isValid());
  ASSERT_EQ(d4top(data.data), 0);
  Field4 i(data, "I"), c(data, "C"), n(data, "N"), b(data, "B"), y(data, "Y");
  EXPECT_STREQ(i.str(), "-5");
  i.assignLong(0);
  EXPECT_STREQ(i.str(), "0");
  // The binary integer column is raw, while the character column is stored as text.
  EXPECT_EQ(i.isRaw(), 1);
  EXPECT_EQ(c.isRaw(), 0);
  EXPECT_STREQ(c.str(), "hello");
  // Converting "  1.5" to long drops the fraction and gives 1.
  EXPECT_EQ(long(n), 1);
  c.assignLong(42);
  EXPECT_STREQ(c.str(), "   42");
  // With the extra arguments the number is zero-filled to the field width instead of blank-padded.
  c.assignLong(42, -1, 1);
  EXPECT_STREQ(c.str(), "00042");
  c.assign("ab");
  EXPECT_STREQ(c.str(), "ab   ");
  n.assignDouble(-2.26);
  // The value is rounded to the column's one decimal and right-aligned in six characters, so -2.26
  // becomes "  -2.3".
  EXPECT_STREQ(n.str(), "  -2.3");
  b.assignDouble(-1234.5);
  EXPECT_STREQ(b.str(), "-1234.500");
  f4assignCurrency(y.field, "19.999");
  // The four-decimal currency column shows "19.999" as "19.99", so the text is cut and not rounded
  // up.
  EXPECT_STREQ(y.str(), "19.99");
  char copy[4];
  // With a 4-byte buffer, 3 characters are copied and the fourth byte holds the terminator; 3 is
  // returned.
  EXPECT_EQ(c.ncpy(copy, sizeof copy), 3u);
  EXPECT_STREQ(copy, "ab ");
  c.set('x');
  EXPECT_STREQ(c.str(), "xxxxx");
  // This drops the changed flag so that close does not write the edits back.
  d4changed(data.data, 0);
  data.close();
}

TEST(Date4, ValuesAndFormats) {
  Date4 blank;
  EXPECT_STREQ(blank.ptr(), "        ");
  // Julian day 2451545 is the value that the following checks show as 20000101.
  Date4 y2k(2451545);
  EXPECT_STREQ(y2k.str(), "20000101");
  EXPECT_STREQ(y2k.format("MM/DD/YY"), "01/01/00");
  EXPECT_STREQ(y2k.format("MMM DD, CCYY"), "Jan 01, 2000");
  EXPECT_EQ(long(y2k), 20000101);
  EXPECT_EQ(y2k.julian(), 2451545);
  Date4 fromText("19991231");
  EXPECT_EQ(fromText.julian(), 2451544);
  Date4 fromPicture("12/31/1999", "MM/DD/CCYY");
  EXPECT_STREQ(fromPicture.ptr(), "19991231");
  EXPECT_EQ(y2k.len(), 8u);
  // The environment captures the report made for the null picture below.
  xbasetest::CapturingEnv env;
  EXPECT_EQ(y2k.format(nullptr), nullptr);
}

}  // namespace

}  // namespace GSB_UNITY_ID
