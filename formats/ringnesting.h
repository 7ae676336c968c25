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
// point is then located among the few edges of its band. Ring j against ring
// i costs at most a location for every point of j, and candidates are found
// by their bounds among the rings ordered by their left edge, so that
// grouping a region costs about its points, not its points times its holes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace formats {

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

__extension__ typedef __int128 Int128;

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
    const Int128 v = Int128{bx - ax} * Int128{cy - ay} - Int128{by - ay} * Int128{cx - ax};
    return v > 0 ? 1 : v < 0 ? -1 : 0;
  }
  // c lies on the segment a-b, which is not a single point.
  static bool OnSegment(Value cx, Value cy, Value ax, Value ay, Value bx, Value by, double) {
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
  RingIndex(RingPoints<Point> ring, double tolerance)
      : points_(ring.points), tolerance_(tolerance) {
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
    if (n > kScanned) File();
  }

  // Where the point (in the index's plane: Plane::Of or Plane::Mid) lies.
  RingPlace Locate(Value x, Value y) const {
    if (!(x >= x1_ - tolerance_ && x <= x2_ + tolerance_ && y >= y1_ - tolerance_ &&
          y <= y2_ + tolerance_))
      return RingPlace::kOutside;
    bool inside = false;
    auto visit = [&](size_t k) {
      const Point& p = points_[k];
      const Point& q = points_[k + 1 == count_ ? 0 : k + 1];
      const Value ax = Plane::Of(p.x), ay = Plane::Of(p.y);
      const Value bx = Plane::Of(q.x), by = Plane::Of(q.y);
      if (ax == bx && ay == by) return false;
      if (y < std::min(ay, by) - tolerance_ || y > std::max(ay, by) + tolerance_) return false;
      if (Plane::OnSegment(x, y, ax, ay, bx, by, tolerance_)) return true;
      // A ray toward increasing x crosses the edge when the point lies
      // left of it walked upward; the edge's upper end belongs to the next
      // edge, so that a vertex on the ray is counted once.
      if ((ay > y) != (by > y)) {
        const int turn =
            ay < by ? Plane::Turn(ax, ay, bx, by, x, y) : Plane::Turn(bx, by, ax, ay, x, y);
        if (turn > 0) inside = !inside;
      }
      return false;
    };
    if (bands_ == 0) {
      for (size_t k = 0; k < count_; ++k)
        if (visit(k)) return RingPlace::kOn;
    } else {
      const uint32_t band = Band(double(y));
      for (uint32_t e = start_[band]; e < start_[band + 1]; ++e)
        if (visit(edges_[e])) return RingPlace::kOn;
    }
    return inside ? RingPlace::kInside : RingPlace::kOutside;
  }

 private:
  // Rings of up to this many points are walked whole.
  static constexpr size_t kScanned = 16;

  uint32_t Band(double y) const {
    const double t = (y - base_) * scale_;
    if (!(t > 0)) return 0;
    if (t >= double(bands_)) return bands_ - 1;
    return uint32_t(t);
  }

  // Every edge is filed in each band its height (widened by the tolerance)
  // meets. As many bands as edges, halved while the filings exceed four an
  // edge (a ring of long edges across its height).
  void File() {
    const double height = double(y2_) - double(y1_);
    base_ = double(y1_);
    auto spans = [&](size_t k, uint32_t* first, uint32_t* last) {
      const Point& p = points_[k];
      const Point& q = points_[k + 1 == count_ ? 0 : k + 1];
      const double a = double(Plane::Of(p.y)), b = double(Plane::Of(q.y));
      *first = Band(std::min(a, b) - tolerance_);
      *last = Band(std::max(a, b) + tolerance_);
    };
    uint64_t bands = std::min<uint64_t>(count_, uint64_t{1} << 30);
    uint64_t filings = 0;
    for (;;) {
      bands_ = uint32_t(bands);
      scale_ = height > 0 && std::isfinite(height) ? double(bands) / height : 0.0;
      filings = 0;
      for (size_t k = 0; k < count_; ++k) {
        uint32_t first, last;
        spans(k, &first, &last);
        filings += last - first + 1;
      }
      if (filings <= 4 * uint64_t{count_} || bands == 1) break;
      bands = (bands + 1) / 2;
    }
    start_.assign(size_t(bands_) + 1, 0);
    for (size_t k = 0; k < count_; ++k) {
      uint32_t first, last;
      spans(k, &first, &last);
      for (uint32_t b = first; b <= last; ++b) ++start_[b + 1];
    }
    for (uint32_t b = 0; b < bands_; ++b) start_[b + 1] += start_[b];
    edges_.resize(size_t(filings));
    std::vector<uint32_t> next(start_.begin(), start_.end() - 1);
    for (size_t k = 0; k < count_; ++k) {
      uint32_t first, last;
      spans(k, &first, &last);
      for (uint32_t b = first; b <= last; ++b) edges_[next[b]++] = uint32_t(k);
    }
  }

  const Point* points_;
  size_t count_ = 0;
  double tolerance_;
  Value x1_ = std::numeric_limits<Value>::max(), y1_ = std::numeric_limits<Value>::max();
  Value x2_ = std::numeric_limits<Value>::lowest(), y2_ = std::numeric_limits<Value>::lowest();
  uint32_t bands_ = 0;  // 0: walked whole
  double base_ = 0, scale_ = 0;
  std::vector<uint32_t> start_, edges_;
};

// The rule above, the bounds aside: no point of inner outside the ring,
// and, when all lie on it, no midpoint of inner's edges outside it.
template <class Point>
bool RingLiesIn(RingPoints<Point> inner, const RingIndex<Point>& outer) {
  using Plane = typename RingIndex<Point>::Plane;
  if (!inner.points) return false;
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
  // Edges included; empty when x1 > x2.
  struct Box {
    Coord x1, y1, x2, y2;
  };

  // The bounds of each ring from its points.
  explicit RingNest(std::vector<RingPoints<Point>> rings) : rings_(std::move(rings)) {
    bounds_.reserve(rings_.size());
    for (const RingPoints<Point>& ring : rings_) {
      Box box{std::numeric_limits<Coord>::max(), std::numeric_limits<Coord>::max(),
              std::numeric_limits<Coord>::lowest(), std::numeric_limits<Coord>::lowest()};
      for (size_t k = 0; ring.points && k < ring.count; ++k) {
        const Point& p = ring.points[k];
        if (p.x < box.x1) box.x1 = p.x;
        if (p.x > box.x2) box.x2 = p.x;
        if (p.y < box.y1) box.y1 = p.y;
        if (p.y > box.y2) box.y2 = p.y;
      }
      bounds_.push_back(box);
    }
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
    if (!rings_[j].points || !BoxInside(j, i)) return false;
    if (rings_[j].count == 0) return true;
    if (!index_[i]) index_[i] = std::make_unique<RingIndex<Point>>(rings_[i], tolerance_);
    return RingLiesIn(rings_[j], *index_[i]);
  }

  // No ring lies inside a ring that comes after it.
  bool FollowsContainers() {
    const size_t n = rings_.size();
    if (n < 2) return true;
    SortByLeft();
    for (size_t i = 1; i < n; ++i) {
      const Box& box = bounds_[i];
      if (!(box.x1 <= box.x2)) continue;
      for (auto it = FirstFrom(box.x1); it != byLeft_.end() && bounds_[*it].x1 <= box.x2; ++it) {
        if (*it < i && Inside(*it, i)) return false;
      }
    }
    return true;
  }

  // The rings grouped: order lists them, each outer ring followed by its
  // holes, and following gives at each place the number of holes after it
  // (0 at a hole).
  void Nest(std::vector<uint32_t>* order, std::vector<uint32_t>* following) {
    const size_t n = rings_.size();
    order->clear();
    following->clear();
    order->reserve(n);
    following->reserve(n);
    SortByLeft();
    std::vector<uint8_t> taken(n, 0);
    std::vector<uint32_t> candidates, holes;
    std::vector<std::pair<uint32_t, uint32_t>> holders;
    for (size_t i = 0; i < n; ++i) {
      if (taken[i]) continue;
      candidates.clear();
      const Box& box = bounds_[i];
      if (box.x1 <= box.x2) {
        for (auto it = FirstFrom(box.x1); it != byLeft_.end() && bounds_[*it].x1 <= box.x2; ++it) {
          if (*it > i && !taken[*it] && BoxInside(*it, i)) candidates.push_back(*it);
        }
      }
      Holders(candidates, &holders);
      std::sort(candidates.begin(), candidates.end());
      holes.clear();
      for (uint32_t j : candidates) {
        if (!Inside(j, i)) continue;
        // Inside a hole taken before: an island, an outer ring of its own.
        bool island = false;
        auto range =
            std::equal_range(holders.begin(), holders.end(), std::pair<uint32_t, uint32_t>{j, 0},
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto h = range.first; h != range.second && !island; ++h) {
          island = taken[h->second] && Inside(j, h->second);
        }
        if (island) continue;
        holes.push_back(j);
        taken[j] = 1;
      }
      order->push_back(uint32_t(i));
      following->push_back(uint32_t(holes.size()));
      for (uint32_t h : holes) {
        order->push_back(h);
        following->push_back(0);
      }
    }
  }

 private:
  void Start() {
    index_.resize(rings_.size());
    if constexpr (!std::is_integral_v<Coord>) {
      double magnitude = 0;
      for (const Box& box : bounds_) {
        if (!(box.x1 <= box.x2 && box.y1 <= box.y2)) continue;
        for (double v : {double(box.x1), double(box.y1), double(box.x2), double(box.y2)})
          magnitude = std::max(magnitude, std::fabs(v));
      }
      tolerance_ = std::ldexp(magnitude, -40);
    }
  }

  bool BoxInside(size_t j, size_t i) const {
    const Box& a = bounds_[j];
    const Box& b = bounds_[i];
    const double t = tolerance_;
    return a.x1 >= b.x1 - t && a.y1 >= b.y1 - t && a.x2 <= b.x2 + t && a.y2 <= b.y2 + t;
  }

  // The rings by their left edge; a ring whose left edge is not a number
  // (a floating box left empty by such points) goes last.
  void SortByLeft() {
    if (byLeft_.size() == rings_.size()) return;
    byLeft_.resize(rings_.size());
    for (size_t i = 0; i < byLeft_.size(); ++i) byLeft_[i] = uint32_t(i);
    std::sort(byLeft_.begin(), byLeft_.end(), [&](uint32_t a, uint32_t b) {
      return Left(a) < Left(b) || (Left(a) == Left(b) && a < b);
    });
  }
  Coord Left(uint32_t r) const {
    const Coord x = bounds_[r].x1;
    return x == x ? x : std::numeric_limits<Coord>::max();
  }
  std::vector<uint32_t>::const_iterator FirstFrom(Coord x) const {
    return std::lower_bound(byLeft_.begin(), byLeft_.end(), x,
                            [&](uint32_t r, Coord v) { return Left(r) < v; });
  }

  // For each candidate (given by their left edge), the candidates whose
  // bounds hold its bounds, as (candidate, holder) pairs sorted by
  // candidate: one sweep from left to right over the boxes that still reach
  // the sweep.
  void Holders(const std::vector<uint32_t>& byLeft,
               std::vector<std::pair<uint32_t, uint32_t>>* holders) const {
    holders->clear();
    std::vector<uint32_t> active;
    for (size_t a = 0; a < byLeft.size();) {
      const Coord x = Left(byLeft[a]);
      size_t b = a;
      while (b < byLeft.size() && Left(byLeft[b]) == x) active.push_back(byLeft[b++]);
      std::erase_if(active, [&](uint32_t r) { return bounds_[r].x2 < x; });
      for (size_t k = a; k < b; ++k) {
        for (uint32_t r : active) {
          if (r != byLeft[k] && BoxInside(byLeft[k], r)) holders->push_back({byLeft[k], r});
        }
      }
      a = b;
    }
    std::sort(holders->begin(), holders->end());
  }

  std::vector<RingPoints<Point>> rings_;
  std::vector<Box> bounds_;
  std::vector<std::unique_ptr<RingIndex<Point>>> index_;
  std::vector<uint32_t> byLeft_;
  double tolerance_ = 0;
};

}  // namespace formats
