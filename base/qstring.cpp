/*
 * Small C-string and path helpers, a day/month/year parser and a date-to-seconds converter, and a
 * binary search over records of any stride. The string helpers edit buffers in place and keep the
 * caller's pointer. The path helpers share one separator set and a single dot lookup. BinarySearch
 * returns either the first equal element or the last one below the key, and BinarySearchExact
 * narrows that result to exact matches only.
 */
#include "base/qstring.h"

#include <climits>
#include <cstring>

#include "formats/calendar.h"
#include "platform/env.h"

using platform::AsciiIsLower;
using platform::AsciiIsSpace;
using platform::AsciiIsUpper;
using platform::AsciiLower;
using platform::AsciiUpper;

// The rest of the text, terminator included, is shifted down, so the caller's pointer still heads
// the trimmed string; a null pointer is returned as is.
char* StrTrimLeft(char* text) {
  if (!text) return text;
  char* p = text;
  while (*p && AsciiIsSpace(*p)) ++p;
  if (p != text) std::memmove(text, p, std::strlen(p) + 1);
  return text;
}

// Trailing spaces are cut first by writing terminators, so the left trim moves fewer bytes.
char* StrTrim(char* text) {
  if (!text) return text;
  size_t n = std::strlen(text);
  while (n > 0 && AsciiIsSpace(text[n - 1])) text[--n] = '\0';
  return StrTrimLeft(text);
}

// Returns the full source length, so a result of size or more means the copy was cut: "abcdef"
// with size 4 stores "abc" and returns 6. Size 0 writes nothing.
size_t StrCopySized(char* destination, const char* source, size_t size) {
  size_t length = std::strlen(source);
  if (size == 0) return length;
  size_t n = length < size - 1 ? length : size - 1;
  std::memcpy(destination, source, n);
  destination[n] = '\0';
  return length;
}

// Behaves like strtok_r: leading delimiters are skipped and one delimiter after the token is
// overwritten. At the end save is left on the terminator, so every later call returns null.
char* StrTokenize(char* text, const char* delimiters, char** save) {
  char* p = text ? text : *save;
  if (!p) return nullptr;
  p += std::strspn(p, delimiters);
  if (*p == '\0') {
    *save = p;
    return nullptr;
  }
  char* end = p + std::strcspn(p, delimiters);
  if (*end) {
    *end = '\0';
    *save = end + 1;
  } else {
    *save = end;
  }
  return p;
}

// Digits accumulate in 64 bits. Text with no digits gives 0.
int32_t StrToInt(const char* text) {
  if (!text) return 0;
  while (AsciiIsSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  while (platform::AsciiIsDigit(*text)) {
    value = value * 10 + (*text++ - '0');
    // The cap at INT32_MAX + 1 stops long digit strings from overflowing and still lets
    // "-2147483648" give INT32_MIN.
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  // A positive value over the range clamps: "9999999999" gives INT32_MAX, and "-9999999999" gives
  // INT32_MIN.
  if (value > INT32_MAX) value = INT32_MAX;
  return int32_t(value);
}

// A drive letter's ':' ends a folder's name too.
constexpr std::string_view kPathSeparators = "\\/:";

// Returns a pointer to the dot inside path itself, or null when SplitPath reports no dot.
const char* FileExtension(const char* path) {
  if (!path) return nullptr;
  const size_t dot = platform::SplitPath(path, kPathSeparators).dot;
  return dot == std::string_view::npos ? nullptr : path + dot;
}

char* FileExtension(char* path) {
  return const_cast<char*>(FileExtension(static_cast<const char*>(path)));
}

const char* FileNamePart(const char* path) {
  if (!path) return path;
  return path + platform::SplitPath(path, kPathSeparators).name;
}

// The extension gains a leading dot and is capped at 31 characters. It then takes the case of the
// old extension: "DATA.TXT" with "csv" gives "DATA.CSV", and "a.txt" with "CSV" gives "a.csv". A
// mixed-case old extension keeps the new one as given.
std::string FileSetExtension(const std::string& path, const char* extension) {
  std::string ext = extension ? extension : "";
  if (ext.empty() || ext[0] != '.') ext.insert(ext.begin(), '.');
  if (ext.size() > 31) ext.resize(31);
  const char* old = FileExtension(path.c_str());
  if (!old) return path + ext;
  bool hasLower = false, hasUpper = false;
  for (const char* p = old + 1; *p; ++p) {
    hasLower |= AsciiIsLower(*p);
    hasUpper |= AsciiIsUpper(*p);
  }
  if (!hasLower)
    for (char& c : ext) c = AsciiUpper(c);
  else if (!hasUpper)
    for (char& c : ext) c = AsciiLower(c);
  return path.substr(0, size_t(old - path.c_str())) + ext;
}

void FileSetExtension(char* path, size_t size, const char* extension) {
  if (!path || size == 0) return;
  std::string result = FileSetExtension(std::string(path), extension);
  StrCopySized(path, result.c_str(), size);
}

// A null text, or one with fewer than three fields, leaves 1 January 1970. Years of 1901 and later
// become years since 1900; smaller years are stored as given, so "5/3/99" gives tm_year 99.
void DateParse(struct tm* record, const char* text) {
  std::memset(record, 0, sizeof *record);
  record->tm_mday = 1;
  record->tm_mon = 0;
  record->tm_year = 70;
  if (!text) return;
  char copy[256];
  StrCopySized(copy, text, sizeof copy);
  char* save = nullptr;
  const char* day = StrTokenize(copy, "/-.", &save);
  const char* month = day ? StrTokenize(nullptr, "/-.", &save) : nullptr;
  const char* year = month ? StrTokenize(nullptr, "/-.", &save) : nullptr;
  if (!year) return;
  record->tm_mday = StrToInt(day);
  record->tm_mon = StrToInt(month) - 1;
  int y = StrToInt(year);
  record->tm_year = y >= 1901 ? y - 1900 : y;
}

// Year counts from 1900. A month outside 0..11 carries into the year: month 13 becomes month 1 of
// the next year, and month -1 becomes month 11 of the year before.
int32_t DateToSeconds(int year, int second, int minute, int hour, int day, int month) {
  if (year > 139) return -1;
  int64_t y = year;
  int64_t m = month;
  if (m < 0 || m > 11) {
    int64_t years = m / 12;
    m %= 12;
    if (m < 0) {
      m += 12;
      --years;
    }
    y += years;
  }
  // The check after the carry lets year 68 with month 12 pass as year 69, month 0.
  if (y < 69 || y > 139) return -1;
  // The day of the month may lie outside the month: it counts on from the
  // month's first day.
  int64_t days = DaysFromCivil(1900 + y, int(m) + 1, 1) + (int64_t(day) - 1);
  // Every step in signed 32-bit range, as the file formats store it.
  auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  int64_t v = days;
  if (!fits(v)) return -1;
  v = v * 24 + hour;
  if (!fits(v)) return -1;
  v = v * 60 + minute;
  if (!fits(v)) return -1;
  v = v * 60 + second;
  if (!fits(v)) return -1;
  return int32_t(v);
}

// compare gives the sign of the key against an element. On a match the search steps back to the
// first equal element. On a miss it returns the last element below the key, or -1 when the key
// precedes them all. With 10, 20, 30 and key 25: probe 20 (key above), then 30 (key below), then
// step back to index 1. With key 5 the result is -1.
int32_t BinarySearch(const void* context, const void* first, int32_t count, size_t stride,
                     BinarySearchCompare compare) {
  if (count <= 0) return -1;
  const auto* base = static_cast<const unsigned char*>(first);
  auto at = [&](int32_t i) { return base + size_t(i) * stride; };
  int32_t low = 0, high = count - 1, middle = 0;
  while (low <= high) {
    middle = low + (high - low) / 2;
    int c = compare(context, at(middle));
    if (c == 0) {
      while (middle > 0 && compare(context, at(middle - 1)) == 0) --middle;
      return middle;
    }
    if (c < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  if (middle == 0) return compare(context, at(0)) > 0 ? 0 : -1;
  while (middle > 0 && compare(context, at(middle)) < 0) --middle;
  return middle;
}

// Returns an index only when that element equals the key; the index is the first of any run of
// equal elements.
int32_t BinarySearchExact(const void* context, const void* first, int32_t count, size_t stride,
                          BinarySearchCompare compare) {
  int32_t i = BinarySearch(context, first, count, stride, compare);
  if (i < 0) return -1;
  const auto* element = static_cast<const unsigned char*>(first) + size_t(i) * stride;
  return compare(context, element) == 0 ? i : -1;
}
