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
// any 32-bit points.
int Turn(const GridPoint& a, const GridPoint& b, const GridPoint& c) {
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

}  // namespace

std::vector<std::vector<GridPoint>> MendRoundedRing(const GridPoint* ring, uint32_t count) {
  std::vector<std::vector<GridPoint>> mended;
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
