// The code page of a shapefile's texts, the charset of the map table lio
// load makes of them, and their conversion into it. The choice is gsbtool
// export tab's (formats/tablecharset.h): the table takes the charset of its
// input, and only texts that no charset of the library holds together are
// refused. This module reaches Layerio's foundation (charset.h), which
// liblayerio.so does not export, as lio.cpp does.
#pragma once

#include <string>

#include "platform/codepage.h"

namespace liocodepage {

// The code page the texts of a shapefile's table are in (in the form of
// formats/codepage.h; empty when its files declare none), and what
// declares it, for the messages.
struct CodePage {
  std::string page;
  std::string name;
};

// What base.cpg or base.dbf says of the code page, and the texts of base.dbf
// read against it, as gsbbuild and gsbtool read them
// (formats::ReadDbaseTexts); false, with a line on standard error in their
// words, when that reading refuses them.
bool ReadCodePage(const std::string& base, CodePage* out);

// The library's code of the charset a table of the shapefile's texts is
// made in: the library's own (formats::kDefaultTableCharset) for texts of
// no code page, the charset of the code page where the library has one,
// else the first of formats::kTableCharsets that holds every character of
// the texts of base.dbf. -1, with a line on standard error, when none holds
// them all.
int TableCharset(const std::string& base, const CodePage& from);

// Texts from the code page into the table's charset.
class TextConverter {
 public:
  // False, with a line on standard error, when the code page cannot be
  // converted into the charset.
  bool Open(const CodePage& from, int charset);
  // The text converted; false, with the reason ("has a character that the
  // table's charset WindowsLatin1 cannot hold ("Ł", U+0141)", "is not text
  // of the code page UTF-8"), when a character has no form there or the
  // text is not in the code page. Texts of character fields always convert
  // (ReadCodePage and TableCharset have read them all); a field of another
  // type taken as text may not.
  bool Convert(std::string* text, std::string* why);

 private:
  bool asItIs_ = true;  // no code page declared, or the charset is the code page's own
  std::string from_, charset_;
  platform::CodePageConverter convert_, decode_;
};

}  // namespace liocodepage
