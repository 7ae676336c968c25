/*
 * Holds one value of the kinds named in kTypeNames in a _varstruct and converts between them.
 * Assignment sets the kind and the value. STRING text lives in a malloc buffer whose size
 * m_uTextCapacity records; a buffer that is large enough is reused, and FreeText frees it only
 * when that size is nonzero. ChangeType builds the converted value in a fresh _varstruct through
 * the FromWhole, FromReal or FromText helpers and installs it with Commit; on failure it clears
 * the variant and rethrows. The conversion operators read the value without changing its kind and
 * write text and date results into the scratch fields m_szText, m_Date and m_DateTime, which the
 * next such call replaces.
 */
#include "tables/qvariant.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "base/qstring.h"
#include "platform/env.h"

namespace {

constexpr const char* kClass = "CQmsVariant";
constexpr char kDateZero[] = "00000000";
// Eight date zeros followed by the time, 16 characters in all, matching kDateTimeLength.
constexpr char kDateTimeZero[] = "0000000000:00:00";
constexpr char kMidnight[] = "00:00:00";
constexpr size_t kDateLength = 8;
constexpr size_t kDateTimeLength = 16;

// ---- numbers to whole numbers, cut as the table library defines it: toward
// zero, and the "indefinite integer" (the lowest value) when out of range ----

int32_t CutToInt32(double value) {
  // NaN fails both tests and also gives INT32_MIN; inside the range the cast cuts toward zero, so
  // -2147483648.7 gives -2147483648 and 3e9 gives INT32_MIN.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return int32_t(value);
}

int64_t CutToInt64(double value) {
  // The lower bound is exactly -2^63 and inclusive and the upper bound 2^63 exclusive, so every
  // value that passes fits int64_t.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
  return int64_t(value);
}

float Narrow(double value) {
  // Values beyond the float range become infinities rather than going through an out-of-range
  // conversion; NaN passes both tests unchanged.
  if (value > double(FLT_MAX)) return std::numeric_limits<float>::infinity();
  if (value < -double(FLT_MAX)) return -std::numeric_limits<float>::infinity();
  return float(value);
}

// ---- texts to numbers, as atoi, atol and atof read them ----

int32_t TextToInt(const char* text) { return text ? StrToInt(text) : 0; }

double TextToDouble(const char* text) {
  if (text == nullptr) return 0.0;
  while (platform::AsciiIsSpace(*text)) text++;
  const char* start = text;
  // from_chars accepts no leading '+', so one is skipped; "+-5" keeps its '+', fails to parse and
  // gives 0.
  if (*start == '+' && start[1] != '-') start++;
  const char* end = start + std::strlen(start);
  double value = 0.0;
  auto result = std::from_chars(start, end, value, std::chars_format::general);
  if (result.ec == std::errc()) return value;
  // Any other failure, such as text with no digits, gives 0.0.
  if (result.ec != std::errc::result_out_of_range) return 0.0;
  // Out of range: too large unless the exponent is negative or the digits
  // start with a zero.
  bool negative = *start == '-';
  const char* digits = negative ? start + 1 : start;
  const char* exponent = std::strpbrk(digits, "eE");
  // For example, 1e-999 gives 0, 1e999 gives HUGE_VAL and -1e999 gives -HUGE_VAL.
  bool tiny = (exponent && exponent[1] == '-') || *digits == '0' || *digits == '.';
  double magnitude = tiny ? 0.0 : HUGE_VAL;
  return negative ? -magnitude : magnitude;
}

// ---- numbers to texts ----

// "%f" (precision 6) or "%.0f" of a value.
std::string FixedText(double value, int precision) {
  // 400 bytes hold the fixed form of any finite double: up to 309 integer digits, a sign, a point
  // and 6 decimals.
  char buffer[400];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  // When the text does not fit, the result is a single '*'.
  if (result.ec != std::errc()) return "*";
  return std::string(buffer, result.ptr);
}

std::string WholeText(int32_t value) { return std::to_string(value); }

// Zero-padded to width after the sign, as the 0 flag of "%08d" pads; texts
// that are not numbers (inf, nan) are padded with blanks in front.
std::string ZeroPadded(std::string text, size_t width) {
  if (text.size() >= width) return text;
  // For example, "-12" at width 8 becomes "-0000012", while "inf" becomes five blanks followed by
  // "inf".
  size_t at = (text[0] == '-') ? 1 : 0;
  bool number = platform::AsciiIsDigit(text[at]);
  text.insert(number ? at : 0, width - text.size(), number ? '0' : ' ');
  return text;
}

// The date text of a whole number ("%08d") or of a double ("%08.0f").
std::string DateOfWhole(int32_t value) { return ZeroPadded(WholeText(value), kDateLength); }
// Rounded, not cut: 123.6 prints as "124" and becomes "00000124".
std::string DateOfReal(double value) { return ZeroPadded(FixedText(value, 0), kDateLength); }

// Copies at most limit characters and a terminator into a fixed text.
template <size_t N>
void SetFixed(char (&field)[N], const char* text, size_t limit) {
  // N of at least 2 leaves room for one character and the terminator.
  static_assert(N >= 2);
  size_t n = std::strlen(text);
  if (n > limit) n = limit;
  // Both bounds hold: at most limit characters, and never past the field's last byte, which is
  // kept for the terminator.
  if (n > N - 1) n = N - 1;
  std::memcpy(field, text, n);
  field[n] = 0;
}

// A date-time text: the date part (cut to 8) followed by "00:00:00".
template <size_t N>
void SetDateTimeOf(char (&field)[N], const std::string& date) {
  // The joined text is cut to 16 characters, so "00000042" gives "0000004200:00:00".
  SetFixed(field, (date + kMidnight).c_str(), kDateTimeLength);
}

// A new C-heap text of exactly size bytes holding text (cut to size - 1).
char* NewText(const char* text, size_t size) {
  char* buffer = static_cast<char*>(std::malloc(size));
  if (buffer == nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
  StrCopySized(buffer, text, size);
  return buffer;
}

// The text of the kinds that hold one (STRING, possibly without text, DATE
// and DATETIME); null for the others.
const char* KindText(const _varstruct& vs) {
  // A STRING may hand back null; DATE and DATETIME hand back their inline arrays, which are never
  // null.
  switch (vs.vt) {
    case QMS_VARIANT_STRING:
      return vs.value.pszVal;
    case QMS_VARIANT_DATE:
      return vs.value.dateVal.szDate;
    case QMS_VARIANT_DATETIME:
      return vs.value.dateTimeVal.szDateTime;
    default:
      return nullptr;
  }
}

bool InRange(QMS_VARIANT_TYPE type) {
  // Relies on the kinds from EMPTY to DATETIME being consecutive values, in the same order that
  // kTypeNames lists them.
  return type >= QMS_VARIANT_EMPTY && type <= QMS_VARIANT_DATETIME;
}

const char* const kTypeNames[13] = {
    "QMS_VARIANT_EMPTY",    "QMS_VARIANT_BOOLEAN", "QMS_VARIANT_CHAR",     "QMS_VARIANT_DOUBLE",
    "QMS_VARIANT_FLOAT",    "QMS_VARIANT_INT",     "QMS_VARIANT_LONG",     "QMS_VARIANT_STRING",
    "QMS_VARIANT_ULONG",    "QMS_VARIANT_USHORT",  "QMS_VARIANT_VOIDSTAR", "QMS_VARIANT_DATE",
    "QMS_VARIANT_DATETIME",
};

}  // namespace

const char* QmsVariantTypeName(QMS_VARIANT_TYPE type) {
  // Indexes the names by the kind's value, so the table's order must follow the enum's; kinds out
  // of range give null.
  return InRange(type) ? kTypeNames[type] : nullptr;
}

// ---- construction ----

CQmsVariant::CQmsVariant() {
  // Zeroing the whole struct gives an EMPTY value with null text; the scratch date is then set to
  // eight zeros and the other scratch texts are emptied.
  std::memset(&m_vs, 0, sizeof m_vs);
  SetFixed(m_Date.szDate, kDateZero, kDateLength);
  m_DateTime.szDateTime[0] = 0;
  m_szText[0] = 0;
}

// Each typed constructor starts from the empty state and then runs the matching assignment, so
// both paths set the kind and the value the same way.
CQmsVariant::CQmsVariant(QBOOL value) : CQmsVariant() { *this = value; }
CQmsVariant::CQmsVariant(char value) : CQmsVariant() { *this = value; }
CQmsVariant::CQmsVariant(double value) : CQmsVariant() { *this = value; }
CQmsVariant::CQmsVariant(float value) : CQmsVariant() { *this = value; }
CQmsVariant::CQmsVariant(int value) : CQmsVariant() { *this = value; }
CQmsVariant::CQmsVariant(long value) : CQmsVariant() { *this = value; }
CQmsVariant::CQmsVariant(unsigned int value) : CQmsVariant() { *this = value; }
CQmsVariant::CQmsVariant(unsigned long value) : CQmsVariant() { *this = value; }
CQmsVariant::CQmsVariant(unsigned short value) : CQmsVariant() { *this = value; }
CQmsVariant::CQmsVariant(void* value) : CQmsVariant() { *this = value; }
CQmsVariant::CQmsVariant(const _qmsdate& value) : CQmsVariant() { *this = value; }
CQmsVariant::CQmsVariant(const _qmsdatetime& value) : CQmsVariant() { *this = value; }

CQmsVariant::CQmsVariant(const char* text) : CQmsVariant() {
  // Setting STRING first means a null pointer yields a STRING without text rather than an EMPTY
  // value, since operator= would reject the null.
  m_vs.vt = QMS_VARIANT_STRING;
  if (text != nullptr) *this = text;
}

CQmsVariant::CQmsVariant(const CQmsStringPtr& text) : CQmsVariant() {
  // A null pointer becomes an empty text, so the result is always a STRING with a buffer of its
  // own.
  const char* chars = text;
  *this = chars ? chars : "";
}

// Repeats the default constructor's setup by hand and then copies the other value; STRING text is
// duplicated into a buffer of its own.
CQmsVariant::CQmsVariant(const CQmsVariant& other) : CQmsObject(), CQmsCollectable(), CQmsTest() {
  std::memset(&m_vs, 0, sizeof m_vs);
  SetFixed(m_Date.szDate, kDateZero, kDateLength);
  m_DateTime.szDateTime[0] = 0;
  m_szText[0] = 0;
  initFromVarStruct(other.m_vs);
}

CQmsVariant::CQmsVariant(const _varstruct& other) : CQmsVariant() { initFromVarStruct(other); }

CQmsVariant::~CQmsVariant() { FreeText(); }

// ---- the value's storage ----

void CQmsVariant::FreeText() {
  // Only a STRING holds text here; a capacity of 0 marks text with no recorded buffer size, whose
  // pointer is dropped without free.
  if (m_vs.vt == QMS_VARIANT_STRING && m_vs.value.pszVal != nullptr) {
    if (m_uTextCapacity != 0) std::free(m_vs.value.pszVal);
    m_vs.value.pszVal = nullptr;
  }
  // The capacity is reset for every kind, so a later text assignment never reuses a stale size.
  m_uTextCapacity = 0;
}

void CQmsVariant::Clear() {
  // An empty value is left as it is; otherwise the text is freed, the struct zeroed and the
  // scratch date reset to eight zeros.
  if (m_vs.vt == QMS_VARIANT_EMPTY && m_vs.value.iVal == 0) return;
  FreeText();
  std::memset(&m_vs, 0, sizeof m_vs);
  SetFixed(m_Date.szDate, kDateZero, kDateLength);
}

void CQmsVariant::SetTyped(QMS_VARIANT_TYPE type) {
  // The same kind keeps its current storage, so a STRING keeps its buffer; a new kind clears first
  // so that no text is left behind.
  if (m_vs.vt != type) {
    Clear();
    m_vs.vt = type;
  }
}

void CQmsVariant::Commit(const _varstruct& next, uint32_t capacity) {
  // The old text is freed before the struct is overwritten; next must already hold its own text,
  // and capacity is that text's size, or 0 for the other kinds.
  FreeText();
  m_vs = next;
  m_uTextCapacity = capacity;
}

void CQmsVariant::initFromVarStruct(const _varstruct& source) {
  // Copying a variant's own struct onto itself would otherwise free the text being copied.
  if (&source == &m_vs) return;
  // A change of kind clears first, so old STRING text is freed before other bytes overwrite the
  // pointer.
  if (m_vs.vt != source.vt) Clear();
  if (source.vt != QMS_VARIANT_STRING) {
    m_vs = source;
    return;
  }
  const char* text = source.value.pszVal;
  if (text == nullptr) {
    // A STRING without text stays one.
    FreeText();
    m_vs.vt = QMS_VARIANT_STRING;
    return;
  }
  // Source text that already is this variant's buffer needs no copy.
  if (m_vs.vt == QMS_VARIANT_STRING && text == m_vs.value.pszVal) return;
  size_t needed = std::strlen(text) + 1;
  // The capacity is kept in 32 bits, so longer texts are refused as out of memory.
  if (needed > UINT32_MAX) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
  // A new buffer is needed unless this is already a STRING whose buffer holds at least needed
  // bytes; a capacity of 6 takes "abc" (needed 4) in place.
  if (m_vs.vt != QMS_VARIANT_STRING || m_vs.value.pszVal == nullptr || m_uTextCapacity < needed) {
    char* buffer = static_cast<char*>(std::malloc(needed));
    if (buffer == nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
    // The old text is freed only once the new buffer is in hand, so a failed malloc leaves the old
    // value whole.
    FreeText();
    m_vs.vt = QMS_VARIANT_STRING;
    m_vs.value.pszVal = buffer;
    m_uTextCapacity = uint32_t(needed);
  }
  std::memcpy(m_vs.value.pszVal, text, needed);
}

// ---- assignment ----

CQmsVariant& CQmsVariant::operator=(QBOOL value) {
  SetTyped(QMS_VARIANT_BOOLEAN);
  m_vs.value.bVal = value;
  return *this;
}

CQmsVariant& CQmsVariant::operator=(char value) {
  SetTyped(QMS_VARIANT_CHAR);
  m_vs.value.cVal = value;
  return *this;
}

CQmsVariant& CQmsVariant::operator=(double value) {
  SetTyped(QMS_VARIANT_DOUBLE);
  m_vs.value.dblVal = value;
  return *this;
}

CQmsVariant& CQmsVariant::operator=(float value) {
  SetTyped(QMS_VARIANT_FLOAT);
  m_vs.value.fltVal = value;
  return *this;
}

CQmsVariant& CQmsVariant::operator=(int value) {
  SetTyped(QMS_VARIANT_INT);
  m_vs.value.iVal = int32_t(value);
  return *this;
}

CQmsVariant& CQmsVariant::operator=(long value) {
  SetTyped(QMS_VARIANT_LONG);
  // Only the low 32 bits are kept: 0x100000005 stores 5.
  m_vs.value.lVal = int32_t(uint32_t(value));
  return *this;
}

CQmsVariant& CQmsVariant::operator=(unsigned int value) {
  SetTyped(QMS_VARIANT_ULONG);
  // unsigned int and unsigned long both become ULONG, cut to 32 bits.
  m_vs.value.ulVal = uint32_t(value);
  return *this;
}

CQmsVariant& CQmsVariant::operator=(unsigned long value) {
  SetTyped(QMS_VARIANT_ULONG);
  m_vs.value.ulVal = uint32_t(value);
  return *this;
}

CQmsVariant& CQmsVariant::operator=(unsigned short value) {
  SetTyped(QMS_VARIANT_USHORT);
  m_vs.value.usVal = value;
  return *this;
}

CQmsVariant& CQmsVariant::operator=(void* value) {
  SetTyped(QMS_VARIANT_VOIDSTAR);
  m_vs.value.pVal = value;
  return *this;
}

CQmsVariant& CQmsVariant::operator=(const _qmsdate& value) {
  SetTyped(QMS_VARIANT_DATE);
  // Up to 9 characters: the text ends at the last one whatever it holds.
  std::memcpy(m_vs.value.dateVal.szDate, value.szDate, sizeof value.szDate);
  m_vs.value.dateVal.szDate[kDateLength] = 0;
  return *this;
}

CQmsVariant& CQmsVariant::operator=(const _qmsdatetime& value) {
  SetTyped(QMS_VARIANT_DATETIME);
  std::memcpy(m_vs.value.dateTimeVal.szDateTime, value.szDateTime, sizeof value.szDateTime);
  // As with DATE, the seventeenth byte is forced to a terminator.
  m_vs.value.dateTimeVal.szDateTime[kDateTimeLength] = 0;
  return *this;
}

CQmsVariant& CQmsVariant::operator=(const char* text) {
  try {
    // A null pointer raises QMS_FATAL_BAD_POINTER, which the catch below reports, and the value
    // stays unchanged.
    if (text == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    if (m_vs.vt == QMS_VARIANT_STRING && text == m_vs.value.pszVal) return *this;
    size_t needed = std::strlen(text) + 1;
    if (needed > UINT32_MAX) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
    if (m_vs.vt == QMS_VARIANT_STRING && m_vs.value.pszVal != nullptr &&
        m_uTextCapacity >= needed) {
      // memmove, because text may point into this variant's own buffer, such as the tail of its
      // current text.
      std::memmove(m_vs.value.pszVal, text, needed);
      return *this;
    }
    // The new buffer is allocated and filled before the old value is touched, so a failed malloc
    // leaves that value unchanged.
    char* buffer = static_cast<char*>(std::malloc(needed));
    if (buffer == nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
    std::memcpy(buffer, text, needed);
    // From another kind SetTyped clears the value; from a STRING it keeps the buffer that is too
    // small, which FreeText then releases.
    SetTyped(QMS_VARIANT_STRING);
    FreeText();
    m_vs.value.pszVal = buffer;
    m_uTextCapacity = uint32_t(needed);
  } catch (long code) {
    // Failures are reported here and not rethrown, and the caller gets *this unchanged.
    QmsReport(code, QMS_SITE(kClass, "operator=", "operator= failed"));
  }
  return *this;
}

CQmsVariant& CQmsVariant::operator=(const CQmsVariant& other) {
  if (&other != this) initFromVarStruct(other.m_vs);
  return *this;
}

CQmsVariant& CQmsVariant::operator=(const _varstruct& other) {
  initFromVarStruct(other);
  return *this;
}

// ---- ChangeType ----

void CQmsVariant::ChangeType(QMS_VARIANT_TYPE target) {
  if (target == m_vs.vt) return;
  try {
    // A target out of range raises before any helper runs, and the catch then clears the value.
    if (!InRange(target)) QmsRaise(QMS_SEVERE_INVALID_TYPE);
    switch (m_vs.vt) {
      case QMS_VARIANT_EMPTY:
        ChangeTypeFromEmpty(target);
        break;
      case QMS_VARIANT_BOOLEAN:
        ChangeTypeFromBoolean(target);
        break;
      case QMS_VARIANT_CHAR:
        ChangeTypeFromChar(target);
        break;
      case QMS_VARIANT_DOUBLE:
        ChangeTypeFromDouble(target);
        break;
      case QMS_VARIANT_FLOAT:
        ChangeTypeFromFloat(target);
        break;
      case QMS_VARIANT_INT:
        ChangeTypeFromInt(target);
        break;
      case QMS_VARIANT_LONG:
        ChangeTypeFromLong(target);
        break;
      case QMS_VARIANT_STRING:
        ChangeTypeFromString(target);
        break;
      case QMS_VARIANT_ULONG:
        ChangeTypeFromUlong(target);
        break;
      case QMS_VARIANT_USHORT:
        ChangeTypeFromUshort(target);
        break;
      case QMS_VARIANT_VOIDSTAR:
        ChangeTypeFromVoidstar(target);
        break;
      case QMS_VARIANT_DATE:
        ChangeTypeFromDate(target);
        break;
      case QMS_VARIANT_DATETIME:
        ChangeTypeFromDateTime(target);
        break;
      default:
        QmsRaise(QMS_SEVERE_INVALID_TYPE);
    }
  } catch (long code) {
    // Any failure leaves the variant EMPTY before the report, and the same code is then rethrown
    // to the caller.
    Clear();
    QmsReport(code, QMS_SITE(kClass, "ChangeType", "ChangeType failed"));
    throw;
  }
}

void CQmsVariant::ChangeTypeFromEmpty(QMS_VARIANT_TYPE target) {
  _varstruct next;
  // Every target starts from zero: numbers are 0, BOOLEAN is false and VOIDSTAR is null.
  std::memset(&next, 0, sizeof next);
  next.vt = target;
  // DATE and DATETIME start at their own zero texts, which the QBOOL test and ChangeType read as
  // false.
  if (target == QMS_VARIANT_DATE) SetFixed(next.value.dateVal.szDate, kDateZero, kDateLength);
  if (target == QMS_VARIANT_DATETIME)
    SetFixed(next.value.dateTimeVal.szDateTime, kDateTimeZero, kDateTimeLength);
  // STRING: a STRING without text.
  Commit(next, 0);
}

void CQmsVariant::ChangeTypeFromBoolean(QMS_VARIANT_TYPE target) {
  if (target == QMS_VARIANT_CHAR) {
    m_vs.vt = target;  // the stored byte, read as a character
    return;
  }
  if (target == QMS_VARIANT_STRING) {
    // STRING gets the word TRUE or FALSE; the other targets go through ChangeTypeFromWhole with 0
    // or 1.
    const char* text = m_vs.value.bVal ? "TRUE" : "FALSE";
    size_t size = std::strlen(text) + 1;
    _varstruct next;
    std::memset(&next, 0, sizeof next);
    next.vt = target;
    next.value.pszVal = NewText(text, size);
    Commit(next, uint32_t(size));
    return;
  }
  ChangeTypeFromWhole(m_vs.value.bVal != 0, target);
}

void CQmsVariant::ChangeTypeFromChar(QMS_VARIANT_TYPE target) {
  // A character has no date form, so these targets raise and ChangeType then clears the value.
  if (target == QMS_VARIANT_DATE || target == QMS_VARIANT_DATETIME)
    QmsRaise(QMS_SEVERE_INVALID_TYPE);
  if (target == QMS_VARIANT_STRING) {
    // One character plus the terminator gives a capacity of 2; a NUL character gives an empty
    // text.
    const char text[2] = {m_vs.value.cVal, 0};
    _varstruct next;
    std::memset(&next, 0, sizeof next);
    next.vt = target;
    next.value.pszVal = NewText(text, sizeof text);
    Commit(next, sizeof text);
    return;
  }
  // Sign-extended: the byte 0xFF becomes -1, so INT gives -1 and ULONG gives 4294967295.
  ChangeTypeFromWhole(static_cast<signed char>(m_vs.value.cVal), target);
}

void CQmsVariant::ChangeTypeFromDouble(QMS_VARIANT_TYPE target) {
  ChangeTypeFromReal(m_vs.value.dblVal, target);
}
void CQmsVariant::ChangeTypeFromFloat(QMS_VARIANT_TYPE target) {
  ChangeTypeFromReal(m_vs.value.fltVal, target);
}
void CQmsVariant::ChangeTypeFromInt(QMS_VARIANT_TYPE target) {
  ChangeTypeFromWhole(m_vs.value.iVal, target);
}
void CQmsVariant::ChangeTypeFromLong(QMS_VARIANT_TYPE target) {
  ChangeTypeFromWhole(m_vs.value.lVal, target);
}
void CQmsVariant::ChangeTypeFromUlong(QMS_VARIANT_TYPE target) {
  ChangeTypeFromWhole(m_vs.value.ulVal, target);
}
void CQmsVariant::ChangeTypeFromUshort(QMS_VARIANT_TYPE target) {
  ChangeTypeFromWhole(m_vs.value.usVal, target);
}
void CQmsVariant::ChangeTypeFromString(QMS_VARIANT_TYPE target) {
  // STRING, DATE and DATETIME all convert from their text; a STRING without text passes null.
  ChangeTypeFromText(KindText(m_vs), target);
}
void CQmsVariant::ChangeTypeFromDate(QMS_VARIANT_TYPE target) {
  ChangeTypeFromText(KindText(m_vs), target);
}
void CQmsVariant::ChangeTypeFromDateTime(QMS_VARIANT_TYPE target) {
  ChangeTypeFromText(KindText(m_vs), target);
}

void CQmsVariant::ChangeTypeFromVoidstar(QMS_VARIANT_TYPE target) {
  auto bits = reinterpret_cast<uintptr_t>(m_vs.value.pVal);
  // Only whole-number targets are allowed; DOUBLE, FLOAT, STRING, DATE and DATETIME raise
  // QMS_SEVERE_INVALID_TYPE.
  switch (target) {
    case QMS_VARIANT_EMPTY:
    case QMS_VARIANT_BOOLEAN:
    case QMS_VARIANT_CHAR:
    case QMS_VARIANT_INT:
    case QMS_VARIANT_LONG:
    case QMS_VARIANT_ULONG:
    case QMS_VARIANT_USHORT:
      // The low 32 bits, read as a whole number; the truth is the whole pointer's.
      if (target == QMS_VARIANT_BOOLEAN) {
        ChangeTypeFromWhole(bits != 0, target);
      } else {
        // With 64-bit pointers, the pointer 0x100000010 gives 16, while BOOLEAN still sees it as
        // true.
        ChangeTypeFromWhole(int32_t(uint32_t(bits)), target);
      }
      return;
    default:
      QmsRaise(QMS_SEVERE_INVALID_TYPE);
  }
}

void CQmsVariant::ChangeTypeFromWhole(int64_t value, QMS_VARIANT_TYPE target) {
  _varstruct next;
  std::memset(&next, 0, sizeof next);
  next.vt = target;
  uint32_t capacity = 0;
  // As a 32-bit signed number: how "%d" reads every whole kind.
  int32_t asInt = int32_t(uint32_t(uint64_t(value)));
  switch (target) {
    case QMS_VARIANT_EMPTY:
      break;
    case QMS_VARIANT_BOOLEAN:
      next.value.bVal = value != 0;
      break;
    case QMS_VARIANT_CHAR:
      // The low byte: 300 gives 44.
      next.value.cVal = char(uint8_t(uint64_t(value)));
      break;
    case QMS_VARIANT_DOUBLE:
      next.value.dblVal = double(value);
      break;
    case QMS_VARIANT_FLOAT:
      next.value.fltVal = float(value);
      break;
    case QMS_VARIANT_INT:
      // Through asInt large unsigned values turn negative: ULONG 4294967295 gives INT -1, STRING
      // "-1" and DATE "-0000001", while DOUBLE keeps 4294967295.0.
      next.value.iVal = asInt;
      break;
    case QMS_VARIANT_LONG:
      next.value.lVal = asInt;
      break;
    case QMS_VARIANT_ULONG:
      next.value.ulVal = uint32_t(uint64_t(value));
      break;
    case QMS_VARIANT_USHORT:
      // The low 16 bits: 70000 gives 4464.
      next.value.usVal = uint16_t(uint64_t(value));
      break;
    case QMS_VARIANT_VOIDSTAR:
      // The whole number passes through intptr_t; BOOLEAN, CHAR and the other whole kinds reach
      // this case too.
      next.value.pVal = reinterpret_cast<void*>(intptr_t(value));
      break;
    case QMS_VARIANT_STRING: {
      std::string text = WholeText(asInt);
      next.value.pszVal = NewText(text.c_str(), text.size() + 1);
      capacity = uint32_t(text.size() + 1);
      break;
    }
    case QMS_VARIANT_DATE:
      // 42 gives "00000042"; 123456789 needs no padding and is cut to its first 8 digits,
      // "12345678".
      SetFixed(next.value.dateVal.szDate, DateOfWhole(asInt).c_str(), kDateLength);
      break;
    case QMS_VARIANT_DATETIME:
      SetDateTimeOf(next.value.dateTimeVal.szDateTime, DateOfWhole(asInt));
      break;
    default:
      QmsRaise(QMS_SEVERE_INVALID_TYPE);
  }
  Commit(next, capacity);
}

void CQmsVariant::ChangeTypeFromReal(double value, QMS_VARIANT_TYPE target) {
  _varstruct next;
  std::memset(&next, 0, sizeof next);
  next.vt = target;
  uint32_t capacity = 0;
  switch (target) {
    case QMS_VARIANT_EMPTY:
      break;
    case QMS_VARIANT_BOOLEAN:
      next.value.bVal = value != 0.0;
      break;
    case QMS_VARIANT_CHAR:
      // Cut toward zero to 32 bits, then the low byte is kept; values out of range go through
      // INT32_MIN, whose low byte is 0.
      next.value.cVal = char(uint8_t(uint32_t(CutToInt32(value))));
      break;
    case QMS_VARIANT_DOUBLE:
      next.value.dblVal = value;
      break;
    case QMS_VARIANT_FLOAT:
      next.value.fltVal = Narrow(value);
      break;
    case QMS_VARIANT_INT:
      next.value.iVal = CutToInt32(value);
      break;
    case QMS_VARIANT_LONG:
      next.value.lVal = CutToInt32(value);
      break;
    case QMS_VARIANT_ULONG:
      // Cutting through 64 bits keeps values up to 2^32-1 whole: 3e9 gives 3000000000 and -1.5
      // gives 4294967295, where INT would give INT32_MIN and -1.
      next.value.ulVal = uint32_t(uint64_t(CutToInt64(value)));
      break;
    case QMS_VARIANT_USHORT:
      // USHORT cuts through 32 bits: -1.0 gives 65535, and 3e9 gives 0, the low half of INT32_MIN.
      next.value.usVal = uint16_t(uint32_t(CutToInt32(value)));
      break;
    case QMS_VARIANT_STRING: {
      // The "%f" form: 2.5 gives "2.500000".
      std::string text = FixedText(value, 6);
      next.value.pszVal = NewText(text.c_str(), text.size() + 1);
      capacity = uint32_t(text.size() + 1);
      break;
    }
    case QMS_VARIANT_DATE:
      // 123.6 rounds to "124" and becomes "00000124".
      SetFixed(next.value.dateVal.szDate, DateOfReal(value).c_str(), kDateLength);
      break;
    case QMS_VARIANT_DATETIME:
      SetDateTimeOf(next.value.dateTimeVal.szDateTime, DateOfReal(value));
      break;
    default:
      QmsRaise(QMS_SEVERE_INVALID_TYPE);
  }
  Commit(next, capacity);
}

void CQmsVariant::ChangeTypeFromText(const char* text, QMS_VARIANT_TYPE target) {
  // The source kind decides the BOOLEAN test and which date targets are allowed.
  const QMS_VARIANT_TYPE source = m_vs.vt;
  _varstruct next;
  std::memset(&next, 0, sizeof next);
  next.vt = target;
  uint32_t capacity = 0;
  switch (target) {
    case QMS_VARIANT_EMPTY:
      break;
    case QMS_VARIANT_BOOLEAN:
      if (source == QMS_VARIANT_STRING) {
        // True only for text that starts with T, t, Y or y; the nonzero test keeps strchr from
        // matching the terminator, so an empty text is false.
        next.value.bVal =
            text != nullptr && text[0] != 0 && std::strchr("TtYy", text[0]) != nullptr;
      } else {
        // A date is true unless it equals its own zero text; here text is an inline array and
        // never null.
        next.value.bVal =
            std::strcmp(text, source == QMS_VARIANT_DATE ? kDateZero : kDateTimeZero) != 0;
      }
      break;
    case QMS_VARIANT_CHAR:
      next.value.cVal = text ? text[0] : 0;
      break;
    case QMS_VARIANT_DOUBLE:
      next.value.dblVal = TextToDouble(text);
      break;
    case QMS_VARIANT_FLOAT:
      next.value.fltVal = Narrow(TextToDouble(text));
      break;
    case QMS_VARIANT_INT:
      next.value.iVal = TextToInt(text);
      break;
    case QMS_VARIANT_LONG:
      next.value.lVal = TextToInt(text);
      break;
    case QMS_VARIANT_ULONG:
      next.value.ulVal = uint32_t(TextToInt(text));
      break;
    case QMS_VARIANT_USHORT:
      next.value.usVal = uint16_t(uint32_t(TextToInt(text)));
      break;
    case QMS_VARIANT_STRING: {
      // A copy of the date (9 bytes) or date-time (17 bytes) text.
      size_t size = source == QMS_VARIANT_DATE ? sizeof(_qmsdate) : sizeof(_qmsdatetime);
      // Reached only from DATE or DATETIME, because a STRING target for a STRING returns early in
      // ChangeType.
      next.value.pszVal = NewText(text, size);
      capacity = uint32_t(size);
      break;
    }
    case QMS_VARIANT_DATE:
      // Only a STRING converts to DATE; its text is read as a whole number, so "42abc" gives
      // "00000042" and a STRING without text gives eight zeros.
      if (source != QMS_VARIANT_STRING) QmsRaise(QMS_SEVERE_INVALID_TYPE);
      SetFixed(next.value.dateVal.szDate, text ? DateOfWhole(TextToInt(text)).c_str() : kDateZero,
               kDateLength);
      break;
    case QMS_VARIANT_DATETIME:
      if (source != QMS_VARIANT_STRING) QmsRaise(QMS_SEVERE_INVALID_TYPE);
      // The STRING text is copied as it is, cut to 16 characters, with no check of its form.
      SetFixed(next.value.dateTimeVal.szDateTime, text ? text : kDateTimeZero, kDateTimeLength);
      break;
    default:
      QmsRaise(QMS_SEVERE_INVALID_TYPE);
  }
  Commit(next, capacity);
}

// ---- conversion operators ----

namespace {

// "TRUE" in any case.
bool IsTrueText(const char* text) {
  // Only the exact word TRUE, in any case, counts, so "yes" is false here though ChangeType to
  // BOOLEAN makes it true.
  return text != nullptr && platform::AsciiEqualsIgnoreCase(text, "TRUE");
}

[[noreturn]] void WrongVariant() { QmsRaise(QMS_SEVERE_WRONG_VARIANT); }

}  // namespace

CQmsVariant::operator QBOOL() const {
  // EMPTY reads as false; VOIDSTAR has no case and raises QMS_SEVERE_WRONG_VARIANT.
  return QmsGuarded(QMS_SITE(kClass, "operator QBOOL", "operator QBOOL failed"), [&]() -> QBOOL {
    const auto& v = m_vs.value;
    switch (m_vs.vt) {
      case QMS_VARIANT_EMPTY:
        return 0;
      case QMS_VARIANT_BOOLEAN:
        return v.bVal;
      case QMS_VARIANT_CHAR:
        return v.cVal != 0;
      case QMS_VARIANT_DOUBLE:
        return v.dblVal != 0.0;
      case QMS_VARIANT_FLOAT:
        return v.fltVal != 0.0f;
      case QMS_VARIANT_INT:
      case QMS_VARIANT_LONG:
        // INT and LONG share the iVal storage, so one test serves both.
        return v.iVal != 0;
      case QMS_VARIANT_ULONG:
        return v.ulVal != 0;
      case QMS_VARIANT_USHORT:
        return v.usVal != 0;
      case QMS_VARIANT_STRING:
        return IsTrueText(v.pszVal);
      case QMS_VARIANT_DATE:
        return std::strcmp(v.dateVal.szDate, kDateZero) != 0;
      case QMS_VARIANT_DATETIME:
        // Against the kind's own zero, as ChangeType tests it.
        return std::strcmp(v.dateTimeVal.szDateTime, kDateTimeZero) != 0;
      default:
        WrongVariant();
    }
  });
}

CQmsVariant::operator char() const {
  return QmsGuarded(QMS_SITE(kClass, "operator char", "operator char failed"), [&]() -> char {
    const auto& v = m_vs.value;
    switch (m_vs.vt) {
      case QMS_VARIANT_BOOLEAN:
        return char(v.bVal);
      case QMS_VARIANT_CHAR:
        return v.cVal;
      case QMS_VARIANT_DOUBLE:
        // Cut toward zero, then the low byte is kept: 300.7 gives 44.
        return char(uint8_t(uint32_t(CutToInt32(v.dblVal))));
      case QMS_VARIANT_FLOAT:
        return char(uint8_t(uint32_t(CutToInt32(v.fltVal))));
      case QMS_VARIANT_INT:
      case QMS_VARIANT_LONG:
      case QMS_VARIANT_ULONG:
        // INT, LONG and ULONG share one storage, read here through ulVal, and the low byte is
        // kept.
        return char(uint8_t(v.ulVal));
      case QMS_VARIANT_USHORT:
        return char(uint8_t(v.usVal));
      case QMS_VARIANT_STRING:
      case QMS_VARIANT_DATE:
      case QMS_VARIANT_DATETIME: {
        const char* text = KindText(m_vs);
        // The text's first character; a STRING without text gives 0.
        return text ? text[0] : char(0);
      }
      default:
        // EMPTY and VOIDSTAR raise QMS_SEVERE_WRONG_VARIANT.
        WrongVariant();
    }
  });
}

namespace {

// The value as a double, for operator double and operator float; false when
// the kind has none.
bool RealOf(const _varstruct& vs, double* out) {
  const auto& v = vs.value;
  switch (vs.vt) {
    case QMS_VARIANT_BOOLEAN:
      *out = v.bVal != 0;
      return true;
    case QMS_VARIANT_DOUBLE:
      *out = v.dblVal;
      return true;
    case QMS_VARIANT_FLOAT:
      *out = v.fltVal;
      return true;
    case QMS_VARIANT_INT:
    case QMS_VARIANT_LONG:
      *out = v.iVal;
      return true;
    case QMS_VARIANT_ULONG:
      *out = v.ulVal;
      return true;
    case QMS_VARIANT_USHORT:
      *out = v.usVal;
      return true;
    case QMS_VARIANT_STRING:
    case QMS_VARIANT_DATE:
    case QMS_VARIANT_DATETIME:
      *out = TextToDouble(KindText(vs));
      return true;
    default:
      // EMPTY, CHAR and VOIDSTAR have no case and give false, so operator double and operator
      // float raise for them.
      return false;
  }
}

// The value as 32 bits, for the int, long and unsigned operators: doubles
// cut toward zero (through 64 bits for the unsigned ones), characters
// sign-extended, texts read by atoi; false when the kind has none.
bool WholeOf(const _varstruct& vs, bool unsignedTarget, uint32_t* out) {
  const auto& v = vs.value;
  switch (vs.vt) {
    case QMS_VARIANT_BOOLEAN:
      *out = v.bVal != 0;
      return true;
    case QMS_VARIANT_CHAR:
      *out = uint32_t(int32_t(static_cast<signed char>(v.cVal)));
      return true;
    case QMS_VARIANT_DOUBLE:
    case QMS_VARIANT_FLOAT: {
      double value = vs.vt == QMS_VARIANT_DOUBLE ? v.dblVal : double(v.fltVal);
      *out = unsignedTarget ? uint32_t(uint64_t(CutToInt64(value))) : uint32_t(CutToInt32(value));
      return true;
    }
    case QMS_VARIANT_INT:
    case QMS_VARIANT_LONG:
    case QMS_VARIANT_ULONG:
      *out = v.ulVal;
      return true;
    case QMS_VARIANT_USHORT:
      *out = v.usVal;
      return true;
    case QMS_VARIANT_STRING:
    case QMS_VARIANT_DATE:
    case QMS_VARIANT_DATETIME:
      *out = uint32_t(TextToInt(KindText(vs)));
      return true;
    default:
      return false;
  }
}

}  // namespace

CQmsVariant::operator double() const {
  return QmsGuarded(QMS_SITE(kClass, "operator double", "operator double failed"), [&] {
    double value = 0;
    if (!RealOf(m_vs, &value)) WrongVariant();
    return value;
  });
}

CQmsVariant::operator float() const {
  return QmsGuarded(QMS_SITE(kClass, "operator float", "operator float failed"), [&] {
    double value = 0;
    if (!RealOf(m_vs, &value)) WrongVariant();
    // A FLOAT is returned as stored; every other kind is narrowed, and doubles out of range become
    // infinities.
    return m_vs.vt == QMS_VARIANT_FLOAT ? m_vs.value.fltVal : Narrow(value);
  });
}

CQmsVariant::operator int() const {
  return QmsGuarded(QMS_SITE(kClass, "operator int", "operator int failed"), [&] {
    uint32_t value = 0;
    if (!WholeOf(m_vs, false, &value)) WrongVariant();
    // The 32 bits are read back as signed, so a ULONG of 4294967295 gives -1.
    return int(int32_t(value));
  });
}

CQmsVariant::operator long() const {
  return QmsGuarded(QMS_SITE(kClass, "operator int", "operator int failed"), [&] {
    uint32_t value = 0;
    if (!WholeOf(m_vs, false, &value)) WrongVariant();
    return long(int32_t(value));
  });
}

CQmsVariant::operator unsigned int() const {
  return QmsGuarded(QMS_SITE(kClass, "operator unsigned int", "operator unsigned int failed"), [&] {
    uint32_t value = 0;
    if (!WholeOf(m_vs, true, &value)) WrongVariant();
    return static_cast<unsigned int>(value);
  });
}

CQmsVariant::operator unsigned long() const {
  return QmsGuarded(QMS_SITE(kClass, "operator unsigned long", "operator unsigned long failed"),
                    [&] {
                      uint32_t value = 0;
                      if (!WholeOf(m_vs, true, &value)) WrongVariant();
                      return static_cast<unsigned long>(value);
                    });
}

CQmsVariant::operator unsigned short() const {
  return QmsGuarded(QMS_SITE(kClass, "operator unsigned long", "operator unsigned long failed"),
                    [&] {
                      uint32_t value = 0;
                      // Read as for a signed target, so 70000.0 cuts to 70000 and keeps its low 16
                      // bits, 4464; -1.0 gives 65535.
                      if (!WholeOf(m_vs, false, &value)) WrongVariant();
                      return static_cast<unsigned short>(uint16_t(value));
                    });
}

CQmsVariant::operator const char*() const {
  // Not guarded: the kinds without a case, EMPTY, CHAR and VOIDSTAR, give an empty text instead of
  // raising.
  const auto& v = m_vs.value;
  switch (m_vs.vt) {
    case QMS_VARIANT_BOOLEAN:
      // BOOLEAN prints as "1" or "0" here, while ChangeType to STRING gives TRUE or FALSE.
      SetFixed(m_szText, v.bVal ? "1" : "0", sizeof m_szText - 1);
      // The result points into m_szText, so the next conversion to text overwrites it.
      return m_szText;
    case QMS_VARIANT_DOUBLE:
    case QMS_VARIANT_FLOAT: {
      double value = m_vs.vt == QMS_VARIANT_DOUBLE ? v.dblVal : double(v.fltVal);
      SetFixed(m_szText, FixedText(value, 6).c_str(), sizeof m_szText - 1);
      return m_szText;
    }
    case QMS_VARIANT_INT:
    case QMS_VARIANT_LONG:
    case QMS_VARIANT_ULONG:
      // ULONG is printed through iVal as signed, so 4294967295 shows as "-1".
      SetFixed(m_szText, WholeText(v.iVal).c_str(), sizeof m_szText - 1);
      return m_szText;
    case QMS_VARIANT_USHORT:
      SetFixed(m_szText, WholeText(v.usVal).c_str(), sizeof m_szText - 1);
      return m_szText;
    case QMS_VARIANT_STRING:
    case QMS_VARIANT_DATE:
    case QMS_VARIANT_DATETIME:
      // Points at the stored text itself, which is null for a STRING without text.
      return KindText(m_vs);
    default:
      return "";
  }
}

CQmsVariant::operator _qmsdate&() {
  return QmsGuarded(QMS_SITE(kClass, "operator QDATESTRUCT&", "operator QDATESTRUCT& failed"),
                    [&]() -> _qmsdate& {
                      auto& v = m_vs.value;
                      switch (m_vs.vt) {
                        case QMS_VARIANT_BOOLEAN:
                          SetFixed(m_Date.szDate, DateOfWhole(v.bVal != 0).c_str(), kDateLength);
                          return m_Date;
                        case QMS_VARIANT_DOUBLE:
                          SetFixed(m_Date.szDate, DateOfReal(v.dblVal).c_str(), kDateLength);
                          return m_Date;
                        case QMS_VARIANT_FLOAT:
                          SetFixed(m_Date.szDate, DateOfReal(v.fltVal).c_str(), kDateLength);
                          return m_Date;
                        case QMS_VARIANT_INT:
                        case QMS_VARIANT_LONG:
                        case QMS_VARIANT_ULONG:
                          SetFixed(m_Date.szDate, DateOfWhole(v.iVal).c_str(), kDateLength);
                          return m_Date;
                        case QMS_VARIANT_USHORT:
                          SetFixed(m_Date.szDate, DateOfWhole(v.usVal).c_str(), kDateLength);
                          return m_Date;
                        case QMS_VARIANT_STRING:
                        case QMS_VARIANT_DATETIME: {
                          const char* text = KindText(m_vs);
                          // The first 8 characters of the text; a STRING without text gives eight
                          // zeros.
                          SetFixed(m_Date.szDate, text ? text : kDateZero, kDateLength);
                          return m_Date;
                        }
                        case QMS_VARIANT_DATE:
                          // DATE returns the stored value itself, so writes through the reference
                          // change the variant; the other kinds fill the scratch m_Date.
                          return v.dateVal;
                        default:
                          // EMPTY, CHAR and VOIDSTAR raise.
                          WrongVariant();
                      }
                    });
}

CQmsVariant::operator _qmsdatetime&() {
  return QmsGuarded(
      QMS_SITE(kClass, "operator QDATETIMESTRUCT&", "operator QDATETIMESTRUCT& failed"),
      [&]() -> _qmsdatetime& {
        auto& v = m_vs.value;
        switch (m_vs.vt) {
          case QMS_VARIANT_BOOLEAN:
            SetDateTimeOf(m_DateTime.szDateTime, DateOfWhole(v.bVal != 0));
            return m_DateTime;
          case QMS_VARIANT_DOUBLE:
            SetDateTimeOf(m_DateTime.szDateTime, DateOfReal(v.dblVal));
            return m_DateTime;
          case QMS_VARIANT_FLOAT:
            SetDateTimeOf(m_DateTime.szDateTime, DateOfReal(v.fltVal));
            return m_DateTime;
          case QMS_VARIANT_INT:
          case QMS_VARIANT_LONG:
          case QMS_VARIANT_ULONG:
            SetDateTimeOf(m_DateTime.szDateTime, DateOfWhole(v.iVal));
            return m_DateTime;
          case QMS_VARIANT_USHORT:
            SetDateTimeOf(m_DateTime.szDateTime, DateOfWhole(v.usVal));
            return m_DateTime;
          case QMS_VARIANT_STRING:
            // The text is cut to 16 characters with no check of its form; a STRING without text
            // gives the date-time zero.
            SetFixed(m_DateTime.szDateTime, v.pszVal ? v.pszVal : kDateTimeZero, kDateTimeLength);
            return m_DateTime;
          case QMS_VARIANT_DATE: {
            // "%08s00:00:00": the date right-aligned in 8 columns.
            std::string date(v.dateVal.szDate);
            // "123" becomes five blanks and "123", and then "     12300:00:00".
            if (date.size() < kDateLength) date.insert(0, kDateLength - date.size(), ' ');
            SetDateTimeOf(m_DateTime.szDateTime, date);
            return m_DateTime;
          }
          case QMS_VARIANT_DATETIME:
            // The stored value itself, writable through the reference.
            return v.dateTimeVal;
          default:
            WrongVariant();
        }
      });
}

CQmsVariant::operator void*() const {
  return QmsGuarded(QMS_SITE(kClass, "operator void*", "operator void* failed"), [&] {
    // Only a VOIDSTAR holds a pointer; every other kind raises.
    if (m_vs.vt != QMS_VARIANT_VOIDSTAR) WrongVariant();
    return m_vs.value.pVal;
  });
}

// ---- comparison ----

bool CQmsVariant::IsEqualValue(CQmsCollectable& other) const {
  return QmsAnswer([&] {
    // An object that is not a CQmsVariant never matches.
    const auto* variant = dynamic_cast<const CQmsVariant*>(&other);
    if (variant == nullptr) QmsRaise(QMS_INFO_NO);
    // The same object always matches, even when it holds a NaN double.
    if (variant == this) QmsRaise(QMS_INFO_YES);
    const _varstruct& a = m_vs;
    const _varstruct& b = variant->m_vs;
    // The kinds must match exactly, so INT 5 and LONG 5 differ.
    if (a.vt != b.vt) QmsRaise(QMS_INFO_NO);
    bool same = false;
    switch (a.vt) {
      case QMS_VARIANT_EMPTY:
        same = true;
        break;
      case QMS_VARIANT_BOOLEAN:
        same = a.value.bVal == b.value.bVal;
        break;
      case QMS_VARIANT_CHAR:
        same = a.value.cVal == b.value.cVal;
        break;
      case QMS_VARIANT_DOUBLE:
        // Compared with ==, so NaN never equals another NaN and 0.0 equals -0.0.
        same = a.value.dblVal == b.value.dblVal;
        break;
      case QMS_VARIANT_FLOAT:
        same = a.value.fltVal == b.value.fltVal;
        break;
      case QMS_VARIANT_INT:
      case QMS_VARIANT_LONG:
      case QMS_VARIANT_ULONG:
        // INT, LONG and ULONG compare their shared 32 bits.
        same = a.value.ulVal == b.value.ulVal;
        break;
      case QMS_VARIANT_VOIDSTAR:
        same = a.value.pVal == b.value.pVal;
        break;
      case QMS_VARIANT_USHORT:
        same = a.value.usVal == b.value.usVal;
        break;
      case QMS_VARIANT_STRING: {
        const char* x = a.value.pszVal;
        const char* y = b.value.pszVal;
        // Two STRINGs without text match; one without text never matches one with text, even an
        // empty one.
        same = (x == nullptr || y == nullptr) ? x == y : std::strcmp(x, y) == 0;
        break;
      }
      case QMS_VARIANT_DATE:
        same = std::strcmp(a.value.dateVal.szDate, b.value.dateVal.szDate) == 0;
        break;
      case QMS_VARIANT_DATETIME:
        same = std::strcmp(a.value.dateTimeVal.szDateTime, b.value.dateTimeVal.szDateTime) == 0;
        break;
      default:
        same = false;
    }
    // The answer is carried by raising QMS_INFO_YES or QMS_INFO_NO, and every path ends this way.
    QmsRaise(same ? QMS_INFO_YES : QMS_INFO_NO);
  });
}
