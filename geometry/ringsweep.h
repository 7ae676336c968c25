// The edges of a region's rings swept from left to right, for the nesting of
// geometry/ringnesting.h: which rings cross another or themselves, where
// rings touch and whether they only touch, and what lies just below each
// ring's first edge.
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
//    crossing at a vertex or along an edge they share; the two ends of a
//    stretch two rings share must agree on which holds which, or that
//    neither does).
// With a gap (floating points), a point within about the gap of an edge of
// another ring, but at a vertex they share, is reported (Nears) and taken
// for the rest of the run as lying on the edge: the caller adds it to the
// edge when it lies on it, or gives up both rings, and sweeps again. A
// point that near an edge of its own ring gives up the ring.
// Two edges of rings kept meet only at points that are vertices of one of
// them, or along a stretch both run, and then touch without crossing: the
// rings kept nest as a tree, and each either holds another, lies inside
// it, or lies apart from it, as every point of its border not on the other
// says.
//
// Risks (with `query`): each ring kept with all its vertices on another
// ring, and that ring: the rule's test then looks at the midpoints of its
// edges, which the sweep does not.
//
// Below (with `query`): for each ring kept, the edges just below its first
// edge (of the two at its first point, the lower), where that edge leaves
// the point: the rings of the edges that run along it there ("along"), and
// the rings of the first edge below those and of the edges that run along
// that one. Rings given up while the sweep ran may have served another
// ring's list, and points near edges were taken as on them: the lists hold
// only when nothing was given up and no point was found near an edge.
//
// Cost: sorting the points and a search of the edges crossing the sweep
// line for each, about P log P; where k rings meet at a point, k log k more.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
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

// (b - a) x (c - a), by its sign; coordinates within 2^42.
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
  // Ring `ring` has all its vertices on ring `on`.
  struct Risk {
    uint32_t ring, on;
  };
  // A ring met just below a ring's first edge; along: it runs along it.
  struct Below {
    uint32_t ring;
    bool along;
  };

  // points: each ring's points, from starts[r] to starts[r + 1]; at least
  // three, no closing point, none the same as the one before it. alive:
  // the rings to sweep. gap: 0 for integer points.
  Sweep(const std::vector<Spot>* points, const std::vector<uint32_t>* starts,
        std::vector<uint8_t>* alive, int64_t gap)
      : points_(*points), starts_(*starts), alive_(*alive), gap_(gap) {}

  // One run over the rings alive; with query, the lists below first edges
  // and the risks too.
  void Run(bool query);

  // The rings given up by the run.
  size_t Dropped() const { return dropped_; }
  const std::vector<Near>& Nears() const { return nears_; }
  const std::vector<Risk>& Risks() const { return risks_; }
  // Ring r's first point (the lowest of its leftmost), from its start, and
  // twice the area it closes, as the run found them.
  uint32_t FirstOf(uint32_t r) const { return first_[r]; }
  Int128 TwiceArea(uint32_t r) const { return area_[r] < 0 ? -area_[r] : area_[r]; }
  // What lies below ring r's first edge.
  std::pair<const Below*, const Below*> BelowOf(uint32_t r) const {
    const Below* from = belowList_.data() + below_[r].first;
    return {from, from + below_[r].second};
  }

 private:
  // a is left of b (below it when the edge is upright); k: the edge runs
  // from point k of its ring to the next; forward: a is point k.
  struct Edge {
    Spot a, b;
    uint32_t ring;
    uint32_t k : 31, forward : 1;
  };

  // Edges by their height where they cross the sweep line, each compared
  // where the later one starts; edges that start at one point, or one on
  // the other, by where they go; edges along one line by their place.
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
  };
  using Status = std::set<uint32_t, Order>;

  // The inside of a ring about a point: counterclockwise from one
  // direction to the other.
  struct Arc {
    uint32_t ring;
    Spot from, to;
  };

  [[gnu::always_inline]] bool Lower(uint32_t u, uint32_t v) const {
    if (u == v) return false;
    const Edge& s = edges_[u];
    const Edge& t = edges_[v];
    int o;
    if (s.a == t.a) {
      o = Orient(s.a, s.b, t.b);  // t above s
    } else if (t.a < s.a) {
      o = -Orient(t.a, t.b, s.a);  // s starts below t
      if (o == 0 || (!through_.empty() && s.a == at_ && Through(v))) o = -Orient(t.a, t.b, s.b);
    } else {
      o = Orient(s.a, s.b, t.a);  // t starts above s
      if (o == 0 || (!through_.empty() && t.a == at_ && Through(u))) o = Orient(s.a, s.b, t.b);
    }
    return o != 0 ? o > 0 : u < v;
  }

  // The edge is taken as passing through the point the sweep is at.
  [[gnu::noinline]] bool Through(uint32_t id) const {
    return std::find(through_.begin(), through_.end(), id) != through_.end();
  }

  Spot Point(uint32_t r, uint32_t k) const {
    const uint32_t count = starts_[r + 1] - starts_[r];
    return points_[starts_[r] + (k % count)];
  }
  uint32_t Count(uint32_t r) const { return starts_[r + 1] - starts_[r]; }

  static bool Collinear(const Edge& s, const Edge& t) {
    return Orient(s.a, s.b, t.a) == 0 && Orient(s.a, s.b, t.b) == 0;
  }

  // p lies within about the gap of the line through the edge (within the
  // gap straight above or below it, or beside it).
  bool Close(const Edge& e, Spot p) const {
    const int64_t dx = e.b.x - e.a.x, dy = e.b.y - e.a.y;
    const Int128 v = Int128{dx} * (p.y - e.a.y) - Int128{dy} * (p.x - e.a.x);
    const int64_t span = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    return (v < 0 ? -v : v) <= Int128{gap_} * span;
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

  void Drop(uint32_t r);
  void Erase(uint32_t id);
  void Crossing(uint32_t u, uint32_t v);
  void Contact(std::vector<Arc>* arcs);
  void Query(uint32_t r, uint32_t k);

  const std::vector<Spot>& points_;
  const std::vector<uint32_t>& starts_;
  std::vector<uint8_t>& alive_;
  const int64_t gap_;

  std::vector<Edge> edges_;  // edge from point k of ring r: starts_[r] + k
  Status status_{Order{this}};
  std::vector<Status::iterator> where_;
  std::vector<uint8_t> in_;          // the edge is in status_
  std::vector<uint32_t> first_;      // each ring's first point, from its start
  std::vector<Int128> area_;         // twice each ring's area, > 0 counterclockwise
  std::vector<uint32_t> untouched_;  // vertices no other ring meets
  std::vector<uint32_t> pending_;    // rings given up whose edges are still in status_
  bool draining_ = false;
  size_t dropped_ = 0;
  std::vector<Near> nears_;
  std::vector<Risk> risks_;
  // The rings that meet at each point where rings meet, and that point for
  // each vertex there.
  std::vector<uint32_t> met_, metFrom_, metAt_;
  std::unordered_map<uint64_t, uint8_t> pairs_;       // what two rings along one stretch are
  std::vector<std::pair<uint32_t, uint32_t>> below_;  // each ring's place in belowList_, and count
  std::vector<Below> belowList_;
  Spot at_{0, 0};                  // the point the sweep is at
  std::vector<uint32_t> through_;  // the edges through it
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
  nears_.clear();
  risks_.clear();
  met_.clear();
  metFrom_.assign(1, 0);
  metAt_.clear();  // made at the first point where rings meet
  pairs_.clear();
  below_.assign(rings, {0, 0});
  belowList_.clear();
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
      edges_[starts_[r] + k] = q < p ? Edge{q, p, r, k, 0} : Edge{p, q, r, k, 1};
    }
    first_[r] = first;
    area_[r] = area;
    untouched_[r] = count;
    if (area == 0) {
      alive_[r] = 0;
      ++dropped_;
      continue;
    }
    for (uint32_t k = 0; k < count; ++k) {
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
  std::vector<Arc> arcs;
  for (size_t e = 0; e < events.size();) {
    const Spot p = events[e].first;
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
    // The edges through the point; with a gap, those about it that come
    // near it are taken as passing through it.
    at_ = p;
    through_.clear();
    const auto lo = status_.lower_bound(p);
    auto hi = lo;
    for (; hi != status_.end() && Orient(edges_[*hi].a, edges_[*hi].b, p) == 0; ++hi)
      through_.push_back(*hi);
    if (gap_ > 0) {
      if (hi != status_.end() && Close(edges_[*hi], p)) through_.push_back(*hi);
      if (lo != status_.begin() && Close(edges_[*std::prev(lo)], p))
        through_.push_back(*std::prev(lo));
      for (uint32_t id : through_) {
        for (const auto& [r, k] : vertex) {
          if (!alive_[r]) continue;
          if (edges_[id].ring == r) {
            Drop(r);
            continue;
          }
          nears_.push_back({starts_[r] + k, edges_[id].ring, edges_[id].k});
        }
      }
    }
    // A ring alone here: its two edges must not turn back along each other.
    if (vertex.size() == 1 && through_.empty()) {
      const uint32_t r = vertex[0].first;
      const Edge *f = nullptr, *g = nullptr;
      for (uint32_t id : at) (f ? g : f) = &edges_[id];
      if (alive_[r] && f && g) {
        const Spot u = f->a == p ? f->b : f->a, v = g->a == p ? g->b : g->a;
        if (Orient(p, u, v) == 0 && SameWay({u.x - p.x, u.y - p.y}, {v.x - p.x, v.y - p.y}))
          Drop(r);
      }
    }
    // What meets here, each ring's inside about the point.
    arcs.clear();
    for (const auto& [r, k] : vertex) {
      if (!alive_[r] || (vertex.size() == 1 && through_.empty())) continue;
      const uint32_t count = Count(r);
      const Spot out = Point(r, k + 1), in = Point(r, k + count - 1);
      const Spot d1{out.x - p.x, out.y - p.y}, d2{in.x - p.x, in.y - p.y};
      if (SameWay(d1, d2)) {
        Drop(r);  // an edge that turns back along the one before it
        continue;
      }
      arcs.push_back(area_[r] > 0 ? Arc{r, d1, d2} : Arc{r, d2, d1});
    }
    for (uint32_t id : through_) {
      const Edge& t = edges_[id];
      if (!alive_[t.ring]) continue;
      const Spot out = Point(t.ring, t.k + 1), in = Point(t.ring, t.k);
      const Spot d1{out.x - p.x, out.y - p.y}, d2{in.x - p.x, in.y - p.y};
      arcs.push_back(area_[t.ring] > 0 ? Arc{t.ring, d1, d2} : Arc{t.ring, d2, d1});
    }
    if (arcs.size() > 1) {
      // A ring twice about the point meets itself.
      std::vector<uint32_t> seen;
      for (const Arc& arc : arcs) seen.push_back(arc.ring);
      std::sort(seen.begin(), seen.end());
      for (size_t m = 1; m < seen.size(); ++m)
        if (seen[m] == seen[m - 1]) Drop(seen[m]);
      Contact(&arcs);
      if (query) {
        for (const Arc& arc : arcs) met_.push_back(arc.ring);
        metFrom_.push_back(uint32_t(met_.size()));
      }
      if (query && metAt_.empty()) metAt_.assign(points_.size(), kNone);
      for (const auto& [r, k] : vertex) {
        if (!alive_[r]) continue;
        --untouched_[r];
        if (query) metAt_[starts_[r] + k] = uint32_t(metFrom_.size() - 2);
      }
    }
    // The edges that start here, by where they go.
    for (uint32_t id : at) {
      if (!alive_[edges_[id].ring] || !(edges_[id].a == p) || in_[id]) continue;
      const auto it = status_.insert(id).first;
      where_[id] = it;
      in_[id] = 1;
      if (it != status_.begin()) Crossing(*std::prev(it), id);
      if (in_[id] && std::next(where_[id]) != status_.end()) Crossing(id, *std::next(where_[id]));
    }
    if (!query) continue;
    for (const auto& [r, k] : vertex)
      if (alive_[r] && k == first_[r]) Query(r, k);
  }
  if (!query) return;
  // The rings that meet every vertex of a ring.
  std::vector<uint32_t> mark(rings, 0), common;
  uint32_t stamp = 0;
  for (uint32_t r = 0; r < rings; ++r) {
    if (!alive_[r] || untouched_[r] != 0) continue;
    const uint32_t c = metAt_[starts_[r]];
    common.clear();
    for (uint32_t m = metFrom_[c]; m < metFrom_[c + 1]; ++m)
      if (met_[m] != r) common.push_back(met_[m]);
    for (uint32_t k = 1; k < Count(r) && !common.empty(); ++k) {
      const uint32_t at = metAt_[starts_[r] + k];
      ++stamp;
      for (uint32_t m = metFrom_[at]; m < metFrom_[at + 1]; ++m) mark[met_[m]] = stamp;
      common.erase(std::remove_if(common.begin(), common.end(),
                                  [&](uint32_t t) { return mark[t] != stamp; }),
                   common.end());
    }
    for (uint32_t t : common) risks_.push_back({r, t});
  }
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

// The insides of the rings about one point must nest or keep apart; two
// that run along one edge from it must agree with what they were where
// they met before. Rings that do not are given up, two at a time.
//
// The directions are ranked about the point; each inside is an interval of
// ranks, or, when it turns past the first rank, the outside of one. The
// intervals nest as brackets; those whose outside is the inside all hold
// the first rank, so they nest in a line, and none lies within an interval
// that is an inside.
inline void Sweep::Contact(std::vector<Arc>* arcs) {
  for (;;) {
    arcs->erase(
        std::remove_if(arcs->begin(), arcs->end(), [&](const Arc& a) { return !alive_[a.ring]; }),
        arcs->end());
    const uint32_t n = uint32_t(arcs->size());
    if (n < 2) return;
    std::vector<std::pair<Spot, uint32_t>> rays;  // direction, arc x 2 (+ 1: where it ends)
    for (uint32_t i = 0; i < n; ++i) {
      rays.push_back({(*arcs)[i].from, 2 * i});
      rays.push_back({(*arcs)[i].to, 2 * i + 1});
    }
    std::sort(rays.begin(), rays.end(),
              [](const auto& u, const auto& v) { return TurnsBefore(u.first, v.first); });
    std::vector<uint32_t> from(n), to(n), rank(rays.size());
    for (size_t m = 0; m < rays.size(); ++m) {
      rank[m] = m > 0 && SameWay(rays[m - 1].first, rays[m].first) ? rank[m - 1] : uint32_t(m);
      (rays[m].second & 1 ? to : from)[rays[m].second / 2] = rank[m];
    }
    std::vector<uint32_t> l(n), r(n);
    std::vector<uint8_t> outside(n);
    for (uint32_t i = 0; i < n; ++i) {
      outside[i] = from[i] > to[i];
      l[i] = std::min(from[i], to[i]);
      r[i] = std::max(from[i], to[i]);
    }
    struct Mark {
      uint32_t place, arc;
      bool open;
    };
    std::vector<Mark> marks;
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
    std::vector<uint32_t> stack;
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
    // Two rings along one direction: which holds which, to agree at the
    // other end of what they share.
    auto holds = [&](uint32_t a, uint32_t b) {
      if (!outside[a] && !outside[b]) return l[a] <= l[b] && r[b] <= r[a];
      if (outside[a] && !outside[b]) return r[b] <= l[a] || l[b] >= r[a];
      if (outside[a] && outside[b]) return l[b] <= l[a] && r[a] <= r[b];
      return false;
    };
    for (size_t m = 0; bad1 == kNone && m < rays.size();) {
      size_t next = m + 1;
      while (next < rays.size() && rank[next] == rank[m]) ++next;
      for (size_t x = m; bad1 == kNone && x < next; ++x) {
        for (size_t y = x + 1; y < next; ++y) {
          uint32_t a = rays[x].second / 2, b = rays[y].second / 2;
          if (a == b || (from[a] == from[b] && to[a] == to[b])) continue;
          uint32_t ra = (*arcs)[a].ring, rb = (*arcs)[b].ring;
          if (ra > rb) std::swap(a, b), std::swap(ra, rb);
          const uint8_t what = holds(b, a) ? 1 : holds(a, b) ? 2 : 3;
          const auto [it, made] = pairs_.try_emplace(uint64_t{ra} << 32 | rb, what);
          if (!made && it->second != what) {
            bad1 = a, bad2 = b;
            break;
          }
        }
      }
      m = next;
    }
    if (bad1 == kNone) return;
    Drop((*arcs)[bad1].ring);
    Drop((*arcs)[bad2].ring);
  }
}

// The edges just below ring r's first edge where it leaves its first point
// k: those along it, then the first edge below and those along that one.
inline void Sweep::Query(uint32_t r, uint32_t k) {
  const uint32_t count = Count(r);
  uint32_t e1 = starts_[r] + k, e2 = starts_[r] + (k + count - 1) % count;
  if (!in_[e1] || !in_[e2]) return;
  if (Orient(edges_[e2].a, edges_[e2].b, edges_[e1].b) > 0) std::swap(e1, e2);
  const size_t from = belowList_.size();
  const auto it = where_[e1];
  for (auto up = std::next(it); up != status_.end() && Collinear(edges_[e1], edges_[*up]); ++up)
    belowList_.push_back({edges_[*up].ring, true});
  auto low = it;
  while (low != status_.begin() && Collinear(edges_[e1], edges_[*std::prev(low)])) {
    --low;
    belowList_.push_back({edges_[*low].ring, true});
  }
  if (low != status_.begin()) {
    auto g = std::prev(low);
    const uint32_t ge = *g;
    belowList_.push_back({edges_[ge].ring, false});
    while (g != status_.begin() && Collinear(edges_[ge], edges_[*std::prev(g)])) {
      --g;
      belowList_.push_back({edges_[*g].ring, false});
    }
  }
  below_[r] = {uint32_t(from), uint32_t(belowList_.size() - from)};
}

}  // namespace ringnesting
}  // namespace geometry
