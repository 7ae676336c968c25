/*
 * Tests the collating-sequence tables and the key builder. collate4entry looks up a table by
 * number. collate4key and collate4keyWide turn text into a key of primaries followed by the
 * secondaries that fit. collate4compare orders such keys, and collate4fromName maps an eight-byte
 * stored name and a code page to a number. The TagCollation fixture opens a generated table and
 * parses an expression. It then asks collate4forTag which collation and stored name a tag on it
 * would get under the context's settings. Collation 4 is built by collate4ready from three tables
 * read out of the current folder.
 */
#include "xbase/collate4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/xbase/expr4_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::TempDir;
using xbasetest::DbfBuilder;
using xbasetest::Hex;
using xbasetest::TestCode4;

// The buffer starts as 0xEE, so any byte collate4key leaves unwritten shows up in the hex. A
// negative return becomes "error <rc>", so a failure cannot pass as a key.
std::string Collated(int number, const std::string& text, int keyLen) {
  std::vector<unsigned char> key(size_t(keyLen), 0xEE);
  int rc = collate4key(collate4entry(number), key.data(), keyLen, text.data(), int(text.size()));
  if (rc < 0) return "error " + std::to_string(rc);
  return Hex(reinterpret_cast<const char*>(key.data()), keyLen);
}

TEST(Collations, KeysOfTheExamples) {
  struct Case {
    int collation;
    std::string text;
    const char* key;
  } cases[] = {
      // Both cases of a letter: the same primary and the same secondary.
      {2, "a", "6000"},
      {2, "A", "6000"},
      // 196 sorts after A only by its secondary.
      {2, "\xC4", "6004"},
      {2, "B", "6100"},
      // 198 expands to the primaries of A and E, 223 to S and S: the
      // secondaries no longer fit.
      {2, "\xC6", "6066"},
      {2, "\xDF", "7676"},
      // Blanks are 17 and '!' 18; trailing blanks are not part of the key.
      {2, " !  ", "1112000000000000"},
      {2, "Ab ", "606100000000"},
      // Primaries first, then the secondaries that fit, then zero bytes.
      {2, "\xC0\xE9\xD6", "606672020104"},
      {2, "\xC0\xE9\xD6x", "6066727C02010400"},
      // Collation 3 reads the OEM code page: 128 is C with cedilla, 225 sharp s.
      {3, "\x80", "6207"},
      {3, "\xE1", "7676"},
      {3, "\x8E", "6004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.text.data(), int(c.text.size())));
    // Two bytes per input character leaves room for a primary and a secondary each. For example,
    // "a" gets two bytes: primary 0x60 and a zero secondary.
    EXPECT_EQ(Collated(c.collation, c.text, 2 * int(c.text.size())), c.key);
  }
  // Both hex strings have the same length and case, so comparing them as strings orders them the
  // same way as comparing their key bytes.
  EXPECT_LT(Collated(2, "A ", 4), Collated(2, "\xC4 ", 4));
  EXPECT_LT(Collated(2, "\xC4 ", 4), Collated(2, "B ", 4));
}

TEST(Collations, BuiltInTables) {
  for (int number : {2, 3}) {
    const COLLATE4* collation = collate4entry(number);
    ASSERT_NE(collation, nullptr);
    EXPECT_EQ(collation->kind, 6);
    EXPECT_EQ(collation->expansion, 1);
    // Every one of the 256 entries of both built-in tables is checked.
    for (int c = 0; c < 256; c++) {
      // No primary below 16: bytes below 10 mark where the secondaries begin.
      EXPECT_GE(collation->table[c][0], 16) << number << " " << c;
      // Entries with primary 255 must keep their second byte at 3 or less.
      if (collation->table[c][0] == 255) {
        EXPECT_LE(collation->table[c][1], 3) << number << " " << c;
      }
    }
  }
  // Number 1 has an entry of kind 0, while 0 and 5 fall outside the table and give null.
  EXPECT_EQ(collate4entry(1)->kind, 0);
  EXPECT_EQ(collate4entry(0), nullptr);
  EXPECT_EQ(collate4entry(5), nullptr);
}

TEST(Collations, WideKeys) {
  // The input is two-byte little-endian units, so "\0\x01" is U+0100. Its six bytes are three
  // characters.
  std::string text("A\0\x00\x01 \0", 6);  // A, U+0100, a blank
  std::vector<unsigned char> key(12, 0xEE);
  ASSERT_GE(collate4keyWide(collate4entry(2), key.data(), 12, text.data(), 6), 0);
  EXPECT_EQ(Hex(reinterpret_cast<const char*>(key.data()), 12), "006001000000000000000000");
}

TEST(Collations, CompareForDescendingSeeks) {
  auto key = [](const char* text) {
    std::vector<unsigned char> k(8);
    collate4key(collate4entry(2), k.data(), 8, text, int(std::strlen(text)));
    return k;
  };
  // Keys of "ab" and "AB" compare equal, because letter case collates the same.
  EXPECT_EQ(collate4compare(key("ab").data(), key("AB").data(), 8), 0);
  EXPECT_LT(collate4compare(key("ab").data(), key("ac").data(), 8), 0);
  EXPECT_GT(collate4compare(key("b").data(), key("ab").data(), 8), 0);
  EXPECT_GT(collate4compare(key("\xE0").data(), key("a").data(), 8), 0);
  // A search whose primaries end in blanks matches a key that ends there.
  std::vector<unsigned char> blanks = {0x60, 0x11, 0x11, 0, 0, 0, 0, 0};
  EXPECT_EQ(collate4compare(key("a").data(), blanks.data(), 8), 0);
}

TEST(Collations, Names) {
  // Stored names are exactly eight bytes, padded with NULs, and are not terminated beyond that.
  auto name = [](const char* text) {
    char bytes[8] = {0};
    std::memcpy(bytes, text, std::strlen(text));
    return std::string(bytes, 8);
  };
  // An empty name maps to collation 1 whatever the code page.
  EXPECT_EQ(collate4fromName(name("").data(), 3), 1);
  EXPECT_EQ(collate4fromName(name("GENERAL").data(), 3), 2);
  EXPECT_EQ(collate4fromName(name("GENERAL").data(), 0), 2);
  // The second argument is a code page. The TagCollation cases show file code pages 3 and 0 giving
  // GENERAL as 2, and code page 1 giving it as 3.
  EXPECT_EQ(collate4fromName(name("GENERAL").data(), 1), 3);
  // FRnnnnn names are read by their number. Here 4 and 1 are accepted, 5 is refused with -1, and a
  // wrong prefix or a six-character name is also refused.
  EXPECT_EQ(collate4fromName(name("FR00004").data(), 1), 4);
  EXPECT_EQ(collate4fromName(name("FR00001").data(), 1), 1);
  EXPECT_EQ(collate4fromName(name("FR00005").data(), 1), -1);
  EXPECT_EQ(collate4fromName(name("QV00004").data(), 1), -1);
  EXPECT_EQ(collate4fromName(name("FR0004").data(), 1), -1);
}

class TagCollation : public ::testing::Test {
 protected:
  // Writes a table of every type with the given code page byte, opens it in the fixture's context
  // and parses text against it. The parsed expression is recorded so TearDown can free it.
  EXPR4* Expression(unsigned char codePage, const char* text) {
    std::string file = "cp" + std::to_string(codePage) + ".dbf";
    dir_.Write(file, xbasetest::AllTypesTable(codePage));
    DATA4* data = d4open(&c4_, dir_.File(file).c_str());
    EXPECT_NE(data, nullptr);
    EXPR4* e = expr4parse(data, text);
    EXPECT_NE(e, nullptr);
    compiled_.push_back(e);
    return e;
  }
  std::string Choose(EXPR4* e, int* number) {
    // collate4forTag fills all eight bytes without a terminator, so the name is cut with strnlen.
    char name[8];
    *number = collate4forTag(&c4_, e, name);
    return std::string(name, strnlen(name, 8));
  }
  void TearDown() override {
    // Expressions are freed before the tables they were parsed against are closed.
    for (EXPR4* e : compiled_) expr4free(e);
    code4closeAll(&c4_);
  }
  TempDir dir_;
  TestCode4 c4_;
  std::vector<EXPR4*> compiled_;
};

TEST_F(TagCollation, ChosenFromTheSettingsAndTheCodePage) {
  struct Case {
    int setting, wideSetting, contextCodePage;
    unsigned char fileCodePage;
    const char* expression;
    int number;
    const char* name;
  } cases[] = {
      {0, 0, 0, 3, "NAME", 1, ""},
      {0, 0, 1, 3, "NAME", 2, "GENERAL"},
      {0, 0, 1, 0, "NAME", 2, "GENERAL"},
      {0, 0, 1, 1, "NAME", 3, "GENERAL"},
      {2, 0, 0, 3, "UPPER(NAME)+LAST", 2, "GENERAL"},
      {3, 0, 0, 3, "NAME", 3, "FR00003"},
      {4, 0, 0, 1, "NAME", 4, "FR00004"},
      // Only keys made of character items are collated.
      {2, 0, 0, 3, "UPPER(NAME)+DTOS(BIRTH)", 1, ""},
      {2, 0, 0, 3, "POP", 1, ""},
      // Wide keys follow the wide setting.
      {2, 0, 0, 3, "WIDE", 1, ""},
      {0, 2, 0, 3, "WIDE", 2, "GENERAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expression) + " " + std::to_string(c.setting));
    c4_.collatingSequence = c.setting;
    c4_.collatingSequenceWide = c.wideSetting;
    c4_.codePage = c.contextCodePage;
    // The previous case's table is closed so the next Expression call can rewrite and reopen a
    // file of the same name.
    code4closeAll(&c4_);
    int number;
    EXPECT_EQ(Choose(Expression(c.fileCodePage, c.expression), &number), c.name);
    EXPECT_EQ(number, c.number);
  }
  // Setting 7 names no collation. The choice fails with -1090, reported at location 80187, and the
  // error is cleared so TearDown runs normally.
  c4_.collatingSequence = 7;
  code4closeAll(&c4_);
  int number;
  Choose(Expression(3, "NAME"), &number);
  EXPECT_EQ(number, -1090);
  EXPECT_EQ(c4_.reports.back().location, 80187);
  error4set(&c4_, 0);
}

// Collation 4 comes from three tables in the current folder.
class CurrentFolder : public platform::EnvWrapper {
 public:
  // scope_ is declared after folder_, so the folder is already set when ScopedEnv installs this
  // wrapper as the current environment. The wrapper answers CurrentDirectory with that folder
  // until scope_ is destroyed.
  explicit CurrentFolder(std::string folder)
      : EnvWrapper(platform::Env::Current()), folder_(std::move(folder)), scope_(*this) {}
  std::string CurrentDirectory() override { return folder_; }

 private:
  std::string folder_;
  platform::ScopedEnv scope_;
};

TEST(Collations, FourIsLoadedFromItsTables) {
  TempDir dir;
  CurrentFolder here(dir.path());
  TestCode4 c4;
  // Before loading, entry 4 has kind 16. The failed load leaves it at 16, so a later collate4ready
  // can still try again.
  ASSERT_EQ(collate4entry(4)->kind, 16);
  EXPECT_EQ(collate4ready(&c4, 4), -1090);
  ASSERT_EQ(c4.reports.size(), 1u);  // the loader's own failures stay quiet
  EXPECT_EQ(c4.reports[0].location, 80187);
  EXPECT_EQ(collate4entry(4)->kind, 16);
  error4set(&c4, 0);

  DbfBuilder info(0x03, {{"ISUNICODE", 'L', 1},
                         {"EXPANREQD", 'L', 1},
                         {"COMPREQD", 'L', 1},
                         {"SUBREQD", 'L', 1},
                         {"TRANSREQD", 'L', 1},
                         {"LOSSINFO", 'L', 1},
                         {"COLLSTART", 'N', 5},
                         {"COLLEND", 'N', 5},
                         {"COMPSTART", 'N', 5},
                         {"COMPEND", 'N', 5},
                         {"COMPCHAR", 'N', 3},
                         {"NOTAILCHAR", 'N', 3}});
  // Each record is a blank delete flag, six one-character logicals, four five-wide numbers and two
  // three-wide numbers. Only the fourth record carries values.
  for (int i = 1; i <= 3; i++) info.Record(" FFFFFF    0    0    0    0  0  0");
  info.Record(" FTFTTT    1  256    1    1255255");
  dir.Write("coll4inf.dbf", info.Bytes());
  // Character c: primary 16 + c / 2, secondary c % 2; 0xAA expands.
  DbfBuilder table(0x03, {{"TRANS_CODE", 'N', 3}, {"SBSORTCODE", 'N', 3}});
  // As a worked example, 'A' (65) gets primary 16 + 32 = 48 (0x30) and secondary 1. 'B' (66) gets
  // primary 0x31 and secondary 0, so "AB" gives the key 30 31 01 00.
  for (int c = 0; c < 256; c++) {
    char record[8];
    std::snprintf(record, sizeof record, " %3d%3d", c == 0xAA ? 255 : 16 + c / 2,
                  c == 0xAA ? 0 : c % 2);
    table.Record(record);
  }
  dir.Write("collate4.dbf", table.Bytes());
  // The one compression record expands 0xAA into 'X' and 'Y'. Both get primary 16 + 44 = 60
  // (0x3C), which is why 0xAA gives 3C 3C.
  dir.Write("compres4.dbf",
            DbfBuilder(0x03, {{"IS_EXPAND", 'L', 1}, {"CHAR1", 'C', 1}, {"CHAR2", 'C', 1}})
                .Record(" TXY")
                .Bytes());

  EXPECT_EQ(collate4ready(&c4, 4), 0);
  const COLLATE4* four = collate4entry(4);
  EXPECT_EQ(four->kind, 6);
  EXPECT_EQ(four->expansion, 1);
  EXPECT_EQ(four->lossy, 0);
  EXPECT_EQ(four->table['A'][0], 16 + 'A' / 2);
  EXPECT_EQ(four->table['A'][1], 1);
  EXPECT_EQ(Collated(4, "AB", 4), "30310100");
  // One character keeps at most one secondary, even when it expands.
  EXPECT_EQ(Collated(4, "\xAA", 4), "3C3C0000");
  // The literal is split so the hex escape cannot take in the following 'A'. The key is primaries
  // 3C 3C 30, then secondaries 00 (for 0xAA) and 01 (for 'A'), then one zero byte.
  EXPECT_EQ(Collated(4,
                     "\xAA"
                     "A",
                     6),
            "3C3C30000100");
  EXPECT_EQ(c4.errorCode, 0);
}

}  // namespace

}  // namespace GSB_UNITY_ID
