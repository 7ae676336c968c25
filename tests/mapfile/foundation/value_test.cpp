// The typed value: ownership, styles, conversions, text forms, parsing of
// field texts, assignment and comparison.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation_fixture.h"
#include "mapfile/foundation/date.h"
#include "mapfile/foundation/locale.h"
#include "mapfile/foundation/norm.h"

namespace mapfiletest {
namespace GSB_UNITY_ID {

namespace {

using namespace layerio;

// Adds no members; every test below uses the FoundationTest setup and teardown unchanged.
class ValueTest : public FoundationTest {};

// Builds the std::string from the pointer that ValueToText returns. A decimals value of -1 and a
// localise value of 0 give the plain, unlocalised form.
std::string Text(const Value& v, int decimals = -1, int localise = 0) {
  char buffer[128];
  return ValueToText(&v, buffer, sizeof buffer, decimals, localise);
}

// Converts x into the given kind. The success result of ValueFromDouble is not looked at here.
Value Number(int kind, double x) {
  Value v{};
  ValueFromDouble(&v, uint8_t(kind), x);
  return v;
}

Value TextValue(const char* text) {
  Value v{};
  ValueSet(&v, kValueText, text);
  return v;
}

// Of the three kinds checked, only owned blocks are released. An attached buffer is only detached,
// a fixed-width text keeps its kind and width, and blanking a number sets it to zero.
TEST_F(ValueTest, FreeLeavesAttachedTextsAndFixedWidths) {
  char buffer[] = "abc,def";
  Value v{};
  v.kind = kValueText;
  // The third argument is an offset into the buffer. Offset 4 of "abc,def" starts at "def".
  ValueAttachBuffer(&v, buffer, 4);
  EXPECT_EQ(Text(v), "def");
  ValueFree(&v);  // nothing to free; the sanitizer build would catch a free
  EXPECT_EQ(v.u.p, nullptr);

  Value f{};
  // aux holds the fixed width, here 2 for "ab"; blanking fills that width with spaces.
  ASSERT_TRUE(ValueSet(&f, kValueFixedText, "ab"));
  EXPECT_EQ(f.aux, 2);
  ValueBlank(&f);
  EXPECT_EQ(Text(f), "  ");
  ValueFree(&f);
  EXPECT_EQ(f.aux, 2);
  EXPECT_EQ(f.kind, kValueFixedText);

  Value n = Number(kValueInteger, 42);
  ValueBlank(&n);  // numbers become zero
  EXPECT_EQ(n.kind, kValueInteger);
  EXPECT_EQ(n.u.i, 0);
}

// Copying an attached text makes an owned copy that starts at the offset. Here offset 7 of
// "0123456789" gives "789", and aux is -1 in the copy.
TEST_F(ValueTest, CopyOfAttachedTextTakesItsLength) {
  // The buffer is larger than the text; the copy must not read past it.
  std::string shared = "0123456789";
  Value v{};
  v.kind = kValueText;
  ValueAttachBuffer(&v, shared.data(), 7);
  Value c{};
  ASSERT_TRUE(ValueCopy(&c, &v));
  EXPECT_EQ(c.aux, -1);
  EXPECT_EQ(Text(c), "789");
  ValueFree(&c);

  Value owned = TextValue("hello"), copy{};
  ASSERT_TRUE(ValueCopy(&copy, &owned));
  EXPECT_NE(copy.u.p, owned.u.p);
  EXPECT_EQ(Text(copy), "hello");
  ValueFree(&copy);
  ValueFree(&owned);

  // a memo copy owns its own block: freeing both frees two blocks
  Value memo{}, memoCopy{};
  memo.kind = kValueMemo;
  char* m = nullptr;
  // Allocates a 5-byte memo block and returns its start in m. memcpy writes no terminator, so the
  // string check on the copy relies on the block being terminated after its 5 bytes.
  ASSERT_TRUE(ValueAlloc(5, &memo, &m));
  std::memcpy(m, "notes", 5);
  ASSERT_TRUE(ValueCopy(&memoCopy, &memo));
  EXPECT_NE(memoCopy.u.p, memo.u.p);
  EXPECT_STREQ(static_cast<const char*>(memoCopy.u.p), "notes");
  ValueFree(&memo);
  ValueFree(&memoCopy);

  // A text value with no block cannot be copied.
  Value null{};
  null.kind = kValueText;
  EXPECT_FALSE(ValueCopy(&copy, &null));
}

// Style values own a heap block, and a copy gets its own block. Each text form is pinned exactly
// as it is printed.
TEST_F(ValueTest, Styles) {
  Value pen{};
  ASSERT_TRUE(ValueSet(&pen, kValuePen, 0, 3, 255));
  EXPECT_EQ(Text(pen), "Pen (1, 2, 255)");
  Value copy{};
  ASSERT_TRUE(ValueCopy(&copy, &pen));
  EXPECT_NE(copy.u.p, pen.u.p);
  EXPECT_EQ(Text(copy), "Pen (1, 2, 255)");
  ValueFree(&copy);
  ValueFree(&pen);
  // A refused pen leaves u.p null and records error 465.
  EXPECT_FALSE(ValueSet(&pen, kValuePen, 2048, 2, 0));
  EXPECT_TRUE(ErrorHasCode(465));
  EXPECT_EQ(pen.u.p, nullptr);

  Value brush{};
  // A -1 third argument drops the third number from the text, while 16 keeps it. A first argument
  // of 0 is refused.
  ASSERT_TRUE(ValueSet(&brush, kValueBrush, 2, 255, -1));
  EXPECT_EQ(Text(brush), "Brush (2, 255)");
  ValueFree(&brush);
  ASSERT_TRUE(ValueSet(&brush, kValueBrush, 2, 255, 16));
  EXPECT_EQ(Text(brush), "Brush (2, 255, 16)");
  ValueFree(&brush);
  EXPECT_FALSE(ValueSet(&brush, kValueBrush, 0, 255, 16));

  Value symbol{};
  ASSERT_TRUE(ValueSet(&symbol, kValueSymbol, 0, 34, 0xFF0000, 12));
  ValueFree(&symbol);
  // The last argument 3601 makes the symbol call fail.
  EXPECT_FALSE(ValueSet(&symbol, kValueSymbol, 1, 34, 0, 12, "Arial", 0, 3601));
  // A font prints its clause as map objects write it: the background when
  // the font has one or flag A (style 256) is set, colours in 24 bits.
  const struct {
    const char* name;
    int style, size, foreground, background;
    const char* text;
  } fonts[] = {
      {"Arial", 1, 10, 0, 0xFFFFFF, "Font (\"Arial\",1,10,0,16777215)"},
      {"Arial", 1, 10, 0xFF0000, -1, "Font (\"Arial\",1,10,16711680)"},
      {"Arial", 257, 10, 0xFF0000, 65535, "Font (\"Arial\",257,10,16711680,65535)"},
      {"Say \"Hi\"", 0, 0, -1, -1, "Font (\"Say \"\"Hi\"\"\",0,0,16777215)"},
  };
  // Worked numbers: foreground 0xFF0000 prints as 16711680, and a foreground of -1 prints as
  // 16777215. Style 257 is 256 + 1, so the 65535 background is printed. Quotes inside the name are
  // doubled.
  for (const auto& f : fonts) {
    Value font{};
    ASSERT_TRUE(ValueSet(&font, kValueFont, f.name, f.style, f.size, f.foreground, f.background));
    EXPECT_EQ(Text(font), f.text);
    ValueFree(&font);
  }
  Value font{};
  // Size 1000 is refused.
  EXPECT_FALSE(ValueSet(&font, kValueFont, "Arial", 1, 1000, 0, 0));
  // These kind codes are refused by ValueSet when no further arguments are given.
  for (int refused : {7, 9, 10, 17, 21}) {
    Value v{};
    EXPECT_FALSE(ValueSet(&v, refused)) << refused;
  }
}

// Pins which kind TextValueKind reports for each text. "0123" gets the same kind as "12ab", so a
// leading zero keeps a text as text. "123", "-32767", "0" and " 7 " share one kind. "40000" and
// "-2147483647" share a second. Values at or past the 32-bit ends, decimals and exponents share a
// third. Blanks give 0.
TEST_F(ValueTest, TextValueKinds) {
  const struct {
    const char* text;
    int kind;
  } cases[] = {{"0123", 1},        {"123", 4}, {"40000", 3}, {"2147483647", 8}, {"-2147483648", 8},
               {"99999999999", 8}, {"1.5", 8}, {"12ab", 1},  {"   ", 0},        {"-32767", 4},
               {"-2147483647", 3}, {"0", 4},   {" 7 ", 4},   {"1e5", 8}};
  for (const auto& c : cases) EXPECT_EQ(TextValueKind(c.text), c.kind) << c.text;
}

// Integer conversions fail with error 471 outside the target range. A failing ValueToLong also
// sets its output to 0.
TEST_F(ValueTest, IntegerConversionsAndRanges) {
  int32_t n = 0;
  int16_t s = 0;
  Value v = Number(kValueFloat, 2147483647.0);
  EXPECT_TRUE(ValueToLong(&v, &n, 0));
  EXPECT_EQ(n, 2147483647);
  v = Number(kValueFloat, 2147483648.0);
  EXPECT_FALSE(ValueToLong(&v, &n, 0));
  EXPECT_TRUE(ErrorHasCode(471));
  EXPECT_EQ(n, 0);
  ErrorClear();
  v = Number(kValueInteger, 32768);
  EXPECT_FALSE(ValueToShort(&v, &s, 0));
  EXPECT_TRUE(ErrorHasCode(471));
  ErrorClear();
  // rounding into integer kinds is range-checked like ValueToLong
  Value out{};
  // Conversion rounds first and then checks the range. So 3e9 and 40000 fail, NaN fails, but
  // -32767.6 rounds to -32768 and fits a small integer.
  EXPECT_FALSE(ValueFromDouble(&out, kValueInteger, 3e9));
  EXPECT_TRUE(ErrorHasCode(471));
  EXPECT_FALSE(ValueFromDouble(&out, kValueSmallInt, 40000));
  ErrorClear();
  for (uint8_t kind : {kValueInteger, kValueSmallInt}) {
    EXPECT_FALSE(ValueFromDouble(&out, kind, std::nan(""))) << int(kind);
    EXPECT_TRUE(ErrorHasCode(471)) << int(kind);
  }
  EXPECT_TRUE(ValueFromDouble(&out, kValueSmallInt, -32767.6));
  EXPECT_EQ(out.u.s, -32768);
  // Dates are taken as yyyymmdd numbers and must be real days: 2024-02-29 is accepted and
  // 2023-02-29 is refused.
  EXPECT_TRUE(ValueFromDouble(&out, kValueDate, 20240229));
  EXPECT_EQ(DateToNumber(&out.u.date), 20240229);
  EXPECT_FALSE(ValueFromDouble(&out, kValueDate, 20230229));
  EXPECT_FALSE(ValueFromDouble(&out, kValueLogical, 1));
  EXPECT_FALSE(ValueFromDouble(&out, kValueOpaque, 1));

  // Text is trimmed before it is read as a number. Trailing non-digits fail with error 854.
  Value t = TextValue(" 42 ");
  EXPECT_TRUE(ValueToLong(&t, &n, 0));
  EXPECT_EQ(n, 42);
  ValueFree(&t);
  t = TextValue("4x");
  EXPECT_FALSE(ValueToLong(&t, &n, 0));
  EXPECT_TRUE(ErrorHasCode(854));
  ValueFree(&t);
  // A pen has no numeric value; the failing conversion still sets d to 0.
  Value pen{};
  ValueSet(&pen, kValuePen, 1, 2, 0);
  double d = 1;
  EXPECT_FALSE(ValueToDouble(&pen, &d, 0));
  EXPECT_EQ(d, 0.0);
  ValueFree(&pen);
}

// Pins the text form of each kind. The -DBL_MAX case prints as an empty string.
TEST_F(ValueTest, TextForms) {
  EXPECT_EQ(Text(Number(kValueFloat, 1234.5)), "1234.5");
  EXPECT_EQ(Text(Number(kValueFloat, 0)), "0");
  EXPECT_EQ(Text(Number(kValueFloat, -DBL_MAX)), "");
  EXPECT_EQ(Text(Number(kValueFloat, 2.0 / 3), 2), "0.67");
  EXPECT_EQ(Text(Number(kValueDecimal, 123456789.25)), "123456789.25");
  EXPECT_EQ(Text(Number(kValueInteger, -7)), "-7");
  Value date{};
  ValueFromDouble(&date, kValueDate, 20240605);
  EXPECT_EQ(Text(date), "20240605");
  // With localise set, the date follows LocaleSettings: order 1 with '.' gives dd.mm.yyyy. A
  // current session overrides that until it is cleared with nullptr.
  LocaleSettings().dateOrder = 1;
  LocaleSettings().dateSeparator = '.';
  EXPECT_EQ(Text(date, -1, 1), "05.06.2024");
  Session session{1, -1, 0};
  SetCurrentSession(&session);
  EXPECT_EQ(Text(date, -1, 1), "06/05/2024");
  SetCurrentSession(nullptr);
  Value logical{};
  // A logical set from 5 prints as "T".
  ValueSet(&logical, kValueLogical, 5);
  EXPECT_EQ(Text(logical), "T");

  // The second thousandSeparator assignment replaces the first, so groups are split with '.' and
  // decimals with ','.
  LocaleSettings().thousandSeparator = ',';
  LocaleSettings().grouping = 3;
  LocaleSettings().decimalSeparator = ',';
  LocaleSettings().thousandSeparator = '.';
  EXPECT_EQ(Text(Number(kValueFloat, 1234567.5), 1, 1), "1.234.567,5");
  EXPECT_EQ(Text(Number(kValueInteger, -1234), -1, 1), "-1.234");
  // Grouping "1234567" needs 9 characters plus a terminator, but the buffer holds 8, so the text
  // is left as it is.
  char small[8] = "1234567";
  NumGroupDigits(small, sizeof small, ',', 3);
  EXPECT_STREQ(small, "1234567");  // no room

  char buffer[32] = "unchanged";
  DateRec d{2024, 6, 5};
  // With order 3 the call writes nothing to the buffer.
  DateFormat(buffer, sizeof buffer, &d, 3, '/', nullptr, 0);
  EXPECT_STREQ(buffer, "unchanged");
  char pattern[16];
  // Order 5 with '-' writes year, day, month, and also returns the matching pattern. Order 0 with
  // separator 0 writes month, day, year with no separators.
  DateFormat(buffer, sizeof buffer, &d, 5, '-', pattern, sizeof pattern);
  EXPECT_STREQ(buffer, "2024-05-06");
  EXPECT_STREQ(pattern, "yyyy-dd-mm");
  DateFormat(buffer, sizeof buffer, &d, 0, 0, pattern, sizeof pattern);
  EXPECT_STREQ(buffer, "06052024");
  EXPECT_STREQ(pattern, "mmddyyyy");
  NumFormatTrimmed(2.5, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "2.5");
}

// A field's value with its decimals: kind 8 as the shortest text that reads
// back to the same double (whole numbers below 2^53 in plain digits), the
// others as their plain text; the lowest double stays empty.
TEST_F(ValueTest, FieldDecimalsForms) {
  // Each case lists a value, the decimals asked for and the exact text. Decimal values ignore the
  // decimals. 12345678901234567 has no exact double, so it prints its nearest, 12345678901234568.
  // 1e16 is above 2^53 = 9007199254740992 and switches to exponent form. A Float asked for -1
  // decimals gives six significant digits: "2.44063". 0.125 at 2 decimals gives 0.12, and 2.675 is
  // stored slightly below and gives 2.67. The 1e80 text is cut to 63 characters plus the
  // terminator.
  const struct {
    Value value;
    int decimals;
    const char* text;
  } cases[] = {
      {Number(kValueDecimal, 0.1234567), 0, "0.1234567"},
      {Number(kValueDecimal, 0.1), 0, "0.1"},
      {Number(kValueDecimal, 2.0 / 3), 2, "0.6666666666666666"},
      {Number(kValueDecimal, 1234567890.123456), 0, "1234567890.123456"},
      {Number(kValueDecimal, 12345678901234567.0), 0, "12345678901234568"},
      {Number(kValueDecimal, 9007199254740991.0), 0, "9007199254740991"},
      {Number(kValueDecimal, 1e15), 0, "1000000000000000"},
      {Number(kValueDecimal, 1e16), 0, "1e+16"},
      {Number(kValueDecimal, 0.0001), 0, "0.0001"},
      {Number(kValueDecimal, 0.00001234), 0, "1.234e-05"},
      {Number(kValueDecimal, -1.5e-300), -1, "-1.5e-300"},
      {Number(kValueDecimal, -2.2250738585072014e-308), 0, "-2.2250738585072014e-308"},
      {Number(kValueDecimal, -DBL_MAX), 0, ""},
      {Number(kValueFloat, 2.440629), 6, "2.440629"},
      {Number(kValueFloat, 2.440629), -1, "2.44063"},
      // At fixed decimals a Float rounds its exact binary value, as "%.*f" does.
      {Number(kValueFloat, 0.125), 2, "0.12"},
      {Number(kValueFloat, 2.675), 2, "2.67"},
      {Number(kValueFloat, -0.004), 2, "-0.00"},
      {Number(kValueFloat, 1e20), 3, "100000000000000000000.000"},
      {Number(kValueFloat, 123.0), 0, "123"},
      // Wider than the buffer: cut at its end, never past it.
      {Number(kValueFloat, 1e80), 1,
       "100000000000000000026609864708367276537402401181200809098131977"},
      {Number(kValueInteger, -2147483647 - 1), 0, "-2147483648"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    EXPECT_STREQ(ValueFormatDecimals(&c.value, buffer, sizeof buffer, c.decimals, 0), c.text);
    // Each non-empty Decimal text must read back through strtod to the same double.
    if (c.value.kind == kValueDecimal && c.text[0] != '\0') {
      EXPECT_EQ(std::strtod(c.text, nullptr), c.value.u.d) << c.text;
    }
  }
}

// Each field text is parsed at the given width and decimals with reset 1, then printed back. Text
// is cut to the width, Float keeps its decimals while Decimal keeps all digits, logicals read
// "yes" and "n", fixed text is padded, and an empty integer reads as 0.
TEST_F(ValueTest, ParseFieldRoundTrips) {
  const struct {
    uint8_t kind;
    const char* text;
    int width, decimals;
    const char* back;
  } cases[] = {
      {kValueText, "abcdef", 4, 0, "abcd"},
      {kValueFloat, " 3.14159 ", 10, 2, "3.14"},
      {kValueDecimal, "3.14159", 10, 2, "3.14159"},
      {kValueInteger, "-123", 10, 0, "-123"},
      {kValueSmallInt, "123", 5, 0, "123"},
      {kValueDate, "20240605", 8, 0, "20240605"},
      {kValueLogical, "yes", 1, 0, "T"},
      {kValueLogical, "n", 1, 0, "F"},
      {kValueFixedText, "ab", 4, 0, "ab  "},
      {kValueInteger, "", 10, 0, "0"},
  };
  for (const auto& c : cases) {
    Value v{};
    ASSERT_TRUE(ValueParseField(c.text, c.kind, c.width, c.decimals, 1, &v, 0)) << c.text;
    EXPECT_EQ(Text(v, c.kind == kValueFloat ? c.decimals : -1), c.back) << c.text;
    ValueFree(&v);
  }
  // Trailing non-digits, a small integer out of range and a date that is not a real day are all
  // refused.
  Value v{};
  EXPECT_FALSE(ValueParseField("12x", kValueInteger, 10, 0, 1, &v, 0));
  EXPECT_FALSE(ValueParseField("40000", kValueSmallInt, 10, 0, 1, &v, 0));
  EXPECT_FALSE(ValueParseField("2/30/2024", kValueDate, 10, 0, 1, &v, 0));

  // What the parser takes whole, asked without a push.
  const struct {
    uint8_t kind;
    const char* text;
    bool fits;
  } numbers[] = {
      {kValueInteger, " 2147483647 ", true}, {kValueInteger, "-2147483648", true},
      {kValueInteger, "2147483648", false},  {kValueInteger, "1e10", false},
      {kValueInteger, "2.5", false},         {kValueSmallInt, "-32768", true},
      {kValueSmallInt, "32768", false},      {kValueFloat, "1e999", false},
      {kValueDecimal, "0x10", false},        {kValueDecimal, "1.5e-7", true},
      {kValueDecimal, "  ", true},           {kValueText, "12x", true},
      {kValueDate, " 20240229 ", true},      {kValueDate, "2024-02-29", true},
      {kValueDate, "20000230", false},       {kValueDate, "99999999", false},
      {kValueDate, "2023-02-29", false},     {kValueDate, "", true},
  };
  // ValueFieldTextFits only answers true or false and records no error. Dates may be plain or
  // dashed, and an empty date or blank decimal fits.
  ErrorClear();
  for (const auto& c : numbers) EXPECT_EQ(ValueFieldTextFits(c.text, c.kind, 0), c.fits) << c.text;
  EXPECT_EQ(ErrorCount(), 0);
  // without reset the text goes into the block that is there
  Value t{};
  // The second parse passes reset 0, so "xy" is written into the 6-byte block from the first
  // parse.
  ASSERT_TRUE(ValueParseField("abcdef", kValueText, 6, 0, 1, &t, 0));
  ASSERT_TRUE(ValueParseField("xy", kValueText, 6, 0, 0, &t, 0));
  EXPECT_EQ(Text(t), "xy");
  ValueFree(&t);
}

// ValueAssign keeps the target's block or width, cutting or padding the text to fit. ValueStore
// reallocates so the whole text fits.
TEST_F(ValueTest, AssignAndStore) {
  Value field{};
  ASSERT_TRUE(ValueParseField("abc", kValueText, 3, 0, 1, &field, 0));
  Value n = Number(kValueInteger, 123456);
  ASSERT_TRUE(ValueAssign(&field, &n, 0));
  EXPECT_EQ(Text(field).substr(0, 3), "123");  // cut to the block
  ASSERT_TRUE(ValueStore(&field, &n, 0));
  EXPECT_EQ(Text(field), "123456");  // reallocated for the whole text
  ValueFree(&field);

  Value fixed{};
  ValueSet(&fixed, kValueFixedText, "abcd");
  // A fixed width of 4 cuts "123456" to "1234" and pads "7" to "7   ".
  ASSERT_TRUE(ValueAssign(&fixed, &n, 0));
  EXPECT_EQ(Text(fixed), "1234");
  Value two = Number(kValueInteger, 7);
  ASSERT_TRUE(ValueAssign(&fixed, &two, 0));
  EXPECT_EQ(Text(fixed), "7   ");
  ValueFree(&fixed);

  // A text source is trimmed and read into the numeric target.
  Value number = Number(kValueFloat, 0);
  Value text = TextValue(" 2.5 ");
  ASSERT_TRUE(ValueAssign(&number, &text, 0));
  EXPECT_EQ(number.u.d, 2.5);
  ValueFree(&text);

  Value pen{}, brush{};
  ValueSet(&pen, kValuePen, 1, 2, 3);
  ValueSet(&brush, kValueBrush, 2, 3, 4);
  // Pen and brush kinds do not mix: the assignment fails with error 854 and leaves pen.u.p null. A
  // pen assigned from another pen copies its style.
  EXPECT_FALSE(ValueAssign(&pen, &brush, 0));
  EXPECT_TRUE(ErrorHasCode(854));
  EXPECT_EQ(pen.u.p, nullptr);
  Value pen2{};
  ValueSet(&pen2, kValuePen, 4, 5, 6);
  ASSERT_TRUE(ValueAssign(&pen, &pen2, 0));
  EXPECT_EQ(Text(pen), "Pen (4, 5, 6)");
  ValueFree(&pen);
  ValueFree(&pen2);
  ValueFree(&brush);

  // Object from opaque fails without recording any error.
  Value object{};
  object.kind = kValueObject;
  Value opaque{};
  opaque.kind = kValueOpaque;
  ErrorClear();
  EXPECT_FALSE(ValueAssign(&object, &opaque, 0));
  EXPECT_EQ(ErrorCount(), 0);
}

// Text values order through the collation, where letter case does not
// count; key records keep the byte order that index files are built in.
TEST_F(ValueTest, TextsCompareCollatedAndKeysBytewise) {
  // The normalisation tables are saved here and restored at the end, so this test does not change
  // the tables seen by other tests.
  const NormState before = NormTables();  // the tables are process-wide
  ASSERT_EQ(NormTablesInit(), 1);
  const struct {
    const char* a;
    const char* b;
    int values, keys;
  } cases[] = {
      {"abc", "ABC", 0, 1},
      {"a", "B", -1, 1},
      {"Zebra", "apple", 1, -1},
      {"apple", "apples", -1, -1},
  };
  // ValueCompareKeys reads a Value placed 16 bytes into each record; this layout provides that
  // offset.
  struct Key {
    char head[16];
    Value v;
  };
  // Byte order puts 'Z' (0x5A) before 'a' (0x61), so "Zebra" vs "apple" is 1 collated and -1 as
  // keys.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " against " + c.b);
    Key a{}, b{};
    a.v = TextValue(c.a);
    b.v = TextValue(c.b);
    int out = 99;
    EXPECT_TRUE(ValueCompare(&a.v, &b.v, &out, 0, 0));
    EXPECT_EQ(out, c.values);
    EXPECT_TRUE(ValueCompareKeys(&a, &b, &out, 0));
    EXPECT_EQ(out, c.keys);
    ValueFree(&a.v);
    ValueFree(&b.v);
  }
  NormTables() = before;
}

// One comparison case: the two values, the expected out, and whether ValueCompare should report
// success.
struct CompareCase {
  const char* name;
  Value a, b;
  int out;
  bool ok;
};

// Passes 1 as the last argument in the table, which makes a refused comparison record an error. An
// empty date against a set date gives -2, Float 0.1+0.2 equals Decimal 0.3, and a true logical
// orders above integer 0.
TEST_F(ValueTest, CompareOrders) {
  Value date{}, empty{};
  ValueFromDouble(&date, kValueDate, 20240605);
  empty.kind = kValueDate;
  Value t1 = TextValue("20240606"), ta = TextValue("apple"), tb = TextValue("banana");
  Value yes{}, no{};
  ValueSet(&yes, kValueLogical, 1);
  ValueSet(&no, kValueLogical, 0);
  const CompareCase cases[] = {
      {"date<text", date, t1, -1, true},
      {"empty date vs set", empty, date, -2, true},
      {"int vs small", Number(kValueInteger, 5), Number(kValueSmallInt, 7), -1, true},
      {"nearly equal doubles", Number(kValueFloat, 0.1 + 0.2), Number(kValueDecimal, 0.3), 0, true},
      {"double order", Number(kValueFloat, 2), Number(kValueInteger, 1), 1, true},
      {"texts", ta, tb, -1, true},
      {"logical", no, yes, -1, true},
      {"logical vs number", yes, Number(kValueInteger, 0), 1, true},
  };
  for (const CompareCase& c : cases) {
    int out = 99;
    EXPECT_EQ(ValueCompare(&c.a, &c.b, &out, 0, 1) != 0, c.ok) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }
  Value pen{};
  ValueSet(&pen, kValuePen, 1, 2, 3);
  Value one = Number(kValueInteger, 1);
  int out = 0;
  ErrorClear();
  // Pen against a number is refused with out -2. Error 906 is recorded only when the last argument
  // is 1.
  EXPECT_FALSE(ValueCompare(&pen, &one, &out, 0, 0));
  EXPECT_EQ(out, -2);
  EXPECT_EQ(ErrorCount(), 0);
  EXPECT_FALSE(ValueCompare(&pen, &one, &out, 0, 1));
  EXPECT_TRUE(ErrorHasCode(906));
  // The out pointer may be null.
  EXPECT_TRUE(ValueCompare(&ta, &tb, nullptr, 0, 0));

  // key records carry their value 16 bytes in
  struct Key {
    char head[16];
    Value v;
  } ka{}, kb{};
  // ka.v shares ta's block, so only ta is freed below.
  ka.v = ta;
  kb.v = TextValue("apples");
  EXPECT_TRUE(ValueCompareKeys(&ka, &kb, &out, 0));
  EXPECT_EQ(out, -1);
  // Compares a bare value against a key record: "banana" against "apples" gives 1.
  EXPECT_TRUE(ValueCompareIndexKey(&tb, &kb, &out, 0, 0));
  EXPECT_EQ(out, 1);
  ValueFree(&kb.v);
  ValueFree(&pen);
  ValueFree(&t1);
  ValueFree(&ta);
  ValueFree(&tb);
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace mapfiletest
