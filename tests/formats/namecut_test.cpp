#include "formats/namecut.h"

#include <gtest/gtest.h>

#include <string>

namespace GSB_UNITY_ID {

namespace {

// A name is cut after its last whole character of its code page, never
// inside one; without a code page, at the byte.
TEST(NameCutTest, ANameIsCutAtACharactersEdge) {
  const std::string east = "\xE6\x9D\xB1";  // U+6771, three bytes in UTF-8
  std::string easts;
  for (int i = 0; i < 70; ++i) easts += east;
  const struct {
    const char* name;
    const char* codePage;
    std::string text;
    size_t most;
    size_t edge;
  } cases[] = {
      {"70 characters of three bytes", "UTF-8", easts, 127, 126},
      {"a cut at an edge already", "UTF-8", easts, 126, 126},
      {"two-byte characters", "UTF-8", "a\xC5\x81\xC5\x81", 4, 3},
      {"a four-byte character", "UTF-8", "ab\xF0\x9F\x98\x80", 5, 2},
      {"short enough", "UTF-8", "abc", 3, 3},
      {"bytes that are no UTF-8 are cut where they stand", "UTF-8", "ab\x80\x80\x80\x80\x80", 6, 6},
      // Shift-JIS: the trail byte 0x5C of U+30BD is an ASCII backslash.
      {"double-byte characters", "932", "a\x83\x5C\x83\x5C", 4, 3},
      {"double-byte, at an edge", "932", "a\x83\x5C\x83\x5C", 3, 3},
      {"a single-byte code page", "1252", "caf\xE9\xE9", 4, 4},
      {"no code page", "", easts, 127, 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    formats::NameCutter cutter(c.codePage);
    EXPECT_EQ(cutter.Edge(c.text, c.most), c.edge);
  }
}

// The engine's warning carries the count that both programs say in the
// same words; no other warning is taken for it.
TEST(NameCutTest, TheWarningOfNamesCutCarriesItsCount) {
  EXPECT_EQ(formats::NamesCutText(70, "in.shp"),
            "70 names of in.shp were longer than the 127 bytes a boundary file keeps of a name "
            "and were cut after their last whole character");
  EXPECT_EQ(formats::NamesCutText(1),
            "1 name was longer than the 127 bytes a boundary file keeps of a name and was cut "
            "after its last whole character");
  for (uint64_t count : {1ull, 70ull, 18446744073709551615ull})
    EXPECT_EQ(formats::NamesCutOf(106, formats::NamesCutWarning(count).c_str()), count);
  EXPECT_EQ(formats::NamesCutOf(100, formats::NamesCutWarning(3).c_str()), 0u);
  EXPECT_EQ(formats::NamesCutOf(106, "WARNING: Specified id parameter could not be found."), 0u);
  EXPECT_EQ(formats::NamesCutOf(106, "WARNING: 99999999999999999999 names were"), 0u);
  EXPECT_EQ(formats::NamesCutOf(106, nullptr), 0u);
}

}  // namespace

}  // namespace GSB_UNITY_ID
