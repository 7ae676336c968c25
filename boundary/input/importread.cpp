/*
 * Shared machinery of the import readers. ImportRead::Read wraps each subclass's ReadNext: it
 * drops the previous read's no-area warning and resets the per-read flag that Store and
 * PassOverNoArea raise. It then turns a stored region without area into a skipped read, and says
 * the count of cut names once when the input ends. ImportLineReader splits each line inside its
 * own buffer, ending fields and tokens in place, so a returned pointer is good only until the next
 * NextLine. ParseScaledDecimal, OffTheEarth and AddDoubleParts convert and check coordinates.
 */
#include "boundary/input/importread_internal.h"

#include <cstring>

#include "base/qstring.h"
#include "boundary/input/shapefile_internal.h"
#include "boundary/rings/rings.h"
#include "formats/skipped.h"
#include "platform/env.h"

namespace {

constexpr const char* kSource = "importread";
constexpr const char* kRecordErrorFormat = "Error: %s\nFile: %s\nRecord: %ld";
static_assert(formats::kNameMostBytes + 1 == kGsbNameSize, "a name and its NUL");

// The '\0' test is needed because strchr finds the string's terminator; without it the end of the
// line would count as a delimiter.
bool IsDelimiter(char c, const char* delimiters) {
  return c != '\0' && std::strchr(delimiters, c) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// ImportRead

ImportRead::ImportRead(BoundaryBuilder& builder) : builder_(builder), error_(builder.Error()) {}

ImportRead::~ImportRead() = default;

bool ImportRead::Read() {
  // Set to failed first, so a reader that has already failed returns false with status -1.
  status_ = kReadFailed;
  if (!ok_) return false;
  // The warning of the read before, which said it passed over a region
  // without area, is not this read's.
  char detail[kQErrorDetailSize] = {};
  // Only the no-area warning is cleared; any other report, the names-cut warning included, stays
  // in the error object.
  if (formats::IsNoAreaWarning(error_.CopyOut(nullptr, detail, sizeof detail), detail))
    error_.Clear();
  noArea_ = false;
  if (!ReadNext()) {
    ok_ = false;
    status_ = kReadFailed;
  }
  // A region whose every ring held no area once rounded was not stored.
  if (ok_ && noArea_ && (status_ == kReadStored || status_ == kReadSkipped)) {
    status_ = kReadSkipped;
    Warn(formats::kNoAreaWarning, __LINE__);
  }
  // endSaid_ makes the names-cut warning appear once, although every later read keeps returning 0.
  if (ok_ && status_ == kReadEnded && !endSaid_) {
    endSaid_ = true;
    if (namesCut_ > 0) Warn(formats::NamesCutWarning(namesCut_).c_str(), __LINE__);
  }
  return ok_;
}

bool ImportRead::StorePending() {
  if (!pending_) return true;
  // An object read before this read: whether it holds area was said by the
  // read that built it.
  std::unique_ptr<QPolygonObject> object = std::move(pending_);
  if (!object->Write()) ok_ = false;
  return ok_;
}

bool ImportRead::Store(QPolygonObject& object) {
  if (!object.Write()) ok_ = false;
  // The flag is raised only for an object that wrote without error yet was not stored.
  if (ok_ && !object.Stored()) noArea_ = true;
  return ok_;
}

void ImportRead::Warn(const char* text, int line) {
  error_.Report(Q_ERROR_INVALID_DATA, text, kSource, line);
}

bool ImportRead::RecordError(const char* message, const std::string& path, long record, int line) {
  char detail[kQErrorDetailSize];
  StrFormat(detail, sizeof detail, kRecordErrorFormat, message, path.c_str(), record);
  error_.Report(Q_ERROR_EMPTY, detail, kSource, line);
  ok_ = false;
  // Returns false so that callers can end with return RecordError(...).
  return false;
}

bool ImportRead::Millionths(const double* xy, size_t pointCount, int32_t* out, uint32_t record,
                            const std::string& path) {
  // Every point is converted before any is checked against the earth; out must hold 2 * pointCount
  // values.
  if (!ShapeToMillionths(xy, pointCount, unit_ == Unit::kDegrees, out))
    return RecordError(kCoordinateRangeText, path, long(record), __LINE__);
  char fault[kQErrorDetailSize];
  const bool onEarth = OnEarthOnly();
  // The earth check runs only for degrees read into a geographic file; the first point off the
  // earth ends the read with its fault text.
  for (size_t i = 0; onEarth && i < pointCount; ++i)
    if (OffTheEarth(out[2 * i], out[2 * i + 1], fault, sizeof fault))
      return RecordError(fault, path, long(record), __LINE__);
  return true;
}

bool ImportRead::StoreDoublePoint(const double xy[2], const char* name2, uint32_t record,
                                  const std::string& path) {
  int32_t m[2];
  if (!Millionths(xy, 1, m, record, path)) return false;
  QPolygonPoint point(builder_, name_, name2, 0, m[0], m[1]);
  point.SetSymbol(0, 0, record);
  return Store(point);
}

bool ImportRead::StoreDoubleLine(const double xy[4], const char* name2, uint32_t record,
                                 const std::string& path) {
  int32_t m[4];
  if (!Millionths(xy, 2, m, record, path)) return false;
  QPolygonSingleLine line(builder_, name_, name2, 0, m[0], m[1], m[2], m[3]);
  line.SetPen(0, 0, record);
  return Store(line);
}

int32_t ImportRead::StoreDoubleParts(QPolygonLine& object, const DoublePart* parts,
                                     size_t partCount, bool separateRings, uint32_t record,
                                     const std::string& path) {
  uint64_t points = 0;
  for (size_t p = 0; p < partCount; ++p) points += parts[p].count;
  // A shape without points is skipped without writing the object and without an error. The sum is
  // 64-bit so many large parts cannot wrap.
  if (points == 0) return kReadSkipped;
  object.SetPen(0, 0, record);
  int32_t off[2] = {};
  char fault[kQErrorDetailSize];
  // off is filled only for kOffTheEarth, whose text is rebuilt here from it. kRefused was already
  // reported by the builder, so only ok_ is cleared.
  switch (AddDoubleParts(object, parts, partCount, separateRings, unit_, OnEarthOnly(), off)) {
    case AddPartsResult::kOutOfRange:
      RecordError(kCoordinateRangeText, path, long(record), __LINE__);
      return kReadFailed;
    case AddPartsResult::kOffTheEarth:
      OffTheEarth(off[0], off[1], fault, sizeof fault);
      RecordError(fault, path, long(record), __LINE__);
      return kReadFailed;
    case AddPartsResult::kRefused:
      ok_ = false;
      return kReadFailed;
    case AddPartsResult::kAdded:
      break;
  }
  if (!Store(object)) return kReadFailed;
  // Store succeeded, so an unstored object is a region without area, for which Store has also
  // raised noArea_.
  return object.Stored() ? kReadStored : kReadSkipped;
}

bool ImportRead::OnEarthOnly() const {
  return unit_ == Unit::kDegrees && builder_.Header().coordinateKind == kCoordinateKindGeographic;
}

bool ImportRead::AsciiSame(const char* a, const char* b) {
  return platform::AsciiEqualsIgnoreCase(a ? a : "", b ? b : "");
}

void ImportRead::TakeName(char* to, const char* text) {
  // Trimmed before it is cut, so that blanks cost no characters.
  std::string_view name(text ? text : "");
  while (!name.empty() && platform::AsciiIsSpace(name.front())) name.remove_prefix(1);
  while (!name.empty() && platform::AsciiIsSpace(name.back())) name.remove_suffix(1);
  if (name.size() > formats::kNameMostBytes) {
    if (!cutter_) cutter_ = std::make_unique<formats::NameCutter>();
    // Without SetNamesCodePage the cutter is made on first need with no code page. Trailing spaces
    // are trimmed again because the cut may end on a blank. For example, 130 ASCII bytes are cut
    // to at most 127 before that trim.
    name = name.substr(0, cutter_->Edge(name, formats::kNameMostBytes));
    while (!name.empty() && platform::AsciiIsSpace(name.back())) name.remove_suffix(1);
    ++namesCut_;
  }
  // to must hold kGsbNameSize bytes, which the static_assert above ties to the longest name plus
  // its NUL.
  std::memcpy(to, name.data(), name.size());
  to[name.size()] = '\0';
}

void ImportRead::SetNamesCodePage(std::string_view codePage) {
  cutter_ = std::make_unique<formats::NameCutter>(codePage);
}

// ---------------------------------------------------------------------------
// ImportLineReader

ImportLineReader::ImportLineReader(pipError& error, std::string path)
    : error_(error), path_(std::move(path)) {
  platform::FileInfo info;
  // When the file cannot be stated, size_ stays 0 and Progress reports 0 throughout.
  if (platform::Env::Current().PathStat(path_, &info) == 0) size_ = info.size;
  file_ = std::make_unique<QInputFile>(path_.c_str(), error_);
  // The line reader is in error from its construction when the file cannot
  // be opened or has no line delimiters.
  open_ = !file_->InError();
}

bool ImportLineReader::NextLine(bool mustExist) {
  // The cursor and line are reset and the line number advanced even on failure, so a Fail after
  // the end names the line past the last one read.
  cursor_ = line_;
  line_[0] = '\0';
  ++lineNumber_;
  if (failed_ || !open_) return false;
  // A negative result is either a read error or the end of the file; InError tells them apart.
  if (file_->ReadLine(line_, sizeof line_) >= 0) return true;
  line_[0] = '\0';
  if (file_->InError()) {
    failed_ = true;  // reported by the line reader
    return false;
  }
  if (mustExist) Fail(kUnexpectedEndText, __LINE__);
  return false;
}

const char* ImportLineReader::NextField() {
  char* p = cursor_;
  const char* start = p;
  while (*p == ' ') ++p;
  if (*p == '\0') {
    cursor_ = p;
    // When only spaces were left, the result is an empty field (a pointer at the terminator); when
    // nothing was left, it is null, the end of the line.
    return p > start ? p : nullptr;
  }
  char* value = p;
  char* out = p;
  // The value is rebuilt in place, with out trailing p. For example, "a,""b"" c",x gives a,"b" c
  // and leaves the cursor at x; an unquoted ,x gives an empty field.
  if (*p == '"' || *p == '\'') {
    const char quote = *p++;
    for (;;) {
      if (*p == '\0') break;  // left open: to the end of the line
      if (*p != quote) {
        *out++ = *p++;
        continue;
      }
      if (p[1] == quote) {  // doubled: one quote of the value, still inside the quotes
        ++p;
        *out++ = *p++;
        continue;
      }
      ++p;  // the closing quote; the rest up to the delimiter is dropped
      while (*p != '\0' && *p != ',' && *p != '\t') ++p;
      break;
    }
  } else {
    while (*p != '\0' && *p != ',' && *p != '\t') *out++ = *p++;
  }
  // Only one delimiter is skipped, so two in a row make the next field empty.
  if (*p == ',' || *p == '\t') ++p;
  // The value is ended in place; it never runs past p, so the terminator
  // lands on text already taken.
  *out = '\0';
  cursor_ = p;
  return value;
}

const char* ImportLineReader::NextToken(const char* delimiters) {
  char* p = cursor_;
  while (IsDelimiter(*p, delimiters)) ++p;
  if (*p == '\0') {
    cursor_ = p;
    return nullptr;
  }
  char* token = p;
  while (*p != '\0' && !IsDelimiter(*p, delimiters)) ++p;
  if (*p != '\0') *p++ = '\0';
  cursor_ = p;
  return token;
}

bool ImportLineReader::LineIsBlank() const {
  for (const char* p = line_; *p; ++p)
    if (!platform::AsciiIsSpace(*p)) return false;
  return true;
}

void ImportLineReader::Fail(const char* message, int line) {
  char detail[kQErrorDetailSize];
  StrFormat(detail, sizeof detail, kReaderErrorFormat, message, path_.c_str(), long(lineNumber_));
  error_.Report(Q_ERROR_EMPTY, detail, kSource, line);
  failed_ = true;
}

uint32_t ImportLineReader::Progress() const {
  if (size_ == 0 || !file_) return 0;
  // For example, 2 of 3 bytes gives 200 / 3 = 66 with remainder 2, and 4 > 3 rounds it to 67. 1 of
  // 8 gives 12 with remainder 4, and 8 > 8 fails, so the half goes down to 12.
  const uint64_t scaled = file_->CharactersTaken() * 100;
  uint64_t percent = scaled / size_;
  if (2 * (scaled % size_) > size_) ++percent;
  return uint32_t(percent > 100 ? 100 : percent);
}

// ---------------------------------------------------------------------------
// Coordinates

bool ParseScaledDecimal(std::string_view text, int decimals, bool round, int32_t* out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The significant digits (without leading zeros) and the power of ten of
  // the last one: value = digits * 10^exponent. Digits past the 40th cannot
  // change a 32-bit result or its rounding and are only counted.
  char digits[40];
  size_t count = 0;
  int64_t exponent = 0;
  bool anyDigit = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!platform::AsciiIsDigit(c)) break;
    anyDigit = true;
    // Leading zeros are not kept as digits, but after the point they still lower the exponent:
    // -0.004 keeps the single digit 4 with exponent -3.
    if (count == 0 && c == '0') {
      if (point) --exponent;
      continue;
    }
    if (count < sizeof digits) {
      digits[count++] = c;
      if (point) --exponent;
    } else if (!point) {
      ++exponent;
    }
  }
  if (!anyDigit) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    if (i >= text.size() || !platform::AsciiIsDigit(text[i])) return false;
    int64_t e = 0;
    for (; i < text.size() && platform::AsciiIsDigit(text[i]); ++i)
      if (e < 100000) e = e * 10 + (text[i] - '0');
    exponent += expNegative ? -e : e;
  }
  if (i != text.size()) return false;

  // Shift to the unit: scaled = digits * 10^shift.
  const int64_t shift = exponent + decimals;
  // The negative limit is one larger, so -2147483648 is accepted.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t value = 0;
  int64_t keep = int64_t(count);
  // For example, 12.345 with 2 decimals has digits 12345, exponent -3 and shift -1. So 4 digits
  // are kept for 1234, and the dropped 5 rounds it to 1235. A negative keep leaves 0 unrounded,
  // since the value is below half a unit.
  if (shift < 0) keep = int64_t(count) + shift;  // digits before the unit
  for (int64_t k = 0; k < keep; ++k) {
    value = value * 10 + (digits[k] - '0');
    if (value > limit) return false;
  }
  // -0.004 with 6 decimals has shift 3, so the kept 4 becomes 4000 and -4000 is returned. A count
  // of 0 means a zero value such as 0e5, which needs no shifting.
  if (shift > 0 && count > 0) {
    for (int64_t k = 0; k < shift; ++k) {
      value *= 10;
      if (value > limit) return false;
    }
  }
  // Halves away from zero: only the first dropped digit decides.
  if (round && shift < 0 && keep >= 0 && keep < int64_t(count) && digits[keep] >= '5') ++value;
  // Checked again after rounding: 2147483647.5 with 0 decimals rounds to 2147483648 and fails.
  if (value > limit) return false;
  *out = int32_t(negative ? -value : value);
  return true;
}

namespace {

// Whole millionths as degrees: at most six decimals, without the zeros that
// end them ("210", "-90.5").
void DegreesText(int32_t millionths, char* text, size_t size) {
  // For example, 210000000 prints as 210.000000, then loses its zeros and its point to give 210;
  // -90500000 gives -90.5.
  StrFormat(text, size, "%.6f", millionths / 1e6);
  char* end = text + std::strlen(text);
  while (end > text && end[-1] == '0') *--end = '\0';
  if (end > text && end[-1] == '.') *--end = '\0';
}

}  // namespace

bool OffTheEarth(int32_t x, int32_t y, char* text, size_t size) {
  constexpr int32_t kLongitudeEdge = 180000000, kLatitudeEdge = 90000000;
  char degrees[32];
  // The edges themselves, ±180 and ±90, count as on the earth. A point off in both directions is
  // reported by its longitude.
  if (x < -kLongitudeEdge || x > kLongitudeEdge) {
    DegreesText(x, degrees, sizeof degrees);
    StrFormat(text, size, kBeyond180Format, degrees);
    return true;
  }
  if (y < -kLatitudeEdge || y > kLatitudeEdge) {
    DegreesText(y, degrees, sizeof degrees);
    StrFormat(text, size, kBeyond90Format, degrees);
    return true;
  }
  return false;
}

AddPartsResult AddDoubleParts(QPolygonLine& object, const DoublePart* parts, size_t partCount,
                              bool separateRings, Unit unit, bool onEarth, int32_t off[2]) {
  const bool degrees = unit == Unit::kDegrees;
  char fault[kQErrorDetailSize];
  for (size_t p = 0; p < partCount; ++p) {
    // Points are added one by one, so on a failure the object already holds the points before it,
    // and the caller fails the read. fault serves only the check; its text is not passed back.
    for (uint32_t i = 0; i < parts[p].count; ++i) {
      int32_t m[2];
      if (!ShapeToMillionths(parts[p].xy + 2 * size_t(i), 1, degrees, m))
        return AddPartsResult::kOutOfRange;
      if (onEarth && OffTheEarth(m[0], m[1], fault, sizeof fault)) {
        off[0] = m[0];
        off[1] = m[1];
        return AddPartsResult::kOffTheEarth;
      }
      if (!object.AddPoint(m[0], m[1])) return AddPartsResult::kRefused;
    }
    // With separateRings false no ring is ended, and the points of every part form one part.
    if (separateRings && !object.EndRing()) return AddPartsResult::kRefused;
  }
  return AddPartsResult::kAdded;
}
