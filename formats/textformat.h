// printf into a std::string of any length: the one formatter of the tree's
// messages, log lines and file texts that are built as strings; and a count
// with its noun in the singular or the plural.
#pragma once

#include <cstdarg>
#include <string>

namespace formats {

// The text format and the arguments make; empty when the format cannot be
// written (an encoding error). args is used up.
std::string TextPrintfV(const char* format, va_list args);
std::string TextPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "1 record", "0 records", "2 records": a count and its noun, which takes
// an "s" unless the count is one.
std::string Counted(unsigned long long count, const char* noun);

}  // namespace formats
