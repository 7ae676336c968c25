// Heap blocks, lists, padded copies, trimming, number parsing and rounding.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mapfile/foundation/locale.h"
#include "tests/mapfile/foundation/foundation_fixture.h"
#include "platform/crt.h"

namespace GSB_UNITY_ID {

namespace {

using namespace layerio;
using mapfiletest::FoundationTest;

// Fixture for the tests below; it adds nothing to FoundationTest, so each test gets the base
// class's setup and teardown unchanged.
class MemoryTest : public FoundationTest {};

TEST_F(MemoryTest, AllocZeroOfNothingGivesAZeroedBlock) {
  MemHandle h = nullptr;
  void* p = nullptr;
  // Asking for zero bytes still succeeds and yields a block of at least one byte, and every byte
  // MemSize reports must read zero, not only the bytes asked for.
  ASSERT_TRUE(MemAllocZero(0, &h, &p));
  // For these blocks the handle and the data pointer are the same address, which is why the resize
  // test below can read the block through the handle.
  EXPECT_EQ(h, p);
  size_t size = MemSize(&p);
  EXPECT_GE(size, 1u);
  // MemBlockSize through the handle and MemSize through the pointer must agree on the same block.
  EXPECT_EQ(MemBlockSize(&h), size);
  for (size_t i = 0; i < size; ++i) EXPECT_EQ(static_cast<unsigned char*>(p)[i], 0) << i;
  MemFreePtr(&p);
  // MemFreePtr clears the caller's variable, so MemSize on it then reports 0 and a second free is
  // accepted.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(MemSize(&p), 0u);
  EXPECT_TRUE(MemFreePtr(&p));  // a null variable stays null
}

TEST_F(MemoryTest, ResizeZeroesWhatGrowsAndKeepsTheContents) {
  MemHandle h = nullptr;
  void* p = nullptr;
  ASSERT_TRUE(MemAllocZero(16, &h, &p));
  // Every usable byte is filled, which may be more than the 16 asked for, so kept bytes can be
  // told from the zeros added by the resize.
  std::memset(p, 0xAB, MemSize(&p));
  // The kept range is measured from the usable size, not from the 16 requested.
  size_t old = MemSize(&p);
  ASSERT_TRUE(MemResize(64, &h, &p));
  EXPECT_EQ(h, p);
  auto* b = static_cast<unsigned char*>(p);
  size_t now = MemSize(&p);
  ASSERT_GE(now, 64u);
  for (size_t i = 0; i < old; ++i) EXPECT_EQ(b[i], 0xAB) << i;
  // Growing to 64 must keep bytes [0, old) at 0xAB and zero every byte from old up to the new
  // usable size.
  for (size_t i = old; i < now; ++i) EXPECT_EQ(b[i], 0) << i;
  // Shrinking keeps the front; the tail past the size asked for is zero.
  ASSERT_TRUE(MemReallocChecked(8, &h, nullptr));
  b = static_cast<unsigned char*>(h);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(b[i], 0xAB) << i;
  // Bytes from 8 up to the block's full size held 0xAB before the shrink and must now read zero.
  for (size_t i = 8; i < platform::HeapBlockSize(h); ++i) EXPECT_EQ(b[i], 0) << i;
  MemFreePtr(&h);
}

// The link comes first, so an Item and its ListNode share one address: the list calls take and
// return elements as void*, while list.last is compared against &x.link.
struct Item {
  ListNode link;
  int id;
};

// Walks from ListFirst through ListNext until it gets null and collects the ids in list order, so
// a whole list can be checked in one comparison.
std::vector<int> Ids(const List& list) {
  std::vector<int> ids;
  for (void* p = ListFirst(&list); p; p = ListNext(p)) ids.push_back(static_cast<Item*>(p)->id);
  return ids;
}

// ListInsert's last argument picks the end: 0 puts the element at the head and 1 at the tail.
// Traced: b gives [b], a at 0 gives [a,b], c at 1 gives [a,b,c].
TEST_F(MemoryTest, ListOperations) {
  Item a{{}, 1}, b{{}, 2}, c{{}, 3}, d{{}, 4}, e{{}, 5};
  List list;
  ListInit(&list);
  ListInsert(&list, &b, 0);
  EXPECT_EQ(list.last, &b.link);
  ListInsert(&list, &a, 0);
  ListInsert(&list, &c, 1);
  ListInsert(&list, &e, 7);  // other values do nothing
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 3}));
  // ListInsertAt counts positions from 0. After d is appended here, e at 1 goes between a and b,
  // giving ids 1,5,2,3,4.
  ListInsertAt(&list, &d, 99);  // past the end: appended and last
  EXPECT_EQ(list.last, &d.link);
  ListInsertAt(&list, &e, 1);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 5, 2, 3, 4}));
  EXPECT_EQ(ListCount(&list), 5);
  // ListAt is zero-based over [1,5,2,3,4], so index 2 is b; a negative index or one equal to the
  // count gives null.
  EXPECT_EQ(ListAt(&list, 2), &b);
  EXPECT_EQ(ListAt(&list, -1), nullptr);
  EXPECT_EQ(ListAt(&list, 5), nullptr);
  EXPECT_EQ(ListNext(&list), &a);  // given the header, its first element

  void* out = nullptr;
  // ListPop's last argument picks the end as ListInsert's does: 1 takes the tail d and moves last
  // back to c, then 0 takes the head a.
  ASSERT_TRUE(ListPop(&list, &out, 1));
  EXPECT_EQ(out, &d);
  EXPECT_EQ(list.last, &c.link);
  ASSERT_TRUE(ListPop(&list, &out, 0));
  EXPECT_EQ(out, &a);
  // c is the tail at this point, so unlinking it must move last back to b.
  EXPECT_TRUE(ListUnlink(&list, &c));
  EXPECT_EQ(list.last, &b.link);
  EXPECT_FALSE(ListUnlink(&list, &c));  // not in the list any more
  EXPECT_EQ(Ids(list), (std::vector<int>{5, 2}));

  List one;
  ListInit(&one);
  ListInsertAt(&one, &a, 3);  // into an empty list: at the head
  // Popping the only element must clear both ends of the list.
  ASSERT_TRUE(ListPop(&one, &out, 1));
  EXPECT_EQ(one.first, nullptr);
  EXPECT_EQ(one.last, nullptr);
  // A pop from an empty list fails and still writes null to out.
  EXPECT_FALSE(ListPop(&one, &out, 0));
  EXPECT_EQ(out, nullptr);
}

// The elements are heap blocks from MemAllocZero because ListFreeAll releases each element; being
// zeroed, their links start out null.
TEST_F(MemoryTest, ListFreeAllReleasesHeapElements) {
  List list;
  ListInit(&list);
  for (int i = 0; i < 3; ++i) {
    MemHandle h;
    void* p;
    ASSERT_TRUE(MemAllocZero(sizeof(Item), &h, &p));
    ListInsert(&list, p, 1);
  }
  ListFreeAll(&list);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
}

TEST_F(MemoryTest, PaddedCopyFillsTheWholeBuffer) {
  char buffer[12];
  std::memset(buffer, 'x', sizeof buffer);
  // StrCopyPadded writes exactly n bytes: the source, then NULs up to n. Here "abc" with n 10
  // leaves byte 10 untouched.
  StrCopyPadded(buffer, "abc", 10);
  EXPECT_EQ(std::string(buffer, 10), std::string("abc\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(buffer[10], 'x');
  // With n 1 there is room for no characters: only byte 0 is written, as a NUL, and byte 1 keeps
  // the 'b' from the previous copy.
  StrCopyPadded(buffer, "abcdef", 1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 'b');
  // The source is cut to n-1 characters so the last byte written is a NUL: "abcdef" with n 4 gives
  // "abc".
  StrCopyPadded(buffer, "abcdef", 4);
  EXPECT_STREQ(buffer, "abc");
  buffer[0] = 'q';
  // n 0 writes nothing at all.
  StrCopyPadded(buffer, "abcdef", 0);
  EXPECT_EQ(buffer[0], 'q');
}

TEST_F(MemoryTest, StripAndTrim) {
  // Each case runs both functions on its own fresh copy of the text, so each expectation is
  // measured against the original.
  struct Case {
    const char* text;
    const char* stripped;
    int dropped;
    const char* trimmed;
    int length;
  };
  // Traced cases: space, tab, 0x01, CR and LF are all dropped as blanks, so " \t\x01x y\r\n" loses
  // 3 bytes at the front and keeps 6 after trimming; 0xA0 is kept at either end.
  for (Case c : {Case{"ab \t", "ab \t", 0, "ab", 2},
                 Case{" \t\x01x y\r\n", "x y\r\n", 3, " \t\x01x y", 6}, Case{"   ", "", 3, "", 0},
                 Case{"\xA0z\xA0", "\xA0z\xA0", 0, "\xA0z\xA0", 3}, Case{"", "", 0, "", 0}}) {
    std::string s = c.text;
    // StrStripLeading returns how many bytes it removed and moves the rest to the start of the
    // same buffer.
    EXPECT_EQ(StrStripLeading(s.data()), c.dropped) << c.text;
    EXPECT_STREQ(s.c_str(), c.stripped);
    std::string t = c.text;
    // StrTrimRight returns the length left after cutting trailing blanks in place.
    EXPECT_EQ(StrTrimRight(t.data()), c.length) << c.text;
    EXPECT_STREQ(t.c_str(), c.trimmed);
  }
}

TEST_F(MemoryTest, BytesReverseAndArraySearch) {
  char b[] = "abcde";
  // Reversing only the first n bytes: n 4 turns "edcba" into "bcdea" and leaves the final 'a'
  // where it was.
  BytesReverse(b, 5);
  EXPECT_STREQ(b, "edcba");
  BytesReverse(b, 4);
  EXPECT_STREQ(b, "bcdea");

  const int values[] = {1, 3, 5, 7};
  // Returns the sign of the comparison rather than a difference, so the result cannot overflow.
  auto compare = [](const void* k, const void* e) {
    int a = *static_cast<const int*>(k), v = *static_cast<const int*>(e);
    return a < v ? -1 : (a > v ? 1 : 0);
  };
  struct Case {
    int key;
    int count;
    int index;
    int16_t found;
  };
  // ArraySearch returns the match, or else the place where the key would go: 4 lands on index 2
  // (where 5 is), 9 lands one past the end, and an empty array gives index 0.
  for (Case c : {Case{5, 4, 2, 1}, Case{1, 4, 0, 1}, Case{7, 4, 3, 1}, Case{4, 4, 2, 0},
                 Case{0, 4, 0, 0}, Case{9, 4, 4, 0}, Case{3, 0, 0, 0}}) {
    // found starts at 7 so the test shows ArraySearch always writes 1 or 0 to it.
    int16_t found = 7;
    void* p = ArraySearch(&c.key, values, c.count, sizeof(int), compare, &found);
    EXPECT_EQ(static_cast<const int*>(p) - values, c.index) << c.key;
    EXPECT_EQ(found, c.found) << c.key;
  }
}

// One parser call: whether it succeeded, its value and where it ended.
struct ParseCase {
  const char* name;
  const char* text;
  bool ok;
  // Compared as a double, so every parser's result, signed or unsigned, fits one field.
  double value;
  int end;  // offset of the end in the text
};

template <class T, class F>
void CheckParse(const ParseCase& c, F parse) {
  // out starts at 77, so a parser that fails without writing out is caught: a failure must store
  // 0.
  T out = T(77);
  const char* end = parse(c.text, &out);
  EXPECT_EQ(end != nullptr, c.ok) << c.name << " '" << (c.text ? c.text : "null") << "'";
  EXPECT_EQ(double(out), c.ok ? c.value : 0.0) << c.name << " " << (c.text ? c.text : "null");
  // The offset is checked only on success, since a failing parser returns null and gives no end.
  if (end && c.ok) {
    EXPECT_EQ(end - c.text, c.end) << c.name << " " << c.text;
  }
}

TEST_F(MemoryTest, NumberParsers) {
  // " +7 " accepts a leading blank and a plus sign and ends at offset 3, before the trailing
  // blank; "0x10" reads only the 0 because this parser takes no hex prefix.
  const ParseCase shorts[] = {
      {"short", "12abc", true, 12, 2},    {"short", "40000", false, 0, 0},
      {"short", "abc", false, 0, 0},      {"short", "", false, 0, 0},
      {"short", nullptr, false, 0, 0},    {"short", "-32768", true, -32768, 6},
      {"short", "32767", true, 32767, 5}, {"short", "-32769", false, 0, 0},
      {"short", " +7 ", true, 7, 3},      {"short", "0x10", true, 0, 1},
  };
  for (const ParseCase& c : shorts) CheckParse<int16_t>(c, NumParseShort);
  // "-12.5" stops at the point, giving -12 with the end at offset 3; both long parsers must give
  // the same results on every case.
  const ParseCase longs[] = {
      {"long", "2147483647", true, 2147483647.0, 10},
      {"long", "-2147483648", true, -2147483648.0, 11},
      {"long", "2147483648", false, 0, 0},
      {"long", "99999999999999999999", false, 0, 0},
      {"long", "-12.5", true, -12, 3},
  };
  for (const ParseCase& c : longs) {
    CheckParse<int32_t>(c, NumParseLong);
    CheckParse<int32_t>(c, NumParseLongPlain);
  }
  // The 0x prefix is optional and counts toward the end: "0x1fz" gives 31 ending at offset 4. Nine
  // digits overflow 32 bits and a sign is refused.
  const ParseCase hexes[] = {
      {"hex", "1F", true, 31, 2},    {"hex", "ffffffff", true, 4294967295.0, 8},
      {"hex", "0x1fz", true, 31, 4}, {"hex", "100000000", false, 0, 0},
      {"hex", "g", false, 0, 0},     {"hex", "-1", false, 0, 0},
  };
  for (const ParseCase& c : hexes) CheckParse<uint32_t>(c, NumParseHex);
  // "12,5" stops at the comma, so this parser does not use the locale's separators. Results out of
  // the double range, inf, nan, a bare exponent and "..5" all fail, while "." alone and "7."
  // succeed.
  const ParseCase doubles[] = {
      {"double", ".", true, 0, 1},         {"double", "", false, 0, 0},
      {"double", "1.5e3x", true, 1500, 5}, {"double", "-.5", true, -0.5, 3},
      {"double", "  3", true, 3, 3},       {"double", "12,5", true, 12, 2},
      {"double", "1e999", false, 0, 0},    {"double", "1e-400", false, 0, 0},
      {"double", "inf", false, 0, 0},      {"double", "nan", false, 0, 0},
      {"double", "0x1p3", true, 0, 1},     {"double", "e5", false, 0, 0},
      {"double", "..5", false, 0, 0},      {"double", "7.", true, 7, 2},
  };
  for (const ParseCase& c : doubles) CheckParse<double>(c, NumParseDouble);
}

TEST_F(MemoryTest, CleanUpFormsReadTheLocaleForm) {
  // A locale with ',' for decimals and '.' between thousands.
  LocaleSettings().decimalSeparator = ',';
  LocaleSettings().thousandSeparator = '.';
  char text[] = "1.234,5";
  double d = 0;
  // With the last argument 1 the text is rewritten in place to the fixed form: the '.' between
  // thousands is dropped and the ',' becomes '.', giving "1234.5".
  ASSERT_NE(NumParseDoubleEx(text, &d, 1), nullptr);
  EXPECT_EQ(d, 1234.5);
  EXPECT_STREQ(text, "1234.5");
  char plain[] = "1.234,5";
  // With 0 the text is read as it stands, so the ',' ends the number and the '.' is taken as the
  // decimal point: 1.234.
  ASSERT_NE(NumParseDoubleEx(plain, &d, 0), nullptr);
  EXPECT_EQ(d, 1.234);
  char integer[] = "12.345";
  int32_t n = 0;
  // The integer parser drops the '.' between thousands the same way: "12.345" gives 12345.
  ASSERT_NE(NumParseLongEx(integer, &n, 1), nullptr);
  EXPECT_EQ(n, 12345);
  char small[] = "40.000";
  int16_t s = 1;
  // "40.000" becomes 40000, which does not fit a short, so the call fails and stores 0.
  EXPECT_EQ(NumParseShortEx(small, &s, 1), nullptr);
  EXPECT_EQ(s, 0);
  // With the locale's separators switched off the fixed ones apply.
  LocaleSetIgnoreSeparators(1);
  char fixed[] = "1,234.5";
  ASSERT_NE(NumParseDoubleEx(fixed, &d, 1), nullptr);
  EXPECT_EQ(d, 1234.5);
}

TEST_F(MemoryTest, Rounding) {
  // Halves go toward positive infinity: 2.5 gives 3 but -2.5 gives -2.
  EXPECT_EQ(NumRoundToStep(2.5, 1), 3);
  EXPECT_EQ(NumRoundToStep(-2.5, 1), -2);
  EXPECT_NEAR(NumRoundToStep(1.2345, 0.01), 1.23, 1e-12);
  // A step of 0 returns the value unchanged.
  EXPECT_EQ(NumRoundToStep(1.2345, 0), 1.2345);
  // IntAddSaturate clamps at both ends of the int32 range instead of wrapping.
  EXPECT_EQ(IntAddSaturate(INT32_MAX, 1), INT32_MAX);
  EXPECT_EQ(IntAddSaturate(INT32_MIN, -1), INT32_MIN);
  EXPECT_EQ(IntAddSaturate(5, -7), -2);
  EXPECT_EQ(NumMulDiv(3, 4, 2), 6.5);
  struct Div {
    int32_t a, b, q;
  };
  // IntDivRound rounds halves away from zero (7/2 = 3.5 gives 4, -7/2 gives -4), returns the
  // dividend when dividing by 0, and clamps INT32_MIN/-1 to INT32_MAX.
  for (Div c :
       {Div{7, 2, 4}, Div{-7, 2, -4}, Div{7, -2, -4}, Div{-7, -2, 4}, Div{5, 0, 5}, Div{1, 3, 0},
        Div{2, 3, 1}, Div{INT32_MIN, 1, INT32_MIN}, Div{INT32_MIN, -1, INT32_MAX}}) {
    EXPECT_EQ(IntDivRound(c.a, c.b), c.q) << c.a << "/" << c.b;
  }
  // NumRound takes halves away from zero, clamps to the int64 range, and gives 0 for NaN.
  EXPECT_EQ(NumRound(2.5), 3);
  EXPECT_EQ(NumRound(-2.5), -3);
  EXPECT_EQ(NumRound(0.49), 0);
  EXPECT_EQ(NumRound(-0.49), 0);
  EXPECT_EQ(NumRound(1e300), INT64_MAX);
  EXPECT_EQ(NumRound(std::nan("")), 0);
  // These expectations fit adding 0.999 toward the value's sign and then truncating: 0.002 gives
  // 1.001 and so 1, 2.01 gives 3.009 and so 3, and -0.5 gives -1.499 and so -1.
  EXPECT_EQ(NumRoundAwayFromZero(0.002), 1);
  EXPECT_EQ(NumRoundAwayFromZero(0.0005), 0);  // 0.9995
  EXPECT_EQ(NumRoundAwayFromZero(2.0), 2);     // 2.999 truncated
  EXPECT_EQ(NumRoundAwayFromZero(2.01), 3);
  EXPECT_EQ(NumRoundAwayFromZero(0.0), 0);
  EXPECT_EQ(NumRoundAwayFromZero(-0.5), -1);
  EXPECT_EQ(NumRoundAwayFromZero(-3.0), -3);
  // Results beyond the int32 range clamp to its ends.
  EXPECT_EQ(NumRoundAwayFromZero(1e300), INT32_MAX);
  EXPECT_EQ(NumRoundAwayFromZero(-HUGE_VAL), INT32_MIN);
}

}  // namespace

}  // namespace GSB_UNITY_ID
