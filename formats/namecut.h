// Names longer than a boundary file keeps: each is cut at the edge of a
// character of its code page, never inside one (a cut inside a UTF-8 or a
// double-byte character would leave a name that is no text of its code
// page, shown with a '?' and refused by every export that converts it),
// and the programs that read inputs say how many they cut.
//
// The boundary engine cuts the names its readers take and, when its input
// ends, leaves the count in the library context as a warning
// (kNamesCutCode, NamesCutWarning); gsbbuild and gsbtool import say it
// after the run, in the same words (NamesCutText), as gsbbuild says of the
// names of a table of points it cuts itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace formats {

// The most bytes of a name a boundary file keeps (its 128 with the NUL).
inline constexpr size_t kNameMostBytes = 127;

// Cuts texts of one code page at a character's edge.
class NameCutter {
 public:
  // codePage as formats/codepage.h names code pages; empty, or one the C
  // library cannot convert, cuts at any byte.
  explicit NameCutter(std::string_view codePage = {});

  // The length of the longest start of text, at most `most` bytes, that
  // ends at the edge of a character: a UTF-8 text is cut before the
  // character the cut would fall in, a text of another code page at the
  // longest start that is whole text of it (a double-byte character is
  // never halved). A text that is no text of its code page near the cut is
  // cut at `most`.
  size_t Edge(std::string_view text, size_t most);

 private:
  bool utf8_ = false;
  platform::CodePageConverter converter_;  // open for a code page but UTF-8
};

inline constexpr int32_t kNamesCutCode = 106;

// "70 names of in.shp were longer than the 127 bytes a boundary file keeps
// of a name and were cut after their last whole character", without a line
// end; without an input, "70 names were ...".
std::string NamesCutText(uint64_t count, std::string_view input = {});

// The engine's warning of count names cut: "WARNING: " and NamesCutText.
std::string NamesCutWarning(uint64_t count);

// The count of names cut when the engine's error (its code and detail) is
// its warning of them; 0 otherwise.
uint64_t NamesCutOf(int32_t code, const char* detail);

}  // namespace formats
