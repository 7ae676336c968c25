#include "boundary/ringgeom.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/distance_model.h"
#include "boundary/coordkind.h"

namespace {

// Points of an indexed ring per band (more bands would shorten the lists
// little on real borders, whose crossings of a height stay, and cost
// memory: the index takes about as much again as the ring's points).
constexpr uint32_t kEdgesPerBand = 2;
// An index lists each edge at most this many times on average, and has at
// least this many bands; else it is not made.
constexpr uint32_t kMostCopies = 4;
constexpr uint32_t kLeastBands = 8;

// Where the edge prev -> cur, which crosses height py, meets it. Every path
// of the test computes this the same way, so that they agree to the bit.
inline double CrossingX(RingPoint prev, RingPoint cur, int32_t py) {
  return prev.x + static_cast<double>(int64_t{py} - prev.y) *
                      static_cast<double>(int64_t{cur.x} - prev.x) /
                      static_cast<double>(int64_t{cur.y} - prev.y);
}

// The count for a ring with points at height py: the walk that follows the
// ring through its horizontal runs. Returns -1 on the border.
int WalkCrossings(const RingPoint* p, uint32_t n, int32_t px, int32_t py) {
  auto wrap = [n](uint32_t i) { return i < n ? i : i - n; };
  // The run at index 0.
  uint32_t r = 0;
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  while (r < n && p[r].y == py) {
    lo = std::min(lo, p[r].x);
    hi = std::max(hi, p[r].x);
    ++r;
  }
  if (r > 0 && lo <= px && px <= hi) return -1;
  if (r == n) return 0;

  const uint32_t start = r;  // not at height py, so no run passes over it
  bool side = p[start].y > py;
  RingPoint prev = p[start];
  int crossings = 0;
  for (uint32_t k = 1; k <= n;) {
    uint32_t i = wrap(start + k);
    RingPoint cur = p[i];
    if (cur.y == py) {
      uint32_t m = 0;
      lo = INT32_MAX;
      hi = INT32_MIN;
      for (uint32_t j = i; p[j].y == py; j = wrap(j + 1), ++m) {
        lo = std::min(lo, p[j].x);
        hi = std::max(hi, p[j].x);
      }
      if (lo <= px && px <= hi) return -1;
      RingPoint last = p[wrap(i + m - 1)];
      RingPoint next = p[wrap(i + m)];
      bool nextSide = next.y > py;
      if (nextSide != side && cur.x < px && last.x < px) ++crossings;
      side = nextSide;
      prev = next;
      k += m + 1;
      continue;
    }
    bool curSide = cur.y > py;
    if (curSide != side) {
      double x = CrossingX(prev, cur, py);
      if (std::fabs(px - x) < 0.5) return -1;
      if (px > x) ++crossings;
    }
    side = curSide;
    prev = cur;
    ++k;
  }
  return crossings;
}

// The crossing of the edge prev -> cur with the ray from P toward smaller x,
// by the edge-local rule: 1 or 0, or -1 on the border. A point at height py
// counts as below: an edge touching height py at one end crosses there when
// its other end lies above. That gives the parity and the border cases of
// the walk, edge by edge; a point of the ring is tested with the edge that
// ends at it.
inline int EdgeCrossing(RingPoint prev, RingPoint cur, int32_t px, int32_t py) {
  if (cur.y == py) {
    if (cur.x == px) return -1;
    if (prev.y == py && std::min(prev.x, cur.x) <= px && px <= std::max(prev.x, cur.x)) return -1;
  }
  if ((prev.y > py) == (cur.y > py)) return 0;
  // Where the edge meets height py lies between its ends (the division is
  // off by far less than half a unit), so an edge wholly to one side of P
  // is settled without it.
  if (std::max(prev.x, cur.x) < px) return 1;
  if (std::min(prev.x, cur.x) > px) return 0;
  const double x = CrossingX(prev, cur, py);
  if (std::fabs(px - x) < 0.5) return -1;
  return px > x;
}

// The crossings of the edges prev -> p[j] for j in [from, to), or -1 on the
// border. A point at height py either stops the scan with -2, so that the
// caller walks the whole ring and takes its runs whole (kWalkRuns), or
// counts as EdgeCrossing counts it.
template <bool kWalkRuns>
inline int ScanEdges(const RingPoint* p, uint32_t from, uint32_t to, RingPoint prev, int32_t px,
                     int32_t py) {
  if (kWalkRuns && prev.y == py) return -2;
  int crossings = 0;
  for (uint32_t j = from; j < to; ++j) {
    RingPoint cur = p[j];
    if (kWalkRuns && cur.y == py) return -2;
    const int c = EdgeCrossing(prev, cur, px, py);
    if (c < 0) return -1;
    crossings += c;
    prev = cur;
  }
  return crossings;
}

}  // namespace

int RingCrossings(const RingPoint* points, uint32_t count, int32_t px, int32_t py) {
  if (count == 0) return 0;
  int c = ScanEdges<true>(points, 0, count, points[count - 1], px, py);
  return c == -2 ? WalkCrossings(points, count, px, py) : c;
}

bool RingSet::Add(const RingPoint* points, uint32_t count) {
  Ring ring{points, count, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 0, 0, 0.0};
  for (uint32_t i = 0; i < count; ++i) {
    ring.xmin = std::min(ring.xmin, points[i].x);
    ring.ymin = std::min(ring.ymin, points[i].y);
    ring.xmax = std::max(ring.xmax, points[i].x);
    ring.ymax = std::max(ring.ymax, points[i].y);
  }
  const size_t keptBands = bandStart_.size(), keptEdges = edges_.size();
  try {
    if (count >= kIndexedFrom) {
      // Bands of equal height over the ring's box; BandOf never decreases
      // with y, so an edge spanning heights y0 to y1 is listed in every band
      // from BandOf(y0) to BandOf(y1), and a point at any height between is
      // in one of them. Edges that span much of the height (a ring that
      // zigzags) would be listed many times over: then fewer bands, and
      // none when even a few bands would not spare a walk of the ring.
      const double height = static_cast<double>(int64_t{ring.ymax} - ring.ymin) + 1.0;
      auto span = [&](uint32_t i, uint32_t* lo, uint32_t* hi) {
        const RingPoint a = points[i == 0 ? count - 1 : i - 1], b = points[i];
        *lo = BandOf(ring, std::min(a.y, b.y));
        *hi = BandOf(ring, std::max(a.y, b.y));
      };
      uint32_t lo, hi;
      size_t total = 0;
      for (ring.bands = count / kEdgesPerBand; ring.bands >= kLeastBands; ring.bands /= 2) {
        ring.bandScale = ring.bands / height;
        total = 0;
        for (uint32_t i = 0; i < count; ++i) {
          span(i, &lo, &hi);
          total += hi - lo + 1;
        }
        if (total <= size_t{kMostCopies} * count) break;
      }
      if (ring.bands < kLeastBands) {
        ring.bands = 0;
      } else {
        if (keptEdges + total > UINT32_MAX) throw std::bad_alloc();
        ring.firstBand = static_cast<uint32_t>(keptBands);
        bandStart_.resize(keptBands + ring.bands + 1, 0);
        uint32_t* start = bandStart_.data() + keptBands;
        // Each band's count (from the changes of count where edges begin
        // and end), turned into where it begins.
        for (uint32_t i = 0; i < count; ++i) {
          span(i, &lo, &hi);
          ++start[lo];
          --start[hi + 1];
        }
        uint32_t inBand = 0, at = static_cast<uint32_t>(keptEdges);
        for (uint32_t b = 0; b <= ring.bands; ++b) {
          inBand += start[b];
          start[b] = at;
          at += inBand;
        }
        // start[b] is now where band b begins; each edge placed there moves
        // it on, to where band b ends, and the starts are then moved back
        // up by one band.
        edges_.resize(keptEdges + total);
        for (uint32_t i = 0; i < count; ++i) {
          span(i, &lo, &hi);
          for (uint32_t b = lo; b <= hi; ++b) edges_[start[b]++] = i;
        }
        for (uint32_t b = ring.bands; b > 0; --b) start[b] = start[b - 1];
        start[0] = static_cast<uint32_t>(keptEdges);
      }
    }
    rings_.push_back(ring);
  } catch (const std::bad_alloc&) {
    bandStart_.resize(keptBands);
    edges_.resize(keptEdges);
    return false;
  }
  return true;
}

void RingSet::Clear() {
  rings_.clear();
  bandStart_.clear();
  edges_.clear();
}

int RingSet::IndexedCrossings(const Ring& ring, int32_t px, int32_t py) const {
  const uint32_t b = BandOf(ring, py);
  const uint32_t* start = bandStart_.data() + ring.firstBand;
  const uint32_t* e = edges_.data() + start[b];
  const uint32_t* end = edges_.data() + start[b + 1];
  const RingPoint* p = ring.points;
  const uint32_t last = ring.count - 1;
  int crossings = 0;
  for (; e != end; ++e) {
    const uint32_t i = *e;
    const int c = EdgeCrossing(p[i == 0 ? last : i - 1], p[i], px, py);
    if (c < 0) return -1;
    crossings += c;
  }
  return crossings;
}

bool RingSet::Contains(int32_t px, int32_t py) const {
  int parity = 0;
  for (auto ring = rings_.rbegin(); ring != rings_.rend(); ++ring) {
    // Off the ring's height or left of all of it, no crossing and no border;
    // right of all of it, the crossings pair up and the border is out of
    // reach.
    if (ring->count == 0 || py < ring->ymin || py > ring->ymax || px < ring->xmin ||
        px > ring->xmax) {
      continue;
    }
    const RingPoint* p = ring->points;
    const int c = ring->bands ? IndexedCrossings(*ring, px, py)
                              : ScanEdges<false>(p, 0, ring->count, p[ring->count - 1], px, py);
    if (c < 0) return true;
    parity ^= c & 1;
  }
  return parity != 0;
}

bool RingSet::ContainsByWalk(int32_t px, int32_t py) const {
  int parity = 0;
  for (auto ring = rings_.rbegin(); ring != rings_.rend(); ++ring) {
    const int c = RingCrossings(ring->points, ring->count, px, py);
    if (c < 0) return true;
    parity ^= c & 1;
  }
  return parity != 0;
}

double RingSet::Distance(int32_t px, int32_t py, int coordinateKind, int objectKind, int32_t south,
                         int32_t* nearestX, int32_t* nearestY) const {
  if (objectKind != kObjectRegion && objectKind != kObjectLine) return -1.0;
  double xs = 1.0, ys = 1.0;
  if (coordinateKind == kCoordinateKindGeographic) {
    xs = std::cos(south * kRadiansPerMillionth) * kFeetPerMillionth;
    ys = kFeetPerMillionth;
  }
  const bool wantPoint = nearestX && nearestY;
  double best = 1e36;
  auto segment = [&](RingPoint a, RingPoint b) {
    double dx = static_cast<double>(int64_t{b.x} - a.x) * xs;
    double dy = static_cast<double>(int64_t{b.y} - a.y) * ys;
    double wx = static_cast<double>(int64_t{px} - a.x) * xs;
    double wy = static_cast<double>(int64_t{py} - a.y) * ys;
    double dd = dx * dx + dy * dy;
    double wd = wx * dx + wy * dy;
    double t = dd > 0.25 ? wd / dd : (wd < 0.0 ? 0.0 : 1.0);
    double ex, ey;
    if (t <= 0.0) {
      ex = wx;
      ey = wy;
    } else if (t >= 1.0) {
      ex = wx - dx;
      ey = wy - dy;
    } else {
      ex = wx - t * dx;
      ey = wy - t * dy;
    }
    double d2 = ex * ex + ey * ey;
    if (!(d2 < best)) return;
    best = d2;
    if (!wantPoint) return;
    if (t <= 0.0) {
      *nearestX = a.x;
      *nearestY = a.y;
    } else if (t >= 1.0) {
      *nearestX = b.x;
      *nearestY = b.y;
    } else {
      *nearestX =
          static_cast<int32_t>(a.x + std::trunc(t * static_cast<double>(int64_t{b.x} - a.x)));
      *nearestY =
          static_cast<int32_t>(a.y + std::trunc(t * static_cast<double>(int64_t{b.y} - a.y)));
    }
  };
  for (auto ring = rings_.rbegin(); ring != rings_.rend(); ++ring) {
    const RingPoint* p = ring->points;
    uint32_t n = ring->count;
    if (n == 0) continue;
    if (objectKind == kObjectRegion) segment(p[n - 1], p[0]);
    for (uint32_t i = 1; i < n; ++i) segment(p[i - 1], p[i]);
  }
  return std::sqrt(best);
}
