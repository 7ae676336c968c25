#include "formats/shown.h"

#include <gtest/gtest.h>

#include <string>

namespace GSB_UNITY_ID {

namespace {

// What a file holds, shown so that the terminal obeys nothing in it; and
// text of any character set, whose bytes beyond ASCII pass as they are
// (asIs: ShownAsciiControls).
TEST(ShownTest, ControlBytesAndBrokenUtf8AreEscapes) {
  const struct {
    std::string text;
    const char* shown;
    std::string asIs;  // empty: the same as shown
  } cases[] = {
      {"UTF-8", "UTF-8", ""},
      {"Z\xC3\xBCrich \xE6\x9D\xB1 \xF0\x9F\x97\xBA", "Z\xC3\xBCrich \xE6\x9D\xB1 \xF0\x9F\x97\xBA",
       ""},
      {"a\\b\tc\nd\re", "a\\\\b\\tc\\nd\\re", ""},
      {"\x1B]0;title\x07\x7F", "\\x1B]0;title\\x07\\x7F", ""},
      {std::string("a\0b", 3), "a\\x00b", ""},
      // A C1 control (CSI) in UTF-8, which terminals obey too.
      {"\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J",
       "\xC2\x9B"
       "2J"},
      // Latin-1, an overlong slash, a surrogate, a character cut short,
      // past U+10FFFF.
      {"Z\xFCrich", "Z\\xFCrich", "Z\xFCrich"},
      {"\xC0\xAF", "\\xC0\\xAF", "\xC0\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80", "\xED\xA0\x80"},
      {"\xE6\x9D", "\\xE6\\x9D", "\xE6\x9D"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\xF4\x90\x80\x80"},
      // Latin-1's backslash and controls beside its letters.
      {"\xC9vry\\\x01\t", "\\xC9vry\\\\\\x01\\t", "\xC9vry\\\\\\x01\\t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formats::Shown(c.text), c.shown) << c.shown;
    EXPECT_EQ(formats::ShownAsciiControls(c.text), c.asIs.empty() ? c.shown : c.asIs) << c.shown;
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
