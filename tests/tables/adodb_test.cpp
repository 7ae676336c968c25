/*
 * Tests the adodb layer: Variant type conversion, OLE date arithmetic, reading connection texts
 * and choosing a provider from them, an environment setting, and record-set cursors served by an
 * in-memory provider. Helpers flatten conversion results and connection failures into short
 * strings, and ComError codes into names, so each table of cases can be compared with EXPECT_EQ.
 * The AdoRecordset fixture calls Initialize before it creates any record set and Uninitialize
 * after each test. Its MemoryProvider holds a table T of three rows, and every cursor test reads
 * that table.
 */
#include "tables/adodb.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/tables/ado_memory.h"

namespace GSB_UNITY_ID {

namespace {

using adodb::Variant;

// The converted value as "KIND:text", or the failure's result code.
std::string Converted(const Variant& v, adodb::VarType target) {
  // A successful conversion is rendered as the numeric VarType, a colon, and the result converted
  // once more to VT_BSTR, so 40000 into VT_I4 gives "3:40000" as the table expects. Null and Empty
  // results are named instead of converted to text. Of the ComError codes, only overflow and type
  // mismatch get names; any other code becomes "?".
  try {
    Variant out = v.ChangeType(target);
    if (out.Type() == adodb::VT_NULL) return "NULL";
    if (out.Type() == adodb::VT_EMPTY) return "EMPTY";
    return std::to_string(int(out.Type())) + ":" + out.ChangeType(adodb::VT_BSTR).TextValue();
  } catch (const adodb::ComError& error) {
    return error.Code() == adodb::kOverflow
               ? "overflow"
               : (error.Code() == adodb::kTypeMismatch ? "mismatch" : "?");
  }
}

// One row of the conversion table: the name is printed when the row fails, and the expected text
// is in Converted's format.
struct ConversionCase {
  const char* name;
  Variant value;
  adodb::VarType target;
  std::string expected;
};

// The rows pin down several rules. Halves round to even (2.5 gives 2, 3.5 gives 4, -2.5 gives -2).
// Blanks around numeric text are trimmed. Empty is 0 as a number and "" as text. Currency counts
// ten-thousandths (35000 gives 3.5, -5 gives -0.0005). A double prints to 15 significant digits,
// so 0.1+0.2 shows as 0.3, and a single prints to 7. A VT_UI8 made from -1 prints as 2^64-1. A
// double becomes currency rounded to four decimals.
TEST(AdoVariant, ConvertsAsThePlatformDoes) {
  const ConversionCase cases[] = {
      {"unsigned small above 32767 into 16 bits", Variant::Whole(adodb::VT_UI2, 40000),
       adodb::VT_I2, "overflow"},
      {"unsigned small through 32 bits", Variant::Whole(adodb::VT_UI2, 40000), adodb::VT_I4,
       "3:40000"},
      {"halves round to even (down)", Variant::R8(2.5), adodb::VT_I4, "3:2"},
      {"halves round to even (up)", Variant::R8(3.5), adodb::VT_I4, "3:4"},
      {"negative half", Variant::R8(-2.5), adodb::VT_I4, "3:-2"},
      {"text with blanks", Variant::Text(" 12 "), adodb::VT_I4, "3:12"},
      {"text that is no number", Variant::Text("12x"), adodb::VT_I4, "mismatch"},
      {"null has no number", Variant::Null(), adodb::VT_I4, "mismatch"},
      {"empty is zero", Variant(), adodb::VT_I4, "3:0"},
      {"empty is the empty text", Variant(), adodb::VT_BSTR, "8:"},
      {"currency", Variant::Currency(35000), adodb::VT_BSTR, "8:3.5"},
      {"small negative currency", Variant::Currency(-5), adodb::VT_BSTR, "8:-0.0005"},
      {"double to 15 digits", Variant::R8(0.1 + 0.2), adodb::VT_BSTR, "8:0.3"},
      {"single to 7 digits", Variant::Real(adodb::VT_R4, 444.555), adodb::VT_BSTR, "8:444.555"},
      {"truth", Variant::Bool(true), adodb::VT_BSTR, "8:True"},
      {"truth word", Variant::Text("false"), adodb::VT_BOOL, "11:False"},
      {"truth number", Variant::Text("2"), adodb::VT_BOOL, "11:True"},
      {"date only", Variant::Date(36892), adodb::VT_BSTR, "8:2001-01-01"},
      {"date text", Variant::Text("2001-02-03 04:05:06"), adodb::VT_DATE, "7:2001-02-03 04:05:06"},
      {"no such day", Variant::Text("2001-02-30"), adodb::VT_DATE, "mismatch"},
      {"too large for a single", Variant::R8(1e300), adodb::VT_R4, "overflow"},
      {"date beyond 9999", Variant::R8(3e6), adodb::VT_DATE, "overflow"},
      {"largest unsigned 64", Variant::Whole(adodb::VT_UI8, -1), adodb::VT_BSTR,
       "8:18446744073709551615"},
      {"decimal text", Variant::Decimal("-1"), adodb::VT_I4, "3:-1"},
      {"double to currency", Variant::R8(1.23456), adodb::VT_CY, "6:1.2346"},
      {"bytes are no number", Variant::Bytes("ab"), adodb::VT_I4, "mismatch"},
  };
  // The case name is streamed into each expectation so a failing row can be identified.
  for (const ConversionCase& c : cases)
    EXPECT_EQ(Converted(c.value, c.target), c.expected) << c.name;
}

// Formats the parts as fixed-width text, or returns "invalid" when OleDateToParts rejects the
// value; 40 bytes hold the 19 characters with room to spare.
std::string PartsText(double date) {
  adodb::DateParts p;
  if (!adodb::OleDateToParts(date, &p)) return "invalid";
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return text;
}

// Day 0 is 1899-12-30. For a negative value the whole part counts days back, while the fraction
// still runs forward within that day: -1.25 is day -1 (1899-12-29) plus a quarter day, 06:00.
// Times are rounded to the whole second, so 1.9999999 lands at midnight of the next day. The
// accepted range runs from -657434 (0100-01-01) to the last day of 9999. One day earlier, or NaN,
// is invalid.
TEST(AdoOleDate, DayZeroIs30December1899AndNegativeFractionsCountAwayFromZero) {
  struct Case {
    double date;
    const char* text;
  } cases[] = {
      {0, "1899-12-30 00:00:00"},
      {1.5, "1899-12-31 12:00:00"},
      {-1.25, "1899-12-29 06:00:00"},
      {-0.5, "1899-12-30 12:00:00"},
      {36925 + 14706 / 86400.0, "2001-02-03 04:05:06"},
      {1.9999999, "1900-01-01 00:00:00"},  // rounded to the whole second, into the next day
      {-1.9999999, "1899-12-30 00:00:00"},
      {-657434, "0100-01-01 00:00:00"},
      {2958465.5, "9999-12-31 12:00:00"},
      {-657435, "invalid"},
      {std::nan(""), "invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(PartsText(c.date), c.text) << c.date;
  // Back from the parts, both sides of day 0.
  EXPECT_DOUBLE_EQ(adodb::OleDateFromParts({1899, 12, 29, 6, 0, 0}), -1.25);
  // 14706 seconds is 4*3600 + 5*60 + 6, so this checks that 04:05:06 on day 36925 converts back to
  // the same fraction.
  EXPECT_DOUBLE_EQ(adodb::OleDateFromParts({2001, 2, 3, 4, 5, 6}), 36925 + 14706 / 86400.0);
}

// The provider error a connection text gets with no test provider installed.
std::string ConnectFailure(const std::string& connection, adodb::Result* code) {
  try {
    adodb::Connect(connection);
  } catch (const adodb::ComError& error) {
    *code = error.Code();
    return error.Source() + ": " + error.Description();
  }
  return "connected";
}

// Words in the text pick the provider, and "Excel" is matched before "Jet", so a Jet text with
// Excel properties reaches the spreadsheet provider. A text whose provider words are unknown, or
// differently cased, gets the generic "Data access" failure. Every failure shown carries
// kProviderErrors.
TEST(AdoConnect, ChoosesTheProviderByWordsOfTheConnectionText) {
  adodb::Result code = 0;
  // "Excel" is tested before "Jet".
  EXPECT_EQ(
      ConnectFailure("Provider=Jet;Extended Properties='Excel 8.0';Data Source='a.xls'", &code),
      "Spreadsheet provider: could not find the workbook file 'a.xls'");
  EXPECT_EQ(code, adodb::kProviderErrors);
  EXPECT_EQ(ConnectFailure("Provider=sqloledb;Data Source=server", &code),
            "Server provider: the database server provider is not available on this platform");
  EXPECT_EQ(ConnectFailure("Provider=Other", &code),
            "Data access: no provider on this platform serves the connection text");
  // The words are case-sensitive.
  EXPECT_EQ(ConnectFailure("Provider=jet;Data Source='x.mdb'", &code),
            "Data access: no provider on this platform serves the connection text");
  // For Jet with no data source, only the source prefix of the message is checked.
  std::string jet = ConnectFailure("Provider=Jet;", &code);
  EXPECT_NE(jet.find("Access provider: "), std::string::npos) << jet;
}

// Key lookup is case-free. Values may be quoted with single or double quotes, and a quoted value
// may contain ';'. Blanks around '=' and after the value are dropped, an empty ";;" segment is
// skipped, and a missing key makes ConnectionValue return false.
TEST(AdoConnect, ReadsKeysOfTheConnectionText) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;  // null: missing
  } cases[] = {
      {"Provider='P';Data Source='C:\\data\\a.mdb';", "Data Source", "C:\\data\\a.mdb"},
      {"provider=P; data source = \"x;y.mdb\" ", "Data Source", "x;y.mdb"},
      {"Provider=P;;Data Source=plain", "data source", "plain"},
      {"Provider=P", "Data Source", nullptr},
  };
  for (const auto& c : cases) {
    std::string value;
    bool found = adodb::ConnectionValue(c.text, c.key, &value);
    EXPECT_EQ(found, c.value != nullptr) << c.text;
    if (c.value != nullptr) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Only the exact text "1" turns the setting on; with the setting as the helper first leaves it, or
// with a trailing blank, the answer is false.
TEST(AdoSetting, LeaveExcelNumericCountsOnlyTheText1) {
  adotest::ExcelNumericSetting env;
  EXPECT_FALSE(adodb::LeaveExcelNumeric());
  env.value = "1";
  EXPECT_TRUE(adodb::LeaveExcelNumeric());
  env.value = "1 ";
  EXPECT_FALSE(adodb::LeaveExcelNumeric());
}

class AdoRecordset : public ::testing::Test {
 protected:
  // Initialize comes first so the record sets of each test can be created; table T gets one 4-byte
  // integer column N with rows 1, 2 and 3.
  void SetUp() override {
    adodb::Initialize();
    provider_.database->AddTable("T", {adotest::Column("N", adodb::kInteger, 4)});
    for (int i = 1; i <= 3; i++) provider_.database->AddRow("T", {Variant::I4(i)});
  }
  void TearDown() override { adodb::Uninitialize(); }

  // Opens table T as a table command with optimistic locking and the given cursor type.
  adodb::Ref<adodb::Recordset> Open(adodb::CursorType cursor) {
    adodb::Ref<adodb::Recordset> records = adodb::CreateRecordset();
    records->Open(Variant::Text("[T]"), Variant::Text("x"), cursor, adodb::kLockOptimistic,
                  adodb::kCommandTable);
    return records;
  }
  // Reads field 0 of the current record as a 32-bit integer; it throws ComError when there is no
  // readable current record, as after a Delete.
  static int32_t Current(const adodb::Ref<adodb::Recordset>& records) {
    return int32_t(records->GetFields()->Item(Variant::I2(0))->Value().WholeValue());
  }

  adotest::MemoryProvider provider_;
};

// Move(2) from the first bookmark lands on the third row. MoveNext past the last row sets EOF and
// the position kPositionEOF, and a further MoveNext throws. A Move of -5 from EOF stops at BOF
// instead of throwing.
TEST_F(AdoRecordset, KeysetCursorMovesBothWaysAndStopsAtTheEnds) {
  auto records = Open(adodb::kKeyset);
  EXPECT_EQ(records->RecordCount(), 3);
  EXPECT_EQ(records->AbsolutePosition(), 1);
  records->Move(2, Variant::I2(adodb::kBookmarkFirst));
  EXPECT_EQ(Current(records), 3);
  records->MoveNext();
  EXPECT_TRUE(records->IsEOF());
  EXPECT_EQ(records->AbsolutePosition(), adodb::kPositionEOF);
  EXPECT_THROW(records->MoveNext(), adodb::ComError);
  records->Move(-5, Variant::I2(adodb::kBookmarkCurrent));
  EXPECT_TRUE(records->IsBOF());
  records->MoveLast();
  EXPECT_EQ(Current(records), 3);
}

// A forward-only cursor reports -1 records and an unknown position. MoveLast, a backward Move and
// a Move from the first bookmark all throw, yet MoveFirst is still accepted and returns to row 1.
TEST_F(AdoRecordset, ForwardOnlyCursorCannotCountOrGoBack) {
  auto records = Open(adodb::kForwardOnly);
  EXPECT_EQ(records->RecordCount(), -1);
  EXPECT_EQ(records->AbsolutePosition(), adodb::kPositionUnknown);
  records->MoveNext();
  EXPECT_EQ(Current(records), 2);
  EXPECT_THROW(records->MoveLast(), adodb::ComError);
  EXPECT_THROW(records->Move(-1, Variant::I2(adodb::kBookmarkCurrent)), adodb::ComError);
  EXPECT_THROW(records->Move(1, Variant::I2(adodb::kBookmarkFirst)), adodb::ComError);
  records->MoveFirst();
  EXPECT_EQ(Current(records), 1);
}

// After Delete the deleted record stays current: reading it throws, but the cursor is not at EOF.
// The next move reaches row 3. Both the cursor's count and the provider's table show 2 rows, so
// the delete has reached the database.
TEST_F(AdoRecordset, ADeletedRecordStaysCurrentUntilTheNextMove) {
  auto records = Open(adodb::kKeyset);
  records->MoveNext();
  records->Delete(adodb::kAffectCurrent);
  EXPECT_THROW(Current(records), adodb::ComError);
  EXPECT_FALSE(records->IsEOF());
  records->MoveNext();
  EXPECT_EQ(Current(records), 3);
  EXPECT_EQ(records->RecordCount(), 2);
  EXPECT_EQ(provider_.database->Rows("T").size(), 2u);
}

// A closed record set raises kClosed, and a default-made Ref raises kPointer with "Invalid
// pointer". Fields taken from an earlier open fail after Close. Once Uninitialize has run,
// CreateRecordset returns an empty Ref. Initialize is called again so that TearDown's Uninitialize
// stays paired.
TEST_F(AdoRecordset, ClosedObjectsAndNullReferencesRaise) {
  auto records = adodb::CreateRecordset();
  adodb::Ref<adodb::Fields> fields;
  try {
    records->IsEOF();
    FAIL() << "a closed record set has no end";
  } catch (const adodb::ComError& error) {
    EXPECT_EQ(error.Code(), adodb::kClosed);
  }
  try {
    fields->Count();
    FAIL() << "a null reference has no collection";
  } catch (const adodb::ComError& error) {
    EXPECT_EQ(error.Code(), adodb::kPointer);
    EXPECT_EQ(error.ErrorMessage(), "Invalid pointer");
  }
  // A stale collection of an earlier open sees the record set closed.
  auto open = Open(adodb::kKeyset);
  auto stale = open->GetFields();
  open->Close();
  EXPECT_THROW(stale->Count(), adodb::ComError);
  // No objects at all on a thread that never started the library.
  adodb::Uninitialize();
  EXPECT_FALSE(adodb::CreateRecordset());
  adodb::Initialize();
}

}  // namespace

}  // namespace GSB_UNITY_ID
