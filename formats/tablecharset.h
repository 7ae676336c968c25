// The charset a map table is made in for texts of a known code page: the
// one choice of gsbtool export tab (a boundary file's names) and lio load
// (a shapefile's texts).
//
//   - Texts of no known code page take kDefaultTableCharset, the map-table
//     library's own, as they are: readers then read them as that charset
//     says, as they did before a code page was ever recorded.
//   - Texts of a code page the library has a charset for (1250 gives
//     WindowsLatin2, CodePageCharset of codepage.h) take that charset, as
//     they are.
//   - Texts of any other code page (UTF-8, ISO 8859-15) are converted into
//     the first of kTableCharsets that holds every character of them
//     (TableCharsetChooser); where none does, the texts are refused, naming
//     the charset that lacks the fewest of their characters and the first
//     character it lacks (NoTableCharsetText).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace formats {

// The charset of texts of no known code page: the map-table library's own.
inline constexpr const char* kDefaultTableCharset = "WindowsLatin1";

// The charsets a table may take texts of a code page the library has none
// for in, in the order they are tried: single-byte charsets first, the
// library's own first of all, so that texts that any of them holds are
// written as they always were.
inline constexpr const char* kTableCharsets[] = {
    kDefaultTableCharset, "WindowsLatin2",     "WindowsCyrillic", "WindowsGreek",
    "WindowsTurkish",     "WindowsBalticRim",  "WindowsHebrew",   "WindowsArabic",
    "WindowsThai",        "WindowsVietnamese", "WindowsJapanese", "WindowsSimpChinese",
    "WindowsTradChinese", "WindowsKorean"};

// The charset a table takes texts of codePage in as they are, the first
// two cases above: kDefaultTableCharset for texts of no known code page
// (empty), the library's charset of the code page where it has one
// (CodePageCharset); empty when the texts are to be converted into one
// TableCharsetChooser chooses.
std::string TableCharsetAsTheyAre(std::string_view codePage);

// What the choice came to: the charset, or, when none holds every
// character, the one nearest to holding them.
struct TableCharsetChoice {
  std::string charset;   // the first of kTableCharsets that holds them all; empty: none
  std::string nearest;   // when none: the one that lacks the fewest characters
  char32_t lacked = 0;   // the first (lowest) character it lacks
  std::string lackedIn;  // where that character was first met, as the caller named it
  size_t lacking = 0;    // how many characters it lacks
};

// Gathers the characters of texts of one code page, then chooses.
class TableCharsetChooser {
 public:
  // False when the C library cannot convert from the code page.
  bool Open(std::string_view codePage);
  // Takes the characters of a text; where names it for a refusal, asked
  // only when the text holds a character not met before. False when the
  // text is not text of the code page.
  bool Take(std::string_view text, const std::function<std::string()>& where);
  TableCharsetChoice Choose() const;

 private:
  platform::CodePageConverter decode_;
  std::map<char32_t, std::string> characters_;  // beyond ASCII, with where first met
};

// "no charset of the map-table library holds them all: the nearest,
// WindowsSimpChinese, lacks U+0141 of <where> and 1 other character",
// without a line end, for a choice that found none.
std::string NoTableCharsetText(const TableCharsetChoice& choice);

}  // namespace formats
