/*
 * Decides how two sets of region rings, A and B, lie to each other (apart, partly overlapping, one
 * within the other, or the same), and can estimate how much of A that B covers. Check compares the
 * boxes, keeps the edges reaching their common x range and passes them, sorted by left end, to
 * Sweep, which reads both insides along a vertical line at each vertex x. EdgesCross then catches
 * crossings between those lines. The pip functions wrap one OverlapCheck per handle and report
 * memory failures through its error.
 */
#include "boundary/rings/rings.h"

#include <algorithm>
#include <new>
#include <vector>

#include "boundary/context/mainintn.h"

namespace {

using Edge = OverlapCheck::Edge;

// A crossing's kind is its set's tag plus an offset from 0 to 4, so A's kinds run 1 to 5 and B's 6
// to 10, and kind >= kTagB tells the sets apart.
constexpr uint32_t kTagA = 1;
constexpr uint32_t kTagB = 6;

// Crossing kinds at a scan line, as offsets from a set's tag.
enum : int { kCross = 0, kStart = 1, kEnd = 2, kVerticalLow = 3, kVerticalHigh = 4 };

// Orders the ends so x1 <= x2 (and y1 <= y2 at equal x); a vertical edge keeps its x in intercept.
// Example: (5,2) to (1,4) becomes (1,4) to (5,2), slope -0.5, intercept 4 + 0.5 = 4.5.
Edge MakeEdge(RingPoint a, RingPoint b, uint32_t tag) {
  if (b.x < a.x || (b.x == a.x && b.y < a.y)) std::swap(a, b);
  Edge e{a.x, a.y, b.x, b.y, 0.0, 0.0, tag};
  if (e.Vertical()) {
    e.intercept = e.x1;
  } else {
    // A horizontal edge is the line y = y1 (slope 0, intercept y1), which is
    // what the general form gives.
    e.slope = static_cast<double>(int64_t{e.y2} - e.y1) / static_cast<double>(int64_t{e.x2} - e.x1);
    e.intercept = e.y1 - e.x1 * e.slope;
  }
  return e;
}

// By left end first, so a sweep by growing x takes edges from the front as their x1 is reached.
bool EdgeBefore(const Edge* a, const Edge* b) {
  if (a->x1 != b->x1) return a->x1 < b->x1;
  if (a->y1 != b->y1) return a->y1 < b->y1;
  int64_t ha = int64_t{a->y2} - a->y1, hb = int64_t{b->y2} - b->y1;
  if (ha != hb) return ha < hb;
  return int64_t{a->x2} - a->x1 < int64_t{b->x2} - b->x1;
}

// Calls f(a, b) for every edge k of every ring of the set: point k to k + 1,
// the last back to point 0.
template <typename F>
void ForEachEdge(const std::vector<RingPoint>& points, int32_t count, F&& f) {
  for (int32_t k = 0; k < count; ++k) f(points[k], points[k + 1 == count ? 0 : k + 1]);
}

// No shared inside gives kApart whatever else was seen; both sets partly outside gives kPartly,
// neither outside kSame.
int CodeOf(bool overlap, bool aOutside, bool bOutside) {
  if (!overlap) return OverlapCheck::kApart;
  if (aOutside && bOutside) return OverlapCheck::kPartly;
  if (bOutside) return OverlapCheck::kAWithinB;
  if (aOutside) return OverlapCheck::kBWithinA;
  return OverlapCheck::kSame;
}

// [lowA, highA) and [lowB, highB) share a point.
bool ExtentsOverlap(int32_t lowA, int32_t highA, int32_t lowB, int32_t highB) {
  // Called with the boxes' max values as open ends, so boxes that only touch are apart: 0 to 10
  // and 10 to 20 give 10 < 10 false and 0 >= 10 false.
  return (lowB >= lowA && lowB < highA) || (lowA >= lowB && lowA < highB);
}

// The two edges (one of A, one of B) cross at a point inside both.
bool ProperCrossing(const Edge& a, const Edge& b) {
  // Strict tests: edges that only touch at an end or along a side are no proper crossing.
  if (!(b.x2 > a.x1 && b.x1 < a.x2)) return false;
  if (!(std::max(b.y1, b.y2) > std::min(a.y1, a.y2) && std::min(b.y1, b.y2) < std::max(a.y1, a.y2)))
    return false;
  // A vertical edge meets the other at its own x, never strictly inside it.
  if (a.Vertical() || b.Vertical()) return false;
  if (a.Horizontal() && b.Horizontal()) return false;
  if (a.slope == b.slope) return false;
  // The lines meet at x; lying strictly inside both x ranges puts that point on both edges.
  double x = (b.intercept - a.intercept) / (a.slope - b.slope);
  return x - a.x1 > 1e-7 && x - a.x2 < -1e-7 && x - b.x1 > 1e-7 && x - b.x2 < -1e-7;
}

}  // namespace

OverlapCheck::OverlapCheck() = default;

int OverlapCheck::RegionSet::Add(int pointCount, const RingPoint* points) {
  // Slots past count are reused along with their point storage; the list doubles when full, and a
  // size that cannot double within int32 gives kTooManyRings.
  if (count == static_cast<int32_t>(rings.size())) {
    int64_t doubled = 2 * static_cast<int64_t>(rings.size());
    if (doubled <= 0 || doubled > INT32_MAX) return kTooManyRings;
    rings.resize(static_cast<size_t>(doubled));
  }
  Ring& ring = rings[static_cast<size_t>(count)];
  ring.count = points ? std::max(pointCount, 0) : 0;
  ring.points.assign(points, points + ring.count);
  ++count;
  return 0;
}

void OverlapCheck::UpdateBox(const RegionSet& set, Box& box) {
  Box b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  bool any = false;
  for (int32_t r = 0; r < set.count; ++r) {
    const Ring& ring = set.rings[static_cast<size_t>(r)];
    for (int32_t k = 0; k < ring.count; ++k) {
      RingPoint p = ring.points[static_cast<size_t>(k)];
      b.xmin = std::min(b.xmin, p.x);
      b.ymin = std::min(b.ymin, p.y);
      b.xmax = std::max(b.xmax, p.x);
      b.ymax = std::max(b.ymax, p.y);
      any = true;
    }
  }
  // With no points the box keeps its earlier value.
  if (any) box = b;
}

int OverlapCheck::Check(int* code, int precision, double* percentage) {
  try {
    UpdateBox(a_, boxA_);
    UpdateBox(b_, boxB_);
    if (!ExtentsOverlap(boxA_.xmin, boxA_.xmax, boxB_.xmin, boxB_.xmax) ||
        !ExtentsOverlap(boxA_.ymin, boxA_.ymax, boxB_.ymin, boxB_.ymax)) {
      *code = kApart;
      if (percentage) *percentage = 0.0;
      return 1;
    }
    const int32_t low = std::max(boxA_.xmin, boxB_.xmin);
    const int32_t high = std::min(boxA_.xmax, boxB_.xmax);

    // The edges that reach the common x range, and its vertices' x.
    std::vector<Edge> edges;
    std::vector<int32_t> events;
    for (const RegionSet* set : {&a_, &b_}) {
      for (int32_t r = 0; r < set->count; ++r) {
        const Ring& ring = set->rings[static_cast<size_t>(r)];
        ForEachEdge(ring.points, ring.count, [&](RingPoint p, RingPoint q) {
          // Edges wholly outside the common range cannot meet the other set there. Each vertex
          // starts one edge of its ring, so each vertex in range is listed once.
          if ((p.x > high && q.x > high) || (p.x < low && q.x < low)) return;
          edges.push_back(MakeEdge(p, q, set->tag));
          if (p.x >= low && p.x <= high) events.push_back(p.x);
        });
      }
    }
    std::vector<const Edge*> order(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) order[i] = &edges[i];
    std::sort(order.begin(), order.end(), EdgeBefore);
    std::sort(events.begin(), events.end());

    // Sweep looks only at vertex x values, so edges crossing between vertices go unseen; a proper
    // crossing of an A edge and a B edge leaves each set partly outside the other.
    int result = Sweep(order, events);
    if (result != kPartly && EdgesCross(order)) result = kPartly;
    *code = result;
    // Containment of A gives 100 without estimating; a precision below 1 gives -1.
    if (percentage) {
      if (result == kApart) {
        *percentage = 0.0;
      } else if (result == kAWithinB || result == kSame) {
        *percentage = 100.0;
      } else {
        *percentage = precision < 1 ? -1.0 : Estimate(std::min(precision, kMaxScanLines));
      }
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int OverlapCheck::Sweep(const std::vector<const Edge*>& order,
                        const std::vector<int32_t>& events) const {
  bool overlap = false;
  // A box not inside the other's box means part of that set lies outside the other; these flags,
  // like overlap, only ever turn true below.
  bool aOutside = !(boxA_.xmin >= boxB_.xmin && boxA_.ymin >= boxB_.ymin &&
                    boxA_.xmax <= boxB_.xmax && boxA_.ymax <= boxB_.ymax);
  bool bOutside = !(boxB_.xmin >= boxA_.xmin && boxB_.ymin >= boxA_.ymin &&
                    boxB_.xmax <= boxA_.xmax && boxB_.ymax <= boxA_.ymax);

  struct Crossing {
    double y;
    int kind;  // tag + crossing kind
  };
  std::vector<Crossing> crossings;
  crossings.reserve(20);
  std::vector<const Edge*> active;
  size_t next = 0;

  for (size_t e = 0; e < events.size(); ++e) {
    const int32_t X = events[e];
    if (e > 0 && events[e - 1] == X) continue;
    // Edges with x1 <= X; of those only the ones reaching X give crossings.
    while (next < order.size() && order[next]->x1 <= X) active.push_back(order[next++]);
    std::erase_if(active, [X](const Edge* edge) { return edge->x2 < X; });

    crossings.clear();
    for (const Edge* edge : active) {
      const int t = static_cast<int>(edge->tag);
      if (edge->Vertical()) {
        crossings.push_back({static_cast<double>(edge->y1), t + kVerticalLow});
        crossings.push_back({static_cast<double>(edge->y2), t + kVerticalHigh});
      } else if (X == edge->x1) {
        crossings.push_back({static_cast<double>(edge->y1), t + kStart});
      } else if (X == edge->x2) {
        crossings.push_back({static_cast<double>(edge->y2), t + kEnd});
      } else {
        // An edge passing X inside its span gives a plain crossing, a horizontal one at exactly
        // y1.
        double y = edge->Horizontal() ? edge->y1 : X * edge->slope + edge->intercept;
        crossings.push_back({y, t + kCross});
      }
    }
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& a, const Crossing& b) { return a.y < b.y; });

    // Along the line from below: which set is inside just left and just
    // right of it, above the point reached.
    bool insideLeft[2] = {false, false}, insideRight[2] = {false, false};
    int crossed[2] = {0, 0}, started[2] = {0, 0}, ended[2] = {0, 0};
    bool touchLeft[2] = {false, false}, touchRight[2] = {false, false};
    for (size_t i = 0; i < crossings.size(); ++i) {
      const int set = crossings[i].kind >= static_cast<int>(kTagB) ? 1 : 0;
      switch (crossings[i].kind - (set ? kTagB : kTagA)) {
        case kCross:
          ++crossed[set];
          touchLeft[set] = touchRight[set] = true;
          break;
        case kStart:
          ++started[set];
          touchRight[set] = true;
          break;
        case kEnd:
          ++ended[set];
          touchLeft[set] = true;
          break;
        default:
          break;
      }
      // Crossings at equal y are taken together, so a vertex where edges meet changes each side
      // once, by their joint parity.
      if (i + 1 < crossings.size() && crossings[i + 1].y == crossings[i].y) continue;

      for (int s = 0; s < 2; ++s) {
        // Left of X a set's inside flips on an odd count of edges passing or ending here, right of
        // X on an odd count passing or starting; vertical edges lie along X and count for neither
        // side.
        if (touchLeft[s] && ((crossed[s] + ended[s]) & 1)) insideLeft[s] = !insideLeft[s];
        if (touchRight[s] && ((crossed[s] + started[s]) & 1)) insideRight[s] = !insideRight[s];
      }
      if ((insideLeft[0] && insideLeft[1]) || (insideRight[0] && insideRight[1])) overlap = true;
      if ((insideLeft[0] && !insideLeft[1]) || (insideRight[0] && !insideRight[1])) aOutside = true;
      if ((insideLeft[1] && !insideLeft[0]) || (insideRight[1] && !insideRight[0])) bOutside = true;
      // A border of one set alone: the other's side decides.
      if (touchLeft[0] && !touchLeft[1]) (insideLeft[1] ? overlap : aOutside) = true;
      if (touchRight[0] && !touchRight[1]) (insideRight[1] ? overlap : aOutside) = true;
      if (touchLeft[1] && !touchLeft[0]) (insideLeft[0] ? overlap : bOutside) = true;
      if (touchRight[1] && !touchRight[0]) (insideRight[0] ? overlap : bOutside) = true;
      for (int s = 0; s < 2; ++s) {
        crossed[s] = started[s] = ended[s] = 0;
        touchLeft[s] = touchRight[s] = false;
      }
      // Once kPartly is reached no later flag can change it.
      if (CodeOf(overlap, aOutside, bOutside) == kPartly) return kPartly;
    }
  }
  return CodeOf(overlap, aOutside, bOutside);
}

bool OverlapCheck::EdgesCross(const std::vector<const Edge*>& order) {
  // Only pairs whose x ranges overlap can cross: walk the edges by x1 and
  // test each against the other set's edges still reaching past its x1.
  std::vector<const Edge*> reaching[2];
  for (const Edge* edge : order) {
    if (edge->Vertical()) continue;
    const int set = edge->tag == kTagB ? 1 : 0;
    auto& others = reaching[1 - set];
    const int32_t x1 = edge->x1;
    // With edges taken by x1, one ending at or before this x1 cannot overlap this or any later
    // edge in x.
    std::erase_if(others, [x1](const Edge* o) { return o->x2 <= x1; });
    for (const Edge* other : others) {
      // ProperCrossing takes the A edge first; vertical edges were skipped, as it never accepts
      // them.
      if (set == 0 ? ProperCrossing(*edge, *other) : ProperCrossing(*other, *edge)) return true;
    }
    reaching[set].push_back(edge);
  }
  return false;
}

double OverlapCheck::Estimate(int precision) const {
  // Every non-vertical edge of each set, in edge order (vertical edges lie
  // along a scan line at most and are passed over).
  std::vector<Edge> edges[2];
  for (int s = 0; s < 2; ++s) {
    const RegionSet& set = s == 0 ? a_ : b_;
    for (int32_t r = 0; r < set.count; ++r) {
      const Ring& ring = set.rings[static_cast<size_t>(r)];
      ForEachEdge(ring.points, ring.count, [&](RingPoint p, RingPoint q) {
        Edge e = MakeEdge(p, q, set.tag);
        if (!e.Vertical()) edges[s].push_back(e);
      });
    }
    std::sort(edges[s].begin(), edges[s].end(),
              [](const Edge& a, const Edge& b) { return EdgeBefore(&a, &b); });
  }

  struct Active {
    const Edge* edge;
    double y;
  };
  std::vector<Active> active;
  active.reserve(10);
  size_t cursor[2] = {0, 0};
  double lengthA = 0.0, lengthCommon = 0.0;

  // A double step: an integer one is 0 for a precision above A's width.
  const double step = static_cast<double>(int64_t{boxA_.xmax} - boxA_.xmin) / precision;
  if (!(step > 0.0)) return 0.0;
  for (int64_t line = 0;; ++line) {
    // Lines sit at the middle of precision equal slices of A's width: 0 to 10 with precision 4
    // gives X = 1.25, 3.75, 6.25 and 8.75, and 11.25 stops the loop.
    const double X = boxA_.xmin + step / 2 + static_cast<double>(line) * step;
    if (!(X < boxA_.xmax)) break;
    for (int s = 0; s < 2; ++s) {
      while (cursor[s] < edges[s].size() && edges[s][cursor[s]].x1 <= X) {
        active.push_back({&edges[s][cursor[s]++], 0.0});
      }
    }
    for (size_t i = 0; i < active.size();) {
      // Swap-and-pop loses the order, which the sort by y below restores.
      if (active[i].edge->x2 < X) {
        active[i] = active.back();
        active.pop_back();
      } else {
        ++i;
      }
    }
    for (Active& a : active) {
      const Edge& e = *a.edge;
      a.y = e.Horizontal() ? e.y1 : (X - e.x1) * e.slope + e.y1;
    }
    std::sort(active.begin(), active.end(),
              [](const Active& a, const Active& b) { return a.y < b.y; });

    bool insideA = false, insideB = false;
    double openA = 0.0, openCommon = 0.0;
    bool toggle[2] = {false, false}, start[2] = {false, false}, end[2] = {false, false};
    for (size_t i = 0; i < active.size(); ++i) {
      const Edge& e = *active[i].edge;
      const int s = e.tag == kTagB ? 1 : 0;
      // X is a double, so it equals an end only when a line falls on a vertex exactly.
      if (X == e.x1) {
        start[s] = true;
      } else if (X == e.x2) {
        end[s] = true;
      } else {
        toggle[s] = !toggle[s];
      }
      if (i + 1 < active.size() && active[i + 1].y == active[i].y) continue;

      const double y = active[i].y;
      for (int t = 0; t < 2; ++t) {
        // A vertex passed through toggles; a tip met from one side does not.
        if (start[t] && end[t]) toggle[t] = !toggle[t];
      }
      if (toggle[0]) {
        // Entering A opens A's interval, and the common one when in B; leaving closes both, adding
        // their lengths.
        if (insideA) {
          lengthA += y - openA;
          if (insideB) lengthCommon += y - openCommon;
        } else {
          openA = y;
          if (insideB) openCommon = y;
        }
        insideA = !insideA;
      }
      if (toggle[1]) {
        // B's toggle opens or closes the common interval only while inside A; A's toggle at the
        // same y is taken first.
        if (!insideB) {
          if (insideA) openCommon = y;
        } else if (insideA) {
          lengthCommon += y - openCommon;
        }
        insideB = !insideB;
      }
      for (int t = 0; t < 2; ++t) toggle[t] = start[t] = end[t] = false;
    }
  }
  // The share of A's inside length along the lines that B also covers, in percent; 0 when either
  // length is 0.
  return lengthA > 0.0 && lengthCommon > 0.0 ? lengthCommon / lengthA * 100.0 : 0.0;
}

// ---- the overlap check of the C interface -----------------------------------

namespace {

constexpr const char* kOverlapMemoryFailText =
    "Unable to allocate required memory for the operation.";
// The lines its reports name (source "pipmain").
constexpr int kLineAddMemory = 63;
constexpr int kLineCheckMemory = 82;

}  // namespace

// The object behind an overlap check's handle.
class pipOverlapCheckObject {
 public:
  explicit pipOverlapCheckObject(pipErrorRef error) : error_(std::move(error)) {}
  OverlapCheck& Check() { return check_; }
  pipError& Error() { return *error_; }

 private:
  pipErrorRef error_;
  OverlapCheck check_;
};

// Returns 1; the object is the caller's until pipTerminateOverlapCheckIntern deletes it.
int32_t pipInitializeOverlapCheckIntern(pipContext* context, pipOverlapCheckObject** out) {
  *out = new pipOverlapCheckObject(context->ErrorRef());
  return 1;
}

int32_t pipTerminateOverlapCheckIntern(pipOverlapCheckObject* check) {
  delete check;
  return 1;
}

int32_t pipAddRegionPolygonIntern(pipOverlapCheckObject* check, char set, uint32_t count,
                                  const int32_t* points) {
  // Invalid input gives -1 without a report; points holds count x,y pairs one after another.
  if ((count && !points) || count > uint32_t(INT32_MAX)) return -1;
  int result = OverlapCheck::kTooManyRings;
  try {
    std::vector<RingPoint> ring(count);
    for (uint32_t i = 0; i < count; ++i)
      ring[i] = {points[2 * size_t(i)], points[2 * size_t(i) + 1]};
    // 'A' adds to set A, any other character to set B.
    result = set == 'A' ? check->Check().AddRegionA(int(count), ring.data())
                        : check->Check().AddRegionB(int(count), ring.data());
  } catch (const std::bad_alloc&) {
  }
  // Both kTooManyRings and a failed allocation are reported as a memory error.
  if (result == 0) return 1;
  check->Error().Report(Q_ERROR_MEMORY, kOverlapMemoryFailText, "pipmain", kLineAddMemory);
  return -1;
}

int32_t pipClearRegionPolygonIntern(pipOverlapCheckObject* check, bool a, bool b) {
  if (a) check->Check().ClearRegionA();
  if (b) check->Check().ClearRegionB();
  return 1;
}

int32_t pipCheckForRegionOverlapExIntern(pipOverlapCheckObject* check, uint32_t precision,
                                         double* percentage) {
  int code = 0;
  int result = -1;
  try {
    result = check->Check().Check(&code, int(std::min<uint32_t>(precision, INT32_MAX)), percentage);
  } catch (const std::bad_alloc&) {
  }
  // On success the return value is the relation code itself.
  if (result == 1) return code;
  check->Error().Report(Q_ERROR_MEMORY, kOverlapMemoryFailText, "pipmain", kLineCheckMemory);
  return -1;
}
