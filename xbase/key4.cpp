/*
 * Turns values into index keys whose bytes compare in the same order as the values. Seek texts and
 * numbers go through the per-type converters that key4conversions hands out, while key4valueForm
 * rewrites a record field's stored bytes in place into the form stored keys take, so both paths
 * must give the same bytes for equal values. Numbers become big-endian bytes with the sign handled
 * so that an unsigned byte compare orders them, and key4descend turns any key into its
 * reverse-order form.
 */
#include "xbase/key4.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "formats/endian.h"
#include "xbase/collate4.h"
#include "xbase/conv4.h"
#include "xbase/date4.h"

namespace {

// One day in milliseconds, inverted, as the index format's writers use it.
constexpr double kDayPerMs = 1.1574074074074074e-8;

// Seconds of the day (indexed by rounded seconds + 1) whose datetime double,
// computed in extended precision, lies one unit above what the format's other
// writers store. For whole seconds and day numbers between 2^21 and 2^22 the
// extended computation already gives the correctly rounded double that every
// double-precision writer gives too, so no entry is set; the table keeps the
// step in place for the writers whose results differ.
constexpr int kCorrectionEntries = 86400;
const unsigned char kSecondCorrections[kCorrectionEntries / 8] = {};

// Bit index%8 of byte index/8, lowest bit first: index 10 reads bit 2 of byte 1. Indexes outside
// the table read as not set.
bool Corrected(long index) {
  if (index < 0 || index >= kCorrectionEntries) return false;
  return (kSecondCorrections[index / 8] >> (index % 8)) & 1;
}

// Digits of a fixed place in a text; blanks and missing characters count as 0.
int Number(const char* text, int length, int at, int count) {
  // Clips the field to the text: with length 10, at 8 and count 4, only two characters are read.
  if (at >= length) return 0;
  if (at + count > length) count = length - at;
  return c4atoi(text + at, count);
}

// Range checks come before the cast because converting an out-of-range double to int64_t is
// undefined. NaN gives 0 and out-of-range values saturate.
int64_t TruncateInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(value);
}

// Year, month and day of a day number.
void DateParts(long day, uint16_t parts[3]) {
  // date4assign fills eight characters, read as a four-digit year, then two-digit month and day.
  char date[8];
  date4assign(date, day);
  parts[0] = uint16_t(c4atoi(date, 4));
  parts[1] = uint16_t(c4atoi(date + 4, 2));
  parts[2] = uint16_t(c4atoi(date + 6, 2));
}

// ---- text to key ----

int TextCharacter(TFILE4* tag, unsigned char* key, const char* text, int length) {
  // With no tag the key is as long as the text. A kind-6 collation builds the key itself;
  // otherwise the text is copied, cut to the tag's key length and not padded, and the copied count
  // is returned.
  int keyLen = tag ? tag->keyLen : length;
  COLLATE4* collation = tag ? collate4entry(tag->collateName) : nullptr;
  if (collation != nullptr && collation->kind == 6) {
    return collate4key(collation, key, keyLen, text, length);
  }
  int n = length < keyLen ? length : keyLen;
  if (n > 0) std::memcpy(key, text, size_t(n));
  return n;
}

int TextWide(TFILE4* tag, unsigned char* key, const char* text, int length) {
  int keyLen = tag ? tag->keyLen : length;
  COLLATE4* collation = tag ? collate4entry(tag->collateName) : nullptr;
  if (collation != nullptr && collation->kind == 6) {
    return collate4keyWide(collation, key, keyLen, text, length);
  }
  // Rounded down to an even count (5 characters with key length 10 give 4), then each pair is
  // swapped, as key4valueForm does for 'O' and 'W' fields.
  int n = (length < keyLen ? length : keyLen) & ~1;
  for (int i = 0; i < n; i += 2) {
    key[i] = static_cast<unsigned char>(text[i + 1]);
    key[i + 1] = static_cast<unsigned char>(text[i]);
  }
  return n;
}

int TextNumber(TFILE4*, unsigned char* key, const char* text, int length) {
  return key4double(key, c4atod(text, length));
}

int TextDate(TFILE4*, unsigned char* key, const char* text, int length) {
  char date[8];
  std::memset(date, ' ', sizeof date);
  // A short text is padded with blanks to the eight characters date4long reads.
  std::memcpy(date, text, size_t(length < 8 ? (length > 0 ? length : 0) : 8));
  return key4double(key, double(date4long(date)));
}

int TextDateTime(TFILE4*, unsigned char* key, const char* text, int length) {
  // Texts too short to hold the seconds field give a key of eight zero bytes.
  if (length < 16) {
    std::memset(key, 0, 8);
    return 8;
  }
  long day = date4long(text);
  // Hours, minutes and seconds sit at offsets 8, 11 and 14: 12, 30 and 45 give 43200000 + 1800000
  // + 45000 = 45045000 ms.
  int32_t ms = Number(text, length, 8, 2) * 3600000 + Number(text, length, 11, 2) * 60000 +
               Number(text, length, 14, 2) * 1000;
  return key4dateTime(key, int32_t(day), ms);
}

int TextInt32(TFILE4*, unsigned char* key, const char* text, int length) {
  // Clamped so that a long wider than 32 bits cannot wrap when narrowed.
  long value = c4atol(text, length);
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return key4int32(key, int32_t(value));
}

int TextUInt32(TFILE4*, unsigned char* key, const char* text, int length) {
  unsigned long value = c4atoul(text, length);
  return key4uint32(key, value > UINT32_MAX ? UINT32_MAX : uint32_t(value));
}

int TextCurrency(TFILE4*, unsigned char* key, const char* text, int length) {
  int64_t value = 0;
  // Text that does not parse as currency seeks the key of 0.
  if (!key4currencyFromText(text, length, &value)) value = 0;
  return key4int64(key, value);
}

int TextLogical(TFILE4*, unsigned char* key, const char* text, int length) {
  key[0] = static_cast<unsigned char>(key4logicalFromText(text, length));
  return 1;
}

int TextInt64(TFILE4*, unsigned char* key, const char* text, int length) {
  return key4int64(key, c4atoi64(text, length));
}

int TextDateParts(TFILE4*, unsigned char* key, const char* text, int length) {
  uint16_t parts[3] = {uint16_t(Number(text, length, 0, 4)), uint16_t(Number(text, length, 4, 2)),
                       uint16_t(Number(text, length, 6, 2))};
  return key4parts(key, parts, 3, false);
}

// Stored keys of a time field come from its value form, which has no sign
// flip; a seek text takes the same form so that it can find them.
int TextTimeParts(TFILE4*, unsigned char* key, const char* text, int length) {
  uint16_t parts[3] = {uint16_t(Number(text, length, 0, 2)), uint16_t(Number(text, length, 3, 2)),
                       uint16_t(Number(text, length, 6, 2))};
  return key4parts(key, parts, 3, false);
}

int TextDateTimeParts(TFILE4*, unsigned char* key, const char* text, int length) {
  uint16_t parts[7] = {uint16_t(Number(text, length, 0, 4)),
                       uint16_t(Number(text, length, 4, 2)),
                       uint16_t(Number(text, length, 6, 2)),
                       uint16_t(Number(text, length, 8, 2)),
                       uint16_t(Number(text, length, 11, 2)),
                       uint16_t(Number(text, length, 14, 2)),
                       0};
  // Whatever follows offset 17 is the seventh part; the last two bytes are zeroed so the key is 16
  // bytes, as the '4' value form gives.
  if (length > 17) parts[6] = uint16_t(c4atoi(text + 17, length - 17));
  key4parts(key, parts, 7, false);
  key[14] = key[15] = 0;
  return 16;
}

// ---- number to key ----

int NumberDouble(TFILE4*, unsigned char* key, double value) { return key4double(key, value); }

int NumberInt32(TFILE4*, unsigned char* key, double value) {
  return key4int32(key, c4truncInt32(value));
}

int NumberUInt32(TFILE4*, unsigned char* key, double value) {
  // NaN and negatives give 0; values at or above the top saturate.
  if (std::isnan(value) || value < 0) return key4uint32(key, 0);
  return key4uint32(key, value >= 4294967295.0 ? UINT32_MAX : uint32_t(value));
}

int NumberCurrency(TFILE4*, unsigned char* key, double value) {
  // Formatted with four decimals and parsed back, so rounding follows c4dtoa45. The parser stops
  // at the first NUL, and values it rejects give 0.
  char text[20];
  c4dtoa45(value, text, sizeof text, 4);
  int64_t currency = 0;
  if (!key4currencyFromText(text, sizeof text, &currency)) currency = 0;
  return key4int64(key, currency);
}

int NumberInt64(TFILE4*, unsigned char* key, double value) {
  return key4int64(key, TruncateInt64(value));
}

int NumberDateParts(TFILE4*, unsigned char* key, double value) {
  uint16_t parts[3];
  DateParts(c4truncInt32(value), parts);
  return key4parts(key, parts, 3, false);
}

}  // namespace

int key4double(unsigned char* key, double value) {
  // Minus zero compares equal to zero, so this makes -0.0 and 0.0 give one key.
  if (value == 0) value = 0.0;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Negatives have every bit inverted so larger magnitudes sort lower; others get the sign bit set
  // to sort above all negatives. 1.0 (3FF0…) becomes BFF0…, and -1.0 (BFF0…) becomes 400F…, below
  // it.
  bits = std::signbit(value) ? ~bits : bits | (uint64_t(1) << 63);
  QStoreU64BE(key, bits);
  return 8;
}

int key4int32(unsigned char* key, int32_t value) {
  // Flipping the sign bit maps -1 to 7FFFFFFF and 0 to 80000000, so unsigned order equals signed
  // order.
  QStoreU32BE(key, uint32_t(value) ^ 0x80000000u);
  return 4;
}

int key4uint32(unsigned char* key, uint32_t value) {
  QStoreU32BE(key, value);
  return 4;
}

int key4int64(unsigned char* key, int64_t value) {
  QStoreU64BE(key, uint64_t(value) ^ (uint64_t(1) << 63));
  return 8;
}

int key4dateTime(unsigned char* key, int32_t day, int32_t ms) {
  // Milliseconds round to the nearest second, so 1499 gives 1 and 1500 gives 2. The fraction of
  // the day is summed in long double before narrowing.
  long seconds = (long(ms) + 500) / 1000;
  long double value = static_cast<long double>(day) + static_cast<long double>(seconds * 1000) *
                                                          static_cast<long double>(kDayPerMs);
  double stored = static_cast<double>(value);
  // A set bit lowers the double by one unit of its last place, which for the positive values here
  // is the next smaller double.
  if (Corrected(seconds + 1)) {
    uint64_t bits;
    std::memcpy(&bits, &stored, sizeof bits);
    bits--;
    std::memcpy(&stored, &bits, sizeof bits);
  }
  return key4double(key, stored);
}

int key4parts(unsigned char* key, const uint16_t* values, int count, bool signFlip) {
  for (int i = 0; i < count; i++) {
    // Each part takes two big-endian bytes; signFlip toggles the top bit of the high byte.
    key[2 * i] = static_cast<unsigned char>((values[i] >> 8) ^ (signFlip ? 0x80 : 0));
    key[2 * i + 1] = static_cast<unsigned char>(values[i]);
  }
  return 2 * count;
}

void key4descend(unsigned char* key, int length) {
  // Complementing every byte reverses the order of keys of equal length.
  for (int i = 0; i < length; i++) key[i] = static_cast<unsigned char>(255 - key[i]);
}

// Works in place, so each load is done before the key overwrites the same bytes. Returns the key
// length, or -1 for an unknown type. The 2-byte 'Q' and 'R' fields widen to 4-byte keys, so the
// buffer must hold at least four bytes.
int key4valueForm(int type, char* value, int length) {
  auto* key = reinterpret_cast<unsigned char*>(value);
  switch (type) {
    case 'C':
    case 'D':
      return length;
    case 'N':
      c4numericKey(value, length);
      return length;
    case 'O':
    case 'W':
      for (int i = 0; i + 1 < length; i += 2) std::swap(value[i], value[i + 1]);
      return length;
    case 'I':
      return key4int32(key, int32_t(QLoadU32LE(value)));
    case 'P':
      return key4uint32(key, QLoadU32LE(value));
    case 'Q':
      return key4int32(key, int16_t(QLoadU16LE(value)));
    case 'R':
      return key4uint32(key, QLoadU16LE(value));
    case 'd': {
      double day;
      std::memcpy(&day, value, sizeof day);
      // The day becomes eight date characters, the key form of 'D'.
      date4assign(value, long(c4truncInt32(day)));
      return 8;
    }
    case 'n': {
      double number;
      std::memcpy(&number, value, sizeof number);
      return key4double(key, number);
    }
    case 'L':
      // A nonzero 4-byte value becomes '1', zero becomes '0'.
      value[0] = QLoadU32LE(value) != 0 ? '1' : '0';
      return 1;
    case 'T':
      return key4dateTime(key, int32_t(QLoadU32LE(value)), int32_t(QLoadU32LE(value + 4)));
    case 'Y':
    case '1':
      return key4int64(key, QLoadI64LE(value));
    case '2':
    case '3': {
      uint16_t parts[3] = {QLoadU16LE(value), QLoadU16LE(value + 2), QLoadU16LE(value + 4)};
      return key4parts(key, parts, 3, false);
    }
    case '4': {
      uint16_t parts[7];
      for (int i = 0; i < 7; i++) parts[i] = QLoadU16LE(value + 2 * i);
      key4parts(key, parts, 7, false);
      key[14] = key[15] = 0;
      return 16;
    }
    default:
      return -1;
  }
}

// Types without a number converter ('C', 'W', 'O', 'T', 'L', '3', '4') get null for it. An unknown
// type returns e4info and leaves both outputs untouched; either output may be null.
int key4conversions(int type, KEY4TEXT* textToKey, KEY4NUMBER* numberToKey) {
  KEY4TEXT text = nullptr;
  KEY4NUMBER number = nullptr;
  switch (type) {
    case 'C':
      text = TextCharacter;
      break;
    case 'W':
    case 'O':
      text = TextWide;
      break;
    case 'N':
    case 'n':
      text = TextNumber;
      number = NumberDouble;
      break;
    case 'D':
    case 'd':
      text = TextDate;
      number = NumberDouble;
      break;
    case 'T':
      text = TextDateTime;
      break;
    case 'I':
    case 'Q':
      text = TextInt32;
      number = NumberInt32;
      break;
    case 'P':
    case 'R':
      text = TextUInt32;
      number = NumberUInt32;
      break;
    case 'Y':
      text = TextCurrency;
      number = NumberCurrency;
      break;
    case 'L':
      text = TextLogical;
      break;
    case '1':
      text = TextInt64;
      number = NumberInt64;
      break;
    case '2':
      text = TextDateParts;
      number = NumberDateParts;
      break;
    case '3':
      text = TextTimeParts;
      break;
    case '4':
      text = TextDateTimeParts;
      break;
    default:
      return e4info;
  }
  if (textToKey) *textToKey = text;
  if (numberToKey) *numberToKey = number;
  return 0;
}

// Skips leading blanks, takes one optional sign, then digits with at most one point and at most
// four decimals, stopping at a NUL or blank. The result is scaled to four implied decimals: "12.5"
// parses to 125 with one decimal, then is multiplied by 10 three more times to give 125000. Any
// other character, including a second point, fails, and text with no digits gives 0.
bool key4currencyFromText(const char* text, int length, int64_t* value) {
  int i = 0;
  while (i < length && text[i] == ' ') i++;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint64_t magnitude = 0;
  int decimals = -1;  // digits after the point; -1 before it
  for (; i < length && text[i] != 0 && text[i] != ' '; i++) {
    char c = text[i];
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (decimals >= 4) return false;
    unsigned digit = unsigned(c - '0');
    // Checked before multiplying so the magnitude never exceeds INT64_MAX and negation cannot
    // overflow.
    if (magnitude > (uint64_t(INT64_MAX) - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
    if (decimals >= 0) decimals++;
  }
  for (int d = decimals < 0 ? 0 : decimals; d < 4; d++) {
    if (magnitude > uint64_t(INT64_MAX) / 10) return false;
    magnitude *= 10;
  }
  *value = negative ? -int64_t(magnitude) : int64_t(magnitude);
  return true;
}

char key4logicalFromText(const char* text, int length) {
  // The first recognised letter decides; a text with none counts as false.
  for (int i = 0; i < length; i++) {
    switch (text[i]) {
      case 'F':
      case 'N':
      case 'f':
      case 'n':
        return 'F';
      case 'T':
      case 'Y':
      case 't':
      case 'y':
        return 'T';
      default:
        break;
    }
  }
  return 'F';
}
