/*
 * Writes an attribute file from a table's rows in two passes over a GsaRowSource.
 * GsaFieldDescriptor::Build reads every row first, to check the key order and to choose, for each
 * numeric field, either a number column of scaled 32-bit integers or a text column.
 * GsaWriteAttributeFile then rewinds the rows and adds each one to a DLFileBuild, whose
 * DLPageBuild packs it into the block's text heaps and packed number writers; a row that does not
 * fit rolls every column back to its mark and AddEntry reports false. After the rows, the tree,
 * the field area and the header descriptor are written, and on failure a file this run created is
 * removed. The decimal helpers work on the digit text, so a double is used only for exponents or
 * more digits than it holds exactly.
 */
#include "builder/gsabuild.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "platform/env.h"

namespace {

constexpr const char* kSource = "..\\src\\gsabuild";
// The error locations (source line numbers) the attribute file's failures
// show, one per failure.
constexpr int kLineNoFields = 214;
constexpr int kLineNoKeyField = 222;
constexpr int kLineFieldType = 245;
constexpr int kLineRowsUnreadable = 251;
constexpr int kLineTextTooLong = 262;
constexpr int kLineKeyNotNumber = 280;
constexpr int kLineKeysUnorderedFirst = 283;
constexpr int kLineKeysUnordered = 289;
constexpr int kLineRowsFailed = 294;
constexpr int kLineNumberTooLong = 308;
constexpr int kLineKeyFieldNotNumbers = 332;
constexpr int kLineRowsUnreadableOnWrite = 469;
constexpr int kLineRowsChanged = 475;
constexpr int kLineFileTooLarge = 481;
constexpr int kLineWriteFailed = 489;

// Bytes of a page's own words and its check value around the columns.
constexpr uint32_t kPageWords = kGsaPageDirectory;

// Everything before the first NUL byte, or the whole text when there is none.
std::string_view UpToNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

std::string_view TrimTrailing(std::string_view text) {
  while (!text.empty() && platform::AsciiIsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text) {
  text = TrimTrailing(text);
  while (!text.empty() && platform::AsciiIsSpace(text.front())) text.remove_prefix(1);
  return text;
}

// The value of a text column as it is stored, before encoding.
std::string_view TextValue(std::string_view raw, bool trimLeading) {
  raw = UpToNul(raw);
  // Numbers kept as text also lose leading blanks; text fields keep them, so " A" and "A" stay
  // different values.
  return trimLeading ? Trim(raw) : TrimTrailing(raw);
}

int FoldedCompare(std::string_view a, std::string_view b) {
  // Text keys are ordered by ASCII comparison ignoring letter case.
  return platform::AsciiCompareIgnoreCase(a, b);
}

bool Report(QError& error, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Records the formatted detail, cut to kQErrorDetailSize, under this source name and the given
// location, then returns false, so callers can write return Report(...) or use it inside a
// condition to turn a step into a failure.
bool Report(QError& error, int line, const char* format, ...) {
  char detail[kQErrorDetailSize];
  va_list args;
  va_start(args, format);
  StrFormatV(detail, sizeof detail, format, args);
  va_end(args);
  error.Record(Q_ERROR_EMPTY, detail, kSource, line);
  return false;
}

}  // namespace

// --- numbers ---

size_t GsaDecimal::SignificantDecimals() const {
  // Trailing zeros do not count: fraction "500" gives 1, "000" gives 0.
  size_t n = fraction.size();
  while (n > 0 && fraction[n - 1] == '0') --n;
  return n;
}

bool GsaParseDecimal(std::string_view text, GsaDecimal* out) {
  *out = GsaDecimal{};
  // An empty text is a valid number with no digits, which scales to 0.
  text = Trim(UpToNul(text));
  if (text.empty()) return true;
  size_t p = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    ++p;
  }
  size_t integerStart = p;
  while (p < text.size() && platform::AsciiIsDigit(text[p])) ++p;
  std::string_view integer = text.substr(integerStart, p - integerStart);
  std::string_view fraction;
  if (p < text.size() && text[p] == '.') {
    size_t fractionStart = ++p;
    while (p < text.size() && platform::AsciiIsDigit(text[p])) ++p;
    fraction = text.substr(fractionStart, p - fractionStart);
  }
  // A lone sign or "." is not a number; "5." and ".5" are.
  if (integer.empty() && fraction.empty()) return false;
  if (p < text.size()) {
    // Any other trailing character, as in "12ab", makes the text invalid.
    if (text[p] != 'e' && text[p] != 'E') return false;
    // An exponent: read the number whole and write it out in plain digits.
    std::string_view number = text.substr(text[0] == '+' ? 1 : 0);
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
      return false;
    char plain[400];
    auto written = std::to_chars(plain, plain + sizeof plain, value, std::chars_format::fixed);
    if (written.ec != std::errc()) return false;
    // Fixed notation has no exponent, so the recursive call takes the plain branch: "1.5e2"
    // becomes "150" and is parsed again.
    return GsaParseDecimal(std::string_view(plain, size_t(written.ptr - plain)), out);
  }
  while (integer.size() > 0 && integer[0] == '0') integer.remove_prefix(1);
  // Leading integer zeros are gone: "-007.50" gives negative, integer "7", fraction "50"; "0.5"
  // gives an empty integer.
  out->negative = negative;
  out->integer = integer;
  out->fraction = fraction;
  return true;
}

bool GsaDecimalMagnitude(const GsaDecimal& x, uint32_t decimals, uint64_t limit,
                         uint64_t* magnitude) {
  uint64_t m = 0;
  // The integer digits come first, then exactly decimals fraction digits, padded with zeros or
  // cut: "12.5" at 3 decimals gives 12500. Stopping as soon as m passes limit keeps m * 10 from
  // overflowing.
  for (char c : x.integer) {
    m = m * 10 + uint64_t(c - '0');
    if (m > limit) return false;
  }
  for (uint32_t i = 0; i < decimals; ++i) {
    m = m * 10 + (i < x.fraction.size() ? uint64_t(x.fraction[i] - '0') : 0);
    if (m > limit) return false;
  }
  *magnitude = m;
  return true;
}

bool GsaScaleDecimal(const GsaDecimal& x, uint32_t decimals, int32_t* out) {
  // One above the largest int32, so both signs can be checked after rounding.
  constexpr uint64_t kLimit = uint64_t(1) << 31;
  uint64_t magnitude = 0;
  if (!GsaDecimalMagnitude(x, decimals, kLimit, &magnitude)) return false;
  // With 1 decimal, "2.45" gives 24 and then 25 from the rest "5"; "2.44" stays 24; "-2.45" stays
  // -24.
  if (!x.negative && decimals < x.fraction.size()) {
    // The part cut off is above 0.4: its first digit is above 4, or a 4
    // followed by anything but zeros. A negative value is only truncated,
    // as the stored files of this format have it.
    std::string_view rest = std::string_view(x.fraction).substr(decimals);
    if (rest[0] > '4' || (rest[0] == '4' && rest.find_first_not_of('0', 1) != rest.npos))
      ++magnitude;
  }
  if (x.negative) {
    // -2^31 itself is kGsaNoNumber, the mark of a field without a value.
    if (magnitude > kLimit - 1) return false;
    *out = int32_t(-int64_t(magnitude));
  } else {
    if (magnitude > kLimit - 1) return false;
    *out = int32_t(magnitude);
  }
  return true;
}

bool GsaScaleNumber(std::string_view text, uint32_t decimals, int32_t* out) {
  *out = 0;
  GsaDecimal x;
  if (!GsaParseDecimal(text, &x)) return true;
  return GsaScaleDecimal(x, decimals, out);
}

bool GsaEmptyNumber(std::string_view text) {
  // Only blanks or asterisks before any NUL, or nothing, mean no value: "   " and "***" are empty,
  // " 0" is not.
  return UpToNul(text).find_first_not_of(" *") == std::string_view::npos;
}

namespace {

// Significant digits of a number taken apart: from the first non-zero digit
// to the last.
size_t SignificantDigits(const GsaDecimal& x) {
  // "0.00120" has no integer part, four decimals to its last non-zero digit and two leading zeros,
  // so 2 digits; "1200" counts all 4.
  const size_t fraction = x.SignificantDecimals();
  if (!x.integer.empty()) return x.integer.size() + fraction;
  const size_t zeros = x.fraction.find_first_not_of('0');
  return zeros == std::string::npos ? 0 : fraction - zeros;
}

// The number of a text in exponent form ("1.2345678901234567e+19") taken
// apart by moving the point, so that its digits stay the ones written;
// false when it is not such a text.
bool ShiftedDecimal(std::string_view text, GsaDecimal* out) {
  const size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return false;
  int exponent = 0;
  std::string_view power = text.substr(e + 1);
  if (!power.empty() && power[0] == '+') power.remove_prefix(1);
  const auto [end, ec] = std::from_chars(power.data(), power.data() + power.size(), exponent);
  // Exponents outside -400..400 are refused, which bounds the zero padding below.
  if (ec != std::errc() || end != power.data() + power.size() || exponent < -400 || exponent > 400)
    return false;
  GsaDecimal m;
  // The mantissa has no exponent, so it is parsed without passing through a double.
  if (!GsaParseDecimal(text.substr(0, e), &m)) return false;
  std::string digits = m.integer + m.fraction;
  // The point moves by the exponent: "1.25e3" gives digits "125" with the point at 4, padded to
  // "1250"; "5e-3" puts it at -2, so "005" becomes the fraction.
  int64_t point = int64_t(m.integer.size()) + exponent;
  if (point < 0) {
    digits.insert(0, size_t(-point), '0');
    point = 0;
  }
  if (size_t(point) > digits.size()) digits.append(size_t(point) - digits.size(), '0');
  *out = GsaDecimal{};
  out->negative = m.negative;
  out->integer = digits.substr(0, size_t(point));
  out->fraction = digits.substr(size_t(point));
  while (!out->integer.empty() && out->integer[0] == '0') out->integer.erase(0, 1);
  return true;
}

std::string PlainText(const GsaDecimal& x) {
  std::string out = x.negative ? "-" : "";
  // ".5" is written "0.5", trailing fraction zeros are dropped, and "-0.00" becomes "0".
  out += x.integer.empty() ? "0" : x.integer;
  if (size_t n = x.SignificantDecimals(); n > 0) out += "." + x.fraction.substr(0, n);
  return out == "-0" ? "0" : out;
}

}  // namespace

std::string GsaNumberText(std::string_view text) {
  std::string given(Trim(UpToNul(text)));
  GsaDecimal x;
  // Blank text and text that is not a number come back as given, trimmed.
  if (given.empty() || !GsaParseDecimal(given, &x)) return given;
  // For an exponent form this replaces the digits read through a double with the written ones; any
  // other text leaves x as parsed.
  ShiftedDecimal(given, &x);
  if (SignificantDigits(x) > kGsaExactDigits) {
    // Digits beyond what a double holds: the shortest text of its double,
    // which is what a map table gives for the same number.
    double value = 0;
    // Skips a leading '+', which std::from_chars rejects.
    const char* start = given.c_str() + (given[0] == '+' ? 1 : 0);
    std::from_chars(start, given.c_str() + given.size(), value);
    char shortest[48];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, value);
    if (written.ec == std::errc() && std::isfinite(value)) {
      given.assign(shortest, written.ptr);
      if (!GsaParseDecimal(given, &x)) return given;
      ShiftedDecimal(given, &x);
    }
  }
  // An exponent far from 0 would spell out as a long run of zeros: such a
  // number keeps its exponent form.
  std::string plain = PlainText(x);
  // Otherwise the given text is returned, which after the step above may be the shortest text of
  // the double.
  return plain.size() <= kGsaPlainNumberWidth ? plain : given;
}

// --- GsaTextHeap ---

GsaTextHeap::GsaTextHeap(uint32_t capacity) : bytes_(std::max<uint32_t>(capacity, 2), 0) {
  Reset();
}

void GsaTextHeap::Reset() {
  state_ = State{};
  mark_ = State{};
  // The first two bytes hold the string count, little-endian, rewritten after each Add and
  // rollback.
  QStoreU16LE(bytes_.data(), 0);
}

bool GsaTextHeap::Add(std::string_view stored) {
  // j is the string's place in its group; every kGsaTextGroupStrings strings a new group starts
  // with its own header of codes.
  const uint32_t j = state_.count % kGsaTextGroupStrings;
  const bool newGroup = j == 0;
  // The count is stored in 16 bits.
  if (state_.count >= 0xFFFF) return false;
  bool repeat = false;
  size_t shared = 0;
  // Within a group a string shares its prefix with the one before, up to kGsaTextMaxShared bytes,
  // and an identical string is only a repeat code; a group's first string shares nothing.
  if (!newGroup) {
    const std::string& previous = state_.previous;
    repeat = stored == previous;
    while (shared < stored.size() && shared < previous.size() && stored[shared] == previous[shared])
      ++shared;
    shared = std::min<size_t>(shared, kGsaTextMaxShared);
  }
  size_t need = (newGroup ? kGsaTextGroupHeaderSize : 0) +
                (repeat ? 0 : std::max<size_t>(stored.size() - shared, 1));
  // Checked before anything is written, so a failed Add leaves the heap as it was.
  if (state_.size + need > bytes_.size()) return false;

  uint32_t size = state_.size;
  if (newGroup) {
    // The group being closed gets its length, the distance to the new group, in its first two
    // bytes.
    if (state_.count > 0) QStoreU16LE(&bytes_[state_.group], uint16_t(size - state_.group));
    std::memset(&bytes_[size], 0, kGsaTextGroupHeaderSize);
    state_.group = size;
    size += kGsaTextGroupHeaderSize;
  }
  uint8_t* header = &bytes_[state_.group];
  if (repeat) {
    GsaSetTextCode(header, j, kGsaTextRepeat);
  } else {
    // After "MAIN ST", "MAPLE AVE" gets code 2 and stores "PLE AVE", its last byte carrying
    // kGsaTextEndBit.
    GsaSetTextCode(header, j, uint8_t(shared));
    if (shared == stored.size()) {
      bytes_[size++] = kGsaTextEndBit;
    } else {
      std::memcpy(&bytes_[size], stored.data() + shared, stored.size() - shared);
      size += uint32_t(stored.size() - shared);
      bytes_[size - 1] |= kGsaTextEndBit;
    }
  }
  state_.size = size;
  ++state_.count;
  state_.previous.assign(stored);
  QStoreU16LE(bytes_.data(), uint16_t(state_.count));
  return true;
}

void GsaTextHeap::Mark() {
  mark_ = state_;
  // The open group's header is saved too, since Add writes codes into it and, when the group
  // closes, its link.
  if (state_.count > 0) std::memcpy(markHeader_, &bytes_[state_.group], kGsaTextGroupHeaderSize);
}

void GsaTextHeap::ReturnToMark() {
  state_ = mark_;
  // The group open at the mark may have got codes and a link since.
  if (state_.count > 0) std::memcpy(&bytes_[state_.group], markHeader_, kGsaTextGroupHeaderSize);
  QStoreU16LE(bytes_.data(), uint16_t(state_.count));
}

// --- GsaFieldDescriptor ---

bool GsaFieldDescriptor::Build(const std::vector<GsaFieldDef>& fields, GsaRowSource& rows,
                               const std::string& keyField,
                               const std::vector<GsaValueRecord>& descriptions, QError& error) {
  *this = GsaFieldDescriptor{};
  keyName_ = keyField;
  if (fields.empty()) return Report(error, kLineNoFields, "The table has no fields");
  bool haveKey = false;
  // The first field whose name matches keyField ignoring case is the key.
  for (size_t i = 0; i < fields.size() && !haveKey; ++i) {
    if (platform::AsciiEqualsIgnoreCase(fields[i].name, keyField)) {
      keyField_ = i;
      haveKey = true;
    }
  }
  if (!haveKey)
    return Report(error, kLineNoKeyField, "The table has no key field %s", keyField.c_str());

  // What the pass over the rows learns of each field.
  struct Stats {
    uint32_t kind = 0;
    uint32_t declared = 0;  // decimals of the field
    uint32_t need = 0;      // decimals its values use
    int64_t limit = 0;      // most decimals at which all its values fit
    size_t longest = 0;     // longest number text
  };
  std::vector<Stats> stats(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    // Types C, D and L become text columns; N and F become numbers whose limits start at their
    // declared decimals; any other type stops the build.
    switch (platform::AsciiUpper(fields[i].type)) {
      case 'C':
      case 'D':
      case 'L':
        stats[i].kind = kGsaTypeText;
        break;
      case 'N':
      case 'F':
        stats[i].kind = kGsaTypeNumber;
        stats[i].declared = fields[i].decimals;
        stats[i].limit = fields[i].decimals;
        break;
      default:
        return Report(error, kLineFieldType,
                      "Field %s has type '%c', which an attribute file cannot store",
                      fields[i].name.c_str(), fields[i].type);
    }
  }
  const bool numberKey = stats[keyField_].kind == kGsaTypeNumber;

  // The first pass reads every row, to gather the stats and check the keys.
  if (!rows.Rewind())
    return Report(error, kLineRowsUnreadable, "The rows of the table cannot be read");
  int32_t previousNumber = 0;
  std::string previousText;
  GsaDecimal x;
  while (rows.Next()) {
    ++rows_;
    for (size_t i = 0; i < fields.size(); ++i) {
      Stats& s = stats[i];
      std::string_view value = rows.Value(i);
      if (s.kind == kGsaTypeText) {
        if (TextValue(value, false).size() > kGsaTextMaxLength)
          return Report(error, kLineTextTooLong,
                        "Text of field %s in row %llu is longer than %zu characters",
                        fields[i].name.c_str(), (unsigned long long)rows_, kGsaTextMaxLength);
        continue;
      }
      // Empty numbers affect neither the decimals nor the limit.
      if (GsaEmptyNumber(value)) continue;
      s.longest = std::max(s.longest, TextValue(value, true).size());
      if (!GsaParseDecimal(value, &x)) continue;  // stored as 0
      // Decimals beyond the declared ones are never kept.
      s.need = std::max<uint32_t>(s.need,
                                  uint32_t(std::min<size_t>(x.SignificantDecimals(), s.declared)));
      int32_t scaled = 0;
      while (s.limit >= 0 && !GsaScaleDecimal(x, uint32_t(s.limit), &scaled)) --s.limit;
    }
    std::string_view key = rows.Value(keyField_);
    if (numberKey) {
      int32_t number = 0;
      // A numeric key must be whole and fit 32 bits: "12.0" passes because trailing zeros are not
      // significant, while "12.5" and "3000000000" fail.
      if (!GsaParseDecimal(key, &x) || x.SignificantDecimals() > 0 ||
          !GsaScaleDecimal(x, 0, &number))
        return Report(error, kLineKeyNotNumber, "Key %.*s in row %llu is not a whole 32-bit number",
                      int(std::min<size_t>(key.size(), 40)), key.data(), (unsigned long long)rows_);
      // Equal keys are allowed; only a decrease is refused.
      if (rows_ > 1 && number < previousNumber)
        return Report(error, kLineKeysUnorderedFirst, "Keys are not in ascending order at row %llu",
                      (unsigned long long)rows_);
      previousNumber = number;
    } else {
      std::string_view text = TextValue(key, false);
      if (rows_ > 1 && FoldedCompare(text, previousText) < 0)
        return Report(error, kLineKeysUnordered, "Keys are not in ascending order at row %llu",
                      (unsigned long long)rows_);
      previousText.assign(text);
    }
  }
  if (rows.Failed()) return Report(error, kLineRowsFailed, "Reading the rows of the table failed");

  descriptions_ = descriptions;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Stats& s = stats[i];
    GsaColumnPlan plan;
    plan.field = i;
    plan.kind = s.kind;
    GsaFieldEntry entry;
    entry.decimals = fields[i].decimals;
    if (s.kind == kGsaTypeNumber) {
      // A field of 2 declared decimals holding 50000000.25 needs 5000000025 at 2 decimals, over
      // 2^31 - 1, so limit falls to 1 while need stays 2, and the field becomes text.
      if (s.limit < int64_t(s.need)) {
        // Beyond 32 bits at the decimals the values use (or even as whole
        // numbers): kept as their texts, since fewer decimals would lose
        // digits the table holds.
        if (s.longest > kGsaTextMaxLength)
          return Report(error, kLineNumberTooLong,
                        "Numbers of field %s are longer than %zu characters",
                        fields[i].name.c_str(), kGsaTextMaxLength);
        plan.kind = kGsaTypeText;
        plan.trimLeading = true;
      } else {
        // Here limit >= need, so this is need: 12.5 and 3.125 in a field of 3 declared decimals
        // give 3, stored as 12500 and 3125.
        plan.decimals = std::min<uint32_t>(s.need, uint32_t(s.limit));
        entry.decimals = plan.decimals;
      }
    }
    // Text and number columns are numbered separately, each in field order.
    plan.column = plan.kind == kGsaTypeText ? textColumns_++ : numberColumns_++;
    columns_.push_back(plan);

    StrCopySized(entry.name, fields[i].name.c_str(), kGsaFieldNameSize);
    StrCopySized(entry.longName, fields[i].name.c_str(), kGsaFieldLongNameSize);
    entry.width = fields[i].width;
    entry.type = plan.kind;
    entry.column = plan.column;
    // Value records are matched against the name as cut to kGsaFieldNameSize.
    for (const GsaValueRecord& d : descriptions_)
      if (platform::AsciiEqualsIgnoreCase(d.field, entry.name)) ++entry.valueCount;
    entries_.push_back(entry);
  }
  // A numeric key field that had to become text cannot serve as a number key.
  if (numberKey && columns_[keyField_].kind != kGsaTypeNumber)
    return Report(error, kLineKeyFieldNotNumbers, "Key field %s does not hold 32-bit numbers",
                  keyField.c_str());
  return true;
}

std::vector<uint8_t> GsaFieldDescriptor::AreaBytes() const {
  // Field entries in field order, then the value records, each at its fixed size.
  std::vector<uint8_t> area(entries_.size() * kGsaFieldEntrySize +
                            descriptions_.size() * kGsaValueRecordSize);
  uint8_t* p = area.data();
  for (const GsaFieldEntry& e : entries_) {
    GsaWriteFieldEntry(e, p);
    p += kGsaFieldEntrySize;
  }
  for (const GsaValueRecord& d : descriptions_) {
    GsaWriteValueRecord(d, p);
    p += kGsaValueRecordSize;
  }
  return area;
}

GsaDescriptor GsaFieldDescriptor::Header(uint32_t treePosition, uint32_t areaPosition,
                                         const std::string& stamp) const {
  GsaDescriptor d;
  d.treePosition = treePosition;
  d.fieldOffset = areaPosition;
  d.attribute0 = kGsaAttribute0Value;
  d.fieldCount = uint32_t(entries_.size());
  d.valueCount = uint32_t(descriptions_.size());
  StrCopySized(d.stamp, stamp.c_str(), kGsaStampMaxLength + 1);
  StrCopySized(d.keyField, keyName_.c_str(), sizeof d.keyField);
  return d;
}

// --- DLPageBuild ---

DLPageBuild::DLPageBuild(const GsaFieldDescriptor& descriptor)
    : QIndexedFilePageBuild(kGsaBlockSize, 1, 0),
      descriptor_(descriptor),
      heaps_(descriptor.TextColumns(), GsaTextHeap(kGsaBlockSize)) {
  for (uint32_t i = 0; i < descriptor.NumberColumns(); ++i)
    numbers_.push_back(std::make_unique<PackedIntWriter>(kGsaBlockSize));
}

void DLPageBuild::Clear() {
  QIndexedFilePageBuild::Clear();
  for (GsaTextHeap& heap : heaps_) heap.Reset();
  for (auto& writer : numbers_) writer->Reset();
}

uint32_t DLPageBuild::ColumnBytes() const {
  uint32_t total = 0;
  for (const GsaTextHeap& heap : heaps_) total += heap.Size();
  for (const auto& writer : numbers_) total += uint32_t(writer->TotalBytes());
  return total;
}

bool DLPageBuild::AddEntry(const void* key, const void* data, const void* record) {
  const auto* row = static_cast<const GsaRowSource*>(record);
  // Every column is marked before the row, so a row that does not fit can be undone whole.
  for (GsaTextHeap& heap : heaps_) heap.Mark();
  for (auto& writer : numbers_) writer->Mark();
  bool fits = true;
  for (const GsaColumnPlan& plan : descriptor_.Columns()) {
    std::string_view value = row->Value(plan.field);
    if (plan.kind == kGsaTypeText) {
      std::string_view text = TextValue(value, plan.trimLeading);
      // A numeric field kept as text stores nothing for an empty value, and otherwise its
      // GsaNumberText form, held in scaled_ so the view stays valid until it is encoded.
      if (plan.trimLeading && GsaEmptyNumber(value)) {
        text = {};
      } else if (plan.trimLeading) {
        scaled_ = GsaNumberText(value);
        text = scaled_;
      }
      stored_.clear();
      GsaTextEncode(text.data(), text.size(), &stored_);
      fits = heaps_[plan.column].Add(stored_);
    } else {
      int32_t number = kGsaNoNumber;
      // Empty numbers get kGsaNoNumber, except in the key field, which is always scaled, so an
      // empty key stores 0.
      if (plan.field == descriptor_.KeyColumn().field || !GsaEmptyNumber(value))
        GsaScaleNumber(value, plan.decimals, &number);
      fits = numbers_[plan.column]->Put(number) >= 0;
    }
    if (!fits) break;
  }
  const uint64_t columns = heaps_.size() + numbers_.size();
  // The page must hold its entries plus this one, every column's bytes, a four-byte offset per
  // column and kPageWords; only then is the entry added to the base page.
  fits = fits && uint64_t(Count()) + 1 + ColumnBytes() + 4 * columns + kPageWords <= Usable() &&
         QIndexedFilePageBuild::AddEntry(key, data, record);
  // On any failure every column returns to its mark, so the page holds exactly the rows it
  // accepted.
  if (!fits) {
    for (GsaTextHeap& heap : heaps_) heap.ReturnToMark();
    for (auto& writer : numbers_) writer->ReturnToMark();
  }
  return fits;
}

bool DLPageBuild::Write(QBlockFile& file) {
  uint8_t* block = Block();
  const uint32_t columns = uint32_t(heaps_.size() + numbers_.size());
  // Offsets are counted from kGsaPageDirectory, text heaps first, then number columns: one text
  // heap of 100 bytes and one number column give offsets 8 and 108.
  uint32_t at = kGsaPageDirectory + 4 * columns;
  uint32_t i = 0;
  for (const GsaTextHeap& heap : heaps_) {
    QStoreU32LE(block + kGsaPageDirectory + 4 * i++, at - kGsaPageDirectory);
    std::memcpy(block + at, heap.Bytes(), heap.Size());
    at += heap.Size();
  }
  for (const auto& writer : numbers_) {
    QStoreU32LE(block + kGsaPageDirectory + 4 * i++, at - kGsaPageDirectory);
    // The packed numbers are joined into the room up to Usable() less Count(); a negative length
    // means they did not fit.
    int32_t length = writer->Join(block + at, Usable() - Count() - at);
    if (length < 0) return false;
    at += uint32_t(length);
  }
  return QIndexedFilePageBuild::Write(file);
}

// --- DLFileBuild ---

namespace {

QIndexedFileBuildParams AttributeFileParams(const std::string& dateText,
                                            const std::string& tempDirectory) {
  QIndexedFileBuildParams params;
  params.pageSize = kGsaBlockSize;
  params.entryKeyLength = 1;
  params.entryDataLength = 0;
  params.pageKeyLength = kGsaKeyWidth;
  params.signature = kGsaSignature;
  params.dateText = dateText;
  params.tempDirectory = tempDirectory;
  return params;
}

}  // namespace

DLFileBuild::DLFileBuild(const char* path, DLPageBuild* page, const GsaColumnPlan& key,
                         const std::string& dateText, const std::string& tempDirectory,
                         QError* error)
    : QIndexedFileBuild(AttributeFileParams(dateText, tempDirectory), path, page, error),
      key_(key) {}

void DLFileBuild::MakeKey(const void* record, uint8_t* key) {
  std::string_view value = static_cast<const GsaRowSource*>(record)->Value(key_.field);
  char text[kGsaKeyWidth + 8];
  if (key_.kind == kGsaTypeNumber) {
    int32_t number = 0;
    GsaScaleNumber(value, 0, &number);
    // A number key is right-aligned in 12 characters, so 42 becomes ten blanks followed by "42".
    StrFormat(text, sizeof text, "%12d", int(number));
  } else {
    std::string_view t = TextValue(value, false);
    StrCopySized(text, std::string(t.substr(0, kGsaKeyWidth)).c_str(), sizeof text);
  }
  // At most kGsaKeyWidth bytes are copied, without a terminating NUL.
  std::memcpy(key, text, std::min(std::strlen(text), kGsaKeyWidth));
}

// --- the whole file ---

bool GsaWriteAttributeFile(const char* path, const std::vector<GsaFieldDef>& fields,
                           GsaRowSource& rows, const GsaWriteOptions& options, QError& error) {
  error.Clear();
  GsaFieldDescriptor descriptor;
  // The first pass fixes every column's plan before anything is written.
  if (!descriptor.Build(fields, rows, options.keyField, options.descriptions, error)) return false;
  bool ok = false;
  bool created = false;
  {
    DLPageBuild page(descriptor);
    DLFileBuild file(path, &page, descriptor.KeyColumn(), options.dateText, options.tempDirectory,
                     &error);
    // Kept so that a failed run removes only a file it created itself.
    created = file.Created();
    // The second pass rewinds the same rows; a failed rewind is reported and stops the write.
    ok = file.Ok() && (rows.Rewind() || Report(error, kLineRowsUnreadableOnWrite,
                                               "The rows of the table cannot be read"));
    while (ok && rows.Next()) {
      uint8_t key[kGsaKeyWidth + 1] = {};
      ok = file.Add(key, nullptr, &rows);
      if (ok && options.progress) options.progress();
    }
    // The plans came from the first pass, so the second must see the same rows, in the same count.
    if (ok && (rows.Failed() || file.Count() != descriptor.Rows()))
      ok = Report(error, kLineRowsChanged, "The rows of the table changed while they were written");
    // The tree's position, or -1 when it could not be written.
    int64_t tree = ok ? file.Finish() : -1;
    std::vector<uint8_t> area = descriptor.AreaBytes();
    int64_t at = tree >= 0 ? file.WriteArea(area.data(), uint32_t(area.size())) : -1;
    ok = at >= 0;
    // The descriptor keeps both positions in 32 bits.
    if (ok && (tree > int64_t(UINT32_MAX) || at > int64_t(UINT32_MAX)))
      ok = Report(error, kLineFileTooLarge, "The attribute file outgrows 4 GB");
    if (ok)
      GsaWriteDescriptor(descriptor.Header(uint32_t(tree), uint32_t(at), options.stamp),
                         file.HeaderBlock());
    // The file is closed even after a failure, and a failed close fails the run.
    ok = file.Close() && ok;
  }
  if (!ok) {
    if (!error.HasError())
      Report(error, kLineWriteFailed, "Writing the attribute file %s failed", path);
    // A file that existed before this run is left in place.
    if (created) platform::Env::Current().Remove(path);
  }
  return ok;
}
