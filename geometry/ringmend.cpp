#include "geometry/ringmend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/ringsweep.h"

namespace geometry {

namespace {

// Work on one ring at most, in pairs of edges tested for meetings and points
// walked to measure loops, over all the passes: enough for any real border to
// be mended a few times over (a coastline's edges overlap a few dozen others
// on the better axis). A ring that needs more meets itself throughout, which
// no rounding does, and is left as the last pass found it.
constexpr uint64_t kPairBudgetPerEdge = 64;
constexpr uint64_t kPairBudgetBase = uint64_t(1) << 22;

using ringnesting::Int128;

bool Same(const GridPoint& a, const GridPoint& b) { return a.x == b.x && a.y == b.y; }

// The sign of the turn a -> b -> c: 1 left, -1 right, 0 straight. Exact for
// any 32-bit points: the differences are exact in doubles, and only a
// product of them too near its counterpart to tell by doubles is worked out
// in whole numbers.
[[gnu::always_inline]] inline int Turn(const GridPoint& a, const GridPoint& b, const GridPoint& c) {
  const double l = (double(b.x) - a.x) * (double(c.y) - a.y);
  const double r = (double(b.y) - a.y) * (double(c.x) - a.x);
  const double bound = (std::fabs(l) + std::fabs(r)) * 0x1p-50;
  if (l - r > bound) return 1;
  if (r - l > bound) return -1;
  return ringnesting::Orient({a.x, a.y}, {b.x, b.y}, {c.x, c.y});
}

// True when the ring, going a -> b -> c, turns straight back along a -> b.
bool FoldsBack(const GridPoint& a, const GridPoint& b, const GridPoint& c) {
  if (Turn(a, b, c) != 0) return false;
  const Int128 dot = Int128(int64_t(b.x) - a.x) * (int64_t(c.x) - b.x) +
                     Int128(int64_t(b.y) - a.y) * (int64_t(c.y) - b.y);
  return dot < 0;
}

// p on the segment a-b, given that the three are in line.
bool Within(const GridPoint& a, const GridPoint& b, const GridPoint& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

int32_t RoundToUnit(long double v) {
  const long double r = std::floor(v + 0.5L);
  if (r <= -2147483648.0L) return INT32_MIN;
  if (r >= 2147483647.0L) return INT32_MAX;
  return int32_t(r);
}

// Drops repeated points and the points of spikes of no width, round the
// whole cycle.
void DropRepeatsAndSpikes(std::vector<GridPoint>& ring) {
  std::vector<GridPoint> out;
  out.reserve(ring.size());
  for (const GridPoint& q : ring) {
    for (;;) {
      if (!out.empty() && Same(out.back(), q)) break;
      const size_t n = out.size();
      if (n >= 2 && FoldsBack(out[n - 2], out[n - 1], q)) {
        out.pop_back();
        continue;
      }
      out.push_back(q);
      break;
    }
  }
  // Where the end meets the start; the points dropped from the start go at
  // once at the end, so that a spike across it costs its points, not their
  // number times the ring's.
  size_t start = 0;
  for (bool changed = true; changed && out.size() - start >= 2;) {
    const size_t n = out.size();
    if (Same(out[n - 1], out[start])) {
      out.pop_back();
    } else if (n - start >= 3 && FoldsBack(out[n - 2], out[n - 1], out[start])) {
      out.pop_back();
    } else if (n - start >= 3 && FoldsBack(out[n - 1], out[start], out[start + 1])) {
      ++start;
    } else {
      changed = false;
    }
  }
  out.erase(out.begin(), out.begin() + long(start));
  ring.swap(out);
}

struct Meeting {
  size_t i, j;  // the edges from point i and from point j, i < j
  GridPoint at;
  bool crossing;  // the edges cross; else a point of one lies on the other
};

// Where the segments a-b and c-d meet, when they do: the crossing point
// rounded, or a point of one lying on the other.
bool Meet(const GridPoint& a, const GridPoint& b, const GridPoint& c, const GridPoint& d,
          Meeting* m) {
  const int o1 = Turn(a, b, c), o2 = Turn(a, b, d), o3 = Turn(c, d, a), o4 = Turn(c, d, b);
  m->crossing = o1 * o2 < 0 && o3 * o4 < 0;
  if (m->crossing) {
    const long double rx = (long double)b.x - a.x, ry = (long double)b.y - a.y;
    const long double sx = (long double)d.x - c.x, sy = (long double)d.y - c.y;
    const long double t =
        (((long double)c.x - a.x) * sy - ((long double)c.y - a.y) * sx) / (rx * sy - ry * sx);
    m->at = {RoundToUnit(a.x + t * rx), RoundToUnit(a.y + t * ry)};
    return true;
  }
  if (o1 == 0 && Within(a, b, c)) return m->at = c, true;
  if (o2 == 0 && Within(a, b, d)) return m->at = d, true;
  if (o3 == 0 && Within(c, d, a)) return m->at = a, true;
  if (o4 == 0 && Within(c, d, b)) return m->at = b, true;
  return false;
}

// Squared distance from p to the segment a-b, in square units.
long double Distance2(const GridPoint& p, const GridPoint& a, const GridPoint& b) {
  const long double dx = (long double)b.x - a.x, dy = (long double)b.y - a.y;
  const long double wx = (long double)p.x - a.x, wy = (long double)p.y - a.y;
  const long double d2 = dx * dx + dy * dy;
  long double t = d2 > 0 ? (wx * dx + wy * dy) / d2 : 0;
  t = std::clamp(t, 0.0L, 1.0L);
  const long double ex = wx - t * dx, ey = wy - t * dy;
  return ex * ex + ey * ey;
}

// Whether edges that cross could have been apart before rounding: one of
// their ends is within two units of the other edge (rounding moves a point by
// at most 0.71 units).
bool NearCrossing(const GridPoint& a, const GridPoint& b, const GridPoint& c, const GridPoint& d) {
  constexpr long double kNear2 = 4.0L;
  return Distance2(a, c, d) <= kNear2 || Distance2(b, c, d) <= kNear2 ||
         Distance2(c, a, b) <= kNear2 || Distance2(d, a, b) <= kNear2;
}

// A coordinate as an unsigned number in the same order.
uint32_t Biased(int32_t v) { return uint32_t(v) ^ 0x80000000u; }

// The indices of keys in the order of their keys, equal keys in the order of
// their indices: by digits of 11 bits from the lowest, each pass stable, or
// by comparison for a few keys.
void SortedOrder(const std::vector<uint32_t>& keys, std::vector<size_t>* order,
                 std::vector<uint32_t>* scratch) {
  const size_t n = keys.size();
  order->resize(n);
  if (n < 256) {
    for (size_t k = 0; k < n; ++k) (*order)[k] = k;
    std::stable_sort(order->begin(), order->end(),
                     [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    return;
  }
  std::vector<uint32_t> from(n);
  scratch->resize(n);
  for (size_t k = 0; k < n; ++k) from[k] = uint32_t(k);
  constexpr int kBits = 11;
  std::vector<uint32_t> counts(size_t(1) << kBits);
  for (int shift = 0; shift < 32; shift += kBits) {
    std::fill(counts.begin(), counts.end(), 0);
    for (size_t k = 0; k < n; ++k) ++counts[(keys[k] >> shift) & ((1u << kBits) - 1)];
    uint32_t sum = 0;
    for (uint32_t& c : counts) {
      const uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (size_t u = 0; u < n; ++u)
      (*scratch)[counts[(keys[from[u]] >> shift) & ((1u << kBits) - 1)]++] = from[u];
    from.swap(*scratch);
  }
  for (size_t u = 0; u < n; ++u) (*order)[u] = from[u];
}

// The pairs of spans [lows[k], highs[k]] that overlap (an end shared
// counts), which a sweep along the axis tests, and the spans in the order of
// their low ends (equal ones in the order of their indices). For each span,
// those whose low end lies at its high end or before, but for itself and
// those before it in the order.
uint64_t SweepPairs(const std::vector<uint32_t>& lows, const std::vector<uint32_t>& highs,
                    std::vector<size_t>* order, std::vector<size_t>* byHigh = nullptr) {
  const size_t n = lows.size();
  std::vector<uint32_t> scratch;
  std::vector<size_t> highOrder;
  if (byHigh == nullptr) byHigh = &highOrder;
  SortedOrder(lows, order, &scratch);
  SortedOrder(highs, byHigh, &scratch);
  uint64_t pairs = 0;
  size_t below = 0;
  for (size_t u = 0; u < n; ++u) {
    const uint32_t end = highs[(*byHigh)[u]];
    while (below < n && lows[(*order)[below]] <= end) ++below;
    pairs += below;
  }
  return pairs - uint64_t(n) * (n + 1) / 2;
}

// Pairs of edges tested by a sweep along one axis, and the edges in the
// order of their low ends on it.
struct Sweep {
  bool alongX;
  std::vector<size_t> order;
  uint64_t pairs = 0;
};

// The meetings of edges that are not neighbours which rounding may have made
// (touches, and crossings near an end), found by a sweep over the edges
// along the axis that tests fewer pairs, whose number is taken from budget.
// False when even that sweep would test more pairs than are left.
bool Meetings(const std::vector<GridPoint>& ring, uint64_t* budget, std::vector<Meeting>* found) {
  found->clear();
  const size_t n = ring.size();
  if (n < 4) return true;
  auto edgeEnd = [&](size_t k) { return ring[k + 1 == n ? 0 : k + 1]; };
  auto low = [&](bool x, size_t k) {
    return x ? std::min(ring[k].x, edgeEnd(k).x) : std::min(ring[k].y, edgeEnd(k).y);
  };
  auto high = [&](bool x, size_t k) {
    return x ? std::max(ring[k].x, edgeEnd(k).x) : std::max(ring[k].y, edgeEnd(k).y);
  };
  Sweep sweeps[2] = {{true, {}, 0}, {false, {}, 0}};
  std::vector<uint32_t> lows(n), highs(n);
  for (Sweep& s : sweeps) {
    for (size_t k = 0; k < n; ++k) {
      lows[k] = Biased(low(s.alongX, k));
      highs[k] = Biased(high(s.alongX, k));
    }
    s.pairs = SweepPairs(lows, highs, &s.order);
  }
  const Sweep& s = sweeps[0].pairs <= sweeps[1].pairs ? sweeps[0] : sweeps[1];
  if (s.pairs > *budget) return false;
  *budget -= s.pairs;
  const bool x = s.alongX;
  for (size_t u = 0; u < n; ++u) {
    const size_t k = s.order[u];
    const int32_t end = high(x, k), across0 = low(!x, k), across1 = high(!x, k);
    for (size_t v = u + 1; v < n && low(x, s.order[v]) <= end; ++v) {
      const size_t m = s.order[v];
      Meeting meeting{std::min(k, m), std::max(k, m), {0, 0}, false};
      const size_t i = meeting.i, j = meeting.j;
      if (j == i + 1 || (i == 0 && j == n - 1)) continue;  // neighbours share a point
      if (high(!x, m) < across0 || low(!x, m) > across1) continue;
      const GridPoint a = ring[i], b = edgeEnd(i), c = ring[j], d = edgeEnd(j);
      if (!Meet(a, b, c, d, &meeting)) continue;
      if (meeting.crossing && !NearCrossing(a, b, c, d)) continue;
      found->push_back(meeting);
    }
  }
  return true;
}

// The sums of a loop's area and perimeter, walked point by point from the
// meeting point at, the way every loop is measured (so that a loop measured
// twice, whole or step by step, gives the same figures to the last bit).
struct LoopSum {
  explicit LoopSum(const GridPoint& from) : at(from), prev(from) {}
  // Taken from at, so that the products stay small beside the units.
  void Step(const GridPoint& p) {
    const long double px = (long double)prev.x - at.x, py = (long double)prev.y - at.y;
    const long double qx = (long double)p.x - at.x, qy = (long double)p.y - at.y;
    twice += px * qy - qx * py;
    length += std::hypot((long double)p.x - prev.x, (long double)p.y - prev.y);
    prev = p;
  }
  long double Area() const { return std::fabs(twice) / 2; }
  GridPoint at, prev;
  long double twice = 0, length = 0;
};

// Area and perimeter of the loop from at through count points of the ring
// from first (round the end) back to at.
void Loop(const std::vector<GridPoint>& ring, const GridPoint& at, size_t first, size_t count,
          long double* area, long double* perimeter) {
  LoopSum sum(at);
  for (size_t s = 0; s < count; ++s) sum.Step(ring[(first + s) % ring.size()]);
  sum.Step(at);
  *area = sum.Area();
  *perimeter = sum.length;
}

// The area of the loop, as Loop gives it, without its perimeter.
long double LoopArea(const std::vector<GridPoint>& ring, const GridPoint& at, size_t first,
                     size_t count) {
  long double twice = 0;
  GridPoint prev = at;
  auto step = [&](const GridPoint& p) {
    const long double px = (long double)prev.x - at.x, py = (long double)prev.y - at.y;
    const long double qx = (long double)p.x - at.x, qy = (long double)p.y - at.y;
    twice += px * qy - qx * py;
    prev = p;
  };
  for (size_t s = 0; s < count; ++s) step(ring[(first + s) % ring.size()]);
  step(at);
  return std::fabs(twice) / 2;
}

// Whether the loop of that area is a sliver: its area at most 3/4 of its
// perimeter as Loop gives it. The perimeter is at most the sum of its steps
// across and along (each step's length no more than that, the sums' errors
// far less than the allowance), so that a loop whose area passes that sum
// is no sliver without measuring the lengths.
bool IsSliver(const std::vector<GridPoint>& ring, const GridPoint& at, size_t first, size_t count,
              long double area) {
  uint64_t steps = 0;
  GridPoint prev = at;
  auto step = [&](const GridPoint& p) {
    steps +=
        uint64_t(std::llabs(int64_t(p.x) - prev.x)) + uint64_t(std::llabs(int64_t(p.y) - prev.y));
    prev = p;
  };
  for (size_t s = 0; s < count; ++s) step(ring[(first + s) % ring.size()]);
  step(at);
  const long double allowance = 1 + ((long double)count + 2) * 0x1p-58L;
  if (area > 0.75L * (long double)steps * allowance) return false;
  long double area2, length;
  Loop(ring, at, first, count, &area2, &length);
  return area <= 0.75L * length;
}

// Mends the first meeting that can be mended: a sliver loop is cut off at
// the meeting point; a ring that touches itself with more than a sliver on
// each side is split there into two rings (the second one into other),
// which together close in the same area. False when no meeting can be
// mended (only crossings that are no slivers are left).
bool MendMeeting(std::vector<GridPoint>& ring, uint64_t* budget, std::vector<GridPoint>* other,
                 uint64_t* looked) {
  const size_t n = ring.size();
  std::vector<Meeting> meetings;
  const uint64_t before = *budget;
  const bool swept = Meetings(ring, budget, &meetings);
  *looked += 2 * n + (before - *budget);
  if (!swept) return false;
  for (const Meeting& m : meetings) {
    // Measuring the loops walks the ring once, from the same budget.
    if (*budget < n) return false;
    *budget -= n;
    *looked += n;
    // Inner loop: points i+1 .. j; outer loop: points j+1 .. i round the end.
    const size_t innerCount = m.j - m.i, outerCount = n - innerCount;
    const long double innerArea = LoopArea(ring, m.at, m.i + 1, innerCount);
    const long double outerArea = LoopArea(ring, m.at, m.j + 1, outerCount);
    const bool inner = innerArea <= outerArea;
    const long double area = inner ? innerArea : outerArea;
    const bool sliver =
        IsSliver(ring, m.at, inner ? m.i + 1 : m.j + 1, inner ? innerCount : outerCount, area);
    if (!sliver && m.crossing) continue;
    std::vector<GridPoint> innerRing, outerRing;
    innerRing.push_back(m.at);
    innerRing.insert(innerRing.end(), ring.begin() + long(m.i) + 1, ring.begin() + long(m.j) + 1);
    outerRing.push_back(m.at);
    outerRing.insert(outerRing.end(), ring.begin() + long(m.j) + 1, ring.end());
    outerRing.insert(outerRing.end(), ring.begin(), ring.begin() + long(m.i) + 1);
    if (sliver) {
      ring.swap(inner ? outerRing : innerRing);
    } else {
      ring.swap(innerRing);
      other->swap(outerRing);
    }
    return true;
  }
  return false;
}

// Counts of the ends of a set of spans along one axis, from which the
// number of spans of the set that a span overlaps (an end shared counts)
// is read, as spans leave the set: a Fenwick tree of lows and one of highs
// over the coordinates the set was built with.
class SpanCounts {
 public:
  // The set of spans (*low)(k), (*high)(k) for k in nodes.
  template <class Low, class High>
  void Build(const std::vector<uint32_t>& nodes, Low low, High high) {
    values_.clear();
    values_.reserve(2 * nodes.size());
    for (const uint32_t k : nodes) {
      values_.push_back(low(k));
      values_.push_back(high(k));
    }
    std::sort(values_.begin(), values_.end());
    values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
    lows_.assign(values_.size() + 1, 0);
    highs_.assign(values_.size() + 1, 0);
    for (const uint32_t k : nodes) {
      Add(&lows_, Rank(low(k)), 1);
      Add(&highs_, Rank(high(k)), 1);
    }
  }

  // The set of spans (*low)(k), (*high)(k) for k in 0 .. count - 1, given
  // in the orders of their low and of their high ends.
  template <class Low, class High>
  void BuildSorted(const std::vector<size_t>& byLow, const std::vector<size_t>& byHigh, Low low,
                   High high) {
    const size_t count = byLow.size();
    values_.clear();
    values_.reserve(2 * count);
    for (size_t u = 0, v = 0; u < count || v < count;) {
      const bool fromLow = v == count || (u < count && low(byLow[u]) <= high(byHigh[v]));
      const int32_t value = fromLow ? low(byLow[u++]) : high(byHigh[v++]);
      if (values_.empty() || values_.back() != value) values_.push_back(value);
    }
    lows_.assign(values_.size() + 1, 0);
    highs_.assign(values_.size() + 1, 0);
    for (size_t r = 0, u = 0, v = 0; r < values_.size(); ++r) {
      for (; u < count && low(byLow[u]) == values_[r]; ++u) ++lows_[r + 1];
      for (; v < count && high(byHigh[v]) == values_[r]; ++v) ++highs_[r + 1];
    }
    // Each node of the trees from the counts, adding it to its parent.
    for (std::vector<int32_t>* tree : {&lows_, &highs_})
      for (size_t i = 1; i < tree->size(); ++i) {
        const size_t parent = i + (i & (~i + 1));
        if (parent < tree->size()) (*tree)[parent] += (*tree)[i];
      }
  }

  // The spans of the set that overlap [lo, hi]: those starting at hi or
  // before, but for those ending before lo.
  uint64_t Overlapping(int32_t lo, int32_t hi) const {
    const size_t upTo =
        size_t(std::upper_bound(values_.begin(), values_.end(), hi) - values_.begin());
    const size_t before =
        size_t(std::lower_bound(values_.begin(), values_.end(), lo) - values_.begin());
    return uint64_t(Sum(lows_, upTo) - Sum(highs_, before));
  }

  // Whether the set was built with the value.
  bool Holds(int32_t v) const { return std::binary_search(values_.begin(), values_.end(), v); }

  // Puts a span in the set, whose ends it holds.
  void Insert(int32_t lo, int32_t hi) {
    Add(&lows_, Rank(lo), 1);
    Add(&highs_, Rank(hi), 1);
  }

  // Takes a span of the set out of it.
  void Remove(int32_t lo, int32_t hi) {
    Add(&lows_, Rank(lo), -1);
    Add(&highs_, Rank(hi), -1);
  }

 private:
  size_t Rank(int32_t v) const {
    return size_t(std::lower_bound(values_.begin(), values_.end(), v) - values_.begin());
  }
  static void Add(std::vector<int32_t>* tree, size_t rank, int32_t by) {
    for (size_t i = rank + 1; i < tree->size(); i += i & (~i + 1)) (*tree)[i] += by;
  }
  // The counts of ranks below rank.
  static int64_t Sum(const std::vector<int32_t>& tree, size_t rank) {
    int64_t sum = 0;
    for (size_t i = rank; i > 0; i -= i & (~i + 1)) sum += tree[i];
    return sum;
  }

  std::vector<int32_t> values_;
  std::vector<int32_t> lows_, highs_;
};

// The mending of a ring whose edges meet only where two of them share an end
// (the ring passes through a point twice or more, nothing crosses, no
// point lies inside another edge): the same rings, in the same order and
// from the same first points, as the mending pass by pass (MendMeeting again
// and again), without looking at the whole ring again after each meeting
// mended. Every piece is a run of the ring's points in their order (a split
// there leaves each edge whole, in one piece or the other), so the meetings
// found once are the only ones any piece has; each piece keeps the counts
// of its edges' spans on each axis (for the axis its sweep would take and
// the pairs it would test), and its meetings in heaps by the low end of
// their first edge on each axis. A split walks both loops at once from the
// meeting point until the shorter one ends: that one becomes a piece of its
// own, and the longer keeps the piece's counts and heaps, less the edges
// that left (a meeting whose edges are no longer in one piece, or have
// become neighbours, is dropped when it comes to the top). Each edge thus
// changes piece at most a logarithm of times.
class TouchMender {
 public:
  TouchMender(const std::vector<GridPoint>& ring, uint64_t* budget, uint64_t* looked)
      : points_(ring), n_(uint32_t(ring.size())), budget_(budget), looked_(looked) {}

  enum class Outcome { kDone, kNotMine, kHandedOver };

  // The mended rings into mended, in the order of the mending pass by pass.
  // kNotMine (nothing done) when the ring is not one of these; kHandedOver
  // when a piece comes to a sliver's crossing, or to a loop of fewer than 3
  // points, with the pieces left to mend (the last one first) in rest, for
  // the mending pass by pass to go on with, and the budget as that pass
  // found it.
  Outcome Mend(std::vector<std::vector<GridPoint>>* mended,
               std::vector<std::vector<GridPoint>>* rest) {
    const size_t n = n_;
    if (n < 4) return Outcome::kNotMine;
    next_.resize(n);
    prev_.resize(n);
    pieceOf_.assign(n, 0);
    int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    ord_.resize(n);
    adj_.resize(n);
    for (uint32_t k = 0; k < n_; ++k) {
      ord_[k] = uint64_t(k) << 32;
      next_[k] = k + 1 == n_ ? 0 : k + 1;
      prev_[k] = k == 0 ? n_ - 1 : k - 1;
      const GridPoint& a = points_[k];
      const GridPoint& b = points_[next_[k]];
      for (int axis = 0; axis < 2; ++axis) {
        low_[axis].push_back(axis == 0 ? std::min(a.x, b.x) : std::min(a.y, b.y));
        high_[axis].push_back(axis == 0 ? std::max(a.x, b.x) : std::max(a.y, b.y));
      }
      x1 = std::min(x1, a.x);
      y1 = std::min(y1, a.y);
      x2 = std::max(x2, a.x);
      y2 = std::max(y2, a.y);
    }
    extent_ = std::max((long double)x2 - x1, (long double)y2 - y1);
    pieces_.emplace_back();
    std::vector<uint32_t> all(n);
    for (uint32_t k = 0; k < n_; ++k) all[k] = k;
    Piece& whole = pieces_[0];
    whole.start = 0;
    whole.size = n_;
    for (uint32_t k = 0; k < n_; ++k) whole.twice += Cross(points_[k], points_[next_[k]]);
    // The first pass's sweep, as the mending pass by pass makes it; past
    // the budget, that mending gives the ring back as it is.
    std::vector<size_t> orders[2], byHigh[2];
    uint64_t pairs[2];
    for (int axis = 0; axis < 2; ++axis) {
      std::vector<uint32_t> lows(n), highs(n);
      for (size_t k = 0; k < n; ++k) {
        lows[k] = Biased(low_[axis][k]);
        highs[k] = Biased(high_[axis][k]);
      }
      pairs[axis] = SweepPairs(lows, highs, &orders[axis], &byHigh[axis]);
    }
    *looked_ += 2 * n;
    const int axis = pairs[0] <= pairs[1] ? 0 : 1;
    if (pairs[axis] > *budget_) return Outcome::kNotMine;
    if (!FindMeetings(axis, orders[axis])) return Outcome::kNotMine;
    if (std::all_of(kinds_.begin(), kinds_.end(), [](Kind k) { return k == Kind::kFar; })) {
      // Nothing to mend: the ring as it is.
      Emit(0, mended);
      return Outcome::kDone;
    }
    for (int a = 0; a < 2; ++a) {
      const std::vector<int32_t>& lo = low_[a];
      const std::vector<int32_t>& hi = high_[a];
      whole.spans[a].BuildSorted(
          orders[a], byHigh[a], [&](size_t k) { return lo[k]; }, [&](size_t k) { return hi[k]; });
      whole.pairs[a] = pairs[a];
    }
    Heaps(0, all);
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
      uint32_t piece = stack.back();
      stack.pop_back();
      for (;;) {
        const Piece& p = pieces_[piece];
        if (p.size < 4) {
          Emit(piece, mended);
          break;
        }
        const int s = p.pairs[0] <= p.pairs[1] ? 0 : 1;
        if (p.pairs[s] > *budget_) {
          Emit(piece, mended);
          break;
        }
        const uint64_t before = *budget_;
        *budget_ -= p.pairs[s];
        uint32_t meeting;
        const Choice choice = Choose(piece, s, &meeting);
        if (choice == Choice::kNone) {
          Emit(piece, mended);
          break;
        }
        uint32_t pushed = kNone;
        if (choice == Choice::kCut || !Split(piece, meeting, &piece, &pushed)) {
          // The pass by pass mending goes on from this pass.
          *budget_ = before;
          for (const uint32_t left : stack) Emit(left, rest);
          Emit(piece, rest);
          return Outcome::kHandedOver;
        }
        if (pushed != kNone) stack.push_back(pushed);
      }
    }
    return Outcome::kDone;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  enum class Kind : uint8_t {
    kShared,    // two edges sharing an end, meeting there only
    kOnEdge,    // an end of one inside the other, meeting there only
    kCrossing,  // edges crossing near an end
    kFar,       // edges crossing far from their ends: no meeting
    kOther,     // edges along one another
  };

  struct Entry {
    int32_t low;  // of the meeting's first edge on the heap's axis
    uint32_t meeting;
  };
  struct Piece {
    uint32_t start = 0, size = 0;
    Int128 twice = 0;            // twice its area, signed, exact
    uint64_t pairs[2] = {0, 0};  // spans that overlap on each axis
    SpanCounts spans[2];
    std::vector<Entry> heap[2];
  };

  static Int128 Cross(const GridPoint& a, const GridPoint& b) {
    return Int128(a.x) * b.y - Int128(b.x) * a.y;
  }
  static bool Later(const Entry& a, const Entry& b) { return a.low > b.low; }

  // The counts of the spans of a piece's edges (its nodes), and the pairs
  // of them that overlap on each axis.
  void Count(uint32_t piece, const std::vector<uint32_t>& nodes) {
    Piece& p = pieces_[piece];
    for (int axis = 0; axis < 2; ++axis) {
      const std::vector<int32_t>& lo = low_[axis];
      const std::vector<int32_t>& hi = high_[axis];
      p.spans[axis].Build(
          nodes, [&](uint32_t k) { return lo[k]; }, [&](uint32_t k) { return hi[k]; });
      uint64_t overlaps = 0;
      for (const uint32_t k : nodes) overlaps += p.spans[axis].Overlapping(lo[k], hi[k]) - 1;
      p.pairs[axis] = overlaps / 2;
    }
    *looked_ += 2 * nodes.size();
  }

  // The heaps of a piece's meetings, from its nodes.
  void Heaps(uint32_t piece, const std::vector<uint32_t>& nodes) {
    Piece& p = pieces_[piece];
    for (int axis = 0; axis < 2; ++axis) p.heap[axis].clear();
    for (const uint32_t k : nodes)
      for (const uint32_t m : adj_[k]) {
        const auto [e, f] = meetings_[m];
        if (e != k || pieceOf_[f] != piece || dead_[m] || kinds_[m] == Kind::kFar) continue;
        for (int axis = 0; axis < 2; ++axis) {
          p.heap[axis].push_back({std::min(low_[axis][e], low_[axis][f]), m});
          std::push_heap(p.heap[axis].begin(), p.heap[axis].end(), Later);
        }
        *looked_ += 1;
      }
  }

  // Every pair of edges of the ring that are not neighbours and meet, by
  // the sweep along the axis; false when one of them is not two edges
  // sharing an end and meeting there only.
  bool FindMeetings(int axis, const std::vector<size_t>& order) {
    for (size_t u = 0; u < n_; ++u) {
      const uint32_t k = uint32_t(order[u]);
      const int32_t end = high_[axis][k];
      for (size_t v = u + 1; v < n_ && low_[axis][order[v]] <= end; ++v) {
        const uint32_t m = uint32_t(order[v]);
        ++*looked_;
        const uint32_t i = std::min(k, m), j = std::max(k, m);
        if (j == i + 1 || (i == 0 && j == n_ - 1)) continue;
        if (high_[!axis][m] < low_[!axis][k] || low_[!axis][m] > high_[!axis][k]) continue;
        Kind kind;
        if (Classify(i, j, &kind)) AddMeeting(i, j, kind);
      }
    }
    for (uint32_t m = 0; m < meetings_.size(); ++m) {
      adj_[meetings_[m].first].push_back(m);
      adj_[meetings_[m].second].push_back(m);
    }
    return true;
  }

  // Whether the edges of nodes i and j meet, and how.
  bool Classify(uint32_t i, uint32_t j, Kind* kind) const {
    const GridPoint &a = points_[i], &b = points_[next_[i]], &c = points_[j],
                    &d = points_[next_[j]];
    Meeting meeting{i, j, {0, 0}, false};
    if (!Meet(a, b, c, d, &meeting)) return false;
    if (meeting.crossing) {
      // Edges that cross far from their ends are no meeting the mending
      // looks at; they are kept for when an edge of theirs is cut.
      *kind = NearCrossing(a, b, c, d) ? Kind::kCrossing : Kind::kFar;
      return true;
    }
    // Points of one on the other: a shared end only, or a point of one
    // inside the other only; else edges along one another.
    const GridPoint at = meeting.at;
    int on = 0;
    for (const GridPoint* q : {&c, &d}) on += Turn(a, b, *q) == 0 && Within(a, b, *q);
    for (const GridPoint* q : {&a, &b}) on += Turn(c, d, *q) == 0 && Within(c, d, *q);
    const bool endOfFirst = Same(at, a) || Same(at, b), endOfSecond = Same(at, c) || Same(at, d);
    if (endOfFirst && endOfSecond) {
      bool only = true;
      for (const GridPoint* q : {&c, &d})
        if (!Same(*q, at) && Turn(a, b, *q) == 0 && Within(a, b, *q)) only = false;
      for (const GridPoint* q : {&a, &b})
        if (!Same(*q, at) && Turn(c, d, *q) == 0 && Within(c, d, *q)) only = false;
      *kind = only ? Kind::kShared : Kind::kOther;
    } else {
      *kind = on == 1 ? Kind::kOnEdge : Kind::kOther;
    }
    return true;
  }

  uint32_t AddMeeting(uint32_t i, uint32_t j, Kind kind) {
    const uint32_t m = uint32_t(meetings_.size());
    meetings_.push_back({std::min(i, j), std::max(i, j)});
    kinds_.push_back(kind);
    dead_.push_back(false);
    return m;
  }

  // Whether a meeting is still one of the piece's: both its edges in it
  // as they were, and not neighbours there.
  bool Live(uint32_t piece, uint32_t m) const {
    const auto [e, f] = meetings_[m];
    return !dead_[m] && pieceOf_[e] == piece && pieceOf_[f] == piece && next_[e] != f &&
           next_[f] != e;
  }

  // The place of a node's edge in the piece's order of edges along the
  // axis (low end, then place round the piece from its first point).
  std::pair<int32_t, uint64_t> Key(uint32_t piece, int axis, uint32_t k) const {
    const uint64_t start = ord_[pieces_[piece].start];
    return {low_[axis][k], ord_[k] >= start ? ord_[k] - start : ord_[k] + Total() - start};
  }
  uint64_t Total() const { return uint64_t(n_) << 32; }
  // A meeting's place in the sweep's order: its earlier edge, then the
  // later.
  std::pair<std::pair<int32_t, uint64_t>, std::pair<int32_t, uint64_t>> Place(uint32_t piece,
                                                                              int axis,
                                                                              uint32_t m) const {
    const auto e = Key(piece, axis, meetings_[m].first), f = Key(piece, axis, meetings_[m].second);
    return e < f ? std::make_pair(e, f) : std::make_pair(f, e);
  }

  enum class Choice { kNone, kSplit, kCut };

  // What the pass of the mending over the piece finds, the sweep along the
  // axis giving its meetings in order: edges that cross near an end, each
  // measured (from the budget, as that pass does) and passed over unless
  // it closes a sliver, up to the first touch: kSplit for two edges sharing
  // an end (the budget taken for its measure), kCut for a sliver's crossing
  // or another meeting, which the mending pass by pass makes. kNone when
  // there is none, or the budget runs out first.
  Choice Choose(uint32_t piece, int axis, uint32_t* chosen) {
    std::vector<Entry>& heap = pieces_[piece].heap[axis];
    const uint32_t size = pieces_[piece].size;
    Choice choice = Choice::kNone;
    bool stopped = false;
    held_.clear();
    while (!stopped && !heap.empty()) {
      if (!Live(piece, heap.front().meeting)) {
        std::pop_heap(heap.begin(), heap.end(), Later);
        heap.pop_back();
        ++*looked_;
        continue;
      }
      // The meetings whose first edges start as low, in the sweep's order
      // (the places round the piece).
      const int32_t low = heap.front().low;
      tied_.clear();
      while (!heap.empty() && heap.front().low == low) {
        if (Live(piece, heap.front().meeting)) tied_.push_back(heap.front());
        std::pop_heap(heap.begin(), heap.end(), Later);
        heap.pop_back();
        ++*looked_;
      }
      std::sort(tied_.begin(), tied_.end(), [&](const Entry& a, const Entry& b) {
        return Place(piece, axis, a.meeting) < Place(piece, axis, b.meeting);
      });
      for (const Entry& t : tied_) {
        held_.push_back(t);
        if (stopped) continue;
        if (*budget_ < size) {
          stopped = true;
          continue;
        }
        *budget_ -= size;
        if (kinds_[t.meeting] == Kind::kShared || kinds_[t.meeting] == Kind::kOnEdge) {
          *chosen = t.meeting;
          choice = Choice::kSplit;
          stopped = true;
        } else if (kinds_[t.meeting] == Kind::kOther || CrossingIsSliver(piece, t.meeting)) {
          *chosen = t.meeting;
          choice = Choice::kCut;
          stopped = true;
        }
      }
    }
    for (const Entry& t : held_) {
      heap.push_back(t);
      std::push_heap(heap.begin(), heap.end(), Later);
    }
    return choice;
  }

  // Whether the loop on one side of the crossing, the one of smaller area,
  // is a sliver, measured as the mending pass by pass measures it.
  bool CrossingIsSliver(uint32_t piece, uint32_t m) {
    const Piece& p = pieces_[piece];
    flat_.clear();
    size_t i = 0, j = 0;
    for (uint32_t k = p.start, c = 0; c < p.size; ++c, k = next_[k]) {
      if (k == meetings_[m].first) i = c;
      if (k == meetings_[m].second) j = c;
      flat_.push_back(points_[k]);
    }
    *looked_ += p.size;
    if (i > j) std::swap(i, j);
    Meeting meeting{i, j, {0, 0}, false};
    const size_t n = flat_.size();
    Meet(flat_[i], flat_[i + 1], flat_[j], flat_[j + 1 == n ? 0 : j + 1], &meeting);
    const size_t innerCount = j - i, outerCount = n - innerCount;
    const long double innerArea = LoopArea(flat_, meeting.at, i + 1, innerCount);
    const long double outerArea = LoopArea(flat_, meeting.at, j + 1, outerCount);
    const bool inner = innerArea <= outerArea;
    return IsSliver(flat_, meeting.at, inner ? i + 1 : j + 1, inner ? innerCount : outerCount,
                    inner ? innerArea : outerArea);
  }

  // Error bound of a loop's sums of twice its area walked over count
  // points (each product exact, each sum rounded), with room to spare.
  long double WalkError(uint64_t count) const {
    const long double c = (long double)count + 2;
    return c * c * 8 * extent_ * extent_ * 0x1p-63L + 1;
  }

  // Splits the piece at the meeting, as MendMeeting does: the loop of a
  // sliver goes, else the inner loop goes on and the outer is pushed. False
  // when a loop turns out to be fewer than 3 points.
  bool Split(uint32_t piece, uint32_t m, uint32_t* next, uint32_t* pushed) {
    uint32_t ei = meetings_[m].first, ej = meetings_[m].second;
    if (Key(piece, 0, ei).second > Key(piece, 0, ej).second) std::swap(ei, ej);
    Meeting meeting{ei, ej, {0, 0}, false};
    Meet(points_[ei], points_[next_[ei]], points_[ej], points_[next_[ej]], &meeting);
    const GridPoint at = meeting.at;
    // Inner loop (0): the points of edges ei+1 .. ej; outer (1): the
    // others. Each starts with the meeting point: a node of the ring where
    // the edges share an end; where an end of one lies inside the other
    // (edge), that node (vertex) starts one loop, and a node put in at the
    // point starts the other, before what followed edge.
    uint32_t walked[2], ends[2], starts[2], sizes[2] = {1, 1};
    uint32_t edge = kNone, vertex = kNone;
    int put = -1;  // the loop that the node put in starts
    if (kinds_[m] == Kind::kShared) {
      const uint32_t oi = Same(points_[ei], at) ? ei : next_[ei];
      const uint32_t oj = Same(points_[ej], at) ? ej : next_[ej];
      walked[0] = next_[oi], walked[1] = next_[oj];
      ends[0] = oj, ends[1] = oi;
      starts[0] = oi, starts[1] = oj;
    } else {
      const bool firstInside = !Same(points_[ei], at) && !Same(points_[next_[ei]], at);
      edge = firstInside ? ei : ej;
      const uint32_t other = firstInside ? ej : ei;
      vertex = Same(points_[other], at) ? other : next_[other];
      put = firstInside ? 0 : 1;
      walked[1 - put] = next_[vertex], ends[1 - put] = next_[edge], starts[1 - put] = vertex;
      walked[put] = next_[edge], ends[put] = vertex, starts[put] = kNone;
    }
    LoopSum sums[2] = {LoopSum(at), LoopSum(at)};
    Int128 twice[2] = {0, 0};
    auto step = [&](int side) {
      const GridPoint& q = points_[walked[side]];
      twice[side] += Cross(sums[side].prev, q);
      sums[side].Step(q);
      walked[side] = next_[walked[side]];
      ++sizes[side];
      ++*looked_;
    };
    auto close = [&](int side) {
      twice[side] += Cross(sums[side].prev, at);
      sums[side].Step(at);
    };
    int shorter = -1;
    for (;;) {
      if (walked[0] == ends[0]) {
        shorter = 0;
        break;
      }
      if (walked[1] == ends[1]) {
        shorter = 1;
        break;
      }
      step(0);
      step(1);
    }
    const int longer = 1 - shorter;
    close(shorter);
    Piece& p = pieces_[piece];
    const Int128 longTwice = p.twice - twice[shorter];
    // The node put in makes the loops one point more than the piece.
    const uint32_t shortSize = sizes[shorter];
    const uint32_t longSize = p.size + (put >= 0 ? 1 : 0) - sizes[shorter];
    if (shortSize < 3 || longSize < 3) return false;
    bool walkedLong = false;
    auto walkLong = [&]() {
      if (walkedLong) return;
      while (walked[longer] != ends[longer]) step(longer);
      close(longer);
      walkedLong = true;
    };
    // Which loop has the smaller area, as the sums would say: from the
    // exact areas where they are far enough apart, else from the sums.
    const long double shortArea = sums[shorter].Area();
    const long double longArea = std::fabs((long double)longTwice) / 2;
    const long double error = WalkError(p.size) + longArea * 0x1p-60L;
    int smaller;
    if (longArea - error > shortArea) {
      smaller = shorter;
    } else if (longArea + error < shortArea) {
      smaller = longer;
    } else {
      walkLong();
      smaller = sums[0].Area() <= sums[1].Area() ? 0 : 1;
    }
    if (smaller == longer) walkLong();
    const bool sliver = sums[smaller].Area() <= 0.75L * sums[smaller].length;
    if (put < 0) {
      const uint32_t lastInner = prev_[starts[1]], lastOuter = prev_[starts[0]];
      next_[lastInner] = starts[0];
      prev_[starts[0]] = lastInner;
      next_[lastOuter] = starts[1];
      prev_[starts[1]] = lastOuter;
    } else if (!CutEdge(piece, edge, vertex, at, &starts[put])) {
      return false;
    }
    // The loops become pieces: the shorter a piece of its own (its nodes
    // told so), the longer the piece itself, less the shorter's edges.
    const uint32_t fresh = uint32_t(pieces_.size());
    nodes_.clear();
    for (uint32_t k = starts[shorter], c = 0; c < shortSize; ++c, k = next_[k]) {
      nodes_.push_back(k);
      pieceOf_[k] = fresh;
    }
    *looked_ += shortSize;
    // The longer piece's pairs: less each of the shorter's edges with the
    // edges still in the set as it leaves (each pair once).
    for (int axis = 0; axis < 2; ++axis) {
      uint64_t overlaps = 0;
      for (const uint32_t k : nodes_) {
        overlaps += p.spans[axis].Overlapping(low_[axis][k], high_[axis][k]) - 1;
        p.spans[axis].Remove(low_[axis][k], high_[axis][k]);
      }
      p.pairs[axis] -= overlaps;
    }
    p.start = starts[longer];
    p.size = longSize;
    p.twice = longTwice;
    const bool shortKept = !(sliver && smaller == shorter);
    pieces_.emplace_back();
    Piece& q = pieces_[fresh];
    q.start = starts[shorter];
    q.size = shortSize;
    q.twice = twice[shorter];
    Count(fresh, nodes_);
    if (put >= 0) Remeet(piece, edge, starts[put]);
    if (shortKept) Heaps(fresh, nodes_);
    const uint32_t ids[2] = {shorter == 0 ? fresh : piece, shorter == 1 ? fresh : piece};
    if (sliver) {
      *next = ids[1 - smaller];
    } else {
      *next = ids[0];
      *pushed = ids[1];
    }
    return true;
  }

  // Cuts the edge of the piece at the point of vertex inside it: the edge
  // ends there, followed by vertex, and a node put in at the point (*put)
  // is followed by what followed the edge, and follows what came before
  // vertex. The counts of spans take the two edges for the one. False,
  // with nothing changed, when the counts hold no place for an end or
  // there is no room left for the place of the node round the ring.
  bool CutEdge(uint32_t piece, uint32_t edge, uint32_t vertex, const GridPoint& at, uint32_t* put) {
    Piece& p = pieces_[piece];
    const uint32_t after = next_[edge], before = prev_[vertex];
    const GridPoint &a = points_[edge], &b = points_[after];
    const int32_t lows[2][2] = {{std::min(a.x, at.x), std::min(at.x, b.x)},
                                {std::min(a.y, at.y), std::min(at.y, b.y)}};
    const int32_t highs[2][2] = {{std::max(a.x, at.x), std::max(at.x, b.x)},
                                 {std::max(a.y, at.y), std::max(at.y, b.y)}};
    for (int axis = 0; axis < 2; ++axis)
      for (int part = 0; part < 2; ++part)
        if (!p.spans[axis].Holds(lows[axis][part]) || !p.spans[axis].Holds(highs[axis][part]))
          return false;
    const uint64_t from = ord_[edge], to = ord_[after];
    const uint64_t gap = to > from ? to - from : to + Total() - from;
    if (gap < 2) return false;
    const uint64_t place = (from + gap / 2) % Total();
    const uint32_t node = uint32_t(points_.size());
    points_.push_back(at);
    ord_.push_back(place);
    adj_.emplace_back();
    pieceOf_.push_back(piece);
    next_.push_back(after);
    prev_.push_back(before);
    prev_[after] = node;
    next_[before] = node;
    next_[edge] = vertex;
    prev_[vertex] = edge;
    for (int axis = 0; axis < 2; ++axis) {
      SpanCounts& spans = p.spans[axis];
      p.pairs[axis] -= spans.Overlapping(low_[axis][edge], high_[axis][edge]) - 1;
      spans.Remove(low_[axis][edge], high_[axis][edge]);
      low_[axis][edge] = lows[axis][0];
      high_[axis][edge] = highs[axis][0];
      spans.Insert(lows[axis][0], highs[axis][0]);
      p.pairs[axis] += spans.Overlapping(lows[axis][0], highs[axis][0]) - 1;
      low_[axis].push_back(lows[axis][1]);
      high_[axis].push_back(highs[axis][1]);
      spans.Insert(lows[axis][1], highs[axis][1]);
      p.pairs[axis] += spans.Overlapping(lows[axis][1], highs[axis][1]) - 1;
    }
    *put = node;
    return true;
  }

  // The meetings of an edge cut in two (edge, and the one from node put):
  // each is looked at again with what is left of the edge in the piece of
  // the edge it met (parts of the edge meet no edge the whole did not).
  void Remeet(uint32_t piece, uint32_t edge, uint32_t put) {
    const std::vector<uint32_t> old = adj_[edge];
    for (const uint32_t m : old) {
      if (dead_[m]) continue;
      dead_[m] = true;
      const uint32_t other = meetings_[m].first == edge ? meetings_[m].second : meetings_[m].first;
      for (const uint32_t part : {edge, put}) {
        if (pieceOf_[other] != pieceOf_[part] || next_[other] == part || next_[part] == other)
          continue;
        Kind kind;
        if (!Classify(part, other, &kind)) continue;
        const uint32_t added = AddMeeting(part, other, kind);
        adj_[part].push_back(added);
        adj_[other].push_back(added);
        if (pieceOf_[part] != piece || kind == Kind::kFar) continue;
        for (int axis = 0; axis < 2; ++axis) {
          std::vector<Entry>& heap = pieces_[piece].heap[axis];
          heap.push_back({std::min(low_[axis][part], low_[axis][other]), added});
          std::push_heap(heap.begin(), heap.end(), Later);
        }
      }
    }
    *looked_ += old.size();
  }

  // Gives the piece as a ring, from its first point.
  void Emit(uint32_t piece, std::vector<std::vector<GridPoint>>* mended) {
    const Piece& p = pieces_[piece];
    std::vector<GridPoint> out;
    out.reserve(p.size);
    for (uint32_t k = p.start, c = 0; c < p.size; ++c, k = next_[k]) out.push_back(points_[k]);
    *looked_ += p.size;
    mended->push_back(std::move(out));
  }

  std::vector<GridPoint> points_;  // of each node: the ring's, then points put in twice
  const uint32_t n_;
  uint64_t* budget_;
  uint64_t* looked_;
  long double extent_ = 0;
  // Round each piece: the node after and before each node (a node is a
  // point of the ring and the edge from it), and the piece it is in.
  std::vector<uint32_t> next_, prev_, pieceOf_;
  std::vector<int32_t> low_[2], high_[2];                // of each node's edge on each axis
  std::vector<std::pair<uint32_t, uint32_t>> meetings_;  // edges (nodes), first < second
  std::vector<Kind> kinds_;                              // of each meeting
  std::vector<std::vector<uint32_t>> adj_;               // each node's meetings
  std::vector<bool> dead_;                               // of each meeting: an edge of it changed
  std::vector<uint64_t> ord_;  // of each node: its place round the ring, in 2^-32 of points
  std::vector<Piece> pieces_;
  std::vector<uint32_t> nodes_;
  std::vector<Entry> tied_, held_;
  std::vector<GridPoint> flat_;
};

// Whether the ring holds a repeated point or a spike of no width, round the
// whole cycle (what DropRepeatsAndSpikes would drop).
bool HasRepeatOrSpike(const GridPoint* ring, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const GridPoint& a = ring[i == 0 ? n - 1 : i - 1];
    const GridPoint& b = ring[i];
    const GridPoint& c = ring[i + 1 == n ? 0 : i + 1];
    if (Same(b, c) || FoldsBack(a, b, c)) return true;
  }
  return false;
}

struct Box {
  int32_t x1, y1, x2, y2;
};

[[gnu::always_inline]] inline Box PointBox(const GridPoint& p) { return {p.x, p.y, p.x, p.y}; }

[[gnu::always_inline]] inline Box Union(const Box& a, const Box& b) {
  return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

[[gnu::always_inline]] inline bool Overlap(const Box& a, const Box& b) {
  return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// Runs of a ring's edges in their order round the ring, a level a doubling
// of the run (level 0: each edge; level l: the edges from i * 2^l on), each
// with the bounds of its points but the last (the end of its last edge) and
// of its points but the first. The runs are made level by level from the
// bottom, and as each is made from its two halves, the halves are looked at
// against one another; two runs are looked into only where their bounds
// meet. The halves share a point, so the bounds left without it are
// compared: the first half but its last edge against the second, and that
// edge against the second but its first. A ring whose far parts keep apart
// costs about its number of edges, with no sort; the work is bounded, and
// past the bound the answer is "may meet".
class EdgeRuns {
 public:
  struct Run {
    Box head;  // its points but the last
    Box tail;  // its points but the first
  };

  // The runs of levels 1 and up go in room, which is grown as need be.
  EdgeRuns(const GridPoint* ring, size_t n, uint64_t budget, std::vector<Run>* room)
      : ring_(ring), n_(n), budget_(budget) {
    size_t total = 0;
    counts_[0] = n;
    levels_ = 1;
    for (size_t count = n; count > 1; ++levels_) {
      count = (count + 1) / 2;
      first_[levels_] = total;
      counts_[levels_] = count;
      total += count;
    }
    if (room->size() < total) room->resize(total);
    runs_ = room->data();
  }

  // Whether two edges that are not neighbours may meet.
  bool MayMeet() {
    // Level 1 from the points: two edges side by side are neighbours, so
    // there is nothing to look at yet.
    Run* one = runs_ + first_[1];
    for (size_t i = 0, k = 0; k < n_; ++i, k += 2) {
      const GridPoint& a = ring_[k];
      const GridPoint& b = Point(k + 1);
      if (k + 1 == n_) {
        one[i] = {PointBox(a), PointBox(b)};
      } else {
        const GridPoint& c = Point(k + 2);
        one[i] = {Union(PointBox(a), PointBox(b)), Union(PointBox(b), PointBox(c))};
      }
    }
    for (size_t l = 2; l < levels_; ++l) {
      const Run* below = runs_ + first_[l - 1];
      Run* here = runs_ + first_[l];
      const size_t count = counts_[l - 1];
      size_t i = 0;
      for (; 2 * i + 1 < count; ++i) {
        const Run& left = below[2 * i];
        const Run& right = below[2 * i + 1];
        here[i] = {Union(left.head, right.head), Union(left.tail, right.tail)};
        if (Looked(left, right, End(l - 1, 2 * i) - 1) &&
            Between(l - 1, 2 * i, l - 1, 2 * i + 1, true))
          return true;
      }
      if (2 * i < count) here[i] = below[2 * i];
    }
    return false;
  }

 private:
  const GridPoint& Point(size_t k) const { return ring_[k == n_ ? 0 : k]; }
  [[gnu::always_inline]] Run Of(size_t level, size_t i) const {
    if (level == 0) return {PointBox(ring_[i]), PointBox(Point(i + 1))};
    return runs_[first_[level] + i];
  }
  [[gnu::always_inline]] static Box Edges(const Run& run) { return Union(run.head, run.tail); }
  size_t End(size_t level, size_t i) const { return std::min((i + 1) << level, n_); }
  bool Exists(size_t level, size_t i) const { return i < counts_[level]; }
  // Runs whose levels add up to this are looked at edge by edge.
  static constexpr size_t kFewEdges = 4;
  [[gnu::always_inline]] Box EdgeBox(size_t k) const {
    return Union(PointBox(ring_[k]), PointBox(Point(k + 1)));
  }

  // Whether runs a and b, side by side (a ending with edge last, where b
  // starts, and holding more edges than that one), need looking into: a but
  // its last edge against b, and that edge against b but its first.
  [[gnu::always_inline]] bool Looked(const Run& a, const Run& b, size_t last) const {
    return Overlap(a.head, Edges(b)) || Overlap(EdgeBox(last), b.tail);
  }

  // An edge of run a meets one of run b that is not its neighbour; run a
  // comes first, and beside is set when it ends where run b starts.
  bool Between(size_t la, size_t a, size_t lb, size_t b, bool beside) {
    if (budget_ == 0) return true;
    --budget_;
    const Run ra = Of(la, a), rb = Of(lb, b);
    if (beside) {
      // Run a but its last edge against run b; that edge against run b but
      // its first. A run of one edge leaves nothing.
      const size_t last = End(la, a) - 1;
      const bool early = la > 0 && Overlap(ra.head, Edges(rb));
      const bool late = lb > 0 && Overlap(EdgeBox(last), rb.tail);
      if (!early && !late) return false;
    } else if (!Overlap(Edges(ra), Edges(rb))) {
      return false;
    }
    // Runs of a few edges each: their edges pair by pair.
    if (la + lb <= kFewEdges) {
      const size_t aEnd = End(la, a), bEnd = End(lb, b);
      for (size_t k = a << la; k < aEnd; ++k) {
        const Box edge = EdgeBox(k);
        for (size_t m = b << lb; m < bEnd; ++m)
          if (Overlap(edge, EdgeBox(m)) && EdgesMeet(k, m)) return true;
      }
      return false;
    }
    if (la >= lb) {
      if (!Exists(la - 1, 2 * a + 1)) return Between(la - 1, 2 * a, lb, b, beside);
      return Between(la - 1, 2 * a, lb, b, false) || Between(la - 1, 2 * a + 1, lb, b, beside);
    }
    if (!Exists(lb - 1, 2 * b + 1)) return Between(la, a, lb - 1, 2 * b, beside);
    return Between(la, a, lb - 1, 2 * b, beside) || Between(la, a, lb - 1, 2 * b + 1, false);
  }

  bool EdgesMeet(size_t k, size_t m) const {
    if (m == k + 1 || (k == 0 && m == n_ - 1)) return false;  // neighbours share a point
    Meeting meeting{k, m, {0, 0}, false};
    return Meet(ring_[k], Point(k + 1), ring_[m], Point(m + 1), &meeting);
  }

  const GridPoint* ring_;
  size_t n_;
  uint64_t budget_;
  Run* runs_;  // levels 1 and up
  // Each level's first run in runs_, and its number of runs.
  size_t levels_, first_[64], counts_[64];
};

// Rings up to this many points are looked at pair by pair.
constexpr size_t kSmallRing = 16;
// The runs looked into for a ring before the quick answer gives way to
// "may meet" (the mending itself then looks): real borders look into about
// one a point.
constexpr uint64_t kQuickBudgetPerEdge = 16;
constexpr uint64_t kQuickBudgetBase = 4096;
// The runs kept from one ring for the next: 2 MiB, enough for rings of some
// 65,000 points.
constexpr size_t kKeptRuns = size_t(1) << 16;

// Whether two edges of the ring that are not neighbours may meet.
bool EdgesMayMeet(const GridPoint* ring, size_t n) {
  if (n < 4) return false;
  if (n <= kSmallRing) {
    Box edges[kSmallRing];
    for (size_t k = 0; k < n; ++k)
      edges[k] = Union(PointBox(ring[k]), PointBox(ring[k + 1 == n ? 0 : k + 1]));
    for (size_t k = 0; k + 2 < n; ++k)
      for (size_t m = k + 2; m < n - (k == 0 ? 1 : 0); ++m) {
        if (!Overlap(edges[k], edges[m])) continue;
        Meeting meeting{k, m, {0, 0}, false};
        if (Meet(ring[k], ring[k + 1], ring[m], ring[m + 1 == n ? 0 : m + 1], &meeting))
          return true;
      }
    return false;
  }
  // The room is kept for the next ring, unless a larger ring than most made
  // it.
  thread_local std::vector<EdgeRuns::Run> room;
  const bool meet = EdgeRuns(ring, n, kQuickBudgetPerEdge * n + kQuickBudgetBase, &room).MayMeet();
  if (room.size() > kKeptRuns) std::vector<EdgeRuns::Run>().swap(room);
  return meet;
}

}  // namespace

bool RoundedRingNeedsMending(const GridPoint* ring, uint32_t count) {
  size_t n = count;
  if (n >= 2 && Same(ring[n - 1], ring[0])) --n;
  return n < 3 || HasRepeatOrSpike(ring, n) || EdgesMayMeet(ring, n);
}

std::vector<std::vector<GridPoint>> MendRoundedRing(const GridPoint* ring, uint32_t count,
                                                    uint64_t* looked) {
  uint64_t ignored = 0;
  if (looked == nullptr) looked = &ignored;
  std::vector<std::vector<GridPoint>> mended;
  if (!RoundedRingNeedsMending(ring, count)) {
    // Whole as it is, but for its closing point.
    const uint32_t n = count - (Same(ring[count - 1], ring[0]) ? 1 : 0);
    mended.emplace_back(ring, ring + n);
    *looked += n;
    return mended;
  }
  // Every cut takes at least one point away and every split leaves two
  // rings each shorter than the one split, so this ends; the budget of pairs
  // keeps a ring that meets itself everywhere from taking long.
  const uint64_t budget = kPairBudgetPerEdge * count + kPairBudgetBase;
  uint64_t left = budget;
  std::vector<std::vector<GridPoint>> work;
  {
    // A ring whose meetings are only points it passes through more than
    // once (or edges crossing near an end that close no sliver) is mended
    // without going over the whole of it again after each meeting.
    std::vector<GridPoint> piece(ring, ring + count);
    DropRepeatsAndSpikes(piece);
    *looked += count;
    if (piece.size() >= 4) {
      switch (TouchMender(piece, &left, looked).Mend(&mended, &work)) {
        case TouchMender::Outcome::kDone:
          return mended;
        case TouchMender::Outcome::kHandedOver:
          break;
        case TouchMender::Outcome::kNotMine:
          left = budget;
          mended.clear();
          work.clear();
          break;
      }
    }
  }
  if (work.empty() && mended.empty()) work.emplace_back(ring, ring + count);
  while (!work.empty()) {
    std::vector<GridPoint> piece = std::move(work.back());
    work.pop_back();
    for (;;) {
      DropRepeatsAndSpikes(piece);
      *looked += piece.size();
      if (piece.size() < 3) break;
      std::vector<GridPoint> other;
      if (!MendMeeting(piece, &left, &other, looked)) {
        mended.push_back(std::move(piece));
        break;
      }
      if (!other.empty()) work.push_back(std::move(other));
    }
  }
  return mended;
}

}  // namespace geometry
