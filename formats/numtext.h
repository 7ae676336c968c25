// Number texts that every route of an attribute value writes alike.
//
// ShortestNumberText is the text a double crosses as wherever it has no
// decimals of its own: the fewest significant digits that read back to the
// same double (at most 17), in plain digits when "%g" at that precision
// would write plain digits, and a whole number below 2^53 always in plain
// digits. The map tables write a Float so, and the shapefile route writes
// a value of a number field wider than dBASE allows so, since such a field
// holds what a program printed from a double (GDAL writes every Real field
// as N 24,15: 4059.7 stands there as 4059.699999999999818).
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace formats {

// The widest number field dBASE itself writes; wider ones come from
// programs that print doubles into them.
inline constexpr int kDbaseNumberMaxWidth = 20;

inline constexpr double kDoubleExactWhole = 9007199254740992.0;  // 2^53

// The shortest text of x into buffer (cut to size - 1 characters).
inline char* ShortestNumberText(double x, char* buffer, size_t size) {
  if (size == 0) return buffer;
  // The longest shortest form, "-2.2250738585072014e-308", and room to spare.
  char text[48];
  char* end = text;
  if (!std::isfinite(x)) {
    end = text + std::snprintf(text, sizeof text, "%g", x);
  } else if (x == std::trunc(x) && std::fabs(x) < kDoubleExactWhole) {
    end = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed).ptr;
  } else {
    // The shortest digits in exponent form give their count P and the
    // exponent X; "%g" at precision P writes plain digits when -4 <= X < P.
    end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr;
    const char* e = std::find(text, end, 'e');
    int digits = 0;
    for (const char* p = text; p < e; ++p) digits += *p >= '0' && *p <= '9';
    int exponent = 0;
    std::from_chars(e + (e + 1 < end && e[1] == '+' ? 2 : 1), end, exponent);
    if (exponent >= -4 && exponent < digits)
      end = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed).ptr;
  }
  const size_t n = std::min(size_t(end - text), size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return buffer;
}

inline std::string ShortestNumberText(double x) {
  char text[48];
  return ShortestNumberText(x, text, sizeof text);
}

}  // namespace formats
