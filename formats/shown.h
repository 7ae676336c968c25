// A text taken from a file, shown in a message: the terminal shows what the
// file holds and obeys nothing in it. A .cpg or a .prj may hold any bytes,
// an escape sequence that would clear the screen or retitle the window
// among them.
//
// Kept as they are: printable ASCII and well-formed UTF-8 characters of
// U+00A0 and above. Written as escapes: a backslash twice ("\\"); tab, line
// feed and carriage return as \t, \n and \r; every other control character
// (below 0x20, 0x7F, and the C1 controls U+0080 to U+009F, which terminals
// obey in UTF-8 too) and every byte that is not part of a well-formed UTF-8
// character (an overlong form, a surrogate, a sequence cut short, a value
// past U+10FFFF) as \xHH, byte by byte, with two upper-case hex digits.
#pragma once

#include <string>
#include <string_view>

namespace formats {

std::string Shown(std::string_view text);

// As Shown, for a text whose bytes beyond ASCII may be of any character set
// (an answer in the locale's, a name in a code page not known): those bytes
// are kept as they are, and only the backslash and the control characters
// of ASCII are written as escapes, so that the text stays on one line and
// its letters reach the reader as stored.
std::string ShownAsciiControls(std::string_view text);

}  // namespace formats
