// adodb: result texts, the error object, variants and their conversions, and
// OLE dates.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "formats/calendar.h"
#include "platform/env.h"
#include "tables/adodb.h"

namespace adodb {

namespace {

// Pairs a result code with its fixed text for ResultText.
struct ResultName {
  Result code;
  const char* text;
};

// ResultText searches this table in order; a code that is not listed gets the generic
// unknown-error text.
const ResultName kResultTexts[] = {
    {kOk, "The operation completed successfully"},
    {kAlreadyInitialised, "The library is already initialised on this thread"},
    {kNotImplemented, "Not implemented"},
    {kPointer, "Invalid pointer"},
    {kFail, "Unspecified error"},
    {kTypeMismatch, "Type mismatch"},
    {kOverflow, "The value is outside the range of its new type"},
    {kNoCurrentRecord,
     "There is no current record: the cursor is at BOF or EOF, or its record was deleted"},
    {kNotSupported,
     "The operation is not supported by this recordset's cursor, lock type or provider"},
    {kNotFound, "No item of that name or number is in the collection"},
    {kClosed, "The operation is not allowed while the object is closed"},
    {kAlreadyOpen, "The operation is not allowed while the object is open"},
    {kNoProvider, "The provider cannot be found or is not available"},
    {kProviderErrors, "The provider reported errors; see its messages"},
};

}  // namespace

// An unlisted code is printed as eight hex digits: 0x1234 gives "Unknown error 0x00001234".
std::string ResultText(Result code) {
  for (const ResultName& row : kResultTexts) {
    if (row.code == code) return row.text;
  }
  char text[48];
  std::snprintf(text, sizeof text, "Unknown error 0x%08X", unsigned(code));
  return text;
}

void Raise(Result code, const std::string& source) {
  throw ComError(code, source, ResultText(code));
}

// The description is the last message, or the code's text when there are no messages; the whole
// message list travels with the error.
void RaiseProvider(const std::string& source, std::vector<std::string> messages, Result code) {
  std::string description = messages.empty() ? ResultText(code) : messages.back();
  throw ComError(code, source, description, std::move(messages));
}

// VT_BOOL and VT_CY also keep their value in the whole slot but are not counted here, because
// callers handle them separately.
bool IsWholeKind(VarType type) {
  switch (type) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
      return true;
    default:
      return false;
  }
}

// Strips ASCII white space at both ends; an all-blank text gives "".
std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && platform::AsciiIsSpace(text[begin])) begin++;
  while (end > begin && platform::AsciiIsSpace(text[end - 1])) end--;
  return text.substr(begin, end - begin);
}

// ---- OLE dates ----

namespace {


// 0100-01-01 and the day after 9999-12-31.
constexpr double kOleFirst = -657434.0;
// The end bound is exclusive, so OleDateToParts and ChangeType accept only values below it.
constexpr double kOleEnd = 2958466.0;

}  // namespace

// The whole part counts days from kOleDayZero, and the fraction is the time of day rounded to the
// nearest second. For example, -1.25 gives whole -1 and fraction 0.25, which is 21600 seconds, so
// 06:00:00 on the day before day zero.
bool OleDateToParts(double date, DateParts* parts) {
  if (!(date >= kOleFirst && date < kOleEnd)) return false;
  double whole = std::trunc(date);
  // The fraction counts into the day from midnight whatever the sign.
  int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
  auto days = int64_t(whole);
  // Rounding can reach a full day: 0.9999999999 gives 86400 seconds, which becomes 00:00:00 of the
  // next day.
  if (seconds >= 86400) {
    seconds -= 86400;
    days += 1;
  }
  CivilFromDays(days + kOleDayZero, &parts->year, &parts->month, &parts->day);
  // The year is checked again after the conversion, so results that land outside years 100 to 9999
  // are refused.
  if (parts->year < 100 || parts->year > 9999) return false;
  parts->hour = int(seconds / 3600);
  parts->minute = int(seconds / 60 % 60);
  parts->second = int(seconds % 60);
  return true;
}

double OleDateFromDays(int64_t days, double seconds) { return OleDateOf(days, seconds); }

double OleDateFromParts(const DateParts& parts) {
  // Days are counted from kOleDayZero, and the time becomes seconds into the day, so 06:30:00
  // gives 23400.
  int64_t days = DaysFromCivil(parts.year, parts.month, parts.day) - kOleDayZero;
  return OleDateFromDays(days, parts.hour * 3600.0 + parts.minute * 60.0 + parts.second);
}

// ---- variants ----

Variant Variant::Null() {
  Variant v;
  v.type_ = VT_NULL;
  return v;
}

Variant Variant::Whole(VarType type, int64_t value) {
  Variant v;
  v.type_ = type;
  v.whole_ = value;
  return v;
}

Variant Variant::Real(VarType type, double value) {
  Variant v;
  v.type_ = type;
  // A VT_R4 value is stored after rounding to float, so later reads see the single-precision
  // value, for example 0.100000001490116 for 0.1.
  v.real_ = type == VT_R4 ? double(float(value)) : value;
  return v;
}

Variant Variant::Text(std::string text) {
  Variant v;
  v.type_ = VT_BSTR;
  v.text_ = std::move(text);
  return v;
}

// A decimal is kept as its text, so no digits are lost; NumberOf parses it again when a number is
// needed.
Variant Variant::Decimal(std::string text) {
  Variant v;
  v.type_ = VT_DECIMAL;
  v.text_ = std::move(text);
  return v;
}

// Bytes share text_ with texts, which is why ChangeType can move between VT_BYTES and VT_BSTR by
// reusing text_.
Variant Variant::Bytes(std::string bytes) {
  Variant v;
  v.type_ = VT_BYTES;
  v.text_ = std::move(bytes);
  return v;
}

Variant Variant::Dispatch(std::shared_ptr<Object> object) {
  Variant v;
  v.type_ = VT_DISPATCH;
  v.object_ = std::move(object);
  return v;
}

namespace {

constexpr const char* kSource = "Variant";

[[noreturn]] void Mismatch() { Raise(kTypeMismatch, kSource); }
[[noreturn]] void Overflow() { Raise(kOverflow, kSource); }

// The bounds are inclusive. Any kind not listed falls to the signed 64-bit range, and long double
// is used so that the comparisons in ChangeType can hold the 64-bit extremes.
void WholeRange(VarType type, long double* low, long double* high) {
  switch (type) {
    case VT_I1:
      *low = -128.0L, *high = 127.0L;
      return;
    case VT_I2:
      *low = -32768.0L, *high = 32767.0L;
      return;
    case VT_I4:
      *low = -2147483648.0L, *high = 2147483647.0L;
      return;
    case VT_UI1:
      *low = 0, *high = 255.0L;
      return;
    case VT_UI2:
      *low = 0, *high = 65535.0L;
      return;
    case VT_UI4:
      *low = 0, *high = 4294967295.0L;
      return;
    case VT_UI8:
      *low = 0, *high = 18446744073709551615.0L;
      return;
    default:  // VT_I8
      *low = -9223372036854775808.0L, *high = 9223372036854775807.0L;
      return;
  }
}

// A whole text read as a number; false when it is not one.
bool ParseNumber(const std::string& text, long double* out) {
  // from_chars rejects a leading '+', so one is skipped first, and the parse must use up the whole
  // trimmed text: " +3.5 " gives 3.5, while "12abc" fails.
  std::string t = TrimBlanks(text);
  const char* first = t.data();
  const char* last = first + t.size();
  if (first != last && *first == '+') first++;
  if (first == last) return false;
  auto result = std::from_chars(first, last, *out, std::chars_format::general);
  return result.ec == std::errc() && result.ptr == last;
}

// "yyyy-mm-dd", then " hh:mm" or "Thh:mm", then ":ss".
bool ParseDate(const std::string& text, double* out) {
  // Only fixed positions are read, so the accepted lengths after trimming are 10 (date only), 16
  // (with hours and minutes) and 19 (with seconds); impossible dates such as day 31 of a 30-day
  // month fail IsCivilDate.
  std::string t = TrimBlanks(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  auto read = [&](size_t at, size_t digits, int* value) {
    if (at + digits > t.size()) return false;
    auto result = std::from_chars(t.data() + at, t.data() + at + digits, *value);
    return result.ec == std::errc() && result.ptr == t.data() + at + digits;
  };
  if (!read(0, 4, &year) || t.size() < 10 || t[4] != '-' || !read(5, 2, &month) || t[7] != '-' ||
      !read(8, 2, &day)) {
    return false;
  }
  if (t.size() > 10) {
    if ((t[10] != ' ' && t[10] != 'T') || !read(11, 2, &hour) || t.size() < 16 || t[13] != ':' ||
        !read(14, 2, &minute)) {
      return false;
    }
    if (t.size() > 16 && (t[16] != ':' || t.size() != 19 || !read(17, 2, &second))) return false;
    if (t.size() != 16 && t.size() != 19) return false;
  }
  if (!IsCivilDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return false;
  DateParts parts{year, month, day, hour, minute, second};
  *out = OleDateFromParts(parts);
  return true;
}

// The number a variant holds; kTypeMismatch for kinds that hold none.
long double NumberOf(const Variant& v) {
  // VT_UI8 is reread as unsigned, so a stored -1 counts as 18446744073709551615. Currency is
  // divided by 10000, so 125000 gives 12.5. Texts and decimals are parsed, and VT_EMPTY counts as
  // 0.
  switch (v.Type()) {
    case VT_EMPTY:
      return 0;
    case VT_BOOL:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
      return (long double)v.WholeValue();
    case VT_UI8:
      return (long double)uint64_t(v.WholeValue());
    case VT_CY:
      return (long double)v.WholeValue() / 10000.0L;
    case VT_R4:
    case VT_R8:
    case VT_DATE:
      return v.RealValue();
    case VT_DECIMAL:
    case VT_BSTR: {
      long double value = 0;
      if (!ParseNumber(v.TextValue(), &value)) Mismatch();
      return value;
    }
    default:
      Mismatch();
  }
}

std::string GeneralText(double value, int digits) {
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  return std::string(buffer, result.ptr);
}

// Negation goes through uint64_t so that the most negative value still works. Trailing fraction
// zeros are dropped: 12500 gives "1.25", 150000 gives "15" and -12345 gives "-1.2345".
std::string CurrencyText(int64_t tenThousandths) {
  bool negative = tenThousandths < 0;
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(tenThousandths) : uint64_t(tenThousandths);
  std::string text = std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", unsigned(fraction));
    std::string tail = digits;
    while (!tail.empty() && tail.back() == '0') tail.pop_back();
    text += "." + tail;
  }
  return negative ? "-" + text : text;
}

// A time of exactly midnight prints the date alone; a date outside the OLE range raises kOverflow.
std::string DateText(double date) {
  DateParts parts;
  if (!OleDateToParts(date, &parts)) Overflow();
  char text[32];
  if (parts.hour == 0 && parts.minute == 0 && parts.second == 0) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.year, parts.month,
                  parts.day, parts.hour, parts.minute, parts.second);
  }
  return text;
}

// Reals print with 7 or 15 significant digits according to their width; kinds without a text form
// raise kTypeMismatch.
std::string TextOf(const Variant& v) {
  switch (v.Type()) {
    case VT_EMPTY:
      return "";
    case VT_BOOL:
      return v.WholeValue() != 0 ? "True" : "False";
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
      return std::to_string(v.WholeValue());
    case VT_UI8:
      return std::to_string(uint64_t(v.WholeValue()));
    case VT_CY:
      return CurrencyText(v.WholeValue());
    case VT_R4:
      return GeneralText(v.RealValue(), 7);
    case VT_R8:
      return GeneralText(v.RealValue(), 15);
    case VT_DATE:
      return DateText(v.RealValue());
    case VT_BSTR:
    case VT_DECIMAL:
      return v.TextValue();
    default:
      Mismatch();
  }
}

// Compares the trimmed text with `word`, ignoring ASCII case, so " TRUE " matches "True".
bool AsciiWord(const std::string& text, const char* word) {
  return platform::AsciiEqualsIgnoreCase(TrimBlanks(text), word);
}

}  // namespace

// Converting to the same kind returns the value unchanged. Null, dispatch and error values never
// convert, and bytes convert only to text; every other source then goes through the target's case
// below.
Variant Variant::ChangeType(VarType target) const {
  if (target == type_) return *this;
  switch (type_) {
    case VT_NULL:
    case VT_DISPATCH:
    case VT_ERROR:
      Mismatch();
    case VT_BYTES:
      if (target == VT_BSTR) return Text(text_);
      Mismatch();
    default:
      break;
  }
  switch (target) {
    case VT_EMPTY:
      return Variant();
    case VT_NULL:
      return Null();
    case VT_BSTR:
      return Text(TextOf(*this));
    case VT_BYTES:
      if (type_ == VT_BSTR) return Bytes(text_);
      Mismatch();
    case VT_DECIMAL: {
      long double value = NumberOf(*this);
      // NumberOf runs first, so text that is not a number raises kTypeMismatch before it is kept.
      // Decimals keep the trimmed source text, currency keeps its exact digits, whole kinds print
      // their whole slot as a signed 64-bit number, and reals print 17 significant digits.
      if (type_ == VT_BSTR || type_ == VT_DECIMAL) return Decimal(TrimBlanks(text_));
      if (type_ == VT_CY) return Decimal(CurrencyText(whole_));
      if (IsWholeKind(type_) || type_ == VT_BOOL || type_ == VT_EMPTY)
        return Decimal(TextOf(Whole(VT_I8, whole_)));
      return Decimal(GeneralText(double(value), 17));
    }
    case VT_BOOL: {
      // "True" and "False" match in any case; other texts go through their number, so "2" gives
      // true and "yes" raises kTypeMismatch.
      if (type_ == VT_BSTR && AsciiWord(text_, "True")) return Bool(true);
      if (type_ == VT_BSTR && AsciiWord(text_, "False")) return Bool(false);
      return Bool(NumberOf(*this) != 0);
    }
    case VT_R4: {
      long double value = NumberOf(*this);
      // NaN passes through. Infinity exceeds FLT_MAX and so overflows here, whereas the VT_R8 case
      // lets infinity through.
      if (std::isnan(value)) return Real(VT_R4, double(value));
      if (std::fabs(value) > (long double)FLT_MAX) Overflow();
      return Real(VT_R4, double(value));
    }
    case VT_R8: {
      long double value = NumberOf(*this);
      if (std::fabs(value) > (long double)DBL_MAX && !std::isinf(value)) Overflow();
      return Real(VT_R8, double(value));
    }
    case VT_DATE: {
      double date = 0;
      // Text is first tried in the date form and only then read as a number, so "45000" becomes
      // the date value 45000.
      if (type_ == VT_BSTR && ParseDate(text_, &date)) return Date(date);
      long double value = NumberOf(*this);
      if (!(value >= kOleFirst && value < kOleEnd)) Overflow();
      return Date(double(value));
    }
    case VT_CY: {
      // The value is rounded to whole ten-thousandths with nearbyint: 1.23456 gives 12345.6, which
      // becomes 12346.
      long double value = std::nearbyint(NumberOf(*this) * 10000.0L);
      if (!(value >= -9223372036854775808.0L && value <= 9223372036854775807.0L)) Overflow();
      return Currency(int64_t(value));
    }
    default:
      break;
  }
  // Only whole kinds remain. NaN overflows, and the value is rounded before the range check: 255.4
  // fits VT_UI1 as 255, while 255.6 rounds to 256 and overflows.
  if (!IsWholeKind(target)) Mismatch();
  long double value = NumberOf(*this);
  if (std::isnan(value)) Overflow();
  value = std::nearbyint(value);
  long double low = 0, high = 0;
  WholeRange(target, &low, &high);
  if (value < low || value > high) Overflow();
  // A VT_UI8 value is stored as its unsigned bit pattern in the signed whole slot, which NumberOf
  // and TextOf read back as unsigned.
  if (target == VT_UI8) return Whole(target, int64_t(uint64_t(value)));
  return Whole(target, int64_t(value));
}

}  // namespace adodb
