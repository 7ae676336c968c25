/*
 * Decodes each text of a code page into UTF-32LE code points and keeps every code point beyond
 * ASCII once, with the place the caller named for the text it first appeared in. It then tries the
 * charsets of kTableCharsets in order, encoding each kept character alone. Open must come first,
 * since it clears what earlier texts gave. Choose only reads what Take gathered, so it may follow
 * any number of Takes. The first charset that encodes every character wins at once; otherwise the
 * one that lacks the fewest is reported.
 */
#include "formats/tablecharset.h"

#include <cstdint>
#include <cstdio>

#include "formats/codepage.h"
#include "formats/textformat.h"

namespace formats {

namespace {

// Text as the conversions give it character by character: each its code
// point, in four bytes.
constexpr const char* kCharacters = "UTF-32LE";

}  // namespace

std::string TableCharsetAsTheyAre(std::string_view codePage) {
  // An empty code page means no known code page; any other takes whatever CodePageCharset gives,
  // which is empty when the texts must be converted.
  return codePage.empty() ? kDefaultTableCharset : CodePageCharset(codePage);
}

bool TableCharsetChooser::Open(std::string_view codePage) {
  characters_.clear();
  return decode_.Open(ConverterName(codePage), kCharacters);
}

bool TableCharsetChooser::Take(std::string_view text, const std::function<std::string()>& where) {
  std::string points;
  if (decode_.Convert(text, &points) != platform::ConvertStop::kDone) return false;
  std::string named;  // where, once asked
  // The test i + 4 <= size drops a trailing partial unit; bytes 41 01 00 00, read little-endian,
  // make U+0141.
  for (size_t i = 0; i + 4 <= points.size(); i += 4) {
    char32_t c = 0;
    for (size_t k = 0; k < 4; ++k) c |= char32_t(uint8_t(points[i + k])) << (8 * k);
    if (c < 0x80 || characters_.count(c)) continue;
    // where() is asked at most once per text, and only when the text holds a character not met
    // before.
    if (named.empty()) named = where();
    characters_.emplace(c, named);
  }
  return true;
}

TableCharsetChoice TableCharsetChooser::Choose() const {
  TableCharsetChoice choice;
  // Starting one above the count lets any charset whose converter opens replace the choice; when
  // none opens, charset and nearest stay empty.
  choice.lacking = characters_.size() + 1;
  for (const char* charset : kTableCharsets) {
    platform::CodePageConverter encode;
    if (!encode.Open(kCharacters, ConverterName(CharsetCodePage(charset)))) continue;
    size_t lacking = 0;
    const std::pair<const char32_t, std::string>* first = nullptr;
    for (const auto& character : characters_) {
      char point[4];
      for (size_t k = 0; k < 4; ++k) point[k] = char((uint32_t(character.first) >> (8 * k)) & 0xFF);
      std::string out;
      if (encode.Convert(std::string_view(point, 4), &out) == platform::ConvertStop::kDone)
        continue;
      // characters_ is ordered by code point, so the first character that fails is the lowest one
      // lacked.
      if (lacking++ == 0) first = &character;
    }
    // With no characters beyond ASCII, the first charset whose converter opens is chosen.
    if (lacking == 0) return {charset, {}, 0, {}, 0};
    // A strict less-than keeps the earlier charset when two lack the same number.
    if (lacking < choice.lacking) {
      choice.lacking = lacking;
      choice.nearest = charset;
      choice.lacked = first->first;
      choice.lackedIn = first->second;
    }
  }
  return choice;
}

std::string NoTableCharsetText(const TableCharsetChoice& choice) {
  char code[16];
  // The format pads to four hex digits, so 0x141 gives "U+0141".
  std::snprintf(code, sizeof code, "U+%04X", unsigned(choice.lacked));
  // With lacking 3 this appends " and 2 other characters".
  return "no charset of the map-table library holds them all: the nearest, " + choice.nearest +
         ", lacks " + code + " of " + choice.lackedIn +
         (choice.lacking > 1 ? " and " + Counted(choice.lacking - 1, "other character") : "");
}

}  // namespace formats
