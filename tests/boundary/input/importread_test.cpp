/*
 * Tests two helpers of the import readers, ParseScaledDecimal and OffTheEarth, by table, and tests
 * ImportLineReader on files written to a temporary directory. The line reader tests check how
 * fields are split, how progress is rounded to a percent, and how Failed tells a read error apart
 * from the end of the input.
 */
#include "boundary/input/importread_internal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

TEST(ParseScaledDecimalTest, Table) {
  struct Case {
    const char* text;
    int decimals;
    bool round;
    std::optional<int32_t> expected;  // none: refused
  };
  // 4.35 has no exact binary double, so scaling a double by a million and truncating could give
  // 4349999; the case asks for the exact decimal. The long mantissa with e-30 is 0.123456789...,
  // which scaled by 10^6 is 123456.789 and rounds to 123457. 2147.4836475 scales to 2147483647.5,
  // which rounds to 2147483648, one past the int32 maximum, so it is refused.
  const Case cases[] = {
      {"4.35", 6, true, 4350000},  // not 4349999
      {"-71.5", 6, true, -71500000},
      {"+3", 6, true, 3000000},
      {"007.250", 6, true, 7250000},
      {".5", 6, true, 500000},
      {"5.", 6, true, 5000000},
      {"0.0000005", 6, true, 1},  // half: away from zero
      {"-0.0000005", 6, true, -1},
      {"0.00000049999", 6, true, 0},
      {"1.99999999", 6, true, 2000000},
      {"1.5e2", 6, true, 150000000},
      {"15E-1", 6, true, 1500000},
      {"2147.483647", 6, true, 2147483647},
      {"-2147.483648", 6, true, -2147483647 - 1},
      {"2147.4836475", 6, true, std::nullopt},  // rounds past the range
      {"2147.483648", 6, true, std::nullopt},
      {"0e999", 6, true, 0},
      {"1e999", 6, true, std::nullopt},
      {"123456789012345678901234567890e-30", 6, true, 123457},
      {"71.9", 0, false, 71},
      {"-71.9", 0, false, -71},
      {"71.9", 0, true, 72},
      {"", 6, true, std::nullopt},
      {".", 6, true, std::nullopt},
      {"-", 6, true, std::nullopt},
      {"1.2.3", 6, true, std::nullopt},
      {"12 ", 6, true, std::nullopt},
      {"1e", 6, true, std::nullopt},
      {"0x10", 6, true, std::nullopt},
      {"nan", 6, true, std::nullopt},
  };
  for (const Case& c : cases) {
    int32_t value = 12345;
    const bool ok = ParseScaledDecimal(c.text, c.decimals, c.round, &value);
    EXPECT_EQ(ok, c.expected.has_value()) << c.text;
    if (ok && c.expected) {
      EXPECT_EQ(value, *c.expected) << c.text;
    }
  }
}

// Points in millionths read from degrees: on the earth up to ±180 and ±90
// inclusive, else the text that names the value in degrees.
TEST(CoordinateRulesTest, PointsOffTheEarth) {
  // Appended to every longitude message below; the latitude messages are given whole.
  const std::string beyond180 =
      " lies beyond 180 degrees, where no point asked of a boundary file reaches: bring the "
      "longitudes into -180 to 180 first (ogr2ogr -wrapdateline, or a shift of 360).";
  const struct {
    int32_t x, y;
    const char* text;  // null: on the earth
  } cases[] = {
      {180000000, 90000000, nullptr},
      {-180000000, -90000000, nullptr},
      {10000000, 0, nullptr},
      {180000001, 0, "Longitude 180.000001"},
      {-205500000, 10000000, "Longitude -205.5"},
      {210000000, 95000000, "Longitude 210"},
      {0, -90000001, "Latitude -90.000001 lies beyond 90 degrees: no place on the earth is there."},
      {0, 95000000, "Latitude 95 lies beyond 90 degrees: no place on the earth is there."},
  };
  // Longitude is checked first, so (210, 95) reports only the longitude. Both bounds are
  // inclusive, so ±180000000 and ±90000000 pass. Degrees are printed from millionths with trailing
  // zeros dropped: -205500000 as -205.5 and 210000000 as 210.
  for (const auto& c : cases) {
    char text[256] = "unchanged";
    const bool off = OffTheEarth(c.x, c.y, text, sizeof text);
    EXPECT_EQ(off, c.text != nullptr) << c.x << ", " << c.y;
    if (!c.text) continue;
    std::string expected = c.text;
    if (expected.rfind("Longitude", 0) == 0) expected += beyond180;
    EXPECT_EQ(std::string(text), expected);
  }
}

// The field rules of comma-separated lines, one line per case.
TEST(ImportLineReaderTest, Fields) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;  // up to the null at the end of the line
  };
  // A comma at the end of a line adds no empty field, but a comma followed by a blank does.
  // Leading blanks are skipped and trailing ones kept. Either kind of quote opens a field, and a
  // doubled quote stands for one. Text after a closing quote is dropped up to the separator, and
  // an unclosed quote runs to the end of the line.
  const Case cases[] = {
      {"a,b", {"a", "b"}},
      {"a,", {"a"}},
      {"a, ", {"a", ""}},
      {",b", {"", "b"}},
      {"  lead,  x  ", {"lead", "x  "}},
      {"a\tb", {"a", "b"}},
      {"\"x,y\",z", {"x,y", "z"}},
      {"'it''s',next", {"it's", "next"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"q\"tail,next", {"q", "next"}},
      {"\"open, to the end", {"open, to the end"}},
      {"'mixed\"quotes',1", {"mixed\"quotes", "1"}},
      {"", {}},
  };
  testsupport::TempDir dir;
  std::string text;
  for (const Case& c : cases) text += std::string(c.line) + "\n";
  const std::string path = dir.Write("fields.txt", text);
  pipError error;
  ImportLineReader reader(error, path);
  ASSERT_TRUE(reader.IsOpen());
  for (const Case& c : cases) {
    // NextLine(true) asks for a line that must exist; NextLine(false), used below, may meet the
    // end of the file without failing.
    ASSERT_TRUE(reader.NextLine(true)) << c.line;
    std::vector<std::string> fields;
    while (const char* f = reader.NextField()) fields.emplace_back(f);
    EXPECT_EQ(fields, c.fields) << c.line;
  }
  EXPECT_FALSE(reader.NextLine(false));
  EXPECT_FALSE(reader.Failed());
  EXPECT_FALSE(reader.NextLine(true));
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(std::string(error.Detail()), "Error: Unexpected End of File.\nFile: " + path +
                                             "\nLine: " + std::to_string(std::size(cases) + 2));
}

// Bytes read of the file, to the nearest percent, halves going down.
TEST(ImportLineReaderTest, ProgressAndDamagedFiles) {
  testsupport::TempDir dir;
  // 2 + 1 + 397 bytes: "a\n", an empty line, and 396 x's with their newline.
  const std::string path = dir.Write("p.txt", "a\n\n" + std::string(396, 'x') + "\n");  // 400 bytes
  pipError error;
  ImportLineReader reader(error, path);
  EXPECT_EQ(reader.Progress(), 0u);
  ASSERT_TRUE(reader.NextLine(true));
  EXPECT_EQ(reader.Progress(), 0u);  // 2 of 400 bytes: 0.5 goes down
  ASSERT_TRUE(reader.NextLine(true));
  EXPECT_EQ(reader.Progress(), 1u);  // 3 of 400: 0.75 goes up
  ASSERT_TRUE(reader.NextLine(true));
  EXPECT_EQ(reader.Progress(), 100u);

  // A line reader error is a failure, not the end of the input.
  const std::string mixed = dir.Write("mixed.txt", "a\r\nb\nc\r\n");
  // The first line ends in CRLF and the second in LF; the second NextLine is then an error with
  // code 100, not the end of the input.
  ImportLineReader broken(error, mixed);
  ASSERT_TRUE(broken.NextLine(true));
  EXPECT_FALSE(broken.NextLine(false));
  EXPECT_TRUE(broken.Failed());
  EXPECT_EQ(error.Code(), 100);

  // For a missing file the reader stays closed, and NextLine returns false.
  ImportLineReader missing(error, dir.File("none.txt"));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_FALSE(missing.NextLine(false));
}

}  // namespace

}  // namespace GSB_UNITY_ID
