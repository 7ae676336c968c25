/*
 * Formats printf-style text into a std::string, first into a 512-byte stack buffer, then, when
 * that is too short, in a second pass sized by the length the first pass returned.
 */
#include "formats/textformat.h"

#include <cstdio>

namespace formats {

std::string TextPrintfV(const char* format, va_list args) {
  // Most texts fit here, and take one pass.
  char small[512];
  va_list copy;
  // The first pass consumes a copy, so args is still whole for the second pass.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (size_t(n) < sizeof small) return std::string(small, size_t(n));
  // One extra byte holds the null terminator that vsnprintf writes; resize then drops it.
  std::string text(size_t(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(size_t(n));
  return text;
}

std::string TextPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = TextPrintfV(format, args);
  va_end(args);
  return text;
}

std::string Counted(unsigned long long count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace formats
