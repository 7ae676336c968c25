#include "boundary/rings/rings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

#include "base/distance_model.h"
#include "formats/endian.h"

namespace {

// Points of an indexed ring per band, at least. With zones, taller bands
// cost little time (a band's zones stay about as many: they merge) and
// save memory; much taller ones put more points inside zones.
constexpr uint32_t kPointsPerBand = 4;
// An index lists each edge at most this many times on average, and has at
// least this many bands; else it is not made.
constexpr uint32_t kMostCopies = 4;
constexpr uint32_t kLeastBands = 4;
// A grid of the rings has at least this many cells, or none.
constexpr uint64_t kLeastCells = 4;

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

// The widest and highest box whose edges TallyCrossing takes: its cross
// products, for a point in the box, stay below 2 * 2^31 * 2^31 = 2^63.
constexpr int64_t kMostWholeSpan = (int64_t{1} << 31) - 1;

// Counts the crossing of the edge prev -> cur for P in its ring's box (of
// whole spans), without a branch on the points: the edge settles in whole
// numbers unless P lies within a unit of where it crosses height py, or
// cur lies at height py; then *doubt is set, and EdgeCrossing must answer.
inline void TallyCrossing(RingPoint prev, RingPoint cur, int32_t px, int32_t py,
                          uint32_t* crossings, uint32_t* doubt) {
  const int64_t dx = int64_t{cur.x} - prev.x, dy = int64_t{cur.y} - prev.y;
  // P's side of the edge, times its height: px - x = cross / dy, where x is
  // where the edge crosses height py.
  const int64_t cross = (int64_t{px} - prev.x) * dy - (int64_t{py} - prev.y) * dx;
  const uint32_t crosses = (prev.y > py) != (cur.y > py);
  *crossings += crosses & ((cross > 0) == (dy > 0));
  *doubt |= (crosses & (std::abs(cross) < std::abs(dy))) | (cur.y == py);
}

// The crossings of the n edges edge(k) (prev, cur pairs) by TallyCrossing,
// or -2 when one of them is in doubt.
template <class Edge>
inline int CountCrossings(Edge edge, uint32_t n, int32_t px, int32_t py) {
  uint32_t crossings = 0, doubt = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const auto [prev, cur] = edge(k);
    TallyCrossing(prev, cur, px, py, &crossings, &doubt);
  }
  return doubt ? -2 : static_cast<int>(crossings);
}

// The crossings of the ring's edges by TallyCrossing, or -2 when one of
// them is in doubt. Which points lie above height py is gathered first, 64
// points at a time, without a branch; only the edges that cross it are
// then looked at.
inline int CountRingCrossings(const RingPoint* p, uint32_t n, int32_t px, int32_t py) {
  uint32_t crossings = 0, doubt = 0;
  uint64_t lastAbove = p[n - 1].y > py;
  for (uint32_t base = 0; base < n; base += 64) {
    const uint32_t m = std::min<uint32_t>(64, n - base);
    uint64_t above = 0;
    uint32_t level = 0;
    for (uint32_t k = 0; k < m; ++k) {
      above |= static_cast<uint64_t>(p[base + k].y > py) << k;
      level |= p[base + k].y == py;
    }
    if (level) return -2;
    // Bit k: edge base + k, from the point before, crosses height py.
    uint64_t crossing = above ^ (above << 1 | lastAbove);
    if (m < 64) crossing &= (uint64_t{1} << m) - 1;
    lastAbove = above >> (m - 1) & 1;
    for (; crossing; crossing &= crossing - 1) {
      const uint32_t i = base + static_cast<uint32_t>(__builtin_ctzll(crossing));
      TallyCrossing(p[i == 0 ? n - 1 : i - 1], p[i], px, py, &crossings, &doubt);
    }
  }
  return doubt ? -2 : static_cast<int>(crossings);
}

// Consecutive edges of the ring in one band, [begin, end) of its list, as
// its zones are made: their x range, and whether an odd number of them
// cross the band's lowest height.
struct EdgeRun {
  int32_t xlo, xhi;
  uint32_t begin, end;
  uint32_t crosses;
};
// The largest band whose runs are sorted on the stack, and the most runs
// sorted by insertion.
constexpr uint32_t kEdgesOnStack = 256;
constexpr uint32_t kRunsSortedByInsertion = 16;

}  // namespace

// The runs of a band too large for the stack, made once for a ring.
struct RingSet::ZoneScratch {
  std::vector<uint32_t> listed;
  std::vector<EdgeRun> runs;
};

bool StoredRingsContain(const uint8_t* stored, const uint32_t* counts, uint32_t rings, int32_t px,
                        int32_t py) {
  auto point = [](const uint8_t* at) { return RingPoint{QLoadI32LE(at), QLoadI32LE(at + 4)}; };
  constexpr uint32_t kBlock = 64;
  int parity = 0;
  for (uint32_t k = 0; k < rings; stored += 8 * size_t{counts[k]}, ++k) {
    const uint32_t n = counts[k];
    if (n == 0) continue;
    // Edge by edge (EdgeCrossing), looked at only where it crosses height
    // py or ends there. Which points lie above py is gathered first, a block
    // at a time, in loops without a branch; a block whose edges all keep to
    // one side is passed by whole. above[i] is the point before the
    // block's i-th.
    uint8_t above[kBlock + 1];
    above[0] = point(stored + 8 * size_t{n - 1}).y > py;
    for (uint32_t base = 0; base < n; base += kBlock) {
      const uint32_t m = std::min(kBlock, n - base);
      const uint8_t* y = stored + 8 * size_t{base} + 4;
      uint8_t look = 0;
      for (uint32_t i = 0; i < m; ++i) {
        const int32_t v = QLoadI32LE(y + 8 * size_t{i});
        above[i + 1] = v > py;
        look |= v == py;
      }
      for (uint32_t i = 0; i < m; ++i) look |= above[i] ^ above[i + 1];
      for (uint32_t i = 0; look && i < m; ++i) {
        const uint32_t j = base + i;
        const RingPoint cur = point(stored + 8 * size_t{j});
        if ((above[i] == above[i + 1]) & (cur.y != py)) continue;
        const int c = EdgeCrossing(point(stored + 8 * size_t{j == 0 ? n - 1 : j - 1}), cur, px, py);
        if (c < 0) return true;
        parity ^= c;
      }
      above[0] = above[m];
    }
  }
  return parity != 0;
}

int RingCrossings(const RingPoint* points, uint32_t count, int32_t px, int32_t py) {
  if (count == 0) return 0;
  int c = ScanEdges<true>(points, 0, count, points[count - 1], px, py);
  return c == -2 ? WalkCrossings(points, count, px, py) : c;
}

bool RingSet::Add(const RingPoint* points, uint32_t count, bool index) {
  Ring ring{points, count, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 0, 0, 0, 0, false};
  for (uint32_t i = 0; i < count; ++i) {
    ring.xmin = std::min(ring.xmin, points[i].x);
    ring.ymin = std::min(ring.ymin, points[i].y);
    ring.xmax = std::max(ring.xmax, points[i].x);
    ring.ymax = std::max(ring.ymax, points[i].y);
  }
  ring.whole = int64_t{ring.xmax} - ring.xmin <= kMostWholeSpan &&
               int64_t{ring.ymax} - ring.ymin <= kMostWholeSpan;
  const size_t keptBands = bands_.size(), keptEdges = edges_.size(), keptZones = zones_.size();
  try {
    if (index && count >= kIndexedFrom) {
      // Bands of equal height, a power of two, over the ring's box; BandOf
      // never decreases with y, so an edge spanning heights y0 to y1 is
      // listed in every band from BandOf(y0) to BandOf(y1), and a point at
      // any height between is in one of them. Edges that span much of the
      // height (a ring that zigzags) would be listed many times over: then
      // fewer bands, and none when even a few bands would not spare a walk
      // of the ring.
      const uint64_t height = static_cast<uint64_t>(int64_t{ring.ymax} - ring.ymin);
      while ((height >> ring.bandShift) + 1 > count / kPointsPerBand) ++ring.bandShift;
      // The bands from the one where edge i begins to where it ends (the
      // edges visited in order, each after the one before it).
      auto span = [&](RingPoint* prev, uint32_t i, uint32_t* lo, uint32_t* hi) {
        const RingPoint cur = points[i];
        *lo = BandOf(ring, std::min(prev->y, cur.y));
        *hi = BandOf(ring, std::max(prev->y, cur.y));
        *prev = cur;
      };
      uint32_t lo, hi;
      RingPoint prev;
      size_t total = 0;
      // The bands, and one past the last; their zone fields count and then
      // place the edges first.
      Band* band = nullptr;
      auto start = [&band](uint32_t b) -> uint32_t& { return band[b].zones; };
      for (;; ++ring.bandShift) {
        ring.bands = static_cast<uint32_t>(height >> ring.bandShift) + 1;
        if (ring.bands < kLeastBands) break;
        // Each band's count, from the changes of count where edges begin
        // and end.
        bands_.resize(keptBands + ring.bands + 1, Band{0, 1, 0});
        band = bands_.data() + keptBands;
        total = 0;
        prev = points[count - 1];
        for (uint32_t i = 0; i < count; ++i) {
          span(&prev, i, &lo, &hi);
          ++start(lo);
          --start(hi + 1);
          total += hi - lo + 1;
        }
        if (total <= size_t{kMostCopies} * count) break;
        bands_.resize(keptBands);
      }
      if (ring.bands < kLeastBands) {
        ring.bands = 0;
        ring.bandShift = 0;
      } else {
        // Each band's zones come from its edges, and one zone more marks
        // where the last zone's edges end.
        if (keptEdges + total > kEdgeMask || keptZones + total + 1 > UINT32_MAX)
          throw std::bad_alloc();
        const uint64_t width = static_cast<uint64_t>(int64_t{ring.xmax} - ring.xmin);
        while ((width >> ring.cellShift) > kMostCells) ++ring.cellShift;
        ring.firstBand = static_cast<uint32_t>(keptBands);
        // The counts turned into where each band begins.
        uint32_t inBand = 0, at = static_cast<uint32_t>(keptEdges);
        for (uint32_t b = 0; b <= ring.bands; ++b) {
          inBand += start(b);
          start(b) = at;
          at += inBand;
        }
        // start(b) is now where band b begins; each edge placed there moves
        // it on, to where band b ends, and the starts are then moved back
        // up by one band.
        edges_.resize(keptEdges + total);
        prev = points[count - 1];
        for (uint32_t i = 0; i < count; ++i) {
          span(&prev, i, &lo, &hi);
          for (uint32_t b = lo; b <= hi; ++b) edges_[start(b)++] = i;
        }
        for (uint32_t b = ring.bands; b > 0; --b) start(b) = start(b - 1);
        start(0) = static_cast<uint32_t>(keptEdges);
        ZoneScratch scratch;
        for (uint32_t b = 0; b < ring.bands; ++b) MakeZones(ring, b, band + b, &scratch);
        start(ring.bands) = static_cast<uint32_t>(zones_.size());
        zones_.push_back(Zone{0, 0, static_cast<uint32_t>(keptEdges + total)});
      }
    }
    rings_.push_back(ring);
  } catch (const std::bad_alloc&) {
    bands_.resize(keptBands);
    edges_.resize(keptEdges);
    zones_.resize(keptZones);
    return false;
  }
  return true;
}

void RingSet::MakeZones(const Ring& ring, uint32_t b, Band* band, ZoneScratch* scratch) {
  const RingPoint* const points = ring.points;
  const uint32_t firstAt = band[0].zones, m = band[1].zones - firstAt;
  uint32_t* const first = edges_.data() + firstAt;
  const int32_t y = static_cast<int32_t>(ring.ymin + (int64_t{b} << ring.bandShift));
  band->zones = static_cast<uint32_t>(zones_.size());
  // The band lists its edges by their place in the ring, so the ring's
  // passages through it come as runs of consecutive edges, each over one x
  // range: the runs are sorted rather than the edges, on the stack unless
  // the band is too large for it.
  uint32_t listedOnStack[kEdgesOnStack];
  EdgeRun runsOnStack[kEdgesOnStack];
  uint32_t* listed = listedOnStack;
  EdgeRun* runs = runsOnStack;
  if (m > kEdgesOnStack) {
    if (scratch->listed.size() < m) {
      scratch->listed.resize(m);
      scratch->runs.resize(m);
    }
    listed = scratch->listed.data();
    runs = scratch->runs.data();
  }
  uint32_t n = 0;
  for (uint32_t k = 0; k < m; ++n) {
    EdgeRun& run = runs[n];
    run.begin = k;
    RingPoint prev = points[first[k] == 0 ? ring.count - 1 : first[k] - 1];
    run.xlo = run.xhi = prev.x;
    run.crosses = 0;
    do {
      const RingPoint cur = points[first[k]];
      run.xlo = std::min(run.xlo, cur.x);
      run.xhi = std::max(run.xhi, cur.x);
      run.crosses ^= (prev.y > y) != (cur.y > y);
      prev = cur;
      listed[k] = first[k];
      ++k;
    } while (k < m && first[k] == first[k - 1] + 1);
    run.end = k;
  }
  auto byStart = [](const EdgeRun& r, const EdgeRun& s) { return r.xlo < s.xlo; };
  if (n > kRunsSortedByInsertion) {
    std::sort(runs, runs + n, byStart);
  } else {
    for (uint32_t r = 1; r < n; ++r) {
      const EdgeRun run = runs[r];
      uint32_t to = r;
      for (; to > 0 && byStart(run, runs[to - 1]); --to) runs[to] = runs[to - 1];
      runs[to] = run;
    }
  }
  // Each run joins the last zone when their cells overlap or touch, else
  // begins one, with the parity of the crossings of the runs before it.
  uint32_t* to = first;
  uint32_t parity = 0;
  for (uint32_t r = 0; r < n; ++r) {
    const uint32_t left = CellOf(ring, runs[r].xlo), right = CellOf(ring, runs[r].xhi);
    if (zones_.size() > band->zones && left <= zones_.back().hi + 1u) {
      if (right > zones_.back().hi) zones_.back().hi = static_cast<uint16_t>(right);
    } else {
      const uint32_t at = firstAt + static_cast<uint32_t>(to - first);
      zones_.push_back(
          Zone{static_cast<uint16_t>(left), static_cast<uint16_t>(right), at | parity << 31});
    }
    parity ^= runs[r].crosses;
    for (uint32_t e = runs[r].begin; e < runs[r].end; ++e) *to++ = listed[e];
  }
  if (zones_.size() > band->zones) {
    band->lo = zones_[band->zones].lo;
    band->hi = zones_.back().hi;
  }
}

void RingSet::Clear(bool freeRoom) {
  if (freeRoom) {
    *this = RingSet();
    return;
  }
  rings_.clear();
  bands_.clear();
  edges_.clear();
  zones_.clear();
  grid_.reset();
}

bool RingSet::MakeGrid() {
  grid_.reset();
  const size_t n = rings_.size();
  if (n < kGridFrom) return true;
  int64_t xmin = INT64_MAX, ymin = INT64_MAX, xmax = INT64_MIN, ymax = INT64_MIN;
  for (const Ring& r : rings_) {
    if (r.count == 0) continue;
    xmin = std::min<int64_t>(xmin, r.xmin);
    ymin = std::min<int64_t>(ymin, r.ymin);
    xmax = std::max<int64_t>(xmax, r.xmax);
    ymax = std::max<int64_t>(ymax, r.ymax);
  }
  if (xmin > xmax) return true;
  const auto width = static_cast<uint64_t>(xmax - xmin),
             height = static_cast<uint64_t>(ymax - ymin);
  // Square cells, about one a ring: the side is the square root of the
  // box's area over the rings, rounded up to a power of two.
  const double side = std::sqrt(static_cast<double>(width + 1) * static_cast<double>(height + 1) /
                                static_cast<double>(n));
  uint8_t shift = 0;
  while (shift < 32 && static_cast<double>(uint64_t{1} << shift) < side) ++shift;
  // Rings listed in many cells (a mainland's over most of the box) make
  // the lists long: coarser cells, and none when even a few cells would
  // list most rings several times over.
  uint64_t total = 0, columns = 0, rows = 0;
  for (;; ++shift) {
    columns = (width >> shift) + 1;
    rows = (height >> shift) + 1;
    if (columns * rows < kLeastCells) return true;
    if (columns > kMostCells || rows > kMostCells) continue;
    total = 0;
    for (const Ring& r : rings_)
      if (r.count)
        total += ((static_cast<uint64_t>(r.xmax - xmin) >> shift) -
                  (static_cast<uint64_t>(r.xmin - xmin) >> shift) + 1) *
                 ((static_cast<uint64_t>(r.ymax - ymin) >> shift) -
                  (static_cast<uint64_t>(r.ymin - ymin) >> shift) + 1);
    if (total <= kMostCopies * (n + columns * rows)) break;
  }
  try {
    auto grid = std::make_unique<Grid>();
    grid->x = static_cast<int32_t>(xmin);
    grid->y = static_cast<int32_t>(ymin);
    grid->columns = static_cast<uint32_t>(columns);
    grid->rows = static_cast<uint32_t>(rows);
    grid->shift = shift;
    // Each cell's count, then where each begins; the rings are listed in
    // their order.
    grid->cells.assign(columns * rows + 1, 0);
    grid->rings.resize(total);
    auto each = [&](const Ring& r, auto&& visit) {
      const uint32_t c0 = static_cast<uint32_t>(static_cast<uint64_t>(r.xmin - xmin) >> shift);
      const uint32_t c1 = static_cast<uint32_t>(static_cast<uint64_t>(r.xmax - xmin) >> shift);
      const uint32_t r0 = static_cast<uint32_t>(static_cast<uint64_t>(r.ymin - ymin) >> shift);
      const uint32_t r1 = static_cast<uint32_t>(static_cast<uint64_t>(r.ymax - ymin) >> shift);
      for (uint32_t row = r0; row <= r1; ++row)
        for (uint32_t c = c0; c <= c1; ++c) visit(size_t{row} * columns + c);
    };
    std::vector<uint32_t>& cells = grid->cells;
    for (const Ring& r : rings_)
      if (r.count) each(r, [&](size_t cell) { ++cells[cell + 1]; });
    for (size_t c = 1; c < cells.size(); ++c) cells[c] += cells[c - 1];
    std::vector<uint32_t> at(cells.begin(), cells.end() - 1);
    for (uint32_t k = 0; k < n; ++k)
      if (rings_[k].count) each(rings_[k], [&](size_t cell) { grid->rings[at[cell]++] = k; });
    grid_ = std::move(grid);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int RingSet::IndexedCrossings(const Ring& ring, int32_t px, int32_t py) const {
  const Band* const band = bands_.data() + ring.firstBand + BandOf(ring, py);
  const uint32_t cell = CellOf(ring, px);
  // Left of every zone the ray meets no edge; right of every zone it has
  // crossed the ring's every passage of the band: outside either way.
  if (cell < band->lo || cell > band->hi) return 0;
  // The zone that P is in, or the first right of it (there is one): in the
  // gap before it the zones to the left tell.
  const Zone* z = zones_.data() + band[0].zones;
  auto leftOfP = [cell](const Zone& k) { return k.hi < cell; };
  if (band[1].zones - band[0].zones > kScannedZones) {
    z = std::partition_point(z, zones_.data() + band[1].zones, leftOfP);
  } else {
    while (leftOfP(*z)) ++z;
  }
  const int before = static_cast<int>(z->edges >> 31);
  if (cell < z->lo) return before;
  const uint32_t* e = edges_.data() + (z->edges & kEdgeMask);
  const uint32_t* const eEnd = edges_.data() + (z[1].edges & kEdgeMask);
  const RingPoint* p = ring.points;
  const uint32_t last = ring.count - 1;
  if (ring.whole) {
    const int c = CountCrossings(
        [p, last, e](uint32_t k) {
          const uint32_t i = e[k];
          return std::pair<RingPoint, RingPoint>(p[i == 0 ? last : i - 1], p[i]);
        },
        static_cast<uint32_t>(eEnd - e), px, py);
    if (c >= 0) return before + c;
  }
  int crossings = before;
  for (; e != eEnd; ++e) {
    const uint32_t i = *e;
    const int c = EdgeCrossing(p[i == 0 ? last : i - 1], p[i], px, py);
    if (c < 0) return -1;
    crossings += c;
  }
  return crossings;
}

int RingSet::Crossings(const Ring& ring, int32_t px, int32_t py) const {
  if (ring.bands) return IndexedCrossings(ring, px, py);
  const RingPoint* p = ring.points;
  const int c = ring.whole ? CountRingCrossings(p, ring.count, px, py) : -2;
  return c == -2 ? ScanEdges<false>(p, 0, ring.count, p[ring.count - 1], px, py) : c;
}

bool RingSet::Contains(int32_t px, int32_t py) const {
  // Off a ring's height or left of all of it, no crossing and no border;
  // right of all of it, the crossings pair up and the border is out of
  // reach. An empty ring's box holds no point. One test, not four: most
  // rings of a region are passed by. The parity of the sum does not depend
  // on the order the rings are met in, nor does a border.
  int parity = 0;
  if (const Grid* grid = grid_.get()) {
    // Outside the grid's box a point is outside every ring's.
    const auto column = static_cast<uint64_t>(int64_t{px} - grid->x) >> grid->shift;
    const auto row = static_cast<uint64_t>(int64_t{py} - grid->y) >> grid->shift;
    if (px < grid->x || py < grid->y || column >= grid->columns || row >= grid->rows) return false;
    const size_t cell = row * grid->columns + column;
    for (uint32_t k = grid->cells[cell]; k < grid->cells[cell + 1]; ++k) {
      const Ring& ring = rings_[grid->rings[k]];
      if (!Holds(ring, px, py)) continue;
      const int c = Crossings(ring, px, py);
      if (c < 0) return true;
      parity ^= c & 1;
    }
    return parity != 0;
  }
  for (auto ring = rings_.rbegin(); ring != rings_.rend(); ++ring) {
    if (!Holds(*ring, px, py)) continue;
    const int c = Crossings(*ring, px, py);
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
