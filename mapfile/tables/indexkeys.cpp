// The keys of the field indexes: the key bytes of a column value in each key
// type (texts through the collation table the file was made with, numbers
// and dates so that their bytes compare as the values do), and the key
// buffer of a field index.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mapfile/foundation/error.h"
#include "mapfile/foundation/norm.h"
#include "mapfile/foundation/value.h"
#include "formats/endian.h"
#include "mapfile/tables/fieldindex.h"
#include "mapfile/tables/indexkeys_internal.h"

namespace layerio {
namespace indexfile {

namespace {

// Table 1 is used unless the library's table charset is 1 or 10 and the stamp is nonzero and
// differs from table 1's stamp. In that case a stamp equal to the nonzero NormStamp(3) selects
// NormTable(2), and one equal to the nonzero NormStamp(4) selects NormTable(3), when that table
// exists. Any other stamp keeps table 1, and a null result makes EncodeKey keep the raw bytes.
const uint8_t* CollationTable(uint16_t stamp) {
  const uint8_t* table = NormTable(1);
  const int charset = CurrentTableCharset();
  if (stamp != 0 && (charset == 1 || charset == 10) && stamp != NormStamp(1)) {
    if (NormStamp(3) != 0 && stamp == NormStamp(3) && NormTable(2)) {
      table = NormTable(2);
    } else if (NormStamp(4) != 0 && stamp == NormStamp(4) && NormTable(3)) {
      table = NormTable(3);
    }
  }
  return table;
}

double RoundToDecimals(double x, int decimals) {
  // Negative or over-15 decimal counts, infinities and NaN come back unchanged.
  if (decimals < 0 || decimals > 15 || !std::isfinite(x)) return x;
  const double scale = std::pow(10.0, decimals);
  // E.g. 1.25 with one decimal scales to 12.5, floor(13.0) is 13, result 1.3. -1.25 gives
  // floor(-12.0) / 10 = -1.2, since halves round toward larger values.
  const double scaled = x * scale;
  // From 2^52 up every double is a whole number, so the scaled value has nothing to round.
  if (std::fabs(scaled) >= 4503599627370496.0) return x;  // no fraction left
  // Halves go up; dividing by the power of ten gives the double nearest to
  // the decimal number, as parsing its text does.
  return std::floor(scaled + 0.5) / scale;
}

// The text of a value for a Char key (at most `size` - 1 bytes).
size_t KeyText(const Value* value, char* buffer, size_t size) {
  char* p = nullptr;
  ValueData(value, &p);
  size_t n = 0;
  if (p) {
    // Fixed text carries its length in aux rather than a terminator. Up to aux bytes are taken,
    // capped at size - 1, and cut at the first NUL.
    if (value->kind == kValueFixedText) {
      n = value->aux > 0 ? size_t(value->aux) : 0;
      n = std::min(n, size - 1);
      std::memcpy(buffer, p, n);
      for (size_t i = 0; i < n; ++i) {
        if (buffer[i] == '\0') {
          n = i;
          break;
        }
      }
    } else {
      // Other text payloads are read up to their terminator or size - 1 bytes.
      n = strnlen(p, size - 1);
      std::memcpy(buffer, p, n);
    }
  } else if (value->kind != kValueNone && value->kind != kValueText) {
    // Values without a text payload are converted to text first; a failed conversion returns 0.
    if (!ValueToText(value, buffer, size, -1, 0)) return 0;
    n = std::strlen(buffer);
  }
  // A kValueNone or kValueText value with no payload yields the empty text.
  buffer[n] = '\0';
  return n;
}

}  // namespace

int16_t EncodeKey(const Value* value, uint8_t type, int width, int length, int decimals,
                  uint16_t stamp, uint8_t* out, Value* typed) {
  // The whole key is zeroed first, so a short text key is padded with zeros and fixed-width types
  // fill only their leading bytes.
  std::memset(out, 0, size_t(length));
  switch (type) {
    case kFieldChar:
    case kFieldChar25: {
      char text[kIndexMaxKey > 255 ? kIndexMaxKey + 1 : 256];
      size_t n = KeyText(value, text, sizeof text);
      // The typed value gets the text before it is cut to the key length and before collation, cut
      // to width bytes.
      if (typed) {
        char* p = nullptr;
        ValueData(typed, &p);
        if (p) {
          size_t w = std::min(n, size_t(width > 0 ? width : 0));
          std::memcpy(p, text, w);
          p[w] = '\0';
        }
      }
      // The key keeps at most length bytes, without trailing spaces, so "ab" and "ab  " give the
      // same key. Each byte then goes through the collation table chosen by the file's stamp.
      n = std::min(n, size_t(length));
      while (n > 0 && text[n - 1] == ' ') --n;
      const uint8_t* table = CollationTable(stamp);
      for (size_t i = 0; i < n; ++i) {
        uint8_t b = uint8_t(text[i]);
        out[i] = table ? table[b] : b;
      }
      return 1;
    }
    case kFieldDecimal:
    case kFieldFloat: {
      double x = 0;
      if (!ValueToDouble(value, &x, 0)) return 0;
      if (type == kFieldDecimal) x = RoundToDecimals(x, decimals);
      if (x == 0) x = 0;  // -0 keys as 0
      if (typed) typed->u.d = x;
      uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      // Non-negative values get the sign bit set and negative ones have every bit inverted, so the
      // big-endian bytes compare unsigned in numeric order. 1.0 (0x3FF0...) becomes 0xBFF0...,
      // while -1.0 (0xBFF0...) becomes 0x400F..., which sorts first.
      bits = x >= 0 ? bits | 0x8000000000000000ull : ~bits;
      QStoreU64BE(out, bits);
      return 1;
    }
    case kFieldInteger: {
      int32_t n = 0;
      if (!ValueToLong(value, &n, 0)) return 0;
      if (typed) typed->u.i = n;
      // Flipping the sign bit maps -1 to 0x7FFFFFFF and 0 to 0x80000000, so the big-endian bytes
      // sort as the signed values do.
      QStoreU32BE(out, uint32_t(n) ^ 0x80000000u);
      return 1;
    }
    case kFieldSmallint: {
      int16_t n = 0;
      if (!ValueToShort(value, &n, 0)) return 0;
      if (typed) typed->u.s = n;
      QStoreU16BE(out, uint16_t(uint16_t(n) ^ 0x8000u));
      return 1;
    }
    case kFieldDate: {
      DateRec d{0, 0, 0};
      if (!ValueToDate(value, &d)) return 0;
      if (typed) typed->u.date = d;
      // Year, then month, then day, most significant first, so the bytes sort in date order.
      QStoreU16BE(out, uint16_t(d.year));
      out[2] = d.month;
      out[3] = d.day;
      return 1;
    }
    case kFieldLogical: {
      uint8_t t = ValueIsTrue(value) ? 1 : 0;
      if (typed) typed->u.b = t;
      out[0] = 0x80;
      out[1] = t;
      return 1;
    }
    default:
      // Called with reporting on only to push the unknown-type error.
      IndexKeyLength(type, width, 1);
      return 0;
  }
}

// Each case undoes EncodeKey's mapping. A Char key comes back as its stored bytes, so collated,
// without trailing spaces, and cut at the first zero byte or at width.
void DecodeKey(IndexKey* key) {
  Value& v = key->value;
  const uint8_t* b = key->bytes;
  switch (key->type) {
    case kFieldChar:
    case kFieldChar25: {
      char* p = nullptr;
      ValueData(&v, &p);
      if (!p) {
        v.kind = kValueText;
        // A missing payload is allocated at the larger of width and key length.
        key->width = std::max(key->width, key->length);
        if (!ValueAlloc(key->width, &v, &p) || !p) return;
      }
      size_t n = strnlen(reinterpret_cast<const char*>(b), key->length);
      n = std::min(n, size_t(key->width));
      std::memcpy(p, b, n);
      p[n] = '\0';
      return;
    }
    case kFieldDecimal:
    case kFieldFloat: {
      uint64_t bits = QLoadU64BE(b);
      // A set sign bit marks a non-negative value and is cleared; otherwise every bit was inverted
      // and is inverted back.
      bits = (bits & 0x8000000000000000ull) ? bits & ~0x8000000000000000ull : ~bits;
      std::memcpy(&v.u.d, &bits, sizeof bits);
      return;
    }
    case kFieldInteger:
      v.u.i = int32_t(uint32_t(QLoadU32BE(b)) ^ 0x80000000u);
      return;
    case kFieldSmallint:
      v.u.s = int16_t(uint16_t(QLoadU16BE(b)) ^ 0x8000u);
      return;
    case kFieldDate:
      v.u.date = DateRec{int16_t(uint16_t(QLoadU16BE(b))), b[2], b[3]};
      return;
    case kFieldLogical:
      v.u.b = b[1];
      return;
    default:
      return;
  }
}

}  // namespace indexfile

// ===== Keys ==================================================================

int IndexKeyLength(uint8_t fieldType, int width, int report) {
  // A Char key is as long as its width, up to kIndexMaxKey. A width below 1 or an unknown type
  // gives 0, with an error naming the type when report is set.
  switch (fieldType) {
    case kFieldChar:
      if (width >= 1) return std::min(width, kIndexMaxKey);
      break;
    case kFieldChar25:
      return 25;
    case kFieldDecimal:
    case kFieldFloat:
      return 8;
    case kFieldInteger:
    case kFieldDate:
      return 4;
    case kFieldSmallint:
    case kFieldLogical:
      return 2;
    default:
      break;
  }
  if (report) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", fieldType);
    ErrorPush(kErrorSeverity, kErrIndexKeyType, text, nullptr);
  }
  return 0;
}

int16_t IndexKeyInitForField(IndexKey* key, uint8_t fieldType, int width) {
  std::memset(key, 0, sizeof *key);
  // A Char25 field is keyed as a Char field of width 25.
  if (fieldType == kFieldChar25) {
    fieldType = kFieldChar;
    width = 25;
  }
  const int length = IndexKeyLength(fieldType, width, 1);
  if (length == 0) return 0;
  key->type = fieldType;
  key->width = uint8_t(std::clamp(width, 0, 255));
  key->length = uint8_t(length);
  key->value.kind = fieldType;
  if (fieldType == kFieldChar && !ValueAlloc(key->width, &key->value, nullptr)) {
    key->value.kind = kValueNone;
    return 0;
  }
  return 1;
}

void IndexKeyFree(IndexKey* key) {
  if (!key) return;
  // Only a text payload is released; clearing the row leaves the key standing on no row.
  if (key->value.kind == kValueText) ValueFree(&key->value);
  key->row = 0;
}

int16_t IndexKeyMake(const Value* value, IndexKey* key, int decimals, uint16_t stamp) {
  key->decimals = uint8_t(std::clamp(decimals, 0, 255));
  int length = key->length;
  // A stored length outside 1..kIndexMaxKey is recomputed from type and width.
  if (length < 1 || length > kIndexMaxKey) {
    length = IndexKeyLength(key->type, key->width, 1);
    if (length == 0) return 0;
    key->length = uint8_t(length);
  }
  if (key->type == kFieldChar && key->value.kind != kValueText) {
    key->value.kind = kValueText;
    if (!ValueAlloc(key->width, &key->value, nullptr)) return 0;
  } else if (key->type != kFieldChar) {
    key->value.kind = key->type;
  }
  // The whole buffer is zeroed, not just length bytes, so bytes past the key never keep an older
  // key.
  std::memset(key->bytes, 0, sizeof key->bytes);
  return indexfile::EncodeKey(value, key->type, key->width, length, decimals, stamp, key->bytes,
                              &key->value);
}

}  // namespace layerio
