/*
 * Checks opening, validating and navigating dBASE tables through the engine's C interface. Most
 * tests build a small table with DbfBuilder in a temporary folder, open it through a TestCode4
 * that collects error reports, and compare return codes, reported codes and locations. Several
 * settings on the context change how errors are handled: fieldNameError, goError, singleOpen,
 * recCountCheck, reportOpenFailure, autoOpen and tagNameError. After each refused open, the
 * context's data and data-file lists must be empty, so nothing is left half open.
 */
#include "xbase/data4.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/xbase/xbase_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::TempDir;
using xbasetest::DbfBuilder;
using xbasetest::TestCode4;

// Three records, each 14 bytes: a deletion flag, 10 NAME bytes and 3 AGE bytes. The third record
// is marked deleted with '*'.
DbfBuilder People() {
  return DbfBuilder(0x03, {{"NAME", 'C', 10}, {"AGE", 'N', 3}})
      .Record(
          " Ann       "
          "  7")
      .Record(
          " Bob       "
          " 42")
      .Record(
          "*Cy        "
          "100");
}

TEST(Data4Open, FieldsAliasAndRecords) {
  TempDir dir;
  dir.Write("people.dbf", People().Bytes());
  TestCode4 c4;
  DATA4* data = d4open(&c4, dir.File("people").c_str());
  ASSERT_NE(data, nullptr);
  // The alias is the file name without folder or extension.
  EXPECT_STREQ(d4alias(data), "people");
  EXPECT_EQ(d4numFields(data), 2);
  EXPECT_EQ(d4recCount(data), 3);
  EXPECT_EQ(d4recWidth(data), 14u);
  EXPECT_EQ(d4recNo(data), -1);
  // Field lookup ignores case and trailing blanks.
  EXPECT_EQ(d4fieldNumber(data, "age "), 2);
  EXPECT_EQ(d4fieldNumber(data, "Name"), 1);
  EXPECT_EQ(d4field(data, "missing"), nullptr);
  EXPECT_EQ(c4.Last()->code, -210);
  error4set(&c4, 0);
  c4.fieldNameError = 0;
  // With fieldNameError off, a missing name still returns -210, but nothing is recorded in the
  // context's error code.
  EXPECT_EQ(d4fieldNumber(data, "missing"), -210);
  EXPECT_EQ(c4.errorCode, 0);
  EXPECT_EQ(d4fieldJ(data, 3), nullptr);
  EXPECT_EQ(c4.errorCode, -930);
  error4set(&c4, 0);
  // d4recCountLessEq returns 1 when the count is at most the given number: 3 <= 3 gives 1, and 3
  // <= 4 gives 0.
  EXPECT_EQ(d4recCountLessEq(data, 3), 1);
  EXPECT_EQ(d4recCountLessEq(data, 4), 0);
  EXPECT_EQ(d4close(data), 0);
}

TEST(Data4Open, UpperCaseNamesOpenByLowerCase) {
  TempDir dir;
  dir.Write("ROADS.DBF", People().Bytes());
  TestCode4 c4;
  // A lower-case name without an extension finds the upper-case ROADS.DBF.
  DATA4* data = d4open(&c4, dir.File("roads").c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(d4recCount(data), 3);
  d4close(data);
}

TEST(Data4Open, SecondOpenOfTheSameFile) {
  TempDir dir;
  dir.Write("people.dbf", People().Bytes());
  TestCode4 c4;
  DATA4* first = d4open(&c4, dir.File("people.dbf").c_str());
  ASSERT_NE(first, nullptr);
  // Another spelling of the same file is the same file.
  std::filesystem::create_symlink(dir.File("people.dbf"), dir.File("other.dbf"));
  // With singleOpen at its default, a second open of the same underlying file is refused with -69.
  EXPECT_EQ(d4open(&c4, dir.File("other").c_str()), nullptr);
  EXPECT_EQ(c4.Last()->code, -69);
  error4set(&c4, 0);
  c4.singleOpen = 0;
  DATA4* second = d4open(&c4, dir.File("other").c_str());
  ASSERT_NE(second, nullptr);
  // The second handle shares the first handle's open data file but has its own alias.
  EXPECT_EQ(second->dataFile, first->dataFile);
  EXPECT_STREQ(d4alias(second), "other");
  EXPECT_EQ(code4data(&c4, "OTHER", 0), second);
  // With 1 as the last argument, the lookup goes by path and not by alias, so it finds the first
  // handle.
  EXPECT_EQ(code4data(&c4, dir.File("people").c_str(), 1), first);
  d4close(second);
  EXPECT_EQ(d4top(first), 0);  // the file stays open for the first handle
  EXPECT_EQ(code4closeAll(&c4), 0);
  EXPECT_EQ(c4.dataList.numLinks, 0u);
  EXPECT_EQ(c4.dataFileList.numLinks, 0u);
}

TEST(Data4Open, FoxProNullFlags) {
  TempDir dir;
  // The '0' version allows nullable columns; _NullFlags is a hidden flag column and is not counted
  // among the fields.
  dir.Write("fox.dbf", DbfBuilder('0', {{"A", 'C', 3, 0, 0x02},
                                        {"B", 'I', 4, 0, 0x02},
                                        {"_NullFlags", '0', 1, 0, 0x05}})
                           .Record(std::string(" abc") + std::string("\x05\0\0\0", 4) + "\x02")
                           .Bytes());
  TestCode4 c4;
  DATA4* data = d4open(&c4, dir.File("fox").c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(d4numFields(data), 2);
  ASSERT_EQ(d4top(data), 0);
  FIELD4* a = d4field(data, "A");
  FIELD4* b = d4field(data, "B");
  // The flag byte 0x02 marks B null and leaves A clear, while B's stored value 5 can still be
  // read.
  EXPECT_EQ(f4null(a), 0);
  EXPECT_EQ(f4null(b), 1);
  EXPECT_EQ(f4long(b), 5);
  f4assignLong(b, 6);  // a write clears the null flag
  EXPECT_EQ(f4null(b), 0);
  EXPECT_EQ(d4changed(data, -1), 1);
  // The changed flag is cleared so that close does not write the edit.
  d4changed(data, 0);
  d4close(data);
}

struct BadHeader {
  const char* what;
  std::string bytes;
  int code;
  long location;
};

// Takes the bytes by value and returns an edited copy, so the calls can be nested to change
// several bytes.
std::string WithByte(std::string bytes, size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

TEST(Data4Open, DamagedOrRefusedHeaders) {
  std::string good = People().Bytes();
  // Keeps the file header and two descriptors but drops the terminator and the records.
  std::string noTerminator = good.substr(0, 32 + 64);  // descriptors run to the end of the file
  // Bytes 8 and 9 hold the header length in little-endian order; 0x10F0 (4336) is far longer than
  // the file.
  std::string headerCut = WithByte(WithByte(good, 8, char(0xF0)), 9, 0x10);
  BadHeader cases[] = {
      {"unknown field type", DbfBuilder(0x03, {{"X", 'J', 2}}).Bytes(), -220, 80006},
      {"null flags outside FoxPro", DbfBuilder(0x03, {{"_NullFlags", '0', 1}}).Bytes(), -200,
       80006},
      {"version 1 without its mark", WithByte(DbfBuilder('1', {{"A", 'C', 2}}).Bytes(), 12, 2),
       -200, 80151},
      {"record length zero", WithByte(WithByte(good, 10, 0), 11, 0), -200, 80139},
      {"record length mismatch", WithByte(good, 10, 15), -200, 90131},
      {"count of all bits",
       WithByte(WithByte(WithByte(WithByte(good, 4, -1), 5, -1), 6, -1), 7, -1), -200, 80139},
      {"header of 32 bytes", WithByte(WithByte(good, 8, 32), 9, 0), -200, 80139},
      {"header longer than the file", headerCut, -200, 80158},
      {"no terminator", WithByte(WithByte(noTerminator, 8, char(32 + 64)), 9, 0), -200, 80139},
      {"file shorter than a header", good.substr(0, 20), -70, 90077},
      {"datetime narrower than its value", DbfBuilder('0', {{"A", 'C', 2}, {"W", 'T', 1}}).Bytes(),
       -200, 80139},
      {"integer narrower than its value", DbfBuilder('0', {{"N", 'I', 1}}).Bytes(), -200, 80139},
      {"date narrower than its value", DbfBuilder(0x03, {{"D", 'D', 2}}).Bytes(), -200, 80139},
      {"varchar running past the record", DbfBuilder('0', {{"V", 'V', 2, 1}}).Bytes(), -200, 90131},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("bad.dbf", c.bytes);
    TestCode4 c4;
    EXPECT_EQ(d4open(&c4, dir.File("bad").c_str()), nullptr) << c.what;
    ASSERT_NE(c4.Last(), nullptr) << c.what;
    EXPECT_EQ(c4.Last()->code, c.code) << c.what;
    EXPECT_EQ(c4.Last()->location, c.location) << c.what;
    EXPECT_EQ(c4.dataList.numLinks, 0u) << c.what;
    EXPECT_EQ(c4.dataFileList.numLinks, 0u) << c.what;
  }
}

// Variants other dBASE readers take: descriptors ended by a line feed, and
// date-time and currency columns in a dBASE III table. Their values read as
// in a FoxPro table (dbfread gives 12.345 and 2000-01-01 01:00 for these).
TEST(Data4Open, HarmlessVariantsOpen) {
  // The record is a blank deletion flag, NAME "abc ", an 8-byte currency value and an 8-byte
  // date-time value, in that order.
  std::string values(1, ' ');
  values += "abc ";
  std::string money(8, '\0'), when(8, '\0');
  // With four decimals, 123450 stands for 12.3450, shown as "12.345" when three places are asked
  // for.
  QStoreU32LE(&money[0], 123450);
  QStoreU32LE(&when[0], 2451545);
  // The date-time is a day number followed by milliseconds; 3600000 ms is one hour, so the value
  // reads "2000010101:00:00".
  QStoreU32LE(&when[4], 3600000);
  values += money + when;
  const std::string plain =
      DbfBuilder(0x03, {{"NAME", 'C', 4}, {"PRICE", 'Y', 8, 4}, {"WHEN", 'T', 8}})
          .Record(values)
          .Bytes();
  std::string lineFeed = plain;
  // Offset 128 is the terminator byte after the file header and three 32-byte descriptors; here it
  // is replaced by a line feed.
  lineFeed[32 + 3 * 32] = '\x0A';
  for (const std::string& bytes : {plain, lineFeed}) {
    TempDir dir;
    dir.Write("t.dbf", bytes);
    TestCode4 c4;
    DATA4* data = d4open(&c4, dir.File("t").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4numFields(data), 3);
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_STREQ(f4currency(d4field(data, "PRICE"), 3), "12.345");
    EXPECT_STREQ(f4dateTime(d4field(data, "WHEN")), "2000010101:00:00");
    d4close(data);
  }
}

TEST(Data4Open, RecordCountCheck) {
  TempDir dir;
  // The header claims two records while the file holds three.
  dir.Write("count.dbf", People().Count(2).Bytes());
  TestCode4 c4;
  DATA4* data = d4open(&c4, dir.File("count").c_str());
  ASSERT_NE(data, nullptr);
  // Without the check, the header's count is used as it stands.
  EXPECT_EQ(d4recCount(data), 2);
  d4close(data);
  c4.recCountCheck = 1;
  EXPECT_EQ(d4open(&c4, dir.File("count").c_str()), nullptr);
  EXPECT_EQ(error4locationText(c4.Last()->location), std::string("database corruption detected"));
}

TEST(Data4Open, ProductionIndexMissing) {
  TempDir dir;
  // Table flag 0x01 marks the table as having a production index, and no index file exists.
  dir.Write("indexed.dbf", People().TableFlags(0x01).Bytes());
  TestCode4 c4;
  EXPECT_EQ(d4open(&c4, dir.File("indexed").c_str()), nullptr);
  EXPECT_EQ(c4.Last()->code, -64);
  error4set(&c4, 0);
  c4.reportOpenFailure = 0;
  DATA4* data = d4open(&c4, dir.File("indexed").c_str());
  ASSERT_NE(data, nullptr);
  // With reportOpenFailure off, the open succeeds but leaves the positive code 70 in the context.
  EXPECT_EQ(c4.errorCode, 70);
  c4.errorCode = 0;
  d4close(data);
  // With autoOpen off, the index is not looked for at all, so the open is clean.
  c4.autoOpen = 0;
  c4.reportOpenFailure = 1;
  data = d4open(&c4, dir.File("indexed").c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(c4.errorCode, 0);
  d4close(data);
}

TEST(Data4Open, MissingMemoFileFailsCleanly) {
  TempDir dir;
  dir.Write("memo.dbf", DbfBuilder(0x83, {{"NOTE", 'M', 10}}).Record(std::string(11, ' ')).Bytes());
  dir.Write("memo.dbt", std::string(512, '\0'));
  TestCode4 c4;
  // The open fails with -64 even though a 512-byte .dbt file of zeros is present, and it leaves no
  // data file linked.
  EXPECT_EQ(d4open(&c4, dir.File("memo").c_str()), nullptr);
  EXPECT_EQ(c4.Last()->code, -64);
  EXPECT_EQ(c4.dataFileList.numLinks, 0u);
}

TEST(Data4Navigate, RecordOrder) {
  TempDir dir;
  dir.Write("people.dbf", People().Bytes());
  TestCode4 c4;
  DATA4* data = d4open(&c4, dir.File("people").c_str());
  ASSERT_NE(data, nullptr);
  FIELD4* name = d4field(data, "NAME");
  // A skip before any move: reported, the context in its error state.
  EXPECT_EQ(d4skip(data, 1), -910);
  EXPECT_EQ(c4.Last()->location, 80180);
  error4set(&c4, 0);

  EXPECT_EQ(d4top(data), 0);
  EXPECT_EQ(std::string(f4ptr(name), 3), "Ann");
  // A skip before the first record returns 4, sets bof and stays on record 1.
  EXPECT_EQ(d4skip(data, -1), 4);
  EXPECT_EQ(d4bof(data), 1);
  EXPECT_EQ(d4recNo(data), 1);
  EXPECT_EQ(d4skip(data, 2), 0);
  EXPECT_EQ(d4recNo(data), 3);
  // Skipping does not pass over deleted records; record 3 is reached and shows as deleted.
  EXPECT_EQ(d4deleted(data), 1);
  // Skipping past the last record returns 3, sets eof and moves to record count + 1 (4) with a
  // blank buffer.
  EXPECT_EQ(d4skip(data, 1), 3);
  EXPECT_EQ(d4eof(data), 1);
  EXPECT_EQ(d4recNo(data), 4);
  EXPECT_EQ(std::string(f4ptr(name), 10), std::string(10, ' '));
  EXPECT_EQ(d4skip(data, -1), 0);
  EXPECT_EQ(d4recNo(data), 3);
  EXPECT_EQ(d4bottom(data), 0);
  EXPECT_EQ(d4recNo(data), 3);

  EXPECT_EQ(d4go(data, 2), 0);
  EXPECT_EQ(std::string(f4ptr(name), 3), "Bob");
  EXPECT_EQ(d4go(data, 4), -70);
  EXPECT_EQ(c4.Last()->t1, "people");
  error4set(&c4, 0);
  c4.goError = 0;
  // With goError off, an out-of-range go returns 5 instead of reporting, and it leaves no current
  // record (-1) with a blank buffer; record 0 is treated the same way.
  EXPECT_EQ(d4go(data, 4), 5);
  EXPECT_EQ(d4recNo(data), -1);
  EXPECT_EQ(std::string(d4record(data), 14), std::string(14, ' '));
  EXPECT_EQ(d4go(data, 0), 5);
  c4.goError = 1;
  EXPECT_EQ(d4go(data, 0), -70);
  error4set(&c4, 0);
  d4close(data);
}

TEST(Data4Navigate, EmptyFile) {
  TempDir dir;
  dir.Write("empty.dbf", DbfBuilder(0x03, {{"A", 'C', 2}}).Bytes());
  TestCode4 c4;
  DATA4* data = d4open(&c4, dir.File("empty").c_str());
  ASSERT_NE(data, nullptr);
  // In an empty table, top and bottom both return 3 and set bof and eof together, at record 1.
  EXPECT_EQ(d4top(data), 3);
  EXPECT_EQ(d4bof(data), 1);
  EXPECT_EQ(d4eof(data), 1);
  EXPECT_EQ(d4bottom(data), 3);
  EXPECT_EQ(d4recNo(data), 1);
  EXPECT_EQ(d4skip(data, -1), 3);
  EXPECT_EQ(d4bof(data), 1);
  d4close(data);
}

TEST(Data4Navigate, ChangedRecordIsWrittenBeforeMoving) {
  TempDir dir;
  dir.Write("people.dbf", People().Bytes());
  TestCode4 c4;
  DATA4* data = d4open(&c4, dir.File("people").c_str());
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(d4go(data, 2), 0);
  f4assign(d4field(data, "NAME"), "Bea");
  d4delete(data);
  // Moving off record 2 writes its pending edit and its deletion, as the re-read bytes "*Bea"
  // show.
  ASSERT_EQ(d4skip(data, 1), 0);
  ASSERT_EQ(d4go(data, 2), 0);
  EXPECT_EQ(std::string(d4record(data), 4), "*Bea");
  d4recall(data);
  d4blank(data);
  // Recall and blank both mark the record as changed; clearing the flag discards them.
  EXPECT_EQ(d4changed(data, -1), 1);
  d4changed(data, 0);
  d4close(data);

  // A read-only handle refuses to write its changed record.
  std::filesystem::permissions(dir.File("people.dbf"), std::filesystem::perms::owner_read);
  data = d4open(&c4, dir.File("people").c_str());
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(d4top(data), 0);
  f4assign(d4field(data, "AGE"), "1");
  EXPECT_EQ(d4skip(data, 1), -120);
  EXPECT_EQ(c4.Last()->location, 80013);
  error4set(&c4, 0);
  d4changed(data, 0);
  d4close(data);
}

TEST(Data4Tags, NoIndexNoTags) {
  TempDir dir;
  dir.Write("people.dbf", People().Bytes());
  TestCode4 c4;
  DATA4* data = d4open(&c4, dir.File("people").c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(d4tagNext(data, nullptr), nullptr);
  EXPECT_EQ(d4tagPrev(data, nullptr), nullptr);
  EXPECT_EQ(d4tagDefault(data), nullptr);
  EXPECT_EQ(d4tag(data, "NAME"), nullptr);
  EXPECT_EQ(c4.Last()->code, -330);
  error4set(&c4, 0);
  // With tagNameError off, an unknown tag gives null without setting the error code.
  c4.tagNameError = 0;
  EXPECT_EQ(d4tag(data, "NAME"), nullptr);
  EXPECT_EQ(c4.errorCode, 0);
  d4close(data);
}

TEST(Data4, InvalidHandles) {
  xbasetest::CapturingEnv env;
  EXPECT_EQ(d4go(nullptr, 1), -1);
  EXPECT_EQ(d4skip(nullptr, 1), -1);
  EXPECT_EQ(d4goEof(nullptr), -935);
  EXPECT_EQ(d4close(nullptr), -935);
  // A zero-filled DATA4 is rejected with -1, and the invalid-pointer message is captured by the
  // environment.
  DATA4 stale{};
  EXPECT_EQ(d4top(&stale), -1);
  ASSERT_FALSE(env.messages.empty());
  EXPECT_NE(env.messages.back().find("Function was Passed an Invalid Structure Pointer"),
            std::string::npos);
  TestCode4 c4;
  EXPECT_EQ(d4open(&c4, nullptr), nullptr);
  EXPECT_EQ(d4open(nullptr, "x"), nullptr);
}

}  // namespace

}  // namespace GSB_UNITY_ID
