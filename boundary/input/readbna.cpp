/*
 * Reads BNA text one object per ReadNext. A header line gives the name at namePosition and a
 * signed count that picks a point, a line, a region or a skipped ellipse. Coordinates come through
 * NextPoint and Number, and ReadRegion splits the points into rings by watching returns to the
 * ring's and the object's first point. Objects reach the builder through Store, and errors go
 * through Fail, which reports on the line reader and returns false.
 */
#include "boundary/input/readbna_internal.h"

#include <string>
#include <vector>

#include "boundary/rings/rings.h"

namespace {

constexpr const char* kSyntaxText = "Syntax error.";
constexpr const char* kTooLargeText = "Object too large.";
constexpr const char* kTooManyRingsText = "Too many polygons in object.";
constexpr const char* kTooFewInRingText = "Too few points in last polygon created.\n";
constexpr const char* kMarkerText = "Marker in wrong place.\n";
constexpr const char* kTooFewLeftText = "Too few points for new polygon.\n";
constexpr const char* kUnclosedText = "Ended with an unclosed polygon.";

// A header line with more fields keeps only the first 4096, and the count is then taken from the
// last one kept.
constexpr size_t kMaxHeaderFields = 4096;

struct Vertex {
  int32_t x;
  int32_t y;
  bool operator==(const Vertex&) const = default;
};

}  // namespace

BNARead::BNARead(BoundaryBuilder& builder, const char* path, int32_t namePosition)
    : ImportRead(builder) {
  if (namePosition < 1 || namePosition > 3) {
    Warn(kBnaInvalidNamePositionText, __LINE__);
    namePosition = 1;
  }
  namePosition_ = namePosition;
  in_ = std::make_unique<ImportLineReader>(error_, path ? path : "");
  ok_ = in_->IsOpen();
}

BNARead::~BNARead() = default;

bool BNARead::Fail(const char* message, int line) {
  in_->Fail(message, line);
  return false;
}

bool BNARead::Number(const char* field, int32_t* out) {
  std::string digits;
  bool negative = false;
  // A '-' is left out of the digits and only sets the sign. With kind 1, " -12.5" gives the digits
  // "12.5", which become 12500000 millionths and then -12500000.
  for (const char* p = field; *p; ++p) {
    if (*p == ' ') continue;
    if (*p == '-')
      negative = true;
    else
      digits.push_back(*p);
  }
  const bool geographic = builder_.Header().coordinateKind == kCoordinateKindGeographic;
  int32_t value;
  if (!ParseScaledDecimal(digits, geographic ? 6 : 0, geographic, &value))
    return Fail(kSyntaxText, __LINE__);
  *out = negative ? -value : value;
  return true;
}

bool BNARead::NextPoint(int32_t* x, int32_t* y) {
  if (!in_->NextLine(true)) return false;
  const char* fx = in_->NextField();
  if (!fx) return Fail(kSyntaxText, __LINE__);
  if (!Number(fx, x)) return false;
  const char* fy = in_->NextField();
  if (!fy) return Fail(kSyntaxText, __LINE__);
  if (!Number(fy, y)) return false;
  char fault[kQErrorDetailSize];
  if (OnEarthOnly() && OffTheEarth(*x, *y, fault, sizeof fault)) return Fail(fault, __LINE__);
  return true;
}

bool BNARead::ReadNext() {
  // The next header line: a name at the name position and a count after it.
  std::vector<std::string> fields;
  for (;;) {
    if (!in_->NextLine(false)) {
      if (in_->Failed()) return false;
      status_ = kReadEnded;
      return true;
    }
    fields.clear();
    while (const char* field = in_->NextField()) {
      if (fields.size() == kMaxHeaderFields) break;
      fields.emplace_back(field);
    }
    // Only a line with more fields than namePosition has both the name and a count after it; other
    // lines, blank ones included, are passed over. With position 2, "a","b",5 is accepted and
    // names the object b.
    if (fields.size() > size_t(namePosition_)) break;
  }
  TakeName(name_, fields[size_t(namePosition_) - 1].c_str());
  // The count: a whole number, blanks around it allowed.
  std::string last = fields.back();
  last.erase(0, last.find_first_not_of(' '));
  last.erase(last.find_last_not_of(' ') + 1);
  int32_t count;
  // Zero places would quietly drop a fraction, so a '.', 'e' or 'E' in the count is refused, and 0
  // names no kind.
  if (!ParseScaledDecimal(last, 0, false, &count) || last.find_first_of(".eE") != last.npos ||
      count == 0)
    return Fail(kSyntaxText, __LINE__);

  if (count == 2) {  // an ellipse: its two lines are passed over
    if (!in_->NextLine(true) || !in_->NextLine(true)) return false;
    status_ = kReadSkipped;
    return true;
  }
  if (count == 1) {
    int32_t x, y;
    if (!NextPoint(&x, &y)) return false;
    QPolygonPoint point(builder_, name_, "", 0, x, y);
    if (!Store(point)) return false;
  } else if (count < 0) {
    // The count is negated in 64 bits, so the most negative int32 count does not overflow.
    if (!ReadLineObject(-int64_t(count))) return false;
  } else if (!ReadRegion(count)) {
    return false;
  }
  ++count_;
  status_ = kReadStored;
  return true;
}

bool BNARead::ReadLineObject(int64_t points) {
  QPolygonLine line(builder_, name_, "", 0);
  for (int64_t i = 0; i < points; ++i) {
    int32_t x, y;
    if (!NextPoint(&x, &y)) return false;
    if (!line.AddPoint(x, y)) return Fail(kTooLargeText, __LINE__);
  }
  return Store(line);
}

bool BNARead::ReadRegion(int64_t points) {
  QPolygonRegion region(builder_, name_, "", 0);
  Vertex first{};          // the object's first point
  Vertex start{};          // the current ring's first point
  int64_t inRing = 0;      // points of the current ring
  bool closed = false;     // the current ring has returned to its start
  bool separator = false;  // and the object's first point followed
  for (int64_t i = 0; i < points; ++i) {
    Vertex v;
    if (!NextPoint(&v.x, &v.y)) return false;
    if (i == 0) {
      first = start = v;
    } else if (!closed) {
      // A return to the ring's first point closes the ring and is not added. A B C A closes with
      // three points; A B A fails.
      if (v == start) {
        if (inRing < 3) return Fail(kTooFewInRingText, __LINE__);
        closed = true;
        continue;
      }
    } else if (v == first) {
      if (separator) return Fail(kMarkerText, __LINE__);
      separator = true;
      continue;
    } else {
      // Any other point starts a new ring, which needs three points counting this one: with 10
      // points, i = 8 leaves 2 and fails. EndRing ends the ring before it.
      if (points - i < 3) return Fail(kTooFewLeftText, __LINE__);
      if (!region.EndRing()) return Fail(kTooManyRingsText, __LINE__);
      start = v;
      inRing = 0;
      closed = separator = false;
    }
    if (!region.AddPoint(v.x, v.y)) return Fail(kTooLargeText, __LINE__);
    ++inRing;
  }
  if (!closed) return Fail(kUnclosedText, __LINE__);
  return Store(region);
}
