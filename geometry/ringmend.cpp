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
  std::vector<std::pair<int32_t, size_t>> keyed(n);
  std::vector<int32_t> lows(n);
  for (Sweep& s : sweeps) {
    for (size_t k = 0; k < n; ++k) keyed[k] = {low(s.alongX, k), k};
    std::sort(keyed.begin(), keyed.end());
    s.order.resize(n);
    for (size_t u = 0; u < n; ++u) {
      lows[u] = keyed[u].first;
      s.order[u] = keyed[u].second;
    }
    for (size_t u = 0; u < n; ++u)
      s.pairs += uint64_t(
          std::upper_bound(lows.begin() + long(u) + 1, lows.end(), high(s.alongX, s.order[u])) -
          (lows.begin() + long(u) + 1));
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

// Area and perimeter of the loop from at through count points of the ring
// from first (round the end) back to at.
void Loop(const std::vector<GridPoint>& ring, const GridPoint& at, size_t first, size_t count,
          long double* area, long double* perimeter) {
  long double twice = 0, length = 0;
  GridPoint prev = at;
  // Taken from at, so that the products stay small beside the units.
  auto step = [&](const GridPoint& p) {
    const long double px = (long double)prev.x - at.x, py = (long double)prev.y - at.y;
    const long double qx = (long double)p.x - at.x, qy = (long double)p.y - at.y;
    twice += px * qy - qx * py;
    length += std::hypot((long double)p.x - prev.x, (long double)p.y - prev.y);
    prev = p;
  };
  for (size_t s = 0; s < count; ++s) step(ring[(first + s) % ring.size()]);
  step(at);
  *area = std::fabs(twice) / 2;
  *perimeter = length;
}

// Mends the first meeting that can be mended: a sliver loop is cut off at
// the meeting point; a ring that touches itself with more than a sliver on
// each side is split there into two rings (the second one into other),
// which together close in the same area. False when no meeting can be
// mended (only crossings that are no slivers are left).
bool MendMeeting(std::vector<GridPoint>& ring, uint64_t* budget, std::vector<GridPoint>* other) {
  const size_t n = ring.size();
  std::vector<Meeting> meetings;
  if (!Meetings(ring, budget, &meetings)) return false;
  for (const Meeting& m : meetings) {
    // Measuring the loops walks the ring once, from the same budget.
    if (*budget < n) return false;
    *budget -= n;
    // Inner loop: points i+1 .. j; outer loop: points j+1 .. i round the end.
    long double innerArea, innerLength, outerArea, outerLength;
    Loop(ring, m.at, m.i + 1, m.j - m.i, &innerArea, &innerLength);
    Loop(ring, m.at, m.j + 1, n - (m.j - m.i), &outerArea, &outerLength);
    const bool inner = innerArea <= outerArea;
    const long double area = inner ? innerArea : outerArea;
    const long double length = inner ? innerLength : outerLength;
    const bool sliver = area <= 0.75L * length;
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

std::vector<std::vector<GridPoint>> MendRoundedRing(const GridPoint* ring, uint32_t count) {
  std::vector<std::vector<GridPoint>> mended;
  if (!RoundedRingNeedsMending(ring, count)) {
    // Whole as it is, but for its closing point.
    const uint32_t n = count - (Same(ring[count - 1], ring[0]) ? 1 : 0);
    mended.emplace_back(ring, ring + n);
    return mended;
  }
  std::vector<std::vector<GridPoint>> work;
  work.emplace_back(ring, ring + count);
  // Every cut takes at least one point away and every split leaves two
  // rings each shorter than the one split, so this ends; the budget of pairs
  // keeps a ring that meets itself everywhere from taking long.
  uint64_t budget = kPairBudgetPerEdge * count + kPairBudgetBase;
  while (!work.empty()) {
    std::vector<GridPoint> piece = std::move(work.back());
    work.pop_back();
    for (;;) {
      DropRepeatsAndSpikes(piece);
      if (piece.size() < 3) break;
      std::vector<GridPoint> other;
      if (!MendMeeting(piece, &budget, &other)) {
        mended.push_back(std::move(piece));
        break;
      }
      if (!other.empty()) work.push_back(std::move(other));
    }
  }
  return mended;
}

}  // namespace geometry
