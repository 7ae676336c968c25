// The code page of a shapefile's texts, and their conversion into a map
// table's charset, for lio load. The library's charset tables do the work:
// this module reaches Layerio's foundation (charset.h), which
// liblayerio.so does not export, as lio.cpp does.
#pragma once

#include <string>

namespace liocodepage {

// The code page the texts of a shapefile's table are in: its .cpg, else
// the code page mark of the .dbf (byte 29); none (the table's charset)
// when neither names one.
struct CodePage {
  bool utf8 = false;
  int charset = -1;  // a single-byte charset of the library; -1 none
  std::string name;  // what named it, for the messages
};

// What base.cpg or base.dbf says of the code page, read as gsbbuild and
// gsbtool read it (formats::ReadDbaseCodePage); false, with a line on
// standard error, when that reading refuses it (in its words) or names one
// the load cannot convert from (a double-byte code page, one the library
// has no charset for).
bool ReadCodePage(const std::string& base, CodePage* out);

// The text converted from the code page into charset `to`; false, with the
// reason ("has a character that the table's charset WindowsLatin1 cannot
// hold ("..."))", "is not UTF-8, as ... says"), when a character has no
// form there or the text is not in the code page.
bool ConvertText(std::string* text, const CodePage& from, int to, std::string* why);

}  // namespace liocodepage
