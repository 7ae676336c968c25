// The edges of a region's rings swept from left to right, for the nesting of
// geometry/ringnesting.h: which rings cross another or themselves, where
// rings touch and whether they only touch, and which edge lies just below
// each ring's first edge.
//
// Points are whole numbers within 2^42 (a map's integers, or floating
// coordinates put on a grid). The sweep meets them in the order of x, then
// y (a vertical edge from its lower end up): every edge runs from its left
// end to its right end, and "below" an edge is its clockwise side.
//
// The sweep gives up a ring (clears its place in `alive`) that
//  - crosses another ring or itself (two edges meet at a point inside both),
//    or meets itself anywhere but at its own vertices, each visited once;
//  - closes no area;
//  - touches other rings so that, about a point where they meet, the
//    insides of two rings overlap without one holding the other (a
//    crossing at a vertex);
//  - runs along a ray from a point with another ring whose inside holds its
//    own there, or is held by it, where the larger inside is not the inside
//    of the ring of larger area. Two rings that touch without crossing hold
//    one another or keep apart, and the one that holds has the larger area:
//    along every stretch two rings share, at both its ends, whichever way it
//    bends. Two rings that share a stretch and hold one another one way at
//    one end and the other way at the other end cross along it; one of its
//    ends then disagrees with their areas.
// With a gap (floating points), a point within about the gap of an edge of
// another ring, but at a vertex they share, is reported (Nears) and taken
// for the rest of the run as lying on the edge: the caller adds it to the
// edge when it lies on it, or gives up both rings, and sweeps again. A
// point that near an edge of its own ring gives up the ring. A point on an
// edge of the grid is asked of the caller (Verifier::On): when it does not
// lie on the edge by the caller's own rule, both rings are given up.
// Two edges of rings kept meet only at points that are vertices of one of
// them, or along a stretch both run, and then touch without crossing: the
// rings kept nest as a tree, and each either holds another, lies inside
// it, or lies apart from it, as every point of its border not on the other
// says.
//
// Edges of several rings along one line are kept in the order of the rings
// moved off the line, each by a hair toward its inside, the ring of smaller
// area further: along a line, the rings whose insides lie below it, the
// smallest lowest, then those whose insides lie above, the largest lowest.
// Rings that touch without crossing are then apart, or nested in the order
// their areas give, as if drawn a hair apart; a point on many such edges
// looks at the two ends of each side of them, not at each one.
//
// Risks (with `query`): each ring kept with all its vertices, and the
// midpoints of all its edges, on other rings, and the rings that all its
// vertices lie on (Risk::on kNone: too many to list): the rule's test then
// looks at the midpoints of its edges, which the sweep does not. A ring
// with an edge whose midpoint no other ring comes near has none.
//
// Below (with `query`): for each ring kept, the edge just below its first
// edge (of the two at its first point, the lower), where that edge leaves
// the point: its ring, and whether that ring's inside lies above it. The
// ring that holds the ring is then that ring, when its inside lies above
// the edge, else the ring that holds that ring. Rings given up while the
// sweep ran, and points near edges taken as on them, leave it to hold only
// when nothing was given up and no point was found near an edge.
//
// Cost: sorting the points and a search of the edges crossing the sweep
// line for each, about P log P; where k rings meet at a point, k log k more;
// a point on the edges of many rings along one line, log P. Work counts
// the ring pairs looked at: each ring about each point where rings meet,
// each ring placed, each point of an edge asked of the caller. A run past
// its budget of them stops (Overrun) and tells nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <queue>
#include <set>
#include <utility>
#include <vector>

namespace geometry {
namespace ringnesting {

__extension__ typedef __int128 Int128;

// A point of the sweep's plane.
struct Spot {
  int64_t x, y;
  bool operator==(const Spot&) const = default;
  // Left to right, and up where x is the same.
  bool operator<(const Spot& o) const { return x < o.x || (x == o.x && y < o.y); }
};

// (b - a) x (c - a), by its sign; coordinates within 2^43.
inline int Orient(Spot a, Spot b, Spot c) {
  const Int128 v = Int128{b.x - a.x} * (c.y - a.y) - Int128{b.y - a.y} * (c.x - a.x);
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// Directions from a point, by their angle counterclockwise from the
// positive x axis.
inline bool UpperHalf(Spot d) { return d.y > 0 || (d.y == 0 && d.x > 0); }
inline bool TurnsBefore(Spot d, Spot e) {
  const bool hd = UpperHalf(d), he = UpperHalf(e);
  if (hd != he) return hd;
  return Orient({0, 0}, d, e) > 0;
}
inline bool SameWay(Spot d, Spot e) {
  return UpperHalf(d) == UpperHalf(e) && Orient({0, 0}, d, e) == 0;
}

class Sweep {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // A ring's point within the gap of an edge: point is its place in points,
  // the edge the one from point k of ring `ring` to the next.
  struct Near {
    uint32_t point, ring, k;
  };
  // Ring `ring` has all its vertices on ring `on` (kNone: on rings not
  // listed).
  struct Risk {
    uint32_t ring, on;
  };
  // The edge just below a ring's first edge: its ring (kNone: none), and
  // whether that ring's inside lies above it.
  struct Below {
    uint32_t ring;
    bool above;
  };
  // The caller's own rule for floating points put on the grid.
  class Verifier {
   public:
    // The point (its place in points) lies on the edge from point k of ring
    // `ring` to the next.
    virtual bool On(uint32_t point, uint32_t ring, uint32_t k) = 0;
    // Every point on the point's row of the grid (horizontal) or column
    // stands for the same coordinate, so that a point on an edge along it
    // lies on it.
    virtual bool Clean(uint32_t point, bool horizontal) = 0;
    // A point of a ring other than `ring` lies within the gap of m, whose
    // coordinates are doubled.
    virtual bool Crowded(Spot m, uint32_t ring) = 0;

   protected:
    ~Verifier() = default;
  };

  // points: each ring's points, from starts[r] to starts[r + 1]; at least
  // three, no closing point, none the same as the one before it. alive:
  // the rings to sweep. gap: 0 for integer points. verifier: for points on
  // edges of a sweep with a gap (none: they are taken as on). budget: the
  // work a run may do.
  Sweep(const std::vector<Spot>* points, const std::vector<uint32_t>* starts,
        std::vector<uint8_t>* alive, int64_t gap, Verifier* verifier = nullptr,
        size_t budget = SIZE_MAX)
      : points_(*points),
        starts_(*starts),
        alive_(*alive),
        gap_(gap),
        verifier_(verifier),
        budget_(budget) {}

  // One run over the rings alive; with query, what lies below first edges
  // and the risks too.
  void Run(bool query);

  // The run stopped past its budget: nothing it found holds.
  bool Overrun() const { return overrun_; }
  // The ring pairs the run looked at.
  size_t Work() const { return work_; }
  // The rings given up by the run.
  size_t Dropped() const { return dropped_; }
  const std::vector<Near>& Nears() const { return nears_; }
  const std::vector<Risk>& Risks() const { return risks_; }
  // Ring r's first point (the lowest of its leftmost), from its start, and
  // twice the area it closes, as the run found them.
  uint32_t FirstOf(uint32_t r) const { return first_[r]; }
  Int128 TwiceArea(uint32_t r) const { return Abs(area_[r]); }
  // What lies below ring r's first edge.
  Below BelowOf(uint32_t r) const { return below_[r]; }

 private:
  // a is left of b (below it when the edge is upright); k: the edge runs
  // from point k of its ring to the next; forward: a is point k; above: the
  // ring's inside lies above it.
  struct Edge {
    Spot a, b;
    uint32_t ring;
    uint32_t k : 30, forward : 1, above : 1;
  };

  // A place along the line of the edges through p: among them, after the
  // edges whose side, area and ring come before these (area: for a side
  // above, minus the ring's area, else its area; kFirst: before every ring
  // of that side).
  struct Along {
    Spot p;
    bool above;
    Int128 area;
    uint32_t ring;
  };
  static constexpr Int128 kFirst = -(Int128{1} << 126);

  // Edges by their height where they cross the sweep line, each compared
  // where the later one starts; edges that start at one point, or one on
  // the other, by where they go; edges along one line by the rings' sides
  // and areas.
  struct Order {
    using is_transparent = void;
    const Sweep* sweep;
    [[gnu::always_inline]] bool operator()(uint32_t u, uint32_t v) const {
      return sweep->Lower(u, v);
    }
    [[gnu::always_inline]] bool operator()(uint32_t u, Spot p) const {
      const Edge& s = sweep->edges_[u];
      return Orient(s.a, s.b, p) > 0;
    }
    [[gnu::always_inline]] bool operator()(Spot p, uint32_t u) const {
      const Edge& s = sweep->edges_[u];
      return Orient(s.a, s.b, p) < 0;
    }
    bool operator()(uint32_t u, const Along& k) const {
      const Edge& s = sweep->edges_[u];
      const int o = Orient(s.a, s.b, k.p);
      if (o != 0) return o > 0;
      return sweep->Compare(s, k) < 0;
    }
    bool operator()(const Along& k, uint32_t u) const {
      const Edge& s = sweep->edges_[u];
      const int o = Orient(s.a, s.b, k.p);
      if (o != 0) return o < 0;
      return sweep->Compare(s, k) > 0;
    }
  };
  using Status = std::set<uint32_t, Order>;

  // The inside of one ring, or of several alike, about a point:
  // counterclockwise from one direction to the other, and the rings of
  // least and most area that have it.
  struct Arc {
    Spot from, to;
    uint32_t least, most;
    Int128 leastArea, mostArea;
  };

  // The edges through the point the sweep is at: a few, each listed, or
  // many along one line, from lo to hi, those whose ring's inside lies
  // above from split.
  struct Through {
    std::vector<uint32_t> list;
    bool many = false;
    Status::iterator lo, hi, split;
    bool Empty() const { return list.empty() && !many; }
  };
  // Edges through a point listed one by one.
  static constexpr size_t kFew = 8;

  [[gnu::always_inline]] bool Lower(uint32_t u, uint32_t v) const {
    if (u == v) return false;
    const Edge& s = edges_[u];
    const Edge& t = edges_[v];
    int o;
    if (s.a == t.a) {
      o = Orient(s.a, s.b, t.b);  // t above s
    } else if (t.a < s.a) {
      o = -Orient(t.a, t.b, s.a);  // s starts below t
      if (o == 0 || (!near_.empty() && s.a == at_ && Nearby(v))) o = -Orient(t.a, t.b, s.b);
    } else {
      o = Orient(s.a, s.b, t.a);  // t starts above s
      if (o == 0 || (!near_.empty() && t.a == at_ && Nearby(u))) o = Orient(s.a, s.b, t.b);
    }
    return o != 0 ? o > 0 : Behind(u, v);
  }

  // Of two edges along one line, u is moved off it less far down or
  // further up than v.
  [[gnu::noinline]] bool Behind(uint32_t u, uint32_t v) const {
    const Edge& s = edges_[u];
    const int c = Compare(s, Along{s.a, bool(edges_[v].above), Key(edges_[v]), edges_[v].ring});
    return c != 0 ? c < 0 : u < v;
  }
  static Int128 Abs(Int128 v) { return v < 0 ? -v : v; }
  Int128 Key(const Edge& e) const { return e.above ? -Abs(area_[e.ring]) : Abs(area_[e.ring]); }
  // The edge's side, area and ring against the place's.
  int Compare(const Edge& e, const Along& k) const {
    if (bool(e.above) != k.above) return e.above ? 1 : -1;
    const Int128 key = Key(e);
    if (key != k.area) return key < k.area ? -1 : 1;
    return e.ring < k.ring ? -1 : e.ring > k.ring ? 1 : 0;
  }

  // The edge is taken as passing through the point the sweep is at.
  [[gnu::noinline]] bool Nearby(uint32_t id) const {
    return std::find(near_.begin(), near_.end(), id) != near_.end();
  }

  Spot Point(uint32_t r, uint32_t k) const {
    const uint32_t count = starts_[r + 1] - starts_[r];
    return points_[starts_[r] + (k % count)];
  }
  uint32_t Count(uint32_t r) const { return starts_[r + 1] - starts_[r]; }

  static bool Collinear(const Edge& s, const Edge& t) {
    return Orient(s.a, s.b, t.a) == 0 && Orient(s.a, s.b, t.b) == 0;
  }
  static bool OnLine(const Edge& e, Spot p) { return Orient(e.a, e.b, p) == 0; }

  // p lies within about the gap of the line through the edge (within the
  // gap straight above or below it, or beside it); twice: p's coordinates
  // are doubled.
  bool Close(const Edge& e, Spot p, int64_t twice = 1) const {
    const int64_t dx = e.b.x - e.a.x, dy = e.b.y - e.a.y;
    const Int128 v = Int128{dx} * (p.y - twice * e.a.y) - Int128{dy} * (p.x - twice * e.a.x);
    const int64_t span = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    return (v < 0 ? -v : v) <= Int128{gap_} * twice * span;
  }

  // The place in its ring of the edge's end at p, and in points of its
  // ends.
  uint32_t At(const Edge& e, Spot p) const {
    return (e.a == p) == bool(e.forward) ? e.k : (e.k + 1) % Count(e.ring);
  }
  uint32_t LeftPoint(uint32_t id) const {
    return starts_[edges_[id].ring] + At(edges_[id], edges_[id].a);
  }
  uint32_t RightPoint(uint32_t id) const {
    return starts_[edges_[id].ring] + At(edges_[id], edges_[id].b);
  }

  // Counts work; false once past the budget.
  bool Spend(size_t pairs) {
    work_ += pairs;
    if (work_ > budget_) overrun_ = true;
    return !overrun_;
  }

  void Drop(uint32_t r);
  void Erase(uint32_t id);
  void Crossing(uint32_t u, uint32_t v);
  void FindThrough(Spot p, Through* through);
  bool Meet(Spot p, const std::vector<std::pair<uint32_t, uint32_t>>& vertex, bool query);
  bool Verify(const std::vector<std::pair<uint32_t, uint32_t>>& vertex, const Through& through);
  bool MeetsItself(Spot p, const std::vector<std::pair<uint32_t, uint32_t>>& vertex,
                   const Through& through);
  // The edges through a point listed one by one, and those near it.
  std::array<const std::vector<uint32_t>*, 2> Listed(const Through& through) const {
    return {&through.list, &near_};
  }
  Arc ArcOf(uint32_t ring, Spot from, Spot to) const {
    const Int128 area = Abs(area_[ring]);
    return Arc{from, to, ring, ring, area, area};
  }
  Arc ThroughArc(uint32_t id, Spot p) const;
  bool Contact(std::vector<Arc>* arcs);
  void Probe(Spot limit, bool at, bool met);
  bool Touched(uint32_t id, Spot m) const;
  bool Covered(uint32_t id, Spot m) const;
  void Query(uint32_t r, uint32_t k);

  const std::vector<Spot>& points_;
  const std::vector<uint32_t>& starts_;
  std::vector<uint8_t>& alive_;
  const int64_t gap_;
  Verifier* const verifier_;
  const size_t budget_;

  std::vector<Edge> edges_;  // edge from point k of ring r: starts_[r] + k
  Status status_{Order{this}};
  std::vector<Status::iterator> where_;
  std::vector<uint8_t> in_;          // the edge is in status_
  std::vector<uint32_t> first_;      // each ring's first point, from its start
  std::vector<Int128> area_;         // twice each ring's area, > 0 counterclockwise
  std::vector<uint32_t> untouched_;  // vertices and midpoints of edges no other ring meets
  std::vector<uint32_t> pending_;    // rings given up whose edges are still in status_
  bool draining_ = false;
  size_t dropped_ = 0, work_ = 0;
  bool overrun_ = false;
  std::vector<Near> nears_;
  std::vector<Risk> risks_;
  // The rings that meet at each point where rings meet (many: those along a
  // line through it not listed), and that point for each vertex there.
  std::vector<uint32_t> met_, metFrom_, metAt_;
  std::vector<uint8_t> metMany_;
  std::vector<Below> below_;
  // The midpoints of edges whose left end another ring meets, doubled, to
  // be looked at as the sweep passes them.
  using Midpoint = std::pair<Spot, uint32_t>;
  struct Later {
    bool operator()(const Midpoint& u, const Midpoint& v) const { return v.first < u.first; }
  };
  std::priority_queue<Midpoint, std::vector<Midpoint>, Later> probes_;
  // With a gap, the midpoints no edge passed, and their number in each ring.
  std::vector<Midpoint> doubtful_;
  std::vector<uint32_t> doubts_;
  Spot at_{0, 0};               // the point the sweep is at
  std::vector<uint32_t> near_;  // the edges near it, taken as passing through it
  // Rooms kept from point to point.
  struct Mark {
    uint32_t place, arc;
    bool open;
  };
  struct Side {
    uint32_t ray;
    bool ends;
    uint32_t extent, arc;
  };
  struct {
    std::vector<std::pair<Spot, uint32_t>> rays;
    std::vector<uint32_t> from, to, rank, l, r, stack;
    std::vector<uint8_t> outside;
    std::vector<Mark> marks;
    std::vector<Side> sides;
  } rooms_;
  Through through_;
  std::vector<Arc> arcs_, classes_;
  std::vector<uint32_t> along_, seen_;
};

inline void Sweep::Run(bool query) {
  const uint32_t rings = uint32_t(starts_.size() - 1);
  edges_.assign(points_.size(), Edge{});
  where_.assign(points_.size(), Status::iterator());
  in_.assign(points_.size(), 0);
  status_.clear();
  first_.assign(rings, 0);
  area_.assign(rings, 0);
  untouched_.assign(rings, 0);
  pending_.clear();
  dropped_ = 0;
  work_ = 0;
  overrun_ = false;
  nears_.clear();
  risks_.clear();
  met_.clear();
  metFrom_.assign(1, 0);
  metMany_.clear();
  metAt_.clear();  // made at the first point where rings meet
  below_.assign(rings, Below{kNone, false});
  probes_ = {};
  doubtful_.clear();
  doubts_.assign(rings, 0);
  near_.clear();
  std::vector<std::pair<Spot, uint32_t>> events;  // edge x 2, + 1 at its left end
  events.reserve(2 * points_.size());
  for (uint32_t r = 0; r < rings; ++r) {
    if (!alive_[r]) continue;
    const uint32_t count = Count(r);
    Int128 area = 0;
    uint32_t first = 0;
    for (uint32_t k = 0; k < count; ++k) {
      const Spot p = Point(r, k), q = Point(r, k + 1);
      area += Int128{p.x} * q.y - Int128{q.x} * p.y;
      if (p < Point(r, first)) first = k;
    }
    first_[r] = first;
    area_[r] = area;
    untouched_[r] = 2 * count;
    if (area == 0) {
      alive_[r] = 0;
      ++dropped_;
      continue;
    }
    for (uint32_t k = 0; k < count; ++k) {
      const Spot p = Point(r, k), q = Point(r, k + 1);
      const bool forward = !(q < p);
      // Walked from a to b with the inside on its left, the inside lies
      // above.
      const bool above = forward == (area > 0);
      edges_[starts_[r] + k] = forward ? Edge{p, q, r, k, 1, above} : Edge{q, p, r, k, 0, above};
      const uint32_t id = starts_[r] + k;
      events.push_back({edges_[id].a, 2 * id + 1});
      events.push_back({edges_[id].b, 2 * id});
    }
  }
  std::sort(events.begin(), events.end(), [](const auto& u, const auto& v) {
    return u.first < v.first || (u.first == v.first && u.second < v.second);
  });

  std::vector<uint32_t> at;                           // edges at a point
  std::vector<std::pair<uint32_t, uint32_t>> vertex;  // rings with a vertex there, and which
  for (size_t e = 0; e < events.size();) {
    const Spot p = events[e].first;
    const Spot twice{2 * p.x, 2 * p.y};
    if (query && !probes_.empty() && probes_.top().first < twice) Probe(twice, false, false);
    if (overrun_) return;
    size_t end = e;
    while (end < events.size() && events[end].first == p) ++end;
    // The edges that end here leave the line first.
    at.clear();
    for (size_t m = e; m < end; ++m) {
      const uint32_t id = events[m].second / 2;
      if (alive_[edges_[id].ring]) at.push_back(id);
    }
    for (size_t m = e; m < end; ++m) {
      const uint32_t id = events[m].second / 2;
      if (!(events[m].second & 1) && in_[id]) Erase(id);
    }
    e = end;
    // The rings with a vertex here, each once, by its two edges.
    std::sort(at.begin(), at.end(),
              [&](uint32_t u, uint32_t v) { return edges_[u].ring < edges_[v].ring; });
    vertex.clear();
    for (size_t m = 0; m < at.size();) {
      const uint32_t r = edges_[at[m]].ring;
      size_t next = m;
      while (next < at.size() && edges_[at[next]].ring == r) ++next;
      if (alive_[r]) {
        if (next - m != 2) {
          Drop(r);  // a ring that comes back to a point
        } else {
          vertex.push_back({r, At(edges_[at[m]], p)});
        }
      }
      m = next;
    }
    at_ = p;
    const bool met = Meet(p, vertex, query);
    if (overrun_) return;
    if (query && !probes_.empty() && probes_.top().first == twice) Probe(twice, true, met);
    // The edges that start here, by where they go.
    for (uint32_t id : at) {
      if (!alive_[edges_[id].ring] || !(edges_[id].a == p) || in_[id]) continue;
      const auto it = status_.insert(id).first;
      where_[id] = it;
      in_[id] = 1;
      if (it != status_.begin()) Crossing(*std::prev(it), id);
      if (in_[id] && std::next(where_[id]) != status_.end()) Crossing(id, *std::next(where_[id]));
    }
    // The midpoint of each, when another ring meets its left end: met by an
    // edge of another ring along it that reaches that far, or looked at
    // when the sweep passes it.
    if (query && met) {
      for (uint32_t id : at) {
        if (!in_[id] || !(edges_[id].a == p)) continue;
        const Edge& s = edges_[id];
        const Spot m{s.a.x + s.b.x, s.a.y + s.b.y};
        if (Covered(id, m)) {
          --untouched_[s.ring];
        } else {
          probes_.push({m, id});
        }
      }
    }
    near_.clear();
    if (!query) continue;
    for (const auto& [r, k] : vertex)
      if (alive_[r] && k == first_[r]) Query(r, k);
  }
  if (!query) return;
  Probe(Spot{INT64_MAX, INT64_MAX}, false, false);
  if (overrun_) return;
  for (const auto& [m, id] : doubtful_) {
    const uint32_t r = edges_[id].ring;
    if (!alive_[r] || untouched_[r] != doubts_[r]) continue;
    if (!Spend(1)) return;
    if (!verifier_ || verifier_->Crowded(m, r)) {
      --untouched_[r];
      --doubts_[r];
    } else {
      doubts_[r] = 0;  // a midpoint no other ring comes near: no risk
    }
  }
  // The rings that meet every vertex of a ring whose every vertex and
  // midpoint other rings meet.
  std::vector<uint32_t> mark(rings, 0), common;
  uint32_t stamp = 0;
  for (uint32_t r = 0; r < rings; ++r) {
    if (!alive_[r] || untouched_[r] != 0) continue;
    bool many = false;
    for (uint32_t k = 0; k < Count(r) && !many; ++k) many = metMany_[metAt_[starts_[r] + k]];
    if (many) {
      risks_.push_back({r, kNone});
      continue;
    }
    const uint32_t c = metAt_[starts_[r]];
    common.clear();
    for (uint32_t m = metFrom_[c]; m < metFrom_[c + 1]; ++m)
      if (met_[m] != r) common.push_back(met_[m]);
    for (uint32_t k = 1; k < Count(r) && !common.empty(); ++k) {
      const uint32_t at = metAt_[starts_[r] + k];
      if (!Spend(metFrom_[at + 1] - metFrom_[at] + common.size())) return;
      ++stamp;
      for (uint32_t m = metFrom_[at]; m < metFrom_[at + 1]; ++m) mark[met_[m]] = stamp;
      common.erase(std::remove_if(common.begin(), common.end(),
                                  [&](uint32_t t) { return mark[t] != stamp; }),
                   common.end());
    }
    for (uint32_t t : common) risks_.push_back({r, t});
  }
}

// What meets at p: the rings with a vertex there and the edges through it
// (or near it, with a gap). Rings that cross or meet themselves there are
// given up. True when two rings or more meet.
inline bool Sweep::Meet(Spot p, const std::vector<std::pair<uint32_t, uint32_t>>& vertex,
                        bool query) {
  Through& through = through_;
  std::vector<Arc>& arcs = arcs_;
  size_t meeting = 0;
  for (bool first = true;; first = false) {
    const size_t dropped = dropped_;
    FindThrough(p, &through);
    if (overrun_) return false;
    if (first) {
      // With a gap, the edges about the point that come near it are taken as
      // passing through it.
      if (gap_ > 0) {
        if (through.hi != status_.end() && Close(edges_[*through.hi], p))
          near_.push_back(*through.hi);
        if (through.lo != status_.begin() && Close(edges_[*std::prev(through.lo)], p))
          near_.push_back(*std::prev(through.lo));
        for (uint32_t id : near_) {
          for (const auto& [r, k] : vertex) {
            if (!alive_[r] || !alive_[edges_[id].ring]) continue;
            if (edges_[id].ring == r) {
              Drop(r);
              continue;
            }
            nears_.push_back({starts_[r] + k, edges_[id].ring, edges_[id].k});
          }
        }
        if (verifier_ && !Verify(vertex, through)) return false;
      }
      if (dropped_ != dropped) continue;
    }
    // A ring alone here: its two edges must not turn back along each other.
    if (vertex.size() == 1 && through.Empty() && near_.empty()) {
      const auto [r, k] = vertex[0];
      if (!alive_[r]) return false;
      const Spot u = Point(r, k + 1), v = Point(r, k + Count(r) - 1);
      if (Orient(p, u, v) == 0 && SameWay({u.x - p.x, u.y - p.y}, {v.x - p.x, v.y - p.y})) Drop(r);
      return false;
    }
    if (MeetsItself(p, vertex, through)) continue;
    // Each ring's inside about the point.
    arcs.clear();
    meeting = 0;
    for (const auto& [r, k] : vertex) {
      if (!alive_[r]) continue;
      const uint32_t count = Count(r);
      const Spot out = Point(r, k + 1), in = Point(r, k + count - 1);
      const Spot d1{out.x - p.x, out.y - p.y}, d2{in.x - p.x, in.y - p.y};
      if (SameWay(d1, d2)) {
        Drop(r);  // an edge that turns back along the one before it
        continue;
      }
      arcs.push_back(area_[r] > 0 ? ArcOf(r, d1, d2) : ArcOf(r, d2, d1));
      ++meeting;
    }
    if (dropped_ != dropped) continue;
    for (const std::vector<uint32_t>* list : Listed(through)) {
      for (uint32_t id : *list) {
        if (!alive_[edges_[id].ring]) continue;
        arcs.push_back(ThroughArc(id, p));
        ++meeting;
      }
    }
    if (through.many) {
      // The rings along the line: those whose insides lie below it, the
      // smallest lowest, then those whose insides lie above, the largest
      // lowest. Each side is one inside about the point.
      const Edge& line = edges_[*through.lo];
      const Spot left{line.a.x - p.x, line.a.y - p.y}, right{line.b.x - p.x, line.b.y - p.y};
      if (through.split != through.lo) {
        const Edge& least = edges_[*through.lo];
        const Edge& most = edges_[*std::prev(through.split)];
        arcs.push_back(
            {left, right, least.ring, most.ring, Abs(area_[least.ring]), Abs(area_[most.ring])});
      }
      if (through.split != through.hi) {
        const Edge& most = edges_[*through.split];
        const Edge& least = edges_[*std::prev(through.hi)];
        arcs.push_back(
            {right, left, least.ring, most.ring, Abs(area_[least.ring]), Abs(area_[most.ring])});
      }
      meeting += kFew + 1;
    }
    if (meeting < 2) return false;
    if (!Spend(arcs.size())) return false;
    if (!Contact(&arcs)) break;
    if (overrun_) return false;
  }
  // Every ring with a vertex here meets another here.
  for (const auto& [r, k] : vertex)
    if (alive_[r]) --untouched_[r];
  if (query) {
    for (const auto& [r, k] : vertex)
      if (alive_[r]) met_.push_back(r);
    for (const std::vector<uint32_t>* list : Listed(through))
      for (uint32_t id : *list)
        if (alive_[edges_[id].ring]) met_.push_back(edges_[id].ring);
    if (!Spend(met_.size() - metFrom_.back())) return false;
    metFrom_.push_back(uint32_t(met_.size()));
    metMany_.push_back(through.many);
    if (metAt_.empty()) metAt_.assign(points_.size(), kNone);
    for (const auto& [r, k] : vertex)
      if (alive_[r]) metAt_[starts_[r] + k] = uint32_t(metFrom_.size() - 2);
  }
  return true;
}

// The edges through p: listed when they are few, or when they are not all
// along one line (before points near edges are settled); else the ends of
// each side of them along their line.
inline void Sweep::FindThrough(Spot p, Through* through) {
  through->list.clear();
  through->many = false;
  through->lo = status_.lower_bound(p);
  auto it = through->lo;
  for (; it != status_.end() && OnLine(edges_[*it], p); ++it) {
    if (through->list.size() == kFew) break;
    through->list.push_back(*it);
  }
  through->hi = it;
  if (through->list.size() < kFew || it == status_.end() || !OnLine(edges_[*it], p)) return;
  through->hi = status_.upper_bound(p);
  if (!Collinear(edges_[*through->lo], edges_[*std::prev(through->hi)])) {
    for (; it != through->hi; ++it) through->list.push_back(*it);
    Spend(through->list.size());
    return;
  }
  through->list.clear();
  through->many = true;
  through->split = status_.lower_bound(Along{p, true, kFirst, 0});
}

// Each point of a ring with a vertex here on an edge through it lies on
// that edge by the caller's rule; else both rings are given up. Points on
// a clean row or column of the grid lie on every edge along it. False past
// the budget.
inline bool Sweep::Verify(const std::vector<std::pair<uint32_t, uint32_t>>& vertex,
                          const Through& through) {
  if (through.Empty()) return true;
  std::vector<uint32_t>& along = along_;
  along = through.list;
  if (through.many) {
    const Edge& line = edges_[*through.lo];
    const bool horizontal = line.a.y == line.b.y, upright = line.a.x == line.b.x;
    bool clean = horizontal || upright;
    for (const auto& [r, k] : vertex)
      if (clean && alive_[r]) clean = verifier_->Clean(starts_[r] + k, horizontal);
    if (!clean)
      for (auto it = through.lo; it != through.hi; ++it) along.push_back(*it);
  }
  if (!Spend(along.size() * vertex.size())) return false;
  for (const auto& [r, k] : vertex) {
    for (uint32_t id : along) {
      const Edge& e = edges_[id];
      if (!alive_[r] || !alive_[e.ring] || e.ring == r) continue;
      if (verifier_->On(starts_[r] + k, e.ring, e.k)) continue;
      Drop(r);
      Drop(e.ring);
    }
  }
  return true;
}

// A ring with a vertex here and an edge through here, or with two edges
// through here, meets itself: given up. True when one was.
inline bool Sweep::MeetsItself(Spot p, const std::vector<std::pair<uint32_t, uint32_t>>& vertex,
                               const Through& through) {
  const size_t dropped = dropped_;
  std::vector<uint32_t>& seen = seen_;
  seen.clear();
  for (const auto& [r, k] : vertex)
    if (alive_[r]) seen.push_back(r);
  for (const std::vector<uint32_t>* list : Listed(through))
    for (uint32_t id : *list)
      if (alive_[edges_[id].ring]) seen.push_back(edges_[id].ring);
  std::sort(seen.begin(), seen.end());
  for (size_t m = 1; m < seen.size(); ++m)
    if (seen[m] == seen[m - 1]) Drop(seen[m]);
  if (through.many) {
    // An edge of the ring along the line, on either side of it.
    for (const auto& [r, k] : vertex) {
      for (const bool above : {false, true}) {
        if (!alive_[r]) continue;
        const auto it =
            status_.lower_bound(Along{p, above, above ? -Abs(area_[r]) : Abs(area_[r]), r});
        if (it != status_.end() && OnLine(edges_[*it], p) && edges_[*it].ring == r) Drop(r);
      }
    }
  }
  return dropped_ != dropped;
}

// The inside of the edge's ring about p, a point inside the edge.
inline Sweep::Arc Sweep::ThroughArc(uint32_t id, Spot p) const {
  const Edge& t = edges_[id];
  const Spot out = Point(t.ring, t.k + 1), in = Point(t.ring, t.k);
  const Spot d1{out.x - p.x, out.y - p.y}, d2{in.x - p.x, in.y - p.y};
  return area_[t.ring] > 0 ? ArcOf(t.ring, d1, d2) : ArcOf(t.ring, d2, d1);
}

inline void Sweep::Drop(uint32_t r) {
  if (!alive_[r]) return;
  alive_[r] = 0;
  ++dropped_;
  pending_.push_back(r);
  if (draining_) return;
  draining_ = true;
  while (!pending_.empty()) {
    const uint32_t ring = pending_.back();
    pending_.pop_back();
    for (uint32_t id = starts_[ring]; id < starts_[ring + 1]; ++id)
      if (in_[id]) Erase(id);
  }
  draining_ = false;
}

// The edge leaves the status; the two about it become neighbours.
inline void Sweep::Erase(uint32_t id) {
  const auto it = where_[id];
  const auto next = std::next(it);
  const bool first = it == status_.begin();
  const uint32_t before = first ? kNone : *std::prev(it);
  status_.erase(it);
  in_[id] = 0;
  if (!first && next != status_.end()) Crossing(before, *next);
}

// Two neighbouring edges that cross at a point inside both: with a gap, an
// end of one about the gap from the other is a point near an edge, taken
// as lying on it; else both rings (or the one) are given up.
inline void Sweep::Crossing(uint32_t u, uint32_t v) {
  const Edge& s = edges_[u];
  const Edge& t = edges_[v];
  if (s.ring == t.ring) {  // a ring's two edges about a vertex meet there alone
    const uint32_t count = Count(s.ring);
    if ((s.k + 1) % count == t.k || (t.k + 1) % count == s.k) return;
  }
  const int o1 = Orient(s.a, s.b, t.a), o2 = Orient(s.a, s.b, t.b);
  const int o3 = Orient(t.a, t.b, s.a), o4 = Orient(t.a, t.b, s.b);
  if (!(o1 * o2 < 0 && o3 * o4 < 0)) return;
  const uint32_t rs = s.ring, rt = t.ring;
  if (gap_ > 0 && rs != rt) {
    bool near = false;
    const uint32_t ends[2][2] = {{u, v}, {v, u}};
    for (const auto& [mine, other] : ends) {
      const Edge& o = edges_[other];
      for (const uint32_t point : {LeftPoint(mine), RightPoint(mine)}) {
        if (!Close(o, points_[point])) continue;
        nears_.push_back({point, o.ring, o.k});
        near = true;
      }
    }
    if (near) return;
  }
  Drop(rs);
  Drop(rt);
}

// The insides about one point must nest or keep apart; two that run along
// one ray from it, the inside of one holding the other's, must hold as the
// rings' areas say. Rings that do not are given up, two at a time; true
// when some were.
//
// Insides alike (those of the rings along one line on one side of it, or
// rings that leave the point alike) are taken once. The directions are
// ranked about the point; each inside is an interval of ranks, or, when it
// turns past the first rank, the outside of one. The intervals nest as
// brackets; those whose outside is the inside all hold the first rank, so
// they nest in a line, and none lies within an interval that is an inside.
// Along a ray, the insides that start there (turning counterclockwise) hold
// one another as far as they turn, and so do those that end there; the
// insides of one start and of one end do not overlap.
inline bool Sweep::Contact(std::vector<Arc>* arcs) {
  std::sort(arcs->begin(), arcs->end(), [](const Arc& u, const Arc& v) {
    if (!SameWay(u.from, v.from)) return TurnsBefore(u.from, v.from);
    return TurnsBefore(u.to, v.to);
  });
  std::vector<Arc>& classes = classes_;
  classes.clear();
  for (const Arc& a : *arcs) {
    if (!classes.empty() && SameWay(classes.back().from, a.from) &&
        SameWay(classes.back().to, a.to)) {
      Arc& c = classes.back();
      if (a.leastArea < c.leastArea) c.least = a.least, c.leastArea = a.leastArea;
      if (a.mostArea > c.mostArea) c.most = a.most, c.mostArea = a.mostArea;
      continue;
    }
    classes.push_back(a);
  }
  const uint32_t n = uint32_t(classes.size());
  if (n < 2) return false;
  if (!Spend(n)) return false;
  // Direction, class x 2 (+ 1: where it ends).
  std::vector<std::pair<Spot, uint32_t>>& rays = rooms_.rays;
  rays.clear();
  for (uint32_t i = 0; i < n; ++i) {
    rays.push_back({classes[i].from, 2 * i});
    rays.push_back({classes[i].to, 2 * i + 1});
  }
  std::sort(rays.begin(), rays.end(),
            [](const auto& u, const auto& v) { return TurnsBefore(u.first, v.first); });
  std::vector<uint32_t>&from = rooms_.from, &to = rooms_.to, &rank = rooms_.rank;
  from.resize(n);
  to.resize(n);
  rank.resize(rays.size());
  for (size_t m = 0; m < rays.size(); ++m) {
    rank[m] = m > 0 && SameWay(rays[m - 1].first, rays[m].first) ? rank[m - 1] : uint32_t(m);
    (rays[m].second & 1 ? to : from)[rays[m].second / 2] = rank[m];
  }
  std::vector<uint32_t>&l = rooms_.l, &r = rooms_.r;
  std::vector<uint8_t>& outside = rooms_.outside;
  l.resize(n);
  r.resize(n);
  outside.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    outside[i] = from[i] > to[i];
    l[i] = std::min(from[i], to[i]);
    r[i] = std::max(from[i], to[i]);
  }
  std::vector<Mark>& marks = rooms_.marks;
  marks.clear();
  for (uint32_t i = 0; i < n; ++i) {
    marks.push_back({l[i], i, true});
    marks.push_back({r[i], i, false});
  }
  std::sort(marks.begin(), marks.end(), [&](const Mark& x, const Mark& y) {
    if (x.place != y.place) return x.place < y.place;
    if (x.open != y.open) return !x.open;  // an interval ends before the next begins
    const uint32_t a = x.arc, b = y.arc;
    if (!x.open) {
      if (l[a] != l[b]) return l[a] > l[b];  // the inner first
      if (outside[a] != outside[b]) return !outside[a];
      return a > b;
    }
    if (r[a] != r[b]) return r[a] > r[b];  // the outer first
    if (outside[a] != outside[b]) return bool(outside[a]);
    return a < b;
  });
  uint32_t bad1 = kNone, bad2 = kNone;
  std::vector<uint32_t>& stack = rooms_.stack;
  stack.clear();
  uint32_t insides = 0, lastOutside = kNone;
  for (const Mark& m : marks) {
    const uint32_t a = m.arc;
    if (m.open) {
      if (outside[a] && insides > 0) {
        uint32_t k = uint32_t(stack.size());
        while (outside[stack[k - 1]]) --k;
        bad1 = a, bad2 = stack[k - 1];
        break;
      }
      if (outside[a] && lastOutside != kNone) {
        bad1 = a, bad2 = lastOutside;
        break;
      }
      stack.push_back(a);
      insides += !outside[a];
    } else {
      if (stack.back() != a) {
        bad1 = a, bad2 = stack.back();
        break;
      }
      stack.pop_back();
      if (outside[a]) {
        lastOutside = a;
      } else {
        --insides;
      }
    }
  }
  if (bad1 != kNone) {
    Drop(classes[bad1].least);
    Drop(classes[bad2].least);
    return true;
  }
  // Along each ray, by how far the insides turn from it: the one that
  // turns less lies inside the other, and its ring's area is the smaller.
  const uint32_t turn = uint32_t(rays.size());
  std::vector<Side>& sides = rooms_.sides;
  sides.clear();
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t extent = (to[i] + turn - from[i]) % turn;
    sides.push_back({from[i], false, extent, i});
    sides.push_back({to[i], true, extent, i});
  }
  std::sort(sides.begin(), sides.end(), [](const Side& x, const Side& y) {
    if (x.ray != y.ray) return x.ray < y.ray;
    if (x.ends != y.ends) return !x.ends;
    return x.extent < y.extent;
  });
  for (size_t m = 1; m < sides.size(); ++m) {
    const Side &inner = sides[m - 1], &outer = sides[m];
    if (inner.ray != outer.ray || inner.ends != outer.ends) continue;
    const Arc &a = classes[inner.arc], &b = classes[outer.arc];
    if (a.mostArea < b.leastArea) continue;
    Drop(a.most);
    Drop(b.least);
    return true;
  }
  return false;
}

// The midpoints passed before `limit` (doubled), or, with `at`, at it: one
// that another ring meets (on an edge of it, or near one with a gap; at the
// point, `met`) is a point of its ring that other rings meet.
inline void Sweep::Probe(Spot limit, bool at, bool met) {
  while (!probes_.empty()) {
    const auto [m, id] = probes_.top();
    if (at ? !(m == limit) : !(m < limit)) return;
    probes_.pop();
    const uint32_t r = edges_[id].ring;
    if (!alive_[r] || !in_[id]) continue;
    if (!Spend(1)) return;
    if (at ? met : Touched(id, m)) {
      --untouched_[r];
    } else if (!at && gap_ > 0) {
      // A point of another ring on the edge may lie within the gap of the
      // midpoint without being at it (the grid's rounding of both): asked
      // after the run, of the rings whose every other vertex and midpoint
      // other rings meet.
      doubtful_.push_back({m, id});
      ++doubts_[r];
    }
  }
}

// An edge of another ring passes through (or with a gap, near) m, doubled,
// a point inside edge id between two points of the sweep.
inline bool Sweep::Touched(uint32_t id, Spot m) const {
  const uint32_t r = edges_[id].ring;
  for (const bool up : {true, false}) {
    auto it = where_[id];
    for (size_t n = 0;; ++n) {
      if (up) {
        if (++it == status_.end()) break;
      } else {
        if (it == status_.begin()) break;
        --it;
      }
      const Edge& f = edges_[*it];
      const Spot a{2 * f.a.x, 2 * f.a.y}, b{2 * f.b.x, 2 * f.b.y};
      if (Orient(a, b, m) != 0) {
        if (gap_ > 0 && Close(f, m, 2)) return true;
        break;
      }
      if (f.ring != r || n == kFew) return true;
    }
  }
  return false;
}

// An edge of another ring along edge id, there from its left end on,
// reaches m, its midpoint doubled.
inline bool Sweep::Covered(uint32_t id, Spot m) const {
  const Edge& e = edges_[id];
  for (const bool up : {true, false}) {
    auto it = where_[id];
    for (size_t n = 0; n < kFew; ++n) {
      if (up) {
        if (++it == status_.end()) break;
      } else {
        if (it == status_.begin()) break;
        --it;
      }
      const Edge& f = edges_[*it];
      if (!Collinear(e, f)) break;
      if (f.ring != e.ring && !(Spot{2 * f.b.x, 2 * f.b.y} < m)) return true;
    }
  }
  return false;
}

// The edge just below ring r's first edge where it leaves its first point
// k.
inline void Sweep::Query(uint32_t r, uint32_t k) {
  const uint32_t count = Count(r);
  uint32_t e1 = starts_[r] + k, e2 = starts_[r] + (k + count - 1) % count;
  if (!in_[e1] || !in_[e2]) return;
  if (Orient(edges_[e2].a, edges_[e2].b, edges_[e1].b) > 0) std::swap(e1, e2);
  Spend(1);
  const auto it = where_[e1];
  if (it == status_.begin()) return;
  const Edge& below = edges_[*std::prev(it)];
  below_[r] = {below.ring, bool(below.above)};
}

}  // namespace ringnesting
}  // namespace geometry
