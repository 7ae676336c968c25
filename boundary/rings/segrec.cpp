/*
 * Turns a ring's points into fixed-size segment records in a local frame, and answers radius and
 * distance queries against those records. SegmentFrame shifts coordinates to an origin and, for
 * the geographic kind, scales x by the cosine of the origin's latitude so both axes share one
 * unit. BuildSegmentRecords passes each pair of consecutive points through MakeRecord, which
 * stores the left end, the y range, the length and a unit direction scaled by 1e7. The two queries
 * scale the point with the same frame, decode each record's left end and direction, and split the
 * offset into along and across components. EncodeSegmentRecord and DecodeSegmentRecord move
 * records as little-endian 32-bit fields.
 */
#include "boundary/rings/rings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/distance_model.h"
#include "formats/endian.h"

namespace {

// NaN gives 0, values beyond the int32 range clamp to its ends, and the rest truncate toward zero;
// for example 3e9 gives INT32_MAX and -2.7 gives -2.
int32_t Saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

struct Scaled {
  int32_t x;
  int32_t y;
};

SegmentRecord MakeRecord(Scaled a, Scaled b) {
  // Orders the ends by x, then by y, so L is the left end, or the lower one on a vertical segment.
  // For a=(5,2) and b=(5,1), aFirst is false and l is b.
  bool aFirst = a.x < b.x || (a.x == b.x && a.y <= b.y);
  Scaled l = aFirst ? a : b;
  Scaled r = aFirst ? b : a;
  SegmentRecord rec;
  // The flag bit is taken out of the left x and then records whether L is the higher end, so
  // Decode can pick L's y from kYLow or kYHigh. The stored left x is the x with that bit cleared.
  auto xl = static_cast<uint32_t>(l.x) & ~SegmentRecord::kLeftHigh;
  rec.field[SegmentRecord::kXLeft] =
      static_cast<int32_t>(xl | (l.y > r.y ? SegmentRecord::kLeftHigh : 0u));
  rec.field[SegmentRecord::kYLow] = std::min(l.y, r.y);
  rec.field[SegmentRecord::kXRight] = r.x;
  rec.field[SegmentRecord::kYHigh] = std::max(l.y, r.y);
  // The differences are taken in 64 bits so that ends at opposite extremes of int32 do not
  // overflow.
  auto dx = static_cast<double>(int64_t{r.x} - l.x);
  auto dy = static_cast<double>(int64_t{r.y} - l.y);
  // The direction is a unit vector: divided by the whole length, not by the
  // stored (cut) one, which would lengthen it by up to 41% on short segments
  // and move every buffer test against them.
  double length = std::sqrt(dx * dx + dy * dy);
  rec.field[SegmentRecord::kLength] = Saturate(length);
  // A zero-length segment gets the direction (1, 0), so the queries still see along and across as
  // plain offsets from L. For dx=3 and dy=4, length is 5, dirX is 6000000 and dirY is 8000000.
  rec.field[SegmentRecord::kDirX] = length == 0.0 ? 10000000 : Saturate(dx / length * 1e7);
  rec.field[SegmentRecord::kDirY] = length == 0.0 ? 0 : Saturate(dy / length * 1e7);
  return rec;
}

// The end L of a record and its direction.
struct Decoded {
  int32_t lx, ly;
  double ux, uy;
};

// Reverses MakeRecord: L's x with the flag cleared, L's y from kYHigh when the flag is set and
// from kYLow otherwise, and the direction scaled back to a unit vector.
Decoded Decode(const SegmentRecord& rec) {
  auto f0 = static_cast<uint32_t>(rec.field[SegmentRecord::kXLeft]);
  bool leftHigh = (f0 & SegmentRecord::kLeftHigh) != 0;
  return Decoded{static_cast<int32_t>(f0 & ~SegmentRecord::kLeftHigh),
                 leftHigh ? rec.field[SegmentRecord::kYHigh] : rec.field[SegmentRecord::kYLow],
                 rec.field[SegmentRecord::kDirX] * 1e-7, rec.field[SegmentRecord::kDirY] * 1e-7};
}

}  // namespace

// Field i lies at byte 4*i, so the layout follows the field order.
void EncodeSegmentRecord(const SegmentRecord& record, unsigned char out[kSegmentRecordSize]) {
  for (int i = 0; i < SegmentRecord::kFieldCount; ++i) QStoreI32LE(out + 4 * i, record.field[i]);
}

SegmentRecord DecodeSegmentRecord(const unsigned char in[kSegmentRecordSize]) {
  SegmentRecord record;
  for (int i = 0; i < SegmentRecord::kFieldCount; ++i) record.field[i] = QLoadI32LE(in + 4 * i);
  return record;
}

SegmentFrame SegmentFrame::Make(int32_t x0, int32_t y0, int coordinateKind) {
  // Any kind other than geographic only shifts to the origin, with both scales 1.
  if (coordinateKind != kCoordinateKindGeographic) return SegmentFrame{x0, y0, 1.0, 1.0};
  return SegmentFrame{x0, y0, std::cos(y0 * kRadiansPerMillionth) * kFeetPerMillionth,
                      kFeetPerMillionth};
}

int32_t SegmentFrame::ScaleX(int32_t x) const {
  // The offset from the origin is taken in 64 bits, then scaled, then 0.5 is added and the result
  // truncated; 2.6 gives 3 and 2.4 gives 2.
  return Saturate(std::trunc(static_cast<double>(int64_t{x} - x0) * xScale + 0.5));
}

int32_t SegmentFrame::ScaleY(int32_t y) const {
  return Saturate(std::trunc(static_cast<double>(int64_t{y} - y0) * yScale + 0.5));
}

// A closed ring of n points has n segments, counting the closing one; an open ring has n-1, and no
// points give no segments.
uint32_t SegmentRecordCount(uint32_t count, bool closed) {
  if (closed) return count;
  return count == 0 ? 0 : count - 1;
}

uint32_t BuildSegmentRecords(const RingPoint* points, uint32_t count, bool closed,
                             const SegmentFrame& frame, SegmentRecord* out) {
  if (count == 0) return 0;
  auto scaled = [&frame, points](uint32_t i) {
    return Scaled{frame.ScaleX(points[i].x), frame.ScaleY(points[i].y)};
  };
  uint32_t written = 0;
  // The closing segment, from the last point to the first, is written first. out must hold
  // SegmentRecordCount(count, closed) records; a closed ring of one point gives one zero-length
  // record.
  if (closed) out[written++] = MakeRecord(scaled(count - 1), scaled(0));
  for (uint32_t i = 1; i < count; ++i) out[written++] = MakeRecord(scaled(i - 1), scaled(i));
  return written;
}

bool SegmentsWithinRadius(const SegmentRecord* records, uint32_t count, const SegmentFrame& frame,
                          int32_t px, int32_t py, int32_t radius) {
  // The point is scaled with the same frame as the records, but the radius is compared as given,
  // in the frame's units.
  const int64_t x = frame.ScaleX(px), y = frame.ScaleY(py), r = radius;
  for (uint32_t i = 0; i < count; ++i) {
    const SegmentRecord& rec = records[i];
    Decoded d = Decode(rec);
    // Cheap rejection: the point lies outside the segment's box widened by r on every side.
    if (x < int64_t{d.lx} - r || x > int64_t{rec.field[SegmentRecord::kXRight]} + r ||
        y < int64_t{rec.field[SegmentRecord::kYLow]} - r ||
        y > int64_t{rec.field[SegmentRecord::kYHigh]} + r) {
      continue;
    }
    auto dx = static_cast<double>(x - d.lx), dy = static_cast<double>(y - d.ly);
    // across is the perpendicular offset from the segment's line, and along is the distance from L
    // along the direction; both are truncated toward zero.
    auto across = static_cast<int64_t>(dy * d.ux - dx * d.uy);
    auto along = static_cast<int64_t>(dy * d.uy + dx * d.ux);
    if (across > r || -across > r) continue;
    const int64_t length = rec.field[SegmentRecord::kLength];
    // Between the ends, |across| <= r is enough.
    if (along >= 0 && along <= length) return true;
    // Past an end, the squares are bounded by the radius, so they stay
    // inside 64 bits.
    if (along < 0) {
      // Before L, the distance is measured from L itself; along >= -r keeps along's square bounded
      // by r squared.
      if (along >= -r && r * r >= across * across + along * along) return true;
    } else {
      int64_t past = along - length;
      // Past R, the same test is made with the overshoot past the stored length.
      if (r >= past && r * r >= across * across + past * past) return true;
    }
  }
  return false;
}

int32_t SegmentsDistance(const SegmentRecord* records, uint32_t count, const SegmentFrame& frame,
                         int32_t px, int32_t py) {
  // No records give -1.
  if (count == 0) return -1;
  const int64_t x = frame.ScaleX(px), y = frame.ScaleY(py);
  double best = DBL_MAX;
  for (uint32_t i = 0; i < count; ++i) {
    const SegmentRecord& rec = records[i];
    Decoded d = Decode(rec);
    auto dx = static_cast<double>(x - d.lx), dy = static_cast<double>(y - d.ly);
    double across = dy * d.ux - dx * d.uy;
    double along = dy * d.uy + dx * d.ux;
    double length = rec.field[SegmentRecord::kLength];
    double d2 = across * across;
    // The squared distance to the nearest point of the segment: across only between the ends, plus
    // the overshoot beyond L or R.
    if (along < 0.0) {
      d2 += along * along;
    } else if (along > length) {
      d2 += (along - length) * (along - length);
    }
    // A squared distance below 1 counts as touching and returns 0 without looking at the rest.
    if (d2 < 1.0) return 0;
    best = std::min(best, d2);
  }
  // The truncated root of the least square, in frame units; for example a best square of 10 gives
  // 3.
  return Saturate(std::trunc(std::sqrt(best)));
}
