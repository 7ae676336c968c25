// The texts of a map table as lio dump prints them: in the character set of
// the user's locale, converted from the charset the map-table library hands
// the table's texts out in.
//
// The library converts every text it reads into its own charset (the one
// PXSetCharset set), putting "_" where that charset has no form for a
// character. So that no letter is lost there, the dump sets the library's
// charset to the table's own before it opens the table (TakeTableCharset),
// and converts from it here.
//
// Contracts on the border cases:
//   - An ASCII locale ("C", "POSIX", none set): texts are printed as
//     stored, byte for byte, as gsbtool prints names then.
//   - A table in "Neutral", the charset of texts in no declared charset:
//     printed as stored; the first text with a byte beyond ASCII is said
//     once on standard error.
//   - A charset that the C library's converters do not know (the Mac
//     charsets but MacRoman, LICS, LMBCS, packed EUC): each byte beyond
//     ASCII is shown as <0xHH>, said once on standard error.
//   - A character that the locale's set has no form for is shown as
//     <U+HHHH> (four to six hex digits), and a byte that is no character
//     of the table's charset as <0xHH>; the first of each kind is said once
//     on standard error, naming where it stands.
//   - Control characters are escaped as gsbtool escapes what it prints
//     (formats::Shown: \t, \n, \r, \\ and \xHH; the C1 controls too where
//     the texts are converted), so that no escape sequence reaches the
//     terminal and each row stays on one line: in a row text each value
//     (ShowRow), the TABs between the values and the quotes kept.
//   - Nothing else of a text changes: ASCII stays as it is.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace liotexts {

// Sets the library's charset (started, no table open) to the one the
// definition at path names for its texts (the type's "Charset", else the
// "!charset" line), so that its texts come out as the table holds them.
// A definition that names none, or one the library does not know (whose
// open then fails in the library's words), leaves the library's own.
void TakeTableCharset(const std::string& path);

// The texts of the table at path, which the library hands out in charset
// (its name, as PXGetCharsetName gives it).
class TableTexts {
 public:
  TableTexts(const std::string& path, const std::string& charset);
  ~TableTexts();
  TableTexts(const TableTexts&) = delete;
  TableTexts& operator=(const TableTexts&) = delete;

  // The text as printed; where names it for standard error ("row 3",
  // "the field list").
  std::string Show(std::string_view text, const std::string& where);
  // A row text as printed (PXFetchRow's: values parted by TABs, texts in
  // double quotes): each value escaped, the TABs between them kept.
  std::string ShowRow(std::string_view row, const std::string& where);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace liotexts
