// Which rings of a region are holes of which: the one rule that the map
// writer uses to group the rings of every region it stores and that
// `lio dump` uses to turn the rings a table gives back into polygons, so
// that both read a region alike.
//
// The rule: ring j lies inside ring i when j's bounds lie inside i's, no
// point of j lies outside ring i, and, when every point of j lies on ring i,
// no midpoint of an edge of j lies outside it either. A shared vertex or a
// shared edge alone therefore never makes one ring the hole of another: two
// outer rings that touch stay apart, and a hole may touch its outer ring. A
// ring that runs wholly along another (the same ring given twice) counts as
// inside it. For rings that do not cross each other this is the same as
// asking one point of j that is not on ring i; rings that cross are never
// inside each other.
//
// Grouping (RingNest::Nest) takes the rings in their order: every ring not
// yet taken as a hole becomes an outer ring and takes as its holes the later
// rings inside it that lie inside none of the holes it took before (those
// are islands in a hole, outer rings of their own). Every ring must come
// before the rings it holds (FollowsContainers says whether they do; the
// caller sorts them, largest first, when they do not). Outer rings keep their
// order, and so do the holes of one outer ring.
//
// Points are any record with members x and y. Integer coordinates are decided
// exactly: they are doubled in 64 bits, so that the midpoint of two points is
// a point of the same grid, and cross products are taken in 128 bits.
// Floating coordinates (a table's integers scaled or converted) are decided
// with a tolerance of 2^-40 of the largest magnitude of the rings' bounds: a
// point that lies on an edge in the integer plane lies within it of that edge
// after the scaling, whose rounding is 2^-52 of the magnitude.
//
// Cost: a ring that another ring is tested against is indexed once, on its
// first test (its edges filed in horizontal bands, linear in its points); a
// point is then located among the edges of its band. Once it has been asked
// about enough points its edges are filed in a grid of cells too, and a ring
// whose bounds no edge comes near is judged by one point. Ring j against
// ring i costs at most a location for every point of j. The bands and cells
// take some 30 to 60 bytes a point of the ring they index; without that
// memory a point walks every edge of the ring.
//
// Which rings are tested against which: first the search by bounds (each
// ring against the later rings whose bounds it holds, found among the rings
// ordered by their left edge; the holes an outer ring took filed by their
// bounds), which costs about the region's points where rings nest a level or
// two deep. A ring holds the bounds of every ring nested in it however deep,
// so that n rings nested in each other, or n copies of one ring, cost n x n
// pairs there: past about 64 pairs a ring, or two points located a point of
// the region, the search gives way to a sweep of the rings' edges
// (geometry/ringsweep.h), which places each ring in the tree of rings by
// the edge just below its first edge, and tests it against the ring found
// to hold it, at a cost of about P log P for P points and some 200 bytes a
// point. Rings may touch, at a vertex or along edges they share, anywhere
// in the region, however many share one stretch or one point; rings given
// more than once (the same points from any first point, either way round)
// are placed once. A ring that crosses another or itself (and its copies)
// is tested against the rings whose bounds hold its bounds and those its
// bounds hold, about n pairs a ring; past the search's budget for these,
// the search goes on to the end. The sweeps too have a budget of pairs
// (the search's, and two a point): past it the sweep stops paying and the
// search goes on to the end, so that no arrangement costs much more than
// the search alone. Both give the same answer on every input.
//
// RingPolygons gives the polygons of rings as a file gives them, for a
// reader (`lio dump`); RingArea the area it sorts them by.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>
#include <type_traits>
#include <utility>
#include <vector>

#include "geometry/ringsweep.h"

namespace geometry {

// A ring's points; a closing point that repeats the first may be given or
// left out. Null points: a ring that cannot be read, inside no ring.
template <class Point>
struct RingPoints {
  const Point* points = nullptr;
  size_t count = 0;
};

// Where a point lies against a ring (even-odd: a ring that crosses itself
// holds what an odd number of its turns hold).
enum class RingPlace { kOutside, kOn, kInside };

namespace ringnesting {

template <class Coord, bool Integral = std::is_integral_v<Coord>>
struct Plane;

// Integer coordinates, doubled.
template <class Coord>
struct Plane<Coord, true> {
  using Value = int64_t;
  static Value Of(Coord c) { return Value{c} * 2; }
  static Value Mid(Coord a, Coord b) { return Value{a} + Value{b}; }
  // (b - a) x (c - a), by its sign.
  static int Turn(Value ax, Value ay, Value bx, Value by, Value cx, Value cy) {
    return Orient({ax, ay}, {bx, by}, {cx, cy});
  }
  // c lies on the segment a-b, which is not a single point.
  static bool OnSegment(Value cx, Value cy, Value ax, Value ay, Value bx, Value by, Value) {
    if (cx < std::min(ax, bx) || cx > std::max(ax, bx)) return false;
    if (cy < std::min(ay, by) || cy > std::max(ay, by)) return false;
    return Turn(ax, ay, bx, by, cx, cy) == 0;
  }
};

// Floating coordinates, as they are, with a tolerance.
template <class Coord>
struct Plane<Coord, false> {
  using Value = double;
  static Value Of(Coord c) { return double(c); }
  static Value Mid(Coord a, Coord b) { return (double(a) + double(b)) / 2; }
  static int Turn(Value ax, Value ay, Value bx, Value by, Value cx, Value cy) {
    const double v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
  }
  static bool OnSegment(Value cx, Value cy, Value ax, Value ay, Value bx, Value by,
                        double tolerance) {
    if (cx < std::min(ax, bx) - tolerance || cx > std::max(ax, bx) + tolerance) return false;
    if (cy < std::min(ay, by) - tolerance || cy > std::max(ay, by) + tolerance) return false;
    const double dx = bx - ax, dy = by - ay;
    const double cross = dx * (cy - ay) - dy * (cx - ax);
    return cross * cross <= tolerance * tolerance * (dx * dx + dy * dy);
  }
};

template <class Point>
using CoordOf = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<Point>().x)>>;

}  // namespace ringnesting

// One ring made ready for many point locations.
template <class Point>
class RingIndex {
 public:
  using Coord = ringnesting::CoordOf<Point>;
  using Plane = ringnesting::Plane<Coord>;
  using Value = typename Plane::Value;

  // The ring's points must outlive the index. tolerance: 0 for integer
  // points.
  RingIndex(RingPoints<Point> ring, Value tolerance) : points_(ring.points), tolerance_(tolerance) {
    size_t n = ring.points ? ring.count : 0;
    if (n > 1 && ring.points[0].x == ring.points[n - 1].x &&
        ring.points[0].y == ring.points[n - 1].y)
      --n;
    count_ = n;
    for (size_t k = 0; k < n; ++k) {
      const Value x = Plane::Of(points_[k].x), y = Plane::Of(points_[k].y);
      // A coordinate that is not a number widens nothing.
      if (x < x1_) x1_ = x;
      if (x > x2_) x2_ = x;
      if (y < y1_) y1_ = y;
      if (y > y2_) y2_ = y;
    }
    // Without the memory for the bands a point walks every edge.
    try {
      File();
    } catch (const std::bad_alloc&) {
      start_.clear();
      edges_.reset();
    }
  }

  // The points located so far.
  size_t Located() const { return located_; }

  // Where the point (in the index's plane: Plane::Of or Plane::Mid) lies.
  RingPlace Locate(Value x, Value y) const {
    ++located_;
    const Value t = tolerance_;
    if (!(x >= x1_ - t && x <= x2_ + t && y >= y1_ - t && y <= y2_ + t)) return RingPlace::kOutside;
    bool inside = false;
    if (start_.empty()) {
      // Without room for the bands: every edge.
      for (size_t k = 0; k < count_; ++k)
        if (Visit(x, y, t, points_[k], points_[k + 1 == count_ ? 0 : k + 1], &inside))
          return RingPlace::kOn;
    } else {
      const uint32_t band = Band(double(y));
      for (uint32_t e = start_[band]; e < start_[band + 1]; ++e)
        if (Visit(x, y, t, edges_[e].a, edges_[e].b, &inside)) return RingPlace::kOn;
    }
    return inside ? RingPlace::kInside : RingPlace::kOutside;
  }

  // True when no edge of the ring comes within the tolerance of the box
  // x1 y1 x2 y2 (in the index's plane), so that all the box holds lies on
  // one side of it. Once the ring has been asked about enough points to
  // pay for it, its edges are filed in a grid of cells; until then, and
  // for a box over many cells, the answer is false.
  bool Clear(Value bx1, Value by1, Value bx2, Value by2, size_t points) {
    if (cells_.empty()) {
      if (asked_ == kNoCells) return false;
      asked_ += points;
      if (asked_ < count_ / 4 + kOneBand) return false;
      try {
        FileCells();
      } catch (const std::bad_alloc&) {
        // Without the memory for the cells every point is located.
        cells_.clear();
        cellEdges_.reset();
        asked_ = kNoCells;
        return false;
      }
    }
    const Value t = tolerance_;
    bx1 -= t;
    by1 -= t;
    bx2 += t;
    by2 += t;
    if (bx2 < x1_ || bx1 > x2_ || by2 < y1_ || by1 > y2_) return true;
    const uint32_t cx1 = Cell(double(bx1), double(x1_), sx_, columns_);
    const uint32_t cx2 = Cell(double(bx2), double(x1_), sx_, columns_);
    const uint32_t cy1 = Cell(double(by1), double(y1_), sy_, rows_);
    const uint32_t cy2 = Cell(double(by2), double(y1_), sy_, rows_);
    if (uint64_t{cx2 - cx1 + 1} * (cy2 - cy1 + 1) > kClearCells) return false;
    for (uint32_t cy = cy1; cy <= cy2; ++cy)
      for (uint32_t cx = cx1; cx <= cx2; ++cx) {
        const size_t cell = size_t(cy) * columns_ + cx;
        for (uint32_t e = cells_[cell]; e < cells_[cell + 1]; ++e) {
          const Edge& edge = cellEdges_[e];
          const Value ax = Plane::Of(edge.a.x), ay = Plane::Of(edge.a.y);
          const Value qx = Plane::Of(edge.b.x), qy = Plane::Of(edge.b.y);
          if (std::max(ax, qx) >= bx1 && std::min(ax, qx) <= bx2 && std::max(ay, qy) >= by1 &&
              std::min(ay, qy) <= by2)
            return false;
        }
      }
    return true;
  }

 private:
  // True when the point lies on the edge p-q; else a crossing of the ray
  // from it toward increasing x flips inside. The edge's upper end belongs
  // to the next edge, so that a vertex on the ray is counted once.
  [[gnu::always_inline]] static inline bool Visit(Value x, Value y, Value t, const Point& p,
                                                  const Point& q, bool* inside) {
    const Value ax = Plane::Of(p.x), ay = Plane::Of(p.y);
    const Value bx = Plane::Of(q.x), by = Plane::Of(q.y);
    if (y < std::min(ay, by) - t || y > std::max(ay, by) + t) return false;
    if (ax == bx && ay == by) return false;
    if (Plane::OnSegment(x, y, ax, ay, bx, by, t)) return true;
    if ((ay > y) != (by > y)) {
      // Left of the edge walked upward: the ray crosses it.
      const int turn =
          ay < by ? Plane::Turn(ax, ay, bx, by, x, y) : Plane::Turn(bx, by, ax, ay, x, y);
      if (turn > 0) *inside = !*inside;
    }
    return false;
  }

  // Rings of up to this many points are one band.
  static constexpr size_t kOneBand = 16;
  // Cells a box asked about may cover.
  static constexpr uint64_t kClearCells = 64;
  // asked_ once the cells could not be made.
  static constexpr size_t kNoCells = SIZE_MAX;

  struct Edge {
    Point a, b;
  };

  uint32_t Band(double y) const {
    const double t = (y - base_) * scale_;
    if (!(t > 0)) return 0;
    if (t >= double(bands_)) return bands_ - 1;
    return uint32_t(t);
  }

  // Every edge of two distinct points is filed, its ends with it, in each
  // band its height (widened by the tolerance) meets. An edge meets about
  // 1 + bands x its height / the ring's height of them: as many bands as
  // edges, fewer where the edges' heights add up to more than twice the
  // ring's (a winding coast), so that the filings stay within four an edge.
  void File() {
    const double height = double(y2_) - double(y1_);
    base_ = double(y1_);
    double travel = 0;
    for (size_t k = 0; k < count_; ++k) {
      const Point& p = points_[k];
      const Point& q = points_[k + 1 == count_ ? 0 : k + 1];
      travel += std::fabs(double(Plane::Of(q.y)) - double(Plane::Of(p.y)));
    }
    double bands = 1;
    if (count_ > kOneBand && height > 0 && std::isfinite(height) && std::isfinite(travel)) {
      bands = std::min(double(count_), double(uint32_t{1} << 30));
      if (travel > 2 * height) bands = std::max(1.0, std::floor(bands * 2 * height / travel));
    }
    bands_ = uint32_t(bands);
    scale_ = bands_ > 1 ? double(bands_) / height : 0.0;
    std::vector<std::pair<uint32_t, uint32_t>> spans(count_, {1, 0});
    start_.assign(size_t(bands_) + 1, 0);
    for (size_t k = 0; k < count_; ++k) {
      const Point& p = points_[k];
      const Point& q = points_[k + 1 == count_ ? 0 : k + 1];
      if (p.x == q.x && p.y == q.y) continue;
      const double a = double(Plane::Of(p.y)), b = double(Plane::Of(q.y));
      spans[k] = {Band(std::min(a, b) - double(tolerance_)),
                  Band(std::max(a, b) + double(tolerance_))};
      for (uint32_t band = spans[k].first; band <= spans[k].second; ++band) ++start_[band + 1];
    }
    for (uint32_t band = 0; band < bands_; ++band) start_[band + 1] += start_[band];
    edges_ = std::make_unique_for_overwrite<Edge[]>(start_[bands_]);
    std::vector<uint32_t> next(start_.begin(), start_.end() - 1);
    for (size_t k = 0; k < count_; ++k) {
      const Edge edge{points_[k], points_[k + 1 == count_ ? 0 : k + 1]};
      for (uint32_t band = spans[k].first; band <= spans[k].second; ++band)
        edges_[next[band]++] = edge;
    }
  }

  static uint32_t Cell(double v, double origin, double scale, uint32_t cells) {
    const double t = (v - origin) * scale;
    if (!(t > 0)) return 0;
    if (t >= double(cells)) return cells - 1;
    return uint32_t(t);
  }

  // Every edge of two distinct points in each cell its bounds (widened by
  // the tolerance) meet: as many cells as edges, in the ring's proportions,
  // halved a side while the filings exceed four an edge.
  void FileCells() {
    const double width = double(x2_) - double(x1_), height = double(y2_) - double(y1_);
    const double t = double(tolerance_);
    const bool flat = !(width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height));
    const double cells = std::max(1.0, double(count_));
    auto cap = [](double v) { return std::clamp(v, 1.0, double(1 << 15)); };
    double columns = flat ? 1 : cap(std::round(std::sqrt(cells * width / height)));
    double rows = flat ? 1 : cap(std::round(cells / columns));
    std::vector<std::array<uint32_t, 4>> spans(count_, {1, 0, 1, 0});
    for (;;) {
      columns_ = uint32_t(columns);
      rows_ = uint32_t(rows);
      sx_ = columns_ > 1 ? columns_ / width : 0.0;
      sy_ = rows_ > 1 ? rows_ / height : 0.0;
      uint64_t filings = 0;
      for (size_t k = 0; k < count_; ++k) {
        const Point& p = points_[k];
        const Point& q = points_[k + 1 == count_ ? 0 : k + 1];
        if (p.x == q.x && p.y == q.y) continue;
        const double ax = double(Plane::Of(p.x)), ay = double(Plane::Of(p.y));
        const double bx = double(Plane::Of(q.x)), by = double(Plane::Of(q.y));
        spans[k] = {Cell(std::min(ax, bx) - t, double(x1_), sx_, columns_),
                    Cell(std::max(ax, bx) + t, double(x1_), sx_, columns_),
                    Cell(std::min(ay, by) - t, double(y1_), sy_, rows_),
                    Cell(std::max(ay, by) + t, double(y1_), sy_, rows_)};
        filings += uint64_t{spans[k][1] - spans[k][0] + 1} * (spans[k][3] - spans[k][2] + 1);
      }
      if (filings <= 4 * uint64_t{count_} || (columns_ == 1 && rows_ == 1)) break;
      columns = std::ceil(columns / 2);
      rows = std::ceil(rows / 2);
    }
    cells_.assign(size_t(columns_) * rows_ + 1, 0);
    auto each = [&](size_t k, auto file) {
      const auto& r = spans[k];
      for (uint32_t cy = r[2]; cy <= r[3]; ++cy)
        for (uint32_t cx = r[0]; cx <= r[1]; ++cx) file(size_t(cy) * columns_ + cx);
    };
    for (size_t k = 0; k < count_; ++k) each(k, [&](size_t cell) { ++cells_[cell + 1]; });
    for (size_t c = 1; c < cells_.size(); ++c) cells_[c] += cells_[c - 1];
    cellEdges_ = std::make_unique_for_overwrite<Edge[]>(cells_.back());
    std::vector<uint32_t> next(cells_.begin(), cells_.end() - 1);
    for (size_t k = 0; k < count_; ++k) {
      const Edge edge{points_[k], points_[k + 1 == count_ ? 0 : k + 1]};
      each(k, [&](size_t cell) { cellEdges_[next[cell]++] = edge; });
    }
  }

  const Point* points_;
  size_t count_ = 0;
  Value tolerance_;
  Value x1_ = std::numeric_limits<Value>::max(), y1_ = std::numeric_limits<Value>::max();
  Value x2_ = std::numeric_limits<Value>::lowest(), y2_ = std::numeric_limits<Value>::lowest();
  uint32_t bands_ = 1;
  double base_ = 0, scale_ = 0;
  std::vector<uint32_t> start_;
  std::unique_ptr<Edge[]> edges_;
  size_t asked_ = 0;
  uint32_t columns_ = 1, rows_ = 1;
  double sx_ = 0, sy_ = 0;
  std::vector<uint32_t> cells_;  // empty until filed
  std::unique_ptr<Edge[]> cellEdges_;
  mutable size_t located_ = 0;
};

// The rule above, the bounds aside: no point of inner outside the ring,
// and, when all lie on it, no midpoint of inner's edges outside it.
template <class Point>
bool RingLiesIn(RingPoints<Point> inner, RingIndex<Point>& outer) {
  using Plane = typename RingIndex<Point>::Plane;
  using Value = typename RingIndex<Point>::Value;
  if (!inner.points) return false;
  if (inner.count > 1) {
    // A ring whose bounds no edge of the other comes near lies wholly on
    // one side of it: one of its points tells which.
    Value x1 = std::numeric_limits<Value>::max(), y1 = x1;
    Value x2 = std::numeric_limits<Value>::lowest(), y2 = x2;
    for (size_t k = 0; k < inner.count; ++k) {
      const Value x = Plane::Of(inner.points[k].x), y = Plane::Of(inner.points[k].y);
      // A point that is not a number lies outside every ring (Locate), and
      // would widen no bounds here.
      if (x != x || y != y) return false;
      x1 = std::min(x1, x);
      x2 = std::max(x2, x);
      y1 = std::min(y1, y);
      y2 = std::max(y2, y);
    }
    if (x1 <= x2 && y1 <= y2 && outer.Clear(x1, y1, x2, y2, inner.count)) {
      const Point& p = inner.points[0];
      return outer.Locate(Plane::Of(p.x), Plane::Of(p.y)) == RingPlace::kInside;
    }
  }
  bool allOn = true;
  for (size_t k = 0; k < inner.count; ++k) {
    const Point& p = inner.points[k];
    const RingPlace place = outer.Locate(Plane::Of(p.x), Plane::Of(p.y));
    if (place == RingPlace::kOutside) return false;
    if (place == RingPlace::kInside) allOn = false;
  }
  if (!allOn) return true;
  for (size_t k = 0; k < inner.count; ++k) {
    const Point& p = inner.points[k];
    const Point& q = inner.points[k + 1 == inner.count ? 0 : k + 1];
    if (p.x == q.x && p.y == q.y) continue;
    if (outer.Locate(Plane::Mid(p.x, q.x), Plane::Mid(p.y, q.y)) == RingPlace::kOutside)
      return false;
  }
  return true;
}

// The rings of one region, tested and grouped by the rule above.
template <class Point>
class RingNest {
 public:
  using Coord = ringnesting::CoordOf<Point>;
  using Value = typename RingIndex<Point>::Value;
  // Edges included; empty when x1 > x2.
  struct Box {
    Coord x1, y1, x2, y2;
  };

  // The bounds of each ring from its points.
  explicit RingNest(std::vector<RingPoints<Point>> rings) : rings_(std::move(rings)) {
    bounds_.reserve(rings_.size());
    for (const RingPoints<Point>& ring : rings_) bounds_.push_back(PointsBox(ring));
    Start();
  }
  // The bounds as the caller keeps them.
  RingNest(std::vector<RingPoints<Point>> rings, std::vector<Box> bounds)
      : rings_(std::move(rings)), bounds_(std::move(bounds)) {
    Start();
  }

  size_t size() const { return rings_.size(); }

  // Ring j lies inside ring i. A ring of no points lies inside every ring
  // whose bounds hold its (empty) bounds.
  bool Inside(size_t j, size_t i) {
    ++tests_;
    if (!rings_[j].points || !BoxInside(j, i)) return false;
    if (rings_[j].count == 0) return true;
    if (!index_[i]) index_[i] = std::make_unique<RingIndex<Point>>(rings_[i], Value(tolerance_));
    RingIndex<Point>& outer = *index_[i];
    const size_t before = outer.Located();
    const bool inside = RingLiesIn(rings_[j], outer);
    located_ += outer.Located() - before;
    return inside;
  }

  // No ring lies inside a ring that comes after it.
  bool FollowsContainers() {
    const int searched = SearchFollows(Limit());
    if (searched >= 0) return searched;
    if (Swept()) {
      followsAt_ = 1;  // a search asked for again starts afresh
      return Ordered(true);
    }
    return SearchFollows({SIZE_MAX, SIZE_MAX}) > 0;
  }

  // The rings grouped: order lists them, each outer ring followed by its
  // holes, and following gives at each place the number of holes after it
  // (0 at a hole).
  void Nest(std::vector<uint32_t>* order, std::vector<uint32_t>* following) {
    if (SearchNest(order, following, Limit())) return;
    if (Swept() && NestInForest(order, following)) {
      search_ = Search();
      return;
    }
    SearchNest(order, following, {SIZE_MAX, SIZE_MAX});
  }

  // The ring pairs looked at so far: each ring met among the candidates of
  // another, each test of a ring against a ring, and each pair the sweeps
  // looked at (each ring about each point where rings meet, each ring
  // placed, each point on an edge asked of the rule).
  size_t Tests() const { return tests_; }

  // For tests: the pairs the search by bounds may look at before the sweep
  // takes over (0: the sweep at once; SIZE_MAX: the search alone).
  void SetSearchLimit(size_t pairs) { limit_ = pairs; }

  // For tests: the rings the sweep did not place, each tested against the
  // rings whose bounds hold its bounds and those its bounds hold.
  size_t Unplaced() { return Swept() ? size_t(std::count(unsure_.begin(), unsure_.end(), 1)) : 0; }

  // Whether the sweep tells how the rings nest (it is made on first use).
  bool Swept() {
    if (swept_ == 0) {
      try {
        swept_ = MakeForest() ? 1 : -1;
      } catch (const std::bad_alloc&) {
        swept_ = -1;
      }
    }
    return swept_ > 0;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  static Box PointsBox(const RingPoints<Point>& ring) {
    Box box{std::numeric_limits<Coord>::max(), std::numeric_limits<Coord>::max(),
            std::numeric_limits<Coord>::lowest(), std::numeric_limits<Coord>::lowest()};
    for (size_t k = 0; ring.points && k < ring.count; ++k) {
      const Point& p = ring.points[k];
      if (p.x < box.x1) box.x1 = p.x;
      if (p.x > box.x2) box.x2 = p.x;
      if (p.y < box.y1) box.y1 = p.y;
      if (p.y > box.y2) box.y2 = p.y;
    }
    return box;
  }

  void Start() {
    index_.resize(rings_.size());
    if constexpr (!std::is_integral_v<Coord>) {
      double magnitude = 0;
      for (const Box& box : bounds_) {
        if (!(box.x1 <= box.x2 && box.y1 <= box.y2)) continue;
        for (double v : {double(box.x1), double(box.y1), double(box.x2), double(box.y2)})
          magnitude = std::max(magnitude, std::fabs(v));
      }
      magnitude_ = magnitude;
      tolerance_ = std::ldexp(magnitude, -40);
    }
  }

  // The search's budget: pairs looked at, and points located (real borders
  // stay far under both: at most 49 pairs a ring and a quarter of a point a
  // point among the countries at 1 km).
  struct Budget {
    size_t pairs, located;
  };
  Budget Limit() const {
    if (limit_ != kNoLimit) return {limit_, SIZE_MAX};
    size_t points = 0;
    for (const RingPoints<Point>& ring : rings_) points += ring.points ? ring.count : 0;
    return {Pairs(), 2 * points + 4096};
  }
  // The pairs of the search's budget, and of the tests of the rings the
  // sweep did not place.
  size_t Pairs() const { return 64 * rings_.size() + 4096; }
  // The sweeps' budget: the search's pairs, and two a point.
  size_t SweepPairs() const {
    size_t points = 0;
    for (const RingPoints<Point>& ring : rings_) points += ring.points ? ring.count : 0;
    return Pairs() + 2 * points;
  }
  struct Spent {
    const RingNest& nest;
    const size_t tests, located;
    explicit Spent(const RingNest& n) : nest(n), tests(n.tests_), located(n.located_) {}
    bool Over(const Budget& b) const {
      return b.pairs == 0 || nest.tests_ - tests > b.pairs || nest.located_ - located > b.located;
    }
  };

  bool BoxInside(size_t j, size_t i) const {
    const Box& a = bounds_[j];
    const Box& b = bounds_[i];
    const double t = tolerance_;
    return a.x1 >= b.x1 - t && a.y1 >= b.y1 - t && a.x2 <= b.x2 + t && a.y2 <= b.y2 + t;
  }

  // ----- the search by bounds -----
  //
  // Each ring against the rings whose bounds it holds. A ring holds the
  // bounds of every ring nested in it, however deep, so that nesting n deep
  // costs about n x n. Past `limit` pairs the search stops (false, or -1)
  // before its next ring, where it goes on when it is called again.

  int SearchFollows(const Budget& limit) {
    const size_t n = rings_.size();
    const Spent spent(*this);
    SortByLeft();
    for (size_t& i = followsAt_; i < n; ++i) {
      if (spent.Over(limit)) return -1;
      const Box& box = bounds_[i];
      if (!(box.x1 <= box.x2)) continue;
      for (auto it = FirstFrom(box.x1); it != byLeft_.end() && bounds_[*it].x1 <= box.x2; ++it) {
        ++tests_;
        if (*it < i && Inside(*it, i)) {
          followsAt_ = 1;
          return 0;
        }
      }
    }
    followsAt_ = 1;
    return 1;
  }

  bool SearchNest(std::vector<uint32_t>* order, std::vector<uint32_t>* following,
                  const Budget& limit) {
    const size_t n = rings_.size();
    const Spent spent(*this);
    Search& at = search_;
    if (at.next == 0) {
      at.taken.assign(n, 0);
      at.order.clear();
      at.following.clear();
      at.order.reserve(n);
      at.following.reserve(n);
    }
    SortByLeft();
    std::vector<uint32_t> candidates, holes;
    for (size_t& i = at.next; i < n; ++i) {
      if (spent.Over(limit)) return false;
      if (at.taken[i]) continue;
      candidates.clear();
      const Box& box = bounds_[i];
      if (box.x1 <= box.x2) {
        for (auto it = FirstFrom(box.x1); it != byLeft_.end() && bounds_[*it].x1 <= box.x2; ++it) {
          ++tests_;
          if (*it > i && !at.taken[*it] && BoxInside(*it, i)) candidates.push_back(*it);
        }
      }
      std::sort(candidates.begin(), candidates.end());
      holes.clear();
      HoleGrid grid(*this, box, candidates.size());
      for (uint32_t j : candidates) {
        if (!Inside(j, i)) continue;
        // Inside a hole taken before: an island, an outer ring of its own.
        if (grid.AnyHolds(j)) continue;
        holes.push_back(j);
        at.taken[j] = 1;
        grid.Add(j);
      }
      at.order.push_back(uint32_t(i));
      at.following.push_back(uint32_t(holes.size()));
      for (uint32_t h : holes) {
        at.order.push_back(h);
        at.following.push_back(0);
      }
    }
    *order = std::move(at.order);
    *following = std::move(at.following);
    at = Search();
    return true;
  }

  // ----- the sweep -----
  //
  // Rings that only touch nest as a tree (geometry/ringsweep.h gives up the
  // rest): each ring holds another, lies inside it, or lies apart from it,
  // as a point of its border that is not on the other ring says, and the
  // rule agrees, since every ring kept has a vertex, or else the midpoint of
  // an edge, off each other ring. The
  // rings that hold a ring are then its ancestors, and the search's answer
  // follows from the tree: a ring is a hole of the ring before it on its
  // line of ancestors when that ring is an outer ring, else an outer ring.
  // Rings given more than once nest as one ring, their copies each inside
  // the one before: the same points in the same order, or from another
  // first point, or the other way round, with a closing point or without,
  // a point repeated or not (all their points and edges lie on each other,
  // and the rule's tests answer alike for each). With floating points an
  // edge of a copy the other way round is walked from its other end, whose
  // rounding may differ by a hair: a point found near the edge must lie on
  // it walked both ways, else both rings are tested one by one.
  //
  // A ring's place is found just below its first edge (where it leaves its
  // first point, the lower of its two edges there), among the edges as the
  // sweep orders them (those along one line as if drawn a hair apart, each
  // toward its inside, the smaller ring further): the ring of the edge just
  // below holds the ring when its inside lies above that edge, else the
  // ring that holds that ring does. Every ring is tested against the ring
  // found to hold it (a test the rule must pass, else the search decides);
  // rings are placed after the rings that may hold them: by their first
  // point, then their first edge, turning up, then their area.
  //
  // Floating points are put on a grid of 2^-40 of the largest magnitude, and
  // borders must keep 64 steps of it apart (far beyond the rule's
  // tolerance), so that the grid's rounding moves no point across a border:
  // but where they meet, at a vertex of both (the same point), or where a
  // point of one lies on an edge of the other within the rule's tolerance.
  // A point the grid puts on the edge is asked of the rule (at once for a
  // row or column of the grid whose points all stand for one coordinate);
  // one the grid puts beside it becomes a vertex of that edge too, and the
  // rings are swept again. A point nearer to another ring, but not on it,
  // gives up both. A ring all of whose vertices lie on another ring is held
  // by it as the midpoints of its edges say, which the sweep does not see:
  // it is tested one by one, unless the midpoint of one of its edges lies
  // off every other ring (with floating points, further than the gap).
  //
  // The rings the sweep gives up (those that cross, or touch themselves,
  // and their copies), and rings of fewer than three points, are each
  // tested against the rings whose bounds hold theirs and those whose
  // bounds theirs hold, and placed among the others by what they hold and
  // what holds them; when these tests would cost more than the search's
  // budget, the search decides. The sweep does not serve rings that cannot
  // be read, points that are not numbers, or bounds that are not their
  // points'.

  // A ring's point in the sweep's plane: edge is the place among the ring's
  // own corners of the one whose edge it lies on (its own, for a corner);
  // source: the point it stands for.
  struct Corner {
    ringnesting::Spot spot;
    uint32_t edge;
    const Point* source;
  };
  // A point of the sweep's plane by the cell of the gap's size it lies in.
  struct Filed {
    int64_t cx, cy;
    uint32_t k;
    bool operator<(const Filed& o) const { return cx < o.cx || (cx == o.cx && cy < o.cy); }
  };
  // Each ring swept, in the sweep's plane.
  struct SweptRings {
    std::vector<uint32_t> rings;  // the ring of each
    // Its own corners, from from[r] to from[r + 1], and those found on its
    // edges, by swept ring.
    std::vector<Corner> corners;
    std::vector<uint32_t> from;
    std::vector<std::pair<uint32_t, Corner>> added;
    std::vector<uint8_t> alive;
    // Laid out for a sweep:
    std::vector<ringnesting::Spot> spots;
    std::vector<uint32_t> starts, owner, edge;  // each spot's swept ring, and corner whose edge
    std::vector<const Point*> sources;
    std::vector<Filed> cells;  // with a gap, the points of the rings alive, by cell
  };
  // Sweeps that find points near edges, one after the other, before the
  // search decides.
  static constexpr int kPasses = 12;

  bool MakeForest() {
    const size_t n = rings_.size();
    if (n < 2 || n >= kNone) return false;
    if constexpr (std::is_integral_v<Coord>) {
      if (sizeof(Coord) > 4) return false;
    }
    double scale = 1;
    int64_t gap = 0;
    if constexpr (!std::is_integral_v<Coord>) {
      int exponent = 0;
      std::frexp(magnitude_, &exponent);
      if (!(magnitude_ > 0) || !std::isfinite(magnitude_)) return false;
      scale = std::ldexp(1.0, 40 - exponent);
      gap = 64;
    }
    // The rings given more than once, by a hash of their edges.
    class_.assign(n, kNone);
    reversed_.assign(n, 0);
    std::unordered_map<uint64_t, std::vector<uint32_t>> byHash;
    std::vector<uint32_t> heads;
    std::vector<Corners> corners(n);
    for (size_t j = 0; j < n; ++j) {
      const RingPoints<Point>& ring = rings_[j];
      if (!ring.points || ring.count == 0) return false;
      const Box box = PointsBox(ring), &given = bounds_[j];
      if (!(box.x1 == given.x1 && box.y1 == given.y1 && box.x2 == given.x2 && box.y2 == given.y2))
        return false;
      if constexpr (!std::is_integral_v<Coord>) {
        if (!std::isfinite(double(box.x1)) || !std::isfinite(double(box.x2)) ||
            !std::isfinite(double(box.y1)) || !std::isfinite(double(box.y2)))
          return false;
        // A point that is not a number widens no bounds, and has no place
        // on the grid.
        for (size_t k = 0; k < ring.count; ++k)
          if (std::isnan(double(ring.points[k].x)) || std::isnan(double(ring.points[k].y)))
            return false;
      }
      corners[j] = CornersOf(ring);
      std::vector<uint32_t>& same = byHash[Hash(corners[j])];
      for (uint32_t h : same) {
        if (const int copy = CopyOf(rings_[h], corners[h], ring, corners[j])) {
          class_[j] = h;
          if (copy == kReversed) reversed_[h] = 1;
          break;
        }
      }
      if (class_[j] == kNone) {
        class_[j] = uint32_t(j);
        same.push_back(uint32_t(j));
        heads.push_back(uint32_t(j));
      }
    }
    // Each ring once, in the sweep's plane; rings of fewer than three
    // points are tested one by one.
    unsure_.assign(n, 0);
    SweptRings plane;
    plane.from.push_back(0);
    plane.starts.push_back(0);
    for (uint32_t h : heads) {
      const RingPoints<Point>& ring = rings_[h];
      size_t count = ring.count;
      if (count > 1 && Same(ring.points[0], ring.points[count - 1])) --count;
      std::vector<Corner>& corners = plane.corners;
      const size_t from = corners.size();
      for (size_t k = 0; k < count; ++k) {
        if (k > 0 && Same(ring.points[k], ring.points[k - 1])) continue;
        corners.push_back(
            {OnGrid(ring.points[k], scale), uint32_t(corners.size() - from), &ring.points[k]});
      }
      if (corners.size() - from > 1 && Same(ring.points[count - 1], ring.points[0]))
        corners.pop_back();
      if (corners.size() - from < 3) {
        corners.resize(from);
        unsure_[h] = 1;
        continue;
      }
      plane.rings.push_back(h);
      if constexpr (std::is_integral_v<Coord>) {
        // Laid out once: no points are found on edges.
        for (size_t k = from; k < corners.size(); ++k) plane.spots.push_back(corners[k].spot);
        plane.starts.push_back(uint32_t(plane.spots.size()));
        corners.resize(from);
      }
      plane.from.push_back(uint32_t(corners.size()));
    }
    plane.alive.assign(plane.rings.size(), 1);
    // The sweeps' budget of ring pairs: past it the sweep stops paying, and
    // the search decides.
    const size_t budget = SweepPairs();
    size_t spent = 0;
    auto run = [&](ringnesting::Sweep& sweep, bool query) {
      sweep.Run(query);
      spent += sweep.Work();
      tests_ += sweep.Work();
      return !sweep.Overrun();
    };
    for (int pass = 0;; ++pass) {
      if (pass == kPasses) return false;
      LayOut(&plane);
      if (gap > 0) {
        Apart(&plane, gap);
        std::vector<ringnesting::Spot> turned(plane.spots.size());
        for (size_t k = 0; k < turned.size(); ++k) turned[k] = {plane.spots[k].y, plane.spots[k].x};
        ringnesting::Sweep across(&turned, &plane.starts, &plane.alive, gap, nullptr,
                                  budget - spent);
        if (!run(across, false)) return false;
        if (Settle(across, &plane)) continue;
      }
      GridRule verifier(*this, plane, gap);
      ringnesting::Sweep sweep(&plane.spots, &plane.starts, &plane.alive, gap,
                               gap > 0 ? &verifier : nullptr, budget - spent);
      if (!run(sweep, true)) return false;
      if (sweep.Dropped() == 0 && sweep.Nears().empty()) {
        if (Risky(sweep, &plane)) continue;
        if (!Place(sweep, plane)) return false;
        break;
      }
      Settle(sweep, &plane);
    }
    for (size_t r = 0; r < plane.rings.size(); ++r)
      if (!plane.alive[r]) unsure_[plane.rings[r]] = 1;
    for (size_t j = 0; j < n; ++j)
      if (unsure_[class_[j]]) unsure_[j] = 1;
    return TestUnsure();
  }

  // The rings' corners and those found on their edges, in order along each
  // edge, as a sweep takes them (integer points are laid out as they are
  // read: no points are found on their edges).
  void LayOut(SweptRings* plane) const {
    if constexpr (std::is_integral_v<Coord>) return;
    plane->spots.clear();
    plane->owner.clear();
    plane->edge.clear();
    plane->sources.clear();
    plane->starts.assign(1, 0);
    const size_t size = plane->corners.size() + plane->added.size();
    plane->spots.reserve(size);
    plane->owner.reserve(size);
    plane->edge.reserve(size);
    plane->sources.reserve(size);
    // The corners found, by ring, edge and place along it.
    std::vector<std::pair<uint32_t, Corner>>& added = plane->added;
    auto along = [&](const std::pair<uint32_t, Corner>& a) {
      const uint32_t from = plane->from[a.first], count = plane->from[a.first + 1] - from;
      const ringnesting::Spot p = plane->corners[from + a.second.edge].spot;
      const ringnesting::Spot q = plane->corners[from + (a.second.edge + 1) % count].spot;
      return ringnesting::Int128{a.second.spot.x - p.x} * (q.x - p.x) +
             ringnesting::Int128{a.second.spot.y - p.y} * (q.y - p.y);
    };
    std::sort(added.begin(), added.end(), [&](const auto& u, const auto& v) {
      if (u.first != v.first) return u.first < v.first;
      if (u.second.edge != v.second.edge) return u.second.edge < v.second.edge;
      return along(u) < along(v);
    });
    size_t next = 0;
    for (uint32_t r = 0; r < plane->rings.size(); ++r) {
      auto put = [&](const Corner& c) {
        plane->spots.push_back(c.spot);
        plane->owner.push_back(r);
        plane->edge.push_back(c.edge);
        plane->sources.push_back(c.source);
      };
      const uint32_t from = plane->from[r], count = plane->from[r + 1] - from;
      for (uint32_t k = 0; k < count; ++k) {
        put(plane->corners[from + k]);
        // A point found on the edge, but not at one of its ends.
        const ringnesting::Spot end = plane->corners[from + (k + 1) % count].spot;
        for (; next < added.size() && added[next].first == r && added[next].second.edge == k;
             ++next) {
          const Corner& c = added[next].second;
          if (!(c.spot == plane->spots.back()) && !(c.spot == end)) put(c);
        }
      }
      plane->starts.push_back(uint32_t(plane->spots.size()));
    }
  }

  // The rule's own answer for a point of the sweep's grid on an edge of
  // another ring (a copy of that ring the other way round must find it on
  // the edge walked both ways), and whether a row or column of the grid
  // stands for one coordinate (made when first asked).
  class GridRule final : public ringnesting::Sweep::Verifier {
   public:
    GridRule(const RingNest& nest, const SweptRings& plane, int64_t gap)
        : nest_(nest), plane_(plane), gap_(gap) {}

    bool On(uint32_t point, uint32_t ring, uint32_t k) override {
      const uint32_t place = plane_.starts[ring] + k;
      const uint32_t from = plane_.from[ring], count = plane_.from[ring + 1] - from;
      const uint32_t edge = plane_.edge[place];
      const Point& a = *plane_.corners[from + edge].source;
      const Point& b = *plane_.corners[from + (edge + 1) % count].source;
      const Point& p = *plane_.sources[point];
      return nest_.OnEdge(p, a, b) &&
             (!nest_.reversed_[plane_.rings[ring]] || nest_.OnEdge(p, b, a));
    }

    bool Clean(uint32_t point, bool horizontal) override {
      std::unordered_map<int64_t, double>& lines = horizontal ? rows_ : columns_;
      if (lines.empty()) {
        for (size_t k = 0; k < plane_.spots.size(); ++k) {
          const int64_t at = horizontal ? plane_.spots[k].y : plane_.spots[k].x;
          const double v = double(horizontal ? plane_.sources[k]->y : plane_.sources[k]->x);
          const auto [it, made] = lines.try_emplace(at, v);
          if (!made && !(it->second == v)) it->second = std::numeric_limits<double>::quiet_NaN();
        }
      }
      const auto it = lines.find(horizontal ? plane_.spots[point].y : plane_.spots[point].x);
      return it != lines.end() && it->second == it->second;
    }

    // The points filed by cell when the pass began (those of rings given up
    // since are looked at too).
    bool Crowded(ringnesting::Spot m, uint32_t ring) override {
      const std::vector<ringnesting::Spot>& spots = plane_.spots;
      const std::vector<Filed>& cells = plane_.cells;
      auto cell = [&](int64_t v) { return v >= 0 ? v / gap_ : -((-v - 1) / gap_) - 1; };
      // m / 2 within the gap: in the cells about it.
      auto floor2 = [](int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
      for (int64_t cx = cell(floor2(m.x) - gap_); cx <= cell(floor2(m.x) + gap_ + 1); ++cx) {
        const int64_t cy1 = cell(floor2(m.y) - gap_), cy2 = cell(floor2(m.y) + gap_ + 1);
        for (auto it = std::lower_bound(cells.begin(), cells.end(), Filed{cx, cy1, 0});
             it != cells.end() && it->cx == cx && it->cy <= cy2; ++it) {
          const ringnesting::Spot& q = spots[it->k];
          if (plane_.owner[it->k] != ring && std::llabs(2 * q.x - m.x) <= 2 * gap_ &&
              std::llabs(2 * q.y - m.y) <= 2 * gap_)
            return true;
        }
      }
      return false;
    }

   private:
    const RingNest& nest_;
    const SweptRings& plane_;
    const int64_t gap_;
    std::unordered_map<int64_t, double> rows_, columns_;
  };

  // p lies on the edge from a to b by the rule's tolerance.
  bool OnEdge(const Point& p, const Point& a, const Point& b) const {
    using Plane = ringnesting::Plane<Coord>;
    return Plane::OnSegment(Plane::Of(p.x), Plane::Of(p.y), Plane::Of(a.x), Plane::Of(a.y),
                            Plane::Of(b.x), Plane::Of(b.y), Value(tolerance_));
  }

  // The points a sweep found near edges: one that lies on the edge within
  // the tolerance becomes a corner of that edge; near but off, both rings
  // are tested one by one. True when the rings must be swept again.
  bool Settle(const ringnesting::Sweep& sweep, SweptRings* plane) const {
    for (const ringnesting::Sweep::Near& near : sweep.Nears()) {
      const uint32_t mine = plane->owner[near.point], place = plane->starts[near.ring] + near.k;
      const uint32_t from = plane->from[near.ring], count = plane->from[near.ring + 1] - from;
      const uint32_t edge = plane->edge[place];
      const Point& a = *plane->corners[from + edge].source;
      const Point& b = *plane->corners[from + (edge + 1) % count].source;
      const Point& p = *plane->sources[near.point];
      // A copy of the ring that runs the other way walks the edge from its
      // other end, whose rounding may tell otherwise by a hair: both must
      // find the point on it.
      if (!OnEdge(p, a, b) || (reversed_[plane->rings[near.ring]] && !OnEdge(p, b, a))) {
        plane->alive[mine] = plane->alive[near.ring] = 0;
        continue;
      }
      plane->added.push_back({near.ring, Corner{plane->spots[near.point], edge, &p}});
    }
    return !sweep.Nears().empty();
  }

  // A ring with all its vertices on another ring is held by it as the
  // midpoints of its edges say: one off it (not on it) says so for the whole
  // ring; when all lie on it too, the ring is tested one by one (and with
  // floating points at once: the midpoints are not on the grid), and so is
  // a ring whose vertices lie on more rings than the sweep listed. True
  // when the rings must be swept again.
  bool Risky(const ringnesting::Sweep& sweep, SweptRings* plane) {
    using Plane = ringnesting::Plane<Coord>;
    bool again = false;
    for (const ringnesting::Sweep::Risk& risk : sweep.Risks()) {
      if (!plane->alive[risk.ring]) continue;
      if (risk.on == ringnesting::Sweep::kNone) {
        plane->alive[risk.ring] = 0;
        again = true;
        continue;
      }
      if (!plane->alive[risk.on]) continue;
      bool off = false;
      if constexpr (std::is_integral_v<Coord>) {
        const uint32_t i = plane->rings[risk.on];
        if (!index_[i])
          index_[i] = std::make_unique<RingIndex<Point>>(rings_[i], Value(tolerance_));
        const RingPoints<Point>& ring = rings_[plane->rings[risk.ring]];
        for (size_t k = 0; k + 1 < ring.count && !off; ++k) {
          const Point &a = ring.points[k], &b = ring.points[k + 1];
          off = !Same(a, b) &&
                index_[i]->Locate(Plane::Mid(a.x, b.x), Plane::Mid(a.y, b.y)) != RingPlace::kOn;
        }
        if (!off && ring.count > 1 && !Same(ring.points[0], ring.points[ring.count - 1])) {
          const Point &a = ring.points[ring.count - 1], &b = ring.points[0];
          off = index_[i]->Locate(Plane::Mid(a.x, b.x), Plane::Mid(a.y, b.y)) != RingPlace::kOn;
        }
      }
      if (off) continue;
      plane->alive[risk.ring] = 0;
      again = true;
    }
    return again;
  }

  // The rings of a sweep that gave up none in their tree, each after the
  // rings that may hold it: the ring of the edge just below its first edge
  // holds it when that ring's inside lies above the edge, else the ring
  // that holds that ring does (the edges along one line taken in the
  // sweep's order, as if drawn a hair apart). Each ring is tested against
  // the ring found to hold it; false when the rule does not agree, and the
  // search decides.
  bool Place(const ringnesting::Sweep& sweep, const SweptRings& plane) {
    using ringnesting::Int128;
    using ringnesting::Spot;
    const size_t count = plane.rings.size();
    struct Key {
      Spot first, low;
      Int128 area;
    };
    std::vector<Key> keys(count);
    std::vector<uint32_t> order;
    for (uint32_t r = 0; r < count; ++r) {
      if (!plane.alive[r]) continue;
      order.push_back(r);
      const uint32_t from = plane.starts[r], size = plane.starts[r + 1] - from;
      const uint32_t first = sweep.FirstOf(r);
      const Spot p = plane.spots[from + first];
      const Spot a = plane.spots[from + (first + 1) % size];
      const Spot b = plane.spots[from + (first + size - 1) % size];
      Spot low{a.x - p.x, a.y - p.y}, high{b.x - p.x, b.y - p.y};
      if (ringnesting::Orient({0, 0}, low, high) < 0) std::swap(low, high);
      keys[r] = {p, low, sweep.TwiceArea(r)};
    }
    std::sort(order.begin(), order.end(), [&](uint32_t u, uint32_t v) {
      const Key &a = keys[u], &b = keys[v];
      if (!(a.first == b.first)) return a.first < b.first;
      if (const int o = ringnesting::Orient({0, 0}, a.low, b.low)) return o > 0;
      if (a.area != b.area) return a.area > b.area;  // rings along one first edge nest
      return u < v;
    });
    std::vector<uint32_t> up(count, kNone);
    std::vector<uint8_t> placed(count, 0);
    for (uint32_t r : order) {
      const ringnesting::Sweep::Below below = sweep.BelowOf(r);
      uint32_t holder = kNone;
      if (below.ring != kNone) {
        if (!placed[below.ring]) return false;
        holder = below.above ? below.ring : up[below.ring];
      }
      if (holder != kNone && !Inside(plane.rings[r], plane.rings[holder])) return false;
      up[r] = holder;
      placed[r] = 1;
    }
    parent_.assign(rings_.size(), kNone);
    for (uint32_t r : order)
      if (up[r] != kNone) parent_[plane.rings[r]] = plane.rings[up[r]];
    return true;
  }

  // Each ring the sweep did not place, against the rings whose bounds hold
  // its bounds and those its bounds hold, within the search's budget.
  bool TestUnsure() {
    const size_t n = rings_.size();
    outs_.assign(n, {});
    ins_.assign(n, {});
    held_.assign(n, {});
    size_t spent = 0;
    const size_t budget = Pairs();
    SortByLeft();
    const double t = tolerance_;
    for (uint32_t u = 0; u < n; ++u) {
      if (!unsure_[u]) continue;
      const Box& box = bounds_[u];
      for (auto it = byLeft_.begin();
           it != byLeft_.end() && double(Left(*it)) <= double(box.x1) + t; ++it) {
        ++tests_;
        ++spent;
        if (*it != u && BoxInside(u, *it) && Inside(u, *it)) outs_[u].push_back(*it);
      }
      for (auto it = FirstFrom(Coord(double(box.x1) - t));
           it != byLeft_.end() && double(Left(*it)) <= double(box.x2) + t; ++it) {
        ++tests_;
        ++spent;
        if (*it != u && BoxInside(*it, u) && Inside(*it, u)) {
          ins_[u].push_back(*it);
          held_[*it].push_back(u);
        }
      }
      if (spent > budget) return false;
      std::sort(outs_[u].begin(), outs_[u].end());
      std::sort(ins_[u].begin(), ins_[u].end());
    }
    return true;
  }

  // The rings of the forest come after the rings that hold them; with
  // `alone`, and no ring is given twice.
  bool Ordered(bool alone) const {
    const size_t n = rings_.size();
    std::vector<uint32_t> last(n);
    for (size_t j = 0; j < n; ++j) {
      last[class_[j]] = uint32_t(j);
      if (alone && class_[j] != j) return false;
    }
    for (size_t j = 0; j < n; ++j)
      if (class_[j] == j && parent_[j] != kNone && last[parent_[j]] > j) return false;
    if (!alone) return true;
    for (size_t u = 0; u < n; ++u) {
      if (!outs_[u].empty() && outs_[u].back() > u) return false;
      if (!ins_[u].empty() && ins_[u].front() < u) return false;
    }
    return true;
  }

  // The search's answer from the forest and the rings tested one by one,
  // when rings come after the rings of the forest that hold them (else the
  // search decides).
  //
  // The search takes ring j as a hole of the first outer ring before it
  // that holds it and has taken no hole before j that holds it. When the
  // rings before j that hold it are those that hold the ring m before it on
  // its line of ancestors, and m, then j is a hole of m when m is an outer
  // ring, and an outer ring when m is the hole of the last outer ring that
  // holds m (no outer ring after that one holds m): the ring before each
  // ring's ancestors decide. Else, for rings that the rings tested one by
  // one hold, the rings that hold j are walked in order.
  bool NestInForest(std::vector<uint32_t>* order, std::vector<uint32_t>* following) {
    if (!Ordered(false)) return false;
    const size_t n = rings_.size();
    std::vector<uint32_t> last(n, kNone), before(n, kNone), taker(n, kNone), mark(n, 0);
    std::vector<uint8_t> settled(n, 0);  // no outer ring after its taker holds it
    for (size_t j = 0; j < n; ++j) {
      if (unsure_[j]) continue;
      const uint32_t c = class_[j];
      before[j] = last[c] != kNone ? last[c] : parent_[c] != kNone ? last[parent_[c]] : kNone;
      last[c] = uint32_t(j);
    }
    // The rings tested one by one before `before` that hold ring j.
    auto heldBy = [&](uint32_t j, uint32_t before, std::vector<uint32_t>* out) {
      out->clear();
      for (uint32_t u : held_[j])
        if (u < before) out->push_back(u);
    };
    std::vector<uint32_t> holdJ, holdB, line;
    uint32_t stamp = 0;
    for (uint32_t j = 0; j < n; ++j) {
      if (!unsure_[j]) {
        const uint32_t b = before[j];
        heldBy(j, j, &holdJ);
        heldBy(b == kNone ? j : b, b == kNone ? 0 : b, &holdB);
        if (holdJ == holdB) {
          if (b == kNone) {
            settled[j] = 1;
            continue;
          }
          if (taker[b] == kNone) {
            taker[j] = b;
            settled[j] = 1;
            continue;
          }
          if (settled[b]) {
            settled[j] = 1;
            continue;
          }
        }
      }
      // The rings before j that hold it, in order.
      line.clear();
      if (unsure_[j]) {
        for (uint32_t x : outs_[j])
          if (x < j) line.push_back(x);
      } else {
        for (uint32_t b = before[j]; b != kNone; b = before[b]) line.push_back(b);
        line.insert(line.end(), holdJ.begin(), holdJ.end());
        std::sort(line.begin(), line.end());
      }
      ++stamp;
      for (uint32_t h : line)
        if (taker[h] != kNone) mark[taker[h]] = stamp;
      for (uint32_t i : line) {
        if (taker[i] == kNone && mark[i] != stamp) {
          taker[j] = i;
          break;
        }
      }
      settled[j] = 1;
      for (uint32_t i : line)
        if (taker[j] != kNone && i > taker[j] && taker[i] == kNone) settled[j] = 0;
    }
    std::vector<uint32_t> holes(n + 1, 0);
    for (size_t j = 0; j < n; ++j)
      if (taker[j] != kNone) ++holes[taker[j] + 1];
    for (size_t j = 0; j < n; ++j) holes[j + 1] += holes[j];
    std::vector<uint32_t> listed(holes[n]), next(holes.begin(), holes.end() - 1);
    for (size_t j = 0; j < n; ++j)
      if (taker[j] != kNone) listed[next[taker[j]]++] = uint32_t(j);
    order->clear();
    following->clear();
    order->reserve(n);
    following->reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (taker[i] != kNone) continue;
      order->push_back(uint32_t(i));
      following->push_back(holes[i + 1] - holes[i]);
      for (uint32_t k = holes[i]; k < holes[i + 1]; ++k) {
        order->push_back(listed[k]);
        following->push_back(0);
      }
    }
    return true;
  }

  static bool Same(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

  static bool Equal(const RingPoints<Point>& a, const RingPoints<Point>& b) {
    if (a.count != b.count) return false;
    for (size_t k = 0; k < a.count; ++k)
      if (!Same(a.points[k], b.points[k])) return false;
    return true;
  }

  // A ring as the rule reads it: its points less a closing point that
  // repeats the first, a point repeated one after the other read once
  // (about the ring too). Its corners are the places whose next point
  // differs; from a corner the next corner either way round is the next
  // point read. A ring given again from another first point, or the other
  // way round, has the same corners and edges, and every test of the rule
  // gives it the answers its first copy has.
  struct Corners {
    const Point* points;
    size_t count;    // less a closing point
    size_t corners;  // 0: all one point
    size_t first;    // the first corner
  };

  static Corners CornersOf(const RingPoints<Point>& ring) {
    Corners c{ring.points, ring.count, 0, 0};
    if (c.count > 1 && Same(c.points[0], c.points[c.count - 1])) --c.count;
    for (size_t k = c.count; k-- > 0;)
      if (!Same(c.points[k], c.points[k + 1 == c.count ? 0 : k + 1])) ++c.corners, c.first = k;
    return c;
  }

  // The corner after corner k, forward or back (the ring has corners).
  static size_t NextCorner(const Corners& c, size_t k, bool forward) {
    for (;;) {
      k = forward ? (k + 1 == c.count ? 0 : k + 1) : (k == 0 ? c.count - 1 : k - 1);
      if (!Same(c.points[k], c.points[k + 1 == c.count ? 0 : k + 1])) return k;
    }
  }

  // Whether ring b is a copy of ring a: kSameOrder (the same points in the
  // same order, perhaps from another first point), kReversed (the other way
  // round), or 0. A ring of fewer than three corners is a copy only given
  // as it is; one that passes many times through the first corner of the
  // other is taken for another ring (the rule then tests it as one).
  static constexpr int kSameOrder = 1, kReversed = 2;
  static int CopyOf(const RingPoints<Point>& a, const Corners& ca, const RingPoints<Point>& b,
                    const Corners& cb) {
    if (ca.corners != cb.corners) return 0;
    if (Equal(a, b)) return kSameOrder;
    if (ca.corners < 3) return 0;
    const Point& start = ca.points[ca.first];
    int tries = 0;
    size_t k = cb.first;
    do {
      if (Same(cb.points[k], start)) {
        if (++tries > 4) return 0;
        for (const bool forward : {true, false}) {
          size_t u = ca.first, v = k, m = 1;
          for (; m < ca.corners; ++m) {
            u = NextCorner(ca, u, true);
            v = NextCorner(cb, v, forward);
            if (!Same(ca.points[u], cb.points[v])) break;
          }
          if (m == ca.corners) return forward ? kSameOrder : kReversed;
        }
      }
      k = NextCorner(cb, k, true);
    } while (k != cb.first);
    return 0;
  }

  // A hash of the ring's edges, each taken without its direction, that its
  // copies share.
  static uint64_t Hash(const Corners& c) {
    auto mix = [](uint64_t h) {
      h ^= h >> 31;
      h *= 0x9e3779b97f4a7c15ull;
      h ^= h >> 29;
      return h;
    };
    auto bits = [](Coord v) {
      uint64_t b;
      if constexpr (std::is_integral_v<Coord>) {
        b = uint64_t(int64_t(v));
      } else {
        const double d = v == 0 ? 0.0 : double(v);  // -0 is 0
        std::memcpy(&b, &d, sizeof b);
      }
      return b;
    };
    auto point = [&](const Point& p) { return mix(bits(p.x) * 0xff51afd7ed558ccdull ^ bits(p.y)); };
    if (c.corners == 0) return point(c.points[0]);
    uint64_t h = mix(c.corners);
    for (size_t k = 0; k < c.count; ++k) {
      const Point& p = c.points[k];
      const Point& q = c.points[k + 1 == c.count ? 0 : k + 1];
      if (Same(p, q)) continue;
      const uint64_t u = point(p), v = point(q);
      h += mix(std::min(u, v) * 0xc4ceb9fe1a85ec53ull + std::max(u, v));
    }
    return h;
  }

  static ringnesting::Spot OnGrid(const Point& p, double scale) {
    if constexpr (std::is_integral_v<Coord>) {
      return {int64_t(p.x), int64_t(p.y)};
    } else {
      return {std::llround(double(p.x) * scale), std::llround(double(p.y) * scale)};
    }
  }

  // No two points nearer than the gap (in x and in y) but the same point of
  // two rings: the points by the cell of the gap's size they lie in, column
  // by column (two in one cell are nearer), each against the cells above it
  // in its column and the three beside it in the next. Rings with points
  // nearer are tested one by one.
  static void Apart(SweptRings* plane, int64_t gap) {
    const std::vector<ringnesting::Spot>& spots = plane->spots;
    const std::vector<uint32_t>& owner = plane->owner;
    auto cell = [&](int64_t v) { return v >= 0 ? v / gap : -((-v - 1) / gap) - 1; };
    std::vector<Filed>& all = plane->cells;
    all.clear();
    all.reserve(spots.size());
    for (uint32_t k = 0; k < spots.size(); ++k)
      if (plane->alive[owner[k]]) all.push_back({cell(spots[k].x), cell(spots[k].y), k});
    // The same point of many rings (standing for the same coordinates) is
    // looked at once, so that rings meeting at one point cost their number;
    // a ring at that point twice is given up.
    auto same = [&](uint32_t a, uint32_t b) {
      return spots[a] == spots[b] && Same(*plane->sources[a], *plane->sources[b]);
    };
    std::sort(all.begin(), all.end(), [&](const Filed& a, const Filed& b) {
      if (a.cx != b.cx || a.cy != b.cy) return a < b;
      if (!(spots[a.k] == spots[b.k])) return spots[a.k] < spots[b.k];
      const Point &s = *plane->sources[a.k], &t = *plane->sources[b.k];
      if (s.x != t.x) return s.x < t.x;
      if (s.y != t.y) return s.y < t.y;
      return owner[a.k] < owner[b.k];
    });
    std::vector<Filed> filed;
    std::vector<size_t> from;  // each point's first place in all
    for (size_t m = 0; m < all.size(); ++m) {
      if (m > 0 && same(all[m - 1].k, all[m].k)) {
        if (owner[all[m - 1].k] == owner[all[m].k]) plane->alive[owner[all[m].k]] = 0;
        continue;
      }
      filed.push_back(all[m]);
      from.push_back(m);
    }
    from.push_back(all.size());
    auto near = [&](size_t a, size_t b) {
      const ringnesting::Spot &p = spots[filed[a].k], &q = spots[filed[b].k];
      if (std::llabs(p.x - q.x) > gap || std::llabs(p.y - q.y) > gap) return;
      for (const size_t g : {a, b})
        for (size_t m = from[g]; m < from[g + 1]; ++m) plane->alive[owner[all[m].k]] = 0;
    };
    for (size_t m = 0; m < filed.size(); ++m) {
      const Filed& f = filed[m];
      for (size_t u = m + 1; u < filed.size() && filed[u].cx == f.cx && filed[u].cy <= f.cy + 1;
           ++u)
        near(m, u);
      for (auto it = std::lower_bound(filed.begin(), filed.end(), Filed{f.cx + 1, f.cy - 1, 0});
           it != filed.end() && it->cx == f.cx + 1 && it->cy <= f.cy + 1; ++it)
        near(m, size_t(it - filed.begin()));
    }
  }

  // The rings by their left edge; a ring whose left edge is not a number
  // (a floating box left empty by such points) goes last.
  void SortByLeft() {
    if (byLeft_.size() == rings_.size()) return;
    std::vector<std::pair<Coord, uint32_t>> keyed(rings_.size());
    for (size_t i = 0; i < keyed.size(); ++i) keyed[i] = {Left(uint32_t(i)), uint32_t(i)};
    std::sort(keyed.begin(), keyed.end());
    byLeft_.resize(rings_.size());
    for (size_t i = 0; i < keyed.size(); ++i) byLeft_[i] = keyed[i].second;
  }
  Coord Left(uint32_t r) const {
    const Coord x = bounds_[r].x1;
    return x == x ? x : std::numeric_limits<Coord>::max();
  }
  std::vector<uint32_t>::const_iterator FirstFrom(Coord x) const {
    return std::lower_bound(byLeft_.begin(), byLeft_.end(), x,
                            [&](uint32_t r, Coord v) { return Left(r) < v; });
  }

  // The holes an outer ring took so far, filed by their bounds in a grid of
  // about one cell a candidate over the outer ring's bounds. A ring inside
  // a hole has its lower left corner in a cell the hole's bounds meet, so
  // it meets only the holes filed there, and those too wide to file.
  class HoleGrid {
   public:
    HoleGrid(RingNest& nest, const Box& box, size_t candidates) : nest_(nest), box_(box) {
      if (candidates < 2) return;
      side_ = uint32_t(std::min<double>(std::ceil(std::sqrt(double(candidates))), 1024));
      const double width = double(box.x2) - double(box.x1);
      const double height = double(box.y2) - double(box.y1);
      sx_ = width > 0 && std::isfinite(width) ? side_ / width : 0.0;
      sy_ = height > 0 && std::isfinite(height) ? side_ / height : 0.0;
      head_.assign(size_t(side_) * side_, kNone);
    }

    void Add(uint32_t r) {
      const Box& b = nest_.bounds_[r];
      const uint32_t x1 = Cell(b.x1, box_.x1, sx_), x2 = Cell(b.x2, box_.x1, sx_);
      const uint32_t y1 = Cell(b.y1, box_.y1, sy_), y2 = Cell(b.y2, box_.y1, sy_);
      if (head_.empty() || uint64_t{x2 - x1 + 1} * (y2 - y1 + 1) > kWide) {
        wide_.push_back(r);
        return;
      }
      for (uint32_t y = y1; y <= y2; ++y)
        for (uint32_t x = x1; x <= x2; ++x) {
          uint32_t& head = head_[size_t(y) * side_ + x];
          links_.push_back({r, head});
          head = uint32_t(links_.size() - 1);
        }
    }

    // Ring j lies inside a hole filed.
    bool AnyHolds(uint32_t j) {
      for (uint32_t h : wide_)
        if (nest_.Inside(j, h)) return true;
      if (head_.empty()) return false;
      // A hole whose bounds hold j's within the tolerance may have been
      // filed beside the corner's cell.
      const Box& b = nest_.bounds_[j];
      const double t = nest_.tolerance_;
      const uint32_t x1 = Cell(double(b.x1) - t, box_.x1, sx_),
                     x2 = Cell(double(b.x1) + t, box_.x1, sx_);
      const uint32_t y1 = Cell(double(b.y1) - t, box_.y1, sy_),
                     y2 = Cell(double(b.y1) + t, box_.y1, sy_);
      for (uint32_t y = y1; y <= y2; ++y)
        for (uint32_t x = x1; x <= x2; ++x)
          for (uint32_t k = head_[size_t(y) * side_ + x]; k != kNone; k = links_[k].next)
            if (nest_.Inside(j, links_[k].ring)) return true;
      return false;
    }

   private:
    static constexpr uint32_t kNone = UINT32_MAX;
    // Cells a hole's bounds may meet before it is kept apart.
    static constexpr uint64_t kWide = 64;
    struct Link {
      uint32_t ring, next;
    };

    uint32_t Cell(double v, Coord origin, double scale) const {
      const double t = (v - double(origin)) * scale;
      if (!(t > 0)) return 0;
      if (t >= double(side_)) return side_ - 1;
      return uint32_t(t);
    }

    RingNest& nest_;
    const Box box_;
    uint32_t side_ = 1;
    double sx_ = 0, sy_ = 0;
    std::vector<uint32_t> head_;
    std::vector<Link> links_;
    std::vector<uint32_t> wide_;
  };

  std::vector<RingPoints<Point>> rings_;
  std::vector<Box> bounds_;
  std::vector<std::unique_ptr<RingIndex<Point>>> index_;
  std::vector<uint32_t> byLeft_;
  double tolerance_ = 0, magnitude_ = 0;
  static constexpr size_t kNoLimit = SIZE_MAX - 1;
  size_t limit_ = kNoLimit;
  size_t tests_ = 0, located_ = 0;
  // Where a search stopped: the next ring to search, and what it found.
  size_t followsAt_ = 1;
  struct Search {
    size_t next = 0;
    std::vector<uint8_t> taken;
    std::vector<uint32_t> order, following;
  } search_;
  int swept_ = 0;                  // 1: the forest holds; -1: the sweep does not serve
  std::vector<uint32_t> class_;    // each ring's first copy
  std::vector<uint8_t> reversed_;  // at a first copy: a copy runs the other way
  std::vector<uint32_t> parent_;   // at a first copy: the first copy of the ring that holds it
  std::vector<uint8_t> unsure_;    // the ring is tested one by one
  // For a ring tested one by one: the rings that hold it, and those it
  // holds; for each ring, the rings tested one by one that hold it.
  std::vector<std::vector<uint32_t>> outs_, ins_, held_;
};

// The area a ring closes (shoelace, in doubles, about its first point).
template <class Point>
double RingArea(RingPoints<Point> ring) {
  if (!ring.points || ring.count < 3) return 0;
  const double x0 = double(ring.points[0].x), y0 = double(ring.points[0].y);
  double twice = 0;
  for (size_t k = 1; k + 1 < ring.count; ++k) {
    const double ax = double(ring.points[k].x) - x0, ay = double(ring.points[k].y) - y0;
    const double bx = double(ring.points[k + 1].x) - x0, by = double(ring.points[k + 1].y) - y0;
    twice += ax * by - bx * ay;
  }
  return std::fabs(twice) / 2;
}

// The rings as polygons, for a reader that takes them in whatever order a
// file gives them: each polygon an outer ring (its place in rings) followed
// by its holes. Rings that come before a ring that holds them are grouped
// largest first, as the map writer stores them; the polygons come in the
// order of their outer rings, and the holes of each in theirs.
template <class Point>
std::vector<std::vector<uint32_t>> RingPolygons(const std::vector<RingPoints<Point>>& rings) {
  std::vector<uint32_t> given(rings.size());
  for (size_t i = 0; i < given.size(); ++i) given[i] = uint32_t(i);
  std::vector<uint32_t> order, following;
  RingNest<Point> asGiven(rings);
  if (asGiven.FollowsContainers()) {
    asGiven.Nest(&order, &following);
  } else {
    std::vector<double> areas;
    areas.reserve(rings.size());
    for (const RingPoints<Point>& ring : rings) areas.push_back(RingArea(ring));
    std::stable_sort(given.begin(), given.end(),
                     [&](uint32_t a, uint32_t b) { return areas[a] > areas[b]; });
    std::vector<RingPoints<Point>> ordered;
    ordered.reserve(given.size());
    for (uint32_t r : given) ordered.push_back(rings[r]);
    RingNest<Point>(std::move(ordered)).Nest(&order, &following);
  }
  std::vector<std::vector<uint32_t>> polygons;
  for (size_t k = 0; k < order.size(); k += 1 + following[k]) {
    std::vector<uint32_t> polygon;
    for (size_t h = k; h <= k + following[k]; ++h) polygon.push_back(given[order[h]]);
    std::sort(polygon.begin() + 1, polygon.end());
    polygons.push_back(std::move(polygon));
  }
  std::sort(polygons.begin(), polygons.end());
  return polygons;
}

}  // namespace geometry
